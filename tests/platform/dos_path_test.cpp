// DOS paths: names and patterns, the resolution table over a drive tree
// (drive prefixes, both separators, "." and "..", per-drive current
// directories, letter case, eight-plus-three shaping, links), directory
// changes and listings, and a property check that no resolved host path
// leaves its drive's folder.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <functional>
#include <chrono>
#include <map>
#include <random>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

TEST(DosNameTest, ShapeName) {
  const std::pair<const char*, const char*> cases[] = {
      {"callers.log", "CALLERS.LOG"},   {"Long Name.tar", "LONGNAME.TAR"},
      {"Long Name.tar.gz", ""},         {"a.b.c", ""},
      {"README", "README"},             {"abcdefghijk.lmnop", "ABCDEFGH.LMN"},
      {"a+b;c.txt", "A_B_C.TXT"},       {"x.", "X"},
      {"*.*", "*.*"},                   {"ab?.t*", "AB?.T*"},
      {"mwork", "MWORK"},               {".profile", ""},
      {".", ""},                        {"..", ""},
      {"   ", ""},                      {"a\\b", "A_B"},
  };
  for (const auto& [name, shaped] : cases) EXPECT_EQ(ShapeName(name), shaped) << name;
}

// The one rule for the short names of host names, by a table of folders:
// each row is a folder's host names and the short name each must get ("~"
// for the tilde name of round 0, "~1" for round 1, "" for none).
TEST(DosNameTest, ShortNamesOfAFolder) {
  struct Row {
    std::vector<std::string> names;  // in byte order
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {{"CALLERS.LOG", "callers.log.1"}, {"CALLERS.LOG", "~"}},
      {{"callers.log.1"}, {"~"}},  // the real log missing: still no CALLERS.LOG
      {{"zelnew.cfg", "zelnew.cfg.away"}, {"ZELNEW.CFG", "~"}},
      {{"zelnew.cfg.away"}, {"~"}},
      {{"README", "Readme", "readme"}, {"README", "~", "~"}},  // twins: the first in byte order keeps it
      {{"Board.Bat", "x+y.cfg", "a.b.c", "Long Name.tar.gz"}, {"BOARD.BAT", "~", "~", "~"}},
      {{".profile", ".zelcopy-abc", "ok"}, {"", "", "OK"}},
      {{"abcdefgh.ijk", "abcdefghi.jk", "abc.defg", "name.", "caf\xc3\xa9.txt", "a b.txt"},
       {"ABCDEFGH.IJK", "~", "~", "~", "~", "~"}},
      {{"a!#$%&'().-@^", "{x}.`~_"}, {"~", "{X}.`~_"}},
  };
  for (const Row& row : rows) {
    const std::vector<std::string> got = ShortNames(row.names);
    ASSERT_EQ(got.size(), row.names.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(row.names[i]);
      const std::string want = row.want[i] == "~" ? TildeName(row.names[i], 0) : row.want[i];
      EXPECT_EQ(got[i], want);
      if (!got[i].empty()) {
        EXPECT_TRUE(IsShortName(got[i])) << got[i];
        EXPECT_EQ(ShapeName(got[i]), got[i]) << "typed back, it is itself";
      }
    }
  }
}

