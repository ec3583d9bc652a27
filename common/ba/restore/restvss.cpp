/*
 * Builds restore lists for backups made of groups, by asking the server for the members of a group
 * and passing the answers to the common list building. The component list supplies a group leader
 * id per backup destination; each lookup opens a transaction on the object's session, sends one
 * group query and has its answers read before the next query goes out. One builder collects the
 * XML descriptions, one takes a flat list of components, and one follows sub-groups by calling
 * itself. A further routine reads image details into a response record instead of building a list.
 */
#include "common/ba/restore/restvss.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/restore/restbuild.h"
#include "common/ba/restore/restobj.h"
#include "common/com/sess.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/pol/polset.h"
#include "common/rs/rsrequest.h"
#include "common/string/DStringUtils.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/piimage.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr uint8_t kMembers = 255;
constexpr uint8_t kAllObjects = 251;
constexpr uint8_t kXmlMembers = 22;
constexpr uint8_t kAnyState = 255;
constexpr unsigned kMsgNoObjects = 1997;
// A component's restore flags that ask for a list of its sub-objects.
constexpr int32_t kCompSubObjects = 0x8, kCompSubObjectsToo = 0x20;
constexpr char kXmlGroup[] = "\\VSS_METADATA";
constexpr char kFsWriter[] = "Korvault File System Writer";
constexpr size_t kHl = 1025, kLl = 257;

// hi and lo split a 64-bit id for the two-part form in the traces and the two id fields of the
// image response: 0x100000002 gives 1 and 2.
unsigned hi(uint64_t id) { return static_cast<unsigned>(id >> 32); }
unsigned lo(uint64_t id) { return static_cast<unsigned>(id & 0xFFFFFFFFu); }

uint32_t tokenOf(RestoreSpec_t* req) {
  return req->serverFsTable ? req->serverFsTable->ctGetTocSetToken() : 0;
}

// leaderIds is indexed by the backup destination, and a value of 5 or more falls back to slot 0:
// destination 2 reads slot 2, destination 7 reads slot 0. Code that fills a component must use the
// same rule, or the id is not found again.
uint64_t leaderOf(const RestoreSpec_t* req, const vssComponent_t* c) {
  return c->leaderIds[req->backupDest < 5 ? req->backupDest : 0];
}

// Opens a transaction and queries the members of group id with the selection.
int queryGroup(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src, uint64_t id, uint8_t selection,
               const char* who, bool olderForm = false) {
  int rc = cuBeginTxn(o->sess);
  if (rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): cuBeginTxn() failed with rc=%d\n", who, rc);
    return rc;
  }
  rc = cuBackQryGroups(o->sess, req->nodeName, req->ownerName, src->fsID, GROUP_TYPE_PEER, id, selection, nullptr,
                       kAnyState, tokenOf(req), 1, 0);
  if (rc == 0) rc = o->sess->sessFlushVerb();
  if (rc != 0 && olderForm)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): cuBackQryGroups() for failed, rc = '%d'\n", who, rc);
  else if (rc != 0)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): cuBackQryGroups() failed with rc=%d\n", who, rc);
  return rc;
}

// One answer of the group query just sent: 0 with its names, leader mark and id, or the end code.
struct GroupAnswer {
  std::vector<char> hl = std::vector<char>(kHl), ll = std::vector<char>(kLl);
  int leads = 0;
  uint64_t id = 0;
};
int nextAnswer(RestorePrivObject_t* o, GroupAnswer* g) {
  Attrib a{}, base{};
  ServerAttrib s{};
  uint32_t fsId = 0;
  int cs = 0;
  g->leads = 0;
  const int rc = cuGetBackQryResp(o->sess, &fsId, g->hl.data(), kHl, g->ll.data(), kLl, &a, &base, &s, 0, &cs,
                                  &g->leads, 0, 0, nullptr, nullptr, nullptr);
  if (s.groupList) ZORFREE(s.groupList);
  g->id = s.objId;
  return rc;
}

