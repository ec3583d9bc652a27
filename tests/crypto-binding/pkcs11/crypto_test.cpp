// The token's operations against OpenSSL computing the same: ciphers in both directions and in
// pieces, digests, HMACs, CMACs, RSA, ECDSA and DSA signatures, AES-GCM; the mechanism
// parameters and the buffer rules.
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "crypto-binding/pkcs11/p11.h"
#include "key_parts.h"
#include "p11_util.h"

namespace {

using crxstest::hex;
using p11test::Bytes;
using p11test::Token;
using p11test::Tpl;

// OpenSSL's legacy algorithms (DES, CAST5, RC2, RC4, Blowfish) for the known answers, unloaded
// when the tests end.
class Providers : public ::testing::Environment {
 public:
  // Loading a provider by hand stops OpenSSL from loading the default one by itself, so both are
  // loaded together; with legacy alone, AES and the SHA digests could not be fetched. Later calls
  // return at once.
  void load() {
    if (legacy_ != nullptr) return;
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    default_ = OSSL_PROVIDER_load(nullptr, "default");
  }
  // Runs once after the tests, when their contexts are freed. The pointers go back to null so that
  // a repeated run loads the providers again, and a provider that was not loaded is skipped.
  void TearDown() override {
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    legacy_ = default_ = nullptr;
  }

 private:
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
};
// The framework owns and deletes the environment; this pointer only lets the helpers reach load().
// Registration happens during static initialization, before the tests run.
Providers* const gProviders = static_cast<Providers*>(::testing::AddGlobalTestEnvironment(new Providers));

void loadLegacy() { gProviders->load(); }

// Repeatable test bytes: byte i is (i * 31 + seed * 17) mod 256, so seed 1 starts 17, 48, 79. The
// same seed gives the same prefix at any length, which lets a test write pattern(16) again instead
// of keeping the key. Other seeds keep key, IV and data apart.
Bytes pattern(size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 31 + seed * 17) & 0xff);
  return b;
}

// The reference answer for the cipher tests: one pass through OpenSSL, with enc choosing the
// direction. An unknown cipher name is reported as a test failure and gives an empty result.
Bytes sslCipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& in, bool pad, bool enc) {
  loadLegacy();
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EXPECT_NE(c, nullptr) << name;
  if (c == nullptr) return {};
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  // The cipher is set without a key first, because the key length has to be known before the key
  // is read. Blowfish with a 5-byte key depends on this order.
  EVP_CipherInit_ex(x, c, nullptr, nullptr, nullptr, enc ? 1 : 0);
  EVP_CIPHER_CTX_set_key_length(x, static_cast<int>(key.size()));
  // An empty IV is passed as null, as ECB and RC4 take none.
  EVP_CipherInit_ex(x, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
  // EVP pads by default, so the unpadded cases have to switch it off before data is fed.
  EVP_CIPHER_CTX_set_padding(x, pad ? 1 : 0);
  // Padding can add up to one block to the input; 64 spare bytes cover that for the ciphers used
  // here.
  Bytes out(in.size() + 64);
  int a = 0, b = 0;
  EVP_CipherUpdate(x, out.data(), &a, in.data(), static_cast<int>(in.size()));
  // The last block goes behind the a bytes already written, so the result is a + b bytes long.
  EVP_CipherFinal_ex(x, out.data() + a, &b);
  EVP_CIPHER_CTX_free(x);
  EVP_CIPHER_free(c);
  out.resize(static_cast<size_t>(a + b));
  return out;
}

Bytes sslDigest(const char* name, const Bytes& in) {
  loadLegacy();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  // 64 bytes hold the longest digest used here, SHA-512; the result is cut to the length OpenSSL
  // reports.
  Bytes out(64);
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr);
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

// Reference MAC for Macs. sub names a digest when mac is "HMAC" and a CBC cipher otherwise, which
// is the form OpenSSL's CMAC expects, such as "AES-128-CBC".
Bytes sslMac(const char* mac, const char* sub, const Bytes& key, const Bytes& in) {
  loadLegacy();
  EVP_MAC* m = EVP_MAC_fetch(nullptr, mac, nullptr);
  EVP_MAC_CTX* c = EVP_MAC_CTX_new(m);
  // The length 0 makes OpenSSL measure the text itself. The parameter type wants a non-const
  // pointer, hence the cast.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(std::string(mac) == "HMAC" ? OSSL_MAC_PARAM_DIGEST
                                                                                   : OSSL_MAC_PARAM_CIPHER,
                                                          const_cast<char*>(sub), 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(c, key.data(), key.size(), params);
  EVP_MAC_update(c, in.data(), in.size());
  Bytes out(64);
  size_t n = 0;
  EVP_MAC_final(c, out.data(), &n, out.size());
  EVP_MAC_CTX_free(c);
  EVP_MAC_free(m);
  out.resize(n);
  return out;
}

// A token session on slot 0 with session keys.
struct Fixture {
  // Must stay declared before s: members are initialized in declaration order, and s is opened
  // through t.
  Token t;
  CK_SESSION_HANDLE s = t.open(0);

  // Makes a secret key with all four usage flags set to the same value, so use = false gives a key
  // that may do nothing. A failed creation is reported and leaves the handle 0.
  CK_OBJECT_HANDLE secret(CK_KEY_TYPE kt, const Bytes& value, bool use = true) {
    Tpl k;
    k.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, kt).bytes(CKA_VALUE, value);
    for (CK_ATTRIBUTE_TYPE a : {CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY}) k.boolean(a, use);
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(t.create(s, k, &h), CKR_OK);
    return h;
  }
  // One-part encryption or decryption, length first.
  Bytes crypt(bool enc, CK_MECHANISM m, CK_OBJECT_HANDLE key, const Bytes& in, CK_RV* rvOut = nullptr) {
    // m is the helper's own copy, but its parameter pointer still leads to the caller's bytes,
    // which must live until the call returns. An error of the init goes out through rvOut with an
    // empty result.
    CK_RV rv = enc ? t.f->C_EncryptInit(s, &m, key) : t.f->C_DecryptInit(s, &m, key);
    Bytes out;
    if (rv == CKR_OK) {
      CK_ULONG n = 0;
      // The null output asks for the size and leaves the operation running. The answer may be an
      // estimate: 20 bytes under padded AES-CBC answer 48, though 32 come out.
      rv = enc ? t.f->C_Encrypt(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), nullptr, &n)
               : t.f->C_Decrypt(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), nullptr, &n);
      out.resize(n);
      if (rv == CKR_OK)
        rv = enc ? t.f->C_Encrypt(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n)
                 : t.f->C_Decrypt(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n);
      // The second call has put the true length in n. On failure the result is emptied, so no
      // partial output reaches a comparison.
      out.resize(rv == CKR_OK ? n : 0);
    }
    if (rvOut != nullptr) *rvOut = rv;
    return out;
  }
  // Encryption in pieces of chunk bytes.
  Bytes pieces(bool enc, CK_MECHANISM m, CK_OBJECT_HANDLE key, const Bytes& in, size_t chunk) {
    // Works in both directions. Each update's output must fit buf, which limits chunk to somewhat
    // under 256 bytes; the tests use at most 17.
    EXPECT_EQ(enc ? t.f->C_EncryptInit(s, &m, key) : t.f->C_DecryptInit(s, &m, key), CKR_OK);
    Bytes out;
    for (size_t at = 0; at < in.size(); at += chunk) {
      // The last piece takes what is left: 37 bytes in pieces of 5 are seven pieces of 5 and one
      // of 2.
      const size_t n = std::min(chunk, in.size() - at);
      CK_BYTE buf[256];
      // The call overwrites len with the bytes it wrote, so the room has to be stated anew for
      // each piece.
      CK_ULONG len = sizeof buf;
      const CK_RV rv = enc ? t.f->C_EncryptUpdate(s, const_cast<CK_BYTE_PTR>(in.data() + at), n, buf, &len)
                           : t.f->C_DecryptUpdate(s, const_cast<CK_BYTE_PTR>(in.data() + at), n, buf, &len);
      EXPECT_EQ(rv, CKR_OK);
      out.insert(out.end(), buf, buf + len);
    }
    CK_BYTE buf[64];
    CK_ULONG len = sizeof buf;
    // Brings out what the updates held back, such as the padding block or the last plaintext
    // block.
    EXPECT_EQ(enc ? t.f->C_EncryptFinal(s, buf, &len) : t.f->C_DecryptFinal(s, buf, &len), CKR_OK);
    out.insert(out.end(), buf, buf + len);
    return out;
  }
  // The same two calls as crypt: ask for the size, then sign with a buffer of that size. Callers
  // that expect a refusal pass rvOut and get the code of whichever step failed.
  Bytes sign(CK_MECHANISM m, CK_OBJECT_HANDLE key, const Bytes& in, CK_RV* rvOut = nullptr) {
    CK_RV rv = t.f->C_SignInit(s, &m, key);
    Bytes out;
    if (rv == CKR_OK) {
      CK_ULONG n = 0;
      rv = t.f->C_Sign(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), nullptr, &n);
      out.resize(n);
      if (rv == CKR_OK) rv = t.f->C_Sign(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), out.data(), &n);
      out.resize(rv == CKR_OK ? n : 0);
    }
    if (rvOut != nullptr) *rvOut = rv;
    return out;
  }
  // Gives back the init's error or the verification's own, so a caller sees one code for both
  // steps.
  CK_RV verify(CK_MECHANISM m, CK_OBJECT_HANDLE key, const Bytes& in, const Bytes& sig) {
    CK_RV rv = t.f->C_VerifyInit(s, &m, key);
    if (rv != CKR_OK) return rv;
    return t.f->C_Verify(s, const_cast<CK_BYTE_PTR>(in.data()), in.size(), const_cast<CK_BYTE_PTR>(sig.data()),
                         sig.size());
  }
};

