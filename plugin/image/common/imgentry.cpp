// Identity, initialisation, handles and termination of the image plug-in.
#include "plugin/image/common/imgentry.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "api/zorapi.h"
#include "common/ut/svc/clientutil.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgsnap.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"

namespace {

void traceFailure(const char* step, int rc) {
  char text[IMG_MSG_LEN];
  if (imgRCMsg(rc, text) != 0) kvtRCMsg(0, static_cast<int16_t>(rc), text);
  imgPlainTrace("%s: %s (rc %d)", step, text, rc);
}

bool ensureGlobal() {
  if (piImgglobalObjP != nullptr) return true;
  auto* g = new (std::nothrow) piImgGlobalObj;
  if (g == nullptr || !g->valid()) {
    delete g;
    return false;
  }
  piImgglobalObjP = g;
  return true;
}

void utilMessage(SharedUtil* util, int msgNum, const char* insert) {
  char text[8192];
  imgNlsMessage(util, msgNum, insert, text, sizeof text);
}

CtrlSource blankSource() {
  CtrlSource s;
  std::memset(&s, 0, sizeof s);
  psInitFileHandle(&s.volHandle);
  return s;
}

}  // namespace

extern "C" int piQueryApp(piQueryAppIn_t*, piQueryAppOut_t* out) {
  if (!ensureGlobal()) {
    traceFailure("piQueryApp(): global object", IMG_RC_NO_MEMORY);
    return IMG_RC_NO_MEMORY;
  }
  if (out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 3;
  imgStrCopy(out->pluginName, sizeof out->pluginName, "PIIMAGE");
  imgStrCopy(out->libraryName, sizeof out->libraryName, "libPiImage.so");
  std::string stars(54, '*');
  std::string banner = stars + "\nKorvault Image Utility\n" + stars;
  imgStrCopy(out->banner, sizeof out->banner, banner.c_str());
  out->version = 7;
  out->release = 1;
  out->level = 1;
  out->unused = 0;
  out->funcMap = piImgglobalObjP->GetpiImgFuncMap();
  out->type = PI_TYPE_IMAGE;
  out->specificInfo = nullptr;
  out->subLevel = 0;
  out->versionText[0] = '\0';
  return 0;
}

extern "C" int16_t piImgInit(piImgInitIn_t* in, piImgInitOut_t* out) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 1) {
    traceFailure("piImgInit(): record version", IMG_RC_STRUCT_VERSION);
    return IMG_RC_STRUCT_VERSION;
  }
  if (!ensureGlobal()) {
    traceFailure("piImgInit(): global object", IMG_RC_NO_MEMORY);
    return IMG_RC_NO_MEMORY;
  }
  int16_t rc = Check_API_Level();
  if (rc != 0) {
    traceFailure("piImgInit(): Check_API_Level", rc);
    return rc;
  }
  if (piImgglobalObjP->initialized()) return 0;
  // Marked initialised only once set up: a call after a refused version must not answer
  // 0 with nothing set up.
  piVersion_t wanted{in->piVersion[0], in->piVersion[1], in->piVersion[2]};
  rc = piImgglobalObjP->CmppiImgLibVer(wanted);
  if (rc != 0) {
    traceFailure("piImgInit(): library version", rc);
    return rc;
  }
  piImgglobalObjP->SetClientUtilP(static_cast<SharedUtil*>(in->clientUtil));
  piImgglobalObjP->SetImgTrace(in->traceFlags);
  imgSetUtilMessage(utilMessage);
  piVersion_t own = piImgglobalObjP->GetpiImgLibVer();
  out->piVersion[0] = own.version;
  out->piVersion[1] = own.release;
  out->piVersion[2] = own.level;

  kvtEnvSetUp env{};
  env.stVersion = kvtEnvSetUpVersion;
  imgStrCopy(env.zoriDir, sizeof env.zoriDir, in->zorDir);
  imgStrCopy(env.zoriConfig, sizeof env.zoriConfig, in->zorConfig);
  imgStrCopy(env.zoriLog, sizeof env.zoriLog, in->zorLog);
  imgStrCopy(env.logName, sizeof env.logName, in->errorLogName);
  env.argv = in->argv;
  env.setUpAgain = 1;
  rc = kvtSetUp(1, &env);
  if (rc != 0) {
    // Not marked initialised: a later piImgInit sets the library up again.
    traceFailure("piImgInit(): kvtSetUp", rc);
    return rc;
  }

  CtrlSource s = blankSource();
  s.state = IMG_ST_INITIALISED;
  s.queryType = IMG_NO_QUERY;
  if (piImgLockMutex() != 0) {
    traceFailure("piImgInit(): lock", IMG_RC_INTERNAL);
    return IMG_RC_INTERNAL;
  }
  int16_t idx = piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj);
  piImgUnlockMutex();
  if (idx < 0) {
    traceFailure("piImgInit(): control object 0", IMG_RC_NO_MEMORY);
    return IMG_RC_NO_MEMORY;
  }
  piImgglobalObjP->Updinitialize(1);
  imgTraceOnFlags();
  return psEnvSetUp();
}

