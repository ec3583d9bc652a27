// NTXSubjectPublicKeyInfo and NTXPrivateKeyInfo.
#include "kit/pkcs11/src/ntxkeyinfo.h"

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Wraps the ASN.1 structures for public and private key information so that RSA components can be
// read and set directly. Each object holds its key twice: encoded in the inherited field, and
// decoded in d_key, which the component getters and setters use. Decoding refreshes d_key from the
// field, and getDER() writes d_key back into it, so a component that was set reaches the encoded
// field only through getDER(). Copies and assignments pass through DER and then decode the key
// again.
const char kSource[] = "ntxkeyinfo";

// Declares a local object that lives to the end of the enclosing scope, so it can be used once per
// scope.
#define KEYINFO_TRACE(name) NTXTraceSentry keyInfoTrace_(kSource, __LINE__, NTXTRACE_COMP_COMMON, name)

// Takes the caller's line, so the exception points at the ASN.1 call that failed.
void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

// Returns an integer's octets, optionally without leading zeros. DER puts a zero in front of a
// positive number whose top bit is set, so stripping turns 00 C1 22 into C1 22. A value of zero
// strips down to an empty buffer.
NTXBuffer contents(const NTXASNInteger& i, bool strip) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(i.get_value(p, n), __LINE__);
  if (strip)
    while (n > 0 && *p == 0) ++p, --n;
  return NTXBuffer(p, n);
}

void setContents(NTXASNInteger& i, const unsigned char* p, unsigned n) { check(i.set_value(p, n), __LINE__); }

// Takes an unsigned modulus. ASN.1 integers are signed, so C1 22 would read as negative and is
// stored as 00 C1 22, while 7F 01 is stored as it is. The length is tested first because an empty
// value has no first octet.
void setModulusOf(NTXASNInteger& i, const NTXBuffer& value) {
  if (value.getLength() > 0 && (value.getValue()[0] & 0x80) != 0) {
    // The length is given explicitly, since the text starts with a zero octet and would count as
    // empty if measured as a C string.
    NTXBuffer positive("\x00", 1);
    positive.append(value.getLength(), value.getValue());
    setContents(i, positive.getValue(), positive.getLength());
  } else {
    setContents(i, value.getValue(), value.getLength());
  }
}

bool isRSAAlgorithm(const NTXASNAlgorithmID& a) {
  // is_equal needs the number of arcs, hence the division by the element size.
  return a.algorithm.is_equal(NTXASNOID::VALUE_RSA, sizeof NTXASNOID::VALUE_RSA / sizeof(unsigned));
}

// Copies by encoding and decoding again, which carries over the identifier and whatever parameters
// come with it.
void copyAlgorithm(const NTXASNAlgorithmID& from, NTXASNAlgorithmID& to) {
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(from).get(), to);
}

// Replaces the whole algorithm: the parameters become an explicit DER NULL (05 00) whatever the
// arcs are, and earlier parameters are lost.
void setAlgorithmArcs(NTXASNAlgorithmID& a, const unsigned int* arcs, int count) {
  static const unsigned char kNull[] = {0x05, 0x00};
  NTXBuffer null(kNull, 2);
  NTXASNUtility::setDEREncoding(null.get(), a.parameters);
  check(a.algorithm.set_value(arcs, static_cast<unsigned>(count)), __LINE__);
}

}  // namespace

// ---- NTXSubjectPublicKeyInfo

NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo(const NTXASNSubjectPublicKeyInfo& other)
    : NTXASNSubjectPublicKeyInfo(NTXASN_ORDINARY), d_key(new NTXASNRSAPublicKey) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo()");
  // The inherited fields must be decoded first, because decodeKey() reads subjectPublicKey from
  // them.
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(other).get(), *this);
  decodeKey();
}

NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo(const NTXSubjectPublicKeyInfo& other)
    : NTXASNSubjectPublicKeyInfo(NTXASN_ORDINARY), d_key(new NTXASNRSAPublicKey) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo()");
  // Works from other's encoding and not from its d_key; this object's d_key is then built from the
  // copied field.
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(other).get(), *this);
  decodeKey();
}

NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo(const NTXBuffer& der)
    : NTXASNSubjectPublicKeyInfo(NTXASN_ORDINARY), d_key(new NTXASNRSAPublicKey) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo()");
  setDER(der);
}

