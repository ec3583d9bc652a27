// The PKCS#12 structures and the blob lists of NTXASNPFX.
#include "kit/core/kry/ntxasnpkcs12.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"

namespace {

// Converts between a password-protected PKCS#12 file and three lists of blobs: certificates, plain
// private keys and encrypted private keys. Decoding reads the outer structure, checks version and
// MAC, then opens each safe and turns its bags into blobs. Encoding goes the other way: blobs
// become bags, bags become one or two safes, and sealSafes puts a MAC over them and assembles the
// bytes. The lists stand beside the ASN.1 value and are not part of its DER, so clearing, copying
// and encoding must handle both. Values move between types by being written as DER and read back,
// and low-level error codes mostly become NTXASNException through small helpers.
const char kSource[] = "ntxasnpkcs12";

// Copy by DER; a failure is reported under this file's name.  sensitive: through a
// buffer wiped on release, whatever marks the source holds.
void copy(const NTXASNObject& from, NTXASNObject& to, bool sensitive = false) {
  try {
    // The caller decides this, because a source object may lack the sensitive mark although its
    // content is a private key.
    if (sensitive) {
      NTXASNBuffer der(NTXASN_SENSITIVE);
      if (const int rc = from.write(der); rc != 0) throw NTXASNException(kSource, __LINE__, rc, "");
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(der.get_storage(), der.get_length()), to);
      return;
    }
    const NTXBuffer der = NTXASNUtility::getDEREncoding(from);
    NTXASNUtility::setDEREncoding(der.get(), to);
  } catch (const NTXException& e) {
    // Keeps the error code but replaces the source name and drops the message, so callers can rely
    // on the code alone.
    throw NTXASNException(kSource, __LINE__, e.getError(), "");
  }
}

// DER in and out, a failure reported under this file's name.
NTXBuffer derOf(const NTXASNObject& object) {
  try {
    return NTXASNUtility::getDEREncoding(object);
  } catch (const NTXException& e) {
    throw NTXASNException(kSource, __LINE__, e.getError(), "");
  }
}

void readInto(const NTXASNCBuffer& bytes, NTXASNObject& target) {
  try {
    NTXASNUtility::setDEREncoding(bytes, target);
  } catch (const NTXException& e) {
    throw NTXASNException(kSource, __LINE__, e.getError(), "");
  }
}

// The item member of each blob type.
NTXASNObject* firstMember(NTXASNP12CertificateBlob& b) { return &b.certificate; }
// These overloads let add pick the item member from the blob's type at compile time.
NTXASNObject* firstMember(NTXASNP12PrivateKeyInfoBlob& b) { return &b.privateKeyInfo; }
NTXASNObject* firstMember(NTXASNP12EncryptedPrivateKeyInfoBlob& b) { return &b.encryptedPrivateKeyInfo; }

// The order of registration is the order of the fields in the SEQUENCE: item, name, key id. Name
// and id are optional so that a blob without them still encodes and reads back.
template <class Blob>
void registerBlob(Blob& b, NTXASNObject& item) {
  b.friendlyName.set_optional(true);
  b.localKeyId.set_optional(true);
  b.register_child(&item);
  b.register_child(&b.friendlyName);
  b.register_child(&b.localKeyId);
}

// Builds the whole blob before touching the list, so a copy that throws leaves the list as it was.
// The blob is released only after push_back has returned, which keeps it owned if the insertion
// throws.
template <class Blob, class Item>
void add(NTXASNObjectContainer& list, const Item& item, const NTXASNBMPString& name, const NTXASNOctetString& id,
         NTXASNSecurityType security) {
  std::unique_ptr<Blob> blob(new Blob(security));
  copy(item, *firstMember(*blob), security == NTXASN_SENSITIVE);
  // An absent name or id is left unset instead of copied, since an absent value has no DER to go
  // through.
  if (name.is_present()) copy(name, blob->friendlyName);
  if (id.is_present()) copy(id, blob->localKeyId);
  list.push_back(blob.get());
  blob.release();
}

// Appends clones to the target without emptying it first, so calling a getter twice with one
// container gives every blob twice. Each clone takes the security of its source blob, and a
// sensitive one passes through the wiped buffer.
template <class Blob>
void copyAll(const NTXASNObjectContainer& from, NTXASNObjectContainer& to) {
  for (uint64_t i = 0; i < from.size(); ++i) {
    // The cast is unchecked. It holds because each list of NTXASNPFX is filled with a single blob
    // type, which must match the template argument here.
    const Blob& b = *static_cast<const Blob*>(from[i]);
    std::unique_ptr<Blob> blob(new Blob(b.get_secure()));
    copy(b, *blob, b.get_secure() == NTXASN_SENSITIVE);
    to.push_back(blob.get());
    blob.release();
  }
}

// Each blob leaves the list before it is deleted, so the list does not hold a dangling pointer at
// any step.
void freeAll(NTXASNObjectContainer& list) {
  while (NTXASNObject* o = list.pop_back()) delete o;
}

// Removes from the end, so the oldest entries stay. With 5 entries and a count of 3, the last 2
// go; a count at or above the size changes nothing.
void freeAfter(NTXASNObjectContainer& list, uint64_t count) {
  while (list.size() > count) delete list.pop_back();
}

}  // namespace

NTXASNMACData::NTXASNMACData(NTXASNSecurityType security)
    : NTXASNSequence(security), mac(security), macSalt(security), iterations(security) {
  // A file may leave the iteration count out, and it then reads as 1.
  iterations.set_default_value(1L);
  register_child(&mac);
  register_child(&macSalt);
  register_child(&iterations);
}
NTXASNMACData::~NTXASNMACData() {}

NTXASNContents::NTXASNContents(NTXASNSecurityType security) : NTXASNSequenceOf<NTXASNContentInfo>(security) {}

// The security level reaches the bag value alone, as that is where a key can sit; the type and the
// attributes are ordinary data.
NTXASNSafeBag::NTXASNSafeBag(NTXASNSecurityType security)
    : NTXASNSequence(security), bagId(NTXASN_ORDINARY), bagValue(security), bagAttributes(NTXASN_ORDINARY) {
  bagAttributes.set_optional(true);
  register_child(&bagId);
  register_child(&bagValue);
  register_child(&bagAttributes);
}
NTXASNSafeBag::~NTXASNSafeBag() {}

NTXASNSafeContents::NTXASNSafeContents(NTXASNSecurityType security) : NTXASNSequenceOf<NTXASNSafeBag>(security) {}

NTXASNCertBag::NTXASNCertBag(NTXASNSecurityType security)
    : NTXASNSequence(security), certId(NTXASN_ORDINARY), certValue(security) {
  register_child(&certId);
  register_child(&certValue);
}
NTXASNCertBag::~NTXASNCertBag() {}

