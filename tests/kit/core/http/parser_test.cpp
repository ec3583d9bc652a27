// The HTTP response parser on a table of raw replies at and just past its limits,
// the header map's rules, the dumps and stripHeaders.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "http_server_util.h"
#include "kit/core/http/ntxhttpparser.h"
#include "kit_trace.h"

namespace {

// Gives n header lines with distinct names, so the header map's dropping of duplicates cannot
// lower the count. The empty line that ends the head is left to the caller; 0 gives an empty
// string.
std::string headers(int n) {
  std::string h;
  for (int i = 0; i < n; ++i) h += "H" + std::to_string(i) + ": v\r\n";
  return h;
}

// One raw reply and what the parser must make of it. When ok is false the fields after it are not
// looked at, so failing rows leave them out. An empty headers list means the map is not compared,
// not that it must be empty; headers_31 relies on this.
struct ParseCase {
  const char* name;
  std::string reply;
  bool ok;
  unsigned major = 0, minor = 0, status = 0;
  std::vector<std::pair<std::string, std::string>> headers = {};  // all of them, in map order
  std::string body = "";
};

// The length is given because the bytes hold NULs; built from the bare literal, the string would
// end after four bytes.
const std::string kBinaryBody("\x30\x03\x0a\x01\x00\x00zz", 8);

std::vector<ParseCase> parseCases() {
  std::vector<ParseCase> c;
  // Names come back in lower case and values keep the blank after the colon, so the expected value
  // starts with a space.
  c.push_back({"ocsp_reply", "HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\n\r\n" + kBinaryBody, true, 1,
               1, 200, {{"content-type", " application/ocsp-response"}}, kBinaryBody});
  c.push_back({"lower_case_protocol", "http/1.0 404 Not Found\r\n\r\n", true, 1, 0, 404});
  c.push_back({"space_before_slash", "HTTP /1.1 200 OK\r\n\r\n", false});
  c.push_back({"space_before_dot", "HTTP/1 .1 200 OK\r\n\r\n", false});
  c.push_back({"space_after_dot", "HTTP/1. 1 200 OK\r\n\r\n", false});
  c.push_back({"status_without_reason", "HTTP/1.1 204\r\n\r\n", true, 1, 1, 204});
  // The r's follow 200 directly, so the number ends at the first letter and the rest counts as the
  // reason. 255 characters pass and the next row's 256 fail.
  c.push_back({"reason_of_255", "HTTP/1.1 200" + std::string(255, 'r') + "\r\n\r\n", true, 1, 1, 200});
  c.push_back({"reason_of_256", "HTTP/1.1 200" + std::string(256, 'r') + "\r\n\r\n", false});
  c.push_back({"first_value_wins", "HTTP/1.1 200 OK\r\nX-Dup: 1\r\nx-dup: 2\r\n\r\n", true, 1, 1, 200, {{"x-dup", " 1"}}});
  // The limit on the header count lies between this row and the next: 31 are taken, 32 make the
  // whole parse fail.
  c.push_back({"headers_31", "HTTP/1.1 200 OK\r\n" + headers(31) + "\r\n", true, 1, 1, 200});
  c.push_back({"headers_32", "HTTP/1.1 200 OK\r\n" + headers(32) + "\r\n", false});
  c.push_back({"name_of_2047", "HTTP/1.1 200 OK\r\n" + std::string(2047, 'n') + ": v\r\n\r\n", true, 1, 1, 200,
               {{std::string(2047, 'n'), " v"}}});
  c.push_back({"name_of_2048", "HTTP/1.1 200 OK\r\n" + std::string(2048, 'n') + ": v\r\n\r\n", false});
  // A colon followed at once by CR LF fails the parse, while the single blank of the next row is a
  // valid value.
  c.push_back({"empty_value_fails", "HTTP/1.1 200 OK\r\nX:\r\nY: 1\r\n\r\nb", false});
  c.push_back({"one_space_value", "HTTP/1.1 200 OK\r\nX: \r\n\r\n", true, 1, 1, 200, {{"x", " "}}});
  // A line with a name and no colon ends the head at its own CR LF. What follows is body, even
  // text such as "B: 2" that looks like a header.
  c.push_back({"name_only_ends_the_head", "HTTP/1.1 200 OK\r\nA: 1\r\nLoneName\r\nB: 2\r\n\r\nrest", true, 1, 1, 200,
               {{"a", " 1"}}, "B: 2\r\n\r\nrest"});
  // A line that starts with blanks is not joined to the value above it; the blanks are skipped and
  // the line is read as a header of its own.
  c.push_back({"continuation_is_a_header", "HTTP/1.1 200 OK\r\nA: 1\r\n  B: 2\r\n\r\n", true, 1, 1, 200,
               {{"a", " 1"}, {"b", " 2"}}});
  c.push_back({"continuation_two_words", "HTTP/1.1 200 OK\r\nA: 1\r\n two words\r\n\r\n", false});
  // The rule of name_only_ends_the_head with a leading blank: "word" ends the head, so the CR LF
  // of the empty line after it already belongs to the body.
  c.push_back({"continuation_lone_word", "HTTP/1.1 200 OK\r\nA: 1\r\n word\r\n\r\nx", true, 1, 1, 200, {{"a", " 1"}},
               "\r\nx"});
  c.push_back({"no_empty_line", "HTTP/1.1 200 OK\r\nA: 1\r\n", false});
  c.push_back({"cut_in_the_head", "HTTP/1.1 200 OK\r\nA: 1", false});
  c.push_back({"cut_in_the_status", "HTTP/1.1 200", false});
  c.push_back({"lone_lf_after_status", "HTTP/1.1 200 OK\n\n", false});
  // A bare LF does not end a value, so "B: 2" stays inside the value of A and no header b appears.
  c.push_back({"lone_lf_in_value", "HTTP/1.1 200 OK\r\nA: 1\nB: 2\r\n\r\n", true, 1, 1, 200, {{"a", " 1\nB: 2"}}});
  c.push_back({"nul_in_status_line", std::string("HTTP/1.1 2\0" "00 OK\r\n\r\n", 19), false});
  c.push_back({"nul_in_header_line", std::string("HTTP/1.1 200 OK\r\nA: \0\r\n\r\n", 25), false});
  // The status is kept in 16 bits: 70000 - 65536 = 4464. The far larger number of the next row is
  // refused instead of being cut down.
  c.push_back({"status_70000", "HTTP/1.1 70000 X\r\n\r\n", true, 1, 1, 4464});
  c.push_back({"status_3000000000", "HTTP/1.1 3000000000 X\r\n\r\n", false});
  c.push_back({"leading_blanks", " \tHTTP/1.1   200 OK\r\n\r\n", true, 1, 1, 200});
  c.push_back({"not_http", "FTP/1.1 200 OK\r\n\r\n", false});
  c.push_back({"empty", "", false});
  // 65537 is 65536 + 1, so the major version comes out as 1.
  c.push_back({"version_low_16_bits", "HTTP/65537.2 200 OK\r\n\r\n", true, 1, 2, 200});
  c.push_back({"name_with_high_bytes", "HTTP/1.1 200 OK\r\n\xc3\xa9t\xc3\xa9: v\r\n\r\n", true, 1, 1, 200,
               {{"\xc3\xa9t\xc3\xa9", " v"}}});
  // The length 22 is 19 bytes of head plus 3 of body.
  c.push_back({"body_with_nul_bytes", std::string("HTTP/1.1 200 OK\r\n\r\n\0\0\x01", 22), true, 1, 1, 200, {},
               std::string("\0\0\x01", 3)});
  return c;
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReplyGivesItsParts) {
  const ParseCase& pc = GetParam();
  NTXHttpResponse r;
  NTXBuffer data = textBuffer(pc.reply);
  NTXHttpResponseParser parser;
  const bool ok = parser.parseHttpResponse(r, data);
  ASSERT_EQ(ok, pc.ok) << pc.name;
  EXPECT_EQ(bufferText(data), pc.reply) << "the data buffer is not changed";
  if (!ok) return;
  EXPECT_EQ(r.getMajorVersion(), pc.major) << pc.name;
  EXPECT_EQ(r.getMinorVersion(), pc.minor) << pc.name;
  EXPECT_EQ(r.getStatusCode(), pc.status) << pc.name;
  if (!pc.headers.empty()) {
    std::vector<std::pair<std::string, std::string>> got;
    // The value's size is passed along so that a NUL inside it would not shorten the comparison.
    for (const auto& h : r.getHeaders()) got.emplace_back(h.first.c_str(), std::string(h.second.c_str(), h.second.size()));
    EXPECT_EQ(got, pc.headers) << pc.name;
  }
  EXPECT_EQ(bufferText(r.getBody()), pc.body) << pc.name;
}

// The row's name becomes part of the test's name, so a new row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Parser, Parse, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(HttpParser, HeaderCountOfFailureIsTraced) {
  KitTraceCapture trace;
  NTXHttpResponse r;
  NTXBuffer data = textBuffer("HTTP/1.1 200 OK\r\n" + headers(32) + "\r\n");
  NTXHttpResponseParser parser;
  EXPECT_FALSE(parser.parseHttpResponse(r, data));
  EXPECT_EQ(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_EXCEPTION, "SensibleNumberOfHttpHeaders Exceeded"), 1);
}

