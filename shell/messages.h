// The interpreter's messages, in one place. Most are the wording that DOS
// users know; the few of this system's own (a 16-bit program, a batch line
// past its bound, the directory listing's header) are marked.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace zel::shell::msg {

inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kInvalidDrive = "Invalid drive specification";
inline constexpr std::string_view kInvalidDirectory = "Invalid directory";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kInvalidFileName = "Invalid filename or file not found";
inline constexpr std::string_view kInvalidPath = "Invalid path";
inline constexpr std::string_view kCopyStopped = "^C";
inline constexpr std::string_view kCopiedOntoItself = "File cannot be copied onto itself";
inline constexpr std::string_view kInsufficientDiskSpace = "Insufficient disk space";
inline constexpr std::string_view kFilesCopiedSuffix = " file(s) copied";
inline constexpr std::string_view kAllFilesDeleted = "All files in directory will be deleted!";
inline constexpr std::string_view kAreYouSure = "Are you sure (Y/N)?";
inline constexpr std::string_view kPressAnyKey = "Press any key to continue . . .";
inline constexpr std::string_view kNoPath = "No Path";
inline constexpr std::string_view kEchoOn = "ECHO is on";
inline constexpr std::string_view kEchoOff = "ECHO is off";
inline constexpr std::string_view kBreakOn = "BREAK is on";
inline constexpr std::string_view kBreakOff = "BREAK is off";
inline constexpr std::string_view kMustSpecifyOnOff = "Must specify ON or OFF";
inline constexpr std::string_view kInvalidRd = "Invalid path, not directory, or directory not empty";
inline constexpr std::string_view kRemoveCurrent = "Attempt to remove current directory - ";
inline constexpr std::string_view kUnableToCreateDirectory = "Unable to create directory";
inline constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or file not found";
inline constexpr std::string_view kLabelNotFound = "Label not found";
inline constexpr std::string_view kTerminateBatch = "Terminate batch job (Y/N)?";
inline constexpr std::string_view kBatchFileMissing = "Batch file missing";
inline constexpr std::string_view kLineTooLong = "Line too long";
inline constexpr std::string_view kFileCreationError = "File creation error";
inline constexpr std::string_view kSyntaxError = "Syntax error";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kInvalidParameter = "Invalid parameter";
inline constexpr std::string_view kTooManyParameters = "Too many parameters - ";
inline constexpr std::string_view kInvalidSwitch = "Invalid switch - ";
inline constexpr std::string_view kOutOfEnvironmentSpace = "Out of environment space";
inline constexpr std::string_view kInsufficientMemory = "Insufficient memory";
inline constexpr std::string_view kTooManyFilesOpen = "Too many files open";
// Of this system's own:
inline constexpr std::string_view kCannotRun16Bit = "Cannot run a 16-bit DOS program on this system: ";
inline constexpr std::string_view kCallTooDeep = "CALL nested too deep (the limit is 64 batch files)";
inline constexpr std::string_view kBatchLineTooLong = "Batch file line too long (the limit is 1023 characters)";
inline constexpr std::string_view kVersionName = "ZelDOS Version ";
inline constexpr std::string_view kListingOf = " Listing of ";
inline constexpr std::string_view kMoreNeedsInput = "MORE shows a file or a pipe: MORE < file, or command | MORE";
inline constexpr std::string_view kUsage = "Usage: COMMAND [/C command line]";
// The delete of the menu's reset, when it cannot reset the log.
inline constexpr std::string_view kNotBackedUp = " is not the file that was backed up: not deleted";
inline constexpr std::string_view kBackupChanged = " is not as the backup copy left it: the log is not deleted";
inline constexpr std::string_view kNoBackupRecorded = "No backup copy of the log was recorded: not deleted";
inline constexpr std::string_view kLogKeptAs = "The log is kept as ";
// The line after kInvalidDrive when no configuration file was found at all.
inline constexpr std::string_view kWhereDrivesAreMapped =
    "(No zeldos.conf: put one in ~/.config/zeldos/ or /etc/, or set ZELDOS_CONF)";

// The message for a drive that is not mapped: kInvalidDrive, and when the
// layer found no configuration file at all, a line end and
// kWhereDrivesAreMapped after it.
std::string_view InvalidDrive();

// "Write fault error writing drive D" and the like, for a drive letter.
std::string WriteFault(char drive);
// "Not ready error writing device AUX": a device that [devices] names no target for.
std::string DeviceNotReady(std::string_view device);
std::string ReadFault(char drive);
// The same for a file on drive `drive`, or for standard input when it is no
// file of a drive (0).
std::string ReadFaultOf(char drive);
std::string WriteProtect(char drive);

// The message for a layer error met while reaching a file or directory.
std::string_view ForLayerError(platform::dos::Error error);

// The message for a host error number met while writing to drive `drive`
// (ENOSPC and EFBIG are a full disk, EIO a write fault, ...).
std::string ForWriteErrno(int error_number, char drive);

// The line "        1 file(s) copied": the count right-aligned in nine columns.
std::string FilesCopied(int count);

// The line for a 16-bit DOS program that the emulator could not run (the
// program's DOS name, the failure and what it names), and for a program of
// a newer system than DOS.
std::string CannotRunDosProgram(std::string_view name, platform::dos::EmulatorFailure failure,
                                std::string_view detail);
inline constexpr std::string_view kCannotRunNewer = "Cannot run a program of a newer system than DOS: ";

// "ZelDOS Version 6.22" for the layer's version number (622).
std::string VersionLine(int version);

}  // namespace zel::shell::msg
