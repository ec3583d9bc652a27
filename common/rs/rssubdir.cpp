// Subdirectory walks over a local or a server directory tree.
#include "common/rs/rssubdir.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/tree/dirtree.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuarch.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/scan/fiodir.h"
#include "common/mem/mempool.h"
#include "common/cu/cuobjverb.h"
#include "common/opt/optstore.h"
#include "common/rs/rsquery.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// The walk of this thread, not one of the process: the listing state of dtGetSubDir is the
// thread's, so a walk begun on a second thread would free the tree under the first one's
// listing (a use after free).
thread_local PrivDirTree* theTree = nullptr;

// Clearing the pointer makes a repeated call harmless, and a null theTree is what nextOfWalk reads
// as "no walk open".
void dropTree() {
  if (theTree) dtDestroy(theTree);
  theTree = nullptr;
}

// Starts the listing; the tree goes when it fails.
int startWalk(char* path, const char** name, Attrib** attrib, ServerAttrib** srvAttrib, int* count) {
  int depth = 0, last = 0;
  // Passing the tree starts a new listing; nextOfWalk passes null instead, which continues the
  // listing begun here.
  const int rc = dtGetSubDir(theTree, path, name, attrib, srvAttrib, &depth, &last);
  if (rc != 0) {
    dropTree();
    return rc;
  }
  if (count) *count = static_cast<int>(dtCountSubDirs(theTree));
  return 0;
}

int nextOfWalk(char* path, const char** name, Attrib** attrib, ServerAttrib** srvAttrib, int* depth, int* last) {
  // Once the end or a failure has destroyed the tree, further calls keep answering RC_NO_MORE.
  if (!theTree) return RC_NO_MORE;
  const int rc = dtGetSubDir(nullptr, path, name, attrib, srvAttrib, depth, last);
  // The ordinary end is a non-zero code too, so a walk read to its end needs no closing call.
  if (rc != 0) dropTree();
  return rc;
}

// Inserts every subdirectory below rel (a path below the file space) into the tree.
int hlGetClntSubDir(policyObject_t* policy, const char* fsName, std::string* rel) {
  // Each level of the recursion has its own pool. It holds this directory's entry list, which the
  // loop still reads after returning from a child, so it is destroyed only after the loop.
  const int pool = ZORPCREATE(4);
  if (pool < 0) return RC_NO_MEMORY;
  fileSpec_t* fspec = fmNewFileSpec(fsName, rel->c_str(), "");
  if (!fspec) {
    ZORPDESTROY(pool);
    return RC_NO_MEMORY;
  }
  fileNameLimits limits{};
  limits.maxName = 256;
  limits.maxPath = 6000;
  S_DirEntNode* dirs = nullptr;
  int rc = fioGetDirEntries2(policy, pool, pool, fspec, &dirs, nullptr, 1, 1, &limits, 1, 1, 0, 1, nullptr,
                             cliType_t{}, nullptr);
  fmDeleteFileSpec(fspec);
  for (S_DirEntNode* d = dirs; rc == 0 && d; d = d->next) {
    // One string serves the whole recursion: the name is appended, the child scanned, and the
    // length cut back. With rel "/a" and entry "/b", the child sees "/a/b" and resize(2) restores
    // "/a" for the next sibling.
    const size_t keep = rel->size();
    rel->append(d->name);
    // A path of exactly 1,024 bytes passes. A longer one ends the whole walk, because no caller up
    // the recursion forgives this code.
    if (rel->size() > HL_CLNT_PATH_MAX) {
      rc = RC_PATH_TOO_LONG;
      break;
    }
    // Inserted before the descent, so the directory is in the tree even if its contents turn out
    // to be unreadable.
    if (dtInsDir(theTree, rel->c_str(), &d->attr, nullptr, 0) < 0) {
      rc = RC_NO_MEMORY;
      break;
    }
    rc = hlGetClntSubDir(policy, fsName, rel);
    // For a subdirectory these two codes mean only that its contents are left out, and its
    // siblings are still scanned. The same codes from the file space's top directory reach
    // hlGetFirstClntSubDir unchanged and end the walk.
    if (rc == RC_NO_VOLUME_MATCH || rc == RC_ACCESS_DENIED) rc = 0;
    if (rc != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "hlGetClntSubDir(): %s ended with %d\n", rel->c_str(), rc);
    rel->resize(keep);
  }
  ZORPDESTROY(pool);
  return rc;
}