TEST(HttpParser, LongNameFailureIsTraced) {
  KitTraceCapture trace;
  NTXHttpResponse r;
  NTXBuffer data = textBuffer("HTTP/1.1 200 OK\r\n" + std::string(2048, 'n') + ": v\r\n\r\n");
  NTXHttpResponseParser parser;
  EXPECT_FALSE(parser.parseHttpResponse(r, data));
  EXPECT_EQ(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_EXCEPTION, "ParserConsumptionLimit reached"), 1);
}

TEST(HttpParser, UnexpectedSymbolInAHeaderIsTracedAsAMessage) {
  KitTraceCapture trace;
  NTXHttpResponse r;
  NTXBuffer data = textBuffer("HTTP/1.1 200 OK\r\nA: 1\r\n two words\r\n\r\n");
  NTXHttpResponseParser parser;
  EXPECT_FALSE(parser.parseHttpResponse(r, data));
  // "two" is taken as a header name, and then "words" stands where the colon should be. The
  // location is the offset just past "words": 17 bytes of status line, 6 of "A: 1" with its CR LF,
  // then 10 of " two words" make 33.
  EXPECT_EQ(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE, "Expected: colon Actual: token Location: 33"), 1);
}

TEST(HttpParser, HeaderMapIgnoresCase) {
  NTXHttpResponse r;
  EXPECT_TRUE(r.addHeader("Last-Modified", "a"));
  // A second add under the same name in other case reports false and leaves the first value, as
  // the lookup below shows.
  EXPECT_FALSE(r.addHeader("LAST-MODIFIED", "b"));
  NTXString v("untouched");
  EXPECT_TRUE(r.containsHeader("last-MODIFIED", v));
  EXPECT_STREQ(v.c_str(), "a");
  NTXString w("untouched");
  // A miss leaves the caller's string alone, so a default put there beforehand survives.
  EXPECT_FALSE(r.containsHeader("Missing", w));
  EXPECT_STREQ(w.c_str(), "untouched");
  EXPECT_TRUE(r.deleteHeader("Last-modified"));
  // Deleting an absent name also reports true; the result does not tell whether something was
  // removed.
  EXPECT_TRUE(r.deleteHeader("Absent"));
  EXPECT_TRUE(r.getHeaders().empty());
  EXPECT_FALSE(r.containsHeader("last-modified", w));
}

