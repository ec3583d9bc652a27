// NTXKRYUtility: the default provider, passwords, key conversion, base64 and the
// triple-DES key checks.
#include "kit/core/kry/ntxkryutility.h"

#include <cstring>
#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

// Turns keys between ASN.1 key structures and NTXKRYKey objects, prepares password bytes, runs
// base64 through a provider and screens triple-DES keys. Structure to key object goes through one
// identifier table and keyObject; the way back goes through checkShape before the DER is decoded.
// Password and parity code builds its bytes in a Scratch array and assigns them to an NTXBuffer,
// so the working copy is wiped even when an exception leaves the function. The tables are constant
// and the helpers keep no state between calls; loading the code also registers the base64 encoder
// that the runtime's PEM dump uses.
const unsigned kKry = NTXTRACE_COMP_KRY;

// Key algorithms by algorithm identifier (the whole arc list compared).
struct KeyOid {
  const unsigned* arcs;
  // Number of arcs behind the pointer, which carries no length itself; it must match the constant,
  // since is_equal gets it as the length to compare.
  unsigned count;
  NTXKRYKey::Algorithm algorithm;
  // False for an identifier accepted for private keys but refused for public ones; the last row of
  // the table is that case.
  bool publicKeys;
};
const KeyOid kKeyOids[] = {
    {NTXASNOID::VALUE_RSA, 7, NTXKRYKey::ALGORITHM_RSA, true},
    {NTXASNOID::VALUE_DSA, 6, NTXKRYKey::ALGORITHM_DSA, true},
    {NTXASNOID::VALUE_DSA_NEW, 6, NTXKRYKey::ALGORITHM_DSA, true},
    {NTXASNOID::VALUE_EC_ecPublicKey, 6, NTXKRYKey::ALGORITHM_EC, true},
    {NTXASNOID::VALUE_EC_ecPrivateKey, 9, NTXKRYKey::ALGORITHM_EC, false},
};

// Returns a pointer into the static table, so the caller frees nothing, or null when no row fits.
// A private lookup ignores the publicKeys flag and can match any row; a public lookup skips rows
// where it is false. Both callers turn null into NTXKRYException.
const KeyOid* lookup(const NTXASNObjectID& oid, bool publicKey) {
  for (const KeyOid& k : kKeyOids)
    if ((k.publicKeys || !publicKey) && oid.is_equal(k.arcs, k.count)) return &k;
  return nullptr;
}

// A key object sharing the encoding's bytes.
NTXKRYKey keyObject(NTXKRYKey::Type type, NTXKRYKey::Algorithm algorithm, NTXKRYKey::Format format,
                    const NTXBuffer& der) {
  NTXKRYKey key;
  key.setType(type);
  key.setAlgorithm(algorithm);
  key.setFormat(format);
  key.setKeyBlob(der);
  return key;
}

// A scratch array wiped on every way out.
class Scratch {
 public:
  // A length of 0 still allocates one byte, while d_n stays 0 so neither memset touches it. The
  // zero fill is part of the contract: widenedPassword writes just half of its bytes and relies on
  // the rest being 00.
  explicit Scratch(unsigned long n) : d_n(n), d_p(new unsigned char[n ? n : 1]) { std::memset(d_p.get(), 0, d_n); }
  ~Scratch() { ntx_memset(d_p.get(), 0, d_n, nullptr); }
  unsigned char* get() { return d_p.get(); }

 private:
  unsigned long d_n;
  // The unique_ptr makes the class non-copyable, so a single object owns the array and wipes it
  // before it is released.
  std::unique_ptr<unsigned char[]> d_p;
};

// 1 when i has an even number of one bits: the low bit that makes i << 1 | bit odd.
unsigned char oddParityBit(unsigned char top7) {
  // Takes the seven key bits already shifted down. For 0x0F, four ones, the result is 1 and the
  // full byte becomes 0x1F; for 0x07, three ones, it is 0 and the byte becomes 0x0E.
  unsigned ones = 0;
  for (unsigned v = top7; v; v >>= 1) ones += v & 1;
  return (ones % 2 == 0) ? 1 : 0;
}

}  // namespace

