/*
 * Keeps single OCSP answers in an LRU cache so that a later request for the same certificate can
 * be settled without asking a responder. cacheResponse decodes a basic response and turns its
 * single responses into entries; getResponseStatus builds entries holding just a key from a
 * request and looks them up. Both kinds of entry are matched by serial number, issuer key hash and
 * issuer name hash, which also feed the hash value. An entry lives until its nextUpdate, or until
 * an earlier max-age limit. The clock behind those limits is one replaceable function shared by
 * all entries.
 */
#include "kit/core/val/ntxocspcache.h"

#include <ctime>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
const char kFile[] = "ntxocspcache";
// Null selects the system clock. Otherwise the function supplies seconds since 1970, both for
// setting an expiry and for testing it.
long (*g_now)() = nullptr;

// N counts the literal's terminating null, hence N - 1 for the length. The line number recorded is
// the one in this helper, so messages have to be told apart by their text.
template <unsigned long N>
void traceText(const char (&text)[N]) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kVal, NTXTRACE_TYPE_MESSAGE)) t->write(kVal, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, N - 1);
}

void traceException(const NTXException& e) {
  if (NTXTrace::s_defaultTracePtr) e.trace(NTXTRACE_COMP_COMMON, *NTXTrace::s_defaultTracePtr);
}

void setNow(NTXASNMorayTime& t) {
  if (!g_now) {
    t.set_now();
    return;
  }
  const std::time_t secs = static_cast<std::time_t>(g_now());
  std::tm parts;
  gmtime_r(&secs, &parts);
  t.set_value(&parts);
}

// The GeneralizedTime as a time value; false when it cannot be read.
bool timeOf(const NTXASNGeneralizedTime& g, NTXASNMorayTime& out) {
  unsigned y, mo, d, h, mi, s, fr;
  int oh, om;
  if (g.get_value(y, mo, d, h, mi, s, fr, oh, om) != 0) return false;
  const NTXASNUTCDateTime r{y, mo, d, h, mi, s, fr};
  return out.set_value(r) == 0;
}

// src through a scratch buffer into dst; the write's and the read's failures throw
// NTXASNException with their own texts.
void copyVia(NTXASNBuffer& scratch, const NTXASNObject& src, NTXASNObject& dst, const char* writeText,
             const char* readText) {
  // Callers reuse one scratch buffer for several fields. Without the clear, the read below could
  // start on the encoding of an earlier field.
  scratch.clear();
  int rc = src.write(scratch);
  if (rc != 0) throw NTXASNException(kFile, __LINE__, rc, writeText);
  NTXASNCBuffer cursor(scratch.get_storage(), scratch.get_length());
  rc = dst.read(cursor);
  if (rc != 0) throw NTXASNException(kFile, __LINE__, rc, readText);
}

// The buffer is not cleared here, so successive calls build one key out of several encodings. Each
// DER encoding carries its own length, which keeps the boundaries between fields unambiguous.
void appendDER(NTXASNBuffer& key, const NTXASNObject& o) {
  const int rc = o.write(key);
  if (rc != 0) throw NTXASNException(kFile, __LINE__, rc, "Unable to encode the cache key");
}
}  // namespace

void NTXOcspCacheEntry::setTimeSource(long (*now)()) { g_now = now; }

// Makes a lookup key: the response stays empty and useMaxAge false. The fields must go into the
// key in the same order as in the constructor that takes a single response (serial number, key
// hash, name hash), or equal certificates would hash differently and lookups would miss.
NTXOcspCacheEntry::NTXOcspCacheEntry(const NTXASNInteger& serial, const NTXASNOctetString& keyHash,
                                     const NTXASNOctetString& nameHash)
    : hash(0), useMaxAge(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::ctor(private)");
  NTXASNBuffer scratch, key;
  copyVia(scratch, serial, serialNumber, "Unable to copy serial number", "Unable to read serial number");
  appendDER(key, serialNumber);
  copyVia(scratch, keyHash, issuerKeyHash, "Unable to copy issuer key hash", "Unable to read issuer key hash");
  appendDER(key, issuerKeyHash);
  copyVia(scratch, nameHash, issuerNameHash, "Unable to copy issuer name hash", "Unable to read issuer name hash");
  appendDER(key, issuerNameHash);
  hash = computeHash(key.get_storage(), key.get_length());
}

