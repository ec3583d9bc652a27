#include "plugin/image/common/imgsnap.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"
#include "plugin/image/common/imgname.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgthrd.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"

namespace {

void snapMessage(SharedUtil* util, const char* insert) {
  char text[8192];
  imgNlsMessage(util, 1259, insert, text, sizeof text);
}

void* slot(CtrlObject* c, int i) { return c->snapObj ? c->snapObj->functions.slot[i] : nullptr; }

// A call without the plug-in object: message 1259 says so (the call answers 4103).
bool noSnapObject(CtrlObject* c, SharedUtil* util) {
  if (c != nullptr && c->snapObj != nullptr) return false;
  snapMessage(util, "piSnapObjP is not init");
  return true;
}

// The data record of the pre-start, start and post-start calls: its area begins with a
// 16-bit version 1 in the host's byte order.
imgSnapData snapData() {
  imgSnapData data{};
  data.version = 2;
  const uint16_t one = 1;
  std::memcpy(data.area, &one, sizeof one);
  return data;
}

// A call repeated while the plug-in answers busy (29), at most 3 more times.
template <typename F>
int busyRetry(F call) {
  int rc = call();
  for (int n = 0; rc == 29 && n < 3; ++n) {
    sleep(psPlatform().busyRetrySeconds);
    rc = call();
  }
  return rc;
}

// The mapped code of a snapshot call, message 1259 with the entry's name when it failed.
int16_t mapped(int snapRc, const char* entry, SharedUtil* util) {
  int16_t rc = imgMapSnapshotRc(snapRc, util);
  if (rc != 0) snapMessage(util, entry);
  return rc;
}

char* copyOrNull(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  return strdup(text);
}

}  // namespace

int16_t imgCreateSnapshotPlugin(CtrlObject* c, SharedUtil* util) {
  if (c == nullptr) return IMG_RC_NO_MEMORY;
  if (c->snapProvider == PI_SNAP_PROVIDER_NONE) return 0;
  if (util == nullptr) {
    imgPlainTrace("imgCreateSnapshotPlugin(): no service interface");
    return IMG_RC_NO_SNAPSHOT;
  }
  int rc = 0;
  c->snapObj = util->suCreatePluginObj(PI_TYPE_SNAPSHOT, &rc);
  if (c->snapObj == nullptr) {
    imgPlainTrace("imgCreateSnapshotPlugin(): no snapshot plug-in, rc %d", rc);
    return rc != 0 ? static_cast<int16_t>(rc) : int16_t{IMG_RC_NO_SNAPSHOT};
  }
  return 0;
}

int16_t PrepareSnapshotOptions(kvtSnapshotOptions_t* o, CtrlObject*, const piImgSendIn* in) {
  std::memset(o, 0, sizeof *o);
  o->version = 2;
  o->cacheSize = in->cacheSize;
  o->cacheLocation = copyOrNull(in->cacheLoc);
  o->preCommand = in->preSnapBlocked == 1 ? nullptr : copyOrNull(in->preSnap);
  o->postCommand = in->postSnapBlocked == 1 ? nullptr : copyOrNull(in->postSnap);
  o->idleWait = in->FsIdleWait;
  o->idleWaitMin = in->FsIdleWaitMin;
  o->idleWaitMinSet = in->FsIdleMinSet;
  o->idleRetries = in->FsIdleRetries;
  o->fixed16 = 16;
  return 0;
}