TEST(HttpParser, ResponseDump) {
  NTXHttpResponse r;
  r.setVersion(1, 1);
  r.setStatus(200);
  r.addHeader("B", " 2");
  r.addHeader("A", " 1");
  r.setBody(textBuffer(std::string("hi\0x", 4)));
  std::ostringstream os;
  r.dump(os);
  // Headers print in map order, a before b, although B was added first. The two blanks after "a:"
  // are the dump's own and the one kept in the value. The ASCII part stops at the NUL, so "hi"
  // shows for a body of four bytes, and the hex part is taken from the buffer's own dump to stay
  // independent of its layout.
  EXPECT_EQ(os.str(),
            "HTTP VERSION: 1.1\nHTTP STATUS CODE: 200\nHTTP HEADER: a:  1\nHTTP HEADER: b:  2\nHTTP BODY: \n"
            "ASCII: [hi]\nHEX:\n" + [&] {
              std::ostringstream hex;
              r.getBody().dump(hex);
              return hex.str();
            }());
}

TEST(HttpParser, TokenDump) {
  NTXToken t;
  std::stringstream s;
  t.dump(s);
  EXPECT_EQ(s.str(), "Symbol (0) unknown\nValue Assigned: false\nString value: \nNumber value: 0\n");
  t.setSymbol(NTXSYM_number);
  t.setValue(42L);
  std::stringstream s2;
  t.dump(s2);
  EXPECT_EQ(s2.str(), "Symbol (25) number\nValue Assigned: true\nString value: \nNumber value: 42\n");
  NTXToken u;
  u.setSymbol(NTXSYM_number);
  // u has no value while t holds 42, so equality of tokens goes by the symbol alone here.
  EXPECT_TRUE(t == u);
}

