// The restore object: the working state of one restore consumer (or of the controller
// when it runs without threads), the data its consumers share, and the preparation of
// a request and of a restartable restore before they run.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/com/sessattrids.h"
#include "common/rs/rscallback.h"
#include "common/ut/base/rc.h"

class DFcgLinkedList;
class Sess_o;
class ZccRestoreController;
class ZccSystemObjectList;
struct MutexDesc;
struct PrivDirTree;
struct RequestListObj_t;
struct RestartEntry_t;
struct RestoreSpec_t;
struct cmExpand_t;
struct corrSTable_t;
struct dcListObj_t;
struct fifoObject;
struct idObject_t;
struct keyRingObject;
struct rpHLHead_t;

// The restore kind a front end gives the controller: 0 restore, 1 retrieve.
typedef int32_t rpType_t;

// Media-wait states, numbered as the answers of the mount prompt: ask at each mount, or
// wait for every mount without asking.
enum : int { RP_MEDIA_WAIT_PROMPT = RC_ANS_MEDIA_WAIT, RP_MEDIA_WAIT_NO_PROMPT = RC_ANS_MEDIA_WAIT_ALL };
// The reboot notice that a later one may replace.
enum : int { RP_REBOOT_REPLACEABLE = 956 };
// Data buffer sizes: with the session's large buffers, and without.
enum : uint32_t { RP_DATA_BUF_LARGE = 0xFFFF4, RP_DATA_BUF_SMALL = 32768 };

// What the consumers of one restore share.
class ZccRestoreGlobalData {
 public:
  ZccRestoreGlobalData() = default;
  virtual ~ZccRestoreGlobalData() = default;
  // Consumers on threads of their own read and set these while they run.
  std::atomic<uint8_t> replaceMode{1};    // 1 prompt, 2 yes, 3 no, 4 all
  std::atomic<uint8_t> overwriteMode{0};  // 0 create only, 1 replace, 2 replace after resetting read-only attributes
  std::atomic<uint8_t> tapePrompt{1};     // 1 yes, 2 no
};

struct RestorePrivObject_t {
  Sess_o* sess;
  rpType_t rpType;
  uint8_t activeState;         // 1 active, 2 inactive, 255 all
  uint8_t objectType;          // 1 files, 2 directories, 11, 12, 255 all
  void* scratch;               // freed at deletion
  struct hsHashTable* nameHash; // the restore list's name table
  rCallBackData* cbData;       // zeroed at creation
  void* userData;              // the callback's datum (the tasklet)
  struct RestEntry_t** restList;   // the restore list: entry pointers
  uint32_t restListCount;          // entries in the array
  uint32_t restListLinks;          // hard-link members chained behind other entries
  uint32_t restListCap;            // pointers the array holds
  int32_t busy;                    // 1 while the restore loop runs the list
  int32_t poolHandle;          // of the restore list; -1 when none
  rpHLHead_t* hlHeads;         // hard-link groups, from the list's pool (restlink.h)
  rpHLHead_t* hlTail;
  struct rpHLIndex_t* hlIndex; // the groups keyed by their link identity
  cmExpand_t* expand;
  unsigned char* dataBuf;
  uint32_t dataBufSize;
  PrivDirTree* dirTree;        // created on first use
  int32_t counter1;
  int32_t counter2;
  int32_t mediaWait;           // 908 or 909
  // The device class and volume of the mount a skip-volume answer (911) goes on skipping.
  char mediaDevClass[101];
  char mediaVolume[101];
  int32_t counter3;
  uint8_t flagByte;
  // Owned by the controller.
  RequestListObj_t* reqList;
  keyRingObject* keyRing;
  ZccSystemObjectList* sysObjList;
  idObject_t* idObj;
  dcListObj_t* dcList;
  char* dcSubPath;             // 1,025 bytes
  fifoObject* monQueue;
  ZccRestoreGlobalData* globalData;
  ZccRestoreController* controller;
  DFcgLinkedList* parentAttrList;
  MutexDesc* parentAttrMutex;
  rsStatusCallback_t callback;
  int32_t rebootMsg;
  uint32_t restartMsg;         // ORed
  int32_t commonMsg;
  // The replace state of the restore loop: the answer for the object in hand (1
  // replace it) and the standing answer (2 replace all, 3 skip all).
  uint8_t replaceAnswer;
  uint8_t replaceAll;
};

// A new object for the session; null when an allocation fails.
RestorePrivObject_t* new_RestoreObj(Sess_o* sess, rpType_t type, rsStatusCallback_t callback, void* userData);
void delete_RestoreObj(void* obj);
// Destroys the restore list's name table and pool.
void rmDestroyMemPool(void* obj);

void rmSetrpType(RestorePrivObject_t* obj, rpType_t type);
void rmSetSession(RestorePrivObject_t* obj, Sess_o* sess);
void rmSetCallback(RestorePrivObject_t* obj, rsStatusCallback_t callback, void* userData);
void rmSetKeyRingObj(RestorePrivObject_t* obj, keyRingObject* ring);
void rmSetReqListObj(RestorePrivObject_t* obj, RequestListObj_t* list);
void rmSetSystemObj(RestorePrivObject_t* obj, ZccSystemObjectList* list);
void rmSetParentAttr(RestorePrivObject_t* obj, DFcgLinkedList* list, MutexDesc* mutex);
void rmSetDcListObj(RestorePrivObject_t* obj, dcListObj_t* list);
void rmSetDcSubPath(RestorePrivObject_t* obj, char* subPath);
void rmSetIdObj(RestorePrivObject_t* obj, idObject_t* id);
void rmSetMonQueue(RestorePrivObject_t* obj, fifoObject* queue);
void rmSetRestGlobalData(RestorePrivObject_t* obj, ZccRestoreGlobalData* data);
void rmSetRestCont(RestorePrivObject_t* obj, ZccRestoreController* controller);
void rmSetActiveState(RestorePrivObject_t* obj, uint8_t state);
void rmSetObjectType(RestorePrivObject_t* obj, uint8_t type);
// Stores the notice only while none or the replaceable one is stored.
void rmSetRebootMsg(RestorePrivObject_t* obj, int msg);
void rmSetRestartMsg(RestorePrivObject_t* obj, unsigned msg);
int rmGetRebootMsg(RestorePrivObject_t* obj);
unsigned rmGetReStartMsg(RestorePrivObject_t* obj);
int rmGetCommonMsg(RestorePrivObject_t* obj);
uint32_t rmGetListSize(RestorePrivObject_t* obj);
// On a LAN-free session, the storage agent's four byte counters added to the record's
// LAN-free statistics: 0 (also on other sessions) or the failing verb's code.
int rmGetLfStatsFromVS(Sess_o* sess, rCallBackData* data);

// The last preparation of a request before it runs: journal, active state, symbolic
// links, object-type selection, directory tree, target path.  0 or 102.
int rmInitFinalSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
// A restartable restore made ready to resume: 0, or 133 when its source cannot be
// parsed or names no known file space.
int rmInitRestartObjs(RestorePrivObject_t* obj, RestoreSpec_t* req, RestartEntry_t* entry, corrSTable_t* table);
int rmInitRestartObjs(Sess_o* sess, ZccRestoreGlobalData* data, RestoreSpec_t* req, RestartEntry_t* entry,
                      corrSTable_t* table, char* subPath);