// Makes an entry to be stored. A maxAge of 0 means that no max-age was given and nextUpdate alone
// limits the entry, which is why a response without nextUpdate is refused with an exception.
NTXOcspCacheEntry::NTXOcspCacheEntry(const NTXASNOcspSingleResponse& single, unsigned long maxAge)
    : hash(0), useMaxAge(maxAge != 0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::ctor(public)");
  if (!single.nextUpdate.is_present())
    throw NTXException(kFile, __LINE__, 0, "Next update not present. Not a valid cache entry.");
  // The DER round trip gives the entry its own copy, independent of the decoded response that the
  // caller soon destroys. The comparison after it confirms that nothing changed on the way.
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(single).get(), response);
  if (NTXASNObject::compare(response, single) != 0)
    throw NTXASNException(kFile, __LINE__, 0, "Unable to make copy of the ocsp response");
  NTXASNBuffer scratch, key;
  const NTXASNOcspRequestCertID& id = single.certID;
  copyVia(scratch, id.serialNumber, serialNumber, "Unable to copy the serial number from the response",
          "Unable to read the serial number from the response");
  if (NTXASNObject::compare(serialNumber, id.serialNumber) != 0)
    throw NTXASNException(kFile, __LINE__, 0, "Copy of serial number failed");
  appendDER(key, serialNumber);
  copyVia(scratch, id.issuerKeyHash, issuerKeyHash, "Unable to copy the issuer key hash from the response",
          "Unable to read the issuer key hash from the response");
  if (NTXASNObject::compare(issuerKeyHash, id.issuerKeyHash) != 0)
    throw NTXASNException(kFile, __LINE__, 0, "Copy of issuerKeyHash failed");
  appendDER(key, issuerKeyHash);
  copyVia(scratch, id.issuerNameHash, issuerNameHash, "Unable to copy the issuer name hash from the response",
          "Unable to read the issuer name hash from the response");
  if (NTXASNObject::compare(issuerNameHash, id.issuerNameHash) != 0)
    throw NTXASNException(kFile, __LINE__, 0, "Copy of issuerNameHash failed");
  appendDER(key, issuerNameHash);
  hash = computeHash(key.get_storage(), key.get_length());
  // The earlier limit wins. With now 12:00 and maxAge 3600 the expiry is 13:00: a nextUpdate of
  // 18:00 leaves max-age in force, while one of 12:30 clears useMaxAge so that Valid goes by
  // nextUpdate. If nextUpdate cannot be read as a time, max-age stays in force.
  if (maxAge != 0) {
    setNow(expiry);
    expiry.add_seconds(static_cast<int>(maxAge));
    NTXASNMorayTime next;
    if (timeOf(response.nextUpdate.inner, next) && NTXASNMorayTime::compare(expiry, next) > 0) useMaxAge = false;
  }
}

void NTXOcspCacheEntry::copyFrom(const NTXOcspCacheEntry& rhs) {
  NTXASNBuffer scratch;
  // An entry built as a lookup key has no response to encode, so the copy is made just when there
  // is one.
  if (rhs.response.is_present())
    copyVia(scratch, rhs.response, response, "Unable to copy the response from rhs", "Unable to read the response from rhs");
  copyVia(scratch, rhs.serialNumber, serialNumber, "Unable to copy the serial number from rhs",
          "Unable to read the serial number from rhs");
  copyVia(scratch, rhs.issuerKeyHash, issuerKeyHash, "Unable to copy the issuer key hash from rhs",
          "Unable to read the issuer key hash from rhs");
  copyVia(scratch, rhs.issuerNameHash, issuerNameHash, "Unable to copy the issuer name hash from rhs",
          "Unable to read the issuer name hash from rhs");
  hash = rhs.hash;
  useMaxAge = rhs.useMaxAge;
  // Valid reads expiry only under useMaxAge, and a lookup key has never set it, so there is
  // nothing worth encoding otherwise.
  if (useMaxAge) copyVia(scratch, rhs.expiry, expiry, "Unable to copy the expiry from rhs", "Unable to read the expiry from rhs");
}

NTXOcspCacheEntry::NTXOcspCacheEntry(const NTXOcspCacheEntry& rhs) : hash(0), useMaxAge(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::copy_ctor()");
  copyFrom(rhs);
}

NTXOcspCacheEntry& NTXOcspCacheEntry::operator=(const NTXOcspCacheEntry& rhs) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::operator=(rhs)");
  if (this != &rhs) copyFrom(rhs);
  return *this;
}

NTXOcspCacheEntry::~NTXOcspCacheEntry() { NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::dtor()"); }

unsigned long NTXOcspCacheEntry::Hash() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::Hash()");
  return hash;
}

// The hash is a cheap first test; the three fields decide, since different keys can share a hash.
// Response and expiry are left out, so a newer answer for the same certificate equals the older
// one.
bool NTXOcspCacheEntry::Compare(const NTXOcspCacheEntry& other) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::Compare()");
  return hash == other.hash && NTXASNObject::compare(serialNumber, other.serialNumber) == 0 &&
         NTXASNObject::compare(issuerKeyHash, other.issuerKeyHash) == 0 &&
         NTXASNObject::compare(issuerNameHash, other.issuerNameHash) == 0;
}

bool NTXOcspCacheEntry::operator==(const NTXOcspCacheEntry& other) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::operator==(rhs)");
  return Compare(other);
}

// The comparisons are strict: an entry is already stale at the very instant of its expiry or
// nextUpdate. An entry without either limit, such as a bare lookup key, is not valid.
bool NTXOcspCacheEntry::Valid() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::Valid()");
  NTXASNMorayTime now;
  setNow(now);
  if (useMaxAge) {
    traceText("Checking cache entry validity via max-age");
    return NTXASNMorayTime::compare(now, expiry) < 0;
  }
  if (response.nextUpdate.is_present()) {
    traceText("Validity checked using nextUpdate\n");
    // As times, not as encodings: a nextUpdate with fractional seconds is longer.
    NTXASNMorayTime next;
    if (!timeOf(response.nextUpdate.inner, next)) return false;
    return NTXASNMorayTime::compare(now, next) < 0;
  }
  traceText("nextUpdate not set. This entry shouldn't be in the cache.");
  return false;
}

