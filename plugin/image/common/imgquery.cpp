// Image queries: the server's images of a volume, and the local volumes (type 4).
#include "plugin/image/common/imgquery.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "api/zorapi.h"
#include "common/ut/svc/clientutil.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgentry.h"
#include "plugin/image/common/imgname.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"
#include "common/diskmap/unx/psdiskmap.h"
#include "plugin/image/unx/psdevtab.h"

namespace {

// One step of a local query over table: the entry at the cursor (freed slots passed
// over), its name into the response and its device's size; atEnd after the last.
template <typename Entry>
int16_t localStep(CtrlObject* c, DFcgArray* table, piImgGetQueryRespOut* out, int16_t atEnd,
                  const char* (*nameOf)(const Entry*)) {
  // The lock covers the search, the copying of the names and the cursor's move. The names go into
  // local buffers because the entry may not be touched once the lock is released; the size is
  // looked up afterwards, outside it.
  if (piImgLockMutex() != 0) return IMG_RC_INTERNAL;
  // A negative cursor means the start of the table. The end of the table sets it back to -1, so a
  // further call would begin again at the first entry.
  int cursor = c->localCursor < 0 ? 0 : c->localCursor;
  while (table != nullptr && cursor < table->Limit() && table->GetItem(cursor) == nullptr) ++cursor;
  if (table == nullptr || cursor >= table->Limit()) {
    c->localCursor = -1;
    piImgUnlockMutex();
    return atEnd;
  }
  auto* e = static_cast<const Entry*>(table->GetItem(cursor));
  char name[DEV_NAME_LEN], dev[DEV_NAME_LEN];
  imgStrCopy(name, sizeof name, nameOf(e));
  imgStrCopy(dev, sizeof dev, e->devName);
  // Points past the entry just taken; slots freed by then are passed over in the next call.
  c->localCursor = cursor + 1;
  piImgUnlockMutex();
  imgStrCopy(out->fsName, sizeof out->fsName, name);
  lvAttrib attr{};
  // A device whose attributes can't be read is still listed, with size 0, and does not end the
  // query.
  uint64_t size = c->devTables->GetlvAttrib(dev, &attr) == 0 ? d64Value(attr.size) : 0;
  // The 64-bit size travels in two halves: 5368709120 bytes (5 GiB) become 1 in the high word and
  // 1073741824 in the low one.
  out->volumeSizeHi = static_cast<uint32_t>(size >> 32);
  out->volumeSizeLo = static_cast<uint32_t>(size);
  out->reserved1 = 0;
  return IMG_RC_MORE;
}

// A query's state change published to the stored control object under the table lock
// (the local cursor kept): 0, or 4103 when the lock fails.
int16_t publish(CtrlObject* c, int16_t state, int32_t queryType) {
  // Only state and query type come from the caller; the handles, attributes and options are copied
  // from c so that the update hands back the values already there. Clearing the record first
  // leaves no field undefined.
  CtrlSource s;
  std::memset(&s, 0, sizeof s);
  s.apiHandle = c->apiHandle;
  s.state = state;
  s.volHandle = c->volHandle;
  s.volAttr = c->volAttr;
  s.queryType = queryType;
  s.localCursor = -1;
  s.groupLeader = c->groupLeader;
  s.workCopied = c->workCopied;
  std::memcpy(s.backupOptions, c->backupOptions, sizeof s.backupOptions);
  return piUpdateImgCtrlObj(c, &s);
}

// These two choose what localStep() reports as the name: the device itself for a volume without a
// file system entry, the file system's name otherwise. The size is looked up by devName in both
// cases.
const char* lvName(const lvOnlyEntry* e) { return e->devName; }
const char* fsName(const fsDevEntry* e) { return e->fsName; }

}  // namespace

// Builds the file system table first and the volume table only if that worked. Except when the
// object itself can't be allocated, *devObj is set even on an error, so the caller owns it then
// too.
int16_t psBuildfsDevObj(fsDevObj** devObj) {
  *devObj = new (std::nothrow) fsDevObj;
  if (*devObj == nullptr) return IMG_RC_NO_MEMORY;
  // A table that could not be allocated is a memory failure here, whatever its build says.
  int16_t rc = (*devObj)->BuildfsDevTab();
  if (rc != 0 && (*devObj)->AccessfsDevTab() == nullptr) rc = IMG_RC_NO_MEMORY;
  if (rc == 0) {
    rc = (*devObj)->BuildlvOnlyTab();
    if (rc != 0 && (*devObj)->AccesslvOnlyTab() == nullptr) rc = IMG_RC_NO_MEMORY;
  }
  return rc;
}

