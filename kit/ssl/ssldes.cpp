/*
 * Encrypts and decrypts record data with the bulk ciphers of an algorithm factory, by two routes.
 * KRYContext builds one cipher object for its kind and direction, then either streams data through
 * it or, for AES-GCM, handles each record whole with its own nonce and additional data. Its
 * Encrypt and Decrypt derive those two from the handle's sequence numbers, versions and fixed IVs,
 * so GCM records have to pass in order. The SSL_C_ functions serve SSLv2 with a plain context
 * struct whose cipher is made on first use, and they report failures as status codes instead of
 * exceptions.
 */
#include "kit/ssl/ssldes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslv3.h"

namespace {

NTXASNCBuffer view(const unsigned char* p, std::size_t n) {
  // An empty vector may give a null data pointer, so empty input is pointed at a real byte
  // instead.
  static const unsigned char kEmpty[1] = {0};
  return NTXASNCBuffer(n ? p : kEmpty, static_cast<unsigned>(n));
}

SSLBytes bytesOf(const NTXBuffer& b) { return SSLBytes(b.getValue(), b.getValue() + b.getLength()); }

// Both AES kinds fall to the default. So would NONE, which make() therefore returns on before it
// builds a key.
NTXKRYKey::Algorithm algorithmOf(SSLBulk kind) {
  switch (kind) {
    case SSLBulk::RC4: return NTXKRYKey::ALGORITHM_RC4;
    case SSLBulk::RC2_CBC: return NTXKRYKey::ALGORITHM_RC2;
    case SSLBulk::DES_CBC: return NTXKRYKey::ALGORITHM_DES;
    case SSLBulk::DES3_CBC: return NTXKRYKey::ALGORITHM_DES3KEY;
    default: return NTXKRYKey::ALGORITHM_AES;
  }
}

template <class T>
T* made(T* p) {
  // Turns a null from a factory method into an exception, so that callers can store and use the
  // result without a check of their own.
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
    // RC4, AES_GCM and NONE give 0: they have no block size to pad to, although AES itself works
    // on 16-byte blocks.
    default: return 0;
  }
}

// Makes no cipher yet: unless the kind is NONE, makeEncryptor or makeDecryptor has to follow
// before data is passed in.
KRYContext::KRYContext(SSLBulk kind, const NTXKRYAlgorithmFactory* provider) : d_kind(kind), d_provider(provider) {}

KRYContext::KRYContext(SSLBulk kind, const SSLBytes& key, const SSLBytes& iv, bool encrypt,
                       const NTXKRYAlgorithmFactory* provider)
    : KRYContext(kind, provider) {
  SSL_SENTRY("KRYContext::KRYContext");
  if (encrypt) makeEncryptor(key, iv);
  else makeDecryptor(key, iv);
}

void KRYContext::makeEncryptor(const SSLBytes& key, const SSLBytes& iv) {
  SSL_SENTRY("KRYContext::makeEncryptor");
  make(key, iv, true);
}

void KRYContext::makeDecryptor(const SSLBytes& key, const SSLBytes& iv) {
  SSL_SENTRY("KRYContext::makeDecryptor");
  make(key, iv, false);
}

