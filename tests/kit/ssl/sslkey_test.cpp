// Own key records over the engine's key database: chain, names, validity windows and
// certificate information; the key vector's growth; the temporary RSA key.
#include <gtest/gtest.h>

#include <new>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslkey.h"
#include "kit/ssl/sslkeypool.h"
#include "kit_trace.h"
#include "sslengine_fixture.h"

namespace {

// Builds key records on the own-key entries of an initialised server environment and checks their
// fields and private-key operations; the key vector, the string lists and the temporary RSA key
// are tested beside them. SetUp initialises the engine and takes the context out of the
// environment handle. record() finds a label in that context, constructs a record on the entry's
// item and runs init_dataStore with the context's validation manager and provider. The records are
// locals of the test bodies, so they are destroyed before the fixture's environment.
struct Records : ::testing::Test {
  EngineEnv env{NTX_SERVER_SESSION, "rsasrv"};
  NTXContext* context = nullptr;
  void SetUp() override {
    ASSERT_EQ(env.init(), 0);
    context = static_cast<SSLEnvironmentHandle*>(env.env)->context;
    ASSERT_NE(context, nullptr);
  }
  // Construction and init_dataStore are separate steps; the outcome of the second is read from
  // initStatus, which the tests check for themselves.
  std::unique_ptr<NTXKeyRecord> record(const char* label) {
    const NTXOwnKeyEntry* e = context->findOwnKey(label);
    EXPECT_NE(e, nullptr) << label;
    std::unique_ptr<NTXKeyRecord> r(new NTXKeyRecord(e->item, label));
    r->init_dataStore(&context->validationManager(), context->provider());
    return r;
  }
};

// Copies the texts, so the result stays usable after the list is freed; a null list gives an empty
// vector.
std::vector<std::string> names(const StringList* l) {
  std::vector<std::string> out;
  for (; l; l = l->next) out.push_back(l->text);
  return out;
}

TEST_F(Records, AChainOfOwnAndCaInTlsOrder) {
  auto r = record("rsasrv");
  EXPECT_EQ(r->initStatus, 0);
  // The length counts the terminating zero: six characters of "rsasrv" and the zero at index 6
  // make 7.
  EXPECT_EQ(r->label.getLength(), 7u);
  EXPECT_EQ(r->label.getValue()[6], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(r->subjectName.getValue()), "CN=localhost");
  EXPECT_EQ(r->keySizeBits, 2048u);
  const std::string own = kitFile(engineMaterial().dir, "rsasrv.der"), ca = kitFile(engineMaterial().dir, "ca.der");
  std::string want;
  // Each certificate is preceded by its length in three bytes, high byte first, as in a TLS
  // Certificate message: 800 bytes would give 00 03 20. No total length stands in front of the
  // list, and the own certificate comes before its issuer.
  for (const std::string& der : {own, ca}) {
    want.push_back(static_cast<char>(der.size() >> 16));
    want.push_back(static_cast<char>(der.size() >> 8));
    want.push_back(static_cast<char>(der.size()));
    want += der;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->certificateList.getValue()), r->certificateList.getLength()),
            want);
  EXPECT_EQ(names(r->chainSubjectNames), (std::vector<std::string>{"CN=localhost", "CN=Test CA,O=Kit Tests,C=US"}));
  EXPECT_NE(r->certDataCount, 0);
  EXPECT_TRUE(r->getIsMyCertValid());
  // A zero time would mean that the start of the chain's validity was never filled in.
  EXPECT_FALSE(NTXVariantTime::compare(r->chainNotBefore, NTXVariantTime(0L)) == 0);
}

// A manager whose chain building runs out of memory.
struct OutOfMemoryManager : NTXVALManager {
  OutOfMemoryManager() : NTXVALManager(new NTXValidatorContainer(1), NTXVALManager::OWNER) {}
  NTXValidator::ChainResult buildCertificateChain(const NTXASNx509Certificate&,
                                                  const NTXASNCertificateContainer*) override {
    throw std::bad_alloc();
  }
};

