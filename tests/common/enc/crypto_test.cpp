// The encryption objects: DES-56 against the published single-block vectors and its
// chained tail, streams fed in pieces, AES-128/256 against the openssl command over both
// crypto library builds, digests against published values, the factory's choices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/enc/crxcrypt.h"
#include "common/enc/crxlib.h"
#include "common/enc/crypto.h"
#include "common/enc/descrypt.h"
#include "common/enc/digest.h"
#include "common/ut/testflag.h"
#include "crypto-binding/crxs.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

// Takes two digits at a time, so "4e6f" gives the bytes 0x4E and 0x6F. A single digit left at the
// end is dropped.
std::vector<unsigned char> fromHex(const std::string& h) {
  std::vector<unsigned char> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return v;
}
// Writes two lower-case digits a byte, the form used by the published values and by the output of
// the openssl pipeline, so the results can be compared as text.
std::string toHex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Runs a shell command and returns its standard output.
std::string runCmd(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // A command that cannot be started gives an empty string, which then fails the comparison with
  // the expected text.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct DesVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};
// FIPS 81 / published single-block known answers.
const DesVector kDes[] = {
    {"now_is_t", "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"textbook", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"zero_key", "0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
    {"ones_key", "ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"},
};

class DesVectors : public ::testing::TestWithParam<DesVector> {};

TEST_P(DesVectors, OneBlockFromZeroChainIsTheKnownAnswer) {
  const DesVector& v = GetParam();
  DESCrypt des;
  auto key = fromHex(v.key), in = fromHex(v.plain);
  unsigned char chain[8] = {}, out[8];
  // With a zero chaining value the first block goes into the cipher unchanged, so chained mode
  // gives the single-block answer. DES_CARRY asks for the chaining value to be written back.
  des.desCipherData(DES_ENCIPHER | DES_CARRY, key.data(), chain, in.data(), out, 8);
  EXPECT_EQ(toHex(out, 8), v.cipher);
  EXPECT_EQ(toHex(chain, 8), v.cipher) << "the last cipher block is the new chaining value";
  // Deciphering needs a zero chain of its own, because the call above has replaced the first one
  // with the cipher block. Leaving out DES_ENCIPHER selects deciphering.
  unsigned char chain2[8] = {}, back[8];
  des.desCipherData(DES_CARRY, key.data(), chain2, out, back, 8);
  EXPECT_EQ(toHex(back, 8), v.plain);
}
INSTANTIATE_TEST_SUITE_P(Published, DesVectors, ::testing::ValuesIn(kDes),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Des, TailIsXoredWithTheEncipheredLastBlock) {
  DESCrypt des;
  auto key = fromHex("0123456789abcdef");
  const unsigned char in[13] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't', 'h', 'e', ' ', 't', 'i'};
  unsigned char chain[8] = {}, out[13];
  // The input is one full block, the same "Now is t" as in the vectors, and a tail of 5 bytes.
  // Without DES_CARRY the chain stays as it was, and the calls below use it again.
  des.desCipherData(DES_ENCIPHER, key.data(), chain, in, out, 13);
  EXPECT_EQ(toHex(out, 8), "3fa40e8a984d4815");
  // Tail: the DES encryption of the last cipher block, exclusive-or the plain tail.
  desSchedule s;
  desSetKey(key.data(), &s);
  unsigned char pad[8];
  memcpy(pad, out, 8);
  // Enciphers the copy in place, so pad becomes the mask for the tail while out keeps the cipher
  // text it is compared with.
  desBlock(&s, pad, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[8 + i], in[8 + i] ^ pad[i]) << "tail byte " << i;
  // A 5-byte input: the tail alone, over the chaining value.
  unsigned char five[5], back[5];
  // With less than one block the mask comes from the chaining value, so both directions must be
  // given the same one. The output is as long as the input, with no padding.
  des.desCipherData(DES_ENCIPHER, key.data(), chain, in, five, 5);
  des.desCipherData(0, key.data(), chain, five, back, 5);
  EXPECT_EQ(0, memcmp(back, in, 5));
}

TEST(Des, InPlaceDecipherOfSeveralBlocks) {
  DESCrypt des;
  auto key = fromHex("133457799bbcdff1");
  // 37 bytes are four full blocks and a tail of 5, so both ways of chaining are used in the same
  // buffer.
  std::vector<unsigned char> data(37);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  auto orig = data;
  unsigned char chain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A copy of the starting chain, so deciphering begins where enciphering began, independent of
  // what the first call does with its array.
  unsigned char c2[8];
  memcpy(c2, chain, 8);
  des.desCipherData(DES_ENCIPHER, key.data(), chain, data.data(), data.data(), 37);
  EXPECT_NE(data, orig);
  // In place, each cipher block is overwritten by its plain text although it is still needed to
  // undo the chaining of the next block, so the cipher has to keep it aside. Losing it would spoil
  // the blocks after the first.
  des.desCipherData(0, key.data(), c2, data.data(), data.data(), 37);
  EXPECT_EQ(data, orig);
}

// A stream fed in pieces equals one call over the whole, for both kinds of object.
void streamInPieces(char type) {
  int rc = -1;
  Crypto* c = new_Crypto(type, &rc);
  ASSERT_NE(c, nullptr) << rc;
  std::vector<unsigned char> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i ^ (i >> 3));
  char pw[] = "stream-key";
  // Runs one complete stream: init, one encData call for each cut, term. The cuts must add up to
  // the size of the input, and the result is trimmed to the bytes actually written.
  auto run = [&](char dir, const std::vector<unsigned char>& in, const std::vector<size_t>& cuts) {
    EXPECT_EQ(0, c->encDataInit(dir, pw));
    // Room for 64 bytes more per piece and at the end, as a call may give out bytes held back from
    // an earlier piece, and the last one may add padding.
    std::vector<unsigned char> out(in.size() + 64 * cuts.size() + 64);
    size_t at = 0, wrote = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
      size_t n = cuts[k];
      unsigned got = 0;
      // The first argument is true only for the last piece; that call finishes the stream, and
      // encDataTerm relies on it.
      EXPECT_EQ(0, c->encData(k + 1 == cuts.size(), const_cast<unsigned char*>(in.data()) + at,
                              static_cast<unsigned>(n), out.data() + wrote, &got));
      at += n;
      wrote += got;
    }
    EXPECT_EQ(0, c->encDataTerm());
    EXPECT_EQ(c->encGetState(), ENC_STATE_ENDED);
    out.resize(wrote);
    return out;
  };
  auto whole = run(1, data, {1000});
  // The pieces add up to 1000. They include some shorter than a block and a single byte, so bytes
  // have to be held over between calls.
  auto pieces = run(1, data, {3, 5, 8, 100, 1, 883});
  EXPECT_EQ(whole, pieces);
  // The first two cuts take 7 + 17 = 24 bytes and the last takes the rest, whatever length the
  // cipher text has for this type.
  auto back = run(0, pieces, {7, 17, pieces.size() - 24});
  EXPECT_EQ(back, data);
  delete_Crypto(c);
}

