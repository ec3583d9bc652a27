// Message catalogues: the search through NLSPATH and the locale, the cache, set loading,
// conversions of the texts, and damaged files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scanner/logging/kivo/src/pur/pur_catfile.h"
#include "scanner/scanner_testutil.h"
#include "text_util.h"

// Writes catalogue files from two fixtures, sometimes with bytes changed, opens them with
// pur_catopen and compares what pur_catgets returns. The fixture restarts the library with
// ISO8859-1 for each test and gives it a folder of its own. Open notes each distinct handle so
// that TearDown can close it before pur_uninit; a test that fully closes such a handle itself must
// therefore clear opened. The damage tests overwrite big-endian fields at fixed offsets, and a
// last test checks the byte order conversions without any file.
int pur_catcache_capacity();

namespace {

using namespace texttest;
using scannertest::ReadFile;
using scannertest::TempDir;
using scannertest::WriteFile;

class CatalogueTest : public testing::Test {
 protected:
  void SetUp() override {
    Restart("ISO8859-1");
    english = ReadFile(Fixtures() + "/msgs_C.cat");
    german = ReadFile(Fixtures() + "/msgs_de.cat");
    // The damage tests write from offset 28 on, where the first set record starts, so an empty or
    // header-only fixture has to stop the test here.
    ASSERT_GT(english.size(), 28u);
    ASSERT_TRUE(getcwd(oldCwd, sizeof oldCwd));
  }
  void TearDown() override {
    for (MCCatalogue* c : opened) pur_catclose_fully(c);
    // The working directory belongs to the whole process and one test moves into dir, so it is put
    // back for the tests that follow.
    if (chdir(oldCwd) != 0) ADD_FAILURE();
    pur_uninit();
  }
  MCCatalogue* Open(const char* name, int flags, const char* locale) {
    MCCatalogue* c = pur_catopen(name, flags, locale);
    if (c) {
      // Opening a cached catalogue again returns the same pointer; noting it twice would make
      // TearDown close it twice.
      bool seen = false;
      for (MCCatalogue* o : opened) seen |= o == c;
      if (!seen) opened.push_back(c);
    }
    return c;
  }
  // Creates the parent folder first. The path needs a slash, or rfind finds none and the folder
  // would take the file's own name, and it may hold no single quote, which would end the shell's
  // quoting. A failed ASSERT leaves only this helper, not the calling test.
  void Put(const std::string& path, const std::string& data) {
    std::string dir = path.substr(0, path.rfind('/'));
    scannertest::Shell("mkdir -p '" + dir + "'");
    ASSERT_TRUE(WriteFile(path, data));
  }
  std::string english, german;
  std::vector<MCCatalogue*> opened;
  char oldCwd[4096];
  TempDir dir;
};

// Runs check in a child that gave up root for an unprivileged user; the child's exit
// status says whether every expectation held.
void AsUnprivileged(const std::function<bool()>& check) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group has to change first: once the user id is given up, the process may no longer set
    // its group.
    bool ok = (getuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) && check();
    // _exit keeps the child from running the parent's exit handlers. Expectations that fail in the
    // child are not seen by the parent, which is why check returns a bool.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal counts as a failure too, as it has no exit status.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CatalogueTest, NoNlspathOpensNameDotCatHere) {
  // The folder and, below, the file are opened up to other users, or the unprivileged child could
  // not reach them.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Put(dir / "msgs.cat", english);
  ASSERT_EQ(chmod((dir / "msgs.cat").c_str(), 0644), 0);
  // The child works on its own copy of the fixture, so the handles it opens never enter the
  // parent's opened list.
  AsUnprivileged([this] {
    MCCatalogue* c = Open("msgs", 0, "C");
    return c && strcmp(pur_catgets(c, 1, 1, "default", nullptr), "First message of set one.") == 0 &&
           strcmp(pur_catgets(c, 1, 5, "default", nullptr), "Fifth, after a gap.") == 0 &&
           strcmp(pur_catgets(c, 3, 10, "default", nullptr), "Set three, message ten.") == 0 &&
           strcmp(pur_catgets(c, 7, 3, "default", nullptr), "Tab\there and a newline\n.") == 0 &&
           Open("missing", 0, "C") == nullptr;
  });
  // A privileged process too.
  if (geteuid() == 0) {
    MCCatalogue* c = Open("msgs", 0, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(pur_catgets(c, 1, 1, "default", nullptr), "First message of set one.");
  }
}

TEST_F(CatalogueTest, TheLocaleNameGoesIntoThePathAsItStands) {
  pur_set_nlspath((dir / "cats/%L/%N").c_str());
  // Has two uses: it creates cats, without which cats/../other would not resolve, and its English
  // text would show up if the search fell back to C.
  Put(dir / "cats/C/m", english);
  Put(dir / "other/m", german);  // what cats/../other reaches
  MCCatalogue* c = Open("m", 0, "../other");
  ASSERT_NE(c, nullptr);
  EXPECT_STRNE(pur_catgets(c, 1, 1, "d", nullptr), "First message of set one.");
  // Neither the English text nor the default, so the message was really read from other/m.
  EXPECT_STRNE(pur_catgets(c, 1, 1, "d", nullptr), "d");
  pur_catclose_fully(c);
  opened.clear();
  setenv("LANG", "../other", 1);
  c = Open("m", 1, nullptr);
  unsetenv("LANG");
  ASSERT_NE(c, nullptr);
  EXPECT_STRNE(pur_catgets(c, 1, 1, "d", nullptr), "First message of set one.");
  pur_catclose_fully(c);
  opened.clear();
}

TEST_F(CatalogueTest, MissingSetsAndMessagesGiveTheDefault) {
  Put(dir / "m.cat", english);
  MCCatalogue* c = Open((dir / "m.cat").c_str(), 0, nullptr);
  ASSERT_NE(c, nullptr);
  // The pairs lie in gaps and beyond both ends: set 2 is between 1 and 3, message 3 between 2 and
  // 5, while set 8 and message 6 are past the last ones.
  for (auto [set, msg] : std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {1, 0}, {1, 3}, {1, 6}, {8, 1}, {-1, 1}, {3, -2}})
    EXPECT_STREQ(pur_catgets(c, set, msg, "default", nullptr), "default") << set << "/" << msg;
  EXPECT_STREQ(pur_catgets(nullptr, 1, 1, "default", nullptr), "default");
}

