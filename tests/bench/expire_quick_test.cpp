// The EXPIRE benchmark's runs on a few hundred names: each road leaves every name
// inactive, and the ratio is printed.  No timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bench/expire_run.h"

namespace {

TEST(ExpireBenchQuick, RawBackDelExpiresEveryName) {
  expirerun::Run run(300);
  ASSERT_EQ(run.Start(), "");
  const long names = static_cast<long>(run.names());
  const std::string hl = run.PutNames();
  ASSERT_NE(hl, "");
  ASSERT_EQ(run.Count(hl, 1), names) << backuprun::Tail(run.log());
  ASSERT_EQ(run.Count(hl, 2), 0);
  double seconds = 0;
  ASSERT_TRUE(run.RawExpire(hl, &seconds));
  EXPECT_GT(seconds, 0);
  EXPECT_EQ(run.Count(hl, 1), 0);
  EXPECT_EQ(run.Count(hl, 2), names);
}

// zorc's EXPIRE leaves every name inactive, seen by the raw query and by zorc's own.
TEST(ExpireBenchQuick, ZorcExpireFileListExpiresEveryName) {
  expirerun::Run run(300);
  ASSERT_EQ(run.Start(), "");
  const long names = static_cast<long>(run.names());
  const std::string a = run.PutNames(), b = run.PutNames();
  ASSERT_NE(a, "");
  ASSERT_NE(b, "");
  EXPECT_EQ(run.ZorcListed(a, false), names);
  double zorcSeconds = 0, rawSeconds = 0;
  ASSERT_EQ(run.ZorcExpire(a, &zorcSeconds), "");
  ASSERT_TRUE(run.RawExpire(b, &rawSeconds));
  EXPECT_EQ(run.Count(a, 1), 0);
  EXPECT_EQ(run.Count(a, 2), names);
  EXPECT_EQ(run.ZorcListed(a, false), 0);
  EXPECT_EQ(run.ZorcListed(a, true), names);
  // The other folder was left alone by zorc and expired by the raw road.
  EXPECT_EQ(run.Count(b, 1), 0);
  EXPECT_EQ(run.Count(b, 2), names);
  ASSERT_GT(rawSeconds, 0);
  printf("EXPIRE of %zu names: zorc %.3f s, raw %.3f s, ratio_to_raw %.2f\n", run.names(), zorcSeconds, rawSeconds,
         zorcSeconds / rawSeconds);
}

TEST(ExpireBenchQuick, SentLinesCountOnlyNamesSent) {
  EXPECT_EQ(expirerun::Run::SentLines("Expiring-->  0 /b/d1/o0 [Sent]\nExpiring-->  0 /b/d1/o1 [Failed]\n"
                                      "Expiring-->  0 /b/d1/o2 [Sent]"),
            2u);
  EXPECT_EQ(expirerun::Run::SentLines("[Sent]\n"), 0u);
}

}  // namespace
