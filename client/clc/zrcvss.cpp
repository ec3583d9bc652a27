// BACKUP VSS and RESTORE VSS: the shadow-copy service needs a Windows Server 2003 host,
// which this system's host record never names; neither command reads its operands or
// talks to the server.
#include "client/clc/zrcrefuse.h"
#include "common/unx/psproc.h"
#include "common/nls/nlmsg.h"
#include "common/ut/pkprint.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The host record names a host that serves shadow copies.  Such a host would go on to the
// shadow-copy service, which this platform does not have: nothing is done then.
bool vssHost() {
  const osSystemInfo_t* host = dsGetSystemInfo();
  return host && host->vssFlag;
}

}  // namespace

int ZrcBackupVSS(Sess_o*) {
  if (!TEST_VSSCLC.on) {
    nlprintf(1138, "BACKUP");
    return -1;
  }
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): Test flag VSSCLC is enabled\n", "ZrcBackupVSS");
  if (!vssHost()) pkPrintf(0, "The BACKUP VSS function is only implemented for Windows Server 2003.\n");
  return 0;
}

int ZrcRestoreVSS(Sess_o*) {
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): Entering...\n", "ZrcRestoreVSS");
  if (!TEST_VSSCLC.on) {
    nlprintf(1138, "RESTORE");
    return -1;
  }
  if (!vssHost()) pkPrintf(0, "The Restore VSS function is only implemented for Windows Server 2003.\n");
  return 0;
}