// One row pairs a token mechanism with OpenSSL's name for the same cipher. An ivLen of 0 means no
// mechanism parameter, and pad sets both OpenSSL's padding and the length of the test data.
struct CipherCase {
  CK_MECHANISM_TYPE mech;
  CK_KEY_TYPE kt;
  size_t keyLen;
  const char* ssl;
  size_t ivLen;
  bool pad;
};

TEST(TokenCrypto, CiphersAgainstOpenSsl) {
  // The padded triple DES row uses a 16-byte key, which is two-key triple DES and therefore has
  // OpenSSL's EDE name instead of EDE3. Blowfish appears with 16 and 5 bytes to cover its variable
  // key length.
  const CipherCase cases[] = {
      {CKM_AES_ECB, CKK_AES, 16, "AES-128-ECB", 0, false},    {CKM_AES_ECB, CKK_AES, 24, "AES-192-ECB", 0, false},
      {CKM_AES_ECB, CKK_AES, 32, "AES-256-ECB", 0, false},    {CKM_AES_CBC, CKK_AES, 32, "AES-256-CBC", 16, false},
      {CKM_AES_CBC_PAD, CKK_AES, 16, "AES-128-CBC", 16, true}, {CKM_AES_OFB, CKK_AES, 24, "AES-192-OFB", 16, false},
      {CKM_AES_CFB8, CKK_AES, 16, "AES-128-CFB8", 16, false},  {CKM_AES_CFB128, CKK_AES, 32, "AES-256-CFB", 16, false},
      {CKM_DES_ECB, CKK_DES, 8, "DES-ECB", 0, false},         {CKM_DES_CBC, CKK_DES, 8, "DES-CBC", 8, false},
      {CKM_DES_CBC_PAD, CKK_DES, 8, "DES-CBC", 8, true},      {CKM_DES3_ECB, CKK_DES3, 24, "DES-EDE3", 0, false},
      {CKM_DES3_CBC, CKK_DES3, 24, "DES-EDE3-CBC", 8, false}, {CKM_DES3_CBC_PAD, CKK_DES3, 16, "DES-EDE-CBC", 8, true},
      {CKM_CAMELLIA_ECB, CKK_CAMELLIA, 16, "CAMELLIA-128-ECB", 0, false},
      {CKM_CAMELLIA_CBC_PAD, CKK_CAMELLIA, 32, "CAMELLIA-256-CBC", 16, true},
      {CKM_BLOWFISH_CBC, CKK_BLOWFISH, 16, "BF-CBC", 8, false}, {CKM_BLOWFISH_CBC, CKK_BLOWFISH, 5, "BF-CBC", 8, false},
      {CKM_RC4, CKK_RC4, 16, "RC4", 0, false},
  };
  Fixture x;
  for (const CipherCase& c : cases) {
    const Bytes key = pattern(c.keyLen, 3), iv = pattern(c.ivLen, 5);
    // 37 bytes do not fill a block, so padding has work to do: 48 bytes come out for AES and 40
    // for DES. The 48 bytes of the unpadded rows are whole blocks of both 8 and 16.
    const Bytes data = pattern(c.pad ? 37 : 48, 7);
    const CK_OBJECT_HANDLE h = x.secret(c.kt, key);
    // The mechanism points into iv, which therefore lives as long as the loop body.
    CK_MECHANISM m{c.mech, c.ivLen ? const_cast<CK_BYTE_PTR>(iv.data()) : nullptr, c.ivLen};
    const Bytes want = sslCipher(c.ssl, key, iv, data, c.pad, true);
    const std::string name = std::string(c.ssl) + " key " + std::to_string(c.keyLen);
    EXPECT_EQ(hex(x.crypt(true, m, h, data)), hex(want)) << name;
    // Decrypts OpenSSL's ciphertext and not the token's own, so a mistake made alike in both
    // directions cannot cancel out.
    EXPECT_EQ(hex(x.crypt(false, m, h, want)), hex(data)) << name;
    // Pieces below, at and above the 16-byte block, so the token has to carry part of a block from
    // one update to the next.
    for (size_t chunk : {1u, 5u, 16u, 17u})
      EXPECT_EQ(hex(x.pieces(true, m, h, data, chunk)), hex(want)) << name << " in pieces of " << chunk;
    EXPECT_EQ(hex(x.pieces(false, m, h, want, 7)), hex(data)) << name << " decrypted in pieces";
  }
}

// The CAST mechanisms set no IV: a parameter given to the CBC ones is not used.
TEST(TokenCrypto, CastCbcSetsNoIv) {
  Fixture x;
  const Bytes key = pattern(16, 3), iv = pattern(8, 5), data = pattern(37, 7);
  const CK_OBJECT_HANDLE h = x.secret(CKK_CAST, key);
  for (const auto& [mech, pad] : {std::pair{CKM_CAST_CBC_PAD, true}, std::pair{CKM_CAST_CBC, false}}) {
    // Without padding the input must be whole blocks: 48 bytes are six blocks of 8.
    const Bytes in = pad ? data : pattern(48, 7);
    CK_MECHANISM m{mech, const_cast<CK_BYTE_PTR>(iv.data()), iv.size()};
    // The expected text is made with an IV of eight zero bytes while the mechanism carries another
    // one, so a token that used its parameter would fail both comparisons.
    const Bytes want = sslCipher("CAST5-CBC", key, Bytes(8, 0), in, pad, true);
    EXPECT_EQ(hex(x.crypt(true, m, h, in)), hex(want)) << mech;
    EXPECT_EQ(hex(x.crypt(false, m, h, want)), hex(in)) << mech;
  }
}

// An input past 1 GiB is taken whole (untouched anonymous pages cost no memory).
TEST(TokenCrypto, DigestOfAnInputPastOneGiB) {
  Fixture x;
  // One byte more than 2^30, so splitting the input at 1 GiB and losing the rest would change the
  // digest.
  const size_t len = (size_t{1} << 30) + 1;
  // Private anonymous pages that are only read show zeros, so the input is 2^30 + 1 zero bytes
  // without memory behind it.
  void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  CK_MECHANISM m{CKM_MD5, nullptr, 0};
  ASSERT_EQ(x.t.f->C_DigestInit(x.s, &m), CKR_OK);
  EXPECT_EQ(x.t.f->C_DigestUpdate(x.s, static_cast<CK_BYTE_PTR>(p), len), CKR_OK);
  CK_BYTE out[16];
  CK_ULONG n = sizeof out;
  ASSERT_EQ(x.t.f->C_DigestFinal(x.s, out, &n), CKR_OK);
  unsigned char want[16];
  unsigned int wl = 0;
  // Reads the mapping a second time for the reference, so the pages may be released only after
  // this call.
  ASSERT_EQ(EVP_Digest(p, len, want, &wl, EVP_md5(), nullptr), 1);
  munmap(p, len);
  EXPECT_EQ(hex(out, n), hex(want, wl));
}

TEST(TokenCrypto, Rc2EffectiveBits) {
  Fixture x;
  const Bytes key = pattern(16), data = pattern(32);
  const CK_OBJECT_HANDLE h = x.secret(CKK_RC2, key);
  // 128 effective bits are the whole 16-byte key, which is what OpenSSL's RC2-CBC uses for a key
  // of that length, so the two results can be compared.
  CK_RC2_CBC_PARAMS p{128, {1, 2, 3, 4, 5, 6, 7, 8}};
  CK_MECHANISM m{CKM_RC2_CBC_PAD, &p, sizeof p};
  const Bytes want = sslCipher("RC2-CBC", key, Bytes(p.iv, p.iv + 8), data, true, true);
  EXPECT_EQ(hex(x.crypt(true, m, h, data)), hex(want));
  // The mechanism points at p, so changing the field is enough to change the next call.
  p.ulEffectiveBits = 40;
  EXPECT_NE(hex(x.crypt(true, m, h, data)), hex(want)) << "the effective bits change the cipher";
  CK_RV rv;
  p.ulEffectiveBits = 0;
  x.crypt(true, m, h, data, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_PARAM_INVALID);
  // The ECB form takes the bare number of bits as its parameter, without the record that carries
  // an IV.
  CK_RC2_PARAMS bits = 64;
  CK_MECHANISM ecb{CKM_RC2_ECB, &bits, sizeof bits};
  // ECB adds no padding: 32 bytes in are four blocks of 8, and 32 bytes out.
  EXPECT_EQ(x.crypt(true, ecb, h, data).size(), 32u);
  ecb.ulParameterLen = 4;
  x.crypt(true, ecb, h, data, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_PARAM_INVALID) << "a short parameter is never read";
}

