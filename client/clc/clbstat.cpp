// The console status output: per-object lines, status and failure lines, the prompts
// of conflicts, media and keys, the 500-step counters, the spinner and the keyboard.
#include "client/clc/clbstat.h"

#include <cctype>
#include <cwchar>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "client/clc/clcglob.h"
#include "common/ba/status/ZccRCLog.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusLine.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/status/txnblock.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/con/cldialog.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/psident.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

// A name the current locale cannot read, with each byte it cannot convert written as \xNN.
std::string escapeUnconvertible(const std::string& name) {
  // The conversion state is carried from one character to the next, so multibyte locales work. In
  // a UTF-8 locale the bytes 'a', E9, 'b' give the five visible characters "\xE9" plus their
  // neighbours: 'a' is copied, E9 fails because 'b' cannot continue it, one byte is escaped, and
  // 'b' is then read as a character of its own.
  std::string out;
  mbstate_t st{};
  size_t i = 0;
  while (i < name.size()) {
    wchar_t wc;
    const size_t n = mbrtowc(&wc, name.data() + i, name.size() - i, &st);
    // The three cases are an invalid sequence (-1), a character cut off by the end of the name
    // (-2) and a NUL byte (0). Each must leave this branch with i advanced by one: added to i, the
    // first two would be huge lengths and the last would make the loop stand still.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[i]));
      out += hex;
      // After a failed conversion the state is unspecified, and after a cut-off one it holds half
      // a character. Resetting it lets the next byte be read as the start of a character.
      st = mbstate_t{};
      ++i;
    } else {
      out.append(name, i, n);
      i += n;
    }
  }
  return out;
}

// Characters already read into standard input's buffer (a key given back there) and not
// yet taken by a prompt: a key polled now would overtake them.
bool typedAheadWaiting() { return stdin->_IO_read_ptr < stdin->_IO_read_end; }

// The four formats have equal length, so each frame of the spinner covers the one before it. The
// dash runs left, middle, right, middle as the index goes from 0 to 3.
const char* const progressStyles[] = {"<%s> [-  ]", "<%s> [ - ]", "<%s> [  -]", "<%s> [ - ]"};
constexpr uint32_t kInterval = 3;  // seconds of the progress and abort-check timers
constexpr uint32_t kStep = 500;

// Prints catalogue message n with its inserts; the characters printed.
template <typename... A>
unsigned show(unsigned n, A... inserts) {
  // The message is formatted twice: first into an allocated text, just to measure it, then by
  // nlprintf to the console. The inserts must therefore stay valid over both calls. The length
  // counts bytes, and callers add it up as the column estimate that wrap() takes.
  char* text = nullptr;
  nlMessage(&text, n, inserts...);
  unsigned len = text ? static_cast<unsigned>(strlen(text)) : 0;
  if (text) zorFree(text, trSrcFile, __LINE__);
  nlprintf(n, inserts...);
  return len;
}

// The text of message n, "" when there is none.
template <typename... A>
std::string text(unsigned n, A... inserts) {
  // The allocated text is copied and freed here, so callers own a plain string. Trailing newlines
  // are cut because the result is used as an insert inside other messages, where a line break
  // would split the line.
  char* t = nullptr;
  nlMessage(&t, n, inserts...);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void raise(unsigned msg) {
  // Records the message number as a return code and prints nothing, so handlers pair it with
  // show(). Without a gRC object the number is dropped.
  if (gRC) gRC->set(static_cast<int>(msg));
}

// Building a std::string from a null pointer is undefined behaviour, and the name fields of
// messages may be null, so they pass through here first.
const char* orEmpty(const char* s) { return s ? s : ""; }

// The file-space text before a path (none for "/" before an absolute path).
const char* fsOf(const ZccTaskletMsgName* m) { return baFsPrefix(m->fsName, m->hlName); }

std::string fullName(const ZccTaskletMsgName* m) {
  return std::string(fsOf(m)) + orEmpty(m->hlName) + orEmpty(m->llName);
}

std::string grouped(uint64_t v) {
  // When the formatter returns null, the plain digits are used instead, so a size or count is
  // still printed.
  char buf[48];
  const char* t = numFormatUint64ToString(v, buf, sizeof buf);
  return t ? std::string(t) : std::to_string(v);
}

unsigned timeStamp() {
  // Returns 0 while the test flag is off, so that per-object handlers can start their column count
  // with this call whether or not a time is printed.
  if (!TEST_CLC_TIMESTAMP.on) return 0;
  nfDate now{};
  long usec = 0;
  GetTimeOfDay(&now, &usec);
  char d[DATE_TEXT_SIZE] = "", t[DATE_TEXT_SIZE] = "";
  dateFmt(&now, d, t);
  return show(11136, d, t);
}

// The function states whose end line and disk-full question carry label 11139 instead of 11140.
// ccMsgRestored adds state 40 to this set when it picks its verb.
bool restoreFamily(cliFuncState_t f) { return f == 5 || f == 20 || f == 22 || f == 28; }

// Seconds of the prompt into the message.
struct PromptClock {
  // Declare one of these just before a question: the destructor adds the time spent whichever way
  // the handler returns. The message must outlive the clock, and because the time is added,
  // several prompts for one message accumulate.
  explicit PromptClock(ZccTaskletMsg* m) : msg(m) { gettimeofday(&start, nullptr); }
  ~PromptClock() {
    struct timeval end;
    gettimeofday(&end, nullptr);
    // The microsecond difference may be negative and corrects the seconds. From 10 s 900000 µs to
    // 12 s 100000 µs gives 2 + (-0.8) = 1.2 seconds.
    msg->waitSeconds += static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_usec - start.tv_usec) / 1e6;
  }
  ZccTaskletMsg* msg;
  struct timeval start;
};

// Gives null when the message is not of class T, so a handler tests the result before using the
// fields. One message can be viewed as several classes, as ccMsgFileReadonly does to find its type
// word.
template <typename T>
T* as(ZccTaskletMsg* m) {
  return dynamic_cast<T*>(m);
}

// The console line of a status line that has one in the table.
void statusLine(const StatusLineRow& row, const ZccTaskletMsgStatus* m, const std::string& name) {
  // The first flag that matches decides which inserts are passed, in the order count, name, path,
  // value, parameter. A table row's message must take exactly the inserts of its first matching
  // flag, whatever other flags the row has.
  const uint8_t f = row.consoleFlags;
  if ((f & STLF_IF_128) && m->statusParm != 128) return;
  if (f & STLF_COUNT)
    show(row.consoleMsg, grouped(static_cast<uint64_t>(m->extraCount)).c_str(), name.c_str());
  else if (f & STLF_NAME)
    show(row.consoleMsg, name.c_str());
  else if (f & STLF_PATH)
    show(row.consoleMsg, fsOf(m), orEmpty(m->hlName), orEmpty(m->llName));
  else if (f & STLF_VALUE)
    show(row.consoleMsg, m->value);
  else if (f & STLF_PARAMETER)
    show(row.consoleMsg, m->statusParm);
  else
    show(row.consoleMsg);
  // The cursor goes back to the start of the line, so whatever is printed next overwrites this
  // status.
  if (f & STLF_RETURN) fputc('\r', stdout);
}

