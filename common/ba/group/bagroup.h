// Logical groups built from the client side: a group leader (a backup object of its
// own) and the members assigned to it, kept and expired together by the server.
//
// The group backup stores its leader under a temporary path (the group's path with
// "///KVT_TEMP_GROUP_LEADER" appended) while the members are sent, and renames it to
// the group's own path once the file list is found unchanged; a leader left under the
// temporary path by an interrupted run is removed by the next run of the same group.
// Every server call goes through the object and transaction verbs; a transaction whose
// vote is not commit gives the server's reason as the result.
#pragma once

#include <cstdint>

#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct LinkedList_t;
struct MutexDesc;
struct ServerAttrib;
struct backupSpec;
struct fileSpec_t;

constexpr char GROUP_TEMP_LEADER_SUFFIX[] = "///KVT_TEMP_GROUP_LEADER";

// Object types of group leaders.
enum : uint8_t {
  GROUP_OBJ_FULL = 20,
  GROUP_OBJ_DIFF = 21,
  GROUP_OBJ_ANY_LEADER = 251,
};

enum : int {
  GROUP_RC_NO_BASE = 983,       // a differential group without a group to build on
  GROUP_RC_SYSTEM_STATE = 987,  // a group on the file space "SYSTEM STATE"
  GROUP_RC_CHANGED = 990,       // the file list changed, or the temporary leader is not ours
  GROUP_RC_BAD_ENTRY = RC_INVALID_CALL,      // a table entry whose name could not be copied
};
constexpr uint8_t GROUP_DELETE_KIND = 11;   // cuObjectDel's kind for a whole group
constexpr int GROUP_LIST_LINE_MAX = 1280;   // characters of a listed name

// The group ids the producer's backup object keeps: the group its objects are
// assigned to, its parent, and the file space of the group.
struct baGroupIds_t {
  uint64_t groupId;
  uint64_t parentId;
  uint32_t groupFsId;
};

// One group of a table.  The entry of the opened group carries its id in both fields.
struct groupTableEntry_t {
  char* name;          // in the table's pool
  uint64_t parentId;
  uint64_t groupId;
  int32_t valid;       // 1 when the name was copied
};

// The groups of one backup request, guarded by a nestable mutex.
struct groupTable_t {
  groupTable_t();
  ~groupTable_t();
  groupTable_t(const groupTable_t&) = delete;
  groupTable_t& operator=(const groupTable_t&) = delete;

  // A new entry in the table's pool (valid 0 when the name could not be copied); null
  // when the record cannot be had.  Not yet in the table.
  groupTableEntry_t* gtNewEntry(const char* name, uint64_t parentId, uint64_t groupId);
  // Appends entry: 0 or 102.
  int gtAddToTable(groupTableEntry_t* entry);
  // The entry with that group id (when not 0), else with that name; null when the table
  // is empty or nothing matches (a call with neither logs message 20630).
  groupTableEntry_t* gtFindItem(uint64_t groupId, const char* name);
  // The entry after entry (the first for null), or null.
  groupTableEntry_t* gtGetNextItem(groupTableEntry_t* entry);
  // The entry named name in other, or null.
  groupTableEntry_t* gtFindGroup(groupTable_t* other, const char* name);
  // The member group of fspec's file space under the request's opened group, made and
  // assigned to it once (the table's mutex is held across the server calls): 0, 102,
  // -1, a call's code or the server's reason.
  int gtCheckAddGroup(Sess_o* sess, backupSpec* req, fileSpec_t* fspec, Attrib* attr);
  // The leader's attributes updated on the server; failures are traced only: the code.
  int gtUpdateGroupAttr(Sess_o* sess, uint8_t objType, backupSpec* req, fileSpec_t* fspec, Attrib* attr);

  int32_t pool = -1;
  MutexDesc* mutex = nullptr;
  int32_t valid = 0;                 // 1 when list, pool and mutex were all made
  LinkedList_t* entries = nullptr;   // groupTableEntry_t*, in insertion order
};

// One member of a group as the group query answers it (freed by gtDeleteGroupItem).
struct groupMember_t {
  char* ll;
  char* hl;                 // null when empty
  uint64_t groupId;         // the queried group
  uint64_t objId;
  int32_t memberState;      // 1 when the member leads a group itself
  ServerAttrib* srvAttrib;
  Attrib* attrib;
};
void gtDeleteGroupItem(void* member);

