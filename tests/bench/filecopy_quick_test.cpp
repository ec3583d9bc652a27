// The snapshot file-copy benchmark's rows, each run once on small files: the copy through
// the reader and writer threads and the dd baseline both come out equal to the source.
// No timing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bench/filecopy_run.h"
#include "common/ba/restore/restcopy.h"
#include "tests/common/test_files.h"

namespace {

TEST(FileCopyBenchQuick, BothRowsCopyEverySizeWhole) {
  TestTempDir dir("filecopy_quick");
  ASSERT_FALSE(dir.path().empty());
  const std::string src = dir.path() + "/src", dst = dir.path() + "/dst";
  const uint64_t sizes[] = {0, 1, FILECOPY_BUF_SIZE, FILECOPY_BUFFERS * FILECOPY_BUF_SIZE + 5, (2u << 20) + 3};
  for (uint64_t n : sizes) {
    ASSERT_TRUE(filecopyrun::MakeFile(src, n, static_cast<unsigned>(n))) << n;
    ASSERT_EQ(testReadFile(src).size(), n);
    unlink(dst.c_str());
    EXPECT_EQ(filecopyrun::CopyByThreads(dir.path(), "/src", "/dst"), 0) << n;
    EXPECT_TRUE(filecopyrun::SameBytes(src, dst)) << "threads, " << n << " bytes";
    unlink(dst.c_str());
    EXPECT_EQ(filecopyrun::CopyByDd(src, dst), 0) << n;
    EXPECT_TRUE(filecopyrun::SameBytes(src, dst)) << "dd, " << n << " bytes";
  }
  // A copy that lost its tail is not the same.
  ASSERT_EQ(truncate(dst.c_str(), 1), 0);
  EXPECT_FALSE(filecopyrun::SameBytes(src, dst));
}

}  // namespace