TEST(TokenCrypto, CipherRulesAndEdges) {
  Fixture x;
  const Bytes iv(16, 9);
  const CK_OBJECT_HANDLE aes = x.secret(CKK_AES, pattern(16));
  CK_MECHANISM pad{CKM_AES_CBC_PAD, const_cast<CK_BYTE_PTR>(iv.data()), 16};
  // Padding adds at least one byte, so an empty input becomes a full block of padding.
  EXPECT_EQ(x.crypt(true, pad, aes, {}).size(), 16u) << "nothing in, one block out";
  ASSERT_EQ(x.t.f->C_EncryptInit(x.s, &pad, aes), CKR_OK);
  Bytes twenty(20);
  CK_ULONG n = 0;
  // The size query gives an upper estimate: 16 is the multiple of the block below 20, and two
  // blocks of 16 make it 48.
  ASSERT_EQ(x.t.f->C_Encrypt(x.s, twenty.data(), 20, nullptr, &n), CKR_OK);
  EXPECT_EQ(n, 48u) << "the estimate: a multiple of the block below 20 plus two blocks";
  // Too small a buffer keeps the operation; the same call then succeeds.
  CK_BYTE small[4], big[32];
  n = sizeof small;
  ASSERT_EQ(x.t.f->C_Encrypt(x.s, twenty.data(), 20, small, &n), CKR_BUFFER_TOO_SMALL);
  // With a real but short buffer the answer is the exact need: 20 bytes padded to 32.
  EXPECT_EQ(n, 32u);
  n = sizeof big;
  // The result must equal a single pass over the 20 bytes, which shows that the refused call had
  // not consumed its input.
  ASSERT_EQ(x.t.f->C_Encrypt(x.s, twenty.data(), 20, big, &n), CKR_OK);
  EXPECT_EQ(hex(big, n), hex(sslCipher("AES-128-CBC", pattern(16), iv, twenty, true, true)));
  // After the end the one-part call and the update answer with different codes, and both are fixed
  // here.
  EXPECT_EQ(x.t.f->C_Encrypt(x.s, twenty.data(), 20, big, &n), CKR_MECHANISM_INVALID) << "the operation ended";
  EXPECT_EQ(x.t.f->C_EncryptUpdate(x.s, twenty.data(), 20, big, &n), CKR_OPERATION_NOT_INITIALIZED);
  // An update that would not fit writes nothing and keeps its input for the next call.
  ASSERT_EQ(x.t.f->C_EncryptInit(x.s, &pad, aes), CKR_OK);
  n = 8;
  EXPECT_EQ(x.t.f->C_EncryptUpdate(x.s, twenty.data(), 20, small, &n), CKR_BUFFER_TOO_SMALL);
  // 20 bytes complete one block, so 16 bytes are needed now and the other 4 would wait for the
  // final call. The operation stays open, yet the inits below expect their own errors and not
  // CKR_OPERATION_ACTIVE.
  EXPECT_EQ(n, 16u);

  CK_RV rv;
  struct Case {
    const char* name;
    CK_MECHANISM m;
    CK_RV rv;
  };
  // Each row is run under a valid AES key, so the refusal comes from the mechanism or its
  // parameter. The IV rows cover both sides of 16 bytes and a pointer and length that disagree.
  const Case cases[] = {
      {"short IV", {CKM_AES_CBC, const_cast<CK_BYTE_PTR>(iv.data()), 8}, CKR_MECHANISM_PARAM_INVALID},
      {"long IV", {CKM_AES_CBC, const_cast<CK_BYTE_PTR>(iv.data()), 17}, CKR_MECHANISM_PARAM_INVALID},
      {"no IV", {CKM_AES_CBC, nullptr, 0}, CKR_MECHANISM_PARAM_INVALID},
      {"IV length without IV", {CKM_AES_CBC, nullptr, 16}, CKR_MECHANISM_PARAM_INVALID},
      {"listed, no cipher", {CKM_DES_OFB8, nullptr, 0}, CKR_MECHANISM_INVALID},
      {"not in the table", {CKM_AES_CTR, nullptr, 0}, CKR_MECHANISM_INVALID},
      {"a MAC mechanism", {CKM_AES_MAC, nullptr, 0}, CKR_MECHANISM_INVALID},
  };
  for (const Case& c : cases) {
    x.crypt(true, c.m, aes, pattern(16), &rv);
    EXPECT_EQ(rv, c.rv) << c.name;
  }
  // Creating a 20-byte AES key succeeds; its size is judged when an operation starts.
  const CK_OBJECT_HANDLE odd = x.secret(CKK_AES, pattern(20));
  x.crypt(true, {CKM_AES_ECB, nullptr, 0}, odd, pattern(16), &rv);
  EXPECT_EQ(rv, CKR_KEY_SIZE_RANGE) << "AES keys are 16, 24 or 32 bytes";
  // This key has the four usage flags set to false, so encryption and decryption are both refused.
  const CK_OBJECT_HANDLE unusable = x.secret(CKK_AES, pattern(16), false);
  x.crypt(true, {CKM_AES_ECB, nullptr, 0}, unusable, pattern(16), &rv);
  EXPECT_EQ(rv, CKR_KEY_FUNCTION_NOT_PERMITTED);
  x.crypt(false, {CKM_AES_ECB, nullptr, 0}, unusable, pattern(16), &rv);
  EXPECT_EQ(rv, CKR_KEY_FUNCTION_NOT_PERMITTED);
  EXPECT_EQ(x.t.f->C_EncryptInit(x.s, nullptr, aes), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(x.t.f->C_EncryptInit(x.s, &pad, 0xfeedUL), CKR_OBJECT_HANDLE_INVALID);
  CK_BYTE out[64];
  n = sizeof out;
  // No decryption has been started successfully here; the one-part call and the final call both
  // answer CKR_MECHANISM_INVALID.
  EXPECT_EQ(x.t.f->C_Decrypt(x.s, out, 16, out, &n), CKR_MECHANISM_INVALID);
  EXPECT_EQ(x.t.f->C_DecryptFinal(x.s, out, &n), CKR_MECHANISM_INVALID);
  // A bad padding on decryption.
  x.crypt(false, pad, aes, pattern(16), &rv);
  // Key, IV and ciphertext are fixed, so the wrong padding is the same on each run and the result
  // does not depend on chance.
  EXPECT_EQ(rv, CKR_FUNCTION_FAILED);
}

TEST(TokenCrypto, GcmAgainstOpenSsl) {
  Fixture x;
  loadLegacy();
  // 45 bytes are no multiple of 16: GCM pads nothing, so the ciphertext is 45 bytes and the tag
  // follows it.
  const Bytes key = pattern(32), iv = pattern(12, 2), aad = pattern(20, 4), data = pattern(45, 6);
  const CK_OBJECT_HANDLE h = x.secret(CKK_AES, key);
  // Tags of 16, 12 and 4 bytes; the token appends the tag to the ciphertext and expects it there
  // when decrypting.
  for (CK_ULONG tagBits : {128UL, 96UL, 32UL}) {
    CK_GCM_PARAMS g{const_cast<CK_BYTE_PTR>(iv.data()), iv.size(), iv.size() * 8, const_cast<CK_BYTE_PTR>(aad.data()),
                    aad.size(), tagBits};
    CK_MECHANISM m{CKM_AES_GCM, &g, sizeof g};
    // OpenSSL's answer: ciphertext then the tag.
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    // The IV length has to be set before the IV itself is given, hence the two init calls.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), iv.data());
    int n = 0;
    Bytes want(data.size() + 16);
    // A null output marks the input as additional data: it is authenticated but adds nothing to
    // the ciphertext.
    EVP_EncryptUpdate(c, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    EVP_EncryptUpdate(c, want.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(c, want.data() + n, &n);
    unsigned char tag[16];
    // The full 16-byte tag is fetched and cut below, as a shorter GCM tag is the beginning of the
    // full one. 96 bits take 12 bytes, which makes 57 in all.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(c);
    // Drops the 16 spare bytes so that the tag lands directly behind the 45 bytes of ciphertext.
    want.resize(data.size());
    want.insert(want.end(), tag, tag + tagBits / 8);
    const Bytes got = x.crypt(true, m, h, data);
    EXPECT_EQ(hex(got), hex(want)) << tagBits;
    EXPECT_EQ(hex(x.crypt(false, m, h, got)), hex(data)) << tagBits;
    EXPECT_EQ(hex(x.pieces(false, m, h, got, 5)), hex(data)) << "decrypted in pieces, the tag held back";
    Bytes bad = got;
    // One changed bit in the tag must make the decryption fail, and the helper then gives back no
    // plaintext.
    bad.back() ^= 1;
    CK_RV rv;
    EXPECT_TRUE(x.crypt(false, m, h, bad, &rv).empty());
    EXPECT_EQ(rv, CKR_ENCRYPTED_DATA_INVALID) << tagBits;
  }
  // A valid record for the first row, where only the stated length is wrong; the other rows spoil
  // the record and state its right length.
  CK_GCM_PARAMS g{const_cast<CK_BYTE_PTR>(iv.data()), iv.size(), 96, nullptr, 0, 128};
  struct Case {
    const char* name;
    CK_GCM_PARAMS p;
    CK_ULONG len;
  };
  const Case bad[] = {
      {"record of another size", g, sizeof g - 8},
      {"no IV", {nullptr, 12, 96, nullptr, 0, 128}, sizeof g},
      {"IV of 0 bytes", {const_cast<CK_BYTE_PTR>(iv.data()), 0, 0, nullptr, 0, 128}, sizeof g},
      {"IV over 128 bytes", {const_cast<CK_BYTE_PTR>(iv.data()), 129, 0, nullptr, 0, 128}, sizeof g},
      {"additional data length without data", {const_cast<CK_BYTE_PTR>(iv.data()), 12, 96, nullptr, 4, 128}, sizeof g},
      {"no tag", {const_cast<CK_BYTE_PTR>(iv.data()), 12, 96, nullptr, 0, 0}, sizeof g},
      {"tag over 128 bits", {const_cast<CK_BYTE_PTR>(iv.data()), 12, 96, nullptr, 0, 136}, sizeof g},
  };
  for (const Case& c : bad) {
    // The mechanism needs a pointer it could write through, so the constant row is copied first.
    Case copy = c;
    CK_MECHANISM m{CKM_AES_GCM, &copy.p, c.len};
    CK_RV rv;
    x.crypt(true, m, h, data, &rv);
    EXPECT_EQ(rv, CKR_MECHANISM_PARAM_INVALID) << c.name;
  }
}

TEST(TokenCrypto, DigestsAndTheirParts) {
  Fixture x;
  const Bytes data = pattern(1000);
  struct Case {
    CK_MECHANISM_TYPE mech;
    const char* ssl;
  };
  for (const Case& c : {Case{CKM_MD5, "MD5"}, Case{CKM_SHA_1, "SHA1"}, Case{CKM_SHA224, "SHA224"},
                        Case{CKM_SHA256, "SHA256"}, Case{CKM_SHA384, "SHA384"}, Case{CKM_SHA512, "SHA512"},
                        Case{CKM_RIPEMD160, "RIPEMD160"}}) {
    CK_MECHANISM m{c.mech, nullptr, 0};
    ASSERT_EQ(x.t.f->C_DigestInit(x.s, &m), CKR_OK) << c.ssl;
    CK_BYTE out[64];
    CK_ULONG n = 0;
    // The size query must not end the operation, because the calls below go on with it.
    ASSERT_EQ(x.t.f->C_Digest(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), nullptr, &n), CKR_OK);
    const Bytes want = sslDigest(c.ssl, data);
    EXPECT_EQ(n, want.size()) << c.ssl;
    // Shorter than any of the digests, so the call is refused. The full digest that follows must
    // still be right, which it would not be if the data had been hashed twice.
    CK_ULONG tiny = 3;
    EXPECT_EQ(x.t.f->C_Digest(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), out, &tiny), CKR_BUFFER_TOO_SMALL);
    n = sizeof out;
    ASSERT_EQ(x.t.f->C_Digest(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), out, &n), CKR_OK);
    EXPECT_EQ(hex(out, n), hex(want)) << c.ssl << ": the short buffer fed nothing";
    EXPECT_EQ(x.t.f->C_DigestUpdate(x.s, out, 1), CKR_OPERATION_NOT_INITIALIZED) << "C_Digest ends the operation";
    ASSERT_EQ(x.t.f->C_DigestInit(x.s, &m), CKR_OK);
    // 1000 bytes in pieces of 333 leave a last piece of a single byte.
    for (size_t at = 0; at < data.size(); at += 333)
      ASSERT_EQ(x.t.f->C_DigestUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data() + at), std::min<size_t>(333, data.size() - at)),
                CKR_OK);
    n = sizeof out;
    ASSERT_EQ(x.t.f->C_DigestFinal(x.s, out, &n), CKR_OK);
    EXPECT_EQ(hex(out, n), hex(want)) << c.ssl << " in pieces";
  }
  CK_MECHANISM md2{CKM_MD2, nullptr, 0}, notDigest{CKM_AES_ECB, nullptr, 0};
  // MD2 comes from the crypto library as well (RFC 1319's answer for "abc").
  ASSERT_EQ(x.t.f->C_DigestInit(x.s, &md2), CKR_OK);
  CK_BYTE abc[] = {'a', 'b', 'c'}, md2out[16];
  CK_ULONG md2n = sizeof md2out;
  ASSERT_EQ(x.t.f->C_Digest(x.s, abc, sizeof abc, md2out, &md2n), CKR_OK);
  EXPECT_EQ(hex(md2out, md2n), "da853b0d3f88d99b30283a69e6ded6bb");
  // A cipher mechanism is refused at the init, so no digest is running for the next check, and
  // even its size query gets an error.
  EXPECT_EQ(x.t.f->C_DigestInit(x.s, &notDigest), CKR_MECHANISM_INVALID);
  CK_ULONG n = 0;
  EXPECT_EQ(x.t.f->C_DigestFinal(x.s, nullptr, &n), CKR_OPERATION_NOT_INITIALIZED);
}

