// What the session carries from program to program: the system's folders
// and the configuration. A program that joins takes them only while they
// still hold; an edited configuration, a drive folder's link pointed
// elsewhere, a folder moved, removed or made anew is seen by the next
// program as it would be had nothing been carried, and what the record
// holds is read only when it is a whole encoding of this build's form.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

using internal::CarriedSetup;
using internal::Config;
using internal::DecodeCarried;
using internal::EncodeCarried;
using internal::PrinterSetting;

// A setup with every member away from its default.
CarriedSetup EveryMemberSet() {
  CarriedSetup s;
  s.bin_folder = "/opt/zel/bin";
  s.z_folder = "/opt/zel/share/zeldos/z";
  s.z_id = {7, 8};
  Config& c = s.config;
  c.file = "/etc/zeldos.conf";
  c.identity = {1, 2, 124, 1700000000, 5, 1700000001, 6};
  c.drives[2] = "/srv/c";
  c.drives_named[2] = "/srv/link-c";
  c.drive_ids[2] = {3, 4};
  c.drives[3] = "/srv/d";
  c.drives_named[3] = "/srv/d";
  c.drive_ids[3] = {3, 5};
  c.start_drive = 'D';
  c.start_drive_line = 9;
  c.start_directory = "\\ZELBBS";
  c.start_directory_line = 10;
  c.environment = {{"TZ", "UTC"}, {"EMPTY", ""}};
  c.printer = {PrinterSetting::Kind::File, "/srv/prn.txt", ""};
  c.devices[4] = {PrinterSetting::Kind::Pipe, "lpr -P x", "/etc"};
  c.emulator.program = "/usr/bin/emu";
  c.emulator.own_config = "/etc/emu.conf";
  c.emulator.window = false;
  c.emulator.log = "/var/log/emu.log";
  c.version = 330;
  return s;
}

TEST(CarriedSetupTest, EveryMemberComesBackAsItWasEncoded) {
  const CarriedSetup sent = EveryMemberSet();
  const std::string bytes = EncodeCarried(sent);
  ASSERT_FALSE(bytes.empty());
  CarriedSetup back;
  ASSERT_TRUE(DecodeCarried(bytes, &back));
  // Encoded again, what came back gives the same bytes: no member lost.
  EXPECT_EQ(EncodeCarried(back), bytes);
  EXPECT_EQ(back.config.drives_named[2], "/srv/link-c");
  EXPECT_EQ(back.config.identity, sent.config.identity);
  EXPECT_EQ(back.config.devices[4].kind, PrinterSetting::Kind::Pipe);
  EXPECT_FALSE(back.config.emulator.window);
  EXPECT_EQ(back.config.version, 330);
}

TEST(CarriedSetupTest, AnythingButAWholeEncodingIsLeftUnused) {
  const std::string bytes = EncodeCarried(EveryMemberSet());
  CarriedSetup back;
  // Cut short anywhere: a record of another layout, or written half.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(DecodeCarried(std::string_view(bytes).substr(0, n), &back)) << n;
  }
  EXPECT_FALSE(DecodeCarried(bytes + '\0', &back)) << "a byte left over";
  std::string other_form = bytes;
  other_form[0] = static_cast<char>(other_form[0] ^ 1);
  EXPECT_FALSE(DecodeCarried(other_form, &back));

  // What a configuration read by this layer could never hold.
  const struct {
    const char* what;
    void (*change)(CarriedSetup&);
  } cases[] = {
      {"drive Z: set", [](CarriedSetup& s) { s.config.drives[25] = "/srv/z"; }},
      {"a relative file", [](CarriedSetup& s) { s.config.file = "zeldos.conf"; }},
      {"no file", [](CarriedSetup& s) { s.config.file.clear(); }},
      {"a relative drive folder", [](CarriedSetup& s) { s.config.drives[2] = "srv/c"; }},
      {"a drive without the path it is named by", [](CarriedSetup& s) { s.config.drives_named[3].clear(); }},
      {"a start drive that is no letter", [](CarriedSetup& s) { s.config.start_drive = '!'; }},
      {"a device of no kind known", [](CarriedSetup& s) { s.config.printer.kind = static_cast<PrinterSetting::Kind>(7); }},
  };
  for (const auto& c : cases) {
    CarriedSetup s = EveryMemberSet();
    c.change(s);
    EXPECT_FALSE(DecodeCarried(EncodeCarried(s), &back)) << c.what;
  }
}

