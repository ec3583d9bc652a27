// Key-database records.
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"

#include "kit/core/asn1/ntxasnbitsmask.h"

namespace {
// Builds the ASN.1 sequences and choices of the stored records and gives checked access to the
// alternative an entry holds. Constructors register members as children of the base class, and the
// order of those calls is the order of the fields or the numbering of the alternatives, so
// changing it changes the stored format. The record getters test entry.selected() first and end in
// this helper when the alternative does not fit; as it never returns, they need no return
// statement after it.
[[noreturn]] void wrongAlternative() { throw NTXASNException("pkcs", __LINE__, ASN_WRONG_TYPE, ""); }

// The fields of a key record and of a key-pair record, in order.
template <class Record>
void registerKeyRecord(Record& r) {
  // Only the member names matter to this template, so both record types must keep the same five. A
  // record without user fields is still complete.
  r.userFields.set_optional(true);
  r.register_child(&r.version);
  r.register_child(&r.entry);
  r.register_child(&r.label);
  r.register_child(&r.flags);
  r.register_child(&r.userFields);
}

}  // namespace

NTXASNKeyPair::NTXASNKeyPair(NTXASNSecurityType security)
    : NTXASNSequence(security), certificationRequest(NTXASN_ORDINARY), encryptedPrivateKeyInfo(NTXASN_ORDINARY) {
  register_child(&certificationRequest);
  register_child(&encryptedPrivateKeyInfo);
}

NTXASNCertificateWithPrivateKey::NTXASNCertificateWithPrivateKey(NTXASNSecurityType security)
    : NTXASNSequence(security), certificate(NTXASN_ORDINARY), encryptedPrivateKeyInfo(NTXASN_ORDINARY) {
  register_child(&certificate);
  register_child(&encryptedPrivateKeyInfo);
}

NTXASNKeyRecordEntry::NTXASNKeyRecordEntry(NTXASNSecurityType security)
    : NTXASNChoice(security), keyPair(NTXASN_ORDINARY), certificate(NTXASN_ORDINARY),
      certificateWithPrivateKey(NTXASN_ORDINARY) {
  // The order must match the enum Index, because selected() is compared with those constants:
  // keyPair first is KEY_PAIR (0), certificate next is CERTIFICATE (1).
  register_child(&keyPair);
  register_child(&certificate);
  register_child(&certificateWithPrivateKey);
}

NTXASNLabelString::NTXASNLabelString(NTXASNSecurityType security)
    : NTXASNChoice(security), printable(NTXASN_ORDINARY), visible(NTXASN_ORDINARY) {
  register_child(&printable);
  register_child(&visible);
}

NTXASNClassTest NTXASNLabelString::getRTTI() const { return &NTXASNLabelString::isSameClass; }

// The address of this static function serves as the class identity. A derived class that does not
// override getRTTI would also pass as a label string; one that returns its own function would not.
bool NTXASNLabelString::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNLabelString::isSameClass;
}

NTXASNKeyRecordFlags::NTXASNKeyRecordFlags(NTXASNSecurityType security) : NTXASNNamedBits(security) {}

// The setter and getter must pass the same last argument, or a mask would not read back as it was
// written.
int NTXASNKeyRecordFlags::set_value(long mask) { return ntxasnSetBitsMask(*this, mask, 6); }
int NTXASNKeyRecordFlags::get_value(long& mask) const { return ntxasnGetBitsMask(*this, mask, 6); }

NTXASNUserField::NTXASNUserField(NTXASNSecurityType security)
    : NTXASNSequence(security), type(NTXASN_ORDINARY), value(NTXASN_ORDINARY) {
  register_child(&type);
  register_child(&value);
}

NTXASNUserFields::NTXASNUserFields(NTXASNSecurityType security) : NTXASNSequenceOf<NTXASNUserField>(security) {}

NTXASNKeyRecord::NTXASNKeyRecord(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), entry(NTXASN_ORDINARY), label(NTXASN_ORDINARY),
      flags(NTXASN_ORDINARY), userFields(NTXASN_ORDINARY) {
  registerKeyRecord(*this);
}

NTXASNx509Certificate& NTXASNKeyRecord::getCertificate() {
  // The reference points into this record, so it is valid only as long as the record is. A key
  // pair entry (0) has no certificate and ends in the throw.
  switch (entry.selected()) {
    case NTXASNKeyRecordEntry::CERTIFICATE: return entry.certificate.inner;
    case NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY: return entry.certificateWithPrivateKey.inner.certificate;
    default: wrongAlternative();
  }
}

const NTXASNx509Certificate& NTXASNKeyRecord::getCertificate() const {
  return const_cast<NTXASNKeyRecord*>(this)->getCertificate();
}

// The result is a member of the record and must not be deleted. A key pair entry also holds an
// encrypted key, but this getter throws for it; that key is reached through entry.keyPair.inner.
NTXASNEncryptedPrivateKeyInfo* NTXASNKeyRecord::getEncryptedPrivateKeyInfo() {
  switch (entry.selected()) {
    case NTXASNKeyRecordEntry::CERTIFICATE: return nullptr;
    case NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY:
      return &entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo;
    default: wrongAlternative();
  }
}

const NTXASNEncryptedPrivateKeyInfo* NTXASNKeyRecord::getEncryptedPrivateKeyInfo() const {
  return const_cast<NTXASNKeyRecord*>(this)->getEncryptedPrivateKeyInfo();
}

NTXASNKeyPairRecord::NTXASNKeyPairRecord(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), entry(NTXASN_ORDINARY), label(NTXASN_ORDINARY),
      flags(NTXASN_ORDINARY), userFields(NTXASN_ORDINARY) {
  registerKeyRecord(*this);
}

NTXASNKeyPair& NTXASNKeyPairRecord::getKeyPair() {
  // The entry type is shared with NTXASNKeyRecord, so a record of this class can also hold a
  // certificate alternative; the test keeps an unselected keyPair from being handed out.
  if (entry.selected() != NTXASNKeyRecordEntry::KEY_PAIR) wrongAlternative();
  return entry.keyPair.inner;
}

const NTXASNKeyPair& NTXASNKeyPairRecord::getKeyPair() const {
  return const_cast<NTXASNKeyPairRecord*>(this)->getKeyPair();
}

NTXASNCRLRecord::NTXASNCRLRecord(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), crl(NTXASN_ORDINARY), label(NTXASN_ORDINARY),
      userFields(NTXASN_ORDINARY) {
  // Registered by hand because this record has a crl in place of the entry and no flags, so
  // registerKeyRecord does not fit.
  userFields.set_optional(true);
  register_child(&version);
  register_child(&crl);
  register_child(&label);
  register_child(&userFields);
}
