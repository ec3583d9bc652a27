// CRXKRYAPI: kit keys to library keys and back, RSA key pairs, DES keys and parity,
// the six RSA operations, and random data on the generator and the classic path.
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/provider/crxkryapi.h"
#include "kit/provider/crxkrytrace.h"

namespace {

const unsigned char kDerNull[] = {0x05, 0x00};

// Turns the kit's ASN.1 return codes into exceptions: 0 is success, anything else is thrown with
// its code. The recorded line is the one in this helper, not the caller's.
void asnCheck(int rc) {
  if (rc != 0) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

// rsaEncryption with NULL parameters.
void setRsaAlgorithm(NTXASNAlgorithmID& id) {
  asnCheck(id.algorithm.set_value(NTXASNOID::VALUE_RSA, 7));
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(kDerNull, sizeof kDerNull), id.parameters);
}

// Scratch bytes wiped on every way out.
class Wiped {
 public:
  // A length of 0 still allocates one byte, so get() has a real address to hand on. The empty
  // parentheses zero the array, so bytes that are not filled later have a defined value.
  explicit Wiped(unsigned long n) : d_n(n), d_p(new unsigned char[n ? n : 1]()) {}
  // The destructor body runs before the members are destroyed, so the wipe reaches memory that d_p
  // still owns, also while an exception unwinds.
  ~Wiped() { ntx_memset(d_p.get(), 0, d_n, nullptr); }
  unsigned char* get() { return d_p.get(); }

 private:
  unsigned long d_n;
  std::unique_ptr<unsigned char[]> d_p;
};

// The DSA public key with its parameters, as the library decodes it.
class DSAPublicKeyWithParams : public NTXASNSequence {
 public:
  // Registration order is encoding order. The library's DSAPublicKey is a SEQUENCE of public
  // value, p, q and g; with two calls swapped the result would still parse, but with the numbers
  // in the wrong places.
  DSAPublicKeyWithParams() {
    register_child(&y);
    register_child(&p);
    register_child(&q);
    register_child(&g);
  }
  NTXASNInteger y, p, q, g;
};

// Copies the integer as content bytes, without a machine type in between, so its size does not
// matter.
void copyInteger(const NTXASNInteger& from, NTXASNInteger& to) {
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  asnCheck(from.get_value(bytes, n));
  asnCheck(to.set_value(bytes, n));
}

}  // namespace

// --- kit key to library key ---

EVP_PKEY* CRXKRYAPI::convertKey(const NTXKRYKey& key) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPI::convertKey");
  crxContext lib = getLibraryContext();
  // A public key becomes a SubjectPublicKeyInfo first, and the library then parses what is inside
  // its bit string. The returned EVP_PKEY belongs to the caller, who releases it with destroyPKey.
  if (key.getType() == NTXKRYKey::TYPE_PUBLIC) {
    NTXASNSubjectPublicKeyInfo info;
    NTXKRYUtility::convertPublicKey(key, info);
    unsigned char* bits = nullptr;
    unsigned bitCount = 0;
    asnCheck(info.subjectPublicKey.get_value(bits, bitCount));
    // A bit string counts bits and the parser wants bytes, so the count is rounded up: 2160 bits
    // give (2160 + 7) / 8 = 270 bytes.
    const long length = (static_cast<long>(bitCount) + 7) / 8;
    // After this test a key that is not RSA must be DSA, and the code behind the RSA branch relies
    // on that.
    if (key.getAlgorithm() != NTXKRYKey::ALGORITHM_RSA && key.getAlgorithm() != NTXKRYKey::ALGORITHM_DSA)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported key algorithm");
    if (key.getAlgorithm() == NTXKRYKey::ALGORITHM_RSA) {
      // The d2i functions advance the pointer they are given, so they get a copy and bits keeps
      // its place.
      const unsigned char* p = bits;
      EVP_PKEY* made = CRX_d2i_PublicKey(lib, 6, nullptr, &p, length);
      if (!made)
        throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "CRX_d2i_PublicKey", 0, getErrorString());
      return made;
    }
    // DSA: the key's y with the p, q and g of the AlgorithmIdentifier's Dss-Parms.
    DSAPublicKeyWithParams full;
    // A DSA bit string holds just the DER integer y, while the library's parser wants the
    // parameters beside it. The sequence is therefore rebuilt: y from the bits, the rest from the
    // algorithm parameters.
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(bits, static_cast<unsigned>(length)), full.y);
    NTXASNDssParms params;
    const NTXBuffer paramsDer = NTXASNUtility::getDEREncoding(info.algorithm.parameters);
    NTXASNUtility::setDEREncoding(paramsDer.get(), params);
    copyInteger(params.p, full.p);
    copyInteger(params.q, full.q);
    copyInteger(params.g, full.g);
    const NTXBuffer der = NTXASNUtility::getDEREncoding(full);
    const unsigned char* p = der.getValue();
    DSA* dsa = CRX_d2i_DSAPublicKey(lib, nullptr, &p, der.getLength());
    if (!dsa)
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "CRX_d2i_PublicKey", 0, getErrorString());
    EVP_PKEY* made = CRX_EVP_PKEY_new(lib);
    // set1 adds a reference instead of taking dsa over, so this function releases its own on the
    // failure path and on success.
    if (!made || CRX_EVP_PKEY_set1_DSA(lib, made, dsa) != 1) {
      CRX_DSA_free(lib, dsa);
      if (made) CRX_EVP_PKEY_free(lib, made);
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "CRX_d2i_PublicKey", 0, getErrorString());
    }
    // The key object holds its own reference.
    CRX_DSA_free(lib, dsa);
    return made;
  }
  if (key.getType() == NTXKRYKey::TYPE_PRIVATE) {
    // Narrower than the public side: a DSA public key converts, a DSA private key is refused.
    if (key.getAlgorithm() != NTXKRYKey::ALGORITHM_RSA)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Unsupported key algorithm");
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXKRYUtility::convertPrivateKey(key, info);
    unsigned char* bytes = nullptr;
    unsigned n = 0;
    asnCheck(info.privateKey.get_value(bytes, n));
    const unsigned char* p = bytes;
    // The library gets the octets inside the PrivateKeyInfo, the bare RSAPrivateKey, not the
    // PKCS#8 wrapper.
    EVP_PKEY* made = CRX_d2i_PrivateKey(lib, 6, nullptr, &p, n);
    if (!made)
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "CRX_d2i_PrivateKey", 0, getErrorString());
    return made;
  }
  throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "NTXKRYKey::Type is not supported");
}

