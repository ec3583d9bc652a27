// The placeholder table: one row for each handler the program calls before the part
// of the client that builds it is there.
#include "client/clc/zrcpend.h"

#include "common/opt/clreport.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

const clcPendingRow clcPendingTable[] = {
    {"ZrcIncrBack", "the incremental backup front end"},
    {"ZrcSelBack", "the selective backup front end"},
    {"ZrcArchive", "the archive front end"},
    {"ZrcArchiveKestrane", "the archive front end"},
    {"ZrcRetrieve", "the retrieve front end"},
    {"ZrcRestore", "the restore front end"},
    {"ZrcImageRestore", "the image restore front end"},
    {"ZrcNasRestore", "the NAS restore front end"},
    {"ZrcBackupsetRestore", "the backup-set restore front end"},
    {"ZrcRestoreVSS", "the restore front end"},
    {"ZrcRestoreVApp", "the restore front end"},
    {"ZrcBackExpire", "the expire front end"},
    {"ZrcDeleteArchive", "the delete front end"},
    {"ZrcDeleteImage", "the delete front end"},
    {"ZrcDeleteBackup", "the delete front end"},
    {"ZrcDeleteGroup", "the delete front end"},
    {"ZrcSetRetentionEvent", "the retention-event front end"},
    {"ZrcBackupKestrane", "the backup front end"},
    {"ZrcBackupVAPP", "the backup front end"},
    {"ZrcBackupVSS", "the backup front end"},
    {"ZrcSelNas", "the NAS backup front end"},
    {"ZrcIncrByImageDate", "the image backup front end"},
    {"ZrcSelImage", "the image backup front end"},
    {"ZrcBackupEnumList", "the backup front end"},
    {"zrcBackCleanup", "the backup front end"},
    {"ChooseRestartSession", "the restart front end"},
    {"QueryNas", "the image, NAS and backup-set queries"},
    {"QueryRE", "the image, NAS and backup-set queries"},
    {"QueryImage", "the image, NAS and backup-set queries"},
    {"QueryBackupset", "the image, NAS and backup-set queries"},
    {"QueryBackupsetContents", "the image, NAS and backup-set queries"},
    {"PrintAccess", "the access rules"},
    {"SetAccess", "the access rules"},
    {"QueryFilespace", "the file-space commands"},
    {"DeleteFilespace", "the file-space commands"},
    {"DeleteNasFilespace", "the file-space commands"},
    {"QueryMC", "the management-class query"},
    {"CancelRestore", "the restore-cancel command"},
    {"QueryDevelopers", "the show commands"},
    {"TestDedupDB", "the deduplication cache commands"},
    {"ShowDedupDB", "the deduplication cache commands"},
    {"QueryOptions", "the option listing"},
    {"QuerySystemInfo", "the system-information report"},
    {"QueryVersion", "the version display"},
    {"ShowBackupsetVerbs", "the show commands"},
    {"ShowProxyQry", "the show commands"},
    {"ShowSystemObject", "the show commands"},
    {"ShowPVU", "the show commands"},
    {"QueryHyperVBackup", "the virtual-machine queries"},
    {"QueryVmBackup", "the virtual-machine queries"},
    {"QueryVAppBackup", "the virtual-machine queries"},
    {"ShowVAPP", "the virtual-machine queries"},
    {"ShowVCDMap", "the virtual-machine queries"},
    {"QueryGroups", "the group and system-object queries"},
    {"QueryVSS", "the group and system-object queries"},
    {"vssTestDriver", "the group and system-object queries"},
    {"ZrcPreview", "the PREVIEW command"},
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

int ZrcArchiveKestrane(Sess_o* sess) { return clcPending(3, sess); }
int ZrcImageRestore(Sess_o* sess) { return clcPending(6, sess); }
int ZrcNasRestore(Sess_o* sess) { return clcPending(7, sess); }
int ZrcBackupsetRestore(Sess_o* sess) { return clcPending(8, sess); }
int ZrcRestoreVSS(Sess_o* sess) { return clcPending(9, sess); }
int ZrcRestoreVApp(Sess_o* sess) { return clcPending(10, sess); }
int ZrcBackExpire(Sess_o* sess) { return clcPending(11, sess); }
int ZrcDeleteArchive(Sess_o* sess) { return clcPending(12, sess); }
int ZrcDeleteImage(Sess_o* sess) { return clcPending(13, sess); }
int ZrcDeleteBackup(Sess_o* sess) { return clcPending(14, sess); }
int ZrcDeleteGroup(Sess_o* sess) { return clcPending(15, sess); }
int ZrcSetRetentionEvent(Sess_o* sess) { return clcPending(16, sess); }
int ZrcBackupKestrane(Sess_o* sess) { return clcPending(17, sess); }
int ZrcBackupVAPP(Sess_o* sess) { return clcPending(18, sess); }
int ZrcBackupVSS(Sess_o* sess) { return clcPending(19, sess); }
int ZrcSelNas(Sess_o* sess) { return clcPending(20, sess); }
int ZrcIncrByImageDate(Sess_o* sess) { return clcPending(21, sess); }
int ZrcSelImage(Sess_o* sess) { return clcPending(22, sess); }
int ZrcBackupEnumList(Sess_o* sess) { return clcPending(23, sess); }
int QueryNas(int) { return clcPending(26, nullptr); }
int QueryImage() { return clcPending(28, nullptr); }
int QueryBackupset() { return clcPending(29, nullptr); }
int QueryBackupsetContents() { return clcPending(30, nullptr); }
int DeleteNasFilespace() { return clcPending(35, nullptr); }
int QueryHyperVBackup(Sess_o* sess, int) { return clcPending(48, sess); }
int QueryVmBackup(Sess_o* sess) { return clcPending(49, sess); }
int QueryVAppBackup(Sess_o* sess) { return clcPending(50, sess); }
int ShowVAPP(Sess_o* sess) { return clcPending(51, sess); }
int ShowVCDMap(Sess_o* sess) { return clcPending(52, sess); }
int ZrcMonitorProcess() { return clcPending(57, nullptr); }
int ZrcDeleteBackupVM(Sess_o* sess) { return clcPending(58, sess); }
int clcNasProbe(Sess_o* sess, const char*) { return clcPending(59, sess); }
