// BACKUP VSS and RESTORE VSS: the shadow-copy service needs a Windows host, which this
// system never is; neither command reads its operands or talks to the server.
#include "client/clc/zrcrefuse.h"
#include "common/nls/nlmsg.h"
#include "common/ut/pkprint.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

int ZrcBackupVSS(Sess_o*) {
  if (!TEST_VSSCLC.on) {
    nlprintf(1138, "BACKUP");
    return -1;
  }
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): Test flag VSSCLC is enabled\n", "ZrcBackupVSS");
  // The host record of this platform cannot name a Windows host: no need to ask it.
  pkPrintf(0, "The BACKUP VSS function is only implemented for Windows Server 2003.\n");
  return 0;
}

int ZrcRestoreVSS(Sess_o*) {
  TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): Entering...\n", "ZrcRestoreVSS");
  if (!TEST_VSSCLC.on) {
    nlprintf(1138, "RESTORE");
    return -1;
  }
  pkPrintf(0, "The Restore VSS function is only implemented for Windows Server 2003.\n");
  return 0;
}
