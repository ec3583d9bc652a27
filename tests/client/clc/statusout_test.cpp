// The console status output fed through the engine's task status: the lines of the
// messages in a file, the prompts and their answers (also those that hold for all
// later objects), quiet mode, the 500-step counters, and on a terminal the spinner,
// the erase line and the stop by typing Q twice.  The 3-second timers run on the
// timers' test clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/clc/clbstat.h"
#include "clc_fixture.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/status/txnblock.h"
#include "common/unx/pstimer.h"
#include "common/ut/numfmt.h"

namespace {

using clctest::Msg;

// The time the timers see. Tests add 3 seconds to make a timer run out, and nothing sets the value
// back between tests, so a test may rely on the steps it adds but not on the value itself.
time_t fakeNow = 1000000;
time_t fakeClock() { return fakeNow; }

// Trailing newlines are cut because the text is used as an argument inside another message, as
// 11041 is inside 1999, or searched for in terminal output, where a newline arrives as a carriage
// return and a newline.
std::string Text(unsigned n) {
  std::string s = Msg(n);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Expected lines format their numbers with the library's own formatter, so the rows state values
// and not texts. The 48 bytes hold the 20 digits of the largest 64-bit value with room for
// separators, and the std::string is built before buf goes out of scope.
std::string grouped(uint64_t v) {
  char buf[48];
  return numFormatUint64ToString(v, buf, sizeof buf);
}

// Returns m with its own type, so a row can go on to set fields of the derived class. The default
// names are the ones the expected texts spell out, for instance in objectLine, so the two have to
// change together.
template <typename T>
T* named(T* m, const char* fs = "/home", const char* hl = "/dir", const char* ll = "/file") {
  m->ccSetFullName(fs, hl, ll);
  return m;
}

// The answer a prompt left in its message; -1 for none.
int replyOf(ZccTaskletMsg* m) {
  // A null from ccReplyOf means that no reply was left, and the -1 made of it is also the mark
  // used in Row::reply.
  const int* r = ccReplyOf(m);
  return r ? *r : -1;
}

// A task status of function f with out as its output; messages queued on it are
// handed over by one pass of its loop.  Every message is marked as awaiting a reply,
// so it stays the test's to read and free.
class Feeder {
 public:
  // The output object is borrowed, so it has to outlive the feeder; the tests declare it first,
  // which makes it the last to go. A constructor cannot return the result of ccInitTaskStatus, so
  // it is kept in ok for the caller.
  Feeder(ZclBStatusOutput* out, cliFuncState_t f, int quiet = 0) : ts(nullptr, 1) {
    ok = ts.ccInitTaskStatus(f, nullptr, "Test") == 0;
    ts.ccSetOutputObject(out, 0, quiet, 0);
  }
  // needReply has to be set before the message is queued, because it decides who frees it. msgs
  // owns the message from here on, so the returned pointer is good as long as the feeder lives,
  // and tests copy the replies out before that ends.
  ZccTaskletMsg* add(ZccTaskletMsg* m) {
    m->needReply = 1;
    msgs.emplace_back(m);
    ts.ccAddToMsgQueue(m);
    return m;
  }
  // One pass of the loop; the task status's abort flag after it.
  int run() {
    int32_t done = 0;
    ts.ccMsgLoop(&done, 0);
    return ts.ccDidUserAbort();
  }
  ZccTaskStatus ts;
  bool ok = false;
  std::vector<std::unique_ptr<ZccTaskletMsg>> msgs;
};

class StatusOut : public clctest::Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    // The fake clock goes in after the base fixture is ready and is taken out before the base is
    // torn down, so it is set for the body of each StatusOut test and not left behind for tests of
    // other fixtures.
    psTimerSetClock(fakeClock);
  }
  void TearDown() override {
    psTimerSetClock(nullptr);
    Shell::TearDown();
  }
};

// ---- One message at a time, output in a file ----

struct Row {
  const char* name;
  cliFuncState_t func;
  int quiet;
  const char* input;  // lines the prompt reads
  // Functions and not values, since ValuesIn(rows()) builds the table while the tests are being
  // registered, before any SetUp has run. The message and the expected text are made when the
  // row's own test runs, and each run gets a message of its own.
  std::function<ZccTaskletMsg*()> make;
  std::function<std::string()> expected;
  int reply;          // the answer left in the message, -1 for none
  int aborted;        // the task status's abort flag afterwards
};

// The defaults describe an item sent without trouble: rc 0 with cbCode 69 ends the line with
// 11119, while cbCode 96 ends it with 11134. Another rc selects another ending, 152 giving 11116
// and 7 giving 11159 with the number in it. The tasklet goes into retryCount, and 2 there puts
// Msg(11123, 2) before the line.
ZccTaskletMsgSent* sent(int kind, int rc, uint64_t size = 999, uint16_t tasklet = 0, uint16_t cb = 69) {
  auto* m = named(new ZccTaskletMsgSent(nullptr, ZCC_MSG_SENT));
  m->itemKind = kind;
  m->value = rc;
  m->size = size;
  m->retryCount = tasklet;
  m->cbCode = cb;
  return m;
}

// kind picks the line to print, result marks a failure, as 12 does for the end lines of kind 12,
// and parm is the detail some kinds need: 64 names the component of kind 7, and 128 makes the
// restart kinds 8 to 11 print.
ZccTaskletMsgStatus* status(int kind, int result = 0, int parm = 0) {
  auto* m = named(new ZccTaskletMsgStatus(nullptr, ZCC_MSG_STATUS));
  m->statusKind = static_cast<uint16_t>(kind);
  m->resultCode = result;
  m->statusParm = parm;
  return m;
}

// For an existing file, action is the state of the question: 1 asks, 2 replaces without asking,
// and 0 skips. type goes into word: 1 is the plain question, 2 in an access denial the one for a
// directory, and 2048 the yes/no question that names a second file.
ZccTaskletMsgFileError* fileError(uint16_t id, uint8_t action = 0, uint16_t type = 1) {
  auto* m = named(new ZccTaskletMsgFileError(nullptr, id));
  m->action = action;
  m->word = type;
  return m;
}

// Hands the message back as the base type. A row that still wants to name it has to cast it to its
// real class first, which holds because T is the class created here.
template <typename T>
ZccTaskletMsg* plain(uint16_t id, int value = 0, uint16_t sub = 0) {
  auto* m = new T(nullptr, id);
  m->value = value;
  m->subCode = sub;
  return m;
}

// The numbers passed to the choice lines are the digits the rows type: 1 replaces, 2 replaces all,
// 3 skips, 4 skips all. The closing line goes with the number of choices: 11420 ends the questions
// with two, 11422 those with four, and 11423 the mount prompt with five.
std::string fileExistsQuestion() {
  return "\n" + Msg(11400) + Msg(11502, "/home", "/dir", "/file") + Msg(11401) + Msg(11404, 1) + Msg(11405, 2) +
         Msg(11406, 3) + Msg(11408, 4) + Msg(11410) + Msg(11422);
}

// Same frame as the question for an existing file, with retry in place of replace: the object line
// and choices 1, 2 and 4 differ, and choice 3 is the same skip line.
std::string accessQuestion() {
  return "\n" + Msg(11400) + Msg(11500, "/home", "/dir", "/file") + Msg(11401) + Msg(11402, 1) + Msg(11403, 2) +
         Msg(11406, 3) + Msg(11407, 4) + Msg(11410) + Msg(11422);
}

