/*
 * Keeps session records for reuse, either in memory or through the application's callbacks. The
 * in-memory manager picks a store by major version under one lock, and the store finds a record
 * through hash buckets while two rings decide which record gives way. Records move between nodes,
 * but the nodes stay in their ring for life, so promotion and demotion hand over the record
 * pointer, hash and hit count. A ring's head is its oldest node and head->prev its newest. A free
 * node is moved to the head, so the next insertion or promotion takes it first. The callback
 * variant replaces all three operations and leaves the in-memory stores unused.
 */
#include "kit/ssl/sslsidcache.h"

#include <cstring>
#include <memory>

#include "kit/ssl/sslsessionder.h"

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

// Makes nodes from..to-1 a circular list in index order; a single node points to itself. The nodes
// are linked by address, so the vector must not be resized afterwards.
void ringInit(std::vector<SessionCacheNode>& nodes, std::size_t from, std::size_t to, bool prot) {
  const std::size_t n = to - from;
  for (std::size_t i = 0; i < n; ++i) {
    SessionCacheNode& x = nodes[from + i];
    x.inProtected = prot;
    x.next = &nodes[from + (i + 1) % n];
    x.prev = &nodes[from + (i + n - 1) % n];
  }
}

}  // namespace

NTXSessionCache::NTXSessionCache(std::size_t size, int threshold)
    : d_nodes(size), d_threshold(threshold < 1 ? 1 : threshold) {
  // Five nodes give two protected and three probation nodes. From size 3 up, probation has at
  // least two, which promoteNode needs when it must keep the promoted node apart from the one that
  // receives the demoted record.
  const std::size_t prot = size >= 3 ? size / 2 : 0;
  const std::size_t prob = size - prot;
  if (prob) {
    ringInit(d_nodes, 0, prob, false);
    d_probation = &d_nodes[0];
  }
  if (prot) {
    ringInit(d_nodes, prob, size, true);
    d_protected = &d_nodes[prob];
  }
  // A power of two lets the hash be masked instead of divided: size 5 gets 8 buckets. Size 0 still
  // gets one bucket, but both ring heads stay null.
  std::size_t buckets = 1;
  while (buckets < size) buckets <<= 1;
  d_buckets.assign(buckets, nullptr);
}

NTXSessionCache::~NTXSessionCache() {
  for (SessionCacheNode& n : d_nodes) delete n.record;
}

// The bucket is chosen from n->hash, so the hash must be set before this call and stay unchanged
// until unlink, which finds the chain the same way.
void NTXSessionCache::link(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::link");
  if (n->linked) return;
  SessionCacheNode*& first = d_buckets[static_cast<uint32_t>(n->hash) & (d_buckets.size() - 1)];
  if (!first) {
    n->bnext = n->bprev = n;
    first = n;
  } else {
    n->bprev = first;
    n->bnext = first->bnext;
    first->bnext->bprev = n;
    first->bnext = n;
  }
  n->linked = true;
}

void NTXSessionCache::unlink(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::unlink");
  if (!n->linked) return;
  SessionCacheNode*& first = d_buckets[static_cast<uint32_t>(n->hash) & (d_buckets.size() - 1)];
  if (n->bnext == n) {
    first = nullptr;
  } else {
    n->bprev->bnext = n->bnext;
    n->bnext->bprev = n->bprev;
    if (first == n) first = n->bnext;
  }
  n->bnext = n->bprev = nullptr;
  n->linked = false;
}

// Makes n the oldest node of its own ring, and so the next to be reused.
void NTXSessionCache::makeHead(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::makeHead");
  SessionCacheNode*& head = headOf(n);
  if (head == n) return;
  // Unlink, then insert just before the head (the newest place), then take the head.
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = head;
  n->prev = head->prev;
  head->prev->next = n;
  head->prev = n;
  head = n;
}

void NTXSessionCache::touchNode(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::touchNode");
  ++n->hits;
  if (n->inProtected) {
    ++d_protectedHits;
  } else if (n->hits > d_threshold && d_protected) {  // the probation ring then has two nodes or more
    promoteNode(n);
    return;
  }
  SessionCacheNode*& head = headOf(n);
  if (head->prev == n) return;
  // In a ring the head's predecessor is the newest place, so stepping the head forward turns the
  // old head into the newest node without relinking.
  if (head == n) {
    head = head->next;
    return;
  }
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = head;
  n->prev = head->prev;
  head->prev->next = n;
  head->prev = n;
}