void KRYContext::make(const SSLBytes& key, const SSLBytes& iv, bool encrypt) {
  const SSLBulk kind = d_kind;
  // All four are dropped first, so a context made again for the other direction does not keep its
  // old cipher. At most one of them is set afterwards, and which one tells the other methods the
  // direction and style.
  d_enc.reset();
  d_dec.reset();
  d_aeadEnc.reset();
  d_aeadDec.reset();
  if (kind == SSLBulk::NONE) return;
  // Without a provider of its own the context uses the library's default factory.
  const NTXKRYAlgorithmFactory& f = d_provider ? *d_provider : NTXKRYUtility::getDefaultAlgorithmFactory();
  const NTXKRYKey k(NTXKRYKey::TYPE_SECRET, algorithmOf(kind), NTXKRYKey::FORMAT_CLEAR_BUFFER,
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
      if (encrypt) d_enc.reset(made(f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(k, v, false)));
      else d_dec.reset(made(f.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(k, v, false, nullptr)));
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
  // The stream and CBC ciphers are initialised once here, and the update calls follow without
  // another init. The GCM objects need none, as each record is one complete encryptData or
  // decryptData call.
  if (d_enc) d_enc->encryptDataInit();
  if (d_dec) d_dec->decryptDataInit();
}

KRYContext::~KRYContext() = default;

// With neither d_enc nor d_dec set, as for NONE, the data comes back unchanged. Empty input
// returns before a cipher is touched.
SSLBytes KRYContext::update(const unsigned char* data, std::size_t length) {
  if (length == 0) return SSLBytes();
  if (d_enc) return bytesOf(d_enc->encryptDataUpdate(view(data, length)));
  if (d_dec) return bytesOf(d_dec->decryptDataUpdate(view(data, length)));
  return SSLBytes(data, data + length);
}

// Needs a context of kind AES_GCM made by makeEncryptor, since d_aeadEnc is used unchecked. The
// caller supplies the nonce and must not repeat one under the same key, or GCM loses its
// protection.
SSLBytes KRYContext::seal(const SSLBytes& nonce, const SSLBytes& aad, const unsigned char* data, std::size_t length) {
  return bytesOf(d_aeadEnc->encryptData(view(nonce.data(), nonce.size()), view(data, length),
                                        view(aad.data(), aad.size())));
}

bool KRYContext::open(const SSLBytes& nonce, const SSLBytes& aad, const unsigned char* data, std::size_t length,
                      SSLBytes& out) {
  return open(nonce.data(), nonce.size(), aad.data(), aad.size(), data, length, out);
}

// Needs a GCM context made by makeDecryptor. data is the ciphertext with its tag, without the
// explicit nonce that Decrypt strips off itself.
bool KRYContext::open(const unsigned char* nonce, std::size_t nonceLength, const unsigned char* aad,
                      std::size_t aadLength, const unsigned char* data, std::size_t length, SSLBytes& out) {
  try {
    const NTXBuffer plain = d_aeadDec->decryptData(view(nonce, nonceLength), view(data, length), view(aad, aadLength));
    out.assign(plain.getValue(), plain.getValue() + plain.getLength());
    return true;
  } catch (const NTXException&) {
    // A kit exception, such as a failed authentication, becomes false with out emptied, so old
    // contents cannot be taken for plaintext.
    out.clear();
    return false;
  }
}

namespace {

void append(SSLBytes& out, const NTXBuffer& b) { out.insert(out.end(), b.getValue(), b.getValue() + b.getLength()); }

}  // namespace

// Works as update does but adds to the end of out, keeping what the caller has already put there,
// such as a record header.
void KRYContext::updateTo(const unsigned char* data, std::size_t length, SSLBytes& out) {
  if (length == 0) return;
  if (d_enc) return append(out, d_enc->encryptDataUpdate(view(data, length)));
  if (d_dec) return append(out, d_dec->decryptDataUpdate(view(data, length)));
  out.insert(out.end(), data, data + length);
}

// The appending form of seal, with the same needs: a GCM encryptor and a fresh nonce for each
// record.
void KRYContext::sealTo(const unsigned char* nonce, std::size_t nonceLength, const unsigned char* aad,
                        std::size_t aadLength, const unsigned char* data, std::size_t length, SSLBytes& out) {
  append(out, d_aeadEnc->encryptData(view(nonce, nonceLength), view(data, length), view(aad, aadLength)));
}

namespace {

[[noreturn]] void wrongKind() {
  throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_ALGORITHM, "cipher of the other direction");
}

void putSequence(unsigned char* at, uint64_t seq) {
  // Most significant byte first, as TLS wants it: 258 is written as six zero bytes, then 1 and 2.
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(seq >> (8 * (7 - i)));
}

// The direction's number for this record; the record layer's step advances it.
uint64_t nextSequence(SSLHandle* hd, uint64_t& seq) {
  // The value is read before the step, so a record uses the current number and the next record the
  // advanced one. Both callers do this before the cipher runs, so a failed record still uses up
  // its number.
  const uint64_t now = seq;
  IncrementSequenceNumber(hd, seq);
  return now;
}

}  // namespace

