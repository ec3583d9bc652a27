// NTXOcspCache: the single responses of received OCSP responses, kept per certificate
// (serial number, issuer key hash, issuer name hash; not the hash algorithm) until
// nextUpdate or an earlier maximum age, in an LRU cache.  No signature, responder or
// nonce is checked here: that is the caller's.
#pragma once

#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit/core/val/ntxlrucache.h"
#include "kit/core/val/ntxocsp.h"

class NTXOcspCacheEntry {
 public:
  // A key for a lookup.
  NTXOcspCacheEntry(const NTXASNInteger& serialNumber, const NTXASNOctetString& issuerKeyHash,
                    const NTXASNOctetString& issuerNameHash);
  // A cacheable entry: maxAge seconds (0: none) bound it before nextUpdate.  Throws
  // NTXException 0 when the response has no nextUpdate, NTXASNException on copies.
  NTXOcspCacheEntry(const NTXASNOcspSingleResponse& response, unsigned long maxAge);
  NTXOcspCacheEntry(const NTXOcspCacheEntry& rhs);
  NTXOcspCacheEntry& operator=(const NTXOcspCacheEntry& rhs);
  virtual ~NTXOcspCacheEntry();

  unsigned long Hash() const;
  bool Compare(const NTXOcspCacheEntry& other) const;
  bool operator==(const NTXOcspCacheEntry& other) const;
  // Before the maximum age, or else before nextUpdate (compared as times).
  bool Valid() const;
  bool hasRevokedStatus() const;
  bool hasGoodStatus() const;
  const NTXASNOcspSingleResponse& getResponse() const;
  // The ELF hash in 64-bit arithmetic (bits 28-31 folded back; nothing masked above).
  virtual unsigned long computeHash(const unsigned char* bytes, unsigned long length);

  // The clock of Valid and of the maximum age: seconds since 1970, or null for the
  // system's time.  For tests that move time without waiting.
  static void setTimeSource(long (*now)());

 private:
  void copyFrom(const NTXOcspCacheEntry& rhs);

  unsigned long hash;
  NTXASNOcspSingleResponse response;
  NTXASNInteger serialNumber;
  NTXASNOctetString issuerKeyHash;
  NTXASNOctetString issuerNameHash;
  NTXASNMorayTime expiry;  // meaningful while useMaxAge
  bool useMaxAge;
};

class NTXOcspCache : public NTXTLRUCache<NTXOcspCacheEntry> {
 public:
  explicit NTXOcspCache(unsigned long size);
  // Stores every single response of a basic response that has a nextUpdate and whose
  // key holds no valid entry: 0, ASN_INVALID_VALUE for no basic response, the decode
  // error, or the code of the last entry that failed (1 for a missing element).
  int cacheResponse(const NTXASNOcspResponse& response, unsigned long maxAge);
  // 0 when every item of the request is cached good, 1 at the first revoked, 2 at the
  // first unknown or missing one (or a key that cannot be built).
  unsigned short getResponseStatus(const NTXASNOcspRequest& request);
  void reset();
};
