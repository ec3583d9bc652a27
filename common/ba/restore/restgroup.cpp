/*
 * Builds restore lists that need more than one server query. A group restore settles the leader's
 * id, lists its members, then queries each chosen member's objects and adds them under that
 * member's file space; running the list is left to the caller. The point-in-time reconciliation
 * first deletes if asked to, then hands each answer to rpBuildOneFile and runs the restore itself.
 * Both go through the session in the restore object, where a transaction is begun before its query
 * and the query is flushed before its answers are read. Working copies of the caller's
 * specifications take the changes made on the way.
 */
#include "common/ba/restore/restgroup.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/group/bagroup.h"
#include "common/ba/restore/restbuild.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restobj.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr uint8_t kAnyLeader = 251;
constexpr uint8_t kGroupMembersQuery = 254;
constexpr uint8_t kAllObjects = 255;
constexpr uint8_t kLeaderOwnObjects = 22;
constexpr size_t kHl = 1025, kLl = 257;

// The file-space name of a local name, or "" when it does not parse.
std::string localFs(const char* name) {
  char fs[1025] = "", path[4097] = "";
  if (!name || psParseLocalFS(name, fs, path, nullptr, 0, nullptr, 0) != 0) return "";
  return fs;
}

// Adds the answers of the group query just sent to the restore list.
int addAnswers(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src) {
  int rc = o->sess->sessFlushVerb();
  if (rc != 0) return rc;
  return GetFiles2RestoreRetrieve(o, req, src, req->destFileSpec, nullptr, req->func, nullptr, nullptr, nullptr);
}

// Renews a copy from the file space of its model with empty path and name.
fileSpec_t* renewFrom(fileSpec_t* model) {
  fileSpec_t* f = fmNewFileSpec(model->fs ? model->fs : "", "", "");
  if (!f) return nullptr;
  fmSetDriveLetter(f, model->driveLetter);
  f->fsIsLocal = model->fsIsLocal;
  return f;
}

}  // namespace

