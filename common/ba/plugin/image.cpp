// The image operation object: creation (plug-in loaded and initialised, file-space
// tables filled), the plug-in session with its options text, and the restore of a
// chosen image.
#include "common/ba/plugin/image.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fio/fiorec.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/unx/psproc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The real user id (a seam for the superuser check).
unsigned (*gImageUid)() = [] { return static_cast<unsigned>(getuid()); };


// Undoes a half-built object on the failure paths of new_ImageObject. The object comes zeroed from
// zorCalloc, so a part that was not reached yet is still null and is skipped; sess is not released
// because the object only borrows it.
void releaseObject(imageObject_t* obj) {
  if (!obj) return;
  if (obj->serverTable) delete_CorrSTable(obj->serverTable);
  if (obj->clientTable) delete_CorrCTable(obj->clientTable);
  if (obj->piObj) destroy_PiObj(obj->piObj);
  zorFree(obj, trSrcFile, __LINE__);
}

// Catalogue message 5250 into the error log and the trace.
void logPluginFailure(const char* text, int rc, unsigned line) {
  // The text is written only when nlMessage succeeds and also delivers a buffer. That buffer
  // belongs to this function and is given back with zorFree after both outputs have used it.
  char* msg = nullptr;
  if (nlMessage(&msg, 5250, "new_ImageObject", text, rc, trSrcFile, line) && msg) {
    LogMsg(msg);
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "%s", msg);
    zorFree(msg, trSrcFile, __LINE__);
  }
}


// A value in double quotes, as it stands: the option parser on the other side takes
// everything between the quotes.
std::string quoted(const char* value) { return std::string("\"") + value + "\""; }

}  // namespace

// The source is process-wide, so a replacement applies to every later new_ImageObject until null
// restores getuid.
void imgSetUidSource(unsigned (*fn)()) {
  gImageUid = fn ? fn : [] { return static_cast<unsigned>(getuid()); };
}

int SetImageTraceFlags(piImgInitIn_t* in) {
  if (!in) return RC_NO_MEMORY;
  // Clears the whole array first, so a flag set earlier in the record cannot survive when its
  // trace class is now off.
  std::memset(in->traceFlags, 0, sizeof in->traceFlags);
  if (TR_APPL) in->traceFlags[0] = 1;
  if (TR_IMAGE) in->traceFlags[1] = 1;
  if (TR_IMAGE_THREAD) in->traceFlags[2] = 1;
  if (TR_IMAGE_DETAIL) in->traceFlags[3] = 1;
  return 0;
}

