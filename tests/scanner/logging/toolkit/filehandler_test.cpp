// File handlers: names, rollover numbering, properties and their safe forms, links and
// other files planted under a log's name, and semaphores of other users.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/CCgFileHandlerIntl.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;
using scannertest::ReadFile;
using scannertest::WriteFile;

// A formatter whose records are the bound text and a line feed, with a header and a
// trailer.
char* FramedFormat(CCgObject*, CCgEvent* e) {
  // The bound text is heap memory this function owns, so it is copied and freed before the record
  // goes back as a fresh TosStringDup copy. A null text gives a record of a bare line feed.
  char* text = CCgBindEventMsg(e, ccgIntlBindI18Msg);
  std::string s = std::string(text ? text : "") + "\n";
  TosMemoryFree(text);
  return TosStringDup(s.c_str());
}
// These five bytes count towards a file's size: "HEAD\nfirst\n" is 11 bytes, which is already past
// a maxFileSize of 10.
char* FramedHeader(CCgObject*) { return TosStringDup("HEAD\n"); }
char* FramedTrailer(CCgObject*) { return TosStringDup("TAIL\n"); }

// lstat looks at the name itself, so a symbolic link counts as existing even when its target does
// not.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Gives 0 when the file is missing. The mask 07777 keeps the set-user-id, set-group-id and sticky
// bits beside the nine permission bits, so a stray special bit would fail a comparison.
mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t Umask() {
  // The mask can be read only by setting it, so it is put to 0 for a moment and then restored.
  const mode_t m = umask(0);
  umask(m);
  return m;
}

// Logger() fills logger and handler, and TearDown gives both references back before the base class
// closes down. A test that never calls Logger leaves both null.
class FileHandlerTest : public ToolkitTest {
 protected:
  void SetUp() override {
    // The tests that compare file modes count on a known mask, whatever the shell that started
    // them had set.
    umask(022);
    // The class must be registered before Logger() opens its configuration, since that text names
    // test_framed as the formatter's class.
    CCgAddFormatterClass("test_framed", nullptr, nullptr, nullptr, nullptr, FramedFormat, FramedHeader, FramedTrailer,
                         nullptr);
  }
  // A logger at ALL whose listener is a handler of the given class and properties.
  CCgObject* Logger(const std::string& cls, const std::string& props) {
    // props goes in last and unchanged, so it must be made of whole lines, each with its own line
    // feed. The fixed part always names the objects loggers.t, handlers.f and formatters.framed.
    std::string text = "loggers.t.className=ccg_basiclogger\nloggers.t.level=ALL\n"
                       "loggers.t.listenerNames=handlers.f\nhandlers.f.className=" + cls + "\n" +
                       "handlers.f.formatterName=formatters.framed\nformatters.framed.className=test_framed\n" + props;
    EXPECT_TRUE(Open(text));
    RecordToolkitMessages();
    // The class is null because the configuration has already given className for both names. Each
    // call yields a reference that TearDown releases.
    logger = CCgGetObject("loggers.t", nullptr);
    handler = CCgGetObject("handlers.f", nullptr);
    return logger;
  }
  // The cast holds just for file handler classes; the tests use it with ccg_filehandler and
  // ccg_multiproc_filehandler alike. Logger() must have run first.
  CCgFileHandlerVars* Vars() { return static_cast<CCgFileHandlerVars*>(handler->vars); }
  void TearDown() override {
    CCgReleaseObject(handler);
    CCgReleaseObject(logger);
    ToolkitTest::TearDown();
  }
  CCgObject* logger = nullptr;
  CCgObject* handler = nullptr;
};

// One name and the four parts it must split into. An index of 0 stands for no number at the end of
// the base, and a null extension for no dot in the last part of the path.
struct PartsCase {
  const char* name;
  const char* directory;  // null: the current directory
  const char* base;
  int32_t index;
  const char* extension;
};