// For GCM the result is the 8-byte explicit nonce followed by the sealed data; for the other kinds
// it is just the cipher's output. A context made for decryption, or a GCM one without a handle,
// throws.
NTXBuffer KRYContext::Encrypt(const NTXASNCBuffer& fragment, uint8_t type) {
  SSL_SENTRY("KRYContext::Encrypt");
  if (d_kind == SSLBulk::NONE) return NTXBuffer(fragment.data(), fragment.length());
  if (d_kind != SSLBulk::AES_GCM) {
    if (!d_enc || !d_enc->isKindOf(NTXKRYEncryptionAlgorithm::getClassName())) wrongKind();
    return d_enc->encryptDataUpdate(fragment);
  }
  if (!d_aeadEnc || !d_aeadEnc->isKindOf(NTXKRYAEADEncryptionAlgorithm::getClassName()) || !handle) wrongKind();
  const uint64_t seq = nextSequence(handle, handle->writeSequence);
  // The additional data is 13 bytes: sequence number 8, type 1, version 2, length 2. The nonce has
  // room for a fixed part of up to 24 bytes plus the 8 explicit ones; a 4-byte fixed IV gives the
  // usual 12.
  unsigned char aad[13], nonce[24 + 8];
  putSequence(aad, seq);
  aad[8] = type;
  aad[9] = handle->versionMajor;
  aad[10] = handle->versionMinor;
  // The plaintext length in two bytes, high byte first: 300 becomes 1 and 44. The fragment
  // therefore has to be shorter than 65536 bytes.
  aad[11] = static_cast<unsigned char>(fragment.length() >> 8);
  aad[12] = static_cast<unsigned char>(fragment.length());
  const SSLBytes& fixed = handle->writeFixedIV.bytes;
  const std::size_t fixedLength = fixed.size() < 24 ? fixed.size() : 24;
  std::memcpy(nonce, fixed.data(), fixedLength);
  // The sequence number already stands in the first 8 bytes of aad and serves as the explicit
  // nonce too; as it changes with each record, so does the nonce.
  std::memcpy(nonce + fixedLength, aad, 8);
  const NTXBuffer sealed = d_aeadEnc->encryptData(view(nonce, fixedLength + 8), fragment, view(aad, sizeof aad));
  // The explicit nonce travels in front of the sealed data, where Decrypt reads it back.
  SSLBytes out(aad, aad + 8);
  out.insert(out.end(), sealed.getValue(), sealed.getValue() + sealed.getLength());
  return NTXBuffer(out.data(), static_cast<unsigned>(out.size()));
}

NTXBuffer KRYContext::Decrypt(const NTXASNCBuffer& fragment) {
  SSL_SENTRY("KRYContext::Decrypt");
  if (d_kind == SSLBulk::NONE) return NTXBuffer(fragment.data(), fragment.length());
  if (d_kind != SSLBulk::AES_GCM) {
    if (!d_dec || !d_dec->isKindOf(NTXKRYDecryptionAlgorithm::getClassName())) wrongKind();
    return d_dec->decryptDataUpdate(fragment);
  }
  if (!d_aeadDec || !d_aeadDec->isKindOf(NTXKRYAEADDecryptionAlgorithm::getClassName()) || !handle) wrongKind();
  const uint64_t seq = nextSequence(handle, handle->readSequence);
  const std::size_t n = fragment.length();
  // The explicit nonce and the tag, or the record does not authenticate.
  if (n < 8 + 16) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_DECRYPTION_FAILED, "record too short");
  // The sender authenticated the plaintext length, so the nonce and tag are taken off first: a
  // fragment of 324 bytes gives 300.
  const std::size_t plainLength = n - 8 - 16;
  unsigned char aad[13], nonce[24 + 8];
  putSequence(aad, seq);
  // Type and version come from the handle's record fields, which must describe this very record
  // before the call; another value makes the authentication fail.
  aad[8] = handle->recordType;
  aad[9] = handle->recordMajor;
  aad[10] = handle->recordMinor;
  aad[11] = static_cast<unsigned char>(plainLength >> 8);
  aad[12] = static_cast<unsigned char>(plainLength);
  const SSLBytes& fixed = handle->readFixedIV.bytes;
  const std::size_t fixedLength = fixed.size() < 24 ? fixed.size() : 24;
  std::memcpy(nonce, fixed.data(), fixedLength);
  // The nonce comes from the record itself, while the expected sequence number enters through aad.
  // A replayed or reordered record thus fails to authenticate even though its nonce is intact.
  std::memcpy(nonce + fixedLength, fragment.data(), 8);
  return d_aeadDec->decryptData(view(nonce, fixedLength + 8), view(fragment.data() + 8, n - 8),
                                view(aad, sizeof aad));
}

