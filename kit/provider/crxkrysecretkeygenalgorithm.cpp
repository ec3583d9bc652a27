// CRXKRYSecretKeyGenAlgorithm: random secret keys and IVs, and keys and IVs derived
// from a password by PKCS#5 v1.5 or PKCS#12.
#include <cstring>
#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/provider/crxkrykeygen.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// Produces secret keys and IVs, either at random on request or derived once from a password. The
// two password constructors do the whole derivation up front and store the key and, for algorithms
// that have an IV, the IV; generateKey and generateInitVector return these stored values and turn
// to the attachment's generators only when none is stored. ivLength ties the two sides together,
// giving both the amount of IV to derive and the default length of a random one.
NTXBuffer sensitive() {
  NTXBuffer b;
  b.setSensitiveData();
  return b;
}

// The bytes are stored as they come: any parity adjustment must be done before this call.
NTXKRYKey secretKey(NTXKRYKey::Algorithm algorithm, const NTXBuffer& bytes) {
  NTXKRYKey key;
  key.setType(NTXKRYKey::TYPE_SECRET);
  key.setAlgorithm(algorithm);
  key.setFormat(NTXKRYKey::FORMAT_CLEAR_BUFFER);
  key.setKeyBlob(bytes);
  return key;
}

// The n first bytes of b from offset at, sensitive.
NTXBuffer part(const NTXBuffer& b, unsigned long at, unsigned long n) {
  // The offset and length are not checked here. Callers must make sure that at + n stays within b,
  // as the length test in the PKCS#5 constructor and the output loop in pfxComputeKey do.
  NTXBuffer out = sensitive();
  out.assign(n, b.getValue() + at);
  return out;
}

// b repeated to fill ceil(len / v) * v bytes (none for empty b).
void repeatInto(NTXASNBuffer& out, const NTXASNCBuffer& b, unsigned v) {
  if (b.length() == 0) return;
  // Rounds up to whole blocks: with v = 64, a 20-byte value gives 64 bytes, copied as 20 + 20 + 20
  // + 4, and a 65-byte value gives 128.
  const unsigned long total = ((static_cast<unsigned long>(b.length()) + v - 1) / v) * v;
  for (unsigned long done = 0; done < total;) {
    const unsigned long n = total - done < b.length() ? total - done : b.length();
    out.append(b.data(), static_cast<unsigned>(n));
    done += n;
  }
}

[[noreturn]] void noDigest() {
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "Failed to create digest algorithm");
}

}  // namespace

CRXKRYSecretKeyGenAlgorithm::CRXKRYSecretKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm,
                                                         unsigned long keyBits)
    : d_api(api), d_algorithm(algorithm), d_keyBits(keyBits) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSecretKeyGenAlgorithm::ctor");
}

// PKCS#5 v1.5 derivation: a single digest result supplies the key from its front and the IV from
// the bytes right after it. The digest selector is 0 for MD2, 1 for MD5 and 2 for SHA-1; another
// value, or a null factory, ends in noDigest.
CRXKRYSecretKeyGenAlgorithm::CRXKRYSecretKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm,
                                                         unsigned long keyBits, const NTXASNCBuffer& password,
                                                         const NTXASNCBuffer& salt, unsigned long iterations,
                                                         int digest, const NTXKRYAlgorithmFactory* factory)
    : d_api(api), d_algorithm(algorithm), d_keyBits(keyBits) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSecretKeyGenAlgorithm::ctor");
  std::unique_ptr<NTXKRYDigestAlgorithm> h;
  if (factory) {
    if (digest == 0) h.reset(factory->make_MD2_DigestAlgorithm());
    if (digest == 1) h.reset(factory->make_MD5_DigestAlgorithm());
    if (digest == 2) h.reset(factory->make_SHA1_DigestAlgorithm());
  }
  if (!h) noDigest();
  const NTXBuffer t = pbeComputeKeyIVBuffer(password, salt, iterations, *h);
  const unsigned long keyBytes = d_keyBits / 8;
  // The digest length caps what can be derived. DES with 64 key bits needs 8 + 8 = 16 bytes, which
  // MD5 fills exactly; AES with 128 bits needs 16 + 16 = 32, more than the 20 bytes of SHA-1, and
  // is refused.
  if (keyBytes + ivLength() > t.getLength())
    throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "Derived material shorter than key and IV");
  NTXBuffer key = part(t, 0, keyBytes);
  if (d_algorithm == NTXKRYKey::ALGORITHM_DES) key = d_api.setDESParity(key, 1);
  d_derivedKey.reset(new NTXKRYKey(secretKey(d_algorithm, key)));
  // An algorithm without an IV leaves d_derivedIV null, which generateInitVector takes to mean
  // that nothing was derived.
  if (ivLength()) d_derivedIV.reset(new NTXBuffer(part(t, keyBytes, ivLength())));
}

