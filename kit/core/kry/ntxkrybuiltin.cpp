// The built-in provider and its digest and keyed-digest objects.
#include "kit/core/kry/ntxkrybuiltin.h"

#include <cstring>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
// The component under which the trace sentries and the diagnostic text of this provider are
// reported.
const unsigned kKry = NTXTRACE_COMP_KRY;
}

namespace {

// The digest of the identifier's computation over the whole message, on an engine that
// lives only for this call: SHA-256 and SHA-224 (and their signatures) on the 32-bit
// engine, SHA-512 and SHA-384 on the 64-bit one.
NTXBuffer engineDigest(NTXRorevazeKRYUtility::AlgorithmCID cid, const NTXASNCBuffer& message) {
  // The plain and the WithRSA identifier of a hash share one case, so the digest object, signing
  // and verification all get their hash here. The bool picks the variant of an engine: false is
  // the shorter one, giving 48 bytes for SHA-384 and 28 for SHA-224, true gives 64 and 32.
  switch (cid) {
    case NTXRorevazeKRYUtility::SHA384:
    case NTXRorevazeKRYUtility::SHA384WithRSA:
      return ntxRorevazeKRYUtilitySHA512(false).digestData(message);
    case NTXRorevazeKRYUtility::SHA512:
    case NTXRorevazeKRYUtility::SHA512WithRSA:
      return ntxRorevazeKRYUtilitySHA512(true).digestData(message);
    case NTXRorevazeKRYUtility::SHA224:
    case NTXRorevazeKRYUtility::SHA224WithRSA:
      return ntxRorevazeKRYUtilitySHA256(false).digestData(message);
    // Takes SHA256 and SHA256WithRSA, and also any identifier without a case above, so a new hash
    // needs its own case or it is computed as SHA-256.
    default:
      return ntxRorevazeKRYUtilitySHA256(true).digestData(message);
  }
}

}  // namespace

// --- digest object ---

NTXRorevazeKRYDigestAlgorithm::NTXRorevazeKRYDigestAlgorithm(const NTXRorevazeKRYUtility::AlgorithmCID& cid)
    : d_cid(cid) {
  // A named local lives until the method returns; an unnamed temporary would be gone at the end of
  // this statement. The private helpers, such as engineDigest and keyBlock, open no sentry.
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::ctor");
}

NTXRorevazeKRYDigestAlgorithm::~NTXRorevazeKRYDigestAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::dtor");
}

bool NTXRorevazeKRYDigestAlgorithm::isKindOf(const NTXString& name) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::isKindOf");
  return name.compare(getClassName()) == 0 || NTXKRYDigestAlgorithm::isKindOf(name);
}
NTXString NTXRorevazeKRYDigestAlgorithm::getInstanceName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::getInstanceName");
  return getClassName();
}
NTXString NTXRorevazeKRYDigestAlgorithm::getClassName() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::getClassName");
  return "NTXRorevazeKRYDigestAlgorithm";
}

// Runs the three streamed steps, so both ways give the same digest; data collected by an
// unfinished stream is dropped by the Init.
NTXBuffer NTXRorevazeKRYDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::digestData");
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

void NTXRorevazeKRYDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::digestDataInit");
  // Restarting depends on this clear, because Final leaves the collected data in place.
  d_data.clear();
}

void NTXRorevazeKRYDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::digestDataUpdate");
  // Nothing is hashed yet: the message is gathered whole and hashed in Final, so memory use grows
  // with its length.
  d_data.append(data.length(), data.data());
}

NTXBuffer NTXRorevazeKRYDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYDigestAlgorithm::digestDataFinal");
  // No Init is tracked, and d_data is kept. A second Final returns the same digest, and an Update
  // after Final adds to the old message unless Init comes between.
  return engineDigest(d_cid, d_data.get());
}

// --- keyed digest ---

namespace {
// The SHA-256 block length in bytes, which sets the size of the HMAC pads and the length above
// which a key is hashed first.
const unsigned kHmacBlock = 64;
}

NTXRorevazeKRYKeyedDigestAlgorithm::NTXRorevazeKRYKeyedDigestAlgorithm(const NTXRorevazeKRYUtility::AlgorithmCID& cid,
                                                                       const NTXASNCBuffer& key)
    : d_cid(cid), d_key(key) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::ctor");
  // Marked before the check below, so the key buffer already carries the mark if the constructor
  // throws and the member is destroyed.
  d_key.setSensitiveData();
  // The pads are those of a 64-byte block: SHA-256 only.
  if (d_cid != NTXRorevazeKRYUtility::SHA256)
    throw NTXKRYException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "HMAC is built over SHA-256 only");
}

