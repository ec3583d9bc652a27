// Object database: records, keys, the id counter, opening and closing, the file-space
// and policy lists loaded at open, and the text dump.
#include "common/vs/fmdb/fmdbobj.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Keeps backed-up objects as records in one keyed file, with a second kind of key that leads from
// an object id to its names and one global record for the counters. Initialization comes first and
// also prepares the two companion databases. Opening then stamps the node names into the control
// record and copies the policy and file-space lists into memory, and the lookups by name or number
// read only those lists. New ids come from a counter that is stored with every id handed out.
// Closing drops the lists and counters, so lookups fail until the next open.
constexpr char kGlobalKey[] = "::0::GLOBALINFO";
// Ten characters long. buildObjectKey and parseObjectKey use that 10 as a plain number, so the
// prefix and the number must change together.
constexpr char kObjPrefix[] = "::OBJECT::";
// Nine characters long, the number parseOBJIDKey steps over.
constexpr char kObjIdPrefix[] = "::OBJID::";

// The dump goes to the working directory's file: ".\\" is no separator here, and the
// file would be one named with a backslash.
const fmDbFile::Kind kObjKind = {dbTypeObject, fmDbTypeObjects, FMDB_OBJDB_TITLE, &TR_FMDB_OBJDB, "fmDbObjDb",
                                 &TEST_FMDBFORCEOBJDBRECOVERY, &TEST_FMDBDUMPOBJDB, "objdbdump.out",
                                 "fmDbObjectDatabase", "objects", "fmDbObjDbOpen"};

}  // namespace

// Writes the upper 32 bits, then the lower 32 bits padded to eight decimal digits: 42 becomes
// "000000042", and 0 is the single digit "0". While the upper half is 0, reading the text as a
// decimal number gives the id back, which both key parsers rely on. A lower half of 2^31 or more
// would print with a minus sign.
void fmDbObjIdText(uint64_t id, char* out, size_t size) {
  if (id == 0) {
    std::snprintf(out, size, "0");
    return;
  }
  std::snprintf(out, size, "%d%08d", static_cast<int32_t>(id >> 32), static_cast<int32_t>(id & 0xffffffffu));
}

// Joins the parts with "::" and records where each one lies. For "/home", "/docs", "/a.txt" and id
// 42 the key is "::OBJECT::/home::/docs::/a.txt::000000042", with the parts at offsets 10, 17, 24
// and 32. The buffer must hold FMDB_KEY_SIZE bytes. An empty part is refused; callers without a
// real name pass "0".
char* buildObjectKey(const char* fs, const char* hl, const char* ll, uint64_t id, char* key, keyCompInfo* info) {
  if (!fs || !*fs || !hl || !*hl || !ll || !*ll || !key) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "buildObjectKey(): NULL or Empty string, returning NULL.\n");
    return nullptr;
  }
  char idText[32];
  fmDbObjIdText(id, idText, sizeof idText);
  const size_t lf = std::strlen(fs), lh = std::strlen(hl), lll = std::strlen(ll), li = std::strlen(idText);
  // Counts the ending zero as well, so a key that passes is written whole and the recorded pairs
  // match the text. The example above needs 42 bytes.
  if (10 + lf + 2 + lh + 2 + lll + 2 + li + 1 > FMDB_KEY_SIZE) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "buildObjectKey(): key longer than %d bytes.\n", FMDB_KEY_SIZE - 1);
    return nullptr;
  }
  std::snprintf(key, FMDB_KEY_SIZE, "%s%s::%s::%s::%s", kObjPrefix, fs, hl, ll, idText);
  // The pairs let a parser find names that contain "::" themselves.
  if (info) {
    info->part[0] = {static_cast<uint16_t>(lf), 10};
    info->part[1] = {static_cast<uint16_t>(lh), static_cast<uint16_t>(12 + lf)};
    info->part[2] = {static_cast<uint16_t>(lll), static_cast<uint16_t>(12 + lf + lh + 2)};
    info->part[3] = {static_cast<uint16_t>(li), static_cast<uint16_t>(12 + lf + lh + 2 + lll + 2)};
  }
  return key;
}