extern "C" int16_t piImgOpen(piImgOpenIn_t* in, piImgOpenOut_t* out) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 1) {
    traceFailure("piImgOpen(): record version", IMG_RC_STRUCT_VERSION);
    return IMG_RC_STRUCT_VERSION;
  }
  // Without a global object there is nothing to open a session with.
  if (piImgglobalObjP == nullptr) {
    traceFailure("piImgOpen(): no global object", IMG_RC_INTERNAL);
    return IMG_RC_INTERNAL;
  }
  // Texts from the host are bounded by their fields.
  char node[PI_IMG_NAME_LEN], owner[PI_IMG_NAME_LEN], pw[PI_IMG_NAME_LEN], user[PI_IMG_NAME_LEN],
      userPw[PI_IMG_NAME_LEN], appType[PI_IMG_APPTYPE_LEN], options[PI_IMG_FS_LEN];
  imgStrCopy(node, sizeof node, in->nodeName);
  imgStrCopy(owner, sizeof owner, in->ownerName);
  imgStrCopy(pw, sizeof pw, in->ownerPassword);
  imgStrCopy(user, sizeof user, in->userName);
  imgStrCopy(userPw, sizeof userPw, in->userPassword);
  imgStrCopy(appType, sizeof appType, in->appType);
  imgStrCopy(options, sizeof options, in->options);
  kvtApiVersionEx apiVer = piImgglobalObjP->apiVersion();
  kvtInitExIn_t init{};
  kvtInitExOut_t initOut{};
  init.stVersion = kvtInitExInVersion;
  init.callerApiVersion = &apiVer;
  init.nodeName = node;
  init.ownerName = owner;
  init.password = pw;
  init.userName = user;
  init.userPassword = userPw;
  init.applType = appType;
  init.configfile = nullptr;
  init.options = options;
  initOut.stVersion = 3;
  uint32_t session = 0;
  int16_t rc = kvtInitEx(&session, &init, &initOut);
  explicit_bzero(pw, sizeof pw);
  explicit_bzero(userPw, sizeof userPw);
  if (rc != 0) {
    traceFailure("piImgOpen(): kvtInitEx", rc);
    if (session != 0) kvtTerminate(session);
    return rc;
  }
  CtrlSource s = blankSource();
  s.apiHandle = session;
  s.state = IMG_ST_OPENED;
  s.queryType = 10;
  s.groupLeader = in->groupLeaderFlag;
  if (piImgLockMutex() != 0) {
    kvtTerminate(session);
    traceFailure("piImgOpen(): lock", IMG_RC_INTERNAL);
    return IMG_RC_INTERNAL;
  }
  int16_t idx = piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj);
  piImgUnlockMutex();
  if (idx < 0) {
    // A full table refuses the handle; the session does not stay behind.
    kvtTerminate(session);
    traceFailure("piImgOpen(): handle table", IMG_RC_NO_MEMORY);
    return IMG_RC_NO_MEMORY;
  }
  out->handle = static_cast<uint32_t>(idx);
  return 0;
}

extern "C" int16_t piImgClose(piImgHandleIn_t* in, piImgShortOut_t* out) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 1) {
    traceFailure("piImgClose(): record version", IMG_RC_STRUCT_VERSION);
    return IMG_RC_STRUCT_VERSION;
  }
  CtrlObject* ctrl = in->handle == 0 ? nullptr : imgFindCtrl(in->handle);
  if (ctrl == nullptr) {
    traceFailure("piImgClose(): handle", IMG_RC_BAD_HANDLE);
    return IMG_RC_BAD_HANDLE;
  }
  if (piImgLockMutex() != 0) {
    traceFailure("piImgClose(): lock", IMG_RC_INTERNAL);
    return IMG_RC_INTERNAL;
  }
  int16_t rc = cleanUp(ctrl->apiHandle, in->handle);
  piImgUnlockMutex();
  return rc;
}

extern "C" void piTerminate() {
  imgPlainTrace("piTerminate(): entry");
  terminating.store(1);
  bool complete = true;
  if (piImgglobalObjP != nullptr) {
    DFcgArray* table = piImgglobalObjP->AccessctrlObj();
    for (int h = 1; h < table->Limit(); ++h) {
      auto* ctrl = static_cast<CtrlObject*>(table->GetItem(h));
      if (ctrl == nullptr) continue;
      if (ctrl->state == IMG_ST_BACKUP) psPrepTerminateForSend(ctrl);
      else if (ctrl->state == IMG_ST_RESTORE) psPrepTerminateForRecv(ctrl);
      // A snapshot left by an interrupted backup is ended with its handle.
      if (ctrl->snapProvider != PI_SNAP_PROVIDER_NONE) imgCleanSnapshotPlugin(ctrl, piImgglobalObjP->GetClientUtilP());
      if (cleanUp(ctrl->apiHandle, static_cast<uint32_t>(h)) != 0) complete = false;
    }
  }
  if (complete) {
    kvtCleanUp(1);
    if (piImgglobalObjP != nullptr) {
      DFcgArray* table = piImgglobalObjP->AccessctrlObj();
      // Control object 0 holds no session; its pieces go with it.
      if (auto* zero = static_cast<CtrlObject*>(table->GetItem(0))) imgReleaseCtrl(zero, 0);
      delete piImgglobalObjP;
      piImgglobalObjP = nullptr;
    }
    psEnvCleanUp();
  } else {
    imgPlainTrace("piTerminate(): termination incomplete");
  }
  terminating.store(0);
  imgPlainTrace("piTerminate(): exit");
}
