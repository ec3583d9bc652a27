// Feeds arbitrary bytes to the restore side's FILELIST reader as a list file: the first
// byte chooses QUOTESARELITERAL (bit 0); the rest is the file (narrow, or UTF-16 with its
// mark).  Every name handed back fits the entry buffer and holds no line end, and the
// reader ends: each call consumes at least one line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/zrcrest.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  // The reader's messages go nowhere.
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(devnull);
  }
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  optionsP = new clientOptions(ctCLBackup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1 || size > 20000) return 0;
  optionsP->quotesAreLiteral = data[0] & 1;
  const std::string path = zorfuzz::TempDir("restlist") + "/list";
  FILE* w = fopen(path.c_str(), "wb");
  if (!w) return 0;
  fwrite(data + 1, 1, size - 1, w);
  fclose(w);
  snprintf(zorcCB.fileList, sizeof zorcCB.fileList, "%s", path.c_str());
  int isUnicode = 0, encoding = 0, lineNo = 0;
  FILE* fp = restFileListOpen(path.c_str(), &isUnicode, &encoding);
  if (!fp) return 0;
  char out[kRestListLineMax];
  for (int calls = 0;; ++calls) {
    const int before = lineNo;
    if (!ReadNextFileEntry(fp, isUnicode, encoding, &lineNo, out)) break;
    if (lineNo <= before) __builtin_trap();
    const size_t n = strnlen(out, sizeof out);
    if (n >= sizeof out || memchr(out, '\n', n)) __builtin_trap();
  }
  fclose(fp);
  return 0;
}
