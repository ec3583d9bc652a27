// The handlers that belong to the state machine itself: transaction brackets,
// disconnect, the end-process and shutdown verbs, and the verbs whose work is not in
// this program (yet, or on this platform at all).
#include <cerrno>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/vm/vmstubs.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "diagent/agent/dibackctx.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/agent/divm.h"
#include "diagent/dicu/dicu.h"

// Empties the caller's operation slot, so the verbs that follow do not find a record of earlier
// work in it. Nothing is freed and the GUI gets no answer from here.
int diBeginTxn(Sess_o*, Sess_o*, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBeginTxn\n");
  *data = nullptr;
  return 0;
}

int diEndTxn(Sess_o*, Sess_o*, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diEndTxn\n");
  *data = nullptr;
  return 0;
}

// Returns success without touching the sessions or the operation slot, and sends no answer.
int diDisconnect(Sess_o*, Sess_o*, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diDisconnect\n");
  return 0;
}

// Passes the GUI's end code to the operation that is under way. The code is stored in the
// operation's record and the operation's own handler is called again with the same slot, so that
// handler must be able to tell this second entry from its first.
int diEndProc(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diEndProc\n");
  const unsigned char* v = gui->sessGetBufferP();
  diTraceVerb(v);
  // Only an operation record is re-entered; the slot may hold nothing, the sign-on's
  // password-expired mark or a restore's data, and then the verb changes nothing.
  if (diOpTagOf(*data) != DI_OP_OPERATION) return 0;
  uint16_t code = 0;
  try {
    // The two-byte code is read at offset 16 of the verb. The reader reports a failed read by
    // throwing an int, which is turned into a return code here and does not leave the handler as
    // an exception.
    code = diReader(v, 0).u16(16);
  } catch (int rc) {
    return rc;
  }
  auto* op = static_cast<diOpRecord*>(*data);
  // The code must be in the record before the handler runs, since the handler is not given it as
  // an argument. A record without a handler just keeps the code and the verb succeeds.
  op->endProcessCode = code;
  return op->handler ? op->handler(server, gui, data) : 0;
}

// Only raises the shutdown event and returns, so this thread does not itself end the process. A
// verb with another code is a protocol error and raises nothing.
int diShutdownAgent(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diShutdownAgent\n");
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::ShutdownAgent) return RC_PROTOCOL;
  diTraceVerb(v);
  psSignalShutdownEvent();
  return 0;
}