NTXRorevazeKRYKeyedDigestAlgorithm::~NTXRorevazeKRYKeyedDigestAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::dtor");
}

bool NTXRorevazeKRYKeyedDigestAlgorithm::isKindOf(const NTXString& name) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::isKindOf");
  // Continues with the kind, not with the plain digest class: a keyed object answers to
  // NTXKRYDigestAlgorithm but not to NTXRorevazeKRYDigestAlgorithm.
  return name.compare(getClassName()) == 0 || NTXKRYDigestAlgorithm::isKindOf(name);
}
NTXString NTXRorevazeKRYKeyedDigestAlgorithm::getInstanceName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::getInstanceName");
  return getClassName();
}
NTXString NTXRorevazeKRYKeyedDigestAlgorithm::getClassName() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::getClassName");
  return "NTXRorevazeKRYKeyedDigestAlgorithm";
}

// Writes the HMAC key block, XORed with pad, to out, which must have room for 64 bytes. A 20-byte
// key is followed by 44 zero bytes; a 65-byte key is replaced by its 32-byte SHA-256 digest and 32
// zero bytes; a 64-byte key is used as it is.
void NTXRorevazeKRYKeyedDigestAlgorithm::keyBlock(unsigned char pad, unsigned char* out) const {
  // Zeroed first, because the copies below fill only the front of the block and HMAC wants the
  // rest to be zero.
  ntx_memset(out, 0, kHmacBlock, nullptr);
  if (d_key.getLength() <= kHmacBlock) {
    // The length test keeps memcpy from being called for an empty key, whose pointer may be null;
    // memcpy does not allow that even for zero bytes. The provider turns an empty key away, but
    // this constructor does not.
    if (d_key.getLength()) std::memcpy(out, d_key.getValue(), d_key.getLength());
  } else {
    ntxRorevazeKRYUtilitySHA256 engine(true);
    NTXBuffer digest = engine.digestData(d_key.get());
    // The digest of a long key stands in for the key itself, so it gets the same mark.
    digest.setSensitiveData();
    std::memcpy(out, digest.getValue(), digest.getLength());
  }
  // The XOR runs over the whole block, so the zero fill turns into pad bytes: with a 20-byte key
  // and pad 0x36, the last 44 bytes are all 0x36.
  for (unsigned i = 0; i < kHmacBlock; ++i) out[i] ^= pad;
}

NTXBuffer NTXRorevazeKRYKeyedDigestAlgorithm::digestData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::digestData");
  digestDataInit();
  digestDataUpdate(data);
  return digestDataFinal();
}

void NTXRorevazeKRYKeyedDigestAlgorithm::digestDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::digestDataInit");
  // Only the message is dropped; the key stays, so one object can compute any number of keyed
  // digests.
  d_data.clear();
}

void NTXRorevazeKRYKeyedDigestAlgorithm::digestDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::digestDataUpdate");
  d_data.append(data.length(), data.data());
}

// Computes HMAC-SHA-256 in two passes: H(key ^ 0x5c pad, H(key ^ 0x36 pad, message)). The key
// enters only here, through keyBlock, so Init and Update handle nothing but the message.
NTXBuffer NTXRorevazeKRYKeyedDigestAlgorithm::digestDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKeyedDigestAlgorithm::digestDataFinal");
  ntxRorevazeKRYUtilitySHA256 engine(true);
  // The inner pad followed by all collected data, in a sensitive buffer.
  NTXBuffer inner;
  // The mark is set before the first append, so the buffer has it when key material arrives.
  inner.setSensitiveData();
  unsigned char block[kHmacBlock];
  keyBlock(0x36, block);
  inner.append(kHmacBlock, block);
  // The padded key block gives back the key by a simple XOR, so the stack copy is wiped as soon as
  // it has been appended.
  ntx_memset(block, 0, sizeof block, nullptr);
  inner.append(d_data.getLength(), d_data.getValue());
  // The same engine object is used for both passes, which relies on digestData starting a new
  // message at each call.
  NTXBuffer innerDigest = engine.digestData(inner.get());
  innerDigest.setSensitiveData();
  // 96 bytes: the 64-byte outer key block and the 32-byte inner digest. The 32 holds because the
  // constructor admits SHA-256 only; a longer hash would need more room here.
  unsigned char outer[kHmacBlock + 32];
  keyBlock(0x5c, outer);
  std::memcpy(outer + kHmacBlock, innerDigest.getValue(), innerDigest.getLength());
  NTXBuffer result = engine.digestData(NTXASNCBuffer(outer, kHmacBlock + innerDigest.getLength()));
  // The wipe has to follow the second pass, which reads its input from this array.
  ntx_memset(outer, 0, sizeof outer, nullptr);
  return result;
}

