// Variable fields of verbs: insertion, checked extraction and the path helpers,
// against verbs built by hand.
#include "common/cu/cumisc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/ut/codeset.h"
#include "fakesess.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A verb of code 0x20 with fixed length 8 (one descriptor at 4) and data area
// bytes after it; total length = 8 + data.size().
struct TestVerb {
  Bytes b;
  // The descriptor takes off and len exactly as given, so a test can describe a field that its
  // data cannot hold. Ten data bytes announce a verb of 18 bytes inside a buffer of 82; the 64
  // spare bytes keep a pointer slightly past the verb's end inside the vector.
  TestVerb(unsigned off, unsigned len, const std::string& data, unsigned extra = 64) {
    b.assign(8 + data.size() + extra, 0xEE);
    SetVerbHdr(b.data(), 0x20, static_cast<unsigned>(8 + data.size()));
    SetVchar(b.data() + 4, off, len);
    memcpy(b.data() + 8, data.data(), data.size());
  }
  const unsigned char* v() const { return b.data(); }
  const unsigned char* vc() const { return b.data() + 4; }
  const unsigned char* data() const { return b.data() + 8; }
};

struct VcharCase {
  const char* name;
  unsigned off, len;
  size_t dataLen;
  long dataShift;  // data area start relative to the fixed part's end
  bool valid;
};

class ValidVchar : public ::testing::TestWithParam<VcharCase> {};

TEST_P(ValidVchar, FourConditions) {
  const VcharCase& c = GetParam();
  TestVerb t(c.off, c.len, std::string(c.dataLen, 'a'));
  // The data pointer is an argument of its own, so moving it by dataShift also changes the room
  // that off and len are measured against.
  EXPECT_EQ(cuIsValidVcharFunc(t.v(), t.vc(), t.data() + c.dataShift, "t", 1), c.valid);
}

// The room is what remains between the data pointer and the verb's end. Length 6 at offset 5 of 10
// fails since only 5 remain; 0xFFFF at offset 1 is compared with 9, whereas a 16-bit sum of the
// two would wrap to 0 and pass. A shift of 10 leaves an empty area that still admits offset 0 with
// length 0. A shift of -8 puts the pointer on the verb's first byte, and it has to lie beyond
// that.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValidVchar,
    ::testing::Values(VcharCase{"WholeArea", 0, 10, 10, 0, true},
                      VcharCase{"OffsetAtEndLengthZero", 10, 0, 10, 0, true},
                      VcharCase{"OffsetAtEndLengthOne", 10, 1, 10, 0, false},
                      VcharCase{"OffsetPastEnd", 11, 0, 10, 0, false},
                      VcharCase{"LengthPastEnd", 5, 6, 10, 0, false},
                      VcharCase{"LengthWrapsUnsigned", 1, 0xFFFF, 10, 0, false},
                      VcharCase{"DataAtVerbEnd", 0, 0, 10, 10, true},
                      VcharCase{"DataPastVerbEnd", 0, 0, 10, 11, false},
                      VcharCase{"DataAtVerbStart", 0, 0, 10, -8, false}),
    [](const auto& i) { return std::string(i.param.name); });

// Each condition of the diagnostic is compared on its own, unsigned: past the verb's end
// the distance wraps and the last two read "yes".
TEST(ValidVcharDiagnostic, DataPastTheVerbEndComparesEachConditionUnsigned) {
  TestTempDir dir("cumisc");
  TestVerb t(0, 0, std::string(10, 'a'));
  std::string text;
  {
    TraceCapture trace(dir.path() + "/verbinfo.trc", "VERBINFO");
    // The pointer stands at byte 19 of an 18-byte verb, so the remaining length is -1, a huge
    // value when unsigned, and offset 0 and length 0 both fit it. Only the second condition
    // refuses the field.
    EXPECT_FALSE(cuIsValidVcharFunc(t.v(), t.vc(), t.data() + 11, "t", 1));
    text = trace.stop();
  }
  EXPECT_NE(text.find("    dataP > verbP              : yes\n    dataP <= verbP + verbLen   : no\n"
                      "    offset <= dataLen          : yes\n    length <= dataLen - offset : yes\n"),
            std::string::npos)
      << text;
}

