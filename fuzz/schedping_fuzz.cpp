// Feeds arbitrary first verbs of a server contact to the session requestor's check:
// only a schedule ping is taken, and never more bytes than the verb has, than arrived
// or than the saved block holds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ba/listen/sessreq.h"
#include "common/ut/base/byteorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  std::vector<unsigned char> verb(data, data + size);
  unsigned char copy[SR_SAVED_VERB_MAX];
  size_t copied = 99;
  int rc = srTakeSchedPing(verb.empty() ? nullptr : verb.data(), verb.size(), copy, &copied);
  if (rc != 0) {
    if (rc != 136 || copied != 0) __builtin_trap();
    return 0;
  }
  if (size < 4 || copied > size || copied > SR_SAVED_VERB_MAX || copied < 4) __builtin_trap();
  const bool extended = GetTwo(data) == 0 && data[2] == 8;
  if (!extended && (data[2] != VB_CSSchedPing || copied > GetTwo(data))) __builtin_trap();
  if (memcmp(copy, data, copied) != 0) __builtin_trap();
  for (size_t i = copied; i < SR_SAVED_VERB_MAX; ++i)
    if (copy[i] != 0) __builtin_trap();
  return 0;
}
