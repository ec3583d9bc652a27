// The migrated-file hooks of the sender: the open hands out a stream of the object, the
// send has nothing to do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/ba/txn/txnsend.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/ut/base/rc.h"

namespace {

TEST(MigrHooks, SendHasNothingToDo) { EXPECT_EQ(HsmMigrFileSend(nullptr, nullptr), 0); }

TEST(MigrHooks, OpenGivesAStreamOfTheObject) {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/migrhookXXXXXX";
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  const size_t slash = path.rfind('/');
  fileSpec_t* f = fmNewFileSpec("/", path.substr(0, slash).c_str(), path.substr(slash).c_str());
  ASSERT_NE(f, nullptr);
  Attrib a{};
  fioStream_t* h = nullptr;
  EXPECT_EQ(HsmMigrFileOpen(f, &a, &h), 0);
  ASSERT_NE(h, nullptr);
  fioClose(h);
  fmDeleteFileSpec(f);
  unlink(path.c_str());
}

// A mount point's text: this platform has none for either file-system kind, so nothing
// is sent and the session is not used.
TEST(MountPointData, NoTextSendsNothing) {
  for (int fsType : {4, 7, 1, 0}) {
    uint64_t sent = 99;
    EXPECT_EQ(SendMntData(nullptr, "/fs", "/dir", "/mnt", nullptr, nullptr, &sent, fsType), 0) << fsType;
    EXPECT_EQ(sent, 0u) << fsType;
  }
  EXPECT_EQ(SendMntData(nullptr, "/fs", "/dir", "/mnt", nullptr, nullptr, nullptr, 4), RC_INVALID_PARM);
}

}  // namespace
