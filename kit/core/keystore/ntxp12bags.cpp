// NTXP12DataStore: bags to items and items to bags, and the helpers the store's parts
// share.
#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxp12internal.h"
#include "kit/core/kry/ntxkrykeycheck.h"
#include "kit/core/kry/ntxkryutility.h"

// ---- shared helpers

int ntxp12::friendlyNameOf(const NTXStoreItem& item, NTXASNBMPString& name) {
  // Turns the item's label into the BMPString that PKCS#12 uses for friendly names, going through
  // plain text because the two string types encode characters differently. Returns 0 or an error
  // code.
  NTXASNUTF8String label;
  try {
    item.getLabel(label);
  } catch (const NTXException& e) {
    // An exception may carry the code 0, which the caller would read as success with no name set,
    // so it is replaced by ASN_VALUE_NOT_SET.
    return e.getError() != 0 ? e.getError() : ASN_VALUE_NOT_SET;
  }
  NTXASNBuffer text;
  if (int rc = label.get_value_IA5(text)) return rc;
  // Converted into a local first, so that a failed conversion leaves the caller's name untouched.
  NTXASNBMPString converted;
  if (int rc = converted.set_value_IA5(NTXASNCBuffer(text.get_storage(), text.get_length()), true)) return rc;
  return copyValue(converted, name);
}

int ntxp12::labelOf(const NTXASNBMPString& name, NTXBuffer& labelDER) {
  // Reports a missing name as an error code, which lets createCertItem fall back to the subject.
  if (!name.is_present()) return ASN_VALUE_NOT_SET;
  NTXASNBuffer text;
  if (int rc = name.get_value_IA5(text)) return rc;
  NTXASNUTF8String label;
  if (int rc = label.set_value_IA5(NTXASNCBuffer(text.get_storage(), text.get_length()), true)) return rc;
  // A store label is the DER of a UTF8String, not bare text. The friendly name "key", held as 6
  // bytes of BMPString content, becomes the 5 bytes 0C 03 6B 65 79.
  NTXASNBuffer der;
  if (int rc = label.write(der)) return rc;
  // Assigned only after each step has succeeded, so labelDER keeps its old value on failure.
  labelDER = NTXBuffer(static_cast<unsigned long>(der.get_length()), der.get_storage());
  return 0;
}

bool ntxp12::sameValue(const NTXASNObject& a, const NTXASNObject& b) {
  // Two absent values do not count as the same, so bags that both lack an optional field are not
  // matched through it.
  return a.is_present() && b.is_present() && NTXASNObject::compare(a, b) == 0;
}

int ntxp12::copyValue(const NTXASNObject& from, NTXASNObject& to) {
  // Copies by DER, so it serves any pair of objects whose encodings agree in type. Failures come
  // back as codes, not exceptions.
  NTXASNBuffer der;
  if (int rc = from.write(der)) return rc;
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  return to.read(cursor);
}

int ntxp12::subjectFriendlyName(const NTXASNx509Certificate& certificate, NTXASNBMPString& name) {
  NTXString text;
  try {
    // Gives a certificate without a friendly name a readable one, such as CN=Test for a subject
    // with that single RDN.
    text = NTXASNUtility::getRFC2253String(certificate.tbsCertificate.subject, false, NTXASN_STRREP_UTF8);
  } catch (const NTXException& e) {
    // As in friendlyNameOf, a zero code must not pass for success.
    return e.getError() ? e.getError() : ASN_VALUE_NOT_SET;
  }
  return name.set_value_IA5(
      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<unsigned>(text.length())), true);
}

namespace {

using namespace ntxp12;

// The private key of a plain key bag, its values checked as a key.
NTXKRYKey keyOf(const NTXASNP12PrivateKeyInfoBlob& bag) {
  ntxkry::checkPrivateKeyInfo(bag.privateKeyInfo);
  return NTXKRYUtility::convertPrivateKey(bag.privateKeyInfo);
}

NTXBuffer labelOrNull(const NTXASNBMPString& name, bool& ok) {
  NTXBuffer label;
  // The reason for a failure is dropped: callers only need to know whether there is a label, and
  // return null without one.
  ok = labelOf(name, label) == 0;
  return label;
}

}  // namespace

NTXKRYKey ntxp12DecipheredKey(const NTXASNP12EncryptedPrivateKeyInfoBlob& bag, const NTXBuffer& password) {
  // Holds the private key in the clear for the length of this call, hence the sensitive mode.
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  // Errors in deciphering leave as exceptions, so the methods that call this return null for a
  // missing label but not for a wrong password.
  NTXKRYUtility::getPrivateKeyInfo(bag.encryptedPrivateKeyInfo, password.get(), info, nullptr);
  return NTXKRYUtility::convertPrivateKey(info);
}

// ---- bags to items

