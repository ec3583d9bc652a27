// Class identity by name of the algorithm kinds, the provider interface and the
// attach descriptors, and the descriptors' settings.
#include <gtest/gtest.h>

#include <memory>

#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kry_recording.h"

namespace {

const char* const kKinds[] = {
    "NTXKRYCompressionAlgorithm",    "NTXKRYDecodeAlgorithm",           "NTXKRYDecompressionAlgorithm",
    "NTXKRYDecryptionAlgorithm",     "NTXKRYAEADDecryptionAlgorithm",   "NTXKRYDigestAlgorithm",
    "NTXKRYEncodeAlgorithm",         "NTXKRYEncryptionAlgorithm",       "NTXKRYAEADEncryptionAlgorithm",
    "NTXKRYPublicKeyComputeAlgorithm", "NTXKRYPublicKeyGenAlgorithm",   "NTXKRYRandomDataGenAlgorithm",
    "NTXKRYSecretKeyGenAlgorithm",   "NTXKRYSignatureAlgorithm",        "NTXKRYVerificationAlgorithm"};

// One object of every kind from a recording provider: each is of its own kind and of
// no other (the AEAD kinds are not encryption or decryption kinds).
TEST(KryIdentity, EveryKindIsItsOwn) {
  kitrec::KitRecordingFactory f("P", kitrec::ANSWER_ALL);
  const NTXKRYKey k;
  const unsigned char b[1] = {0};
  const NTXASNCBuffer v(b, 1);
  std::unique_ptr<NTXKRYAlgorithm> objects[] = {
      std::unique_ptr<NTXKRYAlgorithm>(f.make_deflate_CompressionAlgorithm()),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_BASE64_DecodeAlgorithm()),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_deflate_DecompressionAlgorithm()),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_AESCBC_DecryptionAlgorithm(k, v, true, nullptr)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_AESGCM_DecryptionAlgorithm(k, v, true, nullptr)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_SHA1_DigestAlgorithm()),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_BASE64_EncodeAlgorithm()),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_AESCBC_EncryptionAlgorithm(k, v, true)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_AESGCM_EncryptionAlgorithm(k, v, true)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_ECDH_PublicKeyComputeAlgorithm(k)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_RSA_PublicKeyGenAlgorithm(2048)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_Default_RandomDataGenAlgorithm(nullptr)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_AES_SecretKeyGenAlgorithm(128)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_SHA1WithRSA_SignatureAlgorithm(k)),
      std::unique_ptr<NTXKRYAlgorithm>(f.make_SHA1WithRSA_VerificationAlgorithm(k)),
  };
  for (size_t i = 0; i < 15; ++i) {
    ASSERT_TRUE(objects[i]);
    EXPECT_TRUE(objects[i]->isKindOf("NTXKRYAlgorithm"));
    for (size_t j = 0; j < 15; ++j) EXPECT_EQ(objects[i]->isKindOf(kKinds[j]), i == j) << kKinds[i] << " " << kKinds[j];
    EXPECT_FALSE(objects[i]->isKindOf("ntxkryalgorithm"));
  }
  EXPECT_EQ(NTXKRYAlgorithm::getClassName().compare("NTXKRYAlgorithm"), 0);
  EXPECT_EQ(NTXKRYAEADEncryptionAlgorithm::getClassName().compare("NTXKRYAEADEncryptionAlgorithm"), 0);
  EXPECT_EQ(NTXKRYVerificationAlgorithm::getClassName().compare(kKinds[14]), 0);
}

TEST(KryIdentity, ConcreteNamesThroughKindPointers) {
  std::unique_ptr<NTXKRYDigestAlgorithm> d(new NTXRorevazeKRYDigestAlgorithm(NTXRorevazeKRYUtility::SHA256));
  EXPECT_EQ(d->getInstanceName().compare("NTXRorevazeKRYDigestAlgorithm"), 0);
  EXPECT_TRUE(d->isKindOf("NTXRorevazeKRYDigestAlgorithm"));
  EXPECT_TRUE(d->isKindOf("NTXKRYDigestAlgorithm"));
  EXPECT_FALSE(d->isKindOf("NTXRorevazeKRYKeyedDigestAlgorithm"));
  const unsigned char key[] = {1};
  std::unique_ptr<NTXKRYAlgorithm> h(new NTXRorevazeKRYKeyedDigestAlgorithm(NTXRorevazeKRYUtility::SHA256, NTXASNCBuffer(key, 1)));
  EXPECT_EQ(h->getInstanceName().compare("NTXRorevazeKRYKeyedDigestAlgorithm"), 0);
  EXPECT_TRUE(h->isKindOf("NTXKRYDigestAlgorithm"));  // keyed digests are digests
  EXPECT_FALSE(h->isKindOf("NTXRorevazeKRYDigestAlgorithm"));
}

