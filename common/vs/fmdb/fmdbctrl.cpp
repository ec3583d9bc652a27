// The catalog databases' control record, recovery check, names and dates.
#include "common/vs/fmdb/fmdbctrl.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/db/cacheobj.h"
#include "common/unx/pstimer.h"
#include "common/ut/base/rc.h"
#include "common/ut/pkfile.h"
#include "common/nls/logfile.h"
#include "common/ut/trace.h"

// Decides from a database file's control record whether the file may be opened, and if need be
// puts its saved copy in its place. fmDbReadCtrlRec fetches the record through the store and
// checks magic and version; fmDbCheckRecovery applies it to the file and then to the saved copy
// before it copies anything. Nothing is locked here, so the caller has to hold the file's named
// lock around check and restore. The remaining functions serve the same databases with bounded
// texts, file names, the folder and dates.
const unsigned char fmDbVersion[4] = {1, 1, 0, 0};
const unsigned char fmDbFuncBitmapDefault[16] = {0xf7, 0x7b, 0xbf, 0x6e, 0xf6, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

void fmDbInitRecord(fmDBRecord* rec, uint32_t entryType) {
  // Clearing the whole record first keeps stale bytes of an earlier use out of the file.
  std::memset(rec, 0, sizeof *rec);
  rec->head.magic = FMDB_MAGIC;
  std::memcpy(rec->head.version, fmDbVersion, 4);
  rec->head.entryType = entryType;
}

// A null text counts as empty and fits. With size 4, "abc" is copied whole and gives true, while
// "abcd" becomes "abc" and gives false.
bool fmDbCopyText(char* out, size_t size, const char* text) {
  if (!out || size == 0) return false;
  const size_t n = text ? std::strlen(text) : 0;
  const size_t m = n < size ? n : size - 1;
  if (m) std::memcpy(out, text, m);
  out[m] = '\0';
  return n < size;
}

int fmDbReadCtrlRec(const char* file, fmDbCntrlRecord* record, dbState_t* state) {
  if (!file || !*file || !record || !state) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbReadCtrlRec(): NULL or empty string .\n");
    return -1;
  }
  // Cleared before the store is asked, so after a store error the caller sees an all-zero record
  // and not old data.
  std::memset(record, 0, sizeof *record);
  cacheCntrlRec store;
  *state = dbClosed;
  const int rc = dbReadCtrlRec(file, &store, state);
  if (rc != 0) {
    // A missing file is an ordinary case before the first open, so it is only traced, while the
    // other failures go to the diagnostic log.
    if (rc == RC_NOT_FOUND)
      TRACE_VA(TR_FMDB, trSrcFile, __LINE__, "fmDbReadCtrlRec(): Specified db file doesn't exist.\n");
    else if (rc == RC_DB_INCOMPATIBLE || rc == RC_DB_DOWNLEVEL)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbReadCtrlRec(): downlevel database detected.\n");
    else if (rc == RC_DB_CTRL_DAMAGED || rc == RC_DB_CORRUPT)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbReadCtrlRec(): corrupt database detected .\n");
    else if (rc == RC_READ_FAILED)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbReadCtrlRec(): Error reading database control record.\n");
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbReadCtrlRec(): Error opening database control record.\n");
    return rc;
  }
  // The catalog's record lies at the start of the data area that the store's own control record
  // keeps for its owner.
  std::memcpy(record, store.ownerData, sizeof *record);
  int result = 0;
  if (record->magic != FMDB_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB,
                 "fmDbReadCtrlRec(): Corrupt fmdb control record detected, expected magic number %04x, read %04x .\n",
                 static_cast<unsigned>(FMDB_MAGIC), record->magic);
    result = RC_DB_CTRL_DAMAGED;
  }
  // Compared byte for byte, so a newer version is refused just like an older one.
  if (std::memcmp(record->version, fmDbVersion, 4) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbReadCtrlRec(): downlevel version of fmdb detected .\n");
    result = RC_DB_BAD_VERSION;
  }
  return result;
}

