// NTXDBUtility.
#include "kit/core/keystore/ntxdbutility.h"

#include <cstdio>
#include <cstring>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

const char kSource[] = "ntxdbutility";
const unsigned kCommon = NTXTRACE_COMP_COMMON;
const unsigned kDb = NTXTRACE_COMP_DB;

// Turns a non-zero ASN.1 return code into an exception carrying that code. The caller passes its
// own __LINE__, so the exception names the failing call and not this helper.
void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

// Called before the contents of an entry are read. For example, buildCertItem given a record with
// a private key throws here instead of returning an item that silently lacks the key.
void needAlternative(const NTXASNKeyRecordEntry& entry, int alternative, int line) {
  if (entry.selected() != alternative) throw NTXASNException(kSource, line, ASN_SELECTION_OUT_OF_RANGE, "");
}

NTXBuffer labelOf(const NTXASNLabelString& label) { return NTXBuffer(NTXASNUtility::getAsString(label)); }

// Bit 0 means trusted and bit 1 default, so a mask of 3 is both; fillCommon writes the same bits.
long flagsOf(const NTXASNKeyRecordFlags& flags) {
  long mask = 0;
  check(flags.get_value(mask), __LINE__);
  return mask;
}

// The decrypted key passes through an object created as sensitive. No algorithm is given, because
// an EncryptedPrivateKeyInfo names the one it was encrypted with.
NTXKRYKey decryptKey(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXBuffer& password) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::getPrivateKeyInfo(encrypted, password.get(), info, nullptr);
  return NTXKRYUtility::convertPrivateKey(info);
}

// The reverse of decryptKey. The key blob must be the DER of a PrivateKeyInfo, as it is decoded
// into one before encryption.
void encryptKey(const NTXKRYKey& key, const NTXBuffer& password, NTXASNEncryptedPrivateKeyInfo& out) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(key.getKeyBlob().get(), info);
  NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PBEWithSHA1And3DESCBC_DEPRECATED, info, password.get(), out,
                                            nullptr);
}

// Record id 0, the label, the flags (when the record has them) and no user fields.
template <class Record>
void fillCommon(const NTXStoreItem& item, Record& record, NTXASNKeyRecordFlags* flags) {
  check(record.version.set_value(0), __LINE__);
  NTXDBUtility::buildASNLabelString(NTXBuffer(item.getLabelAsString()), record.label, true);
  // Trusted alone gives 1, default alone 2, both 3. CRL records pass null and skip this step.
  if (flags) check(flags->set_value((item.isTrusted() ? 1 : 0) | (item.isDefault() ? 2 : 0)), __LINE__);
  NTXASNCBuffer none;
  check(record.userFields.read(none), __LINE__);
}

// Index keys arrive as plain NTXASNObject references, and a static_cast to the wrong class would
// be undefined behaviour, so the class is tested first. The result refers to the caller's object
// and lives no longer than it does.
template <class T>
const T& downcast(const NTXASNObject& object, const char* name, int line) {
  if (!T::isSameClass(object))
    throw NTXDBException(kSource, line, NTX_ERR_INVALID_ARGUMENT,
                         NTXString("asnObj type does not match index type - ") + name);
  return static_cast<const T&>(object);
}

}  // namespace

NTXCrlItem NTXDBUtility::buildCrlItem(const NTXASNCRLRecord& record) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildCrlItem");
  return NTXCrlItem(record.crl, labelOf(record.label));
}

NTXCertItem NTXDBUtility::buildCertItem(const NTXASNKeyRecord& record) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildCertItem");
  needAlternative(record.entry, NTXASNKeyRecordEntry::CERTIFICATE, __LINE__);
  NTXCertItem item(record.getCertificate(), labelOf(record.label));
  item.setTrusted((flagsOf(record.flags) & 1) != 0);
  return item;
}

NTXKeyCertItem NTXDBUtility::buildKeyCertItem(const NTXASNKeyRecord& record, const NTXBuffer& password) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildKeyCertItem");
  // Must precede the dereference of getEncryptedPrivateKeyInfo below, which needs an entry that
  // holds a private key.
  needAlternative(record.entry, NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY, __LINE__);
  const NTXBuffer label = labelOf(record.label);
  const NTXKRYKey key = decryptKey(*record.getEncryptedPrivateKeyInfo(), password);
  NTXKeyCertItem item(key, NTXASNUtility::getDEREncoding(record.getCertificate()), label);
  const long mask = flagsOf(record.flags);
  item.setTrusted((mask & 1) != 0);
  item.setDefault((mask & 2) != 0);
  return item;
}