int diIcNotAvailable(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diIcNotAvailable: verb %#x: no application interface on this platform\n",
           diVerbCode(gui->sessGetBufferP()));
  // The refusal travels in the answer, with vote 2 for abort. The function itself returns 0 once
  // that answer is out, so the return value tells only whether the GUI could be reached.
  int rc = dicuSendEndTxnResp(gui, 2, RC_NOT_SUPPORTED, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// ---- Services this platform does not have: fixed answers -------------------------------

namespace {

enum : int { kMsgNoSnapshots = 2835 };

// Ends the GUI's transaction with vote 1 (commit) or 2 (abort) and the given code. The return
// value is about the delivery alone: a delivered abort still returns 0. A handler that wants the
// connection to end must therefore return a code of its own.
int answerTxn(Sess_o* gui, unsigned char vote, int code) {
  int rc = dicuSendEndTxnResp(gui, vote, code, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

}  // namespace

// A database backup stores nothing here: its answer names 0 bytes and the transaction
// commits.
int diBackupDb(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBackupDb\n");
  char config[256] = "";
  unsigned char backupType = 0, copyType = 0;
  int preview = 0;
  // The buffers start out empty or zero because the trace below prints them even when the request
  // could not be read.
  int rc = dicuGetBackupDbRequest(gui, config, sizeof config, &backupType, &copyType, &preview);
  if (rc == 0) rc = dicuSendBackupDbResp(gui, 0);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diBackupDb: configuration '%s', type %u, copy %u, preview %d: %d\n",
           config, backupType, copyType, preview, rc);
  // The vote follows the request: 1 when it was read and its answer was built, otherwise 2 with
  // the failing code. What the function returns is the delivery state s, while the exit trace
  // shows rc.
  const int s = answerTxn(gui, rc == 0 ? 1 : 2, rc);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diBackupDb: %d\n", rc);
  return s;
}

// Snapshots: the message, the abort answer, and the connection ends.
int diSnapshot(Sess_o*, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSnapshot, operation data %p\n", *data);
  nlprintf(kMsgNoSnapshots);
  // The thread's key is cleared, and a backup's context in the slot released (inside a
  // transaction the slot is empty); another record in the slot is not a backup's.
  auto* ctx = diOpTagOf(*data) == DI_OP_OPERATION ? static_cast<controllerInfo_t*>(*data) : nullptr;
  // The slot is emptied before the context is released, so it is never left pointing at a released
  // context.
  if (ctx) *data = nullptr;
  backCleanup(nullptr, ctx, 0);
  // The result of sending is ignored because -1 is returned in either case.
  answerTxn(gui, 2, -1);
  return -1;
}

// The snapshot query holds nothing to release.
void qryCleanup() {}

int diSnapshotQry(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSnapshotQry\n");
  nlprintf(kMsgNoSnapshots);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diSnapshotQry: no snapshot environment on this platform\n");
  answerTxn(gui, 2, -1);
  qryCleanup();
  return -1;
}

int diQryADObjects(Sess_o*, Sess_o* gui, void**) { return answerTxn(gui, 2, RC_NOT_SUPPORTED); }

int diSetupServices(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSetupServices\n");
  const int rc = answerTxn(gui, 2, RC_NOT_SUPPORTED);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diSetupServices: %d\n", rc);
  return rc;
}

// No guest scan starts here: its answer carries 906 and the transaction commits.  The
// domain password is wiped unread.  A request that cannot be read is only traced.
int diStartGuestScan(Sess_o* server, Sess_o* gui, void**) {
  // Entering the trace may change errno, so the caller's value is kept across it.
  const int saved = errno;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diStartGuestScan\n");
  errno = saved;
  char domain[256] = "", user[256] = "", password[256] = "";
  unsigned short userLen = 0, passwordLen = 0;
  int rc = dicuGetStartGuestScanRequest(gui, domain, sizeof domain, user, sizeof user, password, sizeof password,
                                        &userLen, &passwordLen);
  if (rc == 0) {
    // The result is used for the trace alone. This handler returns 0 whatever happens, also when
    // the answer could not be sent.
    rc = StartGuestScan(server, gui, domain, user, password, userLen, passwordLen);
  } else {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diStartGuestScan: the request cannot be read: %d\n", rc);
  }
  // Done on both paths, since a request that failed part way may already have filled the password
  // and the user name.
  encWipe(password, sizeof password);
  encWipe(user, sizeof user);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diStartGuestScan: %d\n", rc);
  return 0;
}

int StartGuestScan(Sess_o*, Sess_o* gui, char*, char*, char*, unsigned short, unsigned short) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering StartGuestScan\n");
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "StartGuestScan: the virtual-machine query cannot be initialised: %d\n",
           RC_NOT_SUPPORTED);
  // Two verbs go out in this order: the scan's own answer with the refusal, then the end of the
  // transaction with vote 1 and code 0. The flush follows only when both were accepted, and the
  // first failure is returned without passing through diLost.
  int rc = dicuSendStartGuestScanResp(gui, RC_NOT_SUPPORTED);
  if (rc == 0) rc = dicuSendEndTxnResp(gui, 1, 0, nullptr);
  if (rc == 0) rc = diFlush(gui);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting StartGuestScan: %d\n", rc);
  return rc;
}

// ---- Virtual machines: this data mover has none ----------------------------------------

namespace {
enum : int {
  kMsgNoCloudDirector = 2229,
  kMsgNoCloudDirectorNode = 2238,
  kMsgCloudSetUp = 2863,
  kMsgNoNodeMapping = 2192,
  kRcNoNodeMapping = 6704,
};

// Fetches a message as a string that can go into an answer. nlsprintf allocates the text, so it is
// copied before zorFree releases it. A message that yields no text becomes an empty string, and
// closing line ends are removed, so "text\n\n" becomes "text".
std::string catalogue(unsigned id, const char* insert = nullptr) {
  char* t = nullptr;
  if (insert)
    nlsprintf(&t, id, insert);
  else
    nlsprintf(&t, id);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
}  // namespace

int diQueryVMInfo(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryVMInfo()\n");
  TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "diQueryVMInfo(): Acquiring vmOperation mutex\n");
  // The lock serves only to find out whether another VM operation is running. It is given back at
  // once, because nothing further down works on a virtual machine.
  if (diVmTryLockOperation() != 0) {
    TRACE_VA(TR_VMVI, trSrcFile, __LINE__,
             "diQryVMInfo(): Unable to process this VM request since another VM operation is in progress.\n");
    // The busy answer ends this connection's verb loop.
    const int s = answerTxn(gui, 2, DIVM_RC_VM_BUSY);
    // A delivered answer gives 0, so the busy code has to be returned explicitly.
    return s != 0 ? s : static_cast<int>(DIVM_RC_VM_BUSY);
  }
  diVmUnlockOperation();
  TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "diQryVMInfo(): Unlocking vmOperation mutex\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  int dmVerify = 0, iscsi = 0, hyperV = 0;
  if (rc == 0) rc = dicuQueryVMInfoRequest(gui, &dmVerify, &iscsi, &hyperV);
  // Even a valid session and a readable request end in a refusal. An earlier failure keeps its own
  // code, and every answer from here on is an abort with vote 2.
  if (rc == 0) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "%s(): Unable to process this query VM request because the Data Mover is 32 bit.\n", "diQueryVMInfo");
    rc = RC_VM_REFUSED;
  }
  TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "diQueryVMInfo returning with msg %s\n", std::to_string(rc).c_str());
  return answerTxn(gui, 2, rc);
}

