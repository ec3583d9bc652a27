// Key-database records: the key record (a certificate, alone or with its encrypted
// private key, or a key pair), the key-pair record (a pending request and its key, in
// the same layout) and the CRL record, with their entry CHOICE, label, flags and
// user fields.  Each record is stored as its DER encoding.
#pragma once

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/x509/ntxasncrl.h"

class NTXASNKeyPair : public NTXASNSequence {
 public:
  explicit NTXASNKeyPair(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNCertificationRequest certificationRequest;
  NTXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;
};

class NTXASNCertificateWithPrivateKey : public NTXASNSequence {
 public:
  explicit NTXASNCertificateWithPrivateKey(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNx509Certificate certificate;
  NTXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;
};

// 0 keyPair [0], 1 certificate [1], 2 certificateWithPrivateKey [2] (all EXPLICIT).
class NTXASNKeyRecordEntry : public NTXASNChoice {
 public:
  explicit NTXASNKeyRecordEntry(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNExplicit<NTXASNKeyPair, 2, 0> keyPair;
  NTXASNExplicit<NTXASNx509Certificate, 2, 1> certificate;
  NTXASNExplicit<NTXASNCertificateWithPrivateKey, 2, 2> certificateWithPrivateKey;
  enum Index { KEY_PAIR = 0, CERTIFICATE = 1, CERTIFICATE_WITH_PRIVATE_KEY = 2 };
};

// CHOICE { PrintableString, VisibleString }.
class NTXASNLabelString : public NTXASNChoice {
 public:
  explicit NTXASNLabelString(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNPrintableString printable;
  NTXASNVisibleString visible;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

// Flags as a mask of bits 0-6: 0x01 trusted, 0x02 default key.
class NTXASNKeyRecordFlags : public NTXASNNamedBits {
 public:
  explicit NTXASNKeyRecordFlags(NTXASNSecurityType security = NTXASN_ORDINARY);
  virtual int set_value(long mask);
  virtual int get_value(long& mask) const;
  using NTXASNBitString::get_value;
  using NTXASNBitString::set_value;
};

class NTXASNUserField : public NTXASNSequence {
 public:
  explicit NTXASNUserField(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID type;
  NTXASNAny value;
};

class NTXASNUserFields : public NTXASNSequenceOf<NTXASNUserField> {
 public:
  explicit NTXASNUserFields(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNKeyRecord : public NTXASNSequence {
 public:
  explicit NTXASNKeyRecord(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNKeyRecordEntry entry;
  NTXASNLabelString label;
  NTXASNKeyRecordFlags flags;
  NTXASNUserFields userFields;  // OPTIONAL; left out without fields

  // Alternative 1: its certificate; 2: the one with the key; else throws
  // NTXASNException ASN_WRONG_TYPE.
  NTXASNx509Certificate& getCertificate();
  const NTXASNx509Certificate& getCertificate() const;
  // Alternative 1: null; 2: the encrypted key; else throws as getCertificate.
  NTXASNEncryptedPrivateKeyInfo* getEncryptedPrivateKeyInfo();
  const NTXASNEncryptedPrivateKeyInfo* getEncryptedPrivateKeyInfo() const;
};

class NTXASNKeyPairRecord : public NTXASNSequence {
 public:
  explicit NTXASNKeyPairRecord(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNKeyRecordEntry entry;
  NTXASNLabelString label;
  NTXASNKeyRecordFlags flags;
  NTXASNUserFields userFields;  // OPTIONAL

  // Alternative 0: the key pair; else throws NTXASNException ASN_WRONG_TYPE.
  NTXASNKeyPair& getKeyPair();
  const NTXASNKeyPair& getKeyPair() const;
};

class NTXASNCRLRecord : public NTXASNSequence {
 public:
  explicit NTXASNCRLRecord(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNCertificateList crl;
  NTXASNLabelString label;
  NTXASNUserFields userFields;  // OPTIONAL
};
