// LDAPDIRManager: the directory manager over one LDAPClient.  Each look-up searches
// with a presence filter on the look-up's attributes, copies the entries out and
// decodes every DER or "{ASN}" value into a certificate or CRL of a new owning
// container.  The descriptor's error level decides whether a failed search throws or
// looks empty; a search on a server that went down is tried once more on a new bind.
#pragma once

#include <vector>

#include "kit/core/keystore/ntxdirmanager.h"

class LDAPClient;

class LDAPDIRManager : public NTXDIRManager {
 public:
  // Takes a copy of the descriptor and makes the client (the library is loaded here,
  // no connection is made): its exceptions pass on.
  explicit LDAPDIRManager(const NTXDIRConnectInfo::LDAP& info);
  LDAPDIRManager(const LDAPDIRManager& other);
  ~LDAPDIRManager() override;
  NTXDIRManager* duplicate() const override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  // Binds and unbinds again: true, or the bind's exception.
  bool validateConnection() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;

  // The client, for the tests of its session.
  LDAPClient* clientOf() const { return client; }

 private:
  LDAPDIRManager& operator=(const LDAPDIRManager&) = delete;

  void commonCtor();
  void login();
  NTXString searchBase(const NTXASNx500Name& name) const;
  int doSearch(const char* base, const std::vector<NTXString>& attributes, int scope);
  int doSearchByURI(const NTXString& uri, int attributesOnly);
  void getCertificates(const char* base, const std::vector<NTXString>& attributes, NTXASNCertificateContainer* out,
                       int scope);
  void getRevocationLists(const char* base, const std::vector<NTXString>& attributes, NTXASNCRLContainer* out);
  void getRevocationListsByURI(const NTXString& uri, NTXASNCRLContainer* out);
  // The result codes of a server that is down or a connection that failed (81, 91).
  static bool serverIsDown(int ldapResult);
  bool maybeThrowIt(const NTXDIRException& e);

  NTXDIRConnectInfo::LDAP* info;  // own copy
  LDAPClient* client;             // owned
};
