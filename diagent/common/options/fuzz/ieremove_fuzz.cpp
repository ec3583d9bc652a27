// The removal of a directory exclusion from an include-exclude file the options name
// (INCLEXCL): the file found by its place in the options' list (ieFileName), read in the
// local code set or, with a byte-order mark, as UTF-16 and written back in its own
// encoding (removeFromUnicodeFile).
//
// Input: byte 0 bits 0-1 the file's form (0 the bytes as they are, 1 the text as UTF-16
// little-endian with its mark, 2 big-endian, 3 the bytes behind a little-endian mark),
// bit 2 the removal names the second file of the list (the first is a file that holds
// only a comment); then the pattern up to a line feed; the rest is the file's text.
//
// Properties: a removal that fails or finds nothing leaves the file byte for byte as it
// was; one that succeeds makes it no longer.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/opt/optstore.h"
#include "diagent/common/options/ieoptfile.h"
#include "fuzz/fuzz_util.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string utf16(const std::string& text, bool little) {
  std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
  for (char c : text) {
    out.push_back(little ? c : '\0');
    out.push_back(little ? '\0' : c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool localeSet = setlocale(LC_ALL, "C.UTF-8") != nullptr;
  (void)localeSet;
  const std::string& dir = zorfuzz::TempDir("ieremove");
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  if (nl == std::string::npos) return 0;
  std::string pattern = rest.substr(0, nl);
  pattern.resize(std::strlen(pattern.c_str()));
  if (pattern.empty() || pattern.size() > 1000) return 0;
  const std::string text = rest.substr(nl + 1);
  const int form = data[0] & 3;
  const std::string bytes = form == 0   ? text
                            : form == 1 ? utf16(text, true)
                            : form == 2 ? utf16(text, false)
                                        : std::string("\xFF\xFE") + text;
  const std::string first = dir + "/first.ie", second = dir + "/second.ie";
  const char comment[] = "* nothing\n";
  if (!zorfuzz::WriteFile(first, comment, sizeof comment - 1) || !zorfuzz::WriteFile(second, comment, sizeof comment - 1))
    return 0;

  clientOptions o;
  if (!o.usable()) return 0;
  std::snprintf(o.clientDir, sizeof o.clientDir, "%s", dir.c_str());
  std::strcpy(o.serverName, "STANDIN");
  o.validMode = VM_SYSFILE;  // INCLEXCL stands in the system options file
  if (o.optValidateOption(first.c_str(), "INCLEXCL", 1, 1, SRC_FILE) != 0 ||
      o.optValidateOption(second.c_str(), "INCLEXCL", 1, 1, SRC_FILE) != 0)
    return 0;
  const bool useSecond = (data[0] & 4) != 0;
  const std::string& file = useSecond ? second : first;
  if (!zorfuzz::WriteFile(file, bytes.data(), bytes.size())) return 0;
  char keyword[] = "EXCLUDE.DIR";
  const int rc = ieRemoveExcludeDirFromFile(&o, keyword, pattern.data(), useSecond ? 5 : 4);
  const std::string after = readAll(file);
  if (rc != 0 && after != bytes) __builtin_trap();
  if (rc == 0 && after.size() >= bytes.size()) __builtin_trap();
  return 0;
}
