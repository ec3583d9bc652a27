// File-space database: entries under "::FILESPACE::name" and "::FSID::nnnnnnnn", and the
// global entry "::0::GLOBALINFO" with the last fsid and the number of file spaces.
#include "common/vs/fmdb/fmdbfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Keeps each file space of a node as two linked entries: one keyed by name with the details, one
// keyed by number that leads back to the name. Adding draws a new number and then writes the named
// entry; an update by number goes from number to name to details; a delete finds both before
// removing either. The counters live in the object and are copied to the global entry and the
// control record. An object is initialised, then opened, before entries are used. A query gathers
// its whole result at the start, hands it over piece by piece and is released by its end call.
constexpr char kGlobalKey[] = "::0::GLOBALINFO";
// 13 characters long; buildFSKey and parseFSKey use that number as the offset of the name, so a
// change here must be made there too.
constexpr char kFsPrefix[] = "::FILESPACE::";
// 8 characters long, the offset at which buildFSIDKey and parseFSIDKey place the digits.
constexpr char kFsidPrefix[] = "::FSID::";

// The dump goes to the working directory's file: ".\\" is no separator here, and the
// file would be one named with a backslash.
const fmDbFile::Kind kFsKind = {dbTypeFilespace, fmDbTypeFilespaces, FMDB_FSDB_TITLE, &TR_FMDB_FSDB, "fmDbFSDb",
                                &TEST_FMDBFORCEFSDBRECOVERY, &TEST_FMDBDUMPFSDB, "fsdbdump.out",
                                "fmDbFilespaceDatabase", "file spaces", "fmDbFsDbOpen"};

// The name comes from malloc or strdup and the structure from new, so each needs its own release.
// Null is accepted.
void FSQueryFree(fmDbFSQueryResults* r) {
  if (!r) return;
  std::free(r->fsName);
  delete r;
}

void FSListDestructor(void* data) { FSQueryFree(static_cast<fmDbFSQueryResults*>(data)); }

}  // namespace

// Builds the key in the caller's buffer, which must hold FMDB_KEY_SIZE bytes, and returns that
// buffer, or null when the name is empty or too long. For "/home" the key is "::FILESPACE::/home"
// and info, when given, receives offset 13 and length 5.
char* buildFSKey(const char* name, char* key, keyCompInfo* info) {
  // sizeof counts the prefix's terminator, 14 in all, so the longest name accepted has
  // FMDB_KEY_SIZE - 14 characters. A longer one is refused, not cut, since two cut names could
  // share one key.
  if (!name || !*name || !key || std::strlen(name) + sizeof kFsPrefix > FMDB_KEY_SIZE) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "buildFSKey(): NULL/Empty String .\n");
    return nullptr;
  }
  std::snprintf(key, FMDB_KEY_SIZE, "%s%s", kFsPrefix, name);
  if (info) {
    info->part[0].length = static_cast<uint16_t>(std::strlen(name));
    info->part[0].offset = 13;
  }
  return key;
}

// Copies the name part of a key to name, which needs room for the key less its prefix. The
// recorded offset is used when it is nonzero and lies inside the key; otherwise the fixed 13
// applies, and a key no longer than that gives an empty name.
int parseFSKey(const char* key, char* name, keyCompInfo* info) {
  if (!key || !*key || !name) return -1;
  if (info && info->part[0].offset && info->part[0].offset <= std::strlen(key)) {
    std::strcpy(name, key + info->part[0].offset);
    return 0;
  }
  std::strcpy(name, std::strlen(key) > 13 ? key + 13 : "");
  return 0;
}

// Number 0 is refused because it stands for "no file space" throughout. Number 42 becomes
// "::FSID::00000042"; the zero padding makes keys of up to eight digits sort in numeric order as
// text.
char* buildFSIDKey(uint32_t fsid, char* key, keyCompInfo* info) {
  if (fsid == 0 || !key) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "buildFSIDKey(): invalid fsid or NULL/Empty String .\n");
    return nullptr;
  }
  std::snprintf(key, 32, "%s%08u", kFsidPrefix, fsid);
  if (info) {
    info->part[0].length = 8;
    info->part[0].offset = 8;
  }
  return key;
}

// Base 10 is passed explicitly so that the padding zeros are not taken for an octal number:
// "::FSID::00000042" gives 42.
int parseFSIDKey(const char* key, uint32_t* fsid, keyCompInfo*) {
  if (!key || !*key || !fsid || std::strlen(key) < 8) return -1;
  *fsid = static_cast<uint32_t>(std::strtoul(key + 8, nullptr, 10));
  return 0;
}

