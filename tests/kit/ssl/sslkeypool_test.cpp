// The own keys' pooled private-key operations: the results of the one-call helpers,
// one provider object per operation however many calls (failed ones included), one
// per concurrent caller, and no pooling without a provider.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslkeypool.h"
#include "ssl_api_fixture.h"

namespace {

// Compares the pool's private-key results with those of the one-call helpers and reads made() to
// see how many operation objects the pool created. PoolEnv opens an environment on the fixture's
// key database, setting file and password before the initialisation, and pool() builds a pool from
// an own key and the context's provider. The tests seal or check with the public key taken from
// the matching certificate. Each test declares its PoolEnv first, so the pools are destroyed
// before the environment closes.
struct PoolEnv {
  SslKdbFixture f;
  ntx_handle env = nullptr;
  PoolEnv() {
    EXPECT_EQ(ntx_environment_open(&env), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
    EXPECT_EQ(ntx_environment_init(env), 0);
  }
  // The body runs before the members are destroyed, so the environment is closed while the
  // database fixture still exists.
  ~PoolEnv() { ntx_environment_close(&env); }
  NTXContext& context() { return *static_cast<SSLEnvironmentHandle*>(env)->context; }
  const NTXOwnKeyEntry& entry(const char* label) {
    const NTXOwnKeyEntry* e = context().findOwnKey(label);
    EXPECT_NE(e, nullptr);
    return *e;
  }
  // A pool over the own key with the context's provider, as a key record holds one.
  std::unique_ptr<SSLKeyPool> pool(const char* label) {
    return std::unique_ptr<SSLKeyPool>(new SSLKeyPool(entry(label).item.getKey(), context().provider()));
  }
};

// Passes on the string's own bytes without a terminating zero. A string made in the call, as in
// view("digest"), lives until the full expression ends, which covers the pool call it is an
// argument of.
NTXASNCBuffer view(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

NTXKRYKey publicOf(const std::string& der) {
  NTXKRYKey pub;
  EXPECT_EQ(cms_getCertPublicKey(kdbBuf(der), pub), 0);
  return pub;
}

// The key kind selects ECDSA or RSA and the hash selects the digest; a value without a case of its
// own is checked as SHA-512.
bool verifies(const NTXKRYKey& pub, bool ec, int hash, const std::string& data, const NTXBuffer& sig) {
  const NTXASNCBuffer d = view(data), s = sig.get();
  switch (hash) {
    case SSLKeyPool::SHA1: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA1(pub, d, s, nullptr) : NTXKRYUtility::verifyData_SHA1WithRSA(pub, d, s, nullptr);
    case SSLKeyPool::SHA224: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA224(pub, d, s, nullptr) : NTXKRYUtility::verifyData_SHA224WithRSA(pub, d, s, nullptr);
    case SSLKeyPool::SHA256: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA256(pub, d, s, nullptr) : NTXKRYUtility::verifyData_SHA256WithRSA(pub, d, s, nullptr);
    case SSLKeyPool::SHA384: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA384(pub, d, s, nullptr) : NTXKRYUtility::verifyData_SHA384WithRSA(pub, d, s, nullptr);
    default: return ec ? NTXKRYUtility::verifyData_ECDSAWithSHA512(pub, d, s, nullptr) : NTXKRYUtility::verifyData_SHA512WithRSA(pub, d, s, nullptr);
  }
}

TEST(SslKeyPool, DecryptsAsTheOneCallHelperWithOneObjectAcrossFailures) {
  PoolEnv e;
  const NTXOwnKeyEntry& rsa = e.entry("rsa key");
  const std::unique_ptr<SSLKeyPool> pool = e.pool("rsa key");
  const NTXKRYKey pub = publicOf(kdbMaterial().rsaDer);
  const std::string secret(48, '\x07');
  const NTXBuffer sealed = NTXKRYUtility::encryptData_RSAPKCS(pub, view(secret), nullptr, e.context().provider());
  std::string bad = kitBytesOf(sealed);
  // One flipped bit changes the whole decrypted block, so the PKCS #1 padding is expected not to
  // hold and the decryption to throw.
  bad[9] ^= 0x20;
  // Good and bad blocks alternate, so from the second turn on each good decryption follows a
  // failure in the same pool.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kitBytesOf(pool->decryptPKCS(sealed.get())), secret);
    // The helper throws for a bad block; the pool throws alike and keeps its object.
    EXPECT_THROW(NTXKRYUtility::decryptData_RSAPKCS(rsa.item.getKey(), view(bad), nullptr, e.context().provider()),
                 NTXException);
    EXPECT_THROW(pool->decryptPKCS(view(bad)), NTXException);
  }
  // Eight calls went through the pool, four of them failing, and one object served them all. A
  // pool that dropped its object on failure would have made four. The helper's calls do not go
  // through the pool and are not counted.
  EXPECT_EQ(pool->made(), 1u);
  // Private-key block type 1, opened with the public key.
  const NTXBuffer block = pool->encryptPKCS(view("digest"));
  EXPECT_EQ(kitBytesOf(NTXKRYUtility::decryptData_RSAPKCS(pub, block.get(), nullptr, nullptr)), "digest");
  // Encrypting with the private key is another operation than decrypting and needs an object of
  // its own, hence 1 + 1.
  EXPECT_EQ(pool->made(), 2u);
}

TEST(SslKeyPool, SignaturesOfEveryHashVerifyForBothKeyKinds) {
  PoolEnv e;
  const KdbMaterial& k = kdbMaterial();
  struct Row {
    const char* label;
    std::string der;
    bool ec;
  } rows[] = {{"rsa key", k.rsaDer, false}, {"ec key", k.leafDer[0], true}};
  const int hashes[] = {SSLKeyPool::SHA1, SSLKeyPool::SHA224, SSLKeyPool::SHA256, SSLKeyPool::SHA384,
                        SSLKeyPool::SHA512};
  for (const Row& r : rows) {
    const std::unique_ptr<SSLKeyPool> pool = e.pool(r.label);
    const NTXKRYKey pub = publicOf(r.der);
    // Two rounds of five digests ask for ten signatures per key, while made() must stop at five.
    for (int round = 0; round < 2; ++round)
      for (int h : hashes) {
        const NTXBuffer sig = pool->sign(h, view("signed params"));
        EXPECT_TRUE(verifies(pub, r.ec, h, "signed params", sig)) << r.label << " hash " << h;
        // The data differs in its last letter only, so a check that accepted every signature would
        // be caught here.
        EXPECT_FALSE(verifies(pub, r.ec, h, "signed paramz", sig)) << r.label << " hash " << h;
      }
    // One object per digest, made in the first round only.
    EXPECT_EQ(pool->made(), 5u) << r.label;
  }
}

TEST(SslKeyPool, ConcurrentCallersEachGetAnObject) {
  PoolEnv e;
  const std::unique_ptr<SSLKeyPool> pool = e.pool("rsa key");
  const NTXKRYKey pub = publicOf(kdbMaterial().rsaDer);
  const std::string secret(48, '\x11');
  const NTXBuffer sealed = NTXKRYUtility::encryptData_RSAPKCS(pub, view(secret), nullptr, nullptr);
  // Atomic because eight threads add to it; the comparison with the expected total is left to the
  // main thread.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 6; ++i)
        if (kitBytesOf(pool->decryptPKCS(sealed.get())) == secret) ++good;
    });
  // The threads use the pool, the sealed block and the counter by reference, so they must end
  // before these are read or destroyed.
  for (std::thread& t : threads) t.join();
  // 8 threads with 6 decryptions each make 48.
  EXPECT_EQ(good.load(), 48);
  EXPECT_GE(pool->made(), 1u);
  // The number depends on scheduling: callers that follow one another can share an object, while
  // eight overlapping ones need one each. Only the bounds can be tested.
  EXPECT_LE(pool->made(), 8u);
}

TEST(SslKeyPool, WithoutAProviderTheHelpersRunAndNothingIsKept) {
  PoolEnv e;
  const NTXOwnKeyEntry& rsa = e.entry("rsa key");
  SSLKeyPool plain(rsa.item.getKey(), nullptr);
  const NTXKRYKey pub = publicOf(kdbMaterial().rsaDer);
  const NTXBuffer sealed = NTXKRYUtility::encryptData_RSAPKCS(pub, view("premaster"), nullptr, nullptr);
  EXPECT_EQ(kitBytesOf(plain.decryptPKCS(sealed.get())), "premaster");
  EXPECT_TRUE(verifies(pub, false, SSLKeyPool::SHA256, "x", plain.sign(SSLKeyPool::SHA256, view("x"))));
  // Both a decryption and a signature have succeeded by now, yet no pooled object was counted.
  EXPECT_EQ(plain.made(), 0u);
}

}  // namespace
