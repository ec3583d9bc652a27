// A program that uses the file-name object alone still gets the file layer's
// examination and the platform's split of local names: linking the common library
// brings in the layers that install them, though nothing here names those layers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "common/filem/fmname.h"
#include "common/filem/fmsplit.h"

namespace {

struct FsNameDeleter {
  void operator()(fileSpec_t* s) const { fmDeleteFileSpec(s); }
};
using FSpec = std::unique_ptr<fileSpec_t, FsNameDeleter>;

TEST(LinkedLayers, TheFileSystemOfTheRootIsExamined) {
  FSpec s(fmNewFileSpec("/", "", ""));
  ASSERT_NE(s, nullptr);
  uint32_t type = FM_FSTYPE_UNKNOWN;
  int32_t cs = -1;
  ASSERT_EQ(fmStatFS(s.get(), &type, &cs), 0);
  EXPECT_NE(type, static_cast<uint32_t>(FM_FSTYPE_UNKNOWN));
  EXPECT_EQ(cs, 1) << "every file system of this platform is case sensitive";
}

TEST(LinkedLayers, ALocalNameIsSplitAtItsMountPoint) {
  volSpec_t* vol = fmNewVolSpec(nullptr);
  ASSERT_NE(vol, nullptr);
  char fs[PSOPER_BUF], path[PSOPER_BUF];
  EXPECT_EQ(fmSplitLocalFS("/", fs, path, vol, 0, nullptr, 1), 0);
  EXPECT_STREQ(fs, "/");
  fmDeleteVolSpec(vol);
}

}  // namespace
