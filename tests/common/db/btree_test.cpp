#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/db/jbbtreev.h"
#include "common/mem/zormem.h"
#include "dbtest_util.h"
#include "tests/common/trace_capture.h"

using namespace dbtest;

namespace {

// Exposes the node store to the tests.
class TestTree : public bTree {
 public:
  explicit TestTree(uint16_t dataLen = 8) : bTree(dataLen, 0) {}
  static constexpr size_t kIndexEntrySize = sizeof(indexNode);
  using bTree::dbFree;
  using bTree::fetchPage;
  using bTree::FlushMemNodes;
  const indexNode& entry(uint32_t i) const { return indexArray[i]; }
  indexNode& entryRw(uint32_t i) { return indexArray[i]; }
  int64_t endOfData() const { return newNDLast; }
  uint32_t avlHead() const { return avlList ? avlList->nodeIX : 0; }
  void setReadOnly(int v) { readOnly = v; }
  void setDbState(dbState_t s) { cr.dbState = s; }
  int fd() const { return fileno(dbHandle); }
  inmemNode* root() const { return rootP; }
  std::vector<std::string> keys;
  int stopAt = 0;
  int walkCallback(const char* key, const void*) override {
    keys.push_back(key);
    return stopAt != 0 && static_cast<int>(keys.size()) == stopAt ? 7 : 0;
  }
  std::vector<std::string> walk() {
    keys.clear();
    EXPECT_EQ(WalkTree(), 0);
    return keys;
  }
  std::vector<std::string> walkFrom(const char* start) {
    keys.clear();
    EXPECT_EQ(WalkSubtree(start), 0);
    return keys;
  }
};

bTree::inmemNode* const kFailed = reinterpret_cast<bTree::inmemNode*>(-1);

std::string dataOf(TestTree& t, const std::string& k) {
  unsigned char* p = t.Search(k.c_str());
  return p ? std::string(reinterpret_cast<char*>(p), 8) : std::string();
}

class BTree : public ::testing::Test {
 protected:
  std::string db() const { return dir.file("t.db"); }
  TempDir dir;
};

}  // namespace

TEST_F(BTree, NewFileIsTheControlRecordAndGetsItsRootAtClose) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  Ctrl c;
  c.state = 1;  // dbOpened
  EXPECT_EQ(testReadFile(db()), ctrlImage(c));
  t.closeBtDb(nullptr, 0);
  c.state = 0;
  EXPECT_EQ(testReadFile(db()), ctrlImage(c) + slotImage(72, 72, 0, 1, 0, {}, ""));
}

// A new file is made as an ordinary file is: 0666 less the process umask.
TEST_F(BTree, ANewFileHasTheModeTheUmaskLeaves) {
  const struct {
    const char* name;
    mode_t mask, mode;
  } rows[] = {{"usual mask", 022, 0644}, {"private mask", 077, 0600}, {"group mask", 002, 0664}};
  for (const auto& r : rows) {
    unlink(db().c_str());
    TestTree t;
    const mode_t old = umask(r.mask);
    const int rc = t.openBtDb(db().c_str(), 1);
    umask(old);
    ASSERT_EQ(rc, 0) << r.name;
    t.closeBtDb(nullptr, 0);
    struct stat st;
    ASSERT_EQ(stat(db().c_str(), &st), 0) << r.name;
    EXPECT_EQ(st.st_mode & 0777, r.mode) << r.name;
  }
}