TEST(CarriedSetupTest, AConfigurationTooLargeToCarryIsNotCarried) {
  CarriedSetup s = EveryMemberSet();
  s.config.environment.assign(1, {"BIG", std::string(internal::kMaxCarried, 'x')});
  EXPECT_TRUE(EncodeCarried(s).empty());
}

TEST(CarriedListingsTest, ListingsComeBackAndNoNameCanLeaveItsFolder) {
  const std::vector<internal::KeptListing> sent = {
      {{1, 2, 4096, 10, 11, 12, 13}, {"BOARD.EXE", "callers.log", "zelbbs"}},
      {{1, 3, 4096, 20, 21, 22, 23}, {}},
  };
  std::vector<internal::KeptListing> back;
  ASSERT_TRUE(internal::DecodeListings(internal::EncodeListings(sent, 2048), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].folder, sent[0].folder);
  EXPECT_EQ(back[0].names, sent[0].names);
  EXPECT_TRUE(back[1].names.empty());
  // What does not fit is left out, never cut.
  ASSERT_TRUE(internal::DecodeListings(internal::EncodeListings(sent, 100), &back));
  EXPECT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].names.empty()) << "the one that fits";

  const std::string whole = internal::EncodeListings(sent, 2048);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(internal::DecodeListings(std::string_view(whole).substr(0, n), &back)) << n;
  }
  const struct {
    const char* what;
    std::vector<std::string> names;
  } refused[] = {
      {"the folder above", {".."}},
      {"the folder itself", {"."}},
      {"a path", {"sub/file"}},
      {"a zero byte", {std::string("a\0b", 3)}},
      {"an empty name", {""}},
      {"names out of byte order", {"b", "a"}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(internal::DecodeListings(internal::EncodeListings({{{1, 2, 0, 0, 0, 0, 0}, c.names}}, 2048), &back))
        << c.what;
  }
}

// A sitting whose first program read a configuration that had settled, and
// programs that join it (forked children starting the layer).
class CarriedSessionTest : public DosTree {
 protected:
  // Ends the sitting there is, writes the configuration, waits until it
  // may be carried, and starts a new sitting's first program on it.
  void StartSitting(const std::string& text) {
    L().Stop();
    unsetenv("ZELDOS_SESSION");
    const std::string file = WriteConfig(text);
    Settle(file);
    std::string error;
    ASSERT_TRUE(L().Start(&error)) << error;
    // As it starts a program of ours.
    internal::CarryForNextProgram();
  }

  // Waits until the file's last change is far enough back to be carried.
  static void Settle(const std::string& file) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat sb {};
    while (stat(file.c_str(), &sb) == 0 && !internal::IdentitySettled(internal::FileIdentityOf(sb)) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Replaces the configuration file's text in place (the same file).
  void Edit(const std::string& text) {
    std::ofstream(Host("zeldos.conf"), std::ios::binary | std::ios::trunc) << WithRoot(text, root_);
  }

  // What a program that joins now finds: whether it took what was carried,
  // the host folder of drive C:, or its start's error. With `carry_on` it
  // hands on what it found as it would start a program of ours.
  struct Joined {
    bool started = false;
    bool carried = false;
    std::string c_folder;
    std::string error;
  };
  Joined Join(bool carry_on = true) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    InChild([&] {
      close(fds[0]);
      std::string error;
      const bool started = L().Start(&error);
      const auto& s = internal::State();
      const std::string report = std::string(started ? "1" : "0") + (s.config_carried ? "1" : "0") +
                                 (started ? s.folders[2] : error);
      if (started && carry_on) internal::CarryForNextProgram();
      (void)!write(fds[1], report.data(), report.size());
      return 0;
    });
    close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    Joined j;
    if (report.size() < 2) return j;
    j.started = report[0] == '1';
    j.carried = report[1] == '1';
    (j.started ? j.c_folder : j.error) = report.substr(2);
    return j;
  }
};

