// The handlers that belong to the state machine itself: transaction brackets,
// disconnect, the end-process and shutdown verbs, and the verbs whose work is not in
// this program (yet, or on this platform at all).
#include <cerrno>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/ba/plugin/vrnobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/vm/vmstubs.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/dicu.h"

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

int diDisconnect(Sess_o*, Sess_o*, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diDisconnect\n");
  return 0;
}

int diEndProc(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diEndProc\n");
  const unsigned char* v = gui->sessGetBufferP();
  diTraceVerb(v);
  // Only an operation record is re-entered; the slot may hold nothing, the sign-on's
  // password-expired mark or a restore's data, and then the verb changes nothing.
  if (diOpTagOf(*data) != DI_OP_OPERATION) return 0;
  uint16_t code = 0;
  try {
    code = diReader(v, 0).u16(16);
  } catch (int rc) {
    return rc;
  }
  auto* op = static_cast<diOpRecord*>(*data);
  op->endProcessCode = code;
  return op->handler ? op->handler(server, gui, data) : 0;
}

int diShutdownAgent(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diShutdownAgent\n");
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::ShutdownAgent) return DI_RC_FIELD;
  diTraceVerb(v);
  psSignalShutdownEvent();
  return 0;
}

int diIcNotAvailable(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diIcNotAvailable: verb %#x: no application interface on this platform\n",
           diVerbCode(gui->sessGetBufferP()));
  int rc = dicuSendEndTxnResp(gui, 2, 906, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc == 0 ? 0 : diLost(rc);
}

// ---- Services this platform does not have: fixed answers -------------------------------

namespace {

enum : int { kNotAvailable = 906, kMsgNoSnapshots = 2835 };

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
  int rc = dicuGetBackupDbRequest(gui, config, sizeof config, &backupType, &copyType, &preview);
  if (rc == 0) rc = dicuSendBackupDbResp(gui, 0);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diBackupDb: configuration '%s', type %u, copy %u, preview %d: %d\n",
           config, backupType, copyType, preview, rc);
  return answerTxn(gui, rc == 0 ? 1 : 2, rc);
}

// Snapshots: the message, the abort answer, and the connection ends.
int diSnapshot(Sess_o*, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSnapshot, operation data %p\n", *data);
  nlprintf(kMsgNoSnapshots);
  // Inside a transaction the slot is empty; whatever it held goes with the connection.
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

int diQryADObjects(Sess_o*, Sess_o* gui, void**) { return answerTxn(gui, 2, kNotAvailable); }

int diSetupServices(Sess_o*, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSetupServices\n");
  return answerTxn(gui, 2, kNotAvailable);
}

// No guest scan starts here: its answer carries 906 and the transaction commits.  The
// domain password is wiped unread.  A request that cannot be read is answered with the
// abort vote and its code (the GUI would otherwise wait for an answer).
int diStartGuestScan(Sess_o* server, Sess_o* gui, void**) {
  const int saved = errno;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diStartGuestScan\n");
  errno = saved;
  char domain[256] = "", user[256] = "", password[256] = "";
  unsigned short userLen = 0, passwordLen = 0;
  int rc = dicuGetStartGuestScanRequest(gui, domain, sizeof domain, user, sizeof user, password, sizeof password,
                                        &userLen, &passwordLen);
  if (rc == 0) {
    rc = StartGuestScan(server, gui, domain, user, password, userLen, passwordLen);
  } else {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diStartGuestScan: the request cannot be read: %d\n", rc);
    rc = answerTxn(gui, 2, rc);
  }
  explicit_bzero(password, sizeof password);
  explicit_bzero(user, sizeof user);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diStartGuestScan: %d\n", rc);
  return rc == 0 ? 0 : diLost(rc);
}

int StartGuestScan(Sess_o*, Sess_o* gui, char*, char*, char*, unsigned short, unsigned short) {
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "StartGuestScan: the virtual-machine query cannot be initialised: %d\n",
           kNotAvailable);
  int rc = dicuSendStartGuestScanResp(gui, kNotAvailable);
  if (rc == 0) rc = dicuSendEndTxnResp(gui, 1, 0, nullptr);
  if (rc == 0) rc = diFlush(gui);
  return rc;
}

// ---- Virtual machines: this data mover has none ----------------------------------------

