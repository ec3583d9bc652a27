// State of the whole stand-in server that sessions share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <mutex>
#include <string>

#include "peers/server/svconfig.h"
#include "peers/server/svstore.h"

namespace sv {

struct ServerCtx;

// Keeps space reclaiming away from content that is still in use: the uncommitted tail of
// every session's content file and every object an open restore stream reads.
class ContentGuard {
 public:
  // The session's content file is in use from start on (start moves on at each commit).
  void Pin(const std::string& file, uint64_t start);
  void Unpin(const std::string& file);
  // A restore stream reads from the inventory: no reclaim runs meanwhile.
  void BeginRead();
  void EndRead(ServerCtx* ctx);
  // Gives back every range of the content files that no stored version, chunk or pinned
  // tail uses (hole punching).  Deferred while a restore stream is open.  Returns the
  // bytes punched.
  uint64_t Reclaim(Store* store);

 private:
  std::mutex mu_;
  std::map<std::string, uint64_t> pins_;
  int readers_ = 0;
  bool pending_ = false;
};

// The objects of a no-query restore that several sessions share (extra data paths): each
// takes the next object under the lock, so the shares are disjoint.
struct NqrShare {
  std::mutex mu;
  std::vector<ObjRec> list;
  size_t next = 0;
  bool Take(ObjRec* o) {
    std::lock_guard<std::mutex> g(mu);
    if (next >= list.size()) return false;
    *o = list[next++];
    return true;
  }
};

struct ServerCtx {
  Config cfg;
  Store store;
  ContentGuard guard;
  // Shared restores by their position date.
  std::mutex sharesMu;
  std::map<Date, std::shared_ptr<NqrShare>> shares;
  // Runs expiry by the policy on the server's clock, then reclaims.
  int ExpireInventory();
};

// Holds a restore stream's read lease for its lifetime.
class ReadLease {
 public:
  explicit ReadLease(ServerCtx* ctx) : ctx_(ctx) { ctx_->guard.BeginRead(); }
  ~ReadLease() { ctx_->guard.EndRead(ctx_); }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

 private:
  ServerCtx* ctx_;
};

}  // namespace sv