TEST(FileNamePartsTest, Table) {
  char cwd[256];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Digits at the end of the base become the index: "trace2" gives "trace" and 2, and "123" gives
  // an empty base and 123. In "trace2_" the underscore ends the base, so the 2 stays part of it.
  // Backslashes come back as slashes.
  const PartsCase cases[] = {
      {"trace.log", nullptr, "trace", 0, "log"},
      {"/var/log/scan/trace2.log", "/var/log/scan", "trace", 2, "log"},
      {"/var/log/scan/trace2_.log", "/var/log/scan", "trace2_", 0, "log"},
      {"/tmp/scan", "/tmp", "scan", 0, nullptr},
      {"C:\\logs\\t.txt", "C:/logs", "t", 0, "txt"},
      {"/opt/x.d/trace", "/opt/x.d", "trace", 0, nullptr},  // a dot of a directory is no extension
      {"/trace.log", nullptr, "trace", 0, "log"},
      {"a.b.c", nullptr, "a.b", 0, "c"},
      {"123.log", nullptr, "", 123, "log"},
  };
  for (const PartsCase& c : cases) {
    // A zeroed structure for each case keeps one result from showing up in the next. The three
    // strings are allocated by the call, so they are freed below.
    CCgFileHandlerVars v{};
    ccgFHGetFileNameParts(c.name, &v);
    EXPECT_STREQ(v.directory, c.directory ? c.directory : cwd) << c.name;
    EXPECT_STREQ(v.baseName, c.base) << c.name;
    EXPECT_EQ(v.index, c.index) << c.name;
    EXPECT_STREQ(v.extension, c.extension) << c.name;
    TosMemoryFree(v.directory);
    TosMemoryFree(v.baseName);
    TosMemoryFree(v.extension);
  }
  // Positions count from the start of the whole name, not of the base: "a/b1" gives 3. A digit in
  // a directory does not count, so "/x1.d/trace" gives -1, as do null and a name with an empty
  // base.
  struct {
    const char* name;
    int32_t position;
  } digits[] = {{"trace1.log", 5}, {"trace.log", -1}, {"a/b1", 3}, {"/x1.d/trace", -1}, {"7", 0},
                {"", -1},         {nullptr, -1},    {".log", -1}, {"/d/.log", -1}};
  for (const auto& d : digits) EXPECT_EQ(ccgFHTrailingBaseDigit(d.name), d.position) << (d.name ? d.name : "null");
  char out[256];
  EXPECT_TRUE(ccgSetFileNameParts(out, "/d", "scan", 2, nullptr));
  EXPECT_STREQ(out, "/d/scan2");
  // Index 0 puts no digit into the name, and a null directory puts no slash before it.
  EXPECT_TRUE(ccgSetFileNameParts(out, nullptr, "scan", 0, "log"));
  EXPECT_STREQ(out, "scan.log");
  // 250 characters of directory, a slash and "scan.log" make 259, more than the 256 bytes of out
  // can hold, so the call must refuse.
  EXPECT_FALSE(ccgSetFileNameParts(out, std::string(250, 'd').c_str(), "scan", 0, "log"));
}

TEST_F(FileHandlerTest, WithoutPropertiesDefaultLogHere) {
  char old[256];
  // The working directory belongs to the whole process, so it is kept here and set back at the end
  // for the tests that follow.
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // There is no configuration in this test, so the class names have to be passed to CCgGetObject
  // and the listener added by hand.
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* h = CCgGetObject("handlers.d", "ccg_filehandler");
  CCgFileHandlerVars* v = static_cast<CCgFileHandlerVars*>(h->vars);
  EXPECT_EQ(std::string(v->path), dir / "default.log");
  EXPECT_EQ(v->fileCount, 3);
  EXPECT_EQ(v->sizeLimit, 1048576);
  EXPECT_EQ(v->filePermission, 0744);
  EXPECT_EQ(v->dirPermission, 0771);
  EXPECT_EQ(v->semKey, 31821);
  CCgObject* l = CCgGetObject("loggers.d", "ccg_basiclogger");
  CCgAddListener(l, h);
  CCgLogText(l, "into default");
  // Searched for rather than compared whole, because the default record has other text before the
  // message.
  EXPECT_NE(ReadFile(dir / "default.log").find(" into default\n"), std::string::npos);
  // The mode asked for is cut by the process mask: 0744 with 022 taken away is still 0744.
  EXPECT_EQ(Mode(dir / "default.log"), 0744u & ~Umask());
  CCgReleaseObject(l);
  CCgReleaseObject(h);
  ASSERT_EQ(chdir(old), 0);
}

