// The deduplication cache: its file name, entries across reopening, the size limit,
// the lock against a second process, damaged files and the dump.
#include "common/dedup/dedupdb.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "common/test_files.h"
#include "common/ut/base/byteorder.h"

namespace {

// Declared ahead of the DedupDB in each test that uses it, so locals being destroyed in reverse
// order, the cache object goes first and its directory object after it.
class Dir : public TestTempDir {
 public:
  Dir() : TestTempDir("zordedup_test") {}
};

// Builds a repeatable digest for number i: byte k is (i * 31 + k * 7) mod 256, and SetFour then
// puts i itself over the first bytes. For i = 1, byte 4 is 31 + 28 = 59. The buffer must hold
// DEDUPDB_SHA_LEN bytes.
unsigned char digestOf(unsigned i, unsigned char* d) {
  for (unsigned k = 0; k < DEDUPDB_SHA_LEN; k++) d[k] = static_cast<unsigned char>((i * 31 + k * 7) & 0xFF);
  // The pattern alone repeats after 256 numbers, because 256 * 31 is a multiple of 256. Writing i
  // over the start keeps digests distinct for the many thousands of entries that fill() may store.
  SetFour(d, i);
  return d[0];
}

// The expected names show that a slash in a server or node name becomes %2F while dots stay, so
// "../../etc" and "x/y" end up inside one file name under /c and cannot lead out of the directory.
TEST(DedupDBFileName, NamesFollowThePrefixAndStayInTheDirectory) {
  struct Row {
    const char* name;
    const char* dir;
    const char* server;
    const char* node;
    const char* want;
  } rows[] = {
      {"SlashInserted", "/c", "SRV", "NODE", "/c/KVTDEDUPDB_SRVNODE.DB"},
      {"NoSecondSlash", "/c/", "SRV", "NODE", "/c/KVTDEDUPDB_SRVNODE.DB"},
      {"SlashEscaped", "/c", "../../etc", "x/y", "/c/KVTDEDUPDB_..%2F..%2Fetcx%2Fy.DB"},
      {"OtherBytesAsTheyStand", "/c", "A_B", "C-1.x", "/c/KVTDEDUPDB_A_BC-1.x.DB"},
      {"EmptyNames", "/c", "", "", "/c/KVTDEDUPDB_.DB"},
  };
  for (const Row& r : rows) EXPECT_EQ(DedupDBFileName(r.dir, r.server, r.node), r.want) << r.name;
  // Nothing between the names: the pair is not told apart from its concatenation.
  EXPECT_EQ(DedupDBFileName("/c", "AB", "C"), DedupDBFileName("/c", "A", "BC"));
}

TEST(DedupDBControl, FiftyBytesBigEndian) {
  DedupDBControl c = {};
  c.bInitialized = 1;
  c.uiVersion = 1;
  c.MaxDBSize = 0x0102030405060708ull;
  c.ulNextItem = 9;
  c.KeyLength = 80;
  c.RecordLength = 110;
  c.CreationTime = {{0x07, 0xE4}, 1, 2, 3, 4, 5};
  unsigned char b[DEDUPDB_CTRL_LEN];
  DedupDBControlToBytes(c, b);
  // Offsets in the expected image: the initialized flag at 0, the version in four bytes at 1, the
  // maximum size in eight at 5, the next item in eight at 13, the key length at 21, the record
  // length at 23 and the creation time in seven bytes from 25. That makes 32 bytes; what follows
  // them is not compared.
  const unsigned char head[] = {1, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 9, 0, 80, 0, 110,
                                0x07, 0xE4, 1, 2, 3, 4, 5};
  EXPECT_EQ(memcmp(b, head, sizeof head), 0);
  DedupDBControl back;
  DedupDBControlFromBytes(b, &back);
  EXPECT_EQ(back.MaxDBSize, c.MaxDBSize);
  EXPECT_EQ(back.ulNextItem, 9u);
  EXPECT_EQ(back.CreationTime.sec, 5);
}

TEST(DedupDB, FormatKey) {
  unsigned char d[20];
  for (int i = 0; i < 20; i++) d[i] = static_cast<unsigned char>(0xA0 + i);
  char key[128];
  DedupDB::FormatKey("POOL", d, 4096, key);
  EXPECT_STREQ(key, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3::4096::POOL");
  // The length as "%d" prints it, the pool as given.
  struct Case {
    uint32_t length;
    const char* pool;
    const char* tail;
  } cases[] = {{0, "P", "::0::P"}, {1048576, "", "::1048576::"}, {0x80000000u, "X", "::-2147483648::X"},
               {0xFFFFFFFFu, nullptr, "::-1::"}};
  // The digest takes 20 * 2 = 40 characters, so key + 40 is where the length begins. The length is
  // printed as a signed number: 0x80000000 gives -2147483648 and 0xFFFFFFFF gives -1. A null pool
  // gives the same text as an empty one.
  for (const auto& c : cases) {
    DedupDB::FormatKey(c.pool, d, c.length, key);
    EXPECT_EQ(std::string(key + 40), c.tail) << c.length;
  }
}

TEST(DedupDB, EntriesSurviveReopen) {
  Dir dir;
  unsigned char d[20];
  digestOf(1, d);
  {
    DedupDB db;
    ASSERT_EQ(db.Initialize(dir.path().c_str(), "SRV", "NODE", 100), 0);
    // An empty cache answers 0, which means not found; a hit is any other value. The tests
    // therefore compare with 0 and do not expect a particular hit code.
    EXPECT_EQ(db.QueryEntry("POOL", d, 100), 0);
    EXPECT_EQ(db.SetEntry("POOL", d, 100), 0);
    EXPECT_EQ(db.SetEntry("POOL", d, 100), 0);  // replaces, advances the sequence
    EXPECT_EQ(db.SetEntry("OTHER", d, 100), 0);
    EXPECT_NE(db.QueryEntry("POOL", d, 100), 0);
    EXPECT_EQ(db.QueryEntry("POOL", d, 101), 0);
    EXPECT_EQ(db.Close(), 0);
  }
  DedupDB db;
  // The trailing slash must lead to the same file as the first Initialize did, otherwise the
  // entries below would be missing.
  ASSERT_EQ(db.Initialize((dir.path() + "/").c_str(), "SRV", "NODE", 100), 0);
  // Three stores took the numbers 0, 1 and 2, so 3 comes next, although only two entries exist
  // because the second store replaced the first.
  EXPECT_EQ(db.controlRecord().ulNextItem, 3u);
  EXPECT_NE(db.QueryEntry("POOL", d, 100), 0);
  DedupDBAttributes_s a;
  ASSERT_EQ(db.GetAttributes(&a), 0);
  EXPECT_EQ(a.EntryCount, 2u);
  // Both entries have a chunk size of 100, so the average is 200 / 2 = 100. The replaced record
  // must not count towards it.
  EXPECT_EQ(a.AverageChunkSize, 100u);
  EXPECT_EQ(a.KeyLength, 80);
  EXPECT_EQ(a.RecordLength, 110);
  // Initialize takes the maximum in units of 1 MiB and the record keeps bytes: 100 << 20 is
  // 104857600.
  EXPECT_EQ(a.MaxDBSize, 100ull << 20);
  char key[128];
  DedupDB::FormatKey("POOL", d, 100, key);
  DedupDBEntryRecord_s e;
  ASSERT_EQ(db.GetEntry(key, &e), 0);
  // The first store of this key had number 0 and the replacing one number 1, so a 1 here shows
  // that the later record is the one kept.
  EXPECT_EQ(e.Sequence, 1u);
  EXPECT_EQ(e.ChunkSize, 100u);
  EXPECT_STREQ(e.StoragePoolName, "POOL");
  EXPECT_EQ(memcmp(e.Digest, d, 20), 0);
  DedupDB::FormatKey("POOL", d, 7, key);
  // Only the length differs from the stored key, and that is enough for a miss. GetEntry reports a
  // missing key as 104, apart from the -1 it gives without the lock.
  EXPECT_EQ(db.GetEntry(key, &e), 104);
}

TEST(DedupDB, InitializeOnAnOpenCacheKeepsTheSequence) {
  Dir dir;
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 10), 0);
  unsigned char d[20];
  digestOf(9, d);
  ASSERT_EQ(db.SetEntry("P", d, 1), 0);
  ASSERT_EQ(db.SetEntry("P", d, 2), 0);
  // A second Initialize without a Close in between takes over the new maximum, 20 << 20 = 20971520
  // bytes, but must keep the entries and the next number. Two stores used 0 and 1, so 2 has to
  // remain.
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 20), 0);
  EXPECT_EQ(db.controlRecord().ulNextItem, 2u);
  EXPECT_EQ(db.controlRecord().MaxDBSize, 20ull << 20);
  EXPECT_NE(db.QueryEntry("P", d, 2), 0);
}

