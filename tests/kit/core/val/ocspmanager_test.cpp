// The OCSP manager against openssl's responder (openssl ocsp -port over the
// intermediate's index): the certificate's responders and a configured one, the log
// and list entries, the cache (only the single response that decided), the GET size
// rule on the encoded text, max-age, and the plug-in's OCSP-then-CRL order.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/http/http_server_util.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxocspcache.h"
#include "ocsp_util.h"
#include "val_util.h"

namespace {
std::string codeOf(int code) { return code == 0 ? "0" : NTXUtility::getErrorString(code).c_str(); }

class OcspManager : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pki().ok()); }
  static ValPki& pki() { return ValPki::get(); }
  // openssl's responder on the port the leaves name.
  std::unique_ptr<PeerProcess> startResponder() {
    std::unique_ptr<PeerProcess> p(new PeerProcess(
        {"openssl", "ocsp", "-port", std::to_string(pki().ocspPort), "-index", "int/index.txt", "-CA", "int.pem",
         "-rsigner", "responder.pem", "-rkey", "responder.key", "-nmin", "60", "-ignore_err"},
        logs.file("responder.log"), "waiting for OCSP client connections", pki().dir().path()));
    EXPECT_TRUE(p->ok()) << kitReadFile(logs.file("responder.log"));
    return p;
  }
  template <class Setup>
  std::unique_ptr<NTXValidator> validator(Setup setup, const std::vector<std::string>& crls = {}) {
    sources.reset(new ValSources);
    valStandardSources(*sources, crls);
    return valMake(false, *sources, setup);
  }
  int check(NTXValidator& v, const char* cert, NTXBuffer* output = nullptr) {
    NTXOCSPManager m{&v, nullptr};
    return m.validateNotRevoked(*pki().cert(cert), *pki().cert("int"), output, nullptr);
  }
  std::string url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
  KitTempDir logs;
  std::unique_ptr<ValSources> sources;
};

auto withClient(bool enable) {
  return [enable](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = enable;
    m.ocspClient = new NTXOcspClient(65536, true, 10);
  };
}

TEST_F(OcspManager, TheCertificatesResponders) {
  std::unique_ptr<PeerProcess> responder = startResponder();
  std::unique_ptr<NTXValidator> v = validator(withClient(true));
  NTXBuffer body;
  EXPECT_EQ(codeOf(check(*v, "good", &body)), "0");
  NTXASNOcspResponse decoded;
  EXPECT_EQ(kitDecodeAll(decoded, kitBytesOf(body)), 0);
  EXPECT_EQ(codeOf(check(*v, "revoked")), codeOf(NTXVAL_ERR_REVOKED_CERT));
  EXPECT_EQ(v->getValidationMethod()->ocspStatus, NTXVAL_ERR_REVOKED_CERT);
  // The first of two responders is down: logged, the second answers.
  EXPECT_EQ(codeOf(check(*v, "twoocsp")), "0");
  const NTXString& log = v->getValidationMethod()->logText;
  EXPECT_NE(log.find("[Info=]noresponse[Data=]http://127.0.0.1:"), NTXString::npos) << log.c_str();
  // GET (the default of a client made for POST is POST; this one is made for GET).
  std::unique_ptr<NTXValidator> get = validator([](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = true;
    m.ocspClient = new NTXOcspClient(65536, false, 10);
  });
  EXPECT_EQ(codeOf(check(*get, "revoked")), codeOf(NTXVAL_ERR_REVOKED_CERT));
  EXPECT_FALSE(get->getValidationMethod()->ocspClient->viaPOST);
  // The plug-in asks OCSP first: revoked without any CRL source.
  EXPECT_EQ(codeOf(v->validateCertificate(*pki().cert("revoked"), nullptr)), codeOf(NTXVAL_ERR_REVOKED_CERT));
  EXPECT_EQ(v->validateCertificate(*pki().cert("good"), nullptr), 0);
}

