// The destination of one streamed object: its names and the file-system properties of
// the request's destination (or, without one, its source).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"

namespace {

// Builds a restore request whose source and destination lie in different file systems, has
// SetDestination work out where one object goes, and checks that the result carries the
// destination's properties. SpecDel frees the request through delete_RestoreSpec, while the file
// specifications are freed by hand.
struct SpecDel {
  void operator()(RestoreSpec_t* s) const { delete_RestoreSpec(s); }
};

TEST(NqrDestination, TakesTheDestinationsFileSystemProperties) {
  std::unique_ptr<RestoreSpec_t, SpecDel> req(new_RestoreSpec(-1));
  fileSpec_t* src = fmNewFileSpec("/fs", "/d", "/*");
  fileSpec_t* dst = fmNewFileSpec("/other", "/r", "");
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  src->dirDelimiter = dst->dirDelimiter = '/';
  // Id, code set type, UNC flag and volume are set on dst alone, so finding them in the result
  // shows where they came from.
  fmSetfsID(dst, 9);
  dst->fsCsType = 1;
  dst->fsIsUncName = 1;
  ASSERT_EQ(fmSetVolume(dst, "vol1"), 0);
  ASSERT_EQ(initDefaultSpec(req.get(), nullptr, src, dst, func_Restore, 1), 0);
  // Both are freed before SetDestination runs, so the request must not depend on their memory.
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dst);
  req->wildcard = 1;
  req->subdir = 1;
  req->preservePath = 1;
  Attrib a;
  memset(&a, 0, sizeof a);
  a.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
  // Starts at -1, so the 0 checked below must have been written by the call.
  int rc = -1;
  fileSpec_t* out = SetDestination(req.get(), "/fs", "/d/e", nullptr, "/f", &a, 5, 0, nullptr, &rc);
  ASSERT_NE(out, nullptr) << rc;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out->fsID, 9u);
  EXPECT_EQ(out->fsCsType, 1);
  EXPECT_EQ(out->fsIsUncName, 1);
  EXPECT_STREQ(out->volume, "vol1");
  EXPECT_EQ(out->isDestination, 1);
  EXPECT_EQ(out->nameSpace, static_cast<uint32_t>(fioGetNameSpace(&a)));
  fmDeleteFileSpec(out);
}

}  // namespace
