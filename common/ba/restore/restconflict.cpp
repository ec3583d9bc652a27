// Conflict prompts and replace modes of a restore.
#include "common/ba/restore/restconflict.h"

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restwrite.h"
#include "common/dc/dcreslst.h"
#include "common/filem/fmname.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

int rcStatusMsg(RestorePrivObject_t* obj, int kind, int code, uint64_t amount, double seconds, int flag) {
  return rpCallBack(obj, kind, code, amount, seconds, flag);
}

uint8_t rcReplaceMode(RestorePrivObject_t* obj) {
  return obj && obj->globalData ? obj->globalData->replaceMode.load()
                                : uint8_t{REPLACE_MODE_PROMPT};
}
void rcSetReplaceMode(RestorePrivObject_t* obj, uint8_t mode) {
  if (obj && obj->globalData) obj->globalData->replaceMode.store(mode);
}
uint8_t rcOverwriteMode(RestorePrivObject_t* obj) {
  return obj && obj->globalData ? obj->globalData->overwriteMode.load()
                                : uint8_t{OVERWRITE_MODE_CREATE};
}
void rcSetOverwriteMode(RestorePrivObject_t* obj, uint8_t mode) {
  if (obj && obj->globalData) obj->globalData->overwriteMode.store(mode);
}

void rcRecordObject(RestorePrivObject_t* obj, RestoreData_t* data) {
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  if (!cb || !data) return;
  cb->objAttrib = &data->attrib;
  if (fileSpec_t* d = data->destSpec) {
    cb->destFs = d->fs;
    cb->destHl = d->hl;
    cb->destLl = d->ll;
    cb->destFileSpec = d;
  }
}

void rcSetOverWrite(RestorePrivObject_t* obj) {
  const uint8_t standing = rcReplaceMode(obj);
  rcSetOverwriteMode(obj, standing == REPLACE_MODE_YES   ? OVERWRITE_MODE_REPLACE
                          : standing == REPLACE_MODE_ALL ? OVERWRITE_MODE_RESET_RO
                                                       : OVERWRITE_MODE_CREATE);
}

namespace {

// The answers the access-denied and the in-use prompts share: 0 with the object's
// write state and the modes set, or the answer to return.
int accessAnswer(RestorePrivObject_t* obj, RestoreData_t* data, int answer, bool inUse) {
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  switch (answer) {
    case RC_ANS_ABORT:
      data->writeFlag = 0;
      return RC_ANS_ABORT;
    case RC_CONTINUE:
    case RC_ANS_SKIP:
      data->writeFlag = 0;
      data->failed = 1;
      data->deniedSkip = 1;
      return RC_SKIP;
    case RC_ANS_YES_ALL:
      rcSetReplaceMode(obj, REPLACE_MODE_ALL);
      [[fallthrough]];
    case RC_ANS_RETRY:
      if (inUse && cb) cb->inUseRetried = 1;
      rcSetOverwriteMode(obj, OVERWRITE_MODE_RESET_RO);
      return RC_ANS_RETRY;
    case RC_ANS_NO_ALL:
      // This object is skipped as every later denied one is: each is not restored.
      if (cb) cb->noneAnswer = 1;
      rcSetOverwriteMode(obj, OVERWRITE_MODE_CREATE);
      data->writeFlag = 0;
      data->failed = 1;
      data->deniedSkip = 1;
      return RC_SKIP;
    default:
      return answer;
  }
}

}  // namespace

int rcHandleAccessCallBack(RestorePrivObject_t* obj, RestoreSpec_t*, RestoreData_t* data) {
  rcRecordObject(obj, data);
  if (obj && obj->cbData) obj->cbData->inUse = 0;
  return accessAnswer(obj, data, rcStatusMsg(obj, RESTCB_ACCESS, RC_ACCESS_DENIED), false);
}

// A retry opens a busy file again the normal way: it is not diverted to a temporary
// name for a replacement at reboot, as this platform has no replacement at reboot and
// the diverted data would never be put in place.
int rcHandleInUseCallBack(RestorePrivObject_t* obj, RestoreSpec_t*, RestoreData_t* data) {
  rcRecordObject(obj, data);
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  if (cb) cb->inUse = 1;
  const int answer =
      cb && cb->action == REPLACE_MODE_ALL ? RC_ANS_YES_ALL : rcStatusMsg(obj, RESTCB_ACCESS, RC_ACCESS_DENIED);
  return accessAnswer(obj, data, answer, true);
}

