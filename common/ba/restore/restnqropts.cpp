// The no-query restore's options: the restart options and the options area of the
// request, and the answers to the server's media requests.
#include "common/ba/restore/restnqr.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnqrstream.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuevent.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/filem/fmname.h"
#include "common/fs/fsbackupset.h"
#include "common/fio/fsinfo.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psdelta.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

using namespace nqr;

// ---- Options ----

int InitOptionsInfo(RestorePrivObject_t* obj, RestoreSpec_t* req, RestartOpts_t* opts) {
  if (!obj || !req || !opts) return RC_INVALID_PARM;
  memset(opts, 0, sizeof *opts);
  if (req->pitPresent)
    opts->pitRestDate = req->pitDate;
  else
    dateSetMinusInfinite(&opts->pitRestDate);
  // 255 (and no selection) is sent in the form of this road.
  opts->objType = obj->objectType == kRestorePathDefault || obj->objectType == 0 ? kRestorePathNoQuery
                                                                                 : obj->objectType;
  opts->mountWait = obj->globalData && obj->globalData->tapePrompt == 1 ? 1 : 2;
  opts->includeTopDir = req->filesOnly == 1 ? 0 : 2;
  const uint8_t mode = obj->globalData ? obj->globalData->replaceMode.load() : uint8_t{REPLACE_MODE_PROMPT};
  opts->confirmsRequested = req->ifNewer || mode == REPLACE_MODE_NO ? 1 : 0;
  opts->requestMigrInfo = 0;
  opts->aclInfoRequested = 0;
  clientOptions* co = obj->sess ? obj->sess->sessGetOptions() : nullptr;
  opts->maxTxnByteLimit = co ? static_cast<uint32_t>(co->txnByteLimit / 1024) : 0;
  opts->minFileSize = co ? co->minMigFileSize : 0;
  return 0;
}

int buildOptionsInfo(RestorePrivObject_t* obj, RestoreSpec_t* req, unsigned char* buf, uint32_t* size) {
  if (!obj || !req || !buf || !size || !req->srcFileSpec) return RC_INVALID_PARM;
  memset(buf, 0, NQR_OPTIONS_AREA);
  const uint8_t replace = obj->globalData ? obj->globalData->replaceMode.load() : uint8_t{REPLACE_MODE_PROMPT};
  const uint8_t preserve[] = {0, 1, 2, 3};
  buf[0] = req->preservePath >= 0 && req->preservePath <= 3 ? preserve[req->preservePath] : 1;
  buf[1] = replace;
  buf[2] = req->subdir == 1 ? 1 : 2;
  uint32_t at = 3;
  // One name behind its 2-byte length (terminator included); an empty text gives 0.
  auto put = [&](const char* text, bool always) -> bool {
    const size_t n = text ? strlen(text) : 0;
    if (!always && n == 0) {
      if (NQR_OPTIONS_AREA - at < 2) return false;
      SetTwo(buf + at, 0);
      at += 2;
      return true;
    }
    if (n + 1 > 0xFFFF || NQR_OPTIONS_AREA - at < 2 + n + 1) return false;
    SetTwo(buf + at, static_cast<unsigned short>(n + 1));
    memcpy(buf + at + 2, orEmpty(text), n);
    buf[at + 2 + n] = '\0';
    at += static_cast<uint32_t>(2 + n + 1);
    return true;
  };
  const char* src = fmGetFullName(req->srcFileSpec);
  if (!src) return RC_NO_MEMORY;
  std::string srcName = src;
  std::string destName;
  if (req->destFileSpec) {
    const char* d = fmGetFullName(req->destFileSpec);
    if (!d) return RC_NO_MEMORY;
    destName = d;
    const char delim = req->destFileSpec->dirDelimiter ? req->destFileSpec->dirDelimiter : '/';
    const bool hasName = req->destFileSpec->ll && *req->destFileSpec->ll;
    if (!hasName && (destName.empty() || destName.back() != delim)) destName += delim;
  }
  if (!put(srcName.c_str(), true) || !put(destName.c_str(), false)) return RC_PATH_TOO_LONG;
  if (NQR_OPTIONS_AREA - at < 1) return RC_PATH_TOO_LONG;
  buf[at++] = req->ifNewer ? 1 : 0;
  const char* sub = obj->dcSubPath && *obj->dcSubPath && !req->copyFlag ? obj->dcSubPath : nullptr;
  if (!put(sub, false)) return RC_PATH_TOO_LONG;
  *size = at;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "buildOptionsInfo: final optionsInfoSize in bytes: %d.  Bytes left: %d\n",
           static_cast<int>(at), static_cast<int>(NQR_OPTIONS_AREA - at));
  return 0;
}