// Builds the object in stages: user check, capability check, allocation, plug-in, client table,
// server table. Each failure sets *rc, releases what exists so far and returns null, so a caller
// never receives a partly usable object. sess must not be null, and its options and strings are
// read here. On success the caller owns the object and ends it with delete_ImageObject.
imageObject_t* new_ImageObject(Sess_o* sess, int* rc, int noServerTable, char* backupSetName, unsigned tocSetToken) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering new_ImageObject\n");
  osSystemInfo_t* info = dsGetSystemInfo();
  piTable* table = getPiGlobalTableHandle();
  if (gImageUid() != 0) {
    *rc = IMG_RC_NOT_ROOT;
    return nullptr;
  }
  // The server's image capability matters only when a server table is wanted; a caller that passes
  // a nonzero noServerTable gets an object without this test.
  if (noServerTable == 0 && !sess->sessTestFuncMap(SESS_FUNC_IMAGE)) {
    *rc = RC_NO_CAPABILITY;
    return nullptr;
  }
  // Zeroed memory is required here: releaseObject and the later null tests rely on unset pointers
  // being null, and the text fields count as empty until they are filled.
  auto* obj = static_cast<imageObject_t*>(zorCalloc(1, sizeof(imageObject_t), trSrcFile, __LINE__));
  if (!obj) {
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  obj->sess = sess;
  clientOptions* opts = sess->sessGetOptions();
  // Without options the four path fields stay empty texts, and the plug-in then receives them
  // empty.
  if (opts) {
    imgCopyText(obj->zorDir, opts->clientDir);
    imgCopyText(obj->zorConfig, opts->optFileInUse);
    imgCopyText(obj->zorLog, opts->logDir);
    imgCopyText(obj->errorLogName, opts->errorLogName);
  }
  // 2 stands for "not given", which keeps a missing choice apart from an explicit 0 or 1.
  obj->imageFields.dynamicImage = 2;
  obj->tocSetToken = tocSetToken;
  // The query defaults: image backups, active objects only, and no point-in-time limit, which is
  // expressed as a date of plus infinity.
  obj->queryType = 1;
  obj->objState = 1;
  dateSetPlusInfinite(&obj->pitDate);

  piImgInitIn_t init{};
  init.structVersion = 1;
  init.piVersion[0] = 7;
  init.piVersion[1] = 1;
  init.piVersion[2] = 1;
  // Taken from the object and not from the options again, so the plug-in sees the same text,
  // already cut to the object's field sizes.
  imgCopyText(init.zorDir, obj->zorDir);
  imgCopyText(init.zorConfig, obj->zorConfig);
  imgCopyText(init.zorLog, obj->zorLog);
  imgCopyText(init.errorLogName, obj->errorLogName);
  init.argv = info ? info->argv : nullptr;
  // The process's service interface: the plug-in's memory, messages and error log.
  init.clientUtil = static_cast<SharedUtil*>(ClientUtilP);
  SetImageTraceFlags(&init);
  piImgInitOut_t initOut{};

  uint16_t handle = 0;
  // A result of 0 means that no image plug-in entry was found. Otherwise handle identifies the
  // entry that new_PiObj initialises below.
  if (piGetPluginEntries(table, 0, PI_TYPE_IMAGE, &handle) == 0) {
    *rc = IMG_RC_NO_PLUGIN;
    logPluginFailure("image plugin could not be loaded", *rc, __LINE__);
    releaseObject(obj);
    return nullptr;
  }
  // The loader hands the records to the plug-in's init entry unread.
  obj->piObj = new_PiObj(table, handle, reinterpret_cast<piInitIn_t*>(&init),
                         reinterpret_cast<piInitOut_t*>(&initOut), rc);
  // Here *rc was set by new_PiObj, so the loader's own code goes both into the message and back to
  // the caller.
  if (!obj->piObj) {
    logPluginFailure("image plugin could not be initialized", *rc, __LINE__);
    releaseObject(obj);
    return nullptr;
  }
  // Kept in the object because buildImageOptions and imgRestorePick read them later; a null string
  // from the session becomes an empty text.
  imgCopyText(obj->fromNode, sess->sessGetString(SESS_ATTR_FROM_NODE));
  imgCopyText(obj->fromOwner, sess->sessGetString(SESS_ATTR_FROM_OWNER));

  obj->clientTable = new_CorrCTable();
  // An allocation failure and a failed fill of the client table are both reported as RC_NO_MEMORY,
  // so the caller cannot tell them apart.
  if (!obj->clientTable || obj->clientTable->ctGetTable(1) != 0) {
    *rc = RC_NO_MEMORY;
    releaseObject(obj);
    return nullptr;
  }
  if (noServerTable == 0) {
    obj->serverTable = new_CorrSTable(sess->sessGetString(SESS_ATTR_NODENAME), backupSetName, tocSetToken, 1, 0, 0);
    if (!obj->serverTable) {
      *rc = RC_NO_MEMORY;
      releaseObject(obj);
      return nullptr;
    }
    const char* from = sess->sessGetString(SESS_ATTR_FROM_NODE);
    // The other node's name has to be in the table before ctGetTable fills it from the session.
    if (from && *from) ctTempSetFromNode(obj->serverTable, from);
    int r = obj->serverTable->ctGetTable(sess);
    // Unlike the client table, the server table's own code is passed on to the caller.
    if (r != 0) {
      *rc = r;
      releaseObject(obj);
      return nullptr;
    }
  }
  *rc = 0;
  return obj;
}

