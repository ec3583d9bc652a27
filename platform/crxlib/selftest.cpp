// Known-answer self-test of the algorithms the library's own entries rest on.
#include "platform/crxlib/internal.h"

#include <cstring>

namespace crxlib {
namespace {

// Accepts lowercase hex only. The length test comes first, so the loop never reads past the end of
// hex; a byte 0xba must then match the pair "ba", high half first.
bool hexIs(const unsigned char* got, size_t n, const char* hex) {
  static const char digits[] = "0123456789abcdef";
  if (std::strlen(hex) != 2 * n) return false;
  for (size_t i = 0; i < n; ++i)
    if (hex[2 * i] != digits[got[i] >> 4] || hex[2 * i + 1] != digits[got[i] & 15]) return false;
  return true;
}

// SHA-256 of "abc" (FIPS 180-2 B.1).
bool sha256() {
  // Fetching through provCtx() makes the check run on the same OpenSSL library context that
  // runSelfTest has tested for null.
  EVP_MD* md = EVP_MD_fetch(provCtx(), "SHA256", nullptr);
  unsigned char out[32];
  unsigned int n = 0;
  const bool ok = md != nullptr && EVP_Digest("abc", 3, out, &n, md, nullptr) == 1 && n == 32 &&
                  hexIs(out, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Reached on failure too: EVP_MD_free accepts null, so a failed fetch needs no branch of its
  // own.
  EVP_MD_free(md);
  return ok;
}

// One AES block with key and text of FIPS 197 C.1, and one AES-128-GCM message (the
// published GCM test case 2: zero key, zero IV, one zero block).
bool cipher(const char* name, const char* keyHex, const unsigned char* iv, const char* want,
            const char* wantTag) {
  unsigned char key[16], in[16], out[16], tag[16];
  for (int i = 0; i < 16; ++i) {
    // Takes digits and lowercase letters only, so keyHex must be 32 such characters: 'c' gives 12.
    auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    key[i] = static_cast<unsigned char>(nib(keyHex[2 * i]) << 4 | nib(keyHex[2 * i + 1]));
    // wantTag also selects the input: without a tag the block runs 00, 11, 22 up to ff (15 * 0x11
    // = 255), with one it is all zero.
    in[i] = wantTag != nullptr ? 0 : static_cast<unsigned char>(i * 0x11);
  }
  EVP_CIPHER* c = EVP_CIPHER_fetch(provCtx(), name, nullptr);
  EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
  int n = 0, fin = 0;
  // Padding must be off before the update: block padding would add a second 16-byte block to a
  // full one, and out holds just one.
  bool ok = c != nullptr && e != nullptr && EVP_EncryptInit_ex2(e, c, key, iv, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(e, 0) == 1 && EVP_EncryptUpdate(e, out, &n, in, 16) == 1 &&
            EVP_EncryptFinal_ex(e, out + n, &fin) == 1 && n + fin == 16 && hexIs(out, 16, want);
  // The tag exists only once EVP_EncryptFinal_ex has succeeded, hence the test of ok.
  if (ok && wantTag != nullptr)
    ok = EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1 && hexIs(tag, 16, wantTag);
  EVP_CIPHER_CTX_free(e);
  EVP_CIPHER_free(c);
  return ok;
}

// HMAC-SHA-256 of RFC 4231 test case 1.
bool hmac() {
  // The key is 20 bytes of 0x0b; its size goes into the MAC through sizeof, so the array length is
  // part of the test vector.
  unsigned char key[20], out[32];
  std::memset(key, 0x0b, sizeof key);
  size_t n = 0;
  return EVP_Q_mac(provCtx(), "HMAC", nullptr, "SHA256", nullptr, key, sizeof key,
                   reinterpret_cast<const unsigned char*>("Hi There"), 8, out, sizeof out, &n) != nullptr &&
         n == 32 && hexIs(out, 32, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

// GHASH of the published GCM test case 2 (ciphertext block and length block).
bool ghashKnown() {
  static const unsigned char h[16] = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                                      0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
  static const unsigned char in[32] = {0x03, 0x88, 0xda, 0xce, 0x60, 0xb6, 0xa3, 0x92, 0xf3, 0x28, 0xc2,
                                       0xb9, 0x71, 0xb2, 0xfe, 0x78, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0x80};
  unsigned char y[16] = {0};
  ghash(h, in, sizeof in, y);
  return hexIs(y, 16, "f38cbb1ad69223dcc3457ae5b6b0f885");
}

}  // namespace

// Returns null when all checks pass, else a string literal naming the first one that failed, which
// the caller must not free.
const char* runSelfTest() {
  if (fault("selftest")) return "forced by the fault switch";
  // Must precede the checks: OpenSSL takes a null library context as its default one, so they
  // would otherwise test the wrong context.
  if (provCtx() == nullptr) return "no provider context";
  if (!sha256()) return "SHA-256";
  if (!cipher("AES-128-ECB", "000102030405060708090a0b0c0d0e0f", nullptr, "69c4e0d86a7b0430d8cdb78070b4c55a",
              nullptr))
    return "AES-128";
  if (!hmac()) return "HMAC-SHA-256";
  // Twelve bytes is the default IV length of GCM, so cipher() need not set a length.
  static const unsigned char zeroIv[12] = {0};
  if (!cipher("AES-128-GCM", "00000000000000000000000000000000", zeroIv, "0388dace60b6a392f328c2b971b2fe78",
              "ab6e47d42cec13bdf53a67b21257bddf"))
    return "AES-128-GCM";
  if (!ghashKnown()) return "GHASH";
  return nullptr;
}

}  // namespace crxlib
