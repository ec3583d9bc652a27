// The HTTP CRL source against a scripted server (the requests byte for byte, 304,
// 200 with and without Last-Modified, bodies that are no CRL) and real peers:
// python's http.server (its 304 on If-Modified-Since) and tinyproxy.
#include <gtest/gtest.h>
#include <utime.h>

#include "core/http/http_server_util.h"
#include "core/http/peers_util.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit_trace.h"
#include "val_util.h"

namespace {
// Content-Length is counted from the body, so DER bytes with zeros in them are framed correctly.
// Each line in headers must end in its own CRLF, because the text is pasted directly before
// Content-Length.
std::string reply(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
Script once(const std::string& text) { return splitScript(text, {}); }

// The element is encoded again, so a match with the .crl file also shows that decoding and
// encoding give back the same bytes.
std::string crlBytes(const NTXASNCRLContainer& list, uint64_t i = 0) {
  return kitBytesOf(NTXASNUtility::getDEREncoding(*list[i]));
}

class HttpSource : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the PKI files
  // without checking for them.
  void SetUp() override { ASSERT_TRUE(ValPki::get().ok()); }
  std::string crl(const char* name) { return ValPki::get().file(std::string(name) + ".crl"); }
  // The list getViaURI gives, as DER strings.
  static std::vector<std::string> fetch(NTXHttpDataSource& s, const std::string& url) {
    // The caller owns the returned list. It is used without a null test, so a failed fetch has to
    // come back as an empty list.
    std::unique_ptr<NTXASNCRLContainer> list(s.getViaURI(NTXString(url.c_str())));
    std::vector<std::string> out;
    for (uint64_t i = 0; i < list->size(); ++i) out.push_back(crlBytes(*list, i));
    return out;
  }
};

TEST_F(HttpSource, CachingOffFetchesEveryTime) {
  // Two different CRLs stand behind one URL, so getting root on the second fetch proves that the
  // server was asked again.
  ScriptedServer server({once(reply("200 OK", "", crl("int"))), once(reply("200 OK", "", crl("root")))});
  NTXHttpDataSource source(new NTXHttpCRLClient(204800, 10), false, 50);
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("int")});
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("root")});
  server.stop();
  // The fatal check protects the index below, which would run past the end if a request were
  // absent.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1], "GET /int.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
}

TEST_F(HttpSource, ANotModifiedAnswerKeepsTheCachedCrl) {
  // The date is wrapped in a tab and spaces on purpose. The next request must send it back trimmed
  // but otherwise unchanged.
  ScriptedServer server({once(reply("200 OK", "Last-Modified: \t Tue, 01 Jan 2030 00:00:00 GMT  \r\n", crl("int"))),
                         once("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n")});
  NTXHttpDataSource source(nullptr, true, 50);
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("int")});
  // The 304 has no body, so these bytes can only come from the cache.
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("int")});
  server.stop();
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1],
            "GET /int.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\nIf-Modified-Since: Tue, 01 Jan 2030 00:00:00 GMT\r\n\r\n");
}

