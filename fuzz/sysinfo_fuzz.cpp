// Feeds arbitrary option files to the system-information report's file copy with the
// secret values masked, and each of their lines to the masking itself.  Lines are read
// as the options-file reader reads them: a keyword, blanks, the value to the end of the
// line.  A line whose keyword names a secret option (or, unknown to the table, ends in
// PASSWORD) and that has a value must come out as everything before the value and
// "********"; every other line comes out unchanged.  So no secret value survives the mask,
// however long its line or whichever blanks it uses.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/opt/base/optshared.h"
#include "common/ut/start/sysinfo.h"
#include "fuzz/fuzz_util.h"

namespace {

bool blank(char c) { return c != '\n' && std::isspace(static_cast<unsigned char>(c)); }

// The expected copy of one line (without its line end).
std::string expected(const std::string& line, bool* secret) {
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  size_t kw = i;
  while (i < line.size() && !blank(line[i])) ++i;
  size_t kwLen = i - kw;
  while (i < line.size() && blank(line[i])) ++i;
  const bool secretKeyword = optIsSecretKeyword(line.c_str() + kw, kwLen) ||
                             (kwLen >= 8 && strncasecmp(line.c_str() + kw + kwLen - 8, "PASSWORD", 8) == 0);
  *secret = secretKeyword && i < line.size();
  return *secret ? line.substr(0, i) + "********" : line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  const std::string& dir = zorfuzz::TempDir("sysinfo");
  std::string path = dir + "/zor.opt";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);

  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  if (!out) return 0;
  siWriteFile(path.c_str(), "r", out, true);
  fclose(out);
  std::string got(buf, len);
  free(buf);

  // Texts with zero bytes are copied only up to them: compared only without.
  if (text.find('\0') != std::string::npos) return 0;
  std::string want;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    bool last = nl == std::string::npos;
    std::string line = text.substr(at, last ? std::string::npos : nl - at);
    bool secret = false;
    std::string e = expected(line, &secret);
    want += e;
    if (!last || secret) want += '\n';

    std::string one = line + (last ? "" : "\n");
    bool masked = siMaskSecretOption(&one);
    if (masked != secret || one != e + (last && !secret ? "" : "\n")) __builtin_trap();
    at = last ? text.size() : nl + 1;
  }
  want += '\n';
  if (got != want) __builtin_trap();
  return 0;
}
