// The backup-set personality of the in-process server ("object set" mode): the verb
// loop of each session, the sign-on without a check (client and server are threads of
// one process), pings and transaction ends, and the queries and restores of a set.
#pragma once

#include "common/vs/server/vscu.h"
#include "common/vs/server/vssess.h"

// Verb codes of the backup-set personality.
enum : unsigned {
  VS_VB_FSObjectSetQry = 0xBA,
  VS_VB_ObjectDescQry = 0xB8,
  VS_VB_ObjectNoQueryRestore = 0x1600,
  VS_VB_ObjectSetContentsQuery = 0x1500,
  VS_VB_ObjectSetQuery = 0x1400,
  VS_VB_SignOff = 0x14,
};

// The abort code of an end-of-transaction or end-of-restore reply for a return code.
int RcToAbortCode(int rc);

class ZccVirtualServerSessionManager {
 public:
  ZccVirtualServerSessionManager() = default;
  ZccVirtualServerSessionManager(const ZccVirtualServerSessionManager&) = delete;
  ZccVirtualServerSessionManager& operator=(const ZccVirtualServerSessionManager&) = delete;

  // Runs the session's verb loop: 0 after SignOff, the receive's code, 113 for a verb the
  // state does not allow outside a transaction, 102 without a verb buffer object.
  int smExecuteSession(ZccVirtualServerSession* sess);
  int AddSessionToList(ZccVirtualServerSession*) { return 0; }
  int RemoveSessionFromList(ZccVirtualServerSession*) { return 0; }

  int DoIdentify(ZccVirtualServerSession* sess);
  int DoSignOn(ZccVirtualServerSession* sess);
  int DoBeginTxn(ZccVirtualServerSession* sess);
  int DoEndTxn(ZccVirtualServerSession* sess);
  int DoPing(ZccVirtualServerSession* sess);
  // A request this client cannot serve yet: the transaction ends with the mapped abort code.
  int DoNotBuilt(ZccVirtualServerSession* sess, const char* what);

 private:
  ZccVirtualServerCU codec;
};
