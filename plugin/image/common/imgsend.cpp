// piImgSend: one volume backed up as an image.
#include "plugin/image/common/imgsend.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "api/zorapi.h"
#include "common/ut/svc/clientutil.h"
#include "plugin/image/common/imgentry.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgsnap.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"
#include "plugin/image/unx/psdevtab.h"

namespace {

// Null until the global object exists. newMapper() and destroyMapper() then use the C heap
// instead.
SharedUtil* util() { return piImgglobalObjP ? piImgglobalObjP->GetClientUtilP() : nullptr; }

// Closes the volume on error paths. Only IMG_RC_MOUNT is reported to the user. Other codes are
// dropped, because the caller is already returning the error that brought it here. It reads the
// handle and attributes from the control object, so both must be stored there first.
void releaseVolume(imgSendCtx* ctx) {
  int16_t rc = psTerminateSend(&ctx->ctrl->volHandle, &ctx->ctrl->volAttr, ctx->ctrl->isStatic);
  if (rc == IMG_RC_MOUNT)
    imgShowMessage(ctx->cb, ctx->ctrl->handle, ctx->in->cbStyle, ctx->in->imgP, 1162, ctx->volume);
}

// Counterpart of newMapper(): the object was built by placement new, so the destructor is run by
// hand before the memory is returned. util() is asked again here, so it must give the same answer
// as at allocation, or the memory would go back to the wrong allocator. Null is accepted.
void destroyMapper(PsDiskMapper* m) {
  if (m == nullptr) return;
  m->~PsDiskMapper();
  SharedUtil* u = util();
  if (u) u->suMemFree(m);
  else std::free(m);
}

PsDiskMapper* newMapper() {
  SharedUtil* u = util();
  // PS_DISKMAPPER_SIZE must be at least sizeof(PsDiskMapper), since the object is constructed in
  // this block.
  void* mem = u ? u->suMemCalloc(1, PS_DISKMAPPER_SIZE) : std::calloc(1, PS_DISKMAPPER_SIZE);
  if (mem == nullptr) return nullptr;
  return new (mem) PsDiskMapper(u);
}

}  // namespace

// Builds the record stored with the image from the volume's attributes. The management class and
// imageKind stay zero here. PrepareSend() fills them in afterwards, so a call placed after those
// assignments would wipe them.
void BuildImgObjInfo(const lvAttrib* attr, ImgObjInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->version = 4;
  info->accessMode = static_cast<uint32_t>(attr->accessMode);
  info->fsType = attr->fsType;
  info->volSizeHi = attr->size.hi;
  info->volSizeLo = attr->size.lo;
  info->volValues[0] = attr->volValues[0];
  info->volValues[1] = attr->volValues[1];
  info->volValues[2] = attr->volValues[2];
  info->volValue4 = attr->volValues[3];
  info->rawVolume = static_cast<uint32_t>(attr->raw);
  info->subType = attr->subType;
  fillTime(&info->backupDate);
}

// Estimates the object size as the sum of the used extents, capped at the volume's size. For a
// volume of 10.5 blocks whose list covers 11, the sum is 11 * IMG_BLOCK and the result is the
// exact 10.5 blocks in bytes. An empty list counts as a full volume.
void fillObjSize(const lvAttrib* attr, kvtObjAttr* objAttr) {
  uint64_t blocks = 0;
  for (const DmUsedBlkList* b = attr->usedBlocks; b != nullptr; b = b->next) blocks += b->length;
  uint64_t size = blocks * IMG_BLOCK;
  // At most the volume's size: the extent of a last part block reaches past the volume,
  // and an image stored with the larger size cannot be restored (the restore refuses it).
  if (blocks == 0 || size > d64Value(attr->size)) size = d64Value(attr->size);
  objAttr->sizeEst = d64From(size);
}

// Without volume attributes the size comes from the info record. objInfo is left null by the
// memset, and piImgSend() points it at the converted record later.
void fillObjAttr(kvtObjAttr* objAttr, const ImgObjInfo* info, const lvAttrib* attr, const char* owner,
                 const char* mcName, int disableDedup) {
  std::memset(objAttr, 0, sizeof *objAttr);
  objAttr->stVersion = 4;
  imgStrCopy(objAttr->owner, sizeof objAttr->owner, owner ? owner : "");
  if (attr != nullptr) fillObjSize(attr, objAttr);
  else objAttr->sizeEst = dsStruct64_t{info->volSizeHi, info->volSizeLo};
  objAttr->objInfoLen = IMG_OBJINFO_SIZE;
  // Borrowed, not copied: the class string must live as long as objAttr. PrepareSend() passes
  // ctx->mgmtClass, which sits in the same context as its objAttr.
  objAttr->mcnameP = mcName != nullptr && mcName[0] != '\0' ? const_cast<char*>(mcName) : nullptr;
  objAttr->disableDeduplication = disableDedup;
  objAttr->objCompressed = 0;
}

