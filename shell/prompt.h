// The interpreter's prompt: the text of the DOS variable PROMPT with its
// $-codes replaced ($P$G when PROMPT is not set).
//
//   $P drive and directory   $N drive           $G >    $L <    $B |    $Q =
//   $$ $                      $_ line end (CR LF) $E escape (27)  $H backspace
//   $T time HH:MM:SS.hh       $D date Ddd MM-DD-YYYY              $V the version line
//
// $H takes the character before it out of the prompt. A "$" with any other
// character, or at the end, gives nothing.
#pragma once

#include <string>
#include <string_view>

namespace zel::shell {

inline constexpr std::string_view kDefaultPrompt = "$P$G";

// What the codes stand for at the moment the prompt is shown.
struct PromptFacts {
  char drive = 'C';
  std::string directory = "\\";  // the drive's current directory
  std::string version;           // "ZelDOS Version 6.22"
  std::string time;              // "14:05:09.33"
  std::string date;              // "Tue 03-05-2024"
};

// The prompt for `prompt_text` (the PROMPT variable's value).
std::string ExpandPrompt(std::string_view prompt_text, const PromptFacts& facts);

// The time and date of now in the forms that $T and $D show.
std::string TimeText();
std::string DateText();

}  // namespace zel::shell