// The first failing code ends the work, but nothing is taken back: entries that earlier members
// put on the restore list stay there.
int rpBuildGroupList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (!o || !req || !req->srcFileSpec) return RC_INVALID_PARM;  // else dereferenced null
  nfDate fromLimit, newest, toLimit;
  dateSetMinusInfinite(&fromLimit);
  dateSetMinusInfinite(&newest);
  dateSetPlusInfinite(&toLimit);
  // A working copy, because fmSetFileSpace below moves it to each member's file space in turn;
  // from here on each return has to release it.
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return RC_NO_MEMORY;
  // Zero stands for a leader not known yet, so a pick of 1 whose id is 0 is looked up on the
  // server as well.
  uint64_t leader = req->groupPick == 1 ? req->groupLeaderId : 0;
  int rc = 0;
  if (leader == 0) {
    nfDate minus;
    dateSetMinusInfinite(&minus);
    rc = cuBeginTxn(o->sess);
    if (rc == 0)
      rc = cuBackQryEnh(o->sess, req->nodeName, src, kAnyLeader, 0, 0, req->ownerName, o->activeState, 1,
                        req->pitPresent ? &req->pitDate : &minus, 0, req->tocSetToken, 0);
    if (rc == 0) rc = o->sess->sessFlushVerb();
    if (rc != 0) {
      printf("rpBuildGroupList: cuBackQryEnh failed with %d\n", rc);
      fmDeleteFileSpec(src);
      return rc;
    }
    std::vector<char> hl(kHl), ll(kLl);
    int lastLeads = 0;
    bool first = true;
    for (;;) {
      Attrib a{}, base{};
      ServerAttrib s{};
      uint32_t fsId = 0;
      int cs = 0, leads = 0;
      rc = cuGetBackQryResp(o->sess, &fsId, hl.data(), kHl, ll.data(), kLl, &a, &base, &s, 0, &cs, &leads, 0, 0,
                            nullptr, nullptr, nullptr);
      // Released before the code is tested, so that a call that ends the loop cannot leave a list
      // behind.
      if (s.groupList) ZORFREE(s.groupList);
      if (rc != 0) break;
      if (first) {
        leader = 0;
        first = false;
      }
      lastLeads = leads;
      // Both limits are inclusive and an absent one does not restrict: an insert date equal to
      // fromDate compares as 0 and stays.
      const bool inRange = (!req->fromDatePresent || dateCmp(&s.insDate, &req->fromDate) >= 0) &&
                           (!req->toDatePresent || dateCmp(&s.insDate, &req->toDate) <= 0);
      if (!inRange) continue;
      // With an active state other than 1 the last answer in range wins. With 1 the latest insert
      // date wins: of 3 May, 9 May and 5 May the second is kept. On equal dates the earlier answer
      // stays, because the test is strict.
      if (o->activeState != 1) {
        leader = s.objId;
      } else if (dateCmp(&s.insDate, &newest) > 0) {
        leader = s.objId;
        newest = s.insDate;
      }
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Group Leader is '%s' %c Id:%lu-%lu\n", ll.data(),
               s.objState == 1 ? 'A' : 'I', static_cast<unsigned long>(leader >> 32),
               static_cast<unsigned long>(leader & 0xFFFFFFFFu));
    }
    if (rc != RC_NO_MORE) {
      fmDeleteFileSpec(src);
      return rc;
    }
    if (!lastLeads) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s is NOT a group leader\n", src->ll ? src->ll : "");
      fmDeleteFileSpec(src);
      return RC_NOTHING_MATCHED;
    }
  }
  LinkedList_t* members = new_LinkedList(gtDeleteGroupItem, 0);
  if (!members) {
    fmDeleteFileSpec(src);
    return RC_NO_MEMORY;
  }
  baQueryGroupLeaders(o->sess, req->nodeName, req->ownerName, src->fsID, leader, src->fsCsType,
                      static_cast<uint32_t>(fmIsCaseSensitive(src)), kGroupMembersQuery, members, 0, 0);
  const std::string filterFs = req->groupPathName && req->groupPathName[0] ? localFs(req->groupPathName) : "";
  std::string keptFs;
  rc = 0;
  for (llNode_t* n = members->llGetNextItem(members, nullptr); n && rc == 0; n = members->llGetNextItem(members, n)) {
    auto* m = static_cast<groupMember_t*>(members->llGetData(members, n));
    // Members in another state get no query of their own. The last of their names that parses as a
    // local file space is kept for the test-flag step after the loop.
    if (m->memberState != 1) {
      if (m->ll && m->ll[0]) {
        const std::string fs = localFs(m->ll);
        if (!fs.empty()) keptFs = fs;
      }
      continue;
    }
    // A member group is named after the file space it holds.
    const std::string memberFs = m->ll ? m->ll : "";
    // Compares over the filter's length and ignores case: the filter /home accepts /HOME and skips
    // /var. A member without a name does not pass a filter.
    if (!filterFs.empty() && strncasecmp(memberFs.c_str(), filterFs.c_str(), filterFs.size()) != 0) continue;
    rc = cuBeginTxn(o->sess);
    if (rc != 0) break;
    fileSpec_t* filter = nullptr;
    if (!filterFs.empty()) filter = fmNewFileSpec(filterFs.c_str(), req->groupPathName, "");
    // Its objects live in their own file space: no file-space id narrows the query.
    rc = cuBackQryGroups(o->sess, req->nodeName, req->ownerName, 0, GROUP_TYPE_PEER, m->objId, kAllObjects, filter,
                         o->activeState, req->tocSetToken, 1, 0);
    if (filter) fmDeleteFileSpec(filter);
    if (rc != 0) {
      printf("rpBuildGroupList: QryGroups for FsID %d failed with %d\n", static_cast<int>(src->fsID), rc);
      break;
    }
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "The members of group %s (%llu) are \n\n", m->ll ? m->ll : "",
             static_cast<unsigned long long>(m->objId));
    // addAnswers works with src, so it has to name this member's file space before the answers are
    // read.
    if (!memberFs.empty()) fmSetFileSpace(src, memberFs.c_str());
    rc = addAnswers(o, req, src);
    // A member without matching objects must not end the loop, which goes on only while rc is 0.
    if (rc == RC_NOTHING_MATCHED) rc = 0;
  }
  delete_LinkedList(members);
  // Runs only under the test flag with value 1 and after a member loop without error: it adds the
  // leader's own objects, with kAllObjects as the state in place of o->activeState.
  if (rc == 0 && TEST_RESTOREFILELIST.on && TEST_RESTOREFILELIST.value == 1) {
    rc = cuBeginTxn(o->sess);
    if (rc == 0)
      rc = cuBackQryGroups(o->sess, req->nodeName, req->ownerName, src->fsID, GROUP_TYPE_PEER, leader,
                           kLeaderOwnObjects, nullptr, kAllObjects, req->tocSetToken, 1, 0);
    if (rc != 0) {
      printf("rpBuildGroupList: QryGroups for FsID %d failed with %d\n", static_cast<int>(src->fsID), rc);
    } else {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Restoring files from %s (%llu)\n", keptFs.c_str(),
               static_cast<unsigned long long>(leader));
      if (!keptFs.empty()) fmSetFileSpace(src, keptFs.c_str());
      rc = addAnswers(o, req, src);
      if (rc == RC_NOTHING_MATCHED) rc = 0;
    }
  }
  fmDeleteFileSpec(src);
  return rc;
}

