// The backup side of zorc's commands.  A front end checks the session and its
// operands, builds one backup request per operand (or per DOMAIN entry, or the file
// list), hands each to the backup controller and waits for it; the controller's
// threads scan and send.  The controller and the status output are kept in zorcCB
// while they exist, so that the exit clean-up can still wait for and free them.
#include "client/clc/zrcback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "common/ba/ZccRCMap.h"
#include "common/ba/ZccStatusBlock.h"
#include "common/ba/ZccTaskStatus.h"
#include "common/ba/bacontrl.h"
#include "common/ba/bagroup.h"
#include "common/ba/baobj.h"
#include "common/ba/baspec.h"
#include "common/ba/inclexcl.h"
#include "common/com/sess.h"
#include "common/com/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/thrd/anchor.h"
#include "common/unx/psmnt.h"
#include "common/unx/psoper.h"
#include "common/unx/pssmall.h"
#include "common/ut/misc.h"
#include "common/ut/oper.h"
#include "common/ut/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// ---- Domain walk ----

int StartDomainIterator(domainIterator_t* it, unsigned numOperands, DomainEntryList* list) {
  if (!it) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "StartDomainIterator: invalid argument passed!\n");
    return -1;
  }
  it->numOperands = numOperands;
  it->domainIndex = 0;
  it->domainEntry = list;
  it->domainName = nullptr;
  if (numOperands != 0) {
    it->domainName = zorcCB.operands ? zorcCB.operands[0] : nullptr;
  } else if (!list) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "StartDomainIterator: no operands, no domain!\n");
    return -1;
  } else {
    it->domainName = list->name;
  }
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "StartDomainIterator: numOperands(%d), domain(%s)\n",
           static_cast<int>(numOperands), it->domainName ? it->domainName : "NULL");
  return 0;
}

int GetNextDomain(domainIterator_t* it) {
  // With a file list the only domain is the list the front end named itself.
  if (zorcCB.fileListGiven) return RC_NO_MORE;
  if (!it) {
    TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: invalid argument passed!\n");
    return RC_NO_MORE;
  }
  if (it->numOperands != 0) {
    ++it->domainIndex;
    if (it->domainIndex >= it->numOperands || !zorcCB.operands) {
      TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: end of list\n");
      return RC_NO_MORE;
    }
    it->domainName = zorcCB.operands[it->domainIndex];
  } else {
    it->domainEntry = it->domainEntry ? it->domainEntry->next : nullptr;
    if (!it->domainEntry) {
      TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: end of list\n");
      return RC_NO_MORE;
    }
    it->domainName = it->domainEntry->name;
  }
  TRACE_VA(TR_DOMAIN, trSrcFile, __LINE__, "GetNextDomain: current domain (%s)\n",
           it->domainName ? it->domainName : "NULL");
  return 0;
}

void TraceDomainList(unsigned numOperands, DomainEntryList* list) {
  domainIterator_t it{};
  if (StartDomainIterator(&it, numOperands, list) != 0) return;
  char* text = nullptr;
  if (nlMessage(&text, 21950)) trPrintf(trSrcFile, __LINE__, "%s", text);
  if (text) zorFree(text, trSrcFile, __LINE__);
  do {
    text = nullptr;
    if (nlMessage(&text, 21951, it.domainName ? it.domainName : "")) trPrintf(trSrcFile, __LINE__, "%s", text);
    if (text) zorFree(text, trSrcFile, __LINE__);
  } while (GetNextDomain(&it) != RC_NO_MORE);
  trPrintf(trSrcFile, __LINE__, "\n");
}

// ---- Operand check ----

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

// The message the check failed with; -1.
int reportInvalidPath(int rc, fileSpec_t* fs, fileSpec_t* copy, int auditLogging) {
  if (auditLogging > 0) {
    char* text = nullptr;
    if (nlMessage(&text, 1654, orEmpty(fmGetActualFileSpace(fs)), orEmpty(fs->hl), orEmpty(fs->ll)) && text)
      LogAuditMsg(text);
    if (text) zorFree(text, trSrcFile, __LINE__);
  }
  switch (rc) {
    case RC_ACCESS_DENIED:
      nlfprintf(stderr, 1087);
      break;
    case 4158:
      nlfprintf(stderr, 1048, orEmpty(copy->fs));
      break;
    case RC_NOT_FOUND:
      nlfprintf(stderr, 1076, orEmpty(fmGetFullName(fs)));
      break;
    case 935:
      nlfprintf(stderr, 14942, orEmpty(fmGetFullName(fs)));
      break;
    default:
      nlfprintf(stderr, ZccRCMap::ccMap(rc), orEmpty(copy->fs), orEmpty(copy->hl), orEmpty(copy->ll));
      break;
  }
  return -1;
}

}  // namespace