// The tables are built at the first local query and stay with the control object; later queries
// only refresh them.
int16_t psPrepQLocal(CtrlObject* c) {
  if (c->devTables == nullptr) {
    const int16_t rc = psBuildfsDevObj(&c->devTables);
    if (rc != 0) imgPlainTrace("psPrepQLocal(): device tables rc %d", rc);
    return rc;
  }
  c->devTables->Refresh();
  return 0;
}

// Without device tables the null table makes localStep() report the end at once, before it would
// use c->devTables.
int16_t psGetLocalLV(int32_t, CtrlObject* c, piImgGetQueryRespOut* out) {
  DFcgArray* lv = c->devTables ? c->devTables->AccesslvOnlyTab() : nullptr;
  return localStep<lvOnlyEntry>(c, lv, out, IMG_RC_QUERY_DONE, lvName);
}

// Differs from psGetLocalLV() in the code for the end as well as in the table: IMG_RC_END_OF_DATA
// in place of IMG_RC_QUERY_DONE.
int16_t psGetLocalFS(int32_t, CtrlObject* c, piImgGetQueryRespOut* out) {
  DFcgArray* fs = c->devTables ? c->devTables->AccessfsDevTab() : nullptr;
  return localStep<fsDevEntry>(c, fs, out, IMG_RC_END_OF_DATA, fsName);
}

namespace {

// A refused call of the query entry points: traced with the function, the step and the code.
int16_t refused(const char* function, const char* step, int16_t rc) {
  imgPlainTrace("%s(): %s, rc %d", function, step, rc);
  return rc;
}

}  // namespace

// Starts a query whose results piImgGetQueryResp() hands out one at a time and which
// piImgEndQuery() closes. Both of them decide by the query type recorded in the control object, so
// it is published here before the kinds part ways.
extern "C" int16_t piImgBeginQuery(piImgBeginQueryIn* in, piImgBeginQueryOut* out) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 3) return refused("piImgBeginQuery", "record version", IMG_RC_STRUCT_VERSION);
  CtrlObject* c = in->handle == 0 ? nullptr : imgFindCtrl(in->handle);
  if (c == nullptr) return refused("piImgBeginQuery", "handle", IMG_RC_BAD_HANDLE);
  checkTerminate(c);
  if (int16_t prc = publish(c, IMG_ST_QUERY_BEGUN, in->queryType)) return refused("piImgBeginQuery", "state", prc);
  // A local query opens nothing in the library, which is why piImgEndQuery() makes no library call
  // for this type.
  if (in->queryType == IMG_QUERY_LOCAL) return psPrepQLocal(c);
  // The query records below hold pointers to these buffers and to name, so all of them have to
  // live until kvtBeginQuery() has returned.
  char volume[PI_IMG_FS_LEN], fs[PI_IMG_FS_LEN], prefix[PI_IMG_FS_LEN], owner[PI_IMG_NAME_LEN];
  imgStrCopy(volume, sizeof volume, in->fsName);
  imgStrCopy(fs, sizeof fs, in->virtualFsName);
  imgStrCopy(prefix, sizeof prefix, in->virtualHlName);
  imgStrCopy(owner, sizeof owner, in->owner);
  kvtObjName name{};
  // The last component is "FULL" whatever objKind says; objKind goes only into the name's type.
  // With no virtual file space, volume "/vol1" gives file space "/vol1", high-level name
  // "/KVTImage-SUN" and low-level name "/FULL".
  fillObjName(fs, prefix, volume, IMG_NAME_LEAF, "FULL", in->objKind, &name);
  // The archive and active-backup kinds take their own query records: the library
  // refuses a backup record for them.
  if (in->queryType == qtArchive || in->queryType == qtActiveBackup) {
    kvtQryArchiveData a{};
    kvtQryABackupData ab{};
    // kvtBeginQuery() takes an untyped pointer, so the record chosen here must fit the query type
    // passed beside it.
    void* rec = &ab;
    if (in->queryType == qtArchive) {
      a.stVersion = 1;
      a.objName = &name;
      a.owner = owner;
      a.descr = const_cast<char*>("*");
      // The year 65535 lies beyond any real date, so neither upper limit leaves an archive out.
      a.insDateUpper.year = 0xFFFF;
      a.expDateUpper.year = 0xFFFF;
      rec = &a;
    } else {
      ab.stVersion = kvtQryABackupDataVersion;
      ab.objName = &name;
    }
    int16_t rc = kvtBeginQuery(c->apiHandle, static_cast<kvtQueryType>(in->queryType), rec);
    if (rc != 0) imgPlainTrace("piImgBeginQuery(): kvtBeginQuery rc %d", rc);
    return rc;
  }
  kvtQryBackupData q{};
  q.stVersion = kvtQryBackupDataVersion;
  q.objName = &name;
  q.owner = owner;
  q.objState = in->objState;
  // Copied field by field because the two date types name their members differently.
  q.pitDate.year = in->pitDate.year;
  q.pitDate.month = in->pitDate.mon;
  q.pitDate.day = in->pitDate.day;
  q.pitDate.hour = in->pitDate.hour;
  q.pitDate.minute = in->pitDate.min;
  q.pitDate.second = in->pitDate.sec;
  q.tocSetToken = in->tocSetToken;
  q.fsIdInToc = in->tocFsId;
  int16_t rc = kvtBeginQuery(c->apiHandle, static_cast<kvtQueryType>(in->queryType), &q);
  if (rc != 0) imgPlainTrace("piImgBeginQuery(): kvtBeginQuery rc %d", rc);
  return rc;
}

