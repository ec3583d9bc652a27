// The TCP communication methods: 1 (IPv4) and 6 (IPv6).  Writes of up to 16,384
// bytes gather in an output buffer of TCPBUFFSIZE bytes, sent when full, on a flush
// and before every read; larger writes go straight to the socket in TCPBUFFSIZE
// pieces after what was buffered.  With the SSL flag set the connected socket is
// handed to the SSL channel and reads and writes go through it.  When the session
// asks for read-ahead, a read of fewer than TCP_READ_AHEAD bytes takes what the socket
// already holds into the connection's read-ahead, and later reads are served from it
// first (whatever the setting by then); Close drops it.
#pragma once

#include <cstdint>

#include "common/com/comm.h"

enum : unsigned {
  TCP_GATHER_LIMIT = 16384,        // writes above this bypass the output buffer
  TCP_MAX_RECV_SIZE = 1049600,     // largest single read request
  TCP_READ_AHEAD = 65536,          // read-ahead size; reads of this or more go straight to the caller
  TCP_OPEN_ATTEMPTS = 5,
  TCP_CONNECT_SECONDS = 30,
  TCP_LISTEN_BACKLOG = 16,
  TCP_DEFAULT_CLIENT_PORT = 1501,
  TCP_LAST_PORT = 32767,
  TCP_V6_FIRST_PORT = 1000,        // an IPv6 listener's port when the client port is 0
  TCP_ACCEPT_MINUTES = 60,
};

// Process-wide record of the TCP methods.
extern tcpGlobal_t tcpGlobal;

// ---- Slots of methods 1 and 6 ----
int TcpInit(unsigned short method);
int TcpOpen(Comm_p* comm);
int TcpRead(Comm_p* comm, unsigned char* buffer, unsigned length);
int TcpReadAvailable(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc);
int TcpWrite(Comm_p* comm, unsigned char* buffer, unsigned length);
int TcpFlush(Comm_p* comm, unsigned char* buffer, unsigned length);
int TcpClose(Comm_p* comm);
void TcpAbort(Comm_p* comm);
int TcpEnd(unsigned short method);
int TcpGetLastError(Comm_p* comm);
bool TcpGetValue(Comm_p* comm, unsigned char identifier, void* out);
int TcpInitInbound(Comm_p* comm, int applyOptions);
int TcpAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds,
                     int applyOptions);
int TcpTerminateInbound(Comm_p* comm);

int v6TcpOpen(Comm_p* comm);
int v6TcpInitInbound(Comm_p* comm, int applyOptions);
int v6TcpAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds,
                       int applyOptions);
bool v6TcpGetValue(Comm_p* comm, unsigned char identifier, void* out);
// Writes every entry of an address list to the trace; 0.
int traceStructAddrInfo(const addrinfo* list);

// ---- Helpers shared by the TCP files ----
// A host name or dotted address to a 32-bit IPv4 address in network order; 0 or -1.
int GetHostnameOrNumber(Comm_p* comm, const char* name, uint32_t* address);
// Applies the socket options of the method information to the socket in use.
void SetSocketOptions(Comm_p* comm);
void SetSocketReused(Comm_p* comm);
// The readiness wait of Open and Accept (0 s 500 ms, or POLLDELAYTIME).
void tcpComputeWaitTime(uint32_t* seconds, uint32_t* milliseconds);
// Clears the per-connection flags and sets the maximum receive size.
void tcpResetConnection(Comm_p* comm);
// Dumps data to the trace under COMMDETAIL / COMMFULL (message numbers of the side).
void tcpDumpData(const unsigned char* data, unsigned length, unsigned headMsg);
// Completes an accepted connection: open flag, close-on-exec, output buffer; 0 or 102.
int tcpFinishAccept(Comm_p* listener, Comm_p* connection);
// The start of each open attempt: lock, flags, output buffer, readiness wait; 0 or 102 (closed).
int tcpPrepareOpen(Comm_p* comm);
// After a failed connect: true where one more attempt is due (aborted, traced); else logged, aborted, false.
bool tcpRetryOpen(Comm_p* comm, int err, int attempt);
// Completes an open connection on socket fd: the SSL socket where asked, the open flag; 0 or the SSL rc.
int tcpFinishOpen(Comm_p* comm, int fd);
// The accept loop both families share; the family of the listener decides.
int tcpAcceptLoop(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds, bool v6);
