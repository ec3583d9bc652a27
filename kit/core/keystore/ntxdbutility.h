// NTXDBUtility: the conversions between key-database records and store items (private
// keys decrypted and encrypted with the database password under the kit's scheme 52,
// PBEWithSHA1And3DESCBC_DEPRECATED, by the default provider), record ids and labels
// in their ASN.1 and plain forms, the SHA-1 index value of an ASN.1 object, and one
// exact-class downcast per index key class.  ASN.1 failures throw NTXASNException
// with the engine's code; a key of the wrong class throws NTXDBException 571002.
#pragma once

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/x509/ntxasnissuerserial.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxbuffer.h"

class NTXKRYAlgorithmFactory;

class NTXDBUtility {
 public:
  // Items from records.  A record whose entry holds another alternative than the item
  // needs (1 certificate, 2 certificate with private key, 0 key pair) throws
  // ASN_SELECTION_OUT_OF_RANGE.  Certificate and request items take the trusted bit
  // (flags bit 0), key-and-certificate items also the default bit (bit 1).
  static NTXCrlItem buildCrlItem(const NTXASNCRLRecord& record);
  static NTXCertItem buildCertItem(const NTXASNKeyRecord& record);
  static NTXKeyCertItem buildKeyCertItem(const NTXASNKeyRecord& record, const NTXBuffer& password);
  static NTXKeyCertReqItem buildKeyCertReqItem(const NTXASNKeyPairRecord& record, const NTXBuffer& password);

  // Records from items, filled in place: record id 0, the label in the VisibleString
  // alternative, flags (bit 0 trusted, bit 1 default) except for CRLs, no user fields,
  // the entry alternative and the content; private keys encrypted under password.
  static NTXASNCRLRecord& buildASNRecord(const NTXCrlItem& item, NTXASNCRLRecord& record);
  static NTXASNKeyRecord& buildASNRecord(const NTXCertItem& item, NTXASNKeyRecord& record);
  static NTXASNKeyRecord& buildASNRecord(const NTXKeyCertItem& item, NTXASNKeyRecord& record,
                                         const NTXBuffer& password);
  static NTXASNKeyPairRecord& buildASNRecord(const NTXKeyCertReqItem& item, NTXASNKeyPairRecord& record,
                                             const NTXBuffer& password);
  // The VisibleString (visible) or PrintableString alternative set to the bytes.
  static NTXASNLabelString& buildASNLabelString(const NTXBuffer& text, NTXASNLabelString& label, bool visible);

  // The 20-byte SHA-1 digest of the object's DER (provider null: the default one).
  static NTXBuffer getSHA1Digest(const NTXASNObject& object, const NTXKRYAlgorithmFactory* provider);
  // The INTEGER's value cut to its low 32 bits; an INTEGER without a value throws.
  static unsigned int asnToRecordID(const NTXASNInteger& value);
  // The id as a non-negative INTEGER.
  static void recordIDToASN(unsigned int id, NTXASNInteger& value);
  // The label's text (either alternative) in the network code page, without a zero.
  static NTXBuffer asnToLabelBuffer(const NTXASNLabelString& label);
  // A random decimal label (two 32-bit numbers from 8 random bytes) in the
  // VisibleString alternative.
  static void setDefaultLabel(NTXASNLabelString& label, const NTXKRYAlgorithmFactory* provider);

  // The object as the exact class (a subclass is refused too).
  static const NTXASNInteger& downcastInteger(const NTXASNObject& object);
  static const NTXASNLabelString& downcastLabelString(const NTXASNObject& object);
  static const NTXASNUTF8String& downcastUTF8String(const NTXASNObject& object);
  static const NTXASNBitString& downcastBitString(const NTXASNObject& object);
  static const NTXASNx500Name& downcastX500name(const NTXASNObject& object);
  static const NTXASNTBSCertificate& downcastTBSCertificate(const NTXASNObject& object);
  static const NTXASNIssuerAndSerialNumber& downcastIssuerAndSerialNumber(const NTXASNObject& object);
  static const NTXASNSubjectPublicKeyInfo& downcastSubjectPublicKeyInfo(const NTXASNObject& object);
  static const NTXASNTBSCertList& downcastTBSCertList(const NTXASNObject& object);
};