// Accepts null. It frees the plug-in object and both tables, but leaves the session, the file
// specifications and the callback data alone, since those belong to the caller. It does not call
// imgClose, so an open plug-in session has to be closed before.
void delete_ImageObject(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering delete_ImageObject\n");
  if (obj) {
    if (obj->piObj) destroy_PiObj(obj->piObj);
    if (obj->clientTable) delete_CorrCTable(obj->clientTable);
    if (obj->serverTable) delete_CorrSTable(obj->serverTable);
    zorFree(obj, trSrcFile, __LINE__);
  }
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Exiting delete_ImageObject\n");
}

// Collects the text in a string of free length and copies it to out only after the length checks,
// so out is untouched when RC_INVALID_PARM is returned. The order is fixed defaults, command-line
// options, node settings, then cache and table paths.
int buildImageOptions(imageObject_t* obj, char** argv, int argc, char* out) {
  std::string text = "-IGNOREFAIL=YES -FASTQUERYBACKUP=NO";
  // Starts at 1 to skip the program name and stops at argc, at a null entry or after word 255,
  // whichever comes first. A null argv adds nothing.
  for (int i = 1; argv && i < argc && i <= 255 && argv[i]; ++i) {
    const char* a = argv[i];
    const char* eq = std::strchr(a, '=');
    // Only words of the form -KEY=value are carried over; a command word or a switch without a
    // value, such as -quiet, is passed by.
    if (a[0] != '-' || !eq) continue;
    const char* value = eq + 1;
    text += ' ';
    text.append(a, eq + 1);
    if (std::strchr(value, ' '))
      text += quoted(value);
    else
      text += value;
  }
  text += " -TAPEPROMPT=NO";
  Sess_o* sess = obj->sess;
  // With a proxy session only the as-node name is sent. The from-node and from-owner settings are
  // used only without a proxy, so the two kinds never appear together.
  if (sess->sessGetBool(SESS_ATTR_PROXY)) {
    const char* as = sess->sessGetString(SESS_ATTR_ASNODE);
    if (as && *as) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "asNode : %s\n", as);
      text += " -ASNODE=";
      text += as;
    }
  } else {
    if (obj->fromNode[0]) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "fromnode : %s\n", obj->fromNode);
      text += " -FROMNODE=";
      text += obj->fromNode;
    }
    if (obj->fromOwner[0]) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "fromowner : %s\n", obj->fromOwner);
      text += " -FROMOWNER=";
      text += obj->fromOwner;
    }
  }
  clientOptions* opts = sess->sessGetOptions();
  // The cache options are sent only when deduplication is on and the cache is enabled as well.
  if (opts && opts->deduplication && opts->enableDedupCache == 1) {
    text += " -ENABLEDEDUPCACHE=YES";
    // The two quotes are counted too: without them a path at the limit would run past
    // the end of the options field.
    std::string path = " -DEDUPCACHEPATH=" + quoted(opts->dedupCachePath);
    // Measured before the path is added: with 1000 characters of text, a path option of 24 still
    // fits and one of 25 is refused.
    if (text.size() + path.size() > IMG_OPTIONS_MAX) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "The parameter DEDUPCACHEPATH is too long\n");
      return RC_INVALID_PARM;
    }
    text += path;
  }
  if (opts && opts->nrTablePath[0]) text += " -NRTABLEPATH=" + quoted(opts->nrTablePath);
  // The final check covers what was added without a test of its own: the command line, the node
  // names and the table path. Exactly 1024 characters pass, since out has one more byte for the
  // NUL.
  if (text.size() > IMG_OPTIONS_MAX) {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgOpen: the options text is %zu characters, more than %u\n",
             text.size(), static_cast<unsigned>(IMG_OPTIONS_MAX));
    return RC_INVALID_PARM;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

