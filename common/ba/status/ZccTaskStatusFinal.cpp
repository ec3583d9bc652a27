// The final statistics of a function and the last-backup report.  Each statistics line
// is a catalogue message with its value as insert, sent through the event call by
// destination (console, logs, server).  The report is an HTML page beside the error
// log: the names and messages in it are escaped, and it is written to a new file that
// replaces the old one by rename, so a link in its place is replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuevent.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/listclass.h"
#include "common/ut/numfmt.h"
#include "common/ut/envvars.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/instr.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

enum : int { ATTR_NODE_MODE = 19 };
constexpr uint8_t SESS_NODE_SCHED = 5, kNodePlain = 4;
// Destination bits, joined with | into one value for cuLogEvent: console plus server is 2 | 8 =
// 10. The value 0 sends nothing.
enum : uint8_t { DEST_TRACE = 1, DEST_CONSOLE = 2, DEST_ERRORLOG = 4, DEST_SERVER = 8 };

// The inserts travel as varargs, which check no types, so callers pass c_str() pointers and never
// a std::string. Temporaries behind those pointers live until the call has returned.
std::string msgText(unsigned num, ...) {
  // Formats through the catalogue; "" when the message cannot be had.
  char* text = nullptr;
  va_list ap;
  va_start(ap, num);
  nlvsprintf(&text, num, ap);
  va_end(ap);
  std::string s = text ? text : "";
  // The formatted text is on the heap and is freed here once it has been copied; callers get a
  // plain string with nothing to release.
  if (text) ZORFREE(text);
  return s;
}

// fmt has to hold exactly one string conversion, as nothing here checks it. The result is cut to
// 127 characters.
std::string fmtText(const char* fmt, const char* value) {
  char buf[128];
  snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

// The text is read through the returned pointer and copied before buf goes out of scope; a null
// return becomes an empty insert. The three helpers below work the same way.
std::string int32Text(int32_t v) {
  char buf[32];
  const char* p = numFormatInt32ToString(v, buf, sizeof buf, 0);
  return p ? p : "";
}

std::string uint64Text(uint64_t v) {
  char buf[48];
  const char* p = numFormatUint64ToString(v, buf, sizeof buf);
  return p ? p : "";
}

std::string megKB(uint64_t v) {
  char buf[32];
  const char* p = numFormatUint64ToMegKB(v, buf, 12);
  return p ? p : "";
}

// us is a time in microseconds. A time of 0 does reach this call, from the empty statistics.
std::string rateText(uint64_t bytes, double us) {
  char buf[48];
  const char* p = numCalcXferRate(bytes, us, buf, sizeof buf);
  return p ? p : "";
}

// Takes hundredths of a percent, so 1234 gives "12.34" and 5 gives "0.05".
std::string pct2(int32_t hundredths) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.2f", static_cast<double>(hundredths) / 100.0);
  return buf;
}

// Works in one pass over the input, so the & of an entity just written is not escaped again: "a<b
// & c" gives "a&lt;b &amp; c". Both quote characters are covered, and bytes outside the five cases
// pass unchanged, which keeps multi-byte characters whole.
std::string htmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A catalogue text without its line end (for the report).
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Picks the message that carries the done count. 14957 is also the number emitObjectCounts uses
// for the deleted objects of a backup, and a function not listed falls back to 14953.
unsigned doneMessage(cliFuncState_t f) {
  switch (f) {
    case 0: case 1: case 2: case 14: case 15: case 21: case 16: case 17: case 25: case 26: case 27: case 29:
    case 39: case 42: case 43:
      return 14954;
    case 4: case 36: case 41: return 14957;
    case 5: case 20: case 22: case 28: case 40: return 14955;
    case 6: return 14956;
    default: return 14953;
  }
}

// Used only by emitTransfer, to choose which LAN-free counter is shown.
bool restoreType(cliFuncState_t f) { return f == 5 || f == 6 || f == 20 || f == 22 || f == 28 || f == 40; }