namespace {

// Answers to a mount request, and the status message that asks for a backup-set volume.
constexpr uint8_t kMountWait = 1, kMountEnd = 2, kMountSkip = 3, kMountWaitQuiet = 4;

// The path, name, device class and volume of a MediaMount verb (variable fields at 4, 8,
// 12 and 16, data at 20); the device class and volume at most 100 characters each; a
// field the verb does not hold is empty.
struct MountNames {
  std::string hl, ll;
  char devClass[101];
  char volume[101];
};

void mountNames(const RestoreData_t* rd, MountNames* m) {
  const View v{rd->verb, rd->verb ? rd->verbLen : 0};
  char* out[2] = {m->devClass, m->volume};
  for (int i = 0; i < 2; ++i) {
    const unsigned char* p = nullptr;
    unsigned n = 0;
    out[i][0] = '\0';
    if (!rd->verb || !v.var(12 + 4 * i, 20, &p, &n) || !p) continue;
    if (n > 100) n = 100;
    std::memcpy(out[i], p, n);
    out[i][n] = '\0';
  }
  std::string* names[2] = {&m->hl, &m->ll};
  for (int i = 0; i < 2; ++i) {
    const unsigned char* p = nullptr;
    unsigned n = 0;
    names[i]->clear();
    if (rd->verb && v.var(4 + 4 * i, 20, &p, &n) && p)
      names[i]->assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  }
}

// The answer to a mount: the one kept from before, or the user's when asked; a skip of
// the volume remembers it.
int mediaWaitMode(RestorePrivObject_t* o, const char* devClass, const char* volume, bool prompting) {
  int mode = o->mediaWait;
  const bool sameVolume = std::strcmp(devClass, o->mediaDevClass) == 0 && std::strcmp(volume, o->mediaVolume) == 0;
  if (mode == RC_ANS_MEDIA_WAIT || mode == RC_ANS_MEDIA_SKIP || (mode == RC_ANS_MEDIA_SKIP_VOLUME && !sameVolume)) {
    if (prompting) mode = rpCallBack(o, RESTCB_MEDIA_WAIT, 0);
    if (mode != RC_ANS_ABORT && mode != RC_ANS_MEDIA_WAIT_ALL && mode != RC_ANS_MEDIA_SKIP &&
        mode != RC_ANS_MEDIA_SKIP_VOLUME && mode != RC_ANS_MEDIA_SKIP_ALL)
      mode = RC_ANS_MEDIA_WAIT;
    if (mode != RC_ANS_ABORT) o->mediaWait = mode;
    if (mode == RC_ANS_MEDIA_SKIP_VOLUME) {
      std::memcpy(o->mediaDevClass, devClass, sizeof o->mediaDevClass);
      std::memcpy(o->mediaVolume, volume, sizeof o->mediaVolume);
    }
  }
  return mode;
}

}  // namespace

// ---- Media requests of the server ----

int HandleMediaWaitCallBack(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* rd) {
  const bool prompting = o->sess && o->sess->sessGetBool(SESS_ATTR_MOUNT_WAIT);
  return rpAnswerMediaMount(o, rd, prompting, nullptr, req);
}