// Ends the object and then the transaction. The second call is made even if the first fails, so
// the transaction does not stay open. Vote 1 commits. If ending the object gives 5 and the commit
// gives 0, the result is 5; with another vote it would be 0.
int16_t closeSend(uint32_t h, uint8_t vote, const char* caller, kvtEndSendObjExOut_t* endOut) {
  imgTracef(h, IMG_TR_IMAGE, "closeSend():  called by %s", caller);
  kvtEndSendObjExIn_t ei{};
  kvtEndSendObjExOut_t eo{};
  ei.stVersion = 1;
  ei.kvtHandle = h;
  eo.stVersion = 3;
  int16_t e = kvtEndSendObjEx(&ei, &eo);
  if (e != 0) {
    char text[IMG_MSG_LEN];
    imgRCMsg(IMG_RC_ENDSENDOBJ, text);
    imgTracef(h, IMG_TR_APPL, "closeSend(): %s rc %d", text, e);
  }
  // Handed out even after a failed end, so the caller must also look at the return code.
  if (endOut) *endOut = eo;
  kvtEndTxnExIn_t ti{};
  kvtEndTxnExOut_t to{};
  ti.stVersion = 1;
  ti.kvtHandle = h;
  ti.vote = vote;
  to.stVersion = 3;
  int16_t rc = kvtEndTxnEx(&ti, &to);
  // The abort code says only that the transaction was aborted; the reason field tells why, and
  // that is what callers get.
  if (rc == ZOR_RC_TXN_ABORTED) rc = static_cast<int16_t>(to.reason);
  // A commit whose object did not end is no success.
  if (rc == 0 && vote == 1 && e != 0) rc = e;
  imgTracef(h, IMG_TR_IMAGE, "closeSend(): Exiting with RC= %d", rc);
  return rc;
}

// Writes cached file system data to disk, which PrepareSend() needs before the snapshot starts:
// what is still only in memory would not be in the snapshot. Raw volumes and null attributes are
// skipped. The result is always 0.
int16_t psFlushBuffers(ImgFileHandle*, const lvAttrib* attr, int) {
  if (attr != nullptr && attr->raw == 0) {
    sync();
    sync();
  }
  return 0;
}

// Decides whether a failed send may be repeated: true means the user has been told and the caller
// should try again. It keeps no count, so any limit on attempts has to come from the caller.
bool imgRetryStep(imgSendCtx* ctx, const char* sender, int code, bool dataObject) {
  uint32_t h = ctx->ctrl->apiHandle;
  if (!retryPossible(code)) {
    imgPlainTrace("%s: Severe error, rc=%d; retry not possible", sender, code);
    // These codes end the send without message 1425. 254, 255 and 257 are quiet for data objects
    // only: 254 from another kind of object still produces the message.
    bool quiet = code == 41 || code == 3 || (dataObject && (code == 254 || code == 255 || code == 257));
    if (!quiet) {
      char text[8192];
      imgNlsMessage(util(), 1425, ctx->volume, text, sizeof text, h);
    }
    return false;
  }
  char msg[ZOR_MAX_RC_MSG_LENGTH + 1] = "";
  kvtRCMsg(h, static_cast<int16_t>(code), msg);
  imgLogText(msg, h);
  piImgUIMessage(ctx->cb, ctx->ctrl->handle, ctx->in->cbStyle, ctx->in->imgP, msg, 0, PI_IMG_NO_MSG);
  imgPlainTrace("%s: Retrying previous operation, retry = %d", sender, 1);
  imgShowMessage(ctx->cb, ctx->ctrl->handle, ctx->in->cbStyle, ctx->in->imgP, 1424, ctx->volume);
  return true;
}