TEST(Stream, DesPiecesEqualOneCall) { streamInPieces(CRYPTO_DES56); }
TEST(Stream, Aes128PiecesEqualOneCall) { streamInPieces(CRYPTO_AES128); }
TEST(Stream, Aes256PiecesEqualOneCall) { streamInPieces(CRYPTO_AES256); }

TEST(Stream, OrderErrors) {
  for (char type : {CRYPTO_DES56, CRYPTO_AES256}) {
    int rc = -1;
    Crypto* c = new_Crypto(type, &rc);
    ASSERT_NE(c, nullptr);
    unsigned char buf[32];
    unsigned n = 0;
    EXPECT_EQ(131, c->encData(1, buf, 8, buf, &n)) << "before encDataInit";
    char pw[] = "k";
    EXPECT_EQ(0, c->encDataInit(1, pw));
    // The stream was started but never given its last piece, so ending it is an order error, 131,
    // and leaves the object in the failed state.
    EXPECT_EQ(131, c->encDataTerm());
    EXPECT_EQ(c->encGetState(), ENC_STATE_FAILED);
    char empty[] = "";
    EXPECT_EQ(109, c->encDataInit(1, empty));
    // The cast is needed because encDataInit is overloaded: it picks the form that takes a
    // password. A null password is refused like an empty one.
    EXPECT_EQ(109, c->encDataInit(1, static_cast<char*>(nullptr)));
    EXPECT_EQ(109, c->cipherData(1, buf, buf, 8, nullptr, &n));
    delete_Crypto(c);
  }
}