// The file name joins server and node with nothing between: these two pairs name one file.
TEST(DedupDB, ServerAndNodeAreJoinedWithNothingBetween) {
  Dir dir;
  unsigned char d[20];
  digestOf(2, d);
  {
    DedupDB one;
    // "AB" with "C" and "A" with "BC" both end in ABC. The first object is never closed by a call;
    // leaving its scope has to release the file with the entry in it so that the second object can
    // open it.
    ASSERT_EQ(one.Initialize(dir.path().c_str(), "AB", "C", 10), 0);
    ASSERT_EQ(one.SetEntry("P", d, 1), 0);
  }
  DedupDB two;
  ASSERT_EQ(two.Initialize(dir.path().c_str(), "A", "BC", 10), 0);
  EXPECT_NE(two.QueryEntry("P", d, 1), 0);
}

TEST(DedupDB, EmptyAttributes) {
  Dir dir;
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 0), 0);
  DedupDBAttributes_s a;
  ASSERT_EQ(db.GetAttributes(&a), 0);
  EXPECT_EQ(a.EntryCount, 0u);
  // With no entries there is nothing to divide by, so the average has to come out as 0.
  EXPECT_EQ(a.AverageChunkSize, 0u);
  EXPECT_EQ(a.bInitialized, 1);
}

