// The handle's MD5 and SHA-1 engines and the range-list digests over them, and the
// record ciphers' fragment operations of both record formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslv3.h"

namespace {

// Gives two lowercase digits for each byte, so the text can be compared with a known digest; t has
// room for the two digits and the terminating zero. With n at 0 the pointer is not read and the
// result is empty.
std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  char t[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, "%02x", p[i]);
    out += t;
  }
  return out;
}

std::string hex(const NTXBuffer& b) { return hex(b.getValue(), b.getLength()); }

const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Owns one engine of kind 1 and one of kind 2 for the length of a test. The destructor also runs
// when a failed ASSERT returns early, and it copes with an engine that was not made, since
// destroying an empty slot does nothing.
struct Engines {
  NTXKRYDigestAlgorithm* md5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
  NTXKRYDigestAlgorithm* sha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  ~Engines() {
    MD_DestroyContext(&md5);
    MD_DestroyContext(&sha1);
  }
};

TEST(HandshakeDigestEngines, KindsOneAndTwoOnly) {
  Engines e;
  ASSERT_NE(e.md5, nullptr);
  ASSERT_NE(e.sha1, nullptr);
  for (int kind : {0, 3, 4, -1}) EXPECT_EQ(MD_CreateContext(static_cast<NTXContext*>(nullptr), kind), nullptr) << kind;
  NTXKRYDigestAlgorithm* slot = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
  ASSERT_NE(slot, nullptr);
  MD_DestroyContext(&slot);
  EXPECT_EQ(slot, nullptr);
  MD_DestroyContext(&slot);  // an empty slot stays empty
}