// Functions that show only their done and failed counts (and, for rebinding, the
// rebound ones), and the deletions among them, which count deleted objects.
bool deletionType(cliFuncState_t f) { return f == CLI_FUNC_ARCHIVE_LIKE || f == 36 || f == 41; }
// These functions also skip emitByteCounts, but they still get the lines of emitTransfer.
bool countsOnlyType(cliFuncState_t f) {
  return deletionType(f) || f == CLI_FUNC_RESTORE || f == CLI_FUNC_RETRIEVE || f == 22 || f == 35 ||
         f == CLI_FUNC_DB_RESTORE;
}
// Functions that show no byte counts and no transfer lines at all.
bool noTransferType(cliFuncState_t f) {
  return f == CLI_FUNC_NAS || f == CLI_FUNC_NAS_RESTORE || f == CLI_FUNC_REMOTE_28;
}
// Restores that show no compression or data reduction.
bool plainRestoreType(cliFuncState_t f) { return f == CLI_FUNC_RESTORE || f == CLI_FUNC_RETRIEVE || f == 22; }
// For these the transferred-bytes line shows compressedBytes instead of transferBytes.
bool imageType(cliFuncState_t f) {
  return f == CLI_FUNC_IMAGE || f == CLI_FUNC_IMAGE_15 || f == CLI_FUNC_IMAGE_21 || f == CLI_FUNC_VMFULL;
}
// Functions that write the last-backup report.
bool reportType(cliFuncState_t f) {
  return f == CLI_FUNC_BACKUP_INCR || f == CLI_FUNC_BACKUP_SEL || f == CLI_FUNC_BACKUP_2 || f == CLI_FUNC_IMAGE ||
         f == CLI_FUNC_IMAGE_15 || f == CLI_FUNC_IMAGE_21;
}

// Where the lines go, kept for the trace and the instrumentation report when either is on.
struct StatsLines {
  uint8_t dest = 0;
  // The data-reduction lines: the error log of the deduplication-statistics flag stays
  // with them when the session is unusable (only the server event is dropped then).
  uint8_t reduceDest = 0;
  // Null while the session is unusable; the lines then go out without a session.
  Sess_o* sess = nullptr;
  bool keep = false;
  std::vector<std::string> texts;

  void line(unsigned msg, const std::string& a) { lineTo(dest, msg, a); }
  void reduced(unsigned msg, const std::string& a) { lineTo(reduceDest, msg, a); }
  // Keeping and sending are independent: with a destination of 0 the line is still kept for
  // traceTexts, and with keep off no text is formatted here.
  void lineTo(uint8_t to, unsigned msg, const std::string& a) {
    if (keep) texts.push_back(msgText(msg, a.c_str(), ""));
    if (to) cuLogEvent(to, sess, static_cast<int>(msg), a.c_str(), "");
  }
};

// The session the events go through, held for the lines: a scheduled node mode without
// a connection is set plain for them, and set back by restoreMode.
struct StatsSession {
  Sess_o* sess = nullptr;
  bool usable = false;
  bool modeChanged = false;

  // Nothing is undone by a destructor, so the owner has to call unlock and then restoreMode
  // itself. The mode is changed before the lock is tried, so modeChanged can be set while usable
  // stays false, and restoreMode is needed in that case too.
  explicit StatsSession(Sess_o* s) : sess(s) {
    if (!sess) return;
    if (sess->sessGetUint8(ATTR_NODE_MODE) == SESS_NODE_SCHED && !IsConnected(sess)) {
      sess->sessSetUint8(ATTR_NODE_MODE, kNodePlain);
      modeChanged = true;
    }
    if (sess->sessLock(GETLOCK) != 0) return;
    // A session that fails the check is unlocked at once; usable therefore means both checked and
    // still to be unlocked.
    if (CheckSession(sess, 0) != 0) {
      sess->sessLock(FREELOCK);
      return;
    }
    usable = true;
  }
  // usable stays true after the unlock, because ccFinalStats tests it again before it flushes the
  // session.
  void unlock() {
    if (usable) sess->sessLock(FREELOCK);
  }
  void restoreMode() {
    // Acts only on this object's own change: a mode that something else has set in the meantime is
    // left alone.
    if (!modeChanged || sess->sessGetUint8(ATTR_NODE_MODE) != kNodePlain) return;
    // A session signed on by now did so in plain mode, so it is closed before the scheduled mode
    // returns.
    if (sess->sessGetState() >= sSignedOn) sess->sessClose();
    if (sess->sessTestFuncMap(SESS_FUNC_TOC_STATUS)) sess->sessSetUint8(ATTR_NODE_MODE, SESS_NODE_SCHED);
  }
};

