// QUERY GROUP, the system-object versions, QUERY ASR, QUERY and SHOW VSS, TEST VSS and
// the directory-object commands.
#include "client/clc/zrcqgrp.h"

#include "common/ba/group/grptest.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <strings.h>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcrefuse.h"
#include "client/clc/zrctop.h"
#include "client/clc/zrcquery.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/date.h"
#include "common/ut/svc/oper.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kMsgNoOperand = 1079;
constexpr unsigned kMsgMembersInactive = 1957;
constexpr unsigned kMsgNoFunction = 1943;
constexpr unsigned kMsgNoPit = 1093;
constexpr unsigned kMsgNothing = 1092;
constexpr unsigned kMsgNoFs = 1084;
constexpr unsigned kMsgWildMembers = 1081;
constexpr unsigned kMsgSendFailed = 1091;
constexpr unsigned kMsgMemberHead = 11017;
constexpr unsigned kMsgMemberRule = 11018;
// Group leaders are stored with object type 11 (the group backup and the file-group
// query ask for them so); the directory type 2 would find no leader and every group
// listing would wrongly report that nothing matches.
constexpr uint8_t kGroupLeaderType = 11;
constexpr uint8_t kAnyObjectType = 255;
constexpr uint8_t kGroupType = 2;
constexpr uint8_t kMemberType = 254, kAnyState = 255, kActive = 1, kOrdering = 2;
constexpr unsigned kVersionHl = 6001, kVersionLl = 513;  // the query listing's name buffers

bool wild(const char* s) { return s && strpbrk(s, "*?") != nullptr; }

// The selections of the group listing: the leaders that belong to no other group, the
// members that are groups themselves (their ids collected), every member.
constexpr int kSelectLeaders = 1, kSelectMembers = 2, kSelectAll = 3;
constexpr int kSendFailed = -2;

void freeIdCell(void* cell) { zorFree(cell, trSrcFile, __LINE__); }

// The newest insertion date of the group leaders of f (minus infinity when none): 0,
// kSendFailed when the query could not be sent, or the reader's code.
int newestLeaderDate(Sess_o* s, char* node, fileSpec_t* f, char* owner, uint8_t state, nfDate* pit, nfDate* newest) {
  dateSetMinusInfinite(newest);
  cuBeginTxn(s);
  if (cuBackQry(s, node, f, kGroupLeaderType, 0, 0, owner, state, kOrdering, pit, 0) != 0) return kSendFailed;
  std::string hl(kVersionHl, '\0'), ll(kVersionLl, '\0');
  int rc;
  for (;;) {
    Attrib a{};
    ServerAttrib sa{};
    uint32_t fsId = 0;
    int cs = 0, leads = 0;
    rc = cuGetBackQryResp(s, &fsId, hl.data(), kVersionHl, ll.data(), kVersionLl, &a, nullptr, &sa, 0, &cs, &leads, 0,
                          0, nullptr, nullptr, nullptr);
    if (sa.groupList) zorFree(sa.groupList, trSrcFile, __LINE__);
    if (rc != 0) break;
    if (dateCmp(&sa.insDate, newest) > 0) *newest = sa.insDate;
  }
  return rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED ? 0 : rc;
}

// Lists the members of group id in the given selection; subGroups (may be null) gets the
// ids of the members that are groups themselves.  0, or the code of the query or listing.
int listMembers(Sess_o* s, char* node, char* owner, fileSpec_t* f, uint64_t id, int select, LinkedList_t* subGroups,
                int* displayState) {
  cuBeginTxn(s);
  int rc = cuBackQryGroups(s, node, owner, f->fsID, kGroupType, id, kMemberType, nullptr, kAnyState, 0, kOrdering, 0);
  if (rc == 0) rc = PrintQryResp(f, QRY_KIND_GROUP, displayState, select, nullptr, subGroups, nullptr);
  return rc == RC_NOTHING_MATCHED ? 0 : rc;
}

}  // namespace

