// NTXKeyCertReqItem.
#include "kit/core/keystore/ntxkeycertreqitem.h"

#include <memory>
#include <ostream>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Keeps one certificate request item, its content in a separate object that the item owns through
// d_impl. The constructors that receive keys build this content with newImpl, which also picks a
// signature algorithm to suit the private key. The single-field setters change their field only,
// so a request already stored keeps its old contents until signCertificationRequest builds and
// signs a new one or setCertificationRequest replaces it. Getters with an out parameter decode or
// copy into the caller's object and return that same object. ASN.1 return codes pass through
// check, which turns nonzero ones into exceptions.
const char kSource[] = "ntxkeycertreqitem";
const unsigned kCommon = NTXTRACE_COMP_COMMON;

void check(int rc, int line) {
  // Zero is the only success code. Callers pass their own __LINE__, so the exception names the
  // step that failed and not this helper.
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

NTXBuffer derOf(const NTXASNObject& object) { return NTXASNUtility::getDEREncoding(object); }

void decode(const NTXBuffer& der, NTXASNObject& out) { NTXASNUtility::setDEREncoding(der.get(), out); }

// to = from, by encoding and decoding.
void copyAlgorithm(const NTXASNAlgorithmID& from, NTXASNAlgorithmID& to) {
  // The target shares nothing with the source afterwards. The cursor only reads from der, so der
  // has to outlive the read.
  NTXASNBuffer der;
  check(from.write(der), __LINE__);
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  check(to.read(cursor), __LINE__);
}

// A new content record with the keys, subject and attributes given.
NTXKeyCertReqItemImpl* newImpl(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey, const NTXBuffer& subject,
                               const NTXBuffer& attributes) {
  // The unique_ptr owns the content until the release, because setting the starting algorithm can
  // throw and would otherwise leak it.
  std::unique_ptr<NTXKeyCertReqItemImpl> impl(new NTXKeyCertReqItemImpl);
  impl->publicKey = publicKey;
  impl->privateKey = privateKey;
  impl->subject = subject;
  impl->attributes = attributes;
  // Chosen from the private key, since that is the key that signs. Callers that know the real
  // algorithm overwrite this value afterwards, as the copy constructor does.
  impl->setStartingAlgorithm(privateKey.getAlgorithm());
  return impl.release();
}

// The public key of a request info: type public, the private key's algorithm.
NTXKRYKey publicKeyOf(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info) {
  // The key blob is the whole encoded SubjectPublicKeyInfo, not just the bare key bits.
  // getCertificationRequestInfo later decodes the blob as that same structure, so another format
  // here would break it.
  const NTXBuffer spki = derOf(info.subjectPKInfo);
  return NTXKRYKey(NTXKRYKey::TYPE_PUBLIC, privateKey.getAlgorithm(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                   spki.get());
}

}  // namespace

// Every operation traces its entry and exit.
#define REQ_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kCommon, name)

// ---- NTXKeyCertReqItemImpl

NTXKeyCertReqItemImpl::NTXKeyCertReqItemImpl() {
  REQ_TRACE("ctor");
}

void NTXKeyCertReqItemImpl::setStartingAlgorithm(NTXKRYKey::Algorithm keyAlgorithm) {
  REQ_TRACE("setStartingAlgorithm");
  // sha1WithRSAEncryption with NULL parameters, except for an EC or DSA key: the stores
  // that keep no algorithm (PKCS#12, a token) rebuild a request from its keys and sign
  // it again when it is read, and under an RSA algorithm such a key never signs, so its
  // stored request could never be read back.
  switch (keyAlgorithm) {
    case NTXKRYKey::ALGORITHM_EC:
      // The count is the number of arcs in the OID: 1.2.840.10045.4.3.2 has 7. The parameters are
      // not touched, so on a new content object they stay absent, as this algorithm requires.
      check(algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecdsa_with_SHA256, 7), __LINE__);
      break;
    case NTXKRYKey::ALGORITHM_DSA:
      // This OID is longer: 2.16.840.1.101.3.4.3.2 has 9 arcs. The parameters stay untouched here
      // too.
      check(algorithm.algorithm.set_value(NTXASNOID::VALUE_SHA256WithDSASignature, 9), __LINE__);
      break;
    default:
      // RSA signature algorithms carry an explicit NULL, so this case goes through setAlgorithm
      // instead of setting the OID alone. The OID 1.2.840.113549.1.1.5 has 7 arcs.
      setAlgorithm(NTXASNOID::VALUE_SHA1WithRSASignature, 7);
      break;
  }
}