SSL_C_Context* SSL_C_Create_Context(const SSLHandle*, const unsigned char* key, int32_t keyLength,
                                    const unsigned char* iv, int32_t ivLength) {
  SSL_SENTRY("SSL_C_Create_Context");
  SSL_C_Context* c = static_cast<SSL_C_Context*>(std::malloc(sizeof(SSL_C_Context)));
  if (!c) throw std::bad_alloc();
  std::memset(c, 0, sizeof *c);
  // At most 16 bytes are taken, and the memset leaves the rest zero: an 8-byte IV fills the first
  // half only.
  if (iv && ivLength > 0) std::memcpy(c->iv, iv, ivLength < 16 ? static_cast<std::size_t>(ivLength) : 16);
  try {
    // The cipher kind is not known yet, so AES is only a provisional label; sslv2Cipher sets the
    // real algorithm before it makes the cipher.
    c->key = new NTXKRYKey(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                           view(key, keyLength > 0 ? static_cast<std::size_t>(keyLength) : 0));
  } catch (...) {
    // The struct comes from malloc and has no destructor to release it when making the key throws.
    std::free(c);
    throw;
  }
  return c;
}

void SSL_C_Destroy_Context(const SSLHandle*, SSL_C_Context* context) {
  SSL_SENTRY("SSL_C_Destroy_Context");
  if (!context) return;
  // The owned objects go first, because the wipe also clears their pointers. explicit_bzero is
  // used since a plain memset before free may be optimised away.
  if (context->algorithmMade == 1) delete context->algorithm;
  delete context->key;
  explicit_bzero(context, sizeof *context);
  std::free(context);
}

