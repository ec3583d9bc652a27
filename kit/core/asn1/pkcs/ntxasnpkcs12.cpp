// The PKCS#12 structures and the blob lists of NTXASNPFX.
#include "kit/core/asn1/pkcs/ntxasnpkcs12.h"

#include <memory>

#include "kit/core/asn1/pkcs/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"

namespace {

// Defines the PKCS#12 structures and manages the three blob lists that a PFX carries beside its
// encoded value. The add methods build a blob, fill it by encoding the source to DER and decoding
// that into the new members, and append it to the matching list; the get methods and duplicate()
// copy whole blobs the same way. Because the lists are not registered children, encoding the PFX
// does not carry them, so duplicate() and clear() handle the value and the lists in separate
// steps. Failures in copying come out as exceptions, not as return codes.
const char kSource[] = "ntxasnpkcs12";

// Copy by DER; a failure is reported under this file's name.
void copy(const NTXASNObject& from, NTXASNObject& to) {
  try {
    // The DER buffer is a temporary that must live until the decoding in the next line is done.
    // The target must be of the same ASN.1 type as the source, since it has to accept the source's
    // encoding.
    const NTXBuffer der = NTXASNUtility::getDEREncoding(from);
    NTXASNUtility::setDEREncoding(der.get(), to);
  } catch (const NTXException& e) {
    // Keeps the error code of the original exception and replaces only its source and line, so
    // callers can still tell failures apart by code.
    throw NTXASNException(kSource, __LINE__, e.getError(), "");
  }
}

// The item member of each blob type.
NTXASNObject* firstMember(NTXASNP12CertificateBlob& b) { return &b.certificate; }
NTXASNObject* firstMember(NTXASNP12PrivateKeyInfoBlob& b) { return &b.privateKeyInfo; }
NTXASNObject* firstMember(NTXASNP12EncryptedPrivateKeyInfoBlob& b) { return &b.encryptedPrivateKeyInfo; }

template <class Blob>
void registerBlob(Blob& b, NTXASNObject& item) {
  // Both members must be optional because add leaves them empty when the caller gives no name or
  // id. Their types differ (BMPString and OCTET STRING), so a decoder can tell which one is
  // missing when only one follows the item.
  b.friendlyName.set_optional(true);
  b.localKeyId.set_optional(true);
  b.register_child(&item);
  b.register_child(&b.friendlyName);
  b.register_child(&b.localKeyId);
}

template <class Blob, class Item>
void add(NTXASNObjectContainer& list, const Item& item, const NTXASNBMPString& name, const NTXASNOctetString& id,
         NTXASNSecurityType security) {
  // The blob is completed before it touches the list, so a copy that throws leaves the list
  // unchanged and the unique_ptr frees the half-filled blob. A new blob type needs its own
  // firstMember overload to be usable here.
  std::unique_ptr<Blob> blob(new Blob(security));
  copy(item, *firstMember(*blob));
  // An absent name or id is skipped, not encoded: with a name and no id, the blob holds the item
  // and friendlyName, and localKeyId stays absent.
  if (name.is_present()) copy(name, blob->friendlyName);
  if (id.is_present()) copy(id, blob->localKeyId);
  list.push_back(blob.get());
  // Released only after push_back, so that the blob is still freed if the list throws while
  // growing. From here the list holds the pointer.
  blob.release();
}

template <class Blob>
void copyAll(const NTXASNObjectContainer& from, NTXASNObjectContainer& to) {
  // Appends one by one, so if the third of five copies throws, the first two stay in the target. A
  // target built with NTXOWNERSHIP_REFERENCE does not free the copies; its user must delete them.
  for (uint64_t i = 0; i < from.size(); ++i) {
    // The cast is unchecked: the Blob argument must be the type the source list was filled with,
    // as each caller here pairs them.
    const Blob& b = *static_cast<const Blob*>(from[i]);
    // The copy takes the security type of its source, so a sensitive key blob stays sensitive in
    // the new list.
    std::unique_ptr<Blob> blob(new Blob(b.get_secure()));
    copy(b, *blob);
    to.push_back(blob.get());
    blob.release();
  }
}

// The loop ends at the null that pop_back gives for an empty list; no stored element can be null,
// since the push methods refuse it. It deletes whatever the ownership flag says, so it is only for
// owning lists.
void freeAll(NTXASNObjectContainer& list) {
  while (NTXASNObject* o = list.pop_back()) delete o;
}

}  // namespace

