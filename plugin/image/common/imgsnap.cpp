#include "plugin/image/common/imgsnap.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"
#include "plugin/image/common/imgname.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"

namespace {

void snapMessage(SharedUtil* util, const char* insert) {
  char text[8192];
  imgNlsMessage(util, 1259, insert, text, sizeof text);
}

void* slot(CtrlObject* c, int i) { return c->snapObj ? c->snapObj->functions.slot[i] : nullptr; }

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
  // The name handed over: the volume itself for a raw volume, else its device.
  imgStrCopy(c->snapVolume, sizeof c->snapVolume, attr->raw ? attr->fsName : attr->devName);
  kvtSnapshotOptions_t opts;
  PrepareSnapshotOptions(&opts, c, in);
  imgSnapVolEntry vol{c->snapVolume, c->snapProvider == 6 ? 0 : d64Value(attr->size), opts.cacheLocation,
                      opts.cacheSize};
  int16_t rc = 0;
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
  auto pre = reinterpret_cast<snapDataFn>(slot(c, SNAP_SLOT_PRE_START));
  if (pre == nullptr) return IMG_RC_INTERNAL;
  imgSnapData data{};
  data.version = 2;
  int16_t rc = imgMapSnapshotRc(pre(c->snapHandle, &data), util);
  if (rc == 4193) imgPlainTrace("StartSnapshot(): PreSnapshotCmd failed with rc = %d; Stopping operation ", data.commandRc);
  else if (rc != 0) snapMessage(util, "kvtPreStartSnapshot");
  return rc;
}

int16_t StartSnapshot(CtrlObject* c, lvAttrib* attr, const piImgSendIn* in, SharedUtil* util, piImgCallBackFn cb) {
  auto start = reinterpret_cast<snapDataFn>(slot(c, SNAP_SLOT_START));
  if (start == nullptr) return IMG_RC_INTERNAL;
  c->snapActive = 0;
  imgSnapData data{};
  data.version = 2;
  data.area[0] = 0;
  data.area[1] = 1;
  int16_t rc = 0;
  if (in->snapFlag2 == 1 && c->snapSetHandle != 0)
    rc = mapped(busyRetry([&] { return start(c->snapSetHandle, &data); }), "kvtStartSnapshot", util);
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
  auto post = reinterpret_cast<snapDataFn>(slot(c, SNAP_SLOT_POST_START));
  if (post == nullptr) return IMG_RC_INTERNAL;
  imgSnapData data{};
  data.version = 2;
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
  auto end = reinterpret_cast<snapEndFn>(slot(c, SNAP_SLOT_END));
  if (end == nullptr) return IMG_RC_INTERNAL;
  int16_t rc = mapped(end(c->snapHandle, 0), "kvtEndSnapshot", util);
  c->snapActive = 0;
  return rc;
}

int16_t TerminateSnapshot(CtrlObject* c, SharedUtil* util) {
  if (c == nullptr) return IMG_RC_INTERNAL;
  auto term = reinterpret_cast<snapTermFn>(slot(c, SNAP_SLOT_TERMINATE));
  if (term == nullptr) return IMG_RC_INTERNAL;
  int16_t rc = mapped(term(c->snapHandle, util), "kvtTerminateSnapshot", util);
  c->snapNeedsTerminating = 0;
  if (c->snapStatus) *c->snapStatus = imgSnapStatus{1, 0, 0, {}};
  return rc;
}

int16_t TerminateSnapshotSet(CtrlObject* c, SharedUtil* util) {
  if (c == nullptr) return IMG_RC_INTERNAL;
  if (!c->snapSetNeedsTerminating) return 0;
  auto term = reinterpret_cast<snapTermFn>(slot(c, SNAP_SLOT_TERMINATE));
  if (term == nullptr) return IMG_RC_INTERNAL;
  int16_t rc = mapped(term(c->snapSetHandle, util), "kvtTerminateSnapshot", util);
  c->snapSetNeedsTerminating = 0;
  return rc;
}

int16_t GetSnapshotOBFFileSize(const char* name, uint64_t* size) {
  if (name == nullptr || size == nullptr) return IMG_RC_NO_MEMORY;
  if (name[0] == '\0') return 4170;
  dsStruct64_t s;
  int16_t rc = psDeviceSize(name, 1, &s);
  if (rc != 0) return rc;
  *size = d64Value(s);
  return 0;
}

int16_t GetSnapshotOBFInfo(CtrlObject* c, SharedUtil* util) {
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
  if (util) util->suDestroyPluginObj(c->snapObj);
  c->snapObj = nullptr;
  return 0;
}