// Takes the names by the recorded pairs when there are any, else by splitting at the separators.
// The three name buffers get no length, so each must be able to hold the whole key and its ending
// zero. On -1 none of the outputs has been touched.
int parseObjectKey(const char* key, char* fs, char* hl, char* ll, uint64_t* id, const keyCompInfo* info) {
  if (!key || !*key || !fs || !hl || !ll || !id) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "parseObjectKey(): Empty or NULL string, returning NULL.\n");
    return -1;
  }
  const size_t klen = std::strlen(key);
  if (klen < 10 || std::strncmp(key, kObjPrefix, 10) != 0) return -1;
  std::string parts[4];
  // The first part starts right after the prefix, so an offset of 10 marks pairs that were filled
  // in; a zeroed structure falls through to the splitting.
  if (info && info->part[0].offset == 10) {
    for (int i = 0; i < 4; ++i) {
      const size_t off = info->part[i].offset;
      // The id is the last part and runs to the end of the key, whatever length its pair carries.
      const size_t len = i == 3 ? (off <= klen ? klen - off : 0) : info->part[i].length;
      // Pairs that point past the end of the key are refused before anything is copied.
      if (off > klen || off + len > klen) return -1;
      parts[i].assign(key + off, len);
    }
  } else {
    std::string rest(key + 10);
    for (int i = 0; i < 3; ++i) {
      // Splits at the first separator found, which gives the right names only when none of them
      // contains "::".
      const size_t p = rest.find("::");
      if (p == std::string::npos) return -1;
      parts[i] = rest.substr(0, p);
      rest = rest.substr(p + 2);
    }
    parts[3] = rest;
  }
  std::memcpy(fs, parts[0].c_str(), parts[0].size() + 1);
  std::memcpy(hl, parts[1].c_str(), parts[1].size() + 1);
  std::memcpy(ll, parts[2].c_str(), parts[2].size() + 1);
  *id = std::strtoull(parts[3].c_str(), nullptr, 10);
  return 0;
}

// Builds for instance "::OBJID::000000042" for id 42. The buffer must have the 48 bytes that the
// write is bounded by. Id 0 is refused because createObjId returns it for a failure.
char* buildOBJIDKey(uint64_t id, char* key) {
  if (id == 0 || !key) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "buildObjectKey(): NULL string or zero object id, returning NULL.\n");
    return nullptr;
  }
  char idText[32];
  fmDbObjIdText(id, idText, sizeof idText);
  std::snprintf(key, 48, "%s%s", kObjIdPrefix, idText);
  return key;
}

// Expects a key made by buildOBJIDKey: the prefix is skipped by its length, and the digits after
// it are read as a decimal number, so "::OBJID::000000042" gives 42.
int parseOBJIDKey(const char* key, uint64_t* id) {
  if (!key || !*key || !id || std::strlen(key) < 9) return -1;
  *id = std::strtoull(key + 9, nullptr, 10);
  return 0;
}

// The names come from the C allocator and the structure from new, so each is released its own way;
// whoever fills a result must allocate to match.
void freeQueryResult(fmbDObjectQueryResults* r) {
  if (!r) return;
  std::free(r->fsName);
  std::free(r->hl);
  std::free(r->ll);
  delete r;
}

// A constructor cannot return a code, so a failure stays in lastRC for the caller to look at. If
// the base part failed, the companion databases are not created and their pointers stay null.
fmDbObjectDatabase::fmDbObjectDatabase(uint16_t, uint16_t)
    : fmDbFile(kObjKind),
      lastOBJID(0),
      numberOfObjs(0),
      instanceNumber(0),
      nodeProxyDb(nullptr),
      filespaceDb(nullptr),
      fsList(nullptr),
      policyList(nullptr) {
  nodeName[0] = agentNodeName[0] = '\0';
  if (lastRC != 0) return;
  // The non-throwing form returns null when memory runs out, which becomes RC_NO_MEMORY below
  // instead of an exception.
  nodeProxyDb = new (std::nothrow) fmDbNodeProxyDatabase();
  filespaceDb = new (std::nothrow) fmDbFilespaceDatabase();
  if (!nodeProxyDb || !filespaceDb) lastRC = RC_NO_MEMORY;
  if (lastRC != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB,
                 "fmDbObjectDatabase::fmDbObjectDatabase(): One or more base constructors failed, rc=%d. \n", lastRC);
}

fmDbObjectDatabase::~fmDbObjectDatabase() {
  if (dbOpened) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "~fmDbObjectDatabase(): database open, open count=%d, forcing close.\n",
                 openCount);
    // Closed here and not left to the base destructor, because by then virtual calls would no
    // longer reach this class's onClosed and the lists would not be freed.
    fmDbObjDbClose(1, 0);
  }
  fileSaveAll();
  // Databases given through shareDatabases belong to the caller and are left alone.
  if (ownsDatabases) {
    delete nodeProxyDb;
    delete filespaceDb;
  }
}