// The pointer comes in by reference and is cleared, so a second call, or a call on null, does
// nothing.
void CRXKRYAPI::destroyPKey(EVP_PKEY*& key) const {
  if (key) CRX_EVP_PKEY_free(getLibraryContext(), key);
  key = nullptr;
}

// --- library RSA key to kit key ---

NTXKRYKey CRXKRYAPI::convertKey(RSA* rsa, int keyType) const {
  // keyType 1 yields the public key and 2 the private key; any other value throws. rsa is not
  // freed here and stays with the caller.
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPI::convertKey");
  crxContext lib = getLibraryContext();
  if (keyType == 2) {
    // With a null output i2d just reports the length; the second call writes the bytes.
    const int length = CRX_i2d_RSAPrivateKey(lib, rsa, nullptr);
    if (length < 1)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, "CRX_i2d_RSAPrivateKey", length,
                            getErrorString());
    Wiped der(static_cast<unsigned long>(length));
    unsigned char* p = der.get();
    const int written = CRX_i2d_RSAPrivateKey(lib, rsa, &p);
    // written is the length later read from der, so a count outside 1..length must stop here. The
    // i2d call has moved p past the data, which is why der.get() serves as the start.
    if (written < 1 || written > length)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, "CRX_i2d_RSAPrivateKey", written,
                            getErrorString());
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    asnCheck(info.version.set_value(0L));
    setRsaAlgorithm(info.privateKeyAlgorithm);
    asnCheck(info.privateKey.set_value(der.get(), static_cast<unsigned>(written)));
    return NTXKRYUtility::convertPrivateKey(info);
  }
  if (keyType == 1) {
    const int length = CRX_i2d_RSAPublicKey(lib, rsa, nullptr);
    if (length < 1)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, "CRX_i2d_RSAPublicKey", length,
                            getErrorString());
    // The public encoding is no secret, so a plain array stands where the private branch uses a
    // wiped one.
    std::unique_ptr<unsigned char[]> der(new unsigned char[static_cast<unsigned long>(length) + 64]);
    unsigned char* p = der.get();
    const int written = CRX_i2d_RSAPublicKey(lib, rsa, &p);
    if (written < 1 || written > length)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_KEY, "CRX_i2d_RSAPublicKey", written,
                            getErrorString());
    NTXASNSubjectPublicKeyInfo info;
    setRsaAlgorithm(info.algorithm);
    // The bit string is set in bits: 270 bytes are stored as 8 * 270 = 2160, the inverse of the
    // rounding in the other convertKey.
    asnCheck(info.subjectPublicKey.set_value(der.get(), 8u * static_cast<unsigned>(written)));
    return NTXKRYUtility::convertPublicKey(info);
  }
  throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "NTXKRYKey::Type is not supported");
}

