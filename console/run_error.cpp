// Raising the failures that end a run.
#include "console/run_error.h"

namespace zel::console {

void RaiseError(int number) { throw RunError{number}; }

void RaiseFatal(FatalCondition condition) { throw RunError{0, condition}; }

}  // namespace zel::console
