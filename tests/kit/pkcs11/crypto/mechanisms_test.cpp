// The mechanism list: the CKM_* name table, the capability look-ups, the dump, index
// checks, and the lists both modules give.
#include <gtest/gtest.h>

#include <sstream>

#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit_test_util.h"
#include "p11_fixture.h"

namespace {

// Builds one list entry. The entry is given the address of a local CK_MECHANISM_INFO, and the
// tests read sizes and flags after this returns, so they rely on the entry keeping its own copy.
MechanismEntry entry(CK_MECHANISM_TYPE type, CK_FLAGS flags, CK_ULONG minKey = 0, CK_ULONG maxKey = 0) {
  // Field order matters here: the structure holds minimum size, maximum size, then flags, while
  // the arguments take the flags first.
  CK_MECHANISM_INFO info{minKey, maxKey, flags};
  return MechanismEntry(type, &info);
}

TEST(P11MechanismNames, TableCases) {
  struct Row {
    CK_MECHANISM_TYPE code;
    const char* name;
  };
  const Row rows[] = {
      {0x0, "CKM_RSA_PKCS_KEY_PAIR_GEN"}, {0x1, "CKM_RSA_PKCS"},          {0x6, "CKM_SHA1_RSA_PKCS"},
      {0x7, "Unknown"},                   {0x40, "Unknown"},               {0x12, "CKM_DSA_SHA1"},
      {0x136, "CKM_DES3_CBC_PAD"},        {0x145, "CKM_CDMF_CBC_PAD"},     {0x220, "CKM_SHA_1"},
      {0x250, "CKM_SHA256"},              {0x255, "CKM_SHA224"},           {0x256, "CKM_SHA224_HMAC"},
      {0x257, "Unknown"},                 {0x345, "CKM_IDEA_CBC_PAD"},     {0x361, "Unknown"},
      {0x365, "CKM_EXTRACT_KEY_FROM_KEY"}, {0x3A5, "CKM_PBE_SHA1_CAST5_CBC"}, {0x401, "CKM_KEY_WRAP_SET_OAEP"},
      {0x100A, "CKM_SKIPJACK_RELAYX"},    {0x1040, "CKM_EC_KEY_PAIR_GEN"}, {0x1046, "CKM_ECDSA_SHA512"},
      {0x1050, "CKM_MAYFLY_KEY_PAIR_GEN"}, {0x1070, "CKM_FASTHASH"},      {0x1082, "Unknown"},
      {0x80000000, "CKM_VENDOR_DEFINED"}, {0x80000001, "Unknown"},
  };
  // A failure prints the code in decimal, so 0x1046 shows up as 4166.
  for (const Row& r : rows) EXPECT_STREQ(MechanismInfoList::getMechanismName(r.code).c_str(), r.name) << r.code;
  // 145 codes carry names.
  int named = 0;
  // The scan stops below 0x2000, so CKM_VENDOR_DEFINED at 0x80000000 has a name but is not in the
  // count. A name added within the range changes the total.
  for (CK_MECHANISM_TYPE c = 0; c < 0x2000; ++c)
    if (MechanismInfoList::getMechanismName(c).compare("Unknown") != 0) ++named;
  EXPECT_EQ(named, 145);
}

TEST(P11MechanismList, LookUpsMatchTypeAndFlag) {
  // CKM_RSA_PKCS gets one flag of each pair, signing without verifying and decrypting without
  // encrypting, so a look-up that tests the wrong direction fails below.
  MechanismInfoList list({entry(CKM_SHA256, CKF_DIGEST), entry(CKM_RSA_PKCS, CKF_SIGN | CKF_DECRYPT),
                          entry(CKM_EC_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR)});
  EXPECT_TRUE(list.isDigestSupported(CKM_SHA256));
  EXPECT_FALSE(list.isDigestSupported(CKM_SHA384));
  // Without an argument the question is whether some entry has the flag, whatever its type.
  EXPECT_TRUE(list.isDigestSupported());
  EXPECT_TRUE(list.isSignSupported(CKM_RSA_PKCS));
  EXPECT_FALSE(list.isVerifySupported(CKM_RSA_PKCS));
  EXPECT_FALSE(list.isEncryptSupported());
  EXPECT_TRUE(list.isDecryptSupported(CKM_RSA_PKCS));
  EXPECT_TRUE(list.isGenerateKeyPairSupported(CKM_EC_KEY_PAIR_GEN));
  EXPECT_FALSE(list.isGenerateKeyPairSupported(CKM_RSA_PKCS_KEY_PAIR_GEN));
  // CKF_GENERATE_KEY_PAIR must not count as CKF_GENERATE: the two are separate bits.
  EXPECT_FALSE(list.isGenerateSupported());
  EXPECT_FALSE(list.isWrapSupported());
  EXPECT_FALSE(list.isUnwrapSupported());
  EXPECT_FALSE(list.isDeriveSupported());
  // This look-up goes by type alone; the entry's only flag is for key-pair generation.
  EXPECT_TRUE(list.isSupported(CKM_EC_KEY_PAIR_GEN));
  EXPECT_FALSE(list.isSupported(CKM_SHA512));
  MechanismInfoList empty;
  EXPECT_FALSE(empty.isSupported(CKM_RSA_PKCS));
  EXPECT_FALSE(empty.isSignSupported());
}

TEST(P11MechanismList, IndexAccessAndRange) {
  MechanismInfoList list({entry(CKM_SHA_1, CKF_DIGEST, 1, 2), entry(CKM_MD5, CKF_DIGEST)});
  EXPECT_EQ(list.getMechanismType(0), static_cast<CK_MECHANISM_TYPE>(CKM_SHA_1));
  EXPECT_EQ(list.getMechanismInfo(0)->ulMaxKeySize, 2u);
  CK_MECHANISM_INFO copy{};
  list.getMechanismInfo(1, copy);
  EXPECT_EQ(copy.flags, static_cast<CK_FLAGS>(CKF_DIGEST));
  // Starts non-empty so that the check for "" proves the exception's own empty message was stored.
  std::string message = "x";
  // With two entries the valid indexes are 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(kitErrorOf([&] { list.getMechanismType(2); }, &message), 571003);
  EXPECT_EQ(message, "");
  EXPECT_EQ(kitErrorOf([&] { list.getMechanismInfo(2); }), 571003);
  EXPECT_EQ(kitErrorOf([&] { list.getMechanismInfo(7, copy); }), 571003);
  // Assigning an entry to itself keeps it.
  MechanismEntry e = entry(CKM_SHA256, CKF_DIGEST);
  MechanismEntry& alias = e;
  // Going through a reference makes this a real self-assignment without the warning a plain e = e
  // can draw.
  e = alias;
  EXPECT_EQ(e.type, static_cast<CK_MECHANISM_TYPE>(CKM_SHA256));
}

TEST(P11MechanismList, DumpLines) {
  // Type and flags are both padded to eight hex digits, and a code without a name is still listed,
  // as Unknown.
  MechanismInfoList list({entry(CKM_RSA_PKCS, 0x2a01), entry(0x80000123, 0)});
  std::ostringstream os;
  list.dump(os);
  EXPECT_EQ(os.str(),
            " Mechanism: 0x00000001 flags=0x00002a01  CKM_RSA_PKCS\n"
            " Mechanism: 0x80000123 flags=0x00000000  Unknown\n");
  std::ostringstream none;
  MechanismInfoList().dump(none);
  EXPECT_EQ(none.str(), "");
}

class P11MechanismModules : public ::testing::TestWithParam<p11fix::Module> {};

TEST_P(P11MechanismModules, ListOfTheModule) {
  // Comes first because the client and the list take the module path and the slot from it.
  p11fix::Token token(GetParam());
  PKCS11Client client(token.module.c_str());
  MechanismInfoList list(client, token.slot);
  std::vector<unsigned long> codes;
  client.getMechanismList(token.slot, codes);
  // Equal sizes mean that no mechanism was left out: an entry whose information cannot be read is
  // dropped from the list.
  EXPECT_EQ(list.size(), codes.size());
  EXPECT_TRUE(list.isSignSupported(CKM_RSA_PKCS));
  EXPECT_TRUE(list.isSignSupported(CKM_SHA256_RSA_PKCS));
  EXPECT_TRUE(list.isDigestSupported(CKM_SHA256));
  EXPECT_TRUE(list.isGenerateKeyPairSupported(CKM_RSA_PKCS_KEY_PAIR_GEN));
  EXPECT_TRUE(list.isSignSupported(CKM_ECDSA));
  // Ours lists ECDSA with SHA-1 combined; SoftHSM2 lists no ECDSA with a hash.
  EXPECT_EQ(list.isSignSupported(CKM_ECDSA_SHA1), GetParam() == p11fix::Module::Crxs);
  // Constrains SoftHSM2 only; for the other module the condition is false whatever the list says.
  EXPECT_FALSE(list.isSignSupported(CKM_ECDSA_SHA256) && GetParam() == p11fix::Module::SoftHsm);
  // A slot the module does not have: the client's exception.
  EXPECT_EQ(kitErrorOf([&] { MechanismInfoList bad(client, 987654); }), 577903);
}

// The lambda puts the module's name into the test name; GoogleTest needs these suffixes to be
// unique.
INSTANTIATE_TEST_SUITE_P(Modules, P11MechanismModules, ::testing::ValuesIn(p11fix::modules()),
                         [](const auto& info) { return std::string(p11fix::moduleName(info.param)); });

}  // namespace
