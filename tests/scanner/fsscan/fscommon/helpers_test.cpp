// The fixed string set, temporary files, the per-user cache folder, the debug switch and
// the clock helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/StaticHashTable.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/scanner_testutil.h"
#include "widen_testutil.h"

namespace {

using scannertest::TempDir;

TEST(StaticHashTable, SizesAndMembership) {
  std::vector<std::wstring> six = {L"a", L"b", L"c", L"d", L"e", L"f"};
  std::vector<std::wstring> five(six.begin(), six.begin() + 5);
  // Slot counts step from 16 to 32 between five and six strings, and an empty set still has 16
  // slots.
  EXPECT_EQ(StaticHashTable(six, false).slotCount(), 32u);
  EXPECT_EQ(StaticHashTable(five, false).slotCount(), 16u);
  EXPECT_EQ(StaticHashTable({}, false).slotCount(), 16u);

  std::vector<std::wstring> masks;
  for (int i = 0; i < 500; ++i) masks.push_back(L"name" + std::to_wstring(i) + L".EXT");
  // The second argument turns on case folding: the folded set finds "name1.ext" from "name1.EXT",
  // the exact one does not.
  StaticHashTable exact(masks, false), folded(masks, true);
  for (const std::wstring& m : masks) {
    EXPECT_TRUE(exact.hash_find(m.c_str()));
    EXPECT_TRUE(folded.hash_find(m.c_str()));
  }
  EXPECT_FALSE(exact.hash_find(L"name1.ext"));
  EXPECT_TRUE(folded.hash_find(L"name1.ext"));
  // The names stop at 499, so this one is absent in either case.
  EXPECT_FALSE(folded.hash_find(L"name500.ext"));
  EXPECT_FALSE(exact.hash_find(nullptr));
}

// Numbered names in the working folder: a name already taken, by a file or by a link, is
// passed over and left as it is.
TEST(TempFile, FirstFreeNumberInTheWorkingFolder) {
  TempDir dir("fstmp");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The helper works in the current folder, which belongs to the whole process, so it must be
  // changed back before the temporary folder goes away.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  FILE* taken = fopen("vep_0", "w");
  ASSERT_NE(taken, nullptr);
  fputs("kept", taken);
  fclose(taken);
  // The link's target does not exist, so a plain existence check that follows links would take the
  // name for free.
  ASSERT_EQ(symlink("target", "vep_1"), 0);
  // 0 is a file and 1 a link, so the first result is vep_2. Each prefix has its own numbers, hence
  // fsq_0, and the third call gets vep_3 because the first one already created its file.
  char* a = getTempFile_Default(nullptr);
  char* b = getTempFile_Default("fsq_");
  char* c = getTempFile_Default(nullptr);
  struct stat st;
  // The names are relative, so these checks must be made before changing back; results are kept
  // and judged afterwards.
  const bool madeA = a && lstat(a, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  // Had a file been created through the link, "target" would now exist.
  const bool followed = lstat("target", &st) == 0;
  const bool keptOld = stat("vep_0", &st) == 0 && st.st_size == 4;
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_STREQ(a, "./vep_2");
  EXPECT_STREQ(b, "./fsq_0");
  EXPECT_STREQ(c, "./vep_3");
  EXPECT_TRUE(madeA);
  EXPECT_FALSE(followed);
  EXPECT_TRUE(keptOld);
  delete[] a;
  delete[] b;
  delete[] c;
}

using scannertest::W;

TEST(UserCacheDir, NamesAndChecks) {
  // With false as the last argument the path is only put together. A trailing slash on the base is
  // not doubled, and the caller releases the result with free().
  wchar_t* p = getUserCacheDir(L"/var/cache", L"scan", false);
  EXPECT_STREQ(p, L"/var/cache/__scan");
  free(p);
  p = getUserCacheDir(L"/var/cache/", L"scan", false);
  EXPECT_STREQ(p, L"/var/cache/__scan");
  free(p);

  TempDir dir("fscache");
  std::wstring base = W(dir / "base");
  // Without a name the current user's name is used, and with true the folder is made, private to
  // its owner.
  p = getUserCacheDir(base.c_str(), true);
  ASSERT_NE(p, nullptr);
  std::wstring want = base + L"/__" + W(fsCurrentUserName());
  EXPECT_EQ(std::wstring(p), want);
  free(p);
  struct stat st;
  // Narrowing character by character is right only while the path is plain ASCII.
  std::string made(want.begin(), want.end());
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The existing private folder is taken again.
  p = getUserCacheDir(base.c_str(), true);
  EXPECT_NE(p, nullptr);
  free(p);
  // A folder writable by others, or a link, is refused.
  chmod(made.c_str(), 0777);
  EXPECT_EQ(getUserCacheDir(base.c_str(), true), nullptr);
  // The mode is put back first, so that the link itself is the only reason left for the next
  // refusal.
  chmod(made.c_str(), 0700);
  ASSERT_EQ(symlink(made.c_str(), (dir / "base/__link").c_str()), 0);
  EXPECT_EQ(getUserCacheDir(base.c_str(), L"link", true), nullptr);
  ASSERT_TRUE(scannertest::WriteFile(dir / "base/__file", "x"));
  EXPECT_EQ(getUserCacheDir(base.c_str(), L"file", true), nullptr);
  // An empty name is refused even when no folder is to be made.
  EXPECT_EQ(getUserCacheDir(base.c_str(), L"", false), nullptr);
}

TEST(Debug, Switch) {
  TempDir dir("fsdebug");
  std::string f = dir / "debug.txt";
  ASSERT_TRUE(startDebug(f.c_str()));
  EXPECT_TRUE(debugInfo);
  debug("one %d\n", 1);
  stopDebug();
  debug("hidden\n");
  // With no argument the last file name is used again. The file is added to, not cut, so "one 1"
  // is still there, while the line sent when debugging was off is missing.
  EXPECT_TRUE(startDebug());
  debug("two\n");
  EXPECT_EQ(scannertest::ReadFile(f), "one 1\ntwo\n");
  std::string tooLong(1024, 'x');
  // 1024 characters are refused, and the failure also switches debugging off and clears the
  // remembered name. The later call without an argument then has no file to go back to.
  EXPECT_FALSE(startDebug(tooLong.c_str()));
  EXPECT_FALSE(debugInfo);
  EXPECT_EQ(debugFile[0], 0);
  EXPECT_FALSE(startDebug());
}

TEST(Clock, ElapsedAndFiles) {
  struct timeval a = {10, 900000}, b = {12, 100000};
  // The result is in milliseconds, and the microsecond part may run backwards: 2 s plus 100 ms
  // minus 900 ms is 1200.
  EXPECT_EQ(elapsedTime(a, b), 2000 + 100 - 900);
  struct timeval c = {10, 100000}, d = {10, 350000};
  EXPECT_EQ(elapsedTime(c, d), 250);
  EXPECT_NEAR(static_cast<double>(getCurrentTime()), static_cast<double>(time(nullptr)), 2.0);
  TempDir dir("fsfiles");
  ASSERT_TRUE(scannertest::WriteFile(dir / "a", "x"));
  // Both file helpers return 0 on success; removing the same file again gives a nonzero result.
  EXPECT_EQ(renameFile(W(dir / "a").c_str(), W(dir / "b").c_str()), 0);
  EXPECT_EQ(removeFile(W(dir / "b").c_str()), 0);
  EXPECT_NE(removeFile(W(dir / "b").c_str()), 0);
}

}  // namespace