// TDEAValidate compares these rows with parity-corrected key parts, so each row has to be stored
// with odd parity in all eight bytes; a row with another parity could never match.
const unsigned char NTXKRYUtility::kWeakDesKeys[64][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x1F, 0x01, 0x01, 0x0E, 0x0E, 0x01, 0x01},
    {0x01, 0x1F, 0x1F, 0x01, 0x01, 0x0E, 0x0E, 0x01},
    {0x01, 0x01, 0x1F, 0x1F, 0x01, 0x01, 0x0E, 0x0E},
    {0x1F, 0x01, 0x01, 0x1F, 0x0E, 0x01, 0x01, 0x0E},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xFE, 0xE0, 0xE0, 0xFE, 0xFE, 0xF1, 0xF1},
    {0xE0, 0xFE, 0xFE, 0xE0, 0xF1, 0xFE, 0xFE, 0xF1},
    {0xE0, 0xE0, 0xFE, 0xFE, 0xF1, 0xF1, 0xFE, 0xFE},
    {0xFE, 0xE0, 0xE0, 0xFE, 0xFE, 0xF1, 0xF1, 0xFE},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0xFE, 0x1F, 0xE0, 0x01, 0xFE, 0x0E, 0xF1, 0x01},
    {0xE0, 0x1F, 0xFE, 0x01, 0xF1, 0x0E, 0xFE, 0x01},
    {0xE0, 0x01, 0xFE, 0x1F, 0xF1, 0x01, 0xFE, 0x0E},
    {0xFE, 0x01, 0xE0, 0x1F, 0xFE, 0x01, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0x1F, 0xFE, 0x01, 0xE0, 0x0E, 0xFE, 0x01, 0xF1},
    {0x01, 0xFE, 0x1F, 0xE0, 0x01, 0xFE, 0x0E, 0xF1},
    {0x01, 0xE0, 0x1F, 0xFE, 0x01, 0xF1, 0x0E, 0xFE},
    {0x1F, 0xE0, 0x01, 0xFE, 0x0E, 0xF1, 0x01, 0xFE},
    {0xE0, 0xE0, 0x01, 0x01, 0xF1, 0xF1, 0x01, 0x01},
    {0xFE, 0xFE, 0x1F, 0x1F, 0xFE, 0xFE, 0x0E, 0x0E},
    {0xFE, 0xE0, 0x1F, 0x01, 0xFE, 0xF1, 0x0E, 0x01},
    {0xE0, 0xFE, 0x01, 0x1F, 0xF1, 0xFE, 0x01, 0x0E},
    {0xFE, 0xFE, 0x01, 0x01, 0xFE, 0xFE, 0x01, 0x01},
    {0xE0, 0xFE, 0x1F, 0x01, 0xF1, 0xFE, 0x0E, 0x01},
    {0xE0, 0xE0, 0x1F, 0x1F, 0xF1, 0xF1, 0x0E, 0x0E},
    {0xFE, 0xE0, 0x01, 0x1F, 0xFE, 0xF1, 0x01, 0x0E},
    {0x01, 0xE0, 0xE0, 0x01, 0x01, 0xF1, 0xF1, 0x01},
    {0x1F, 0xFE, 0xFE, 0x1F, 0x0E, 0xFE, 0xFE, 0x0E},
    {0x1F, 0xE0, 0xFE, 0x01, 0x0E, 0xF1, 0xFE, 0x01},
    {0x01, 0xFE, 0xE0, 0x1F, 0x01, 0xFE, 0xF1, 0x0E},
    {0x1F, 0xFE, 0xE0, 0x01, 0x0E, 0xFE, 0xF1, 0x01},
    {0x01, 0xFE, 0xFE, 0x01, 0x01, 0xFE, 0xFE, 0x01},
    {0x01, 0xE0, 0xFE, 0x1F, 0x01, 0xF1, 0xFE, 0x0E},
    {0x1F, 0xE0, 0xE0, 0x1F, 0x0E, 0xF1, 0xF1, 0x0E},
    {0x01, 0x01, 0xE0, 0xE0, 0x01, 0x01, 0xF1, 0xF1},
    {0x1F, 0x1F, 0xFE, 0xFE, 0x0E, 0x0E, 0xFE, 0xFE},
    {0x1F, 0x01, 0xFE, 0xE0, 0x0E, 0x01, 0xFE, 0xF1},
    {0x01, 0x1F, 0xE0, 0xFE, 0x01, 0x0E, 0xF1, 0xFE},
    {0x1F, 0x1F, 0xE0, 0xE0, 0x0E, 0x0E, 0xF1, 0xF1},
    {0x01, 0x1F, 0xFE, 0xE0, 0x01, 0x0E, 0xFE, 0xF1},
    {0x01, 0x01, 0xFE, 0xFE, 0x01, 0x01, 0xFE, 0xFE},
    {0x1F, 0x01, 0xE0, 0xFE, 0x0E, 0x01, 0xF1, 0xFE},
    {0xE0, 0x01, 0x01, 0xE0, 0xF1, 0x01, 0x01, 0xF1},
    {0xFE, 0x1F, 0x1F, 0xFE, 0xFE, 0x0E, 0x0E, 0xFE},
    {0xFE, 0x01, 0x1F, 0xE0, 0xFE, 0x01, 0x0E, 0xF1},
    {0xE0, 0x1F, 0x01, 0xFE, 0xF1, 0x0E, 0x01, 0xFE},
    {0xFE, 0x1F, 0x01, 0xE0, 0xFE, 0x0E, 0x01, 0xF1},
    {0xE0, 0x1F, 0x1F, 0xE0, 0xF1, 0x0E, 0x0E, 0xF1},
    {0xE0, 0x01, 0x1F, 0xFE, 0xF1, 0x01, 0x0E, 0xFE},
    {0xFE, 0x01, 0x01, 0xFE, 0xFE, 0x01, 0x01, 0xFE}
};

