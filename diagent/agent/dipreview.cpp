// The GUI's preview: what a selective backup or an archive of one file specification
// would include or exclude, written into a file on the agent's host.  The series of
// verbs of one preview writes one file: the first creates it, later ones append.  The
// file is always a plain name in the agent's log folder (or its working folder): a
// path from the network would let the GUI have root write anywhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ba/rec/baspec.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/scan/bapreview.h"
#include "common/ba/txn/baobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/thrd/anchor.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/dibackctx.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/common/dimap.h"
#include "diagent/dicu/dicu.h"

namespace {

enum : int { kMsgWritten = 10010 };
enum : int { kSessStrNode = 5 };

// The output file from the GUI's name: empty gives "zorprev.txt"; a name with a
// folder in it is refused (false).
bool outputPath(const clientOptions* o, const char* given, std::string* path) {
  std::string name = given && *given ? given : "zorprev.txt";
  if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
  const char* dir = o && o->logDir[0] ? o->logDir : nullptr;
  *path = dir ? std::string(dir) + (dir[strlen(dir) - 1] == '/' ? "" : "/") + name : name;
  return true;
}

bool empty(const char* s) { return !s || !*s; }

// The preview file, opened without following a link: the first verb of a preview
// replaces a regular file of ours by a new one (mode 0600, created exclusively), later
// verbs append only to a regular file of ours.  0, or the preview's file code.
int openOutput(const std::string& path, bool first, FILE** out) {
  *out = nullptr;
  struct stat st {};
  if (first) {
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || unlink(path.c_str()) != 0) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diPreview(): '%s' is not a file of this agent; refused\n",
                 path.c_str());
        return PREVIEW_RC_FILE;
      }
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return PREVIEW_RC_FILE;
    *out = fdopen(fd, "w");
    if (!*out) {
      close(fd);
      return PREVIEW_RC_FILE;
    }
    previewFileWriteHead(*out);
    return 0;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return PREVIEW_RC_FILE;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return PREVIEW_RC_FILE;
  }
  *out = fdopen(fd, "a");
  if (!*out) {
    close(fd);
    return PREVIEW_RC_FILE;
  }
  return 0;
}

int answer(Sess_o* gui, int code) {
  const int rc = dicuSendResponse(gui, static_cast<unsigned>(code));
  return rc == 0 ? diFlush(gui) : diLost(rc);
}

int endTxn(Sess_o* gui, int code) {
  const int s = dicuSendEndTxnResp(gui, 2, code, nullptr);
  if (s == 0) diFlush(gui);
  return s;
}

// The function the preview's controller runs: selective 0, archive 3, any other 2.
cliFuncState_t previewFunction(unsigned kind) {
  return static_cast<cliFuncState_t>(kind == 2 ? 0 : kind == 4 ? 3 : 2);
}

// A new preview's context: its controller initialised for the kind, known to the
// thread, the node's file-space table and the local one filled.  0 or 102; *out holds
// what was made (null when the context itself could not be allocated).
int newPreviewContext(Sess_o* server, const diPreviewReq& q, controllerInfo_t** out) {
  auto* ctx = new (std::nothrow) controllerInfo_t;
  *out = ctx;
  if (!ctx) return RC_NO_MEMORY;
  ctx->op.header.tag = DI_OP_PREVIEW;
  ctx->controller = new (std::nothrow) ZccBackupController;
  if (!ctx->controller) return RC_NO_MEMORY;
  diThreadContext() = ctx;
  clientOptions* o = server->sessGetOptions();
  uint32_t flags = BAC_OWN_CONSUMER_SESSIONS;
  if (o && o->collocateByFileSpec) flags |= BAC_COLLOCATE;
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  if (ctx->controller->bacInit(mgr, &ctx->controllerRc, server, server, flags, o ? o->resourceUtilization : 0,
                               previewFunction(q.backupType), 0) != 0)
    return RC_NO_MEMORY;
  ctx->serverFsTable = new_CorrSTable(server->sessGetString(kSessStrNode), nullptr, 0, 0, nullptr, 0);
  ctx->localFsTable = new_CorrCTable();
  if (!ctx->serverFsTable || !ctx->localFsTable) return RC_NO_MEMORY;
  return ctx->localFsTable->ctGetTable(1) == 0 ? 0 : static_cast<int>(RC_NO_MEMORY);
}

