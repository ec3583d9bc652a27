// Stanza files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/stanza.h"
#include "trace_util.h"

namespace {

// Each test works on files in its own temporary folder, with s.ini as the default name. Files are
// written and read back as raw text, so the tests can compare a rewritten file byte for byte.
class StanzaTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "s.ini") const { return dir.file(name); }
  void write(const std::string& content, const std::string& name = "s.ini") const {
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before a call under test opens it.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name = "s.ini") const { return testReadFile(path(name)); }
  std::string value(const char* section, const char* key, const char* def = "dflt") const {
    char out[STANZA_VALUE_BUF];
    int n = GetPrivateProfileString(section, key, def, out, path().c_str());
    // The return value must be the length of the stored text, defaults included; every lookup made
    // through this helper checks it.
    EXPECT_EQ(static_cast<size_t>(n), strlen(out));
    return out;
  }
  // Lists everything in the folder apart from the two dot entries, so a work file left by a
  // rewrite shows up. readdir gives no fixed order, so compare the result only when one name is
  // expected.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
  }
  TraceTempDir dir;
};

TEST_F(StanzaTest, ReadValueTable) {
  write(
      "; comment\n"
      "[other]\n"
      "only=there\n"
      "\n"
      "xx [STATS] yy\n"
      "  ; port=commented\n"
      "port = 5\n"
      "Count=12   \n"
      "plain value\n"
      "spaced= a b \t\n"
      "   indented=yes\n"
      "eq=a=b\n"
      "[next]\n"
      "after=1\n");
  // Key and value are split at the first = and only the line's outer blanks go: "port = 5" has the
  // key "port " and the value " 5", so asking for "port" finds nothing. Section and key names
  // match in either case, and a line starting with ; after its blanks is never a key.
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* expect;
  } cases[] = {
      {"key in another section only", "stats", "only", "dflt"},
      {"blank before = is part of the key", "stats", "port", "dflt"},
      {"the key with its blank", "stats", "port ", " 5"},
      {"key case and trailing blanks", "stats", "COUNT", "12"},
      {"blank after = kept, trailing removed", "stats", "spaced", " a b"},
      {"leading blanks of a line", "stats", "indented", "yes"},
      {"value after the first =", "stats", "eq", "a=b"},
      {"next section ends the search", "stats", "after", "dflt"},
      {"header with text around the name", "STATS", "count", "12"},
      {"missing section", "none", "count", "dflt"},
      {"commented key", "stats", "; port", "dflt"},
      {"first section", "other", "only", "there"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expect, value(c.section, c.key)) << c.name;
}

TEST_F(StanzaTest, MissingFileGivesDefault) {
  EXPECT_EQ("dflt", value("s", "k"));
  // A null default counts as an empty string.
  EXPECT_EQ("", value("s", "k", nullptr));
}

