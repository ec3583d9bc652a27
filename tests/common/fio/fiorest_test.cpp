/*
 * Runs the restore helpers for paths, access checks, attributes, deletion and buffered files
 * against real temporary folders, then looks at the disk with stat or lstat to see what changed. A
 * name usually goes in as an FSpec, a file space plus a relative part, and the folder makers
 * create levels below the file space but not the file space itself. Results come back as return
 * codes, and some calls also write into the caller's record or into an output argument. The
 * options and the umask belong to the whole process, so the tests that change them put them back.
 * Expected results that depend on the user are chosen from geteuid, or the test is skipped.
 */
#include "common/fio/fiorest.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/ut/base/rc.h"
#include "common/unx/fs/psrest.h"
#include "stream_fixture.h"
#include "tests/common/test_trace_file.h"

using attrtest::TempDir;
using attrtest::writeFile;
using namespace streamtest;

namespace {

bool isDir(const std::string& p) {
  struct stat st;
  // lstat does not follow a link, so a link to a folder does not count as a folder; a missing path
  // gives false too.
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FioBuildPath, MakesMissingAndAcceptsExisting) {
  TempDir d;
  EXPECT_EQ(0, fioBuildPath((d / "a/b/c").c_str()));
  EXPECT_TRUE(isDir(d / "a/b/c"));
  EXPECT_EQ(0, fioBuildPath((d / "a/b/c").c_str()));  // already there
  EXPECT_EQ(0, fioBuildPath((d / "a/b/c/").c_str()));
  EXPECT_EQ(-1, fioBuildPath(""));
  EXPECT_EQ(-1, fioBuildPath(nullptr));
  ASSERT_TRUE(writeFile(d / "file", "x"));
  EXPECT_NE(0, fioBuildPath((d / "file/sub").c_str()));
  // A path of 1100 characters is refused with the same -1 as an empty or null one.
  EXPECT_EQ(-1, fioBuildPath(std::string(1100, 'a').c_str()));
}

TEST(FioMkDirPath, MakesDeeperLevelsAndRefusesAFileInTheWay) {
  TempDir d;
  // One level exists beforehand, so the walk has to accept "a" and then make "b" and "c" below it.
  ASSERT_EQ(0, mkdir((d / "a").c_str(), 0755));
  FSpec s(d.path(), "/a/b/c");
  EXPECT_EQ(0, fioMkDirPath(s, nullptr));
  EXPECT_TRUE(isDir(d / "a/b/c"));
  ASSERT_TRUE(writeFile(d / "plain", "x"));
  FSpec bad(d.path(), "/plain/b/c");
  // On failure this receives the path of the level that stopped the walk, here "plain" and not the
  // whole target; callers that do not need it pass null.
  char fail[1025] = {};
  EXPECT_EQ(RC_FIO_NOT_DIR, fioMkDirPath(bad, fail));
  EXPECT_EQ(d / "plain", std::string(fail));
}

// A link to a folder in the path is followed only when FOLLOWSYMBOLIC is 1.
TEST(FioMkDirPath, ALinkInThePathIsFollowedOnlyWithFollowSymbolic) {
  // The options hold for the whole process, so they are kept here and put back after both rounds.
  const fioOptions saved = fioGetOptions();
  for (int follow : {0, 1}) {
    TempDir d;
    ASSERT_EQ(0, mkdir((d / "real").c_str(), 0755));
    ASSERT_EQ(0, symlink((d / "real").c_str(), (d / "link").c_str()));
    fioOptions o = saved;
    o.followSymbolic = follow;
    fioSetOptions(&o);
    FSpec s(d.path(), "/link/b/c");
    // With following off the link itself is the obstacle, reported like a plain file in the way,
    // and nothing is made in the folder it points to.
    EXPECT_EQ(follow ? 0 : int{RC_FIO_NOT_DIR}, fioMkDirPath(s, nullptr)) << follow;
    EXPECT_EQ(follow == 1, isDir(d / "real/b/c")) << follow;
  }
  fioSetOptions(&saved);
}

// A user other than the owner makes folders below a folder it may search but not read
// (mode 0711); one it may not search stops the walk with access denied.
TEST(FioMkDirPath, AFolderThatMayOnlyBeSearchedIsWalkedThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kOther = 65534;
  const struct {
    const char* name;
    mode_t middle;
    int want;
  } cases[] = {
      {"search only", 0711, 0},
      {"neither read nor search", 0700, RC_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    // The other user has to get through the test folder first, or both rows would fail before
    // reaching "mid".
    ASSERT_EQ(0, chmod(d.path().c_str(), 0755));
    ASSERT_EQ(0, mkdir((d / "mid").c_str(), 0700));
    ASSERT_EQ(0, mkdir((d / "mid/open").c_str(), 0700));
    // Mode 0733 lets the other user search and write here but not list, so "a" can be made while
    // the listing stays closed; "mid" grants at most search.
    ASSERT_EQ(0, chmod((d / "mid/open").c_str(), 0733));
    ASSERT_EQ(0, chmod((d / "mid").c_str(), c.middle));
    const std::string target = d / "mid/open/a/b";
    const pid_t pid = fork();
    if (pid == 0) {
      if (setresuid(kOther, kOther, kOther) != 0) _exit(255);
      if (access(d.path().c_str(), X_OK) != 0) _exit(254);  // the test folder itself is out of reach
      // _exit skips the destructors, so the child does not remove the temporary folder the parent
      // still uses. The code travels as an exit status, which has room for 0 to 255 only. The
      // second argument is the length of the part of the path that is the test folder.
      _exit(fioMkDirPathStr(target.c_str(), d.path().size(), nullptr));
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "the temporary folder is not searchable by another user";
    EXPECT_EQ(c.want, WEXITSTATUS(status));
    EXPECT_EQ(c.want == 0, isDir(target));
  }
}

// The folders of the listed system-object types are marked secure in the trace; the
// mark leaves the permissions as for any folder.
TEST(FioMkDirPath, TracesTheSecureMarkOfTheSystemObjectType) {
  const struct {
    uint32_t sysType;
    int secure;
  } rows[] = {{0, 0}, {32, 1}, {2097152, 1}, {512, 0}};
  for (const auto& r : rows) {
    TempDir d;
    FSpec s(d.path(), "/n/f");
    s.s->systemObjectType = r.sysType;
    TestTraceFile trace("FILEOPS");
    ASSERT_TRUE(trace.ok());
    EXPECT_EQ(0, fioMkDirPath(s, nullptr));
    const std::string t = trace.text();
    EXPECT_NE(t.find("systemObjectType = " + std::to_string(r.sysType) + "\n"), std::string::npos) << t;
    EXPECT_NE(t.find("bIsSecure = " + std::to_string(r.secure) + "\n"), std::string::npos) << t;
    struct stat st;
    ASSERT_EQ(0, stat((d / "n/f").c_str(), &st));
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 the folder must have 0777 & ~022 = 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0777u & ~mask, st.st_mode & 0777u) << r.sysType;
  }
}

// A file space whose root is missing leaves no usable path: nothing is made.
TEST(FioMkDirPath, AMissingFileSpaceRootIsNoUsablePath) {
  TempDir d;
  FSpec s(d / "nofs", "/a/b");
  EXPECT_EQ(RC_FIO_NO_PATH, fioMkDirPath(s, nullptr));
  EXPECT_FALSE(isDir(d / "nofs"));
}

// A virtual mount point names its volume in the full name: the volume, not the
// shorter virtual file-space name, is the part taken as given, by both entry points.
// (The volume is written "//dir", which the system reads as "/dir".)
TEST(FioMkDirPath, AVirtualMountPointKeepsItsVolume) {
  TempDir d;
  FSpec s("/v", "/x/y");
  s.s->fsIsVMP = 1;
  ASSERT_EQ(0, fmSetVolume(s, ("/" + d.path()).c_str()));
  ASSERT_EQ("/" + d.path() + "/x/y", std::string(fmGetFullName(s)));
  EXPECT_EQ(0, fioMkDirPath(s, nullptr));
  EXPECT_TRUE(isDir(d / "x/y"));

  TempDir e;
  FSpec r("/v", "/x/f");
  r.s->fsIsVMP = 1;
  ASSERT_EQ(0, fmSetVolume(r, ("/" + e.path()).c_str()));
  Attrib a;
  memset(&a, 0, sizeof a);
  a.type = ATTR_KIND_FILE;
  EXPECT_EQ(0, fioMkRestorePath(r, &a));
  EXPECT_TRUE(isDir(e / "x"));
  EXPECT_FALSE(isDir(e / "x/f"));
}

TEST(FioMkRestorePath, FileRecordMakesOnlyTheParent) {
  TempDir d;
  FSpec s(d.path(), "/x/y/f");
  Attrib a;
  memset(&a, 0, sizeof a);
  // The record's type decides how deep the folders go: for /x/y/f a file record stops at x/y,
  // while the same name as a directory record adds f as well.
  a.type = ATTR_KIND_FILE;
  EXPECT_EQ(0, fioMkRestorePath(s, &a));
  EXPECT_TRUE(isDir(d / "x/y"));
  EXPECT_FALSE(isDir(d / "x/y/f"));
  a.type = ATTR_KIND_DIR;
  EXPECT_EQ(0, fioMkRestorePath(s, &a));
  EXPECT_TRUE(isDir(d / "x/y/f"));
}

TEST(FioCheckFileAccess, WriteModeAndMissing) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "ro", "abc", 0444));
  ASSERT_TRUE(writeFile(d / "rw", "abcd", 0644));
  FSpec ro(d.path(), "/ro"), rw(d.path(), "/rw"), missing(d.path(), "/none");
  // Root passes the system's permission check even on a 0444 file, so a file without write
  // permission has its own code for root; another user gets access denied.
  EXPECT_EQ(geteuid() == 0 ? int{RC_FIO_READONLY_ROOT} : int{RC_ACCESS_DENIED}, fioCheckFileAccess(ro, W_OK));
  EXPECT_EQ(0, fioCheckFileAccess(rw, W_OK));
  // A successful write check also leaves its findings in the spec: the size of the existing file,
  // four bytes for "abcd", and the mark for overwriting in place.
  EXPECT_EQ(4u, rw.s->existingSize);
  EXPECT_EQ(1, rw.s->overwriteInPlace);
  EXPECT_EQ(RC_NOT_FOUND, fioCheckFileAccess(missing, W_OK));
  EXPECT_EQ(RC_NOT_FOUND, fioCheckFileAccess(missing, R_OK));
  EXPECT_EQ(0, fioCheckFileAccess(rw, R_OK));
}

