// The scan cache's queries: the query's paths resolved against the drives and mounts, stale
// local paths rescanned into the tables, remote and other paths walked directly, and the
// answers for local paths read from the tables with the query's criteria.
#include <cstdlib>
#include <cwchar>

#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

namespace {

// A direct walk of a query path has, in effect, no time limit.
const int kWalkBudget = 2000000000;
// A folder path of up to 1,023 characters, as the scan takes them, with the room that each
// prepend of findPathById keeps free (wcs_stringCat: the two lengths and 4).
const unsigned kDirBuffer = 1024 + 4;

// The lists of the monitor variant with "Ex", shared by every cache object of the process.
CacheQueryLists g_monitorLists;

// The paths of the entries whose drive has no type.
void extractUntyped(const std::vector<PathDrive>& pathDrives, std::vector<PathInfo>& out) {
  // The drive type is compared for equality, not tested against a mask as the group extractions
  // are. Matches are appended and out is not cleared, so callers can stack this on top of the
  // paths already picked by a group.
  for (const PathDrive& e : pathDrives)
    if (e.drive.getDriveType() == mdNoDrive) out.push_back(e.path);
}

// The exclusions a direct walk of a remote or other path leaves out.
void remoteWorkList(CacheQueryLists& s, const PathDrive& pd) {
  // The list is a reused member of s and still holds the exclusions of the path handled before. It
  // has to be emptied first, because the four steps below each contribute to it and none of them
  // is meant to replace it.
  s.remoteWork.clear();
  PathHelper::extractPathList(s.excResolved, mdRemoteDriveGroup, s.remoteWork);
  extractUntyped(s.excResolved, s.remoteWork);
  // Up to here the list depends on the query alone. This step and the next also take pd, so their
  // part differs per walked path, which is why the whole list is put together again for each one.
  PathHelper::buildExcludeList(s.drives, pd, s.remoteWork);
  PathHelper::fillExclude(pd, s.excResolved, s.remoteWork);
}

// Milliseconds left of budget since start.
long long timeLeft(uint32_t start, int budget) {
  // Both operands are widened to a signed type before the outer subtraction, so an overrun comes
  // out negative instead of as a huge number. With a budget of 1000 and 1200 ms elapsed the result
  // is -200, which the caller's "less than 1" test catches.
  return static_cast<long long>(budget) - static_cast<long long>(getTickCount() - start);
}

}  // namespace

