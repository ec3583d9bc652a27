// CRXKRYAPI: library contexts, the base64 encoder steps, digests, HMAC, symmetric
// ciphers, signatures and their verification (with the strict re-check of PKCS#1
// v1.5 blocks), and the look-up of digests and ciphers.
#include <climits>
#include <cstring>
#include <memory>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkryapi.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// A length the library's int parameters can carry.
int sized(unsigned n, int code, const char* call) {
  // 2147483647 passes and 2147483648 throws; without the test the cast could yield a negative
  // length.
  if (n > static_cast<unsigned>(INT_MAX)) throw NTXCRXException(NTX_SRC, __LINE__, code, call);
  return static_cast<int>(n);
}

// Room in out for n more bytes; the streaming callers reserve it, this only checks.
unsigned char* roomFor(NTXASNBuffer& out, unsigned n, int code, const char* call) {
  // Returns the position behind the bytes already in out. Neither the length nor the allocation
  // changes, so callers follow up with add_length once they know what was written.
  if (out.get_room() < n || !out.get_storage())
    throw NTXCRXException(NTX_SRC, __LINE__, code, NTXString(call) + ": output room too small");
  return out.get_storage() + out.get_length();
}

// Builds the exception just to trace it. The destroy functions use this because clean-up has to go
// on and should not throw over a failed library call.
void traceDropped(int code, const char* call, int result) {
  const NTXCRXException e(NTX_SRC, __LINE__, code, call, result, "");
  crxTraceException(e);
}

}  // namespace

// --- contexts ---

EVP_ENCODE_CTX* CRXKRYAPI::createEncodeContext() const {
  // The caller owns the context and returns it through destroyEncodeContext; the other create
  // functions pair with their destroy functions in the same way.
  EVP_ENCODE_CTX* c = CRX_EVP_ENCODE_CTX_new(getLibraryContext());
  if (!c) throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_BAD_ALLOC, "CRX_EVP_ENCODE_CTX_new", 0, getErrorString());
  return c;
}

EVP_MD_CTX* CRXKRYAPI::createDigestContext() const {
  EVP_MD_CTX* c = CRX_EVP_MD_CTX_new(getLibraryContext());
  if (!c) throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_BAD_ALLOC, "CRX_EVP_MD_CTX_new", 0, getErrorString());
  // Puts the new context into its empty state, so that destroying it works even if digestInit
  // never ran.
  CRX_EVP_MD_CTX_init(getLibraryContext(), c);
  return c;
}

EVP_CIPHER_CTX* CRXKRYAPI::createCipherContext() const {
  EVP_CIPHER_CTX* c = CRX_EVP_CIPHER_CTX_new(getLibraryContext());
  if (!c)
    throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_BAD_ALLOC, "CRX_EVP_CIPHER_CTX_new", 0, getErrorString());
  CRX_EVP_CIPHER_CTX_init(getLibraryContext(), c);
  return c;
}

HMAC_CTX* CRXKRYAPI::createHMACContext() const {
  HMAC_CTX* c = CRX_HMAC_CTX_new(getLibraryContext());
  if (!c) throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_BAD_ALLOC, "CRX_HMAC_CTX_new", 0, getErrorString());
  return c;
}

void CRXKRYAPI::destroyEncodeContext(EVP_ENCODE_CTX*& context) const {
  if (!context) return;
  const int rc = CRX_EVP_ENCODE_CTX_free(getLibraryContext(), context);
  // Cleared before the result is looked at: the handle is given up even when the library reports a
  // failure.
  context = nullptr;
  if (rc != 1) traceDropped(NTX_ERR_BAD_ALLOC, "CRX_EVP_ENCODE_CTX_free", rc);
}

void CRXKRYAPI::destroyDigestContext(EVP_MD_CTX*& context) const {
  if (!context) return;
  // Cleanup releases what the context holds, free releases the context itself, so the order
  // matters. A failed cleanup is traced and the free still follows.
  const int rc = CRX_EVP_MD_CTX_cleanup(getLibraryContext(), context);
  if (rc != 1) traceDropped(NTX_ERR_BAD_ALLOC, "CRX_EVP_MD_CTX_cleanup", rc);
  CRX_EVP_MD_CTX_free(getLibraryContext(), context);
  context = nullptr;
}