NTXASNPKCS12PBEParams::NTXASNPKCS12PBEParams(NTXASNSecurityType security)
    : NTXASNSequence(security), salt(security), iterations(security) {
  register_child(&salt);
  register_child(&iterations);
}
NTXASNPKCS12PBEParams::~NTXASNPKCS12PBEParams() {}

NTXASNP12FriendlyNames::NTXASNP12FriendlyNames(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNBMPString>(security) {}
NTXASNP12KeyIDs::NTXASNP12KeyIDs(NTXASNSecurityType security) : NTXASNSetOf<NTXASNOctetString>(security) {}

NTXASNP12CertificateBlob::NTXASNP12CertificateBlob(NTXASNSecurityType security)
    : NTXASNSequence(security), certificate(security), friendlyName(security), localKeyId(security) {
  registerBlob(*this, certificate);
}
NTXASNP12CertificateBlob::~NTXASNP12CertificateBlob() {}

// Differs from the other two blobs: the key takes the given security, while the name and key id
// stay ordinary even when the key is sensitive.
NTXASNP12PrivateKeyInfoBlob::NTXASNP12PrivateKeyInfoBlob(NTXASNSecurityType security)
    : NTXASNSequence(security), privateKeyInfo(security), friendlyName(NTXASN_ORDINARY),
      localKeyId(NTXASN_ORDINARY) {
  registerBlob(*this, privateKeyInfo);
}
NTXASNP12PrivateKeyInfoBlob::~NTXASNP12PrivateKeyInfoBlob() {}

NTXASNP12EncryptedPrivateKeyInfoBlob::NTXASNP12EncryptedPrivateKeyInfoBlob(NTXASNSecurityType security)
    : NTXASNSequence(security), encryptedPrivateKeyInfo(security), friendlyName(security), localKeyId(security) {
  registerBlob(*this, encryptedPrivateKeyInfo);
}
NTXASNP12EncryptedPrivateKeyInfoBlob::~NTXASNP12EncryptedPrivateKeyInfoBlob() {}

NTXASNP12CertificateBlobContainer::~NTXASNP12CertificateBlobContainer() {}
NTXASNP12PrivateKeyInfoBlobContainer::~NTXASNP12PrivateKeyInfoBlobContainer() {}
NTXASNP12EncryptedPrivateKeyInfoBlobContainer::~NTXASNP12EncryptedPrivateKeyInfoBlobContainer() {}

namespace {
// One counter for the whole process, so that stamps from different NTXASNPFX objects differ as
// well.
std::atomic<uint64_t> s_stamps{0};
}  // namespace

// Gives the object a new number whenever its lists may have changed. The atomic add alone makes
// numbers distinct across threads; relaxed order suffices because no other data is published
// through it. The first stamp is 1.
void NTXASNPFX::restamp() { d_stamp = s_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }

// The three lists are not registered as children, so write and read ignore them. Only encode and
// decode carry data between the lists and the registered fields.
NTXASNPFX::NTXASNPFX(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), authSafe(NTXASN_ORDINARY), macData(NTXASN_ORDINARY),
      d_certificates(NTXOWNERSHIP_OWNER), d_privateKeys(NTXOWNERSHIP_OWNER),
      d_encryptedPrivateKeys(NTXOWNERSHIP_OWNER) {
  restamp();
  // Optional so that a file without a MAC can still be read as a structure; validateMAC then turns
  // it down.
  macData.set_optional(true);
  register_child(&version);
  register_child(&authSafe);
  register_child(&macData);
}

NTXASNPFX::~NTXASNPFX() {}

int NTXASNPFX::addCert(const NTXASNx509Certificate& certificate, const NTXASNBMPString& friendlyName,
                       const NTXASNOctetString& localKeyId) {
  add<NTXASNP12CertificateBlob>(d_certificates, certificate, friendlyName, localKeyId, NTXASN_ORDINARY);
  // Comes after the add, so an add that throws leaves the stamp alone. The return value is 0 on
  // success, and failures arrive as exceptions.
  restamp();
  return 0;
}

int NTXASNPFX::addPrivateKey(const NTXASNPrivateKeyInfo& key, const NTXASNBMPString& friendlyName,
                             const NTXASNOctetString& localKeyId) {
  // The sensitive mark sends the key through a wiped buffer, in this copy and in later ones made
  // by copyAll.
  add<NTXASNP12PrivateKeyInfoBlob>(d_privateKeys, key, friendlyName, localKeyId, NTXASN_SENSITIVE);
  restamp();
  return 0;
}

int NTXASNPFX::addEncryptedPrivateKey(const NTXASNEncryptedPrivateKeyInfo& key, const NTXASNBMPString& friendlyName,
                                      const NTXASNOctetString& localKeyId) {
  // The key is already encrypted, so it is treated as ordinary data.
  add<NTXASNP12EncryptedPrivateKeyInfoBlob>(d_encryptedPrivateKeys, key, friendlyName, localKeyId, NTXASN_ORDINARY);
  restamp();
  return 0;
}

int NTXASNPFX::getCerts(NTXASNP12CertificateBlobContainer& out) const {
  copyAll<NTXASNP12CertificateBlob>(d_certificates, out);
  return 0;
}

int NTXASNPFX::getPrivateKeys(NTXASNP12PrivateKeyInfoBlobContainer& out) const {
  copyAll<NTXASNP12PrivateKeyInfoBlob>(d_privateKeys, out);
  return 0;
}

int NTXASNPFX::getEncryptedPrivateKeys(NTXASNP12EncryptedPrivateKeyInfoBlobContainer& out) const {
  copyAll<NTXASNP12EncryptedPrivateKeyInfoBlob>(d_encryptedPrivateKeys, out);
  return 0;
}

void NTXASNPFX::truncate(uint64_t certCount, uint64_t keyCount, uint64_t encryptedKeyCount) {
  // Compared before anything is removed, because afterwards the sizes no longer tell whether there
  // was a change. A call that removes nothing keeps the stamp.
  if (d_certificates.size() > certCount || d_privateKeys.size() > keyCount ||
      d_encryptedPrivateKeys.size() > encryptedKeyCount)
    restamp();
  freeAfter(d_certificates, certCount);
  freeAfter(d_privateKeys, keyCount);
  freeAfter(d_encryptedPrivateKeys, encryptedKeyCount);
}

NTXASNPFX* NTXASNPFX::duplicate() const {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_ASN, "NTXASNPFX::duplicate");
  std::unique_ptr<NTXASNPFX> copyOf(new NTXASNPFX(get_secure()));
  // The lists can be filled without the value having been set by encode or decode. There is then
  // no DER to copy, and the lists alone are taken over.
  if (is_valid(true)) copy(*this, *copyOf);
  // Needed on top of the DER copy, which does not contain the lists. The new object got its own
  // stamp in its constructor, so it does not share the stamp of its source.
  copyAll<NTXASNP12CertificateBlob>(d_certificates, copyOf->d_certificates);
  copyAll<NTXASNP12PrivateKeyInfoBlob>(d_privateKeys, copyOf->d_privateKeys);
  copyAll<NTXASNP12EncryptedPrivateKeyInfoBlob>(d_encryptedPrivateKeys, copyOf->d_encryptedPrivateKeys);
  copyOf->d_macIterations = d_macIterations;
  copyOf->d_safeIterations = d_safeIterations;
  return copyOf.release();
}

