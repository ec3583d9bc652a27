// Server-style entries into a directory tree, then the walk, the listing and the
// missing-directory search over it.  Input: one settings byte (bit 0 names the tree
// ".[Root]", so the backslash splits too; bit 1 switches the alternate-name mode on
// after the inserts; bit 2 makes the lookups case-insensitive), then lines: "d" and a
// directory path, or "f", a directory path, a tab and a file name.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/tree/dirtree.h"
#include "common/filem/fmname.h"

namespace {

struct Entry {
  bool file;
  std::string dir, name;
};

int countAll(fileSpec_t*, Attrib*, void* ctx1, void*) {
  ++*static_cast<long*>(ctx1);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t settings = data[0];
  PrivDirTree* t = dtCreate(1, (settings & 1) ? ".[Root]" : "fuzz");
  if (!t) return 0;
  std::vector<Entry> entries;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line.find('\0') != std::string::npos) continue;
    Attrib a{};
    a.size = line.size();
    if (line[0] == 'f') {
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      Entry e{true, line.substr(1, tab - 1), line.substr(tab + 1)};
      if (dtInsFile(t, e.dir.c_str(), e.name.c_str(), &a, entries.size()) != 0) __builtin_trap();
      entries.push_back(e);
    } else if (line[0] == 'd') {
      Entry e{false, line.substr(1), ""};
      a.type = ATTR_KIND_DIR;
      if (dtInsDir(t, e.dir.c_str(), &a, nullptr, entries.size()) < 0) __builtin_trap();
      entries.push_back(e);
    }
  }
  if (settings & 2) dtSetUseAltName(t, 1);
  const int cs = (settings & 4) ? 0 : 1;

  // Everything inserted is found again.
  for (const Entry& e : entries) {
    if (dtStrtExam(t, e.dir.c_str(), 1) != 1) __builtin_trap();
    if (e.file && !(settings & 2) && dtFindFile(t, e.dir.c_str(), e.name.c_str(), nullptr, 1) != 1) __builtin_trap();
    std::vector<char> missing(e.dir.size() + 1);
    int rc = dtFindMissingDir(t, e.dir.c_str(), missing.data(), cs);
    if (rc != 0 && rc != DT_RC_MISSING) __builtin_trap();
    if (strlen(missing.data()) > e.dir.size()) __builtin_trap();
    dtStrtExam(t, e.dir.c_str(), cs);
    while (dtGetNext(t, DT_FILES, nullptr, nullptr)) {
    }
  }

  // The walk of the root directory.
  fileSpec_t* fname = fmNewFileSpec("/fs", "", "");
  if (fname) {
    long calls = 0;
    if (dtWalk(t, fname, countAll, &calls, nullptr) != 0) __builtin_trap();
    fmDeleteFileSpec(fname);
  }

  // The listing stays within its buffers and ends with one of its codes.
  char path[DT_LIST_PATH];
  const char* name = nullptr;
  int depth = 0, last = 0;
  uint32_t listed = 0;
  int rc = dtGetSubDir(t, path, &name, nullptr, nullptr, &depth, &last);
  while (rc == 0) {
    ++listed;
    if (strlen(path) >= DT_LIST_PATH || depth < 0 || depth >= DT_LIST_DEPTH || !name) __builtin_trap();
    rc = dtGetSubDir(nullptr, path, &name, nullptr, nullptr, &depth, &last);
  }
  if (rc != RC_NO_MORE && rc != DT_RC_TOO_DEEP) __builtin_trap();
  if (listed > dtCountSubDirs(t)) __builtin_trap();
  if (rc == RC_NO_MORE && listed != dtCountSubDirs(t)) __builtin_trap();
  dtDestroy(t);
  return 0;
}
