// The core's side of the Windows store plug-ins, which are not part of this system:
// the CryptoAPI family (plug-in "ntx8msca": NTXCAPIConnectInfo, NTXCAPIManager with
// connectCAPI, NTXCAPIException, codes 578xxx, and NTXCAPIDataSource, a certificate
// source over a CSP manager) and the CNG family (plug-in "ntx8mscng":
// NTXMSCNGConnectInfo, NTXMSCNGManager with connectMSCNG, NTXMSCNGException, codes
// 579xxx, and NTXMSCNGDataStore, a CSP store the SSL environment knows as a CNG
// store).  On this platform neither plug-in exists, so both connects fail: the
// registry's 571011 on the first attempt, then 578001 "ntx8msca" / 579001
// "ntx8mscng"; an entry answering null gives 578001 / 579001 "connect failed".
#pragma once

#include "kit/core/keystore/ntxcspdatastore.h"
#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxexception.h"

constexpr int NTXCAPI_ERR_CONNECT_FAILED = 578001;   // no name: shown as its number
constexpr int NTXMSCNG_ERR_CONNECT_FAILED = 579001;  // no name: shown as its number

// ---- CryptoAPI

class NTXCAPIConnectInfo final {
 public:
  NTXCAPIConnectInfo() {}
  NTXCAPIConnectInfo(const NTXCAPIConnectInfo& other) : d_dllName(other.d_dllName) {}
  NTXCAPIConnectInfo* duplicate() const { return new NTXCAPIConnectInfo(*this); }
  const NTXConstString& getDLLName() const { return d_dllName; }
  void setDLLName(const NTXConstString& name) { d_dllName = name; }
  // True for "NTXCAPIConnectInfo" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

 private:
  NTXConstString d_dllName;  // empty: the core never sets it
};

class NTXCAPIManager {
 public:
  NTXCAPIManager() {}
  virtual ~NTXCAPIManager();
  virtual void reserved2() = 0;
  // A new CSP manager for the named CSP (the composite provider passes flag 1).
  virtual NTXCspManager* openCspManager(const NTXString& cspName, int flag) = 0;
  virtual void reserved4() = 0;
  virtual void reserved5() = 0;
  // True for "NTXCAPIManager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();
  // A new manager from the plug-in, owned by the caller; see above for failures.
  static NTXCAPIManager* connectCAPI();

 private:
  NTXCAPIManager(const NTXCAPIManager&) = delete;
  NTXCAPIManager& operator=(const NTXCAPIManager&) = delete;
};

class NTXCAPIException : public NTXException {
 public:
  NTXCAPIException(const NTXString& file, int line, int code, const NTXString& message);
  // The message becomes message + " returned value rc=0x" + rc in eight lower-case hex
  // digits.
  NTXCAPIException(const NTXString& file, int line, int code, const NTXString& message, int rc);
  NTXCAPIException(const NTXCAPIException& other);
  ~NTXCAPIException() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

class NTXCAPIDataSource : public NTXDataSource {
 public:
  // Takes ownership of manager; null throws NTXException 571002 "mgrPtr is NULL".
  explicit NTXCAPIDataSource(NTXCspManager* manager);
  NTXCAPIDataSource(const NTXCAPIDataSource& other);
  ~NTXCAPIDataSource() override;
  NTXDataSource* duplicate() const override;
  // The manager's certificates of the subject (all of them for the empty name),
  // decoded, in its order.
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  // Empty lists.
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

 private:
  struct Holder;
  Holder* d_holder;  // owned: the manager
};

// ---- CNG

class NTXMSCNGConnectInfo final {
 public:
  NTXMSCNGConnectInfo() {}
  NTXMSCNGConnectInfo(const NTXMSCNGConnectInfo&) {}
  NTXMSCNGConnectInfo* duplicate() const { return new NTXMSCNGConnectInfo(); }
  // True for "NTXMSCNGConnectInfo" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();
};

class NTXMSCNGManager {
 public:
  NTXMSCNGManager() {}
  virtual ~NTXMSCNGManager();
  virtual void reserved2() = 0;
  // A new provider for the descriptor.
  virtual NTXKRYAlgorithmFactory* makeAlgorithmFactory(const NTXKRYAttachInfo::MSCNG& info) = 0;
  // True for "NTXMSCNGManager" only.
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();
  static NTXMSCNGManager* connectMSCNG();

 private:
  NTXMSCNGManager(const NTXMSCNGManager&) = delete;
  NTXMSCNGManager& operator=(const NTXMSCNGManager&) = delete;
};

class NTXMSCNGException : public NTXException {
 public:
  NTXMSCNGException(const NTXString& file, int line, int code, const NTXString& message);
  // The message becomes message + " returned value rc= " + rc in lower-case hex.
  NTXMSCNGException(const NTXString& file, int line, int code, const NTXString& message, int rc);
  NTXMSCNGException(const NTXMSCNGException& other);
  ~NTXMSCNGException() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

// A CSP store that the SSL environment recognises as a CNG store.  Its duplicate is a
// plain NTXCspDataStore.
class NTXMSCNGDataStore : public NTXCspDataStore {
 public:
  explicit NTXMSCNGDataStore(const NTXCspManager& manager);
  ~NTXMSCNGDataStore() override;
  // True for "NTXMSCNGDataStore" only.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};