void diSendVappList(Sess_o* gui, const VAppMap& vapps, int firstOnly) {
  for (const auto& entry : vapps) {
    // The text is a local copy because the sender takes a writable pointer. An entry without an
    // object is sent as an empty text.
    std::string text = entry.second ? entry.second->toString() : std::string();
    dicuQueryVappInfoResp(gui, text.data());
    // With firstOnly set, at most one entry is sent; an empty map sends none.
    if (firstOnly) break;
  }
}

int diQueryVappInfo(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryVappInfo()\n");
  static const char* const kFn = "diQueryVappInfo";
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  int firstOnly = 0;
  if (rc == 0) rc = dicuQueryVappInfoRequest(gui, &firstOnly);
  if (rc != 0) return answerTxn(gui, 2, rc);
  std::string text;
  rc = vCloudInit(server);
  if (rc != 0) {
    TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: vCloudInit() failure rc=%d\n", kFn, rc);
    // Code 6633 selects message 2238, RC_VCD_REFUSED selects 2863, and any other failure selects
    // 2229. The answer carries the original code together with this text.
    text = catalogue(rc == 6633 ? kMsgNoCloudDirectorNode : rc == RC_VCD_REFUSED ? kMsgCloudSetUp
                                                                                 : kMsgNoCloudDirector);
  } else {
    void* mapping = nullptr;
    const int mrc = GetCompleteVCDMapping(server, &mapping);
    if (mrc != 0 || mapping == nullptr) {
      // A failed lookup and a missing mapping differ only in the trace. Both reach the GUI as code
      // 6704 with message 2192.
      if (mrc != 0) {
        TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: failed to retrieve node mapping from PvDC node\n", kFn);
      } else {
        TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: no node mapping info found on PvDC node", kFn);
      }
      const char* node = server ? server->sessGetString(5) : nullptr;
      text = catalogue(kMsgNoNodeMapping, node ? node : "");
      rc = kRcNoNodeMapping;
    } else {
      VAppMap vapps;
      rc = CreateVAppList(server, mapping, &vapps);
      // Code 6634 is treated like success: the entries gathered in the map are sent and the
      // transaction commits. Any other code falls through to the abort below with an empty text.
      if (rc == 0 || rc == 6634) {
        diSendVappList(gui, vapps, firstOnly);
        CleanVAppList(&vapps);
        return answerTxn(gui, 1, 0);
      }
      CleanVAppList(&vapps);
    }
  }
  TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "%s: returning with msg %s\n", kFn, text.c_str());
  // Sent directly and not through answerTxn, which has no way to pass a message text.
  int s = dicuSendEndTxnResp(gui, 2, rc, text.c_str());
  if (s == 0) s = diFlush(gui);
  return s == 0 ? 0 : diLost(s);
}

// The guest, instant-access and file-level restore queries serve no data here; they are
// answered (906) so that the GUI's transaction does not stay open.
int diQueryGuestInfo(Sess_o*, Sess_o* gui, void**) { return answerTxn(gui, 2, RC_NOT_SUPPORTED); }
int diQueryVMInstantInfo(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryVMInstantInfo()\n");
  return answerTxn(gui, 2, RC_NOT_SUPPORTED);
}
int diQueryFileLevelRestore(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryFileLevelRestore()\n");
  return answerTxn(gui, 2, RC_NOT_SUPPORTED);
}
