// Logical groups against the stand-in: a group backup of a file list (the leader under
// its temporary name, members listed by the group query, the final name at close), a
// file list that changed, a temporary leader that is not ours, an unfinished group
// removed by the next run, the refusals; and the group table and the list comparison
// without a server.
#include "common/ba/group/bagroup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/rec/attrnet.h"
#include "common/ba/restore/restgroup.h"
#include "common/ba/restore/restimage.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvss.h"
#include "common/rs/rsrequest.h"
#include "common/ba/rec/baspec.h"
#include "common/com/sessattrids.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/ut/piimage.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/llist.h"
#include "tests/common/group_member.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"

namespace grouptest {

// Installs the session layer once before the first test and destroys it after the last. The
// registration below runs during static initialisation, ahead of the test run, and the test
// framework owns and deletes the object.
class SessionEnv : public ::testing::Environment {
 public:
  void SetUp() override { standintest::InstallSessionLayer(); }
  void TearDown() override { sessGlobalDestroy(); }
};
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SessionEnv);

const char* kGroupBits = "funcbits = 6 10 15 18 23 26 46\n";

// Release callback for the lists that own their records, such as the attribute list of a run.
// Lists that merely point at records owned elsewhere are made with nullptr instead.
void freeRec(void* r) { ZORFREE(r); }

// A group backup of the files of a small tree, named by a file list.
class GroupBackup : public ::testing::Test {
 protected:
  // Leaves each test with a running node, a signed-on session, two small files, a list naming them
  // and one file space on the server. No group is open yet; a test begins one with openRun.
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start(kGroupBits, STANDIN_BIN));
    sess_ = node_.SignOn();
    ASSERT_TRUE(sess_) << node_.Log();
    for (const char* f : {"a", "b"}) std::ofstream(dir_.path() + "/" + f) << "data of " << f;
    list_ = dir_.path() + "/list";
    // One name is bare and the other quoted, so opening a group reads both forms of a list entry.
    std::ofstream(list_) << dir_.path() << "/a\n\"" << dir_.path() << "/b\"\n";
    char fs[] = "/fsm", type[] = "EXT4";
    uint8_t info[8] = {};
    // sendMember and several tests address this file space by id 1 through fmSetfsID rather than
    // by asking for its id, so it has to be added before any other.
    ASSERT_EQ(cuFSAdd(sess_.get(), fs, type, info, 8, '/', 0, 1 << 30, 1 << 20), 0);
    fileSpec_t* root = fmNewFileSpec("/", dir_.path().c_str(), "");
    // The attributes of the tree's folder serve for the leaders and the members alike. The two
    // class numbers set afterwards match groupMcNum and groupCgNum in openRun and the 1, 1 passed
    // by close.
    ASSERT_EQ(fioGetAttrib(root, &attr_, 1), 0);
    fmDeleteFileSpec(root);
    attr_.mcNum = 1;
    attr_.cgNum = 1;
  }
  // The run's tables go before the session. The session may already be gone, because leaders()
  // closes and resets it.
  void TearDown() override {
    closeRun();
    if (sess_) sess_->sessClose();
  }
  // The request of one run: its tables and the group's file name.
  void openRun(uint8_t objType = GROUP_OBJ_FULL, int* rc = nullptr) {
    // Ending the run before it lets a test call openRun twice without leaking the tables. This
    // touches the client side alone: a group left unfinished on the server stays there for the
    // next open to find.
    closeRun();
    spec_ = baInitDefaultSpec(nullptr, backType_Selective);
    ctable_ = new_CorrCTable();
    stable_ = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    // The request borrows these tables and the fixture owns them. Index 0 takes the groups of the
    // current run, index 1 the members known from the group before it, as
    // SecondFullGroupKnowsTheMembersOfTheFirst checks.
    tables_[0] = new groupTable_t;
    tables_[1] = new groupTable_t;
    spec_.groupTables[0] = tables_[0];
    spec_.groupTables[1] = tables_[1];
    spec_.clientFsTable = ctable_;
    spec_.serverFsTable = stable_;
    spec_.groupMcNum = 1;
    spec_.groupCgNum = 1;
    // Opening a group and gtCheckAddGroup write the current group's ids here, so tests read ids_
    // to learn which group a member has to be sent into.
    spec_.producerGroup = &ids_;
    // The group's virtual file space, the name it has on the server too.
    groupSpec_ = fmNewFileSpec("/grpvfs", "", "/grp1");
    fmSetVirtualFSName(groupSpec_, "/grpvfs");
    // Opening the group fills this list with a record for each object named in the list file;
    // close hands the same list back for comparison with the files as they are then.
    attrList_ = new_LinkedList(freeRec, 0);
    const int r = baOpenGroup(sess_.get(), &spec_, groupSpec_, &attr_, objType, attrList_, list_.c_str());
    // A caller that expects a refusal passes rc and checks the code itself; without it any nonzero
    // answer fails the test.
    if (rc) *rc = r;
    else ASSERT_EQ(r, 0) << node_.Log();
  }
  // Every pointer is set to null after its release, so this may run again at once: openRun calls
  // it first and TearDown calls it once more. On a test's first run there is nothing yet to free.
  void closeRun() {
    delete tables_[0];
    delete tables_[1];
    tables_[0] = tables_[1] = nullptr;
    if (ctable_) delete_CorrCTable(ctable_);
    if (stable_) delete_CorrSTable(stable_);
    ctable_ = nullptr;
    stable_ = nullptr;
    if (groupSpec_) fmDeleteFileSpec(groupSpec_);
    groupSpec_ = nullptr;
    delete_LinkedList(attrList_);
    attrList_ = nullptr;
  }
  // Needs a preceding openRun, which supplies the file space id and the attribute list. tempId is
  // the leader id the caller believes is its own; a test passes a wrong one to see the rename
  // refused.
  int close(uint64_t tempId) {
    return baCloseGroup(sess_.get(), spec_.groupFsId, "grp1", "/grpvfs", 0, GROUP_OBJ_FULL, 1, 1, &attr_, tempId,
                        attrList_, list_.c_str());
  }
  // A member sent into group id the way a consumer sends it: ADD, then the insert.
  void sendMember(uint64_t id, const char* ll) {
    // The member lies in "/fsm" under the path "/d", so "/a" shows up as "/d/a" in a restore list,
    // while members() shows the last part alone.
    fileSpec_t* f = fmNewFileSpec("/fsm", "/d", ll);
    fmSetfsID(f, 1);
    std::vector<unsigned char> info(NA_OBJINFO_FIXED);
    AttribToNet(reinterpret_cast<NetAttribHdr*>(info.data()), &attr_);
    // The dependent attributes are written behind the fixed header, at NA_HDR_LEN, and the length
    // that this returns is entered in the header. The header itself has been filled by the step
    // before.
    AttribSetDepAttribSize(reinterpret_cast<NetAttribHdr*>(info.data()),
                           AttribDepToNetDep(info.data() + NA_HDR_LEN, &attr_.dep));
    EXPECT_EQ(grouptestutil::InsertGroupMember(sess_.get(), f, id, 1, info.data(), static_cast<uint32_t>(info.size())),
              0);
    fmDeleteFileSpec(f);
  }
  // A closed run whose member group (ids_.groupId) holds /a and /b; the run's group id.
  uint64_t storeMemberGroup() {
    // On return ids_.groupId is still the member group and no longer the leader, whose id is the
    // return value. Callers that need the member group read ids_ right after this call.
    openRun();
    const uint64_t id = spec_.openGroupId;
    // The member group is named after the client's file space "/fsm" but lives in the group's
    // virtual file space, hence the id from spec_.groupFsId and not 1.
    fileSpec_t* fsGroup = fmNewFileSpec("/grpvfs", "", "/fsm");
    fmSetfsID(fsGroup, spec_.groupFsId);
    EXPECT_EQ(tables_[0]->gtCheckAddGroup(sess_.get(), &spec_, fsGroup, &attr_), 0) << node_.Log();
    sendMember(ids_.groupId, "/a");
    sendMember(ids_.groupId, "/b");
    EXPECT_EQ(close(id), 0) << node_.Log();
    fmDeleteFileSpec(fsGroup);
    return id;
  }
  // The members of group id: "ll" for files, "ll*" for member groups.
  std::vector<std::string> members(uint64_t id) {
    // The list owns the members that the query puts into it, so their names are copied out before
    // it is deleted. A member group such as "/fsm" comes out as "/fsm*", a file as "/a".
    LinkedList_t* l = new_LinkedList(gtDeleteGroupItem, 0);
    const char* node = sess_->sessGetString(SESS_ATTR_FROM_NODE);
    EXPECT_EQ(baQueryGroupLeaders(sess_.get(), node, "", 0, id, 0, 0, 255, l, 0, 0), 0);
    std::vector<std::string> out;
    for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n)) {
      groupMember_t* m = static_cast<groupMember_t*>(l->llGetData(l, n));
      EXPECT_EQ(m->groupId, id);
      EXPECT_NE(m->objId, 0u);
      out.push_back(std::string(m->ll) + (m->memberState == 1 ? "*" : ""));
    }
    delete_LinkedList(l);
    return out;
  }
  // Leaders as the inventory holds them (member groups are of object type 2): "hl|ll|objtype|state".
  std::vector<std::string> leaders() {
    // The session is closed and the node stopped before the inventory is read, so this has to be a
    // test's last use of the server. Rows come in the order of their ids; a finished group reads
    // "/|grp1|20|1".
    sess_->sessClose();
    sess_.reset();
    node_.stop();
    return node_.Rows("SELECT hl, ll, objtype, state FROM objects WHERE objtype IN (2, 20, 21) ORDER BY id");
  }
  void touch(const std::string& f, const char* text) {
    // Both the size and the modification time change. The fixed time of 1000 seconds after the
    // epoch differs from that of a file just written, however coarse the clock is.
    std::ofstream(f, std::ios::app) << text;
    struct timeval tv[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimes(f.c_str(), tv), 0);
  }

  // Members are destroyed in reverse order, so the session declared after the node goes before it.
  standintest::StandinNode node_{"groups"};
  std::unique_ptr<SessionObject> sess_;
  TestTempDir dir_{"grouptree"};
  std::string list_;
  Attrib attr_{};
  backupSpec spec_{};
  corrCTable_t* ctable_ = nullptr;
  corrSTable_t* stable_ = nullptr;
  groupTable_t* tables_[2] = {nullptr, nullptr};
  fileSpec_t* groupSpec_ = nullptr;
  LinkedList_t* attrList_ = nullptr;
  baGroupIds_t ids_{};
};