int QueryGroups(int* lineCount) {
  ZorcGlobalCB_t& c = zorcCB;
  Sess_o* s = c.sess;
  const bool quiet = lineCount != nullptr;
  if (c.opCount < 1) {
    nlfprintf(stderr, kMsgNoOperand);
    return -1;
  }
  if (c.showMembers && c.inactive) {
    nlfprintf(stderr, kMsgMembersInactive);
    return -1;
  }
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return 1;
  }
  if (!s->sessTestFuncMap(SESS_FUNC_GROUPS)) {
    nlprintf(kMsgNoFunction);
    return RC_NO_GROUPS;
  }
  if (c.pitDateGiven && !s->sessTestFuncMap(SESS_FUNC_POINT_IN_TIME)) {
    nlfprintf(stderr, kMsgNoPit);
    return -1;
  }
  const char* operand = c.operandsTyped && c.operandsTyped[0] ? c.operandsTyped[0] : c.operands[0];
  const char* node = s->sessGetString(SESS_ATTR_FROM_NODE);
  operSrvTable_t table{};
  if (c.stable) table = ctOperTable(c.stable);
  std::string fsName(PSOPER_BUF, '\0');
  fileSpec_t* f = parseRestOperand(operand, node && *node ? node : nullptr, &fsName[0], c.stable ? &table : nullptr, s);
  if (!f) {
    if (!quiet) nlfprintf(stderr, kMsgNothing);
    return 0;
  }
  if (f->fsID == NULL_FSID) {
    if (!quiet) nlfprintf(stderr, kMsgNoFs, operand);
    fmDeleteFileSpec(f);
    return quiet ? 0 : -1;
  }
  if (!f->hl || !*f->hl) fmSetPathName(f, "*");
  if (c.showMembers && wild(f->ll)) {
    nlfprintf(stderr, kMsgWildMembers, operand);
    fmDeleteFileSpec(f);
    return -1;
  }
  const uint8_t state = c.inactive ? kAnyState : kActive;
  nfDate pit{};
  dateSetMinusInfinite(&pit);
  if (c.pitDateGiven) pit = c.pitDate;
  char owner[65] = "";
  const char* o = s->sessGetString(SESS_ATTR_FROM_OWNER);
  snprintf(owner, sizeof owner, "%s", o ? o : "");
  char nodeBuf[65] = "";
  snprintf(nodeBuf, sizeof nodeBuf, "%s", node ? node : "");
  char* qNode = nodeBuf[0] ? nodeBuf : nullptr;
  char* qOwner = owner[0] ? owner : nullptr;
  // One group by its name, active versions or a point in time: the newest insertion of
  // its leaders is found first; active versions are listed as of that date.
  nfDate listAt = pit;
  if ((state == kActive || c.pitDateGiven) && !wild(f->ll)) {
    nfDate newest{};
    rc = newestLeaderDate(s, qNode, f, qOwner, state, &pit, &newest);
    if (rc == kSendFailed) {
      nlfprintf(stderr, kMsgSendFailed);
      fmDeleteFileSpec(f);
      return -1;
    }
    if (rc != 0) {
      ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fmDeleteFileSpec(f);
      return -1;
    }
    if (!c.pitDateGiven && state == kActive) listAt = newest;
  }
  cuBeginTxn(s);
  rc = cuBackQry(s, qNode, f, kGroupLeaderType, 0, 0, qOwner, state, kOrdering, &listAt, 0);
  if (rc != 0) {
    nlfprintf(stderr, kMsgSendFailed);
    fmDeleteFileSpec(f);
    return -1;
  }
  int displayState = 0;
  unsigned long leader = 0;
  rc = PrintQryResp(f, QRY_KIND_GROUP, &displayState, kSelectLeaders, &leader, nullptr, nullptr);
  if (rc != 0 && rc != RC_NOTHING_MATCHED) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    fmDeleteFileSpec(f);
    return -1;
  }
  if (c.showMembers && (displayState == 0 || leader == 0)) {
    if (!quiet) nlfprintf(stderr, kMsgNoFs, operand);
    fmDeleteFileSpec(f);
    return -1;
  }
  if (c.showMembers) {
    printf("\n");
    nlprintf(kMsgMemberHead);
    nlprintf(kMsgMemberRule);
    // The members, then the members of each member that is a group itself.
    LinkedList_t* subGroups = new_LinkedList(freeIdCell, 0);
    if (!subGroups) {
      ProcessError2(RC_NO_MEMORY, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fmDeleteFileSpec(f);
      return -1;
    }
    rc = listMembers(s, qNode, qOwner, f, leader, kSelectMembers, subGroups, &displayState);
    for (llNode_t* n = subGroups->llGetNextItem(subGroups, nullptr); n && rc == 0;
         n = subGroups->llGetNextItem(subGroups, n)) {
      const uint64_t id = *static_cast<uint64_t*>(subGroups->llGetData(subGroups, n));
      rc = listMembers(s, qNode, qOwner, f, id, kSelectAll, nullptr, &displayState);
    }
    delete_LinkedList(subGroups);
    if (rc != 0) {
      ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fmDeleteFileSpec(f);
      return -1;
    }
  }
  fmDeleteFileSpec(f);
  return 0;
}