void FreeFSList(LinkedList_t* list) {
  if (list) delete_LinkedList(list);
}

// The file names join their parts with "/": a backslash is no separator here, and the
// file would be a name in the parent folder.
void fmDbFSFileName(const char* dir, const char* node, char* out, size_t size) {
  std::snprintf(out, size, "%s/%s", dir, FMDB_FILE_PREFIX);
  fmDbEncodeName(node, out, size);
  const size_t n = std::strlen(out);
  std::snprintf(out + n, size - n, ".FilespacesDB%s", FMDB_FILE_SUFFIX);
}

// The instance takes at least four digits, and an agent's encoded name follows them directly:
// instance 0 without an agent gives "_0000" before the ending.
void fmDbObjFileName(const char* dir, const char* node, uint32_t instance, const char* agent, char* out, size_t size) {
  std::snprintf(out, size, "%s/%s", dir, FMDB_FILE_PREFIX);
  fmDbEncodeName(node, out, size);
  size_t n = std::strlen(out);
  std::snprintf(out + n, size - n, "_%04u", instance);
  if (agent && *agent) fmDbEncodeName(agent, out, size);
  n = std::strlen(out);
  std::snprintf(out + n, size - n, ".ObjectsDB%s", FMDB_FILE_SUFFIX);
}

// The lock name carries the node and agent as given, while the file name carries them encoded.
// Whoever opens the same database must build the lock name the same way, or the two would not
// exclude each other.
void fmDbObjLockName(const char* node, uint32_t instance, const char* agent, char* out, size_t size) {
  std::snprintf(out, size, "%s_%s_%04u%s", FMDB_OBJDB_LOCK, node, instance, agent ? agent : "");
}

// The intervals take effect through fmDbFSDbInit, not here.
fmDbFilespaceDatabase::fmDbFilespaceDatabase(uint16_t, uint16_t) : fmDbFile(kFsKind), lastFSID(0), numberOfFS(0) {
  nodeName[0] = '\0';
}

// Closing and saving happen here, not in the base destructor, because both can reach the virtual
// hooks such as onStore; once the base destructor runs, this class's overrides are no longer
// called.
fmDbFilespaceDatabase::~fmDbFilespaceDatabase() {
  if (dbOpened) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "~fmDbFilespaceDatabase(): database open, open count=%d, forcing close.\n",
                 openCount);
    fmDbFSDbClose(1, 0);
  }
  fileSaveAll();
}

int fmDbFilespaceDatabase::fmDbFSDbInit(const char* directory, uint16_t reclaim, uint16_t save) {
  const int rc = fileInit(directory, reclaim, save);
  lastFSID = numberOfFS = 0;
  return rc;
}

// Opens the node's database, or nests one more open. Returns 0 or the failure's code; a missing or
// overlong node name gives -1 before any file is touched.
int fmDbFilespaceDatabase::fmDbFSDbOpen(const char* node, int useLock, uint16_t wait, int forceRecovery) {
  std::lock_guard<std::recursive_mutex> oc(openCloseMutex);
  // A nested open goes back to the file and lock already in use and does not look at node, so one
  // object serves one node until its last close.
  if (dbOpened) return fileOpen(dbFileName, lockName_, useLock, wait, forceRecovery, nullptr);
  if (!node || !*node) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB,
                 "fmDbFSDbOpen(): Fatal error - A node name must be specified to open the database .\n");
    return lastRC = -1;
  }
  if (std::strlen(node) > FMDB_NODE_NAME_MAX + 1) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbOpen(): node name longer than %d characters.\n",
                 FMDB_NODE_NAME_MAX + 1);
    return lastRC = -1;
  }
  // Set before fileOpen because onRestored, the hook for a restored file, takes the node from this
  // member.
  fmDbCopyText(nodeName, sizeof nodeName, node);
  char file[FMDB_NAME_BUF];
  fmDbFSFileName(dbDirectory, node, file, sizeof file);
  std::string lock = std::string(FMDB_FSDB_LOCK) + node;
  const int rc = fileOpen(file, lock.c_str(), useLock, wait, forceRecovery, nullptr);
  // The control record belongs to the open file, so the node can be put in it only after the open
  // has succeeded; writeCtrl then stores it.
  if (rc == 0) {
    fmDbCopyText(controlRecord->targetNode, sizeof controlRecord->targetNode, node);
    writeCtrl();
  }
  return rc;
}

