// The hello-extension methods on their own: names, and the status request's bytes
// and refusals on both sides, over a handle whose peer is a byte buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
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
#include "kit/ssl/tlsextns.h"
#include "kit_trace.h"
#include "ssl_bare_handle.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes& g_written = sslBareWritten();

// A handle of either side, TLS 1.2 unless minor says another version, in a new session.
struct MethodSide : SslBareHandle {
  explicit MethodSide(bool server, int minor = 3) : SslBareHandle(server, sslMaskOfMinor(minor)) {
    h->validatePeer = false;
    h->session->data()->newSession = true;
    choose(minor);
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

// An extension block as a hello carries it: its 2-byte length, then the extensions
// (nothing for a hello without extensions).
Bytes framed(const Bytes& extensions) {
  if (extensions.empty()) return Bytes();
  Bytes out = {static_cast<unsigned char>(extensions.size() >> 8), static_cast<unsigned char>(extensions.size())};
  out.insert(out.end(), extensions.begin(), extensions.end());
  return out;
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
  EXPECT_EQ(p->SendCertificateStatus(), 13);  // the write's result: the message's length
  EXPECT_EQ(p->FlushFlight(), 0);
  const Bytes want = {0x16, 0x03, 0x03, 0x00, 0x0D,  // the record
                      0x16, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00, 0x05, 0x30, 0x03, 0x0A, 0x01, 0x06};
  EXPECT_EQ(g_written, want);
}

// SSLv3 has no certificate status: its server sends none even when one is due, and
// its client refuses one with handshake_failure.  Every TLS version sends it.
TEST(TlsExtnMethod, OnlyTlsVersionsSendACertificateStatus) {
  for (int minor = 0; minor <= 3; ++minor) {
    MethodSide side(true, minor);
    SSLV3Protocol* p = side.h->protocolManager->getProtocol();
    side.h->certificateStatusToSend = true;
    EXPECT_EQ(p->SendCertificateStatus(), minor == 0 ? 0 : 13) << minor;
    EXPECT_EQ(p->FlushFlight(), 0) << minor;
    if (minor == 0) {
      EXPECT_TRUE(g_written.empty());
    } else {
      ASSERT_EQ(g_written.size(), 18u) << minor;
      EXPECT_EQ(g_written[0], 0x16) << minor;
      EXPECT_EQ(g_written[2], minor);
      EXPECT_EQ(g_written[5], 22) << minor;  // CertificateStatus
    }
  }
  MethodSide client(false, 0);
  client.h->certificateStatusExpected = true;
  int code = 0;
  const std::string text =
      refusal([&] { client.h->protocolManager->getProtocol()->RcvCertificateStatus(); }, &code);
  EXPECT_EQ(text, "RcvCertificateStatus message illegal");
  EXPECT_EQ(code, -10011);
  EXPECT_EQ(client.lastAlert(), 40);
}


// The server name, fragment length, signature-algorithm, curve and renegotiation
// methods refuse what they cannot take with their own text and alert.
struct ExtnRefusalRow {
  const char* name;
  bool server;
  int method;  // 0 SNI, 1 MFL, 2 SA, 3 EC_NC, 4 RI
  Bytes ext;
  void (*prepare)(MethodSide&);
  const char* text;
  int alert;
};

void PrintTo(const ExtnRefusalRow& r, std::ostream* os) { *os << r.name; }

void noPreparation(MethodSide&) {}
void asksForAName(MethodSide& s) { s.env->serverName = std::string("host.example") + '\0'; }
void hasANameTable(MethodSide& s) { s.env->serverNameList["host.example"] = "own key"; }
void asksFor2048(MethodSide& s) { s.env->maxFragment = 2048; }
void hasAnEllipticSuite(MethodSide& s) { s.h->haveEccSuite = true; }
void renegotiatesProtected(MethodSide& s) {
  s.h->renegotiating = true;
  s.h->renegotiationProtected = true;
  s.h->clientVerifyData = Bytes(12, 1);
  s.h->serverVerifyData = Bytes(12, 2);
}
void renegotiatesUnprotected(MethodSide& s) {
  renegotiatesProtected(s);
  s.h->renegotiationProtected = false;
}

class ExtnRefusal : public ::testing::TestWithParam<ExtnRefusalRow> {};

TEST_P(ExtnRefusal, SendsItsAlertAndGivesItsText) {
  const ExtnRefusalRow& r = GetParam();
  MethodSide side(r.server);
  r.prepare(side);
  TLSExtnMethod::SNI sni(side.h);
  TLSExtnMethod::MFL mfl(side.h);
  TLSExtnMethod::SA sa(side.h);
  TLSExtnMethod::EC_NC curves(side.h);
  TLSExtnMethod::RI ri(side.h);
  TLSExtnMethod::OBJECT* m[] = {&sni, &mfl, &sa, &curves, &ri};
  int code = 0;
  const std::string text = refusal(
      [&] {
        if (r.server) m[r.method]->parseExtensionRequest(r.ext);
        else m[r.method]->parseExtensionReply(r.ext);
      },
      &code);
  EXPECT_EQ(text, r.text);
  EXPECT_EQ(code, SSL_ERR_BAD_MESSAGE);
  EXPECT_EQ(side.lastAlert(), r.alert);
}

const Bytes kVerify24 = [] {
  Bytes b = {0xFF, 0x01, 0x00, 25, 24};
  b.insert(b.end(), 12, 1);
  b.insert(b.end(), 12, 2);
  return b;
}();

INSTANTIATE_TEST_SUITE_P(
    Rows, ExtnRefusal,
    ::testing::Values(
        ExtnRefusalRow{"NameAnsweredButNotAsked", false, 0, {0, 0, 0, 0}, noPreparation, "SN Extension not requested", 110},
        ExtnRefusalRow{"NameAnswerWithABody", false, 0, {0, 0, 0, 1, 0}, asksForAName, "SN Length Not valid must be zero data", 50},
        ExtnRefusalRow{"NameListShorterThanItsLength", true, 0, {0, 0, 0, 3, 0, 5, 0}, hasANameTable, "SN Length Not valid", 50},
        ExtnRefusalRow{"NameOfAnotherType", true, 0, {0, 0, 0, 6, 0, 4, 1, 0, 1, 'a'}, hasANameTable, "SN Name Type Not valid", 50},
        ExtnRefusalRow{"NameListWithoutANameLength", true, 0, {0, 0, 0, 4, 0, 2, 0, 0}, hasANameTable, "SN List Not valid", 50},
        ExtnRefusalRow{"NameLongerThanTheList", true, 0, {0, 0, 0, 6, 0, 4, 0, 0, 9, 'a'}, hasANameTable,
                       "SN Name Len Not valid..  nameSize > SNListLen", 50},
        ExtnRefusalRow{"FragmentAnsweredButNotAsked", false, 1, {0, 1, 0, 1, 3}, noPreparation, "MFL Extension not requested", 110},
        ExtnRefusalRow{"FragmentAnswerOfTwoBytes", false, 1, {0, 1, 0, 2, 3, 3}, asksFor2048, "MFL Not valid", 50},
        ExtnRefusalRow{"FragmentAnswerOfCodeFive", false, 1, {0, 1, 0, 1, 5}, asksFor2048, "MFL Not valid", 47},
        ExtnRefusalRow{"FragmentRequestOfTwoBytes", true, 1, {0, 1, 0, 2, 3, 3}, noPreparation, "MFL Length Not valid", 50},
        ExtnRefusalRow{"FragmentRequestOfCodeFive", true, 1, {0, 1, 0, 1, 5}, noPreparation, "MFL Not valid", 47},
        ExtnRefusalRow{"SignatureAlgorithmsFromAServer", false, 2, {0, 13, 0, 4, 0, 2, 4, 1}, noPreparation,
                       "SA Extension sent by Server is illegal", 110},
        ExtnRefusalRow{"SignatureAlgorithmsOfOneByte", true, 2, {0, 13, 0, 1, 0}, noPreparation, "SA Length Not valid", 50},
        ExtnRefusalRow{"SignatureAlgorithmListLongerThanItsBody", true, 2, {0, 13, 0, 4, 0, 4, 4, 1}, noPreparation,
                       "SA List Length Not valid", 50},
        ExtnRefusalRow{"CurvesOfOneByte", true, 3, {0, 10, 0, 1, 0}, hasAnEllipticSuite, "EC_NC Length Not valid", 50},
        ExtnRefusalRow{"CurveListLongerThanItsBody", true, 3, {0, 10, 0, 4, 0, 4, 0, 23}, hasAnEllipticSuite,
                       "EC_NC List Length Not valid", 50},
        ExtnRefusalRow{"RenegotiationInfoWithoutABody", true, 4, {0xFF, 0x01, 0, 0}, noPreparation, "RI Length Not valid", 50},
        ExtnRefusalRow{"RenegotiationInfoLongerThanItsBody", false, 4, {0xFF, 0x01, 0, 1, 3}, noPreparation,
                       "RI List Length Not valid", 50},
        ExtnRefusalRow{"ServersVerifyDataChanged", false, 4,
                       [] {
                         Bytes b = kVerify24;
                         b.back() ^= 1;
                         return b;
                       }(),
                       renegotiatesProtected, "Server RI does not match our stored state data", 40},
        ExtnRefusalRow{"ServersEmptyInfoWhileProtected", false, 4, {0xFF, 0x01, 0, 1, 0}, renegotiatesProtected,
                       "zero length RI is illegal as we are in RI protected mode", 40},
        ExtnRefusalRow{"ClientsVerifyDataChanged", true, 4,
                       [] {
                         Bytes b = {0xFF, 0x01, 0, 13, 12};
                         b.insert(b.end(), 12, 1);
                         b[5] ^= 1;
                         return b;
                       }(),
                       renegotiatesProtected, "Client RI does not match our stored state data", 40},
        ExtnRefusalRow{"ClientsEmptyInfoWhileProtected", true, 4, {0xFF, 0x01, 0, 1, 0}, renegotiatesProtected,
                       "zero length RI is illegal as we are in RI protected mode", 40},
        ExtnRefusalRow{"ClientsEmptyInfoInAnUnprotectedRenegotiation", true, 4, {0xFF, 0x01, 0, 1, 0}, renegotiatesUnprotected,
                       "Empty RI is illegal due renegotiation", 40},
        // The short form's byte is not looked at outside a protected renegotiation.
        ExtnRefusalRow{"ClientsShortInfoOfAnyByteInAnUnprotectedRenegotiation", true, 4, {0xFF, 0x01, 0, 1, 7},
                       renegotiatesUnprotected, "Empty RI is illegal due renegotiation", 40},
        ExtnRefusalRow{"ClientsShortInfoOfAnyByteInAProtectedRenegotiation", true, 4, {0xFF, 0x01, 0, 1, 7},
                       renegotiatesProtected, "RI List Length Not valid", 50},
        ExtnRefusalRow{"ClientsEmptyCurveList", true, 3, {0, 10, 0, 2, 0, 0}, hasAnEllipticSuite, "", 40}),
    [](const ::testing::TestParamInfo<ExtnRefusalRow>& i) { return std::string(i.param.name); });

// What the methods take: a server's two-name list is judged by its first name; a
// fragment answer is stored and traced; a curve list without a curve of ours turns
// the elliptic-curve suites off with its trace.
TEST(TlsExtnMethod, TheFirstServerNameIsTaken) {
  MethodSide side(true);
  hasANameTable(side);
  TLSExtnMethod::SNI sni(side.h);
  sni.parseExtensionRequest({0, 0, 0, 12, 0, 10, 0, 0, 2, 'a', 'b', 0, 0, 2, 'c', 'd'});
  EXPECT_EQ(side.h->requestedServerName, "ab");
}

// A server without a server-name table ignores the client's list, whatever its first
// entry: no alert, no answer, no name kept.
TEST(TlsExtnMethod, AServerWithoutANameTableIgnoresTheServerNameList) {
  const Bytes lists[] = {
      {0, 0, 0, 6, 0, 4, 1, 0, 1, 'a'},                          // first entry of another type
      {0, 0, 0, 12, 0, 10, 7, 0, 2, 'a', 'b', 0, 0, 2, 'c', 'd'},  // another type, then a host name
      {0, 0, 0, 7, 0, 5, 0, 0, 2, 'a', 'b'},                     // a host name
  };
  for (const Bytes& list : lists) {
    MethodSide side(true);
    TLSExtnMethod::SNI sni(side.h);
    int code = 0;
    Bytes answer;
    EXPECT_EQ(refusal([&] { answer = sni.parseExtensionRequest(list); }, &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(side.lastAlert(), -1);
    EXPECT_TRUE(side.h->requestedServerName.empty());
  }
}

TEST(TlsExtnMethod, AFragmentAnswerIsStoredAndTraced) {
  MethodSide side(false);
  asksFor2048(side);
  KitTraceCapture trace;
  TLSExtnMethod::MFL mfl(side.h);
  mfl.parseExtensionReply({0, 1, 0, 1, 3});
  EXPECT_EQ(side.h->maxFragmentLength, 2048);
  int found = 0;
  for (const TraceRecord& t : trace.stop())
    if (t.component == NTXTRACE_COMP_SSL && t.text == "MFL set to : 2048") ++found;
  EXPECT_EQ(found, 1);
}

TEST(TlsExtnMethod, CurvesWithoutOneOfOursTurnTheEllipticSuitesOff) {
  MethodSide side(true);
  side.h->haveEccSuite = true;
  KitTraceCapture trace;
  TLSExtnMethod::EC_NC curves(side.h);
  curves.parseExtensionRequest({0, 10, 0, 4, 0, 2, 0, 22});
  EXPECT_FALSE(side.h->haveEccSuite);
  EXPECT_TRUE(side.h->peerNamedCurves.empty());
  int found = 0;
  for (const TraceRecord& t : trace.stop())
    if (t.component == NTXTRACE_COMP_SSL && t.text == "no match found.") ++found;
  EXPECT_EQ(found, 1);
}

// A curve list of odd length: its whole identifiers are taken, the last byte ignored.
TEST(TlsExtnMethod, AnOddCurveListGivesItsWholeIdentifiers) {
  MethodSide side(true);
  side.h->haveEccSuite = true;
  TLSExtnMethod::EC_NC curves(side.h);
  int code = 0;
  EXPECT_EQ(refusal([&] { curves.parseExtensionRequest({0, 10, 0, 7, 0, 5, 0, 24, 0, 23, 0}); }, &code), "");
  EXPECT_EQ(std::vector<int32_t>(side.h->peerNamedCurves.begin(), side.h->peerNamedCurves.end()),
            (std::vector<int32_t>{24, 23}));
  EXPECT_TRUE(side.h->haveEccSuite);
  EXPECT_EQ(side.h->ecdheCurve, 24);
}

// The extension blocks as a whole: what the settings and the renegotiation state
// require of them, and a reply type nobody asked for.
TEST(TlsExtnBlock, WhatTheBlockLacksOrAddsIsRefusedWithItsText) {
  struct Row {
    const char* name;
    bool server;
    void (*prepare)(MethodSide&);
    Bytes block;
    const char* text;
  } rows[] = {
      {"unprotected renegotiation without renegotiation info", true, renegotiatesUnprotected, {},
       "RI is illegal during unprotected renegotiation"},
      {"protected renegotiation without renegotiation info", true, renegotiatesProtected, {0, 1, 0, 1, 3},
       "No RI Extension received when in RI protected mode"},
      {"critical-client server, neither info nor signalling suite", true,
       [](MethodSide& s) { s.env->criticalClient = true; }, {0, 1, 0, 1, 3},
       "we did not get into  RI protected mode and renegotiation_indication_critical_client is set"},
      {"reply of a type never asked for", false, noPreparation, {0, 21, 0, 0}, "Unknown Extension in Reply from Server"},
      {"critical extended random not answered", false, [](MethodSide& s) { s.env->extendedRandomCritical = true; }, {},
       "Did not get ER Reply from Server"},
      {"critical server name not answered", false, [](MethodSide& s) { s.env->serverNameCritical = true; },
       {0xFF, 0x01, 0, 1, 0}, "Did not get SN Reply from Server"},
      {"request extension past the block", true, noPreparation, {0xFF, 0x01, 0, 2, 0}, "Extension Len Bad"},
      {"reply with three bytes over", false, noPreparation, {0xFF, 0x01, 0, 1, 0, 0, 1, 0}, "Extension Len Bad"},
  };
  for (const Row& r : rows) {
    MethodSide side(r.server);
    r.prepare(side);
    SSLV3Protocol* p = side.h->protocolManager->getProtocol();
    int code = 0;
    const Bytes block = framed(r.block);
    const std::string text = refusal(
        [&] {
          if (r.server) p->parseRequestExtensions(block.data(), block.size());
          else p->parseReplyExtensions(block.data(), block.size());
        },
        &code);
    EXPECT_EQ(text, r.text) << r.name;
    EXPECT_EQ(code, SSL_ERR_BAD_MESSAGE) << r.name;
    const std::string t(r.text);
    EXPECT_EQ(side.lastAlert(), t == "Unknown Extension in Reply from Server" ? 47 : t == "Extension Len Bad" ? 50 : 40)
        << r.name;
  }
}

TEST(TlsExtnBlock, AServerSkipsATypeItDoesNotKnowAndAnswersTheRest) {
  MethodSide side(true);
  KitTraceCapture trace;
  // An unknown type, then a fragment-length request (2048) and renegotiation info.
  const Bytes block = framed({0x12, 0x34, 0, 2, 9, 9, 0, 1, 0, 1, 3, 0xFF, 0x01, 0, 1, 0});
  EXPECT_EQ(side.h->protocolManager->getProtocol()->parseRequestExtensions(block.data(), block.size()), 0);
  EXPECT_EQ(side.h->replyExtensions, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(side.h->renegotiationProtected);
  int found = 0;
  for (const TraceRecord& t : trace.stop())
    if (t.component == NTXTRACE_COMP_SSL && t.text == "An Unknown Extension was requested and ignored.") ++found;
  EXPECT_EQ(found, 1);
}

// A first hello's renegotiation info of one body byte is an empty one whatever the
// byte: the connection is protected and the answer is the empty info.
TEST(TlsExtnBlock, AServerTakesAnyOneByteInfoOfAFirstHelloAsEmpty) {
  for (const unsigned char byte : {0x00, 0x01, 0x0c, 0xff}) {
    MethodSide side(true);
    const Bytes block = framed({0xFF, 0x01, 0, 1, byte});
    EXPECT_EQ(side.h->protocolManager->getProtocol()->parseRequestExtensions(block.data(), block.size()), 0) << int(byte);
    EXPECT_TRUE(side.h->renegotiationProtected) << int(byte);
    EXPECT_EQ(side.lastAlert(), -1) << int(byte);
    EXPECT_EQ(ssl_serverReplyExtensions(side.h), (Bytes{0xFF, 0x01, 0, 1, 0})) << int(byte);
  }
}

// A server reads the client's status request once the session is chosen: a resumed
// session answers none and does not look at it (a malformed one draws no alert); a new
// session checks and acknowledges it.
TEST(TlsExtnBlock, AServerReadsTheStatusRequestOfANewSessionOnly) {
  const Bytes good = {0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00};
  const Bytes notOcsp = {0x00, 0x05, 0x00, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00};
  const struct {
    const char* name;
    bool newSession;
    Bytes ext;
    const char* text;  // the refusal, "" for none
    bool answered;
  } rows[] = {
      {"new session, request", true, good, "", true},
      {"new session, not ocsp", true, notOcsp, "CSR Type is not OCSP", false},
      {"resumed, request", false, good, "", false},
      {"resumed, not ocsp", false, notOcsp, "", false},
  };
  for (const auto& r : rows) {
    MethodSide side(true);
    side.env->certStatusRequest = true;
    side.env->ocspEnable = true;
    const Bytes block = framed(r.ext);
    // The block itself is read before the session is chosen: nothing is refused yet.
    EXPECT_EQ(side.h->protocolManager->getProtocol()->parseRequestExtensions(block.data(), block.size()), 0) << r.name;
    EXPECT_TRUE(g_written.empty()) << r.name;
    side.h->session->data()->newSession = r.newSession;
    int code = 0;
    EXPECT_EQ(refusal([&] { ssl_takeStatusRequests(side.h); }, &code), r.text) << r.name;
    EXPECT_EQ(side.h->statusRequested, r.answered) << r.name;
    EXPECT_EQ(side.lastAlert(), *r.text ? 47 : -1) << r.name;
  }
}

// A server traces the first extension of a client's block: its type and size in hex.
TEST(TlsExtnBlock, AServerTracesTheFirstExtension) {
  MethodSide side(true);
  KitTraceCapture trace;
  const Bytes block = framed({0, 1, 0, 1, 3, 0xFF, 0x01, 0, 1, 0});
  EXPECT_EQ(side.h->protocolManager->getProtocol()->parseRequestExtensions(block.data(), block.size()), 0);
  int first = 0, any = 0;
  for (const TraceRecord& t : trace.stop()) {
    if (t.component != NTXTRACE_COMP_SSL) continue;
    if (t.text == "extType: 1  extTypeLen: 5") ++first;
    if (t.text.find("extType: ") == 0) ++any;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(any, 1) << "the first extension only";
}

// A server answers an extended random block once the session is chosen: a resumed
// session takes only the size it was made with, a new one keeps the size asked for.
TEST(TlsExtnMethod, AResumedSessionTakesOnlyItsOwnExtendedRandomSize) {
  struct Row {
    bool resumed;
    int32_t made;  // the session's size
    std::size_t sent;
    const char* refusal;
  };
  for (const Row& r : {Row{false, 0, 16, ""}, Row{true, 16, 16, ""},
                       Row{true, 32, 16, "ER Extension not previously requested"}}) {
    MethodSide side(true);
    Bytes ext = {0x00, 0x64, 0x00, static_cast<unsigned char>(r.sent)};
    ext.insert(ext.end(), r.sent, 0x42);
    TLSExtnMethod::ER(side.h).parseExtensionRequest(ext);
    // The session as the hello chose it.
    side.h->resumed = r.resumed;
    side.h->session->data()->extendedRandomLength = r.made;
    int code = 0;
    Bytes reply;
    const std::string text = refusal([&] { reply = TLSExtnMethod::ER(side.h).getExtensionReply(); }, &code);
    EXPECT_EQ(text, r.refusal) << r.made;
    if (*r.refusal) {
      EXPECT_EQ(code, SSL_ERR_BAD_MESSAGE);
      EXPECT_EQ(side.lastAlert(), 110) << "unsupported_extension";
      EXPECT_EQ(side.h->session->data()->extendedRandomLength, r.made) << "the session keeps its size";
    } else {
      ASSERT_EQ(reply.size(), 4 + r.sent);
      EXPECT_EQ(side.h->session->data()->extendedRandomLength, static_cast<int32_t>(r.sent));
    }
  }
}

// A client offering a session again asks for the server name and fragment length that
// session was made with, whatever the environment asks for now, and a server-name
// answer is remembered in the session.
TEST(TlsExtnMethod, AnOfferedSessionAsksForWhatItWasMadeWith) {
  MethodSide side(false);
  side.env->serverName = std::string("second.example") + '\0';
  side.env->maxFragment = 0;
  // A new session: the environment's name, kept in the session once answered.
  Bytes fresh = TLSExtnMethod::SNI(side.h).getExtensionRequest();
  EXPECT_NE(std::string(fresh.begin(), fresh.end()).find("second.example"), std::string::npos);
  EXPECT_TRUE(TLSExtnMethod::MFL(side.h).getExtensionRequest().empty());
  TLSExtnMethod::SNI(side.h).parseExtensionReply(Bytes{0, 0, 0, 0});
  const NTXBuffer& kept = side.h->session->data()->serverName;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.getValue()), kept.getLength()), "second.example");
  // An offered session: its own name and fragment length.
  side.h->offeredSession.reset(new NtxSSLSession(false, NTXBuffer("0123456789abcdef", 16)));
  side.h->offeredSession->data()->serverName = NTXBuffer("first.example", 13);
  side.h->offeredSession->data()->maxFragmentLength = 1024;
  const Bytes again = TLSExtnMethod::SNI(side.h).getExtensionRequest();
  const std::string text(again.begin(), again.end());
  EXPECT_NE(text.find("first.example"), std::string::npos);
  EXPECT_EQ(text.find("second.example"), std::string::npos);
  EXPECT_EQ(TLSExtnMethod::MFL(side.h).getExtensionRequest(), (Bytes{0, 1, 0, 1, 2}));
  int code = 0;
  EXPECT_EQ(refusal([&] { TLSExtnMethod::MFL(side.h).parseExtensionReply(Bytes{0, 1, 0, 1, 2}); }, &code), "");
  EXPECT_EQ(side.h->maxFragmentLength, 1024);
  // An offered session made without a name asks for none.
  side.h->offeredSession->data()->serverName = NTXBuffer();
  EXPECT_TRUE(TLSExtnMethod::SNI(side.h).getExtensionRequest().empty());
  EXPECT_EQ(refusal([&] { TLSExtnMethod::SNI(side.h).parseExtensionReply(Bytes{0, 0, 0, 0}); }, &code),
            "SN Extension not requested");
}

// A server that chose its key by the client's name answers a new session and keeps the
// name in it; a resumed session is not answered.
TEST(TlsExtnMethod, AServerAnswersTheNameOfANewSessionOnly) {
  for (bool resumed : {false, true}) {
    MethodSide side(true);
    side.h->serverNameAcknowledged = true;
    side.h->requestedServerName = "host.example";
    side.h->resumed = resumed;
    const Bytes reply = TLSExtnMethod::SNI(side.h).getExtensionReply();
    const NTXBuffer& kept = side.h->session->data()->serverName;
    if (resumed) {
      EXPECT_TRUE(reply.empty());
      EXPECT_EQ(kept.getLength(), 0u);
    } else {
      EXPECT_EQ(reply, (Bytes{0, 0, 0, 0}));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.getValue()), kept.getLength()), "host.example");
    }
  }
}

}  // namespace

