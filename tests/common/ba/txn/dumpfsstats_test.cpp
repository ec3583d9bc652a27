// Writing a request's file-system statistics: nothing without a statistics object, and
// the statistics file's refusal for a user who is not the superuser.
#include <gtest/gtest.h>

#include <sys/types.h>

#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/fs/fsstats.h"

namespace {

uid_t notRoot() { return 1000; }

TEST(DumpFSStats, WritesOnlyWhatTheRequestCarries) {
  backupSpec req{};
  EXPECT_EQ(DumpFSStats(nullptr, &req), 0);
  EXPECT_EQ(DumpFSStats(nullptr, nullptr), 0);
  fsStatsObject st("/data", 0);
  st.maxPath = 12;
  req.fsStats = &st;
  fsStatsSetRealUidFn(notRoot);
  EXPECT_EQ(DumpFSStats(nullptr, &req), FS_STATS_NOT_ROOT);
  fsStatsSetRealUidFn(nullptr);
}

}  // namespace