NTXKeyCertReqItem NTXDBUtility::buildKeyCertReqItem(const NTXASNKeyPairRecord& record, const NTXBuffer& password) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildKeyCertReqItem");
  needAlternative(record.entry, NTXASNKeyRecordEntry::KEY_PAIR, __LINE__);
  const NTXBuffer label = labelOf(record.label);
  const NTXASNKeyPair& pair = record.getKeyPair();
  const NTXKRYKey key = decryptKey(pair.encryptedPrivateKeyInfo, password);
  NTXKeyCertReqItem item(key, pair.certificationRequest.certificationRequestInfo, label);
  // The constructor received only the inner request info; this hands over the whole stored
  // request, with its signature.
  item.setCertificationRequest(pair.certificationRequest);
  item.setTrusted((flagsOf(record.flags) & 1) != 0);
  return item;
}

NTXASNCRLRecord& NTXDBUtility::buildASNRecord(const NTXCrlItem& item, NTXASNCRLRecord& record) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildASNRecord");
  // Null because a CRL record has no flags to fill.
  fillCommon(item, record, nullptr);
  item.getCrl(record.crl);
  return record;
}

NTXASNKeyRecord& NTXDBUtility::buildASNRecord(const NTXCertItem& item, NTXASNKeyRecord& record) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildASNRecord");
  fillCommon(item, record, &record.flags);
  // The alternative is selected before its contents are filled, because the selection decides
  // which member of the entry is in use.
  check(record.entry.select(NTXASNKeyRecordEntry::CERTIFICATE), __LINE__);
  item.getCertificate(record.entry.certificate.inner);
  return record;
}

NTXASNKeyRecord& NTXDBUtility::buildASNRecord(const NTXKeyCertItem& item, NTXASNKeyRecord& record,
                                              const NTXBuffer& password) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildASNRecord");
  fillCommon(item, record, &record.flags);
  check(record.entry.select(NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY), __LINE__);
  NTXASNCertificateWithPrivateKey& content = record.entry.certificateWithPrivateKey.inner;
  item.getCertificate(content.certificate);
  // The key is encrypted on its way into the record, so the record never holds it in clear.
  // buildKeyCertItem needs the same password to read it back.
  encryptKey(item.getKey(), password, content.encryptedPrivateKeyInfo);
  return record;
}

NTXASNKeyPairRecord& NTXDBUtility::buildASNRecord(const NTXKeyCertReqItem& item, NTXASNKeyPairRecord& record,
                                                  const NTXBuffer& password) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildASNRecord");
  fillCommon(item, record, &record.flags);
  check(record.entry.select(NTXASNKeyRecordEntry::KEY_PAIR), __LINE__);
  NTXASNKeyPair& pair = record.entry.keyPair.inner;
  item.getCertificationRequest(pair.certificationRequest);
  // The request item keeps its key in a nested private key item, unlike the key-and-certificate
  // item.
  encryptKey(item.getPrivateKeyItem().getKey(), password, pair.encryptedPrivateKeyInfo);
  return record;
}

// The number passed to select and the member written must agree: 1 goes with visible, 0 with
// printable. The label passed in is filled and returned, so calls can be chained.
NTXASNLabelString& NTXDBUtility::buildASNLabelString(const NTXBuffer& text, NTXASNLabelString& label,
                                                     bool visible) {
  NTXTraceSentry sentry(kSource, __LINE__, kCommon, "buildASNLabelString");
  check(label.select(visible ? 1 : 0), __LINE__);
  NTXASNCharString& value = visible ? static_cast<NTXASNCharString&>(label.visible) : label.printable;
  check(value.set_value(text.getValue(), text.getLength()), __LINE__);
  return label;
}

// The digest is taken over the DER encoding, so equal values give equal digests whichever object
// holds them.
NTXBuffer NTXDBUtility::getSHA1Digest(const NTXASNObject& object, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "getSHA1Digest");
  const NTXBuffer der = NTXASNUtility::getDEREncoding(object);
  return NTXKRYUtility::digestData_SHA1(der.get(), provider);
}

