// The minimal-configuration start file as the agent reads it: arbitrary bytes in a
// ".tmp" file.  The text read holds no line ends, no more bytes than the file, and is
// found among the arguments where the launcher puts it.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/mem/zormem.h"
#include "diagent/agent/agentmain.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string path = zorfuzz::TempDir("agentstart") + "/start.tmp";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  std::string a0 = "zoragent", a1 = "", a2 = "0", a3 = "-optfile=x", a4 = "", a5 = path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  if (diMinimalConfigArgument(6, argv) != argv[5]) __builtin_trap();
  if (diMinimalConfigArgument(5, argv) != nullptr) __builtin_trap();
  char* text = nullptr;
  if (!diReadMinimalConfig(path.c_str(), &text)) return 0;
  if (!text) __builtin_trap();
  const size_t n = strlen(text);
  if (n > size || memchr(text, '\n', n) || memchr(text, '\r', n)) __builtin_trap();
  zorFree(text, __FILE__, __LINE__);
  return 0;
}
