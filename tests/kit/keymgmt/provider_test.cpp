// Crypto provider selection, each case in a process of its own (the provider and the
// crypto layer's FIPS flag are process-wide).
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "km_test.h"

namespace {

TEST(KmChild, ProviderRecordChecks) {
  KM_CHILD_ONLY();
  ASSERT_EQ(NTXKM_Init(), 0);
  NTXKRYCompositeAlgorithmFactory* before = KMCMS_GetAlgFactory();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(KMCMS_GetProviderKind(), 0);
  const NTXKM_CryptoInfo three = {0, 3};
  EXPECT_EQ(NTXKM_SetCryptoInfo(&three), NTXKM_ERR_PARAMETER);
  const NTXKM_CryptoInfo conflict = {1, 1};
  EXPECT_EQ(NTXKM_SetCryptoInfo(&conflict), NTXKM_ERR_FIPS_CONFLICT_SETTING);
  EXPECT_EQ(NTXKM_SetCryptoInfo(nullptr), NTXKM_ERR_PARAMETER);
  EXPECT_EQ(KMCMS_GetAlgFactory(), before);
  EXPECT_EQ(KMCMS_GetProviderKind(), 0);
  const NTXKM_CryptoInfo software = {0, 0};
  ASSERT_EQ(NTXKM_SetCryptoInfo(&software), 0);
  EXPECT_EQ(KMCMS_GetProviderKind(), 4);
  EXPECT_NE(KMCMS_GetAlgFactory(), nullptr);
  // A database made with the new provider works.
  KitTempDir d;
  kmMakeKdb(d.file("k.kdb"), "pw");
}
TEST(KmProcess, ProviderRecordChecks) { kmRunChild("ProviderRecordChecks"); }

TEST(KmChild, StandardModeAttachesTheCryptoLibrary) {
  KM_CHILD_ONLY();
  ASSERT_EQ(NTXKM_Init(), 0);
  ASSERT_EQ(NTXKM_SetFIPSOn(false), 0);
  EXPECT_EQ(KMCMS_GetProviderKind(), 2);
  KitTempDir d;
  kmMakeKdb(d.file("k.kdb"), "pw");
}
TEST(KmProcess, StandardModeAttachesTheCryptoLibrary) { kmRunChild("StandardModeAttachesTheCryptoLibrary"); }

// The request and certificate calls without a signature choice sign with SHA-1 and RSA
// under the crypto library in FIPS mode, with MD5 and RSA under any other provider.
TEST(KmChild, DefaultSignatureFollowsTheProviderKind) {
  KM_CHILD_ONLY();
  ASSERT_EQ(NTXKM_Init(), 0);
  EXPECT_EQ(KMCMS_DefaultSigAlg(), KM_SIG_MD5_RSA);
  ASSERT_EQ(NTXKM_SetFIPSOn(false), 0);
  EXPECT_EQ(KMCMS_DefaultSigAlg(), KM_SIG_MD5_RSA);
  ASSERT_EQ(NTXKM_SetFIPSOn(true), 0);
  ASSERT_EQ(KMCMS_GetProviderKind(), 1);
  EXPECT_EQ(KMCMS_DefaultSigAlg(), KM_SIG_SHA1_RSA);
}
TEST(KmProcess, DefaultSignatureFollowsTheProviderKind) { kmRunChild("DefaultSignatureFollowsTheProviderKind"); }

// FIPS mode either attaches (kind 1) or answers 152; the provider in use is then the
// new one, with nothing attached, and the kind stays.
TEST(KmChild, FipsModeAttachesOrLeavesTheNewProvider) {
  KM_CHILD_ONLY();
  ASSERT_EQ(NTXKM_Init(), 0);
  const int rc = NTXKM_SetFIPSOn(true);
  ASSERT_NE(KMCMS_GetAlgFactory(), nullptr);
  if (rc == 0) {
    EXPECT_EQ(KMCMS_GetProviderKind(), 1);
    EXPECT_GT(KMCMS_GetAlgFactory()->getAttributes().getAttachedCount(), 0u);
  } else {
    EXPECT_EQ(rc, NTXKM_ERR_FIPS_NOT_SUPPORTED);
    EXPECT_EQ(KMCMS_GetAlgFactory()->getAttributes().getAttachedCount(), 0u);
    EXPECT_EQ(KMCMS_GetProviderKind(), 0);
  }
}
TEST(KmProcess, FipsModeAttachesOrLeavesTheNewProvider) { kmRunChild("FipsModeAttachesOrLeavesTheNewProvider"); }

// The BSAFE provider is not installed beside the core: the attach fails, the new
// composite is the provider in use with nothing attached, and the kind stays.  Its
// first operation attaches the software provider, so the library goes on working.
TEST(KmChild, FailedAttachLeavesTheNewProvider) {
  KM_CHILD_ONLY();
  ASSERT_EQ(NTXKM_Init(), 0);
  const NTXKM_CryptoInfo software = {0, 0};
  ASSERT_EQ(NTXKM_SetCryptoInfo(&software), 0);
  ASSERT_GT(KMCMS_GetAlgFactory()->getAttributes().getAttachedCount(), 0u);
  const NTXKM_CryptoInfo bsafe = {0, 1};
  EXPECT_NE(NTXKM_SetCryptoInfo(&bsafe), 0);
  ASSERT_NE(KMCMS_GetAlgFactory(), nullptr);
  EXPECT_EQ(KMCMS_GetAlgFactory()->getAttributes().getAttachedCount(), 0u);
  EXPECT_EQ(KMCMS_GetProviderKind(), 4);
  KitTempDir d;
  kmMakeKdb(d.file("k.kdb"), "pw");
  char out[17];
  EXPECT_EQ(NTXKM_GenerateRandomData(16, out), 0);
}
TEST(KmProcess, FailedAttachLeavesTheNewProvider) { kmRunChild("FailedAttachLeavesTheNewProvider"); }

// With neither the crypto library nor BSAFE to be had, the start-up attach fails: the
// init reports it, and the new composite is the provider, with nothing attached.
TEST(KmChild, FailedStartUpAttachLeavesTheNewProvider) {
  KM_CHILD_ONLY();
  // Records without an entry: every load of these names answers "no provider".
  NTXLibraryManager::addLibEntry("ntx8kcrx", nullptr);
  NTXLibraryManager::addLibEntry("ntx8krsw", nullptr);
  ASSERT_EQ(KMCMS_GetAlgFactory(), nullptr);
  EXPECT_NE(NTXKM_Init(), 0);
  ASSERT_NE(KMCMS_GetAlgFactory(), nullptr);
  EXPECT_EQ(KMCMS_GetAlgFactory()->getAttributes().getAttachedCount(), 0u);
  EXPECT_EQ(KMCMS_GetProviderKind(), 0);
}
TEST(KmProcess, FailedStartUpAttachLeavesTheNewProvider) { kmRunChild("FailedStartUpAttachLeavesTheNewProvider"); }

TEST(KmProvider, KeySizeAnswers) {
  const struct {
    int alg;
    unsigned answer;
  } cases[] = {{0, 0}, {1, 0xFFFFFFFFu}, {2, 0xFFFFFFFFu}, {3, 0}, {4, 0xFFFFFFFFu},
               {7, 4294967295u}, {8, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(NTXKM_GetMaxCryptoKeySize(c.alg), c.answer) << c.alg;
  for (int alg = -1; alg < 9; ++alg) EXPECT_EQ(NTXKM_IsKRBGenerationAllowed(alg), 0);
}

TEST(KmProvider, TokenProviderForADatabaseWithoutSlot) {
  kmInit();
  NTXKM_DBEntry entry{};
  entry.dbType = 1;
  NTXKRYAlgorithmFactory* p = KMCMS_GetCompAlgFactory(&entry);
  EXPECT_NE(p, nullptr);
  delete p;
}

}  // namespace
