// The LAN-free relay: the in-process server's personality that carries a client session
// on to the storage server and a storage agent.  The relay loop reads the client's verbs
// and sends each transaction where its management class says; two listen threads pass
// what the two destinations answer back to the client.  The destination sessions draw
// their verb buffers from the client session's pool, so relayed verbs are not copied.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/cu/cuclinfo.h"
#include "common/string/DString.h"
#include "common/thrd/mutex.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vssess.h"

struct Comm_p;
struct policyObject_t;

enum ProxyDest : int { ProxyDestNone = 0, ProxyDestServer = 1, ProxyDestStorAgent = 2 };
enum listenThread_t : int { listenServer = 0, listenStorAgent = 1 };

enum : unsigned {
  VS_SAVED_BEGINTXN = 20,
  VS_SAVED_PING = 4,
  VS_SAVED_GROUPHANDLER = 47,
};

// The twelve byte counters.
enum vsLfCounter : int {
  lfSentToAgent = 0,
  lfRecvFromAgent,
  lfDataSentToAgent,
  lfDataRecvFromAgent,
  lfSentToClient,
  lfRecvFromClient,
  lfDataSentToClient,
  lfDataRecvFromClient,
  lfSentToServer,
  lfRecvFromServer,
  lfDataSentToServer,
  lfDataRecvFromServer,
  lfCounterCount
};

// True for Data, PartialObjData, ExtData and PartialObjDataEnh.
bool vsIsDataVerb(unsigned code);
// TCPWINDOWSIZE towards the storage agent: the default of 64,512 bytes becomes 65,536.
int setAgentWindowSize(int windowSize);

class ZccVsLanFreeProtocol {
 public:
  ZccVsLanFreeProtocol();
  ~ZccVsLanFreeProtocol();
  ZccVsLanFreeProtocol(const ZccVsLanFreeProtocol&) = delete;
  ZccVsLanFreeProtocol& operator=(const ZccVsLanFreeProtocol&) = delete;

  int ExecuteProtocol(ZccVirtualServerSession* client);
  // Waits up to 60 seconds for both listen threads; false (with message 9999, once) when
  // one still runs.
  bool WaitForListenThreads();

  // Set-up and sign-on (the relay loop's handlers).
  int DoIdentify(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);
  int DoSignOn(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);
  int DoSignOnEnhanced(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);
  int DoSignOnEnhanced2(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);
  int DoGetClientInfoResp(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);
  int CheckSession(ProxyDest dest);
  int DoLogon(ProxyDest dest, listenThread_t listener, ZccVirtualServerSession* sess);
  int Authenticate(const DString& node, const DString& userid, const DString& verifier, ZccVirtualServerSession* sess);
  int GetServerConnectionInfoFromStorageAgent(unsigned char* saResp, unsigned* saDataLen);
  int CreateSessionToStorageAgent();
  int CreateSessionToServer(unsigned char* saResp, unsigned* saDataLen);

  // Routing.
  int ProxyVerbToServer(ZccVirtualServerSession* client, unsigned char* verb, void*);
  int ProxyVerbToStorageAgent(ZccVirtualServerSession* client, unsigned char* verb, void*);
  int SetTxnDestination(ProxyDest dest);
  int AllowPingFromSignOff(ZccVirtualServerSession* client);
  int doGetStats(ZccVirtualServerSession* client, void*);
  int DoPSQry(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);
  int DoCSQryPending(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb, void*);

  // Listen threads.
  int StartListenThread(listenThread_t which);
  int ListenOnServerInbound();
  int ListenOnStorageAgentInbound();
  // Thread entries: run the listen loop of the relay arg points to (none for null); 0.
  static int callListenOnServerInbound(void* relay);
  static int callListenOnStorageAgentInbound(void* relay);

  uint64_t counter(vsLfCounter c) const { return counters[c].load(); }
  ProxyDest txnDest() const { return proxyTxnDest.load(); }
  // The session to a destination (null before it is made).
  ZccVirtualServerSession* sessionTo(ProxyDest dest) const { return dest == ProxyDestStorAgent ? SASessP : SRVSessP; }
  int lanFreeMessages() const { return lanFreeMsgCount.load(); }

  // Shared with the listen threads.
  std::atomic<int> bProtocolEnding{0};
  std::atomic<int> serverListening{0};
  std::atomic<int> agentListening{0};
  std::atomic<int> signOffReceived{0};
  std::atomic<int> txnEnded{0};
  std::atomic<int> policyReceived{0};
  // 1 from the start of a listen thread the thread manager runs until its last touch of
  // the relay (such threads are not joined).
  std::atomic<int> listenLive[2] = {};

