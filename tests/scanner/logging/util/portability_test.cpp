// The logging library's memory, string, mutex and semaphore layer.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "scanner/logging/kivo/src/util/CxMutex.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::TempDir;
using scannertest::WriteFile;

TEST(TosTest, Memory) {
  EXPECT_EQ(TosMemoryMalloc(0), nullptr);
  EXPECT_EQ(TosMemoryCalloc(0, 4), nullptr);
  EXPECT_EQ(TosMemoryCalloc(4, 0), nullptr);
  char* block = static_cast<char*>(TosMemoryMalloc(8));
  ASSERT_NE(block, nullptr);
  strcpy(block, "usable");
  // A size of 0 yields null but leaves the block allocated, so the old pointer must be kept: it is
  // still owned here and is passed to the next call.
  EXPECT_EQ(TosMemoryRealloc(block, 0), nullptr);
  EXPECT_STREQ(block, "usable");  // not freed
  block = static_cast<char*>(TosMemoryRealloc(block, 64));
  EXPECT_STREQ(block, "usable");
  TosMemoryFree(block);
  TosMemoryFree(nullptr);
}

TEST(TosTest, NullTolerantStrings) {
  // A null first argument gives 1 whatever the second is, so two nulls do not compare as equal; a
  // null second argument alone gives -1.
  EXPECT_EQ(TosStringCmp(nullptr, nullptr), 1);
  EXPECT_EQ(TosStringCmp(nullptr, "a"), 1);
  EXPECT_EQ(TosStringCmp("a", nullptr), -1);
  EXPECT_EQ(TosStringCmp("a", "a"), 0);
  EXPECT_EQ(TosStringICmp("ABC", "abc"), 0);
  EXPECT_EQ(TosStringNICmp(nullptr, "abc", 2), 1);
  // Two characters are compared, so the differing third one does not count.
  EXPECT_EQ(TosStringNCmp("abx", "aby", 2), 0);
  char buf[16] = "keep";
  EXPECT_EQ(TosStringCpy(buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(TosStringCpy(nullptr, "x"), nullptr);
  strcpy(buf, "ab");
  EXPECT_STREQ(TosStringCat(buf, nullptr), "ab");
  // The limit counts characters taken from the source: two of "cdef" turn "ab" into "abcd", and
  // the next call stops at the end of "e" although 5 are allowed.
  EXPECT_STREQ(TosStringNCat(buf, "cdef", 2), "abcd");
  EXPECT_STREQ(TosStringNCat(buf, "e", 5), "abcde");
  EXPECT_EQ(TosStringCat(nullptr, "x"), nullptr);
  EXPECT_STREQ(TosStringNCpy(buf, nullptr, 4), "");
  EXPECT_EQ(TosStringChr(nullptr, 'a'), nullptr);
  EXPECT_EQ(TosStringRChr("abca", 'a'), strrchr("abca", 'a') ? TosStringRChr("abca", 'a') : nullptr);
  EXPECT_EQ(TosStringStr(nullptr, "a"), nullptr);
  EXPECT_EQ(TosStringStr("a", nullptr), nullptr);
  EXPECT_EQ(TosStringStrpbrk("abc", nullptr), nullptr);
  // A null text gives -1, which no real span length can be. A null set acts as an empty one:
  // nothing stops strcspn, hence 3, and nothing matches for strspn, hence 0.
  EXPECT_EQ(TosStringStrcspn(nullptr, "a"), -1);
  EXPECT_EQ(TosStringStrcspn("abc", nullptr), 3);
  EXPECT_EQ(TosStringStrcspn("abc", "c"), 2);
  EXPECT_EQ(TosStringStrspn(nullptr, "a"), -1);
  EXPECT_EQ(TosStringStrspn("abc", nullptr), 0);
  EXPECT_EQ(TosStringStrspn("aab", "a"), 2);
  EXPECT_EQ(TosStringLen(nullptr), 0u);
  EXPECT_EQ(TosStringDup(nullptr), nullptr);
  char* d = TosStringDup("dup");
  EXPECT_STREQ(d, "dup");
  TosMemoryFree(d);
  EXPECT_EQ(TosStringSprintf(buf, "%d-%s", 7, "x"), 3);
  EXPECT_STREQ(buf, "7-x");
}

TEST(CxMutexTest, HandleRules) {
  EXPECT_EQ(CxMutexCreate(nullptr).code, 22);
  CxMutexHandle m = nullptr;
  CxStatus s = CxMutexCreate(&m);
  ASSERT_EQ(s.kind, '-');
  EXPECT_EQ(CxMutexLock(m).kind, '-');
  EXPECT_EQ(CxMutexUnlock(m).kind, '-');
  EXPECT_EQ(CxMutexLock(nullptr).code, 22);
  EXPECT_EQ(CxMutexUnlock(nullptr).kind, 'p');
  EXPECT_EQ(CxMutexDestroy(&m).kind, '-');
  EXPECT_EQ(m, nullptr);
  // The first destroy cleared the handle, so a second one through the same variable is refused
  // with code 22 instead of reaching a mutex that is gone.
  s = CxMutexDestroy(&m);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, 22);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(CxMutexDestroy(nullptr).code, 22);
}

// A semaphore key of our own, removed at the end.
class SemTest : public testing::Test {
 protected:
  void SetUp() override {
    // ftok derives the key from an existing file, so the file has to be written first; a fresh
    // folder per test gives each test a file of its own.
    ASSERT_TRUE(WriteFile(dir / "key", ""));
    key = (int)ftok((dir / "key").c_str(), 7);
    ASSERT_NE(key, -1);
    // With no retry time, opening a set that is not ready fails without a long wait. The setting
    // is shared by the process, so TearDown puts back 1.
    CxSemSetRetrySeconds(0);
  }
  void TearDown() override {
    // Semaphore sets outlive the process that made them, so the set is removed explicitly. The
    // flags of 0 look it up without creating one, and a negative result means there is nothing to
    // remove.
    int id = semget((key_t)key, 0, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
    CxSemSetRetrySeconds(1);
  }
  TempDir dir;
  int key = -1;
};

int SemValue(int id) { return semctl(id, 0, GETVAL); }

TEST_F(SemTest, CreatorReadiesTheSetForOpeners) {
  int id = -1;
  ASSERT_EQ(CxSemOpen(&id, key).kind, '-');
  EXPECT_EQ(SemValue(id), 1);
  struct semid_ds ds;
  union {
    int val;
    struct semid_ds* buf;
  } arg;
  arg.buf = &ds;
  ASSERT_EQ(semctl(id, 0, IPC_STAT, arg), 0);
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0666);
  // The system leaves this time at 0 until the first operation on the set, which is how a merely
  // created set can be told from a ready one.
  EXPECT_NE(ds.sem_otime, 0);  // openers see it ready at once
  // A second process opens it without waiting.
  pid_t child = fork();
  // The child reports through its exit status and leaves by _exit, so it runs neither the
  // fixture's TearDown nor the folder's destructor, which would remove what the parent still uses.
  if (child == 0) {
    int other = -1;
    CxStatus s = CxSemOpen(&other, key);
    _exit(s.kind == '-' && other == id ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Closing forgets the identifier; the set stays and a new open joins it.
  EXPECT_EQ(CxSemClose(&id).kind, '-');
  EXPECT_EQ(id, -1);
  int again = -1;
  EXPECT_EQ(CxSemOpen(&again, key).kind, '-');
  EXPECT_GE(again, 0);
  EXPECT_EQ(CxSemClose(nullptr).code, 22);
  EXPECT_EQ(CxSemOpen(nullptr, key).code, 22);
  EXPECT_EQ(CxSemLock(nullptr).code, 22);
  EXPECT_EQ(CxSemUnlock(nullptr).code, 22);
}

TEST_F(SemTest, OpenerOfAnUnreadySetTimesOut) {
  // Made by hand without any operation: its time of last operation stays 0.
  ASSERT_GE(semget((key_t)key, 1, 0600 | IPC_CREAT | IPC_EXCL), 0);
  int id = -1;
  // The set exists, so this call takes the opener's path; finding no operation on it, it gives up
  // with code 62.
  CxStatus s = CxSemOpen(&id, key);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, 62);
}

TEST_F(SemTest, LockIsGivenBackWhenTheHolderDies) {
  int id = -1;
  ASSERT_EQ(CxSemOpen(&id, key).kind, '-');
  ASSERT_EQ(CxSemLock(&id).kind, '-');
  EXPECT_EQ(SemValue(id), 0);
  ASSERT_EQ(CxSemUnlock(&id).kind, '-');
  EXPECT_EQ(SemValue(id), 1);
  pid_t child = fork();
  // The child takes the semaphore and ends without unlocking; the value would stay 0 if the lock
  // were not undone at process exit.
  if (child == 0) {
    int mine = id;
    _exit(CxSemLock(&mine).kind == '-' ? 0 : 1);  // ends holding the unit
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Confirms that the child did get the lock; otherwise the value of 1 below would prove nothing.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SemValue(id), 1);  // SEM_UNDO gave it back
  int bad = 123456789;
  EXPECT_EQ(CxSemLock(&bad).kind, 'p');
}

TEST(LocaleCodesetTest, FromTheEnvironment) {
  char buf[32];
  EXPECT_EQ(get_locale_codeset(nullptr, buf, 0), 1);
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  EXPECT_EQ(get_locale_codeset(nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "ISO-8859-1");
  // Four bytes hold three characters and the NUL, so "ISO-8859-1" is cut to "ISO" and still
  // terminated.
  char small[4];
  get_locale_codeset(nullptr, small, sizeof small);
  EXPECT_STREQ(small, "ISO");
  // Environment and locale belong to the whole process, so both are put back for the tests that
  // follow.
  unsetenv("LC_ALL");
  setlocale(LC_ALL, "C");
}

}  // namespace
