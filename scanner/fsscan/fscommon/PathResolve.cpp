#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

const PathVariable path_variables[] = {{L"__LAST_ENTRY__", nullptr, nullptr}};

namespace {

const size_t kBuf = 1024;
const unsigned kTypeBits[] = {1, 2, 4, 8, 16};

bool startsWithFolded(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && fscan::wcsncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::wstring lowerText(const std::wstring& s) {
  std::wstring out = s;
  for (wchar_t& c : out) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
  return out;
}

unsigned groupMask(const std::wstring& word) {
  std::wstring w = lowerText(word);
  if (w == L"$local") return mdLocalDriveGroup;
  if (w == L"$remote") return mdRemoteDriveGroup;
  if (w == L"$all") return mdAllDrives;
  return mdOtherDriveGroup;
}

// A path that can be a candidate: absolute or a pattern, and none of : " > < |.
bool plainPath(const std::wstring& p) {
  if (p.empty() || (p[0] != L'/' && p[0] != L'*' && p[0] != L'?')) return false;
  return p.find_first_of(L":\"><|") == std::wstring::npos;
}

std::wstring withoutDrive(const std::wstring& text) {
  size_t colon = text.find(L':');
  return colon == std::wstring::npos ? text : text.substr(colon + 1);
}

std::wstring driveName(const DriveInfo& d) { return d.getDriveName() ? d.getDriveName() : L""; }

std::wstring mountDirectory(const DriveInfo& d) {
  std::wstring n = driveName(d);
  if (!n.empty() && n.back() == L':') n.pop_back();
  return n;
}

bool sameText(const wchar_t* a, const wchar_t* b) { return a && b ? wcscmp(a, b) == 0 : a == b; }

struct Candidate {
  std::wstring text;
  bool recursive;
  DriveInfo drive;
};

}  // namespace

int checkPathDriveListEx(const wchar_t* path, const std::vector<PathDrive>& list, unsigned mask, bool caseSensitive) {
  int best = -1;
  size_t bestLen = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const PathInfo& p = list[i].path;
    if (!(static_cast<unsigned>(list[i].drive.getDriveType()) & mask) || !p.getPathName()) continue;
    if (!wildvcpathcmp(p.getPathName(), path, p.getRecursive(), caseSensitive)) continue;
    size_t len = wcslen(p.getPathName());
    if (best < 0 || len > bestLen) {
      best = static_cast<int>(i);
      bestLen = len;
    }
  }
  return best;
}

int PathHelper::expand_path_variable(const wchar_t* text, wchar_t* destination, size_t capacity) {
  if (!text || !destination || capacity == 0) return -1;
  std::wstring out;
  for (const wchar_t* p = text; *p;) {
    if (*p == L'%') {
      const wchar_t* end = wcschr(p + 1, L'%');
      if (end) {
        std::wstring name(p + 1, end);
        for (const PathVariable* v = path_variables; wcscmp(v->name, L"__LAST_ENTRY__") != 0; ++v)
          if (!name.empty() && wcsncmp(v->name, name.c_str(), name.size()) == 0) return -1;
        out.append(p, static_cast<size_t>(end - p) + 1);
        p = end + 1;
        if (out.size() >= capacity) return -2;
        continue;
      }
    }
    out += *p++;
    if (out.size() >= capacity) return -2;
  }
  wmemcpy(destination, out.c_str(), out.size() + 1);
  return 0;
}

bool PathHelper::structured_path_decomposer(const wchar_t* text, wchar_t** media, wchar_t** drive, wchar_t** path) {
  if (!text || !media || !drive || !path) return false;
  std::wstring t = text, m = L"$local::", d = L"$all:";
  size_t dc = t.find(L"::");
  if (dc != std::wstring::npos) {
    m = t.substr(0, dc + 2);
    t = t.substr(dc + 2);
  }
  size_t c = t.find(L':');
  if (c != std::wstring::npos) {
    d = t.substr(0, c + 1);
    t = t.substr(c + 1);
  }
  *media = fscan::wcsdup(m.c_str());
  *drive = fscan::wcsdup(d.c_str());
  *path = fscan::wcsdup(t.c_str());
  if (!*media || !*drive || !*path) {
    free(*media);
    free(*drive);
    free(*path);
    *media = *drive = *path = nullptr;
    return false;
  }
  return true;
}