TEST(TokenCrypto, DigestBesideAnEncryption) {
  Fixture x;
  const Bytes key = pattern(16), iv(16, 1), data = pattern(64);
  const CK_OBJECT_HANDLE h = x.secret(CKK_AES, key);
  CK_MECHANISM enc{CKM_AES_CBC, const_cast<CK_BYTE_PTR>(iv.data()), 16}, sha{CKM_SHA256, nullptr, 0};
  // Both operations run in the same session at once, and the combined update below needs both of
  // them started.
  ASSERT_EQ(x.t.f->C_EncryptInit(x.s, &enc, h), CKR_OK);
  ASSERT_EQ(x.t.f->C_DigestInit(x.s, &sha), CKR_OK);
  CK_BYTE out[128];
  CK_ULONG n = sizeof out;
  ASSERT_EQ(x.t.f->C_DigestEncryptUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), out, &n), CKR_OK);
  // Kept aside because out is used again, and the decryption below needs the ciphertext.
  const Bytes cipher(out, out + n);
  CK_BYTE d[32];
  CK_ULONG dn = sizeof d;
  ASSERT_EQ(x.t.f->C_DigestFinal(x.s, d, &dn), CKR_OK);
  n = sizeof out;
  // 64 bytes are four whole blocks without padding, so the update above must already have given
  // the complete ciphertext.
  ASSERT_EQ(x.t.f->C_EncryptFinal(x.s, out, &n), CKR_OK);
  EXPECT_EQ(hex(cipher), hex(sslCipher("AES-128-CBC", key, iv, data, false, true)));
  // The digest covers the plaintext: what goes into the encryption, and below what comes out of
  // the decryption. Both therefore expect the same value.
  EXPECT_EQ(hex(d, dn), hex(sslDigest("SHA256", data)));
  // And the other way round.
  ASSERT_EQ(x.t.f->C_DecryptInit(x.s, &enc, h), CKR_OK);
  ASSERT_EQ(x.t.f->C_DigestInit(x.s, &sha), CKR_OK);
  n = sizeof out;
  ASSERT_EQ(x.t.f->C_DecryptDigestUpdate(x.s, const_cast<CK_BYTE_PTR>(cipher.data()), cipher.size(), out, &n), CKR_OK);
  EXPECT_EQ(hex(out, n), hex(data));
  dn = sizeof d;
  ASSERT_EQ(x.t.f->C_DigestFinal(x.s, d, &dn), CKR_OK);
  EXPECT_EQ(hex(d, dn), hex(sslDigest("SHA256", data)));
}