TEST(Factory, Choices) {
  int rc = -1;
  Crypto* c = new_Crypto(0, &rc);
  ASSERT_NE(c, nullptr);
  // Type 0 leaves the choice to the factory, which takes AES-256 while AES is available.
  EXPECT_EQ(c->getCryptoType(), CRYPTO_AES256);
  EXPECT_EQ(c->encGetEncrType(), ENCR_TYPE_AES256);
  EXPECT_EQ(c->getKeySize(), 32);
  delete_Crypto(c);
  c = new_Crypto(3, &rc);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getCryptoType(), CRYPTO_DES56);
  EXPECT_EQ(c->encGetEncrType(), ENCR_TYPE_DES56);
  delete_Crypto(c);
  // An unknown type gives no object, and the reason comes back through rc, so callers have to test
  // the pointer before using it.
  EXPECT_EQ(new_Crypto(8, &rc), nullptr);
  EXPECT_EQ(rc, 109);
  EXPECT_EQ(Crypto::getKeySize(3), 0);
  EXPECT_EQ(Crypto::getKeySize(2), 16);
  EXPECT_EQ(getEncryptionSupportMap(), 7);
  EXPECT_EQ(Crypto::encChecksum(nullptr, 0), 1u);
  const unsigned char z[2] = {0, 2};
  // The checksum is a product that starts at 1, so no data gives 1. A zero byte is replaced by
  // ZOR_CHECKSUM_ZERO_SUBST, since a factor of 0 would wipe out all the others; the bytes 0 and 2
  // give that value times 2.
  EXPECT_EQ(Crypto::encChecksum(z, 2), ZOR_CHECKSUM_ZERO_SUBST * 2u);
}

TEST(Factory, NoAesFlagLeavesDesOnly) {
  TEST_NO_AES.on = 1;
  EXPECT_EQ(getEncryptionSupportMap(), 1);
  int rc = -1;
  Crypto* c = new_Crypto(0, &rc);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getCryptoType(), CRYPTO_DES56);
  delete_Crypto(c);
  // The flag is global to the test program and has to be cleared, or later tests would find no AES
  // either.
  TEST_NO_AES.on = 0;
}

TEST(Des, KeyFromPasswordAndKeyCheckAreStable) {
  DESCrypt a, b;
  unsigned char k1[8], k2[8];
  unsigned char pw[] = "password1";
  ASSERT_EQ(0, a.utEncKey(pw, 9, k1));
  ASSERT_EQ(0, b.utEncKey(pw, 9, k2));
  // Two separate objects get the same key from the same password, so nothing particular to an
  // object or to the moment goes into it.
  EXPECT_EQ(0, memcmp(k1, k2, 8));
  EXPECT_EQ(109, a.utEncKey(pw, 0, k1));
  char p[] = "password1";
  ASSERT_EQ(0, a.encDataInit(1, p));
  ASSERT_EQ(0, b.encDataInit(0, p));
  // The checksum of the key is the same for an enciphering and a deciphering stream, so the two
  // sides can compare keys before any data is exchanged.
  EXPECT_EQ(a.encChecksum(), b.encChecksum());
  unsigned char r1[16] = {}, r2[16] = {};
  a.utRand(r1, 16);
  a.utRand(r2, 16);
  EXPECT_NE(0, memcmp(r1, r2, 16)) << "random bytes come from the kernel, not from the clock";
}

