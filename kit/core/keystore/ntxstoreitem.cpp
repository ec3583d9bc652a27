// The store items.
#include "kit/core/keystore/ntxstoreitem.h"

#include <ostream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

const char kSource[] = "ntxstoreitem";
const unsigned kCommon = NTXTRACE_COMP_COMMON;

NTXBuffer derOf(const NTXASNObject& object) { return NTXASNUtility::getDEREncoding(object); }

void decode(const NTXBuffer& der, NTXASNObject& out) { NTXASNUtility::setDEREncoding(der.get(), out); }

}  // namespace

// Every operation traces its entry and exit.
#define ITEM_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kCommon, name)

// ---- NTXStoreItem

NTXStoreItem::NTXStoreItem() : d_label(new NTXBuffer), d_default(false), d_trusted(false) {
  ITEM_TRACE("ctor");
}

NTXStoreItem::NTXStoreItem(const NTXBuffer& label) : d_label(new NTXBuffer), d_default(false), d_trusted(false) {
  ITEM_TRACE("ctor");
  try {
    setLabel(label);
  } catch (...) {
    delete d_label;
    throw;
  }
}

NTXStoreItem::~NTXStoreItem() {
  ITEM_TRACE("dtor");
  delete d_label;
}

NTXString NTXStoreItem::getClassName() { return "NTXStoreItem"; }
NTXString NTXStoreItem::getInstanceName() const {
  ITEM_TRACE("getInstanceName");
  return getClassName();
}
bool NTXStoreItem::isKindOf(const NTXString& name) const {
  ITEM_TRACE("isKindOf");
  return name.compare(getClassName()) == 0;
}

NTXASNUTF8String& NTXStoreItem::getLabel(NTXASNUTF8String& out) const {
  ITEM_TRACE("getLabel");
  decode(*d_label, out);
  return out;
}

NTXBuffer NTXStoreItem::getLabel() const {
  ITEM_TRACE("getLabel");
  return NTXBuffer(getLabelAsString());
}

NTXBuffer NTXStoreItem::getLabelDER() const {
  ITEM_TRACE("getLabelDER");
  return *d_label;
}