TEST(TokenCrypto, Macs) {
  Fixture x;
  const Bytes data = pattern(77);
  struct Case {
    CK_MECHANISM_TYPE mech;
    CK_KEY_TYPE kt;
    size_t keyLen;
    const char* mac;
    const char* sub;
    size_t len;   // MAC length
  };
  // The HMAC keys include one of 7 and one of 100 bytes, shorter and longer than their digests.
  // The plain cipher MACs give the whole block, 16 bytes for AES and Camellia and 8 for DES.
  const Case cases[] = {
      {CKM_SHA_1_HMAC, CKK_GENERIC_SECRET, 20, "HMAC", "SHA1", 20},
      {CKM_SHA224_HMAC, CKK_GENERIC_SECRET, 28, "HMAC", "SHA224", 28},
      {CKM_SHA256_HMAC, CKK_GENERIC_SECRET, 32, "HMAC", "SHA256", 32},
      {CKM_SHA384_HMAC, CKK_GENERIC_SECRET, 7, "HMAC", "SHA384", 48},
      {CKM_SHA512_HMAC, CKK_GENERIC_SECRET, 100, "HMAC", "SHA512", 64},
      {CKM_MD5_HMAC, CKK_GENERIC_SECRET, 16, "HMAC", "MD5", 16},
      {CKM_AES_MAC, CKK_AES, 16, "CMAC", "AES-128-CBC", 16},
      {CKM_AES_MAC, CKK_AES, 32, "CMAC", "AES-256-CBC", 16},
      {CKM_DES3_MAC, CKK_DES3, 24, "CMAC", "DES-EDE3-CBC", 8},
      {CKM_DES_MAC, CKK_DES, 8, "CMAC", "DES-CBC", 8},
      {CKM_CAMELLIA_MAC, CKK_CAMELLIA, 16, "CMAC", "CAMELLIA-128-CBC", 16},
  };
  for (const Case& c : cases) {
    const Bytes key = pattern(c.keyLen, 9);
    const CK_OBJECT_HANDLE h = x.secret(c.kt, key);
    CK_MECHANISM m{c.mech, nullptr, 0};
    const Bytes want = sslMac(c.mac, c.sub, key, data);
    const Bytes got = x.sign(m, h, data);
    EXPECT_EQ(got.size(), c.len) << c.sub;
    EXPECT_EQ(hex(got), hex(want)) << c.sub;
    EXPECT_EQ(x.verify(m, h, data, got), CKR_OK) << c.sub;
    // The length stays right and one bit differs, so this is a wrong MAC; the empty one below is a
    // wrong length and has a code of its own.
    Bytes bad = got;
    bad[0] ^= 1;
    EXPECT_EQ(x.verify(m, h, data, bad), CKR_SIGNATURE_INVALID) << c.sub;
    EXPECT_EQ(x.verify(m, h, data, Bytes()), CKR_SIGNATURE_LEN_RANGE) << c.sub << ": an empty MAC checks nothing";
  }
  // The general forms: the first bytes of the MAC, up to the full length.
  const Bytes key = pattern(16, 2);
  const CK_OBJECT_HANDLE aes = x.secret(CKK_AES, key), hk = x.secret(CKK_GENERIC_SECRET, key);
  // Allowed lengths end at the full MAC: 17 is one more than the AES block and 33 one more than a
  // SHA-256 digest. Both go into the table of refusals below.
  CK_MAC_GENERAL_PARAMS ten = 10, big = 17, hbig = 33;
  CK_MECHANISM cgen{CKM_AES_MAC_GENERAL, &ten, sizeof ten}, hgen{CKM_SHA256_HMAC_GENERAL, &ten, sizeof ten};
  // 10 bytes of MAC are 20 hex digits, so the full reference is cut to that many characters.
  EXPECT_EQ(hex(x.sign(cgen, aes, data)), hex(sslMac("CMAC", "AES-128-CBC", key, data)).substr(0, 20));
  EXPECT_EQ(hex(x.sign(hgen, hk, data)), hex(sslMac("HMAC", "SHA256", key, data)).substr(0, 20));
  // Their size query answers the block or the digest size; the MAC given is the asked length.
  for (auto [m, h, full] : {std::make_tuple(cgen, aes, 16ul), std::make_tuple(hgen, hk, 32ul)}) {
    ASSERT_EQ(x.t.f->C_SignInit(x.s, &m, h), CKR_OK);
    CK_ULONG n = 0;
    ASSERT_EQ(x.t.f->C_Sign(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), nullptr, &n), CKR_OK);
    EXPECT_EQ(n, full) << m.mechanism;
    CK_BYTE out[32];
    // Room for the 10 bytes asked for is enough, although the query has just answered 16 or 32.
    n = 10;
    ASSERT_EQ(x.t.f->C_Sign(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), out, &n), CKR_OK) << m.mechanism;
    EXPECT_EQ(n, 10u) << m.mechanism;
  }
  CK_RV rv;
  struct Bad {
    const char* name;
    CK_MECHANISM m;
    CK_OBJECT_HANDLE key;
    CK_RV rv;
  };
  // Both keys can be created; what they cannot do shows when a MAC is started with them.
  const CK_OBJECT_HANDLE cam8 = x.secret(CKK_CAMELLIA, pattern(8)), rc2 = x.secret(CKK_RC2, pattern(16));
  const Bad bad[] = {
      {"CMAC longer than the block", {CKM_AES_MAC_GENERAL, &big, sizeof big}, aes, CKR_MECHANISM_PARAM_INVALID},
      {"HMAC longer than the digest", {CKM_SHA256_HMAC_GENERAL, &hbig, sizeof hbig}, hk, CKR_MECHANISM_PARAM_INVALID},
      {"length parameter of 4 bytes", {CKM_SHA256_HMAC_GENERAL, &ten, 4}, hk, CKR_MECHANISM_PARAM_INVALID},
      {"no length parameter", {CKM_AES_MAC_GENERAL, nullptr, 0}, aes, CKR_MECHANISM_PARAM_INVALID},
      {"Camellia key of 8 bytes", {CKM_CAMELLIA_MAC, nullptr, 0}, cam8, CKR_MECHANISM_INVALID},
      {"RC2 MACs", {CKM_RC2_MAC, nullptr, 0}, rc2, CKR_MECHANISM_PARAM_INVALID},
      {"CAST has no MAC cipher", {CKM_CAST_MAC, nullptr, 0}, x.secret(CKK_CAST, pattern(16)), CKR_FUNCTION_FAILED},
  };
  // The helper reports the code of the init or of the signing call, so the table fixes the result
  // and not the step that refuses.
  for (const Bad& b : bad) {
    x.sign(b.m, b.key, data, &rv);
    EXPECT_EQ(rv, b.rv) << b.name;
  }
  // A key without CKA_SIGN, or without CKA_VERIFY.
  const CK_OBJECT_HANDLE none = x.secret(CKK_GENERIC_SECRET, key, false);
  CK_MECHANISM hm{CKM_SHA256_HMAC, nullptr, 0};
  // The missing permission has two codes: CKR_DATA_INVALID for signing, and the usual one for
  // verifying.
  EXPECT_EQ(x.t.f->C_SignInit(x.s, &hm, none), CKR_DATA_INVALID);
  EXPECT_EQ(x.t.f->C_VerifyInit(x.s, &hm, none), CKR_KEY_FUNCTION_NOT_PERMITTED);
  // CKA_VALUE_LEN beyond the value would read past it.
  Tpl k;
  // The value has 8 bytes and the stated length is 64. The object can still be created, and the
  // init has to notice the difference.
  k.ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_GENERIC_SECRET).boolean(CKA_SIGN, true)
      .bytes(CKA_VALUE, pattern(8)).ulong(CKA_VALUE_LEN, 64);
  CK_OBJECT_HANDLE lying;
  ASSERT_EQ(x.t.create(x.s, k, &lying), CKR_OK);
  EXPECT_EQ(x.t.f->C_SignInit(x.s, &hm, lying), CKR_KEY_SIZE_RANGE);
}

// RSA, ECDSA and DSA keys made by OpenSSL and put on the token.
CK_OBJECT_HANDLE putRsa(Fixture& x, EVP_PKEY* k, bool priv) {
  // Runs in step with types below, with the two public components first. A public key therefore
  // takes the first two entries and a private key all eight.
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                         OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  const CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                     CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
  Tpl t;
  t.ulong(CKA_CLASS, priv ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_RSA);
  // A private key signs and decrypts, a public key verifies and encrypts; a test that needs both
  // directions puts both halves on the token.
  t.boolean(priv ? CKA_SIGN : CKA_VERIFY, true).boolean(priv ? CKA_DECRYPT : CKA_ENCRYPT, true);
  for (int i = 0; i < (priv ? 8 : 2); ++i) {
    t.bytes(types[i], p11test::bnParam(k, names[i]));
  }
  CK_OBJECT_HANDLE h = 0;
  EXPECT_EQ(x.t.create(x.s, t, &h), CKR_OK);
  return h;
}

