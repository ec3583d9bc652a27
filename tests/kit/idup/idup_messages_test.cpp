// The library's PKCS#7 message classes: what decodes into which alternative.
#include <gtest/gtest.h>

#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit_test_util.h"

namespace {
std::string der(const NTXASNObject& o) {
  NTXASNBuffer b;
  vexaEncode(o, b);
  return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
}
int decode(const std::string& d, NTXASNObject& o) {
  return vexaDecode(reinterpret_cast<const unsigned char*>(d.data()), static_cast<unsigned>(d.size()), o);
}
const unsigned kEnveloped[] = {1, 2, 840, 113549, 1, 7, 3};
}  // namespace

TEST(IdupMessages, EnvelopedContentInfoDecodesIntoSignedContentInfo) {
  NTXVEXAContentInfo ci;
  ci.contentType.set_value(kEnveloped, 7);
  ci.content.inner.select(4);
  ci.content.inner.envelopedData.version.set_value(0);
  NTXASNAlgorithmID& a = ci.content.inner.envelopedData.encryptedContentInfo.contentEncryptionAlgorithm;
  NTXVEXAPKCS7Builder::setAlgorithm(a, 41);
  const unsigned kData[] = {1, 2, 840, 113549, 1, 7, 1};
  ci.content.inner.envelopedData.encryptedContentInfo.contentType.set_value(kData, 7);
  ci.content.inner.envelopedData.encryptedContentInfo.encryptedContent.inner.set_value(
      reinterpret_cast<const unsigned char*>("abcdefgh"), 8);
  const std::string d = der(ci);
  NTXVEXASignedContentInfo sci;
  {
    // The decoded object keeps nothing of the bytes it was read from.
    std::string scratch = d;
    ASSERT_EQ(decode(scratch, sci), 0);
    scratch.assign(scratch.size(), '\xff');
  }
  EXPECT_TRUE(sci.contentType.is_equal(kEnveloped, 7));
  EXPECT_EQ(sci.content.inner.selected(), 3);
  EXPECT_EQ(der(sci), d);
}

TEST(IdupMessages, DataContentInfoWithAndWithoutContent) {
  // 30 0f 06 09 <id-data> a0 02 04 00 ; and without the [0] field.
  const std::string withContent = kitBytes("30 0f 06 09 2a 86 48 86 f7 0d 01 07 01 a0 02 04 00");
  NTXVEXAContentInfo a;
  ASSERT_EQ(decode(withContent, a), 0);
  EXPECT_EQ(a.content.inner.selected(), 0);
  NTXVEXAContentInfo b;
  ASSERT_EQ(decode(kitBytes("30 0b 06 09 2a 86 48 86 f7 0d 01 07 01"), b), 0);
  EXPECT_FALSE(b.content.is_present());
}