// The base "trace2" ends in a digit, so an underscore is added to hold the rollover number apart:
// the files are trace2_1 and trace2_2, where plain joining would give trace21.
TEST_F(FileHandlerTest, RolloverNumberingAndTheDigitRule) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "logs/trace2.log" +
                                "\nhandlers.f.maxFileSize=10\nhandlers.f.maxFiles=3\n");
  std::vector<std::string> names = {dir / "logs/trace2_.log", dir / "logs/trace2_1.log", dir / "logs/trace2_2.log"};
  // The size is tested before a record is written, not after. This one makes 5 bytes of header and
  // 6 of text, 11 in all, so the file may stand above the limit of 10 until the next event.
  CCgLogText(logger, "first");
  EXPECT_EQ(ReadFile(names[0]), "HEAD\nfirst\n");
  // A plain mkdir under the mask 022 would leave 0751, so this shows that the folder gets its full
  // mode regardless of the mask.
  EXPECT_EQ(Mode(dir / "logs"), 0771u);
  CCgLogText(logger, "second");  // the first file is past 10 bytes: rolled over first
  EXPECT_EQ(ReadFile(names[0]), "HEAD\nsecond\n");
  EXPECT_EQ(ReadFile(names[1]), "HEAD\nfirst\nTAIL\n");
  // The files shift from the oldest end: number 1 moves to 2, then the active file to 1, and a new
  // active file is begun with its own header. The trailer is written as a file is rolled away.
  CCgLogText(logger, "third");
  EXPECT_EQ(ReadFile(names[1]), "HEAD\nsecond\nTAIL\n");
  EXPECT_EQ(ReadFile(names[2]), "HEAD\nfirst\nTAIL\n");
  CCgLogText(logger, "fourth");  // the oldest goes
  EXPECT_EQ(ReadFile(names[2]), "HEAD\nsecond\nTAIL\n");
  EXPECT_EQ(ReadFile(names[1]), "HEAD\nthird\nTAIL\n");
  EXPECT_EQ(ReadFile(names[0]), "HEAD\nfourth\n");
  // maxFiles counts the active file too, so a value of 3 means numbers 1 and 2 and never a 3.
  EXPECT_FALSE(Exists(dir / "logs/trace2_3.log"));
  EXPECT_TRUE(MessageKeys().empty());
}

TEST_F(FileHandlerTest, NameWithoutExtensionAndRolloverOff) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "scan" + "\nhandlers.f.maxFileSize=5\n");
  CCgLogText(logger, "one");
  CCgLogText(logger, "two");
  EXPECT_EQ(ReadFile(dir / "scan1"), "HEAD\none\nTAIL\n");
  // Changing a property closes the open file, which writes its trailer, and the next event opens
  // it again with a new header.
  CCgSetObjProp(handler, "maxFiles", "1");
  for (int i = 0; i < 5; ++i) CCgLogText(logger, "more");
  // With a single file there is nowhere to roll to, so the file grows far beyond its limit of 5
  // bytes. "one" is absent because it went to scan1 while rollover was still on.
  EXPECT_EQ(ReadFile(dir / "scan"), "HEAD\ntwo\nTAIL\nHEAD\nmore\nmore\nmore\nmore\nmore\n");
  EXPECT_FALSE(Exists(dir / "scan2"));
}

