// The CRL and OCSP clients: their request texts byte for byte as the scripted server
// records them, the refusals before anything is sent, duplicates, and real peers
// (python's http.server for CRL files, tinyproxy for the proxy path).
#include <gtest/gtest.h>

#include <string>

#include "http_server_util.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/http/ntxhttpparser.h"
#include "kit/core/http/ntxocspclient.h"
#include "peers_util.h"

namespace {
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct CrlCase {
  const char* name;
  std::string path;   // after the server's address
  bool viaProxy;      // the scripted server acts as the proxy of a made-up host
  std::string extra;
  std::string request;  // with @HOST@ for the server's address, @URL@ for the URL text
};

const CrlCase kCrlCases[] = {
    {"path", "/crl/ca1.crl", false, "", "GET /crl/ca1.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n"},
    {"no_path", "", false, "", "GET / HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n"},
    {"query_kept", "/get?a=1&b", false, "", "GET /get?a=1&b HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n"},
    {"extra_header", "/c.crl", false, "If-Modified-Since: Sun, 27 Dec 2026 10:00:00 GMT\r\n",
     "GET /c.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\nIf-Modified-Since: Sun, 27 Dec 2026 10:00:00 GMT\r\n\r\n"},
    {"extra_without_line_end", "/c.crl", false, "X: y", "GET /c.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\nX: y\r\n"},
    {"proxy_absolute_form", "", true, "", "GET @URL@ HTTP/1.1\r\nHOST: crl.example\r\n\r\n"},
};

std::string expand(std::string s, const std::string& url) {
  const size_t at = s.find("@URL@");
  if (at != std::string::npos) s.replace(at, 5, url);
  return s;
}

TEST(HttpCrlClient, RequestTexts) {
  for (const CrlCase& c : kCrlCases) {
    ScriptedServer server(splitScript(kOk, {}));
    NTXHttpCRLClient client(1000, 5);
    std::string url = server.url(c.path);
    if (c.path.empty()) url = "http://127.0.0.1:" + std::to_string(server.port());
    if (c.viaProxy) {
      url = "http://crl.example:8080/crl/x.crl";
      client.setProxy("127.0.0.1", static_cast<unsigned>(server.port()));
    }
    NTXBuffer response;
    EXPECT_EQ(client.getHttpResponse(textBuffer(url), textBuffer(c.extra), response, false), 0) << c.name;
    EXPECT_EQ(bufferText(response), "ok") << c.name;
    server.stop();
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0], expand(c.request, url)) << c.name;
  }
}

// User information in the URL is never taken for the host, and never sent: not in the
// request line through a proxy, nor in the Host line.
TEST(HttpCrlClient, UserInformationIsDroppedFromTheUrl) {
  {
    ScriptedServer server(splitScript(kOk, {}));
    NTXHttpCRLClient client(1000, 5);
    const std::string url = "http://127.0.0.2:9@127.0.0.1:" + std::to_string(server.port()) + "/x.crl";
    NTXBuffer response;
    EXPECT_EQ(client.getHttpResponse(textBuffer(url), NTXBuffer(), response, false), 0);
    EXPECT_EQ(bufferText(response), "ok");
    server.stop();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET /x.crl HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n");
  }
  ScriptedServer proxy(splitScript(kOk, {}));
  NTXHttpCRLClient client(1000, 5);
  client.setProxy("127.0.0.1", static_cast<unsigned>(proxy.port()));
  NTXBuffer response;
  EXPECT_EQ(client.getHttpResponse(textBuffer("http://user:secret@crl.example:8080/c.crl"), NTXBuffer(), response, false),
            0);
  proxy.stop();
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "GET http://crl.example:8080/c.crl HTTP/1.1\r\nHOST: crl.example\r\n\r\n");
}

TEST(HttpCrlClient, HostLineHasNoPort) {
  ScriptedServer server(splitScript(kOk, {}));
  NTXHttpCRLClient client(1000, 5);
  NTXBuffer response;
  ASSERT_EQ(client.getHttpResponse(textBuffer(server.url("/x")), NTXBuffer(), response, true), 0);
  EXPECT_EQ(bufferText(response), kOk);
  server.stop();
  EXPECT_EQ(server.requests()[0].find(std::to_string(server.port())), std::string::npos);
}

TEST(HttpCrlClient, HttpsConnectsAndSendsNothing) {
  Script s;
  s.readRequest = true;
  ScriptedServer server(s);
  NTXHttpCRLClient client(1000, 2);
  NTXBuffer response;
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x.crl";
  EXPECT_EQ(client.getHttpResponse(textBuffer(url), NTXBuffer(), response, false), NTX_HTTPCLN_ERR_NOT_SUPPROTED);
  client.closeChannel();
  server.stop();
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.requests().at(0), "");
}

