// Links on the no-query road: the hard-link groups of the streamed objects (kept in the
// restore object's list, created on first use), the link made at the end of a later
// alias, and symbolic links made from the text their data verbs carry.
//
// As on the classic road every link is made on the parent descriptor the file layer
// opens beneath the destination root; an alias that exists is replaced by linking to
// a temporary name beside it and renaming that over it, so a failed link never leaves
// the name gone.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restwrite.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/frame/cuverb.h"
#include "common/cu/cubackins.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiopath.h"
#include "common/fio/fiorest.h"
#include "common/nls/logfront.h"
#include "common/rs/rsrequest.h"
#include "common/unx/errnotrans.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int kNoLinkCode = 5;
constexpr unsigned kFramedDataAt = 51;
constexpr unsigned kBadLinkMsg = 5250;
constexpr unsigned kMsgHLNoMemory = 20346;
constexpr unsigned kMsgHLNoArray = 21773;
constexpr unsigned kMsgHLNoNames = 20347;

const char* orEmpty(const char* s) { return s ? s : ""; }

// Messages 2 then 3 around a link made; an answer other than 140 is the result.
int reportRestored(RestorePrivObject_t* o) {
  const int a = rcStatusMsg(o, RESTCB_RESTORED, 0);
  return a == RC_CONTINUE ? 0 : a;
}

bool exists(fileSpec_t* f, struct stat* st) {
  const char* full = fmGetFullName(f);
  return full && lstat(full, st) == 0;
}

// Makes the link; failures are reported with message 4.
int makeLink(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* d, fileSpec_t* first, fileSpec_t* alias,
             bool replace) {
  int a = rcStatusMsg(o, RESTCB_RESTORING, 0);
  if (a != RC_CONTINUE) return a;
  const int err = rpLinkBeneath(first, alias, replace);
  if (err == 0) return reportRestored(o);
  // Too many links: the too-many-links handler asks the user; unasked, it is a failure.
  const int rc = err == EMLINK ? rcHandleTooManyLinksCallBack(o, req, d) : TransErrno(err, "link");
  if (rc == RC_ANS_ABORT) return rc;
  if (err == EMLINK && rc != RC_TOO_MANY_LINKS) return 0;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: link() failed.\n");
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: System link command failed, rc=%d\n", rc);
  LogMsg("HandleHardLink: link() failed.\n");
  const std::string line = "HandleHardLink: System link command failed, rc=" + std::to_string(rc) + "\n";
  LogMsg(line.c_str());
  a = rcStatusMsg(o, RESTCB_FAILED, rc);
  return a == RC_ANS_ABORT ? a : 0;
}

// The text window of a data verb of a link object.
bool linkText(RestoreData_t* d, const unsigned char** p, unsigned* n) {
  unsigned at = d->verbCode == VB_FramedData ? kFramedDataAt : d->headerLen;
  if (!d->verb || at > d->verbLen) return false;
  *p = d->verb + at;
  *n = d->verbLen - at;
  return true;
}

// Makes the link from text (empty for a null link) with the one retry after making
// the parents; status message 4 on failure.  0, or the answer to message 4.
int linkFromText(RestorePrivObject_t* o, RestoreData_t* d, const char* text) {
  int rc;
  if (!*text) {
    rc = RC_LINK_NO_TARGET;
  } else {
    rc = createSymLink(o, d);
  }
  if (rc == 0) {
    // The link's owner (for the super-user) and its own times, not the restore's (left
    // alone, every restored link would carry the time of the restore); the link is
    // reached beneath the destination and not followed.
    const char* full = fmGetFullName(d->destSpec);
    if (FIOChgAttrib(d->destSpec, &d->attrib) != 0)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreSymLink: the owner or times of %s stay the restore's\n",
               orEmpty(full));
    return reportRestored(o);
  }
  d->writeFlag = 0;
  if (rc == RC_LINK_NO_TARGET) {
    const int a = rcStatusMsg(o, RESTCB_NULL_SYMLINK, RC_LINK_NO_TARGET);
    return a == RC_ANS_ABORT ? a : 0;
  }
  const int a = rcStatusMsg(o, RESTCB_FAILED, rc);
  return a == RC_CONTINUE ? 0 : a;
}

// A link text the server sent wrong (too long, a zero byte in it, a size past the bound):
// the object fails and the restore goes on unless the caller stops it.
int refuseLinkText(RestorePrivObject_t* o, RestoreData_t* d) {
  trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, kBadLinkMsg, "HandleSymLink",
                 "Restore/retrieve of symbolic link contents", RC_BAD_LINK_TEXT, __FILE_NAME__, __LINE__);
  d->writeFlag = 0;
  const int a = rcStatusMsg(o, RESTCB_FAILED, RC_BAD_LINK_TEXT);
  return a == RC_CONTINUE ? 0 : a;
}

}  // namespace