bool PathHelper::path_components_analyzer(const wchar_t* media, const wchar_t* drive, const wchar_t* path) {
  if (!media || !drive || !path) return false;
  static const wchar_t* const kMedia[] = {L"$all::", L"$local::", L"$remote::", L"$other::"};
  static const wchar_t* const kGroups[] = {L"$all:", L"$local:", L"$remote:", L"$other:"};
  bool mediaOk = false, driveOk = drive[0] != L'$';
  for (const wchar_t* m : kMedia) mediaOk = mediaOk || wcscmp(media, m) == 0;
  for (const wchar_t* g : kGroups) driveOk = driveOk || wcscmp(drive, g) == 0;
  return mediaOk && driveOk;
}

std::wstring PathHelper::buildResolvedPath(const std::wstring& text) {
  size_t colon = text.find(L':');
  std::wstring prefix = colon == std::wstring::npos ? L"" : text.substr(0, colon + 1);
  std::wstring rest = colon == std::wstring::npos ? text : text.substr(colon + 1);
  size_t wild = rest.find_first_of(L"*?");
  if (wild == std::wstring::npos) return text;
  size_t slash = rest.rfind(L'/', wild);
  if (slash == std::wstring::npos || slash == 0) return prefix + L"/";
  return prefix + rest.substr(0, slash + 1);
}

bool PathHelper::pathLocation(const wchar_t* path, const std::vector<DriveInfo>& drives) {
  if (!path) return false;
  for (const DriveInfo& d : drives)
    if (d.getDriveName() && startsWithFolded(path, d.getDriveName())) return true;
  return false;
}

bool PathHelper::isValidPath(const std::vector<DriveInfo>& drives, unsigned mask, const wchar_t* path, bool) {
  if (mask == 0) {
    FS_TRACE_MAX("PathHelper::isValidPath", "PathHelper::isValidPath - media not valid!\n");
    return false;
  }
  if (!path) return false;
  for (const DriveInfo& d : drives)
    if ((static_cast<unsigned>(d.getDriveType()) & mask) && d.getDriveName() && startsWithFolded(path, d.getDriveName()))
      return true;
  return false;
}

void PathHelper::pathFilterByDrive(const wchar_t* path, const std::vector<PathInfo>& list, std::vector<PathInfo>& out) {
  if (!path) return;
  std::wstring p = path;
  size_t colon = p.find(L':');
  std::wstring drive = colon == std::wstring::npos ? p : p.substr(0, colon + 1);
  for (const PathInfo& e : list)
    if (e.getPathName() && startsWithFolded(e.getPathName(), drive)) out.push_back(e);
}

bool PathHelper::checkforPathInfo(const std::vector<PathInfo>& list, const PathInfo& path) {
  for (const PathInfo& e : list)
    if (sameText(e.getPathName(), path.getPathName())) return true;
  return false;
}

bool PathHelper::checkforPathDriveList(const std::vector<PathDrive>& list, const PathDrive& pd) {
  for (const PathDrive& e : list)
    if (sameText(e.path.getPathName(), pd.path.getPathName()) &&
        sameText(e.drive.getFileSystem(), pd.drive.getFileSystem()) && e.drive.getDriveType() == pd.drive.getDriveType())
      return true;
  return false;
}

void PathHelper::buildPathList(const std::vector<DriveInfo>& drives, std::vector<PathInfo>& out) {
  for (const DriveInfo& d : drives) out.emplace_back(mountDirectory(d).c_str(), true);
}

void PathHelper::extractPathList(const std::vector<PathDrive>& pathDrives, unsigned mask, std::vector<PathInfo>& out) {
  for (const PathDrive& e : pathDrives)
    if (static_cast<unsigned>(e.drive.getDriveType()) & mask) out.push_back(e.path);
}

void PathHelper::differencePathList(const std::vector<PathInfo>& a, const std::vector<PathInfo>& b,
                                    std::vector<PathInfo>& out) {
  for (const PathInfo& e : a) {
    bool found = false;
    for (const PathInfo& f : b) found = found || e == f;
    if (!found) out.push_back(e);
  }
}

bool PathHelper::removePathListDuplicate(std::vector<PathInfo>& list) { return removeEarlierDuplicates(list); }