// Prepares a send in a fixed order: bind the management class, read the volume's attributes,
// settle the snapshot mode, collect the used blocks, open the volume and store it in the control
// object. On failure it closes a volume it has opened itself, so piImgSend() must not release it
// again. Snapshot plug-in cleanup is left to piImgSend().
int16_t PrepareSend(imgSendCtx* ctx, PsDiskMapper* mapper, ImgObjInfo* info) {
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  piImgSendIn* in = ctx->in;
  std::memset(&ctx->objAttr, 0, sizeof ctx->objAttr);
  checkTerminate(c);
  kvtObjName name{};
  imgFillObjName(ctx->group, ctx->second, ctx->volume, in->objKind, &name);
  kvtBindMCResult bind{};
  bind.stVersion = 1;
  int16_t rc = kvtBindMC(h, &name, stBackup, &bind);
  if (rc != 0) {
    char text[IMG_MSG_LEN];
    imgRCMsg(IMG_RC_BINDMC, text);
    imgTracef(h, IMG_TR_APPL, "PrepareSend(): %s rc %d", text, rc);
    return rc;
  }
  // An empty class in the request becomes the bound one, there and in the image's record.
  if (ctx->mgmtClass[0] == '\0') {
    imgStrCopy(ctx->mgmtClass, sizeof ctx->mgmtClass, bind.mcName);
    imgStrCopy(in->mgmtClass, sizeof in->mgmtClass, bind.mcName);
  }

  lvAttrib attr{};
  attr.subType = ' ';
  rc = psGetVolAttr(ctx->volume, in->rawFlag, in->volumeTable, &attr);
  if (rc != 0) {
    imgPlainTrace("PrepareSend(): Error from psGetVolAttr %d. Terminating image", rc);
    return rc;
  }
  // Preset to the whole volume's size before any data is sent.
  ctx->out->bytesSentHi = attr.size.hi;
  ctx->out->bytesSentLo = attr.size.lo;
  checkTerminate(c);

  if (c->snapProvider != PI_SNAP_PROVIDER_NONE && psSnapshotOfVolumeSupported()) {
    if (ctx->cb) {
      static const char* const kProviders[] = {"NONE", "BLOCK SNAPSHOT", "LVM", "VSS", "NONE", "NONE", "JFS"};
      // Only 1 to 6 index the table; other values show as "NONE" rather than reading past its end.
      const char* name = c->snapProvider >= 1 && c->snapProvider <= 6 ? kProviders[c->snapProvider] : "NONE";
      std::string insert = std::string(ctx->volume) + " (" + name + ")";
      imgShowMessage(ctx->cb, c->handle, in->cbStyle, in->imgP, 1011, insert.c_str());
    }
  } else if (c->snapProvider != PI_SNAP_PROVIDER_NONE) {
    imgPlainTrace("PrepareSend(): Snapshot image backup is not possible for device %s", ctx->volume);
    if (ctx->cb) imgShowMessage(ctx->cb, c->handle, in->cbStyle, in->imgP, 1213, ctx->volume);
    // Clearing the provider in the control object turns this into a static backup for the rest of
    // the run: the snapshot branches below and those in piImgSend() all test this field.
    c->snapProvider = PI_SNAP_PROVIDER_NONE;
    c->isStatic = 1;
    if (ctx->cb) imgShowMessage(ctx->cb, c->handle, in->cbStyle, in->imgP, 1012, ctx->volume);
  } else if (std::strstr(ctx->group, IMG_WRITER_GROUP) != nullptr) {
    // For this group the image is not static, whatever the request said.
    c->isStatic = 0;
    if (ctx->cb) imgShowMessage(ctx->cb, c->handle, in->cbStyle, in->imgP, 1013, ctx->volume);
  } else if (ctx->cb) {
    imgShowMessage(ctx->cb, c->handle, in->cbStyle, in->imgP, c->isStatic ? 1012 : 1013, ctx->volume);
  }

  attr.usedBlocks = nullptr;
  // An alternate device takes the place of the volume's own device name. The snapshot flag set
  // with it lets GetExtentMaps() name that device to the mapper for file system type 44.
  const bool alternate = in->imageIdFlag == 1 && in->imageId[0] != '\0';
  if (alternate) {
    imgStrCopy(attr.devName, LV_NAME_LEN, in->imageId);
    attr.snapshot = 1;
  }
  ImgFileHandle fh;
  psInitFileHandle(&fh);
  // The used blocks are read before the volume is opened under a snapshot (those of the
  // snapshot) and from an alternate device; else after the opening.
  bool blocksRead = false;
  // Passing no extent map asks for logical blocks only. blocksRead records success, so that the
  // read after the opening is skipped when the list is already there.
  auto readBlocks = [&] {
    const int16_t r = GetExtentMaps(&attr, mapper, nullptr, &attr.usedBlocks, in->imageGapSize);
    if (r != 0) imgPlainTrace("PrepareSend(): Unexpected error from GetExtentMaps %d", r);
    blocksRead = r == 0;
    return r;
  };
  auto dropBlocks = [&] {
    // The null service matches the one given to allocUsedBlockList() in copyUsedBlocks(), so both
    // sides use the same allocator.
    DiskMapper::freeUsedBlockList(nullptr, attr.usedBlocks);
    attr.usedBlocks = nullptr;
  };
  // With image tracing on, the used blocks before the snapshot starts, compared below
  // with those of the snapshot; gone on every way out.
  struct Reference {
    // A mapper of its own keeps this earlier reading apart from the one that yields the blocks to
    // be sent.
    PsDiskMapper* mapper = nullptr;
    DmUsedBlkList* blocks = nullptr;
    ~Reference() {
      DiskMapper::freeUsedBlockList(nullptr, blocks);
      destroyMapper(mapper);
    }
  } reference;
  if (c->snapProvider != PI_SNAP_PROVIDER_NONE) {
    // Through a snapshot: the plug-in takes it, the used blocks are those of the snapshot.
    const char* step = "imgCreateSnapshotPlugin";
    rc = imgCreateSnapshotPlugin(c, util());
    if (rc == 0) {
      step = "InitializeSnapshot";
      rc = InitializeSnapshot(c, &attr, in, util());
    }
    if (rc == 0) {
      step = "PreStartSnapshot";
      rc = PreStartSnapshot(c, &attr, util());
    }
    if (rc != 0) {
      imgPlainTrace("PrepareSend(): Error from %s %d", step, rc);
      return rc;
    }
    // Must come before StartSnapshot().
    psFlushBuffers(&fh, &attr, 0);
    if (ctx->cb) {
      piImgCallBackIn cbIn{};
      piImgCallBackOut cbOut{};
      cbIn.structVersion = 1;
      cbIn.imgHandle = c->handle;
      cbIn.cbStyle = in->cbStyle;
      cbIn.kind = cbMsg_FSUpdSaveTimeStamp;
      cbIn.imgP = in->imgP;
      cbIn.msgNum = PI_IMG_NO_MSG;
      cbOut.structVersion = 1;
      ctx->cb(&cbIn, &cbOut);
      // The host can stop the backup here, before the snapshot starts. This is the one callback in
      // this function whose abort answer is read.
      if (cbOut.abort == 1) {
        imgPlainTrace("PrepareSend(): Error from ImageCallback(cbMsg_FSUpdSaveTimeStamp). ");
        return IMG_RC_INTERNAL;
      }
    }
    // Failure here costs only the comparison, not the backup. The list pointer is cleared so that
    // the destructor has nothing to free.
    if (imgTraceOn(IMG_TR_IMAGE) && (reference.mapper = newMapper()) != nullptr &&
        GetExtentMaps(&attr, reference.mapper, nullptr, &reference.blocks, in->imageGapSize) != 0)
      reference.blocks = nullptr;
    rc = StartSnapshot(c, &attr, in, util(), ctx->cb);
    if (rc == IMG_RC_SNAP_39) {
      // No snapshot was taken: the same volume, static.
      imgCleanSnapshotPlugin(c, util());
      // blocksRead is still false on this path, so the used blocks are read after the opening,
      // from the volume itself. The reference list is not compared, because no provider is left.
      c->snapProvider = PI_SNAP_PROVIDER_NONE;
      c->isStatic = 1;
      rc = 0;
    } else if (rc != 0) {
      imgPlainTrace("PrepareSend(): Error from StartSnapshot %d", rc);
      return rc;
    } else {
      // The snapshot's post-start step is told when its used blocks cannot be read.
      rc = readBlocks();
      if (rc != 0) {
        PostStartSnapshot(c, util(), ctx->cb, in, 1);
        return rc;
      }
      rc = PostStartSnapshot(c, util(), ctx->cb, in, 0);
      if (rc != 0) {
        imgPlainTrace("PrepareSend(): Error from PostStartSnapshot %d", rc);
        dropBlocks();
        return rc;
      }
    }
  } else if (alternate && (rc = readBlocks()) != 0) {
    return rc;
  }
  rc = psInitForSend(&fh, c->isStatic, &attr);
  if (rc != 0) {
    char text[IMG_MSG_LEN];
    imgRCMsg(IMG_RC_INIT_SEND, text);
    imgTracef(h, IMG_TR_APPL, "PrepareSend(): %s rc %d", text, rc);
    dropBlocks();
    return rc;
  }
  if (!blocksRead && (rc = readBlocks()) != 0) {
    // releaseVolume() works on the control object, so the open handle must be stored there before
    // it can be closed.
    c->volHandle = fh;
    c->volAttr = attr;
    releaseVolume(ctx);
    return rc;
  }
  const bool tracing = imgTraceOn(IMG_TR_IMAGE);
  const bool snapshot = c->snapProvider != PI_SNAP_PROVIDER_NONE;
  if (tracing && snapshot && reference.blocks != nullptr)
    DisplayUsedBlockLists(ctx, &attr, reference.blocks, util());
  else
    imgTracef(h, IMG_TR_IMAGE, "PrepareSend():  Did not call DisplayUsedBlockLists(): %d, %s", tracing ? 1 : 0,
              snapshot ? "SNAPSHOT" : "NON_SNAPSHOT");
  // The image threads read the stored control object: the volume goes there directly.
  c->volHandle = fh;
  // The used block list now belongs to the control object; the final cleanup in piImgSend() frees
  // it.
  c->volAttr = attr;
  c->state = IMG_ST_BACKUP;

  BuildImgObjInfo(&c->volAttr, info);
  // Taken after the snapshot mode is settled, so a fallback to static is what the image records.
  info->imageKind = static_cast<uint32_t>(c->isStatic);
  imgStrCopy(info->mgmtClass, sizeof info->mgmtClass, ctx->mgmtClass);
  fillObjAttr(&ctx->objAttr, info, &c->volAttr, ctx->owner, ctx->mgmtClass, in->bDisableDeduplication);
  // Both overrides are two-valued: a request flag of 1 gives 1, and anything else, 0 included,
  // gives 2.
  ctx->objAttr.compressOw = in->txnBlockFlag == 1 ? 1 : 2;
  ctx->objAttr.compressAlwaysOw = in->txnSpecValue == 1 ? 1 : 2;
  imgTracef(h, IMG_TR_IMAGE, "PrepareSend Exiting okay...");
  return 0;
}

