// The installation and the Debian package, end to end.
//
// Both start from this build: `cmake --install` lays it out in a temporary
// prefix, which is then moved elsewhere as a whole and its menu run from the
// moved copy; cpack makes the .deb from the same build, whose listing and
// fields dpkg-deb shows, and whose unpacked copy's menu runs over the demo
// tree it ships, and which lintian finds no error or warning in. The
// expected tree is one table (kLayout) of paths under the prefix: programs,
// the drive Z: links with their exact relative targets, the compressed
// manual pages, the license and changelog, the example configuration and
// the demo tree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/installed_menu.h"

namespace zel::install {
namespace {

namespace fs = std::filesystem;

// One path of an installation and what it must be.
struct Entry {
  enum class Kind { File, Program, Link } kind;
  std::string path;    // under the prefix
  std::string target;  // a link's target, exactly as stored
};

const std::vector<Entry> kLayout = {
    {Entry::Kind::Program, "bin/zelnew", ""},
    {Entry::Kind::Program, "bin/zelcmd", ""},
    {Entry::Kind::Program, "bin/zelmore", ""},
    {Entry::Kind::Program, "bin/zelkeys", ""},
    {Entry::Kind::Link, "share/zeldos/z/COMMAND.COM", "../../../bin/zelcmd"},
    {Entry::Kind::Link, "share/zeldos/z/ZELNEW.EXE", "../../../bin/zelnew"},
    {Entry::Kind::Link, "share/zeldos/z/MORE.COM", "../../../bin/zelmore"},
    {Entry::Kind::File, "share/man/man1/zelnew.1.gz", ""},
    {Entry::Kind::File, "share/man/man1/zelcmd.1.gz", ""},
    {Entry::Kind::Link, "share/man/man1/zelmore.1.gz", "zelcmd.1.gz"},
    {Entry::Kind::File, "share/man/man1/zelkeys.1.gz", ""},
    {Entry::Kind::File, "share/man/man5/zeldos.conf.5.gz", ""},
    {Entry::Kind::File, "share/doc/zelnew/copyright", ""},
    {Entry::Kind::File, "share/doc/zelnew/changelog.gz", ""},
    {Entry::Kind::File, "share/zeldos/zeldos.conf.example", ""},
    {Entry::Kind::File, "share/zelnew/demo/zeldos.conf", ""},
    {Entry::Kind::File, "share/zelnew/demo/c/zelbbs/mwork/callers.log", ""},
    {Entry::Kind::File, "share/zelnew/demo/d/zelbbs/mwork/callers.log", ""},
    {Entry::Kind::File, "share/zelnew/demo/e/zelbbs/mwork/callers.log", ""},
    {Entry::Kind::File, "share/zelnew/demo/d/zelbbs/zelnew.cfg", ""},
    {Entry::Kind::File, "share/zelnew/demo/d/zelbbs/mwork/zelnew.cfg", ""},
    {Entry::Kind::File, "share/zelnew/demo/d/zelbbs/board.bat", ""},
    {Entry::Kind::Program, "share/zelnew/demo/d/zelbbs/bbs", ""},
};

// What the first page of the demo tree's drive D: log shows.
constexpr const char* kDemoLogLine = "ZelBBS 5.11 callers log, node 1 (drive D:)";

// A temporary folder, removed with what is in it.
class TempDir {
 public:
  // Makes the folder; Path() is empty when it could not be made.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zelnew-install-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // Removes the folder and everything in it.
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder's host path.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What a host command gave: its exit status and everything it printed.
struct CommandRun {
  int status = -1;
  std::string output;
};

// Runs a host command through /bin/sh, its standard error with its output.
CommandRun RunHost(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A path quoted for /bin/sh.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file's bytes ("" when it cannot be read).
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Whether `bytes` are a gzip stream with no file name and no time in its
// header (what gzip -n writes).
bool IsBareGzip(const std::string& bytes) {
  if (bytes.size() < 10 || bytes[0] != '\x1f' || bytes[1] != '\x8b') return false;
  const bool named = (bytes[3] & 0x08) != 0;
  return !named && bytes.substr(4, 4) == std::string(4, '\0');
}

// Checks the tree under `prefix` against kLayout.
::testing::AssertionResult HasTheLayout(const std::string& prefix) {
  for (const Entry& e : kLayout) {
    const fs::path p = fs::path(prefix) / e.path;
    const fs::file_status st = fs::symlink_status(p);
    if (e.kind == Entry::Kind::Link) {
      if (!fs::is_symlink(st)) return ::testing::AssertionFailure() << e.path << " is not a symbolic link";
      if (fs::read_symlink(p) != e.target) {
        return ::testing::AssertionFailure() << e.path << " links to " << fs::read_symlink(p) << ", not " << e.target;
      }
      if (!fs::is_regular_file(p)) return ::testing::AssertionFailure() << e.path << " leads nowhere";
      continue;
    }
    if (!fs::is_regular_file(st)) return ::testing::AssertionFailure() << e.path << " is missing";
    const bool executable = access(p.c_str(), X_OK) == 0;
    if ((e.kind == Entry::Kind::Program) != executable) {
      return ::testing::AssertionFailure() << e.path << (executable ? " is" : " is not") << " executable";
    }
  }
  // Each manual page is a page made from its source, not the source itself,
  // compressed without a name or time in it (gzip -n): the same page always
  // gives the same bytes.
  for (const char* page : {"man1/zelnew.1.gz", "man1/zelcmd.1.gz", "man1/zelkeys.1.gz", "man5/zeldos.conf.5.gz"}) {
    const std::string path = prefix + "/share/man/" + page;
    const CommandRun text = RunHost("gzip -dc " + Quote(path));
    if (text.status != 0 || text.output.find(".TH ") == std::string::npos ||
        text.output.find(".SH NAME") == std::string::npos) {
      return ::testing::AssertionFailure() << page << " is not a compressed manual page: " << text.output;
    }
    if (!IsBareGzip(ReadFile(path))) return ::testing::AssertionFailure() << page << " holds a name or a time";
  }
  // The changelog in Debian's format, its top entry this version.
  const CommandRun changelog = RunHost("gzip -dc " + Quote(prefix + "/share/doc/zelnew/changelog.gz"));
  if (changelog.output.rfind(std::string("zelnew (") + ZEL_VERSION + ") unstable; urgency=", 0) != 0) {
    return ::testing::AssertionFailure() << "the changelog does not start with this version: " << changelog.output;
  }
  if (changelog.output.find(std::string("\n -- ") + ZEL_PACKAGE_MAINTAINER + "  ") == std::string::npos) {
    return ::testing::AssertionFailure() << "the changelog is not signed by the package's maintainer: "
                                         << changelog.output;
  }
  const std::string copyright = ReadFile(prefix + "/share/doc/zelnew/copyright");
  if (copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0) != 0 ||
      copyright.find("\nLicense: Expat\n Permission is hereby granted") == std::string::npos) {
    return ::testing::AssertionFailure() << "the copyright file is not the MIT license in the machine-readable form";
  }
  return ::testing::AssertionSuccess();
}

// Copies a folder with everything in it (links as links).
void CopyTree(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

TEST(InstalledTree, MovedAsAWholeItsMenuRunsOverTheDemoTree) {
  TempDir tmp;
  ASSERT_FALSE(tmp.Path().empty());
  const std::string first = tmp.Path() + "/first";
  const CommandRun install =
      RunHost(Quote(ZEL_CMAKE) + " --install " + Quote(ZEL_BUILD_DIR) + " --prefix " + Quote(first));
  ASSERT_EQ(install.status, 0) << install.output;
  ASSERT_TRUE(HasTheLayout(first));

  // Moved elsewhere, the tree still finds its Z: folder and its programs.
  const std::string moved = tmp.Path() + "/elsewhere/zelnew";
  fs::create_directories(tmp.Path() + "/elsewhere");
  fs::rename(first, moved);
  ASSERT_FALSE(fs::exists(first));
  ASSERT_TRUE(HasTheLayout(moved));
  const std::string tree = tmp.Path() + "/bbs";
  CopyTree(moved + "/share/zelnew/demo", tree);
  EXPECT_TRUE(InstalledMenuWorks(moved + "/bin/zelnew", tree + "/zeldos.conf", tree, kDemoLogLine));
}

// The package's fields as dpkg-deb shows them ("Package" -> "zelnew").
std::map<std::string, std::string> Fields(const std::string& deb) {
  std::map<std::string, std::string> fields;
  const CommandRun info = RunHost(Quote(ZEL_DPKG_DEB) + " -f " + Quote(deb));
  std::istringstream lines(info.output);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == ' ') {
      fields[last] += "\n" + line;
      continue;
    }
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    last = line.substr(0, colon);
    fields[last] = line.substr(colon + 2);
  }
  return fields;
}

TEST(DebianPackage, HoldsTheInstalledTreeAndItsUnpackedMenuRuns) {
  TempDir tmp;
  ASSERT_FALSE(tmp.Path().empty());
  const std::string out = tmp.Path() + "/pkg";
  const CommandRun pack = RunHost(Quote(ZEL_CPACK) + " -G DEB --config " + Quote(std::string(ZEL_BUILD_DIR) + "/CPackConfig.cmake") +
                              " -B " + Quote(out));
  ASSERT_EQ(pack.status, 0) << pack.output;
  std::vector<std::string> debs;
  for (const auto& e : fs::directory_iterator(out)) {
    if (e.path().extension() == ".deb") debs.push_back(e.path().string());
  }
  ASSERT_EQ(debs.size(), 1u) << pack.output;
  const std::string deb = debs[0];
  EXPECT_TRUE(std::regex_match(fs::path(deb).filename().string(),
                               std::regex(std::string("zelnew_") + ZEL_VERSION + "_[a-z0-9]+\\.deb")))
      << deb;

  // The fields that apt looks at.
  std::map<std::string, std::string> fields = Fields(deb);
  EXPECT_EQ(fields["Package"], "zelnew");
  EXPECT_EQ(fields["Version"], ZEL_VERSION);
  EXPECT_EQ(fields["Maintainer"], ZEL_PACKAGE_MAINTAINER);
  EXPECT_FALSE(fields["Description"].empty());
  EXPECT_EQ(fields["Section"], "comm");
  EXPECT_EQ(fields["Priority"], "optional");
  EXPECT_EQ(fields["Recommends"], "dosbox");
  // The dependencies are read off the programs: the shared C library always
  // (a security update of it reaches the programs); libinih only when its
  // static archive was not there to link in.
  EXPECT_TRUE(std::regex_search(fields["Depends"], std::regex(R"((^|, )libc6 \(>= [0-9.]+\))")))
      << fields["Depends"];
  EXPECT_EQ(fields["Depends"].find("libinih1") == std::string::npos, ZEL_STATIC_INIH) << fields["Depends"];

  // Debian's own check: no error and no warning (an accepted warning would
  // carry an override in the package, with its reason).
  const CommandRun lint = RunHost(Quote(ZEL_LINTIAN) + " --fail-on error,warning " + Quote(deb));
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_FALSE(std::regex_search(lint.output, std::regex("(^|\n)[EW]: "))) << lint.output;

  // The listing: the layout under ./usr/ and nothing else.
  const CommandRun list = RunHost(Quote(ZEL_DPKG_DEB) + " -c " + Quote(deb));
  ASSERT_EQ(list.status, 0) << list.output;
  std::map<std::string, std::string> listed;  // path -> the line
  std::istringstream lines(list.output);
  std::string line;
  const std::regex kLine(R"(^(\S+)\s+\S+\s+\d+\s+\S+\s+\S+\s+(\./\S*)(?: -> (\S+))?$)");
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    std::string path = m[2].str();
    if (path.size() > 2 && path.back() == '/') path.pop_back();
    EXPECT_TRUE(path == "./" || path == "./usr" || path.rfind("./usr/", 0) == 0) << "outside /usr: " << line;
    listed[path] = line;
  }
  for (const Entry& e : kLayout) {
    const std::string path = "./usr/" + e.path;
    ASSERT_TRUE(listed.count(path)) << path << " is not in the package";
    const std::string& l = listed[path];
    switch (e.kind) {
      case Entry::Kind::Link:
        EXPECT_EQ(l[0], 'l') << l;
        EXPECT_NE(l.find(" -> " + e.target), std::string::npos) << l;
        break;
      case Entry::Kind::Program:
        EXPECT_EQ(l.substr(0, 10), "-rwxr-xr-x") << l;
        break;
      case Entry::Kind::File:
        EXPECT_EQ(l.substr(0, 10), "-rw-r--r--") << l;
        break;
    }
  }
  for (const auto& [path, l] : listed) {
    EXPECT_EQ(path.find("/tests"), std::string::npos) << "a test program in the package: " << l;
    EXPECT_EQ(path.find("CMake"), std::string::npos) << "build files in the package: " << l;
  }

