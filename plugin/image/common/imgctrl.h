// The control object of one image handle, the process-wide global object of the image
// plug-in, and the functions between the handle table and the image threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/ut/piimage.h"
#include "plugin/image/common/dfcgarray.h"
#include "plugin/image/common/imgthrd.h"
#include "plugin/image/common/imgtimer.h"
#include "plugin/image/unx/psvolume.h"

class SharedUtil;
class DFcgQueue;
class fsDevObj;

// States of a control object.
enum : int16_t {
  IMG_ST_INITIALISED = 2,
  IMG_ST_OPENED = 3,
  IMG_ST_BACKUP = 4,
  IMG_ST_RESTORE = 5,
  IMG_ST_QUERY_BEGUN = 6,
  IMG_ST_QUERY_RESP = 7,
  IMG_ST_QUERY_ENDED = 8,
};
enum : int32_t { IMG_NO_QUERY = 16 };

// The snapshot status block.
struct imgSnapStatus {
  uint16_t version;  // 1
  int32_t status;    // 0 none, 2 done, other: stop
  int32_t snapRc;
  uint8_t rest[36];
};
static_assert(sizeof(imgSnapStatus) == 48);

struct CtrlObject {
  int32_t handle;
  uint32_t apiHandle;
  int16_t state;
  ImgFileHandle volHandle;
  lvAttrib volAttr;
  int32_t queryType;
  DFcgTimer* timer;
  int32_t localCursor;
  fsDevObj* devTables;
  uint8_t* workBuffer;
  uint64_t work8;
  int32_t work32;
  std::atomic<int16_t> prodRc;
  std::atomic<int16_t> conRc;
  std::atomic<int32_t> prodDone;
  std::atomic<int32_t> conDone;
  DFcgQueue* queue;
  std::atomic<int32_t> parked;
  uint64_t workCopied;
  int32_t groupLeader;
  uint8_t backupOptions[33];
  int32_t isStatic;
  dsStruct64_t leaderId;
  char openGroupMark[32];
  uint8_t* block30;
  imgSnapStatus* snapStatus;
  std::atomic<int32_t> blockListChanged;
  uint64_t groupTotal;
  uint64_t dataObjSize;
  uint64_t obfObjSize;
  int32_t useConditions;
  imgConditionBundle* waitCond;
  imgConditionBundle* conCond;
  std::atomic<int32_t> conWaiting;
  imgConditionBundle* prodCond;
  std::atomic<int32_t> prodWaiting;
  uint32_t srcSkip;
  uint32_t dstSkip;
  int32_t snapProvider;
  int32_t fillBadSectors;
  std::atomic<int32_t> threadsLive;  // image threads still running
  // The old-block files a snapshot leaves: their extent-list header, names and sizes.
  uint8_t obfHeader[30];
  char obiName[LV_NAME_LEN];
  char obdName[LV_NAME_LEN];
  uint64_t obiSize;
  uint64_t obdSize;
  // The snapshot plug-in object and its handles.
  struct Plugin_t* snapObj;
  uint32_t snapSetHandle;
  uint32_t snapHandle;
  int32_t snapSetNeedsTerminating;
  int32_t snapNeedsTerminating;
  int32_t snapActive;
  char snapVolume[LV_NAME_LEN];
  // The volume list handed to the snapshot plug-in (CleanSnapVolList frees it).
  struct imgSnapVolEntry* snapVolList;
  int32_t snapVolCount;
  // The snapshot status thread: its argument record (kept for the handle), 1 while it
  // runs, and the request to stop asking.
  struct ImgSnapshotCallbackThrdData* snapThreadData;
  std::atomic<int32_t> snapThreadLive;
  std::atomic<int32_t> snapThreadStop;
};

// What an insertion or an update copies from.
struct CtrlSource {
  uint32_t apiHandle;
  int16_t state;
  ImgFileHandle volHandle;
  lvAttrib volAttr;
  int32_t queryType;     // -1: keep
  int32_t localCursor;   // -1: keep (updates only)
  int32_t groupLeader;
  uint64_t workCopied;
  uint8_t backupOptions[33];
};

struct piVersion_t {
  uint16_t version, release, level;
};

class piImgGlobalObj {
 public:
  piImgGlobalObj();
  ~piImgGlobalObj();
  // No copies: a copy would share the control-object table that both would free.
  piImgGlobalObj(const piImgGlobalObj&) = delete;
  piImgGlobalObj& operator=(const piImgGlobalObj&) = delete;