// Turns the int that an extraction raises into a return value, with 0 for a normal return. An
// exception of another type is not caught here and fails the test.
int caught(const std::function<void()>& f) {
  try {
    f();
  } catch (int rc) {
    return rc;
  }
  return 0;
}

TEST(Extract, NarrowTextWithCodeSet) {
  FakeSess s;
  s.u8[10] = 22;
  TestVerb t(2, 3, "xx\xC1\x18\xC2");  // EBCDIC A, encoded asterisk, B
  char out[8];
  // Offset 2 steps over the two x bytes. 0xC1 and 0xC2 become A and B, while 0x18 comes through
  // unchanged, so an encoded wildcard survives the conversion and can still be told from a typed
  // asterisk.
  ASSERT_EQ(caught([&] { cuExtractVcharFunc(8, t.v(), t.vc(), t.data(), out, 8, &s, 0, ctCLBackup, "owner", "f", 1); }), 0);
  EXPECT_STREQ(out, "A\x18" "B");
  // The received verb itself is left alone.
  EXPECT_EQ(t.b[10], 0xC1);
  // A directory part stays ASCII with an EBCDIC server.
  TestVerb h(0, 2, "/a");
  ASSERT_EQ(caught([&] { cuExtractVcharFunc(1, h.v(), h.vc(), h.data(), out, 8, &s, 0, ctCLBackup, "hl", "f", 1); }), 0);
  EXPECT_STREQ(out, "/a");
}

TEST(Extract, CapacityAndValidityRaise136) {
  FakeSess s;
  TestVerb t(0, 4, "abcd");
  char out[5];
  memset(out, 'Z', sizeof out);
  // Four characters need a capacity of 5 because the terminator counts, so 4 is refused, and the Z
  // shows that the refusal comes before the first byte is written.
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(11, t.v(), t.vc(), t.data(), out, 4, &s, 0, ctCLBackup, "n", "f", 1); }), 136);
  EXPECT_EQ(out[0], 'Z');  // nothing copied
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(11, t.v(), t.vc(), t.data(), out, 5, &s, 0, ctCLBackup, "n", "f", 1); }), 0);
  TestVerb bad(3, 2, "abcd");
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(11, bad.v(), bad.vc(), bad.data(), out, 5, &s, 0, ctCLBackup, "n", "f", 1); }), 136);
  // The text helpers check an empty field too.
  TestVerb empty(9, 0, "abcd");
  // Offset 9 lies past the four data bytes, which is an error here even with length 0. The binary
  // helpers accept such a field, see BinaryHelpers.
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(11, empty.v(), empty.vc(), empty.data(), out, 5, &s, 0, ctCLBackup, "n", "f", 1); }), 136);
  wchar_t w[5];
  // For a wide target the capacity counts characters, not bytes: 5 holds the four letters and the
  // terminator.
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(11, t.v(), t.vc(), t.data(), w, 4, &s, 0, ctCLBackup, "n", "f", 1); }), 136);
  ASSERT_EQ(caught([&] { cuExtractVcharFunc(11, t.v(), t.vc(), t.data(), w, 5, &s, 0, ctCLBackup, "n", "f", 1); }), 0);
  EXPECT_EQ(std::wstring(w), L"abcd");
}

TEST(Extract, TaggedUtf8FieldFailsOnThisPlatform) {
  FakeSess s;
  TestVerb t(0, 11, std::string("abc") + "\x01\xFF\xFE\x11\xFF\xFF\xFF\xFE");
  wchar_t w[32];
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(14, t.v(), t.vc(), t.data(), w, 32, &s, 1, ctCLBackup, "d", "f", 1); }), 136);
  // A field that is only the tag gives an empty text.
  TestVerb tag(0, 8, "\x01\xFF\xFE\x11\xFF\xFF\xFF\xFE");
  // Filled beforehand, so the terminator found below must have been written by the call.
  w[0] = L'x';
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(14, tag.v(), tag.vc(), tag.data(), w, 32, &s, 1, ctCLBackup, "d", "f", 1); }), 0);
  EXPECT_EQ(w[0], L'\0');
  // Without the unicode flag the same kind is a plain text.
  TestVerb plain(0, 3, "abc");
  EXPECT_EQ(caught([&] { cuExtractVcharFunc(14, plain.v(), plain.vc(), plain.data(), w, 32, &s, 0, ctCLBackup, "d", "f", 1); }), 0);
  EXPECT_EQ(w[0], L'a');
}

