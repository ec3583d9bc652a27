// The plug-in's load-time state.  Loading libntx8dbfl_64 constructs, in this order,
// its own core-library global object, DBFileGlobal (whose first instance registers
// libraryFunction under "ntx8dbfl"), the connection mutex and the file-map mutex;
// unloading destroys them in the reverse order, and the last DBFileGlobal removes the
// entry and releases the file map.
//
// Lock order: the connection mutex (connecting, enabling, disconnecting, and the
// password change of a whole database) may be held while the file-map mutex or the
// tables' mutexes are taken; a table's mutex is never held while the connection mutex
// is taken.  Only the password change, under the connection mutex, holds more than
// one table mutex, always in the order key, request, CRL.
#pragma once

#include "kit/core/runtime/ntxmutex.h"

class DBFileGlobal {
 public:
  DBFileGlobal();
  ~DBFileGlobal();
  DBFileGlobal(const DBFileGlobal&) = delete;
  DBFileGlobal& operator=(const DBFileGlobal&) = delete;

  static void init();
  static void fini();

  // The entry: a null argument throws NTXDBException 571002 "args cannot be NULL", a
  // descriptor that is no NTXDBConnectInfo::FILE 571002 "args is invalid"; otherwise a
  // new FileDBManager over the descriptor (the caller's), or the constructor's
  // exception.
  static void* libraryFunction(void* args);

  static unsigned long instanceCount;
};

NTXMutex& dbfileConnectionMutex();
NTXMutex& dbfileFileMapMutex();

extern "C" {
// The resolved path of the plug-in's file, from malloc (the caller frees it), or null.
char* ntxdbfl_loaded_from();
}