int16_t InitializeSnapshot(CtrlObject* c, lvAttrib* attr, const piImgSendIn* in, SharedUtil* util) {
  if (c == nullptr) return IMG_RC_NO_MEMORY;
  if (c->snapObj == nullptr) {
    snapMessage(util, "piSnapObjP is not init");
    return IMG_RC_INTERNAL;
  }
  c->snapSetHandle = c->snapHandle = 0;
  c->snapSetNeedsTerminating = c->snapNeedsTerminating = c->snapActive = 0;
  // The name handed over: the volume itself for a raw volume, else its device (the one
  // the volume layer found stays when the tables know no other).
  imgStrCopy(c->snapVolume, sizeof c->snapVolume, attr->devName);
  int16_t rc = psGetVolNameToSnapshot(attr->fsName, c->snapVolume, attr);
  if (rc != 0) {
    snapMessage(util, "psGetVolNameToSnapshot");
    return rc;
  }
  CleanSnapVolList(c);
  kvtSnapshotOptions_t opts;
  rc = PrepareSnapshotOptions(&opts, c, in);
  if (rc != 0) {
    snapMessage(util, "PrepareSnapshotOptions");
    return rc;
  }
  c->snapVolList = static_cast<imgSnapVolEntry*>(calloc(1, sizeof(imgSnapVolEntry)));
  if (c->snapVolList != nullptr) {
    c->snapVolCount = 1;
    c->snapVolList->volume = strdup(c->snapVolume);
    c->snapVolList->size = c->snapProvider == 6 ? 0 : d64Value(attr->size);
    c->snapVolList->cacheLocation = opts.cacheLocation ? strdup(opts.cacheLocation) : nullptr;
    c->snapVolList->cacheSize = opts.cacheSize;
  }
  if (c->snapVolList == nullptr || c->snapVolList->volume == nullptr ||
      (opts.cacheLocation != nullptr && c->snapVolList->cacheLocation == nullptr)) {
    CleanSnapVolList(c);
    free(opts.cacheLocation);
    free(opts.preCommand);
    free(opts.postCommand);
    return IMG_RC_NO_MEMORY;
  }
  imgSnapVolEntry& vol = c->snapVolList[0];
  bool useSet = in->snapFlag2 == 1;
  auto initSet = reinterpret_cast<snapInitSetFn>(slot(c, SNAP_SLOT_INITIALIZE_SET));
  auto init = reinterpret_cast<snapInitFn>(slot(c, SNAP_SLOT_INITIALIZE));
  char setName[2305] = "";
  uint8_t out72[72] = {};
  if (useSet && initSet) {
    rc = mapped(busyRetry([&] { return initSet(setName, out72, 0, &c->snapSetHandle); }), "kvtInitializeSnapshotSet",
                util);
    if (rc == 0) c->snapSetNeedsTerminating = 1;
  }
  if (rc == 0) {
    rc = init ? mapped(busyRetry([&] { return init(&vol, &opts, 0, &c->snapHandle, c->snapSetHandle); }),
                       "kvtInitializeSnapshot", util)
              : int16_t{IMG_RC_INTERNAL};
    if (rc == 4153) {
      char insert[1100];
      std::snprintf(insert, sizeof insert, "SNAPSHOTCACHELocation (%s)",
                    opts.cacheLocation ? opts.cacheLocation : "<default>");
      snapMessage(util, insert);
    }
    if (rc == 0) c->snapNeedsTerminating = 1;
  }
  if (rc == 0 && useSet && initSet)
    rc = mapped(busyRetry([&] { return initSet(setName, out72, 1, &c->snapSetHandle); }), "kvtInitializeSnapshotSet",
                util);
  free(opts.cacheLocation);
  free(opts.preCommand);
  free(opts.postCommand);
  return rc;
}

int16_t PreStartSnapshot(CtrlObject* c, lvAttrib*, SharedUtil* util) {
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto pre = reinterpret_cast<snapDataFn>(slot(c, SNAP_SLOT_PRE_START));
  if (pre == nullptr) return IMG_RC_INTERNAL;
  imgSnapData data = snapData();
  int16_t rc = imgMapSnapshotRc(pre(c->snapHandle, &data), util);
  if (rc == 4193) imgPlainTrace("StartSnapshot(): PreSnapshotCmd failed with rc = %d; Stopping operation ", data.commandRc);
  else if (rc != 0) snapMessage(util, "kvtPreStartSnapshot");
  return rc;
}