void fmDbFilespaceDatabase::fmDbFSDbClose(int force, int) { fileClose(force); }

// Starting from 0 makes 1 the first number handed out, which keeps 0 free as the failure value.
int fmDbFilespaceDatabase::onCreate() {
  lastFSID = numberOfFS = 0;
  return updateFSInfo();
}

// The counters are taken from the control record, not from the global entry, which is why
// updateFSInfo keeps both in step.
void fmDbFilespaceDatabase::onLoad() {
  lastFSID = controlRecord->counters.fs.lastFSID;
  numberOfFS = controlRecord->counters.fs.numberOfFS;
}

int fmDbFilespaceDatabase::onRestored() {
  // The node's object database may hold objects of file spaces the restored copy lacks:
  // it goes through a forced check too, under its own lock.
  return recoverObjectsDb(nodeName);
}

// Checks the object database of instance 0 without an agent. The lock is held for the whole check
// and released on each path after it was obtained; a failure to obtain it returns the lock's code
// and leaves the file untouched.
int fmDbFilespaceDatabase::recoverObjectsDb(const char* node) {
  char file[FMDB_NAME_BUF], lock[GTEX_NAME_MAX + 1];
  fmDbObjFileName(dbDirectory, node, 0, nullptr, file, sizeof file);
  fmDbObjLockName(node, 0, nullptr, lock, sizeof lock);
  gtex* g = nullptr;
  int rc = gtexInit(&g, lock);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "recoverObjectsDb(): error %d create lock '%s' .\n", rc, lock);
    return rc;
  }
  rc = gtexLock(g, 10);
  if (rc != 0) {
    if (rc == RC_TIMEOUT)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "recoverObjectsDb(): timed out waiting to acquire '%s' open mutex.\n",
                   lock);
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "recoverObjectsDb(): error %d acquiring '%s' open mutex.\n", rc, lock);
    gtexDestroy(g);
    return rc;
  }
  int restored = 0;
  rc = fmDbCheckRecovery(file, &restored, 1);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "recoverObjectsDb(): fmDbCheckRecovery(%s): returned %d.\n", file, rc);
  gtexUnlock(g);
  gtexDestroy(g);
  return rc;
}

// Writes the counters to the global entry and mirrors them in the control record in memory. It
// must run after each change of lastFSID or numberOfFS.
int fmDbFilespaceDatabase::updateFSInfo() {
  std::lock_guard<std::recursive_mutex> g(fsInfoMutex);
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryGlobal);
  rec.u.fsGlobal.lastFSID = lastFSID;
  rec.u.fsGlobal.numberOfFS = numberOfFS;
  const int rc = dbUpdEntry(kGlobalKey, &rec);
  if (controlRecord) {
    controlRecord->counters.fs.lastFSID = lastFSID;
    controlRecord->counters.fs.numberOfFS = numberOfFS;
  }
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "updateFSInfo():  update failed, db result code=%d .\n", rc);
  return rc;
}

// Turns the three outcomes of dbQueryEntry into codes: a pointer of -1 is a database error, null
// is RC_NOT_FOUND, anything else is copied to out. The caller thus works on its own record, and
// out stays unchanged on failure.
int fmDbFilespaceDatabase::readEntry(const char* key, fmDBRecord* out) {
  void* p = dbQueryEntry(key);
  // An error without a result code still has to come back as nonzero, hence the -1.
  if (p == reinterpret_cast<void*>(-1)) return resultCode ? resultCode : -1;
  if (!p) return RC_NOT_FOUND;
  std::memcpy(out, p, sizeof *out);
  return 0;
}

// Returns the new number, or 0 on failure. With lastFSID 7 it writes "::FSID::00000008", then
// moves lastFSID to 8 and raises the count by one.
uint32_t fmDbFilespaceDatabase::createNewFSID(const char* name) {
  if (!name || !*name) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "createNewFSID(): NULL string specified.\n");
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(fsidMutex);
  // One more would wrap to 0, the value that means failure.
  if (lastFSID == UINT32_MAX) return 0;
  const uint32_t fsid = lastFSID + 1;
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryFsid);
  char key[40];
  buildFSIDKey(fsid, key, &rec.head.keyInfo);
  fmDbCopyText(rec.u.fsName, sizeof rec.u.fsName, name);
  const int rc = dbUpdEntry(key, &rec);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "createNewFSID(): database update failed, rc=%d .\n", rc);
    return 0;
  }
  // The counters move only after the entry is stored, so a failed write leaves the number free for
  // the next attempt.
  lastFSID = fsid;
  ++numberOfFS;
  updateFSInfo();
  return fsid;
}