TEST(Extract, UcsFields) {
  // The size is given because the text holds zero bytes, at which a plain literal would end. The
  // literal is split after each \x00 as the letters A, B and C are hex digits and would otherwise
  // join the escape.
  TestVerb t(0, 6, std::string("\x00" "A\x00" "B\x00" "C", 6));
  wchar_t w[4];
  // Six bytes are three two-byte units, high byte first, and with the terminator they just fill a
  // capacity of 4.
  ASSERT_EQ(caught([&] { cuExtractUCSFunc(t.v(), t.vc(), t.data(), w, 4, "u", "f", 1); }), 0);
  EXPECT_EQ(std::wstring(w), L"ABC");
  char n[4];
  ASSERT_EQ(caught([&] { cuExtractUCSFunc(t.v(), t.vc(), t.data(), n, 4, "u", "f", 1); }), 0);
  EXPECT_STREQ(n, "ABC");
  EXPECT_EQ(caught([&] { cuExtractUCSFunc(t.v(), t.vc(), t.data(), w, 3, "u", "f", 1); }), 136);
  // An odd length reads whole units only.
  TestVerb odd(0, 5, std::string("\x00" "A\x00" "B\x00", 5));
  // 5 / 2 gives two units; the fifth byte is dropped without an error.
  ASSERT_EQ(caught([&] { cuExtractUCSFunc(odd.v(), odd.vc(), odd.data(), w, 4, "u", "f", 1); }), 0);
  EXPECT_EQ(std::wstring(w), L"AB");
  TestVerb past(2, 6, std::string("\x00" "A\x00" "B\x00" "C", 6));
  EXPECT_EQ(caught([&] { cuExtractUCSFunc(past.v(), past.vc(), past.data(), w, 4, "u", "f", 1); }), 136);
}

TEST(Extract, BinaryHelpers) {
  TestVerb t(1, 3, "\x01\x02\x03\x04");
  unsigned char out[3] = {};
  unsigned short n = 0;
  // Binary data gets no terminator, so a capacity equal to the field's length of 3 is enough, and
  // 2 is refused.
  ASSERT_EQ(caught([&] { n = cuVchar2MemFunc(t.v(), t.vc(), t.data(), out, 3, "b", "f", 1); }), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{2, 3, 4}));
  EXPECT_EQ(caught([&] { cuVchar2MemFunc(t.v(), t.vc(), t.data(), out, 2, "b", "f", 1); }), 136);
  EXPECT_EQ(cuVchar2MemFunc(t.v(), t.vc(), t.data(), nullptr, 3, "b", "f", 1), 0);
  // An empty field is not checked and reads as empty.
  TestVerb empty(200, 0, "");
  EXPECT_EQ(cuVchar2MemFunc(empty.v(), empty.vc(), empty.data(), out, 3, "b", "f", 1), 0);
  // A value that is not null, so the null found below shows that an empty field resets the
  // pointer.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(1);
  EXPECT_EQ(cuGetVcharFunc(empty.v(), empty.vc(), empty.data(), &p, "b", "f", 1), 0);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(cuGetVcharFunc(t.v(), t.vc(), t.data(), &p, "b", "f", 1), 3);
  // The result points into the verb and is no copy, so it is valid only as long as the verb's
  // buffer.
  EXPECT_EQ(p, t.data() + 1);
  TestVerb bad(2, 3, "\x01\x02\x03\x04");
  EXPECT_EQ(caught([&] { cuGetVcharFunc(bad.v(), bad.vc(), bad.data(), &p, "b", "f", 1); }), 136);
}

// ---- Insertion ----------------------------------------------------------------

