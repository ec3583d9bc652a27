// VM and vApp restores on this platform: both kinds of hypervisor answer 906, the
// restore object's own callback record is back afterwards.
#include "common/ba/restore/restvm.h"

#include <gtest/gtest.h>

#include "common/ba/restore/restobj.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"

namespace {

TEST(RestoreVm, EveryKindAnswersNotSupportedAndTheRecordIsKept) {
  RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  rCallBackData* own = o->cbData;
  RestoreSpec_t* req = new_RestoreSpec(-1);
  for (int32_t kind : {0, 3, 7}) {
    vmRestoreRecord_t rec{kind, "vm1"};
    req->vmRecord = &rec;
    EXPECT_EQ(DoVMRestore(o, req), RC_NOT_SUPPORTED) << kind;
    EXPECT_EQ(o->cbData, own);
  }
  req->vmRecord = nullptr;
  EXPECT_EQ(DoVMRestore(o, req), RC_NOT_SUPPORTED);
  EXPECT_EQ(DoVAPPRestore(o, req), RC_NOT_SUPPORTED);
  EXPECT_EQ(o->cbData, own);
  EXPECT_EQ(DoVMRestore(nullptr, req), RC_INVALID_PARM);
  delete_RestoreSpec(req);
  delete_RestoreObj(o);
}

}  // namespace