TEST(HttpParser, SymbolNames) {
  // 82 is the last name checked; 83 and -1 show that numbers outside the table give "unknown" too.
  const std::pair<int, const char*> names[] = {{0, "unknown"}, {1, "lparen"},  {9, "slash"},  {15, "lbrace"},
                                               {17, "dot"},    {18, "quote"},  {19, "token"}, {22, "cr"},
                                               {23, "lf"},     {25, "number"}, {82, "chunked"}, {83, "unknown"},
                                               {-1, "unknown"}};
  for (const auto& n : names) EXPECT_STREQ(ntxSymbolName(n.first), n.second) << n.first;
}

TEST(HttpParser, CharacterClasses) {
  NTXHttpResponseParser p;
  const std::string seps = "()<>@,;:\\\"{} \t";
  // The counter is an int because a char could never reach 128 and end the loop.
  for (int c = -128; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    EXPECT_EQ(p.isHttpSeparator(ch), seps.find(ch) != std::string::npos) << c;
    // The control class is 1 to 30 as tested here: NUL, 31 and 127 are outside it.
    EXPECT_EQ(p.isHttpCtl(ch), c >= 1 && c <= 30) << c;
  }
}

TEST(HttpParser, ExceptionTexts) {
  NTXHttpParserUnmatchedToken u("f", 1, static_cast<char>(0x80), 'H', -1);
  // Characters print in hex and are sign-extended, so 'H' is 48 and 0x80 becomes ffffff80; the
  // location -1 prints as 64 bits. The next exception prints its location in decimal.
  EXPECT_STREQ(u.getMessage().c_str(), "Expected: 48 Actual: ffffff80 Location: ffffffffffffffff");
  NTXHttpParserUnexpectedSymbol e("f", 1, NTXSYM_colon, NTXSYM_cr, 17);
  EXPECT_STREQ(e.getMessage().c_str(), "Expected: colon Actual: cr Location: 17");
  NTXHttpParserStreamFailure f("f", 1);
  EXPECT_STREQ(f.getMessage().c_str(), "Error bit set on input stream");
  EXPECT_EQ(f.getError(), 0);
}

struct StripCase {
  const char* name;
  std::string in, out;
};

// stripHeaders edits the buffer in place, dropping everything up to and including the first empty
// line. A buffer without one stays whole, and so does one that begins with it. A NUL before the
// empty line does not stop the search.
TEST(HttpParser, StripHeaders) {
  const StripCase cases[] = {
      {"no_blank_line", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\n"},
      {"blank_line_first", "\r\n\r\nabc", "\r\n\r\nabc"},
      {"three_bytes_after", "H: v\r\n\r\nabc", "abc"},
      {"ends_with_blank_line", "H: v\r\n\r\n", ""},
      {"nul_before", std::string("A\0B\r\n\r\n\0z", 9), std::string("\0z", 2)},
      {"empty", "", ""},
  };
  for (const StripCase& c : cases) {
    NTXBuffer b = textBuffer(c.in);
    NTXHttpUtils::stripHeaders(b);
    EXPECT_EQ(bufferText(b), c.out) << c.name;
  }
}
}  // namespace
