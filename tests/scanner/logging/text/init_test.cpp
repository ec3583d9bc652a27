// Starting the text services, code-set handles, the table search and alias files.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "scanner/scanner_testutil.h"
#include "text_util.h"

namespace {

using namespace texttest;
using scannertest::ReadFile;
using scannertest::TempDir;
using scannertest::WriteFile;

class InitTest : public testing::Test {
 protected:
  void SetUp() override {
    pur_uninit();
    for (const char* v : {"PURDIR", "BINDIR", "NLSPATH", "PUR_CODESET", "LC_ALL", "LANG"}) unsetenv(v);
    table = ReadFile(Fixtures() + "/codeset/ISO88591");
    ASSERT_GT(table.size(), 1760u);
  }
  void TearDown() override {
    pur_uninit();
    for (const char* v : {"PURDIR", "BINDIR", "NLSPATH", "PUR_CODESET", "LC_ALL", "LANG"}) unsetenv(v);
    setlocale(LC_ALL, "C");
  }
  std::string table;
};

TEST_F(InitTest, TableNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"ISO8859-1", "ISO88591"}, {"utf-8", "UTF8"}, {"QRN-943", "943"}, {"qrn-eucJP", "EUCJP"},
               {"", ""}, {"a b/c", "ABC"}};
  for (const Case& c : cases) {
    char buf[128];
    EXPECT_EQ(get_table_name(c.in, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  char small[4];
  get_table_name("ISO8859-1", small, sizeof small);
  EXPECT_STREQ(small, "ISO");
  EXPECT_EQ(get_table_name("x", small, 0), 1);
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  char os[128];
  get_table_name("os", os, sizeof os);
  EXPECT_STREQ(os, "ISO88591");
  get_table_name("WIN", os, sizeof os);
  EXPECT_STREQ(os, "ISO88591");
  pur_os_cs_name(os, sizeof os);
  EXPECT_STREQ(os, "ISO88591");
}

TEST_F(InitTest, DefaultFromPurCodeset) {
  setenv("PUR_CODESET", "CP037", 1);
  setenv("PURDIR", Fixtures().c_str(), 1);
  pur_init();
  EXPECT_STREQ(pur_get_cs_name(nullptr), "CP037");
  EXPECT_EQ(pur_get_def_cs()->cls, 8);
  char out[4];
  EXPECT_EQ(pur_from_utf8(nullptr, "A", 1, out, sizeof out), 1);
  EXPECT_EQ(out[0], '\xc1');
}

TEST_F(InitTest, DefaultFromTheLocaleThenDefaultThenBuiltIn) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "codeset").c_str(), 0755), 0);
  setenv("PURDIR", dir.path().c_str(), 1);
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  // No table at all: the built-in OS handle.
  pur_init();
  EXPECT_EQ(pur_get_def_cs(), os_cs);
  pur_uninit();
  // A table named "DEFAULT" is taken when the locale's has none.
  setenv("LC_ALL", "C", 1);
  ASSERT_TRUE(WriteFile(dir / "codeset/DEFAULT", table));
  pur_init();
  EXPECT_STREQ(pur_get_cs_name(nullptr), "ISO8859-1");
  pur_uninit();
  // The table of the locale's code set comes first.
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  ASSERT_TRUE(WriteFile(dir / "codeset/ISO88591", table));
  ASSERT_TRUE(WriteFile(dir / "codeset/DEFAULT", ReadFile(Fixtures() + "/codeset/CP037")));
  pur_init();
  EXPECT_STREQ(pur_get_cs_name(nullptr), "ISO8859-1");
  EXPECT_EQ(pur_init(), 0);  // once only
  // Freeing the default leaves the built-in OS handle.
  pur_cs_free(pur_get_def_cs());
  EXPECT_EQ(pur_get_def_cs(), os_cs);
  pur_set_def_cs(utf8_cs);
  EXPECT_EQ(pur_get_def_cs(), utf8_cs);
  pur_set_def_cs(nullptr);
  EXPECT_EQ(pur_get_def_cs(), os_cs);
}

