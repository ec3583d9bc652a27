// The paged display, its page headers, the scroll prompt and the server-session rule.
#include "client/clc/zrcdisp.h"

#include <cstdio>
#include <cstring>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrctop.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kWorkBuffer = 5182;

// Two header lines shared by QUERY or SHOW BACKUP outside the NAS class and by the subcommands
// that reach the default case of printHeader(); queryDetail picks the pair, and object type 0x200
// prints neither.
void fileHeader(const ZorcGlobalCB_t& cb) {
  if (ZrcSubfuncToObjectType(static_cast<unsigned char>(cb.subCmd)) == 0x200) return;  // ACTIVEDIRECTORY
  if (cb.queryDetail) { nlprintf(11662); nlprintf(11663); }
  else { nlprintf(11017); nlprintf(11018); }
}

// Prints the page header of the current command; false when the command has none.  The
// row at the top of the screen is shown without one all the same: ending the call there
// would drop the first row of every screen of such a listing (QUERY MGMTCLASS, for one).
bool printHeader() {
  const ZorcGlobalCB_t& cb = zorcCB;
  const int sub = cb.subCmd;
  switch (cb.cmd) {
    case CMD_QUERY:
    case CMD_SHOW:
      switch (sub) {
        case SUB_ADOBJECTS: case SUB_OPTIONS: case SUB_SYSTEMINFO: return false;
        case SUB_ACCESS: { nlprintf(11009); nlprintf(11010); } return true;
        case SUB_ARCHIVE:
          if (cb.queryDetail) { nlprintf(11657); nlprintf(11658); }
          else { nlprintf(11015); nlprintf(11016); }
          return true;
        case SUB_BACKUP:
          if (cb.objClass == CLASS_NAS) nlprintf(24017);
          else fileHeader(cb);
          return true;
        case SUB_FILESPACE:
          if (cb.objClass != CLASS_NAS) return false;
          // The pair is chosen by cb.detail here, whereas the archive and file headers go by
          // cb.queryDetail. DELETE in the NAS class reuses the detailed pair.
          if (cb.detail) { nlprintf(1284); nlprintf(1285); }
          else { nlprintf(1282); nlprintf(1283); }
          return true;
        case SUB_IMAGE: nlprintf(1167); return true;
        case SUB_BACKUPSET: nlprintf(1176); return true;
        case SUB_NODE: { nlprintf(9872); nlprintf(9956); nlprintf(9957); } return true;
        case SUB_RESTORE: nlprintf(11560); return true;
        case SUB_GROUP:
          fputs(" ", stdout);
          nlprintf(11027);
          fputs(" ", stdout);
          nlprintf(11028);
          return true;
        case SUB_SYSTEMSTATE: { nlprintf(11491); nlprintf(11492); } return true;
        case SUB_VSS: nlprintf(17006); return true;
        case SUB_VM: nlprintf(17008); return true;
        case SUB_VAPP: nlprintf(17009); return true;
        default:
          if (sub == SUB_BACKUPSETCONTENTS || sub == SUB_SYSTEMOBJECT ||
              ZrcSubfuncToObjectType(static_cast<unsigned char>(sub)) != 0) {
            fileHeader(cb);
            return true;
          }
          return false;
      }
    case CMD_DELETE:
      // Tested before the class, so DELETE ACCESS keeps its own header even when objClass is
      // CLASS_NAS.
      if (sub == SUB_ACCESS) { nlprintf(11011); nlprintf(11012); }
      else if (cb.objClass == CLASS_NAS) { nlprintf(1284); nlprintf(1285); }
      else return false;
      return true;
    case CMD_CANCEL:
      if (sub == SUB_RESTORE) nlprintf(11560);
      else if (sub == SUB_PROCESS) nlprintf(2001);
      else return false;
      return true;
    case CMD_MONITOR:
      if (sub != SUB_PROCESS) return false;
      nlprintf(2002);
      return true;
    case CMD_RESTORE: nlprintf(11560); return true;
    default: return false;
  }
}

}  // namespace

