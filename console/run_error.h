// The failures that end a run: numbered errors, fatal conditions and the
// break. A failing step throws one; nothing in the program catches it but the
// run's outermost frame, which hands it to the error report.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel::console {

// The fatal conditions that have a message but no number.
enum class FatalCondition : std::uint8_t {
  None,
  StringSpaceCorrupt,
  OutOfStackSpace,
};

// The message of a fatal condition ("" for None).
constexpr std::string_view FatalConditionMessage(FatalCondition condition) {
  switch (condition) {
    case FatalCondition::StringSpaceCorrupt:
      return "String space corrupt";
    case FatalCondition::OutOfStackSpace:
      return "Out of stack space";
    case FatalCondition::None:
      break;
  }
  return {};
}

// A numbered error (1 to 255) or a fatal condition.
struct RunError {
  int number = 0;
  FatalCondition fatal = FatalCondition::None;
};

// Ctrl+Break or Ctrl+C: ends the run with "*Break*".
struct BreakRequest {};

// The orderly end of the program (the explicit end, and the end of the main
// sequence): thrown so that every frame's locals are released on the way out.
struct ProgramEnd {};

// Raise numbered error `number`.
[[noreturn]] void RaiseError(int number);
[[noreturn]] void RaiseFatal(FatalCondition condition);

// Raises the numbered error of the last failed read of a device: 70 for a
// write-protected medium or a sharing violation, 68 for no such unit, 71 for
// a drive not ready, 72 for an unknown medium, 57 for any other failure.
[[noreturn]] void RaiseDeviceFailure();

// One numbered error of the run: its number, its name in the code and the
// message the error report shows. The texts are held in the entry, not
// pointed to: a table of pointers is relocated (written) at every start of
// a position-independent program, which makes its page the program's own.
struct RunErrorEntry {
  int number;
  char name[20];
  char message[24];
};

// Every numbered error that this system raises. A number not here is
// reported as "Unprintable error".
inline constexpr RunErrorEntry kRunErrors[] = {
    {5, "IllegalFunctionCall", "Illegal function call"},
    {6, "Overflow", "Overflow"},
    {7, "OutOfMemory", "Out of memory"},
    {11, "DivisionByZero", "Division by zero"},
    {14, "OutOfStringSpace", "Out of string space"},
    {24, "DeviceTimeout", "Device timeout"},
    {25, "DeviceFault", "Device fault"},
    {27, "OutOfPaper", "Out of paper"},
    {52, "BadFileNameOrNumber", "Bad file name or number"},
    {53, "FileNotFound", "File not found"},
    {55, "FileAlreadyOpen", "File already open"},
    {57, "DeviceIoError", "Device I/O error"},
    {62, "InputPastEnd", "Input past end of file"},
    {64, "BadFileName", "Bad file name"},
    {68, "DeviceUnavailable", "Device unavailable"},
    {70, "PermissionDenied", "Permission denied"},
    {71, "DiskNotReady", "Disk not ready"},
    {72, "DiskMediaError", "Disk-media error"},
    {75, "PathFileAccessError", "Path/File access error"},
    {76, "PathNotFound", "Path not found"},
};

// The number of the error named `name` in kRunErrors; a name that is not in
// the table stops the build, so every error the code raises has its message.
consteval int RunErrorNumber(std::string_view name) {
  for (const auto& e : kRunErrors) {
    if (std::string_view(e.name) == name) return e.number;
  }
  throw "no such run error";  // not a constant expression: a build error
}

// Each number and each name once, every number one that a run can report.
consteval bool RunErrorsAreDistinct() {
  for (const auto& a : kRunErrors) {
    if (a.number < 1 || a.number > 255 || a.message[0] == '\0') return false;
    for (const auto& b : kRunErrors) {
      if (&a != &b && (a.number == b.number || std::string_view(a.name) == b.name)) return false;
    }
  }
  return true;
}
static_assert(RunErrorsAreDistinct(), "kRunErrors holds a number or a name twice, or a number out of 1 to 255");

// The message of numbered error `number`, or "" if it has none.
constexpr std::string_view RunErrorMessage(int number) {
  for (const auto& e : kRunErrors) {
    if (e.number == number) return e.message;
  }
  return {};
}

// The error numbers that the runtime raises, by name.
namespace err {
inline constexpr int kIllegalFunctionCall = RunErrorNumber("IllegalFunctionCall");
inline constexpr int kOverflow = RunErrorNumber("Overflow");
inline constexpr int kOutOfMemory = RunErrorNumber("OutOfMemory");
inline constexpr int kDivisionByZero = RunErrorNumber("DivisionByZero");
inline constexpr int kOutOfStringSpace = RunErrorNumber("OutOfStringSpace");
inline constexpr int kDeviceTimeout = RunErrorNumber("DeviceTimeout");
inline constexpr int kDeviceFault = RunErrorNumber("DeviceFault");
inline constexpr int kOutOfPaper = RunErrorNumber("OutOfPaper");
inline constexpr int kBadFileNameOrNumber = RunErrorNumber("BadFileNameOrNumber");
inline constexpr int kFileNotFound = RunErrorNumber("FileNotFound");
inline constexpr int kFileAlreadyOpen = RunErrorNumber("FileAlreadyOpen");
inline constexpr int kDeviceIoError = RunErrorNumber("DeviceIoError");
inline constexpr int kInputPastEnd = RunErrorNumber("InputPastEnd");
inline constexpr int kBadFileName = RunErrorNumber("BadFileName");
inline constexpr int kDeviceUnavailable = RunErrorNumber("DeviceUnavailable");
inline constexpr int kPermissionDenied = RunErrorNumber("PermissionDenied");
inline constexpr int kDiskNotReady = RunErrorNumber("DiskNotReady");
inline constexpr int kDiskMediaError = RunErrorNumber("DiskMediaError");
inline constexpr int kPathFileAccessError = RunErrorNumber("PathFileAccessError");
inline constexpr int kPathNotFound = RunErrorNumber("PathNotFound");
}  // namespace err

}  // namespace zel::console
