// Platform file services on a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/unx/psfile.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "unxtest_util.h"

namespace {

// Owns the folder and list_, the list that the enumeration tests fill. A test that frees list_
// itself must set it back to null, or TearDown would free it a second time.
class PsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorpsfileXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    // A flag set by a test would otherwise change the enumeration in the tests that follow.
    trClearTestFlags();
    if (list_) delete_LinkedList(list_);
    // The chmod comes first because a test may leave a folder without write permission, and rm
    // could not empty that one unless run as root.
    std::string cmd = "chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
  }
  std::string p(const std::string& rel) const { return dir_ + "/" + rel; }
  void touch(const std::string& rel, const std::string& content = "x") {
    std::ofstream f(p(rel));
    f << content;
  }
  void mk(const std::string& rel) { ASSERT_EQ(0, mkdir(p(rel).c_str(), 0755)); }
  // (path relative to the folder, notDir) of the list, sorted.
  std::vector<std::pair<std::string, unsigned>> entries() {
    std::vector<std::pair<std::string, unsigned>> out;
    // A null item asks for the first entry, and the last one is followed by null. Paths are cut to
    // the part below the folder, so dir_ + "/d/f" becomes "d/f". Sorting is needed because a
    // folder is read in no fixed order.
    for (llNode_t* n = list_->llGetNextItem(list_, nullptr); n; n = list_->llGetNextItem(list_, n)) {
      auto* e = static_cast<psEnumEntry_t*>(list_->llGetData(list_, n));
      std::string path = e->path;
      EXPECT_EQ(0u, path.find(dir_ + "/")) << path;
      out.emplace_back(path.substr(dir_.size() + 1), e->notDir);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
  LinkedList_t* list_ = nullptr;
};

using Entries = std::vector<std::pair<std::string, unsigned>>;

TEST_F(PsFileTest, EnumFilesBySuffixAnyCase) {
  touch("a.txt");
  touch("B.TXT");
  touch("c.Txt");
  touch("d.log");
  touch("txt");
  mk("sub.txt");
  touch("sub.txt/inner.txt");
  // The file "txt" lacks the dot of the pattern, sub.txt is a folder, and inner.txt lies one level
  // down while recursion is off, so three names remain. B.TXT sorts first because capitals come
  // before small letters in byte order.
  ASSERT_EQ(0, psFileEnumEntries(dir_.c_str(), "*.txt", 0, &list_, PS_ENUM_FILES));
  EXPECT_EQ((Entries{{"B.TXT", 1}, {"a.txt", 1}, {"c.Txt", 1}}), entries());
}

TEST_F(PsFileTest, EnumDirsRecursiveDescendsIntoNonMatching) {
  mk("keep1");
  mk("other");
  mk("other/keep2");
  mk("other/keep2/deep");
  touch("keep3");
  touch("other/keep4");
  // The folder other does not match, yet it has to be entered to find keep2. keep3 and keep4 match
  // by name but are files.
  ASSERT_EQ(0, psFileEnumEntries(dir_.c_str(), "keep?", 1, &list_, PS_ENUM_DIRS));
  EXPECT_EQ((Entries{{"keep1", 0}, {"other/keep2", 0}}), entries());
}

TEST_F(PsFileTest, EnumBothKindsWithQuestionMark) {
  touch("x1");
  mk("x2");
  touch("x10");
  // The question mark stands for exactly one character, so x10 is left out.
  ASSERT_EQ(0, psFileEnumEntries(dir_.c_str(), "x?", 0, &list_, PS_ENUM_FILES | PS_ENUM_DIRS));
  EXPECT_EQ((Entries{{"x1", 1}, {"x2", 0}}), entries());
}

TEST_F(PsFileTest, EnumInvalidArguments) {
  LinkedList_t* existing = new_LinkedList(FreeEnumEntry, 0);
  ASSERT_NE(nullptr, existing);
  // The list pointer must be null on entry. One that already points to a list is refused with 109,
  // and neither the pointer nor the list changes.
  LinkedList_t* held = existing;
  EXPECT_EQ(109, psFileEnumEntries(dir_.c_str(), "*", 0, &held, 1));
  EXPECT_EQ(existing, held);  // left alone
  EXPECT_EQ(0u, existing->llGetNumItems(existing));
  delete_LinkedList(existing);
  // A null folder is refused before a list is made, whereas the missing folder below fails after
  // that. A caller therefore has to check the pointer and free the list even when the call fails.
  EXPECT_EQ(109, psFileEnumEntries(nullptr, "*", 0, &list_, 1));
  EXPECT_EQ(nullptr, list_);
  EXPECT_EQ(109, psFileEnumEntries(p("missing").c_str(), "*", 0, &list_, 1));
  ASSERT_NE(nullptr, list_);  // made before the failure, stays with the caller
  EXPECT_EQ(0u, list_->llGetNumItems(list_));
}

TEST_F(PsFileTest, EnumDanglingLinkEndsWith115) {
  touch("a");
  ASSERT_EQ(0, symlink(p("nowhere").c_str(), p("dangling").c_str()));
  // The target of the link cannot be examined, which ends the enumeration with an error. Whether
  // "a" was listed by then depends on the reading order, so the list is not checked.
  EXPECT_EQ(115, psFileEnumEntries(dir_.c_str(), "*", 0, &list_, 3));
}

TEST_F(PsFileTest, EnumFollowsLinksButNotInCircles) {
  mk("d");
  touch("d/f");
  ASSERT_EQ(0, symlink(dir_.c_str(), p("d/up").c_str()));  // back to the top
  // d/up is listed as a folder but not entered. Entering it would lead back to d and on to
  // d/up/d/up without end.
  ASSERT_EQ(0, psFileEnumEntries(dir_.c_str(), "*", 1, &list_, PS_ENUM_FILES | PS_ENUM_DIRS));
  EXPECT_EQ((Entries{{"d", 0}, {"d/f", 1}, {"d/up", 0}}), entries());
}

TEST_F(PsFileTest, EnumOldFormBySuffix) {
  // The flag selects the older enumeration, which differs in three ways: it compares case, so
  // two.DAT is missing; it marks the folder three.dat as notDir; and it refuses recursion with
  // 109.
  ASSERT_EQ(0, trProcTestFlags("UNIX_OLD_PSFILEENUMENTRIES"));
  touch("one.dat");
  touch("two.DAT");
  mk("three.dat");
  touch("t");
  ASSERT_EQ(0, psFileEnumEntries(dir_.c_str(), "*.dat", 0, &list_, 1));
  EXPECT_EQ((Entries{{"one.dat", 1}, {"three.dat", 1}}), entries());
  // The next call refuses a list pointer that is not null, so the list is freed and the pointer
  // cleared between calls.
  delete_LinkedList(list_);
  list_ = nullptr;
  EXPECT_EQ(109, psFileEnumEntries(dir_.c_str(), "*.dat", 1, &list_, 1));
  delete_LinkedList(list_);
  list_ = nullptr;
  ASSERT_EQ(0, psFileEnumEntries(dir_.c_str(), "*", 0, &list_, 1));
  // The four are one.dat, two.DAT, three.dat and t.
  EXPECT_EQ(4u, entries().size());
}

TEST_F(PsFileTest, MakePathCreatesAllButLast) {
  std::string target = p("l1/l2/l3");
  // The last component is taken as the name of something still to be made, so l1 and l1/l2 appear
  // but l3 does not.
  EXPECT_EQ(1, psMakePath(target.c_str()));
  struct stat st;
  EXPECT_EQ(0, stat(p("l1").c_str(), &st));
  EXPECT_EQ(0, stat(p("l1/l2").c_str(), &st));
  EXPECT_NE(0, stat(target.c_str(), &st));
  EXPECT_EQ(1, psMakePath(target.c_str()));  // all there: still fine
  // Without a slash there is no parent to make, which counts as success.
  EXPECT_EQ(1, psMakePath("noslash"));
  touch("file");
  // file is a plain file, so file/x cannot be made below it and the result is 0.
  EXPECT_EQ(0, psMakePath(p("file/x/y").c_str()));
}

TEST_F(PsFileTest, CreateDirCases) {
  EXPECT_EQ(0, psFileCreateDir(p("new").c_str()));
  EXPECT_EQ(0, psFileCreateDir(p("new").c_str()));  // existing directory
  touch("plain");
  // The codes separate the causes: 108 when something other than a folder has the name, 104 when
  // the parent is missing, 119 when the name is too long.
  EXPECT_EQ(108, psFileCreateDir(p("plain").c_str()));
  EXPECT_EQ(104, psFileCreateDir(p("no/such").c_str()));
  EXPECT_EQ(119, psFileCreateDir((dir_ + "/" + std::string(1100, 'n')).c_str()));
}

TEST_F(PsFileTest, RemoveDirExKeepsLinkTargets) {
  // A second folder outside dir_ serves as the link's target. TearDown does not know it, so the
  // test removes it at the end.
  char outTmpl[] = "/tmp/zorpsoutXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(outTmpl));
  std::string outside = outTmpl;
  std::ofstream(outside + "/precious") << "keep";
  mk("tree");
  mk("tree/a");
  mk("tree/a/b");
  touch("tree/a/b/f");
  touch("tree/g");
  ASSERT_EQ(0, symlink(outside.c_str(), p("tree/a/link").c_str()));
  // The link inside the tree has to be unlinked and not followed, or precious would be deleted
  // with the tree.
  EXPECT_EQ(0, psFileRemoveDirEx(p("tree").c_str()));
  struct stat st;
  EXPECT_NE(0, lstat(p("tree").c_str(), &st));
  EXPECT_EQ(0, stat((outside + "/precious").c_str(), &st));
  unlink((outside + "/precious").c_str());
  rmdir(outside.c_str());
}

TEST_F(PsFileTest, RemoveDirExOnLinkRemovesOnlyTheLink) {
  mk("real");
  touch("real/f");
  ASSERT_EQ(0, symlink(p("real").c_str(), p("alias").c_str()));
  EXPECT_EQ(0, psFileRemoveDirEx(p("alias").c_str()));
  struct stat st;
  EXPECT_NE(0, lstat(p("alias").c_str(), &st));
  EXPECT_EQ(0, stat(p("real/f").c_str(), &st));
}

TEST_F(PsFileTest, RemoveDirExEdgeCases) {
  // A null, empty or missing path leaves nothing to remove and counts as success. An existing
  // plain file is refused with 106 and kept.
  EXPECT_EQ(0, psFileRemoveDirEx(nullptr));
  EXPECT_EQ(0, psFileRemoveDirEx(""));
  EXPECT_EQ(0, psFileRemoveDirEx(p("never").c_str()));
  touch("plainfile");
  EXPECT_EQ(106, psFileRemoveDirEx(p("plainfile").c_str()));
  EXPECT_TRUE(psFileExists(p("plainfile").c_str()));
}

// A file the caller may not unlink: the failure is reported and the file stays.
// Run as root, the removal runs in a child that has given up root.
TEST_F(PsFileTest, RemoveDirExReportsUnremovable) {
  mk("locked");
  mk("locked/inner");
  touch("locked/inner/f");
  // mkdtemp makes the folder with mode 0700, which another user could not pass through.
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  ASSERT_EQ(0, chmod(p("locked").c_str(), 0777));
  // Removing a file needs write permission on its folder, not on the file. Mode 0555 on inner
  // protects f, while locked stays open to all so that inner is the one obstacle.
  ASSERT_EQ(0, chmod(p("locked/inner").c_str(), 0555));
  int rc;
  if (geteuid() == 0) {
    // Root is not bound by permission bits and would remove the file. The two checks below keep a
    // failure to run the child apart from a result of the removal.
    rc = unxtest::runAsNobody([&] { return psFileRemoveDirEx(p("locked").c_str()); });
    ASSERT_NE(-1, rc) << "the child did not exit";
    ASSERT_NE(unxtest::kCannotDropRoot, rc) << "cannot give up root";
  } else {
    rc = psFileRemoveDirEx(p("locked").c_str());
  }
  EXPECT_EQ(106, rc);
  EXPECT_TRUE(psFileExists(p("locked/inner/f").c_str()));
}

TEST_F(PsFileTest, RemoveFileAndDir) {
  touch("f");
  EXPECT_EQ(0, psFileRemove(p("f").c_str(), 0));
  EXPECT_EQ(104, psFileRemove(p("f").c_str(), 0));
  mk("d");
  EXPECT_EQ(0, psFileRemoveDir(p("d").c_str()));
  EXPECT_EQ(0, psFileRemoveDir(""));
  EXPECT_EQ(0, psFileRemoveDir(nullptr));
  mk("full");
  touch("full/x");
  // A folder that is not empty gives a plain -1 and not one of the numbered codes seen elsewhere.
  EXPECT_EQ(-1, psFileRemoveDir(p("full").c_str()));
}

TEST_F(PsFileTest, SymLinks) {
  touch("target");
  // The link holds a relative name, so the comparison below shows that the text is returned as
  // stored and not made into a full path.
  ASSERT_EQ(0, symlink("target", p("link").c_str()));
  // Zeroed and one byte larger than PS_PATH_BUF, so the text is still terminated if PS_PATH_BUF
  // bytes are filled without an end mark.
  char target[PS_PATH_BUF + 1] = {};
  EXPECT_EQ(0, psIsFileSymLink(p("link").c_str(), target));
  EXPECT_STREQ("target", target);
  EXPECT_EQ(0, psIsFileSymLink(p("link").c_str(), nullptr));
  // An existing file that is no link and a missing name both give 104, so this code does not tell
  // whether the file exists.
  EXPECT_EQ(104, psIsFileSymLink(p("target").c_str(), target));
  EXPECT_EQ(104, psIsFileSymLink(p("absent").c_str(), target));
  EXPECT_EQ(0, psDeleteSymLink(p("link").c_str()));
  EXPECT_EQ(104, psDeleteSymLink(p("link").c_str()));
  EXPECT_TRUE(psFileExists(p("target").c_str()));
}

TEST_F(PsFileTest, Exists) {
  touch("here");
  EXPECT_EQ(1, psFileExists(p("here").c_str()));
  EXPECT_EQ(0, psFileExists(p("gone").c_str()));
  EXPECT_EQ(0, psFileExists(""));
  // The cast picks the narrow form; a bare nullptr would fit the wide one equally well.
  EXPECT_EQ(0, psFileExists(static_cast<const char*>(nullptr)));
  std::string here = p("here");
  std::wstring w(here.begin(), here.end());
  EXPECT_EQ(1, psFileExists(w.c_str()));
  EXPECT_EQ(0, psFileExists(L""));
}

TEST_F(PsFileTest, OpenReadWriteClose) {
  int err = -5;
  int fd = psFileOpen(p("data").c_str(), O_RDWR, 0, O_CREAT | O_EXCL, 0, 0600, &err);
  ASSERT_GE(fd, 0);
  // Opening reports through its return value and errno and leaves err alone, unlike reading and
  // writing, which set err on success too.
  EXPECT_EQ(-5, err);  // not written by open
  EXPECT_EQ(5u, psFileWrite(fd, "hello", 5, &err));
  EXPECT_EQ(0, err);
  ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
  char buf[16] = {};
  EXPECT_EQ(5u, psFileRead(fd, buf, sizeof buf, &err));
  EXPECT_EQ(0, err);
  EXPECT_STREQ("hello", buf);
  // A count of 0 means either the end of the file or a failure. err tells them apart: 0 here, 104
  // after the close below.
  EXPECT_EQ(0u, psFileRead(fd, buf, sizeof buf, &err));  // end of file
  EXPECT_EQ(0, err);
  EXPECT_EQ(0, psFileClose(fd));
  EXPECT_EQ(0u, psFileRead(fd, buf, sizeof buf, &err));
  EXPECT_EQ(104, err);  // EBADF on read
  EXPECT_EQ(0u, psFileWrite(fd, "x", 1, &err));
  EXPECT_EQ(104, err);
  EXPECT_EQ(-1, psFileOpen(p("data").c_str(), O_RDWR, 0, O_CREAT | O_EXCL, 0, 0600, &err));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(-1, psFileOpen((dir_ + "/" + std::string(1100, 'n')).c_str(), O_RDONLY, 0, 0, 0, 0, &err));
  EXPECT_EQ(ENAMETOOLONG, errno);
}

TEST_F(PsFileTest, WriteToPipeWithoutReader) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  close(fds[0]);
  // Without this the write would raise SIGPIPE and end the test program before an error code could
  // be seen.
  signal(SIGPIPE, SIG_IGN);
  int err = 0;
  EXPECT_EQ(0u, psFileWrite(fds[1], "x", 1, &err));
  EXPECT_EQ(131, err);  // EPIPE is unknown
  close(fds[1]);
}