namespace {

// The SSLv2 cipher of kind under the context's key, made once.
NTXKRYAlgorithm* sslv2Cipher(NTXContext* ctx, int32_t kind, SSL_C_Context* c, bool encrypt) {
  // Once made, the cipher is returned whatever kind and encrypt say, so a context serves one
  // cipher kind and one direction.
  if (c->algorithmMade == 1) return c->algorithm;
  const NTXKRYAlgorithmFactory* p = ctx->provider();
  const NTXKRYAlgorithmFactory& f = p ? *p : NTXKRYUtility::getDefaultAlgorithmFactory();
  NTXKRYKey& k = *c->key;
  // The ciphers with 8-byte blocks take the first half of the stored IV, AES all 16 bytes.
  const NTXASNCBuffer iv8 = view(c->iv, 8), iv16 = view(c->iv, 16);
  NTXKRYAlgorithm* a = nullptr;
  switch (kind) {
    case 1:
      k.setAlgorithm(NTXKRYKey::ALGORITHM_RC4);
      // The cast gives both arms of the conditional a common base type; the two algorithm pointers
      // would not convert to each other.
      a = encrypt ? static_cast<NTXKRYAlgorithm*>(f.make_RC4_EncryptionAlgorithm(k))
                  : f.make_RC4_DecryptionAlgorithm(k, nullptr);
      break;
    case 2:
      k.setAlgorithm(NTXKRYKey::ALGORITHM_RC2);
      a = encrypt ? static_cast<NTXKRYAlgorithm*>(f.make_RC2CBCIV8_EncryptionAlgorithm(k, iv8, false))
                  : f.make_RC2CBCIV8_DecryptionAlgorithm(k, iv8, false, nullptr);
      break;
    case 3:
      k.setAlgorithm(NTXKRYKey::ALGORITHM_DES);
      a = encrypt ? static_cast<NTXKRYAlgorithm*>(f.make_DESCBCIV8_EncryptionAlgorithm(k, iv8, false))
                  : f.make_DESCBCIV8_DecryptionAlgorithm(k, iv8, false, nullptr);
      break;
    case 4:
      k.setAlgorithm(NTXKRYKey::ALGORITHM_DES3KEY);
      a = encrypt ? static_cast<NTXKRYAlgorithm*>(f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(k, iv8, false))
                  : f.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(k, iv8, false, nullptr);
      break;
    case 5:
      k.setAlgorithm(NTXKRYKey::ALGORITHM_AES);
      a = encrypt ? static_cast<NTXKRYAlgorithm*>(f.make_AESCBC_EncryptionAlgorithm(k, iv16, false))
                  : f.make_AESCBC_DecryptionAlgorithm(k, iv16, false, nullptr);
      break;
    default: break;
  }
  // An unknown kind leaves a null, which ends here as an unsupported-algorithm exception.
  made(a);
  if (encrypt) static_cast<NTXKRYEncryptionAlgorithm*>(a)->encryptDataInit();
  else static_cast<NTXKRYDecryptionAlgorithm*>(a)->decryptDataInit();
  c->algorithm = a;
  c->algorithmMade = 1;
  return a;
}

int32_t sslv2Crypt(NTXContext* ctx, int32_t kind, SSL_C_Context* c, int32_t length, const unsigned char* in,
                   unsigned char* out, bool encrypt) {
  // Kind 0 means no cipher: it succeeds before the contexts are looked at, and out is not written.
  if (kind == 0) return 0;
  if (!c) {
    ssl_trace(SSL_TRACE_ERROR, encrypt ? "Write context cx is NULL" : "Read context cx is NULL");
    return SSL_STATUS_INTERNAL;
  }
  if (!ctx) {
    ssl_trace(SSL_TRACE_ERROR, "Nutex context ctx is NULL");
    return SSL_STATUS_INTERNAL;
  }
  try {
    NTXKRYAlgorithm* a = sslv2Cipher(ctx, kind, c, encrypt);
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    NTXBuffer result;
    if (encrypt) {
      // The cached cipher may have been made for the other direction; the check has to come before
      // the downcast.
      if (!a->isKindOf(NTXKRYEncryptionAlgorithm::getClassName())) wrongKind();
      result = static_cast<NTXKRYEncryptionAlgorithm*>(a)->encryptDataUpdate(view(in, n));
    } else {
      if (!a->isKindOf(NTXKRYDecryptionAlgorithm::getClassName())) wrongKind();
      result = static_cast<NTXKRYDecryptionAlgorithm*>(a)->decryptDataUpdate(view(in, n));
    }
    // The caller gives no separate size for out, so only a result of exactly the input length is
    // copied. Block ciphers therefore need input already padded to whole blocks.
    if (result.getLength() != n) {
      ssl_trace(SSL_TRACE_ERROR, "encryption error, length mis-match");
      // The int is caught by the handler just below, which turns it into the returned status like
      // any other exception.
      throw static_cast<int>(SSL_STATUS_UNKNOWN);
    }
    if (n) std::memmove(out, result.getValue(), n);
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

}  // namespace

// Use one cipher context per direction: the first call fixes it, and a later SSL_C_commonDecrypt
// on the same context returns an error status.
int32_t SSL_C_commonEncrypt(NTXContext* context, int32_t cipherKind, SSL_C_Context* cipherContext, int32_t length,
                            const unsigned char* in, unsigned char* out) {
  SSL_SENTRY("SSL_C_commonEncrypt");
  return sslv2Crypt(context, cipherKind, cipherContext, length, in, out, true);
}

int32_t SSL_C_commonDecrypt(NTXContext* context, int32_t cipherKind, SSL_C_Context* cipherContext, int32_t length,
                            const unsigned char* in, unsigned char* out) {
  SSL_SENTRY("SSL_C_commonDecrypt");
  return sslv2Crypt(context, cipherKind, cipherContext, length, in, out, false);
}

// Nothing is requested or recorded, so this call and SSL_C_unsetCSSMExemption need not be paired.
int SSL_C_requestCSSMExemption() {
  SSL_SENTRY("SSL_C_requestCSSMExemption");
  return 0;
}

int SSL_C_unsetCSSMExemption() {
  SSL_SENTRY("SSL_C_unsetCSSMExemption");
  return 0;
}

// Empty because the ciphers above need no global set-up: they fetch the default factory when they
// are made.
void SSL_crypto_init() {}
