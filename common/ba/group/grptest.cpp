/*
 * Interactively builds a tree of group leaders on the server, three tiers deep: a top group, its
 * levels and their members. The driver turns console answers into an in-memory description, which
 * createGroupStructure walks from the top down, writing in the group ids that creation returns.
 * Those ids are the state the steps share: a lower tier is created with its parent's id, so
 * parents must come first. Any group type but 1 also needs a base group that already exists under
 * the same name. The tree is printed only after the whole creation succeeded.
 */
#include "common/ba/group/grptest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ba/group/bagroup.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"

namespace {

constexpr uint64_t kTestSize = 4096;  // the size every test group carries

// One answer line of at most 10 characters; the default when it is empty.
std::string ask(const char* prompt, const char* dflt) {
  fputs(prompt, stdout);
  fflush(stdout);
  char line[64];
  if (!fgets(line, sizeof line, stdin)) return dflt;
  // No newline in the buffer means the answer was longer than 63 characters. The rest is drained
  // here, or it would be taken as the answer to the next prompt.
  if (!strchr(line, '\n')) {
    int c;
    while ((c = getchar()) != '\n' && c != EOF) {
    }
  }
  std::string a(line, strcspn(line, "\r\n"));
  if (a.size() > 10) a.resize(10);
  return a.empty() ? dflt : a;
}

// Kind 1 with index 0 gives "/LEVEL1_0". The leading slash lets names be appended directly to a
// path.
std::string levelName(int kind, size_t index) {
  char b[32];
  snprintf(b, sizeof b, "%s%s%d_%d", "/", "LEVEL", kind, static_cast<int>(index));
  return b;
}

void printOne(const grpMemberFormat_t& m, const char* tabs) {
  char date[32];
  snprintf(date, sizeof date, "%04u/%02u/%02u ", GetTwo(m.date.year), m.date.mon, m.date.day);
  char time[16];
  snprintf(time, sizeof time, "%02u:%02u:%02u", m.date.hour, m.date.min, m.date.sec);
  printf("%s Backup Date: '%s%s' \n", tabs, date, time);
  printf("%s HL:'%s'\n", tabs, m.hl.c_str());
  printf("%s LL:'%s'\n", tabs, m.ll.c_str());
  printf("%s objType:'%d'\n", tabs, m.objType);
  printf("%s objId:'%lld'\n", tabs, static_cast<long long>(m.groupId));
  printf("%s size:'%lld'\n", tabs, static_cast<long long>(m.size));
}

int exitLine(int line, int rc) {
  printf("Exit line %d rc %d\n", line, rc);
  return rc;
}

}  // namespace

// With answers NG and LOCAL, a level gets the path "/NG/LOCAL" and the name "/LEVEL1_0", and its
// members get the path "/NG/LOCAL/LEVEL1_0" and names from "/LEVEL2_0" on. Dimensions 2:2 describe
// 1 + 2 + 4 = 7 leaders. A zero or negative dimension leaves its tier empty. All entries share one
// timestamp, taken once at the start.
void grpBuildFormat(grpFormat_t* f, const std::string& fsName, const std::string& hlAnswer,
                    const std::string& llAnswer, int levels, int members, int groupType, uint32_t mgmtClass) {
  nfDate now{};
  GetTimeOfDay(&now, nullptr);
  f->fsName = fsName;
  f->hl = "/" + hlAnswer;
  f->ll = "/" + llAnswer;
  f->groupType = groupType;
  f->objType = groupType == 1 ? GROUP_OBJ_FULL : GROUP_OBJ_DIFF;
  f->mgmtClass = mgmtClass;
  f->copyGroup = 1;
  f->size = kTestSize;
  f->date = now;
  f->levels.clear();
  for (int i = 0; i < levels; ++i) {
    grpLevelFormat_t l;
    l.hl = f->hl + f->ll;
    l.ll = levelName(1, static_cast<size_t>(i));
    l.objType = f->objType;
    l.date = now;
    l.size = kTestSize;
    for (int j = 0; j < members; ++j) {
      grpMemberFormat_t m;
      m.hl = l.hl + l.ll;
      m.ll = levelName(2, static_cast<size_t>(j));
      m.objType = f->objType;
      m.date = now;
      m.size = kTestSize;
      l.members.push_back(m);
    }
    // The level is copied into the vector, so its members have to be filled in before this point.
    f->levels.push_back(l);
  }
}

void vssGroupInitializeAttribs(Attrib* a, grpFormat_t* f) {
  memset(a, 0, sizeof *a);
  a->os = 12;
  a->client = 1;
  a->type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY;
  a->size = f->size;
  a->mcNum = f->mgmtClass;
  a->cgNum = f->copyGroup;
  a->insDate = f->date;
  a->dep.mode = 0100644;
}

