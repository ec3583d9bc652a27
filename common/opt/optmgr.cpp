// The option manager and the shadow copies of a store.
#include "common/opt/optmgr.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "common/opt/ie/inclexcl.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/opt/base/optutil.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/rc.h"
#include "common/ut/startup.h"
#include "common/ut/trace.h"

// Creates the client's option store and the manager that holds it, reads the options files into a
// store, and copies, restores and deletes stores. new_OptionMgrObject builds the store through
// optmgrInit_opts and publishes it as optionsP; later reads go through optmgrReadoptions, which
// records the file name and passes errors to a hook. For temporary changes a caller takes a copy
// with ouCloneOptions, lets the store change, then calls ouResetOptions and ouDeleteShadowOpts. A
// map guarded by gStateMu links a copy to the block whose client state it shares.
clientOptions* Optmgr_t::optmgrInit_opts() {
  auto* o = new (std::nothrow) clientOptions(clientType);
  if (!o) return nullptr;
  // The constructor cannot return a code, so usable() tells whether the store was built; an
  // unusable one is deleted here and the caller sees only null.
  if (!o->usable()) {
    delete o;
    return nullptr;
  }
  o->optEnvVarInit();
  return o;
}

int Optmgr_t::optmgrNlinit(char* text) {
  nlsReturnInfo_t info{};
  int rc = nlinit(options->language, 10, options->clientDir, clientType, options->dateFormat, options->timeFormat,
                  options->numberFormat, &info, nullptr);
  // On failure the store keeps its language and formats, because info is taken over only after a
  // result of 0.
  if (rc != 0) return rc;
  optmgrTakeNlsInfo(options, info, text);
  return 0;
}

void optmgrTakeNlsInfo(clientOptions* options, const nlsReturnInfo_t& info, char* text) {
  optCopyText(options->language, sizeof options->language, info.language);
  options->dateFormat = info.dateFmt;
  options->timeFormat = info.timeFmt;
  options->numberFormat = info.numberFmt;
  if (text && info.message[0]) optCopyText(text, DS_INIT_MSG_SIZE, info.message);
}

namespace {
int setName(char** slot, const char* name) {
  // The old text is freed before the new one is copied, so name must not point into the slot's own
  // text. A null or empty name just clears the slot.
  if (*slot) zorFree(*slot, trSrcFile, __LINE__);
  *slot = nullptr;
  if (!name || !*name) return 0;
  *slot = optStrDup(name);
  return *slot ? 0 : RC_NO_MEMORY;
}
}  // namespace

int Optmgr_t::optmgrSetOptFileName(const char* name) { return setName(&optFileName, name); }
int Optmgr_t::optmgrSetSysOptFileName(const char* name) { return setName(&sysOptFileName, name); }

int Optmgr_t::optmgrReadoptions(clientOptions* store, int kind, int skip) {
  if (!store) return RC_INVALID_PARM;
  optError* err = new_optError();
  if (!err) return RC_NO_MEMORY;
  char name[1284] = "";
  // Only the user file's remembered name is passed in. For the system file the buffer starts empty
  // and is read back after the call.
  if (kind != OPT_STORE_SYS_FILE && optFileName) optCopyText(name, 1280, optFileName);
  int rc = store->optProcessOptions(kind, name, SRC_FILE, err, skip);
  if (name[0]) setName(kind == OPT_STORE_SYS_FILE ? &sysOptFileName : &optFileName, name);
  // The hook may use err only during the call, since it is deleted right after.
  if (rc != 0 && rc != OPT_RC_FILE_NOT_FOUND && errorHook) errorHook(err);
  delete_optError(err);
  return rc;
}

int Optmgr_t::optmgrRead_opt(clientOptions* store, int skip) {
  int rc = optmgrReadoptions(store, OPT_STORE_USER_FILE, skip);
  // The hook runs whatever the reading returned, so it also sees the store after a missing or
  // failed file.
  if (optionsHook && store) optionsHook(store);
  return rc;
}

int Optmgr_t::optmgrRead_sys(clientOptions* store, int skip) {
  int rc = optmgrReadoptions(store, OPT_STORE_SYS_FILE, skip);
  if (optionsHook && store) optionsHook(store);
  return rc;
}

Optmgr_t* new_OptionMgrObject(cliType_t type, optOverrideHook_t optionsHook, optReportHook_t errorHook) {
  // The zeroed block makes both file names null, which setName relies on when it decides whether
  // to free an old text.
  auto* m = static_cast<Optmgr_t*>(zorCalloc(1, sizeof(Optmgr_t), trSrcFile, __LINE__));
  if (!m) return nullptr;
  m->optionsHook = optionsHook;
  m->errorHook = errorHook;
  m->clientType = type;
  m->options = m->optmgrInit_opts();
  if (!m->options) {
    zorFree(m, trSrcFile, __LINE__);
    return nullptr;
  }
  optionsP = m->options;
  return m;
}