TEST_F(CatalogueTest, TemplatesAndLocaleCandidatesInOrder) {
  // The / operator binds tighter than +, so this joins two full templates, and the colon at the
  // end of the first separates them.
  std::string tmpl = dir / "x/%L/%N:" + dir / "y/%l/%N";
  pur_set_nlspath(tmpl.c_str());
  // The candidates for fr_CA.ISO8859-1: fr_CA, fr, fr_FR (its message language), C; under
  // /x first, then /y with the language part of each.
  struct Step {
    std::string path;
    const char* text;
  };
  // Listed from the last candidate to the first. Each step adds a file that ranks above those
  // already there, and the language alternates, so the text tells which file was opened: with
  // y/C/m alone it is German, and once y/fr/m exists it is English.
  std::vector<Step> steps = {
      {dir / "y/C/m", "Erste Meldung: Gr\xfc\xdf" "e."}, {dir / "y/fr/m", "First message of set one."},
      {dir / "x/C/m", "Erste Meldung: Gr\xfc\xdf" "e."}, {dir / "x/fr_FR/m", "First message of set one."},
      {dir / "x/fr/m", "Erste Meldung: Gr\xfc\xdf" "e."}, {dir / "x/fr_CA/m", "First message of set one."},
  };
  bool germanNext = true;
  for (const Step& s : steps) {
    Put(s.path, germanNext ? german : english);
    germanNext = !germanNext;
    MCCatalogue* c = Open("m", 0, "fr_CA.ISO8859-1");
    ASSERT_NE(c, nullptr) << s.path;
    EXPECT_STREQ(pur_catgets(c, 1, 1, "default", nullptr), s.text) << s.path;
    // A plain pur_catclose leaves the catalogue cached for reuse; the full close makes the next
    // Open search the folders again.
    pur_catclose_fully(c);
    opened.clear();
  }
}