void NTXASNPFX::clear() {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_ASN, "NTXASNPFX::clear");
  emptyi();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  // Clearing the ASN.1 value does not reach the lists, so they are emptied one by one.
  freeAll(d_certificates);
  freeAll(d_privateKeys);
  freeAll(d_encryptedPrivateKeys);
  restamp();
}

// ---- Password-based decoding and encoding ----

namespace {

using O = NTXASNOID;

// An encrypted safe's algorithm that no row of the decoder handles.
const int kUnsupportedSafe = 82313249;
// The count used for both the MAC and the encrypted safe when the caller of encode names none.
const long kIterations = 1024;
// In bytes; used for the MAC salt and, separately, for the salt of the encrypted safe.
const unsigned kSaltLength = 8;

void check(int rc) {
  // __LINE__ here is the line of this helper, so the exception's code, not its line, tells which
  // call failed.
  if (rc != 0) throw NTXASNException(kSource, __LINE__, rc, "");
}

// Copy by DER through an ordinary buffer, for values that hold nothing sensitive.
void copyOrdinary(const NTXASNObject& from, NTXASNObject& to) {
  NTXASNBuffer der;
  check(from.write(der));
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  check(to.read(cursor));
}

// Expands to two arguments, the array of arcs and their number, so it fits calls taking a pointer
// and a count as well as two neighbouring fields of an initialiser. VALUE_name must be a real
// array for the sizeof to count its elements.
#define NTXASN_OID(name) O::VALUE_##name, sizeof O::VALUE_##name / sizeof(unsigned)

// The password's bytes as 00 b pairs, then 00 00; an empty password stays empty.
NTXBuffer convertP12Password(const NTXBuffer& raw) {
  // Returned before the conversion, which would otherwise add the closing 00 00 and so derive a
  // different key.
  if (raw.getLength() == 0) {
    NTXBuffer empty;
    empty.setSensitiveData();
    return empty;
  }
  // For example, "ab" becomes 00 61 00 62 00 00.
  return NTXKRYUtility::getVirtualPassword(raw);
}

NTXBuffer p12Password(const char* password) {
  return convertP12Password(NTXKRYUtility::getPasswordAsBuffer(password));
}

NTXBuffer sensitiveBuffer() {
  NTXBuffer b;
  b.setSensitiveData();
  return b;
}

// The DER of o in a sensitive buffer.
NTXBuffer sensitiveDer(const NTXASNObject& o) {
  NTXASNBuffer* out = new NTXASNBuffer(NTXASN_SENSITIVE);
  const int rc = o.write(*out);
  // The buffer takes over the allocation before rc is checked, so a failed write neither leaks it
  // nor leaves partial key bytes in an unmarked buffer.
  NTXBuffer b(out);
  b.setSensitiveData();
  check(rc);
  return b;
}

// A count of the file, refused above the process-wide limit before it is derived with:
// a hostile file must not hold the process in a derivation of billions of rounds.  A
// count below 1 gives a single round.
int64_t boundedIterations(const NTXASNInteger& n) {
  int64_t count = 0;
  try {
    count = ntxkry::iterationsOf(n);
  } catch (const NTXException& e) {
    throw NTXASNException(kSource, __LINE__, e.getError(), "");
  }
  // The test for a positive count must come first: cast to unsigned, -5 would be huge and be
  // refused, while here it falls through and becomes 1.
  if (count > 0 && static_cast<uint64_t>(count) > NTXKRYUtility::getIterationLimit())
    throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  return count < 1 ? 1 : count;
}

void traceMessage(const char* text, unsigned long line) {
  if (!ntxdiag_isTracing(NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE)) return;
  ntxdiag_write(NTXTRACE_COMP_DIR, kSource, line, NTXTRACE_TYPE_MESSAGE, text, std::strlen(text));
}

// The octets of a data content (the data alternative selected).
NTXASNCBuffer dataOf(const NTXASNContentInfo& info) {
  // Alternative 0 is plain data and alternative 1 encrypted data, the same indexes the encoder
  // passes to select. The result points at the octets held by info, so info must outlive it and
  // stay unchanged.
  if (!info.content.is_present() || info.content.inner.selected() != 0)
    throw NTXASNException(kSource, __LINE__, ASN_VALUE_NOT_SET, "");
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  check(info.content.inner.data.get_value(bytes, length));
  return NTXASNCBuffer(bytes, length);
}

void setAttribute(NTXASNAttributes& attributes, const unsigned* arcs, unsigned count, const NTXASNObject& values) {
  // The typed value set is written as DER and read into the attribute's generic one, which lets
  // names and key ids share this helper.
  NTXASNAttribute* a = attributes.add_child();
  if (!a) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  check(a->type.set_value(arcs, count));
  copy(values, a->values);
}

// The blob's name and key id as the bag's attributes.
template <class Blob>
void addAttributes(NTXASNSafeBag& bag, const Blob& blob) {
  if (blob.friendlyName.is_present()) {
    // An attribute's values form a SET even when there is just one, so the name is wrapped in a
    // set of one element.
    NTXASNP12FriendlyNames names;
    NTXASNBMPString* n = names.add_child();
    if (!n) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
    copy(blob.friendlyName, *n);
    setAttribute(bag.bagAttributes, NTXASN_OID(PKCS9friendlyName), names);
  }
  if (blob.localKeyId.is_present()) {
    NTXASNP12KeyIDs ids;
    NTXASNOctetString* id = ids.add_child();
    if (!id) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
    copy(blob.localKeyId, *id);
    setAttribute(bag.bagAttributes, NTXASN_OID(PKCS9localKeyID), ids);
  }
}

// Reads the first value of an attribute's value set (a SET, given as its DER) into
// target; the values after it are not looked at.  False when the set is no SET, is
// empty or its first value does not read as target's type.
bool readFirstValue(const NTXBuffer& values, NTXASNObject& target) {
  const unsigned char* p = values.getValue();
  unsigned left = static_cast<unsigned>(values.getLength());
  unsigned tag = 0, length = 0;
  int constructed = 0, cls = 0, definite = 0;
  // Tag 17 in the universal class, constructed, is a SET. Both helper calls move p and left
  // forward, so p ends at the first byte of the content.
  if (ntxasn_GetType(&p, &left, &tag, &constructed, &cls) != 0 || tag != 17 || cls != 0 || !constructed) return false;
  if (ntxasn_GetLength(&p, &left, &definite, &length) != 0) return false;
  // A definite length cuts the view to the set's own content; an indefinite one leaves it running
  // to the end. For 31 03 04 01 07, left becomes 3 and the value read is the octet string 07.
  if (definite) {
    if (length > left) return false;
    left = length;
  }
  // Catches both forms of an empty set: 31 00 leaves no bytes, and 31 80 00 00 leaves just the
  // end-of-contents mark.
  if (left == 0 || (left >= 2 && p[0] == 0 && p[1] == 0)) return false;
  NTXASNCBuffer cursor(p, left);
  return target.read(cursor) == 0 && target.is_present();
}

NTXASNSafeBag* newBag(NTXASNSafeContents& contents, const unsigned* arcs, unsigned count) {
  NTXASNSafeBag* bag = contents.add_child();
  if (!bag) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  check(bag->bagId.set_value(arcs, count));
  return bag;
}

// The encryption rows of the encoder.
struct Encryption {
  int type;
  const unsigned* arcs;
  unsigned count;
};
// The first two rows write the same identifier, so a file encoded under either type looks alike to
// a decoder. A new row also needs its own branch in encodeP12EncryptedData, whose last branch
// takes all remaining types as RC4.
const Encryption kEncryptions[] = {
    {O::pkcs12OfflineTransportMode, NTXASN_OID(PKCS12pbeWithSHA1And128BitRC4)},
    {O::PKCS12pbeWithSHA1And128BitRC4, NTXASN_OID(PKCS12pbeWithSHA1And128BitRC4)},
    {O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, NTXASN_OID(PKCS12pbeWithSHAAnd3KeyTripleDESCBC)},
    {O::PKCS12pbeWithSHAAnd40BitRC2CBC, NTXASN_OID(PKCS12pbeWithSHAAnd40BitRC2CBC)},
};

const Encryption* encryptionOf(int type) {
  for (const Encryption& e : kEncryptions)
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace

int NTXASNPFX::validateVersion() const {
  long v = 0;
  const int rc = version.get_value(v);
  // A missing version is returned as a code while other read errors throw; decode turns any
  // nonzero result into an exception. Version 3 is the one accepted.
  if (rc == ASN_VALUE_NOT_SET) return rc;
  check(rc);
  return v == 3 ? 0 : ASN_PKCS12_BAD_VERSION;
}

// Derives key bytes as PKCS#12 prescribes: a block filled with the purpose byte id, then the
// repeated salt and password, is hashed over and over, and each further output block starts from
// an altered input. Digest, salt and count come from macData, so these must be set before the
// call. The password must already be in its two-byte form.
NTXBuffer NTXASNPFX::computeP12Key(const NTXBuffer& password, unsigned char id, int length) const {
  // A negative length would turn into a huge unsigned block count further down.
  if (length < 0) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  const NTXKRYAlgorithmFactory* provider = NTXKRYCompositeAlgorithmFactory::getDefaultImpl();
  NTXKRYDigestAlgorithm* made = nullptr;
  unsigned u = 0;
  if (macData.mac.digestAlgorithm.algorithm.is_equal(NTXASN_OID(SHA1DigestAlgorithm))) {
    // u is the digest's output size in bytes and sets how many blocks are needed.
    u = 20;
    made = provider ? provider->make_SHA1_DigestAlgorithm() : nullptr;
  } else if (macData.mac.digestAlgorithm.algorithm.is_equal(NTXASN_OID(MD5DigestAlgorithm))) {
    u = 16;
    made = provider ? provider->make_MD5_DigestAlgorithm() : nullptr;
  } else {
    throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  }
  std::unique_ptr<NTXKRYDigestAlgorithm> h(made);
  // Reached with null when there is no default provider or it does not make this digest.
  if (!h) throw NTXKRYException(kSource, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  const unsigned v = 64;
  const int64_t c = boundedIterations(macData.iterations);
  unsigned char* salt = nullptr;
  unsigned saltLength = 0;
  check(macData.macSalt.get_value(salt, saltLength));

  // I = S then P, each repeated to a multiple of 64 bytes.
  const unsigned sLength = (saltLength + v - 1) / v * v;
  // Rounds up to whole blocks of 64: a salt of 8 bytes and a password of 6 give 64 each, 128
  // together. An empty password gives 0.
  const unsigned pLength = (password.getLength() + v - 1) / v * v;
  const unsigned iLength = sLength + pLength;
  // The extra byte keeps the allocation non-empty when salt and password are both empty.
  std::unique_ptr<unsigned char[]> work(new unsigned char[iLength + 1]);
  // With an empty salt sLength is 0 and the body does not run, so the remainder by zero is not
  // evaluated. The password loop relies on the same thing.
  for (unsigned k = 0; k < sLength; ++k) work[k] = salt[k % saltLength];
  for (unsigned k = 0; k < pLength; ++k) work[sLength + k] = password.getValue()[k % password.getLength()];
  unsigned char d[64];
  std::memset(d, id, sizeof d);

  NTXBuffer key = sensitiveBuffer();
  NTXASNBuffer out(NTXASN_SENSITIVE);
  // Rounds up: 20 bytes of SHA-1 output need (20 + 19) / 20 = 1 block, while 24 bytes need 2.
  const unsigned blocks = (static_cast<unsigned>(length) + u - 1) / u;
  for (unsigned block = 0; block < blocks; ++block) {
    h->digestDataInit();
    h->digestDataUpdate(NTXASNCBuffer(d, v));
    if (iLength) h->digestDataUpdate(NTXASNCBuffer(work.get(), iLength));
    NTXBuffer a = h->digestDataFinal();
    a.setSensitiveData();
    // Starts at 1 because the digest above was the first round; a count of 1 skips the loop and
    // 1024 runs it 1023 times.
    for (int64_t r = 1; r < c; ++r) {
      a = h->digestData(a.get());
      a.setSensitiveData();
    }
    out.append(a.getValue(), a.getLength());
    // The input is altered only when another block follows, so a 20-byte MAC key under SHA-1 does
    // not get here.
    if (block + 1 < blocks) {
      unsigned char b[64];
      // Repeats the digest to fill 64 bytes; with 20 bytes, b[20] is again the first byte and
      // b[63] the fourth.
      for (unsigned k = 0; k < v; ++k) b[k] = a.getValue()[k % a.getLength()];
      for (unsigned j = 0; j < iLength; j += v) {
        // Adds b plus 1 to each 64-byte block as a big-endian number, with the 1 supplied as the
        // starting carry. From the last byte, ff + 01 + 1 = 0x101 stores 01 and carries 1. The
        // carry out of the first byte is dropped, as the sum is taken modulo 2^512.
        unsigned carry = 1;
        for (int k = static_cast<int>(v) - 1; k >= 0; --k) {
          carry += work[j + k] + b[k];
          work[j + k] = static_cast<unsigned char>(carry);
          carry >>= 8;
        }
      }
      std::memset(b, 0, sizeof b);
    }
  }
  // The work area holds repeated copies of the password, so it is overwritten before being freed.
  std::memset(work.get(), 0, iLength + 1);
  // The blocks hold at least length bytes, and what lies beyond is discarded.
  key.assign(static_cast<unsigned long>(length), out.get_storage());
  return key;
}

// Reports a refusal through its return value, but a broken or absent field that it must read still
// throws. decode calls this before opening any safe.
int NTXASNPFX::validateMAC(const NTXBuffer& password) const {
  if (!macData.is_present()) {
    traceMessage("NTXASNPFX::validateMAC we have no MAC", __LINE__);
    // A file without a MAC gets the same code as a wrong password, since nothing in it can confirm
    // the password.
    return ASN_PKCS12_BAD_PASSWORD;
  }
  if (!authSafe.contentType.is_equal(NTXASN_OID(PKCS7DataID))) return ASN_WRONG_TYPE;
  // Narrower than computeP12Key, which also takes MD5: the MAC below is computed with SHA-1, so
  // the key must belong to the same digest.
  if (!macData.mac.digestAlgorithm.algorithm.is_equal(NTXASN_OID(SHA1DigestAlgorithm))) return ASN_WRONG_TYPE;
  // Purpose 3 selects the MAC key in the PKCS#12 derivation, and 20 is the size of a SHA-1 digest.
  const NTXBuffer key = computeP12Key(password, 3, 20);
  // The MAC covers the octets inside the data content, without their tag and length; sealSafes
  // signs exactly the same bytes.
  const NTXASNCBuffer data = dataOf(authSafe);
  const NTXBuffer mac = NTXKRYUtility::digestData_SHA1(key.get(), data, nullptr);
  unsigned char* stored = nullptr;
  unsigned storedLength = 0;
  check(macData.mac.digest.get_value(stored, storedLength));
  // Same length and bytes: a stored digest that is only a prefix (or empty) is no MAC.
  return mac.compare(static_cast<unsigned long>(storedLength), stored) == 0 ? 0 : ASN_PKCS12_BAD_PASSWORD;
}

int NTXASNPFX::decode(const char* password, const NTXASNCBuffer& input) {
  return decode(password, input, O::PKCS12pbeWithSHA1And128BitRC4);
}

int NTXASNPFX::decode(const char* password, const NTXASNCBuffer& input, int type) {
  return decode(p12Password(password), input, type);
}

int NTXASNPFX::decode(const NTXBuffer& password, const NTXASNCBuffer& input, int type) {
  // Done before reading, so blobs of an earlier file cannot mix with this one, and a decode that
  // fails early leaves the lists empty.
  freeAll(d_certificates);
  freeAll(d_privateKeys);
  freeAll(d_encryptedPrivateKeys);
  restamp();
  d_macIterations = 0;
  d_safeIterations = 0;
  // Reading moves the cursor, and the caller's input is const, so a copy is consumed.
  NTXASNCBuffer cursor = input;
  check(read(cursor));
  const int version = validateVersion();
  if (version != 0) throw NTXASNException(kSource, __LINE__, version, "");
  if (authSafe.contentType.is_equal(NTXASN_OID(PKCS7DataID))) {
    // Checked before any safe is opened, so a wrong password ends the decode here with an
    // exception and no blobs.
    const int mac = validateMAC(password);
    if (mac != 0) throw NTXASNException(kSource, __LINE__, mac, "");
    // Recorded once the MAC has matched, in its bounded form: a stored count of 0 is kept as 1.
    d_macIterations = boundedIterations(macData.iterations);
  } else if (authSafe.contentType.is_equal(NTXASN_OID(PKCS7SignedDataID))) {
    // Public-key integrity is not handled and is reported by return code, while an unknown content
    // type throws.
    return ASN_INVALID_VALUE;
  } else {
    throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  }
  NTXASNContents safes;
  readInto(dataOf(authSafe), safes);
  // No safe at all, under a MAC that proved the password: a PFX with no bags, as a new
  // store file and other tools' empty PKCS#12 files are.
  if (safes.get_child_count() == 0) return 0;
  int result = 0;
  // A safe that returns an error does not stop the loop; the later ones are still read and the
  // first error is the result. The lists can therefore hold blobs although the result is not 0. An
  // exception does end the loop.
  for (int i = 0; i < safes.get_child_count(); ++i) {
    const NTXASNContentInfo* info = safes.get_element(static_cast<unsigned>(i));
    if (!info->content.is_present()) continue;
    // Stays 0 for content types with no branch below, so such safes are passed over without an
    // error.
    int rc = 0;
    if (info->contentType.is_equal(NTXASN_OID(PKCS7DataID)))
      rc = decodeP12Data(info);
    else if (info->contentType.is_equal(NTXASN_OID(PKCS7EncryptedDataID)))
      rc = decodeP12EncryptedData(password, info, type);
    if (result == 0) result = rc;
  }
  return result;
}

int NTXASNPFX::decodeP12Data(const NTXASNContentInfo* contentInfo) {
  const NTXASNCBuffer data = dataOf(*contentInfo);
  NTXASNSafeContents contents;
  NTXASNCBuffer cursor = data;
  const int rc = contents.read(cursor);
  // Returned rather than thrown, so decode can go on with the next safe.
  if (rc != 0) return rc;
  return decodeP12SafeContents(contents);
}

int NTXASNPFX::decodeP12EncryptedData(const NTXBuffer& password, const NTXASNContentInfo* contentInfo, int) {
  // Not the encrypted-data alternative: its version reads as not set, the safe's result.
  if (contentInfo->content.inner.selected() != 1) return ASN_VALUE_NOT_SET;
  const NTXASNEncryptedData& data = contentInfo->content.inner.encryptedData;
  long v = 0;
  const int rc = data.version.get_value(v);
  if (rc != 0) return rc;
  // Version 0 is the one encodeP12EncryptedData writes.
  if (v != 0) return ASN_PKCS12_BAD_VERSION;
  const NTXASNEncryptedContentInfo& info = data.encryptedContentInfo;
  // A safe with no ciphertext, or with content other than plain data, adds no blobs and counts as
  // success.
  if (!info.contentType.is_equal(NTXASN_OID(PKCS7DataID)) || !info.encryptedContent.is_present()) return 0;
  NTXASNPKCS12PBEParams params;
  // The parameters are held as an untyped value; copying through DER gives them their salt and
  // count fields.
  copy(info.contentEncryptionAlgorithm.parameters, params);
  unsigned char* saltBytes = nullptr;
  unsigned saltLength = 0;
  check(params.salt.get_value(saltBytes, saltLength));
  const NTXASNCBuffer salt(saltBytes, saltLength);
  const int64_t count = boundedIterations(params.iterations);
  const unsigned long iterations = static_cast<unsigned long>(count);
  // Keeps the count of the first encrypted safe that gets this far. decode sets the field to 0 and
  // a bounded count is at least 1, so 0 means nothing recorded yet.
  if (d_safeIterations == 0) d_safeIterations = count;
  unsigned char* sealedBytes = nullptr;
  unsigned sealedLength = 0;
  check(info.encryptedContent.inner.get_value(sealedBytes, sealedLength));
  const NTXASNCBuffer sealed(sealedBytes, sealedLength);
  // The identifier stored in the safe picks the cipher.
  const NTXASNObjectID& algorithm = info.contentEncryptionAlgorithm.algorithm;
  const NTXASNCBuffer& pw = password.get();
  NTXBuffer plain;
  NTXBuffer iv;
  if (algorithm.is_equal(NTXASN_OID(PKCS12pbeWithSHAAnd40BitRC2CBC))) {
    // The IV is not in the file: it comes out of the same password, salt and count as the key.
    // RC4, a stream cipher, takes none.
    const NTXKRYKey key = NTXKRYUtility::generateKey_PFXRC2WithSHA1(40, pw, salt, iterations, &iv, nullptr);
    plain = NTXKRYUtility::decryptData_RC2CBCIV8(key, iv.get(), true, sealed, nullptr, nullptr);
  } else if (algorithm.is_equal(NTXASN_OID(PKCS12pbeWithSHAAnd3KeyTripleDESCBC))) {
    const NTXKRYKey key = NTXKRYUtility::generateKey_PFXDES3KEYWithSHA1(pw, salt, iterations, &iv, nullptr);
    plain = NTXKRYUtility::decryptData_DES3KEYEDECBCIV8(key, iv.get(), true, sealed, nullptr, nullptr);
  } else if (algorithm.is_equal(NTXASN_OID(PKCS12pbeWithSHA1And128BitRC4))) {
    const NTXKRYKey key = NTXKRYUtility::generateKey_PFXRC4WithSHA1(128, pw, salt, iterations, nullptr);
    plain = NTXKRYUtility::decryptData_RC4(key, sealed, nullptr, nullptr);
  } else if (algorithm.is_equal(NTXASN_OID(PBEWithSHA1AndDESCBC))) {
    // Returned as a code, so the other safes of the file are still decoded.
    return kUnsupportedSafe;
  } else {
    ntxkry::traceInvalidAlgorithm(algorithm, kSource, __LINE__);
    return kUnsupportedSafe;
  }
  // Marked before parsing, because the plaintext may contain unencrypted private keys.
  plain.setSensitiveData();
  NTXASNSafeContents contents(NTXASN_SENSITIVE);
  NTXASNCBuffer cursor = plain.get();
  const int readRc = contents.read(cursor);
  if (readRc != 0) return readRc;
  return decodeP12SafeContents(contents);
}

int NTXASNPFX::decodeP12SafeContents(const NTXASNSafeContents& safeContents) {
  // Throws and so ends the whole decode, unlike a file with no safes at all, which decode accepts.
  if (safeContents.get_child_count() == 0) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  for (int i = 0; i < safeContents.get_child_count(); ++i) {
    const NTXASNSafeBag& bag = *safeContents.get_element(static_cast<unsigned>(i));
    // Declared inside the loop so that a bag without attributes does not inherit the name or key
    // id of the bag before it.
    NTXASNBMPString name;
    NTXASNOctetString id;
    if (bag.bagAttributes.is_present()) {
      for (int k = 0; k < bag.bagAttributes.get_child_count(); ++k) {
        const NTXASNAttribute& a = *bag.bagAttributes.get_element(static_cast<unsigned>(k));
        const bool isName = a.type.is_equal(NTXASN_OID(PKCS9friendlyName));
        // Attributes of other types are ignored.
        if (!isName && !a.type.is_equal(NTXASN_OID(PKCS9localKeyID))) continue;
        NTXBuffer values;
        try {
          values = NTXASNUtility::getDEREncoding(a.values);
        } catch (const NTXException& e) {
          throw NTXASNException(kSource, __LINE__, e.getError(), "");
        }
        // A later attribute of the type replaces an earlier one; one that does not
        // decode leaves the attribute absent.
        NTXASNObject& target = isName ? static_cast<NTXASNObject&>(name) : id;
        // Emptied before the read, so an earlier value cannot survive when this attribute turns
        // out to be unreadable.
        target.emptyi();
        target.invalidate_value(NTXASN_INVALIDATE_ALL);
        if (!readFirstValue(values, target)) {
          // A failed read may have set part of the target; clearing it makes the value absent, and
          // add then leaves it out of the blob.
          target.emptyi();
          target.invalidate_value(NTXASN_INVALIDATE_ALL);
        }
      }
    }
    const NTXASNAny& value = bag.bagValue.inner;
    // The bag type decides which list receives the value. A type with no branch below adds nothing
    // and raises no error.
    if (bag.bagId.is_equal(NTXASN_OID(PKCS12ShroudedKeyBag))) {
      NTXASNEncryptedPrivateKeyInfo key;
      copy(value, key);
      addEncryptedPrivateKey(key, name, id);
    } else if (bag.bagId.is_equal(NTXASN_OID(PKCS12KeyBag))) {
      NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
      // Takes the place of copy so that the unencrypted key passes through a sensitive buffer.
      const NTXBuffer der = sensitiveDer(value);
      try {
        NTXASNUtility::setDEREncoding(der.get(), key);
      } catch (const NTXException& e) {
        throw NTXASNException(kSource, __LINE__, e.getError(), "");
      }
      addPrivateKey(key, name, id);
    } else if (bag.bagId.is_equal(NTXASN_OID(PKCS12CertBag))) {
      NTXASNCertBag certBag;
      copy(value, certBag);
      // Certificates of another kind are skipped without an error.
      if (!certBag.certId.is_equal(NTXASN_OID(PKCS9x509Certificate))) continue;
      NTXASNOctetString octets;
      // Two layers have to come off: the bag's value is an OCTET STRING, and its octets are the
      // DER of the certificate.
      copy(certBag.certValue.inner, octets);
      unsigned char* bytes = nullptr;
      unsigned length = 0;
      check(octets.get_value(bytes, length));
      NTXASNx509Certificate certificate;
      try {
        NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, length), certificate);
      } catch (const NTXException& e) {
        throw NTXASNException(kSource, __LINE__, e.getError(), "");
      }
      addCert(certificate, name, id);
    }
  }
  return 0;
}

int NTXASNPFX::encode(const char* password, NTXBuffer& output) {
  return encode(password, output, O::PKCS12pbeWithSHA1And128BitRC4);
}

int NTXASNPFX::encode(const char* password, NTXBuffer& output, int type) {
  return encode(p12Password(password), output, type);
}

int NTXASNPFX::encode(const NTXBuffer& password, NTXBuffer& output, int type) {
  return encode(password, output, type, kIterations, kIterations);
}

int NTXASNPFX::encode(const NTXBuffer& password, NTXBuffer& output, int type, int64_t macIterations,
                      int64_t safeIterations) {
  if (macIterations < 1 || safeIterations < 1) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  // Handed over through the object because encodeP12EncryptedData has no parameter for it, so it
  // must be set before that call.
  d_encodeSafeIterations = safeIterations;
  // With nothing to store, the call returns 0 and does not touch output; encodeNoBags writes a
  // file without bags.
  if (d_certificates.size() == 0 && d_privateKeys.size() == 0 && d_encryptedPrivateKeys.size() == 0) return 0;
  // Tested before the value is cleared, so an unknown type leaves the previous value in place.
  if (!encryptionOf(type)) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  // Drops the old fields, including an earlier MAC. The lists survive because they are not
  // children of the value, and the bags are built from them.
  emptyi();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  check(version.set_value(3L));
  check(authSafe.contentType.set_value(NTXASN_OID(PKCS7DataID)));
  NTXASNContents safes;
  // Shrouded keys are encrypted one by one, so they go into a plain data safe. Certificates and
  // unencrypted keys share an encrypted one. A store with both kinds gives two safes, in this
  // order.
  if (d_encryptedPrivateKeys.size() != 0) {
    NTXASNContentInfo* info = safes.add_child();
    if (!info) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
    check(info->contentType.set_value(NTXASN_OID(PKCS7DataID)));
    encodeP12Data(info);
  }
  if (d_certificates.size() != 0 || d_privateKeys.size() != 0) {
    NTXASNContentInfo* info = safes.add_child();
    if (!info) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
    check(info->contentType.set_value(NTXASN_OID(PKCS7EncryptedDataID)));
    encodeP12EncryptedData(password, info, type);
  }
  return sealSafes(password, derOf(safes), macIterations, output);
}

int NTXASNPFX::encodeNoBags(const NTXBuffer& password, NTXBuffer& output, int64_t macIterations) {
  if (macIterations < 1) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  emptyi();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  check(version.set_value(3L));
  check(authSafe.contentType.set_value(NTXASN_OID(PKCS7DataID)));
  // An AuthenticatedSafe of no ContentInfo: an empty SEQUENCE.
  static const unsigned char kNoSafes[] = {0x30, 0x00};
  NTXBuffer safesDer;
  safesDer.assign(sizeof kNoSafes, kNoSafes);
  return sealSafes(password, safesDer, macIterations, output);
}

// The value's authenticated safe holds safesDer, under a fresh MAC; its DER goes to output.
int NTXASNPFX::sealSafes(const NTXBuffer& password, const NTXBuffer& safesDer, int64_t macIterations,
                         NTXBuffer& output) {
  check(authSafe.content.inner.select(0));
  check(authSafe.content.inner.data.set_value(safesDer.getValue(), safesDer.getLength()));
  const NTXBuffer salt = NTXKRYUtility::generateRandomData(kSaltLength, nullptr, nullptr);
  check(macData.macSalt.set_value(salt.getValue(), salt.getLength()));
  // Salt, count and digest algorithm must all be set before computeP12Key, which reads them from
  // macData.
  check(macData.iterations.set_value(static_cast<long>(macIterations)));
  check(macData.mac.digestAlgorithm.algorithm.set_value(NTXASN_OID(SHA1DigestAlgorithm)));
  const NTXBuffer key = computeP12Key(password, 3, 20);
  // Computed over the same octets that were set as the data content above, which is what
  // validateMAC will hash.
  const NTXBuffer mac = NTXKRYUtility::digestData_SHA1(key.get(), safesDer.get(), nullptr);
  check(macData.mac.digest.set_value(mac.getValue(), mac.getLength()));
  output = derOfValue(safesDer.get());
  return 0;
}

// The DER of the value encode has just set, whose authenticated safe holds the octets
// given: the small members through their own encodings, the safe's octets copied once
// (the value's own encoding would copy them once per level).
NTXBuffer NTXASNPFX::derOfValue(const NTXASNCBuffer& safes) const {
  const NTXASNOctetString& data = authSafe.content.inner.data;
  NTXASNBuffer dataHead, contentHead, typeDer, authHead, versionDer, macDer, head;
  check(data.write_type(dataHead));
  check(ntxasn_write_length(dataHead, safes.length()));
  // Lengths are built from the inside out, as each header needs the size of all it encloses. For
  // the two bytes 30 00, the data header is 04 02 and dataLength is 4; the content header is A0
  // 04; the data type identifier takes 11 bytes, so authLength is 11 + 2 + 4 = 17.
  const unsigned long dataLength = dataHead.get_length() + static_cast<unsigned long>(safes.length());
  check(authSafe.content.write_type(contentHead));
  check(ntxasn_write_length(contentHead, static_cast<unsigned>(dataLength)));
  check(authSafe.contentType.write(typeDer));
  const unsigned long authLength = typeDer.get_length() + contentHead.get_length() + dataLength;
  check(authSafe.write_type(authHead));
  check(ntxasn_write_length(authHead, static_cast<unsigned>(authLength)));
  check(version.write(versionDer));
  check(macData.write(macDer));
  const unsigned long total =
      versionDer.get_length() + authHead.get_length() + authLength + macDer.get_length();
  // Leaves 255 bytes below the 32-bit limit, so adding the outer header to total cannot wrap in
  // the size passed to extend.
  if (total > 0xFFFFFF00UL) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  check(write_type(head));
  check(ntxasn_write_length(head, static_cast<unsigned>(total)));
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(get_secure()));
  // Reserves the full size once, so the appends need not grow the buffer and copy the safes again.
  out->extend(static_cast<unsigned>(head.get_length() + total));
  // Each header stands directly before what it encloses, and the version precedes the
  // authenticated safe. The safe's octets and then the MAC data must follow, in that order.
  for (const NTXASNBuffer* part : {&head, &versionDer, &authHead, &typeDer, &contentHead, &dataHead})
    check(out->append(part->get_storage(), part->get_length()));
  check(out->append(safes.data(), safes.length()));
  check(out->append(macDer.get_storage(), macDer.get_length()));
  return NTXBuffer(out.release());
}

