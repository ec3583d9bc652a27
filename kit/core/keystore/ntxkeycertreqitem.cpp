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

const char kSource[] = "ntxkeycertreqitem";
const unsigned kCommon = NTXTRACE_COMP_COMMON;

void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

NTXBuffer derOf(const NTXASNObject& object) { return NTXASNUtility::getDEREncoding(object); }

void decode(const NTXBuffer& der, NTXASNObject& out) { NTXASNUtility::setDEREncoding(der.get(), out); }

// to = from, by encoding and decoding.
void copyAlgorithm(const NTXASNAlgorithmID& from, NTXASNAlgorithmID& to) {
  NTXASNBuffer der;
  check(from.write(der), __LINE__);
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  check(to.read(cursor), __LINE__);
}

// A new content record with the keys, subject and attributes given.
NTXKeyCertReqItemImpl* newImpl(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey, const NTXBuffer& subject,
                               const NTXBuffer& attributes) {
  std::unique_ptr<NTXKeyCertReqItemImpl> impl(new NTXKeyCertReqItemImpl);
  impl->publicKey = publicKey;
  impl->privateKey = privateKey;
  impl->subject = subject;
  impl->attributes = attributes;
  impl->setDefaultAlgorithm(privateKey.getAlgorithm());
  return impl.release();
}

// The public key of a request info: type public, the private key's algorithm.
NTXKRYKey publicKeyOf(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info) {
  const NTXBuffer spki = derOf(info.subjectPKInfo);
  return NTXKRYKey(NTXKRYKey::TYPE_PUBLIC, privateKey.getAlgorithm(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                   spki.get());
}

}  // namespace

// ---- NTXKeyCertReqItemImpl

NTXKeyCertReqItemImpl::NTXKeyCertReqItemImpl() {}

void NTXKeyCertReqItemImpl::setAlgorithm(const unsigned int* arcs, int count) {
  NTXASNNull null;
  NTXASNBuffer der;
  check(null.write(der), __LINE__);
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  check(algorithm.parameters.read(cursor), __LINE__);
  check(algorithm.algorithm.set_value(arcs, static_cast<unsigned>(count)), __LINE__);
}

void NTXKeyCertReqItemImpl::setDefaultAlgorithm(NTXKRYKey::Algorithm keyAlgorithm) {
  // An EC or DSA key cannot sign under an RSA algorithm, so the start follows the key.
  // RSA (and any other key) starts with SHA-256 and not SHA-1: SHA-1 signatures can be
  // forged by collision, so a request is never signed with it unless a caller asks.
  switch (keyAlgorithm) {
    case NTXKRYKey::ALGORITHM_EC:
      check(algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecdsa_with_SHA256, 7), __LINE__);
      break;
    case NTXKRYKey::ALGORITHM_DSA:
      check(algorithm.algorithm.set_value(NTXASNOID::VALUE_SHA256WithDSASignature, 9), __LINE__);
      break;
    default:
      setAlgorithm(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
      break;
  }
}

// ---- NTXKeyCertReqItem

NTXKeyCertReqItem::NTXKeyCertReqItem() : d_impl(new NTXKeyCertReqItemImpl) {}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKeyItem& privateKey, const NTXASNCertificationRequestInfo& info)
    : NTXStoreItem(privateKey.getLabel()), d_impl(nullptr) {
  const NTXKRYKey key = privateKey.getKey();
  d_impl = newImpl(publicKeyOf(key, info), key, NTXBuffer(), NTXBuffer());
  try {
    setCertificationRequestInfo(info);
  } catch (...) {
    delete d_impl;
    throw;
  }
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info,
                                     const NTXASNUTF8String& label)
    : NTXKeyCertReqItem(privateKey, info, derOf(label)) {}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info,
                                     const NTXBuffer& label)
    : NTXStoreItem(label), d_impl(newImpl(publicKeyOf(privateKey, info), privateKey, NTXBuffer(), NTXBuffer())) {
  try {
    setCertificationRequestInfo(info);
  } catch (...) {
    delete d_impl;
    throw;
  }
}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXASNx500Name& subject, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_impl(newImpl(publicKey, privateKey, derOf(subject), NTXBuffer())) {}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXBuffer& subjectDER, const NTXBuffer& label)
    : NTXStoreItem(label), d_impl(newImpl(publicKey, privateKey, subjectDER, NTXBuffer())) {}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXASNx500Name& subject, const NTXASNAttributes& attributes,
                                     const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_impl(newImpl(publicKey, privateKey, derOf(subject), derOf(attributes))) {}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey,
                                     const NTXBuffer& subjectDER, const NTXBuffer& attributesDER,
                                     const NTXBuffer& label)
    : NTXStoreItem(label), d_impl(newImpl(publicKey, privateKey, subjectDER, attributesDER)) {}