// Works in two stages. The mount table is read only while the drive list is marked stale; the
// resolved path lists are rebuilt only when the query's paths or file systems differ from the
// stored copies. An unchanged query leaves at the early return and reuses what the previous one
// resolved, so callers must not expect the lists to be fresh copies.
void FS_Cache::resolveQueryPaths(CacheQueryLists& s, const FsQuery& q) {
  const bool cs = q.getCaseSensitive();
  DriveHelper dh;
  dh.setAssumeAutoFSDriveType(q.getAssumeAutoFSDriveType());
  // Derives the pruned drives and the three path lists from s.drives in one go, so that they stay
  // consistent with each other. It reads the stored file-system lists, not the query's, so those
  // must be updated before it is called. As an example, if the drives are /, /home and /proc and
  // the file system of /proc is filtered out, the pruned paths are / and /home and the removed
  // paths are /proc.
  auto prune = [&](const std::vector<PathInfo>& exclusions) {
    // The excluded marks describe the exclusions of this pruning only.
    for (DriveInfo& d : s.drives) d.setExcluded(false);
    s.prunedDrives.clear();
    dh.fileSystemDriveListPruning(s.drives, s.prunedDrives, s.storedIncludeFs, s.storedExcludeFs, cs, exclusions);
    s.allDrivePaths.clear();
    s.prunedDrivePaths.clear();
    s.removedDrivePaths.clear();
    PathHelper::buildPathList(s.drives, s.allDrivePaths);
    PathHelper::buildPathList(s.prunedDrives, s.prunedDrivePaths);
    PathHelper::differencePathList(s.allDrivePaths, s.prunedDrivePaths, s.removedDrivePaths);
  };
  // This block runs before the comparison with the query, so its pruning uses the lists stored by
  // the previous query. If the query turns out to differ, prune runs a second time below with the
  // new lists.
  if (s.driveListStale) {
    s.drives.clear();
    dh.buildDriveList(s.drives, mdAllDrives);
    prune(s.storedExcludes);
    // The aliases are collected in a separate vector and appended after the loop, so each pass
    // over a drive group reads the drive list without aliases found by an earlier pass. They come
    // after the pruning above and so enter the pruned list only with a later call of prune.
    std::vector<DriveInfo> links;
    for (unsigned mask : {static_cast<unsigned>(mdRemoteDriveGroup), static_cast<unsigned>(mdOtherDriveGroup),
                          static_cast<unsigned>(mdLocalDriveGroup)})
      dh.buildExcludeLinkList(s.drives, mask, links);
    dh.appendDriveList(links, s.drives, true);
    s.driveListStale = false;
  }
  // Compared before the stored copies are overwritten; afterwards the difference could no longer
  // be seen. The flag is set anew on each call and describes this query only.
  s.pathsChanged =
      !(samePathList(q.getIncludedPaths(), s.storedIncludes) && samePathList(q.getExcludedPaths(), s.storedExcludes));
  if (s.pathsChanged) {
    s.storedIncludes = q.getIncludedPaths();
    s.storedExcludes = q.getExcludedPaths();
    s.storedIncludeFs = q.getIncludedFileSystems();
    s.storedExcludeFs = q.getExcludedFileSystems();
    // New paths count as a file-system change too, without comparing those lists.
    // executeQueryCacheOnlyEx reads this flag to decide whether the paths must be looked at again,
    // even when the path digest is equal.
    s.fileSystemsChanged = true;
  } else {
    s.fileSystemsChanged = !(sameFileSystemList(q.getIncludedFileSystems(), s.storedIncludeFs) &&
                             sameFileSystemList(q.getExcludedFileSystems(), s.storedExcludeFs));
    if (s.fileSystemsChanged) {
      s.storedIncludeFs = q.getIncludedFileSystems();
      s.storedExcludeFs = q.getExcludedFileSystems();
    }
  }
  if (!s.pathsChanged && !s.fileSystemsChanged) return;
  // Must follow the copying of the file-system lists above, since prune filters by the stored
  // ones, and must precede pathResolver, which takes the pruned drives and both path lists as
  // input.
  prune(q.getExcludedPaths());
  // The lists outlive the query, so results of the previous one are dropped before the resolver
  // and the extractions fill them again.
  for (auto* list : {&s.incParents, &s.incResolved, &s.incExcluded, &s.incUnresolved, &s.excParents, &s.excResolved,
                     &s.excExcluded, &s.excUnresolved, &s.queryPathDrives})
    list->clear();
  for (auto* list : {&s.localIncludes, &s.localExcludes, &s.remoteOtherIncludes, &s.localWork, &s.remoteWork,
                     &s.buildIncludes})
    list->clear();
  PathHelper helper;
  helper.pathResolver(q.getIncludedPaths(), s.prunedDrives, s.prunedDrivePaths, s.removedDrivePaths, s.incParents,
                      s.incResolved, s.incExcluded, s.incUnresolved);
  helper.pathResolver(q.getExcludedPaths(), s.prunedDrives, s.prunedDrivePaths, s.removedDrivePaths, s.excParents,
                      s.excResolved, s.excExcluded, s.excUnresolved);
  // The walked paths come from the parents of the included paths, while the include lists below
  // come from the resolved ones. The first decides what is scanned or walked, the second which
  // directories may appear in the answer.
  PathHelper::pathDriveAccumulator(s.incParents, s.queryPathDrives, true);
  PathHelper::extractPathList(s.incResolved, mdLocalDriveGroup, s.localIncludes);
  PathHelper::extractPathList(s.excResolved, mdLocalDriveGroup, s.localExcludes);
  PathHelper::extractPathList(s.incResolved, mdRemoteDriveGroup, s.remoteOtherIncludes);
  extractUntyped(s.incResolved, s.remoteOtherIncludes);
}

