// Records the client and a mail-server plug-in (type 11) exchange through the ten
// entry points of that type.  Every record starts with a 16-bit version; the fields not
// named here are reserved and zero.  Pointers point into memory of the caller that stays
// valid for the call.  The layouts are the plug-in's binary interface: each size and
// offset is pinned below and must never move.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/date.h"

struct vrnObject_t;
class ClientUtil;

// The interface level the client offers in the init record.
enum : uint16_t { PI_VRN_LEVEL_VERSION = 7, PI_VRN_LEVEL_RELEASE = 1, PI_VRN_LEVEL_LEVEL = 1 };

// Buffer sizes of the exchange.
enum : size_t {
  PI_VRN_INIT_MSG_SIZE = 26230,  // message buffer of the initialisation
  PI_VRN_MSG_SIZE = 5181,        // message buffer of every other call
  PI_VRN_NAME_SIZE = 1280,       // database name and second name
  PI_VRN_TEXT1_SIZE = 12,
  PI_VRN_TEXT2_SIZE = 2052,      // also text3
  PI_VRN_TEXT4_SIZE = 260,
  PI_VRN_PATTERN_SIZE = 264,
};

// A date as the queries carry it.
struct piDate {
  uint16_t year;
  uint8_t mon, day, hour, min, sec;
  uint8_t reserved;
};

// piVarnelInitUNX's input (version 1).
struct piVrnInitIn_t {
  uint16_t structVersion;
  uint16_t version, release, level;  // the interface level
  vrnObject_t* vrnObj;
  ClientUtil* util;
  char zorDir[1280];
  char zorConfig[1280];
  char zorLog[1280];
  char errorLogName[256];
  char traceFile[1280];
  char traceFlags[256];
  char options[1280];
  uint32_t traceMax;
  char** argv;
  char* msgBuf;                      // PI_VRN_INIT_MSG_SIZE bytes
};
// Its answer.
struct piVrnInitOut_t {
  uint16_t structVersion;
  uint8_t reserved1[6];
  uint32_t handle;
  uint8_t reserved2[4];
  char msgFile[2312];                // a message file the plug-in may leave
};

// piVarnelOpenUNX (version 1) and its answer.
struct piVrnOpenIn {
  uint16_t structVersion;
  uint32_t handle;
  uint8_t reserved[1288];
  char* msgBuf;
};
struct piVrnOpenOut {
  uint16_t structVersion;
  uint8_t reserved[30];
};

// The close and terminate input (version 1); the two answers.
struct piVrnHandleIn {
  uint16_t structVersion;
  uint32_t handle;
};
struct piVrnCloseOut {
  uint16_t structVersion;
  int32_t closeCode;
};
struct piVrnTermOut {
  uint16_t structVersion;
  uint8_t reserved[6];
};

// piVarnelBeginQueryUNX (version 2) and its answer.
struct piVrnBeginQueryIn {
  uint16_t structVersion;
  uint32_t handle;
  uint32_t queryType;
  int32_t value1, value2;
  void* names;                       // the caller's stack of nameString_t
  piDate date;
  char* pattern;
  int32_t value4, value5, value3;
  char* msgBuf;
  uint8_t reserved[16];
};
struct piVrnBeginQueryOut {
  uint16_t structVersion;
  int32_t queryRc;
};

// piVarnelEndQueryUNX's input (version 1), also the request of get-next; the end answer.
struct piVrnEndQueryIn {
  uint16_t structVersion;
  uint32_t handle;
  uint32_t queryType;
};
struct piVrnEndQueryOut {
  uint16_t structVersion;
};

// piVarnelGetNextQObjUNX's answer (version 2): the caller's result records.
struct piVrnGetNextQObjOut {
  uint16_t structVersion;
  void* sessInfo;
  void* apiVersion;
  void* serverInfo;
  void* dbInfo;
  void* backupData;
  void* reserved;                    // always null
  void* orxInfo;
};

