// The agent's status output (see distatus.h).
#include "diagent/agent/distatus.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/ba/status/txnblock.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/numfmt.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/common/dimap.h"
#include "diagent/dicu/dicu.h"

namespace {

// Null when the message is of another type and also when m itself is null, so the callers that
// test the result need no separate test of the message.
template <class T>
T* as(ZccTaskletMsg* m) {
  return dynamic_cast<T*>(m);
}

const char* orEmpty(const char* s) { return s ? s : ""; }

// The GUI's answers to the file-exists question and what the engine is told.
enum : unsigned short { kReplace = RC_ANS_YES, kSkip = RC_ANS_NO, kReplaceAll = RC_ANS_YES_ALL, kSkipAll = RC_ANS_NO_ALL };
// The catalogue's text for a volume or device the server did not name.
enum : unsigned { kMsgNoName = 15662 };
// The journaled-file-system list stays below this many bytes.
constexpr size_t kJournalListMax = 5182;

// A catalogue text (freed here), one trailing newline removed.
std::string taken(char* t) {
  // A null text gives an empty string. The copy has to be made before the free below.
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Also strips trailing blanks, so the text can stand as a name inside another message.
std::string catalogueText(unsigned id) {
  char* t = nullptr;
  nlsprintf(&t, id);
  // The newline goes first, in taken; the blanks in front of it are then at the end, and "none
  // \n" becomes "none".
  std::string s = taken(t);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text pointer starts as null, so a call that sets nothing yields an empty string. Callers
// take that as a reason to keep the former lastErrMsg.
std::string msgText(unsigned id, const char* a = "", const char* b = "", const char* c = "") {
  char* t = nullptr;
  diMsgText(&t, id, a, b, c);
  return taken(t);
}

// The same as msgText, but through diMsgLogText.
std::string logText(unsigned id, const char* a = "", const char* b = "", const char* c = "") {
  char* t = nullptr;
  diMsgLogText(&t, id, a, b, c);
  return taken(t);
}

// The date part of the statistics' elapsed-time date.
void setElapsedDate(ZccStatusBlock* b) {
  // The date is a constant; only the hours, minutes and seconds carry the elapsed time. The traces
  // show it as 12/04/1993.
  b->elapsedYear = 1993;
  b->elapsedMonth = 12;
  b->elapsedDay = 4;
}

// The elapsed-time date and time of the block as the traces show them.
struct ElapsedText {
  // Built only when the session-verb trace is on, after setElapsedDate has filled the date.
  explicit ElapsedText(const ZccStatusBlock* b) {
    snprintf(date, sizeof date, "%02u/%02u/%04u", b->elapsedMonth, b->elapsedDay, b->elapsedYear);
    snprintf(time, sizeof time, "%02u:%02u:%02u", b->elapsedHours, b->elapsedMinutes, b->elapsedSeconds);
  }
  char date[16], time[16];
};

// Divides the same byte count by two times: the transfer time gives the network rate, the whole
// elapsed time the aggregate rate. It has to run before a statistics verb is sent, or the GUI gets
// the rates of the previous update.
void computeRates(ZccStatusBlock* b) {
  b->networkRate = numCalcOnlyXferRate(b->transferBytes, b->transferTime);
  b->aggregateRate = numCalcOnlyXferRate(b->transferBytes, b->elapsed);
}

// The statistics' type byte: periodic, final, journal list.
enum : uint8_t { kStatsPeriodic = 1, kStatsFinal = 2, kStatsJournal = 3 };

// The return code a restore message carries, and its generic text.
int rcOf(ZccTaskletMsg* m) {
  // A failure message has a return code of its own; for every other type the general value field
  // serves.
  if (auto* f = as<ZccTaskletMsgFailed>(m)) return f->rc;
  return m->value;
}
// Null for any other message type.
const char* genericOf(ZccTaskletMsg* m) {
  auto* f = as<ZccTaskletMsgFailed>(m);
  return f ? f->text1 : nullptr;
}

// True when name is one of the blank-separated words of list.
bool listed(const std::string& list, const std::string& name) {
  size_t at = 0;
  // Reaching at == size() is allowed and yields one empty word, so an empty name is found in an
  // empty list. ccMsgStatus tests for an empty name first.
  while (at <= list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    // Compares whole words, so a name that is only the start of a listed one is not found: in
    // "/home /var" the words are "/home" and "/var", and "/va" matches neither.
    if (list.compare(at, end - at, name) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// The two sessions are borrowed: the destructor gives back the timer alone. server_ is used for
// cancelling a remote operation, gui_ for all traffic with the GUI.
ZdiBStatusOutput::ZdiBStatusOutput(Sess_o* server, Sess_o* gui) : server_(server), gui_(gui) {
  timer_ = dsCreateTimer();
}

ZdiBStatusOutput::~ZdiBStatusOutput() {
  if (timer_) dsDestroyTimer(timer_);
}

void ZdiBStatusOutput::initBStatusOutput(unsigned confirms) {
  // The timer can be null, here and in the destructor. ccPeriodicUpdate hands it to dicuDoConfirm
  // to decide when to ask.
  if (timer_) dsStartTimer(timer_, confirms);
}

// Turns the result of a GUI verb into the engine's answer. After a success the run continues
// unless a loss was recorded before. A code below -49 means the GUI is lost: -50 is recorded and
// gives RC_USER_ABORT, while -49 comes back unchanged.
int ZdiBStatusOutput::note(int rc) {
  if (rc == 0) return guiRc_ != 0 ? RC_USER_ABORT : RC_CONTINUE;
  if (rc < -49) {
    // A GUI that is gone cannot be told more: the run is stopped as by the user.
    if (guiRc_ == 0) {
      // Only the first loss is kept. The message handlers test guiRc_ before they send, so one
      // lost verb keeps them from using the session again.
      guiRc_ = diLost(rc);
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI verb failed with %d; the run stops\n", rc);
    }
    return RC_USER_ABORT;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI verb failed with %d\n", rc);
  return rc;
}

// For verbs that expect no answer; questions go through answerOf instead.
int ZdiBStatusOutput::sent(int rc) { return note(rc); }

// While the agent waits for the user the session's idle clock does not run.
ZdiBStatusOutput::Waiting::Waiting(Sess_o* g) : gui(g) { gui->sessSetBool(SESS_ATTR_NO_IO_START_TIME, true); }
// Runs on early returns too. The flag is not counted, so a Waiting nested in another would restart
// the clock when the inner one ends.
ZdiBStatusOutput::Waiting::~Waiting() { gui->sessSetBool(SESS_ATTR_NO_IO_START_TIME, false); }

// Sends nothing itself: the caller passes the result of its send, and the answer is read only when
// that succeeded. *resp may be used only when 0 comes back.
int ZdiBStatusOutput::answerOf(int sendRc, unsigned short* resp) {
  if (sendRc != 0) return note(sendRc);
  const int rc = dicuGetResponse(gui_, resp);
  // The loss is recorded here, but the receive code itself is returned, which is why several
  // callers pass it through diLost.
  if (rc != 0) note(rc);
  return rc;
}

// Fills in the message's own type and this output's file-space id, so that the failure handlers
// differ just in names, code and text.
int ZdiBStatusOutput::restoreResp(ZccTaskletMsg* msg, const char* fs, const char* hl, const char* ll, int rc,
                                  const char* generic, uint64_t size) {
  return sent(dicuSendRestoreResp(gui_, msg->msgId, fsId_, "", "", fs, hl, ll, size, nullptr, rc, 0, 0, generic));
}

// Shows one status message as text or journal news within a statistics verb. The message's
// statusKind picks the text; kinds not listed send nothing.
int ZdiBStatusOutput::ccMsgStatus(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (quiet || !block || !msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  auto* m = as<ZccTaskletMsgStatus>(msg);
  setElapsedDate(block);
  const unsigned code = msg->statusKind;
  switch (code) {
    case 14: case 19: case 21: {
      // A journaled file system in use: its name joins the list once.
      std::string name;
      // A message of another type leaves the name empty: the list stays as it is, but the
      // statistics still go out.
      if (m) name = std::string(orEmpty(m->fsName)) + orEmpty(m->hlName) + orEmpty(m->llName);
      // Set for this one verb and cleared after the send, so later statistics do not report a
      // journal again.
      block->usingJournal = 1;
      std::string& list = block->journaledFs;
      // The length the list would have with the name, counting the separating blank: 10 bytes and
      // a name of 4 make 15. A name that would bring it to kJournalListMax or beyond is left out,
      // never cut.
      const size_t grown = list.size() + (list.empty() ? 0 : 1) + name.size();
      if (!name.empty() && !listed(list, name) && grown < kJournalListMax) {
        if (!list.empty()) list += ' ';
        list += name;
      }
      computeRates(block);
      block->lastMsgId = kStatsJournal;
      const int rc = sent(dicuSendStatsNewVerb(gui_, block, 0, 0, 0));
      block->usingJournal = 0;
      return rc;
    }
    case 16: {
      // Progress text of one worker: it goes with that worker's progress entry.
      ZccTaskletStatus* owner = msg->owner;
      // Without a text or a worker to attach it to, there is nothing to show and the run just goes
      // on.
      if (!m || !m->extraText || !*m->extraText || !owner || !owner->miniStat) return RC_CONTINUE;
      block->statusMsg = m->extraText;
      if (!block->statusMsg.empty() && block->statusMsg.back() == '\n') block->statusMsg.pop_back();
      computeRates(block);
      const int rc = sent(dicuSendStatsNewVerb(gui_, block, 0, 1, static_cast<unsigned>(owner->miniStat->taskletId)));
      // Cleared after the send, or the next statistics verb would carry one worker's text as the
      // general status.
      block->statusMsg.clear();
      return rc;
    }
    case 25: {
      char* t = nullptr;
      // The parameter is 0 when the message is not a status message.
      nlsprintf(&t, 5261, m ? m->statusParm : 0);
      block->statusMsg = taken(t);
      break;
    }
    case 28: {
      char* t = nullptr;
      nlsprintf(&t, 15889, msg->value);
      block->statusMsg = taken(t);
      break;
    }
    case 29:
      block->statusMsg = m ? orEmpty(m->extraText) : "";
      break;
    case 39:
      // This text is also written by the agent through nlprintf, besides going to the GUI.
      nlprintf(7900);
      block->statusMsg = catalogueText(7900);
      break;
    case 40:
      block->statusMsg =
          m ? msgText(7906, baFsPrefix(m->fsName, m->hlName), orEmpty(m->hlName), orEmpty(m->llName)) : "";
      break;
    default:
      return RC_CONTINUE;
  }
  std::string& s = block->statusMsg;
  // Needed for kind 29, whose text comes straight from the message; the others have lost their
  // newline in taken.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  computeRates(block);
  return sent(dicuSendStatsNewVerb(gui_, block, 0, 0, 0));
}

// Serves two message types: ZCC_MSG_FAILED is answered to the GUI as a backup response,
// ZCC_MSG_FAILED_RS as a restore response. Any other type, and a ZCC_MSG_FAILED with code 0, is
// neither counted nor sent.
int ZdiBStatusOutput::ccMsgFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFailed>(msg);
  if (!m) return RC_CONTINUE;
  TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "Failed %s%s%s\n", orEmpty(m->fsName), orEmpty(m->hlName),
           orEmpty(m->llName));
  // This code is traced but not counted, sent or logged.
  if (m->rc == 258) return 0;
  if (guiRc_) return RC_USER_ABORT;
  const char* hl = orEmpty(m->hlName);
  const char* ll = orEmpty(m->llName);
  std::string text;
  int result = RC_CONTINUE;
  if (msg->msgId == ZCC_MSG_FAILED && m->rc != 0) {
    ++failed_;
    // From here on two numbers are in use: m->rc goes to the GUI, the mapped message number
    // selects the text.
    const unsigned number = diMap(m->rc);
    const char* fs = baFsPrefix(m->fsName, m->hlName);
    const char* errId = block && block->ccGetErrMsgId() ? block->ccGetErrMsgId() : "";
    // A name the locale cannot read is shown as far as it can be, as the command line does.
    result = sent(dicuSendBackupResp(gui_, fs, diShownName(hl).c_str(), diShownName(ll).c_str(), 0, 0, "", m->rc,
                                     0, errId, ""));
    // The file name, unless it only repeats the file space.
    const char* ownLl = !m->llName || strcmp(ll, orEmpty(m->fsName)) == 0 ? "" : ll;
    // Each message takes its own set of names, hence the cases. The text may come from another
    // message than the one recorded: 5129 is logged with text 1008, while ccAddFailure below still
    // gets 5129.
    switch (number) {
      case 5129: text = logText(1008, fs, hl, ll); break;
      case 5128: text = logText(1007, fs, hl, ownLl); break;
      case 5131: case 1753: case 1754: case 14042: case 1740: case 1741: text = logText(number, fs, hl, ll); break;
      case 15599: text = logText(14987, fs, hl, ll) + " " + logText(15599); break;
      // These take the whole path as a single parameter.
      case 1751: case 1668: text = logText(number, (std::string(fs) + hl + ll).c_str()); break;
      case 1115: text = logText(1115, fs, hl, ownLl); break;
      // Without any name the text stays empty and lastErrMsg keeps its former value.
      case 9493:
        if (*fs || *hl || *ll) text = logText(9493, fs, hl, ll);
        break;
      case 1734: case 1735: text = logText(number, ll); break;
      case 2745: case 2746: case 2747: case 2748: case 2749: case 2750: case 2331: case 2339: case 2343: case 2350:
      case 2351: case 9308: text = logText(number, fs); break;
      case 14161: text = logText(14161, fs, fs); break;
      case 2338: text = logText(2338, fs, "<?>"); break;
      // Messages not listed above are logged without names.
      default: text = logText(number); break;
    }
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "cgMsgFailed: lastErrMsg = %s, messageID = %d\n", text.c_str(),
             static_cast<int>(number));
    if (block) block->ccAddFailure(block->funcState, static_cast<uint32_t>(m->rc), number, fs, hl, ll);
  } else if (msg->msgId == ZCC_MSG_FAILED_RS) {
    ++failed_;
    const unsigned number = diMap(m->rc);
    const char* fs = baFsPrefix(m->fsName, m->hlName);
    // A skipped object is logged with its names and counted; every other failure goes
    // to the GUI as a restore answer.
    if (m->rc == RC_SKIP) {
      text = logText(number, fs, hl, ll);
    } else {
      text = msgText(number, fs, hl, ll);
      result = restoreResp(msg, fs, hl, ll, m->rc, m->text1);
    }
  } else {
    return RC_CONTINUE;
  }
  // An empty text must not overwrite the last message recorded.
  if (block && !text.empty()) block->lastErrMsg = text;
  return result;
}

// The common end of the restore failures: it records the text, counts the failure and answers the
// GUI. The caller must have tested msg and guiRc_. A message without names is reported with empty
// ones.
int ZdiBStatusOutput::restoreFailure(ZccStatusBlock* block, ZccTaskletMsg* msg, bool fileAsPath, const char* generic) {
  auto* n = as<ZccTaskletMsgName>(msg);
  const char* hl = n ? orEmpty(n->hlName) : "";
  const char* ll = n ? orEmpty(n->llName) : "";
  // fileAsPath chooses which name goes to baFsPrefix beside the file space: the file name or the
  // path.
  const char* fs = n ? baFsPrefix(n->fsName, fileAsPath ? n->llName : n->hlName) : "";
  const int rc = rcOf(msg);
  const std::string text = logText(diMap(rc), fs, hl, ll);
  if (block && !text.empty()) block->lastErrMsg = text;
  ++failed_;
  return restoreResp(msg, fs, hl, ll, rc, generic);
}

int ZdiBStatusOutput::ccMsgDataUnavailable(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  // In this mode the object is passed over without being counted or reported.
  if (queryADRest) return RC_CONTINUE;
  return restoreFailure(block, msg, true);
}

int ZdiBStatusOutput::ccMsgDataSkipped(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  return restoreFailure(block, msg, true);
}

int ZdiBStatusOutput::ccMsgFileReadonly(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  return restoreFailure(block, msg, true);
}

int ZdiBStatusOutput::ccMsgSizeExceeded(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  // The one caller that sends the message's generic text along and has the prefix built from the
  // path.
  return restoreFailure(block, msg, false, genericOf(msg));
}

int ZdiBStatusOutput::ccMsgDiskFull(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  // Set before the tests below, so the engine finds its reply even when the GUI is lost or the
  // mode suppresses the report.
  if (int* reply = ccReplyOf(msg)) *reply = RC_DISK_FULL;
  if (guiRc_) return RC_USER_ABORT;
  // Not reported either, but unlike in ccMsgDataUnavailable the code goes back to the engine
  // instead of RC_CONTINUE.
  if (queryADRest) return RC_DISK_FULL;
  return restoreFailure(block, msg, true);
}

// Reported without any object name; only the code and the generic text tell what is missing.
int ZdiBStatusOutput::ccMsgMissingComponent(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  const int rc = rcOf(msg);
  const unsigned number = diMap(rc);
  const std::string text = logText(number);
  if (block && !text.empty()) block->lastErrMsg = text;
  TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "cgMsgMissingComponent: lastErrMsg = %s, messageID = %d\n", text.c_str(),
           static_cast<int>(number));
  ++failed_;
  return restoreResp(msg, "", "", "", rc, genericOf(msg));
}

int ZdiBStatusOutput::ccMsgObjFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* n = as<ZccTaskletMsgName>(msg);
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  const int rc = rcOf(msg);
  // A skipped object is not counted here, whereas ccMsgFailed counts one.
  if (rc == RC_SKIP) return RC_CONTINUE;
  ++failed_;
  const unsigned number = diMap(rc);
  const char* fs = n ? orEmpty(n->fsName) : "";
  // Three of the messages name the object: the file space, and for one its path too.
  const std::string text = number == 5825 ? msgText(number, fs, n ? orEmpty(n->hlName) : "")
                           : number == 5830 || number == 5842 ? msgText(number, fs)
                                                               : msgText(number);
  if (block && !text.empty()) block->lastErrMsg = text;
  // The file space goes out as the message has it, without baFsPrefix, and the path and file name
  // stay empty.
  return restoreResp(msg, fs, "", "", rc, nullptr);
}

// Asks for confirmation first and reports the object only when that gives 0. The response carries
// code 0, and neither failed_ nor lastErrMsg changes.
int ZdiBStatusOutput::ccMsgEncWrongKey(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* n = as<ZccTaskletMsgName>(msg);
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  const int confirmed = dicuDoConfirm(gui_, timer_);
  if (confirmed != 0) {
    if (confirmed == RC_USER_ABORT) note(confirmed);
    return confirmed;
  }
  const char* hl = n ? orEmpty(n->hlName) : "";
  return restoreResp(msg, n ? baFsPrefix(n->fsName, n->hlName) : "", hl, n ? orEmpty(n->llName) : "", 0, nullptr);
}

// The decision goes back twice, as the message's reply and as the return value, and the two must
// agree on every path.
int ZdiBStatusOutput::ccMsgFileExists(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFileError>(msg);
  if (!m) return RC_CONTINUE;
  if (guiRc_) return m->reply = RC_USER_ABORT;
  int answer;
  // Actions 2 and 4 replace, 0 and 1 ask the GUI, and any other value skips: action 3 sends no
  // question but still records the skip text below.
  if (m->action == 2 || m->action == 4) {
    // Replace or skip decided beforehand (all, or by the options): no question.
    answer = kReplace;
  } else if (m->action != 0 && m->action != 1) {
    answer = kSkip;
  } else {
    const char* hl = orEmpty(m->hlName);
    const std::string path = std::string(orEmpty(m->fsName)) + hl + orEmpty(m->llName);
    // Without a path the file space is sent as it stands.
    const char* destFs = *hl ? baFsPrefix(m->fsName, m->hlName) : orEmpty(m->fsName);
    unsigned short resp = 0;
    int rc;
    {
      Waiting w(gui_);
      rc = answerOf(dicuSendFileExist(gui_, path.c_str(), destFs, hl, m->llName, m->date1, m->size1, m->date2,
                                      m->size2, 1, 0, 0, msg->msgId),
                    &resp);
    }
    // No answer means no decision: the loss code becomes reply and return value, and nothing is
    // recorded as skipped.
    if (rc != 0) return m->reply = diLost(rc);
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI answered %u to the file-exists question\n",
             resp);
    // An answer outside the known set counts as a skip, so an unexpected value never replaces a
    // file.
    switch (resp) {
      case kReplace: case kSkip: case kReplaceAll: case kSkipAll: answer = resp; break;
      case DI_CONFIRM_CANCEL: answer = RC_USER_ABORT; break;
      default: answer = kSkip; break;
    }
  }
  m->reply = answer;
  if (answer == kSkip || answer == kSkipAll) {
    const char* fs = baFsPrefix(m->fsName, m->hlName);
    // The low three bits of word choose the text: 10 & 7 is 2 and gives 1947, 9 & 7 is 1 and gives
    // 1946. A retention event names the file space alone.
    const std::string text = msg->msgId == ZCC_MSG_RETENTION_EVENT
                                 ? logText(5823, fs)
                                 : logText((m->word & 7) == 2 ? 1947 : 1946, fs, orEmpty(m->hlName), orEmpty(m->llName));
    if (block && !text.empty()) block->lastErrMsg = text;
  }
  return answer;
}

int ZdiBStatusOutput::ccMsgAccessDenied(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFileError>(msg);
  if (!m) return RC_CONTINUE;
  if (guiRc_) return m->reply = RC_USER_ABORT;
  // Decided for all objects already: no question, and the object is not counted as failed.
  if (m->applyAll) return m->reply = RC_ANS_SKIP;
  const bool inUse = msg->value == RC_FIO_FILE_BUSY;
  const char* hl = orEmpty(m->hlName);
  const std::string path = std::string(orEmpty(m->fsName)) + hl + orEmpty(m->llName);
  const char* destFs = *hl ? baFsPrefix(m->fsName, m->hlName) : orEmpty(m->fsName);
  unsigned short resp = 0;
  int rc;
  {
    Waiting w(gui_);
    // The file-exists verb serves this question too; the two flags after the sizes and the first 1
    // set it apart, the second of them saying that the file is in use.
    rc = answerOf(dicuSendFileExist(gui_, path.c_str(), destFs, hl, m->llName, m->date1, m->size1, m->date2,
                                    m->size2, 1, 1, inUse ? 1 : 0, msg->msgId),
                  &resp);
  }
  int answer = resp;
  // A lost GUI is handled like a cancel and goes on to the failure part. Any other error leaves
  // the object open and returns RC_ANS_RETRY.
  if (rc == RC_USER_ABORT) answer = RC_USER_ABORT;
  else if (rc != 0) return m->reply = RC_ANS_RETRY;
  m->reply = answer;
  // These five answers go back to the engine as given. All others, a plain yes and RC_USER_ABORT
  // among them, count the object as failed.
  switch (answer) {
    case RC_ANS_NO: case RC_ANS_RETRY: case RC_ANS_SKIP: case RC_ANS_YES_ALL: case RC_ANS_NO_ALL: return answer;
    default: break;
  }
  ++failed_;
  const int code = inUse ? RC_FIO_FILE_BUSY : RC_ACCESS_DENIED;
  // Skipped when the question itself lost the GUI. The result is dropped; a loss at this point is
  // recorded in guiRc_ and stops the run at a later message.
  if (guiRc_ == 0)
    sent(dicuSendRestoreResp(gui_, ZCC_MSG_FAILED_RS, fsId_, "", "", destFs, hl, orEmpty(m->llName), 0, nullptr, code,
                             0, 0, nullptr));
  const std::string text = msgText(diMap(msg->value), destFs, hl, orEmpty(m->llName));
  if (block && !text.empty()) block->lastErrMsg = text;
  // The object was reported failed: the engine is told to leave it (a cancel stays one).
  if (answer != RC_USER_ABORT) m->reply = answer = RC_CONTINUE;
  return answer;
}

// Asks the GUI to mount a volume. The answer travels in m->reply, and the return value is
// RC_CONTINUE once there is one.
int ZdiBStatusOutput::ccMsgWait(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgWait>(msg);
  if (!m) return RC_CONTINUE;
  // The second report of a wait, after its objects failed, asks nothing.
  if (quiet || m->subCode == WAIT_SUB_FAILED) return RC_CONTINUE;
  if (guiRc_) return m->reply = RC_USER_ABORT;
  // Stands in for a device or volume that is null or empty, so the GUI has something to show.
  const std::string none = catalogueText(kMsgNoName);
  const char* device = m->text2 && *m->text2 ? m->text2 : none.c_str();
  const char* volume = m->volume && *m->volume ? m->volume : none.c_str();
  TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "Wait for Tape ==> %s%s%s\n", orEmpty(m->fsName), orEmpty(m->hlName),
           orEmpty(m->llName));
  unsigned short resp = 0;
  int rc;
  {
    Waiting w(gui_);
    rc = answerOf(dicuSendMediaMount(gui_, device, volume, baFsPrefix(m->fsName, m->hlName), m->hlName, m->llName,
                                     "", "", "", m->waitType != 0),
                  &resp);
  }
  if (rc != 0) {
    // Without an answer the loss code is both reply and return value, so the wait does not go on.
    m->reply = diLost(rc);
    return m->reply;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI answered %u to the media mount\n", resp);
  m->reply = resp == DI_CONFIRM_CANCEL ? RC_USER_ABORT : resp;
  return RC_CONTINUE;
}

// The encryption key question: the key the GUI gives goes into the engine's buffer, its
// answer is the engine's.
int ZdiBStatusOutput::ccMsgKey(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgKey>(msg);
  if (!m) return RC_CONTINUE;
  if (guiRc_) return m->reply = RC_USER_ABORT;
  // Zeroed at the start, so a failed exchange leaves no stray bytes to copy. The wiper is declared
  // after the buffer and is thus destroyed before it on every way out.
  char key[DI_KEY_BUFFER] = {};
  WipeOnExit wipeKey(key);
  unsigned short resp = 0;
  int rc;
  {
    Waiting w(gui_);
    rc = dicuSendEncKey(gui_, orEmpty(m->fsName), orEmpty(m->hlName), orEmpty(m->llName));
    if (rc != 0) {
      note(rc);
      // The answer is read only after a successful send; a failed send skips it and leaves resp at
      // 0.
      rc = diLost(rc);
    } else if ((rc = dicuGetEncKeyResp(gui_, key, &resp)) != 0) {
      note(rc);
    }
  }
  if (m->keyRing) {
    // Wiped before the result is looked at, so a failed question leaves no earlier key behind. The
    // engine's buffer must hold DI_KEY_BUFFER bytes; the copy leaves the last one as the wipe set
    // it.
    encWipe(m->keyRing, DI_KEY_BUFFER);
    if (rc == 0) memcpy(m->keyRing, key, DI_KEY_BUFFER - 1);
  }
  m->reply = rc != 0 ? rc : resp;
  return m->reply;
}

// The automatic file-space rename question; the GUI's answer is the engine's.  Without
// an answer the file space is not renamed.
int ZdiBStatusOutput::ccMsgFsRenamePrompt(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgNamePrompt>(msg);
  if (!m) return RC_CONTINUE;
  if (guiRc_) {
    m->reply = RC_ANS_RENAME_NO;
    return RC_USER_ABORT;
  }
  TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "Wait for FS Rename ==> %s\n", orEmpty(m->fsName));
  // Set before the question, so each early return below already holds the refusal.
  m->reply = RC_ANS_RENAME_NO;
  // Covers the rest of the method, so the clock starts again only on return.
  Waiting w(gui_);
  int rc = dicuSendAutoFsRename(gui_, m->fsName);
  if (rc != 0) {
    note(rc);
    return diLost(rc);
  }
  unsigned short resp = 0;
  if ((rc = dicuGetResponse(gui_, &resp)) != 0) {
    note(rc);
    return rc;
  }
  m->reply = resp;
  return RC_CONTINUE;
}

// The restore engine's questions that go out as a restore response of their own type.
int ZdiBStatusOutput::ccMsgRestartNotPossible(ZccStatusBlock*, ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  unsigned short resp = 0;
  int rc;
  {
    Waiting w(gui_);
    rc = answerOf(dicuSendRestoreResp(gui_, msg->msgId, 0, "", "", "", "", "", 0, nullptr, 0, 0, 0, nullptr), &resp);
  }
  if (rc != 0) return rc;
  // Not every message type has a reply field, so the pointer is tested.
  if (int* reply = ccReplyOf(msg)) *reply = resp;
  return resp;
}

// Tells the GUI and waits for no answer. The return value comes from the message's own code, not
// from the send; a failed send is merely recorded for the messages that follow.
int ZdiBStatusOutput::warning(ZccTaskletMsg* msg) {
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  const int own = msg->value;
  const int rc = dicuSendRestoreResp(gui_, msg->msgId, 0, "", "", "", "", "", 0, nullptr, own, 0, 0, nullptr);
  if (rc != 0) note(rc);
  return diLost(own);
}

int ZdiBStatusOutput::ccMsgRebootWarning(ZccStatusBlock*, ZccTaskletMsg* msg) { return warning(msg); }
int ZdiBStatusOutput::ccMsgRestartRsm(ZccStatusBlock*, ZccTaskletMsg* msg) { return warning(msg); }
// This and the next two go through ccMsgRestartRsm, so a change there reaches all of them.
int ZdiBStatusOutput::ccMsgRestartRsmComplete(ZccStatusBlock* b, ZccTaskletMsg* msg) { return ccMsgRestartRsm(b, msg); }
int ZdiBStatusOutput::ccMsgRestartRsmFailed(ZccStatusBlock* b, ZccTaskletMsg* msg) { return ccMsgRestartRsm(b, msg); }
int ZdiBStatusOutput::ccMsgRestartRsmPrompt(ZccStatusBlock* b, ZccTaskletMsg* msg) { return ccMsgRestartRsm(b, msg); }

// The question behind the two destination warnings. The answer goes into the reply field, if the
// message has one, and the engine is told to continue.
int ZdiBStatusOutput::destQuestion(ZccTaskletMsg* msg, uint64_t size) {
  auto* n = as<ZccTaskletMsgName>(msg);
  if (!msg) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  unsigned short resp = 0;
  const int rc = answerOf(dicuSendRestoreResp(gui_, msg->msgId, 0, "", "", n ? orEmpty(n->fsName) : "", "", "", size,
                                              nullptr, msg->value, 0, 0, nullptr),
                          &resp);
  if (rc != 0) return diLost(rc);
  if (int* reply = ccReplyOf(msg)) *reply = resp;
  return RC_CONTINUE;
}

int ZdiBStatusOutput::ccMsgDestLarger(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* e = as<ZccTaskletMsgFileError>(msg);
  // A message of another type is asked about with size 0.
  return destQuestion(msg, e ? e->size1 : 0);
}

int ZdiBStatusOutput::ccMsgKRNFRestWarning(ZccStatusBlock*, ZccTaskletMsg* msg) { return destQuestion(msg, 0); }

// Asks the GUI for a volume and writes its type and name into the message's volume data, which
// belongs to the engine. On a failure that data stays untouched.
int ZdiBStatusOutput::volumeQuestion(ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgBackupset>(msg);
  if (!m || !m->volume) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  ZccBackupsetMsgData* v = m->volume;
  Waiting w(gui_);
  int rc = dicuGetVolumeInfoReq(gui_, static_cast<unsigned char>(v->requestKind),
                                static_cast<unsigned char>(v->secondWord));
  unsigned char type = 0;
  char name[1026] = "";
  int resp = 0;
  // Read only when the request went out; both failures share the handling below.
  if (rc == 0) rc = dicuGetVolumeInfoResp(gui_, &type, name, sizeof name, &resp);
  if (rc != 0) {
    note(rc);
    return diLost(rc);
  }
  // The volume's type as the GUI gave it.
  v->answer = type;
  // Cuts a name that is too long and always ends it with a zero byte.
  snprintf(v->volumeText, sizeof v->volumeText, "%s", name);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI names volume '%s' of type %u (%d)\n", name,
           type, resp);
  // The GUI's own response code is the result here, not RC_CONTINUE.
  return resp;
}