TEST_F(FileHandlerTest, SizeTextThatIsNoNumberGives1024) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "t.log" + "\nhandlers.f.maxFileSize=4096\n");
  EXPECT_EQ(Vars()->sizeLimit, 4096);
  for (const char* bad : {"lots", "", "  "}) {
    // The good value is set again before each bad one, so the 1024 that follows must come from the
    // bad text and not from the round before.
    CCgSetObjProp(handler, "maxFileSize", "4096");
    CCgSetObjProp(handler, "maxFileSize", bad);
    EXPECT_EQ(Vars()->sizeLimit, 1024) << bad;
  }
  // maxFileBytes is a second name for the same limit and writes the same field as maxFileSize.
  CCgSetObjProp(handler, "maxFileBytes", "200");
  EXPECT_EQ(Vars()->sizeLimit, 200);
  CCgSetObjProp(handler, "maxFiles", "many");
  EXPECT_EQ(Vars()->fileCount, 3);
}

TEST_F(FileHandlerTest, PermissionsAreTakenAsGiven) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "p/t.log" + "\n");
  struct {
    const char* value;
    // Values are read as octal with or without the leading zero, and 04777 keeps its set-user-id
    // bit. The last two rows are no octal numbers; they expect 0600, the mode set by the row
    // before them.
    int32_t mode;
  } cases[] = {{"0644", 0644}, {"0666", 0666}, {"4777", 04777}, {"600", 0600}, {"rw", 0600}, {"9", 0600}};
  for (const auto& c : cases) {
    CCgSetObjProp(handler, "filePermission", c.value);
    EXPECT_EQ(Vars()->filePermission, c.mode) << c.value;
  }
  // One message for "rw" and one for "9"; "600" is taken without any.
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{74, 74}));
  EXPECT_EQ(cgtest::Recorded().back().text,
            "CCGMP0074W The value 9 is not a valid file permission mask for file handler handlers.f. Please specify a "
            "four-digit octal value (with a leading zero).");
  CCgSetObjProp(handler, "dirPermission", "0777");
  EXPECT_EQ(Vars()->dirPermission, 0777);
  CCgSetObjProp(handler, "filePermission", "0664");
  // The mask is cleared before the first event because that event makes both the folder and the
  // file. Under 022 the file would show 0644 instead of 0664.
  umask(0);
  CCgLogText(logger, "x");
  umask(022);
  EXPECT_EQ(Mode(dir / "p/t.log"), 0664u);
  EXPECT_EQ(Mode(dir / "p"), 0777u);
}

TEST_F(FileHandlerTest, AppendingFalseEmptiesTheFileAtEachOpen) {
  WriteFile(dir / "a.log", "old contents\n");
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "a.log" + "\nhandlers.f.appending=false\n");
  CCgLogText(logger, "new");
  // The old contents are gone, and the header stands first in the emptied file.
  EXPECT_EQ(ReadFile(dir / "a.log"), "HEAD\nnew\n");
  CCgSetObjProp(handler, "maxFiles", "4");  // closes; the next event reopens and empties
  CCgLogText(logger, "newer");
  EXPECT_EQ(ReadFile(dir / "a.log"), "HEAD\nnewer\n");
  CCgSetObjProp(handler, "appending", "true");
  CCgLogText(logger, "kept");
  // The trailer of the closed file stays this time, since the reopening appends. While appending
  // was false, the reopening wiped out the earlier record and everything else.
  EXPECT_EQ(ReadFile(dir / "a.log"), "HEAD\nnewer\nTAIL\nHEAD\nkept\n");
}

// An event at the given time straight to the handler, as a logging call passes it.
void Deliver(CCgObject* handler, int64_t time, const char* text) {
  // The handler's own function is called here without the logger, so the lock is taken by hand and
  // held from the making of the event to its release.
  CCgApiLock lock;
  CCgEvent* e = ccgAllocEvent(CCG_LEVEL_INFO, nullptr, 0, 0, text);
  e->time = time;
  CCgFileHandlerFProcess(handler, e);
  CCgFreeEvent(e);
}

