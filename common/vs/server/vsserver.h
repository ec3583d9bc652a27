// The in-process server: one per process, started when the in-process transport is
// first initialised and stopped at its end.  Its thread starts the three acceptors (one
// listen name per personality) and waits for the stop; each accepted connection runs on
// a session thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/com/comminfo.h"
#include "common/thrd/mutex.h"
#include "common/vs/vserver.h"

struct acceptorObj_o;
struct Thread_o;
class ZccVirtualServerSession;
class ZccVirtualServerSessionManager;

constexpr char VS_OBJECTSET_MODE[] = "VS_ObjectSetMode";
constexpr char VS_LANFREE_MODE[] = "VS_LANFreeMode";
constexpr char VS_CATALOG_MODE[] = "VS_FMMode";

// One running acceptor.
struct KvtAccept_t {
  Thread_o* threadMgr;
  kvtCommInfo_t* commInfo;  // the listen point: its mode name
  acceptorObj_o* acceptor;  // owned
  std::atomic<uint32_t> threadId;
  std::thread* thread;      // the accept thread when no thread manager started it, joined at the clean-up
  // The thread waits here until its loop may run (1) or it is to end unstarted (2): the
  // acceptors are started under the communication lock, and the loop takes that lock to
  // load its first connection object, so a clean-up of a failed start, joining the
  // thread while holding the lock, would hang the start.
  std::mutex gateLock;
  std::condition_variable gateCv;
  int gate;
  int managed;  // started by the thread manager: the clean-up waits for ended instead of a join
  int ended;    // set (under gateLock) as the thread's last touch of this record
};
// Lets the accept thread run its loop (open 1) or end at once (open 2).
void kvtOpenAcceptGate(KvtAccept_t* info, int open);

struct policyObject_t;
class VSFM;

class ZccVsServer : public ZccVirtualServer {
 public:
  ZccVsServer();
  ~ZccVsServer() override;

  // Makes the server, runs its thread and waits until the acceptors are up: the server,
  // or null (the thread or an acceptor could not be started; nothing stays registered).
  static ZccVirtualServer* vsStart();
  // The running server (null when none).
  static ZccVsServer* vsRunning();
  // The shared backup-set dispatcher.
  ZccVirtualServerSessionManager* vsGetSessionManager() { return sessionManager; }
  // The server thread's body: 0, or -72 when the acceptors could not be started.
  int Run();
  // The server thread's entry: runs Run() on the server arg points to (none for null); 0.
  static int virtualServerThread(void* arg);
  static int startupRC;

 private:
  ZccVirtualServerSessionManager* sessionManager = nullptr;
  policyObject_t* cachePolicy = nullptr;  // the anchor's cached policy, taken at destruction
  VSFM* vsfm = nullptr;                   // owner of the catalog databases when the server holds one; owned
  std::thread thread_;
  KvtAccept_t* accepts_[3] = {nullptr, nullptr, nullptr};
};

// Installs the server's start into the transport's initialisation (the client programs'
// start-up does so).
void vsInstallVirtualServer();

// The process's thread manager (pointer slot 0 of the process anchor), null when there is
// none: the in-process server's threads are its named threads when it exists.
Thread_o* vsThreadManager();

// The acceptors of the three modes (object set, LAN-free, catalog): 0, or the failing
// one's code after the others were cleaned up.
int kvtStartAcceptorThreads(Thread_o* threadMgr, KvtAccept_t** objectSet, KvtAccept_t** lanFree,
                            KvtAccept_t** catalog);
int kvtTerminateAcceptorThreads(KvtAccept_t* objectSet, KvtAccept_t* lanFree, KvtAccept_t* catalog);
// 0, or -1 with *out null.
int kvtStartAcceptor(Thread_o* threadMgr, const char* modeName, int (*sessionFn)(void*), KvtAccept_t** out);
int kvtAcceptThread(KvtAccept_t* info);
void kvtAcceptThreadCleanup(KvtAccept_t* info);
void callKvtAcceptThreadCleanup(KvtAccept_t* info);
void setKvtCommOpts(kvtCommInfo_t* info, const char* modeName);

// Session threads of the three modes; each owns its argument.
int vsObjectSetSessionThread(void* arg);
int vsLanFreeSessionThread(void* arg);
int vsFMSessionThread(void* arg);

// Session threads still running (tests wait for 0 before they end the process's method).
int vsRunningSessionThreads();
// Waits up to ms milliseconds for the session threads to end: true when none runs.
bool vsWaitSessionThreads(unsigned ms);

// Tests only: makes the start of the named mode's acceptor fail.
extern const char* vsFailAcceptorForTest;