// Runs a whole volume backup: prepare, send, close the volume, end the snapshot, close the group.
// With a group leader the image is stored as members: the extents, then the data, then any OBF
// objects. Without one it is a single full object. Once the mapper exists, each return goes
// through the fail lambda, success included.
extern "C" int16_t piImgSend(piImgSendIn* in, piImgSendOut* out, piImgCallBackFn callback) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 2;
  if (in->structVersion > 5) return IMG_RC_STRUCT_VERSION;
  CtrlObject* c = in->handle == 0 ? nullptr : imgFindCtrl(in->handle);
  if (c == nullptr) return IMG_RC_NO_MEMORY;
  auto* ctx = new (std::nothrow) imgSendCtx{};
  if (ctx == nullptr) return IMG_RC_NO_MEMORY;
  ctx->in = in;
  ctx->out = out;
  ctx->cb = callback;
  ctx->ctrl = c;
  imgStrCopy(ctx->volume, sizeof ctx->volume, in->fsName);
  imgStrCopy(ctx->group, sizeof ctx->group, in->virtualFsName);
  imgStrCopy(ctx->second, sizeof ctx->second, in->virtualHlName);
  imgStrCopy(ctx->owner, sizeof ctx->owner, in->owner);
  imgStrCopy(ctx->mgmtClass, sizeof ctx->mgmtClass, in->mgmtClass);
  // The control object outlives one send, so the request's settings and the running totals are set
  // afresh here.
  c->snapProvider = in->snapProvider;
  c->isStatic = in->isStatic;
  c->useConditions = in->bUseCondition;
  c->groupTotal = 0;
  c->blockListChanged.store(0);

  PsDiskMapper* mapper = newMapper();
  if (mapper == nullptr) {
    imgPlainTrace("piImgGet(): out of memory\n");
    delete ctx;
    return IMG_RC_NO_MEMORY;
  }
  // Common exit, also for success with code 0. Pass release as true only while the volume is open:
  // after PrepareSend() succeeds and before psTerminateSend() is called below. The volume is
  // closed first, because closing is given the attributes whose block list is freed next.
  auto fail = [&](int16_t code, bool release) {
    if (release) releaseVolume(ctx);
    imgCleanSnapshotPlugin(c, util());
    DiskMapper::freeUsedBlockList(nullptr, c->volAttr.usedBlocks);
    c->state = IMG_ST_OPENED;  // else the termination would end the closed send again
    destroyMapper(mapper);
    delete ctx;
    return code;
  };
  checkTerminate(c);
  ImgObjInfo info;
  int16_t rc = PrepareSend(ctx, mapper, &info);
  if (rc != 0) {
    char text[IMG_MSG_LEN];
    imgRCMsg(IMG_RC_PREPARESEND, text);
    imgPlainTrace("piImgSend(): %s rc %d", text, rc);
    return fail(rc, false);
  }
  GetNFImgObjInfo(&ctx->nfInfo, &info);
  // Points into the context, so the context must stay alive until the last object is sent.
  ctx->objAttr.objInfo = reinterpret_cast<char*>(ctx->nfInfo.bytes);
  ctx->objAttr.objInfoLen = IMG_OBJINFO_SIZE;
  bool group = c->groupLeader != 0;
  if (group) {
    // The leader goes first, and the extents are sent before the data they describe.
    rc = SendGroupLeader(ctx);
    if (rc == 0) rc = SendExtObj(ctx, c->volAttr.usedBlocks, IMG_OBJ_VOL_EXTENTS);
    if (rc != 0) return fail(rc, true);
  }
  checkTerminate(c);
  if (callback) {
    piImgCallBackIn cbIn{};
    piImgCallBackOut cbOut{};
    cbIn.structVersion = 1;
    cbIn.imgHandle = c->handle;
    cbIn.cbStyle = in->cbStyle;
    cbIn.kind = cbMsg_ObjectStart;
    cbIn.objSize = d64Value(ctx->objAttr.sizeEst);
    cbIn.imgP = in->imgP;
    cbIn.msgNum = PI_IMG_NO_MSG;
    cbOut.structVersion = 1;
    callback(&cbIn, &cbOut);
  }
  // The estimate is added before the data is sent, so the total is already up to date during the
  // transfer.
  c->groupTotal += d64Value(ctx->objAttr.sizeEst);
  rc = LbSendDataObj(ctx, group ? IMG_OBJ_VOL_DATA : IMG_OBJ_FULL);
  if (rc != 0) return fail(rc, true);
  // The flag was cleared at the start and is raised if the block list changes during the send. The
  // extents already stored no longer match the data, so that member is deleted and sent again from
  // the current list.
  if (group && c->blockListChanged.load()) {
    imgPlainTrace("Used block list has been changed. Resending it to the server.");
    rc = DeleteGroupMember(c, ctx->group[0] ? ctx->group : ctx->volume, c->leaderId, IMG_OBJ_VOL_EXTENTS);
    if (rc == 0) rc = SendExtObj(ctx, c->volAttr.usedBlocks, IMG_OBJ_VOL_EXTENTS);
    if (rc != 0) return fail(rc, true);
  }
  checkTerminate(c);
  rc = psTerminateSend(&c->volHandle, &c->volAttr, c->isStatic);
  // Retries only while the volume cannot be remounted for writing, sleeping before each new try.
  // With remountAttempts 3 there are at most four calls, counting the one above. A negative
  // interval counts as 0.
  for (int left = in->remountAttempts; rc == IMG_RC_REMOUNT_RW && left > 0; --left) {
    sleep(static_cast<unsigned>(in->remountInterval > 0 ? in->remountInterval : 0));
    rc = psTerminateSend(&c->volHandle, &c->volAttr, c->isStatic);
  }
  if (rc == IMG_RC_MOUNT || rc == IMG_RC_REMOUNT_RW) {
    // The image is stored; the volume stays as it is now.  The host raises its return
    // code by the warning's severity, so the backup ends with a warning, not in silence.
    imgShowMessage(callback, c->handle, in->cbStyle, in->imgP, rc == IMG_RC_MOUNT ? 1162 : 1163, ctx->volume);
    rc = 0;
  } else if (rc != 0) {
    imgPlainTrace("piImgSend(): severe error. Exiting...");
    // Closing has already been attempted, so the volume is not released a second time.
    return fail(rc, false);
  }
  if (c->snapProvider != PI_SNAP_PROVIDER_NONE) {
    rc = EndSnapshot(c, util());
    if (rc != 0) return fail(rc, false);
    // Only group images can carry the extra OBF members, since these are stored beside the
    // volume's extents and data.
    if (group && psNeedToSendObf() && in->snapFlag1 != 1) {
      rc = GetSnapshotOBFInfo(c, util());
      // Here 4139 is not an error: the snapshot produced no extents, so there is nothing more to
      // send.
      if (rc == 4139) {
        imgPlainTrace("piImgSend(): No extents generated by snapshot; No OBF objects needed.");
        rc = 0;
      } else if (rc == 0) {
        rc = SendExtObj(ctx, nullptr, IMG_OBJ_OBF_EXTENTS);
        checkTerminate(c);
        // A size of 0 skips only the start notice; the data object is sent all the same.
        if (rc == 0 && c->obdSize != 0 && callback) {
          piImgCallBackIn cbIn{};
          piImgCallBackOut cbOut{};
          cbIn.structVersion = 1;
          cbIn.imgHandle = c->handle;
          cbIn.cbStyle = in->cbStyle;
          cbIn.kind = cbMsg_ObjectStart;
          cbIn.objSize = c->obdSize;
          cbIn.imgP = in->imgP;
          cbIn.msgNum = PI_IMG_NO_MSG;
          cbOut.structVersion = 1;
          callback(&cbIn, &cbOut);
        }
        c->groupTotal += c->obdSize;
        if (rc == 0) rc = imgRenewConditions(c);
        if (rc == 0) {
          // LbSendDataObj() is given the whole context, so the OBF size is put into its attributes
          // for this one call. The volume's attributes come back afterwards, whether or not the
          // send worked.
          kvtObjAttr dataAttr = ctx->objAttr;
          ctx->objAttr.sizeEst = d64From(c->obdSize);
          rc = LbSendDataObj(ctx, IMG_OBJ_OBF_DATA);
          ctx->objAttr = dataAttr;
        }
      }
      if (rc != 0) return fail(rc, false);
    }
  }
  checkTerminate(c);
  if (group) {
    // Closed only after the last member has been sent, and before the snapshot is removed.
    rc = CloseGroupLeader(ctx);
    if (rc != 0) return fail(rc, false);
  }
  if (c->snapProvider != PI_SNAP_PROVIDER_NONE) {
    rc = TerminateSnapshot(c, util());
    // For provider 2 a snapshot that cannot be removed is only a warning, as the image is already
    // complete. The snapshot set is then still terminated. For other providers the error is
    // returned.
    if (rc != 0 && c->snapProvider == 2) {
      imgShowMessage(callback, c->handle, in->cbStyle, in->imgP, 8105, ctx->volume);
      rc = 0;
    }
    if (rc == 0) rc = TerminateSnapshotSet(c, util());
    if (rc != 0) return fail(rc, false);
  }
  imgPlainTrace("piImgSend(): Exiting with RC= %d", 0);
  return fail(0, false);
}