// A tilde name comes from the long name alone: other files coming and going
// leave it as it is, a real name that takes it moves it to the next round,
// and a clash between long names is settled in byte order, every time.
TEST(DosNameTest, TildeNamesAreStableAndNeverARealName) {
  const std::string log = "callers.log.1";
  const std::string mine = TildeName(log, 0);
  EXPECT_NE(mine.find('~'), std::string::npos);
  EXPECT_EQ(mine.substr(0, 5), "CALL~");
  EXPECT_EQ(mine.substr(mine.size() - 2), ".1");
  const std::vector<std::vector<std::string>> others = {
      {}, {"A.TXT"}, {"zz long name", "callers.log.2", "CALLERS.LOG"}, {"callers.log.0", "x.y.z"}};
  for (auto names : others) {
    names.push_back(log);
    std::sort(names.begin(), names.end());
    const auto shorts = ShortNames(names);
    const auto at = std::find(names.begin(), names.end(), log) - names.begin();
    EXPECT_EQ(shorts[static_cast<std::size_t>(at)], mine);
  }
  // A real name equal to the tilde name keeps it; the long name moves on.
  std::vector<std::string> taken = {mine, log};
  std::sort(taken.begin(), taken.end());
  const auto shorts = ShortNames(taken);
  const auto at = static_cast<std::size_t>(std::find(taken.begin(), taken.end(), log) - taken.begin());
  EXPECT_EQ(shorts[1 - at], mine);
  EXPECT_EQ(shorts[at], TildeName(log, 1));
  EXPECT_NE(TildeName(log, 1), mine);
  // Two long names whose round-0 names meet: the first in byte order keeps it.
  std::string a, b;
  for (int i = 0; a.empty() && i < 200000; ++i) {
    static std::map<std::string, std::string> seen;
    const std::string name = "longname" + std::to_string(i) + ".txt";
    auto [it, fresh] = seen.emplace(TildeName(name, 0), name);
    if (!fresh) {
      a = it->second;
      b = name;
    }
  }
  ASSERT_FALSE(a.empty()) << "no clash found to settle";
  std::vector<std::string> pair = {a, b};
  std::sort(pair.begin(), pair.end());
  for (int again = 0; again < 2; ++again) {
    const auto got = ShortNames(pair);
    EXPECT_EQ(got[0], TildeName(pair[0], 0));
    EXPECT_NE(got[1], got[0]);
    EXPECT_EQ(got[1], TildeName(pair[1], 1));
  }
}

TEST(DosNameTest, IsValidDosName) {
  const std::pair<const char*, bool> plain[] = {
      {"C:\\ZELBBS\\CALLERS.LOG", true}, {"zelnew.cfg", true},  {"d:/zelbbs/mwork", true},
      {"..\\X", true},                   {"MY FILE", true},     {"", false},
      {"A+B", false},                    {"A,B", false},        {"A;B", false},
      {"A<B", false},                    {"A=B", false},        {"A>B", false},
      {"A[B", false},                    {"A]B", false},        {"A|B", false},
      {"\"A\"", false},                  {"C:\\A:B", false},    {"1:\\X", false},
      {"A*", false},                     {"A?", false},         {"A\tB", false},
  };
  for (const auto& [name, valid] : plain) EXPECT_EQ(IsValidDosName(name), valid) << name;
  EXPECT_TRUE(IsValidDosName("C:\\*.*", true));
  EXPECT_TRUE(IsValidDosName("CALL?RS.LOG", true));
  EXPECT_FALSE(IsValidDosName("A+*", true));
}

TEST(DosNameTest, MatchesWildcard) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "CALLERS.LOG", true},     {"*.*", "README", true},         {"*", "README", true},
      {"*", "A.TXT", false},            {"*.", "README", true},          {"*.", "A.B", false},
      {"*.LOG", "CALLERS.LOG", true},   {"*.log", "CALLERS.LOG", true},  {"*.LOG", "CALLERS.BAK", false},
      {"A?.TXT", "A.TXT", true},        {"A?.TXT", "AB.TXT", true},      {"A?.TXT", "ABC.TXT", false},
      {"C*S.LOG", "CALLERS.LOG", true}, {"CALLERS.LOG", "CALLERS.LOG", true},
      {"CALLERS.LOG", "CALLERS.LO", false}, {"????????.???", "X", true}, {"?", "AB", false},
      {"*.T?T", "A.TXT", true},         {"*.T?T", "A.TX", false},        {"ZELNEW.*", "ZELNEW.EXE", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The tree of drive C: and D: that the resolution tests walk.
class PathTest : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("c/zelbbs");
    MakeDir("c/zelbbs/MWork");
    MakeFile("c/zelbbs/MWork/callers.log", "log");
    MakeFile("c/Long File Name.text", "long");
    MakeFile("c/Readme", "first");
    MakeFile("c/readme", "second");
    MakeFile("c/archive.tar.gz", "");
    MakeFile("c/.hidden", "");
    MakeDir("c/sub");
    MakeDir("outside");
    MakeFile("outside/secret.txt", "secret");
    MakeLink(Host("outside"), "c/out");
    MakeLink("../outside/secret.txt", "c/SECRET.TXT");  // its own shaped name
    MakeLink("../d/data", "c/inlink");
    MakeLink(Host("nothing"), "c/dangling");
    MakeDir("d/data");
    MakeFile("d/data/file.txt", "file");
    std::string error;
    ASSERT_TRUE(StartWith("[drives]\nC = c\nD = d\n", &error)) << error;
    ASSERT_EQ(L().ChangeDirectory("D:\\DATA"), Error::None);
    ASSERT_EQ(L().ChangeDirectory("C:\\ZELBBS"), Error::None);
    ASSERT_EQ(L().SetCurrentDrive('C'), Error::None);
  }
};

