// Validation methods: what a validation uses (trust-point, certificate and CRL
// sources, the crypto provider, the OCSP and distribution-point settings) and what it
// reports beside its code (a log and three subject lists).  NTXVALMethod::X509 asks
// the plug-in for the native validator, NTXVALMethod::PKIX for the RFC 5280 one.  A
// method owns its three sets, its OCSP client and its HTTP CRL client; it only points
// to the data sources, the provider, the OCSP cache and the request-signing key,
// algorithm and certificate, which its builder keeps alive.
//
// NTXPrioritySet: pointers in insertion order without repeats (identity), never
// owned.  NTXPtrContainer: such a set that deletes its elements when it owns them.
#pragma once

#include <deque>
#include <functional>

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

template <class T, class Equal = std::equal_to<T>>
class NTXPrioritySet {
 public:
  typedef typename std::deque<T>::iterator iterator;
  typedef typename std::deque<T>::const_iterator const_iterator;

  iterator begin() { return d_items.begin(); }
  iterator end() { return d_items.end(); }
  const_iterator begin() const { return d_items.begin(); }
  const_iterator end() const { return d_items.end(); }
  unsigned long size() const { return d_items.size(); }
  bool empty() const { return d_items.empty(); }
  T& operator[](unsigned long i) { return d_items[i]; }
  const T& operator[](unsigned long i) const { return d_items[i]; }
  // The first element equal to value, or end().
  iterator find(const T& value) {
    Equal eq;
    for (iterator it = d_items.begin(); it != d_items.end(); ++it)
      if (eq(*it, value)) return it;
    return d_items.end();
  }
  const_iterator find(const T& value) const {
    Equal eq;
    for (const_iterator it = d_items.begin(); it != d_items.end(); ++it)
      if (eq(*it, value)) return it;
    return d_items.end();
  }
  // Appends value unless it is there; true when appended.
  bool insert(const T& value) {
    if (find(value) != d_items.end()) return false;
    d_items.push_back(value);
    return true;
  }
  void pop_front() { d_items.pop_front(); }
  void clear() { d_items.clear(); }

 private:
  std::deque<T> d_items;
};

template <class Set>
class NTXPtrContainer {
 public:
  // 1: the container deletes its elements.
  explicit NTXPtrContainer(int owner) : ownership(owner) {}
  virtual ~NTXPtrContainer() {
    cleanup(*this);
    while (!set.empty()) set.pop_front();
  }
  NTXPtrContainer(const NTXPtrContainer&) = delete;
  NTXPtrContainer& operator=(const NTXPtrContainer&) = delete;
  // Deletes every non-null element, front to back, when the container owns them; the
  // set itself is left as it is.
  static void cleanup(NTXPtrContainer& c) {
    if (c.ownership != 1) return;
    for (auto it = c.set.begin(); it != c.set.end(); ++it) delete *it;
  }

  Set set;
  int ownership;
};

typedef NTXPrioritySet<NTXDataSource*> NTXDataSourceSet;

class NTXASNx509Certificate;
class NTXASNAlgorithmID;
class NTXKRYAlgorithmFactory;
class NTXKRYKey;
class NTXOcspClient;
class NTXOcspCache;
class NTXHttpCRLClient;

namespace NTXVALMethod {

class OBJECT {
 public:
  // Each set argument that is not null is copied (its pointers); a null factory is
  // the default provider.
  OBJECT(const NTXDataSourceSet* trustPoints, const NTXDataSourceSet* certSources, const NTXDataSourceSet* crlSources,
         const NTXKRYAlgorithmFactory* factory);
  // Every field, with sets of its own (same pointers) and duplicates of the clients.
  OBJECT(const OBJECT& other);
  // Virtual: copies made by duplicate are deleted through base pointers.
  virtual ~OBJECT();
  OBJECT& operator=(const OBJECT&) = delete;