TEST(HttpCrlClient, UrlThatWouldSplitTheRequestIsRefusedUnsent) {
  ScriptedServer server(splitScript(kOk, {}));
  for (const std::string tail : {"/a b", "/a\r\nX-Injected: 1", "/\x01"}) {
    NTXHttpCRLClient crl(1000, 2);
    NTXOcspClient ocsp(1000, true, 2);
    NTXBuffer response;
    EXPECT_EQ(crl.getHttpResponse(textBuffer(server.url(tail)), NTXBuffer(), response, false), NTX_HTTPCLN_ERR_NOT_SUPPROTED);
    EXPECT_EQ(ocsp.getHttpResponse(textBuffer(server.url(tail)), textBuffer("x"), response, true), NTX_HTTPCLN_ERR_NOT_SUPPROTED);
  }
  server.stop();
  EXPECT_EQ(server.accepted(), 0);
}

TEST(HttpCrlClient, NoConnection) {
  NTXHttpCRLClient client(1000, 2);
  NTXBuffer response;
  const std::string url = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/";
  EXPECT_EQ(client.getHttpResponse(textBuffer(url), NTXBuffer(), response, false), NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED);
}

TEST(HttpCrlClient, DuplicateKeepsSettingsButNoUrl) {
  NTXHttpCRLClient client(204800, 30);
  client.setURL("http://h/x");
  client.setProxy("127.0.0.1", 3128);
  std::unique_ptr<NTXHttpCRLClient> copy(client.duplicate());
  EXPECT_TRUE(copy->isUsingProxy());
  EXPECT_STREQ(copy->getProxyServer(), "127.0.0.1");
  EXPECT_EQ(copy->getProxyPort(), 3128);
  EXPECT_EQ(copy->getURL(), nullptr);
  EXPECT_EQ(copy->getMaxPayload(), 204800);
  EXPECT_EQ(copy->getTimeout(), 30);
  EXPECT_NE(&copy->getSocketChannel(), &client.getSocketChannel());
  EXPECT_TRUE(client.isKindOf("NTXHttpCRLClient"));
  EXPECT_FALSE(client.isKindOf("NTXHttpClient"));
  EXPECT_STREQ(client.getInstanceName().c_str(), "NTXHttpCRLClient");
  NTXHttpCRLClient plain(10, 1);
  std::unique_ptr<NTXHttpCRLClient> plainCopy(plain.duplicate());
  EXPECT_FALSE(plainCopy->isUsingProxy());
}

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: 3\r\n\r\n";
const std::string kDer("\x30\x03\x0a\x01\x01", 5);

struct OcspCase {
  const char* name;
  bool post;
  std::string path;
  bool viaProxy;
  std::string payload;
  std::string request;  // @URL@: the URL text
};

const OcspCase kOcspCases[] = {
    {"post_no_path", true, "", false, kDer,
     "POST / HTTP/1.1\r\nHOST:127.0.0.1\r\nContent-Type: application/ocsp-request\r\nContent-Length: 5\r\n\r\n" + kDer},
    {"post_path", true, "/ocsp", false, kDer,
     "POST /ocsp HTTP/1.1\r\nHOST:127.0.0.1\r\nContent-Type: application/ocsp-request\r\nContent-Length: 5\r\n\r\n" +
         kDer},
    {"post_empty_payload", true, "/", false, "",
     "POST / HTTP/1.1\r\nHOST:127.0.0.1\r\nContent-Type: application/ocsp-request\r\nContent-Length: 0\r\n\r\n"},
    {"post_proxy", true, "", true, kDer,
     "POST @URL@ HTTP/1.1\r\nHOST:ocsp.example\r\nContent-Type: application/ocsp-request\r\nContent-Length: 5\r\n\r\n" +
         kDer},
    {"get_path", false, "/ocsp", false, "MEow+/ab==",
     "GET /ocsp/MEow%2B%2Fab%3D%3D HTTP/1.1\r\nHOST:127.0.0.1\r\nContent-Type: application/ocsp-request\r\n"
     "Content-Length: 0\r\n\r\n"},
    {"get_path_with_slash", false, "/ocsp/", false, "AB\r\nCD",
     "GET /ocsp/ABCD HTTP/1.1\r\nHOST:127.0.0.1\r\nContent-Type: application/ocsp-request\r\nContent-Length: 0\r\n\r\n"},
    {"get_no_path", false, "", false, "QQ==",
     "GET /QQ%3D%3D HTTP/1.1\r\nHOST:127.0.0.1\r\nContent-Type: application/ocsp-request\r\nContent-Length: 0\r\n\r\n"},
    {"get_proxy", false, "", true, "QQ==",
     "GET @URL@/QQ%3D%3D HTTP/1.1\r\nHOST:ocsp.example\r\nContent-Type: application/ocsp-request\r\n"
     "Content-Length: 0\r\n\r\n"},
    // User information is not sent to the proxy.
    {"post_proxy_user_information", true, "user:secret@", true, kDer,
     "POST @URL@ HTTP/1.1\r\nHOST:ocsp.example\r\nContent-Type: application/ocsp-request\r\nContent-Length: 5\r\n\r\n" +
         kDer},
};

