// The client's premaster secret does not outlive the key exchange that made it, also
// when the exchange fails after making it.
#include <gtest/gtest.h>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslv3.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslkey.h"
#include "kit_kdb.h"
#include "ssl_bare_handle.h"
#include "sslengine_fixture.h"

namespace {

TEST(ClientKeyExchange, APremasterSecretIsWipedWhenTheExchangeFails) {
  SslBareHandle b(false, sslMaskOfMinor(1));
  b.choose(1);
  b.h->pendingCipherSpec.KeyExchange_Alg = SSL_KX_RSA;
  b.h->clientHelloMajor = 3;
  b.h->clientHelloMinor = 1;
  // An EC key: the RSA encryption of the premaster secret fails.
  b.h->peerPublicKey = new NTXKRYKey;
  ASSERT_EQ(cms_getCertPublicKey(kdbBuf(kdbMaterial().leafDer[0]), *b.h->peerPublicKey), 0);
  EXPECT_THROW(b.p()->SendClientKeyExchange(), NTXException);
  EXPECT_TRUE(b.h->premasterSecret.bytes.empty());
}

// The version a server takes in the premaster secret: 3.0 to 3.3, and the exact offered
// version only with the strict setting and an offer of 3.2 or 3.3.
TEST(ClientKeyExchange, ThePremasterVersionTheServerTakes) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  ASSERT_EQ(server.init(), 0);
  NTXContext* context = static_cast<SSLEnvironmentHandle*>(server.env)->context;
  const NTXOwnKeyEntry* e = context->findOwnKey("rsasrv");
  ASSERT_NE(e, nullptr);
  NTXKeyRecord record(e->item, "rsasrv");
  record.init_dataStore(&context->validationManager(), context->provider());
  ASSERT_EQ(record.initStatus, 0);
  NTXKRYKey serverKey;
  ASSERT_EQ(cms_getCertPublicKey(kdbBuf(kitFile(engineMaterial().dir, "rsasrv.der")), serverKey), 0);
  struct Case {
    unsigned char major, minor;
    bool strict;
    int failed;
  };
  const Case cases[] = {{3, 3, false, 0}, {3, 1, false, 0}, {3, 0, false, 0}, {3, 4, false, 1},
                        {2, 0, false, 1}, {3, 3, true, 0},  {3, 1, true, 1}};
  for (const Case& k : cases) {
    SslBareHandle b(true, sslMaskOfMinor(3));
    b.choose(3);
    b.env->strictClientVersion = k.strict;
    b.h->context = context;
    b.h->ownKey = &record;
    b.h->pendingCipherSpec.KeyExchange_Alg = SSL_KX_RSA;
    b.h->clientHelloMajor = 3;
    b.h->clientHelloMinor = 3;
    unsigned char pms[48] = {k.major, k.minor};
    for (int i = 2; i < 48; ++i) pms[i] = static_cast<unsigned char>(i);
    const NTXBuffer encrypted =
        NTXKRYUtility::encryptData_RSAPKCS(serverKey, NTXASNCBuffer(pms, sizeof pms), nullptr, context->provider());
    const std::size_t n = encrypted.getLength();
    SSLBytes m = {16, 0, static_cast<unsigned char>((n + 2) >> 8), static_cast<unsigned char>(n + 2),
                  static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    m.insert(m.end(), encrypted.getValue(), encrypted.getValue() + n);
    b.h->handshakeMessage = m;
    b.h->premasterSecretFailed = -1;
    try {
      b.p()->RcvClientKeyExchange();
    } catch (...) {
      // What follows the premaster secret needs more than the bare handle has.
    }
    EXPECT_EQ(b.h->premasterSecretFailed, k.failed) << int(k.major) << "." << int(k.minor) << " strict " << k.strict;
    b.h->ownKey = nullptr;
    b.h->context = nullptr;
  }
}

}  // namespace
