#include "scanner/fsscan/fscommon/Walk.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cwchar>
#include <string>

#include "scanner/fsscan/fscommon/DynamicBuffer.h"
#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

CriteriaEvaluator::CriteriaEvaluator(const wchar_t* criteria)
    : analyzer_(std::make_unique<SyntaxAnalyzer>()), criteria_(criteria ? criteria : L"") {
  ready_ = criteria != nullptr;
}

bool CriteriaEvaluator::setFields(Fields* fields) {
  if (!ready_ || !fields) return false;
  fields_ = fields;
  return true;
}

bool CriteriaEvaluator::setVariables(Fields* variables) {
  if (!ready_ || !variables) return false;
  variables_ = variables;
  return true;
}

bool CriteriaEvaluator::addCmd(const wchar_t* name, char result, char left, char right, BinaryCmd* handler) {
  return analyzer_ && SyntaxAnalyzer::addCmdToken(name, static_cast<unsigned char>(result),
                                                  static_cast<unsigned char>(left), static_cast<unsigned char>(right),
                                                  handler);
}

bool CriteriaEvaluator::addCmd(const wchar_t* name, char result, char operand, UnaryCmd* handler) {
  return analyzer_ &&
         SyntaxAnalyzer::addCmdToken(name, static_cast<unsigned char>(result), static_cast<unsigned char>(operand), handler);
}

bool CriteriaEvaluator::findCmd(const wchar_t* name, char left, char right) const {
  return analyzer_ &&
         SyntaxAnalyzer::findCmdToken(name, static_cast<unsigned char>(left), static_cast<unsigned char>(right));
}

bool CriteriaEvaluator::findCmd(const wchar_t* name, char operand) const {
  return analyzer_ && SyntaxAnalyzer::findCmdToken(name, static_cast<unsigned char>(operand));
}

int CriteriaEvaluator::check(Fields* fields, Fields* variables, bool caseSensitive) {
  if (!ready_) return -1;
  Fields* f = fields ? fields : fields_;
  Fields* v = variables ? variables : variables_;
  if (firstCheck_) {
    parseFailed_ = analyzer_->parse(criteria_.c_str(), f, v, result_, caseSensitive);
    firstCheck_ = false;
  } else {
    parseFailed_ = analyzer_->parse(f, v, result_, caseSensitive);
  }
  if (parseFailed_) return -1;
  return result_.getType() == ExpValue::NUMERIC && result_.getNumericValue() != 0 ? 1 : 0;
}

const ExpValue* CriteriaEvaluator::getHashInfo() {
  if (!ready_ || !fields_) return nullptr;
  if (!hashAsked_) {
    hashAsked_ = true;
    if (firstCheck_) {
      analyzer_->noExecute = true;
      parseFailed_ = analyzer_->parse(criteria_.c_str(), fields_, variables_, result_, true);
      analyzer_->noExecute = false;
      firstCheck_ = false;
    }
    ExpValue v;
    if (analyzer_->getHashValue(v)) hashInfo_ = std::make_unique<ExpValue>(v);
  }
  return hashInfo_.get();
}

bool CriteriaEvaluator::setHashInfo(const ExpValue& value) {
  if (!ready_) return false;
  hashInfo_ = std::make_unique<ExpValue>(value);
  hashAsked_ = true;
  return true;
}

int fpPathCommand::execute(ExpValue&, ExpValue&, ExpValue& out) {
  out = ExpValue();
  out.setType(ExpValue::STRING);
  if (file) {
    // A record without a path or a name has no full path: the empty string stays.
    wchar_t* full = getFullPathName(file->getPath(), file->getName());
    if (full) out.setStringValue(full);
    free(full);
  }
  return 0;
}

int fpTypeCommand::execute(ExpValue& left, ExpValue& right, ExpValue& out) {
  if (left.getType() != ExpValue::STRING || right.getType() != ExpValue::STRING) {
    FS_TRACE_MAX("fpTypeCommand::execute", "fpTypeCommand::execute - args not valid!\n");
    return 1;
  }
  StringList list;
  list.insert(right.getStringValue());
  out = ExpValue();
  out.setNumericValue(checker_.check(left.getStringValue(), list) ? 1 : 0);
  return 0;
}

FileProcessor::FileProcessor(const wchar_t* criteria, bool caseSensitive)
    : FileProcessor(criteria, caseSensitive, CHECK_NONE, nullptr) {}