int ZdiBStatusOutput::ccMsgQueryBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) {
  return volumeQuestion(msg);
}

int ZdiBStatusOutput::ccMsgBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) { return volumeQuestion(msg); }

// About once a second: the statistics, and every confirm interval the question whether
// to go on.
int ZdiBStatusOutput::ccPeriodicUpdate(ZccStatusBlock* block) {
  if (quiet) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  if (!block) return RC_CONTINUE;
  setElapsedDate(block);
  if (TR_SESSVERB) {
    const ElapsedText e(block);
    TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__, "ccPeriodicUpdate:  elapTime: %s %s  funcType: %d\n", e.date, e.time,
             static_cast<int>(block->funcState));
  }
  // The result steers the rest: 0 sends the statistics, DI_CONFIRM_CANCEL tries to cancel the
  // remote operation, and DI_CONFIRM_NO stops the run.
  int rc = dicuDoConfirm(gui_, timer_);
  if (rc == DI_CONFIRM_CANCEL) {
    // The GUI cancels the remote operation this run follows.
    rc = dicuRemoteOpCancel(server_, gui_, block->transferBytes);
    // When the cancel fails, its code replaces rc and goes through the tests below like a confirm
    // result.
    if (rc == 0) {
      dsStopTimer(timer_);
      return RC_USER_ABORT;
    }
  }
  // With function state 5 a refusal still sends the statistics once more before the run is
  // stopped.
  if (rc == 0 || (rc == DI_CONFIRM_NO && block->funcState == 5)) {
    computeRates(block);
    block->lastMsgId = kStatsPeriodic;
    const int sendRc = sent(dicuSendStatsNewVerb(gui_, block, 0, 0, 0));
    return rc == 0 ? sendRc : RC_USER_ABORT;
  }
  TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__, "ccPeriodicUpdate:  skipping msg. rc=%d funcType: %d\n", rc,
           static_cast<int>(block->funcState));
  if (rc == RC_USER_ABORT) note(rc);
  // A refusal becomes the engine's stop code; other codes are returned as they are.
  return rc == DI_CONFIRM_NO ? RC_USER_ABORT : rc;
}