void PathHelper::appendPathList(const std::vector<PathInfo>& source, std::vector<PathInfo>& destination, bool skipEqual) {
  FS_TRACE_MAX("PathHelper::appendPathList", "PathHelper::appendPathList - dstPathList size is %d, srcPathList size is %d\n",
               static_cast<int>(destination.size()), static_cast<int>(source.size()));
  removePathListDuplicate(destination);
  for (const PathInfo& e : source) {
    bool equal = false;
    if (skipEqual)
      for (const PathInfo& d : destination) equal = equal || d == e;
    if (!equal) destination.push_back(e);
  }
  FS_TRACE_MAX("PathHelper::appendPathList", "PathHelper::appendPathList - dstPathList new size is %d\n",
               static_cast<int>(destination.size()));
}

namespace {

// Removes covered entries of list; pair(i, j) decides through covers which goes.
// Returns the index to remove for entries i < j, or -1 to keep both.
template <class T, class NameOf, class Eligible, class RecursiveOf>
void accumulate(std::vector<T>& list, bool strict, NameOf nameOf, Eligible eligible, RecursiveOf recursiveOf) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < list.size() && !changed; ++i) {
      for (size_t j = i + 1; j < list.size() && !changed; ++j) {
        if (!eligible(list[i], list[j])) continue;
        std::wstring a = nameOf(list[i]), b = nameOf(list[j]);
        long remove = -1;
        if (a == b) {
          if (strict) remove = static_cast<long>(i);
          else remove = recursiveOf(list[j]) && !recursiveOf(list[i]) ? static_cast<long>(i) : static_cast<long>(j);
        } else if (b.compare(0, a.size(), a) == 0 && b.size() > a.size()) {
          if (strict || recursiveOf(list[i])) remove = static_cast<long>(j);
        } else if (a.compare(0, b.size(), b) == 0 && a.size() > b.size()) {
          if (strict || recursiveOf(list[j])) remove = static_cast<long>(i);
        }
        if (remove >= 0) {
          list.erase(list.begin() + remove);
          changed = true;
        }
      }
    }
  }
}

}  // namespace

void PathHelper::pathAccumulator(const std::vector<PathInfo>& source, std::vector<PathInfo>& destination, bool strict) {
  for (const PathInfo& e : source) destination.push_back(e);
  accumulate(
      destination, strict, [](const PathInfo& p) { return std::wstring(p.getPathName() ? p.getPathName() : L""); },
      [](const PathInfo&, const PathInfo&) { return true; }, [](const PathInfo& p) { return p.getRecursive(); });
}

void PathHelper::pathDriveAccumulator(const std::vector<PathDrive>& source, std::vector<PathDrive>& destination,
                                      bool strict) {
  for (const PathDrive& e : source) destination.push_back(e);
  accumulate(
      destination, strict,
      [](const PathDrive& p) { return std::wstring(p.path.getPathName() ? p.path.getPathName() : L""); },
      [](const PathDrive& a, const PathDrive& b) {
        return a.drive.getDriveType() == b.drive.getDriveType() &&
               sameText(a.drive.getFileSystem(), b.drive.getFileSystem()) && !a.drive.isExcluded() &&
               !b.drive.isExcluded();
      },
      [](const PathDrive& p) { return p.path.getRecursive(); });
  // Of two entries of one drive type and path, the one of the shorter drive name goes.
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < destination.size() && !changed; ++i) {
      for (size_t j = i + 1; j < destination.size() && !changed; ++j) {
        const PathDrive &a = destination[i], &b = destination[j];
        if (a.drive.getDriveType() != b.drive.getDriveType() || !sameText(a.path.getPathName(), b.path.getPathName()))
          continue;
        size_t la = driveName(a.drive).size(), lb = driveName(b.drive).size();
        destination.erase(destination.begin() + static_cast<long>(lb < la ? j : i));
        changed = true;
      }
    }
  }
}

bool PathHelper::fileSystemPathChecker(const wchar_t* path, const std::vector<PathInfo>& includes,
                                       const std::vector<PathInfo>& excludes) {
  if (!path) return false;
  std::wstring p = withoutDrive(path);
  int ex = checkPathListEx(p.c_str(), excludes, true);
  if (ex < 0) return true;
  int in = checkPathListEx(p.c_str(), includes, true);
  if (in < 0) return false;
  return wcslen(includes[static_cast<size_t>(in)].getPathName()) >= wcslen(excludes[static_cast<size_t>(ex)].getPathName());
}

