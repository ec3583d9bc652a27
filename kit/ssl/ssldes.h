// Bulk cipher contexts: one per record direction, made from the key block's key and
// IV when the keys are installed.  Block and stream ciphers keep their state from
// record to record (the CBC residue chains records as SSLv3 and TLS 1.0 need); the
// AEAD cipher takes a fresh nonce per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/ssl/sslmd.h"

class NTXASNCBuffer;
class NTXBuffer;
class NTXContext;
class NTXKRYAlgorithmFactory;
class NTXKRYKey;
class NTXKRYAlgorithm;
class NTXKRYEncryptionAlgorithm;
class NTXKRYDecryptionAlgorithm;
class NTXKRYAEADEncryptionAlgorithm;
class NTXKRYAEADDecryptionAlgorithm;
struct SSLHandle;

enum class SSLBulk : int { NONE = 0, RC4 = 1, RC2_CBC = 2, DES_CBC = 3, DES3_CBC = 4, AES_CBC = 5, AES_GCM = 6 };

// Block length of a block cipher (8 or 16), 0 for stream and AEAD ciphers.
std::size_t ssl_blockLength(SSLBulk kind);

class KRYContext {
 public:
  // A cipher of kind under key (and iv for block ciphers) for one direction.
  KRYContext(SSLBulk kind, const SSLBytes& key, const SSLBytes& iv, bool encrypt, const NTXKRYAlgorithmFactory* provider);
  // A context of kind without its cipher yet; makeEncryptor or makeDecryptor builds it.
  KRYContext(SSLBulk kind, const NTXKRYAlgorithmFactory* provider);
  ~KRYContext();
  KRYContext(const KRYContext&) = delete;
  KRYContext& operator=(const KRYContext&) = delete;

  // Builds (or rebuilds) the cipher of the write or read direction under key and iv;
  // throws the provider's exception when the kind cannot be made.
  void makeEncryptor(const SSLBytes& key, const SSLBytes& iv);
  void makeDecryptor(const SSLBytes& key, const SSLBytes& iv);

  SSLBulk kind() const { return d_kind; }
  // Block and stream ciphers: the input (a whole number of blocks) through the cipher.
  SSLBytes update(const unsigned char* data, std::size_t length);
  // AEAD: cipher text followed by the 16-byte tag.
  SSLBytes seal(const SSLBytes& nonce, const SSLBytes& aad, const unsigned char* data, std::size_t length);
  // AEAD: the plain text, or false when the tag does not verify.
  bool open(const SSLBytes& nonce, const SSLBytes& aad, const unsigned char* data, std::size_t length, SSLBytes& out);
  // The same appending to out (update, seal) or into out (open), without the
  // intermediate vectors.
  void updateTo(const unsigned char* data, std::size_t length, SSLBytes& out);
  void sealTo(const unsigned char* nonce, std::size_t nonceLength, const unsigned char* aad, std::size_t aadLength,
              const unsigned char* data, std::size_t length, SSLBytes& out);
  bool open(const unsigned char* nonce, std::size_t nonceLength, const unsigned char* aad, std::size_t aadLength,
            const unsigned char* data, std::size_t length, SSLBytes& out);

  // One protected fragment of the handle's write or read direction.  Null cipher: a
  // copy.  Block and stream ciphers: through the cipher (the chaining value runs on
  // from record to record).  AES-GCM: the explicit nonce (the sequence number), then
  // cipher text and tag; the direction's sequence number advances here.  A context of
  // the other direction raises NTXKRYException 572004, a fragment that does not
  // authenticate the crypto layer's failure.  type is the content type of the record
  // written (the additional data of an AEAD record).
  NTXBuffer Encrypt(const NTXASNCBuffer& fragment, uint8_t type = 23);
  NTXBuffer Decrypt(const NTXASNCBuffer& fragment);

  SSLHandle* handle = nullptr;  // the connection whose sequence numbers and fixed IVs an AEAD record takes

 private:
  void make(const SSLBytes& key, const SSLBytes& iv, bool encrypt);

  SSLBulk d_kind;
  const NTXKRYAlgorithmFactory* d_provider = nullptr;
  std::unique_ptr<NTXKRYEncryptionAlgorithm> d_enc;
  std::unique_ptr<NTXKRYDecryptionAlgorithm> d_dec;
  std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> d_aeadEnc;
  std::unique_ptr<NTXKRYAEADDecryptionAlgorithm> d_aeadDec;
};

// An SSLv2 direction's cipher: its key and IV, the cipher object made on the first
// record and kept for the direction's life (it carries the chaining state).
struct SSL_C_Context {
  NTXKRYAlgorithm* algorithm;
  NTXKRYKey* key;
  unsigned char iv[16];
  unsigned char algorithmMade;
};

// A context under keyLength bytes of key and up to 16 bytes of iv (the rest zero).
SSL_C_Context* SSL_C_Create_Context(const SSLHandle* handle, const unsigned char* key, int32_t keyLength,
                                    const unsigned char* iv, int32_t ivLength);
// Deletes the cipher object (when made) and the key, wipes and frees the record.
void SSL_C_Destroy_Context(const SSLHandle* handle, SSL_C_Context* context);
// length bytes of in through the direction's cipher of kind (1 RC4, 2 RC2, 3 DES,
// 4 triple DES, 5 AES; 0 none: out untouched) into out (in may be out).  0, -29 for a
// missing context, -99 when the cipher gives back another length, or the status of
// the failure caught.
int32_t SSL_C_commonEncrypt(NTXContext* context, int32_t cipherKind, SSL_C_Context* cipherContext, int32_t length,
                            const unsigned char* in, unsigned char* out);
int32_t SSL_C_commonDecrypt(NTXContext* context, int32_t cipherKind, SSL_C_Context* cipherContext, int32_t length,
                            const unsigned char* in, unsigned char* out);

// Hooks around public-key operations and at library start; nothing to do here.
int SSL_C_requestCSSMExemption();
int SSL_C_unsetCSSMExemption();
void SSL_crypto_init();
