// The deduplication cache database.
#include "common/dedup/dedupdb.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Keeps a persistent cache of chunks already seen, in one file per server and node, keyed by
// digest, length and storage pool. Initialize() opens the file under an exclusive lock and loads a
// control record holding the size limit, the dates and the next sequence number; Close() writes
// that record back. Lookups and stores go through a text key built by FormatKey(), and they refuse
// to work while m_bHaveFileLock is 0. A failed store, or a file that has reached its limit,
// empties the whole cache through Reset() instead of evicting single entries. Walks over the
// entries hand the DedupDB object to a callback, which leaves its results in that object's
// members.
DedupDB* DedupDBP = nullptr;
int bGDisableDeduplication = 0;

namespace {

// Compares raw bytes. Initialize() takes a control record whose CreationTime is all zero as one
// that was never set up.
bool allZero(const nfDate& d) {
  static const nfDate zero = {};
  return memcmp(&d, &zero, sizeof d) == 0;
}

void now(nfDate* d) { dateLocal(d); }

std::string u64(uint64_t v) { return std::to_string(v); }

std::string dateText(const nfDate& d) {
  char buf[DATE_TIME_TEXT_SIZE + 8] = {};
  dateNfDateToString(&d, buf);
  return buf;
}

// The pool name cut to 31 characters and zero-filled, as "%s" into 32 bytes would give;
// done for every chunk looked up.
void copyPoolName(char (&out)[DEDUPDB_POOL_LEN], const char* pool) {
  // A null pool leaves n at 0 and gives an all-zero name. A 40-character name keeps its first 31
  // characters, so the last byte is zero in each case.
  size_t n = 0;
  if (pool)
    while (n < DEDUPDB_POOL_LEN - 1 && pool[n]) n++;
  memcpy(out, pool ? pool : "", n);
  memset(out + n, 0, DEDUPDB_POOL_LEN - n);
}

// A name as it stands, with each "/" written as "%2F": a server's key that held a "/"
// (or "../") would otherwise place the database outside the cache directory.
std::string confineName(const char* s) {
  std::string out;
  for (const char* p = s ? s : ""; *p; ++p) {
    if (*p == '/')
      out += "%2F";
    else
      out += *p;
  }
  return out;
}

}  // namespace

// Writes the fields one by one at fixed offsets, so padding in the struct never reaches the file.
// The fields fill bytes 0 to 49, the three dates taking 7 bytes each at 25, 32 and 39.
// DedupDBControlFromBytes() must use the same offsets, and a change here makes existing cache
// files unreadable unless the version is handled too.
void DedupDBControlToBytes(const DedupDBControl& c, unsigned char* o) {
  memset(o, 0, DEDUPDB_CTRL_LEN);
  o[0] = c.bInitialized;
  SetFour(o + 1, c.uiVersion);
  SetEight(o + 5, c.MaxDBSize);
  SetEight(o + 13, c.ulNextItem);
  SetTwo(o + 21, c.KeyLength);
  SetTwo(o + 23, c.RecordLength);
  memcpy(o + 25, &c.CreationTime, 7);
  memcpy(o + 32, &c.ResetTime, 7);
  memcpy(o + 39, &c.LastAccessTime, 7);
  SetFour(o + 46, c.reserved);
}

void DedupDBControlFromBytes(const unsigned char* in, DedupDBControl* c) {
  c->bInitialized = in[0];
  c->uiVersion = GetFour(in + 1);
  c->MaxDBSize = GetEight(in + 5);
  c->ulNextItem = GetEight(in + 13);
  c->KeyLength = GetTwo(in + 21);
  c->RecordLength = GetTwo(in + 23);
  memcpy(&c->CreationTime, in + 25, 7);
  memcpy(&c->ResetTime, in + 32, 7);
  memcpy(&c->LastAccessTime, in + 39, 7);
  c->reserved = GetFour(in + 46);
}