void PathHelper::fileSystemPathDriveListPruning(std::vector<PathDrive>& pathDrives, const std::vector<PathInfo>& includes,
                                                const std::vector<PathInfo>& excludes) {
  FS_TRACE_MAX("PathHelper::fileSystemPathDriveListPruning",
               "PathHelper::fileSystemPathDriveListPruning - entering [list size is %d]...\n",
               static_cast<int>(pathDrives.size()));
  for (size_t i = 0; i < pathDrives.size();) {
    if (fileSystemPathChecker(pathDrives[i].path.getPathName(), includes, excludes)) {
      ++i;
      continue;
    }
    FS_TRACE_MAX("PathHelper::fileSystemPathDriveListPruning",
                 "PathHelper::fileSystemPathDriveListPruning - path name '%S' removed!\n", pathDrives[i].path.getPathName());
    pathDrives.erase(pathDrives.begin() + static_cast<long>(i));
  }
  FS_TRACE_MAX("PathHelper::fileSystemPathDriveListPruning",
               "PathHelper::fileSystemPathDriveListPruning - exit [list size is %d]\n", static_cast<int>(pathDrives.size()));
}

bool PathHelper::unix_path_resolver(const PathInfo& candidate, PathInfo& resolved, PathInfo& walkStart) {
  if (!candidate.getPathName()) return false;
  std::wstring text = candidate.getPathName();
  std::wstring test = text;
  if (candidate.getRecursive()) {
    if (test.empty() || test.back() != L'/') test += L'/';
    test += L'*';
  }
  FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - path to resolve is %S\n", test.c_str());
  size_t colon = test.find(L':');
  if (colon == std::wstring::npos) {
    FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - errors found!\n");
    return false;
  }
  std::wstring dir = test.substr(0, colon), part = test.substr(colon + 1);
  FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - tmpPathName is '%S'\n", part.c_str());
  FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - tmpDrive is '%S'\n", dir.c_str());
  if (startsWithFolded(part, dir)) {
    FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - tmpPathName (include) tmpDrive\n");
  } else {
    FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - tmpPathName (not include) tmpDrive\n");
    if (!wildcasecmp(part.c_str(), dir.c_str(), true)) {
      FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - errors found!\n");
      return false;
    }
    FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - tmpPathName (wild match) tmpDrive\n");
  }
  // Both come out as plain paths, the drive travelling beside them: the walks, the cache's
  // tree and the path lists all compare plain paths.
  const std::wstring path = withoutDrive(text);
  resolved = PathInfo(path.c_str(), candidate.getRecursive());
  std::wstring start = buildResolvedPath(path);
  if (start.size() < dir.size()) start = dir;
  walkStart = PathInfo(start.c_str(), candidate.getRecursive());
  FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - unixResolvedPathInfo is %S\n", path.c_str());
  FS_TRACE_MAX("PathHelper::unix_path_resolver", "PathHelper::unix_path_resolver - unixParentResolvedPathInfo is %S\n",
               start.c_str());
  return true;
}

