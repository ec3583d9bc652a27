// Catalogue lookup: languages, fallbacks, entry decoding and the message cache.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "common/nls/fmt/nlsfmt.h"
#include "nls_fixture.h"

namespace {

std::string testDir() { return ZOR_TEST_NLS_DIR; }

TEST_F(NlsTest, CLocaleUsesEnglishWithoutWarning) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Moving a to b.\n");
  EXPECT_TRUE(Captured::of(5).empty());
  EXPECT_STREQ(zorLocale, "EN_US");
}

TEST_F(NlsTest, TranslatedCatalogueReordersInserts) {
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Verschiebe nach b: a.\n");
  EXPECT_EQ(msg(507, "x", 7), "QJS0507E Zwei 7 und x.\n");
  EXPECT_TRUE(Captured::of(5).empty());
}

TEST_F(NlsTest, MessageOnlyInEnglishIsFoundSilently) {
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  EXPECT_EQ(msg(505), "QJS0505I Only in English.\n");
  EXPECT_TRUE(Captured::of(6).empty()) << ::testing::PrintToString(Captured::out());
}

TEST_F(NlsTest, LanguageWithoutCatalogueFallsBackAndWarns) {
  ASSERT_EQ(start("sv_SE.UTF-8"), 0);
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Moving a to b.\n");
  auto warn = Captured::of(5);
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].rfind("QJS0102W Unable to open the message repository ", 0), 0u) << warn[0];
  EXPECT_NE(warn[0].find(testDir() + "/SV_SE/zorclientV3.cat"), std::string::npos) << warn[0];
  EXPECT_STREQ(zorLocale, "EN_US");
}

TEST_F(NlsTest, MissingEnglishCatalogueFails) {
  EXPECT_EQ(start("C", "/nonexistent/zor-nls"), NLS_RC_BAD_LANG);
  ASSERT_EQ(Captured::of(5).size(), 1u);
  EXPECT_EQ(msg(500, "a", "b"), "<none>");
}

TEST_F(NlsTest, EmptyLanguageIsRefused) {
  setenv("LANG", "C", 1);
  newNlsGlobalObject(kCallbacks, 1);
  started = true;
  EXPECT_EQ(nlinit("", 10, ZOR_TEST_NLS_DIR, ctCLBackup, 0, 0, 0, &info, nullptr), NLS_RC_BAD_LANG);
}

TEST_F(NlsTest, TwoLetterDirectoryIsRetriedLongForm) {
  ASSERT_EQ(start("C"), 0);  // decides the process locale
  stop();
  newNlsGlobalObject(kCallbacks, 1);
  started = true;
  ASSERT_EQ(nlinit("x/DE/zorclientV3.cat", 10, ZOR_TEST_NLS_DIR, ctUtlAppl, 0, 0, 0, &info,
                   "zorclientV3.cat"),
            0);
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Verschiebe nach b: a.\n");
  stop();
  newNlsGlobalObject(kCallbacks, 1);
  started = true;
  Captured::out().clear();
  ASSERT_EQ(nlinit("XX/zorclientV3.cat", 10, ZOR_TEST_NLS_DIR, ctUtlAppl, 0, 0, 0, &info,
                   "zorclientV3.cat"),
            0);
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Moving a to b.\n");  // unknown code -> EN_US
}

TEST_F(NlsTest, IdentifierKeptByLetter) {
  ASSERT_EQ(start("C"), 0);
  struct Row {
    unsigned num;
    std::string want;
  } rows[] = {
      {501, "QJS0501W Warning about x.\n"},  // W keeps the identifier
      {502, "Log line 3.\n"},                // L loses it
      {522, "Zero x.\n"},                    // Z loses it
      {509, "QJS0509K Kept x.\n"},           // K keeps it
      {506, "QJS0506S Severe x.\n"},
      {14007, "QJS4007E Five digits x.\n"},  // first of five digits dropped
  };
  for (const auto& r : rows) {
    std::string got = r.num == 502 ? msg(r.num, 3) : msg(r.num, "x");
    EXPECT_EQ(got, r.want) << "message " << r.num;
  }
}

