// The records the key-management functions hand to their callers.  Every text, buffer,
// sub-record, node and record comes from the library allocator and is freed by the
// library's free functions; byte buffers are wiped before they are released.  A text
// is NUL-terminated (labels and names UTF-8), null when absent; a flag holds 0 or 1;
// an empty list is null.
#pragma once

#include <cstdint>

// A distinguished name taken apart.  orgUnit and domainComponent hold several values
// separated by commas (a comma inside a value escaped as "\,").
struct _ntxkm_dnitem {
  char* commonName;
  char* orgUnit;
  char* organization;
  char* locality;
  char* stateOrProvince;
  char* postalCode;
  char* country;
  char* email;
  char* domainComponent;
  char* reserved1;  // never filled or read; freed when set
  char* reserved2;
  unsigned char* der;  // the whole Name
  uint32_t derLength;
};
typedef _ntxkm_dnitem NTXKM_DNItem;

// One extension.
struct NTXKM_CertExtItem {
  unsigned char* der;
  uint32_t derLength;
  unsigned char* value;  // the octets inside extnValue
  uint32_t valueLength;
  char* oid;
  char* oidName;
  unsigned char critical;
};

struct NTXKM_CertExtItemList {
  NTXKM_CertExtItem* item;
  NTXKM_CertExtItemList* next;
};

// The known extensions' indexes into present and critical.
enum NTXKM_KnownExtension {
  NTXKM_EXT_AUTHORITY_KEY_ID = 0,
  NTXKM_EXT_BASIC_CONSTRAINTS = 1,
  NTXKM_EXT_CERTIFICATE_POLICIES = 2,
  NTXKM_EXT_CRL_NUMBER = 3,
  NTXKM_EXT_ISSUER_ALT_NAME = 4,
  NTXKM_EXT_KEY_USAGE = 5,
  NTXKM_EXT_PRIVATE_KEY_USAGE_PERIOD = 6,
  NTXKM_EXT_SUBJECT_ALT_NAME = 7,
};

// The extensions of one certificate.
struct NTXKM_CertExtensions {
  unsigned char* der;  // the Extensions SEQUENCE
  uint32_t derLength;
  uint32_t count;
  unsigned char present[20];
  unsigned char critical[20];
  NTXKM_CertExtItemList* list;  // certificate order
};

// An X.509 certificate taken apart.
struct NTXKM_CertItem {
  unsigned char* der;
  uint32_t derLength;
  int32_t version;  // 1, 2 or 3
  int32_t keySize;  // bits
  char* serialNumber;  // lower-case hex, null for no bytes
  _ntxkm_dnitem* issuer;
  _ntxkm_dnitem* subject;
  int64_t notBefore;  // seconds since 1970 UTC
  int64_t notAfter;
  unsigned char* signature;
  uint32_t signatureLength;
  unsigned char* signatureAlgorithm;  // the AlgorithmIdentifier's DER
  uint32_t signatureAlgorithmLength;
  char* signatureAlgorithmOid;
  char* signatureAlgorithmName;
  int32_t hasIssuerUniqueId;
  int32_t hasSubjectUniqueId;
  int32_t hasExtensions;
  unsigned char* publicKeyInfo;
  uint32_t publicKeyInfoLength;
  NTXKM_CertExtensions* extensions;  // null without extensions
};

struct NTXKM_CertItemList {
  NTXKM_CertItem* item;
  NTXKM_CertItemList* next;
};

// A PKCS#8 EncryptedPrivateKeyInfo taken apart.
struct NTXKM_EPKIItem {
  unsigned char* der;
  uint32_t derLength;
  unsigned char* algorithm;
  uint32_t algorithmLength;
  unsigned char* algorithmParameters;
  uint32_t algorithmParametersLength;
  char* algorithmOid;
  char* algorithmName;
};

// A PKCS#8 PrivateKeyInfo taken apart.
struct NTXKM_PrivKeyInfoItem {
  unsigned char* der;
  uint32_t derLength;
  int32_t keyType;  // always 1
  int32_t version;
  uint64_t keySize;
  unsigned char* algorithm;
  uint32_t algorithmLength;
  char* algorithmOid;
  char* algorithmName;
  unsigned char* privateKey;  // the privateKey OCTET STRING, tag and length included
  uint32_t privateKeyLength;
  unsigned char* reservedData;  // never filled; wiped and freed when set
  uint32_t reservedDataLength;
  void* reservedPointer;  // never set or freed
};