// --- provider ---

namespace {

// All three properties must fit, so a public RSA key offered for signing, or a private one in
// another format, is turned down before an algorithm object is built.
bool rsaKey(const NTXKRYKey& key, NTXKRYKey::Type type, NTXKRYKey::Format format) {
  return key.getType() == type && key.getAlgorithm() == NTXKRYKey::ALGORITHM_RSA && key.getFormat() == format;
}

}  // namespace

NTXRorevazeKRYKRYAlgorithmFactory::NTXRorevazeKRYKRYAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::ctor");
}

// Takes nothing from the source object: the base part is built by its default constructor, as it
// is in duplicate().
NTXRorevazeKRYKRYAlgorithmFactory::NTXRorevazeKRYKRYAlgorithmFactory(const NTXRorevazeKRYKRYAlgorithmFactory&)
    : NTXKRYAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::ctor");
}

NTXRorevazeKRYKRYAlgorithmFactory::~NTXRorevazeKRYKRYAlgorithmFactory() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::dtor");
}

// Returns a newly built factory, which the caller owns.
NTXKRYAlgorithmFactory* NTXRorevazeKRYKRYAlgorithmFactory::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::duplicate");
  return new NTXRorevazeKRYKRYAlgorithmFactory();
}

// Each expansion defines one make operation. The operation name is also pasted into the trace
// text, and the identifier alone decides which hash the new object computes.
#define NTXKRY_BUILTIN_DIGEST(op, cid)                                                         \
  NTXKRYDigestAlgorithm* NTXRorevazeKRYKRYAlgorithmFactory::op() const {                       \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::" #op); \
    return new NTXRorevazeKRYDigestAlgorithm(NTXRorevazeKRYUtility::cid);                      \
  }
NTXKRY_BUILTIN_DIGEST(make_SHA256_DigestAlgorithm, SHA256)
NTXKRY_BUILTIN_DIGEST(make_SHA384_DigestAlgorithm, SHA384)
NTXKRY_BUILTIN_DIGEST(make_SHA512_DigestAlgorithm, SHA512)
NTXKRY_BUILTIN_DIGEST(make_SHA224_DigestAlgorithm, SHA224)
#undef NTXKRY_BUILTIN_DIGEST

NTXKRYDigestAlgorithm* NTXRorevazeKRYKRYAlgorithmFactory::make_SHA256_KeyedDigestAlgorithm(
    const NTXASNCBuffer& key) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry,
                        "NTXRorevazeKRYKRYAlgorithmFactory::make_SHA256_KeyedDigestAlgorithm");
  // An empty key is reported and answered with null, not with an exception, so the caller has to
  // test the result.
  if (key.length() == 0) {
    ntxdiag_text(kKry, NTXTRACE_TYPE_KRYALGORITHM, NTX_SRC, __LINE__, "Invalid KeyBlob");
    return nullptr;
  }
  // The identifier is fixed to the one that the keyed constructor accepts, so its check does not
  // throw on this path.
  return new NTXRorevazeKRYKeyedDigestAlgorithm(NTXRorevazeKRYUtility::SHA256, key);
}