 private:
  // Destination choice of an insert, a data verb or VsTxnMcSetting while deferred.
  int chooseByClass(const unsigned char* verb, unsigned code);
  // One verb of the client's, handled: its result; *signOff set for the sign-off.
  int relayClientVerb(ZccVirtualServerSession* client, unsigned char* verb, bool* signOff);
  // The transaction's destination settled as the server (when still open), then the verb.
  int toServer(ZccVirtualServerSession* client, unsigned char* verb);
  // A begin-transaction kept until the destination is known (a long one goes on now).
  int keepBeginTxn(ZccVirtualServerSession* client, unsigned char* verb, unsigned len);
  int relayGroupHandler(ZccVirtualServerSession* client, unsigned char* verb, unsigned len);
  // Forwarded; on a broken session sent again once the destination is back.
  int relayPing(ZccVirtualServerSession* client, unsigned char* verb, unsigned len);
  // A retrieve settles the transaction on the agent; migrated data only where it serves them.
  int relayRetrieve(ZccVirtualServerSession* client, unsigned char* verb, bool migrated);
  // An insert or a data verb: routed by its class while the transaction is open.
  int relayObjectVerb(ZccVirtualServerSession* client, unsigned char* verb, unsigned code, unsigned len, bool data);
  // The counters of a verb passed on to the transaction's destination.
  void countPassedOn(unsigned len, unsigned hdr, bool data);
  int routeRestore(ZccVirtualServerSession* client, unsigned char* verb);
  int handleSignOff(ZccVirtualServerSession* client, unsigned char* verb);
  int forward(ZccVirtualServerSession* client, unsigned char* verb);
  int sendOn(ZccVirtualServerSession* dest, unsigned char* verb, bool flush);
  // Whether the client's next verb is queued already (its receive will not wait).
  bool clientHasMore() const;
  // As clientHasMore, looking again for up to us microseconds before it answers false.
  bool clientMoreSoon(unsigned us) const;
  // Sends the verb whose send was put off (none: 0); its result.
  int sendPending();
  // Sends the verb put off, then flushes the sessions whose flush was held back (bits of
  // ProxyDest), but the one in except; the put-off send's result.
  int flushHeldBack(unsigned except);
  // A copy of a saved verb in a fresh buffer of dest, sent; -72 without a buffer.
  int resend(ZccVirtualServerSession* dest, const unsigned char* saved, unsigned len, bool flush);
  // A verb for the client from a listen thread (the destination's buffer travels on).
  int sendToClient(ZccVirtualServerSession* from, unsigned char* verb);
  void loadPolicy(const unsigned char* verb);
  // A policy object of this relay's own, built from the node's last policy data; null.
  policyObject_t* policyFromCache();
  void endRelay();
  // Waits up to limitMs for the named listen threads to end, woken as each one ends;
  // true when none of them runs.
  bool waitForListeners(bool server, bool agent, unsigned limitMs);
  void add(vsLfCounter c, uint64_t n) { counters[c].fetch_add(n, std::memory_order_relaxed); }
  void joinEnded(listenThread_t which);

  ZccVirtualServerCU cu;
  DString hlAddress, llAddress, ssName;
  int ssl = 0;
  int pool = -1;
  Comm_p* saComm = nullptr;
  Comm_p* srvComm = nullptr;
  ZccVirtualServerSession* SASessP = nullptr;
  ZccVirtualServerSession* SRVSessP = nullptr;
  ZccVirtualServerSession* clientSessP = nullptr;
  std::atomic<ProxyDest> proxyTxnDest{ProxyDestServer};
  std::atomic<int> restoreActive{0};
  int txnDeferred = 0;
  // An insert or a data verb followed by more of the client's verbs is not flushed at
  // once: the next verbs join it in the session's output.  heldBack: bit 1 the
  // server's session, bit 2 the agent's.
  bool mayHoldBack = false;
  unsigned heldBack = 0;
  // The insert or data verb held back whose send is put off too, and its session.
  unsigned char* pendingVerb = nullptr;
  ZccVirtualServerSession* pendingDest = nullptr;
  int groupDeferred = 0;
  unsigned char savedPing[VS_SAVED_PING] = {};
  unsigned char savedBeginTxn[VS_SAVED_BEGINTXN] = {};
  unsigned char savedGroupHandler[VS_SAVED_GROUPHANDLER] = {};
  unsigned savedBeginTxnLen = 0, savedPingLen = 0, savedGroupHandlerLen = 0;
  lanFreeOptions options{};
  std::atomic<uint64_t> counters[lfCounterCount] = {};
  conditionBundle listenCb{};
  int bLanFreeDest = 0;
  std::atomic<int> lanFreeMsgCount{0};
  bool stuckReported = false;
  std::atomic<int> serverSignOnRc2{0};  // the server thread saw a SignOnResp with result 2
  std::atomic<unsigned> listenStarts[2] = {};  // how often each listen thread has begun
  std::thread threads[2];
  std::mutex clientLock;   // sends and flushes on the client session
  std::mutex policyLock;   // the server session's policy object: loading and look-ups
};

// Runs one relay over an accepted LAN-free session and closes the session (the session
// thread's body).
int vsRunLanFreeRelay(ZccVirtualServerSession* client);
