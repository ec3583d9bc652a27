// The crypto helper's one-call rules over test providers: which make operation each
// member reaches, the texts of 572006, the IV fetched before the key and only when
// asked, the order of the ECDSA attempts, the key-pair check and the EC size taken
// from curve parameters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kry_recording.h"
#include "kry_test_util.h"

namespace {

using U = NTXKRYUtility;
using kitrec::KitRecordingFactory;

const NTXASNCBuffer kData(reinterpret_cast<const unsigned char*>("data"), 4);
const NTXKRYKey kKey;

struct Member {
  const char* name;
  std::function<NTXBuffer(const NTXKRYAlgorithmFactory*)> call;
  const char* make;  // the make operation reached
  const char* text;  // of 572006 with a provider that answers nothing
};

std::vector<Member> members() {
  std::vector<Member> m;
#define DIGEST_ROW(name, rule)                                                                               \
  m.push_back({"digestData_" #name, [](const NTXKRYAlgorithmFactory* p) { return U::digestData_##name(kData, p); }, \
               "make_" #name "_DigestAlgorithm", ""});                                                      \
  m.push_back({"digestData_" #name " keyed",                                                                 \
               [](const NTXKRYAlgorithmFactory* p) { return U::digestData_##name(kData, kData, p); },       \
               "make_" #name "_KeyedDigestAlgorithm", ""});
  NTXKRY_HELPER_DIGESTS(DIGEST_ROW)
#undef DIGEST_ROW
#define SIGN_ROW(name, signRule, signText, verifyRule)                                                        \
  m.push_back({"signData_" #name, [](const NTXKRYAlgorithmFactory* p) { return U::signData_##name(kKey, kData, p); }, \
               "make_" #name "_SignatureAlgorithm", signText});
  NTXKRY_HELPER_SIGNATURES(SIGN_ROW)
#undef SIGN_ROW
#define KEY_CIPHER_ROW(name)                                                                                 \
  m.push_back({"encryptData_" #name,                                                                         \
               [](const NTXKRYAlgorithmFactory* p) { return U::encryptData_##name(kKey, kData, nullptr, p); }, \
               "make_" #name "_EncryptionAlgorithm", ""});                                                  \
  m.push_back({"decryptData_" #name,                                                                         \
               [](const NTXKRYAlgorithmFactory* p) { return U::decryptData_##name(kKey, kData, nullptr, p); }, \
               "make_" #name "_DecryptionAlgorithm", ""});
  NTXKRY_HELPER_KEY_CIPHERS(KEY_CIPHER_ROW)
#undef KEY_CIPHER_ROW
#define BLOCK_CIPHER_ROW(name)                                                                               \
  m.push_back({"encryptData_" #name,                                                                         \
               [](const NTXKRYAlgorithmFactory* p) {                                                         \
                 return U::encryptData_##name(kKey, kData, true, kData, nullptr, p);                         \
               },                                                                                            \
               "make_" #name "_EncryptionAlgorithm", ""});                                                  \
  m.push_back({"decryptData_" #name,                                                                         \
               [](const NTXKRYAlgorithmFactory* p) {                                                         \
                 return U::decryptData_##name(kKey, kData, true, kData, nullptr, p);                         \
               },                                                                                            \
               "make_" #name "_DecryptionAlgorithm", ""});
  NTXKRY_HELPER_BLOCK_CIPHERS(BLOCK_CIPHER_ROW)
#undef BLOCK_CIPHER_ROW
  m.push_back({"generateRandomData", [](const NTXKRYAlgorithmFactory* p) { return U::generateRandomData(3, nullptr, p); },
               "make_Default_RandomDataGenAlgorithm", ""});
  return m;
}

TEST(KryHelper, EachMemberReachesItsMakeOperation) {
  const KitRecordingFactory answering("rec", kitrec::ANSWER_ALL);
  const KitRecordingFactory silent("none", kitrec::ANSWER_NONE);
  for (const Member& m : members()) {
    EXPECT_EQ(textOf(m.call(&answering)), std::string("rec:") + m.make) << m.name;
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { m.call(&silent); }, &message), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED) << m.name;
    EXPECT_EQ(message, m.text) << m.name;
  }
}

TEST(KryHelper, VerificationsAnswerWhatTheAlgorithmAnswers) {
  const KitRecordingFactory answering("rec", kitrec::ANSWER_ALL);
  const KitRecordingFactory silent("none", kitrec::ANSWER_NONE);
  using Verify = bool (*)(const NTXKRYKey&, const NTXASNCBuffer&, const NTXASNCBuffer&, const NTXKRYAlgorithmFactory*);
  const Verify all[] = {
#define VERIFY_ROW(name, signRule, signText, verifyRule) &U::verifyData_##name,
      NTXKRY_HELPER_SIGNATURES(VERIFY_ROW)
#undef VERIFY_ROW
  };
  for (Verify v : all) {
    EXPECT_TRUE(v(kKey, kData, kData, &answering));
    std::string message = "x";
    EXPECT_EQ(kitErrorOf([&] { v(kKey, kData, kData, &silent); }, &message), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
    EXPECT_EQ(message, "");
  }
}

// A provider whose objects write what is asked of them into one log.
class Probe : public NTXKRYAlgorithmFactory {
 public:
  explicit Probe(std::vector<std::string>* log) : d_log(log) {}
  NTXKRYAlgorithmFactory* duplicate() const override { return new Probe(d_log); }

  class KeyGen : public kitrec::KitRecSecretKeyGen {
   public:
    KeyGen(std::vector<std::string>* log, bool failIv) : KitRecSecretKeyGen("keygen"), d_log(log), d_failIv(failIv) {}
    NTXKRYKey generateKey() override {
      d_log->push_back("key");
      return NTXKRYKey(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_DES, NTXKRYKey::FORMAT_CLEAR_BUFFER, kData);
    }
    NTXBuffer generateInitVector(uint64_t n) override {
      d_log->push_back("iv " + std::to_string(n));
      if (d_failIv) throw NTXKRYException("probe", 1, NTXKRY_ERR_SECRETKEYGEN_FAILED, "");
      return NTXBuffer(8ul, "iviviviv");
    }
    std::vector<std::string>* d_log;
    bool d_failIv;
  };
  NTXKRYSecretKeyGenAlgorithm* make_DES_SecretKeyGenAlgorithm() const override { return new KeyGen(d_log, d_failIv); }
  NTXKRYSecretKeyGenAlgorithm* make_AES_SecretKeyGenAlgorithm(unsigned long bits) const override {
    d_log->push_back("aes " + std::to_string(bits));
    return new KeyGen(d_log, d_failIv);
  }
  NTXKRYSecretKeyGenAlgorithm* make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(unsigned long bits, const NTXASNCBuffer& pw,
                                                                         const NTXASNCBuffer& salt,
                                                                         unsigned long n) const override {
    d_log->push_back("rc2 " + std::to_string(bits) + " " + std::string(reinterpret_cast<const char*>(pw.data()), pw.length()) +
                     " " + std::to_string(salt.length()) + " " + std::to_string(n));
    return new KeyGen(d_log, d_failIv);
  }
  NTXKRYPublicKeyGenAlgorithm* make_ECDSA_PublicKeyGenAlgorithm(unsigned long bits) const override {
    d_log->push_back("ec " + std::to_string(bits));
    return new kitrec::KitRecPublicKeyGen("ec");
  }

  // ECDSA verification: each digest's answer, "null" for no object, "throw".
  class Verifier : public kitrec::KitRecVerification {
   public:
    Verifier(std::vector<std::string>* log, std::string name, bool answer)
        : KitRecVerification(name), d_log(log), d_answer(answer) {}
    bool verifyData(const NTXASNCBuffer&, const NTXASNCBuffer&) override {
      d_log->push_back(label());
      if (label() == "throw") throw NTXKRYException("probe", 1, NTXKRY_ERR_VERIFICATION_FAILED, "bad");
      return d_answer;
    }
    std::vector<std::string>* d_log;
    bool d_answer;
  };
  std::string ecdsa[5];  // SHA1, SHA224, SHA256, SHA384, SHA512: "true", "false", "null", "throw"
  NTXKRYVerificationAlgorithm* verifier(const char* name, const std::string& how) const {
    if (how == "null") {
      d_log->push_back(std::string(name) + " none");
      return nullptr;
    }
    return new Verifier(d_log, how == "throw" ? "throw" : name, how == "true");
  }
  NTXKRYVerificationAlgorithm* make_ECDSAWithSHA1_VerificationAlgorithm(const NTXKRYKey&) const override {
    return verifier("sha1", ecdsa[0]);
  }
  NTXKRYVerificationAlgorithm* make_ECDSAWithSHA224_VerificationAlgorithm(const NTXKRYKey&) const override {
    return verifier("sha224", ecdsa[1]);
  }
  NTXKRYVerificationAlgorithm* make_ECDSAWithSHA256_VerificationAlgorithm(const NTXKRYKey&) const override {
    return verifier("sha256", ecdsa[2]);
  }
  NTXKRYVerificationAlgorithm* make_ECDSAWithSHA384_VerificationAlgorithm(const NTXKRYKey&) const override {
    return verifier("sha384", ecdsa[3]);
  }
  NTXKRYVerificationAlgorithm* make_ECDSAWithSHA512_VerificationAlgorithm(const NTXKRYKey&) const override {
    return verifier("sha512", ecdsa[4]);
  }

  bool d_failIv = false;

 private:
  std::vector<std::string>* d_log;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
}

TEST(KryHelper, InitVectorBeforeTheKeyAndOnlyWhenAsked) {
  std::vector<std::string> log;
  Probe p(&log);
  NTXBuffer iv(3ul, "old");
  U::generateKey_DES(nullptr, &p);
  EXPECT_EQ(joined(log), "key");
  log.clear();
  U::generateKey_DES(&iv, &p);
  EXPECT_EQ(joined(log), "iv 0, key");
  EXPECT_EQ(textOf(iv), "iviviviv");
  log.clear();
  U::generateKey_AES(256, &iv, &p);
  EXPECT_EQ(joined(log), "aes 256, iv 16, key");
  log.clear();
  U::generateKey_PFXRC2WithSHA1(40, kData, NTXASNCBuffer(reinterpret_cast<const unsigned char*>("salt"), 4), 5, &iv, &p);
  EXPECT_EQ(joined(log), "rc2 40 data 4 5, iv 0, key");
  // A failed IV: no key, the caller's buffer as it was.
  log.clear();
  p.d_failIv = true;
  NTXBuffer kept(3ul, "old");
  EXPECT_EQ(kitErrorOf([&] { U::generateKey_DES(&kept, &p); }), NTXKRY_ERR_SECRETKEYGEN_FAILED);
  EXPECT_EQ(joined(log), "iv 0");
  EXPECT_EQ(textOf(kept), "old");
}

TEST(KryHelper, EcdsaAttemptsInOrder) {
  const struct {
    const char* name;
    const char* sha1;
    const char* sha224;
    const char* sha256;
    const char* sha384;
    const char* sha512;
    int result;  // 1 true, 0 false, else the exception's code
    const char* log;
  } rows[] = {
      {"sha224 last", "false", "true", "false", "false", "false", 1, "sha1, sha256, sha384, sha512, sha224"},
      {"first true ends", "true", "throw", "throw", "throw", "throw", 1, "sha1"},
      {"all false", "false", "false", "false", "false", "false", 0, "sha1, sha256, sha384, sha512, sha224"},
      {"missing sha256 ends early", "false", "true", "null", "true", "true", NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED,
       "sha1, sha256 none"},
      {"exception ends early", "false", "true", "throw", "true", "true", NTXKRY_ERR_VERIFICATION_FAILED, "sha1, throw"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> log;
    Probe p(&log);
    p.ecdsa[0] = r.sha1;
    p.ecdsa[1] = r.sha224;
    p.ecdsa[2] = r.sha256;
    p.ecdsa[3] = r.sha384;
    p.ecdsa[4] = r.sha512;
    bool answer = false;
    const int code = kitErrorOf([&] { answer = U::verifyData_ECDSA(kKey, kData, kData, &p); });
    EXPECT_EQ(code ? code : (answer ? 1 : 0), r.result) << r.name;
    EXPECT_EQ(joined(log), r.log) << r.name;
  }
}

TEST(KryHelper, EcdsaKeyPairSizeFromCurveParameters) {
  const struct {
    const unsigned* arcs;
    unsigned count;
    const char* log;
  } rows[] = {
      {NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7, "ec 256"},
      {NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5, "ec 384"},
      {NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5, "ec 512"},
      {NTXASNOID::VALUE_RSA, 7, "ec 0"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> log;
    Probe p(&log);
    NTXASNECParameters params;
    ASSERT_EQ(params.select(NTXASNECParameters::NAMED_CURVE), 0);
    ASSERT_EQ(params.namedCurve.set_value(r.arcs, r.count), 0);
    U::generateKeyPair_ECDSA(params, &p);
    EXPECT_EQ(joined(log), r.log);
  }
  std::vector<std::string> log;
  Probe p(&log);
  NTXASNECParameters implicit;
  ASSERT_EQ(implicit.select(NTXASNECParameters::IMPLICITLY_CA), 0);
  U::generateKeyPair_ECDSA(implicit, &p);
  EXPECT_EQ(joined(log), "ec 0");
}

TEST(KryHelper, KeyPairCheck) {
  const KitRecordingFactory answering("rec", kitrec::ANSWER_ALL);
  const KitRecordingFactory silent("none", kitrec::ANSWER_NONE);
  NTXKRYKeyPair pair;
  pair.setPublicKey(NTXKRYKey(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_NONE, kData));
  pair.setPrivateKey(NTXKRYKey(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_NONE, kData));
  // The answer is the verification's (the recording one says true).
  EXPECT_TRUE(U::checkKeyPair(pair, &answering));
  EXPECT_EQ(kitErrorOf([&] { U::checkKeyPair(pair, &silent); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
  // A DES key: false with a trace message, the provider not asked.
  pair.setPrivateKey(NTXKRYKey(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_DES, NTXKRYKey::FORMAT_NONE, kData));
  TraceCapture trace;
  EXPECT_FALSE(U::checkKeyPair(pair, &silent));
  EXPECT_EQ(trace.count(NTXTRACE_COMP_KRY, NTXTRACE_TYPE_MESSAGE, "keytype 3 - unknown"), 1);
}

TEST(KryHelper, SignaturesByAlgorithmIdentifier) {
  const KitRecordingFactory answering("rec", kitrec::ANSWER_ALL);
  const NTXKRYKey priv(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_NONE, kData);
  const NTXKRYKey pub(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_NONE, kData);
  const struct {
    const char* oid;
    const char* sign;  // the make operation, or the code
    int signCode;
    int verifyCode;
  } rows[] = {
      {"1.2.840.113549.1.1.11", "rec:make_SHA256WithRSA_SignatureAlgorithm", 0, 0},
      {"1.3.14.3.2.29", "rec:make_SHA1WithRSA_SignatureAlgorithm", 0, 0},
      {"1.3.14.3.2.27", "rec:make_SHA1WithDSA_SignatureAlgorithm", 0, 0},
      {"2.16.840.1.101.3.4.3.2", "rec:make_SHA256WithDSA_SignatureAlgorithm", 0, 0},
      {"1.2.840.10045.4.3.3", "rec:make_ECDSAWithSHA384_SignatureAlgorithm", 0, 0},
      {"1.0.14888.3.0.4", "", NTXKRY_ERR_INVALID_ALGORITHM, 0},
      {"1.2.840.113549.1.1.1", "", NTXKRY_ERR_INVALID_ALGORITHM, NTXKRY_ERR_INVALID_ALGORITHM},
  };
  for (const auto& r : rows) {
    NTXASNAlgorithmID id;
    std::vector<unsigned> arcs;
    for (const char* c = r.oid; *c; ++c)
      if (c == r.oid || c[-1] == '.') arcs.push_back(static_cast<unsigned>(std::stoul(c)));
    ASSERT_EQ(id.algorithm.set_value(arcs.data(), static_cast<unsigned>(arcs.size())), 0) << r.oid;
    NTXASNBitString sig;
    EXPECT_EQ(kitErrorOf([&] { U::signData(priv, id, kData, sig, &answering); }), r.signCode) << r.oid;
    if (!r.signCode) {
      EXPECT_EQ(textOf(U::convertBitString(sig)), r.sign) << r.oid;
    } else {
      U::convertBitString(kData, sig);
    }
    bool ok = false;
    EXPECT_EQ(kitErrorOf([&] { ok = U::verifyData(pub, id, kData, sig, &answering); }), r.verifyCode) << r.oid;
    EXPECT_EQ(ok, r.verifyCode == 0) << r.oid;
    // The key's type is checked before the identifier.
    EXPECT_EQ(kitErrorOf([&] { U::signData(pub, id, kData, sig, &answering); }), NTXKRY_ERR_INVALID_KEY) << r.oid;
    EXPECT_EQ(kitErrorOf([&] { U::verifyData(priv, id, kData, sig, &answering); }), NTXKRY_ERR_INVALID_KEY) << r.oid;
  }
}

}  // namespace