// Sends the closing statistics. It has no return value, so a failed send is only recorded through
// note.
void ZdiBStatusOutput::ccActionComplete(ZccStatusBlock* block) {
  if (quiet || !block || guiRc_) return;
  setElapsedDate(block);
  if (TR_SESSVERB) {
    const ElapsedText e(block);
    TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__, "ccActionComplete:  elapTime: %s %s  funcType: %d\n", e.date, e.time,
             static_cast<int>(block->funcState));
  }
  block->lastMsgId = kStatsFinal;
  // For these functions the bytes after compression stand in for the bytes sent while
  // the final statistics go out.
  const unsigned f = static_cast<unsigned>(block->funcState);
  // With function state 14, 1000 bytes transferred and 400 after compression, the GUI is sent 400.
  // With state 5, or with no compressed count, it is sent 1000.
  const bool compressed = (f == 14 || f == 15 || f == 21 || f == 43) && block->compressedBytes != 0;
  const uint64_t own = block->transferBytes;
  if (compressed) block->transferBytes = block->compressedBytes;
  const int rc = dicuSendStatsNewVerb(gui_, block, 1, 0, 0);
  // Put back before anything else reads the block, since the substitute is meant for this verb
  // alone.
  block->transferBytes = own;
  note(rc);
}

int ZdiBStatusOutput::ccMsgRemoteOperation(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgRemoteOperation>(msg);
  // Only a started operation is announced.
  if (!m || m->subCode != REMOTE_SUB || m->flag3 != 1) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  // Translates the operation's number into the one the verb carries, in the message itself. The
  // results 18, 19, 20 and 28 are no cases here, so a message passed twice is not translated
  // twice.
  switch (m->flag4) {
    case 1: m->flag4 = 18; break;
    case 2: m->flag4 = 19; break;
    case 3: case 4: m->flag4 = 20; break;
    case 9: m->flag4 = 28; break;
    default: break;
  }
  // The token with its length byte, held to the message's 32 bytes.
  uint8_t token[32] = {};
  // Copies a fixed 32 bytes whatever the length byte says, so a non-null id must point at that
  // many.
  if (m->id) std::memcpy(token, m->id, sizeof token);
  // The length excludes its own byte, so 31 is the most that fits: a length byte of 40 becomes 31.
  if (token[0] > sizeof token - 1) token[0] = sizeof token - 1;
  return sent(dicuRemoteOpBeginResp(gui_, static_cast<unsigned>(m->kind), m->date, m->id ? token : nullptr, m->flag1,
                                    m->flag2, m->srcFs, m->srcHl, m->srcLl, m->destFs, m->destHl, m->destLl, m->opValue,
                                    m->text, m->name, m->flag3, m->flag4, m->flag5));
}