// Server "S" and node "N" under "/var/cache" give "/var/cache/KVTDEDUPDB_SN.DB". Only the two
// names pass through confineName(); the directory is used as given.
std::string DedupDBFileName(const char* cacheDir, const char* server, const char* node) {
  std::string p = cacheDir ? cacheDir : "";
  if (p.empty() || p.back() != '/') p += '/';
  return p + "KVTDEDUPDB_" + confineName(server) + confineName(node) + ".DB";
}

DedupDB::DedupDB() : cacheObject(DEDUPDB_RECORD_LEN, DEDUPDB_KEY_LEN, dbTypeNodeRepl, nullptr, 0) {
  m_lastRC = resultCode;
}

// Unlike Close(), this does not call writeRecord() first, so an owner that wants the sequence
// number and access time kept must call Close() before destroying the object.
DedupDB::~DedupDB() {
  if (m_bCacheDbOpen) dbClose();
  m_bCacheDbOpen = 0;
  m_bHaveFileLock = 0;
}

// Works in two steps: the bytes are set as the database's control record, then that record is
// written out. Callers treat any nonzero result as a failure.
int DedupDB::writeRecord() {
  unsigned char rec[DEDUPDB_CTRL_LEN];
  DedupDBControlToBytes(m_controlRecord, rec);
  if (dbSetCtrlRec(rec, DEDUPDB_CTRL_LEN) != 0) return -1;
  return dbWriteCtrlRec();
}

// May be called again on an open cache: the opening is then skipped, and only the limit, the
// access time and the stored record are brought up to date. Returns 0 or -1.
int DedupDB::Initialize(const char* cacheDir, const char* server, const char* node, uint64_t ulMaxDBSizeMB) {
  // The limit comes in megabytes and is kept in bytes: 512 becomes 536870912. Zero means no limit,
  // here and in CheckDbSize().
  const uint64_t maximum = ulMaxDBSizeMB << 20;
  const std::string path = DedupDBFileName(cacheDir, server, node);
  // The comparison is >= because m_path also needs room for the terminating zero; a truncated path
  // would name a different file.
  if (path.size() >= sizeof m_path) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize(): path too long '%s'\n", path.c_str());
    return -1;
  }
  if (!m_bCacheDbOpen) {
    snprintf(m_path, sizeof m_path, "%s", path.c_str());
    std::error_code ec;
    std::filesystem::create_directories(cacheDir && *cacheDir ? cacheDir : ".", ec);
    if (ec) {
      TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize():  error creating cache dir path '%s' .\n",
               cacheDir);
      return -1;
    }
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__,
             "DedupDB::Initialize() Opening DedupDB Database '%s' with exclusive lock ...\n", m_path);
    if (!dbOpen(m_path, 0, 1, 0, 0)) {
      const int code = resultCode;
      if (code == RC_DB_NOT_CLOSED) {
        TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "corrupt cache db detected, attempting to restart\n");
        // A file that was not closed properly is restarted instead of repaired. Reset() cannot be
        // used here, because it refuses to run until m_bHaveFileLock is set further down.
        if (!dbRestart(1)) return -1;
        trLogDiagMsg(trSrcFile, __LINE__, TR_DEDUPDB, "DedupDB::Initialize(): Restart DedupDB Database '%s' successful.\n",
                     m_path);
        if (resultCode != 0) {
          TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize(): returning RC_UNSUCCESSFUL .\n");
          return -1;
        }
      } else {
        // Only the two lock failures get a message for the user, since they mean the file could
        // not be locked for this process; other codes are just traced.
        if (code == RC_LOCK_BUSY || code == RC_LOCK_FILE) trNlsLogPrintf(trSrcFile, __LINE__, TR_DEDUPDB, 7903, m_path);
        TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize(): dbOpen '%s' failed, rc %d\n", m_path, code);
        return -1;
      }
    }
    // Set only once the open or restart has succeeded, because the other methods take
    // m_bHaveFileLock as their permission to touch the database.
    m_bCacheDbOpen = 1;
    m_bHaveFileLock = 1;
    DedupDBControlFromBytes(dbGetCtrlRec(), &m_controlRecord);
  }
  // An open cache keeps its record in memory (the sequence runs ahead of the file's).
  if (allZero(m_controlRecord.CreationTime)) {
    m_controlRecord = {};
    m_controlRecord.uiVersion = DEDUPDB_VERSION;
    m_controlRecord.KeyLength = DEDUPDB_KEY_LEN;
    m_controlRecord.RecordLength = DEDUPDB_RECORD_LEN;
    m_controlRecord.ulNextItem = 0;
    now(&m_controlRecord.CreationTime);
    m_controlRecord.ResetTime = m_controlRecord.CreationTime;
  } else if (m_controlRecord.MaxDBSize != maximum) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize() changing ulMaxDBSize to %s\n", u64(maximum).c_str());
    // A failed reset leaves the cache closed and unlocked: not reported as opened.
    if (maximum != 0 && dbGetDBSize() > maximum && Reset() != 0) return -1;
  }
  // Assigned after the comparison above, which needs the old value. Reset() writes the record with
  // the old limit, so the write below is what stores the new one.
  m_controlRecord.MaxDBSize = maximum;
  now(&m_controlRecord.LastAccessTime);
  m_controlRecord.bInitialized = 1;
  // A failed write is not fatal: the record in memory stays in use, and Reset() and Close() write
  // it again.
  if (writeRecord() != 0)
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize() attributes record not written, rc %d\n", resultCode);
  TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Initialize() opened cache, numItems = %s\n",
           u64(m_controlRecord.ulNextItem).c_str());
  return 0;
}