namespace {

// Whether the recorded opener still runs (this process too: another of its objects has
// the file open).
bool processAlive(uint32_t pid) {
  // Zero means that no opener is recorded; kill with 0 would test the caller's own process group
  // and succeed.
  if (pid == 0) return false;
  if (pid == static_cast<uint32_t>(getpid())) return true;
  // Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists
  // but belongs to another user.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

int fmDbSetAsideDamaged(const char* file) {
  const std::string damaged = std::string(file) + FMDB_DAMAGED_SUFFIX;
  // rename replaces an earlier damaged copy. The fallback to -1 keeps a failure from being
  // returned as 0.
  if (std::rename(file, damaged.c_str()) != 0) return errno ? errno : -1;
  trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB,
               "fmDbCheckRecovery(): the damaged database '%s' has no saved copy; it is kept as '%s' and a new database will be "
               "created.\n",
               file, damaged.c_str());
  return 0;
}

// Falls through to the restore in three cases: a forced check, a file left open whose opener is
// gone, and a damaged control record. The other outcomes return before any file is touched, and
// *restored becomes 1 only after both copies succeeded.
int fmDbCheckRecovery(const char* file, int* restored, int force) {
  if (!file || !*file) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery(): NULL or empty string.\n");
    return -1;
  }
  int dummy = 0;
  if (!restored) restored = &dummy;
  *restored = 0;
  fmDbCntrlRecord rec;
  dbState_t state = dbClosed;
  const int rc = fmDbReadCtrlRec(file, &rec, &state);
  if (rc == 0 && state == dbClosed) {
    // With force 1 even a cleanly closed file must have a usable saved copy, or the check fails.
    if (force != 1) return 0;
    TRACE_VA(TR_FMDB, trSrcFile, __LINE__, "fmDbCheckRecovery():  forcing database recovery of '%s'.\n", file);
  } else if (rc == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB,
                 "fmDbCheckRecovery(): The database wasn't closed by the last process which accessed it .\n");
    // A file that its opener still has open is not restored under it: the copy would
    // replace a file that process is writing, and its entries would be lost.
    if (processAlive(rec.pid)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB,
                   "fmDbCheckRecovery(): '%s' is still open in process %u; it is not restored.\n", file, rec.pid);
      return RC_DB_NOT_CLOSED;
    }
  } else if (rc == RC_NOT_FOUND) {
    return 0;
  } else if (rc == RC_DB_CTRL_DAMAGED || rc == RC_DB_CORRUPT) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery(): corrupt database detected.\n");
  } else if (rc == RC_DB_INCOMPATIBLE || rc == RC_DB_DOWNLEVEL || rc == RC_DB_BAD_VERSION) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery(): downlevel database .\n");
    return rc;
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB,
                 "fmDbCheckRecovery(): error %d opening/reading database control record .\n", rc);
    return rc;
  }
  // fileSaveAll sets this date after a successful copy, so an unset date means there is no saved
  // copy to look for.
  if (!dateIsSet(&rec.lastSaveDate)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery(): Recovery failed, database %s has never been saved.\n",
                 file);
    return RC_DB_RECOVERY_FAILED;
  }
  const std::string saved = std::string(file) + FMDB_SAVED_SUFFIX;
  fmDbCntrlRecord savedRec;
  dbState_t savedState = dbClosed;
  const int src = fmDbReadCtrlRec(saved.c_str(), &savedRec, &savedState);
  if (src == RC_NOT_FOUND) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery():  Recovery failed - saved database '%s' doesn't exist.\n",
                 saved.c_str());
    return RC_DB_NO_SAVED_COPY;
  }
  // The saved copy has to pass the same magic and version checks and be closed, before it may
  // replace anything.
  if (src != 0 || savedState != dbClosed) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB,
                 "fmDbCheckRecovery():  Recovery failed - error %d accessing saved database '%s', saved dbState=%s.\n", src,
                 saved.c_str(), fmDbStateName(savedState));
    return RC_DB_RECOVERY_FAILED;
  }
  // The damaged file is copied aside before it is overwritten; if that copy fails, the file is
  // still as it was found.
  const std::string damaged = std::string(file) + FMDB_DAMAGED_SUFFIX;
  if (pkBinCopyFile(file, damaged.c_str(), 4096) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery(): Recovery failed - error copying %s to %s .\n", file,
                 damaged.c_str());
    return RC_DB_RECOVERY_FAILED;
  }
  if (pkBinCopyFile(saved.c_str(), file, 4096) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB, "fmDbCheckRecovery(): Recovery failed - error copying %s to %s .\n",
                 saved.c_str(), file);
    return RC_DB_RECOVERY_FAILED;
  }
  *restored = 1;
  char when[40];
  // The date comes from the replaced file's record: fileSaveAll stamps it after copying, so the
  // saved copy does not carry it.
  trNlsLogPrintf(trSrcFile, __LINE__, TR_FMDB, FMDB_MSG_RESTORED, file, fmDbDateText(&rec.lastSaveDate, when, sizeof when));
  return 0;
}