// Each successful call delivers one object and returns IMG_RC_MORE, not 0; IMG_RC_QUERY_DONE marks
// the end and comes without an object. How much of the output is filled depends on the query type,
// and only the backup kinds fill in the whole record.
extern "C" int16_t piImgGetQueryResp(piImgGetQueryRespIn* in, piImgGetQueryRespOut* out) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 2;
  if (in->structVersion > 1) return refused("piImgGetQueryResp", "record version", IMG_RC_STRUCT_VERSION);
  CtrlObject* c = in->handle == 0 ? nullptr : imgFindCtrl(in->handle);
  if (c == nullptr) return refused("piImgGetQueryResp", "handle", IMG_RC_BAD_HANDLE);
  if (c->queryType == IMG_NO_QUERY) return refused("piImgGetQueryResp", "no query", IMG_RC_QRESP_BEFORE_BEGIN);
  // The code below goes on reading c->queryType, so -1 is passed here in place of a type and the
  // recorded one has to survive this update.
  if (int16_t prc = publish(c, IMG_ST_QUERY_RESP, -1)) return refused("piImgGetQueryResp", "state", prc);
  if (c->queryType == IMG_QUERY_LOCAL) return psGetLocalLV(c->queryType, c, out);
  // Aligned to 8 bytes because the raw buffer is read as one of several record types. Clearing it
  // keeps bytes the library doesn't fill at zero.
  alignas(8) uint8_t buf[3064];
  std::memset(buf, 0, sizeof buf);
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(buf);
  const bool backup = c->queryType == qtKvtBackup || c->queryType == 5;
  const bool active = c->queryType == qtActiveBackup;
  const bool archive = c->queryType == qtArchive;
  static_assert(sizeof(kvtQryRespArchiveData) <= sizeof buf && sizeof(kvtQryARespBackupData) <= sizeof buf,
                "every response record fits the buffer");
  // The version goes into the record before the library gets the buffer, and through the type that
  // belongs to the query.
  if (backup) r->stVersion = kvtQryRespBackupDataVersion;
  else if (archive) reinterpret_cast<kvtQryRespArchiveData*>(buf)->stVersion = kvtQryRespArchiveDataVersion;
  else if (active) reinterpret_cast<kvtQryARespBackupData*>(buf)->stVersion = kvtQryARespBackupDataVersion;
  // Other query types get no buffer at all. For them, and for archives, the caller receives just
  // the handle and the type along with IMG_RC_MORE.
  const bool record = backup || active || archive;
  DataBlk blk{};
  blk.stVersion = 3;
  blk.bufferLen = record ? static_cast<uint32_t>(sizeof buf) : 0;
  blk.bufferPtr = record ? reinterpret_cast<char*>(buf) : nullptr;
  checkTerminate(c);
  int16_t rc = kvtGetNextQObj(c->apiHandle, &blk);
  if (rc == ZOR_RC_FINISHED) {
    imgTracef(c->apiHandle, IMG_TR_IMAGE, "piImgGetQueryResp(): end of the query");
    return IMG_RC_QUERY_DONE;
  }
  if (rc != ZOR_RC_MORE_DATA) {
    imgPlainTrace("piImgGetQueryResp(): kvtGetNextQObj rc %d", rc);
    return rc;
  }
  out->handle = in->handle;
  out->queryType = c->queryType;
  if (active) {
    // The active answer: the volume size from its object information and its backup
    // date; it carries no further 64-bit value nor a second date (both stay zero).
    const auto* a = reinterpret_cast<const kvtQryARespBackupData*>(buf);
    ImgObjInfo ai;
    // The reported length is capped at the array's size, so the reader never goes past the record.
    size_t len = a->objInfoLen <= sizeof a->objInfo ? a->objInfoLen : sizeof a->objInfo;
    // Unreadable object information does not end the query: the object is still returned, with a
    // volume size of 0.
    if (imgReadObjInfo(&ai, reinterpret_cast<const uint8_t*>(a->objInfo), len) != 0) imgDefaultObjInfo(&ai);
    out->activeValueHi = out->activeValueLo = 0;
    out->volumeSizeHi = ai.volSizeHi;
    out->volumeSizeLo = ai.volSizeLo;
    const dsDate_t when{a->insDate.year, a->insDate.month, a->insDate.day, a->insDate.hour, a->insDate.minute,
                        a->insDate.second};
    // The date is copied as raw bytes to the front of activeDates; clearing the whole area first
    // is what leaves the second date zero.
    std::memset(out->activeDates, 0, sizeof out->activeDates);
    std::memcpy(out->activeDates, &when, sizeof when);
    return IMG_RC_MORE;
  }
  if (!backup) return IMG_RC_MORE;
  ImgObjInfo info;
  size_t infoLen = r->objInfoLen <= sizeof r->objInfo ? r->objInfoLen : sizeof r->objInfo;
  // On failure the defaults replace the record, so the caller sees file system type -1 and zero
  // sizes while name, dates and object ID still come from the server.
  if (imgReadObjInfo(&info, reinterpret_cast<const uint8_t*>(r->objInfo), infoLen) != 0) imgDefaultObjInfo(&info);
  imgStrCopy(out->fsName, sizeof out->fsName, r->objName.fs);
  imgStrCopy(out->hlName, sizeof out->hlName, r->objName.hl);
  imgStrCopy(out->llName, sizeof out->llName, r->objName.ll);
  out->objType = r->objName.objType;
  out->state = r->objState;
  out->copyGroup = r->copyGroup;
  imgStrCopy(out->mgmtClass, sizeof out->mgmtClass, r->mcName);
  imgStrCopy(out->owner, sizeof out->owner, r->owner);
  out->objIdHi = r->objId.hi;
  out->objIdLo = r->objId.lo;
  out->mediaClass = r->mediaClass;
  out->backupDate = dsDate_t{r->insDate.year, r->insDate.month, r->insDate.day, r->insDate.hour,
                             r->insDate.minute, r->insDate.second};
  out->expireDate = dsDate_t{r->expDate.year, r->expDate.month, r->expDate.day, r->expDate.hour,
                             r->expDate.minute, r->expDate.second};
  // The length is capped a second time, now by the caller's field, and objInfoLen tells how many
  // bytes were really copied. The bytes are passed on in stored form, next to the decoded values
  // below.
  size_t copy = infoLen < sizeof out->objInfo ? infoLen : sizeof out->objInfo;
  out->objInfoLen = static_cast<uint16_t>(copy);
  std::memcpy(out->objInfo, r->objInfo, copy);
  out->imageValue1 = info.value8a;
  out->imageValue2 = info.value8b;
  out->imageSizeHi = r->sizeEstimate.hi;
  out->imageSizeLo = r->sizeEstimate.lo;
  // The unknown type -1 reaches the caller as 0xFFFFFFFF, since this field is unsigned.
  out->fsType = static_cast<uint32_t>(info.fsType);
  out->volumeSizeHi = info.volSizeHi;
  out->volumeSizeLo = info.volSizeLo;
  out->imageKind = info.imageKind;
  out->accessMode = info.accessMode;
  imgStrCopy(out->fsTypeName, sizeof out->fsTypeName, imgFsTypeToString(info.fsType));
  // Non-zero for a group leader: the restore reads the group layout then.
  out->respValue = r->extSendValue;
  return IMG_RC_MORE;
}

