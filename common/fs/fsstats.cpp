// Per-file-system statistics file.
#include "common/fs/fsstats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"
#include "common/ut/stanza.h"
#include "common/ut/trace.h"
#include "common/unx/psfile.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/psthreadsync.h"

namespace {

struct KeyInfo {
  const char* key;
  int kind;
};
constexpr KeyInfo kKeys[] = {
    {"maxPath", statValueUint32},          {"backedUpObjs", statValueUint32},
    {"expiredObjs", statValueUint32},      {"updatedObjs", statValueUint32},
    {"totalLocalFiles", statValueUint32},  {"totalServerFiles", statValueUint32},
    {"totalLocalDirs", statValueUint32},   {"totalServerDirs", statValueUint32},
    {"maxDirDepth", statValueUint32},      {"totalBackupData", statValueUint64},
    {"largestFileSize", statValueUint64},  {"cacheDBSize", statValueUint64},
    {"maxDirCount", statValueUint32},      {"maxDirName", statValueText},
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

zorMutex_t gStatsMutex;
std::atomic<bool> gStatsMutexReady{false};
std::atomic<uid_t (*)()> gRealUid{nullptr};
std::atomic<unsigned> gRetryDelayMs{1000};

bool isSuperuser() {
  uid_t (*fn)() = gRealUid.load();
  return (fn ? fn() : getuid()) == 0;
}

}  // namespace

int statsGlobalInit() {
  if (gStatsMutexReady.load()) return 0;
  int rc = psMutexInit(&gStatsMutex, nullptr, "statsMutex");
  if (rc == 0) gStatsMutexReady.store(true);
  return rc;
}

int statsGlobalDestroy() {
  if (!gStatsMutexReady.exchange(false)) return 0;
  return psMutexDestroy(&gStatsMutex);
}

void fsStatsSetRealUidFn(uid_t (*fn)()) { gRealUid.store(fn); }
void fsStatsSetLockRetryDelay(unsigned milliseconds) { gRetryDelayMs.store(milliseconds); }

void getfsStatIniFileName(char* path) {
  if (path == nullptr) return;
  std::string dir;
  const clientOptions* o = optGetThreadOptionP();
  const char* env = secure_getenv("ZOR_DIR");
  if (o && o->clientDir[0]) {
    dir = o->clientDir;
  } else if (env && *env) {
    dir = env;
  } else {
    char cwd[FS_STATS_PATH_BUF];
    dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  if (dir.back() != '/') dir += '/';
  dir += FS_STATS_INI_NAME;
  StrCopyCut(path, FS_STATS_PATH_BUF, dir.c_str());
}

int getStanzaValueInfo(const char** keyOut, int* kindOut, int key) {
  if (key < 0 || key >= kKeyCount) {
    if (keyOut) *keyOut = "";
    if (kindOut) *kindOut = statValueInvalid;
    return 0;
  }
  if (keyOut) *keyOut = kKeys[key].key;
  if (kindOut) *kindOut = kKeys[key].kind;
  return 1;
}

fsStatsObject::fsStatsObject(const char* name, uint32_t flag)
    : maxPath(0), workValue(0), workWord1(0), workWord2(0), backedUpObjs(0), expiredObjs(0),
      updatedObjs(0), totalLocalFiles(0), totalServerFiles(0), totalLocalDirs(0),
      totalServerDirs(0), maxDirDepth(0), maxDirCount(0), maxDirName(), workWord3(0), workName(),
      totalBackupData(0), largestFileSize(0), cacheDBSize(0), ctorFlag(flag), workValue2(0),
      workWord4(0), lockPath(), lockFd(-1), fsName(), iniPath() {
  StrCopyCut(fsName, sizeof fsName, name);
  getfsStatIniFileName(iniPath);
  std::string lck = iniPath;
  size_t slash = lck.rfind('/');
  lck = (slash == std::string::npos) ? std::string(FS_STATS_LCK_NAME)
                                     : lck.substr(0, slash + 1) + FS_STATS_LCK_NAME;
  StrCopyCut(lockPath, sizeof lockPath, lck.c_str());
}

int fsStatsObject::LockStatsFile() {
  if (!gStatsMutexReady.load()) return -1;
  if (psMutexLock(&gStatsMutex, 1) != 0) return -1;
  int rc = -1;
  for (int attempt = 0; attempt < FS_STATS_LOCK_TRIES; ++attempt) {
    if (attempt > 0) psThreadDelay(gRetryDelayMs.load());
    if (lockFd < 0) {
      int err = 0;
      int fd = psFileOpen(lockPath, O_WRONLY, 0, O_CREAT, 0, 0, &err);
      if (fd < 0) {
        rc = -1;
        continue;
      }
      lockFd = fd;
    }
    rc = psFileLock(lockFd, F_SETLK, F_WRLCK, 0, SEEK_SET, 0);
    if (rc == 0) return 0;
  }
  if (lockFd >= 0) {
    close(lockFd);
    lockFd = -1;
  }
  psMutexUnlock(&gStatsMutex);
  return rc;
}

int fsStatsObject::UnlockStatsFile() {
  if (lockFd >= 0) {
    psFileLock(lockFd, F_SETLK, F_UNLCK, 0, SEEK_SET, 0);
    close(lockFd);
    lockFd = -1;
  }
  if (gStatsMutexReady.load()) psMutexUnlock(&gStatsMutex);
  return 0;
}

int fsStatsObject::GetStatValueFromIniFile(statStanzaValue* value, int key) {
  if (value == nullptr) return -1;
  if (LockStatsFile() != 0) return -1;
  memset(value, 0, sizeof *value);
  value->kind = statValueInvalid;
  if (!psFileExists(iniPath)) {
    UnlockStatsFile();
    return RC_NOT_FOUND;
  }
  const char* keyText = nullptr;
  int kind = statValueInvalid;
  if (!getStanzaValueInfo(&keyText, &kind, key)) {
    UnlockStatsFile();
    return -1;
  }
  std::string stanza = std::string(FS_STATS_STANZA_PREFIX) + fsName;
  char* text = psGetStanzaStringValue(stanza.c_str(), keyText, "", iniPath);
  int rc = 0;
  if (text == nullptr || *text == '\0') {
    value->kind = statValueInvalid;
    rc = RC_NOT_FOUND;
  } else {
    value->kind = kind;
    switch (kind) {
      case statValueUint32:
        value->v.u32 = static_cast<uint32_t>(StrToL(text, nullptr, 0));
        break;
      case statValueUint64:
        value->v.u64 = ChtoI64(text, 10);
        break;
      case statValueText:
        value->v.text = text;
        text = nullptr;
        break;
      default:
        break;
    }
  }
  if (text) zorFree(text, __FILE_NAME__, __LINE__);
  UnlockStatsFile();
  return rc;
}

int fsStatsObject::SetStatValueInIniFile(statStanzaValue* value, int key) {
  if (value == nullptr) return -1;
  if (LockStatsFile() != 0) return -1;
  const char* keyText = nullptr;
  int kind = statValueInvalid;
  // An unknown key fails after the lock, before the statistics file is touched.
  if (!getStanzaValueInfo(&keyText, &kind, key) || kind == statValueInvalid) {
    value->kind = statValueInvalid;
    UnlockStatsFile();
    return -1;
  }
  value->kind = kind;
  char buf[32];
  const char* text = nullptr;
  switch (kind) {
    case statValueUint32:
      snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(value->v.u32));
      text = buf;
      break;
    case statValueUint64:
      text = I64toCh(value->v.u64, buf, 10);
      break;
    default:
      text = value->v.text;
      break;
  }
  std::string stanza = std::string(FS_STATS_STANZA_PREFIX) + fsName;
  int rc = psPutStanzaStringValue(stanza.c_str(), keyText, text, iniPath) == 1 ? 0 : -1;
  UnlockStatsFile();
  return rc;
}

uint32_t fsStatsObject::loadUint32Stat(int key) {
  statStanzaValue v;
  if (GetStatValueFromIniFile(&v, key) != 0) return 0;
  if (v.kind == statValueText) zorFree(v.v.text, __FILE_NAME__, __LINE__);
  return v.kind == statValueUint32 ? v.v.u32 : 0;
}

uint64_t fsStatsObject::loadUint64Stat(int key) {
  statStanzaValue v;
  if (GetStatValueFromIniFile(&v, key) != 0) return 0;
  if (v.kind == statValueText) zorFree(v.v.text, __FILE_NAME__, __LINE__);
  return v.kind == statValueUint64 ? v.v.u64 : 0;
}

char* fsStatsObject::loadStrPtrStat(int key) {
  statStanzaValue v;
  if (GetStatValueFromIniFile(&v, key) != 0) return nullptr;
  return v.kind == statValueText ? v.v.text : nullptr;
}

int fsStatsObject::dumpUint32Stat(uint32_t value, int key) {
  if (value == 0) return 0;
  statStanzaValue v{};
  v.v.u32 = value;
  int kind = statValueInvalid;
  // A number is never handed on as a text pointer.
  if (!getStanzaValueInfo(nullptr, &kind, key) || kind == statValueText || kind == statValueInvalid) return 0;
  return SetStatValueInIniFile(&v, key) == 0 ? 1 : 0;
}

int fsStatsObject::dumpUint64Stat(uint64_t value, int key) {
  if (value == 0) return 0;
  statStanzaValue v{};
  v.v.u64 = value;
  int kind = statValueInvalid;
  // A number is never handed on as a text pointer.
  if (!getStanzaValueInfo(nullptr, &kind, key) || kind == statValueText || kind == statValueInvalid) return 0;
  return SetStatValueInIniFile(&v, key) == 0 ? 1 : 0;
}

int fsStatsObject::dumpStrPtrStat(const char* text, int key) {
  if (text == nullptr || *text == '\0') return 0;
  statStanzaValue v{};
  v.v.text = const_cast<char*>(text);
  int kind = statValueInvalid;
  if (!getStanzaValueInfo(nullptr, &kind, key) || kind != statValueText) return 0;
  return SetStatValueInIniFile(&v, key) == 0 ? 1 : 0;
}

int fsStatsObject::LoadStatsFromIniFile() {
  if (!psFileExists(iniPath)) return RC_NOT_FOUND;
  if (!isSuperuser()) return FS_STATS_NOT_ROOT;
  maxPath = loadUint32Stat(fsStatMaxPath);
  backedUpObjs = loadUint32Stat(fsStatBackedUpObjs);
  expiredObjs = loadUint32Stat(fsStatExpiredObjs);
  updatedObjs = loadUint32Stat(fsStatUpdatedObjs);
  totalLocalFiles = loadUint32Stat(fsStatTotalLocalFiles);
  totalServerFiles = loadUint32Stat(fsStatTotalServerFiles);
  totalLocalDirs = loadUint32Stat(fsStatTotalLocalDirs);
  totalServerDirs = loadUint32Stat(fsStatTotalServerDirs);
  maxDirDepth = loadUint32Stat(fsStatMaxDirDepth);
  maxDirCount = loadUint32Stat(fsStatMaxDirCount);
  totalBackupData = loadUint64Stat(fsStatTotalBackupData);
  largestFileSize = loadUint64Stat(fsStatLargestFileSize);
  cacheDBSize = loadUint64Stat(fsStatCacheDBSize);
  char* name = loadStrPtrStat(fsStatMaxDirName);
  if (name) {
    StrCopyCut(maxDirName, sizeof maxDirName, name);
    zorFree(name, __FILE_NAME__, __LINE__);
  }
  return 0;
}

int fsStatsObject::DumpStatsToIniFile() {
  if (!isSuperuser()) return FS_STATS_NOT_ROOT;
  dumpUint32Stat(static_cast<uint32_t>(maxPath), fsStatMaxPath);
  dumpUint32Stat(backedUpObjs, fsStatBackedUpObjs);
  dumpUint32Stat(expiredObjs, fsStatExpiredObjs);
  dumpUint32Stat(updatedObjs, fsStatUpdatedObjs);
  dumpUint32Stat(totalLocalFiles, fsStatTotalLocalFiles);
  dumpUint32Stat(totalServerFiles, fsStatTotalServerFiles);
  dumpUint32Stat(totalLocalDirs, fsStatTotalLocalDirs);
  dumpUint32Stat(totalServerDirs, fsStatTotalServerDirs);
  dumpUint32Stat(maxDirDepth, fsStatMaxDirDepth);
  dumpUint32Stat(maxDirCount, fsStatMaxDirCount);
  dumpUint64Stat(totalBackupData, fsStatTotalBackupData);
  dumpUint64Stat(largestFileSize, fsStatLargestFileSize);
  dumpUint64Stat(cacheDBSize, fsStatCacheDBSize);
  dumpStrPtrStat(maxDirName, fsStatMaxDirName);
  return 0;
}
