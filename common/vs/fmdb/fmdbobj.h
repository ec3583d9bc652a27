// The object database of one node: a versions entry per object name, an object entry
// per stored version, an object-id entry per version, a start entry per file space and
// a global entry with the id counter.  It owns a node, policy and proxy database and a
// file-space database, from which its open loads the policy and file-space lists.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ut/llist.h"
#include "common/vs/fmdb/fmdbfs.h"
#include "common/vs/fmdb/fmdbnp.h"

enum : uint32_t { fmDbQueryObjects = 8 };
enum : uint8_t {
  OBJ_STATE_ACTIVE = 1,
  OBJ_STATE_INACTIVE = 2,
  OBJ_STATE_ANY = 255,
  OBJ_TYPE_FILES = 255,     // types 1 and 2
  OBJ_TYPE_ANY = 254,
  OBJ_TYPE_GROUPS = 251,    // types 20 and 21
  OBJ_GROUP_TYPE_ANY = 255,
};
// Ids the key text "%d%08d" holds with its value's order: below 2^31.
constexpr uint64_t FMDB_OBJID_LIMIT = 0x80000000ull;
// Update actions.
enum : uint16_t { OBJUPD_OWNER = 0x1, OBJUPD_OBJINFO = 0x2 };

enum wildCardState_t : int { fullyWildcarded = 0, partiallyWildcarded = 1, notWildcarded = 2 };

struct fmDbObjectQueryCriteria {
  char fsName[1025];
  uint32_t fsid;
  char hl[1025];
  char ll[256];
  uint64_t groupId;
  uint8_t objState;
  uint32_t mcNum;
  uint32_t cgNum;
  uint8_t groupType;
  uint8_t objType;
  nfDate pitDate;
  uint64_t objId;
};

struct fmbDObjectQueryResults {
  char* fsName;
  char* hl;
  char* ll;
  uint32_t fsid;
  uint32_t cgNumber;
  uint32_t mcNumber;
  uint16_t codePage;
  objectDbInfo info;
};

struct groupMember_t {
  fmbDObjectQueryResults* result;
  uint16_t level;
  LinkedList_t* subList;
};

// The id text: "%d%08d" of the high and low halves; "0" for 0.
void fmDbObjIdText(uint64_t id, char* out, size_t size);
char* buildObjectKey(const char* fs, const char* hl, const char* ll, uint64_t id, char* key, keyCompInfo* info);
// 0, -1, or 102; names into buffers of at least the key's length + 1.
int parseObjectKey(const char* key, char* fs, char* hl, char* ll, uint64_t* id, const keyCompInfo* info);
char* buildOBJIDKey(uint64_t id, char* key);
int parseOBJIDKey(const char* key, uint64_t* id);
wildCardState_t getWildCardState(const char* pattern, uint16_t* length);
int matchName(const char* name, const char* pattern, uint16_t length, wildCardState_t state);
int matchObjectType(uint8_t entry, uint8_t criteria);
void freeQueryResult(fmbDObjectQueryResults* r);
// A record, by its entry type, and a query result, to the trace when the object
// database's trace class is on.
void TRACEDBENTRY(const char* caller, const fmDBRecord* rec);
void TRACEQUERYRESULT(const fmbDObjectQueryResults* r);
void freeGroupMemberList(LinkedList_t* list);

// Queues an entry of an object query (as queueQueryResult), raising the queue's threshold
// by 10,000 when it is nearly reached and grow is 1, so a query never waits on its queue.
int queueObjResult(fmQueryHandle* h, void* result, int rc, int grow);

class fmDbObjectDatabase : public fmDbFile {
 public:
  fmDbObjectDatabase(uint16_t keySize = FMDB_KEY_SIZE, uint16_t recordSize = FMDB_RECORD_SIZE);
  ~fmDbObjectDatabase() override;

  int fmDbObjDbInit(const char* directory, uint16_t reclaimInterval, uint16_t saveInterval);
  int fmDbObjDbOpen(const char* node, const char* agent, int useLock, uint32_t instance, uint16_t wait, int forceRecovery);
  void fmDbObjDbClose(int force, int unused);
  fmDbCntrlRecord* fmDbObjDbGetCntrlRecord() { return controlRecord; }