// A 200 without Last-Modified does not keep the entry: the URL is fetched again in
// full and that answer is cached.
TEST_F(HttpSource, AnAnswerWithoutLastModifiedDropsTheEntryAndFetchesAgain) {
  // Four answers serve three fetches, because the second fetch makes two requests.
  ScriptedServer server({once(reply("200 OK", "", crl("int"))), once(reply("200 OK", "", crl("int"))),
                         once(reply("200 OK", "", crl("root"))),
                         once("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n")});
  NTXHttpDataSource source(nullptr, true, 50);
  EXPECT_EQ(fetch(source, server.url("/x.crl")), std::vector<std::string>{crl("int")});
  {
    // The revalidation drops the entry without a word; the new entry says it has no date.
    KitTraceCapture trace;
    // This fetch uses up answers two and three. The conditional request gets int without a date,
    // the entry is dropped, and the plain request brings root, so the body of the failed
    // revalidation is never returned.
    EXPECT_EQ(fetch(source, server.url("/x.crl")), std::vector<std::string>{crl("root")});
    // Both answers in this scope lack the header, yet one message is expected, the one for the new
    // entry.
    EXPECT_EQ(trace.count(NTXTRACE_COMP_VAL, NTXTRACE_TYPE_MESSAGE, "Last modified header not found in response"), 1);
  }
  EXPECT_EQ(fetch(source, server.url("/x.crl")), std::vector<std::string>{crl("root")});
  server.stop();
  ASSERT_EQ(server.requests().size(), 4u);
  // An entry without a date is still revalidated, with an empty header value. The space after the
  // colon is part of the expected bytes.
  EXPECT_EQ(server.requests()[1], "GET /x.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\nIf-Modified-Since: \r\n\r\n");
  // With the entry gone there is nothing to revalidate, so the header is absent altogether.
  EXPECT_EQ(server.requests()[2], "GET /x.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(server.requests()[3], "GET /x.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\nIf-Modified-Since: \r\n\r\n");
}

TEST_F(HttpSource, ARevalidationWhoseBodyIsNoCrlDropsTheEntry) {
  // A, B and C are not dates. The source has to treat the value as opaque text and echo it, not
  // parse it.
  ScriptedServer server({once(reply("200 OK", "Last-Modified: A\r\n", crl("int"))),
                         once(reply("200 OK", "Last-Modified: B\r\n", "<html>moved</html>")),
                         once(reply("200 OK", "Last-Modified: C\r\n", crl("root")))});
  NTXHttpDataSource source(nullptr, true, 50);
  EXPECT_EQ(fetch(source, server.url("/x.crl")), std::vector<std::string>{crl("int")});
  // The failed revalidation drops the old CRL rather than serve it; the full fetch
  // that follows brings the new one.
  EXPECT_EQ(fetch(source, server.url("/x.crl")), std::vector<std::string>{crl("root")});
  server.stop();
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[1], "GET /x.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\nIf-Modified-Since: A\r\n\r\n");
  // Neither A nor B is sent: the old entry is gone and the HTML answer left none behind.
  EXPECT_EQ(server.requests()[2], "GET /x.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
}

TEST_F(HttpSource, BodiesAndFailures) {
  const NTXBuffer b64 = NTXKRYUtility::encodeData_BASE64(kitCursor(crl("int")), nullptr);
  struct Row {
    const char* what;
    std::vector<Script> scripts;
    bool crl;
  } rows[] = {
      {"base64 body", {once(reply("200 OK", "", kitBytesOf(b64)))}, true},
      {"error page", {once(reply("404 Not Found", "", "<html>no</html>"))}, false},
      {"cut reply", {once("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\nshort")}, false},
      {"no reply", {Script{{}, true, false}}, false},
  };
  // The cut reply announces 900 bytes and delivers the 5 of "short", so it must count as a failure
  // and not as a short body.
  for (const Row& r : rows) {
    // Each round gets a fresh server and source, since a row scripts a single connection and a
    // cache kept from the round before would change the requests.
    for (bool cached : {false, true}) {
      ScriptedServer server(r.scripts);
      NTXHttpDataSource source(new NTXHttpCRLClient(204800, 10), cached, 50);
      const std::vector<std::string> got = fetch(source, server.url("/b.crl"));
      EXPECT_EQ(got.size(), r.crl ? 1u : 0u) << r.what;
      // The size check above does not stop the test, so an empty result must be kept away from
      // got[0].
      if (r.crl && !got.empty()) {
        EXPECT_EQ(got[0], crl("int")) << r.what;
      }
    }
  }
  // Nothing listens.
  NTXHttpDataSource source(new NTXHttpCRLClient(204800, 5), true, 50);
  // A connection that cannot be made gives an empty list too; fetch sees no exception.
  EXPECT_TRUE(fetch(source, "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/a.crl").empty());
  std::unique_ptr<NTXASNCertificateList> into(new NTXASNCertificateList);
  // Called directly, the decoder reports bytes that are no CRL as an error, whereas getViaURI
  // turns the same case into an empty list.
  EXPECT_NE(kitErrorOf([&] { NTXHttpDataSource::setCRLEncoding(kitCursor("<html>"), *into); }), 0);
}

TEST_F(HttpSource, NamesKindsAndTheOtherQueries) {
  NTXHttpDataSource source(nullptr, false, 0);
  // The second spelling shows that the class name is matched without regard to case.
  EXPECT_TRUE(source.isKindOf("NTXHttpDataSource") && source.isKindOf("ntxhttpdatasource"));
  EXPECT_FALSE(source.isKindOf("NTXDataSource"));
  EXPECT_EQ(source.getInstanceName(), "NTXHttpDataSource");
  // A null client makes the source create its own, with these two defaults.
  EXPECT_EQ(source.client->getMaxPayload(), 204800);
  EXPECT_EQ(source.client->getTimeout(), 30);
  NTXASNx500Name any;
  // Queries by name have no URL to fetch, so each returns an empty container, not null, which the
  // caller must delete.
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getCRLs(any))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getARLs(any))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(source.getCACertificates(any))->size(), 0u);
  std::unique_ptr<NTXDataSource> copy(source.duplicate());
  // The duplicate shares client and cache with the original. The cache count also shows that a
  // cache object exists even with caching off.
  EXPECT_EQ(source.client.use_count(), 2);
  EXPECT_EQ(source.cache.use_count(), 2);
  // The entry's identity is its URI, exactly.
  NTXCRLHttpCacheEntry a(NTXString("http://h/A.crl")), b(NTXString("http://h/a.crl")), c(NTXString("http://h/A.crl"));
  EXPECT_TRUE(a.Compare(c));
  EXPECT_FALSE(a.Compare(b));
  // The ELF hash of "abc": ((('a' << 4) + 'b') << 4) + 'c'.
  NTXCRLHttpCacheEntry abc(NTXString("abc"));
  // In numbers: 0x61 shifted by 4 is 0x610, plus 0x62 is 0x672, times 16 is 0x6720, plus 0x63 is
  // 0x6783. That is too small for the hash's folding of the top four bits to matter.
  EXPECT_EQ(abc.Hash(), ((0x61UL << 4) + 0x62UL) * 16 + 0x63UL);
}