TEST(TokenCrypto, RsaAgainstOpenSsl) {
  Fixture x;
  // A 2048-bit modulus is 256 bytes, the size of each signature and ciphertext checked below.
  EVP_PKEY* k = EVP_RSA_gen(2048);
  ASSERT_NE(k, nullptr);
  const CK_OBJECT_HANDLE priv = putRsa(x, k, true), pub = putRsa(x, k, false);
  const Bytes data = pattern(100);
  struct Case {
    CK_MECHANISM_TYPE mech;
    const char* md;
  };
  for (const Case& c : {Case{CKM_SHA256_RSA_PKCS, "SHA256"}, Case{CKM_SHA1_RSA_PKCS, "SHA1"},
                        Case{CKM_SHA512_RSA_PKCS, "SHA512"}, Case{CKM_MD5_RSA_PKCS, "MD5"},
                        Case{CKM_RIPEMD160_RSA_PKCS, "RIPEMD160"}}) {
    CK_MECHANISM m{c.mech, nullptr, 0};
    const Bytes sig = x.sign(m, priv, data);
    ASSERT_EQ(sig.size(), 256u) << c.md;
    // PKCS#1 v1.5 is deterministic: OpenSSL's signature is the same bytes.
    EVP_MD_CTX* mc = EVP_MD_CTX_new();
    EVP_DigestSignInit_ex(mc, nullptr, c.md, nullptr, nullptr, k, nullptr);
    Bytes want(256);
    size_t wl = want.size();
    EVP_DigestSign(mc, want.data(), &wl, data.data(), data.size());
    EVP_MD_CTX_free(mc);
    EXPECT_EQ(hex(sig), hex(want)) << c.md;
    EXPECT_EQ(x.verify(m, pub, data, sig), CKR_OK) << c.md;
    Bytes bad = sig;
    bad[5] ^= 1;
    EXPECT_EQ(x.verify(m, pub, data, bad), CKR_SIGNATURE_INVALID) << c.md;
    // Unlike a MAC or an ECDSA signature, an RSA signature of the wrong length is reported as
    // invalid and not as a length error.
    EXPECT_EQ(x.verify(m, pub, data, Bytes(10)), CKR_SIGNATURE_INVALID) << c.md << ": the API judges a short signature";
    // In parts.
    ASSERT_EQ(x.t.f->C_SignInit(x.s, &m, priv), CKR_OK);
    // The 100 bytes are split as 40 and 60; the signature must equal the one made in a single
    // call.
    ASSERT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), 40), CKR_OK);
    ASSERT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data() + 40), 60), CKR_OK);
    CK_BYTE out[256];
    CK_ULONG n = sizeof out;
    ASSERT_EQ(x.t.f->C_SignFinal(x.s, out, &n), CKR_OK);
    EXPECT_EQ(hex(out, n), hex(want)) << c.md;
  }
  // Raw PKCS#1 v1.5: encryption both ways, the signature is OpenSSL's private encryption.
  CK_MECHANISM raw{CKM_RSA_PKCS, nullptr, 0};
  const Bytes msg = pattern(50);
  // This padding is random, so two encryptions of one message differ. The check is that OpenSSL
  // gets the message back, not that the bytes are equal.
  const Bytes enc = x.crypt(true, raw, pub, msg);
  ASSERT_EQ(enc.size(), 256u);
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_decrypt_init(pc);
  EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PADDING);
  Bytes dec(256);
  size_t dl = dec.size();
  ASSERT_EQ(EVP_PKEY_decrypt(pc, dec.data(), &dl, enc.data(), enc.size()), 1);
  dec.resize(dl);
  EXPECT_EQ(hex(dec), hex(msg));
  // The same context changes from decryption to encryption. Each init resets the operation, so the
  // padding is set again after it.
  EVP_PKEY_encrypt_init(pc);
  EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PADDING);
  Bytes theirs(256);
  size_t tl = theirs.size();
  ASSERT_EQ(EVP_PKEY_encrypt(pc, theirs.data(), &tl, msg.data(), msg.size()), 1);
  EVP_PKEY_CTX_free(pc);
  EXPECT_EQ(hex(x.crypt(false, raw, priv, theirs)), hex(msg));
  const Bytes rawSig = x.sign(raw, priv, msg);
  EXPECT_EQ(x.verify(raw, pub, msg, rawSig), CKR_OK);
  // A sound signature over another 50-byte message: the recovered block is well formed but holds
  // the wrong data.
  EXPECT_EQ(x.verify(raw, pub, pattern(50, 9), rawSig), CKR_SIGNATURE_INVALID);
  CK_RV rv;
  EXPECT_EQ(x.verify(raw, pub, msg, Bytes(rawSig.begin(), rawSig.end() - 1)), CKR_SIGNATURE_INVALID)
      << "a signature of another length recovers no block";
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 256-byte modulus leaves room for 245; 246 is
  // the first length that fails.
  x.sign(raw, priv, pattern(246), &rv);
  EXPECT_EQ(rv, CKR_FUNCTION_FAILED) << "more than the padding takes";
  x.crypt(true, raw, pub, pattern(246), &rv);
  EXPECT_EQ(rv, CKR_FUNCTION_FAILED);
  x.crypt(false, raw, priv, pattern(257), &rv);
  EXPECT_EQ(rv, CKR_FUNCTION_FAILED) << "longer than the modulus";
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &raw, priv), CKR_OK);
  // The raw mechanism works on one block, so it has no form in parts; the final call is refused as
  // well, even for a size query.
  EXPECT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(msg.data()), 4), CKR_FUNCTION_REJECTED);
  CK_ULONG n = 0;
  EXPECT_EQ(x.t.f->C_SignFinal(x.s, nullptr, &n), CKR_FUNCTION_REJECTED);
  ASSERT_EQ(x.t.f->C_EncryptInit(x.s, &raw, pub), CKR_OK);
  CK_BYTE out[256];
  n = sizeof out;
  // The same lack of parts gives CKR_FUNCTION_FAILED for encryption, where signing answers
  // CKR_FUNCTION_REJECTED.
  EXPECT_EQ(x.t.f->C_EncryptUpdate(x.s, out, 4, out, &n), CKR_FUNCTION_FAILED);
  EVP_PKEY_free(k);
}

// The key an RSA operation uses outlives the object and follows its attributes: a second
// session signs with it while the first holds an operation, the key destroyed mid-operation
// still finishes that operation, and a key whose components change signs with the new ones.
TEST(TokenCrypto, RsaKeyInUseAcrossSessionsAndChanges) {
  Fixture x;
  EVP_PKEY* k1 = EVP_RSA_gen(2048);
  EVP_PKEY* k2 = EVP_RSA_gen(2048);
  ASSERT_NE(k1, nullptr);
  ASSERT_NE(k2, nullptr);
  // The two public keys tell which private key made a signature: pub1 belongs to priv, pub2 to the
  // components set later.
  const CK_OBJECT_HANDLE priv = putRsa(x, k1, true), pub1 = putRsa(x, k1, false), pub2 = putRsa(x, k2, false);
  const Bytes data = pattern(100);
  CK_MECHANISM m{CKM_SHA256_RSA_PKCS, nullptr, 0};
  const Bytes first = x.sign(m, priv, data);
  ASSERT_EQ(x.verify(m, pub1, data, first), CKR_OK);

  // A copy with the other key's components: its signatures are the other key's.
  Bytes comp[8];
  // Same order as types below, since one index reads a component of k2 and sets the matching
  // attribute.
  const char* const names[8] = {"n", "e", "d", "rsa-factor1", "rsa-factor2", "rsa-exponent1", "rsa-exponent2",
                                "rsa-coefficient1"};
  const CK_ATTRIBUTE_TYPE types[8] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                      CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};
  for (int i = 0; i < 8; ++i) {
    // Null makes OpenSSL allocate the number, which this loop then has to free. It is cleared as
    // well, since most of the components are private.
    BIGNUM* bn = nullptr;
    ASSERT_TRUE(EVP_PKEY_get_bn_param(k2, names[i], &bn)) << names[i];
    // Written as big-endian bytes without leading zeros, the form PKCS#11 uses for big integers.
    comp[i].resize(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, comp[i].data());
    BN_clear_free(bn);
  }
  CK_OBJECT_HANDLE copy = 0;
  ASSERT_EQ(x.t.f->C_CopyObject(x.s, priv, nullptr, 0, &copy), CKR_OK);
  // Signing before the change matters: a key the token may have prepared from the old components
  // must not be used again after them.
  const Bytes before = x.sign(m, copy, data);
  EXPECT_EQ(hex(before), hex(first)) << "the copy signs as the original";
  Tpl change;
  // All eight components go into one call, so the object is not left with parts of two different
  // keys.
  for (int i = 0; i < 8; ++i) change.bytes(types[i], comp[i]);
  const CK_RV changed = x.t.f->C_SetAttributeValue(x.s, copy, change.data(), change.size());
  ASSERT_EQ(changed, CKR_OK);
  const Bytes after = x.sign(m, copy, data);
  EXPECT_EQ(x.verify(m, pub2, data, after), CKR_OK) << "signed with the changed components";

  const CK_SESSION_HANDLE other = x.t.open(0);
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &m, priv), CKR_OK);
  // Two sessions now hold a signing operation with the same key object. The second one finishes
  // first and must not disturb the other.
  ASSERT_EQ(x.t.f->C_SignInit(other, &m, priv), CKR_OK);
  CK_BYTE sig[256];
  CK_ULONG n = sizeof sig;
  ASSERT_EQ(x.t.f->C_Sign(other, const_cast<CK_BYTE_PTR>(data.data()), data.size(), sig, &n), CKR_OK);
  // Signatures of this mechanism are deterministic, so the same key and data must give the very
  // same bytes.
  EXPECT_EQ(hex(sig, n), hex(first));

  // Destroyed between init and sign: the operation in progress still has its key.
  ASSERT_EQ(x.t.f->C_DestroyObject(x.s, priv), CKR_OK);
  n = sizeof sig;
  ASSERT_EQ(x.t.f->C_Sign(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size(), sig, &n), CKR_OK);
  EXPECT_EQ(hex(sig, n), hex(first));
  // The running operation was allowed to finish, but the handle itself is gone for new ones.
  EXPECT_EQ(x.t.f->C_SignInit(x.s, &m, priv), CKR_OBJECT_HANDLE_INVALID);
  EVP_PKEY_free(k1);
  EVP_PKEY_free(k2);
}