void CRXKRYAPI::destroyCipherContext(EVP_CIPHER_CTX*& context) const {
  if (!context) return;
  const int rc = CRX_EVP_CIPHER_CTX_cleanup(getLibraryContext(), context);
  if (rc != 1) traceDropped(NTX_ERR_BAD_ALLOC, "CRX_EVP_CIPHER_CTX_cleanup", rc);
  CRX_EVP_CIPHER_CTX_free(getLibraryContext(), context);
  context = nullptr;
}

void CRXKRYAPI::destroyHMACContext(HMAC_CTX*& context) const {
  if (!context) return;
  CRX_HMAC_CTX_free(getLibraryContext(), context);
  context = nullptr;
}

// --- base64 ---

void CRXKRYAPI::encodeInit(EVP_ENCODE_CTX* context) const { CRX_EVP_EncodeInit(getLibraryContext(), context); }

void CRXKRYAPI::encodeUpdate(EVP_ENCODE_CTX* context, NTXASNBuffer& out, const NTXASNCBuffer& in) const {
  const int n = sized(in.length(), NTXKRY_ERR_ENCODE_FAILED, "CRX_EVP_EncodeUpdate");
  unsigned char* at = roomFor(out, 0, NTXKRY_ERR_ENCODE_FAILED, "CRX_EVP_EncodeUpdate");
  int written = 0;
  CRX_EVP_EncodeUpdate(getLibraryContext(), context, at, &written, in.data(), n);
  // The encoder works in lines of 48 input bytes, each giving 64 characters and a newline, and
  // keeps the rest. 100 bytes give two lines, 130 characters, and 4 bytes wait for encodeFinal. A
  // written count of 0 is therefore normal.
  out.add_length(written > 0 ? static_cast<unsigned>(written) : 0);
}

// Flushes what encodeUpdate kept back. The 4 bytes left from a 100-byte input become 8 characters
// and a newline, 9 in total.
void CRXKRYAPI::encodeFinal(EVP_ENCODE_CTX* context, NTXASNBuffer& out) const {
  unsigned char* at = roomFor(out, 0, NTXKRY_ERR_ENCODE_FAILED, "CRX_EVP_EncodeFinal");
  int written = 0;
  CRX_EVP_EncodeFinal(getLibraryContext(), context, at, &written);
  out.add_length(written > 0 ? static_cast<unsigned>(written) : 0);
}

// --- digests ---

void CRXKRYAPI::digestInit(EVP_MD_CTX* context, const EVP_MD* digest) const {
  // Starts a digest; digestUpdate may follow any number of times, and digestFinal ends the run. A
  // further digest on the same context needs this call again.
  const int rc = CRX_EVP_DigestInit(getLibraryContext(), context, digest);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DIGEST_FAILED, "CRX_EVP_DigestInit", rc, getErrorString());
}

void CRXKRYAPI::digestUpdate(EVP_MD_CTX* context, const NTXASNCBuffer& in) const {
  // The length goes in without sized(), because this library function takes a size_t rather than
  // an int.
  const int rc = CRX_EVP_DigestUpdate(getLibraryContext(), context, in.data(), in.length());
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DIGEST_FAILED, "CRX_EVP_DigestUpdate", rc, getErrorString());
}

NTXBuffer CRXKRYAPI::digestFinal(EVP_MD_CTX* context) const {
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(20, NTXASN_ORDINARY));
  unsigned int n = 0;
  const int rc = CRX_EVP_DigestFinal(getLibraryContext(), context, out->get_storage(), &n);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DIGEST_FAILED, "CRX_EVP_DigestFinal", rc, getErrorString());
  out->add_length(n);
  return NTXBuffer(out.release());
}

// --- HMAC: a failed step never yields a MAC ---

void CRXKRYAPI::hmacInit(HMAC_CTX* context, const NTXBuffer& key, const EVP_MD* digest) const {
  // The HMAC key length is an int parameter, so it is range-checked here, unlike the data length
  // in hmacUpdate.
  const int n = sized(key.getLength(), NTXKRY_ERR_KEYEDDIGEST_FAILED, "CRX_HMAC_Init");
  const int rc = CRX_HMAC_Init(getLibraryContext(), context, key.getValue(), n, digest);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_KEYEDDIGEST_FAILED, "CRX_HMAC_Init", rc, getErrorString());
}