// Starts without a key: nothing is decoded, and the algorithm, modulus and exponent are expected
// from the setters before getDER().
NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo(NTXASNSecurityType security)
    : NTXASNSubjectPublicKeyInfo(security), d_key(new NTXASNRSAPublicKey) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::NTXSubjectPublicKeyInfo()");
}

NTXSubjectPublicKeyInfo::~NTXSubjectPublicKeyInfo() { KEYINFO_TRACE("NTXSubjectPublicKeyInfo::~NTXSubjectPublicKeyInfo()"); }

NTXSubjectPublicKeyInfo& NTXSubjectPublicKeyInfo::operator=(const NTXASNSubjectPublicKeyInfo& other) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::operator=()");
  // A self-assignment would encode and decode the object into itself, so it returns early.
  if (&other == this) return *this;
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(other).get(), *this);
  decodeKey();
  return *this;
}

NTXSubjectPublicKeyInfo& NTXSubjectPublicKeyInfo::operator=(const NTXSubjectPublicKeyInfo& other) {
  // The cast selects the overload for the base type; without it this operator would call itself
  // without end.
  return *this = static_cast<const NTXASNSubjectPublicKeyInfo&>(other);
}

// Rebuilds d_key from subjectPublicKey. It has to run after every change to the encoded field, or
// the getters would answer from the previous key.
void NTXSubjectPublicKeyInfo::decodeKey() {
  unsigned char* bits = nullptr;
  unsigned count = 0;
  check(subjectPublicKey.get_value(bits, count), __LINE__);
  // A BIT STRING reports its length in bits, so it is rounded up to whole bytes: 2160 bits give
  // 270 bytes.
  NTXBuffer bytes(bits, (count + 7) / 8);
  // A fresh object ensures that nothing of the earlier key remains in it.
  d_key.reset(new NTXASNRSAPublicKey);
  NTXASNUtility::setDEREncoding(bytes.get(), *d_key);
}

bool NTXSubjectPublicKeyInfo::isRSA() const { return isRSAAlgorithm(algorithm); }

// Returns an empty buffer when the algorithm is not RSA, so callers can tell that there is no
// modulus without catching an exception.
NTXBuffer NTXSubjectPublicKeyInfo::getModulus(bool strip) const {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::getModulus()");
  return isRSA() ? contents(d_key->modulus, strip) : NTXBuffer();
}

// Stores the value whatever the algorithm is, but getModulus() shows it only once the algorithm is
// RSA.
void NTXSubjectPublicKeyInfo::setModulus(const NTXBuffer& value) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::setModulus()");
  setModulusOf(d_key->modulus, value);
}

NTXBuffer NTXSubjectPublicKeyInfo::getPublicExponent() const {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::getPublicExponent()");
  return isRSA() ? contents(d_key->publicExponent, false) : NTXBuffer();
}

void NTXSubjectPublicKeyInfo::setPublicExponent(const NTXBuffer& value) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::setPublicExponent()");
  // Leading zeros are dropped, so 00 01 00 01 is stored as 01 00 01. An empty value skips the loop
  // and is stored with length 0.
  const unsigned char* p = value.getValue();
  unsigned n = value.getLength();
  // An exponent of zeros alone keeps one zero octet.
  while (n > 1 && *p == 0) ++p, --n;
  setContents(d_key->publicExponent, p, n);
}

// Fills the caller's object and returns that same object, so the call can be used inside an
// expression.
NTXASNAlgorithmID& NTXSubjectPublicKeyInfo::getAlgorithm(NTXASNAlgorithmID& out) const {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::getAlgorithm()");
  copyAlgorithm(algorithm, out);
  return out;
}

void NTXSubjectPublicKeyInfo::setAlgorithm(const NTXASNAlgorithmID& in) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::setAlgorithm()");
  copyAlgorithm(in, algorithm);
}

void NTXSubjectPublicKeyInfo::setAlgorithm(const unsigned int* arcs, int count) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::setAlgorithm()");
  setAlgorithmArcs(algorithm, arcs, count);
}

// Not const, because it first writes d_key into subjectPublicKey. Encoding the outer structure
// before that step would give out the old key.
NTXBuffer NTXSubjectPublicKeyInfo::getDER() {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::getDER()");
  const NTXBuffer key = NTXASNUtility::getDEREncoding(*d_key);
  // Converts the length back to bits, the reverse of decodeKey(): 270 bytes become 2160 bits.
  check(subjectPublicKey.set_value(const_cast<unsigned char*>(key.getValue()), key.getLength() * 8), __LINE__);
  return NTXASNUtility::getDEREncoding(*this);
}