TEST_F(FileHandlerTest, ARemovedActiveFileIsMadeAgain) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "r.log" + "\n");
  // The events are one millisecond apart, so the removal has to be noticed at the very next event
  // and not after some interval.
  const int64_t t0 = 1700000000000LL;
  Deliver(handler, t0, "before");
  ASSERT_EQ(unlink((dir / "r.log").c_str()), 0);
  // The next event closes the removed file (its trailer goes there) and makes the file anew.
  Deliver(handler, t0 + 1, "after");
  EXPECT_EQ(ReadFile(dir / "r.log"), "HEAD\nafter\n");
  // A file renamed over the name is noticed the same way.
  ASSERT_TRUE(WriteFile(dir / "other", "other\n"));
  ASSERT_EQ(rename((dir / "other").c_str(), (dir / "r.log").c_str()), 0);
  Deliver(handler, t0 + 2, "after the rename");
  // The file put under the name keeps its contents and is appended to like any file found there,
  // with a header first because it has been newly opened.
  EXPECT_EQ(ReadFile(dir / "r.log"), "other\nHEAD\nafter the rename\n");
  // The class's own open checks every time.
  ASSERT_EQ(unlink((dir / "r.log").c_str()), 0);
  {
    // The class function is called directly, so it needs the lock. The handler still has the
    // removed file open at this point, and the call must find that out by itself.
    CCgApiLock lock;
    CCgFileHandlerFOpen(handler);
  }
  // No event was delivered after the open, so the header stands alone.
  EXPECT_EQ(ReadFile(dir / "r.log"), "HEAD\n");
}

// A file renamed away keeps its link, but its name no longer leads to it: the trailer goes
// to the renamed file and the next records to a new file under the name.
TEST_F(FileHandlerTest, AnActiveFileRenamedAwayIsMadeAgain) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "m.log" + "\n");
  const int64_t t0 = 1700000000000LL;
  Deliver(handler, t0, "before");
  ASSERT_EQ(rename((dir / "m.log").c_str(), (dir / "moved").c_str()), 0);
  Deliver(handler, t0 + 1, "after");
  EXPECT_EQ(ReadFile(dir / "moved"), "HEAD\nbefore\nTAIL\n");
  EXPECT_EQ(ReadFile(dir / "m.log"), "HEAD\nafter\n");
  // A folder put under the name is no file: nothing more goes to the moved one.
  ASSERT_EQ(rename((dir / "m.log").c_str(), (dir / "moved2").c_str()), 0);
  // A folder cannot be opened for writing, so the reopening fails. The handler must then stay
  // closed rather than go on with the file it had before.
  ASSERT_EQ(mkdir((dir / "m.log").c_str(), 0700), 0);
  Deliver(handler, t0 + 2, "into nothing");
  EXPECT_EQ(ReadFile(dir / "moved2"), "HEAD\nafter\nTAIL\n");
  EXPECT_FALSE(Vars()->open);
}

TEST_F(FileHandlerTest, LinksAndOtherFilesUnderTheNameAreNotWritten) {
  WriteFile(dir / "target", "precious\n");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link.log").c_str()), 0);
  // Opening a fifo for writing normally waits until someone reads it. Nobody does here, so the
  // test finishes only if the handler does not wait.
  ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "link.log" + "\n");
  CCgLogText(logger, "through the link?");
  EXPECT_EQ(ReadFile(dir / "target"), "precious\n");
  CCgSetObjProp(handler, "fileName", (dir / "fifo.log").c_str());
  CCgLogText(logger, "into the fifo?");
  EXPECT_FALSE(Vars()->open);
  EXPECT_FALSE(MessageKeys().empty());  // each refusal reported
  // A link planted as file 1 is replaced by the rollover, never written through.
  CCgSetObjProp(handler, "fileName", (dir / "roll.log").c_str());
  // With a limit of 1 byte the first record already fills the file, so the second event must roll
  // roll.log over to roll1.log, the name the link holds.
  CCgSetObjProp(handler, "maxFileSize", "1");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "roll1.log").c_str()), 0);
  CCgLogText(logger, "one");
  CCgLogText(logger, "two");
  EXPECT_EQ(ReadFile(dir / "target"), "precious\n");
  EXPECT_EQ(ReadFile(dir / "roll1.log"), "HEAD\none\nTAIL\n");
}