// Replaces the two companion databases with the caller's. It has an effect only before
// fmDbObjDbInit, which prepares whichever pair is in place; later calls, or calls with a null
// pointer, change nothing. The caller keeps ownership and must keep both alive for as long as this
// object uses them.
void fmDbObjectDatabase::shareDatabases(fmDbNodeProxyDatabase* np, fmDbFilespaceDatabase* fs) {
  if (!np || !fs || initialized) return;
  if (ownsDatabases) {
    delete nodeProxyDb;
    delete filespaceDb;
  }
  nodeProxyDb = np;
  filespaceDb = fs;
  ownsDatabases = false;
}

// A repeated call returns 0 and ignores its arguments. The steps run in order and stop at the
// first failure, whose code is returned and, for the companion databases, also kept in lastRC.
int fmDbObjectDatabase::fmDbObjDbInit(const char* directory, uint16_t reclaim, uint16_t save) {
  if (initialized) return 0;
  int rc = fileInit(directory, reclaim, save);
  if (rc != 0) return rc;
  lastOBJID = numberOfObjs = 0;
  rc = nodeProxyDb ? nodeProxyDb->fmDbNodeProxyDbInit(directory, 7, 1) : -1;
  if (rc == 0) rc = filespaceDb->fmDbFSDbInit(directory, 7, 1);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInit(): error creating database object(s) .\n");
  return lastRC = rc;
}

int fmDbObjectDatabase::fmDbObjDbOpen(const char* node, const char* agent, int useLock, uint32_t instance, uint16_t wait,
                                      int force) {
  std::lock_guard<std::recursive_mutex> oc(openCloseMutex);
  // A further open of an open database goes on with the file and lock names of the first one. The
  // node, agent and instance passed now are not looked at, and the lists are not loaded again.
  if (dbOpened) return fileOpen(dbFileName, lockName_, useLock, wait, force, nullptr);
  if (!node || !*node) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB,
                 "fmDbObjDbOpen(): Fatal error - A node name must be specified to open the database .\n");
    return lastRC = -1;
  }
  // Names that are too long are refused rather than cut, as a cut name could select another node's
  // file.
  if (std::strlen(node) > FMDB_NODE_NAME_MAX + 1 || (agent && std::strlen(agent) > FMDB_NODE_NAME_MAX + 1)) return lastRC = -1;
  fmDbCopyText(nodeName, sizeof nodeName, node);
  fmDbCopyText(agentNodeName, sizeof agentNodeName, agent ? agent : "");
  instanceNumber = instance;
  char file[FMDB_NAME_BUF], lock[GTEX_NAME_MAX + 1];
  // File and lock name are both made from the same node, instance and agent, so the lock belongs
  // to exactly the file being opened.
  fmDbObjFileName(dbDirectory, node, instance, agentNodeName, file, sizeof file);
  fmDbObjLockName(node, instance, agentNodeName, lock, sizeof lock);
  int rc = fileOpen(file, lock, useLock, wait, force, nullptr);
  if (rc != 0) return rc;
  // Must come before refreshFSList, which takes the node whose file spaces it loads from this
  // field.
  fmDbCopyText(controlRecord->targetNode, sizeof controlRecord->targetNode, nodeName);
  // Cleared in full so that no rest of a longer, earlier agent name stays in the record that
  // writeCtrl stores.
  std::memset(controlRecord->agentNode, 0, sizeof controlRecord->agentNode);
  fmDbCopyText(controlRecord->agentNode, sizeof controlRecord->agentNode, agentNodeName);
  writeCtrl();
  rc = refreshPolicyList();
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbOpen(): Error loading policy list.\n");
  // The file spaces are loaded only once the policies are there; either failure ends in the close
  // below.
  if (rc == 0) {
    rc = refreshFSList();
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbOpen(): Error loading filespace list.\n");
  }
  if (rc != 0) {
    // Closed with the lock given back: a failed open that kept the named lock would leave
    // every other process waiting for it until this one ends.
    fileClose(1);
    return lastRC = rc;
  }
  return lastRC = 0;
}

void fmDbObjectDatabase::fmDbObjDbClose(int force, int) { fileClose(force); }