NTXKRYKeyPair CRXKRYAPI::generateRSAKey(int modulusBits) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYAPI::generateRSAKey");
  // Every failure of the generation, the library's own included, leaves as a plain
  // kit exception.
  RSA* rsa = nullptr;
  try {
    // Asks for no bytes. On the classic path the call still counts and may reseed the library
    // before the key is drawn; with a generator in use it does nothing.
    generateRandomData(0);
    rsa = CRX_RSA_generate_key(getLibraryContext(), modulusBits, 65537, nullptr, nullptr);
    if (!rsa)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_PUBLICKEYGEN_FAILED, "CRX_RSA_generate_key", 0,
                            getErrorString());
    // Both halves are read from the same RSA object. If either conversion throws, the handler
    // below frees it.
    NTXKRYKey publicKey = convertKey(rsa, 1);
    NTXKRYKey privateKey = convertKey(rsa, 2);
    CRX_RSA_free(getLibraryContext(), rsa);
    // Cleared at once because building the pair can still throw, and the handler would then free
    // the key a second time.
    rsa = nullptr;
    return NTXKRYKeyPair(publicKey, privateKey);
  } catch (const NTXException& e) {
    if (rsa) CRX_RSA_free(getLibraryContext(), rsa);
    // The new exception takes over file, line, code and message, so the place of the failure
    // survives although the derived type does not.
    throw NTXException(e.getFile(), e.getLine(), e.getError(), e.getMessage());
  }
}

// --- DES ---

NTXBuffer CRXKRYAPI::generateDESKey() const {
  generateRandomData(0);
  Wiped block(8);
  const int rc = CRX_DES_random_key(getLibraryContext(), reinterpret_cast<DES_cblock*>(block.get()));
  if (rc != 1)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_SECRETKEYGEN_FAILED, "CRX_DES_random_key", rc,
                          getErrorString());
  NTXBuffer key;
  // Marked before the bytes are assigned, so the key does not enter an unmarked buffer.
  key.setSensitiveData();
  key.assign(8, block.get());
  return key;
}

NTXBuffer CRXKRYAPI::setDESParity(const NTXBuffer& keyBlob, int keyCount) const {
  // The sign is tested first because a negative count cast to unsigned long would become huge. A
  // longer blob is accepted and its tail dropped: 24 bytes with keyCount 2 return the first 16.
  if (keyCount < 0 || keyBlob.getLength() < 8ul * static_cast<unsigned long>(keyCount))
    throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "keyBlob not large enough");
  const unsigned long n = 8ul * static_cast<unsigned long>(keyCount);
  Wiped bytes(n);
  // A keyCount of 0 skips the copy and the loop and returns an empty buffer.
  if (n) std::memcpy(bytes.get(), keyBlob.getValue(), n);
  // Each 8-byte group is one DES key. The lowest bit of a byte is its parity bit, so 0x00 becomes
  // 0x01 and 0x03 becomes 0x02 while the other seven bits stay.
  for (int i = 0; i < keyCount; ++i)
    CRX_DES_set_odd_parity(getLibraryContext(), reinterpret_cast<DES_cblock*>(bytes.get() + 8 * i));
  NTXBuffer out;
  out.setSensitiveData();
  out.assign(n, bytes.get());
  return out;
}

// --- RSA encryption and decryption ---

namespace {
const int kRawRsa = 3;  // the library's padding mode "none"
}

// No padding is added, so the caller supplies the complete block. The library's count or error
// value goes back as it is, for rsaCall to judge.
int Internal_encryptRSAPublic(crxContext context, int length, const unsigned char* in, unsigned char* out, RSA* rsa) {
  return CRX_RSA_public_encrypt(context, length, in, out, rsa, kRawRsa);
}

int Internal_decryptRSAPrivate(crxContext context, int length, const unsigned char* in, unsigned char* out,
                               RSA* rsa) {
  return CRX_RSA_private_decrypt(context, length, in, out, rsa, kRawRsa);
}

