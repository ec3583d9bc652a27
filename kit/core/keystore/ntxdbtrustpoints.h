// NTXDBTrustPoints: the trust anchors of a key database, for certificate validation:
// the certificates of the key table that are marked trusted (flags bit 0) and
// self-signed, by subject.  It never answers with user certificates or revocation
// lists, and never decrypts a private key.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/keystore/ntxdbmanager.h"

class NTXDBTrustPoints : public NTXDataSource {
 public:
  // Holds a duplicate of manager.
  explicit NTXDBTrustPoints(const NTXDBManager& manager);
  NTXDBTrustPoints(const NTXDBTrustPoints& other);
  ~NTXDBTrustPoints() override;
  NTXDataSource* duplicate() const override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& subject) override;
  // Empty lists.
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXDBManager* dbManager;  // owned duplicate
};
