// File-subsystem record and cluster state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/fio/fiorec.h"
#include "common/unx/pssmall.h"

namespace {

// Each test starts from a freshly initialised record. The record is one process-wide object, so
// flags set by one test would otherwise still be set in the next, and a failed init stops the test
// before its body runs.
class FioRecTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, FileSubsystemInit()); }
};

TEST_F(FioRecTest, InitZeroesAndMarksInitialised) {
  fileSybsystemInfo_t* r = getFileSubsystemInfoHandle();
  ASSERT_EQ(&gfileSubsystemInfo, r);
  ASSERT_EQ(fileSubsystemInfoP, r);
  // The node flag and the stale name give the second init something to clear; without them the
  // zero checks below would also pass if init touched nothing.
  fsubSetClusterNodeFlag(1);
  strcpy(r->clusterName, "OLD");
  ASSERT_EQ(0, FileSubsystemInit());
  EXPECT_EQ(0, IsClusterNode());
  EXPECT_STREQ("", fsubGetClusterName());
  EXPECT_EQ(1, r->initialised);
  EXPECT_EQ(0, r->clusterProbeDone);
  EXPECT_EQ(0, fsubIsCaseSensitiveAware());
  unsigned char zero[sizeof r->platformData] = {};
  EXPECT_EQ(0, memcmp(zero, r->platformData, sizeof zero));
  EXPECT_EQ(0, FileSubsystemPostInit());
  EXPECT_EQ(0, FileSubsystemTerm());
}

TEST_F(FioRecTest, NoClusterOnThisPlatformEvenWithClusterNodeOption) {
  // With the option on, the "not enabled" answer below can come only from the missing cluster, and
  // the last check shows that the probe leaves the option as it was.
  fsubSetClusterNodeFlag(1);
  EXPECT_EQ(0, fsubCheckClusterInit());
  EXPECT_EQ(0, fsubIsClusterAvailable());
  EXPECT_EQ(FSUB_NO_CLUSTER_SERVICE, fsubGetClusterRC());
  EXPECT_EQ(0, fsubGetClusterRS());
  EXPECT_EQ(0, fsubIsClusterEnabled());
  EXPECT_EQ(nullptr, getFileSubsystemInfoHandle()->clusterHandle);
  EXPECT_EQ(1, IsClusterNode());
}

TEST_F(FioRecTest, ClusterProbeRunsOnce) {
  EXPECT_EQ(0, fsubCheckClusterInit());
  EXPECT_EQ(FSUB_NO_CLUSTER_SERVICE, fsubGetClusterRC());
  // A second call must not probe again: a changed code stays as it is.
  getFileSubsystemInfoHandle()->clusterRC = 77;
  EXPECT_EQ(0, fsubCheckClusterInit());
  EXPECT_EQ(77, fsubGetClusterRC());
}

TEST_F(FioRecTest, ClusterEnabledNeedsBothFlags) {
  fileSybsystemInfo_t* r = getFileSubsystemInfoHandle();
  struct Case {
    // The answer is a yes or no, not a bit mask: {5, 7} must give 1, where 5 & 7 would give 5.
    int node, available, enabled;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {5, 7, 1}};
  for (const auto& c : cases) {
    fsubSetClusterNodeFlag(c.node);
    r->clusterAvailable = c.available;
    EXPECT_EQ(c.enabled, fsubIsClusterEnabled()) << c.node << "," << c.available;
  }
}

TEST_F(FioRecTest, GetClusterNameLowerCases) {
  char buf[FSUB_CLUSTER_NAME_LEN];
  // The filler shows that an empty stored name still writes a terminator; an untouched buffer
  // would not read as "".
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(0, GetClusterName(buf));
  EXPECT_STREQ("", buf);
  strcpy(getFileSubsystemInfoHandle()->clusterName, "ClusterONE-7");
  EXPECT_EQ(0, GetClusterName(buf));
  EXPECT_STREQ("clusterone-7", buf);
  // Lower-casing happens in the caller's copy, so the stored name keeps its capitals.
  EXPECT_STREQ("ClusterONE-7", fsubGetClusterName());
  // An unterminated name is cut at the field's size.
  memset(getFileSubsystemInfoHandle()->clusterName, 'A', FSUB_CLUSTER_NAME_LEN);
  EXPECT_EQ(0, GetClusterName(buf));
  // A field full of 'A' comes back one letter short, which leaves the last byte of buf for the
  // terminator.
  EXPECT_EQ(static_cast<size_t>(FSUB_CLUSTER_NAME_LEN - 1), strlen(buf));
}

TEST_F(FioRecTest, Setters) {
  fsubSetClusterDisksOnlyFlag(1);
  fsubSetUseMachineNameFlag(1);
  fsubSetCaseSensitiveAware(1);
  SetLogicalFileGroupingFlag(1);
  EXPECT_EQ(1, fsubClusterDisksOnly());
  EXPECT_EQ(1, fsubUseMachineName());
  EXPECT_EQ(1, fsubIsCaseSensitiveAware());
  EXPECT_EQ(1, GetLogicalFileGroupingFlag());
  fsubSetClusterDisksOnlyFlag(0);
  EXPECT_EQ(0, fsubClusterDisksOnly());
}

TEST_F(FioRecTest, NoSystemObjectTypeIsSupported) {
  fileSybsystemInfo_t* r = getFileSubsystemInfoHandle();
  EXPECT_EQ(0, GetSupportedObjTypes());
  for (unsigned t = 0; t < 80; ++t) {
    EXPECT_EQ(0, IsSupportedObjType(static_cast<int>(t)));
    EXPECT_EQ(0, IsSupportedSystemObjType(t)) << t;
  }
  // Even with every bit set the platform answers no, and types above 63 never index.
  memset(r->supportedSysObjTypes, 0xFF, sizeof r->supportedSysObjTypes);
  for (unsigned t = 0; t < 200; ++t) EXPECT_EQ(0, IsSupportedSystemObjType(t)) << t;
}

TEST(PsAnswers, NoClusterServiceInTheRecord) {
  ASSERT_EQ(0, FileSubsystemInit());
  // The call succeeds although there is no cluster; the reason is left in the record as 4605, the
  // same code the probe stores.
  EXPECT_EQ(0, psInitClusterEnv());
  EXPECT_EQ(4605, fsubGetClusterRC());
  EXPECT_EQ(0, fsubIsClusterAvailable());
}

TEST(PsShow, ClusterReport) {
  ASSERT_EQ(0, FileSubsystemInit());
  fsubSetClusterNodeFlag(1);
  fsubCheckClusterInit();
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, psShow(256));
  // The text compared below is exactly one report, so this call must return 0 and print nothing.
  EXPECT_EQ(0, psShow(1));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "fsubIsClusterAvailable() returned: no\n"
      "fsubIsClusterEnabled() returned:   no\n"
      "   cluster return code (KVT)  = 4605\n"
      "   cluster reason code (UNIX) = 0\n"
      "CLUSTERNODE option:                yes\n",
      out);
  // The report reads the record as it stands: with the node flag still 1, a forced availability
  // turns "enabled" to yes and adds the name line.
  getFileSubsystemInfoHandle()->clusterAvailable = 1;
  strcpy(getFileSubsystemInfoHandle()->clusterName, "c1");
  testing::internal::CaptureStdout();
  psShow(256);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("fsubIsClusterEnabled() returned:   yes\n"));
  EXPECT_NE(std::string::npos, out.find("cluster name is 'c1'\n"));
  // Clears the forced availability and name, which would otherwise stay in the shared record.
  FileSubsystemInit();
}

}  // namespace