bool PathHelper::pathResolver(const std::vector<PathInfo>& paths, const std::vector<DriveInfo>& drives,
                              const std::vector<PathInfo>& includes, const std::vector<PathInfo>& excludes,
                              std::vector<PathDrive>& walkStarts, std::vector<PathDrive>& resolved,
                              std::vector<PathDrive>& excluded, std::vector<PathDrive>& unresolved) {
  FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - entering... [pathList size is %d]\n",
               static_cast<int>(paths.size()));
  std::vector<Candidate> found, open;
  for (const PathInfo& entry : paths) {
    if (!entry.getPathName()) continue;
    wchar_t buf[kBuf];
    if (expand_path_variable(entry.getPathName(), buf, kBuf) != 0) continue;
    std::wstring text = buf;
    const bool rec = entry.getRecursive();
    unsigned media = mdLocalDriveGroup;
    std::wstring rest = text;
    size_t dc = text.find(L"::");
    if (dc != std::wstring::npos) {
      media = groupMask(text.substr(0, dc));
      rest = text.substr(dc + 2);
    }
    FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - media: %S, pathName: %S, recursive: %s\n",
                 dc == std::wstring::npos ? L"$local" : text.substr(0, dc).c_str(), rest.c_str(), rec ? "true" : "false");
    std::wstring drive, path = rest;
    size_t c = rest.find(L':');
    if (c != std::wstring::npos) {
      drive = rest.substr(0, c + 1);
      path = rest.substr(c + 1);
    }
    wchar_t* real = nullptr;
    if (PathHelper::buildRealPath(path.c_str(), &real)) {
      path = real;
      FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - real pathName is: %S\n", path.c_str());
    }
    free(real);
    FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - pathName without driver: %S\n", path.c_str());
    size_t before = found.size();
    if (drive.empty() || drive[0] != L'$') {
      if (plainPath(path)) {
        if (drive.empty()) drive = L"?:";
        rest = drive + path;
        FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - drive is '%S'\n", drive.c_str());
        if (drive == L"?:" || drive == L"*:") {
          FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - searchPath is '%S'\n", path.c_str());
          for (size_t i = 0; i < drives.size(); ++i) {
            FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - driveList[%d] is '%S'\n", static_cast<int>(i),
                         driveName(drives[i]).c_str());
            if (!(static_cast<unsigned>(drives[i].getDriveType()) & media)) continue;
            std::wstring cand = driveName(drives[i]) + path;
            if (isValidPath(drives, media, cand.c_str())) found.push_back({cand, rec, drives[i]});
          }
        } else {
          // The drive was found ignoring letter case: the candidate takes the drive's own
          // name, so that a walk start cut back to the mount folder names a real folder.
          DriveHelper dh;
          int at = dh.checkDrive(drives, drive.c_str(), false);
          if (at >= 0 && isValidPath(drives, media, rest.c_str()))
            found.push_back({driveName(drives[static_cast<size_t>(at)]) + path, rec, drives[static_cast<size_t>(at)]});
        }
      }
    } else {
      FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - '%S' received on path: %S\n", drive.c_str(),
                   path.c_str());
      unsigned group = groupMask(drive.substr(0, drive.size() - 1));
      if (plainPath(path) && !drives.empty()) {
        for (const DriveInfo& d : drives) {
          unsigned t = static_cast<unsigned>(d.getDriveType());
          if (!(t & group) || !(t & media)) continue;
          std::wstring cand = driveName(d) + (path[0] == L'/' ? L"" : L"/") + path;
          if (isValidPath(drives, mdAllDrives, cand.c_str())) found.push_back({cand, rec, d});
        }
      }
    }
    if (found.size() == before) open.push_back({rest, rec, DriveInfo()});
  }
  for (unsigned bit : kTypeBits) {
    for (const Candidate& c : found) {
      if (!isValidPath(drives, bit, c.text.c_str())) continue;
      PathInfo res, start;
      if (!unix_path_resolver(PathInfo(c.text.c_str(), c.recursive), res, start)) continue;
      PathDrive r(res, c.drive);
      if (!checkforPathDriveList(resolved, r)) resolved.push_back(r);
      if (fileSystemPathChecker(start.getPathName(), includes, excludes)) {
        PathDrive w(start, c.drive);
        if (!checkforPathDriveList(walkStarts, w)) walkStarts.push_back(w);
      }
    }
    for (const Candidate& c : open) {
      if (!isValidPath(drives, bit, c.text.c_str()) || !fileSystemPathChecker(c.text.c_str(), includes, excludes)) continue;
      PathDrive u(PathInfo(c.text.c_str(), c.recursive), c.drive);
      if (!checkforPathDriveList(unresolved, u)) unresolved.push_back(u);
    }
  }
  excluded.clear();
  FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - list info...\n");
  auto show = [](const char* fmt, const std::vector<PathDrive>& list) {
    for (const PathDrive& e : list)
      FS_TRACE_MAX("PathHelper::pathResolver", fmt, e.path.getPathName(), static_cast<int>(e.drive.getDriveType()),
                   e.drive.getFileSystem() ? e.drive.getFileSystem() : L"");
  };
  show("PathHelper::pathResolver - resolved path [%S] [%d] [%S]\n", resolved);
  show("PathHelper::pathResolver - parent resolved path [%S] [%d] [%S]\n", walkStarts);
  show("PathHelper::pathResolver - excluded path [%S] [%d] [%S]\n", excluded);
  show("PathHelper::pathResolver - unresolved path [%S] [%d] [%S]\n", unresolved);
  FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - list info end\n");
  FS_TRACE_MAX("PathHelper::pathResolver", "PathHelper::pathResolver - exit.\n");
  return true;
}

