// The rest of the communication object's management: reinstalling its dispatch
// entries, copying a connection into another object, calling a method's registered
// process-wide function, and the option handlers of the named-pipe method.
#pragma once

#include "common/com/comm.h"

// Empties the method table and installs the 22 dispatch entries.
void commNewCommLoad(Comm_p* comm);
// 0: the object's memory goes with its memory pool.
int commDestroyCommMethod(Comm_p* comm);
// Copies the connection state and the method information from src to dst; the
// tables, the pool and the session's settings stay dst's own.
void commCopyComm(const Comm_p* src, Comm_p* dst);
// Calls the registered initialisation (kind 0) or termination (kind 1) function of
// the method whether it ran before or not; its result, or 0 when none is registered.
int commCallGlobalFunc(unsigned short method, int kind);

enum : unsigned char { NP_OPT_PIPENAME = 0 };
// 1 when the id is known (the value copied in or out), else 0.
int NpSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value);
int NpGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out);