int FS_Cache::executeQueryEx(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout, unsigned cacheAge) {
  // A closed cache has no tables to answer from.
  if (!cacheInitialized_ || !cacheOpened_ || cacheInvalid_ || !tbFiles_ || !tbFiles_->isOpen() || !tbDirectories_ ||
      !tbDirectories_->isOpen())
    return QUERY_CACHE_INVALID;
  // The rescans raise directoriesIndex_ through the reference handed to build. Comparing with this
  // value shows whether new ids were given out: going from 120 to 135 writes the counter, staying
  // at 120 saves the write.
  const unsigned before = directoriesIndex_;
  int rc = monitorSupported_ ? executeQueryCacheAndMonitorEx(writer, query, timeout, cacheAge)
                             : executeQueryCacheOnlyEx(writer, query, timeout, cacheAge);
  // QUERY_TIMED_OUT is not in this test: running out of time in a walk or in the extraction does
  // not make the tables wrong, so the cache stays usable for the next query.
  if (rc == QUERY_CACHE_INVALID || rc == QUERY_SCAN_TIMED_OUT) {
    cacheInvalid_ = true;
  } else if (!monitorSupported_ && directoriesIndex_ > before) {
    // Also after a direct walk ran out of time: the tables keep the new ids, and a counter
    // left behind them would hand those ids out again in the next run.
    // A counter not written would hand the new ids out again: the cache is given up.
    if (!updateDirectoriesIDCounter()) cacheInvalid_ = true;
  }
  return rc;
}

