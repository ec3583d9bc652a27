// The built-in provider's RSA signatures when the default provider offers no RSA
// (the stand-in crypto-library provider answers nothing): 572006 from the RSA step.
#include <gtest/gtest.h>

#include <memory>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit_layout_child.h"

TEST(KryLayout, BuiltinRsaWithoutRsa) {
  const unsigned char blob[] = {0x30, 0x00};
  const NTXASNCBuffer bytes(blob, sizeof blob);
  const NTXKRYKey priv(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, bytes);
  const NTXKRYKey pub(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                      bytes);
  const NTXRorevazeKRYKRYAlgorithmFactory p;
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(p.make_SHA256WithRSA_SignatureAlgorithm(priv));
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(p.make_SHA512WithRSA_VerificationAlgorithm(pub));
  ASSERT_TRUE(s && v);
  EXPECT_EQ(kitErrorOf([&] { s->signData(bytes); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
  EXPECT_EQ(kitErrorOf([&] { v->verifyData(bytes, bytes); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
}