TEST_F(StanzaTest, LastLineWithoutNewlineIsTooLong) {
  // The last line has only six characters, but a line counts as complete only if its newline was
  // read, so it is reported like one over the limit.
  write("[a]\nk=1\nlast=x");
  testing::internal::CaptureStdout();
  // Section b does not exist, so the search for its header runs into the bad line.
  EXPECT_EQ("dflt", value("b", "k"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "A line longer than 1060 was found while searching for stanza b. Processing for that "
      "stanza terminated.\n",
      out);
  testing::internal::CaptureStdout();
  // Here the header is found and the search for the key meets the bad line, which gives the other
  // message.
  EXPECT_EQ("dflt", value("a", "missing"));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("A line longer than 1060 was found in stanza a. Processing of the stanza terminated.\n",
            out);
  testing::internal::CaptureStdout();
  EXPECT_EQ("1", value("a", "k"));  // found before the long line
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(StanzaTest, LineLengthLimit) {
  // The limit covers the whole line with its key and =, but not the newline: 2 + 1058 = 1060
  // passes, and one more v makes 1061.
  std::string ok = "k=" + std::string(1058, 'v');  // 1,060 characters
  write("[a]\n" + ok + "\n");
  EXPECT_EQ(std::string(1058, 'v'), value("a", "k"));
  write("[a]\n" + ok + "v\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ("dflt", value("a", "k"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("longer than 1060"));
}

// Variables are replaced when the value is read, in the default as well as in the file. An unset
// variable becomes nothing, so "a${STANZA_T_UNSET}b" gives "ab", and a result with no characters
// comes back as null.
TEST_F(StanzaTest, StringValueExpandsAndNullWhenEmpty) {
  setenv("STANZA_T_VAR", "/home/t", 1);
  unsetenv("STANZA_T_UNSET");
  write("[s]\nhome=${STANZA_T_VAR}/x\nnone=a${STANZA_T_UNSET}b\nempty=\n");
  struct Case {
    const char* key;
    const char* def;
    const char* expect;  // null: no string
  } cases[] = {
      {"home", "", "/home/t/x"},
      {"none", "", "ab"},
      {"empty", "", nullptr},
      {"absent", "", nullptr},
      {"absent", "${STANZA_T_VAR}", "/home/t"},
  };
  for (const auto& c : cases) {
    char* v = psGetStanzaStringValue("s", c.key, c.def, path().c_str());
    if (c.expect == nullptr) {
      EXPECT_EQ(nullptr, v) << c.key;
    } else {
      ASSERT_NE(nullptr, v) << c.key;
      EXPECT_STREQ(c.expect, v) << c.key;
    }
    // A string that was returned belongs to the caller.
    if (v) zorFree(v, __FILE_NAME__, __LINE__);
  }
  unsetenv("STANZA_T_VAR");
}

// Only the braced form is a variable, and a name reaches to the closing brace or the end of the
// text. In "x${STANZA_E1 tail" the name is therefore "STANZA_E1 tail", which is not set, and only
// "x" remains.
TEST(StanzaExpand, Table) {
  setenv("STANZA_E1", "one", 1);
  unsetenv("STANZA_E0");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"${STANZA_E1}", "one"},
      {"a${STANZA_E1}b${STANZA_E1}c", "aonebonec"},
      {"x${STANZA_E0}y", "xy"},
      {"x${STANZA_E1", "xone"},  // the name runs to the end and ends the expansion
      {"x${STANZA_E1 tail", "x"},
      {"$STANZA_E1", "$STANZA_E1"},
      {"${}z", "z"},
      {"", ""},
  };
  char out[STANZA_VALUE_BUF];
  for (const auto& c : cases) EXPECT_STREQ(c.out, ExpandEnvironmentStrings(c.in, out)) << c.in;
  std::string big(1000, 'b');
  setenv("STANZA_E1", big.c_str(), 1);
  // Two values of 1,000 characters would give 2,000; the result is cut at STANZA_EXPAND_MAX.
  ExpandEnvironmentStrings("${STANZA_E1}${STANZA_E1}", out);
  EXPECT_EQ(static_cast<size_t>(STANZA_EXPAND_MAX), strlen(out));
  unsetenv("STANZA_E1");
}

TEST_F(StanzaTest, SectionStrings) {
  setenv("STANZA_S", "ex", 1);
  write("[list]\n; c\none\n\n  two  \n${STANZA_S}/three\n[other]\nx\n");
  // One slot more than the limit of 5 passed below.
  char* values[6] = {};
  uint16_t count = 0;
  ASSERT_EQ(0, psGetStanzaStrings(path().c_str(), "list", values, &count, 5));
  // Comments and blank lines are not counted, and each entry is trimmed and expanded.
  ASSERT_EQ(3, count);
  EXPECT_STREQ("one", values[0]);
  EXPECT_STREQ("two", values[1]);
  EXPECT_STREQ("ex/three", values[2]);
  EXPECT_EQ(nullptr, values[3]);
  // The slots are cleared as they are freed, because the next call gets the same array and is
  // expected to leave it all null.
  for (char*& v : values)
    if (v) zorFree(v, __FILE_NAME__, __LINE__), v = nullptr;

  // Three entries do not fit a limit of 2. The call fails as a whole and does not hand out the
  // first two strings.
  EXPECT_EQ(146, psGetStanzaStrings(path().c_str(), "list", values, &count, 2));
  for (char* v : values) EXPECT_EQ(nullptr, v);
  // 104 stands for nothing found, whether the section is missing, holds only comments, or the file
  // does not exist.
  EXPECT_EQ(104, psGetStanzaStrings(path().c_str(), "missing", values, &count, 5));
  write("[list]\n; only a comment\n[other]\nx\n");
  EXPECT_EQ(104, psGetStanzaStrings(path().c_str(), "list", values, &count, 5));
  EXPECT_EQ(104, psGetStanzaStrings(path("nofile").c_str(), "list", values, &count, 5));
  unsetenv("STANZA_S");
}

TEST_F(StanzaTest, SectionReplacesSlotStrings) {
  write("[l]\nnew\n");
  char* values[3] = {};
  // Room for "old" and its terminating zero.
  size_t n = 4;
  // The old string comes from zorMalloc, the allocator whose zorFree releases the new one below.
  values[0] = static_cast<char*>(zorMalloc(n, __FILE_NAME__, __LINE__));
  memcpy(values[0], "old", n);
  EXPECT_EQ(1, GetPrivateProfileSection("l", values, path().c_str(), 2));
  EXPECT_STREQ("new", values[0]);
  EXPECT_EQ(nullptr, values[1]);
  zorFree(values[0], __FILE_NAME__, __LINE__);
  EXPECT_EQ(0, GetPrivateProfileSection("none", values, path().c_str(), 2));
}

TEST_F(StanzaTest, WriteKeyIntoMissingFile) {
  EXPECT_EQ(1, psPutStanzaStringValue("stats", "k", "v", path().c_str()));
  EXPECT_EQ("[stats]\nk=v\n", read());
  // The new file is the only entry, so no work file is left beside it.
  EXPECT_EQ(std::vector<std::string>{"s.ini"}, entries());
}

TEST_F(StanzaTest, WriteKeyAppendsMissingSection) {
  write("[a]\nx=1\n");
  EXPECT_EQ(1, psPutStanzaStringValue("b", "k", "v", path().c_str()));
  EXPECT_EQ("[a]\nx=1\n[b]\nk=v\n", read());
}

// The new line goes directly below the header and the old one is removed wherever it stood. The
// old key matches in either case, and the spelling passed in is the one written. Comments, blank
// lines and the same key in another section stay as they are.
TEST_F(StanzaTest, RewriteKeyMovesItToTheTop) {
  write(
      "; head\n"
      "[a]\n"
      "first=1\n"
      "; note\n"
      "K=old\n"
      "after=2\n"
      "\n"
      "[b]\n"
      "k=other\n");
  EXPECT_EQ(1, psPutStanzaStringValue("a", "k", "new", path().c_str()));
  EXPECT_EQ(
      "; head\n"
      "[a]\n"
      "k=new\n"
      "first=1\n"
      "; note\n"
      "after=2\n"
      "\n"
      "[b]\n"
      "k=other\n",
      read());
  EXPECT_EQ("new", value("a", "k"));
  EXPECT_EQ("other", value("b", "k"));
}

// The key must match up to the =, not just as a prefix; otherwise writing "port" would also remove
// "portal=x".
TEST_F(StanzaTest, RewriteKeyKeepsLongerKeysWithTheSamePrefix) {
  write("[a]\nportal=x\nport=1\n");
  EXPECT_EQ(1, psPutStanzaStringValue("a", "port", "2", path().c_str()));
  EXPECT_EQ("[a]\nport=2\nportal=x\n", read());
}

TEST_F(StanzaTest, WriteListReplacesValuesKeepsComments) {
  write("[l]\nold1\n; keep me\nold2\n\n[m]\nstay\n");
  // The null entry ends the list, as no count is passed.
  char* values[] = {const_cast<char*>("n1"), const_cast<char*>("n2"), nullptr};
  EXPECT_EQ(1, psPutStanzaStrings(path().c_str(), "l", values));
  // All new values go below the header, ahead of the kept comment. Unlike the rewrite of a single
  // key, this one drops the section's blank line.
  EXPECT_EQ("[l]\nn1\nn2\n; keep me\n[m]\nstay\n", read());
  EXPECT_EQ(1, psPutStanzaStrings(path("new.ini").c_str(), "l", values));
  EXPECT_EQ("[l]\nn1\nn2\n", read("new.ini"));
}

TEST_F(StanzaTest, EmptyKeyOrValueWritesNothing) {
  EXPECT_EQ(0, psPutStanzaStringValue("a", "", "v", path().c_str()));
  EXPECT_EQ(0, psPutStanzaStringValue("a", "k", "", path().c_str()));
  EXPECT_EQ(0, psPutStanzaStringValue("a", nullptr, "v", path().c_str()));
  EXPECT_EQ(0, psPutStanzaStringValue("a", "k", nullptr, path().c_str()));
  // The arguments are refused before any file is created.
  EXPECT_TRUE(entries().empty());
}

TEST_F(StanzaTest, RewriteKeepsModeAndLeavesNoWorkFile) {
  write("[a]\nk=1\n");
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so a rewrite that
  // forgets the mode is noticed.
  ASSERT_EQ(0, chmod(path().c_str(), 0640));
  EXPECT_EQ(1, psPutStanzaStringValue("a", "k", "2", path().c_str()));
  struct stat st;
  ASSERT_EQ(0, stat(path().c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"s.ini"}, entries());
}

// A stanza file that is a symbolic link is read through it, and a rewrite replaces the
// link's target, so that the link stays.
TEST_F(StanzaTest, SymbolicLinksAreFollowedAndKept) {
  write("[a]\nk=target\n", "target.ini");
  ASSERT_EQ(0, symlink(path("target.ini").c_str(), path().c_str()));
  EXPECT_EQ("target", value("a", "k"));
  EXPECT_EQ(1, psPutStanzaStringValue("a", "k", "changed", path().c_str()));
  EXPECT_EQ("[a]\nk=changed\n", read("target.ini"));
  struct stat st;
  // lstat looks at the link itself. Replacing s.ini directly would have put a regular file in its
  // place.
  ASSERT_EQ(0, lstat(path().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("changed", value("a", "k"));
}

// A new stanza file gets 0666 less the umask, as a file made afresh does.
TEST_F(StanzaTest, ANewFileTakesTheUmask) {
  // 0666 without the bits of 027 is 0640. The umask applies to the whole process, so it is
  // restored right after the call.
  const mode_t old = umask(027);
  EXPECT_EQ(1, psPutStanzaStringValue("a", "k", "v", path("fresh.ini").c_str()));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, stat(path("fresh.ini").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// With a directory in the file's place, reading gives the default and writing returns 0.
TEST_F(StanzaTest, DirectoryIsNotAStanzaFile) {
  ASSERT_EQ(0, mkdir(path().c_str(), 0700));
  EXPECT_EQ("dflt", value("a", "k"));
  EXPECT_EQ(0, psPutStanzaStringValue("a", "k", "v", path().c_str()));
}

TEST_F(StanzaTest, UnreadableFileIsLeftAlone) {
  // The first section has a line of 1,105 characters, over the limit of 1060. A rewrite that
  // stopped there would lose the rest, so it must give up and leave the file as it was.
  std::string content = "[x]\nlong=" + std::string(1100, 'z') + "\n[a]\nk=1\n";
  write(content);
  // Captures what the call prints to keep it out of the test output; the text is not checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, psPutStanzaStringValue("a", "k", "2", path().c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(content, read());
}

TEST_F(StanzaTest, FindStanzaPositionsAfterHeader) {
  write("[a]\nk=1\n[b]\nm=2\n");
  FILE* f = stanzaOpenRead(path().c_str());
  ASSERT_NE(nullptr, f);
  // The header is [b], so the name matches in either case. The stream is left just behind the
  // header line, and the next read gives the section's first line.
  EXPECT_EQ(1, FindStanza("B", f));
  char line[64];
  ASSERT_NE(nullptr, fgets(line, sizeof line, f));
  EXPECT_STREQ("m=2\n", line);
  EXPECT_EQ(0, FindStanza("c", f));
  // A name that starts with the comment sign is not found, even though a section a exists.
  EXPECT_EQ(0, FindStanza(";a", f));
  fclose(f);
}

}  // namespace
