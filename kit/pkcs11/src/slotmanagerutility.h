// SlotManagerUtility: the translation between the kit's store items and token objects.
// A certificate item is one certificate object; a key item one key object (a private
// key stays on the token and travels as a key reference record); a key-certificate
// item a certificate and the private key of the same CKA_ID; a request a key pair with
// a subject and no certificate of that CKA_ID and subject.  Certificates and keys pair
// by CKA_ID: SHA-1 of the RSA modulus without leading zero octets, or of the EC
// point's DER BIT STRING.  A certificate is trusted by its CKA_TRUSTED, or without one
// by its CKA_PRIVATE.
#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"

class SlotManager;

enum MatchType {
  MATCH_NONE = 0,
  MATCH_ALL = 1,
  MATCH_VALUE = 2,
  MATCH_ID = 3,
  MATCH_LABEL = 4,
  MATCH_SIGNATURE = 5,
  MATCH_ISSUER_AND_SERIAL_NUMBER = 6,
  MATCH_UNSIGNED_CERTIFICATE = 7,
  MATCH_SUBJECT = 8,
  MATCH_SUBJECT_PUBLIC_KEY_INFO = 9,
  MATCH_KEY_RECORD = 10
};

class SlotManagerUtility {
 public:
  // ---- selection
  static bool findAllItems(SlotManager& slot, CK_OBJECT_CLASS cls, std::vector<unsigned long>& handles,
                           MatchType match, const NTXBuffer& key);
  static bool findItem(SlotManager& slot, CK_OBJECT_CLASS cls, MatchType match, const NTXBuffer& key,
                       CK_OBJECT_HANDLE& handle);

  // ---- certificates
  static bool getCert(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match, const NTXASNObject& key,
                      NTXBuffer& der, NTXBuffer& label, NTXBuffer& id, bool& trusted, bool trustedOnly);
  static NTXCertItem* makeCertItem(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match,
                                   const NTXASNObject& key, bool trustedOnly);
  static NTXCertItem* makeUnpairedCertItem(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match,
                                           const NTXASNObject& key, bool trustedOnly);
  static bool makeCertItem(SlotManager& slot, const NTXCertItem& item, CK_OBJECT_HANDLE& handle, NTXBuffer& id);
  static bool exists(SlotManager& slot, const NTXCertItem& item, int& code);
  static bool isUnique(SlotManager& slot, const NTXCertItem& item);
  static bool compareSignature(const NTXASNx509Certificate& cert, const NTXASNObject& key);
  static bool compareIssuerAndSerialNumber(const NTXASNx509Certificate& cert, const NTXASNObject& key);
  static bool compareUnsignedCertificate(const NTXASNx509Certificate& cert, const NTXASNObject& key);
  static bool compareSubjectName(const NTXASNx509Certificate& cert, const NTXASNObject& key);
  static bool compareSubjectPublicKeyInfo(const NTXASNx509Certificate& cert, const NTXASNObject& key);
  static bool compareLabel(const NTXBuffer& a, const NTXBuffer& b);
  static NTXBuffer getLabelEncoding(const NTXBuffer& label);
  static NTXBuffer createCertificateCKAID(const NTXASNx509Certificate& cert);

  // ---- keys
  static NTXBuffer getPublicKeyInfo(SlotManager& slot, CK_OBJECT_HANDLE handle);
  static NTXKeyItem* makeKeyItem(SlotManager& slot, CK_OBJECT_HANDLE handle);
  static NTXKeyItem* makeKeyItem(SlotManager& slot, CK_OBJECT_HANDLE handle, const NTXBuffer& info);
  static NTXKRYKeyPair makeKeyPair(SlotManager& slot, CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey);
  static bool makeKeyItem(SlotManager& slot, const NTXKeyItem& item, CK_OBJECT_HANDLE& handle, const NTXBuffer& id,
                          const NTXBuffer& subject);
  static NTXBuffer createCKAID(const NTXKRYKey& key);
  static bool exists(SlotManager& slot, const NTXKeyItem& item, int& code);
  static bool isUnique(SlotManager& slot, const NTXKeyItem& item);

  // ---- pairs and requests
  static NTXKeyCertItem* makeKeyCertItem(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match,
                                         const NTXASNObject& key);
  static NTXKeyCertReqItem* makeKeyCertReqItem(SlotManager& slot, CK_OBJECT_HANDLE privateKey);
  static NTXKeyCertReqItem* makeKeyCertReqItem(SlotManager& slot, const NTXKeyItem& privateKey);
  // Signs the request with its private key on the token.
  static void signKeyCertReqItem(SlotManager& slot, NTXKeyCertReqItem& request);
  static bool isUnique(SlotManager& slot, const NTXKeyCertItem& item);

  // The object class of a key item's key.
  static CK_OBJECT_CLASS keyClass(const NTXKRYKey& key);
  // SHA-1 of the bytes (20 bytes).
  static NTXBuffer sha1(const NTXBuffer& bytes);
};