// Names go to the file system as they are: an empty one is a file that cannot be
// created, a long one that the file system takes opens.
TEST_F(BTree, NamesAreTheFileSystemsToJudge) {
  std::string deep = dir.path();
  for (int i = 0; i < 7; ++i) {
    deep += "/" + std::string(200, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  deep += "/t.db";
  ASSERT_GT(deep.size(), 1400u);
  const struct {
    const char* name;
    const char* file;
    int rc, err;
  } rows[] = {
      {"empty name", "", 942, ENOENT},
      {"a name longer than 1,279 bytes", deep.c_str(), 0, 0},
      {"a name too long for the file system", nullptr, 942, ENAMETOOLONG},
  };
  const std::string tooLong = dir.path() + "/" + std::string(300, 'x');
  for (const auto& r : rows) {
    TestTree t;
    EXPECT_EQ(t.openBtDb(r.file ? r.file : tooLong.c_str(), 0), r.rc) << r.name;
    EXPECT_EQ(t.dbGetLastError(), r.err) << r.name;
    t.closeBtDb(nullptr, 0);
  }
  TestTree none;
  EXPECT_EQ(none.openBtDb(nullptr, 0), 942);
}

// The index subscript of a new file's root cannot be had: 102 and nothing left open.
TEST_F(BTree, ACreateWhoseRootGetsNoSubscriptGives102) {
  zorSetAllocFailHook([](size_t size, const char* file, int) {
    return std::strstr(file, "jbbtnode") != nullptr && size == BT_INDEX_GROWTH * TestTree::kIndexEntrySize;
  });
  TestTree t;
  const int rc = t.openBtDb(db().c_str(), 1);
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, 102);
  EXPECT_EQ(t.dbGetLastError(), ENOMEM);
  TestTree again;
  EXPECT_EQ(again.openBtDb(db().c_str(), 1), 0) << "the object and the file are usable again";
}

// A make-empty whose control record cannot be written still sets up its root, and
// reports the failure.
TEST_F(BTree, MakeEmptyGoesOnPastAFailedControlRecordWrite) {
  {
    TestTree t;
    ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
    t.closeBtDb(nullptr, 0);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    TestTree t;
    if (t.openBtDb(db().c_str(), 0) != 0) _exit(2);
    struct rlimit rl = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
    const bool ok = t.makeEmpty();
    _exit(!ok && t.dbGetLastError() == EFBIG && t.root() != nullptr && t.controlRecord().rootOffset == 1 ? 0 : 4);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(BTree, ElevenInsertsSplitTheRootIntoThreeNodes) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0) << i;
  EXPECT_EQ(t.controlRecord().rootOffset, 3u);
  t.closeBtDb(nullptr, 0);

  std::string d;
  for (int i = 0; i <= 9; ++i) d += datum(key(i), data8(i), 8);
  // The old root keeps its grown slot; bytes past its five datums are the ones it
  // held before the split.
  std::string left = slotImage(172, 272, 0, 1, 5, {}, d);
  std::string rd;
  for (int i = 6; i <= 10; ++i) rd += datum(key(i), data8(i), 8);
  std::string right = slotImage(172, 172, 0, 2, 5, {}, rd);
  std::string root = slotImage(92, 92, 0, 3, 1, {1, 2}, datum(key(5), data8(5), 8));
  Ctrl c;
  c.state = 0;
  c.root = 3;
  c.curIx = 4;
  c.lastIndex = 3;
  c.lastNDRec = 4136 + 272 + 172;
  EXPECT_EQ(testReadFile(db()), ctrlImage(c) + left + right + root);

  TestTree r;
  ASSERT_EQ(r.openBtDb(db().c_str(), 0), 0);
  std::vector<std::string> want;
  for (int i = 0; i <= 10; ++i) want.push_back(key(i));
  EXPECT_EQ(r.walk(), want);
  EXPECT_EQ(dataOf(r, key(7)), data8(7));
}

TEST_F(BTree, Version22FileKeepsItsLayout) {
  Ctrl c;
  c.minor = 2;
  c.lastNDRec = 2088;
  const std::string img = ctrlImage(c) + slotImage(90, 90, 0, 1, 1, {}, datum("a", data8(1), 8));
  ASSERT_TRUE(testWriteFile(db(), img));
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  EXPECT_EQ(t.dbGetLastError(), 0);
  EXPECT_EQ(dataOf(t, "a"), data8(1));
  ASSERT_EQ(t.Insert("b", data8(2).data()), 0);
  t.closeBtDb(nullptr, 0);
  const std::string want =
      ctrlImage(c) + slotImage(108, 108, 0, 1, 2, {}, datum("a", data8(1), 8) + datum("b", data8(2), 8));
  EXPECT_EQ(testReadFile(db()), want);
}

// Files the open resets (224), refuses, or opens empty.
TEST_F(BTree, OpenChecksTheControlRecord) {
  struct Row {
    const char* name;
    std::string image;
    int rc;
    int dbErrno;
    bool unchanged;  // a refused file stays as it was
  };
  auto ctrl = [](auto f) {
    Ctrl c;
    f(c);
    return ctrlImage(c) + slotImage(90, 90, 0, 1, 1, {}, datum("a", data8(1), 8));
  };
  std::string v24 = ctrl([](Ctrl&) {});
  v24[3] = 4;
  std::string v1 = ctrl([](Ctrl&) {});
  v1[2] = 1;
  std::string foreign = ctrl([](Ctrl&) {});
  foreign[0] = 'X';
  // The version and the data length are checked before the magic number: a file
  // that fails either is reset whatever its magic number says.
  std::string foreignV29 = foreign;
  foreignV29[3] = 9;
  std::string foreignLen16 = ctrl([](Ctrl& c) { c.dataLen = 16; });
  foreignLen16[0] = 'X';
  std::string foreignOpen = ctrl([](Ctrl& c) { c.state = 1; });
  foreignOpen[0] = 'X';
  const std::vector<Row> rows = {
      {"other data length", ctrl([](Ctrl& c) { c.dataLen = 16; }), 0, 224, false},
      {"version 2.4", v24, 0, 224, false},
      {"version 1.3", v1, 0, 224, false},
      {"still open", ctrl([](Ctrl& c) { c.state = 1; }), 229, 229, true},
      {"corrupt", ctrl([](Ctrl& c) { c.state = 2; }), 228, 228, true},
      {"not a database", foreign, 227, 227, true},
      {"no magic and version 2.9", foreignV29, 0, 224, false},
      {"no magic and another data length", foreignLen16, 0, 224, false},
      {"no magic and still open", foreignOpen, 227, 227, true},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(testWriteFile(db(), r.image));
    TestTree t;
    EXPECT_EQ(t.openBtDb(db().c_str(), 0), r.rc) << r.name;
    EXPECT_EQ(t.dbGetLastError(), r.dbErrno) << r.name;
    if (r.unchanged) {
      EXPECT_EQ(testReadFile(db()), r.image) << r.name;
    } else {
      EXPECT_EQ(t.Search("a"), nullptr) << r.name;  // reset: empty
      t.closeBtDb(nullptr, 0);
      EXPECT_EQ(fileSize(db()), 4136 + 72) << r.name;
    }
  }
}

// A control record cut short after its base part: the open fails with 152 and its
// diagnostic names the bytes that were there.
TEST_F(BTree, ShortControlRecordNamesTheBytesRead) {
  ASSERT_TRUE(testWriteFile(db(), ctrlImage(Ctrl()).substr(0, 100)));
  TraceCapture cap(dir.file("trace.out"), "BTREEDB");
  TestTree t;
  EXPECT_EQ(t.openBtDb(db().c_str(), 0), 152);
  EXPECT_EQ(t.dbGetLastError(), 13);
  const std::string text = cap.stop();
  EXPECT_NE(text.find("openBtDb(): fread: Expected to fread 4136 bytes, only read 100.\n"), std::string::npos)
      << text;
  EXPECT_EQ(fileSize(db()), 100);  // nothing written
}

TEST_F(BTree, ControlRecordAloneOpensEmptyWithANewRoot) {
  for (bool zeroCounts : {false, true}) {
    Ctrl c;
    std::string img = ctrlImage(c);
    if (zeroCounts) {
      c.ixSize = 0;
      c.curIx = 0;
      img = ctrlImage(c) + std::string(100, 'x');  // stray bytes after the record
    }
    ASSERT_TRUE(testWriteFile(db(), img));
    TestTree t;
    ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
    EXPECT_EQ(t.entry(t.controlRecord().rootOffset).nodePos, 4136);
    ASSERT_EQ(t.Insert("x", data8(1).data()), 0);
    EXPECT_EQ(dataOf(t, "x"), data8(1));
    t.closeBtDb(nullptr, 0);
  }
}

// Damage in slots and nodes is corruption: the file is marked, and the open answers
// 228 without hanging or reading past the images.
TEST_F(BTree, DamagedSlotsAndNodesAreCorruption) {
  const std::string good = datum("a", data8(1), 8);
  std::string badNkl = good;
  putLE(badNkl, 0, 40, 2);
  std::string badKeyEnd = good;
  putLE(badKeyEnd, 2, 9, 2);
  std::string noTerminator = good;
  noTerminator[5] = 'z';
  struct Row {
    const char* name;
    std::string slot;
  };
  std::string badMagic = slotImage(90, 90, 0, 1, 1, {}, good);
  badMagic[0] = 0;
  const std::vector<Row> rows = {
      {"slot magic", badMagic},
      {"slot length 0", slotImage(90, 0, 0, 1, 1, {}, good)},
      {"node size 20", slotImage(20, 90, 0, 1, 1, {}, good)},
      // Found when the node is read: its image runs into the next slot.
      {"node larger than slot", slotImage(120, 90, 0, 1, 1, {}, good) + slotImage(72, 72, 1, 2, 0, {}, "")},
      {"subscript 0", slotImage(90, 90, 0, 0, 1, {}, good)},
      {"subscript beyond index", slotImage(90, 90, 0, 500, 1, {}, good)},
      {"count 11", slotImage(90, 90, 0, 1, 11, {}, good)},
      {"datum length", slotImage(90, 90, 0, 1, 1, {}, badNkl)},
      {"key end", slotImage(90, 90, 0, 1, 1, {}, badKeyEnd)},
      {"key without terminator", slotImage(90, 90, 0, 1, 1, {}, noTerminator)},
      {"node size beyond datums", slotImage(110, 110, 0, 1, 1, {}, good + std::string(20, '\0'))},
      {"branch beyond index", slotImage(90, 90, 0, 1, 1, {7, 0}, good)},
      {"branch to itself", slotImage(90, 90, 0, 1, 1, {1, 0}, good)},
  };
  for (const Row& r : rows) {
    Ctrl c;
    ASSERT_TRUE(testWriteFile(db(), ctrlImage(c) + r.slot));
    TestTree t;
    EXPECT_EQ(t.openBtDb(db().c_str(), 0), 228) << r.name;
    ctrlRec rec;
    EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, nullptr), 228) << r.name;
    EXPECT_EQ(rec.dbState, 2u) << r.name;
  }
}

