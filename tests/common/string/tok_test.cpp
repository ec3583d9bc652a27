// Tokenizers and token utilities.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/string/DString.h"
#include "common/string/tokenizer.h"
#include "common/string/tokutil.h"

namespace {

// Turns each byte into one wide character without regard to the locale. That is right for ASCII
// only, so tables that go through it must not hold multibyte text.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Switches to a UTF-8 locale for one test; restores the previous one.
class Utf8Locale {
 public:
  // The name is copied at once, because a later setlocale call may overwrite the string that this
  // query returns.
  Utf8Locale() {
    const char* cur = std::setlocale(LC_ALL, nullptr);
    saved = cur ? cur : "C";
    // A missing locale is recorded and not reported as a failure; the tests look at ok and skip
    // themselves.
    ok = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  }
  // As a destructor this also runs when a test leaves early through GTEST_SKIP.
  ~Utf8Locale() { std::setlocale(LC_ALL, saved.c_str()); }
  bool ok;

 private:
  std::string saved;
};

// A word matches when it is a prefix of the keyword, in the same case, with at least min
// characters: "QU" passes with 1 and fails with 3. The complete keyword matches even if min is
// larger than its length, and an empty word fails even with min 0.
TEST(Abbrev, Table) {
  struct Row {
    const char *word, *keyword;
    int min, expect;
  } rows[] = {
      {"QU", "QUERY", 1, 1},     {"QU", "QUERY", 3, 0},      {"QUERY", "QUERY", 8, 1},
      {"", "QUERY", 0, 0},       {"QUERYX", "QUERY", 1, 0},  {"QX", "QUERY", 1, 0},
      {"qu", "QUERY", 1, 0},     {"QUE", "QUERY", 3, 1},     {"Q", "QUERY", 0, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Abbrev(r.word, r.keyword, r.min), r.expect) << r.word << "/" << r.keyword << "/" << r.min;
    EXPECT_EQ(Abbrev(widen(r.word).c_str(), widen(r.keyword).c_str(), r.min), r.expect)
        << "wide " << r.word << "/" << r.keyword << "/" << r.min;
  }
  EXPECT_EQ(Abbrev(static_cast<const char*>(nullptr), "QUERY", 1), 0);
}

// The size includes the terminator, so 3 leaves room for "al" and the cursor stops inside the word
// at "pha beta". With size 1 nothing fits, so the cursor does not move; a caller looping until the
// end would never finish.
TEST(GetToken, Table) {
  struct Row {
    const char* text;
    unsigned long size;
    const char* token;
    const char* rest;
  } rows[] = {
      {"   alpha beta", 100, "alpha", " beta"},
      {"   alpha beta", 3, "al", "pha beta"},
      {"alpha", 6, "alpha", ""},
      {"alpha", 5, "alph", "a"},
      {"\t\nx\ty", 10, "x", "\ty"},
      {"", 10, "", ""},
      {"    ", 10, "", ""},
      {"x", 1, "", "x"},
  };
  for (const Row& r : rows) {
    std::string text = r.text;
    char* cursor = text.data();
    // The old content proves that an empty token is written as an empty string and not just left
    // alone.
    char out[128] = "garbage";
    GetToken(&cursor, out, r.size);
    EXPECT_STREQ(out, r.token) << "'" << r.text << "' size " << r.size;
    EXPECT_STREQ(cursor, r.rest) << "'" << r.text << "' size " << r.size;

    std::wstring wtext = widen(r.text);
    wchar_t* wcursor = wtext.data();
    wchar_t wout[128] = L"garbage";
    GetToken(&wcursor, wout, r.size);
    EXPECT_EQ(std::wstring(wout), widen(r.token)) << "wide '" << r.text << "'";
    EXPECT_EQ(std::wstring(wcursor), widen(r.rest)) << "wide '" << r.text << "'";
  }
}

TEST(GetToken, KeepsMultibyteCharactersWhole) {
  Utf8Locale loc;
  if (!loc.ok) GTEST_SKIP() << "no UTF-8 locale";
  std::string text = "h\xC3\xA9llo";  // h, e-acute (2 bytes), llo
  char* cursor = text.data();
  char out[8];
  GetToken(&cursor, out, 3);  // room for 2 bytes: the e-acute does not fit after h
  EXPECT_STREQ(out, "h");
  EXPECT_STREQ(cursor, "\xC3\xA9llo");
  // The next call picks up the character that did not fit, so the two calls together return all
  // six bytes.
  GetToken(&cursor, out, 8);
  EXPECT_STREQ(out, "\xC3\xA9llo");
}

// One row serves the narrow and the wide test, which keeps both forms to the same rules.
struct QuotedRow {
  const char* name;
  const char* text;
  int rc;
  const char* token;
  const char* rest;  // cursor afterwards (only checked on success)
};

// A token that starts with a quote loses its quotes, while a quoted value after x= keeps them. One
// delimiter after the token is consumed: "  one   two" leaves two of its three blanks. A tab may
// follow a quoted word but not a quoted value. An apostrophe inside a word is ordinary text, but
// as the last character of the whole text it is an error. Each error leaves an empty token.
const QuotedRow kQuotedRows[] = {
    {"double-quoted words", "\"two words\" third", 0, "two words", "third"},
    {"single-quoted words", "  'one two' z", 0, "one two", "z"},
    {"quoted at the end", "\"a b\"", 0, "a b", ""},
    {"quoted then tab", "\"a b\"\tz", 0, "a b", "z"},
    {"empty quotes", "\"\"", 0, "", ""},
    {"closing quote then letter", "\"ab\"c", RC_QUOTE_ERROR, "", nullptr},
    {"no closing quote", "\"abc", RC_QUOTE_ERROR, "", nullptr},
    {"other quote does not close", "\"abc' d", RC_QUOTE_ERROR, "", nullptr},
    {"option with quoted value", "x=\"a b\" y", 0, "x=\"a b\"", "y"},
    {"quoted value at the end", "x='a b'", 0, "x='a b'", ""},
    {"quoted value then letter", "x=\"a b\"z", RC_QUOTE_ERROR, "", nullptr},
    {"quoted value then tab", "x=\"a b\"\tz", RC_QUOTE_ERROR, "", nullptr},
    {"quoted value not closed", "x=\"a b", RC_QUOTE_ERROR, "", nullptr},
    {"apostrophe inside a word", "it's fine", 0, "it's", "fine"},
    {"quote ends the text", "word'", RC_QUOTE_ERROR, "", nullptr},
    {"quote ends a word, not the text", "word' x", 0, "word'", "x"},
    {"plain word", "plain", 0, "plain", ""},
    {"plain words", "  one   two", 0, "one", "  two"},
    {"tab delimiter", "a\tb", 0, "a", "b"},
    {"only white space", "   \t ", 0, "", ""},
    {"empty text", "", 0, "", ""},
};

TEST(GetQuotedToken, NarrowTable) {
  for (const QuotedRow& r : kQuotedRows) {
    std::string text = r.text;
    char* cursor = text.data();
    // Filled with x, so that an empty token on an error shows a terminator written by the call.
    std::vector<char> out(kQuotedTokenMax + 1, 'x');
    EXPECT_EQ(GetQuotedToken(&cursor, out.data()), r.rc) << r.name;
    EXPECT_STREQ(out.data(), r.token) << r.name;
    if (r.rest) {
      EXPECT_STREQ(cursor, r.rest) << r.name;
    }
  }
}

TEST(GetQuotedToken, WideTable) {
  for (const QuotedRow& r : kQuotedRows) {
    std::wstring text = widen(r.text);
    wchar_t* cursor = text.data();
    std::vector<wchar_t> out(kQuotedTokenMax + 1, L'x');
    EXPECT_EQ(GetQuotedToken(&cursor, out.data()), r.rc) << r.name;
    EXPECT_EQ(std::wstring(out.data()), widen(r.token)) << r.name;
    if (r.rest) {
      EXPECT_EQ(std::wstring(cursor), widen(r.rest)) << r.name;
    }
  }
}

// A token may have 1,279 characters by default, not counting quotes. When a text is both too long
// and unclosed, the length error wins: 1,279 characters without a closing quote give
// RC_QUOTE_ERROR, and 1,280 give RC_TOKEN_TOO_LONG.
TEST(GetQuotedToken, LengthLimits) {
  struct Row {
    const char* name;
    std::string text;
    int rc;
  } rows[] = {
      {"quoted 1279", "\"" + std::string(1279, 'a') + "\"", 0},
      {"quoted 1280", "\"" + std::string(1280, 'a') + "\"", RC_TOKEN_TOO_LONG},
      {"unclosed 1279", "\"" + std::string(1279, 'a'), RC_QUOTE_ERROR},
      {"unclosed 1280", "\"" + std::string(1280, 'a'), RC_TOKEN_TOO_LONG},
      {"plain 1279", std::string(1279, 'b') + " c", 0},
      {"plain 1280", std::string(1280, 'b'), RC_TOKEN_TOO_LONG},
  };
  for (Row& r : rows) {
    char* cursor = r.text.data();
    std::vector<char> out(kQuotedTokenMax + 1);
    int rc = GetQuotedToken(&cursor, out.data());
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(std::string(out.data()).size(), rc == 0 ? 1279u : 0u) << r.name;
  }
}

// A caller with tokens of its own length (a file list's 1,536) gets them whole.
TEST(GetQuotedToken, ACallersOwnLimit) {
  constexpr size_t kLimit = 1536;
  struct Row {
    const char* name;
    std::string text;
    int rc;
    size_t length;
  } rows[] = {
      {"quoted 1280", "\"" + std::string(1280, 'a') + "\"", 0, 1280},
      {"quoted at the limit", "\"" + std::string(kLimit, 'a') + "\" x", 0, kLimit},
      {"quoted past the limit", "\"" + std::string(kLimit + 1, 'a') + "\"", RC_TOKEN_TOO_LONG, 0},
      {"unclosed past the limit", "\"" + std::string(kLimit + 1, 'a'), RC_TOKEN_TOO_LONG, 0},
      {"unclosed within the limit", "\"" + std::string(1400, 'a'), RC_QUOTE_ERROR, 0},
      {"plain at the limit", std::string(kLimit, 'b'), 0, kLimit},
      {"plain past the limit", std::string(kLimit + 1, 'b'), RC_TOKEN_TOO_LONG, 0},
  };
  // The rows are not const, because the cursor needs a writable pointer into the text.
  for (Row& r : rows) {
    char* cursor = r.text.data();
    // The limit counts characters only, so the buffer needs one more element for the terminator.
    std::vector<char> out(kLimit + 1);
    EXPECT_EQ(GetQuotedToken(&cursor, out.data(), kLimit), r.rc) << r.name;
    EXPECT_EQ(std::string(out.data()).size(), r.length) << r.name;
  }
}

// Words match regardless of case, and "ye" and "non" are accepted along with the full words. "O"
// could begin either "on" or "off" and matches neither. Extra text spoils a match, as in "NOX" and
// "YES NO".
TEST(UtilParseToggle, Table) {
  struct Row {
    const char* word;
    int expect;
  } rows[] = {
      {"youbetcha", 1}, {"Off", 0},  {"10-4", 1},   {"maybe", kToggleNoMatch}, {"yes", 1},
      {"Y", 1},         {"ye", 1},   {"no", 0},     {"N", 0},                  {"non", 0},
      {"1", 1},         {"0", 0},    {"O", kToggleNoMatch},  {"NOX", kToggleNoMatch},
      {"", kToggleNoMatch},          {"YES NO", kToggleNoMatch},
      {"bodacious", 1}, {"bogus", 0},
  };
  for (const Row& r : rows) {
    int yes = 1, no = 0;
    EXPECT_EQ(utilParseToggle(r.word, yes, no), r.expect) << "'" << r.word << "'";
  }
  // Overlong words are simply no match; they are not cut down to something that might fit.
  EXPECT_EQ(utilParseToggle(std::string(29, 'Y').c_str(), 1, 0), kToggleNoMatch);
  EXPECT_EQ(utilParseToggle(std::string(40, 'Y').c_str(), 1, 0), kToggleNoMatch);
  // The result is the caller's own value for yes or no, not a fixed 1 or 0.
  EXPECT_EQ(utilParseToggle("on", 7, 8), 7);
  EXPECT_EQ(utilParseToggle("false", 7, 8), 8);
}

// Neighbouring delimiters never produce an empty token. With returnDelims set, each delimiter is a
// token of its own, so "a,,b" gives four tokens and not two.
TEST(DStringTokenizer, Table) {
  struct Row {
    const char* name;
    const char* text;
    const char* delims;
    int returnDelims;
    std::vector<std::string> tokens;
  } rows[] = {
      {"double delimiter", "a,,b", ",", 0, {"a", "b"}},
      {"double delimiter returned", "a,,b", ",", 1, {"a", ",", ",", "b"}},
      {"leading and trailing", ",,a,b,,", ",", 0, {"a", "b"}},
      {"leading returned", ",a", ",", 1, {",", "a"}},
      {"several delimiters", "x y;z", " ;", 0, {"x", "y", "z"}},
      {"no delimiter in text", "word", ",", 0, {"word"}},
      {"empty text", "", ",", 0, {}},
      {"only delimiters", ",,,", ",", 0, {}},
      {"no delimiters", "a,b", "", 0, {"a,b"}},
  };
  for (const Row& r : rows) {
    DStringTokenizer tk(DString(r.text), DString(r.delims), r.returnDelims);
    EXPECT_EQ(tk.countTokens(), static_cast<int>(r.tokens.size())) << r.name;
    for (size_t i = 0; i < r.tokens.size(); ++i)
      EXPECT_STREQ(tk.nextToken().getAsString(), r.tokens[i].c_str()) << r.name << " token " << i;
    // An empty string marks the end. It cannot be mistaken for a token, since tokens have at least
    // one character.
    EXPECT_EQ(tk.nextToken().isEmpty(), 1) << r.name << ": empty at the end";
    EXPECT_EQ(tk.countTokens(), static_cast<int>(r.tokens.size())) << r.name << " at the end";
  }
}

TEST(DStringTokenizer, CountIgnoresPosition) {
  DStringTokenizer tk(DString("one two three four"), DString(" "), 0);
  EXPECT_STREQ(tk.nextToken().getAsString(), "one");
  EXPECT_STREQ(tk.nextToken().getAsString(), "two");
  // Two tokens are already read, yet the count covers the whole text. It cannot serve as the
  // number still to come.
  EXPECT_EQ(tk.countTokens(), 4);
  EXPECT_STREQ(tk.nextToken().getAsString(), "three");
}

TEST(DStringTokenizer, IsDelim) {
  DStringTokenizer tk(DString("a"), DString(",;"), 0);
  EXPECT_EQ(tk.isDelim(","), 1);
  // Only the first character is examined, so what follows the semicolon does not matter. An empty
  // text has no first character and is no delimiter.
  EXPECT_EQ(tk.isDelim(";x"), 1);
  EXPECT_EQ(tk.isDelim("a"), 0);
  EXPECT_EQ(tk.isDelim(""), 0);
}

TEST(DStringTokenizer, TextStaysSharedWhileOriginalChanges) {
  DString text("p q");
  DStringTokenizer tk(text, DString(" "), 0);
  // Giving the original a new value must not reach the tokenizer, which goes on with the text it
  // was built from.
  text = "changed entirely";
  EXPECT_STREQ(tk.nextToken().getAsString(), "p");
  EXPECT_STREQ(tk.nextToken().getAsString(), "q");
}

// In the character forms a byte without a printable character becomes a dot, so 0x7E is '=' read
// as EBCDIC and '~' read as ASCII. The dump form puts a blank after four bytes. An unknown form
// number such as 9 gives the same result as the automatic one here.
TEST(PrintStr, FormsTable) {
  const unsigned char bytes[] = {0x41, 0x00, 0x7E, 0xC1, 0x0A};
  struct Row {
    int form;
    const char* expect;
  } rows[] = {
      {CHARFORM_EBCDIC, "..=A."}, {CHARFORM_ASCII, "A.~.."}, {CHARFORM_HEX, "41007EC10A"},
      {CHARFORM_HEXDUMP, "41007EC1 0A"}, {CHARFORM_AUTO, "A.~.."}, {9, "A.~.."},
  };
  for (const Row& r : rows) {
    char buf[64];
    PrintStrToBuf(buf, bytes, sizeof bytes, r.form);
    EXPECT_STREQ(buf, r.expect) << "form " << r.form;
  }
  char buf[8] = "x";
  // A length of 0 still terminates the buffer, which held "x" before.
  PrintStrToBuf(buf, bytes, 0, CHARFORM_HEX);
  EXPECT_STREQ(buf, "");
}

// The index is the EBCDIC code and the entry its counterpart. Entries go above 127, so they have
// to be read as unsigned values.
TEST(PrintStr, EbcdicTable) {
  EXPECT_EQ(ebcdictoascii[0xC1], 'A');
  EXPECT_EQ(ebcdictoascii[0xE9], 'Z');
  EXPECT_EQ(ebcdictoascii[0x81], 'a');
  EXPECT_EQ(ebcdictoascii[0xF0], '0');
  EXPECT_EQ(ebcdictoascii[0x40], ' ');
  EXPECT_EQ(ebcdictoascii[0x4B], '.');
  EXPECT_EQ(ebcdictoascii[0xFF], 255);
  EXPECT_EQ(ebcdictoascii[0x04], 207);
}

TEST(PrintStr, HexDumpOf40Bytes) {
  unsigned char bytes[40];
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<unsigned char>(i);
  // Each group of four bytes is followed by a blank, and after 32 bytes a newline comes behind
  // that blank. The last group has neither, so the text ends right after 27.
  const char* expect =
      "00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F \n"
      "20212223 24252627";
  // Three characters per byte plus the terminator make 121. The dump itself needs 73 for the first
  // line, 17 for the second and the terminator, 91 together.
  char buf[3 * 40 + 1];
  PrintStrToBuf(buf, bytes, 40, CHARFORM_HEXDUMP);
  EXPECT_STREQ(buf, expect);
}

TEST(PrintStr, AutoFormTurnsHexForMultibyte) {
  // The object must live until the end of the test, because the automatic form depends on the
  // locale during both calls.
  Utf8Locale loc;
  if (!loc.ok) GTEST_SKIP() << "no UTF-8 locale";
  const unsigned char accented[] = {'a', 0xC3, 0xA9};
  const unsigned char plain[] = {'a', 'b'};
  char buf[16];
  PrintStrToBuf(buf, accented, 3, CHARFORM_AUTO);
  // One multibyte character turns the entire output to hex, including the plain a in front of it.
  EXPECT_STREQ(buf, "61C3A9");
  PrintStrToBuf(buf, plain, 2, CHARFORM_AUTO);
  EXPECT_STREQ(buf, "ab");
}

}  // namespace
