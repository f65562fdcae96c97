// What ends a program of ours on an exception that nothing catches.
//
// The C++ runtime's own handler names the exception's type, which takes its
// demangler: about 40 KiB of code and 3 KiB of tables relocated at every
// start, in every program that links the runtime in. This handler writes the
// program's name and what the exception says to standard error and aborts,
// as that one does after its message; the abort is a crash signal, so the
// terminal is restored first as for any other crash.
//
// It takes the runtime's place by defining the handler variable that the
// runtime reads (its default lives in a part of the runtime's archive of its
// own, which the linker then leaves out); the build adds this file to the
// programs only where it links the runtime in.
#include <cstdlib>
#include <exception>

#include <errno.h>
#include <unistd.h>

#include "platform/host/host_fd.h"

namespace {

// What fails to go out is lost: the program ends either way.
void Put(const char* text) { (void)zel::platform::WriteAll(STDERR_FILENO, text); }

[[noreturn]] void EndOnUncaught() {
  Put(program_invocation_short_name);
  Put(": stopped by an error it could not handle");
  if (std::exception_ptr caught = std::current_exception()) {
    try {
      std::rethrow_exception(caught);
    } catch (const std::exception& e) {
      Put(": ");
      Put(e.what());
    } catch (...) {
    }
  }
  Put("\n");
  std::abort();
}

}  // namespace

namespace __cxxabiv1 {
// The runtime's name for the handler that std::terminate calls.
std::terminate_handler __terminate_handler = EndOnUncaught;
}  // namespace __cxxabiv1