// The object counts of a function.
void emitObjectCounts(StatsLines& out, const ZccStatusBlock* b) {
  const cliFuncState_t f = b->funcState;
  const unsigned doneMsg = doneMessage(f);
  if (countsOnlyType(f)) {
    // The deletion functions count their work in deletedCount, so doneCount would be the wrong
    // figure for them.
    out.line(doneMsg, int32Text(deletionType(f) ? b->deletedCount : b->doneCount));
    out.line(14959, int32Text(b->failedCount));
    if (f == 35) out.line(14960, int32Text(b->rebindCount));
    return;
  }
  if (f == CLI_FUNC_NAS || f == CLI_FUNC_NAS_RESTORE) {
    out.line(doneMsg, int32Text(b->doneCount));
    out.line(14959, int32Text(b->failedCount));
    return;
  }
  if (f == CLI_FUNC_REMOTE_28) {
    // The message itself tells success from failure: 2029 for no failures, 2030 for one or more.
    out.line(b->failedCount == 0 ? 2029 : 2030, int32Text(b->failedCount));
    return;
  }
  out.line(14952, int32Text(b->inspectedCount));
  // A database backup ends after three lines: inspected, done and failed.
  if (f == CLI_FUNC_DB_BACKUP) {
    out.line(doneMsg, int32Text(b->doneCount));
    out.line(14959, int32Text(b->failedCount));
    return;
  }
  // CLI_FUNC_GROUP_26 shows this count even when it is 0; other functions show it only when
  // something was assigned.
  if (f == CLI_FUNC_GROUP_26 || b->assignedCount != 0) out.line(14951, int32Text(b->assignedCount));
  out.line(doneMsg, int32Text(b->doneCount));
  out.line(14958, int32Text(b->attribUpdateCount));
  out.line(14960, int32Text(b->rebindCount));
  out.line(14957, int32Text(b->deletedCount));
  out.line(14970, int32Text(b->expiredCount));
  out.line(14959, int32Text(b->failedCount));
  out.line(14197, int32Text(b->highBitCount));
  // The mode line explains the count above it, so it is left out when that count is 0. The mode is
  // a catalogue text used as an insert of another message, hence the trimming of its line end.
  if (b->highBitCount != 0) {
    const unsigned mode = b->highBitMode == 2 ? 26101 : b->highBitMode == 1 ? 10891 : 10890;
    out.line(14196, trimmed(msgText(mode)));
  }
  if (b->snapDiffFlag) out.line(14939, int32Text(b->snapDiffCount));
  const bool dedupOn = b->dedupMode != 0;
  // The flagged count and the deduplication line exclude each other: with dedupMode set only the
  // second one appears.
  if (b->flaggedPath && !dedupOn) out.line(14965, int32Text(b->flaggedCount));
  if (dedupOn) out.reduced(14982, uint64Text(b->timeCounter));
}

// The byte counts of the backup family, before the transfer lines.
void emitByteCounts(StatsLines& out, const ZccStatusBlock* b) {
  const cliFuncState_t f = b->funcState;
  // Three groups leave here: functions with counts only, functions without transfer lines, and the
  // database backup.
  if (countsOnlyType(f) || noTransferType(f) || f == CLI_FUNC_DB_BACKUP) return;
  out.line(14914, int32Text(b->rc155Value));
  out.line(14916, int32Text(b->totalRetries));
  out.reduced(14977, megKB(b->processedBytes));
  // The processed bytes above are shown in either case; the lines below only make sense with
  // deduplication on.
  if (b->dedupMode == 0) return;
  // The larger of the two counts is shown, so the figure never falls below the bytes transferred:
  // 500 transferred and 800 uncompressed show 800.
  out.reduced(14975, megKB(b->transferBytes > b->uncompressedBytes ? b->transferBytes : b->uncompressedBytes));
  out.reduced(14984, megKB(b->dedupCounters[0]));
  out.reduced(14198, megKB(b->dedupCounters[1]));
}