// Fills the cache until its file passes bytes.
void fill(DedupDB& db, uint64_t bytes) {
  unsigned char d[20];
  // The bound of 200000 ends the loop even if the file never reaches the size, so a caller that
  // depends on the size checks it afterwards. Entry 0 has digestOf(0) and length 4096, and the
  // size tests look that one up.
  for (unsigned i = 0; db.dbGetDBSize() < bytes && i < 200000; i++) {
    digestOf(i, d);
    // A fatal assertion returns only from fill(), not from the test that called it.
    ASSERT_EQ(db.SetEntry("POOL", d, 4096 + i), 0);
  }
}

TEST(DedupDB, ResetsAtMaximumSize) {
  Dir dir;
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 1), 0);
  fill(db, 1u << 20);
  ASSERT_GE(db.dbGetDBSize(), 1u << 20);
  unsigned char d[20];
  digestOf(0, d);
  // Storing past the maximum does not empty the cache by itself: the first entry is still found
  // here. It is CheckDbSize that compares the size with the maximum and resets.
  ASSERT_NE(db.QueryEntry("POOL", d, 4096), 0);
  ASSERT_EQ(db.CheckDbSize(), 0);
  EXPECT_EQ(db.QueryEntry("POOL", d, 4096), 0);
  // The reset also starts the sequence again at 0, while the lock stays held, so the object can go
  // on being used without another Initialize.
  EXPECT_EQ(db.controlRecord().ulNextItem, 0u);
  EXPECT_LT(db.dbGetDBSize(), 1u << 20);
  EXPECT_EQ(db.GetLock(), 1);
}

TEST(DedupDB, ReopenWithSmallerMaximumResetsLargerKeeps) {
  Dir dir;
  unsigned char d[20];
  digestOf(0, d);
  {
    DedupDB db;
    ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 0), 0);
    fill(db, 2u << 20);
  }
  {
    DedupDB db;
    // The file is a little over 2 MiB here. A maximum of 3 MiB leaves the entries alone, both on
    // opening and in CheckDbSize.
    ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 3), 0);
    EXPECT_NE(db.QueryEntry("POOL", d, 4096), 0);
    EXPECT_EQ(db.CheckDbSize(), 0);
    EXPECT_NE(db.QueryEntry("POOL", d, 4096), 0);
  }
  DedupDB db;
  // A maximum of 1 MiB is below the file's size, and Initialize alone empties the cache: no
  // CheckDbSize call comes before the query.
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 1), 0);
  EXPECT_EQ(db.QueryEntry("POOL", d, 4096), 0);
}