void NTXKeyCertReqItemImpl::setAlgorithm(const unsigned int* arcs, int count) {
  REQ_TRACE("setAlgorithm");
  // The parameters field is filled by reading an encoding, so a NULL is first written out as DER
  // (the two bytes 05 00) and then read back into it.
  NTXASNNull null;
  NTXASNBuffer der;
  check(null.write(der), __LINE__);
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  check(algorithm.parameters.read(cursor), __LINE__);
  // The count must match the arcs the pointer refers to, since nothing here can check it.
  check(algorithm.algorithm.set_value(arcs, static_cast<unsigned>(count)), __LINE__);
}

// ---- NTXKeyCertReqItem

NTXKeyCertReqItem::NTXKeyCertReqItem() : d_impl(new NTXKeyCertReqItemImpl) {
  // No starting algorithm is chosen, as there is no key to choose it by. Keys, subject and
  // algorithm have to be set before such an item can be signed.
  REQ_TRACE("ctor");
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKeyItem& privateKey, const NTXASNCertificationRequestInfo& info)
    : NTXStoreItem(privateKey.getLabel()), d_impl(nullptr) {
  REQ_TRACE("ctor");
  const NTXKRYKey key = privateKey.getKey();
  // Built in the body because publicKeyOf and newImpl both need the key taken out of the key item.
  // Subject and attributes start empty and are filled from info just below.
  d_impl = newImpl(publicKeyOf(key, info), key, NTXBuffer(), NTXBuffer());
  // A constructor that throws never has its own destructor run, so the content has to be deleted
  // here.
  try {
    setCertificationRequestInfo(info);
  } catch (...) {
    delete d_impl;
    throw;
  }
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info,
                                     const NTXASNUTF8String& label)
    : NTXKeyCertReqItem(privateKey, info, derOf(label)) {
  REQ_TRACE("ctor");
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info,
                                     const NTXBuffer& label)
    : NTXStoreItem(label), d_impl(newImpl(publicKeyOf(privateKey, info), privateKey, NTXBuffer(), NTXBuffer())) {
  REQ_TRACE("ctor");
  // As in the constructor from a key item, a failure must free d_impl by hand. The constructor
  // taking a text label delegates here and so needs no handler of its own.
  try {
    setCertificationRequestInfo(info);
  } catch (...) {
    delete d_impl;
    throw;
  }
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXASNx500Name& subject, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_impl(newImpl(publicKey, privateKey, derOf(subject), NTXBuffer())) {
  // The public key is taken as given and is not compared with the private key. Its blob has to be
  // a DER SubjectPublicKeyInfo for the request info to be built later.
  REQ_TRACE("ctor");
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXBuffer& subjectDER, const NTXBuffer& label)
    : NTXStoreItem(label), d_impl(newImpl(publicKey, privateKey, subjectDER, NTXBuffer())) {
  // The subject bytes are stored without being decoded, so a malformed name shows up only when a
  // getter or the signing decodes it.
  REQ_TRACE("ctor");
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXASNx500Name& subject, const NTXASNAttributes& attributes,
                                     const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_impl(newImpl(publicKey, privateKey, derOf(subject), derOf(attributes))) {
  REQ_TRACE("ctor");
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXBuffer& subjectDER, const NTXBuffer& attributesDER,
                                     const NTXBuffer& label)
    : NTXStoreItem(label), d_impl(newImpl(publicKey, privateKey, subjectDER, attributesDER)) {
  REQ_TRACE("ctor");
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKeyCertReqItem& other)
    : NTXStoreItem(other.getLabelDER()),
      d_impl(newImpl(other.d_impl->publicKey, other.d_impl->privateKey, other.d_impl->subject,
                     other.d_impl->attributes)) {
  REQ_TRACE("copyCtor");
  try {
    // Replaces the algorithm newImpl picked from the key, which may differ from the one the other
    // item was given.
    setAlgorithmIdentifier(other.d_impl->algorithm);
    // An unsigned item has an empty buffer with nothing to decode. For a signed one the fields are
    // set again from the request, so the request's subject, attributes and algorithm win over
    // values edited after signing.
    if (other.d_impl->request.getLength() > 0) {
      NTXASNCertificationRequest request;
      setCertificationRequest(other.getCertificationRequest(request));
    }
  } catch (...) {
    delete d_impl;
    throw;
  }
}

NTXKeyCertReqItem& NTXKeyCertReqItem::operator=(const NTXKeyCertReqItem& other) {
  REQ_TRACE("operator=");
  // Without this test a self-assignment would delete the content and then read the algorithm from
  // it.
  if (&other == this) return *this;
  setLabel(other.getLabelDER());
  // The new content is complete before the old one is deleted, so a throw in newImpl leaves d_impl
  // pointing at valid content.
  NTXKeyCertReqItemImpl* impl = newImpl(other.d_impl->publicKey, other.d_impl->privateKey, other.d_impl->subject,
                                        other.d_impl->attributes);
  delete d_impl;
  d_impl = impl;
  setAlgorithmIdentifier(other.d_impl->algorithm);
  if (other.d_impl->request.getLength() > 0) {
    NTXASNCertificationRequest request;
    setCertificationRequest(other.getCertificationRequest(request));
  }
  return *this;
}

NTXKeyCertReqItem::~NTXKeyCertReqItem() {
  REQ_TRACE("dtor");
  delete d_impl;
}

NTXString NTXKeyCertReqItem::getClassName() { return "NTXKeyCertReqItem"; }
NTXString NTXKeyCertReqItem::getInstanceName() const {
  REQ_TRACE("getInstanceName");
  return getClassName();
}
bool NTXKeyCertReqItem::isKindOf(const NTXString& name) const {
  REQ_TRACE("isKindOf");
  // True for this class name and for whatever names the base class accepts.
  return name.compare(getClassName()) == 0 || NTXStoreItem::isKindOf(name);
}

NTXBuffer& NTXKeyCertReqItem::getSubjectName() const {
  REQ_TRACE("getSubjectName");
  // This is the stored buffer itself, not a copy, so a later setSubjectName shows through the
  // reference.
  return d_impl->subject;
}

NTXASNx500Name& NTXKeyCertReqItem::getSubjectName(NTXASNx500Name& out) const {
  REQ_TRACE("getSubjectName");
  decode(d_impl->subject, out);
  return out;
}

NTXKeyItem NTXKeyCertReqItem::getPublicKeyItem() const {
  REQ_TRACE("getPublicKeyItem");
  return NTXKeyItem(d_impl->publicKey, getLabel());
}

NTXKeyItem NTXKeyCertReqItem::getPrivateKeyItem() const {
  REQ_TRACE("getPrivateKeyItem");
  return NTXKeyItem(d_impl->privateKey, getLabel());
}

NTXASNAlgorithmID& NTXKeyCertReqItem::getAlgorithmIdentifier(NTXASNAlgorithmID& out) const {
  REQ_TRACE("getAlgorithmIdentifier");
  copyAlgorithm(d_impl->algorithm, out);
  return out;
}

NTXASNAttributes& NTXKeyCertReqItem::getAttributes(NTXASNAttributes& out) const {
  REQ_TRACE("getAttributes");
  decode(d_impl->attributes, out);
  return out;
}

NTXASNCertificationRequest& NTXKeyCertReqItem::getCertificationRequest(NTXASNCertificationRequest& out) const {
  REQ_TRACE("getCertificationRequest");
  decode(d_impl->request, out);
  return out;
}

NTXASNCertificationRequestInfo& NTXKeyCertReqItem::getCertificationRequestInfo(
    NTXASNCertificationRequestInfo& out) const {
  REQ_TRACE("getCertificationRequestInfo");
  // Works only while the public key's blob is a DER SubjectPublicKeyInfo, which setPublicKeyItem
  // does not check.
  decode(d_impl->publicKey.getKeyBlob(), out.subjectPKInfo);
  decode(d_impl->subject, out.subject);
  // An empty buffer means that no attributes were given, and there is no DER in it to decode.
  if (d_impl->attributes.getLength() > 0) decode(d_impl->attributes, out.attributes.inner);
  // PKCS#10 has a single version, v1, which is encoded as 0.
  check(out.version.set_value(0), __LINE__);
  return out;
}

void NTXKeyCertReqItem::setSubjectName(const NTXASNx500Name& subject) {
  REQ_TRACE("setSubjectName");
  d_impl->subject = derOf(subject);
}
void NTXKeyCertReqItem::setSubjectName(const NTXBuffer& subjectDER) {
  REQ_TRACE("setSubjectName");
  d_impl->subject = subjectDER;
}
void NTXKeyCertReqItem::setPublicKeyItem(const NTXKRYKey& key) {
  REQ_TRACE("setPublicKeyItem");
  d_impl->publicKey = key;
}
void NTXKeyCertReqItem::setPrivateKeyItem(const NTXKRYKey& key) {
  REQ_TRACE("setPrivateKeyItem");
  d_impl->privateKey = key;
}

void NTXKeyCertReqItem::setAlgorithmIdentifier(const NTXASNAlgorithmID& algorithm) {
  REQ_TRACE("setAlgorithmIdentifier");
  // A request already stored keeps the algorithm it was signed under; the new one takes effect at
  // the next signing.
  copyAlgorithm(algorithm, d_impl->algorithm);
}

void NTXKeyCertReqItem::setAlgorithmIdentifier(const unsigned int* arcs, int count) {
  REQ_TRACE("setAlgorithmIdentifier");
  d_impl->setAlgorithm(arcs, count);
}

void NTXKeyCertReqItem::setAttributes(const NTXASNAttributes& attributes) {
  REQ_TRACE("setAttributes");
  d_impl->attributes = derOf(attributes);
}

void NTXKeyCertReqItem::setCertificationRequestInfo(const NTXASNCertificationRequestInfo& info) {
  REQ_TRACE("setCertificationRequestInfo");
  // All three parts are encoded before a field is changed, so an encoding failure leaves the item
  // as it was.
  const NTXBuffer spki = derOf(info.subjectPKInfo);
  const NTXBuffer subject = derOf(info.subject);
  const NTXBuffer attributes = derOf(info.attributes.inner);
  d_impl->publicKey.setKeyBlob(spki);
  d_impl->subject = subject;
  d_impl->attributes = attributes;
}

void NTXKeyCertReqItem::setCertificationRequest(const NTXASNCertificationRequest& request) {
  REQ_TRACE("setCertificationRequest");
  // The signature is not verified here; the request is taken as the caller gives it.
  setCertificationRequestInfo(request.certificationRequestInfo);
  setAlgorithmIdentifier(request.signatureAlgorithm);
  d_impl->request = derOf(request);
}

void NTXKeyCertReqItem::signCertificationRequest(const NTXKRYAlgorithmFactory* factory) {
  REQ_TRACE("signCertificationRequest");
  NTXASNCertificationRequest request;
  getCertificationRequestInfo(request.certificationRequestInfo);
  copyAlgorithm(d_impl->algorithm, request.signatureAlgorithm);
  // PKCS#10 signs the DER of the request info, so the info must be complete before this line and
  // unchanged after it. A later change would leave the signature not matching the request.
  const NTXBuffer tbs = derOf(request.certificationRequestInfo);
  NTXKRYUtility::signData(getPrivateKeyItem().getKey(), request.signatureAlgorithm, tbs.get(), request.signature,
                          factory);
  // The only change to the item, made last so that a failed signing keeps the previous request.
  d_impl->request = derOf(request);
}

void NTXKeyCertReqItem::dump(std::ostream& out) const {
  REQ_TRACE("dump");
  NTXASNCertificationRequestInfo info;
  // Done before the first output, so an item whose info cannot be decoded throws without leaving a
  // partial dump.
  getCertificationRequestInfo(info);
  out << "NTXKeyCertReqItem" << std::endl;
  dumpLabel(out);
  out << std::endl << "Subject[";
  info.subject.getRFC2253String(false, NTXASN_STRREP_UTF8).display(out);
  out << "]" << std::endl;
}
