// The restore engine's image steps: the restore of one image request through the image
// operation object, and the collection of the images a delete request names on the
// restore list (the backup delete sends them).
#include "common/ba/restore/restimage.h"

#include <cstring>

#include "common/ba/plugin/image.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restgroup.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvss.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/string/DStringUtils.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The restore object's callback, as the image object calls it, with the image's own
// callback record and attribute block (third byte 1) for the call's duration.
struct ImageCbGlue {
  // Borrowed, while rcb and attrib are owned and freed by the destructor. The image is given a
  // pointer to this record, so the record has to outlive the image object.
  RestorePrivObject_t* obj;
  rCallBackData* rcb = nullptr;
  Attrib* attrib = nullptr;
  rpRCBNames names;

  explicit ImageCbGlue(RestorePrivObject_t* o) : obj(o) {}
  ~ImageCbGlue() {
    if (rcb) ZORFREE(rcb);
    if (attrib) ZORFREE(attrib);
  }
  ImageCbGlue(const ImageCbGlue&) = delete;
  ImageCbGlue& operator=(const ImageCbGlue&) = delete;
  // If only one block could be had, the destructor still frees it, so a caller has nothing to
  // undo. Call it once per object: a second call would overwrite the pointers.
  bool allocate() {
    rcb = static_cast<rCallBackData*>(ZORCALLOC(1, sizeof(rCallBackData)));
    attrib = static_cast<Attrib*>(ZORCALLOC(1, sizeof(Attrib)));
    return rcb && attrib;
  }
};

int imageRestoreCallback(int kind, rCallBackData* record, void* data, int code, uint64_t amount, double seconds,
                         int flag) {
  auto* g = static_cast<ImageCbGlue*>(data);
  // The glue arrives as data because wireImage registered it; the restore object's callback gets
  // its own userData instead. Without a callback the image work simply continues, and a null
  // record is replaced by the restore object's cbData.
  if (!g->obj->callback) return RC_CONTINUE;
  return g->obj->callback(kind, record ? record : g->obj->cbData, g->obj->userData, code, amount, seconds, flag);
}

uint8_t stateForDelete(int32_t delType) {
  // An unlisted type falls back to 1, the state a restore uses when req->inactive is off. Type 2
  // gives 0xff, the state a restore uses when it is on.
  switch (delType) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0xff;
    default: return 1;
  }
}

uint32_t fsIdOf(const RestoreSpec_t* req, const fileSpec_t* object, uint16_t* codeSet) {
  corrSTable_t* table = req->serverFsTable;
  // A missing table, object or entry gives id 0 and code set 0 rather than an error. Callers that
  // need no code set pass null for it.
  _CorrSInfo* e = table && object ? table->ctFindItem(0, object->fs) : nullptr;
  if (codeSet) *codeSet = e ? e->codeSetType : 0;
  return e ? table->ctGetfsID(e) : 0;
}