TEST(DedupDB, WithoutTheLockEverythingIsRefused) {
  DedupDB db;
  unsigned char d[20] = {};
  DedupDBAttributes_s a;
  // On an object that was never initialized the query answers 0, the same as not found, so a
  // caller simply treats the chunk as new. The other cache operations report -1.
  EXPECT_EQ(db.QueryEntry("P", d, 1), 0);
  EXPECT_EQ(db.SetEntry("P", d, 1), -1);
  EXPECT_EQ(db.GetEntry("k", nullptr), -1);
  EXPECT_EQ(db.DeleteEntry("k"), -1);
  EXPECT_EQ(db.Iterate(DedupDBAttributeIterator), -1);
  EXPECT_EQ(db.CheckDbSize(), -1);
  EXPECT_EQ(db.Reset(), -1);
  EXPECT_EQ(db.GetAttributes(&a), -1);
  EXPECT_EQ(db.Close(), -1);
  EXPECT_EQ(db.Dump("/dev/null"), -1);
  EXPECT_EQ(DedupDBAttributeIterator(nullptr, nullptr, nullptr), -1);
}

// Runs the helper program with a command and the cache folder; its exit status.
int helper(const char* command, const std::string& dir) {
  const pid_t pid = fork();
  // The child is replaced by the helper program. If that fails, _exit ends it at once, so it
  // neither goes on running the tests nor flushes output buffers copied from the parent; 127
  // matches none of the expected codes.
  if (pid == 0) {
    execl(ZOR_DEDUP_HELPER, ZOR_DEDUP_HELPER, command, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A helper ended by a signal has no exit status and is reported as 255, which no test expects,
  // so a crash shows up as a failure.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 255;
}

TEST(DedupDB, SecondProcessRunsWithoutTheCache) {
  Dir dir;
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 10), 0);
  // Code 3 means more than a failed open: the helper also checks that it holds no lock, that
  // storing gives -1 and that a query gives 0. After Close below, the same command must get the
  // cache.
  EXPECT_EQ(helper("open", dir.path()), 3);
  EXPECT_EQ(db.Close(), 0);
  EXPECT_EQ(helper("open", dir.path()), 0);
}

TEST(DedupDB, FileLeftOpenIsEmptiedAndReused) {
  Dir dir;
  ASSERT_EQ(helper("crash", dir.path()), 0);
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 10), 0);
  // This is the digest, pool and length the helper stored before it exited, so a miss shows that
  // the file was emptied and not that another key was asked for.
  unsigned char d[20] = {5};
  EXPECT_EQ(db.QueryEntry("P", d, 1), 0);
  EXPECT_EQ(db.SetEntry("P", d, 1), 0);
  EXPECT_NE(db.QueryEntry("P", d, 1), 0);
}

TEST(DedupDB, DamagedFilesDoNotCrash) {
  const std::string images[] = {
      std::string(),
      std::string(10, 'x'),
      std::string(5000, '\xFF'),
      std::string(8192, '\0'),
  };
  for (const std::string& img : images) {
    Dir dir;
    const std::string f = DedupDBFileName(dir.path().c_str(), "S", "N");
    // The stream is a temporary and is closed at the end of this statement, so the bytes are in
    // the file before Initialize opens it.
    std::ofstream(f, std::ios::binary) << img;
    DedupDB db;
    const int rc = db.Initialize(dir.path().c_str(), "S", "N", 10);
    // Either outcome is accepted, the damaged file being taken into use or refused. What matters
    // is that the object then behaves consistently: usable after 0, and answering not found after
    // -1.
    EXPECT_TRUE(rc == 0 || rc == -1) << img.size();
    unsigned char d[20] = {};
    if (rc == 0) {
      EXPECT_EQ(db.SetEntry("P", d, 1), 0);
      EXPECT_NE(db.QueryEntry("P", d, 1), 0);
    } else {
      EXPECT_EQ(db.QueryEntry("P", d, 1), 0);
    }
  }
}