int DedupDB::Close() {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Close() No lock held\n");
    return -1;
  }
  if (!m_bCacheDbOpen) return 0;
  now(&m_controlRecord.LastAccessTime);
  // Must come before dbClose(). It saves ulNextItem, which SetEntry() advances only in memory, so
  // that the numbering continues in the next session.
  writeRecord();
  dbClose();
  m_bCacheDbOpen = 0;
  m_bHaveFileLock = 0;
  return 0;
}

// Sequence stays 0 here because only SetEntry() can assign it, under m_lock.
void DedupDB::InitEntry(const char* pool, const unsigned char* digest, uint32_t length, DedupDBEntryRecord_s* e) {
  // Clears padding bytes as well, since store() copies the struct to the file byte for byte.
  memset(e, 0, sizeof *e);
  e->Sequence = 0;
  e->AddTime = static_cast<int64_t>(time(nullptr));
  e->ChunkSize = length;
  memcpy(e->Digest, digest, DEDUPDB_SHA_LEN);
  copyPoolName(e->StoragePoolName, pool);
  e->Reserved = 0;
}

// Builds "<40 hex digits>::<length>::<pool>"; a length of 4096 in pool P ends in "::4096::P". The
// caller provides the space and a zero-terminated pool name. Changing any part of the format makes
// entries already stored impossible to find.
void DedupDB::FormatKey(const char* pool, const unsigned char* digest, uint32_t length, char* out) {
  // Called for every chunk looked up: the digits by table, the rest as "%s%s%d%s%s" would.
  static const char* const digits = "0123456789ABCDEF";
  char* p = out;
  for (unsigned i = 0; i < DEDUPDB_SHA_LEN; i++) {
    *p++ = digits[digest[i] >> 4];
    *p++ = digits[digest[i] & 15];
  }
  *p++ = ':';
  *p++ = ':';
  const int value = static_cast<int>(length);
  // Ten digits are the most a 32-bit value needs. They are produced last digit first, so 4096 is
  // held as 6, 9, 0, 4 and copied out backwards.
  char num[12];
  int n = 0;
  // Negating as unsigned avoids overflow for the smallest int. A length of 0xFFFFFFFF is printed
  // as -1, as "%d" would.
  unsigned mag = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  // The test comes after the body so that a length of 0 still yields the digit "0".
  do {
    num[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  if (value < 0) *p++ = '-';
  while (n) *p++ = num[--n];
  *p++ = ':';
  *p++ = ':';
  const char* q = pool ? pool : "";
  while (*q) *p++ = *q++;
  *p = '\0';
}

// Without the lock the answer is 0, the same as for an unknown chunk, so a caller cannot tell the
// two apart from the result.
int DedupDB::QueryEntry(const char* pool, const unsigned char* digest, uint32_t length) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::QueryEntry() No lock held\n");
    return 0;
  }
  // Room for 40 digits, two "::" separators, a signed length of up to 11 characters, the pool name
  // and the terminating zero.
  char key[2 * DEDUPDB_SHA_LEN + 2 * 2 + 12 + DEDUPDB_POOL_LEN + 1];
  char poolBuf[DEDUPDB_POOL_LEN];
  // SetEntry() builds its key from the name cut to 31 characters, so the lookup has to cut it too;
  // otherwise a chunk stored under a longer pool name would never be found.
  copyPoolName(poolBuf, pool);
  FormatKey(poolBuf, digest, length, key);
  return dbEntryExists(key);
}