int16_t StartSnapshot(CtrlObject* c, lvAttrib* attr, const piImgSendIn* in, SharedUtil* util, piImgCallBackFn cb) {
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto start = reinterpret_cast<snapDataFn>(slot(c, SNAP_SLOT_START));
  if (start == nullptr) return IMG_RC_INTERNAL;
  c->snapActive = 0;
  imgSnapData data = snapData();
  int16_t rc = 0;
  if (in->snapFlag2 == 1 && c->snapSetHandle != 0)
    rc = mapped(busyRetry([&] { return start(c->snapSetHandle, &data); }), "kvtStartSnapshot", util);
  if (rc == 0 && psNeedsSnapshotCallbackThread() && StartCallbackThread(c, util, attr, in, cb) != 0) {
    snapMessage(util, "Unable to start CallbackThread");
    return IMG_RC_SNAP_OTHER;
  }
  if (rc == 0) rc = imgMapSnapshotRc(busyRetry([&] { return start(c->snapHandle, &data); }), util);
  if (rc == 4200) {
    imgShowMessage(cb, c->handle, in->cbStyle, in->imgP, 1795, attr->fsName);
    return rc;
  }
  if (rc != 0) {
    snapMessage(util, "kvtStartSnapshot");
    return rc;
  }
  c->snapActive = 1;
  const char* snapVol = reinterpret_cast<const char*>(data.area + 2);
  if ((!psNeedToSendObf() || in->snapFlag1 == 1) && imgFieldLen(snapVol, sizeof data.area - 2) > 0 &&
      imgFieldTerminated(snapVol, sizeof data.area - 2)) {
    imgStrCopy(attr->devName, LV_NAME_LEN, snapVol);
    attr->snapshot = 1;
  }
  return 0;
}

int16_t PostStartSnapshot(CtrlObject* c, SharedUtil* util, piImgCallBackFn cb, const piImgSendIn* in, int failed) {
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto post = reinterpret_cast<snapDataFn>(slot(c, SNAP_SLOT_POST_START));
  if (post == nullptr) return IMG_RC_INTERNAL;
  imgSnapData data = snapData();
  data.failed = failed;
  int16_t rc = imgMapSnapshotRc(post(c->snapHandle, &data), util);
  if (rc == 4194) {
    imgPlainTrace("PostStartSnapshot(): PostSnapshotCmd finished with rc = %d; Continuing... ", data.commandRc);
    imgShowMessage(cb, c->handle, in->cbStyle, in->imgP, 1200, c->snapVolume);
    return 0;
  }
  if (rc != 0) snapMessage(util, "kvtPostStartSnapshot");
  return rc;
}

int16_t EndSnapshot(CtrlObject* c, SharedUtil* util) {
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto end = reinterpret_cast<snapEndFn>(slot(c, SNAP_SLOT_END));
  if (end == nullptr) return IMG_RC_INTERNAL;
  int16_t rc = mapped(end(c->snapHandle, 0), "kvtEndSnapshot", util);
  c->snapActive = 0;
  return rc;
}

int16_t TerminateSnapshot(CtrlObject* c, SharedUtil* util) {
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto term = reinterpret_cast<snapTermFn>(slot(c, SNAP_SLOT_TERMINATE));
  if (term == nullptr) return IMG_RC_INTERNAL;
  int16_t rc = mapped(term(c->snapHandle, util), "kvtTerminateSnapshot", util);
  c->snapNeedsTerminating = 0;
  if (psNeedsSnapshotCallbackThread() && c->snapStatus != nullptr) {
    // The status thread reports the end of the snapshot: wait for it, at most 20 looks
    // (none when no thread runs, as after a failure before the start).
    int status = __atomic_load_n(&c->snapStatus->status, __ATOMIC_ACQUIRE);
    for (int look = 0; look < 20 && status == 0 && c->snapThreadLive.load() != 0; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(psPlatform().statusPollMs));
      status = __atomic_load_n(&c->snapStatus->status, __ATOMIC_ACQUIRE);
    }
    if (status == 0 && c->snapThreadLive.load() != 0) {
      imgPlainTrace("TerminateSnapshot(): the status thread reported no end");
      c->snapThreadStop.store(1);
    }
    int16_t threadRc = imgMapSnapshotRc(__atomic_load_n(&c->snapStatus->snapRc, __ATOMIC_RELAXED), util);
    if (rc == 0) rc = threadRc;
  }
  if (c->snapStatus) {
    // As whole values: a status thread that did not end may still write them.
    c->snapStatus->version = 1;
    __atomic_store_n(&c->snapStatus->snapRc, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&c->snapStatus->status, 0, __ATOMIC_RELEASE);
  }
  return rc;
}

