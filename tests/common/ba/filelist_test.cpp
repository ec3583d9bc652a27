// File-list entries: the lines read, their first token or the whole line, and the
// codes of the lines and entries that are refused.
#include "common/ba/group/bafilelist.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/filem/fmname.h"
#include "common/opt/optstore.h"

namespace {

struct Read {
  int rc;
  std::string line;
};

// Every result of reading text until the end.
std::vector<Read> readAll(const std::string& text, int* lines, bool keepCr = false) {
  std::vector<Read> out;
  // fmemopen reads straight from the buffer it is given and needs it writable, so the text goes
  // into a local copy that outlives the stream.
  std::string copy = text;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (!f) return out;
  char line[BA_FILELIST_LINE_MAX + 1];
  // The bound ends the loop even if the reader never answers 121; the 100 entries then fail the
  // caller's size check instead of hanging the test.
  for (int i = 0; i < 100; ++i) {
    const int rc = baReadFileListLine(f, line, lines, keepCr);
    if (rc == 121) break;
    out.push_back({rc, line});
  }
  fclose(f);
  return out;
}

TEST(FileListLines, SkipsBlankAndCommentLinesAndRefusesWholeLines) {
  const std::string atLimit(BA_FILELIST_LINE_MAX, 'a'), past(BA_FILELIST_LINE_MAX + 1, 'b');
  // The explicit length 4 keeps the NUL inside "/e\0f"; a plain literal would stop after "/e". The
  // second line of atLimit characters ends in a carriage return and a line feed, to show that the
  // dropped carriage return does not count against the limit.
  std::string text = "/a b\n\n   \n  * comment\n/c\r\n" + atLimit + "\n" + past + "\n/d\n" + std::string("/e\0f", 4) +
                     "\n" + atLimit + "\r\n/last";
  int lines = 0;
  std::vector<Read> r = readAll(text, &lines);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].rc, 0);
  EXPECT_EQ(r[0].line, "/a b");
  EXPECT_EQ(r[1].line, "/c") << "the carriage return belongs to the line end";
  EXPECT_EQ(r[2].rc, 0);
  EXPECT_EQ(r[2].line, atLimit);
  EXPECT_EQ(r[3].rc, 128) << "a line past the limit";
  EXPECT_EQ(r[3].line, "");
  EXPECT_EQ(r[4].line, "/d") << "the long line was skipped whole";
  EXPECT_EQ(r[5].rc, 104) << "a NUL byte";
  EXPECT_EQ(r[6].rc, 0);
  EXPECT_EQ(r[6].line, atLimit);
  EXPECT_EQ(r[7].line, "/last") << "no line feed at the end";
  // Skipped and refused lines count too: 8 results plus the empty line, the line of blanks and the
  // comment make 11.
  EXPECT_EQ(lines, 11);
}

// One call of baFileListEntry with its expected code and text. An empty entry beside a nonzero rc
// means that the buffer is not compared at all.
struct EntryCase {
  const char* name;
  std::string line;
  int quotesLiteral, wildLiteral;
  int rc;
  std::string entry;
};

std::vector<EntryCase> entryCases() {
  const std::string longest(BA_FILELIST_LINE_MAX, 'x'), wholeLine(BA_FILELIST_LINE_MAX, 'y');
  // The quotes count as part of the line but not of the entry: BA_FILELIST_LINE_MAX - 2 letters
  // and two quotes just fill the line, and the entry comes out two characters shorter.
  const std::string quotedLongest = "\"" + std::string(BA_FILELIST_LINE_MAX - 2, 'q') + "\"";
  // With quotesLiteral set the line is taken as it stands, blanks and quotes included, so
  // "QuotesLiteral" returns its input unchanged, while the same quote followed by text gives 177
  // without the flag. wildLiteral turns the 104 for a wildcard into an accepted name.
  return {
      {"FirstToken", "  /home/a.txt trailing words", 0, 0, 0, "/home/a.txt"},
      {"DoubleQuoted", "\"/home/with blank\"  x", 0, 0, 0, "/home/with blank"},
      {"SingleQuoted", "'/home/o\"k'", 0, 0, 0, "/home/o\"k"},
      {"Utf8Name", "/home/gr\xC3\xBC\xC3\x9F", 0, 0, 0, "/home/gr\xC3\xBC\xC3\x9F"},
      {"QuoteFollowedByText", "\"/home/a\"b", 0, 0, 177, ""},
      {"QuoteNotClosed", "\"/home/a", 0, 0, 177, ""},
      {"QuotesLiteral", "\"/home/a\"b c", 1, 0, 0, "\"/home/a\"b c"},
      // A token may take the whole line, longer than other callers' tokens.
      {"TokenOfTheOtherCallersLimit", "/" + longest.substr(1, 1278), 0, 0, 0, "/" + longest.substr(1, 1278)},
      {"TokenPastTheOtherCallersLimit", "/" + longest.substr(1, 1279), 0, 0, 0, "/" + longest.substr(1, 1279)},
      {"TokenOfTheWholeLine", "/" + longest.substr(1), 0, 0, 0, "/" + longest.substr(1)},
      {"QuotedTokenOfTheWholeLine", quotedLongest, 0, 0, 0, quotedLongest.substr(1, BA_FILELIST_LINE_MAX - 2)},
      {"TokenPastTheLine", "/" + longest, 0, 0, 128, ""},
      {"WholeLineAtTheLimit", wholeLine, 1, 0, 0, wholeLine},
      {"WholeLinePastTheLimit", wholeLine + "y", 1, 0, 128, ""},
      {"WildcardRefused", "/home/*.txt", 0, 0, 104, "/home/*.txt"},
      {"QuestionMarkRefused", "/home/a?", 0, 0, 104, ""},
      {"ClassRefused", "/home/[ab]", 0, 0, 104, ""},
      {"WildcardsLiteral", "/home/*.txt", 0, 1, 0, "/home/*.txt"},
      {"Empty", "", 0, 0, 104, ""},
      {"EmptyQuotes", "\"\"", 0, 0, 104, ""},
  };
}

