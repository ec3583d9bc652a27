/*
 * Keeps the changed paths of each registered file system in memory and answers queries from them.
 * Record merges observed changes, Apply carries out client notifications such as resets and
 * single-entry edits, and Query copies the matching changes out. The public methods share one
 * mutex, while fsOf relies on its caller holding it. Record and Apply ignore a path that lies
 * under no registered file system.
 */
#include "peers/journal/jsjournal.h"

#include <fnmatch.h>

#include <algorithm>

#include "peers/journal/jsverb.h"

namespace js {

// The character after the prefix must be a slash, so "/a/bc" is not under "/a/b" but "/a/b" itself
// is. Except for "/", dir must have no trailing slash, or its children fail the test.
bool PathUnder(const std::string& name, const std::string& dir) {
  if (dir == "/") return !name.empty() && name[0] == '/';
  if (name.compare(0, dir.size(), dir) != 0) return false;
  return name.size() == dir.size() || name[dir.size()] == '/';
}

void Journal::AddFileSystem(const std::string& fs) {
  std::lock_guard<std::mutex> g(mu_);
  // Indexing creates the record in its default state and leaves an existing one untouched.
  fs_[fs];
}

std::string Journal::FileSystemOf(const std::string& name) const {
  std::lock_guard<std::mutex> g(mu_);
  std::string best;
  for (const auto& [fs, unused] : fs_)
    if (PathUnder(name, fs) && fs.size() > best.size()) best = fs;
  return best;
}

uint32_t Journal::State(const std::string& fs) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = fs_.find(fs);
  return it == fs_.end() ? JS_NOT_JOURNALED : it->second.state;
}

// Call with mu_ held; the mutex is not recursive, so locking here would deadlock Record and Apply.
Journal::Fs* Journal::fsOf(const std::string& name) {
  Fs* best = nullptr;
  size_t bestLen = 0;
  for (auto& [fs, rec] : fs_)
    if (PathUnder(name, fs) && (!best || fs.size() > bestLen)) {
      best = &rec;
      bestLen = fs.size();
    }
  return best;
}

void Journal::Record(const std::string& name, uint32_t action, uint32_t entryType, int64_t objTime) {
  std::lock_guard<std::mutex> g(mu_);
  Fs* f = fsOf(name);
  if (!f) return;
  auto it = f->changes.find(name);
  if (it != f->changes.end()) {
    // A new object stays new through later changes; a deletion or rename replaces it.
    const bool keep = it->second.action == EV_ADD && (action == EV_FILECHANGE || action == EV_ATTRIB);
    const bool keepChange = it->second.action == EV_FILECHANGE && action == EV_ATTRIB;
    // EV_ADD followed by EV_ATTRIB stays EV_ADD, while EV_ADD followed by EV_DEL becomes EV_DEL.
    // insTime and the position in order stay those of the first change.
    if (!keep && !keepChange) it->second.action = action;
    it->second.entryType = entryType;
    it->second.objTime = objTime;
    return;
  }
  Change c;
  c.name = name;
  c.action = action;
  c.entryType = entryType;
  c.objTime = objTime;
  c.insTime = objTime;
  f->changes[name] = c;
  // Both maps must gain and lose a name together, because Query's order.at throws for a missing
  // name.
  f->order[name] = ++seq_;
}

std::vector<Change> Journal::Query(const std::string& pattern, bool subDirs) const {
  std::lock_guard<std::mutex> g(mu_);
  const size_t cut = pattern.find_last_of('/');
  const std::string dir = cut == std::string::npos || cut == 0 ? "/" : pattern.substr(0, cut);
  const std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  std::vector<std::pair<uint64_t, Change>> hits;
  for (const auto& [fsName, f] : fs_) {
    for (const auto& [name, c] : f.changes) {
      if (!PathUnder(name, dir) || name == dir) continue;
      const std::string rest = name.substr(dir == "/" ? 1 : dir.size() + 1);
      const size_t slash = rest.find('/');
      if (slash != std::string::npos && !subDirs) continue;
      const std::string first = rest.substr(0, slash);
      // Below the folder a name counts when its first component matches.
      if (fnmatch(last.c_str(), first.c_str(), 0) != 0) continue;
      hits.emplace_back(f.order.at(name), c);
    }
  }
  // The maps iterate by name; seq_ is shared by all file systems, so its numbers give one overall
  // order.
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Change> out;
  for (auto& h : hits) out.push_back(std::move(h.second));
  return out;
}

void Journal::Apply(uint32_t event, const std::string& name, uint32_t objType) {
  (void)objType;
  std::lock_guard<std::mutex> g(mu_);
  Fs* f = fsOf(name);
  if (!f) return;
  switch (event) {
    // The incNeeded set survives here, whereas a reset empties it too.
    case EV_FULLINCR:
      f->state = JS_VALID;
      f->changes.clear();
      f->order.clear();
      break;
    case EV_RESETJOURNAL:
      f->state = JS_INVALID_ACTIVE;
      f->changes.clear();
      f->order.clear();
      f->incNeeded.clear();
      break;
    case EV_ADDENTRY:
      // An entry already recorded keeps its action, times and position.
      if (!f->changes.count(name)) {
        Change c;
        c.name = name;
        c.action = EV_FILECHANGE;
        c.entryType = objType == 2 ? 2 : 1;
        f->changes[name] = c;
        f->order[name] = ++seq_;
      }
      break;
    case EV_DELENTRY:
    case EV_DELRESTOREENTRY:
      f->changes.erase(name);
      f->order.erase(name);
      break;
    case EV_ADDINCNEEDED: f->incNeeded.insert(name); break;
    case EV_DELINCNEEDED: f->incNeeded.erase(name); break;
    case EV_RESTARTINCDB: f->incNeeded.clear(); break;
    default: break;  // StartingBackup and the rest are only logged
  }
}

std::vector<std::string> Journal::IncNeeded(const std::string& fs) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = fs_.find(fs);
  if (it == fs_.end()) return {};
  return {it->second.incNeeded.begin(), it->second.incNeeded.end()};
}

}  // namespace js