// Leaves the answer in the message's answer field, whatever its class.
void setAnswer(ZccTaskletMsg* m, int value) {
  // ccReplyOf may give null, and the answer is then not stored. Handlers that also return the
  // answer still pass it on that way.
  if (int* r = ccReplyOf(m)) *r = value;
}

}  // namespace

uint16_t cgMsgGetCompMsgId(int componentType) {
  switch (componentType) {
    case 1: return 13019;
    case 2: return 13020;
    case 3: return 13021;
    default: return 13022;
  }
}

// The width is that of the format string, with its "%s" counted as two characters: 10 + 2 = 12.
// The abort timer runs from here on, while the progress timer is first made by ccStatusOutput.
ZclBStatusOutput::ZclBStatusOutput()
    : stdoutRedirected(clUtIsStdoutRedirected()),
      spinnerWidth(static_cast<uint16_t>(strlen(progressStyles[0]) + 2)) {
  abortTimer = dsCreateTimer();
  dsStartTimer(abortTimer, kInterval);
  clcGetScreenSize(&screenRows, &screenCols);
}

ZclBStatusOutput::~ZclBStatusOutput() {
  // The progress timer is still null when no message came through ccStatusOutput.
  if (progressTimer) dsDestroyTimer(progressTimer);
  if (abortTimer) dsDestroyTimer(abortTimer);
}

int ZclBStatusOutput::ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  // The base class handles the message first. The progress timer is then restarted, so the spinner
  // waits until no message has arrived for kInterval seconds. An abort by the user replaces the
  // return code of the message.
  int rc = ZccBStatusOutput::ccStatusOutput(block, msg);
  if (!progressTimer) progressTimer = dsCreateTimer();
  dsStartTimer(progressTimer, kInterval);
  return CheckForUserAbort() == 1 ? RC_USER_ABORT : rc;
}

int ZclBStatusOutput::CheckForUserAbort() {
  // The cheap flags are tested before the timer and the keyboard. A quiet run or one with
  // redirected output does not poll for keys, so it cannot be stopped from here by typing Q.
  if (!userCanceled && !quiet && !stdoutRedirected && dsHasTimerPopped(abortTimer) && !typedAheadWaiting()) {
    char key = 0;
    if (psKeyhit(&key)) {
      if (toupper(static_cast<unsigned char>(key)) == 'Q') {
        nlprintf(11350);
        fflush(stdout);
        // Stopping takes two keys: the first Q brings up message 11350 and the second confirms.
        // With any other second key the operation goes on.
        int next = psGetkey();
        // Nothing in these methods resets the flag, so once it is set each later call returns 1
        // without polling, and the callers turn that into RC_USER_ABORT.
        if (toupper(next) == 'Q') userCanceled = 1;
      } else {
        // Typed ahead for a prompt (a volume name): given back, as dropping it would cut
        // the answer's first character; the prompt's read takes it first.
        ungetc(static_cast<unsigned char>(key), stdin);
      }
    }
    // Restarted after the key has been dealt with, so time spent waiting for the second key does
    // not shorten the next interval.
    dsStartTimer(abortTimer, kInterval);
  }
  return userCanceled;
}

int ZclBStatusOutput::ccPeriodicUpdate(ZccStatusBlock* block) {
  // The lines of the last round, when they go to a file.
  if (stdoutRedirected) fflush(stdout);
  // Without a block there are no counts to show, and a quiet run shows none, but an abort already
  // recorded is still reported to the caller.
  if (quiet || !block) return CheckForUserAbort() == 1 ? RC_USER_ABORT : RC_CONTINUE;
  // A count that passed several steps at once shows the last of them only.
  struct Counter {
    // Each entry pairs a count of the block with the member that remembers the last step shown.
    // The pointer lets the loop update that member, so the next call continues from there.
    uint32_t now;
    uint32_t* last;
    unsigned msg;
  } counters[] = {{static_cast<uint32_t>(block->doneCount), &lastProcessed, 1898},
                  {static_cast<uint32_t>(block->cacheAdded), &lastCacheAdded, 2200},
                  {static_cast<uint32_t>(block->cacheExamined), &lastCacheExamined, 2201}};
  for (Counter& c : counters) {
    // With 500 shown last and the count now 1730, the test 1730 >= 1000 holds, the member becomes
    // 1730 / 500 * 500 = 1500, and one line with 1500 is printed. The next line is due at 2000,
    // not at 2230.
    if (c.now != *c.last && c.now >= *c.last + kStep) {
      *c.last = c.now / kStep * kStep;
      char buf[48];
      const char* n = numFormatUint32ToString(*c.last, buf, 35, 0);
      nlprintf(c.msg, n ? n : "");
    }
  }
  if (!stdoutRedirected) {
    if (eraseProgress) {
      // Overwrites the spinner with blanks and returns to the start of the line. With a spinner
      // width of 12 that is 34 blanks, the extra 22 being room for the inserted value.
      printf("%*s\r", static_cast<int>(spinnerWidth + 22), "");
      fflush(stdout);
    } else if (progressTimer && dsHasTimerPopped(progressTimer)) {
      spinnerIndex = static_cast<uint16_t>((spinnerIndex + 1) % 4);
      char value[64] = "";
      // The percentage wins when both displays are switched on, and transferBytes is then taken as
      // the percentage itself instead of a byte count. With neither switched on the brackets stay
      // empty.
      if (showBytes == 1 && !showPercent) {
        numFormatUint64ToMegKB(block->transferBytes, value, 12);
      } else if (showPercent) {
        snprintf(value, sizeof value, "%3d %%", static_cast<int>(block->transferBytes));
      }
      char line[128];
      // The value holds at most 63 characters and the format adds 8, so the line fits its buffer
      // and n is the number of characters really written, which the backspaces below depend on.
      int n = snprintf(line, sizeof line, progressStyles[spinnerIndex], value);
      fputs(line, stdout);
      fflush(stdout);
      // Exactly as many backspaces as characters printed bring the cursor back to where the
      // spinner began, so the next frame or message line overwrites it. The progress timer is not
      // restarted here, but by ccStatusOutput.
      for (int i = 0; i < n; ++i) fputc('\b', stdout);
      fflush(stdout);
    }
  }
  return CheckForUserAbort() == 1 ? RC_USER_ABORT : RC_CONTINUE;
}

