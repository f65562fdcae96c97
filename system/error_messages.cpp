// One table of messages, keyed by error number. It holds every number that
// this system raises; any other number is reported as "Unprintable error".
#include "system/error_messages.h"

#include <array>
#include <utility>

namespace zel::system {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 20> kMessages{{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {11, "Division by zero"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

}  // namespace

std::string_view ErrorMessage(int number) {
  for (const auto& [n, text] : kMessages) {
    if (n == number) return text;
  }
  return "Unprintable error";
}

std::string_view FatalMessage(console::FatalCondition condition) {
  switch (condition) {
    case console::FatalCondition::StringSpaceCorrupt:
      return "String space corrupt";
    case console::FatalCondition::OutOfStackSpace:
      return "Out of stack space";
    case console::FatalCondition::None:
      break;
  }
  return "Unprintable error";
}

std::string_view MessageOf(const console::RunError& error) {
  if (error.fatal != console::FatalCondition::None) return FatalMessage(error.fatal);
  return ErrorMessage(error.number);
}

}  // namespace zel::system