// Turns OpenSSL's DER signature into the fixed-width form of PKCS#11: r and s, each half bytes
// long.
Bytes derToRaw(const Bytes& der, size_t half) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  const BIGNUM *r, *s;
  // r and s still belong to sig, so it is freed only after both have been written out.
  ECDSA_SIG_get0(sig, &r, &s);
  Bytes out(2 * half);
  // DER drops leading zeros, so a number may be shorter than half. The padded write puts them
  // back: an r of 31 bytes still fills 32, and s starts at the right place.
  BN_bn2binpad(r, out.data(), static_cast<int>(half));
  BN_bn2binpad(s, out.data() + half, static_cast<int>(half));
  ECDSA_SIG_free(sig);
  return out;
}

// The other direction, for signatures the token made. The halves are split at the middle, so 64
// bytes give two numbers of 32 and 40 bytes two of 20. DsaAgainstOpenSsl uses it too, as a DSA
// signature has the same DER form.
Bytes rawToDer(const Bytes& raw) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const size_t half = raw.size() / 2;
  // sig takes ownership of both numbers, so freeing it below frees them as well.
  ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), static_cast<int>(half), nullptr),
                 BN_bin2bn(raw.data() + half, static_cast<int>(half), nullptr));
  // With a null pointer OpenSSL allocates the buffer itself; it is copied and then released with
  // OPENSSL_free.
  unsigned char* p = nullptr;
  const int n = i2d_ECDSA_SIG(sig, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  ECDSA_SIG_free(sig);
  return out;
}

TEST(TokenCrypto, EcdsaAgainstOpenSsl) {
  Fixture x;
  EVP_PKEY* k = EVP_EC_gen("P-256");
  ASSERT_NE(k, nullptr);
  const Bytes dv = p11test::ecPrivateValue(k), point = p11test::ecPublicPoint(k);
  const Bytes params = crxstest::unhex("06082a8648ce3d030107");
  Tpl pt;
  pt.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_SIGN, true).bytes(CKA_EC_PARAMS, params)
      .bytes(CKA_VALUE, dv);
  CK_OBJECT_HANDLE priv, pubRaw, pubDer;
  ASSERT_EQ(x.t.create(x.s, pt, &priv), CKR_OK);
  Tpl raw, wrapped;
  raw.ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_VERIFY, true).bytes(CKA_EC_PARAMS, params)
      .bytes(CKA_EC_POINT, point);
  // The public point is stored twice, as bare bytes and wrapped in a DER octet string. Both
  // objects must verify the same signature.
  const Bytes der = p11test::octetString(point);
  wrapped.ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_VERIFY, true)
      .bytes(CKA_EC_PARAMS, params).bytes(CKA_EC_POINT, der);
  ASSERT_EQ(x.t.create(x.s, raw, &pubRaw), CKR_OK);
  ASSERT_EQ(x.t.create(x.s, wrapped, &pubDer), CKR_OK);
  const Bytes data = pattern(300), digest = sslDigest("SHA256", data);
  CK_MECHANISM ecdsa{CKM_ECDSA, nullptr, 0}, sha1{CKM_ECDSA_SHA1, nullptr, 0};
  // CKM_ECDSA signs a ready digest, so the caller hashes first. ECDSA signatures contain a random
  // part, so they are checked by verifying them and not by comparing bytes.
  const Bytes sig = x.sign(ecdsa, priv, digest);
  ASSERT_EQ(sig.size(), 64u) << "r || s";
  EVP_MD_CTX* mc = EVP_MD_CTX_new();
  EVP_DigestVerifyInit_ex(mc, nullptr, "SHA256", nullptr, nullptr, k, nullptr);
  const Bytes sigDer = rawToDer(sig);
  // OpenSSL hashes the 300 bytes itself, so this passes only if the token signed the digest as it
  // was given.
  EXPECT_EQ(EVP_DigestVerify(mc, sigDer.data(), sigDer.size(), data.data(), data.size()), 1);
  EVP_MD_CTX_free(mc);
  EXPECT_EQ(x.verify(ecdsa, pubRaw, digest, sig), CKR_OK) << "a raw point";
  EXPECT_EQ(x.verify(ecdsa, pubDer, digest, sig), CKR_OK) << "a DER octet string";
  // OpenSSL's signature, as r || s.
  mc = EVP_MD_CTX_new();
  EVP_DigestSignInit_ex(mc, nullptr, "SHA1", nullptr, nullptr, k, nullptr);
  // Enough for the DER form, whose two numbers of up to 33 bytes and their headers come to 72 at
  // most; tl then gives the real length.
  Bytes theirs(80);
  size_t tl = theirs.size();
  EVP_DigestSign(mc, theirs.data(), &tl, data.data(), data.size());
  EVP_MD_CTX_free(mc);
  theirs.resize(tl);
  const Bytes theirsRaw = derToRaw(theirs, 32);
  ASSERT_EQ(x.t.f->C_VerifyInit(x.s, &sha1, pubRaw), CKR_OK);
  ASSERT_EQ(x.t.f->C_VerifyUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size()), CKR_OK);
  EXPECT_EQ(x.t.f->C_VerifyFinal(x.s, const_cast<CK_BYTE_PTR>(theirsRaw.data()), theirsRaw.size()), CKR_OK);
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &sha1, priv), CKR_OK);
  ASSERT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size()), CKR_OK);
  CK_BYTE out[64];
  // Too short for the 64 bytes of r and s. The refused call must keep the hashed data, as the next
  // one finishes the same operation.
  CK_ULONG n = 10;
  EXPECT_EQ(x.t.f->C_SignFinal(x.s, out, &n), CKR_BUFFER_TOO_SMALL);
  n = sizeof out;
  ASSERT_EQ(x.t.f->C_SignFinal(x.s, out, &n), CKR_OK);
  mc = EVP_MD_CTX_new();
  EVP_DigestVerifyInit_ex(mc, nullptr, "SHA1", nullptr, nullptr, k, nullptr);
  const Bytes mineDer = rawToDer(Bytes(out, out + n));
  EXPECT_EQ(EVP_DigestVerify(mc, mineDer.data(), mineDer.size(), data.data(), data.size()), 1);
  EVP_MD_CTX_free(mc);
  Bytes bad = sig;
  // Byte 40 lies in the second half, so s is changed and r is left as it was.
  bad[40] ^= 1;
  EXPECT_EQ(x.verify(ecdsa, pubRaw, digest, bad), CKR_SIGNATURE_INVALID);
  // One byte short of r || s, which is reported as a wrong length, unlike the changed signature
  // above.
  EXPECT_EQ(x.verify(ecdsa, pubRaw, digest, Bytes(63)), CKR_SIGNATURE_LEN_RANGE);
  CK_RV rv;
  x.sign(sha1, priv, data, &rv);
  EXPECT_EQ(rv, CKR_MECHANISM_INVALID) << "no one-part form";
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &ecdsa, priv), CKR_OK);
  // The two mechanisms complement each other: CKM_ECDSA takes its digest in one call, while the
  // SHA-1 form above works in parts.
  EXPECT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(digest.data()), 32), CKR_FUNCTION_REJECTED);
  EVP_PKEY_free(k);
}

