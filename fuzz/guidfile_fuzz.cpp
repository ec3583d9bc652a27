// Feeds arbitrary GUID files to their reader.  The input is written to a private
// temporary file that the GUID file path points at.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "shared/guid/guid.h"

namespace {

char gDir[] = "/tmp/zor_fuzz_guid.XXXXXX";
char gFile[sizeof gDir + 8];

void removeFile() {
  unlink(gFile);
  rmdir(gDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    snprintf(gFile, sizeof gFile, "%s/QVLGUID", gDir);
    psSetGuidFilePath(gFile);
    atexit(removeFile);
    return true;
  }();
  (void)made;
  int fd = open(gFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!ok) return 0;
  unsigned char guid[16];
  psReadGuid(guid);
  qvl_guid_read(guid);
  return 0;
}
