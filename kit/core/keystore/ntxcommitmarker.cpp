// NTXCommitMarker: the marker of a change of several key-database files.
#include "kit/core/keystore/ntxcommitmarker.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {

bool idOfStat(const struct stat& st, NTXCommitMarker::Id& id) {
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return true;
}

}  // namespace

// Asks the open descriptor, so the answer stays with that file even if its name has since been
// given to another.
bool NTXCommitMarker::idOf(int fd, Id& id) {
  struct stat st;
  return fstat(fd, &st) == 0 && idOfStat(st, id);
}

// stat follows symbolic links, so a link yields the identity of the file it points to.
bool NTXCommitMarker::idOf(const std::string& path, Id& id) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && idOfStat(st, id);
}

// The range test comes first because t indexes both arrays. A different file under the same name
// has another inode and is refused, so a leftover is not mistaken for the file the marker
// recorded.
bool NTXCommitMarker::names(const std::string& path, int t) const {
  Id now;
  return t >= 0 && t < 3 && in[t] && idOf(path, now) && now == ids[t];
}

// Tables 0 and 2 on device 2049 with inodes 77 and 80 give "0 2049 77\n2 2049 80\n". A line has at
// most 44 characters with 64-bit numbers, so three need 132 bytes and fit the buffer in read().
std::string NTXCommitMarker::text() const {
  std::string s;
  for (int i = 0; i < 3; ++i)
    if (in[i]) s += std::to_string(i) + " " + std::to_string(ids[i].dev) + " " + std::to_string(ids[i].ino) + "\n";
  return s;
}

bool NTXCommitMarker::read(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name; the S_ISREG test below then
  // refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[200];
  struct stat st;
  ssize_t n = -1;
  // At most 199 bytes are accepted, which leaves room for the terminator that sscanf needs.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(sizeof buf))
    n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // Earlier contents are dropped only here. A false from the loop below can leave some tables set,
  // so the object is meaningful only after true.
  for (bool& b : in) b = false;
  const char* p = buf;
  while (*p) {
    unsigned long long table = 0, dev = 0, ino = 0;
    int used = 0;
    // The \n in the format also matches no whitespace at all, so the last consumed character is
    // checked separately. A line cut to "0 2049 7" is thus refused instead of passing 7 for inode
    // 77. A table above 2 is rejected before it indexes the array, and a repeated table fails too.
    if (std::sscanf(p, "%llu %llu %llu\n%n", &table, &dev, &ino, &used) != 3 || used == 0 || p[used - 1] != '\n' ||
        table > 2 || in[table])
      return false;
    in[table] = true;
    ids[table].dev = dev;
    ids[table].ino = ino;
    p += used;
  }
  // The key file's rename is the commit, so a marker without table 0 describes no change that
  // could be finished.
  return in[0];
}

int ntx_write_commit_marker(const std::string& path, const std::string& text) {
  std::string temp = ntx_temporary_template(path);
  int fd = -1;
  {
    // This scope covers creation, registration and locking, and ends only when the temporary is
    // held by its lock.
    NTXTemporaryCreation creating;
    fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return errno;
    ntx_temporary_in_use(temp.c_str());
    if (int rc = ntx_lockfile(fd, 0, 1, NTX_LOCK_WRITE | NTX_LOCK_NOWAIT)) {
      ::close(fd);
      ::unlink(temp.c_str());
      ntx_temporary_done(temp.c_str());
      return rc;
    }
  }
  int rc = 0;
  const char* p = text.data();
  size_t left = text.size();
  // A write may take only part of the text, so the loop advances by what was taken. EINTR is
  // retried, and a write of 0 bytes becomes EIO so that the loop cannot spin.
  while (rc == 0 && left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) rc = w < 0 ? errno : EIO;
    if (w > 0) {
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  // Synced before the rename, so that after a crash the final name does not lead to contents that
  // never reached the disk.
  if (rc == 0 && fsync(fd) != 0) rc = errno;
  // Renamed while still held: no sweep takes it for a dead writer's meanwhile.
  if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) ::unlink(temp.c_str());
  ::close(fd);
  ntx_temporary_done(temp.c_str());
  if (rc != 0) return rc;
  const size_t slash = path.rfind('/');
  // "db/key.pwcommit" gives "db", "/key.pwcommit" gives "/", and a bare name gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The marker already has its name here, so a folder that cannot be opened or synced does not
  // turn the result into an error.
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return 0;
}

NTXCommitResult ntx_commit_change(const std::string& path, const NTXCommitMarker& m,
                                  const std::function<bool(int table)>& install, int& error) {
  // The marker must be on disk before install(0): once the key file is renamed, it is the record
  // of which other files still have to follow.
  error = ntx_write_commit_marker(path, m.text());
  if (error != 0) return NTXCommitResult::NOT_BEGUN;
  bool committed = false;
  try {
    committed = install(0);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  if (!committed) {
    // errno is saved before unlink, which may overwrite it.
    error = errno;
    ::unlink(path.c_str());
    return NTXCommitResult::NOT_COMMITTED;
  }
  // Committed: a file that does not follow now is renamed into place by the next writer.
  bool all = true;
  // One table's failure does not stop the next from being tried. An exception from here leaves the
  // marker in place, as the change is already committed.
  for (int t = 1; t < 3; ++t)
    if (m.in[t] && !install(t)) all = false;
  // The marker is removed only if every install succeeded; a marker that cannot be removed also
  // counts as COMMITTED.
  if (!all || ::unlink(path.c_str()) != 0) return NTXCommitResult::COMMITTED;
  return NTXCommitResult::FINISHED;
}
