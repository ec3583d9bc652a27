// The key-exchange messages each version's class takes or sends: ECDHE belongs to
// TLS 1.2, below it only what the older messages can carry.
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "ssl_bare_handle.h"

namespace {

typedef std::vector<unsigned char> KxBytes;

KxBytes& g_kxWritten = sslBareWritten();

// One side of the given version, its pending suite of kind, a certificate just received.
struct KxSide : SslBareHandle {
  KxSide(bool server, int minor, int kind) : SslBareHandle(server, sslMaskOfMinor(minor)) {
    h->validatePeer = false;
    choose(minor);
    h->pendingCipherSpec.KeyExchange_Alg = kind;
    h->lastReceivedType = SSL_HT_CERTIFICATE;
  }
};

// An ECDHE ServerKeyExchange on P-256 (with a signature pair when pairs).
KxBytes ecdheServerKeyExchange(bool pairs) {
  KxBytes body = {3, 0, 23, 65, 4};
  body.insert(body.end(), 64, 0x11);
  if (pairs) body.insert(body.end(), {4, 1});
  body.insert(body.end(), {0, 2, 9, 9});
  KxBytes m = {SSL_HT_SERVER_KEY_EXCHANGE, 0, 0, static_cast<unsigned char>(body.size())};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

struct KxOutcome {
  std::string text;
  int code = 0;
  int rc = 0;
};

template <typename F>
KxOutcome run(F f) {
  KxOutcome o;
  try {
    o.rc = f();
  } catch (const NTXException& e) {
    o.code = e.getError();
    o.text = e.getMessage().c_str();
  }
  return o;
}

// A ServerKeyExchange is read whatever came before it and however long a temporary
// key's modulus is: without the server's key its signature then cannot be checked.
TEST(KeyExchangeByVersion, ServerKeyExchangeIsReadWhereverItComes) {
  {
    KxSide side(false, 1, SSL_KX_ECDHE_RSA);
    side.h->lastReceivedType = SSL_HT_SERVER_HELLO;
    side.h->peerEcdhePoint = {4, 1, 2};  // an earlier one
    side.h->handshakeMessage = ecdheServerKeyExchange(false);
    const KxOutcome o = run([&] { return side.p()->RcvServerKeyExchange(); });
    EXPECT_EQ(o.text, "ServerKeyExchange without a server key");
  }
  {
    KxSide side(false, 1, SSL_KX_RSA);
    side.h->pendingCipherSpec.Export_Class = 2;
    KxBytes body = {0, 129};
    body.insert(body.end(), 129, 0x55);
    body.insert(body.end(), {0, 1, 3, 0, 2, 9, 9});
    KxBytes m = {SSL_HT_SERVER_KEY_EXCHANGE, 0, 0, static_cast<unsigned char>(body.size())};
    m.insert(m.end(), body.begin(), body.end());
    side.h->handshakeMessage = m;
    const KxOutcome o = run([&] { return side.p()->RcvServerKeyExchange(); });
    EXPECT_EQ(o.text, "ServerKeyExchange signature does not verify") << "a modulus of 129 bytes";
    // The temporary key's signature failing: handshake_failure and the rejected code.
    EXPECT_EQ(o.code, SSL_ERR_CERTIFICATE_REJECTED);
    EXPECT_EQ(SslBareHandle::lastAlert(), SSL_ALERT_HANDSHAKE_FAILURE);
  }
}

// The server's ECDHE curve: the first candidate the client names, by the suite's PRF
// hash; none named keeps the curve as it was.
TEST(KeyExchangeByVersion, TheServersCurveFollowsThePrfHash) {
  struct Case {
    int prfHash;
    std::vector<int32_t> named;
    int32_t before, chosen;
  };
  const Case cases[] = {
      {1, {25, 24, 23}, 0, 23},  {2, {25, 24, 23}, 0, 24}, {2, {23, 25}, 0, 25},
      {2, {23}, 25, 25},         {1, {}, 24, 24},           {2, {23}, 0, 23},
  };
  for (const Case& k : cases) {
    KxSide side(true, 3, SSL_KX_ECDHE_RSA);
    side.h->pendingCipherSpec.PRF_Hash = k.prfHash;
    side.h->peerNamedCurves = k.named;
    side.h->ecdheCurve = k.before;
    run([&] { return side.p()->SendServerKeyExchange(); });  // no own key to sign with
    EXPECT_EQ(side.h->ecdheCurve, k.chosen) << k.prfHash << " before " << k.before;
  }
}

}  // namespace

// A client below TLS 1.2 cannot take an ECDSA-signed ECDHE ServerKeyExchange; a kind
// without a signature of its own is refused on every version.
TEST(KeyExchangeByVersion, AClientTakesTheServerKeyExchangeOfItsVersion) {
  struct Row {
    int minor;
    int kind;
    const char* text;
    int code;
    int alert;
  } rows[] = {
      {1, SSL_KX_ECDHE_ECDSA, "unable to process this message.", SSL_ERR_HANDSHAKE_FAILED, -1},
      {2, SSL_KX_ECDHE_ECDSA, "unable to process this message.", SSL_ERR_HANDSHAKE_FAILED, -1},
      {1, 7, "internal error no matching signature alg", SSL_ERR_BAD_MESSAGE, SSL_ALERT_HANDSHAKE_FAILURE},
      {3, 7, "internal error no matching signature alg", SSL_ERR_BAD_MESSAGE, SSL_ALERT_HANDSHAKE_FAILURE},
  };
  for (const Row& r : rows) {
    KxSide side(false, r.minor, r.kind);
    side.h->handshakeMessage = ecdheServerKeyExchange(r.minor == 3);
    const KxOutcome o = run([&] { return side.p()->RcvServerKeyExchange(); });
    EXPECT_EQ(o.text, r.text) << r.minor << " " << r.kind;
    EXPECT_EQ(o.code, r.code) << r.minor << " " << r.kind;
    EXPECT_EQ(KxSide::lastAlert(), r.alert) << r.minor << " " << r.kind;
    EXPECT_TRUE(side.h->peerEcdhePoint.empty());
  }
}

// ECDH runs under TLS 1.2 only: the key-exchange kinds the other classes refuse.
TEST(KeyExchangeByVersion, ClientKeyExchangeKindsOutsideTheVersionAreRefused) {
  struct Row {
    bool server;
    int minor;
    int kind;
    const char* text;
    int code;
  } rows[] = {
      {false, 3, 7, "unable to process this message.", SSL_ERR_HANDSHAKE_FAILED},
      {false, 1, SSL_KX_ECDHE_RSA, "unable to process this message.", SSL_ERR_HANDSHAKE_FAILED},
      {false, 2, SSL_KX_ECDHE_ECDSA, "unable to process this message.", SSL_ERR_HANDSHAKE_FAILED},
      {true, 3, 7, "bad kea alg.", SSL_STATUS_INTERNAL},
      {true, 1, SSL_KX_ECDHE_RSA, "bad kea alg.", SSL_STATUS_INTERNAL},
  };
  for (const Row& r : rows) {
    KxSide side(r.server, r.minor, r.kind);
    side.h->handshakeMessage = {SSL_HT_CLIENT_KEY_EXCHANGE, 0, 0, 2, 1, 4};
    const KxOutcome o =
        run([&] { return r.server ? side.p()->RcvClientKeyExchange() : side.p()->SendClientKeyExchange(); });
    EXPECT_EQ(o.text, r.text) << r.server << r.minor << " " << r.kind;
    EXPECT_EQ(o.code, r.code) << r.server << r.minor << " " << r.kind;
    EXPECT_TRUE(g_kxWritten.empty()) << r.server << r.minor << " " << r.kind;
    EXPECT_TRUE(side.h->pendingFlight.empty()) << r.server << r.minor << " " << r.kind;
  }
}

// A TLS 1.0/1.1 server has no ECDHE parameters to send.
TEST(KeyExchangeByVersion, AServerBelowTlsTwelveSendsNoEcdheParameters) {
  for (int minor : {1, 2}) {
    for (int kind : {SSL_KX_ECDHE_RSA, SSL_KX_ECDHE_ECDSA}) {
      KxSide side(true, minor, kind);
      const KxOutcome o = run([&] { return side.p()->SendServerKeyExchange(); });
      EXPECT_EQ(o.text, "") << minor << " " << kind;
      EXPECT_EQ(o.rc, 0) << minor << " " << kind;
      EXPECT_TRUE(g_kxWritten.empty()) << minor << " " << kind;
      EXPECT_TRUE(side.h->pendingFlight.empty()) << minor << " " << kind;
      EXPECT_EQ(side.h->lastSentType, 0) << minor << " " << kind;
    }
  }
}