// Gives a new file its global record with both counters at zero, so the first id handed out is 1.
int fmDbObjectDatabase::onCreate() {
  lastOBJID = numberOfObjs = 0;
  return updateObjInfo();
}

// The counters are taken from the control record, not from the global entry; updateObjInfo sets
// both to the same values.
void fmDbObjectDatabase::onLoad() {
  lastOBJID = controlRecord->counters.obj.lastOBJID;
  numberOfObjs = controlRecord->counters.obj.numberOfObjs;
}

void fmDbObjectDatabase::onClosed() {
  lastOBJID = numberOfObjs = 0;
  FreeFSList(fsList);
  FreePolicyList(policyList);
  // The pointers must not outlive the lists: the refresh methods free whatever they still point
  // to, and the lookups take null as "not loaded".
  fsList = policyList = nullptr;
}

// Copies the entry out, so the caller's record does not depend on the memory the lookup points
// into.
int fmDbObjectDatabase::readEntry(const char* key, fmDBRecord* out) {
  void* p = dbQueryEntry(key);
  // The lookup has three outcomes: the pointer value -1 for an error, null for no such entry, else
  // the record. An error without a result code becomes -1, so it cannot pass for success.
  if (p == reinterpret_cast<void*>(-1)) return resultCode ? resultCode : -1;
  if (!p) return RC_NOT_FOUND;
  std::memcpy(out, p, sizeof *out);
  return 0;
}

// Stores the counters twice, in the global entry and in the control record that onLoad reads at
// the next open. The control record takes the new values even when the entry could not be written;
// the returned code is that of the entry.
int fmDbObjectDatabase::updateObjInfo() {
  std::lock_guard<std::recursive_mutex> g(fsInfoMutex);
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryGlobal);
  rec.u.objGlobal.lastOBJID = lastOBJID;
  rec.u.objGlobal.numberOfObjs = numberOfObjs;
  const int rc = dbUpdEntry(kGlobalKey, &rec);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "updateObjInfo():  update failed, db result code=%d .\n", rc);
  if (controlRecord) {
    controlRecord->counters.obj.lastOBJID = lastOBJID;
    controlRecord->counters.obj.numberOfObjs = numberOfObjs;
  }
  return rc;
}

// Reserves the next id and stores which file space and names it stands for, all before the id is
// returned. The result is 0 when no id could be given.
uint64_t fmDbObjectDatabase::createObjId(const char* fs, const char* hl, const char* ll) {
  if (!fs || !*fs || !hl || !*hl || !ll || !*ll) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "createObjId(): NULL or Empty string.\n");
    lastRC = -1;
    return 0;
  }
  // Both names must fit their record fields with the ending zero; a cut name would make the id
  // lead to another object.
  if (std::strlen(hl) >= sizeof(objIdDbInfo::hl) || std::strlen(ll) >= sizeof(objIdDbInfo::ll)) {
    lastRC = RC_INVALID_PARM;
    return 0;
  }
  // operationMutex first, as an insert holds it when it asks for an id: a caller that
  // came here without it would otherwise take the two in the other order.
  std::lock_guard<std::recursive_mutex> op(operationMutex);
  // Held from reading the counter until it has moved, so two callers cannot get the same id.
  // getFSInfo takes operationMutex again below, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> g(fsidMutex);
  fsDbInfo fi;
  // Only file spaces in the loaded list are known here; one added since then needs refreshFSList
  // first.
  if (getFSInfo(fs, &fi) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "createObjId(): error looking up fsid for fs '%s'.\n", fs);
    lastRC = -1;
    return 0;
  }
  // With lastOBJID at 41 this gives 42. Counting starts at 1, which keeps 0 free as the failure
  // value.
  const uint64_t id = lastOBJID + 1;
  if (id >= FMDB_OBJID_LIMIT) {
    // The key text orders ids by value only below 2^31.
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "createObjId(): no object id below %" PRIu64 " is left.\n",
                 FMDB_OBJID_LIMIT);
    lastRC = RC_INVALID_PARM;
    return 0;
  }
  char key[48];
  buildOBJIDKey(id, key);
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryObjId);
  // Only the number of the file space is stored; getFSName turns it back into a name.
  rec.u.objId.fsid = fi.fsid;
  fmDbCopyText(rec.u.objId.hl, sizeof rec.u.objId.hl, hl);
  fmDbCopyText(rec.u.objId.ll, sizeof rec.u.objId.ll, ll);
  const int rc = dbUpdEntry(key, &rec);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "createObjId(): db update failed.\n");
    lastRC = rc;
    return 0;
  }
  // The counter moves only after the id's record is stored, so a failed write leaves the same
  // number for the next call.
  lastOBJID = id;
  ++numberOfObjs;
  if (updateObjInfo() != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "createObjId(): error updating object id.\n");
    return 0;
  }
  return id;
}