TEST_F(CarriedSessionTest, AJoinerTakesWhatWasCarriedWhileNothingChanged) {
  MakeDir("c/sub");
  StartSitting("[drives]\nC = c\nD = d\n[start]\ndrive = C\n");
  Joined j = Join();
  ASSERT_TRUE(j.started) << j.error;
  EXPECT_TRUE(j.carried);
  EXPECT_EQ(j.c_folder, RealPath(Host("c")));
  // And what it was given works as what it would have read.
  const int code = InChild([] {
    std::string e;
    if (!Layer::Get().Start(&e)) return 10;
    ResolvedPath r;
    if (Layer::Get().Resolve("C:\\SUB", &r) != Error::None || !r.exists || !r.is_directory) return 11;
    return Layer::Get().DriveExists('D') && !Layer::Get().DriveExists('E') ? 0 : 12;
  });
  EXPECT_EQ(code, 0);
}

// What a program found is handed on as it starts a program of ours, not
// at its own start.
TEST_F(CarriedSessionTest, WhatWasFoundIsHandedOnAtTheStartOfAProgramOfOurs) {
  const std::string file = WriteConfig("[drives]\nC = c\n");
  Settle(file);
  std::string error;
  ASSERT_TRUE(L().Start(&error)) << error;
  EXPECT_FALSE(Join(false).carried) << "no program of ours started yet";
  internal::CarryForNextProgram();
  EXPECT_TRUE(Join().carried);
}

