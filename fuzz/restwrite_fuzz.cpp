// Feeds arbitrary object data to the restore writer: the data header, the optional
// expansion and the stream writer, as data verbs of a restore.  The first byte chooses
// the verb length (1 to 256 bytes of data each).  An object that fails leaves nothing at
// its name; one that is restored is a regular file.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restwrite.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/ut/trace.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  static const bool traceReady = [] {
    new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc);
    trSetNoStdout();
    return true;
  }();
  (void)traceReady;
  const std::string& dir = zorfuzz::TempDir("restwrite");
  zorfuzz::EmptyDir(dir);
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  ZccRestoreGlobalData global;
  global.replaceMode = REPLACE_MODE_ALL;
  RestorePrivObject_t* obj = new_RestoreObj(nullptr, 0, nullptr, nullptr);
  if (!obj) return 0;
  obj->globalData = &global;
  rcSetOverWrite(obj);
  fileSpec_t* dest = fmNewFileSpec(dir.c_str(), "", "/f");
  RestoreData_t d;
  rcSetupRestData(obj, nullptr, &d);
  d.attrib.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
  d.attrib.dep.mode = S_IFREG | 0600;
  d.attrib.size = size;
  d.destSpec = dest;
  d.openPending = 1;
  Crypto* crypto = nullptr;
  int rc = 0;
  bool first = true;
  std::vector<unsigned char> verb;
  for (size_t off = 1; off < size && rc == 0; off += piece) {
    const size_t n = std::min(piece, size - off);
    verb.assign(4 + n, 0);
    SetVerbHdr(verb.data(), VB_Data, static_cast<unsigned>(verb.size()));
    memcpy(verb.data() + 4, data + off, n);
    d.verb = verb.data();
    d.verbCode = VB_Data;
    d.verbLen = static_cast<uint32_t>(verb.size());
    d.headerLen = 4;
    if (first || d.partialHdr) {
      rc = rcInitDataTransformer(obj, &d, obj->expand, &crypto, nullptr);
      first = false;
      if (rc != 0) break;
    }
    rc = rcWriteFile(obj, nullptr, &d, crypto, nullptr, 0);
  }
  if (rc == 0 && d.compressed) {
    unsigned char end[13] = {};
    SetVerbHdr(end, 0x51, sizeof end);
    d.verb = end;
    d.verbCode = 0x51;
    d.verbLen = sizeof end;
    d.noMoreInput = 1;
    rc = rcWriteFile(obj, nullptr, &d, crypto, nullptr, 0);
  }
  if (rc == 0)
    rc = rcCloseFileHandle(obj, &d);
  else
    rcAbortFileHandle(&d);
  struct stat st;
  const bool there = lstat((dir + "/f").c_str(), &st) == 0;
  if (rc != 0 && there) __builtin_trap();
  if (there && !S_ISREG(st.st_mode)) __builtin_trap();
  if (crypto) delete_Crypto(crypto);
  fmDeleteFileSpec(dest);
  delete_RestoreObj(obj);
  return 0;
}
