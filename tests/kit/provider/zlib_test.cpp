// Deflate in sensitive memory: the stream format, the failures kept as they are (an
// empty update after another, the end of a stream, the growth limit of one inflate
// update), and allocation hooks that never throw into zlib.
#include <memory>

#include "crx_plugin_util.h"
#include "kit/provider/crxkryzlib.h"
#include "kit_trace.h"

namespace {

const unsigned kCrx = 0x1000;

class CrxZlib : public CrxBothModes {};

TEST_P(CrxZlib, CompressorStream) {
  std::unique_ptr<NTXKRYCompressionAlgorithm> c(provider().make_deflate_CompressionAlgorithm());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->getInstanceName().compare("CRXKRYCompressionAlgorithm"), 0);
  // An empty stream: the zlib header (level 6) and the sync-flush marker.
  EXPECT_EQ(crxHex(c->compressData(crxView(""))), "789c000000ffff");
  c->compressDataInit();
  const NTXBuffer first = c->compressDataUpdate(crxView("hello hello hello"));
  EXPECT_EQ(crxHex(crxBytes(first).substr(0, 2)), "789c");
  EXPECT_TRUE(first.isSensitiveData());
  // No progress possible: an empty update after another.
  EXPECT_EQ(crxCode([&] { c->compressDataUpdate(crxView("")); }), 572020);
  EXPECT_EQ(c->compressDataFinal().getLength(), 0u);
  // A new stream starts with a new header.
  c->compressDataInit();
  EXPECT_EQ(crxHex(crxBytes(c->compressDataUpdate(crxView("x"))).substr(0, 2)), "789c");
  c->compressDataFinal();
  // Incompressible input fits the room reserved for it.
  const std::string noise = crxPattern(100000, 77);
  const NTXBuffer packed = c->compressData(crxView(noise));
  EXPECT_GT(packed.getLength(), 100000u);
  EXPECT_LE(packed.getLength(), 100000u + 3 * 64 + 64);
  std::unique_ptr<NTXKRYDecompressionAlgorithm> x(provider().make_deflate_DecompressionAlgorithm());
  x->decompressDataInit();
  std::string back;
  for (size_t at = 0; at < packed.getLength(); at += 8000)
    back += crxBytes(x->decompressDataUpdate(crxView(crxBytes(packed).substr(at, 8000))));
  EXPECT_EQ(back, noise);
  x->decompressDataFinal();
  EXPECT_EQ(crxkryZlibBlocks(), 0u);
}

TEST_P(CrxZlib, DecompressorLimits) {
  std::unique_ptr<NTXKRYCompressionAlgorithm> c(provider().make_deflate_CompressionAlgorithm());
  std::unique_ptr<NTXKRYDecompressionAlgorithm> x(provider().make_deflate_DecompressionAlgorithm());
  ASSERT_TRUE(c && x);
  // A chunk that inflates to 30,000 bytes in one update.
  const std::string many(30000, 'z');
  const NTXBuffer small = c->compressData(crxView(many));
  const NTXBuffer out = x->decompressData(small.get());
  EXPECT_EQ(out.getLength(), 30000u);
  EXPECT_TRUE(out.isSensitiveData());
  // One that needs more room while compressed input is left fails.
  const NTXBuffer huge = c->compressData(crxView(std::string(200000, 'z')));
  std::string message = "unset";
  EXPECT_EQ(crxCode([&] { x->decompressData(huge.get()); }, &message), 572021);
  EXPECT_EQ(message, "");
  // Empty and corrupt input.
  EXPECT_EQ(crxCode([&] { x->decompressData(crxView("")); }), 572021);
  EXPECT_EQ(crxCode([&] { x->decompressData(crxView("not a zlib stream at all")); }, &message), 572021);
  EXPECT_EQ(message, "");
  // An update on a stream never started fails too.
  std::unique_ptr<NTXKRYDecompressionAlgorithm> idle(provider().make_deflate_DecompressionAlgorithm());
  EXPECT_EQ(crxCode([&] { idle->decompressDataUpdate(small.get()); }), 572021);
  EXPECT_EQ(idle->decompressDataFinal().getLength(), 0u);
  std::unique_ptr<NTXKRYDecompressionAlgorithm> never(provider().make_deflate_DecompressionAlgorithm());
  never.reset();
  EXPECT_EQ(crxkryZlibBlocks(), 0u);
}

// The hooks: an overflowing product is refused, a block the registry did not hand
// out is traced and ignored, a handed-out block goes back.
TEST(CrxZlibHooks, NeverThrow) {
  EXPECT_EQ(zlibAlloc(nullptr, 0x10000, 0x10000), nullptr);
  EXPECT_EQ(zlibAlloc(nullptr, 0xFFFFFFFFu, 2), nullptr);
  EXPECT_EQ(zlibAlloc(nullptr, 0, 8), nullptr);
  void* block = zlibAlloc(nullptr, 10, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(crxkryZlibBlocks(), 1u);
  int unknown = 0;
  KitTraceCapture trace;
  zlibFree(nullptr, &unknown);
  EXPECT_EQ(trace.count(kCrx, 2, "zlibFree: a block this registry did not hand out is ignored"), 1);
  EXPECT_EQ(crxkryZlibBlocks(), 1u);
  zlibFree(nullptr, block);
  EXPECT_EQ(crxkryZlibBlocks(), 0u);
  // The registry empty: still no exception.
  zlibFree(nullptr, &unknown);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrxZlib, ::testing::Bool(), crxModeName);

}  // namespace
