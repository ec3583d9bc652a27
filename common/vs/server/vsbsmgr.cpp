/*
 * Runs one client session as a state machine. smExecuteSession receives a verb, makes it the
 * session's held verb, looks its code up in the row of the current state, calls the handler and
 * moves to the state the entry names. Handlers are passed only the session, so they find their
 * request in the held verb. A session goes through Identify and SignOn to the ready state, where
 * transactions, queries and restores repeat until SignOff.
 */
#include "common/vs/server/vsbsmgr.h"

#include "common/cu/frame/cuverb.h"
#include "common/unx/errnotrans.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// One verb a state accepts; next is the index in kStates to move to once the handler has run.
struct StateEntry {
  uint32_t code;
  uint32_t next;
};
struct StateRow {
  uint32_t count;
  const StateEntry* entries;
};

const StateEntry kStart[] = {{VB_Identify, 1}, {VB_Ping, 0}};
const StateEntry kSignOn[] = {{VB_SignOn, 2}};
const StateEntry kReady[] = {{VB_BeginTxn, 2},
                             {VS_VB_FSObjectSetQry, 2},
                             {VS_VB_ObjectDescQry, 2},
                             {VS_VB_ObjectNoQueryRestore, 2},
                             {VS_VB_ObjectSetContentsQuery, 2},
                             {VS_VB_ObjectSetQuery, 2},
                             {VB_Ping, 2},
                             {VS_VB_SignOff, 8}};
// The counts are written by hand and must match the arrays: an entry appended to kReady without
// raising its 8 would not be found. No entry leads to rows 3 to 7.
const StateRow kStates[9] = {{2, kStart}, {1, kSignOn}, {8, kReady}, {0, nullptr}, {0, nullptr},
                             {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}};
constexpr uint32_t kEndState = 8;

}  // namespace

// Codes 2, 42 and 253 pass through, a group is merged into 43 (4204 gives 43), and an unlisted
// code becomes 1, so a failure does not reach the client as 0.
int RcToAbortCode(int rc) {
  switch (rc) {
    case 0: return 0;
    case 2: return 2;
    case 42: return 42;
    case RC_USER_QUIT: return 3;
    case RC_INVALID_PARM: case RC_BAD_HANDLE: case RC_FIO_WOULD_BLOCK: case ERRNO_RC_SYSTEM: return 43;
    case 253: return 253;
    case 4203: case 4204: case 4205: case 4206: case 4207: case 4210: return 43;
    default: return 1;
  }
}

int ZccVirtualServerSessionManager::smExecuteSession(ZccVirtualServerSession* sess) {
  if (!sess || !sess->getSessionBufferObject()) return RC_NO_MEMORY;
  uint32_t state = 0;
  bool inTxn = false;
  int rc = 0;
  for (;;) {
    // Cleared before each receive, so a non-null pointer after a failure is a buffer from this
    // receive.
    unsigned char* verb = nullptr;
    rc = sess->sessRecvVerb(&verb);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Rc from sessRecv() = %d\n", rc);
      // A refused verb is this loop's to give back.
      if (verb) sess->returnSessionBuffer(verb);
      break;
    }
    sess->sessHoldVerb(verb);
    const unsigned code = GetVerbCode(verb);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "Got the verb: verbType = %X, verbLen = %d, verbIsExt = %s, verbSize= %d\n", code,
             static_cast<int>(GetVerbLen(verb)), verb[2] == VB_EXT_MARK ? "true" : "false",
             static_cast<int>(GetVerbLen(verb)));
    const StateRow& row = kStates[state];
    const StateEntry* hit = nullptr;
    for (uint32_t i = 0; i < row.count; ++i)
      if (row.entries[i].code == code) {
        hit = &row.entries[i];
        break;
      }
    if (!hit) {
      // The flag decides whether an unlisted verb closes the transaction or ends the session with
      // RC_BAD_VERB; closing leaves the state unchanged.
      if (inTxn) {
        // The end of the open transaction (EndTxn, which no state lists).
        DoEndTxn(sess);
        inTxn = false;
        continue;
      }
      sess->returnSessionBuffer(verb);
      sess->sessDropVerb();
      rc = RC_BAD_VERB;
      break;
    }
    switch (code) {
      case VB_Identify: DoIdentify(sess); break;
      case VB_Ping: DoPing(sess); break;
      case VB_SignOn: DoSignOn(sess); break;
      case VB_BeginTxn:
        DoBeginTxn(sess);
        inTxn = true;
        break;
      case VS_VB_FSObjectSetQry: DoObjectSetFsQuery(sess); break;
      case VS_VB_ObjectDescQry:
        DoObjectDescQry(sess);
        // The handler sends the EndTxn itself, so the loop must not answer with another one later.
        inTxn = false;
        break;
      case VS_VB_ObjectSetQuery:
        DoObjectSetQuery(sess);
        inTxn = false;
        break;
      case VS_VB_ObjectSetContentsQuery:
        DoObjectSetContentsQuery(sess);
        inTxn = false;
        break;
      case VS_VB_ObjectNoQueryRestore:
        DoObjectNoQueryRestore(sess);
        inTxn = false;
        break;
      case VS_VB_SignOff:
        // SignOff gets no reply, so its buffer goes straight back to the pool; its entry leads to
        // state 8, which ends the loop with 0.
        sess->returnSessionBuffer(verb);
        sess->sessDropVerb();
        break;
      default: break;
    }
    state = hit->next;
    if (state == kEndState) {
      rc = 0;
      break;
    }
  }
  // The session's volume stream ends with its loop.
  if (auto* reader = static_cast<ZccPvrSession*>(sess->sessGetPointer(vsaPvrSession))) {
    // Error exits from the loop pass here too. CheckInitPvrSession left the reader in the session
    // for reuse by later queries, so it is deleted only now.
    reader->releaseVolume();
    delete reader;
    sess->sessSetPointer(vsaPvrSession, nullptr);
  }
  return rc;
}