TEST(HandshakeDigestEngines, RangesAreJoinedAndTheEngineIsReadyAgain) {
  Engines e;
  unsigned char out[32];
  struct Case {
    NTXKRYDigestAlgorithm* engine;
    std::size_t size;
    const char* want;
  };
  // All three answers are digests of "abc". The last case asks the SHA-1 engine for 8 of its 20
  // bytes and must get the leading ones.
  const Case cases[] = {{e.md5, 16, "900150983cd24fb0d6963f7d28e17f72"},
                        {e.sha1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
                        {e.sha1, 8, "a9993e364706816a"}};
  for (const Case& c : cases) {
    // The second round uses the same engine without any reset between. State left over from the
    // first digest would change the second.
    for (int round = 0; round < 2; ++round) {
      std::memset(out, 0, sizeof out);
      // After the size come pairs of pointer and length. A null pointer adds nothing even with
      // length 5, and neither does a real pointer with length 0, so what is hashed is "a", "b" and
      // "c".
      ASSERT_EQ(MD_Hash(c.engine, out, c.size, u("a"), 1, nullptr, 5, u("b"), 1, u("x"), 0, u("c"), 1),
                0);
      EXPECT_EQ(hex(out, c.size), c.want) << round;
      // The buffer was zeroed beforehand, so a digest written in full where only c.size bytes were
      // asked for would show here, for instance 20 bytes in the case of 8.
      for (std::size_t i = c.size; i < sizeof out; ++i) EXPECT_EQ(out[i], 0);
    }
  }
  EXPECT_EQ(MD_Hash(nullptr, out, 16, u("a"), 1), SSL_STATUS_INTERNAL);
}

TEST(HandshakeDigestEngines, HmacOfTheEngines) {
  Engines e;
  const std::string k16(16, '\x0b'), k80(80, '\xaa'), k64(64, '\x42');
  // Both digests work in blocks of 64 bytes, and HMAC treats a key differently once it is longer
  // than a block. 64 and 65 bytes therefore stand on the two sides of that limit.
  const std::string k65 = k64 + "\x42";
  struct Case {
    const std::string key;
    const char* data;
    const char* want;
  } cases[] = {
      {k16, "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {k80, "Test Using Larger Than Block-Size Key - Hash Key First", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
  };
  unsigned char out[16];
  for (const Case& c : cases) {
    // Every message must have at least 3 characters, because n - 3 is unsigned and would wrap. "Hi
    // There" has 8 and is given as 3 and 5.
    const std::size_t n = std::strlen(c.data);
    // Split over two ranges, with an empty one between.
    ASSERT_EQ(HMAC_Hash(e.md5, out, 16, u(c.key.data()), c.key.size(), u(c.data), 3, nullptr, 0, u(c.data) + 3, n - 3),
              0);
    EXPECT_EQ(hex(out, 16), c.want) << c.data;
  }
  // A 64-byte key is the key itself, a longer one its digest; no key is 64 zero bytes.
  const unsigned char* msg = u("message");
  for (const std::string& key : {k64, k65, std::string()}) {
    const SSLBytes kb(key.begin(), key.end());
    // The form that takes a hash kind instead of an engine supplies the expected value, so the two
    // forms are held to the same result for each key length.
    const SSLBytes want = HMAC_Hash(SSLHash::SHA1, kb, msg, 7, nullptr);
    unsigned char got[20];
    ASSERT_EQ(HMAC_Hash(e.sha1, got, 20, kb.data(), kb.size(), msg, 7), 0);
    EXPECT_EQ(hex(got, 20), hex(want.data(), want.size())) << key.size();
  }
  EXPECT_EQ(HMAC_Hash(nullptr, out, 16, nullptr, 0, msg, 7), SSL_STATUS_INTERNAL);
}

// The TLS 1.0 function over the handle's engines against a known answer (openssl kdf
// TLS1-PRF, digest MD5-SHA1); shorter outputs are its first bytes.
TEST(HandshakeDigestEngines, Tls10FunctionOnTheEnginesGivesTheKnownAnswer) {
  // An odd length matters here: TLS 1.0 splits the secret into two halves of (47 + 1) / 2 = 24
  // bytes, which share the middle byte, index 23. An even secret would not exercise that overlap.
  SSLBytes secret(47), seed(64);
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<unsigned char>(i * 5 + 1);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(0xC0 ^ i);
  const std::string known =
      "37359620754ee8fd0a74ddc6fab7bfed799bae9d361cb69f49892686a9c4c9c9b3f5063e17020a290c7cea77296eea1d5e4518272c7b4a"
      "9b01841938134e3f062056087d58a182be8ea92d063b708c5f6f813512f52f28f221d923acae53623292ea86ef2c1131fd";
  SSLHandle h;
  // This handle is built directly and not through Create, so the test puts the engines in place
  // before the first PRF call.
  h.handshakeMd5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
  h.handshakeSha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  TLSV10Protocol p(&h, nullptr);
  const unsigned char* label = u("key expansion");
  // 13 bytes end inside the first block of both digests. 48 is three whole MD5 blocks but not a
  // whole number of 20-byte SHA-1 blocks, and 104 is a multiple of neither, so cutting the last
  // block is covered for both. 104 bytes also use up all 208 digits of the known answer.
  for (std::size_t length : {13u, 48u, 104u}) {
    SSLBytes out(length);
    // The seed goes in as two halves of 32 bytes, which must act as one 64-byte seed following the
    // label.
    ASSERT_EQ(p.PRF(out.data(), length, secret.data(), secret.size(), label, 13, seed.data(), 32, seed.data() + 32, 32),
              0);
    EXPECT_EQ(hex(out.data(), length), known.substr(0, 2 * length)) << length;
  }
  // Destroying through the handle's own slot sets it to null. The next PRF call then finds no MD5
  // engine and has to report a negative status.
  MD_DestroyContext(&h.handshakeMd5);
  unsigned char out[48];
  EXPECT_LT(p.PRF(out, 48, secret.data(), secret.size(), u("master secret"), 13, seed.data(), 64, nullptr, 0), 0);
}

TEST(HandshakeDigestEngines, TheHandleHasItsEngines) {
  SSLHandle* h = SSLHandle::Create(SSL_PROTOCOL_TLSV10, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->handshakeMd5, nullptr);
  ASSERT_NE(h->handshakeSha1, nullptr);
  unsigned char out[20];
  // The whole message in one range gives the same digest as the split one above, which also proves
  // that this slot holds a SHA-1 engine and not an MD5 one.
  ASSERT_EQ(MD_Hash(h->handshakeSha1, out, 20, u("abc"), 3), 0);
  EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  SSLHandle::Destroy(h);
}

// Record fragments through the cipher contexts.
TEST(RecordCipherFragments, NullSuiteGivesTheFragmentBack) {
  SSLHandle h;
  // The boolean is the direction: true makes a context that encrypts, false one that decrypts.
  KRYContext w(SSLBulk::NONE, SSLBytes(), SSLBytes(), true, nullptr), r(SSLBulk::NONE, SSLBytes(), SSLBytes(), false, nullptr);
  w.handle = r.handle = &h;
  const unsigned char data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(hex(w.Encrypt(NTXASNCBuffer(data, 5))), "0102030405");
  EXPECT_EQ(hex(r.Decrypt(NTXASNCBuffer(data, 5))), "0102030405");
  // The null suite leaves both counters of the handle alone, unlike GCM, where the cipher
  // operation itself advances them.
  EXPECT_EQ(h.writeSequence, 0u);
  EXPECT_EQ(h.readSequence, 0u);
}

TEST(RecordCipherFragments, CbcChainsFromRecordToRecord) {
  SSLHandle h;
  const SSLBytes key(16, 0x21), iv(16, 0x43);
  KRYContext w(SSLBulk::AES_CBC, key, iv, true, nullptr), whole(SSLBulk::AES_CBC, key, iv, true, nullptr);
  w.handle = &h;
  unsigned char data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i);
  // Two calls of 32 bytes must equal one call of 64. That holds only if the context keeps the last
  // cipher block of the first call as the chaining value of the second, and if no call adds
  // padding of its own. Starting again from iv would change the second half.
  std::string one = hex(w.Encrypt(NTXASNCBuffer(data, 32)));
  one += hex(w.Encrypt(NTXASNCBuffer(data + 32, 32)));
  EXPECT_EQ(one, hex(whole.Encrypt(NTXASNCBuffer(data, 64))));
  EXPECT_EQ(h.writeSequence, 0u);  // the record layer counts these
  KRYContext r(SSLBulk::AES_CBC, key, iv, false, nullptr);
  KRYContext back(SSLBulk::AES_CBC, key, iv, false, nullptr);
  KRYContext fresh(SSLBulk::AES_CBC, key, iv, true, nullptr);
  // A new context is needed because w has already moved its chain on and would no longer start
  // from iv.
  const NTXBuffer c = fresh.Encrypt(NTXASNCBuffer(data, 48));
  // The reader is given 16 and then 32 bytes, so its chaining must not depend on the sizes used
  // when encrypting.
  std::string opened = hex(back.Decrypt(NTXASNCBuffer(c.getValue(), 16)));
  opened += hex(back.Decrypt(NTXASNCBuffer(c.getValue() + 16, 32)));
  EXPECT_EQ(opened, hex(data, 48));
  // A context of the other direction is refused.
  try {
    w.Decrypt(NTXASNCBuffer(data, 16));
    ADD_FAILURE() << "decrypted on a write context";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), NTXKRY_ERR_INVALID_ALGORITHM);
  }
  try {
    r.Encrypt(NTXASNCBuffer(data, 16));
    ADD_FAILURE() << "encrypted on a read context";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), NTXKRY_ERR_INVALID_ALGORITHM);
  }
}

