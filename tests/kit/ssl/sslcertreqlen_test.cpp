// The client's reading of a CertificateRequest's lengths and of a ServerHelloDone's
// body, over a bare handle of each version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/sslv3.h"
#include "ssl_bare_handle.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A message of type and body whose stated length is the body's plus extra.
Bytes message(unsigned char type, const Bytes& body, int extra = 0) {
  const std::size_t n = body.size() + static_cast<std::size_t>(extra);
  Bytes m = {type, static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// Lengths that do not fill the body exactly end with -10011 and no alert.
TEST(CertificateRequestLengths, InconsistentLengthsAreRefusedWithoutAlert) {
  struct Case {
    const char* what;
    int minor;
    Bytes body;
    int extra;
  };
  const Case cases[] = {
      {"names longer than the body", 1, {1, 1, 0, 9}, 0},
      {"body longer than its fields", 1, {1, 1, 0, 0, 7}, 0},
      {"types past the end", 1, {5, 1}, 0},
      {"TLS 1.2 names longer than the body", 3, {1, 1, 0, 2, 4, 1, 0, 9}, 0},
      {"TLS 1.2 pairs past the end", 3, {1, 1, 0, 8, 4, 1}, 0},
      {"TLS 1.2 stated length beyond the fields", 3, {1, 1, 0, 2, 4, 1, 0, 0}, 1},
  };
  for (const Case& k : cases) {
    SslBareHandle b(false, sslMaskOfMinor(k.minor));
    b.choose(k.minor);
    b.h->handshakeMessage = message(13, k.body, k.extra);
    if (k.extra) b.h->handshakeMessage.push_back(0);
    int code = 0;
    try {
      b.p()->RcvCertificateRequest();
    } catch (const NTXException& e) {
      code = e.getError();
    } catch (const SSLDecodeError&) {
      code = 1;
    }
    EXPECT_EQ(code, SSL_ERR_BAD_MESSAGE) << k.what;
    EXPECT_TRUE(sslBareWritten().empty()) << k.what;
  }
}

// A ServerHelloDone with a body is taken as it is: the client goes on with its flight.
TEST(ServerHelloDone, ABodyIsNotExamined) {
  SslBareHandle b(false, sslMaskOfMinor(1));
  b.choose(1);
  b.h->lastReceivedType = 11;
  b.h->handshakeMessage = message(14, {7, 7});
  bool decodeError = false;
  try {
    b.p()->RcvServerDone();
  } catch (const SSLDecodeError&) {
    decodeError = true;
  } catch (const NTXException&) {
    // The flight after it needs keys the bare handle has not.
  }
  EXPECT_FALSE(decodeError);
  EXPECT_EQ(b.h->lastReceivedType, 14);
  EXPECT_EQ(b.h->handshakeMessages, b.h->handshakeMessage) << "logged with its stated length";
}

}  // namespace