// Type, format, identifier and class to build are parameters, so signing and verification share
// one body. A key that rsaKey turns down gives null with no diagnostic text; this differs from the
// empty HMAC key above.
#define NTXKRY_BUILTIN_RSA(op, Kind, type, format, cid, Made)                                           \
  Kind* NTXRorevazeKRYKRYAlgorithmFactory::op(const NTXKRYKey& key) const {                    \
    NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::" #op); \
    if (!rsaKey(key, NTXKRYKey::type, NTXKRYKey::format)) return nullptr;                      \
    return new Made(key, NTXRorevazeKRYUtility::cid);                                          \
  }
// Signing asks for a private key as a DER PrivateKeyInfo.
#define NTXKRY_BUILTIN_SIGN(op, cid)                                                                          \
  NTXKRY_BUILTIN_RSA(op, NTXKRYSignatureAlgorithm, TYPE_PRIVATE, FORMAT_ASNPRIVATEKEYINFO_DER, cid, \
                     NTXRorevazeKRYSignatureAlgorithm)
// Verification asks for the public key as a DER SubjectPublicKeyInfo.
#define NTXKRY_BUILTIN_VERIFY(op, cid)                                                                    \
  NTXKRY_BUILTIN_RSA(op, NTXKRYVerificationAlgorithm, TYPE_PUBLIC, FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, cid, \
                     NTXRorevazeKRYVerificationAlgorithm)
// Each identifier must match the hash in the operation's name: it later picks both the digest
// engine and the object identifier written into, or expected in, the signature.
NTXKRY_BUILTIN_SIGN(make_SHA256WithRSA_SignatureAlgorithm, SHA256WithRSA)
NTXKRY_BUILTIN_SIGN(make_SHA384WithRSA_SignatureAlgorithm, SHA384WithRSA)
NTXKRY_BUILTIN_SIGN(make_SHA512WithRSA_SignatureAlgorithm, SHA512WithRSA)
NTXKRY_BUILTIN_SIGN(make_SHA224WithRSA_SignatureAlgorithm, SHA224WithRSA)
NTXKRY_BUILTIN_VERIFY(make_SHA256WithRSA_VerificationAlgorithm, SHA256WithRSA)
NTXKRY_BUILTIN_VERIFY(make_SHA384WithRSA_VerificationAlgorithm, SHA384WithRSA)
NTXKRY_BUILTIN_VERIFY(make_SHA512WithRSA_VerificationAlgorithm, SHA512WithRSA)
NTXKRY_BUILTIN_VERIFY(make_SHA224WithRSA_VerificationAlgorithm, SHA224WithRSA)
#undef NTXKRY_BUILTIN_SIGN
#undef NTXKRY_BUILTIN_VERIFY
#undef NTXKRY_BUILTIN_RSA

bool NTXRorevazeKRYKRYAlgorithmFactory::isKindOf(const NTXString& name) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::isKindOf");
  return name.compare(getClassName()) == 0 || NTXKRYAlgorithmFactory::isKindOf(name);
}
NTXString NTXRorevazeKRYKRYAlgorithmFactory::getInstanceName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::getInstanceName");
  return getClassName();
}
NTXString NTXRorevazeKRYKRYAlgorithmFactory::getClassName() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYKRYAlgorithmFactory::getClassName");
  return "NTXRorevazeKRYKRYAlgorithmFactory";
}

// --- RSA signatures over SHA-2 ---

namespace {

using ntxkry::asnCheck;

// Being noreturn, it can end a check without a return after it. The source position it records is
// its own, whichever check calls it.
[[noreturn]] void refused(int code, const char* text) { throw NTXKRYException(NTX_SRC, __LINE__, code, text); }

// Expects a WithRSA identifier. A plain SHA384 would fall to the SHA-256 default here while
// engineDigest computes SHA-384 for it, and the two would no longer agree.
const unsigned* digestOid(NTXRorevazeKRYUtility::AlgorithmCID cid) {
  switch (cid) {
    case NTXRorevazeKRYUtility::SHA384WithRSA: return NTXASNOID::VALUE_SHA384DigestAlgorithm;
    case NTXRorevazeKRYUtility::SHA512WithRSA: return NTXASNOID::VALUE_SHA512DigestAlgorithm;
    case NTXRorevazeKRYUtility::SHA224WithRSA: return NTXASNOID::VALUE_SHA224DigestAlgorithm;
    default: return NTXASNOID::VALUE_SHA256DigestAlgorithm;
  }
}


}  // namespace