int16_t TerminateSnapshotSet(CtrlObject* c, SharedUtil* util) {
  if (c == nullptr) return IMG_RC_INTERNAL;
  // Nothing to end without a set: every snapshot backup ends its set, and terminating a
  // set handle never made would fail every backup made without one.
  if (!c->snapSetNeedsTerminating) return 0;
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto term = reinterpret_cast<snapTermFn>(slot(c, SNAP_SLOT_TERMINATE));
  if (term == nullptr) return IMG_RC_INTERNAL;
  int16_t rc = mapped(term(c->snapSetHandle, util), "kvtTerminateSnapshot", util);
  c->snapSetNeedsTerminating = 0;
  return rc;
}

int16_t GetSnapshotOBFFileSize(const char* name, uint64_t* size) {
  if (name == nullptr || size == nullptr) return IMG_RC_NO_MEMORY;
  if (name[0] == '\0') return 4170;
  ImgFileHandle h;
  psInitFileHandle(&h);
  h.openFlags = IMG_OPEN_READ;
  int16_t rc = psOpen(name, &h, 1, 0);
  if (rc != 0) return rc;
  struct stat st;
  if (fstat(h.fd, &st) != 0) rc = img::TransErrno(errno, "GetSnapshotOBFFileSize");
  else *size = static_cast<uint64_t>(st.st_size);
  psClose(&h);
  return rc;
}

int16_t GetSnapshotOBFInfo(CtrlObject* c, SharedUtil* util) {
  if (noSnapObject(c, util)) return IMG_RC_INTERNAL;
  auto obf = reinterpret_cast<snapObfFn>(slot(c, SNAP_SLOT_OBF_INFO));
  if (obf == nullptr) return IMG_RC_INTERNAL;
  imgObfInfo info{};
  info.version = 1;
  int16_t rc = mapped(obf(c->snapHandle, &info), "kvtOBFGetInfo", util);
  if (rc != 0) return rc;
  std::memcpy(c->obfHeader, info.header, sizeof c->obfHeader);
  imgExtHdr hdr;
  if (info.header[0] != IMG_EXTHDR_EYE || info.header[1] != IMG_EXTHDR_VERSION ||
      imgParseExtHdr(info.header, sizeof info.header, &hdr) != 0) {
    imgPlainTrace("GetSnapshotOBFInfo(): Version/Magic mismatch");
    imgPlainTrace("GetSnapshotOBFInfo(): Curr Version (%d) /i OBI Version (%d)", IMG_EXTHDR_VERSION, info.header[1]);
    snapMessage(util, "obfExtListHdr mismatch");
    return IMG_RC_INTERNAL;
  }
  if (hdr.count == 0) return 4139;
  imgStrCopy(c->obiName, sizeof c->obiName, info.obiName);
  imgStrCopy(c->obdName, sizeof c->obdName, info.obdName);
  rc = GetSnapshotOBFFileSize(c->obdName, &c->obdSize);
  if (rc != 0) {
    snapMessage(util, "GetSnapshotOBFFileSize(OBD)");
    return rc;
  }
  rc = GetSnapshotOBFFileSize(c->obiName, &c->obiSize);
  if (rc != 0) snapMessage(util, "GetSnapshotOBFFileSize(OBI)");
  return rc;
}

int16_t imgCleanSnapshotPlugin(CtrlObject* c, SharedUtil* util) {
  if (c == nullptr) return IMG_RC_NO_MEMORY;
  if (c->snapProvider == PI_SNAP_PROVIDER_NONE || c->snapObj == nullptr) return 0;
  if (c->snapActive) EndSnapshot(c, util);
  if (c->snapNeedsTerminating) TerminateSnapshot(c, util);
  if (c->snapSetNeedsTerminating) TerminateSnapshotSet(c, util);
  CleanSnapVolList(c);
  // The status thread asks the plug-in object: it ends before the object goes.
  c->snapThreadStop.store(1);
  for (int step = 0; step < 3000 && c->snapThreadLive.load() != 0; ++step)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (c->snapThreadLive.load() != 0) {
    imgPlainTrace("imgCleanSnapshotPlugin(): the status thread does not end; the plug-in object is kept");
    return 0;
  }
  if (util) util->suDestroyPluginObj(c->snapObj);
  c->snapObj = nullptr;
  return 0;
}

