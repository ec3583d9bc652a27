// The scan cache's directory tree: lookups between full paths and directory ids along the
// hash indexes, removal of subtrees, and building a subtree into the tables from the file
// system.
#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

bool FS_Cache::lookupText(RecordSet& rs, Criterion c, const wchar_t* field, Field* variable, const wchar_t* key,
                          bool caseSensitive) {
  lookupValue_ = ExpValue();
  lookupValue_.setType(ExpValue::STRING);
  lookupValue_.setNValueString(field);
  lookupValue_.setStringValue(key);
  static_cast<TextField*>(variable)->value(key);
  CriteriaEvaluator* e = cacheLookupCriteria_[c].get();
  e->setHashInfo(lookupValue_);
  return rs.setCriteria(e, caseSensitive ? 1 : 0) && rs.moveFirst();
}

bool FS_Cache::lookupInt(RecordSet& rs, Criterion c, const wchar_t* field, Field* variable, uint32_t key) {
  lookupValue_ = ExpValue();
  lookupValue_.setType(ExpValue::NUMERIC);
  lookupValue_.setNValueString(field);
  lookupValue_.setNumericValue(static_cast<long long>(key));
  static_cast<Int32Field*>(variable)->value(key);
  CriteriaEvaluator* e = cacheLookupCriteria_[c].get();
  e->setHashInfo(lookupValue_);
  return rs.setCriteria(e, 1) && rs.moveFirst();
}

bool FS_Cache::findPathByName(RecordSet& leaf, RecordSet& parents, const wchar_t* path, bool caseSensitive) {
  if (!cacheInitialized_ || !path) return false;
  std::vector<std::wstring> prefixes, names;
  PathHelper::pathReducer(path, prefixes, names);
  if (names.empty()) return false;
  for (bool m = lookupText(leaf, BY_PATHNAME, L"PATHNAME", vPathName_, names[0].c_str(), caseSensitive); m;
       m = leaf.moveNext()) {
    uint32_t parent = static_cast<uint32_t>(leaf.getFieldAsInt32(L"PARENTID"));
    if (names.size() == 1) {
      if (parent == 0) return true;
      continue;
    }
    // Up the parent links; the chain ends at a record with parent 0, the last component.
    bool found = false;
    for (size_t i = 1; i < names.size(); ++i) {
      if (!lookupInt(parents, BY_ID, L"ID", vId_, parent)) break;
      const wchar_t* name = parents.getFieldAsString(L"PATHNAME");
      if (!name || wcsvccmp(name, names[i].c_str(), caseSensitive) != 0) break;
      parent = static_cast<uint32_t>(parents.getFieldAsInt32(L"PARENTID"));
      if (i + 1 == names.size()) {
        found = parent == 0;
        break;
      }
    }
    // The leaf cursor's criteria stay those of its own lookup.
    static_cast<TextField*>(vPathName_)->value(names[0].c_str());
    if (found) return true;
  }
  return false;
}

bool FS_Cache::findPathById(RecordSet& directories, unsigned id, wchar_t* out, unsigned capacity) {
  if (!out || capacity == 0) return false;
  out[0] = L'\0';
  uint32_t current = id;
  bool first = true;
  while (true) {
    if (pathByIdMemo_.size() > 32) pathByIdMemo_.clear();
    auto it = pathByIdMemo_.find(static_cast<int32_t>(current));
    if (it == pathByIdMemo_.end()) {
      if (!lookupInt(directories, BY_ID, L"ID", vId_, current)) break;
      const wchar_t* name = directories.getFieldAsString(L"PATHNAME");
      if (!name) break;
      // Names are bounded as the memo's buffers are: 1,024 characters.
      std::wstring n(name, wcsnlen(name, 1024));
      it = pathByIdMemo_
               .emplace(static_cast<int32_t>(directories.getFieldAsInt32(L"ID")),
                        std::make_pair(n, static_cast<uint32_t>(directories.getFieldAsInt32(L"PARENTID"))))
               .first;
    }
    const std::wstring& name = it->second.first;
    const uint32_t parent = it->second.second;
    if (name.empty()) break;
    if (!first && name.back() != L'/' && !wcs_stringCat(L"/", out, capacity)) break;
    if (!wcs_stringCat(name.c_str(), out, capacity)) break;
    first = false;
    if (parent == 0) return out[0] != L'\0';
    current = parent;
  }
  return false;
}

