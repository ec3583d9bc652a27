// Reads arbitrary tape images through the emulator: the input is written as an image and
// read record by record (the first byte picks the read size and the short mode), with
// forward and backward spacing.  A read never returns more than was asked for.
#include <sys/mtio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "peers/ztape/zteimage.h"
#include "peers/ztape/ztapeemu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string path = zorfuzz::TempDir("ztapeimage") + "/img.tap";
  if (!zorfuzz::WriteFile(path, data + 1, size - 1)) return 0;
  static const char* const kShort[] = {"short=enomem", "short=einval", "short=truncate"};
  zte_set_options(kShort[data[0] % 3]);
  const size_t want = 1 + (data[0] >> 2) * 97;
  int fd = zte_open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<unsigned char> buf(want);
  for (int i = 0; i < 64; i++) {
    ssize_t r = zte_read(fd, buf.data(), buf.size());
    if (r > static_cast<ssize_t>(want)) __builtin_trap();
    if (r < 0 && errno == EIO) break;
  }
  mtop op{MTBSR, 3};
  zte_ioctl(fd, MTIOCTOP, &op);
  op = {MTFSF, 1};
  zte_ioctl(fd, MTIOCTOP, &op);
  mtget st;
  zte_ioctl(fd, MTIOCGET, &st);
  zte_close(fd);
  // The in-memory reader walks the same bytes.
  size_t pos = 0;
  for (int i = 0; i < 4096; i++) {
    zte::Entry e;
    size_t next = 0;
    std::string why;
    if (zte::ReadEntry(data + 1, size - 1, pos, &e, &next, &why) != 0 || e.kind == zte::Entry::EndOfData) break;
    if (next <= pos || next > size - 1) __builtin_trap();
    pos = next;
  }
  return 0;
}
