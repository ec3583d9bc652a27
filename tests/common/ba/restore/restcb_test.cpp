// The callback record pointed at one restore-list entry, or at none.
#include <gtest/gtest.h>

#include <memory>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/status/restcbrec.h"
#include "common/filem/fmname.h"
#include "common/rs/rsrequest.h"
#include "restore_testutil.h"

namespace {

// After an entry, no entry leaves the record as of an empty one: nothing of the entry
// before stays in it.
TEST(CallbackRecord, WithoutAnEntryTheRecordIsEmpty) {
  std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  fileSpec_t* src = fmNewFileSpec("/fs", "/d", "/*");
  ASSERT_EQ(initDefaultSpec(s.get(), nullptr, src, nullptr, func_Restore, 1), 0);
  fmDeleteFileSpec(src);
  ASSERT_EQ(rpAdd(o.get(), s.get(), 5, "/fs", "/d", "/f", nullptr, 0, 0, "/o", "/x", "/y", nullptr, nullptr, 0), 0);
  rCallBackData* d = o->cbData;
  ASSERT_NE(d, nullptr);
  SetupCallback(o.get(), s.get(), o->restList[0]);
  EXPECT_EQ(d->fsID, 5u);
  EXPECT_STREQ(d->destLl, "/y");
  SetupCallback(o.get(), s.get(), nullptr);
  EXPECT_EQ(d->fsID, 0u);
  EXPECT_EQ(d->srcFs, nullptr);
  EXPECT_EQ(d->srcHl, nullptr);
  EXPECT_EQ(d->srcLl, nullptr);
  EXPECT_EQ(d->destFs, nullptr);
  EXPECT_EQ(d->destHl, nullptr);
  EXPECT_EQ(d->destLl, nullptr);
  EXPECT_EQ(d->objAttrib, nullptr);
  EXPECT_EQ(d->journalNotify, 0);
  EXPECT_EQ(d->hasDestination, 0);
  EXPECT_EQ(d->statusWord1, 0u);
  EXPECT_EQ(d->statusWord2, 1u);
}

}  // namespace
