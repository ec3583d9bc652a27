// LDAPDataSource: the library's data source over one directory manager, the source of
// revocation lists a chain validator asks.  It owns the manager; a duplicate owns a
// duplicate of it.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"

class NTXDIRManager;

class LDAPDataSource : public NTXDataSource {
 public:
  // Takes the manager; a null one throws NTXException 571002 "dirMgrPtr is NULL".
  explicit LDAPDataSource(NTXDIRManager* dirManager);
  LDAPDataSource(const LDAPDataSource& other);
  LDAPDataSource& operator=(const LDAPDataSource&) = delete;
  ~LDAPDataSource() override;
  NTXDataSource* duplicate() const override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  // True for "LDAPDataSource", else the base class's answer.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
  NTXDIRManager& manager() const { return *d_holder->manager; }

 private:
  struct Holder {
    NTXDIRManager* manager;
  };
  Holder* d_holder;  // owned, with the manager it holds
};
