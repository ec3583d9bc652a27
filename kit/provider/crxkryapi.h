// CRXKRYAPI: the provider plug-in's handle on one attachment of the crypto library
// through the crypto binding (libntx8crxs_64).  Every provider factory and algorithm
// object holds one; copies share the attachment record CRXKRYAPIAttrs, which counts
// its own holders (atomically) and ends the attachment with CRX_Cleanup when the last
// one goes.  Each operation passes the attachment's library context to the binding,
// checks the result and turns a failure into NTXCRXException with the kit code, the
// failed call's name, the library's result and its pending error text.
//
// Streaming steps write at the end of the caller's NTXASNBuffer content, into room the
// caller reserved, and add what was written to its length.
//
// The process-wide lock table CRXKRYAPILocks serialises the two random paths (the
// classic calls with their reseeding schedule, and the generator context).
#pragma once

#include <atomic>
#include <cstdint>

#include "crypto-binding/crxs.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxstring.h"

// One attachment of the crypto library: the binding's context, the mode it was asked
// for and the random-generator choices.
class CRXKRYAPIAttrs {
 public:
  // The attach sequence; throws NTXCRXException (nothing is left behind then).
  CRXKRYAPIAttrs(bool fipsMode, int prngSelection, int trngSelection, bool aesniDisabled);
  CRXKRYAPIAttrs(const CRXKRYAPIAttrs&) = delete;
  CRXKRYAPIAttrs& operator=(const CRXKRYAPIAttrs&) = delete;

  // Drops one holder; the last ends the attachment and sets attrs to null.  Never
  // throws.
  static void destroy(CRXKRYAPIAttrs*& attrs);
  // One more holder.
  void reference() { d_holders.fetch_add(1, std::memory_order_relaxed); }

  // The text of a status record ("CRX_OK", the description with the code's name ...).
  static NTXString toString(const CRX_STATUS_t& status, crxContext context);
  // The pending errors of the library's queue, each as two blanks and its text; the
  // queue is emptied.  Empty for a null context.
  static NTXString getErrorString(crxContext context);
  // The generator context of the PRNG selection, or none (never fails).
  void createRandomDataGenCtx();

  crxContext d_context;
  bool d_fipsMode;
  int32_t d_prngSelection;  // -1: classic calls only; 0-2: generator choices
  int32_t d_trngSelection;  // 1: the alternate true-random source
  bool d_aesniDisabled;
  CRX_RNG_CTX* d_rng;       // generator context or null

  // Attachments alive now in the mode (for tests and diagnostics).
  static long liveAttachments(bool fipsMode);

 private:
  ~CRXKRYAPIAttrs();
  // Ends the library context (CRX_Cleanup); a failure is traced.
  void cleanup();
  std::atomic<long> d_holders;
};

// The process-wide lock table: a reference taken by the plug-in's initialisation and
// by every attachment; the last reference frees it.
struct CRXKRYAPILocks {
  int64_t callCounter;   // classic random calls since the last reseed
  int64_t lastSeedTime;  // seconds since the epoch
  NTXMutex randomMutex;  // classic random calls and explicit seeding
  NTXMutex generatorMutex;  // the generator context
  std::atomic<long> references;
};
void referenceLocks(bool add);
// The table, null when none is referenced.
CRXKRYAPILocks* crxkryLocks();

class CRXKRYAPI {
 public:
  // Attaches the crypto library (CRXKRYAPIAttrs); throws NTXCRXException.
  CRXKRYAPI(bool fipsMode, int prngSelection, int trngSelection, bool aesniDisabled);
  CRXKRYAPI(const CRXKRYAPI& other);
  CRXKRYAPI& operator=(const CRXKRYAPI& other);
  ~CRXKRYAPI();

  crxContext getLibraryContext() const { return d_attrs->d_context; }
  bool inFIPSMode() const { return d_attrs->d_fipsMode; }
  // The library's pending error text (the queue is emptied).
  NTXString getErrorString() const;

  // --- contexts: a null result throws 571001 with the call's name; destroy never
  // throws, does nothing for null and sets the pointer to null ---
  EVP_ENCODE_CTX* createEncodeContext() const;
  EVP_MD_CTX* createDigestContext() const;
  EVP_CIPHER_CTX* createCipherContext() const;
  HMAC_CTX* createHMACContext() const;
  void destroyEncodeContext(EVP_ENCODE_CTX*& context) const;
  void destroyDigestContext(EVP_MD_CTX*& context) const;
  void destroyCipherContext(EVP_CIPHER_CTX*& context) const;
  void destroyHMACContext(HMAC_CTX*& context) const;

  // --- base64: out needs room for the encoder's whole lines and its NUL ---
  void encodeInit(EVP_ENCODE_CTX* context) const;
  void encodeUpdate(EVP_ENCODE_CTX* context, NTXASNBuffer& out, const NTXASNCBuffer& in) const;
  void encodeFinal(EVP_ENCODE_CTX* context, NTXASNBuffer& out) const;

  // --- digests (572012) ---
  void digestInit(EVP_MD_CTX* context, const EVP_MD* digest) const;
  void digestUpdate(EVP_MD_CTX* context, const NTXASNCBuffer& in) const;
  NTXBuffer digestFinal(EVP_MD_CTX* context) const;

  // --- HMAC: every result is checked (572013 with the call's name) ---
  void hmacInit(HMAC_CTX* context, const NTXBuffer& key, const EVP_MD* digest) const;
  void hmacUpdate(HMAC_CTX* context, const NTXASNCBuffer& in) const;
  NTXBuffer hmacFinal(HMAC_CTX* context) const;

