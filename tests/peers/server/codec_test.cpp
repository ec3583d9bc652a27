// Frame, field and cipher rules of the stand-in server, against hand-built vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "peers/server/codec/svcrypto.h"
#include "peers/server/svsession.h"
#include "peers/server/codec/svverb.h"
#include "server_util.h"

// The zlib CRC-32 of the same three bytes is 0x352441C2, so a stock library routine cannot replace
// sv::Crc32. A length of zero has to give 0.
TEST(StandinCrc, AbcMatchesTheKnownValue) {
  const unsigned char abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(sv::Crc32(abc, 3), 0x2C17398Cu);
  EXPECT_EQ(sv::Crc32(abc, 0), 0u);
}

// rc is 0 for an accepted header, -1 for a refused one and 1 when more bytes are needed to decide.
// The code and len columns count only where rc is 0.
struct HeaderCase {
  const char* name;
  std::string hex;
  bool large;
  int rc;
  uint32_t code, len;
};

// A short header is a two-byte length, a one-byte code and the magic A5. Length 0 with code 08
// announces the extended form, with a four-byte code at 4 and a four-byte length at 8. The usual
// ceiling is 32768, or 1048576 with large buffers. Code 0x1B00 has its own ceiling of 1048584,
// which is 1048576 + 8, and it holds even with large buffers off.
TEST(StandinFrame, HeaderLimits) {
  const HeaderCase cases[] = {
      {"short verb", "0004 1D A5", false, 0, 0x1D, 4},
      {"bad magic", "0004 1D A4", false, -1, 0, 0},
      {"shorter than its header", "0003 1D A5", false, -1, 0, 0},
      {"exactly 32768", "8000 07 A5", false, 0, 7, 32768},
      {"32769 without large buffers", "8001 07 A5", false, -1, 0, 0},
      {"extended 1048576 with large buffers", "0000 08 A5 00000100 00100000", true, 0, 0x100, 1048576},
      {"extended 1048577 with large buffers", "0000 08 A5 00000100 00100001", true, -1, 0, 0},
      {"extended 32769 without large buffers", "0000 08 A5 00000100 00008001", false, -1, 0, 0},
      {"extended length below 12", "0000 08 A5 00000100 0000000B", true, -1, 0, 0},
      {"partial object data up to the buffer", "0000 08 A5 00001B00 00100008", false, 0, 0x1B00, 1048584},
      {"partial object data beyond the buffer", "0000 08 A5 00001B00 00100009", false, -1, 0, 0},
      {"extended header incomplete", "0000 08 A5 0000", false, 1, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    Bytes b = Hex(c.hex);
    sv::Frame f;
    // Only the header bytes are passed in, so a row announcing 1048576 bytes supplies just 12.
    // ParseHeader must judge the announced length without needing the body.
    int rc = sv::ParseHeader(b.data(), b.size(), c.large, &f);
    EXPECT_EQ(rc, c.rc) << c.name;
    if (rc == 0) {
      EXPECT_EQ(f.code, c.code) << c.name;
      EXPECT_EQ(f.len, c.len) << c.name;
    }
  }
}

// off counts from the start of the data area, not of the verb, and dataBytes is how much data
// really follows the fixed part.
struct VcharCase {
  const char* name;
  uint16_t off, len;
  size_t dataBytes;
  int rc;
};

TEST(StandinFrame, NfVcharEdges) {
  // PSQry: fixed length 8, node field at 4, data area from 8.
  const VcharCase cases[] = {
      {"empty field at offset 0", 0, 0, 0, 0},
      {"offset equal to data length, length 0", 3, 0, 3, 0},
      {"offset equal to data length, length 1", 3, 1, 3, 136},
      {"whole data area", 0, 3, 3, 0},
      {"one byte past the end", 1, 3, 3, 136},
      {"offset wraps", 0xFFFF, 2, 3, 136},
      {"length wraps", 1, 0xFFFF, 3, 136},
      {"longer than a node name", 0, 65, 65, 136},
  };
  // Bounds have to be computed wider than 16 bits: 0xFFFF + 2 is 0x10001, which would shrink to 1
  // and seem to fit into 3 bytes, and 1 + 0xFFFF would shrink to 0. In the last row all 65 bytes
  // lie inside the area and are still refused, so the field has a length limit of its own besides
  // the bounds.
  for (const VcharCase& c : cases) {
    Bytes v(8 + c.dataBytes, 'X');
    // The length written into the header equals the buffer size, so a 136 comes from the node
    // field and not from a size mismatch.
    Put16(&v, 0, static_cast<uint16_t>(v.size()));
    v[2] = 0xA0;
    v[3] = 0xA5;
    Put16(&v, 4, c.off);
    Put16(&v, 6, c.len);
    sv::Verb out;
    std::string why;
    EXPECT_EQ(sv::CheckVerb(v.data(), static_cast<uint32_t>(v.size()), &out, &why), c.rc) << c.name;
  }
}

// The offset may run from the end of the fixed part to the verb's length. Both are 23 here, so 23
// is an empty area, 24 lies past the end and 0 would put the data on top of the header.
TEST(StandinFrame, DataOffsetRules) {
  // SignOnSimpleAuth: dataOffset at 13; an area starting at the verb's end is valid.
  Bytes v = ExtVerb(0x3D0000, 23, {});
  Put16(&v, 13, 23);
  sv::Verb out;
  std::string why;
  EXPECT_EQ(sv::CheckVerb(v.data(), static_cast<uint32_t>(v.size()), &out, &why), 0);
  Put16(&v, 13, 24);
  EXPECT_EQ(sv::CheckVerb(v.data(), static_cast<uint32_t>(v.size()), &out, &why), 136) << "beyond the end";
  Put16(&v, 13, 0);
  EXPECT_EQ(sv::CheckVerb(v.data(), static_cast<uint32_t>(v.size()), &out, &why), 136) << "at the first byte";
  // These 20 bytes still contain the offset field at 13, but not the whole fixed part of 23.
  Bytes shortV = ExtVerb(0x3D0000, 20, {});
  EXPECT_EQ(sv::CheckVerb(shortV.data(), static_cast<uint32_t>(shortV.size()), &out, &why), 136) << "short fixed part";
}

// The version byte at 4 picks the layout, so one verb code can have several fixed lengths. The
// same out is used for all the calls: the null at the end shows that CheckVerb clears the layout
// left by the ping. An unknown code is accepted with 0, so callers must test layout before using
// it.
TEST(StandinFrame, VerbKeepsTheLayoutItWasCheckedAgainst) {
  // ArchInsNorm: version 1 has 70 fixed bytes, the keyed version 2 has 83 and a key field.
  Bytes v1 = ShortVerb(0x92, 70, {});
  v1[4] = 1;
  Bytes v2 = ShortVerb(0x92, 83, {{67, Str("key")}});
  v2[4] = 2;
  sv::Verb out;
  std::string why;
  ASSERT_EQ(sv::CheckVerb(v1.data(), static_cast<uint32_t>(v1.size()), &out, &why), 0);
  ASSERT_NE(out.layout, nullptr);
  EXPECT_EQ(out.layout->fixedLen, 70u);
  ASSERT_EQ(sv::CheckVerb(v2.data(), static_cast<uint32_t>(v2.size()), &out, &why), 0);
  ASSERT_NE(out.layout, nullptr);
  EXPECT_EQ(out.layout->fixedLen, 83u);
  EXPECT_EQ(out.layout->vars[out.layout->nVars - 1].off, 67u);
  Bytes ping = Hex("0004 18 A5");
  ASSERT_EQ(sv::CheckVerb(ping.data(), 4, &out, &why), 0);
  EXPECT_NE(out.layout, nullptr);
  Bytes unknown = Hex("0004 FE A5");
  ASSERT_EQ(sv::CheckVerb(unknown.data(), 4, &out, &why), 0);
  EXPECT_EQ(out.layout, nullptr) << "a verb without a layout";
}

// Fields at fixed offsets: each typed read at the last place it fits and one byte further,
// where it throws with the verb, the offset and the length; a taken body holds only its header.
TEST(StandinFrame, FieldReadsStopAtTheVerbsEnd) {
  Bytes b = Hex("000C FE A5 01020304 05060708");
  // The verb is filled in by hand and points into b without owning it. Later writes to b show
  // through v, and b must not be resized. With dataStart equal to len the data area is empty.
  sv::Verb v;
  v.p = b.data();
  v.len = 12;
  v.code = 0xFE;
  v.dataStart = 12;
  // width picks the accessor and is also the expected need of the exception, except that 0 stands
  // for the pair's 8 bytes. The last row guards against wraparound: offset -2 plus 4 bytes becomes
  // 2, which a plain sum check would accept.
  struct Row {
    const char* name;
    int width;  // 1, 2, 4, 8, 0 for the 32-bit pair, 7 for a date
    size_t off;
    bool fits;
    uint64_t value;
  } rows[] = {
      {"U8Last", 1, 11, true, 0x08},       {"U8Past", 1, 12, false, 0},
      {"U16Last", 2, 10, true, 0x0708},    {"U16OneShort", 2, 11, false, 0},
      {"U32Last", 4, 8, true, 0x05060708}, {"U32OneShort", 4, 9, false, 0},
      {"U64Last", 8, 4, true, 0x0102030405060708ull}, {"U64OneShort", 8, 5, false, 0},
      {"PairLast", 0, 4, true, 0x0102030405060708ull}, {"PairOneShort", 0, 5, false, 0},
      {"DateLast", 7, 5, true, 0x02},      {"DateOneShort", 7, 6, false, 0},
      {"FarPastTheEnd", 4, static_cast<size_t>(-2), false, 0},
  };
  for (const Row& r : rows) {
    uint64_t got = 0;
    try {
      switch (r.width) {
        case 1: got = v.U8(r.off); break;
        case 2: got = v.U16(r.off); break;
        case 4: got = v.U32(r.off); break;
        case 8: got = v.U64(r.off); break;
        case 0: got = v.U32Pair(r.off); break;
        // Only the first of the seven date bytes is compared: offset 5 holds 0x02, and the date
        // ends on the last byte, 11.
        default: got = v.DateAt(r.off)[0]; break;
      }
      EXPECT_TRUE(r.fits) << r.name << ": read past the end";
      EXPECT_EQ(got, r.value) << r.name;
    } catch (const sv::TruncatedVerb& e) {
      EXPECT_FALSE(r.fits) << r.name;
      EXPECT_EQ(e.code, 0xFEu) << r.name;
      EXPECT_EQ(e.off, r.off) << r.name;
      EXPECT_EQ(e.need, static_cast<size_t>(r.width == 0 ? 8 : r.width)) << r.name;
    }
  }
  // A field descriptor past the end is a truncated verb; one pointing outside the data area
  // is an absent field.
  EXPECT_THROW(v.Str(9), sv::TruncatedVerb);
  // The data area is now bytes 8 to 11. n starts at 1 so that the check for 0 proves Field resets
  // the length of an absent field.
  v.dataStart = 8;
  uint16_t n = 1;
  EXPECT_EQ(v.Field(4, &n), nullptr) << "0x0102 bytes from 0x0304";
  EXPECT_EQ(n, 0u);
  // The descriptor is an offset and then a length. Offset 1 and length 3 give bytes 9 to 11,
  // ending exactly at the verb's end; length 4 would need byte 12.
  SetTwo(b.data() + 4, 1);
  SetTwo(b.data() + 6, 3);
  const unsigned char* f = v.Field(4, &n);
  EXPECT_EQ(f, b.data() + 9);
  EXPECT_EQ(n, 3u);
  SetTwo(b.data() + 6, 4);
  EXPECT_EQ(v.Field(4, &n), nullptr) << "one byte past the data area";
  // len is still 12, yet only the four header bytes may be read from here on: byte 3 is the magic,
  // and byte 4 throws.
  v.bodyTaken = true;
  EXPECT_EQ(v.U8(3), 0xA5);
  EXPECT_THROW(v.U8(4), sv::TruncatedVerb) << "a taken body is not in the buffer";
}

TEST(StandinFrame, ReaderRefusesVerbsLongerThanItsBuffer) {
  // A reader over a short byte source may keep a buffer of that size only.
  Bytes stream = ExtVerb(0x100, 40, {});
  Bytes ping = Hex("0004 18 A5");
  stream.insert(stream.begin(), ping.begin(), ping.end());
  size_t pos = 0;
  // The source delivers all n bytes or none, and pos moves only on success. The lambda holds
  // stream and pos by reference, so both must outlive the reader.
  sv::VerbReader r(
      [&](unsigned char* p, size_t n) {
        if (stream.size() - pos < n) return false;
        std::memcpy(p, stream.data() + pos, n);
        pos += n;
        return true;
      },
      32);
  sv::Verb v;
  std::string why;
  ASSERT_EQ(r.Next(&v, &why), 0);
  EXPECT_EQ(v.code, 0x18u);
  // 40 bytes are far below the frame limit of 32768, so this refusal comes from the 32-byte buffer
  // alone.
  EXPECT_EQ(r.Next(&v, &why), 136);
  EXPECT_EQ(why, "verb longer than the buffer");
}

// 0x18 matches a run of characters, slashes included, and 0x19 exactly one. In new rows the
// character after such an escape must not be a hex digit, or the compiler takes it into the
// escape. The row with three runs in a row must still end in a mismatch.
TEST(StandinFrame, WildcardsMatchRunsAndSingleCharacters) {
  struct {
    const char* pat;
    const char* s;
    bool match;
  } cases[] = {
      {"/home/\x18", "/home/u/f", true},  {"/home/\x19", "/home/u", true}, {"/home/\x19", "/home/uv", false},
      {"\x18.txt", "/a/b.txt", true},     {"\x18.txt", "/a/b.txz", false}, {"/a", "/a", true},
      {"\x18\x18\x18x", "aaaaaaaab", false}, {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sv::WildMatch(c.pat, c.s), c.match) << c.pat << " vs " << c.s;
}

TEST(StandinCipher, PasswordKeysMatchIndependentValues) {
  // Values computed with the openssl command line from the shared constants.
  const unsigned char pw[] = {'S', 'E', 'C', 'R', 'E', 'T', '1'};
  // The array starts uninitialised, so the 24 zero bytes expected behind the DES key must be
  // written by DeriveKey. It needs room for 32 bytes even for an 8-byte key. An empty password is
  // an error.
  unsigned char key[32];
  ASSERT_EQ(sv::DeriveKey(sv::Cipher::DES56, pw, sizeof pw, key), 0);
  EXPECT_EQ(ToHex(Bytes(key, key + 8)), "a86fcbda88cefd9d");
  EXPECT_EQ(ToHex(Bytes(key + 8, key + 32)), std::string(48, '0'));
  ASSERT_EQ(sv::DeriveKey(sv::Cipher::AES128, pw, sizeof pw, key), 0);
  EXPECT_EQ(ToHex(Bytes(key, key + 16)), "4cf4792c6852b8b161a19f40c2fce68e");
  EXPECT_NE(sv::DeriveKey(sv::Cipher::DES56, pw, 0, key), 0);
}

// DES turns 16 bytes into 16. AES turns 32 bytes into 48, a whole extra block although the input
// already fills its blocks, and decrypting removes it again. out is reused, so CipherData must
// replace its contents and not append.
TEST(StandinCipher, FixedFirstMessagesUnderBothCiphers) {
  Bytes m1;
  for (int i = 0; i < 8; i++) m1.push_back(static_cast<unsigned char>(1 + i));
  for (int i = 0; i < 8; i++) m1.push_back(static_cast<unsigned char>(0x11 + i));
  std::vector<unsigned char> out;
  ASSERT_EQ(sv::CipherData(sv::Cipher::DES56, true, Hex("a86fcbda88cefd9d").data(), m1.data(), m1.size(), &out), 0);
  EXPECT_EQ(ToHex(out), "2478880f070f4199c1078f4863951189");
  Bytes m1a;
  for (int i = 1; i <= 32; i++) m1a.push_back(static_cast<unsigned char>(i));
  ASSERT_EQ(sv::CipherData(sv::Cipher::AES128, true, Hex("4cf4792c6852b8b161a19f40c2fce68e").data(), m1a.data(),
                           m1a.size(), &out), 0);
  EXPECT_EQ(ToHex(out), "3c3e5c4b85e0e3872ae70d31f12f041e5a7bd2504e2db9a872a2b75c8ba784e77671b502e922494f03c79d32cd0b0078");
  std::vector<unsigned char> back;
  ASSERT_EQ(sv::CipherData(sv::Cipher::AES128, false, Hex("4cf4792c6852b8b161a19f40c2fce68e").data(), out.data(),
                           out.size(), &back), 0);
  EXPECT_EQ(Bytes(back.begin(), back.end()), m1a);
}

// DES output is as long as its input even when that is no multiple of 8: 5 bytes stay 5, and 13
// bytes are one block of 8 and a tail of 5. Decrypting must therefore find the tail from the
// length alone, which the round trip checks.
TEST(StandinCipher, DesTailKeepsTheLength) {
  Bytes key = Hex("0102030405060708");
  struct {
    const char* name;
    std::string plain, cipherHex;
  } cases[] = {
      {"tail only", "hello", "046832fa47"},
      {"one block and a tail", "ABCDEFGHIJKLM", "2f3cdc52c30b66c3768fb9d882"},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> out, back;
    ASSERT_EQ(sv::CipherData(sv::Cipher::DES56, true, key.data(), reinterpret_cast<const unsigned char*>(c.plain.data()),
                             c.plain.size(), &out), 0);
    EXPECT_EQ(ToHex(out), c.cipherHex) << c.name;
    ASSERT_EQ(sv::CipherData(sv::Cipher::DES56, false, key.data(), out.data(), out.size(), &back), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), c.plain) << c.name;
  }
}