int IsPathValid(fileSpec_t* fs, int nameIsPattern, int checkMode, int auditLogging) {
  if (!fs) return -1;
  fileSpec_t* copy = fmCopyFileSpec(fs);
  if (!copy) {
    nlfprintf(stderr, 1076, orEmpty(fmGetFullName(fs)));
    return -1;
  }
  int rc = 0;
  if (checkMode == 1) {
    rc = psIsPathValid(copy);
  } else {
    if (nameIsPattern || clmAnyWildCards(orEmpty(copy->ll))) fmSetFileName(copy, "");
    if ((!copy->ll || !*copy->ll) && copy->hl && *copy->hl) {
      Attrib attr{};
      rc = fioGetAttrib(copy, &attr, 1);
      if (rc == 0) {
        const bool dir = (attr.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
        if (!dir) nlfprintf(stderr, 1076, orEmpty(fmGetFullName(fs)));
        fmDeleteFileSpec(copy);
        return dir ? 0 : -1;
      }
    } else {
      rc = fioCheckFileAccess(copy, 0);
    }
    // A dangling symbolic link is a valid operand.
    if ((rc == RC_NOT_FOUND || rc == RC_ACCESS_DENIED) && copy->ll && *copy->ll &&
        fioIsSymlinkToNowhere(copy))
      rc = 0;
  }
  if (rc != 0) rc = reportInvalidPath(rc, fs, copy, auditLogging);
  fmDeleteFileSpec(copy);
  return rc;
}

int IsQuietModeSet() {
  clientOptions* o = optGetThreadOptionP();
  return o && o->verbosity == 0 ? 1 : 0;
}

int HandleRequestErrors(int rc, fileSpec_t* fs) {
  const char* space = fs ? orEmpty(fs->fs) : "";
  const char drive[2] = {fs ? fs->driveLetter : '\0', '\0'};
  switch (rc) {
    case 124: nlfprintf(stderr, 1134, space); break;
    case 196: break;
    case 601: nlfprintf(stderr, 1072, space); break;
    case 3008: nlfprintf(stderr, 1135, space, space); break;
    case 3018: nlfprintf(stderr, 1151, drive); break;
    case 3019: nlfprintf(stderr, 1151, space); break;
    case 3020: nlfprintf(stderr, 1153, drive); break;
    case 3021: nlfprintf(stderr, 1153, space); break;
    case 3025: nlfprintf(stderr, 2344, space); break;
    case 6510: case 6511: case 6512: case 6513: case 6514: case 6515: case 6516: case 6517:
    case 6700: case 6701: case 6702:
      break;
    default:  // 600 as well
      ProcessError2(rc, nullptr, space, nullptr, nullptr, 0, trSrcFile, __LINE__);
      break;
  }
  return 0;
}

void zrcBackCleanup(ZccBackupController* controller, ZclBStatusOutput* output, int poolHandle,
                    corrCTable_t* clientTable, corrSTable_t* serverTable) {
  if (controller && !controller->bacBoolRequest(baC_QueryFinished)) {
    controller->bacBoolRequest(baC_SetAllQueued);
    controller->bacWaitTillComplete(1);
  }
  if (poolHandle != -1) zorpDestroy(poolHandle, trSrcFile, __LINE__);
  if (clientTable) delete_CorrCTable(clientTable);
  if (serverTable) delete_CorrSTable(serverTable);
  zorcCB.backupObj[0] = nullptr;
  delete controller;
  zorcCB.backupObj[1] = nullptr;
  delete output;
}

TREnterExit::TREnterExit(const char* sourceFile, unsigned line, const char* function, int* rcP)
    : sourceFile_(sourceFile), line_(line), function_(function), rcP_(rcP) {
  const int saved = errno;
  if (TR_ENTER) trPrintf(sourceFile_, line_, "ENTER =====> %s\n", function_);
  errno = saved;
}

TREnterExit::~TREnterExit() {
  const int saved = errno;
  if (TR_EXIT) {
    if (rcP_) trPrintf(sourceFile_, line_, "EXIT  <===== %s, rc = %d\n", function_, *rcP_);
    else trPrintf(sourceFile_, line_, "EXIT  <===== %s\n", function_);
  }
  errno = saved;
}

// ---- The front ends ----

int ZrcIncrBack(Sess_o* sess) {
  int rc = RC_UNEXPECTED;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcIncrBack", &rc);
  (void)sess;
  return rc;
}

int ZrcSelBack(Sess_o* sess) {
  int rc = RC_UNEXPECTED;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcSelBack", &rc);
  (void)sess;
  return rc;
}

int ZrcArchive(Sess_o* sess) {
  int rc = RC_UNEXPECTED;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcArchive", &rc);
  (void)sess;
  return rc;
}
