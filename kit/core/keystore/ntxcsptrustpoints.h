// NTXCspTrustPoints: the root certificates of a CSP certificate store as trust points:
// the store's certificates of a subject whose signature verifies under their own key
// (the signature alone decides).  No user certificates, no CRLs.  It holds its own
// duplicates of the manager and of the provider.
#pragma once

#include "kit/core/keystore/ntxcspmanager.h"
#include "kit/core/keystore/ntxdatasource.h"

class NTXCspTrustPoints : public NTXDataSource {
 public:
  // Duplicates of both (null provider: of the default provider).
  NTXCspTrustPoints(const NTXCspManager& manager, const NTXKRYAlgorithmFactory* provider);
  NTXCspTrustPoints(const NTXCspTrustPoints& other);
  ~NTXCspTrustPoints() override;
  NTXDataSource* duplicate() const override;
  // Failures of the manager, of decoding and of the signature test pass through.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  // Empty lists.
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  NTXCspManager& getCspManager();
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXCspManager* d_manager;            // owned duplicate
  NTXKRYAlgorithmFactory* d_provider;  // owned duplicate
};