std::string ins(unsigned char kind, encode_t enc, std::string src, FakeSess& s) {
  char dest[64];
  unsigned long len = 99;
  EXPECT_EQ(cuInsertVerb(kind, enc, src.data(), dest, &len, &s, 0, ctCLBackup, 0), 0);
  return std::string(dest, len);
}

std::string insW(unsigned char kind, encode_t enc, std::wstring src, FakeSess& s, unsigned char unicode = 0) {
  char dest[64];
  unsigned long len = 99;
  EXPECT_EQ(cuInsertVerb(kind, enc, src.data(), dest, &len, &s, unicode, ctCLBackup, 0), 0);
  return std::string(dest, len);
}

TEST(Insert, EncodingAndCodeSets) {
  FakeSess s;
  s.u8[10] = 21;
  EXPECT_EQ(ins(2, DOENCODE, "a*b?c", s), "a\x18" "b\x19" "c");
  EXPECT_EQ(ins(2, NOENCODE, "a*b?c", s), "a*b?c");
  EXPECT_EQ(ins(1, SELECTENCODE, "/home/*", s), "/home/\x18");
  EXPECT_EQ(insW(2, DOENCODE, L"a*b", s), "a\x18" "b");
  EXPECT_EQ(ins(2, DOENCODE, "", s), "");
  s.u8[10] = 22;
  EXPECT_EQ(ins(8, DOENCODE, "A*", s), "\xC1\x18");  // owner in EBCDIC, wildcard kept
  EXPECT_EQ(ins(1, DOENCODE, "A*", s), "A\x18");     // directory part stays ASCII
  EXPECT_EQ(insW(8, NOENCODE, L"AB", s), "\xC1\xC2");
}

TEST(Insert, ProxyOwnerBecomesAnyMatch) {
  FakeSess s;
  s.u8[10] = 21;
  s.b[SESS_ATTR_PROXY] = true;
  EXPECT_EQ(ins(8, NOENCODE, "someone", s), "*");
  // The replacement comes before the encoding: the owner first becomes an asterisk, which DOENCODE
  // then turns into 0x18. Kind 11 keeps its text with the same session.
  EXPECT_EQ(ins(8, DOENCODE, "someone", s), "\x18");
  EXPECT_EQ(ins(11, NOENCODE, "node", s), "node");
  EXPECT_EQ(insW(8, NOENCODE, L"x", s), "*");
  s.b[SESS_ATTR_PROXY] = false;
  EXPECT_EQ(ins(8, NOENCODE, "someone", s), "someone");
}

TEST(Insert, TaggedUtf8StaysEmptyOnThisPlatform) {
  FakeSess s;
  s.u8[10] = 21;
  // The insertion reports success with length 0, whereas reading a tagged field with text raises
  // 136. With the unicode flag off the same kind is inserted as plain text.
  EXPECT_EQ(insW(14, NOENCODE, L"text", s, 1), "");
  EXPECT_EQ(insW(14, NOENCODE, L"text", s, 0), "text");
}

TEST(Insert, ExplicitForms) {
  char dest[16];
  unsigned long len = 0;
  char src[] = "Ab*";
  // These forms take the code set as an argument in place of a session. The cast makes it an
  // unsigned char for the choice between the overloads, where a bare 22 would be an int.
  ASSERT_EQ(cuInsertVerb(11, DOENCODE, src, dest, &len, 0, 0, static_cast<unsigned char>(22)), 0);
  EXPECT_EQ(std::string(dest, len), "\xC1\x82\x18");
  wchar_t w[] = L"Ab";
  ASSERT_EQ(cuInsertVerb(12, NOENCODE, w, dest, &len, 1, 0, static_cast<unsigned char>(22), 0), 0);
  EXPECT_EQ(std::string(dest, len), "\xC1\x82");
}

