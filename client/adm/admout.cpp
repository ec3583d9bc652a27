// zoradmc's state, its output layer, the processing options, the signal thread and the exit.
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/adm/admglob.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/cledit.h"
#include "common/com/sessfuncs.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/start/startup.h"
#include "common/ut/trace.h"

namespace adm {

// Holds the run-wide settings that the argument scan fills and the rest of the client reads, and
// carries text to its destination. OutMsg formats a catalogue message and passes it to OutText,
// which picks the redirection file, the screen, the output file or the last two together. The
// process ends in one of two ways: ExitClient closes editor, session and output file before
// ExitProgram, while the signal thread leaves directly with _exit.
int mode = MODE_COMMAND;
int displayMode = 0;
int dataOnly = 0;
int tabdelim = 0, commadelim = 0;
int alwaysPrompt = 0;
int newlineAfterPrompt = 0;
int quietmode = 0;
int echoall = 0;
int justdoit = 0;
int itemcommit = 0;
int fileout = 0;
int fileopenrc = 0;
// Set by OUTFILE without a value; OutText then ignores command redirection.
int batchRedirectOutput = 0;
int checkAliasHalt = 0;
// Stays 1 while the alias must be asked for, and is set again after a reconnection.
int needAliasHalt = 1;
// Below 0 there is no redirection; from 0 up, redirectable text leaves the screen and paging
// stops.
int redirectlevel = -1;
int macrolevel = 0;
int maxrc = 0;
char fullcmd[kCmdMax] = "";
char outfile[kOutFileMax + 1] = "";
FILE* outfileStream = nullptr;
editorObj* editorHandle = nullptr;
char CommitCmd[30] = "";
char RollbackCmd[30] = "";
char aliasHalt[kAliasMax + 1] = "HALT";
char redirectfile[kOutFileMax + 1] = "";
FILE* redirectfileout = nullptr;
int macrorc = 0;
Sess_o* gSession = nullptr;

// Only forgets the streams, the editor and the session; whoever owns them must have closed them
// before.
void ResetState() {
  mode = MODE_COMMAND;
  displayMode = dataOnly = tabdelim = commadelim = alwaysPrompt = newlineAfterPrompt = 0;
  quietmode = echoall = justdoit = itemcommit = fileout = fileopenrc = batchRedirectOutput = 0;
  checkAliasHalt = 0;
  needAliasHalt = 1;
  redirectlevel = -1;
  macrolevel = 0;
  maxrc = 0;
  macrorc = 0;
  fullcmd[0] = outfile[0] = redirectfile[0] = '\0';
  outfileStream = redirectfileout = nullptr;
  editorHandle = nullptr;
  snprintf(aliasHalt, sizeof aliasHalt, "HALT");
  CommitCmd[0] = RollbackCmd[0] = '\0';
  gSession = nullptr;
}

void KeepMaxRc(int rc, bool byAbs) {
  // With maxrc 8 and rc -51, byAbs stores -51 because 51 exceeds 8; without byAbs the 8 stays.
  if (byAbs) {
    if (std::abs(rc) > std::abs(maxrc)) maxrc = rc;
  } else if (rc > maxrc) {
    maxrc = rc;
  }
}

// ---- Output layer ----

void OutText(const char* text, int redirectable, int) {
  if (!text) return;
  // Redirected text goes to the redirection file alone, and is dropped when that file is not open.
  if (redirectable && redirectlevel >= 0 && !batchRedirectOutput) {
    if (redirectfileout) fputs(text, redirectfileout);
    return;
  }
  // A single command with an output file writes to the file only; quietmode silences the screen
  // but not the file.
  if (!quietmode && !(mode == MODE_SINGLE && fileout)) fputs(text, stdout);
  fflush(stdout);
  if (fileout && outfileStream) fputs(text, outfileStream);
}

void OutMsg(unsigned msg, int redirectable, ...) {
  char* text = nullptr;
  va_list ap;
  va_start(ap, redirectable);
  nlLogvsprintf(&text, msg, ap);
  va_end(ap);
  if (!text) return;
  OutText(text, redirectable, 0);
  zorFree(text, trSrcFile, __LINE__);
}

namespace {

// The catalogue's text of a word message without its line end.
const char* word(unsigned msg, const char* fallback, char* buf, size_t size) {
  char* t = nullptr;
  nlsprintf(&t, msg);
  // A missing or empty catalogue text gives the fallback; longer texts are cut to the buffer.
  snprintf(buf, size, "%s", t && *t ? t : fallback);
  if (t) zorFree(t, trSrcFile, __LINE__);
  size_t n = strlen(buf);
  while (n && (buf[n - 1] == '\n' || buf[n - 1] == ' ')) buf[--n] = '\0';
  return buf;
}

std::string messageText(unsigned msg) {
  char buf[256];
  // The return type copies the text before the local buffer goes away.
  return word(msg, "", buf, sizeof buf);
}

}  // namespace

const char* YesWord() {
  // Static, so the pointer outlives the call; NoWord has its own buffer, so both words can be used
  // together.
  static char buf[64];
  return word(11088, "YES", buf, sizeof buf);
}

const char* NoWord() {
  static char buf[64];
  return word(11089, "NO", buf, sizeof buf);
}

void DisplayProcessingOptions() {
  const unsigned modeMsg = mode == MODE_SINGLE ? 18037 : mode == MODE_CONSOLE ? 18038 : mode == MODE_MOUNT ? 18048 : 18039;
  OutMsg(18036, 0, messageText(modeMsg).c_str());
  OutMsg(18040, 0, messageText(itemcommit ? 18041 : 18042).c_str());
  // Inverted on purpose of meaning: justdoit comes from NOCONFIRM, so a set flag shows as no.
  OutMsg(18043, 0, justdoit ? NoWord() : YesWord());
  OutMsg(18044, 0, quietmode ? YesWord() : NoWord());
  if (fileout) OutMsg(18045, 0, outfile);
  if (mode == MODE_SINGLE && fullcmd[0]) OutMsg(18046, 0, fullcmd);
  OutMsg(11281, 0);
}

// ---- Signal thread and exit ----

int zrcAdmSignalThread(void* anchor) {
  TRACE_VA(TR_GENERAL || TR_SMSIGNALHANDLER, trSrcFile, __LINE__,
           "zrcAdmSignalThread(): Starting signal waiting thread\n");
  auto* a = static_cast<ZccAnchor*>(anchor);
  auto* mgr = static_cast<Thread_o*>(a ? a->get(ANCHOR_THREAD_MGR) : nullptr);
  if (!mgr) return -1;
  // A result of 1 ends just this thread; other results go on to end the process.
  if (mgr->thrd_WaitforShutdown(mgr) == 1) return 0;
  signal(SIGINT, SIG_IGN);
  // Exit 0 would report a run stopped mid-command as a success: the highest code so
  // far, at least 12.
  const int code = maxrc > 12 ? maxrc : 12;
  nlHoldForExit();
  dsCommonExit();
  // Not every stream: standard input's lock may be held by a reader at a prompt.
  fflush(stdout);
  fflush(stderr);
  // Runs no exit handlers and flushes no streams, which is why stdout and stderr are flushed by
  // hand above.
  _exit(code);
}

void ExitProgram(int rc) {
  fflush(stdout);
  dsCommonExit();
  exit(rc);
}

// The closing message comes after the session has ended but before fclose, so it still reaches the
// output file.
void ExitClient(Sess_o* session, int rc) {
  if (editorHandle) {
    EndEditor(editorHandle);
    editorHandle = nullptr;
  }
  if (session) {
    CloseServerSession(session);
    delete_SessionObject(session);
    gSession = nullptr;
  }
  if (!dataOnly) {
    OutMsg(11281, 0);
    OutMsg(8002, 0, rc);
    OutMsg(11281, 0);
  }
  if (outfileStream) {
    fclose(outfileStream);
    outfileStream = nullptr;
    // Keeps OutText from treating the closed file as a destination.
    fileout = 0;
  }
  ExitProgram(rc);
}

}  // namespace adm
