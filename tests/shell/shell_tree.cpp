// The temporary drive tree's helpers that run code in a forked child.
#include "tests/shell/shell_tree.h"

#include <dirent.h>

#include <algorithm>
#include <vector>

namespace zel::shell::testing {

// Names are sorted because readdir gives them in no fixed order, and each is followed by a blank:
// "A B ". A folder that cannot be opened gives "", just like an empty one.
std::string ShellTree::Listing(const std::string& rel) const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(Host(rel).c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// Runs the line in a forked child with its own interpreter, so that changed ids and limits end
// with it. Output comes back through a pipe, the status as the exit code.
ChildRun ShellTree::RunInChild(const std::string& line, const ChildLimits& limits,
                               const std::string& keys) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    setsid();  // no controlling terminal: programs of ours that it starts use no screen
    // Group first: once the user id is dropped, the process may no longer change its group.
    if (limits.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(120);
    if (limits.file_size) {
      const rlimit limit{*limits.file_size, *limits.file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    StringOutput out;
    ScriptedKeys child_keys(keys);
    Interpreter interpreter(out, child_keys);
    const int status = interpreter.RunLine(line);
    const std::string& text = out.Text();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // _exit skips the exit handlers and stdio buffers copied from the test process. Only eight
    // bits of the status arrive: 256 would read as 0.
    _exit(status & 0xff);
  }
  // While the parent holds a write end open, its read never sees the end of the output.
  close(ends[1]);
  ChildRun run;
  char buf[4096];
  ssize_t n;
  // Read to the end before waiting: a child with more output than the pipe holds would block in
  // write and never exit.
  while ((n = read(ends[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) run.output.append(buf, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Input and output are plain files, so nothing has to be drained while the parent waits.
ChildRun ShellTree::StartProgram(const std::string& program, const std::string& tail,
                                 const std::string& input) {
  const std::string in_path = Host("stdin.txt");
  const std::string out_path = Host("stdout.txt");
  {
    std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
    in << input;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: the screen is an invisible one
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    // The whole tail goes as one argument, blanks included; an empty tail gives no argument at
    // all, not an empty one.
    if (tail.empty()) {
      execl(program.c_str(), "COMMAND.COM", static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), "COMMAND.COM", tail.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadHostFile(out_path).value_or("");
  return run;
}

}  // namespace zel::shell::testing
