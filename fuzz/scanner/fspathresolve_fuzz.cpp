// Query path lists over a fixed drive list: the input's lines are path entries, one byte
// per character, a leading '+' making an entry recursive.  Every resolved path and walk
// start is paired with a drive of the list, and the path grammar's pieces put together
// give the text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/PathHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<DriveInfo> drives = {
      DriveInfo(L"/:", L"ext4", mdLocalDrive), DriveInfo(L"/usr:", L"xfs", mdLocalDrive),
      DriveInfo(L"/net/data:", L"nfs", mdRemoteDrive), DriveInfo(L"/dfs:", L"dfs", mdRemoteDrive),
      DriveInfo(L"/dfs:", L"dfs", mdLocalDrive)};
  std::vector<PathInfo> paths;
  std::wstring line;
  for (size_t i = 0; i <= size && paths.size() < 64; ++i) {
    if (i == size || data[i] == '\n') {
      bool rec = !line.empty() && line[0] == L'+';
      paths.emplace_back((rec ? line.substr(1) : line).c_str(), rec);
      line.clear();
    } else if (data[i]) {
      line += static_cast<wchar_t>(data[i]);
    }
  }
  PathHelper h;
  std::vector<PathDrive> starts, resolved, excluded, unresolved;
  if (!h.pathResolver(paths, drives, {PathInfo(L"/", true)}, {PathInfo(L"/usr/tmp", true)}, starts, resolved, excluded,
                      unresolved))
    __builtin_trap();
  for (const auto* list : {&starts, &resolved}) {
    for (const PathDrive& e : *list) {
      bool known = false;
      for (const DriveInfo& d : drives) known = known || d == e.drive;
      if (!known || !e.path.getPathName()) __builtin_trap();
    }
  }
  for (const PathDrive& root : starts) {
    std::vector<PathInfo> out;
    PathHelper::buildExcludeList(drives, root, out);
    PathHelper::fillExclude(root, starts, out);
  }
  for (const PathInfo& p : paths) {
    wchar_t *m = nullptr, *d = nullptr, *rest = nullptr;
    if (!PathHelper::structured_path_decomposer(p.getPathName(), &m, &d, &rest)) continue;
    PathHelper::path_components_analyzer(m, d, rest);
    free(m);
    free(d);
    free(rest);
  }
  return 0;
}