// Loads the target node's file spaces anew and writes one start entry for each into this database.
// The list belongs to this object. If it cannot be loaded, fsList stays null and the lookups
// answer -1.
int fmDbObjectDatabase::refreshFSList() {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  FreeFSList(fsList);
  fsList = nullptr;
  int rc = filespaceDb->fmDbFSDbOpen(controlRecord->targetNode, 1, 60, 0);
  if (rc == 0) {
    fsList = filespaceDb->fmDbFsDbLoadFSList();
    // An open that succeeds without yielding a list counts as a failure too; the companion
    // database is closed in both cases.
    if (!fsList) rc = -1;
    filespaceDb->fmDbFSDbClose(0, 0);
  }
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "refreshFSList(): Error loading filespace list.\n");
    return lastRC = rc;
  }
  for (llNode_t* n = fsList->llGetNextItem(fsList, nullptr); n; n = fsList->llGetNextItem(fsList, n)) {
    auto* fs = static_cast<fmDbFSQueryResults*>(fsList->llGetData(fsList, n));
    fmDBRecord rec;
    fmDbInitRecord(&rec, fmDbEntryFsStart);
    rec.u.fs = fs->info;
    // The start entry has "0" for both names and id 0, for instance "::OBJECT::/home::0::0::0". A
    // file space whose key cannot be built gets no entry but stays in the list.
    if (!buildObjectKey(fs->fsName, "0", "0", 0, keyBuffer, &rec.head.keyInfo)) continue;
    rc = dbUpdEntry(keyBuffer, &rec);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "refreshFSList():  update failed, db result code=%d .\n", rc);
      return lastRC = rc;
    }
  }
  return lastRC = 0;
}

// Works like refreshFSList but writes nothing here. The policy database is open only while its
// list is copied, with its lock requested and a wait of 60.
int fmDbObjectDatabase::refreshPolicyList() {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  FreePolicyList(policyList);
  policyList = nullptr;
  int rc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
  if (rc == 0) {
    policyList = nodeProxyDb->fmDbNodeProxyDbLoadPolicyList();
    if (!policyList) rc = -1;
    nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
  }
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "refreshFSList(): Error loading policy list.\n");
  return lastRC = rc;
}

// Searches the loaded list, not the file. The buffer comes without a length and must hold any
// file-space name. An unknown number leaves it empty with RC_NOT_FOUND, while bad arguments or a
// missing list give -1 and leave it untouched.
int fmDbObjectDatabase::getFSName(uint32_t fsid, char* buffer) {
  if (!buffer || fsid == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getFSName(): NULL buffer or invalid fsid specified .\n");
    return -1;
  }
  if (!fsList) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getFSName(): filespace list not loaded.\n");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  buffer[0] = '\0';
  for (llNode_t* n = fsList->llGetNextItem(fsList, nullptr); n; n = fsList->llGetNextItem(fsList, n)) {
    auto* fs = static_cast<fmDbFSQueryResults*>(fsList->llGetData(fsList, n));
    if (fs->info.fsid == fsid) {
      std::strcpy(buffer, fs->fsName);
      return 0;
    }
  }
  TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "getFsName(): fsid %d not found.\n", fsid);
  return RC_NOT_FOUND;
}

// Compares names exactly, case included. A null info only asks whether the file space is known;
// otherwise the caller gets a copy that a later refresh does not affect.
int fmDbObjectDatabase::getFSInfo(const char* fs, fsDbInfo* info) {
  if (!fs || !*fs) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getFSInfo(): NULL/empty fs name specified .\n");
    return -1;
  }
  if (!fsList) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getFSInfo(): filespace list not loaded.\n");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  for (llNode_t* n = fsList->llGetNextItem(fsList, nullptr); n; n = fsList->llGetNextItem(fsList, n)) {
    auto* e = static_cast<fmDbFSQueryResults*>(fsList->llGetData(fsList, n));
    if (std::strcmp(e->fsName, fs) == 0) {
      if (info) *info = e->info;
      return 0;
    }
  }
  return RC_NOT_FOUND;
}

