// PREVIEW BACKUP and PREVIEW ARCHIVE: what a selective backup or an archive of the
// operands (or of the domain) would process, written by the preview writer.
#include "client/clc/zrcprev.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcback.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/ba/scan/bapreview.h"
#include "common/ba/rec/baspec.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/unx/fs/psmnt.h"
#include "common/ba/txn/baobj.h"
#include "common/mem/mempool.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/svc/misc.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kMsgAsk = 10009;
constexpr unsigned kMsgAskMore = 11118;
constexpr unsigned kMsgStopped = 1074;
constexpr unsigned kMsgNoOperand = 1079;
constexpr unsigned kMsgNoPolicy = 1263;
constexpr unsigned kMsgOnlyFs = 1081;
constexpr unsigned kMsgWritten = 10010;
constexpr unsigned kMsgNotADir = 1076;
constexpr unsigned kMsgNoAccess = 1087;
constexpr int kSubdirYes = 1;

void raise(unsigned msg) {
  if (gRC) gRC->set(static_cast<int>(msg));
}

bool wildcarded(const char* s) { return s && strpbrk(s, "*?") != nullptr; }

std::string joined(const fileSpec_t* f) {
  std::string p = f->fs ? f->fs : "";
  if (p == "/") p.clear();
  return p + (f->hl ? f->hl : "");
}

}  // namespace

// The preview's operand check: the backup commands' check of the file name as
// given (the raw check through the platform, else the directory of a path-only or
// wildcard operand or the object's access; a dangling link is valid), whose refusals
// name the operand.
int IsPathValid(fileSpec_t* fspec, int pathOnly, int rawCheck) {
  if (!fspec) return -1;
  return IsPathValid(fspec, pathOnly, rawCheck, 0);
}

void zrcPrevCleanup(int pool, corrCTable_t* local, corrSTable_t* server) {
  // The command's own server table is never the control block's shared one, which
  // stays for the commands after it.
  if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
  if (local) delete_CorrCTable(local);
  if (server) delete_CorrSTable(server);
}