// An exception of no kit kind is traced and passed on, an allocation failure too.
TEST_F(Records, AnAllocationFailureIsTracedAndPassedOn) {
  const NTXOwnKeyEntry* e = context->findOwnKey("rsasrv");
  ASSERT_NE(e, nullptr);
  // Made directly and not through record(), which would already have run init_dataStore with the
  // context's working manager.
  NTXKeyRecord r(e->item, "rsasrv");
  OutOfMemoryManager manager;
  KitTraceCapture trace;
  EXPECT_THROW(r.init_dataStore(&manager, context->provider()), std::bad_alloc);
  // Exactly one line: the exception must not be traced again on its way out.
  EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "Caught unknown exception."), 1);
}

TEST_F(Records, AnExpiredOrFutureOwnCertificateIsNotValid) {
  for (const char* label : {"expired", "future"}) {
    auto r = record(label);
    // A certificate outside its validity window does not make initialisation fail; only
    // getIsMyCertValid reports it.
    EXPECT_EQ(r->initStatus, 0) << label;
    // The capture starts after the record is initialised, so the message found below comes from
    // the validity check.
    KitTraceCapture trace;
    EXPECT_FALSE(r->getIsMyCertValid()) << label;
    EXPECT_NE(sslMessages(trace).find("certificate expired."), std::string::npos);
  }
}

TEST_F(Records, PasswordsCompareWithTheHeldOne) {
  auto r = record("ecsrv");
  // The password held at first is the empty one, so the empty string matches before any password
  // is set.
  EXPECT_TRUE(r->getIsPasswordValid(""));
  EXPECT_FALSE(r->getIsPasswordValid("x"));
  r->protectedPassword.setPassword(NTXBuffer("secret", 6));
  EXPECT_TRUE(r->getIsPasswordValid("secret"));
  // A mere prefix of the held password must not match.
  EXPECT_FALSE(r->getIsPasswordValid("secre"));
}

TEST_F(Records, PrivateKeyOperationsUseTheRecordsKey) {
  auto r = record("rsasrv");
  // 36 bytes is the size of the MD5 and SHA-1 digests together (16 + 20), which TLS before 1.2
  // signs with an RSA key.
  const unsigned char data[36] = {1, 2, 3};
  const NTXBuffer sig = r->RSAPKCS1_EncryptWithPrivate(NTXASNCBuffer(data, 36));
  // An RSA result is as long as the modulus whatever the input: 2048 bits make 256 bytes.
  EXPECT_EQ(sig.getLength(), 256u);
  const NTXBuffer md5 = r->RSAMD5_SignWithPrivate(NTXASNCBuffer(data, 36));
  EXPECT_EQ(md5.getLength(), 256u);
  EXPECT_EQ(r->GetPrivateKey().getAlgorithm(), NTXKRYKey::ALGORITHM_RSA);
}

// The signatures of TLS 1.2 (and ECDSA below it) with the record's key, per digest.
TEST_F(Records, HashSignaturesWithTheRecordsKeyVerify) {
  const unsigned char data[20] = {9, 8, 7};
  const NTXASNCBuffer d(data, sizeof data);
  for (const char* label : {"rsasrv", "ecsrv"}) {
    auto r = record(label);
    ASSERT_EQ(r->initStatus, 0) << label;
    const NTXKRYKey pub = NTXKRYUtility::convertPublicKey(r->certificate.tbsCertificate.subjectPublicKeyInfo);
    const bool ec = pub.getAlgorithm() == NTXKRYKey::ALGORITHM_EC;
    EXPECT_EQ(ec, std::string(label) == "ecsrv");
    // The second round signs with the same record again, so an operation that worked only on its
    // first use would be noticed.
    for (int round = 0; round < 2; ++round) {
      const NTXBuffer s1 = r->signWithPrivate(SSLKeyPool::SHA1, d);
      const NTXBuffer s256 = r->signWithPrivate(SSLKeyPool::SHA256, d);
      const NTXBuffer s384 = r->signWithPrivate(SSLKeyPool::SHA384, d);
      EXPECT_TRUE(ec ? NTXKRYUtility::verifyData_ECDSAWithSHA1(pub, d, s1.get(), nullptr)
                     : NTXKRYUtility::verifyData_SHA1WithRSA(pub, d, s1.get(), nullptr)) << label;
      EXPECT_TRUE(ec ? NTXKRYUtility::verifyData_ECDSAWithSHA256(pub, d, s256.get(), nullptr)
                     : NTXKRYUtility::verifyData_SHA256WithRSA(pub, d, s256.get(), nullptr)) << label;
      EXPECT_TRUE(ec ? NTXKRYUtility::verifyData_ECDSAWithSHA384(pub, d, s384.get(), nullptr)
                     : NTXKRYUtility::verifyData_SHA384WithRSA(pub, d, s384.get(), nullptr)) << label;
      // The SHA-1 signature is put to the SHA-256 check and must fail, which shows that the
      // helpers tell the digests apart and that the passes above mean something.
      EXPECT_FALSE(ec ? NTXKRYUtility::verifyData_ECDSAWithSHA256(pub, d, s1.get(), nullptr)
                      : NTXKRYUtility::verifyData_SHA256WithRSA(pub, d, s1.get(), nullptr)) << label;
    }
  }
}