// While a group is unfinished its leader's path is this text followed by "/", which is what the
// tests compare with the inventory.
const std::string kTemp = std::string(GROUP_TEMP_LEADER_SUFFIX);

TEST_F(GroupBackup, LeaderUnderTheTemporaryNameIsRenamedAtClose) {
  openRun();
  const uint64_t id = spec_.openGroupId;
  ASSERT_NE(id, 0u);
  EXPECT_EQ(spec_.groupOpened, 1);
  EXPECT_NE(spec_.groupFsId, 0u);
  EXPECT_EQ(ids_.groupId, id);
  ASSERT_NE(tables_[0]->gtFindItem(id, nullptr), nullptr);
  // The table holds the group's name without the slash that groupSpec_ carries. The entry of a
  // member group from an earlier run keeps its slash, as "/fsm".
  EXPECT_STREQ(tables_[0]->gtFindItem(id, nullptr)->name, "grp1");
  // The outermost leader is its own parent, unlike a member group, whose parentId is the leader's
  // id.
  EXPECT_EQ(tables_[0]->gtFindItem(0, "grp1")->parentId, id);
  EXPECT_EQ(attrList_->llGetNumItems(attrList_), 2u) << "both listed files read";

  // A member group for the file space, made once, and the files sent into it.
  fileSpec_t* fsGroup = fmNewFileSpec("/grpvfs", "", "/fsm");
  // The id of the virtual file space was learnt when the group was opened, so this cannot come
  // before openRun.
  fmSetfsID(fsGroup, spec_.groupFsId);
  ASSERT_EQ(tables_[0]->gtCheckAddGroup(sess_.get(), &spec_, fsGroup, &attr_), 0) << node_.Log();
  const uint64_t member = ids_.groupId;
  EXPECT_NE(member, id);
  EXPECT_EQ(ids_.parentId, id);
  ASSERT_EQ(tables_[0]->gtCheckAddGroup(sess_.get(), &spec_, fsGroup, &attr_), 0);
  EXPECT_EQ(ids_.groupId, member) << "the second file of the file space finds the member group";
  sendMember(member, "/a");
  sendMember(member, "/b");
  // The leader lists the member group and not the files; these appear one level down, under the
  // member group's own id.
  EXPECT_EQ(members(id), (std::vector<std::string>{"/fsm*"}));
  EXPECT_EQ(members(member), (std::vector<std::string>{"/a", "/b"}));

  ASSERT_EQ(close(id), 0) << node_.Log();
  fmDeleteFileSpec(fsGroup);
  EXPECT_EQ(leaders(), (std::vector<std::string>{"/|grp1|20|1", "/|fsm|2|1"}))
      << "the leader under its final name, none left under " << kTemp << "; the member group of object type 2";
}

