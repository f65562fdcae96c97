// The interpreter's prompt and its $-codes.
#include "shell/prompt.h"

#include <array>
#include <cstdio>
#include <ctime>

#include <sys/time.h>

namespace zel::shell {

// One pass from left to right: replaced text goes straight to the result and is not scanned again,
// so a "$" in a directory name shows as it is. With drive C and directory \DOS, "$P$G" gives
// "C:\DOS>".
std::string ExpandPrompt(std::string_view prompt_text, const PromptFacts& facts) {
  std::string out;
  for (std::size_t i = 0; i < prompt_text.size(); ++i) {
    if (prompt_text[i] != '$') {
      out += prompt_text[i];
      continue;
    }
    // Steps onto the code character; the loop's own increment then passes it, so it is not copied
    // as text too.
    if (++i >= prompt_text.size()) break;
    switch (prompt_text[i]) {
      case 'P': case 'p':
        out += facts.drive;
        out += ':';
        out += facts.directory;
        break;
      case 'N': case 'n': out += facts.drive; break;
      case 'G': case 'g': out += '>'; break;
      case 'L': case 'l': out += '<'; break;
      case 'B': case 'b': out += '|'; break;
      case 'Q': case 'q': out += '='; break;
      case '$': out += '$'; break;
      case '_': out += "\r\n"; break;
      case 'E': case 'e': out += '\x1b'; break;
      case 'H': case 'h':
        // pop_back on an empty string is undefined. One byte goes, whatever put it there: after $_
        // only the LF, leaving the CR.
        if (!out.empty()) out.pop_back();
        break;
      case 'T': case 't': out += facts.time; break;
      case 'D': case 'd': out += facts.date; break;
      case 'V': case 'v': out += facts.version; break;
      default: break;
    }
  }
  return out;
}

std::string TimeText() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::array<char, 16> text{};
  // Microseconds divided by 10000 give hundredths, 0 to 99: 330000 shows as 33.
  std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%02d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(now.tv_usec / 10000));
  return text.data();
}

std::string DateText() {
  // Held in the table, not pointed to (pointers would be relocated at start).
  static constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  // tm_mon counts from 0 and tm_year from 1900: 2 and 124 show as 03 and 2024.
  std::snprintf(text.data(), text.size(), "%s %02d-%02d-%04d", kDays[local.tm_wday % 7],
                local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return text.data();
}

}  // namespace zel::shell
