// The library's own functions: AES-GCM and AES-CCM against published vectors, GHASH, IV
// generation and the random generators.
#include "crxlib_util.h"

#include <cstring>

#include <openssl/evp.h>

#include <gtest/gtest.h>

using namespace crxtest;

namespace {

// Runs the library's own functions through the function table of one build, so each test body is
// executed for both the new and the classic library. SetUp gives every test a fresh library
// context and one GCM context on it, and the tests reuse that GCM context on purpose, because
// keys, IVs and half-finished messages carry over between calls. Known vectors fix the expected
// bytes, while later tests compare a long-lived context with fresh ones and with the EVP route. A
// GCM message is Init (or a generated IV), then updates with additional data ahead of text, then
// Final.
class Own : public ::testing::TestWithParam<Which> {
 protected:
  // The order matters: the GCM context is created on ctx_, so the library context has to exist
  // first. A fatal failure here keeps the test body from running.
  void SetUp() override {
    b_ = GetParam().isNew ? &newBuild() : &classicBuild();
    ctx_ = initContext(*b_, &st_);
    ASSERT_NE(ctx_, nullptr) << st_.desc;
    gcm_ = b().e_AES_GCM_CTX_new(ctx_);
    ASSERT_NE(gcm_, nullptr);
  }
  // Reverse of SetUp: freeing the GCM context still takes ctx_, so the library context goes last.
  void TearDown() override {
    b().e_AES_GCM_CTX_free(ctx_, gcm_);
    b().e_lib_cleanup(ctx_, &st_);
  }
  Build& b() { return *b_; }
  // Reads the context's status and returns only its minor code, so a test can tell which kind of
  // refusal a plain 0 stood for.
  int lastMinor() {
    CRX_STATUS_t st;
    b().e_GetStatus(ctx_, &st);
    return st.minRC;
  }
  // One whole GCM message; returns ciphertext + tag as hex.
  std::string seal(const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& pt) {
    // Key and IV are both given, so the result doesn't depend on what the context held before. The
    // checks are EXPECT and not ASSERT because ASSERT can't be used in a function that returns a
    // value.
    EXPECT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), static_cast<int>(iv.size()), key.data(),
                                 static_cast<int>(key.size())),
              1);
    Bytes out(pt.size() + 16);
    int n = 0, f = 0;
    EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, aad.data(), static_cast<int>(aad.size()), pt.data(),
                                          static_cast<int>(pt.size()), out.data(), &n),
              1);
    unsigned char tag[16];
    EXPECT_EQ(b().e_AES_GCM_EncryptFinal(ctx_, gcm_, out.data() + n, &f, tag), 1);
    // The length comes from the counts the library reported, not from pt.size(), so a wrong count
    // changes the string and fails the comparison in the caller.
    return hex(out.data(), static_cast<size_t>(n + f)) + hex(tag, 16);
  }

  Build* b_ = nullptr;
  void* ctx_ = nullptr;
  CRX_AES_GCM_CTX* gcm_ = nullptr;
  CRX_STATUS_t st_;
};

// The published GCM test vectors (test cases 1-4, 6, 13, 14, 16).
struct GcmVector {
  const char* name;
  // All hex, with an empty string for an absent part. The tag is kept apart from ct, so a test
  // that expects the output of seal has to join the two.
  const char *key, *iv, *aad, *pt, *ct, *tag;
};
// 60 bytes: three whole blocks and 12 bytes over, so the vectors using it end in a partial block.
const char* const kP60 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5"
    "aa0de657ba637b39";
