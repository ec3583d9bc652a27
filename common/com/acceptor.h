// The acceptor: the listening end of a communication method.  It owns a listening
// communication object and hands out one fresh object per inbound connection, either
// to a session thread of its own (the accept loop) or to a caller of acceptOne.
#pragma once

#include <cstdint>

#include "common/com/comm.h"

struct Thread_o;

typedef int (*acceptorSessionFn)(void* record);
// Asked by the accept loop before a connection's session thread starts: 0 admits it;
// otherwise the connection is closed at once (the function has logged why).
typedef int (*acceptorAdmitFn)(void* argument, Comm_p* connection);
// Told when an admitted connection's session thread could not start.
typedef void (*acceptorUnadmitFn)(void* argument, Comm_p* connection);

struct acceptorObjPriv {
  Comm_p* listener;
  acceptorSessionFn sessionFunction;  // may be null for acceptOne users
  void* sessionArgument;
  int32_t pool;                       // holds the listener
  uint16_t method;
  int32_t nonBlocking;
  int32_t perConnectionObjects;
  int32_t applyOptionsOnListen;
  clientOptions* options;             // may be null
  acceptorAdmitFn admit;              // null: every connection gets its thread
  acceptorUnadmitFn unadmit;
  void* admitArgument;
};

struct acceptorObj_o {
  int (*acceptorInit)(acceptorObj_o* acceptor, void* methodInfo);
  int (*acceptOne)(acceptorObj_o* acceptor, Comm_p* connection, unsigned waitSeconds, int applyOptions);
  int (*acceptor)(acceptorObj_o* acceptor, Thread_o* threadManager, void* methodInfo);
  int (*acceptorTerm)(acceptorObj_o* acceptor);
  bool (*acceptorGetValue)(acceptorObj_o* acceptor, unsigned char identifier, void* out);
  acceptorObjPriv* priv;
};

// Handed to a session thread, which owns it (and the connection's pool) from then on.
struct acceptorSessionRecord {
  Comm_p* connection;
  int32_t pool;
  void* sessionArgument;
};

// The pool size of one communication object and its method information, in KB.
int acceptorPoolKB();

acceptorObj_o* new_AcceptorObj(acceptorSessionFn sessionFunction, void* sessionArgument, unsigned short method,
                               int nonBlocking, int perConnectionObjects, int applyOptionsOnListen,
                               clientOptions* options);
// The accept loop's admission of each connection before its session thread starts.
void acceptorSetAdmission(acceptorObj_o* acceptor, acceptorAdmitFn admit, acceptorUnadmitFn unadmit,
                          void* argument);
// Destroys the pool (and the listener in it) and frees the object; does not close.
void delete_AcceptorObj(acceptorObj_o* acceptor);

// Loads the listener, fills its method information (from the options without
// methodInfo) and makes it listen; 0 or the failing step's code.
int acceptorInit(acceptorObj_o* acceptor, void* methodInfo);
// Accepts one connection into a loaded object of the same method.
int acceptOne(acceptorObj_o* acceptor, Comm_p* connection, unsigned waitSeconds, int applyOptions);
// The accept loop: 0 when shutdown is signalled, or the failure of making an object.
int acceptor(acceptorObj_o* acceptor, Thread_o* threadManager, void* methodInfo);
int acceptorTerm(acceptorObj_o* acceptor);
// Identifiers 1 and 2 of the listener; false for any other.
bool acceptorGetValue(acceptorObj_o* acceptor, unsigned char identifier, void* out);
// A per-connection object in a pool of its own, loaded and given its method
// information; 0, 102 or the load's code (the caller destroys the pool on failure).
int createInboundCommObject(acceptorObjPriv* priv, Comm_p** connection, int* pool, void* methodInfo);
