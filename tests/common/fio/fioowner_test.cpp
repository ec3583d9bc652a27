/*
 * Runs fioApplyOwnerModeTimes once per table row, each time in a fresh folder holding a 0600 file
 * and a link to it. The row picks how the target is named, which steps are asked for and whether
 * the record is old-format. After the call, the result fields are checked first, then the file,
 * and for the link rows the link itself.
 */
#include "common/fio/fioowner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "attr_fixture.h"
#include "common/fio/attrib.h"

using attrtest::TempDir;
using attrtest::writeFile;

namespace {

// The file starts at kOld and the record carries kNew, so a modification time read back tells
// whether the times step reached that file.
constexpr time_t kOld = 100000000, kNew = 900000000;

enum class By { Descriptor, FolderAndName, PathFromHere };

struct OwnerRow {
  const char* name;
  By by;
  const char* base;  // what is named: "file", "link" or "none"
  unsigned steps;
  bool oldFormat;
  int rc;
  // nullptr means success is expected; it also selects which result fields the test checks.
  const char* failedCall;
  mode_t fileMode;     // the file's mode afterwards
  time_t fileMtime;    // and its modification time
  time_t linkMtime;    // the link's own, 0: not looked at
};

// In the link rows the file must stay at 0600 and kOld while the link's own time becomes kNew: had
// the call followed the link, the file would show 0604 or kNew instead.
const OwnerRow kRows[] = {
    {"over a descriptor", By::Descriptor, "file", FIO_APPLY_OWNER | FIO_APPLY_MODE | FIO_APPLY_TIMES, false, 0,
     nullptr, 0604, kNew, 0},
    {"by folder and name", By::FolderAndName, "file", FIO_APPLY_OWNER | FIO_APPLY_MODE | FIO_APPLY_TIMES, false, 0,
     nullptr, 0604, kNew, 0},
    {"by path", By::PathFromHere, "file", FIO_APPLY_MODE | FIO_APPLY_TIMES, false, 0, nullptr, 0604, kNew, 0},
    {"times only", By::FolderAndName, "file", FIO_APPLY_TIMES, false, 0, nullptr, 0600, kNew, 0},
    {"mode only", By::FolderAndName, "file", FIO_APPLY_MODE, false, 0, nullptr, 0604, kOld, 0},
    {"a link by name is changed as itself", By::FolderAndName, "link",
     FIO_APPLY_OWNER | FIO_APPLY_MODE | FIO_APPLY_TIMES, false, 0, nullptr, 0600, kOld, kNew},
    {"a link by path is changed as itself", By::PathFromHere, "link", FIO_APPLY_MODE | FIO_APPLY_TIMES, false, 0,
     nullptr, 0600, kOld, kNew},
    {"an old-format record keeps its modification time", By::FolderAndName, "file", FIO_APPLY_TIMES, true, 0,
     nullptr, 0600, kNew, 0},
    {"a name not there fails every step asked", By::FolderAndName, "none", FIO_APPLY_MODE | FIO_APPLY_TIMES, false,
     -1, "lstat", 0600, kOld, 0},
};

TEST(ApplyOwnerModeTimes, ByDescriptorOrNameNeverThroughALink) {
  for (const OwnerRow& r : kRows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir / "file", link = dir / "link";
    ASSERT_TRUE(writeFile(file, "data", 0600));
    ASSERT_EQ(0, chmod(file.c_str(), 0600));
    const struct timespec old[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), old, 0));
    ASSERT_EQ(0, symlink("file", link.c_str()));
    Attrib a;
    memset(&a, 0, sizeof a);
    // The process's own ids let the owner step succeed without privilege.
    a.dep.uid = geteuid();
    a.dep.gid = getegid();
    a.dep.mode = 0604;
    a.dep.atime = kNew;
    a.dep.mtime = kNew;
    if (r.oldFormat) a.status |= ATTR_STATUS_OLDFMT;

    // AT_FDCWD is negative, so the close below skips it and closes only a folder that was really
    // opened.
    int fd = -1, dirFd = AT_FDCWD;
    std::string base = r.base;
    if (r.by == By::Descriptor) fd = open((dir / r.base).c_str(), O_RDONLY | O_CLOEXEC);
    if (r.by == By::FolderAndName) dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.by == By::PathFromHere) base = dir / r.base;
    fioApplyResult res;
    const time_t before = time(nullptr);
    const int rc = fioApplyOwnerModeTimes(fd, dirFd, base.c_str(), &a, r.steps, false, &res);
    if (fd >= 0) close(fd);
    if (dirFd >= 0) close(dirFd);

    EXPECT_EQ(rc, r.rc);
    if (r.failedCall) {
      ASSERT_NE(res.failedCall, nullptr);
      EXPECT_STREQ(res.failedCall, r.failedCall);
      EXPECT_EQ(res.err, ENOENT);
      // A step not asked for must report 0. The "none" row asks for mode and times, so chmodErr
      // and utimeErr are ENOENT while chownErr stays 0.
      EXPECT_EQ(res.chmodErr, (r.steps & FIO_APPLY_MODE) ? ENOENT : 0);
      EXPECT_EQ(res.utimeErr, (r.steps & FIO_APPLY_TIMES) ? ENOENT : 0);
      EXPECT_EQ(res.chownErr, (r.steps & FIO_APPLY_OWNER) ? ENOENT : 0);
    } else {
      EXPECT_EQ(res.failedCall, nullptr);
    }
    struct stat f, l;
    ASSERT_EQ(0, stat(file.c_str(), &f));
    EXPECT_EQ(f.st_mode & 07777, r.fileMode);
    EXPECT_EQ(f.st_mtime, r.fileMtime);
    if (r.oldFormat) {
      EXPECT_GE(f.st_atime, before) << "the access time is now";
    }
    if (r.linkMtime) {
      // lstat reads the link's own time, where the stat above followed the path to the file.
      ASSERT_EQ(0, lstat(link.c_str(), &l));
      EXPECT_EQ(l.st_mtime, r.linkMtime);
      EXPECT_EQ(f.st_atime, kOld) << "the file behind the link keeps its access time";
    }
  }
}

}  // namespace
