// MD2 (RFC 1319), which OpenSSL 3 no longer carries, offered as a digest method of its own.
#include "platform/crxlib/internal.h"

#include <cstring>

#include <openssl/crypto.h>

#include <openssl/objects.h>

namespace crxlib {
namespace {

// The permutation of 0..255 built from the digits of pi.
constexpr unsigned char kS[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// 256 entries without a repeat must cover all 256 byte values, so a search for duplicates is
// enough.
constexpr bool isPermutation() {
  bool seen[256] = {};
  for (unsigned char v : kS) {
    if (seen[v]) return false;
    seen[v] = true;
  }
  return true;
}
static_assert(isPermutation(), "the MD2 table must hold every byte once");

// Lives in the data area that OpenSSL allocates for each digest context, sized by newMd2Method. It
// must stay plain bytes, since md2Init clears it with memset.
struct Md2State {
  unsigned char x[48];         // the running state; the digest is its first 16 bytes
  unsigned char checksum[16];
  unsigned char block[16];     // bytes not yet a whole block
  // Between updates this is 0 to 15, because a block that fills up is compressed at once.
  unsigned int used;           // how many of block
};

void compress(Md2State* s, const unsigned char* m) {
  for (int j = 0; j < 16; ++j) {
    s->x[16 + j] = m[j];
    // The third part takes the old first part, so it must be filled before the rounds below change
    // x.
    s->x[32 + j] = static_cast<unsigned char>(s->x[16 + j] ^ s->x[j]);
  }
  unsigned int t = 0;
  for (unsigned int j = 0; j < 18; ++j) {
    // t carries each new byte into the next table look-up, so the loop order is part of the
    // algorithm.
    for (int k = 0; k < 48; ++k) t = s->x[k] ^= kS[t];
    // The mask keeps t a valid index into kS: 250 + 10 = 260 becomes 4.
    t = (t + j) & 0xff;
  }
  unsigned char l = s->checksum[15];
  // The last checksum byte of the previous block seeds this pass, which chains the blocks
  // together.
  for (int j = 0; j < 16; ++j) l = s->checksum[j] ^= kS[m[j] ^ l];
}

int md2Init(EVP_MD_CTX* ctx) {
  auto* s = static_cast<Md2State*>(EVP_MD_CTX_md_data(ctx));
  std::memset(s, 0, sizeof *s);
  return 1;
}

int md2Update(EVP_MD_CTX* ctx, const void* data, size_t count) {
  auto* s = static_cast<Md2State*>(EVP_MD_CTX_md_data(ctx));
  auto* p = static_cast<const unsigned char*>(data);
  // Tested before the pointer, so an empty update may pass null.
  if (count == 0) return 1;
  if (p == nullptr) return 0;
  if (s->used != 0) {
    // With used 10 and count 20, take is 6; the block is compressed and the other 14 bytes are
    // buffered below.
    const size_t take = count < 16 - s->used ? count : 16 - s->used;
    std::memcpy(s->block + s->used, p, take);
    s->used += static_cast<unsigned int>(take);
    p += take;
    count -= take;
    if (s->used < 16) return 1;
    compress(s, s->block);
    s->used = 0;
  }
  for (; count >= 16; p += 16, count -= 16) compress(s, p);
  std::memcpy(s->block, p, count);
  s->used = static_cast<unsigned int>(count);
  return 1;
}

int md2Final(EVP_MD_CTX* ctx, unsigned char* md) {
  auto* s = static_cast<Md2State*>(EVP_MD_CTX_md_data(ctx));
  // Padding is always added: used 13 gives three bytes of 3, used 0 gives a whole block of
  // sixteens.
  const unsigned char pad = static_cast<unsigned char>(16 - s->used);
  std::memset(s->block + s->used, pad, pad);
  // The padding block goes in before the checksum is copied, because the checksum covers it too.
  compress(s, s->block);
  unsigned char sum[16];
  std::memcpy(sum, s->checksum, sizeof sum);
  compress(s, sum);
  std::memcpy(md, s->x, 16);
  // Wipes the buffered message bytes and the state once the digest has been copied out.
  OPENSSL_cleanse(s, sizeof *s);
  return 1;
}

}  // namespace

// The caller owns the method; releaseDigest frees it with EVP_MD_meth_free, as it has no provider.
EVP_MD* newMd2Method() {
  EVP_MD* md = EVP_MD_meth_new(NID_md2, NID_md2WithRSAEncryption);
  if (md == nullptr) return nullptr;
  if (EVP_MD_meth_set_result_size(md, 16) != 1 || EVP_MD_meth_set_input_blocksize(md, 16) != 1 ||
      EVP_MD_meth_set_app_datasize(md, sizeof(Md2State)) != 1 || EVP_MD_meth_set_init(md, md2Init) != 1 ||
      EVP_MD_meth_set_update(md, md2Update) != 1 || EVP_MD_meth_set_final(md, md2Final) != 1) {
    EVP_MD_meth_free(md);
    return nullptr;
  }
  return md;
}

}  // namespace crxlib