// Builds the DER DigestInfo that an RSA PKCS#1 v1.5 signature carries. Signing uses it to make the
// block and verification to rebuild the expected one, so both sides depend on the same bytes. For
// SHA-256 the encoding has 51 bytes with the NULL parameters and 49 without.
NTXBuffer NTXRorevazeKRYSignatureAlgorithm::digestInfo(NTXRorevazeKRYUtility::AlgorithmCID cid,
                                                       const NTXBuffer& digest, bool withNull) {
  NTXASNDigestInfo info;
  // The SHA-2 object identifiers have nine components each, so one length serves them all.
  asnCheck(info.digestAlgorithm.algorithm.set_value(digestOid(cid), 9));
  if (withNull) {
    // The parameters field takes an encoding, not a typed value, so the NULL is first written to a
    // buffer and then read into the field.
    NTXASNBuffer nullEncoding;
    NTXASNNull null;
    asnCheck(null.write(nullEncoding));
    asnCheck(info.digestAlgorithm.parameters.read(nullEncoding));
  }
  asnCheck(info.digest.set_value(digest.getValue(), digest.getLength()));
  return NTXASNUtility::getDEREncoding(info);
}

// The key is taken without a check; the provider has tested its type, algorithm and format with
// rsaKey before it gets here.
NTXRorevazeKRYSignatureAlgorithm::NTXRorevazeKRYSignatureAlgorithm(const NTXKRYKey& key,
                                                                   const NTXRorevazeKRYUtility::AlgorithmCID& cid)
    : d_key(key), d_cid(cid) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::ctor");
}
NTXRorevazeKRYSignatureAlgorithm::~NTXRorevazeKRYSignatureAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::dtor");
}
bool NTXRorevazeKRYSignatureAlgorithm::isKindOf(const NTXString& name) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::isKindOf");
  return name.compare(getClassName()) == 0 || NTXKRYSignatureAlgorithm::isKindOf(name);
}
NTXString NTXRorevazeKRYSignatureAlgorithm::getInstanceName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::getInstanceName");
  return getClassName();
}
NTXString NTXRorevazeKRYSignatureAlgorithm::getClassName() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::getClassName");
  return "NTXRorevazeKRYSignatureAlgorithm";
}

NTXBuffer NTXRorevazeKRYSignatureAlgorithm::signData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::signData");
  signDataInit();
  signDataUpdate(data);
  return signDataFinal();
}
void NTXRorevazeKRYSignatureAlgorithm::signDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::signDataInit");
  // The key and the identifier stay, so one object can sign several messages, each begun by its
  // own Init.
  d_data.clear();
}
void NTXRorevazeKRYSignatureAlgorithm::signDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::signDataUpdate");
  d_data.append(data.length(), data.data());
}
NTXBuffer NTXRorevazeKRYSignatureAlgorithm::signDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYSignatureAlgorithm::signDataFinal");
  // A signature is always made with the NULL parameters; the form without them is only accepted
  // when verifying.
  const NTXBuffer encoding = digestInfo(d_cid, engineDigest(d_cid, d_data.get()), true);
  // The encoding goes in unpadded; the PKCS#1 padding is added in this call, and verifyDataFinal
  // takes the block apart again.
  return NTXKRYUtility::encryptData_RSAPKCS(d_key, encoding.get(), nullptr, nullptr);
}

NTXRorevazeKRYVerificationAlgorithm::NTXRorevazeKRYVerificationAlgorithm(
    const NTXKRYKey& key, const NTXRorevazeKRYUtility::AlgorithmCID& cid)
    : d_key(key), d_cid(cid) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::ctor");
}
NTXRorevazeKRYVerificationAlgorithm::~NTXRorevazeKRYVerificationAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::dtor");
}
bool NTXRorevazeKRYVerificationAlgorithm::isKindOf(const NTXString& name) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::isKindOf");
  return name.compare(getClassName()) == 0 || NTXKRYVerificationAlgorithm::isKindOf(name);
}
NTXString NTXRorevazeKRYVerificationAlgorithm::getInstanceName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::getInstanceName");
  return getClassName();
}
NTXString NTXRorevazeKRYVerificationAlgorithm::getClassName() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::getClassName");
  return "NTXRorevazeKRYVerificationAlgorithm";
}

// Passes on both outcomes of the Final: a false result and an exception, so a caller has to handle
// the two.
bool NTXRorevazeKRYVerificationAlgorithm::verifyData(const NTXASNCBuffer& data, const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::verifyData");
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}
void NTXRorevazeKRYVerificationAlgorithm::verifyDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::verifyDataInit");
  d_data.clear();
}
void NTXRorevazeKRYVerificationAlgorithm::verifyDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::verifyDataUpdate");
  d_data.append(data.length(), data.data());
}

