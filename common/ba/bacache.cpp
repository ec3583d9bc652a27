// The backup disk cache.
#include "common/ba/bacache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/matchx.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/unx/psthread.h"
#include "common/ut/logfile.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr char kPrefix[] = "KvtCache";
constexpr char kExtension[] = "kvtDB";
constexpr char kDefaultFolder[] = ".KvtCacheDir";

// "KvtCache__*.kvtDB": the files earlier runs left.
bool staleCacheFile(const char* name) {
  const size_t n = std::strlen(name), p = std::strlen(kPrefix), e = std::strlen(kExtension);
  // The length test comes first: it keeps the index of the dot inside the name and stops the
  // prefix and the extension from overlapping. The shortest name that passes is
  // "KvtCache__.kvtDB", 8 + 2 + 1 + 5 = 16 characters.
  return n >= p + 2 + 1 + e && std::strncmp(name, kPrefix, p) == 0 && std::strncmp(name + p, "__", 2) == 0 &&
         name[n - e - 1] == '.' && std::strcmp(name + n - e, kExtension) == 0;
}

// The cache's files are made by name in this folder: it must be a real folder of this
// user that nobody else can write to, or another user could swap a cache file for a
// link to a file of ours.
bool folderIsOurs(const char* dir) {
  struct stat st;
  // lstat does not follow a link, so a link is refused here even when it leads to a folder of this
  // user.
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Mode 0755 passes; 0775 fails on the group's write bit and 0757 on that of the others.
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void removeStaleFiles(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (!staleCacheFile(e->d_name)) continue;
    // The name is appended directly, so dir must already end in "/", as baCacheInit sees to.
    std::string path = std::string(dir) + e->d_name;
    // A file that cannot be removed is only logged; the sweep goes on and the init does not fail
    // for it.
    if (unlink(path.c_str()) != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInit(): cannot remove '%s': errno %d.\n", path.c_str(),
                   errno);
  }
  closedir(d);
}

}  // namespace

int baCacheGetDBFileName(char* out, const char* directory) {
  if (out == nullptr || directory == nullptr) return 0;
  // Process 123 with thread number 45 gives "KvtCache__01230045.kvtDB" after the directory, which
  // must bring its own "/". The width of 4 is a minimum, so longer numbers are written in full.
  const int n = std::snprintf(out, CACHE_NAME_BUF, "%s%s__%04d%04d.%s", directory, kPrefix,
                              static_cast<int>(getpid()), static_cast<int>(psThreadSelf()), kExtension);
  // snprintf answers the length the whole name needs, so a value that reaches the buffer size
  // means the name was cut off; that is answered with 0.
  return n > 0 && n < static_cast<int>(CACHE_NAME_BUF) ? 1 : 0;
}

baCache::baCache(uint16_t keySize)
    : cacheObject(BACACHE_DATA_SIZE, keySize, dbTypeBaCache, nullptr, 0), lastError_(resultCode) {}

baCache::~baCache() {
  // A cache still open when its object goes is deleted, not just closed: its contents do not
  // outlive the object.
  if (open_) baCacheClose(1);
  if (ctrl_) ZORFREE(ctrl_);
}