// A private EC key without its value is a key of its group only: its signature size is
// known, the signature itself is the crypto API's failure.
TEST(TokenCrypto, EcKeyOfTheGroupOnly) {
  Fixture x;
  Tpl pt;
  // CKA_VALUE is left out on purpose; creating the object succeeds without it.
  pt.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_SIGN, true)
      .bytes(CKA_EC_PARAMS, crxstest::unhex("06082a8648ce3d030107"));
  CK_OBJECT_HANDLE priv;
  ASSERT_EQ(x.t.create(x.s, pt, &priv), CKR_OK);
  const Bytes digest(32, 0x5a);
  CK_MECHANISM ecdsa{CKM_ECDSA, nullptr, 0}, sha1{CKM_ECDSA_SHA1, nullptr, 0};
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &ecdsa, priv), CKR_OK);
  CK_BYTE out[64];
  CK_ULONG n = 0;
  ASSERT_EQ(x.t.f->C_Sign(x.s, const_cast<CK_BYTE_PTR>(digest.data()), 32, nullptr, &n), CKR_OK);
  // The size comes from the group alone, two numbers of 32 bytes, so the query works without a
  // private value.
  EXPECT_EQ(n, 64u) << "r || s of P-256";
  n = sizeof out;
  EXPECT_EQ(x.t.f->C_Sign(x.s, const_cast<CK_BYTE_PTR>(digest.data()), 32, out, &n), CKR_FUNCTION_FAILED);
  EXPECT_EQ(x.t.f->C_Sign(x.s, const_cast<CK_BYTE_PTR>(digest.data()), 32, out, &n), CKR_MECHANISM_INVALID)
      << "the failed signature ended the operation";
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &sha1, priv), CKR_OK);
  // Hashing needs no private value either, so the update succeeds and the failure appears in the
  // final call.
  ASSERT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(digest.data()), 32), CKR_OK);
  n = sizeof out;
  EXPECT_EQ(x.t.f->C_SignFinal(x.s, out, &n), CKR_FUNCTION_FAILED);
  // Without its group there is no key at all.
  Tpl none;
  none.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_SIGN, true);
  CK_OBJECT_HANDLE bare;
  ASSERT_EQ(x.t.create(x.s, none, &bare), CKR_OK);
  // Here the init already fails, one step earlier than for the key that has its group.
  EXPECT_EQ(x.t.f->C_SignInit(x.s, &ecdsa, bare), CKR_FUNCTION_FAILED);
}

// An RSA one-block operation under a key of another type is the crypto API's failure.
TEST(TokenCrypto, RsaBlockUnderAnEcKey) {
  Fixture x;
  Tpl pt;
  pt.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_EC).boolean(CKA_DECRYPT, true)
      .bytes(CKA_EC_PARAMS, crxstest::unhex("06082a8648ce3d030107"));
  CK_OBJECT_HANDLE priv;
  ASSERT_EQ(x.t.create(x.s, pt, &priv), CKR_OK);
  CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
  CK_RV rv = CKR_OK;
  // The helper gives the code of the init or of the decryption, so the test does not fix which of
  // them refuses.
  x.crypt(false, rsa, priv, Bytes(64, 3), &rv);
  EXPECT_EQ(rv, CKR_FUNCTION_FAILED);
}

TEST(TokenCrypto, DsaAgainstOpenSsl) {
  Fixture x;
  // DSA keys are made in two stages: domain parameters first, then a key pair from them. The
  // second context is therefore built on params.
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
  EVP_PKEY* params = nullptr;
  EVP_PKEY_paramgen_init(pc);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, 1024);
  // A 160-bit q makes r and s 20 bytes each, which gives the 40-byte signatures below. It also
  // fits the 20 bytes of a SHA-1 digest.
  EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pc, 160);
  ASSERT_EQ(EVP_PKEY_paramgen(pc, &params), 1);
  EVP_PKEY_CTX_free(pc);
  pc = EVP_PKEY_CTX_new(params, nullptr);
  EVP_PKEY* k = nullptr;
  EVP_PKEY_keygen_init(pc);
  ASSERT_EQ(EVP_PKEY_keygen(pc, &k), 1);
  EVP_PKEY_CTX_free(pc);
  EVP_PKEY_free(params);
  auto bn = [&](const char* name) { return p11test::bnParam(k, name); };
  Tpl pt, ut;
  // Both objects carry the same p, q and g. CKA_VALUE means the private number in the private key
  // and the public number in the public key.
  pt.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_DSA).boolean(CKA_SIGN, true)
      .bytes(CKA_PRIME, bn(OSSL_PKEY_PARAM_FFC_P)).bytes(CKA_SUBPRIME, bn(OSSL_PKEY_PARAM_FFC_Q))
      .bytes(CKA_BASE, bn(OSSL_PKEY_PARAM_FFC_G)).bytes(CKA_VALUE, bn(OSSL_PKEY_PARAM_PRIV_KEY));
  ut.ulong(CKA_CLASS, CKO_PUBLIC_KEY).ulong(CKA_KEY_TYPE, CKK_DSA).boolean(CKA_VERIFY, true)
      .bytes(CKA_PRIME, bn(OSSL_PKEY_PARAM_FFC_P)).bytes(CKA_SUBPRIME, bn(OSSL_PKEY_PARAM_FFC_Q))
      .bytes(CKA_BASE, bn(OSSL_PKEY_PARAM_FFC_G)).bytes(CKA_VALUE, bn(OSSL_PKEY_PARAM_PUB_KEY));
  CK_OBJECT_HANDLE priv, pub;
  ASSERT_EQ(x.t.create(x.s, pt, &priv), CKR_OK);
  ASSERT_EQ(x.t.create(x.s, ut, &pub), CKR_OK);
  const Bytes digest = sslDigest("SHA1", pattern(64));
  CK_MECHANISM dsa{CKM_DSA, nullptr, 0};
  const Bytes sig = x.sign(dsa, priv, digest);
  ASSERT_EQ(sig.size(), 40u) << "r || s of the 160-bit subgroup";
  EVP_PKEY_CTX* vc = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_verify_init(vc);
  const Bytes der = rawToDer(sig);
  // Verifies the digest directly, without hashing it again, to match CKM_DSA, which signs a ready
  // digest.
  EXPECT_EQ(EVP_PKEY_verify(vc, der.data(), der.size(), digest.data(), digest.size()), 1);
  EVP_PKEY_CTX_free(vc);
  EXPECT_EQ(x.verify(dsa, pub, digest, sig), CKR_OK);
  Bytes bad = sig;
  bad[3] ^= 1;
  EXPECT_EQ(x.verify(dsa, pub, digest, bad), CKR_SIGNATURE_INVALID);
  CK_MECHANISM dsa1{CKM_DSA_SHA1, nullptr, 0};
  const Bytes data = pattern(64);
  // CKM_DSA_SHA1 hashes the data itself, so it gets the 64 bytes of data in an update where
  // CKM_DSA was given their digest.
  ASSERT_EQ(x.t.f->C_SignInit(x.s, &dsa1, priv), CKR_OK);
  ASSERT_EQ(x.t.f->C_SignUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size()), CKR_OK);
  CK_BYTE out[40];
  CK_ULONG n = sizeof out;
  ASSERT_EQ(x.t.f->C_SignFinal(x.s, out, &n), CKR_OK);
  ASSERT_EQ(x.t.f->C_VerifyInit(x.s, &dsa1, pub), CKR_OK);
  ASSERT_EQ(x.t.f->C_VerifyUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size()), CKR_OK);
  EXPECT_EQ(x.t.f->C_VerifyFinal(x.s, out, n), CKR_OK);
  out[0] ^= 1;
  // Each final call ends its verification, so every further check needs a new init and the data
  // again.
  ASSERT_EQ(x.t.f->C_VerifyInit(x.s, &dsa1, pub), CKR_OK);
  ASSERT_EQ(x.t.f->C_VerifyUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size()), CKR_OK);
  EXPECT_EQ(x.t.f->C_VerifyFinal(x.s, out, n), CKR_FUNCTION_FAILED) << "two-part DSA: valid or failed";
  ASSERT_EQ(x.t.f->C_VerifyInit(x.s, &dsa1, pub), CKR_OK);
  ASSERT_EQ(x.t.f->C_VerifyUpdate(x.s, const_cast<CK_BYTE_PTR>(data.data()), data.size()), CKR_OK);
  // A signature of 39 bytes gets the same code as a changed one; this form has no separate answer
  // for a wrong length.
  EXPECT_EQ(x.t.f->C_VerifyFinal(x.s, out, n - 1), CKR_FUNCTION_FAILED);
  EVP_PKEY_free(k);
}

}  // namespace
