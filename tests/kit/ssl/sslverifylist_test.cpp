// A TLS 1.2 signature check takes only a pair of the local list: the configured one,
// or the default one when none is configured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslv3.h"
#include "kit_kdb.h"
#include "kit_trace.h"
#include "ssl_bare_handle.h"

namespace {

TEST(SignatureCheck, WithoutAConfiguredListTheDefaultPairsDecide) {
  SslBareHandle b(true, sslMaskOfMinor(3));
  b.choose(3);
  NTXKRYKey key;
  ASSERT_EQ(cms_getCertPublicKey(kdbBuf(kdbMaterial().rsaDer), key), 0);
  const SSLBytes data = {1, 2, 3}, signature(256, 7);
  KitTraceCapture trace;
  // Hash code 7 is in no list.
  EXPECT_FALSE(b.p()->verifySignedData(data, 7, 1, signature, key));
  EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "No matching alg for certificate verify"), 1);
}

}  // namespace
