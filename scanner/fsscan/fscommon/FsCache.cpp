// The scan cache object: construction, opening and creation with their checks, the table
// schemas, the directory-id counter, compaction, closing and removal; the access lock, the
// update flag and the exclusion digests.
#include "scanner/fsscan/fscommon/FsCache.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "scanner/fsscan/fscommon/Digests.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"

// Both files are named after the directories table and lie in the cache directory: the table
// "dirs" has "dirs.counter", which holds the directory-id counter, and "dirs.cuflag", whose mere
// existence says that an update is under way.
const wchar_t* CacheCounterSuffix = L".counter";
const wchar_t* CacheUpdateSuffix = L".cuflag";

namespace {

// The position matters: entry i becomes cacheLookupCriteria_[i], so the order must not change. A
// name in brackets is a table field, the bare name beside it a variable of defaultVariables_.
const wchar_t* const kCriteria[7] = {
    L"[PATHID]==pathid",
    L"[PARENTID]==parentid",
    L"[ID]==id",
    L"[SHORTPATHNAME]==shortpathname || [PATHNAME]==pathname",
    L"[PATHNAME]==pathname",
    L"[PATHID]==pathid && ([FILENAME]==filename || [SHORTFILENAME]==shortfilename)",
    L"[PATHID]==pathid && [FILENAME]==filename",
};

// A path in the locale's multibyte form, at most 1023 bytes.
std::string multibyte(const wchar_t* path) {
  std::string s = toNarrow(path);
  // The limit matches readMd5OfExclude, which stops at a key longer than 1023 bytes.
  if (s.size() > 1023) s.resize(1023);
  return s;
}

// The digest file, opened for binary reading or for writing with truncation.
FILE* openDigestFile(const std::wstring& path, bool write) {
  return fopen(toNarrow(path.c_str()).c_str(), write ? "wb" : "rb");
}

}  // namespace

void ExcludeMD5::clear() {
  text.clear();
  word = 0;
  memset(digest, 0, sizeof digest);
  set = false;
}

// Only the digest changes; the first argument is not used. set marks the entry as one that
// writeMd5File stores.
void ExcludeMD5::update(const char*, signed char* newDigest) {
  memcpy(digest, newDigest, sizeof digest);
  set = true;
}

int ExcludeMD5::compare(signed char* other) const { return memcmp(digest, other, sizeof digest) == 0 ? 1 : 0; }