// Returns the file space's number, or 0 with the reason in lastRC. Adding a name that exists is no
// error: its present number comes back and the stored details stay as they are, whatever arguments
// were passed.
uint32_t fmDbFilespaceDatabase::fmDbFSDbAdd(const char* name, const char* type, char delimiter, uint16_t codePage,
                                            uint64_t capacity, uint64_t occupancy, uint16_t infoLength,
                                            const unsigned char* info) {
  if (!name || !*name) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbAdd(): NULL/empty string specified.\n");
    lastRC = -1;
    return 0;
  }
  // These limits keep the copies below inside the record's fixed fields; a nonzero length also
  // needs a buffer to copy from.
  if ((type && std::strlen(type) > FMDB_FSTYPE_MAX) || infoLength > FMDB_FSINFO_MAX || (infoLength && !info)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbAdd(): type or file space information too long for '%s'.\n",
                 name);
    lastRC = RC_INVALID_PARM;
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec;
  // keyBuffer is a member shared by several methods, so it may be used only while operationMutex
  // is held.
  if (!buildFSKey(name, keyBuffer, nullptr)) {
    lastRC = -1;
    return 0;
  }
  int rc = readEntry(keyBuffer, &rec);
  if (rc == 0) {
    lastRC = 0;
    return rec.u.fs.fsid;
  }
  if (rc != RC_NOT_FOUND) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbAdd(): query failure, db result = %d .\n", rc);
    lastRC = rc;
    return 0;
  }
  const uint32_t fsid = createNewFSID(name);
  if (fsid == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbAdd(): error obtaining new fsid .\n");
    lastRC = -1;
    return 0;
  }
  fmDbInitRecord(&rec, fmDbEntryFilespace);
  // The key text is the same as before; this second call is there to fill the record's own key
  // description, which parseFSKey later reads.
  buildFSKey(name, keyBuffer, &rec.head.keyInfo);
  rec.u.fs.fsid = fsid;
  if (type && *type) fmDbCopyText(rec.u.fs.fsType, sizeof rec.u.fs.fsType, type);
  if (infoLength) {
    std::memcpy(rec.u.fs.fsInfo, info, infoLength);
    rec.u.fs.fsInfoLength = infoLength;
  }
  rec.u.fs.dirDelimiter = delimiter;
  rec.u.fs.codePage = codePage;
  rec.u.fs.capacity = capacity;
  rec.u.fs.occupancy = occupancy;
  rc = dbUpdEntry(keyBuffer, &rec);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbAdd():  update failed, db result code=%d .\n", rc);
    lastRC = rc;
    return 0;
  }
  lastRC = 0;
  return fsid;
}

