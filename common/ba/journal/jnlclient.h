// The journal-daemon client as the file layer and the engine use it: sign on, the
// journal state of one file system, close, keep-alive.  The daemon's protocol
// (jnlcomm.h) runs only where the platform layer reports journal support; this host's
// does not unless a test turns it on, so jnlSignon makes no connection.
#pragma once

#include <cstdint>

struct Comm_p;
struct fileSpec_t;
class Sess_o;

// Journal states of a file system (jnlContact).
enum : int { JNL_VALID = 0, JNL_INVALID_ACTIVE = 1, JNL_INACTIVE = 2, JNL_NOT_JOURNALED = 3 };

// The journal connection, or null when none can be made (always without journal
// support).  reuse: a connection object to reuse; callers pass none.
Comm_p* jnlSignon(Comm_p* reuse = nullptr);
// The journal state of the file system of fspec into *state: 0 when the daemon answered.
int jnlContact(Comm_p* jnl, const char* serverName, const char* nodeName, fileSpec_t* fspec, int wholeFs,
               int* state);
// Closes a connection of jnlSignon: 0 for none, else the close result.
int jnlClose(Comm_p* jnl);
// Journal notices (jnlNotify): JNL_NOTIFY_ADD_ENTRY asks the daemon to journal an object
// whose backup was deleted.
enum : int { JNL_NOTIFY_ADD_ENTRY = 7 };
// Tells the daemon about one object (objType: 1 file, 2 directory; insTime 0 for now;
// async 1 to write without waiting): 0 for no connection, else the write's result.
int jnlNotify(Comm_p* jnl, const char* serverName, const char* nodeName, const char* name, int64_t objTime,
              int objType, int notice, int64_t insTime, int async);
// Keep-alive of a connection: a ping that waits for no answer and reports nothing.
void jnlShortPing(Comm_p* jnl);

// A test may install a client of its own here; null restores the daemon's protocol.
struct jnlClientFuncs_t {
  Comm_p* (*signon)(Comm_p* reuse);
  int (*contact)(Comm_p* jnl, const char* serverName, const char* nodeName, fileSpec_t* fspec, int wholeFs,
                 int* state);
  int (*close)(Comm_p* jnl);
  void (*shortPing)(Comm_p* jnl);  // may be null
  int (*notify)(Comm_p* jnl, const char* serverName, const char* nodeName, const char* name, int64_t objTime,
                int objType, int notice, int64_t insTime, int async);  // null answers 131
};
void jnlInstallClient(const jnlClientFuncs_t* funcs);
// Tells the daemon that the object name (objType: 1 file, 2 directory) was restored, so
// that the restore's own writes are not backed up as changes; the server and node names
// from sess.  The notification's answer.
int jnlNotifyRestored(Comm_p* jnl, Sess_o* sess, const char* name, int objType);