  // The README's table of the package (scripts/package --record) names every
  // part it holds, and nothing it does not: each row's path is in the
  // package, and each file of the package lies under a row's path.
  const std::string readme = ReadFile(std::string(ZEL_SOURCE_DIR) + "/README.md");
  const auto table_begin = readme.find("<!-- package: begin -->");
  const auto table_end = readme.find("<!-- package: end -->");
  ASSERT_TRUE(table_begin != std::string::npos && table_end != std::string::npos && table_begin < table_end);
  const std::string table = readme.substr(table_begin, table_end - table_begin);
  std::vector<std::string> rows;
  const std::regex kRow(R"(\n\| `(/usr/[^`]*)` \|)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), kRow); it != std::sregex_iterator(); ++it) {
    rows.push_back((*it)[1].str());
  }
  ASSERT_FALSE(rows.empty()) << table;
  for (const std::string& row : rows) {
    std::string path = "." + row;
    if (path.back() == '/') path.pop_back();
    EXPECT_TRUE(listed.count(path)) << "the README names " << row << ", which the package does not hold";
  }
  for (const auto& [path, l] : listed) {
    if (l[0] == 'd') continue;
    bool covered = false;
    for (const std::string& row : rows) covered = covered || path.rfind("." + row, 0) == 0;
    EXPECT_TRUE(covered) << "the README's package table leaves out " << path << " (run scripts/package --record)";
  }