void CRXKRYAPI::hmacUpdate(HMAC_CTX* context, const NTXASNCBuffer& in) const {
  const int rc = CRX_HMAC_Update(getLibraryContext(), context, in.data(), in.length());
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_KEYEDDIGEST_FAILED, "CRX_HMAC_Update", rc, getErrorString());
}

NTXBuffer CRXKRYAPI::hmacFinal(HMAC_CTX* context) const {
  // 128 bytes is twice the library's largest digest of 64, so the MAC fits whichever digest
  // hmacInit was given. The real length comes back in n.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(128, NTXASN_ORDINARY));
  unsigned int n = 0;
  const int rc = CRX_HMAC_Final(getLibraryContext(), context, out->get_storage(), &n);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_KEYEDDIGEST_FAILED, "CRX_HMAC_Final", rc, getErrorString());
  out->add_length(n);
  return NTXBuffer(out.release());
}

// --- symmetric ciphers ---

namespace {

// The error code and library call names for one direction, so the encrypt and decrypt functions
// report failures in the same form.
struct CipherCalls {
  int code;
  const char* init;
  const char* update;
  const char* final;
};
const CipherCalls kEncrypt = {NTXKRY_ERR_ENCRYPTION_FAILED, "CRX_EVP_EncryptInit", "CRX_EVP_EncryptUpdate",
                              "CRX_EVP_EncryptFinal"};
const CipherCalls kDecrypt = {NTXKRY_ERR_DECRYPTION_FAILED, "CRX_EVP_DecryptInit", "CRX_EVP_DecryptUpdate",
                              "CRX_EVP_DecryptFinal"};

}  // namespace

void CRXKRYAPI::encryptInit(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const NTXBuffer& key,
                            const NTXBuffer& iv, bool padding) const {
  // An empty IV is passed as null, which tells the library that none is given, as for RC4, a
  // stream cipher.
  const int rc = CRX_EVP_EncryptInit(getLibraryContext(), context, cipher, key.getValue(),
                                     iv.getLength() ? iv.getValue() : nullptr);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, kEncrypt.code, kEncrypt.init, rc, getErrorString());
  // Must follow the init call: initialising with a cipher resets the context, the padding setting
  // included. With padding off, the total input has to be a whole number of blocks or encryptFinal
  // fails.
  const int pr = CRX_EVP_CIPHER_CTX_set_padding(getLibraryContext(), context, padding ? 1 : 0);
  if (pr != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, kEncrypt.code, "CRX_EVP_CIPHER_CTX_set_padding", pr, getErrorString());
}

void CRXKRYAPI::decryptInit(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const NTXBuffer& key,
                            const NTXBuffer& iv, bool padding) const {
  const int rc = CRX_EVP_DecryptInit(getLibraryContext(), context, cipher, key.getValue(),
                                     iv.getLength() ? iv.getValue() : nullptr);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, kDecrypt.code, kDecrypt.init, rc, getErrorString());
  const int pr = CRX_EVP_CIPHER_CTX_set_padding(getLibraryContext(), context, padding ? 1 : 0);
  if (pr != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, kDecrypt.code, "CRX_EVP_CIPHER_CTX_set_padding", pr, getErrorString());
}

void CRXKRYAPI::encryptUpdate(EVP_CIPHER_CTX* context, NTXASNBuffer& out, const NTXASNCBuffer& in) const {
  // Empty input returns before the room check, so it needs no space in out.
  if (in.length() == 0) return;
  // Has to come before the room check: once the length is at most INT_MAX, adding 16 cannot wrap
  // around in unsigned arithmetic.
  const int n = sized(in.length(), kEncrypt.code, kEncrypt.update);
  // The library writes up to the input plus one block.
  unsigned char* at = roomFor(out, in.length() + 16, kEncrypt.code, kEncrypt.update);
  int written = 0;
  const int rc = CRX_EVP_EncryptUpdate(getLibraryContext(), context, at, &written, in.data(), n);
  // The count is added before rc is tested, so out reflects what was written even when the next
  // line throws.
  out.add_length(written > 0 ? static_cast<unsigned>(written) : 0);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, kEncrypt.code, kEncrypt.update, rc, getErrorString());
}