// Goes through the top paths first, bringing local ones up to date in the tables and sending
// matches of the others straight to writer, and then answers for the local paths from the tables.
// An early return can therefore leave records in writer that were added before the failure.
int FS_Cache::executeQueryCacheOnlyEx(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout,
                                      unsigned cacheAge) {
  CacheQueryLists& s = lists_;
  const bool cs = query.getCaseSensitive();
  // The signed 64-bit type keeps an age larger than the current time from wrapping: the limit
  // turns negative and every non-negative scan time passes. At time 1000 with an age of 300 the
  // limit is 700, so a scan from 700 is still fresh and one from 699 is not.
  const long long oldest = static_cast<long long>(getCurrentTime()) - cacheAge;
  const unsigned leftOutBefore = leftOut_;
  resolveQueryPaths(s, query);
  std::string digest;
  // An empty digest never lets the loop below be skipped and is not stored after it, so a query
  // with such paths checks them each time.
  getMd5OfPaths(s.storedIncludes, s.storedExcludes, digest);
  // The digest names the paths only: other file systems resolve the same paths onto other
  // drives, whose paths this object has not looked at yet.
  if (queryPathsDigest_.empty() || queryPathsDigest_ != digest || s.fileSystemsChanged) {
    for (PathDrive& pd : s.queryPathDrives) {
      const wchar_t* path = pd.path.getPathName();
      if (!path) continue;
      if (allDrivesLocal_ || (static_cast<unsigned>(pd.drive.getDriveType()) & mdLocalDriveGroup)) {
        FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx",
                     "FS_Cache::executeQueryCacheOnlyEx - scanning [mdLocalDriveGroup] [%S] path...\n", path);
        // On success rsDirectories_ stands on the record of the path's last directory. Its id and
        // scan time are read right here, before removeTree changes the tables.
        const bool found = findPathByName(rsDirectories_, rsParents_, path, cs);
        const uint32_t id = found ? static_cast<uint32_t>(rsDirectories_.getFieldAsInt32(L"ID")) : 0;
        bool fresh =
            found && static_cast<int32_t>(rsDirectories_.getFieldAsInt32(L"CREATIONTIME")) >= oldest;
        // The same list serves three purposes: it is compared with the digest of the last scan,
        // handed to build, and recorded after a successful scan. It has to be assembled
        // identically each time, or an unchanged query would look like one with other exclusions
        // and force a rescan.
        s.localWork.clear();
        PathHelper::extractPathList(s.incExcluded, localMask(), s.localWork);
        PathHelper::buildExcludeList(s.drives, pd, s.localWork);
        PathHelper::fillExclude(pd, s.excResolved, s.localWork);
        // Age alone is not enough: a recent tree scanned with other exclusions may lack
        // directories this query wants, or hold ones it does not.
        if (fresh) fresh = compareMd5OfExclude(s.localWork, path);
        if (found && fresh) {
          FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx", "FS_Cache::executeQueryCacheOnlyEx - retrieving data from cache...\n");
          continue;
        }
        if (found)
          FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx",
                       "FS_Cache::executeQueryCacheOnlyEx - data found on cache, but cache age is old!\n");
        FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx", "FS_Cache::executeQueryCacheOnlyEx - file system access on [%S]\n",
                     path);
        if (found) {
          // The old tree is removed before the scan adds the new one, so that the directory and
          // its files are not in the tables twice.
          removeTree(tbDirectories_, tbFiles_, id);
          FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx", "FS_Cache::executeQueryCacheOnlyEx - tree removed!\n");
        }
        int rc = build(pd, rsDirectories_, directoriesIndex_, rsFiles_, rsParents_, s.buildIncludes, s.localWork, cs,
                       static_cast<int>(timeout));
        if (rc == 0) {
          // Recorded only after a complete scan, so the digest does not vouch for a tree that was
          // cut short.
          updateMd5OfExclude(s.localWork, path);
          FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx", "FS_Cache::executeQueryCacheOnlyEx - tree builded!\n");
        } else {
          FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx",
                       "FS_Cache::executeQueryCacheOnlyEx - file system access failed for %S\n", path);
          if (rc == QUERY_CACHE_INVALID) {
            // A record the tables could not take (a full disk): an answer from them would
            // miss it, so there is none; the cache is given up.
            FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx",
                         "FS_Cache::executeQueryCacheOnlyEx - the tables could not take the tree, giving up the cache\n");
            return QUERY_CACHE_INVALID;
          }
          if (rc == FS_WALK_TIMEOUT) {
            FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx",
                         "FS_Cache::executeQueryCacheOnlyEx - timeout during file system access, deleting cache...\n");
            // The tables now hold part of the tree. executeQueryEx marks the cache invalid on this
            // code, so the partial tree does not answer later queries.
            return QUERY_SCAN_TIMED_OUT;
          }
        }
      } else {
        FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx",
                     "FS_Cache::executeQueryCacheOnlyEx - scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] [%S] path...\n",
                     path);
        remoteWorkList(s, pd);
        FileProcessor processor(query.getQuery(), cs);
        if (fs_build(&writer, &processor, pd, s.remoteOtherIncludes, s.remoteWork, cs, kWalkBudget, &leftOutSink_) == FS_WALK_TIMEOUT)
          return QUERY_TIMED_OUT;
      }
    }
    // Reached only when the loop ran to its end. After an early return the old digest stays, and
    // the next query with the same paths goes through them again.
    if (!digest.empty()) queryPathsDigest_ = digest;
  }
  // With all drives taken as local, the remote and untyped paths were scanned into the tables as
  // well, so the extraction must accept them. The lists are kept between queries and this appends
  // on each call; the duplicate removal that follows keeps them from growing.
  if (allDrivesLocal_)
    for (const PathInfo& p : s.remoteOtherIncludes) s.localIncludes.push_back(p);
  PathHelper::removePathListDuplicate(s.localIncludes);
  PathHelper::removePathListDuplicate(s.localExcludes);
  int rc = extractResults(writer, query.getQuery(), s.drives, s.queryPathDrives, s.localIncludes, s.localExcludes,
                          rsFiles_, rsDirectories_, cs, static_cast<int>(timeout));
  // leftOut_ counts over the life of the object, so the difference gives the entries left out
  // during this query.
  if (leftOut_ > leftOutBefore)
    FS_TRACE_MIN("FS_Cache::executeQueryCacheOnlyEx",
                 "FS_Cache::executeQueryCacheOnlyEx - %u entries were left out of the scan and of this answer\n",
                 leftOut_ - leftOutBefore);
  FS_TRACE_MAX("FS_Cache::executeQueryCacheOnlyEx", "FS_Cache::executeQueryCacheOnlyEx - exit. [retValue is %d]\n", rc);
  return rc;
}

int FS_Cache::executeQueryCacheAndMonitorEx(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout,
                                            unsigned) {
  // The shared lists keep the drive list and resolved paths from one call to the next, also across
  // cache objects, so a repeated query skips the resolving. cacheAge has no effect in either
  // monitor variant.
  return queryCacheAndMonitor(g_monitorLists, writer, query, timeout);
}

int FS_Cache::executeQueryCacheAndMonitor(FsResultSetWriter& writer, const FsQuery& query, unsigned timeout,
                                          unsigned) {
  // A new set of lists starts out stale, so the mount table is read again on each call and nothing
  // carries over to the next one.
  CacheQueryLists fresh;
  return queryCacheAndMonitor(fresh, writer, query, timeout);
}

