// read_vtoc over the block-device requests and sysfs.
#include "platform/vtoc/vtoc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The number in /sys/dev/block/MAJ:MIN/<attr>, or -1.
long long sysfsNumber(dev_t dev, const char* attr) {
  char path[128];
  snprintf(path, sizeof(path), "/sys/dev/block/%u:%u/%s", major(dev), minor(dev), attr);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[64];
  // One byte stays free for the terminator that strtoll needs.
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(buf, &end, 10);
  // Only a text without leading digits fails; the newline sysfs puts after the number is accepted.
  if (errno != 0 || end == buf) return -1;
  return value;
}

}  // namespace

int read_vtoc(int fd, vtoc* v) {
  if (v == nullptr || fd < 0) return VT_EINVAL;
  struct stat st;
  if (fstat(fd, &st) != 0) return VT_EIO;
  if (!S_ISBLK(st.st_mode)) return VT_ENOTSUP;

  uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return VT_EIO;
  int sector = 0;
  // The size must fit the 16-bit v_sectorsz, and being above zero it can serve as the divisor
  // below.
  if (ioctl(fd, BLKSSZGET, &sector) != 0 || sector <= 0 || sector > 0xFFFF) sector = 512;

  long long part = sysfsNumber(st.st_rdev, "partition");
  if (part < 0) part = 0;  // whole disk
  // Checked before v is touched, as part indexes v_part, whose last slot is 15.
  if (part >= V_NUMPAR) return VT_EOVERFLOW;
  long long start = sysfsNumber(st.st_rdev, "start");  // in 512-byte units

  // Clears every other slot, so only the slice of this device has a size.
  memset(v, 0, sizeof(*v));
  v->v_sanity = VTOC_SANE;
  v->v_version = V_VERSION;
  v->v_sectorsz = static_cast<uint16_t>(sector);
  v->v_nparts = V_NUMPAR;
  partition& p = v->v_part[part];
  // sysfs counts in 512-byte units whatever the sector size: a start of 2048 on a disk with
  // 4096-byte sectors becomes 256. A missing start gives 0.
  p.p_start = start > 0 ? start * 512 / sector : 0;
  p.p_size = static_cast<int64_t>(bytes / static_cast<uint64_t>(sector));
  return static_cast<int>(part);
}
