// How many of the process's descriptors are open on one folder (by its device and
// inode), read from /proc/self/fd; -1 when that cannot be read.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace fdcount {

inline int OpenOnFolder(dev_t dev, ino_t ino) {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (e->d_name[0] != '.' && fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode) &&
        st.st_dev == dev && st.st_ino == ino)
      ++n;
  }
  closedir(d);
  return n;
}

}  // namespace fdcount
