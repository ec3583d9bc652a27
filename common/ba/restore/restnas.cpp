#include "common/ba/restore/restnas.h"

#include "common/ba/plugin/nas.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restobj.h"
#include "common/fio/attrib.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// The NAS source: its file space, or the path "/NAS" when that cannot be set, and the
// file name "/IMAGE": 0 or the setter's code.
int sourceName(fileSpec_t* to, const char* fs) {
  int rc = fmSetFileSpace(to, fs ? fs : "");
  if (rc != 0) rc = fmSetPathName(to, "/NAS");
  if (rc == 0) rc = fmSetFileName(to, "/IMAGE");
  return rc;
}

// The NAS destination: file space, "/NAS", "/IMAGE": 0 or the setter's code.
int destName(fileSpec_t* to, const char* fs) {
  int rc = fmSetFileSpace(to, fs ? fs : "");
  if (rc == 0) rc = fmSetPathName(to, "/NAS");
  if (rc == 0) rc = fmSetFileName(to, "/IMAGE");
  return rc;
}

void release(nasObject_t* nas, RestoreSpec_t* req) {
  nasClose(nas);
  delete_NasObject(nas);
  req->operationObject = nullptr;
}

}  // namespace

int DoNasRestore(void* restoreObj, RestoreSpec_t* req) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  // Without them the routine would dereference null.
  if (!o || !req) return RC_INVALID_PARM;
  auto* nas = static_cast<nasObject_t*>(req->operationObject);
  // A request that carries no NAS object would be dereferenced null.
  if (!nas) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DoNasRestore(): the request carries no NAS object\n");
    return RC_UNEXPECTED;
  }
  nas->inactive = req->inactive;
  auto* rcb = static_cast<rCallBackData*>(ZORCALLOC(1, sizeof(rCallBackData)));
  auto* attrib = static_cast<Attrib*>(ZORCALLOC(1, sizeof(Attrib)));
  if (!rcb || !attrib) {
    if (rcb) ZORFREE(rcb);
    if (attrib) ZORFREE(attrib);
    return RC_NO_MEMORY;
  }
  const char* src = req->srcFileSpec ? req->srcFileSpec->fs : nullptr;
  const char* dst = req->destFileSpec && req->destFileSpec->fs ? req->destFileSpec->fs : src;
  if (sourceName(nas->srcSpec, src) != 0 || destName(nas->dstSpec, dst) != 0) {
    release(nas, req);
    ZORFREE(rcb);
    ZORFREE(attrib);
    return RC_NO_MEMORY;
  }
  rpSetupNasRCBData(nas, rcb);
  rpRCBNames names;
  names.keep(rcb);
  attrib->client = 3;
  rcb->objAttrib = attrib;
  nasSetRCallback(nas, o->callback, o->userData, rcb);
  nas->restoreStarted = 1;
  nas->inactive = req->inactive;
  // The pick's failure is the request's, though the callback counted it too: with 0 the
  // agent's GUI would be told a restore that did not happen succeeded.
  const int rc = nasRestorePick(nas);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DoNasRestore(): %s -> %s, rc %d\n", src ? src : "", dst ? dst : "", rc);
  // The pick entries live in the request's pool and go with it.
  nas->fileList = nullptr;
  release(nas, req);
  ZORFREE(rcb);
  ZORFREE(attrib);
  return rc;
}
