// Node replication table.
#include "common/ba/db/nrtable.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>

#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/nls/logfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Records and looks up last-store dates through one table object shared by the process. The entry
// points that set, read or dump take gMutex, fetch the object, call initialize() to open the
// database and load the control record into ctl_, do their work and end with Close(), which writes
// ctl_ back and closes the database. The record and walk methods take no mutex and open nothing
// themselves, so they belong between those two calls.
constexpr char kFileName[] = "kvtnrtable.DB";
constexpr uint32_t kVersion = 1;

std::mutex gMutex;  // the singleton and every call on it
NodeReplicationTable* gInstance = nullptr;
// Asked at every initialize(), so a newly set source takes effect the next time the table is
// opened.
nrOptionSource_t gOptions = nrStoreOptions;

// Strictly less, so that the terminator fits too: a 65-byte field takes a name of up to 64
// characters.
bool fits(const char* s, size_t buf) { return s != nullptr && std::strlen(s) < buf; }

// An all-zero date counts as not set; initialize() uses this to tell a stamped control record from
// an empty one.
bool dateSet(const nfDate& d) {
  static const nfDate zero = {};
  return std::memcmp(&d, &zero, sizeof d) != 0;
}

}  // namespace

int nrStoreOptions(nrOptionValues* out) {
  const clientOptions* o = optGetThreadOptionP();
  if (o == nullptr) return RC_UNEXPECTED;
  std::snprintf(out->path, sizeof out->path, "%s", o->nrTablePath);
  // A negative size becomes 0, which means unlimited, instead of wrapping to a huge unsigned
  // number.
  out->sizeMB = o->nrTableSize > 0 ? static_cast<uint32_t>(o->nrTableSize) : 0;
  return 0;
}

void nrSetOptionSource(nrOptionSource_t source) { gOptions = source ? source : nrStoreOptions; }

NodeReplicationTable::NodeReplicationTable()
    : cacheObject(NR_RECORD_SIZE, NR_KEY_SIZE, dbTypeNodeRepl, nullptr, 0),
      m_bHaveFileLock(false),
      m_bCacheDbOpen(false),
      m_bDbAccessError(false),
      m_lastRC(resultCode),
      ctl_{},
      m_recordCount(0),
      m_maxSize(0),
      m_dumpFile(nullptr) {
  m_path[0] = '\0';
}

NodeReplicationTable::~NodeReplicationTable() {
  if (m_dumpFile) std::fclose(m_dumpFile);
}

// Call with gMutex held, since the null test and the creation are separate steps. The object is
// built by placement new in zorCalloc memory, which is why releaseInstance() runs the destructor
// by hand and frees with zorFree.
NodeReplicationTable* NodeReplicationTable::getInstance() {
  if (gInstance == nullptr) {
    void* mem = zorCalloc(1, sizeof(NodeReplicationTable), trSrcFile, __LINE__);
    if (mem == nullptr) return nullptr;
    gInstance = new (mem) NodeReplicationTable();
  }
  return gInstance;
}

// Takes gMutex itself, which is not recursive, so the caller must not hold it. Pointers from
// getInstance() dangle afterwards; the next getInstance() builds a new object.
void NodeReplicationTable::releaseInstance() {
  std::lock_guard<std::mutex> g(gMutex);
  if (gInstance == nullptr) return;
  gInstance->~NodeReplicationTable();
  zorFree(gInstance, trSrcFile, __LINE__);
  gInstance = nullptr;
}

// Decodes the packed control record: flag at byte 0, version at 1, maximum at 5, next sequence at
// 13, the two lengths at 21 and 23, the dates at 25 and 32. writeControl() must keep the same
// offsets, or existing tables are misread.
void NodeReplicationTable::readControl() {
  const unsigned char* p = dbGetCtrlRec();
  ctl_.initialized = p[0];
  ctl_.uiVersion = GetFour(p + 1);
  ctl_.maxDBSize = GetEight(p + 5);
  ctl_.ulNextItem = GetEight(p + 13);
  ctl_.keyLength = GetTwo(p + 21);
  ctl_.recordLength = GetTwo(p + 23);
  std::memcpy(&ctl_.creationTime, p + 25, 7);
  std::memcpy(&ctl_.resetTime, p + 32, 7);
}

