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
#include "common/ba/scan/bapreview.h"
#include "common/ba/txn/baobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/common/dimap.h"
#include "diagent/dicu/dicu.h"

namespace {

enum : int { kMsgWritten = 10010 };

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

}  // namespace

void previewWholeFileSpace(fileSpec_t* fs) {
  if (!fs || !empty(fs->hl) || !empty(fs->ll)) return;
  const char delimiter = fs->dirDelimiter ? fs->dirDelimiter : '/';
  const bool root = fs->fs && fs->fs[0] == delimiter && fs->fs[1] == '\0';
  if (!fs->fsIsUncName && !root) return;
  const char name[3] = {delimiter, '*', '\0'};
  fmSetFileName(fs, name);
}

int agentPreview(Sess_o* server, Sess_o* gui, backupSpec* request, FILE* out) {
  (void)gui;
  const fileSpec_t* fs = request->fileSpec;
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

void prevCleanup(backupSpec* request, int& pool, FILE*& out) {
  if (request) baFreeSpecBuffersImpl(request);
  if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
  pool = -1;
  previewFileClose(&out);
}

int diPreview(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diPreview()\n");
  SessLockGuard hold(server);
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  hold.unlock();
  if (rc != 0) return rc;
  auto q = std::unique_ptr<diPreviewReq>(new (std::nothrow) diPreviewReq{});
  if (!q) return RC_NO_MEMORY;
  rc = dicuGetPreviewRequest(gui, q.get());
  if (rc != 0) {
    const int s = dicuSendEndTxnResp(gui, 2, rc, nullptr);
    if (s == 0) diFlush(gui);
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
    return answer(gui, PREVIEW_RC_FILE);
  }
  // The policy must have the copy group the kind stores into.
  policyObject_t* p = server->sessGetPolicyObject();
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 0) : nullptr;
  if (!h) return answer(gui, RC_NO_MEMORY);
  if (q->backupType == 4 ? !h->hasArchiveCG : !h->hasBackupCG) {
    const int s = dicuSendEndTxnResp(gui, 2, q->backupType == 4 ? RC_NO_ARCH_CLASS : RC_NO_COPYGROUP,
                                     nullptr);
    if (s == 0) diFlush(gui);
    return 0;
  }
  FILE* out = nullptr;
  if ((rc = openOutput(path, q->isFirst != 0, &out)) != 0) {
    char* text = nullptr;
    nlLogsprintf(&text, 9100, path.c_str());
    if (text) zorFree(text, trSrcFile, __LINE__);
    // The first verb answers with the code of the creation, a later one with none.
    const int s = dicuSendEndTxnResp(gui, 2, q->isFirst ? rc : 0, nullptr);
    if (s == 0) diFlush(gui);
    return q->isFirst ? rc : RC_FIO_IO_ERROR;
  }
  int pool = zorpCreate(5, trSrcFile, __LINE__);
  int prc = RC_NO_MEMORY;
  fileSpec_t* fs = pool != -1 ? diRequestFileSpec(q->fs, q->hl, q->ll, q->driveLetter[0], &prc) : nullptr;
  if (!fs) {
    rc = prc;
  } else if (q->backupType != 2 && q->backupType != 4) {
    rc = PREVIEW_RC_BAD_TYPE;
  } else {
    fmSetFSCaseSensitivity(fs);
    fsMountRec_t* mounts = nullptr;
    fsGetMountEntries(&mounts, pool);
    fmSetMountEntry(fs, mounts);
    fmParseUncName(fs, 0);
    previewWholeFileSpace(fs);
    backupSpec request = baInitDefaultSpec(fs, static_cast<dsBackType_t>(q->backupType));
    request.isWildcarded = q->wildcarded;
    request.isFullyWildcarded = q->fullyWildcarded;
    request.isSubdirsIncluded = 1;
    request.traverse = 1;
    request.dirsOnly = q->dirsOnly;
    request.filesOnly = q->filesOnly;
    request.sparseTree = q->solveSparseTree;
    request.objectType = static_cast<int32_t>(q->objectType);
    request.isEntireFilespace = request.isEntireFsByPreview = q->isEntireFilespace;
    request.filter = q->filter;
    request.previewFileName = path.data();
    rc = agentPreview(server, gui, &request, out);
    request.previewFileName = nullptr;
    prevCleanup(&request, pool, out);
  }
  if (fs) fmDeleteFileSpec(fs);
  prevCleanup(nullptr, pool, out);
  if (rc == 0 && q->finished == 1) nlprintf(kMsgWritten, path.c_str());
  if (rc != 0) {
    char* text = nullptr;
    // The return-code texts name the object: file space, high and low level.
    diMapText(&text, rc, q->fs, q->hl, q->ll);
    if (text) zorFree(text, trSrcFile, __LINE__);
  }
  // A preview that ran ends a sign-on through the API.
  diDropApiSignOn(server, gui);
  return answer(gui, rc);
}