namespace {
enum : int { kVmRefused = 6557, kMsgNoCloudDirector = 2229, kMsgNoCloudDirectorNode = 2238, kMsgCloudSetUp = 2863 };

std::string catalogue(unsigned id) {
  char* t = nullptr;
  nlsprintf(&t, id);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
}  // namespace

int diQueryVMInfo(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryVMInfo\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  int dmVerify = 0, iscsi = 0, hyperV = 0;
  if (rc == 0) rc = dicuQueryVMInfoRequest(gui, &dmVerify, &iscsi, &hyperV);
  if (rc == 0) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "%s(): Unable to process this query VM request because the Data Mover is 32 bit.\n", "diQueryVMInfo");
    rc = kVmRefused;
  }
  return answerTxn(gui, 2, rc);
}

int diQueryVappInfo(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryVappInfo\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  int firstOnly = 0;
  if (rc == 0) rc = dicuQueryVappInfoRequest(gui, &firstOnly);
  if (rc != 0) return answerTxn(gui, 2, rc);
  rc = vCloudInit(server);
  if (rc == 0) {
    // The cloud-director layer has no mapping to give on this platform.
    rc = kNotAvailable;
  }
  TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: vCloudInit() failure rc=%d\n", "diQueryVappInfo", rc);
  const std::string text = catalogue(rc == 6633 ? kMsgNoCloudDirectorNode : rc == 4004 ? kMsgCloudSetUp
                                                                                       : kMsgNoCloudDirector);
  int s = dicuSendEndTxnResp(gui, 2, rc, text.c_str());
  if (s == 0) s = diFlush(gui);
  return s == 0 ? 0 : diLost(s);
}

// The guest, instant-access and file-level restore queries serve no data here; they are
// answered (906) so that the GUI's transaction does not stay open.
int diQueryGuestInfo(Sess_o*, Sess_o* gui, void**) { return answerTxn(gui, 2, kNotAvailable); }
int diQueryVMInstantInfo(Sess_o*, Sess_o* gui, void**) { return answerTxn(gui, 2, kNotAvailable); }
int diQueryFileLevelRestore(Sess_o*, Sess_o* gui, void**) { return answerTxn(gui, 2, kNotAvailable); }

// ---- Mail-server databases: through the mail-server plug-in ---------------------------

namespace {
enum : int { kVrnMsgSize = 5181, kNoListing = 131 };

// The mail-server object for the configuration, opened: null with *rc when it cannot be
// made (4004 without a mail-server plug-in) or opened.
vrnObject_t* openVrn(Sess_o* sess, const char* config, int* rc) {
  vrnObject_t* o = new_VrnObject(sess, config, rc);
  if (!o) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "the mail-server object cannot be made: %d\n", *rc);
    return nullptr;
  }
  std::string msg(kVrnMsgSize, '\0');
  *rc = vrnOpen(o, kVrnMsgSize, msg.data());
  if (msg[0]) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnOpen: %s\n", msg.c_str());
  if (*rc != 0) {
    delete_VrnObject(o);
    return nullptr;
  }
  return o;
}
}  // namespace

// With a mail-server plug-in the listing of its answers is still to be built here: the
// query is refused (131) rather than answered with an empty list.
int diQueryDatabase(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryDatabase\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  diVrnQryReq q{};
  if (rc == 0) rc = dicuGetVrnQryRequest(gui, &q);
  if (rc != 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: the request fails: %d\n", rc);
    return answerTxn(gui, 2, rc);
  }
  if (vrnObject_t* o = openVrn(server, q.vrnCfgPath, &rc)) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "diQueryDatabase: query kind %u is not listed by this agent\n",
             q.queryType);
    vrnClose(o);
    delete_VrnObject(o);
    rc = kNoListing;
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryDatabase: %d\n", rc);
  return answerTxn(gui, 2, rc);
}

int diQueryVrnNodes(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryVrnNodes\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc == 0) rc = dicuGetVrnNodeQryRequest(gui);
  if (rc != 0) return answerTxn(gui, 2, rc);
  // No mail-server nodes are configured: the plug-in is asked once without a configuration.
  if (vrnObject_t* o = openVrn(gui, "", &rc)) {
    vrnClose(o);
    delete_VrnObject(o);
    rc = kNoListing;
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryVrnNodes: %d\n", rc);
  return answerTxn(gui, 2, rc);
}
