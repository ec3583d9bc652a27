// The certificate and CRL builder: X.509 structures assembled from the kit's ASN.1
// objects, with the extension records collected before they are written.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/val/ntxvalmethod.h"

class NTXKRYKey;
class NTXKRYAlgorithmFactory;

struct NTXASNXtnAttr {
  bool critical = false;
};

// One finished extension: its identifier's DER and its value's DER.
struct NTXASNExtraXtn : NTXASNXtnAttr {
  NTXBuffer oid;
  NTXBuffer value;
};

// One general name before it becomes a kit object: choice 1 rfc822Name, 2 dNSName,
// 3 directoryName, 5 URI, 6 iPAddress, 7 registeredID; type 0 C, 2 IA5, 3 BMP,
// 4 UNIV, 5 UTF8.
struct NTXASNGenName {
  NTXBuffer value;
  int choice = 0;
  int type = 0;
};

struct NTXASNGenNameList : NTXASNXtnAttr {
  std::vector<NTXASNGenName> names;
};

struct NTXASNKeyUsageList : NTXASNXtnAttr {
  uint32_t usage = 0;
  void getASNKeyUsage(NTXASNXKeyUsage& out) const;
};

struct NTXASNBasicConstraintsAttr : NTXASNXtnAttr {
  bool isCA = false;
  uint32_t pathLen = 0;
  bool hasPathLen = false;
  void getASNBasicConstraints(NTXASNXBasicConstraints& out) const;
};

// Extension values held while a description block is read, with their critical flag.
struct NTXASNAuthKeyIDAttr : NTXASNXtnAttr {
  NTXASNXAuthorityKeyID value;
};

struct NTXASNNTXASNXAuthorityInfoAccessAttr : NTXASNXtnAttr {
  NTXASNSequenceOf<NTXASNAccessDescription> value;
};

struct NTXASNCRLDistributionPointsAttr : NTXASNXtnAttr {
  NTXASNSequenceOf<NTXASNDistributionPoint> value;
};

struct NTXASNPrivKeyUsagePeriodAttr : NTXASNXtnAttr {
  NTXASNXPrivateKeyUsagePeriod value;
};

class NTXASNXtnList : public std::vector<NTXASNExtraXtn> {
 public:
  void addExtension(const unsigned* arcs, unsigned count, const NTXASNObject& value, bool critical);
  void addExtension(const NTXASNObjectID& oid, const NTXASNObject& value, bool critical);
};

struct NTXASNRevokedCert {
  NTXASNInteger serialNumber;
  NTXASNMorayTime revocationDate;
  NTXASNXtnList extensions;
};

// The entries of a CRL, in order; an owning container deletes them.  A deque: the
// container empties its set from the front.
typedef NTXPtrContainer<std::deque<NTXASNRevokedCert*>> NTXASNRevokedCertList;

class NTXASNBuilder {
 public:
  static void buildCertificate(NTXASNx509Certificate& out, const NTXKRYKey& signingKey, const NTXKRYKey& subjectKey,
                               const NTXASNx500Name& subject, const NTXASNValidity& validity,
                               const NTXASNInteger& serial, const NTXKRYAlgorithmFactory* factory,
                               NTXASNx509VersionType version, const NTXASNBitString* issuerUID,
                               const NTXASNBitString* subjectUID, const NTXASNObjectID* innerAlg,
                               const NTXASNObjectID* outerAlg, const NTXASNx509Certificate* issuer,
                               const NTXASNGenNameList* subjectAltNames, const NTXASNGenNameList* issuerAltNames,
                               const NTXASNBasicConstraintsAttr* basicConstraints, const NTXASNKeyUsageList* keyUsage,
                               const NTXASNXtnList* extensions);
  static void buildTBSCert(NTXASNTBSCertificate& out, const NTXKRYKey& subjectKey, const NTXASNx500Name& subject,
                           const NTXASNValidity& validity, const NTXASNInteger& serial, NTXASNx509VersionType version,
                           const NTXASNBitString* issuerUID, const NTXASNBitString* subjectUID,
                           const NTXASNx509Certificate* issuer, const NTXASNGenNameList* subjectAltNames,
                           const NTXASNGenNameList* issuerAltNames, const NTXASNBasicConstraintsAttr* basicConstraints,
                           const NTXASNKeyUsageList* keyUsage, const NTXASNXtnList* extensions,
                           const NTXKRYAlgorithmFactory* factory);
  static void buildCRL(NTXASNCertificateList& out, const NTXKRYKey& signingKey, const NTXASNx500Name& issuer,
                       const NTXASNMorayTime& thisUpdate, const NTXKRYAlgorithmFactory* factory, const long* version,
                       const NTXASNMorayTime* nextUpdate, const NTXASNObjectID* innerAlg,
                       const NTXASNObjectID* outerAlg, const NTXASNRevokedCertList* revoked,
                       const NTXASNXtnList* extensions);
  static void buildTBSCRL(NTXASNTBSCertList& out, const NTXASNx500Name& issuer, const NTXASNMorayTime& thisUpdate,
                          const long* version, const NTXASNMorayTime* nextUpdate,
                          const NTXASNRevokedCertList* revoked, const NTXASNXtnList* extensions,
                          const NTXKRYAlgorithmFactory* factory);
  static void addRevokedCerts(NTXASNRevokedCertificates& out, const NTXASNRevokedCertList& revoked);
  static void addAuthorityKeyID(NTXASNx509Extensions& out, const NTXASNx509Certificate& issuer, bool critical);
  static void addSubjectKeyID(NTXASNx509Extensions& out, const NTXASNObject& object,
                              const NTXKRYAlgorithmFactory* factory, bool critical);
  static void addSubjectAltNames(NTXASNx509Extensions& out, const NTXASNGenNameList& names);
  static void addIssuerAltNames(NTXASNx509Extensions& out, const NTXASNGenNameList& names);
  static void addBasicConstraints(NTXASNx509Extensions& out, const NTXASNBasicConstraintsAttr& bc);
  static void addKeyUsage(NTXASNx509Extensions& out, const NTXASNKeyUsageList& ku);
  static void addExtensions(NTXASNx509Extensions& out, const NTXASNXtnList& list);
  static void addExtension(NTXASNx509Extension* out, const NTXASNObject& value, const unsigned* arcs, int count,
                           bool critical);
  static void populateGeneralNames(NTXASNSequenceOf<NTXASNGeneralName>& out, const NTXASNGenNameList& names);
  static void buildGeneralName(NTXASNGeneralName& out, const NTXASNGenName& name);
};
