// The report's messages, read from the run's error table
// (console/run_error.h); any number without a message there is reported as
// "Unprintable error".
#include "system/error_messages.h"

namespace zel::system {
namespace {

constexpr std::string_view kUnprintable = "Unprintable error";

}  // namespace

std::string_view ErrorMessage(int number) {
  const std::string_view text = console::RunErrorMessage(number);
  return text.empty() ? kUnprintable : text;
}

std::string_view FatalMessage(console::FatalCondition condition) {
  const std::string_view text = console::FatalConditionMessage(condition);
  return text.empty() ? kUnprintable : text;
}

std::string_view MessageOf(const console::RunError& error) {
  if (error.fatal != console::FatalCondition::None) return FatalMessage(error.fatal);
  return ErrorMessage(error.number);
}

}  // namespace zel::system