// 20 bytes, one block and 4 bytes over, which makes GHASH pad the additional data.
const char* const kA20 = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
// Tests also pick entries by position: kGcm[2] has to stay case 3 and kGcm[3] case 4, so add new
// vectors at the end.
const GcmVector kGcm[] = {
    {"case 1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"case 2", "00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"case 3", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5"
     "aa0de657ba637b391aafd255",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b39"
     "6a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"case 4", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", kA20, kP60,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b39"
     "6a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"case 6", "feffe9928665731c6d6a8f9467308308",
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0"
     "de6a57a637b39b",
     kA20, kP60,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2ac"
     "a417034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
    {"case 13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", kA20,
     kP60,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393"
     "ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// SP 800-38C appendix C examples 1-3 and RFC 3610 packet vector 1.
struct CcmVector {
  const char* name;
  // The sizes of nonce and tag are taken from the strings, so each vector also sets the tag length
  // asked of the library.
  const char *key, *nonce, *aad, *pt, *ct, *tag;
};
// The nonces are 7, 8, 12 and 13 bytes and the tags 4, 6, 8 and 8. Each key is 16 bytes, which the
// test passes as a literal; a vector with a longer key would need that call changed.
const CcmVector kCcm[] = {
    {"SP 800-38C example 1", "404142434445464748494a4b4c4d4e4f", "10111213141516", "0001020304050607", "20212223",
     "7162015b", "4dac255d"},
    {"SP 800-38C example 2", "404142434445464748494a4b4c4d4e4f", "1011121314151617",
     "000102030405060708090a0b0c0d0e0f", "202122232425262728292a2b2c2d2e2f", "d2a1f0e051ea5f62081a7792073d593d",
     "1fc64fbfaccd"},
    {"SP 800-38C example 3", "404142434445464748494a4b4c4d4e4f", "101112131415161718191a1b",
     "000102030405060708090a0b0c0d0e0f10111213", "202122232425262728292a2b2c2d2e2f3031323334353637",
     "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5", "484392fbc1b09951"},
    {"RFC 3610 packet 1", "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", "00000003020100a0a1a2a3a4a5", "0001020304050607",
     "08090a0b0c0d0e0f101112131415161718191a1b1c1d1e", "588c979a61c663d2f066d0c2c0f989806d5f6b61dac384",
     "17e8d12cfdf926e0"},
};

}  // namespace

// Creates every Own test once per entry of kBoth and puts the build's name in the test name.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Builds, Own, ::testing::ValuesIn(kBoth),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Own, GcmMatchesPublishedVectors) {
  for (const auto& v : kGcm) {
    const Bytes key = unhex(v.key), iv = unhex(v.iv), aad = unhex(v.aad), pt = unhex(v.pt);
    EXPECT_EQ(seal(key, iv, aad, pt), std::string(v.ct) + v.tag) << v.name;
    // Decryption gives the text back and accepts the tag.
    const Bytes ct = unhex(v.ct), tag = unhex(v.tag);
    // A null key of length 0 keeps the key that seal has just installed; only the IV is set, which
    // starts a new message.
    ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), static_cast<int>(iv.size()), nullptr, 0), 1);
    Bytes out(ct.size() + 16);
    int n = 0, f = 0;
    ASSERT_EQ(b().e_AES_GCM_DecryptUpdate(ctx_, gcm_, aad.data(), static_cast<int>(aad.size()), ct.data(),
                                          static_cast<int>(ct.size()), out.data(), &n),
              1);
    EXPECT_EQ(b().e_AES_GCM_DecryptFinal(ctx_, gcm_, out.data() + n, &f, tag.data(), 16), 1) << v.name;
    EXPECT_EQ(hex(out.data(), static_cast<size_t>(n + f)), v.pt) << v.name;
  }
}

TEST_P(Own, GcmStreamsInPiecesAndChecksTags) {
  // Case 4, with 20 bytes of additional data and 60 of text; the piece sizes below have to add up
  // to these.
  const GcmVector& v = kGcm[3];
  const Bytes key = unhex(v.key), iv = unhex(v.iv), aad = unhex(v.aad), pt = unhex(v.pt), tag = unhex(v.tag);
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), 12, key.data(), 16), 1);
  Bytes out(80);
  int n = 0, total = 0;
  // Additional data in two parts, then text in three.
  ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, aad.data(), 7, nullptr, 0, out.data(), &n), 1);
  // The remaining 13 bytes of additional data (7 + 13 = 20) come in the same call as the first 5
  // bytes of text, which is the last call where additional data is allowed.
  ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, aad.data() + 7, 13, pt.data(), 5, out.data(), &n), 1);
  total += n;
  // Starts at offset 5 and ends at 38, so the piece begins and ends inside a block and the library
  // has to carry the unused key stream between calls.
  ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, pt.data() + 5, 33, out.data() + total, &n), 1);
  total += n;
  EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, aad.data(), 1, pt.data() + 38, 22, out.data() + total, &n), 0)
      << "additional data after text";
  // The same 22 bytes as in the refused call, 38 + 22 = 60. The right ciphertext and tag
  // afterwards show that the refusal used up no text and didn't disturb the message.
  ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, pt.data() + 38, 22, out.data() + total, &n), 1);
  total += n;
  unsigned char t[16];
  int f = 0;
  ASSERT_EQ(b().e_AES_GCM_EncryptFinal(ctx_, gcm_, out.data() + total, &f, t), 1);
  EXPECT_EQ(hex(out.data(), static_cast<size_t>(total + f)), v.ct);
  EXPECT_EQ(hex(t, 16), v.tag);
  unsigned char got[16];
  // The tag can still be read through the control call after EncryptFinal has delivered it.
  EXPECT_EQ(b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, CRX_GCM_CTRL_GET_TAG, 16, got), 1);
  EXPECT_EQ(hex(got, 16), v.tag);
  int ivLen = 0;
  EXPECT_EQ(b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, CRX_GCM_CTRL_GET_IVLEN, 0, &ivLen), 1);
  EXPECT_EQ(ivLen, 12);
  // An unknown control number gives 0.
  EXPECT_EQ(b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, 9, 0, nullptr), 0);

  // Decryption: a changed tag, a truncated tag and tag lengths out of range.
  const Bytes ct = unhex(v.ct);
  struct Case {
    const char* name;
    int tagLen;
    bool flip;
    int result;
  } cases[] = {{"whole tag", 16, false, 1},  {"12 bytes", 12, false, 1}, {"4 bytes", 4, false, 1},
               {"bit flipped", 16, true, 0}, {"3 bytes", 3, false, 0},   {"17 bytes", 17, false, 0}};
  for (const auto& c : cases) {
    // Each case needs its own Init, since Final ended the previous message, in some cases with a
    // refusal. The key isn't given again, so a rejected tag mustn't cost the context its key.
    ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), 12, nullptr, 0), 1);
    int m = 0;
    ASSERT_EQ(b().e_AES_GCM_DecryptUpdate(ctx_, gcm_, aad.data(), 20, ct.data(), 60, out.data(), &m), 1);
    // One byte longer than a tag, so that the 17-byte case has a buffer of the length it states.
    unsigned char tt[17] = {0};
    std::memcpy(tt, tag.data(), 16);
    // Changes a single bit in the last byte, so a comparison that stopped early would let it
    // through.
    if (c.flip) tt[15] ^= 0x80;
    EXPECT_EQ(b().e_AES_GCM_DecryptFinal(ctx_, gcm_, out.data() + m, &f, tt, c.tagLen), c.result) << c.name;
  }
  // The other direction in the middle of a message is refused; a reset abandons the message.
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), 12, nullptr, 0), 1);
  // Leaves an encryption open, without Final, for the direction check that follows.
  ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, pt.data(), 16, out.data(), &n), 1);
  EXPECT_EQ(b().e_AES_GCM_DecryptUpdate(ctx_, gcm_, nullptr, 0, ct.data(), 16, out.data(), &n), 0);
  EXPECT_EQ(lastMinor(), CRX_INVALID_STATE);
  EXPECT_EQ(b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, CRX_GCM_CTRL_RESET, 2, nullptr), 1);
  // seal starts over with key and IV, and the exact published bytes show that nothing of the
  // abandoned message is left.
  EXPECT_EQ(seal(key, iv, aad, pt), std::string(v.ct) + v.tag);
  // Forgetting the key leaves nothing to encrypt with.
  EXPECT_EQ(b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, CRX_GCM_CTRL_RESET, 1, nullptr), 1);
  // Init succeeds even though no key is held; the missing key only shows when text is to be
  // encrypted.
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), 12, nullptr, 0), 1);
  EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, pt.data(), 16, out.data(), &n), 0);
}

