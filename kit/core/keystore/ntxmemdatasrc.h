// Certificate sources over certificates and CRLs held in memory.
// NTXMemoryDataSource answers look-ups by name from two indexes keyed by the DER of
// the names (certificate subjects, CRL issuers); when the exact look-up finds nothing
// it compares names RDN by RDN, ignoring the case of values.  NTXDNMappedMemoryDataSource
// answers from the exact index only.  Copies share one body (counted atomically); the
// objects handed out are decoded afresh and belong to the caller.
#pragma once

#include <map>

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/runtime/ntxbuffer.h"

struct NTXBufferLess {
  bool operator()(const NTXBuffer& a, const NTXBuffer& b) const { return a.compare(b) < 0; }
};

// The shared state of the sources made from one pair of lists.
struct NTXMemoryDataSourceBody {
  long referenceCount;                        // changed with ntx_atomic_swap only
  NTXASNCertificateContainer* certificates;  // owned, may be null
  NTXASNCRLContainer* crls;                  // owned, may be null
  std::multimap<NTXBuffer, NTXBuffer, NTXBufferLess> certificateIndex;  // subject DER -> certificate DER
  std::multimap<NTXBuffer, NTXBuffer, NTXBufferLess> crlIndex;          // issuer DER -> CRL DER
};

class NTXMemoryDataSource : public NTXDataSource {
 public:
  // Takes both lists (either may be null) and indexes them in list order.
  NTXMemoryDataSource(NTXASNCertificateContainer* certificates, NTXASNCRLContainer* crls);
  NTXMemoryDataSource(const NTXMemoryDataSource& other);
  ~NTXMemoryDataSource() override;
  NTXDataSource* duplicate() const override;
  // The certificates whose subject has the DER of name; when there are none, those
  // whose subject compares equal to name (every one for the empty name).
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  // The CRLs whose issuer has the DER of name, else those whose issuer compares equal;
  // empty when no CRL is of that issuer.
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  // The URI is not followed: the CRLs of the empty issuer name.
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
  // Fresh copies of every certificate (CRL), in index order.
  virtual NTXASNCertificateContainer* getCertificates();
  virtual NTXASNCRLContainer* getCRLs();

 protected:
  NTXASNCertificateContainer* exactCertificates(const NTXASNx500Name& name);
  NTXASNCRLContainer* exactCRLs(const NTXASNx500Name& name);
  NTXMemoryDataSourceBody* d_body;  // shared
};

class NTXDNMappedMemoryDataSource : public NTXMemoryDataSource {
 public:
  NTXDNMappedMemoryDataSource(NTXASNCertificateContainer* certificates, NTXASNCRLContainer* crls);
  NTXDNMappedMemoryDataSource(const NTXDNMappedMemoryDataSource& other);
  ~NTXDNMappedMemoryDataSource() override;
  NTXDataSource* duplicate() const override;
  // The exact look-ups alone.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  using NTXMemoryDataSource::getCRLs;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