// The source copy and trace lines of one routine.
struct Scope {
  const char* who;
  // Points at the routine's own result, which the destructor reads on the way out. An early return
  // therefore assigns first, as in "return rc = RC_NO_MEMORY", so that the exit trace shows the
  // code really returned.
  int* rc;
  Scope(const char* w, int* r) : who(w), rc(r) { TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s: Entering...\n", who); }
  ~Scope() { TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s: Exiting, rc='%d'...\n", who, *rc); }
};

// The id of the XML group beside the first component's group (*xml): 0, 2 when there is
// none, or the failing call's code.
int findXmlGroup(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src, const char* who, uint64_t* xml) {
  // Only the first component is looked at; its leader stands for the whole request. *xml must be 0
  // on entry, because a 0 afterwards is what says that no group was found.
  LinkedList_t* comps = req->componentList;
  llNode_t* first = comps ? comps->llGetNextItem(comps, nullptr) : nullptr;
  if (!first) return RC_NOTHING_MATCHED;
  const uint64_t leader = leaderOf(req, static_cast<vssComponent_t*>(comps->llGetData(comps, first)));
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Issuing query for node:'%s' owner:'%s'\n", req->nodeName ? req->nodeName : "",
           req->ownerName ? req->ownerName : "");
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "fsID: %lu\n\tfs:'%s' hl:'%s' ll:'%s', groupID: <%d.%d>\n",
           static_cast<unsigned long>(src->fsID), src->fs ? src->fs : "", src->hl ? src->hl : "",
           src->ll ? src->ll : "", hi(leader), lo(leader));
  int rc = queryGroup(o, req, src, leader, kAllObjects, who);
  GroupAnswer g;
  // The loop does not stop at a match but reads on to the end code, so no answers are left over in
  // the session; if several match, the last one counts.
  while (rc == 0 && (rc = nextAnswer(o, &g)) == 0)
    if (strcmp(g.ll.data(), kXmlGroup) == 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Found XML group.\n", who);
      *xml = g.id;
    }
  if (rc != RC_NO_MORE && rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): cuGetBackQryResp() failed with rc=%d\n", who, rc);
    return rc;
  }
  if (*xml == 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): XML file group not found.\n", who);
    return RC_NOTHING_MATCHED;
  }
  return 0;
}

}  // namespace

int rpBuildVssXmlFileList(void* restoreObj, RestoreSpec_t* req) {
  int rc = 0;
  Scope scope("rpBuildVssXmlFileList", &rc);
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  // Without them the routine would dereference null.
  if (!o || !req || !req->srcFileSpec) return rc = RC_INVALID_PARM;
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return rc = RC_NO_MEMORY;
  // A request that names its XML group is not searched for it.
  uint64_t xml = req->groupLeaderId;
  if (xml == 0) rc = findXmlGroup(o, req, src, scope.who, &xml);
  if (rc != 0) {
    fmDeleteFileSpec(src);
    return rc;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): XML file group <%d.%d>.\n", scope.who, hi(xml), lo(xml));
  // The first try asks for XML members only. When it matches nothing, the same group is asked
  // again for its plain members; another failure is returned without a second try.
  rc = queryGroup(o, req, src, xml, kXmlMembers, scope.who);
  if (rc == 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): The members of group <%d.%d> are \n", scope.who, hi(xml),
             lo(xml));
    rc = GetFiles2RestoreRetrieve(o, req, src, req->destFileSpec, nullptr, req->func, nullptr, nullptr, nullptr);
  }
  if (rc == RC_NOTHING_MATCHED) {
    // Descriptions of older backups are plain members of the group.
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Look for pre-KVT 5.5 XML files...\n", scope.who);
    // The second query gets a new copy of the source specification, not the one already handed to
    // the list building. The old copy is freed first, so the early return below has nothing left
    // to free.
    fmDeleteFileSpec(src);
    src = fmFileSpecDup(req->srcFileSpec, nullptr);
    if (!src) return rc = RC_NO_MEMORY;
    rc = queryGroup(o, req, src, xml, kMembers, scope.who, true);
    if (rc == 0)
      rc = GetFiles2RestoreRetrieve(o, req, src, req->destFileSpec, nullptr, req->func, nullptr, nullptr, nullptr);
  }
  fmDeleteFileSpec(src);
  return rc;
}