int NodeReplicationTable::writeControl() {
  // The dates end before byte 39, so the zeroed buffer gives the last four of the 43 bytes a
  // defined value.
  unsigned char rec[NR_CTRL_SIZE] = {};
  rec[0] = ctl_.initialized;
  SetFour(rec + 1, ctl_.uiVersion);
  SetEight(rec + 5, ctl_.maxDBSize);
  SetEight(rec + 13, ctl_.ulNextItem);
  SetTwo(rec + 21, ctl_.keyLength);
  SetTwo(rec + 23, ctl_.recordLength);
  std::memcpy(rec + 25, &ctl_.creationTime, 7);
  std::memcpy(rec + 32, &ctl_.resetTime, 7);
  return dbSetCtrlRec(rec, NR_CTRL_SIZE);
}

// Makes the table ready for one operation. It can fail after the database is already open, so
// callers run Close() on failure as well.
bool NodeReplicationTable::initialize() {
  nrOptionValues opt = {};
  if (gOptions(&opt) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "NodeReplicationTable::initialize(): no option store.\n");
    return false;
  }
  // Widened before multiplying: 4096 MiB is 2^32 bytes, which in 32 bits would wrap to 0 and turn
  // the limit into unlimited.
  m_maxSize = static_cast<uint64_t>(opt.sizeMB) * 1048576u;
  const size_t n = std::strlen(opt.path);
  const char* sep = n > 0 && opt.path[n - 1] == '/' ? "" : "/";
  if (n + 1 + sizeof kFileName + 5 > sizeof m_path) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "NodeReplicationTable::initialize(): path '%s' too long.\n", opt.path);
    return false;
  }
  std::snprintf(m_path, sizeof m_path, "%s%s%s", opt.path, sep, kFileName);
  if (!isDbOpen()) {
    char dir[1280];
    std::snprintf(dir, sizeof dir, "%s%s", opt.path, sep);
    if (utBuildPath(dir) != 0) return false;
    bool fresh = false;
    if (!dbOpen(m_path, 0, 1, 20, 100)) {
      // A lock failure returns here and never reaches dbRestart below, so a table that another
      // process is using is not started over. Other open failures do go on to the restart.
      if (resultCode == RC_LOCK_BUSY || resultCode == RC_LOCK_FILE) {
        trNlsLogPrintf(trSrcFile, __LINE__, TR_CACHEDB, 2124, m_path);
        m_bDbAccessError = true;
        return false;
      }
      if (resultCode == RC_DB_NOT_CLOSED) TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__, "NodeReplicationTable: database is corrupt.\n");
      if (!dbRestart(1)) return false;
      fresh = true;
    }
    m_bHaveFileLock = holdsLock();
    m_bCacheDbOpen = true;
    readControl();
    // Clearing the control record leaves initialized at 0, which sends a restarted database into
    // the branch below that stamps version, lengths and dates.
    if (fresh) ctl_ = Control{};
  }
  if (ctl_.initialized && dateSet(ctl_.creationTime)) {
    // A lower maximum than the file already uses starts the table again.
    if (ctl_.maxDBSize != m_maxSize && m_maxSize != 0 && static_cast<uint64_t>(GetDbSize()) > m_maxSize) {
      // With 10 MiB recorded, a new option of 4 MiB and a 6 MiB file lead here; a 3 MiB file keeps
      // its records and only the recorded maximum changes. An unchanged maximum never resets, even
      // if the last addition took the file past it.
      if (!Reset()) return false;
    }
  } else {
    ctl_.uiVersion = kVersion;
    ctl_.keyLength = NR_KEY_SIZE;
    ctl_.recordLength = NR_RECORD_SIZE;
    ctl_.ulNextItem = 0;
    dateLocal(&ctl_.creationTime);
    ctl_.resetTime = ctl_.creationTime;
  }
  ctl_.maxDBSize = m_maxSize;
  ctl_.initialized = 1;
  return writeControl() == 0;
}

// False, with nothing done, when the lock was never obtained, which lets callers use it after any
// failed initialize(). The control record has to be written before dbClose(), while the database
// is still open.
bool NodeReplicationTable::Close() {
  if (!m_bHaveFileLock) return false;
  if (isDbOpen()) {
    writeControl();
    dbClose();
  }
  m_bHaveFileLock = false;
  m_bCacheDbOpen = false;
  return true;
}

