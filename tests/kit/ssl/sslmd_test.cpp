// Branch-free comparisons, the digest objects of the record layer and the suite-list
// lookup of the hello messages.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslv3.h"

namespace {

// Pins the arithmetic, digest and cipher helpers beneath the record layer with fixed inputs. Masks
// and compression-call counts are checked against known values, and the counts also through an
// identity: the total stays constant over the data lengths tried. Digest and cipher objects must
// agree with their one-step counterparts. Each test builds its own objects, and the last follows
// counters held in a handle and in a caller's variable.
TEST(SSLConstantTime, MasksOfBytes) {
  struct Case {
    unsigned char x;
    unsigned char mask;
  } cases[] = {{0x00, 0x00}, {0x01, 0xFF}, {0x80, 0xFF}, {0xFF, 0xFF}, {0x7E, 0xFF}};
  // 0x01 and 0x80 catch a mask that loses the lowest or highest bit. The cast makes a failure
  // print a number, not a character.
  for (const Case& c : cases) EXPECT_EQ(CT_NonZeroMask(c.x), c.mask) << int(c.x);
  EXPECT_EQ(CT_ByteDiffers(0x41, 0x41), 0x00);
  EXPECT_EQ(CT_ByteDiffers(0x41, 0x40), 0xFF);
  EXPECT_EQ(CT_ByteDiffers(0x00, 0xFF), 0xFF);
}

TEST(SSLConstantTime, MemDiffersVisitsEveryByte) {
  unsigned char a[13], b[13];
  for (int i = 0; i < 13; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(CT_MemDiffers(a, b, 13), 0x00);
  EXPECT_TRUE(ssl_constantTimeEqual(a, b, 13));
  // Only the last byte differs, by one bit, so a loop that stops early would report equal. Length
  // 12 leaves that byte out, and length 0 counts as equal.
  b[12] ^= 0x01;
  EXPECT_EQ(CT_MemDiffers(a, b, 13), 0xFF);
  EXPECT_FALSE(ssl_constantTimeEqual(a, b, 13));
  EXPECT_EQ(CT_MemDiffers(a, b, 12), 0x00);
  EXPECT_EQ(CT_MemDiffers(a, b, 0), 0x00);
}

// The digest work of a record MAC: the calls at the edges of one and two blocks, and
// the made-up work of the block cipher reader, which brings every data length a
// record's padding allows to the calls of the longest and one more.
TEST(SSLDigestWork, CompressionCallsAtTheBlockEdges) {
  const struct {
    SSLHash kind;
    // Padding adds a marker byte and a length field of 8 bytes, or 16 for SHA-384: 64 - 9 = 55 and
    // 128 - 17 = 111.
    std::size_t oneBlockMost;  // the longest input of one call
  } rows[] = {{SSLHash::MD5, 55}, {SSLHash::SHA1, 55}, {SSLHash::SHA256, 55}, {SSLHash::SHA384, 111}};
  for (const auto& r : rows) {
    const int kind = static_cast<int>(r.kind);
    const std::size_t block = r.kind == SSLHash::SHA384 ? 128 : 64;
    EXPECT_EQ(MD_CompressionCalls(r.kind, 0), 1u) << kind;
    EXPECT_EQ(MD_CompressionCalls(r.kind, r.oneBlockMost), 1u) << kind;
    EXPECT_EQ(MD_CompressionCalls(r.kind, r.oneBlockMost + 1), 2u) << kind;
    EXPECT_EQ(MD_CompressionCalls(r.kind, r.oneBlockMost + block), 2u) << kind;
    EXPECT_EQ(MD_CompressionCalls(r.kind, r.oneBlockMost + block + 1), 3u) << kind;
    // MD_LengthOfCalls must give the longest input for a number of calls, since one byte more has
    // to cost another call.
    for (std::size_t calls = 1; calls <= 6; ++calls) {
      EXPECT_EQ(MD_CompressionCalls(r.kind, MD_LengthOfCalls(r.kind, calls)), calls) << kind;
      EXPECT_EQ(MD_CompressionCalls(r.kind, MD_LengthOfCalls(r.kind, calls) + 1), calls + 1) << kind;
    }
    for (const bool tls : {true, false}) {
      if (r.kind == SSLHash::SHA384 && !tls) continue;
      const std::size_t head = MD_MacHeadLength(r.kind, tls);
      for (std::size_t longest = 0; longest <= 600; longest += 7) {
        const std::size_t want = MD_CompressionCalls(r.kind, head + longest) + 1;
        for (std::size_t data = longest > 256 ? longest - 256 : 0; data <= longest; ++data) {
          const std::size_t mac = MD_CompressionCalls(r.kind, head + data);
          // This cannot wrap, as data never exceeds longest. The added call keeps the made-up work
          // at one call or more: for SHA-1 under TLS with longest 70 and data 0, the MAC takes 2
          // calls of 3, so 1 is missing, 2 are made up and the total is 4.
          const std::size_t missing = MD_CompressionCalls(r.kind, head + longest) - mac;
          EXPECT_EQ(mac + MD_CompressionCalls(r.kind, MD_LengthOfCalls(r.kind, missing + 1)), want)
              << kind << (tls ? " TLS" : " SSLv3") << ", " << data << " of " << longest;
        }
      }
    }
  }
  // TLS HMAC: a key block and the sequence, type, version and length; SSLv3: the secret,
  // 48 (MD5) or 40 (SHA-1) pad bytes, the sequence, type and length.
  EXPECT_EQ(MD_MacHeadLength(SSLHash::SHA1, true), 77u);
  EXPECT_EQ(MD_MacHeadLength(SSLHash::SHA384, true), 141u);
  // The secret is as long as the digest: 16 + 48 + 11 = 75, and for SHA-1 20 + 40 + 11 = 71.
  EXPECT_EQ(MD_MacHeadLength(SSLHash::MD5, false), 75u);
  EXPECT_EQ(MD_MacHeadLength(SSLHash::SHA1, false), 71u);
}

TEST(SSLDigestContext, MakesStartedMd5AndSha1Only) {
  const NTXKRYAlgorithmFactory* p = &NTXKRYUtility::getDefaultAlgorithmFactory();
  const unsigned char abc[] = {'a', 'b', 'c'};
  struct Case {
    SSLHash kind;
    const char* first4;
  } cases[] = {{SSLHash::MD5, "\x90\x01\x50\x98"}, {SSLHash::SHA1, "\xa9\x99\x3e\x36"}};
  for (const Case& c : cases) {
    NTXKRYDigestAlgorithm* d = MD_CreateContext(p, c.kind);
    ASSERT_NE(d, nullptr);
    // No start call comes first: a new context must already accept data.
    d->digestDataUpdate(NTXASNCBuffer(abc, 3));
    NTXBuffer out = d->digestDataFinal();
    ASSERT_EQ(out.getLength(), ssl_hashLength(c.kind));
    EXPECT_EQ(std::memcmp(out.getValue(), c.first4, 4), 0);
    const SSLBytes same = MD_Hash(c.kind, abc, 3, p);
    EXPECT_EQ(SSLBytes(out.getValue(), out.getValue() + out.getLength()), same);
    MD_DestroyContext(d);
  }
  EXPECT_EQ(MD_CreateContext(p, SSLHash::SHA256), nullptr);
  EXPECT_EQ(MD_CreateContext(nullptr, SSLHash::MD5), nullptr);
  MD_DestroyContext(nullptr);
}

TEST(SSLSuiteList, FindsSuiteInTwoByteList) {
  const unsigned char list[] = {0x00, 0x2F, 0x00, 0x35, 0xC0, 0x2B};
  EXPECT_TRUE(GetIsV3CipherIncluded(0x002F, list, 6));
  EXPECT_TRUE(GetIsV3CipherIncluded(0xC02B, list, 6));
  EXPECT_FALSE(GetIsV3CipherIncluded(0x0035, list, 2));
  // The bytes 2F 00 do stand side by side, at offsets 1 and 2, so the search must step by two.
  EXPECT_FALSE(GetIsV3CipherIncluded(0x2F00, list, 6));  // never across a pair
  // An odd length is refused whole, although 0x002F is the first pair.
  EXPECT_FALSE(GetIsV3CipherIncluded(0x002F, list, 5));  // odd length
  EXPECT_FALSE(GetIsV3CipherIncluded(0x002F, list, 0));
}

}  // namespace

#include "kit/ssl/ssldes.h"

namespace {

TEST(SSLCipherContext, TwoStepFormMatchesOneStep) {
  const SSLBytes key(16, 0x11), iv(16, 0x22), data(32, 0x33);
  KRYContext one(SSLBulk::AES_CBC, key, iv, true, nullptr);
  KRYContext two(SSLBulk::AES_CBC, nullptr);
  two.makeEncryptor(key, iv);
  // The 32 bytes are two whole AES blocks, and no padding is added. CBC chains from one update to
  // the next, so each context here serves a single update.
  const SSLBytes sealed = one.update(data.data(), data.size());
  ASSERT_EQ(sealed.size(), data.size());
  EXPECT_EQ(two.update(data.data(), data.size()), sealed);
  KRYContext back(SSLBulk::AES_CBC, nullptr);
  back.makeDecryptor(key, iv);
  EXPECT_EQ(back.update(sealed.data(), sealed.size()), data);
}

TEST(SSLCipherContext, ExemptionCallsSucceed) {
  EXPECT_EQ(SSL_C_requestCSSMExemption(), 0);
  EXPECT_EQ(SSL_C_unsetCSSMExemption(), 0);
}

}  // namespace

#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslhandle.h"

namespace {

TEST(SSLRecordCounters, SequenceWrapThrowsAndBytesAddPerDirection) {
  SSLHandle h;
  uint64_t seq = 41;
  IncrementSequenceNumber(&h, seq);
  EXPECT_EQ(seq, 42u);
  // This is the largest 64-bit value: one more would wrap to 0 and repeat sequence numbers already
  // used, so the call must throw.
  seq = ~uint64_t(0);
  try {
    IncrementSequenceNumber(&h, seq);
    FAIL() << "no exception";
  } catch (const NTXSSLException& e) {
    EXPECT_EQ(e.getError(), -10029);
  }
  CountCipherBytes(&h, true, 100);
  CountCipherBytes(&h, false, 7);
  CountCipherBytes(&h, true, 1);
  EXPECT_EQ(h.writeByteCount, 101u);
  EXPECT_EQ(h.readByteCount, 7u);
}

}  // namespace