// A fresh tree for the walk of this thread, replacing one left by an abandoned walk.
bool newTree(uint32_t fsId, const char* name) {
  dropTree();
  theTree = dtCreate(fsId, name);
  return theTree != nullptr;
}

// Without a bound nothing is excluded, and an object inserted exactly at the bound is kept. The
// comparison is bytewise, so it relies on nfDate's byte order following date order.
bool afterBound(const ServerAttrib& s) {
  const nfDate* bound = hlGettoDate();
  return bound && memcmp(&s.insDate, bound, sizeof(nfDate)) > 0;
}

// One query over the names fspec gives; every answer within the bound inserted
// (directories with their records, contents by their directory only).  0, 2 when the
// server matched nothing, or the failure.
int collect(Sess_o* sess, uint8_t qryType, fileSpec_t* fspec, uint8_t objType, uint8_t state, uint8_t ordering,
            char* node, char* owner, nfDate* pitDate, bool withRecords) {
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  nfDate low, high;
  // The open range puts no date limit on an archive query; for a backup query its lower end is
  // passed when no pitDate is given.
  dateSetMinusInfinite(&low);
  dateSetPlusInfinite(&high);
  char anyDescr[] = "*";
  if (qryType == HL_QRY_BACKUP)
    rc = cuBackQry(sess, node, fspec, objType, 0, 0, owner, state, ordering, pitDate ? pitDate : &low, 0);
  else
    rc = cuArchQry(sess, node, fspec, objType, 0, 0, owner, ordering, &low, &high, &low, &high, anyDescr);
  // The query has to be flushed out before the loop below starts waiting for its answers.
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  std::vector<char> hl(QR_MAX_HL_ACCEPTED + 2), ll(1025);
  for (;;) {
    Attrib a;
    ServerAttrib s;
    rc = hlGetQryResp(sess, qryType, hl.data(), static_cast<unsigned>(hl.size()), ll.data(),
                      static_cast<unsigned>(ll.size()), &a, &s, 0);
    if (rc != 0) break;
    if (afterBound(s)) continue;
    // For the answer "/a" and "/b", a directory query inserts "/a/b" with its attributes, while a
    // contents query inserts only "/a", the directory that holds the object.
    const std::string dir = withRecords ? std::string(hl.data()) + ll.data() : std::string(hl.data());
    if (withRecords ? dtInsDir(theTree, dir.c_str(), &a, &s, s.objId) < 0
                    : dtInsDir(theTree, dir.c_str(), nullptr, nullptr, 0) < 0) {
      // Answers may still be on their way, so the stream is flushed before the session goes back
      // to the caller.
      cuFlushServerStream(sess);
      return RC_NO_MEMORY;
    }
  }
  // RC_NO_MORE is the normal end of the answers. HL_RC_NOT_FOUND passes through, so that the
  // caller can count it.
  return rc == RC_NO_MORE ? 0 : rc;
}

// Fills the tree from the server; 0, 2 (see hlGetFirstServSubDir) or the failure.
int hlGetServSubDir(Sess_o* sess, uint8_t qryType, uint32_t fsId, uint8_t state, const std::string& below,
                    char* node, char* owner, nfDate* pitDate, uint8_t csType) {
  // One file spec serves all the queries below; only its path and file names change between them.
  fileSpec_t* fspec = fmNewFileSpec("", "", "");
  if (!fspec) return RC_NO_MEMORY;
  fmSetfsID(fspec, fsId);
  fmSetFsCsType(fspec, csType);
  const char delim = fspec->dirDelimiter ? fspec->dirDelimiter : '/';
  const std::string anyBelow = std::string(1, delim) + "*";
  const char* sessOwner = sess->sessGetString(SESS_ATTR_OWNER);
  clientOptions* opts = sess->sessGetOptions();
  // True for a backup walk without a session owner where node is empty or is this client's own.
  // The contents query is then skipped, so at most two queries run.
  const bool ownNode = qryType == HL_QRY_BACKUP && !(sessOwner && *sessOwner) &&
                       (!node || !*node || (opts && strcmp(node, opts->nodeName) == 0));
  int rc = 0, noMatch = 0, queries = 0;
  // Turns "nothing matched" into 0 so that the next query still runs, and keeps the tally for the
  // final result.
  auto counted = [&](int r) {
    ++queries;
    if (r == HL_RC_NOT_FOUND) {
      ++noMatch;
      return 0;
    }
    return r;
  };
  if (qryType == HL_QRY_BACKUP) {
    fmSetFileName(fspec, anyBelow.c_str());
    fmSetPathName(fspec, below.empty() ? "*" : below.c_str());
    rc = counted(collect(sess, qryType, fspec, HL_OBJ_DIR, state, 1, node, owner, pitDate, true));
    if (rc == 0 && !below.empty()) {
      fmSetPathName(fspec, (below + anyBelow).c_str());
      rc = counted(collect(sess, qryType, fspec, HL_OBJ_DIR, state, 1, node, owner, pitDate, true));
    }
  }
  // Finds directories known only through the objects in them: files for a backup walk, directories
  // for an archive walk. It is the only query an archive walk makes.
  if (rc == 0 && !ownNode) {
    fmSetFileName(fspec, "*");
    fmSetPathName(fspec, below.empty() ? "*" : (below + anyBelow).c_str());
    rc = counted(collect(sess, qryType, fspec, qryType == HL_QRY_BACKUP ? HL_OBJ_FILE : HL_OBJ_DIR, state, 2, node,
                         owner, pitDate, false));
  }
  fmDeleteFileSpec(fspec);
  if (rc != 0) return rc;
  // Three queries run only for a backup walk of a non-empty path that is not ownNode. In other
  // cases finding nothing still returns 0.
  return queries == 3 && noMatch == 3 ? HL_RC_NOT_FOUND : 0;
}

}  // namespace