namespace {

// The extension types of a block without its outer length, in order.
std::vector<uint32_t> typesOf(const Bytes& block) {
  std::vector<uint32_t> types;
  for (std::size_t at = 0; at + 4 <= block.size(); at += 4 + (std::size_t(block[at + 2]) << 8 | block[at + 3]))
    types.push_back(uint32_t(block[at]) << 8 | block[at + 1]);
  return types;
}

int ignoredTraces(const std::vector<TraceRecord>& records) {
  int found = 0;
  for (const TraceRecord& t : records)
    if (t.component == NTXTRACE_COMP_SSL && t.text == "An Unknown Extension was requested and ignored.") ++found;
  return found;
}

}  // namespace

// A server takes only the types of its version's levels and lower ones: an SSLv3
// server ignores a server name, a TLS 1.0/1.1 server signature algorithms.
TEST(TlsExtnBlock, AServerTakesOnlyTheTypesOfItsVersion) {
  const Bytes name = {0, 0, 0, 17, 0, 15, 0, 0, 12, 'h', 'o', 's', 't', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
  const Bytes algs = {0, 13, 0, 4, 0, 2, 4, 1};
  const Bytes badAlgs = {0, 13, 0, 1, 0};
  const Bytes ri = {0xFF, 0x01, 0, 1, 0};
  struct Row {
    int minor;
    Bytes first;
    bool nameTaken;
    std::size_t sigAlgs;
    int ignored;
  } rows[] = {
      {0, name, false, 0, 1}, {1, name, true, 0, 0},    {2, name, true, 0, 0},    {3, name, true, 0, 0},
      {1, algs, false, 0, 1}, {2, algs, false, 0, 1},   {3, algs, false, 1, 0},   {1, badAlgs, false, 0, 1},
      {0, algs, false, 0, 1},
  };
  for (const Row& r : rows) {
    MethodSide side(true, r.minor);
    side.env->serverNameList["host.example"] = "own key";
    Bytes inner = r.first;
    inner.insert(inner.end(), ri.begin(), ri.end());
    const Bytes block = framed(inner);
    KitTraceCapture trace;
    int code = 0;
    const std::string text = refusal(
        [&] { side.h->protocolManager->getProtocol()->parseRequestExtensions(block.data(), block.size()); }, &code);
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(text, "") << r.minor << " " << int(r.first[1]);
    EXPECT_EQ(side.h->requestedServerName.empty(), !r.nameTaken) << r.minor;
    EXPECT_EQ(side.h->replyExtensions.empty(), !r.nameTaken) << r.minor;
    EXPECT_EQ(side.h->peerSigAlgs.size(), r.sigAlgs) << r.minor;
    EXPECT_EQ(ignoredTraces(records), r.ignored) << r.minor << " " << int(r.first[1]);
    EXPECT_TRUE(side.h->renegotiationProtected) << r.minor;
  }
}

// A client asks for the types of its version's levels only, TLS 1.0's before SSLv3's.
TEST(TlsExtnBlock, AClientAsksForTheTypesOfItsVersion) {
  struct Row {
    int minor;
    std::vector<uint32_t> types;
  } rows[] = {
      {0, {SSL_EXT_RENEGOTIATION_INFO}},
      {1, {SSL_EXT_MAX_FRAGMENT_LENGTH, SSL_EXT_SERVER_NAME, SSL_EXT_RENEGOTIATION_INFO}},
      {2, {SSL_EXT_MAX_FRAGMENT_LENGTH, SSL_EXT_SERVER_NAME, SSL_EXT_RENEGOTIATION_INFO}},
  };
  for (const Row& r : rows) {
    MethodSide side(false, r.minor);
    side.env->serverName = "host.example";
    side.env->maxFragment = 2048;
    side.env->extendedIndication = true;
    side.env->indicationExtension = true;
    const Bytes block = side.h->protocolManager->getProtocol()->getRequestExtensions();
    EXPECT_EQ(typesOf(block), r.types) << r.minor;
  }
}

// A reply type the negotiated version's levels do not take is refused as unknown.
TEST(TlsExtnBlock, AClientRefusesAReplyTypeOutsideItsVersion) {
  struct Row {
    int minor;
    Bytes block;
    const char* text;
  } rows[] = {
      {0, {0, 0, 0, 0}, "Unknown Extension in Reply from Server"},
      {0, {0, 13, 0, 0}, "Unknown Extension in Reply from Server"},
      {1, {0, 13, 0, 0}, "Unknown Extension in Reply from Server"},
      {2, {0, 13, 0, 0}, "Unknown Extension in Reply from Server"},
      {3, {0, 13, 0, 0}, "SA Extension sent by Server is illegal"},
      {1, {0, 0, 0, 0}, ""},
  };
  for (const Row& r : rows) {
    MethodSide side(false, r.minor);
    side.env->serverName = "host.example";
    int code = 0;
    const Bytes block = framed(r.block);
    const std::string text = refusal(
        [&] { side.h->protocolManager->getProtocol()->parseReplyExtensions(block.data(), block.size()); }, &code);
    EXPECT_EQ(text, r.text) << r.minor << " " << int(r.block[1]);
    if (*r.text) {
      // An unknown type is an illegal parameter; a type the client never asks for, unsupported.
      EXPECT_EQ(side.lastAlert(), std::string(r.text) == "Unknown Extension in Reply from Server" ? 47 : 110) << r.minor;
    }
  }
}

namespace {

// The server's own look-up by the requested name, reached as the hello reader reaches it.
struct NameLookup : SSLV3Protocol {
  static void (SSLV3Protocol::*run())() { return &NameLookup::setKeyByServerName; }
};

// A client takes whichever of the four lengths the server answers with, not only the
// one it asked for.
TEST(TlsExtnFragment, AClientTakesAnyOfTheFourLengths) {
  const struct {
    unsigned char code;
    int length;
  } rows[] = {{1, 512}, {2, 1024}, {3, 2048}, {4, 4096}};
  for (const auto& r : rows) {
    MethodSide side(false);
    side.env->maxFragment = 2048;
    TLSExtnMethod::MFL mfl(side.h);
    int code = 0;
    EXPECT_EQ(refusal([&] { mfl.parseExtensionReply({0, 1, 0, 1, r.code}); }, &code), "") << int(r.code);
    EXPECT_EQ(side.h->maxFragmentLength, r.length) << int(r.code);
  }
}

// The server traces what it looks for, the size of its name table and every entry.
TEST(TlsExtnServerName, TheLookUpTracesTheTable) {
  MethodSide side(true);
  side.env->serverNameList["a.example"] = "key a";
  side.env->serverNameList["b.example"] = "key b";
  side.h->requestedServerName = "c.example";
  KitTraceCapture trace;
  (side.h->protocolManager->getProtocol()->*NameLookup::run())();
  const std::vector<TraceRecord> records = trace.stop();
  auto count = [&records](const std::string& text) {
    int n = 0;
    for (const TraceRecord& t : records)
      if (t.component == NTXTRACE_COMP_SSL && t.text == text) ++n;
    return n;
  };
  EXPECT_EQ(count("Looking for: c.example"), 1);
  EXPECT_EQ(count("table size: 2"), 1);
  EXPECT_EQ(count("name: a.example label: key a\nname: b.example label: key b"), 1);
  EXPECT_EQ(count("Server name not found"), 1);
}

}  // namespace

namespace {

int sslTraces(const std::vector<TraceRecord>& records, const std::string& text) {
  int n = 0;
  for (const TraceRecord& t : records)
    if (t.component == NTXTRACE_COMP_SSL && t.text == text) ++n;
  return n;
}

// A client's signature algorithms: the environment's pairs for a new session, the
// session's own bytes for an offered one, and the session keeps what was sent.
TEST(TlsExtnSignatureAlgorithms, AnOfferedSessionSendsItsOwnPairs) {
  MethodSide side(false);
  ASSERT_EQ(ntx_attribute_set_buffer(side.envHandle, NTX_SSL_EXTN_SIGALG,
                                     "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384", 0),
            0);
  TLSExtnMethod::SA sa(side.h);
  EXPECT_EQ(sa.getExtensionRequest(), (Bytes{0, 13, 0, 6, 0, 4, 4, 1, 5, 3}));
  NtxSSLSessionData* d = side.h->session->data();
  EXPECT_EQ(Bytes(d->signatureAlgorithms.getValue(), d->signatureAlgorithms.getValue() + d->signatureAlgorithms.getLength()),
            (Bytes{4, 1, 5, 3}));
  ASSERT_EQ(ntx_attribute_set_buffer(side.envHandle, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA1", 0), 0);
  d->newSession = false;
  EXPECT_EQ(sa.getExtensionRequest(), (Bytes{0, 13, 0, 6, 0, 4, 4, 1, 5, 3}));
}

// A cached session offered on a new connection sends the pairs it was made with, not
// the environment's.
TEST(TlsExtnSignatureAlgorithms, ACachedSessionOfferedSendsItsOwnPairs) {
  MethodSide side(false);
  ASSERT_EQ(ntx_attribute_set_buffer(side.envHandle, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_ECDSA_WITH_SHA384", 0), 0);
  side.h->offeredSession.reset(new NtxSSLSession(*side.h->session));
  const unsigned char made[] = {4, 1, 2, 1};
  side.h->offeredSession->data()->signatureAlgorithms = NTXBuffer(made, sizeof made);
  TLSExtnMethod::SA sa(side.h);
  EXPECT_EQ(sa.getExtensionRequest(), (Bytes{0, 13, 0, 6, 0, 4, 4, 1, 2, 1}));
  NtxSSLSessionData* d = side.h->session->data();
  EXPECT_EQ(Bytes(d->signatureAlgorithms.getValue(), d->signatureAlgorithms.getValue() + d->signatureAlgorithms.getLength()),
            (Bytes{4, 1, 2, 1}));
}

// A server takes the whole pairs of a list of odd length and ignores the last byte.
TEST(TlsExtnSignatureAlgorithms, AnOddListGivesItsWholePairs) {
  MethodSide side(true);
  TLSExtnMethod::SA sa(side.h);
  int code = 0;
  EXPECT_EQ(refusal([&] { sa.parseExtensionRequest({0, 13, 0, 7, 0, 5, 4, 1, 5, 3, 6}); }, &code), "");
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  const Pairs expected = {{4, 1}, {5, 3}};
  EXPECT_EQ(Pairs(side.h->peerSigAlgs.begin(), side.h->peerSigAlgs.end()), expected);
}

// The pairs are recorded whatever version the hello's record carried.
TEST(TlsExtnSignatureAlgorithms, PairsAreRecordedWhateverTheVersionSoFar) {
  MethodSide side(true);
  side.h->versionMinor = 1;
  TLSExtnMethod::SA sa(side.h);
  int code = 0;
  EXPECT_EQ(refusal([&] { sa.parseExtensionRequest({0, 13, 0, 4, 0, 2, 6, 3}); }, &code), "");
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Pairs(side.h->peerSigAlgs.begin(), side.h->peerSigAlgs.end()), (Pairs{{6, 3}}));
}

// A client's renegotiation info: sent on a protected connection with its verify data,
// or with both settings on as the single byte 0; nothing otherwise.
TEST(TlsExtnRenegotiationInfo, AClientSendsItWhenProtectedOrAskedTo) {
  struct Row {
    const char* name;
    bool indication, extension, isProtected, renegotiating;
    Bytes sent;
  } rows[] = {
      {"default settings, first handshake", true, false, false, false, {}},
      {"both settings, first handshake", true, true, false, false, {0xFF, 0x01, 0, 1, 0}},
      {"both settings, unprotected renegotiation", true, true, false, true, {0xFF, 0x01, 0, 1, 0}},
      {"default settings, unprotected renegotiation", true, false, false, true, {}},
      {"protected, indication off", false, false, true, true, {0xFF, 0x01, 0, 4, 3, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    MethodSide side(false);
    side.env->extendedIndication = r.indication;
    side.env->indicationExtension = r.extension;
    side.h->renegotiationProtected = r.isProtected;
    side.h->renegotiating = r.renegotiating;
    side.h->clientVerifyData = Bytes(3, 1);
    TLSExtnMethod::RI ri(side.h);
    EXPECT_EQ(ri.getExtensionRequest(), r.sent) << r.name;
  }
}

// With the indication setting off a server neither checks a client's renegotiation
// info nor answers it.
TEST(TlsExtnRenegotiationInfo, AServerWithoutTheIndicationSettingIgnoresIt) {
  MethodSide side(true);
  side.env->extendedIndication = false;
  renegotiatesUnprotected(side);
  const Bytes block = framed({0xFF, 0x01, 0, 2, 1, 9});
  int code = 0;
  EXPECT_EQ(refusal([&] { side.h->protocolManager->getProtocol()->parseRequestExtensions(block.data(), block.size()); },
                    &code),
            "");
  EXPECT_FALSE(side.h->renegotiationProtected);
  EXPECT_TRUE(ssl_serverReplyExtensions(side.h).empty());
}

// The curves a client offers follow the Suite B modes, in every TLS version.
TEST(TlsExtnCurves, AClientOffersTheCurvesOfItsModes) {
  struct Row {
    bool b128, b192;
    int minor;
    Bytes list;
  } rows[] = {
      {false, false, 3, {0, 23, 0, 24, 0, 25}}, {true, false, 3, {0, 23, 0, 24}},
      {false, true, 3, {0, 24}},                {true, true, 3, {0, 23, 0, 24, 0, 24}},
      {false, false, 1, {0, 23, 0, 24, 0, 25}},
  };
  for (const Row& r : rows) {
    MethodSide side(false, r.minor);
    side.env->suiteB128 = r.b128;
    side.env->suiteB192 = r.b192;
    side.h->haveEccSuite = true;
    TLSExtnMethod::EC_NC curves(side.h);
    Bytes expected = {0, 10, 0, static_cast<unsigned char>(r.list.size() + 2), 0, static_cast<unsigned char>(r.list.size())};
    expected.insert(expected.end(), r.list.begin(), r.list.end());
    EXPECT_EQ(curves.getExtensionRequest(), expected) << r.b128 << r.b192 << " minor " << r.minor;
    TLSExtnMethod::EC_PF formats(side.h);
    EXPECT_EQ(formats.getExtensionRequest(), (Bytes{0, 11, 0, 2, 1, 0})) << r.minor;
    side.h->haveEccSuite = false;
    EXPECT_TRUE(curves.getExtensionRequest().empty());
    EXPECT_TRUE(formats.getExtensionRequest().empty());
  }
}

// A server admits the curves its modes allow, in the client's order; the first one is
// its curve; none admitted turns the elliptic suites off.
TEST(TlsExtnCurves, AServerAdmitsTheCurvesOfItsModes) {
  struct Row {
    bool b128, b192;
    Bytes list;
    std::vector<int32_t> taken;
  } rows[] = {
      {false, false, {0, 25, 0, 23, 0, 22}, {25, 23}},
      {true, false, {0, 25, 0, 24, 0, 23}, {24, 23}},
      {false, true, {0, 23}, {}},
      {false, true, {0, 23, 0, 24}, {24}},
  };
  for (const Row& r : rows) {
    MethodSide side(true);
    side.env->suiteB128 = r.b128;
    side.env->suiteB192 = r.b192;
    side.h->haveEccSuite = true;
    Bytes ext = {0, 10, 0, static_cast<unsigned char>(r.list.size() + 2), 0, static_cast<unsigned char>(r.list.size())};
    ext.insert(ext.end(), r.list.begin(), r.list.end());
    KitTraceCapture trace;
    TLSExtnMethod::EC_NC curves(side.h);
    curves.parseExtensionRequest(ext);
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(std::vector<int32_t>(side.h->peerNamedCurves.begin(), side.h->peerNamedCurves.end()), r.taken);
    EXPECT_EQ(side.h->haveEccSuite, !r.taken.empty());
    EXPECT_EQ(sslTraces(records, "no match found."), r.taken.empty() ? 1 : 0);
    if (!r.taken.empty()) {
      EXPECT_EQ(side.h->ecdheCurve, r.taken.front());
    }
  }
}

// Without an elliptic suite a server does not look at the client's curves; a client
// takes a server's curve list silently; point formats are answered while the
// elliptic suites are on, whatever suite is chosen.
TEST(TlsExtnCurves, WhatIsIgnoredAndWhatIsAnswered) {
  MethodSide server(true);
  server.h->haveEccSuite = false;
  TLSExtnMethod::EC_NC curves(server.h);
  int code = 0;
  EXPECT_EQ(refusal([&] { curves.parseExtensionRequest({0, 10, 0, 1, 7}); }, &code), "");
  EXPECT_FALSE(server.h->peerSentCurves);
  MethodSide client(false);
  TLSExtnMethod::EC_NC replied(client.h);
  EXPECT_EQ(refusal([&] { replied.parseExtensionReply({0, 10, 0, 4, 0, 2, 0, 23}); }, &code), "");
  MethodSide rsa(true);
  rsa.h->haveEccSuite = true;
  ASSERT_EQ(rsa.p()->SetPendingCipherSpec(0x002F, rsa.h->pendingCipherSpec), 0);
  TLSExtnMethod::EC_PF formats(rsa.h);
  EXPECT_EQ(formats.parseExtensionRequest({0, 11, 0, 2, 1, 0}), (Bytes{0, 11, 0, 2, 1, 0}));
}

}  // namespace

namespace {

// A block whose own length is not the bytes after it is refused before any extension
// is looked at, on either side.
TEST(TlsExtnBlockLength, ALengthThatDiffersIsADecodeError) {
  const Bytes inner = {0xFF, 0x01, 0, 1, 0};
  for (bool server : {true, false}) {
    for (int delta : {1, -1}) {
      MethodSide side(server);
      Bytes block = framed(inner);
      block[1] = static_cast<unsigned char>(block[1] + delta);
      int code = 0;
      SSLV3Protocol* p = side.p();
      const std::string text = refusal(
          [&] {
            if (server) p->parseRequestExtensions(block.data(), block.size());
            else p->parseReplyExtensions(block.data(), block.size());
          },
          &code);
      EXPECT_EQ(text, "Bad Extension len in handshake content") << server << delta;
      EXPECT_EQ(code, SSL_ERR_BAD_MESSAGE);
      EXPECT_EQ(side.lastAlert(), 50);
      EXPECT_FALSE(side.h->renegotiationProtected);
    }
  }
}

// A type that occurs twice is taken twice: the second fragment-length request is the
// one in force, and both are answered.
TEST(TlsExtnBlockLength, ARepeatedTypeIsTakenTwice) {
  MethodSide side(true);
  const Bytes block = framed({0, 1, 0, 1, 3, 0, 1, 0, 1, 2, 0xFF, 0x01, 0, 1, 0});
  int code = 0;
  EXPECT_EQ(refusal([&] { side.p()->parseRequestExtensions(block.data(), block.size()); }, &code), "");
  EXPECT_EQ(side.h->maxFragmentLength, 1024);
  EXPECT_EQ(side.h->replyExtensions, (std::vector<uint32_t>{1, 1}));
}

}  // namespace

namespace {

// A status whose response is empty goes to the check, which finds nothing to check;
// a refused status is not added to the handshake log.
TEST(CertificateStatusReceived, AnEmptyResponseIsCheckedAndARefusedOneNotLogged) {
  MethodSide side(false);
  side.h->certificateStatusExpected = true;
  side.h->handshakeMessage = {22, 0, 0, 4, 1, 0, 0, 0};
  const std::size_t logged = side.h->handshakeMessages.size();
  int code = 0;
  EXPECT_EQ(refusal([&] { side.p()->RcvCertificateStatus(); }, &code), "RcvCertificateStatus invalid");
  EXPECT_EQ(side.lastAlert(), 113);
  EXPECT_EQ(side.h->handshakeMessages.size(), logged);
}

// A server that has no answer for its status traces why as an error.
TEST(CertificateStatusSent, WhyThereIsNoAnswerIsAnError) {
  MethodSide side(true);
  side.h->certificateStatusToSend = true;
  KitTraceCapture trace;
  side.p()->SendCertificateStatus();
  int errors = 0;
  for (const TraceRecord& t : trace.stop())
    if (t.component == NTXTRACE_COMP_SSL && t.text == "no validator?" && t.type == 2) ++errors;
  EXPECT_EQ(errors, 1);
}

// A client whose OCSP nonce cannot be made sends no status request without it: the
// hello fails.
TEST(CertificateStatusRequest, ANonceThatCannotBeMadeEndsTheHello) {
  MethodSide side(false);
  side.env->certStatusRequest = true;
  TLSExtnMethod::CSR csr(side.h);
  EXPECT_EQ(csr.getExtensionRequest(), (Bytes{0, 5, 0, 5, 1, 0, 0, 0, 0}));
  side.env->ocspNonceGeneration = true;  // no context here: no nonce can be made
  bool failed = false;
  try {
    csr.getExtensionRequest();
  } catch (const NTXException&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
}

}  // namespace
