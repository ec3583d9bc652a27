#include "kit/ssl/ssldes.h"

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslmd.h"

namespace {

NTXASNCBuffer view(const unsigned char* p, std::size_t n) {
  static const unsigned char kEmpty[1] = {0};
  return NTXASNCBuffer(n ? p : kEmpty, static_cast<unsigned>(n));
}

SSLBytes bytesOf(const NTXBuffer& b) { return SSLBytes(b.getValue(), b.getValue() + b.getLength()); }

NTXKRYKey::Algorithm algorithmOf(SSLBulk kind, std::size_t keyLength) {
  switch (kind) {
    case SSLBulk::RC4: return NTXKRYKey::ALGORITHM_RC4;
    case SSLBulk::RC2_CBC: return NTXKRYKey::ALGORITHM_RC2;
    case SSLBulk::DES_CBC: return NTXKRYKey::ALGORITHM_DES;
    case SSLBulk::DES3_CBC: return keyLength == 16 ? NTXKRYKey::ALGORITHM_DES2KEY : NTXKRYKey::ALGORITHM_DES3KEY;
    default: return NTXKRYKey::ALGORITHM_AES;
  }
}

template <class T>
T* made(T* p) {
  if (!p) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "bulk cipher");
  return p;
}

}  // namespace

std::size_t ssl_blockLength(SSLBulk kind) {
  switch (kind) {
    case SSLBulk::RC2_CBC:
    case SSLBulk::DES_CBC:
    case SSLBulk::DES3_CBC: return 8;
    case SSLBulk::AES_CBC: return 16;
    default: return 0;
  }
}

KRYContext::KRYContext(SSLBulk kind, const NTXKRYAlgorithmFactory* provider) : d_kind(kind), d_provider(provider) {}

KRYContext::KRYContext(SSLBulk kind, const SSLBytes& key, const SSLBytes& iv, bool encrypt,
                       const NTXKRYAlgorithmFactory* provider)
    : KRYContext(kind, provider) {
  if (encrypt) makeEncryptor(key, iv);
  else makeDecryptor(key, iv);
}

void KRYContext::makeEncryptor(const SSLBytes& key, const SSLBytes& iv) { make(key, iv, true); }

void KRYContext::makeDecryptor(const SSLBytes& key, const SSLBytes& iv) { make(key, iv, false); }

void KRYContext::make(const SSLBytes& key, const SSLBytes& iv, bool encrypt) {
  const SSLBulk kind = d_kind;
  d_enc.reset();
  d_dec.reset();
  d_aeadEnc.reset();
  d_aeadDec.reset();
  if (kind == SSLBulk::NONE) return;
  const NTXKRYAlgorithmFactory& f = d_provider ? *d_provider : NTXKRYUtility::getDefaultAlgorithmFactory();
  const NTXKRYKey k(NTXKRYKey::TYPE_SECRET, algorithmOf(kind, key.size()), NTXKRYKey::FORMAT_CLEAR_BUFFER,
                    view(key.data(), key.size()));
  const NTXASNCBuffer v = view(iv.data(), iv.size());
  switch (kind) {
    case SSLBulk::RC4:
      if (encrypt) d_enc.reset(made(f.make_RC4_EncryptionAlgorithm(k)));
      else d_dec.reset(made(f.make_RC4_DecryptionAlgorithm(k, nullptr)));
      break;
    case SSLBulk::RC2_CBC:
      if (encrypt) d_enc.reset(made(f.make_RC2CBCIV8_EncryptionAlgorithm(k, v, false)));
      else d_dec.reset(made(f.make_RC2CBCIV8_DecryptionAlgorithm(k, v, false, nullptr)));
      break;
    case SSLBulk::DES_CBC:
      if (encrypt) d_enc.reset(made(f.make_DESCBCIV8_EncryptionAlgorithm(k, v, false)));
      else d_dec.reset(made(f.make_DESCBCIV8_DecryptionAlgorithm(k, v, false, nullptr)));
      break;
    case SSLBulk::DES3_CBC:
      if (key.size() == 16) {
        if (encrypt) d_enc.reset(made(f.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(k, v, false)));
        else d_dec.reset(made(f.make_DES2KEYEDECBCIV8_DecryptionAlgorithm(k, v, false, nullptr)));
      } else {
        if (encrypt) d_enc.reset(made(f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(k, v, false)));
        else d_dec.reset(made(f.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(k, v, false, nullptr)));
      }
      break;
    case SSLBulk::AES_CBC:
      if (encrypt) d_enc.reset(made(f.make_AESCBC_EncryptionAlgorithm(k, v, false)));
      else d_dec.reset(made(f.make_AESCBC_DecryptionAlgorithm(k, v, false, nullptr)));
      break;
    case SSLBulk::AES_GCM: {
      // The nonce is given per record; the one the object is made with is never used.
      unsigned char zero[12] = {};
      if (encrypt) d_aeadEnc.reset(made(f.make_AESGCM_EncryptionAlgorithm(k, view(zero, 12), false)));
      else d_aeadDec.reset(made(f.make_AESGCM_DecryptionAlgorithm(k, view(zero, 12), false, nullptr)));
      break;
    }
    default: break;
  }
  if (d_enc) d_enc->encryptDataInit();
  if (d_dec) d_dec->decryptDataInit();
}