// Starts from the group's attributes and lets m, when given, override size and date only.
// Management class and copy group stay those of the group at every tier.
int handleGrpArttribs(Attrib* a, grpFormat_t* f, const grpMemberFormat_t* m) {
  if (!a || !f) return RC_INVALID_PARM;
  vssGroupInitializeAttribs(a, f);
  if (m) {
    a->size = m->size;
    a->insDate = m->date;
  }
  return 0;
}

// The caller owns the returned specification and frees it with fmDeleteFileSpec. Null stands for a
// failed allocation as well as a failed preparation, and the code of the latter is not passed on.
fileSpec_t* handleFileSpec(grpFormat_t* f, corrCTable_t* cTable, corrSTable_t* sTable, Sess_o* sess) {
  fileSpec_t* fs = fmNewFileSpec(f->fsName.c_str(), f->hl.c_str(), f->ll.c_str());
  if (!fs) return nullptr;
  // The groups live in a file space of their own name, not a local file system.
  fmSetVirtualFSName(fs, f->fsName.c_str());
  const char* name = nullptr;
  if (fsPrepareFilespace(sess, cTable, sTable, fs, &name, nullptr) != 0) {
    fmDeleteFileSpec(fs);
    return nullptr;
  }
  return fs;
}

// *groupId is written only when an object is found, and finding none still returns 0. Callers must
// therefore set it to 0 beforehand and test it afterwards. With several answers the last one read
// wins.
int vssQueryGroups(Sess_o* sess, grpFormat_t* f, uint8_t objType, uint64_t* groupId, corrCTable_t* cTable,
                   corrSTable_t* sTable) {
  fileSpec_t* fs = handleFileSpec(f, cTable, sTable, sess);
  if (!fs) return RC_NOTHING_MATCHED;
  if (fs->fsID == 0) {
    fmDeleteFileSpec(fs);
    return RC_NOTHING_MATCHED;
  }
  char node[66], owner[66];
  snprintf(node, sizeof node, "%s", sess->sessGetString(SESS_ATTR_FROM_NODE) ? sess->sessGetString(SESS_ATTR_FROM_NODE) : "");
  snprintf(owner, sizeof owner, "%s", sess->sessGetString(SESS_ATTR_FROM_OWNER) ? sess->sessGetString(SESS_ATTR_FROM_OWNER) : "");
  int rc = cuBeginTxn(sess);
  if (rc == 0) rc = cuBackQry(sess, node, fs, objType, 0, 0, owner, 1, 0, nullptr, 0);
  if (rc == 0) rc = sess->sessFlushVerb();
  std::vector<char> hl(1025), ll(257);
  // The loop ends on the first nonzero code, which in the normal case is RC_NO_MORE or
  // RC_NOTHING_MATCHED; both become 0 at the return.
  while (rc == 0) {
    Attrib a{}, base{};
    ServerAttrib s{};
    uint32_t fsId = 0;
    int cs = 0, leader = 0;
    rc = cuGetBackQryResp(sess, &fsId, hl.data(), static_cast<unsigned>(hl.size()), ll.data(),
                          static_cast<unsigned>(ll.size()), &a, &base, &s, 0, &cs, &leader, 0, 0, nullptr, nullptr,
                          nullptr);
    // Released on every pass, before rc is looked at, because s is a fresh structure for each
    // answer and its list would otherwise be lost.
    if (s.groupList) ZORFREE(s.groupList);
    if (rc == 0) *groupId = s.objId;
  }
  fmDeleteFileSpec(fs);
  return rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED ? 0 : rc;
}

