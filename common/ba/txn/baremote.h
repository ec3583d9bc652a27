// A backup request run by another client: sent over a client-to-client session, and the
// verbs that come back turned into this client's status callbacks.
#pragma once

struct backupPrivObject_t;
struct backupSpec;

enum : int {
  RC_REMOTE_FAILED = 5750,  // an object failed or the remote transaction was aborted
};

// 0 when the remote run succeeded; 5750, 109, 102, 113 or a transport code.
int baHandleRemote(backupPrivObject_t* obj, backupSpec* req);