// A remote agent's request to close or remove a group.
struct groupRequest_t {
  char* groupName;          // the request's file name without its leading "/"
  char* virtualFsName;
  uint64_t groupId;
  uint32_t mgmtClass;
  uint32_t copyGroup;
  void* serverFsTable;      // the request's corrSTable_t
};
// Appends a request made from req to list: 0 or 102 (nothing appended).
int InsertGroupReqEntry(backupSpec* req, LinkedList_t* list);
int DeleteGroupReqEntry(groupRequest_t* request);
// baCloseGroup for each request in order: 0 for an empty list, else the last result.
int DoCloseGroup(Sess_o* sess, LinkedList_t* requests);
// GroupRecoveryProcess for each request's group.
void DoRemoveGroup(Sess_o* sess, LinkedList_t* requests);

// One record of a file list: the listed name and the object's attributes then.
struct groupListRecord_t {
  char name[GROUP_LIST_LINE_MAX + 1];
  Attrib attrib;
};

// ---- The group backup ----
// Opens the group of req (group object type 20 or 21): reads the file list into
// attrList when both are given, prepares the file space, removes unfinished leaders,
// begins the group under the temporary path and enters it and the members of the
// group it follows into the request's tables.  0, 983 (differential without a base;
// the new id is the request's), 987, 102, -1, a call's code or the server's reason.
int baOpenGroup(Sess_o* sess, backupSpec* req, fileSpec_t* groupSpec, Attrib* attr, uint8_t objType,
                LinkedList_t* attrList, const char* fileListPath);
// Closes it: 990 when the file list changed or the temporary leader is not tempId;
// else the leader is rebound to mgmtClass when it differs, renamed to its final name
// and (with attr) its attributes updated.  0, 102, a call's code or the server's reason.
int baCloseGroup(Sess_o* sess, uint32_t fsId, const char* groupName, const char* fsName, uint8_t csType,
                 uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup, Attrib* attr, uint64_t tempId,
                 LinkedList_t* attrList, const char* fileListPath);
// Names fspec: fsName, the path (empty when null), file name "/" + groupName.
int baSetGroupFileSpecName(fileSpec_t* fspec, const char* fsName, const char* path, const char* groupName);

// Begins a group of fspec under parentId (0 for a group of its own) with the leader's
// object type; *groupId the new (or, with a parent, the existing member group's) id.
// members, when given, receives the members of the group the new one follows.
int beginGroup(Sess_o* sess, fileSpec_t* fspec, Attrib* attr, uint64_t parentId, uint64_t* groupId,
               uint64_t* unused, uint8_t objType, LinkedList_t* members);

// ---- Group leaders of other producers ----
int baCreateGroupLeader(Sess_o* sess, fileSpec_t* fspec, Attrib* attr, uint64_t parentId, uint64_t* groupId,
                        uint8_t objType);
int baCloseGroupLeader(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint64_t tempId, uint32_t mgmtClass,
                       uint32_t copyGroup);
int baUpdateGroupLeader(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, Attrib* attr);
// members: uint64_t* ids.  The vote is not looked at.
int baAssignMembersToGroup(Sess_o* sess, uint8_t groupType, uint64_t groupId, LinkedList_t* members);
int baRemoveMemberFromGroup(Sess_o* sess, uint8_t groupType, uint64_t groupId, uint64_t memberId);
// The members of groupId appended to list as groupMember_t (answers without a name are
// skipped); with stopAtNonLeader the reading ends at the first member that leads no
// group; csType and caseWord (the file space's code-set type and case sensitivity) go to
// the query with the file space's specification.  0 or a code.
int baQueryGroupLeaders(Sess_o* sess, const char* node, const char* owner, uint32_t fsId, uint64_t groupId,
                        uint8_t csType, uint32_t caseWord, uint8_t objState, LinkedList_t* list,
                        int stopAtNonLeader, int unused);
// Deletes a group with its leader: 0, a call's code or the server's reason.
int GroupRecoveryProcess(Sess_o* sess, uint64_t objId);

// ---- File lists ----
// Appends a groupListRecord_t for each entry of the file list: 0, 104, 102 or the
// failing entry's code.
int BuildAttribList(const char* fileListPath, LinkedList_t* list);
// 0 when the file list still names the same objects with the same attributes, 990
// when it changed, or a failure code.
int CompareLists(LinkedList_t* attrList, const char* fileListPath);
// Two arrays sorted by name: 0 or 990 (messages 9065 and 9062 logged).
int CompareArrays(groupListRecord_t** a, uint32_t aCount, groupListRecord_t** b, uint32_t bCount);
// Byte order of the listed names.
int fileCompare(void* a, void* b, void* context);
// Orders two records by the text their first field points to (byte order; a missing
// text sorts first).
int GroupSortOnFilespace(void* a, void* b, void* context);