// A field changes only when its mask bit is set and its argument is given; the rest keep their
// stored values. The one date serves both the start and the complete bit, so setting both stores
// the same date twice.
int fmDbFilespaceDatabase::fmDbFSDbUpdate(uint32_t fsid, uint16_t mask, const char* newName, const char* type,
                                          const char* delimiter, const uint32_t* maxPath, const uint32_t* objCount,
                                          const nfDate* date, const uint64_t* capacity, const uint64_t* occupancy,
                                          uint16_t infoLength, const unsigned char* info) {
  if (fsid == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate(): Invalid fsid specified.\n");
    return lastRC = -1;
  }
  if ((type && std::strlen(type) > FMDB_FSTYPE_MAX) || infoLength > FMDB_FSINFO_MAX) return lastRC = RC_INVALID_PARM;
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  char current[FMDB_KEY_SIZE];
  // The details are keyed by name, so the number must first be resolved through its own entry.
  if (!fmdbFSDbGetFSName(fsid, current)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate(): unable to lookup fsid %d, rc=%d.\n", fsid, lastRC);
    return lastRC;
  }
  fmDBRecord rec;
  buildFSKey(current, keyBuffer, nullptr);
  if (readEntry(keyBuffer, &rec) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate(): couldn't locate fs db entry '%s'.\n", current);
    return lastRC = RC_NOT_FOUND;
  }
  // A new name equal to the current one is no rename, which avoids renaming an entry onto itself.
  const bool rename = (mask & FSUPD_NAME) && newName && *newName && std::strcmp(newName, current) != 0;
  if ((mask & FSUPD_TYPE) && type && *type) fmDbCopyText(rec.u.fs.fsType, sizeof rec.u.fs.fsType, type);
  // The old bytes are cleared first: when 4 bytes replace 10, bytes 4 to 9 would otherwise remain.
  // A length of 0 leaves the old information in place.
  if ((mask & FSUPD_INFO) && infoLength >= 1 && info) {
    std::memset(rec.u.fs.fsInfo, 0, sizeof rec.u.fs.fsInfo);
    std::memcpy(rec.u.fs.fsInfo, info, infoLength);
    rec.u.fs.fsInfoLength = infoLength;
  }
  if ((mask & FSUPD_START) && date) rec.u.fs.backupStartDate = *date;
  if ((mask & FSUPD_COMPLETE) && date) rec.u.fs.backupCompleteDate = *date;
  if ((mask & FSUPD_OCCUPANCY) && occupancy) rec.u.fs.occupancy = *occupancy;
  if ((mask & FSUPD_CAPACITY) && capacity) rec.u.fs.capacity = *capacity;
  if ((mask & FSUPD_DELIMITER) && delimiter) rec.u.fs.dirDelimiter = *delimiter;
  if ((mask & FSUPD_MAXPATH) && maxPath) rec.u.fs.maxPathLength = *maxPath;
  if ((mask & FSUPD_OBJCOUNT) && objCount) rec.u.fs.objectCount = *objCount;
  int rc = dbUpdEntry(keyBuffer, &rec);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate():  update failed, db result code=%d .\n", rc);
    return lastRC = rc;
  }
  // The details were just saved under the old key, and the rename moves that entry with its new
  // values. The new key needs its own buffer because keyBuffer still holds the old one.
  if (rename) {
    char newKey[FMDB_KEY_SIZE + 16];
    if (!buildFSKey(newName, newKey, nullptr) || dbRenEntry(keyBuffer, newKey, 1) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate(): Rename failed. \n");
      return lastRC = -1;
    }
    // The number's entry must follow the rename: with the old name left in it, the next update by
    // number would look for a key that is gone.
    char idKey[40];
    buildFSIDKey(fsid, idKey, nullptr);
    fmDBRecord idRec;
    if (readEntry(idKey, &idRec) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate(): Error locating db entry for fsid %d.\n", fsid);
      return lastRC = -1;
    }
    std::memset(idRec.u.fsName, 0, sizeof idRec.u.fsName);
    fmDbCopyText(idRec.u.fsName, sizeof idRec.u.fsName, newName);
    if (dbUpdEntry(idKey, &idRec) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbUpdate(): Error updating db entry for fsid %d.\n", fsid);
      return lastRC = -1;
    }
  }
  return lastRC = 0;
}

// Removes both entries of a file space. The number is read from the named entry, so the caller
// needs only the name.
int fmDbFilespaceDatabase::fmDbFSDbDelete(const char* name) {
  if (!name || !*name) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbDelete(): NULL/Empty fs name.\n");
    return lastRC = -1;
  }
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  // The order is operationMutex, then fsidMutex, then fsInfoMutex inside updateFSInfo, the same as
  // when adding; taking them in another order could deadlock.
  std::lock_guard<std::recursive_mutex> f(fsidMutex);
  fmDBRecord rec;
  if (!buildFSKey(name, keyBuffer, nullptr) || readEntry(keyBuffer, &rec) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbDelete(): couldn't locate fs db entry '%s'.\n", name);
    return lastRC = RC_NOT_FOUND;
  }
  char idKey[40];
  fmDBRecord idRec;
  // Both entries are looked up before the first delete, so a missing partner ends the call with
  // nothing removed.
  if (!buildFSIDKey(rec.u.fs.fsid, idKey, nullptr) || readEntry(idKey, &idRec) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbDelete(): couldn't locate fsid db entry '%s'.\n", name);
    return lastRC = RC_NOT_FOUND;
  }
  int rc = dbDelEntry(keyBuffer);
  if (rc == 0) rc = dbDelEntry(idKey);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbDelete(): error deleting db entry '%s'.\n", name);
    return lastRC = rc;
  }
  // The check keeps the unsigned count from wrapping below 0. lastFSID is not lowered, so a
  // deleted file space's number is not given to the next one.
  if (numberOfFS) --numberOfFS;
  updateFSInfo();
  return lastRC = 0;
}