// Opens the plug-in session and keeps its handle for the later calls. The options text is built
// first, so a text that does not fit ends the call before any password has been copied into the
// record.
int imgOpen(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgOpen\n");
  osSystemInfo_t* info = dsGetSystemInfo();
  piImgOpenIn_t in{};
  piImgOpenOut_t out{};
  int rc = buildImageOptions(obj, info ? info->argv : nullptr, info ? info->argc : 0, in.options);
  if (rc != 0) return rc;
  in.structVersion = 1;
  Sess_o* sess = obj->sess;
  clientOptions* opts = sess->sessGetOptions();
  const char* password = sess->sessGetPassword();
  // With passwordAccess 1 the node, owner and password fields stay empty from the initialisation
  // of the record. In other modes, or without options, they are filled from the session.
  if (!opts || opts->passwordAccess != 1) {
    imgCopyText(in.nodeName, sess->sessGetString(SESS_ATTR_NODENAME));
    imgCopyText(in.ownerName, sess->sessGetString(SESS_ATTR_OWNER));
    imgCopyText(in.ownerPassword, password);
  }
  const char* user = sess->sessGetString(SESS_ATTR_USERID);
  // The user id and its password travel in separate fields and are sent only when the session has
  // a user id, whatever the password access mode.
  if (user && *user) {
    imgCopyText(in.userName, user);
    imgCopyText(in.userPassword, password);
  }
  imgCopyText(in.appType, PI_IMG_APPTYPE);
  in.groupLeaderFlag = sess->sessTestFuncMap(SESS_FUNC_MULTI_SESSION) ? 1 : 0;
  auto fn = imgSlot<piImgOpenFn>(obj, PI_IMG_SLOT_OPEN);
  rc = fn ? fn(&in, &out) : RC_UNEXPECTED;
  // The handle is stored only on success; after a failed open piHandle still holds its earlier
  // value.
  if (rc == 0) obj->piHandle = out.handle;
  // The record on the stack holds copies of the password, so both are wiped once the plug-in has
  // returned, whether it succeeded or not. This has to stay after the call, which reads them.
  encWipe(in.ownerPassword, sizeof in.ownerPassword);
  encWipe(in.userPassword, sizeof in.userPassword);
  return rc;
}

int imgClose(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgClose\n");
  // Uses the handle stored by the last successful imgOpen. piHandle is not reset, so the caller
  // must keep track of whether the session is still open.
  piImgHandleIn_t in{1, obj->piHandle};
  piImgShortOut_t out{};
  auto fn = imgSlot<piImgCloseFn>(obj, PI_IMG_SLOT_CLOSE);
  return fn ? fn(&in, &out) : RC_UNEXPECTED;
}

int imgRecover(imageObject_t*, LinkedList_t*) { return 0; }

void imgSetCallback(imageObject_t* obj, imgBackupCallback_t cb) { obj->backupCallback = cb; }
void imgSetCBData(imageObject_t* obj, void* cbData) { obj->cbData = cbData; }
// cbData is the same field that imgSetCBData sets, shared by the backup and the restore callback,
// so whichever setter runs last decides what both receive.
void imgSetRCallback(imageObject_t* obj, imgRestoreCallback_t cb, void* cbData, rCallBackData* data) {
  obj->restoreCallback = cb;
  obj->cbData = cbData;
  obj->rcbData = data;
}

