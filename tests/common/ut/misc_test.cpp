// Client miscellany and the build table.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

// Runs small client helpers on fixed inputs and compares the results with known values: a running
// checksum, checks for special characters in narrow and wide text, wide number output, signal
// handlers, and lookups between build numbers and version rows. Most tests loop over a local row
// array and stream the input into the message, so a failure shows which row broke. The last two
// tests differ in whether a message system was started, which decides if the archive description
// carries its text or just the date.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "common/nls/msg/nls_fixture.h"
#include "common/ut/base/build.h"
#include "common/ut/date.h"
#include "common/ut/svc/misc.h"
#include "common/ut/numfmt.h"

namespace {

struct CrcCase {
  const char* name;
  // A string rather than a char pointer, because the zero-byte row needs its length kept: strlen
  // would give 0 for it.
  std::string data;
  uint32_t start;
  uint32_t expect;
};

TEST(CheckSumBuff, KnownValues) {
  const CrcCase cases[] = {
      {"check text from 0", "123456789", 0, 0x2DFD2D88u},
      {"check text from all ones", "123456789", 0xFFFFFFFFu, 0x340BC6D9u},
      {"empty keeps start", "", 0x12345678u, 0x12345678u},
      {"one zero byte from 0", std::string(1, '\0'), 0, 0},
      {"one 0x01 byte from 0", std::string(1, '\1'), 0, 0x77073096u},
  };
  for (const auto& c : cases) {
    // Preset to a value that no row expects, so the row whose result is 0 shows that the function
    // really stored it.
    uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(0, CheckSumBuff(c.data.data(), static_cast<uint32_t>(c.data.size()), &out, c.start))
        << c.name;
    EXPECT_EQ(c.expect, out) << c.name;
  }
  uint32_t v = 0;
  CheckSumBuff("123456789", 9, &v, 0xFFFFFFFFu);
  // The function does not complement its result: 0x340BC6D9 from a start of all ones becomes the
  // standard CRC-32 check value 0xCBF43926 after the caller's ~.
  EXPECT_EQ(0xCBF43926u, ~v);
}

TEST(CheckSumBuff, ContinuesAcrossPieces) {
  const char text[] = "The quick brown fox jumps over the lazy dog";
  uint32_t whole = 0, part = 0;
  CheckSumBuff(text, sizeof text - 1, &whole, 0xFFFFFFFFu);
  CheckSumBuff(text, 10, &part, 0xFFFFFFFFu);
  // The stored value of the first 10 bytes goes in as the start for the other 33, with no
  // complement in between; 44 with the terminator, less 11, is 33.
  CheckSumBuff(text + 10, sizeof text - 11, &part, part);
  EXPECT_EQ(whole, part);
  EXPECT_EQ(0x414FA339u, ~whole);
}

TEST(CheckSumBuff, TableEntries) {
  EXPECT_EQ(0u, checksum_table[0]);
  EXPECT_EQ(0x77073096u, checksum_table[1]);
  // Index 128 has just the top bit of the byte set, so its entry is the reflected CRC-32
  // polynomial itself.
  EXPECT_EQ(0xEDB88320u, checksum_table[128]);
  EXPECT_EQ(0x2D02EF8Du, checksum_table[255]);
}

TEST(Wildcards, Table) {
  struct Case {
    const char* text;
    int any;
    // Set for the bytes 0x18 and 0x19, which count as wildcards in both checks; * and ? count just
    // in the first.
    int internal;
  } cases[] = {
      {"plain", 0, 0},       {"a*b", 1, 0},   {"a?b", 1, 0},  {"a\x18", 1, 1},
      {"\x19z", 1, 1},       {"", 0, 0},      {"*?", 1, 0},   {"/x/y\x18/z", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.any, clmAnyWildCards(c.text)) << c.text;
    EXPECT_EQ(c.internal, clmAnyInternalWildCards(c.text)) << c.text;
    std::wstring w(c.text, c.text + strlen(c.text));
    EXPECT_EQ(c.any, clmAnyWildCards(w.c_str())) << c.text;
    EXPECT_EQ(c.internal, clmAnyInternalWildCards(w.c_str())) << c.text;
  }
  EXPECT_EQ(0, clmAnyWildCards(static_cast<const char*>(nullptr)));
  EXPECT_EQ(0, clmAnyInternalWildCards(static_cast<const char*>(nullptr)));
}

TEST(EncryptPwd, Table) {
  struct Case {
    const char* text;
    int valid;
  } cases[] = {
      {"", 0},          {"abc", 1},        {"A_b.c-d+e&f09", 1}, {"with blank", 0},
      {"semi;colon", 0}, {"tab\t", 0},     {"Z", 1},             {"\xc3\xa4", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, isValidEncryptPwd(c.text)) << c.text;
    // Bytes are widened one by one, not decoded, so the two-byte UTF-8 row becomes two wide
    // characters rather than one.
    std::wstring w(c.text, c.text + strlen(c.text));
    EXPECT_EQ(c.valid, isValidEncryptPwd(w.c_str())) << c.text;
  }
  EXPECT_EQ(0, isValidEncryptPwd(static_cast<const char*>(nullptr)));
  EXPECT_EQ(0, isValidEncryptPwd(L"\u00e9"));
}

TEST(WideI64toca, MatchesNarrowForm) {
  const uint64_t values[] = {0, 7, 1234, 1234567, 18446744073709551615ull};
  for (uint64_t v : values) {
    char n[40];
    wchar_t w[40];
    memset(n, 0, sizeof n);
    char* nr = i64toca(v, n, 40, 0);
    wchar_t* wr = i64toca(v, w, 40, 0);
    ASSERT_NE(nullptr, nr);
    ASSERT_NE(nullptr, wr);
    EXPECT_EQ(nr - n, wr - w) << v;
    std::wstring expect(nr, nr + strlen(nr));
    EXPECT_EQ(expect, std::wstring(wr)) << v;
  }
}

volatile sig_atomic_t gSeen = 0;
void onSignal(int) { gSeen = 1; }

TEST(InstallSigHandler, InstallsWithNoChildStop) {
  struct sigaction old;
  sigaction(SIGUSR2, nullptr, &old);
  ASSERT_EQ(0, install_sig_handler(SIGUSR2, onSignal));
  struct sigaction now;
  sigaction(SIGUSR2, nullptr, &now);
  EXPECT_EQ(reinterpret_cast<void*>(onSignal), reinterpret_cast<void*>(now.sa_handler));
  EXPECT_NE(0, now.sa_flags & SA_NOCLDSTOP);
  gSeen = 0;
  // raise returns after the handler has run, so gSeen can be read without waiting.
  raise(SIGUSR2);
  EXPECT_EQ(1, gSeen);
  EXPECT_EQ(-1, install_sig_handler(-5, onSignal));
  sigaction(SIGUSR2, &old, nullptr);
}

TEST(BuildTable, CurrentBuildAndRows) {
  EXPECT_EQ(41, vrlmGetBuild(7, 1, 1, 4));
  EXPECT_EQ(0, vrlmGetBuild(7, 1, 1, 3));
  EXPECT_EQ(0, vrlmGetBuild(9, 9, 9, 4));
  struct Row {
    int build, v, r, l, p;
  } rows[] = {{1, 5, 1, 0, 3},  {7, 5, 1, 7, 3},  {21, 6, 1, 0, 4}, {30, 6, 2, 2, 4},
              {33, 6, 3, 0, 4}, {38, 7, 1, 0, 4}, {40, 6, 4, 1, 4}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.build, vrlmGetBuild(r.v, r.r, r.l, r.p)) << r.build;
    vrlmInfo info;
    vrlmGetInfo(static_cast<unsigned char>(r.build), 5, &info);
    EXPECT_EQ(r.v, info.version) << r.build;
    EXPECT_EQ(r.r, info.release) << r.build;
    EXPECT_EQ(r.l, info.level) << r.build;
    EXPECT_EQ(r.p, info.product) << r.build;
    EXPECT_EQ(5, info.subLevel);
    EXPECT_EQ(0u, info.testFlag);
    EXPECT_STREQ(vrlmProductId(static_cast<unsigned char>(r.p)), info.productId);
  }
  int count = 0;
  for (const vrlmRow* r = vrlmTable; r->build; ++r) {
    ++count;
    EXPECT_NE(31, r->build);
    EXPECT_NE(32, r->build);
  }
  // Builds 1 to 41 without 31 and 32 make 39 rows.
  EXPECT_EQ(39, count);
}

