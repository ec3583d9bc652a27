// Path functions of the kit's system layer.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "kit/core/runtime/ntxsyslayer.h"

namespace {

char* store(char* out, const std::string& s) {
  memmove(out, s.c_str(), s.size() + 1);
  return out;
}

// Replaces every occurrence of what by with, searching again from each replacement.
void collapse(std::string& s, const char* what, const char* with) {
  const size_t wl = strlen(what);
  size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) s.replace(pos, wl, with);
}

}  // namespace

char* ntx_getcwd(char* buffer) {
  if (!buffer) return nullptr;
  if (!getcwd(buffer, NTX_PATH_MAX)) return nullptr;
  size_t n = strlen(buffer);
  if (n == 0 || buffer[n - 1] != '/') {
    buffer[n] = '/';
    buffer[n + 1] = '\0';
  }
  return buffer;
}

int ntx_chdir(const char* path) {
  if (!path) return -1;
  return chdir(path) == 0 ? 0 : -1;
}

char* ntx_fullpath(char* out, const char* path) {
  if (!out || !path || strlen(path) > NTX_PATH_MAX) return nullptr;
  std::string s;
  if (path[0] != '/') {
    char cwd[NTX_PATH_MAX + 1];
    if (!ntx_getcwd(cwd)) return nullptr;
    s = cwd;
  }
  s += path;
  collapse(s, "//", "/");
  collapse(s, "/./", "/");
  size_t pos = 0;
  while ((pos = s.find("/../", pos)) != std::string::npos) {
    if (pos == 0) {
      s.erase(0, 3);  // the root's parent is the root
      continue;
    }
    size_t start = s.rfind('/', pos - 1);
    if (start == std::string::npos) start = 0;
    s.erase(start, pos + 3 - start);
    pos = start;
  }
  return store(out, s);
}

// The parent of the folder that holds the core library of the system library folder;
// null when that library cannot be resolved.
char* ntx_installpath(char* out) {
  if (!out) return nullptr;
  char lib[PATH_MAX];
  if (!realpath("/usr/lib/amd64/libntx8cms_64.so", lib)) return nullptr;
  char dir[NTX_PATH_MAX + 1];
  ntx_dirname(dir, lib);
  size_t n = strlen(dir);
  if (n > 1 && dir[n - 1] == '/') dir[n - 1] = '\0';
  return ntx_dirname(out, dir);
}

char* ntx_tmpdir(char* out) {
  if (!out) return nullptr;
  return store(out, "/tmp/");
}

char* ntx_filename(char* out, const char* path) {
  if (!out || !path) return nullptr;
  const char* slash = strrchr(path, '/');
  return store(out, slash ? slash + 1 : path);
}

char* ntx_dirname(char* out, const char* path) {
  if (!out || !path) return nullptr;
  const char* slash = strrchr(path, '/');
  if (!slash) return store(out, "./");
  return store(out, std::string(path, slash + 1));
}

char* ntx_basename(char* out, const char* path) {
  if (!out || !path) return nullptr;
  const char* slash = strrchr(path, '/');
  const char* last = slash ? slash + 1 : path;
  const char* dot = strrchr(last, '.');
  return store(out, dot ? std::string(path, dot) : std::string(path));
}

char* ntx_extnname(char* out, const char* path) {
  if (!out || !path) return nullptr;
  const char* slash = strrchr(path, '/');
  const char* last = slash ? slash + 1 : path;
  const char* dot = strrchr(last, '.');
  return store(out, dot ? dot : "");
}
