// NTXPKCS11DataSource: the certificates on one PKCS#11 token as a certificate source,
// through its own slot manager.  Every certificate the token lists for a subject (all
// of them for the empty name) comes back decoded, in the token's order; no CRLs.  A
// token failure or a certificate that does not decode ends the answer with what was
// collected, and an error record with the failure's code is traced.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/keystore/ntxslotmanager.h"

struct NTXPKCS11DataSourceHolder;

class NTXPKCS11DataSource : public NTXDataSource {
 public:
  // Takes ownership of slotManager; null throws NTXException 571002 "mgrPtr is NULL".
  explicit NTXPKCS11DataSource(NTXSlotManager* slotManager);
  // Owns a duplicate of other's slot manager.
  NTXPKCS11DataSource(const NTXPKCS11DataSource& other);
  ~NTXPKCS11DataSource() override;
  NTXDataSource* duplicate() const override;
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
  NTXPKCS11DataSourceHolder* d_holder;  // owned: the slot manager
};