// Inside a canonical folder, each part is looked at once: a plain path is
// kept as it is, one through a link or ".." ends where realpath would.
TEST_F(PathTest, CanonicalInsideAKnownFolderEndsWhereRealpathDoes) {
  const std::string root = internal::Canonical(Host("."));
  const char* cases[] = {"c/zelbbs/MWork", "c/zelbbs/./MWork/", "c/out", "c/inlink", "c/zelbbs/../sub",
                         "c/SECRET.TXT", "c/zelbbs/MWork/callers.log"};
  for (const char* rest : cases) {
    EXPECT_EQ(internal::CanonicalUnder(root, rest), internal::Canonical(root + "/" + rest)) << rest;
  }
  EXPECT_EQ(internal::CanonicalUnder(root, "c/zelbbs"), root + "/c/zelbbs");
  EXPECT_EQ(internal::CanonicalUnder(root, "c/nothing"), "");
  EXPECT_EQ(internal::CanonicalUnder(root, "c/dangling"), "");
  EXPECT_EQ(internal::CanonicalUnder(root, "c/Readme/x"), "") << "not a folder";
  EXPECT_EQ(internal::CanonicalUnder("/", "tmp"), internal::Canonical("/tmp"));
}

struct ResolveCase {
  const char* path;
  Error error;
  const char* dos;   // expected full DOS form
  const char* host;  // relative to the tree; "" for "nothing may be made there"
  bool exists;
  bool is_directory;
};

