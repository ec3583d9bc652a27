/*
 * Exercises the node replication date table through its static calls, on a real database file in a
 * temporary folder. The fixture registers a callback that hands out one global option block, so a
 * test moves the table or changes its size limit by editing that block between calls. Dates are
 * kept under a key of data type, server, node and file space; the text dump and the raw file bytes
 * confirm what was stored. Later tests swap the callback for the option store and let processes
 * and threads write at once. The table instance outlives a fixture, so teardown releases it.
 */
#include "common/ba/db/nrtable.h"
#include "common/opt/optstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/ut/base/byteorder.h"
#include "tests/common/db/dbtest_util.h"
#include "tests/common/db/proc_util.h"

namespace {

// Shared by the fixture and the callback below. The table asks for its options again on later
// calls, so a change made in the middle of a test takes effect, which the size test relies on.
nrOptionValues gOpt;

int options(nrOptionValues* out) {
  *out = gOpt;
  return 0;
}

// Minutes and seconds stay zero from the cleared structure, so date(2024, 5, 1) prints as
// 2024-05-01 12:00:00. The year is written with SetTwo and has to be read back with GetTwo.
nfDate date(int year, int month, int day) {
  nfDate d = {};
  SetTwo(d.year, static_cast<unsigned short>(year));
  d.mon = static_cast<unsigned char>(month);
  d.day = static_cast<unsigned char>(day);
  d.hour = 12;
  return d;
}

class NrTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing here creates the nr folder, so the first store has to.
    std::snprintf(gOpt.path, sizeof gOpt.path, "%s/nr", dir.path().c_str());
    // With zero the size test can grow the file past 1 MiB, so tests that leave it alone do not
    // meet that limit.
    gOpt.sizeMB = 0;
    nrSetOptionSource(options);
  }
  void TearDown() override {
    // The release runs while the callback is still registered and before dir, a fixture member, is
    // destroyed.
    NodeReplicationTable::releaseInstance();
    nrSetOptionSource(nullptr);
  }
  std::string db() const { return std::string(gOpt.path) + "/kvtnrtable.DB"; }
  // The two table calls order their arguments differently: the getter takes the file space after
  // server and node, the setter before them. These wrappers hide that and fix server and node, so
  // type and file space alone vary the key.
  static bool get(uint32_t type, const char* fs, nfDate* d) {
    return NodeReplicationTable::getLastStoreDate(type, "SERVER1", "NODEA", fs, d);
  }
  static bool set(uint32_t type, const char* fs, const nfDate& d) {
    return NodeReplicationTable::setLastStoreDate(type, fs, "SERVER1", "NODEA", &d);
  }
  // The records of the table, from its dump.
  std::string dumpText() {
    const std::string f = dir.file("dump.txt");
    EXPECT_EQ(NodeReplicationTable::dump(f.c_str()), 0);
    return testReadFile(f);
  }
  dbtest::TempDir dir;
};

}  // namespace

