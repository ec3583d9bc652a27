// Method information of a communication object: the settings each method reads
// from the option store before it opens or listens.  One record per method; a
// communication object holds the one of its method.
#pragma once

#include <cstdint>

// TCP over IPv4 and IPv6.
struct tcpCommInfo_t {
  int32_t port;              // TCPPORT, or the caller's port when above 0     (id 0)
  int32_t clientPort;        // TCPCLIENTPORT                                  (id 1)
  char clientAddress[65];    // TCPCLIENTADDRESS                               (id 8)
  char icssName[9];          // ICSSNAME, 8 characters; not used by the method (id 6)
  char serverAddress[65];    // TCPSERVERADDRESS, or the caller's address      (id 7)
  int32_t windowSize;        // TCPWINDOWSIZE, bytes                           (id 2)
  int32_t sendBuffSize;      // TCPSENDBUFFSIZE, bytes; -1 when not given      (id 9)
  int32_t buffSize;          // TCPBUFFSIZE, bytes                             (id 5)
  int32_t debug;             // TCPDEBUG                                       (id 3)
  int32_t noDelay;           // TCPNODELAY                                     (id 4)
};

// Option identifiers of TcpSetCommObjOption / TcpGetCommObjOption.
enum : unsigned char {
  TCP_OPT_PORT = 0,
  TCP_OPT_CLIENTPORT = 1,
  TCP_OPT_WINDOWSIZE = 2,
  TCP_OPT_DEBUG = 3,
  TCP_OPT_NODELAY = 4,
  TCP_OPT_BUFFSIZE = 5,
  TCP_OPT_ICSSNAME = 6,
  TCP_OPT_SERVERADDRESS = 7,
  TCP_OPT_CLIENTADDRESS = 8,
  TCP_OPT_SENDBUFFSIZE = 9,
};

// Shared memory.
struct shmCommInfo_t {
  char queueName[33];        // SHMQUEUENAME, 32 characters; not used here (id 0)
  int32_t port;              // SHMPORT                                     (id 1)
  int32_t* sharedModeFlag;   // the caller's flag: 1 while its verb buffers are the shared ones
};

enum : unsigned char { SHM_OPT_QUEUENAME = 0, SHM_OPT_PORT = 1 };

// In-process queues: the name of the listener to connect to or to register.
struct kvtCommInfo_t {
  char listenerName[64];
};

// Named pipes.
struct npCommInfo_t {
  int32_t quietMissing;      // 1: a missing FIFO is only traced
  char pipeName[257];        // NAMEDPIPENAME
};

union commInfo_t {
  tcpCommInfo_t tcp;
  shmCommInfo_t shm;
  kvtCommInfo_t kvt;
  npCommInfo_t np;
};

// The listener name KvtLoadOptions puts into the record.
constexpr char KVT_DEFAULT_LISTENER[] = "VS_LANFreeMode";