TEST_F(BTree, TooLargeIndexIsCorruption) {
  Ctrl c;
  c.ixSize = 500000000;
  c.curIx = 2;
  ASSERT_TRUE(testWriteFile(db(), ctrlImage(c) + slotImage(72, 72, 0, 1, 0, {}, "")));
  TestTree t;
  EXPECT_EQ(t.openBtDb(db().c_str(), 0), 228);
}

TEST_F(BTree, ReadControlRecordByName) {
  ctrlRec rec;
  EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, nullptr), 104);
  EXPECT_EQ(btDbReadCtrlRec(nullptr, &rec, nullptr), -1);
  EXPECT_EQ(btDbReadCtrlRec(std::string(1300, 'n').c_str(), &rec, nullptr), -1);
  // The file is opened for reading and writing: a folder cannot be.
  EXPECT_EQ(btDbReadCtrlRec(dir.path().c_str(), &rec, nullptr), 942);
  Ctrl c;
  c.minor = 2;
  c.lastNDRec = 2088;
  ASSERT_TRUE(testWriteFile(db(), ctrlImage(c) + slotImage(72, 72, 0, 1, 0, {}, "")));
  uint16_t ucr = 0;
  EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, &ucr), 0);
  EXPECT_EQ(ucr, 2048);
  c.state = 1;
  ASSERT_TRUE(testWriteFile(db(), ctrlImage(c)));
  EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, nullptr), 0);  // an open database is read
  c.state = 2;
  const std::string img = ctrlImage(c);
  ASSERT_TRUE(testWriteFile(db(), img));
  EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, nullptr), 228);
  EXPECT_EQ(rec.dbState, 2u);
  EXPECT_EQ(rec.rootOffset, 1u);
  EXPECT_EQ(testReadFile(db()), img);
  ASSERT_TRUE(testWriteFile(db(), img.substr(0, 30)));
  EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, nullptr), 227);
}