unsigned int NTXDBUtility::asnToRecordID(const NTXASNInteger& value) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "asnToRecordID");
  // The contents octets are two's complement: the last four hold the low 32 bits.
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(value.get_value(p, n), __LINE__);
  // Stops an empty value before p[0] is read.
  if (n == 0) check(ASN_VALUE_NOT_SET, __LINE__);
  // Starting from all ones extends the sign of a short negative value: the single octet FF gives
  // 0xFFFFFFFF, while 00 FF gives 255. With four or more octets the starting value is shifted out
  // completely.
  unsigned id = (p[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  // Five octets occur for ids from 0x80000000 up, where recordIDToASN puts a zero in front; that
  // octet is skipped here.
  const unsigned from = n > 4 ? n - 4 : 0;
  for (unsigned i = from; i < n; ++i) id = (id << 8) | p[i];
  return id;
}

void NTXDBUtility::recordIDToASN(unsigned int id, NTXASNInteger& value) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "recordIDToASN");
  // Big-endian, a zero octet first when the top bit is set, leading zeros dropped.
  unsigned char bytes[5] = {0, static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
                            static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
  // A zero octet is dropped only if the next one has its top bit clear, or the number would turn
  // negative. Id 128 stops at 3 and is written as 00 80, 300 becomes 01 2C, and 0 keeps one octet,
  // 00.
  unsigned start = 1;
  while (start < 4 && bytes[start] == 0 && !(bytes[start + 1] & 0x80)) ++start;
  // True only for ids from 0x80000000 up, where start is still 1; stepping back to 0 takes in the
  // spare zero octet, making five octets.
  if (bytes[start] & 0x80) --start;
  check(value.set_value(bytes + start, 5 - start), __LINE__);
}

// Unlike labelOf, which returns the label text as it is, this also passes it through
// hostStringToNetString.
NTXBuffer NTXDBUtility::asnToLabelBuffer(const NTXASNLabelString& label) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "asnToLabelBuffer");
  return NTXBuffer(NTXUtility::hostStringToNetString(NTXASNUtility::getAsString(label)));
}

void NTXDBUtility::setDefaultLabel(NTXASNLabelString& label, const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "setDefaultLabel");
  const NTXBuffer random = NTXKRYUtility::generateRandomData(8, nullptr, provider);
  unsigned int a = 0, b = 0;
  // The eight random bytes become two 32-bit numbers. Host byte order does not matter, since the
  // bytes are random anyway.
  std::memcpy(&a, random.getValue(), 4);
  std::memcpy(&b, random.getValue() + 4, 4);
  // Each number has at most 10 decimal digits, so 20 characters and the terminator fit.
  char text[32];
  std::snprintf(text, sizeof text, "%lu%lu", static_cast<unsigned long>(a), static_cast<unsigned long>(b));
  buildASNLabelString(NTXBuffer(text, std::strlen(text)), label, true);
}

// Record ids are looked up with this type. Each wrapper passes its own __LINE__, so the exception
// shows which key type was expected.
const NTXASNInteger& NTXDBUtility::downcastInteger(const NTXASNObject& o) {
  return downcast<NTXASNInteger>(o, "NTXASNInteger", __LINE__);
}
const NTXASNLabelString& NTXDBUtility::downcastLabelString(const NTXASNObject& o) {
  return downcast<NTXASNLabelString>(o, "NTXASNLabelString", __LINE__);
}
const NTXASNUTF8String& NTXDBUtility::downcastUTF8String(const NTXASNObject& o) {
  return downcast<NTXASNUTF8String>(o, "NTXASNUTF8String", __LINE__);
}
const NTXASNBitString& NTXDBUtility::downcastBitString(const NTXASNObject& o) {
  return downcast<NTXASNBitString>(o, "NTXASNBitString", __LINE__);
}
// Serves both name indexes, the subject of a key record and the issuer of a CRL.
const NTXASNx500Name& NTXDBUtility::downcastX500name(const NTXASNObject& o) {
  return downcast<NTXASNx500Name>(o, "NTXASNx500Name", __LINE__);
}
const NTXASNTBSCertificate& NTXDBUtility::downcastTBSCertificate(const NTXASNObject& o) {
  return downcast<NTXASNTBSCertificate>(o, "NTXASNTBSCertificate", __LINE__);
}
const NTXASNIssuerAndSerialNumber& NTXDBUtility::downcastIssuerAndSerialNumber(const NTXASNObject& o) {
  return downcast<NTXASNIssuerAndSerialNumber>(o, "NTXASNIssuerAndSerialNumber", __LINE__);
}
const NTXASNSubjectPublicKeyInfo& NTXDBUtility::downcastSubjectPublicKeyInfo(const NTXASNObject& o) {
  return downcast<NTXASNSubjectPublicKeyInfo>(o, "NTXASNSubjectPublicKeyInfo", __LINE__);
}
// Key type of the unsigned-CRL index, the counterpart of downcastTBSCertificate for certificates.
const NTXASNTBSCertList& NTXDBUtility::downcastTBSCertList(const NTXASNObject& o) {
  return downcast<NTXASNTBSCertList>(o, "NTXASNTBSCertList", __LINE__);
}