// Finds a management class or copy group in the loaded list by its names. The policy set is not
// part of the search: when two sets of a domain both hold the class, the entry that comes first in
// the list is returned.
int fmDbObjectDatabase::getPolicyInfo(const char* domain, const char* mc, const char* cg, uint32_t type, policyDbInfo* info) {
  if (!domain || !*domain || !mc || !*mc) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getPolicyInfo(): NULL/empty policy name specified .\n");
    return -1;
  }
  if (!policyList) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getPolicyInfo(): policy list not loaded.\n");
    return -1;
  }
  if (type != fmDbEntryMgmtClass && type != fmDbEntryCopyGroup) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB,
                 "getPolicyInfo(): only management class or copy group entries may be specified.\n");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  for (llNode_t* n = policyList->llGetNextItem(policyList, nullptr); n; n = policyList->llGetNextItem(policyList, n)) {
    auto* p = static_cast<fmDbPolicyQueryResults*>(policyList->llGetData(policyList, n));
    if (p->entryType != type || std::strcmp(p->domain, domain) != 0 || std::strcmp(p->mgmtClass, mc) != 0) continue;
    // The copy group name counts only when a copy group is asked for; a null one then matches
    // nothing and ends in RC_NOT_FOUND.
    if (type == fmDbEntryCopyGroup && (!cg || std::strcmp(p->copyGroup, cg) != 0)) continue;
    if (info) *info = p->info;
    return 0;
  }
  return RC_NOT_FOUND;
}

// Goes from a number back to a name. Classes and copy groups are numbered separately, so the type
// decides which number is compared: class 3 and copy group 3 are different entries. The buffer
// must hold any policy name, and is empty when nothing matches.
int fmDbObjectDatabase::getPolNameByNumber(uint32_t number, char* buffer, uint32_t type) {
  if (number == 0 || !buffer) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "getPolNameByNumber(): NULL/empty policy name/number specified .\n");
    return -1;
  }
  if (!policyList || (type != fmDbEntryMgmtClass && type != fmDbEntryCopyGroup)) return -1;
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  buffer[0] = '\0';
  for (llNode_t* n = policyList->llGetNextItem(policyList, nullptr); n; n = policyList->llGetNextItem(policyList, n)) {
    auto* p = static_cast<fmDbPolicyQueryResults*>(policyList->llGetData(policyList, n));
    if (p->entryType != type) continue;
    if (type == fmDbEntryMgmtClass && p->info.mcNumber == number) {
      std::strcpy(buffer, p->mgmtClass);
      return 0;
    }
    if (type == fmDbEntryCopyGroup && p->info.cgNumber == number) {
      std::strcpy(buffer, p->copyGroup);
      return 0;
    }
  }
  return RC_NOT_FOUND;
}

namespace {

const char* orNotSet(const char* s) { return s && *s ? s : "(not set)"; }
// Ids and counts are printed as two 32-bit halves with a dot between them: 42 shows as 0.42, and
// 2^32 + 5 as 1.5.
int hi(uint64_t v) { return static_cast<int>(v >> 32); }
int lo(uint64_t v) { return static_cast<int>(v & 0xffffffffu); }

}  // namespace