// Returns 0, or RC_NOT_FOUND for an unknown name. On a database error it returns -1 and leaves the
// database's own code in lastRC, so callers can tell the cases apart.
int fmDbFilespaceDatabase::fmdbFSDbGetFSInfo(const char* name, fsDbInfo* info) {
  if (!name || !*name || !info) return lastRC = -1;
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  char key[FMDB_KEY_SIZE + 16];
  if (!buildFSKey(name, key, nullptr)) return lastRC = -1;
  fmDBRecord rec;
  const int rc = readEntry(key, &rec);
  if (rc == RC_NOT_FOUND) return lastRC = RC_NOT_FOUND;
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB,
                 "fmdbFSDbGetFSInfo(): db error locating entry '%s', db result code=%d.\n", name, rc);
    lastRC = rc;
    return -1;
  }
  std::memcpy(info, &rec.u.fs, sizeof *info);
  return lastRC = 0;
}

// Returns buffer, or null when the number is 0, unknown or unreadable. No size is passed, so
// buffer must have room for the longest name the record's fsName can hold.
char* fmDbFilespaceDatabase::fmdbFSDbGetFSName(uint32_t fsid, char* buffer) {
  if (fsid == 0 || !buffer) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmdbFSDbGetFSName(): NULL String, 0 fsid .\n");
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(fsidMutex);
  char key[40];
  buildFSIDKey(fsid, key, nullptr);
  fmDBRecord rec;
  const int rc = readEntry(key, &rec);
  if (rc != 0) {
    if (rc != RC_NOT_FOUND)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmdbFSDbGetFSName(): query failure, db result = %d .\n", rc);
    lastRC = rc;
    return nullptr;
  }
  std::strcpy(buffer, rec.u.fsName);
  lastRC = 0;
  return buffer;
}

namespace {

// Carries the query handle through dbQuery's untyped argument to the callback.
struct fsWalk {
  fmQueryHandle* h;
  int rc;
};

// Called for each entry of the walk; entries of other types are passed over with 0. A file space
// becomes a result of its own on the handle's queue, and a nonzero return reports a failure.
int filespaceQueryCallback(const char* key, void* data, void* arg) {
  auto* w = static_cast<fsWalk*>(arg);
  const auto* rec = static_cast<const fmDBRecord*>(data);
  if (rec->head.entryType != fmDbEntryFilespace) return 0;
  auto* r = new (std::nothrow) fmDbFSQueryResults();
  // The name is the key without its prefix, so a buffer of the key's size is enough. It comes from
  // malloc because FSQueryFree releases it with free.
  char* name = r ? static_cast<char*>(std::malloc(std::strlen(key) + 1)) : nullptr;
  if (!r || !name) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "filespaceQueryCallback(): memory allocation error. \n");
    delete r;
    queueQueryResult(w->h, nullptr, RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  keyCompInfo ki = rec->head.keyInfo;
  parseFSKey(key, name, &ki);
  r->fsName = name;
  std::memcpy(&r->info, &rec->u.fs, sizeof r->info);
  // Once queued, the result belongs to the handle; if queueing fails it is still owned here and
  // must be freed.
  const int rc = queueQueryResult(w->h, r, 0);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "filespaceQueryCallback(): Queue error, rc=%d .\n", rc);
    FSQueryFree(r);
    return -1;
  }
  return 0;
}

}  // namespace

// A name asks for that one file space; null or an empty string asks for them all. All results are
// on the queue before the handle is returned, so changes made afterwards do not show in it. The
// caller must end the handle; null means failure.
fmQueryHandle* fmDbFilespaceDatabase::fmDbFSDbQueryBegin(const char* name) {
  std::lock_guard<std::recursive_mutex> g(walkMutex);
  auto* h = new (std::nothrow) fmQueryHandle();
  if (!h) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbQueryBegin(): memory allocation error. \n");
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  h->queryType = fmDbQueryFilespaces;
  h->criteria = name;
  if (name && *name) {
    fsDbInfo info;
    const int rc = fmdbFSDbGetFSInfo(name, &info);
    // An unknown name is not a failure: the handle then holds just the end marker, and the first
    // fetch reports no more results.
    if (rc == 0) {
      auto* r = new (std::nothrow) fmDbFSQueryResults();
      char* copy = r ? strdup(name) : nullptr;
      if (!copy) {
        delete r;
        fmDbFSDbQueryEnd(h);
        lastRC = RC_NO_MEMORY;
        return nullptr;
      }
      r->fsName = copy;
      r->info = info;
      if (queueQueryResult(h, r, 0) != 0) {
        FSQueryFree(r);
        fmDbFSDbQueryEnd(h);
        return nullptr;
      }
    } else if (rc == RC_NOT_FOUND) {
      TRACE_VA(TR_FMDB_FSDB, trSrcFile, __LINE__, "fmDbFSDbQueryBegin(): entry for fs '%s' not found .\n", name);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbQueryBegin(): fmdbFSDbGetFSInfo: rc=%d .\n", rc);
      fmDbFSDbQueryEnd(h);
      return nullptr;
    }
  } else {
    fsWalk w{h, 0};
    const int rc = dbQuery(filespaceQueryCallback, nullptr, &w);
    // RC_NO_MORE counts as a normal end of the walk.
    if (rc != 0 && rc != RC_NO_MORE) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbQueryBegin(): query failed, dbQuery: rc=%d.\n", rc);
      fmDbFSDbQueryEnd(h);
      lastRC = rc;
      return nullptr;
    }
  }
  // The marker goes in last, after the results, and is what tells the reader that the query ended
  // properly.
  const int queued = queueQueryResult(h, nullptr, FMDB_RC_NO_MORE_RESULTS);
  if (queued != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB,
                 "fmDbFSDbQueryBegin(): error queueing entry: queueQueryResult: rc=%d .\n", queued);
    fmDbFSDbQueryEnd(h);
    lastRC = queued;
    return nullptr;
  }
  lastRC = 0;
  return h;
}

