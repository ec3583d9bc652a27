// The verb state machine: the table every GUI connection follows and its loop.
#include "diagent/agent/distate.h"

#include "common/com/sess.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "diagent/agent/dilisten.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/dicu/dicu.h"

namespace dv = diverb;

// The slot merely points at this one object, which every connection shares, and diOpTagOf
// recognises it by its tag. Code that frees or writes through the slot must therefore check the
// tag first.
diOpHeader diPasswordExpiredMark{DI_OP_EXPIRED};
diOpHeader diTocLoadingMark{DI_OP_TOC};

// Indexed by state number, so the names must keep the order of diState_t. There is one name more
// than the table has rows, because diStateStep also traces the move to smEND (10).
const char* const stateStr[DI_STATE_ROWS + 1] = {
    "smStart", "smSignon",        "smSignonAuth", "smReady",     "smTxn", "smTxnRestore",
    "smVerUpd", "smTxnSignon",    "smTxnSignonAuth", "smTxnVerUpd", "smEND"};

namespace {

// Before authentication a connection knows only identify, sign-on, ping, the
// date-format query, the preference reading, the set-up request and disconnect:
// smReady is reached through sign-on alone.
const stateEntry_t kStart[] = {
    {dv::QueryDTNFormat, smSignon, smSignon, diQueryDTNFormat},
    {dv::Identify, smSignon, smSignon, diIdentify},
    {dv::Ping, smStart, smStart, dicuSendPingResp},
};

// No shutdown here: any peer that can connect would stop the agent without signing on.
// No preference writing: an unknown peer would rewrite the agent's options (its server,
// its password handling).  The set-up request is answered and the connection stays
// unsigned: going on to smReady would let it back up, restore and delete without a
// sign-on.
const stateEntry_t kSignon[] = {
    {dv::SignOn, smSignonAuth, smReady, diSignOn},
    {dv::Disconnect, smEND, smEND, nullptr},
    {dv::QueryDTNFormat, smSignon, smSignon, diQueryDTNFormat},
    {dv::Ping, smSignon, smSignon, dicuSendPingResp},
    {dv::GetPref, smSignon, smSignon, diGetPreferences},
    {dv::SetupAction, smSignon, smSignon, diSetupServices},
};

// Both sign-on verbs share one handler, whose answer decides the way on: 0 opens smReady,
// DI_RC_ALTERNATE leads to smVerUpd. BeginVerUpd stays here with either answer.
const stateEntry_t kSignonAuth[] = {
    {dv::SignOnAuth, smReady, smVerUpd, diSignOnAuth},
    {dv::SignOnAuthEx, smReady, smVerUpd, diSignOnAuth},
    {dv::BeginVerUpd, smSignonAuth, smSignonAuth, diBeginVerUpd},
    {dv::Disconnect, smEND, smEND, nullptr},
};

// Most verbs come back to smReady whatever the handler answers. BeginTxn is the one way into
// smTxn, SignOnThruApi goes back to the sign-on states, and BeginVerUpd goes to smSignonAuth, or
// to smVerUpd on the alternate answer. ShutdownAgent and SetPref appear in this row alone, so they
// need a completed sign-on.
const stateEntry_t kReady[] = {
    {dv::BeginTxn, smTxn, smTxn, diBeginTxn},
    {dv::BeginBackup, smReady, smReady, diBeginBackup},
    {dv::BeginRestore, smReady, smReady, diBeginRestore},
    {dv::BeginVerUpd, smSignonAuth, smVerUpd, diBeginVerUpd},
    {dv::FSDelete, smReady, smReady, diFSDelete},
    {dv::Disconnect, smEND, smEND, diDisconnect},
    {dv::SignOnThruApi, smSignon, smSignon, diSignOnThruApi},
    {dv::Ping, smReady, smReady, dicuSendPingResp},
    {dv::RemoteOpProgress, smReady, smReady, diRemoteOpProgress},
    {dv::GetPref, smReady, smReady, diGetPreferences},
    {dv::SetPref, smReady, smReady, diSetPreferences},
    {dv::LoadToc, smReady, smReady, diLoadToc},
    {dv::InclExcl, smReady, smReady, diInclExcl},
    {dv::GetIEInfo, smReady, smReady, diGetIEInfo},
    {dv::Preview, smReady, smReady, diPreview},
    {dv::SendOption, smReady, smReady, diSendOption},
    {dv::KillProcess, smReady, smReady, diEndProc},
    {dv::QueryDTNFormat, smReady, smReady, diQueryDTNFormat},
    {dv::SetupAction, smReady, smReady, diSetupServices},
    {dv::ShutdownAgent, smReady, smReady, diShutdownAgent},
};

// A transaction carries one request: nearly every verb returns to smReady, and the GUI must send
// BeginTxn again before the next one. The exceptions are Ping, which stays, Disconnect,
// SignOnThruApi, and a Restore answered with DI_RC_ALTERNATE, which goes on in smTxnRestore. The
// rows without a handler just close the transaction.
const stateEntry_t kTxn[] = {
    {dv::Backup, smReady, smReady, diBackup},
    {dv::Restore, smReady, smTxnRestore, diRestore},
    {dv::ArchQry, smReady, smReady, diArchQuery},
    {dv::ArchDescQry, smReady, smReady, diArchDescQuery},
    {dv::BackQry, smReady, smReady, diBackQuery},
    {dv::GetCorrTable, smReady, smReady, diGetCorrTable},
    {dv::Unnamed11C00, smReady, smReady, nullptr},
    {dv::GetDirEntries, smReady, smReady, diGetDirEntries},
    {dv::GetRestartList, smReady, smReady, diGetRestartList},
    {dv::RestartEntry, smReady, smReady, diProcessRestart},
    {dv::Unnamed12A00, smReady, smReady, nullptr},
    {dv::MCQry, smReady, smReady, diMCQry},
    {dv::ObjInfoQry, smReady, smReady, diObjInfoQry},
    {dv::Disconnect, smEND, smEND, diDisconnect},
    {dv::EndTxn, smReady, smReady, diEndTxn},
    {dv::Ping, smTxn, smTxn, dicuSendPingResp},
    {dv::ObjSetDescQry, smReady, smReady, diObjSetDescQuery},
    {dv::ObjSetQry, smReady, smReady, diObjSetQuery},
    {dv::QryAuthNodes, smReady, smReady, diQryAuthNodes},
    {dv::QryNodes, smReady, smReady, diQryNodes},
    {dv::SignOnThruApi, smTxnSignon, smTxnSignon, diSignOnThruApi},
    {dv::RemoteOpQry, smReady, smReady, diQryRemoteOperations},
    {dv::PolicyInfoQry, smReady, smReady, diPolicyInfoQuery},
    {dv::NodeAccessQry, smReady, smReady, diNodeAccessQuery},
    {dv::SetNodeAccess, smReady, smReady, diSetNodeAccess},
    {dv::VSSQry, smReady, smReady, diVSSQry},
    {dv::QueryDataBase, smReady, smReady, diQueryDatabase},
    {dv::BackupDb, smReady, smReady, diBackupDb},
    {dv::QueryVrnNodes, smReady, smReady, diQueryVrnNodes},
    // Answered (vote 2, 906): a transaction left without its end would keep the GUI
    // waiting for ever.
    {dv::IcInitApp, smReady, smReady, diIcNotAvailable},
    {dv::IcTermApp, smReady, smReady, diIcNotAvailable},
    {dv::IcQryApp, smReady, smReady, diIcNotAvailable},
    {dv::IcQryCfg, smReady, smReady, diIcNotAvailable},
    {dv::IcPerformAction, smReady, smReady, diIcNotAvailable},
    {dv::IcVMFileLevelRestore, smReady, smReady, diIcNotAvailable},
    {dv::VSSQryComponents, smReady, smReady, diVSSQryComponents},
    {dv::Snapshot, smReady, smReady, diSnapshot},
    {dv::SnapshotQry, smReady, smReady, diSnapshotQry},
    {dv::QryADObjects, smReady, smReady, diQryADObjects},
    {dv::CRemovableDrQry, smReady, smReady, diCRemovableDrQry},
    {dv::VSSQryManagedCapacity, smReady, smReady, diVSSQryManagedCapacity},
    {dv::QueryFS, smReady, smReady, diQueryFS},
    {dv::QueryFSInfo, smReady, smReady, diQueryFSInfo},
    {dv::QueryVMInfo, smReady, smReady, diQueryVMInfo},
    {dv::QueryGuestInfo, smReady, smReady, diQueryGuestInfo},
    {dv::StartGuestScan, smReady, smReady, diStartGuestScan},
    {dv::QueryVMInstantInfo, smReady, smReady, diQueryVMInstantInfo},
    {dv::QueryFileLevelRestore, smReady, smReady, diQueryFileLevelRestore},
    {dv::QueryVappInfo, smReady, smReady, diQueryVappInfo},
};

// Reached when diRestore answers DI_RC_ALTERNATE. Further Restore verbs are taken until the
// handler answers 0, which leads back to smReady. Verbs not listed, EndTxn among them, end the
// connection.
const stateEntry_t kTxnRestore[] = {
    {dv::Restore, smReady, smTxnRestore, diRestore},
    {dv::Disconnect, smEND, smEND, diDisconnect},
    {dv::SignOnThruApi, smTxnSignon, smTxnSignon, diSignOnThruApi},
    {dv::Ping, smTxnRestore, smTxnRestore, dicuSendPingResp},
};

// VerUpd leaves for smReady on 0 and stays for another try on DI_RC_ALTERNATE.
const stateEntry_t kVerUpd[] = {
    {dv::VerUpd, smReady, smVerUpd, diVerUpd},
    {dv::BeginVerUpd, smSignonAuth, smVerUpd, diBeginVerUpd},
    {dv::Disconnect, smEND, smEND, nullptr},
};

// A sign-on asked for inside a transaction has its own three states, this one and the two below.
// They resemble the ordinary sign-on states but lead to smTxn instead of smReady, so the open
// transaction goes on afterwards.
const stateEntry_t kTxnSignon[] = {
    {dv::SignOn, smTxnSignonAuth, smTxn, diSignOn},
    {dv::Disconnect, smEND, smEND, nullptr},
};

// Success returns to the open transaction; the alternate answer asks for the update in smTxnVerUpd
// first.
const stateEntry_t kTxnSignonAuth[] = {
    {dv::SignOnAuth, smTxn, smTxnVerUpd, diSignOnAuth},
    {dv::SignOnAuthEx, smTxn, smTxnVerUpd, diSignOnAuth},
    {dv::BeginVerUpd, smTxnSignonAuth, smTxnSignonAuth, diBeginVerUpd},
    {dv::Disconnect, smEND, smEND, nullptr},
};

// Unlike in kVerUpd, BeginVerUpd goes back to the authentication state with either answer.
const stateEntry_t kTxnVerUpd[] = {
    {dv::VerUpd, smTxn, smTxnVerUpd, diVerUpd},
    {dv::BeginVerUpd, smTxnSignonAuth, smTxnSignonAuth, diBeginVerUpd},
    {dv::Disconnect, smEND, smEND, nullptr},
};

// Takes the array by reference so that the compiler supplies its length: kStart gives {3, kStart}.
// An entry added to a table is counted without another change.
template <size_t N>
constexpr stateRow_t row(const stateEntry_t (&e)[N]) {
  // Only the address is kept, so the array must have static storage, as the tables above do.
  return stateRow_t{static_cast<unsigned>(N), e};
}

}  // namespace