TEST_F(HttpSource, UrlsDifferingInCaseAreTwoEntries) {
  ScriptedServer server({once(reply("200 OK", "Last-Modified: A\r\n", crl("int"))),
                         once(reply("200 OK", "Last-Modified: A\r\n", crl("root")))});
  NTXHttpDataSource source(nullptr, true, 50);
  EXPECT_EQ(fetch(source, server.url("/c.crl")), std::vector<std::string>{crl("int")});
  EXPECT_EQ(fetch(source, server.url("/C.crl")), std::vector<std::string>{crl("root")});
  server.stop();
  EXPECT_EQ(server.requests().size(), 2u);
  // No If-Modified-Since here: had /C.crl found the entry of /c.crl, the request would carry A.
  EXPECT_EQ(server.requests()[1], "GET /C.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
}

TEST_F(HttpSource, PythonServerAnswersNotModifiedAndTinyproxyCarriesIt) {
  KitTempDir www;
  const std::string file = www.file("int.crl");
  ASSERT_TRUE(kitWriteFile(file, crl("int")));
  HttpFileServer server(www.path());
  ASSERT_TRUE(server.ok());
  NTXHttpDataSource source(nullptr, true, 50);
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("int")});
  // New content under the old date: the conditional request is answered 304, so the
  // cached CRL comes back.
  struct stat st;
  // The times must be read before the file is rewritten, because writing sets a new modification
  // time.
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  ASSERT_TRUE(kitWriteFile(file, crl("root")));
  struct utimbuf old{st.st_atime, st.st_mtime};
  ASSERT_EQ(utime(file.c_str(), &old), 0);
  // The disk now holds root, so int shows that the answer came from the cache.
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("int")});
  // A later date: 200, the new CRL replaces the cached one.
  struct utimbuf later{st.st_atime + 100, st.st_mtime + 100};
  // HTTP dates count whole seconds; a step of 100 is clearly later than the cached date.
  ASSERT_EQ(utime(file.c_str(), &later), 0);
  EXPECT_EQ(fetch(source, server.url("/int.crl")), std::vector<std::string>{crl("root")});

  HttpProxy proxy;
  ASSERT_TRUE(proxy.ok());
  NTXHttpCRLClient* client = new NTXHttpCRLClient(204800, 10);
  client->setProxy("127.0.0.1", static_cast<unsigned>(proxy.port()));
  NTXHttpDataSource proxied(client, false, 50);
  // With caching off this fetch has to go over the network, through the proxy.
  EXPECT_EQ(fetch(proxied, server.url("/int.crl")), std::vector<std::string>{crl("root")});
  // The CRL alone would not prove the route, since a direct request returns the same bytes. The
  // full URL in the proxy's log does.
  EXPECT_NE(proxy.log().find("GET " + server.url("/int.crl")), std::string::npos) << proxy.log();
}
}  // namespace