// Returns 0 with a result the caller now owns and releases through fmDbFSDbFree,
// FMDB_RC_NO_MORE_RESULTS at the end, or an error code. The result pointer is cleared first, so it
// is null when the handle is missing.
int fmDbFilespaceDatabase::fmDbFSDbGetNextQueryResult(fmQueryHandle* h, fmDbFSQueryResults** result) {
  if (result) *result = nullptr;
  if (!h || !result) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbGetNextQueryResult(): NULL query handle.\n");
    return -1;
  }
  void* r = nullptr;
  const int rc = h->take(&r);
  if (rc != 0 && rc != FMDB_RC_NO_MORE_RESULTS)
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFSDbGetNextQueryResult(): query processing error, rc=%d .\n", rc);
  *result = static_cast<fmDbFSQueryResults*>(r);
  return rc;
}

void fmDbFilespaceDatabase::fmDbFSDbFree(fmDbFSQueryResults* result) { FSQueryFree(result); }

// Frees the results still on the queue along with the handle; those already fetched are the
// caller's. Entries with a nonzero code were queued without a result, so there is nothing to free
// for them.
void fmDbFilespaceDatabase::fmDbFSDbQueryEnd(fmQueryHandle* h) {
  if (!h) return;
  for (fmQueryEntry& e : h->queue)
    if (e.rc == 0) FSQueryFree(static_cast<fmDbFSQueryResults*>(e.result));
  delete h;
}

// Runs a query for all file spaces and moves the results into a list that owns them through
// FSListDestructor. An empty database gives an empty list, not null; the caller releases it with
// FreeFSList.
LinkedList_t* fmDbFilespaceDatabase::fmDbFsDbLoadFSList() {
  LinkedList_t* list = new_LinkedList(FSListDestructor, 0);
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFsDbLoadFSList(): memory allocation error. \n");
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  fmQueryHandle* h = fmDbFSDbQueryBegin(nullptr);
  int rc = h ? 0 : -1;
  if (h) {
    fmDbFSQueryResults* r = nullptr;
    while ((rc = fmDbFSDbGetNextQueryResult(h, &r)) == 0) {
      // A result that did not get into the list is not covered by its destructor and has to be
      // freed here.
      if (!list->llInsertAtBottom(list, r)) {
        FSQueryFree(r);
        rc = RC_NO_MEMORY;
        break;
      }
    }
    fmDbFSDbQueryEnd(h);
  }
  // Only the end marker means the list is complete. With three file spaces the loop sees 0 three
  // times and then the marker; any other code discards the partial list.
  if (rc != FMDB_RC_NO_MORE_RESULTS) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_FSDB, "fmDbFsDbLoadFSList()(): filespace query failed. \n");
    lastRC = -1;
    delete_LinkedList(list);
    return nullptr;
  }
  lastRC = 0;
  return list;
}