TEST_F(BTree, FailedFlushAtCloseLeavesTheFileCorrupt) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  // A cached node whose image was damaged in memory cannot be written.
  uint32_t victim = 0;
  for (uint32_t i = 1; i < t.controlRecord().currentIXCount; ++i) {
    if (i != t.controlRecord().rootOffset && t.entry(i).node != nullptr) victim = i;
  }
  ASSERT_NE(victim, 0u);
  t.entryRw(victim).node->nd.ci.magic = 0;
  int flush = 0;
  t.closeBtDb(&flush, 0);
  EXPECT_EQ(flush, 228);
  TestTree r;
  EXPECT_EQ(r.openBtDb(db().c_str(), 0), 228);
}

TEST_F(BTree, AClosedStateThatDoesNotReachTheFileIsReported) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  ASSERT_EQ(t.FlushMemNodes(), 0);
  // The nodes are on disk; only the final control record is left, and it cannot be
  // written through a descriptor open for reading.
  const int ro = open(db().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  ASSERT_GE(dup2(ro, t.fd()), 0);
  close(ro);
  int flush = 0;
  t.closeBtDb(&flush, 0);
  EXPECT_EQ(flush, 165);
  TestTree r;
  EXPECT_EQ(r.openBtDb(db().c_str(), 0), 229) << "the file still says it is open";
}

