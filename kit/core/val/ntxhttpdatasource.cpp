// Revalidation sends one conditional GET per look-up.  A 200 reply with a
// Last-Modified date replaces the cached CRL; one without drops the entry (the URL is
// then fetched again in full); a 200 whose body is no CRL drops the entry rather than
// serve the old CRL as current.  The shared
// client is one connection and one buffer: every exchange holds the shared client lock
// (taken inside the cache's lock during a revalidation, never the other way round).
#include "kit/core/val/ntxhttpdatasource.h"

#include <cstring>
#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/http/ntxhttpparser.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;
constexpr unsigned kAsn = NTXTRACE_COMP_ASN;
const char kSource[] = "ntxhttpdatasource";

// Writes nothing when no default trace is set or the component and type are switched off, so
// callers can trace without testing first.
void trace(unsigned component, unsigned type, const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(component, type)) t->write(component, NTX_SRC, __LINE__, type, text, std::strlen(text));
}
// Asks no isTracing question, unlike trace: the exception is handed the component and the default
// trace and does its own writing.
void traceException(unsigned component, const NTXException& e) {
  if (NTXTrace::s_defaultTracePtr) e.trace(component, *NTXTrace::s_defaultTracePtr);
}

// The value without leading and trailing spaces and tabs.
NTXString trimmed(const NTXString& value) {
  const unsigned long first = value.find_first_not_of(" \t");
  // A value of blanks alone ends here, before npos could enter the length sum below. For "  abc\t"
  // first is 2 and last is 4, so substr(2, 3) gives "abc".
  if (first == NTXString::npos) return NTXString();
  const unsigned long last = value.find_last_not_of(" \t");
  return value.substr(first, last - first + 1);
}

// Copies by encoding to DER and decoding again. An absent CRL has nothing to encode, so the target
// is then left as it is.
void copyCrl(const NTXASNCertificateList& from, NTXASNCertificateList& to) {
  if (!from.is_present()) return;
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(from).get(), to);
}
}  // namespace

NTXCRLHttpCacheEntry::NTXCRLHttpCacheEntry(const NTXString& u) : client(nullptr), clientLock(nullptr), uri(u) {}

// Takes no lock, since the exchange is over by now; the lock is kept for later Valid calls.
// Failures are traced and rethrown, so a reply that cannot be decoded never becomes an entry.
NTXCRLHttpCacheEntry::NTXCRLHttpCacheEntry(const NTXCountedPtr<NTXHttpCRLClient>& c, const NTXString& u,
                                           const NTXBuffer& response, const NTXCountedPtr<NTXMutex>& lock)
    : client(c), clientLock(lock), uri(u) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXCRLHttpCacheEntry::ctor(..)");
  try {
    NTXHttpResponse parsed;
    NTXBuffer data(response);
    NTXHttpResponseParser parser;
    if (!parser.parseHttpResponse(parsed, data)) throw NTXException(kSource, __LINE__, 0, "Couldn't parse HTTP data");
    NTXString value;
    if (parsed.containsHeader("last-modified", value)) {
      // Kept as text and never parsed as a date: Valid sends it back unchanged in its
      // If-Modified-Since header.
      lastModified = trimmed(value);
    } else {
      trace(kVal, NTXTRACE_TYPE_MESSAGE, "Last modified header not found in response");
    }
    NTXHttpDataSource::setCRLEncoding(parsed.getBody().get(), crl);
  } catch (const NTXASNException& e) {
    // NTXASNException derives from NTXException, so its handler has to stand first or the general
    // one would take it.
    trace(kAsn, NTXTRACE_TYPE_EXCEPTION, "Couldn't read ASN encoding in HTTP response body");
    traceException(kAsn, e);
    throw;
  } catch (const NTXException& e) {
    trace(kCommon, NTXTRACE_TYPE_EXCEPTION, "Unexpected error occurred whilst reading CRL from HTTP response");
    traceException(kCommon, e);
    throw;
  }
}

NTXCRLHttpCacheEntry::NTXCRLHttpCacheEntry(const NTXCRLHttpCacheEntry& other)
    : client(other.client), clientLock(other.clientLock), uri(other.uri), lastModified(other.lastModified) {
  try {
    copyCrl(other.crl, crl);
  } catch (const NTXASNException& e) {
    trace(kAsn, NTXTRACE_TYPE_EXCEPTION, "Couldn't read ASN encoding from RHS");
    traceException(kAsn, e);
    throw;
  } catch (const NTXException& e) {
    trace(kCommon, NTXTRACE_TYPE_EXCEPTION, "An unexpected error occurred whilst copying CRL");
    traceException(kCommon, e);
    throw;
  }
}

