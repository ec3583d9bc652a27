// The cache keys on the issuer name and the kind of list asked for: a directory keeps
// a CA's CRLs and its ARLs apart, so an answer of one is never served for the other.
// Keyed on the name alone, a CA's cached CRL would answer the ARL look-up made for a
// CA certificate, and a sub-CA revoked only in the ARL would pass as unrevoked.
#include "kit/core/val/ntxcrlcachemgr.h"

#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/val/ntxvalclock.h"

namespace {
constexpr unsigned kCache = 0x20;
constexpr unsigned kExpiry = 0x40;
const char kSource[] = "ntxcrlcachemgr";

// Deep copy by way of DER: each list is encoded and decoded into a new object, so the copy shares
// nothing with the cached one and may outlive it. The smart pointer lets go of an element once
// push_back has accepted it; a refused one is freed here.
NTXASNCRLContainer* copyList(const NTXASNCRLContainer& from) {
  std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  for (uint64_t i = 0; i < from.size(); ++i) {
    std::unique_ptr<NTXASNCertificateList> crl(new NTXASNCertificateList);
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*from[i]).get(), *crl);
    if (out->push_back(crl.get())) crl.release();
  }
  return out.release();
}

// N is deduced from the literal and counts its terminator, so N - 1 is the length of the text.
// Without a default trace, or with the component switched off, nothing happens.
template <unsigned long N>
void traceText(unsigned component, const char (&text)[N]) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(component, NTXTRACE_TYPE_MESSAGE))
    t->write(component, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, N - 1);
}
}  // namespace

unsigned long NTXCRLCacheManager::defaultCacheEntryLife = 43200;
unsigned long NTXCRLCacheManager::defaultCacheSize = 50;

// Null is refused because getCRLs tells the two kinds of entry apart by crls alone; an entry with
// neither pointer set would be taken for a failure.
NTXDNCRLEntry::NTXDNCRLEntry(long exp, NTXASNCRLContainer* list) : expiry(exp), crls(list), exception(nullptr) {
  if (!crls) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "crlContPtr is NULL");
}
// Copying into a plain NTXException cuts off whatever a derived class adds, so a later rethrow is
// caught as NTXException, not as the derived type.
NTXDNCRLEntry::NTXDNCRLEntry(long exp, const NTXException& e)
    : expiry(exp), crls(nullptr), exception(new NTXException(e)) {}
NTXDNCRLEntry::~NTXDNCRLEntry() {
  delete crls;
  delete exception;
}

NTXASNCRLContainer* NTXDNCRLEntry::getCRLList() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXDNCRLEntry::getCRLList()");
  if (!crls) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_DATA, "No CRL list available");
  return copyList(*crls);
}

NTXException* NTXDNCRLEntry::getException() const {
  if (!exception) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_DATA, "No exception available");
  return new NTXException(*exception);
}

void NTXDNCRLEntry::rethrow() const {
  if (!exception) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_DATA, "No exception available");
  throw NTXException(*exception);
}

// The 1 passed to entries makes the map the owner, so entries still cached are deleted together
// with the cache.
NTXCRLCache::NTXCRLCache(unsigned long life, unsigned long size) : entryLife(life), cacheSize(size), entries(1) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCache::ctor");
}

// The kind byte goes last: an issuer's CRL and ARL keys are equal up to the final byte, 0 or 1.
NTXBuffer NTXCRLCache::keyOf(const NTXASNx500Name& issuer, bool isARL) {
  NTXBuffer key = NTXASNUtility::getDEREncoding(issuer);
  key.append(static_cast<unsigned char>(isARL ? 1 : 0));
  return key;
}

// The returned pointer still belongs to the map and is good until the entry is deleted, so it must
// not be kept beyond the manager's lock.
NTXDNCRLEntry* NTXCRLCache::getEntry(const NTXASNx500Name& issuer, bool isARL) {
  auto it = entries.map.find(keyOf(issuer, isARL));
  return it == entries.map.end() ? nullptr : it->second;
}

void NTXCRLCache::deleteEntry(const NTXASNx500Name& issuer, bool isARL) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCache::deleteEntry()");
  auto it = entries.map.find(keyOf(issuer, isARL));
  if (it != entries.map.end()) deleteEntry(it);
}