// PKCS#12 derivation. The tag parameter only selects this overload. The digest selector is
// numbered differently from the PKCS#5 constructor: here 0 means SHA-1, and no other value is
// accepted.
CRXKRYSecretKeyGenAlgorithm::CRXKRYSecretKeyGenAlgorithm(const CRXKRYAPI& api, CRXKRYPKCS12Derivation,
                                                         NTXKRYKey::Algorithm algorithm, unsigned long keyBits,
                                                         const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                                         unsigned long iterations, int digest,
                                                         const NTXKRYAlgorithmFactory* factory)
    : d_api(api), d_algorithm(algorithm), d_keyBits(keyBits) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSecretKeyGenAlgorithm::ctor");
  std::unique_ptr<NTXKRYDigestAlgorithm> h;
  if (factory && digest == 0) h.reset(factory->make_SHA1_DigestAlgorithm());
  if (!h) noDigest();
  // Key and IV come from separate runs that differ in the last argument, 2 for the IV and 1 for
  // the key, so neither is a piece of the other. 20 and 64 are the digest and block lengths of
  // SHA-1 in bytes.
  if (ivLength())
    d_derivedIV.reset(new NTXBuffer(pfxComputeKey(password, salt, iterations, ivLength(), *h, 20, 64, 2)));
  NTXBuffer key = pfxComputeKey(password, salt, iterations, d_keyBits / 8, *h, 20, 64, 1);
  if (d_algorithm == NTXKRYKey::ALGORITHM_DES3KEY) key = d_api.setDESParity(key, 3);
  d_derivedKey.reset(new NTXKRYKey(secretKey(d_algorithm, key)));
}

CRXKRYSecretKeyGenAlgorithm::~CRXKRYSecretKeyGenAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSecretKeyGenAlgorithm::dtor");
}

bool CRXKRYSecretKeyGenAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYSecretKeyGenAlgorithm::isKindOf(name);
}
NTXString CRXKRYSecretKeyGenAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYSecretKeyGenAlgorithm::getClassName() { return "CRXKRYSecretKeyGenAlgorithm"; }

// The IV length in bytes, equal to the cipher's block size. Zero, as for RC4, means no IV: the
// constructors then derive none.
unsigned CRXKRYSecretKeyGenAlgorithm::ivLength() const {
  switch (d_algorithm) {
    case NTXKRYKey::ALGORITHM_DES:
    case NTXKRYKey::ALGORITHM_DES2KEY:
    case NTXKRYKey::ALGORITHM_DES3KEY:
    case NTXKRYKey::ALGORITHM_RC2:
      return 8;
    case NTXKRYKey::ALGORITHM_AES:
      return 16;
    default:
      return 0;
  }
}

NTXKRYKey CRXKRYSecretKeyGenAlgorithm::generateKey() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSecretKeyGenAlgorithm::generateKey");
  // A derived key is fixed for the life of the object, so each call returns the same one; without
  // it, each call makes a new random key.
  if (d_derivedKey) return *d_derivedKey;
  NTXBuffer bytes = sensitive();
  switch (d_algorithm) {
    case NTXKRYKey::ALGORITHM_DES:
    case NTXKRYKey::ALGORITHM_DES2KEY:
    case NTXKRYKey::ALGORITHM_DES3KEY: {
      // The DES family ignores d_keyBits: the algorithm alone sets the number of single DES keys
      // joined together, 1, 2 or 3.
      const int parts = d_algorithm == NTXKRYKey::ALGORITHM_DES ? 1 : d_algorithm == NTXKRYKey::ALGORITHM_DES2KEY ? 2 : 3;
      for (int i = 0; i < parts; ++i) bytes += d_api.generateDESKey();
      break;
    }
    case NTXKRYKey::ALGORITHM_RC2:
    case NTXKRYKey::ALGORITHM_RC4:
    case NTXKRYKey::ALGORITHM_AES:
      // Here d_keyBits sets the size, so 256 bits give 32 bytes.
      bytes = d_api.generateRandomData(static_cast<unsigned>(d_keyBits / 8));
      break;
    default:
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_NOT_SUPPORTED, "Algorithm is not supported");
  }
  // Marked again because the random branch assigned a whole new buffer over the one marked at the
  // start.
  bytes.setSensitiveData();
  return secretKey(d_algorithm, bytes);
}

