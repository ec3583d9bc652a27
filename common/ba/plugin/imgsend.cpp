// The backup of one volume as an image: the file space made sure on the server, the
// image options gathered (client options, INCLUDE.IMAGE, EXCLUDE.DEDUP, the command's
// DYNAMICIMAGE), the request handed to piImgSend and the outcome reported through the
// backup status callback.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/opt/ie/ieoptval.h"
#include "common/ba/plugin/image.h"
#include "common/opt/ie/inclexcl.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/dedup/dedupdb.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {


// Given on the command line: the source entry carries flag 8.
bool fromCommandLine(const clientOptions* opts, int id, bool exactly) {
  uint16_t code = 0;
  if (!opts || !opts->optGetSourceEntry(id, &code)) return false;
  return exactly ? code == 8 : (code & 8) != 0;
}

// Given at all, with an empty value: the command is blocked.
bool blocked(const clientOptions* opts, int id, const char* value) {
  uint16_t code = 0;
  return opts && opts->optGetSourceEntry(id, &code) && code != 0 && value[0] == '\0';
}

void reportFailure(imageObject_t* obj, int rc) {
  if (TxnBlock* t = obj->txnBlock) {
    t->objRc = rc;
    txnSetObjectRecord(t, obj->txnObject);
    t->objName = obj->txnFileSpec;
  }
  if (obj->backupCallback) obj->backupCallback(BA_CB_FAILED, obj->txnBlock, obj->cbData);
}

void reportStart(imageObject_t* obj, uint64_t size) {
  if (TxnBlock* t = obj->txnBlock) {
    t->objAttrib = Attrib{};
    t->objAttrib.size = size;
  }
  if (obj->backupCallback) {
    obj->backupCallback(BA_CB_PROCESSED, obj->txnBlock, obj->cbData);
    obj->backupCallback(BA_CB_START, obj->txnBlock, obj->cbData);
  }
}

// The request's values from the client options, before INCLUDE.IMAGE is applied.
void takeClientOptions(piImgSendIn* in, const clientOptions* opts) {
  in->imageGapSize = opts && opts->imageGapSizeGiven ? opts->imageGapSize : 32;
  if (!opts) return;
  in->cacheSize = static_cast<uint32_t>(opts->snapshotCacheSize);
  imgCopyText(in->cacheLoc, opts->snapshotCacheLocation);
  imgCopyText(in->preSnap, opts->preSnapshotCmd);
  imgCopyText(in->postSnap, opts->postSnapshotCmd);
  in->preSnapBlocked = blocked(opts, OPTID_PRESNAPSHOTCMD, opts->preSnapshotCmd) ? 1 : 0;
  in->postSnapBlocked = blocked(opts, OPTID_POSTSNAPSHOTCMD, opts->postSnapshotCmd) ? 1 : 0;
  in->FsIdleRetries = static_cast<uint32_t>(opts->snapshotFsIdleRetries);
  in->FsIdleWait = static_cast<uint32_t>(opts->snapshotFsIdleWait);
  in->FsIdleWaitMin = static_cast<uint32_t>(opts->fsIdleWaitMin);
  in->FsIdleMinSet = opts->fsIdleWaitMinGiven ? 1 : 0;
}

bool retryElsewhere(int rc) {
  return rc == RC_TXN_REQUEUE || rc == 254 || rc == 255 || rc == 257 || rc == RC_DEDUP_RETRY || rc == RC_DEDUP_RETRY2;
}

}  // namespace

