// Tests of the error report's text, the message table and the call-site
// locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>

#include "console/run_error.h"
#include "system/error_messages.h"
#include "system/error_report.h"
#include "system/location.h"

namespace zel::system {
namespace {

// The messages of the numbered errors as the system's description words
// them. Kept here rather than read from the code's table, so that a wrong or
// missing text in the code fails.
constexpr struct {
  int number;
  const char* text;
} kDescribedMessages[] = {{5, "Illegal function call"},   {6, "Overflow"},
                          {7, "Out of memory"},           {11, "Division by zero"},
                          {14, "Out of string space"},    {24, "Device timeout"},
                          {25, "Device fault"},           {27, "Out of paper"},
                          {52, "Bad file name or number"}, {53, "File not found"},
                          {55, "File already open"},      {57, "Device I/O error"},
                          {62, "Input past end of file"}, {64, "Bad file name"},
                          {68, "Device unavailable"},     {70, "Permission denied"},
                          {71, "Disk not ready"},         {72, "Disk-media error"},
                          {75, "Path/File access error"}, {76, "Path not found"}};

TEST(ErrorMessages, EveryDescribedNumberHasItsText) {
  for (const auto& c : kDescribedMessages) EXPECT_EQ(ErrorMessage(c.number), c.text) << c.number;
}

// Every error the code can raise is a row of the run's error table (a name
// outside it does not build); each row must be one the description words.
TEST(ErrorMessages, EveryErrorTheCodeCanRaiseHasItsDescribedText) {
  for (const auto& e : console::kRunErrors) {
    const auto* described = std::find_if(std::begin(kDescribedMessages), std::end(kDescribedMessages),
                                         [&e](const auto& c) { return c.number == e.number; });
    ASSERT_NE(described, std::end(kDescribedMessages))
        << e.name << " (" << e.number << ") has no described message to check it against";
    EXPECT_EQ(ErrorMessage(e.number), described->text) << e.name;
  }
}

TEST(ErrorMessages, NumbersWithoutTextAreUnprintable) {
  for (int n : {0, 1, 8, 54, 99, 200, 255}) EXPECT_EQ(ErrorMessage(n), "Unprintable error") << n;
}

TEST(ErrorMessages, FatalConditions) {
  EXPECT_EQ(MessageOf({0, console::FatalCondition::StringSpaceCorrupt}), "String space corrupt");
  EXPECT_EQ(MessageOf({0, console::FatalCondition::OutOfStackSpace}), "Out of stack space");
  EXPECT_EQ(MessageOf({53}), "File not found");
}

TEST(ErrorReport, IsOneLineRunTogetherFromItsPieces) {
  EXPECT_EQ(FormatErrorReport("File not found", {0x1A2B, 0x00C4}),
            "\r\nFile not found in line No line number in module ZELNEW   at address 1A2B:00C4\r\n");
}

TEST(Location, IsFourUpperCaseHexDigitsAColonAndFourMore) {
  EXPECT_EQ(FormatLocation({0, 0}), "0000:0000");
  EXPECT_EQ(FormatLocation({0xABCD, 0xEF01}), "ABCD:EF01");
}

// noipa: an optimiser that sees no side effect would fold two calls into one.
[[gnu::noipa]] const void* CallSiteOne() { return __builtin_return_address(0); }

TEST(Location, TwoCallSitesDifferAndShareTheSegmentOfTheLoadAddress) {
  const void* first = CallSiteOne();
  const void* second = CallSiteOne();
  const Location a = LocationOf(first);
  const Location b = LocationOf(second);
  EXPECT_NE(a.offset, b.offset);
  EXPECT_EQ(a.segment, b.segment);
  // The two call sites lie a few bytes apart, and so do their offsets.
  const auto distance = reinterpret_cast<std::uintptr_t>(second) - reinterpret_cast<std::uintptr_t>(first);
  EXPECT_EQ(static_cast<std::uint16_t>(b.offset - a.offset), static_cast<std::uint16_t>(distance));
}

TEST(Location, TheLastRecordedCallSiteIsReported) {
  const void* site = CallSiteOne();
  RecordCallSite(site);
  EXPECT_EQ(FormatLocation(CurrentLocation()), FormatLocation(LocationOf(site)));
}

}  // namespace
}  // namespace zel::system
