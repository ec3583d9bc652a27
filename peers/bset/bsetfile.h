// Reading a whole small file for the backup-set tools.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bset {

// Reads a regular file of at most max bytes; false when it cannot.
inline bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out, uint64_t max = uint64_t{1} << 32) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max) {
    close(fd);
    return false;
  }
  out->assign(static_cast<size_t>(st.st_size), 0);
  size_t got = 0;
  while (got < out->size()) {
    ssize_t r = read(fd, out->data() + got, out->size() - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  out->resize(got);
  return got == static_cast<size_t>(st.st_size);
}

}  // namespace bset
