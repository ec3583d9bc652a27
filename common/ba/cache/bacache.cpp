// The backup disk cache.
#include "common/ba/cache/bacache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/opt/ie/matchx.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/unx/sys/psthread.h"
#include "common/nls/logfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr char kPrefix[] = "KvtCache";
constexpr char kExtension[] = "kvtDB";
// The folder for caches in the file space, when the user names none.  Its name is one
// the client never backs up.
constexpr char kDefaultFolder[] = ".KvtCacheDir";
// Tries of an init whose default folder an ending run removed under it.
constexpr int kFolderTries = 3;

// "KvtCache__*.kvtDB": the name of a cache file.
bool cacheFileName(const char* name) {
  const size_t n = std::strlen(name), p = std::strlen(kPrefix), e = std::strlen(kExtension);
  return n >= p + 2 + 1 + e && std::strncmp(name, kPrefix, p) == 0 && std::strncmp(name + p, "__", 2) == 0 &&
         name[n - e - 1] == '.' && std::strcmp(name + n - e, kExtension) == 0;
}

void diag(int line, const char* fmt, const char* a, int b = 0) { trLogDiagMsg(trSrcFile, line, TR_CACHEDB, fmt, a, b); }

// Opens the cache folder, never through a link, and only when it is this user's folder
// that nobody else can write to: another user could otherwise swap a cache file for a
// link to a file of ours.  -1 when it is not.
int openFolder(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Removes the cache files of the folder that no live run holds.  A run holds its file
// locked from its creation to its removal, so a lock taken here means the run ended;
// the name is unlinked only while it still names the file that was locked.  Links and
// anything but regular files are left alone.
void removeStaleFiles(int dirFd, const char* dir) {
  const int listFd = dup(dirFd);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (d == nullptr) {
    if (listFd >= 0) close(listFd);
    return;
  }
  while (dirent* e = readdir(d)) {
    if (!cacheFileName(e->d_name)) continue;
    const int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && unlinkat(dirFd, e->d_name, 0) != 0)
      diag(__LINE__, "baCacheInit(): cannot remove '%s': errno %d.\n", (std::string(dir) + e->d_name).c_str(), errno);
    close(fd);
  }
  closedir(d);
}

// Creates the run's own file in the folder, new (never one that is there already) and
// locked: its descriptor, or -1 with errno.  A sweep of another run may take the lock
// of the new file before it is held here and unlink it; the file is then made again.
int createOwnFile(int dirFd, const char* name) {
  for (int i = 0; i < kFolderTries; ++i) {
    const int fd = openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

int baCacheGetDBFileName(char* out, const char* directory) {
  if (out == nullptr || directory == nullptr) return 0;
  // The "_" between the ids keeps the name unique: without it process 1234's thread
  // 56789 and process 12345's thread 6789 would share one file.
  const int n = std::snprintf(out, CACHE_NAME_BUF, "%s%s__%04d_%04d.%s", directory, kPrefix,
                              static_cast<int>(getpid()), static_cast<int>(psThreadSelf()), kExtension);
  return n > 0 && n < static_cast<int>(CACHE_NAME_BUF) ? 1 : 0;
}

baCache::baCache(uint16_t keySize)
    : cacheObject(BACACHE_DATA_SIZE, keySize, dbTypeBaCache, nullptr, 0), lastError_(resultCode) {}

baCache::~baCache() {
  if (open_) baCacheClose(1);
  releaseOwnFile();
  if (ctrl_) ZORFREE(ctrl_);
}

int baCache::openFolderAndFile(std::string dir, char* name) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.size() >= sizeof dir_ - 2) return RC_CACHE_DB_ERROR;
  std::vector<char> build(dir.begin(), dir.end());
  build.push_back('\0');
  if (utBuildPath(build.data()) != 0) {
    diag(__LINE__, "baCacheInit(): cannot create '%s'.\n", dir.c_str());
    return RC_CACHE_DB_ERROR;
  }
  const int dirFd = openFolder(dir);
  if (dirFd < 0) {
    diag(__LINE__, "baCacheInit(): '%s' is not a folder of this user that only it can write to.\n", dir.c_str());
    return RC_CACHE_DB_ERROR;
  }
  dir += '/';
  StrCopyTrunc(dir_, sizeof dir_, dir.c_str());
  removeStaleFiles(dirFd, dir_);
  if (!baCacheGetDBFileName(name, dir_)) {
    close(dirFd);
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInit(): the cache file name does not fit.\n");
    return RC_CACHE_DB_ERROR;
  }
  lockFd_ = createOwnFile(dirFd, name + std::strlen(dir_));
  const int err = errno;
  close(dirFd);
  if (lockFd_ < 0) {
    diag(__LINE__, "baCacheInit(): cannot create '%s': errno %d.\n", name, err);
    // An ending run removed the emptied folder: it is made again.
    return err == ENOENT ? RC_NOT_FOUND : RC_CACHE_DB_ERROR;
  }
  return 0;
}

