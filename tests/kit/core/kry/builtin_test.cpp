// The built-in provider: the thirteen make operations it answers, the key forms its
// RSA operations accept and "Invalid KeyBlob".
#include <gtest/gtest.h>

#include <memory>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kry_test_util.h"

namespace {

using K = NTXKRYKey;
using P = NTXRorevazeKRYKRYAlgorithmFactory;

K keyOf(K::Type t, K::Algorithm a, K::Format f) {
  K k;
  k.setType(t);
  k.setAlgorithm(a);
  k.setFormat(f);
  return k;
}

TEST(KryBuiltin, AnswersItsDigestsAndHmac) {
  const P p;
  const struct {
    NTXKRYDigestAlgorithm* d;
    const char* abc;
  } rows[] = {
      {p.make_SHA256_DigestAlgorithm(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {p.make_SHA224_DigestAlgorithm(), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {p.make_SHA384_DigestAlgorithm(),
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {p.make_SHA512_DigestAlgorithm(),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
       "2a9ac94fa54ca49f"},
  };
  for (const auto& r : rows) {
    std::unique_ptr<NTXKRYDigestAlgorithm> d(r.d);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getInstanceName().compare("NTXRorevazeKRYDigestAlgorithm"), 0);
    EXPECT_EQ(hexOf(d->digestData(kitCursor("abc"))), r.abc);
  }
  std::unique_ptr<NTXKRYDigestAlgorithm> h(p.make_SHA256_KeyedDigestAlgorithm(kitCursor("k")));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->getInstanceName().compare("NTXRorevazeKRYKeyedDigestAlgorithm"), 0);
}

TEST(KryBuiltin, EmptyHmacKeyIsRefusedWithATraceRecord) {
  const P p;
  TraceCapture trace;
  EXPECT_EQ(p.make_SHA256_KeyedDigestAlgorithm(NTXASNCBuffer()), nullptr);
  EXPECT_EQ(trace.count(4, 4, "Invalid KeyBlob"), 1);
}

TEST(KryBuiltin, EverythingElseIsNull) {
  const P p;
  const K rsaPrivate = keyOf(K::TYPE_PRIVATE, K::ALGORITHM_RSA, K::FORMAT_ASNPRIVATEKEYINFO_DER);
  const unsigned char b[8] = {0};
  const NTXASNCBuffer v(b, 8);
  EXPECT_EQ(p.make_SHA1_DigestAlgorithm(), nullptr);
  EXPECT_EQ(p.make_MD5_DigestAlgorithm(), nullptr);
  EXPECT_EQ(p.make_MD2_DigestAlgorithm(), nullptr);
  EXPECT_EQ(p.make_SHA384_KeyedDigestAlgorithm(v), nullptr);
  EXPECT_EQ(p.make_SHA1_KeyedDigestAlgorithm(v), nullptr);
  EXPECT_EQ(p.make_Default_RandomDataGenAlgorithm(nullptr), nullptr);
  EXPECT_EQ(p.make_AESCBC_EncryptionAlgorithm(rsaPrivate, v, true), nullptr);
  EXPECT_EQ(p.make_AES_SecretKeyGenAlgorithm(128), nullptr);
  EXPECT_EQ(p.make_RSA_PublicKeyGenAlgorithm(2048), nullptr);
  EXPECT_EQ(p.make_SHA1WithRSA_SignatureAlgorithm(rsaPrivate), nullptr);
  EXPECT_EQ(p.make_ECDSAWithSHA256_SignatureAlgorithm(rsaPrivate), nullptr);
  EXPECT_EQ(p.make_BASE64_EncodeAlgorithm(), nullptr);
}

// The RSA operations check type, algorithm and format: a private key in PrivateKeyInfo
// form gives a signature object, a public one in SubjectPublicKeyInfo form a
// verification object, any other key null.
TEST(KryBuiltin, RsaKeyForms) {
  const P p;
  const K forms[] = {
      keyOf(K::TYPE_PRIVATE, K::ALGORITHM_RSA, K::FORMAT_ASNPRIVATEKEYINFO_DER),
      keyOf(K::TYPE_PUBLIC, K::ALGORITHM_RSA, K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER),
      keyOf(K::TYPE_PRIVATE, K::ALGORITHM_RSA, K::FORMAT_PKCS11),
      keyOf(K::TYPE_PRIVATE, K::ALGORITHM_EC, K::FORMAT_ASNPRIVATEKEYINFO_DER),
      keyOf(K::TYPE_PUBLIC, K::ALGORITHM_DSA, K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER),
      keyOf(K::TYPE_SECRET, K::ALGORITHM_RSA, K::FORMAT_CLEAR_BUFFER),
  };
  const bool signs[] = {true, false, false, false, false, false};
  const bool verifies[] = {false, true, false, false, false, false};
  using Sign = NTXKRYSignatureAlgorithm* (P::*)(const K&) const;
  using Verify = NTXKRYVerificationAlgorithm* (P::*)(const K&) const;
  const Sign signOps[] = {&P::make_SHA256WithRSA_SignatureAlgorithm, &P::make_SHA384WithRSA_SignatureAlgorithm,
                          &P::make_SHA512WithRSA_SignatureAlgorithm, &P::make_SHA224WithRSA_SignatureAlgorithm};
  const Verify verifyOps[] = {&P::make_SHA256WithRSA_VerificationAlgorithm,
                              &P::make_SHA384WithRSA_VerificationAlgorithm,
                              &P::make_SHA512WithRSA_VerificationAlgorithm,
                              &P::make_SHA224WithRSA_VerificationAlgorithm};
  for (size_t i = 0; i < 6; ++i) {
    for (Sign op : signOps) {
      std::unique_ptr<NTXKRYSignatureAlgorithm> a((p.*op)(forms[i]));
      EXPECT_EQ(a != nullptr, signs[i]) << i;
      if (a) {
        EXPECT_EQ(textOf(NTXBuffer(a->getInstanceName())), "NTXRorevazeKRYSignatureAlgorithm");
        EXPECT_TRUE(a->isKindOf("NTXKRYSignatureAlgorithm"));
        EXPECT_FALSE(a->isKindOf("NTXRorevazeKRYVerificationAlgorithm"));
      }
    }
    for (Verify op : verifyOps) {
      std::unique_ptr<NTXKRYVerificationAlgorithm> a((p.*op)(forms[i]));
      EXPECT_EQ(a != nullptr, verifies[i]) << i;
      if (a) {
        EXPECT_EQ(textOf(NTXBuffer(a->getInstanceName())), "NTXRorevazeKRYVerificationAlgorithm");
        EXPECT_TRUE(a->isKindOf("NTXKRYAlgorithm"));
      }
    }
  }
}

TEST(KryBuiltin, IdentityAndDuplicate) {
  const P p;
  EXPECT_TRUE(p.isKindOf("NTXRorevazeKRYKRYAlgorithmFactory"));
  EXPECT_TRUE(p.isKindOf("NTXKRYAlgorithmFactory"));
  EXPECT_FALSE(p.isKindOf("NTXKRYCompositeAlgorithmFactory"));
  EXPECT_EQ(p.getInstanceName().compare("NTXRorevazeKRYKRYAlgorithmFactory"), 0);
  std::unique_ptr<NTXKRYAlgorithmFactory> d(p.duplicate());
  EXPECT_EQ(d->getInstanceName().compare("NTXRorevazeKRYKRYAlgorithmFactory"), 0);
  std::unique_ptr<NTXKRYDigestAlgorithm> sha(d->make_SHA512_DigestAlgorithm());
  ASSERT_TRUE(sha);
  EXPECT_EQ(d->make_SHA1_DigestAlgorithm(), nullptr);
  // Objects stay valid after their provider is gone.
  d.reset();
  EXPECT_EQ(sha->digestData(kitCursor("x")).getLength(), 64u);
}

// The identity operations of the provider and of the objects it makes enter and leave
// under their own KRY guards, as every other operation of these classes does.
TEST(KryBuiltin, IdentityOperationsRunUnderGuards) {
  const P p;
  std::unique_ptr<NTXKRYDigestAlgorithm> digest(p.make_SHA256_DigestAlgorithm());
  std::unique_ptr<NTXKRYSignatureAlgorithm> sign(
      p.make_SHA256WithRSA_SignatureAlgorithm(keyOf(K::TYPE_PRIVATE, K::ALGORITHM_RSA, K::FORMAT_ASNPRIVATEKEYINFO_DER)));
  std::unique_ptr<NTXKRYVerificationAlgorithm> verify(p.make_SHA256WithRSA_VerificationAlgorithm(
      keyOf(K::TYPE_PUBLIC, K::ALGORITHM_RSA, K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER)));
  ASSERT_TRUE(digest && sign && verify);
  const char* const classes[] = {"NTXRorevazeKRYKRYAlgorithmFactory", "NTXRorevazeKRYDigestAlgorithm",
                                  "NTXRorevazeKRYSignatureAlgorithm", "NTXRorevazeKRYVerificationAlgorithm"};
  TraceCapture trace;
  const bool kinds[] = {p.isKindOf("NTXKRYAlgorithmFactory"), digest->isKindOf("NTXKRYAlgorithm"),
                        sign->isKindOf("NTXKRYAlgorithm"), verify->isKindOf("NTXKRYAlgorithm")};
  const NTXString names[] = {p.getInstanceName(), digest->getInstanceName(), sign->getInstanceName(),
                             verify->getInstanceName()};
  const std::vector<TraceRecord> r = trace.stop();
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_TRUE(kinds[i]) << classes[i];
    EXPECT_EQ(names[i].compare(classes[i]), 0) << classes[i];
    for (const char* op : {"::isKindOf", "::getInstanceName", "::getClassName"}) {
      const std::string name = std::string(classes[i]) + op;
      EXPECT_GE(TraceCapture::count(r, NTXTRACE_COMP_KRY, NTXTRACE_TYPE_ENTRY, name), 1) << name;
      EXPECT_EQ(TraceCapture::count(r, NTXTRACE_COMP_KRY, NTXTRACE_TYPE_ENTRY, name),
                TraceCapture::count(r, NTXTRACE_COMP_KRY, NTXTRACE_TYPE_EXIT, name))
          << name;
    }
  }
}

}  // namespace