// One key-database entry: a certificate, with or without its private key.
struct _ntxkm_KeyItem {
  int64_t recordId;
  char* label;
  int32_t keySize;
  int32_t hasPrivateKey;
  int32_t hasCertificate;
  int32_t reserved;
  int32_t isTrusted;
  int32_t isDefault;
  NTXKM_EPKIItem* privateKey;
  unsigned char* reservedData;
  uint32_t reservedDataLength;
  NTXKM_CertItemList* certList;  // the entry's certificate as one node
};
typedef _ntxkm_KeyItem NTXKM_KeyItem;

struct NTXKM_KeyItemList {
  _ntxkm_KeyItem* item;
  NTXKM_KeyItemList* next;
};

// A CertificationRequestInfo taken apart.
struct NTXKM_CertReqInfoItem {
  unsigned char* der;
  uint32_t derLength;
  int32_t keySize;
  _ntxkm_dnitem* subject;
  unsigned char* publicKeyInfo;
  uint32_t publicKeyInfoLength;
  unsigned char* attributes;
  uint32_t attributesLength;
};

// A PKCS#10 CertificationRequest taken apart.
struct NTXKM_CertReqItem {
  unsigned char* der;
  uint32_t derLength;
  unsigned char* signature;
  uint32_t signatureLength;
  unsigned char* signatureAlgorithm;
  uint32_t signatureAlgorithmLength;
  char* signatureAlgorithmOid;
  char* signatureAlgorithmName;
  NTXKM_CertReqInfoItem* info;
};

// One certificate-request entry: the request with its key pair.
struct NTXKM_ReqKeyItem {
  int64_t recordId;
  char* label;
  int32_t keySize;
  int32_t reserved;
  NTXKM_CertReqItem* certReq;
  NTXKM_EPKIItem* privateKey;
  unsigned char* reservedData;
  uint32_t reservedDataLength;
};

struct NTXKM_ReqKeyItemList {
  NTXKM_ReqKeyItem* item;
  NTXKM_ReqKeyItemList* next;
};

// A list of labels, one node per entry.
struct NTXKM_LabelList {
  char* label;
  NTXKM_LabelList* next;
};

extern "C" {

// Each zeroes *record (nothing for a null address or a null *record).
void NTXKM_InitDNItem(_ntxkm_dnitem** record);
void NTXKM_InitCertItem(NTXKM_CertItem** record);
void NTXKM_InitPrivKeyInfoItem(NTXKM_PrivKeyInfoItem** record);
void NTXKM_InitEPKIItem(NTXKM_EPKIItem** record);
void NTXKM_InitKeyItem(_ntxkm_KeyItem** record);
void NTXKM_InitReqKeyItem(NTXKM_ReqKeyItem** record);

// Each frees the record with everything it owns (nothing for null).
void NTXKM_FreeDNItem(_ntxkm_dnitem* record);
void NTXKM_FreeCertReqInfoItem(NTXKM_CertReqInfoItem* record);
void NTXKM_FreeCertReqItem(NTXKM_CertReqItem* record);
void NTXKM_FreeCertItem(NTXKM_CertItem* record);
void NTXKM_FreeCertItemList(NTXKM_CertItemList* list);
void NTXKM_FreePrivKeyInfoItem(NTXKM_PrivKeyInfoItem* record);
void NTXKM_FreeEPKIItem(NTXKM_EPKIItem* record);
void NTXKM_FreeKeyItem(_ntxkm_KeyItem* record);
void NTXKM_FreeKeyItemList(NTXKM_KeyItemList* list);
void NTXKM_FreeReqKeyItem(NTXKM_ReqKeyItem* record);
void NTXKM_FreeReqKeyItemList(NTXKM_ReqKeyItemList* list);
void NTXKM_FreeLabelList(NTXKM_LabelList* list);

}  // extern "C"

// Internal initialisers and frees (not exported).
void NTXKM_InitCertReqInfoItem(NTXKM_CertReqInfoItem** record);
void NTXKM_InitCertReqItem(NTXKM_CertReqItem** record);
void NTXKM_InitCertExtensions(NTXKM_CertExtensions** record);
void NTXKM_InitCertExtItem(NTXKM_CertExtItem** record);
void NTXKM_FreeCertExtensions(NTXKM_CertExtensions* record);
void NTXKM_FreeCertExtItem(NTXKM_CertExtItem* record);