int baCache::baCacheInit(const char* fileSpaceName, const char* cacheDirectory) {
  const char* fs = fileSpaceName ? fileSpaceName : "";
  if (open_) baCacheClose(1);
  // The folder: the one the user named, else one in the file space being backed up.
  std::string dir;
  if (cacheDirectory != nullptr && cacheDirectory[0] != '\0') {
    dir = cacheDirectory;
  } else {
    dir = fs;
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += kDefaultFolder;
  }
  char name[CACHE_NAME_BUF];
  int rc = RC_NOT_FOUND;
  for (int i = 0; i < kFolderTries && rc == RC_NOT_FOUND; ++i) rc = openFolderAndFile(dir, name);
  if (rc != 0) return rc == RC_NOT_FOUND ? RC_CACHE_DB_ERROR : rc;
  // The control record: 16 zero bytes, then the file-space name and 24 more zeros.
  const size_t len = 16 + std::strlen(fs) + 24;
  if (len > CACHE_OWNER_DATA_SIZE) return dropOwnFile(name, RC_CACHE_DB_ERROR);
  if (ctrl_) ZORFREE(ctrl_);
  ctrl_ = static_cast<unsigned char*>(ZORCALLOC(1, len));
  if (ctrl_ == nullptr) return dropOwnFile(name, RC_NO_MEMORY);
  ctrlLen_ = static_cast<uint16_t>(len);
  std::memcpy(ctrl_ + 16, fs, std::strlen(fs));
  // The file was just made empty and is held: the database is built in it.
  if (!dbOpen(name, 1, 0, 0, 0)) {
    lastError_ = resultCode;
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "baCacheInit(): cannot open '%s': %d.\n", name, resultCode);
    return dropOwnFile(name, mapDBResult(resultCode ? resultCode : -1));
  }
  open_ = true;
  if (dbSetCtrlRec(ctrl_, ctrlLen_) != 0 || resultCode != 0) {
    lastError_ = resultCode;
    return mapDBResult(resultCode ? resultCode : -1);
  }
  return 0;
}

int baCache::dropOwnFile(const char* name, int rc) {
  if (unlink(name) != 0 && errno != ENOENT)
    diag(__LINE__, "baCacheInit(): cannot remove '%s': errno %d.\n", name, errno);
  releaseOwnFile();
  return rc;
}

void baCache::releaseOwnFile() {
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
}

int baCache::baCacheAddEntry(const char* key, const Attrib* attrib, uint64_t value, int inspected) {
  if (!open_ || key == nullptr) return RC_INVALID_PARM;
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

int baCache::walkEntry(const char* key, void* data, void* arg) {
  auto* self = static_cast<baCache*>(arg);
  // A partial walk ends with the first key that sorts after the start key.
  if (!self->entireWalk_ && std::strcmp(key, self->startKey_) > 0) return RC_NO_MORE;
  baCacheRecord r;
  std::memcpy(&r, data, sizeof r);
  baCacheWalkData* w = self->walkData_;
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

int baCache::baCacheQuery(baCacheEntryFunc_t entryFunction, baCacheWalkData* data, int includeInspected,
                          const char* startKey) {
  if (!open_) return RC_INVALID_PARM;
  entireWalk_ = startKey == nullptr || startKey[0] == '\0';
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
  if (stop != 0) return stop;
  if (rc == 0 || rc == RC_NO_MORE) return 0;
  lastError_ = resultCode ? resultCode : rc;
  return mapDBResult(lastError_);
}

void baCache::baCacheClose(int deleteDb) {
  if (open_) {
    if (deleteDb == 1) dbDelete();
    else dbClose();
  }
  open_ = false;
  // The file stays held until it is gone: a sweep meanwhile would take it for stale.
  releaseOwnFile();
  if (dir_[0]) {
    // The folder goes once empty.
    std::string d = dir_;
    if (d.size() > 1 && d.back() == '/') d.pop_back();
    if (rmdir(d.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
      TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__, "baCacheClose(): cannot remove '%s': errno %d.\n", d.c_str(), errno);
  }
}