// What was sent, how fast, how much smaller, and how long it all took.
void emitTransfer(StatsLines& out, const ZccStatusBlock* b) {
  const cliFuncState_t f = b->funcState;
  if (noTransferType(f)) return;
  const bool dedupOn = b->dedupMode != 0;
  out.line(14961, megKB(imageType(f) ? b->compressedBytes : b->transferBytes));
  if (b->lanFreeFlag && !deletionType(f)) out.line(14971, megKB(restoreType(f) ? b->lanFree[3] : b->lanFree[2]));
  char sec[32];
  // Dividing microseconds by 10000 gives hundredths of a second, and the cast drops the rest:
  // 1,500,000 becomes 150, which is 1.50 seconds.
  const char* p = numFormatUint32ToString(static_cast<uint32_t>(b->transferTime / 10000.0), sec, sizeof sec, 2);
  out.line(14963, p ? p : "");
  // The same bytes are rated twice, first over the transfer time and then over the whole run. With
  // 10 seconds of transfer in a run of 20, the second rate is half the first.
  out.line(14966, rateText(b->transferBytes, b->transferTime));
  out.line(14967, rateText(b->transferBytes, b->elapsed));
  if (!plainRestoreType(f)) {
    out.line(14968, std::to_string(b->compressionPct));
    if (dedupOn) out.line(14981, pct2(b->dedupReduction));
    out.line(14976, pct2(b->dataReduction));
  }
  if (b->flaggedPath && !dedupOn) out.line(14969, std::to_string(b->flaggedReduction));
  uint32_t h = 0, m = 0, sc = 0;
  // elapsed is in microseconds; zero or less counts as 0 seconds. 3,725,000,000 is 3725 seconds
  // and prints as 01:02:05.
  dsFormatTime(b->elapsed > 0 ? b->elapsed / 1e6 : 0, &h, &m, &sc);
  char hms[32];
  snprintf(hms, sizeof hms, "%02u:%02u:%02u", h, m, sc);
  out.line(14964, hms);
}

// The kept lines with the counts only the trace and the instrumentation report get.
void traceTexts(std::vector<std::string> texts, const ZccStatusBlock* b, bool instrOn) {
  // texts is the function's own copy, so the lines added here do not reach the caller's list.
  texts.push_back(fmtText("Total number of journal objects:   %8s\n", int32Text(b->journalCount).c_str()));
  texts.push_back(fmtText("Total number of bytes pre-compress:  %8s\n", uint64Text(b->uncompressedBytes).c_str()));
  texts.push_back(fmtText("Total number of bytes post-compress: %8s\n", uint64Text(b->compressedBytes).c_str()));
  // The average per object needs a divisor other than 0. It is an integer division: 1000 bytes
  // over 3 objects give 333.
  if (b->doneCount != 0)
    texts.push_back(msgText(14962, uint64Text(b->transferBytes / static_cast<uint64_t>(b->doneCount)).c_str()));
  for (const std::string& t : texts) {
    // Each line may go to both places or just one, as either switch alone is enough to get here.
    // The text is passed as an argument of "%s", so a percent sign in it is harmless.
    if (TR_STATS) TRACE_VA(TR_STATS, trSrcFile, __LINE__, "%s", t.c_str());
    if (instrOn) instrObj.writeToReport(t.c_str());
  }
}

}  // namespace

// Writes the list by hand, in the order emitObjectCounts and emitTransfer give for a plain
// restore. A change to the restore lines there has to be repeated here.
void ccShowEmptyRestoreStats() {
  auto emit = [](unsigned msg, const std::string& a) { cuLogEvent(DEST_CONSOLE, nullptr, static_cast<int>(msg), a.c_str(), ""); };
  fputs("\n", stdout);
  emit(14955, int32Text(0));
  emit(14959, int32Text(0));
  emit(14961, megKB(0));
  char sec[32];
  const char* p = numFormatUint32ToString(0, sec, sizeof sec, 2);
  emit(14963, p ? p : "");
  emit(14966, rateText(0, 0));
  emit(14967, rateText(0, 0));
  emit(14964, "00:00:00");
  fflush(stdout);
}

// Runs the normal emitters over a fresh block, so the choice and order of lines follow f just as
// in a finished run. keep stays off and no session is set, so the lines go to the console alone.
void ccShowEmptyStats(cliFuncState_t f) {
  ZccStatusBlock b(f, nullptr);
  StatsLines out;
  out.dest = DEST_CONSOLE;
  out.reduceDest = DEST_CONSOLE;
  fputs("\n", stdout);
  emitObjectCounts(out, &b);
  emitByteCounts(out, &b);
  emitTransfer(out, &b);
  fflush(stdout);
}

