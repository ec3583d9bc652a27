// Feeds arbitrary verbs to the verb dumper.  The buffer always holds as many bytes as
// its header says, as the session layer guarantees for a received verb.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  std::vector<unsigned char> v(data, data + size);
  if (v.size() < 12) v.resize(12, 0);
  if (v[2] == 8) SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
  else SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  TR_PREFIX = 0;
  trPrintVerb("fuzz", 1, v.data());
  return 0;
}