int16_t CleanSnapVolList(CtrlObject* c) {
  if (c == nullptr) return IMG_RC_NO_MEMORY;
  for (int i = 0; c->snapVolList != nullptr && i < c->snapVolCount; ++i) {
    free(c->snapVolList[i].volume);
    free(c->snapVolList[i].cacheLocation);
  }
  free(c->snapVolList);
  c->snapVolList = nullptr;
  c->snapVolCount = 0;
  return 0;
}

namespace {

// The status fields as whole values, the status last: the data threads read it first.
void publishStatus(CtrlObject* c, int32_t status, int32_t code) {
  if (c->snapStatus == nullptr) return;
  __atomic_store_n(&c->snapStatus->snapRc, code, __ATOMIC_RELAXED);
  __atomic_store_n(&c->snapStatus->status, status, __ATOMIC_RELEASE);
}

}  // namespace

void* SnapshotStatusCallback(void* arg) {
  auto* d = static_cast<ImgSnapshotCallbackThrdData*>(arg);
  CtrlObject* c = d->ctrl;
  SharedUtil* util = d->util;
  auto status = reinterpret_cast<snapStatusFn>(slot(c, SNAP_SLOT_STATUS));
  if (status == nullptr) {
    publishStatus(c, 1, 5);
    snapMessage(util, "piSnapObjP is not init");
    c->snapThreadLive.store(0);
    return nullptr;
  }
  while (c->snapThreadStop.load() == 0) {
    imgSnapStatus rec{1, 0, 0, {}};
    int callRc = status(c->snapHandle, &rec);
    if (callRc != 0) {
      publishStatus(c, 1, callRc);
      snapMessage(util, "kvtSnapshotStatusCallback");
      break;
    }
    int16_t mappedRc = imgMapSnapshotRc(rec.snapRc, util);
    // A failure ends the thread: its record is final even when the plug-in said running.
    publishStatus(c, mappedRc != 0 && rec.status == 0 ? 1 : rec.status, rec.snapRc);
    if (mappedRc != 0) {
      char text[IMG_MSG_LEN];
      imgRCMsg(mappedRc, text);
      snapMessage(util, text);
      break;
    }
    if (rec.status != 0) break;
  }
  c->snapThreadLive.store(0);
  return nullptr;
}

int16_t StartCallbackThread(CtrlObject* c, SharedUtil* util, lvAttrib* attr, const piImgSendIn* in,
                            piImgCallBackFn cb) {
  if (c == nullptr || attr == nullptr || in == nullptr) return IMG_RC_INTERNAL;
  if (c->snapThreadLive.load() != 0) {
    imgPlainTrace("StartCallbackThread(): a status thread still runs for handle %d", c->handle);
    return IMG_RC_SYSCALL;
  }
  if (c->snapThreadData == nullptr) {
    c->snapThreadData = new (std::nothrow) ImgSnapshotCallbackThrdData{};
    if (c->snapThreadData == nullptr) {
      imgPlainTrace("StartCallbackThread(): Not enough memory to allocate ImgSnapshotCallbackThrdData.");
      return IMG_RC_NO_MEMORY;
    }
  }
  *c->snapThreadData = ImgSnapshotCallbackThrdData{c->handle, c, attr, in, cb, util};
  c->snapThreadStop.store(0);
  c->snapThreadLive.store(1);
  pthread_t tid;
  if (psImgThreadCreate(&tid, 1, SnapshotStatusCallback, c->snapThreadData) != 0) {
    c->snapThreadLive.store(0);
    imgPlainTrace("StartCallbackThread(): the status thread cannot be started");
    return IMG_RC_SYSCALL;
  }
  sched_yield();
  return 0;
}
