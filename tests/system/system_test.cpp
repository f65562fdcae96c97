// Tests of the error report's text, the message table and the call-site
// locations.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/run_error.h"
#include "system/error_messages.h"
#include "system/error_report.h"
#include "system/location.h"

namespace zel::system {
namespace {

TEST(ErrorMessages, EveryNumberTheSystemRaisesHasItsText) {
  const struct {
    int number;
    const char* text;
  } cases[] = {{5, "Illegal function call"},   {6, "Overflow"},
               {7, "Out of memory"},           {11, "Division by zero"},
               {14, "Out of string space"},    {24, "Device timeout"},
               {25, "Device fault"},           {27, "Out of paper"},
               {52, "Bad file name or number"}, {53, "File not found"},
               {55, "File already open"},      {57, "Device I/O error"},
               {62, "Input past end of file"}, {64, "Bad file name"},
               {68, "Device unavailable"},     {70, "Permission denied"},
               {71, "Disk not ready"},         {72, "Disk-media error"},
               {75, "Path/File access error"}, {76, "Path not found"}};
  for (const auto& c : cases) EXPECT_EQ(ErrorMessage(c.number), c.text) << c.number;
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
