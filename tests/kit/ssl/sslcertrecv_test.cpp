// The Certificate message as a bare handle receives it: an empty list on a server,
// and the leaf kept in the session before the chain is validated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kit_kdb.h"
#include "ssl_bare_handle.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void putU24(Bytes& b, std::size_t n) {
  b.push_back(static_cast<unsigned char>(n >> 16));
  b.push_back(static_cast<unsigned char>(n >> 8));
  b.push_back(static_cast<unsigned char>(n));
}

// A Certificate message of the DER certificates, in order.
Bytes certificateMessage(const std::vector<std::string>& ders) {
  Bytes list;
  for (const std::string& d : ders) {
    putU24(list, d.size());
    list.insert(list.end(), d.begin(), d.end());
  }
  Bytes m = {11};
  putU24(m, list.size() + 3);
  putU24(m, list.size());
  m.insert(m.end(), list.begin(), list.end());
  return m;
}

// An empty list on a server: no certificate received, none present, nothing to check.
TEST(CertificateReceived, AnEmptyListOnAServerClearsTheReceivedFlag) {
  SslBareHandle b(true, sslMaskOfMinor(1));
  b.choose(1);
  b.h->clientCertificateReceived = true;
  b.h->clientCertificatePresent = true;
  b.h->handshakeMessage = certificateMessage({});
  EXPECT_EQ(b.p()->RcvCertificate(), 0);
  EXPECT_FALSE(b.h->clientCertificateReceived);
  EXPECT_FALSE(b.h->clientCertificatePresent);
  EXPECT_EQ(b.h->lastReceivedType, 11);
}

// The leaf is the session's peer certificate before the validation runs: a refused
// chain leaves it there. A server's received chain does not make the client's
// certificate present: the request's sender says that.
TEST(CertificateReceived, TheLeafIsKeptBeforeTheValidation) {
  const std::string leaf = kdbMaterial().rsaDer;
  for (const bool server : {false, true}) {
    SslBareHandle b(server, sslMaskOfMinor(1));
    b.choose(1);
    b.h->validatePeer = true;
    b.h->handshakeMessage = certificateMessage({leaf, kdbMaterial().caDer});
    EXPECT_NE(b.p()->RcvCertificate(), 0) << "no context to validate with";
    const NTXBuffer& kept = b.h->session->data()->peerCertificate;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.getValue()), kept.getLength()), leaf) << server;
    EXPECT_FALSE(b.h->clientCertificatePresent) << server;
  }
  SslBareHandle b(true, sslMaskOfMinor(1));
  b.choose(1);
  b.h->validatePeer = false;
  b.h->handshakeMessage = certificateMessage({leaf});
  EXPECT_EQ(b.p()->RcvCertificate(), 0);
  EXPECT_FALSE(b.h->clientCertificatePresent) << "an accepted chain";
}

}  // namespace
