// NTXTrustPointCache: a trust-anchor source in front of another (an NTXTrustPoints
// over a key store) that keeps its answers by subject while the store's file stays
// the same (device, inode, size, change and modification times).  A key database is
// rewritten and renamed into place on every change, so a trust change made through
// the kit, or a file put in its place, is seen by the next look-up.  With no file
// name the answers are kept for the cache's life (a store read once into memory).
// Duplicates share the wrapped source and the answers: duplicating never copies the
// store.  Only certificates are kept; the other queries answer empty lists.
#pragma once

#include <memory>
#include <string>

#include "kit/core/keystore/ntxdatasource.h"

class NTXTrustPointCache : public NTXDataSource {
 public:
  // Takes over source.
  NTXTrustPointCache(NTXDataSource* source, const std::string& fileName);
  NTXTrustPointCache(const NTXTrustPointCache& other);
  ~NTXTrustPointCache() override;
  NTXDataSource* duplicate() const override;
  // Copies of the wrapped source's answer for subject, asked again when the file
  // changed or cannot be read.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& subject) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  // Forgets every kept answer.
  void invalidate();
  // How many times the wrapped source was asked (for tests).
  unsigned long sourceQueries() const;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  struct Shared;
  std::shared_ptr<Shared> d;
};