// Reads the tables for local paths they already hold and walks everything else directly. It
// neither rescans into the tables nor removes trees from them.
int FS_Cache::queryCacheAndMonitor(CacheQueryLists& s, FsResultSetWriter& writer, const FsQuery& query,
                                   unsigned timeout) {
  static const char* const kOp = "FS_Cache::executeQueryCacheOnlyAndMonitor";
  const bool cs = query.getCaseSensitive();
  resolveQueryPaths(s, query);
  int result = QUERY_SUCCESS;
  bool usedCache = false;
  for (PathDrive& pd : s.queryPathDrives) {
    const wchar_t* path = pd.path.getPathName();
    if (!path) continue;
    FS_TRACE_MAX(kOp, "FS_Cache::executeQueryCacheOnlyAndMonitor - scanning [%S] path...\n", path);
    if (static_cast<unsigned>(pd.drive.getDriveType()) & mdLocalDriveGroup) {
      // No age is compared here: a recorded path with a scan time other than zero is answered from
      // the tables, however old the scan.
      if (findPathByName(rsDirectories_, rsParents_, path, cs) && rsDirectories_.getFieldAsInt32(L"CREATIONTIME") != 0) {
        FS_TRACE_MAX(kOp, "FS_Cache::executeQueryCacheOnlyAndMonitor - retrieving data from cache [monitor supported]...\n");
        usedCache = true;
        continue;
      }
      FS_TRACE_MAX(kOp, "FS_Cache::executeQueryCacheOnlyAndMonitor - file system [mdLocalDriveGroup] access on [%ls]\n", path);
      // In contrast to the cache-only query, the resolved local exclusions are part of this list.
      // Matches of the walk go to writer at once, with no later extraction to filter them by the
      // excluded directories.
      s.localWork.clear();
      PathHelper::extractPathList(s.excResolved, mdLocalDriveGroup, s.localWork);
      PathHelper::extractPathList(s.incExcluded, mdLocalDriveGroup, s.localWork);
      PathHelper::buildExcludeList(s.drives, pd, s.localWork);
      PathHelper::fillExclude(pd, s.excResolved, s.localWork);
      FileProcessor processor(query.getQuery(), cs);
      if (fs_build(&writer, &processor, pd, s.localIncludes, s.localWork, cs, kWalkBudget, &leftOutSink_) == FS_WALK_TIMEOUT) {
        result = QUERY_TIMED_OUT;
        break;
      }
    } else {
      FS_TRACE_MAX(kOp,
                   "FS_Cache::executeQueryCacheOnlyAndMonitor - file system [mdRemoteDriveGroup] and [mdOtherDriveGroup] "
                   "access on [%ls]\n",
                   path);
      remoteWorkList(s, pd);
      FileProcessor processor(query.getQuery(), cs);
      if (fs_build(&writer, &processor, pd, s.remoteOtherIncludes, s.remoteWork, cs, kWalkBudget, &leftOutSink_) == FS_WALK_TIMEOUT)
        result = QUERY_TIMED_OUT;
    }
  }
  // The tables are read once for all cached paths together, and not at all if every path was
  // walked. A walk that ran out of time keeps its code as the result and also skips this step.
  if (usedCache && result == QUERY_SUCCESS) {
    PathHelper::removePathListDuplicate(s.localIncludes);
    PathHelper::removePathListDuplicate(s.localExcludes);
    result = extractResults(writer, query.getQuery(), s.drives, s.queryPathDrives, s.localIncludes, s.localExcludes,
                            rsFiles_, rsDirectories_, cs, static_cast<int>(timeout));
  }
  FS_TRACE_MAX(kOp, "FS_Cache::executeQueryCacheOnlyAndMonitor - exit. [retValue is %d]\n", result);
  return result;
}