TEST_F(NrTable, StoresAndKeepsTheLaterDate) {
  nfDate d;
  EXPECT_FALSE(get(NR_BACKUP_DATA, "/home", &d));
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/home", date(2024, 5, 1)));
  ASSERT_TRUE(get(NR_BACKUP_DATA, "/home", &d));
  EXPECT_EQ(dateCmp(&d, &(const nfDate&)date(2024, 5, 1)), 0);
  // An older date succeeds and changes nothing; a later one replaces.
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/home", date(2023, 1, 1)));
  ASSERT_TRUE(get(NR_BACKUP_DATA, "/home", &d));
  EXPECT_EQ(GetTwo(d.year), 2024);
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/home", date(2025, 2, 3)));
  ASSERT_TRUE(get(NR_BACKUP_DATA, "/home", &d));
  EXPECT_EQ(GetTwo(d.year), 2025);
  const nfDate zero = {};
  // d still holds the 2025 date from the lookup before, so the comparison with zero below shows
  // that a failed lookup overwrites it.
  EXPECT_FALSE(get(NR_ARCHIVE_DATA, "/home", &d));
  EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);  // cleared when absent
  // A new table file is made as the database files are: readable and writable under the
  // process's umask.
  const mode_t mask = umask(0);
  // umask can only be read by setting it, so the old value goes straight back. A mask of 022, for
  // example, makes the expected mode 0644.
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(db().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(NrTable, SequenceNumbersFromZeroAndTheControlRecord) {
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/a", date(2024, 1, 1)));
  EXPECT_TRUE(set(NR_ARCHIVE_DATA, "/a", date(2024, 1, 1)));
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/a", date(2024, 2, 1)));  // same key: keeps its number
  const std::string text = dumpText();
  EXPECT_NE(text.find("data type : 0x10000\nfile space: /a\nsequence  : 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("data type : 0x20000\nfile space: /a\nsequence  : 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ulNextItem: 2"), std::string::npos);
  // The control record: 43 big-endian bytes at offset 6 of the cache control record.
  const std::string img = testReadFile(db());
  // The last field read below ends at byte 69 of the image (36 + 6 + 27), so this length keeps the
  // pointer reads inside it.
  ASSERT_GT(img.size(), 100u);
  const auto* p = reinterpret_cast<const unsigned char*>(img.data()) + 36 + 6;
  EXPECT_EQ(img[36], 0x23);  // database type 3
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(GetFour(p + 1), 1u);
  EXPECT_EQ(GetEight(p + 5), 0u);
  // Two keys took numbers 0 and 1, and the update of the first took none, so the next number is 2,
  // as in the dump.
  EXPECT_EQ(GetEight(p + 13), 2u);
  EXPECT_EQ(GetTwo(p + 21), 1087);
  EXPECT_EQ(GetTwo(p + 23), 1192);
  EXPECT_GE(GetTwo(p + 25), 2024);  // created now
}

// A record read from a damaged file may fill a name field without its terminator: the
// text shows the field and nothing of the field after it.
TEST_F(NrTable, RecordTextEndsEachNameWithItsField) {
  NodeReplicationRecord r;
  // Filling from the start of the record reaches serverName only while that is its first field.
  std::memset(&r, 'S', sizeof r.serverName);
  std::memset(r.nodeName, 'N', sizeof r.nodeName);
  r.dataType = NR_BACKUP_DATA;
  std::memset(r.fileSpace, 'F', sizeof r.fileSpace);
  r.sequence = 7;
  r.lastStoreDate = date(2024, 5, 1);
  r.reserved1 = 0x41;
  // One call fills two fields, so reserved3 has to follow reserved2 directly. The byte 0x41 is the
  // letter A, which would show up in the text if a name ran on into these fields.
  std::memset(&r.reserved2, 0x41, sizeof r.reserved2 + sizeof r.reserved3);
  char text[4096];
  NodeReplicationTable::recordToString(&r, text, sizeof text);
  const std::string want = "server    : " + std::string(64, 'S') + "\nnode      : " + std::string(66, 'N') +
                           "\ndata type : 0x10000\nfile space: " + std::string(1031, 'F') +
                           "\nsequence  : 7\nlast store: 2024-05-01 12:00:00\n";
  EXPECT_EQ(std::string(text), want);
}

TEST_F(NrTable, FileSpaceDeletionRemovesAllThreeKinds) {
  for (uint32_t t : {NR_BACKUP_DATA, NR_ARCHIVE_DATA, NR_MIGRATED_DATA}) {
    EXPECT_TRUE(set(t, "/fs1", date(2024, 3, 3)));
    EXPECT_TRUE(set(t, "/fs2", date(2024, 3, 3)));
  }
  // This type acts as a command on the key's file space: it removes the three data kinds of /fs1
  // and leaves /fs2 alone.
  EXPECT_TRUE(set(NR_DELETE_FILESPACE, "/fs1", date(2024, 4, 4)));
  nfDate d;
  for (uint32_t t : {NR_BACKUP_DATA, NR_ARCHIVE_DATA, NR_MIGRATED_DATA}) {
    EXPECT_FALSE(get(t, "/fs1", &d)) << t;
    EXPECT_TRUE(get(t, "/fs2", &d)) << t;
  }
  EXPECT_FALSE(get(NR_DELETE_FILESPACE, "/fs1", &d));  // nothing stored under it
}

TEST_F(NrTable, LoweringTheMaximumBelowTheFileResetsIt) {
  // 600 keys must pass 1 MiB, which takes more than 1747 bytes of file for each key on average.
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(set(NR_BACKUP_DATA, ("/fs" + std::to_string(i)).c_str(), date(2024, 1, 1))) << i;
  const off_t size = dbtest::fileSize(db());
  ASSERT_GT(size, 1 << 20);  // more than 1 MiB
  gOpt.sizeMB = 1;
  nfDate d;
  EXPECT_FALSE(get(NR_BACKUP_DATA, "/fs7", &d));  // the table started again
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/new", date(2024, 6, 6)));
  const std::string text = dumpText();
  EXPECT_NE(text.find("file space: /new\nsequence  : 0\n"), std::string::npos);
  // A table that has reached its maximum takes no new keys.
  gOpt.sizeMB = 0;
  // Results are ignored here because the loop only has to give the file some size while no limit
  // applies.
  for (int i = 0; i < 400; ++i) set(NR_BACKUP_DATA, ("/g" + std::to_string(i)).c_str(), date(2024, 1, 1));
  // Rounding down to whole MiB and adding one puts the limit just above the file, so the table is
  // not reset: a file of 1.3 MiB gets a limit of 2. Less than 1 MiB or so is then left to fill,
  // far below what 2000 new keys need.
  gOpt.sizeMB = static_cast<uint32_t>((dbtest::fileSize(db()) >> 20) + 1);
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/g1", date(2025, 1, 1)));  // an existing key still updates
  bool refused = false;
  for (int i = 0; i < 2000 && !refused; ++i) refused = !set(NR_BACKUP_DATA, ("/h" + std::to_string(i)).c_str(), date(2024, 1, 1));
  EXPECT_TRUE(refused);
}

TEST_F(NrTable, RefusedArguments) {
  nfDate d = date(2024, 1, 1);
  EXPECT_FALSE(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, "", "S", "N", &d));
  EXPECT_FALSE(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, "/x", nullptr, "N", &d));
  EXPECT_FALSE(NodeReplicationTable::getLastStoreDate(NR_BACKUP_DATA, "S", "", "/x", &d));
  // Both names exceed their fields: 70 characters against the 66 a node name can show, and 1040
  // against 1031 for a file space.
  const std::string longName(70, 'n');
  EXPECT_FALSE(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, "/x", "S", longName.c_str(), &d));
  EXPECT_FALSE(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, std::string(1040, 'f').c_str(), "S", "N", &d));
  // No option store: nothing can be kept.
  nrSetOptionSource(nullptr);
  clientOptions* const saved = optionsP;
  // With no callback the options come from optionsP, so clearing it as well leaves no source. The
  // checks that follow do not return early, so the saved pointer is put back even if one fails.
  optionsP = nullptr;
  EXPECT_FALSE(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, "/x", "S", "N", &d));
  EXPECT_EQ(NodeReplicationTable::dump(dir.file("d").c_str()), -1);
  optionsP = saved;
}