// A new image object with the request's mode, prompt setting and names and its callback
// record allocated; null with *rc.
imageObject_t* newImage(RestorePrivObject_t* o, RestoreSpec_t* req, ImageCbGlue* glue, int* rc) {
  imageObject_t* img = new_ImageObject(o->sess, rc, 0, nullptr, 0);
  if (!img) return nullptr;
  if (!glue->allocate()) {
    delete_ImageObject(img);
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  img->restoreKind = req->imageRestoreMode;
  img->noPrompt = req->confirm == 0 ? 1 : 0;
  // The image points at the request's own specifications, not at copies: what DoImageRestore later
  // clears in req->srcFileSpec shows through img->srcSpec too.
  img->srcSpec = req->srcFileSpec;
  img->dstSpec = req->destFileSpec;
  return img;
}

// The callback record from the image's final names, the callback, and the server table's
// token and file-space id of the source.
void wireImage(imageObject_t* img, RestoreSpec_t* req, ImageCbGlue* glue, uint32_t token) {
  // The destination must be settled by now, so both callers fill a missing dstSpec first. The
  // record is set up from the image before names.keep and imgSetRCallback receive it.
  rpSetupImgRCBData(img, glue->rcb);
  glue->names.keep(glue->rcb);
  imgSetRCallback(img, imageRestoreCallback, glue, glue->rcb);
  glue->attrib->client = 1;
  glue->rcb->objAttrib = glue->attrib;
  img->tocSetToken = token;
  img->tocFsId = fsIdOf(req, req->srcFileSpec, nullptr);
}

// A new image object for the images to delete, wired to the restore object and open
// (the source stands for a missing destination); null with *rc.
imageObject_t* openImage(RestorePrivObject_t* o, RestoreSpec_t* req, ImageCbGlue* glue, int* rc) {
  imageObject_t* img = newImage(o, req, glue, rc);
  if (!img) return nullptr;
  img->objState = stateForDelete(req->delType);
  img->imageToFile = 0;
  img->verifyImage = 0;
  if (!img->dstSpec) img->dstSpec = req->srcFileSpec;
  wireImage(img, req, glue, req->serverFsTable ? req->serverFsTable->ctGetTocSetToken() : 0);
  *rc = imgOpen(img);
  if (*rc != 0) {
    delete_ImageObject(img);
    return nullptr;
  }
  return img;
}

// Image file-system types with nothing to reconcile file by file afterwards.
constexpr uint32_t kNoReconTypes[] = {0, 47};

bool isWriterRequest(const RestoreSpec_t* req) { return req->backupDest == 2 && rpIsFsWriterSource(req); }

// A backup set on the server: every object of the source's file space comes back through
// the no-query protocol.
int reconcileFromBackupSet(RestorePrivObject_t* o, RestoreSpec_t* req, uint32_t token) {
  int rc = CheckSession(o->sess, static_cast<sessLoadPolicy_t>(0));
  if (rc != 0) return rc;
  fileSpec_t* all = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!all || fmSetPathName(all, "") != 0 || fmSetFileName(all, "/*") != 0) {
    if (all) fmDeleteFileSpec(all);
    return RC_NO_MEMORY;
  }
  all->fsCsType = 0;
  // Both pointers are put back before the copy is deleted; otherwise the request would be left
  // pointing into freed memory.
  fileSpec_t* savedSrc = req->srcFileSpec;
  char* savedFsName = req->fsName;
  req->srcFileSpec = all;
  req->subdir = 1;
  req->restorePath = 7;
  req->fsName = all->fs;
  req->preservePath = 2;
  if (o->globalData) {
    o->globalData->overwriteMode = 2;
    o->globalData->replaceMode = 4;
  }
  rc = nqrSendObjectNQRRequest(o, req, 1, token);
  if (rc == 0) rc = nqrPerformObjectNQR(o, req);
  if (rc == RC_NOTHING_MATCHED) rc = 0;
  req->srcFileSpec = savedSrc;
  req->fsName = savedFsName;
  fmDeleteFileSpec(all);
  return rc;
}

// After an image restore: the file system is brought to the restored point in time.
int reconcileAfterImage(RestorePrivObject_t* o, RestoreSpec_t* req, imageObject_t* img, uint32_t token) {
  const uint32_t type = img->selectedImage.fsType;
  for (uint32_t t : kNoReconTypes)
    if (type == t) return 0;
  if (!req->incremental) return 0;
  // The image's backup date becomes the start of the span to reconcile and replaces fromDate in
  // the request itself. The end is the request's point in time, or plus infinity without one.
  dateDsdateToNfdate(&img->selectedImage.backupDate, &req->fromDate);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DoImageRestore: reconciling '%s' from the image's backup date, token %u\n",
           img->srcSpec && img->srcSpec->fs ? img->srcSpec->fs : "", token);
  if (token) return reconcileFromBackupSet(o, req, token);
  uint16_t codeSet = 0;
  const uint32_t fsId = fsIdOf(req, img->srcSpec, &codeSet);
  nfDate pit;
  if (req->pitPresent)
    pit = req->pitDate;
  else
    dateSetPlusInfinite(&pit);
  const char* node = req->nodeName && *req->nodeName ? req->nodeName
                                                     : (o->sess ? o->sess->sessGetString(SESS_ATTR_NODENAME) : "");
  return rpDoPitRecon(o, node, img->srcSpec, img->dstSpec, fsId, req->fromDate, pit, req->deleteFiles,
                      static_cast<uint8_t>(codeSet));
}

}  // namespace