int DedupDB::QueryEntry(const DedupDBEntryRecord_s* e) {
  // One byte longer than the field, so the name is terminated even if the record fills all its
  // bytes.
  char pool[DEDUPDB_POOL_LEN + 1] = {};
  memcpy(pool, e->StoragePoolName, DEDUPDB_POOL_LEN);
  return QueryEntry(pool, e->Digest, e->ChunkSize);
}

// The caller holds m_lock. The buffer has the full record length given to cacheObject, so
// DEDUPDB_RECORD_LEN must be at least the size of the struct; bytes beyond the struct are stored
// as zero.
int DedupDB::store(const char* key, const DedupDBEntryRecord_s* e) {
  unsigned char rec[DEDUPDB_RECORD_LEN] = {};
  memcpy(rec, e, sizeof *e);
  return dbUpdEntry(key, rec);
}

// Adds the entry or replaces the one with the same key. If the store fails, the cache is emptied
// and the store tried once more, so one failure can cost all other entries.
int DedupDB::SetEntry(const char* pool, const unsigned char* digest, uint32_t length) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::SetEntry() No lock held\n");
    return -1;
  }
  DedupDBEntryRecord_s e;
  InitEntry(pool, digest, length, &e);
  char key[2 * DEDUPDB_SHA_LEN + 2 * 2 + 12 + DEDUPDB_POOL_LEN + 1];
  FormatKey(e.StoragePoolName, digest, length, key);
  int rc;
  int err = 0;
  {
    // Taking the number and storing share one lock, so entries reach the file in sequence order.
    // The block must end before Reset() is called, because Reset() takes the same non-recursive
    // mutex and would deadlock.
    std::lock_guard<std::mutex> g(m_lock);
    e.Sequence = m_controlRecord.ulNextItem++;
    errno = 0;
    rc = store(key, &e);
    // Saved at once, since tracing or other calls may change errno before it is reported.
    err = errno;
  }
  if (rc == 0) return 0;
  TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__,
           "DedupDB::SetEntry() error inserting/updating a DB record. key: %s rc %d errno %d %s\n", key, rc, err,
           strerror(err));
  const int r = Reset();
  if (r != 0) return r;
  std::lock_guard<std::mutex> g(m_lock);
  return store(key, &e);
}

// Only the pool, digest and size are taken over. The stored entry gets a new sequence number and
// the current time, whatever e holds for them.
int DedupDB::SetEntry(const DedupDBEntryRecord_s* e) {
  char pool[DEDUPDB_POOL_LEN + 1] = {};
  memcpy(pool, e->StoragePoolName, DEDUPDB_POOL_LEN);
  return SetEntry(pool, e->Digest, e->ChunkSize);
}

// The key must have the form FormatKey() builds. Returns 0 with the record copied to out,
// RC_NOT_FOUND, or another nonzero code; out is untouched unless the result is 0.
int DedupDB::GetEntry(const char* key, DedupDBEntryRecord_s* out) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::GetEntry() No lock held\n");
    return -1;
  }
  void* p = dbQueryEntry(key);
  // The database signals an error with an all-ones pointer, distinct from null for a missing key.
  // The fallback to -1 keeps an error from being returned as 0 when resultCode is not set.
  if (p == reinterpret_cast<void*>(-1)) return resultCode ? resultCode : -1;
  if (p == nullptr) return RC_NOT_FOUND;
  memcpy(out, p, sizeof *out);
  return 0;
}