TEST_F(OcspManager, WhatIsRecordedWithoutAnAnswer) {
  // No client: nobody is asked.
  std::unique_ptr<NTXValidator> none = validator([](NTXVALMethod::OBJECT& m) { m.ocspEnable = true; });
  EXPECT_EQ(codeOf(check(*none, "good")), codeOf(NTXVAL_ERR_OCSP_NO_CLIENT));
  // Neither enabled nor configured: undetermined, nothing recorded.
  std::unique_ptr<NTXValidator> off = validator(withClient(false));
  EXPECT_EQ(codeOf(check(*off, "good")), codeOf(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  EXPECT_TRUE(off->getValidationMethod()->logText.empty());
  // Enabled, no access information: "NoAIA" and the list of certificates without one.
  std::unique_ptr<NTXValidator> on = validator(withClient(true));
  EXPECT_EQ(codeOf(check(*on, "plain")), codeOf(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  const NTXVALMethod::OBJECT& m = *on->getValidationMethod();
  EXPECT_NE(m.logText.find("[Error=]NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED[Info=]NoAIA[Cert="), NTXString::npos)
      << m.logText.c_str();
  EXPECT_NE(m.unknownRevocationSubjectNamesNoAIA.find("CN=plain.test"), NTXString::npos);
  // Access information with a CA issuer only: "NoAIAOCSPURI".
  EXPECT_EQ(codeOf(check(*on, "caissuers")), codeOf(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  EXPECT_NE(m.logText.find("[Info=]NoAIAOCSPURI[Cert="), NTXString::npos);
  EXPECT_NE(m.unknownRevocationSubjectNamesNoAIA.find("CN=caissuers.test"), NTXString::npos);
  // The plug-in accepts such a certificate and records it, OCSP undetermined.
  NTXVALMethod::OBJECT& pm = *on->getValidationMethod();
  pm.clear();
  EXPECT_EQ(on->validateCertificate(*pki().cert("plain"), nullptr), 0);
  EXPECT_TRUE(pm.ocspUndetermined);
  EXPECT_NE(pm.unknownRevocationSubjectNames.find("CN=plain.test"), NTXString::npos);
}

TEST_F(OcspManager, AConfiguredResponderComesFirst) {
  std::unique_ptr<PeerProcess> responder = startResponder();
  const int dead = freeLoopbackPort();
  // Configured, not enabled: the configured responder alone is asked.
  std::unique_ptr<NTXValidator> v = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspClient = new NTXOcspClient(65536, true, 10);
    const std::string u = url(pki().ocspPort);
    m.ocspURL = NTXBuffer(u.data(), u.size());
  });
  EXPECT_EQ(codeOf(check(*v, "revoked")), codeOf(NTXVAL_ERR_REVOKED_CERT));
  std::unique_ptr<NTXValidator> down = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspClient = new NTXOcspClient(65536, true, 10);
    const std::string u = url(dead);
    m.ocspURL = NTXBuffer(u.data(), u.size());
  });
  EXPECT_EQ(codeOf(check(*down, "revoked")), codeOf(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  // Enabled too: the certificate's own responder answers after the configured one failed.
  std::unique_ptr<NTXValidator> both = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = true;
    m.ocspClient = new NTXOcspClient(65536, true, 10);
    const std::string u = url(dead);
    m.ocspURL = NTXBuffer(u.data(), u.size());
  });
  EXPECT_EQ(codeOf(check(*both, "revoked")), codeOf(NTXVAL_ERR_REVOKED_CERT));
}

TEST_F(OcspManager, CachedAnswersAndNonces) {
  NTXOcspCache cache(64);
  std::unique_ptr<PeerProcess> responder = startResponder();
  std::unique_ptr<NTXValidator> v = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = true;
    m.ocspClient = new NTXOcspClient(65536, true, 10);
    m.ocspCache = &cache;
  });
  std::unique_ptr<NTXValidator> withNonce = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = true;
    m.ocspNonceGeneration = m.ocspNonceCheck = true;
    m.ocspClient = new NTXOcspClient(65536, true, 10);
    m.ocspCache = &cache;
  });
  EXPECT_EQ(check(*withNonce, "plain"), NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED);
  EXPECT_EQ(check(*withNonce, "twoocsp"), 0);  // answered with a nonce: not cached
  EXPECT_EQ(check(*v, "good"), 0);
  EXPECT_EQ(check(*v, "revoked"), NTXVAL_ERR_REVOKED_CERT);
  responder->stop();
  NTXBuffer body("x", 1);
  EXPECT_EQ(check(*v, "good", &body), 0);
  EXPECT_EQ(body.getLength(), 0u);  // from the cache: no body
  EXPECT_EQ(check(*v, "revoked"), NTXVAL_ERR_REVOKED_CERT);
  EXPECT_EQ(check(*withNonce, "good"), NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED);  // a nonce is never answered from the cache
  EXPECT_EQ(check(*v, "twoocsp"), NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED);
}