TEST(FioFileExists, Cases) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  // Starting at -1 shows that a later 0 was really written by the call.
  int rc = -1;
  EXPECT_EQ(1, fioFileExists((d / "f").c_str(), &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0, fioFileExists((d / "none").c_str(), &rc));
  EXPECT_EQ(RC_NOT_FOUND, rc);
  EXPECT_EQ(0, fioFileExists("", &rc));
}

TEST(FioSymlinks, ToNowhereAndDeleteIfNeeded) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  ASSERT_EQ(0, symlink((d / "missing").c_str(), (d / "dangling").c_str()));
  ASSERT_EQ(0, symlink((d / "f").c_str(), (d / "good").c_str()));
  EXPECT_EQ(1, fioUnxIsSymlinkToNowhere((d / "dangling").c_str()));
  EXPECT_EQ(0, fioUnxIsSymlinkToNowhere((d / "good").c_str()));
  // A plain file gives 0 just as a working link does; the answer is 1 only for a link whose target
  // cannot be reached.
  EXPECT_EQ(0, fioUnxIsSymlinkToNowhere((d / "f").c_str()));
  FSpec link(d.path(), "/good"), file(d.path(), "/f");
  // What needs deleting here is the link. It goes while its target keeps its contents, a regular
  // file stays in place, and a null spec gives 0.
  EXPECT_EQ(0, fioDeleteIfNeeded(link, nullptr, nullptr));
  struct stat st;
  EXPECT_NE(0, lstat((d / "good").c_str(), &st));
  EXPECT_EQ(0, fioDeleteIfNeeded(file, nullptr, nullptr));
  EXPECT_EQ("x", slurp(d / "f"));
  EXPECT_EQ(0, fioDeleteIfNeeded(nullptr, nullptr, nullptr));
}

