// The library's PKCS#7 message classes: what decodes into which alternative.
#include <gtest/gtest.h>

#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit_test_util.h"

namespace {
// Encodes through vexaEncode and copies the buffer out by pointer and length, so zero octets
// survive and two encodings can be compared by plain string equality.
std::string der(const NTXASNObject& o) {
  NTXASNBuffer b;
  vexaEncode(o, b);
  return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
}
// Hands back vexaDecode's own status, where 0 means success; the tests that expect a refusal check
// only that it is not 0.
int decode(const std::string& d, NTXASNObject& o) {
  return vexaDecode(reinterpret_cast<const unsigned char*>(d.data()), static_cast<unsigned>(d.size()), o);
}
const unsigned kEnveloped[] = {1, 2, 840, 113549, 1, 7, 3};
}  // namespace

TEST(IdupMessages, EnvelopedContentInfoDecodesIntoSignedContentInfo) {
  NTXVEXAContentInfo ci;
  ci.contentType.set_value(kEnveloped, 7);
  // Alternative numbers belong to the class, not to the content type: enveloped data is 4 here but
  // 3 in NTXVEXASignedContentInfo, while 3 in this class is signed data. A number carried over
  // from the other class selects the wrong member.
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
    // An object that still pointed into scratch could not reproduce d in the checks after this
    // block.
    scratch.assign(scratch.size(), '\xff');
  }
  EXPECT_TRUE(sci.contentType.is_equal(kEnveloped, 7));
  EXPECT_EQ(sci.content.inner.selected(), 3);
  // Equal bytes from the other class show that nothing was dropped or reordered, which the
  // selected number alone would not show.
  EXPECT_EQ(der(sci), d);
}

TEST(IdupMessages, DataContentInfoWithAndWithoutContent) {
  // 30 0f 06 09 <id-data> a0 02 04 00 ; and without the [0] field.
  const std::string withContent = kitBytes("30 0f 06 09 2a 86 48 86 f7 0d 01 07 01 a0 02 04 00");
  NTXVEXAContentInfo a;
  ASSERT_EQ(decode(withContent, a), 0);
  // The octet string 04 00 is empty yet present, so an alternative is selected. The second message
  // ends right after the object identifier, which is why its outer length drops from 15 to 11.
  EXPECT_EQ(a.content.inner.selected(), 0);
  NTXVEXAContentInfo b;
  ASSERT_EQ(decode(kitBytes("30 0b 06 09 2a 86 48 86 f7 0d 01 07 01"), b), 0);
  EXPECT_FALSE(b.content.is_present());
}

#include "kit/idup/vexa_gssenv/src/vexaelements.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"

// Each layer is built over the one before it: key records behind a handle, a credential over the
// handle, an environment over the credential, and the interface over the environment. The releases
// at the end run in the opposite order.
TEST(IdupMessages, BuilderWithoutSigningRecordReportsNoSigner) {
  VEXAKeyRecordList* records = new VEXAKeyRecordList(1);
  NTXVEXACConManager::Handle h = nullptr;
  ASSERT_EQ(NTXVEXACConManager::insert(records, nullptr, &h), 0u);
  OM_uint32 mask = 0x78;
  gss_buffer_desc usage{sizeof mask, &mask};
  VEXACredElement* cred = nullptr;
  ASSERT_EQ(createVEXACredElement(h, nullptr, new VEXAElementContainer(1), GSS_C_INDEFINITE, &usage, &cred), 0u);
  VEXAEnvElement* env = nullptr;
  ASSERT_EQ(createVEXAEnvElement(cred, nullptr, &env), 0u);
  NTXVEXAGSSEnvPKI pki;
  pki.setEnvHandle(env);
  NTXVEXAPKCS7Builder builder;
  builder.setPKIInterface(&pki);
  NTXASNAlgorithmID sha256;
  NTXVEXAPKCS7Builder::setAlgorithm(sha256, 43);
  NTXASNBuffer data;
  data.append("x");
  BufferList list{&data};
  // A non-null dummy gives the null check below its meaning: on failure the builder has to clear
  // its output, not just leave it as it was.
  NTXASNBuffer* message = reinterpret_cast<NTXASNBuffer*>(1);
  EXPECT_EQ(builder.buildSignOnly(sha256, list, false, &message, nullptr), VEXA_ERR_NO_SIGNER_CERT);
  EXPECT_EQ(message, nullptr);
  gss_OID_set services = nullptr;
  releaseVEXAEnvElement(env, &services);
  VEXAElementContainer* elements = nullptr;
  // The credential hands a container back through this output, and deleting it is then up to the
  // caller.
  releaseVEXACredElement(cred, &elements);
  delete elements;
  NTXVEXACConManager::remove(h);
}