NTXCertItem* NTXP12DataStore::createCertItem(const NTXASNx509Certificate& certificate,
                                             const NTXASNBMPString& friendlyName) const {
  NTXP12_TRACE("NTXP12DataStore::createCertItem");
  NTXBuffer label;
  // Taken for any failure, a name that cannot be converted as well as an absent one.
  if (labelOf(friendlyName, label) != 0) {
    // Without a usable friendly name the subject's text names the certificate.
    NTXASNBMPString subjectName;
    // Null means that neither the friendly name nor the subject gave a label; otherwise the caller
    // owns the new item.
    if (subjectFriendlyName(certificate, subjectName) != 0) return nullptr;
    if (labelOf(subjectName, label) != 0) return nullptr;
  }
  return new NTXCertItem(NTXASNUtility::getDEREncoding(certificate), label);
}

NTXKeyItem* NTXP12DataStore::createKeyItem(const NTXASNP12PrivateKeyInfoBlob& keyBag,
                                           const NTXASNBMPString& friendlyName) const {
  NTXP12_TRACE("NTXP12DataStore::createKeyItem(NTXASNP12PrivateKeyInfoBlob)");
  bool ok = false;
  const NTXBuffer label = labelOrNull(friendlyName, ok);
  // A key bag has no subject to fall back on as a certificate has, so a key without a usable name
  // yields no item.
  if (!ok) return nullptr;
  return new NTXKeyItem(keyOf(keyBag), label);
}

NTXKeyItem* NTXP12DataStore::createKeyItem(const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag,
                                           const NTXASNBMPString& friendlyName) const {
  NTXP12_TRACE("NTXP12DataStore::createKeyItem(NTXASNP12EncryptedPrivateKeyInfoBlob)");
  bool ok = false;
  const NTXBuffer label = labelOrNull(friendlyName, ok);
  // Tested before the key is deciphered, so a bag without a name costs no password-based work.
  if (!ok) return nullptr;
  return new NTXKeyItem(ntxp12DecipheredKey(keyBag, clearPassword()), label);
}

namespace {

NTXKeyCertItem* keyCertOf(const NTXASNx509Certificate& certificate, const NTXBuffer& label, const NTXKRYKey& key) {
  // Certificate and key get the same label, so the combined item and its parts go by one name.
  const NTXCertItem certItem(NTXASNUtility::getDEREncoding(certificate), label);
  const NTXKeyItem keyItem(key, label);
  return new NTXKeyCertItem(keyItem, certItem);
}

NTXKeyCertReqItem* requestOf(const NTXBuffer& label, const NTXASNx500Name& subject,
                             const NTXASNSubjectPublicKeyInfo& publicKey, const NTXASNAttributes& attributes,
                             const NTXKRYKey& key) {
  NTXASNCertificationRequestInfo info;
  // The info carries the public key into the item, whose constructor takes its key blob, subject
  // and attributes from it.
  NTXASNUtility::buildCertificationRequestInfo(subject, publicKey, attributes, info);
  // The item comes back unsigned: its request is empty and its algorithm is the one chosen from
  // the key, for example ecdsa-with-SHA256 for an EC key. Signing is left to the caller.
  return new NTXKeyCertReqItem(key, info, label);
}

}  // namespace

NTXKeyCertItem* NTXP12DataStore::createKeyCertItem(const NTXASNx509Certificate& certificate,
                                                   const NTXASNBMPString& friendlyName,
                                                   const NTXASNP12PrivateKeyInfoBlob& keyBag) const {
  NTXP12_TRACE("NTXP12DataStore::createKeyCertItem(NTXASNP12PrivateKeyInfoBlob)");
  bool ok = false;
  const NTXBuffer label = labelOrNull(friendlyName, ok);
  // Unlike createCertItem, this does not turn to the subject for a name, although a certificate is
  // at hand.
  if (!ok) return nullptr;
  return keyCertOf(certificate, label, keyOf(keyBag));
}

NTXKeyCertItem* NTXP12DataStore::createKeyCertItem(const NTXASNx509Certificate& certificate,
                                                   const NTXASNBMPString& friendlyName,
                                                   const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag) const {
  NTXP12_TRACE("NTXP12DataStore::createKeyCertItem(NTXASNP12EncryptedPrivateKeyInfoBlob)");
  bool ok = false;
  const NTXBuffer label = labelOrNull(friendlyName, ok);
  if (!ok) return nullptr;
  // The key is deciphered only once the label is known to be good; from there on failures throw.
  return keyCertOf(certificate, label, ntxp12DecipheredKey(keyBag, clearPassword()));
}

NTXKeyCertReqItem* NTXP12DataStore::createKeyCertReqItem(const NTXASNBMPString& friendlyName,
                                                         const NTXASNx500Name& subject,
                                                         const NTXASNSubjectPublicKeyInfo& publicKey,
                                                         const NTXASNAttributes& attributes,
                                                         const NTXASNP12PrivateKeyInfoBlob& keyBag) const {
  NTXP12_TRACE("NTXP12DataStore::createKeyCertReqItem(NTXASNP12PrivateKeyInfoBlob)");
  bool ok = false;
  const NTXBuffer label = labelOrNull(friendlyName, ok);
  if (!ok) return nullptr;
  // Subject, public key and attributes come from the caller; only the private key is read from the
  // bag.
  return requestOf(label, subject, publicKey, attributes, keyOf(keyBag));
}

