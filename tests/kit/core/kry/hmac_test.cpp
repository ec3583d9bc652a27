// HMAC-SHA-256 in the kit's own code: the RFC 4231 cases (the 131-byte keys
// included), openssl's HMACs under random keys of 1 to 200 bytes, the key-length
// rule and the streaming contract under one key.
#include <gtest/gtest.h>

#include <sstream>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kry_test_util.h"

namespace {

std::string hmac(const std::string& key, const std::string& data) {
  NTXRorevazeKRYKeyedDigestAlgorithm h(NTXRorevazeKRYUtility::SHA256, kitCursor(key));
  return hexOf(h.digestData(kitCursor(data)));
}

TEST(KryHmac, Rfc4231) {
  std::string k4;
  for (int i = 1; i <= 25; ++i) k4 += static_cast<char>(i);
  const std::string big(131, '\xaa');
  const struct {
    const char* name;
    std::string key, data;
    const char* mac;
  } rows[] = {
      {"1", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", k4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6", big, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", big,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& r : rows) EXPECT_EQ(hmac(r.key, r.data), r.mac) << "case " << r.name;
  // Case 5 is truncated to 128 bits.
  EXPECT_EQ(hmac(std::string(20, '\x0c'), "Test With Truncation").substr(0, 32), "a3b6167473100ee06e0c796c2955552b");
}

TEST(KryHmac, AgainstOpensslKeysOf1To200Bytes) {
  ASSERT_TRUE(kitHaveOpenssl());
  KitTempDir dir;
  std::string script;
  std::vector<std::string> keys, messages, expected;
  for (size_t n = 1; n <= 200; ++n) {
    keys.push_back(pseudoRandom(n, 1000 + n));
    messages.push_back(pseudoRandom((n * 37) % 301, 5000 + n));
    const std::string f = dir.file("m" + std::to_string(n));
    kitWriteFile(f, messages.back());
    script += "openssl dgst -sha256 -mac HMAC -macopt hexkey:" + hexOf(keys.back()) + " -r '" + f + "' && ";
  }
  int status = 0;
  std::istringstream out(kitRun(script + "true", &status));
  ASSERT_EQ(status, 0);
  for (std::string line; std::getline(out, line);) expected.push_back(line.substr(0, 64));
  ASSERT_EQ(expected.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(hmac(keys[i], messages[i]), expected[i]) << "key of " << keys[i].size() << " bytes";
}

TEST(KryHmac, KeyLengthRule) {
  const std::string k64 = pseudoRandom(64, 1), k65 = pseudoRandom(65, 2);
  NTXRorevazeKRYDigestAlgorithm sha(NTXRorevazeKRYUtility::SHA256);
  // 64 bytes are used as they are, not hashed first.
  EXPECT_NE(hmac(k64, "data"), hmac(textOf(sha.digestData(kitCursor(k64))), "data"));
  // 65 bytes give the same result as their 32-byte SHA-256 digest.
  EXPECT_EQ(hmac(k65, "data"), hmac(textOf(sha.digestData(kitCursor(k65))), "data"));
  // A short key is zero-padded: trailing zero bytes do not change it.
  EXPECT_EQ(hmac("abc", "data"), hmac(std::string("abc\0\0", 5), "data"));
}

TEST(KryHmac, StreamingUnderOneKey) {
  NTXRorevazeKRYKeyedDigestAlgorithm h(NTXRorevazeKRYUtility::SHA256, kitCursor("key"));
  EXPECT_EQ(hexOf(h.digestDataFinal()), hmac("key", ""));  // nothing collected
  h.digestDataUpdate(kitCursor("first"));
  const std::string first = hexOf(h.digestDataFinal());
  EXPECT_EQ(first, hmac("key", "first"));
  EXPECT_EQ(hexOf(h.digestDataFinal()), first);
  h.digestDataInit();  // keeps the key
  h.digestDataUpdate(kitCursor("sec"));
  h.digestDataUpdate(kitCursor("ond"));
  EXPECT_EQ(hexOf(h.digestDataFinal()), hmac("key", "second"));
  EXPECT_EQ(h.digestDataFinal().getLength(), 32u);
}

// Each operation enters and leaves under its own KRY guard.
TEST(KryHmac, OperationsRunUnderGuards) {
  NTXRorevazeKRYKeyedDigestAlgorithm h(NTXRorevazeKRYUtility::SHA256, kitCursor("key"));
  TraceCapture trace;
  EXPECT_TRUE(h.isKindOf("NTXRorevazeKRYKeyedDigestAlgorithm"));
  EXPECT_EQ(h.getInstanceName().compare("NTXRorevazeKRYKeyedDigestAlgorithm"), 0);
  const std::vector<TraceRecord> r = trace.stop();
  for (const char* op : {"::isKindOf", "::getInstanceName", "::getClassName"}) {
    const std::string name = std::string("NTXRorevazeKRYKeyedDigestAlgorithm") + op;
    EXPECT_GE(TraceCapture::count(r, NTXTRACE_COMP_KRY, NTXTRACE_TYPE_ENTRY, name), 1) << name;
    EXPECT_EQ(TraceCapture::count(r, NTXTRACE_COMP_KRY, NTXTRACE_TYPE_ENTRY, name),
              TraceCapture::count(r, NTXTRACE_COMP_KRY, NTXTRACE_TYPE_EXIT, name))
        << name;
  }
}

}  // namespace
