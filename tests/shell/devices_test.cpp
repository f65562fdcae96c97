// The DOS devices in every command and every folder, by a table of command
// x device: NUL swallows and reads empty, CON is the console, PRN (LPT1)
// and COM2 go to the targets that [devices] names, the ports without one
// fail as an absent device; MD, RD, DEL and REN of a device are refused;
// no file of a device's name is ever made.
#include <cctype>

#include "tests/shell/shell_tree.h"

namespace zel::shell::testing {
namespace {

class Devices : public ShellTree {
 protected:
  std::string ConfigText() const override {
    return "[drives]\nC = c\nD = d\nE = e\n[start]\ndrive = C\n"
           "[devices]\nPRN = file:printer.txt\nCOM2 = file:modem.txt\n";
  }
};

// What a device does with the bytes written to it.
enum class Sink { Nothing, Console, Printer, Modem, Absent };

struct DeviceCase {
  const char* name;  // as typed
  Sink sink;
  const char* dos;   // its DOS name in messages
};

constexpr DeviceCase kDevices[] = {
    {"nul", Sink::Nothing, "NUL"},      {"NUL.TXT", Sink::Nothing, "NUL"}, {"c:\\sub\\Nul", Sink::Nothing, "NUL"},
    {"con", Sink::Console, "CON"},      {"prn", Sink::Printer, "PRN"},    {"LPT1", Sink::Printer, "PRN"},
    {"lpt1.doc", Sink::Printer, "PRN"}, {"com2", Sink::Modem, "COM2"},    {"aux", Sink::Absent, "AUX"},
    {"COM1", Sink::Absent, "AUX"},      {"com3", Sink::Absent, "COM3"},   {"com4", Sink::Absent, "COM4"},
    {"lpt2", Sink::Absent, "LPT2"},     {"lpt3:", Sink::Absent, "LPT3"},
};

TEST_F(Devices, EveryCommandOnEveryDevice) {
  MakeDir("c/sub");
  for (const DeviceCase& d : kDevices) {
    const std::string dev = d.name;
    SCOPED_TRACE(dev);
    MakeFile("c/src.txt", "source\r\n");
    std::remove(Host("printer.txt").c_str());
    std::remove(Host("modem.txt").c_str());
    const std::string not_ready = "Not ready error writing device " + std::string(d.dos) + "\r\n";
    // Where bytes written to the device show.
    auto landed = [&](const std::string& bytes) {
      switch (d.sink) {
        case Sink::Nothing: return FileText("printer.txt") == std::nullopt && FileText("modem.txt") == std::nullopt;
        case Sink::Console: return Out().find(bytes) != std::string::npos;
        case Sink::Printer: return FileText("printer.txt") == bytes;
        case Sink::Modem: return FileText("modem.txt") == bytes;
        case Sink::Absent: return true;
      }
      return false;
    };

    // Written to: COPY, > and >>.
    int status = Run("copy src.txt " + dev);
    if (d.sink == Sink::Absent) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(Out(), not_ready + "        0 file(s) copied\r\n");
    } else {
      EXPECT_EQ(status, 0) << Out();
      EXPECT_NE(Out().find("1 file(s) copied"), std::string::npos) << Out();
      EXPECT_TRUE(landed("source\r\n")) << Out();
    }
    std::remove(Host("printer.txt").c_str());
    std::remove(Host("modem.txt").c_str());
    for (const char* redirect : {">", ">>"}) {
      status = Run(std::string("echo hello") + redirect + " " + dev);
      if (d.sink == Sink::Absent) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(Out(), not_ready);
      } else {
        EXPECT_EQ(status, 0) << Out();
        EXPECT_EQ(Out(), d.sink == Sink::Console ? "hello\r\n" : "");
      }
    }
    if (d.sink != Sink::Console) {
      EXPECT_TRUE(landed("hello\r\nhello\r\n"));
    }

    // Read from: TYPE and COPY to a file; CON takes typed lines to Ctrl+Z.
    Keys().Add("typed\r\x1a");
    status = Run("type " + dev);
    if (d.sink == Sink::Nothing) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(Out(), "");
    } else if (d.sink == Sink::Console) {
      EXPECT_EQ(status, 0);
      EXPECT_NE(Out().find("typed\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(Out(), "Access denied\r\n");
    }
    Keys().Add("line one\rline two\r\x1a");
    status = Run("copy " + dev + " made.txt");
    if (d.sink == Sink::Nothing || d.sink == Sink::Console) {
      EXPECT_EQ(status, 0) << Out();
      EXPECT_EQ(FileText("c/MADE.TXT"), d.sink == Sink::Nothing ? "" : "line one\r\nline two\r\n");
    } else {
      EXPECT_EQ(status, 1) << Out();
      EXPECT_FALSE(Exists("c/MADE.TXT"));
    }
    std::remove(Host("c/MADE.TXT").c_str());
    while (Keys().KeysLeft() > 0) (void)Keys().ReadKey();

    // Refused: a device is no folder and no file to delete or rename.
    const std::pair<std::string, std::string> refused[] = {
        {"md " + dev, "Unable to create directory\r\n"},
        {"rd " + dev, "Invalid path, not directory, or directory not empty\r\n"},
        {"del " + dev, "Access denied\r\n"},
        {"ren " + dev + " x.txt", "Access denied\r\n"},
        {"ren src.txt " + std::string(d.dos), "Access denied\r\n"},
    };
    for (const auto& [line, message] : refused) {
      EXPECT_EQ(Run(line), 1) << line;
      EXPECT_EQ(Out(), message) << line;
    }
    EXPECT_EQ(Run("if exist " + dev + " echo there"), 0);
    EXPECT_EQ(Out(), "there\r\n");

    // Nothing of the device's name was made, in the folder or beside it.
    EXPECT_EQ(Listing("c"), "src.txt sub ");
    EXPECT_EQ(Listing("c/sub"), "");
  }
}

// A device in a folder that is not there is not there either.
TEST_F(Devices, ADeviceInAMissingFolderIsAMissingPath) {
  EXPECT_EQ(Run("echo x > c:\\nodir\\nul"), 1);
  EXPECT_EQ(Run("if exist c:\\nodir\\nul echo there"), 0);
  EXPECT_EQ(Out(), "");
}

}  // namespace
}  // namespace zel::shell::testing
