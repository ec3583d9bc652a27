// The placeholder table: one row for each handler the program calls before the part
// of the client that builds it is there.
#include "client/clc/zrcpend.h"

#include "common/opt/clreport.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

const clcPendingRow clcPendingTable[] = {
    {"ZrcArchiveKestrane", "the archive front end"},
    {"ZrcNasRestore", "the NAS restore front end"},
    {"ZrcRestoreVSS", "the restore front end"},
    {"ZrcRestoreVApp", "the restore front end"},
    {"ZrcBackupKestrane", "the backup front end"},
    {"ZrcBackupVAPP", "the backup front end"},
    {"ZrcBackupVSS", "the backup front end"},
    {"ZrcSelNas", "the NAS backup front end"},
    {"QueryNas", "the image, NAS and backup-set queries"},
    {"QueryBackupset", "the image, NAS and backup-set queries"},
    {"QueryBackupsetContents", "the image, NAS and backup-set queries"},
    {"DeleteNasFilespace", "the file-space commands"},
    {"QueryHyperVBackup", "the virtual-machine queries"},
    {"QueryVmBackup", "the virtual-machine queries"},
    {"QueryVAppBackup", "the virtual-machine queries"},
    {"ShowVAPP", "the virtual-machine queries"},
    {"ShowVCDMap", "the virtual-machine queries"},
    {"ZrcMonitorProcess", "the server process commands"},
    {"ZrcDeleteBackupVM", "the virtual-machine delete commands"},
    {"new_NasObject", "the NAS operation object"},
};
const unsigned clcPendingRows = sizeof clcPendingTable / sizeof clcPendingTable[0];

int clcPending(unsigned row, Sess_o* sess) {
  const clcPendingRow& r = clcPendingTable[row < clcPendingRows ? row : 0];
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: %s is not part of this program yet\n", r.handler, r.area);
  ProcessError2(RC_UNEXPECTED, sess, r.handler, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return RC_UNEXPECTED;
}

int ZrcArchiveKestrane(Sess_o* sess) { return clcPending(0, sess); }
int ZrcNasRestore(Sess_o* sess) { return clcPending(1, sess); }
int ZrcRestoreVSS(Sess_o* sess) { return clcPending(2, sess); }
int ZrcRestoreVApp(Sess_o* sess) { return clcPending(3, sess); }
int ZrcBackupKestrane(Sess_o* sess) { return clcPending(4, sess); }
int ZrcBackupVAPP(Sess_o* sess) { return clcPending(5, sess); }
int ZrcBackupVSS(Sess_o* sess) { return clcPending(6, sess); }
int ZrcSelNas(Sess_o* sess) { return clcPending(7, sess); }
int QueryNas(int) { return clcPending(8, nullptr); }
int QueryBackupset() { return clcPending(9, nullptr); }
int QueryBackupsetContents() { return clcPending(10, nullptr); }
int DeleteNasFilespace() { return clcPending(11, nullptr); }
int QueryHyperVBackup(Sess_o* sess, int) { return clcPending(12, sess); }
int QueryVmBackup(Sess_o* sess) { return clcPending(13, sess); }
int QueryVAppBackup(Sess_o* sess) { return clcPending(14, sess); }
int ShowVAPP(Sess_o* sess) { return clcPending(15, sess); }
int ShowVCDMap(Sess_o* sess) { return clcPending(16, sess); }
int ZrcMonitorProcess() { return clcPending(17, nullptr); }
int ZrcDeleteBackupVM(Sess_o* sess) { return clcPending(18, sess); }
int clcNasProbe(Sess_o* sess, const char*) { return clcPending(19, sess); }