// A provider that overrides nothing answers null to all 88 make operations.
class NothingProvider : public NTXKRYAlgorithmFactory {
 public:
  explicit NothingProvider(bool* destroyed) : d_destroyed(destroyed) {}
  ~NothingProvider() override { *d_destroyed = true; }
  NTXKRYAlgorithmFactory* duplicate() const override { return new NothingProvider(d_destroyed); }
  NTXString getInstanceName() const override { return "NothingProvider"; }
  bool isKindOf(const NTXString& name) const override {
    return name.compare("NothingProvider") == 0 || NTXKRYAlgorithmFactory::isKindOf(name);
  }

 private:
  bool* d_destroyed;
};

TEST(KryIdentity, TheInterfaceOffersNothing) {
  bool destroyed = false;
  std::unique_ptr<NTXKRYAlgorithmFactory> p(new NothingProvider(&destroyed));
  // Arguments under the names the interface's list gives them.
  const NTXKRYKey key, partnerKey;
  const unsigned char b[4] = {1, 2, 3, 4};
  const NTXASNCBuffer view(b, 4);
  const NTXASNCBuffer *seed = &view, *extra = &view;
  const NTXASNCBuffer &password = view, &salt = view, &iv = view, &macKey = view;
  const NTXASNECParameters parameters;
  const unsigned long bits = 1024, iterations = 3;
  const bool padding = true, flag = false;
  int answered = 0, asked = 0;
#define KRY_ASK(id, op, Kind, params, args) \
  {                                         \
    ++asked;                                \
    Kind* made = p->op args;                \
    if (made) ++answered;                   \
    delete made;                            \
  }
  NTXKRY_MAKE_OPERATIONS(KRY_ASK)
#undef KRY_ASK
  EXPECT_EQ(asked, 88);
  EXPECT_EQ(answered, 0);
  EXPECT_TRUE(p->isKindOf("NTXKRYAlgorithmFactory"));
  EXPECT_TRUE(p->isKindOf("NothingProvider"));
  EXPECT_FALSE(p->isKindOf("NTXKRYCompositeAlgorithmFactory"));
  EXPECT_EQ(p->getInstanceName().compare("NothingProvider"), 0);
  EXPECT_EQ(NTXKRYAlgorithmFactory::getClassName().compare("NTXKRYAlgorithmFactory"), 0);
  p.reset();
  EXPECT_TRUE(destroyed);  // through the base pointer
}

using AI = NTXKRYAttachInfo;

TEST(KryAttachInfo, NamesAndKinds) {
  const NTXBuffer none;
  std::unique_ptr<AI::OBJECT> all[] = {
      std::make_unique<AI::SOFTWARE>(false, 0, 0, false), std::make_unique<AI::BSAFE>(true),
      std::make_unique<AI::RAINBOW>(), std::make_unique<AI::NCIPHER>(), std::make_unique<AI::PKCS11>(),
      std::make_unique<AI::MSCAPI>("csp"), std::make_unique<AI::MSCNG>(), std::make_unique<AI::CRX>(),
      std::make_unique<AI::CDSA_CSP>(none, none, none), std::make_unique<AI::QRN_SOFTWARE_CSP>()};
  const char* const names[] = {"SOFTWARE", "BSAFE",  "RAINBOW", "NCIPHER",  "PKCS11",
                               "MSCAPI",   "MSCNG",  "CRX",     "CDSA_CSP", "QRN_SOFTWARE_CSP"};
  for (size_t i = 0; i < 10; ++i) {
    const std::string name = std::string("NTXKRYAttachInfo::") + names[i];
    EXPECT_EQ(all[i]->getInstanceName().compare(name.c_str()), 0) << name;
    EXPECT_TRUE(all[i]->isKindOf("NTXKRYAttachInfo::OBJECT"));
    for (size_t j = 0; j < 10; ++j) {
      const std::string other = std::string("NTXKRYAttachInfo::") + names[j];
      const bool expected = i == j || (i == 9 && j == 8);  // QRN_SOFTWARE_CSP is a CDSA_CSP
      EXPECT_EQ(all[i]->isKindOf(other.c_str()), expected) << name << " " << other;
    }
    std::unique_ptr<AI::OBJECT> d(all[i]->duplicate());
    // The software CDSA provider has no duplicate of its own.
    EXPECT_EQ(d->getInstanceName().compare(i == 9 ? "NTXKRYAttachInfo::CDSA_CSP" : name.c_str()), 0) << name;
  }
  EXPECT_EQ(AI::OBJECT::getClassName().compare("NTXKRYAttachInfo::OBJECT"), 0);
  EXPECT_EQ(AI::CRX::getClassName().compare("NTXKRYAttachInfo::CRX"), 0);
}