FileProcessor::FileProcessor(const wchar_t* criteria, bool caseSensitive, unsigned checksumMask, FileHashBlackBox* box)
    : caseSensitive_(caseSensitive), checksumMask_(checksumMask), box_(box) {
  fields_.add(L"FILENAME", FT_TEXT);
  fields_.add(L"SHORTFILENAME", FT_TEXT);
  fields_.add(L"SIZE", FT_INT64);
  fields_.add(L"ATTR", FT_INT32);
  fields_.add(L"PATHID", FT_INT32);
  fields_.add(L"MD5", FT_TEXT);
  fields_.add(L"CRC32", FT_INT32);
  fields_.add(L"Q32", FT_INT32);
  evaluator_ = std::make_unique<CriteriaEvaluator>(criteria);
  evaluator_->addCmd(L"path", 1, 0, 1, &path_);
  evaluator_->addCmd(L"type", 0, 1, 1, &type_);
  evaluator_->setFields(&fields_);
}

bool FileProcessor::satisfyCriteria(const FsFileInfo& file, const FileChecksumInfo& checksums, const wchar_t* shortName) {
  static_cast<TextField*>(fields_.name(L"FILENAME"))->value(file.getName() ? file.getName() : L"");
  if (shortName) static_cast<TextField*>(fields_.name(L"SHORTFILENAME"))->value(shortName);
  static_cast<Int64Field*>(fields_.name(L"SIZE"))->value(file.getSize());
  static_cast<Int32Field*>(fields_.name(L"ATTR"))->value(file.getAttr());
  static_cast<TextField*>(fields_.name(L"MD5"))->value(L"0");
  static_cast<Int32Field*>(fields_.name(L"CRC32"))->value(0);
  static_cast<Int32Field*>(fields_.name(L"Q32"))->value(0);
  path_.file = &file;
  bool ok = evaluator_->check(caseSensitive_) == 1 && (!box_ || box_->find(checksums));
  path_.file = nullptr;
  return ok;
}

bool fs_isValidPath(const wchar_t* path) {
  if (!path) {
    FS_TRACE_MAX("::fs_isValidPath", "::isValidPath - path name specified is null\n");
    return false;
  }
  char* p = myWcsToMbs(path);
  struct stat st;
  bool ok = p && lstat(p, &st) == 0;
  int err = errno;
  delete[] p;
  if (!ok) {
    FS_TRACE_MAX("::fs_isValidPath", "::isValidPath - error %u opening '%S' path\n", static_cast<unsigned>(err), path);
    return false;
  }
  return S_ISDIR(st.st_mode);
}

int scandir(const char* directory, struct dirent*** entries) {
  if (!directory || !entries) return -1;
  DIR* d = opendir(directory);
  if (!d) {
    FS_TRACE_MAX("::scandir", "::scandir CAN'T OPEN %s dir", directory);
    return -1;
  }
  struct dirent** list = nullptr;
  int n = 0;
  auto fail = [&](const char* text) {
    FS_TRACE_MIN("::scandir", "%s", text);
    for (int i = 0; i < n; ++i) free(list[i]);
    free(list);
    closedir(d);
    return -1;
  };
  while (struct dirent* e = readdir(d)) {
    struct dirent** grown = static_cast<struct dirent**>(realloc(list, sizeof *list * static_cast<size_t>(n + 1)));
    if (!grown) return fail("::scandir - *namelist == NULL!\n");
    list = grown;
    size_t len = e->d_reclen > sizeof(struct dirent) ? e->d_reclen : sizeof(struct dirent);
    list[n] = static_cast<struct dirent*>(malloc(len));
    if (!list[n]) return fail("::scandir - (*namelist)[i] == NULL!\n");
    memcpy(list[n], e, e->d_reclen < len ? e->d_reclen : len);
    ++n;
  }
  if (closedir(d) != 0 || n == 0) {
    for (int i = 0; i < n; ++i) free(list[i]);
    free(list);
    return -1;
  }
  *entries = list;
  return n;
}