// Erasing drops just the pointer from the map, so the entry itself is deleted first. The iterator
// is invalid afterwards.
void NTXCRLCache::deleteEntry(EntryMap::iterator it) {
  delete it->second;
  entries.map.erase(it);
}

NTXASNCRLContainer* NTXCRLCache::getCRLs(const NTXASNx500Name& issuer, bool isARL) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCache::getCRLs()");
  NTXDNCRLEntry* entry = getEntry(issuer, isARL);
  if (!entry) return nullptr;
  // Strictly later: an entry with expiry 1300 is still served at 1300 and removed at 1301.
  if (ntxval_now() > entry->expiry) {
    deleteEntry(issuer, isARL);
    return nullptr;
  }
  if (entry->crls) return entry->getCRLList();
  // rethrow does not return, which is why the function needs no return statement after it.
  entry->rethrow();
}

// Below the limit it returns at once, so expired entries may linger until they are looked up or
// the cache fills. When full of live entries it evicts none, and the new answer stays uncached.
bool NTXCRLCache::deleteExpired() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCache::deleteExpired()");
  if (entries.map.size() < cacheSize) return true;
  const long now = ntxval_now();
  for (auto it = entries.map.begin(); it != entries.map.end();) {
    // The successor is taken before the deletion, because erasing invalidates the iterator;
    // iterators to other map elements stay valid.
    auto next = it;
    ++next;
    if (now > it->second->expiry) deleteEntry(it);
    it = next;
  }
  return entries.map.size() < cacheSize;
}

// One container has one expiry, so the list that ends first decides. With now 1000 and life 43200
// the limit is 44200; a nextUpdate of 5000 lowers it to 5000. Lists without a readable nextUpdate
// leave the limit alone. A nextUpdate already past gives an entry that the next look-up removes.
long NTXCRLCache::computeNextUpdate(const NTXASNCRLContainer& crls) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kExpiry, "NTXCRLCache::computeNextUpdate()");
  long limit = ntxval_now() + static_cast<long>(entryLife);
  for (uint64_t i = 0; i < crls.size(); ++i) {
    const NTXASNCertificateList* crl = static_cast<const NTXASNCertificateList*>(crls[i]);
    if (!crl || !crl->tbsCertList.nextUpdate.is_present()) continue;
    long next = 0;
    if (crl->tbsCertList.nextUpdate.get_value(next) == 0 && next < limit) limit = next;
  }
  return limit;
}

NTXASNCRLContainer* NTXCRLCache::addEntry(const NTXASNx500Name& issuer, bool isARL, NTXASNCRLContainer* crls) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCache::addEntry()");
  if (!crls) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "crlPtr is NULL");
  // With no room the caller gets its own container back, so in either case the result is the
  // caller's to delete.
  if (!deleteExpired()) return crls;
  long expiry;
  try {
    expiry = computeNextUpdate(*crls);
  } catch (...) {
    // The container already belongs to this function but to no entry yet, so it is freed by hand
    // before the error goes on.
    delete crls;
    throw;
  }
  std::unique_ptr<NTXDNCRLEntry> entry(new NTXDNCRLEntry(expiry, crls));
  // Copied before the entry enters the map, since the cache keeps the original and the caller
  // needs a container of its own.
  NTXASNCRLContainer* copy = entry->getCRLList();
  // emplace does not replace. If another thread stored the same key while this one was asking the
  // source, the earlier entry stays and the smart pointer frees this one; the copy is unaffected.
  if (entries.map.emplace(keyOf(issuer, isARL), entry.get()).second) entry.release();
  return copy;
}

void NTXCRLCache::addEntry(const NTXASNx500Name& issuer, bool isARL, const NTXException& e) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCache::addEntry()");
  if (!deleteExpired()) return;
  // The failure keeps the source from being asked again for a while: stored at 1000, it is
  // rethrown up to 1300.
  std::unique_ptr<NTXDNCRLEntry> entry(new NTXDNCRLEntry(ntxval_now() + failureLife, e));
  if (entries.map.emplace(keyOf(issuer, isARL), entry.get()).second) entry.release();
}

