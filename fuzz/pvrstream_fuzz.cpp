// Feeds outside bytes to the backup-set verb stream as the volumes of a set
// (fuzz/pvr_volumes.h: the input's layout and the client's script).  Verbs are read
// until the stream fails, at most 256 of them.
#include <cstddef>
#include <cstdint>

#include "common/ut/DFccBuffer.h"
#include "common/vs/server/vspvrsess.h"
#include "fuzz/pvr_volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorfuzz::ReadVolumes(data, size, [](ZccPvrSession& reader, DFccBuffer& out) {
    for (int n = 0; n < 256; ++n)
      if (reader.readVerb(out) != 0) break;
  });
  return 0;
}
