// A temporary BBS drive tree for end-to-end tests of the menu: drives C:, D:
// and E: as folders, each with ZELBBS\MWORK\CALLERS.LOG, D:\ZELBBS\ZELNEW.CFG
// selecting drive D's log, D:\ZELBBS\BOARD.BAT starting a stand-in board
// program, and the layer's zeldos.conf starting in D:\ZELBBS. Removed with
// everything in it when the test ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_tree.h"

namespace zel::e2e {

class BbsTree {
 public:
  BbsTree();

  // The host path of a file or folder under the tree ("d/zelbbs/zelnew.cfg").
  std::string Path(const std::string& relative) const;
  // Writes a file under the tree (its folders made as needed).
  void Write(const std::string& relative, const std::string& bytes, int mode = 0644) const;
  // A file's bytes; "<missing>" when it is not there.
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  // Rewrites zeldos.conf with extra lines after the standard ones.
  void SetConfig(const std::string& extra) const;

  // The environment a program of the tree runs with.
  std::vector<std::pair<std::string, std::string>> Env() const;

  // The callers log written into each drive at the start.
  static std::string CallersLog(char drive);

 private:
  zel::testing::TempTree tree_{"zelnew-e2e"};
};

}  // namespace zel::e2e