// Walks the files that satisfy the criteria and decides per directory, not per file, whether they
// belong to the answer. Records already given to writer stay there when the loop ends early, so on
// any result but QUERY_SUCCESS the output is partial.
int FS_Cache::extractResults(FsResultSetWriter& writer, const wchar_t* queryText, std::vector<DriveInfo>& drives,
                             std::vector<PathDrive>& pathDrives, std::vector<PathInfo>& includes,
                             std::vector<PathInfo>& excludes, RecordSet& files, RecordSet& directories,
                             bool caseSensitive, int timeout) {
  if (includes.empty()) {
    FS_TRACE_MAX("FS_Cache::extractResults", "FS_Cache::extractResults - no included paths specified!\n");
    return QUERY_SUCCESS;
  }
  // Without a criteria text no file satisfies it, as in the direct walk.
  if (!queryText) return QUERY_SUCCESS;
  CriteriaEvaluator criteria(queryText);
  chPathCommand pathCommand(this);
  chTypeCommand typeCommand;
  criteria.addCmd(L"path", 1, 0, 1, &pathCommand);
  criteria.addCmd(L"type", 0, 1, 1, &typeCommand);
  // From here moveFirst and moveNext stop only at records that satisfy the query. The criteria and
  // its two commands are local objects, so the loop must be left by break, not return, to reach
  // the reset at the end.
  files.setCriteria(&criteria, caseSensitive ? 1 : 0);
  const uint32_t start = getTickCount();
  int result = QUERY_SUCCESS;
  bool havePath = false, emitted = false;
  uint32_t lastPathId = 0;
  // Not a valid index, so the first directory found on a drive differs from it and gets its mount
  // list built.
  int lastIndex = -2;
  std::vector<PathInfo> mounts;
  wchar_t dir[kDirBuffer];
  std::wstring dirPath;
  const bool filtered = hashBox_ && !hashBox_->empty();
  for (bool more = files.moveFirst(); more; more = files.moveNext()) {
    // Checked before each record is handled. With a timeout of 5000 a record is still processed
    // after 4999 ms, and the loop stops at 5000.
    if (timeLeft(start, timeout) < 1) {
      FS_TRACE_MAX("FS_Cache::extractResults", "FS_Cache::extractResults - timed out!\n");
      result = QUERY_TIMED_OUT;
      break;
    }
    const uint32_t pathId = static_cast<uint32_t>(files.getFieldAsInt32(L"PATHID"));
    // Consecutive files of one directory share the path lookup and the list checks. havePath is
    // needed because lastPathId starts at 0, which could otherwise be taken for a directory
    // already looked up.
    if (!havePath || pathId != lastPathId) {
      havePath = true;
      lastPathId = pathId;
      // A file whose directory id leads to no path means the tables contradict each other. The
      // whole extraction stops, and executeQueryEx gives up the cache on this code.
      if (!findPathById(directories, pathId, dir, kDirBuffer)) {
        FS_TRACE_MAX("FS_Cache::extractResults", "FS_Cache::extractResults - findPathById() failed! extract interrupted!\n");
        result = QUERY_CACHE_INVALID;
        break;
      }
      const int index = checkPathDriveListEx(dir, pathDrives, mdLocalDriveGroup, caseSensitive);
      if (index != lastIndex) {
        // The mount exclusions depend only on the drive entry, so they are rebuilt when the index
        // changes and not for each directory.
        mounts.clear();
        if (index >= 0) PathHelper::buildExcludeList(drives, pathDrives[static_cast<size_t>(index)], mounts);
        lastIndex = index;
      }
      // A directory counts when it is below an included path, not below an excluded one, and,
      // unless all drives are local, belongs to a walked local path without lying under one of
      // that path's mount exclusions. With all drives local the mount test is skipped, and index
      // and mounts play no part.
      emitted = (allDrivesLocal_ || (index >= 0 && !checkPathList(dir, mounts, caseSensitive, false))) &&
                checkPathList(dir, includes, caseSensitive, false) &&
                !(!excludes.empty() && checkPathList(dir, excludes, caseSensitive, false));
      dirPath = dir;
      // Adds the separator only where it is missing: "/usr" becomes "/usr/" while the root "/"
      // stays as it is. The file name can then be appended directly.
      if (dirPath.empty() || dirPath.back() != PathHelper::PathSeparator) dirPath += PathHelper::PathSeparator;
    }
    if (!emitted) continue;
    const wchar_t* name = files.getFieldAsString(L"FILENAME");
    const wchar_t* md5 = files.getFieldAsString(L"MD5");
    const uint32_t attr = static_cast<uint32_t>(files.getFieldAsInt32(L"ATTR"));
    const uint32_t crc32 = static_cast<uint32_t>(files.getFieldAsInt32(L"CRC32"));
    const uint32_t q32 = static_cast<uint32_t>(files.getFieldAsInt32(L"Q32"));
    // With a hash set in place a file is reported only if its checksums are found there. If the
    // scan stored checksums they are taken from the record; otherwise they are computed from the
    // file now.
    if (filtered) {
      FileChecksumInfo sums;
      sums.flags = FS_CHECKSUM_CRC32 | FS_CHECKSUM_Q32 | FS_CHECKSUM_MD5;
      if (wantChecksums_) {
        sums.valid = true;
        sums.crc32 = crc32;
        sums.q32 = q32;
        sums.md5 = wchar_t2md5(md5 ? md5 : L"0");
      } else if (!(attr & FSA_LINK)) {
        // Regular files only: the computation refuses anything else and keeps the zeros. The
        // budget holds while a file is read: some files of /proc read without end.
        const std::string full = toNarrow((dirPath + (name ? name : L"")).c_str());
        // The start time and budget are those of the whole extraction, so reading one file cannot
        // claim a fresh time limit. Paths of 1024 bytes or more are not read and go to the lookup
        // with the sums as initialized.
        if (full.size() < 1024 && computeFileChecksumInfo(sums, full.c_str(), start, timeout) == FS_CHECKSUM_TIMED_OUT) {
          FS_TRACE_MAX("FS_Cache::extractResults", "FS_Cache::extractResults - timed out!\n");
          result = QUERY_TIMED_OUT;
          break;
        }
      }
      if (!hashBox_->find(sums)) continue;
    }
    // The checksums come from the record, also when the hash lookup used sums computed just above.
    writer.addRecord(dirPath.c_str(), name, files.getFieldAsInt64(L"SIZE"), attr, md5, crc32, q32);
  }
  // The cursor keeps no criteria that end with this call.
  files.setCriteria(nullptr, 1);
  return result;
}