TEST(FioDelete, FileAndDirectory) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  FSpec f(d.path(), "/f"), dir(d.path(), "/dir"), none(d.path(), "/none");
  EXPECT_EQ(0, fioDelete(f));
  EXPECT_EQ(0, fioDirDelete(dir));
  EXPECT_FALSE(isDir(d / "dir"));
  EXPECT_EQ(RC_NOT_FOUND, fioDelete(none));
}

TEST(FIOChgAttrib, SetsOwnerModeTimesAndDoesNotFollowLinks) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "target", "x", 0644));
  ASSERT_TRUE(writeFile(d / "f", "x", 0644));
  ASSERT_EQ(0, symlink((d / "target").c_str(), (d / "link").c_str()));
  Attrib a;
  memset(&a, 0, sizeof a);
  // Changing the owner can clear the set-group-id bit, so the mode has to be applied after the
  // owner for 02751 to survive.
  a.dep.mode = S_IFREG | 02751;
  // The process's own ids are used, so the change of owner also works without root.
  a.dep.uid = geteuid();
  a.dep.gid = getegid();
  a.dep.mtime = 1234567890;
  a.dep.atime = 1234567000;
  FSpec f(d.path(), "/f"), link(d.path(), "/link");
  EXPECT_EQ(0, FIOChgAttrib(f, &a));
  struct stat st;
  ASSERT_EQ(0, stat((d / "f").c_str(), &st));
  EXPECT_EQ(02751u, st.st_mode & 07777);
  EXPECT_EQ(1234567890, st.st_mtime);
  EXPECT_EQ(1234567000, st.st_atime);
  // The same record applied to a link must change the link's own times; a call that followed it
  // would give the target mode 02751 and the old date.
  EXPECT_EQ(0, FIOChgAttrib(link, &a));
  ASSERT_EQ(0, stat((d / "target").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);  // the link's target is untouched
  EXPECT_NE(1234567890, st.st_mtime);
  ASSERT_EQ(0, lstat((d / "link").c_str(), &st));
  EXPECT_EQ(1234567890, st.st_mtime);
  EXPECT_EQ(0, FIOChgAttrib(f, nullptr));
}