extern "C" int16_t piImgEndQuery(piImgHandleIn_t* in, piImgShortOut_t* out) {
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 1) return refused("piImgEndQuery", "record version", IMG_RC_STRUCT_VERSION);
  CtrlObject* c = in->handle == 0 ? nullptr : imgFindCtrl(in->handle);
  if (c == nullptr) return refused("piImgEndQuery", "handle", IMG_RC_BAD_HANDLE);
  if (c->queryType == IMG_NO_QUERY) return refused("piImgEndQuery", "no query", IMG_RC_QEND_BEFORE_BEGIN);
  // Kept before publish() is given IMG_NO_QUERY, because the choice of the closing call below
  // depends on the type that was running.
  int32_t ended = c->queryType;
  if (int16_t prc = publish(c, IMG_ST_QUERY_ENDED, IMG_NO_QUERY)) return refused("piImgEndQuery", "state", prc);
  checkTerminate(c);
  int16_t rc = 0;
  if (ended == 3) {
    // Both calls are made even if the first one fails, and the first error is the one returned.
    rc = kvtEndGetObj(c->apiHandle);
    int16_t rc2 = kvtEndGetData(c->apiHandle);
    if (rc == 0) rc = rc2;
  } else if (ended != IMG_QUERY_LOCAL) {
    rc = kvtEndQuery(c->apiHandle);
  }
  if (rc != 0) imgPlainTrace("piImgEndQuery(): rc %d", rc);
  return rc;
}