// An empty NRTABLEPATH names the root folder: the table is "/kvtnrtable.DB".  The child
// that shows it runs with its root moved into the test's folder.
TEST_F(NrTable, AnEmptyPathPutsTheTableAtTheRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "moving the root needs the superuser";
  const std::string root = dir.file("root");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit so that it does not run the test program's exit handlers or
  // flush its copied buffers. Status 2 means the root could not be moved, 1 that the store was
  // refused. Its change to gOpt stays in its own memory.
  if (pid == 0) {
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) _exit(2);
    gOpt.path[0] = '\0';
    const nfDate d = date(2024, 1, 1);
    _exit(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, "/x", "S", "N", &d) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(dbtest::fileSize(root + "/kvtnrtable.DB"), 0);
}

TEST_F(NrTable, TheOptionStoreNamesTheTable) {
  clientOptions store;
  ASSERT_TRUE(store.usable());
  store.validMode = VM_SYSFILE;
  const std::string where = dir.file("fromstore");
  ASSERT_EQ(store.optValidateOption(where.c_str(), "NRTABLEPATH", 1, 1, SRC_FILE), 0);
  ASSERT_EQ(store.optValidateOption("1", "NRTABLESIZE", 2, 1, SRC_FILE), 0);
  clientOptions* const saved = optionsP;
  optionsP = &store;
  // Without this the fixture's callback would still supply gOpt.path, and the file checked at the
  // end would not appear under the store's folder.
  nrSetOptionSource(nullptr);
  nrOptionValues v = {};
  ASSERT_EQ(nrStoreOptions(&v), 0);
  EXPECT_EQ(std::string(v.path), where);
  EXPECT_EQ(v.sizeMB, 1u);
  const nfDate d = date(2024, 5, 6);
  EXPECT_TRUE(set(NR_BACKUP_DATA, "/fs", d));
  nfDate back;
  EXPECT_TRUE(get(NR_BACKUP_DATA, "/fs", &back));
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
  EXPECT_GT(dbtest::fileSize(where + "/kvtnrtable.DB"), 0);
  optionsP = saved;
}