int DedupDB::DeleteEntry(const char* key) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::DeleteEntry() No lock held\n");
    return -1;
  }
  return dbDelEntry(key);
}

int DedupDB::Iterate(DedupDBIterator_t callback) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Iterate() No lock held\n");
    return -1;
  }
  // The callback receives this object as its data argument, which is what the iterators at the end
  // of the file cast back to DedupDB.
  return dbQuery(callback, nullptr, this);
}

int DedupDB::CheckDbSize() {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::CheckDbSize() No lock held\n");
    return -1;
  }
  // A file exactly at the limit counts as full. The result is 0 both when there is room and after
  // a successful reset, so a caller that must know whether entries were lost cannot learn it from
  // here.
  if (m_controlRecord.MaxDBSize == 0 || dbGetDBSize() < m_controlRecord.MaxDBSize) return 0;
  TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::CheckDbSize() DB file has reached its maximum size\n");
  const int rc = Reset();
  if (rc != 0) return rc;
  trNlsLogPrintf(trSrcFile, __LINE__, TR_DEDUPDB, 7902);
  return 0;
}

// Empties the database but keeps CreationTime and the size limit. The caller must not hold m_lock.
int DedupDB::Reset() {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Reset() No lock held\n");
    return -1;
  }
  // Under the store's lock: a store on another thread takes its sequence from the record.
  std::lock_guard<std::mutex> g(m_lock);
  errno = 0;
  if (!dbRestart(1)) {
    const int e = errno;
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Reset() Unable to reset database file >%s< errno %d \"%s\"\n",
             m_path, e, strerror(e));
    // With both flags cleared, the methods that check the lock refuse from now on, and a later
    // Initialize() opens the file afresh.
    m_bCacheDbOpen = 0;
    m_bHaveFileLock = 0;
    return -1;
  }
  m_bCacheDbOpen = 1;
  m_bHaveFileLock = 1;
  m_walkCount = 0;
  m_walkBytes = 0;
  now(&m_controlRecord.ResetTime);
  m_controlRecord.LastAccessTime = m_controlRecord.ResetTime;
  // Numbering starts over with the empty file, so a sequence number is only meaningful among
  // entries added since ResetTime.
  m_controlRecord.ulNextItem = 0;
  if (writeRecord() != 0)
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Reset() attributes record not written, rc %d\n", resultCode);
  return 0;
}

int DedupDB::Prune(int) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Prune() No lock held\n");
    return -1;
  }
  return 0;
}

// Counts the entries by walking the whole database, so its cost grows with the cache. The walk
// totals are members of the object, so two walks must not run at once.
int DedupDB::GetAttributes(DedupDBAttributes_s* a) {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::GetAttributes() No lock held\n");
    return -1;
  }
  memset(a, 0, sizeof *a);
  snprintf(a->PathFileName, sizeof a->PathFileName, "%s", m_path);
  a->bInitialized = m_controlRecord.bInitialized;
  a->KeyLength = m_controlRecord.KeyLength;
  a->RecordLength = m_controlRecord.RecordLength;
  a->MaxDBSize = m_controlRecord.MaxDBSize;
  m_walkCount = 0;
  m_walkBytes = 0;
  const int rc = dbQuery(DedupDBAttributeIterator, nullptr, this);
  // The count check prevents a division by zero on an empty cache. Four entries totalling 10000
  // bytes give an average of 2500; if the walk fails, count and average stay 0 while the other
  // attributes are still filled in.
  if (rc == 0 && m_walkCount > 0) {
    a->EntryCount = m_walkCount;
    a->AverageChunkSize = m_walkBytes / m_walkCount;
  }
  dateNfdateToDsdate(&m_controlRecord.CreationTime, &a->CreationTime);
  dateNfdateToDsdate(&m_controlRecord.ResetTime, &a->ResetTime);
  dateNfdateToDsdate(&m_controlRecord.LastAccessTime, &a->LastAccessTime);
  // Tested first so the text is not built when tracing is off.
  if (TR_DEDUPDB) {
    std::string t;
    AttributesToString(&t, a);
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "%s", t.c_str());
  }
  return rc;
}

