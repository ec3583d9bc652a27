// The object database's built-in exercises: inserts, updates, queries, groups and the key
// functions driven against the open database.  Nothing in the client calls them; what
// they do shows in the trace and in the database.
#include <cstring>
#include <memory>
#include <string>

#include "common/ut/trace.h"
#include "common/ut/wild.h"
#include "common/vs/fmdb/fmdbobj.h"

namespace {

// The tests name this file space by text here and by the number 1 in calls that take an fsid, so
// they expect file space 1 to be this one.
constexpr char kFs[] = "\\\\TESTHOST\\DbWriter\\TESTDB";
// Serves as policy domain, management class and copy group alike, so the policy tests need all
// three to exist under this one name.
constexpr char kPolicy[] = "STANDARD";
// The built-in inserts carry no object information: an empty one, not a missing one.
const unsigned char kNoInfo[1] = {0};
// High-level names carry a backslash at both ends. The low-level name paired with this one is the
// literal text "NULL", since the insert refuses a null pointer or an empty string.
constexpr char kFullHl[] = "\\BACKUP_STATE\\LOCAL\\FULL\\TESTDB\\";
constexpr char kMetaHl[] = "\\VSS_METADATA\\";
constexpr char kMetaLl[] = "\\DBWRITER.XML";

// Return codes, object ids and result counts all go out in the same rc field, so a large positive
// rc after an insert is an object id and 0 there means failure.
void note(const char* who, const char* what, long long rc) {
  TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): %s rc=%lld\n", who, what, rc);
}

}  // namespace

// Builds one key for object id 1 and takes it apart twice, first with a null info and then with
// the component info that the build filled in. The two traces should show the same parts.
void fmDbObjectDatabase::testKeyParsingMethods() {
  constexpr char who[] = "testKeyParsingMethods";
  char key[FMDB_KEY_SIZE];
  keyCompInfo info{};
  if (!buildObjectKey(kFs, kFullHl, "NULL", 1, key, &info)) {
    note(who, "buildObjectKey failed", -1);
    return;
  }
  // No part can be longer than the whole key, so one size with room for the terminator does for
  // all three buffers.
  const size_t n = std::strlen(key) + 1;
  std::unique_ptr<char[]> fs(new char[n]), hl(new char[n]), ll(new char[n]);
  uint64_t id = 0;
  note(who, "parsed by its separators", parseObjectKey(key, fs.get(), hl.get(), ll.get(), &id, nullptr));
  TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): fs '%s' hl '%s' ll '%s' id %llu\n", who, fs.get(), hl.get(), ll.get(),
           static_cast<unsigned long long>(id));
  note(who, "parsed by its components", parseObjectKey(key, fs.get(), hl.get(), ll.get(), &id, &info));
  TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): fs '%s' hl '%s' ll '%s' id %llu\n", who, fs.get(), hl.get(), ll.get(),
           static_cast<unsigned long long>(id));
}

// Builds a nested group of seven objects: a top leader, three leaders below it, and three plain
// members that end up under the last of these. The top leader is then renamed, which keeps the
// group together because members refer to it by id and not by name.
void fmDbObjectDatabase::simulateSQLDBLocalBackup() {
  constexpr char who[] = "simulateSQLDBLocalBackup";
  // Returns the new id, or 0 when the insert failed. A 0 passed on as group makes the later
  // inserts ungrouped, since the insert treats group id 0 as no group.
  auto ins = [&](const char* hl, const char* ll, uint8_t type, uint8_t groupType, uint8_t leader, uint64_t group) {
    const uint64_t id = fmDbObjDbInsertObject(kFs, hl, ll, type, groupType, leader, group, 0, "", kPolicy, kPolicy, kPolicy,
                                              kNoInfo);
    note(who, ll, static_cast<long long>(id));
    return id;
  };
  const uint64_t leader = ins("\\BACKUP_STATE\\LOCAL\\", "\\KVT_BACKUP.XML", 20, 2, 1, 0);
  uint64_t last = 0;
  for (const auto& [ll, type] : {std::pair<const char*, uint8_t>{"\\DBWRITER.XML", 20}, {"\\TESTDB.MDF", 23},
                                 {"\\TESTDB_LOG.XML", 20}})
    last = ins(kMetaHl, ll, type, 2, 1, leader);
  // Inserted outside any group on purpose, so that the assignment below has a group id to change
  // from 0 to that of the last leader.
  const uint64_t loose = ins(kMetaHl, "\\LOOSE.DAT", 22, 0, 0, 0);
  if (loose && last) note(who, "assigned to the group", fmDbObjDbAssignToGroup(last, loose, 2));
  ins(kMetaHl, "\\MEMBER1.DAT", 22, 2, 0, last);
  ins(kMetaHl, "\\MEMBER2.DAT", 22, 2, 0, last);
  note(who, "renamed", fmDbObjDbRenameObject(kFs, 1, "\\BACKUP_STATE\\LOCAL\\", "\\KVT_BACKUP.XML", "\\BACKUP_STATE\\LOCAL\\",
                                             "\\KVT_BACKUP_OLD.XML"));
}

