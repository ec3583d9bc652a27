// Feeds arbitrary mount tables and file-system tables to their readers.  The input
// is written to a private temporary file that both table paths point at.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/unx/fs/psmnt.h"

namespace {

// mkdtemp replaces the X characters in place, so this must be a writable array, not a pointer to a
// literal.
char gDir[] = "/tmp/zor_fuzz_mnt.XXXXXX";
// sizeof gDir already counts the terminator; "/table" needs 6 more bytes, and 8 are added.
char gFile[sizeof gDir + 8];

// The file goes first because rmdir removes only an empty folder.
void removeTable() {
  unlink(gFile);
  rmdir(gDir);
}

const char* tablePath() {
  // The static initializer runs on the first call only, so one folder and one exit handler serve
  // every input.
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    snprintf(gFile, sizeof gFile, "%s/table", gDir);
    psMntSetTablePath(gFile);
    psMntSetFsTablePath(gFile);
    atexit(removeTable);
    return true;
  }();
  (void)made;
  return gFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // O_TRUNC keeps the tail of a longer earlier table out of this one.
  int fd = open(tablePath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!ok) return 0;

  if (char** list = GetFSList(ZMNT_ALL)) {
    // The list ends at a null pointer; its strings are freed before the array that holds them.
    for (char** p = list; *p; ++p) zorFree(*p, __FILE__, __LINE__);
    zorFree(list, __FILE__, __LINE__);
  }
  privFsQuery_t q;
  memset(&q, 0, sizeof q);
  q.pool = ZORPCREATE(100);
  GetMountList(&q);
  ZORPDESTROY(q.pool);
  GetMountNumber();
  char mp[ZMNT_TEXT], type[ZMNT_TEXT];
  psMntFindEntry("/home/user/file", mp, type);
  psFsTabHasDevice("/dev/sdb1");
  return 0;
}