namespace {

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// For example, hi 1 and lo 16 give 4294967312.
uint64_t join64(uint32_t hi, uint32_t lo) { return (static_cast<uint64_t>(hi) << 32) | lo; }

// Reports a restore step with the current byte total and no elapsed time. Without a callback it
// answers 0. imgRestorePick ignores the answers, so its own steps cannot be stopped from here;
// only events that pass through ImageCallback can.
int restoreCb(imageObject_t* obj, int code, int rc) {
  if (!obj->restoreCallback) return 0;
  return obj->restoreCallback(code, obj->rcbData, obj->cbData, rc, obj->restByteTotal, 0.0, 1);
}

// Test flag value in KB as bytes when at most 1 MiB, else the default; a value of 0
// would hand the plug-in a zero write size, with which no block is ever written.
uint32_t sizeFromFlag(const TestFlag& flag, uint32_t dflt) {
  if (!flag.on) return dflt;
  // Computed in 64 bits so that a large KB count cannot wrap into the accepted range. For example,
  // 512 gives 524288 and 1024 gives 1048576, while 2048 exceeds the limit and gives the default.
  uint64_t v = static_cast<uint64_t>(flag.value) * 1024;
  return v > 0 && v <= 1048576 ? static_cast<uint32_t>(v) : dflt;
}

}  // namespace


