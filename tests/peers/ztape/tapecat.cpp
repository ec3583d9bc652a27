// tapecat DEVICE: reads a tape through open, ioctl and read as a program reads a drive: the
// status, then every record up to the second tape mark in a row, one line each.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    printf("open %s\n", strerror(errno));
    return 1;
  }
  mtget st;
  if (ioctl(fd, MTIOCGET, &st) != 0) {
    printf("status %s\n", strerror(errno));
    return 1;
  }
  printf("bot %d\n", GMT_BOT(st.mt_gstat) ? 1 : 0);
  std::vector<unsigned char> buf(1 << 20);
  int marks = 0;
  while (marks < 2) {
    ssize_t r = read(fd, buf.data(), buf.size());
    if (r < 0) {
      printf("error %s\n", strerror(errno));
      break;
    }
    printf("read %zd\n", r);
    marks = r == 0 ? marks + 1 : 0;
  }
  mtop op{MTREW, 1};
  printf("rewind %d\n", ioctl(fd, MTIOCTOP, &op));
  printf("again %zd\n", read(fd, buf.data(), buf.size()));
  return close(fd) == 0 ? 0 : 1;
}