// A member "/fsm" is not the member group of a file space named "fsm": a new one is
// begun.
TEST_F(GroupBackup, OnlyTheFileSpacesExactNameIsAnExistingMemberGroup) {
  fileSpec_t* outerSpec = fmNewFileSpec("/fsm", "/vm", "/outer");
  fileSpec_t* slashed = fmNewFileSpec("/fsm", "", "/fsm");
  // The last part is "/fsm" for both specs and just the file space differs: "/fsm" equals the
  // member's name, "fsm" does not, so the bare one must not find the existing group.
  fileSpec_t* bare = fmNewFileSpec("fsm", "", "/fsm");
  // All three share one file space id, so the names alone can tell the groups apart.
  for (fileSpec_t* f : {outerSpec, slashed, bare}) fmSetfsID(f, 1);
  uint64_t outer = 0, first = 0, again = 0, second = 0;
  // Member groups need an existing leader as parent, so the outer one is made first and its id
  // passed on.
  ASSERT_EQ(baCreateGroupLeader(sess_.get(), outerSpec, &attr_, 0, &outer, GROUP_OBJ_FULL), 0) << node_.Log();
  ASSERT_EQ(baCreateGroupLeader(sess_.get(), slashed, &attr_, outer, &first, GROUP_OBJ_FULL), 0) << node_.Log();
  ASSERT_EQ(beginGroup(sess_.get(), slashed, &attr_, outer, &again, nullptr, GROUP_OBJ_FULL, nullptr), 0);
  EXPECT_EQ(again, first) << "the same name is found again";
  ASSERT_EQ(beginGroup(sess_.get(), bare, &attr_, outer, &second, nullptr, GROUP_OBJ_FULL, nullptr), 0);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  for (fileSpec_t* f : {outerSpec, slashed, bare}) fmDeleteFileSpec(f);
}


// The restore list of a group restore: the leader found by name, then the objects of
// its member groups.
TEST_F(GroupBackup, AGroupRestoreListsTheMembersOfItsMemberGroups) {
  // The group is closed by now, so the leader can be found under its final name. The id is kept
  // for the third part, which goes by id.
  const uint64_t leaderId = storeMemberGroup();

  RestorePrivObject_t* o = new_RestoreObj(sess_.get(), 0, nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  rmSetActiveState(o, 1);
  rmSetObjectType(o, 255);
  RestoreSpec_t* req = new_RestoreSpec(-1);
  fileSpec_t* src = fmNewFileSpec("/grpvfs", "", "/grp1");
  fmSetfsID(src, spec_.groupFsId);
  ASSERT_EQ(req->initDefaultSpec(req, sess_.get(), src, nullptr, func_Restore, 1), 0);
  req->groupRestore = 1;
  EXPECT_EQ(rpBuildGroupList(o, req), 0) << node_.Log();
  std::vector<std::string> listed;
  // Path and name are joined into one text, with null parts taken as empty. The list is sorted
  // afterwards because its order is not what is being tested.
  for (uint32_t i = 0; i < o->restListCount; ++i)
    listed.push_back(std::string(o->restList[i]->srcHl ? o->restList[i]->srcHl : "") +
                     (o->restList[i]->srcLl ? o->restList[i]->srcLl : ""));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"/d/a", "/d/b"}));

  // A name that leads no group: 2, nothing listed.
  RestorePrivObject_t* o2 = new_RestoreObj(sess_.get(), 0, nullptr, nullptr);
  rmSetActiveState(o2, 1);
  rmSetObjectType(o2, 255);
  RestoreSpec_t* req2 = new_RestoreSpec(-1);
  fileSpec_t* none = fmNewFileSpec("/grpvfs", "", "/nosuch");
  fmSetfsID(none, spec_.groupFsId);
  ASSERT_EQ(req2->initDefaultSpec(req2, sess_.get(), none, nullptr, func_Restore, 1), 0);
  req2->groupRestore = 1;
  EXPECT_NE(rpBuildGroupList(o2, req2), 0);
  EXPECT_EQ(o2->restListCount, 0u);
  // The same name with the leader held by the request (a pick's): its members are
  // listed without looking for the leader by name.
  RestorePrivObject_t* o3 = new_RestoreObj(sess_.get(), 0, nullptr, nullptr);
  rmSetActiveState(o3, 1);
  rmSetObjectType(o3, 255);
  // The request still names "/nosuch", which has just failed, so the two objects listed below can
  // come from the leader id alone.
  req2->groupPick = 1;
  req2->groupLeaderId = leaderId;
  EXPECT_EQ(rpBuildGroupList(o3, req2), 0) << node_.Log();
  EXPECT_EQ(o3->restListCount, 2u);
  delete_RestoreObj(o3);
  fmDeleteFileSpec(none);
  fmDeleteFileSpec(src);
  delete_RestoreSpec(req2);
  delete_RestoreSpec(req);
  delete_RestoreObj(o2);
  delete_RestoreObj(o);
}