// A bad node is found when it is read, not at open; a close whose flush succeeds
// records the file closed, and the next reader of that node finds it bad again.
TEST_F(BTree, ABadNodeIsFoundWhenReadAndAgainAfterACleanClose) {
  const struct {
    const char* name;
    int offset;  // within the leaf's slot
    uint32_t value;
  } rows[] = {{"count 127", 24, 0x7F}, {"node size past its slot", 4, 0}};
  for (const auto& r : rows) {
    unlink(db().c_str());
    {
      TestTree t;
      ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
      for (int i = 0; i < 30; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
      t.closeBtDb(nullptr, 0);
    }
    TestTree probe;
    ASSERT_EQ(probe.openBtDb(db().c_str(), 0), 0);
    const int64_t pos = probe.entry(1).nodePos;
    const uint64_t slot = probe.entry(1).slotLength;
    probe.closeBtDb(nullptr, 0);
    std::string img = testReadFile(db());
    putLE(img, static_cast<size_t>(pos + r.offset), r.value != 0 ? r.value : static_cast<uint32_t>(slot + 20),
          r.offset == 24 ? 2 : 4);
    ASSERT_TRUE(testWriteFile(db(), img));

    TestTree t;
    ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0) << r.name;
    EXPECT_EQ(t.Search(key(0).c_str()), nullptr) << r.name;
    EXPECT_EQ(t.dbGetLastError(), 228) << r.name;
    EXPECT_EQ(t.Insert("zz", data8(1).data()), -1) << r.name;  // no changes once corrupt
    EXPECT_EQ(t.dbGetLastError(), 228) << r.name;
    int flush = -1;
    t.closeBtDb(&flush, 0);
    EXPECT_EQ(flush, 0) << r.name;
    ctrlRec rec;
    EXPECT_EQ(btDbReadCtrlRec(db().c_str(), &rec, nullptr), 0) << r.name;
    EXPECT_EQ(rec.dbState, static_cast<uint32_t>(dbClosed)) << r.name;
    TestTree again;
    ASSERT_EQ(again.openBtDb(db().c_str(), 0), 0) << r.name;
    EXPECT_EQ(again.Search(key(0).c_str()), nullptr) << r.name;
    EXPECT_EQ(again.dbGetLastError(), 228) << r.name;
    again.closeBtDb(nullptr, 0);
  }
}

// A make-empty whose truncation fails lets go of the stream: nothing more is written.
TEST_F(BTree, AFailedTruncationAtMakeEmptyForgetsTheStream) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  ASSERT_EQ(t.FlushMemNodes(), 0);
  const std::string before = testReadFile(db());
  // A descriptor open for reading cannot be truncated.
  const int ro = open(db().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  ASSERT_GE(dup2(ro, t.fd()), 0);
  close(ro);
  EXPECT_FALSE(t.makeEmpty());
  EXPECT_NE(t.dbGetLastError(), 0);
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ(t.WriteCtrlRec(), -1);
  EXPECT_EQ(t.dbGetLastError(), 22);
  int flush = -1;
  t.closeBtDb(&flush, 0);
  EXPECT_EQ(flush, 0);
  EXPECT_EQ(testReadFile(db()), before);
}