void delete_OptionMgrObject(Optmgr_t* mgr) {
  if (!mgr) return;
  setName(&mgr->optFileName, nullptr);
  setName(&mgr->sysOptFileName, nullptr);
  zorFree(mgr, trSrcFile, __LINE__);
}

void optmgrCleanUpOpt(clientOptions* options) {
  if (!options) return;
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Freeing client options at %p.\n", static_cast<void*>(options));
  delete options;
}

namespace {

void cleanUpThreadOptions(void* options) {
  // Threads may run on the process-wide store itself, so the pointer is compared first; deleting
  // it here would take it from the other threads.
  if (options != static_cast<void*>(optionsP)) optmgrCleanUpOpt(static_cast<clientOptions*>(options));
}

}  // namespace

void optmgrInstallThreadCleanUp() { thrdSetOptionsCleanUp(cleanUpThreadOptions); }

// ---- Shadow copies ---------------------------------------------------------------------

int ouCloneOptions(clientOptions* store, clientOptions** copy) {
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Enter ouCloneOptions()\n");
  int rc = RC_INVALID_PARM;
  if (store && copy) {
    *copy = nullptr;
    rc = RC_NO_MEMORY;
    if (auto* c = new (std::nothrow) clientOptions(*store)) {
      c->shadow = 1;
      // The copy is handed over even when this fails, so the caller has to release it in both
      // cases.
      rc = c->copyOwnedFrom(*store);
      *copy = c;
    }
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Exit ouCloneOptions()\n");
  return rc;
}

namespace {

// Thread copies and the block whose client state each shares.
std::mutex gStateMu;
std::map<const clientOptions*, clientOptions*>& stateOwners() {
  // The map is allocated once and never destroyed, so threads still ending while the process exits
  // can use it.
  static auto* m = new std::map<const clientOptions*, clientOptions*>;
  return *m;
}

}  // namespace

void ouShareClientState(clientOptions* copy, clientOptions* store) {
  if (!copy || !store || copy == store) return;
  // Looked up before the lock is taken, because ouClientStateOf locks the same non-recursive
  // mutex. Storing the final owner keeps the links one step long: if B shares A and C is then
  // shared with B, C maps to A.
  clientOptions* owner = ouClientStateOf(store);
  std::lock_guard<std::mutex> g(gStateMu);
  stateOwners()[copy] = owner;
}

clientOptions* ouClientStateOf(clientOptions* o) {
  if (!o) return nullptr;
  std::lock_guard<std::mutex> g(gStateMu);
  auto it = stateOwners().find(o);
  // A block without an entry holds its own client state.
  return it == stateOwners().end() ? o : it->second;
}

void ouDeleteShadowOpts(clientOptions** copy) {
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Enter ouDeleteShadowOpts()\n");
  if (copy && *copy) {
    {
      std::lock_guard<std::mutex> g(gStateMu);
      // The entry goes before the block is deleted; otherwise a new block at the same address
      // would inherit the old owner.
      stateOwners().erase(*copy);
    }
    delete *copy;
    *copy = nullptr;
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Exit ouDeleteShadowOpts()\n");
}

int ouResetOptions(clientOptions* store, clientOptions* saved) {
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Enter ouResetOptions()\n");
  if (!store || !saved) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Exit ouResetOptions()\n");
    return 0;
  }
  setDateFmt(saved->dateFormat);
  setTimeFmt(saved->timeFormat);
  setNumberFmt(saved->numberFormat);
  // The store's present data may have been replaced while the copy was out: release
  // it, take the saved block, then make the saved data the store's own again.
  optAttachedObject* attached = store->attached;
  // The attached object stays with the store: it is set aside before the release and put back
  // after the assignment, which would overwrite it with the copy's pointer.
  store->attached = nullptr;
  store->releaseOwned();
  store->optFreeSavedErrors();
  delete_InclExclObject(store->includeExclude);
  store->includeExclude = nullptr;
  if (store->sources) zorFree(store->sources, trSrcFile, __LINE__);
  store->sources = nullptr;
  // The LAN-free path's state is the client's, not an option: it outlives the command
  // whose options go.
  const int32_t lanFreeDown = __atomic_load_n(&store->lanFreePathDown, __ATOMIC_ACQUIRE);
  *store = *saved;
  __atomic_store_n(&store->lanFreePathDown, lanFreeDown, __ATOMIC_RELEASE);
  // The assignment also brought over the copy's shadow mark of 1.
  store->shadow = 0;
  // After the assignment both blocks point to the same data. Taking own copies here lets the
  // caller delete saved without harming the store.
  int rc = store->copyOwnedFrom(*saved);
  store->attached = attached;
  if (store == optionsP) store->optFeedFileLayer();
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "==========> Exit ouResetOptions()\n");
  return rc;
}