namespace {

// The folder path and the entry name of the walk, reused for every folder and entry and grown
// only when a longer text arrives.  One set for the process: one walk at a time.
DynamicBuffer<char> g_walkPath;
DynamicBuffer<wchar_t> g_walkName;
// An entry's full path, wide and as the file system has it; each is used before the walk
// into a subfolder takes it over.
std::wstring g_entryPath;
std::string g_entryBytes;

// path in the locale's multibyte form in g_walkPath; empty when memory runs out.  The room
// is the locale's longest character per character: at three bytes a character of four
// would be cut and another folder listed.
const char* narrowInBuffer(const std::wstring& path) {
  const size_t room = path.size() * MB_CUR_MAX + 1;
  if (!g_walkPath.alloc(static_cast<unsigned>(room + 2), false)) return "";
  memset(g_walkPath.data(), 0, room + 2);  // a cut conversion stays terminated
  wcstombs(g_walkPath.data(), path.c_str(), room);
  return g_walkPath.data();
}

// name in wide form in g_walkName (what converted before a fault); empty when memory runs out.
const wchar_t* wideInBuffer(const char* name) {
  const size_t n = strlen(name);
  if (!g_walkName.alloc(static_cast<unsigned>((n + 3) * sizeof(wchar_t)), false)) return L"";
  wmemset(g_walkName.data(), 0, n + 3);
  mbstowcs(g_walkName.data(), name, n + 1);
  return g_walkName.data();
}

// An entry the walk does not take: traced by its path, and reported.
void leaveOut(WalkLeftOut* leftOut, const std::string& path, const char* why) {
  FS_TRACE_MIN("::fs_scan", "::fs_scan - '%s' left out: %s\n", path.c_str(), why);
  if (leftOut) leftOut->leaveOut(path, why);
}

constexpr const char* kTooLong = "its path is 1024 characters or longer";

// On a "dfs" file system (*dfsMode set), whether the folder narrow's records are taken: a
// local drive takes those of local file sets, a remote one the others.  Elsewhere true.
bool dfsAddsRecords(const PathDrive& root, const std::string& narrow, bool* dfsMode) {
  const wchar_t* fs = root.drive.getFileSystem();
  if (!fs || wcscmp(fs, L"dfs") != 0) return true;
  FS_TRACE_MAX("::fs_scan", "::fs_scan - get a path on 'dfs' filesystem\n");
  char* fileSet = FileSystemHelper::dfs_mount(narrow.c_str());
  FS_TRACE_MAX("::fs_scan", "::fs_scan - fset value for '%s' path is %s\n", narrow.c_str(), fileSet ? fileSet : "(null)");
  bool local = true;
  if (fileSet) {
    local = FileSystemHelper::isLocalFileSet(fileSet, "::fs_scan");
    delete[] fileSet;
  }
  FS_TRACE_MAX("::fs_scan", "::fs_scan - isLocal value for '%s' path is %s\n", narrow.c_str(), local ? "true" : "false");
  const bool remote = root.drive.getDriveType() == mdRemoteDrive;
  const bool addRecord = (!remote && local) || (remote && !local);
  FS_TRACE_MAX("::fs_scan", "::fs_scan - bAddRecord value for '%s' path is %s\n", narrow.c_str(),
               addRecord ? "true" : "false");
  *dfsMode = true;
  return addRecord;
}

}  // namespace

int fs_build(FsResultSetWriter* writer, FileProcessor* processor, const PathDrive& root,
             const std::vector<PathInfo>& includes, const std::vector<PathInfo>& excludes, bool caseSensitive,
             int budgetMs, WalkLeftOut* leftOut) {
  const wchar_t* path = root.path.getPathName();
  if (!path) return FS_WALK_DONE;
  if (!excludes.empty() && checkPathList(path, excludes, caseSensitive, root.path.getRecursive())) {
    FS_TRACE_MAX("::fs_build", "::fs_build - path '%S' excluded!\n", path);
    return FS_WALK_DONE;
  }
  if (!fs_isValidPath(path)) {
    FS_TRACE_MAX("::fs_build", "::fs_build - '%S' is a symbolic link or is not a directory!\n", path);
    return FS_WALK_DONE;
  }
  return fs_scan(writer, processor, root, includes, excludes, caseSensitive, budgetMs, leftOut);
}