TEST(BuildTable, InfoOfUnknownBuildIsZero) {
  const unsigned char unknown[] = {0, 31, 32, 42, 255};
  for (unsigned char b : unknown) {
    vrlmInfo info;
    // A non-zero fill lets the memcmp show that the whole struct is cleared, padding included,
    // even though the call passes sub-level bits and the flag.
    memset(&info, 0xAB, sizeof info);
    vrlmGetInfo(b, 0x83, &info);
    vrlmInfo zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, memcmp(&info, &zero, sizeof info)) << int(b);
  }
}

TEST(BuildTable, SubLevelAndTestFlag) {
  vrlmInfo info;
  vrlmGetInfo(41, 0x83, &info);
  // 0x83 splits into the flag in bit 0x80 and sub-level 3 in the low seven bits; 0x7F is the
  // largest sub-level without the flag.
  EXPECT_EQ(3, info.subLevel);
  EXPECT_EQ(1u, info.testFlag);
  vrlmGetInfo(41, 0x7F, &info);
  EXPECT_EQ(0x7F, info.subLevel);
  EXPECT_EQ(0u, info.testFlag);
}

TEST(BuildTable, ProductIds) {
  for (unsigned char p = 1; p <= 4; ++p) {
    EXPECT_STRNE("INVALID", vrlmProductId(p));
    EXPECT_LE(strlen(vrlmProductId(p)), 10u);
  }
  EXPECT_STREQ("INVALID", vrlmProductId(0));
  EXPECT_STREQ("INVALID", vrlmProductId(5));
}