void TRACEDBENTRY(const char* caller, const fmDBRecord* rec) {
  // Leaves before any text is made, so a call costs next to nothing while this trace is off.
  if (!TR_FMDB_OBJDB || !rec) return;
  const char* who = caller ? caller : "";
  // One buffer for each date, since both texts are used in the same trace call and a shared one
  // would show the same date twice.
  char d1[40], d2[40];
  switch (rec->head.entryType) {
    case fmDbEntryGlobal:
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
               "%s(): Global Entry:\n  number of objects  :%d.%d\n last used object id :%d.%d\n\n", who,
               hi(rec->u.objGlobal.numberOfObjs), lo(rec->u.objGlobal.numberOfObjs), hi(rec->u.objGlobal.lastOBJID),
               lo(rec->u.objGlobal.lastOBJID));
      break;
    case fmDbEntryVersions: {
      const objectVersionsDbInfo& v = rec->u.versions;
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
               "%s(): Versions Entry:\n   number of versions = %d\n   active object id   = %d.%d\n   active mc name     = "
               "%.32s\n   oldest object id   = %d.%d\n   oldest insert date = %s\n\n",
               who, v.numVersions, hi(v.activeObjId), lo(v.activeObjId), orNotSet(v.activeMCName), hi(v.oldestObjId),
               lo(v.oldestObjId), fmDbDateText(&v.oldestInsertDate, d1, sizeof d1));
      break;
    }
    case fmDbEntryObject: {
      const objectDbInfo& o = rec->u.object;
      // The name fields are fixed widths that need not end in a zero.
      const std::string owner(o.owner, strnlen(o.owner, sizeof o.owner)), domain(o.domain, strnlen(o.domain, sizeof o.domain)),
          mc(o.mcName, strnlen(o.mcName, sizeof o.mcName)), cg(o.cgName, strnlen(o.cgName, sizeof o.cgName));
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
               "%s(): Object Entry:\n   object id    = %d.%d\n   group id     = %d.%d\n   group leader = %d\n   obj state "
               "   = 0x%02x (%s)\n   obj type     = 0x%02x\n   group type   = 0x%02x\n   owner        = %s\n   domain   "
               "    = %s\n   mc name      = %s\n   cg name      = %s\n   Insert Date  = %s\n   Expire Date  = %s\n   obj "
               "info len = %d\n\n",
               who, hi(o.objId), lo(o.objId), hi(o.groupId), lo(o.groupId), o.groupLeader, o.objState,
               o.objState == OBJ_STATE_ACTIVE ? "Active" : "Inactive", o.objType, o.groupType, orNotSet(owner.c_str()),
               orNotSet(domain.c_str()), orNotSet(mc.c_str()), orNotSet(cg.c_str()),
               fmDbDateText(&o.insertDate, d1, sizeof d1), fmDbDateText(&o.expireDate, d2, sizeof d2), o.objInfoLength);
      break;
    }
    case fmDbEntryObjId:
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): Object Id Entry:\n   fsid = %d\n   hl   = %.1023s\n   ll   = %.707s\n\n",
               who, static_cast<int>(rec->u.objId.fsid), rec->u.objId.hl, rec->u.objId.ll);
      break;
    // Types without a case above, file-space start entries among them, are traced by number only.
    default:
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): unknown db entry type %d .\n", who,
               static_cast<int>(rec->head.entryType));
  }
}

namespace {

// Called by dbQuery for the entries of the dump, with the open stream as its argument. The key is
// written first and the details follow by entry type. It returns 0 in every case, even for a type
// it has no text for.
int dumpObjDBCallback(const char* key, void* data, void* arg) {
  FILE* f = static_cast<FILE*>(arg);
  const auto* rec = static_cast<const fmDBRecord*>(data);
  char d1[40], d2[40];
  std::fprintf(f, "%s ", key);
  switch (rec->head.entryType) {
    case fmDbEntryGlobal:
      std::fprintf(f, "  (number of objects=%d.%d, last used object id=%d.%d)\n", hi(rec->u.objGlobal.numberOfObjs),
                   lo(rec->u.objGlobal.numberOfObjs), hi(rec->u.objGlobal.lastOBJID), lo(rec->u.objGlobal.lastOBJID));
      break;
    case fmDbEntryFsStart:
      std::fprintf(f, "(Filespace start entry)\n");
      break;
    case fmDbEntryVersions: {
      const objectVersionsDbInfo& v = rec->u.versions;
      std::fprintf(f, "(versions=%d, active objid=%d.%d, active mc=%s, oldest objid=%d.%d, oldest obj ins date=%s)\n",
                   v.numVersions, hi(v.activeObjId), lo(v.activeObjId), orNotSet(v.activeMCName), hi(v.oldestObjId),
                   lo(v.oldestObjId), fmDbDateText(&v.oldestInsertDate, d1, sizeof d1));
      break;
    }
    case fmDbEntryObject: {
      // No part of a key is longer than the key itself, so its length plus the ending zero is
      // enough for each name.
      const size_t n = std::strlen(key) + 1;
      std::string fs(n, '\0'), hl(n, '\0'), ll(n, '\0');
      uint64_t id = 0;
      // The result is not needed: if the key cannot be parsed, the buffers keep their zeros and
      // the names print as empty.
      parseObjectKey(key, fs.data(), hl.data(), ll.data(), &id, &rec->head.keyInfo);
      const objectDbInfo& o = rec->u.object;
      std::fprintf(f,
                   "\n   fs           = '%s'\n   hl           = '%s'\n   ll           = '%s'\n   object id    = %d.%d\n   group "
                   "id     = %d.%d\n   group leader = %d\n   obj state    = 0x%02x (%s)\n   obj type     = 0x%02x\n   group "
                   "type   = 0x%02x\n   owner        = %s\n   domain       = %s\n   mc name      = %s\n   cg name      = "
                   "%s\n   Insert Date  = %s\n   Expire Date  = %s\n   obj info len = %d\n",
                   fs.c_str(), hl.c_str(), ll.c_str(), hi(o.objId), lo(o.objId), hi(o.groupId), lo(o.groupId), o.groupLeader,
                   o.objState, o.objState == OBJ_STATE_ACTIVE ? "Active" : "Inactive", o.objType, o.groupType,
                   orNotSet(o.owner), orNotSet(o.domain), orNotSet(o.mcName), orNotSet(o.cgName),
                   fmDbDateText(&o.insertDate, d1, sizeof d1), fmDbDateText(&o.expireDate, d2, sizeof d2), o.objInfoLength);
      if (o.groupId) std::fprintf(f, "Peer Group Member, GroupId: %d.%d\n", hi(o.groupId), lo(o.groupId));
      // A leader's own object id serves as the group id, so it prints objId where a member prints
      // groupId.
      if (o.groupLeader) std::fprintf(f, "Peer Group Leader, GroupId: %d.%d\n", hi(o.objId), lo(o.objId));
      std::fprintf(f, "\n");
      break;
    }
    case fmDbEntryObjId: {
      // The id is read from the key; the record supplies the file-space number and the names.
      uint64_t id = 0;
      parseOBJIDKey(key, &id);
      std::fprintf(f, "(objid=%d.%d, fsid=%d, hl='%s', ll='%s')\n", hi(id), lo(id), rec->u.objId.fsid, rec->u.objId.hl,
                   rec->u.objId.ll);
      break;
    }
    default:
      std::fprintf(f, "\n");
  }
  return 0;
}

}  // namespace