NTXCRLCacheManager::NTXCRLCacheManager(NTXDataSource& source, unsigned long life, unsigned long size)
    : d_impl(new Impl{nullptr, nullptr}) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCacheManager::ctor");
  try {
    d_impl->source = source.duplicate();
    d_impl->shared = new Shared(life ? life : defaultCacheEntryLife, size ? size : defaultCacheSize);
  } catch (...) {
    // source is still null if duplicate itself threw, and deleting null does nothing.
    delete d_impl->source;
    delete d_impl;
    throw;
  }
}

NTXCRLCacheManager::NTXCRLCacheManager(const NTXCRLCacheManager& other)
    : NTXDataSource(other), d_impl(new Impl{nullptr, other.d_impl->shared}) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCacheManager::ctor");
  try {
    d_impl->source = other.d_impl->source->duplicate();
  } catch (...) {
    // The shared cache is left alone here: it belongs to other, and this manager has not been
    // counted yet.
    delete d_impl;
    throw;
  }
  // Counted last, after the steps that can throw, so a failed copy leaves no extra reference that
  // would keep the cache alive for good.
  ntx_atomic_swap(&d_impl->shared->refCount, 1);
}

NTXCRLCacheManager::~NTXCRLCacheManager() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCacheManager::dtor");
  // The result is compared with 1 as the count before the decrement: the manager that finds 1 was
  // the last holder and deletes the cache.
  if (ntx_atomic_swap(&d_impl->shared->refCount, -1) == 1) delete d_impl->shared;
  delete d_impl->source;
  delete d_impl;
}

NTXDataSource* NTXCRLCacheManager::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "duplicate");
  return new NTXCRLCacheManager(*this);
}

NTXASNCRLContainer* NTXCRLCacheManager::getCRLs(const NTXASNx500Name& issuer) { return getCRLs(issuer, false); }
NTXASNCRLContainer* NTXCRLCacheManager::getARLs(const NTXASNx500Name& issuer) { return getCRLs(issuer, true); }

NTXASNCRLContainer* NTXCRLCacheManager::getCRLs(const NTXASNx500Name& issuer, bool isARL) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCache, "NTXCRLCacheManager::getCRLs");
  Shared& shared = *d_impl->shared;
  {
    // The inner block limits the lock to the look-up. A cached failure is thrown from here,
    // outside the try below, so it is not stored again and its 300 seconds are not extended.
    NTXMutexLocker lock(&shared.mutex);
    if (NTXASNCRLContainer* cached = shared.cache.getCRLs(issuer, isARL)) return cached;
  }
  NTXASNCRLContainer* fresh = nullptr;
  try {
    // Asked without the mutex, so a slow source does not hold up look-ups by the duplicates. Two
    // threads missing the same issuer may therefore both ask.
    fresh = isARL ? d_impl->source->getARLs(issuer) : d_impl->source->getCRLs(issuer);
  } catch (const NTXException& e) {
    traceText(kCache, "Caching NTXException caused by query");
    NTXMutexLocker lock(&shared.mutex);
    shared.cache.addEntry(issuer, isARL, e);
    throw NTXException(e);
  }
  NTXMutexLocker lock(&shared.mutex);
  // A null answer from the source is not cached: addEntry throws NTX_ERR_INVALID_ARGUMENT, and
  // being outside the try, that exception is not stored either.
  return shared.cache.addEntry(issuer, isARL, fresh);
}

// Certificates and URI look-ups go straight to the source, with neither cache nor lock.
NTXASNCertificateContainer* NTXCRLCacheManager::getCACertificates(const NTXASNx500Name& name) {
  return d_impl->source->getCACertificates(name);
}
NTXASNCertificateContainer* NTXCRLCacheManager::getUserCertificates(const NTXASNx500Name& name) {
  return d_impl->source->getUserCertificates(name);
}
NTXASNCRLContainer* NTXCRLCacheManager::getViaURI(const NTXString& uri) { return d_impl->source->getViaURI(uri); }
bool NTXCRLCacheManager::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
NTXString NTXCRLCacheManager::getInstanceName() const { return getClassName(); }
NTXString NTXCRLCacheManager::getClassName() { return NTXString("NTXCRLCacheManager"); }

// Counts failures as well as lists, and expired entries that have not been removed yet.
unsigned long NTXCRLCacheManager::entryCount() const {
  NTXMutexLocker lock(&d_impl->shared->mutex);
  return d_impl->shared->cache.entries.map.size();
}