// A line is printed in three pieces with no separator between them: what was done, size and name,
// and how it ended. The kind of item decides the prefix and the result the suffix, so a row can
// vary one and keep the other.
std::string objectLine(unsigned prefix, uint64_t size, unsigned suffix) {
  return Msg(prefix) + Msg(11167, grouped(size).c_str(), "/home", "/dir", "/file") + Msg(suffix);
}

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"SentFileWithItsTasklet", 1, 0, "", [] { return sent(1, 0, 1234567, 2); },
       [] { return Msg(11123, 2) + objectLine(11124, 1234567, 11119); }, -1, 0},
      {"AssignedHardLink", 1, 0, "", [] { return sent(2, 0, 5, 0, 96); }, [] { return objectLine(11127, 5, 11134); },
       -1, 0},
      {"SentChanged", 1, 0, "", [] { return sent(4, 152); }, [] { return objectLine(11126, 999, 11116); }, -1, 0},
      {"SentFailed", 1, 0, "", [] { return sent(30, 7); },
       [] { return Msg(11132) + Msg(11167, grouped(999).c_str(), "/home", "/dir", "/file") + Msg(11159, 7); }, -1, 0},
      // The prefix of every other line by the item's kind.
      {"SentMigratedFile", 1, 0, "", [] { return sent(21, 0); }, [] { return objectLine(11124, 999, 11119); }, -1, 0},
      {"SentArchivedDir", 1, 0, "", [] { return sent(29, 0); }, [] { return objectLine(11127, 999, 11119); }, -1, 0},
      {"SentArchivedLink", 1, 0, "", [] { return sent(32, 0); }, [] { return objectLine(11126, 999, 11119); }, -1, 0},
      {"SentExpired", 1, 0, "", [] { return sent(5, 0); }, [] { return objectLine(11128, 999, 11119); }, -1, 0},
      {"SentArchiveDeleted", 1, 0, "", [] { return sent(7, 0); }, [] { return objectLine(11129, 999, 11119); }, -1, 0},
      {"SentRebound", 1, 0, "", [] { return sent(8, 0); }, [] { return objectLine(11130, 999, 11119); }, -1, 0},
      {"SentRetention", 1, 0, "", [] { return sent(39, 0); }, [] { return objectLine(11130, 999, 11119); }, -1, 0},
      {"SentAttributesOnly", 1, 0, "", [] { return sent(27, 0); }, [] { return objectLine(11131, 999, 11119); }, -1, 0},
      {"SentMigratedToServer", 1, 0, "", [] { return sent(28, 0); }, [] { return objectLine(11125, 999, 11119); }, -1,
       0},
      {"SentGroupMember", 1, 0, "", [] { return sent(42, 0); }, [] { return objectLine(1142, 999, 11119); }, -1, 0},
      {"SentGroupObjectWithoutPath", 1, 0, "", [] { return sent(33, 0); },
       [] { return Msg(1142) + Msg(11167, grouped(999).c_str(), "/home", "", "") + Msg(11119); }, -1, 0},
      {"SentArchiveDeletedGroup", 1, 0, "", [] { return sent(38, 0); }, [] { return objectLine(1296, 999, 11119); },
       -1, 0},
      {"SentNamedObject", 1, 0, "", [] { return sent(48, 0); }, [] { return objectLine(11133, 999, 11119); }, -1, 0},
      {"SentUnknownKindHasNoPrefix", 1, 0, "", [] { return sent(77, 155); },
       [] { return Msg(11167, grouped(999).c_str(), "/home", "/dir", "/file") + Msg(1360); }, -1, 0},
      {"SentRootFileSpaceIsNotRepeated", 1, 0, "",
       [] {
         // Not made with sent(), which would set the default names. The file space "/" is expected
         // as an empty text, since printing it before "/etc" would give "//etc/hosts".
         auto* m = new ZccTaskletMsgSent(nullptr, ZCC_MSG_SENT);
         m->ccSetFullName("/", "/etc", "/hosts");
         m->itemKind = 1;
         m->size = 3;
         m->cbCode = 69;
         return m;
       },
       [] { return Msg(11124) + Msg(11167, "3", "", "/etc", "/hosts") + Msg(11119); }, -1, 0},
      {"SentComponent", 1, 0, "", [] { return sent(35, 0, 1, 4); }, [] { return Msg(11553, "/home", "/dir", "/file"); },
       -1, 0},
      {"SentComponentFailed", 1, 0, "", [] { return sent(35, 9); }, [] { return Msg(11554, "/home", "/dir", "/file"); },
       -1, 0},
      {"SentKind36Silent", 1, 0, "", [] { return sent(36, 0); }, [] { return std::string(); }, -1, 0},
      {"SentDuringRestoreSilent", 20, 0, "", [] { return sent(1, 0); }, [] { return std::string(); }, -1, 0},
      {"SentQuietSilent", 1, 1, "", [] { return sent(1, 0); }, [] { return std::string(); }, -1, 0},
      {"StatusCountShownWhenQuiet", 1, 1, "",
       [] {
         // Kind 21 takes its count from extraCount, whereas kind 38 takes it from value, and it
         // shows the three names joined to one path.
         auto* m = status(21);
         m->extraCount = 4321;
         return m;
       },
       [] { return Msg(1527, grouped(4321).c_str(), "/home/dir/file"); }, -1, 0},
      {"StatusFileSpaceAloneWithoutPath", 1, 0, "",
       [] {
         auto* m = new ZccTaskletMsgStatus(nullptr, ZCC_MSG_STATUS);
         m->ccSetFullName("/data", nullptr, nullptr);
         m->statusKind = 19;
         return m;
       },
       [] { return Msg(1524, "/data"); }, -1, 0},
      {"StatusSnapshotMade", 1, 1, "", [] { return status(23); }, [] { return Msg(1575); }, -1, 0},
      {"StatusVerbatimText", 1, 0, "",
       [] {
         // The text is printed as given, so it has to bring its own newline.
         auto* m = status(16);
         ZccTaskletMsg::ccSetString("as it came\n", &m->extraText);
         return m;
       },
       [] { return std::string("as it came\n"); }, -1, 0},
      {"StatusVerbatimTextNotWhenQuiet", 1, 1, "",
       [] {
         auto* m = status(16);
         ZccTaskletMsg::ccSetString("as it came\n", &m->extraText);
         return m;
       },
       [] { return std::string(); }, -1, 0},
      {"StatusUnreachableFileSpace", 1, 0, "", [] { return status(20); },
       [] { return Msg(1525, "/home/dir/file") + Msg(1526); }, -1, 0},
      {"StatusSystemComponent", 1, 0, "", [] { return status(7, 0, 64); },
       [] { return Msg(11568) + Msg(13004) + "\n"; }, -1, 0},
      {"EndOfSelectiveBackup", 0, 0, "", [] { return status(12); }, [] { return Msg(11331, "/home/dir/file"); }, -1, 0},
      {"EndOfSelectiveBackupFailed", 0, 1, "", [] { return status(12, 12); }, [] { return Msg(1804, "/home/dir/file"); },
       -1, 0},
      {"EndOfIncrementalNamesItsFirstPath", 1, 0, "", [] { return status(12); },
       [] { return Msg(1016, "/home/dir/file") + Msg(11145, "/home/dir/file"); }, -1, 0},
      {"EndOfImageNamesTheVolume", 14, 0, "", [] { return status(12); }, [] { return Msg(1812, "/home"); }, -1, 0},
      {"EndOfImageFailed", 15, 0, "", [] { return status(12, 104); },
       [] { return Msg(1016, "/home/dir/file") + Msg(1813, "/home"); }, -1, 0},
      {"EndOfAVirtualMachine", 25, 0, "", [] { return status(12); }, [] { return Msg(1955, "/home/dir/file"); }, -1,
       0},
      {"OperationFailed", 1, 0, "", [] { return status(22, 12); },
       [] { return Msg(1999, Text(11041).c_str(), "/home/dir/file"); }, -1, 0},
      // The failed operation is named as its end would be.
      {"OperationFailedOnAnImageNamesTheVolume", 14, 0, "", [] { return status(22, 12); },
       [] { return Msg(1999, Text(15009).c_str(), "/home"); }, -1, 0},
      {"OperationFailedNamesItsSystemObject", 1, 0, "",
       [] {
         // An object name in the message takes the place of the path "/home/dir/file" in the line.
         auto* m = status(22, 12, 3);
         ZccTaskletMsg::ccSetString("SYSTEM STATE", &m->sysObjName);
         return m;
       },
       [] { return Msg(1999, Text(11041).c_str(), "SYSTEM STATE"); }, -1, 0},
      {"OperationStoppedByTheUserIsNotRepeated", 1, 0, "", [] { return status(22, 101); }, [] { return std::string(); },
       -1, 0},
      // Every status line's console line, in quiet mode and without it.
      {"Line14SystemStateWhenQuiet", 1, 1, "", [] { return status(14); }, [] { return Msg(1180, "/home/dir/file"); },
       -1, 0},
      {"Line19ExaminingWhenQuiet", 1, 1, "", [] { return status(19); }, [] { return Msg(1524, "/home/dir/file"); }, -1,
       0},
      {"Line24SnapshotRemovedWhenQuiet", 1, 1, "", [] { return status(24); }, [] { return Msg(1574); }, -1, 0},
      {"Line30JournalWhenQuiet", 1, 1, "", [] { return status(30); }, [] { return Msg(1756, "/home/dir/file"); }, -1,
       0},
      {"Line31JournalWhenQuiet", 1, 1, "", [] { return status(31); }, [] { return Msg(1757, "/home/dir/file"); }, -1,
       0},
      {"Line32JournalWhenQuiet", 1, 1, "", [] { return status(32); }, [] { return Msg(1758, "/home/dir/file"); }, -1,
       0},
      {"Line33JournalWhenQuiet", 1, 1, "", [] { return status(33); }, [] { return Msg(1759, "/home/dir/file"); }, -1,
       0},
      {"Line34SnapshotWhenQuiet", 1, 1, "", [] { return status(34); }, [] { return Msg(1761, "/home/dir/file"); }, -1,
       0},
      {"Line35SnapshotWhenQuiet", 1, 1, "", [] { return status(35); }, [] { return Msg(2205, "/home/dir/file"); }, -1,
       0},
      {"Line8RestartAt128", 5, 0, "", [] { return status(8, 0, 128); }, [] { return Msg(1337); }, -1, 0},
      {"Line9RestartAt128", 5, 0, "", [] { return status(9, 0, 128); }, [] { return Msg(1338); }, -1, 0},
      {"Line10RestartAt128", 5, 0, "", [] { return status(10, 0, 128); }, [] { return Msg(1339); }, -1, 0},
      {"Line11RestartAt128", 5, 0, "", [] { return status(11, 0, 128); }, [] { return Msg(1336); }, -1, 0},
      {"Line11RestartOtherwiseSilent", 5, 0, "", [] { return status(11, 0, 64); }, [] { return std::string(); }, -1,
       0},
      {"Line8RestartNotWhenQuiet", 5, 1, "", [] { return status(8, 0, 128); }, [] { return std::string(); }, -1, 0},
      {"Line17ImageVolume", 1, 0, "", [] { return status(17); }, [] { return Msg(24016); }, -1, 0},
      {"Line18Mount", 1, 0, "", [] { return status(18); }, [] { return Msg(310); }, -1, 0},
      {"Line18MountNotWhenQuiet", 1, 1, "", [] { return status(18); }, [] { return std::string(); }, -1, 0},
      {"Line25ServerWait", 1, 0, "", [] { return status(25, 0, 7); }, [] { return Msg(5261, 7); }, -1, 0},
      {"Line28ServerAnswered", 1, 0, "",
       [] {
         auto* m = status(28);
         m->value = 12;
         return m;
       },
       [] { return Msg(15889, 12); }, -1, 0},
      {"Line36Cache", 1, 0, "", [] { return status(36); }, [] { return Msg(11588); }, -1, 0},
      {"Line38InspectedCount", 1, 0, "",
       [] {
         auto* m = status(38);
         m->value = 77;
         return m;
       },
       [] { return Msg(18050, 77) + "\r"; }, -1, 0},
      {"Line39CacheRebuilt", 1, 0, "", [] { return status(39); }, [] { return Msg(7900); }, -1, 0},
      {"Line40DedupRefused", 1, 0, "", [] { return status(40); }, [] { return Msg(7906, "/home", "/dir", "/file"); },
       -1, 0},
      {"Line26Silent", 1, 0, "", [] { return status(26); }, [] { return std::string(); }, -1, 0},
      {"Line27Silent", 1, 0, "", [] { return status(27); }, [] { return std::string(); }, -1, 0},
      {"Line37Silent", 1, 0, "", [] { return status(37); }, [] { return std::string(); }, -1, 0},
      {"Line29VerbatimText", 1, 0, "",
       [] {
         auto* m = status(29);
         ZccTaskletMsg::ccSetString("second text\n", &m->extraText);
         return m;
       },
       [] { return std::string("second text\n"); }, -1, 0},
      {"Line7OtherReasonsTheCatchAll", 1, 0, "", [] { return status(7, 0, 0x40000); },
       [] { return Msg(11568) + Msg(13013) + "\n"; }, -1, 0},
      {"Line7RegistryFailed", 1, 0, "", [] { return status(7, 12, 32); }, [] { return Msg(1435) + "\n"; }, -1, 0},
      {"Line7NotWhenQuiet", 1, 1, "", [] { return status(7, 0, 64); }, [] { return std::string(); }, -1, 0},
      {"LinePastTheLastSilent", 1, 0, "", [] { return status(41); }, [] { return std::string(); }, -1, 0},
      {"FailedExcluded", 1, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgFailed(nullptr, ZCC_MSG_FAILED));
         m->rc = 185;
         return m;
       },
       [] { return Msg(1115, "/home", "/dir", "/file"); }, -1, 0},
      {"FailedChangedGoesToBothStreams", 1, 0, "",
       [] {
         // Result 153 is told twice, by 1228 and then by 14037, each with the full name.
         auto* m = named(new ZccTaskletMsgFailed(nullptr, ZCC_MSG_FAILED));
         m->rc = 153;
         return m;
       },
       [] { return Msg(1228, "/home", "/dir", "/file") + Msg(14037, "/home", "/dir", "/file"); }, -1, 0},
      {"FailedUnconvertibleNameIsShownEscaped", 1, 0, "",
       [] {
         // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the name has no valid conversion. The
         // hex escape ends at the y because y is no hex digit; a letter from a to f there would be
         // read as part of it.
         auto* m = named(new ZccTaskletMsgFailed(nullptr, ZCC_MSG_FAILED), "/home", "/dir", "/x\xFF\xFEy");
         m->rc = 935;
         return m;
       },
       [] {
         // The doubled backslashes are plain characters: each bad byte is expected as four of
         // them, such as \xFF, in both messages.
         return Msg(1228, "/home", "/dir", "/x\\xFF\\xFEy") + Msg(41435, "/home", "/dir", "/x\\xFF\\xFEy") + "\n";
       },
       -1, 0},
      {"FailedOfAnImageShowsTheVolumeOnly", 14, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgFailed(nullptr, ZCC_MSG_FAILED));
         m->rc = 159;
         return m;
       },
       [] { return Msg(1375, "/home", "", ""); }, -1, 0},
      {"RestoreFailedSkipped", 5, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgFailed(nullptr, ZCC_MSG_FAILED_RS));
         m->rc = 159;
         return m;
       },
       [] { return Msg(11122) + Msg(1375, "/home", "/dir", "/file"); }, -1, 0},
      {"ObjectFailed", 5, 0, "", [] { return named(static_cast<ZccTaskletMsgName*>(plain<ZccTaskletMsgName>(16, 7))); },
       [] { return Msg(11122); }, -1, 0},
      {"MissingComponent", 5, 0, "",
       [] { return named(static_cast<ZccTaskletMsgName*>(plain<ZccTaskletMsgName>(17)), "", "", "registry"); },
       [] { return Msg(11122) + Msg(1300, "registry"); }, -1, 0},
      {"BackupFinished", 1, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_FINISHED); },
       [] { return Msg(11160, Text(11140).c_str()); }, -1, 0},
      {"RestoreFinishedWithFailures", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_FINISHED, 4); },
       [] { return Msg(11161, Text(11139).c_str()); }, -1, 0},
      {"FinishedSilentForFunction40", 40, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_FINISHED); },
       [] { return std::string(); }, -1, 0},
      {"Restored", 5, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgRestored(nullptr, ZCC_MSG_RESTORED));
         m->value1 = 2048;
         return m;
       },
       [] {
         return Msg(11171, Text(11141).c_str(), grouped(2048).c_str(), "/home", "/dir", "/file") + Msg(11120);
       },
       -1, 0},
      // A note on the object follows its line, without the note's first character.
      {"RestoredWithANote", 5, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgRestored(nullptr, ZCC_MSG_RESTORED));
         m->value1 = 7;
         ZccTaskletMsg::ccSetString("*sparse", &m->noteText);
         return m;
       },
       [] {
         return Msg(11171, Text(11141).c_str(), "7", "/home", "/dir", "/file") + Msg(11120) +
                Msg(1139, "/home", "/dir", "/file", "sparse");
       },
       -1, 0},
      {"RetrievedFromItsSourceWithComponentAndNoSize", 6, 0, "",
       [] {
         // int1 is the component: cgMsgGetCompMsgId turns 3 into 13021, the text expected at the
         // end. The line is 11102, which holds both the new and the source name, and the missing
         // size is expected as one blank.
         auto* m = named(new ZccTaskletMsgRestored(nullptr, ZCC_MSG_RESTORED));
         m->ccSetSrcFullName("/old", "/src", "/f");
         m->word = 1;
         m->byte = 2;
         m->int1 = 3;
         return m;
       },
       [] {
         return Msg(11102, Text(11142).c_str(), " ", "/home", "/dir", "/file", "/old", "/src", "/f",
                    Text(13021).c_str()) +
                Msg(11120);
       },
       -1, 0},
      {"RestoredQuietSilent", 5, 1, "", [] { return named(new ZccTaskletMsgRestored(nullptr, ZCC_MSG_RESTORED)); },
       [] { return std::string(); }, -1, 0},
      {"DirectoryRestored", 5, 0, "", [] { return named(new ZccTaskletMsgName(nullptr, ZCC_MSG_DIR_REST)); },
       [] { return Msg(11146, "/home", "/dir", "/file", "/"); }, -1, 0},
      {"ReadOnlyDirectorySkipped", 5, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgFailed(nullptr, ZCC_MSG_FILE_READONLY));
         m->word = 2;
         return m;
       },
       [] { return Msg(1947, "/home", "/dir", "/file"); }, -1, 0},
      {"ServerBusy", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_WAIT_MSG); },
       [] { return Msg(11121) + Msg(1114); }, -1, 0},
      {"WaitingForFiles", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_WAIT_FOR_FILES); },
       [] { return Msg(1247) + "\n"; }, -1, 0},
      {"MountFailed", 5, 0, "", [] { return plain<ZccTaskletMsgWait>(ZCC_MSG_WAIT, 0, WAIT_SUB_FAILED); },
       [] { return Msg(1114); }, 0, 0},
      {"MountPromptWithDefaultTexts", 5, 0, "1\n", [] { return named(new ZccTaskletMsgWait(nullptr, ZCC_MSG_WAIT)); },
       [] {
         // Neither text of the wait message is set, so both lines that would show them fall back
         // to message 18502. Answer 1 of the five comes back as 908.
         const std::string none = Text(18502);
         return Msg(11381) + Msg(11382) + Msg(11383, "/home/dir/file") + Msg(11384, none.c_str()) +
                Msg(11385, none.c_str()) + Msg(11401) + Msg(11387, 1) + Msg(11388, 2) + Msg(11393, 3) +
                Msg(11394, 4) + Msg(11391, 5) + Msg(11410) + Msg(11423);
       },
       908, 0},
      {"ReconnectFailed", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_REOPEN_RS, 0, REOPEN_SUB_DONE); },
       [] { return Msg(11552); }, -1, 0},
      {"NotAuthorizedForTheKey", 5, 0, "",
       [] { return named(new ZccTaskletMsgEncNotAuthorized(nullptr, ZCC_MSG_ENC_NOT_AUTHORIZED), "a", "b", "c"); },
       [] { return Msg(1101, "a", "b", "c"); }, -1, 0},
      {"RemoteOperation", 5, 0, "",
       [] {
         // With no source object set, 2009 is printed with an empty name, and with no destination
         // 2010 is not printed at all. flag2 selects the line after 2006: 2 gives 2013, and 9 in
         // the next row gives 2028.
         auto* m = new ZccTaskletMsgRemoteOperation(nullptr, ZCC_MSG_REMOTE_OPERATION);
         m->subCode = REMOTE_SUB;
         m->kind = 17;
         m->flag2 = 2;
         m->opValue = 4096;
         ZccTaskletMsg::ccSetString("ADMIN1", &m->name);
         ZccTaskletMsg::ccSetString("NODE1", &m->text);
         return m;
       },
       [] {
         // The row sets no start time, so the expected date is the one that dateSetMinusInfinite
         // yields. Going through dateFmt here keeps the expected text right under whatever date
         // format is in force.
         nfDate start;
         dateSetMinusInfinite(&start);
         char d[DATE_TEXT_SIZE] = "", t[DATE_TEXT_SIZE] = "", bytes[48] = "";
         dateFmt(&start, d, t);
         numFormatUint64ToMegKB(4096, bytes, 10);
         return Msg(1095) + Msg(2004, 17) + Msg(1325, d, t) + Msg(2006, "ADMIN1") + Msg(2013) + Msg(2008, "NODE1") +
                Msg(2009, "") + Msg(2024, bytes) + "\n";
       },
       -1, 0},
      // The source and destination objects by their full names; a byte count past 4 GiB whole.
      {"RemoteOperationNamesItsObjects", 5, 0, "",
       [] {
         auto* m = new ZccTaskletMsgRemoteOperation(nullptr, ZCC_MSG_REMOTE_OPERATION);
         m->subCode = REMOTE_SUB;
         m->kind = 5;
         m->flag2 = 9;
         // The braces around 3 make it 64 bits wide before the shift; an int shifted by 32 would
         // be undefined. The value is 12,884,901,895, and cut to 32 bits it would be 7.
         m->opValue = (uint64_t{3} << 32) + 7;
         ZccTaskletMsg::ccSetString("/vol1", &m->srcFs);
         ZccTaskletMsg::ccSetString("/NAS", &m->srcHl);
         ZccTaskletMsg::ccSetString("/IMAGE", &m->srcLl);
         ZccTaskletMsg::ccSetString("/vol2", &m->destFs);
         return m;
       },
       [] {
         nfDate start;
         dateSetMinusInfinite(&start);
         char d[DATE_TEXT_SIZE] = "", t[DATE_TEXT_SIZE] = "", bytes[48] = "";
         dateFmt(&start, d, t);
         numFormatUint64ToMegKB((uint64_t{3} << 32) + 7, bytes, 10);
         return Msg(1095) + Msg(2004, 5) + Msg(1325, d, t) + Msg(2006, "") + Msg(2028) + Msg(2008, "") +
                Msg(2009, "/vol1/NAS/IMAGE") + Msg(2010, "/vol2") + Msg(2024, bytes) + "\n";
       },
       -1, 0},
      {"DiskFullSkip", 5, 0, "2\n", [] { return named(new ZccTaskletMsgFailedPrompt(nullptr, ZCC_MSG_DISK_FULL)); },
       [] {
         // Two choices: 1 tries again and leaves 143, 2 skips and leaves 144. The operation's name
         // in the question follows the function, 11139 for function 5 and 11140 for function 1.
         return "\n" + Msg(11400) + Msg(11501, Text(11139).c_str(), "/home", "/dir", "/file") + Msg(11401) +
                Msg(11409, 1) + Msg(11406, 2) + Msg(11410) + Msg(11420);
       },
       144, 0},
      {"TooManyLinksRetry", 1, 0, "1\n",
       [] { return named(new ZccTaskletMsgFailedPrompt(nullptr, ZCC_MSG_TOO_MANY_LINKS)); },
       [] {
         return "\n" + Msg(11400) + Msg(11670, Text(11140).c_str(), "/home", "/dir", "/file") + Msg(11401) +
                Msg(11409, 1) + Msg(11406, 2) + Msg(11410) + Msg(11420);
       },
       143, 0},
      // The input ends at the question: it is asked all the same and goes on.
      {"TooManyLinksAtTheEndOfTheInput", 1, 0, "",
       [] { return named(new ZccTaskletMsgFailedPrompt(nullptr, ZCC_MSG_TOO_MANY_LINKS)); },
       [] {
         // With no input left the prompt names the accepted answers, "1, 2, A", and leaves
         // RC_CONTINUE, which differs from both 143 for retry and 144 for skip.
         const std::string said = Msg(11670, Text(11140).c_str(), "/home", "/dir", "/file");
         return "\n" + Msg(11400) + said + Msg(11401) + Msg(11409, 1) + Msg(11406, 2) + Msg(11410) + Msg(11420) +
                Msg(11165, "1, 2, A");
       },
       RC_CONTINUE, 0},
      {"DiskFullAtTheEndOfTheInput", 5, 0, "",
       [] { return named(new ZccTaskletMsgFailedPrompt(nullptr, ZCC_MSG_DISK_FULL)); },
       [] {
         return "\n" + Msg(11400) + Msg(11501, Text(11139).c_str(), "/home", "/dir", "/file") + Msg(11401) +
                Msg(11409, 1) + Msg(11406, 2) + Msg(11410) + Msg(11420) + Msg(11165, "1, 2, A");
       },
       RC_CONTINUE, 0},
      {"DestinationLargerConfirmed", 5, 0, "y\n",
       [] {
         auto* m = fileError(ZCC_MSG_DEST_LARGER);
         // The shift gives 3,145,728 bytes, or 3 MB. The size is expected twice, once on a line of
         // its own and once inside the question.
         m->size1 = 3u << 20;
         return m;
       },
       [] {
         char size[48] = "";
         numFormatUint64ToMegKB(3u << 20, size, 14);
         return "\n" + std::string(size) + "\n" + Msg(11021) + Msg(24318, "/home/dir/file", size) + Msg(11166);
       },
       RC_CONTINUE, 0},
      {"RecoveryDataWarningRefused", 5, 0, "n\n",
       [] { return named(new ZccTaskletMsgNamePrompt(nullptr, ZCC_MSG_KRNF_WARNING)); },
       [] { return "\n\n" + Msg(11021) + Msg(24320, "/home/dir/file") + Msg(11166); }, RC_USER_ABORT, 1},
      {"YesNoConfirmed", 5, 0, "y\n", [] { return plain<ZccTaskletMsgPrompt>(ZCC_MSG_YES_NO); },
       [] { return Msg(11166); }, RC_CONTINUE, 0},
      {"LanFreeStatisticsSilent", 1, 0, "", [] { return plain<ZccTaskletMsgLanFreeStats>(ZCC_MSG_LANFREE_STATS); },
       [] { return std::string(); }, -1, 0},
      {"RestoreStartSilent", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_START_RS); },
       [] { return std::string(); }, -1, 0},
      {"RestoringSilent", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_RESTORING); },
       [] { return std::string(); }, -1, 0},
      {"DataUnavailableSilent", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_DATA_UNAVAILABLE); },
       [] { return std::string(); }, -1, 0},
      {"DataSkippedSilent", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_DATA_SKIPPED); },
       [] { return std::string(); }, -1, 0},
      {"ReconnectBegins", 1, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_REOPEN, 0, REOPEN_SUB_BEGIN); },
       [] { return "\n" + Msg(1809); }, -1, 0},
      {"WaitingToReconnect", 1, 0, "",
       [] {
         auto* m = new ZccTaskletMsgReopen(nullptr, ZCC_MSG_REOPEN);
         m->subCode = REOPEN_SUB_TEXT;
         ZccTaskletMsg::ccSetString("00:00:14", &m->text);
         return m;
       },
       [] { return Msg(11025, "00:00:14"); }, -1, 0},
      {"RestartComplete", 5, 0, "", [] { return plain<ZccTaskletMsgPrompt>(ZCC_MSG_RESTART_COMPLETE); },
       [] { return Msg(1338); }, 0, 0},
      {"RestartFailed", 5, 0, "", [] { return plain<ZccTaskletMsgPrompt>(ZCC_MSG_RESTART_FAILED); },
       [] { return Msg(1339); }, 0, 0},
      {"RestartResumeNotSet", 5, 0, "", [] { return plain<ZccTaskletMsgPrompt>(ZCC_MSG_RESTART_PROMPT); },
       [] { return std::string(); }, 0, 0},
      {"ArchiveDeleted", 37, 0, "",
       [] {
         auto* m = sent(0, 0, 77);
         // Deletions use the same message class as sent items. msgId is replaced after the message
         // is made, and it then selects the report, so the prefix here comes from the id and not
         // from kind 0.
         m->msgId = ZCC_MSG_ARCHIVE_DELETE;
         return m;
       },
       [] { return objectLine(11129, 77, 11119); }, -1, 0},
      {"ExpiredWithoutASize", 43, 0, "",
       [] {
         // The largest 64-bit value stands for an unknown size and is shown as an empty text, not
         // as a number.
         auto* m = sent(0, 0, UINT64_MAX);
         m->msgId = ZCC_MSG_BACKUP_EXPIRE;
         return m;
       },
       [] { return Msg(11128) + Msg(11167, "", "/home", "/dir", "/file") + Msg(11119); }, -1, 0},
      {"GroupDeleted", 43, 0, "",
       [] {
         auto* m = sent(0, 0, 1);
         m->msgId = ZCC_MSG_DELETE_GROUP;
         return m;
       },
       [] { return objectLine(1296, 1, 1297); }, -1, 0},
      {"RetentionEventSet", 51, 0, "",
       [] {
         auto* m = sent(0, 0, 12);
         m->msgId = ZCC_MSG_RETENTION_EVENT;
         return m;
       },
       [] { return objectLine(11130, 12, 11119); }, -1, 0},
      {"DeletionQuietSilent", 37, 1, "",
       [] {
         auto* m = sent(0, 0, 77);
         m->msgId = ZCC_MSG_ARCHIVE_DELETE;
         return m;
       },
       [] { return std::string(); }, -1, 0},
      {"BackupSetDeleted", 41, 0, "",
       [] {
         auto* m = sent(0, 0, 1);
         m->msgId = ZCC_MSG_BACKUP_DELETE;
         return m;
       },
       [] { return objectLine(11464, 1, 11119); }, -1, 0},
      {"FilesProcessed", 5, 0, "",
       [] {
         auto* m = new ZccTaskletMsgFilesProcessed(nullptr, ZCC_MSG_FILES_PROCESSED);
         m->count = 12345;
         return m;
       },
       [] { return Msg(1899, grouped(12345).c_str()); }, -1, 0},
      {"LinkWithoutTarget", 1, 0, "", [] { return named(new ZccTaskletMsgName(nullptr, ZCC_MSG_NULL_SYMLINK)); },
       [] { return Msg(1805, "/home/dir/file"); }, -1, 0},
      {"RightKey", 5, 0, "", [] { return named(new ZccTaskletMsgName(nullptr, ZCC_MSG_ENC_WRONG_KEY)); },
       [] { return Msg(8013); }, -1, 0},
      {"WrongKey", 5, 0, "",
       [] {
         auto* m = named(new ZccTaskletMsgName(nullptr, ZCC_MSG_ENC_WRONG_KEY));
         // The same message id reports both results: value 0 says the key was right, 8013, and 8
         // that it was wrong, 1469.
         m->value = 8;
         return m;
       },
       [] { return Msg(1469, "/home", "/dir", "/file"); }, -1, 0},
      {"ChecksumSkipped", 5, 0, "", [] { return named(new ZccTaskletMsgName(nullptr, ZCC_MSG_ENC_SKIP_CHECKSUM)); },
       [] { return Msg(8052, "/home", "/dir", "/file"); }, -1, 0},
      {"RebootWarningSilent", 5, 0, "", [] { return plain<ZccTaskletMsgPrompt>(ZCC_MSG_REBOOT_WARNING); },
       [] { return std::string(); }, RC_CONTINUE, 0},
      // Messages that print nothing, and identifiers no report takes.
      {"StartSilent", 1, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_START); }, [] { return std::string(); }, -1,
       0},
      {"CommittedSilent", 1, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_COMMITTED); },
       [] { return std::string(); }, -1, 0},
      {"WakeupSilent", 5, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_WAKEUP); }, [] { return std::string(); },
       -1, 0},
      {"SizeExceededSilent", 1, 0, "", [] { return plain<ZccTaskletMsg>(ZCC_MSG_SIZE_EXCEEDED); },
       [] { return std::string(); }, -1, 0},
      {"Identifier55Ignored", 1, 0, "", [] { return plain<ZccTaskletMsg>(55); }, [] { return std::string(); }, -1, 0},
      // Prompts, answered from standard input.
      {"FileExistsReplace", 5, 0, "1\n", [] { return fileError(ZCC_MSG_FILE_EXISTS, 1); }, fileExistsQuestion, 141, 0},
      {"FileExistsReplaceAll", 5, 0, "2\n", [] { return fileError(ZCC_MSG_FILE_EXISTS, 1); }, fileExistsQuestion, 904,
       0},
      {"FileExistsSkip", 5, 0, "3\n", [] { return fileError(ZCC_MSG_FILE_EXISTS, 1); },
       [] { return fileExistsQuestion() + Msg(1946, "/home", "/dir", "/file"); }, 142, 0},
      {"FileExistsSkipAll", 5, 0, "4\n", [] { return fileError(ZCC_MSG_FILE_EXISTS, 1); },
       [] { return fileExistsQuestion() + Msg(1946, "/home", "/dir", "/file"); }, 905, 0},
      {"FileExistsAbort", 5, 0, "a\n", [] { return fileError(ZCC_MSG_FILE_EXISTS, 1); }, fileExistsQuestion,
       RC_USER_ABORT, 1},
      {"FileExistsAfterReplaceAll", 5, 0, "", [] { return fileError(ZCC_MSG_FILE_EXISTS, 2); },
       [] { return std::string(); }, 141, 0},
      // Only the asking state asks: any other the task status did not set is skipped.
      {"FileExistsInNoAskingStateIsSkipped", 5, 0, "1\n", [] { return fileError(ZCC_MSG_FILE_EXISTS, 0); },
       [] { return Msg(1946, "/home", "/dir", "/file"); }, 142, 0},
      {"SpecialFileExists", 5, 0, "y\n",
       [] {
         // 2048 turns the numbered question into one answered with y or n about secondName. y
         // leaves 141 and n leaves 142, the same codes as a single replace and a single skip.
         auto* m = fileError(ZCC_MSG_FILE_EXISTS, 1, 2048);
         ZccTaskletMsg::ccSetString("/home/dir/other", &m->secondName);
         return m;
       },
       [] { return "\n" + Msg(11673, "/home/dir/other") + Msg(11674); }, 141, 0},
      {"SpecialFileExistsSkipped", 5, 0, "n\n",
       [] {
         auto* m = fileError(ZCC_MSG_FILE_EXISTS, 1, 2048);
         ZccTaskletMsg::ccSetString("/home/dir/other", &m->secondName);
         return m;
       },
       [] { return "\n" + Msg(11673, "/home/dir/other") + Msg(11674) + Msg(11676, "/home", "/dir", "/file"); }, 142,
       0},
      {"AccessDeniedRetryAll", 5, 0, "2\n", [] { return fileError(ZCC_MSG_ACCESS_DENIED); }, accessQuestion, 904, 0},
      {"AccessDeniedSkipAll", 5, 0, "4\n", [] { return fileError(ZCC_MSG_ACCESS_DENIED); }, accessQuestion, 905, 0},
      {"AccessDeniedDirectorySkip", 5, 0, "1\n", [] { return fileError(ZCC_MSG_ACCESS_DENIED, 0, 2); },
       [] {
         // For a directory the choices start with skip, so the 1 typed here leaves 144, where the
         // same digit means retry for a file.
         return "\n" + Msg(11400) + Msg(11504, "/home", "/dir", "/file") + Msg(11401) + Msg(11406, 1) +
                Msg(11507, 2) + Msg(11410) + Msg(11420);
       },
       144, 0},
      {"FsRenameKeepAll", 1, 0, "4\n",
       [] { return named(new ZccTaskletMsgNamePrompt(nullptr, ZCC_MSG_FSRENAME), "/data", "", ""); },
       [] {
         // The message repeats the name four times. Answer 4, keep all, leaves 955; without a name
         // nothing is asked and 954 is left, as the next row shows.
         return Msg(11094, "/data", "/data", "/data", "/data") + Msg(11401) + Msg(11090) + Msg(11091) + Msg(11092) +
                Msg(11093) + Msg(11410) + Msg(11422);
       },
       955, 0},
      {"FsRenameWithoutAName", 1, 0, "", [] { return new ZccTaskletMsgNamePrompt(nullptr, ZCC_MSG_FSRENAME); },
       [] { return std::string(); }, 954, 0},
      {"RestartNotPossibleAbort", 5, 0, "a\n", [] { return plain<ZccTaskletMsgPrompt>(31); },
       [] { return Msg(1249) + Msg(1250); }, RC_USER_ABORT, 1},
      {"ArchiveDeleteConfirmed", 37, 0, "y\n", [] { return plain<ZccTaskletMsgPrompt>(45); },
       [] { return "\n\n" + Msg(11316) + Msg(11166); }, RC_CONTINUE, 0},
      {"BackupDeleteRefused", 42, 0, "n\n", [] { return plain<ZccTaskletMsgPrompt>(52); },
       [] { return "\n\n" + Msg(11100) + Msg(11166); }, RC_USER_ABORT, 1},
  };
  return r;
}

