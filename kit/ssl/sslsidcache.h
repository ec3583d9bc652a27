// NTXSIDCacheManager: the environment's session caches, one store for SSLv2 and one
// for SSLv3/TLS records.  Each store keeps a fixed set of nodes in two rings (a
// probation ring and a protected ring, least recently used at the head) and in hash
// buckets; a record found more often than the promotion threshold moves to the
// protected ring, whose oldest record goes back to the newest place of probation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslsession.h"

struct SessionCacheNode {
  NtxSSLSession* record = nullptr;  // owned
  SessionCacheNode* prev = nullptr;  // ring
  SessionCacheNode* next = nullptr;
  SessionCacheNode* bprev = nullptr;  // bucket chain
  SessionCacheNode* bnext = nullptr;
  int32_t hash = 0;
  int hits = 0;
  bool inProtected = false;  // the ring the node belongs to
  bool inUse = false;
  bool linked = false;  // in a bucket chain
};

// One store.  Not locked: the manager holds its lock around every call.
class NTXSessionCache {
 public:
  // size nodes: at least 3 splits them into a protected ring of size / 2 and a
  // probation ring of the rest; fewer are all probation.  threshold is at least 1.
  NTXSessionCache(std::size_t size, int threshold);
  ~NTXSessionCache();
  NTXSessionCache(const NTXSessionCache&) = delete;
  NTXSessionCache& operator=(const NTXSessionCache&) = delete;

  // The valid cached record equal to key (touched), or null; an expired one is removed.
  NtxSSLSession* find(const NtxSSLSession& key);
  // Files a copy of record (replacing an equal one).
  void insert(const NtxSSLSession& record);
  void remove(const NtxSSLSession& key);

  void touchNode(SessionCacheNode* n);
  void moveNodeToOldest(SessionCacheNode* n);
  void removeNode(SessionCacheNode* n);
  void promoteNode(SessionCacheNode* n);
  void demoteNode(SessionCacheNode* n);

  // For the model test: the rings' heads, the buckets and the counters.
  SessionCacheNode* probationHead() const { return d_probation; }
  SessionCacheNode* protectedHead() const { return d_protected; }
  const std::vector<SessionCacheNode*>& buckets() const { return d_buckets; }
  const std::vector<SessionCacheNode>& nodes() const { return d_nodes; }
  long protectedHits() const { return d_protectedHits; }
  long promotions() const { return d_promotions; }

 private:
  SessionCacheNode*& headOf(SessionCacheNode* n) { return n->inProtected ? d_protected : d_probation; }
  void makeHead(SessionCacheNode* n);
  void link(SessionCacheNode* n);
  void unlink(SessionCacheNode* n);
  SessionCacheNode* lookup(const NtxSSLSession& key);

  std::vector<SessionCacheNode> d_nodes;
  std::vector<SessionCacheNode*> d_buckets;
  SessionCacheNode* d_probation = nullptr;
  SessionCacheNode* d_protected = nullptr;
  int d_threshold;
  long d_protectedHits = 0;
  long d_promotions = 0;
};

class NTXSIDCacheManager {
 public:
  // Sizes in records and time-outs in seconds of the SSLv2 and SSLv3/TLS stores.
  NTXSIDCacheManager(std::size_t v2Size, int64_t v2Timeout, std::size_t v3Size, int64_t v3Timeout,
                     int threshold = 2);

  virtual ~NTXSIDCacheManager() = default;

  // True when a cached valid session of the record's family (versionMajor 2 or 3) is
  // equal to it; the record then carries the cached data.
  virtual bool Find(NtxSSLSession& session);
  // With a session id: expiryTime = now + the family's time-out, and a copy is filed.
  virtual void Insert(NtxSSLSession& session);
  virtual void Delete(const NtxSSLSession& session);

 protected:
  int64_t timeoutOf(const NtxSSLSession& s) const { return s.data()->versionMajor == 2 ? d_v2Timeout : d_v3Timeout; }

 private:
  NTXSessionCache* storeOf(const NtxSSLSession& s);

  std::mutex d_lock;
  NTXSessionCache d_v2;
  NTXSessionCache d_v3;
  int64_t d_v2Timeout;
  int64_t d_v3Timeout;
};

// The application's session cache (callback 801): each record goes to the
// application as its DER form (sslsessionder.h) and comes back through it.  A record
// handed back is used only when it decodes strictly, is of the asked family, equals
// the asked key and has not expired; anything else counts as not cached.
class SSLCallbackSidCache : public NTXSIDCacheManager {
 public:
  SSLCallbackSidCache(const ntx_sid_cache_callbacks& callbacks, int64_t v2Timeout, int64_t v3Timeout);
  bool Find(NtxSSLSession& session) override;
  void Insert(NtxSSLSession& session) override;
  void Delete(const NtxSSLSession& session) override;

 private:
  ntx_sid_cache_callbacks d_callbacks;
};
