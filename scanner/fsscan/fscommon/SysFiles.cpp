/*
 * Keeps a working file either as one shared memory map or as a stdio stream. In the mapped class,
 * creating or opening leads to takeDescriptor, which sets up the length, position and map state
 * that the other methods rely on. Reads and writes are then plain copies into or out of the map,
 * and a write that needs more room goes through grow, which unmaps, extends and remaps the file.
 * While it is open the file may be longer than its data, so close has to trim it. The stream class
 * passes its calls on to stdio and translates the seek origins.
 */
#include "scanner/fsscan/fscommon/SysFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scanner/fsscan/fscommon/FsTrace.h"

namespace {

const unsigned kStep = 32768;

char* copyPath(const char* path) { return path ? strdup(path) : nullptr; }

}  // namespace

// The path is copied, so the caller's string need not outlive the object. A null path stays null,
// and create and open then fail.
LinuxMmFile::LinuxMmFile(const char* path) : path_(copyPath(path)) {}

LinuxMmFile::~LinuxMmFile() {
  if (fd_ >= 0) close();
  free(path_);
}

// Keeps fd when it is a regular file, else closes it.
bool LinuxMmFile::takeDescriptor(int fd) {
  // A failed open arrives here as a negative number, so callers pass their result on untested.
  if (fd < 0) return false;
  struct stat st;
  // Checking the open descriptor rather than the path means the file examined is the one used.
  // Lengths are kept in 32-bit unsigned fields, hence the limit of 0xFFFFFFFF bytes.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  contentLength_ = mappedSize_ = static_cast<unsigned>(st.st_size);
  position_ = 0;
  endOfData_ = 0;
  map_ = nullptr;
  return true;
}

bool LinuxMmFile::create() {
  if (!path_ || fd_ >= 0) return false;
  // A new file of our own in place of whatever was there: never write through a link.
  if (unlink(path_) != 0 && errno != ENOENT) return false;
  int fd = ::open(path_, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0660);
  return takeDescriptor(fd);
}

bool LinuxMmFile::open() {
  if (!path_ || fd_ >= 0) return false;
  // O_NONBLOCK keeps the open from waiting on something like a pipe, which takeDescriptor then
  // turns away. Write access is needed because the map is shared and writable.
  int fd = ::open(path_, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (!takeDescriptor(fd)) return false;
  if (mappedSize_ > 0 && !mapFile()) {
    ::close(fd_);
    fd_ = -1;
    contentLength_ = mappedSize_ = 0;
    return false;
  }
  return true;
}

bool LinuxMmFile::mapFile() {
  // mmap refuses a length of zero, so an empty file counts as mapped while map_ stays null; the
  // first write makes the map through grow.
  if (mappedSize_ == 0) return true;
  void* p = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    map_ = nullptr;
    return false;
  }
  map_ = static_cast<unsigned char*>(p);
  return true;
}

bool LinuxMmFile::unMapFile() {
  if (!map_) return true;
  bool ok = msync(map_, mappedSize_, MS_SYNC) == 0;
  // The unmapping runs even when the flush failed, and the result reports either failure.
  ok = munmap(map_, mappedSize_) == 0 && ok;
  map_ = nullptr;
  return ok;
}

bool LinuxMmFile::close() {
  if (fd_ < 0) return false;
  // Unmapping comes before the cut, so no mapped page is left beyond the end of the file.
  bool ok = unMapFile();
  // The spare tail of the last growth never stays on disk.
  ok = ftruncate(fd_, static_cast<off_t>(contentLength_)) == 0 && ok;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  contentLength_ = mappedSize_ = position_ = 0;
  endOfData_ = 0;
  return ok;
}

unsigned LinuxMmFile::read(void* buffer, unsigned count) {
  if (fd_ < 0 || !buffer) return 0;
  unsigned avail = contentLength_ > position_ ? contentLength_ - position_ : 0;
  unsigned n = count < avail ? count : avail;
  // Set only by a short read: after reading exactly 100 bytes of a 100-byte file eof() is still
  // false, and the next read returns 0 and sets it.
  endOfData_ = n < count ? 1 : 0;
  if (n) memcpy(buffer, map_ + position_, n);
  position_ += n;
  return n;
}

