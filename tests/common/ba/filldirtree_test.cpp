// The fetch of the server's known objects before an incremental walk: with the disk
// cache in use the status hears that the cache is filled, whatever the fetch answered.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/baobj.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"

namespace {

std::vector<int> gCodes;
int record(int code, TxnBlock*, void*) {
  gCodes.push_back(code);
  return RC_CONTINUE;
}

TEST(FillDirTree, TheCacheFilledIsSaidOnlyWithTheDiskCache) {
  fileSpec_t* name = fmNewFileSpec("/vol", "/", "*");
  ASSERT_NE(name, nullptr);
  for (int inUse : {0, 1}) {
    SCOPED_TRACE(inUse ? "with the disk cache" : "without it");
    gCodes.clear();
    backupPrivObject_t obj;
    memset(&obj, 0, sizeof obj);
    obj.statusCallback = record;
    backupSpec req = baInitDefaultSpec(name, backType_Incremental);
    req.diskCacheInUse = inUse;
    // No session: the fetch itself fails at once, and its code comes back.
    EXPECT_EQ(FillDirTree(&obj, 1, &req), RC_INVALID_PARM);
    EXPECT_EQ(gCodes, inUse ? std::vector<int>{BA_CB_CACHE_ADD_DONE} : std::vector<int>{});
  }
  fmDeleteFileSpec(name);
}

}  // namespace