// piVarnelSendUNX (version 1) and its answer.
struct piVrnSendIn {
  uint16_t structVersion;
  uint32_t handle;
  int32_t action;
  char* dbName;
  void* backupData;
  int32_t lastDatabase;              // 1 on the last call of a batch
  char* msgBuf;
};
struct piVrnSendOut {
  uint16_t structVersion;
  uint8_t reserved[6];
};

// piVarnelRecvUNX (version 3) and its answer.
struct piVrnRecvIn {
  uint16_t structVersion;
  uint32_t handle;
  int32_t action;
  int32_t value1, value2, value3, value4;
  char* dbName;
  char* secondName;                  // null when not given
  void* backupData;
  int32_t value8;
  char* msgBuf;
  dsDate_t date;
  char* text1;                       // each null when not given
  char* text2;
  char* text3;
  char* text4;
  int32_t value5, value6, value7;
};
struct piVrnRecvOut {
  uint16_t structVersion;
  int32_t restoredCount;             // databases restored
  int32_t value;
};

// A 64-bit total as two 32-bit halves, high first.
struct piVrnSplit64 {
  uint32_t hi, lo;
};
inline uint64_t piVrnJoin(piVrnSplit64 v) { return (static_cast<uint64_t>(v.hi) << 32) | v.lo; }

// What the plug-in hands to the client's progress callback.
enum : uint32_t { PI_VRN_DIR_BACKUP = 1 };  // any other direction is a restore
enum : uint32_t {
  PI_VRN_MSG_PROGRESS = 0,
  PI_VRN_MSG_FINISHED = 1,
  PI_VRN_MSG_TEXT = 2,
  PI_VRN_MSG_DB_BEGIN = 3,
  PI_VRN_MSG_STARTING = 4,
  PI_VRN_MSG_DB_END = 6,
};
#pragma pack(push, 4)
struct piVrnCallBackIn {
  uint16_t structVersion;
  uint8_t reserved1[6];
  uint32_t direction;
  uint32_t msgType;
  vrnObject_t* vrnObj;
  char* dbName;
  uint32_t count1, count2;           // type 3: number, count; type 1: inspected, attempted
  piVrnSplit64 runningTotal;
  piVrnSplit64 byteCount;            // of the database or of the operation
  piVrnSplit64 dbSize;
  int32_t rc;
  uint8_t reserved2[4];
  char* msgText;
  uint8_t reserved3[8];
  // Version 2 and later.
  piVrnSplit64 compressedBytes;
  uint8_t reserved4[4];
  piVrnSplit64 beforeDedup;
  piVrnSplit64 beforeCompress;       // also the bytes after deduplication
  piVrnSplit64 lanFree;
  piVrnSplit64 inspected;            // also the bytes processed
  piVrnSplit64 sent;
  piVrnSplit64 dedupObjects;
};
#pragma pack(pop)
struct piVrnCallBackOut {
  uint16_t structVersion;
  int32_t abort;
};

typedef void (*piVrnCallbackFn)(piVrnCallBackIn*, piVrnCallBackOut*);

// The entry points, in slot order of the loader's function table.
enum : int {
  PI_VRN_SLOT_INIT, PI_VRN_SLOT_TERMINATE, PI_VRN_SLOT_OPEN, PI_VRN_SLOT_CLOSE, PI_VRN_SLOT_BEGIN_QUERY,
  PI_VRN_SLOT_END_QUERY, PI_VRN_SLOT_GET_NEXT, PI_VRN_SLOT_SEND, PI_VRN_SLOT_RECV, PI_VRN_SLOT_TERM,
};
typedef uint16_t (*piVrnInitFn)(piVrnInitIn_t*, piVrnInitOut_t*);
typedef uint16_t (*piVrnOpenFn)(piVrnOpenIn*, piVrnOpenOut*);
typedef uint16_t (*piVrnCloseFn)(piVrnHandleIn*, piVrnCloseOut*);
typedef uint16_t (*piVrnBeginQueryFn)(piVrnBeginQueryIn*, piVrnBeginQueryOut*);
typedef uint16_t (*piVrnEndQueryFn)(piVrnEndQueryIn*, piVrnEndQueryOut*);
typedef uint16_t (*piVrnGetNextFn)(piVrnEndQueryIn*, piVrnGetNextQObjOut*);
typedef uint16_t (*piVrnSendFn)(piVrnSendIn*, piVrnSendOut*, piVrnCallbackFn);
typedef uint16_t (*piVrnRecvFn)(piVrnRecvIn*, piVrnRecvOut*, piVrnCallbackFn);
typedef uint16_t (*piVrnTermFn)(piVrnHandleIn*, piVrnTermOut*);