// Sequence numbers start again at 0 and resetTime is renewed, while creationTime stays. If the
// restart fails, both flags are cleared, so a following Close() does nothing.
bool NodeReplicationTable::Reset() {
  if (!dbRestart(1)) {
    m_bHaveFileLock = false;
    m_bCacheDbOpen = false;
    return false;
  }
  dateLocal(&ctl_.resetTime);
  ctl_.ulNextItem = 0;
  return writeControl() == 0;
}

bool NodeReplicationTable::getLock() { return m_bHaveFileLock; }

// setRecord() asks this just before adding a new key, so existing records can still be updated in
// a full table, and one addition may carry the file past the maximum.
bool NodeReplicationTable::checkDbSize() {
  return m_maxSize == 0 || static_cast<uint64_t>(GetDbSize()) < m_maxSize;
}

// The type is written in decimal: server "s1", node "n1", type 0x10000 and "/home" give
// "s1::n1::65536::/home". snprintf returns the length it wanted, so a result of 1,087 or more
// means a cut key and false. Names that each fit their record field can still fail together, as 64
// + 66 + 1,031 characters already exceed the key.
bool NodeReplicationTable::formatKey(char* key, const char* server, const char* node, uint32_t dataType,
                                     const char* fileSpace) {
  const int n = std::snprintf(key, NR_KEY_SIZE, "%s%s%s%s%d%s%s", server, "::", node, "::", static_cast<int>(dataType),
                              "::", fileSpace);
  return n > 0 && n < static_cast<int>(NR_KEY_SIZE);
}

// Overlong names would be cut silently here and then give a different key, so setLastStoreDate()
// checks the lengths first.
void NodeReplicationTable::initRecord(NodeReplicationRecord* rec, uint32_t dataType, const char* fs, const char* server,
                                      const char* node) {
  std::memset(rec, 0, sizeof *rec);
  std::snprintf(rec->serverName, sizeof rec->serverName, "%s", server);
  std::snprintf(rec->nodeName, sizeof rec->nodeName, "%s", node);
  rec->dataType = dataType;
  std::snprintf(rec->fileSpace, sizeof rec->fileSpace, "%s", fs);
}

int NodeReplicationTable::getRecord(const char* key, NodeReplicationRecord* out) {
  if (!m_bHaveFileLock) return -1;
  void* p = dbQueryEntry(key);
  if (p == nullptr) return resultCode == RC_NOT_FOUND ? RC_NOT_FOUND : resultCode;
  // A pointer of -1 signals a failed look-up and must be caught before the copy; a zero result
  // code is turned into -1 so that it cannot pass for success.
  if (p == reinterpret_cast<void*>(-1)) return resultCode ? resultCode : -1;
  std::memcpy(out, p, sizeof *out);
  return 0;
}

// Builds the key from the record's own names, then either adds it with a fresh sequence number or
// updates it under its old one.
int NodeReplicationTable::setRecord(NodeReplicationRecord* rec) {
  char key[NR_KEY_SIZE];
  if (!formatKey(key, rec->serverName, rec->nodeName, rec->dataType, rec->fileSpace)) return RC_NAME_TOO_LONG;
  NodeReplicationRecord old;
  const int rc = getRecord(key, &old);
  if (rc == RC_NOT_FOUND) {
    if (!checkDbSize()) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "NodeReplicationTable::setRecord(): DB file has reached its maximum size\n");
      return -1;
    }
    rec->sequence = ctl_.ulNextItem++;
    // The advanced counter is stored before the record, so a failed dbUpdEntry leaves a gap in the
    // sequence rather than a number given out twice.
    if (writeControl() != 0) return -1;
  } else if (rc == 0) {
    rec->sequence = old.sequence;
    // An equal or earlier date is a success without a write: with 10 May stored, a call for 9 May
    // returns 0 and 10 May remains.
    if (dateCmp(&rec->lastStoreDate, &old.lastStoreDate) <= 0) return 0;  // not later: kept
  } else {
    return rc;
  }
  return dbUpdEntry(key, rec);
}

int NodeReplicationTable::deleteRecord(const char* key) { return dbDelEntry(key); }