// Appends, so earlier dumps in the file are kept. A null name or a file that cannot be opened ends
// the call without a message.
void fmDbObjectDatabase::dumpDatabase(const char* file) {
  FILE* f = file ? std::fopen(file, "a") : nullptr;
  if (!f) return;
  dumpStream(f);
  std::fclose(f);
}

// Needs an open database, because the heading is read from the control record. The lock is held
// from the heading to the last entry, so the counters shown belong to the entries listed under
// them. The stream stays open for the caller.
void fmDbObjectDatabase::dumpStream(FILE* f) {
  if (!f) return;
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  const fmDbCntrlRecord& c = *controlRecord;
  char bitmap[40], d1[40], d2[40], d3[40];
  // Sixteen bytes become 32 hex digits. Each round writes two digits and a zero that the next
  // round overwrites, so 33 of the 40 bytes are used.
  for (int i = 0; i < 16; ++i) std::snprintf(bitmap + 2 * i, 3, "%02x", c.funcBitmap[i]);
  std::fprintf(f,
               "\n\nSnaprift Manager Objects Database Dump\n\n   db name           = %s\n   db platform       = %s\n   db version "
               "       = %d.%d.%d.%d\n   db magic          = 0x%04x\n   db func bitmap    = 0x%s\n   target node       = %s\n "
               "  agent node        = %s\n",
               c.dbName, c.dbPlatform, c.version[0], c.version[1], c.version[2], c.version[3], c.magic, bitmap, c.targetNode,
               orNotSet(c.agentNode));
  // Three dates in one call need three buffers. A save interval of 0 is printed as "0 (always
  // save)".
  std::fprintf(f,
               "   number of objects = %d.%d\n   last used objid   = %d.%d\n   reclaim interval  = %d day(s)\n   last reclaim "
               "date = %s\n   save interval     = %d %s\n   last save date    = %s\n   last access date  = %s\n\n",
               hi(c.counters.obj.numberOfObjs), lo(c.counters.obj.numberOfObjs), hi(c.counters.obj.lastOBJID),
               lo(c.counters.obj.lastOBJID), c.reclaimInterval, fmDbDateText(&c.lastReclaimDate, d1, sizeof d1),
               c.saveInterval, c.saveInterval ? "day(s)" : "(always save)", fmDbDateText(&c.lastSaveDate, d2, sizeof d2),
               fmDbDateText(&c.lastAccessDate, d3, sizeof d3));
  dbQuery(dumpObjDBCallback, nullptr, f);
  // Pushes the text out now, since the caller may keep the stream open for long afterwards.
  std::fflush(f);
}
