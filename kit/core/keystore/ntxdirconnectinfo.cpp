// NTXDIRConnectInfo::OBJECT and ::LDAP.
#include "kit/core/keystore/ntxdirconnectinfo.h"

// Gives the directory descriptors their value semantics: each copy holds its own password bytes,
// while copies of an LDAP descriptor share one agent pointer. The LDAP copy operations let OBJECT
// handle the common fields and then add their own. A holder of a plain OBJECT pointer copies
// through duplicate and asks for the class through isKindOf, which compares names from the derived
// class down to the base.
NTXDIRConnectInfo::OBJECT::OBJECT(const NTXConstString& s, int p, const NTXConstString& user,
                                  const NTXASNCBuffer& password)
    : server(s), port(p), userDN(user) {
  // Marked before the bytes arrive, so the password never enters an unmarked buffer.
  userPassword.setSensitiveData();
  userPassword.assign(password.length(), password.data());
}

NTXDIRConnectInfo::OBJECT::OBJECT(const OBJECT& other)
    : server(other.server), port(other.port), userDN(other.userDN) {
  userPassword.setSensitiveData();
  userPassword.assign(other.userPassword.getLength(), other.userPassword.getValue());
}

NTXDIRConnectInfo::OBJECT& NTXDIRConnectInfo::OBJECT::operator=(const OBJECT& other) {
  // Without this test the password buffer would be assigned from its own bytes.
  if (&other == this) return *this;
  port = other.port;
  // No mark is set here, because whichever constructor built this object has already set it.
  userPassword.assign(other.userPassword.getLength(), other.userPassword.getValue());
  server = other.server;
  userDN = other.userDN;
  return *this;
}

NTXDIRConnectInfo::OBJECT::~OBJECT() {}

void NTXDIRConnectInfo::OBJECT::setUserPassword(const NTXASNCBuffer& password) {
  userPassword.assign(password.length(), password.data());
}

NTXString NTXDIRConnectInfo::OBJECT::getClassName() { return "NTXDIRConnectInfo::OBJECT"; }
NTXString NTXDIRConnectInfo::OBJECT::getInstanceName() const { return getClassName(); }
bool NTXDIRConnectInfo::OBJECT::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXDIRConnectInfo::LDAP::LDAP(const NTXConstString& s, int p, const NTXConstString& user,
                              const NTXASNCBuffer& password, const NTXConstString& driver, const NTXAgent* agent,
                              LDAPVersion version, LDAPErrorLevel errorLevel)
    : OBJECT(s, p, user, password), ldapVersion(version), ldapErrorLevel(errorLevel), driverPath(driver),
      initAgent(agent) {}

NTXDIRConnectInfo::LDAP::LDAP(const LDAP& other)
    : OBJECT(other), ldapVersion(other.ldapVersion), ldapErrorLevel(other.ldapErrorLevel),
      driverPath(other.driverPath), initAgent(other.initAgent) {}

NTXDIRConnectInfo::LDAP& NTXDIRConnectInfo::LDAP::operator=(const LDAP& other) {
  if (&other == this) return *this;
  // Without this call the server, port, user and password would keep their old values.
  OBJECT::operator=(other);
  ldapVersion = other.ldapVersion;
  driverPath = other.driverPath;
  ldapErrorLevel = other.ldapErrorLevel;
  initAgent = other.initAgent;
  return *this;
}

NTXDIRConnectInfo::LDAP::~LDAP() {}

// Being virtual, this copies the whole LDAP descriptor even through an OBJECT pointer; the caller
// owns the result.
NTXDIRConnectInfo::OBJECT* NTXDIRConnectInfo::LDAP::duplicate() const { return new LDAP(*this); }

NTXString NTXDIRConnectInfo::LDAP::getClassName() { return "NTXDIRConnectInfo::LDAP"; }
NTXString NTXDIRConnectInfo::LDAP::getInstanceName() const { return getClassName(); }
bool NTXDIRConnectInfo::LDAP::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || OBJECT::isKindOf(name);
}