TEST(DedupDB, Dump) {
  Dir dir;
  DedupDB db;
  ASSERT_EQ(db.Initialize(dir.path().c_str(), "S", "N", 10), 0);
  unsigned char d[20];
  digestOf(3, d);
  ASSERT_EQ(db.SetEntry("POOL", d, 512), 0);
  EXPECT_EQ(db.Dump(nullptr), -1);
  EXPECT_EQ(db.Dump((dir.path() + "/missing/dir/dump.txt").c_str()), -1);
  const std::string out = dir.file("dump.txt");
  ASSERT_EQ(db.Dump(out.c_str()), 0);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // A search backwards from position 0 can only match at the very start, so this checks that the
  // text begins with the header line.
  EXPECT_EQ(text.rfind("DedupDB object attributes -----------------------------\n", 0), 0u);
  // The dump file's address as the pointer conversion writes it, after the "0x" of the text.
  const size_t second = text.find('\n') + 1;
  EXPECT_EQ(text.compare(second, 16, "m_pDumpFile 0x0x"), 0) << text.substr(second, 40);
  EXPECT_NE(text.find("m_bHaveFileLock true m_bCacheDbOpen true m_bDbAccessError false\n"), std::string::npos);
  EXPECT_NE(text.find("TotalChunkSize    512\n"), std::string::npos);
  EXPECT_NE(text.find("   EntryCount       : 1\n"), std::string::npos);
  char key[128];
  DedupDB::FormatKey("POOL", d, 512, key);
  EXPECT_NE(text.find(std::string("   Key             : ") + key + "\n"), std::string::npos);
  EXPECT_NE(text.find("DedupDB end -----------------------------\n"), std::string::npos);
}

// The entry's text: the add time as the 24-character local time text, the digest in the
// key's upper-case hexadecimal.
TEST(DedupDB, EntryTextTimeAndDigest) {
  DedupDBEntryRecord_s e;
  unsigned char d[20];
  digestOf(5, d);
  // Replaces the digest with A0 to B3, so the hexadecimal text contains letters and a lower-case
  // conversion would be noticed.
  for (unsigned k = 0; k < DEDUPDB_SHA_LEN; k++) d[k] = static_cast<unsigned char>(0xA0 + k);
  DedupDB::InitEntry("POOL", d, 4096, &e);
  e.AddTime = 1700000000;
  std::string text;
  DedupDB::EntryToString(&text, &e);
  const time_t t = static_cast<time_t>(e.AddTime);
  struct tm tmv;
  ASSERT_NE(localtime_r(&t, &tmv), nullptr);
  char when[64];
  ASSERT_NE(asctime_r(&tmv, when), nullptr);
  // The time text is 24 characters and a line feed. The search below relies on that line feed and
  // puts the next label straight after it.
  ASSERT_EQ(strlen(when), 25u);
  EXPECT_NE(text.find(std::string("   Add Time        : ") + when + "   Sha1Hex         : "), std::string::npos) << text;
  std::string hex;
  for (unsigned k = 0; k < DEDUPDB_SHA_LEN; k++) {
    char b[3];
    snprintf(b, sizeof b, "%02X", d[k]);
    hex += b;
  }
  EXPECT_NE(text.find("   Sha1Hex         : " + hex + "\n"), std::string::npos) << text;
  char key[128];
  DedupDB::FormatKey("POOL", d, 4096, key);
  EXPECT_NE(std::string(key).find(hex), std::string::npos) << key;
}

// A day of the month below 10 is padded with a blank, and the names are never translated.
TEST(DedupDB, EntryTextDayPaddedWithABlank) {
  DedupDBEntryRecord_s e;
  unsigned char d[20] = {};
  DedupDB::InitEntry("POOL", d, 1, &e);
  struct tm tmv {};
  tmv.tm_year = 2024 - 1900;
  tmv.tm_mon = 2;
  tmv.tm_mday = 5;
  tmv.tm_hour = 12;
  // With -1, mktime works out daylight saving itself. Converting back to local time then gives
  // 12:00:00 in whatever time zone the test runs.
  tmv.tm_isdst = -1;
  e.AddTime = static_cast<int64_t>(mktime(&tmv));
  std::string text;
  DedupDB::EntryToString(&text, &e);
  EXPECT_NE(text.find("   Add Time        : Tue Mar  5 12:00:00 2024\n"), std::string::npos) << text;
}

}  // namespace