// Runs one object name through its life: insert, policy lookup, update, delete and expire, with
// queries in between whose results are just freed.
void fmDbObjectDatabase::testObjectInsert() {
  constexpr char who[] = "testObjectInsert";
  uint64_t id = 0;
  // Five inserts under one name add five versions. Each insert makes the one before it inactive,
  // so only the last stays active and id refers to it.
  for (int i = 0; i < 5; ++i)
    id = fmDbObjDbInsertObject(kFs, kFullHl, "NULL", 20, 0, 0, 0, 0, "", kPolicy, kPolicy, kPolicy, kNoInfo);
  note(who, "last inserted", static_cast<long long>(id));
  policyDbInfo pol{};
  note(who, "class by name", getPolicyInfo(kPolicy, kPolicy, nullptr, fmDbEntryMgmtClass, &pol));
  note(who, "copy group by name", getPolicyInfo(kPolicy, kPolicy, kPolicy, fmDbEntryCopyGroup, &pol));
  char name[64] = "";
  note(who, "class by number", getPolNameByNumber(pol.mcNumber, name, fmDbEntryMgmtClass));
  note(who, "copy group by number", getPolNameByNumber(pol.cgNumber, name, fmDbEntryCopyGroup));
  objectVersionsDbInfo versions{};
  note(who, "versions", QueryObjectVersionInfo(kFs, kFullHl, "NULL", &versions, nullptr, nullptr));
  if (fmbDObjectQueryResults* r = QueryObjectVersion(id, nullptr, nullptr, nullptr, nullptr)) freeQueryResult(r);
  // The object information is raw bytes with an explicit length of 50, not a terminated string.
  unsigned char info[50];
  std::memset(info, 'i', sizeof info);
  note(who, "updated", fmDbObjDbUpdateObject(1, kFullHl, "NULL", 20, 0, OBJUPD_OBJINFO, nullptr, sizeof info, info));
  if (fmbDObjectQueryResults* r = QueryObjectVersion(id, nullptr, nullptr, nullptr, nullptr)) freeQueryResult(r);
  if (fmbDObjectQueryResults* r = QueryActiveObject(kFs, kFullHl, "NULL")) freeQueryResult(r);
  note(who, "deleted", fmDbObjDbDeleteObjectVersion(id, 0));
  // Meets the previous insert only if ids are handed out in sequence. The test on id also stops a
  // failed insert's 0 from wrapping to the largest 64-bit value.
  if (id > 1) note(who, "deleted", fmDbObjDbDeleteObjectVersion(id - 1, 0));
  note(who, "expired", fmDbObjDbExpireObject(1, kFullHl, "NULL", 0, OBJ_TYPE_ANY));
  if (fmbDObjectQueryResults* r = QueryActiveObject(kFs, kFullHl, "NULL")) freeQueryResult(r);
}