int rpBuildVssComponentFileList(void* restoreObj, RestoreSpec_t* req, LinkedList_t* comps) {
  int rc = 0;
  Scope scope("rpBuildVssComponentFileList", &rc);
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!comps || comps->llIsEmpty(comps)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): No groups to restore.\n", scope.who);
    return rc = RC_NOTHING_MATCHED;
  }
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return rc = RC_NO_MEMORY;
  fileSpec_t* filter = nullptr;
  for (llNode_t* n = comps->llGetNextItem(comps, nullptr); n && rc == 0; n = comps->llGetNextItem(comps, n)) {
    auto* c = static_cast<vssComponent_t*>(comps->llGetData(comps, n));
    const uint64_t id = leaderOf(req, c);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Getting files and groups for '%d.%d'.\n", scope.who, hi(id), lo(id));
    // The directory database is restored from its one file; the filter stays for the
    // components after it.
    if (!filter && c->name && strstr(c->name, "NTDS")) {
      filter = fmNewFileSpec("", "", "ntds.dit");
      if (!filter) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): No memory.\n", scope.who);
        const std::string line = std::string(scope.who) + "(): No memory.\n";
        LogMsg(line.c_str());
        rc = RC_NO_MEMORY;
        break;
      }
    }
    rc = queryGroup(o, req, src, id, kMembers, scope.who);
    if (rc != 0) break;
    // filter is null until a component with NTDS in its name is reached: for components A, NTDS
    // and B, the first is listed without a filter and the other two with ntds.dit.
    rc = GetFiles2RestoreRetrieve(o, req, src, req->destFileSpec, nullptr, req->func, nullptr, nullptr, filter);
    // A component without matching files does not fail the request: a list whose components are
    // all empty gives 0, while an empty list gave RC_NOTHING_MATCHED above.
    if (rc == RC_NOTHING_MATCHED) rc = 0;
    else if (rc != 0) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): GetFiles2RestoreRetrieve() failed rc=%d\n", scope.who, rc);
  }
  if (filter) fmDeleteFileSpec(filter);
  fmDeleteFileSpec(src);
  return rc;
}