// This is how a hit leaves the cache: Find assigns the cached entry to the caller's key, which
// thus gets its own CRL instead of a pointer into a slot.
NTXCRLHttpCacheEntry& NTXCRLHttpCacheEntry::operator=(const NTXCRLHttpCacheEntry& other) {
  if (this == &other) return *this;
  client = other.client;
  clientLock = other.clientLock;
  uri = other.uri;
  lastModified = other.lastModified;
  try {
    copyCrl(other.crl, crl);
  } catch (const NTXASNException& e) {
    trace(kAsn, NTXTRACE_TYPE_EXCEPTION, "Couldn't read / write CRL's DER encoding");
    traceException(kAsn, e);
    throw;
  }
  return *this;
}

NTXCRLHttpCacheEntry::~NTXCRLHttpCacheEntry() {}

// Each byte is added after a shift by 4, and a top nibble is folded back in. For "ab", 'a' gives
// 97 and 'b' gives 97 * 16 + 98 = 1650; a cache with 32 buckets puts that in bucket 1650 & 31 =
// 18.
unsigned long NTXCRLHttpCacheEntry::Hash() const {
  unsigned long h = 0;
  for (unsigned long i = 0; i < uri.size(); ++i) {
    h = (h << 4) + static_cast<unsigned char>(uri[i]);
    const unsigned long g = h & 0xF0000000UL;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// The CRL, date and client play no part, so a key built from the URI alone finds the full entry.
// Equal hashes are not enough, as two URIs can share one.
bool NTXCRLHttpCacheEntry::Compare(const NTXCRLHttpCacheEntry& other) const {
  return Hash() == other.Hash() && uri.compare(other.uri) == 0;
}
bool NTXCRLHttpCacheEntry::operator==(const NTXCRLHttpCacheEntry& other) const { return Compare(other); }

// The cache calls this from its look-ups with its own mutex held, so other look-ups in the same
// cache wait for the exchange. After false the cache destroys the entry, and getViaURI goes on to
// fetch the URL in full: one look-up can cost two exchanges.
bool NTXCRLHttpCacheEntry::Valid() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXCRLHttpCacheEntry::Valid()");
  // An entry built as a look-up key has no client, so it could not be revalidated and would be
  // dropped.
  if (!client.get()) return false;
  NTXString header("If-Modified-Since: ");
  header += lastModified;
  header += "\r\n";
  NTXBuffer response;
  int rc;
  {
    // Held through a pointer because the lock may be null. The scope ends with the exchange; the
    // parsing below works on the local response.
    std::unique_ptr<NTXMutexLocker> hold(clientLock.get() ? new NTXMutexLocker(clientLock.get()) : nullptr);
    rc = client->getHttpResponse(NTXBuffer(uri), NTXBuffer(header), response, true);
  }
  if (rc != 0) {
    trace(kCommon, NTXTRACE_TYPE_EXCEPTION, "Couldn't contact CDP via HTTP");
    return false;
  }
  NTXHttpResponse parsed;
  NTXHttpResponseParser parser;
  if (!parser.parseHttpResponse(parsed, response)) {
    trace(kCommon, NTXTRACE_TYPE_EXCEPTION, "Couldn't parse response from server");
    return false;
  }
  // The cached CRL and its date both stay as they are.
  if (parsed.getStatusCode() == 304) return true;
  if (parsed.getStatusCode() != 200) return false;
  // Without a date the answer cannot be revalidated later: the entry goes and the
  // look-up fetches the URL again in full.
  NTXString value;
  // A header holding nothing but blanks counts as missing.
  const NTXString date = parsed.containsHeader("last-modified", value) ? trimmed(value) : NTXString();
  if (date.empty()) return false;
  // Decoded apart, so a body that is no CRL leaves nothing half-written in the entry;
  // the entry then goes, since kept under the new date every later 304 would serve the
  // superseded CRL as current.
  NTXASNCertificateList fresh;
  try {
    NTXHttpDataSource::setCRLEncoding(parsed.getBody().get(), fresh);
    copyCrl(fresh, crl);
  } catch (const NTXException& e) {
    trace(kCommon, NTXTRACE_TYPE_EXCEPTION, "Unabled to decode CRL");
    traceException(kCommon, e);
    return false;
  }
  // Set last, once the new CRL is in place, so the date never belongs to a CRL the entry does not
  // hold.
  lastModified = date;
  return true;
}

// The third cache argument is the promotion threshold. Insert counts as the first hit, so with 2
// the second successful look-up makes three hits and moves the entry to the hot ring.
NTXHttpDataSource::NTXHttpDataSource(NTXHttpCRLClient* c, bool use, unsigned int size)
    : client(c ? c : new NTXHttpCRLClient(204800, 30)), clientLock(new NTXMutex), cache(new Cache(size, 16, 2)),
      cacheSize(size), useCache(use) {}

// The counted pointers are shared, so a CRL fetched through one copy is a hit for the others. The
// lock has to be shared along with the client: with a lock each, two copies could use its one
// buffer at the same time.
NTXHttpDataSource::NTXHttpDataSource(const NTXHttpDataSource& other)
    : NTXDataSource(other), client(other.client), clientLock(other.clientLock), cache(other.cache),
      cacheSize(other.cacheSize),
      useCache(other.useCache) {}

NTXHttpDataSource::~NTXHttpDataSource() {}

NTXDataSource* NTXHttpDataSource::duplicate() const { return new NTXHttpDataSource(*this); }

NTXASNCRLContainer* NTXHttpDataSource::getViaURI(const NTXString& uri) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXHttpDataSource::getViaURI()");
  std::unique_ptr<NTXASNCRLContainer> result(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  try {
    const NTXBuffer url(uri);
    const NTXBuffer noHeaders;
    NTXBuffer response;
    std::unique_ptr<NTXASNCertificateList> crl(new NTXASNCertificateList);
    if (!useCache) {
      int rc;
      {
        NTXMutexLocker hold(clientLock.get());
        rc = client->getHttpResponse(url, noHeaders, response, false);
      }
      if (rc != 0) throw NTXException(kSource, __LINE__, rc, "Couldn't contact CDP via HTTP");
      // With false as its last argument the client's result is decoded directly as the body; the
      // calls passing true have their result parsed as head and body.
      setCRLEncoding(response.get(), *crl);
      // The owning list takes over what it accepts. On a refusal the unique_ptr still frees the
      // CRL, and the list goes back empty.
      if (result->push_back(crl.get())) crl.release();
      return result.release();
    }
    NTXCRLHttpCacheEntry key(uri);
    if (cache->Find(key, true)) {
      // Find has filled key with a copy, so key.crl stays usable whatever other threads do to the
      // slot.
      copyCrl(key.crl, *crl);
      if (result->push_back(crl.get())) crl.release();
      return result.release();
    }
    int rc;
    {
      // Must be released before Insert, which can call Valid and take this same lock inside the
      // cache's.
      NTXMutexLocker hold(clientLock.get());
      rc = client->getHttpResponse(url, noHeaders, response, true);
    }
    if (rc != 0) throw NTXException(kSource, __LINE__, rc, "Couldn't contact CDP via HTTP");
    NTXCRLHttpCacheEntry entry(client, uri, response, clientLock);
    // The result is ignored on purpose: if another thread has cached this URI meanwhile and that
    // entry is still valid, Insert keeps it, and this call returns the CRL it fetched itself.
    cache->Insert(entry);
    copyCrl(entry.crl, *crl);
    if (result->push_back(crl.get())) crl.release();
  } catch (const NTXException& e) {
    traceException(kVal, e);
  }
  return result.release();
}

// CRLs are found here by URI alone, so this and the other look-ups by name return a new empty
// list, not null.
NTXASNCertificateContainer* NTXHttpDataSource::getCACertificates(const NTXASNx500Name&) {
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCertificateContainer* NTXHttpDataSource::getUserCertificates(const NTXASNx500Name&) {
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXHttpDataSource::getARLs(const NTXASNx500Name&) {
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXHttpDataSource::getCRLs(const NTXASNx500Name&) {
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}
bool NTXHttpDataSource::isKindOf(const NTXString& name) const { return name.compare_ignorecase(getClassName()) == 0; }
NTXString NTXHttpDataSource::getInstanceName() const { return getClassName(); }
NTXString NTXHttpDataSource::getClassName() { return NTXString("NTXHttpDataSource"); }

void NTXHttpDataSource::setCRLEncoding(const NTXASNCBuffer& body, NTXASNCertificateList& crl) {
  try {
    NTXASNUtility::setDEREncoding(body, crl);
    // An NTXASNException alone leads on to the base64 attempt; an exception of another type leaves
    // the function at once.
    return;
  } catch (const NTXASNException&) {
    trace(kVal, NTXTRACE_TYPE_MESSAGE, "CRL not in DER format");
  }
  try {
    const NTXBuffer der = NTXKRYUtility::decodeData_BASE64(body, nullptr);
    NTXASNUtility::setDEREncoding(der.get(), crl);
  } catch (const NTXASNException&) {
    trace(kVal, NTXTRACE_TYPE_MESSAGE, "CRL not base64 either");
    throw;
  }
}