const NTXKRYAlgorithmFactory& NTXKRYUtility::getDefaultAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getDefaultAlgorithmFactory");
  // Dereferenced without a check, so getDefaultImpl must not return null. The object stays with
  // the composite factory and the caller must not delete it.
  return *NTXKRYCompositeAlgorithmFactory::getDefaultImpl();
}

using ntxkry::oneCall;

// The file and line are the caller's, so the trace entry points at the place that refused the
// identifier. It is written under NTXTRACE_COMP_DIR, not kKry, so that is the component to switch
// on to see it.
void ntxkry::traceInvalidAlgorithm(const NTXASNObjectID& oid, const char* file, unsigned long line) {
  if (!ntxdiag_isTracing(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE)) return;
  NTXASNBuffer text(NTXASN_ORDINARY);
  text.append("INVALID_ALGORITHM ");
  if (oid.display_name(text) != 0) {
    // 18 is the length of "INVALID_ALGORITHM " with its trailing blank. When no name is found, the
    // cut drops whatever display_name may have appended and keeps the prefix, and the identifier
    // is then written by display instead.
    text.truncate(18);
    oid.display(text);
  }
  ntxdiag_write(NTXTRACE_COMP_DIR, file, line, NTXTRACE_TYPE_MESSAGE, reinterpret_cast<const char*>(text.get_storage()),
                text.get_length());
}

NTXBuffer NTXKRYUtility::encodeData_BASE64(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "encodeData_BASE64");
  // Calls itself once with the default provider. The address of a reference is not null, so the
  // second call goes straight on to the algorithm.
  if (!provider) return encodeData_BASE64(data, &getDefaultAlgorithmFactory());
  return oneCall(provider->make_BASE64_EncodeAlgorithm(), [&](NTXKRYEncodeAlgorithm& a) { return a.encodeData(data); });
}