// System-state restore lists: a component's group, its sub-groups, the XML group.
TEST_F(GroupBackup, SystemStateListsComeFromTheComponentGroups) {
  const uint64_t id = storeMemberGroup();
  const uint64_t member = ids_.groupId;

  uint64_t xmlGroup = 0;     // the XML group the request names
  int32_t compFlags = 0;     // the component's restore flags
  bool subObjects = false;   // a sub-object list hung on the component and the request
  // Builds one component and one request, runs the list builder chosen by which (0 the component's
  // list, 1 the whole list, 2 the XML list) and returns its code. xmlGroup, compFlags and
  // subObjects are captured by reference, so the checks below set or read them around each call.
  auto run = [&](uint64_t leader, int noSubGroups, uint8_t backupDest, int which, std::vector<std::string>* listed) {
    RestorePrivObject_t* o = new_RestoreObj(sess_.get(), 0, nullptr, nullptr);
    rmSetActiveState(o, 255);
    rmSetObjectType(o, 255);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    fileSpec_t* src = fmNewFileSpec("/fsm", "", "");
    EXPECT_EQ(req->initDefaultSpec(req, sess_.get(), src, nullptr, func_Restore, 1), 0);
    fmDeleteFileSpec(src);
    req->backupDest = backupDest;
    vssComponent_t comp{};
    comp.name = const_cast<char*>("comp");
    // The leader id sits in the slot of the backup destination, so the same value of backupDest
    // has to be in the request for it to be found.
    comp.leaderIds[backupDest] = leader;
    comp.noSubGroups = noSubGroups;
    comp.restoreFlags = compFlags;
    req->groupLeaderId = xmlGroup;
    // The component is a local object, so the list gets no release callback and must not outlive
    // this call.
    LinkedList_t* comps = new_LinkedList(nullptr, 0);
    comps->llInsertAtBottom(comps, &comp);
    req->componentList = comps;
    int rc = which == 0 ? rpBuildVssComponentFileList(o, req, comps)
             : which == 1 ? rpBuildVssFileList(o, req, comps)
                          : rpBuildVssXmlFileList(o, req);
    // Taken while the component and the request still exist. It is true when both point at the
    // same list, not just at equal ones.
    subObjects = comp.subObjects != nullptr && req->subGroupList == comp.subObjects;
    listed->clear();
    for (uint32_t i = 0; i < o->restListCount; ++i)
      listed->push_back(std::string(o->restList[i]->srcHl ? o->restList[i]->srcHl : "") +
                        (o->restList[i]->srcLl ? o->restList[i]->srcLl : ""));
    std::sort(listed->begin(), listed->end());
    // The list belongs to this function, so the request lets go of it before both are deleted.
    req->componentList = nullptr;
    delete_LinkedList(comps);
    delete_RestoreSpec(req);
    delete_RestoreObj(o);
    return rc;
  };
  std::vector<std::string> listed;
  // The member group's own objects.
  EXPECT_EQ(run(member, 1, 2, 0, &listed), 0) << node_.Log();
  EXPECT_EQ(listed, (std::vector<std::string>{"/d/a", "/d/b"}));
  // From the top group: its sub-group is found and restored too.
  EXPECT_EQ(run(id, 0, 2, 1, &listed), 0) << node_.Log();
  // Looks for one member instead of comparing the whole list, since the top group may contribute
  // entries of its own beside those of its sub-group.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "/d/a"), listed.end()) << listed.size();
  // Without sub-groups only the top group's own members.
  EXPECT_EQ(run(id, 1, 2, 1, &listed), 0);
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "/d/a"), listed.end());
  // Local copies need no query; no XML group here: 2.
  EXPECT_EQ(run(id, 0, 1, 1, &listed), 0);
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(run(id, 0, 2, 2, &listed), 2);
  // A request that names its XML group is not searched for it: that group's members.
  xmlGroup = member;
  EXPECT_EQ(run(id, 0, 2, 2, &listed), 0) << node_.Log();
  EXPECT_EQ(listed, (std::vector<std::string>{"/d/a", "/d/b"}));
  xmlGroup = 0;
  // A component whose flags ask for its sub-objects gets a list of them, on the request too.
  EXPECT_FALSE(subObjects);
  // Either flag is enough by itself, so each is tried alone.
  for (int32_t flags : {0x8, 0x20}) {
    compFlags = flags;
    EXPECT_EQ(run(member, 1, 2, 1, &listed), 0);
    EXPECT_TRUE(subObjects) << flags;
  }
  compFlags = 0;
  // The image response of a writer image: the last member of the component's group, with
  // its names, id, state and backup date; a component without sub-groups is not asked.
  for (int noSubGroups : {0, 1}) {
    RestorePrivObject_t* o = new_RestoreObj(sess_.get(), 0, nullptr, nullptr);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    fileSpec_t* src = fmNewFileSpec("/fsm", "/x", "/y");
    ASSERT_EQ(req->initDefaultSpec(req, sess_.get(), src, nullptr, func_ImageRestore, 1), 0);
    fmDeleteFileSpec(src);
    req->backupDest = 2;
    // An arbitrary value that has to be unchanged after the call.
    req->restFlags = 0x55;
    vssComponent_t comp{};
    comp.leaderIds[2] = member;
    comp.restoreFlags = 0x20;
    comp.noSubGroups = noSubGroups;
    LinkedList_t* comps = new_LinkedList(nullptr, 0);
    comps->llInsertAtBottom(comps, &comp);
    piImgGetQueryRespOut resp;
    // Filled with a nonzero pattern, so a field that reads 0 afterwards was cleared by the call
    // and not by the test.
    memset(&resp, 0x5a, sizeof resp);
    EXPECT_EQ(GetVSSImageInfo(o, req, comps, &resp), 0) << node_.Log();
    EXPECT_EQ(req->restFlags, 0x55) << "the request's flags word comes back";
    if (noSubGroups) {
      EXPECT_EQ(resp.structVersion, 0) << "zeroed, nothing read";
      EXPECT_EQ(resp.fsName[0], '\0');
    } else {
      EXPECT_EQ(resp.structVersion, 2);
      EXPECT_EQ(resp.queryType, 1);
      EXPECT_STREQ(resp.fsName, "/fsm");
      EXPECT_STREQ(resp.hlName, "/d");
      // storeMemberGroup sent "/a" and then "/b", so the last member of the group is "/b".
      EXPECT_STREQ(resp.llName, "/b");
      EXPECT_EQ(resp.state, 1);
      // The object id comes in two 32-bit halves; the high one is widened before the shift, or its
      // bits would be lost.
      EXPECT_NE(static_cast<uint64_t>(resp.objIdHi) << 32 | resp.objIdLo, 0u);
      const time_t now = time(nullptr);
      struct tm g;
      gmtime_r(&now, &g);
      // tm_year counts from 1900. A difference of one year is allowed so that a run across the
      // turn of the year still passes.
      EXPECT_NEAR(resp.backupDate.year, g.tm_year + 1900, 1);
    }
    delete_LinkedList(comps);
    delete_RestoreSpec(req);
    delete_RestoreObj(o);
  }
  {
    piImgGetQueryRespOut resp{};
    RestoreSpec_t* req = new_RestoreSpec(-1);
    LinkedList_t* empty = new_LinkedList(nullptr, 0);
    // An empty component list is answered with 2 before the restore object is needed, which is why
    // null will do for it here. The list builders below are asked in the same way.
    EXPECT_EQ(GetVSSImageInfo(nullptr, req, empty, &resp), 2);
    delete_LinkedList(empty);
    delete_RestoreSpec(req);
  }
  // No components: 2.
  RestoreSpec_t* none = new_RestoreSpec(-1);
  LinkedList_t* empty = new_LinkedList(nullptr, 0);
  EXPECT_EQ(rpBuildVssFileList(nullptr, none, empty), 2);
  EXPECT_EQ(rpBuildVssComponentFileList(nullptr, none, empty), 2);
  EXPECT_EQ(GetRealLocalFS(none, nullptr), 0);
  none->realLocalFs = 1;
  EXPECT_EQ(GetRealLocalFS(none, nullptr), 0);
  delete_LinkedList(empty);
  delete_RestoreSpec(none);
}

