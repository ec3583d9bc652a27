// Watches the roots of the journaled file systems through inotify and records each
// change in the journal: creations, deletions, modifications, attribute changes and
// directory renames, with new directories watched as they appear.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "peers/journal/jsjournal.h"

namespace js {

class Watcher {
 public:
  explicit Watcher(Journal* j) : journal_(j) {}
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  // Watches root and every folder below it; false when inotify refuses the root.
  bool AddRoot(const std::string& root);
  // Starts the reading thread; false when it cannot be started.
  bool Start();
  void Stop();

 private:
  void addTree(const std::string& dir, bool recordContents);
  void run();
  Journal* journal_;
  int fd_ = -1;
  int stopFd_ = -1;
  std::map<int, std::string> dirs_;  // watch descriptor -> folder
  std::map<uint32_t, std::string> movedFrom_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace js
