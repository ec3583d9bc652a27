// NTXHttpDataSource: the data source of CRLs at HTTP distribution points.  getViaURI
// fetches the CRL (DER, else base64 of DER) and, with caching on, keeps it in an LRU
// cache and revalidates it on every later look-up with a conditional GET
// ("If-Modified-Since"): 304 keeps it, 200 with a Last-Modified date replaces it,
// anything else drops it.
// Nothing inside a CRL is checked here.  A source, its duplicates and the cache
// entries share one HTTP CRL client (one connection and one buffer) and one lock that
// gives it to one exchange at a time.
#pragma once

#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/keystore/ntxdatasource.h"
#include "kit/core/runtime/ntxcountedptr.h"
#include "kit/core/val/ntxlrucache.h"

class NTXCRLHttpCacheEntry {
 public:
  // A look-up key: the URI only.
  explicit NTXCRLHttpCacheEntry(const NTXString& uri);
  // From a complete reply (head and body): throws NTXException 0 "Couldn't parse
  // HTTP data" when it does not parse, the decoder's NTXASNException when the body
  // is no CRL.
  NTXCRLHttpCacheEntry(const NTXCountedPtr<NTXHttpCRLClient>& client, const NTXString& uri, const NTXBuffer& response,
                       const NTXCountedPtr<NTXMutex>& clientLock = NTXCountedPtr<NTXMutex>());
  NTXCRLHttpCacheEntry(const NTXCRLHttpCacheEntry& other);
  NTXCRLHttpCacheEntry& operator=(const NTXCRLHttpCacheEntry& other);
  ~NTXCRLHttpCacheEntry();

  // The ELF hash of the URI's bytes.
  unsigned long Hash() const;
  bool operator==(const NTXCRLHttpCacheEntry& other) const;
  bool Compare(const NTXCRLHttpCacheEntry& other) const;
  // One conditional GET: true keeps the entry (304, or 200 with a CRL and a
  // Last-Modified date, which replaces the cached one), false drops it.
  bool Valid();

  NTXCountedPtr<NTXHttpCRLClient> client;
  NTXCountedPtr<NTXMutex> clientLock;  // held for each exchange of the client (may be null)
  NTXString uri;
  NTXString lastModified;
  NTXASNCertificateList crl;
};

class NTXHttpDataSource : public NTXDataSource {
 public:
  typedef NTXTLRUCache<NTXCRLHttpCacheEntry> Cache;

  // Takes the client over (null: a new client of 204800 bytes and 30 seconds); the
  // cache of cacheSize entries is made whether or not it is used.
  NTXHttpDataSource(NTXHttpCRLClient* client, bool useCache, unsigned int cacheSize);
  NTXHttpDataSource(const NTXHttpDataSource& other);
  ~NTXHttpDataSource() override;
  NTXDataSource* duplicate() const override;
  // The CRL at the URI in a new list; empty on any failure (traced), never a throw.
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override;
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override;
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override;
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override;
  // True for "NTXHttpDataSource" in any case, nothing else.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
  // The body as DER, else as base64 of DER; the last NTXASNException is thrown.
  static void setCRLEncoding(const NTXASNCBuffer& body, NTXASNCertificateList& crl);

  NTXCountedPtr<NTXHttpCRLClient> client;
  NTXCountedPtr<NTXMutex> clientLock;  // shared with duplicates and entries
  NTXCountedPtr<Cache> cache;
  unsigned int cacheSize;
  bool useCache;
};