TEST_P(Own, GcmRefusesBadArguments) {
  const Bytes key(16, 1), iv(12, 2);
  // Each row has one fault and is otherwise valid, so a result of 0 can only come from that fault.
  // A key pointer with length 0 is refused, unlike the null key with length 0 that means "keep the
  // key".
  struct Case {
    const char* name;
    const unsigned char* iv;
    int ivLen;
    const unsigned char* key;
    int keyLen;
  } cases[] = {{"key of 15", iv.data(), 12, key.data(), 15}, {"key of 0", iv.data(), 12, key.data(), 0},
               {"no key with a length", iv.data(), 12, nullptr, 16}, {"IV of 0", iv.data(), 0, key.data(), 16},
               {"IV of 129", iv.data(), 129, key.data(), 16},  {"no IV with a length", nullptr, 12, key.data(), 16}};
  for (const auto& c : cases) EXPECT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, c.iv, c.ivLen, c.key, c.keyLen), 0) << c.name;
  EXPECT_EQ(b().e_AES_GCM_Init(ctx_, nullptr, iv.data(), 12, key.data(), 16), 0);
  unsigned char out[32];
  int n;
  // Also shows that none of the refused Init calls above left a key behind.
  EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, key.data(), 16, out, &n), 0) << "no key yet";
  // From here the context is ready for use, so each refusal below is due to its own argument: a
  // null pointer with a length, a negative length, no place for the count, no place for the tag.
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, iv.data(), 12, key.data(), 16), 1);
  EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 5, key.data(), 16, out, &n), 0);
  EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, key.data(), -1, out, &n), 0);
  EXPECT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, key.data(), 16, out, nullptr), 0);
  EXPECT_EQ(b().e_AES_GCM_EncryptFinal(ctx_, gcm_, out, &n, nullptr), 0);
}