// A damaged entry whose digit run does not fit the identifier keeps the identifier cut to
// its room and the whole body (the identifier was copied past its buffer).
TEST_F(NlsTest, LongDigitRunCutsTheIdentifier) {
  ASSERT_EQ(start("C"), 0);
  ASSERT_EQ(nlLock(), 0);
  nlsMsg* m = GetMsg(608);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sev, 6);
  EXPECT_EQ(std::string(m->text, m->textLen), "QJS234567890123\001damaged number");
  nlUnlock();
}

TEST_F(NlsTest, PseudoNullsBecomeNulSeparatedPieces) {
  ASSERT_EQ(start("C"), 0);
  ASSERT_EQ(nlLock(), 0);
  nlsMsg* m = GetMsg(602);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->textLen, 6u);
  EXPECT_EQ(std::string(m->text, 6), std::string("\x01" "a\0b\0c", 6));
  nlUnlock();
}

// A thread that holds the catalogue for the exit keeps every other thread's lookup
// waiting, also after the message system was ended (its mutex is then kept).
TEST_F(NlsTest, HoldingTheCatalogueForTheExitKeepsOtherThreadsOut) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EXIT(
      {
        nlHoldForExit();
        std::atomic<int> looked{0};
        std::thread other([&] {
          if (nlLock() == 0) {
            looked = 1;
            nlUnlock();
          }
        });
        other.detach();
        usleep(100 * 1000);
        if (looked.load() != 0) _exit(1);
        nlterm();
        if (!nlHaveMutex()) _exit(2);
        usleep(50 * 1000);
        _exit(looked.load() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Once the exit holds the catalogue, a thread that ends its work and drops the
// message cache leaves the texts alone: the exit's thread goes on reading them.  The
// exit's own thread may still drop them.
TEST_F(NlsTest, TheCacheStaysWhileTheExitHoldsTheCatalogue) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EXIT(
      {
        if (msg(500, "a", "b") != "QJS0500I Moving a to b.\n") _exit(1);
        nlHoldForExit();
        nlsMsg* cached = getNlsGlobalObjectHandle()->curCache;
        if (!cached) _exit(2);
        std::thread other([] { destroyNlsGlobalCache(); });
        other.join();
        if (getNlsGlobalObjectHandle()->curCache != cached || cached->number != 500) _exit(3);
        destroyNlsGlobalCache();
        _exit(getNlsGlobalObjectHandle()->curCache == nullptr ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NlsTest, MissingAndCorruptEntriesAreReported) {
  ASSERT_EQ(start("C"), 0);
  EXPECT_EQ(msg(777), "<none>");
  EXPECT_EQ(msg(601), "<none>");
  EXPECT_EQ(msg(600), "<none>");  // letter M: absent, no report
  // A missing entry is reported once, after the English catalogue was tried too; a
  // corrupt one by each catalogue read (the current one, then English).
  auto err = Captured::of(6);
  ASSERT_EQ(err.size(), 3u);
  EXPECT_EQ(err[0].rfind("QJS9999E nlcat.cpp(", 0), 0u) << err[0];
  EXPECT_NE(err[0].find("): Message No 777 could not be found.\n"), std::string::npos) << err[0];
  EXPECT_NE(err[1].find("): Message No 601 is corrupted.\n"), std::string::npos) << err[1];
  EXPECT_NE(err[2].find("): Message No 601 is corrupted.\n"), std::string::npos) << err[2];
}

// A corrupt entry of the translated catalogue is reported, and English takes its place.
TEST_F(NlsTest, ACorruptTranslatedEntryIsReportedBeforeEnglishIsUsed) {
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  EXPECT_EQ(msg(621), "QJS0621I English stand-in");
  auto err = Captured::of(6);
  ASSERT_EQ(err.size(), 1u) << ::testing::PrintToString(Captured::out());
  EXPECT_NE(err[0].find("): Message No 621 is corrupted.\n"), std::string::npos) << err[0];
}

// The text ends at its last 0x12 also when that is not among the last 15 characters;
// only a 0x12 there starts a response tag.
TEST_F(NlsTest, TheTextIsCutAtItsLast0x12WhereverItStands) {
  ASSERT_EQ(start("C"), 0);
  ASSERT_EQ(nlLock(), 0);
  nlsMsg* m = GetMsg(620);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->text, m->textLen), "QJS0620I \001shown");
  EXPECT_STREQ(m->resp, "");
  nlUnlock();
}

std::vector<unsigned> cacheOrder(nlsMsg* head) {
  std::vector<unsigned> v;
  if (!head) return v;
  nlsMsg* m = head;
  do {
    v.push_back(m->number);
    m = m->next;
  } while (m != head);
  return v;
}

TEST_F(NlsTest, CacheDropsLeastRecentlyUsed) {
  ASSERT_EQ(start("C"), 0);
  for (unsigned n = 510; n < 520; ++n) msg(n);
  msg(510);  // to the front: survives the next eviction
  msg(520);
  auto order = cacheOrder(getNlsGlobalObjectHandle()->curCache);
  ASSERT_EQ(order.size(), 10u);
  EXPECT_EQ(order[0], 520u);
  EXPECT_EQ(order[1], 510u);
  EXPECT_EQ(std::count(order.begin(), order.end(), 511u), 0) << "511 was least recently used";
}

TEST_F(NlsTest, EnglishOnlyLookupUsesItsOwnCache) {
  ASSERT_EQ(start("de_DE.UTF-8"), 0);
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Verschiebe nach b: a.\n");
  char out[256];
  nlapimsg(500, out, 1);
  EXPECT_STREQ(out, "QJS0500I Moving * to *.\n");
  EXPECT_EQ(cacheOrder(getNlsGlobalObjectHandle()->engCache), std::vector<unsigned>{500});
  EXPECT_EQ(msg(500, "a", "b"), "QJS0500I Verschiebe nach b: a.\n");
}

TEST_F(NlsTest, SecondInitOpensOnceButAppliesFormats) {
  ASSERT_EQ(start("C"), 0);
  nl_catd cat = getNlsGlobalObjectHandle()->curCat;
  ASSERT_EQ(nlinit("en_US", 10, ZOR_TEST_NLS_DIR, ctCLBackup, 2, 1, 3, &info, nullptr), 0);
  EXPECT_EQ(getNlsGlobalObjectHandle()->curCat, cat);
  EXPECT_EQ(date_fmt, 2);
  EXPECT_EQ(time_fmt, 1);
  EXPECT_EQ(number_fmt, 3);
  EXPECT_EQ(info.dateFmt, 2);
}

TEST_F(NlsTest, NothingBeforeInit) {
  setenv("LANG", "C", 1);
  newNlsGlobalObject(kCallbacks, 1);
  started = true;
  EXPECT_EQ(msg(500, "a", "b"), "<none>");
  EXPECT_EQ(nlGetMsgSev(500), 6);
  char out[16];
  EXPECT_EQ(nlresponse(503, out), -1);
  EXPECT_TRUE(Captured::out().empty()) << ::testing::PrintToString(Captured::out());
}

TEST(NlsPseudoNull, FormTwoHeaderUsesMask) {
  // Mask 0x0C: bytes 2 and 3 become NUL, byte 4 keeps its 0x10.
  char t[] = {0x10, 0x0C, 0x10, 0x10, 0x10, 0x02, 0x10, 'a', 0x10};
  ReplacePseudoNull(t, sizeof t);
  const char want[] = {0, 0x0C, 0, 0, 0x10, 0x02, 0, 'a', 0};
  EXPECT_EQ(std::string(t, sizeof t), std::string(want, sizeof want));
}

}  // namespace