TEST(FIOChgUtime, ZeroMtimeAndBadArguments) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  FSpec f(d.path(), "/f");
  struct stat before;
  ASSERT_EQ(0, stat((d / "f").c_str(), &before));
  Attrib a;
  memset(&a, 0, sizeof a);
  // A zero modification time counts as nothing to set: the call succeeds and the file keeps its
  // time.
  EXPECT_EQ(0, FIOChgUtime(f, &a, nullptr));
  struct stat after;
  ASSERT_EQ(0, stat((d / "f").c_str(), &after));
  EXPECT_EQ(before.st_mtime, after.st_mtime);
  EXPECT_EQ(RC_INVALID_PARM, FIOChgUtime(nullptr, &a, nullptr));
  // A negative time in either place is enough to fail the call; here the modification time of 5 is
  // fine and the access time is not.
  a.dep.atime = -1;
  a.dep.mtime = 5;
  EXPECT_EQ(-1, FIOChgUtime(f, &a, nullptr));
  FSpec none(d.path(), "/none");
  a.dep.atime = 5;
  EXPECT_EQ(-1, FIOChgUtime(none, &a, nullptr));
}

TEST(FioResetAttrib, MakesOwnerWritable) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x", 0444));
  FSpec f(d.path(), "/f");
  EXPECT_EQ(0, fioResetAttrib(f));
  struct stat st;
  ASSERT_EQ(0, stat((d / "f").c_str(), &st));
  // The mode is set as a whole, not widened: 0444 becomes 0600, so group and others lose their
  // read permission rather than the file ending as 0644.
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST(FioResetBackupDate, PutsAccessTimeBack) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "f", "x"));
  FSpec f(d.path(), "/f");
  Attrib saved = attribOf(f);
  saved.dep.atime = 1000000000;
  // The result says whether a time was put back: 1 here, then 0 once the times are equal, and 0
  // for a null record.
  EXPECT_EQ(1, fioResetBackupDate(&saved, f));
  struct stat st;
  ASSERT_EQ(0, stat((d / "f").c_str(), &st));
  EXPECT_EQ(1000000000, st.st_atime);
  EXPECT_EQ(0, fioResetBackupDate(&saved, f));  // already equal
  EXPECT_EQ(0, fioResetBackupDate(nullptr, f));
}