// With padding on, the library holds back the last full block until it knows whether more follows:
// 32 bytes of AES input yield 16 here, and the rest comes from decryptFinal.
void CRXKRYAPI::decryptUpdate(EVP_CIPHER_CTX* context, NTXASNBuffer& out, const NTXASNCBuffer& in) const {
  const int n = sized(in.length(), kDecrypt.code, kDecrypt.update);
  unsigned char* at = roomFor(out, in.length() + 16, kDecrypt.code, kDecrypt.update);
  int written = 0;
  const int rc = CRX_EVP_DecryptUpdate(getLibraryContext(), context, at, &written, in.data(), n);
  out.add_length(written > 0 ? static_cast<unsigned>(written) : 0);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, kDecrypt.code, kDecrypt.update, rc, getErrorString());
}

void CRXKRYAPI::encryptFinal(EVP_CIPHER_CTX* context, NTXASNBuffer& out) const {
  // One block is the most that can remain, and 16 bytes is the largest block among the ciphers
  // cipherName offers. With padding, 20 bytes under AES give 16 from the update and 16 here; 32
  // bytes give 32 and a further 16.
  unsigned char* at = roomFor(out, 16, kEncrypt.code, kEncrypt.final);
  int written = 0;
  const int rc = CRX_EVP_EncryptFinal(getLibraryContext(), context, at, &written);
  out.add_length(written > 0 ? static_cast<unsigned>(written) : 0);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, kEncrypt.code, kEncrypt.final, rc, getErrorString());
}

// Releases the held-back block without its padding. Wrong padding shows up here, so output from
// decryptUpdate is not confirmed until this call returns.
void CRXKRYAPI::decryptFinal(EVP_CIPHER_CTX* context, NTXASNBuffer& out) const {
  unsigned char* at = roomFor(out, 16, kDecrypt.code, kDecrypt.final);
  int written = 0;
  const int rc = CRX_EVP_DecryptFinal(getLibraryContext(), context, at, &written);
  out.add_length(written > 0 ? static_cast<unsigned>(written) : 0);
  if (rc != 1) throw NTXCRXException(NTX_SRC, __LINE__, kDecrypt.code, kDecrypt.final, rc, getErrorString());
}

// --- signatures ---

void CRXKRYAPI::signInit(EVP_MD_CTX* context, const EVP_MD* digest) const {
  // Signing starts as a plain digest, since EVP_SignInit is another name for the digest init; the
  // key first appears in signFinal. The exception names the signing call so that failures can be
  // told apart from those of digestInit.
  const int rc = CRX_EVP_DigestInit(getLibraryContext(), context, digest);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_SIGNATURE_FAILED, "CRX_EVP_SignInit", rc, getErrorString());
}

void CRXKRYAPI::signUpdate(EVP_MD_CTX* context, const NTXASNCBuffer& in) const {
  const int rc = CRX_EVP_DigestUpdate(getLibraryContext(), context, in.data(), in.length());
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_SIGNATURE_FAILED, "CRX_EVP_SignUpdate", rc, getErrorString());
}

NTXBuffer CRXKRYAPI::signFinal(EVP_MD_CTX* context, EVP_PKEY* key) const {
  // The output must hold the largest signature of the key: without a size there is
  // no safe buffer to sign into.
  const int size = CRX_EVP_PKEY_size(getLibraryContext(), key);
  if (size < 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_SIGNATURE_FAILED, "CRX_EVP_PKEY_size", size, getErrorString());
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(size), NTXASN_ORDINARY));
  unsigned int n = 0;
  const int rc = CRX_EVP_SignFinal(getLibraryContext(), context, out->get_storage(), &n, key);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_SIGNATURE_FAILED, "CRX_EVP_SignFinal", rc, getErrorString());
  // n can be smaller than size: a DSA signature is a DER structure whose length varies with its
  // two integers.
  out->add_length(n);
  return NTXBuffer(out.release());
}

// Same steps as signInit, under the verification error code. The digest must be the one the signer
// used.
void CRXKRYAPI::verifyInit(EVP_MD_CTX* context, const EVP_MD* digest) const {
  const int rc = CRX_EVP_DigestInit(getLibraryContext(), context, digest);
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_EVP_VerifyInit", rc,
                          getErrorString());
}

void CRXKRYAPI::verifyUpdate(EVP_MD_CTX* context, const NTXASNCBuffer& in) const {
  const int rc = CRX_EVP_DigestUpdate(getLibraryContext(), context, in.data(), in.length());
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_EVP_VerifyUpdate", rc,
                          getErrorString());
}