// Builds the trace text comparing two used block lists and tells through differ whether they are
// unequal. Null lists count as empty, so two null lists are equal. differ may be null.
std::vector<std::string> imgUsedBlockReport(const char* fsName, unsigned gapSize, const DmUsedBlkList* before,
                                            const DmUsedBlkList* after, bool* differ) {
  auto count = [](const DmUsedBlkList* l) {
    unsigned n = 0;
    for (; l; l = l->next) ++n;
    return n;
  };
  const unsigned nBefore = count(before), nAfter = count(after);
  bool diff = nBefore != nAfter;
  // Runs only when the counts agree and stops at the first pair whose start or length differs.
  // Order matters: the same extents in another order count as a difference.
  for (const DmUsedBlkList *a = before, *b = after; a && b && !diff; a = a->next, b = b->next)
    diff = a->start != b->start || a->length != b->length;
  if (differ) *differ = diff;
  // Lines longer than the buffer are cut, not overrun.
  auto line = [](const char* fmt, auto... args) {
    char text[IMG_TRACE_LEN];
    std::snprintf(text, sizeof text, fmt, args...);
    return std::string(text);
  };
  // Numbers print as high word, dot, low word, not as a decimal fraction: 4294967301 (2^32 + 5)
  // appears as 1.5.
  auto hi = [](uint64_t v) { return static_cast<unsigned>(v >> 32); };
  auto lo = [](uint64_t v) { return static_cast<unsigned>(v & 0xFFFFFFFFu); };
  std::vector<std::string> out;
  out.push_back("==================== used block lists ====================");
  out.push_back(line("file system: %s", fsName ? fsName : ""));
  out.push_back(line("gap size: %u", gapSize));
  out.push_back(line("blocks before the snapshot started: %u", nBefore));
  out.push_back(line("blocks after the freeze: %u", nAfter));
  for (const DmUsedBlkList* a = before; a; a = a->next)
    out.push_back(line("before: start %u.%u length %u.%u", hi(a->start), lo(a->start), hi(a->length), lo(a->length)));
  for (const DmUsedBlkList* b = after; b; b = b->next)
    out.push_back(line("after: start %u.%u length %u.%u", hi(b->start), lo(b->start), hi(b->length), lo(b->length)));
  out.push_back("==========================================================");
  return out;
}

