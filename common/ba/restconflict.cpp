// Conflict prompts and replace modes of a restore.
#include "common/ba/restconflict.h"

#include "common/ba/restobj.h"
#include "common/ba/restroad.h"

// Works out the overwrite mode from the replace mode and stores it, so it has to run again after
// replaceMode changes; nothing here keeps the two in step. A null object or one without global
// data is left alone.
void rcSetOverWrite(RestorePrivObject_t* obj) {
  ZccRestoreGlobalData* g = obj ? obj->globalData : nullptr;
  if (!g) return;
  // RC_REPLACE_YES and RC_REPLACE_ALL have modes of their own, and any other value falls to
  // RC_OVERWRITE_CREATE, the outcome for a replace mode not named here.
  g->overwriteMode = g->replaceMode == RC_REPLACE_YES   ? RC_OVERWRITE_REPLACE
                     : g->replaceMode == RC_REPLACE_ALL ? RC_OVERWRITE_RESET_RO
                                                        : RC_OVERWRITE_CREATE;
}
int rcHandleAccessCallBack(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*) {
  return rpNotBuilt("rcHandleAccessCallBack");
}
int rcHandleInUseCallBack(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*) {
  return rpNotBuilt("rcHandleInUseCallBack");
}
int rcHandleFileExistsCallBack(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*) {
  return rpNotBuilt("rcHandleFileExistsCallBack");
}
int rcHandleDiskFullCallBack(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*, int) {
  return rpNotBuilt("rcHandleDiskFullCallBack");
}
int rcHandleTooManyLinksCallBack(RestorePrivObject_t*, RestoreSpec_t*, RestoreData_t*) {
  return rpNotBuilt("rcHandleTooManyLinksCallBack");
}
int rcHandleReopenCallBack(Sess_o*, uint8_t, void*, const char*) { return rpNotBuilt("rcHandleReopenCallBack"); }