int rcHandleFileExistsCallBack(RestorePrivObject_t* obj, RestoreSpec_t*, RestoreData_t* data) {
  rcRecordObject(obj, data);
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  int answer;
  if (data->subFile && !data->isBase) {
    // The second half of a pair follows the answer given for the first: replaced unless
    // the first was declined.
    answer = data->pair && data->pair->notReplaced ? RC_ANS_NO : RC_ANS_YES;
  } else {
    if (cb) cb->promptFlag = cb->action == REPLACE_MODE_PROMPT ? 1 : 0;
    answer = rcStatusMsg(obj, RESTCB_FILE_EXISTS, RC_EXISTS);
    if (cb) cb->promptFlag = 0;
  }
  if (data->subFile && data->isBase && data->pair) {
    data->pair->callerArg2 = 1;  // answered
    data->pair->notReplaced = answer == RC_ANS_YES || answer == RC_ANS_YES_ALL ? 0 : 1;
  }
  switch (answer) {
    case RC_ANS_YES:
      rcSetOverwriteMode(obj, OVERWRITE_MODE_REPLACE);
      data->writeFlag = 1;
      return 0;
    case RC_ANS_YES_ALL:
      rcSetOverwriteMode(obj, OVERWRITE_MODE_REPLACE);
      rcSetReplaceMode(obj, REPLACE_MODE_YES);
      if (cb) cb->action = REPLACE_MODE_YES;
      data->writeFlag = 1;
      return 0;
    case RC_ANS_NO_ALL:
      rcSetOverwriteMode(obj, OVERWRITE_MODE_CREATE);
      rcSetReplaceMode(obj, REPLACE_MODE_NO);
      if (cb) cb->action = 0;
      [[fallthrough]];
    case RC_ANS_NO:
      data->skipped = 1;
      return RC_SKIP;
    case RC_ANS_ABORT:
      data->writeFlag = 0;
      return RC_ANS_ABORT;
    default:
      data->writeFlag = 0;
      return RC_SKIP;
  }
}

int rcHandleDiskFullCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data, int code) {
  rcRecordObject(obj, data);
  const int answer = data->statusMsgs ? rcStatusMsg(obj, RESTCB_DISK_FULL, code) : code;
  if (answer == RC_ANS_ABORT) {
    data->writeFlag = 0;
    return RC_ANS_ABORT;
  }
  if (answer == RC_ANS_RETRY) {
    // Data from an object set cannot be asked for again.
    if (req && req->objectSetName) {
      data->writeFlag = 0;
      return code;
    }
    return RC_ANS_RETRY;
  }
  if (answer == RC_DISK_FULL || answer == RC_DISK_FULL2) return answer;
  // Skipped at the question, which counted the object and named it: not reported again.
  data->writeFlag = 0;
  data->skipped = 1;
  if (answer == RC_ANS_SKIP) {
    rcAbortFileHandle(data);
    return RC_SKIP;
  }
  return RC_ANS_SKIP;
}

int rcHandleTooManyLinksCallBack(RestorePrivObject_t* obj, RestoreSpec_t*, RestoreData_t* data) {
  rcRecordObject(obj, data);
  const int answer = data->statusMsgs ? rcStatusMsg(obj, RESTCB_TOO_MANY_LINKS, RC_TOO_MANY_LINKS) : RC_TOO_MANY_LINKS;
  if (answer == RC_TOO_MANY_LINKS) return answer;
  data->writeFlag = 0;
  if (answer == RC_ANS_ABORT) return RC_ANS_ABORT;
  data->skipped = 1;
  if (answer == RC_ANS_SKIP) {
    rcAbortFileHandle(data);
    return RC_SKIP;
  }
  return RC_ANS_SKIP;
}

int rcHandleReopenCallBack(Sess_o*, uint8_t event, void* arg, const char* text) {
  auto* obj = static_cast<RestorePrivObject_t*>(arg);
  const int kind = event >= 1 && event <= 5 ? RESTCB_REOPEN_FIRST + event - 1 : 0;
  if (obj && obj->cbData) obj->cbData->reopenText = const_cast<char*>(text);
  const int answer = rcStatusMsg(obj, kind, 0);
  if (obj && obj->cbData) obj->cbData->reopenText = nullptr;
  return answer;
}
