// Signature files of block-differential entries: a block size, then one 32-byte
// signature per block.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/dc/checksum.h"
#include "common/dc/dcpriv.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Maps a source file window by window, hashes each block on its own and writes the results behind
// a 4-byte block size. On success bytes holds the size of the signature file: 10000 bytes in
// blocks of 4096 give three signatures, so 4 + 3 * 32 = 100. The first error stops the loops, and
// the partial signature file is then removed.
int ccBlockCache(dcObject* obj, uint32_t blockSize, const char* source, const char* signaturePath, uint64_t size,
                 uint64_t* bytes) {
  if (obj == nullptr || source == nullptr || signaturePath == nullptr || bytes == nullptr || blockSize == 0)
    return RC_INVALID_PARM;
  *bytes = 0;
  const int out = dcCreate(signaturePath, true);
  if (out < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccBlockCache: Failed to open file %s for block cache operation.",
             signaturePath);
    return DC_RC_WRITE;
  }
  int rc = 0;
  int wrc = 0;
  if (!dcWriteAll(out, &blockSize, 4, &wrc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() bytes '%d' != blocksize '%d' rc=%d\n",
             "ccBlockCache", 0, 4, wrc);
    rc = DC_RC_WRITE;
  }
  *bytes = 4;
  // Each step from here on runs only while rc is 0, so both descriptors are closed at one place
  // below.
  const int in = rc == 0 ? dcOpenRead(source) : -1;
  if (rc == 0 && in < 0) rc = DC_RC_MAP;
  const int map = in >= 0 ? psCreateFileMap(in, 0) : -1;
  if (rc == 0 && map < 0) rc = DC_RC_MAP;
  // For files above 65536 bytes the window is a whole number of blocks, so that no block is split
  // between two mappings.
  const uint32_t window = ccGetMappingSize(obj, blockSize, size);
  for (uint64_t o = 0; rc == 0 && o < size; o += window) {
    const size_t len = static_cast<size_t>(size - o < window ? size - o : window);
    const auto* view = static_cast<const unsigned char*>(psFileMapEx(map, o, len, 0));
    if (view == nullptr) {
      rc = DC_RC_MAP;
      break;
    }
    for (size_t j = 0; j < len && rc == 0; j += blockSize) {
      // The last block may be short: with 10000 bytes and blocks of 4096 it has 1808.
      const uint32_t n = static_cast<uint32_t>(len - j < blockSize ? len - j : blockSize);
      uint32_t st[8];
      // Seeding again for each block keeps its signature independent of the blocks before it.
      dsHashSeed(st);
      dsHash32(view + j, n, st);
      TRACE_VA(TR_DELTASTAT, trSrcFile, __LINE__, "ccBlockCache: generated checksum: %#8.8x %#8.8x ... %#8.8x\n", st[0],
               st[1], st[7]);
      if (!dcWriteAll(out, st, sizeof st, &wrc)) {
        TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() bytes '%d' != state '%d' rc=%d\n",
                 "ccBlockCache", 0, 32, wrc);
        rc = DC_RC_WRITE;
      }
      *bytes += 32;
    }
    psFileUnmap(const_cast<unsigned char*>(view), len);
  }
  if (in >= 0) close(in);
  if (close(out) != 0 && rc == 0) rc = DC_RC_WRITE;
  if (rc != 0) std::remove(signaturePath);
  return rc;
}