// The operations the agent leaves to the base, traced on the way in and out.
#define DI_FORWARD(op)                                                                              \
  int ZdiBStatusOutput::op(ZccStatusBlock* block, ZccTaskletMsg* msg) {                           \
    TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Entering --> ZdiBStatusOutput::" #op "\n"); \
    const int rc = ZccBStatusOutput::op(block, msg);                                               \
    TRACE_VA(TR_ENTER && TR_DEBUG, trSrcFile, __LINE__, "Exiting --> ZdiBStatusOutput::" #op ", rc %d\n", rc); \
    return rc;                                                                                     \
  }
// Each line defines one method that returns the base's result unchanged. Neither quiet nor guiRc_
// is tested in them, so a lost GUI does not stop the run at these messages by the agent's own
// doing.
DI_FORWARD(ccMsgStart)
DI_FORWARD(ccMsgReopen)
DI_FORWARD(ccMsgFinished)
DI_FORWARD(ccMsgRestoring)
DI_FORWARD(ccMsgRestored)
DI_FORWARD(ccMsgTooManyLinks)
DI_FORWARD(ccMsgWakeup)
DI_FORWARD(ccMsgDirRest)
DI_FORWARD(ccMsgWaitMsg)
DI_FORWARD(ccMsgWaitForFiles)
DI_FORWARD(ccMsgArchiveDelete)
DI_FORWARD(ccMsgArchiveDeleteConfirm)
DI_FORWARD(ccMsgFilesProcessed)
DI_FORWARD(ccMsgNullSymlink)
DI_FORWARD(ccMsgBackupExpire)
#undef DI_FORWARD