TEST_F(PathTest, ResolveTable) {
  const ResolveCase cases[] = {
      {"C:\\", Error::None, "C:\\", "c", true, true},
      {"\\", Error::None, "C:\\", "c", true, true},
      {"/", Error::None, "C:\\", "c", true, true},
      {"C:", Error::None, "C:\\ZELBBS", "c/zelbbs", true, true},
      {".", Error::None, "C:\\ZELBBS", "c/zelbbs", true, true},
      {"MWORK\\CALLERS.LOG", Error::None, "C:\\ZELBBS\\MWORK\\CALLERS.LOG", "c/zelbbs/MWork/callers.log", true, false},
      {"mwork/callers.log", Error::None, "C:\\ZELBBS\\MWORK\\CALLERS.LOG", "c/zelbbs/MWork/callers.log", true, false},
      {"c:mwork", Error::None, "C:\\ZELBBS\\MWORK", "c/zelbbs/MWork", true, true},
      {"C:\\ZELBBS\\\\MWORK\\", Error::None, "C:\\ZELBBS\\MWORK", "c/zelbbs/MWork", true, true},
      {"D:FILE.TXT", Error::None, "D:\\DATA\\FILE.TXT", "d/data/file.txt", true, false},
      {"d:..\\data\\.\\file.txt", Error::None, "D:\\DATA\\FILE.TXT", "d/data/file.txt", true, false},
      {"D:\\", Error::None, "D:\\", "d", true, true},
      {"..\\..\\..\\README", Error::None, "C:\\README", "c/Readme", true, false},
      {"\\..\\..\\ZELBBS", Error::None, "C:\\ZELBBS", "c/zelbbs", true, true},
      {"D:\\..", Error::None, "D:\\", "d", true, true},
      // A long host name is reached by its tilde name only: a cut of it is a new name.
      {"\\LONGFILE.TEX", Error::None, "C:\\LONGFILE.TEX", "c/LONGFILE.TEX", false, false},
      {"\\longfilename.text", Error::None, "C:\\LONGFILE.TEX", "c/LONGFILE.TEX", false, false},
      {"\\ARCHIVE.TAR", Error::None, "C:\\ARCHIVE.TAR", "c/ARCHIVE.TAR", false, false},
      {"\\archive.tar.gz", Error::InvalidData, "", "", false, false},
      {"\\NEWFILE.TXT", Error::None, "C:\\NEWFILE.TXT", "c/NEWFILE.TXT", false, false},
      {"\\newfile.txt", Error::None, "C:\\NEWFILE.TXT", "c/NEWFILE.TXT", false, false},
      {"\\brandnewname.text", Error::None, "C:\\BRANDNEW.TEX", "c/BRANDNEW.TEX", false, false},
      // A link into another drive names the file where it lies.
      {"\\INLINK\\FILE.TXT", Error::None, "C:\\INLINK\\FILE.TXT", "d/data/file.txt", true, false},
      // Links that lead outside every drive are not there, and nothing may
      // be made through them.
      {"\\OUT", Error::None, "C:\\OUT", "", false, false},
      {"\\DANGLING", Error::None, "C:\\DANGLING", "", false, false},
      {"\\SECRET.TXT", Error::None, "C:\\SECRET.TXT", "", false, false},
      {"\\OUT\\SECRET.TXT", Error::PathNotFound, "", "", false, false},
      {"\\NOPE\\X.TXT", Error::PathNotFound, "", "", false, false},
      {"\\README\\X", Error::PathNotFound, "", "", false, false},
      {"E:\\X", Error::InvalidDrive, "", "", false, false},
      {"", Error::InvalidData, "", "", false, false},
      {"\\A+B", Error::InvalidData, "", "", false, false},
      {"\\A:B", Error::InvalidData, "", "", false, false},
      {"\\*.TXT", Error::InvalidData, "", "", false, false},
      {"\\A?", Error::InvalidData, "", "", false, false},
      {"\\.TXT", Error::InvalidData, "", "", false, false},
      {"\\...", Error::InvalidData, "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ResolvedPath r;
    ASSERT_EQ(L().Resolve(c.path, &r), c.error);
    if (c.error != Error::None) continue;
    EXPECT_EQ(r.dos, c.dos);
    EXPECT_EQ(r.drive, c.dos[0]);
    EXPECT_EQ(r.host, std::string(c.host).empty() ? std::string() : Host(c.host));
    EXPECT_EQ(r.exists, c.exists);
    EXPECT_EQ(r.is_directory, c.is_directory);
  }
  ResolvedPath r;
  EXPECT_EQ(L().Resolve("\\" + std::string(kMaxPath, 'A'), &r), Error::TooLong);
  // The tilde names of the long host names.
  for (const char* name : {"Long File Name.text", "archive.tar.gz"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(L().Resolve("\\" + TildeName(name, 0), &r), Error::None);
    EXPECT_EQ(r.host, Host(std::string("c/") + name));
    EXPECT_TRUE(r.exists);
  }
}

TEST_F(PathTest, HostNamesThatShapeAlikeGoToTheFirstInByteOrder) {
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("\\readme", &r), Error::None);
  EXPECT_EQ(r.host, Host("c/Readme"));  // "Readme" < "readme"
  EXPECT_EQ(ReadAll(r.host), "first");
}

TEST_F(PathTest, ChangeDirectoryAndDrive) {
  EXPECT_EQ(L().ChangeDirectory(".."), Error::None);
  EXPECT_EQ(L().CurrentDirectory('C'), "\\");
  EXPECT_EQ(L().ChangeDirectory(".."), Error::None);  // the root stays the root
  EXPECT_EQ(L().CurrentDirectory('C'), "\\");
  EXPECT_EQ(L().ChangeDirectory("zelbbs\\mwork"), Error::None);
  EXPECT_EQ(L().CurrentDirectory('C'), "\\ZELBBS\\MWORK");
  EXPECT_EQ(L().ChangeDirectory("\\NOPE"), Error::PathNotFound);
  EXPECT_EQ(L().ChangeDirectory("CALLERS.LOG"), Error::PathNotFound);
  EXPECT_EQ(L().ChangeDirectory("\\OUT"), Error::PathNotFound);
  EXPECT_EQ(L().ChangeDirectory("E:\\"), Error::InvalidDrive);
  EXPECT_EQ(L().CurrentDirectory('C'), "\\ZELBBS\\MWORK");

  EXPECT_EQ(L().ChangeDirectory("D:\\"), Error::None);  // another drive's directory, same drive
  EXPECT_EQ(L().CurrentDrive(), 'C');
  EXPECT_EQ(L().CurrentDirectory('D'), "\\");

  EXPECT_EQ(L().SetCurrentDrive('E'), Error::InvalidDrive);
  EXPECT_EQ(L().SetCurrentDrive('d'), Error::None);
  EXPECT_EQ(L().CurrentDrive(), 'D');
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("DATA", &r), Error::None);
  EXPECT_EQ(r.dos, "D:\\DATA");
}