// AES through the binding equals the openssl command with the same key and a zero IV.
void aesAgainstOpenssl(char type, const char* cipherName) {
  int rc = -1;
  Crypto* c = new_Crypto(type, &rc);
  ASSERT_NE(c, nullptr) << rc;
  const unsigned ks = c->getKeySize();
  std::vector<unsigned char> key(ks);
  for (unsigned i = 0; i < ks; ++i) key[i] = static_cast<unsigned char>(0x10 + i);
  char dir[] = "/tmp/zorencXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The lengths lie around the block size, where padding changes: 1 and 15 give 16 bytes, 16 and
  // 17 give 32, and 100 gives 112.
  for (unsigned len : {1u, 15u, 16u, 17u, 100u}) {
    std::vector<unsigned char> in(len);
    for (unsigned i = 0; i < len; ++i) in[i] = static_cast<unsigned char>(i * 13 + 5);
    std::vector<unsigned char> out(len + 16);
    unsigned outLen = 0;
    ASSERT_EQ(0, c->cipherData(1, key.data(), in.data(), len, out.data(), &outLen));
    // Padding is always added, so a length that is already a multiple of 16 grows by a whole
    // block: (16 / 16 + 1) * 16 = 32.
    EXPECT_EQ(outLen, (len / 16 + 1) * 16);
    std::string inPath = std::string(dir) + "/in";
    FILE* f = fopen(inPath.c_str(), "wb");
    fwrite(in.data(), 1, len, f);
    fclose(f);
    // The key is passed as raw hexadecimal, so openssl derives nothing itself. od and tr then
    // reduce its output to the unbroken lower-case digits that toHex writes.
    std::string ref = runCmd(std::string("openssl enc -") + cipherName + " -K " + toHex(key.data(), ks) +
                             " -iv 00000000000000000000000000000000 -in " + inPath + " | od -An -tx1 -v | tr -d ' \\n'");
    EXPECT_EQ(toHex(out.data(), outLen), ref) << cipherName << " length " << len;
    std::vector<unsigned char> back(outLen + 16);
    unsigned backLen = 0;
    ASSERT_EQ(0, c->cipherData(0, key.data(), out.data(), outLen, back.data(), &backLen));
    EXPECT_EQ(backLen, len);
    EXPECT_EQ(0, memcmp(back.data(), in.data(), len));
    unlink(inPath.c_str());
  }
  rmdir(dir);
  delete_Crypto(c);
}

// Both builds of the crypto library: the FIPS-mode (classic) one by default, the new
// one with the test flag CRXNONFIPS.
class AesBuilds : public ::testing::TestWithParam<bool> {
 protected:
  // The loaded library has to be dropped before the flag changes, so that globalInit makes its
  // choice with the new value. TearDown does the same and puts the flag back, leaving the next
  // test to start from the default.
  void SetUp() override {
    CRXlib::globalCleanUp();
    TEST_CRX_NON_FIPS.on = GetParam() ? 1 : 0;
    ASSERT_EQ(0, CRXlib::globalInit());
  }
  void TearDown() override {
    CRXlib::globalCleanUp();
    TEST_CRX_NON_FIPS.on = 0;
  }
};

TEST_P(AesBuilds, Aes128EqualsOpenssl) { aesAgainstOpenssl(CRYPTO_AES128, "aes-128-cbc"); }
TEST_P(AesBuilds, Aes256EqualsOpenssl) { aesAgainstOpenssl(CRYPTO_AES256, "aes-256-cbc"); }