// Shared body of the four RSA calls below. code, sizeName and callName just shape the exceptions.
// onKeyObject picks the EVP functions; without it isPublic and encrypt pick one of four RSA
// functions, and padding is read by two of them, private encryption and public decryption.
NTXBuffer CRXKRYAPI::rsaCall(EVP_PKEY* key, const NTXASNCBuffer& in, int code, const char* sizeName,
                             const char* callName, bool onKeyObject, bool isPublic, bool encrypt,
                             int padding) const {
  crxContext lib = getLibraryContext();
  // The key size is both the room given to the output and the upper limit for rc.
  const int size = CRX_EVP_PKEY_size(lib, key);
  if (size < 1) throw NTXCRXException(NTX_SRC, __LINE__, code, sizeName, size, getErrorString());
  if (in.length() > static_cast<unsigned>(INT_MAX))
    throw NTXCRXException(NTX_SRC, __LINE__, code, callName, -1, "");
  const int inLength = static_cast<int>(in.length());
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(size), NTXASN_ORDINARY));
  int rc;
  if (onKeyObject) {
    rc = encrypt ? CRX_EVP_PKEY_encrypt(lib, out->get_storage(), in.data(), inLength, key)
                 : CRX_EVP_PKEY_decrypt(lib, out->get_storage(), in.data(), inLength, key);
  } else {
    // get1 hands out an extra reference. It is released right after the call, before rc is judged,
    // because the tests on rc throw.
    RSA* rsa = CRX_EVP_PKEY_get1_RSA(lib, key);
    if (!rsa) throw NTXCRXException(NTX_SRC, __LINE__, code, "CRX_EVP_PKEY_get1_RSA", 0, getErrorString());
    // On an RSA key the public encryption and the private decryption are the raw paths
    // only (padded, they run on the key object).
    if (encrypt)
      rc = isPublic ? Internal_encryptRSAPublic(lib, inLength, in.data(), out->get_storage(), rsa)
                    : CRX_RSA_private_encrypt(lib, inLength, in.data(), out->get_storage(), rsa, padding);
    else
      rc = isPublic ? CRX_RSA_public_decrypt(lib, inLength, in.data(), out->get_storage(), rsa, padding)
                    : Internal_decryptRSAPrivate(lib, inLength, in.data(), out->get_storage(), rsa);
    CRX_RSA_free(lib, rsa);
  }
  if (!encrypt) {
    // A decryption may give nothing (the ciphertext of an empty message).  Every refusal
    // (padding, length, value) reads the same: the library's own text is dropped, so the
    // answer tells no more than that the block was refused.
    if (rc < 0 || rc > size) {
      // Called for its effect, with the returned text discarded. The exception carries a fixed -1
      // instead of rc for the same reason.
      getErrorString();
      throw NTXCRXException(NTX_SRC, __LINE__, code, callName, -1, "");
    }
  } else if (rc < 1 || rc > size) {
    // An encrypted block is never empty, so 0 counts as a failure here, unlike in decryption.
    throw NTXCRXException(NTX_SRC, __LINE__, code, callName, rc, getErrorString());
  }
  // rc lies within 0..size by now; a -1 cast to unsigned would have been added as 4294967295.
  out->add_length(static_cast<unsigned>(rc));
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYAPI::encryptRSAPublic(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const {
  // The padding flag is passed as onKeyObject: padded input runs on the key object, unpadded input
  // on the raw RSA path. Neither route reads the final 3.
  return rsaCall(key, in, NTXKRY_ERR_ENCRYPTION_FAILED, "CRX_EVP_PKEY_size", "CRX_EVP_PKEY_encrypt", padding, true,
                 true, 3);
}

NTXBuffer CRXKRYAPI::encryptRSAPrivate(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const {
  // Both modes run on the RSA object here, and the flag selects the library's mode instead: 1 for
  // padded, 3 for raw.
  return rsaCall(key, in, NTXKRY_ERR_ENCRYPTION_FAILED, "CRX_PKEY_size", "CRX_RSA_private_encrypt", false, false,
                 true, padding ? 1 : 3);
}

NTXBuffer CRXKRYAPI::decryptRSAPublic(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const {
  return rsaCall(key, in, NTXKRY_ERR_DECRYPTION_FAILED, "CRX_PKEY_size", "CRX_RSA_public_decrypt", false, true,
                 false, padding ? 1 : 3);
}

NTXBuffer CRXKRYAPI::decryptRSAPrivate(EVP_PKEY* key, const NTXASNCBuffer& in, bool padding) const {
  return rsaCall(key, in, NTXKRY_ERR_DECRYPTION_FAILED, "CRX_EVP_PKEY_size", "CRX_EVP_PKEY_decrypt", padding,
                 false, false, 3);
}

// --- random data ---

namespace {

// Random bytes are key material: the buffer is sensitive.
NTXBuffer randomBuffer(NTXASNBuffer* filled) {
  NTXBuffer out(filled);
  return out;
}

// Both random paths call this before allocating, so an oversized request fails without claiming
// memory.
int randomLength(unsigned length) {
  if (length > static_cast<unsigned>(INT_MAX))
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "CRX_RAND_bytes", -1, "");
  return static_cast<int>(length);
}

class Locked {
 public:
  explicit Locked(NTXMutex& m) : d_m(m) { d_m.lock(); }
  // The destructor may run while an exception unwinds, where a second exception would end the
  // program; hence the unlock that does not throw.
  ~Locked() { d_m.unlock_nothrow(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  NTXMutex& d_m;
};

// Without the lock table random data is refused, whereas seedRNG accepts a null table and skips
// its bookkeeping.
CRXKRYAPILocks& locks() {
  CRXKRYAPILocks* l = crxkryLocks();
  if (!l) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "no lock table");
  return *l;
}

}  // namespace

NTXBuffer CRXKRYAPI::generateRandomData(unsigned length) const {
  // A selection of -1 forces the classic path. Other values try the generator, which itself falls
  // back when none was set up.
  if (d_attrs->d_prngSelection == -1) return generateRandomDataOld(length);
  return generateRandomDataNew(length);
}

NTXBuffer CRXKRYAPI::generateRandomDataNew(unsigned length) const {
  if (!d_attrs->d_rng) return generateRandomDataOld(length);
  crxMessage(NTX_SRC, __LINE__, "Using CRX_RNG_Generate");
  const int n = randomLength(length);
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(length, NTXASN_SENSITIVE));
  if (n > 0) {
    int rc;
    {
      // The inner braces end the lock right after the call, so checking rc and building an
      // exception happen outside it.
      Locked lock(locks().generatorMutex);
      rc = CRX_RNG_Generate(getLibraryContext(), d_attrs->d_rng, out->get_storage(), n, nullptr, 0);
    }
    // Both states mean that bytes were delivered; the second says the generator also reseeded
    // itself.
    if (rc != CRX_RNG_STATE_READY && rc != CRX_RNG_STATE_RESEEDED)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "CRX_RNG_Generate", rc,
                            getErrorString());
    out->add_length(length);
  }
  return randomBuffer(out.release());
}

NTXBuffer CRXKRYAPI::generateRandomDataOld(unsigned length) const {
  const int n = randomLength(length);
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(length, NTXASN_SENSITIVE));
  CRXKRYAPILocks& l = locks();
  // Held to the end of the function, so the counter, the history, the reseed and the draw of bytes
  // form one step for other threads.
  Locked lock(l.randomMutex);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Reseeds after a number of calls or after a time, whichever comes first. Below the limit,
  // callCounter is also the next free slot of the history.
  if (l.callCounter >= kReseedCalls || now - l.lastSeedTime > kReseedSeconds) {
    // Fresh library output and the call history, 16 + 2,400 bytes.
    Wiped seed(16 + sizeof crxkrySeedHistory);
    // A failure here throws before the counter or the seed time changes, so the next call tries to
    // reseed again.
    const int rc = CRX_RAND_bytes(getLibraryContext(), seed.get(), 16);
    if (rc != 1)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "CRX_RAND_bytes", rc,
                            getErrorString());
    std::memcpy(seed.get() + 16, crxkrySeedHistory, sizeof crxkrySeedHistory);
    // Resets the counter to 0 but leaves the history in place, so later seeds also mix in slots
    // from earlier rounds.
    seedRNG(NTXASNCBuffer(seed.get(), static_cast<unsigned>(16 + sizeof crxkrySeedHistory)));
  } else {
    crxkrySeedHistory[l.callCounter] = now;
    ++l.callCounter;
  }
  if (n > 0) {
    const int rc = CRX_RAND_bytes(getLibraryContext(), out->get_storage(), n);
    if (rc != 1)
      throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "CRX_RAND_bytes", rc,
                            getErrorString());
    out->add_length(length);
  }
  return randomBuffer(out.release());
}

void CRXKRYAPI::seedRandomNumberGenerator(const NTXASNCBuffer& seed) const {
  Locked lock(locks().randomMutex);
  seedRNG(seed);
}

// Takes no lock itself: both callers already hold randomMutex, and a new caller must do the same,
// since the counter and the seed time change here.
void CRXKRYAPI::seedRNG(const NTXASNCBuffer& seed) const {
  // A seed beyond the int range is cut to its first INT_MAX bytes instead of being refused.
  const int n = seed.length() > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(seed.length());
  CRX_RAND_seed(getLibraryContext(), seed.data(), n);
  if (CRXKRYAPILocks* l = crxkryLocks()) {
    l->callCounter = 0;
    l->lastSeedTime = static_cast<int64_t>(std::time(nullptr));
  }
}
