// Feeds arbitrary streams to the LZW expander in pieces and small output buffers,
// and checks that whatever it is given compresses and expands back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/compress/cmlzw.h"

namespace {

// Expands data (after the two control bytes) with pieces of inPiece bytes into
// buffers of outSize bytes; false when the expander reported an error.
bool expand(const uint8_t* data, size_t size, uint16_t bits, uint32_t inPiece, uint32_t outSize, std::string* out) {
  cmExpand_t* e = cmNewExpansion();
  if (e == nullptr) return false;
  bool ok = e->cmInitExpand(e, bits) == 0;
  std::vector<unsigned char> buf(outSize);
  size_t pos = 0;
  const unsigned char* cur = nullptr;
  uint32_t len = 0;
  auto next = [&]() {
    len = static_cast<uint32_t>(pos < size ? std::min<size_t>(inPiece, size - pos) : 0);
    cur = len ? data + pos : nullptr;
    pos += len;
  };
  next();
  // Every call either uses input, fills output or ends: bounded by the sizes.
  for (size_t guard = 0; ok && guard < 64 * (size + 16) + (size_t{1} << 26); ++guard) {
    uint32_t act = 0;
    int32_t status = 0;
    const int rc = e->cmExpandData(e, cur, len, buf.data(), outSize, &act, &status);
    if (rc == 121) break;
    if (rc != 0) {
      ok = false;
      break;
    }
    if (status == CM_OUTPUT_FULL) out->append(reinterpret_cast<char*>(buf.data()), act);
    else if (status == CM_NEED_INPUT) next();
    if (out->size() > (size_t{1} << 20)) break;
  }
  cmDeleteExpansion(e);
  return ok;
}

std::string compress(const uint8_t* data, size_t size, uint16_t bits, uint32_t outSize) {
  cmCompress_t* c = cmNewCompression();
  std::string out;
  if (c == nullptr || c->cmInitCompress(c, bits) != 0) abort();
  std::vector<unsigned char> buf(outSize);
  const unsigned char* cur = size ? data : nullptr;
  uint32_t len = static_cast<uint32_t>(size);
  for (;;) {
    uint32_t act = 0;
    int32_t status = 0;
    const int rc = c->cmCompressData(c, cur, len, buf.data(), outSize, &act, &status);
    if (rc == 121) break;
    if (rc != 0) abort();
    if (status == CM_OUTPUT_FULL) out.append(reinterpret_cast<char*>(buf.data()), act);
    else if (status == CM_NEED_INPUT) {
      cur = nullptr;
      len = 0;
    }
  }
  cmDeleteCompression(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const uint16_t bits = static_cast<uint16_t>(9 + data[0] % 8);
  const uint32_t piece = 1 + data[1] % 64;
  const uint32_t outSize = 1 + (data[1] >> 6) * 40;
  std::string out;
  expand(data + 2, size - 2, bits, piece, outSize, &out);

  // Round trip of the input itself; an empty input compresses to no stream at all.
  if (size == 2) return 0;
  const uint16_t cbits = static_cast<uint16_t>(9 + data[0] % 4);
  const std::string s = compress(data + 2, size - 2, cbits, 13 + data[1] % 50);
  std::string back;
  if (!expand(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 16, piece, outSize, &back)) abort();
  if (back.size() != size - 2 || std::memcmp(back.data(), data + 2, back.size()) != 0) abort();
  return 0;
}