// Lists each component's files, then gathers its sub-groups into a temporary component list and
// calls itself on that, so nested groups are followed down as well. The recursion ends at a group
// none of whose answers is a leader; the XML group does not count.
int rpBuildVssFileList(void* restoreObj, RestoreSpec_t* req, LinkedList_t* comps) {
  int rc = 0;
  Scope scope("rpBuildVssFileList", &rc);
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!comps || comps->llIsEmpty(comps)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): No groups to restore.\n", scope.who);
    return rc = RC_NOTHING_MATCHED;
  }
  if (req->backupDest == 1 || req->backupDest == 4) return rc = 0;  // local copies: nothing to ask
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return rc = RC_NO_MEMORY;
  // Each component's own flags replace the request's while its files are listed. From here on
  // errors leave the loop by break rather than return, so that the flags are put back and src is
  // freed at the end.
  const int32_t savedFlags = req->restFlags;
  for (llNode_t* n = comps->llGetNextItem(comps, nullptr); n && rc == 0; n = comps->llGetNextItem(comps, n)) {
    auto* c = static_cast<vssComponent_t*>(comps->llGetData(comps, n));
    req->restFlags = c->restoreFlags;
    // Either bit is enough. The component and the request share the one list, so entries added
    // through req->subGroupList also appear in c->subObjects.
    if (c->restoreFlags & (kCompSubObjects | kCompSubObjectsToo)) {
      // In the request's pool: the list and its elements go with the request.
      LinkedList_t* subObjects = new_LinkedList(nullptr, req->poolHandle);
      if (!subObjects) {
        rc = RC_NO_MEMORY;
        break;
      }
      c->subObjects = subObjects;
      req->subGroupList = subObjects;
    }
    const uint64_t id = leaderOf(req, c);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Getting files and groups for '%d.%d'.\n", scope.who, hi(id), lo(id));
    rc = queryGroup(o, req, src, id, kMembers, scope.who);
    if (rc != 0) break;
    rc = GetFiles2RestoreRetrieve(o, req, src, req->destFileSpec, nullptr, req->func, nullptr, nullptr, nullptr);
    if (rc == RC_NOTHING_MATCHED) {
      if (c->noticeWhenEmpty) nlprintf(kMsgNoObjects, c->name ? c->name : "");
      rc = 0;
    } else if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): GetFiles2RestoreRetrieve() failed rc=%d\n", scope.who, rc);
      break;
    }
    if (c->noSubGroups) continue;
    // The component's sub-groups, each restored the same way.
    rc = queryGroup(o, req, src, id, kAllObjects, scope.who);
    if (rc != 0) break;
    // The list owns the elements put in it and frees them through StandardFreeDestructor. An
    // element that could not be inserted is not yet its own and is freed by hand below.
    LinkedList_t* subs = new_LinkedList(StandardFreeDestructor, 0);
    if (!subs) {
      rc = RC_NO_MEMORY;
      break;
    }
    GroupAnswer g;
    // The answers are all read into subs before a sub-group is queried, since the nested call
    // starts transactions of its own on the same session.
    while ((rc = nextAnswer(o, &g)) == 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): FS=<%s>, HL=<%s>, LL=<%s>, obj ID=<%d.%d>, GroupLeader=<%d>\n",
               scope.who, src->fs ? src->fs : "", g.hl.data(), g.ll.data(), hi(g.id), lo(g.id), g.leads);
      if (strcmp(g.ll.data(), kXmlGroup) == 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Skipping XML group.\n", scope.who);
        continue;
      }
      if (!g.leads) continue;
      auto* sub = static_cast<vssComponent_t*>(ZORCALLOC(1, sizeof(vssComponent_t)));
      if (!sub || !subs->llInsertAtBottom(subs, sub)) {
        if (sub) ZORFREE(sub);
        delete_LinkedList(subs);
        // The break leaves only the answer loop, so a null subs tells the code after it that the
        // list is already gone and the component loop must end too.
        subs = nullptr;
        rc = RC_NO_MEMORY;
        break;
      }
      // Written to the slot leaderOf reads, since the nested call sees the same backupDest. The
      // other fields stay zero, so the sub-group has no restore flags and no name, and prints no
      // notice when empty.
      sub->leaderIds[req->backupDest < 5 ? req->backupDest : 0] = g.id;
      sub->noSubGroups = 0;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Added group to the list.\n", scope.who);
    }
    if (!subs) break;
    if (rc != RC_NO_MORE && rc != RC_NOTHING_MATCHED) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): cuGetBackQryResp() failed with rc=%d\n", scope.who, rc);
      delete_LinkedList(subs);
      break;
    }
    rc = 0;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Found '%d' subGroups\n", scope.who,
             static_cast<int>(subs->llGetNumItems(subs)));
    if (!subs->llIsEmpty(subs)) {
      rc = rpBuildVssFileList(o, req, subs);
      if (rc == RC_NOTHING_MATCHED) rc = 0;
      else if (rc != 0) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): rpBuildVssFileList() failed, rc='%d'\n", scope.who, rc);
    }
    delete_LinkedList(subs);
  }
  req->restFlags = savedFlags;
  fmDeleteFileSpec(src);
  return rc;
}