namespace {

struct dumpArg {
  FILE* f;
};

// Writes one entry in a form that depends on its type; an unknown type gets its key alone on the
// line.
int dumpFSDBCallback(const char* key, void* data, void* arg) {
  FILE* f = static_cast<dumpArg*>(arg)->f;
  const auto* rec = static_cast<const fmDBRecord*>(data);
  std::fprintf(f, "%s ", key);
  switch (rec->head.entryType) {
    case fmDbEntryGlobal:
      std::fprintf(f, "  (number of fs=%d, last used fsid=%d)\n", rec->u.fsGlobal.numberOfFS, rec->u.fsGlobal.lastFSID);
      break;
    case fmDbEntryFilespace: {
      char name[FMDB_KEY_SIZE];
      keyCompInfo ki = rec->head.keyInfo;
      parseFSKey(key, name, &ki);
      const fsDbInfo& i = rec->u.fs;
      std::fprintf(f, "   (fsName='%s')\n", name);
      // Capacity and occupancy are printed as their upper and lower 32-bit halves, not as a
      // decimal fraction: 5368709120 appears as 1.1073741824. The delimiter is cast to unsigned
      // char so that a value above 0x7f is not sign-extended in the hex output.
      std::fprintf(f,
                   "   fs name       = '%s'\n   fsid          = %04d\n   type          = %s\n   code page     = 0x%x\n   dir "
                   "delimiter = 0x%02x\n   capacity      = %d.%d\n   occupancy     = %d.%d\n   fsinfo length = %d\n\n",
                   name, i.fsid, i.fsType[0] ? i.fsType : "(not set)", i.codePage, static_cast<unsigned char>(i.dirDelimiter),
                   static_cast<int>(i.capacity >> 32), static_cast<int>(i.capacity & 0xffffffffu),
                   static_cast<int>(i.occupancy >> 32), static_cast<int>(i.occupancy & 0xffffffffu), i.fsInfoLength);
      break;
    }
    case fmDbEntryFsid: {
      uint32_t fsid = 0;
      parseFSIDKey(key, &fsid, nullptr);
      std::fprintf(f, "   (fsid=%04d, fs name='%s')\n", fsid, rec->u.fsName);
      break;
    }
    default:
      std::fprintf(f, "\n");
  }
  return 0;
}

}  // namespace

// Appends, so earlier dumps in the same file are kept. A null name or a file that cannot be opened
// ends the call quietly.
void fmDbFilespaceDatabase::dumpDatabase(const char* file) {
  FILE* f = file ? std::fopen(file, "a") : nullptr;
  if (!f) return;
  dumpStream(f);
  std::fclose(f);
}

// Needs a control record, so the database must be open. Entries are locked for the whole dump so
// that they cannot change between its lines, and the stream stays open for the caller.
void fmDbFilespaceDatabase::dumpStream(FILE* f) {
  if (!f) return;
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  const fmDbCntrlRecord& c = *controlRecord;
  char bitmap[40], d1[40], d2[40], d3[40];
  // Each round writes two digits and a terminator that the next round overwrites; 16 bytes end as
  // 32 digits and one terminator.
  for (int i = 0; i < 16; ++i) std::snprintf(bitmap + 2 * i, 3, "%02x", c.funcBitmap[i]);
  std::fprintf(f, "\n\nSnaprift Manager Filespace Database Dump\n\n");
  std::fprintf(f, "   db name           = %s\n", c.dbName);
  std::fprintf(f, "   db platform       = %s\n", c.dbPlatform);
  std::fprintf(f, "   db version        = %d.%d.%d.%d\n", c.version[0], c.version[1], c.version[2], c.version[3]);
  std::fprintf(f, "   db magic          = 0x%04x\n", c.magic);
  std::fprintf(f, "   db func bitmap    = 0x%s\n", bitmap);
  std::fprintf(f, "   node name         = %s\n", c.targetNode);
  // These two counters come from the control record, while the walk below prints those of the
  // global entry, so the dump shows both copies.
  std::fprintf(f, "   number of fs      = %d\n", c.counters.fs.numberOfFS);
  std::fprintf(f, "   last used fsid    = %d\n", c.counters.fs.lastFSID);
  std::fprintf(f, "   reclaim interval  = %d day(s)\n", c.reclaimInterval);
  std::fprintf(f, "   last reclaim date = %s\n", fmDbDateText(&c.lastReclaimDate, d1, sizeof d1));
  std::fprintf(f, "   save interval     = %d %s\n", c.saveInterval, c.saveInterval ? "day(s)" : "(always save)");
  std::fprintf(f, "   last save date    = %s\n", fmDbDateText(&c.lastSaveDate, d2, sizeof d2));
  std::fprintf(f, "   last access date  = %s\n\n", fmDbDateText(&c.lastAccessDate, d3, sizeof d3));
  dumpArg a{f};
  dbQuery(dumpFSDBCallback, nullptr, &a);
  std::fflush(f);
}