// The same message through the library's plain EVP entries and a cipher context of its own.
Bytes evpSeal(Build& b, void* ctx, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& text) {
  // Any key that isn't 16 or 24 bytes is treated as a 32-byte one.
  const char* name = key.size() == 16 ? "AES-128-GCM" : key.size() == 24 ? "AES-192-GCM" : "AES-256-GCM";
  EVP_CIPHER_CTX* e = b.e_EVP_CIPHER_CTX_new(ctx);
  Bytes out(text.size() + 16);
  int n = 0, f = 0;
  // Only a place for EncryptFinal to write to; GCM has no bytes left over at that point.
  unsigned char none[16];
  // The chain stops at the first failure, and its order is needed: the cipher first, then the IV
  // length, and only then key and IV, because the IV is read with the length set before. A null
  // output marks additional data, and the tag exists only after EncryptFinal. Empty parts are
  // skipped.
  const bool ok =
      b.e_EVP_EncryptInit(ctx, e, b.e_EVP_get_cipherbyname(ctx, name), nullptr, nullptr) == 1 &&
      b.e_EVP_CIPHER_CTX_ctrl(ctx, e, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
      b.e_EVP_EncryptInit(ctx, e, nullptr, key.data(), iv.data()) == 1 &&
      (aad.empty() || b.e_EVP_EncryptUpdate(ctx, e, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1) &&
      (text.empty() || b.e_EVP_EncryptUpdate(ctx, e, out.data(), &n, text.data(), static_cast<int>(text.size())) == 1) &&
      b.e_EVP_EncryptFinal(ctx, e, none, &f) == 1 &&
      b.e_EVP_CIPHER_CTX_ctrl(ctx, e, EVP_CTRL_GCM_GET_TAG, 16, out.data() + text.size()) == 1;
  b.e_EVP_CIPHER_CTX_free(ctx, e);
  // Empty means failure. It can't be mistaken for a result, since even an empty text gives the 16
  // bytes of the tag.
  return ok ? out : Bytes();
}

// Repeatable test bytes that differ by seed: filled(3, 1) is 22, 153, 28, the last being 284 cut
// to a byte.
Bytes filled(size_t n, unsigned seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + seed * 17 + 5);
  return v;
}

TEST_P(Own, OneGcmContextForManyRecordsGivesTheBytesOfFreshContexts) {
  // Records on one long-lived context: new keys of the same and other lengths, IVs of
  // several lengths (a 12-byte one is used directly, others go through GHASH), empty texts and
  // additional data; each record is also opened on the same context right after.
  struct Record {
    int key;       // index into keys
    size_t ivLen, aadLen, textLen;
  } records[] = {{0, 12, 13, 16384}, {0, 12, 13, 1}, {0, 12, 13, 0}, {0, 12, 0, 17}, {0, 16, 13, 1000},
                 {0, 1, 5, 15},      {0, 60, 13, 64}, {0, 12, 13, 300}, {1, 12, 13, 4096}, {1, 12, 13, 33},
                 {2, 12, 13, 16},    {2, 8, 0, 100},  {2, 12, 13, 16384}, {3, 12, 13, 2000}, {0, 12, 13, 12}};
  // Keys 0 and 1 have the same length but other bytes, so a context that noticed only a change of
  // length would fail at record 8. The last record returns to key 0 after three others.
  const Bytes keys[] = {filled(16, 1), filled(16, 2), filled(32, 3), filled(24, 4)};
  CRX_AES_GCM_CTX* recv = b().e_AES_GCM_CTX_new(ctx_);   // a second context that only opens
  ASSERT_NE(recv, nullptr);
  // The index of the key each context holds now; -1 makes the first record install one.
  int lastKey = -1, lastRecvKey = -1;
  uint64_t seq = 0;
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    const Record& r = records[i];
    Bytes iv = filled(r.ivLen, static_cast<unsigned>(i) + 40);
    // A 12-byte IV keeps its first 4 bytes and gets the record number, big-endian, in the other 8:
    // record 2 ends in 00 02. The number also advances for records with other IV lengths.
    if (r.ivLen == 12)
      for (int k = 0; k < 8; ++k) iv[4 + k] = static_cast<unsigned char>(seq >> (56 - 8 * k));
    ++seq;
    const Bytes aad = filled(r.aadLen, static_cast<unsigned>(i) + 80), text = filled(r.textLen, static_cast<unsigned>(i));
    const Bytes& key = keys[r.key];
    // The reference comes from a context without a past, and the EVP route has to agree with it
    // before the long-lived context is judged.
    const Bytes want = gcmSealFresh(b(), ctx_, key, iv, aad, text);
    ASSERT_EQ(want.size(), text.size() + 16) << i;
    EXPECT_EQ(hex(want), hex(evpSeal(b(), ctx_, key, iv, aad, text))) << i;
    // An empty key asks to go on with the installed one. Records 1 to 7 therefore run on the key
    // given with record 0, and record 8 brings key 1.
    const Bytes got = gcmSeal(b(), ctx_, gcm_, r.key == lastKey ? Bytes() : key, iv, aad, text);
    lastKey = r.key;
    EXPECT_EQ(hex(got), hex(want)) << "record " << i;
    // Opened on the same context (the key kept), with whole and cut tags; a changed tag or text
    // is refused and leaves the context sound for the next record.
    Bytes back;
    EXPECT_TRUE(gcmOpen(b(), ctx_, gcm_, {}, iv, aad, want, 16, &back)) << i;
    EXPECT_EQ(hex(back), hex(text)) << i;
    EXPECT_TRUE(gcmOpen(b(), ctx_, gcm_, {}, iv, aad, want, 12, &back)) << i;
    Bytes bad = want;
    // Even records, and those without text, get a changed last tag byte; odd ones with text get a
    // changed first ciphertext byte. For record 0 that is byte 16384 + 16 - 1 = 16399, for record
    // 1 byte 0.
    bad[i % 2 == 0 || text.empty() ? bad.size() - 1 : 0] ^= 0x20;
    EXPECT_FALSE(gcmOpen(b(), ctx_, gcm_, {}, iv, aad, bad, 16, &back)) << i;
    // This context never seals, and it has its own record of the key, so key changes are also
    // checked where only opening happens.
    EXPECT_TRUE(gcmOpen(b(), ctx_, recv, r.key == lastRecvKey ? Bytes() : key, iv, aad, want, 16, &back)) << i;
    lastRecvKey = r.key;
    EXPECT_EQ(hex(back), hex(text)) << i;
  }
  // The deterministic IVs of one key on the long-lived context, each installed for its record.
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, nullptr, 0, keys[2].data(), 32), 1);
  const unsigned char fixed[4] = {9, 8, 7, 6};
  // There is no Init in the loop: GenerateIV_NIST alone has to start each new message under the
  // key set above.
  for (int i = 0; i < 5; ++i) {
    unsigned char iv[12];
    ASSERT_EQ(b().e_AES_GCM_GenerateIV_NIST(ctx_, gcm_, fixed, 4, iv, 12), 1);
    const Bytes text = filled(200 + static_cast<size_t>(i), static_cast<unsigned>(i)), aad = filled(13, 7);
    Bytes out(text.size() + 16);
    int n = 0, f = 0;
    ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, aad.data(), 13, text.data(), static_cast<int>(text.size()),
                                          out.data(), &n), 1);
    // The tag is written directly behind the text, which gives the same ciphertext-then-tag layout
    // as gcmSealFresh returns.
    ASSERT_EQ(b().e_AES_GCM_EncryptFinal(ctx_, gcm_, out.data() + n, &f, out.data() + text.size()), 1);
    EXPECT_EQ(hex(out), hex(gcmSealFresh(b(), ctx_, keys[2], Bytes(iv, iv + 12), aad, text))) << i;
  }
  // A forgotten key is not used again; a new one is.
  ASSERT_EQ(b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, CRX_GCM_CTRL_RESET, 1, nullptr), 1);
  const Bytes iv(12, 3), text = filled(40, 1);
  // With no key given and none held, the helper returns nothing; the status then tells that the
  // state was at fault and not an argument.
  EXPECT_TRUE(gcmSeal(b(), ctx_, gcm_, {}, iv, {}, text).empty());
  EXPECT_EQ(lastMinor(), CRX_INVALID_STATE);
  EXPECT_EQ(hex(gcmSeal(b(), ctx_, gcm_, keys[3], iv, {}, text)), hex(evpSeal(b(), ctx_, keys[3], iv, {}, text)));
  // Created by this test and unknown to TearDown, so it has to be freed here while ctx_ is still
  // alive.
  b().e_AES_GCM_CTX_free(ctx_, recv);
}