// Cuts the text into pieces of at most one screen width and, before each piece, lets CheckPrompt()
// decide whether the screen is full. The count passes through lineCount from call to call, so a
// listing shown line by line pages as one; header lines are not added to it.
int ZrcDisplayResp(const char* text, int* lineCount) {
  char* work = static_cast<char*>(zorMalloc(kWorkBuffer, trSrcFile, __LINE__));
  if (!work) return RC_NO_MEMORY;
  if (!text || !*text) {
    zorFree(work, trSrcFile, __LINE__);
    return 999;
  }
  int rows = 0, cols = 0;
  clcGetScreenSize(&rows, &cols);
  // A width of 0 would make every piece empty, and the loop below would never advance.
  if (cols < 1) cols = 1;
  char* copy = StrDup(text);
  if (!copy) {
    zorFree(work, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  size_t len = strlen(copy);
  // Only one newline is dropped. A text of just "\n" passes the empty check above, ends up with
  // length 0 and still prints one blank row, as the loop body runs before its test.
  if (len > 0 && copy[len - 1] == '\n') copy[--len] = '\0';
  int dummy = 0;
  // Without a caller's count each call starts at 0 and so prints the page header again.
  if (!lineCount) lineCount = &dummy;
  int firstScreen = 1, noMorePrompts = 0;
  int result = 0;
  size_t at = 0;
  do {
    // Widths are counted in bytes: with 80 columns, a text of 170 bytes gives rows of 80, 80 and
    // 10.
    size_t piece = len - at < static_cast<size_t>(cols) ? len - at : static_cast<size_t>(cols);
    // Asked before the row is printed, so the prompt appears only when another row is waiting:
    // with scrollLines at 20, it comes ahead of row 21. Quitting leaves through the common exit,
    // which frees both buffers.
    if (CheckPrompt(lineCount, &firstScreen, &noMorePrompts) != 0) {
      result = RC_USER_QUIT;
      break;
    }
    // A count of 0 means a new listing or a prompt just answered. Only the latter clears the
    // screen, since CheckPrompt() has then set firstScreen to 0. Once the user has turned prompts
    // off, the rest runs on without clearing or a new header.
    if (*lineCount == 0 && !noMorePrompts) {
      if (!firstScreen) ClearScrn();
      printHeader();
    }
    printf("%.*s\n", static_cast<int>(piece), copy + at);
    ++*lineCount;
    at += piece;
  } while (at < len);
  fflush(stdout);
  zorFree(copy, trSrcFile, __LINE__);
  zorFree(work, trSrcFile, __LINE__);
  return result;
}

// A null line becomes an empty line on another stream, but gives 999 on standard output. A null
// stream writes nothing and returns 0.
int WriteResp(const char* line, int* lineCount, FILE* out) {
  if (out == stdout) return ZrcDisplayResp(line, lineCount);
  if (out) {
    fputs(line ? line : "", out);
    fputc('\n', out);
  }
  return 0;
}

int CheckPrompt(int* linesShown, int* firstScreen, int* noMorePrompts) {
  clientOptions* o = optGetThreadOptionP();
  if (!o || !o->scrollPrompt || zorcCB.promptOff || !linesShown || *linesShown < o->scrollLines) return 0;
  if (firstScreen) *firstScreen = 0;
  nlprintf(11320);
  // Answer 1 quits and leaves the count as it is; 2 turns prompting off; any other answer goes on
  // to the next screen.
  int answer = CheckResp(11320, nullptr);
  if (answer == 1) return RC_USER_QUIT;
  if (answer == 2) {
    nlprintf(11322);
    // Kept in the global block, so later calls stay unprompted too, while noMorePrompts informs
    // just the present caller.
    zorcCB.promptOff = 1;
    if (noMorePrompts) *noMorePrompts = 1;
  }
  *linesShown = 0;
  return 0;
}

// Commands and subcommands not listed here count as needing a session, so one that works locally
// has to be added explicitly.
int commandNeedsServerSession() {
  const ZorcGlobalCB_t& cb = zorcCB;
  const int sub = cb.subCmd;
  switch (cb.cmd) {
    case CMD_HELP:
    case CMD_LIST:
    case CMD_QUIT:
    case CMD_ESCAPE:
      return 0;
    case CMD_RESTORE:
      // These forms can read from somewhere other than the server, so the location decides; every
      // other RESTORE needs the session.
      if (sub == SUB_BACKUPSET || sub == SUB_FILE || sub == SUB_GROUP || sub == SUB_NONE)
        return cb.location == LOC_SERVER ? 1 : 0;
      return 1;
    case CMD_QUERY:
      switch (sub) {
        case SUB_TRACESTATUS: case SUB_BACKUPSETCONTENTS: case SUB_DISKINFO: case SUB_QUERY16: return 0;
        case SUB_NODE: return cb.objClass == CLASS_NAS ? 0 : 1;
        case SUB_BACKUPSET: return cb.location == LOC_SERVER ? 1 : 0;
        default: return 1;
      }
    case CMD_SHOW:
      switch (sub) {
        case SUB_OPTIONS: case SUB_DEVELOPERS: case SUB_VERSION: case SUB_PLUGINS: case SUB_CACHE:
        case SUB_TRACEFLAGS: case SUB_OPTTABLE:
          return 0;
        default:
          // Subcommands that map to an object type need no session under SHOW, though under QUERY
          // the same ones fall to the default of 1.
          return ZrcSubfuncToObjectType(static_cast<unsigned char>(sub)) != 0 ? 0 : 1;
      }
    default:
      return 1;
  }
}

std::string clcMsgText(unsigned msg) {
  char* text = nullptr;
  nlsprintf(&text, msg);
  // Copied before the message buffer is released, as the caller gets a string of its own.
  std::string s = text ? text : "";
  if (text) zorFree(text, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
