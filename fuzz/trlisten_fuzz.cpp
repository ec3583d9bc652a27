// Feeds arbitrary trace-utility option texts to the flag/value splitter.
#include <cstdint>
#include <string>

#include "common/mem/zormem.h"
#include "common/ut/start/trlisten.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // The copy supplies the terminating zero that the raw input lacks; c_str() carries no length, so
  // an embedded zero ends the text early.
  std::string text(reinterpret_cast<const char*>(data), size);
  char* name = nullptr;
  char* value = nullptr;
  if (getFlagAndValue(text.c_str(), &name, &value) == 0) {
    // After a zero return both results are released here, and either may still be null.
    if (name) zorFree(name, __FILE__, __LINE__);
    if (value) zorFree(value, __FILE__, __LINE__);
  }
  return 0;
}