int createGroupStructure(Sess_o* sess, grpFormat_t* f, corrCTable_t* cTable, corrSTable_t* sTable) {
  fileSpec_t* fs = handleFileSpec(f, cTable, sTable, sess);
  if (!fs || fs->fsID == 0) {
    if (fs) fmDeleteFileSpec(fs);
    return RC_NOTHING_MATCHED;
  }
  uint64_t baseId = 0;
  int rc = 0;
  // The base is looked up before the new top leader is created, so the id found cannot be that of
  // this run's own group. Type 3 accepts only a full leader as base; type 2 asks with object type
  // 0 first and falls back to a full one.
  if (f->groupType != 1) {
    rc = vssQueryGroups(sess, f, f->groupType == 3 ? GROUP_OBJ_FULL : 0, &baseId, cTable, sTable);
    if (rc == 0 && baseId == 0 && f->groupType == 2) rc = vssQueryGroups(sess, f, GROUP_OBJ_FULL, &baseId, cTable, sTable);
    if (rc == 0 && baseId == 0) {
      printf("No base dependent object found\n");
      rc = RC_NOTHING_MATCHED;
    }
  }
  Attrib a{};
  // One leader.  The top one is begun under its temporary name and closed, which gives
  // it its own.  A leader under a parent is begun under its own name and assigned to the
  // parent as it is created; it is not closed: no leader lies under its temporary name,
  // so the rename of a close would be refused (1975) and end the run with a failure for
  // every level.
  auto leader = [&](grpMemberFormat_t& m, uint64_t parent, const grpMemberFormat_t* attrOf) {
    int r = fmSetPathName(fs, m.hl.c_str());
    if (r == 0) r = fmSetFileName(fs, m.ll.c_str());
    if (r == 0) r = handleGrpArttribs(&a, f, attrOf);
    if (r == 0) r = baCreateGroupLeader(sess, fs, &a, parent, &m.groupId, m.objType);
    if (r != 0 || parent != 0) return r;
    return baCloseGroupLeader(sess, fs, m.objType, m.groupId, f->mgmtClass, f->copyGroup);
  };
  if (rc == 0) rc = leader(*f, 0, nullptr);
  for (grpLevelFormat_t& l : f->levels) {
    if (rc != 0) break;
    rc = leader(l, f->groupId, &l);
    for (grpMemberFormat_t& m : l.members) {
      // Also catches a failure of the level's own leader just above, so no member is created under
      // a level that has no id.
      if (rc != 0) break;
      rc = leader(m, l.groupId, &m);
    }
  }
  // The list holds the address of the local baseId, not a copy made here, so baseId has to outlive
  // the assignment call. The link is made last, once the new tree is complete.
  if (rc == 0 && f->groupType == 3) {
    LinkedList_t* list = new_LinkedList(nullptr, 0);
    if (!list) {
      rc = RC_NO_MEMORY;
    } else {
      list->llInsertAtBottom(list, &baseId);
      rc = baAssignMembersToGroup(sess, GROUP_TYPE_PEER, f->groupId, list);
      delete_LinkedList(list);
    }
  }
  fmDeleteFileSpec(fs);
  return rc;
}

void printGroupFormat(const grpFormat_t* f) {
  printf("**** Top level Group: '%s%s%s'****\n", f->fsName.c_str(), f->hl.c_str(), f->ll.c_str());
  printOne(*f, "\t");
  for (size_t i = 0; i < f->levels.size(); ++i) {
    const grpLevelFormat_t& l = f->levels[i];
    printf("\t--Level:'%d',  Members:'%d'--\n", static_cast<int>(i), static_cast<int>(l.members.size()));
    printOne(l, "\t");
    for (size_t j = 0; j < l.members.size(); ++j) {
      printf("\tMember '%d': \n", static_cast<int>(j));
      printOne(l.members[j], "\t\t");
    }
  }
}

void vssGroupTestDriver(Sess_o* sess) {
  const std::string fsName = ask("\tFS Name [vsstest]: ", "vsstest");
  const std::string hl = ask("\tGroup HL Name [NG]: ", "NG");
  const std::string ll = ask("\tGroup LL Name [LOCAL]: ", "LOCAL");
  const std::string dim = ask("\tGroup dimension [2:2] ", "2:2");
  const std::string type = ask("\tGroup type [1-full, 2-incr, 3-diff]: ", "1");
  const std::string mc = ask("\tmgmmt class [1-default]: ", "1");
  int x = 2, y = 2;
  // An answer such as "3" sets x before the match fails, so both values are put back to 2 rather
  // than leaving 3 by 2.
  if (sscanf(dim.c_str(), "%d:%d", &x, &y) != 2) {
    x = 2;
    y = 2;
  }
  // Text that is not a number becomes 0, which is handled as a differential group, since only 1
  // selects a full one.
  const int groupType = atoi(type.c_str());
  const int mgmt = atoi(mc.c_str());
  printf("\tFS=<%s>, Grp HL=<%s>, LL=<%s>\n", fsName.c_str(), hl.c_str(), ll.c_str());
  printf("\tGroup dimen X:%d Y:%d, GroupType=%d\n\n", x, y, groupType);
  grpFormat_t f;
  grpBuildFormat(&f, fsName, hl, ll, x, y, groupType, static_cast<uint32_t>(mgmt));
  corrCTable_t* cTable = new_CorrCTable();
  const char* node = sess->sessGetString(SESS_ATTR_FROM_NODE);
  corrSTable_t* sTable = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
  int rc = cTable && sTable ? 0 : RC_NO_MEMORY;
  if (rc == 0) rc = cTable->ctGetTable(0);
  if (rc != 0) {
    exitLine(__LINE__, rc);
  } else if ((rc = createGroupStructure(sess, &f, cTable, sTable)) != 0) {
    exitLine(__LINE__, rc);
  } else {
    printGroupFormat(&f);
  }
  // Reached on success and failure alike; either table may be null here if its creation failed.
  if (sTable) delete_CorrSTable(sTable);
  if (cTable) delete_CorrCTable(cTable);
}
