// Socket platform layer: every socket call of the TCP methods goes through here.
// A wrapper picks the descriptor of the family in use, clears and saves the error
// number and traces the outcome; the services add the readiness wait, non-blocking
// mode, close-on-exec, host look-up and window clamping.
//
// What differs from the system the methods were written for lives here: host names
// are looked up with getaddrinfo, an IPv6 listener is made dual-stack explicitly
// (IPV6_V6ONLY 0, whatever the host's default), the buffer sizes the kernel reports
// back are twice the granted ones, and error numbers are used by name.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

struct Comm_p;
struct MutexDesc;
class TcpReceiver;

// Operation of a readiness wait.
enum sessFeedbackState_t : int { SOCK_SENDING = 1, SOCK_RECEIVING = 2 };

// The table of socket operations, in the order the methods know it.
struct psSocketOps_t {
  // The platform's calls.
  int (*accept)(int, sockaddr*, socklen_t*);
  int (*bind)(int, const sockaddr*, socklen_t);
  int (*close)(int);
  int (*connect)(int, const sockaddr*, socklen_t);
  uint16_t (*pshtons)(uint16_t);
  int (*listen)(int, int);
  ssize_t (*recv)(int, void*, size_t, int);
  ssize_t (*send)(int, const void*, size_t, int);
  int (*setsockopt)(int, int, int, const void*, socklen_t);
  int (*getsockopt)(int, int, int, void*, socklen_t*);
  int (*socket)(int, int, int);
  int (*getpeername)(int, sockaddr*, socklen_t*);
  int (*getsockname)(int, sockaddr*, socklen_t*);
  int (*ioctl)(int, unsigned long, ...);
  int (*select)(int, fd_set*, fd_set*, fd_set*, timeval*);
  // The layer's wrappers.
  int (*psTcpAccept)(Comm_p*, Comm_p*, sockaddr_in*, socklen_t*, sockaddr_in6*, socklen_t*);
  int (*psTcpBind)(Comm_p*, const sockaddr_in*, socklen_t, const sockaddr_in6*, socklen_t);
  int (*psTcpClosesocket)(Comm_p*);
  int (*psTcpConnect)(Comm_p*, const sockaddr_in*, socklen_t, const sockaddr_in6*, socklen_t);
  int (*psTcpListen)(Comm_p*, int);
  int (*psTcpGethostbyname)(Comm_p*, const char*, void*);
  int (*psTcpGetpeername)(Comm_p*, sockaddr_in*, socklen_t*, sockaddr_in6*);
  int (*psTcpGetsockname)(Comm_p*, sockaddr_in*, socklen_t*, sockaddr_in6*);
  int (*psTcpIoctl)(Comm_p*, unsigned long, void*, int);
  ssize_t (*psTcpRecv)(Comm_p*, void*, size_t, int);
  int (*psTcpSelect)(Comm_p*, int, fd_set*, fd_set*, fd_set*, timeval*);
  ssize_t (*psTcpSend)(Comm_p*, const void*, size_t, int);
  int (*psTcpSetsockopt)(Comm_p*, int, int, const void*, socklen_t);
  int (*psTcpGetsockopt)(Comm_p*, int, int, void*, socklen_t*);
  int (*psTcpSocket)(Comm_p*, int, int, int);
  // Name and address conversions.
  int (*inet_pton)(int, const char*, void*);
  const char* (*inet_ntop)(int, const void*, char*, socklen_t);
  int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**);
  int (*psTcpSetSockOptV6ONLY)(Comm_p*);
  in_addr_t (*inet_addr)(const char*);
  char* (*inet_ntoa)(in_addr);
  hostent* (*gethostbyname)(const char*);
};

// Per-connection state of the TCP methods, which the wrappers below work on: the
// communication object (common/com/comm.h) begins with it.
struct tcpConnState_t {
  MutexDesc* lock;             // made by Open, destroyed by Close; serialises Write and Flush
  int32_t sock4;               // -1 when absent
  int32_t sock6;               // -1 when absent
  unsigned char* outBuf;       // TCPBUFFSIZE bytes
  unsigned char* writePos;     // empty when equal to outBuf
  uint32_t outBufSize;
  int32_t v4InUse;
  int32_t v6InUse;
  int32_t shutDown;            // set by Abort and psTcpShutDown: reads and flushes give -58
  int32_t aborting;
  int32_t isOpen;
  uint32_t waitSeconds;        // readiness wait
  uint32_t waitMilliseconds;
  int32_t maxRecvSize;
  uint16_t port;               // listening port, or the peer's port after an accept
  int32_t opsLoaded;
  psSocketOps_t ops;
  int32_t nonBlockingInUse;
  addrinfo* resolved;          // list of the last IPv6-method open or listen
  int32_t lastErrno;
  uint32_t recvLimitSeconds;   // 0: a receive waits for its peer as long as it takes
  uint32_t sendLimitSeconds;   // 0: a send waits for room as long as it takes; else the send never blocks
                               // in the kernel and fails when the peer takes nothing for that long
  int64_t recvDeadlineMs;      // steady-clock milliseconds after which every receive fails; 0: none
  unsigned char* inBuf;        // read-ahead (TCP_READ_AHEAD bytes), made at its first use, freed by Close
  uint32_t inPos, inEnd;       // inBuf's bytes not yet handed to a reader
  TcpReceiver* receiver;       // the thread that reads ahead, when the session asked for one; Close ends it
};