TEST_F(OcspManager, OnlyTheDecidingSingleResponseIsCached) {
  // One response that speaks of two certificates; stored for a request about one.
  pki().sh("openssl ocsp -issuer int.pem -cert good.pem -cert revoked.pem -no_nonce -reqout two.req 2>/dev/null && "
           "openssl ocsp -index int/index.txt -CA int.pem -rsigner int.pem -rkey int.key -reqin two.req -nmin 60 "
           "-respout two.resp 2>/dev/null");
  NTXASNOcspResponse response;
  ASSERT_EQ(kitDecodeAll(response, pki().file("two.resp")), 0);
  std::unique_ptr<NTXASNOcspRequest> forGood = ocspRequest("good", "g.req");
  std::unique_ptr<NTXASNOcspRequest> forRevoked = ocspRequest("revoked", "r.req");
  NTXOcspCache cache(64);
  std::unique_ptr<NTXValidator> v = validator([&](NTXVALMethod::OBJECT& m) { m.ocspCache = &cache; });
  NTXOCSPManager m{v.get(), nullptr};
  m.storeResponse(response, *forGood, 0);
  EXPECT_EQ(cache.getResponseStatus(*forGood), 0);
  EXPECT_EQ(cache.getResponseStatus(*forRevoked), 2);
  int status = -1;
  EXPECT_TRUE(m.haveCachedResponse(*forGood, status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(m.haveCachedResponse(*forRevoked, status));
  EXPECT_EQ(status, 2);
}

// GET while the URL, the base64 text (as encoded, line breaks and all) and 7 come to
// at most 255 bytes.
TEST_F(OcspManager, GetCarriesTheBase64TextUpTo255Bytes) {
  std::unique_ptr<NTXASNOcspRequest> probe = ocspRequest("good", "p.req");
  const NTXBuffer der = NTXASNUtility::getDEREncoding(*probe);
  const unsigned encoded = NTXKRYUtility::encodeData_BASE64(der.get(), nullptr).getLength();
  for (int extra : {0, 1}) {
    const std::string ok = "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n";
    ScriptedServer server(splitScript(ok, {}));
    std::string u = server.url("/");
    u += std::string(255 - 7 - encoded - u.size() + static_cast<unsigned>(extra), 'p');
    ASSERT_EQ(u.size() + encoded + 7, 255u + static_cast<unsigned>(extra));
    std::unique_ptr<NTXValidator> v = validator([&](NTXVALMethod::OBJECT& m) {
      m.ocspClient = new NTXOcspClient(65536, false, 10);
      m.ocspURL = NTXBuffer(u.data(), u.size());
    });
    check(*v, "good");
    server.stop();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].substr(0, 4), extra ? "POST" : "GET ") << extra;
    EXPECT_FALSE(v->getValidationMethod()->ocspClient->viaPOST);
  }
}

