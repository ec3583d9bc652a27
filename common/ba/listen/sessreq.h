// The session requestor: in server-prompted mode the client listens on its client
// port and the server calls it.  The requestor owns the acceptor on that port and
// one main session; it waits for the server's contact, takes the schedule ping the
// server sends first, and keeps the session signed on (persistent) or hands the ping
// to the session layer and closes again.  A monitor thread pings a persistent main
// session every second.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/com/sessfuncs.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cuclinfo.h"  // VB_CSSchedPing

struct acceptorObj_o;
struct clientOptions;
struct Comm_p;
struct MutexDesc;


enum : unsigned {
  SR_SAVED_VERB_MAX = 72,         // bytes of the schedule ping kept while the logon runs
  SR_CALLBACK_WAIT_SECONDS = 30,  // a session the server is asked to open
  SR_PING_MS = 1000,
};

// The first verb of a server contact: 0 when it is a schedule ping (its own length,
// at most 72 bytes, copied into copy, the count in *copied), else 136.  available is
// the number of bytes that are really there.
int srTakeSchedPing(const unsigned char* verb, size_t available, unsigned char copy[SR_SAVED_VERB_MAX],
                    size_t* copied);
// Whether a contact from peerAddress comes from an address of serverAddress (a name
// or numeric address; IPv4-mapped IPv6 peers count as IPv4).
bool srPeerIsServer(const char* peerAddress, const char* serverAddress);

struct ZccSessionRequestorPriv;

class ZccSessionRequestor {
 public:
  ZccSessionRequestor(clientOptions* options, int persistent, int nonBlocking);
  virtual ~ZccSessionRequestor();
  ZccSessionRequestor(const ZccSessionRequestor&) = delete;
  ZccSessionRequestor& operator=(const ZccSessionRequestor&) = delete;

  // Listens on the client port and makes the main session; 0, 102 or the acceptor's code.
  virtual int srInit();
  // The listener's value (acceptorGetValue); false when there is none.
  virtual bool acceptorGetValue(unsigned char identifier, void* out);
  // Accepts one connection into a loaded object; with requestFromServer 1 asks the
  // server first (OpenClientSession) and waits at most 30 seconds.
  virtual int getConnection(Comm_p* connection, int requestFromServer);
  // Waits for the server's contact: 0 when it came (persistent: signed on), 101 when
  // the user quit, or the code that ended the wait.
  virtual int waitForServerTap();
  virtual int startMonitorThread();
  // Pings the signed-on main session every second until the requestor goes.
  virtual void Monitor();
  virtual int closeMainSession();
  virtual int pingMainSession();
  virtual int isPersistent() { return persistent; }
  virtual void setServCharSet(unsigned char codeSet);

  bool signedOnNow() const { return signedOn.load(); }
  Sess_o* mainSessionOf() const { return mainSession; }

 protected:
  int32_t method;
  clientOptions* options;
  int32_t persistent;
  int32_t nonBlocking;
  std::atomic<int32_t> signedOn{0};
  std::atomic<int32_t> monitorStarted{0};
  Sess_o* mainSession = nullptr;
  ZccSessionRequestorPriv* priv = nullptr;

 private:
  // Closes a main session that is opened or signed on, without an end-of-session verb.
  void dropMainSession();
  // Sends a bare verb (header only) on the main session; 0 or a code.
  int sendBareVerb(unsigned char code);
};

struct ZccSessionRequestorPriv {
  acceptorObj_o* acceptor = nullptr;
  MutexDesc* lock = nullptr;
  std::atomic<int32_t> stopMonitor{0};
  std::atomic<int32_t> monitorRunning{0};
};

// The process-wide session requestor, null when there is none; its owner sets and
// clears it.
extern ZccSessionRequestor* srP;

// The monitor thread's entry.
int callSRMonitor(void* requestor);