int DoImageRestore(void* restoreObj, RestoreSpec_t* req) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  // Without them the routine would dereference null.
  if (!o || !req || !req->srcFileSpec) return RC_INVALID_PARM;
  // A nonzero token later sends the reconciliation through the backup set instead of the
  // point-in-time queries.
  const uint32_t token = req->serverFsTable ? req->serverFsTable->ctGetTocSetToken() : 0;
  int rc = 0;
  ImageCbGlue glue{o};
  imageObject_t* img = newImage(o, req, &glue, &rc);
  if (!img) return rc;
  fileSpec_t* madeDest = nullptr;
  // The common exit once the image exists. It closes only an image marked open, and deletes
  // madeDest after the image that points at it.
  auto finish = [&](int code) {
    if (img->isOpen) imgClose(img);
    if (img->targetFsName) ZORFREE(img->targetFsName);
    img->targetFsName = nullptr;
    delete_ImageObject(img);
    if (madeDest) fmDeleteFileSpec(madeDest);
    return code == RC_FIO_NO_PATH ? 266 : code;
  };
  img->objState = req->inactive ? 0xff : 1;
  const bool writer = isWriterRequest(req);
  if (writer) {
    // A writer request gets its selected image here, so the image query further down is skipped
    // for it. Path and file name are then emptied, which leaves the source naming just its file
    // space.
    rc = GetVSSImageInfo(o, req, req->componentList, &img->selectedImage);
    if (rc != 0) return finish(rc);
    if (fmSetPathName(req->srcFileSpec, "") != 0 || fmSetFileName(req->srcFileSpec, "") != 0)
      return finish(RC_NO_MEMORY);
    img->noPrompt = 1;
    if (!TEST_VSSFSFORCERESTOREINTO.on) img->restoreInto = 1;
  }
  // Without a destination the image goes back to where it came from: a specification with the
  // source's names is made, and owned here rather than by the request.
  if (!img->dstSpec) {
    fileSpec_t* s = req->srcFileSpec;
    madeDest = fmNewFileSpec(s->fs ? s->fs : "", s->hl ? s->hl : "", s->ll ? s->ll : "");
    if (!madeDest) return finish(RC_NO_MEMORY);
    img->dstSpec = madeDest;
  }
  img->imageToFile = req->imageToFile;
  img->verifyImage = req->verifyImage;
  wireImage(img, req, &glue, token);
  rc = imgOpen(img);
  if (rc != 0) return finish(rc);
  img->isOpen = 1;
  img->objState = req->inactive ? 0xff : 1;
  if (req->pitPresent)
    img->pitDate = req->pitDate;
  else
    dateSetPlusInfinite(&img->pitDate);
  if (req->imageRestoreMode == 1 || req->imageRestoreMode == 2) {
    rc = imgRecover(img, req->imageList);
  } else {
    // An image chosen by the caller comes first, even over the one a writer request found above;
    // only when neither exists is the image object asked.
    if (req->imageQueryResp)
      img->selectedImage = *req->imageQueryResp;
    else if (!writer)
      rc = imgGetImageInfo(img);
    if (rc != 0) return finish(rc);
    if (img->dstSpec->fs && !(img->targetFsName = StrDup(img->dstSpec->fs))) return finish(RC_NO_MEMORY);
    rc = imgRestorePick(img);
    if (rc == 4439) rc = 0;
    if (writer && rc == 4184) rc = 4438;
    clientOptions* opts = o->sess ? o->sess->sessGetOptions() : nullptr;
    // One more try without the LAN-free path, made only when that option is on. noLanFree is set
    // between close and reopen, and isOpen is cleared so that a failed reopen is not closed again
    // by finish.
    if (rc == PI_IMG_RC_RETRY && opts && opts->enableLanFree == 1) {
      imgClose(img);
      img->isOpen = 0;
      img->noLanFree = 1;
      rc = imgOpen(img);
      if (rc != 0) return finish(rc);
      img->isOpen = 1;
      rc = imgRestorePick(img);
    }
  }
  imgClose(img);
  img->isOpen = 0;
  // Runs only after a successful restore and with the image closed. The image object must still
  // exist, as its selected image supplies the file-system type and the backup date.
  if (rc == 0) rc = reconcileAfterImage(o, req, img, token);
  return finish(rc);
}

