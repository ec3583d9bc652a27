// NTXTrustPoints: the trust anchors of a key store for certificate validation: the
// certificates of certificate items and key-and-certificate items that are marked
// trusted and are self-signed, by subject.  Every answer is computed afresh; the
// revocation queries and user certificates are always empty.
#pragma once

#include "kit/core/keystore/ntxdatasource.h"

class NTXDataStore;

class NTXTrustPoints : public NTXDataSource {
 public:
  // Keeps a duplicate of the store.
  explicit NTXTrustPoints(NTXDataStore& store);
  NTXTrustPoints(const NTXTrustPoints& other);
  ~NTXTrustPoints() override;
  NTXDataSource* duplicate() const override;
  // Copies of the trusted self-signed certificates of the subject: the certificate
  // items' in store order, then the key items'.  Nothing is de-duplicated.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& subject) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  // True for "NTXTrustPoints" exactly, else the base's answer.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  NTXDataStore* store;  // owned duplicate
};
