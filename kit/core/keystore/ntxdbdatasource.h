// NTXDBDataSource: the certificate source over a key database, for certificate
// validation: the trusted certificates (flags bit 0) of a subject from the key table,
// the CRLs of an issuer from the CRL table.  It decrypts nothing and needs no
// password.  A table the database lacks gives an empty list.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/keystore/ntxdbmanager.h"

class NTXDBDataSource : public NTXDataSource {
 public:
  // Holds a duplicate of manager.
  explicit NTXDBDataSource(const NTXDBManager& manager);
  NTXDBDataSource(const NTXDBDataSource& other);
  ~NTXDBDataSource() override;
  NTXDataSource* duplicate() const override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  // Always an empty list: the database keeps no CRLs by URI.
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXDBManager& getDBManager();

 private:
  NTXDBManager* dbManager;  // owned duplicate
};