// Orders by byte value, not by locale; both entries must be terminated strings.
dsCompare_t fmDbListCmpCB(void* a, void* b) {
  const int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c == 0 ? DS_CMP_EQUAL : (c > 0 ? DS_CMP_GREATER : DS_CMP_LESS);
}

void fmDbEncodeName(const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  // The name is appended, so out must already hold a terminated string, such as the folder and
  // prefix. "a/b%" adds "a%2Fb%25".
  size_t n = std::strlen(out);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p) {
    const unsigned char c = *p;
    char piece[4];
    // Only the separator is encoded (a node name with "/" would put its file outside the
    // databases' folder), and the escape itself, so that no two names meet in one file.
    if (c != '/' && c != '%') {
      piece[0] = static_cast<char>(c);
      piece[1] = '\0';
    } else {
      std::snprintf(piece, sizeof piece, "%%%02X", c);
    }
    const size_t m = std::strlen(piece);
    // A piece goes in whole or not at all, so an escape is never cut in half. With outSize 8 and 5
    // characters present, "%2F" would need 9 bytes and the loop ends; out is still terminated,
    // since each piece brings its own terminator.
    if (n + m + 1 > outSize) break;
    std::memcpy(out + n, piece, m + 1);
    n += m;
  }
}

int fmDbBuildDirectory(const char* stagingDir, char* out, size_t outSize) {
  // Without a directory the working directory's "./": ".\\" is no separator here, and
  // the databases would go into a folder named with a backslash.
  std::string d = (stagingDir && *stagingDir) ? stagingDir : "./";
  // "/data" and "/data/" thus lead to the same folder.
  if (d.back() != '/') d += '/';
  d += FMDB_DIR_NAME;
  // Checked before out is written; the second limit is that of the local path buffer, 1023
  // characters and the terminator.
  if (d.size() + 1 > outSize || d.size() > 1023) return RC_INVALID_PARM;
  std::memcpy(out, d.c_str(), d.size() + 1);
  char path[1024];
  std::memcpy(path, d.c_str(), d.size() + 1);
  int rc = utBuildPath(path);
  // Another thread may make the folder between its parent and itself (the client and the
  // catalog do at the first sign-on): the losing side's failure would refuse the sign-on.
  if (rc != 0 && (mkdir(d.c_str(), 0777) == 0 || errno == EEXIST)) rc = 0;
  struct stat st;
  // EEXIST may also stand for a plain file or a link. lstat does not follow links, so a symbolic
  // link in the folder's place is refused too.
  if (rc == 0 && (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) rc = ENOTDIR;
  return rc;
}

// Gives local time, so stored dates and day counts follow the host's time zone.
void fmDbNow(nfDate* d) {
  const time_t t = psTimerSeconds();
  struct tm tmv;
  localtime_r(&t, &tmv);
  dateConvert(&tmv, d);
}

int fmDbDaysSince(const nfDate* d) {
  // 1048576 days exceed any 16-bit interval, so a date that was never set always counts as due.
  if (!d || !dateIsSet(d)) return 1 << 20;
  nfDate now;
  fmDbNow(&now);
  return dateSub(&now, d);
}

// Returns out, so a call can stand directly among the arguments of a log message; the text lasts
// as long as the caller's buffer.
const char* fmDbDateText(const nfDate* d, char* out, size_t outSize) {
  if (!d || !dateIsSet(d)) {
    fmDbCopyText(out, outSize, "(not set)");
    return out;
  }
  // The year is stored high byte first: 7 and 232 give 7 * 256 + 232 = 2024.
  std::snprintf(out, outSize, "%02d/%02d/%04d %02d:%02d:%02d", d->mon, d->day, (d->year[0] << 8) | d->year[1], d->hour, d->min,
                d->sec);
  return out;
}

// Any value other than the two named states is shown as corrupt.
const char* fmDbStateName(dbState_t state) {
  return state == dbOpened ? "dbOpened" : state == dbClosed ? "dbClosed" : "dbCorrupt";
}