void DedupDB::AttributesToString(std::string* out, const DedupDBAttributes_s* a) {
  nfDate c, r, l;
  dateDsdateToNfdate(&a->CreationTime, &c);
  dateDsdateToNfdate(&a->ResetTime, &r);
  dateDsdateToNfdate(&a->LastAccessTime, &l);
  char buf[4096];
  // The temporary strings behind the c_str() arguments live until the end of this whole statement,
  // so the pointers stay valid during formatting.
  snprintf(buf, sizeof buf,
           "\n-------------------------------------------\n   PathFileName     : %s\n   bInitialized     : %s\n"
           "   KeyLength        : %d\n   RecordLength     : %d\n   EntryCount       : %d\n   MaxDBSize        : %s\n"
           "   AverageChunkSize : %s\n   Creation Time    : %s\n   Reset Time       : %s\n   Last Access Time : %s\n"
           "-------------------------------------------\n",
           a->PathFileName, a->bInitialized ? "true" : "false", a->KeyLength, a->RecordLength,
           static_cast<int>(a->EntryCount), u64(a->MaxDBSize).c_str(), u64(a->AverageChunkSize).c_str(),
           dateText(c).c_str(), dateText(r).c_str(), dateText(l).c_str());
  *out = buf;
}

void DedupDB::EntryToString(std::string* out, const DedupDBEntryRecord_s* e) {
  char pool[DEDUPDB_POOL_LEN + 1] = {};
  memcpy(pool, e->StoragePoolName, DEDUPDB_POOL_LEN);
  char key[2 * DEDUPDB_SHA_LEN + 2 * 2 + 12 + DEDUPDB_POOL_LEN + 1];
  FormatKey(pool, e->Digest, e->ChunkSize, key);
  char hex[2 * DEDUPDB_SHA_LEN + 1];
  // Each call writes two digits and a zero that the next call overwrites; the last zero lands at
  // index 40, the final byte of the array.
  for (unsigned i = 0; i < DEDUPDB_SHA_LEN; i++) snprintf(hex + 2 * i, 3, "%02X", e->Digest[i]);
  const time_t t = static_cast<time_t>(e->AddTime);
  // The 24-character local time text and its newline.
  char when[64] = "unknown\n";
  struct tm tmv;
  // If the time cannot be converted, the initial "unknown" remains. If only the formatting fails,
  // the text is set again because the buffer may have been partly written.
  if (localtime_r(&t, &tmv) && !asctime_r(&tmv, when)) snprintf(when, sizeof when, "unknown\n");
  char buf[1024];
  // The format has no line break after Add Time, because the text in when brings its own; each
  // value given to when must therefore end in a newline.
  snprintf(buf, sizeof buf,
           "\n-------------------------------------------\n   Key             : %s\n   Sequence        : %s\n"
           "   StoragePoolName : %s\n   ChunkSize       : %d\n   Add Time        : %s   Sha1Hex         : %s\n"
           "-------------------------------------------\n",
           key, u64(e->Sequence).c_str(), pool, static_cast<int>(e->ChunkSize), when, hex);
  *out = buf;
}

void DedupDB::TraceEntry(const DedupDBEntryRecord_s* e) {
  if (!TR_DEDUPDB) return;
  std::string t;
  EntryToString(&t, e);
  TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "%s", t.c_str());
}

int DedupDB::TraceEntries() {
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::TraceEntries() No lock held\n");
    return -1;
  }
  return dbQuery(DedupDBDetailIterator, nullptr, this);
}