// Purely diagnostic: the result is 0 even with invalid pointers, so it cannot make a backup fail.
int16_t DisplayUsedBlockLists(imgSendCtx* ctrl, lvAttrib* volume, DmUsedBlkList* reference, SharedUtil* service) {
  (void)service;
  if (!ctrl || !ctrl->ctrl || !volume || !reference) {
    imgPlainTrace("DisplayUsedBlockLists():  Invalid pointer, unable  to display lists");
    return 0;
  }
  const uint32_t h = ctrl->ctrl->apiHandle;
  const unsigned gap = ctrl->in ? static_cast<unsigned>(ctrl->in->imageGapSize) : 0;
  bool differ = false;
  const std::vector<std::string> report = imgUsedBlockReport(volume->fsName, gap, reference, volume->usedBlocks, &differ);
  if (differ) imgTracef(h, IMG_TR_IMAGE, "DisplayUsedBlockLists(): Diff in used block lists for %s", volume->fsName);
  if (imgTraceOn(IMG_TR_IMAGE))
    for (const std::string& l : report) imgTrace(h, l.c_str(), IMG_TR_IMAGE);
  return 0;
}

namespace {

// A copy of the mapper's used blocks that the caller owns (the mapper keeps its list).
int16_t copyUsedBlocks(const DmUsedBlkList* list, DmUsedBlkList** used) {
  // Appending at the tail keeps the mapper's order. An empty list writes nothing to the result,
  // which is why GetExtentMaps() sets it to null first.
  DmUsedBlkList* tail = nullptr;
  for (const DmUsedBlkList* b = list; b; b = b->next) {
    DmUsedBlkList* n = DiskMapper::allocUsedBlockList(nullptr, b->start, b->length);
    if (n == nullptr) {
      DiskMapper::freeUsedBlockList(nullptr, *used);
      return IMG_RC_NO_MEMORY;
    }
    if (tail) tail->next = n;
    else *used = n;
    tail = n;
  }
  return 0;
}

// The physical extents of each used-block node, appended in order and counted into the
// volume's extent count, then checked against the used blocks; nothing is kept on failure.
int16_t mapPhysicalExtents(lvAttrib* attr, DiskMapper* mapper, const DmUsedBlkList* used,
                           DmExtentMapList** extentMap) {
  DmExtentMapList* head = nullptr;
  // Points at the link where the next part is to be attached, at first the head itself, so the
  // first part needs no special case.
  DmExtentMapList** tail = &head;
  for (const DmUsedBlkList* b = used; b; b = b->next) {
    DmExtentMapList* part = nullptr;
    const int rc = mapper->dmMapLogicalExt(1, b->start, b->length, &part);
    if (rc != 0) {
      DiskMapper::freeExtentMapList(util(), part);
      DiskMapper::freeExtentMapList(util(), head);
      imgPlainTrace("GetExtentMaps: Error from dmMapLogicalExt().");
      return imgMapDMRc(rc);
    }
    *tail = part;
    // Counts the new nodes while moving to the end of the list. Parts of 2 and 3 extents add 5 to
    // the count; an empty part leaves both the count and the link unchanged.
    for (; *tail; tail = &(*tail)->next) ++attr->extentCount;
  }
  const int16_t rc = imgVerifyPhysExtents(used, head);
  if (rc != 0) {
    DiskMapper::freeExtentMapList(util(), head);
    return rc;
  }
  *extentMap = head;
  return 0;
}

}  // namespace