// The position in this list is the state number, so the rows must stand in the order of diState_t.
// smEND has no row, since no verb is taken after it.
const stateRow_t stateTab[DI_STATE_ROWS] = {row(kStart),   row(kSignon),      row(kSignonAuth), row(kReady),
                                            row(kTxn),     row(kTxnRestore),  row(kVerUpd),     row(kTxnSignon),
                                            row(kTxnSignonAuth), row(kTxnVerUpd)};

// A linear search in which the first match wins, so a verb listed twice in one row would never
// reach its second entry.
const stateEntry_t* diFindEntry(int state, uint32_t verb) {
  // Refuses smEND too: its value, 10, equals DI_STATE_ROWS and would index past the last row.
  if (state < 0 || state >= DI_STATE_ROWS) return nullptr;
  const stateRow_t& r = stateTab[state];
  for (unsigned i = 0; i < r.count; ++i)
    if (r.entries[i].verb == verb) return &r.entries[i];
  return nullptr;
}

// Expects a verb already received into the GUI session's buffer and a state below smEND. In smTxn,
// a Restore answered with 3002 moves to smTxnRestore and returns 0; the next Restore answered with
// 0 moves to smReady.
int diStateStep(Sess_o* server, Sess_o* gui, int* state, void** data) {
  static const char* const kWho = "diSessionManager";
  const unsigned char* v = gui->sessGetBufferP();
  // The extended form is needed for the trace alone; diVerbCode gets the whole header and finds
  // the code itself.
  const bool ext = v[2] == 8;
  const uint32_t code = diVerbCode(v);
  if (TR_VERBINFO)
    trPrintf(trSrcFile, __LINE__, "%s: curState = %s, verbType = %s, verbLen = %d, verbIsExt = %s, verbSize= %d\n",
             kWho, stateStr[*state], trVerbType(code), static_cast<int>(diVerbLength(v)), ext ? "TRUE" : "FALSE",
             ext ? 12 : 4);
  const stateEntry_t* e = diFindEntry(*state, code);
  // No handler runs and *state keeps its value; the code returned makes diSessionManager end the
  // connection.
  if (e == nullptr) {
    TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "%s: Exiting - PROTOCOL VIOLATION\n", kWho);
    return RC_BAD_VERB;
  }
  // An entry without a handler counts as answered with 0 and takes the next state.
  const int rc = e->handler ? e->handler(server, gui, data) : 0;
  if (rc == DI_RC_ALTERNATE) {
    *state = e->alternate;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: new state is %s%s\n", kWho, stateStr[*state], " (alt)");
    // The alternate answer is no failure, so it becomes 0 and the loop goes on. Only together with
    // smEND is it handed up.
    return *state == smEND ? DI_RC_ALTERNATE : 0;
  }
  *state = e->next;
  // A failure code gets here as well and moves the state. That has no effect in diSessionManager,
  // which ends on a non-zero code before it uses the state again.
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: new state is %s%s\n", kWho, stateStr[*state], "");
  return rc;
}