TEST_F(InitTest, SearchOrder) {
  TempDir purdir, bindir, work;
  ASSERT_EQ(mkdir((purdir / "codeset").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bindir / "bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bindir / "generic").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bindir / "generic/codeset").c_str(), 0755), 0);
  std::string ebcdic = ReadFile(Fixtures() + "/codeset/CP037");
  // Each place holds a table of another name, so the one found tells where it was.
  auto named = [](std::string t, const char* name) {
    memset(&t[16], 0, 22);
    memcpy(&t[16], name, strlen(name));
    return t;
  };
  ASSERT_TRUE(WriteFile(bindir / "generic/codeset/T1", named(table, "from-bindir")));
  ASSERT_TRUE(WriteFile(work / "T1", named(table, "from-cwd")));
  setenv("BINDIR", (bindir / "bin").c_str(), 1);
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  uc_ch_t* h = pur_cs_new("T1");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "from-bindir");
  pur_cs_free(h);
  unsetenv("BINDIR");
  h = pur_cs_new("T1");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "from-cwd");
  pur_cs_free(h);
  pur_set_dir(purdir.path().c_str());
  EXPECT_EQ(std::string(pur_get_dir()), purdir.path());
  ASSERT_TRUE(WriteFile(purdir / "T1", named(table, "from-purdir")));
  h = pur_cs_new("T1");
  EXPECT_STREQ(h->name, "from-purdir");
  pur_cs_free(h);
  ASSERT_TRUE(WriteFile(purdir / "codeset/T1", named(table, "from-codeset")));
  h = pur_cs_new("T1");
  EXPECT_STREQ(h->name, "from-codeset");
  EXPECT_EQ(h->marker, 1);
  EXPECT_EQ(h->tableSize, table.size());
  pur_cs_free(h);
  EXPECT_EQ(pur_cs_new("NOSUCH"), nullptr);
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(InitTest, AliasFiles) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "codeset").c_str(), 0755), 0);
  pur_set_dir(dir.path().c_str());
  ASSERT_TRUE(WriteFile(dir / "codeset/REAL", table));
  // An alias holds the name of another file of the same folder (blanks dropped).
  ASSERT_TRUE(WriteFile(dir / "codeset/A1", " REAL\n"));
  ASSERT_TRUE(WriteFile(dir / "codeset/A2", "A1"));
  ASSERT_TRUE(WriteFile(dir / "codeset/A3", "A2"));
  ASSERT_TRUE(WriteFile(dir / "codeset/A4", "A3"));
  ASSERT_TRUE(WriteFile(dir / "codeset/A5", "A4"));
  uc_ch_t* h = pur_cs_new("A4");  // A4 A3 A2 A1 REAL: five files
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "ISO8859-1");
  pur_cs_free(h);
  EXPECT_EQ(pur_cs_new("A5"), nullptr);  // the sixth file is not read
  // A file of 1,760 bytes or more without "ucv" is an alias too.
  std::string notTable(2000, ' ');
  memcpy(&notTable[0], "REAL", 4);
  ASSERT_TRUE(WriteFile(dir / "codeset/BIG", notTable));
  h = pur_cs_new("BIG");
  ASSERT_NE(h, nullptr);
  pur_cs_free(h);
  // An alias naming a missing file fails in that folder; the next folder is searched.
  ASSERT_TRUE(WriteFile(dir / "codeset/LOST", "MISSING"));
  ASSERT_TRUE(WriteFile(dir / "LOST", table));
  h = pur_cs_new("LOST");
  ASSERT_NE(h, nullptr);
  pur_cs_free(h);
  // A loop of aliases ends.
  ASSERT_TRUE(WriteFile(dir / "codeset/LOOP", "LOOP"));
  EXPECT_EQ(pur_cs_new("LOOP"), nullptr);
  // A path is taken as it stands.
  h = pur_cs_new((dir / "codeset/A1").c_str());
  ASSERT_NE(h, nullptr);
  pur_cs_free(h);
  // An alias naming a path outside the folder stays inside it.
  ASSERT_TRUE(WriteFile(dir / "codeset/OUT", "../../../etc/passwd"));
  EXPECT_EQ(pur_cs_new("OUT"), nullptr);
}

TEST_F(InitTest, SearchPathSettings) {
  EXPECT_STREQ(pur_get_nlspath(), "");
  EXPECT_EQ(pur_prepend_nlspath("/a/%N"), 0);
  EXPECT_STREQ(getenv("NLSPATH"), "/a/%N:");
  EXPECT_EQ(pur_prepend_nlspath("/b/%N"), 0);
  EXPECT_STREQ(pur_get_nlspath(), "/b/%N:/a/%N:");
  pur_set_nlspath("/c/%L/%N");
  EXPECT_STREQ(pur_get_nlspath(), "/c/%L/%N");
  pur_set_dir("/some/dir");
  EXPECT_STREQ(pur_get_dir(), "/some/dir");
  pur_init();
  pur_uninit();  // takes both out of the environment
  EXPECT_EQ(getenv("NLSPATH"), nullptr);
  EXPECT_EQ(getenv("PURDIR"), nullptr);
  EXPECT_STREQ(pur_version, "PUR Version 2.3");
}

}  // namespace
