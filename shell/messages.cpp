// The interpreter's messages that depend on a drive, a number or an error.
#include "shell/messages.h"

#include <cerrno>
#include <cstdio>

namespace zel::shell::msg {

namespace dos = platform::dos;

// The letter is appended as given, without a colon, so the caller must have a real drive: a 0
// would put a NUL character into the text.
std::string WriteFault(char drive) { return std::string("Write fault error writing drive ") + drive; }

std::string ReadFault(char drive) { return std::string("Read fault error reading drive ") + drive; }

// A `drive` of 0 stands for input that belongs to no drive; it is tested here because ReadFault
// would append the 0 itself.
std::string ReadFaultOf(char drive) {
  return drive != 0 ? ReadFault(drive) : std::string("Read fault error reading standard input");
}

std::string DeviceNotReady(std::string_view device) {
  return "Not ready error writing device " + std::string(device);
}

std::string WriteProtect(char drive) {
  return std::string("Write protect error writing drive ") + drive;
}

// Gives a view, so the joined text has to be static to outlive the call. It is built once, on the
// first call that finds no configuration file, while the layer is asked again on every call.
std::string_view InvalidDrive() {
  if (!dos::Layer::Get().ConfigFile().empty()) return kInvalidDrive;
  static const std::string with_where = std::string(kInvalidDrive) + "\r\n" + std::string(kWhereDrivesAreMapped);
  return with_where;
}

// Carries no drive letter, as `error` is all it gets. Codes without a case of their own end in the
// default and read as a file not found.
std::string_view ForLayerError(dos::Error error) {
  switch (error) {
    case dos::Error::InvalidDrive:
      return InvalidDrive();
    case dos::Error::PathNotFound:
      return kPathNotFound;
    case dos::Error::FileNotFound:
    case dos::Error::NoMoreFiles:
      return kFileNotFound;
    case dos::Error::AccessDenied:
    case dos::Error::SharingViolation:
    case dos::Error::LockViolation:
    // Reported as plain denied access here; ForWriteErrno, which knows the drive, names it for
    // EROFS.
    case dos::Error::WriteProtect:
      return kAccessDenied;
    case dos::Error::InvalidData:
      return kInvalidFileName;
    case dos::Error::TooLong:
      return kInvalidPath;
    case dos::Error::NotEnoughMemory:
      return kInsufficientMemory;
    case dos::Error::TooManyOpenFiles:
      return kTooManyFilesOpen;
    default:
      return kFileNotFound;
  }
}

// `drive` matters only for EROFS and the default, the two results that name it.
std::string ForWriteErrno(int error_number, char drive) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    // A write beyond the file size limit fails with this code only while SIGXFSZ is ignored, as
    // the Interpreter's constructor arranges; otherwise the signal would by default end the
    // process.
    case EFBIG:
      return std::string(kInsufficientDiskSpace);
    case EACCES:
    case EPERM:
      return std::string(kAccessDenied);
    case EROFS:
      return WriteProtect(drive);
    default:
      return WriteFault(drive);
  }
}

// The count is right-aligned in nine columns: 3 becomes eight blanks and "3". Longer numbers widen
// the field, and any int fits the buffer.
std::string FilesCopied(int count) {
  char text[32];
  std::snprintf(text, sizeof text, "%9d", count);
  return std::string(text) + std::string(kFilesCopiedSuffix);
}

// What `detail` holds depends on `failure`: a program, a drive or a path, for instance. `name` is
// used only where the text speaks of the DOS program itself.
std::string CannotRunDosProgram(std::string_view name, dos::EmulatorFailure failure, std::string_view detail) {
  const std::string head = "Cannot run a 16-bit DOS program: ";
  const std::string what(detail);
  switch (failure) {
    case dos::EmulatorFailure::None:
    // Neither has a detail to tell, so both leave the switch for the general message at the end.
    case dos::EmulatorFailure::Off:
      break;
    case dos::EmulatorFailure::Missing:
      return head + what + " is not installed (apt install dosbox, or set [emulator] program)";
    case dos::EmulatorFailure::NotRunnable:
      return head + "the emulator starts no " + what;
    case dos::EmulatorFailure::TailCannotPass:
      return head + "the emulator cannot pass % < > or | in the command tail of " + std::string(name);
    case dos::EmulatorFailure::OwnConfig:
      return head + "cannot read the emulator configuration " + what;
    case dos::EmulatorFailure::CannotMount:
      return head + "the emulator cannot mount drive " + what;
    case dos::EmulatorFailure::NoFreeDrive:
      return head + "no drive letter is left for the emulator's own folder";
    case dos::EmulatorFailure::NoFolder:
      return head + "cannot make the emulator's folder: " + what;
    case dos::EmulatorFailure::NoStart:
      return head + "the emulator ended before " + std::string(name) + " started (see " + what + ")";
    case dos::EmulatorFailure::NotFound:
      return head + "the emulator does not find " + what;
  }
  return std::string(kCannotRun16Bit) + std::string(name);
}

// `version` is the major number times 100 plus the minor: 622 gives "6.22", and 605 gives "6.05"
// because the minor is padded to two digits.
std::string VersionLine(int version) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
  return std::string(kVersionName) + text;
}

}  // namespace zel::shell::msg
