// The journals of the watched file systems: per file system its state, the changed
// objects since the last full incremental (latest change per name, in order of first
// change) and the directories whose expiry is still due.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace js {

// Journal states as the FileSpaceID answer gives them.
enum : uint32_t { JS_VALID = 0, JS_INVALID_ACTIVE = 1, JS_INACTIVE = 2, JS_NOT_JOURNALED = 3 };

struct Change {
  std::string name;
  uint32_t action = 0;     // wire event 1..6
  uint32_t entryType = 1;  // 1 file, 2 directory
  int64_t insTime = 0;
  int64_t objTime = 0;
};

class Journal {
 public:
  // A file system the daemon journals, under the name the client gives it.
  void AddFileSystem(const std::string& fs);
  // The file system a name lies in (the longest one whose path holds it), or "".
  std::string FileSystemOf(const std::string& name) const;
  uint32_t State(const std::string& fs) const;

  // A change seen under a watched root.
  void Record(const std::string& name, uint32_t action, uint32_t entryType, int64_t objTime);
  // The changes a query names: the pattern's folder and, with subDirs, everything below
  // it; the last component may hold '*' and '?'.
  std::vector<Change> Query(const std::string& pattern, bool subDirs) const;

  // A client notification (wire event); unknown events change nothing.
  void Apply(uint32_t event, const std::string& name, uint32_t objType);
  std::vector<std::string> IncNeeded(const std::string& fs) const;

 private:
  struct Fs {
    uint32_t state = JS_INVALID_ACTIVE;  // valid only after a full incremental
    std::map<std::string, Change> changes;
    std::map<std::string, uint64_t> order;
    std::set<std::string> incNeeded;
  };
  Fs* fsOf(const std::string& name);
  mutable std::mutex mu_;
  std::map<std::string, Fs> fs_;
  uint64_t seq_ = 0;
};

// Whether name lies at or below dir, component by component.
bool PathUnder(const std::string& name, const std::string& dir);

}  // namespace js
