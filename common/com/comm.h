// The communication object of one connection.  It carries a table of 21 operation
// slots that one communication method fills (commLoad), the method's settings, the
// verb-buffer pool and the per-connection state of each method.  The rest of the
// client calls the object's public operations, each of which calls its slot.
//
// Objects are made zero-filled in a memory pool by commNewCommMethod and never
// constructed otherwise: every field below is plain data.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/com/comminfo.h"
#include "common/unx/net/pssocket.h"
#include "common/ut/base/rc.h"

struct MutexDesc;
struct fifoObject;
struct clientOptions;
class SSLsock;
struct SHM_GV;
struct kvtShared_t;
struct llNode_t;

// Method numbers.
enum : unsigned short {
  COMM_TCPIP = 1,
  COMM_NAMEDPIPE = 2,
  COMM_SHAREDMEM = 3,
  COMM_KVTMEM = 5,
  COMM_V6TCPIP = 6,
  COMM_METHOD_MAX = 6,
};

// GetValue identifiers.
enum : unsigned char {
  TCP_CLIENT_IPADDRESS_STRING = 1,
  TCP_PORT_STRING = 2,
  COMM_ADDR_STRING = 3,
  TCP_HOST_TO_IPADDRESS_STRING = 4,
  TCP_IPADDRESS_STRING_FROM_SOCKET = 5,
  COMM_SSL_INFO_STRING = 6,
};

// Read-ahead settings of a connection (readAhead below).
enum : int {
  COMM_READ_AHEAD = 1,         // a read takes what the socket holds beyond its bytes
  COMM_READ_AHEAD_THREAD = 2,  // a thread of the connection reads on while its reader works
};

struct Comm_p;

// The 21 method slots, in table order; a null slot: the method lacks the operation.
struct commSlots_t {
  int (*Init)(unsigned short method);
  int (*Open)(Comm_p* comm);
  int (*Read)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*ReadAvailable)(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc);
  int (*RecvBuff)(Comm_p* comm, unsigned char** buffer);
  unsigned char* (*GetBuff)(Comm_p* comm);
  void (*RetBuff)(Comm_p* comm, unsigned char* buffer);
  int (*Write)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*WriteAsync)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*Flush)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*Close)(Comm_p* comm);
  void (*Abort)(Comm_p* comm);
  int (*Terminate)(unsigned short method);
  int (*InitInbound)(Comm_p* comm, int applyOptions);
  int (*AcceptInbound)(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds,
                       int applyOptions);
  int (*TerminateInbound)(Comm_p* comm);
  bool (*GetValue)(Comm_p* comm, unsigned char identifier, void* out);
  void (*LoadCommObjOptions)(Comm_p* comm, void* methodInfo);
  int (*SetCommObjOption)(Comm_p* comm, unsigned char identifier, void* value);
  int (*GetCommObjOption)(Comm_p* comm, unsigned char identifier, void* out);
  int (*GetLastError)(Comm_p* comm);
};
static_assert(sizeof(commSlots_t) == 21 * sizeof(void*), "the method table has 21 slots");

// Per-connection state of the in-process method.
struct kvtConnState_t {
  int32_t role;                // 1 opener, 0 acceptor
  int32_t state;               // 0 closed, 1 ended abnormally, 2 open
  MutexDesc* mutex;
  kvtShared_t* record;         // the shared connection record
  llNode_t* listenNode;        // a listener's node in the listen list
};

// Named-pipe part.
struct NpSessInfo {
  int32_t closed;              // 0 usable, 1 after close or disconnect
  unsigned char* sendArea;     // 8,192 bytes
  unsigned char* sendPtr;
  char fifoPath[257];          // a FIFO this object made; removed at close
  int32_t fd;
  int32_t quietMissing;
  int32_t lastErrno;
  int32_t hadWriter;           // a read returned data: an end of file now means the writer left
};

struct Comm_p {
  // ---- The TCP methods' connection state: first, where the socket layer finds it ----
  tcpConnState_t tcp;