// The image of the client's own file-system writer: its query response comes from the
// component's group, the source loses its path and file name, and the plug-in is asked
// for the member found; its 4184 becomes 4438; without components nothing is asked.
TEST_F(GroupBackup, AWriterImageIsRestoredFromTheResponseOfItsComponentGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "image operations need the superuser";
  // Run first for its effect on ids_: the member group's id is read from there on the next line
  // and becomes the component's leader.
  storeMemberGroup();
  const uint64_t member = ids_.groupId;
  char writerFs[] = "/Korvault File System Writer", type[] = "EXT4";
  uint8_t info[8] = {};
  ASSERT_EQ(cuFSAdd(sess_.get(), writerFs, type, info, 8, '/', 0, 1 << 30, 1 << 20), 0);

  // The plug-in folder holds just the copy made here, and the store is where the plug-in finds its
  // images and control file and writes its call log.
  const std::string plugins = dir_.path() + "/plugins", store = dir_.path() + "/store";
  ASSERT_EQ(mkdir(plugins.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(store.c_str(), 0755), 0);
  std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, plugins + "/libPiImage");
  chmod((plugins + "/libPiImage").c_str(), 0755);
  setenv("ZOR_TEST_IMAGE_STORE", store.c_str(), 1);
  // The folder has to be set before the plug-in table is built from it; the end of the test undoes
  // both, together with the environment variable.
  psSetPluginDir(plugins.c_str());
  piInitGlobalPluginTable(nullptr);

  vssComponent_t comp{};
  comp.leaderIds[2] = member;
  LinkedList_t* comps = new_LinkedList(nullptr, 0);
  comps->llInsertAtBottom(comps, &comp);
  const std::string bytes(90000, 'w');
  const std::string out = dir_.path() + "/writer.img";
  // Performs one image restore into a file. The source starts with a path and a name on purpose,
  // and what is left of them afterwards goes to srcNames; "|" means that both are gone.
  auto restore = [&](LinkedList_t* components, std::string* srcNames) {
    RestorePrivObject_t* o = new_RestoreObj(sess_.get(), 0, nullptr, nullptr);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    fileSpec_t* src = fmNewFileSpec(writerFs, "/x", "/y");
    fmSetfsID(src, 1);
    fileSpec_t* dst = fmNewFileSpec(out.c_str(), "", "");
    EXPECT_EQ(req->initDefaultSpec(req, sess_.get(), src, dst, func_ImageRestore, 1), 0);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dst);
    req->backupDest = 2;
    req->componentList = components;
    req->imageToFile = 1;
    // The plug-in keeps the image under the member's object id.
    piImgGetQueryRespOut resp{};
    // The object id is not known in advance, so the response is asked for once here to learn it
    // and the image is stored as "img." and that id. With an empty component list the answer is 2
    // and no image is placed.
    if (GetVSSImageInfo(o, req, components, &resp) == 0)
      std::ofstream(store + "/img." + std::to_string(resp.objIdLo), std::ios::binary) << bytes;
    const int rc = DoImageRestore(o, req);
    *srcNames = std::string(req->srcFileSpec->hl ? req->srcFileSpec->hl : "") + "|" +
                (req->srcFileSpec->ll ? req->srcFileSpec->ll : "");
    req->componentList = nullptr;
    delete_RestoreSpec(req);
    delete_RestoreObj(o);
    return rc;
  };
  std::string names;
  EXPECT_EQ(restore(comps, &names), 0) << node_.Log() << testReadFile(store + "/calls.log");
  EXPECT_EQ(testReadFile(out), bytes);
  EXPECT_EQ(names, "|");
  const std::string calls = testReadFile(store + "/calls.log");
  EXPECT_NE(calls.find(std::string("piImgGet version=4 src=") + writerFs + " dst=" + out + " file=" + out), std::string::npos)
      << calls;
  // The control file makes the plug-in answer its next piImgGet with 4184, which the restore has
  // to turn into 4438.
  std::ofstream(store + "/control") << "piImgGet 4184\n";
  EXPECT_EQ(restore(comps, &names), 4438);
  std::filesystem::remove(store + "/control");
  // With the log of the earlier calls removed, a piImgGet found below could come from the last
  // restore alone.
  std::filesystem::remove(store + "/calls.log");
  LinkedList_t* none = new_LinkedList(nullptr, 0);
  EXPECT_EQ(restore(none, &names), 2);
  EXPECT_EQ(testReadFile(store + "/calls.log").find("piImgGet "), std::string::npos);
  delete_LinkedList(none);
  delete_LinkedList(comps);
  piGlobalTerminate();
  psSetPluginDir(nullptr);
  unsetenv("ZOR_TEST_IMAGE_STORE");
}

