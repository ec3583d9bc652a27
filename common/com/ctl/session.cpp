// The session object's making: its policy object, the way its open reaches the session
// requestor, its password routines under GENERATE, and its creation through the session
// layer's table.  Its life cycle is in common/com/sesslife.cpp, its attributes in
// common/com/sessattr.cpp, its verb traffic in common/com/sesstraffic.cpp.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/ba/listen/sessreq.h"
#include "common/com/comm.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/pswdsess.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/mem/mempool.h"
#include "common/pol/polset.h"
#include "common/thrd/mutex.h"
#include "common/com/ctl/tacli.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The server-prompted mode's persistent requestor as the session's open reaches it.
ZccSessionRequestor* persistentRequestor() { return srP != nullptr && srP->isPersistent() ? srP : nullptr; }
int requestorConnection(ZccSessionRequestor* requestor, Comm_p* comm) { return requestor->getConnection(comm, 1); }
const sessRequestorLink_t kRequestorLink = {persistentRequestor, requestorConnection, cuGetNewClientSession};

}  // namespace

// ---- Construction ---------------------------------------------------------------

SessionObject::SessionObject(clientOptions* options, int serverSession)
    : serverSession_(serverSession), options_(options) {
  // Everything the session keeps for its lifetime comes from its pool.
  memPool_ = ZORPCREATE(8);
  if (memPool_ < 0) return;
  lock_ = pkCreateMutex();
  if (lock_ == nullptr) return;
  if (options != nullptr) options->optGetClientType(&clientType_);
  else clientType_ = cliTypeGlobal;
  requestorLink_ = &kRequestorLink;
  policy_ = new_PolicyObject(options);
  policyRelease_ = delete_PolicyObject;
  if (policy_ == nullptr) return;
  num_[SESS_ATTR_STATE] = sUninit;
  // Defaults.
  num_[SESS_ATTR_SESS_TYPE] = 4;
  num_[SESS_ATTR_ID_TYPE] = 2;
  num_[SESS_ATTR_AUTOFS_RENAME] = 2;
  num_[SESS_ATTR_USERID_STATE] = 1;
  num_[SESS_ATTR_PSWD_STATE] = 1;
  num_[SESS_ATTR_CLOSE_ON_NO_PSWD] = 1;
  num_[SESS_ATTR_MAY_FAIL_OVER] = 1;
  num_[SESS_ATTR_AGENT_CLIENT] = clientType_ == ctDICAD || clientType_ == ctDIWebClien || clientType_ == ctDIJavaGUI;
  num_[SESS_ATTR_SESS_MODE] = options != nullptr && options->enableLanFree ? 1 : 0;
  // A program whose server is the local catalog reaches it in-process.
  if (serverSession && options != nullptr && options->optIsSnapriftManager()) localCatalog_ = 1;
  poolCopy(SESS_ATTR_PLATFORM, "SUN SOLARIS");
  if (options != nullptr) setAsNode(options->asNodeName);
  // Client map.
  for (unsigned char bit : clientCapabilityTable) sessSetClientFuncMap(bit);
  if (TEST_DISABLEUNICODEFLAG.on) sessResetClientFuncMap(SESS_CLIENT_FUNC_UNICODE);
  if (options == nullptr || !options->enableArchiveRetentionProtection) sessResetClientFuncMap(SESS_CLIENT_FUNC_ARCH_RETENTION);
  if (options == nullptr || !options->enableSpmRetentionProtection) sessResetClientFuncMap(SESS_CLIENT_FUNC_SPM_RETENTION);
  if ((getEncryptionSupportMap() & 2) == 0) sessResetClientFuncMap(SESS_CLIENT_FUNC_AES);
  sessResetClientFuncMap(SESS_CLIENT_FUNC_RESERVED26);
  sessResetClientFuncMap(SESS_CLIENT_FUNC_RESERVED27);
  // ENCRYPTKEY GENERATE: a random encryption-key password (59 characters).
  if (options != nullptr && options->encryptKey == 2) {
    char generated[64] = {};
    if (pswdFGeneratePswd(generated) == 0) {
      char key[60] = {};
      memcpy(key, generated, 59);
      sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, key);
      encWipe(key, sizeof key);
    }
    encWipe(generated, sizeof generated);
  }
  // The hook table's defaults.
  sessHookTable_t hooks = sessGetDefaultHooks();
  getPassword = hooks.getPassword;
  promptPassword = hooks.defaultGetPassword;
  pswdEncrypt = hooks.pswdEncrypt;
  pswdDecrypt = hooks.pswdDecrypt;
  pswdExpired = hooks.pswdExpired;
  negotiate = hooks.negotiate;
  hookSpare = hooks.spare;
  // Own verb buffer and communication object.
  ownBuf_ = static_cast<unsigned char*>(mpAlloc(memPool_, VB_BUFFER_SIZE));
  if (ownBuf_ == nullptr) return;
  comm_ = commNewCommMethod(memPool_);
  if (comm_ == nullptr) return;
  // PASSWORDACCESS GENERATE.
  if (options != nullptr && options->passwordAccess == 1) sessSetPswdFuncs();
  if (!registerInTable()) return;
  constructed_ = true;
}

void SessionObject::sessSetPswdFuncs() {
  if (psGetpswdA()) {
    getPassword = pswdFGetPassword;
  } else {
    psPtrsInitTCA(this);
    num_[SESS_ATTR_TRUSTED_AGENT] = 1;
  }
}

// ---- Creation through the session layer's table ---------------------------------

namespace {

Sess_o* newSessionObjectImpl(clientOptions* options, int serverSession) {
  SessionObject* s = new (std::nothrow) SessionObject(options, serverSession);
  if (s != nullptr && !s->constructed()) {
    delete s;
    s = nullptr;
  }
  return s;
}

void deleteSessionObjectImpl(Sess_o*& session) {
  SessionObject* s = static_cast<SessionObject*>(session);
  SessionObject::release(s);
  session = s;
}

}  // namespace

void sessInstallSessionObject() {
  sessLayerFuncs_t f = sessGetLayerFuncs();
  f.newSessionObject = newSessionObjectImpl;
  f.deleteSessionObject = deleteSessionObjectImpl;
  sessInstallLayerFuncs(&f);
}