NTXString NTXStoreItem::getLabelAsString() const {
  ITEM_TRACE("getLabelAsString");
  NTXASNUTF8String s;
  decode(*d_label, s);
  NTXASNBuffer text;
  if (s.get_value_UTF8(text) == 0)
    return NTXString(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
  // A value that does not convert is shown as its encoding's hex text.
  std::ostrstream os;
  derOf(s).dump(os);
  NTXString shown(os);
  if (shown.length() && shown[shown.length() - 1] == '\0') shown.resize(shown.length() - 1);
  return shown;
}

void NTXStoreItem::setLabel(const NTXASNUTF8String& label) {
  ITEM_TRACE("setLabel");
  setLabel(derOf(label));
}

void NTXStoreItem::setLabel(const NTXBuffer& label) {
  ITEM_TRACE("setLabel");
  // Bytes that begin with a whole UTF8String element are an encoding: its value is the
  // text; anything else is the text itself.
  const unsigned char* p = label.getValue();
  unsigned n = label.getLength();
  NTXASNUTF8String given;
  NTXASNCBuffer cursor(label.getValue(), label.getLength());
  unsigned char* value = nullptr;
  unsigned length = 0;
  if (n > 0 && given.read(cursor) == 0 && given.get_value(value, length) == 0) {
    p = value;
    n = length;
  }
  while (n > 0 && p[n - 1] == 0) --n;
  NTXASNUTF8String stored;
  stored.set_value(p, n);
  *d_label = derOf(stored);
}

bool NTXStoreItem::isTrusted() const {
  ITEM_TRACE("isTrusted");
  return d_trusted;
}
void NTXStoreItem::setTrusted(bool on) {
  ITEM_TRACE("setTrusted");
  d_trusted = on;
}
bool NTXStoreItem::isDefault() const {
  ITEM_TRACE("isDefault");
  return d_default;
}
void NTXStoreItem::setDefault(bool on) {
  ITEM_TRACE("setDefault");
  d_default = on;
}

void NTXStoreItem::dump(std::ostream& out) const {
  ITEM_TRACE("dump");
  const NTXString text = getLabelAsString();
  out << " Label[";
  text.display(out);
  out << "]";
  if (d_trusted) out << "!";
  if (d_default) out << "*";
}

// ---- certificate summary

void ntxStoreItemCertificateSummary(std::ostream& out, const NTXASNx509Certificate& cert) {
  const NTXASNTBSCertificate& tbs = cert.tbsCertificate;
  out << " Subject[";
  tbs.subject.getRFC2253String(false, NTXASN_STRREP_UTF8).display(out);
  out << "]\n Issuer[";
  tbs.issuer.getRFC2253String(false, NTXASN_STRREP_UTF8).display(out);
  out << "]\n Serial# ";
  long serial = 0;
  const int rc = tbs.serialNumber.get_value(serial);
  if (rc == 0)
    out << "0x" << std::hex << serial << std::dec;
  else if (rc == ASN_VALUE_OVERFLOW)
    tbs.serialNumber.dump(out);
  else
    out << "?";
  const NTXASNSubjectPublicKeyInfo& key = tbs.subjectPublicKeyInfo;
  out << "\n public key " << "algorithm: " << "Id: ";
  key.algorithm.algorithm.dump(out);
  out << " Parameters: " << "NTXASNAny: ";
  key.algorithm.parameters.dump(out);
  out << " key: ";
  key.subjectPublicKey.dump(out);
}

// ---- NTXKeyItem

NTXKeyItem::NTXKeyItem() : d_key(new NTXKRYKey) {
  ITEM_TRACE("ctor");
}

NTXKeyItem::NTXKeyItem(const NTXKRYKey& key, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_key(new NTXKRYKey(key)) {
  ITEM_TRACE("ctor");
}

NTXKeyItem::NTXKeyItem(const NTXKRYKey& key, const NTXBuffer& label)
    : NTXStoreItem(label), d_key(new NTXKRYKey(key)) {
  ITEM_TRACE("ctor");
}

NTXKeyItem::NTXKeyItem(const NTXKeyItem& other)
    : NTXStoreItem(other.getLabelDER()), d_key(new NTXKRYKey(*other.d_key)) {
  ITEM_TRACE("copyCtor");
  setTrusted(other.isTrusted());
  setDefault(other.isDefault());
}

NTXKeyItem& NTXKeyItem::operator=(const NTXKeyItem& other) {
  ITEM_TRACE("operator=");
  if (&other == this) return *this;
  setLabel(other.getLabelDER());
  setTrusted(other.isTrusted());
  setDefault(other.isDefault());
  NTXKRYKey* key = new NTXKRYKey(*other.d_key);
  delete d_key;
  d_key = key;
  return *this;
}

NTXKeyItem::~NTXKeyItem() {
  ITEM_TRACE("dtor");
  delete d_key;
}

NTXString NTXKeyItem::getClassName() { return "NTXKeyItem"; }
NTXString NTXKeyItem::getInstanceName() const {
  ITEM_TRACE("getInstanceName");
  return getClassName();
}
bool NTXKeyItem::isKindOf(const NTXString& name) const {
  ITEM_TRACE("isKindOf");
  return name.compare(getClassName()) == 0 || NTXStoreItem::isKindOf(name);
}

NTXKRYKey NTXKeyItem::getKey() const {
  ITEM_TRACE("getKey");
  return *d_key;
}
void NTXKeyItem::setKey(const NTXKRYKey& key) {
  ITEM_TRACE("setKey");
  *d_key = key;
}

void NTXKeyItem::dump(std::ostream& out) const {
  ITEM_TRACE("dump");
  out << "NTXKeyItem" << std::endl;
  dumpLabel(out);
  out << std::endl;
  d_key->dump(out);
  out << std::endl;
}

// ---- NTXCertItem

NTXCertItem::NTXCertItem() : d_certificate(new NTXBuffer) {
  ITEM_TRACE("ctor");
}

NTXCertItem::NTXCertItem(const NTXASNx509Certificate& cert, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_certificate(new NTXBuffer(derOf(cert))) {
  ITEM_TRACE("ctor");
}

NTXCertItem::NTXCertItem(const NTXASNx509Certificate& cert, const NTXBuffer& label)
    : NTXStoreItem(label), d_certificate(new NTXBuffer(derOf(cert))) {
  ITEM_TRACE("ctor");
}

NTXCertItem::NTXCertItem(const NTXBuffer& certDER, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_certificate(new NTXBuffer(certDER)) {
  ITEM_TRACE("ctor");
}

NTXCertItem::NTXCertItem(const NTXBuffer& certDER, const NTXBuffer& label)
    : NTXStoreItem(label), d_certificate(new NTXBuffer(certDER)) {
  ITEM_TRACE("ctor");
}

NTXCertItem::NTXCertItem(const NTXCertItem& other)
    : NTXStoreItem(other.getLabelDER()), d_certificate(new NTXBuffer(*other.d_certificate)) {
  ITEM_TRACE("copyCtor");
  setTrusted(other.isTrusted());
  setDefault(other.isDefault());
}

NTXCertItem& NTXCertItem::operator=(const NTXCertItem& other) {
  ITEM_TRACE("operator=");
  if (&other == this) return *this;
  setLabel(other.getLabelDER());
  setTrusted(other.isTrusted());
  setDefault(other.isDefault());
  NTXBuffer* cert = new NTXBuffer(*other.d_certificate);
  delete d_certificate;
  d_certificate = cert;
  return *this;
}

NTXCertItem::~NTXCertItem() {
  ITEM_TRACE("dtor");
  delete d_certificate;
}

NTXString NTXCertItem::getClassName() { return "NTXCertItem"; }
NTXString NTXCertItem::getInstanceName() const {
  ITEM_TRACE("getInstanceName");
  return getClassName();
}
bool NTXCertItem::isKindOf(const NTXString& name) const {
  ITEM_TRACE("isKindOf");
  return name.compare(getClassName()) == 0 || NTXStoreItem::isKindOf(name);
}

NTXBuffer NTXCertItem::getCertificateDER() const {
  ITEM_TRACE("getCertificateDER");
  return *d_certificate;
}

NTXASNx509Certificate& NTXCertItem::getCertificate(NTXASNx509Certificate& out) const {
  ITEM_TRACE("getCertificate");
  decode(*d_certificate, out);
  return out;
}

void NTXCertItem::setCertificate(const NTXASNx509Certificate& cert) {
  ITEM_TRACE("setCertificate");
  *d_certificate = derOf(cert);
}

void NTXCertItem::dump(std::ostream& out) const {
  ITEM_TRACE("dump");
  NTXASNx509Certificate cert;
  getCertificate(cert);
  out << "NTXCertItem" << std::endl;
  dumpLabel(out);
  out << std::endl;
  ntxStoreItemCertificateSummary(out, cert);
  out << std::endl;
}

// ---- NTXKeyCertItem

NTXKeyCertItem::NTXKeyCertItem() : d_record(new NTXKeyCertItemRecord) {
  ITEM_TRACE("ctor");
}

NTXKeyCertItem::NTXKeyCertItem(const NTXKeyItem& key, const NTXCertItem& cert, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_record(new NTXKeyCertItemRecord{key.getKey(), cert.getCertificateDER()}) {
  ITEM_TRACE("ctor");
}

NTXKeyCertItem::NTXKeyCertItem(const NTXKeyItem& key, const NTXCertItem& cert)
    : NTXStoreItem(cert.getLabel()), d_record(new NTXKeyCertItemRecord{key.getKey(), cert.getCertificateDER()}) {
  ITEM_TRACE("ctor");
  setTrusted(cert.isTrusted());
}

NTXKeyCertItem::NTXKeyCertItem(const NTXKRYKey& key, const NTXBuffer& certDER, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_record(new NTXKeyCertItemRecord{key, certDER}) {
  ITEM_TRACE("ctor");
}

NTXKeyCertItem::NTXKeyCertItem(const NTXKRYKey& key, const NTXBuffer& certDER, const NTXBuffer& label)
    : NTXStoreItem(label), d_record(new NTXKeyCertItemRecord{key, certDER}) {
  ITEM_TRACE("ctor");
}

NTXKeyCertItem::NTXKeyCertItem(const NTXKeyCertItem& other)
    : NTXStoreItem(other.getLabelDER()), d_record(new NTXKeyCertItemRecord(*other.d_record)) {
  ITEM_TRACE("copyCtor");
  setTrusted(other.isTrusted());
  setDefault(other.isDefault());
}

NTXKeyCertItem& NTXKeyCertItem::operator=(const NTXKeyCertItem& other) {
  ITEM_TRACE("operator=");
  if (&other == this) return *this;
  setLabel(other.getLabelDER());
  setTrusted(other.isTrusted());
  setDefault(other.isDefault());
  NTXKeyCertItemRecord* record = new NTXKeyCertItemRecord(*other.d_record);
  delete d_record;
  d_record = record;
  return *this;
}

NTXKeyCertItem::~NTXKeyCertItem() {
  ITEM_TRACE("dtor");
  delete d_record;
}

NTXString NTXKeyCertItem::getClassName() { return "NTXKeyCertItem"; }
NTXString NTXKeyCertItem::getInstanceName() const {
  ITEM_TRACE("getInstanceName");
  return getClassName();
}
bool NTXKeyCertItem::isKindOf(const NTXString& name) const {
  ITEM_TRACE("isKindOf");
  return name.compare(getClassName()) == 0 || NTXStoreItem::isKindOf(name);
}

NTXKeyItem NTXKeyCertItem::getKeyItem() const {
  ITEM_TRACE("getKeyItem");
  NTXASNUTF8String label;
  NTXKeyItem item(d_record->key, getLabel(label));
  item.setTrusted(isTrusted());
  item.setDefault(isDefault());
  return item;
}

NTXCertItem NTXKeyCertItem::getCertItem() const {
  ITEM_TRACE("getCertItem");
  NTXASNUTF8String label;
  NTXCertItem item(d_record->certificate, getLabel(label));
  item.setTrusted(isTrusted());
  item.setDefault(isDefault());
  return item;
}

NTXKRYKey NTXKeyCertItem::getKey() const {
  ITEM_TRACE("getKey");
  return d_record->key;
}
NTXBuffer NTXKeyCertItem::getCertificateDER() const {
  ITEM_TRACE("getCertificateDER");
  return d_record->certificate;
}

NTXASNx509Certificate& NTXKeyCertItem::getCertificate(NTXASNx509Certificate& out) const {
  ITEM_TRACE("getCertificate");
  decode(d_record->certificate, out);
  return out;
}

void NTXKeyCertItem::setKey(const NTXKRYKey& key) {
  ITEM_TRACE("setKey");
  d_record->key = key;
}
void NTXKeyCertItem::setKey(const NTXKeyItem& key) {
  ITEM_TRACE("setKey");
  d_record->key = key.getKey();
}
void NTXKeyCertItem::setCertificate(const NTXASNx509Certificate& cert) {
  ITEM_TRACE("setCertificate");
  d_record->certificate = derOf(cert);
}
void NTXKeyCertItem::setCertificate(const NTXCertItem& cert) {
  ITEM_TRACE("setCertificate");
  d_record->certificate = cert.getCertificateDER();
}

void NTXKeyCertItem::dump(std::ostream& out) const {
  ITEM_TRACE("dump");
  NTXASNx509Certificate cert;
  getCertificate(cert);
  out << "NTXKeyCertItem" << std::endl;
  dumpLabel(out);
  out << std::endl;
  ntxStoreItemCertificateSummary(out, cert);
  out << std::endl;
  d_record->key.dump(out);
  out << std::endl;
}

// ---- NTXCrlItem

NTXCrlItem::NTXCrlItem() : d_crl(new NTXBuffer) {
  ITEM_TRACE("ctor");
}

NTXCrlItem::NTXCrlItem(const NTXASNCertificateList& crl, const NTXASNUTF8String& label)
    : NTXStoreItem(derOf(label)), d_crl(new NTXBuffer(derOf(crl))) {
  ITEM_TRACE("ctor");
}

NTXCrlItem::NTXCrlItem(const NTXASNCertificateList& crl, const NTXBuffer& label)
    : NTXStoreItem(label), d_crl(new NTXBuffer(derOf(crl))) {
  ITEM_TRACE("ctor");
}

NTXCrlItem::NTXCrlItem(const NTXCrlItem& other)
    : NTXStoreItem(other.getLabelDER()), d_crl(new NTXBuffer(*other.d_crl)) {
  ITEM_TRACE("copyCtor");
}

NTXCrlItem& NTXCrlItem::operator=(const NTXCrlItem& other) {
  ITEM_TRACE("operator=");
  if (&other == this) return *this;
  setLabel(other.getLabelDER());
  NTXBuffer* crl = new NTXBuffer(*other.d_crl);
  delete d_crl;
  d_crl = crl;
  return *this;
}

NTXCrlItem::~NTXCrlItem() {
  ITEM_TRACE("dtor");
  delete d_crl;
}

NTXString NTXCrlItem::getClassName() { return "NTXCrlItem"; }
NTXString NTXCrlItem::getInstanceName() const {
  ITEM_TRACE("getInstanceName");
  return getClassName();
}
bool NTXCrlItem::isKindOf(const NTXString& name) const {
  ITEM_TRACE("isKindOf");
  return name.compare(getClassName()) == 0 || NTXStoreItem::isKindOf(name);
}

NTXBuffer NTXCrlItem::getCrlDER() const {
  ITEM_TRACE("getCrlDER");
  return *d_crl;
}

NTXASNCertificateList& NTXCrlItem::getCrl(NTXASNCertificateList& out) const {
  ITEM_TRACE("getCrl");
  decode(*d_crl, out);
  return out;
}

void NTXCrlItem::setCrl(const NTXASNCertificateList& crl) {
  ITEM_TRACE("setCrl");
  *d_crl = derOf(crl);
}

void NTXCrlItem::dump(std::ostream& out) const {
  ITEM_TRACE("dump");
  NTXASNCertificateList crl;
  getCrl(crl);
  out << "NTXCrlItem" << std::endl;
  dumpLabel(out);
  out << std::endl;
  crl.dump(out);
  out << std::endl;
}