// Once-only set-up: the private record of the layer, linked into the TCP method's
// process-wide record.
struct psTcpPriv_t {
  uint32_t word0;
  uint32_t word1;
};
static_assert(sizeof(psTcpPriv_t) == 8, "the layer's private record is 8 bytes");

struct tcpGlobal_t {
  int32_t state;       // cleared by the method's Init
  psTcpPriv_t* priv;   // linked by the first psTcpInit
};

// ---- Once-only set-up ----
int psTcpInit(tcpGlobal_t* global, unsigned short method);
int psTcpEnd(tcpGlobal_t* global);
// Fills the object's table and sets its loaded flag; 0.
int psLoadSocketFunctions(Comm_p* comm);

// ---- Error numbers ----
// Saves the thread's error number in the object and returns it.
int psGetTcpErrno(Comm_p* comm);
int psTcpGetLastError(Comm_p* comm);

// ---- Wrappers (error number cleared first; traced under COMM) ----
int psTcpSocket(Comm_p* comm, int family, int type, int protocol);
int psTcpConnect(Comm_p* comm, const sockaddr_in* v4, socklen_t v4Length, const sockaddr_in6* v6,
                 socklen_t v6Length);
int psTcpBind(Comm_p* comm, const sockaddr_in* v4, socklen_t v4Length, const sockaddr_in6* v6,
              socklen_t v6Length);
int psTcpListen(Comm_p* comm, int backlog);
// The new descriptor, or -1.
int psTcpAccept(Comm_p* listener, Comm_p* connection, sockaddr_in* v4, socklen_t* v4Length, sockaddr_in6* v6,
                socklen_t* v6Length);
ssize_t psTcpRecv(Comm_p* comm, void* buffer, size_t length, int flags);
ssize_t psTcpSend(Comm_p* comm, const void* buffer, size_t length, int flags);
int psTcpSetsockopt(Comm_p* comm, int level, int name, const void* value, socklen_t length);
int psTcpGetsockopt(Comm_p* comm, int level, int name, void* value, socklen_t* length);
int psTcpGetpeername(Comm_p* comm, sockaddr_in* v4, socklen_t* length, sockaddr_in6* v6);
int psTcpGetsockname(Comm_p* comm, sockaddr_in* v4, socklen_t* length, sockaddr_in6* v6);
int psTcpIoctl(Comm_p* comm, unsigned long request, void* argument, int length);
int psTcpClosesocket(Comm_p* comm);
int psTcpSelect(Comm_p* comm, int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout);
uint16_t pshtons(uint16_t port);

// ---- Services ----
// FIONBIO on the descriptor in use (IPv6 first); the ioctl result, 0 with none.
int psTcpSetNonBlocking(Comm_p* comm);
// 1 when the descriptor in use is ready for the operation within the wait, else 0
// (the error number says why: EINVAL bad operation, EBADF no descriptor).  With fd given,
// that descriptor is waited on under the connection's limits (its reading thread's wake-up).
int psIsSocketReady(Comm_p* comm, int operation, unsigned seconds, unsigned milliseconds, int waitForever,
                    int fd = -1);
// Milliseconds of the steady clock, the scale of recvDeadlineMs.
int64_t psSteadyMs();
// 1 when forced, or for the GUI and ODBC client types.
int psUseNonBlockingSockets(int force);
// FD_CLOEXEC on the descriptor in use (unless DISABLETCPCLOSEONEXEC); fcntl's result.
int psSetCloseOnExec(Comm_p* comm);
// Shuts both directions of every descriptor in use and sets the shut-down flag, so a
// read or flush blocked on another thread wakes up and fails.
void psTcpShutDown(Comm_p* comm);
// First IPv4 address of name into address (4 bytes, network order); 0 or -1.  The
// error number is TRY_AGAIN (2) while the resolver asks to try again.
int psTcpGethostbyname(Comm_p* comm, const char* name, void* address);
// Makes an IPv6 socket accept IPv4-mapped peers too (IPV6_V6ONLY 0); 0 or -1.
int psTcpSetSockOptV6ONLY(Comm_p* comm);
// No reverse look-up on this platform: -1.
int psTcpGetnameforIP(const char* address, char* name);
// The size a socket buffer option was granted, from the value getsockopt reports
// (the kernel reports twice the granted size).
int psSockBufGranted(int reported);