// A failure in the middle of an insert (here: the file cannot grow for a split's new
// node) marks the database corrupt, so the next open refuses it.
TEST_F(BTree, FailureInMidInsertMarksTheDatabaseCorrupt) {
  {
    TestTree t;
    ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
    t.closeBtDb(nullptr, 0);
  }
  const off_t size = fileSize(db());
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    TestTree t;
    if (t.openBtDb(db().c_str(), 0) != 0) _exit(2);
    struct rlimit rl = {static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
    const int rc = t.Insert("k10", data8(10).data());  // splits the full root
    const int err = t.dbGetLastError();
    t.closeBtDb(nullptr, 0);
    _exit(rc == -1 && err != 0 ? 0 : 4);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  TestTree r;
  EXPECT_EQ(r.openBtDb(db().c_str(), 0), 228);
}

TEST_F(BTree, InsertReplaceSearchDelete) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  const uint32_t root = t.controlRecord().rootOffset;
  const uint32_t nodes = t.controlRecord().currentIXCount;
  ASSERT_EQ(t.Insert(key(3).c_str(), data8(99).data()), 0);  // replace: same shape
  EXPECT_EQ(t.controlRecord().rootOffset, root);
  EXPECT_EQ(t.controlRecord().currentIXCount, nodes);
  EXPECT_EQ(dataOf(t, key(3)), data8(99));
  EXPECT_EQ(t.Search("nothere"), nullptr);
  EXPECT_EQ(t.dbGetLastError(), 0);
  EXPECT_EQ(t.Search(""), nullptr);
  EXPECT_EQ(t.Delete("nothere"), 1);
  EXPECT_EQ(t.Insert("", data8(1).data()), -1);
  EXPECT_EQ(t.dbGetLastError(), 22);
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, KeysSortByUnsignedBytes) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (const char* k : {"b", "\xc3\xa4", "ab", "a", "Z"}) ASSERT_EQ(t.Insert(k, data8(0).data()), 0);
  EXPECT_EQ(t.walk(), (std::vector<std::string>{"Z", "a", "ab", "b", "\xc3\xa4"}));
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, DeletingTheOnlyKeyTruncatesTheFile) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  ASSERT_EQ(t.Insert("a", data8(1).data()), 0);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  EXPECT_EQ(t.Delete("a"), 0);
  EXPECT_EQ(fileSize(db()), 4136);
  EXPECT_EQ(t.controlRecord().rootOffset, 1u);
  EXPECT_EQ(t.walk(), std::vector<std::string>{});
  ASSERT_EQ(t.Insert("b", data8(2).data()), 0);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  EXPECT_EQ(t.walk(), std::vector<std::string>{"b"});
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, DeletesBorrowAndMergeAndShrinkTheRoot) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  ASSERT_EQ(t.Insert(key(11).c_str(), data8(11).data()), 0);  // right leaf: 6 keys
  // Left leaf falls to 4 and borrows from the right one.
  ASSERT_EQ(t.Delete(key(0).c_str()), 0);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  const uint32_t root = t.controlRecord().rootOffset;
  EXPECT_EQ(root, 3u);
  EXPECT_EQ(t.walk(), (std::vector<std::string>{key(1), key(2), key(3), key(4), key(5), key(6), key(7), key(8),
                                                key(9), key(10), key(11)}));
  bTree::inmemNode* r = t.root();
  ASSERT_EQ(r->nd.count, 1);
  // Now both leaves hold 5: the next delete merges them and the root goes.
  ASSERT_EQ(t.Delete(key(1).c_str()), 0);
  EXPECT_NE(t.controlRecord().rootOffset, root);
  EXPECT_EQ(t.entry(root).state, bTree::available);
  EXPECT_EQ(t.root()->nd.count, 10);
  std::vector<std::string> want;
  for (int i = 2; i <= 11; ++i) want.push_back(key(i));
  EXPECT_EQ(t.walk(), want);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  EXPECT_EQ(t.walk(), want);
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, WalksInOrderStopAndStartFromAKey) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  EXPECT_EQ(t.walk(), std::vector<std::string>{});
  for (int i = 0; i < 40; i += 2) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  t.stopAt = 3;
  t.keys.clear();
  EXPECT_EQ(t.WalkTree(), 7);
  EXPECT_EQ(t.keys.size(), 3u);
  t.stopAt = 0;
  EXPECT_EQ(t.walkFrom("k13"), (std::vector<std::string>{key(14), key(16), key(18), key(20), key(22), key(24),
                                                        key(26), key(28), key(30), key(32), key(34), key(36),
                                                        key(38)}));
  EXPECT_EQ(t.walkFrom("k99"), std::vector<std::string>{});
  EXPECT_EQ(t.walkFrom("k38"), std::vector<std::string>{key(38)});
  // The tree works as before after the walks flushed it.
  EXPECT_EQ(dataOf(t, key(20)), data8(20));
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, ReadOnlyRefusesChanges) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  ASSERT_EQ(t.Insert("a", data8(1).data()), 0);
  t.closeBtDb(nullptr, 0);
  const std::string before = testReadFile(db());
  t.setReadOnly(1);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  EXPECT_EQ(t.controlRecord().dbState, static_cast<uint32_t>(dbOpenedReadOnly));
  EXPECT_EQ(t.Insert("b", data8(2).data()), -1);
  EXPECT_EQ(t.dbGetLastError(), 13);
  EXPECT_EQ(t.Delete("a"), -1);
  EXPECT_EQ(t.dbGetLastError(), 13);
  EXPECT_EQ(dataOf(t, "a"), data8(1));
  t.closeBtDb(nullptr, 0);
  EXPECT_EQ(testReadFile(db()), before);
}

