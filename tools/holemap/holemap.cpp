// zorholemap FILE...: prints, one line a file, its size and the byte ranges that hold
// data as the file system reports them through SEEK_DATA and SEEK_HOLE:
//   NAME: size N data A-B data C-D
// Ranges are half-open; a file without data prints no range.  Exit 1 when a file cannot
// be opened or examined.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static int printMap(const char* name) {
  const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zorholemap: %s: %s\n", name, std::strerror(errno));
    return 1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "zorholemap: %s: not a regular file\n", name);
    close(fd);
    return 1;
  }
  std::printf("%s: size %lld", name, static_cast<long long>(st.st_size));
  off_t at = 0;
  while (at < st.st_size) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // no data after at
      std::fprintf(stderr, "\nzorholemap: %s: SEEK_DATA: %s\n", name, std::strerror(errno));
      close(fd);
      return 1;
    }
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      std::fprintf(stderr, "\nzorholemap: %s: SEEK_HOLE: %s\n", name, std::strerror(errno));
      close(fd);
      return 1;
    }
    if (hole <= data) hole = st.st_size;  // cannot go backwards: the rest is data
    std::printf(" data %lld-%lld", static_cast<long long>(data), static_cast<long long>(hole));
    at = hole;
  }
  std::printf("\n");
  close(fd);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zorholemap FILE...\n");
    return 2;
  }
  int rc = 0;
  for (int i = 1; i < argc; i++) rc |= printMap(argv[i]);
  return rc;
}
