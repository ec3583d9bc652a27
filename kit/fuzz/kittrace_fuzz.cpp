// Feeds arbitrary NTXTRACE_* settings (and the file size and count) to the kit's trace:
// the settings are put in the environment, the trace is turned on from them, a few records
// are written (rolling the file over when the size is small), and the trace is turned off.
// The input is a list of settings separated by NUL bytes: the first byte of each chooses
// the variable, the rest is its value.
//
// Properties: YES (in any case) sets a flag's bit, NO clears it, anything else leaves it;
// no component or no type set means all; the count is kept within 1 to 1,000, and no
// more backups than it are made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "kit/core/runtime/ntxtrace.h"

namespace {

struct Var {
  const char* name;
  unsigned bit;
  int kind;  // 0 component, 1 type, 2 option, 3 size, 4 count
};
const Var kVars[] = {
    {"NTXTRACE_COMMON", 0x1, 0},    {"NTXTRACE_ASN", 0x2, 0},         {"NTXTRACE_KRY", 0x4, 0},
    {"NTXTRACE_DB", 0x8, 0},        {"NTXTRACE_VAL", 0x10, 0},        {"NTXTRACE_CMS", 0x20, 0},
    {"NTXTRACE_SSL", 0x40, 0},      {"NTXTRACE_QEM", 0x80, 0},        {"NTXTRACE_DIR", 0x100, 0},
    {"NTXTRACE_PKCS11", 0x200, 0},  {"NTXTRACE_CAPI", 0x800, 0},      {"NTXTRACE_CRX", 0x1000, 0},
    {"NTXTRACE_ENTRY", NTXTRACE_TYPE_ENTRY | NTXTRACE_TYPE_EXIT, 1},   {"NTXTRACE_MESSAGE", NTXTRACE_TYPE_MESSAGE, 1},
    {"NTXTRACE_EXCEPTION", NTXTRACE_TYPE_EXCEPTION, 1},                {"NTXTRACE_KRYALGORITHM", NTXTRACE_TYPE_KRYALGORITHM, 1},
    {"NTXTRACE_VALCHAIN", NTXTRACE_TYPE_VALCHAIN, 1},                  {"NTXTRACE_NOBUFFERING", NTXTrace::OPTION_NOBUFFERING, 2},
    {"NTXTRACE_NOCOPY", NTXTrace::OPTION_NOCOPY, 2},                   {"NTX_TRACE_FILE_SIZE", 0, 3},
    {"NTX_TRACE_FILE_NUMBER", 0, 4},
};
constexpr size_t kVarCount = sizeof kVars / sizeof kVars[0];

bool is(const std::string& v, const char* word) {
  if (v.size() != strlen(word)) return false;
  for (size_t i = 0; i < v.size(); i++) {
    char c = v[i] >= 'a' && v[i] <= 'z' ? static_cast<char>(v[i] - 32) : v[i];
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::string dir = zorfuzz::TempDir("kittrace");
  const std::string file = dir + "/trace.bin";
  for (const Var& v : kVars) unsetenv(v.name);
  // The values in force: the last setting of each variable, up to its first NUL.
  std::string value[kVarCount];
  bool set[kVarCount] = {};
  for (const std::string& s : zorfuzz::Split(data, size, '\0', 64)) {
    if (s.empty()) continue;
    const size_t i = static_cast<unsigned char>(s[0]) % kVarCount;
    set[i] = true;
    setenv(kVars[i].name, s.c_str() + 1, 1);
    // The last piece may hold zero bytes; the variable ends at the first, so the
    // expectation is computed from what the environment holds.
    const char* held = getenv(kVars[i].name);
    value[i] = held ? held : "";
  }
  unsigned components = 0, types = 0, options = 0;
  unsigned long fileSize = NTXTrace::defaultFileSize, count = 2;
  for (size_t i = 0; i < kVarCount; i++) {
    if (!set[i]) continue;
    const Var& v = kVars[i];
    unsigned* bits = v.kind == 0 ? &components : v.kind == 1 ? &types : &options;
    if (v.kind <= 2) {
      if (is(value[i], "YES")) *bits |= v.bit;
      else if (is(value[i], "NO")) *bits &= ~v.bit;
    } else if (!value[i].empty()) {
      (v.kind == 3 ? fileSize : count) = static_cast<unsigned long>(atol(value[i].c_str()));
    }
  }
  if (components == 0) components = 0xFFFFFFFFu;
  if (types == 0) types = 0xFFFFFFFFu;
  const unsigned long kept = count == 0 ? 1 : count > 1000 ? 1000 : count;
  {
    NTXTrace t(0, 0, 0, nullptr);
    if (t.turnOnEnvWithFile(file.c_str())) {
      if (t.d_componentMask.load() != components || t.d_typeMask.load() != types || t.getOptions() != options ||
          t.getFileSize() != fileSize || t.getFileCount() != kept)
        __builtin_trap();
      // A few records; a small size rolls the file over.
      if (fileSize < 100000) t.setFileSize(1 + fileSize % 4096);
      std::string text(300, 'r');
      for (int i = 0; i < 12; i++) t.write(NTXTRACE_COMP_COMMON, __FILE__, __LINE__, NTXTRACE_TYPE_MESSAGE, text.data(), text.size());
      t.turnOff();
      struct stat st;
      if (stat((file + "." + std::to_string(kept + 1)).c_str(), &st) == 0) __builtin_trap();
    }
  }
  for (const Var& v : kVars) unsetenv(v.name);
  zorfuzz::EmptyDir(dir);
  return 0;
}