// The file space comes second here but last in getLastStoreDate(); all the names are plain
// strings, so the compiler will not notice a swap. A date is required even for
// NR_DELETE_FILESPACE, which does not use it.
bool NodeReplicationTable::setLastStoreDate(uint32_t dataType, const char* fileSpace, const char* serverName,
                                            const char* nodeName, const nfDate* date) {
  if (fileSpace == nullptr || !fileSpace[0] || serverName == nullptr || !serverName[0] || nodeName == nullptr ||
      !nodeName[0] || date == nullptr)
    return false;
  // The limits are the sizes of the record's name fields and must change with them.
  if (!fits(serverName, 65) || !fits(nodeName, 67) || !fits(fileSpace, 1032)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "setLastStoreDate(): a name is longer than its record field.\n");
    return false;
  }
  std::lock_guard<std::mutex> g(gMutex);
  NodeReplicationTable* t = getInstance();
  if (t == nullptr || !t->initialize()) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_CACHEDB, "setLastStoreDate(): the table cannot be used.\n");
    if (t) t->Close();
    return false;
  }
  bool ok = true;
  if (dataType == NR_DELETE_FILESPACE) {
    // A failure does not end the loop, so all three kinds are tried, but a single nonzero result
    // makes the whole call false.
    for (uint32_t type : {NR_BACKUP_DATA, NR_ARCHIVE_DATA, NR_MIGRATED_DATA}) {
      char key[NR_KEY_SIZE];
      if (!formatKey(key, serverName, nodeName, type, fileSpace) || t->deleteRecord(key) != 0) ok = false;
    }
  } else {
    NodeReplicationRecord rec;
    t->initRecord(&rec, dataType, fileSpace, serverName, nodeName);
    rec.lastStoreDate = *date;
    ok = t->setRecord(&rec) == 0;
  }
  t->Close();
  return ok;
}

bool NodeReplicationTable::getLastStoreDate(uint32_t dataType, const char* serverName, const char* nodeName,
                                            const char* fileSpace, nfDate* date) {
  // Cleared before any check, so a false return leaves a zero date and not the caller's old value.
  if (date) std::memset(date, 0, sizeof *date);
  if (date == nullptr || fileSpace == nullptr || !fileSpace[0] || serverName == nullptr || !serverName[0] ||
      nodeName == nullptr || !nodeName[0])
    return false;
  std::lock_guard<std::mutex> g(gMutex);
  NodeReplicationTable* t = getInstance();
  // A look-up also goes through initialize(), so it may restart the table and it rewrites the
  // control record.
  if (t == nullptr || !t->initialize()) {
    if (t) t->Close();
    return false;
  }
  char key[NR_KEY_SIZE];
  NodeReplicationRecord rec;
  const bool ok = formatKey(key, serverName, nodeName, dataType, fileSpace) && t->getRecord(key, &rec) == 0;
  if (ok) *date = rec.lastStoreDate;
  t->Close();
  return ok;
}

namespace {

// Shared by the walk callbacks: countRecord uses count, dumpRecord uses out, which may be null
// when only counting.
struct WalkArg {
  NodeReplicationTable* table;
  uint64_t count;
  FILE* out;
};

int countRecord(const char*, void*, void* arg) {
  ++static_cast<WalkArg*>(arg)->count;
  return 0;
}

// Walk data lies unaligned inside a node: records are copied out first.
int dumpRecord(const char*, void* data, void* arg) {
  auto* w = static_cast<WalkArg*>(arg);
  char line[2048];
  NodeReplicationRecord rec;
  std::memcpy(&rec, data, sizeof rec);
  NodeReplicationTable::recordToString(&rec, line, sizeof line);
  std::fprintf(w->out, "----------------------------------------\n%s", line);
  return 0;
}

int traceOne(const char*, void* data, void*) {
  NodeReplicationRecord rec;
  std::memcpy(&rec, data, sizeof rec);
  NodeReplicationTable::traceRecord(&rec);
  return 0;
}

}  // namespace

int NodeReplicationTable::iterate(dbQueryCallback_t callback, void* arg) { return dbQuery(callback, nullptr, arg); }