TEST(FioBufferedFiles, WriteSeekRead) {
  TempDir d;
  fioStruct f;
  memset(&f, 0, sizeof f);
  ASSERT_EQ(0, fioFopen((d / "b").c_str(), "w+", &f));
  // Like fwrite with one item, the call counts blocks and not bytes, so six bytes written give 1.
  EXPECT_EQ(1, fioFwrite(&f, "hello\n", 6));
  EXPECT_GE(fioFputs(&f, "two\n"), 0);
  EXPECT_EQ(0, fioFflush(&f));
  // A stream opened for update needs a flush or a seek between writing and reading, so this order
  // matters beyond going back to the start.
  EXPECT_EQ(0, fioFseek(&f, 0, SEEK_SET));
  char line[32];
  EXPECT_STREQ("hello\n", fioFgets(&f, sizeof line, line));
  char two[4];
  // The first line took "hello\n", so these four bytes are "two\n" exactly and the next read of
  // one byte finds the end and gives 0. The array has no terminator and must not be used as a
  // string.
  EXPECT_EQ(1, fioFread(&f, two, 4));
  EXPECT_EQ(0, fioFread(&f, two, 1));
  EXPECT_EQ(0, fioFclose(&f));
  EXPECT_EQ(-1, fioFopen((d / "no/such").c_str(), "r", &f));
}

TEST(PlatformAnswers, Table) {
  // The 7 shows that the call clears the flag itself.
  int flag = 7, rc = 0;
  EXPECT_EQ(0, getAfsMountPoint("/", &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(nullptr, fioObjScanBegin(1, 0));
  EXPECT_EQ(RC_NOT_SUPPORTED, fioGetObjectAttrib(nullptr, nullptr));
  EXPECT_EQ(126, fioCheckObjAccess(nullptr));
  EXPECT_EQ(1, fioIsStagingDirSecure("/"));
  EXPECT_STREQ("", fioGetAltName(nullptr));
  EXPECT_EQ(0, fioTapeDevExists("/dev/rmt0", &rc));
  EXPECT_EQ(RC_NOT_SUPPORTED, rc);
  char host[80];
  fioStartKey(host);
  EXPECT_GT(strlen(host), 0u);
}

}  // namespace

namespace {

// The folders above an object's name are made below its file space, never the file
// space itself nor the object.
TEST(FioMkParentPath, MakesTheFoldersAboveTheName) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "plain", "x"));
  // The row with file space "/" walks through the whole existing temporary path before it makes
  // r/s, so existing levels must be accepted there too. The other good rows start directly at the
  // test folder.
  struct Row {
    std::string fs, rel;
    int rc;
    std::string made;    // a folder there afterwards ("" none looked for)
    std::string absent;  // nothing made there
  } rows[] = {
      {d.path(), "/f", 0, "", d / "f"},
      {d.path(), "/a/b/f", 0, d / "a/b", d / "a/b/f"},
      {"/", d.path() + "/r/s/f", 0, d / "r/s", d / "r/s/f"},
      {d.path(), "/plain/b/f", RC_FIO_NOT_DIR, "", d / "plain/b"},
      {d / "nofs", "/a/f", RC_FIO_NO_PATH, "", d / "nofs"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fs + r.rel);
    FSpec s(r.fs, r.rel);
    EXPECT_EQ(r.rc, fioMkParentPath(s));
    if (!r.made.empty()) {
      EXPECT_TRUE(isDir(r.made));
    }
    struct stat st;
    // For the row with "plain" in the way the lookup fails because "plain" is no folder, which
    // equally shows that nothing was made.
    EXPECT_NE(0, lstat(r.absent.c_str(), &st));
  }
  EXPECT_EQ(RC_INVALID_PARM, fioMkParentPath(nullptr));
}

}  // namespace
