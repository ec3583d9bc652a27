// The placeholder table: one row for each handler the program calls before the part
// of the client that builds it is there.
#include "client/clc/zrcpend.h"

#include "common/opt/clreport.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

// The handlers below pass their row as a literal number, so a new row belongs at the end: one put
// in the middle shifts the rows after it, and their handlers would then report another name.
const clcPendingRow clcPendingTable[] = {
    {"QueryHyperVBackup", "the virtual-machine queries"},
    {"QueryVmBackup", "the virtual-machine queries"},
    {"QueryVAppBackup", "the virtual-machine queries"},
    {"ShowVAPP", "the virtual-machine queries"},
    {"ShowVCDMap", "the virtual-machine queries"},
    {"ZrcDeleteBackupVM", "the virtual-machine delete commands"},
};
const unsigned clcPendingRows = sizeof clcPendingTable / sizeof clcPendingTable[0];

int clcPending(unsigned row, Sess_o* sess) {
  // A row past the end falls back to row 0, which keeps the read inside the table; row 9 of these
  // six would be traced as QueryHyperVBackup.
  const clcPendingRow& r = clcPendingTable[row < clcPendingRows ? row : 0];
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: %s is not part of this program yet\n", r.handler, r.area);
  ProcessError2(RC_UNEXPECTED, sess, r.handler, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return RC_UNEXPECTED;
}

int QueryHyperVBackup(Sess_o* sess, int) { return clcPending(0, sess); }
int QueryVmBackup(Sess_o* sess) { return clcPending(1, sess); }
int QueryVAppBackup(Sess_o* sess) { return clcPending(2, sess); }
int ShowVAPP(Sess_o* sess) { return clcPending(3, sess); }
int ShowVCDMap(Sess_o* sess) { return clcPending(4, sess); }
int ZrcDeleteBackupVM(Sess_o* sess) { return clcPending(5, sess); }