void fmDbObjectDatabase::testQuery() {
  constexpr char who[] = "testQuery";
  // Runs one query to its end, traces the number of matches and returns the id of the last one, or
  // 0 if nothing matched.
  auto run = [&](const char* hl, const char* ll, uint8_t state, uint8_t type, uint64_t group, uint8_t groupType) {
    auto c = std::make_unique<fmDbObjectQueryCriteria>();
    // Criteria that are not set below must be zero, and make_unique alone would not promise that
    // for a type with its own constructor.
    std::memset(c.get(), 0, sizeof *c);
    fmDbCopyText(c->fsName, sizeof c->fsName, kFs);
    fmDbCopyText(c->hl, sizeof c->hl, hl);
    fmDbCopyText(c->ll, sizeof c->ll, ll);
    c->objState = state;
    c->objType = type;
    c->groupId = group;
    c->groupType = groupType;
    uint64_t kept = 0;
    int n = 0;
    if (fmQueryHandle* h = fmDbObjDbQueryBegin(c.get())) {
      fmbDObjectQueryResults* r = nullptr;
      while (fmDbObjDbGetNextQueryResult(h, &r) == 0) {
        // The id has to be taken before the result is freed.
        kept = r->info.objId;
        ++n;
        freeQueryResult(r);
      }
      fmDbObjDbQueryEnd(h);
    }
    note(who, hl, n);
    return kept;
  };
  const uint64_t full = run(kFullHl, "NULL", OBJ_STATE_ACTIVE, 20, 0, 0);
  const uint64_t meta = run(kMetaHl, kMetaLl, OBJ_STATE_ACTIVE, 20, 0, 0);
  run("\\*\\", "\\*", OBJ_STATE_ACTIVE, OBJ_TYPE_ANY, 0, 0);
  // The ids found by the first two queries become group ids here, listing the members of those
  // objects in any state.
  run("\\*\\", "\\*", OBJ_STATE_ANY, OBJ_TYPE_ANY, full, 2);
  run("\\*\\", "\\*", OBJ_STATE_ANY, OBJ_TYPE_ANY, meta, 2);
  run(kFullHl, "\\*", OBJ_STATE_ANY, OBJ_TYPE_GROUPS, 0, 0);
  run("\\*\\*\\", "\\*", OBJ_STATE_ANY, OBJ_TYPE_GROUPS, 0, 0);
  objectVersionsDbInfo versions{};
  if (LinkedList_t* l = fmDbObjDbLoadObjectVersionList(kFs, kMetaHl, kMetaLl, &versions)) delete_LinkedList(l);
}

// Builds four groups, each leader being a member of the group one level up, with three plain
// members each: 4 x (1 + 3) = 16 objects. Deleting the top leader must then take the whole tree
// along.
void fmDbObjectDatabase::groupTest() {
  constexpr char who[] = "groupTest";
  uint64_t parent = 0, top = 0;
  for (int level = 1; level <= 4; ++level) {
    char hl[32];
    std::snprintf(hl, sizeof hl, "\\Level %d\\", level);
    const uint64_t leader =
        fmDbObjDbInsertObject(kFs, hl, "\\Group Leader", 20, 2, 1, parent, 0, "", kPolicy, kPolicy, kPolicy, kNoInfo);
    // Keeps the first leader that was really inserted, as failed inserts return 0.
    if (!top) top = leader;
    for (int m = 1; m <= 3; ++m) {
      char ll[32];
      std::snprintf(ll, sizeof ll, "\\Group Member %d", m);
      fmDbObjDbInsertObject(kFs, hl, ll, 22, 2, 0, leader, 0, "", kPolicy, kPolicy, kPolicy, kNoInfo);
    }
    note(who, hl, static_cast<long long>(leader));
    parent = leader;
  }
  if (LinkedList_t* members = top ? LoadGroupMemberList(top, 0) : nullptr) {
    processGroupList(members, 0);
    freeGroupMemberList(members);
    note(who, "top leader deleted", fmDbObjDbDeleteObjectVersion(top, 0));
  }
}

void fmDbObjectDatabase::testMatch() {
  const char name[] = "\\BACKUP_STATE\\LOCAL\\FULL\\TESTDB\\";
  const char pattern[] = "\\*\\*\\FU?L\\*";
  // The lengths leave out the terminator, hence sizeof minus 1.
  note("testMatch", "matched", Match(name, sizeof name - 1, pattern, sizeof pattern - 1, '*', '?', true));
}

// Visits the members depth first and changes nothing; the list remains the caller's to free.
void fmDbObjectDatabase::processGroupList(LinkedList_t* list, uint16_t level) {
  if (!list) return;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* m = static_cast<groupMember_t*>(list->llGetData(list, n));
    if (m && m->subList) processGroupList(m->subList, static_cast<uint16_t>(level + 1));
  }
}
