// End to end: a program linked only with the core library, from the kit's folders,
// fetches a CRL file from python's http.server (conditionally too), asks openssl's
// OCSP responder about a good, a revoked and an unknown certificate by POST and GET,
// and answers all three from its cache with the responder gone; once more through
// tinyproxy.
#include <gtest/gtest.h>

#include <string>

#include "core/http/peers_util.h"
#include "ocsp_pki.h"

namespace {
std::string run(const std::string& args, int* status) {
  return kitRun("env -i " + std::string(ZOR_KIT_OCSP_E2E) + " " + args + " 2>&1", status);
}

std::string lineAfter(const std::string& out, const std::string& key) {
  const size_t at = out.find(key);
  if (at == std::string::npos) return std::string();
  const size_t end = out.find('\n', at);
  return out.substr(at + key.size(), end - at - key.size());
}

TEST(KitOcspEndToEnd, CrlFetchOcspExchangesAndCache) {
  OcspPki& pki = OcspPki::get();
  ASSERT_TRUE(pki.ok());
  const KitTempDir& dir = pki.dir();
  int status = 0;

  // A CRL of the CA from python's http.server, then the conditional GET.
  pki.sh("openssl ca -config ca.cnf -gencrl -crldays 7 -out ca.crl.pem 2>/dev/null && openssl crl -in ca.crl.pem "
         "-outform DER -out ca.crl && mkdir -p www && cp ca.crl www/");
  HttpFileServer files(dir.file("www"));
  ASSERT_TRUE(files.ok());
  std::string out = run("crl " + files.url("/ca.crl") + " " + dir.file("got.crl"), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(lineAfter(out, "status "), "200");
  EXPECT_TRUE(kitReadFile(dir.file("got.crl")) == pki.file("ca.crl"));
  const std::string modified = lineAfter(out, "last-modified:");
  ASSERT_FALSE(modified.empty()) << out;
  out = run("crl " + files.url("/ca.crl") + " " + dir.file("again.crl") + " '" + modified + "'", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(lineAfter(out, "status "), "304");
  EXPECT_TRUE(kitReadFile(dir.file("again.crl")).empty());

  // The responder: one connection at a time, so wait for its ready line.
  const int port = freeLoopbackPort();
  PeerProcess responder({"openssl", "ocsp", "-port", std::to_string(port), "-index", "db/index.txt",
                         "-CA", "ca.pem", "-rsigner", "responder.pem", "-rkey", "responder.key", "-nmin", "60",
                         "-ignore_err"},
                        dir.file("responder.log"), "waiting for OCSP client connections", dir.path());
  ASSERT_TRUE(responder.ok()) << kitReadFile(dir.file("responder.log"));
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  const char* certs[] = {"good", "revoked", "unknown"};
  for (const char* method : {"post", "get"}) {
    for (int i = 0; i < 3; ++i) {
      const std::string resp = dir.file(std::string(method) + "_" + certs[i] + ".resp");
      out = run("ocsp " + url + " " + method + " " + dir.file("ca.der") + " " + dir.file(std::string(certs[i]) + ".der") +
                    " " + resp,
                &status);
      ASSERT_EQ(status, 0) << method << " " << certs[i] << "\n" << out;
      EXPECT_EQ(lineAfter(out, "status "), "200") << out;
      EXPECT_EQ(lineAfter(out, "content-type:"), " application/ocsp-response") << out;
      EXPECT_EQ(lineAfter(out, "cert-status "), std::to_string(i)) << out;
      EXPECT_NE(out.find("nonce equal"), std::string::npos) << out;
      EXPECT_NE(out.find("reencoded equal"), std::string::npos) << out;
      const std::string verify = kitRun(
          "cd '" + dir.path() + "' && openssl ocsp -respin " + resp + " -CAfile ca.pem -no_nonce -resp_text 2>&1", &status);
      EXPECT_NE(verify.find("Response verify OK"), std::string::npos) << verify;
      if (i == 1) {
        EXPECT_NE(verify.find("keyCompromise"), std::string::npos) << verify;
      }
    }
  }

  // Once more through tinyproxy: its log shows the absolute-form target.
  HttpProxy proxy;
  ASSERT_TRUE(proxy.ok());
  out = run("ocsp " + url + "/ post " + dir.file("ca.der") + " " + dir.file("good.der") + " " +
                dir.file("proxied.resp") + " 127.0.0.1 " + std::to_string(proxy.port()),
            &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(lineAfter(out, "cert-status "), "0");
  EXPECT_NE(proxy.log().find("POST " + url + "/ HTTP/1.1"), std::string::npos) << proxy.log();
  responder.stop();

  std::string args = "cache " + dir.file("ca.der");
  for (const char* c : certs) args += " " + dir.file(std::string("post_") + c + ".resp") + " " + dir.file(std::string(c) + ".der");
  out = run(args, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "cached-status 0\ncached-status 1\ncached-status 2\n");
}
}  // namespace