TEST_F(PathTest, ADirectoryPastTheBoundIsRefused) {
  std::string rel = "c";
  std::string dos;
  for (int i = 0; i < 8; ++i) {  // 8 x "\ABCDEFGH" = 72 characters
    rel += "/abcdefgh";
    dos += "\\ABCDEFGH";
    MakeDir(rel);
  }
  EXPECT_EQ(L().ChangeDirectory("C:" + dos), Error::TooLong);
  EXPECT_EQ(L().CurrentDirectory('C'), "\\ZELBBS");
}

TEST_F(PathTest, ListDirectory) {
  std::vector<DirEntry> list;
  auto names = [&list] {
    std::vector<std::string> n;
    for (const auto& e : list) n.push_back(e.name);
    return n;
  };
  ASSERT_EQ(L().ListDirectory("C:\\*.*", &list), Error::None);
  const std::string long_name = TildeName("Long File Name.text", 0), archive = TildeName("archive.tar.gz", 0),
                    twin = TildeName("readme", 0);
  std::vector<std::string> all = {long_name, "README", archive, "INLINK", twin, "SUB", "ZELBBS"};
  EXPECT_EQ(names(), all);
  EXPECT_EQ(list[1].host, Host("c/Readme"));
  EXPECT_EQ(list[1].size, 5u);
  EXPECT_FALSE(list[1].is_directory);
  EXPECT_TRUE(list[3].is_directory);

  ASSERT_EQ(L().ListDirectory("\\*.GZ", &list), Error::None);
  EXPECT_EQ(names(), std::vector<std::string>{archive});
  ASSERT_EQ(L().ListDirectory("\\*", &list), Error::None);
  EXPECT_EQ(names(), (std::vector<std::string>{"README", "INLINK", twin, "SUB", "ZELBBS"}));
  ASSERT_EQ(L().ListDirectory("mwork\\", &list), Error::None);
  EXPECT_EQ(names(), std::vector<std::string>{"CALLERS.LOG"});
  ASSERT_EQ(L().ListDirectory("C:mwork\\call?rs.*", &list), Error::None);
  EXPECT_EQ(names(), std::vector<std::string>{"CALLERS.LOG"});
  ASSERT_EQ(L().ListDirectory("D:*.TXT", &list), Error::None);
  EXPECT_EQ(names(), std::vector<std::string>{"FILE.TXT"});
  ASSERT_EQ(L().ListDirectory("\\*.XYZ", &list), Error::None);
  EXPECT_TRUE(list.empty());

  EXPECT_EQ(L().ListDirectory("\\NOPE\\*.*", &list), Error::PathNotFound);
  EXPECT_EQ(L().ListDirectory("\\Z*\\*.*", &list), Error::InvalidData);
  EXPECT_EQ(L().ListDirectory("E:*.*", &list), Error::InvalidDrive);
}