// The record stays cached and can still be found, but it is the first of its ring to give way.
void NTXSessionCache::moveNodeToOldest(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::moveNodeToOldest");
  n->hits = 0;
  makeHead(n);
}

void NTXSessionCache::removeNode(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::removeNode");
  delete n->record;
  n->record = nullptr;
  makeHead(n);
  unlink(n);
  n->inUse = false;
  n->hits = 0;
}

// Moves n's record into the oldest protected node. If that node is occupied, its record first goes
// back to probation, which may evict the oldest record there. The emptied n becomes the probation
// head, ready for the next insertion.
void NTXSessionCache::promoteNode(SessionCacheNode* n) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::promoteNode");
  if (n->inProtected || !d_protected) return;
  SessionCacheNode* p = d_protected;
  if (p->inUse) {
    // demoteNode overwrites the probation head. Without this step it would destroy the very record
    // being promoted when n is that head.
    if (d_probation == n) d_probation = d_probation->next;
    demoteNode(p);
  }
  // After a demotion p is already unlinked and holds no record, so this line and the delete have
  // no effect.
  unlink(p);
  delete p->record;
  p->hits = n->hits;
  p->inUse = true;
  p->record = n->record;
  p->hash = n->hash;
  unlink(n);
  n->record = nullptr;
  n->inUse = false;
  n->hits = 0;
  makeHead(n);
  link(p);
  ++d_promotions;
  // Makes p the newest protected node; it also counts as a protected hit.
  touchNode(p);
}

void NTXSessionCache::demoteNode(SessionCacheNode* p) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSessionCache::demoteNode");
  SessionCacheNode* q = d_probation;
  unlink(p);
  unlink(q);
  delete q->record;
  q->hits = 0;
  q->inUse = true;
  q->record = p->record;
  q->hash = p->hash;
  p->record = nullptr;
  p->hits = 0;
  p->inUse = false;
  link(q);
  // Raises the hits from 0 to 1. As the threshold is at least 1, this cannot trigger another
  // promotion and recurse.
  touchNode(q);
}

// Expiry is not looked at here, so insert can replace and remove can drop a record that has run
// out. The hash comparison spares the full comparison for other records in the same bucket.
SessionCacheNode* NTXSessionCache::lookup(const NtxSSLSession& key) {
  if (d_buckets.empty() || d_nodes.empty()) return nullptr;
  const int32_t h = key.getHash();
  SessionCacheNode* first = d_buckets[static_cast<uint32_t>(h) & (d_buckets.size() - 1)];
  if (!first) return nullptr;
  SessionCacheNode* n = first;
  do {
    if (n->inUse && n->hash == h && *n->record == key) return n;
    n = n->bnext;
  } while (n != first);
  return nullptr;
}

NtxSSLSession* NTXSessionCache::find(const NtxSSLSession& key) {
  SessionCacheNode* n = lookup(key);
  if (!n) return nullptr;
  if (!n->record->isValid()) {
    removeNode(n);
    return nullptr;
  }
  // The pointer is saved first because touchNode may promote the record and leave n empty.
  NtxSSLSession* r = n->record;
  touchNode(n);  // may move the record to another node, never destroys it
  return r;
}

void NTXSessionCache::insert(const NtxSSLSession& record) {
  if (d_nodes.empty()) return;
  // The copy is made before any cached record is deleted.
  NtxSSLSession* copy = new NtxSSLSession(record);
  if (SessionCacheNode* n = lookup(record)) {
    delete n->record;
    n->record = copy;
    touchNode(n);
    return;
  }
  SessionCacheNode* n = d_probation;
  // removeNode leaves n at the head, so n is still the oldest probation node when it is filled
  // below.
  if (n->inUse) removeNode(n);
  n->record = copy;
  n->hash = copy->getHash();
  n->hits = 0;
  n->inUse = true;
  link(n);
  touchNode(n);
}

void NTXSessionCache::remove(const NtxSSLSession& key) {
  if (SessionCacheNode* n = lookup(key)) removeNode(n);
}

NTXSIDCacheManager::NTXSIDCacheManager(std::size_t v2Size, int64_t v2Timeout, std::size_t v3Size,
                                       int64_t v3Timeout, int threshold)
    : d_v2(v2Size, threshold), d_v3(v3Size, threshold), d_v2Timeout(v2Timeout), d_v3Timeout(v3Timeout) {}

