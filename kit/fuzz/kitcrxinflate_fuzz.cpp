// The provider plug-in's decompressor over chunk sequences from a peer.  The first
// byte sets the chunk length (1 to 256 times 16 bytes); the rest is fed in chunks of
// that length on one stream.  No update may yield more than 35,904 bytes, and every
// failure is the decompressor's own (572021).
#include <cstdint>
#include <memory>

#include "kit_crx_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const size_t chunk = 16 * (1 + static_cast<size_t>(data[0]));
  std::unique_ptr<NTXKRYDecompressionAlgorithm> x(crxFuzzProvider().make_deflate_DecompressionAlgorithm());
  if (!x) __builtin_trap();
  x->decompressDataInit();
  try {
    for (size_t at = 1; at < size; at += chunk) {
      const size_t n = size - at < chunk ? size - at : chunk;
      const NTXBuffer out = x->decompressDataUpdate(NTXASNCBuffer(data + at, static_cast<unsigned>(n)));
      if (out.getLength() > 35904) __builtin_trap();
    }
  } catch (const NTXException& e) {
    if (e.getError() != 572021) __builtin_trap();
  }
  x->decompressDataFinal();
  return 0;
}
