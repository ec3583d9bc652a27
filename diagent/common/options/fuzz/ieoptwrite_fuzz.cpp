// The options-file editor's writing half over an arbitrary system options file: a
// statement written into the current server's stanza (or at the end of the file), in its
// narrow and its wide form, and the GUI's preparation of a statement, which writes an
// include or exclude or removes a directory exclusion from the file again.
//
// First input byte: bits 0-1 the call (0 ieWriteToOptFile, 1 its wide form, 2 and 3
// iePrepareStatement), bits 2-4 the keyword (or, for the preparation, bit 2 include and
// bits 3-4 the kind: 0, 2 archive, 6 directory), then the pattern up to a line feed; the
// rest is the system options file of the server "STANDIN".
//
// Properties: a statement written is in the file afterwards, on a line of its own, and
// the rest of the file is kept; a file that was not rewritten is left as it was.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "diagent/common/options/ieoptfile.h"
#include "fuzz/fuzz_util.h"

namespace {

const char* const kKeywords[] = {"EXCLUDE",     "INCLUDE",        "EXCLUDE.DIR", "INCLUDE.ARCHIVE",
                                 "EXCLUDE.FS",  "EXCLUDE.BACKUP", "EXCLUDE.FILE", "INCLUDE.FS"};
const unsigned char kKinds[] = {0, 2, 6, 0};

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The statement stands on a line of its own.
bool holdsLine(const std::string& file, const std::string& line) {
  for (size_t at = file.find(line); at != std::string::npos; at = file.find(line, at + 1)) {
    const size_t end = at + line.size();
    if ((at == 0 || file[at - 1] == '\n') && (end == file.size() || file[end] == '\n' || file[end] == '\r'))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool localeSet = setlocale(LC_ALL, "C.UTF-8") != nullptr;
  (void)localeSet;
  const std::string& dir = zorfuzz::TempDir("ieoptwrite");
  const std::string sys = dir + "/zor.sys";
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  if (nl == std::string::npos) return 0;
  std::string pattern = rest.substr(0, nl);
  pattern.resize(std::strlen(pattern.c_str()));  // the calls take it as a C string
  if (pattern.size() > 1000) return 0;
  const std::string file = rest.substr(nl + 1);
  if (!zorfuzz::WriteFile(sys, file.data(), file.size())) return 0;

  clientOptions o;
  if (!o.usable()) return 0;
  std::strcpy(o.serverName, "STANDIN");
  std::snprintf(o.clientDir, sizeof o.clientDir, "%s", dir.c_str());
  const int call = data[0] & 3;
  char keyword[32];
  std::snprintf(keyword, sizeof keyword, "%s", kKeywords[(data[0] >> 2) & 7]);
  char ieFile[1284] = "";
  int listed = 0;
  int rc = 0;
  std::string written;  // the statement the call writes, when it writes one
  if (call == 0) {
    rc = ieWriteToOptFile(&o, keyword, pattern.data(), ieFile, listed);
    written = std::string(keyword) + " \"" + pattern + "\"";
  } else if (call == 1) {
    wchar_t wide[1024];
    const size_t n = mbstowcs(wide, pattern.c_str(), 1023);
    if (n == static_cast<size_t>(-1)) return 0;
    wide[n] = L'\0';
    rc = ieWriteToOptFile(&o, keyword, wide, ieFile, listed);
    written = std::string(keyword) + " \"" + pattern + "\"";
  } else {
    const unsigned char type = (data[0] >> 2) & 1;
    const unsigned char kind = kKinds[(data[0] >> 3) & 3];
    if (type == 1 && kind == 6) {
      // A directory exclusion to remove: the store holds it, the text is its statement.
      AddExcludeDir(&o, pattern.c_str(), 0);
      std::string text = "EXCLUDE.DIR \"" + pattern + "\"";
      char alternative[] = "";
      rc = iePrepareStatement(&o, nullptr, text.data(), alternative, type, kind);
    } else {
      rc = iePrepareStatement(&o, nullptr, pattern.data(), nullptr, type, kind);
      written = std::string(type == 1 ? (kind == 2 ? "INCLUDE.ARCHIVE" : "INCLUDE")
                                      : (kind == 2 ? "EXCLUDE.ARCHIVE" : kind == 6 ? "EXCLUDE.DIR" : "EXCLUDE")) +
                " \"" + pattern + "\"";
    }
  }
  if (ieFile[0] != '\0' && std::strlen(ieFile) >= sizeof ieFile) __builtin_trap();
  const std::string after = readAll(sys);
  if (rc == 0 && !written.empty()) {
    if (!holdsLine(after, written)) __builtin_trap();
    if (after.size() > file.size() + written.size() + 2) __builtin_trap();
  } else if (rc != 0 && after != file) {
    __builtin_trap();
  }
  return 0;
}
