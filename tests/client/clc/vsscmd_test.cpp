// BACKUP VSS and RESTORE VSS under the test flag: the refusal text unless the host record
// names a host that serves shadow copies.
#include <string>

#include "clc_fixture.h"
#include "client/clc/zrcrefuse.h"
#include "common/unx/psproc.h"
#include "common/ut/testflag.h"

namespace clctest {
namespace {

class VssCmds : public Shell {};

TEST_F(VssCmds, TheTextDependsOnTheHostRecord) {
  osSystemInfo_t* host = dsGetSystemInfo();
  ASSERT_NE(host, nullptr);
  const int keptFlag = host->vssFlag;
  const bool keptTest = TEST_VSSCLC.on;
  TEST_VSSCLC.on = true;
  const struct {
    int vssHost;
    std::string backup, restore;
  } rows[] = {
      {0, "The BACKUP VSS function is only implemented for Windows Server 2003.\n",
       "The Restore VSS function is only implemented for Windows Server 2003.\n"},
      {1, "", ""},
  };
  for (const auto& r : rows) {
    host->vssFlag = r.vssHost;
    int rc = -5;
    EXPECT_EQ(captured([&] { rc = ZrcBackupVSS(nullptr); }), r.backup) << r.vssHost;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(captured([&] { rc = ZrcRestoreVSS(nullptr); }), r.restore) << r.vssHost;
    EXPECT_EQ(rc, 0);
  }
  host->vssFlag = keptFlag;
  TEST_VSSCLC.on = keptTest;
}

}  // namespace
}  // namespace clctest