void NTXSubjectPublicKeyInfo::setDER(const NTXBuffer& der) {
  KEYINFO_TRACE("NTXSubjectPublicKeyInfo::setDER()");
  NTXASNUtility::setDEREncoding(der.get(), *this);
  // Brings d_key into line with the structure just read.
  decodeKey();
}

// ---- NTXPrivateKeyInfo

NTXPrivateKeyInfo::NTXPrivateKeyInfo(const NTXASNPrivateKeyInfo& other)
    : NTXASNPrivateKeyInfo(NTXASN_ORDINARY), d_key(new NTXASNRSAPrivateKey(NTXASN_SENSITIVE)) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::NTXPrivateKeyInfo()");
  // Gives the version a value before decoding, which then supplies the one from the source.
  check(version.set_value(0L), __LINE__);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(other).get(), *this);
  decodeKey();
}

NTXPrivateKeyInfo::NTXPrivateKeyInfo(const NTXPrivateKeyInfo& other)
    : NTXASNPrivateKeyInfo(NTXASN_ORDINARY), d_key(new NTXASNRSAPrivateKey(NTXASN_SENSITIVE)) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::NTXPrivateKeyInfo()");
  check(version.set_value(0L), __LINE__);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(other).get(), *this);
  decodeKey();
}

NTXPrivateKeyInfo::NTXPrivateKeyInfo(const NTXBuffer& der)
    : NTXASNPrivateKeyInfo(NTXASN_ORDINARY), d_key(new NTXASNRSAPrivateKey(NTXASN_SENSITIVE)) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::NTXPrivateKeyInfo()");
  check(version.set_value(0L), __LINE__);
  setDER(der);
}

// Neither version will come from a decode here, so both are set: the outer one of the key
// information and the inner one of the RSA key, where 0 means a key with two primes.
NTXPrivateKeyInfo::NTXPrivateKeyInfo(NTXASNSecurityType security)
    : NTXASNPrivateKeyInfo(security), d_key(new NTXASNRSAPrivateKey(NTXASN_SENSITIVE)) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::NTXPrivateKeyInfo()");
  check(version.set_value(0L), __LINE__);
  check(d_key->version.set_value(0L), __LINE__);
}

NTXPrivateKeyInfo::~NTXPrivateKeyInfo() { KEYINFO_TRACE("NTXPrivateKeyInfo::~NTXPrivateKeyInfo()"); }

NTXPrivateKeyInfo& NTXPrivateKeyInfo::operator=(const NTXASNPrivateKeyInfo& other) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::operator=()");
  // Emptying first would lose a self-assigned key's version and attributes.
  if (&other == this) return *this;
  check(version.set_value(0L), __LINE__);
  // empty() clears the attributes and returns a code to check; it is not a question. The old
  // attributes are dropped before the new content is read.
  check(attributes.empty(), __LINE__);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(other).get(), *this);
  decodeKey();
  return *this;
}

NTXPrivateKeyInfo& NTXPrivateKeyInfo::operator=(const NTXPrivateKeyInfo& other) {
  // Forwards to the base-type overload, which holds the self-assignment test; the cast prevents
  // endless recursion.
  return *this = static_cast<const NTXASNPrivateKeyInfo&>(other);
}

// Counterpart of the public class's decodeKey(). The field is an OCTET STRING, so n already counts
// bytes and needs no conversion from bits.
void NTXPrivateKeyInfo::decodeKey() {
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(privateKey.get_value(p, n), __LINE__);
  NTXBuffer bytes(p, n);
  // The buffer holds the private key in clear, so it is marked before anything else is done with
  // it.
  bytes.setSensitiveData();
  d_key.reset(new NTXASNRSAPrivateKey(NTXASN_SENSITIVE));
  NTXASNUtility::setDEREncoding(bytes.get(), *d_key);
}

bool NTXPrivateKeyInfo::isRSA() const { return isRSAAlgorithm(privateKeyAlgorithm); }

// The common gate for the component getters: an algorithm other than RSA gives an empty buffer for
// each of them.
NTXBuffer NTXPrivateKeyInfo::number(const NTXASNInteger& i, bool strip) const {
  return isRSA() ? contents(i, strip) : NTXBuffer();
}

NTXBuffer NTXPrivateKeyInfo::getModulus(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getModulus()");
  return number(d_key->modulus, strip);
}

// Offers no stripping, so a leading zero octet in the stored exponent is returned too.
NTXBuffer NTXPrivateKeyInfo::getPublicExponent() const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getPublicExponent()");
  return number(d_key->publicExponent, false);
}