// Names the volume to the mapper, gets its used blocks and gives the caller its own copy. Physical
// extents are added only if extentMap is not null. When used blocks cannot be determined, the
// whole volume counts as used, so the image grows but no data is left out.
int16_t GetExtentMaps(lvAttrib* attr, DiskMapper* mapper, DmExtentMapList** extentMap, DmUsedBlkList** used,
                      unsigned gapSize) {
  const char* entity = attr->fsName;
  uint32_t flags = 32;
  // Needs more than 4 characters, so that at least one is left after the first 4 are skipped.
  // Otherwise the file system name is used, with flag 32.
  if (attr->fsType == 44 && attr->snapshot && std::strlen(attr->devName) > 4) {
    entity = attr->devName + 4;
    flags = 0;
  }
  int rc = mapper->dmSetEntityName(entity, flags);
  if (rc != 0) {
    imgPlainTrace("GetExtentMaps: Error from dmSetEntityName.");
    return imgMapDMRc(rc);
  }
  DmVolInfo* vol = nullptr;
  rc = mapper->dmGetVolConfig(&vol, 1);
  // A platform without volume configuration may go on, as the configuration is not used below.
  if (rc != 0 && rc != DM_RC_NOT_SUPPORTED) {
    imgPlainTrace("GetExtentMaps: Error from dmGetVolConfig().");
    return imgMapDMRc(rc);
  }
  DmUsedBlkList* list = nullptr;
  if (gapSize != 0) {
    rc = mapper->dmGetUsedBlkList(&list, gapSize);
    // The user hears why the image holds the whole volume; "not supported" is this
    // platform's ordinary answer.
    char text[8192];
    if (rc == 6215) {
      imgNlsMessage(util(), 1453, nullptr, text, sizeof text, 0);
    } else if (rc == 6220) {
      if (attr->fsType != 44) imgNlsMessage(util(), 9296, attr->fsName, text, sizeof text, 0);
    } else if (rc != 0 && rc != DM_RC_NOT_SUPPORTED) {
      imgPlainTrace("GetExtentMaps: error getting used blocks, assuming entire vol as used.");
      imgNlsMessage(util(), 1454, attr->fsName, text, sizeof text, 0);
    }
  } else {
    imgPlainTrace("GetExtentMaps: imagegapsize is 0, assuming entire vol as used.");
  }
  // Reached with a gap size of 0, after any error above, or with an empty answer; the reason no
  // longer matters.
  if (rc != 0 || list == nullptr) {
    // One extent over the whole volume.  Rounded up: with the size cut to whole blocks
    // the last part block of a volume would be left out of its image.
    const uint64_t blocks = (d64Value(attr->size) + IMG_BLOCK - 1) / IMG_BLOCK;
    rc = mapper->dmGetDefaultUsedBlkList(&list, blocks);
    if (rc != 0) {
      imgPlainTrace("GetExtentMaps: Error from dmGetUsedBlkList.");
      return imgMapDMRc(rc);
    }
  }
  *used = nullptr;
  if (copyUsedBlocks(list, used) != 0) return IMG_RC_NO_MEMORY;
  // Reset here because mapPhysicalExtents() only adds to it; a second call with the same
  // attributes would otherwise count on from the old value.
  attr->extentCount = 0;
  if (extentMap == nullptr) {
    imgTracef(0, IMG_TR_IMAGE, "GetExtentMaps: returning Used block logical extents only.");
    return 0;
  }
  return mapPhysicalExtents(attr, mapper, *used, extentMap);
}