NTXBuffer CRXKRYSecretKeyGenAlgorithm::generateInitVector(uint64_t length) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYSecretKeyGenAlgorithm::generateInitVector");
  // A derived IV wins over the requested length, which is then ignored.
  if (d_derivedIV) return *d_derivedIV;
  if (length == 0) length = ivLength();
  // The random-data call takes a 32-bit length: a longer request would come back
  // silently truncated, an IV of the wrong size.
  if (length > 0xFFFFFFFFull)
    throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_RANDOMDATAGEN_FAILED, "CRX_RAND_bytes", -1, "");
  // Reached with zero only when the caller gave no length and the algorithm has no IV.
  if (length == 0) return NTXBuffer();
  return d_api.generateRandomData(static_cast<unsigned>(length));
}

// Hashes password then salt, and then hashes the result again and again. The first hash counts as
// one iteration, so 1000 iterations make 999 passes of the loop, and 0 gives the same result as 1.
NTXBuffer CRXKRYSecretKeyGenAlgorithm::pbeComputeKeyIVBuffer(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                                             unsigned long iterations, NTXKRYDigestAlgorithm& digest) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "pbeComputeKeyIVBuffer");
  digest.digestDataInit();
  digest.digestDataUpdate(password);
  digest.digestDataUpdate(salt);
  NTXBuffer t = digest.digestDataFinal();
  t.setSensitiveData();
  for (unsigned long i = 1; i < iterations; ++i) {
    NTXBuffer next = digest.digestData(t.get());
    next.setSensitiveData();
    t = next;
  }
  return t;
}

// The PKCS#12 derivation: n bytes of output from a digest of u bytes with a block of v bytes,
// where id separates the purposes. The password bytes are used exactly as given; no conversion to
// two-byte characters and no terminator is added, so the caller must supply them in the form the
// format expects.
NTXBuffer CRXKRYSecretKeyGenAlgorithm::pfxComputeKey(const NTXASNCBuffer& password, const NTXASNCBuffer& salt,
                                                     unsigned long iterations, unsigned long n,
                                                     NTXKRYDigestAlgorithm& digest, unsigned u, unsigned v,
                                                     unsigned char id) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "pfxComputeKey");
  // v = 0 would divide by zero in the block count: refused.
  if (v == 0)
    throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "pfxComputeKey: block length out of range");
  NTXASNBuffer di(NTXASN_SENSITIVE);  // D || I
  for (unsigned i = 0; i < v; ++i) di.append(id);
  // Salt before password: the order is part of the derivation, and swapping the two would give
  // other keys.
  repeatInto(di, salt, v);
  repeatInto(di, password, v);
  const unsigned long iLength = di.get_length() - v;
  NTXBuffer out = sensitive();
  // Each round adds u bytes: for n = 24 and u = 20, two rounds give 40 bytes, which the last line
  // cuts to 24. For n = 0 the loop does not run.
  while (out.getLength() < n) {
    NTXBuffer a = digest.digestData(NTXASNCBuffer(di.get_storage(), di.get_length()));
    a.setSensitiveData();
    for (unsigned long i = 1; i < iterations; ++i) {
      NTXBuffer next = digest.digestData(a.get());
      next.setSensitiveData();
      a = next;
    }
    // Appending u bytes of a shorter digest would read past it.
    if (a.getLength() != u)
      throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "pfxComputeKey: digest length differs");
    out += a;
    if (out.getLength() >= n || iLength < v || a.getLength() == 0) continue;
    // Each v-byte block Ij of I becomes (Ij + B + 1) mod 2^(8v), B being A repeated to
    // v bytes; the sum runs from the block's last byte with a carry starting at 1.
    NTXBuffer bBlock = sensitive();
    // With v = 64 and a 20-byte digest, this is the digest three times and then its first 4 bytes.
    for (unsigned k = 0; k < v; ++k) bBlock.append(a.getValue()[k % a.getLength()]);
    const unsigned char* b = bBlock.getValue();
    unsigned char* bytes = di.get_storage();
    // Starts at v to leave the id bytes of D unchanged between rounds.
    for (unsigned long block = v; block + v <= di.get_length(); block += v) {
      unsigned carry = 1;
      for (unsigned k = v; k-- > 0;) {
        // The sum is at most 255 + 255 + 1 = 511, so the carry is 0 or 1. For example 0xFF + 0x00
        // + 1 stores 0x00 and carries 1. The carry out of the block's first byte is dropped, which
        // is the reduction mod 2^(8v).
        const unsigned sum = bytes[block + k] + b[k] + carry;
        bytes[block + k] = static_cast<unsigned char>(sum & 0xFF);
        carry = sum >> 8;
      }
    }
  }
  return part(out, 0, n);
}