namespace {

// One message for every refusal, so a caller learns that the block was rejected but not which test
// did it. The noreturn mark tells the compiler that checks following a call can rely on the tested
// condition.
[[noreturn]] void invalidPadding() {
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECODE_FAILED, "Invalid padding");
}

// The PKCS#1 v1.5 block of a signature the library accepted: 00, 01 or 02, padding
// up to the first zero byte, then a DigestInfo (NULL parameters or none) that ends
// exactly at the end of the block.
void checkBlock(const unsigned char* block, unsigned n) {
  if (!block) invalidPadding();
  // The length test comes first so that the first bytes can be read, and so that n - 1 and n - z -
  // 1 below cannot wrap.
  if (n < 3 || block[0] != 0) invalidPadding();
  if (block[1] != 1 && block[1] != 2) invalidPadding();
  unsigned z = 2;
  while (z < n && block[z] != 0) ++z;
  // Catches two cases: no zero byte found, where z equals n, and a zero in the last position,
  // which leaves nothing for the DigestInfo.
  if (z >= n - 1) invalidPadding();
  NTXASNDigestInfo info;
  NTXASNCBuffer rest(block + z + 1, n - z - 1);
  if (info.read(rest) != 0) invalidPadding();
  // Parameters may be absent. If present they are encoded again and must read back as one NULL
  // with nothing behind it, so extra data cannot hide in them.
  if (info.digestAlgorithm.parameters.is_present()) {
    NTXASNBuffer der(NTXASN_ORDINARY);
    if (info.digestAlgorithm.parameters.write(der) != 0) invalidPadding();
    NTXASNNull null;
    NTXASNCBuffer c(der.get_storage(), der.get_length());
    if (null.read(c) != 0 || !c.empty()) invalidPadding();
  }
  // Reads the outer header a second time, because the parse above does not show whether bytes
  // follow the DigestInfo. These calls move p and remaining, not block.
  const unsigned char* p = block + z + 1;
  unsigned remaining = n - z - 1;
  unsigned tag = 0, length = 0;
  int constructed = 0, cls = 0, definite = 0;
  if (ntxasn_GetType(&p, &remaining, &tag, &constructed, &cls) != 0 ||
      ntxasn_GetLength(&p, &remaining, &definite, &length) != 0)
    invalidPadding();
  // z + 1 bytes lie before the DigestInfo, then one tag byte and one length byte, hence the 3. In
  // a 128-byte block with a SHA-1 DigestInfo, z is 92 and length 33: 92 + 3 + 33 = 128. One
  // trailing byte breaks the sum, and so does a length written in more than one byte.
  if (static_cast<unsigned long>(n) != static_cast<unsigned long>(z) + 3 + length) invalidPadding();
}

// Selects the names for which verifyFinal opens the block itself; for other names the library's
// verdict stands.
bool strictDigest(const char* name) {
  static const char* const kStrict[] = {"RSA-MD2", "RSA-MD5", "RSA-SHA1"};
  for (const char* s : kStrict)
    if (NTXString(name).compare(s) == 0) return true;
  return false;
}

}  // namespace

bool CRXKRYAPI::verifyFinal(EVP_MD_CTX* context, const NTXASNCBuffer& signature, EVP_PKEY* key,
                            const char* const& digestName) const {
  // Three outcomes: 1 goes on to the block check, 0 is a mismatch and returns false, anything else
  // throws. Callers have to handle both false and an exception as not verified.
  const int rc = CRX_EVP_VerifyFinal(getLibraryContext(), context, signature.data(), signature.length(), key);
  if (rc == 0) {
    // Fetching the error text here also takes it out of the library, so it does not turn up in a
    // later, unrelated message.
    crxMessage(NTX_SRC, __LINE__, "Verify failed: " + getErrorString());
    return false;
  }
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_EVP_VerifyFinal", rc,
                          getErrorString());
  if (!strictDigest(digestName)) return true;

  const int size = CRX_EVP_PKEY_size(getLibraryContext(), key);
  if (size < 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_PKEY_size", size,
                          getErrorString());
  RSA* rsa = CRX_EVP_PKEY_get1_RSA(getLibraryContext(), key);
  if (!rsa)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_VERIFICATION_FAILED, "CRX_EVP_PKEY_get1_RSA", 0,
                          getErrorString());
  NTXASNBuffer block(static_cast<unsigned>(size), NTXASN_ORDINARY);
  // A signature longer than the key size gets -1 without a library call, so the free below still
  // runs and the cast to int stays in range. Mode 3 returns the whole block with its leading zero
  // and padding, which checkBlock needs to see.
  const int n = signature.length() > static_cast<unsigned>(size)
                    ? -1
                    : CRX_RSA_public_decrypt(getLibraryContext(), static_cast<int>(signature.length()),
                                             signature.data(), block.get_storage(), rsa, 3);
  // Released before the tests that follow, because both of them can throw.
  CRX_RSA_free(getLibraryContext(), rsa);
  if (n < 1 || n > size) invalidPadding();
  checkBlock(block.get_storage(), static_cast<unsigned>(n));
  return true;
}

