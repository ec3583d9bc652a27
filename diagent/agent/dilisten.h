// The agent's TCP listeners and the thread that serves each accepted GUI connection.
#pragma once

#include <cstdint>

#include "common/com/comminfo.h"

struct Thread_o;
struct acceptorObj_o;
struct Comm_p;
class Sess_o;

// Thread-specific slots of a connection thread.
enum : unsigned {
  DI_SLOT_OPTIONS = 1,   // the connection's own copy of the option store
  DI_SLOT_SERVER = 3,    // the server session
  DI_SLOT_GUI = 4,       // the GUI session
  DI_SLOT_RESTORE = 5,   // the restore objects of the connection
  DI_SLOT_BACKUP = 6,    // the backup or preview context
  DI_SLOT_VSSESS = 8,    // the in-process server session
};

enum : int { DI_RC_NO_SESSION = 3026 };

// Connections that have not identified themselves yet (a GUI before its sign-on, a
// daemon's request before it came whole) keep at most DI_MAX_WAITING threads, so that
// the process always has threads for the connections it serves.  Each must identify
// itself within DI_IDENTIFY_SECONDS.
enum : int {
  DI_MAX_WAITING = 16,
  DI_MAX_WAITING_CLOSING = 24,  // with those closed for newer ones that have not ended yet
  DI_IDENTIFY_SECONDS = 30,
};

// The listeners' admission (the accept loop's hooks, argument unused): a new connection
// is admitted with a receive deadline DI_IDENTIFY_SECONDS ahead; when DI_MAX_WAITING
// are waiting, the oldest of them that has sent no verb yet is shut for it, and without
// one the newcomer is refused; a connection that would make more than
// DI_MAX_WAITING_CLOSING is refused.  Each closed or refused one is logged with its
// peer's address (floods of them in a few lines and a count).
int diAdmitConnection(void* argument, Comm_p* accepted);
void diUnadmitConnection(void* argument, Comm_p* accepted);
// Connections admitted and not yet identified, those shut for newer ones included.
int diWaitingConnections();

// The calling thread's admitted connection, from the start of its thread (given the
// accepted object, before the thread closes or gives it up) to its end: counted among
// the waiting until identified.
class diWaiting {
 public:
  explicit diWaiting(Comm_p* accepted);
  ~diWaiting();
  diWaiting(const diWaiting&) = delete;
  diWaiting& operator=(const diWaiting&) = delete;
  // The object the thread reads from now on (the session's copy of the accepted one).
  void reading(Comm_p* connection);
  // Leaves the count before the thread closes the connection itself (also the end of
  // the thread's admission); a connection whose deadline passed is logged.
  void release();
  // It has sent a well-formed first verb: it is no longer shut for a newer connection.
  void introduced();

 private:
  long id_ = 0;
};
// The calling thread's connection has made itself known (its first verb): its receive
// deadline is lifted and it keeps its place among the waiting.
void diConnectionIntroduced();
// It has identified itself: no longer counted among the waiting.
void diConnectionIdentified();

// One listener, owned by its accept thread once that thread runs.
struct Accept_o {
  Thread_o* threadManager;
  tcpCommInfo_t* commInfo;  // owned
  void* reserved;           // always null
  acceptorObj_o* acceptor;
  int port;                 // the port actually bound
};

// A listener on port (0: chosen by the system) for method 1 (TCP/IP) or 6 (TCP/IP
// version 6); null when it cannot be made.
Accept_o* tcpAcceptorInit(Thread_o* threadManager, int port, int commMethod);
void setTcpCommOpts(tcpCommInfo_t* info, int port);
// The listener the agent and the acceptor daemon make alike: the settings fill gives for
// port, each connection served by session with sessionArgument (the listener's own from
// then on, freed with it); null when it cannot be made.
// Every connection is admitted by diAdmitConnection.
Accept_o* diListenerInit(Thread_o* threadManager, int port, unsigned short commMethod,
                         void (*fill)(tcpCommInfo_t* info, int port), int (*session)(void* record),
                         void* sessionArgument);
// Body of the accept threads; 0 when the accept loop ends.
int acceptThread(void* accept);
void acceptThreadCleanup(void* accept);
// Ends the agent's threads before the process is taken down: stops the idle monitor,
// stops listening on every port, shuts the GUI connections still open (their threads
// end their work and their sessions) and waits at most ms until no other thread of the
// process is left: true when none is.
bool diStopAgentThreads(unsigned ms);
// Body of each connection thread; arg is the acceptor's record of the connection.
int sessionThread(void* arg);

// Clean-ups of the connection threads' slots 3, 4 and 8: each session is deleted once.
void diCleanUpSess(void* session);
void diCleanUpDiSess(void* guiSession);
void diCleanUpVSSess(void* session);
// The connection's in-process server session, made from the server session when the
// connection has none yet; null without either.
Sess_o* diGetVSSession(Sess_o* server);