  uint32_t GetpiImgFuncMap() const { return funcMap_; }
  void UpdpiImgFuncMap(uint32_t bits) { funcMap_ |= bits; }
  void GetpiImgMsgFile(char* out) const;
  void UpdpiImgMsgFile(const char* name);
  piVersion_t GetpiImgLibVer() const { return libVer_; }
  void GetapiLibVer(kvtApiVersionEx* out) const;
  const kvtApiVersionEx& apiVersion() const { return apiVer_; }
  void Updinitialize(int32_t v) { initialised_ = v; }
  int32_t initialized() const { return initialised_; }
  DFcgArray* AccessctrlObj() { return table_; }
  int LockMutex() { return tableLock_.psMutexLock(); }
  int UnLockMutex() { return tableLock_.psMutexUnlock(); }
  // The host's service interface (its ClientUtil, seen as the interface plug-ins get).
  void SetClientUtilP(SharedUtil* u) { util_ = u; }
  SharedUtil* GetClientUtilP() const { return util_; }
  void SetImgTrace(const uint8_t* flags);
  const uint8_t* GetImgTrace() const { return trace_; }
  // 4104 when this library's version is lower than the one asked for.
  int16_t CmppiImgLibVer(piVersion_t wanted) const;
  bool valid() const { return table_ != nullptr && lockOk_; }

 private:
  uint32_t funcMap_ = 1;
  char msgFile_[1025] = {};
  piVersion_t libVer_{7, 1, 1};
  kvtApiVersionEx apiVer_{};
  MutexObj tableLock_;
  int32_t initialised_ = 0;
  uint8_t trace_[4] = {};
  DFcgArray* table_ = nullptr;
  SharedUtil* util_ = nullptr;
  int32_t reserved_ = 0;
  MutexObj secondLock_;
  bool lockOk_ = false;
};

extern piImgGlobalObj* piImgglobalObjP;
extern std::atomic<int32_t> terminating;

void AddCtrlObj(void* stored, const void* source, int index);
void UpdCtrlObj(void* stored, const void* source, int index);
int SearchOnHandle(const void* item, const void* handle);
// Copies the published fields of copy into the stored object of the same handle.
int16_t piUpdateImgCtrlObj(const CtrlObject* copy, const CtrlSource* changes);
int16_t piImgLockMutex();
int16_t piImgUnlockMutex();
// The stored control object of an image handle, or null.
CtrlObject* imgFindCtrl(uint32_t imgHandle);
int16_t cleanUp(uint32_t sessionHandle, uint32_t imgHandle);
// Frees what a control object owns and its slot (no session call).
int16_t imgReleaseCtrl(CtrlObject* ctrl, uint32_t imgHandle);
void checkTerminate(CtrlObject* ctrl);
int16_t deleteOpenGroup(CtrlObject* ctrl, dsStruct64_t leaderId);
int imgPostToWaitThread(CtrlObject* ctrl);
int imgPostToConThread(CtrlObject* ctrl);
int imgPostToProdThread(CtrlObject* ctrl);
int imgProdThreadWait(CtrlObject* ctrl);
int imgConThreadWait(CtrlObject* ctrl);
int imgCheckNullPter(const char* function, int line, const void* pointer, const char* name);
int16_t imgHandleSnapshotStatus(CtrlObject* ctrl, bool* keepGoing, int16_t* code);
// New condition bundles for the consumer and producer of the next data object.
int16_t imgRenewConditions(CtrlObject* ctrl);
// The backup side's release at termination.
void psPrepTerminateForSend(CtrlObject* ctrl);
void psPrepTerminateForRecv(CtrlObject* ctrl);

// Catalogue messages through the host's service interface: formatted (and so logged by
// severity) into text; shown too when a callback is given.  Without a service interface
// the API library formats them on the session, and logs those that are no notice.
void imgNlsMessage(SharedUtil* util, int msgNum, const char* insert, char* text, size_t size,
                   uint32_t sessionHandle = 0);
void imgShowMessage(piImgCallBackFn cb, uint32_t handle, uint32_t style, void* imgP, int msgNum,
                    const char* insert);
// Writes text to the error log: through the host's service interface, or, when the host
// gave none, through the API library's local log on the session.
void imgLogText(const char* text, uint32_t sessionHandle = 0);