TEST(RecordCipherFragments, GcmNonceSequenceAndLengths) {
  SSLHandle h;
  // Version 3.3 is TLS 1.2, whose GCM tag also covers the sequence number, type, version and
  // length. The record fields set further down for the reader have to agree with what the writer
  // used, or the tag fails.
  h.versionMajor = 3;
  h.versionMinor = 3;
  const SSLBytes key(16, 0x6b), fixed = {0xA1, 0xA2, 0xA3, 0xA4};
  // The 4 fixed bytes and the 8 explicit ones in each fragment make up the 12-byte GCM nonce. One
  // handle serves both directions here, so both get the same fixed part.
  h.writeFixedIV.bytes = fixed;
  h.readFixedIV.bytes = fixed;
  KRYContext w(SSLBulk::AES_GCM, key, SSLBytes(), true, nullptr), r(SSLBulk::AES_GCM, key, SSLBytes(), false, nullptr);
  w.handle = r.handle = &h;
  const unsigned char data[5] = {'h', 'e', 'l', 'l', 'o'};
  const NTXBuffer first = w.Encrypt(NTXASNCBuffer(data, 5), 23);
  // 8 bytes of explicit nonce, 5 of data and 16 of tag make 29; the empty fragment below is 8 + 0
  // + 16 = 24. The explicit part is the write sequence as it stood before the call, hence 0 and
  // then 1.
  ASSERT_EQ(first.getLength(), 29u);
  EXPECT_EQ(hex(first.getValue(), 8), "0000000000000000");
  EXPECT_EQ(h.writeSequence, 1u);
  const NTXBuffer empty = w.Encrypt(NTXASNCBuffer(data, 0), 23);
  ASSERT_EQ(empty.getLength(), 24u);
  EXPECT_EQ(hex(empty.getValue(), 8), "0000000000000001");
  EXPECT_EQ(h.writeSequence, 2u);
  // The reader takes type and version from the header read.
  h.recordType = 23;
  h.recordMajor = 3;
  h.recordMinor = 3;
  // Fragments must be opened in the order they were written, because the reader counts its own
  // sequence from 0 and the tag covers it.
  EXPECT_EQ(hex(r.Decrypt(NTXASNCBuffer(first.getValue(), first.getLength()))), hex(data, 5));
  EXPECT_EQ(r.Decrypt(NTXASNCBuffer(empty.getValue(), empty.getLength())).getLength(), 0u);
  EXPECT_EQ(h.readSequence, 2u);
  // 23 bytes cannot hold the explicit nonce and the tag; a changed byte fails the tag.
  EXPECT_THROW(r.Decrypt(NTXASNCBuffer(empty.getValue(), 23)), NTXException);
  // Two good reads have moved the counter to 2. Setting it back to 0 fits the first fragment
  // again, so the changed byte is the only reason left for a failure.
  h.readSequence = 0;
  SSLBytes bad(first.getValue(), first.getValue() + first.getLength());
  // Bytes 0 to 7 are the nonce, 8 to 12 the encrypted data and 13 to 28 the tag, so index 10 is in
  // the data.
  bad[10] ^= 1;
  EXPECT_THROW(r.Decrypt(NTXASNCBuffer(bad.data(), static_cast<unsigned>(bad.size()))), NTXException);
}

