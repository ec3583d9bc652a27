// A backup request run by another client: sent over a client-to-client session, and the
// verbs that come back turned into this client's status callbacks.
#pragma once

#include "common/ut/base/rc.h"

struct backupPrivObject_t;
struct backupSpec;

// 0 when the remote run succeeded; 5750, 109, 102, 113 or a transport code.
int baHandleRemote(backupPrivObject_t* obj, backupSpec* req);
