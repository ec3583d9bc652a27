// The NAS plug-in's stepwise administrative sign-on and verifier update, the NAS
// file-space delete and the table-of-contents load.
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "common/ba/plugin/nas.h"
#include "common/ba/plugin/nasimpl.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// The passwordAccess setting under which nasSignOnAsAdmin sends the node name.
constexpr int kPasswordGenerate = 1;

// The precondition of the four calls that work on the sign-on record. nasSignOnAsAdmin, nasDelete
// and nasLoadToc can run without that record and check only the plug-in.
bool usable(nasObject_t* obj) { return obj && obj->piObj && obj->signOnData; }

// Buffers are copied whole at their fixed size, so a length beyond PI_NAS_AUTH is cut to it,
// whether it comes from the record or from the plug-in.
uint64_t bounded(uint64_t len) { return len > uint64_t{PI_NAS_AUTH} ? uint64_t{PI_NAS_AUTH} : len; }

// A null session, or one that is not a SessionObject, makes the cast yield null and is left
// unchanged without an error.
void setAuthority(Sess_o* sess, uint16_t value) {
  if (auto* s = dynamic_cast<SessionObject*>(sess)) s->sessSetUint16(SESS_ATTR_USERID_AUTHS, value);
}

// The exchange request: the first data always, the second only with two buffers.
void fillExchange(nasObject_t* obj, piNasAuthExchangeIn_t* in) {
  const nasSignOnData* d = obj->signOnData;
  in->structVersion = 1;
  in->handle = obj->piHandle;
  std::memcpy(in->data1, d->auth1, PI_NAS_AUTH);
  piNasSet64(&in->data1Len, bounded(d->auth1Len));
  // With singleBuffer 1 the second data and length are not touched, so the caller must hand in a
  // zeroed request.
  if (d->singleBuffer == 0) {
    std::memcpy(in->data2, d->auth2, PI_NAS_AUTH);
    piNasSet64(&in->data2Len, bounded(d->auth2Len));
  }
  in->singleBuffer = d->singleBuffer;
}

}  // namespace

int nasSignOnAsAdmin(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasSignOnAsAdminIn_t in = {};
  piNasSignOnAsAdminOut_t out = {};
  osSystemInfo_t* sys = dsGetSystemInfo();
  // Without system information the options are built from no arguments. Options that are too long
  // end the sign-on before the plug-in is called.
  int rc = nasBuildOptions(sys ? sys->argc : 0, sys ? sys->argv : nullptr, in.options);
  if (rc != 0) return rc;
  in.structVersion = 1;
  clientOptions* o = obj->sess ? obj->sess->sessGetOptions() : nullptr;
  // In the other password modes clientNodeName stays empty.
  if (o && o->passwordAccess == kPasswordGenerate) nasCopyText(in.clientNodeName, obj->nodeName);
  if (obj->adminName[0]) {
    nasCopyText(in.userName, obj->adminName);
    nasCopyText(in.userPassword, obj->adminPassword);
  }
  nasCopyText(in.applicationType, "KVTNAS");
  // The trace names the user but leaves out the password, which is in the request at this point.
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "nasSignOnAsAdmin(): node %s, owner %s, user %s, type %s\n", in.clientNodeName,
           in.clientOwnerName, in.userName, in.applicationType);
  rc = nasSlot<piNasSignOnAsAdminFn>(obj, PI_NAS_SLOT_SIGNON_AS_ADMIN)(&in, &out);
  // The copy of the password is wiped straight after the call, ahead of the branches, so it is
  // gone on success and failure alike.
  encWipe(in.userPassword, sizeof in.userPassword);
  // An expired password still counts as a sign-on: the authority and handle are kept, and the
  // verifier update calls need that handle. The caller still receives the expired code.
  if (rc == 0 || rc == RC_PSWD_EXPIRED) {
    // The record may point to another session than the object does, so the authority is stored in
    // both.
    if (obj->signOnData) setAuthority(obj->signOnData->sess, out.adminAuthority);
    setAuthority(obj->sess, out.adminAuthority);
    // From here on the object's plug-in calls use the new handle.
    obj->piHandle = out.handle;
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  rc = %d \n", "nasSignOnAsAdmin", rc);
  } else {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  piNasSignOnAsAdmin() failed.  rc = %d \n", "nasSignOnAsAdmin",
             rc);
  }
  return rc;
}

