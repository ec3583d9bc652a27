// Restore list building: the backup or archive query of a request, a second query for
// everything below a named directory, and the answers turned into list entries with
// their destination names.  Parent directories and the file-space root are added by
// the list's parent steps, which are not part of this build: their absence leaves
// directories that the list does not hold to be created by the writer.
#include "common/ba/restbuild.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/dirtree.h"
#include "common/ba/restlist.h"
#include "common/ba/restobj.h"
#include "common/ba/restroad.h"
#include "common/com/sess.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int RC_NOTHING_MATCHED = 2;
constexpr int kCbFailed = 4;  // the restore callback's kind of a failed object
constexpr unsigned kHlSize = 6002, kLlSize = 6002, kDescrSize = 256;

const char* orEmpty(const char* s) { return s ? s : ""; }

// Both ends of the window are inclusive, and an end that is not present does not limit. Comparing
// with memcmp gives date order only while the bytes of nfDate run from the most to the least
// significant.
bool outsideWindow(const RestoreSpec_t* s, const nfDate& ins) {
  if (s->fromDatePresent && memcmp(&ins, &s->fromDate, sizeof ins) < 0) return true;
  if (s->toDatePresent && memcmp(&ins, &s->toDate, sizeof ins) > 0) return true;
  return false;
}

// A server name that would leave the destination: a NUL inside, or "." or ".." as a
// component.
bool unsafeName(const char* hl, const char* ll, char delim) {
  for (const char* part : {hl, ll}) {
    std::string s = orEmpty(part);
    size_t at = 0;
    // Splits at the delimiter and compares whole components: "/a/../b" yields "", "a", ".." and is
    // refused, while "..x" passes. The <= lets an empty last component be looked at, after which
    // at is size + 1 and the loop ends.
    while (at <= s.size()) {
      size_t end = s.find(delim, at);
      if (end == std::string::npos) end = s.size();
      const std::string c = s.substr(at, end - at);
      if (c == "." || c == "..") return true;
      at = end + 1;
    }
  }
  return false;
}

}  // namespace

// Reads the answers to a query that has already been sent, one per turn, until the reader returns
// a nonzero code. An answer that is refused or filtered out is skipped with continue, so the
// remaining ones are still read; a failing rpAdd or a quitting user ends the loop. The end of the
// answers, RC_NO_MORE, is returned as 0, and other codes go back to the caller unchanged.
int GetFiles2RestoreRetrieve(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src, fileSpec_t* dest,
                             PrivDirTree* tree, int func, void*, void*, fileSpec_t*) {
  // Taken from the request and not from src: in the second query src holds the longer path below
  // the named directory, which would give another position.
  const size_t kept = rpKeptPosition(req->srcFileSpec);
  const bool backup = func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete ||
                      func == func_DirServiceRestore;
  std::vector<char> hl(kHlSize), ll(kLlSize), descr(kDescrSize);
  fileSpec_t* work = fmNewFileSpec("", "", "");
  if (!work) return RC_NO_MEMORY;
  int rc = 0;
  for (;;) {
    uint32_t fsId = 0;
    Attrib attrib, base;
    ServerAttrib sa;
    // Cleared on each turn, so that no value of the previous answer remains in this one.
    memset(&attrib, 0, sizeof attrib);
    memset(&base, 0, sizeof base);
    memset(&sa, 0, sizeof sa);
    int cs = 0, leader = 0;
    if (backup) {
      rc = cuGetBackQryResp(o->sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &attrib, &base, &sa, 0, &cs,
                            &leader, 0, 0, nullptr, nullptr, nullptr);
    } else {
      rc = cuGetArchQryResp(o->sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &attrib, &sa, descr.data(),
                            kDescrSize, 0, 0, nullptr);
    }
    // Freed before rc is looked at, so the list is released on the failing and skipping paths too.
    if (sa.groupList) {
      ZORFREE(sa.groupList);
      sa.groupList = nullptr;
    }
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "GetFiles2RestoreRetrieve(): rc %d from query response, no more responses needed\n", rc);
      break;
    }
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Received query response for file '%s' '%s' '%s'\n",
             orEmpty(src->fs), hl.data(), ll.data());
    // The server's hl and ll must be terminated within the buffers it filled.
    hl[kHlSize - 1] = '\0';
    ll[kLlSize - 1] = '\0';
    const char delim = src->dirDelimiter ? src->dirDelimiter : '/';
    if (unsafeName(hl.data(), ll.data(), delim)) {
      // The object fails; the rest goes on.
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "GetFiles2RestoreRetrieve(): refusing the name '%s' '%s'\n",
               hl.data(), ll.data());
      if (o->callback && o->cbData) {
        rCallBackData* cb = o->cbData;
        cb->fsID = fsId;
        cb->srcFs = src->fs;
        cb->srcHl = hl.data();
        cb->srcLl = ll.data();
        cb->objAttrib = &attrib;
        cb->sess = o->sess;
        const int answer = o->callback(kCbFailed, cb, o->userData, RC_INVALID_PARM, 0, 0.0, 0);
        // The name buffers and attrib belong to this function, so the callback data must not keep
        // pointing at them.
        cb->srcHl = cb->srcLl = nullptr;
        cb->objAttrib = nullptr;
        // Only a quit ends the build; after another answer just this object is left out.
        if (answer == RC_USER_QUIT) {
          rc = answer;
          break;
        }
      }
      continue;
    }
    // An expire without a selection has no destination to work out, so the server's own names are
    // used. Otherwise MakePreservePath fills work, and a nonzero result drops this answer only.
    if (func != func_Backup_Expire || req->selection) {
      if (MakePreservePath(req, hl.data(), ll.data(), src, dest, work, kept, &attrib) != 0) continue;
    } else {
      fmSetFileSpace(work, orEmpty(src->fs));
      fmSetPathName(work, hl.data());
      fmSetFileName(work, ll.data());
    }
    // Backup queries do not send the from and to dates, so the window is applied here. An archive
    // query has already sent them as its bounds.
    if ((func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete) &&
        outsideWindow(req, sa.insDate))
      continue;
    if (func == func_BackupDelete && sa.objType == 2 && req->delType != 2) continue;
    // An answer without a file space id takes the one of the queried specification.
    rc = rpAdd(o, req, fsId ? fsId : src->fsID, src->fs, hl.data(), ll.data(), src->connection,
               static_cast<uint8_t>(src->tsaType), src->nameSpace, work->fs, work->hl, work->ll, &attrib, &sa, 0);
    if (rc != 0) break;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "'%s' '%s' '%s' as '%s' '%s' '%s'\n", orEmpty(src->fs), hl.data(),
             ll.data(), orEmpty(work->fs), orEmpty(work->hl), orEmpty(work->ll));
    // The tree is null unless topDirsMode is set, so directories are collected in that mode only.
    if (tree && (!dest || !req->knownObject)) dtInsDir(tree, hl.data(), nullptr, nullptr, 0);
    req->objectsFound = 1;
  }
  fmDeleteFileSpec(work);
  return rc == RC_NO_MORE ? 0 : rc;
}

