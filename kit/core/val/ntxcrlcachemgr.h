// NTXCRLCacheManager: a data source in front of another (a directory) that keeps, per
// issuer name and kind (CRLs or ARLs), what the source answered until it expires: the
// CRLs until their earliest nextUpdate but at most the entry life, a failure for 300
// seconds, rethrown as a plain NTXException (file, line, code, message and time of the
// source's).  Nothing inside a CRL is checked.  A manager
// and its duplicates share one cache under one mutex; each holds its own duplicate of
// the source, asked without the lock.
#pragma once

#include <map>

#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxmutex.h"

// One cached answer: CRLs or a failure (exactly one), usable until expiry.
class NTXDNCRLEntry {
 public:
  // Takes the container over; null throws NTXException 571002 "crlContPtr is NULL".
  NTXDNCRLEntry(long expiry, NTXASNCRLContainer* crls);
  // Keeps a copy of e as a plain NTXException.
  NTXDNCRLEntry(long expiry, const NTXException& e);
  ~NTXDNCRLEntry();
  NTXDNCRLEntry(const NTXDNCRLEntry&) = delete;
  NTXDNCRLEntry& operator=(const NTXDNCRLEntry&) = delete;

  // A new owning container of DER-made copies; 571016 "No CRL list available" for a
  // failure entry.
  NTXASNCRLContainer* getCRLList() const;
  // A copy of the failure (the caller's, a plain NTXException); 571016 "No exception
  // available" for a CRL entry.
  NTXException* getException() const;
  // Throws a copy of the failure (a plain NTXException).
  [[noreturn]] void rethrow() const;

  long expiry;
  NTXASNCRLContainer* crls;  // owned, may be null
  NTXException* exception;   // owned, may be null
};

template <class Map>
class NTXPtrMap {
 public:
  explicit NTXPtrMap(int owner) : ownership(owner) {}
  virtual ~NTXPtrMap() {
    cleanup(*this);
    map.clear();
  }
  NTXPtrMap(const NTXPtrMap&) = delete;
  NTXPtrMap& operator=(const NTXPtrMap&) = delete;
  static void cleanup(NTXPtrMap& m) {
    if (m.ownership != 1) return;
    for (auto& e : m.map) delete e.second;
  }
  Map map;
  int ownership;
};

struct NTXCRLCacheKeyLess {
  bool operator()(const NTXBuffer& a, const NTXBuffer& b) const { return a.compare(b) < 0; }
};

// The cache proper; every call is made with the manager's mutex held.
class NTXCRLCache {
 public:
  typedef std::map<NTXBuffer, NTXDNCRLEntry*, NTXCRLCacheKeyLess> EntryMap;

  NTXCRLCache(unsigned long entryLife, unsigned long cacheSize);
  // A copy of the entry's CRLs, or null (none, or expired: deleted); a failure entry
  // rethrows its failure.
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& issuer, bool isARL);
  // Caches crls when there is room and returns a copy for the caller; when full,
  // returns crls itself.  Null throws 571002 "crlPtr is NULL".
  NTXASNCRLContainer* addEntry(const NTXASNx500Name& issuer, bool isARL, NTXASNCRLContainer* crls);
  // Caches the failure for 300 seconds when there is room.
  void addEntry(const NTXASNx500Name& issuer, bool isARL, const NTXException& e);
  NTXDNCRLEntry* getEntry(const NTXASNx500Name& issuer, bool isARL);
  void deleteEntry(const NTXASNx500Name& issuer, bool isARL);
  void deleteEntry(EntryMap::iterator it);
  // Purges expired entries when full: true when there is room for one more.
  bool deleteExpired();
  // Now + entry life, or the earliest nextUpdate before that.
  long computeNextUpdate(const NTXASNCRLContainer& crls);
  // The map key: the issuer name's DER and one byte for the kind.
  static NTXBuffer keyOf(const NTXASNx500Name& issuer, bool isARL);

  static constexpr long failureLife = 300;

  unsigned long entryLife;
  unsigned long cacheSize;
  NTXPtrMap<EntryMap> entries;
};

class NTXCRLCacheManager : public NTXDataSource {
 public:
  // Life 0: defaultCacheEntryLife; size 0: defaultCacheSize.
  NTXCRLCacheManager(NTXDataSource& source, unsigned long entryLife, unsigned long cacheSize);
  NTXCRLCacheManager(const NTXCRLCacheManager& other);
  ~NTXCRLCacheManager() override;
  NTXDataSource* duplicate() const override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& issuer) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& issuer) override;
  // The cached look-up of either kind; the result is the caller's.
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& issuer, bool isARL);
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  static unsigned long defaultCacheEntryLife;  // 43200 seconds
  static unsigned long defaultCacheSize;       // 50 entries

  // For tests: the number of cached entries.
  unsigned long entryCount() const;

 private:
  struct Shared {
    Shared(unsigned long life, unsigned long size) : refCount(1), cache(life, size) {}
    NTXMutex mutex;
    long refCount;
    NTXCRLCache cache;
  };
  struct Impl {
    NTXDataSource* source;  // owned duplicate
    Shared* shared;
  };
  Impl* d_impl;
};
