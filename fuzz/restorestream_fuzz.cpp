// Feeds arbitrary backup streams to the restore writer.  The first input byte picks
// the piece size the stream is handed over in (low 7 bits, 0: all at once) and, with
// its top bit, an older file the restore replaces; the rest is the stream, restored as
// a file below a private temporary folder that is emptied after every input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"

namespace {

char gDir[] = "/tmp/zor_fuzz_restore.XXXXXX";

void removeDir() {
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
}

void emptyDir() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(gDir, ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    atexit(removeDir);
    return true;
  }();
  (void)made;
  size_t piece = (data[0] & 0x7F) == 0 ? size : data[0] & 0x7F;
  if (data[0] & 0x80) {
    std::string sub = std::string(gDir) + "/sub";
    mkdir(sub.c_str(), 0700);
    int fd = open((sub + "/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, "old contents", 12) != 12) {}
      close(fd);
    }
  }
  const unsigned char* stream = data + 1;
  size_t len = size - 1;

  fileSpec_t* fspec = fmNewFileSpec(gDir, "/sub", "/f");
  if (!fspec) return 0;
  Attrib a;
  memset(&a, 0, sizeof a);
  a.type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL;
  a.size = len;
  a.dep.mode = S_IFREG | 0600;
  a.dep.uid = geteuid();
  a.dep.gid = getegid();
  a.dep.mtime = 1500000000;
  a.dep.atime = 1500000100;
  a.dep.allocKB = (len + 1023) / 1024;

  fioStream_t* h = nullptr;
  if (fioOpen(fspec, &a, FIO_OPEN_REPLACE, nullptr, &h) == 0 && h) {
    int rc = 0;
    for (size_t off = 0; off < len && rc == 0;) {
      uint32_t n = static_cast<uint32_t>(len - off < piece ? len - off : piece);
      uint32_t used = 0;
      rc = fioWrite(h, stream + off, n, &used);
      if (used > n) abort();
      off += n;
    }
    fioClose(h);
  }
  fmDeleteFileSpec(fspec);
  emptyDir();
  return 0;
}