// Sends what the caller put in auth1 and auth2 and stores the replies in answer1 and answer2. On
// failure the earlier answers stay as they were.
int nasSignOnAuthEx(nasObject_t* obj) {
  if (!usable(obj)) return RC_INVALID_PARM;
  piNasAuthExchangeIn_t in = {};
  piNasSignOnAuthExOut_t out = {};
  fillExchange(obj, &in);
  int rc = nasSlot<piNasSignOnAuthExFn>(obj, PI_NAS_SLOT_SIGNON_AUTH_EX)(&in, &out);
  if (rc != 0) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  piNasSignOnAuthEx() failed.  rc = %d\n", "nasSignOnAuthEx", rc);
    return rc;
  }
  nasSignOnData* d = obj->signOnData;
  std::memcpy(d->answer1, out.answer1, PI_NAS_AUTH);
  d->answer1Len = bounded(piNasGet64(out.answer1Len));
  // With a single buffer answer2 and its length keep their previous values.
  if (d->singleBuffer == 0) {
    std::memcpy(d->answer2, out.answer2, PI_NAS_AUTH);
    d->answer2Len = bounded(piNasGet64(out.answer2Len));
  }
  return 0;
}

// Sends auth1 and auth2 again through fillExchange, so the caller must load them with this step's
// data first.
int nasSoAuthResult(nasObject_t* obj) {
  if (!usable(obj)) return RC_INVALID_PARM;
  piNasAuthExchangeIn_t in = {};
  piNasSoAuthResultOut_t out = {};
  fillExchange(obj, &in);
  int rc = nasSlot<piNasSoAuthResultFn>(obj, PI_NAS_SLOT_SO_AUTH_RESULT)(&in, &out);
  nasSignOnData* d = obj->signOnData;
  // Results and dates are stored before rc is looked at, so they change after a failed call too.
  // Because out starts zeroed, fields the plug-in did not fill arrive as zero.
  d->result1 = out.result1;
  d->result2 = out.result2;
  std::memcpy(&d->date1, out.date1, sizeof d->date1);
  // date2 follows the second buffer, while result2 is stored in both modes.
  if (d->singleBuffer == 0) std::memcpy(&d->date2, out.date2, sizeof d->date2);
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  rc = %d\n", "nasSoAuthResult", rc);
  return rc;
}

int nasBeginVerifierUpdate(nasObject_t* obj) {
  if (!usable(obj)) return RC_INVALID_PARM;
  piNasBeginVerifierUpdateIn_t in = {};
  piNasVersionOut_t out = {};
  in.structVersion = 1;
  in.handle = obj->piHandle;
  nasCopyText(in.adminName, obj->adminName);
  // Tells the plug-in who is being authenticated, taken from the session in the sign-on record,
  // not from obj->sess; without one the value is 0.
  in.authWho = obj->signOnData->sess ? obj->signOnData->sess->sessGetUint8(SESS_ATTR_AUTH_WHO) : 0;
  int rc = nasSlot<piNasBeginVerifierUpdateFn>(obj, PI_NAS_SLOT_BEGIN_VERIFIER_UPDATE)(&in, &out);
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  rc = %d\n", "nasBeginVerifierUpdate", rc);
  return rc;
}