int NTXASNPFX::encodeP12Data(NTXASNContentInfo* contentInfo) {
  NTXASNSafeContents contents;
  for (uint64_t i = 0; i < d_encryptedPrivateKeys.size(); ++i) {
    const auto& blob = *static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(d_encryptedPrivateKeys[i]);
    NTXASNSafeBag* bag = newBag(contents, NTXASN_OID(PKCS12ShroudedKeyBag));
    // Puts the typed key into the bag's untyped value by way of its DER.
    copyOrdinary(blob.encryptedPrivateKeyInfo, bag->bagValue.inner);
    addAttributes(*bag, blob);
  }
  // Shrouded keys and their names only: nothing here is sensitive.
  NTXASNBuffer der;
  check(contents.write(der));
  // The alternative is chosen before its octets are set; dataOf checks for this same index when
  // reading.
  check(contentInfo->content.inner.select(0));
  check(contentInfo->content.inner.data.set_value(der.get_storage(), der.get_length()));
  return 0;
}

int NTXASNPFX::encodeP12EncryptedData(const NTXBuffer& password, NTXASNContentInfo* contentInfo, int type) {
  const Encryption* e = encryptionOf(type);
  if (!e) throw NTXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
  // Holds unencrypted private keys until the whole content is sealed, hence the sensitive mark.
  NTXASNSafeContents contents(NTXASN_SENSITIVE);
  for (uint64_t i = 0; i < d_privateKeys.size(); ++i) {
    const auto& blob = *static_cast<const NTXASNP12PrivateKeyInfoBlob*>(d_privateKeys[i]);
    NTXASNSafeBag* bag = newBag(contents, NTXASN_OID(PKCS12KeyBag));
    const NTXBuffer der = sensitiveDer(blob.privateKeyInfo);
    try {
      // Goes from one sensitive buffer into the bag, avoiding copyOrdinary, whose buffer is
      // unmarked.
      NTXASNUtility::setDEREncoding(der.get(), bag->bagValue.inner);
    } catch (const NTXException& x) {
      throw NTXASNException(kSource, __LINE__, x.getError(), "");
    }
    addAttributes(*bag, blob);
  }
  for (uint64_t i = 0; i < d_certificates.size(); ++i) {
    const auto& blob = *static_cast<const NTXASNP12CertificateBlob*>(d_certificates[i]);
    NTXASNSafeBag* bag = newBag(contents, NTXASN_OID(PKCS12CertBag));
    NTXASNCertBag certBag;
    check(certBag.certId.set_value(NTXASN_OID(PKCS9x509Certificate)));
    NTXASNBuffer certificate;
    check(blob.certificate.write(certificate));
    NTXASNOctetString octets;
    // The certificate's DER becomes the content of an OCTET STRING, which goes into the
    // certificate bag, which goes into the safe bag. decodeP12SafeContents removes the layers in
    // reverse.
    check(octets.set_value(certificate.get_storage(), certificate.get_length()));
    copyOrdinary(octets, certBag.certValue.inner);
    copyOrdinary(certBag, bag->bagValue.inner);
    addAttributes(*bag, blob);
  }
  const NTXBuffer plain = sensitiveDer(contents);
  // A new salt for each encoding, separate from the MAC salt that sealSafes draws.
  const NTXBuffer salt = NTXKRYUtility::generateRandomData(kSaltLength, nullptr, nullptr);
  const NTXASNCBuffer& pw = password.get();
  // Falls back to the default count when none has been set on the object.
  const unsigned long count = static_cast<unsigned long>(d_encodeSafeIterations > 0 ? d_encodeSafeIterations : kIterations);
  NTXBuffer iv;
  NTXBuffer sealed;
  if (type == O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC) {
    // The derivation also fills iv, which must be passed to the cipher but is not stored: the
    // decoder derives it again.
    const NTXKRYKey key = NTXKRYUtility::generateKey_PFXDES3KEYWithSHA1(pw, salt.get(), count, &iv, nullptr);
    sealed = NTXKRYUtility::encryptData_DES3KEYEDECBCIV8(key, iv.get(), true, plain.get(), nullptr, nullptr);
  } else if (type == O::PKCS12pbeWithSHAAnd40BitRC2CBC) {
    const NTXKRYKey key = NTXKRYUtility::generateKey_PFXRC2WithSHA1(40, pw, salt.get(), count, &iv, nullptr);
    sealed = NTXKRYUtility::encryptData_RC2CBCIV8(key, iv.get(), true, plain.get(), nullptr, nullptr);
  } else {
    // Serves both types whose row names RC4; encryptionOf has already refused types without a row.
    const NTXKRYKey key = NTXKRYUtility::generateKey_PFXRC4WithSHA1(128, pw, salt.get(), count, nullptr);
    sealed = NTXKRYUtility::encryptData_RC4(key, plain.get(), nullptr, nullptr);
  }
  NTXASNPKCS12PBEParams params;
  // Salt and count must be the ones used for the key above, since the decoder reads them from here
  // to derive it again.
  check(params.salt.set_value(salt.getValue(), salt.getLength()));
  check(params.iterations.set_value(static_cast<long>(count)));
  check(contentInfo->content.inner.select(1));
  NTXASNEncryptedData& data = contentInfo->content.inner.encryptedData;
  check(data.version.set_value(0L));
  NTXASNEncryptedContentInfo& info = data.encryptedContentInfo;
  check(info.contentType.set_value(NTXASN_OID(PKCS7DataID)));
  // Taken from the row and not from type, so the offline transport type is written with the RC4
  // identifier that the decoder recognises.
  check(info.contentEncryptionAlgorithm.algorithm.set_value(e->arcs, e->count));
  copy(params, info.contentEncryptionAlgorithm.parameters);
  check(info.encryptedContent.inner.set_value(sealed.getValue(), sealed.getLength()));
  return 0;
}
