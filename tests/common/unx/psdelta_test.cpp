/*
 * Checks the delta-compression, file-mapping and cache-path services under both settings of
 * psSetDeltaPlatform: with 0 they answer that nothing is supported, with 1 they do the work. The
 * setting outlives a test, so a test chooses it first and the fixture puts it back to 0 at the
 * end. Files and folders are made in a temporary folder that the fixture removes.
 */
#include "common/unx/psdelta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/unx/psfile.h"
#include "tests/common/test_files.h"

namespace {

class DeltaPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/psdelta_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    psSetDeltaPlatform(0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char* n) const { return dir_ + "/" + n; }
  std::string dir_;
};

}  // namespace

// By default the designed host's answers: nothing is supported.
TEST_F(DeltaPlatform, DefaultAnswersSayNotSupported) {
  psSetDeltaPlatform(0);
  EXPECT_EQ(psDeltaCompressSupported(), 0);
  char buf[64];
  EXPECT_EQ(psDcGetDefaultCachePath(buf, sizeof buf), 4500);
  EXPECT_EQ(psDcGetVerificationPath(buf, sizeof buf), 4500);
  // Success is reported although no folder is made, so under this setting a return of 0 does not
  // prove that the path exists.
  EXPECT_EQ(psDcMakeCachePath(path("nothing").c_str()), 0);
  struct stat st;
  EXPECT_NE(stat(path("nothing").c_str(), &st), 0);  // nothing made
  EXPECT_EQ(psGetAllocationGranularity(), 0);
  ASSERT_TRUE(testWriteFile(path("f"), "content"));
  const int fd = open(path("f").c_str(), O_RDWR);
  EXPECT_EQ(psCreateFileMap(fd, 0), -1);
  EXPECT_EQ(psFileMap(fd, 0, 0), nullptr);
  // The seek also returns 0 without seeking, so the position has to be read back with lseek.
  EXPECT_EQ(psFileSeek(fd, 3, SEEK_SET), 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // the position did not move
  close(fd);
  EXPECT_EQ(psFileRenameEx(path("f").c_str(), path("g").c_str(), 1), 906);
  EXPECT_EQ(testReadFile(path("f")), "content");
}

TEST_F(DeltaPlatform, RealAnswersMapSeekRenameAndKeepTimes) {
  psSetDeltaPlatform(1);
  EXPECT_EQ(psDeltaCompressSupported(), 1);
  EXPECT_EQ(psGetAllocationGranularity(), static_cast<int>(sysconf(_SC_PAGESIZE)));
  // 3 * 4096 + 100 is 12388 bytes, which leaves a partly filled last page where pages are 4096
  // bytes.
  std::string data(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(testWriteFile(path("f"), data));
  const int fd = open(path("f").c_str(), O_RDWR);
  const int map = psCreateFileMap(fd, 0);
  ASSERT_GE(map, 0);
  // Zeros for the last two arguments map the whole file, and the matching unmap takes a length of
  // 0.
  auto* whole = static_cast<const char*>(psFileMap(map, 0, 0));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::string(whole, data.size()), data);
  psFileUnmap(const_cast<char*>(whole), 0);
  // A window at any offset, also one that is not on a page.
  auto* w = static_cast<const char*>(psFileMapEx(map, 5000, 3000, 0));
  ASSERT_NE(w, nullptr);
  // The pattern shows a wrong start: byte 5000 is 35000 mod 256 = 184, while byte 4096, where a
  // 4096-byte page begins, is 0. A view rounded down to the page would not compare equal.
  EXPECT_EQ(std::string(w, 3000), data.substr(5000, 3000));
  psFileUnmap(const_cast<char*>(w), 3000);
  // 4096 + 12388 is 16484, past the 12388 bytes of the file.
  EXPECT_EQ(psFileMapView(map, 4096, data.size()), nullptr);  // beyond the end
  uint64_t size = 0;
  EXPECT_EQ(psFileGetFileSize(fd, &size), 0);
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(psFileSeek64(fd, 10, SEEK_SET), 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  psFileTimes_t t = {};
  // Two different times, so that a swap of access and modification time would be noticed.
  t.atime.tv_sec = 1000000000;
  t.mtime.tv_sec = 1100000000;
  EXPECT_EQ(psFileSetTime(fd, &t), 0);
  psFileTimes_t back = {};
  EXPECT_EQ(psFileGetTime(fd, &back), 0);
  EXPECT_EQ(back.mtime.tv_sec, 1100000000);
  EXPECT_EQ(back.atime.tv_sec, 1000000000);
  close(fd);
  // An empty file maps to a view of no bytes.
  ASSERT_TRUE(testWriteFile(path("e"), ""));
  const int efd = open(path("e").c_str(), O_RDONLY);
  // mmap refuses a length of 0, so an empty file needs its own handling to give a view that is not
  // null.
  EXPECT_NE(psFileMap(psCreateFileMap(efd, 0), 0, 0), nullptr);
  close(efd);
  EXPECT_EQ(psFileRenameEx(path("f").c_str(), path("g").c_str(), 1), 0);
  EXPECT_EQ(testReadFile(path("g")), data);
}

TEST_F(DeltaPlatform, CachePathIsPrivate) {
  psSetDeltaPlatform(1);
  const std::string cache = path("a/b/cache");
  // Neither a nor a/b exists yet, so the call has to make the parents as well.
  EXPECT_EQ(psDcMakeCachePath(cache.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(psDcMakeCachePath(cache.c_str()), 0);  // an existing one is fine
  ASSERT_EQ(symlink(cache.c_str(), path("link").c_str()), 0);
  EXPECT_NE(psDcMakeCachePath(path("link").c_str()), 0);  // never through a link
  ASSERT_TRUE(testWriteFile(path("file"), "x"));
  EXPECT_NE(psDcMakeCachePath(path("file").c_str()), 0);
  char buf[64];
  EXPECT_EQ(psDcGetDefaultCachePath(buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '/');
  // The verification path stays unsupported under this setting too.
  EXPECT_EQ(psDcGetVerificationPath(buf, sizeof buf), 4500);
}