void ZccTaskStatus::ccFinalStats(bool viaSession, bool evenEmpty) {
  if (!statusBlock || !lock) return;
  if (schedLogHeader) LogSchedMsg(msgText(11434).c_str());
  // Held until the function returns, so the counts stay stable against code that takes this lock
  // while the lines are written.
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  // Hides the member on purpose: with viaSession false it is null, so StatsSession stays unusable
  // and the locking, server events and flush below all fall away.
  Sess_o* const sess = viaSession ? this->sess : nullptr;
  // Set before the early return below, so it is true even when the run had nothing to show.
  finalShown = true;
  // The order matters: first the tasklets' remaining deltas are summed, then the general figures
  // are calculated from the sums, and only then does the output get the block.
  ccUpdateStats();
  statusBlock->ccCalcGeneralStats();
  if (output) output->ccActionComplete(statusBlock);
  ZccStatusBlock* b = statusBlock;
  // Nothing to report only when nothing at all was counted: a run that expired,
  // deleted or failed what it never inspected still says what it did (an enumeration
  // request counts none of the objects it backs up or fails as inspected).
  const bool nothingCounted = b->inspectedCount <= 0 && b->doneCount == 0 && b->failedCount == 0 &&
                              b->expiredCount == 0 && b->deletedCount == 0;
  // Returns before StatsSession is built, so there is no session lock or node mode to put back. A
  // snapshot-difference run or evenEmpty goes on with zero counts.
  if (nothingCounted && !b->snapDiffFlag && !evenEmpty) return;

  StatsSession session(sess);
  StatsLines out;
  const bool instrOn = TEST_INSTRUMENT.on != 0;
  out.keep = TR_STATS || instrOn;
  if (session.usable) {
    out.sess = sess;
    // With statsToConsole other than 1 the server still gets its events.
    out.dest = statsToConsole == 1 ? DEST_CONSOLE | DEST_SERVER : DEST_SERVER;
    if (TEST_DEDUPSTATISTICS.on) out.dest |= DEST_ERRORLOG;
    out.reduceDest = out.dest;
  } else {
    out.dest = statsToConsole == 1 ? DEST_CONSOLE : 0;
    // With the console and the deduplication flag on, dest is 2 and reduceDest is 2 | 4 = 6; a
    // usable session would have given 2 | 8 | 4 = 14 for both.
    out.reduceDest = out.dest | (TEST_DEDUPSTATISTICS.on ? DEST_ERRORLOG : 0);
  }
  if (statsToConsole == 1) {
    fputs("\n", stdout);
    fflush(stdout);
  }
  emitObjectCounts(out, b);
  emitByteCounts(out, b);
  emitTransfer(out, b);
  // The lines are out, so the session lock is released before the report does its file work.
  session.unlock();

  if (reportType(b->funcState)) {
    clientOptions* o = sess ? sess->sessGetOptions() : optGetThreadOptionP();
    // The report needs the option set to 1 and is suppressed when envZOR_CDP is "1".
    if (o && o->lastBackupReport == 1 && !(envZOR_CDP && strcmp(envZOR_CDP, "1") == 0)) ccLastBackupReport();
  }
  if (out.keep) traceTexts(out.texts, b, instrOn);
  if (session.usable) sess->sessFlushVerb();
  if (schedLogHeader) LogSchedMsg(msgText(11435).c_str());
  psLogFinalStats(b, sess);
  // Comes last because it may close the session, which the flush and psLogFinalStats above still
  // use.
  session.restoreMode();
}