TEST_F(GroupBackup, ChangedFileListGives990AndTheGroupStaysUnfinished) {
  openRun();
  const uint64_t id = spec_.openGroupId;
  // The change comes after opening recorded the attributes of "/a", so the comparison at close
  // finds a different size and time.
  touch(dir_.path() + "/a", "more");
  EXPECT_EQ(close(id), GROUP_RC_CHANGED);
  // A file added to the list during the backup changes it too.
  openRun();
  std::ofstream(dir_.path() + "/c") << "c";
  std::ofstream(list_, std::ios::app) << dir_.path() << "/c\n";
  EXPECT_EQ(close(spec_.openGroupId), GROUP_RC_CHANGED);
  // The expected row has the temporary path, because a refused close leaves the leader unrenamed.
  const std::vector<std::string> l = leaders();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l, (std::vector<std::string>{kTemp + "/|grp1|20|1"}))
      << "the newest run's leader keeps its temporary name; the first run's was removed by it";
}

TEST_F(GroupBackup, TemporaryLeaderOfAnotherRunIsNotRenamed) {
  openRun();
  // The id passed is not that of the leader found under the temporary name, so the close answers
  // as for a changed list and leaves that leader alone.
  EXPECT_EQ(close(spec_.openGroupId + 1000), GROUP_RC_CHANGED);
  EXPECT_EQ(leaders(), (std::vector<std::string>{kTemp + "/|grp1|20|1"}));
}

TEST_F(GroupBackup, UnfinishedGroupIsRemovedByTheNextRun) {
  openRun();
  const uint64_t first = spec_.openGroupId;
  // Captures just the second open, the one that meets and reports the unfinished group.
  testing::internal::CaptureStderr();
  openRun();
  const std::string err = testing::internal::GetCapturedStderr();
  const uint64_t second = spec_.openGroupId;
  EXPECT_NE(second, first);
  char idText[40];
  // The message shows an id as its high and low 32-bit halves in decimal; an id of 5 reads "0-5".
  snprintf(idText, sizeof idText, "%lu-%lu", static_cast<unsigned long>(first >> 32),
           static_cast<unsigned long>(first & 0xFFFFFFFF));
  EXPECT_NE(err.find("/grp1"), std::string::npos) << err;
  EXPECT_NE(err.find(idText), std::string::npos) << err;
  ASSERT_EQ(close(second), 0) << node_.Log();
  EXPECT_EQ(leaders(), (std::vector<std::string>{"/|grp1|20|1"})) << "the first run's leader is gone";
}

TEST_F(GroupBackup, RefusalsAtOpen) {
  // A differential group with nothing to build on: 983, the new id kept.
  int rc = 0;
  // The leader is made before the missing base is noticed: openGroupId is set, yet groupOpened
  // stays 0.
  openRun(GROUP_OBJ_DIFF, &rc);
  EXPECT_EQ(rc, GROUP_RC_NO_BASE);
  EXPECT_NE(spec_.openGroupId, 0u);
  EXPECT_EQ(spec_.groupOpened, 0);
  // The system state file space.
  fileSpec_t* s = fmNewFileSpec("system state", "", "/g");
  // A request without tables, attribute list or file list is enough, since the file space's name
  // alone leads to this refusal.
  backupSpec b = baInitDefaultSpec(nullptr, backType_Selective);
  EXPECT_EQ(baOpenGroup(sess_.get(), &b, s, &attr_, GROUP_OBJ_FULL, nullptr, nullptr), GROUP_RC_SYSTEM_STATE);
  fmDeleteFileSpec(s);
  // A file list that cannot be opened.
  list_ = dir_.path() + "/none";
  openRun(GROUP_OBJ_FULL, &rc);
  EXPECT_EQ(rc, 104);
}

// A full group after a full group: the members of the one before become prior entries.
TEST_F(GroupBackup, SecondFullGroupKnowsTheMembersOfTheFirst) {
  openRun();
  const uint64_t first = spec_.openGroupId;
  fileSpec_t* fsGroup = fmNewFileSpec("/grpvfs", "", "/fsm");
  fmSetfsID(fsGroup, spec_.groupFsId);
  ASSERT_EQ(tables_[0]->gtCheckAddGroup(sess_.get(), &spec_, fsGroup, &attr_), 0);
  // Saved now, because the second openRun writes the ids of the new group over ids_.
  const uint64_t member = ids_.groupId;
  fmDeleteFileSpec(fsGroup);
  ASSERT_EQ(close(first), 0);
  openRun();
  // The lookup is by name in the table of prior groups; its ids must be those of the first run and
  // not the ids of the new leader.
  groupTableEntry_t* prior = tables_[1]->gtFindItem(0, "/fsm");
  ASSERT_NE(prior, nullptr);
  EXPECT_EQ(prior->groupId, member);
  EXPECT_EQ(prior->parentId, first);
}

