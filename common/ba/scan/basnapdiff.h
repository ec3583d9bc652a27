// Which change-log records of a snapshot-difference run lie inside the tree that the
// record before them handled whole (a created or deleted directory).
#pragma once

#include <string>

// The tree of the last created or deleted directory is held until another record comes
// that does not lie inside it.
class snapDiffTrees {
 public:
  // Whether name lies inside the tree held: it begins with the tree's name (compared
  // without regard to case) and continues with a delimiter.
  bool covers(const std::string& name) const;
  // A record that is not covered: a created or deleted directory (tree true) becomes the
  // tree held; any other record drops it.
  void note(const std::string& name, bool tree);
  size_t size() const { return prefix_.empty() ? 0 : 1; }

 private:
  std::string prefix_;  // the full name of the tree held, empty for none
};
