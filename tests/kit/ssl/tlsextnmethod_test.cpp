// The hello-extension methods on their own: names, and the status request's bytes
// and refusals on both sides, over a handle whose peer is a byte buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kit/ssl/tlsextnmethod.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes g_written;

int noRead(int, void*, int, void*) { return 0; }
int keepWrite(int, const void* buffer, int size, void*) {
  const unsigned char* b = static_cast<const unsigned char*>(buffer);
  g_written.insert(g_written.end(), b, b + size);
  return size;
}

// A TLS 1.2 handle of either side over a fresh environment; what it writes is kept.
struct MethodSide {
  ntx_handle envHandle = nullptr;
  SSLEnvironmentHandle* env = nullptr;
  void* raw = nullptr;
  SSLConnectionHandle* c = nullptr;
  SSLHandle* h = nullptr;
  explicit MethodSide(bool server) {
    g_written.clear();
    EXPECT_EQ(ntx_environment_open(&envHandle), 0);
    env = static_cast<SSLEnvironmentHandle*>(envHandle);
    raw = std::calloc(1, sizeof(SSLConnectionHandle));
    c = new (raw) SSLConnectionHandle;
    c->environment = env;
    c->block.io.readCallback = &noRead;
    c->block.io.writeCallback = &keepWrite;
    c->block.cipherSuite = env->block.cipherSuite->duplicate();
    h = new SSLHandle;
    c->protocolHandle = h;
    h->connection = c;
    h->cipherSuite = c->block.cipherSuite;
    h->enabledProtocols = SSL_PROTOCOL_TLSV12;
    h->isServer = server;
    h->validatePeer = false;
    h->session = new NtxSSLSession(server, NTXBuffer("0123456789abcdef", 16));
    h->session->data()->newSession = true;
    h->protocolManager = SSLProtocolManager::create(h);
    unsigned char v[2] = {3, 3};
    h->protocolManager->setProtocol(v);
  }
  ~MethodSide() {
    delete h;
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::free(raw);
    ntx_environment_close(&envHandle);
  }
  // The description of the last fatal alert written, or -1.
  int lastAlert() const {
    if (g_written.size() < 7) return -1;
    const unsigned char* a = g_written.data() + g_written.size() - 7;
    if (a[0] != 21 || a[3] != 0 || a[4] != 2 || a[5] != 2) return -1;
    return a[6];
  }
};

// Runs f; the code and text of the NTXSSLException it throws ("" when none).
template <typename F>
std::string refusal(F f, int* code) {
  *code = 0;
  try {
    f();
  } catch (const NTXException& e) {
    *code = e.getError();
    return e.getMessage().c_str();
  }
  return "";
}

TEST(TlsExtnMethod, EachClassAnswersToItsNameAndTheBase) {
  MethodSide side(false);
  TLSExtnMethod::SNI sni(side.h);
  TLSExtnMethod::MFL mfl(side.h);
  TLSExtnMethod::CSR csr(side.h);
  TLSExtnMethod::EC_NC nc(side.h);
  TLSExtnMethod::EC_PF pf(side.h);
  TLSExtnMethod::SA sa(side.h);
  TLSExtnMethod::ER er(side.h);
  TLSExtnMethod::RI ri(side.h);
  TLSExtnMethod::OBJECT base(side.h);
  struct Row {
    const TLSExtnMethod::OBJECT* m;
    const char* name;
  } rows[] = {{&sni, "TLSExtnMethod::SNI"}, {&mfl, "TLSExtnMethod::MFL"},   {&csr, "TLSExtnMethod::CSR"},
              {&nc, "TLSExtnMethod::EC_NC"}, {&pf, "TLSExtnMethod::EC_PF"}, {&sa, "TLSExtnMethod::SA"},
              {&er, "TLSExtnMethod::ER"},   {&ri, "TLSExtnMethod::RI"},     {&base, "TLSExtnMethod::OBJECT"}};
  for (const Row& r : rows) {
    EXPECT_STREQ(r.m->getInstanceName().c_str(), r.name);
    EXPECT_TRUE(r.m->isKindOf(NTXString(r.name))) << r.name;
    EXPECT_TRUE(r.m->isKindOf(NTXString("TLSExtnMethod::OBJECT"))) << r.name;
    EXPECT_FALSE(r.m->isKindOf(NTXString("TLSExtnMethod::XYZ"))) << r.name;
  }
  EXPECT_FALSE(base.isKindOf(NTXString("TLSExtnMethod::CSR")));
  EXPECT_FALSE(sni.isKindOf(NTXString("TLSExtnMethod::CSR")));
  // The base builds and answers nothing.
  EXPECT_TRUE(base.getExtensionRequest().empty());
  EXPECT_TRUE(base.parseExtensionRequest(Bytes{0, 21, 0, 0}).empty());
}