NTXBuffer NTXKRYUtility::decodeData_BASE64(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "decodeData_BASE64");
  if (!provider) return decodeData_BASE64(data, &getDefaultAlgorithmFactory());
  return oneCall(provider->make_BASE64_DecodeAlgorithm(), [&](NTXKRYDecodeAlgorithm& a) { return a.decodeData(data); });
}

NTXBuffer NTXKRYUtility::getPasswordAsBuffer(const char* password) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getPasswordAsBuffer");
  NTXBuffer out;
  out.setSensitiveData();
  // A null password counts as length 0 and gives an empty buffer rather than a failure.
  const unsigned long n = password ? std::strlen(password) : 0;
  Scratch scratch(n + 1);
  // Copies the terminating NUL too, which is why the scratch array has n + 1 bytes; the assign
  // below takes n, so the NUL does not reach the result.
  if (password) std::memcpy(scratch.get(), password, n + 1);
  out.assign(n, scratch.get());
  return out;
}

NTXBuffer ntxkry::widenedPassword(const unsigned char* p, unsigned n) {
  NTXBuffer out;
  out.setSensitiveData();
  // Not 32-bit: from 2 GiB of password on, that length would wrap and the loop would
  // write past the end of the scratch array.
  const unsigned long size = 2ul * n + 2;
  Scratch scratch(size);
  // Writes the odd positions; the 00 in front of each byte and the closing 00 00 come from the
  // zero fill of Scratch. The bytes 61 62 give size 6 and the result 00 61 00 62 00 00; with n = 0
  // the result is 00 00.
  for (unsigned i = 0; i < n; ++i) scratch.get()[2 * i + 1] = p[i];
  out.assign(size, scratch.get());
  return out;
}

NTXBuffer NTXKRYUtility::getVirtualPassword(const char* password) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getVirtualPassword");
  // The named local keeps the bytes alive while widenedPassword reads through the raw pointer. A
  // null password arrives here as an empty buffer and so yields just the two closing zero bytes.
  const NTXBuffer bytes = getPasswordAsBuffer(password);
  return ntxkry::widenedPassword(bytes.getValue(), bytes.getLength());
}

NTXBuffer NTXKRYUtility::getVirtualPassword(const NTXBuffer& password) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getVirtualPassword");
  return ntxkry::widenedPassword(password.getValue(), password.getLength());
}

NTXKRYKey NTXKRYUtility::convertPublicKey(const NTXASNSubjectPublicKeyInfo& keyInfo) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "convertPublicKey");
  // The algorithm is checked before anything is encoded, so an unsupported key costs no DER work.
  const KeyOid* k = lookup(keyInfo.algorithm.algorithm, true);
  if (!k)
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "asnKey contains invalid key algorithm");
  return keyObject(NTXKRYKey::TYPE_PUBLIC, k->algorithm, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                   NTXASNUtility::getDEREncoding(keyInfo));
}

NTXKRYKey NTXKRYUtility::convertPrivateKey(const NTXASNPrivateKeyInfo& keyInfo) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "convertPrivateKey");
  const KeyOid* k = lookup(keyInfo.privateKeyAlgorithm.algorithm, false);
  if (!k) {
    ntxkry::traceInvalidAlgorithm(keyInfo.privateKeyAlgorithm.algorithm, NTX_SRC, __LINE__);
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "asnKey contains invalid key algorithm");
  }
  NTXBuffer der = NTXASNUtility::getDEREncoding(keyInfo);
  // Marked before the key object receives the buffer, because the blob holds the private key in
  // clear DER.
  der.setSensitiveData();
  return keyObject(NTXKRYKey::TYPE_PRIVATE, k->algorithm, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, der);
}

