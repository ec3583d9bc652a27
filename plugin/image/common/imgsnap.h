// Image backups through a snapshot plug-in (type 9) that the host loads: the records that
// pass, the order of its calls, their retries and mapped codes, and the old-block files.
#pragma once

#include <cstdint>

#include "plugin/image/common/imgctrl.h"

class SharedUtil;

struct kvtSnapshotOptions_t {
  uint16_t version;  // 2
  uint32_t cacheSize;
  char* cacheLocation;
  char* preCommand;
  char* postCommand;
  uint32_t idleWait;
  uint32_t idleWaitMin;
  int32_t idleWaitMinSet;
  uint32_t idleRetries;
  uint32_t fixed16;
};

struct imgSnapVolEntry {
  char* volume;
  uint64_t size;
  char* cacheLocation;
  uint32_t cacheSize;
};

enum : int { IMG_SNAPDATA_AREA = 9222 };
struct imgSnapData {
  uint16_t version;  // 2
  int32_t commandRc;
  int32_t failed;
  uint8_t area[IMG_SNAPDATA_AREA];  // begins with a 16-bit version 1; the snapshot volume's name at 2
};

struct imgObfInfo {
  uint16_t version;
  uint8_t header[30];
  char obiName[1025];
  char obdName[1025];
};

// Entry points of a snapshot plug-in, in its function table's slots.
typedef int (*snapInitSetFn)(char* setName, uint8_t* out72, int mode, uint32_t* setHandle);
typedef int (*snapInitFn)(imgSnapVolEntry* vol, kvtSnapshotOptions_t* opts, int zero, uint32_t* snapHandle,
                          uint32_t setHandle);
typedef int (*snapDataFn)(uint32_t handle, imgSnapData* data);
typedef int (*snapEndFn)(uint32_t handle, int zero);
typedef int (*snapTermFn)(uint32_t handle, SharedUtil* util);
typedef int (*snapObfFn)(uint32_t handle, imgObfInfo* info);
typedef int (*snapStatusFn)(uint32_t handle, imgSnapStatus* status);
enum : int {
  SNAP_SLOT_INITIALIZE = 2,
  SNAP_SLOT_INITIALIZE_SET = 3,
  SNAP_SLOT_TERMINATE = 4,
  SNAP_SLOT_START = 5,
  SNAP_SLOT_END = 6,
  SNAP_SLOT_OBF_INFO = 7,
  SNAP_SLOT_STATUS = 8,
  SNAP_SLOT_POST_START = 9,
  SNAP_SLOT_PRE_START = 10,
};

struct piImgSendIn;

// What the snapshot status thread is started with; one per control object.
struct ImgSnapshotCallbackThrdData {
  int32_t imgHandle;
  CtrlObject* ctrl;
  lvAttrib* volAttr;
  const piImgSendIn* in;
  piImgCallBackFn cb;
  SharedUtil* util;
};

int16_t imgCreateSnapshotPlugin(CtrlObject* ctrl, SharedUtil* util);
int16_t imgCleanSnapshotPlugin(CtrlObject* ctrl, SharedUtil* util);
int16_t PrepareSnapshotOptions(kvtSnapshotOptions_t* options, CtrlObject* ctrl, const piImgSendIn* in);
int16_t InitializeSnapshot(CtrlObject* ctrl, lvAttrib* attr, const piImgSendIn* in, SharedUtil* util);
int16_t PreStartSnapshot(CtrlObject* ctrl, lvAttrib* attr, SharedUtil* util);
// 4200: no snapshot was taken; the caller goes on with a static image.
int16_t StartSnapshot(CtrlObject* ctrl, lvAttrib* attr, const piImgSendIn* in, SharedUtil* util,
                      piImgCallBackFn cb);
int16_t PostStartSnapshot(CtrlObject* ctrl, SharedUtil* util, piImgCallBackFn cb, const piImgSendIn* in,
                          int failed);
int16_t EndSnapshot(CtrlObject* ctrl, SharedUtil* util);
int16_t TerminateSnapshot(CtrlObject* ctrl, SharedUtil* util);
int16_t TerminateSnapshotSet(CtrlObject* ctrl, SharedUtil* util);
// 4139: the snapshot left no old blocks.
int16_t GetSnapshotOBFInfo(CtrlObject* ctrl, SharedUtil* util);
int16_t GetSnapshotOBFFileSize(const char* name, uint64_t* size);
// Starts SnapshotStatusCallback detached for the snapshot of ctrl: 4103 for a missing
// argument, 4169 without memory, 4157 when the thread cannot start (or one still runs).
int16_t StartCallbackThread(CtrlObject* ctrl, SharedUtil* util, lvAttrib* attr, const piImgSendIn* in,
                            piImgCallBackFn cb);
// The status thread's body: asks the snapshot plug-in for the snapshot's status until it
// is final or the asking fails, copying each answer into the control object's record.
void* SnapshotStatusCallback(void* threadData);
// Frees the snapshot volume list of ctrl; 4169 without a control object.
int16_t CleanSnapVolList(CtrlObject* ctrl);