int GetInclImageOptions(piImgSendIn* in, ZccIEOptValFs* values, clientOptions* opts, int dynamicImageGiven,
                        int32_t* provider) {
  if (!in || !values || !opts) return RC_NO_MEMORY;
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): Processing include.image for %s\n", in->fsName);
  const clientOptions* stmt = values->options;
  if (values->ovSnapshotProviderImage) {
    if (fromCommandLine(opts, OPTID_SNAPSHOTPROVIDERIMAGE, false)) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__,
               "GetInclImageOptions(): snapshotproviderimage set by INCLUDE.IMAGE, but overridden by UI.\n");
    } else {
      if (provider) *provider = PI_SNAP_PROVIDER_NONE;
      in->snapProvider = PI_SNAP_PROVIDER_NONE;
      in->snapFlag1 = in->snapFlag2 = 0;
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__,
               "GetInclImageOptions(): snapshotproviderimage set to <NONE> by INCLUDE.IMAGE.\n");
    }
  } else {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): snapshotproviderimage is not set by INCLUDE.IMAGE.\n");
  }
  if (in->snapProvider == PI_SNAP_PROVIDER_NONE) in->isStatic = 1;
  if (values->ovDynamicImage) {
    if (fromCommandLine(opts, OPTID_SNAPSHOTPROVIDERIMAGE, false)) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__,
               "GetInclImageOptions(): Dynamic Image set by INCLUDE.IMAGE, but overridden by Snapshot Provider Image "
               "set by UI.\n");
    } else if (dynamicImageGiven == 1) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): Dynamic Image set by INCLUDE.IMAGE, but overridden by UI.\n");
    } else {
      if (values->dynamicImage == 1) {
        in->isStatic = 0;
        in->snapProvider = PI_SNAP_PROVIDER_NONE;
      }
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): Dynamic Image set to %s by include.image\n",
               values->dynamicImage == 1 ? "YES" : "NO");
    }
  } else {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): Dynamic image not set by include.image\n");
  }
  struct Cmd {
    const char* name;
    int32_t set;
    int id;
    const char* value;
    int32_t* blockedFlag;
    char* field;
  };
  const Cmd cmds[] = {
      {"POSTSNAPSHOTCMD", values->ovPostSnapshotCmd, OPTID_POSTSNAPSHOTCMD, stmt ? stmt->postSnapshotCmd : "",
       &in->postSnapBlocked, in->postSnap},
      {"PRESNAPSHOTCMD", values->ovPreSnapshotCmd, OPTID_PRESNAPSHOTCMD, stmt ? stmt->preSnapshotCmd : "",
       &in->preSnapBlocked, in->preSnap},
  };
  for (const Cmd& c : cmds) {
    if (!c.set) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): %s not set by include.image\n", c.name);
    } else if (fromCommandLine(opts, c.id, true)) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): %s set by INCLUDE.IMAGE, but overridden by UI.\n",
               c.name);
    } else if (c.value[0] == '\0') {
      *c.blockedFlag = 1;
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): %s is blocked by include.image\n", c.name);
    } else {
      std::snprintf(c.field, PI_IMG_PATH_LEN, "%s", c.value);
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): %s is set to %s by include.image\n", c.name,
               c.value);
    }
  }
  const struct {
    int32_t set;
    const char* name;
  } deprecated[] = {{values->ovSnapshotCacheLocation, "SNAPSHOTCACHELocation"},
                    {values->ovSnapshotCacheSize, "SNAPSHOTCACHESize"},
                    {values->ovSnapshotFsIdleRetries, "SNAPSHOTFSIDLERetries"},
                    {values->ovSnapshotFsIdleWait, "SNAPSHOTFSIDLEWait"}};
  for (const auto& d : deprecated) {
    if (d.set && &d == &deprecated[0])  // this one line ends without a full stop
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): deprecated %s used by INCLUDE.IMAGE\n", d.name);
    else if (d.set)
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): deprecated %s used by INCLUDE.IMAGE.\n", d.name);
    else
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): %s not set by include.image\n", d.name);
  }
  if (values->ovImageGapSize) {
    if (fromCommandLine(opts, OPTID_IMAGEGAPSIZE, true)) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): IMAGEGapsize set by INCLUDE.IMAGE, but overridden by UI.\n");
    } else if (stmt) {
      in->imageGapSize = stmt->imageGapSize;
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): IMAGEGapsize is set to %lu by include.image\n",
               static_cast<unsigned long>(in->imageGapSize));
    }
  } else {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "GetInclImageOptions(): IMAGEGapsize not set by include.image\n");
  }
  return 0;
}