TEST(OcspClient, RequestTexts) {
  for (const OcspCase& c : kOcspCases) {
    ScriptedServer server(splitScript(kHead + "abc", {}));
    NTXOcspClient client(1000, c.post, 5);
    std::string url = c.path.empty() ? "http://127.0.0.1:" + std::to_string(server.port()) : server.url(c.path);
    std::string sent = url;
    if (c.viaProxy) {
      // A proxied case's path is user information put before the host.
      url = "http://" + c.path + "ocsp.example:8888";
      sent = "http://ocsp.example:8888";
      client.setProxy("127.0.0.1", static_cast<unsigned>(server.port()));
    }
    NTXBuffer response;
    EXPECT_EQ(client.getHttpResponse(textBuffer(url), textBuffer(c.payload), response, false), 0) << c.name;
    EXPECT_EQ(bufferText(response), kHead + "abc") << c.name;
    server.stop();
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0], expand(c.request, sent)) << c.name;
  }
}

TEST(OcspClient, HttpsRefusedAfterConnectingAndUnreachableFirst) {
  Script s;
  ScriptedServer server(s);
  NTXOcspClient client(1000, true, 2);
  NTXBuffer response;
  EXPECT_EQ(client.getHttpResponse(textBuffer("https://127.0.0.1:" + std::to_string(server.port()) + "/"), textBuffer(kDer),
                                   response, true),
            NTX_HTTPCLN_ERR_NOT_SUPPROTED);
  client.closeChannel();
  server.stop();
  EXPECT_EQ(server.requests().at(0), "");
  EXPECT_EQ(client.getHttpResponse(textBuffer("https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/"), textBuffer(kDer),
                                   response, true),
            NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED);
}

TEST(OcspClient, DuplicateKeepsSettingsButNoUrl) {
  NTXOcspClient client(4096, false, 9);
  client.setProxy("127.0.0.1", 8081);
  client.setURL("http://o/");
  std::unique_ptr<NTXOcspClient> copy(client.duplicate());
  EXPECT_FALSE(copy->viaPOST);
  EXPECT_EQ(copy->getMaxPayload(), 4096);
  EXPECT_EQ(copy->getTimeout(), 9);
  EXPECT_STREQ(copy->getProxyServer(), "127.0.0.1");
  EXPECT_EQ(copy->getProxyPort(), 8081);
  EXPECT_EQ(copy->getURL(), nullptr);
  EXPECT_TRUE(client.isKindOf("NTXOcspClient"));
  EXPECT_FALSE(client.isKindOf("NTXHttpClient"));
  EXPECT_STREQ(NTXOcspClient::getClassName().c_str(), "NTXOcspClient");
}

// A CRL file from python's http.server: the body byte for byte, then a conditional
// GET with its Last-Modified answered 304 without a body; once more through tinyproxy.
TEST(HttpCrlClient, RealServerAndProxy) {
  KitTempDir dir;
  std::string crl;
  for (int i = 0; i < 70000; ++i) crl += static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(kitWriteFile(dir.file("ca.crl"), crl));
  HttpFileServer server(dir.path());
  ASSERT_TRUE(server.ok());
  NTXHttpCRLClient client(204800, 30);
  NTXBuffer body;
  ASSERT_EQ(client.getHttpResponse(textBuffer(server.url("/ca.crl")), NTXBuffer(), body, false), 0);
  EXPECT_TRUE(bufferText(body) == crl);
  NTXBuffer whole;
  ASSERT_EQ(client.getHttpResponse(textBuffer(server.url("/ca.crl")), NTXBuffer(), whole, true), 0);
  NTXHttpResponse reply;
  NTXHttpResponseParser parser;
  ASSERT_TRUE(parser.parseHttpResponse(reply, whole));
  EXPECT_EQ(reply.getStatusCode(), 200);
  EXPECT_TRUE(bufferText(reply.getBody()) == crl);
  NTXString modified;
  ASSERT_TRUE(reply.containsHeader("last-modified", modified));
  const std::string since = "If-Modified-Since:" + std::string(modified.c_str()) + "\r\n";
  NTXBuffer again;
  ASSERT_EQ(client.getHttpResponse(textBuffer(server.url("/ca.crl")), textBuffer(since), again, true), 0);
  NTXHttpResponse notModified;
  ASSERT_TRUE(parser.parseHttpResponse(notModified, again));
  EXPECT_EQ(notModified.getStatusCode(), 304);
  EXPECT_EQ(notModified.getBody().getLength(), 0u);

  HttpProxy proxy;
  ASSERT_TRUE(proxy.ok());
  client.setProxy("127.0.0.1", static_cast<unsigned>(proxy.port()));
  NTXBuffer proxied;
  ASSERT_EQ(client.getHttpResponse(textBuffer(server.url("/ca.crl")), NTXBuffer(), proxied, false), 0);
  EXPECT_TRUE(bufferText(proxied) == crl);
  EXPECT_NE(proxy.log().find("GET " + server.url("/ca.crl") + " HTTP/1.1"), std::string::npos) << proxy.log();
}
}  // namespace
