// The protocol manager on its own: the first protocol object a mask makes, and the
// version the peer's two version bytes choose, over a handle whose peer is a byte buffer.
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

typedef std::vector<unsigned char> Bytes;

Bytes& g_sent = sslBareWritten();

// A server handle of the mask, its manager made; what it writes is kept.
struct ManagedHandle : SslBareHandle {
  explicit ManagedHandle(int mask) : SslBareHandle(true, mask) {}
  std::string speaking() const { return p()->getInstanceName().c_str(); }
};

// A fatal handshake_failure in a record of the version the handle gives it.
Bytes handshakeFailure(unsigned char minor) { return {21, 3, minor, 0, 2, 2, 40}; }
const Bytes kNoCipherError = {0x80, 0x03, 0x00, 0x00, 0x01};

struct VersionRow {
  const char* name;
  int mask;
  unsigned char peer[2];
  int code;  // 0, or what setProtocol throws
  int major, minor, maskAfter;
  const char* speaking;
  Bytes sent;
};

void PrintTo(const VersionRow& r, std::ostream* os) { *os << r.name; }

const VersionRow kVersions[] = {
  {"NewerMinorGetsTheHighest", 16, {3, 4}, 0, 3, 3, 16, "TLSV12Protocol", {}},
  {"NewerMajorCountsAsThree", 4 | 16, {4, 1}, 0, 3, 1, 4, "TLSV10Protocol", {}},
  {"HighestCommonVersion", 2 | 4 | 8, {3, 3}, 0, 3, 2, 8, "TLSV11Protocol", {}},
  {"Sslv3", 2 | 16, {3, 0}, 0, 3, 0, 2, "SSLV3Protocol", {}},
  // Before a version the record carries the lowest TLS version enabled.
  {"OlderPeerThanEnabled", 8 | 16, {3, 1}, -10001, 0, 0, 8 | 16, "TLSV12Protocol", handshakeFailure(2)},
  {"MinorAbove127SelectsNothing", 2 | 4 | 8 | 16, {3, 0x80}, -10001, 0, 0, 30, "TLSV12Protocol",
   handshakeFailure(1)},
  // A newer major is major 3 from then on, also when no minor is in common.
  {"NewerMajorWithoutCommonMinor", 16, {4, 1}, -10001, 3, 0, 16, "TLSV12Protocol", handshakeFailure(0)},
  {"Sslv2Hello", 1 | 4, {0, 2}, 0, 2, 0, 1, "SSLV3Protocol", {}},
  // Whatever the hello's form, SSLv2 alone takes a 3.x peer.
  {"TlsPeerWithSslv2Only", 1, {3, 1}, 0, 2, 0, 1, "SSLV3Protocol", {}},
  // Only a peer whose major byte is 2 reads the SSLv2 refusal.
  {"Sslv2HelloWithoutSslv2", 4, {0, 2}, -10001, 0, 0, 4, "TLSV10Protocol", handshakeFailure(1)},
  {"MajorTwoWithoutSslv2", 4, {2, 0}, -10001, 0, 0, 4, "TLSV10Protocol", kNoCipherError},
};

class PeerVersion : public ::testing::TestWithParam<VersionRow> {};

TEST_P(PeerVersion, ChoosesTheClassAndTheVersion) {
  const VersionRow& r = GetParam();
  ManagedHandle m(r.mask);
  unsigned char v[2] = {r.peer[0], r.peer[1]};
  int code = 0;
  std::string text;
  try {
    EXPECT_EQ(m.h->protocolManager->setProtocol(v), 0);
  } catch (const NTXException& e) {
    code = e.getError();
    text = e.getMessage().c_str();
  }
  EXPECT_EQ(code, r.code);
  EXPECT_EQ(text, r.code != 0 ? "no matching" : "");
  EXPECT_EQ(m.h->versionMajor, r.major);
  EXPECT_EQ(m.h->versionMinor, r.minor);
  EXPECT_EQ(m.h->enabledProtocols, r.maskAfter);
  EXPECT_EQ(m.speaking(), r.speaking);
  EXPECT_EQ(g_sent, r.sent);
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerVersion, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<VersionRow>& i) { return std::string(i.param.name); });

// The highest enabled version's class speaks first; each answers to its own name only.
TEST(ProtocolManager, TheFirstObjectIsTheHighestEnabledVersions) {
  const struct {
    int mask;
    const char* name;
  } rows[] = {{31, "TLSV12Protocol"}, {8 | 2, "TLSV11Protocol"}, {4, "TLSV10Protocol"}, {2, "SSLV3Protocol"},
              {1, "SSLV3Protocol"}};
  for (const auto& r : rows) {
    ManagedHandle m(r.mask);
    EXPECT_EQ(m.speaking(), r.name) << r.mask;
    const SSLV3Protocol* p = m.h->protocolManager->getProtocol();
    for (const char* other : {"SSLProtocol", "SSLV3Protocol", "TLSV10Protocol", "TLSV11Protocol", "TLSV12Protocol"})
      EXPECT_EQ(p->isKindOf(NTXString(other)), std::string(other) == r.name) << r.name << " " << other;
  }
  SSLHandle none;
  none.enabledProtocols = 0;
  try {
    delete SSLProtocolManager::create(&none);
    ADD_FAILURE() << "a manager without a protocol was made";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), -1);
    EXPECT_STREQ(e.getMessage().c_str(), "No protccol could be enabled");
  }
}

}  // namespace