// Needs an open table. The record count comes from a walk over all entries, so its cost grows with
// the table; if the walk fails, the count and both dates stay 0.
bool NodeReplicationTable::getAttributes(NodeReplicationTableAttributes* out) {
  std::memset(out, 0, sizeof *out);
  std::snprintf(out->path, sizeof out->path, "%s", m_path);
  out->initialized = ctl_.initialized;
  out->keyLength = ctl_.keyLength;
  out->recordLength = ctl_.recordLength;
  out->maxSize = ctl_.maxDBSize;
  WalkArg w{this, 0, nullptr};
  if (iterate(countRecord, &w) != 0) return false;
  out->recordCount = m_recordCount = w.count;
  out->creationTime = ctl_.creationTime;
  out->resetTime = ctl_.resetTime;
  return true;
}

// The three names add at most 64 + 66 + 1,031 = 1,161 characters, so the 2,048-byte lines of the
// callers hold a whole record with its labels.
void NodeReplicationTable::recordToString(const NodeReplicationRecord* r, char* out, size_t size) {
  // A record read from the file may lack a name's terminator: each name ends with its field.
  auto len = [](const char* field, size_t n) { return static_cast<int>(strnlen(field, n - 1)); };
  std::snprintf(out, size,
                "server    : %.*s\nnode      : %.*s\ndata type : %#x\nfile space: %.*s\nsequence  : %llu\n"
                "last store: %04u-%02u-%02u %02u:%02u:%02u\n",
                len(r->serverName, sizeof r->serverName), r->serverName, len(r->nodeName, sizeof r->nodeName),
                r->nodeName, r->dataType, len(r->fileSpace, sizeof r->fileSpace), r->fileSpace,
                static_cast<unsigned long long>(r->sequence),
                static_cast<unsigned>(GetTwo(r->lastStoreDate.year)), r->lastStoreDate.mon, r->lastStoreDate.day,
                r->lastStoreDate.hour, r->lastStoreDate.min, r->lastStoreDate.sec);
}

void NodeReplicationTable::attributesToString(const NodeReplicationTableAttributes* a, char* out, size_t size) {
  std::snprintf(out, size,
                "path          : %s\ninitialized   : %d\nkey length    : %u\nrecord length : %u\n"
                "maximum size  : %llu\nrecords       : %llu\n",
                a->path, a->initialized, a->keyLength, a->recordLength, static_cast<unsigned long long>(a->maxSize),
                static_cast<unsigned long long>(a->recordCount));
}

void NodeReplicationTable::traceRecord(const NodeReplicationRecord* rec) {
  char line[2048];
  recordToString(rec, line, sizeof line);
  TRACE_VA(TR_CACHEDB, trSrcFile, __LINE__, "%s", line);
}

void NodeReplicationTable::traceRecords() {
  // The walk is skipped entirely when this trace class is off.
  if (TR_CACHEDB) iterate(traceOne, nullptr);
}

int NodeReplicationTable::dump(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return -1;
  std::lock_guard<std::mutex> g(gMutex);
  NodeReplicationTable* t = getInstance();
  // The table is opened before the text file because "w+" empties an existing file; if the table
  // cannot be used, an earlier dump is left as it was.
  if (t == nullptr || !t->initialize()) {
    if (t) t->Close();
    return -1;
  }
  FILE* f = std::fopen(fileName, "w+");
  if (f == nullptr) {
    t->Close();
    return -1;
  }
  std::fprintf(f, "========================================\n");
  std::fprintf(f, "lock held: %d  open: %d  access error: %d  last result: %d\n", t->m_bHaveFileLock, t->m_bCacheDbOpen,
               t->m_bDbAccessError, t->m_lastRC);
  std::fprintf(f, "uiVersion: %u  ulNextItem: %llu  reserved: 0\n", t->ctl_.uiVersion,
               static_cast<unsigned long long>(t->ctl_.ulNextItem));
  NodeReplicationTableAttributes a;
  char text[2048];
  // Uses the instance's own methods, since the static entry points would lock gMutex a second
  // time. If the attributes cannot be had, only their section is missing.
  if (t->getAttributes(&a)) {
    t->attributesToString(&a, text, sizeof text);
    std::fprintf(f, "----------------------------------------\n%s", text);
  }
  WalkArg w{t, 0, f};
  const int rc = t->iterate(dumpRecord, &w);
  std::fprintf(f, "========================================\n");
  // Buffered text may not reach the disk until fclose, so its result counts too. It is called
  // before rc is tested, so the file is closed even after a failed walk.
  const bool closed = std::fclose(f) == 0;
  t->Close();
  return rc == 0 && closed ? 0 : -1;
}