// A folder whose entries take several reads of the kernel's listing: every
// name comes back once, sorted, without "." and "..", whatever its length.
TEST_F(PathTest, ReadNamesGivesEveryEntryOfABigFolder) {
  MakeDir("c/big");
  std::vector<std::string> want;
  for (int i = 0; i < 600; ++i) {
    std::string name = "entry-" + std::to_string(i) + "-" + std::string(static_cast<std::size_t>(i % 200), 'x');
    MakeFile("c/big/" + name, "");
    want.push_back(name);
  }
  MakeDir("c/big/sub");
  want.push_back("sub");
  std::sort(want.begin(), want.end());
  internal::Fd folder(open(Host("c/big").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  std::vector<std::string> got = {"left over"};
  ASSERT_TRUE(internal::ReadNames(folder.Get(), &got));
  EXPECT_EQ(got, want);

  MakeDir("c/empty");
  internal::Fd empty(open(Host("c/empty").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(internal::ReadNames(empty.Get(), &got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(internal::ReadNames(-1, &got));
}

// A listing that is kept is given again only while the folder is as it was:
// an entry made, removed, renamed or put in another's place is in the next
// listing, with its short name, and so in what a walk finds.
TEST_F(PathTest, AKeptListingGivesWayToEveryChangeOfTheFolder) {
  MakeDir("c/kept");
  MakeFile("c/kept/first.txt", "1");
  MakeFile("c/kept/second.txt", "2");
  const std::string folder_path = Host("c/kept");
  // Waits until the folder's last change may be kept, then lists it.
  auto settled_names = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat sb {};
    while (stat(folder_path.c_str(), &sb) == 0 && !internal::IdentitySettled(internal::FileIdentityOf(sb)) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    internal::Fd folder(open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const internal::FolderNames* listed = internal::ListFolder(folder.Get());
    return listed == nullptr ? std::vector<std::string>{"(not read)"} : listed->shorts;
  };
  using Names = std::vector<std::string>;
  ASSERT_EQ(settled_names(), (Names{"FIRST.TXT", "SECOND.TXT"}));
  ASSERT_EQ(settled_names(), (Names{"FIRST.TXT", "SECOND.TXT"})) << "given again";
  const struct {
    const char* what;
    std::function<void()> change;
    Names names;
  } cases[] = {
      {"an entry made", [&] { MakeFile("c/kept/third.txt", "3"); }, {"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"}},
      {"an entry removed", [&] { ASSERT_EQ(unlink((folder_path + "/first.txt").c_str()), 0); },
       {"SECOND.TXT", "THIRD.TXT"}},
      {"an entry renamed",
       [&] { ASSERT_EQ(rename((folder_path + "/second.txt").c_str(), (folder_path + "/later.txt").c_str()), 0); },
       {"LATER.TXT", "THIRD.TXT"}},
      {"an entry put in another's place",
       [&] { ASSERT_EQ(rename((folder_path + "/third.txt").c_str(), (folder_path + "/later.txt").c_str()), 0); },
       {"LATER.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // At once, and once kept again.
    internal::Fd folder(open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const internal::FolderNames* listed = internal::ListFolder(folder.Get());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->shorts, c.names);
    EXPECT_EQ(settled_names(), c.names);
  }
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("C:\\KEPT\\LATER.TXT", &r), Error::None);
  EXPECT_TRUE(r.exists);
  ASSERT_EQ(L().Resolve("C:\\KEPT\\THIRD.TXT", &r), Error::None);
  EXPECT_FALSE(r.exists);
}

// Many generated paths: wherever they go, the host path stays inside its
// drive's folder, and what it names lies inside a drive folder.
TEST_F(PathTest, NoResolvedPathLeavesItsDrive) {
  const char* tokens[] = {"..", ".", "..", "zelbbs", "MWORK", "callers.log", "sub", "OUT", "INLINK",
                          "secret.txt", "dangling", "file.txt", "DATA", "README", "x"};
  const char* seps[] = {"\\", "/", "\\\\"};
  const char* drives[] = {"", "C:", "D:", "c:", "C:\\", "D:/"};
  std::mt19937 rng(20240521);
  auto pick = [&rng](auto& arr) { return arr[rng() % std::size(arr)]; };
  const std::string c = Host("c"), d = Host("d");
  int resolved = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string path = pick(drives);
    int n = static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) {
      if (k > 0 || rng() % 2) path += pick(seps);
      path += pick(tokens);
    }
    if (path.empty()) path = ".";
    ResolvedPath r;
    if (L().Resolve(path, &r) != Error::None) continue;
    ++resolved;
    SCOPED_TRACE(path);
    if (!r.host.empty()) {  // a link may lead into the other drive
      EXPECT_TRUE(internal::IsInside(r.host, c) || internal::IsInside(r.host, d)) << r.host;
    }
    EXPECT_EQ(r.dos.substr(0, 3), std::string(1, r.drive) + ":\\");
    if (r.exists) {
      std::string real = RealPath(r.host);
      EXPECT_TRUE(internal::IsInside(real, c) || internal::IsInside(real, d)) << real;
    }
  }
  EXPECT_GT(resolved, 500);  // the check saw enough paths that resolve
}

}  // namespace
}  // namespace zel::platform::dos::testing