class StatusRows : public StatusOut, public ::testing::WithParamInterface<Row> {};

TEST_P(StatusRows, LinesInAFile) {
  const Row& r = GetParam();
  ZccTaskletMsg* m = nullptr;
  int aborted = 0;
  std::string out = capturedWithInput(r.input, [&] {
    // Output and feeder are new for each row, so an answer that holds for later objects cannot
    // reach another row. The message has to be read before the lambda ends, since the feeder frees
    // it there.
    ZclBStatusOutput o;
    Feeder f(&o, r.func, r.quiet);
    if (!f.ok) return;
    m = f.add(r.make());
    aborted = f.run();
    if (r.reply != -1) {
      EXPECT_EQ(replyOf(m), r.reply);
    }
  });
  EXPECT_EQ(out, r.expected());
  EXPECT_EQ(aborted, r.aborted);
}

// The row's name becomes part of the test's name. GoogleTest wants these names unique and made of
// letters, digits and underscores, so the name of a new row must follow that.
INSTANTIATE_TEST_SUITE_P(Rows, StatusRows, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Answers that hold for later objects ----

TEST_F(StatusOut, ReplaceAllAnswersTheLaterConflictsWithoutAsking) {
  // One answer is supplied for three conflicts. The first message gets 904, replace all, and the
  // choice is remembered, so the other two get 141, a single replace, and the question is printed
  // once.
  std::vector<int> replies;
  std::string out = capturedWithInput("2\n", [&] {
    ZclBStatusOutput o;
    Feeder f(&o, 5);
    ZccTaskletMsg* a = f.add(fileError(ZCC_MSG_FILE_EXISTS, 1));
    ZccTaskletMsg* b = f.add(fileError(ZCC_MSG_FILE_EXISTS, 1));
    ZccTaskletMsg* c = f.add(fileError(ZCC_MSG_FILE_EXISTS, 1));
    f.run();
    replies = {replyOf(a), replyOf(b), replyOf(c)};
  });
  EXPECT_EQ(replies, (std::vector<int>{904, 141, 141}));
  EXPECT_EQ(out, fileExistsQuestion());
}

TEST_F(StatusOut, SkipAllSkipsTheLaterConflictsWithoutAsking) {
  std::vector<int> replies;
  std::string out = capturedWithInput("4\n", [&] {
    ZclBStatusOutput o;
    Feeder f(&o, 5);
    ZccTaskletMsg* a = f.add(fileError(ZCC_MSG_FILE_EXISTS, 1));
    ZccTaskletMsg* b = f.add(fileError(ZCC_MSG_FILE_EXISTS, 1));
    f.run();
    replies = {replyOf(a), replyOf(b)};
  });
  EXPECT_EQ(replies, (std::vector<int>{905, 142}));
  const std::string skipped = Msg(1946, "/home", "/dir", "/file");
  EXPECT_EQ(out, fileExistsQuestion() + skipped + skipped);
}

TEST_F(StatusOut, AccessDeniedSkipAllAnswersLaterDenialsWithoutAsking) {
  std::vector<int> replies;
  std::string out = capturedWithInput("4\n", [&] {
    ZclBStatusOutput o;
    Feeder f(&o, 5);
    ZccTaskletMsg* a = f.add(fileError(ZCC_MSG_ACCESS_DENIED));
    ZccTaskletMsg* b = f.add(fileError(ZCC_MSG_ACCESS_DENIED));
    f.run();
    replies = {replyOf(a), replyOf(b)};
  });
  EXPECT_EQ(replies, (std::vector<int>{905, 144}));
  // The second denial is answered without a question; all it adds to the output is a newline.
  EXPECT_EQ(out, accessQuestion() + "\n");
}

TEST_F(StatusOut, AnEmptyBackupSetNameTwiceStops) {
  int rc = 0;
  // The message goes straight to the output object without a task status, so its return code can
  // be checked. The first empty line repeats the question and the second ends it with an abort.
  std::string out = capturedWithInput("\n\n", [&] {
    ZclBStatusOutput o;
    ZccStatusBlock block(5, nullptr);
    ZccTaskletMsgBackupset m(nullptr, ZCC_MSG_BACKUPSET_VOLUME);
    ASSERT_NE(m.volume, nullptr);
    rc = o.ccStatusOutput(&block, &m);
  });
  EXPECT_EQ(rc, RC_USER_ABORT);
  const std::string ask = "\n" + Msg(11356) + " \n";
  EXPECT_EQ(out, ask + ask);
}

TEST_F(StatusOut, ABackupSetNameIsTakenAndThePresetNameUsedOnce) {
  int rc = 0;
  std::string name, preset;
  std::string out = capturedWithInput("\nSET1\n", [&] {
    ZclBStatusOutput o;
    ZccStatusBlock block(5, nullptr);
    ZccTaskletMsgBackupset m(nullptr, ZCC_MSG_BACKUPSET_VOLUME);
    rc = o.ccStatusOutput(&block, &m);
    name = m.volume->volumeText;
    // The name set here answers the second message: the output holds two questions, both from the
    // first message, one for the empty line and one for SET1. The name is cleared once it is used,
    // so it answers one volume at most.
    snprintf(zorcCB.backupSetName, sizeof zorcCB.backupSetName, "%s", "PRESET");
    ZccTaskletMsgBackupset p(nullptr, ZCC_MSG_BACKUPSET_QUERY);
    p.volume->secondWord = 1;
    o.ccMsgQueryBackupSetGetVolume(&block, &p);
    preset = p.volume->volumeText;
  });
  EXPECT_EQ(rc, RC_CONTINUE);
  EXPECT_EQ(name, "SET1");
  EXPECT_EQ(preset, "PRESET");
  EXPECT_EQ(zorcCB.backupSetName[0], '\0');
  const std::string ask = "\n" + Msg(11356) + " \n";
  EXPECT_EQ(out, ask + ask);
}

TEST_F(StatusOut, KeysAndPromptsInScheduleMode) {
  // In schedule mode no question is printed and each message gets a fixed code: 4581 for the key,
  // 111 for the full disk, 6706 for the links. The mode is a global and is set back after the run,
  // or the prompts of later tests could go unasked.
  ScheduleMode = 1;
  std::vector<int> replies;
  std::string out = captured([&] {
    ZclBStatusOutput o;
    Feeder f(&o, 5);
    ZccTaskletMsg* key = f.add(named(new ZccTaskletMsgKey(nullptr, ZCC_MSG_KEY)));
    ZccTaskletMsg* full = f.add(named(new ZccTaskletMsgFailedPrompt(nullptr, ZCC_MSG_DISK_FULL)));
    ZccTaskletMsg* links = f.add(named(new ZccTaskletMsgFailedPrompt(nullptr, ZCC_MSG_TOO_MANY_LINKS)));
    f.run();
    replies = {replyOf(key), replyOf(full), replyOf(links)};
  });
  ScheduleMode = 0;
  EXPECT_EQ(replies, (std::vector<int>{4581, 111, 6706}));
  EXPECT_EQ(out, "");
}

// The end of a virtual machine with failed objects is a failure whatever FILELIST
// says; for a selective backup only with FILELIST.
TEST_F(StatusOut, FailedObjectsMakeTheEndAFailure) {
  std::string vm, sel, selList;
  auto end = [](cliFuncState_t f) {
    return captured([&] {
      ZclBStatusOutput o;
      Feeder fd(&o, f);
      fd.ts.statusBlock->failedCount = 2;
      fd.add(status(12));
      fd.run();
    });
  };
  vm = end(25);
  sel = end(0);
  // With the flag set the same selective backup ends with 1804 and not 11331. It is cleared again
  // because zorcCB is not local to the test.
  zorcCB.fileListGiven = 1;
  selList = end(0);
  zorcCB.fileListGiven = 0;
  EXPECT_EQ(vm, Msg(1954, "/home/dir/file"));
  EXPECT_EQ(sel, Msg(11331, "/home/dir/file"));
  EXPECT_EQ(selList, Msg(1804, "/home/dir/file"));
}

// ---- Counters ----

TEST_F(StatusOut, StepCountersEvery500ObjectsEachOnce) {
  std::string out = captured([&] {
    ZclBStatusOutput o;
    // The bars split the output by step. 499 prints nothing, 500 prints 500, and 1234 prints 1000
    // in the first of two calls and nothing in the second. The two cache counts have messages of
    // their own, 2200 and 2201, and do not bring back the line for doneCount. Quiet mode silences
    // a count of 5000.
    ZccStatusBlock block(1, nullptr);
    block.doneCount = 499;
    o.ccPeriodicUpdate(&block);
    printf("|");
    block.doneCount = 500;
    o.ccPeriodicUpdate(&block);
    printf("|");
    block.doneCount = 1234;
    o.ccPeriodicUpdate(&block);
    o.ccPeriodicUpdate(&block);
    printf("|");
    block.cacheAdded = 500;
    block.cacheExamined = 1000;
    o.ccPeriodicUpdate(&block);
    printf("|");
    o.ccSetQuietMode(1);
    block.doneCount = 5000;
    o.ccPeriodicUpdate(&block);
  });
  EXPECT_EQ(out, "|" + Msg(1898, "500") + "|" + Msg(1898, grouped(1000).c_str()) + "|" + Msg(2200, "500") +
                     Msg(2201, grouped(1000).c_str()) + "|");
}

// A count that passed several steps at once shows the last step it reached, once.
TEST_F(StatusOut, ACountPassingSeveralStepsShowsTheLastOnce) {
  std::string out = captured([&] {
    ZclBStatusOutput o;
    ZccStatusBlock block(1, nullptr);
    // 1775 passes 500, 1000 and 1500 and prints 1500. 1999 is still within that step and prints
    // nothing, hence the two bars side by side; 2600 prints 2500.
    block.doneCount = 1775;
    o.ccPeriodicUpdate(&block);
    printf("|");
    block.doneCount = 1999;
    o.ccPeriodicUpdate(&block);
    printf("|");
    block.doneCount = 2600;
    o.ccPeriodicUpdate(&block);
  });
  EXPECT_EQ(out, Msg(1898, grouped(1500).c_str()) + "||" + Msg(1898, grouped(2500).c_str()));
}

// ---- On a terminal ----

TEST_F(StatusOut, SpinnerAndEraseLineOnlyOnATerminal) {
  // The body is used twice, on a terminal and into a file, with marks between its steps. Its
  // timing counts from whatever fakeNow holds at the start, so it can run more than once.
  auto body = [] {
    ZclBStatusOutput o;
    ZccStatusBlock block(1, nullptr);
    block.transferBytes = 0;
    ZccTaskletMsg start(nullptr, ZCC_MSG_START);
    o.ccStatusOutput(&block, &start);  // starts the progress timer
    o.ccPeriodicUpdate(&block);        // not popped yet: nothing
    printf("[A]");
    fakeNow += 3;
    o.ccPeriodicUpdate(&block);
    printf("[B]");
    // From here transferBytes is read as a percentage, so 42 shows as "42 %" and not as a number
    // of bytes.
    o.ccShowProgressPercent(1);
    block.transferBytes = 42;
    fakeNow += 3;
    o.ccPeriodicUpdate(&block);
    printf("[C]");
    // Erasing writes 34 blanks and a carriage return, and the update after it adds nothing because
    // the clock has not moved.
    o.ccEraseProgressInd(1);
    o.ccPeriodicUpdate(&block);
    printf("[D]");
    fflush(stdout);
  };
  // On a terminal: the second and third spinner frames, each followed by as many
  // backspaces as it has characters, then the erase line.
  PtyRun t = converse(body, {{"[D]", false, ""}});
  ASSERT_FALSE(t.stalled) << t.output;
  char bytes[64] = "";
  numFormatUint64ToMegKB(0, bytes, 12);
  // The frames are written out by hand: a byte count formatted with 12, then the moving dash. The
  // backspaces are counted from the frame's length, so the next frame starts in the same column.
  const std::string f1 = std::string("<") + bytes + "> [ - ]";
  const std::string f2 = "< 42 %> [  -]";
  const std::string expected = "[A]" + f1 + std::string(f1.size(), '\b') + "[B]" + f2 +
                               std::string(f2.size(), '\b') + "[C]" + std::string(34, ' ') + "\r" + "[D]";
  EXPECT_NE(t.output.find(expected), std::string::npos) << t.output;
  // In a file: nothing of it.
  EXPECT_EQ(captured(body), "[A][B][C][D]");
}

// A name long enough that the object line ends past the screen width less the
// spinner: on a terminal of 40 columns the line is broken before its suffix.
TEST_F(StatusOut, ObjectLinesWrapOnlyOnATerminal) {
  // The loop lengthens the name until prefix and line end past column 30 of a 40 column row, from
  // 40 - 12 + 2. line() holds ll by reference and so follows its growth.
  const std::string prefix = Msg(11124);
  std::string ll = "/f";
  auto line = [&] { return Msg(11167, grouped(999).c_str(), "/home", "/dir", ll.c_str()); };
  while ((prefix.size() + line().size()) % 40 <= 40 - 12 + 2) ll += "x";
  auto body = [&] {
    struct winsize ws {};
    // The width has to be set before the output object prints its line. A file has no window size,
    // so there the call changes nothing and the line stays whole.
    ws.ws_row = 24;
    ws.ws_col = 40;
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &ws);
    ZclBStatusOutput o;
    ZccStatusBlock block(1, nullptr);
    ZccTaskletMsgSent m(nullptr, ZCC_MSG_SENT);
    m.ccSetFullName("/home", "/dir", ll.c_str());
    m.itemKind = 1;
    m.size = 999;
    m.cbCode = 69;
    o.ccStatusOutput(&block, &m);
    printf("[END]");
    fflush(stdout);
  };
  PtyRun t = converse(body, {{"[END]", false, ""}});
  ASSERT_FALSE(t.stalled) << t.output;
  // A terminal turns each newline into a carriage return and a newline. The break is therefore
  // searched for as that pair, and the newline at the end of the suffix is cut off, as it would
  // not match in that form.
  EXPECT_NE(t.output.find(prefix + line() + "\r\n" + Msg(11119).substr(0, Msg(11119).size() - 1)), std::string::npos)
      << t.output;
  EXPECT_EQ(captured(body), prefix + line() + Msg(11119) + "[END]");
}

