// FILELIST files of the restore-type commands, read with the file-list reader the backup
// side uses (UTF-16 lists come decoded to UTF-8); a restore name is at most
// kRestListLineMax - 1 bytes.  A line that cannot give a name is reported and handed
// back empty, so one bad line never stops the list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "client/clc/clcglob.h"
#include "client/clc/zrcrest.h"
#include "common/ba/group/bafilelist.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"

namespace {

constexpr size_t kKeep = kRestListLineMax - 1;  // bytes of a name
constexpr unsigned kMsgLineTooLong = 14901;
constexpr unsigned kMsgLineBadChar = 14902;
constexpr unsigned kMsgLineOpenQuote = 14903;

const char* listName() { return zorcCB.fileList; }

}  // namespace

FILE* restFileListOpen(const char* name, int* isUnicode, int* encoding) {
  *isUnicode = 0;
  *encoding = REST_LIST_NARROW;
  struct stat st;
  if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return baOpenFileList(name);
}

char* ReadNextFileEntry(FILE* fp, int isUnicode, int encoding, int* lineNo, char* out) {
  (void)isUnicode;  // the stream is UTF-8 already (restFileListOpen)
  (void)encoding;
  clientOptions* o = optGetThreadOptionP();
  const int literal = o && o->quotesAreLiteral == 1 ? 1 : 0;
  char line[BA_FILELIST_LINE_MAX + 2];
  char entry[BA_FILELIST_LINE_MAX + 2];
  const int rc = baReadFileListLine(fp, line, lineNo);
  if (rc == RC_NO_MORE) return nullptr;
  out[0] = '\0';
  if (rc == RC_PATH_TOO_LONG || (rc == 0 && strlen(line) > kKeep)) {
    nlfprintf(stderr, kMsgLineTooLong, *lineNo, listName(), static_cast<int>(kKeep));
    return out;
  }
  if (rc != 0) {
    nlfprintf(stderr, kMsgLineBadChar, *lineNo, listName());
    return out;
  }
  // Wildcards are the source check's to refuse (with the name in its message).
  const int erc = baFileListEntry(line, literal, 1, entry);
  if (erc == RC_QUOTE_ERROR) {
    nlfprintf(stderr, kMsgLineOpenQuote, *lineNo, listName());
  } else if (erc == RC_PATH_TOO_LONG) {
    nlfprintf(stderr, kMsgLineTooLong, *lineNo, listName(), static_cast<int>(kKeep));
  } else if (erc != 0) {
    nlprintf(1081, line);  // an empty name
  } else {
    // The entry is never longer than its line, which was checked above.
    const size_t n = strnlen(entry, kKeep + 1);
    if (n > kKeep) nlfprintf(stderr, kMsgLineTooLong, *lineNo, listName(), static_cast<int>(kKeep));
    else memcpy(out, entry, n + 1);
  }
  return out;
}