int ZccVirtualServerSessionManager::DoIdentify(ZccVirtualServerSession* sess) {
  int rc = codec.vscuGetIdentifyRequest(sess);
  if (rc != 0) {
    sess->returnSessionBuffer(sess->getSessionBufferObject()->base);
    sess->sessDropVerb();
    return rc;
  }
  return codec.vscuSendIdentifyResp(sess);
}

int ZccVirtualServerSessionManager::DoPing(ZccVirtualServerSession* sess) {
  int rc = codec.vscuGetPingRequest(sess);
  if (rc != 0) {
    sess->returnSessionBuffer(sess->getSessionBufferObject()->base);
    sess->sessDropVerb();
    return rc;
  }
  return codec.vscuSendPingResp(sess);
}

int ZccVirtualServerSessionManager::DoBeginTxn(ZccVirtualServerSession* sess) {
  return codec.vscuGetBeginTxnRequest(sess);
}

int ZccVirtualServerSessionManager::DoEndTxn(ZccVirtualServerSession* sess) {
  return codec.vscuSendEndTxnResp(sess, 0);
}

// Takes two requests and sends three replies in fixed order. The loop delivers SignOn; the
// enhanced sign-on is received here, so no state lists it. The node name and user ID are kept as
// session attributes.
int ZccVirtualServerSessionManager::DoSignOn(ZccVirtualServerSession* sess) {
  DFccBuffer* bo = sess->getSessionBufferObject();
  unsigned char* verb = bo->base;
  DString id;
  int rc = codec.vscuGetSignOn(sess, verb, VS_CODESET, nullptr, nullptr, nullptr, nullptr, &id, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
  sess->returnSessionBuffer(verb);
  sess->sessDropVerb();
  if (rc != 0) return rc;
  sess->sessSetString(vsaNodeName, id);

  rc = sess->sessRecvVerb(&verb);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Rc from sessRecv() = %d\n", rc);
    if (verb) sess->returnSessionBuffer(verb);
    return rc;
  }
  sess->sessHoldVerb(verb);
  DString userid;
  rc = codec.vscuGetSignOnEnhanced(sess, verb, VS_CODESET, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   &userid, nullptr, nullptr);
  if (rc != 0) {
    sess->returnSessionBuffer(verb);
    sess->sessDropVerb();
    return rc;
  }
  sess->sessSetString(vsaUserId, userid);
  rc = codec.vscuSendSignOnEnhancedResp(sess, 0);
  if (rc != 0) return rc;

  // The previous reply took its buffer with it, so the next one needs a fresh buffer, held before
  // the codec is called; an empty pool gives RC_PROTOCOL.
  unsigned char* fresh = sess->getSessionBuffer();
  if (!fresh) return RC_PROTOCOL;
  sess->sessHoldVerb(fresh);
  rc = codec.vscuSendSignOnResp(sess, 0, 0);
  if (rc != 0) return rc;

  fresh = sess->getSessionBuffer();
  if (!fresh) return RC_PROTOCOL;
  sess->sessHoldVerb(fresh);
  nfDate zero{};
  return codec.vscuSendAuthResultEx(sess, zero, zero, 1, 1);
}