// In a file too each object line reaches the file as it is printed.
TEST_F(StatusOut, ObjectLinesInAFileAreFlushedOneByOne) {
  long afterFirst = -1, afterThird = -1, afterRound = -1;
  // Asked before captured() redirects the output, because the buffering chosen at the end has to
  // fit the original stream.
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  std::string out = captured([&] {
    // Fully buffered as a file normally is, whatever the test's own output is.
    static char buf[1 << 16];
    // With a buffer of 64 KB the three short lines would stay in memory, so the file grows after
    // each line only if the output object flushes. buf is static because a stream's buffer has to
    // last as long as the stream uses it.
    setvbuf(stdout, buf, _IOFBF, sizeof buf);
    ZclBStatusOutput o;
    ZccStatusBlock block(1, nullptr);
    auto size = [] {
      // fstat counts what has reached the file, and text still in the stdio buffer is not part of
      // it.
      struct stat st {};
      return fstat(STDOUT_FILENO, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    for (int i = 0; i < 3; ++i) {
      ZccTaskletMsgSent m(nullptr, ZCC_MSG_SENT);
      m.ccSetFullName("/home", "/dir", "/file");
      m.itemKind = 1;
      m.size = 999;
      m.cbCode = 69;
      o.ccStatusOutput(&block, &m);
      if (i == 0) afterFirst = size();
    }
    afterThird = size();
    o.ccPeriodicUpdate(&block);
    afterRound = size();
    fflush(stdout);
    // The stream gets a buffer of its own again in place of buf, filled by lines on a terminal and
    // in full otherwise.
    setvbuf(stdout, nullptr, terminal ? _IOLBF : _IOFBF, BUFSIZ);
  });
  const std::string line = Msg(11124) + Msg(11167, grouped(999).c_str(), "/home", "/dir", "/file") + Msg(11119);
  EXPECT_EQ(out, line + line + line);
  EXPECT_EQ(afterFirst, static_cast<long>(line.size()));
  EXPECT_EQ(afterThird, static_cast<long>(out.size()));
  EXPECT_EQ(afterRound, afterThird);
}

TEST_F(StatusOut, QThenQStopsTheOperation) {
  auto body = [] {
    ZclBStatusOutput o;
    ZccStatusBlock block(1, nullptr);
    printf("READY\n");
    fflush(stdout);
    int rc = RC_CONTINUE;
    // 2000 rounds of 5 ms give the typed keys at least ten seconds to arrive. The clock moves in
    // every second round, so the others call with an unchanged time and do not poll.
    for (int i = 0; i < 2000 && rc != RC_USER_ABORT; ++i) {
      rc = o.ccPeriodicUpdate(&block);  // polls only when the clock moved on
      if (i % 2 == 0) fakeNow += 3;
      usleep(5000);
    }
    ZccTaskletMsg next(nullptr, ZCC_MSG_START);
    // The stop is remembered: a message given to the output object afterwards returns 101,
    // RC_USER_ABORT, as well.
    printf("STOPPED %d %d\n", rc, o.ccStatusOutput(&block, &next));
  };
  const std::string confirm = Text(11350);
  // Q then another key goes on; Q then Q stops.
  // Both keys of a pair are typed at once: the second is there when the confirmation is shown.
  PtyRun t = converse(body, {{"READY", false, "qx"}, {confirm, false, "Qq"}, {"STOPPED", false, ""}});
  ASSERT_FALSE(t.stalled) << t.output;
  // Lower and upper case both count, as q opens the first pair and Q the second. The question
  // shows once for each pair, so a third would mean that a pair was read wrongly.
  EXPECT_EQ(count(t.output, confirm), 2u) << t.output;
  EXPECT_NE(t.output.find("STOPPED 101 101"), std::string::npos) << t.output;
}

// A key other than Q goes to the next prompt's read; once that has taken it, the
// keyboard is watched again and Q Q still stops the operation.
TEST_F(StatusOut, AStrayKeyTakenByAPromptLeavesTheStopWithQ) {
  auto body = [] {
    ZclBStatusOutput o;
    ZccStatusBlock block(1, nullptr);
    printf("READY\n");
    fflush(stdout);
    // Polled until the key is given back to standard input's buffer.
    for (int i = 0; i < 2000 && stdin->_IO_read_ptr == stdin->_IO_read_end; ++i) {
      // _IO_read_ptr and _IO_read_end are glibc's own fields of the stream and are equal while its
      // buffer is empty; a key put back makes them differ and ends the loop. Every round moves the
      // clock by 3 seconds, so each call polls.
      fakeNow += 3;
      o.CheckForUserAbort();
      usleep(5000);
    }
    // getchar empties the buffer again, which has to happen before the keyboard is watched for the
    // stop.
    printf("TOOK %c\n", getchar());  // the prompt's read
    fflush(stdout);
    int rc = RC_CONTINUE;
    for (int i = 0; i < 2000 && rc != RC_USER_ABORT; ++i) {
      rc = o.ccPeriodicUpdate(&block);
      if (i % 2 == 0) fakeNow += 3;
      usleep(5000);
    }
    printf("STOPPED %d\n", rc);
  };
  const std::string confirm = Text(11350);
  PtyRun t = converse(body, {{"READY", false, "x"}, {"TOOK", false, "Qq"}, {"STOPPED", false, ""}});
  ASSERT_FALSE(t.stalled) << t.output;
  EXPECT_NE(t.output.find("TOOK x"), std::string::npos) << t.output;
  EXPECT_EQ(count(t.output, confirm), 1u) << t.output;
  EXPECT_NE(t.output.find("STOPPED 101"), std::string::npos) << t.output;
}

// A yes/no prompt shows the question the engine left for it, as it stands.
TEST_F(StatusOut, AYesNoPromptShowsTheQuestionLeftForIt) {
  // The question is left in the tasklet, and the message reaches it through the pointer it is
  // built with, so the tasklet has to outlive the message. The answer n is both returned and left
  // in the message as RC_USER_ABORT.
  ZccTaskletStatus tasklet(nullptr, nullptr);
  int answer = -1;
  std::string out = capturedWithInput("n\n", [&] {
    ZclBStatusOutput o;
    ZccStatusBlock block(5, nullptr);
    tasklet.questionText = "Restore the older version?\n";
    ZccTaskletMsgPrompt m(&tasklet, ZCC_MSG_YES_NO);
    answer = o.ccMsgYesNoPrompt(&block, &m);
    EXPECT_EQ(replyOf(&m), RC_USER_ABORT);
  });
  EXPECT_EQ(out, "Restore the older version?\n" + Msg(11166));
  EXPECT_EQ(answer, RC_USER_ABORT);
}

// Volume names typed ahead on the terminal: the keyboard poll between the prompts
// leaves every character of them to the prompts.
TEST_F(StatusOut, VolumeNamesTypedAheadReachThePrompts) {
  auto body = [] {
    ZclBStatusOutput o;
    ZccStatusBlock block(5, nullptr);
    printf("READY\n");
    fflush(stdout);
    // Waits up to ten seconds for the typed lines; without them the body returns and prints no
    // VOLUME, which the conversation is waiting for.
    struct pollfd in {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 10000) != 1) return;  // both lines are there once the first is
    for (int v = 0; v < 2; ++v) {
      // The clock is moved so that the call does look at the keyboard. The names are waiting there
      // at that moment, and a single character taken would change the name that the prompt reads.
      fakeNow += 3;
      o.CheckForUserAbort();
      ZccTaskletMsgBackupset m(nullptr, ZCC_MSG_BACKUPSET_VOLUME);
      const int rc = o.ccStatusOutput(&block, &m);
      printf("VOLUME %d [%s]\n", rc, m.volume->volumeText);
      fflush(stdout);
    }
  };
  PtyRun t = converse(body, {{"READY", false, "/sets/P.002\n/sets/P.003\n"}, {"VOLUME", false, ""},
                             {"VOLUME", false, ""}});
  ASSERT_FALSE(t.stalled) << t.output;
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("VOLUME 140 [/sets/P.002]"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("VOLUME 140 [/sets/P.003]"), std::string::npos) << t.output;
}

TEST_F(StatusOut, NoKeyboardPollWhenQuietOrInAFile) {
  auto body = [] {
    ZclBStatusOutput o;
    o.ccSetQuietMode(1);
    fakeNow += 3;
    printf("QUIET %d\n", o.CheckForUserAbort());
    fflush(stdout);
  };
  PtyRun t = converse(
      [&] {
        printf("GO\n");
        fflush(stdout);
        // The keys are typed once GO is seen, and the pause lets them arrive, so they are waiting
        // when the check is made. Quiet mode then returns 0 and shows no confirmation.
        usleep(100000);
        body();
      },
      {{"GO", false, "qq"}, {"QUIET", false, ""}});
  ASSERT_FALSE(t.stalled) << t.output;
  EXPECT_EQ(t.output.find(Text(11350)), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("QUIET 0"), std::string::npos) << t.output;
}

// The numbers 1, 2 and 3 map to 13018 plus the number. Others, tried with 0 below and 9 above that
// range, map to 13022.
TEST(StatusOutFree, ComponentMessages) {
  EXPECT_EQ(cgMsgGetCompMsgId(1), 13019);
  EXPECT_EQ(cgMsgGetCompMsgId(2), 13020);
  EXPECT_EQ(cgMsgGetCompMsgId(3), 13021);
  EXPECT_EQ(cgMsgGetCompMsgId(0), 13022);
  EXPECT_EQ(cgMsgGetCompMsgId(9), 13022);
}

}  // namespace