void FS_Cache::removeFiles(FS_Table* files, unsigned directoryId) {
  if (!files || !cacheInitialized_) return;
  RecordSet rs = files->openRecordSet();
  for (bool m = lookupInt(rs, BY_PATHID, L"PATHID", vPathId_, directoryId); m; m = rs.moveNext()) rs.remove();
  files->closeRecordSet(rs);
  if (!rs.empty()) FS_TRACE_MAX("FS_Cache::removeFiles", "FS_Cache::removeFiles - closeRecordSet failed!\n");
}

void FS_Cache::removeTree(FS_Table* directories, FS_Table* files, unsigned directoryId) {
  if (!directories || !cacheInitialized_) return;
  RecordSet rs = directories->openRecordSet();
  // The children first: collected, since the recursion reuses the lookup variables.
  std::vector<uint32_t> children;
  for (bool m = lookupInt(rs, BY_PARENTID, L"PARENTID", vParentId_, directoryId); m; m = rs.moveNext())
    children.push_back(static_cast<uint32_t>(rs.getFieldAsInt32(L"ID")));
  // A record that names itself its parent would recurse without end.
  for (uint32_t child : children)
    if (child != directoryId) removeTree(directories, files, child);
  removeFiles(files, directoryId);
  if (lookupInt(rs, BY_ID, L"ID", vId_, directoryId)) rs.remove();
  directories->closeRecordSet(rs);
  if (!rs.empty()) FS_TRACE_MAX("FS_Cache::removeTree", "FS_Cache::removeTree - closeRecordSet failed!\n");
  pathByIdMemo_.clear();
}

namespace {

// False when the record could not be written (a full disk): the tables then no longer
// hold the tree (files under a folder without a record would be answered as a complete
// tree that is not), and the cache is given up.
bool insertDirectory(RecordSet& directories, uint32_t id, const wchar_t* name, uint32_t parent, uint32_t time) {
  directories.setFieldAsInt32(L"ID", id);
  directories.setFieldAsString(L"PATHNAME", name);
  directories.setFieldAsInt32(L"PARENTID", parent);
  directories.setFieldAsInt32(L"CREATIONTIME", time);
  return directories.insert();
}

}  // namespace

void FS_Cache::leaveOut(const std::string& entry, const char* why) {
  ++leftOut_;
  if (leftOutNames_.size() < kLeftOutNamesKept) leftOutNames_.push_back(toWideNaming(entry.c_str()));
  FS_TRACE_MIN("FS_Cache::scan", "FS_Cache::scan - '%s' left out: %s (%u left out so far)\n", entry.c_str(), why,
               leftOut_);
}

int FS_Cache::build(PathDrive& path, RecordSet& directories, unsigned& idCounter, RecordSet& files,
                    RecordSet& parents, std::vector<PathInfo>& includes, std::vector<PathInfo>& excludes,
                    bool caseSensitive, int timeout) {
  FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - entry.");
  int result = 0;
  const wchar_t* p = path.path.getPathName();
  if (!cacheInitialized_ || !p) return 0;
  const std::wstring copy = p;
  // A path the scan would not take is no record either: its id could not give it back.
  if (copy.size() >= kPathLimit) {
    leaveOut(toNarrow(copy.c_str()), "its path is 1024 characters or longer");
    return 0;
  }
  std::vector<std::wstring> fulls, names;
  PathHelper::pathReducer(copy.c_str(), fulls, names);
  uint32_t parentId = 0;
  size_t i = 0;
  for (; i < fulls.size(); ++i) {
    if (findPathByName(directories, parents, fulls[i].c_str(), caseSensitive)) {
      parentId = static_cast<uint32_t>(directories.getFieldAsInt32(L"ID"));
      break;
    }
  }
  for (size_t j = i; j-- > 0;) {
    uint32_t id = ++idCounter;
    if (!insertDirectory(directories, id, names[j].c_str(), parentId, 0)) {
      FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - a folder record could not be written\n");
      return QUERY_CACHE_INVALID;
    }
    parentId = id;
  }
  FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - scan %S dir", copy.c_str());
  if (!findPathByName(directories, parents, copy.c_str(), caseSensitive)) {
    FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - exit. [retValue is %d]\n", result);
    return result;
  }
  // The path's own record is the parent of what the scan finds.  After the caller removed
  // the path's tree it is the record inserted last (the counter's value); a path that was
  // not removed first keeps its record, and the counter would name another folder.
  const int ownId = static_cast<int>(directories.getFieldAsInt32(L"ID"));
  directories.setFieldAsInt32(L"CREATIONTIME", getCurrentTime());
  if (!directories.update()) {
    FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - the folder's time could not be written\n");
    return QUERY_CACHE_INVALID;
  }
  if (!excludes.empty() && checkPathList(copy.c_str(), excludes, caseSensitive, path.path.getRecursive())) {
    FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - path '%S' excluded!\n", copy.c_str());
  } else if (fs_isValidPath(copy.c_str())) {
    result = scan(path, directories, idCounter, files, ownId, includes, excludes, caseSensitive, timeout, 4);
  } else {
    FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - '%S' is a symbolic link or is not a directory!\n", copy.c_str());
  }
  FS_TRACE_MAX("FS_Cache::build", "FS_Cache::build - exit. [retValue is %d]\n", result);
  return result;
}