TEST(KeyVector, GrowsBySteps) {
  // Starts with 20 slots and grows in steps of 10; slots not yet set read as null.
  NTXKeyVector v(20, 10);
  EXPECT_EQ(v[19], nullptr);
  EXPECT_EQ(v.capacity(), 20);
  // Index 20 is the first one past the end, so one step is enough: 20 becomes 30.
  v[20] = nullptr;
  EXPECT_EQ(v.capacity(), 30);
  // An index more than one step past the end grows until it fits.
  EXPECT_EQ(v[75], nullptr);
  // From 30 the steps go 40, 50, 60, 70, 80, and 80 is the first capacity that holds index 75. The
  // access above only read the slot, so reading grows the vector too.
  EXPECT_EQ(v.capacity(), 80);
}

TEST(StringLists, AppendIntersectReverse) {
  // The returned head has to be kept, since appending to a null list creates it.
  StringList* a = appendStringList(nullptr, "CN=a");
  a = appendStringList(a, "CN=b");
  StringList* b = appendStringList(nullptr, "CN=c");
  EXPECT_EQ(stringListsIntersect(a, b), -1);
  b = appendStringList(b, "CN=b");
  // Zero means a common entry and -1 none, so the result cannot be used as a truth value. It is no
  // position either: "CN=b" is second in both lists.
  EXPECT_EQ(stringListsIntersect(a, b), 0);
  EXPECT_EQ(names(a), (std::vector<std::string>{"CN=a", "CN=b"}));
  freeStringList(a);
  freeStringList(b);
  char out[8];
  reverseString(out, "abc");
  EXPECT_STREQ(out, "cba");
}

TEST(TempKey, A512BitKeyGivesServerRsaParams) {
  NTXRSATempKeyPair pair(nullptr, 512);
  const NTXBuffer& p = pair.publicParams;
  // The smallest possible layout is a two-byte length, 64 bytes of modulus, a two-byte length and
  // one byte of exponent. It is asserted because the fixed offsets below are read without further
  // checks.
  ASSERT_GE(p.getLength(), 2u + 64 + 2 + 1);
  EXPECT_EQ(p.getValue()[0], 0x00);
  // The modulus length, high byte first: 512 / 8 = 64 = 0x40.
  EXPECT_EQ(p.getValue()[1], 0x40);
  EXPECT_NE(p.getValue()[2] & 0x80, 0) << "the sign byte is dropped";
  // The modulus fills offsets 2 to 65, so the exponent's length is at 66 and 67 and the exponent
  // starts at 68. A three-byte exponent makes 71 bytes in all.
  const unsigned n = static_cast<unsigned>(p.getValue()[66]) << 8 | p.getValue()[67];
  EXPECT_EQ(p.getLength(), 68u + n);
  EXPECT_EQ(pair.privateKey.getType(), NTXKRYKey::TYPE_PRIVATE);
}

}  // namespace