bool LinuxMmFile::grow(unsigned count) {
  // A write of 10 bytes adds 32768; one of 40000 adds 32768 + 32768 = 65536. The step is thus
  // larger than count in every case.
  const uint64_t step = static_cast<uint64_t>(count / kStep) * kStep + kStep;
  uint64_t target = static_cast<uint64_t>(mappedSize_) + step;
  if (target > 0xFFFFFFFFu) return false;
  if (!unMapFile()) return false;
  // The new pages get their blocks now: a page of the shared map that the file system cannot
  // back later faults (SIGBUS) at the write that touches it, so a full disk fails here instead.
  const int reserved = posix_fallocate(fd_, static_cast<off_t>(mappedSize_), static_cast<off_t>(target - mappedSize_));
  // posix_fallocate returns the error number itself and does not set errno.
  if (reserved != 0) {
    FS_TRACE_MIN("LinuxMmFile::grow", "LinuxMmFile::grow - no room for %u bytes more in '%s': %s\n",
                 static_cast<unsigned>(target - mappedSize_), path_ ? path_ : "", strerror(reserved));
    // A partial reservation may have lengthened the file.
    if (ftruncate(fd_, static_cast<off_t>(mappedSize_)) != 0 || !mapFile()) map_ = nullptr;
    return false;
  }
  unsigned old = mappedSize_;
  mappedSize_ = static_cast<unsigned>(target);
  if (!mapFile()) {
    // In a 32-bit process the address space may not hold the larger map: keep the old one.
    mappedSize_ = old;
    if (ftruncate(fd_, static_cast<off_t>(old)) != 0 || !mapFile()) map_ = nullptr;
    return false;
  }
  return true;
}

unsigned LinuxMmFile::write(void* buffer, unsigned count) {
  if (fd_ < 0 || !buffer || count == 0) return 0;
  // Summed in 64 bits so that a position near the 32-bit limit cannot wrap. A write is all or
  // nothing.
  uint64_t end = static_cast<uint64_t>(position_) + count;
  if (end > 0xFFFFFFFFu) return 0;
  if (static_cast<uint64_t>(contentLength_) + count > mappedSize_ && !grow(count)) return 0;
  // A position past the content (a seek beyond it) may still lie beyond the map.
  if (end > mappedSize_ || !map_) return 0;
  memcpy(map_ + position_, buffer, count);
  position_ = static_cast<unsigned>(end);
  if (position_ > contentLength_) contentLength_ = position_;
  return count;
}

bool LinuxMmFile::seek(long offset, int origin) {
  if (fd_ < 0) return false;
  long long base;
  switch (origin) {
    case FS_SEEK_SET: base = 0; break;
    case FS_SEEK_CUR: base = position_; break;
    case FS_SEEK_END: base = contentLength_; break;
    default: return false;
  }
  long long target = base + offset;
  // The end itself is a valid target, for appending. With 100 bytes of data, FS_SEEK_END with -10
  // gives 90, and with 1 it is refused, leaving the position as it was.
  if (target < 0 || target > static_cast<long long>(contentLength_)) return false;
  position_ = static_cast<unsigned>(target);
  return true;
}

// Asks the file system, so after a growth the answer includes the spare room; contentLength()
// gives the data alone.
bool LinuxMmFile::size(unsigned* out) {
  struct stat st;
  if (fd_ < 0 || !out || fstat(fd_, &st) != 0) return false;
  *out = static_cast<unsigned>(st.st_size);
  return true;
}

StdFile::StdFile(const char* path) : path_(copyPath(path)) {}

StdFile::~StdFile() {
  if (file_) fclose(file_);
  free(path_);
}

bool StdFile::openAs(const char* mode) {
  if (!path_ || file_) return false;
  file_ = fopen(path_, mode);
  return file_ != nullptr;
}

bool StdFile::create() { return openAs("w+be"); }
bool StdFile::open() { return openAs("r+be"); }

bool StdFile::close() {
  if (!file_) return false;
  bool ok = fclose(file_) == 0;
  // The stream is gone after fclose even when that reports an error, so the pointer is dropped
  // either way.
  file_ = nullptr;
  return ok;
}

unsigned StdFile::read(void* buffer, unsigned count) {
  return file_ && buffer ? static_cast<unsigned>(fread(buffer, 1, count, file_)) : 0;
}

unsigned StdFile::write(void* buffer, unsigned count) {
  return file_ && buffer ? static_cast<unsigned>(fwrite(buffer, 1, count, file_)) : 0;
}

bool StdFile::seek(long offset, int origin) {
  if (!file_) return false;
  int whence;
  switch (origin) {
    case FS_SEEK_SET: whence = SEEK_SET; break;
    case FS_SEEK_CUR: whence = SEEK_CUR; break;
    case FS_SEEK_END: whence = SEEK_END; break;
    default: return false;
  }
  return fseek(file_, offset, whence) == 0;
}

long StdFile::tell() { return file_ ? ftell(file_) : -1; }
bool StdFile::eof() { return !file_ || feof(file_) != 0; }

bool StdFile::size(unsigned* out) {
  struct stat st;
  // Flushing first lets bytes still in the stream's buffer count towards the size.
  if (!file_ || !out || fflush(file_) != 0 || fstat(fileno(file_), &st) != 0) return false;
  *out = static_cast<unsigned>(st.st_size);
  return true;
}
