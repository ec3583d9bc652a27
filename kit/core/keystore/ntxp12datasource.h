// NTXP12DataSource: the certificates of a key store (in practice a PKCS#12 store) as
// a certificate source for validation, so the certificates of the file can serve as
// issuers.  It holds a duplicate of the store (read-only for a PKCS#12 store, so the
// source never writes the file) and no CRLs.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/keystore/ntxdatastore.h"

class NTXP12DataSource : public NTXDataSource {
 public:
  explicit NTXP12DataSource(const NTXDataStore& store);
  NTXP12DataSource(const NTXP12DataSource& other);
  ~NTXP12DataSource() override;
  NTXDataSource* duplicate() const override;
  // The store's certificate items with the subject (every one for an empty name),
  // decoded, in the store's order.  A store failure is thrown as a plain NTXException
  // copied from it; a name without text form NTXASNException.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  // Empty lists.
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXDataStore* dataStore;  // owned duplicate
};