TEST_P(Own, GeneratedIvsAreInstalledAndTheNistCounterCounts) {
  const Bytes key(32, 7), pt(40, 9);
  unsigned char iv1[12], iv2[12];
  EXPECT_EQ(b().e_AES_GCM_GenerateIV_NIST(ctx_, gcm_, iv1, 4, iv2, 12), 0) << "no key yet";
  // Sets a key without an IV, which is enough for the generating functions.
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, nullptr, 0, key.data(), 32), 1);
  ASSERT_EQ(b().e_AES_GCM_GenerateIV(ctx_, gcm_, iv1, 12), 1);
  ASSERT_EQ(b().e_AES_GCM_GenerateIV(ctx_, gcm_, iv2, 12), 1);
  EXPECT_NE(hex(iv1, 12), hex(iv2, 12));
  // One byte short of the 12 that were accepted above.
  EXPECT_EQ(b().e_AES_GCM_GenerateIV(ctx_, gcm_, iv1, 11), 0);
  // The generated IV is the one the next message uses.
  const std::string sealed = seal(key, Bytes(iv2, iv2 + 12), {}, pt);
  // seal left its key in place, so generating an IV is all that is needed for the next message.
  ASSERT_EQ(b().e_AES_GCM_GenerateIV(ctx_, gcm_, iv2, 12), 1);
  Bytes out(56);
  int n = 0, f = 0;
  unsigned char tag[16];
  ASSERT_EQ(b().e_AES_GCM_EncryptUpdate(ctx_, gcm_, nullptr, 0, pt.data(), 40, out.data(), &n), 1);
  ASSERT_EQ(b().e_AES_GCM_EncryptFinal(ctx_, gcm_, out.data() + n, &f, tag), 1);
  // Sealing again with the reported IV given openly has to produce the same bytes, which proves
  // that the IV handed out is the one that was used.
  EXPECT_EQ(hex(out.data(), 40) + hex(tag, 16), seal(key, Bytes(iv2, iv2 + 12), {}, pt));
  EXPECT_NE(hex(out.data(), 40) + hex(tag, 16), sealed);

  const unsigned char fixed[4] = {0xde, 0xad, 0xbe, 0xef};
  unsigned char iv[16];
  // The 4 fixed bytes come first, then an 8-byte big-endian counter that starts at 0 and goes up
  // by one per call.
  const char* want[] = {"deadbeef0000000000000000", "deadbeef0000000000000001", "deadbeef0000000000000002"};
  for (const char* w : want) {
    ASSERT_EQ(b().e_AES_GCM_GenerateIV_NIST(ctx_, gcm_, fixed, 4, iv, 12), 1);
    EXPECT_EQ(hex(iv, 12), w);
  }
  int ivLen = 0;
  b().e_AES_GCM_CTX_ctrl(ctx_, gcm_, CRX_GCM_CTRL_GET_IVLEN, 0, &ivLen);
  EXPECT_EQ(ivLen, 12);
  // A new key starts the count again; the counter field is at least 4 bytes.
  ASSERT_EQ(b().e_AES_GCM_Init(ctx_, gcm_, nullptr, 0, key.data(), 16), 1);
  // With a 16-byte IV the counter field grows to 12 bytes, and after the new key it is at 0 again
  // instead of 3.
  ASSERT_EQ(b().e_AES_GCM_GenerateIV_NIST(ctx_, gcm_, fixed, 4, iv, 16), 1);
  EXPECT_EQ(hex(iv, 16), "deadbeef000000000000000000000000");
  // 9 fixed bytes of 12 would leave only 3 for the counter. An empty fixed part is refused as
  // well.
  EXPECT_EQ(b().e_AES_GCM_GenerateIV_NIST(ctx_, gcm_, fixed, 9, iv, 12), 0);
  EXPECT_EQ(b().e_AES_GCM_GenerateIV_NIST(ctx_, gcm_, fixed, 0, iv, 12), 0);
}

