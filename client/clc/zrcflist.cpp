// FILELIST files of the restore-type commands, opened with the file-list reader the
// backup side uses (UTF-16 lists come decoded to UTF-8); each significant line of at most
// kRestListLineMax - 1 bytes gives one name.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "client/clc/zrcrest.h"
#include "common/ba/group/bafilelist.h"
#include "common/opt/optstore.h"
#include "common/string/tokutil.h"
#include "common/ut/tokfile.h"

namespace {

constexpr size_t kKeep = kRestListLineMax - 1;  // bytes of a name

}  // namespace

FILE* restFileListOpen(const char* name, int* isUnicode, int* encoding) {
  *isUnicode = 0;
  *encoding = REST_LIST_NARROW;
  struct stat st;
  if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return baOpenFileList(name);
}

char* ReadNextFileEntry(FILE* fp, int isUnicode, int encoding, int* lineNo, char* out) {
  // A longer line is read as several lines; the stream is UTF-8 already (restFileListOpen).
  char line[kRestListLineMax];
  if (!utGetNextLine(line, sizeof line, fp, lineNo, isUnicode, encoding)) return nullptr;
  clientOptions* o = optGetThreadOptionP();
  if (o && o->quotesAreLiteral == 1) {
    memcpy(out, line, strlen(line) + 1);
    return out;
  }
  // The first token; one that cannot be read gives an empty name, which the source check
  // refuses.
  char* cursor = line;
  if (GetQuotedToken(&cursor, out, kKeep) != 0) out[0] = '\0';
  return out;
}