namespace {

// The type is tested before the format, so a key that is wrong in both reports the type. Throwing
// here, ahead of setDEREncoding, is what leaves the caller's structure unchanged.
void checkShape(const NTXKRYKey& key, NTXKRYKey::Type type, NTXKRYKey::Format format) {
  if (key.getType() != type)
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "key contains invalid key type");
  if (key.getFormat() != format)
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "key contains invalid key format");
}

}  // namespace

void NTXKRYUtility::convertPublicKey(const NTXKRYKey& key, NTXASNSubjectPublicKeyInfo& keyInfo) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "convertPublicKey");
  checkShape(key, NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
  // The key's own algorithm field is not consulted; the algorithm in keyInfo is the one decoded
  // from the blob.
  NTXASNUtility::setDEREncoding(key.getKeyBlob().get(), keyInfo);
}

void NTXKRYUtility::convertPrivateKey(const NTXKRYKey& key, NTXASNPrivateKeyInfo& keyInfo) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "convertPrivateKey");
  checkShape(key, NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER);
  NTXASNUtility::setDEREncoding(key.getKeyBlob().get(), keyInfo);
}

NTXBuffer NTXKRYUtility::DesParityCorrect(const NTXBuffer& bytes) {
  NTXBuffer out;
  // Set ahead of the early return, so an empty result carries the mark of its source as well.
  if (bytes.isSensitiveData()) out.setSensitiveData();
  const unsigned n = bytes.getLength();
  if (n == 0) return out;
  Scratch scratch(n);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned char b = bytes.getValue()[i];
    // The old low bit is masked off first, so the parity of the input has no influence: 0x1E and
    // 0x1F both give 0x1F.
    scratch.get()[i] = static_cast<unsigned char>((b & 0xFE) | oddParityBit(static_cast<unsigned char>(b >> 1)));
  }
  out.assign(n, scratch.get());
  return out;
}

bool NTXKRYUtility::TDEAValidate(const NTXKRYKey& key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXKRYUtility::TDEAValidate");
  // A key of another kind is answered with false, not with an exception as in the conversions
  // above.
  if (key.getType() != NTXKRYKey::TYPE_SECRET || key.getAlgorithm() != NTXKRYKey::ALGORITHM_DES3KEY ||
      key.getFormat() != NTXKRYKey::FORMAT_CLEAR_BUFFER)
    return false;
  // The correction works on a copy and leaves the key untouched. It is needed because DES ignores
  // the parity bits: a weak key with other low bits is still weak but would miss the byte-for-byte
  // table match.
  NTXBuffer corrected = DesParityCorrect(key.getKeyBlob());
  // DesParityCorrect passes on the mark of its input, which may be unset; here the copy is key
  // material in any case.
  corrected.setSensitiveData();
  // Has to come before the pointers at offsets 8 and 16 are read. Correction keeps the length, so
  // a 16-byte two-key blob ends here with false.
  if (corrected.getLength() != 24) return false;
  // These point into corrected, which must stay alive and unmodified until the loops end.
  const unsigned char* part[3] = {corrected.getValue(), corrected.getValue() + 8, corrected.getValue() + 16};
  // The parts are not compared with each other: only the weak-key table decides.
  for (const unsigned char* p : part)
    for (const auto& weak : kWeakDesKeys)
      if (p[0] == weak[0] && std::memcmp(p, weak, 8) == 0) return false;
  return true;
}

namespace {

// The PEM dump of the runtime encodes through the default provider.
NTXBuffer encodeForPem(const NTXASNCBuffer& bytes) { return NTXKRYUtility::encodeData_BASE64(bytes, nullptr); }

struct PemEncoderInstaller {
  // Runs during static initialisation and hands over just the function's address; the default
  // provider is not asked for until the hook is called. The order between source files is not
  // fixed, so a static initialiser elsewhere cannot count on the hook being set.
  PemEncoderInstaller() { ntxutility_set_base64_encoder(&encodeForPem); }
} s_pemEncoder;

}  // namespace