namespace {
// version 1, no digest algorithms, data content info without content; then the
// signer infos, optionally preceded by a [1] crls field.
const char kSignedHead[] = "02 01 01 31 00 30 0b 06 09 2a 86 48 86 f7 0d 01 07 01";
// version, issuer and serial, SHA-1, rsaEncryption, a one-byte digest.
const char kSignerBody[] =
    "02 01 01 30 05 30 00 02 01 05 30 07 06 05 2b 0e 03 02 1a "
    "30 0b 06 09 2a 86 48 86 f7 0d 01 01 01 04 01 00";
// [1] IMPLICIT SET OF Attribute with one attribute of one NULL value.
const char kUnauthAttrs[] = "a1 0b 30 09 06 03 2a 03 04 31 02 05 00";
}  // namespace

TEST(IdupMessages, SignedDataWithCrlsFieldDoesNotDecode) {
  // The head is 18 bytes and the empty signer set 2, which gives 0x14; the crls field adds 4,
  // which gives 0x18. Whoever edits the head must adjust both lengths, or the refusal may come
  // from a bad length instead of from the field.
  const std::string plain = kitBytes(std::string("30 14 ") + kSignedHead + " 31 00");
  NTXVEXASignedData ok;
  ASSERT_EQ(decode(plain, ok), 0) << "control: the same SignedData without crls";
  EXPECT_EQ(der(ok), plain);

  const std::string withCrls = kitBytes(std::string("30 18 ") + kSignedHead + " a1 02 30 00 31 00");
  NTXVEXASignedData sd;
  EXPECT_NE(decode(withCrls, sd), 0);
}

TEST(IdupMessages, SignerInfoWithUnauthenticatedAttributesDoesNotDecode) {
  // The body is 35 bytes (0x23) and the attributes add 13, which gives 0x30 for the longer
  // message.
  const std::string plain = kitBytes(std::string("30 23 ") + kSignerBody);
  NTXVEXASignerInfo ok;
  ASSERT_EQ(decode(plain, ok), 0) << "control: the same SignerInfo without unauthenticated attributes";
  EXPECT_FALSE(ok.authenticatedAttributes.is_present());
  EXPECT_EQ(der(ok), plain);

  const std::string withUnauth = kitBytes(std::string("30 30 ") + kSignerBody + " " + kUnauthAttrs);
  NTXASNPKCS7SignerInfo kitInfo;
  ASSERT_EQ(decode(withUnauth, kitInfo), 0) << "control: the bytes are a valid RFC 2315 SignerInfo";
  EXPECT_TRUE(kitInfo.unauthenticatedAttributes.is_present());
  NTXVEXASignerInfo si;
  EXPECT_NE(decode(withUnauth, si), 0);
}

TEST(IdupMessages, SignedDataOverEnvelopedDataSelectsEnvelopedAlternative) {
  // The enveloped layer of the first test, carried as the signed layer's content.
  NTXVEXAContentInfo outer;
  const unsigned kSigned[] = {1, 2, 840, 113549, 1, 7, 2};
  outer.contentType.set_value(kSigned, 7);
  // No digest algorithm or signer is added to the signed layer, so the test covers structure only
  // and needs no key.
  outer.content.inner.select(3);
  NTXVEXASignedData& sd = outer.content.inner.signedData;
  sd.version.set_value(1);
  sd.contentInfo.contentType.set_value(kEnveloped, 7);
  sd.contentInfo.content.inner.select(3);
  NTXVEXAEnvelopedData& env = sd.contentInfo.content.inner.envelopedData;
  env.version.set_value(0);
  NTXVEXAPKCS7Builder::setAlgorithm(env.encryptedContentInfo.contentEncryptionAlgorithm, 41);
  const unsigned kData[] = {1, 2, 840, 113549, 1, 7, 1};
  env.encryptedContentInfo.contentType.set_value(kData, 7);
  env.encryptedContentInfo.encryptedContent.inner.set_value(reinterpret_cast<const unsigned char*>("abcdefgh"), 8);
  const std::string d = der(outer);

  NTXVEXAContentInfo back;
  ASSERT_EQ(decode(d, back), 0);
  EXPECT_EQ(back.content.inner.selected(), 3);
  // Both selections read 3 but mean different things: signed data in the outer class, enveloped
  // data in the inner one.
  EXPECT_EQ(back.content.inner.signedData.contentInfo.content.inner.selected(), 3);
  EXPECT_EQ(der(back), d);
}
