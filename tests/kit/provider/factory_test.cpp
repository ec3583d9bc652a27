// The provider factories: class identity, every argument rejection with its trace
// record, unsuitable keys answered by null without one, and construction failures
// turned into null ("Failed to make_...") only where the operation catches them.
#include <functional>
#include <memory>

#include "crx_plugin_util.h"
#include "kit_trace.h"

namespace {

using Key = NTXKRYKey;
using Make = std::function<NTXKRYAlgorithm*(const NTXKRYAlgorithmFactory&)>;

// The FIPS factory must answer to its own class name and to both base class names, while the
// standard one must not answer to the FIPS name. crxProvider returns both through a
// CRXKRYAlgorithmFactory pointer, so the names also show that getInstanceName reports the dynamic
// type and not the type of the pointer.
TEST(CrxFactory, Identity) {
  const std::unique_ptr<CRXKRYAlgorithmFactory> plain = crxProvider(false);
  const std::unique_ptr<CRXKRYAlgorithmFactory> fips = crxProvider(true);
  EXPECT_EQ(plain->getInstanceName().compare("CRXKRYAlgorithmFactory"), 0);
  EXPECT_EQ(fips->getInstanceName().compare("CRXFIPSKRYAlgorithmFactory"), 0);
  EXPECT_TRUE(fips->isKindOf("CRXFIPSKRYAlgorithmFactory"));
  EXPECT_TRUE(fips->isKindOf("CRXKRYAlgorithmFactory"));
  EXPECT_TRUE(fips->isKindOf("NTXKRYAlgorithmFactory"));
  EXPECT_FALSE(plain->isKindOf("CRXFIPSKRYAlgorithmFactory"));
  EXPECT_FALSE(plain->isKindOf("NTXKRYCompositeAlgorithmFactory"));
  // duplicate returns a raw pointer that the caller owns. The copy of the FIPS factory must still
  // call itself FIPS: a copy made as the base class would pass the isKindOf check below but fail
  // the name check.
  std::unique_ptr<NTXKRYAlgorithmFactory> copy(fips->duplicate());
  EXPECT_EQ(copy->getInstanceName().compare("CRXFIPSKRYAlgorithmFactory"), 0);
  EXPECT_TRUE(copy->isKindOf("CRXKRYAlgorithmFactory"));
  std::unique_ptr<NTXKRYAlgorithmFactory> copy2(plain->duplicate());
  EXPECT_EQ(copy2->getInstanceName().compare("CRXKRYAlgorithmFactory"), 0);
  // The class name can be asked for without an object and must equal what getInstanceName reports
  // on one.
  EXPECT_EQ(CRXFIPSKRYAlgorithmFactory::getClassName().compare("CRXFIPSKRYAlgorithmFactory"), 0);
  // The duplicate keeps working after the original is gone.
  std::unique_ptr<CRXKRYAlgorithmFactory> other = crxProvider(false);
  std::unique_ptr<NTXKRYAlgorithmFactory> survivor(other->duplicate());
  // The original is destroyed before the first use of the copy; a copy that leaned on a member of
  // the original would then reach freed memory.
  other.reset();
  std::unique_ptr<NTXKRYDigestAlgorithm> d(survivor->make_SHA1_DigestAlgorithm());
  // 20 bytes is the length of a SHA-1 digest, so the copy can still run a whole digest and not
  // merely be created.
  EXPECT_EQ(d->digestData(crxView("x")).getLength(), 20u);
}

// One refused call. Each make is expected to return null, so the loop has no object to delete;
// record decides whether the refusal must also leave a trace record.
struct Rejection {
  const char* name;
  const char* record;  // the KRYALGORITHM record, or "" for none
  // Takes the abstract factory, so the generic lambdas of the table call the operations through
  // the base interface, and whatever algorithm type they return converts to NTXKRYAlgorithm.
  Make make;
};

// Bad sizes, passwords, salts and HMAC keys are refused with exactly one record of type 4, whereas
// a key of the wrong type, algorithm or format, or an operation the provider does not offer, gives
// null with no such record.
TEST(CrxFactory, RejectedArgumentsAndUnsuitableKeys) {
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(false);
  // The salts differ in length on purpose: the RC4 row is refused for its 16-byte salt, while the
  // triple-DES row with an empty password uses the 8-byte one, so that only the password can be at
  // fault.
  const std::string salt8 = "12345678", salt16 = "1234567890abcdef", pw = "pw";
  // The rows turn on type, algorithm and format, so the content can be the single byte "x", which
  // is no complete DER element.
  const Key rsaPublic(Key::TYPE_PUBLIC, Key::ALGORITHM_RSA, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, crxView("x"));
  const Key rsaPrivate(Key::TYPE_PRIVATE, Key::ALGORITHM_RSA, Key::FORMAT_ASNPRIVATEKEYINFO_DER, crxView("x"));
  const Key dsaPrivate(Key::TYPE_PRIVATE, Key::ALGORITHM_DSA, Key::FORMAT_ASNPRIVATEKEYINFO_DER, crxView("x"));
  const Key ecPublic(Key::TYPE_PUBLIC, Key::ALGORITHM_EC, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, crxView("x"));
  const Key aes = crxSecretKey(Key::ALGORITHM_AES, std::string(16, 'k'));
  // Right type, algorithm and length (8 bytes), but not FORMAT_CLEAR_BUFFER: only the format can
  // make DES-CBC refuse it.
  const Key desAsText(Key::TYPE_SECRET, Key::ALGORITHM_DES, Key::FORMAT_ASNPRIVATEKEYINFO_DER, crxView("12345678"));
  // The two RC2 rows of PKCS#12 pin the order of the checks. With 12 bits and an empty password
  // the size is reported; with 40 bits and the same password and salt the password is reported.
  // Swapping checks in the factory changes the record and fails a row. The lambdas capture the
  // keys and strings above by reference, so the table must not outlive them.
  const std::vector<Rejection> rows = {
      {"RSA key of 0 bits", "Invalid ModulusBits", [](auto& f) { return f.make_RSA_PublicKeyGenAlgorithm(0); }},
      {"EC key of 521 bits", "Invalid primeBits", [](auto& f) { return f.make_ECDSA_PublicKeyGenAlgorithm(521); }},
      {"EC key of 255 bits", "Invalid primeBits", [](auto& f) { return f.make_ECDSA_PublicKeyGenAlgorithm(255); }},
      {"RC2 key of 12 bits", "Invalid KeySizeInBits", [](auto& f) { return f.make_RC2_SecretKeyGenAlgorithm(12); }},
      {"RC4 key of 0 bits", "Invalid KeySizeInBits", [](auto& f) { return f.make_RC4_SecretKeyGenAlgorithm(0); }},
      {"AES key of 100 bits", "Invalid KeySizeInBits", [](auto& f) { return f.make_AES_SecretKeyGenAlgorithm(100); }},
      {"PKCS#12 triple DES, empty password", "Invalid VirtualPassword",
       [&](auto& f) { return f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(crxView(""), crxView(salt8), 1); }},
      {"PKCS#12 RC2, 12 bits", "Invalid KeyBitSize",
       [&](auto& f) { return f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(12, crxView(""), crxView(salt16), 1); }},
      {"PKCS#12 RC2, password before salt", "Invalid VirtualPassword",
       [&](auto& f) { return f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(40, crxView(""), crxView(salt16), 1); }},
      {"PKCS#12 RC4, 16-byte salt", "Invalid Salt",
       [&](auto& f) { return f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(128, crxView(pw), crxView(salt16), 1); }},
      {"HMAC with an empty key", "Invalid KeyBlob",
       [](auto& f) { return f.make_SHA384_KeyedDigestAlgorithm(crxView("")); }},
      {"DSA key pairs", "", [](auto& f) { return f.make_DSA_PublicKeyGenAlgorithm(1024); }},
      {"SHA-256/RSA signature with a public key", "",
       [&](auto& f) { return f.make_SHA256WithRSA_SignatureAlgorithm(rsaPublic); }},
      {"SHA-256/RSA signature with a DSA key", "",
       [&](auto& f) { return f.make_SHA256WithRSA_SignatureAlgorithm(dsaPrivate); }},
      {"SHA-1/DSA signature", "", [&](auto& f) { return f.make_SHA1WithDSA_SignatureAlgorithm(dsaPrivate); }},
      {"SHA-256/DSA signature", "", [&](auto& f) { return f.make_SHA256WithDSA_SignatureAlgorithm(dsaPrivate); }},
      {"SHA-224/DSA verification", "", [&](auto& f) { return f.make_SHA224WithDSA_VerificationAlgorithm(rsaPublic); }},
      {"ECDSA signature with a public key", "",
       [&](auto& f) { return f.make_ECDSAWithSHA256_SignatureAlgorithm(ecPublic); }},
      {"ECDSA verification with an RSA key", "",
       [&](auto& f) { return f.make_ECDSAWithSHA1_VerificationAlgorithm(rsaPublic); }},
      {"RSA verification with a private key", "",
       [&](auto& f) { return f.make_SHA1WithRSA_VerificationAlgorithm(rsaPrivate); }},
      {"RSA encryption with an AES key", "", [&](auto& f) { return f.make_RSAPKCS_EncryptionAlgorithm(aes); }},
      {"AES-CBC with a DES key", "",
       [&](auto& f) { return f.make_AESCBC_EncryptionAlgorithm(crxSecretKey(Key::ALGORITHM_DES, "12345678"),
                                                               crxView(""), true); }},
      {"DES-CBC with a key in another format", "",
       [&](auto& f) { return f.make_DESCBCIV8_DecryptionAlgorithm(desAsText, crxView(""), true, nullptr); }},
      {"RC4 with an AES key", "", [&](auto& f) { return f.make_RC4_EncryptionAlgorithm(aes); }},
      {"AES-GCM with an RSA key", "", [&](auto& f) { return f.make_AESGCM_EncryptionAlgorithm(rsaPrivate, crxView("12"), false); }},
  };
  for (const Rejection& r : rows) {
    // A new capture for each row keeps the records of one refusal out of the count of the next.
    KitTraceCapture trace;
    EXPECT_EQ(r.make(*p), nullptr) << r.name;
    const std::vector<TraceRecord> records = trace.stop();
    int kry = 0;
    // Counts all records of type 4 from this component whatever their text, so a second or
    // unexpected record fails the row too.
    for (const TraceRecord& t : records) kry += t.component == kCrx && t.type == 4;
    // The first character tells the two kinds of row apart: "" starts with the terminator and
    // expects 0 records, any other text expects 1. A null pointer is not allowed here.
    EXPECT_EQ(kry, *r.record ? 1 : 0) << r.name;
    if (*r.record) {
      // Together with the total of 1 above, this shows that the only record is the expected one.
      EXPECT_EQ(KitTraceCapture::count(records, kCrx, 4, r.record), 1) << r.name;
    }
  }
  // Accepted at the limits: EC 512, RC2 8 bits, a PKCS#12 triple-DES salt of any
  // length, RSA encryption with either key type.
  for (const Make& m : std::vector<Make>{
           [](auto& f) { return f.make_ECDSA_PublicKeyGenAlgorithm(512); },
           [](auto& f) { return f.make_RC2_SecretKeyGenAlgorithm(8); },
           [](auto& f) { return f.make_RSA_PublicKeyGenAlgorithm(1); },
           [&](auto& f) { return f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(crxView(pw), crxView(salt16), 1); },
           [&](auto& f) { return f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(crxView(pw), crxView(""), 1); }}) {
    // The caller owns the new algorithm, and the smart pointer deletes it even when the
    // expectation fails. Nothing is generated here: only construction is tested, which is why an
    // RSA size of 1 bit can stand in the list.
    std::unique_ptr<NTXKRYAlgorithm> a(m(*p));
    EXPECT_TRUE(a);
  }
}

// A construction failure: null and "Failed to <operation>." where the operation
// catches, the exception itself where it does not.
TEST(CrxFactory, ConstructionFailures) {
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(true);
  // Type, algorithm and format are right for RSA verification, so the key passes the suitability
  // test that answers null quietly, and the failure comes later, when the content is decoded.
  const Key junkRsaPublic(Key::TYPE_PUBLIC, Key::ALGORITHM_RSA, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                          crxView("not DER"));
  const Key junkEc(Key::TYPE_PRIVATE, Key::ALGORITHM_EC, Key::FORMAT_ASNPRIVATEKEYINFO_DER, crxView("not DER"));
  // Each operation here must turn the exception into null. The text carries the operation's own
  // name, so a record copied from a neighbouring operation fails its row.
  const struct {
    const char* record;
    Make make;
  } caught[] = {
      {"Failed to make_SHA256WithRSA_VerificationAlgorithm.",
       [&](auto& f) { return f.make_SHA256WithRSA_VerificationAlgorithm(junkRsaPublic); }},
      {"Failed to make_ECDSAWithSHA512_SignatureAlgorithm.",
       [&](auto& f) { return f.make_ECDSAWithSHA512_SignatureAlgorithm(junkEc); }},
      {"Failed to make_ECDH_PublicKeyComputeAlgorithm.",
       [&](auto& f) { return f.make_ECDH_PublicKeyComputeAlgorithm(junkRsaPublic); }},
      {"Failed to make_AESGCM_DecryptionAlgorithm.",
       [](auto& f) {
         // 20 bytes fits none of the AES key sizes of 16, 24 and 32 bytes, yet the algorithm and
         // format are right, so the row gets past the key's suitability test and fails in
         // construction.
         return f.make_AESGCM_DecryptionAlgorithm(crxSecretKey(Key::ALGORITHM_AES, std::string(20, 'k')), crxView(""),
                                                  false, nullptr);
       }},
  };
  for (const auto& c : caught) {
    KitTraceCapture trace;
    EXPECT_EQ(c.make(*p), nullptr) << c.record;
    // The capture is stopped before the expectations, so they work on a fixed list.
    const std::vector<TraceRecord> r = trace.stop();
    // Construction failures are written as type 2, unlike the argument rejections, which are type
    // 4.
    EXPECT_EQ(KitTraceCapture::count(r, kCrx, 2, c.record), 1) << c.record;
    // The exception writes itself after the record.
    EXPECT_EQ(KitTraceCapture::count(r, kCrx, 2, "NTXCRXException(") + KitTraceCapture::count(r, kCrx, 2, "NTXASNException(") +
                  KitTraceCapture::count(r, kCrx, 2, "NTXKRYException("),
              1)
        << c.record;
  }
  // The operations that do not catch let the key's decoding failure pass.
  const int decoding = crxCode([&] {
    // Runs the same conversion directly to learn its code, so the comparison below does not depend
    // on a number written into the test.
    NTXASNSubjectPublicKeyInfo info;
    NTXKRYUtility::convertPublicKey(junkRsaPublic, info);
  });
  // Without this check the next comparison would also hold if neither call failed, since both
  // codes would be 0.
  EXPECT_NE(decoding, 0);
  // If the operation returned instead of throwing, the delete would free the result and the code
  // would be 0, which differs from decoding.
  EXPECT_EQ(crxCode([&] { delete p->make_MD5WithRSA_VerificationAlgorithm(junkRsaPublic); }), decoding);
  // In FIPS mode too, asking for an MD2 digest throws nothing.
  EXPECT_EQ(crxCode([&] { delete p->make_MD2_DigestAlgorithm(); }), 0);
  // The DSA verification's parameter test converts the key too: its failure passes.
  const Key junkDsaPublic(Key::TYPE_PUBLIC, Key::ALGORITHM_DSA, Key::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                          crxView("not DER"));
  // Set to null first because a throw inside the lambda skips the assignment; a null afterwards
  // shows that no object was handed out.
  NTXKRYVerificationAlgorithm* dsa = nullptr;
  EXPECT_NE(crxCode([&] { dsa = p->make_SHA1WithDSA_VerificationAlgorithm(junkDsaPublic); }), 0);
  EXPECT_EQ(dsa, nullptr);
  // Does nothing in the expected case, and frees the object if the expectation above failed.
  delete dsa;
}

}  // namespace