TEST_F(OcspManager, MaxAge) {
  struct Row {
    const char* headers;
    unsigned age;
  } rows[] = {
      {"Cache-Control: max-age=600, must-revalidate\r\n", 600},
      {"Cache-Control: no-cache, max-age=3600\r\n", 3600},
      {"cache-control: max-age = 7\r\n", 7},
      {"Cache-Control: Max-Age=600\r\n", 0},
      {"Cache-Control: max-age=abc\r\n", 0},
      {"", 0},
  };
  std::unique_ptr<NTXValidator> v = validator(withClient(false));
  NTXOCSPManager m{v.get(), nullptr};
  for (const Row& r : rows) {
    const std::string reply = std::string("HTTP/1.1 200 OK\r\n") + r.headers + "Content-Length: 0\r\n\r\n";
    EXPECT_EQ(m.getMaxAge(NTXBuffer(reply.data(), reply.size())), r.age) << r.headers;
  }
  EXPECT_EQ(m.getMaxAge(NTXBuffer("garbage", 7)), 0u);
}

TEST_F(OcspManager, OcspUndeterminedFallsBackToCrls) {
  // No responder runs: OCSP gives nothing, the CRL decides.
  std::unique_ptr<NTXValidator> v = validator(withClient(true), {"int", "root"});
  EXPECT_EQ(codeOf(v->validateCertificate(*pki().cert("revoked"), nullptr)), codeOf(NTXVAL_ERR_REVOKED_CERT));
  EXPECT_EQ(v->validateCertificate(*pki().cert("good"), nullptr), 0);
  EXPECT_FALSE(v->getValidationMethod()->ocspUndetermined);
}
}  // namespace

namespace {
// A client that throws a foreign exception for every URL but the one responder's.
class ThrowingClient : public NTXOcspClient {
 public:
  ThrowingClient(bool viaPost, std::string answering)
      : NTXOcspClient(65536, viaPost, 10), answering_(std::move(answering)) {}
  int getHttpResponse(const NTXBuffer& url, const NTXBuffer& payload, NTXBuffer& response, bool flag) override {
    const std::string u(reinterpret_cast<const char*>(url.getValue()), url.getLength());
    if (u.find(answering_) == std::string::npos) throw std::runtime_error("client failure");
    return NTXOcspClient::getHttpResponse(url, payload, response, flag);
  }
  NTXOcspClient* duplicate() const override { return new ThrowingClient(viaPOST, answering_); }

 private:
  std::string answering_;
};
}  // namespace

TEST_F(OcspManager, AForeignExceptionEndsOneTryOnly) {
  std::unique_ptr<PeerProcess> responder = startResponder();
  const std::string answering = ":" + std::to_string(pki().ocspPort) + "/";
  const std::string thrower = url(freeLoopbackPort());
  // The configured responder throws: that stage ends, the certificate's responder answers.
  std::unique_ptr<NTXValidator> v = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = true;
    m.ocspClient = new ThrowingClient(false, answering);
    m.ocspURL = NTXBuffer(thrower.data(), thrower.size());
  });
  EXPECT_EQ(codeOf(check(*v, "revoked")), codeOf(NTXVAL_ERR_REVOKED_CERT));
  EXPECT_FALSE(v->getValidationMethod()->ocspClient->viaPOST);
  // Configured only: the result stays undetermined and nothing is logged for it.
  std::unique_ptr<NTXValidator> only = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspClient = new ThrowingClient(true, answering);
    m.ocspURL = NTXBuffer(thrower.data(), thrower.size());
  });
  EXPECT_EQ(codeOf(check(*only, "good")), codeOf(NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED));
  EXPECT_TRUE(only->getValidationMethod()->logText.empty()) << only->getValidationMethod()->logText.c_str();
  EXPECT_TRUE(only->getValidationMethod()->ocspClient->viaPOST);
  // The first of the certificate's two responders throws: the second answers.
  std::unique_ptr<NTXValidator> two = validator([&](NTXVALMethod::OBJECT& m) {
    m.ocspEnable = true;
    m.ocspClient = new ThrowingClient(true, answering);
  });
  EXPECT_EQ(codeOf(check(*two, "twoocsp")), "0");
  EXPECT_EQ(two->getValidationMethod()->logText.find("noresponse"), NTXString::npos);
}
