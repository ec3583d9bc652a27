#include "scanner/fsscan/fscommon/Digests.h"

#include <cstdio>
#include <cstring>

#include "shared/guid/guidmd5.h"

namespace {

struct CrcTable {
  uint32_t v[256];
  CrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[n] = c;
    }
  }
};
const CrcTable kCrc;

}  // namespace

extern "C" {

void crc32_init(uint32_t* state) { *state = 0xFFFFFFFFu; }

void crc32_update(uint32_t* state, const void* data, unsigned length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = *state;
  for (unsigned i = 0; i < length; ++i) c = kCrc.v[(c ^ p[i]) & 0xff] ^ (c >> 8);
  *state = c;
}

void crc32_final(const uint32_t* state, uint32_t* out) { *out = ~*state; }

void crc32_tostr(char* text, uint32_t value) { snprintf(text, 9, "%08lx", static_cast<unsigned long>(value)); }

// MD5 through the suite's shared digest; the exported state keeps its own layout.
namespace {

GuidMd5 shared(const md5_context* c) {
  GuidMd5 g;
  memcpy(g.state, c->state, sizeof g.state);
  g.bytes = (static_cast<uint64_t>(c->count[1]) << 32 | c->count[0]) >> 3;
  memcpy(g.block, c->buffer, sizeof g.block);
  return g;
}

void keep(const GuidMd5& g, md5_context* c) {
  memcpy(c->state, g.state, sizeof c->state);
  uint64_t bits = g.bytes << 3;
  c->count[0] = static_cast<uint32_t>(bits);
  c->count[1] = static_cast<uint32_t>(bits >> 32);
  memcpy(c->buffer, g.block, sizeof c->buffer);
}

}  // namespace

void md5_init(md5_context* context) {
  GuidMd5 g;
  guidMd5Init(&g);
  memset(g.block, 0, sizeof g.block);
  keep(g, context);
}

void md5_update(md5_context* context, const void* data, unsigned length) {
  GuidMd5 g = shared(context);
  guidMd5Update(&g, data, length);
  keep(g, context);
}

void md5_final(md5_context* context, unsigned char digest[16]) {
  GuidMd5 g = shared(context);
  guidMd5Final(&g, digest);
  memset(context, 0, sizeof *context);
}

void md5_tostr(char* text, const unsigned char digest[16]) {
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
}

}  // extern "C"