TEST_F(NrTable, TwoProcessesShareTheTable) {
  dbtest::Child other({ZOR_DB_HELPER, "nrset", gOpt.path, "150", "/child"});
  int mine = 0;
  for (int i = 0; i < 150; ++i) {
    nfDate d;
    dateLocal(&d);
    if (NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, ("/parent" + std::to_string(i)).c_str(), "SRV", "NODE", &d))
      ++mine;
  }
  EXPECT_EQ(other.readLine(), "stored 150");
  // The child has to be finished before the dump below, or its last records could be absent from
  // the count.
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(mine, 150);
  nfDate d;
  EXPECT_TRUE(NodeReplicationTable::getLastStoreDate(NR_BACKUP_DATA, "SRV", "NODE", "/child149", &d));
  EXPECT_TRUE(NodeReplicationTable::getLastStoreDate(NR_BACKUP_DATA, "SRV", "NODE", "/parent0", &d));
  // Every record got its own sequence number.
  std::istringstream in(dumpText());
  std::set<unsigned long long> seqs;
  std::string line;
  while (std::getline(in, line)) {
    // The label is 12 characters long, so substr(12) starts at the number.
    if (line.rfind("sequence  : ", 0) == 0) seqs.insert(std::stoull(line.substr(12)));
  }
  // 300 different numbers with 299 as the highest can only be 0 to 299, so neither process reused
  // or skipped one.
  EXPECT_EQ(seqs.size(), 300u);
  EXPECT_EQ(*seqs.rbegin(), 299u);
}

TEST_F(NrTable, ThreadsOfOneProcess) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads run. The file space
    // is built from t and i, so the 100 stores use different keys and no date competes with
    // another.
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        nfDate d;
        dateLocal(&d);
        EXPECT_TRUE(NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA,
                                                           ("/t" + std::to_string(t) + "-" + std::to_string(i)).c_str(),
                                                           "SRV", "NODE", &d));
      }
    });
  }
  for (auto& th : threads) th.join();
  nfDate d;
  EXPECT_TRUE(NodeReplicationTable::getLastStoreDate(NR_BACKUP_DATA, "SRV", "NODE", "/t3-24", &d));
}