class FileListEntries : public ::testing::TestWithParam<EntryCase> {};

// The query's form: only the line feed ends a line.
TEST(FileListLines, KeepingTheCarriageReturnLeavesItInTheLine) {
  // With the "b" added below, the fourth line is one character past the limit even before its
  // carriage return, so dropping that cannot save it, unlike the line of atLimit before it.
  const std::string atLimit(BA_FILELIST_LINE_MAX, 'a'), past(BA_FILELIST_LINE_MAX, 'b');
  const std::string text = "/c\r\n \r\n" + atLimit + "\r\n" + past + "b\r\n/d\r";
  int lines = 0;
  std::vector<Read> r = readAll(text, &lines, true);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].rc, 0);
  EXPECT_EQ(r[0].line, "/c\r") << "the carriage return stays";
  EXPECT_EQ(r[1].rc, 0) << "a line of white space and a carriage return is blank";
  // Keeping the carriage return would need BA_FILELIST_LINE_MAX + 1 characters, more than the
  // buffer holds beside its terminating NUL, so the line is delivered without it.
  EXPECT_EQ(r[1].line, atLimit) << "a line that fits only without its carriage return";
  EXPECT_EQ(r[2].rc, 128) << "past the limit with its carriage return kept";
  EXPECT_EQ(r[3].rc, 0);
  EXPECT_EQ(r[3].line, "/d") << "a carriage return at the end of the file ends the line";
  EXPECT_EQ(lines, 5);
}