int GetVSSImageInfo(void* restoreObj, RestoreSpec_t* req, LinkedList_t* comps, piImgGetQueryRespOut* resp) {
  int rc = 0;
  Scope scope("GetVSSImageInfo", &rc);
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!comps || comps->llIsEmpty(comps)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): No groups to restore.\n", scope.who);
    return rc = RC_NOTHING_MATCHED;
  }
  // Without them the routine would dereference null.
  if (!o || !req || !req->srcFileSpec || !resp) return rc = RC_INVALID_PARM;
  // Cleared before the search, so a caller who gets 0 although no answer came finds structVersion
  // 0 instead of 2.
  memset(resp, 0, sizeof *resp);
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return rc = RC_NO_MEMORY;
  const int32_t savedFlags = req->restFlags;
  std::vector<char> hl(kHl), ll(kLl);
  for (llNode_t* n = comps->llGetNextItem(comps, nullptr); n && rc == 0; n = comps->llGetNextItem(comps, n)) {
    auto* c = static_cast<vssComponent_t*>(comps->llGetData(comps, n));
    // Here the flag skips the component altogether, while rpBuildVssFileList skips only its
    // sub-groups.
    if (c->noSubGroups) continue;
    rc = queryGroup(o, req, src, leaderOf(req, c), kMembers, scope.who);
    // Each answer overwrites the one before, across components too: with two components of one
    // image each, resp ends up describing the second one's. The loop ends at the break, on the
    // first nonzero code.
    while (rc == 0) {
      Attrib a{}, base{};
      ServerAttrib s{};
      uint32_t fsId = 0;
      int cs = 0, leads = 0;
      unsigned char info[PI_IMG_OBJINFO_LEN];
      // Passed by address and read back as the length received, so the buffer's size is set again
      // for each answer.
      int16_t infoLen = static_cast<int16_t>(sizeof info);
      rc = cuGetBackQryResp(o->sess, &fsId, hl.data(), kHl, ll.data(), kLl, &a, &base, &s, 0, &cs, &leads, 0, 0, info,
                            &infoLen, nullptr);
      if (s.groupList) ZORFREE(s.groupList);
      if (rc != 0) break;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): FS=<%s>, HL=<%s>, LL=<%s>, obj ID=<%d.%d>\n", scope.who,
               src->fs ? src->fs : "", hl.data(), ll.data(), hi(s.objId), lo(s.objId));
      // Cleared again for each answer, so that an earlier answer's management class does not
      // remain when this one has none.
      memset(resp, 0, sizeof *resp);
      resp->structVersion = 2;  // the record kind
      resp->queryType = 1;      // one response
      StrCopyTrunc(resp->fsName, sizeof resp->fsName, src->fs);
      StrCopyTrunc(resp->hlName, sizeof resp->hlName, hl.data());
      StrCopyTrunc(resp->llName, sizeof resp->llName, ll.data());
      resp->state = s.objState;
      resp->objType = s.objType;
      if (a.mgmtClass) StrCopyTrunc(resp->mgmtClass, sizeof resp->mgmtClass, a.mgmtClass->name);
      resp->objIdHi = hi(s.objId);
      resp->objIdLo = lo(s.objId);
      // A negative length counts as 0, so that the conversion to unsigned does not turn -1 into a
      // huge copy length.
      const unsigned len = infoLen > 0 ? static_cast<unsigned>(infoLen) : 0;
      resp->objInfoLen = static_cast<uint16_t>(len);
      memcpy(resp->objInfo, info, len);
      dateNfdateToDsdate(&s.insDate, &resp->backupDate);
      dateNfdateToDsdate(&s.expDate, &resp->expireDate);
    }
    if (rc == RC_NOTHING_MATCHED || rc == RC_NO_MORE) rc = 0;
    else if (rc != 0) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): cuGetBackQryResp() failed with rc=%d\n", scope.who, rc);
  }
  req->restFlags = savedFlags;
  fmDeleteFileSpec(src);
  return rc;
}

bool rpIsFsWriterSource(const RestoreSpec_t* req) {
  // The writer's name may stand anywhere in the file space name; a request without a source or a
  // file space name gives false.
  return req && req->srcFileSpec && req->srcFileSpec->fs && strstr(req->srcFileSpec->fs, kFsWriter) != nullptr;
}

int GetRealLocalFS(RestoreSpec_t* req, char* name) {
  (void)name;
  int rc = 0;
  Scope scope("GetRealLocalFS", &rc);
  if (!req || !req->realLocalFs || TEST_RESTOREORIGMACHINE.on) return 0;
  char* work = static_cast<char*>(ZORMALLOC(1025));
  if (!work) {
    char* text = nullptr;
    nlLogMessage(&text, 5250, "GetRealLocalFS", "Unexpected error from GetRealLocalFS()", RC_NO_MEMORY, "restproc",
                 __LINE__);
    // text is set by the call through its address and freed here; it may have stayed null.
    if (text) ZORFREE(text);
    return rc = RC_NO_MEMORY;
  }
  ZORFREE(work);
  return 0;
}