// The preview's context and this verb's pool: the slot's context, else the thread's
// (the slot keeps it when it holds nothing else), else a new one.  0 or 102.
int previewContext(Sess_o* server, const diPreviewReq& q, void** data, controllerInfo_t** ctx, int* pool) {
  *ctx = data && diOpTagOf(*data) == DI_OP_PREVIEW ? static_cast<controllerInfo_t*>(*data)
                                                   : diThreadContextOf(DI_OP_PREVIEW);
  int rc = 0;
  if (!*ctx) rc = newPreviewContext(server, q, ctx);
  else if (!(*ctx)->localFsTable || !(*ctx)->serverFsTable) rc = RC_NO_MEMORY;
  if (*ctx && data && !*data) *data = *ctx;
  if (rc != 0) return rc;
  *pool = zorpCreate(5, trSrcFile, __LINE__);
  return *pool == -1 ? static_cast<int>(RC_NO_MEMORY) : 0;
}

// The request of one verb, previewed into out with the context's tables: 0 or the code.
int runPreview(Sess_o* server, Sess_o* gui, const diPreviewReq& q, controllerInfo_t* ctx, int pool,
               std::string& path, FILE* out, backupSpec* request) {
  int rc = 0;
  fileSpec_t* fs = diRequestFileSpec(q.fs, q.hl, q.ll, q.driveLetter[0], &rc);
  if (!fs) return rc;
  *request = baInitDefaultSpec(fs, static_cast<dsBackType_t>(q.backupType));
  fmSetFSCaseSensitivity(fs);
  fsMountRec_t* mounts = nullptr;
  fsGetMountEntries(&mounts, pool);
  fmSetMountEntry(fs, mounts);
  request->serverFsTable = ctx->serverFsTable;
  request->clientFsTable = ctx->localFsTable;
  if (q.backupType != 2 && q.backupType != 4) return PREVIEW_RC_BAD_TYPE;
  request->isWildcarded = q.wildcarded;
  request->isFullyWildcarded = q.fullyWildcarded;
  request->dirsOnly = q.dirsOnly;
  request->filesOnly = q.filesOnly;
  request->sparseTree = q.solveSparseTree;
  request->objectType = static_cast<int32_t>(q.objectType);
  request->isEntireFilespace = request->isEntireFsByPreview = q.isEntireFilespace;
  request->filter = q.filter;
  request->previewFileName = path.data();
  rc = agentPreview(server, gui, request, ctx->controller, out);
  request->previewFileName = nullptr;
  return rc;
}

// A backup left unfinished on this connection ends when a preview starts: one
// operation at a time.
void endOtherOperation(void** data) {
  controllerInfo_t* backup = diThreadContextOf(DI_OP_OPERATION);
  if (!backup) return;
  if (data && *data == backup) *data = nullptr;
  backCleanup(nullptr, backup, 0);
}

}  // namespace

void previewWholeFileSpace(fileSpec_t* fs) {
  if (!fs || !empty(fs->hl) || !empty(fs->ll)) return;
  const char delimiter = fs->dirDelimiter ? fs->dirDelimiter : '/';
  const bool root = fs->fs && fs->fs[0] == delimiter && fs->fs[1] == '\0';
  if (!fs->fsIsUncName && !root) return;
  const char name[3] = {delimiter, '*', '\0'};
  fmSetFileName(fs, name);
}

int agentPreview(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* ctl, FILE* out) {
  (void)gui;
  (void)ctl;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering agentPreview()\n");
  fileSpec_t* fs = request->fileSpec;
  if (fs) {
    fmParseUncName(fs, 0);
    previewWholeFileSpace(fs);
  }
  request->traverse = 1;
  request->isSubdirsIncluded = 1;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
           "agentPreview(): fs '%s' hl '%s' ll '%s' file '%s' traverse %d filter %u filesOnly %d dirsOnly %d "
           "objectType 0x%x fullyWildcarded %d wildcarded %d subdirs %d entireFilespace %d\n",
           fs && fs->fs ? fs->fs : "", fs && fs->hl ? fs->hl : "", fs && fs->ll ? fs->ll : "",
           request->previewFileName ? request->previewFileName : "", request->traverse,
           static_cast<unsigned>(request->filter), request->filesOnly, request->dirsOnly,
           static_cast<unsigned>(request->objectType), request->isFullyWildcarded, request->isWildcarded,
           request->isSubdirsIncluded, request->isEntireFilespace);
  return Preview(server, request, out);
}