int rpAddHL(RestorePrivObject_t* o, RestoreSpec_t* req, uint32_t fsId, const char* fsName, const char* path,
            const char* name, fileSpec_t* dest, const Attrib* attrib, const ServerAttrib* sa, int* found,
            fileSpec_t** firstAlias) {
  *found = 0;
  *firstAlias = nullptr;
  if (!o || !attrib || !dest) return RC_INVALID_PARM;
  // The table is made on first use; each of its three parts has its own message.
  switch (rpOpenRestList(o)) {
    case RP_LIST_OPEN:
      break;
    case RP_LIST_NO_POOL:
      trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, kMsgHLNoMemory);
      return RC_NO_MEMORY;
    case RP_LIST_NO_ARRAY:
      trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, kMsgHLNoArray);
      return RC_NO_MEMORY;
    default:
      trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, kMsgHLNoNames);
      return RC_NO_MEMORY;
  }
  const uint32_t before = o->restListCount;
  int rc = rpAdd(o, req, fsId, fsName, path, name, nullptr, 0, 0, orEmpty(dest->fs), orEmpty(dest->hl),
                 orEmpty(dest->ll), attrib, sa, 0);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, kMsgHLNoMemory);
    return RC_NO_MEMORY;
  }
  if (o->restListCount > before) return 0;  // the first member of a new group
  // A later member: its group's first entry is found again (the lookup adds nothing).
  uint32_t leader = 0;
  int again = 0;
  rc = createHL(o, req, fsId, attrib, &leader, &again);
  if (rc != 0 || !again || leader >= o->restListCount) return rc ? rc : RC_UNEXPECTED;
  *found = 1;
  *firstAlias = GetDestName(o->restList[leader]);
  return *firstAlias ? 0 : RC_NO_MEMORY;
}

int HandleHardLink(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* d) {
  if (!o || !d || !d->destSpec || !d->firstAlias) return RC_INVALID_PARM;
  fileSpec_t* alias = d->destSpec;
  fileSpec_t* first = d->firstAlias;
  struct stat as, fs;
  if (!exists(alias, &as)) return makeLink(o, req, d, first, alias, false);
  const bool firstThere = exists(first, &fs);
  const bool sameInode = firstThere && as.st_dev == fs.st_dev && as.st_ino == fs.st_ino;
  const char* aliasName = orEmpty(fmGetFullName(alias));
  rCallBackData* cb = o->cbData;
  // An alias already linked to the first is reported restored: left without a message,
  // it would go neither counted nor named though it stands as the restore makes it.
  switch (rcOverwriteMode(o)) {
    case OVERWRITE_MODE_RESET_RO:
      if (sameInode) return reportRestored(o);
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: OVERWRITE_ALL.  Unlinking '%s'\n", aliasName);
      return makeLink(o, req, d, first, alias, true);
    case OVERWRITE_MODE_REPLACE:
      for (;;) {
        if (access(aliasName, W_OK) == 0 || errno != EACCES) break;
        const int a = rcStatusMsg(o, RESTCB_ACCESS, RC_ACCESS_DENIED);
        if (a == RC_ANS_RETRY) continue;
        return a == RC_ANS_ABORT ? a : 0;
      }
      if (sameInode) return reportRestored(o);
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: OVERWRITE_YES . Unlinking '%s'\n", aliasName);
      return makeLink(o, req, d, first, alias, true);
    default:
      break;
  }
  if (rcReplaceMode(o) == REPLACE_MODE_PROMPT) {
    if (cb) {
      cb->action = REPLACE_MODE_PROMPT;
      cb->promptFlag = 1;
    }
    const int a = rcStatusMsg(o, RESTCB_FILE_EXISTS, RC_EXISTS);
    if (cb) cb->promptFlag = 0;
    switch (a) {
      case RC_ANS_YES:
        if (access(aliasName, W_OK) != 0 && errno == EACCES) {
          const int b = rcStatusMsg(o, RESTCB_ACCESS, RC_ACCESS_DENIED);
          return b == RC_ANS_ABORT ? b : 0;
        }
        return sameInode ? reportRestored(o) : makeLink(o, req, d, first, alias, true);
      case RC_ANS_YES_ALL:
        rcSetOverwriteMode(o, OVERWRITE_MODE_REPLACE);
        rcSetReplaceMode(o, REPLACE_MODE_YES);
        if (cb) cb->replaceAnswer = 1;
        return sameInode ? reportRestored(o) : makeLink(o, req, d, first, alias, true);
      case RC_ANS_NO_ALL:
        rcSetOverwriteMode(o, OVERWRITE_MODE_CREATE);
        rcSetReplaceMode(o, REPLACE_MODE_NO);
        if (cb) cb->replaceAnswer = 0;
        return 0;
      case RC_ANS_ABORT:
        return a;
      default:
        return 0;
    }
  }
  if (cb) {
    cb->action = rcReplaceMode(o);
    cb->promptFlag = 0;
  }
  (void)rcStatusMsg(o, RESTCB_FILE_EXISTS, 0);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: OVERWRITE_NO . Not unlinking '%s'\n", aliasName);
  return 0;
}