TEST_F(CatalogueTest, FlagsLeaveOutCandidates) {
  pur_set_nlspath((dir / "%L/%N").c_str());
  Put(dir / "C/m", english);
  Put(dir / "de/m", german);
  // de_DE's candidates: de_DE, de, its message language (de again), C.
  EXPECT_NE(Open("m", 2, "de_DE"), nullptr);
  EXPECT_STREQ(pur_catgets(opened.back(), 1, 5, "d", nullptr), "F\xfcnfte.");
  pur_catclose_fully(opened.back());
  opened.clear();
  // With 2 alone de/m was still found. Adding 4 removes the de candidates although the file
  // exists, and adding 8 removes C as well, so the last open finds no file.
  EXPECT_NE(Open("m", 2 | 4, "de_DE"), nullptr);  // only C is left
  EXPECT_STREQ(pur_catgets(opened.back(), 1, 1, "d", nullptr), "First message of set one.");
  pur_catclose_fully(opened.back());
  opened.clear();
  EXPECT_EQ(Open("m", 2 | 4 | 8, "de_DE"), nullptr);
  // Flag 1: the locale comes from LC_ALL, then LC_MESSAGES.
  setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
  // LC_ALL is asked first and would hide LC_MESSAGES.
  unsetenv("LC_ALL");
  MCCatalogue* c = Open("m", 1, nullptr);
  ASSERT_NE(c, nullptr);
  // The UTF-8 in the locale name has no effect on the text: with a null code set it comes back in
  // ISO8859-1, where the umlaut is the single byte fc.
  EXPECT_STREQ(pur_catgets(c, 1, 5, "d", nullptr), "F\xfcnfte.");
  unsetenv("LC_MESSAGES");
  // Without flag 1: LANG.
  pur_catclose_fully(c);
  opened.clear();
  setenv("LANG", "de_DE.UTF-8", 1);
  c = Open("m", 0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(pur_catgets(c, 1, 5, "d", nullptr), "F\xfcnfte.");
  unsetenv("LANG");
}

TEST_F(CatalogueTest, TextsInEachCodeSet) {
  Put(dir / "de.cat", german);
  MCCatalogue* c = Open((dir / "de.cat").c_str(), 0, nullptr);
  ASSERT_NE(c, nullptr);
  // The literal is split before the e because a hex escape takes every hex digit after it, and dfe
  // does not fit in a char.
  EXPECT_STREQ(pur_catgets(c, 1, 1, "d", nullptr), "Erste Meldung: Gr\xfc\xdf" "e.");  // the default ISO8859-1
  EXPECT_STREQ(pur_catgets(c, 1, 1, "d", utf8_cs), "Erste Meldung: Gr\xc3\xbc\xc3\x9f" "e.");
  uc_ch_t* ebcdic = pur_cs_new("CP037");
  std::string ref;
  // iconv supplies the expected EBCDIC bytes, so the test needs no table of its own.
  ASSERT_TRUE(Iconv("CP037", "UTF-8", "F\xc3\xbcnfte.", &ref));
  EXPECT_STREQ(pur_catgets(c, 1, 5, "d", ebcdic), ref.c_str());
  EXPECT_STREQ(pur_catgets(c, 1, 5, "d", ebcdic), ref.c_str());  // the same buffer again
  pur_cs_free(ebcdic);
}

TEST_F(CatalogueTest, OpenedOnceAndCached) {
  Put(dir / "m.cat", english);
  MCCatalogue* a = Open((dir / "m.cat").c_str(), 0, nullptr);
  MCCatalogue* b = Open((dir / "m.cat").c_str(), 0, nullptr);
  EXPECT_EQ(a, b);
  // Opens are not counted: after two of them, one pur_catclose already closes the entry.
  EXPECT_EQ(pur_catclose(a), 0);
  EXPECT_EQ(pur_catclose(a), -1);  // no open entry holds it any more
  EXPECT_EQ(Open((dir / "m.cat").c_str(), 0, nullptr), a);
  EXPECT_EQ(pur_catclose(nullptr), -1);
  EXPECT_EQ(pur_catclose_fully(nullptr), -1);
}

TEST_F(CatalogueTest, CacheGrowsOrEvictsTheOldestClosed) {
  std::vector<MCCatalogue*> cats;
  // The eleventh catalogue arrives while all the others are open, so there is no closed entry to
  // evict and the cache has to grow.
  for (int i = 0; i < 11; ++i) {
    std::string p = dir / ("c" + std::to_string(i) + ".cat");
    Put(p, english);
    cats.push_back(Open(p.c_str(), 0, nullptr));
    ASSERT_NE(cats.back(), nullptr);
  }
  EXPECT_EQ(pur_catcache_capacity(), 20);
  for (MCCatalogue* c : cats) pur_catclose_fully(c);
  opened.clear();
  // Ten open with one of them closed: the closed one makes room.
  cats.clear();
  for (int i = 0; i < 10; ++i) {
    std::string p = dir / ("d" + std::to_string(i) + ".cat");
    Put(p, english);
    // Opened directly, not through Open: d3 is evicted later, and TearDown must not close its
    // handle again.
    cats.push_back(pur_catopen(p.c_str(), 0, nullptr));
  }
  EXPECT_EQ(pur_catclose(cats[3]), 0);
  // Ten d and ten e catalogues fill the 20 places exactly, 19 of them open and d3 closed.
  for (int i = 0; i < 10; ++i) {
    std::string p = dir / ("e" + std::to_string(i) + ".cat");
    Put(p, english);
    cats.push_back(pur_catopen(p.c_str(), 0, nullptr));
  }
  EXPECT_EQ(pur_catcache_capacity(), 20);
  std::string p = dir / "f.cat";
  Put(p, english);
  MCCatalogue* f = pur_catopen(p.c_str(), 0, nullptr);  // evicts d3, the only closed entry
  ASSERT_NE(f, nullptr);
  // Unchanged although a 21st catalogue was opened, so f took over d3's place.
  EXPECT_EQ(pur_catcache_capacity(), 20);
  // Index 3 is d3, whose handle ended with the eviction, so it is left out.
  for (size_t i = 0; i < cats.size(); ++i)
    if (i != 3) pur_catclose_fully(cats[i]);
  pur_catclose_fully(f);
}

// Byte edits of a generated catalogue.
void Poke32(std::string& s, size_t at, uint32_t v) {
  // Numbers in the file are big-endian. The copy goes through memcpy because the offset need not
  // be aligned; the caller keeps at + 4 within the string.
  uint32_t n = htonl(v);
  memcpy(&s[at], &n, 4);
}

TEST_F(CatalogueTest, DamagedFiles) {
  // The first set record is at 28; its fields by offset: 4 next, 8 messages, 12 texts,
  // 16 text length, 20 count, 24 invalid.
  struct Case {
    const char* name;
    // Changes a copy of the English bytes. In the header, offset 8 is the version, 20 the number
    // of sets and 24 the position of the first set record.
    std::function<void(std::string&)> edit;
    // False when the file is refused on opening. An invalid record is no reason to refuse: it is
    // skipped and not counted, which is why the last row also lowers the number of sets to 2.
    bool opens;
  } cases[] = {
      {"magic", [](std::string& s) { s[0] = 'X'; }, false},
      {"version 2", [](std::string& s) { Poke32(s, 8, 2); }, false},
      {"no sets", [](std::string& s) { Poke32(s, 20, 0); }, false},
      {"more sets than fit", [](std::string& s) { Poke32(s, 20, 0x7fffffff); }, false},
      {"first set past the end", [](std::string& s) { Poke32(s, 24, 0x10000000); }, false},
      {"set chain loops", [](std::string& s) {
         // Header and set record take 28 bytes each, so 28 + 28 is the second record and + 4 its
         // link to the next.
         Poke32(s, 28 + 28 + 4, 28);  // the second record leads back to the first
         Poke32(s, 20, 5);
       }, false},
      {"sets out of order", [](std::string& s) { Poke32(s, 28, 9); }, false},
      {"invalid records skipped", [](std::string& s) { Poke32(s, 28 + 24, 1); Poke32(s, 20, 2); }, true},
  };
  for (const Case& c : cases) {
    std::string bytes = english;
    c.edit(bytes);
    // The row's index gives each file its own name, so no row is answered from the cache with the
    // file of another.
    std::string p = dir / (std::string("bad-") + std::to_string(&c - cases) + ".cat");
    Put(p, bytes);
    MCCatalogue* cat = Open(p.c_str(), 0, nullptr);
    EXPECT_EQ(cat != nullptr, c.opens) << c.name;
  }
}

TEST_F(CatalogueTest, DamagedSetsGiveTheDefault) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
    int set, msg;
    const char* want;
  };
  // Offsets of the messages and texts of set 1 from its record.
  uint32_t msgs = ntohl(*reinterpret_cast<const uint32_t*>(&english[28 + 8]));
  uint32_t texts = ntohl(*reinterpret_cast<const uint32_t*>(&english[28 + 12]));
  // Text offsets count from the start of the set's texts, so textLen + 5 points past their end.
  uint32_t textLen = ntohl(*reinterpret_cast<const uint32_t*>(&english[28 + 16]));
  std::vector<Case> cases = {
      {"texts past the end", [](std::string& s) { Poke32(s, 28 + 12, 0x7ffffff0); }, 1, 1, "default"},
      {"too many messages", [](std::string& s) { Poke32(s, 28 + 20, 0x40000000); }, 1, 1, "default"},
      {"text offset past the texts", [=](std::string& s) { Poke32(s, msgs + 4, textLen + 5); }, 1, 1, "default"},
      {"others stay usable", [=](std::string& s) { Poke32(s, msgs + 4, textLen + 5); }, 1, 2,
       "Second message: %s and %d."},
      {"text without terminator", [=](std::string& s) {
         Poke32(s, 28 + 16, textLen - 1);  // the set's last text loses its NUL
       }, 1, 5, "default"},
      {"messages out of order", [=](std::string& s) { Poke32(s, msgs + 12, 9); }, 1, 1, "default"},
      {"many messages sharing one text", [=](std::string& s) {
         // All three text offsets become 0, so message 5 returns the text of message 1; sharing a
         // text is allowed.
         Poke32(s, msgs + 4, 0);
         Poke32(s, msgs + 16, 0);
         Poke32(s, msgs + 28, 0);
       }, 1, 5, "First message of set one."},
  };
  (void)texts;
  for (const Case& c : cases) {
    std::string bytes = english;
    c.edit(bytes);
    std::string p = dir / (std::string("set-") + std::to_string(&c - cases.data()) + ".cat");
    Put(p, bytes);
    MCCatalogue* cat = Open(p.c_str(), 0, nullptr);
    // Unlike in DamagedFiles the open succeeds, as the damage concerns one set's messages and
    // texts and shows only when that set is read.
    ASSERT_NE(cat, nullptr) << c.name;
    EXPECT_STREQ(pur_catgets(cat, c.set, c.msg, "default", nullptr), c.want) << c.name;
    // Set 3 was not touched and has to stay readable whatever happened to set 1.
    EXPECT_STREQ(pur_catgets(cat, 3, 1, "default", nullptr), "Set three, message one.") << c.name;
  }
}