void prevCleanup(backupSpec* request, int pool, controllerInfo_t* info, FILE*& out) {
  diThreadContext() = nullptr;
  if (pool != -1 && pool != 0) zorpDestroy(pool, trSrcFile, __LINE__);
  if (request) baFreeSpecBuffersImpl(request);
  if (!info) return;
  delete info;
  previewFileClose(&out);
}

int diPreview(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diPreview()\n");
  SessLockGuard hold(server);
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  hold.unlock();
  if (rc != 0) return rc;
  endOtherOperation(data);
  FILE* out = nullptr;
  controllerInfo_t* ctx = diThreadContextOf(DI_OP_PREVIEW);
  // The end of the preview: its context released, the slot emptied.
  auto cleanUp = [&](backupSpec* request, int pool) {
    if (data && ctx && *data == ctx) *data = nullptr;
    prevCleanup(request, pool, ctx, out);
    ctx = nullptr;
  };
  auto q = std::unique_ptr<diPreviewReq>(new (std::nothrow) diPreviewReq{});
  if (!q) return RC_NO_MEMORY;
  rc = dicuGetPreviewRequest(gui, q.get());
  if (rc != 0) {
    // The connection ends: a context kept would leave its controller's threads running.
    cleanUp(nullptr, -1);
    endTxn(gui, rc);
    return rc;
  }
  clientOptions* o = server->sessGetOptions();
  std::string path;
  if (!outputPath(o, q->prevFileName, &path)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diPreview(): the output '%s' names a folder; refused\n",
             q->prevFileName);
    char* text = nullptr;
    nlLogsprintf(&text, 9100, q->prevFileName);
    if (text) zorFree(text, trSrcFile, __LINE__);
    cleanUp(nullptr, -1);
    return answer(gui, PREVIEW_RC_FILE);
  }
  if ((rc = openOutput(path, q->isFirst != 0, &out)) != 0) {
    // Only the creation tells why, as the preview file's own opening does.
    if (q->isFirst) {
      char* text = nullptr;
      nlLogsprintf(&text, 9100, path.c_str());
      if (text) zorFree(text, trSrcFile, __LINE__);
    }
    // The connection ends: a context kept would leave its controller's threads running.
    cleanUp(nullptr, -1);
    // The first verb answers with the code of the creation, a later one with none.
    endTxn(gui, q->isFirst ? rc : 0);
    return q->isFirst ? rc : RC_FIO_IO_ERROR;
  }
  int pool = -1;
  if (previewContext(server, *q, data, &ctx, &pool) != 0) {
    cleanUp(nullptr, pool);
    previewFileClose(&out);
    endTxn(gui, RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  ctx->serverSession = server;
  if (o && q->fs[0]) o->backupRegistry = 0;
  // The policy must have the copy group the kind stores into.
  policyObject_t* p = server->sessGetPolicyObject();
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 0) : nullptr;
  if (!h || (q->backupType == 4 ? !h->hasArchiveCG : !h->hasBackupCG)) {
    cleanUp(nullptr, pool);
    previewFileClose(&out);
    endTxn(gui, !h ? RC_NO_MEMORY : q->backupType == 4 ? RC_NO_ARCH_CLASS : RC_NO_COPYGROUP);
    return 0;
  }
  backupSpec request{};
  rc = runPreview(server, gui, *q, ctx, pool, path, out, &request);
  if (rc == 0 && q->finished == 1) {
    nlprintf(kMsgWritten, path.c_str());
    FinalMessage(0, ctx->controller->bacGetErrorFileSpec());
    cleanUp(&request, pool);
    diFlush(gui);
  } else if (rc == 0) {
    // The context stays for the preview's next verb; this verb's pool goes.
    zorpDestroy(pool, trSrcFile, __LINE__);
    baFreeSpecBuffersImpl(&request);
  } else {
    cleanUp(&request, pool);
    char* text = nullptr;
    // The return-code texts name the object: file space, high and low level.
    diMapText(&text, rc, q->fs, q->hl, q->ll);
    if (text) zorFree(text, trSrcFile, __LINE__);
  }
  if (request.fileSpec) fmDeleteFileSpec(request.fileSpec);
  // A preview that ran ends a sign-on through the API.
  diDropApiSignOn(server, gui);
  previewFileClose(&out);
  return answer(gui, rc);
}