// State and operation slot are locals, so each connection starts at smStart with an empty slot and
// shares neither with other connections. Every way out goes through end.
int diSessionManager(Sess_o* server, Sess_o* gui) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSessionManager()\n");
  int state = smStart;
  void* data = nullptr;
  // A connection that ends in the middle of a restore ends the restore's objects while
  // its sessions still exist: the thread's own clean-up of the restore key would run
  // after the in-process server session's key has freed that session.
  auto end = [&data](int rc) {
    // An empty slot has tag 0 and passes straight through; a record with another tag is left as it
    // is.
    if (diOpTagOf(data) == DI_OP_RESTORE) diCleanUpRestObjects(data);
    return rc;
  };
  for (;;) {
    unsigned char* v = nullptr;
    // The pointer is not used here: diStateStep fetches the buffer from the session again.
    int rc = diRecv(gui, &v);
    if (rc != 0) {
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: rc from sessRecvVerb() = %d\n", "diSessionManager", rc);
      return end(rc);
    }
    rc = diStateStep(server, gui, &state, &data);
    // With smEND reached, the code is 0 or DI_RC_ALTERNATE; otherwise it is the failure that stops
    // the connection.
    if (rc != 0 || state == smEND) return end(rc);
    // Its first verbs lift the connection's deadline; its sign-on makes it one served.
    if (state != smStart) diConnectionIntroduced();
    // Called again after each verb that leaves the connection in one of these states, not just
    // after the sign-on.
    if (state == smReady || state == smTxn || state == smTxnRestore) diConnectionIdentified();
  }
}