  // ---- Public operations (set by commNewCommMethod) ----
  int (*commLoad)(Comm_p* comm, unsigned short method);
  int (*commInit)(unsigned short method);
  int (*commOpen)(Comm_p* comm);
  int (*commRead)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*commReadAvailable)(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc);
  int (*commRecvBuff)(Comm_p* comm, unsigned char** buffer);
  unsigned char* (*commGetBuff)(Comm_p* comm);
  void (*commRetBuff)(Comm_p* comm, unsigned char* buffer);
  int (*commWrite)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*commWriteAsync)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*commFlush)(Comm_p* comm, unsigned char* buffer, unsigned length);
  int (*commClose)(Comm_p* comm);
  void (*commAbort)(Comm_p* comm);
  int (*commTerminate)(unsigned short method);
  int (*commInitInbound)(Comm_p* comm, int applyOptions);
  int (*commAcceptInbound)(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds,
                           int applyOptions);
  int (*commTerminateInbound)(Comm_p* comm);
  bool (*commGetValue)(Comm_p* comm, unsigned char identifier, void* out);
  void (*commLoadCommOptions)(Comm_p* comm, void* methodInfo);
  int (*commSetCommOption)(Comm_p* comm, unsigned char identifier, void* value);
  int (*commGetCommOption)(Comm_p* comm, unsigned char identifier, void* out);
  int (*commGetLastError)(Comm_p* comm);

  // ---- The method ----
  commSlots_t slots;
  int32_t method;              // number loaded last; 0 before any load
  int32_t loaded;              // 1 once a supported method filled the slots
  commInfo_t info;             // the method information (commGetCommInfo)

  // ---- Set by the session layer ----
  int32_t sslFlag;             // wrap the TCP connection in the SSL channel
  uint8_t verbBufferCount;     // the object keeps a pool of verb buffers
  int32_t largeBuffers;
  int32_t endOfSession;        // set while the closing verb is sent
  int32_t abortFlag;
  int32_t readAhead;           // a read takes what the connection holds beyond its bytes, for the next
                               // reads: COMM_READ_AHEAD, or COMM_READ_AHEAD_THREAD by a thread of its own

  // ---- Object ----
  int32_t poolHandle;          // the memory pool the object lives in
  MutexDesc* mutex;            // nestable mutex of the shared-memory and pipe methods
  int32_t socket;              // the shared-memory method's loopback socket, -1 when none
  SSLsock* sslSock;            // the SSL channel, null on plain connections

  // ---- Verb buffers ----
  int32_t clientSharedBuffers; // asks for client-owned shared buffers
  int32_t segmentId;           // segment of client-owned shared buffers, when segmentAddress is set
  void* segmentAddress;
  int32_t extraBuffers;        // asks for extra verb buffers
  unsigned char** currentBufOut;  // receives each buffer RecvBuff hands out
  fifoObject* freeQueue;       // free verb buffers
  fifoObject** freeQueueHolder;   // where the free queue is kept (normally &freeQueue)
  unsigned char** bufferList;  // every buffer of the pool, for the release
  int32_t bufferListCount;
  unsigned char* privateArena; // one block holding every private buffer
  int32_t borrowedPool;        // the pool is another object's: not freed here
  int32_t poolInUse;           // set by the server session when its pool value is non-zero
  int32_t noPool;              // set by the server session when the object carries no pool

  // ---- Per-connection state of the other methods ----
  SHM_GV* shm;
  kvtConnState_t kvt;
  NpSessInfo np;
};
// The socket layer reaches the TCP state from the object's pointer (common/unx/net).
static_assert(std::is_standard_layout_v<Comm_p> && offsetof(Comm_p, tcp) == 0,
              "the communication object begins with its TCP state");

// ---- Creation ----
// A zero-filled object in the pool (descriptors -1, public operations set); null
// when the pool is full.
Comm_p* commNewCommMethod(int poolHandle);
// The method information area and its size (for whole copies).
void* commGetCommInfo(Comm_p* comm);
size_t sizeofCommInfo();