TEST(TlsExtnMethod, TheClientsStatusRequestWithoutANonce) {
  MethodSide side(false);
  EXPECT_TRUE(TLSExtnMethod::CSR(side.h).getExtensionRequest().empty());
  EXPECT_FALSE(side.h->statusAsked);
  side.env->certStatusRequest = true;
  side.h->certificateStatusExpected = true;
  EXPECT_EQ(TLSExtnMethod::CSR(side.h).getExtensionRequest(), (Bytes{0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(side.h->statusAsked);
  EXPECT_FALSE(side.h->certificateStatusExpected);
  EXPECT_TRUE(side.h->ocspRequestExtensions.empty());
}

TEST(TlsExtnMethod, TheServersAcknowledgementIsChecked) {
  struct Row {
    const char* name;
    bool asked;
    Bytes ext;
    int alert;  // 0: accepted
    const char* text;
  } rows[] = {
      {"empty reply", true, {0x00, 0x05, 0x00, 0x00}, 0, ""},
      {"one-byte body", true, {0x00, 0x05, 0x00, 0x01, 0x00}, 50, "CSR Length Not valid as it must be an empty reply"},
      {"not asked", false, {0x00, 0x05, 0x00, 0x00}, 110, "CSR Extension not requested"},
  };
  for (const Row& r : rows) {
    MethodSide side(false);
    side.h->statusAsked = r.asked;
    int code = 0;
    const std::string text = refusal([&] { TLSExtnMethod::CSR(side.h).parseExtensionReply(r.ext); }, &code);
    EXPECT_EQ(text, r.text) << r.name;
    if (r.alert) {
      EXPECT_EQ(code, -10011) << r.name;
      EXPECT_EQ(side.lastAlert(), r.alert) << r.name;
      EXPECT_FALSE(side.h->certificateStatusExpected) << r.name;
    } else {
      EXPECT_TRUE(side.h->certificateStatusExpected) << r.name;
    }
  }
}

TEST(TlsExtnMethod, TheClientsStatusRequestIsCheckedAndAcknowledged) {
  const Bytes ack = {0x00, 0x05, 0x00, 0x00};
  struct Row {
    const char* name;
    Bytes ext;
    int alert;  // 0: accepted
    const char* text;
  } rows[] = {
      {"plain request", {0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, 0, ""},
      {"responder ids skipped", {0x00, 0x05, 0x00, 0x07, 0x01, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x00}, 0, ""},
      {"body of two bytes", {0x00, 0x05, 0x00, 0x02, 0x01, 0x00}, 50, "CSR Length Not valid"},
      {"status type 2", {0x00, 0x05, 0x00, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00}, 47, "CSR Type is not OCSP"},
      {"responder ids past the body", {0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x03, 0x00, 0x00}, 47, "CSR Responder Len is invalid"},
      {"no extensions length", {0x00, 0x05, 0x00, 0x03, 0x01, 0x00, 0x00}, 47, "CSR Extension Len is invalid"},
      {"extensions past the body", {0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x01}, 47, "CSR Extension Len is invalid"},
      {"extensions not DER", {0x00, 0x05, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00}, 50, "CSR Length Not valid"},
  };
  for (const Row& r : rows) {
    MethodSide side(true);
    side.env->certStatusRequest = true;
    side.env->ocspEnable = true;
    int code = 0;
    Bytes answer;
    const std::string text = refusal([&] { answer = TLSExtnMethod::CSR(side.h).parseExtensionRequest(r.ext); }, &code);
    EXPECT_EQ(text, r.text) << r.name;
    EXPECT_EQ(side.h->statusRequested, r.alert == 0) << r.name;
    if (r.alert) {
      EXPECT_EQ(code, -10011) << r.name;
      EXPECT_EQ(side.lastAlert(), r.alert) << r.name;
    } else {
      EXPECT_EQ(answer, ack) << r.name;
    }
  }
}

TEST(TlsExtnMethod, AServerWithoutAnOcspSourceIgnoresTheRequest) {
  MethodSide side(true);
  side.env->certStatusRequest = true;
  const Bytes bad = {0x00, 0x05, 0x00, 0x01, 0x07};
  EXPECT_TRUE(TLSExtnMethod::CSR(side.h).parseExtensionRequest(bad).empty());
  EXPECT_FALSE(side.h->statusRequested);
  EXPECT_TRUE(g_written.empty());
}

TEST(TlsExtnMethod, TheServersResponseIsTheStapleOrNone) {
  MethodSide side(true);
  // No validator to ask: no response, and the message sender staples "unauthorized".
  EXPECT_TRUE(TLSExtnMethod::CSR(side.h).generateOCSPResponse().empty());
  side.h->ocspStaple = {0x30, 0x03, 0x0A, 0x01, 0x00};
  EXPECT_EQ(TLSExtnMethod::CSR(side.h).generateOCSPResponse(), side.h->ocspStaple);
}

TEST(TlsExtnMethod, AStapledResponseThatCannotBeCheckedIsRefused) {
  MethodSide side(false);
  int code = 0;
  const std::string text =
      refusal([&] { TLSExtnMethod::CSR(side.h).verifyOCSPResponse(Bytes{0x30, 0x03, 0x0A, 0x01, 0x06}); }, &code);
  EXPECT_EQ(text, "RcvCertificateStatus invalid");
  EXPECT_EQ(code, -10011);
  EXPECT_EQ(side.lastAlert(), 113);
}

TEST(TlsExtnMethod, AServerWithoutAnAnswerSendsTheUnauthorizedStatus) {
  MethodSide side(true);
  SSLV3Protocol* p = side.h->protocolManager->getProtocol();
  EXPECT_EQ(p->SendCertificateStatus(), 0);
  EXPECT_EQ(p->FlushFlight(), 0);
  EXPECT_TRUE(g_written.empty());  // nothing was asked for
  side.h->certificateStatusToSend = true;
  EXPECT_EQ(p->SendCertificateStatus(), 0);
  EXPECT_EQ(p->FlushFlight(), 0);
  const Bytes want = {0x16, 0x03, 0x03, 0x00, 0x0D,  // the record
                      0x16, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00, 0x05, 0x30, 0x03, 0x0A, 0x01, 0x06};
  EXPECT_EQ(g_written, want);
}

}  // namespace
