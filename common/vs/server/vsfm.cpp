// The catalog databases' owner.
#include "common/vs/server/vsfm.h"

#include <cstring>
#include <mutex>
#include <new>

#include "common/com/sess.h"
#include "common/opt/optstore.h"
#include "common/pol/polenfrc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/fmdb/fmdbsetting.h"
#include "common/vs/vserver.h"

// Owns the catalog's three databases for the process and guards the use of the object database.
// vsfmForProcess makes the one VSFM, whose constructor finds the staging folder, initialises the
// databases there and builds the policy enforcer on the object database. Failures are kept as
// codes for getInitResult, since the constructor itself cannot report them. A caller that gets 0
// from ObjDbLockAndOpen holds the mutex and must pair it with ObjDbUnlock; any other code means
// there is nothing to unlock.
int vssGetStagingDir(Sess_o* sess, char* out, size_t outSize) {
  if (!out || outSize == 0) return EINVAL;
  out[0] = '\0';
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  if (!o) o = optGetThreadOptionP();
  const int rc = fmDbStagingDir(o ? o->vssAltStagingDir : nullptr, o ? o->clientDir : nullptr, out, outSize);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "vssGetStagingDir returned '%s'\n", out);
  return rc;
}

VSFM::VSFM() {
  nodeProxyDb = new (std::nothrow) fmDbNodeProxyDatabase();
  filespaceDb = new (std::nothrow) fmDbFilespaceDatabase();
  objectDb = new (std::nothrow) fmDbObjectDatabase();
  if (objectDb) objectDb->shareDatabases(nodeProxyDb, filespaceDb);
  stagingRC = vssGetStagingDir(nullptr, staging, sizeof staging);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "FMDB directory [%s]\n", staging);
  if (stagingRC != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "VSFM: the catalog's staging folder cannot be made, rc=%d\n", stagingRC);
    // With no folder nothing is initialised, so each member takes the folder's code and
    // getInitResult and ObjDbLockAndOpen both fail with it.
    nodeProxyInitRC = filespaceInitRC = objectInitRC = policyEnforcerRC = stagingRC;
    return;
  }
  nodeProxyInitRC = nodeProxyDb ? nodeProxyDb->fmDbNodeProxyDbInit(staging, 7, 1) : RC_NO_MEMORY;
  filespaceInitRC = filespaceDb ? filespaceDb->fmDbFSDbInit(staging, 7, 1) : RC_NO_MEMORY;
  objectInitRC = objectDb ? objectDb->fmDbObjDbInit(staging, 7, 1) : RC_NO_MEMORY;
  if (objectInitRC == 0) {
    policyEnforcer = new (std::nothrow) ZccPolicyEnforcer(dataStoreVSDB, objectDb);
    policyEnforcerRC = policyEnforcer ? 0 : RC_NO_MEMORY;
  } else {
    policyEnforcerRC = objectInitRC;
  }
}

VSFM::~VSFM() {
  // The object database uses the other two: it goes first.
  delete objectDb;
  delete nodeProxyDb;
  delete filespaceDb;
  delete policyEnforcer;
}

int VSFM::getInitResult() const {
  for (int rc : {nodeProxyInitRC, filespaceInitRC, objectInitRC, policyEnforcerRC})
    if (rc != 0) return rc;
  return 0;
}

namespace {

// The entry and exit lines of the object database's bracket.
struct EnterExit {
  const char* name;
  // A pointer, so that the destructor traces the value at exit: the callers assign rc in their
  // return statement, before this object is destroyed.
  const int* rc;
  EnterExit(const char* n, const int* r) : name(n), rc(r) {
    TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "VSFM::%s(): Enter.\n", name);
  }
  ~EnterExit() { TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "VSFM::%s(): Exit, rc=%d.\n", name, *rc); }
  EnterExit(const EnterExit&) = delete;
  EnterExit& operator=(const EnterExit&) = delete;
};

}  // namespace

int VSFM::ObjDbLockAndOpen(const char* node) {
  int rc = 0;
  EnterExit trace("ObjDbLockAndOpen", &rc);
  return rc = lockAndOpen(node);
}

int VSFM::lockAndOpen(const char* node) {
  if (!node || !*node) return RC_INVALID_PARM;
  if (!objectDb || objectInitRC != 0) return objectInitRC ? objectInitRC : RC_NO_MEMORY;
  fmDbObjectDatabaseMutex.lock();
  // One object database serves all nodes. Asking for N2 while N1 is open closes N1 first; asking
  // for N1 again skips both this and the open below.
  if (std::strcmp(objDbNodeName, node) != 0 && objectDb->isOpen()) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "ObjDbLockAndOpen closing database for node '%s' and reopening it for node '%s'\n", objDbNodeName, node);
    objectDb->fmDbObjDbClose(0, 0);
    objDbNodeName[0] = '\0';
  }
  // Returns with the mutex still held, as does the successful open at the end.
  if (objectDb->isOpen()) return 0;
  const int rc = objectDb->fmDbObjDbOpen(node, "", 1, 0, 60, 0);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ObjDbLockAndOpen: open for node '%s' rc=%d\n", node, rc);
  if (rc != 0) {
    fmDbObjectDatabaseMutex.unlock();
    return rc;
  }
  // Copies at most 71 characters; the last byte stays zero from the member's initialiser and ends
  // the name.
  std::strncpy(objDbNodeName, node, sizeof objDbNodeName - 1);
  return 0;
}

int VSFM::ObjDbUnlock() {
  int rc = 0;
  EnterExit trace("ObjDbUnlock", &rc);
  fmDbObjectDatabaseMutex.unlock();
  return rc;
}

int VSFM::ObjDbClose() {
  int rc = 0;
  EnterExit trace("ObjDbClose", &rc);
  // The mutex is recursive, so a thread already inside the bracket can close without blocking
  // itself.
  std::lock_guard<std::recursive_mutex> g(fmDbObjectDatabaseMutex);
  if (objectDb && objectDb->isOpen()) objectDb->fmDbObjDbClose(0, 0);
  objDbNodeName[0] = '\0';
  return rc;
}

namespace {

std::mutex gVsfmMutex;

void deleteVsfm(void* p) { delete static_cast<VSFM*>(p); }

}  // namespace

VSFM* VSFM::vsfmForProcess() {
  // Looking up and storing happen under one lock, so two threads cannot each make an owner. An
  // owner whose initialisation failed is stored and returned too.
  std::lock_guard<std::mutex> g(gVsfmMutex);
  if (!GvsAnchorP) return nullptr;
  if (auto* v = static_cast<VSFM*>(GvsAnchorP->get(VS_ANCHOR_CATALOG))) return v;
  auto* v = new (std::nothrow) VSFM();
  if (v) GvsAnchorP->store(VS_ANCHOR_CATALOG, v, 1, deleteVsfm);
  return v;
}