TEST_P(Own, GhashMatchesTheGcmSpecificationAndTheGcmTags) {
  // GHASH(H, A, C) of test cases 2, 3 and 4.
  struct Case {
    const char *h, *aad, *ct, *want;
  } cases[] = {
      {"66e94bd4ef8a2c3b884cfa59ca342b2e", "", "0388dace60b6a392f328c2b971b2fe78", "f38cbb1ad69223dcc3457ae5b6b0f885"},
      {"b83b533708bf535d0aa6e52980d53b78", "", kGcm[2].ct, "7f1b32b81b820d02614f8895ac1d4eac"},
      {"b83b533708bf535d0aa6e52980d53b78", kA20, kGcm[3].ct, "698e57f70e6ecc7fd9463b7260a9ae5f"},
  };
  for (const auto& c : cases) {
    const Bytes h = unhex(c.h), aad = unhex(c.aad), ct = unhex(c.ct);
    // y has to start at zero and is carried through the three calls. Additional data and
    // ciphertext go in separately because each is padded to whole blocks on its own: 20 bytes
    // count as 32.
    unsigned char y[16] = {0}, lens[16] = {0};
    const uint64_t abits = aad.size() * 8, cbits = ct.size() * 8;
    // Builds the closing block: both lengths in bits, big-endian, 8 bytes each. For case 4 these
    // are 160, so lens[7] is a0, and 480, so lens[14] is 01 and lens[15] is e0.
    for (int i = 0; i < 8; ++i) {
      lens[7 - i] = static_cast<unsigned char>(abits >> (8 * i));
      lens[15 - i] = static_cast<unsigned char>(cbits >> (8 * i));
    }
    b().e_GHASH(ctx_, h.data(), aad.data(), static_cast<int>(aad.size()), y);
    b().e_GHASH(ctx_, h.data(), ct.data(), static_cast<int>(ct.size()), y);
    b().e_GHASH(ctx_, h.data(), lens, 16, y);
    EXPECT_EQ(hex(y, 16), c.want);
  }
  // For a key and message of our own: tag = E(K, IV || 1) xor GHASH, with H = E(K, 0).
  const Bytes key = unhex("000102030405060708090a0b0c0d0e0f"), iv = unhex("0f0e0d0c0b0a090807060504"),
              aad = unhex("a1a2a3a4a5"), pt = unhex("00112233445566778899aabbccddeeff0011223344");
  const std::string sealed = seal(key, iv, aad, pt);
  // Two hex digits per byte: the first 42 characters are the 21 bytes of ciphertext, the rest is
  // the tag.
  const Bytes ct = unhex(sealed.substr(0, pt.size() * 2));
  const EVP_CIPHER* ecb = b().e_EVP_get_cipherbyname(ctx_, "AES-128-ECB");
  EVP_CIPHER_CTX* x = b().e_EVP_CIPHER_CTX_new(ctx_);
  // Two blocks are encrypted in one call: the zero block, which gives H in enc[0..15], and the IV
  // followed by a 32-bit 1, which gives the mask for the tag in enc[16..31].
  unsigned char blocks[32] = {0}, enc[32];
  std::memcpy(blocks + 16, iv.data(), 12);
  blocks[31] = 1;
  int n = 0;
  ASSERT_EQ(b().e_EVP_EncryptInit(ctx_, x, ecb, key.data(), nullptr), 1);
  // The input is exactly two whole blocks, so no padding is wanted and EncryptFinal isn't called.
  b().e_EVP_CIPHER_CTX_set_padding(ctx_, x, 0);
  ASSERT_EQ(b().e_EVP_EncryptUpdate(ctx_, x, enc, &n, blocks, 32), 1);
  b().e_EVP_CIPHER_CTX_free(ctx_, x);
  unsigned char y[16] = {0}, lens[16] = {0};
  // One byte per length is enough only for short input: 5 * 8 = 40 and 21 * 8 = 168. From 32 bytes
  // on, the next byte would be needed too.
  lens[7] = static_cast<unsigned char>(aad.size() * 8);
  lens[15] = static_cast<unsigned char>(pt.size() * 8);
  b().e_GHASH(ctx_, enc, aad.data(), static_cast<int>(aad.size()), y);
  b().e_GHASH(ctx_, enc, ct.data(), static_cast<int>(ct.size()), y);
  b().e_GHASH(ctx_, enc, lens, 16, y);
  for (int i = 0; i < 16; ++i) y[i] ^= enc[16 + i];
  EXPECT_EQ(hex(y, 16), sealed.substr(pt.size() * 2));
  // The refusal of a null H is read from the status, not from a return value.
  b().e_GHASH(ctx_, nullptr, aad.data(), 5, y);
  EXPECT_EQ(lastMinor(), CRX_NULL_PARAMETER);
}

