// Keeping a program's sessions usable: the session check before a command, logging on
// with the dialogs the sign-on results call for, reconnecting after a communication
// failure and failing over to a replication server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"

class Sess_o;
struct clientOptions;

// What a command needs of CheckSession.
typedef int sessLoadPolicy_t;
enum : int { SESS_LOAD_SESSION = 0, SESS_LOAD_POLICY = 1 };

// Events of the reconnection callback.
enum : uint8_t {
  REOPEN_BEGIN = 1,     // 140 lets the reconnection go on
  REOPEN_WAITING = 2,   // text: time left in the interval; 140 goes on
  REOPEN_SIGNON19 = 3,  // reconnected, but a pending sign-on result 19 ended the session
  REOPEN_DONE = 4,
  REOPEN_GAVE_UP = 5,
};
enum : int {
  REOPEN_RC_SIGNON19 = 69,
  ASNODE_RC_CLUSTER = 5748,
  FAILOVER_MSG_NO_ENTRY = 2109,
  LOGON_RC_NO_NODENAME = 407,
};

// int (session, event, caller's argument, text).
typedef int (*sessReopenCallback)(Sess_o* sess, uint8_t event, void* arg, const char* text);

// 0 when the session is signed on as the right node (and, at level 1, has the server's
// options and policy); otherwise the failure.
int CheckSession(Sess_o* sess, sessLoadPolicy_t level);
// CheckSession at level 0, reconnecting for communication failures.
int CheckSession2(Sess_o* sess, sessLoadPolicy_t level, sessReopenCallback cb, void* arg);
// Opens and signs on, running the dialogs the sign-on results call for.  The session
// layer's Logon runs it once installed (sessInstallLayerFuncs).
int sessCntlLogon(Sess_o* sess);
// Closes the connection / ends the session; their results.
int Logoff(Sess_o* sess);
int Disconnect(Sess_o* sess);
// 1 when the session is signed on and answers a ping (never waits for its lock).
int IsConnected(Sess_o* sess);
// Reopens a lost connection within COMMRESTARTDURATION.
int ReopenSess(Sess_o* sess, sessReopenCallback cb, void* arg);
// Starts, ends or renews the proxy (as-node) session.
int AsNodeCheck(Sess_o* sess);
// Asks for a node name, user id and password (login callback kind 11) and logs on as
// that node; what was configured comes back when the logon fails.
int LogonNewSession(Sess_o* sess);
// Checks the session and moves a main session between the LAN-free and the direct
// path (force: check even when nothing is to be switched).
int CheckAndSwitchSession(Sess_o* sess, sessLoadPolicy_t level, int force);
// A new session object for a virtual-server session over the same option store, or null.
Sess_o* CreateVSSession(Sess_o* sess);
// CreateVSSession and CheckSession at level 0 on it; null (and nothing kept) on failure.
Sess_o* getVSSession(Sess_o* sess);
// Hands the connection report to the login callback (kind 8).
void ConnectionInfo(Sess_o* sess);
// Makes sessCntlLogon the session layer's Logon, and GetPassword and
// PasswordExpiredGenerate the default get-password (both slots) and password-expired
// hooks where none is set (at start-up).
void sessInstallSessionControl();
// Installs new_SessionObject and delete_SessionObject of this session object into
// the session layer's table (the other entries stay as they are).
void sessInstallSessionObject();
// Opens the session: its connection (sessOpen), then the sign-on sequence installed in
// it.  0 or a code: the connection's, the sequence's, 131 when none is installed.
int OpenSess(Sess_o* sess);
// 1 when the process has a persistent session requestor (it keeps its own connection).
bool sessPersistentRequestor();
// Sessions that act for another node and keep their own options until the proxy ends.
size_t sessProxyShadowCount();
// The options a session kept from before it began acting for another node, handed to the
// caller (who ends them with ouDeleteShadowOpts); null when it keeps none.
clientOptions* sessTakeProxyShadow(Sess_o* sess);
// The same options left with the session (its cloned options); null when it keeps none.
clientOptions* sessProxyShadow(Sess_o* sess);
// Fills the start-up block from the session's options and initialises the session.
int sessFillAndInit(Sess_o* sess);