TEST_F(BTree, FetchingAndEvictingNodes) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);  // only the root is cached
  const uint32_t root = t.controlRecord().rootOffset;
  std::vector<uint32_t> leaves;
  for (int i = 0; i <= t.root()->nd.count; ++i) leaves.push_back(t.root()->nd.branches[i]);
  ASSERT_GE(leaves.size(), 3u);
  const uint32_t a = leaves[0], b = leaves[1], c = leaves[2];

  EXPECT_EQ(t.fetchPage(0), nullptr);
  EXPECT_EQ(t.dbGetLastError(), 0);
  EXPECT_EQ(t.fetchPage(t.controlRecord().currentIXCount), kFailed);
  EXPECT_EQ(t.dbGetLastError(), 22);

  bTree::inmemNode* na = t.fetchPage(a);
  ASSERT_NE(na, kFailed);
  EXPECT_EQ(t.entry(a).state, bTree::occupied);
  t.dbFree(__FILE__, __LINE__, na);
  EXPECT_EQ(t.entry(a).state, bTree::clean);
  ASSERT_NE(t.fetchPage(b), kFailed);  // read from disk: A goes
  EXPECT_EQ(t.entry(a).state, bTree::empty);
  EXPECT_EQ(t.entry(a).node, nullptr);
  na = t.fetchPage(a);
  ASSERT_NE(na, kFailed);
  bTree::inmemNode* nb = t.entry(b).node;
  EXPECT_EQ(t.entry(b).state, bTree::occupied);  // both held: nothing evicted
  t.dbFree(__FILE__, __LINE__, nb);
  t.dbFree(__FILE__, __LINE__, na);
  ASSERT_NE(t.fetchPage(c), kFailed);  // the earlier loaded of the two goes
  EXPECT_EQ(t.entry(b).state, bTree::empty);
  EXPECT_EQ(t.entry(a).state, bTree::clean);
  EXPECT_EQ(t.entry(root).state, bTree::occupied);
  t.closeBtDb(nullptr, 0);
}

// A node fetched again after its eviction is read from the file again (no copy of its
// image outlives the cache), and a node written since then reads back what was written.
TEST_F(BTree, EvictedNodesComeBackAsLastWritten) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(dataOf(t, key(i)), data8(i));  // every leaf read once
  const uint32_t root = t.controlRecord().rootOffset;
  std::vector<uint32_t> leaves;
  for (int i = 0; i <= t.root()->nd.count; ++i) leaves.push_back(t.root()->nd.branches[i]);
  // Spoil the first leaf's magic behind the tree's back; it was evicted by the later reads.
  const uint32_t first = leaves.front();
  ASSERT_EQ(t.entry(first).state, bTree::empty);
  const int64_t pos = t.entry(first).nodePos;
  auto putByte = [&](int byte) {
    FILE* fp = std::fopen(db().c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    std::fseek(fp, pos, SEEK_SET);
    std::fputc(byte, fp);
    std::fclose(fp);
  };
  putByte(0);
  EXPECT_EQ(t.fetchPage(first), kFailed) << "the slot is read again";
  EXPECT_EQ(t.dbGetLastError(), 228);
  putByte(0xCD);
  t.setDbState(dbOpened);
  // New data for every key: each leaf is changed, written when it is evicted or flushed,
  // and read back from what was written.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(100 + i).data()), 0);
  ASSERT_EQ(t.FlushMemNodes(), 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(dataOf(t, key(i)), data8(100 + i)) << i;
  EXPECT_EQ(t.controlRecord().rootOffset, root);
  t.closeBtDb(nullptr, 0);
  // The file holds the same: the writes reached it.
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(dataOf(t, key(i)), data8(100 + i)) << i;
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, BadNodeOnFetchIsCorruptAndReadAgainLater) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  const int64_t pos = t.entry(2).nodePos;
  // Overwrite the slot's magic in the open file.
  FILE* fp = std::fopen(db().c_str(), "r+b");
  ASSERT_NE(fp, nullptr);
  std::fseek(fp, pos, SEEK_SET);
  std::fputc(0, fp);
  std::fclose(fp);
  EXPECT_EQ(t.fetchPage(2), kFailed);
  EXPECT_EQ(t.dbGetLastError(), 228);
  EXPECT_EQ(t.controlRecord().dbState, static_cast<uint32_t>(dbCorrupt));
  EXPECT_EQ(t.entry(2).state, bTree::empty);
  fp = std::fopen(db().c_str(), "r+b");
  std::fseek(fp, pos, SEEK_SET);
  std::fputc(0xCD, fp);
  std::fclose(fp);
  EXPECT_NE(t.fetchPage(2), kFailed);  // the disk is read again
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, NodesGrowInTheLastSlotAndMoveOutOfInnerOnes) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(t.Insert(key(i * 2).c_str(), data8(i).data()), 0);
  // Nodes: 1 left leaf, 2 right leaf, 3 root (last slot).
  const int64_t rootPos = t.entry(3).nodePos;
  const int64_t leftPos = t.entry(1).nodePos;
  ASSERT_EQ(t.Insert("k01", data8(1).data()), 0);  // left leaf: 192 bytes, still within its 272
  EXPECT_EQ(t.entry(1).nodePos, leftPos);
  // Grow the right leaf (slot 172, not last) beyond its slot: it moves to the end.
  const int64_t end = t.endOfData();
  ASSERT_EQ(t.Insert("k21", data8(2).data()), 0);
  ASSERT_EQ(t.Insert("k22", data8(3).data()), 0);
  t.FlushMemNodes();
  EXPECT_EQ(t.entry(2).nodePos, end);
  EXPECT_EQ(t.entry(3).nodePos, rootPos);
  // Its old slot now belongs to a free entry whose header says so.
  const std::string img = testReadFile(db());
  const int64_t oldRight = 4136 + 272;
  EXPECT_EQ(getLE(img, oldRight + 16, 4), 1u);
  const uint32_t owner = static_cast<uint32_t>(getLE(img, oldRight + 20, 4));
  EXPECT_EQ(t.entry(owner).state, bTree::available);
  EXPECT_EQ(t.entry(owner).nodePos, oldRight);
  t.closeBtDb(nullptr, 0);

  // Growing the root while it is the last slot keeps its place and grows the slot.
  TestTree g;
  ASSERT_EQ(g.openBtDb(db().c_str(), 1), 0);
  ASSERT_EQ(g.Insert("a", data8(1).data()), 0);
  const int64_t p = g.entry(1).nodePos;
  const int64_t e1 = g.endOfData();
  ASSERT_EQ(g.Insert("b", data8(2).data()), 0);
  EXPECT_EQ(g.entry(1).nodePos, p);
  EXPECT_EQ(g.entry(1).slotLength, 108u);  // two datums of 18 bytes
  EXPECT_EQ(g.endOfData(), e1 + 18);
  g.closeBtDb(nullptr, 0);
}

