// The failures that end a run: numbered errors, fatal conditions and the
// break. A failing step throws one; nothing in the program catches it but the
// run's outermost frame, which hands it to the error report.
#pragma once

#include <cstdint>

namespace zel::console {

// The fatal conditions that have a message but no number.
enum class FatalCondition : std::uint8_t {
  None,
  StringSpaceCorrupt,
  OutOfStackSpace,
};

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

// Error numbers that the runtime raises.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

}  // namespace zel::console