// With strip false the result can be one octet longer than the number itself, because of the sign
// octet; ask for stripping where a fixed width is needed.
NTXBuffer NTXPrivateKeyInfo::getPrivateExponent(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getPrivateExponent()");
  return number(d_key->privateExponent, strip);
}

NTXBuffer NTXPrivateKeyInfo::getPrime1(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getPrime1()");
  return number(d_key->prime1, strip);
}

NTXBuffer NTXPrivateKeyInfo::getPrime2(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getPrime2()");
  return number(d_key->prime2, strip);
}

// The private exponent reduced modulo prime1 - 1, used for the faster Chinese remainder
// computation; getExponent2() is the same for prime2.
NTXBuffer NTXPrivateKeyInfo::getExponent1(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getExponent1()");
  return number(d_key->exponent1, strip);
}

NTXBuffer NTXPrivateKeyInfo::getExponent2(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getExponent2()");
  return number(d_key->exponent2, strip);
}

// The inverse of prime2 modulo prime1, so the two primes are not interchangeable.
NTXBuffer NTXPrivateKeyInfo::getCoefficient(bool strip) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getCoefficient()");
  return number(d_key->coefficient, strip);
}


// Adds the sign octet when the top bit is set; the other setters of this class pass their octets
// on as they come.
void NTXPrivateKeyInfo::setModulus(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setModulus()");
  setModulusOf(d_key->modulus, v);
}

// Unlike the public class's setter, this one strips nothing: 00 01 00 01 is passed on with all
// four octets.
void NTXPrivateKeyInfo::setPublicExponent(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setPublicExponent()");
  setContents(d_key->publicExponent, v.getValue(), v.getLength());
}

void NTXPrivateKeyInfo::setPrivateExponent(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setPrivateExponent()");
  setContents(d_key->privateExponent, v.getValue(), v.getLength());
}

// The components are stored independently. Changing a prime does not recompute the modulus,
// exponents or coefficient, so the caller must supply a matching set.
void NTXPrivateKeyInfo::setPrime1(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setPrime1()");
  setContents(d_key->prime1, v.getValue(), v.getLength());
}

void NTXPrivateKeyInfo::setPrime2(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setPrime2()");
  setContents(d_key->prime2, v.getValue(), v.getLength());
}

void NTXPrivateKeyInfo::setExponent1(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setExponent1()");
  setContents(d_key->exponent1, v.getValue(), v.getLength());
}

void NTXPrivateKeyInfo::setExponent2(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setExponent2()");
  setContents(d_key->exponent2, v.getValue(), v.getLength());
}

void NTXPrivateKeyInfo::setCoefficient(const NTXBuffer& v) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setCoefficient()");
  setContents(d_key->coefficient, v.getValue(), v.getLength());
}


NTXASNAlgorithmID& NTXPrivateKeyInfo::getAlgorithm(NTXASNAlgorithmID& out) const {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getAlgorithm()");
  copyAlgorithm(privateKeyAlgorithm, out);
  return out;
}

void NTXPrivateKeyInfo::setAlgorithm(const NTXASNAlgorithmID& in) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setAlgorithm()");
  copyAlgorithm(in, privateKeyAlgorithm);
}

// Also resets the parameters to NULL, as setAlgorithmArcs() does for the public class.
void NTXPrivateKeyInfo::setAlgorithm(const unsigned int* arcs, int count) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setAlgorithm()");
  setAlgorithmArcs(privateKeyAlgorithm, arcs, count);
}

// Encodes the inner key, stores it in privateKey and only then encodes the whole; in another order
// the result would carry the previous key.
NTXBuffer NTXPrivateKeyInfo::getDER() {
  KEYINFO_TRACE("NTXPrivateKeyInfo::getDER()");
  NTXBuffer key = NTXASNUtility::getDEREncoding(*d_key);
  key.setSensitiveData();
  check(privateKey.set_value(key.getValue(), key.getLength()), __LINE__);
  // The output always has version 0, even if a decoded structure brought another value.
  check(version.set_value(0L), __LINE__);
  return NTXASNUtility::getDEREncoding(*this);
}

void NTXPrivateKeyInfo::setDER(const NTXBuffer& der) {
  KEYINFO_TRACE("NTXPrivateKeyInfo::setDER()");
  NTXASNUtility::setDEREncoding(der.get(), *this);
  // Needed after each read, as the getters look only at d_key.
  decodeKey();
}