int createSymLink(RestorePrivObject_t*, RestoreData_t* d) {
  if (!d || !d->destSpec) return RC_INVALID_PARM;
  const char* full = fmGetFullName(d->destSpec);
  if (!full) return RC_NO_MEMORY;
  const char* target = d->symTarget ? d->symTarget : "";
  const std::string path = full;
  const size_t root = fioRestoreRootLen(d->destSpec, path.c_str());
  int rc = rpCreateSymlink(target, path.c_str(), d->attrib.dep.mode, 0, root);
  if (rc == RC_FIO_DIR_MISSING) {
    fileSpec_t* dir = fmFileSpecDup(d->destSpec, nullptr);
    if (!dir) return RC_NO_MEMORY;
    const int m = fmSetFileName(dir, "") == 0 ? fioMkDirPath(dir, nullptr) : RC_NO_MEMORY;
    fmDeleteFileSpec(dir);
    if (m == 0) rc = rpCreateSymlink(target, path.c_str(), d->attrib.dep.mode, 0, root);
  }
  return rc;
}

int HandleSymLink(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* d) {
  if (!o || !d) return RC_INVALID_PARM;
  switch (d->verbCode) {
    case VB_Data:
    case VB_ExtData:
    case VB_FramedData: {
      if (!d->writeFlag) return 0;
      const unsigned char* p = nullptr;
      unsigned n = 0;
      if (!linkText(d, &p, &n)) return RC_PROTOCOL;
      size_t have = 0;
      if (!d->symTarget) {
        if (d->attrib.size >= kLinkTextLimit) return refuseLinkText(o, d);
        d->symTarget = static_cast<char*>(calloc(static_cast<size_t>(d->attrib.size) + 1, 1));
        if (!d->symTarget) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleSymLink: no memory!\n");
          return RC_NO_MEMORY;
        }
        // The one-byte data header in front of the text.
        if (n > 0 && p[0] == 0) {
          ++p;
          --n;
        }
      } else {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleSymLink: Received more than one data verb from the server\n");
        have = strlen(d->symTarget);
      }
      if (have + n > d->attrib.size || memchr(p, 0, n)) return refuseLinkText(o, d);
      memcpy(d->symTarget + have, p, n);
      d->symTarget[have + n] = '\0';
      return 0;
    }
    case VB_EndObjData:
    case VB_EndFramedData: {
      const unsigned at = d->verbCode == VB_EndFramedData ? 23 : 12;
      if (!d->verb || at >= d->verbLen) return RC_PROTOCOL;
      const int code = d->verb[at];
      if (!d->writeFlag) return 0;
      if (code == kNoLinkCode && d->attrib.size > 0) return 0;
      if (code != 0 && code != kNoLinkCode) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleSymLink: Server aborted sub-transaction. Reason code: %d\n",
                 code);
        return code;
      }
      if (d->attrib.size == 0) return 0;  // a null link was made at its header
      return linkFromText(o, d, orEmpty(d->symTarget));
    }
    default: {
      // The object header.
      if (!d->destSpec) return RC_NO_MEMORY;
      const int a = rcStatusMsg(o, RESTCB_RESTORING, 0);
      if (a != RC_CONTINUE) return a;
      struct stat st;
      if (exists(d->destSpec, &st) && rcOverwriteMode(o) == OVERWRITE_MODE_CREATE) {
        const uint8_t mode = rcReplaceMode(o);
        int decide = 0;
        if (mode == REPLACE_MODE_PROMPT) {
          decide = rcHandleFileExistsCallBack(o, req, d);
        } else if (mode == REPLACE_MODE_NO) {
          (void)rcStatusMsg(o, RESTCB_FILE_EXISTS, 0);
          decide = RC_ANS_SKIP;
        }
        // A link the answer skips ends here with 0: returned, the skip code would be
        // mapped as the object's failure and a link the user chose to keep counted failed.
        if (decide != 0) {
          d->writeFlag = 0;
          return decide == RC_ANS_ABORT ? decide : 0;
        }
      }
      if (d->attrib.size == 0) return linkFromText(o, d, "");
      return 0;
    }
  }
}