bool samePathList(const std::vector<PathInfo>& a, const std::vector<PathInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

bool sameFileSystemList(const std::vector<FileSystemInfo>& a, const std::vector<FileSystemInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// cacheInitialized_ is set on the last line only, so an early return leaves an object on which
// create answers CACHE_NOT_CREATED and close does nothing. The tables are not touched here; that
// waits for create.
FS_Cache::FS_Cache(const wchar_t* directoriesTable, const wchar_t* filesTable, const wchar_t* cacheDirectory,
                   bool monitorSupported, bool compressedTables, bool cacheChecker, FsGlue* glue)
    : monitorSupported_(monitorSupported), compressedTables_(compressedTables), cacheChecker_(cacheChecker) {
  if (glue) {
    hashBox_ = static_cast<FileHashBlackBox*>(glue->hashFilter);
    glueFlags_ = glue->valueMask;
    glueWord_ = glue->reserved1;
    allDrivesLocal_ = (glue->reserved2 & 0xFF) != 0;
  }
  // One of the bits 0x20, 0x40 and 0x80 is enough; flags of 0x1F give false.
  wantChecksums_ = (glueFlags_ & 0xE0) != 0;
  if (!directoriesTable || !filesTable || !cacheDirectory) return;
  directoriesTableName_ = directoriesTable;
  filesTableName_ = filesTable;

  wchar_t* real = PathHelper::realPath(cacheDirectory, true);
  if (!real) {
    FS_TRACE_MAX("FS_Cache::FS_Cache", "FS_Cache::FS_Cache - cachePathName name is NULL, pathHelper.realPath() failed!\n");
    return;
  }
  try {
    cachePathName_ = real;
    free(real);
    // Nulled so that the handler below does not free it a second time when one of the following
    // strings finds no memory.
    real = nullptr;
    // The mutex name comes from the real path, so objects on the same real directory share one
    // lock name. "/var/fs" gives "_var_fs_c_mutex", a name without separators.
    accessMutexName_ = cachePathName_ + L"_c_mutex";
    for (wchar_t& c : accessMutexName_)
      if (c == L'/' || c == L':') c = L'_';
    excludeDigestPathName_ = cachePathName_ + L"/ex_hash";
  } catch (const std::bad_alloc&) {
    // No memory for the names: the object stays uninitialised, as for any other failure here.
    free(real);
    accessMutexName_.clear();
    FS_TRACE_MAX("FS_Cache::FS_Cache", "FS_Cache::FS_Cache - accessMutex name is NULL\n");
    return;
  }
  FS_TRACE_MAX("FS_Cache::FS_Cache", "FS_Cache::FS_Cache - accessMutex name is '%ls'\n", accessMutexName_.c_str());
  accessMutex_.reset(SysFactory::createMutex(accessMutexName_.c_str()));
  if (!accessMutex_) return;

  const std::pair<const wchar_t*, unsigned> variables[] = {
      {L"id", FT_INT32},       {L"pathid", FT_INT32},        {L"parentid", FT_INT32}, {L"pathname", FT_TEXT},
      {L"shortpathname", FT_TEXT}, {L"filename", FT_TEXT}, {L"shortfilename", FT_TEXT}, {L"md5", FT_TEXT},
      {L"crc32", FT_INT32},    {L"q32", FT_INT32}};
  for (const auto& v : variables) defaultVariables_.add(v.first, v.second);
  vId_ = defaultVariables_.name(L"id");
  vPathId_ = defaultVariables_.name(L"pathid");
  vParentId_ = defaultVariables_.name(L"parentid");
  vPathName_ = defaultVariables_.name(L"pathname");
  vShortPathName_ = defaultVariables_.name(L"shortpathname");
  vFileName_ = defaultVariables_.name(L"filename");
  vShortFileName_ = defaultVariables_.name(L"shortfilename");
  vMd5_ = defaultVariables_.name(L"md5");
  vCrc32_ = defaultVariables_.name(L"crc32");
  vQ32_ = defaultVariables_.name(L"q32");
  // These seven are the variables that kCriteria names. The checksum variables md5, crc32 and q32
  // may be missing without failing the object.
  if (!vId_ || !vPathId_ || !vParentId_ || !vPathName_ || !vShortPathName_ || !vFileName_ || !vShortFileName_) {
    FS_TRACE_MAX("FS_Cache::FS_Cache", "FS_Cache::FS_Cache - defaultVariables error!\n");
    return;
  }
  for (int i = 0; i < 7; ++i) {
    cacheLookupCriteria_[i] = std::make_unique<CriteriaEvaluator>(kCriteria[i]);
    if (!cacheLookupCriteria_[i]->ready()) {
      FS_TRACE_MAX("FS_Cache::FS_Cache", "FS_Cache::FS_Cache - criteriaEvaluator creation error!\n");
      return;
    }
    cacheLookupCriteria_[i]->setVariables(&defaultVariables_);
  }
  cacheInitialized_ = true;
}

// The update flag is not removed here. An object destroyed without close leaves it behind, and
// with the checker on the next openCache treats the cache as corrupted.
FS_Cache::~FS_Cache() {
  // Cursors first: the tables own them.
  rsFiles_ = RecordSet();
  rsDirectories_ = RecordSet();
  rsParents_ = RecordSet();
  delete tbFiles_;
  delete tbDirectories_;
}

std::wstring FS_Cache::cacheFile(const wchar_t* name, const wchar_t* suffix) const {
  std::wstring p = cachePathName_;
  if (p.empty() || p.back() != L'/') p += L'/';
  return p + name + suffix;
}

// Both tables must be open. The directories table gets two cursors, so that one can move without
// disturbing the other. compact calls this again, because closing the tables ends the old cursors.
void FS_Cache::openRecordSets() {
  rsFiles_ = tbFiles_->openRecordSet();
  rsDirectories_ = tbDirectories_->openRecordSet();
  rsParents_ = tbDirectories_->openRecordSet();
}

int FS_Cache::create(unsigned timeout, int creationDisposition) {
  FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - entering... [timeout = %d]\n", static_cast<int>(timeout));
  int result = CACHE_NOT_CREATED;
  if (!cacheInitialized_) {
    result = CACHE_NOT_CREATED;
  } else if (cacheOpened_) {
    FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - retValue is CACHE_ALREADY_OPENED!\n");
    result = CACHE_ALREADY_OPENED;
  } else {
    bool ok = false;
    switch (creationDisposition) {
      case FS_CACHE_CREATE:
        FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - creationDisposition is FS_CACHE_CREATE\n");
        ok = createCache();
        break;
      case FS_CACHE_OPEN:
        FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - creationDisposition is FS_CACHE_OPEN\n");
        ok = openCache();
        break;
      case FS_CACHE_OPEN_ALWAYS:
        FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - creationDisposition is FS_CACHE_OPEN_ALWAYS\n");
        // createCache runs after any failed open, whether the cache is absent, refused as
        // corrupted or unreadable, so an unusable cache is replaced by an empty one.
        ok = openCache() || createCache();
        break;
      default:
        break;
    }
    if (ok) {
      FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - retValue is SUCCESS\n");
      cacheOpened_ = true;
      result = 0;
    }
    readMd5OfExclude();
  }
  FS_TRACE_MAX("FS_Cache::create", "FS_Cache::create - exit. %d\n", result);
  return result;
}

// A cache opens only when no update flag is found, its counter can be read and both tables open. A
// files table opened before the directories table failed is given back, so the object never holds
// just one of the two.
bool FS_Cache::openCache() {
  FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache - entering...\n");
  if (!cacheInitialized_) return false;
  FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache - cacheInitialized is true\n");
  bool ok = false;
  // These tests run before a table is touched. The counter limit, 4080218931, lies below the
  // 32-bit maximum of 4294967295, so a cache whose ids have come near the end is refused well
  // before the counter could wrap to 0 and repeat them. With FS_CACHE_OPEN_ALWAYS a new cache then
  // starts from 0.
  if (insideCacheUpdate() || !getDirectoriesIDCounter() || directoriesIndex_ > 0xF3333333u) {
    FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache() - cache corrupted or directoriesIndex invalid\n");
    cacheInvalid_ = true;
  } else if (!openTable(&tbFiles_, filesTableName_.c_str())) {
    FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache - open tbFiles failed!\n");
  } else if (!openTable(&tbDirectories_, directoriesTableName_.c_str())) {
    FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache - open tbDirectories failed!\n");
    delete tbFiles_;
    tbFiles_ = nullptr;
  } else {
    FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache() - directoriesIndex = %d\n", static_cast<int>(directoriesIndex_));
    // Set only once both tables are open, and removed by the close of a valid cache. A process
    // that dies in between leaves the flag, which is how the next openCache notices.
    beginCacheUpdate();
    cacheInvalid_ = false;
    openRecordSets();
    FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache - cache opened!\n");
    ok = true;
  }
  FS_TRACE_MAX("FS_Cache::openCache", "FS_Cache::openCache - exit. %d\n", ok ? 1 : 0);
  return ok;
}

namespace {

// What createTable needs for one table. exit must hold exactly one %d, because the result is
// passed to it as its only value.
struct Schema {
  const char* method;
  const char* enter;
  const char* exit;
  std::vector<std::pair<const wchar_t*, unsigned>> fields;
  std::vector<std::pair<const wchar_t*, const wchar_t*>> indexes;  // suffix, field
};

// Fields come before create, indexes after it. An index is named after its table: "files" with the
// suffix "_PATHID" gives "files_PATHID". *table receives the new object, or null after a failure.
bool createTable(FS_Table** table, const wchar_t* name, const std::wstring& directory, bool compressed,
                 const Schema& schema) {
  FS_TRACE_MAX(schema.method, "%s", schema.enter);
  auto* t = new FS_Table(name, directory.c_str(), compressed);
  bool ok = true;
  for (const auto& f : schema.fields) ok = ok && t->addField(f.first, f.second) == 1;
  ok = ok && t->create();
  if (!ok) {
    delete t;
    t = nullptr;
  } else {
    // A table without one of its indexes still finds every record through the criteria.
    for (const auto& i : schema.indexes) t->addHashIndex((std::wstring(name) + i.first).c_str(), i.second);
  }
  *table = t;
  FS_TRACE_MAX(schema.method, schema.exit, ok ? 1 : 0);
  return ok;
}

const Schema kFilesSchema{"FS_Cache::createFilesTable",
                          "FS_Cache::createFilesTable - entering...\n",
                          "FS_Cache::createFilesTable - exit. [retValue is %d]\n",
                          {{L"FILENAME", FT_TEXT},
                           {L"ATTR", FT_INT32},
                           {L"SIZE", FT_INT64},
                           {L"PATHID", FT_INT32},
                           {L"MD5", FT_TEXT},
                           {L"CRC32", FT_INT32},
                           {L"Q32", FT_INT32}},
                          {{L"_FILENAME", L"FILENAME"}, {L"_PATHID", L"PATHID"}}};

const Schema kDirectoriesSchema{
    "FS_Cache::createDirectoriesTable",
    "FS_Cache::createDirectoriesTable - entering...\n",
    "FS_Cache::createDirectoriesTable - exit. [retValue is %d]\n",
    {{L"ID", FT_INT32}, {L"PATHNAME", FT_TEXT}, {L"PARENTID", FT_INT32}, {L"CREATIONTIME", FT_INT32}},
    {{L"_PATHNAME", L"PATHNAME"}, {L"_ID", L"ID"}, {L"_PARENTID", L"PARENTID"}}};

}  // namespace

bool FS_Cache::createFilesTable(FS_Table** table, const wchar_t* name) {
  return createTable(table, name, cachePathName_, compressedTables_, kFilesSchema);
}

bool FS_Cache::createDirectoriesTable(FS_Table** table, const wchar_t* name) {
  return createTable(table, name, cachePathName_, compressedTables_, kDirectoriesSchema);
}

bool FS_Cache::createCache() {
  if (!cacheInitialized_) return false;
  // Objects of an earlier open attempt go first.
  delete tbFiles_;
  tbFiles_ = nullptr;
  delete tbDirectories_;
  tbDirectories_ = nullptr;
  if (!createFilesTable(&tbFiles_, filesTableName_.c_str())) return false;
  if (!createDirectoriesTable(&tbDirectories_, directoriesTableName_.c_str())) {
    delete tbFiles_;
    tbFiles_ = nullptr;
    return false;
  }
  // The flag stays until close, as after openCache. Clearing cacheInvalid_ drops the mark of a
  // failed open attempt, which would otherwise make close remove the new cache.
  beginCacheUpdate();
  cacheInvalid_ = false;
  openRecordSets();
  directoriesIndex_ = 0;
  // A counter left from an older cache would hand its ids out again: give this one up at close.
  if (!updateDirectoriesIDCounter()) cacheInvalid_ = true;
  // A counter that could not be written does not fail the call: the cache serves this run and is
  // removed at close.
  return true;
}

bool FS_Cache::openTable(FS_Table** table, const wchar_t* name) {
  FS_TRACE_MAX("FS_Cache::openTable", "FS_Cache::openTable - entering... [%ls]\n", name);
  auto* t = new FS_Table(name, cachePathName_.c_str(), compressedTables_);
  bool ok = t->open();
  if (!ok) {
    delete t;
    t = nullptr;
  }
  *table = t;
  FS_TRACE_MAX("FS_Cache::openTable", "FS_Cache::openTable - exit. [retValue is %d]\n", ok ? 1 : 0);
  return ok;
}

// The object is deleted only when the erase worked; after false it is still the caller's.
bool FS_Cache::deleteTable(FS_Table* table) {
  if (!table) return false;
  bool ok = table->erase();
  if (ok) delete table;
  return ok;
}

// directoriesIndex_ changes only after a complete read. The value is the raw four bytes in the
// machine's byte order, as updateDirectoriesIDCounter writes them.
bool FS_Cache::getDirectoriesIDCounter() {
  std::unique_ptr<AbstractMmFile> f(
      SysFactory::createMmFile(cacheFile(directoriesTableName_.c_str(), CacheCounterSuffix).c_str()));
  if (!f || !f->open()) return false;
  uint32_t value = 0;
  // A counter file shorter than its four bytes would give a part value, and ids already
  // in use would be handed out again: such a file cannot be read.
  bool ok = f->read(&value, 4) == 4;
  f->close();
  if (ok) directoriesIndex_ = value;
  return ok;
}

// close does not store the counter, so this must run after directoriesIndex_ has moved; otherwise
// a later run would hand out ids already in the tables.
bool FS_Cache::updateDirectoriesIDCounter() {
  std::unique_ptr<AbstractMmFile> f(
      SysFactory::createMmFile(cacheFile(directoriesTableName_.c_str(), CacheCounterSuffix).c_str()));
  if (!f || !f->create()) return false;
  uint32_t value = directoriesIndex_;
  const bool written = f->write(&value, 4) == 4;
  // The counter is whole only once the close has flushed it.
  const bool closed = f->close();
  return written && closed;
}

void FS_Cache::removeDirectoriesIDCounter() {
  removeFile(cacheFile(directoriesTableName_.c_str(), CacheCounterSuffix).c_str());
}

bool FS_Cache::compact() {
  if (!cacheInitialized_) return false;
  if (insideCacheUpdate()) {
    cacheInvalid_ = true;
    return false;
  }
  if (!tbFiles_ || !tbDirectories_ || !tbFiles_->isOpen() || !tbDirectories_->isOpen()) return false;
  beginCacheUpdate();
  // Compaction works on closed tables; the cursors go with the close and come back after.
  tbDirectories_->close();
  tbFiles_->close();
  bool ok = tbDirectories_->compact(30);
  // The call stands left of && so that the files table is compacted even when the directories
  // table failed.
  ok = tbFiles_->compact(30) && ok;
  bool reopened = tbDirectories_->open() && tbFiles_->open();
  if (reopened) openRecordSets();
  // Either failure gives the cache up: close then removes it instead of keeping tables in an
  // unknown state.
  if (!ok || !reopened) cacheInvalid_ = true;
  endCacheUpdate();
  return ok && reopened;
}

// Tables are closed before they are erased, and one failed erase does not stop the other. The
// objects themselves stay for the destructor. The result speaks for the two tables only, not for
// the counter or the digest file.
bool FS_Cache::remove() {
  if (!tbFiles_ || !tbDirectories_) return false;
  tbFiles_->close();
  tbDirectories_->close();
  bool ok = tbFiles_->erase();
  ok = tbDirectories_->erase() && ok;
  removeDirectoriesIDCounter();
  removeMd5FromExcludes();
  return ok;
}

// An invalid cache is removed but keeps its update flag, so with the checker on even the leftovers
// of a failed erase are refused by the next openCache. A valid one drops the flag last, after both
// tables are closed. The answer is true in every case.
bool FS_Cache::close() {
  if (!cacheInitialized_) return true;
  if (tbFiles_) tbFiles_->close();
  if (tbDirectories_) tbDirectories_->close();
  if (cacheInvalid_)
    remove();
  else
    endCacheUpdate();
  return true;
}

bool FS_Cache::startMonitor(FsMonitor*) {
  FS_TRACE_MAX("FS_Cache::startMonitor", "FS_Cache::startMonitor - exit. %d\n", 0);
  return false;
}

bool FS_Cache::stopMonitor() { return false; }

namespace {

// The cache's lock result of a wait result of its mutex, traced.
int lockResult(long waited) {
  int result;
  if (waited == 0) {
    FS_TRACE_MAX("FS_Cache::lock", "FS_Cache::lock - accessMutex SUCCESS!\n");
    result = CACHE_LOCK_SUCCESS;
  } else if (waited == FS_SYNC_TIMEOUT) {
    FS_TRACE_MAX("FS_Cache::lock", "FS_Cache::lock - accessMutex TIMED_OUT!\n");
    result = CACHE_LOCK_TIMED_OUT;
  } else {
    FS_TRACE_MAX("FS_Cache::lock", "FS_Cache::lock - accessMutex FAILED!\n");
    result = CACHE_LOCK_FAILED;
  }
  FS_TRACE_MAX("FS_Cache::lock", "FS_Cache::lock - exit. [retValue is %d]\n", result);
  return result;
}

}  // namespace

int FS_Cache::lock() {
  if (!accessMutex_) return CACHE_LOCK_FAILED;
  FS_TRACE_MAX("FS_Cache::lock", "FS_Cache::lock - waiting for accessMutex...\n");
  long waited = accessMutex_->wait();
  // An untimed wait that returns early has failed.
  return lockResult(waited == FS_SYNC_TIMEOUT ? static_cast<long>(FS_SYNC_FAILED) : waited);
}

int FS_Cache::lock(int timeout) {
  if (!accessMutex_) return CACHE_LOCK_FAILED;
  FS_TRACE_MAX("FS_Cache::lock", "FS_Cache::lock - waiting for accessMutex [timeout: %d]...\n", timeout);
  return lockResult(accessMutex_->wait(static_cast<long>(timeout)));
}

void FS_Cache::unlock() {
  if (!accessMutex_) return;
  FS_TRACE_MAX("FS_Cache::unlock", "FS_Cache::unlock - accessMutex RELEASED!\n");
  accessMutex_->release();
}

void FS_Cache::beginCacheUpdate() {
  if (!cacheChecker_ || directoriesTableName_.empty()) return;
  std::wstring flag = cacheFile(directoriesTableName_.c_str(), CacheUpdateSuffix);
  FS_TRACE_MAX("FS_Cache::beginCacheUpdate", "FS_Cache::beginCacheUpdate - begin cache update: %ls\n", flag.c_str());
  std::unique_ptr<AbstractMmFile> f(SysFactory::createMmFile(flag.c_str()));
  // The file stays empty, as only its existence counts: insideCacheUpdate tests it by opening it.
  if (f && f->create()) f->close();
}

void FS_Cache::endCacheUpdate() {
  if (!cacheChecker_) return;
  std::wstring flag = cacheFile(directoriesTableName_.c_str(), CacheUpdateSuffix);
  FS_TRACE_MAX("FS_Cache::endCacheUpdate", "FS_Cache::endCacheUpdate - end cache update: %ls\n", flag.c_str());
  removeFile(flag.c_str());
}

bool FS_Cache::insideCacheUpdate() {
  // With the checker off no flag is looked for, so openCache judges by the counter and the tables
  // alone.
  if (!cacheChecker_) {
    FS_TRACE_MAX("FS_Cache::insideCacheUpdate", "FS_Cache::insideCacheUpdate - cacheChecker disabled!\n");
    return false;
  }
  std::unique_ptr<AbstractMmFile> f(
      SysFactory::createMmFile(cacheFile(directoriesTableName_.c_str(), CacheUpdateSuffix).c_str()));
  bool inside = f && f->open();
  if (inside) f->close();
  FS_TRACE_MAX("FS_Cache::insideCacheUpdate", "FS_Cache::insideCacheUpdate - inside cache update = %s\n",
               inside ? "true" : "false");
  return inside;
}

namespace {

// One entry of a path list in a digest: its name, a zero byte (no path holds one, so names
// cannot run together: {"/a", "/b"} and {"/a/b"} differ) and its recursive flag (an entry
// that covers its subtree is another exclusion than one for the folder's own files).
void digestEntry(md5_context* ctx, const PathInfo& entry) {
  std::string s = multibyte(entry.getPathName());
  s += '\0';
  s += entry.getRecursive() ? '\1' : '\0';
  md5_update(ctx, s.data(), static_cast<unsigned>(s.size()));
}

}  // namespace

// The order of the list counts. An empty list gives sixteen zero bytes without any hashing.
void FS_Cache::digestOfList(const std::vector<PathInfo>& list, unsigned char digest[16]) {
  memset(digest, 0, 16);
  if (list.empty()) return;
  md5_context ctx;
  md5_init(&ctx);
  for (const PathInfo& p : list) digestEntry(&ctx, p);
  md5_final(&ctx, digest);
}

std::string FS_Cache::digestKey(const wchar_t* path) {
  std::string key = multibyte(path);
  // One trailing separator is dropped, so "/home/" and "/home" share an entry. "/" becomes the
  // empty key, which the digest file stores with length 0.
  if (!key.empty() && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return key;
}

void FS_Cache::updateMd5OfExclude(std::vector<PathInfo>& excludes, const wchar_t* path) {
  unsigned char d[16];
  digestOfList(excludes, d);
  std::string key = digestKey(path);
  // The entry is made here if the tree is new. The whole file is then rewritten, since
  // writeMd5File does not change single records.
  excludeDigests_[key].update(key.c_str(), reinterpret_cast<signed char*>(d));
  // A digest file that does not hold this tree's digest could later match another tree:
  // the cache is then given up.
  if (!writeMd5File()) cacheInvalid_ = true;
}

bool FS_Cache::compareMd5OfExclude(std::vector<PathInfo>& excludes, const wchar_t* path) {
  unsigned char d[16];
  digestOfList(excludes, d);
  // Looking up an unknown tree adds an entry for it, but set is not raised here, so this alone
  // does not make writeMd5File store it.
  return excludeDigests_[digestKey(path)].compare(reinterpret_cast<signed char*>(d)) == 1;
}

bool FS_Cache::writeMd5File() {
  FILE* f = openDigestFile(excludeDigestPathName_, true);
  if (!f) return false;
  bool ok = true;
  for (const auto& e : excludeDigests_) {
    if (!e.second.set) continue;
    uint32_t n = static_cast<uint32_t>(e.first.size());
    // A record is a four-byte length, the key without a final zero, and the digest: "/home" takes
    // 4 + 5 + 16 = 25 bytes. readMd5OfExclude must keep the same layout. After one failed write
    // the rest are skipped.
    ok = ok && fwrite(&n, 4, 1, f) == 1 && fwrite(e.first.data(), 1, n, f) == n && fwrite(e.second.digest, 1, 16, f) == 16;
  }
  // Buffered data may fail only here, so flush and close both count, and fclose runs even after an
  // earlier error.
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  // A file cut short reads back as fewer entries: drop it, so nothing of it is trusted.
  if (!ok) removeFile(excludeDigestPathName_.c_str());
  return ok;
}

void FS_Cache::readMd5OfExclude() {
  FILE* f = openDigestFile(excludeDigestPathName_, false);
  if (!f) return;
  for (;;) {
    uint32_t n;
    char key[1024] = {};
    unsigned char d[16];
    // The length is checked before the key is read into its 1024 bytes. Reading stops at the end
    // or at the first record that is incomplete or too long; those before it are kept.
    if (fread(&n, 4, 1, f) != 1 || n > 1023 || fread(key, 1, n, f) != n || fread(d, 1, 16, f) != 16) break;
    excludeDigests_[std::string(key, n)].update(key, reinterpret_cast<signed char*>(d));
  }
  fclose(f);
}

void FS_Cache::removeMd5FromExcludes() { removeFile(excludeDigestPathName_.c_str()); }

void FS_Cache::getMd5OfPaths(std::vector<PathInfo>& includes, std::vector<PathInfo>& excludes, std::string& digest) {
  // An empty digest is the answer for includes that name one of the groups below, in upper or
  // lower case; no hash is then made.
  digest.clear();
  // The numbers are the prefix lengths, so "$ALL::x" matches after six characters.
  static const std::pair<const wchar_t*, size_t> kGroups[] = {{L"$remote::", 9}, {L"$all::", 6}, {L"$other::", 8}};
  for (const PathInfo& p : includes)
    for (const auto& g : kGroups)
      if (p.getPathName() && fscan::wcsncasecmp(p.getPathName(), g.first, g.second) == 0) return;
  md5_context ctx;
  md5_init(&ctx);
  for (const PathInfo& p : includes) digestEntry(&ctx, p);
  // The marker parts the lists: includes {"/a", "/b"} without excludes differ from includes {"/a"}
  // with the exclude "/b".
  md5_update(&ctx, "**BREAK**", 9);
  for (const PathInfo& p : excludes) digestEntry(&ctx, p);
  unsigned char d[16];
  md5_final(&ctx, d);
  char text[33];
  md5_tostr(text, d);
  digest = text;
}
