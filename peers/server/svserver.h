// State of the whole stand-in server that sessions share.
#pragma once

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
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
  // tail uses (hole punching): the pass at start-up, which reads the whole inventory.
  // Deferred while a restore stream is open.  Returns the bytes punched.
  uint64_t Reclaim(Store* store);
  // Gives back the ranges a durable commit freed (CommitResult::freed), without looking at
  // the inventory.  Deferred while a restore stream is open.
  void Free(Store* store, std::vector<ContentRange> ranges);

 private:
  // Punches the ranges of the content files in dir, up to each file's pinned tail.
  // Returns the bytes punched.
  uint64_t Punch(const std::string& dir, std::vector<ContentRange> ranges);
  std::mutex mu_;
  std::map<std::string, uint64_t> pins_;
  int readers_ = 0;
  bool pending_ = false;
  std::vector<ContentRange> deferred_;  // freed while a restore stream was open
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

// A simulated remote operation (an NDMP backup or restore of a NAS file system): it moves
// remote_bytes over remote_polls progress requests, then ends.
struct RemoteProc {
  uint32_t id = 0;
  std::string token, node;
  uint8_t mover = 1, operation = 1;
  bool backup = true;
  Date start = {}, end = {};
  int64_t startTime = 0;
  uint32_t polls = 0;
  uint64_t total = 0, moved = 0;
  uint8_t status = 1, abortReason = 0, percent = 0;
  std::string srcFs, srcHl, srcLl, dstFs, dstHl, dstLl;
  std::vector<Op> ops;  // a backup's image insert, committed when it completes
  std::string nasNode;           // the NAS node whose filer moves the data ("" none)
  std::vector<uint64_t> images;  // a restore's image objects, in the order asked for
  bool cancelTold = false;       // the cancel was answered once with status 4
};

// A table of contents being loaded or loaded: the image objects it covers.
struct TocLoad {
  uint32_t token = 0;
  std::string node;
  std::vector<uint64_t> images;
  uint32_t polls = 0;
  uint8_t status = 1;
  uint16_t abortReason = 0;
};

// A storage agent's counters and state, shared by its sessions.
struct AgentState {
  AgentConf conf;
  uint16_t port = 0, shmPort = 0;  // where it listens (shmPort: 0 without a shared-memory listener)
  std::atomic<uint64_t> sessions{0}, verbsIn{0}, verbsOut{0}, bytesIn{0}, bytesOut{0}, dataIn{0}, dataOut{0},
      stored{0}, restored{0};
  std::atomic<int> lastSessType{-1};
  std::atomic<bool> down{false};
  std::mutex mu;
  std::set<int> fds;  // its open connections
  // Registers a connection; false while the agent is down.
  bool Join(int fd);
  void Leave(int fd);
  // Marks it down and shuts its connections down.
  void Down();
};

struct SessionInfo {
  std::string name;
  bool admin = false;
};

struct ServerCtx {
  ServerCtx() = default;
  ~ServerCtx();
  ServerCtx(const ServerCtx&) = delete;
  ServerCtx& operator=(const ServerCtx&) = delete;
  Config cfg;
  Store store;
  uint16_t serverPort = 0;  // where the server listens
  ContentGuard guard;
  // HALT ends the process; a host that runs sessions in its own process clears this and
  // only the session ends.
  bool haltEndsProcess = true;

  // Live sessions for QUERY SESSION and the session limit.
  unsigned Register(const SessionInfo& info);
  void Update(unsigned id, const SessionInfo& info);
  void Unregister(unsigned id);
  std::map<unsigned, SessionInfo> Sessions();
  size_t LiveSessions();
  // Runs a session on an accepted or an outgoing connection on a thread of its own;
  // prompted names the node a server-started session was opened for.  shm: the connection
  // is the control connection of a shared-memory session (an agent's), whose handshake
  // runs first.
  void StartSession(int fd, const std::string& prompted, AgentState* agent = nullptr, bool shm = false);
  // The storage agents, by name (null when none has it).
  std::vector<std::unique_ptr<AgentState>> agents;
  AgentState* Agent(const std::string& name);
  // One line per verb into the verb log, when configured: "SESSION WHO in|out 0xCODE LENGTH".
  void LogVerb(unsigned session, const std::string& who, bool in, uint32_t code, uint32_t len);
  FILE* verbLog = nullptr;

  // Addresses nodes registered for prompted sessions (loopback only).
  void RegisterAddress(const std::string& node, const std::string& host, uint16_t port);
  bool AddressOf(const std::string& node, std::string* host, uint16_t* port);
  // Opens a connection to a registered loopback address; -1 when it cannot.
  int Connect(const std::string& host, uint16_t port);
  // The thread that prompts nodes whose prompted schedules fall due.
  void StartScheduler();
  void PokeScheduler();
  unsigned NextActionNumber() { return ++actions_; }
  // True when fault rule `rule`, limited to `times` firings in the server's life, may fire
  // once more (and counts the firing).
  bool TakeFault(size_t rule, uint32_t times);

  // Remote operations and loaded tables of contents.
  std::mutex remoteMu;
  std::map<std::string, std::shared_ptr<RemoteProc>> remotes;  // by token
  uint32_t nextProcess = 0;
  std::map<uint32_t, TocLoad> tocs;  // by token
  uint32_t nextToc = 0;
  // Shared restores by their position date.
  std::mutex sharesMu;
  std::map<Date, std::shared_ptr<NqrShare>> shares;
  // Commits a transaction's changes, then gives back the content they freed.
  int Commit(const std::string& node, const std::vector<Op>& ops, CommitResult* out = nullptr);
  // Runs expiry by the policy on the server's clock and gives back what it freed.
  int ExpireInventory();

 private:
  void SchedulerLoop();
  void Prompt(const std::string& node, const std::string& schedule, const Date& token);
  std::mutex verbLogMu_;
  std::mutex sessMu_;
  std::map<unsigned, SessionInfo> sessions_;
  std::map<std::string, size_t> sessionPeak_;  // by node name
  unsigned nextSession_ = 0;
  std::mutex addrMu_;
  std::map<std::string, std::pair<std::string, uint16_t>> addresses_;
  std::mutex schedMu_;
  std::condition_variable schedCv_;
  bool schedPoked_ = false, schedStop_ = false;
  std::set<std::string> prompted_;  // schedule, node and window already prompted
  std::thread scheduler_;
  std::atomic<unsigned> actions_{0};
  std::mutex faultMu_;
  std::map<size_t, uint32_t> faultsFired_;  // by rule index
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
