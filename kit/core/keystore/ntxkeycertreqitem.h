// NTXKeyCertReqItem: the store item of a pending certificate request: the key pair
// made for a new certificate, the subject name and attributes asked for, the
// signature algorithm and, once signed or set, the PKCS#10 request (RFC 2986).  Names,
// attributes and the request are kept as DER and decoded when read; failures of the
// ASN.1 layer throw NTXASNException with the engine's code.
#pragma once

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/keystore/ntxstoreitem.h"

class NTXKRYAlgorithmFactory;

// The content of a request item.
class NTXKeyCertReqItemImpl {
 public:
  // Keys empty, buffers empty, algorithm unset.
  NTXKeyCertReqItemImpl();
  NTXKeyCertReqItemImpl(const NTXKeyCertReqItemImpl&) = delete;
  NTXKeyCertReqItemImpl& operator=(const NTXKeyCertReqItemImpl&) = delete;

  // The algorithm becomes the OID of count arcs with NULL parameters.
  void setAlgorithm(const unsigned int* arcs, int count);
  // The signature algorithm a new item starts with: sha1WithRSAEncryption (NULL
  // parameters), for an EC key ecdsa-with-SHA256 and for a DSA key dsa-with-sha256
  // (both without parameters).
  void setStartingAlgorithm(NTXKRYKey::Algorithm keyAlgorithm);

  NTXKRYKey publicKey;    // blob: DER SubjectPublicKeyInfo
  NTXKRYKey privateKey;   // signs the request
  NTXBuffer subject;      // DER Name
  NTXBuffer attributes;   // DER SET OF Attribute, or empty when none were given
  NTXBuffer request;      // DER CertificationRequest; empty until signed or set
  NTXASNAlgorithmID algorithm;
};

class NTXKeyCertReqItem : public NTXStoreItem {
 public:
  NTXKeyCertReqItem();
  // The key item's label text and key; the public key from the info's key; then
  // setCertificationRequestInfo(info).
  NTXKeyCertReqItem(const NTXKeyItem& privateKey, const NTXASNCertificationRequestInfo& info);
  NTXKeyCertReqItem(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info,
                    const NTXASNUTF8String& label);
  NTXKeyCertReqItem(const NTXKRYKey& privateKey, const NTXASNCertificationRequestInfo& info, const NTXBuffer& label);
  NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey, const NTXASNx500Name& subject,
                    const NTXASNUTF8String& label);
  NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey, const NTXBuffer& subjectDER,
                    const NTXBuffer& label);
  NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey, const NTXASNx500Name& subject,
                    const NTXASNAttributes& attributes, const NTXASNUTF8String& label);
  NTXKeyCertReqItem(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey, const NTXBuffer& subjectDER,
                    const NTXBuffer& attributesDER, const NTXBuffer& label);
  // Label, keys, subject and attributes, the other's algorithm, then its request (when
  // it holds one) through setCertificationRequest; the flags are not copied.
  NTXKeyCertReqItem(const NTXKeyCertReqItem& other);
  NTXKeyCertReqItem& operator=(const NTXKeyCertReqItem& other);
  ~NTXKeyCertReqItem() override;

  // The request info is built first; then "NTXKeyCertReqItem", the label line and
  // "Subject[" RFC 2253 text "]", each line ended by std::endl.
  void dump(std::ostream& out) const override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // The stored subject bytes (valid until the item is assigned to or destroyed).
  NTXBuffer& getSubjectName() const;
  NTXASNx500Name& getSubjectName(NTXASNx500Name& out) const;
  // Key items of the public and the private key with this item's label; flags false.
  NTXKeyItem getPublicKeyItem() const;
  NTXKeyItem getPrivateKeyItem() const;
  NTXASNAlgorithmID& getAlgorithmIdentifier(NTXASNAlgorithmID& out) const;
  NTXASNAttributes& getAttributes(NTXASNAttributes& out) const;
  NTXASNCertificationRequest& getCertificationRequest(NTXASNCertificationRequest& out) const;
  // Version 0, the subject, the public key's SubjectPublicKeyInfo and (when there are
  // any) the attributes; an attributes field is left as out had it otherwise.
  NTXASNCertificationRequestInfo& getCertificationRequestInfo(NTXASNCertificationRequestInfo& out) const;

  void setSubjectName(const NTXASNx500Name& subject);
  void setSubjectName(const NTXBuffer& subjectDER);
  void setPublicKeyItem(const NTXKRYKey& key);
  void setPrivateKeyItem(const NTXKRYKey& key);
  void setAlgorithmIdentifier(const NTXASNAlgorithmID& algorithm);
  void setAlgorithmIdentifier(const unsigned int* arcs, int count);
  void setAttributes(const NTXASNAttributes& attributes);
  // The request's info and algorithm go into the fields; the request's DER is kept as
  // given, without a new signature.
  void setCertificationRequest(const NTXASNCertificationRequest& request);
  // The public key's blob, the subject and the attribute set from info; the stored
  // request stays as it is.
  void setCertificationRequestInfo(const NTXASNCertificationRequestInfo& info);
  // Signs the request info with the private key under the stored algorithm
  // (NTXKRYUtility::signData, factory null: the default provider) and stores the
  // request; nothing changes when any step fails.
  void signCertificationRequest(const NTXKRYAlgorithmFactory* factory);

 private:
  NTXKeyCertReqItemImpl* d_impl;  // owned, never null
};