int rpPitAnswerCopies(fileSpec_t* srcFileSpec, fileSpec_t* destFileSpec, const char* hl, const char* ll,
                      uint32_t fsId, uint8_t csType, fileSpec_t** srcCopy, fileSpec_t** destCopy) {
  *srcCopy = fmFileSpecDup(srcFileSpec, nullptr);
  *destCopy = fmFileSpecDup(destFileSpec, nullptr);
  bool made = *srcCopy && *destCopy;
  // Either copy may be null, so made is tested before one is touched; it also stops the loop after
  // the first setter that fails.
  for (fileSpec_t* f : {*srcCopy, *destCopy}) {
    if (!made) break;
    fmSetFsCsType(f, csType);
    made = fmSetPathName(f, hl) == 0 && fmSetFileName(f, ll) == 0;
  }
  // One failure undoes the pair: both pointers end up null, so the caller has nothing to release.
  // On success the caller owns both copies.
  if (!made) {
    if (*srcCopy) fmDeleteFileSpec(*srcCopy);
    if (*destCopy) fmDeleteFileSpec(*destCopy);
    *srcCopy = *destCopy = nullptr;
    return RC_NO_MEMORY;
  }
  fmSetfsID(*srcCopy, fsId);
  return 0;
}

int rpDoPitRecon(RestorePrivObject_t* o, const char* node, fileSpec_t* srcFileSpec, fileSpec_t* destFileSpec,
                 uint32_t fsId, nfDate fromDate, nfDate pointInTime, int deleteFlag, uint8_t readerOption) {
  if (!o || !srcFileSpec || !destFileSpec) return RC_INVALID_PARM;  // else dereferenced null
  if (CheckSession(o->sess, static_cast<sessLoadPolicy_t>(0)) != 0) return -1;
  std::vector<char> hl(kHl), ll(kLl);
  std::string nodeName = node ? node : "";
  fileSpec_t* src = fmFileSpecDup(srcFileSpec, nullptr);
  fileSpec_t* dest = fmFileSpecDup(destFileSpec, nullptr);
  RestoreSpec_t* work = new_RestoreSpec(-1);
  // Releases whichever of the three exist and passes the code through. It captures by reference,
  // so after dest is swapped below it frees the current one.
  auto cleanup = [&](int rc) {
    if (src) fmDeleteFileSpec(src);
    if (dest) fmDeleteFileSpec(dest);
    if (work) delete_RestoreSpec(work);
    return rc;
  };
  if (!src || !dest || !work) return cleanup(RC_NO_MEMORY);
  // One answer of the reconciliation query into the buffers: 0, or the reader's code.
  Attrib a{}, base{};
  ServerAttrib s{};
  uint8_t action = 0;
  int answerCs = 0;  // the code-set value the reader gives the answer's name
  auto next = [&](uint32_t* answerFs) {
    answerCs = 0;
    int r = cuGetPitReconQryResp(o->sess, answerFs, hl.data(), kHl, ll.data(), kLl, &a, &base, &s, &action,
                                 readerOption, &answerCs, 0);
    // s outlives the call, so the pointer must be cleared too; otherwise a later answer without a
    // list could free the same block twice.
    if (s.groupList) {
      ZORFREE(s.groupList);
      s.groupList = nullptr;
    }
    return r;
  };
  // Kind 1 asks for files and 2 for directories; pass 1 asks for what must not exist and 2 for
  // what must. So query(2, 1) starts the list of directories to delete, which next then reads
  // until endOfList.
  auto query = [&](uint8_t kind, uint8_t pass) {
    int r = cuBeginTxn(o->sess);
    if (r == 0) r = cuPitReconQry(o->sess, nodeName.data(), fsId, kind, pass, &fromDate, &pointInTime);
    if (r == 0) r = o->sess->sessFlushVerb();
    return r;
  };
  auto endOfList = [](int r) { return r == RC_NO_MORE || r == RC_NOTHING_MATCHED; };
  int rc;
  if (deleteFlag) {
    // Files that must not exist.
    if ((rc = query(1, 1)) != 0) return cleanup(rc);
    uint32_t afs = 0;
    while ((rc = next(&afs)) == 0) {
      fmSetfsID(dest, afs);
      fmSetPathName(dest, hl.data());
      fmSetFileName(dest, ll.data());
      fioDelete(dest);
      // The new specification is made before the old one goes, so that on failure cleanup still
      // finds a valid dest to release.
      fileSpec_t* fresh = renewFrom(destFileSpec);
      if (!fresh) return cleanup(RC_NO_MEMORY);
      fmDeleteFileSpec(dest);
      dest = fresh;
    }
    if (!endOfList(rc)) return cleanup(rc);
    // Directories that must not exist, deepest first.
    if ((rc = query(2, 1)) != 0) return cleanup(rc);
    std::vector<fileSpec_t*> dirs;
    while ((rc = next(&afs)) == 0) {
      fileSpec_t* d = fmNewFileSpec(destFileSpec->fs ? destFileSpec->fs : "", hl.data(), ll.data());
      if (!d) {
        for (fileSpec_t* x : dirs) fmDeleteFileSpec(x);
        return cleanup(RC_NO_MEMORY);
      }
      fmSetfsID(d, afs);
      dirs.push_back(d);
    }
    // After a reader error no directory is deleted, as the list may be incomplete; the collected
    // specifications are freed either way.
    if (endOfList(rc)) {
      // Sorted ascending and walked backwards, which is what brings the deepest first: /a/b is
      // deleted before /a.
      std::sort(dirs.begin(), dirs.end(), [](fileSpec_t* x, fileSpec_t* y) { return nodeCompare(x, y) < 0; });
      for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) fioDirDelete(*it);
    }
    for (fileSpec_t* x : dirs) fmDeleteFileSpec(x);
    if (!endOfList(rc)) return cleanup(rc);
  }
  // Objects that must exist, directories first.
  work->initDefaultSpec(work, o->sess, src, dest, 0, 1);
  for (uint8_t kind : {uint8_t{2}, uint8_t{1}}) {
    if ((rc = query(kind, 2)) != 0) return cleanup(rc);
    uint32_t afs = 0;
    while ((rc = next(&afs)) == 0) {
      fileSpec_t *s2 = nullptr, *d2 = nullptr;
      if (rpPitAnswerCopies(srcFileSpec, destFileSpec, hl.data(), ll.data(), afs, static_cast<uint8_t>(answerCs),
                            &s2, &d2) != 0)
        return cleanup(RC_NO_MEMORY);
      if (o->globalData) {
        o->globalData->replaceMode = 4;
        o->globalData->tapePrompt = 1;
        if (kind == 2) o->globalData->overwriteMode = 2;
      }
      work->knownObject = 1;
      // s2 and d2 are released right after this call, so the steps below may use only what work
      // holds.
      rmSetFilespecs(work, s2, d2);
      fmDeleteFileSpec(s2);
      fmDeleteFileSpec(d2);
      rc = rmInitFinalSpec(o, work);
      if (rc == 0) rc = rpBuildOneFile(o, work, &a, &a, &s, 0);
      if (rc != 0) return cleanup(rc);
    }
    if (!endOfList(rc)) return cleanup(rc);
  }
  // The restore runs first, as the argument; cleanup then frees work and returns the result.
  return cleanup(rpDoIt(o, work));
}