int QueryVSS(Sess_o*, int, void*, int, void*, int) {
  // No volume shadow copies on this platform.
  printf("The QUERY VSS function is only implemented for Windows Server 2003.\n");
  return 0;
}

int vssTestDriver(Sess_o* sess) {
  printf("VSS test driver.\n\n");
  printf("Please select one of the following:\n");
  printf("  1 - Create VSS groups \n");
  printf("Choice : ");
  fflush(stdout);
  char line[10] = {};  // at most 9 characters of the answer
  if (!fgets(line, sizeof line, stdin)) line[0] = '\0';
  printf("\n");
  int n = 0;
  if (sscanf(line, "%d", &n) == 1 && n == 1) vssGroupTestDriver(sess);
  return 0;
}

void RemoveCntrlCharacter(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f) *out++ = *p;
  *out = '\0';
}

namespace {

constexpr unsigned kMaxSysObjTypes = 33;
constexpr unsigned kSkippedTypeA = 32, kSkippedTypeB = 64;
constexpr int kAdOnServer = 1;
constexpr unsigned kMsgNoFilter = 5824;
constexpr unsigned kMsgAdWhole = 5839;
constexpr unsigned kMsgNoMemory = 1075;

// The file space of a system-object type on the server: none on this platform.
ZrcSysObjFsNamer sysObjNamer = nullptr;
const char* sysObjFilespace(unsigned type) { return sysObjNamer ? sysObjNamer(type) : nullptr; }
// The recovery file space on the server: none on this platform.
const char* recoveryFs = nullptr;

}  // namespace

ZrcSysObjFsNamer ZrcSetSysObjFsNamer(ZrcSysObjFsNamer namer) {
  const ZrcSysObjFsNamer old = sysObjNamer;
  sysObjNamer = namer;
  return old;
}