  // The new version's id, 0 on failure (lastRC says why; 109 for information over
  // 1,536 bytes or names longer than their fields).
  uint64_t fmDbObjDbInsertObject(const char* fs, const char* hl, const char* ll, uint8_t objType, uint8_t groupType,
                                 uint8_t groupLeader, uint64_t groupId, uint16_t infoLength, const char* owner,
                                 const char* domain, const char* mc, const char* cg, const unsigned char* info);
  int fmDbObjDbUpdateObject(uint32_t fsid, const char* hl, const char* ll, uint8_t objType, uint32_t cgNumber,
                            uint16_t actions, const char* owner, uint16_t infoLength, const unsigned char* info);
  int fmDbObjDbExpireObject(uint32_t fsid, const char* hl, const char* ll, uint32_t cgNumber, uint8_t objType);
  int fmDbObjDbAssignToGroup(uint64_t groupId, uint64_t objId, uint8_t groupType);
  int fmDbObjDbRebind(uint32_t fsid, const char* hl, const char* ll, uint8_t objType, uint32_t cgNumber, uint32_t mcNumber);
  // Deletes the version, or the whole group it leads; the newest remaining version of
  // the name becomes active when the active one goes.
  int fmDbObjDbDeleteObjectVersion(uint64_t objId, int unused);
  int fmDbObjDbCleanFilespace(const char* fs);
  int fmDbObjDbRenameObject(const char* fs, uint32_t fsid, const char* oldHl, const char* oldLl, const char* newHl,
                            const char* newLl);
  // The versions of a name, oldest (lowest id) first.
  LinkedList_t* fmDbObjDbLoadObjectVersionList(const char* fs, const char* hl, const char* ll, objectVersionsDbInfo* info);
  LinkedList_t* LoadGroupMemberList(uint64_t leader, uint16_t level);
  int RebindObjectVersion(uint64_t objId, const char* mc);
  int RebindGroup(LinkedList_t* list, const char* mc, uint16_t level);
  int DeleteObjectVersion(uint64_t objId, int activateNext);
  int DeleteGroup(LinkedList_t* list, uint16_t level);

  fmQueryHandle* fmDbObjDbQueryBegin(fmDbObjectQueryCriteria* criteria);
  int fmDbObjDbGetNextQueryResult(fmQueryHandle* h, fmbDObjectQueryResults** result);
  void fmDbObjDbQueryEnd(fmQueryHandle* h);
  int QueryObjectVersionInfo(const char* fs, const char* hl, const char* ll, objectVersionsDbInfo* info, char** keyCopy,
                             fmDBRecord** recCopy);
  fmbDObjectQueryResults* QueryObjectVersion(uint64_t objId, char** keyCopy, fmDBRecord** recCopy, char** idKeyCopy,
                                             fmDBRecord** idRecCopy);
  fmbDObjectQueryResults* QueryActiveObject(const char* fs, const char* hl, const char* ll);
  fmbDObjectQueryResults* allocQueryResult(const char* fs, const char* hl, const char* ll, const objectDbInfo* info);

  uint64_t createObjId(const char* fs, const char* hl, const char* ll);
  int updateObjInfo();
  int refreshFSList();
  int refreshPolicyList();
  int getFSName(uint32_t fsid, char* buffer);
  int getFSInfo(const char* fs, fsDbInfo* info);
  int getPolicyInfo(const char* domain, const char* mc, const char* cg, uint32_t entryType, policyDbInfo* info);
  int getPolNameByNumber(uint32_t number, char* buffer, uint32_t entryType);
  void dumpDatabase(const char* file);
  // The same dump appended to an open file.
  void dumpStream(FILE* f);
  void dumpTo(const char* file) override { dumpDatabase(file); }

  // Built-in exercises of the open database (their results show in the trace and in
  // the database), and the walk of a nested group member list.
  void testKeyParsingMethods();
  void simulateSQLDBLocalBackup();
  void testObjectInsert();
  void testQuery();
  void groupTest();
  void testMatch();
  void processGroupList(LinkedList_t* list, uint16_t level);

  LinkedList_t* filespaceList() { return fsList; }
  uint64_t lastObjectId() const { return lastOBJID; }
  uint64_t objectCount() const { return numberOfObjs; }
  const char* node() const { return nodeName; }
  fmDbNodeProxyDatabase* policyDatabase() { return nodeProxyDb; }
  // Uses the owner's node and file-space databases in place of its own (before
  // fmDbObjDbInit): one object per file in the process, so that the opens of several
  // sessions nest instead of meeting as two openers of one file.
  void shareDatabases(fmDbNodeProxyDatabase* np, fmDbFilespaceDatabase* fs);
  fmDbFilespaceDatabase* filespaceDatabase() { return filespaceDb; }
  // Tests only: the next id handed out.
  void setLastObjectIdForTest(uint64_t id) { lastOBJID = id; }

 private:
  int onCreate() override;
  void onLoad() override;
  int onStore() override { return updateObjInfo(); }
  void onClosed() override;
  int readEntry(const char* key, fmDBRecord* out);

  uint64_t lastOBJID;
  uint64_t numberOfObjs;
  char nodeName[FMDB_NODE_NAME_MAX + 2];
  char agentNodeName[FMDB_NODE_NAME_MAX + 2];
  uint32_t instanceNumber;
  fmDbNodeProxyDatabase* nodeProxyDb;
  fmDbFilespaceDatabase* filespaceDb;
  bool ownsDatabases = true;
  LinkedList_t* fsList;
  LinkedList_t* policyList;
  std::recursive_mutex deleteRenameMutex;
  std::recursive_mutex fsidMutex;    // createObjId: one new id at a time
  std::recursive_mutex fsInfoMutex;  // updateObjInfo: the global entry and the counters
  char keyBuffer[FMDB_KEY_SIZE + 16];
};
