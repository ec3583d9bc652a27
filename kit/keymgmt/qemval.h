// QEMVALManager: a chain validator over the trusted certificates of one database, read
// once when it is made (self-signed ones as trust anchors, the others as chain
// certificates), with an optional LDAP directory as its only source of revocation
// lists.  Its validation manager is rebuilt on every insertion of a directory.
#pragma once

#include <memory>

#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxvalmethod.h"

class NTXDataSource;
class NTXDataStore;

class QEMVALManager {
 public:
  // methodFlags: 1 the X.509 method, 2 PKIX, 3 both (PKIX first).  The store's and the
  // validator plug-in's exceptions pass on.
  QEMVALManager(NTXDataStore& store, int methodFlags);
  virtual ~QEMVALManager();
  QEMVALManager(const QEMVALManager&) = delete;
  QEMVALManager& operator=(const QEMVALManager&) = delete;

  // Rebuilds the validation manager over the CRL sources (null or empty: none); on a
  // failure the previous manager stays.
  void initVALManager(const NTXDataSourceSet* crlSources);
  // Makes the source the only CRL source (the validators keep their own duplicates).
  void insertLDAPInfo(NTXDataSource* ldapSource);
  NTXVALManager& manager() { return *d_manager; }
  int methodFlags() const { return d_methodFlags; }
  // The number of trust anchors and of other trusted certificates read.
  unsigned long anchorCount() const { return d_anchorCount; }
  unsigned long otherCount() const { return d_otherCount; }

 private:
  NTXDataSourceSet d_trustPoints;
  NTXDataSourceSet d_certSources;
  std::unique_ptr<NTXDataSource> d_anchors;
  std::unique_ptr<NTXDataSource> d_others;
  NTXKRYCompositeAlgorithmFactory d_factory;
  int d_methodFlags;
  std::unique_ptr<NTXVALManager> d_manager;
  unsigned long d_anchorCount = 0;
  unsigned long d_otherCount = 0;
};