NTXSessionCache* NTXSIDCacheManager::storeOf(const NtxSSLSession& s) {
  const int major = s.data()->versionMajor;
  return major == 2 ? &d_v2 : major == 3 ? &d_v3 : nullptr;
}

bool NTXSIDCacheManager::Find(NtxSSLSession& session) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSIDCacheManager::Find");
  std::lock_guard<std::mutex> g(d_lock);
  NTXSessionCache* store = storeOf(session);
  if (!store) return false;
  NtxSSLSession* cached = store->find(session);
  if (!cached) return false;
  // The cached record belongs to the store and may be deleted by a later call, so it is copied out
  // while the lock is held.
  session = *cached;
  return true;
}

void NTXSIDCacheManager::Insert(NtxSSLSession& session) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSIDCacheManager::Insert");
  if (session.data()->sessionId.getLength() == 0) return;
  std::lock_guard<std::mutex> g(d_lock);
  NTXSessionCache* store = storeOf(session);
  if (!store) return;
  // The expiry is written to the caller's record before the store copies it, so both carry the
  // same time.
  session.data()->expiryTime = ssl_sessionNow() + (store == &d_v2 ? d_v2Timeout : d_v3Timeout);
  store->insert(session);
}

void NTXSIDCacheManager::Delete(const NtxSSLSession& session) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSIDCacheManager::Delete");
  std::lock_guard<std::mutex> g(d_lock);
  if (NTXSessionCache* store = storeOf(session)) store->remove(session);
}

namespace {

// The cache key of a record: the session id on a server, the peer id on a client.
const NTXBuffer& cacheKey(const NtxSSLSession& s) { return s.data()->isServer ? s.data()->sessionId : s.data()->peerId; }

}  // namespace

SSLCallbackSidCache::SSLCallbackSidCache(const ntx_sid_cache_callbacks& callbacks, int64_t v2Timeout,
                                         int64_t v3Timeout)
    : NTXSIDCacheManager(1, v2Timeout, 1, v3Timeout), d_callbacks(callbacks) {}

bool SSLCallbackSidCache::Find(NtxSSLSession& session) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "SSLCallbackSidCache::Find");
  const int major = session.data()->versionMajor;
  if (major != 2 && major != 3) return false;
  const NTXBuffer& key = cacheKey(session);
  if (key.getLength() == 0) return false;
  unsigned char* der = nullptr;
  int length = 0;
  if (d_callbacks.getCallback(key.getValue(), static_cast<int>(key.getLength()), &der, &length) != 0 || !der)
    return false;
  std::unique_ptr<NtxSSLSession> back;
  if (length > 0) back.reset(ssl_decodeSessionRecord(der, static_cast<unsigned long>(length)));
  // The bytes can hold the master secret, so they are wiped after decoding and before the buffer
  // goes back to the application. A length of zero or less wipes nothing, but the buffer is still
  // freed.
  explicit_bzero(der, length > 0 ? static_cast<std::size_t>(length) : 0);
  d_callbacks.freeCallback(der);
  if (!back || back->data()->versionMajor != major || back->data()->isServer != session.data()->isServer ||
      !(*back == session) || !back->isValid())
    return false;
  session = *back;
  return true;
}

void SSLCallbackSidCache::Insert(NtxSSLSession& session) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "SSLCallbackSidCache::Insert");
  const int major = session.data()->versionMajor;
  // The version is checked before timeoutOf, which treats anything other than 2 as the SSLv3/TLS
  // family.
  if (session.data()->sessionId.getLength() == 0 || (major != 2 && major != 3)) return;
  session.data()->expiryTime = ssl_sessionNow() + timeoutOf(session);
  const NTXBuffer der = ssl_encodeSessionRecord(session);
  d_callbacks.putCallback(der.getValue(), static_cast<int>(der.getLength()));
}

void SSLCallbackSidCache::Delete(const NtxSSLSession& session) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "SSLCallbackSidCache::Delete");
  // A server record is deleted by session id and a client record by peer id, the same choice as in
  // Find; an empty key makes no call.
  const NTXBuffer& key = cacheKey(session);
  if (key.getLength() != 0) d_callbacks.deleteCallback(key.getValue(), static_cast<int>(key.getLength()));
}
