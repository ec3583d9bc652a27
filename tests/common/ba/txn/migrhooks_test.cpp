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

}  // namespace