// Prepares the folder, clears old cache files out of it, builds the control record and opens the
// database. The order matters: the folder is built before it is checked, and checked before a file
// in it is removed or created. Answers 0 or an error code; the other methods refuse to work until
// open_ is set here.
int baCache::baCacheInit(const char* fileSpaceName, const char* cacheDirectory) {
  const char* fs = fileSpaceName ? fileSpaceName : "";
  // The folder: the one given, else the file space's own, always ending in "/".
  std::string dir = cacheDirectory && cacheDirectory[0] ? cacheDirectory : fs;
  if (cacheDirectory == nullptr || cacheDirectory[0] == '\0') {
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += kDefaultFolder;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Leaves room in dir_ for the "/" added below and the terminator, so the later copy is never cut
  // short.
  if (dir.size() >= sizeof dir_ - 2) return RC_CACHE_DB_ERROR;
  // utBuildPath gets a writable copy of its own, so dir still holds the path for the check and the
  // messages whatever happens to that buffer.
  std::vector<char> build(dir.begin(), dir.end());
  build.push_back('\0');
  if (utBuildPath(build.data()) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInit(): cannot create '%s'.\n", dir.c_str());
    return RC_CACHE_DB_ERROR;
  }
  if (!folderIsOurs(dir.c_str())) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB,
                 "baCacheInit(): '%s' is not a folder of this user that only it can write to.\n", dir.c_str());
    return RC_CACHE_DB_ERROR;
  }
  dir += '/';
  StrCopyTrunc(dir_, sizeof dir_, dir.c_str());
  removeStaleFiles(dir_);
  char name[CACHE_NAME_BUF];
  if (!baCacheGetDBFileName(name, dir_)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInit(): the cache file name does not fit.\n");
    return RC_CACHE_DB_ERROR;
  }
  // The control record: 16 zero bytes, then the file-space name and 24 more zeros.
  const size_t len = 16 + std::strlen(fs) + 24;
  // A file space "/home" needs 16 + 5 + 24 = 45 bytes. The limit is tested before the old record
  // is freed and before the length is narrowed to 16 bits.
  if (len > CACHE_OWNER_DATA_SIZE) return RC_CACHE_DB_ERROR;
  if (ctrl_) ZORFREE(ctrl_);
  ctrl_ = static_cast<unsigned char*>(ZORCALLOC(1, len));
  if (ctrl_ == nullptr) return RC_NO_MEMORY;
  ctrlLen_ = static_cast<uint16_t>(len);
  std::memcpy(ctrl_ + 16, fs, std::strlen(fs));
  if (!dbOpen(name, 1, 0, 0, 0)) {
    lastError_ = resultCode;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInit(): cannot open '%s': %d.\n", name, resultCode);
    // If the open failed but left resultCode at 0, -1 is mapped instead, so that the failure is
    // not passed on as a zero code. The other database calls here do the same.
    return mapDBResult(resultCode ? resultCode : -1);
  }
  // Set before the control record is written: if that write fails, the database is already open,
  // and the destructor still closes and deletes it.
  open_ = true;
  if (dbSetCtrlRec(ctrl_, ctrlLen_) != 0 || resultCode != 0) {
    lastError_ = resultCode;
    return mapDBResult(resultCode ? resultCode : -1);
  }
  return 0;
}

int baCache::baCacheAddEntry(const char* key, const Attrib* attrib, uint64_t value, int inspected) {
  if (!open_ || key == nullptr) return RC_INVALID_PARM;
  // The record is copied into a zeroed block of the full data size, so the bytes behind it are
  // always zero. Without attrib the entry is stored with zeroed attributes.
  unsigned char data[BACACHE_DATA_SIZE] = {};
  baCacheRecord r = {};
  r.inspected = inspected ? 1 : 0;
  r.value = value;
  if (attrib) r.attrib = *attrib;
  std::memcpy(data, &r, sizeof r);
  if (dbUpdEntry(key, data) != 0) {
    lastError_ = resultCode;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheAddEntry(): '%s' not stored: %d.\n", key, resultCode);
    return mapDBResult(resultCode ? resultCode : -1);
  }
  return 0;
}

int baCache::baCacheQueryEntry(const char* key, baCacheRecord* record) {
  if (!open_ || key == nullptr || record == nullptr) return RC_INVALID_PARM;
  return cacheQueryRecord(*this, key, record, sizeof *record, &lastError_);
}

