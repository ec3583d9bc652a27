// Block-differential delta: each block of the new file whose signature equals the
// base's signature at the same block number becomes a Copy, any other block Adds.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/dc/checksum.h"
#include "common/dc/dcpriv.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {
constexpr unsigned char kHeader[2] = {0xC5, 0x01};
}

// Cuts the new file into blocks of the size stored in the signature file and reads one stored hash
// per block in step with them, so a block's number is simply its place in both files. The finished
// delta is the header, one command per block and the end mark. An empty new file gives header and
// end mark only.
int dcBlock2Delta(dcObject* obj, const char* signaturePath, const char* newPath, const char* deltaPath, uint64_t size) {
  if (obj == nullptr || signaturePath == nullptr || newPath == nullptr || deltaPath == nullptr) return RC_INVALID_PARM;
  int rc = 0;
  const int sig = dcOpenRead(signaturePath);
  // O_EXCL keeps an existing delta untouched: this failure returns before the cleanup at the
  // bottom, which would otherwise remove a file this call did not make.
  const int delta = open(deltaPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (delta < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcHPCPDiff: ERROR - delta file %s already exists!\n", deltaPath);
    if (sig >= 0) close(sig);
    return DC_RC_DELTA_EXISTS;
  }
  int wrc = 0;
  if (!dcWriteAll(delta, kHeader, 2, &wrc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() bytes '%d' != deltaFileHdrSize '%d' rc=%d\n",
             "dcBlock2Delta", 0, 2, wrc);
    rc = DC_RC_WRITE;
  }
  // Signature or new file that cannot be opened: the delta cannot be built.
  const int src = rc == 0 ? dcOpenRead(newPath) : -1;
  if (rc == 0 && (sig < 0 || src < 0)) rc = DC_RC_MAP;
  uint32_t s = 0;
  // The signature file starts with the block size as four native-order bytes; the 32-byte hashes
  // follow directly.
  if (rc == 0 && dcReadAll(sig, &s, 4, &wrc) != 4) rc = DC_RC_DELTA_SHORT;
  // A block size of 0 from a damaged signature file would never advance the block loop.
  if (rc == 0 && s == 0) rc = DC_RC_DELTA_SHORT;
  const int map = rc == 0 ? psCreateFileMap(src, 0) : -1;
  if (rc == 0 && map < 0) rc = DC_RC_MAP;
  if (rc == 0 && size > 0) {
    // The view size w has to be a multiple of s, because a block cut short at the end of a view
    // still uses up one signature and would shift all later ones. With s 4096, w 65536 and size
    // 70000, the second view holds 4464 bytes, giving blocks of 4096 and 368, 18 signatures in
    // total.
    const uint32_t w = obj->ccGetMappingSize(obj, s, size);
    bool sigLeft = true;
    for (uint64_t o = 0; rc == 0 && o < size; o += w) {
      const size_t len = static_cast<size_t>(size - o < w ? size - o : w);
      const auto* view = static_cast<const unsigned char*>(psFileMapEx(map, o, len, 0));
      if (view == nullptr) {
        rc = DC_RC_MAP;
        break;
      }
      for (size_t j = 0; j < len && rc == 0; j += s) {
        const uint32_t n = static_cast<uint32_t>(len - j < s ? len - j : s);
        uint32_t hash[8];
        dsHashSeed(hash);
        dsHash64(view + j, n, hash);
        bool have = false;
        uint32_t base[8];
        // Once the signatures run out, the new file is longer than the base and the remaining
        // blocks become Adds without further reads. A partly read hash means damage instead.
        if (sigLeft) {
          const size_t got = dcReadAll(sig, base, sizeof base, &wrc);
          if (got == 0) {
            sigLeft = false;
          } else if (got != sizeof base) {
            TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcBlock2Delta: read bad block from base file; size = %d\n",
                     static_cast<int>(got));
            rc = DC_RC_DELTA_SHORT;
            // Leaves only the block loop, so the view is still unmapped below; the outer loop then
            // ends on rc.
            break;
          } else {
            have = true;
          }
        }
        if (have && obj->ccHashValuesEqual(obj, base, hash)) {
          rc = obj->dcEmitCopy(obj, o + j, n, delta);
          if (rc != 0) TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcBlock2Delta: copy emit returned rc=%d\n", rc);
        } else {
          rc = obj->dcBlockEmitAdd(obj, o + j, n, src, delta);
          if (rc != 0) TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcBlock2Delta: block emit returned rc=%d\n", rc);
        }
      }
      psFileUnmap(const_cast<unsigned char*>(view), len);
    }
  }
  if (rc == 0) rc = obj->dcEmitEnd(obj, delta);
  // A close error counts as a failed write, since delayed write errors can first show up here.
  if (close(delta) != 0 && rc == 0) rc = DC_RC_WRITE;
  if (sig >= 0) close(sig);
  if (src >= 0) close(src);
  if (rc != 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcBlock2Delta: Exiting with rc = %d\n", rc);
    std::remove(deltaPath);
  }
  return rc;
}