int DoImageDelete(void* restoreObj, RestoreSpec_t* req) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  // Without them the routine would dereference null.
  if (!o || !req || !req->srcFileSpec) return RC_INVALID_PARM;
  fileSpec_t* src = req->srcFileSpec;
  // The 64-bit object id is joined from its halves: high 1 and low 5 give 4294967301. The other
  // server attributes stay zero.
  auto addImage = [&](const piImgGetQueryRespOut& r) {
    ServerAttrib sa{};
    sa.objId = (static_cast<uint64_t>(r.objIdHi) << 32) | r.objIdLo;
    Attrib local{};
    return rpAdd(o, req, src->fsID, r.fsName, r.hlName, r.llName, src->connection, static_cast<uint8_t>(src->tsaType),
                 src->nameSpace, nullptr, nullptr, nullptr, &local, &sa, 0);
  };
  // The most exact choice wins: a query answer in the request, then server attributes, and only
  // without both a list from the image object, filtered by date.
  if (req->imageQueryResp) return addImage(*req->imageQueryResp);
  if (req->serverAttrib) {
    Attrib local{};
    return rpAdd(o, req, src->fsID, src->fs, src->hl, src->ll, src->connection, static_cast<uint8_t>(src->tsaType),
                 src->nameSpace, nullptr, nullptr, nullptr, &local, req->serverAttrib, 0);
  }
  ImageCbGlue glue{o};
  int rc = 0;
  imageObject_t* img = openImage(o, req, &glue, &rc);
  if (!img) return rc;
  LinkedList_t* list = nullptr;
  rc = imgMakeImageList(img, &list);
  if (rc == 0 && list) {
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n;) {
      // Fetched before the entry can be deleted, since a deleted node can no longer lead to its
      // successor.
      llNode_t* next = list->llGetNextItem(list, n);
      auto* e = static_cast<imgListData*>(list->llGetData(list, n));
      nfDate when{};
      dateDsdateToNfdate(&e->resp.backupDate, &when);
      // The limits are inclusive and each one present must hold. With a toDate of 9 May and a
      // point in time of 5 May, an image of 7 May is dropped by the latter, and one of exactly 5
      // May stays.
      bool drop = (req->pitPresent && dateCmp(&when, &req->pitDate) > 0) ||
                  (req->fromDatePresent && dateCmp(&when, &req->fromDate) < 0) ||
                  (req->toDatePresent && dateCmp(&when, &req->toDate) > 0);
      if (drop) list->llDeleteItem(list, n);
      n = next;
    }
    if (list->llGetNumItems(list) == 0) rc = RC_NOTHING_MATCHED;
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n && rc == 0; n = list->llGetNextItem(list, n)) {
      auto* e = static_cast<imgListData*>(list->llGetData(list, n));
      // While an entry is added, the request shows it as its chosen image. The pointer leads into
      // the list, so it is cleared before the list is deleted; null is also what it held on entry,
      // or the early return would have been taken.
      req->imageQueryResp = &e->resp;
      rc = addImage(e->resp);
    }
    req->imageQueryResp = nullptr;
  }
  if (list) delete_LinkedList(list);
  imgClose(img);
  delete_ImageObject(img);
  return rc;
}

int FinishImageRestore(void*) { return 0; }