TEST_F(BTree, DroppedNodeSlotIsReusedFirst) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  for (int i = 0; i <= 11; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  ASSERT_EQ(t.Delete(key(0).c_str()), 0);  // borrow
  ASSERT_EQ(t.Delete(key(1).c_str()), 0);  // merge: the right leaf and the root go
  const uint32_t freed = t.avlHead();
  ASSERT_NE(freed, 0u);
  const int64_t pos = t.entry(freed).nodePos;
  const std::string img = testReadFile(db());
  EXPECT_EQ(getLE(img, pos + 16, 4), 1u);  // header marked free
  // Enough keys for a split: the new node takes the freed slot.
  for (int i = 20; i <= 21; ++i) ASSERT_EQ(t.Insert(key(i).c_str(), data8(i).data()), 0);
  const uint32_t used = freed;
  EXPECT_NE(t.entry(used).state, bTree::available);
  EXPECT_EQ(t.entry(used).nodePos, pos);
  t.closeBtDb(nullptr, 0);
}

TEST_F(BTree, IndexGrowsPast500Entries) {
  TestTree t;
  ASSERT_EQ(t.openBtDb(db().c_str(), 1), 0);
  char k[16];
  for (int i = 0; i < 4000; ++i) {
    std::snprintf(k, sizeof k, "key%05d", i);
    ASSERT_EQ(t.Insert(k, data8(i).data()), 0) << i;
  }
  EXPECT_GT(t.controlRecord().currentIXCount, 500u);
  EXPECT_EQ(t.controlRecord().indexArraySize % 500, 0u);
  t.closeBtDb(nullptr, 0);
  ASSERT_EQ(t.openBtDb(db().c_str(), 0), 0);
  for (int i = 0; i < 4000; i += 97) {
    std::snprintf(k, sizeof k, "key%05d", i);
    EXPECT_EQ(dataOf(t, k), data8(i)) << k;
  }
  EXPECT_EQ(t.walk().size(), 4000u);
  t.closeBtDb(nullptr, 0);
}

TEST(BTreeNames, StateNames) {
  EXPECT_STREQ(bTree::mapNodeStateStr(0), "newIX");
  EXPECT_STREQ(bTree::mapNodeStateStr(6), "modhold");
  EXPECT_STREQ(bTree::mapNodeStateStr(7), "unknown");
}
