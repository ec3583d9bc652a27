// Code-set tables and conversions, compared with iconv on the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "scanner/scanner_testutil.h"
#include "scanner/logging/kivo/src/pur/pur_internal.h"
#include "text_util.h"

namespace {

using namespace texttest;
using scannertest::ReadFile;
using scannertest::TempDir;
using scannertest::WriteFile;

// A row drives both bulk tests. `cls` is the class the opened handle must report and also selects
// the branch of `Sequences`; `ebcdic` selects the substitution byte and the line-feed exception.
struct Table {
  const char* name;     // as asked for
  const char* iconv;    // the reference
  int cls;
  bool ebcdic;
};

// A new row needs a class that `Sequences` handles. With any other class the list of sequences is
// empty, and the `compared` floor in the first bulk test fails.
const Table kTables[] = {
    {"ISO8859-1", "ISO-8859-1", 1, false}, {"CP037", "CP037", 8, true},  {"CP932", "CP932", 2, false},
    {"EUC-JP", "EUC-JP", 3, false},       {"CP939", "CP939", 4, true},  {"GB18030", "GB18030", 10, false},
};

class ConvTest : public testing::Test {
 protected:
  // Tests that pass a null handle, such as `AllocatingForms`, count on this ISO8859-1 default.
  void SetUp() override { Restart("ISO8859-1"); }
  void TearDown() override { pur_uninit(); }
};

// UCS-2 units of a byte sequence through the handle, with the substitutions made.
std::vector<pur_wchar_t> ToUcs2(uc_ch_t* h, const std::string& bytes, unsigned* subs = nullptr) {
  // Reading the count also resets it, so this call drops whatever earlier conversions left on the
  // handle and `*subs` covers this conversion alone.
  pur_check_subs(h);
  // Sized so that the output cannot fill up in these tests: a four-byte GB18030 character yields
  // two units and has room for twelve.
  std::vector<pur_wchar_t> out(bytes.size() * 2 + 4);
  long n = pur_to_ucs2(h, bytes.data(), (long)bytes.size(), out.data(), out.size());
  out.resize((size_t)n);
  if (subs) *subs = pur_check_subs(h);
  return out;
}

std::string FromUcs2(uc_ch_t* h, const std::vector<pur_wchar_t>& units, unsigned* subs = nullptr) {
  pur_check_subs(h);
  // The longest output per unit here is a lone double-byte EBCDIC character, four bytes with its
  // two shift bytes; one unit gets sixteen.
  std::string out(units.size() * 8 + 8, '\0');
  long n = pur_from_ucs2(h, units.data(), (long)units.size(), out.data(), out.size());
  out.resize((size_t)n);
  if (subs) *subs = pur_check_subs(h);
  return out;
}

// Splits a code point above U+FFFF into a surrogate pair. For 0x1F600 the remainder is 0xF600: its
// upper bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
std::vector<pur_wchar_t> Units(uint32_t cp) {
  if (cp < 0x10000) return {(pur_wchar_t)cp};
  cp -= 0x10000;
  return {(pur_wchar_t)(0xD800 + (cp >> 10)), (pur_wchar_t)(0xDC00 + (cp & 0x3FF))};
}

std::vector<pur_wchar_t> FromUtf16(const std::string& le) {
  std::vector<pur_wchar_t> u;
  // The `uint8_t` casts matter where `char` is signed: bytes E5 65 must join to 0x65E5, but a
  // sign-extended E5 would set the whole upper half. An odd last byte is dropped.
  for (size_t i = 0; i + 1 < le.size(); i += 2) u.push_back((pur_wchar_t)((uint8_t)le[i] | ((uint8_t)le[i + 1] << 8)));
  return u;
}

// The byte sequences of one character worth checking in each table's encoding.
std::vector<std::string> Sequences(const Table& t) {
  std::vector<std::string> seqs;
  auto one = [&](int b) { seqs.push_back(std::string(1, (char)b)); };
  switch (t.cls) {
    case 1:
    case 8:
      for (int b = 0; b < 256; ++b) one(b);
      break;
    case 2: {
      for (int b = 0; b < 256; ++b) one(b);
      std::string out;
      for (int l = 0x81; l < 0x100; ++l) {
        // If the reference converts the byte alone, a pair starting with it would be two
        // characters rather than one. A1, for example, is half-width katakana in CP932 and is
        // already covered by the single-byte loop.
        if (Iconv("UTF-16LE", t.iconv, std::string(1, (char)l), &out)) continue;  // a single byte
        for (int tr = 0x40; tr < 0x100; ++tr) seqs.push_back({(char)l, (char)tr});
      }
      break;
    }
    case 3:
      for (int b = 0; b < 0x80; ++b) one(b);
      // Two-byte characters have both bytes in A1 to FE. The next loops add the 8E prefix for
      // half-width katakana and the 8F prefix for three-byte characters, where every third last
      // byte is taken to keep the run short.
      for (int l = 0xA1; l < 0xFF; ++l)
        for (int tr = 0xA1; tr < 0xFF; ++tr) seqs.push_back({(char)l, (char)tr});
      for (int tr = 0xA1; tr < 0xE0; ++tr) seqs.push_back({'\x8e', (char)tr});
      for (int a = 0xA1; a < 0xFF; ++a)
        for (int b = 0xA1; b < 0xFF; b += 3) seqs.push_back({'\x8f', (char)a, (char)b});
      break;
    case 4:
      // The two shift bytes are left out because alone they change the state and produce no
      // character to compare.
      for (int b = 0; b < 256; ++b)
        if (b != 0x0E && b != 0x0F) one(b);
      // Each pair is wrapped in shift-out and shift-in, so the decoder reads it as double-byte and
      // ends in the single-byte state.
      for (int l = 0x41; l < 0xFF; ++l)
        for (int tr = 0x41; tr < 0xFF; ++tr) seqs.push_back({'\x0e', (char)l, (char)tr, '\x0f'});
      // The double-byte space, 40 40, lies outside the ranges of the loop above.
      seqs.push_back({'\x0e', '\x40', '\x40', '\x0f'});
      break;
    case 10:
      for (int b = 0; b < 0x80; ++b) one(b);
      // The trail range takes in 7F, which GB18030 does not allow, so refused pairs are exercised
      // as well.
      for (int l = 0x81; l < 0xFF; ++l)
        for (int tr = 0x40; tr < 0xFF; ++tr) seqs.push_back({(char)l, (char)tr});
      // `c` is the linear index of a four-byte code, taken apart from the last byte backwards with
      // radixes 10, 126 and 10. For c = 1260 the last two digits are 0, the second is 1 and the
      // lead is 0, giving 81 31 81 30.
      for (uint32_t c = 0; c < 39420; c += 7) {  // four-byte values of the BMP
        uint32_t v = c;
        char b4 = (char)(v % 10 + 0x30);
        v /= 10;
        char b3 = (char)(v % 126 + 0x81);
        v /= 126;
        seqs.push_back({(char)(v / 10 + 0x81), (char)(v % 10 + 0x30), b3, b4});
      }
      // The first and last supplementary characters, U+10000 and U+10FFFF.
      seqs.push_back({'\x90', '\x30', '\x81', '\x30'});
      seqs.push_back({'\xe3', '\x32', '\x9a', '\x35'});
      break;
  }
  return seqs;
}

// Where our rules differ from the reference by design: the built-in EBCDIC tables read
// X'15' as a line feed (code page 1047's reading), whatever the code page says.
bool KnownDifferenceToUcs(const Table& t, const std::string& seq) {
  // The whole sequence is compared, so a longer sequence that merely contains this byte still has
  // to match the reference.
  return t.ebcdic && seq == std::string(1, '\x15');
}
// In a mixed EBCDIC code set U+000E and U+000F are the shift bytes themselves (the
// reference writes them as SUB).
bool KnownDifferenceFromUcs(const Table& t, uint32_t u) {
  return (t.ebcdic && u == 0x000A) || (t.cls == 4 && (u == 0x0E || u == 0x0F));
}

// Three outcomes are told apart: a known difference has its own expected value, a sequence the
// reference accepts must give the same units with no substitution, and a refused one that yields a
// single unit must yield a counted question mark.
TEST_F(ConvTest, EveryCharacterToUcsAsIconv) {
  for (const Table& t : kTables) {
    uc_ch_t* h = pur_cs_new(t.name);
    ASSERT_NE(h, nullptr) << t.name;
    // `Sequences` goes by the class in the row, so a handle of another class would be fed bytes of
    // the wrong encoding.
    EXPECT_EQ(h->cls, t.cls) << t.name;
    int compared = 0, refused = 0;
    for (const std::string& seq : Sequences(t)) {
      std::string ref;
      unsigned subs = 0;
      std::vector<pur_wchar_t> ours = ToUcs2(h, seq, &subs);
      if (KnownDifferenceToUcs(t, seq)) {
        EXPECT_EQ(ours, std::vector<pur_wchar_t>{0x000A});
        continue;
      }
      if (Iconv("UTF-16LE", t.iconv, seq, &ref) && !ref.empty()) {
        ++compared;
        // A few two-byte GB18030 codes stand for supplementary characters, which the
        // table's 16-bit values cannot hold: they read as a substitution.
        if (t.cls == 10 && seq.size() == 2 && ref.size() == 4) {
          // Four bytes of UTF-16LE are a surrogate pair. The expected result is one question mark,
          // counted once, in place of the pair.
          ASSERT_EQ(ours, std::vector<pur_wchar_t>{0x3F}) << Hex(seq);
          ASSERT_EQ(subs, 1u);
          continue;
        }
        ASSERT_EQ(ours, FromUtf16(ref)) << t.name << " " << Hex(seq);
        ASSERT_EQ(subs, 0u) << t.name << " " << Hex(seq);
      } else if (ours.size() == 1) {
        ++refused;
        // Reached when our result is exactly one unit. A refused sequence that gives none or
        // several is passed over, because the two decoders need not split bad bytes alike.
        ASSERT_EQ(ours[0], 0x3F) << t.name << " " << Hex(seq);
        ASSERT_EQ(subs, 1u) << t.name << " " << Hex(seq);
      }
    }
    // Guards against an empty success: if the reference refused everything, the loop would pass
    // without comparing a character.
    EXPECT_GT(compared, 200) << t.name;
    pur_cs_free(h);
  }
}

TEST_F(ConvTest, EveryBmpValueFromUcsAsIconv) {
  for (const Table& t : kTables) {
    uc_ch_t* h = pur_cs_new(t.name);
    ASSERT_NE(h, nullptr) << t.name;
    // X'6F' is the question mark in EBCDIC.
    const std::string sub(1, t.ebcdic ? '\x6f' : '?');
    int mapped = 0;
    for (uint32_t u = 0; u < 0x10000; ++u) {
      // Surrogate values are not characters by themselves; `Ucs2Surrogates` covers them.
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      std::string in(4, '\0'), ref;
      // Lays the value out as UTF-32LE, low byte first: U+4E9C becomes 9C 4E 00 00.
      for (int i = 0; i < 4; ++i) in[i] = (char)(u >> (8 * i));
      unsigned subs = 0;
      std::string ours = FromUcs2(h, Units(u), &subs);
      if (KnownDifferenceFromUcs(t, u)) {
        if (u == 0x000A) {
          // The counterpart of reading X'15' as a line feed, so line ends survive a round trip.
          // The shift codes are skipped with no expected value.
          EXPECT_EQ(ours, "\x15");
        }
        continue;
      }
      if (Iconv(t.iconv, "UTF-32LE", in, &ref)) {
        ++mapped;
        ASSERT_EQ(Hex(ours), Hex(ref)) << t.name << " U+" << std::hex << u;
        ASSERT_EQ(subs, 0u) << t.name << " U+" << std::hex << u;
      } else {
        ASSERT_EQ(Hex(ours), Hex(sub)) << t.name << " U+" << std::hex << u;
        ASSERT_EQ(subs, 1u) << t.name << " U+" << std::hex << u;
      }
    }
    // The floor has to suit the single-byte tables too, which can map no more than 256 values.
    EXPECT_GT(mapped, 190) << t.name;
    pur_cs_free(h);
  }
}

TEST_F(ConvTest, SupplementaryCharactersOfGb18030) {
  uc_ch_t* h = pur_cs_new("GB18030");
  ASSERT_NE(h, nullptr);
  // Includes both ends of the supplementary range. Each value goes in as a surrogate pair and must
  // come back as the same pair from the reference bytes.
  for (uint32_t cp : {0x10000u, 0x1F600u, 0x2A6D6u, 0x10FFFFu}) {
    std::string in(4, '\0'), ref;
    for (int i = 0; i < 4; ++i) in[i] = (char)(cp >> (8 * i));
    ASSERT_TRUE(Iconv("GB18030", "UTF-32LE", in, &ref));
    EXPECT_EQ(Hex(FromUcs2(h, Units(cp))), Hex(ref)) << std::hex << cp;
    EXPECT_EQ(ToUcs2(h, ref), Units(cp)) << std::hex << cp;
  }
  pur_cs_free(h);
}

TEST_F(ConvTest, MixedEbcdicTextWithShiftStates) {
  uc_ch_t* h = pur_cs_new("CP939");
  ASSERT_NE(h, nullptr);
  // The literal is broken before "C" and "1" because a hex escape swallows all hex digits after
  // it. The text alternates single-byte and double-byte runs, with three of the latter, so the
  // shift state changes repeatedly in both directions.
  const std::string utf8 = "AB\xe6\x97\xa5\xe6\x9c\xac" "C \xe3\x82\xab\xe3\x83\x8a" "1\xef\xbc\x91";
  std::string ref;
  ASSERT_TRUE(Iconv("CP939", "UTF-8", utf8, &ref));
  char out[64];
  long n = pur_from_utf8(h, utf8.data(), (long)utf8.size(), out, sizeof out);
  EXPECT_EQ(Hex(std::string(out, (size_t)n)), Hex(ref));
  // Back to UTF-8 through the shift states.
  char back[64];
  long m = pur_to_utf8(h, ref.data(), (long)ref.size(), back, sizeof back);
  EXPECT_EQ(std::string(back, (size_t)m), utf8);
  // A double-byte character then "A"; the flush after a double-byte character.
  std::vector<pur_wchar_t> units = {0x65E5, 0x0041};
  std::string dbcsA = FromUcs2(h, units);
  // Shift-out, two bytes, shift-in and X'C1' for "A" make five. The size is asserted first because
  // the lines below index into the string.
  ASSERT_EQ(dbcsA.size(), 5u);
  EXPECT_EQ(dbcsA[0], '\x0e');
  EXPECT_EQ(dbcsA[3], '\x0f');
  EXPECT_EQ(dbcsA[4], '\xc1');
  // With no single-byte character to force it, the closing shift-in has to come from the end of
  // the input.
  std::string flushed = FromUcs2(h, {0x65E5});
  EXPECT_EQ(Hex(flushed), Hex(dbcsA.substr(0, 3) + "\x0f"));
  pur_cs_free(h);
}

TEST_F(ConvTest, AsciiNeedsNoTable) {
  for (const Table& t : kTables) {
    // In EBCDIC "A" is X'C1', so the expectations below cannot hold for those tables.
    if (t.ebcdic) continue;
    uc_ch_t* h = pur_cs_new(t.name);
    ASSERT_NE(h, nullptr);
    // A copy without its table still converts ASCII.
    uc_ch_t bare = *h;
    // `bare` is a copy on the stack and is not freed. Clearing its pointer leaves `h->table` in
    // place for the release of `h`.
    bare.table = nullptr;
    bare.tableSize = 0;
    EXPECT_EQ(ToUcs2(&bare, "A"), std::vector<pur_wchar_t>{0x41}) << t.name;
    EXPECT_EQ(FromUcs2(&bare, {0x41}), "A") << t.name;
    pur_cs_free(h);
  }
}

TEST_F(ConvTest, ResumableEdges) {
  uc_ch_t* cp932 = pur_cs_new("CP932");
  ASSERT_NE(cp932, nullptr);
  // A lead byte as the last input byte: result 2, the pointer on that byte.
  const char text[] = "a\x88";
  const char* in = text;
  size_t left = 2;
  pur_wchar_t units[4];
  pur_wchar_t* out = units;
  size_t room = 4;
  // The finished "a" is consumed and stored while the lead byte stays unread, so a caller can put
  // the next bytes behind it and go on.
  EXPECT_EQ(pur_to_ucs2_r(cp932, &in, &left, &out, &room), PUR_INCOMPLETE);
  EXPECT_EQ(in, text + 1);
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(out - units, 1);
  // UTF-8 output with room for two bytes when the character needs three.
  const char kanji[] = "\x88\x9f";  // U+4E9C
  in = kanji;
  left = 2;
  char u8[2];
  char* o8 = u8;
  size_t room8 = 2;
  // A character is written whole or not at all: neither the input pointer nor the remaining room
  // moves, and the call can be repeated with a larger buffer.
  EXPECT_EQ(pur_to_utf8_r(cp932, &in, &left, &o8, &room8), PUR_OUTPUT_FULL);
  EXPECT_EQ(in, kanji);
  EXPECT_EQ(room8, 2u);
  pur_cs_free(cp932);
}

TEST_F(ConvTest, FourByteUtf8InEachDecoder) {
  const std::string smile = "\xf0\x9f\x98\x80";
  uc_ch_t* latin = pur_cs_new("ISO8859-1");
  ASSERT_NE(latin, nullptr);
  // Table classes read F0 as a three-byte lead, then a lone continuation byte.
  char out[8];
  pur_check_subs(latin);
  long n = pur_from_utf8(latin, smile.data(), 4, out, sizeof out);
  EXPECT_EQ(std::string(out, (size_t)n), "??");
  EXPECT_EQ(pur_check_subs(latin), 2u);
  pur_wchar_t units[4];
  // The UTF-8 handle, unlike the table class above, reads all four bytes as U+1F600 and stores it
  // as a surrogate pair.
  n = pur_to_ucs2(utf8_cs, smile.data(), 4, units, 4);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  uc_ch_t* gb = pur_cs_new("GB18030");
  n = pur_from_utf8(gb, smile.data(), 4, out, sizeof out);
  // U+1F600 lies 62976 codes after U+10000, which is 90 30 81 30. That is 4 × 12600 + 9 × 1260 +
  // 123 × 10 + 6, so the bytes are 90+4, 30+9, 81+7B and 30+6 in hex.
  EXPECT_EQ(Hex(std::string(out, (size_t)n)), "94 39 FC 36");
  // The lowest four-byte code stands for U+0080, the first value past ASCII.
  n = pur_to_ucs2(gb, "\x81\x30\x81\x30", 4, units, 4);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(units[0], 0x0080);
  std::string ref;
  ASSERT_TRUE(Iconv("UTF-16LE", "GB18030", "\x81\x40", &ref));
  n = pur_to_ucs2(gb, "\x81\x40", 2, units, 4);
  EXPECT_EQ(std::vector<pur_wchar_t>(units, units + n), FromUtf16(ref));
  pur_cs_free(gb);
  pur_cs_free(latin);
}

TEST_F(ConvTest, Ucs2Surrogates) {
  char out[8];
  pur_check_subs(utf8_cs);
  const pur_wchar_t lone[] = {0xDC00};
  long n = pur_from_ucs2(utf8_cs, lone, 1, out, sizeof out);
  EXPECT_EQ(std::string(out, (size_t)n), "?");
  EXPECT_EQ(pur_check_subs(utf8_cs), 1u);
  const pur_wchar_t broken[] = {0xD800, 0x0041};
  const pur_wchar_t* in = broken;
  size_t left = 2, room = sizeof out;
  char* o = out;
  // A high surrogate followed by something other than a low one takes that unit with it: both are
  // consumed and one question mark comes out, so the "A" does not appear.
  pur_from_ucs2_r(utf8_cs, &in, &left, &o, &room);
  EXPECT_EQ(std::string(out, (size_t)(o - out)), "?");
  EXPECT_EQ(left, 0u);
  const pur_wchar_t high[] = {0x0041, 0xD800};
  in = high;
  left = 2;
  o = out;
  room = sizeof out;
  // At the end of the input a high surrogate may still find its partner in the next piece, so it
  // is left unread instead of being substituted.
  EXPECT_EQ(pur_from_ucs2_r(utf8_cs, &in, &left, &o, &room), PUR_INCOMPLETE);
  EXPECT_EQ(left, 1u);
  // `utf8_cs` is a built-in handle shared by the tests, so the count is cleared before leaving.
  pur_check_subs(utf8_cs);
}

TEST_F(ConvTest, StringFormsTerminate) {
  uc_ch_t* latin = pur_cs_new("ISO8859-1");
  char dst[10];
  // The filler shows that the terminator was written by the call and was not there before.
  memset(dst, '#', sizeof dst);
  // A length of -1 means a terminated string. The result then counts the terminator, and a short
  // buffer cuts the text to keep room for it.
  long n = pur_from_utf8(latin, "abcdefghijklmnop", -1, dst, sizeof dst);
  EXPECT_EQ(n, 10);  // nine bytes and the terminator
  EXPECT_STREQ(dst, "abcdefghi");
  // With no room even for the terminator, nothing is written and the result is 0.
  EXPECT_EQ(pur_from_utf8(latin, "abc", -1, dst, 0), 0);
  n = pur_to_utf8(latin, "\xe4", -1, dst, sizeof dst);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(dst, "\xc3\xa4");
  // U+4E00 has no byte in ISO8859-1.
  pur_check_subs(latin);
  n = pur_from_utf8(latin, "\xe4\xb8\x80", -1, dst, sizeof dst);
  EXPECT_STREQ(dst, "?");
  EXPECT_EQ(pur_check_subs(latin), 1u);
  // The read just above reset the count.
  EXPECT_EQ(pur_check_subs(latin), 0u);
  pur_cs_free(latin);
}

TEST_F(ConvTest, AllocatingForms) {
  uc_ch_t* ebcdic = pur_cs_new("CP037");
  ASSERT_NE(ebcdic, nullptr);
  long w = 0;
  char* u = pur_tou_alloc(ebcdic, "\xc1\xc2", 2, &w);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(std::string(u, 2), "AB");
  pur_free(u);
  char* e = pur_fromu_alloc(ebcdic, "AB", 2, &w);
  EXPECT_EQ(std::string(e, 2), "\xc1\xc2");
  pur_free(e);
  char* fresh = nullptr;
  // `fresh` starts out null, so the function allocates the result, stores it there and also
  // returns it; the caller frees it once.
  char* s = pur_s2u(nullptr, "\xe4", &fresh);  // the default (ISO8859-1) to UTF-8
  EXPECT_EQ(s, fresh);
  EXPECT_STREQ(s, "\xc3\xa4");
  char mine[16];
  char* mp = mine;
  // Here the pointer is not null, so the result goes into the caller's own buffer, which must not
  // be passed to `pur_free`.
  EXPECT_EQ(pur_u2s(nullptr, "\xc3\xa4", &mp), mine);
  EXPECT_STREQ(mine, "\xe4");
  char* conv = pur_strconv(nullptr, ebcdic, "Hi\xe4", nullptr);
  std::string ref;
  ASSERT_TRUE(Iconv("CP037", "ISO-8859-1", "Hi\xe4", &ref));
  EXPECT_STREQ(conv, ref.c_str());
  pur_free(conv);
  // Null text gives an allocated empty string, not null, and it has to be freed like any other
  // result.
  char* empty = pur_s2u(nullptr, nullptr, nullptr);
  EXPECT_STREQ(empty, "");
  pur_free(empty);
  pur_free(fresh);
  pur_cs_free(ebcdic);
}

TEST_F(ConvTest, BuiltInHandles) {
  // The name reaches the built-in handle itself, not a new one. Freeing it returns 0 and leaves it
  // usable, as the next two lines show.
  EXPECT_EQ(pur_cs_new("utf-8"), utf8_cs);
  EXPECT_EQ(pur_cs_free(utf8_cs), 0);
  EXPECT_STREQ(utf8_cs->name, "UTF8");
  uc_ch_t* internal = pur_cs_new("INTERNAL37");
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(internal->cls, 9);
  EXPECT_STREQ(internal->name, "");
  EXPECT_EQ(ToUcs2(internal, "\xe4"), std::vector<pur_wchar_t>{0xE4});  // like the OS class
  // This class maps a byte to the UCS value of the same number, so a value above 0xFF has no byte.
  EXPECT_EQ(FromUcs2(internal, {0x4E00}), "?");
  char out[4];
  EXPECT_EQ(pur_to_utf8(internal, "\xe4", 1, out, sizeof out), 1);  // bytes are copied
  pur_cs_free(internal);
  // UTF-8 to UTF-8 gives overlong forms in their shortest form.
  char u[8];
  // C1 81 carries the bits 1 and 000001, which is 0x41 in two bytes where one is enough.
  long n = pur_from_utf8(utf8_cs, "\xc1\x81", 2, u, sizeof u);
  EXPECT_EQ(std::string(u, (size_t)n), "A");
}

TEST_F(ConvTest, DuplicateSharesTheTable) {
  uc_ch_t* h = pur_cs_new("CP932");
  uc_ch_t* d = pur_dup_handle(h);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->table, h->table);
  // The mark of a handle that borrows its table; freeing such a handle must leave the table to its
  // owner.
  EXPECT_EQ(d->shared, 1);
  uint32_t size = 0;
  EXPECT_EQ(pur_cs_table(d, &size), h->table);
  EXPECT_EQ(size, h->tableSize);
  EXPECT_EQ(ToUcs2(d, "\x88\x9f"), std::vector<pur_wchar_t>{0x4E9C});
  pur_cs_free(d);  // the duplicate first; the table stays
  EXPECT_EQ(ToUcs2(h, "\x88\x9f"), std::vector<pur_wchar_t>{0x4E9C});
  pur_cs_free(h);
  // The UTF-8 handle has no table, and the size is set to 0 rather than left at its former value.
  EXPECT_EQ(pur_cs_table(utf8_cs, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

// A null handle is the default one for every function that takes a handle.
TEST_F(ConvTest, NullHandleIsTheDefault) {
  // The default handle belongs to the library and is not freed here; only the duplicate is.
  uc_ch_t* def = pur_get_def_cs();
  ASSERT_NE(def->table, nullptr);  // the ISO8859-1 table
  uint32_t size = 0;
  EXPECT_EQ(pur_cs_table(nullptr, &size), def->table);
  EXPECT_EQ(size, def->tableSize);
  uc_ch_t* d = pur_dup_handle(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->table, def->table);
  EXPECT_EQ(d->cls, def->cls);
  EXPECT_STREQ(d->name, def->name);
  EXPECT_EQ(d->shared, 1);
  EXPECT_EQ(ToUcs2(d, "\xe4"), std::vector<pur_wchar_t>{0xE4});
  pur_cs_free(d);
  EXPECT_EQ(ToUcs2(def, "\xe4"), std::vector<pur_wchar_t>{0xE4});  // the table stays
}

// Multi-byte class, from UCS: an entry with a one-byte code is that byte, whatever its
// prefix index says; an entry without a prefix and with a longer code is a substitution.
TEST_F(ConvTest, MultiByteOneByteCodeNeedsNoPrefix) {
  TempDir dir;
  std::string image = ReadFile(Fixtures() + "/codeset/EUCJP");
  ASSERT_GT(image.size(), 1760u);
  // Reads a 16-bit value stored low byte first; `put` writes one back the same way.
  auto word = [&](size_t at) { return (uint32_t)(uint8_t)image[at] | ((uint32_t)(uint8_t)image[at + 1] << 8); };
  auto put = [&](size_t at, uint16_t v) {
    image[at] = (char)(v & 0xff);
    image[at + 1] = (char)(v >> 8);
  };
  uint32_t pages = word(0) | (word(2) << 16);
  struct Case {
    pur_wchar_t u;
    uint16_t prefix, code;
    std::string bytes;
    unsigned subs;
  } cases[] = {
      {0x4E00, 0xFFFF, 0x00A9, "\xa9", 0},
      {0x4E01, 0xFFFF, 0xB0FA, "?", 1},
  };
  for (const Case& c : cases) {
    // The upper byte of the character selects a page index: for U+4E00 it is the word at 224 + 2 ×
    // 78 = 380. The lower byte selects a four-byte entry in that page, prefix first and code
    // second, so the two cases edit neighbouring entries.
    uint32_t page = word(224 + 2 * (c.u >> 8));
    // 0xFFFF marks a page that does not exist, and computing an entry from it would edit unrelated
    // bytes.
    ASSERT_NE(page, 0xFFFFu);
    size_t entry = pages + 4 * page + 4 * (c.u & 0xFF);
    ASSERT_LT(entry + 4, image.size());
    put(entry, c.prefix);
    put(entry + 2, c.code);
  }
  ASSERT_TRUE(WriteFile(dir / "EUCEDIT", image));
  uc_ch_t* h = pur_cs_new((dir / "EUCEDIT").c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->cls, 3);
  for (const Case& c : cases) {
    // A starting value no case expects, so a count that was not stored fails the check.
    unsigned subs = 99;
    EXPECT_EQ(Hex(FromUcs2(h, {c.u}, &subs)), Hex(c.bytes)) << std::hex << c.u;
    EXPECT_EQ(subs, c.subs) << std::hex << c.u;
  }
  pur_cs_free(h);
}

// Each class has its engine under its own name; the public forms reach the one of the
// handle's class and give what it gives.
TEST_F(ConvTest, EnginesOfEachClassByName) {
  uc_ch_t* latin = pur_cs_new("ISO8859-1");
  uc_ch_t* ebcdic = pur_cs_new("CP037");
  uc_ch_t* gb = pur_cs_new("GB18030");
  ASSERT_TRUE(latin && ebcdic && gb);
  using ToUtf8 = int (*)(uc_ch_t*, const char**, size_t*, char**, size_t*);
  struct Case {
    const char* what;
    uc_ch_t* h;
    ToUtf8 engine;
    std::string in, utf8;
  } cases[] = {
      {"single byte", latin, ascii_sbcs_to_utf8_r, "a\xe4", "a\xc3\xa4"},
      {"EBCDIC single byte", ebcdic, ebcdic_sbcs_to_utf8_r, "\xc1\x81", "Aa"},
      {"GB18030", gb, ascii_gb18030_to_utf8_r, "\x81\x30\x81\x30", "\xc2\x80"},
      {"UTF-8", utf8_cs, utf8_to_utf8_r, "\xc1\x81", "A"},
      {"OS", os_cs, os_to_utf8_r, "\xe4", "\xe4"},
  };
  for (const Case& c : cases) {
    // Runs the engine by name, then through the public function. The buffer, pointers and counts
    // are set up anew inside the loop because the calls move them.
    for (bool named : {true, false}) {
      char buf[16] = {0};
      const char* in = c.in.data();
      size_t inLeft = c.in.size(), outLeft = sizeof buf;
      char* out = buf;
      int rc = named ? c.engine(c.h, &in, &inLeft, &out, &outLeft) : pur_to_utf8_r(c.h, &in, &inLeft, &out, &outLeft);
      EXPECT_EQ(rc, PUR_DONE) << c.what << named;
      EXPECT_EQ(Hex(std::string(buf, (size_t)(out - buf))), Hex(c.utf8)) << c.what << named;
      EXPECT_EQ(inLeft, 0u) << c.what << named;
    }
  }
  // The other directions of one class, and UTF-8 to and from UCS-2.
  pur_wchar_t units[4] = {0};
  const char* in = "\xe4";
  size_t inLeft = 1, room = 4;
  pur_wchar_t* u = units;
  EXPECT_EQ(ascii_sbcs_to_ucs2_r(latin, &in, &inLeft, &u, &room), PUR_DONE);
  EXPECT_EQ(units[0], 0xE4);
  const pur_wchar_t pair[] = {0xD83D, 0xDE00};
  const pur_wchar_t* pin = pair;
  size_t pLeft = 2, outLeft = 8;
  char bytes[8];
  char* o = bytes;
  EXPECT_EQ(utf8_from_ucs2_r(utf8_cs, &pin, &pLeft, &o, &outLeft), PUR_DONE);
  EXPECT_EQ(Hex(std::string(bytes, (size_t)(o - bytes))), "F0 9F 98 80");
  const char* utf8 = "\xf0\x9f\x98\x80";
  size_t uLeft = 4;
  // The earlier call reduced `room` and advanced `u`, so both are reset before reuse.
  room = 4;
  u = units;
  EXPECT_EQ(utf8_to_ucs2_r(utf8_cs, &utf8, &uLeft, &u, &room), PUR_DONE);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  in = "\xc3\xa4";
  inLeft = 2;
  outLeft = 8;
  o = bytes;
  EXPECT_EQ(ebcdic_sbcs_from_utf8_r(ebcdic, &in, &inLeft, &o, &outLeft), PUR_DONE);
  EXPECT_EQ(Hex(std::string(bytes, (size_t)(o - bytes))), "43");  // a-umlaut in code page 037
  pur_cs_free(latin);
  pur_cs_free(ebcdic);
  pur_cs_free(gb);
}

TEST_F(ConvTest, DamagedTablesGiveSubstitutions) {
  TempDir dir;
  std::string good = ReadFile(Fixtures() + "/codeset/CP932");
  ASSERT_GT(good.size(), 4000u);
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {
      {"page area past the end", [&] {
         // Keeps the first 1760 bytes, enough for the file to be taken as a table and not an
         // alias, and sets the page offset at the start to 0x7FFFFFFF, far past the end.
         std::string s = good.substr(0, 1760);
         s[0] = '\xff';
         s[1] = '\xff';
         s[2] = '\xff';
         s[3] = '\x7f';
         return s;
       }()},
      {"cut short", good.substr(0, 2000)},
      {"indexes past the end", [&] {
         std::string s = good;
         // Fills the index area so that every index reads 0xFEFE and points outside the file.
         for (int i = 224; i < 1248; ++i) s[i] = '\xfe';
         return s;
       }()},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "BROKEN", c.image));
    uc_ch_t* h = pur_cs_new((dir / "BROKEN").c_str());
    // The damaged file still opens; the damage has to be caught during conversion.
    ASSERT_NE(h, nullptr) << c.name;
    std::vector<pur_wchar_t> u = ToUcs2(h, "a\x88\x9f\xa1");
    // Only the ASCII "a" is checked, as it must survive any damage. The other bytes are there to
    // drive lookups into the broken areas, and the next conversion does the same with "A" in last
    // place.
    EXPECT_EQ(u[0], 0x41 + 0x20) << c.name;
    std::string b = FromUcs2(h, {0x4E9C, 0xFF61, 0x41});
    EXPECT_EQ(b.back(), 'A') << c.name;
    pur_cs_free(h);
  }
  // GB18030 with its section cut.
  std::string gb = ReadFile(Fixtures() + "/codeset/GB18030").substr(0, 1800);
  ASSERT_TRUE(WriteFile(dir / "GBCUT", gb));
  uc_ch_t* h = pur_cs_new((dir / "GBCUT").c_str());
  ASSERT_NE(h, nullptr);
  // The two-byte and the four-byte code each become one question mark, so the decoder still steps
  // over whole characters without their data.
  EXPECT_EQ(ToUcs2(h, "\x81\x40\x81\x30\x81\x30"), (std::vector<pur_wchar_t>{0x3F, 0x3F}));
  EXPECT_EQ(FromUcs2(h, {0x4E00}), "?");
  pur_cs_free(h);
}

}  // namespace
