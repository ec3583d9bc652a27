// Feeds arbitrary server streams to the data receiver of a restore over a real session
// (fuzz/wire_sess.h) of a handle, the caller taking the object in pieces of a size the
// input chooses, as kvtGetObj and kvtGetData do.
//
// Input: byte 0 chooses the piece size (1 to 256 bytes, or 64 KiB when 0); the rest is the
// byte stream the server sends after the object's begin verb.
//
// Properties: no call writes past the caller's piece, a call that fills it says 2200, and
// the receiver ends (121, a failure, or the end of the input) without looping for ever.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiget.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const size_t piece = data[0] ? data[0] : 65536;
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apirecv").c_str());
  {
    zorfuzz::WireSess s(&opts, 1, false);
    s.feed(data + 1, size - 1);
    DSDATA ds;
    memset(&ds, 0, sizeof ds);
    ds.magic = AN_DSDATA_MAGIC;
    ds.state = ST_GETOBJ;
    ds.sessP = &s;
    ds.optP = &opts;
    S_DSANCHOR a{AN_ANCHOR_MAGIC, 1, &ds, nullptr, nullptr};
    auto* gi = static_cast<apiGetInfo*>(calloc(1, sizeof(apiGetInfo)));
    if (!gi) return 0;
    gi->txnActive = 1;
    gi->firstData = 1;
    gi->cmStatus = 1;
    ds.getInfo = gi;
    std::vector<char> buf(piece + 16, 0x5A);
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = buf.data();
    blk.bufferLen = static_cast<uint32_t>(piece);
    int16_t rc = RestoreObj(&a, &blk);
    // Each call takes at least one verb or hands over at least one byte.
    for (size_t calls = 0; rc == ZOR_RC_MORE_DATA && calls < size * 4 + 16; ++calls) {
      if (blk.numBytes != blk.bufferLen) __builtin_trap();
      blk.numBytes = 0;
      rc = GetLeftOver(&a, &blk);
      if (rc == ZOR_RC_MORE_DATA && blk.numBytes < blk.bufferLen) rc = RestoreObj(&a, &blk);
      if (blk.numBytes > blk.bufferLen) __builtin_trap();
    }
    if (rc == ZOR_RC_MORE_DATA) __builtin_trap();
    for (size_t j = piece; j < buf.size(); ++j)
      if (buf[j] != 0x5A) __builtin_trap();
    apiReleaseGetInfo(&ds);
  }
  return 0;
}