NTXKeyCertReqItem* NTXP12DataStore::createKeyCertReqItem(const NTXASNBMPString& friendlyName,
                                                         const NTXASNx500Name& subject,
                                                         const NTXASNSubjectPublicKeyInfo& publicKey,
                                                         const NTXASNAttributes& attributes,
                                                         const NTXASNP12EncryptedPrivateKeyInfoBlob& keyBag) const {
  NTXP12_TRACE("NTXP12DataStore::createKeyCertReqItem(NTXASNP12EncryptedPrivateKeyInfoBlob)");
  bool ok = false;
  const NTXBuffer label = labelOrNull(friendlyName, ok);
  if (!ok) return nullptr;
  // Differs from the plain bag's version only in how the key is obtained.
  return requestOf(label, subject, publicKey, attributes, ntxp12DecipheredKey(keyBag, clearPassword()));
}

// ---- items to bags

int NTXP12DataStore::insertKey(const NTXKeyItem& key, const NTXASNOctetString& localKeyId, bool shrouded) {
  NTXP12_TRACE("NTXP12DataStore::insertKey");
  // Both ways take the same key item and id and return 0 or an error code; shrouded decides
  // whether the key is stored encrypted.
  return shrouded ? insertEncryptedPrivKey(key, localKeyId) : insertPrivKey(key, localKeyId);
}

int NTXP12DataStore::insertPrivKey(const NTXKeyItem& key, const NTXASNOctetString& localKeyId) {
  NTXP12_TRACE("NTXP12DataStore::insertPrivKey");
  NTXASNBMPString name;
  // An item without a usable label is turned away here, before its private key is converted.
  if (int rc = friendlyNameOf(key, name)) return rc;
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::convertPrivateKey(key.getKey(), info);
  // The local key id is what PKCS#12 uses to tie a key bag to its certificate bag, so it must
  // equal the id stored with the certificate.
  return pfx->addPrivateKey(info, name, localKeyId);
}

int NTXP12DataStore::insertEncryptedPrivKey(const NTXKeyItem& key, const NTXASNOctetString& localKeyId) {
  NTXP12_TRACE("NTXP12DataStore::insertEncryptedPrivKey");
  NTXASNBMPString name;
  if (int rc = friendlyNameOf(key, name)) return rc;
  // The clear form exists only in this local object; what goes into the PFX below is the encrypted
  // form.
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::convertPrivateKey(key.getKey(), info);
  NTXASNEncryptedPrivateKeyInfo shrouded;
  // The store's own encryption type and password are used, so callers cannot choose them for a
  // single key.
  NTXKRYUtility::getEncryptedPrivateKeyInfo(encryptionType, info, clearPassword().get(), shrouded, nullptr);
  return pfx->addEncryptedPrivateKey(shrouded, name, localKeyId);
}

int NTXP12DataStore::insertCert(const NTXCertItem& certificate) {
  NTXP12_TRACE("NTXP12DataStore::insertCert");
  NTXASNBMPString name;
  if (int rc = friendlyNameOf(certificate, name)) return rc;
  NTXASNx509Certificate cert;
  certificate.getCertificate(cert);
  NTXASNOctetString keyId;
  // The id is generated from the certificate itself. A caller storing the matching key has to
  // generate its id from the same certificate, as insertCertReq does.
  generateKeyId(cert, keyId);
  return pfx->addCert(cert, name, keyId);
}

int NTXP12DataStore::insertCertReq(const NTXKeyCertReqItem& request) {
  NTXP12_TRACE("NTXP12DataStore::insertCertReq");
  NTXASNx509Certificate pseudo;
  buildCertReqCertificate(pseudo, request);
  const NTXBuffer label = request.getLabelDER();
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  // Converted before anything is inserted, so a key that cannot be converted throws while the PFX
  // is still unchanged.
  NTXKRYUtility::convertPrivateKey(request.getPrivateKeyItem().getKey(), info);
  // Both bags get the request's label, so the certificate and the key carry the same friendly
  // name.
  const NTXCertItem certItem(NTXASNUtility::getDEREncoding(pseudo), label);
  if (int rc = insertCert(certItem)) {
    traceError(__LINE__, "Unable to insert certificate request into keystore.");
    return rc;
  }
  const NTXKeyItem keyItem(NTXKRYUtility::convertPrivateKey(info), label);
  NTXASNOctetString keyId;
  // Generated from the same certificate that insertCert was given, so that the two bags belong
  // together.
  generateKeyId(pseudo, keyId);
  // The key of a request is always stored encrypted; there is no plain variant for the caller to
  // ask for.
  return insertKey(keyItem, keyId, true);
}
