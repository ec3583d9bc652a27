// The persistent scan cache: a directories table (one path component and its parent's id
// per record) and a files table (name, size, attributes, checksums and directory id) in a
// cache folder, guarded between processes by a named lock, with an update flag file that
// marks a cache left open by a process that died, and a file of exclusion digests per
// scanned path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Drives.h"
#include "scanner/fsscan/fscommon/DynamicBuffer.h"
#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/fsscan/fscommon/FsGlue.h"
#include "scanner/fsscan/fscommon/FsQuery.h"
#include "scanner/fsscan/fscommon/FsResultSet.h"
#include "scanner/fsscan/fscommon/FsTable.h"
#include "scanner/fsscan/fscommon/PathInfo.h"
#include "scanner/fsscan/fscommon/Walk.h"

enum { FS_CACHE_CREATE = 0, FS_CACHE_OPEN = 1, FS_CACHE_OPEN_ALWAYS = 2 };
enum { CACHE_NOT_CREATED = 203, CACHE_ALREADY_OPENED = 205 };
enum { CACHE_LOCK_SUCCESS = 0, CACHE_LOCK_TIMED_OUT = -52, CACHE_LOCK_FAILED = -53 };

extern const wchar_t* CacheCounterSuffix;  // ".counter"
extern const wchar_t* CacheUpdateSuffix;   // ".cuflag"

// The digest of the exclusion list one path was scanned with.
struct ExcludeMD5 {
  std::string text;
  int32_t word = 0;
  unsigned char digest[16] = {};
  bool set = false;

  void clear();
  // The key is not stored.
  void update(const char* key, signed char* newDigest);
  // 1 when equal.
  int compare(signed char* other) const;
};

enum { QUERY_SUCCESS = 0, QUERY_CACHE_INVALID = -40, QUERY_TIMED_OUT = -41, QUERY_SCAN_TIMED_OUT = -42 };

// What a query's paths resolve to, kept between queries and rebuilt when the query's path or
// file-system lists differ from the stored copies of the previous query.
struct CacheQueryLists {
  bool driveListStale = true;
  bool pathsChanged = true;
  bool fileSystemsChanged = true;
  std::vector<DriveInfo> drives;        // the mount table's drives, then their link aliases
  std::vector<DriveInfo> prunedDrives;  // without excluded or not included file systems
  std::vector<PathInfo> allDrivePaths, prunedDrivePaths, removedDrivePaths;
  std::vector<PathInfo> storedIncludes, storedExcludes;
  std::vector<FileSystemInfo> storedIncludeFs, storedExcludeFs;
  // pathResolver's outputs for the included and for the excluded paths.
  std::vector<PathDrive> incParents, incResolved, incExcluded, incUnresolved;
  std::vector<PathDrive> excParents, excResolved, excExcluded, excUnresolved;
  std::vector<PathDrive> queryPathDrives;  // the top paths walked, each with its drive
  std::vector<PathInfo> localIncludes, localExcludes, remoteOtherIncludes;
  std::vector<PathInfo> localWork, remoteWork;  // exclusions of the path in hand
  std::vector<PathInfo> buildIncludes;          // handed to build; always empty
};

bool samePathList(const std::vector<PathInfo>& a, const std::vector<PathInfo>& b);
bool sameFileSystemList(const std::vector<FileSystemInfo>& a, const std::vector<FileSystemInfo>& b);

class FsMonitor;
class FS_Cache;

// The extraction's "path" command: a directory id and a file name give the full path.
class chPathCommand : public BinaryCmd {
 public:
  explicit chPathCommand(FS_Cache* cache) : cache_(cache) {}
  int execute(ExpValue& left, ExpValue& right, ExpValue& out) override;

 private:
  FS_Cache* cache_;  // borrowed
};

// The extraction's "type" command: 1 when the file named by the left text has the type of
// the right one.
class chTypeCommand : public BinaryCmd {
 public:
  int execute(ExpValue& left, ExpValue& right, ExpValue& out) override;

 private:
  FileTypeChecker checker_;
};

class FS_Cache {
 public:
  // glue: not null; read here only.
  FS_Cache(const wchar_t* directoriesTable, const wchar_t* filesTable, const wchar_t* cacheDirectory,
           bool monitorSupported, bool compressedTables, bool cacheChecker, FsGlue* glue);
  FS_Cache(const FS_Cache&) = delete;
  FS_Cache& operator=(const FS_Cache&) = delete;
  ~FS_Cache();

  // 0, CACHE_ALREADY_OPENED or CACHE_NOT_CREATED; timeout is only traced.
  int create(unsigned timeout, int creationDisposition);
  bool close();
  bool compact();
  bool remove();

