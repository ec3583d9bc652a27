// The backup-set personality of the in-process server ("object set" mode): the verb
// loop of each session, the sign-on without a check (client and server are threads of
// one process), pings and transaction ends, and the queries and restores of a set.
#pragma once

#include <cwchar>

#include "common/ut/DFccBuffer.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vspvrsess.h"
#include "common/vs/server/vssess.h"

// The abort code of an end-of-transaction or end-of-restore reply for a return code.
int RcToAbortCode(int rc);

enum : int {
  VS_RC_NO_SET = 42,          // no set of the node and data type
  VS_RC_NOT_A_SET = 253,      // the volumes do not hold a backup set
  VS_RC_UPLEVEL_SET = 4218,   // a set from a newer server
  VS_RC_PATTERN_TOO_LONG = 411,
  VS_PATTERN_MAX = 1024,      // wide characters of a filter pattern
  VS_NAME_AREA = 2304,        // a candidate name and its terminator
};

// Compiles the pattern and puts it at the head of the list unless an item of the same
// mode and text is there: 0, 102, 411 or 412 (or 148 / 149) for a pattern that does not
// compile; 411 for one longer than 1,024 characters.
int AddFilterItem(filterItem_t*& list, const wchar_t* pattern, int modeInclExcl);
// 1 when the list's first matching item includes the name; 0 otherwise (no list, no
// match, an exclude, a name longer than 2,303 characters).
int WantObject(filterItem_t* list, const char* name);
// Reads records until the header of the wanted set is the verb at hand (0), or 42, 253,
// 49, 101 or the reader's code.
int LocateObjectSet(DFccBuffer& sessBuffer, ZccPvrSession& reader, const char* node, uint8_t dataType);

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
  int DoObjectSetFsQuery(ZccVirtualServerSession* sess);
  int DoObjectDescQry(ZccVirtualServerSession* sess);
  int DoObjectSetQuery(ZccVirtualServerSession* sess);
  int DoObjectSetContentsQuery(ZccVirtualServerSession* sess);
  int DoObjectNoQueryRestore(ZccVirtualServerSession* sess);
  // The session's volume stream, made when there is none and put at the start of volume
  // 1; kept in the session's pvr attribute.  102 when it cannot be made, else getVolume's.
  int CheckInitPvrSession(ZccVirtualServerSession* sess, ZccPvrSession*& reader);

 private:
  ZccVirtualServerCU codec;
};