TEST_P(Own, CcmMatchesPublishedVectors) {
  for (const auto& v : kCcm) {
    const Bytes key = unhex(v.key), nonce = unhex(v.nonce), aad = unhex(v.aad), pt = unhex(v.pt), tag = unhex(v.tag);
    // The size of t is what asks for the tag length of this vector, 4 to 8 bytes.
    Bytes ct(pt.size()), t(tag.size());
    ASSERT_EQ(b().e_AES_CCM_Encrypt(ctx_, key.data(), 16, nonce.data(), static_cast<int>(nonce.size()), aad.data(),
                                    static_cast<int>(aad.size()), pt.data(), static_cast<int>(pt.size()), ct.data(),
                                    t.data(), static_cast<int>(t.size())),
              1)
        << v.name;
    EXPECT_EQ(hex(ct), v.ct) << v.name;
    EXPECT_EQ(hex(t), v.tag) << v.name;
    Bytes back(pt.size());
    EXPECT_EQ(b().e_AES_CCM_Decrypt(ctx_, key.data(), 16, nonce.data(), static_cast<int>(nonce.size()), aad.data(),
                                    static_cast<int>(aad.size()), ct.data(), static_cast<int>(ct.size()), back.data(),
                                    tag.data(), static_cast<int>(tag.size())),
              1)
        << v.name;
    EXPECT_EQ(hex(back), v.pt);
    Bytes bad = tag;
    bad[0] ^= 1;
    EXPECT_EQ(b().e_AES_CCM_Decrypt(ctx_, key.data(), 16, nonce.data(), static_cast<int>(nonce.size()), aad.data(),
                                    static_cast<int>(aad.size()), ct.data(), static_cast<int>(ct.size()), back.data(),
                                    bad.data(), static_cast<int>(bad.size())),
              0)
        << v.name;
    // back still held the correct text from the successful call, so the zeros must have been
    // written by the refused one.
    EXPECT_EQ(hex(back), std::string(pt.size() * 2, '0')) << "no plaintext kept";
  }
}

