// Fuzz target: how the interpreter takes a command line apart.
//
// The input is one line. It goes through every step that a typed or a "/C"
// line meets: the start tail, the pipeline with its redirections, each
// segment's command word and rest, the arguments and the batch parameters,
// and the path texts that COPY and REN take apart. What must hold: nothing
// that comes out is longer than what went in, a pipeline that parses has at
// least one segment, an internal command is one that the table knows, a
// program has a word unless a switch stands in its place, a drive change
// names a letter, and a target pattern applied to a shaped name
// gives an eight-plus-three name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "shell/command_line.h"
#include "shell/dos_paths.h"
#include "shell/interpreter.h"

namespace {

namespace shell = zel::shell;

// Stops the run with a report when a promise of the parser is broken.
void Require(bool holds) {
  if (!holds) std::abort();
}

// A name of at most eight characters, a dot and at most three.
bool IsEightPlusThree(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  return dot <= 8 && name.size() - dot - 1 <= 3 && name.find('.', dot + 1) == std::string_view::npos;
}

// The checks of one command text.
void CheckCommand(std::string_view text) {
  const shell::Command command = shell::ParseCommand(text);
  Require(command.word.size() + command.rest.size() <= text.size());
  switch (command.kind) {
    case shell::Command::Kind::Empty:
      Require(shell::SkipDelimiters(text).empty());
      break;
    case shell::Command::Kind::DriveChange:
      Require(command.drive >= 'A' && command.drive <= 'Z');
      break;
    case shell::Command::Kind::Builtin:
      Require(shell::LookUpBuiltin(command.word) == command.builtin);
      break;
    case shell::Command::Kind::Program:
      // Only a switch where the word would be ("/C") leaves the word empty.
      Require(!command.word.empty() || shell::SkipDelimiters(text).front() == '/');
      break;
  }
  std::size_t total = 0;
  for (const std::string& a : shell::SplitArguments(command.rest)) {
    Require(!a.empty() || command.rest.find('"') != std::string::npos);
    total += a.size();
  }
  Require(total <= command.rest.size());
  total = 0;
  for (const std::string& p : shell::SplitParameters(command.rest)) {
    Require(!p.empty());
    total += p.size();
  }
  Require(total <= command.rest.size());
}

// The checks of the path texts in one word.
void CheckPath(std::string_view word) {
  const shell::PathParts parts = shell::SplitPath(word);
  Require(parts.directory.size() + parts.name.size() == word.size());
  (void)zel::platform::dos::DeviceOf(word);
  const std::string shaped = zel::platform::dos::ShapeName(parts.name);
  Require(IsEightPlusThree(shaped));
  const std::string renamed = shell::ApplyTargetPattern(shaped, zel::platform::dos::ShapeName(word));
  Require(IsEightPlusThree(renamed));
  (void)shell::MatchesEverything(shaped);
}

}  // namespace

// Takes the line apart every way the interpreter does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);

  const shell::StartRequest start = shell::ParseStartTail(line);
  if (start.mode == shell::StartRequest::Mode::OneLine) {
    Require(start.line.size() <= line.size());
    Require(line.compare(line.size() - start.line.size(), start.line.size(), start.line) == 0);
  }

  std::vector<shell::Segment> segments;
  if (shell::ParsePipeline(line, &segments) == shell::ParseError::None) {
    Require(!segments.empty());
    std::size_t total = 0;
    for (const shell::Segment& s : segments) {
      total += s.text.size() + (s.input ? s.input->size() : 0) + (s.output ? s.output->size() : 0);
      Require(!s.input || !s.input->empty());
      Require(!s.output || !s.output->empty());
      CheckCommand(s.text);
      if (s.input) CheckPath(*s.input);
      if (s.output) CheckPath(*s.output);
    }
    Require(total <= line.size());
  }
  CheckCommand(line);
  for (const std::string& a : shell::SplitArguments(line)) CheckPath(a);
  return 0;
}