// Takes no lock itself; ccFinalStats calls it with the status lock held, which keeps the counts
// and the failure list steady. Failures end it without a message.
void ZccTaskStatus::ccLastBackupReport() {
  ZccStatusBlock* b = statusBlock;
  if (!b) return;
  const uint32_t failures = b->failures ? b->failures->GetNumItems() : 0;
  clientOptions* o = sess ? sess->sessGetOptions() : optGetThreadOptionP();
  if (!o) return;
  std::string dir = o->errorLogName;
  // The slash is kept: "/var/log/x.log" gives "/var/log/". A name without a slash falls back to
  // errorLogDir, and if that is empty too the report lands in the current directory.
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos) {
    dir.resize(slash + 1);
  } else {
    dir = o->errorLogDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
  }
  const std::string finalName = dir + "zorreport.html";
  // The temporary file sits in the report's own directory because rename cannot cross file
  // systems.
  std::string tmpl = dir + ".zorreport.XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer with its
  // own terminator.
  std::vector<char> tmpName(tmpl.begin(), tmpl.end());
  tmpName.push_back('\0');
  int fd = mkstemp(tmpName.data());
  if (fd < 0) return;
  // mkstemp creates the file for its owner only; this lets other users read the report.
  fchmod(fd, 0644);
  FILE* out = fdopen(fd, "w");
  if (!out) {
    // Without a stream the descriptor still belongs to this function, so it is closed here; after
    // a successful fdopen, fclose does that.
    close(fd);
    unlink(tmpName.data());
    return;
  }
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  // The page starts with a comment holding the local time and the done count as plain numbers.
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  fprintf(out, "<!-- %d %d %d %d %d %d %d -->\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
          tm.tm_sec, b->doneCount);
  const double secs = b->elapsed > 0 ? b->elapsed / 1e6 : 0;
  // Minutes are not carried into hours: 3725 seconds give 62 minutes and 5 seconds.
  const int minutes = static_cast<int>(secs / 60), seconds = static_cast<int>(secs) % 60;
  const std::string failText = std::to_string(failures), doneText = std::to_string(b->doneCount);
  const std::string minText = std::to_string(minutes), secText = std::to_string(seconds);
  const std::string title = htmlEscape(trimmed(msgText(11627)));
  const std::string heading = htmlEscape(trimmed(msgText(11615)));
  const std::string text = htmlEscape(trimmed(msgText(11616)));
  const std::string section1 = htmlEscape(trimmed(msgText(11628)));
  // Escaping comes after formatting, so it covers the inserted name as well as the catalogue text.
  // Without a name a message with one insert fewer is used.
  const std::string summary = htmlEscape(trimmed(
      b->name ? msgText(11617, b->name, failText.c_str(), minText.c_str(), secText.c_str(), doneText.c_str())
              : msgText(11618, failText.c_str(), minText.c_str(), secText.c_str(), doneText.c_str())));
  const std::string section2 = htmlEscape(trimmed(msgText(11629)));
  const std::string bytes = htmlEscape(trimmed(msgText(11619, megKB(b->transferBytes).c_str())));
  const std::string rate = htmlEscape(trimmed(msgText(11625, rateText(b->transferBytes, b->elapsed).c_str())));
  fprintf(out,
          "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
          "\"http://www.w3.org/TR/html4/loose.dtd\">\n"
          "<html>\n"
          "<head>\n"
          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">\n"
          "<title>%s</title>\n"
          "<style type=\"text/css\">\n"
          "h2, h3 { color: #17497C; }\n"
          "body { font-family: Arial; font-size: 14px; }\n"
          "</style>\n"
          "</head>\n"
          "<body bgcolor=#FFFFFF text=#000000>\n"
          "<h2><u>%s</u></h2>\n"
          "%s\n"
          "<h3>%s</h3>\n"
          "%s<br>\n"
          "<h3>%s</h3>\n"
          "%s<br>\n"
          "%s\n",
          title.c_str(), heading.c_str(), text.c_str(), section1.c_str(), summary.c_str(), section2.c_str(),
          bytes.c_str(), rate.c_str());
  if (failures > 0) {
    fprintf(out,
            "<h3>%s</h3>\n<table width=75%% border=1 cellspacing=0 cellpadding=2>\n<tr>\n"
            "  <td bgcolor=#A5C3D1>%s</td>\n  <td bgcolor=#A5C3D1>%s</td>\n</tr>\n",
            htmlEscape(trimmed(msgText(11661))).c_str(), htmlEscape(trimmed(msgText(11622))).c_str(),
            htmlEscape(trimmed(msgText(11624))).c_str());
    for (DFcgLinkItem* i = b->failures->GetHead(); i; i = i->next) {
      auto* fo = static_cast<ZccFailedObj*>(i->data);
      // A failed object without a name or text gets an empty cell, so the row keeps its two
      // columns.
      fprintf(out, "<tr>\n   <td>%s</td>\n   <td>%s</td>\n</tr>\n", htmlEscape(fo->name ? fo->name : "").c_str(),
              htmlEscape(trimmed(fo->text ? fo->text : "")).c_str());
    }
    fprintf(out, "</table>\n<br>\n<A HREF=\"%s\">%s</a>\n", "zorerror.log",
            htmlEscape(trimmed(msgText(11626))).c_str());
  }
  fprintf(out, "</body>\n</html>\n");
  // The whole page reaches the disk before it takes the old one's place.
  bool ok = fflush(out) == 0 && fsync(fileno(out)) == 0;
  // fclose stands first so that it runs even when ok is already false; the other way round the
  // stream would stay open.
  ok = fclose(out) == 0 && ok;
  // On any failure the temporary file is removed and the previous report stays as it was.
  if (!ok || rename(tmpName.data(), finalName.c_str()) != 0) unlink(tmpName.data());
}
