// The standard printer device (PRN): the target of printer echo. The layer's
// configuration makes it a host file that output is appended to, or a host
// command that output is piped into. With neither, the printer is absent and
// every write fails as a device that is not ready.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::platform {

// How a write to the printer ended, in the printer's own terms.
enum class PrinterStatus {
  Ok,
  NotReady,    // timeout: no printer, or a command that takes too long
  WriteFault,  // the file or pipe refused the bytes
  OutOfPaper,  // the target is full (no space left)
  IoError,     // any other failure
};

// Appends bytes to the printer. Opened on the first write.
PrinterStatus PrinterWrite(const std::uint8_t* bytes, std::size_t count);

// Lets go of the printer: closes the file, or the pipe to the command (which
// then reads its end of input and finishes on its own). The next write opens
// the target afresh. The layer calls it from Start and Stop.
void PrinterClose();

}  // namespace zel::platform
