// The backup-set reader's way past what is no record: verbs are read from the volumes of
// a set (fuzz/pvr_volumes.h: the input's layout and the client's script) as the
// no-query restore reads them, and where a record is no verb, or a verb crossed into a
// volume it does not continue, the reader goes on at the next object header or table of
// contents (skipToNextObject).  At most 256 records are read.
//
// Property: a record the skip hands out is a whole extended verb of one of those three
// kinds, its length the bytes it holds.
#include <cstddef>
#include <cstdint>

#include "common/cu/frame/cuverb.h"
#include "common/ut/DFccBuffer.h"
#include "common/vs/server/vspvrsess.h"
#include "common/vs/server/vsbset.h"
#include "fuzz/pvr_volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorfuzz::ReadVolumes(data, size, [](ZccPvrSession& reader, DFccBuffer& out) {
    for (int n = 0; n < 256; ++n) {
      int rc = reader.readVerb(out);
      if (rc == VS_RC_NOT_A_VERB || rc == VS_RC_SHORT_VOLUME) {
        rc = reader.skipToNextObject(out);
        if (rc == 0) {
          const unsigned code = GetFour(out.base + 4);
          if (out.dataLen < VB_EXT_HDR_LEN || out.base[2] != VB_EXT_MARK || out.base[3] != VB_MAGIC ||
              GetFour(out.base + 8) != out.dataLen ||
              (code != VS_VB_ObjectInsNorm && code != VS_VB_ObjectSetTOC && code != VS_VB_ObjectSetTOCIndex))
            __builtin_trap();
        }
      }
      if (rc != 0) break;
    }
  });
  return 0;
}