int ZrcPreview(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  int rc = CheckSession(sess, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return 1;
  }
  dsBackType_t kind;
  if (c.subCmd == SUB_ARCHIVE) kind = backType_Archive;
  else if (c.subCmd == SUB_BACKUP) kind = backType_Selective;
  else {
    printf("Unknown function for preview function.  Please refer to manual.\n");
    return -1;
  }
  clientOptions* o = optGetThreadOptionP();
  if (o && o->verbosity) {
    nlprintf(kMsgAsk);
    nlprintf(kMsgAskMore);
    if (!PromptYN()) {
      nlprintf(kMsgStopped);
      return RC_USER_QUIT;
    }
  }
  domainIterator_t it{};
  if (c.fileListGiven) {
    it.domainName = c.fileList;
  } else if (StartDomainIterator(&it, static_cast<unsigned>(c.opCount), o ? o->domain : nullptr) != 0) {
    nlfprintf(stderr, kMsgNoOperand);
    raise(kMsgNoOperand);
    return -1;
  }
  policyObject_t* p = sess->sessGetPolicyObject();
  if (!p || !p->psqGetPolHdr || !p->psqGetPolHdr(p, 1)) {
    nlfprintf(stderr, kMsgNoPolicy);
    raise(kMsgNoPolicy);
    return -1;
  }
  const char* node = sess->sessGetString(SESS_ATTR_NODENAME);
  corrCTable_t* local = new_CorrCTable();
  corrSTable_t* server = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
  const int pool = local && server ? zorpCreate(0, trSrcFile, __LINE__) : -1;
  if (pool == -1) {
    zrcPrevCleanup(pool, local, server);
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  fsMountRec_t* mounts = nullptr;
  rc = fsGetMountEntries(&mounts, pool);
  if (rc == 0) rc = local->ctGetTable(ZMNT_ALL);
  if (rc != 0) {
    zrcPrevCleanup(pool, local, server);
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  const bool console = strcasecmp(c.infoFile, kConsoleName) == 0;
  if (console) PrepareOutput();
  FILE* out = nullptr;
  rc = previewFileOpen(c.previewFile, &out);
  if (rc != 0) {
    zrcPrevCleanup(pool, local, server);
    return rc;
  }
  bool partly = false, failed = false;
  for (int more = 0; more == 0 && !failed; more = GetNextDomain(&it)) {
    int prc = 0;
    fileSpec_t* f = parseBackOperand(it.domainName, &prc, 0);
    if (!f) {
      ProcessError2(prc ? prc : RC_NO_MEMORY, sess, it.domainName, nullptr, nullptr, 0, trSrcFile, __LINE__);
      if (prc == RC_NO_MEMORY) {
        previewFileClose(&out);
        zrcPrevCleanup(pool, local, server);
        return RC_NO_MEMORY;
      }
      partly = true;
      continue;
    }
    _CorrCInfo* e = local->ctFindItem(nullptr, f->fs, nullptr);
    fmSetFSCaseSensitivity(f, e);
    if (c.fileListGiven) {
      struct stat st;
      if (stat(c.fileList, &st) != 0 || !S_ISREG(st.st_mode)) {
        fmDeleteFileSpec(f);
        previewFileClose(&out);
        zrcPrevCleanup(pool, local, server);
        ProcessError2(RC_NOT_FOUND, sess, c.fileList, nullptr, nullptr, 0, trSrcFile, __LINE__);
        return RC_NOT_FOUND;
      }
    }
    if (e && e->fsType && strcmp(e->fsType, "RAW") == 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Selective backup is not allowed on RAW volume\n");
      ProcessError2(RC_RAW_VOLUME, sess, it.domainName, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fmDeleteFileSpec(f);
      partly = true;
      continue;
    }
    const bool onlyFs = (!f->hl || !*f->hl) && (!f->ll || !*f->ll);
    if (onlyFs && strcmp(it.domainName, f->fs ? f->fs : "") != 0) {
      nlfprintf(stderr, kMsgOnlyFs, it.domainName);
      raise(kMsgOnlyFs);
      fmDeleteFileSpec(f);
      partly = true;
      continue;
    }
    f->frontEndWord[BA_FRONTEND_CMDLINE] = 1;
    if (c.fileListGiven) f->frontEndWord[BA_FRONTEND_FILELIST] = 1;
    if (c.snapRootGiven) {
      fmSetVolNameAlias(f, c.snapRoot);
      fmSetSpecUseVolAlias(f, 1);
      f->snapRootInUse = 1;
    }
    if (onlyFs) fmSetFileName(f, "/*");
    fmSetMountEntry(f, mounts);
    backupSpec req = baInitDefaultSpec(f, kind);
    req.previewToConsole = console ? 1 : 0;
    req.previewFileName = c.previewFile;
    req.filter = c.filter;
    const std::string full = joined(f) + (f->ll ? f->ll : "");
    req.isWildcarded = wildcarded(full.c_str()) ? 1 : 0;
    req.isFullyWildcarded = req.isWildcarded && f->ll && strcmp(f->ll, "/*") == 0 ? 1 : 0;
    if (IsPathValid(f, req.traverse, 0) != 0) {
      fmDeleteFileSpec(f);
      partly = true;
      continue;
    }
    req.dirsOnly = c.dirsOnly;
    req.filesOnly = c.filesOnly;
    req.traverse = c.traverse;
    if (req.isWildcarded && !req.isFullyWildcarded && !c.dirsOnly) req.filesOnly = 1;
    // No path: the whole file space below the name.
    const bool noPath = !f->hl || !*f->hl;
    req.sparseTree = req.traverse && !req.isFullyWildcarded ? 1 : req.filesOnly;
    req.startsAtFsRoot = noPath ? 1 : 0;
    req.isSubdirsIncluded = noPath || (o && o->subDir == kSubdirYes) ? 1 : 0;
    req.serverFsTable = server;
    req.clientFsTable = local;
    rc = Preview(sess, &req, out);
    if (rc != 0) failed = true;
    fmDeleteFileSpec(f);
  }
  previewFileClose(&out);
  nlprintf(kMsgWritten, c.previewFile);
  zrcPrevCleanup(pool, local, server);
  return failed || partly ? RC_SOME_FAILED : 0;
}
