// No object is handled by space management here: present or missing, the answer is 0.
#include <gtest/gtest.h>

#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/filem/fmname.h"

namespace {

TEST(IsHsmManagedFile, NoObjectIsManaged) {
  const struct {
    const char* hl;
    const char* ll;
  } rows[] = {{"", "/tmp"}, {"/no/such", "/object"}};
  for (const auto& r : rows) {
    fileSpec_t* f = fmNewFileSpec("/", r.hl, r.ll);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isHsmManagedFile(f), 0) << r.hl << r.ll;
    fmDeleteFileSpec(f);
  }
  EXPECT_EQ(isHsmManagedFile(nullptr), 0);
}

}  // namespace
