// The directory connect descriptors: which directory server a directory manager uses
// and how.  OBJECT carries the server, port, bind user and bind password (wiped when
// released); LDAP adds the protocol version, the error level, an optional client
// library path and an optional initialisation agent (a pointer the caller keeps
// valid as long as the manager lives).  The LDAP directory plug-in ("ntx8drld")
// accepts only LDAP descriptors, lent to it by NTXDIRManager::connectDIR.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxconststring.h"

class NTXAgent;

class NTXDIRConnectInfo {
 public:
  // 1 asks for LDAP version 3; every other value means version 2.
  enum LDAPVersion : int { LDAP_V2 = 0, LDAP_V3 = 1 };
  // 0 every failure throws; 1 every failure but LDAP result 32 (no such object); 2 and
  // any other value: none throws.
  enum LDAPErrorLevel : int { LDAP_ERRORS_ALL = 0, LDAP_ERRORS_BUT_NO_SUCH_OBJECT = 1, LDAP_ERRORS_NONE = 2 };

  class OBJECT {
   public:
    // The password's bytes are copied into a sensitive buffer.
    OBJECT(const NTXConstString& server, int port, const NTXConstString& userDN, const NTXASNCBuffer& password);
    OBJECT(const OBJECT& other);
    // Nothing on self-assignment.
    OBJECT& operator=(const OBJECT& other);
    virtual ~OBJECT();
    virtual OBJECT* duplicate() const = 0;
    // True for "NTXDIRConnectInfo::OBJECT" only.
    virtual bool isKindOf(const NTXString& name) const;
    virtual NTXString getInstanceName() const;
    static NTXString getClassName();

    // Replaces the password's bytes only.
    void setUserPassword(const NTXASNCBuffer& password);

    NTXConstString server;
    int port;
    NTXConstString userDN;
    NTXBuffer userPassword;  // sensitive
  };

  class LDAP : public OBJECT {
   public:
    LDAP(const NTXConstString& server, int port, const NTXConstString& userDN, const NTXASNCBuffer& password,
         const NTXConstString& driverPath, const NTXAgent* initAgent, LDAPVersion version,
         LDAPErrorLevel errorLevel);
    LDAP(const LDAP& other);
    LDAP& operator=(const LDAP& other);
    ~LDAP() override;
    // A copy carrying the same agent pointer.
    OBJECT* duplicate() const override;
    // True for "NTXDIRConnectInfo::LDAP", else OBJECT's answer.
    bool isKindOf(const NTXString& name) const override;
    NTXString getInstanceName() const override;
    static NTXString getClassName();

    LDAPVersion ldapVersion;
    LDAPErrorLevel ldapErrorLevel;
    // A client library to load instead of the kit's own; empty for the kit's own.  A
    // plug-in in a set-uid process must not take a path that came from the
    // environment.
    NTXConstString driverPath;
    const NTXAgent* initAgent;  // not owned; may be null
  };

  NTXDIRConnectInfo() {}
  ~NTXDIRConnectInfo() {}
};
