#include "peers/journal/jswatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "peers/journal/jsverb.h"

namespace js {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

int64_t mtimeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : static_cast<int64_t>(time(nullptr));
}

std::string join(const std::string& dir, const char* name) { return dir == "/" ? dir + name : dir + "/" + name; }

}  // namespace

Watcher::~Watcher() {
  Stop();
  if (fd_ >= 0) close(fd_);
  if (stopFd_ >= 0) close(stopFd_);
}

bool Watcher::AddRoot(const std::string& root) {
  if (fd_ < 0) fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0) return false;
  const int wd = inotify_add_watch(fd_, root.c_str(), kMask);
  if (wd < 0) return false;
  dirs_[wd] = root;
  addTree(root, false);
  return true;
}

// Watches the folders below dir; with recordContents (a folder that just appeared) what
// is already in it is recorded as new, since its creation events came before the watch.
void Watcher::addTree(const std::string& dir, bool recordContents) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    const std::string path = join(dir, e->d_name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    const bool isDir = S_ISDIR(st.st_mode);
    if (recordContents) journal_->Record(path, EV_ADD, isDir ? 2 : 1, st.st_mtime);
    if (!isDir) continue;
    const int wd = inotify_add_watch(fd_, path.c_str(), kMask);
    if (wd >= 0) dirs_[wd] = path;
    addTree(path, recordContents);
  }
  closedir(d);
}

bool Watcher::Start() {
  if (fd_ < 0) return false;
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void Watcher::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
  }
  thread_.join();
}

void Watcher::run() {
  alignas(inotify_event) char buf[64 * 1024];
  while (!stopping_) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    for (char* at = buf; at < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_IGNORED) {
        dirs_.erase(ev->wd);
        continue;
      }
      auto it = dirs_.find(ev->wd);
      if (it == dirs_.end() || ev->len == 0) continue;
      const std::string path = join(it->second, ev->name);
      const bool isDir = ev->mask & IN_ISDIR;
      const uint32_t type = isDir ? 2 : 1;
      if (ev->mask & IN_CREATE) {
        journal_->Record(path, EV_ADD, type, mtimeOf(path));
        if (isDir) {
          const int wd = inotify_add_watch(fd_, path.c_str(), kMask);
          if (wd >= 0) dirs_[wd] = path;
          addTree(path, true);
        }
      } else if (ev->mask & IN_DELETE) {
        journal_->Record(path, EV_DEL, type, time(nullptr));
      } else if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        journal_->Record(path, EV_FILECHANGE, type, mtimeOf(path));
      } else if (ev->mask & IN_ATTRIB) {
        journal_->Record(path, EV_ATTRIB, type, mtimeOf(path));
      } else if (ev->mask & IN_MOVED_FROM) {
        journal_->Record(path, isDir ? EV_RENAMEDIROLD : EV_DEL, type, time(nullptr));
        if (isDir) movedFrom_[ev->cookie] = path;
      } else if (ev->mask & IN_MOVED_TO) {
        journal_->Record(path, isDir ? EV_RENAMEDIRNEW : EV_ADD, type, mtimeOf(path));
        if (isDir) {
          // The moved folder keeps its watches: give them their new names.
          auto from = movedFrom_.find(ev->cookie);
          if (from != movedFrom_.end()) {
            for (auto& [wd, dir] : dirs_)
              if (PathUnder(dir, from->second)) dir = path + dir.substr(from->second.size());
            movedFrom_.erase(from);
          } else {
            const int wd = inotify_add_watch(fd_, path.c_str(), kMask);
            if (wd >= 0) dirs_[wd] = path;
            addTree(path, true);
          }
        }
      }
    }
  }
}

}  // namespace js
