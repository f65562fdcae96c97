// Raising the failures that end a run. A device failure never asks the user
// anything: it becomes its numbered error at once.
#include "console/run_error.h"

#include "platform/dos/host_io.h"

namespace zel::console {

void RaiseError(int number) { throw RunError{number}; }

void RaiseFatal(FatalCondition condition) { throw RunError{0, condition}; }

void RaiseDeviceFailure() {
  switch (platform::LastDeviceFailure()) {
    case platform::DeviceFailure::WriteProtect:
    case platform::DeviceFailure::SharingViolation:
      RaiseError(err::kPermissionDenied);
    case platform::DeviceFailure::UnknownUnit:
      RaiseError(err::kDeviceUnavailable);
    case platform::DeviceFailure::NotReady:
      RaiseError(err::kDiskNotReady);
    case platform::DeviceFailure::UnknownMedia:
      RaiseError(err::kDiskMediaError);
    case platform::DeviceFailure::None:
    case platform::DeviceFailure::General:
      break;
  }
  RaiseError(err::kDeviceIoError);
}

}  // namespace zel::console