TEST_P(Own, CcmRefusesBadArgumentsAndTakesAnEmptyText) {
  const Bytes key(32, 3), nonce(13, 4), text(10, 5);
  unsigned char out[16], tag[16];
  // One wrong value per row, the others being valid: keys of 16, 24 or 32 bytes, nonces of 7 to 13
  // and even tag lengths from 4 to 16 are what CCM allows.
  struct Case {
    const char* name;
    int keyLen, nonceLen, tagLen, inLen;
  } cases[] = {{"key of 20", 20, 13, 8, 10}, {"nonce of 6", 32, 6, 8, 10}, {"nonce of 14", 32, 14, 8, 10},
               {"tag of 5", 32, 13, 5, 10},  {"tag of 2", 32, 13, 2, 10},  {"tag of 18", 32, 13, 18, 10},
               {"negative text", 32, 13, 8, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(b().e_AES_CCM_Encrypt(ctx_, key.data(), c.keyLen, nonce.data(), c.nonceLen, nullptr, 0, text.data(),
                                    c.inLen, out, tag, c.tagLen),
              0)
        << c.name;
  // The ten bytes serve as additional data here. With no text, null is accepted for input and
  // output, and the tag is the only result.
  ASSERT_EQ(b().e_AES_CCM_Encrypt(ctx_, key.data(), 32, nonce.data(), 13, text.data(), 10, nullptr, 0, nullptr, tag,
                                  16),
            1);
  EXPECT_EQ(b().e_AES_CCM_Decrypt(ctx_, key.data(), 32, nonce.data(), 13, text.data(), 10, nullptr, 0, nullptr, tag,
                                  16),
            1);
  // The unchanged tag was accepted just before, so this refusal comes from the one changed bit.
  tag[3] ^= 4;
  EXPECT_EQ(b().e_AES_CCM_Decrypt(ctx_, key.data(), 32, nonce.data(), 13, text.data(), 10, nullptr, 0, nullptr, tag,
                                  16),
            0);
}

TEST_P(Own, RandomGeneratorsReportTheirState) {
  // The last name repeats HMAC-SHA256 in small letters: the lookup has to find it in that spelling
  // too.
  const char* names[] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB", "HMAC-SHA1",  "HMAC-SHA224",
                         "HMAC-SHA256", "HMAC-SHA384", "HMAC-SHA512", "SHA1",       "SHA224",
                         "SHA256",      "SHA384",      "SHA512",      "hmac-sha256"};
  for (const char* n : names) {
    const CRX_RNG_TYPE* t = b().e_get_RNGbyname(ctx_, n);
    ASSERT_NE(t, nullptr) << n;
    CRX_RNG_CTX* r = b().e_RNG_CTX_new(ctx_);
    unsigned char out[48];
    // e_RNG_Generate answers with a state and not with 1 or 0, so a context that was never set up
    // can be told from one that failed.
    EXPECT_EQ(b().e_RNG_Generate(ctx_, r, out, 16, nullptr, 0), CRX_RNG_STATE_UNINITIALISED) << n;
    const unsigned char pers[] = "personal";
    // The two inputs are the halves of one string, "pers" and "onal", given by length without a
    // terminator.
    ASSERT_EQ(b().e_RNG_CTX_Init(ctx_, r, t, pers, 4, pers + 4, 4), 1) << n;
    EXPECT_GE(b().e_RNG_CTX_ctrl(ctx_, r, CRX_RNG_CTRL_GET_STRENGTH, 0, nullptr), 112) << n;
    // Zeroed so that a call which reports success but writes nothing is caught by the comparison
    // with 96 zeros.
    unsigned char a[48] = {0}, c[48] = {0};
    EXPECT_EQ(b().e_RNG_Generate(ctx_, r, a, 48, pers, 8), CRX_RNG_STATE_READY) << n;
    EXPECT_EQ(b().e_RNG_Generate(ctx_, r, c, 48, nullptr, 0), CRX_RNG_STATE_READY) << n;
    EXPECT_NE(hex(a, 48), hex(c, 48)) << n;
    EXPECT_NE(hex(a, 48), std::string(96, '0')) << n;
    EXPECT_EQ(b().e_RNG_ReSeed(ctx_, r, pers, 8, nullptr, 0), 1) << n;
    b().e_RNG_CTX_free(ctx_, r);
  }
  EXPECT_EQ(b().e_get_RNGbyname(ctx_, "HMAC-MD5"), nullptr);
  // Our own reseed schedule: every second request reseeds first.
  CRX_RNG_CTX* r = b().e_RNG_CTX_new(ctx_);
  ASSERT_EQ(b().e_RNG_CTX_Init(ctx_, r, b().e_get_RNGbyname(ctx_, "AES-256-ECB"), nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(b().e_RNG_CTX_ctrl(ctx_, r, CRX_RNG_CTRL_SET_RESEED, 2, nullptr), 1);
  std::vector<int> states;
  unsigned char out[16];
  for (int i = 0; i < 5; ++i) states.push_back(b().e_RNG_Generate(ctx_, r, out, 16, nullptr, 0));
  // With an interval of 2 the first two requests run on the initial seed and the third reseeds.
  // That request counts as the first of the next pair, so the fourth gives 2 and the fifth 4
  // again.
  EXPECT_EQ(states, (std::vector<int>{2, 2, 4, 2, 4}));
  // The last request answered 4, but the context itself is back to ready.
  EXPECT_EQ(b().e_RNG_CTX_ctrl(ctx_, r, CRX_RNG_CTRL_GET_STATE, 0, nullptr), CRX_RNG_STATE_READY);
  // Control calls here return values such as the strength or the state, so an unknown one gives
  // -1, where the GCM control gives 0.
  EXPECT_EQ(b().e_RNG_CTX_ctrl(ctx_, r, 7, 0, nullptr), -1);
  EXPECT_EQ(b().e_RNG_Generate(ctx_, r, out, -1, nullptr, 0), CRX_RNG_STATE_ERROR);
  EXPECT_EQ(b().e_RNG_Generate(ctx_, r, nullptr, 16, nullptr, 0), CRX_RNG_STATE_ERROR);
  // out is readable memory but did not come from e_get_RNGbyname, so Init has to turn it down.
  EXPECT_EQ(b().e_RNG_CTX_Init(ctx_, r, reinterpret_cast<const CRX_RNG_TYPE*>(out), nullptr, 0, nullptr, 0), 0)
      << "a type this library did not give";
  b().e_RNG_CTX_free(ctx_, r);
}