TEST(Insert, WideLocalFormIsBounded) {
  FakeSess s;
  s.u8[10] = 21;
  std::wstring big(3000, L'x');
  std::vector<char> dest(4000, 0);
  unsigned long len = 0;
  // The target is larger than the source and zeroed, so a character written at index
  // CU_MAX_INSERT_MB would show as an x.
  ASSERT_EQ(cuInsertVerb(3, NOENCODE, big.data(), dest.data(), &len, &s, 0, ctCLBackup, 0), 0);
  EXPECT_LE(len, static_cast<unsigned long>(CU_MAX_INSERT_MB));
  EXPECT_EQ(dest[CU_MAX_INSERT_MB], 0);
}

// ---- Text helpers -------------------------------------------------------------

TEST(Patterns, EncodeDecode) {
  char t[] = "a*b?c";
  cuEncodePattern(t);
  EXPECT_STREQ(t, "a\x18" "b\x19" "c");
  cuDecode(t);
  EXPECT_STREQ(t, "a*b?c");
  wchar_t w[] = L"*?";
  cuEncodePattern(w);
  EXPECT_EQ(w[0], 0x18);
  EXPECT_EQ(w[1], 0x19);
  cuDecode(w);
  EXPECT_EQ(std::wstring(w), L"*?");
}

struct SelCase {
  const char* name;
  std::string in, out;
};

class Selective : public ::testing::TestWithParam<SelCase> {};