// The leaders of other producers: a leader of its own and one under it, a member
// removed again, the outer leader closed to its own path.
TEST_F(GroupBackup, LeadersOfOtherProducers) {
  fileSpec_t* outerSpec = fmNewFileSpec("/fsm", "/vm", "/outer");
  fileSpec_t* innerSpec = fmNewFileSpec("/fsm", "/vm", "/inner");
  fmSetfsID(outerSpec, 1);
  fmSetfsID(innerSpec, 1);
  uint64_t outer = 0, inner = 0;
  ASSERT_EQ(baCreateGroupLeader(sess_.get(), outerSpec, &attr_, 0, &outer, GROUP_OBJ_FULL), 0) << node_.Log();
  ASSERT_EQ(baCreateGroupLeader(sess_.get(), innerSpec, &attr_, outer, &inner, GROUP_OBJ_FULL), 0) << node_.Log();
  // A leader made with a parent is a member of that parent at once and is marked as a group.
  EXPECT_EQ(members(outer), (std::vector<std::string>{"/inner*"}));
  sendMember(inner, "/x");
  LinkedList_t* l = new_LinkedList(gtDeleteGroupItem, 0);
  ASSERT_EQ(baQueryGroupLeaders(sess_.get(), sess_->sessGetString(SESS_ATTR_FROM_NODE), "", 0, inner, 0, 0, 255, l, 0, 0),
            0);
  ASSERT_EQ(l->llGetNumItems(l), 1u);
  // Copied out before the list is deleted, because the list frees its members.
  const uint64_t x = static_cast<groupMember_t*>(l->llGetData(l, l->llGetNextItem(l, nullptr)))->objId;
  delete_LinkedList(l);
  ASSERT_EQ(baRemoveMemberFromGroup(sess_.get(), GROUP_TYPE_PEER, inner, x), 0);
  EXPECT_TRUE(members(inner).empty());
  // A member named after the file space is found again and nothing is made.
  fileSpec_t* fsMember = fmNewFileSpec("/fsm", "", "/fsm");
  fmSetfsID(fsMember, 1);
  uint64_t named = 0, again = 0;
  ASSERT_EQ(baCreateGroupLeader(sess_.get(), fsMember, &attr_, outer, &named, GROUP_OBJ_FULL), 0);
  // beginGroup looks for an existing member of this name before making one, so it returns the id
  // just made; the member list below shows no third entry.
  ASSERT_EQ(beginGroup(sess_.get(), fsMember, &attr_, outer, &again, nullptr, GROUP_OBJ_FULL, nullptr), 0);
  EXPECT_EQ(again, named);
  fmDeleteFileSpec(fsMember);
  EXPECT_EQ(members(outer), (std::vector<std::string>{"/inner*", "/fsm*"}));
  ASSERT_EQ(baCloseGroupLeader(sess_.get(), outerSpec, GROUP_OBJ_FULL, outer, 1, 1), 0) << node_.Log();
  EXPECT_STREQ(outerSpec->hl, "/vm") << "the request keeps its own path";
  ASSERT_EQ(baUpdateGroupLeader(sess_.get(), outerSpec, GROUP_OBJ_FULL, &attr_), 0);
  fmDeleteFileSpec(outerSpec);
  fmDeleteFileSpec(innerSpec);
  // The inner leaders were never closed themselves, yet none shows a temporary path. They are of
  // object type 20, whereas a member group made by gtCheckAddGroup is of type 2.
  EXPECT_EQ(leaders(), (std::vector<std::string>{"/vm/|outer|20|1", "/vm/|inner|20|1", "/|fsm|20|1"}));
}

// A remote agent's requests: the group of a request closed by DoCloseGroup, another
// removed by DoRemoveGroup.
TEST_F(GroupBackup, RemoteAgentRequestsCloseAndRemove) {
  openRun();
  // The request entry is built from the spec's file name, which is borrowed from groupSpec_. It is
  // set back to null at the end, so the spec no longer refers to a name that closeRun frees.
  spec_.fileSpec = groupSpec_;
  spec_.virtualFsName = const_cast<char*>("/grpvfs");
  // No release callback: the one entry is freed by hand through DeleteGroupReqEntry before the
  // list is deleted.
  LinkedList_t* requests = new_LinkedList(nullptr, 0);
  ASSERT_EQ(InsertGroupReqEntry(&spec_, requests), 0);
  groupRequest_t* r = static_cast<groupRequest_t*>(requests->llGetData(requests, requests->llGetNextItem(requests, nullptr)));
  EXPECT_STREQ(r->groupName, "grp1");
  EXPECT_EQ(r->groupId, spec_.openGroupId);
  EXPECT_EQ(DoCloseGroup(sess_.get(), requests), 0) << node_.Log();
  EXPECT_EQ(DoCloseGroup(sess_.get(), nullptr), 0);
  // A second group, removed.
  fileSpec_t* other = fmNewFileSpec("/fsm", "/vm", "/gone");
  fmSetfsID(other, 1);
  uint64_t gone = 0;
  ASSERT_EQ(baCreateGroupLeader(sess_.get(), other, &attr_, 0, &gone, GROUP_OBJ_FULL), 0);
  fmDeleteFileSpec(other);
  // The entry keeps the name "grp1" and gets the id of the other group. That "grp1" is still there
  // at the end shows that the removal goes by id.
  r->groupId = gone;
  DoRemoveGroup(sess_.get(), requests);
  DeleteGroupReqEntry(r);
  delete_LinkedList(requests);
  spec_.fileSpec = nullptr;
  EXPECT_EQ(leaders(), (std::vector<std::string>{"/|grp1|20|1"}));
}

// ---- Without a server ----

TEST(GroupTable, FindsByIdThenByName) {
  groupTable_t t;
  ASSERT_EQ(t.valid, 1);
  EXPECT_EQ(t.gtFindItem(0, nullptr), nullptr) << "an empty table answers none";
  EXPECT_EQ(t.gtGetNextItem(nullptr), nullptr);
  groupTableEntry_t* a = t.gtNewEntry("a", 1, 10);
  groupTableEntry_t* b = t.gtNewEntry("b", 1, 11);
  ASSERT_TRUE(a && b && a->valid && b->valid);
  ASSERT_EQ(t.gtAddToTable(a), 0);
  ASSERT_EQ(t.gtAddToTable(b), 0);
  // Id and name point at different entries here. A nonzero id wins, and an id of 0 makes the
  // lookup go by name.
  EXPECT_EQ(t.gtFindItem(11, "a"), b) << "the id decides";
  EXPECT_EQ(t.gtFindItem(0, "a"), a);
  EXPECT_EQ(t.gtFindItem(12, nullptr), nullptr);
  EXPECT_EQ(t.gtFindItem(0, "c"), nullptr);
  EXPECT_EQ(t.gtFindItem(0, nullptr), nullptr);
  // Null starts the walk, which follows the order of insertion and ends with null after the last
  // entry.
  EXPECT_EQ(t.gtGetNextItem(nullptr), a);
  EXPECT_EQ(t.gtGetNextItem(a), b);
  EXPECT_EQ(t.gtGetNextItem(b), nullptr);
  groupTable_t other;
  groupTableEntry_t* c = other.gtNewEntry("b", 2, 20);
  ASSERT_EQ(other.gtAddToTable(c), 0);
  // Both tables have a "b"; getting c shows that the search runs in the table passed in and not in
  // the one it is called on.
  EXPECT_EQ(t.gtFindGroup(&other, "b"), c);
  EXPECT_EQ(t.gtFindGroup(nullptr, "b"), nullptr);
}

TEST(GroupSpecName, PathAndNameOfTheGroup) {
  fileSpec_t* f = fmNewFileSpec("/x", "/old", "/old");
  // A null path empties the old one, while a null file space in the second call leaves "/vfs" in
  // place. The name gets its leading slash in both cases.
  ASSERT_EQ(baSetGroupFileSpecName(f, "/vfs", nullptr, "g1"), 0);
  EXPECT_STREQ(f->fs, "/vfs");
  EXPECT_STREQ(f->hl, "");
  EXPECT_STREQ(f->ll, "/g1");
  ASSERT_EQ(baSetGroupFileSpecName(f, nullptr, "/p", "g2"), 0);
  EXPECT_STREQ(f->fs, "/vfs");
  EXPECT_STREQ(f->hl, "/p");
  EXPECT_STREQ(f->ll, "/g2");
  fmDeleteFileSpec(f);
}