  // --- symmetric ciphers (572016 / 572017); an empty IV passes none; out needs room
  // for the input and one block ---
  void encryptInit(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const NTXBuffer& key, const NTXBuffer& iv,
                   bool padding) const;
  void encryptUpdate(EVP_CIPHER_CTX* context, NTXASNBuffer& out, const NTXASNCBuffer& in) const;
  void encryptFinal(EVP_CIPHER_CTX* context, NTXASNBuffer& out) const;
  void decryptInit(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const NTXBuffer& key, const NTXBuffer& iv,
                   bool padding) const;
  void decryptUpdate(EVP_CIPHER_CTX* context, NTXASNBuffer& out, const NTXASNCBuffer& in) const;
  void decryptFinal(EVP_CIPHER_CTX* context, NTXASNBuffer& out) const;

  // --- signatures (572014) and verification (572015) ---
  void signInit(EVP_MD_CTX* context, const EVP_MD* digest) const;
  void signUpdate(EVP_MD_CTX* context, const NTXASNCBuffer& in) const;
  NTXBuffer signFinal(EVP_MD_CTX* context, EVP_PKEY* key) const;
  void verifyInit(EVP_MD_CTX* context, const EVP_MD* digest) const;
  void verifyUpdate(EVP_MD_CTX* context, const NTXASNCBuffer& in) const;
  // True on a match; false (and a "Verify failed: " trace) when the signature does not
  // match.  For "RSA-MD2", "RSA-MD5" and "RSA-SHA1" a match is re-checked strictly:
  // a malformed PKCS#1 block throws 572019 "Invalid padding".
  bool verifyFinal(EVP_MD_CTX* context, const NTXASNCBuffer& signature, EVP_PKEY* key,
                   const char* const& digestName) const;

  // The strict check of a PKCS#1 v1.5 signature block (00, 01 or 02, padding, a zero
  // byte, a DigestInfo with NULL or no parameters ending the block): 572019 "Invalid
  // padding" otherwise.
  static void checkSignatureBlock(const unsigned char* block, unsigned n);

  // --- look-ups (572006) ---
  // By name as given; a signature digest name ("RSA-SHA256", "DSA-SHA1") the library
  // does not know is asked for again as the digest's own name.
  const EVP_MD* getDigest(const char* const& name) const;
  // By the key's algorithm and blob length (DES, triple DES, RC2, RC4, AES in CBC).
  const EVP_CIPHER* getCipher(const NTXKRYKey& key) const;
  // The cipher name getCipher looks up, or null with the text of the refusal.
  static const char* cipherName(const NTXKRYKey& key, const char** refusal);

  // --- keys ---
  // RSA and DSA public keys, RSA private keys; the caller frees the object.
  EVP_PKEY* convertKey(const NTXKRYKey& key) const;
  // keyType 1: the public key (SubjectPublicKeyInfo), 2: the private key
  // (PrivateKeyInfo, sensitive).
  NTXKRYKey convertKey(RSA* rsa, int keyType) const;
  void destroyPKey(EVP_PKEY*& key) const;
  NTXKRYKeyPair generateRSAKey(int modulusBits) const;
  NTXBuffer generateDESKey() const;
  // The first keyCount * 8 bytes with odd parity in every byte.
  NTXBuffer setDESParity(const NTXBuffer& keyBlob, int keyCount) const;

  // --- RSA encryption (PKCS#1 v1.5 when padding, else raw) ---
  NTXBuffer encryptRSAPublic(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const;
  NTXBuffer encryptRSAPrivate(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const;
  NTXBuffer decryptRSAPublic(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const;
  NTXBuffer decryptRSAPrivate(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const;

  // --- random data (572009); results are sensitive ---
  NTXBuffer generateRandomData(unsigned length) const;
  NTXBuffer generateRandomDataNew(unsigned length) const;
  NTXBuffer generateRandomDataOld(unsigned length) const;
  void seedRandomNumberGenerator(const NTXASNCBuffer& seed) const;
  // The unlocked seeding step: CRX_RAND_seed, then the counter to 0 and the seeding
  // time to now.
  void seedRNG(const NTXASNCBuffer& seed) const;

  // The classic path's reseeding schedule.
  static constexpr int kReseedCalls = 300;
  static constexpr int64_t kReseedSeconds = 300;

 private:
  // One RSA operation: the output of the key's size, exactly the bytes written.
  NTXBuffer rsaCall(EVP_PKEY* key, const NTXASNCBuffer& in, int code, const char* sizeName, const char* callName,
                    bool onKeyObject, bool isPublic, bool encrypt, int padding) const;
  CRXKRYAPIAttrs* d_attrs;
};

// The seeding history of the classic random path (300 time stamps).
extern int64_t crxkrySeedHistory[CRXKRYAPI::kReseedCalls];

// The unpadded RSA public encryption and private decryption of one block of length
// bytes from in into out (room for the modulus) under the library's RSA key: the
// library's result, the bytes written or below 1 when refused.  The raw paths of
// CRXKRYAPI::encryptRSAPublic and CRXKRYAPI::decryptRSAPrivate.
int Internal_encryptRSAPublic(crxContext context, int length, const unsigned char* in, unsigned char* out, RSA* rsa);
int Internal_decryptRSAPrivate(crxContext context, int length, const unsigned char* in, unsigned char* out, RSA* rsa);
