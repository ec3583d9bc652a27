// Canonical paths: absolute, without "." and ".." components, without repeated or trailing
// separators, and on request with symbolic links resolved.  Texts are handled in buffers of
// 1024 bytes.
#pragma once

#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Drives.h"
#include "scanner/fsscan/fscommon/PathInfo.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

// A path with the drive that holds it.  A copy takes the drive by assignment, so the new
// entry keeps its own excluded flag.
struct PathDrive {
  PathDrive() = default;
  PathDrive(const PathInfo& p, const DriveInfo& d) : path(p), drive(d) {}
  PathDrive(const PathDrive& other) : path(other.path) { drive = other.drive; }
  PathDrive& operator=(const PathDrive& other) = default;
  PathInfo path;
  DriveInfo drive;
};

// A path variable: a name and two further words; the table ends with "__LAST_ENTRY__".
struct PathVariable {
  const wchar_t* name;
  const wchar_t* value;
  const wchar_t* extra;
};
extern const PathVariable path_variables[];

// Index of the longest matching path among the entries whose drive type shares a bit with
// mask, or -1.
int checkPathDriveListEx(const wchar_t* path, const std::vector<PathDrive>& list, unsigned mask, bool caseSensitive);

class PathHelper {
 public:
  explicit PathHelper(int mode = 1) : trace_(TraceWrap::getKivoFs()), mode_(mode) {}
  // The component's tracing object.
  TraceWrap* getTrace() const { return trace_; }
  int mode() const { return mode_; }
  static const wchar_t PathSeparator;

  // The canonical form of path (block), or null: too long, a link that cannot be read, more
  // than 33 components examined for links, or no current folder for a relative path.
  static wchar_t* realPath(const wchar_t* path, bool resolveLinks);
  // The same for a narrow path (array).
  static char* realPath(const char* path, bool resolveLinks);
  // Entries with a wildcard stay as written; the others become realPath(name, true) with
  // their flag, and are dropped when that fails.
  static void buildRealPath(const std::vector<PathInfo>& list, std::vector<PathInfo>& out);
  // A copy of a text with a wildcard, else realPath(text, true) (block); false when null.
  static bool buildRealPath(const wchar_t* text, wchar_t** result);
  // path and its ancestors, longest first, with their last components: for /usr/lib/x the
  // prefixes /usr/lib/x, /usr/lib, /usr, / and the names x, lib, usr, /.
  static void pathReducer(const wchar_t* path, std::vector<std::wstring>& prefixes, std::vector<std::wstring>& names);

  // Resolution of query paths ("[media::][drive:]path") against the drive list into walk
  // starts and resolved paths (plain paths with their drives) and unresolved entries (as
  // written, with no drive), ordered by drive-type bit; true.
  bool pathResolver(const std::vector<PathInfo>& paths, const std::vector<DriveInfo>& drives,
                    const std::vector<PathInfo>& includes, const std::vector<PathInfo>& excludes,
                    std::vector<PathDrive>& walkStarts, std::vector<PathDrive>& resolved,
                    std::vector<PathDrive>& excluded, std::vector<PathDrive>& unresolved);
  // candidate "mountdir:path": the resolved path and the folder a walk starts from, both
  // plain paths (the drive part dropped).
  bool unix_path_resolver(const PathInfo& candidate, PathInfo& resolved, PathInfo& walkStart);
  // Media ("$local::" when none), drive ("$all:" when none) and path (malloc'd).
  static bool structured_path_decomposer(const wchar_t* text, wchar_t** media, wchar_t** drive, wchar_t** path);
  static bool path_components_analyzer(const wchar_t* media, const wchar_t* drive, const wchar_t* path);
  // 0; -1 for a null argument, no room or a defined variable; -2 when it does not fit.
  static int expand_path_variable(const wchar_t* text, wchar_t* destination, size_t capacity);
  // The text up to the folder before its first wildcard: /usr/*/bin gives /usr/.
  static std::wstring buildResolvedPath(const std::wstring& text);

  static bool pathLocation(const wchar_t* path, const std::vector<DriveInfo>& drives);
  static bool isValidPath(const std::vector<DriveInfo>& drives, unsigned mask, const wchar_t* path, bool flag = false);
  static void pathFilterByDrive(const wchar_t* path, const std::vector<PathInfo>& list, std::vector<PathInfo>& out);
  static bool checkforPathInfo(const std::vector<PathInfo>& list, const PathInfo& path);
  static bool checkforPathDriveList(const std::vector<PathDrive>& list, const PathDrive& pathDrive);
  static void buildPathList(const std::vector<DriveInfo>& drives, std::vector<PathInfo>& out);
  static void extractPathList(const std::vector<PathDrive>& pathDrives, unsigned mask, std::vector<PathInfo>& out);
  static void differencePathList(const std::vector<PathInfo>& a, const std::vector<PathInfo>& b, std::vector<PathInfo>& out);
  static void appendPathList(const std::vector<PathInfo>& source, std::vector<PathInfo>& destination, bool skipEqual);
  static bool removePathListDuplicate(std::vector<PathInfo>& list);
  static void pathAccumulator(const std::vector<PathInfo>& source, std::vector<PathInfo>& destination, bool strict);
  static void pathDriveAccumulator(const std::vector<PathDrive>& source, std::vector<PathDrive>& destination, bool strict);
  // Whether path (its drive part dropped) is covered by the includes more closely than by
  // the excludes.
  static bool fileSystemPathChecker(const wchar_t* path, const std::vector<PathInfo>& includes,
                                    const std::vector<PathInfo>& excludes);
  static void fileSystemPathDriveListPruning(std::vector<PathDrive>& pathDrives, const std::vector<PathInfo>& includes,
                                             const std::vector<PathInfo>& excludes);
  // The exclusions of one walk root: drives reduced for it, other roots below it, and
  // mounts of other file systems below it or the containing one.
  static void reduceDriveList(const std::vector<DriveInfo>& drives, std::vector<DriveInfo>& out, const PathDrive& root);
  static void fillExclude(const PathDrive& root, const std::vector<PathDrive>& pathDrives, std::vector<PathInfo>& out);
  static void buildExcludeList(const std::vector<DriveInfo>& drives, const PathDrive& root, std::vector<PathInfo>& out);

 private:
  TraceWrap* trace_;
  int mode_;  // kept, not read
};
