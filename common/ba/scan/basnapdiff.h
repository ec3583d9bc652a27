// Which change-log records of a snapshot-difference run lie inside a tree that an
// earlier record already handled whole (a created or deleted directory).
#pragma once

#include <string>
#include <vector>

// The log is walked in byte order of its names, so every name below a directory D
// comes between D + "/" and D + "0"; names such as D + "-x" may come between D and its
// tree.  A tree stays in the set until the walk has passed its range.
class snapDiffTrees {
 public:
  // Whether name lies inside a tree of the set: it begins with the tree's name
  // (compared without regard to case) and continues with a delimiter.
  bool covers(const std::string& name) const;
  // A record that is not covered: trees the walk has passed leave the set; a created or
  // deleted directory (tree true) joins it.
  void note(const std::string& name, bool tree);
  size_t size() const { return trees_.size(); }

 private:
  std::vector<std::string> trees_;  // at most one per level of the names' nesting
};
