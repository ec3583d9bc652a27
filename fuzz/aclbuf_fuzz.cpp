// Feeds arbitrary structured ACL buffers (as restored from the server) to the
// buffer walkers, packs what they accept back into a buffer, and restores the
// buffer and the plain form onto a private temporary file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fio/acl.h"
#include "common/fio/fsinfo.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"

namespace {

char gDir[] = "/tmp/zor_fuzz_acl.XXXXXX";
char gFile[sizeof gDir + 8];

void removeFile() {
  unlink(gFile);
  rmdir(gDir);
}

const char* targetFile() {
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    snprintf(gFile, sizeof gFile, "%s/obj", gDir);
    int fd = open(gFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    close(fd);
    atexit(removeFile);
    return true;
  }();
  (void)made;
  return gFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const char* obj = targetFile();
  // A copy of exactly the bytes given, so reads past them are caught.
  unsigned char* in = static_cast<unsigned char*>(zorMalloc(size ? size : 1, __FILE__, __LINE__));
  if (!in) return 0;
  if (size) memcpy(in, data, size);

  structuredAclSubblock_t sb;
  if (psStructAcl_BufferToStruct(in, size, &sb) == 0) {
    checkAclStruct(&sb);
    uint64_t len = 0;
    unsigned char* one = nullptr;
    if (psStructAcl_SingleSubblockToBuffer(&sb, &one, &len) == 0) zorFree(one, __FILE__, __LINE__);
  }

  LinkedList_t* list = nullptr;
  if (psStructAcl_BufferToSubblockList(in, size, &list) == 0 && list) {
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n))
      checkAclStruct(static_cast<structuredAclSubblock_t*>(list->llGetData(list, n)));
    unsigned char* out = nullptr;
    uint64_t outLen = 0;
    if (psStructAcl_SubblockListToBuffer(list, &out, &outLen) == 0) {
      // What was packed must parse again.
      LinkedList_t* again = nullptr;
      if (psStructAcl_BufferToSubblockList(out, outLen, &again) != 0) __builtin_trap();
      delete_LinkedList(again);
      zorFree(out, __FILE__, __LINE__);
    }
    delete_LinkedList(list);
  }

  // Restore, by path (no record, so owner, mode and times stay as they are).
  uint32_t written = 0;
  int restored = 0;
  psStructACLWrite(obj, -1, nullptr, 2, FS_BASIC_UFS, in, static_cast<uint32_t>(size), &written,
                   &restored);
  psACLWrite(obj, -1, nullptr, 2, in, static_cast<uint32_t>(size), &written, &restored);
  zorFree(in, __FILE__, __LINE__);
  return 0;
}