// ---- Public operations: each calls the object's slot ----
// Binds the object to a method (6.101 table); 0, 156 for a method it does not load,
// or the result of the method's first Init.
int commLoad(Comm_p* comm, unsigned short method);
int commOpen(Comm_p* comm);
int commRead(Comm_p* comm, unsigned char* buffer, unsigned length);
int commReadAvailable(Comm_p* comm, unsigned char* buffer, unsigned length, int* rc);
int commRecvBuff(Comm_p* comm, unsigned char** buffer);
unsigned char* commGetBuff(Comm_p* comm);
void commRetBuff(Comm_p* comm, unsigned char* buffer);
int commWrite(Comm_p* comm, unsigned char* buffer, unsigned length);
int commWriteAsync(Comm_p* comm, unsigned char* buffer, unsigned length);
int commFlush(Comm_p* comm, unsigned char* buffer, unsigned length);
int commClose(Comm_p* comm);
void commAbort(Comm_p* comm);
int commInitInbound(Comm_p* comm, int applyOptions);
int commAcceptInbound(Comm_p* listener, Comm_p** connection, int nonBlocking, unsigned waitSeconds,
                      int applyOptions);
int commTerminateInbound(Comm_p* comm);
bool commGetValue(Comm_p* comm, unsigned char identifier, void* out);
void commLoadCommOptions(Comm_p* comm, void* methodInfo);
int commSetCommOption(Comm_p* comm, unsigned char identifier, void* value);
int commGetCommOption(Comm_p* comm, unsigned char identifier, void* out);
int commGetLastError(Comm_p* comm);
// Empty text: the local address of the connection; a name or address: its numeric
// form.  0 when written, -1 otherwise; text holds at least 65 characters.
int psTcpGetIpString(Comm_p* comm, char* text);

// ---- Process-wide method registry (under the communication lock) ----
enum : int { COMM_FUNC_INIT = 0, COMM_FUNC_TERM = 1 };
// Stores the function for the method when none is stored: 1, else 0.
int commInstallGlobalFunc(unsigned short method, int kind, int (*function)(unsigned short));
// Runs the method's initialisation unless none is registered or it already ran;
// its result, or 0.
int commInit(unsigned short method);
// Runs the method's termination once likewise (claimed under the lock, run outside it).
int commTerminate(unsigned short method);
// The process-wide communication lock (made on first use).
MutexDesc* commGetMutex();

// ---- Verb-buffer pool ----
// Creates the free-buffer queue with (verb-buffer count + extra) buffers of
// VB_BUFFER_SIZE bytes, private or, when the object asks for client-owned shared
// buffers, as slices of one new shared segment; an existing queue only loses its
// end markers.  0, or 102.
int allocateBufferPool(Comm_p* comm, int extra);
// Frees the buffers, the segment and the queue.
void deallocateBufferPool(Comm_p* comm);
// A free verb buffer (waits for one); null without a pool or at an end marker.
unsigned char* comGetBuff(Comm_p* comm);
void comRetBuff(Comm_p* comm, unsigned char* buffer);

// ---- Method information from the option store ----
// Sets the SSL flag and verb-buffer count, then fills the method information:
// methods 1 and 6 through TcpLoadOptions (an explicit address and a port above 0
// override the options), 2 the pipe record, 3 the shared-memory record, 5 the
// in-process record; 156 for any other method.
int setCommInfo(Comm_p* comm, clientOptions* options, unsigned short method, int sslFlag,
                const char* serverAddress, int port, uint8_t bufferCount);

void TcpLoadOptions(tcpCommInfo_t* info, clientOptions* options, const char* serverAddress, int port);
void TcpLoadCommObjOptions(Comm_p* comm, void* info);
int TcpSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value);
int TcpGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out);

void ShmLoadOptions(shmCommInfo_t* info, clientOptions* options, int32_t* sharedModeFlag);
void ShmLoadCommObjOptions(Comm_p* comm, void* info);
int ShmSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value);
int ShmGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out);

void KvtLoadOptions(kvtCommInfo_t* info);
// Copies the given record, or loads the default name when info is null.
void KvtLoadCommObjOptions(Comm_p* comm, void* info);
int KvtSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value);
int KvtGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out);

void NpLoadOptions(npCommInfo_t* info, clientOptions* options);
void NpLoadCommObjOptions(Comm_p* comm, void* info);
