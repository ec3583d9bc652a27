// The server's check of a CertificateVerify's framing: below TLS 1.2 a signature
// length that does not fill the body is the check's result; under TLS 1.2 the pair,
// the length and the signature must lie within the body, and bytes after them are
// not looked at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslkey.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslv3.h"
#include "kit_kdb.h"
#include "kit_trace.h"
#include "ssl_api_fixture.h"
#include "ssl_bare_handle.h"
#include "sslengine_fixture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A CertificateVerify of body (type 15 and its 3-byte length in front).
Bytes verifyMessage(const Bytes& body) {
  Bytes m = {15, 0, static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// The server side of minor with the RSA server certificate's key as the client's.
struct VerifySide {
  SslBareHandle b;
  explicit VerifySide(int minor) : b(true, sslMaskOfMinor(minor)) {
    b.choose(minor);
    b.h->peerPublicKey = new NTXKRYKey;
    EXPECT_EQ(cms_getCertPublicKey(kdbBuf(kitFile(engineMaterial().dir, "rsasrv.der")), *b.h->peerPublicKey), 0);
    b.h->handshakeMessages = Bytes(40, 0x11);
  }
};

TEST(ServerCertificateVerify, BelowTls12AnInconsistentLengthIsTheResult) {
  const struct {
    const char* name;
    Bytes body;
  } rows[] = {
      {"length past the body", {0, 9, 1, 2, 3}},
      {"length short of the body", {0, 1, 1, 2, 3}},
      {"no length", {0}},
  };
  for (const auto& r : rows) {
    VerifySide side(1);
    side.b.h->handshakeMessage = verifyMessage(r.body);
    KitTraceCapture trace;
    int rc = 0;
    EXPECT_NO_THROW(rc = side.b.p()->RcvCertificateVerify()) << r.name;
    EXPECT_EQ(rc, SSL_ERR_BAD_MESSAGE) << r.name;
    const std::vector<TraceRecord> records = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, SSL_TRACE_ERROR, "Badly formated handshake message"), 1)
        << r.name;
    EXPECT_TRUE(sslBareWritten().empty()) << r.name;
  }
}

TEST(ServerCertificateVerify, Tls12ChecksOnlyWhatLiesWithinTheBody) {
  const Bytes signature(64, 0x33);
  Bytes whole = {4, 1, 0, 64};
  whole.insert(whole.end(), signature.begin(), signature.end());
  Bytes trailing = whole;
  trailing.insert(trailing.end(), {7, 7, 7});
  Bytes cut(whole.begin(), whole.end() - 1);
  const struct {
    const char* name;
    Bytes body;
    const char* text;  // why the signature is refused
  } rows[] = {
      // A signature that does not verify, with or without bytes after it.
      {"signature filling the body", whole, " hash did not match"},
      {"bytes after the signature", trailing, " hash did not match"},
      {"signature past the body", cut, "message has wrong length."},
      {"no signature length", {4, 1, 0}, "message has wrong length."},
  };
  for (const auto& r : rows) {
    VerifySide side(3);
    side.b.h->handshakeMessage = verifyMessage(r.body);
    try {
      side.b.p()->RcvCertificateVerify();
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const NTXException& e) {
      EXPECT_EQ(e.getError(), SSL_ERR_HANDSHAKE_FAILED) << r.name;
      EXPECT_EQ(std::string(e.getMessage().c_str()), r.text) << r.name;
    }
    EXPECT_EQ(SslBareHandle::lastAlert(), SSL_ALERT_HANDSHAKE_FAILURE) << r.name;
  }
}

// Below TLS 1.2 a CertificateVerify is the RSA key operation over the version's 36
// bytes, both ways: an EC client key's ECDSA signature over the log is not taken (the
// RSA operation's failure is the result, no alert of its own), and an EC own key
// writes none.
TEST(ServerCertificateVerify, BelowTls12AnEcKeysSignatureIsNotTaken) {
  VerifySide side(1);
  *side.b.h->peerPublicKey = NTXKRYKey();
  ASSERT_EQ(cms_getCertPublicKey(kdbBuf(kitFile(engineMaterial().dir, "ecsrv.der")), *side.b.h->peerPublicKey), 0);
  const NTXKRYKey key = sslPrivateKeyOf(kitFile(engineMaterial().dir, "ecsrv.p8"));
  const Bytes& log = side.b.h->handshakeMessages;
  const NTXBuffer signature =
      NTXKRYUtility::signData_ECDSAWithSHA1(key, NTXASNCBuffer(log.data(), static_cast<unsigned>(log.size())), nullptr);
  Bytes body = {static_cast<unsigned char>(signature.getLength() >> 8), static_cast<unsigned char>(signature.getLength())};
  body.insert(body.end(), signature.getValue(), signature.getValue() + signature.getLength());
  side.b.h->handshakeMessage = verifyMessage(body);
  int rc = 0;
  EXPECT_NO_THROW(rc = side.b.p()->RcvCertificateVerify());
  EXPECT_LT(rc, 0);
  EXPECT_TRUE(sslBareWritten().empty());
  EXPECT_NE(side.b.h->lastReceivedType, SSL_HT_CERTIFICATE_VERIFY);
}

TEST(ClientCertificateVerify, BelowTls12AnEcOwnKeyWritesNone) {
  SslBareHandle b(false, SSL_PROTOCOL_TLSV10);
  b.choose(1);
  b.h->handshakeMessages = Bytes(40, 0x11);
  if (!b.h->handshakeMd5) b.h->handshakeMd5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
  if (!b.h->handshakeSha1) b.h->handshakeSha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  const NTXKeyCertItem item(sslPrivateKeyOf(kitFile(engineMaterial().dir, "ecsrv.p8")),
                            kdbBuf(kitFile(engineMaterial().dir, "ecsrv.der")), kdbBuf("ecsrv"));
  const NTXKeyRecord record(item, "ecsrv");
  b.h->ownKey = &record;
  int rc = 0;
  EXPECT_NO_THROW(rc = b.p()->SendCertificateVerify());
  EXPECT_LT(rc, 0);
  EXPECT_TRUE(sslBareWritten().empty());
  EXPECT_TRUE(b.h->pendingFlight.empty());
  b.h->ownKey = nullptr;
}

}  // namespace
