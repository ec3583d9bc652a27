// One decoded object shared by threads: the first encodings fill the caches in const
// calls from several threads at once, and every thread gets the same bytes (the thread
// checker's build runs it too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit_openssl.h"

namespace {

// The DER of obj, written by one call.
std::string derOf(const NTXASNObject& obj) {
  NTXASNBuffer out;
  if (obj.write(out) != 0) return "<failed>";
  return std::string(reinterpret_cast<const char*>(out.get_storage()), out.get_length());
}

TEST(AsnThreads, ThreadsShareOneDecodedCertificate) {
  KitTempDir d;
  kitMakeCa(d);
  const std::string der = kitFile(d, "ca.der");
  ASSERT_FALSE(der.empty());
  for (int round = 0; round < 5; ++round) {
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(
        NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size())), cert);
    std::vector<std::string> seen(8);
    std::vector<int> compared(8, 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        seen[t] = derOf(cert);
        compared[t] = NTXASNObject::compare(cert.tbsCertificate.subject, cert.tbsCertificate.issuer);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(seen[t], der) << "thread " << t << " round " << round;
      EXPECT_EQ(compared[t], 0) << "a self-signed certificate's subject is its issuer";
    }
  }
}

}  // namespace