// Fetches an entry and marks it as inspected when it is of the wanted kind. An entry already
// marked, or of another kind, is answered with 0 and left as stored. If the mark cannot be written
// back, this is only logged: the caller's record says inspected while the stored one does not.
int baCache::baCacheInspectEntry(const char* key, baCacheRecord* record, uint8_t objectType) {
  const int rc = baCacheQueryEntry(key, record);
  if (rc != 0) return rc;
  if (record->inspected || (record->attrib.type & ATTR_KIND_MASK) != objectType) return 0;
  record->inspected = 1;
  unsigned char data[BACACHE_DATA_SIZE] = {};
  std::memcpy(data, record, sizeof *record);
  if (dbUpdEntry(key, data) != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInspectEntry(): '%s' not marked: %d.\n", key, resultCode);
  return 0;
}

// Handles one entry of a walk. It is static and gets the cache object through arg; the settings of
// the walk are read from the fields that baCacheQuery filled in.
int baCache::walkEntry(const char* key, void* data, void* arg) {
  auto* self = static_cast<baCache*>(arg);
  // A partial walk ends with the first key outside the start key.
  if (!self->entireWalk_ && std::strncmp(key, self->startKey_, std::strlen(self->startKey_)) != 0)
    return RC_NO_MORE;
  baCacheRecord r;
  std::memcpy(&r, data, sizeof r);
  baCacheWalkData* w = self->walkData_;
  // The callback runs before the inspected filter, so it also sees entries that are then skipped.
  // Any answer but RC_CONTINUE is kept in walkStop_ and returned before the entry function is
  // reached.
  if (w && w->callback) {
    TxnBlock status = {};
    status.type = TXN_ITEM_FILE;
    status.objName = w->fileSpec;
    status.objAttrib = r.attrib;
    const int answer = w->callback(BA_CB_CACHE_EXAMINED, &status, w->callbackData);
    if (answer != RC_CONTINUE) {
      self->walkStop_ = answer;
      return answer;
    }
  }
  if (r.inspected && !self->includeInspected_) return 0;
  const int rc = self->entryFunc_ ? self->entryFunc_(key, &r, w) : 0;
  if (rc != 0) self->walkStop_ = rc;
  return rc;
}

// Walks the entries and hands them to entryFunction. The settings travel to walkEntry in member
// fields, so one object can carry only one walk at a time: a query started from within the entry
// function would overwrite them and leave them null for the outer walk.
int baCache::baCacheQuery(baCacheEntryFunc_t entryFunction, baCacheWalkData* data, int includeInspected,
                          const char* startKey) {
  if (!open_) return RC_INVALID_PARM;
  entireWalk_ = startKey == nullptr || startKey[0] == '\0';
  // Only the caller's pointer is kept, so the key must stay valid during the walk; it is cleared
  // afterwards.
  startKey_ = startKey;
  includeInspected_ = includeInspected;
  entryFunc_ = entryFunction;
  walkData_ = data;
  walkStop_ = 0;
  const int rc = dbQuery(walkEntry, startKey, this);
  const int stop = walkStop_;
  entryFunc_ = nullptr;
  walkData_ = nullptr;
  startKey_ = nullptr;
  // A code from the callback or the entry function goes back unmapped and ahead of the database's
  // own. RC_NO_MORE from the key test is not kept in walkStop_, so the normal end of a partial
  // walk becomes 0 below.
  if (stop != 0) return stop;
  if (rc == 0 || rc == RC_NO_MORE) return 0;
  lastError_ = resultCode ? resultCode : rc;
  return mapDBResult(lastError_);
}

void baCache::baCacheClose(int deleteDb) {
  if (open_) {
    // Only the value 1 deletes the database; any other closes it and leaves its file, and the
    // folder then stays too because it is not empty.
    if (deleteDb == 1) dbDelete();
    else dbClose();
  }
  open_ = false;
  if (dir_[0]) {
    // Only an empty folder goes: another thread's cache may still be in it.
    std::string d = dir_;
    if (d.size() > 1 && d.back() == '/') d.pop_back();
    if (rmdir(d.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
      TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__, "baCacheClose(): cannot remove '%s': errno %d.\n", d.c_str(), errno);
  }
}