  // "[Class=]" + class name + the certificate's description, appended to the list.
  virtual void addUnknownRevocationSubjectNames(const NTXASNx509Certificate& certificate);
  virtual void addUnknownRevocationSubjectNames_NOAIA(const NTXASNx509Certificate& certificate);
  virtual void addValFailSubjectNames(const NTXASNx509Certificate& certificate);
  // "[Class=]" + class name + text, appended to logText.
  virtual void log(const NTXString& text);
  // One line: "[Time=]" stamp "[" tag "=]" data "[=" tag "]" CR LF, through log(text).
  virtual void log(const NTXString& tag, const NTXString& data);
  virtual void log(const NTXString& tag, const NTXString& error, const NTXString& info,
                   const NTXASNx509Certificate& certificate);
  virtual void log(const NTXString& tag, const NTXString& error, const NTXString& info, const NTXString& data);
  // Empties the log and the lists of one validation (not the list without locations).
  virtual void clear();
  // Before a handshake: records whether its hello is in SSLv3 form, then clear().
  void resetForHandshake(bool sslv3FormHello);
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  virtual OBJECT* duplicate() const;
  static NTXString getClassName();

  const NTXDataSourceSet& getTrustPointList() const { return *trustPointList; }
  const NTXDataSourceSet& getCertDSList() const { return *certDSList; }
  const NTXDataSourceSet& getCrlDSList() const { return *crlDSList; }
  const NTXKRYAlgorithmFactory& getKryAlgFactory() const { return *kryAlgFactory; }

  // "[Issuer=]" issuer "[#=]" serial in hex "[Subject=]" subject (RFC 2253 text).
  static NTXString describe(const NTXASNx509Certificate& certificate);
  // The local time stamp of log lines: year:month:day:hour:minute:second.millis.
  static NTXString timeStamp();

  NTXString logText;
  NTXDataSourceSet* trustPointList;  // owned set
  NTXDataSourceSet* certDSList;      // owned set
  NTXDataSourceSet* crlDSList;       // owned set
  const NTXKRYAlgorithmFactory* kryAlgFactory;
  bool extensionCheckFlag;
  bool ocspEnable;
  bool ocspNonceCheck;
  bool ocspNonceGeneration;
  int ocspNonceSize;
  NTXBuffer ocspURL;
  const NTXKRYKey* ocspRequestSigningKey;
  const NTXASNAlgorithmID* ocspRequestSignatureAlgorithm;
  const NTXASNx509Certificate* ocspRequestSignerCertificate;
  NTXOcspClient* ocspClient;  // owned
  NTXOcspCache* ocspCache;
  NTXHttpCRLClient* crlHttpClient;  // owned
  bool ocspUndetermined;
  NTXString unknownRevocationSubjectNames;
  NTXString unknownRevocationSubjectNamesNoAIA;
  NTXString valFailSubjectNames;
  int ocspStatus;
  bool validateExtKeyUsage;
  bool clientSide;
  bool dnCdpDisable;
  bool uriCdpDisable;
  bool allowNonCriticalBasicConstraints;
  bool crlRevocationCheck;
  bool sslv3Hello;  // the handshake's hello is in SSLv3 form (not the SSLv2 one); set by the SSL library

 protected:
  void append(NTXString& list, const NTXASNx509Certificate& certificate) const;
};

class X509 : public OBJECT {
 public:
  X509(const NTXDataSourceSet* trustPoints, const NTXDataSourceSet* certSources, const NTXDataSourceSet* crlSources,
       const NTXKRYAlgorithmFactory* factory);
  X509(const X509& other);
  ~X509() override;
  void addUnknownRevocationSubjectNames(const NTXASNx509Certificate& certificate) override;
  void addUnknownRevocationSubjectNames_NOAIA(const NTXASNx509Certificate& certificate) override;
  void addValFailSubjectNames(const NTXASNx509Certificate& certificate) override;
  void log(const NTXString& text) override;
  using OBJECT::log;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  OBJECT* duplicate() const override;
  static NTXString getClassName();
};

class PKIX : public X509 {
 public:
  PKIX(const NTXDataSourceSet* trustPoints, const NTXDataSourceSet* certSources, const NTXDataSourceSet* crlSources,
       const NTXKRYAlgorithmFactory* factory);
  PKIX(const PKIX& other);
  ~PKIX() override;
  void addUnknownRevocationSubjectNames(const NTXASNx509Certificate& certificate) override;
  void addUnknownRevocationSubjectNames_NOAIA(const NTXASNx509Certificate& certificate) override;
  void addValFailSubjectNames(const NTXASNx509Certificate& certificate) override;
  void log(const NTXString& text) override;
  using OBJECT::log;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  OBJECT* duplicate() const override;
  static NTXString getClassName();
};

}  // namespace NTXVALMethod