// Runs the request's query and, for a request with subdirectories, a second one for what lies
// below the named directory. Both feed the same list through GetFiles2RestoreRetrieve. The work is
// done on copies of the file specifications, which are freed after the second query because the
// lambda still uses dest.
int rpBuildRestList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  fileSpec_t* dest = req->destFileSpec ? fmFileSpecDup(req->destFileSpec, nullptr) : nullptr;
  if (!src || (req->destFileSpec && !dest)) {
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return RC_NO_MEMORY;
  }
  const uint32_t token = req->serverFsTable ? req->serverFsTable->ctGetTocSetToken() : 0;
  // Has to be set before the first query, as the lambda reads it to decide whether the directory
  // tree is passed on.
  if (req->subdir && !req->filesOnly && !req->allFiles) req->topDirsMode = 1;
  nfDate* pit = req->pitPresent ? &req->pitDate : nullptr;
  const int func = req->func;
  int rc = 0;
  auto query = [&](fileSpec_t* q, bool second) -> int {
    int r = cuBeginTxn(o->sess);
    if (r != 0) return r;
    if (func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete) {
      // A table-of-contents token can only be passed through cuBackQryEnh. The plain query is
      // therefore left to the second pass of a request whose token is 0.
      r = second && !token ? cuBackQry(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName,
                                       o->activeState, 1, pit, 0)
                           : cuBackQryEnh(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName,
                                          o->activeState, 1, pit, 0, token, 0);
    } else if (func == func_Retrieve || func == func_RetentionEvent) {
      nfDate lower, upper;
      dateSetMinusInfinite(&lower);
      dateSetPlusInfinite(&upper);
      // The request's window goes into the first pair of dates, with an infinite date for an end
      // that is not given; the second pair is left open.
      r = cuArchQry(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName, 1,
                    req->fromDatePresent ? &req->fromDate : &lower, req->toDatePresent ? &req->toDate : &upper,
                    &lower, &upper, req->description);
    } else {
      return rpNotBuilt("rpBuildRestList for this function");
    }
    if (r == 0) r = o->sess->sessFlushVerb();
    if (r != 0) return r;
    return GetFiles2RestoreRetrieve(o, req, q, dest, req->topDirsMode ? o->dirTree : nullptr, func, nullptr,
                                    nullptr, nullptr);
  };
  rc = query(src, false);
  // Nothing matched is no reason to stop here, since objects may exist below a directory that
  // itself gave no answer.
  if ((rc == 0 || rc == RC_NOTHING_MATCHED) && req->subdir &&
      (func == func_Restore || func == func_Retrieve || func == func_RetentionEvent || func == func_BackupDelete)) {
    // Everything below the named directory: the low-level name joins the path and
    // every name below matches.
    fileSpec_t* below = fmFileSpecDup(src, nullptr);
    if (!below) {
      rc = RC_NO_MEMORY;
    } else {
      const std::string path = std::string(orEmpty(src->hl)) + orEmpty(src->ll);
      const char all[3] = {src->dirDelimiter ? src->dirDelimiter : '/', '*', '\0'};
      fmSetPathName(below, path.c_str());
      fmSetFileName(below, all);
      const int r2 = query(below, true);
      fmDeleteFileSpec(below);
      // A real failure of the second query replaces the first result, and a success turns an
      // earlier nothing matched into 0. If the second query matches nothing, the first result
      // stands.
      if (r2 != 0 && r2 != RC_NOTHING_MATCHED) rc = r2;
      else if (r2 == 0 && rc == RC_NOTHING_MATCHED) rc = 0;
    }
  }
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  // Entries already in the list leave something to restore, so nothing matched is then not
  // reported.
  if (rc == RC_NOTHING_MATCHED && rmGetListSize(o) > 0) rc = 0;
  return rc;
}