// ---- The pinned layouts ---------------------------------------------------------
static_assert(sizeof(piDate) == 8);
static_assert(sizeof(piVrnInitIn_t) == 6960);
static_assert(offsetof(piVrnInitIn_t, version) == 2 && offsetof(piVrnInitIn_t, release) == 4 &&
              offsetof(piVrnInitIn_t, level) == 6);
static_assert(offsetof(piVrnInitIn_t, vrnObj) == 8 && offsetof(piVrnInitIn_t, util) == 16);
static_assert(offsetof(piVrnInitIn_t, zorDir) == 24 && offsetof(piVrnInitIn_t, zorConfig) == 1304 &&
              offsetof(piVrnInitIn_t, zorLog) == 2584 && offsetof(piVrnInitIn_t, errorLogName) == 3864);
static_assert(offsetof(piVrnInitIn_t, traceFile) == 4120 && offsetof(piVrnInitIn_t, traceFlags) == 5400 &&
              offsetof(piVrnInitIn_t, options) == 5656 && offsetof(piVrnInitIn_t, traceMax) == 6936);
static_assert(offsetof(piVrnInitIn_t, argv) == 6944 && offsetof(piVrnInitIn_t, msgBuf) == 6952);
static_assert(sizeof(piVrnInitOut_t) == 2328);
static_assert(offsetof(piVrnInitOut_t, handle) == 8 && offsetof(piVrnInitOut_t, msgFile) == 16);
static_assert(sizeof(piVrnOpenIn) == 1304);
static_assert(offsetof(piVrnOpenIn, handle) == 4 && offsetof(piVrnOpenIn, msgBuf) == 1296);
static_assert(sizeof(piVrnOpenOut) == 32);
static_assert(sizeof(piVrnHandleIn) == 8 && offsetof(piVrnHandleIn, handle) == 4);
static_assert(sizeof(piVrnCloseOut) == 8 && offsetof(piVrnCloseOut, closeCode) == 4);
static_assert(sizeof(piVrnTermOut) == 8);
static_assert(sizeof(piVrnBeginQueryIn) == 88);
static_assert(offsetof(piVrnBeginQueryIn, handle) == 4 && offsetof(piVrnBeginQueryIn, queryType) == 8 &&
              offsetof(piVrnBeginQueryIn, value1) == 12 && offsetof(piVrnBeginQueryIn, value2) == 16);
static_assert(offsetof(piVrnBeginQueryIn, names) == 24 && offsetof(piVrnBeginQueryIn, date) == 32 &&
              offsetof(piVrnBeginQueryIn, pattern) == 40);
static_assert(offsetof(piVrnBeginQueryIn, value4) == 48 && offsetof(piVrnBeginQueryIn, value5) == 52 &&
              offsetof(piVrnBeginQueryIn, value3) == 56 && offsetof(piVrnBeginQueryIn, msgBuf) == 64);
static_assert(sizeof(piVrnBeginQueryOut) == 8 && offsetof(piVrnBeginQueryOut, queryRc) == 4);
static_assert(sizeof(piVrnEndQueryIn) == 12 && offsetof(piVrnEndQueryIn, handle) == 4 &&
              offsetof(piVrnEndQueryIn, queryType) == 8);
