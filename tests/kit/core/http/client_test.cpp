// The HTTP client's framing against the scripted server: a table of replies cut at
// chosen offsets, each with the result and the bytes the response buffer receives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http_server_util.h"
#include "kit_trace.h"
#include "kit/core/http/ntxhttpclient.h"

namespace {

struct FramingCase {
  const char* name;
  std::string reply;
  std::vector<size_t> cuts;  // the reply is sent in pieces cut here
  bool includeHeaders;
  int maxPayload;
  int rc;
  std::string body;          // what the response buffer holds afterwards
  bool silentAfter = false;  // the server holds the connection after the reply
};

const std::string kHead1500 = "HTTP/1.1 200 OK\r\nServer: scripted\r\nContent-Length: 1500\r\nX-Pad: " +
                              std::string(500 - 68, 'p') + "\r\n\r\n";
const std::string kBody1500 = [] {
  std::string b;
  for (int i = 0; i < 1500; ++i) b += static_cast<char>('a' + i % 26);
  return b;
}();

std::vector<FramingCase> framingCases() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  std::vector<FramingCase> c;
  c.push_back({"length_body_in_several_reads", kHead1500 + kBody1500, {10, 498, 700, 1200, 1999}, false, 100000, 0,
               kBody1500});
  c.push_back({"length_with_headers", kHead1500 + kBody1500, {300, 1000}, true, 100000, 0, kHead1500 + kBody1500});
  c.push_back({"length_name_in_capitals", ok + "CONTENT-LENGTH: 3\r\n\r\nabc", {}, false, 1000, 0, "abc"});
  c.push_back({"length_name_mixed_case", ok + "cOnTeNt-LeNgTh:3\r\n\r\nabc", {}, false, 1000, 0, "abc"});
  c.push_back({"chunked_two_chunks", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
               {}, false, 1000, 0, "hello world"});
  c.push_back({"chunked_extension_on_size", ok + "Transfer-Encoding: chunked\r\n\r\na;name=value\r\n0123456789\r\n0\r\n\r\n",
               {}, false, 1000, 0, "0123456789"});
  // Only "0\r\n" ends the chunks: a last chunk with an extension does not, and the
  // peer's close after it ends the body whole.
  c.push_back({"chunked_last_chunk_with_extension", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0;x=y\r\n\r\n",
               {}, false, 1000, 0, "abc"});
  // The chunks go on after it: a chunk that follows it is read, and a close inside that
  // one still cuts the body.
  c.push_back({"chunked_chunk_after_last_with_extension",
               ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0;x=y\r\n2\r\nde\r\n0\r\n\r\n", {}, false, 1000, 0,
               "abcde"});
  c.push_back({"chunked_cut_after_last_with_extension",
               ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0;x=y\r\n5\r\nde", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  {
    const std::string r = ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    const size_t body = r.find("\r\n\r\n") + 4;
    // Cut inside the size line, between CR and LF after the size, and in the CR LF after data.
    c.push_back({"chunked_split_lines", r, {body, body + 1, body + 2, body + 8, body + 9, body + 11}, true, 1000, 0,
                 "hello world"});
  }
  c.push_back({"chunked_headers_not_included", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", {}, true,
               1000, 0, "ab"});
  c.push_back({"close_framing", ok + "Server: x\r\n\r\nuntil the end", {20, 30}, false, 1000, 0, "until the end"});
  c.push_back({"close_framing_with_headers", ok + "\r\nbody", {}, true, 1000, 0, ok + "\r\nbody"});
  c.push_back({"not_found_with_body", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", {}, false, 1000, 0,
               "not found"});
  c.push_back({"payload_exactly_max", ok + "Content-Length: 61\r\n\r\n" + std::string(61, 'z'), {40}, true, 100, 0,
               ok + "Content-Length: 61\r\n\r\n" + std::string(61, 'z')});
  c.push_back({"payload_one_over_max", ok + "Content-Length: 62\r\n\r\n" + std::string(62, 'z'), {}, true, 100,
               NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR, ""});
  c.push_back({"close_framing_over_max", ok + "\r\n" + std::string(200, 'q'), {50}, false, 100,
               NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR, ""});
  c.push_back({"immediate_close", "", {}, false, 1000, NTX_HTTPCLN_ERR_IO_ERROR, ""});
  c.push_back({"no_header_end_close_framing", ok + "Server: x\r\n", {}, false, 1000, NTX_HTTPCLN_ERR_IO_ERROR, ""});
  c.push_back({"no_header_end_with_length", ok + "Content-Length: 5\r\n", {}, false, 1000, NTX_HTTPCLN_ERR_IO_ERROR,
               ""});
  c.push_back({"no_header_end_chunked", ok + "Transfer-Encoding: chunked\r\n", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  c.push_back({"close_before_announced_length", ok + "Content-Length: 10\r\n\r\nabc", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  c.push_back({"chunked_ends_before_last_chunk", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  c.push_back({"chunked_cut_inside_data", ok + "Transfer-Encoding: chunked\r\n\r\n9\r\nabc", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  // The framing words are searched in every received byte, body and values included,
  // and Content-Length wins over chunked coding; the body is every received byte after
  // the blank line.
  c.push_back({"length_named_only_in_body", ok + "\r\nContent-Length: 2\r\nthe rest", {}, false, 1000, 0,
               "Content-Length: 2\r\nthe rest"});
  c.push_back({"length_in_another_header_name", ok + "X-Content-Length: 2\r\n\r\nall of it", {}, false, 1000, 0,
               "all of it"});
  c.push_back({"chunked_found_in_a_value", ok + "X-Note: transfer-encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", {},
               false, 1000, 0, "abc"});
  c.push_back({"length_wins_over_chunked_before_it",
               ok + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n2\r\nwx\r\n0\r\n\r\n", {}, false, 1000, 0,
               "2\r\nwx\r\n0\r\n\r\n"});
  c.push_back({"length_wins_over_chunked_after_it",
               ok + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nwx\r\n0\r\n\r\n", {}, false, 1000, 0,
               "2\r\nwx\r\n0\r\n\r\n"});
  c.push_back({"length_wins_and_frames_an_unchunked_body",
               ok + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\nwxyz", {}, false, 1000, 0, "wxyz"});
  c.push_back({"length_the_first_of_two_values", ok + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nabcde", {}, false,
               1000, 0, "abcde"});
  c.push_back({"length_repeated_same_value", ok + "Content-Length: 2\r\nContent-Length: 02\r\n\r\nab", {}, false, 1000,
               0, "ab"});
  c.push_back({"length_list_of_same_value", ok + "Content-Length: 3 , 3,3\r\n\r\nabc", {}, false, 1000, 0, "abc"});
  c.push_back({"length_trailing_blanks", ok + "Content-Length:\t3 \t\r\n\r\nabc", {}, false, 1000, 0, "abc"});
  // Bytes that came with the announced ones are appended too; none are waited for
  // after the announced length (the silent peer holds the connection).
  {
    const std::string r = ok + "Content-Length: 2\r\n\r\nokEXTRA";
    c.push_back({"length_extra_bytes_in_one_write", r, {}, false, 1000, 0, "okEXTRA"});
    c.push_back({"length_extra_bytes_with_headers", r, {}, true, 1000, 0, r});
  }
  c.push_back({"length_stops_at_the_announced_length", ok + "Content-Length: 2\r\n\r\nok", {}, false, 1000, 0, "ok",
               true});
  // The two bytes after a chunk's data are skipped unread.
  c.push_back({"chunk_data_not_followed_by_crlf", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", {},
               false, 1000, 0, "hello"});
  // Here the skip takes "\n0", the line left is a size line without digits (size 0), and
  // the close after it ends the body.
  c.push_back({"chunk_data_followed_by_lf_only", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\n0\r\n\r\n", {},
               false, 1000, 0, "hello"});
  // A length past an int waits for its bytes like any other: the close cuts it short,
  // and more bytes than maxPayload end it at the limit.
  c.push_back({"length_does_not_fit", ok + "Content-Length: 99999999999999999999\r\n\r\nab", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  c.push_back({"length_does_not_fit_over_max", ok + "Content-Length: 99999999999999999999\r\n\r\n" +
               std::string(200, 'b'), {60}, false, 100, NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR, ""});
  c.push_back({"chunk_size_does_not_fit_over_max", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff1\r\n" +
               std::string(200, 'b'), {60}, false, 100, NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR, ""});
  c.push_back({"chunk_size_does_not_fit", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff1\r\nab", {}, false,
               1000, NTX_HTTPCLN_ERR_IO_ERROR, ""});
  // A size line without digits is a chunk of size 0: nothing appended, nothing skipped.
  c.push_back({"chunk_size_line_without_digits", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n3\r\nabc\r\n0\r\n\r\n",
               {}, false, 1000, 0, "abc"});
  c.push_back({"length_zero", ok + "Content-Length: 0\r\n\r\n", {}, false, 1000, 0, ""});
  // The length is the digits after the name (none: 0); what follows them is not read.
  // Every received byte after the blank line is the body.
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{{"length_word", "x"},
                                                                                      {"length_empty", ""},
                                                                                      {"length_negative", "-1"},
                                                                                      {"length_plus_sign", "+5"},
                                                                                      {"length_two_numbers", "5, 6"},
                                                                                      {"length_number_then_word", "5 x"},
                                                                                      {"length_empty_element", "5,"},
                                                                                      {"length_fraction", "5.0"},
                                                                                      {"length_hex", "0x5"}})
    c.push_back({name, ok + "Content-Length: " + value + "\r\n\r\nhello", {}, false, 1000, 0, "hello"});
  // A number larger than the bytes sent waits for them: the close cuts the reply short.
  c.push_back({"length_digits_then_more", ok + "Content-Length: 12abc\r\n\r\nhello", {}, false, 1000,
               NTX_HTTPCLN_ERR_IO_ERROR, ""});
  return c;
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ReplyGivesResultAndBody) {
  const FramingCase& fc = GetParam();
  Script s = splitScript(fc.reply, fc.cuts);
  s.silent = fc.silentAfter;
  ScriptedServer server(s);
  PlainClient client(fc.maxPayload, 5);
  NTXBuffer response;
  const int rc = client.getHttpResponse(textBuffer(server.url()), textBuffer("GET / HTTP/1.1\r\n\r\n"), response, fc.includeHeaders);
  EXPECT_EQ(rc, fc.rc) << fc.name;
  EXPECT_EQ(bufferText(response), fc.body) << fc.name;
  EXPECT_FALSE(client.getSocketChannel().isChannelOpen()) << fc.name;
  server.stop();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Client, Framing, ::testing::ValuesIn(framingCases()),
                         [](const ::testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

// With both framings Content-Length frames the reply, and nothing is traced about it.
TEST(HttpClient, ContentLengthWinsOverChunkedCoding) {
  for (bool both : {true, false}) {
    const std::string head = both ? "Content-Length: 9\r\nTransfer-Encoding: chunked\r\n" : "Transfer-Encoding: chunked\r\n";
    ScriptedServer server(splitScript("HTTP/1.1 200 OK\r\n" + head + "\r\n2\r\nab\r\n0\r\n\r\n", {}));
    PlainClient client(1000, 5);
    NTXBuffer response;
    KitTraceCapture trace;
    EXPECT_EQ(client.getHttpResponse(textBuffer(server.url()), textBuffer("R\r\n\r\n"), response, false), 0);
    EXPECT_EQ(bufferText(response), both ? "2\r\nab\r\n0\r\n\r\n" : "ab");
    EXPECT_EQ(trace.count(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE, "chunked"), 0);
  }
}

TEST(HttpClient, ResponseBufferIsAppendedTo) {
  ScriptedServer server(splitScript("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew", {}));
  PlainClient client(1000, 5);
  NTXBuffer response(textBuffer("old:"));
  EXPECT_EQ(client.getHttpResponse(textBuffer(server.url()), textBuffer("R\r\n\r\n"), response, false), 0);
  EXPECT_EQ(bufferText(response), "old:new");
}

TEST(HttpClient, FailureEmptiesTheWholeResponseBuffer) {
  ScriptedServer server(splitScript("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nshort", {}));
  PlainClient client(1000, 5);
  NTXBuffer response(textBuffer("old:"));
  EXPECT_EQ(client.getHttpResponse(textBuffer(server.url()), textBuffer("R\r\n\r\n"), response, false), NTX_HTTPCLN_ERR_IO_ERROR);
  EXPECT_EQ(response.getLength(), 0u);
}

TEST(HttpClient, SilentPeerEndsInTheTimeout) {
  Script s;
  s.silent = true;
  ScriptedServer server(s);
  PlainClient client(1000, 1);
  NTXBuffer response;
  EXPECT_EQ(client.getHttpResponse(textBuffer(server.url()), textBuffer("R\r\n\r\n"), response, false), NTX_HTTPCLN_ERR_IO_ERROR);
  EXPECT_FALSE(client.getSocketChannel().isChannelOpen());
}

TEST(HttpClient, NoConnectionIsReported) {
  PlainClient client(1000, 1);
  NTXBuffer response;
  const std::string url = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/";
  EXPECT_EQ(client.getHttpResponse(textBuffer(url), textBuffer("R"), response, false), NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED);
}

TEST(HttpClient, SettingsPassToTheChannel) {
  PlainClient client(4096, 7);
  EXPECT_EQ(client.getTimeout(), 7);
  EXPECT_EQ(client.getMaxPayload(), 4096);
  EXPECT_EQ(client.getProxyServer(), nullptr);
  EXPECT_FALSE(client.isUsingProxy());
  client.setProxy("127.0.0.1", 3128);
  EXPECT_STREQ(client.getProxyServer(), "127.0.0.1");
  EXPECT_EQ(client.getProxyPort(), 3128);
  client.setURL("http://h/p");
  EXPECT_STREQ(client.getURL(), "http://h/p");
  client.setTimeout(0);
  EXPECT_EQ(client.getSocketChannel().getTimeout(), 0);
  EXPECT_TRUE(client.isKindOf("NTXHttpClient"));
  EXPECT_FALSE(client.isKindOf("NTXHTTPChannel"));
  NTXHTTPClientException e("f", 1, NTX_HTTPCLN_ERR_IO_ERROR, "m");
  EXPECT_TRUE(e.isKindOf("NTXHTTPClientException"));
  EXPECT_TRUE(e.isKindOf("NTXException"));
  EXPECT_FALSE(e.isKindOf("NTXHTTPChannelException"));
}

TEST(HttpClient, TakesOverAGivenChannel) {
  NTXHTTPChannel* ch = new NTXHTTPChannel();
  ch->setTimeout(3);
  PlainClient client(1000, 5);
  struct Owning : NTXHttpClient {
    explicit Owning(NTXHTTPChannel* c) : NTXHttpClient(c, 10) {}
    int getHttpResponse(const NTXBuffer&, const NTXBuffer&, NTXBuffer&, bool) override { return 0; }
  } owning(ch);
  EXPECT_EQ(&owning.getSocketChannel(), ch);
  EXPECT_EQ(owning.getTimeout(), 3);
}

TEST(HttpClient, SendableUrlRefusesControlsAndSpaces) {
  EXPECT_TRUE(NTXHttpClient::isSendableURL(textBuffer("http://h/a?b=c%20d")));
  for (const char* bad : {"http://h/a b", "http://h/a\r\nX: y", "http://h/\t", "http://h/\x7f"})
    EXPECT_FALSE(NTXHttpClient::isSendableURL(textBuffer(bad))) << bad;
  EXPECT_FALSE(NTXHttpClient::isSendableURL(textBuffer(std::string("http://h/\0x", 10))));
}
}  // namespace