namespace {

// The types of the sub-command in order, 32 and 64 left out.
std::vector<unsigned> sysObjTypes(int subCommand) {
  unsigned types[kMaxSysObjTypes + 1] = {};
  ZrcBuildObjectTypeArray(static_cast<unsigned char>(subCommand), types, kMaxSysObjTypes);
  std::vector<unsigned> v;
  for (unsigned i = 0; i < kMaxSysObjTypes && types[i]; ++i)
    if (types[i] != kSkippedTypeA && types[i] != kSkippedTypeB) v.push_back(types[i]);
  return v;
}

// The walk over the types of one sub-command: the server's file-space table of the
// query node, read once for the first type that names a file space.
struct SysObjWalk {
  char node[65] = "";
  bool loaded = false;
};

// Starts the backup query of the objects of objType in the file space fsName (the
// version selector of INACTIVE, the point-in-time date when set).  0 with *f the
// query's names (the caller deletes them), 1 when there is no such file space on the
// server (the walk ends), or the code of a step, already reported.
int beginTypeQuery(SysObjWalk& w, const char* fsName, uint8_t objType, fileSpec_t** f) {
  ZorcGlobalCB_t& c = zorcCB;
  Sess_o* s = c.sess;
  if (!fsName || !c.stable || !s) return 1;
  if (!w.loaded) {
    const char* from = s->sessGetString(SESS_ATTR_FROM_NODE);
    snprintf(w.node, sizeof w.node, "%s", from ? from : "");
    const char* queryNode = w.node[0] ? w.node : s->sessGetString(SESS_ATTR_NODENAME);
    int rc = c.stable->ctTempSetFromNode(queryNode ? queryNode : "");
    if (rc == 0) rc = c.stable->ctGetTable(s);
    if (rc != 0) {
      ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return rc;
    }
    w.loaded = true;
  }
  _CorrSInfo* e = c.stable->ctFindItem(0, fsName);
  if (!e) return 1;
  *f = fmNewFileSpec(fsName, "*", "/*");
  if (!*f) {
    ProcessError2(RC_NO_MEMORY, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  fmSetfsID(*f, c.stable->ctGetfsID(e));
  fmSetFsCsType(*f, static_cast<uint8_t>(c.stable->ctGetFsCsType(e)));
  nfDate pit{};
  dateSetMinusInfinite(&pit);
  if (c.pitDateGiven) pit = c.pitDate;
  const uint8_t state = c.inactive ? kAnyState : kActive;
  const uint32_t token = c.stable->ctGetTocSetToken();
  char* node = w.node[0] ? w.node : nullptr;
  int rc = cuBeginTxn(s);
  if (rc == 0)
    rc = token ? cuBackQryEnh(s, node, *f, objType, 0, 0, nullptr, state, kOrdering, &pit, 0, token, 0)
               : cuBackQry(s, node, *f, objType, 0, 0, nullptr, state, kOrdering, &pit, 0);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    fmDeleteFileSpec(*f);
    *f = nullptr;
  }
  return rc;
}

void deleteVersion(void* p) { delete static_cast<ZrcSysObjVersion*>(p); }

}  // namespace

int MakeSysObjList(int subCommand, LinkedList_t** list) {
  if (!list) return RC_NO_MEMORY;
  if (!*list) {
    *list = new_LinkedList(deleteVersion, 0);
    if (!*list) return RC_NO_MEMORY;
  }
  const ZorcGlobalCB_t& c = zorcCB;
  SysObjWalk w;
  unsigned added = 0;
  for (unsigned type : sysObjTypes(subCommand)) {
    fileSpec_t* f = nullptr;
    int rc = beginTypeQuery(w, sysObjFilespace(type), kGroupLeaderType, &f);
    if (rc == 1) break;
    if (rc != 0) return rc;
    const char* fs = fmGetActualFileSpace(f);
    for (;;) {
      auto* v = new (std::nothrow) ZrcSysObjVersion;
      if (!v) {
        cuFlushServerStream(c.sess);
        fmDeleteFileSpec(f);
        return RC_NO_MEMORY;
      }
      std::string hl(kVersionHl, '\0'), ll(kVersionLl, '\0');
      Attrib a{};
      uint32_t fsId = 0;
      int cs = 0, groupIndicator = 0;
      rc = cuGetBackQryResp(c.sess, &fsId, hl.data(), kVersionHl, ll.data(), kVersionLl, &a, nullptr, &v->srv, 0,
                            &cs, &groupIndicator, 0, 0, nullptr, nullptr, nullptr);
      if (v->srv.groupList) {
        ZORFREE(v->srv.groupList);
        v->srv.groupList = nullptr;
      }
      if (rc != 0) {
        delete v;
        break;
      }
      if ((c.fromDateGiven && dateCmp(&v->srv.insDate, &c.fromDate) < 0) ||
          (c.toDateGiven && dateCmp(&v->srv.insDate, &c.toDate) > 0)) {
        delete v;
        continue;
      }
      v->fs = fs ? fs : "";
      v->hl = hl.c_str();
      v->ll = ll.c_str();
      v->insDate = v->srv.insDate;
      v->mcNum = a.mcNum;
      if (!(*list)->llInsertAtBottom(*list, v)) {
        delete v;
        cuFlushServerStream(c.sess);
        fmDeleteFileSpec(f);
        return RC_NO_MEMORY;
      }
      ++added;
    }
    fmDeleteFileSpec(f);
    // The responses end with the end of the query or nothing found.
    if (rc != RC_NO_MORE && rc != RC_NOTHING_MATCHED) {
      ProcessError2(rc, c.sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return rc;
    }
  }
  if (added == 0) nlfprintf(stderr, kMsgNothing);
  return 0;
}

int QueryFileGroup(unsigned char subCommand) {
  ZorcGlobalCB_t& c = zorcCB;
  Sess_o* s = c.sess;
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  int displayState = 0;
  SysObjWalk w;
  for (unsigned type : sysObjTypes(subCommand)) {
    // A type whose file space the server does not hold ends the listing.
    fileSpec_t* f = nullptr;
    rc = beginTypeQuery(w, sysObjFilespace(type), kGroupLeaderType, &f);
    if (rc == 1) break;
    if (rc != 0) return rc;
    rc = PrintQryResp(f, QRY_KIND_BACKUP, &displayState, 0, nullptr, nullptr, nullptr);
    fmDeleteFileSpec(f);
    if (rc != 0 && rc != RC_NOTHING_MATCHED) {
      ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return rc;
    }
  }
  if (displayState == 0) nlfprintf(stderr, kMsgNothing);
  return 0;
}

const char* ZrcSetRecoveryFs(const char* name) {
  const char* old = recoveryFs;
  recoveryFs = name;
  return old;
}

int QueryAsr() {
  Sess_o* s = zorcCB.sess;
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  SysObjWalk w;
  fileSpec_t* f = nullptr;
  rc = beginTypeQuery(w, recoveryFs, kAnyObjectType, &f);
  if (rc == 1) {
    nlfprintf(stderr, kMsgNothing);
    return 0;
  }
  if (rc != 0) return rc;
  int displayState = 0;
  rc = PrintQryResp(f, QRY_KIND_BACKUP, &displayState, 0, nullptr, nullptr, nullptr);
  fmDeleteFileSpec(f);
  if (rc != 0 && rc != RC_NOTHING_MATCHED) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  if (displayState == 0) nlfprintf(stderr, kMsgNothing);
  return 0;
}

namespace {

constexpr unsigned kMsgFlagSet = 11490;
constexpr unsigned kMsgFlagClear = 11499;
constexpr uint8_t kDirText = 0, kDirDates = 2;

// The value of one attribute as it is shown; false when it is not shown.
bool dirValue(ZrcDirAttribute& a, bool detail, std::string* value) {
  if (a.kind == kDirText) {
    if (!detail && (a.name == "distinguishedName" || a.name == "lastKnownParent")) return false;
    RemoveCntrlCharacter(a.text.data());
    *value = a.text.c_str();
  } else if (a.kind == kDirDates) {
    value->clear();
    for (const nfDate& d : a.dates) {
      char day[64] = "", time[64] = "";
      dateFmt(&d, day, time);
      if (!value->empty()) *value += ";";
      *value += std::string(day) + " " + time;
    }
  } else {
    *value = a.flag ? clcMsgText(kMsgFlagSet) : clcMsgText(kMsgFlagClear);
  }
  return true;
}

}  // namespace

int ZrcShowDirObjects(LinkedList_t* objects, int* lineCount) {
  const bool detail = zorcCB.detail != 0;
  int rc = 0;
  for (llNode_t* n = objects ? objects->llGetNextItem(objects, nullptr) : nullptr; n && rc != RC_USER_QUIT;
       n = objects->llGetNextItem(objects, n)) {
    auto* o = static_cast<ZrcDirObject*>(objects->llGetData(objects, n));
    for (ZrcDirAttribute& a : o->attributes) {
      std::string value;
      if (!dirValue(a, detail, &value)) continue;
      const std::string line = a.name + ": " + value + "\n";
      rc = ZrcDisplayResp(line.c_str(), lineCount);
      if (rc == RC_USER_QUIT) break;
    }
    if (rc != RC_USER_QUIT) rc = ZrcDisplayResp("\n", lineCount);
  }
  return rc;
}

int QueryActiveDirectory(Sess_o* sess, char* searchFilter) {
  const ZorcGlobalCB_t& c = zorcCB;
  if (c.adLocation == kAdOnServer && !TEST_ADLDAPNTDSPATH.on) {
    if (!searchFilter || !*searchFilter) {
      nlprintf(kMsgNoFilter);
      return kMsgNoFilter;
    }
    char workLocation[1025] = "";
    int rc = ZrcRestoreADDatabase(sess, workLocation);
    if (rc != 0) return rc;
  }
  int pool = zorpCreate(0, trSrcFile, __LINE__);
  LinkedList_t* objects = pool == -1 ? nullptr : new_LinkedList(nullptr, 0);
  if (!objects) {
    if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
    nlprintf(kMsgNoMemory, trSrcFile, static_cast<unsigned>(__LINE__));
    return RC_NO_MEMORY;
  }
  int lines = 0;
  int rc = ZrcDisplayResp("\n", &lines);
  // The directory search is not available here: the list of objects stays empty.
  if (rc != RC_USER_QUIT) rc = ZrcShowDirObjects(objects, &lines);
  delete_LinkedList(objects);
  zorpDestroy(pool, trSrcFile, __LINE__);
  return rc;
}

int RestoreActiveDirectory(Sess_o* sess, char* operand) {
  const ZorcGlobalCB_t& c = zorcCB;
  if (!operand || !*operand || strcasecmp(operand, "name=*") == 0 || strncasecmp(operand, "dc=", 3) == 0) {
    nlprintf(kMsgAdWhole);
    return -1;
  }
  if (c.adLocationGiven && c.adLocation == kAdOnServer) return ZrcRestoreADObjects(sess);
  return ZrcRestoreTombstoneObjects(sess);
}