TEST(KryAttachInfo, SelectionSetters) {
  const struct {
    int value;
    bool result;
    int stored;
  } rows[] = {{3, false, 1}, {-1, false, 1}, {0, false, 0}, {2, true, 2}, {1, true, 1}};
  for (const auto& r : rows) {
    AI::SOFTWARE s(false, 1, 1, false);
    AI::CRX c(false, true, false, 1, 1, false);
    EXPECT_EQ(s.setPrngSelection(r.value), r.result) << r.value;
    EXPECT_EQ(s.setTrngSelection(r.value), r.result) << r.value;
    EXPECT_EQ(c.setPrngSelection(r.value), r.result) << r.value;
    EXPECT_EQ(c.setTrngSelection(r.value), r.result) << r.value;
    EXPECT_EQ(s.getPrngSelection(), r.stored);
    EXPECT_EQ(s.getTrngSelection(), r.stored);
    EXPECT_EQ(c.getPrngSelection(), r.stored);
    EXPECT_EQ(c.getTrngSelection(), r.stored);
  }
  // Constructors store any value.
  const AI::CRX wide(false, false, false, -1, 7, false);
  EXPECT_EQ(wide.getPrngSelection(), -1);
  EXPECT_EQ(wide.getTrngSelection(), 7);
}

TEST(KryAttachInfo, Defaults) {
  const AI::CRX crx;
  EXPECT_FALSE(crx.inOnlyFIPSMode());
  EXPECT_TRUE(crx.inFIPSMode());
  EXPECT_FALSE(crx.isNonBlinding());
  EXPECT_FALSE(crx.isAESNIDisabled());
  AI::PKCS11 p;
  EXPECT_FALSE(p.is_enable_symmetric());
  EXPECT_TRUE(p.is_enable_digest() && p.is_enable_randatagen() && p.is_enable_publickeygen() &&
              p.is_enable_rsaSafeGuard());
  p.setAccelMode(false, false, false, false);
  EXPECT_FALSE(p.is_enable_digest() || p.is_enable_randatagen() || p.is_enable_publickeygen());
  EXPECT_TRUE(p.is_enable_rsaSafeGuard());
  NTXBuffer pin(4ul, "1234");
  pin.setSensitiveData();
  const AI::PKCS11 slot("/lib/p11.so", 0x100000005ul, pin);
  EXPECT_EQ(slot.getSlotId(), 5u);
  EXPECT_EQ(slot.getPin().getValue(), pin.getValue());  // shared, with its mark
  EXPECT_TRUE(slot.getPin().isSensitiveData());
  EXPECT_EQ(slot.getDllName().compare("/lib/p11.so"), 0);
  std::unique_ptr<AI::OBJECT> copy(slot.duplicate());
  EXPECT_EQ(static_cast<AI::PKCS11&>(*copy).getSlotId(), 5u);
  AI::SOFTWARE s(true, 2, 1, true);
  EXPECT_TRUE(s.isNonBlinding() && s.isAESNIDisabled());
  EXPECT_FALSE(s.setNonBlinding(false));
  EXPECT_TRUE(s.disableAESNI(true));
  AI::BSAFE b(false);
  EXPECT_TRUE(b.setNonBlinding(true));
  EXPECT_TRUE(static_cast<AI::BSAFE&>(*std::unique_ptr<AI::OBJECT>(b.duplicate())).isNonBlinding());
  EXPECT_EQ(AI::MSCAPI("my csp").getCspName().compare("my csp"), 0);
  AI::CDSA_CSP cdsa(NTXBuffer(1ul, "g"), NTXBuffer(1ul, "u"), NTXBuffer(1ul, "p"));
  cdsa.setLoginPassword(NTXBuffer(2ul, "pw"));
  EXPECT_EQ(cdsa.getLoginPassword().getLength(), 2u);
  EXPECT_EQ(cdsa.getGUID().getLength(), 1u);
}

}  // namespace