TEST(SSLv2CipherRecords, StatusesWithoutAContext) {
  const SSLBytes key(16, 0x5A);
  const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SSL_C_Context* c = SSL_C_Create_Context(nullptr, key.data(), 16, iv, 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->algorithmMade, 0);
  // The context has 16 bytes for the IV; the 8 given come first and the rest are zero.
  EXPECT_EQ(hex(c->iv, 16), "01020304050607080000000000000000");
  unsigned char in[16] = {}, out[16];
  // The filler makes any write to the output visible, since the calls below must leave out as it
  // is.
  std::memset(out, 0x77, sizeof out);
  // With 0 as the second argument the call succeeds without writing output. With 5, a null context
  // and a context whose algorithmMade is still 0 both give -29, in either direction.
  EXPECT_EQ(SSL_C_commonEncrypt(nullptr, 0, c, 16, in, out), 0);
  EXPECT_EQ(out[0], 0x77);
  EXPECT_EQ(SSL_C_commonEncrypt(nullptr, 5, nullptr, 16, in, out), -29);
  EXPECT_EQ(SSL_C_commonDecrypt(nullptr, 5, nullptr, 16, in, out), -29);
  EXPECT_EQ(SSL_C_commonEncrypt(nullptr, 5, c, 16, in, out), -29);
  EXPECT_EQ(SSL_C_commonDecrypt(nullptr, 5, c, 16, in, out), -29);
  EXPECT_EQ(out[0], 0x77);
  SSL_C_Destroy_Context(nullptr, c);  // only the key was made
  SSL_C_Destroy_Context(nullptr, nullptr);
}

}  // namespace