// The first call, with a null cursor, builds the whole list and returns its first item in next.
// The caller then passes that item back as the cursor, together with head, to get the one after
// it.
extern "C" int16_t piImgQueryDisk(void* inP, void* outP) {
  auto* in = static_cast<piImgQueryDiskIn*>(inP);
  auto* out = static_cast<piImgQueryDiskOut*>(outP);
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 1) return refused("piImgQueryDisk", "record version", IMG_RC_STRUCT_VERSION);
  if (in->cursor != nullptr) {
    out->next = in->cursor->next;
    out->head = in->head;
    if (out->next != nullptr) return 0;
    // The list is freed through the caller's head once the last item has been passed, so head must
    // come back unchanged and no item may be used after IMG_RC_QUERY_DONE. A walk broken off
    // earlier does not get here and leaves the list allocated.
    imgFreeDiskItems(in->head);
    out->head = nullptr;
    return IMG_RC_QUERY_DONE;
  }
  SharedUtil* util = piImgglobalObjP ? piImgglobalObjP->GetClientUtilP() : nullptr;
  PsDiskMapper mapper(util);
  DmDiskList* disks = nullptr;
  int rc;
  // With an entity name only the disks of that entity's volume are listed, otherwise those of the
  // whole system.
  if (in->entityName[0] != '\0') {
    char entity[1025];
    imgStrCopy(entity, sizeof entity, in->entityName);
    rc = mapper.dmSetEntityName(entity, 0);
    DmVolInfo* vol = nullptr;
    if (rc == 0) rc = mapper.dmGetVolConfig(&vol, 1);
    // A call that succeeds without a volume leaves disks null and ends in the "no disks" answer
    // below.
    if (rc == 0 && vol != nullptr) disks = vol->disks;
  } else {
    rc = mapper.dmGetDisksInSystem(&disks);
  }
  if (rc != 0) {
    imgPlainTrace("piImgQueryDisk(): disk mapper rc %d", rc);
    // Mapper codes are translated, so callers see codes of the image plugin only.
    return imgMapDMRc(rc);
  }
  if (disks == nullptr) {
    imgPlainTrace("piImgQueryDisk(): no disks");
    return -1;
  }
  piImgDiskItem* head = nullptr;
  // The items are copies, so the list handed out doesn't depend on the mapper, which goes away
  // when this call returns.
  rc = imgMakeDiskItems(disks, &head);
  out->head = head;
  out->next = head;
  return static_cast<int16_t>(rc);
}

// Each item is put in front of the last, so disks A, B, C come out as C, B, A. An empty input
// gives a null head and 0.
int16_t imgMakeDiskItems(const DmDiskList* disks, piImgDiskItem** head) {
  *head = nullptr;
  for (const DmDiskList* d = disks; d != nullptr; d = d->next) {
    auto* item = new (std::nothrow) piImgDiskItem{};
    if (item == nullptr) {
      imgPlainTrace("piImgQueryDisk: out of memory");
      // A partial list is never handed out: what was built so far is freed and the head is null
      // again.
      imgFreeDiskItems(*head);
      *head = nullptr;
      return IMG_RC_DM_NOT_SUPPORTED;
    }
    imgStrCopy(item->name, sizeof item->name, d->disk.name);
    imgStrCopy(item->description, sizeof item->description, d->disk.description);
    item->value = d->disk.value;
    item->next = *head;
    *head = item;
  }
  return 0;
}

// The successor is read before its item is deleted. A null head is allowed and does nothing.
void imgFreeDiskItems(piImgDiskItem* head) {
  while (head != nullptr) {
    piImgDiskItem* next = head->next;
    delete head;
    head = next;
  }
}
