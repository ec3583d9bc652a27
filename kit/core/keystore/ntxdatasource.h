// NTXDataSource: the read-only certificate-source interface.  Certificate path
// validation, the CRL cache and the SSL environment ask sources for the certificates
// of a subject and the revocation lists of an issuer (CRLs also by URI).  Every list
// returned is new, owns its elements and belongs to the caller.
#pragma once

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXDataSource {
 public:
  NTXDataSource() {}
  virtual ~NTXDataSource();
  // A new source of the same class over the same data, owned by the caller.
  virtual NTXDataSource* duplicate() const = 0;
  // The certificates of certification authorities whose subject is name.
  virtual NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) = 0;
  // The end-entity certificates whose subject is name.
  virtual NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) = 0;
  // The authority revocation lists, and the CRLs, issued by name.
  virtual NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) = 0;
  virtual NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) = 0;
  // The CRLs at a distribution-point URI.
  virtual NTXASNCRLContainer* getViaURI(const NTXString& uri) = 0;
  // True for "NTXDataSource" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 protected:
  NTXDataSource(const NTXDataSource&) {}
  NTXDataSource& operator=(const NTXDataSource&) = delete;
};
