// The tree lives in a fresh folder under the temporary directory.
#include "tests/e2e/bbs_tree.h"

namespace zel::e2e {

BbsTree::BbsTree() {
  for (char d : {'c', 'd', 'e'}) {
    Write(std::string(1, d) + "/zelbbs/mwork/callers.log", CallersLog(d));
  }
  Write("d/zelbbs/zelnew.cfg", "ZelNEW configuration\r\nmore < d:\\zelbbs\\callers.log\r\n");
  Write("d/zelbbs/board.bat", "@echo off\r\necho Starting the board\r\nbbs\r\necho Board is down\r\npause\r\n");
  // Mode 0755 gives the script its execute bit, which board.bat needs to start it by the bare name
  // bbs; read then holds it until a line or end of input arrives.
  Write("d/zelbbs/bbs",
        "#!/bin/sh\n"
        "echo BOARD RUNNING\n"
        "read answer\n"
        "exit 0\n",
        0755);
  SetConfig("");
}

std::string BbsTree::Path(const std::string& relative) const { return tree_.Host(relative); }

void BbsTree::Write(const std::string& relative, const std::string& bytes, int mode) const {
  tree_.Write(relative, bytes, static_cast<mode_t>(mode));
}

// An empty file gives an empty string, so a test can tell it from an absent one.
std::string BbsTree::Read(const std::string& relative) const { return tree_.Read(relative).value_or("<missing>"); }

bool BbsTree::Exists(const std::string& relative) const { return tree_.Exists(relative); }

void BbsTree::SetConfig(const std::string& extra) const {
  // The whole file is replaced, so extras from an earlier call are lost. Extra lines with no
  // section header of their own fall under [start].
  Write("zeldos.conf",
        "[drives]\nC = c\nD = d\nE = e\n\n[start]\ndrive = D\ndirectory = \\ZELBBS\n" + extra);
}

std::vector<std::pair<std::string, std::string>> BbsTree::Env() const {
  return {{"ZELDOS_CONF", Path("zeldos.conf")}};
}

std::string BbsTree::CallersLog(char drive) {
  std::string log;
  for (int i = 1; i <= 6; ++i) {
    // Needs a lower-case drive letter and a one-digit i: 'd' and 6 give "12-20-94 18:06  Caller 6
    // on drive D".
    log += "12-20-94 18:0" + std::to_string(i) + "  Caller " + std::to_string(i) + " on drive " +
           static_cast<char>(drive - 'a' + 'A') + "\r\n";
  }
  return log;
}

}  // namespace zel::e2e