int rpAnswerMediaMount(RestorePrivObject_t* o, RestoreData_t* rd, bool prompting, bool* skipped,
                       RestoreSpec_t* req) {
  // The record names the mount's object, device class and volume for the prompts; its
  // destination and names are the object's in hand again afterwards.
  struct KeepDestination {
    rCallBackData* cb;
    rCallBackData saved{};
    char *srcHl = nullptr, *srcLl = nullptr, *waitVolume = nullptr, *waitVolume2 = nullptr;
    explicit KeepDestination(rCallBackData* c) : cb(c) {
      if (!cb) return;
      CopyCallBack(&saved, cb);
      srcHl = cb->srcHl;
      srcLl = cb->srcLl;
      waitVolume = cb->waitVolume;
      waitVolume2 = cb->waitVolume2;
    }
    ~KeepDestination() {
      if (!cb) return;
      CopyCallBack(cb, &saved);
      cb->srcHl = srcHl;
      cb->srcLl = srcLl;
      cb->waitVolume = waitVolume;
      cb->waitVolume2 = waitVolume2;
    }
  } keep(o->cbData);
  if (skipped) *skipped = false;
  auto answer = [&](uint8_t a) { return prompting ? cuMediaMountResp(o->sess, a) : 0; };
  if (rd->restartPending && !IsThisTheRestartItem(o, rd)) {
    if (skipped) *skipped = true;
    return answer(kMountSkip);
  }
  MountNames names;
  mountNames(rd, &names);
  struct SpecFree {
    void operator()(fileSpec_t* f) const { fmDeleteFileSpec(f); }
  };
  std::unique_ptr<fileSpec_t, SpecFree> mountDest;  // the destination of an object not in hand
  char* devClass = names.devClass;
  char* volume = names.volume;
  if (rCallBackData* cb = o->cbData) {
    // An object not being written is named by the mount request itself.
    const nqr::Stream* st = gStreamOf(rd);
    if (!(st ? st->open && rd->writeFlag : rd->writeFlag)) {
      cb->srcHl = names.hl.data();
      cb->srcLl = names.ll.data();
      if (req) {
        const fileSpec_t* src = req->srcFileSpec;
        int drc = 0;
        mountDest.reset(SetDestination(req, src && src->fs ? src->fs : "", names.hl.c_str(), nullptr,
                                       names.ll.c_str(), nullptr, src ? src->fsID : 0, 0, o, &drc));
        if (mountDest) {
          cb->destFileSpec = mountDest.get();
          cb->destFs = mountDest->fs;
          cb->destHl = mountDest->hl;
          cb->destLl = mountDest->ll;
        }
      }
    }
    cb->waitVolume = volume;
    cb->waitVolume2 = devClass;
  }
  const int mode = mediaWaitMode(o, devClass, volume, prompting);
  int rc = 0;
  switch (mode) {
    case RC_ANS_ABORT:
      rc = answer(kMountEnd);
      if (rd->handle) rcAbortFileHandle(rd);
      return rc != 0 ? rc : RC_ANS_ABORT;
    case RC_ANS_MEDIA_WAIT_ALL:
      rc = answer(kMountWaitQuiet);
      if (o->sess) o->sess->sessSetBool(SESS_ATTR_MOUNT_WAIT, false);
      break;
    case RC_ANS_MEDIA_SKIP:
    case RC_ANS_MEDIA_SKIP_VOLUME:
    case RC_ANS_MEDIA_SKIP_ALL:
      rc = answer(kMountSkip);
      if (rd->handle) rcAbortFileHandle(rd);
      rd->writeFlag = 0;
      if (skipped) *skipped = true;
      if (rc == 0) {
        const int a = rpCallBack(o, RESTCB_FAILED, RC_SKIP);
        if (a == RC_ANS_ABORT) return a;
        (void)rpCallBack(o, RESTCB_PROGRESS, 0, 0, 0, 3);
      }
      return rc;
    default:
      rc = answer(kMountWait);
      break;
  }
  if (rc != 0) return rc;
  const int a = rpCallBack(o, RESTCB_WAITING, 0);
  return a == RC_CONTINUE || a == 0 ? 0 : a;
}

int HandleGetVolumeCallBack(RestorePrivObject_t* o, RestoreSpec_t*, RestoreData_t* rd) {
  View v{rd->verb, rd->verbLen};
  uint8_t kind = 0, number = 0;
  if (!v.u8(13, &kind) || !v.u8(14, &number)) return RC_PROTOCOL;
  rCallBackData* cb = o->cbData;
  // The answer's name comes back here.
  char name[1280] = "";
  if (cb) {
    cb->volumeAnswer = kind == 1 || kind == 3 ? kind : 2;
    cb->volumeReply = name;
  }
  const int a = rpCallBack(o, NQR_MSG_VOLUME_REQUEST, number);
  if (cb) cb->volumeReply = nullptr;
  // Block sizes and buffer counts: 0 (the server's own) unless the test flags set them.
  uint8_t tuning[16];
  hlVolumeInfo(tuning);
  if (a != RC_CONTINUE) {
    // A volume that is not given is declined with an empty name: the server ends the
    // restore with its code, which this loop still reads.  Ending the loop with the
    // answer instead would lose that end: the object in hand would go unnamed and
    // uncounted, and the volume never said to be short, damaged or missing.
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleGetVolumeCallBack: volume %u declined (%d)\n", number, a);
    return cuSendGetVolumeInfoResp(o->sess, 1, "", tuning, sizeof tuning);
  }
  const uint8_t media = cb && cb->volumeAnswer == 1 ? 2 : 1;
  return cuSendGetVolumeInfoResp(o->sess, media, name, tuning, sizeof tuning);
}