// Returns 0 with the text in out, or 1 on failure, in which case out is left untouched.
int chPathCommand::execute(ExpValue& left, ExpValue& right, ExpValue& out) {
  if (right.getType() != ExpValue::STRING) {
    FS_TRACE_MAX("chPathCommand::execute", "chPathCommand::execute - args not valid!\n");
    return 1;
  }
  FS_Table* table = cache_ ? cache_->directoriesTable() : nullptr;
  wchar_t dir[kDirBuffer];
  bool found = false;
  if (table) {
    // A record set of its own is opened because this runs while the extraction evaluates the
    // criteria, and moving one of the cache's shared cursors would disturb that loop. It is closed
    // before the result is examined, so the failure return needs no clean-up.
    RecordSet rs = table->openRecordSet();
    found = cache_->findPathById(rs, static_cast<unsigned>(left.getNumericValue()), dir, kDirBuffer);
    table->closeRecordSet(rs);
  }
  if (!found) {
    FS_TRACE_MAX("chPathCommand::execute", "chPathCommand::execute - findPathById(...) failed!\n");
    return 1;
  }
  wchar_t* full = getFullPathName(dir, right.getStringValue());
  if (!full) {
    FS_TRACE_MAX("chPathCommand::execute", "chPathCommand::execute - getFullPathName(...) failed!\n");
    return 1;
  }
  out = ExpValue();
  out.setType(ExpValue::STRING);
  out.setStringValue(full);
  // The joined path belongs to this call and is released once out has been given the text.
  free(full);
  return 0;
}

// The return code tells only whether both arguments were text; whether the type matches is the
// number in out. A file of another type therefore gives 0 in out and still returns 0, while a
// non-text argument returns 1 and leaves out as it was.
int chTypeCommand::execute(ExpValue& left, ExpValue& right, ExpValue& out) {
  int rc = 1;
  if (left.getType() != ExpValue::STRING || right.getType() != ExpValue::STRING) {
    FS_TRACE_MAX("chTypeCommand::execute", "chTypeCommand::execute - args not valid!\n");
  } else {
    // The checker takes a list of types, so the single type on the right is wrapped in a list of
    // one.
    StringList list;
    list.insert(right.getStringValue());
    out = ExpValue();
    out.setNumericValue(checker_.check(left.getStringValue(), list) ? 1 : 0);
    rc = 0;
  }
  FS_TRACE_MAX("chTypeCommand::execute", "chTypeCommand::execute - exit. [retValue is %d]\n", rc);
  return rc;
}