// Works in two rounds. The first removes the padding, parses the DigestInfo and compares its
// parts; the second recovers the whole block and compares it byte for byte with the expected
// encodings. Only a differing digest returns false; a malformed signature or a wrong algorithm
// throws.
bool NTXRorevazeKRYVerificationAlgorithm::verifyDataFinal(const NTXASNCBuffer& signature) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "NTXRorevazeKRYVerificationAlgorithm::verifyDataFinal");
  const NTXBuffer digest = engineDigest(d_cid, d_data.get());
  // Here the padding is already stripped, so this result can show the DigestInfo but not how the
  // block around it was filled; that is what the raw block further down is for.
  const NTXBuffer unpadded = NTXKRYUtility::decryptData_RSAPKCS(d_key, signature, nullptr, nullptr);
  NTXASNDigestInfo info;
  NTXASNUtility::setDEREncoding(unpadded.get(), info);
  unsigned char* got = nullptr;
  unsigned gotLength = 0;
  asnCheck(info.digest.get_value(got, gotLength));
  // Parameters may be missing or be a NULL. Missing ones pass here, and the last step compares
  // against an encoding for each form.
  const bool withParameters = info.digestAlgorithm.parameters.is_present();
  if (withParameters) {
    NTXASNBuffer encoded;
    NTXASNNull null;
    // The three tests run in order: the field must write out, must read back as a NULL, and the
    // read must leave nothing in the buffer, so a NULL with more bytes behind it is refused.
    if (info.digestAlgorithm.parameters.write(encoded) != 0 || null.read(encoded) != 0 || encoded.length() != 0)
      refused(NTXKRY_ERR_VERIFICATION_FAILED, "Invalid parameter");
  }
  // Tested before the digest, so a signature made with another hash throws instead of returning
  // false.
  if (!info.digestAlgorithm.algorithm.is_equal(digestOid(d_cid), 9))
    refused(NTXKRY_ERR_VERIFICATION_FAILED, "Invalid OID");
  // The compare takes the length from the signature along with the bytes, so a shortened digest
  // does not match.
  if (digest.compare(gotLength, got) != 0) return false;
  // The same signature once more without removal of the padding, because checkBlock needs every
  // byte from the leading zero on.
  const NTXBuffer raw = NTXKRYUtility::decryptData_RSA(d_key, signature, nullptr, nullptr);
  // Both encodings are built from the digest computed here, not from the parsed one, so the block
  // is held against the message itself. checkBlock returns nothing and throws on a mismatch;
  // reaching the next line means it matched.
  checkBlock(raw.get(), NTXRorevazeKRYSignatureAlgorithm::digestInfo(d_cid, digest, true),
             NTXRorevazeKRYSignatureAlgorithm::digestInfo(d_cid, digest, false));
  return true;
}

// Checks that the block is exactly 00 01, FF bytes, 00 and one of the two encodings. With a
// 256-byte block and SHA-256 with NULL, there are 202 FF bytes, i stops at 204 and the tail is 256
// - 204 - 1 = 51 bytes.
void NTXRorevazeKRYVerificationAlgorithm::checkBlock(const NTXASNCBuffer& raw, const NTXBuffer& withNull,
                                                     const NTXBuffer& withoutParameters) {
  const unsigned char* b = raw.data();
  const unsigned n = raw.length();
  // The length is tested first, so neither byte is read from a block that is too short.
  if (n < 2 || b[0] != 0x00 || b[1] != 0x01) refused(NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding");
  // Starts behind the two leading bytes, so i - 2 is the number of FF bytes and cannot wrap below
  // zero. In the test after the loop i == n comes first, which keeps b[i] inside the block when
  // the FF bytes run to its end.
  unsigned i = 2;
  while (i < n && b[i] == 0xFF) ++i;
  // The padding ends at the zero separator, after at least eight FF bytes.
  if (i == n || b[i] != 0x00 || i - 2 < 8 || i + 1 == n) refused(NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding");
  // At least 1, since a separator in the last position has been refused above.
  const unsigned long tail = n - i - 1;
  const unsigned char* t = b + i + 1;
  // The whole tail is compared, so extra bytes behind the digest or another encoding of the same
  // values do not pass, even if the parser accepted them. This mismatch carries the
  // invalid-algorithm code, while the padding checks above use the verification-failed code.
  if (withNull.compare(tail, t) != 0 && withoutParameters.compare(tail, t) != 0)
    refused(NTXKRY_ERR_INVALID_ALGORITHM, "Invalid padding");
}