TEST_F(PsFileTest, LockTestSeesOtherProcess) {
  int err;
  int fd = psFileOpen(p("lock").c_str(), O_RDWR, 0, O_CREAT, 0, 0600, &err);
  ASSERT_GE(fd, 0);
  // The lock test returns 0 when nothing stands in the way, the process id of the holder when
  // something does, and -1 on failure.
  EXPECT_EQ(0, psFileLockTest(fd, F_WRLCK, 0, SEEK_SET, 10));
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    int cfd = open(p("lock").c_str(), O_RDWR);
    if (psFileLock(cfd, F_SETLK, F_WRLCK, 0, SEEK_SET, 10) != 0) _exit(1);
    char c = 'r';
    // The byte is sent after the lock is taken, so the parent does not test too early. The child
    // then sleeps until it is killed, which keeps the lock in place.
    if (write(ready[1], &c, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  // The child holds bytes 0 to 9. Byte 5 lies inside and conflicts even for a read lock, because
  // the child's lock is a write lock; bytes 20 to 24 lie outside.
  EXPECT_EQ(child, psFileLockTest(fd, F_WRLCK, 0, SEEK_SET, 10));
  EXPECT_EQ(child, psFileLockTest(fd, F_RDLCK, 5, SEEK_SET, 1));
  EXPECT_EQ(0, psFileLockTest(fd, F_WRLCK, 20, SEEK_SET, 5));
  EXPECT_EQ(-1, psFileLock(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 10));
  kill(child, SIGKILL);
  // The child's locks go when it ends, so waiting for it makes sure the range is free before the
  // next attempt.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(0, psFileLock(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 10));
  EXPECT_EQ(-1, psFileLockTest(-1, F_WRLCK, 0, SEEK_SET, 1));
  close(ready[0]);
  close(ready[1]);
  psFileClose(fd);
}

TEST_F(PsFileTest, TempNamesAreUniqueAndReserved) {
  char a[32], b[32];
  ASSERT_EQ(0, psFileTempName(a));
  ASSERT_EQ(0, psGetAccessibleTempName(nullptr, nullptr, b));
  EXPECT_STRNE(a, b);
  struct stat st;
  // The file already exists when the name is returned, which reserves the name. The caller has to
  // unlink it, as done for all three names here.
  ASSERT_EQ(0, stat(a, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  unlink(a);
  unlink(b);
  EXPECT_EQ(-1, psFileTempName(nullptr));
  char c[32];
  ASSERT_EQ(0, psFileTempNameEx(c, "ignored"));
  unlink(c);
}

TEST_F(PsFileTest, BuildCurrentPath) {
  char result[PS_PATH_BUF] = "unchanged";
  // A name with a slash is already a path. The call succeeds and does not touch the buffer, so the
  // caller must go on using the name it passed.
  ASSERT_EQ(0, psBuildCurrentPath(result, "dir/name"));
  EXPECT_STREQ("unchanged", result);
  const char* pwd = getenv("PWD");
  std::string saved = pwd ? pwd : "";
  setenv("PWD", "/some/where", 1);
  // Leading blanks are dropped, and PWD is believed even though /some/where need not exist. Once
  // PWD is unset, the folder comes from getcwd.
  ASSERT_EQ(0, psBuildCurrentPath(result, "  prog"));
  EXPECT_STREQ("/some/where/prog", result);
  unsetenv("PWD");
  char cwd[PS_PATH_BUF];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, psBuildCurrentPath(result, "prog"));
  EXPECT_EQ(std::string(cwd) + "/prog", result);
  char small[8] = "keep";
  // "longername" alone has 10 characters and cannot fit in 8 bytes, so the call fails before it
  // writes to the buffer.
  EXPECT_EQ(119, psBuildCurrentPath(small, "longername", sizeof small));
  EXPECT_STREQ("keep", small);
  if (pwd) setenv("PWD", saved.c_str(), 1);
}

TEST_F(PsFileTest, FixedAnswers) {
  EXPECT_EQ(906, psFileCaseDirectory("x"));
  EXPECT_EQ(906, psFileRemoveEx("x", 0));
  // The answers for this call and for mapping hold while the delta platform is at its default of
  // 0; setting 1 makes them real.
  EXPECT_EQ(906, psFileRenameEx("x", "y", 0));
  uint64_t count = 7, size = 7;
  // The size is not worked out, but both counters are still set to 0, so a caller does not see old
  // values.
  EXPECT_EQ(4321, psFileGetDirSize(dir_.c_str(), &count, &size));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0u, size);
  EXPECT_EQ(-1, psCreateFileMap(0, 10));
  EXPECT_EQ(nullptr, psFileMap(0, 0, 10));
  EXPECT_EQ(nullptr, psFileMapEx(0, 0, 10, 0));
  EXPECT_EQ(nullptr, psFileMapView(0, 0, 10));
  EXPECT_EQ(0, psGetAllocationGranularity());
  EXPECT_EQ(0, psIsHardLink("x"));
  char a[] = "same", b[] = "same", c[] = "other";
  // a and b are separate arrays with equal text, so the contents are compared and not the
  // addresses. A difference gives 2 and not a signed order as strcmp would.
  EXPECT_EQ(0, sourceCmp(a, b));
  EXPECT_EQ(2, sourceCmp(a, c));
  FreeEnumEntry(nullptr);
}

TEST_F(PsFileTest, RenameMovesOrReports) {
  touch("from");
  EXPECT_EQ(0, psFileRename(p("from").c_str(), p("to").c_str()));
  EXPECT_TRUE(psFileExists(p("to").c_str()));
  EXPECT_EQ(104, psFileRename(p("from").c_str(), p("to2").c_str()));
}

}  // namespace