void ZclBStatusOutput::wrap(unsigned printed, int limit) {
  // Besides leaving files without extra line breaks, this keeps a zero screen width from reaching
  // the modulo below.
  if (stdoutRedirected || screenCols <= 0) return;
  // Breaks the line when the result text would come too close to the right edge. On 80 columns
  // with a spinner width of 12 and a limit of 2 the bound is 70: after 150 characters the column
  // is 70 and the line goes on, after 151 it is 71 and a newline is written.
  const int column = static_cast<int>(printed % static_cast<unsigned>(screenCols));
  if (column > screenCols - spinnerWidth + limit) fputc('\n', stdout);
  fflush(stdout);
}

// ---- Per-object lines ----

int ZclBStatusOutput::ccMsgSent(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  // The line is built in pieces: time, retry count, verb, then size and name, with their lengths
  // summed in printed. wrap() uses that sum to decide whether the result text still fits on the
  // same line.
  auto* m = as<ZccTaskletMsgSent>(msg);
  if (!m || quiet || m->itemKind == TXN_ITEM_ARCH_DIR_UPD) return RC_CONTINUE;
  // For function states 20 and 28 sent objects get no line at all.
  if (block && (block->funcState == 20 || block->funcState == 28)) return RC_CONTINUE;
  unsigned printed = timeStamp();
  const bool localDeleted = m->itemKind == TXN_ITEM_LOCAL_DELETED;
  if (m->retryCount != 0 && !localDeleted) printed += show(11123, static_cast<int>(m->retryCount));
  switch (txnItemLineOf(m->itemKind)) {
    case TxnItemLine::kFile: printed += show(m->isSpecial ? 11138 : 11124); break;
    case TxnItemLine::kNormalFile: printed += show(11124); break;
    case TxnItemLine::kDirectory: printed += show(11127); break;
    case TxnItemLine::kSymbolicLink: printed += show(11126); break;
    case TxnItemLine::kExpiring: printed += show(11128); break;
    case TxnItemLine::kDeleting: printed += show(11129); break;
    case TxnItemLine::kRetentionEvent: printed += show(11130); break;
    case TxnItemLine::kUpdating: printed += show(11131); break;
    case TxnItemLine::kHardLink: printed += show(11125); break;
    case TxnItemLine::kImage: printed += show(11132); break;
    case TxnItemLine::kObjectSet: printed += show(1142); break;
    case TxnItemLine::kDeletingGroup: printed += show(1296); break;
    case TxnItemLine::kNamedObject: printed += show(11133); break;
    case TxnItemLine::kNone: break;
  }
  // A local deletion has its own text, picked by success or failure, and shows no size. A group
  // object is named by its file space alone, so its other name parts are passed as empty strings.
  if (localDeleted) printed += show(m->value == 0 ? 11553 : 11554, fsOf(m), orEmpty(m->hlName), orEmpty(m->llName));
  else if (m->itemKind == TXN_ITEM_GROUP_OBJECT) printed += show(11167, grouped(m->size).c_str(), fsOf(m), "", "");
  else printed += show(11167, grouped(m->size).c_str(), fsOf(m), orEmpty(m->hlName), orEmpty(m->llName));
  wrap(printed, 2);
  // A local deletion has already told its result in the text above, so no second result follows.
  if (!localDeleted) {
    switch (m->value) {
      case 0: show(m->cbCode == 96 ? 11134 : 11119); break;
      case RC_READ_FAILED: show(11116); break;
      case 153: show(11117); break;
      case RC_DATA_GREW: show(1360); break;
      // Not stored by this try (the server refused the transaction): the object is sent
      // again, so "could not be processed" would report as failed an object the retry
      // stores; a real failure has a failure line of its own.
      default: show(11159, m->value); break;
    }
    if (m->value != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ccMsgSent: rc %d\n", m->value);
  }
  fflush(stdout);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgRestored(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgRestored>(msg);
  if (!m || quiet) return RC_CONTINUE;
  const cliFuncState_t f = block ? block->funcState : 0;
  // Zero means that no component was named, and the empty string then selects the message forms
  // without a component insert.
  std::string component = m->int1 ? text(cgMsgGetCompMsgId(m->int1)) : "";
  unsigned printed = timeStamp();
  if (m->int2 == 52) {
    printed += show(25840, orEmpty(m->srcLl));
  } else {
    const bool withSource = m->word == 1;
    // The verb depends on the state and on whether the message names a source. State 28 takes
    // 11141 with a source but 11142 without one, while states 5, 20, 22 and 40 take 11141 either
    // way.
    const bool restore = withSource ? restoreFamily(f) || f == 40 : f == 5 || f == 20 || f == 40 || f == 22;
    const std::string verb = text(restore ? 11141 : 11142);
    // When byte is 2 a blank stands in for the size, so the message keeps its number of inserts.
    const std::string size = m->byte == 2 ? std::string(" ") : grouped(m->value1);
    // A root file space does not double the slash of the path.
    const char* destFs = baFsPrefix(m->fsName, m->hlName);
    if (withSource) {
      const std::string srcFs = baFsPrefix(m->srcFs, m->srcHl);
      if (!component.empty())
        printed += show(11102, verb.c_str(), size.c_str(), destFs, orEmpty(m->hlName), orEmpty(m->llName),
                        srcFs.c_str(), orEmpty(m->srcHl), orEmpty(m->srcLl), component.c_str());
      else
        printed += show(11172, verb.c_str(), size.c_str(), destFs, orEmpty(m->hlName), orEmpty(m->llName),
                        srcFs.c_str(), orEmpty(m->srcHl), orEmpty(m->srcLl));
    } else if (!component.empty()) {
      printed += show(11103, verb.c_str(), size.c_str(), destFs, orEmpty(m->hlName), orEmpty(m->llName),
                      component.c_str());
    } else {
      printed += show(11171, verb.c_str(), size.c_str(), destFs, orEmpty(m->hlName), orEmpty(m->llName));
    }
    show(11120);
    // The first character of the note is not printed. Testing for a non-empty note keeps noteText
    // + 1 within the string, at worst on its terminator.
    if (m->noteText && *m->noteText)
      show(1139, destFs, orEmpty(m->hlName), orEmpty(m->llName), m->noteText + 1);
  }
  wrap(printed, 0);
  fflush(stdout);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgDirRest(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  if (!m || quiet) return RC_CONTINUE;
  show(11146, fsOf(m), orEmpty(m->hlName), orEmpty(m->llName), "/");
  return RC_CONTINUE;
}

// ---- Status lines ----

int ZclBStatusOutput::ccMsgStatus(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgStatus>(msg);
  if (!m) return RC_CONTINUE;
  const cliFuncState_t f = block ? block->funcState : 0;
  const std::string composed = fullName(m);
  // The name parts can compose to nothing, and the file-space name then stands in so that the line
  // does not end up nameless.
  const std::string name = composed.empty() ? orEmpty(m->fsName) : composed;
  const StatusLineRow* row = statusLineRow(m->statusKind);
  // Rows with this flag are printed even in a quiet run. They return at once, so their status kind
  // does not reach the end-of-object handling below.
  if (row && (row->consoleFlags & STLF_QUIET)) {
    statusLine(*row, m, name);
    return RC_CONTINUE;
  }
  if (!quiet) {
    switch (m->statusKind) {
      case ST_WAITING: {
        // For the registry reason with a result code, 1435 is shown instead of the usual detail.
        // Setting detail to 0 then holds back both 11568 and the log entry 1910.
        unsigned detail = waitReasonMsg(m->statusParm, true);
        if (detail == kWaitReasonRegistry && m->resultCode != 0) {
          show(1435);
          detail = 0;
        }
        if (detail) {
          show(11568);
          show(detail);
          if (detail == kWaitReasonRegistry) psLogNlsMsg(1910, 4, 1, "Registry");
        }
        fputc('\n', stdout);
        break;
      }
      // Written as it stands and not used as a format, so percent signs in the text do no harm.
      case ST_TEXT: case ST_TEXT_2: fputs(orEmpty(m->extraText), stdout); break;
      case ST_FS_UNREACHABLE: show(1525, name.c_str()); show(1526); break;
      default:
        if (row && row->consoleMsg) statusLine(*row, m, name);
        break;
    }
  }
  std::string display;
  // Image functions are named by their file space. For the others a system object name comes
  // before the path when statusParm is set. This name is needed in quiet runs too, as failure
  // lines are shown there as well.
  if (f == CLI_FUNC_IMAGE || f == CLI_FUNC_IMAGE_15 || f == CLI_FUNC_IMAGE_21) display = orEmpty(m->fsName);
  else if (m->statusParm != 0 && m->sysObjName && *m->sysObjName) display = m->sysObjName;
  else display = composed;
  if (m->statusKind == ST_OBJECT_END) {
    // An object that was not found is not counted as failed here, because it gets message 1016
    // below. Failed objects in the block turn the end line into a failure for backups and
    // archives, but just when a file list was given.
    const bool failed = m->resultCode != 0 && m->resultCode != RC_NOT_FOUND;
    // Consumers add to the block's failed count while this runs on the message loop's thread.
    const bool failedObjects =
        block && __atomic_load_n(&block->failedCount, __ATOMIC_RELAXED) != 0 && zorcCB.fileListGiven;
    if (m->resultCode == RC_NOT_FOUND) {
      fileSpec_t* fs = fmNewFileSpec(orEmpty(m->fsName), orEmpty(m->hlName), orEmpty(m->llName));
      if (!fs) return RC_NO_MEMORY;
      show(1016, orEmpty(fmGetFullName(fs)));
      fmDeleteFileSpec(fs);
    }
    const char* d = display.c_str();
    // Shows a line and logs it with the same number and inserts: severity 5 for the failure lines,
    // 4 for the completion lines. It captures d, which points into display, so display must not
    // change while this is in use.
    auto logged = [&](unsigned n, int sev, auto... inserts) {
      show(n, d, inserts...);
      psLogNlsMsg(n, sev, 1, d, inserts...);
    };
    switch (f) {
      case CLI_FUNC_BACKUP_INCR: case CLI_FUNC_GROUP_27:
        if (failed || failedObjects) logged(1804, 5);
        else if (!quiet) logged(11331, 4);
        break;
      case CLI_FUNC_BACKUP_SEL:
        // Nothing was processed for this block, so the file specification is reported as
        // unmatched. flaggedPath makes sure that this happens once per block and not at the end of
        // each further object.
        if (block && block->doneCount == 0 && !block->flaggedPath) {
          fileSpec_t* fs = fmNewFileSpec(orEmpty(m->fsName), orEmpty(m->hlName), orEmpty(m->llName));
          if (fs) {
            show(1016, orEmpty(fmGetFullName(fs)));
            fmDeleteFileSpec(fs);
          }
          block->flaggedPath = 1;
        }
        if (failed || failedObjects) {
          // A statusParm of 0 or 0x4000000 is replaced by the failed count of the block. With 3
          // failures and a statusParm of 0 the line shows 3, and with a statusParm of 12 it shows
          // 12.
          const int reason = m->statusParm == 0x4000000 || m->statusParm == 0
                                 ? (block ? block->failedCount : 0)
                                 : m->statusParm;
          logged(1802, 5, reason);
        } else {
          logged(11145, 4);
        }
        if (zorcCB.detail == 1) show(1760, d, m->statusValue, m->value);
        break;
      case CLI_FUNC_ARCHIVE:
        // Archive ends go to the console through show() and, unlike those of backups, not to the
        // log.
        if (failed || failedObjects) show(1803, d);
        else if (!quiet) show(11330, d);
        break;
      case CLI_FUNC_IMAGE: case CLI_FUNC_IMAGE_15: case CLI_FUNC_IMAGE_21:
        // Since failed leaves out RC_NOT_FOUND, the one image state for which a missing object is
        // a failure has to test for it here.
        if (failed || (f == CLI_FUNC_IMAGE_15 && m->resultCode == RC_NOT_FOUND)) show(1813, d);
        else if (!quiet) show(1812, d);
        break;
      case CLI_FUNC_EXPIRE:
        if (failed) logged(1885, 5, m->statusParm);
        else if (!quiet) logged(1884, 4);
        break;
      case CLI_FUNC_GROUP_25: case CLI_FUNC_GROUP_26: case CLI_FUNC_VMFULL:
        // Any failed object in the block makes the whole group fail, with or without a file list.
        if (failed || (block && block->failedCount != 0)) logged(1954, 5);
        else if (!quiet) logged(1955, 4);
        break;
      case CLI_FUNC_GROUP_DELETE:
        if (failed) logged(1292, 5, m->statusParm);
        else if (!quiet) logged(1291, 4);
        break;
      default: break;
    }
  } else if (m->statusKind == ST_OBJECT_STOPPED && !userCanceled) {
    // The label is a message of its own whose text becomes an insert of 1999. A user who stopped
    // the run gets no such line, whether the stop is known from the flag or from the result code.
    unsigned label;
    switch (f) {
      case CLI_FUNC_BACKUP_INCR: label = 11042; break;
      case CLI_FUNC_BACKUP_SEL: label = 11041; break;
      case CLI_FUNC_ARCHIVE: label = 11043; break;
      case CLI_FUNC_IMAGE: case CLI_FUNC_IMAGE_15: case CLI_FUNC_IMAGE_21: label = 15009; break;
      case CLI_FUNC_EXPIRE: label = 1886; break;
      case CLI_FUNC_GROUP_DELETE: label = 1293; break;
      // Shares its label with the default case but names the file space instead of the path.
      case CLI_FUNC_VSS_BACKUP: label = 11013; display = orEmpty(m->fsName); break;
      default: label = 11013; break;
    }
    if (m->resultCode != RC_USER_ABORT) show(1999, text(label).c_str(), display.c_str());
  }
  return RC_CONTINUE;
}

// ---- Failures ----

int ZclBStatusOutput::ccMsgFailed(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFailed>(msg);
  if (!m) return RC_CONTINUE;
  const cliFuncState_t f = block ? block->funcState : 0;
  std::string hl = orEmpty(m->hlName), ll = orEmpty(m->llName);
  // For these states the object is a whole file space, so the failure lines and the recorded
  // failure name that alone.
  if (f == 14 || f == 15 || f == 21) hl.clear(), ll.clear();
  const int rc = m->rc;
  // A name the locale cannot convert is shown with its bytes escaped: the message
  // formatter prints such an insert as nothing, and the failed object would go unnamed.
  if (rc == RC_FIO_LOCALE_ENTRY) hl = escapeUnconvertible(hl), ll = escapeUnconvertible(ll);
  const char* fs = baFsPrefix(m->fsName, hl.c_str());
  // For this kind of message a skip is shown and any other code is just traced. Both return before
  // the code is mapped or added to the block's failures.
  if (m->msgId == ZCC_MSG_FAILED_RS) {
    if (rc == RC_SKIP) {
      show(11122);
      show(1375, fs, hl.c_str(), ll.c_str());
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Object %s%s%s failed rc=%d\n", fs, hl.c_str(), ll.c_str(), rc);
    }
    return RC_CONTINUE;
  }
  // An excluded object, like a skipped one below, gets a single line and is not added to the
  // block's failures.
  if (rc == RC_EXCLUDED) {
    show(1115, fs, hl.c_str(), ll.c_str());
    return RC_CONTINUE;
  }
  if (rc == RC_SKIP) {
    show(1375, fs, hl.c_str(), ll.c_str());
    return RC_CONTINUE;
  }
  static const int quietCodes[] = {184, 186, 258, 650, 651, 652, 657, 659, 662, 663, 668, 671, 672, 673, 702, 703, 918};
  bool listed = false;
  for (int q : quietCodes) listed = listed || q == rc;
  if (!listed) {
    timeStamp();
    show(1228, fs, hl.c_str(), ll.c_str());
  }
  if (rc == 153) {
    // This message goes to standard error, so buffered standard output is flushed first to keep
    // the lines in order on a shared terminal.
    fflush(stdout);
    nlfprintf(stderr, 14037, fs, hl.c_str(), ll.c_str());
    return RC_CONTINUE;
  }
  // Code 258 is in the list above too, so it ends here with no line printed and nothing recorded.
  if (rc == 258) return RC_CONTINUE;
  // The mapped value is a message number. Those listed are printed directly, 1104 and 1105 under
  // other numbers, and the rest go through the return-code log with the original code beside them.
  const unsigned mapped = ZccRCMap::ccMap(rc);
  switch (mapped) {
    case 1104: show(1008, fs, hl.c_str(), ll.c_str()); break;
    case 1105: show(1007, fs, hl.c_str(), ll.c_str()); break;
    case 1246: show(1246, 1279); break;
    case 2135: show(2135); break;
    case 2136: show(2136); break;
    case 2137: show(2137, m->bytesBefore); break;
    default: ZccRCLog::kivo(nullptr, 7, mapped, rc, fs, hl.c_str(), ll.c_str(), 0); break;
  }
  // The block keeps both the original and the mapped code. The names are recorded as adjusted
  // above, so an unreadable name is stored in its escaped form.
  if (block) block->ccAddFailure(f, static_cast<uint32_t>(rc), mapped, fs, hl.c_str(), ll.c_str());
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgObjFailed(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  timeStamp();
  const std::string name = m ? fullName(m) : "";
  // A skip is shown but not raised as a return code. The code of the message is returned in both
  // cases, so the caller sees the failure, unlike with ccMsgFailed, which returns RC_CONTINUE.
  if (msg->value == RC_SKIP) {
    show(1375, name.c_str(), "", "");
  } else {
    show(11122);
    raise(11122);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Object '%s' failed rc=%d\n", name.c_str(), msg->value);
  }
  return msg->value;
}

int ZclBStatusOutput::ccMsgMissingComponent(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  if (m && m->llName && *m->llName) {
    show(11122);
    raise(11122);
    show(1300, m->llName);
    raise(1300);
  }
  return RC_CONTINUE;
}

// ---- Waits, keys, reopening ----

int ZclBStatusOutput::ccMsgWait(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgWait>(msg);
  if (!m) return RC_CONTINUE;
  // Reports the failed wait and asks nothing, so the reply in the message is left as it was.
  if (m->subCode == WAIT_SUB_FAILED) {
    if (!quiet) show(1114);
    return RC_CONTINUE;
  }
  // Stands in for a volume or second text that is missing or empty, so the prompt has no blank
  // insert. The answer travels in the reply field, while the return value is RC_CONTINUE whatever
  // the user chose.
  const std::string dflt = text(18502);
  const std::string name = fullName(m);
  PromptClock clock(m);
  m->reply = ciDoMountPrompt(name.c_str(), m->volume && *m->volume ? m->volume : dflt.c_str(),
                             m->text2 && *m->text2 ? m->text2 : dflt.c_str(), m->waitType != 0, m->waitReason != 0);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgKey(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgKey>(msg);
  if (!m) return RC_CONTINUE;
  // Under the scheduler nobody can type a key, so the request is refused before anything is
  // printed.
  if (ScheduleMode == 1) {
    m->reply = RC_RW_NO_KEY;
    return RC_RW_NO_KEY;
  }
  show(11400);
  if (m->name1 && m->name2 && m->name3) show(11019, m->name1, m->name2, m->name3);
  // Room for 64 characters and the terminator. The copy below is limited by this size, so the
  // buffer behind keyRing must hold at least 65 bytes.
  char key[65] = {};
  PromptClock clock(m);
  int rc = zrcKeyPrompt(key, m->msgId == ZCC_MSG_KEY_RS ? 1 : 0);
  if (rc == 0 && m->keyRing) snprintf(static_cast<char*>(m->keyRing), sizeof key, "%s", key);
  // Wiped on success and on failure alike, before the function returns, so that the key does not
  // stay on the stack.
  encWipe(key, sizeof key);
  m->reply = rc;
  return rc == 0 ? RC_CONTINUE : rc;
}

int ZclBStatusOutput::ccMsgEncNotAuthorized(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  if (m && m->fsName && m->hlName && m->llName) {
    show(1101, m->fsName, m->hlName, m->llName);
    raise(1101);
  }
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgReopen(ZccStatusBlock*, ZccTaskletMsg* msg) {
  switch (msg->subCode) {
    case REOPEN_SUB_BEGIN:
      fputc('\n', stdout);
      show(1809);
      raise(1809);
      fflush(stdout);
      break;
    case REOPEN_SUB_ENDED: show(11551); break;
    case REOPEN_SUB_3: fputc('\n', stdout); break;
    case REOPEN_SUB_DONE: show(11552); raise(11552); break;
    case REOPEN_SUB_TEXT: {
      auto* r = as<ZccTaskletMsgReopen>(msg);
      show(11025, r ? orEmpty(r->text) : "");
      raise(11025);
      fflush(stdout);
      break;
    }
    default: break;
  }
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgFsRenamePrompt(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgNamePrompt>(msg);
  if (!m) return RC_CONTINUE;
  // With no file space to rename there is nothing to ask, and the answer is no.
  if (!m->fsName || !*m->fsName) {
    m->reply = RC_ANS_RENAME_NO;
    return RC_ANS_RENAME_NO;
  }
  show(11094, m->fsName, m->fsName, m->fsName, m->fsName);
  show(11401);
  show(11090);
  show(11091);
  show(11092);
  show(11093);
  show(11410);
  show(11422);
  PromptClock clock(m);
  // Indexed by the menu choice less one: choice 2 gives answers[1], which is 953, and choice 5
  // aborts. The range test below must come before the lookup.
  static const int answers[] = {952, 953, 954, 955, RC_USER_ABORT};
  int a = CheckResp(11422, nullptr);
  if (a < 1 || a > 5) return 0;
  m->reply = answers[a - 1];
  return m->reply;
}

// ---- Ends of objects and operations ----

int ZclBStatusOutput::ccMsgStart(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }
// These events need no console line. Returning RC_CONTINUE lets the operation go on.
int ZclBStatusOutput::ccMsgRestoring(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }
int ZclBStatusOutput::ccMsgWakeup(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }
int ZclBStatusOutput::ccMsgDataUnavailable(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }
int ZclBStatusOutput::ccMsgDataSkipped(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }
int ZclBStatusOutput::ccMsgSizeExceeded(ZccStatusBlock*, ZccTaskletMsg*) { return RC_CONTINUE; }

int ZclBStatusOutput::ccMsgFinished(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  const cliFuncState_t f = block ? block->funcState : 0;
  if (quiet || f == 40) return RC_CONTINUE;
  const std::string label = text(restoreFamily(f) ? 11139 : 11140);
  if (msg->value != 0) {
    show(11161, label.c_str());
    raise(11161);
  } else {
    show(11160, label.c_str());
  }
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgEncWrongKey(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  if (msg->value != 0) show(1469, m ? fsOf(m) : "", m ? orEmpty(m->hlName) : "", m ? orEmpty(m->llName) : "");
  else show(8013);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgEncSkipChecksum(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  show(8052, m ? fsOf(m) : "", m ? orEmpty(m->hlName) : "", m ? orEmpty(m->llName) : "");
  raise(8052);
  return RC_CONTINUE;
}

// ---- Conflicts ----

int ZclBStatusOutput::ccMsgFileExists(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFileError>(msg);
  if (!m) return RC_CONTINUE;
  const char* fs = fsOf(m);
  const char* hl = orEmpty(m->hlName);
  const char* ll = orEmpty(m->llName);
  // The type is read from two parts of the word: the exact value 2048 marks a special object, and
  // a value of 2 in the low three bits marks a directory. Since 2048 has those bits clear, an
  // object cannot be both.
  const bool special = m->word == 2048;
  const bool dir = (m->word & 7) == 2;
  int answer;
  bool skip = false;
  // Actions 2 and 4 replace without asking, action 1 asks, and any other value keeps the existing
  // file and reports the skip.
  if (m->action == 2 || m->action == 4) {
    answer = RC_ANS_YES;
  } else if (m->action == 1) {
    PromptClock clock(m);
    fputc('\n', stdout);
    if (special) {
      show(11673, orEmpty(m->secondName));
      show(11674);
      answer = CheckResp(11675, nullptr) == 1 ? RC_ANS_YES : RC_ANS_NO;
      skip = answer == RC_ANS_NO;
    } else {
      show(11400);
      show(dir ? 11503 : 11502, fs, hl, ll);
      show(11401);
      show(11404, 1);
      show(11405, 2);
      show(11406, 3);
      show(11408, 4);
      show(11410);
      show(11422);
      // Choices 1 and 2 leave skip false. Choice 3 and unexpected results mean no, and choice 4
      // gives 905; all of these print the skip line below. An abort prints none.
      switch (CheckResp(11422, nullptr)) {
        case 1: answer = RC_ANS_YES; break;
        case 2: answer = 904; break;
        case 4: answer = 905; skip = true; break;
        case 5: answer = RC_USER_ABORT; break;
        default: answer = RC_ANS_NO; skip = true; break;
      }
    }
  } else {
    answer = RC_ANS_NO;
    skip = true;
  }
  if (skip) {
    const unsigned n = special ? 11676 : dir ? 1947 : 1946;
    show(n, fs, hl, ll);
    raise(n);
  }
  m->reply = answer;
  return answer;
}

namespace {
// Redirected input counts as able to answer, so replies can be piped in without a terminal.
// Scheduler mode rules out prompting in either case.
bool mayPrompt() { return ScheduleMode != 1 && (psCanPrompt() || clUtIsStdinRedirected()); }
}  // namespace

// The retry-or-skip question of a full disk or too many links: without a prompt
// (scheduler, no terminal, directory-service restore) the answer is unasked.
int ZclBStatusOutput::retryOrSkip(ZccTaskletMsg* msg, unsigned question, bool restoreLabel, int unasked) {
  auto* n = as<ZccTaskletMsgName>(msg);
  int answer = unasked;
  if (mayPrompt() && !queryADRest && n) {
    PromptClock clock(msg);
    fputc('\n', stdout);
    show(11400);
    show(question, text(restoreLabel ? 11139 : 11140).c_str(), fsOf(n), orEmpty(n->hlName), orEmpty(n->llName));
    raise(question);
    show(11401);
    show(11409, 1);
    show(11406, 2);
    show(11410);
    // The choice line itself, as every other question prints it: without it the
    // program would wait with no prompt on the screen.
    show(11420);
    // The question is answered by menu position, not by code: 1 retries, 2 skips, 3 aborts. An
    // unexpected result becomes RC_CONTINUE.
    switch (CheckResp(11420, nullptr)) {
      case 1: answer = RC_ANS_RETRY; break;
      case 2: answer = RC_ANS_SKIP; break;
      case 3: answer = RC_USER_ABORT; break;
      default: answer = RC_CONTINUE; break;
    }
  }
  // The decision, an abort included, is left in the message. The return value is RC_CONTINUE in
  // all cases, so the caller has to read the answer field.
  setAnswer(msg, answer);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgDiskFull(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  // 111 is the answer stored when no question can be put.
  return retryOrSkip(msg, 11501, restoreFamily(block ? block->funcState : 0), 111);
}

int ZclBStatusOutput::ccMsgTooManyLinks(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  const cliFuncState_t f = block ? block->funcState : 0;
  // Fewer states take the restore label here than for a full disk: 20 and 28 get the other one.
  return retryOrSkip(msg, 11670, f == 5 || f == 22, 6706);
}

int ZclBStatusOutput::ccMsgAccessDenied(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFileError>(msg);
  auto* n = as<ZccTaskletMsgName>(msg);
  fputc('\n', stdout);
  // An answer already given for all objects skips this one without another question.
  const bool answered = m && m->applyAll;
  const bool directory = m ? (m->word & 7) == 2 : false;
  int answer;
  if (answered) {
    answer = RC_ANS_SKIP;
  } else {
    PromptClock clock(msg);
    show(11400);
    show(directory ? 11504 : 11500, n ? fsOf(n) : "", n ? orEmpty(n->hlName) : "", n ? orEmpty(n->llName) : "");
    show(11401);
    // A directory offers neither of the first two file choices, so the same number means different
    // things in the two menus: 3 skips a file but aborts at a directory. Keep each switch in step
    // with the lines printed above it.
    if (!directory) {
      show(11402, 1);
      show(11403, 2);
      show(11406, 3);
      show(11407, 4);
      show(11410);
      show(11422);
      switch (CheckResp(11422, nullptr)) {
        case 2: answer = 904; break;
        case 3: answer = RC_ANS_SKIP; break;
        case 4: answer = 905; break;
        case 5: answer = RC_USER_ABORT; break;
        default: answer = RC_ANS_RETRY; break;
      }
    } else {
      show(11406, 1);
      show(11507, 2);
      show(11410);
      show(11420);
      switch (CheckResp(11420, nullptr)) {
        case 1: answer = RC_ANS_SKIP; break;
        case 2: answer = 905; break;
        case 3: answer = RC_USER_ABORT; break;
        default: answer = RC_ANS_RETRY; break;
      }
    }
  }
  setAnswer(msg, answer);
  return answer;
}

int ZclBStatusOutput::ccMsgFileReadonly(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* e = as<ZccTaskletMsgFileError>(msg);
  auto* f = as<ZccTaskletMsgFailed>(msg);
  auto* n = as<ZccTaskletMsgName>(msg);
  // The type word is taken from whichever class the message has. With neither it is 0, which
  // selects the file message 1946. The answer is the return value alone, and the message's answer
  // field is left untouched.
  const uint16_t type = e ? e->word : f ? f->word : 0;
  const unsigned number = (type & 7) == 2 ? 1947 : 1946;
  show(number, n ? fsOf(n) : "", n ? orEmpty(n->hlName) : "", n ? orEmpty(n->llName) : "");
  raise(number);
  return RC_ANS_NO;
}

int ZclBStatusOutput::ccMsgWaitMsg(ZccStatusBlock*, ZccTaskletMsg*) {
  if (quiet) return RC_CONTINUE;
  show(11121);
  show(1114);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgWaitForFiles(ZccStatusBlock*, ZccTaskletMsg*) {
  show(1247);
  fputc('\n', stdout);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgRestartNotPossible(ZccStatusBlock*, ZccTaskletMsg* msg) {
  show(1249);
  raise(1249);
  show(1250);
  raise(1250);
  PromptClock clock(msg);
  // Just choice 2 stops the run; any other result tries again.
  const int answer = CheckResp(1249, nullptr) == 2 ? RC_USER_ABORT : RC_ANS_RETRY;
  setAnswer(msg, answer);
  return answer;
}

// ---- Backup-set volumes ----

namespace {

// Up to two attempts at a volume name on standard error; true with a name in out.
bool askVolume(char* out, size_t size, bool clearCode) {
  // Counts empty lines, not questions. A name that does not exist sets the count back to 0, so the
  // input empty, wrong name, empty, empty gives up after the fourth line. End of input gives up at
  // once.
  for (int attempt = 0; attempt < 2;) {
    fflush(stdout);
    fputc('\n', stderr);
    // The prompt goes to standard error, so it is still seen when standard output is redirected.
    nlfprintf(stderr, 11356);
    fputc(' ', stderr);
    fflush(stderr);
    char line[1281] = "";
    if (!fgets(line, sizeof line, stdin)) return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    fputc('\n', stderr);
    if (!n) {
      ++attempt;
      continue;
    }
    int existsRc = 0;
    // Just volumes kept as files can be checked by name. For other locations the name is accepted
    // as typed.
    if (zorcCB.location == LOC_FILE && !fioFileExists(line, &existsRc)) {
      nlfprintf(stderr, 297, line);
      // Return codes recorded so far are cleared before the question is asked again. A result of 0
      // means that this failed, which is reported and traced, but the prompt continues.
      if (clearCode && gRC && gRC->clearAllRC() == 0) {
        nlprintf(9999, trSrcFile, __LINE__, "clearAll() failed.");
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "clearAll() failed.\n");
      }
      attempt = 0;
      continue;
    }
    snprintf(out, size, "%s", line);
    return true;
  }
  return false;
}

int volume(ZccTaskletMsg* msg, bool clearCode) {
  auto* m = dynamic_cast<ZccTaskletMsgBackupset*>(msg);
  if (!m || !m->volume) return RC_NO_MEMORY;
  bool have;
  // The name given beforehand serves the first volume and is then emptied, so it is used once and
  // any later request asks the user.
  if (m->volume->secondWord == 1 && zorcCB.backupSetName[0]) {
    snprintf(m->volume->volumeText, sizeof m->volume->volumeText, "%s", zorcCB.backupSetName);
    zorcCB.backupSetName[0] = '\0';
    have = true;
  } else {
    PromptClock clock(msg);
    have = askVolume(m->volume->volumeText, sizeof m->volume->volumeText, clearCode);
  }
  // Tells the caller whether the volume is a tape. It is set even when no name was obtained.
  m->volume->answer = zorcCB.location == LOC_TAPE ? 1 : 0;
  return have ? RC_CONTINUE : RC_USER_ABORT;
}

}  // namespace

// The two requests differ in one point: this one leaves recorded return codes alone after a wrong
// name, the other clears them.
int ZclBStatusOutput::ccMsgQueryBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) { return volume(msg, false); }
int ZclBStatusOutput::ccMsgBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) { return volume(msg, true); }

// ---- Restartable restores ----

int ZclBStatusOutput::ccMsgRestartRsmPrompt(ZccStatusBlock*, ZccTaskletMsg* msg) {
  // No question is put: the restart option decides, and the result is both stored and returned.
  const int answer = zorcCB.restart ? 272 : 0;
  setAnswer(msg, answer);
  return answer;
}

int ZclBStatusOutput::ccMsgRestartRsmFailed(ZccStatusBlock*, ZccTaskletMsg* msg) {
  show(1339);
  raise(1339);
  setAnswer(msg, 0);
  return 0;
}

int ZclBStatusOutput::ccMsgRestartRsmComplete(ZccStatusBlock*, ZccTaskletMsg* msg) {
  show(1338);
  setAnswer(msg, 0);
  return 0;
}

// ---- Deletions and confirmations ----

int ZclBStatusOutput::deletion(ZccTaskletMsg* msg, unsigned prefix, unsigned suffix, bool noSizeWhenAllOnes) {
  auto* m = as<ZccTaskletMsgSent>(msg);
  auto* n = as<ZccTaskletMsgName>(msg);
  if (quiet || !n) return RC_CONTINUE;
  const uint64_t size = m ? m->size : 0;
  show(prefix);
  // An all-ones size means that the size is unknown to the expiry line, where a blank is shown
  // instead of 18446744073709551615. A message that carries no size at all is shown with 0.
  const std::string shown = noSizeWhenAllOnes && size == UINT64_MAX ? std::string() : grouped(size);
  show(11167, shown.c_str(), fsOf(n), orEmpty(n->hlName), orEmpty(n->llName));
  show(suffix);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgArchiveDelete(ZccStatusBlock*, ZccTaskletMsg* msg) { return deletion(msg, 11129, 11119, false); }
int ZclBStatusOutput::ccMsgBackupExpire(ZccStatusBlock*, ZccTaskletMsg* msg) { return deletion(msg, 11128, 11119, true); }
int ZclBStatusOutput::ccMsgDeleteGroup(ZccStatusBlock*, ZccTaskletMsg* msg) { return deletion(msg, 1296, 1297, false); }
int ZclBStatusOutput::ccMsgRetentionEvent(ZccStatusBlock*, ZccTaskletMsg* msg) { return deletion(msg, 11130, 11119, false); }
int ZclBStatusOutput::ccMsgBackupDelete(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  // State 41 has its own wording here and also in the confirmation question of
  // ccMsgBackupDeleteConfirm.
  return deletion(msg, block && block->funcState == 41 ? 11464 : 11029, 11119, false);
}

int ZclBStatusOutput::confirm(ZccTaskletMsg* msg) {
  PromptClock clock(msg);
  // The caller prints the question first, as this adds just the yes/no prompt. Anything but a yes
  // counts as an abort by the user.
  const int answer = PromptYN() == 1 ? RC_CONTINUE : RC_USER_ABORT;
  setAnswer(msg, answer);
  return answer;
}

int ZclBStatusOutput::ccMsgArchiveDeleteConfirm(ZccStatusBlock*, ZccTaskletMsg* msg) {
  fputs("\n\n", stdout);
  show(11316);
  return confirm(msg);
}

int ZclBStatusOutput::ccMsgBackupDeleteConfirm(ZccStatusBlock* block, ZccTaskletMsg* msg) {
  fputs("\n\n", stdout);
  if (block && block->funcState == 41) show(11463);
  else if (zorcCB.delType == 2 && !zorcCB.pick) show(11614);
  else show(11100);
  return confirm(msg);
}

int ZclBStatusOutput::ccMsgDestLarger(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* e = as<ZccTaskletMsgFileError>(msg);
  auto* n = as<ZccTaskletMsgName>(msg);
  char size[48] = "";
  // A message of another class has no size field, and 0 is formatted instead. The text is printed
  // on a line of its own and again as an insert of 24318.
  numFormatUint64ToMegKB(e ? e->size1 : 0, size, 14);
  fputc('\n', stdout);
  fputs(size, stdout);
  fputc('\n', stdout);
  show(11021);
  // The temporary string made by fullName lives until the end of this statement, so its characters
  // stay valid while show() formats the message twice.
  show(24318, n ? fullName(n).c_str() : "", size);
  return confirm(msg);
}

int ZclBStatusOutput::ccMsgKRNFRestWarning(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* n = as<ZccTaskletMsgName>(msg);
  fputs("\n\n", stdout);
  show(11021);
  show(24320, n ? fullName(n).c_str() : "");
  return confirm(msg);
}

int ZclBStatusOutput::ccMsgYesNoPrompt(ZccStatusBlock*, ZccTaskletMsg* msg) {
  // The owner supplies the question as finished text, so it is written as it stands. Without an
  // owner or a text, just the yes/no prompt appears.
  if (msg->owner && !msg->owner->questionText.empty()) fputs(msg->owner->questionText.c_str(), stdout);
  return confirm(msg);
}

int ZclBStatusOutput::ccMsgRebootWarning(ZccStatusBlock*, ZccTaskletMsg* msg) {
  // Answered with continue at once, with no text and no prompt.
  setAnswer(msg, RC_CONTINUE);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgFilesProcessed(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFilesProcessed>(msg);
  show(1899, grouped(m ? m->count : 0).c_str());
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgNullSymlink(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* n = as<ZccTaskletMsgName>(msg);
  show(1805, n ? fullName(n).c_str() : "");
  raise(1805);
  return RC_CONTINUE;
}

int ZclBStatusOutput::ccMsgRemoteOperation(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgRemoteOperation>(msg);
  if (!m) return RC_CONTINUE;
  if (m->subCode == REMOTE_SUB) {
    char d[DATE_TEXT_SIZE] = "", t[DATE_TEXT_SIZE] = "";
    dateFmt(&m->date, d, t);
    show(1095);
    show(2004, static_cast<int>(m->kind));
    show(1325, d, t);
    show(2006, orEmpty(m->name));
    unsigned kind;
    // Translates the state of the remote operation into its message, with 2016 for values that are
    // not listed.
    switch (m->flag2) {
      case 1: kind = 2007; break;
      case 2: kind = 2013; break;
      case 3: kind = 2014; break;
      case 4: kind = 2015; break;
      case 9: kind = 2028; break;
      default: kind = 2016; break;
    }
    show(kind);
    show(2008, orEmpty(m->text));
    const std::string source = std::string(baFsPrefix(m->srcFs, m->srcHl)) + orEmpty(m->srcHl) + orEmpty(m->srcLl);
    const std::string dest = std::string(baFsPrefix(m->destFs, m->destHl)) + orEmpty(m->destHl) + orEmpty(m->destLl);
    show(2009, source.c_str());
    // The destination line is left out when all its parts are empty.
    if (!dest.empty()) show(2010, dest.c_str());
    // Bit 4 of flag1 holds back the byte count, and bit 2, tested further down, switches the byte
    // display through ccShowProgressBytes(0). With flag1 equal to 6 both apply. The second test
    // also runs for sub-codes that print no details.
    if ((m->flag1 & 4) == 0) {
      char bytes[48] = "";
      numFormatUint64ToMegKB(m->opValue, bytes, 10);
      show(2024, bytes);
    }
    fputc('\n', stdout);
  }
  if (m->flag1 & 2) ccShowProgressBytes(0);
  return RC_CONTINUE;
}