int hlGetFirstClntSubDir(policyObject_t* policy, const char* fsName, char* path, const char** name, Attrib** attrib,
                         int* count) {
  if (!fsName || !path) return RC_INVALID_PARM;  // else dereferenced null
  if (!newTree(0, fsName)) return RC_NO_MEMORY;
  std::string rel;
  int rc = hlGetClntSubDir(policy, fsName, &rel);
  if (rc == 0) {
    fileSpec_t* root = fmNewFileSpec(fsName, "", "");
    Attrib a;
    memset(&a, 0, sizeof a);
    if (!root) {
      rc = RC_NO_MEMORY;
    } else {
      // Failing to read the root's attributes is no error; the walk then goes on without them.
      if (fioGetAttrib(root, &a, 1) == 0 && dtInsDir(theTree, "", &a, nullptr, 0) < 0) rc = RC_NO_MEMORY;
      fmDeleteFileSpec(root);
    }
  }
  if (rc != 0) {
    dropTree();
    return rc;
  }
  return startWalk(path, name, attrib, nullptr, count);
}

int hlGetNextClntSubDir(char* path, const char** name, Attrib** attrib, int* depth, int* last) {
  return nextOfWalk(path, name, attrib, nullptr, depth, last);
}

int hlGetFirstServSubDir(Sess_o* sess, uint8_t qryType, uint32_t fsId, uint8_t state, char* path, const char** name,
                         Attrib** attrib, ServerAttrib** srvAttrib, int* count, char* node, char* owner,
                         nfDate* pitDate, uint8_t csType) {
  if (!sess || !path) return RC_INVALID_PARM;  // else dereferenced null
  if (!newTree(fsId, "server")) return RC_NO_MEMORY;
  // Copied first, because path is also the output buffer that startWalk hands to the listing.
  const std::string below = path;
  int rc = hlGetServSubDir(sess, qryType, fsId, state, below, node, owner, pitDate, csType);
  // The root's own record is wanted only when the walk starts at the top of the file space.
  if (rc == 0 && (below.empty() || (qryType == HL_QRY_BACKUP && below == "/"))) {
    fileSpec_t* root = fmNewFileSpec("", "", "/");
    if (!root) {
      rc = RC_NO_MEMORY;
    } else {
      fmSetfsID(root, fsId);
      fmSetFsCsType(root, csType);
      Attrib a;
      ServerAttrib s;
      const int qrc = hlQryOneObj(sess, HL_QRY_BACKUP, root, state, node, owner, 1, &a, &s, nullptr, nullptr, 2);
      nfDate none;
      memset(&none, 0, sizeof none);
      if (qrc != 0 && qrc != HL_RC_NOT_FOUND) rc = qrc;
      else if (memcmp(&s.insDate, &none, sizeof none) != 0 && dtInsDir(theTree, "", &a, &s, s.objId) < 0)
        rc = RC_NO_MEMORY;
      fmDeleteFileSpec(root);
    }
  }
  if (rc != 0) {
    dropTree();
    return rc;
  }
  return startWalk(path, name, attrib, srvAttrib, count);
}

int hlGetNextServSubDir(char* path, const char** name, Attrib** attrib, ServerAttrib** srvAttrib, int* depth,
                        int* last) {
  return nextOfWalk(path, name, attrib, srvAttrib, depth, last);
}