TEST_F(FileHandlerTest, FileNamesPastTheLimitLeaveNoPath) {
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "ok.log" + "\n");
  // The slash and 255 letters make a name of 256 characters, one more than a 256-byte buffer can
  // hold with its ending zero.
  CCgSetObjProp(handler, "fileName", ("/" + std::string(255, 'x')).c_str());
  EXPECT_EQ(Vars()->path, nullptr);
  CCgSetObjProp(handler, "fileName", nullptr);
  EXPECT_EQ(Vars()->path, nullptr);
  // 31 reports the name that is too long and 30 the missing one, in the order they were set. After
  // either the handler has no path at all and does not fall back to ok.log.
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{31, 30}));
  CCgLogText(logger, "nowhere");  // no file: the write fails and is reported
}

TEST_F(FileHandlerTest, EncodingOfTheFile) {
  // Set before the handler is made, because the test fixtures must be in place when the encoding
  // is looked up. It is unset at the end, as the environment is shared by the whole process.
  setenv("PURDIR", ZOR_PUR_FIXTURES, 1);
  Logger("ccg_filehandler", "handlers.f.fileName=" + dir / "e.log" + "\nhandlers.f.fileEncoding=ISO8859-1\n");
  CCgLogText(logger, "caf\xc3\xa9");
  // The two UTF-8 bytes c3 a9 become the single byte e9 of ISO8859-1.
  EXPECT_EQ(ReadFile(dir / "e.log"), "HEAD\ncaf\xe9\n");
  CCgSetObjProp(handler, "fileEncoding", "NO-SUCH-SET");
  CCgLogText(logger, "\xc3\xa9t\xc3\xa9");
  // An encoding that is not found does not stop the log: the file is reopened and the text goes in
  // as UTF-8, unconverted. One file can therefore hold records in two encodings.
  EXPECT_EQ(ReadFile(dir / "e.log"), "HEAD\ncaf\xe9\nTAIL\nHEAD\n\xc3\xa9t\xc3\xa9\n");
  EXPECT_EQ(MessageKeys(), (std::vector<int32_t>{36}));
  unsetenv("PURDIR");
}

// ---- several processes

// A key of this test's own, removed again however the test ends.
class SemKey {
 public:
  // The low 24 bits of the process number go under a fixed top byte: process 0x1234 gives the key
  // 0x5C001234. Remove() runs first because System V semaphores outlive their process, and one
  // with the same number may have left a set behind.
  SemKey() : key_(0x5C000000 | (int)(getpid() & 0xFFFFFF)) { Remove(); }
  ~SemKey() { Remove(); }
  int key() const { return key_; }
  void Remove() {
    // Without IPC_CREAT this just looks the set up and gives -1 when there is none, so Remove()
    // can be called at any time and more than once.
    int id = semget((key_t)key_, 1, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
  }

 private:
  int key_;
};

TEST_F(FileHandlerTest, MultiProcessHandlerWritesNoHeaderOrTrailer) {
  SemKey key;
  Logger("ccg_multiproc_filehandler", "handlers.f.fileName=" + dir / "m.log" +
                                          "\nhandlers.f.MPFileSemKey=" + std::to_string(key.key()) + "\n");
  CCgLogText(logger, "one");
  // This closes and reopens the file. With the plain file handler and the same formatter a trailer
  // and a second header would now stand between the two records.
  CCgSetObjProp(handler, "maxFiles", "5");
  CCgLogText(logger, "two");
  EXPECT_EQ(ReadFile(dir / "m.log"), "one\ntwo\n");
  struct semid_ds ds;
  int id = semget((key_t)key.key(), 1, 0);
  ASSERT_GE(id, 0);
  // The caller has to define this union for semctl itself on Linux.
  union {
    int val;
    struct semid_ds* buf;
  } arg;
  arg.buf = &ds;
  ASSERT_EQ(semctl(id, 0, IPC_STAT, arg), 0);
  // semget does not apply the process mask, so the full 0666 remains and processes of other users
  // can work with the set.
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0666u);
  EXPECT_EQ(ds.sem_perm.cuid, geteuid());
}

