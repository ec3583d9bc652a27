// The kit's SHA-2 engine and its digest objects: the FIPS 180-4 examples, openssl's
// digests of random messages of every length from 0 to 300 bytes, the output lengths
// and the collecting contract.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <type_traits>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkrysha2.h"
#include "kry_test_util.h"

namespace {

using CID = NTXRorevazeKRYUtility::AlgorithmCID;

// Each call builds its own digest object, so nothing collected for one message can reach the next.
// The result is lower-case hex, the form in which the expected values are written.
std::string digest(CID cid, const std::string& message) {
  NTXRorevazeKRYDigestAlgorithm d(cid);
  return hexOf(d.digestData(kitCursor(message)));
}

// 56 bytes, or 448 bits. SHA-224 and SHA-256 pad with at least one byte and an 8-byte length, and
// 56 + 1 + 8 = 65 is one more than a 64-byte block holds, so the padding spills into a second
// block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same case for SHA-384 and SHA-512: 112 bytes, or 896 bits, plus one padding byte and a
// 16-byte length make 129, one more than their 128-byte block.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

TEST(KrySha2, Fips180Examples) {
  const std::string million(1000000, 'a');
  const struct {
    CID cid;
    // A null pointer stands for the empty message; the loop below turns it into an empty string.
    const std::string* message;
    const char* digest;
  } rows[] = {
      {NTXRorevazeKRYUtility::SHA224, nullptr, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {NTXRorevazeKRYUtility::SHA256, nullptr, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {NTXRorevazeKRYUtility::SHA384, nullptr,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {NTXRorevazeKRYUtility::SHA512, nullptr,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a5"
       "38327af927da3e"},
      {NTXRorevazeKRYUtility::SHA224, &k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {NTXRorevazeKRYUtility::SHA256, &k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {NTXRorevazeKRYUtility::SHA384, &k896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {NTXRorevazeKRYUtility::SHA512, &k896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2654"
       "5e96e55b874be909"},
      {NTXRorevazeKRYUtility::SHA224, &million, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
      {NTXRorevazeKRYUtility::SHA256, &million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {NTXRorevazeKRYUtility::SHA384, &million,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {NTXRorevazeKRYUtility::SHA512, &million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e"
       "4eadb217ad8cc09b"},
  };
  for (const auto& r : rows) {
    const std::string m = r.message ? *r.message : std::string();
    EXPECT_EQ(digest(r.cid, m), r.digest) << r.cid << " length " << m.size();
  }
  // abc in three one-byte pieces.
  const struct {
    CID cid;
    const char* digest;
  } abc[] = {
      {NTXRorevazeKRYUtility::SHA224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {NTXRorevazeKRYUtility::SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {NTXRorevazeKRYUtility::SHA384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {NTXRorevazeKRYUtility::SHA512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
       "2a9ac94fa54ca49f"},
  };
  // Streaming must agree with the one-call form. Three bytes never fill a block, so the engine has
  // to carry the partial block from one update to the next and hash it in the final step.
  for (const auto& r : abc) {
    NTXRorevazeKRYDigestAlgorithm d(r.cid);
    d.digestDataInit();
    // The one-byte string is a temporary that dies at the end of the statement, so the object must
    // not depend on it once the update has returned.
    for (char c : std::string("abc")) d.digestDataUpdate(kitCursor(std::string(1, c)));
    EXPECT_EQ(hexOf(d.digestDataFinal()), r.digest);
    EXPECT_EQ(digest(r.cid, "abc"), r.digest);
  }
}

// openssl's digests of random messages of every length from 0 to 300 bytes, with
// the messages also fed in uneven pieces.
TEST(KrySha2, AgainstOpensslEveryLengthTo300) {
  ASSERT_TRUE(kitHaveOpenssl());
  KitTempDir dir;
  std::vector<std::string> messages;
  std::string files;
  // The range crosses the points where padding changes shape: 55 to 56 and 119 to 120 bytes for
  // 64-byte blocks, 111 to 112 and 239 to 240 for 128-byte blocks, besides the block ends
  // themselves.
  for (size_t n = 0; n <= 300; ++n) {
    messages.push_back(pseudoRandom(n, n + 7));
    const std::string f = dir.file("m" + std::to_string(n));
    kitWriteFile(f, messages.back());
    // The names are joined in order of length, so line n of openssl's output belongs to
    // messages[n]. The quotes keep a path with spaces in one argument.
    files += " '" + f + "'";
  }
  const struct {
    CID cid;
    const char* name;
  } algorithms[] = {{NTXRorevazeKRYUtility::SHA224, "sha224"},
                    {NTXRorevazeKRYUtility::SHA256, "sha256"},
                    {NTXRorevazeKRYUtility::SHA384, "sha384"},
                    {NTXRorevazeKRYUtility::SHA512, "sha512"}};
  for (const auto& a : algorithms) {
    int status = 0;
    // One openssl run takes the 301 files together, so four processes do the work of 1204. With -r
    // a line starts with the digest, followed by a space and the file name, and the text before
    // the first space is the expected value.
    std::istringstream out(kitRun(std::string("openssl dgst -") + a.name + " -r" + files, &status));
    ASSERT_EQ(status, 0);
    std::string line;
    for (size_t n = 0; n <= 300; ++n) {
      ASSERT_TRUE(std::getline(out, line));
      const std::string expected = line.substr(0, line.find(' '));
      EXPECT_EQ(digest(a.cid, messages[n]), expected) << a.name << " length " << n;
      NTXRorevazeKRYDigestAlgorithm d(a.cid);
      d.digestDataInit();
      // The pieces grow as 1, 3, 7, 15, 31, 63 and so on, and substr cuts the last one to what is
      // left. A 100-byte message goes in as 1, 3, 7, 15, 31 and 43 bytes, so the last piece starts
      // at offset 57 and crosses the 64-byte block end. For length 0 there is no update at all.
      for (size_t at = 0, step = 1; at < n; at += step, step = step * 2 + 1)
        d.digestDataUpdate(kitCursor(messages[n].substr(at, step)));
      EXPECT_EQ(hexOf(d.digestDataFinal()), expected) << a.name << " in pieces, length " << n;
    }
  }
}

// Lengths are in bytes: 224, 256, 384 and 512 bits divided by 8.
TEST(KrySha2, BlockBoundariesAndOutputLengths) {
  EXPECT_EQ(NTXRorevazeKRYDigestAlgorithm(NTXRorevazeKRYUtility::SHA224).digestData(kitCursor("")).getLength(), 28u);
  EXPECT_EQ(NTXRorevazeKRYDigestAlgorithm(NTXRorevazeKRYUtility::SHA256).digestData(kitCursor("")).getLength(), 32u);
  EXPECT_EQ(NTXRorevazeKRYDigestAlgorithm(NTXRorevazeKRYUtility::SHA384).digestData(kitCursor("")).getLength(), 48u);
  EXPECT_EQ(NTXRorevazeKRYDigestAlgorithm(NTXRorevazeKRYUtility::SHA512).digestData(kitCursor("")).getLength(), 64u);
}

// The steps build on one another in a single object, so their order matters: what an update adds
// stays collected until digestDataInit or digestData starts a new message.
TEST(KrySha2, DigestObjectStreamingContract) {
  NTXRorevazeKRYDigestAlgorithm d(NTXRorevazeKRYUtility::SHA256);
  // No digestDataInit has been called: a new object already stands at the start of an empty
  // message.
  const std::string first = hexOf(d.digestDataFinal());  // nothing collected yet
  EXPECT_EQ(first, digest(NTXRorevazeKRYUtility::SHA256, ""));
  d.digestDataUpdate(kitCursor("ab"));
  const std::string ab = hexOf(d.digestDataFinal());
  EXPECT_EQ(ab, digest(NTXRorevazeKRYUtility::SHA256, "ab"));
  EXPECT_EQ(hexOf(d.digestDataFinal()), ab);  // Final changes nothing
  d.digestDataUpdate(kitCursor("c"));         // extends the same message
  EXPECT_EQ(hexOf(d.digestDataFinal()), digest(NTXRorevazeKRYUtility::SHA256, "abc"));
  d.digestDataInit();
  // Init dropped the collected "abc", so the digest is that of the empty message again.
  EXPECT_EQ(hexOf(d.digestDataFinal()), first);
  EXPECT_EQ(hexOf(d.digestData(kitCursor("abc"))), digest(NTXRorevazeKRYUtility::SHA256, "abc"));
  // digestData starts over and keeps its data for a later Final.
  EXPECT_EQ(hexOf(d.digestDataFinal()), digest(NTXRorevazeKRYUtility::SHA256, "abc"));
  // The engines alone: each call complete in itself.
  ntxRorevazeKRYUtilitySHA512 e(false);
  // Constructed with false, the SHA-512 engine gives the SHA-384 digest. The second, identical
  // call would differ if the first had left any state behind.
  EXPECT_EQ(hexOf(e.digestData(kitCursor("abc"))), digest(NTXRorevazeKRYUtility::SHA384, "abc"));
  EXPECT_EQ(hexOf(e.digestData(kitCursor("abc"))), digest(NTXRorevazeKRYUtility::SHA384, "abc"));
}

// Checks the 64-bit word made of two 32-bit halves against the native uint64_t, which serves as
// the reference for sums, rotations and shifts.
TEST(KrySha2, SixtyFourBitWords) {
  EXPECT_TRUE(std::has_virtual_destructor_v<ntxint64>);
  // The values force a carry between the halves and past the top: 0xFFFFFFFF + 1 must carry into
  // the high half, and ~0 + 1 must wrap to 0, since SHA-512 adds modulo 2^64.
  const uint64_t values[] = {0, 1, 0xFFFFFFFFull, 0x1FFFFFFFFull, 0x8000000000000000ull, 0xDEADBEEF01234567ull,
                             ~0ull};
  for (uint64_t a : values)
    for (uint64_t b : values) {
      ntxint64 x(static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a)), y(static_cast<uint32_t>(b >> 32),
                                                                               static_cast<uint32_t>(b));
      ntxint64 s = x;
      s += y;
      const uint64_t sum = a + b;
      EXPECT_EQ((uint64_t(s.high()) << 32) | s.low(), sum) << a << "+" << b;
    }
  const uint64_t v = 0xDEADBEEF01234567ull;
  const ntxint64 x(0xDEADBEEF, 0x01234567);
  // These are the ten rotation counts of SHA-512. Those above 32 move bits across more than a
  // whole half. None is 0 or 64, which keeps the reference's shift by 64 - n defined.
  for (unsigned n : {1u, 8u, 14u, 18u, 19u, 28u, 34u, 39u, 41u, 61u}) {
    const ntxint64 r = x.rotr(n);
    EXPECT_EQ((uint64_t(r.high()) << 32) | r.low(), (v >> n) | (v << (64 - n))) << n;
  }
  // The two plain shifts of SHA-512; zeros enter from the left instead of the bits that fall out.
  for (unsigned n : {6u, 7u}) {
    const ntxint64 r = x >> n;
    EXPECT_EQ((uint64_t(r.high()) << 32) | r.low(), v >> n) << n;
  }
  // The 0xAA filling shows which bytes a call left alone. Bytes come out most significant first: a
  // length of 6 gives de ad be ef 01 23 and leaves the last two as they were.
  unsigned char out[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  x.get(out, 5);  // writes nothing
  EXPECT_EQ(hexOf(std::string(reinterpret_cast<char*>(out), 8)), "aaaaaaaaaaaaaaaa");
  x.get(out, 6);
  EXPECT_EQ(hexOf(std::string(reinterpret_cast<char*>(out), 8)), "deadbeef0123aaaa");
  x.get(out, 8);
  EXPECT_EQ(hexOf(std::string(reinterpret_cast<char*>(out), 8)), "deadbeef01234567");
}

}  // namespace
