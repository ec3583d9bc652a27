// NTXDIRDataSource: the certificate source over a directory: every look-up goes to its
// NTXDIRManager unchanged (no filter, no cache); the manager's exceptions pass
// through.  A source owns its manager; duplicates own duplicates of it, so every
// connection belongs to one source.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/keystore/ntxdirmanager.h"

class NTXDIRDataSource : public NTXDataSource {
 public:
  // Takes ownership of manager; null throws NTXException 571002 "dirMgrPtr is NULL".
  explicit NTXDIRDataSource(NTXDIRManager* manager);
  NTXDIRDataSource(const NTXDIRDataSource& other);
  ~NTXDIRDataSource() override;
  NTXDataSource* duplicate() const override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  struct Holder;
  Holder* dirManager;  // owned: the manager
};