  bool createCache();
  bool openCache();
  bool openTable(FS_Table** table, const wchar_t* name);
  bool createFilesTable(FS_Table** table, const wchar_t* name);
  bool createDirectoriesTable(FS_Table** table, const wchar_t* name);
  bool deleteTable(FS_Table* table);

  bool getDirectoriesIDCounter();
  bool updateDirectoriesIDCounter();
  void removeDirectoriesIDCounter();

  // A monitor is never attached: both report failure.
  bool startMonitor(FsMonitor* monitor);
  bool stopMonitor();

  // Locking, the update flag and the exclusion digests.
  int lock();
  int lock(int timeout);
  void unlock();
  void beginCacheUpdate();
  void endCacheUpdate();
  bool insideCacheUpdate();
  void updateMd5OfExclude(std::vector<PathInfo>& excludes, const wchar_t* path);
  bool compareMd5OfExclude(std::vector<PathInfo>& excludes, const wchar_t* path);
  void readMd5OfExclude();
  // False when the file could not be written whole (then it is removed).
  bool writeMd5File();
  void removeMd5FromExcludes();

  // The directory tree.
  int build(PathDrive& path, RecordSet& directories, unsigned& idCounter, RecordSet& files, RecordSet& parents,
            std::vector<PathInfo>& includes, std::vector<PathInfo>& excludes, bool caseSensitive, int timeout);
  // 0, or 2 when the time budget was used up.
  int scan(PathDrive& directory, RecordSet& directories, unsigned& idCounter, RecordSet& files, int parentId,
           std::vector<PathInfo>& includes, std::vector<PathInfo>& excludes, bool caseSensitive, int timeLeft,
           int depth);
  bool findPathByName(RecordSet& leaf, RecordSet& parents, const wchar_t* path, bool caseSensitive);
  bool findPathById(RecordSet& directories, unsigned id, wchar_t* out, unsigned capacity);
  void removeFiles(FS_Table* files, unsigned directoryId);
  void removeTree(FS_Table* directories, FS_Table* files, unsigned directoryId);

  // Queries: the matching files below the query's paths go to writer.  timeout (ms) bounds
  // each rescan, direct walk and the extraction; cacheAge (s) is the oldest scan that may
  // answer.  QUERY_SUCCESS, QUERY_CACHE_INVALID, QUERY_TIMED_OUT or QUERY_SCAN_TIMED_OUT;
  // the last two of a rescan (and QUERY_CACHE_INVALID) make the cache invalid.
  int executeQueryEx(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout, unsigned cacheAge);
  int executeQueryCacheOnlyEx(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout, unsigned cacheAge);
  // The monitor variants never write the tables; the "Ex" one keeps its lists process-wide.
  int executeQueryCacheAndMonitorEx(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout, unsigned cacheAge);
  int executeQueryCacheAndMonitor(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout, unsigned cacheAge);
  // The cached files that satisfy queryText in directories of includes and not of excludes;
  // 0, QUERY_CACHE_INVALID (a directory id without a path) or QUERY_TIMED_OUT.
  int extractResults(FsResultSetWriter& writer, const wchar_t* queryText, std::vector<DriveInfo>& drives,
                     std::vector<PathDrive>& pathDrives, std::vector<PathInfo>& includes,
                     std::vector<PathInfo>& excludes, RecordSet& files, RecordSet& directories, bool caseSensitive,
                     int timeout);
  // The MD5 text of the two path lists; empty when an include names a media group other
  // than the local one.
  static void getMd5OfPaths(std::vector<PathInfo>& includes, std::vector<PathInfo>& excludes, std::string& digest);

  // For the tests and the queries.
  const std::string& queryPathsDigest() const { return queryPathsDigest_; }
  const CacheQueryLists& queryLists() const { return lists_; }
  bool initialized() const { return cacheInitialized_; }
  bool invalid() const { return cacheInvalid_; }
  unsigned directoriesIndex() const { return directoriesIndex_; }
  void setDirectoriesIndex(unsigned value) { directoriesIndex_ = value; }
  const std::wstring& cachePathName() const { return cachePathName_; }
  const std::wstring& accessMutexName() const { return accessMutexName_; }
  const std::wstring& excludeDigestPathName() const { return excludeDigestPathName_; }
  const std::map<std::string, ExcludeMD5>& excludeDigests() const { return excludeDigests_; }
  FS_Table* filesTable() const { return tbFiles_; }
  FS_Table* directoriesTable() const { return tbDirectories_; }
  RecordSet& rsFiles() { return rsFiles_; }
  RecordSet& rsDirectories() { return rsDirectories_; }
  RecordSet& rsParents() { return rsParents_; }
  bool wantChecksums() const { return wantChecksums_; }
  // The entries the scans of this object left out (a folder whose path is 1,024 characters
  // or more or whose name does not convert back, a file whose name converts to nothing),
  // also by the walks of paths kept out of the tables: how many, and the first 64 by name
  // (a byte the locale cannot convert as "\xHH").
  unsigned leftOut() const { return leftOut_; }
  const std::vector<std::wstring>& leftOutNames() const { return leftOutNames_; }
  bool allDrivesLocal() const { return allDrivesLocal_; }