TEST_P(AesBuilds, DigestsEqualPublishedValues) {
  struct Row {
    cryptoDigestType_t type;
    const char* empty;
    const char* abc;
  } const rows[] = {
      {cryptoDigestMD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
      {cryptoDigestSHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {cryptoDigestSHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Row& r : rows) {
    int rc = -1;
    Digest d(r.type, rc);
    ASSERT_EQ(rc, 0);
    cryptoDigestValue v{};
    ASSERT_EQ(0, d.DigestInit());
    // Finishing straight after DigestInit, with no data in between, gives the digest of the empty
    // message.
    ASSERT_EQ(0, d.DigestFinal(&v));
    EXPECT_EQ(toHex(v.value, d.length()), r.empty);
    unsigned char abc[] = "abc";
    // The same object is started again after a finished digest and must carry nothing over.
    // Feeding "a" and then "bc" has to equal "abc" in one call.
    ASSERT_EQ(0, d.DigestInit());
    ASSERT_EQ(0, d.DigestData(abc, 1));
    ASSERT_EQ(0, d.DigestData(abc + 1, 2));
    ASSERT_EQ(0, d.DigestFinal(&v));
    EXPECT_EQ(toHex(v.value, d.length()), r.abc);
    EXPECT_EQ(109, d.DigestFinal(nullptr));
  }
  int rc = 0;
  // A digest type outside the table is reported through rc, as a constructor has no return value.
  Digest bad(static_cast<cryptoDigestType_t>(4), rc);
  EXPECT_EQ(rc, -1);
}

TEST(Digest, EachCallIsTracedOnEntryAndExit) {
  TestTempDir dir("digest");
  std::string text;
  {
    TraceCapture trace(dir.path() + "/digest.trc", "DIGEST");
    {
      int rc = -1;
      Digest d(cryptoDigestSHA256, rc);
      ASSERT_EQ(rc, 0);
      unsigned char abc[] = "abc";
      cryptoDigestValue v{};
      ASSERT_EQ(0, d.DigestInit());
      ASSERT_EQ(0, d.DigestData(abc, 3));
      ASSERT_EQ(0, d.DigestFinal(&v));
      EXPECT_EQ(109, d.DigestFinal(nullptr));
    }
    text = trace.stop();
  }
  EXPECT_EQ(testInOrder(text, {"Digest::Digest: ENTER, digestType = 3\n", "Digest::DigestAlloc: ENTER, digestType = 3\n",
                               "Digest::DigestAlloc: EXIT, rc = 0\n", "Digest::Digest: EXIT, rc = 0\n",
                               "Digest::DigestInit: ENTER\n", "Digest::DigestInit: EXIT, rc = 0\n",
                               "Digest::DigestData: ENTER\n", "Digest::DigestData: EXIT, rc = 0\n",
                               "Digest::DigestFinal: ENTER\n", "Digest::DigestFinal: EXIT, rc = 0\n",
                               "Digest::DigestFinal: ENTER\n", "Digest::DigestFinal: digestValueP is NULL\n",
                               "Digest::DigestFinal: EXIT, rc = 109\n", "Digest::~Digest: ENTER\n",
                               "Digest::DigestFree: ENTER\n", "Digest::DigestFree: EXIT\n",
                               "Digest::~Digest: EXIT\n"}),
            "")
      << text;
}

// Without a loaded library the algorithm look-up itself fails and its mapped code is returned.
TEST(Digest, UnloadedLibraryFailsAtTheAlgorithmLookUp) {
  int rc = -1;
  { Digest warm(cryptoDigestMD5, rc); }
  ASSERT_EQ(rc, 0);
  // The pointer is static and shared by the whole program, so it is kept here and put back before
  // the test ends; otherwise later tests would run without a library.
  crx_context_st* const saved = CRXlib::ctxP_;
  TestTempDir dir("digestnolib");
  std::string text;
  {
    TraceCapture trace(dir.path() + "/digest.trc", "DIGEST");
    CRXlib::ctxP_ = nullptr;
    TEST_NO_AES.on = 1;
    {
      Digest d(cryptoDigestSHA1, rc);
      EXPECT_NE(rc, 0);
      // The failure must carry the code mapped from the look-up and not the code for a library
      // that cannot be loaded, which shows how far the constructor got.
      EXPECT_NE(rc, ENC_RC_CRX_LOAD);
      cryptoDigestValue v{};
      EXPECT_NE(0, d.DigestInit());
      EXPECT_NE(0, d.DigestFinal(&v));
    }
    TEST_NO_AES.on = 0;
    CRXlib::ctxP_ = saved;
    text = trace.stop();
  }
  EXPECT_NE(text.find("Digest::DigestAlloc: Unable to get crypto digest by name, rc = "), std::string::npos) << text;
  EXPECT_NE(text.find("Digest::DigestInit: EXIT, rc = 5801\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Builds, AesBuilds, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "new" : "classic"); });

TEST(Aes, KeysAndChecks) {
  int rc = -1;
  CRXCrypt a(CRYPTO_AES256, &rc);
  ASSERT_EQ(rc, 0);
  unsigned char k1[32], k2[32];
  unsigned char pw[] = "the same password";
  ASSERT_EQ(0, a.utEncKey(pw, sizeof pw - 1, k1));
  ASSERT_EQ(0, a.utEncKey(pw, sizeof pw - 1, k2));
  EXPECT_EQ(0, memcmp(k1, k2, 32));
  // 1000 rounds of SHA-256, checked against the openssl command over the first rounds.
  unsigned char long65[65];
  memset(long65, 'x', sizeof long65);
  // A password of 65 bytes is refused with -1, while an empty one in the DES class gives 109.
  EXPECT_EQ(-1, a.utEncKey(long65, 65, k1));
  unsigned char out[32];
  // Starts at 99 so that the 0 expected below must have been written by the call: no input means
  // no output, not even a padding block.
  unsigned n = 99;
  EXPECT_EQ(0, a.cipherData(1, k1, long65, 0, out, &n));
  EXPECT_EQ(n, 0u);
  // 16 bytes encipher to 32 (a full padding block).
  unsigned char sixteen[16] = {};
  ASSERT_EQ(0, a.cipherData(1, k2, sixteen, 16, out, &n));
  EXPECT_EQ(n, 32u);

  CRXCrypt b(CRYPTO_AES128, &rc);
  ASSERT_EQ(rc, 0);
  unsigned char one[] = "a";
  unsigned char key128[16];
  // The one byte is padded to a full block of 16, exactly the size of an AES-128 key, so the
  // cipher text can serve as the key without being cut or extended.
  ASSERT_EQ(0, b.utEncKey(one, 1, key128));
  // The one-character password enciphered under the fixed key is the whole key.
  unsigned char derive[16];
  memset(derive, ZOR_AES128_DERIVE_BYTE, 16);
  unsigned char ct[32];
  ASSERT_EQ(0, b.cipherData(1, derive, one, 1, ct, &n));
  ASSERT_EQ(n, 16u);
  EXPECT_EQ(0, memcmp(ct, key128, 16));
}

// The AES-256 key of a password: a thousand rounds of SHA-256, the first over the
// password, each later one over the digest before it.
std::string thousandRounds(const std::string& pw) {
  // Repeats the derivation with the Digest class alone, giving a reference that does not pass
  // through utEncKey.
  int rc = -1;
  Digest d(cryptoDigestSHA256, rc);
  EXPECT_EQ(rc, 0);
  cryptoDigestValue v{};
  std::vector<unsigned char> in(pw.begin(), pw.end());
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(0, d.DigestInit());
    EXPECT_EQ(0, d.DigestData(in.data(), static_cast<unsigned>(in.size())));
    EXPECT_EQ(0, d.DigestFinal(&v));
    // From the second round on, the input is the 32 bytes of the digest just made, so the length
    // of the password matters only in the first round.
    in.assign(v.value, v.value + 32);
  }
  return toHex(v.value, 32);
}

std::string aes256Key(const std::string& pw) {
  int rc = -1;
  // A new object for each call, so whatever is remembered between derivations belongs to the
  // thread and not to the object.
  CRXCrypt c(CRYPTO_AES256, &rc);
  EXPECT_EQ(rc, 0);
  unsigned char k[32] = {};
  std::vector<unsigned char> p(pw.begin(), pw.end());
  EXPECT_EQ(0, c.utEncKey(p.data(), static_cast<unsigned>(p.size()), k));
  return toHex(k, 32);
}

// A thread keeps its last derivation: a password that follows another, comes back, differs
// in its last byte or length, or is derived on another thread meanwhile still gets its own key.
TEST(Aes, EachPasswordKeepsItsOwnKeyWhenDerivationsRepeat) {
  const std::string a = "first password", b = "second password";
  const std::string keyA = thousandRounds(a), keyB = thousandRounds(b);
  ASSERT_NE(keyA, keyB);
  // The order covers a repeat, a change and a return. The last two variants differ from the first
  // password only in the final letter, or by being 13 characters long where it has 14, so
  // comparing part of the password or only its length would return a wrong key.
  for (const std::string& pw : {a, a, b, a, b, b, std::string("first passwore"), std::string("first passwor"), a})
    EXPECT_EQ(aes256Key(pw), thousandRounds(pw)) << pw;
  std::string other;
  std::thread t([&] { other = aes256Key(b); });
  // The result is read only after the join. The derivation on the other thread must also leave
  // this thread's next answer right, which the last check on the first password shows.
  t.join();
  EXPECT_EQ(other, keyB);
  EXPECT_EQ(aes256Key(a), keyA);
  // A password that is refused leaves the next derivation right.
  const std::string long65(65, 'x');
  int rc = -1;
  CRXCrypt c(CRYPTO_AES256, &rc);
  unsigned char k[32];
  std::vector<unsigned char> p(long65.begin(), long65.end());
  // A refused password must not be remembered with an unfinished key; the derivation that follows
  // has to give the right one.
  EXPECT_EQ(-1, c.utEncKey(p.data(), 65, k));
  EXPECT_EQ(aes256Key(b), keyB);
}

// The one-shot call and the stream share the object's cipher context: a one-shot call in
// the middle of a stream starts the context afresh, and the stream no longer goes on.
TEST(Aes, OneShotInsideAStreamRestartsTheSharedContext) {
  int rc = -1;
  CRXCrypt a(CRYPTO_AES256, &rc);
  ASSERT_EQ(rc, 0);
  // 64 bytes encipher to (64 / 16 + 1) * 16 = 80, so 96 leaves room in both output buffers.
  std::vector<unsigned char> data(64, 0x5A), ref(96), mixed(96);
  char pw[] = "pw";
  unsigned n1 = 0, n2 = 0, n3 = 0;
  ASSERT_EQ(0, a.encDataInit(1, pw));
  ASSERT_EQ(0, a.encData(1, data.data(), 64, ref.data(), &n1));
  ASSERT_EQ(0, a.encDataTerm());
  ASSERT_EQ(0, a.encDataInit(1, pw));
  // Only the first half of the data goes in, without the last-piece flag, so the stream is still
  // open when the one-shot call takes over the context.
  ASSERT_EQ(0, a.encData(0, data.data(), 32, mixed.data(), &n2));
  unsigned char k[32] = {}, tmp[48];
  unsigned tn = 0;
  ASSERT_EQ(0, a.cipherData(1, k, data.data(), 20, tmp, &tn));
  const int r = a.encData(1, data.data() + 32, 32, mixed.data() + n2, &n3);
  // Any sign of the interruption will do: an error code, a different total length or different
  // bytes. Only a result equal to the undisturbed stream fails the test.
  EXPECT_TRUE(r != 0 || n2 + n3 != n1 || memcmp(ref.data(), mixed.data(), n1) != 0)
      << "the stream went on as if no one-shot call had come between";
}

TEST(CrxMap, StatusAndErrorCodes) {
  CRX_STATUS_t st{};
  st.majRC = CRX_WARNING;
  // A warning counts as success; an error status gives the general code 5801.
  EXPECT_EQ(0, CRXlib::crxMapStatus(&st, "x", 0));
  st.majRC = CRX_ERROR;
  EXPECT_EQ(5801, CRXlib::crxMapStatus(&st, "x", 0));
  ASSERT_EQ(0, CRXlib::globalInit());
  CRXlib lib;
  // The code is chosen by the name of the function that failed: digest calls give 5805,
  // enciphering 5803, deciphering 5804, and a name of none of these kinds the general 5801.
  EXPECT_EQ(5805, lib.mapOSSLError("CRX_EVP_DigestFinal"));
  EXPECT_EQ(5803, lib.mapOSSLError("CRX_EVP_EncryptUpdate"));
  EXPECT_EQ(5804, lib.mapOSSLError("CRX_EVP_DecryptFinal"));
  EXPECT_EQ(5801, lib.mapOSSLError("CRX_EVP_CIPHER_CTX_set_padding"));
}

// The operations hold the first eight slots of the virtual table, in their order, and the
// destructor follows them.  A pointer to a virtual member holds 1 + its byte offset in the
// table on this ABI.
template <typename M>
uintptr_t slotOf(M member) {
  uintptr_t raw = 0;
  // A pointer to a member function is larger than one word on this ABI, so only its first word is
  // copied. With pointers of 8 bytes a value of 17 gives (17 - 1) / 8 = slot 2.
  std::memcpy(&raw, &member, sizeof raw);
  return (raw - 1) / sizeof(void*);
}

TEST(CryptoSlots, TheOperationsComeFirstInTheirOrder) {
  // encDataInit is overloaded, so the typed pointer is needed to select the form with a password;
  // the bare name would be ambiguous in slotOf.
  int (Crypto::*init)(char, char*) = &Crypto::encDataInit;
  const struct {
    const char* name;
    uintptr_t slot;
  } rows[] = {
      {"cipherData", slotOf(&Crypto::cipherData)}, {"utEncKey", slotOf(&Crypto::utEncKey)},
      {"utRandKey", slotOf(&Crypto::utRandKey)},   {"utRand", slotOf(&Crypto::utRand)},
      {"encDataInit", slotOf(init)},               {"encData", slotOf(&Crypto::encData)},
      {"encDataTerm", slotOf(&Crypto::encDataTerm)}, {"encGetMaxResLen", slotOf(&Crypto::encGetMaxResLen)},
  };
  // The row's position is the slot it must have. A virtual function added in front of these or a
  // changed order in the class shifts the numbers and fails here, before code relying on the table
  // layout calls the wrong function.
  for (uintptr_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) EXPECT_EQ(rows[i].slot, i) << rows[i].name;
}

}  // namespace