TEST_F(CatalogueTest, LongLocaleOrExpansionFailsTheSearch) {
  pur_set_nlspath((dir / "%L/%N").c_str());
  Put(dir / "C/m", english);
  // Falls back to C/m, which shows that the null for the long locale below comes from its length
  // and not from a missing file.
  EXPECT_NE(Open("m", 0, "de_DE"), nullptr);
  std::string longLocale(36, 'a');
  EXPECT_EQ(Open("m", 0, longLocale.c_str()), nullptr);
  // The second template alone would find C/m, but an expansion that is too long ends the whole
  // search instead of moving on.
  std::string longTemplate = std::string(1100, 'z') + "/%N:" + dir / "%L/%N";
  pur_set_nlspath(longTemplate.c_str());
  EXPECT_EQ(Open("m", 0, "C"), nullptr);
  // "%" before another letter stays; a drive-like "C:" keeps its colon.
  pur_set_nlspath((dir / "%q%N").c_str());
  Put(dir / "%qm", english);
  EXPECT_NE(Open("m", 0, "C"), nullptr);
  EXPECT_EQ(Open("", 0, "C"), nullptr);
  EXPECT_EQ(Open(nullptr, 0, "C"), nullptr);
}

TEST(CatalogueRecordTest, ByteOrder) {
  MCHeaderT h = {};
  h.major = 1;
  // Four different bytes, so any wrong order shows: the most significant, 1, has to come first in
  // memory.
  h.numSets = 0x01020304;
  hton_MCHeaderT(&h);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&h.numSets);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  ntoh_MCHeaderT(&h);
  EXPECT_EQ(h.numSets, 0x01020304);
  MCSetTDisk s = {};
  s.textLength = 7;
  hton_MCSetTDisk(&s);
  ntoh_MCSetTDisk(&s);
  EXPECT_EQ(s.textLength, 7);
  MCMsgTDisk m = {};
  m.msgNumber = 258;
  hton_MCMsgTDisk(&m);
  // 258 is 0x0102, stored as 0, 0, 1, 2, so the byte at index 2 is 1.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&m.msgNumber)[2], 1);
  ntoh_MCMsgTDisk(&m);
  EXPECT_EQ(m.msgNumber, 258);
}

}  // namespace
