// BACKUP and ARCHIVE of the snapshot-backup product's clients: both end where the
// product's preparation fails, before any session.
#include "client/clc/zrcrefuse.h"

#include "common/ba/snap/krnback.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

class DString;

int ZrcKestrane(Sess_o* session, int type) {
  const char* fn = "ZrcKestrane";
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s, %d \n", fn, type);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Calling krnBackupInit(). Initialize Kestrane environment\n", fn);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Calling krnBackupInit() to initialize Kestrane environment\n", fn);
  DString* policyList = nullptr;
  DString* clientList = nullptr;
  DString* volumeList = nullptr;
  char repositoryLocation[1024] = "";
  int policyCount = 0, clientCount = 0, volumeCount = 0;
  int rc = krnBackupInit(session, 1, policyList, clientList, volumeList, repositoryLocation, policyCount,
                         clientCount, volumeCount);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: krnBackupInit() returned rc = %ld\n", fn, static_cast<long>(rc));
  if (rc != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Failure initializing Kestrane environment. rc=%d\n", fn, rc);
    nlprintf(7916, rc);
    return rc;
  }
  // A prepared product would name its clients here; nothing can be backed up without it.
  return RC_NOT_SUPPORTED;
}

int ZrcBackupKestrane(Sess_o* session) { return ZrcKestrane(session, 1); }
int ZrcArchiveKestrane(Sess_o* session) { return ZrcKestrane(session, 2); }
