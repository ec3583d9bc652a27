// LDAPDataSource: the revocation lists of certificate validation from a list of
// directory sources, one per LDAP server named in the environment, with fail-over
// to the next server and a return to the first after a reconnection period.
// Duplicates share the fail-over state.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/core/keystore/ntxdatasource.h"

// The clock the fail-over reads (seconds since 1970); null restores time().
typedef int64_t (*LDAPDataSourceClock)();
void ssl_setDataSourceClock(LDAPDataSourceClock clock);

class LDAPDataSource : public NTXDataSource {
 public:
  // Takes the sources (in list order) and owns them; a null or empty list raises
  // NTXException 571002.  A period of -1 means 0 for one source, else 300 seconds.
  LDAPDataSource(std::vector<NTXDataSource*>* failOverList, int32_t reconnectionPeriod);
  ~LDAPDataSource() override;
  NTXDataSource* duplicate() const override;
  // No certificates come from here: always a new, empty container.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // The position this object asks first (0 the first server; the list's size: none).
  std::size_t position() const { return d_position; }
  int64_t retryTime() const { return d_retryTime; }

 private:
  struct FailoverState;
  enum Request { CRLS, ARLS, URI };
  explicit LDAPDataSource(FailoverState* state);
  NTXASNCRLContainer* queryWithFailover(Request kind, const NTXASNx500Name* name, const NTXString* uri);

  NTXDataSource* d_current = nullptr;  // owned
  int64_t d_retryTime = 0;
  std::size_t d_position = 0;
  FailoverState* d_state;
};