static_assert(sizeof(piVrnEndQueryOut) == 2);
static_assert(sizeof(piVrnGetNextQObjOut) == 64);
static_assert(offsetof(piVrnGetNextQObjOut, sessInfo) == 8 && offsetof(piVrnGetNextQObjOut, apiVersion) == 16 &&
              offsetof(piVrnGetNextQObjOut, serverInfo) == 24 && offsetof(piVrnGetNextQObjOut, dbInfo) == 32);
static_assert(offsetof(piVrnGetNextQObjOut, backupData) == 40 && offsetof(piVrnGetNextQObjOut, reserved) == 48 &&
              offsetof(piVrnGetNextQObjOut, orxInfo) == 56);
static_assert(sizeof(piVrnSendIn) == 48);
static_assert(offsetof(piVrnSendIn, handle) == 4 && offsetof(piVrnSendIn, action) == 8 &&
              offsetof(piVrnSendIn, dbName) == 16 && offsetof(piVrnSendIn, backupData) == 24);
static_assert(offsetof(piVrnSendIn, lastDatabase) == 32 && offsetof(piVrnSendIn, msgBuf) == 40);
static_assert(sizeof(piVrnSendOut) == 8);
static_assert(sizeof(piVrnRecvIn) == 128);
static_assert(offsetof(piVrnRecvIn, handle) == 4 && offsetof(piVrnRecvIn, action) == 8 &&
              offsetof(piVrnRecvIn, value1) == 12 && offsetof(piVrnRecvIn, value4) == 24);
static_assert(offsetof(piVrnRecvIn, dbName) == 32 && offsetof(piVrnRecvIn, secondName) == 40 &&
              offsetof(piVrnRecvIn, backupData) == 48 && offsetof(piVrnRecvIn, value8) == 56);
static_assert(offsetof(piVrnRecvIn, msgBuf) == 64 && offsetof(piVrnRecvIn, date) == 72 &&
              offsetof(piVrnRecvIn, text1) == 80 && offsetof(piVrnRecvIn, text2) == 88);
static_assert(offsetof(piVrnRecvIn, text3) == 96 && offsetof(piVrnRecvIn, text4) == 104 &&
              offsetof(piVrnRecvIn, value5) == 112 && offsetof(piVrnRecvIn, value6) == 116 &&
              offsetof(piVrnRecvIn, value7) == 120);
static_assert(sizeof(piVrnRecvOut) == 12 && offsetof(piVrnRecvOut, restoredCount) == 4 &&
              offsetof(piVrnRecvOut, value) == 8);
static_assert(offsetof(piVrnCallBackIn, direction) == 8 && offsetof(piVrnCallBackIn, msgType) == 12 &&
              offsetof(piVrnCallBackIn, vrnObj) == 16 && offsetof(piVrnCallBackIn, dbName) == 24);
static_assert(offsetof(piVrnCallBackIn, count1) == 32 && offsetof(piVrnCallBackIn, count2) == 36 &&
              offsetof(piVrnCallBackIn, runningTotal) == 40 && offsetof(piVrnCallBackIn, byteCount) == 48);
static_assert(offsetof(piVrnCallBackIn, dbSize) == 56 && offsetof(piVrnCallBackIn, rc) == 64 &&
              offsetof(piVrnCallBackIn, msgText) == 72);
static_assert(offsetof(piVrnCallBackIn, compressedBytes) == 88 && offsetof(piVrnCallBackIn, beforeDedup) == 100 &&
              offsetof(piVrnCallBackIn, beforeCompress) == 108 && offsetof(piVrnCallBackIn, lanFree) == 116);
static_assert(offsetof(piVrnCallBackIn, inspected) == 124 && offsetof(piVrnCallBackIn, sent) == 132 &&
              offsetof(piVrnCallBackIn, dedupObjects) == 140);
static_assert(sizeof(piVrnCallBackIn) == 148);
static_assert(sizeof(piVrnCallBackOut) == 8 && offsetof(piVrnCallBackOut, abort) == 4);