// Expects verifier1 and verifier2 with their lengths in the sign-on record. Both are sent whatever
// singleBuffer says.
int nasVerifierUpdate(nasObject_t* obj) {
  if (!usable(obj)) return RC_INVALID_PARM;
  piNasVerifierUpdateIn_t in = {};
  piNasVersionOut_t out = {};
  const nasSignOnData* d = obj->signOnData;
  in.structVersion = 1;
  in.handle = obj->piHandle;
  std::memcpy(in.verifier1, d->verifier1, PI_NAS_AUTH);
  piNasSet64(&in.verifier1Len, bounded(d->verifier1Len));
  std::memcpy(in.verifier2, d->verifier2, PI_NAS_AUTH);
  piNasSet64(&in.verifier2Len, bounded(d->verifier2Len));
  int rc = nasSlot<piNasVerifierUpdateFn>(obj, PI_NAS_SLOT_VERIFIER_UPDATE)(&in, &out);
  // The request holds copies of both verifiers, so all of it is wiped whether or not the call
  // succeeded. The record keeps its own copies.
  encWipe(&in, sizeof in);
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  rc = %d\n", "nasVerifierUpdate", rc);
  return rc;
}

int nasDelete(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasDeleteIn_t in = {};
  piNasVersionOut_t out = {};
  in.structVersion = 1;
  in.handle = obj->piHandle;
  // Only the file-space part of srcSpec is passed on; its path and name play no role. Without a
  // srcSpec the name is empty and the request is still sent.
  nasCopyText(in.fsName, obj->srcSpec ? obj->srcSpec->fs : "");
  in.deleteType = obj->deleteType;
  in.repository = obj->repository;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__,
           "%s  piNasDeleteIn_t structure: \nFilespace Name  = >%s<\nDelete Type     = >%d<\nRepository      = "
           ">%d<\nObjID(hi-lo)    = >%d-%d<\n",
           "nasDelete", in.fsName, static_cast<int>(in.deleteType), in.repository, 0, 0);
  int rc = nasSlot<piNasDeleteFn>(obj, PI_NAS_SLOT_DELETE)(&in, &out);
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  rc = %d\n", "nasDelete", rc);
  return rc;
}

int nasLoadToc(nasObject_t* obj, uint8_t action, LinkedList_t* list, uint32_t* tocSetToken, uint8_t* status,
               uint16_t* abortReasonCode, uint8_t* percentComplete, uint16_t* statusQryDelay, int value) {
  // Every output pointer is required because all are written below without further checks. list
  // may be null and is handed on as it is.
  if (!obj || !obj->piObj || !tocSetToken || !status || !abortReasonCode || !percentComplete || !statusQryDelay)
    return RC_INVALID_PARM;
  piNasLoadTocIn_t in = {};
  piNasLoadTocOut_t out = {};
  in.structVersion = 1;
  in.handle = obj->piHandle;
  in.action = action;
  in.list = list;
  // The token goes both ways: the caller's value is sent, then replaced by the one in the answer,
  // so the same variable can be passed on each call of a load.
  in.tocSetToken = *tocSetToken;
  in.value = value;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "%s  piNasLoadTocIn_t structure: \naction = %u\ntocSetToken = %u\n",
           "nasLoadToc", in.action, in.tocSetToken);
  // The outputs are copied whatever rc says. out starts zeroed, so a call that fails without
  // filling it sets the caller's token, status and progress to 0.
  int rc = nasSlot<piNasLoadTocFn>(obj, PI_NAS_SLOT_LOAD_TOC)(&in, &out);
  *status = out.status;
  *abortReasonCode = out.abortReasonCode;
  *percentComplete = out.percentComplete;
  *statusQryDelay = out.statusQryDelay;
  *tocSetToken = out.tocSetToken;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__,
           "%s  piNasLoadTocOut_t structure: \ntocSetToken = %u\nstatus = %u\nabortReasonCode = %u\n"
           "percentComplete = %u\nstatusQryDelay = %u\n",
           "nasLoadToc", out.tocSetToken, out.status, out.abortReasonCode, out.percentComplete, out.statusQryDelay);
  return rc;
}