// Needs an open plug-in session and a filled selectedImage. It fills the request, reports the
// start, finds the source file space in the server table, checks the destination, and then runs
// the plug-in, which calls ImageCallback until the restore ends.
int imgRestorePick(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgRestorePick\n");
  piImgGetIn in{};
  piImgGetOut out{};
  const piImgGetQueryRespOut& img = obj->selectedImage;
  in.structVersion = 4;
  in.handle = obj->piHandle;
  imgCopyText(in.srcFsName, img.fsName);
  // The first non-empty name wins: the explicit target, then the destination specification, then
  // the source itself. With no target and a destination of /data, the image goes to /data; with
  // neither, it goes back where it came from.
  const char* dst = obj->targetFsName && *obj->targetFsName                 ? obj->targetFsName
                    : obj->dstSpec && obj->dstSpec->fs && *obj->dstSpec->fs ? obj->dstSpec->fs
                                                                            : in.srcFsName;
  imgCopyText(in.dstFsName, dst);
  in.dstFullName = obj->imageToFile == 1 && obj->dstSpec ? fmGetFullName(obj->dstSpec) : nullptr;
  imgCopyText(in.fromNode, obj->fromNode);
  in.subType[0] = in.subType[1] = 'X';
  in.objIdHi = img.objIdHi;
  in.objIdLo = img.objIdLo;
  std::memcpy(in.objInfo, img.objInfo, sizeof in.objInfo);
  in.cbData = obj->cbData;
  in.cbStyle = 1;
  in.progressInterval = 1;
  // The plug-in hands this pointer back with each event, and ImageCallback finds the object
  // through it. The object must therefore stay alive until the plug-in returns.
  in.imgP = obj;
  // Without the test flag the write size is 0x40000, that is 262144 bytes or 256 KiB.
  in.writeSize = sizeFromFlag(TEST_IMGWRITESIZE, 0x40000);
  in.sizeEstimateHi = img.imageSizeHi;
  in.sizeEstimateLo = img.imageSizeLo;
  in.restoreKind = obj->restoreKind;
  in.respValue = img.respValue;
  in.volumeTable = TEST_IMGBUILDVOLUMETABLE.on ? 1 : 0;
  in.verifyImage = obj->verifyImage;
  in.fileFlag = TEST_IMGOBFTOFILE.on ? 1 : 0;
  if (TEST_IMGSKIPBLKONRESTORE.on) {
    in.skipBlocks = 1;
    in.skipCount = static_cast<uint32_t>(TEST_IMGSKIPBLKONRESTORE.value);
  }
  if (obj->srcSpec && obj->srcSpec->virtualFSName) imgCopyText(in.virtualFsName, obj->srcSpec->virtualFSName);
  if (obj->srcSpec && obj->srcSpec->virtualHLName) imgCopyText(in.virtualHlName, obj->srcSpec->virtualHLName);
  in.tocSetToken = obj->tocSetToken;
  in.tocFsId = obj->tocFsId;
  in.clusterFlag = fsubIsClusterEnabled();
  // The length is held to the size of the copied field, so a larger length in the response cannot
  // point the plug-in past the data.
  in.objInfoLen = img.objInfoLen <= sizeof in.objInfo ? img.objInfoLen : static_cast<uint16_t>(sizeof in.objInfo);

  const uint64_t estimate = join64(img.imageSizeHi, img.imageSizeLo);
  const uint64_t volume = join64(img.volumeSizeHi, img.volumeSizeLo);
  // The total shown while the restore runs is the image size, or the volume size when the image
  // size is 0. An object-start event may replace it.
  obj->restByteTotal = estimate ? estimate : volume;
  // Rearms the media-wait report, which restoreEvent gives once for each restore.
  obj->restWaitState = 0;
  restoreCb(obj, 1, 0);

  // A virtual file space name takes precedence, because the lookup is by the name under which the
  // server table lists the source.
  const char* lookup = obj->srcSpec && obj->srcSpec->virtualFSName && *obj->srcSpec->virtualFSName
                           ? obj->srcSpec->virtualFSName
                           : (obj->srcSpec ? obj->srcSpec->fs : img.fsName);
  _CorrSInfo* e = obj->serverTable ? obj->serverTable->ctFindItem(0, lookup) : nullptr;
  // An object made without a server table ends here too, so a restore needs one created with
  // noServerTable 0.
  if (!e) return RC_NOTHING_MATCHED;
  // Set before event 2 is reported, so the callback can already read the file space id.
  if (obj->rcbData) obj->rcbData->fsID = obj->serverTable->ctGetfsID(e);
  restoreCb(obj, 2, 0);
  cliType_t ct = obj->sess->sessGetClientType();
  if (ct == 7 || ct == 12) restoreCb(obj, 38, 0);
  // The destination is checked as a volume path only when the image goes onto a device; a restore
  // into a file skips the check.
  if (obj->imageToFile == 0) {
    int v = psIsValidLVPath(in.dstFsName, obj->dstSpec);
    if (v != 0) return v;
  }
  auto fn = imgSlot<piImgGetFn>(obj, PI_IMG_SLOT_GET);
  int rc = fn ? fn(&in, &out, ImageCallback) : RC_UNEXPECTED;
  // From here on the callbacks carry the volume size, whatever total the events left behind.
  obj->restByteTotal = volume;
  // Returned before any closing event is reported, so the callback sees neither success nor
  // failure and the caller can start again.
  if (rc == PI_IMG_RC_RETRY) {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "piImgGet returned RC_RETRY\n");
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "image backup will be retried from scratch via LAN-free\n");
    return rc;
  }
  if (rc == PI_IMG_RC_DEST_FAILED) {
    char* msg = nullptr;
    // Names the destination file space in the message and falls back to the name sent to the
    // plug-in when the specification has none.
    if (nlMessage(&msg, 995, obj->dstSpec && obj->dstSpec->fs ? obj->dstSpec->fs : in.dstFsName) && msg) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgRestorePick tmpBuffer='%s'\n", msg);
      LogMsg(msg);
      zorFree(msg, trSrcFile, __LINE__);
    }
    // Reported as failed also when the message text is not available.
    restoreCb(obj, 4, rc);
  } else if (rc == 0 || rc == PI_IMG_RC_RESTORED_REMOUNT) {
    // The remount code counts as success but is still passed with event 3, so the callback can
    // tell it from a plain 0; event 9 follows in both cases.
    restoreCb(obj, 3, rc);
    restoreCb(obj, 9, 0);
  } else {
    restoreCb(obj, 4, rc);
  }
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Exit imgRestorePick rc : %d\n", rc);
  return rc;
}

// Client-table types that cannot be imaged: 41 (no file system of this host maps to
// it), 46 (QFS, "samfs") and 59 (ZFS, the host's "zfs").
int isFSSupportedForImgOp(unsigned fsType) {
  return fsType == 41 || fsType == FS_BASIC_QFS || fsType == FS_BASIC_ZFS ? 0 : 1;
}