TEST_P(Selective, Encode) {
  std::string t = GetParam().in;
  cuSelectiveEncodePattern(t.data(), static_cast<long>(t.size()));
  EXPECT_EQ(t, GetParam().out);
  std::wstring w(GetParam().in.begin(), GetParam().in.end());
  cuSelectiveEncodePattern(w.data(), static_cast<long>(w.size()));
  EXPECT_EQ(std::string(w.begin(), w.end()), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Rows, Selective,
                         ::testing::Values(SelCase{"LastComponent", "/home/*", "/home/\x18"},
                                           SelCase{"PartOfName", "/home/x*", "/home/x*"},
                                           SelCase{"TrailingDelimiter", "/home/*/", "/home/\x18/"},
                                           SelCase{"LoneAsterisk", "*", "\x18"},
                                           SelCase{"QuestionMarkKept", "/home/?", "/home/?"},
                                           SelCase{"EarlierAsteriskKept", "/*/a/*", "/*/a/\x18"},
                                           SelCase{"Empty", "", ""}),
                         [](const auto& i) { return std::string(i.param.name); });

struct SlashCase {
  const char* name;
  cliType_t type;
  std::string hl, ll, hlOut, llOut;
};

class ExtractSlash : public ::testing::TestWithParam<SlashCase> {};

TEST_P(ExtractSlash, Move) {
  const SlashCase& c = GetParam();
  cliType_t saved = cliTypeGlobal;
  // The move depends on this global, so it is set for the one call and put back before the checks.
  cliTypeGlobal = c.type;
  char hl[32], ll[32];
  strcpy(hl, c.hl.c_str());
  strcpy(ll, c.ll.c_str());
  cuExtractSlashHack(hl, ll, '/');
  cliTypeGlobal = saved;
  EXPECT_EQ(std::string(hl), c.hlOut);
  EXPECT_EQ(std::string(ll), c.llOut);
}

// The delimiter at the end of hl goes to the front of ll. If ll already starts with one, hl merely
// loses its own; the API client type adds it all the same, which gives //file. Without a delimiter
// at the end of hl nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExtractSlash,
    ::testing::Values(SlashCase{"DelimiterMoves", ctCLBackup, "/home/user/", "file", "/home/user", "/file"},
                      SlashCase{"NoSecondDelimiter", ctCLBackup, "/home/user/", "/file", "/home/user", "/file"},
                      SlashCase{"ApiClientTwoDelimiters", ctCLAPI, "/home/user/", "/file", "/home/user", "//file"},
                      SlashCase{"NoDelimiterNoChange", ctCLBackup, "/home/user", "file", "/home/user", "file"},
                      SlashCase{"EmptyHlNoChange", ctCLBackup, "", "file", "", "file"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(InsertSlash, MovesBack) {
  char hl[32] = "/home/user", llb[] = "/file";
  char* ll = llb;
  cuInsertSlashHack(hl, &ll, '/');
  EXPECT_STREQ(hl, "/home/user/");
  EXPECT_STREQ(ll, "file");
  char hl2[32] = "/home/", ll2b[] = "file";
  char* ll2 = ll2b;
  cuInsertSlashHack(hl2, &ll2, '/');  // missing delimiter: only a warning
  EXPECT_STREQ(hl2, "/home/");
  EXPECT_STREQ(ll2, "file");
  cliType_t saved = cliTypeGlobal;
  cliTypeGlobal = ctCLAPI;
  char hl3[32] = "/home/", ll3b[] = "/f";
  char* ll3 = ll3b;
  cuInsertSlashHack(hl3, &ll3, '/');
  cliTypeGlobal = saved;
  EXPECT_STREQ(hl3, "/home//");
  char* none = nullptr;
  cuInsertSlashHack(hl, &none, '/');
  EXPECT_STREQ(hl, "/home/user/");
}

TEST(CheckLengthPath, Limits) {
  std::string hl6000(6000, 'h'), ll512(512, 'l');
  EXPECT_EQ(checkLengthPath(hl6000.c_str(), ll512.c_str(), 0), 0);
  EXPECT_EQ(checkLengthPath((hl6000 + "h").c_str(), "l", 0), 119);
  EXPECT_EQ(checkLengthPath("h", (ll512 + "l").c_str(), 0), 119);
  // UTF-8 form: ll - 1 + 8 <= 512 and hl + 9 <= 6000.
  EXPECT_EQ(checkLengthPath("h", std::string(505, 'l').c_str(), 1), 0);
  // 506 - 1 + 8 is 513, one over 512; in the last row 5992 + 9 is 6001, one over 6000.
  EXPECT_EQ(checkLengthPath("h", std::string(506, 'l').c_str(), 1), 119);
  EXPECT_EQ(checkLengthPath(std::string(5991, 'h').c_str(), "l", 1), 0);
  EXPECT_EQ(checkLengthPath(std::string(5992, 'h').c_str(), "l", 1), 119);
}

TEST(CheckLengthPath, Utf8FormCountsBytesOfTheLocalText) {
  // The name is copied to keep, since setlocale may overwrite the returned string on its next
  // call.
  const char* saved = setlocale(LC_ALL, nullptr);
  std::string keep = saved ? saved : "C";
  if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  // 253 two-byte characters: 506 bytes in UTF-8 is over, 252 (504) is within.
  std::string e;
  for (int i = 0; i < 253; i++) e += "\xC3\xA9";
  // 506 - 1 + 8 = 513 exceeds 512. Dropping one character, the two bytes skipped by substr(2),
  // gives 511.
  EXPECT_EQ(checkLengthPath("/", e.c_str(), 1), 119);
  EXPECT_EQ(checkLengthPath("/", e.substr(2).c_str(), 1), 0);
  EXPECT_EQ(checkLengthPath("/", e.c_str(), 0), 0);  // 506 bytes within 512
  setlocale(LC_ALL, keep.c_str());
}

TEST(Upper, ModesAndCaseSensitivity) {
  fileSpec_t fs{};
  fs.bIsFSCaseSensitive = 0;
  char t[] = "abc/Def1";
  // Mode 0 together with a file system that is not case-sensitive converts the text. The calls
  // below change one condition at a time: mode 4, no file system, and a case-sensitive one each
  // leave it alone.
  cuUpper(t, 0, &fs);
  EXPECT_STREQ(t, "ABC/DEF1");
  char u[] = "abc";
  cuUpper(u, 4, &fs);
  EXPECT_STREQ(u, "abc");
  cuUpper(u, 0, nullptr);
  EXPECT_STREQ(u, "abc");
  fs.bIsFSCaseSensitive = 1;
  cuUpper(u, 0, &fs);
  EXPECT_STREQ(u, "abc");
  // This form takes no file system and converts regardless of the flag set just above.
  vscuUpper(u);
  EXPECT_STREQ(u, "ABC");
  vscuUpper(nullptr);
  char c = 'q';
  EXPECT_EQ(testAndUpperCase(&c), &c);
  EXPECT_EQ(c, 'Q');
}

}  // namespace