NTXKeyCertReqItem::NTXKeyCertReqItem(const NTXKeyCertReqItem& other)
    : NTXStoreItem(other.getLabelDER()),
      d_impl(newImpl(other.d_impl->publicKey, other.d_impl->privateKey, other.d_impl->subject,
                     other.d_impl->attributes)) {
  try {
    setAlgorithmIdentifier(other.d_impl->algorithm);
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
  if (&other == this) return *this;
  setLabel(other.getLabelDER());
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

NTXKeyCertReqItem::~NTXKeyCertReqItem() { delete d_impl; }

NTXString NTXKeyCertReqItem::getClassName() { return "NTXKeyCertReqItem"; }
NTXString NTXKeyCertReqItem::getInstanceName() const { return getClassName(); }
bool NTXKeyCertReqItem::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXStoreItem::isKindOf(name);
}

NTXBuffer& NTXKeyCertReqItem::getSubjectName() const { return d_impl->subject; }

NTXASNx500Name& NTXKeyCertReqItem::getSubjectName(NTXASNx500Name& out) const {
  decode(d_impl->subject, out);
  return out;
}

NTXKeyItem NTXKeyCertReqItem::getPublicKeyItem() const { return NTXKeyItem(d_impl->publicKey, getLabel()); }

NTXKeyItem NTXKeyCertReqItem::getPrivateKeyItem() const { return NTXKeyItem(d_impl->privateKey, getLabel()); }

NTXASNAlgorithmID& NTXKeyCertReqItem::getAlgorithmIdentifier(NTXASNAlgorithmID& out) const {
  copyAlgorithm(d_impl->algorithm, out);
  return out;
}

NTXASNAttributes& NTXKeyCertReqItem::getAttributes(NTXASNAttributes& out) const {
  decode(d_impl->attributes, out);
  return out;
}

NTXASNCertificationRequest& NTXKeyCertReqItem::getCertificationRequest(NTXASNCertificationRequest& out) const {
  decode(d_impl->request, out);
  return out;
}

NTXASNCertificationRequestInfo& NTXKeyCertReqItem::getCertificationRequestInfo(
    NTXASNCertificationRequestInfo& out) const {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "getCertificationRequestInfo");
  decode(d_impl->publicKey.getKeyBlob(), out.subjectPKInfo);
  decode(d_impl->subject, out.subject);
  if (d_impl->attributes.getLength() > 0) decode(d_impl->attributes, out.attributes.inner);
  check(out.version.set_value(0), __LINE__);
  return out;
}

void NTXKeyCertReqItem::setSubjectName(const NTXASNx500Name& subject) { d_impl->subject = derOf(subject); }
void NTXKeyCertReqItem::setSubjectName(const NTXBuffer& subjectDER) { d_impl->subject = subjectDER; }
void NTXKeyCertReqItem::setPublicKeyItem(const NTXKRYKey& key) { d_impl->publicKey = key; }
void NTXKeyCertReqItem::setPrivateKeyItem(const NTXKRYKey& key) { d_impl->privateKey = key; }

void NTXKeyCertReqItem::setAlgorithmIdentifier(const NTXASNAlgorithmID& algorithm) {
  copyAlgorithm(algorithm, d_impl->algorithm);
}

void NTXKeyCertReqItem::setAlgorithmIdentifier(const unsigned int* arcs, int count) {
  d_impl->setAlgorithm(arcs, count);
}

void NTXKeyCertReqItem::setAttributes(const NTXASNAttributes& attributes) { d_impl->attributes = derOf(attributes); }

void NTXKeyCertReqItem::setCertificationRequestInfo(const NTXASNCertificationRequestInfo& info) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "setCertificationRequestInfo");
  const NTXBuffer spki = derOf(info.subjectPKInfo);
  const NTXBuffer subject = derOf(info.subject);
  const NTXBuffer attributes = derOf(info.attributes.inner);
  d_impl->publicKey.setKeyBlob(spki);
  d_impl->subject = subject;
  d_impl->attributes = attributes;
}

void NTXKeyCertReqItem::setCertificationRequest(const NTXASNCertificationRequest& request) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "setCertificationRequest");
  const NTXBuffer der = derOf(request);
  setCertificationRequestInfo(request.certificationRequestInfo);
  setAlgorithmIdentifier(request.signatureAlgorithm);
  d_impl->request = der;
}

void NTXKeyCertReqItem::signCertificationRequest(const NTXKRYAlgorithmFactory* factory) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "signCertificationRequest");
  NTXASNCertificationRequest request;
  getCertificationRequestInfo(request.certificationRequestInfo);
  copyAlgorithm(d_impl->algorithm, request.signatureAlgorithm);
  const NTXBuffer tbs = derOf(request.certificationRequestInfo);
  NTXKRYUtility::signData(getPrivateKeyItem().getKey(), request.signatureAlgorithm, tbs.get(), request.signature,
                          factory);
  d_impl->request = derOf(request);
}

void NTXKeyCertReqItem::dump(std::ostream& out) const {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "dump");
  NTXASNCertificationRequestInfo info;
  getCertificationRequestInfo(info);
  out << "NTXKeyCertReqItem" << std::endl;
  dumpLabel(out);
  out << std::endl << "Subject[";
  info.subject.getRFC2253String(false, NTXASN_STRREP_UTF8).display(out);
  out << "]" << std::endl;
}