namespace {
// folder/name as the file system has it, in g_entryBytes.
const std::string& joinedBytes(const std::string& folder, const char* name) {
  std::string& out = g_entryBytes;
  out.assign(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The checksum flags of a processor's mask.
unsigned checksumFlags(unsigned mask) {
  unsigned flags = 0;
  if (mask & FileProcessor::CHECK_CRC32) flags |= FS_CHECKSUM_CRC32;
  if (mask & FileProcessor::CHECK_Q32) flags |= FS_CHECKSUM_Q32;
  if (mask & FileProcessor::CHECK_MD5) flags |= FS_CHECKSUM_MD5;
  return flags;
}
}  // namespace

int fs_scan(FsResultSetWriter* writer, FileProcessor* processor, const PathDrive& root,
            const std::vector<PathInfo>& includes, const std::vector<PathInfo>& excludes, bool caseSensitive,
            int budgetMs, WalkLeftOut* leftOut) {
  if (budgetMs < 1) return FS_WALK_TIMEOUT;
  if (!writer || !processor || !root.path.getPathName()) return FS_WALK_DONE;
  const std::wstring path = root.path.getPathName();
  const bool recursive = root.path.getRecursive();
  if (path.size() >= 1024) {
    FS_TRACE_MAX("::fs_scan", "::fs_scan - path too long\n");
    leaveOut(leftOut, toNarrow(path.c_str()), kTooLong);
    return FS_WALK_DONE;
  }
  // Kept past the walks below, which take the buffer over.
  const std::string narrow = narrowInBuffer(path);
  bool dfsMode = false;
  const bool addRecord = dfsAddsRecords(root, narrow, &dfsMode);
  struct dirent** entries = nullptr;
  int n = ::scandir(narrow.c_str(), &entries);
  if (n < 0) {
    FS_TRACE_MAX("::fs_scan", "::fs_scan - scandir error opening '%s' path!\n", narrow.c_str());
    return FS_WALK_DONE;
  }
  const uint32_t start = getTickCount();
  std::wstring prefix = path;
  if (prefix.empty() || prefix.back() != L'/') prefix += L'/';
  const bool included = includes.empty() || checkPathList(path.c_str(), includes, caseSensitive, false);
  const bool excluded = !excludes.empty() && checkPathList(path.c_str(), excludes, caseSensitive, false);
  FileChecksumInfo sums;
  sums.flags |= checksumFlags(processor->checksumMask());
  int rc = FS_WALK_DONE;
  // The budget is checked once for each folder, before it is listed (the call below),
  // and while a file's checksum is read.
  for (int i = n - 1; i >= 0 && rc == FS_WALK_DONE; --i) {
    // Taken over by a walk below: used only before it.
    const wchar_t* name = wideInBuffer(entries[i]->d_name);
    const size_t nameLength = wcslen(name);
    if (nameLength == 0) {
      FS_TRACE_MAX("::fs_scan", "::fs_scan - file name len is 0. file skipped!\n");
      continue;
    }
    if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
    if (nameLength + prefix.size() >= 1024) {
      leaveOut(leftOut, joinedBytes(narrow, entries[i]->d_name), kTooLong);
      continue;
    }
    std::wstring& full = g_entryPath;
    full.assign(prefix).append(name);
    if (!excludes.empty() && checkPathList(full.c_str(), excludes, caseSensitive, true)) continue;
    FsFileInfo record;
    record.setFilePath(prefix.c_str());
    record.setFileName(name);
    // The entry's own values, by its name as the file system has it: a name the locale
    // cannot convert is cut, and the cut name may be another file's.
    const char* entryName = entries[i]->d_name;
    const std::string& narrowFull = joinedBytes(narrow, entryName);
    record.updateInfoAt(narrowFull.c_str());
    const uint32_t attr = record.getAttr();
    if ((attr & FSA_DIRECTORY) && !(attr & FSA_LINK)) {
      // A folder is walked by its converted name: one that does not convert back would be
      // another folder, or none.
      char* back = myWcsToMbs(name);
      const bool sameName = back && strcmp(entryName, back) == 0;
      delete[] back;
      if (recursive && !sameName) {
        leaveOut(leftOut, narrowFull, "its name cannot be converted in this locale");
        continue;
      }
      if (recursive) {
        PathDrive sub(PathInfo(full.c_str(), true), root.drive);
        int left = budgetMs - static_cast<int>(getTickCount() - start);
        rc = fs_scan(writer, processor, sub, includes, excludes, caseSensitive, left, leftOut);
      }
      continue;
    }
    if (!included || excluded) continue;
    // Checksums are taken of regular files only: reading a FIFO or a device would block the
    // walk or never end.  Every other entry has the zero values of a link, never the values
    // of the file before it.
    sums.crc32 = sums.q32 = 0;
    sums.md5 = u_int128{};
    sums.valid = false;
    if (sums.flags && (attr & FSA_REGULAR)) {
      // The budget holds while a file is read: a file that reads without end (as some of
      // /proc do) would otherwise hold the walk for ever.  The file is read by its own name.
      const bool timedOut = narrowFull.size() < 1024 &&
                            computeFileChecksumInfo(sums, narrowFull.c_str(), start, budgetMs) == FS_CHECKSUM_TIMED_OUT;
      if (timedOut) {
        FS_TRACE_MAX("::fs_scan", "::fs_scan - the time budget ended in a file's checksum\n");
        rc = FS_WALK_TIMEOUT;
        break;
      }
    }
    if (processor->satisfyCriteria(record, sums) && (!dfsMode || addRecord)) writer->addRecord(record);
  }
  for (int i = 0; i < n; ++i) free(entries[i]);
  free(entries);
  return rc;
}