KRYContext::~KRYContext() = default;

SSLBytes KRYContext::update(const unsigned char* data, std::size_t length) {
  if (length == 0) return SSLBytes();
  if (d_enc) return bytesOf(d_enc->encryptDataUpdate(view(data, length)));
  if (d_dec) return bytesOf(d_dec->decryptDataUpdate(view(data, length)));
  return SSLBytes(data, data + length);
}

SSLBytes KRYContext::seal(const SSLBytes& nonce, const SSLBytes& aad, const unsigned char* data, std::size_t length) {
  return bytesOf(d_aeadEnc->encryptData(view(nonce.data(), nonce.size()), view(data, length),
                                        view(aad.data(), aad.size())));
}

bool KRYContext::open(const SSLBytes& nonce, const SSLBytes& aad, const unsigned char* data, std::size_t length,
                      SSLBytes& out) {
  return open(nonce.data(), nonce.size(), aad.data(), aad.size(), data, length, out);
}

bool KRYContext::open(const unsigned char* nonce, std::size_t nonceLength, const unsigned char* aad,
                      std::size_t aadLength, const unsigned char* data, std::size_t length, SSLBytes& out) {
  try {
    const NTXBuffer plain = d_aeadDec->decryptData(view(nonce, nonceLength), view(data, length), view(aad, aadLength));
    out.assign(plain.getValue(), plain.getValue() + plain.getLength());
    return true;
  } catch (const NTXException&) {
    out.clear();
    return false;
  }
}

namespace {

void append(SSLBytes& out, const NTXBuffer& b) { out.insert(out.end(), b.getValue(), b.getValue() + b.getLength()); }

}  // namespace

void KRYContext::updateTo(const unsigned char* data, std::size_t length, SSLBytes& out) {
  if (length == 0) return;
  if (d_enc) return append(out, d_enc->encryptDataUpdate(view(data, length)));
  if (d_dec) return append(out, d_dec->decryptDataUpdate(view(data, length)));
  out.insert(out.end(), data, data + length);
}

void KRYContext::sealTo(const unsigned char* nonce, std::size_t nonceLength, const unsigned char* aad,
                        std::size_t aadLength, const unsigned char* data, std::size_t length, SSLBytes& out) {
  append(out, d_aeadEnc->encryptData(view(nonce, nonceLength), view(data, length), view(aad, aadLength)));
}

namespace {

int commonCrypt(KRYContext* cipher, const unsigned char* in, std::size_t length, SSLBytes& out, bool write) {
  if (!cipher) {
    ssl_trace(SSL_TRACE_ERROR, write ? "Write context cx is NULL" : "Read context cx is NULL");
    return SSL_STATUS_INTERNAL;
  }
  if (cipher->kind() == SSLBulk::NONE) {
    out.assign(in, in + length);
    return 0;
  }
  SSLBytes result;
  try {
    result = cipher->update(in, length);
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
  // A record is whole blocks: the cipher gives back as many bytes as it was given.
  if (result.size() != length) {
    ssl_wipe(result);
    ssl_trace(SSL_TRACE_ERROR, "encryption error, length mis-match");
    return SSL_STATUS_UNKNOWN;
  }
  out = std::move(result);
  return 0;
}

}  // namespace

int SSL_C_commonEncrypt(KRYContext* cipher, const unsigned char* in, std::size_t length, SSLBytes& out) {
  return commonCrypt(cipher, in, length, out, true);
}

int SSL_C_commonDecrypt(KRYContext* cipher, const unsigned char* in, std::size_t length, SSLBytes& out) {
  return commonCrypt(cipher, in, length, out, false);
}

int SSL_C_requestCSSMExemption() { return 0; }

int SSL_C_unsetCSSMExemption() { return 0; }

void SSL_crypto_init() {}
