#include "kit/ssl/sslkeypool.h"

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"

namespace {

int slotOf(int hash) { return hash >= SSLKeyPool::SHA1 && hash <= SSLKeyPool::SHA512 ? hash - SSLKeyPool::SHA1 : 2; }

// The text NTXKRYUtility's helper gives when no provider makes the signature.
const char* signText(bool ec, int hash) {
  static const char* const kEc[] = {"signData_ECDSAWithSHA1", "signData_ECDSAWithSHA224", "signData_ECDSAWithSHA256",
                                    "signData_ECDSAWithSHA384", "signData_ECDSAWithSHA512"};
  if (ec) return kEc[slotOf(hash)];
  return hash == SSLKeyPool::SHA512 ? "signData_SHA512WithRSA" : "";
}

}  // namespace

SSLKeyPool::SSLKeyPool(const NTXKRYKey& key, const NTXKRYAlgorithmFactory* provider)
    : d_key(key), d_provider(provider),
      d_pooled(provider != nullptr && key.getFormat() == NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER) {}

SSLKeyPool::~SSLKeyPool() = default;

std::size_t SSLKeyPool::made() const {
  std::lock_guard<std::mutex> lock(d_lock);
  return d_made;
}

template <class T, class Make, class Run>
NTXBuffer SSLKeyPool::run(Slot<T>& slot, Make make, Run op) {
  std::unique_ptr<T> alg;
  {
    std::lock_guard<std::mutex> lock(d_lock);
    if (!slot.idle.empty()) {
      alg = std::move(slot.idle.back());
      slot.idle.pop_back();
    }
  }
  if (!alg) {
    alg.reset(make());
    std::lock_guard<std::mutex> lock(d_lock);
    ++d_made;
  }
  // Back to the pool on every way out: a failed operation leaves the object as a
  // good one does (each call starts afresh).
  struct Back {
    SSLKeyPool* pool;
    Slot<T>& slot;
    std::unique_ptr<T>& alg;
    ~Back() {
      std::lock_guard<std::mutex> lock(pool->d_lock);
      slot.idle.push_back(std::move(alg));
    }
  } back{this, slot, alg};
  return op(*alg);
}

NTXBuffer SSLKeyPool::decryptPKCS(const NTXASNCBuffer& data) {
  if (!d_pooled) return NTXKRYUtility::decryptData_RSAPKCS(d_key, data, nullptr, d_provider);
  return run(
      d_decrypt,
      [&] {
        NTXKRYDecryptionAlgorithm* a = d_provider->make_RSAPKCS_DecryptionAlgorithm(d_key, nullptr);
        if (!a) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
        return a;
      },
      [&](NTXKRYDecryptionAlgorithm& a) { return a.decryptData(data); });
}

NTXBuffer SSLKeyPool::encryptPKCS(const NTXASNCBuffer& data) {
  if (!d_pooled) return NTXKRYUtility::encryptData_RSAPKCS(d_key, data, nullptr, d_provider);
  return run(
      d_encrypt,
      [&] {
        NTXKRYEncryptionAlgorithm* a = d_provider->make_RSAPKCS_EncryptionAlgorithm(d_key);
        if (!a) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
        return a;
      },
      [&](NTXKRYEncryptionAlgorithm& a) { return a.encryptData(data); });
}

NTXBuffer SSLKeyPool::sign(int hash, const NTXASNCBuffer& data) {
  const bool ec = d_key.getAlgorithm() == NTXKRYKey::ALGORITHM_EC;
  if (!d_pooled) {
    const NTXKRYKey& k = d_key;
    const NTXKRYAlgorithmFactory* p = d_provider;
    switch (hash) {
      case SHA1: return ec ? NTXKRYUtility::signData_ECDSAWithSHA1(k, data, p) : NTXKRYUtility::signData_SHA1WithRSA(k, data, p);
      case SHA224: return ec ? NTXKRYUtility::signData_ECDSAWithSHA224(k, data, p) : NTXKRYUtility::signData_SHA224WithRSA(k, data, p);
      case SHA384: return ec ? NTXKRYUtility::signData_ECDSAWithSHA384(k, data, p) : NTXKRYUtility::signData_SHA384WithRSA(k, data, p);
      case SHA512: return ec ? NTXKRYUtility::signData_ECDSAWithSHA512(k, data, p) : NTXKRYUtility::signData_SHA512WithRSA(k, data, p);
      default: return ec ? NTXKRYUtility::signData_ECDSAWithSHA256(k, data, p) : NTXKRYUtility::signData_SHA256WithRSA(k, data, p);
    }
  }
  const int slot = slotOf(hash);
  return run(
      d_sign[slot],
      [&] {
        const NTXKRYAlgorithmFactory& f = *d_provider;
        NTXKRYSignatureAlgorithm* a = nullptr;
        switch (slot) {
          case 0: a = ec ? f.make_ECDSAWithSHA1_SignatureAlgorithm(d_key) : f.make_SHA1WithRSA_SignatureAlgorithm(d_key); break;
          case 1: a = ec ? f.make_ECDSAWithSHA224_SignatureAlgorithm(d_key) : f.make_SHA224WithRSA_SignatureAlgorithm(d_key); break;
          case 3: a = ec ? f.make_ECDSAWithSHA384_SignatureAlgorithm(d_key) : f.make_SHA384WithRSA_SignatureAlgorithm(d_key); break;
          case 4: a = ec ? f.make_ECDSAWithSHA512_SignatureAlgorithm(d_key) : f.make_SHA512WithRSA_SignatureAlgorithm(d_key); break;
          default: a = ec ? f.make_ECDSAWithSHA256_SignatureAlgorithm(d_key) : f.make_SHA256WithRSA_SignatureAlgorithm(d_key); break;
        }
        if (!a) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, signText(ec, hash));
        return a;
      },
      [&](NTXKRYSignatureAlgorithm& a) { return a.signData(data); });
}