// Replaces any existing file at path. Returns -1 when the path is null, the lock is not held or
// the file cannot be opened.
int DedupDB::Dump(const char* path) {
  if (path == nullptr) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Dump() Null osDumpPathFileName\n");
    return -1;
  }
  if (!m_bHaveFileLock) {
    TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "DedupDB::Dump() No lock held\n");
    return -1;
  }
  FILE* f = fopen(path, "w+");
  if (f == nullptr) return -1;
  // DedupDBDumpIterator() finds its output file through this member, so it must be set before the
  // walk over the entries.
  m_pDumpFile = f;
  DedupDBAttributes_s a;
  // Has to run before the lines below are printed: its walk fills m_walkBytes, shown as
  // TotalChunkSize, besides the attributes.
  GetAttributes(&a);
  const auto tf = [](int32_t b) { return b ? "true" : "false"; };
  fprintf(f, "DedupDB object attributes -----------------------------\n");
  fprintf(f, "m_pDumpFile 0x%p \n", static_cast<void*>(m_pDumpFile));
  fprintf(f, "m_bHaveFileLock %s m_bCacheDbOpen %s m_bDbAccessError %s\n", tf(m_bHaveFileLock), tf(m_bCacheDbOpen),
          tf(m_bDbAccessError));
  fprintf(f, "TotalChunkSize    %s\n", u64(m_walkBytes).c_str());
  fprintf(f, "m_lastRC %d m_controlRecord 0x%p\n", m_lastRC, static_cast<void*>(&m_controlRecord));
  fprintf(f, "DedupDB control record -----------------------------\n");
  fprintf(f, "   uiVersion  %d\n", static_cast<int>(m_controlRecord.uiVersion));
  fprintf(f, "   ulNextItem %s\n", u64(m_controlRecord.ulNextItem).c_str());
  fprintf(f, "   reserved   %d\n", static_cast<int>(m_controlRecord.reserved));
  std::string t;
  AttributesToString(&t, &a);
  fputs(t.c_str(), f);
  fprintf(f, "DedupDB entry records -----------------------------\n");
  dbQuery(DedupDBDumpIterator, nullptr, this);
  fprintf(f, "DedupDB end -----------------------------\n");
  fclose(f);
  // Cleared so that a later walk with the dump iterator skips its output instead of writing to a
  // closed file.
  m_pDumpFile = nullptr;
  return 0;
}

// Puts the chunks of a transaction's table into the cache, passing over null values. Each goes
// through SetEntry(), so it is numbered and dated now, not when it entered the table.
void DedupDB::updateDedupDB(const DedupTxnChunkTable_t& txnChunkTable) {
  for (const auto& kv : txnChunkTable)
    if (kv.second) SetEntry(kv.second);
}

// Adds one entry to the totals, which GetAttributes() sets to zero before the walk.
int DedupDBAttributeIterator(const char* key, void* record, void* data) {
  if (!key || !record || !data) return -1;
  auto* db = static_cast<DedupDB*>(data);
  DedupDBEntryRecord_s e;  // the walk's record need not be aligned
  memcpy(&e, record, sizeof e);
  db->m_walkCount++;
  db->m_walkBytes += e.ChunkSize;
  return 0;
}

int DedupDBDumpIterator(const char* key, void* record, void* data) {
  if (!key || !record || !data) {
    // This branch is also reached when data itself is null, so db is checked before its file is
    // used.
    auto* db = static_cast<DedupDB*>(data);
    if (db && db->m_pDumpFile)
      fprintf(db->m_pDumpFile, "DedupDBDumpIterator null key pKey 0x%p pRecord 0x%p pCallbackData 0x%p\n",
              static_cast<const void*>(key), record, data);
    return -1;
  }
  auto* db = static_cast<DedupDB*>(data);
  std::string t;
  DedupDBEntryRecord_s e;
  memcpy(&e, record, sizeof e);
  DedupDB::EntryToString(&t, &e);
  if (db->m_pDumpFile) fputs(t.c_str(), db->m_pDumpFile);
  return 0;
}

int DedupDBDetailIterator(const char* key, void* record, void* data) {
  if (!key || !record || !data) return -1;
  DedupDBEntryRecord_s e;
  memcpy(&e, record, sizeof e);
  DedupDB::TraceEntry(&e);
  return 0;
}