// A configuration read in the moment after it changed is never handed on,
// however long after the read the program of ours starts: an edit made
// just after the read could have left the same times, and a joiner would
// take the text from before it. The file's time is stamped in whole
// seconds here, so "the moment" lasts two seconds and the read falls in it
// even on a loaded machine; the program that joins reads the file again
// and, the change now long past, hands it on itself.
TEST_F(CarriedSessionTest, AConfigurationReadJustAfterItChangedIsNeverHandedOn) {
  bool read_fresh = false;
  std::string file;
  for (int attempt = 0; attempt < 5 && !read_fresh; ++attempt) {
    L().Stop();
    unsetenv("ZELDOS_SESSION");
    file = WriteConfig("[drives]\nC = c\n");
    timespec times[2] = {{0, UTIME_NOW}, {time(nullptr), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::string error;
    ASSERT_TRUE(L().Start(&error)) << error;
    struct stat sb {};
    ASSERT_EQ(stat(file.c_str(), &sb), 0);
    // Still unsettled now, so it was when it was read.
    read_fresh = !internal::IdentitySettled(internal::FileIdentityOf(sb));
  }
  ASSERT_TRUE(read_fresh) << "the start never came within two seconds of the file's change";
  Settle(file);
  internal::CarryForNextProgram();
  const Joined j = Join();
  ASSERT_TRUE(j.started) << j.error;
  EXPECT_FALSE(j.carried) << "the text read in the moment after its change was handed on";
  EXPECT_TRUE(Join().carried) << "the joiner that read it once it had settled hands it on";
}

// An edit between two programs of one sitting is seen by the next one,
// whether it keeps the file's size or not, and whether the file is written
// in place or replaced; once the edit has settled, the program that read it
// carries it on.
TEST_F(CarriedSessionTest, AnEditedConfigurationIsReadByTheNextProgram) {
  MakeDir("e");
  const struct {
    const char* what;
    std::string edited;
    bool replace;
    const char* c_folder;
  } cases[] = {
      {"the same size", "[drives]\nC = d\nD = c\n", false, "d"},
      {"a longer file", "[drives]\nC = e\nD = d\n[system]\nversion = 5.0\n", false, "e"},
      {"a file put in its place", "[drives]\nC = e\nD = c\n", true, "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartSitting("[drives]\nC = c\nD = d\n");
    ASSERT_TRUE(Join().carried);
    if (c.replace) {
      MakeFile("new.conf", WithRoot(c.edited, root_));
      ASSERT_EQ(rename(Host("new.conf").c_str(), Host("zeldos.conf").c_str()), 0);
    } else {
      Edit(c.edited);
    }
    Joined j = Join();
    ASSERT_TRUE(j.started) << j.error;
    EXPECT_FALSE(j.carried);
    EXPECT_EQ(j.c_folder, RealPath(Host(c.c_folder)));
    // Once the edit has settled, the next program that reads it carries it.
    Settle(Host("zeldos.conf"));
    (void)Join();
    j = Join();
    EXPECT_TRUE(j.carried);
    EXPECT_EQ(j.c_folder, RealPath(Host(c.c_folder)));
  }
}

// A drive folder's link pointed elsewhere, or its folder moved and made
// anew, is resolved again: the root that every path of the drive is
// checked against is the folder the configuration names now.
TEST_F(CarriedSessionTest, ADriveFolderThatNowNamesAnotherFolderIsResolvedAgain) {
  MakeDir("c1");
  MakeDir("c2");
  MakeLink(Host("c1"), "clink");
  StartSitting("[drives]\nC = clink\nD = d\n");
  Joined j = Join();
  ASSERT_TRUE(j.carried);
  ASSERT_EQ(j.c_folder, RealPath(Host("c1")));

  ASSERT_EQ(unlink(Host("clink").c_str()), 0);
  MakeLink(Host("c2"), "clink");
  j = Join();
  ASSERT_TRUE(j.started) << j.error;
  EXPECT_FALSE(j.carried);
  EXPECT_EQ(j.c_folder, RealPath(Host("c2")));

  // The folder that the link leads to moved away and another made in its
  // place: the same path, another folder.
  StartSitting("[drives]\nC = c1\nD = d\n");
  ASSERT_TRUE(Join().carried);
  ASSERT_EQ(rename(Host("c1").c_str(), Host("c1-old").c_str()), 0);
  MakeDir("c1");
  MakeFile("c1/NEW.TXT", "x");
  j = Join();
  EXPECT_FALSE(j.carried);
  const int code = InChild([] {
    std::string e;
    if (!Layer::Get().Start(&e)) return 10;
    ResolvedPath r;
    return Layer::Get().Resolve("C:\\NEW.TXT", &r) == Error::None && r.exists ? 0 : 11;
  });
  EXPECT_EQ(code, 0);

  // The folder moved away and a link to it put in its place: the same
  // folder, but its path is no longer its canonical form, which every path
  // of the drive is checked against.
  StartSitting("[drives]\nC = c2\nD = d\n");
  ASSERT_TRUE(Join().carried);
  ASSERT_EQ(rename(Host("c2").c_str(), Host("c2-moved").c_str()), 0);
  MakeLink(Host("c2-moved"), "c2");
  j = Join();
  ASSERT_TRUE(j.started) << j.error;
  EXPECT_FALSE(j.carried);
  EXPECT_EQ(j.c_folder, RealPath(Host("c2-moved")));
}

// What the file names and the start checks is checked again: a folder gone
// since is the same error at the next program's start as without the carry.
TEST_F(CarriedSessionTest, AFolderGoneSinceIsTheErrorItWouldBe) {
  const struct {
    const char* what;
    const char* config;
    const char* removed;
    const char* message;
  } cases[] = {
      {"a drive's folder", "[drives]\nC = c\nD = gone\n", "gone", "drive D: folder"},
      {"the printer file's folder", "[drives]\nC = c\n[devices]\nPRN = file:gone/prn.txt\n", "gone",
       "printer file folder"},
      {"a device file's folder", "[drives]\nC = c\n[devices]\nCOM2 = file:gone/com2.txt\n", "gone",
       "COM2 file folder"},
      {"the emulator log's folder", "[drives]\nC = c\n[emulator]\nlog = gone/emu.log\n", "gone",
       "emulator log folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDir(c.removed);
    StartSitting(c.config);
    ASSERT_TRUE(Join().carried);
    ASSERT_EQ(rmdir(Host(c.removed).c_str()), 0);
    const Joined j = Join();
    EXPECT_FALSE(j.started);
    EXPECT_NE(j.error.find(c.message), std::string::npos) << j.error;
  }
}

// What the record's carried part holds is used only when it is a whole
// encoding: anything else is left, and the file read as without it.
TEST_F(CarriedSessionTest, ACarriedPartNotUnderstoodIsLeftAndTheFileRead) {
  const struct {
    const char* what;
    void (*change)(internal::SessionRecord&);
  } cases[] = {
      {"another form", [](internal::SessionRecord& r) { r.carried[0] ^= 1; }},
      {"cut short", [](internal::SessionRecord& r) { r.carried_size -= 1; }},
      {"longer than its room", [](internal::SessionRecord& r) {
         r.carried_size = static_cast<std::uint32_t>(internal::kMaxCarried + 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartSitting("[drives]\nC = c\nD = d\n");
    ASSERT_TRUE(Join().carried);
    internal::State().session.Update(c.change);
    const Joined j = Join();
    ASSERT_TRUE(j.started) << j.error;
    EXPECT_FALSE(j.carried);
    EXPECT_EQ(j.c_folder, RealPath(Host("c")));
  }
}

// The listings that a program kept go to the program of ours that it
// starts, which checks each against its folder: a folder changed since is
// listed again, so a file made in between is found.
TEST_F(CarriedSessionTest, AListingHandedOnIsCheckedAgainstItsFolder) {
  MakeDir("c/board");
  MakeFile("c/board/first.txt", "1");
  StartSitting("[drives]\nC = c\n");
  Settle(Host("c/board"));
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("C:\\BOARD\\FIRST.TXT", &r), Error::None);
  ASSERT_TRUE(r.exists);
  internal::CarryForNextProgram();
  struct stat folder {};
  ASSERT_EQ(stat(Host("c/board").c_str(), &folder), 0);
  const internal::FileIdentity board = internal::FileIdentityOf(folder);
  auto child = [&](bool* kept_board, bool* finds_second) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    InChild([&] {
      close(fds[0]);
      std::string e;
      char report[2] = {'0', '0'};
      if (L().Start(&e)) {
        for (const internal::KeptListing& k : internal::KeptListings()) {
          if (k.folder == board) report[0] = '1';
        }
        ResolvedPath second;
        if (L().Resolve("C:\\BOARD\\SECOND.TXT", &second) == Error::None && second.exists) report[1] = '1';
      }
      (void)!write(fds[1], report, 2);
      return 0;
    });
    close(fds[1]);
    char report[2] = {'?', '?'};
    EXPECT_EQ(read(fds[0], report, 2), 2);
    close(fds[0]);
    *kept_board = report[0] == '1';
    *finds_second = report[1] == '1';
  };
  bool kept = false;
  bool found = false;
  child(&kept, &found);
  EXPECT_TRUE(kept) << "the listing was handed on";
  EXPECT_FALSE(found);
  MakeFile("c/board/second.txt", "2");
  child(&kept, &found);
  EXPECT_TRUE(found) << "a listing of a folder changed since is not used";
}

// A relative ZELDOS_CONF names the file from the first program's folder;
// the programs that join find it by the absolute name and take what was
// carried for it.
TEST_F(CarriedSessionTest, ARelativeConfigurationNameIsCarriedByItsWholeName) {
  const std::string file = WriteConfig("[drives]\nC = c\n");
  Settle(file);
  char* const here = getcwd(nullptr, 0);
  ASSERT_NE(here, nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  setenv("ZELDOS_CONF", "zeldos.conf", 1);
  std::string error;
  const bool started = L().Start(&error);
  EXPECT_EQ(chdir(here), 0);
  std::free(here);
  ASSERT_TRUE(started) << error;
  internal::CarryForNextProgram();
  const Joined j = Join();
  EXPECT_TRUE(j.carried);
  EXPECT_EQ(j.c_folder, RealPath(Host("c")));
}

}  // namespace
}  // namespace zel::platform::dos::testing
