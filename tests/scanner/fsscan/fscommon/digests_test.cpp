// CRC-32 and MD5 with their text forms, checked against python3's zlib.crc32 and md5sum,
// the growable buffer and UTF-8 into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Digests.h"
#include "scanner/fsscan/fscommon/DynamicBuffer.h"
#include "scanner/scanner_testutil.h"

namespace {

// The text is 8 hex digits with leading zeros kept, plus the terminator.
std::string crcText(const std::string& data) {
  uint32_t s, v;
  crc32_init(&s);
  crc32_update(&s, data.data(), static_cast<unsigned>(data.size()));
  crc32_final(&s, &v);
  char t[9];
  crc32_tostr(t, v);
  return t;
}

// Without a split the data goes in as one update, otherwise as two. A split at 0 or at the full
// size makes one of them empty, which must not change the digest.
std::string md5Text(const std::string& data, size_t split = std::string::npos) {
  md5_context c;
  md5_init(&c);
  if (split == std::string::npos) {
    md5_update(&c, data.data(), static_cast<unsigned>(data.size()));
  } else {
    md5_update(&c, data.data(), static_cast<unsigned>(split));
    md5_update(&c, data.data() + split, static_cast<unsigned>(data.size() - split));
  }
  unsigned char d[16];
  md5_final(&c, d);
  char t[33];
  md5_tostr(t, d);
  return t;
}

// Returns what the shell command printed, or an empty string if it could not be started. The exit
// status is dropped, so callers have to judge by the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(Digests, KnownVectors) {
  EXPECT_EQ(crcText("abc"), "352441c2");
  EXPECT_EQ(crcText(""), "00000000");
  EXPECT_EQ(crcText("123456789"), "cbf43926");
  // RFC 1321 A.5.
  const std::pair<const char*, const char*> md5[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : md5) EXPECT_EQ(md5Text(c.first), c.second) << c.first;
}

TEST(Digests, SplitUpdatesGiveTheSameDigest) {
  std::string data;
  // 300 bytes are four 64-byte MD5 blocks and 44 bytes more, so the splits fall inside blocks, on
  // their borders and in the unfinished tail.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
  const std::string whole = md5Text(data);
  for (size_t split = 0; split <= data.size(); ++split) ASSERT_EQ(md5Text(data, split), whole) << split;
}

TEST(Digests, AgreeWithZlibAndMd5sum) {
  scannertest::TempDir dir("fsdigest");
  for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 1048576u}) {
    std::string data(size, '\0');
    // Seeding from the size makes the contents the same on each run. The high byte is used because
    // the low bits of such a generator repeat after short periods.
    uint32_t x = static_cast<uint32_t>(size) + 1;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    const std::string path = dir / ("f" + std::to_string(size));
    ASSERT_TRUE(scannertest::WriteFile(path, data));
    // The path becomes sys.argv[1]. print ends with a newline, hence the one added in the
    // comparison below.
    std::string crc = run("python3 -c 'import sys, zlib; print(\"%08x\" % zlib.crc32(open(sys.argv[1], \"rb\").read()))' " + path);
    // Reading from standard input keeps the path out of the output; the digest is its first 32
    // characters. If the tool printed nothing, the size check stops the test there.
    std::string md5 = run("md5sum < " + path);
    ASSERT_GE(md5.size(), 32u);
    EXPECT_EQ(crcText(data) + "\n", crc) << size;
    EXPECT_EQ(md5Text(data), md5.substr(0, 32)) << size;
  }
}

TEST(DynamicBuffer, GrowsAndNeverShrinks) {
  DynamicBuffer<unsigned char> b;
  ASSERT_TRUE(b.alloc(20, false));
  EXPECT_EQ(b.capacity(), 20u);
  // 19 characters and the literal's terminator fill the 20 bytes exactly, so the buffer can be
  // compared as a C string.
  memcpy(b.data(), "0123456789abcdefghi", 20);
  ASSERT_TRUE(b.alloc(10, false));
  EXPECT_EQ(b.capacity(), 20u);
  EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "0123456789abcdefghi");
  // With true, growing carries the old contents over, and the last new byte reads 0.
  ASSERT_TRUE(b.alloc(40, true));
  EXPECT_EQ(b.capacity(), 40u);
  EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "0123456789abcdefghi");
  EXPECT_EQ(b.data()[39], 0);
  // With false, growing drops the contents: the first byte is 0, no longer '0'.
  ASSERT_TRUE(b.alloc(80, false));
  EXPECT_EQ(b.data()[0], 0);
  DynamicBuffer<wchar_t> w;
  ASSERT_TRUE(w.alloc(9, false));
  // Sizes are in bytes. With a 4-byte wchar_t, a request for 9 is rounded up to 12, which is three
  // characters.
  EXPECT_EQ(w.capacity(), 12u);  // whole characters
}

TEST(DynamicBuffer, Utf8) {
  DynamicBuffer<unsigned char> b;
  EXPECT_EQ(stringToUTF8(b, L""), 0u);
  // Even empty text needs a byte for its terminator.
  EXPECT_EQ(b.capacity(), 1u);
  EXPECT_EQ(b.data()[0], 0);
  // The result counts characters, not bytes: these four take 1, 2, 3 and 4 bytes in UTF-8, 10 in
  // all.
  EXPECT_EQ(stringToUTF8(b, L"a\u00e9\u20ac\U0001F600"), 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(b.capacity(), 25u);
}

}  // namespace