// Gives callers outside this file access to the block check. It returns nothing when the block
// passes and throws when it does not.
void CRXKRYAPI::checkSignatureBlock(const unsigned char* block, unsigned n) { checkBlock(block, n); }

// --- look-ups ---

const EVP_MD* CRXKRYAPI::getDigest(const char* const& name) const {
  // The name is tried as given first. The result points into the library's own tables, so callers
  // do not free it.
  const EVP_MD* md = CRX_EVP_get_digestbyname(getLibraryContext(), name);
  // The library knows the digests of the signature names ("RSA-SHA256", "DSA-SHA1")
  // only by the digest's own name: with one look-up every RSA and DSA signature and
  // verification would fail with 572006, so that name is asked for next.
  if (!md && name && (std::strncmp(name, "RSA-", 4) == 0 || std::strncmp(name, "DSA-", 4) == 0)) {
    // Drops the text of the first miss, so that an exception below reports the second look-up.
    getErrorString();
    // Skips the four-character prefix: \"RSA-SHA256\" is looked up as \"SHA256\".
    md = CRX_EVP_get_digestbyname(getLibraryContext(), name + 4);
  }
  if (!md)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "CRX_EVP_get_digestbyname", 0,
                          getErrorString());
  return md;
}

// Returns a name and leaves refusal null, or returns null and sets refusal to the reason. Both are
// string literals, so nobody frees them.
const char* CRXKRYAPI::cipherName(const NTXKRYKey& key, const char** refusal) {
  const unsigned n = key.getKeyBlob().getLength();
  *refusal = nullptr;
  switch (key.getAlgorithm()) {
    case NTXKRYKey::ALGORITHM_DES:
      return "DES-CBC";
    case NTXKRYKey::ALGORITHM_DES2KEY:
      return "DES-EDE-CBC";
    case NTXKRYKey::ALGORITHM_DES3KEY:
      return "DES-EDE3-CBC";
    case NTXKRYKey::ALGORITHM_RC2:
      // Lengths are in bytes: 5 is 40 bits, 8 is 64 and 16 is 128. Other lengths are refused
      // instead of being rounded to a near one.
      if (n == 5) return "RC2-40-CBC";
      if (n == 8) return "RC2-64-CBC";
      if (n == 16) return "RC2-CBC";
      *refusal = "Unsupported RC2 key length";
      return nullptr;
    case NTXKRYKey::ALGORITHM_RC4:
      if (n == 5) return "RC4-40";
      if (n == 16) return "RC4";
      *refusal = "Unsupported RC4 key length";
      return nullptr;
    case NTXKRYKey::ALGORITHM_AES:
      // The byte count selects the variant: 16 * 8 = 128, 24 * 8 = 192, 32 * 8 = 256.
      if (n == 16) return "AES-128-CBC";
      if (n == 24) return "AES-192-CBC";
      if (n == 32) return "AES-256-CBC";
      *refusal = "Unsupported AES key length";
      return nullptr;
    default:
      *refusal = "Unsupported key algorithm";
      return nullptr;
  }
}

// Fails in two ways under one error code: the key's algorithm or length has no name, with the
// reason from cipherName, or the library does not offer the named cipher. As with getDigest, the
// result stays the library's.
const EVP_CIPHER* CRXKRYAPI::getCipher(const NTXKRYKey& key) const {
  const char* refusal = nullptr;
  const char* name = cipherName(key, &refusal);
  if (!name) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, refusal);
  const EVP_CIPHER* c = CRX_EVP_get_cipherbyname(getLibraryContext(), name);
  if (!c)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "CRX_EVP_get_cipherbyname", 0,
                          getErrorString());
  return c;
}
