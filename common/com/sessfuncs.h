// The session layer's free functions the transport and policy layers call.
#pragma once

#include "common/com/sess.h"

// The schedule-ping verb the server sends first on a contact (verb code 0x26).
struct CSSchedPingVerb;

// The session layer's functions these layers call.  Until the session layer is part
// of the client they go through this table, which its implementation (or a test)
// installs; an empty entry traces what is missing and answers 131 (a session
// object: null).
struct sessLayerFuncs_t {
  Sess_o* (*newSessionObject)(clientOptions* options, int kind);
  void (*deleteSessionObject)(Sess_o*& session);
  int (*logon)(Sess_o* session);
  int (*ping)(Sess_o* session);
  int (*processSchedPing)(Sess_o* session, CSSchedPingVerb* verb);
};
void sessInstallLayerFuncs(const sessLayerFuncs_t* funcs);
// The table in force.
sessLayerFuncs_t sessGetLayerFuncs();

Sess_o* new_SessionObject(clientOptions* options, int kind);
// Releases one reference; the last release destroys the session and nulls the caller's pointer.
void delete_SessionObject(Sess_o*& session);
int Logon(Sess_o* session);
// cuPing: common/cu/cucommon.h; cuProcessSchedPing: common/cu/cuclinfo.h.
// cuBeginTxn and the other transaction verbs: common/cu/cutxn.h.