// The numbers are the alternatives of the certStatus choice: 0 good, 1 revoked, 2 unknown. An
// entry for which both this and hasGoodStatus are false has no usable verdict.
bool NTXOcspCacheEntry::hasRevokedStatus() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::hasRevokedStatus()");
  return response.certStatus.selected() == 1;
}

bool NTXOcspCacheEntry::hasGoodStatus() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::hasGoodStatus()");
  return response.certStatus.selected() == 0;
}

const NTXASNOcspSingleResponse& NTXOcspCacheEntry::getResponse() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXOcspCacheEntry::getResponse()");
  return response;
}

unsigned long NTXOcspCacheEntry::computeHash(const unsigned char* bytes, unsigned long length) {
  const int n = static_cast<int>(length);
  unsigned long h = 0;
  for (int i = 0; i < n; ++i) {
    h = (h << 4) + bytes[i];
    // Bits 28 to 31 are folded into bits 4 to 7 and then cleared, so high bits still influence the
    // result. For h = 0x12345678, g is 0x10000000, the xor with 0x10 gives 0x12345668 and the mask
    // leaves 0x02345668. Short keys never fold: the bytes 02 01 05 give 0x215.
    const unsigned long g = h & 0xF0000000UL;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

NTXOcspCache::NTXOcspCache(unsigned long size) : NTXTLRUCache<NTXOcspCacheEntry>(size, 16, 2) {}

// Signature, nonce and responseStatus are not examined here, so response checking has to come
// before this call. A response of another type or one that does not decode is rejected before
// anything is cached.
int NTXOcspCache::cacheResponse(const NTXASNOcspResponse& response, unsigned long maxAge) {
  if (!response.responseBytes.is_present() ||
      !response.responseBytes.inner.responseType.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_basic, 10))
    return ASN_INVALID_VALUE;
  unsigned char* octets = nullptr;
  unsigned length = 0;
  int rc = response.responseBytes.inner.response.get_value(octets, length);
  if (rc != 0) return rc;
  NTXASNOcspBasicResponse basic;
  NTXASNCBuffer cursor(octets, length);
  rc = basic.read(cursor);
  if (rc != 0) return rc;
  rc = 0;
  const NTXASNOcspSingleResponseList& list = basic.tbsResponseData.responses;
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNOcspSingleResponse* single = list.get_element(static_cast<unsigned>(i));
    // A missing element ends the loop with 1; entries inserted before it stay in the cache.
    if (!single) {
      rc = 1;
      break;
    }
    // Skipping is not an error, so the result can be 0 with nothing cached. The entry constructor
    // would throw for such a response.
    if (!single->nextUpdate.is_present()) {
      traceText("Warning: nextUpdate is not present, not caching entry");
      continue;
    }
    // The try block covers one single response, so a failure does not keep the following ones from
    // being cached. A later success does not reset rc, which ends as the code of the last failure.
    try {
      NTXOcspCacheEntry entry(*single, maxAge);
      // Insert runs only when Find reports no equal entry, so an answer that is found is not
      // replaced by this one.
      if (!Find(entry, false)) {
        traceText("Caching single entry");
        Insert(entry);
      }
    } catch (const NTXException& e) {
      traceException(e);
      rc = e.getError();
    }
  }
  return rc;
}

// Returns 0 for good, 1 for revoked and 2 for undetermined. The first item that is not good
// decides: good, revoked, uncached gives 1, but good, uncached, revoked gives 2.
unsigned short NTXOcspCache::getResponseStatus(const NTXASNOcspRequest& request) {
  try {
    const NTXASNOcspRequestItemList& items = request.tbsRequest.requestList;
    for (int i = 0; i < items.get_child_count(); ++i) {
      const NTXASNOcspRequestCertID& id = items.get_element(static_cast<unsigned>(i))->reqCert;
      NTXOcspCacheEntry key(id.serialNumber, id.issuerKeyHash, id.issuerNameHash);
      // The key is built without a response, so the status tests below rely on Find having filled
      // it from the cached entry.
      if (!Find(key, true)) {
        traceText("Entry not cached.");
        return 2;
      }
      traceText("Cache entry found for request item");
      if (key.hasRevokedStatus()) {
        traceText("Entry has a revoked status");
        return 1;
      }
      if (!key.hasGoodStatus()) {
        traceText("Entry has an unknown status");
        return 2;
      }
    }
    traceText("Entry has a good status");
    return 0;
  } catch (const NTXException& e) {
    traceText("Bad asn.1 in request.CertID, returning unknown status");
    traceException(e);
    return 2;
  }
}

// The time source is kept, as it belongs to the entries and not to one cache.
void NTXOcspCache::reset() { Purge(); }