  // Unpacked, its menu runs over the demo tree that it ships.
  const std::string root = tmp.Path() + "/root";
  const CommandRun unpack = RunHost(Quote(ZEL_DPKG_DEB) + " -x " + Quote(deb) + " " + Quote(root));
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  ASSERT_TRUE(HasTheLayout(root + "/usr"));
  const std::string demo = root + "/usr/share/zelnew/demo";
  EXPECT_TRUE(InstalledMenuWorks(root + "/usr/bin/zelnew", demo + "/zeldos.conf", demo, kDemoLogLine));
}

TEST(ExampleConfiguration, IsAcceptedByTheLayerOverItsTree) {
  // The example names folders under /srv/bbs; here they stand in a temporary folder.
  TempDir tmp;
  ASSERT_FALSE(tmp.Path().empty());
  std::string text = ReadFile(std::string(ZEL_SOURCE_DIR) + "/share/zeldos.conf.example");
  ASSERT_NE(text.find("/srv/bbs/"), std::string::npos);
  const std::string stand_in = tmp.Path() + "/bbs";
  for (auto at = text.find("/srv/bbs"); at != std::string::npos; at = text.find("/srv/bbs", at + stand_in.size())) {
    text.replace(at, 8, stand_in);
  }
  for (const char* folder : {"c/ZELBBS/MWORK", "d/ZELBBS/MWORK", "e/ZELBBS/MWORK"}) {
    fs::create_directories(tmp.Path() + "/bbs/" + folder);
  }
  const std::string conf = tmp.Path() + "/zeldos.conf";
  std::ofstream(conf) << text;
  const std::string zelcmd = std::string(ZEL_BUILD_DIR) + "/bin/zelcmd";
  const CommandRun ver = RunHost("env -u TERM ZELDOS_CONF=" + Quote(conf) + " " + Quote(zelcmd) + " /C cd");
  EXPECT_EQ(ver.status, 0) << ver.output;
  EXPECT_EQ(ver.output, "D:\\ZELBBS\r\n") << "the example starts in D:\\ZELBBS";
  const CommandRun path = RunHost("env -u TERM ZELDOS_CONF=" + Quote(conf) + " " + Quote(zelcmd) + " /C path");
  EXPECT_EQ(path.status, 0) << path.output;
  EXPECT_EQ(path.output.rfind("PATH=Z:\\", 0), 0u) << path.output;
}

}  // namespace
}  // namespace zel::install