TEST_P(FileListEntries, TokenOrLine) {
  const EntryCase& c = GetParam();
  char entry[BA_FILELIST_LINE_MAX + 1];
  EXPECT_EQ(baFileListEntry(c.line.c_str(), c.quotesLiteral, c.wildLiteral, entry), c.rc);
  // A refused entry that names its object keeps it, for the refusal to name.
  if (c.rc == 0 || !c.entry.empty()) {
    EXPECT_EQ(entry, c.entry);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FileListEntries, ::testing::ValuesIn(entryCases()),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(FileListSpec, MarkedAsNamedByAFileList) {
  int rc = -1;
  fileSpec_t* f = baFileListSpec("/tmp/some file", &rc, 1);
  ASSERT_NE(f, nullptr) << rc;
  EXPECT_EQ(f->literalNames, 1);
  fmDeleteFileSpec(f);
}

}  // namespace

namespace {

// UTF-16 units of text (code points below 0x10000, or pairs given as two units).
std::string flUtf16(const std::vector<unsigned>& units, bool bigEndian) {
  // Each unit becomes two bytes in the chosen order: 0xFC gives FC 00 in little-endian order and
  // 00 FC in big-endian order. No byte order mark is added; callers put it in front themselves.
  std::string out;
  for (unsigned u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(FileListWide, DecodesUnitsAndPairsAndMarksBrokenOnesWithANul) {
  // The pair D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. A
  // broken unit turns into one NUL and the text after it survives; the line reader answers 104 for
  // a line with a NUL. Expected texts that hold a NUL need their explicit length.
  struct Row {
    const char* name;
    std::vector<unsigned> units;
    std::string want;
  } rows[] = {
      {"ASCII", {'/', 'a', '\n'}, "/a\n"},
      {"two-byte UTF-8", {0xFC}, "\xc3\xbc"},
      {"three-byte UTF-8", {0x20AC}, "\xe2\x82\xac"},
      {"a surrogate pair", {0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
      {"a lone high surrogate", {'a', 0xD83D, 'b'}, std::string("a\0b", 3)},
      {"a lone low surrogate", {0xDE00}, std::string("\0", 1)},
      {"a NUL character", {'x', 0}, std::string("x\0", 2)},
  };
  for (const Row& r : rows)
    for (bool be : {false, true}) {
      const std::string bytes = flUtf16(r.units, be);
      EXPECT_EQ(baFileListFromUtf16(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), be), r.want)
          << r.name << (be ? " big-endian" : " little-endian");
    }
  // Three bytes are one whole unit and half of another; the half is marked with a NUL just like a
  // broken surrogate.
  const unsigned char odd[] = {'a', 0, 'b'};
  EXPECT_EQ(baFileListFromUtf16(odd, sizeof odd, false), std::string("a\0", 2)) << "a trailing odd byte";
}

TEST(FileListWide, AListWithAMarkReadsAsUtf8LinesAndANarrowOneAsItIs) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zorflwide.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } rows[] = {
      {"UTF-16LE", std::string("\xff\xfe") + flUtf16({'/', 0xFC, '\n', '*', '\n', '/', 'b'}, false), {"/\xc3\xbc", "/b"}},
      {"UTF-16BE", std::string("\xfe\xff") + flUtf16({'/', 'a', '\r', '\n'}, true), {"/a"}},
      {"UTF-8 with a mark", "\xef\xbb\xbf/a\n/b\n", {"/a", "/b"}},
      {"narrow", "/a\n", {"/a"}},
  };
  for (const Row& r : rows) {
    const std::string path = tmpl + "/list";
    FILE* w = fopen(path.c_str(), "w");
    ASSERT_NE(w, nullptr);
    fwrite(r.bytes.data(), 1, r.bytes.size(), w);
    fclose(w);
    FILE* f = baOpenFileList(path.c_str());
    ASSERT_NE(f, nullptr) << r.name;
    std::vector<std::string> got;
    char line[BA_FILELIST_LINE_MAX + 1];
    int count = 0;
    // A refused line is recorded as its code in angle brackets, such as "<104>", so it shows in
    // the comparison instead of vanishing. The limit of 10 ends the loop if 121 never comes.
    for (int rc; (rc = baReadFileListLine(f, line, &count)) != 121 && got.size() < 10;) got.push_back(rc == 0 ? line : "<" + std::to_string(rc) + ">");
    fclose(f);
    EXPECT_EQ(got, r.lines) << r.name;
    // rmdir removes nothing but an empty folder, so the list has to go first.
    unlink(path.c_str());
  }
  EXPECT_EQ(baOpenFileList((tmpl + "/missing").c_str()), nullptr);
  rmdir(tmpl.c_str());
}

// What is left of a list is read (and logged) only with enhanced audit logging.
TEST(FileListLeft, ReadsTheRestOnlyWithAuditLogging) {
  clientOptions local;
  clientOptions* const had = optionsP;
  // The switch is set through the thread's options, so a local set is installed when the thread
  // has none.
  if (!optGetThreadOptionP()) optionsP = &local;
  clientOptions* o = optGetThreadOptionP();
  ASSERT_NE(o, nullptr);
  const int32_t saved = o->enhancedAuditLogging;
  const struct {
    int32_t audit;
    int nextRc;
  } rows[] = {{0, 0}, {1, 121}};
  // "/a" is read first. With auditing off the stream stays where it is and the next read gives
  // "/b"; with it on the rest has been consumed and the next read answers 121.
  for (const auto& r : rows) {
    std::string text = "/a\n/b\n* note\n/c\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    char line[BA_FILELIST_LINE_MAX + 1];
    int count = 0;
    ASSERT_EQ(baReadFileListLine(f, line, &count), 0);
    o->enhancedAuditLogging = r.audit;
    dumpFileListContent(f, 0, 0, line);
    o->enhancedAuditLogging = saved;
    EXPECT_EQ(baReadFileListLine(f, line, &count), r.nextRc) << r.audit;
    if (r.nextRc == 0) {
      EXPECT_STREQ(line, "/b");
    }
    fclose(f);
  }
  dumpFileListContent(nullptr, 0, 0, nullptr);  // no list: nothing to do
  // Put back before local goes out of scope, or optionsP would keep pointing at a dead object.
  optionsP = had;
}

}  // namespace