 private:
  enum Criterion { BY_PATHID, BY_PARENTID, BY_ID, BY_EITHER_PATHNAME, BY_PATHNAME, BY_FILE_EITHER, BY_FILE };
  // The cache folder's file for name + suffix.
  std::wstring cacheFile(const wchar_t* name, const wchar_t* suffix) const;
  void openRecordSets();
  // Points rs along the key's hash chain of field under the criterion; the first record.
  bool lookupText(RecordSet& rs, Criterion c, const wchar_t* field, Field* variable, const wchar_t* key,
                  bool caseSensitive);
  bool lookupInt(RecordSet& rs, Criterion c, const wchar_t* field, Field* variable, uint32_t key);
  static void digestOfList(const std::vector<PathInfo>& list, unsigned char digest[16]);
  static std::string digestKey(const wchar_t* path);
  // Brings lists up to date with query's paths and file systems.
  void resolveQueryPaths(CacheQueryLists& lists, const FsQuery& query);
  // The monitor variants over lists.
  int queryCacheAndMonitor(CacheQueryLists& lists, FsResultSetWriter& writer, const FsQuery& query, unsigned timeout);
  // Counts and names an entry the scan or a walk leaves out, and traces why.
  void leaveOut(const std::string& entry, const char* why);
  // Paths of this many characters or more are not scanned.
  static constexpr size_t kPathLimit = 1024;
  static constexpr size_t kLeftOutNamesKept = 64;
  // The drive-type mask of local paths.
  unsigned localMask() const { return allDrivesLocal_ ? 31u : 27u; }

  std::unique_ptr<AbstractMutex> accessMutex_;
  FS_Table* tbFiles_ = nullptr;
  RecordSet rsFiles_;
  std::wstring filesTableName_;
  unsigned directoriesIndex_ = 0;
  FS_Table* tbDirectories_ = nullptr;
  RecordSet rsDirectories_;
  RecordSet rsParents_;
  std::wstring directoriesTableName_;
  std::wstring cachePathName_;
  std::wstring accessMutexName_;
  bool cacheInitialized_ = false;
  bool cacheOpened_ = false;
  bool cacheInvalid_ = false;
  bool monitorSupported_;
  bool compressedTables_;
  bool cacheChecker_;
  DynamicBuffer<char> pathBuffer_;
  DynamicBuffer<wchar_t> nameBuffer_;
  std::map<int32_t, std::pair<std::wstring, uint32_t>> pathByIdMemo_;
  Fields defaultVariables_;
  Field* vId_ = nullptr;
  Field* vPathId_ = nullptr;
  Field* vParentId_ = nullptr;
  Field* vCrc32_ = nullptr;
  Field* vQ32_ = nullptr;
  Field* vPathName_ = nullptr;
  Field* vShortPathName_ = nullptr;
  Field* vFileName_ = nullptr;
  Field* vShortFileName_ = nullptr;
  Field* vMd5_ = nullptr;
  std::unique_ptr<CriteriaEvaluator> cacheLookupCriteria_[7];
  ExpValue lookupValue_;
  std::map<std::string, ExcludeMD5> excludeDigests_;
  std::wstring excludeDigestPathName_;
  std::string queryPathsDigest_;
  CacheQueryLists lists_;
  unsigned glueFlags_ = 0;
  unsigned glueWord_ = 0;
  FileHashBlackBox* hashBox_ = nullptr;
  bool wantChecksums_ = false;
  bool allDrivesLocal_ = false;
  unsigned leftOut_ = 0;
  std::vector<std::wstring> leftOutNames_;
  // The walks' report of what they leave out, handed on to leaveOut: a member, so the
  // cache object itself stays without virtual operations.
  struct LeftOutSink : WalkLeftOut {
    explicit LeftOutSink(FS_Cache* c) : cache(c) {}
    void leaveOut(const std::string& entry, const char* why) override { cache->leaveOut(entry, why); }
    FS_Cache* cache;
  } leftOutSink_{this};
};