NTXASNMACData::NTXASNMACData(NTXASNSecurityType security)
    : NTXASNSequence(security), mac(security), macSalt(security), iterations(security) {
  // When the field is missing from an encoding, iterations counts as 1.
  iterations.set_default_value(1L);
  register_child(&mac);
  register_child(&macSalt);
  register_child(&iterations);
}
NTXASNMACData::~NTXASNMACData() {}

NTXASNContents::NTXASNContents(NTXASNSecurityType security) : NTXASNSequenceOf<NTXASNContentInfo>(security) {}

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

NTXASNP12PrivateKeyInfoBlob::NTXASNP12PrivateKeyInfoBlob(NTXASNSecurityType security)
    : NTXASNSequence(security), privateKeyInfo(security), friendlyName(NTXASN_ORDINARY),
      localKeyId(NTXASN_ORDINARY) {
  // The caller's security type reaches the sequence and the key, while the name and key id are
  // always ordinary.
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

NTXASNPFX::NTXASNPFX(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), authSafe(NTXASN_ORDINARY), macData(NTXASN_ORDINARY),
      d_certificates(NTXOWNERSHIP_OWNER), d_privateKeys(NTXOWNERSHIP_OWNER),
      d_encryptedPrivateKeys(NTXOWNERSHIP_OWNER) {
  // A PFX without MAC data is therefore still accepted as complete.
  macData.set_optional(true);
  register_child(&version);
  register_child(&authSafe);
  register_child(&macData);
}

NTXASNPFX::~NTXASNPFX() {}

int NTXASNPFX::addCert(const NTXASNx509Certificate& certificate, const NTXASNBMPString& friendlyName,
                       const NTXASNOctetString& localKeyId) {
  add<NTXASNP12CertificateBlob>(d_certificates, certificate, friendlyName, localKeyId, NTXASN_ORDINARY);
  return 0;
}

int NTXASNPFX::addPrivateKey(const NTXASNPrivateKeyInfo& key, const NTXASNBMPString& friendlyName,
                             const NTXASNOctetString& localKeyId) {
  // The blob is made sensitive here whatever security type the caller's key object has.
  add<NTXASNP12PrivateKeyInfoBlob>(d_privateKeys, key, friendlyName, localKeyId, NTXASN_SENSITIVE);
  return 0;
}

int NTXASNPFX::addEncryptedPrivateKey(const NTXASNEncryptedPrivateKeyInfo& key, const NTXASNBMPString& friendlyName,
                                      const NTXASNOctetString& localKeyId) {
  add<NTXASNP12EncryptedPrivateKeyInfoBlob>(d_encryptedPrivateKeys, key, friendlyName, localKeyId, NTXASN_ORDINARY);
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

NTXASNPFX* NTXASNPFX::duplicate() const {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_ASN, "NTXASNPFX::duplicate");
  std::unique_ptr<NTXASNPFX> copyOf(new NTXASNPFX(get_secure()));
  // An incomplete value cannot be encoded, so it is left out and the copy keeps an empty one; a
  // PFX that has only blobs can still be duplicated. If any copy throws, the unique_ptr frees the
  // partial result.
  if (is_valid(true)) copy(*this, *copyOf);
  copyAll<NTXASNP12CertificateBlob>(d_certificates, copyOf->d_certificates);
  copyAll<NTXASNP12PrivateKeyInfoBlob>(d_privateKeys, copyOf->d_privateKeys);
  copyAll<NTXASNP12EncryptedPrivateKeyInfoBlob>(d_encryptedPrivateKeys, copyOf->d_encryptedPrivateKeys);
  return copyOf.release();
}

void NTXASNPFX::clear() {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_ASN, "NTXASNPFX::clear");
  emptyi();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  // The value calls above do not reach the lists, so each is emptied here. Blob pointers taken
  // from them earlier are invalid afterwards, while copies from the get methods are unaffected.
  freeAll(d_certificates);
  freeAll(d_privateKeys);
  freeAll(d_encryptedPrivateKeys);
}