int imgSelective(imageObject_t* obj) {
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Entering imgSelective\n");
  auto* in = static_cast<piImgSendIn*>(zorCalloc(1, sizeof(piImgSendIn), trSrcFile, __LINE__));
  if (!in) return RC_NO_MEMORY;
  piImgSendOut out{};
  Sess_o* sess = obj->sess;
  clientOptions* opts = sess->sessGetOptions();
  fileSpec_t* src = obj->srcSpec;

  const char* fsName = nullptr;
  int rc = fsPrepareFilespace(sess, obj->clientTable, obj->serverTable, src, &fsName, src->fs);
  if (rc != 0) {
    zorFree(in, trSrcFile, __LINE__);
    return rc;
  }
  if (!src->virtualFSName && fsName && fsName != src->fs) fmSetFileSpace(src, fsName);
  rc = imgOpen(obj);
  if (rc != 0) {
    reportStart(obj, 0);
    reportFailure(obj, rc);
    zorFree(in, trSrcFile, __LINE__);
    return rc;
  }
  piImgHandleIn_t closeIn{1, obj->piHandle};
  in->structVersion = 5;
  in->handle = obj->piHandle;
  in->tocGiven = static_cast<uint32_t>(obj->tocGiven);

  int statRc = 0;
  if (!src->virtualFSName) {
    _CorrSInfo* se = obj->serverTable ? obj->serverTable->ctFindItem(0, src->fs) : nullptr;
    const char* t = se ? obj->serverTable->ctGetFilespaceType(se) : nullptr;
    in->rawFlag = t && std::strcmp(t, "RAW") == 0 ? 1 : 0;
  } else {
    fioStatFSInfo info{};
    statRc = fioStatFS(src, &info);
    in->rawFlag = std::strcmp(info.fsTypeName, "RAW") == 0 ? 1 : 0;
  }
  in->readSize = 0x40000;
  if (TEST_IMGREADSIZE.on) {
    uint64_t v = static_cast<uint64_t>(TEST_IMGREADSIZE.value) * 1024;
    if (v > 0 && v <= 1048576) in->readSize = static_cast<uint32_t>(v);  // 0: it would read nothing for ever
  }
  in->bUseCondition = TEST_IMGTHREADSIGNAL.on ? 0 : 1;
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): bUseCondition for %s is set to %s\n", src->fs,
           in->bUseCondition ? "True" : "False");
  in->volumeTable = TEST_IMGBUILDVOLUMETABLE.on ? 1 : 0;
  in->fillBadSectors = TEST_IMGFILLBADSECTORS.on ? 0 : 1;

  imgCopyText(in->fsName, src->fs);
  imgCopyText(in->hlName, src->hl);
  imgCopyText(in->fromNode, obj->fromNode);
  in->objKind = 6;
  if (obj->txnMgmtClass && *obj->txnMgmtClass) imgCopyText(in->mgmtClass, obj->txnMgmtClass);
  in->txnBlockFlag = obj->txnBlockFlag;
  in->txnSpecValue = obj->txnSpecValue;
  in->piImgCallBackDataP = obj->cbData;
  in->progressInterval = 1;
  in->imgP = obj;
  in->snapProvider = PI_SNAP_PROVIDER_NONE;
  in->isStatic = 1;
  takeClientOptions(in, opts);
  if (src->virtualFSName) imgCopyText(in->virtualFsName, src->virtualFSName);
  if (src->virtualHLName) imgCopyText(in->virtualHlName, src->virtualHLName);
  if (src->groupId[0] != 0) {
    in->groupLeaderHi = static_cast<uint32_t>(src->groupId[0] >> 32);
    in->groupLeaderLo = static_cast<uint32_t>(src->groupId[0]);
  }
  in->imageIdKind = obj->imageFields.imageIdentifierKind;

  int inclRc = 0;
  if (opts && opts->includeExclude) {
    std::string name = std::string(src->fs) + src->dirDelimiter + "IMGHL" + src->dirDelimiter + "IMGLL";
    int found = 0;
    void* stmt = checkIncludeExcludeForOptValues(opts->includeExclude->fileInExList, name.c_str(), 11, 1, &found);
    int32_t provider = PI_SNAP_PROVIDER_NONE;
    if (found && stmt)
      inclRc = GetInclImageOptions(in, static_cast<ZccIEOptValFs*>(stmt), opts, obj->imageFields.dynamicImageGiven,
                                   &provider);
    if (opts->deduplication && sess->sessTestFuncMap(SESS_FUNC_DEDUP) &&
        checkIncludeExclude(opts->includeExclude->fileInExList, name.c_str(), 22, src->bIsFSCaseSensitive, 1) == 2)
      in->bDisableDeduplication = 1;
  }
  if (obj->imageFields.dynamicImageGiven == 1 && obj->imageFields.dynamicImage == 1) {
    in->isStatic = 0;
    in->snapProvider = PI_SNAP_PROVIDER_NONE;
  }
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): options for volume %s\n", src->fs);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): bDisableDeduplication  =  <%s> \n",
           in->bDisableDeduplication ? "YES" : "NO");
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): imageGapSize  =  %lu (kb)\n",
           static_cast<unsigned long>(in->imageGapSize));
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): isSnap        =  %s\n",
           in->snapProvider != PI_SNAP_PROVIDER_NONE ? "Yes" : "No");
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): isStatic      =  %s\n", in->isStatic ? "Yes" : "No");
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): preSnap       =  %s\n", in->preSnap);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): postSnap      =  %s\n", in->postSnap);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): cacheSize     =  %lu (percent)\n",
           static_cast<unsigned long>(in->cacheSize));
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): cacheLoc      =  %s\n", in->cacheLoc);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): FsIdleRetries =  %lu (times)\n",
           static_cast<unsigned long>(in->FsIdleRetries));
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): FsIdleWait    =  %lu (milliseconds)\n",
           static_cast<unsigned long>(in->FsIdleWait));
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): FsIdleWaitMin =  %lu (milliseconds)\n",
           static_cast<unsigned long>(in->FsIdleWaitMin));
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): FsIdleMinSet  =  %s\n", in->FsIdleMinSet ? "Yes" : "No");
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "imgSelective(): snapshot provider  =  %s\n", "NONE");

  int result = 0;
  _CorrCInfo* ce = obj->clientTable ? obj->clientTable->ctFindItem(nullptr, src->fs, nullptr) : nullptr;
  if (!ce) {
    result = -1;
  } else {
    reportStart(obj, ce->capacity);
    if (!isFSSupportedForImgOp(ce->basicType)) result = IMG_RC_FS_NOT_SUPPORTED;
    if (result == 0 && inclRc != 0) result = inclRc;
    if (result != 0) {
      reportFailure(obj, result);
    } else if (TxnBlock* t = obj->txnBlock) {
      t->bytesBefore = 0;
      t->bytesSent = 0;
      t->counters[0] = 0;
    }
    char drive[3] = {};
    ctGetDriveLetter(ce, drive);
    in->driveLetter = drive[0];
  }
  if (result == 0 && statRc != 0) {
    result = statRc;
    reportFailure(obj, result);
  } else if (result == 0) {
    if (bGDisableDeduplication) in->bDisableDeduplication = 1;
    if (TEST_REMOUNTINTERVAL.on && TEST_REMOUNTATTEMPTS.on) {
      in->remountInterval = TEST_REMOUNTINTERVAL.value;
      in->remountAttempts = TEST_REMOUNTATTEMPTS.value;
    }
    auto send = imgSlot<piImgSendFn>(obj, PI_IMG_SLOT_SEND);
    result = send ? send(in, &out, ImageCallback) : RC_UNEXPECTED;
    TxnBlock* t = obj->txnBlock;
    if (result == 0) {
      TxnBlock saved = t ? *t : TxnBlock{};
      if (t) {
        txnSetObjectRecord(t, obj->txnObject);
        t->objName = obj->txnFileSpec;
        t->objAttrib = Attrib{};
        t->objAttrib.size = (static_cast<uint64_t>(out.bytesSentHi) << 32) | out.bytesSentLo;
        t->objRc = 0;
      }
      if (obj->backupCallback) obj->backupCallback(BA_CB_SENT, t, obj->cbData);
      if (t) {
        t->bytesBefore = saved.bytesBefore;
        t->bytesSent = saved.bytesSent;
        t->counters[0] = saved.counters[0];
      }
      if (obj->backupCallback) obj->backupCallback(BA_CB_COMMITTED, t, obj->cbData);
    } else if (retryElsewhere(result)) {
      if (t) t->state |= 8;
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Image backup will be retried by another consumer\n");
    } else if (result == PI_IMG_RC_RETRY) {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "piImgSend returned RC_RETRY\n");
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "image backup will be retried from scratch via LAN-free\n");
    } else {
      reportFailure(obj, result);
    }
  }
  auto closeFn = imgSlot<piImgCloseFn>(obj, PI_IMG_SLOT_CLOSE);
  piImgShortOut_t closeOut{};
  int closeRc = closeFn ? closeFn(&closeIn, &closeOut) : RC_UNEXPECTED;
  if (opts && opts->deduplication == 1) psThreadDelay(5000);
  zorFree(in, trSrcFile, __LINE__);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Exit imgSelective rc :%d\n", result);
  return result != 0 ? result : closeRc;
}
