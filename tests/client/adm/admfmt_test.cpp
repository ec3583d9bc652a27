// The layout of administrative responses over record streams built by hand from their
// tables: wrapping, aligned tables with headings and continuation lines, the list
// layout, comma- and tab-delimited rows, item types, event lines and end records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/adm/admfmt.h"
#include "client/adm/admglob.h"
#include "common/nls/nlcat.h"
#include "tests/common/catalogue_text.h"

void AdmTestCatalogue();

namespace {

using Bytes = std::vector<unsigned char>;
using testcat::Msg;

void LoadCatalogue() { AdmTestCatalogue(); }

void U16(Bytes* b, unsigned v) {
  b->push_back(static_cast<unsigned char>(v >> 8));
  b->push_back(static_cast<unsigned char>(v));
}
void U32(Bytes* b, uint32_t v) {
  U16(b, v >> 16);
  U16(b, v & 0xFFFF);
}
void Raw(Bytes* b, const std::string& s) { b->insert(b->end(), s.begin(), s.end()); }

// Kind 1 or 4: the length and the text.
Bytes Text(const std::string& s, unsigned char kind = 1) {
  Bytes b = {kind};
  U16(&b, static_cast<unsigned>(s.size()));
  Raw(&b, s);
  return b;
}
Bytes End(unsigned rc, uint32_t count) {
  Bytes b = {0xFF};
  U16(&b, rc);
  U32(&b, count);
  return b;
}
struct Col {
  std::string head;
  unsigned width;
  unsigned char align;
};
// An item: the 6-byte header (type, two bytes not read, scale, length) and its data.
Bytes Item(unsigned char type, const Bytes& data, unsigned char scale = 0) {
  Bytes b = {type, 0, 0, scale};
  U16(&b, static_cast<unsigned>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes Str(const std::string& s) { return Item(1, Bytes(s.begin(), s.end())); }
Bytes Num(uint32_t v, unsigned char type = 2) {
  Bytes d;
  U32(&d, v);
  return Item(type, d);
}
Bytes Dec(const std::string& s, unsigned char scale) { return Item(4, Bytes(s.begin(), s.end()), scale); }
Bytes Skip() { return Bytes{0xFD, 0, 0, 0, 0, 0}; }
// An aggregate: its header, its items, the end of its items.
Bytes Agg(std::initializer_list<Bytes> items) {
  Bytes b = {0, 0, 0, 0, 0, 0};
  for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
  b.insert(b.end(), {0xFE, 0, 0, 0, 0, 0});
  return b;
}
Bytes Table(const std::string& title, const std::vector<Col>& cols, const std::vector<std::vector<Bytes>>& rows) {
  Bytes b = {2};
  U16(&b, static_cast<unsigned>(cols.size()));
  U16(&b, static_cast<unsigned>(title.size()));
  Raw(&b, title);
  for (const Col& c : cols) {
    U16(&b, c.width);
    b.push_back(c.align);
    U16(&b, static_cast<unsigned>(c.head.size()));
    Raw(&b, c.head);
  }
  for (const auto& r : rows)
    for (const Bytes& i : r) b.insert(b.end(), i.begin(), i.end());
  b.insert(b.end(), {0xFF, 0, 0, 0, 0, 0});
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

int gCols = 80;
void fixedScreen(int* rows, int* cols) {
  *rows = 0;
  *cols = gCols;
}

struct Layout {
  int displayMode = 0;
  bool comma = false, tab = false;
  int cols = 80;
  uint16_t chunk = 32764;
};

// The text one response prints, and its result.
std::string Render(const Bytes& stream, const Layout& l = {}, int* result = nullptr) {
  LoadCatalogue();
  adm::ResetState();
  adm::mode = adm::MODE_CONSOLE;  // no paging
  adm::displayMode = l.displayMode;
  adm::commadelim = l.comma;
  adm::tabdelim = l.tab;
  adm::quietmode = 1;
  adm::fileout = 1;
  FILE* f = tmpfile();
  adm::outfileStream = f;
  gCols = l.cols;
  adm::gScreenSize = fixedScreen;
  adm::admMemStream m;
  m.data = stream.data();
  m.size = stream.size();
  m.chunk = l.chunk;
  adm::FMTANCHOR a;
  adm::admUseMemStream(&a, &m);
  int rc = adm::ProcessResponse(&a, nullptr);
  if (result) *result = rc;
  EXPECT_EQ(m.at, m.size) << "the whole stream is read";
  adm::outfileStream = nullptr;
  adm::fileout = 0;
  std::string out;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

std::string S(size_t n) { return std::string(n, ' '); }

struct WrapCase {
  const char* name;
  std::string text;
  int width;
  std::string lines;
};

TEST(AdmWrap, TextsBreakAtBlanksTildesAndWithTheContinuationCharacter) {
  const WrapCase cases[] = {
      {"fits", "hello world", 20, "hello world\n"},
      {"a full line drops the blank after it", "aaaa bbbb cccc", 9, "aaaa bbbb\ncccc\n"},
      {"a long word is split with a hyphen", "abcdefghij", 4, "abc-\ndef-\nghij\n"},
      {"a blank in the first half does not cut", "ab cdefgh", 6, "ab cd-\nefgh\n"},
      {"a blank at half the width cuts", "abc defgh", 6, "abc\ndefgh\n"},
      {"a tilde ends the line", "one~two", 20, "one\ntwo\n"},
      {"backslash tilde prints a tilde", "a\\~b", 20, "a~b\n"},
      {"a backslash two bytes from the end is no escape", "a\\~", 20, "a\\\n"},
      {"leading blanks stay", "  x", 5, "  x\n"},
      {"width one still moves on", "abc", 1, "a\nb\nc\n"},
  };
  for (const WrapCase& c : cases) {
    std::string out;
    ASSERT_EQ(adm::WrapText(c.text, c.width, &out), 0) << c.name;
    EXPECT_EQ(out, c.lines) << c.name;
  }
  std::string out;
  EXPECT_EQ(adm::WrapText("x", 0, &out), -1);
}

const std::vector<Col> kCols = {{"Name", 5, 1}, {"Qty", 4, 2}};
const std::vector<std::vector<Bytes>> kRows = {{Str("abc"), Num(7)}, {Str("abcdefgh"), Num(12)}};

TEST(AdmTable, AnAlignedTableWithTheGapThatFitsAndAContinuationLine) {
  Layout l;
  l.cols = 14;  // 5 + 4 and a gap of 5 fit exactly
  EXPECT_EQ(Render(Cat({Table("T", kCols, kRows), End(0, 2)}), l),
            "T\n\nName" + S(7) + "Qty\n-----" + S(5) + "----\nabc" + S(10) + "7\nabcd-" + S(7) + "12\n efgh" + S(9) +
                "\n" + Msg(8003, 2u));
}

TEST(AdmTable, OneColumnTooWideGivesTheListOrATableWithoutGaps) {
  Layout l;
  l.cols = 9;
  const std::vector<std::vector<Bytes>> rows = {{Str("abc"), Num(7)}, {Str("xy"), Num(12)}};
  EXPECT_EQ(Render(Cat({Table("T", kCols, rows), End(0, 2)}), l),
            "T\n\nName: abc\n Qty: 7\n\nName: xy\n Qty: 12\n\n" + Msg(8003, 2u));
  l.displayMode = 1;
  EXPECT_EQ(Render(Cat({Table("T", kCols, rows), End(0, 0)}), l),
            "T\n\nName  Qty\n---------\nabc     7\nxy     12\n");
}

TEST(AdmTable, AHeadingWiderThanItsColumnWrapsBetweenWords) {
  Layout l;
  l.cols = 40;
  const std::vector<Col> cols = {{"Days Since Access", 4, 2}};
  EXPECT_EQ(Render(Cat({Table("", cols, {{Num(3)}}), End(0, 0)}), l),
            "\n  Days\n Since\nAccess\n------\n     3\n");
}

TEST(AdmTable, CommaAndTabDelimitedRows) {
  const std::vector<std::vector<Bytes>> rows = {{Str("a,b"), Num(7)}, {Str("x"), Skip()}};
  Layout l;
  l.comma = true;
  EXPECT_EQ(Render(Cat({Table("T", kCols, rows), End(0, 0)}), l), "\"a,b\",7\nx,\n");
  l.comma = false;
  l.tab = true;
  EXPECT_EQ(Render(Cat({Table("T", kCols, rows), End(0, 0)}), l), "a,b\t7\nx\t\n");
}

TEST(AdmTable, EmptyDelimitedCellsKeepTheirPlaceBetweenSeparators) {
  const std::vector<Col> cols = {{"A", 5, 1}, {"B", 5, 1}, {"C", 5, 1}};
  const std::string big(3000, 'v');
  const std::vector<std::vector<Bytes>> rows = {
      {Skip(), Str("b"), Skip()}, {Str("a"), Str(""), Str("c")}, {Str(big), Skip(), Str("c")}};
  Layout l;
  l.comma = true;
  EXPECT_EQ(Render(Cat({Table("", cols, rows), End(0, 0)}), l), ",b,\na,,c\n\"" + big + "\",,c\n");
  l.comma = false;
  l.tab = true;
  EXPECT_EQ(Render(Cat({Table("", cols, {rows[0], rows[1]}), End(0, 0)}), l), "\tb\t\na\t\tc\n");
}

TEST(AdmTable, AnAggregateJoinsItsItemsWithOneBlankAndWrapsInItsColumn) {
  const std::vector<Col> cols = {{"A", 6, 1}};
  Layout l;
  l.comma = true;
  EXPECT_EQ(Render(Cat({Table("", cols,
                              {{Agg({Str("a"), Num(12), Str("z")})},
                               {Agg({Skip(), Str("a")})},
                               {Agg({Str("a"), Skip(), Str("b")})}}),
                        End(0, 0)}),
                   l),
            "a 12 z\n a\na  b\n");
  l.comma = false;
  l.cols = 40;
  l.displayMode = 1;
  EXPECT_EQ(Render(Cat({Table("", cols, {{Agg({Str("abc"), Str("defg")})}}), End(0, 0)}), l),
            "\nA     \n------\nabc   \n defg \n");
}

TEST(AdmTable, ADelimitedValueLongerThanTheLineComesOutWholeInQuotes) {
  const std::string big(3000, 'v');
  Layout l;
  l.comma = true;
  EXPECT_EQ(Render(Cat({Table("", kCols, {{Str(big + " " + big), Num(1)}}), End(0, 0)}), l),
            "\"" + big + " " + big + "\",1\n");
}

TEST(AdmTable, DecimalsRoundHalfAwayFromZero) {
  Layout l;
  l.comma = true;
  const std::vector<Col> cols = {{"V", 10, 2}};
  EXPECT_EQ(Render(Cat({Table("", cols, {{Dec("12.345", 2)}, {Dec("-0.125", 2)}, {Dec("7", 0)}}), End(0, 0)}), l),
            "12.35\n-0.13\n7\n");
}

TEST(AdmTable, IntegersWiderThanTheirColumnContinue) {
  Layout l;
  l.cols = 40;
  l.displayMode = 1;
  const std::vector<Col> cols = {{"N", 2, 1}};
  EXPECT_EQ(Render(Cat({Table("", cols, {{Num(static_cast<uint32_t>(-45), 3)}}), End(0, 0)}), l),
            "\nN \n--\n-4\n 5\n");
}

TEST(AdmRecords, ShortTextsShareALineAndAnEventCarriesItsIdentifier) {
  EXPECT_EQ(Render(Cat({Text("ab"), Text("cd", 4), End(0, 0)})), "abcd\n");
  Bytes ev = {5};
  ev.insert(ev.end(), 4, 0);
  U32(&ev, 3);
  ev.insert(ev.end(), 7, 0);
  const std::string node = "NODE1", msg = "QJE00001 started";
  unsigned off = 0;
  for (int k = 0; k < 9; ++k) {
    const unsigned len = k == 1 ? static_cast<unsigned>(node.size()) : k == 8 ? static_cast<unsigned>(msg.size()) : 0;
    U16(&ev, off);
    U16(&ev, len);
    off += len;
  }
  Raw(&ev, node);
  Raw(&ev, msg);
  auto label = [](unsigned n) {
    std::string t = Msg(n);
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
  };
  const std::string line = "QJE00001 (" + label(14985) + ": 3, " + label(14986) + ": NODE1)  started\n";
  EXPECT_EQ(Render(Cat({ev, End(0, 1)})), line + Msg(8003, 1u));
  int rc = 0;
  EXPECT_EQ(Render(Cat({Text("No match."), End(11, 0)}), {}, &rc), "No match.\n");
  EXPECT_EQ(rc, 11);
}

std::string readBack(FILE* f) {
  std::string out;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

TEST(AdmRecords, AScreenOnlyTextIsShownWhileTheOutputIsRedirected) {
  LoadCatalogue();
  adm::ResetState();
  adm::mode = adm::MODE_CONSOLE;
  adm::quietmode = 1;
  adm::fileout = 1;
  FILE* screen = tmpfile();
  FILE* redirected = tmpfile();
  adm::outfileStream = screen;
  adm::redirectfileout = redirected;
  adm::redirectlevel = 0;
  gCols = 80;
  adm::gScreenSize = fixedScreen;
  const Bytes s = Cat({Text("to the file~"), Text("to the screen~", 4), End(0, 1)});
  adm::admMemStream m;
  m.data = s.data();
  m.size = s.size();
  adm::FMTANCHOR a;
  adm::admUseMemStream(&a, &m);
  EXPECT_EQ(adm::ProcessResponse(&a, nullptr), 0);
  adm::outfileStream = adm::redirectfileout = nullptr;
  adm::fileout = 0;
  adm::redirectlevel = -1;
  EXPECT_EQ(readBack(screen), "to the screen\n\n");
  EXPECT_EQ(readBack(redirected), "to the file\n\n" + Msg(8003, 1u));
}

TEST(AdmRecords, TheStreamMayBeCutAnywhereAcrossVerbs) {
  Layout whole;
  whole.cols = 14;
  Layout cut = whole;
  cut.chunk = 3;
  const Bytes s = Cat({Text("x"), Table("T", kCols, kRows), End(0, 2)});
  EXPECT_EQ(Render(s, cut), Render(s, whole));
}

TEST(AdmRecords, ATruncatedStreamEndsTheResponseWithTheReadFailure) {
  Bytes s = Table("T", kCols, kRows);
  s.resize(s.size() - 9);
  int rc = 0;
  Render(s, {}, &rc);
  EXPECT_NE(rc, 0);
}

}  // namespace