TEST(BuildTable, VerifyFindsCurrentRow) {
  EXPECT_EQ(41, vrlmFindCurrent(vrlmTable));
  // Row 38 is 7.1.0, not the current 7.1.1, so no row matches. The zero row is needed as the end
  // mark.
  const vrlmRow without[] = {{1, 5, 1, 0, 3}, {38, 7, 1, 0, 4}, {0, 0, 0, 0, 0}};
  EXPECT_EQ(0, vrlmFindCurrent(without));
  vrlmVerify();  // returns
}

TEST(BuildTableDeathTest, VerifyStopsWithoutCurrentRow) {
  const vrlmRow without[] = {{1, 5, 1, 0, 3}, {0, 0, 0, 0, 0}};
  EXPECT_DEATH(vrlmVerifyTable(without), "build > 0");
}

std::string todayText() {
  nfDate d{};
  dateLocal(&d);
  char date[64] = "", time[64] = "";
  dateFmt(&d, date, time);
  return date;
}

class ArchDescTest : public NlsTest {};

TEST_F(ArchDescTest, CatalogueMessageWithDate) {
  ASSERT_EQ(0, start("en_US.UTF-8", ZOR_NLS_DIR));
  char out[256];
  GenDefaultArchDescription(out, sizeof out);
  std::string expect = "Archive Date: " + todayText();
  EXPECT_EQ(expect, out);
  char small[8];
  GenDefaultArchDescription(small, sizeof small);
  // Eight bytes hold seven characters and the terminator, so the text is cut to "Archive".
  EXPECT_EQ(expect.substr(0, 7), small);
}

TEST(ArchDesc, BareDateWithoutMessageSystem) {
  char out[256];
  GenDefaultArchDescription(out, sizeof out);
  EXPECT_EQ(todayText(), out);
}

}  // namespace