struct ListRow {
  const char* name;
  std::string text;  // "@" stands for the tree's folder
  int want;
  std::vector<std::string> records;  // below the folder
};

class GroupFileList : public ::testing::TestWithParam<ListRow> {};

TEST_P(GroupFileList, Row) {
  TestTempDir dir("grouplist");
  for (const char* f : {"a", "with blank"}) std::ofstream(dir.path() + "/" + f) << f;
  std::string text = GetParam().text;
  // Each "@" is replaced by the folder, searching from the start again each time, so the folder's
  // own path must not contain that character.
  for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, dir.path());
  const std::string list = dir.path() + "/list";
  std::ofstream(list, std::ios::binary) << text;
  LinkedList_t* l = new_LinkedList(freeRec, 0);
  // Records read before a refusal stay in the list: the row with a missing second object answers
  // 104 and still expects "/a".
  EXPECT_EQ(BuildAttribList(list.c_str(), l), GetParam().want);
  std::vector<std::string> names;
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n)) {
    const groupListRecord_t* r = static_cast<groupListRecord_t*>(l->llGetData(l, n));
    names.push_back(std::string(r->name).substr(dir.path().size()));
    // Each file holds its own name as text and is never empty, so a size above 0 shows that the
    // attributes were really read.
    EXPECT_GT(r->attrib.size, 0u) << r->name;
  }
  EXPECT_EQ(names, GetParam().records);
  delete_LinkedList(l);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GroupFileList,
    ::testing::Values(ListRow{"PlainAndQuoted", "@/a\n\"@/with blank\"\n", 0, {"/a", "/with blank"}},
                      ListRow{"CommentsAndBlankLinesSkipped", "* note\n\n@/a\n", 0, {"/a"}},
                      ListRow{"MissingObjectEndsTheReading", "@/a\n@/none\n@/with blank\n", 104, {"/a"}},
                      ListRow{"LineTooLong", "@/a\n@/" + std::string(1600, 'x') + "\n", 128, {"/a"}},
                      ListRow{"NulByte", std::string("@/a\n@/b\0c\n", 10), 104, {"/a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupFileListFile, MissingListGives104) {
  LinkedList_t* l = new_LinkedList(freeRec, 0);
  EXPECT_EQ(BuildAttribList("/nonexistent/list", l), 104);
  // The comparison reads the list file again, so a file that is missing by then gives 104 and not
  // the code for a change.
  EXPECT_EQ(CompareLists(l, "/nonexistent/list"), 104);
  delete_LinkedList(l);
}

struct ArrayRow {
  const char* name;
  std::vector<std::string> open, now;
  std::vector<int> changedAttr;  // indexes into now whose size differs
  int want;
};

class GroupArrays : public ::testing::TestWithParam<ArrayRow> {};

TEST_P(GroupArrays, Row) {
  const ArrayRow& r = GetParam();
  // Both vectors get their full size here and do not grow later, so the pointers collected below
  // stay valid.
  std::vector<groupListRecord_t> a(r.open.size()), b(r.now.size());
  std::vector<groupListRecord_t*> pa, pb;
  for (size_t i = 0; i < a.size(); ++i) {
    // Cleared whole, so that two records differ in nothing but the name and size set here.
    memset(&a[i], 0, sizeof a[i]);
    snprintf(a[i].name, sizeof a[i].name, "%s", r.open[i].c_str());
    a[i].attrib.size = 5;
    pa.push_back(&a[i]);
  }
  for (size_t i = 0; i < b.size(); ++i) {
    memset(&b[i], 0, sizeof b[i]);
    snprintf(b[i].name, sizeof b[i].name, "%s", r.now[i].c_str());
    b[i].attrib.size = 5;
    pb.push_back(&b[i]);
  }
  // The index goes into the second array: {1} in "AttributesChanged" gives "/b" the size 6 against
  // 5 at open, while all names still agree.
  for (int i : r.changedAttr) b[static_cast<size_t>(i)].attrib.size = 6;
  EXPECT_EQ(CompareArrays(pa.data(), static_cast<uint32_t>(pa.size()), pb.data(), static_cast<uint32_t>(pb.size())),
            r.want);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GroupArrays,
    ::testing::Values(ArrayRow{"Same", {"/a", "/b"}, {"/a", "/b"}, {}, 0},
                      ArrayRow{"OneMore", {"/a"}, {"/a", "/b"}, {}, GROUP_RC_CHANGED},
                      ArrayRow{"OneLess", {"/a", "/b"}, {"/a"}, {}, GROUP_RC_CHANGED},
                      ArrayRow{"NameReplaced", {"/a", "/b"}, {"/a", "/c"}, {}, GROUP_RC_CHANGED},
                      ArrayRow{"AttributesChanged", {"/a", "/b"}, {"/a", "/b"}, {1}, GROUP_RC_CHANGED},
                      ArrayRow{"Empty", {}, {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace grouptest

namespace {

// The sort of records by the text of their first field.
TEST(GroupSort, RecordsOrderByTheirFirstText) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  // A null name sorts before any text, and two null names are equal.
  const Row rows[] = {{"/fs1", "/fs2", -1}, {"/fs2", "/fs1", 1}, {"/fs", "/fs", 0}, {nullptr, "/fs", -1},
                      {"/fs", nullptr, 1}, {nullptr, nullptr, 0}};
  for (const Row& r : rows) {
    groupRequest_t x{}, y{};
    x.groupName = const_cast<char*>(r.a);
    y.groupName = const_cast<char*>(r.b);
    const int c = GroupSortOnFilespace(&x, &y, nullptr);
    // Just the sign of a comparison counts, so it is reduced to -1, 0 or 1: an answer of -7
    // becomes 0 - 1 = -1.
    EXPECT_EQ((c > 0) - (c < 0), r.sign) << (r.a ? r.a : "-") << " " << (r.b ? r.b : "-");
  }
}

}  // namespace