TEST_F(FileHandlerTest, SemaphoreKeyZeroOrNoNumberKeepsTheKey) {
  Logger("ccg_multiproc_filehandler", "handlers.f.fileName=" + dir / "m.log" + "\nhandlers.f.MPFileSemKey=777\n");
  EXPECT_EQ(Vars()->semKey, 777);
  // A key of 0, a text that is no number and an empty text are all refused, and the key set by the
  // configuration stays in force.
  for (const char* v : {"0", "key", ""}) {
    CCgSetObjProp(handler, "MPFileSemKey", v);
    EXPECT_EQ(Vars()->semKey, 777) << v;
  }
}

TEST_F(FileHandlerTest, ASemaphoreOfAnotherUserIsUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  SemKey key;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // another user creates the set first, open to everyone
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    int id = semget((key_t)key.key(), 1, 0666 | IPC_CREAT | IPC_EXCL);
    // Adds 1 to the value of the new set. The child leaves through _exit, so the destructor of its
    // copy of key does not run and the set is still there for the parent.
    struct sembuf op = {0, 1, 0};
    _exit(id >= 0 && semop(id, &op, 1) == 0 ? 0 : 1);
  }
  int status = 0;
  // The handler must not be made before the child has ended, or it could create the set itself and
  // the test would show nothing.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Logger("ccg_multiproc_filehandler", "handlers.f.fileName=" + dir / "m.log" +
                                          "\nhandlers.f.MPFileSemKey=" + std::to_string(key.key()) + "\n");
  CCgLogText(logger, "shared");
  EXPECT_EQ(ReadFile(dir / "m.log"), "shared\n");
  EXPECT_TRUE(MessageKeys().empty());
}

TEST_F(FileHandlerTest, FailedCopyKeepsTheActiveFileAndRetries) {
  SemKey key;
  Logger("ccg_multiproc_filehandler", "handlers.f.fileName=" + dir / "c.log" + "\nhandlers.f.MPFileSemKey=" +
                                          std::to_string(key.key()) + "\nhandlers.f.maxFileSize=4\nhandlers.f.maxFiles=2\n");
  // The multi-process handler writes no header, so the file now has the 5 bytes of "aaaa\n", above
  // the limit of 4, and the next event must try to roll over.
  CCgLogText(logger, "aaaa");
  // File 1 can be neither removed nor made: a folder that is not empty holds its name.
  ASSERT_EQ(mkdir((dir / "c1.log").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir / "c1.log/x", "x"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CCgLogText(logger, "bbbb");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find("ERR opening " + dir / "c1.log" + " pre rollover\n"), std::string::npos) << err;
  // When the rollover fails, the active file is neither emptied nor given up: the new record is
  // added behind the old one and nothing is lost.
  EXPECT_EQ(ReadFile(dir / "c.log"), "aaaa\nbbbb\n");
  std::vector<int32_t> keys = MessageKeys();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), 73);
  // Once the name is free, the size test before the next write tries the rollover again without
  // any reset of the handler.
  ASSERT_EQ(unlink((dir / "c1.log/x").c_str()), 0);
  ASSERT_EQ(rmdir((dir / "c1.log").c_str()), 0);
  CCgLogText(logger, "cccc");  // still above the limit: rolled over now
  EXPECT_EQ(ReadFile(dir / "c1.log"), "aaaa\nbbbb\n");
  EXPECT_EQ(ReadFile(dir / "c.log"), "cccc\n");
}

}  // namespace
