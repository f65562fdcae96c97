// Small host services the runtime needs besides the screen and DOS: the
// standard handles made sure of, their kind, closing a descriptor, process
// exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::platform {

// Makes sure that descriptors 0, 1 and 2 are open, before anything else of
// the program opens a file: a program started with one of them closed would
// otherwise find its first file (the session's record, a log) under that
// number, and write its screen into it or read it as typed keys. DOS always
// hands a program its console handles, so a closed 0 or 1 is opened on the
// console (the controlling terminal) when there is one, else on /dev/null;
// a closed 2 on /dev/null. Descriptors that are open are left as they are.
void EnsureStandardHandles() noexcept;

// What a failed read reported, in the terms of a DOS device failure.
enum class DeviceFailure {
  None,
  WriteProtect,  // the medium is read-only
  UnknownUnit,   // no such device
  NotReady,      // the drive holds no medium
  UnknownMedia,  // a medium of a kind that cannot be read
  SharingViolation,
  General,       // any other failure of a disk
};

// The failure of the last read that gave -1.
DeviceFailure LastDeviceFailure();

// Reads from standard input (handle 0). Returns the count, 0 at its end,
// -1 on a failure.
long ReadStandardInput(std::uint8_t* buf, std::size_t size);

// Standard input is a terminal (one that is not used as the console: a
// terminal without cursor addressing, where Enter arrives as a line feed).
bool StandardInputIsTerminal();

// Standard output is a terminal (one that is not used as the console).
bool StandardOutputIsTerminal();

// Standard input is a terminal that echoes a typed control key as "^C" and
// the like (ECHO with ECHOCTL), in the mode it is in now.
bool StandardInputEchoesControlKeys();

// Reads from a host descriptor that the layer opened. Same results.
long ReadHandle(int fd, std::uint8_t* buf, std::size_t size);

// Closes a host descriptor that the layer opened.
void CloseHandle(int fd);

// Ends the process at once with `code`, after the terminal is restored
// (by SIGHUP instead when the terminal hung up).
[[noreturn]] void ExitProcess(int code);

}  // namespace zel::platform