void PathHelper::reduceDriveList(const std::vector<DriveInfo>& drives, std::vector<DriveInfo>& out, const PathDrive& root) {
  FS_TRACE_MAX("PathHelper::reduceDriveList", "PathHelper::reduceDriveList - entering...\n");
  out = drives;
  const DriveInfo& rd = root.drive;
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < out.size() && !changed; ++i) {
      for (size_t j = i + 1; j < out.size() && !changed; ++j) {
        const DriveInfo &a = out[i], &b = out[j];
        if (!sameText(a.getDriveName(), b.getDriveName())) continue;
        bool neither = !a.isExcluded() && !b.isExcluded();
        long remove = -1;
        if (a.getDriveType() == b.getDriveType()) {
          if (neither && (sameText(a.getFileSystem(), b.getFileSystem()) || sameText(a.getFileSystem(), rd.getFileSystem())))
            remove = static_cast<long>(j);
          else if (neither && sameText(b.getFileSystem(), rd.getFileSystem()))
            remove = static_cast<long>(i);
        } else if (a.getDriveType() == rd.getDriveType()) {
          remove = static_cast<long>(j);
        } else if (b.getDriveType() == rd.getDriveType()) {
          remove = static_cast<long>(i);
        }
        if (remove >= 0) {
          out.erase(out.begin() + remove);
          changed = true;
        }
      }
    }
  }
}

void PathHelper::fillExclude(const PathDrive& root, const std::vector<PathDrive>& pathDrives, std::vector<PathInfo>& out) {
  if (!root.path.getPathName()) return;
  std::wstring r = root.path.getPathName();
  for (const PathDrive& e : pathDrives) {
    if (!e.path.getPathName() || e.drive.getDriveType() != root.drive.getDriveType()) continue;
    std::wstring p = e.path.getPathName();
    if (p.size() > r.size() && p.compare(0, r.size(), r) == 0) out.push_back(e.path);
  }
}

void PathHelper::buildExcludeList(const std::vector<DriveInfo>& drives, const PathDrive& root, std::vector<PathInfo>& out) {
  std::vector<DriveInfo> reduced;
  reduceDriveList(drives, reduced, root);
  std::wstring rp = root.path.getPathName() ? withoutDrive(root.path.getPathName()) : L"";
  while (rp.size() > 1 && rp.back() == L'/') rp.pop_back();
  const size_t n = rp.size();
  const DriveInfo& rd = root.drive;
  long containing = -1;
  for (size_t i = 0; i < reduced.size(); ++i) {
    const DriveInfo& d = reduced[i];
    std::wstring dp = mountDirectory(d);
    const size_t r = dp.size();
    FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - check to exclude [%S] [%d] [%S]...\n",
                 dp.c_str(), static_cast<int>(d.getDriveType()), d.getFileSystem() ? d.getFileSystem() : L"");
    bool sameKind = d.getDriveType() == rd.getDriveType() && sameText(d.getFileSystem(), rd.getFileSystem()) &&
                    !d.isExcluded() && !rd.isExcluded();
    if (n < r) {
      FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - 'tmpPathLen(%d)<tmpDriveLen(%d)'\n",
                   static_cast<int>(n), static_cast<int>(r));
      bool below = dp.compare(0, n, rp) == 0 && (rp == L"/" || dp[n] == L'/');
      if (!below) continue;
      FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - '%S' is substring of '%S'\n", rp.c_str(),
                   dp.c_str());
      if (!sameKind) {
        out.emplace_back(dp.c_str(), true);
        FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList [1] - excluded path for '%S' is '%S'\n",
                     rp.c_str(), dp.c_str());
      }
    } else {
      FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - 'tmpPathLen(%d)>tmpDriveLen(%d)'\n",
                   static_cast<int>(n), static_cast<int>(r));
      if (rp.compare(0, r, dp) == 0) {
        containing = static_cast<long>(i);
        FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - '%S' is substring of '%S'\n", dp.c_str(),
                     rp.c_str());
      }
    }
  }
  FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - maxIndex is %d\n", static_cast<int>(containing));
  if (containing >= 0) {
    const DriveInfo& c = reduced[static_cast<size_t>(containing)];
    if (c.getDriveType() != rd.getDriveType() || !sameText(c.getFileSystem(), rd.getFileSystem())) {
      std::wstring cp = mountDirectory(c);
      out.emplace_back(cp.c_str(), true);
      FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - excluded[2] path for '%S' is '%S'\n",
                   rp.c_str(), cp.c_str());
      return;
    }
  }
  FS_TRACE_MAX("PathHelper::buildExcludeList", "PathHelper::buildExcludeList - not path excluded for maxIndex(%d)\n",
               static_cast<int>(containing));
}