int FS_Cache::scan(PathDrive& directory, RecordSet& directories, unsigned& idCounter, RecordSet& files, int parentId,
                   std::vector<PathInfo>& includes, std::vector<PathInfo>& excludes, bool caseSensitive,
                   int timeLeft, int depth) {
  FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - scan - ENTRY [deep %d]", depth);
  if (timeLeft < 1) return FS_WALK_TIMEOUT;
  const wchar_t* p = directory.path.getPathName();
  if (!p) return 0;
  const std::wstring path = p;
  if (path.size() >= kPathLimit) {
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - path too long\n");
    leaveOut(toNarrow(path.c_str()), "its path is 1024 characters or longer");
    return 0;
  }
  const bool recursive = directory.path.getRecursive();
  const unsigned mbLength = static_cast<unsigned>(path.size() * 3 + 1);
  pathBuffer_.alloc(mbLength, false);
  char* narrow = pathBuffer_.data();
  {
    std::string n = toNarrow(path.c_str());
    if (n.size() >= mbLength) n.resize(mbLength - 1);
    memcpy(narrow, n.c_str(), n.size() + 1);
  }
  const wchar_t* fs = directory.drive.getFileSystem();
  if (fs && wcscmp(fs, L"dfs") == 0) {
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - get a path on 'dfs' filesystem\n");
    char* fileSet = FileSystemHelper::dfs_mount(narrow);
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - fset value for '%s' path is %s\n", narrow, fileSet ? fileSet : "(none)");
    bool local = true;
    if (fileSet) {
      local = FileSystemHelper::isLocalFileSet(fileSet, "FS_Cache::scan");
      delete[] fileSet;
    }
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - isLocal value for '%s' path is %s\n", narrow, local ? "true" : "false");
    const bool remote = directory.drive.getDriveType() == mdRemoteDrive;
    const bool add = (!remote && local) || (remote && !local);
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - bAddRecord value for '%s' path is %s\n", narrow, add ? "true" : "false");
  }
  if (depth > 0)
    FS_TRACE_MID("FS_Cache::scan", "FS_Cache::scan - scanning %s dir", narrow);
  else
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - scanning %s dir", narrow);

  struct dirent** entries = nullptr;
  int n = ::scandir(narrow, &entries);
  if (n < 0) {
    FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - scandir error opening '%s' path!\n", narrow);
    return 0;
  }
  const uint32_t start = getTickCount();
  std::wstring prefix = path;
  if (prefix.empty() || prefix.back() != L'/') prefix += L'/';
  const std::string narrowPrefix = toNarrow(prefix.c_str());
  const bool included = includes.empty() || checkPathList(path.c_str(), includes, caseSensitive, false);
  const bool excluded = !excludes.empty() && checkPathList(path.c_str(), excludes, caseSensitive, false);
  int rc = 0;
  int i = n - 1;
  for (; i >= 0 && rc == 0; --i) {
    const std::string entryName = entries[i]->d_name;
    std::wstring name = toWide(entryName.c_str());
    free(entries[i]);
    entries[i] = nullptr;
    if (name.empty()) {
      FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - file name len is 0. file skipped!\n");
      if (!entryName.empty()) leaveOut(narrowPrefix + entryName, "its name converts to nothing in this locale");
      continue;
    }
    FsFileInfo info;
    info.setFilePath(prefix.c_str());
    info.setFileName(name.c_str());
    // The entry's own values, by its name as the file system has it: a name the locale
    // cannot convert is cut, and the cut name may be another file's.
    const std::string narrowFull = narrowPrefix + entryName;
    info.updateInfoAt(narrowFull.c_str());
    const uint32_t attr = info.getAttr();
    if ((attr & FSA_DIRECTORY) && !(attr & FSA_LINK)) {
      // "." and "..", and the folders of a path that is not recursive, are no records:
      // taken as files they would be answered as files of the folder, which the live walk
      // of the same query never gives.
      if (name == L"." || name == L".." || !recursive) continue;
      if (prefix.size() + name.size() >= kPathLimit) {
        FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - path too long!\n");
        leaveOut(narrowFull, "its path is 1024 characters or longer");
        continue;
      }
      // A folder is scanned by its converted name: one that does not convert back would
      // be another folder, or none.
      if (toNarrow(name.c_str()) != entryName) {
        leaveOut(narrowFull, "its name cannot be converted in this locale");
        continue;
      }
      const std::wstring child = prefix + name;
      if (!excludes.empty() && checkPathList(child.c_str(), excludes, caseSensitive, true)) {
        FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - path '%S' excluded!\n", child.c_str());
        continue;
      }
      const uint32_t id = ++idCounter;
      if (!insertDirectory(directories, id, name.c_str(), static_cast<uint32_t>(parentId), getCurrentTime())) {
        FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - a folder record could not be written\n");
        rc = QUERY_CACHE_INVALID;
        continue;
      }
      PathDrive sub(PathInfo(child.c_str(), recursive), directory.drive);
      const int left = static_cast<int>(start + static_cast<uint32_t>(timeLeft) - getTickCount());
      rc = scan(sub, directories, idCounter, files, static_cast<int>(id), includes, excludes, caseSensitive, left,
                depth > 0 ? depth - 1 : 0);
      continue;
    }
    if (!included || excluded) continue;
    files.setFieldAsString(L"FILENAME", name.c_str());
    files.setFieldAsInt64(L"SIZE", info.getSize());
    files.setFieldAsInt32(L"ATTR", attr);
    files.setFieldAsInt32(L"PATHID", static_cast<uint32_t>(parentId));
    if (wantChecksums_) {
      // Checksums of regular files only; every other entry keeps the zeros of a link: a
      // FIFO would block the read for ever and a device read without end. The budget holds
      // while a file is read: some files of /proc read without end.
      FileChecksumInfo sums;
      sums.flags = FS_CHECKSUM_CRC32 | FS_CHECKSUM_Q32 | FS_CHECKSUM_MD5;
      if ((attr & FSA_REGULAR) && narrowFull.size() < kPathLimit &&
          computeFileChecksumInfo(sums, narrowFull.c_str(), start, timeLeft) == FS_CHECKSUM_TIMED_OUT) {
        FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - the time budget ended in the checksum of '%s'\n",
                     narrowFull.c_str());
        rc = FS_WALK_TIMEOUT;
        break;
      }
      wchar_t md5[33];
      md52wchar_t(sums.md5, md5);
      files.setFieldAsString(L"MD5", md5);
      files.setFieldAsInt32(L"CRC32", sums.crc32);
      files.setFieldAsInt32(L"Q32", sums.q32);
    } else {
      files.setFieldAsString(L"MD5", L"0");
      files.setFieldAsInt32(L"CRC32", 0);
      files.setFieldAsInt32(L"Q32", 0);
    }
    if (!files.insert()) {
      FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - a file record could not be written\n");
      rc = QUERY_CACHE_INVALID;
    }
  }
  for (; i >= 0; --i) free(entries[i]);
  free(entries);
  FS_TRACE_MAX("FS_Cache::scan", "FS_Cache::scan - exit. [retValue is %d] [deep %d]\n", rc, depth);
  return rc;
}
