// NTXDIRManager: the interface through which the core asks a directory server for the
// certificates and revocation lists of a name or of an LDAP URL; the LDAP directory
// plug-in ("ntx8drld") implements it.  Every container returned is new, owns its
// elements and belongs to the caller.  NTXDIRException is the exception of directory
// errors (576001-576009).
#pragma once

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/keystore/ntxdirconnectinfo.h"
#include "kit/core/runtime/ntxexception.h"

constexpr int NTXDIR_ERR_INVALID_IMPL_LIBRARY = 576001;
constexpr int NTXDIR_ERR_DIR_OPEN_FAILED = 576002;
constexpr int NTXDIR_ERR_DIR_CLOSE_FAILED = 576003;
constexpr int NTXDIR_ERR_QUERY_ENTRY_FAILED = 576004;
constexpr int NTXDIR_ERR_INSERT_ENTRY_FAILED = 576005;
constexpr int NTXDIR_ERR_UPDATE_ENTRY_FAILED = 576006;
constexpr int NTXDIR_ERR_DELETE_ENTRY_FAILED = 576007;
constexpr int NTXDIR_ERR_INVALID_CREDENTIALS = 576009;

class NTXDIRManager {
 public:
  NTXDIRManager() {}
  virtual ~NTXDIRManager();
  // A new manager for the same server.
  virtual NTXDIRManager* duplicate() const = 0;
  virtual NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) = 0;
  virtual NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) = 0;
  virtual NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) = 0;
  virtual NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) = 0;
  virtual NTXASNCRLContainer* getViaURI(const NTXString& uri) = 0;
  // True here; an implementation tries the server.
  virtual bool validateConnection();
  // True for "NTXDIRManager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  // Loads the plug-in (571011 from the registry when its first load fails) and asks
  // its entry for a manager of the server info names: never null.  No entry, or an
  // entry answering null: NTXDIRException 576001 with an empty message.  The entry's
  // own exceptions pass through.
  static NTXDIRManager* connectDIR(const NTXDIRConnectInfo::LDAP& info);

 private:
  NTXDIRManager(const NTXDIRManager&) = delete;
  NTXDIRManager& operator=(const NTXDIRManager&) = delete;
};

class NTXDIRException : public NTXException {
 public:
  NTXDIRException(const NTXString& sourceFile, int line, int code, const NTXString& message);
  NTXDIRException(const NTXString& sourceFile, int line, int code, const NTXString& message, int extra);
  NTXDIRException(const NTXDIRException& other);
  ~NTXDIRException() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
