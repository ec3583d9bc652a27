// Records that cross the image plug-in's entry points, shared by the client and the
// plug-ins.  Every record starts with a 16-bit structure version; requests after the
// open carry the 32-bit session handle.  Texts are NUL-terminated in their fields;
// 64-bit values written as "Hi, Lo" travel as two 32-bit words, high word first.
// Layouts are pinned byte for byte below: a change here breaks every plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"

// Field widths.
enum : size_t {
  PI_IMG_NAME_LEN = 65,     // node, owner, user, password, management class
  PI_IMG_APPTYPE_LEN = 34,
  PI_IMG_FS_LEN = 1025,     // file-space and high-level names, options text
  PI_IMG_LL_LEN = 257,
  PI_IMG_OBJINFO_LEN = 255,
  PI_IMG_PATH_LEN = 1280,
  PI_IMG_ERRLOG_LEN = 256,
  PI_IMG_CACHELOC_LEN = 1024,
};

// Return codes of the entry points.
enum : int {
  PI_IMG_RC_RETRY = RC_ANS_RETRY,          // retry the operation (over LAN-free)
  PI_IMG_RC_MORE = 4123,          // one more query response in the answer
  PI_IMG_RC_NO_MORE = 4122,       // the query has ended
  PI_IMG_RC_RESTORED_REMOUNT = 4130,  // restored; the file system was not mounted again
  PI_IMG_RC_DEST_FAILED = 4190,   // the destination failed (message 995)
  PI_IMG_RC_REFUSED = 4438,       // answer "refused" to the larger-destination question
};

// Application type of an image session.
#define PI_IMG_APPTYPE "KVTIMG"

// Initialisation (slot 0, through the loader's new_PiObj).
struct piImgInitIn_t {
  uint16_t structVersion;         // 1
  uint16_t piVersion[3];          // 7, 1, 1
  char zorDir[PI_IMG_PATH_LEN];
  char zorConfig[PI_IMG_PATH_LEN];
  char zorLog[PI_IMG_PATH_LEN];
  char errorLogName[PI_IMG_ERRLOG_LEN];
  char** argv;                    // the process's argument vector (null-terminated)
  uint8_t traceFlags[4];          // TR_APPL, TR_IMAGE, TR_IMAGE_THREAD, TR_IMAGE_DETAIL
  void* clientUtil;               // ClientUtil*
};
struct piImgInitOut_t {
  uint16_t structVersion;
  uint16_t piVersion[3];
  uint8_t reserved[4];
};

struct piImgOpenIn_t {
  uint16_t structVersion;         // 1
  char nodeName[PI_IMG_NAME_LEN];
  char ownerName[PI_IMG_NAME_LEN];
  char ownerPassword[PI_IMG_NAME_LEN];
  char userName[PI_IMG_NAME_LEN];
  char userPassword[PI_IMG_NAME_LEN];
  char appType[PI_IMG_APPTYPE_LEN];
  char options[PI_IMG_FS_LEN];
  int32_t groupLeaderFlag;        // 1 when the server offers function-map bit 23
};
struct piImgOpenOut_t {
  uint16_t structVersion;
  uint32_t handle;
  uint8_t reserved[4];
};

// Request of piImgClose, piImgEndQuery and piImgGetQueryResp.
struct piImgHandleIn_t {
  uint16_t structVersion;         // 1
  uint32_t handle;
};
// Answer of piImgClose, piImgEndQuery and piImgBeginQuery.
struct piImgShortOut_t {
  uint16_t structVersion;
  uint8_t reserved[4];
};

struct piImgBeginQueryIn_t {
  uint16_t structVersion;         // 3
  uint32_t handle;
  int32_t queryType;              // 1 image backups
  char fsName[PI_IMG_FS_LEN];
  char hlName[PI_IMG_FS_LEN];
  char llName[PI_IMG_LL_LEN];
  uint8_t objInfo[PI_IMG_OBJINFO_LEN];
  uint8_t objKind;                // 6
  uint8_t objState;               // 1 active, 2 inactive, 0xff all
  char owner[PI_IMG_NAME_LEN];
  dsDate_t pitDate;
  char virtualFsName[PI_IMG_FS_LEN];
  char virtualHlName[PI_IMG_FS_LEN];
  uint32_t tocSetToken;
  uint32_t tocFsId;
};

// The query records under their own names: the begin request, its answer and the
// request of each response share the layouts above.
typedef piImgBeginQueryIn_t piImgBeginQueryIn;
typedef piImgShortOut_t piImgBeginQueryOut;
typedef piImgHandleIn_t piImgGetQueryRespIn;

// One query response.
struct piImgGetQueryRespOut {
  uint16_t structVersion;         // 2
  uint32_t handle;
  int32_t queryType;
  char fsName[PI_IMG_FS_LEN];
  char hlName[PI_IMG_FS_LEN];
  char llName[PI_IMG_LL_LEN];
  uint8_t objType;
  uint8_t state;                  // 1 active, 2 inactive
  uint32_t copyGroup;
  char mgmtClass[31];
  char owner[PI_IMG_NAME_LEN];
  uint32_t objIdHi, objIdLo;
  uint8_t mediaClass;
  dsDate_t backupDate;            // insertion date
  uint8_t backupDatePad;
  dsDate_t expireDate;
  uint8_t expireDatePad;
  uint16_t objInfoLen;
  uint8_t objInfo[PI_IMG_OBJINFO_LEN];
  uint32_t imageValue1;
  uint32_t imageValue2;
  uint32_t imageSizeHi, imageSizeLo;    // size estimate
  uint32_t fsType;
  uint32_t activeValueHi, activeValueLo;
  uint32_t volumeSizeHi, volumeSizeLo;
  uint32_t reserved1;
  uint32_t imageKind;
  uint32_t accessMode;
  uint8_t activeDates[16];
  char fsTypeName[40];
  uint32_t respValue;             // handed back in piImgGetIn
  uint8_t hasToc;                 // 1 when the image carries a table of contents
  uint8_t spare[767];
};

struct piImgGetIn {
  uint16_t structVersion;         // 4
  uint32_t handle;
  char srcFsName[PI_IMG_FS_LEN];
  char dstFsName[PI_IMG_FS_LEN];
  const char* dstFullName;        // with IMAGETOFILE: the file to write, else null
  char fromNode[PI_IMG_NAME_LEN];
  char subType[2];                // 'X', 'X'
  uint32_t reserved1;
  uint32_t objIdHi, objIdLo;
  uint8_t objInfo[PI_IMG_OBJINFO_LEN];
  void* cbData;
  uint32_t cbStyle;               // 1
  uint16_t progressInterval;      // 1
  void* imgP;                     // handed back in every callback
  uint32_t writeSize;
  uint32_t sizeEstimateHi, sizeEstimateLo;
  int32_t restoreKind;
  uint32_t respValue;
  int32_t volumeTable;
  int32_t verifyImage;
  int32_t fileFlag;
  int32_t skipBlocks;
  uint32_t skipCount;
  char virtualFsName[PI_IMG_FS_LEN];
  char virtualHlName[PI_IMG_FS_LEN];
  uint32_t tocSetToken;
  uint32_t tocFsId;
  int32_t clusterFlag;
  uint16_t objInfoLen;
};
struct piImgGetOut {
  uint16_t structVersion;
  uint8_t reserved[130];
};

// Snapshot providers.
enum : int32_t { PI_SNAP_PROVIDER_NONE = 13 };

struct piImgSendIn {
  uint16_t structVersion;         // 5
  uint32_t handle;
  uint32_t sendType;              // 0 backup
  uint32_t tocGiven;
  int32_t txnBlockFlag;
  int32_t txnSpecValue;
  char fsName[PI_IMG_FS_LEN];
  char hlName[PI_IMG_FS_LEN];
  char driveLetter;
  char owner[PI_IMG_NAME_LEN];
  char fromNode[PI_IMG_NAME_LEN];
  uint8_t objKind;                // 6
  int32_t rawFlag;                // 1 for a raw volume
  uint8_t spare1[PI_IMG_OBJINFO_LEN];
  char mgmtClass[PI_IMG_NAME_LEN];
  uint32_t readSize;
  void* piImgCallBackDataP;
  uint32_t cbStyle;               // 0
  uint16_t progressInterval;      // 1
  void* imgP;
  int32_t snapProvider;
  int32_t isStatic;
  uint32_t imageGapSize;          // KB
  uint32_t cacheSize;             // percent
  int32_t preSnapBlocked;
  char preSnap[PI_IMG_PATH_LEN];
  int32_t postSnapBlocked;
  char postSnap[PI_IMG_PATH_LEN];
  char cacheLoc[PI_IMG_CACHELOC_LEN];
  uint32_t FsIdleRetries;
  uint32_t FsIdleWait;            // ms
  uint32_t FsIdleWaitMin;         // ms
  int32_t FsIdleMinSet;
  int32_t bUseCondition;
  int32_t volumeTable;
  int32_t fillBadSectors;
  int32_t snapFlag1;
  int32_t snapFlag2;
  char virtualFsName[PI_IMG_FS_LEN];
  char virtualHlName[PI_IMG_FS_LEN];
  uint32_t groupLeaderHi, groupLeaderLo;
  int32_t imageIdFlag;
  char imageId[PI_IMG_FS_LEN];
  int32_t imageIdKind;
  int32_t bDisableDeduplication;
  int32_t remountInterval;
  int32_t remountAttempts;
};
struct piImgSendOut {
  uint16_t structVersion;
  uint8_t reserved[128];
  uint32_t bytesSentHi, bytesSentLo;
};

// Callback kinds.
enum piImgCBType_t : uint32_t {
  cbMsg_Progress = 0,
  cbMsg_DestLarger = 1,
  cbMsg_ProgressBytes = 5,
  cbMsg_ObjectStart = 8,
  cbMsg_MediaWait = 9,
  cbMsg_Status = 10,
  cbMsg_Abort = 11,
  cbMsg_RemoteOp = 12,
  cbMsg_StatusText = 13,
  cbMsg_Statistics = 14,
  cbMsg_FSUpdSaveTimeStamp = 15,
};

// No message in the callback record's status message number.
enum : int16_t { PI_IMG_NO_MSG = 1112 };

struct piImgCallBackIn {
  uint16_t structVersion;
  uint32_t imgHandle;             // the plug-in's image handle
  uint64_t byteCount;             // bytes so far
  uint64_t processedInc;
  uint64_t sentInc;
  uint64_t lanFreeInc;
  uint32_t kind;                  // piImgCBType_t
  void* data;                     // kind 13 the text, kind 12 a piImgRemoteOp_t
  uint32_t restoreFlag;           // nonzero during a restore
  uint32_t cbStyle;               // the request's callback style
  uint64_t objSize;
  void* imgP;                     // the request's imgP
  int16_t rc;
  int16_t msgNum;                 // PI_IMG_NO_MSG for none
  uint32_t statsFlag;
  uint64_t dedup[4];
  uint64_t sentTotal;
};
struct piImgCallBackOut {
  uint16_t structVersion;         // 1
  uint32_t abort;                 // 1 asks the plug-in to stop
};
typedef void (*piImgCallBackFn)(piImgCallBackIn*, piImgCallBackOut*);

// The remote-operation record of kind 12.
struct piImgRemoteOp_t {
  uint32_t processId;
  dsDate_t startTime;
  uint8_t* id;                    // 32 bytes
  uint8_t moverType;
  uint8_t opType;
  uint64_t totalBytes;
  char* nodeName;
  char* adminName;
  uint8_t status1;
  uint8_t status2;
};

// Entry points.
typedef int16_t (*piImgInitFn)(piImgInitIn_t*, piImgInitOut_t*);
typedef int16_t (*piImgOpenFn)(piImgOpenIn_t*, piImgOpenOut_t*);
typedef int16_t (*piImgCloseFn)(piImgHandleIn_t*, piImgShortOut_t*);
typedef int16_t (*piImgBeginQueryFn)(piImgBeginQueryIn*, piImgBeginQueryOut*);
typedef int16_t (*piImgGetQueryRespFn)(piImgGetQueryRespIn*, piImgGetQueryRespOut*);
typedef int16_t (*piImgEndQueryFn)(piImgHandleIn_t*, piImgShortOut_t*);
typedef int16_t (*piImgSendFn)(piImgSendIn*, piImgSendOut*, piImgCallBackFn);
typedef int16_t (*piImgGetFn)(piImgGetIn*, piImgGetOut*, piImgCallBackFn);

// Slots of the loader's function table for type 5.
enum : int {
  PI_IMG_SLOT_INIT = 0,
  PI_IMG_SLOT_TERMINATE = 1,
  PI_IMG_SLOT_BEGIN_QUERY = 2,
  PI_IMG_SLOT_CLOSE = 3,
  PI_IMG_SLOT_END_QUERY = 4,
  PI_IMG_SLOT_GET = 5,
  PI_IMG_SLOT_GET_QUERY_RESP = 6,
  PI_IMG_SLOT_OPEN = 7,
  PI_IMG_SLOT_SEND = 8,
  PI_IMG_SLOT_QUERY_DISK = 9,
};

// One element of an image list: the pick list's mark and one response.
struct imgListData {
  uint32_t selected;
  piImgGetQueryRespOut resp;
};

// One object of the table of contents of an image.
struct piImgTocEntry_t {
  uint64_t size;
  dsDate_t date;
  char mgmtClass[31];
  char name[1280];
};

// Layouts.
#define PI_IMG_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f)
static_assert(sizeof(piImgInitIn_t) == 4128);
PI_IMG_AT(piImgInitIn_t, piVersion, 2);
PI_IMG_AT(piImgInitIn_t, zorDir, 8);
PI_IMG_AT(piImgInitIn_t, zorConfig, 1288);
PI_IMG_AT(piImgInitIn_t, zorLog, 2568);
PI_IMG_AT(piImgInitIn_t, errorLogName, 3848);
PI_IMG_AT(piImgInitIn_t, argv, 4104);
PI_IMG_AT(piImgInitIn_t, traceFlags, 4112);
PI_IMG_AT(piImgInitIn_t, clientUtil, 4120);
static_assert(sizeof(piImgInitOut_t) == 12);

static_assert(sizeof(piImgOpenIn_t) == 1392);
PI_IMG_AT(piImgOpenIn_t, nodeName, 2);
PI_IMG_AT(piImgOpenIn_t, ownerName, 67);
PI_IMG_AT(piImgOpenIn_t, ownerPassword, 132);
PI_IMG_AT(piImgOpenIn_t, userName, 197);
PI_IMG_AT(piImgOpenIn_t, userPassword, 262);
PI_IMG_AT(piImgOpenIn_t, appType, 327);
PI_IMG_AT(piImgOpenIn_t, options, 361);
PI_IMG_AT(piImgOpenIn_t, groupLeaderFlag, 1388);
static_assert(sizeof(piImgOpenOut_t) == 12);
PI_IMG_AT(piImgOpenOut_t, handle, 4);
static_assert(sizeof(piImgHandleIn_t) == 8);
PI_IMG_AT(piImgHandleIn_t, handle, 4);
static_assert(sizeof(piImgShortOut_t) == 6);

static_assert(sizeof(piImgBeginQueryIn_t) == 4708);
PI_IMG_AT(piImgBeginQueryIn_t, queryType, 8);
PI_IMG_AT(piImgBeginQueryIn_t, fsName, 12);
PI_IMG_AT(piImgBeginQueryIn_t, hlName, 1037);
PI_IMG_AT(piImgBeginQueryIn_t, llName, 2062);
PI_IMG_AT(piImgBeginQueryIn_t, objInfo, 2319);
PI_IMG_AT(piImgBeginQueryIn_t, objKind, 2574);
PI_IMG_AT(piImgBeginQueryIn_t, objState, 2575);
PI_IMG_AT(piImgBeginQueryIn_t, owner, 2576);
PI_IMG_AT(piImgBeginQueryIn_t, pitDate, 2641);
PI_IMG_AT(piImgBeginQueryIn_t, virtualFsName, 2648);
PI_IMG_AT(piImgBeginQueryIn_t, virtualHlName, 3673);
PI_IMG_AT(piImgBeginQueryIn_t, tocSetToken, 4700);
PI_IMG_AT(piImgBeginQueryIn_t, tocFsId, 4704);

static_assert(sizeof(piImgGetQueryRespOut) == 3584);
PI_IMG_AT(piImgGetQueryRespOut, handle, 4);
PI_IMG_AT(piImgGetQueryRespOut, queryType, 8);
PI_IMG_AT(piImgGetQueryRespOut, fsName, 12);
PI_IMG_AT(piImgGetQueryRespOut, hlName, 1037);
PI_IMG_AT(piImgGetQueryRespOut, llName, 2062);
PI_IMG_AT(piImgGetQueryRespOut, objType, 2319);
PI_IMG_AT(piImgGetQueryRespOut, state, 2320);
PI_IMG_AT(piImgGetQueryRespOut, copyGroup, 2324);
PI_IMG_AT(piImgGetQueryRespOut, mgmtClass, 2328);
PI_IMG_AT(piImgGetQueryRespOut, owner, 2359);
PI_IMG_AT(piImgGetQueryRespOut, objIdHi, 2424);
PI_IMG_AT(piImgGetQueryRespOut, mediaClass, 2432);
PI_IMG_AT(piImgGetQueryRespOut, backupDate, 2433);
PI_IMG_AT(piImgGetQueryRespOut, expireDate, 2441);
PI_IMG_AT(piImgGetQueryRespOut, objInfoLen, 2450);
PI_IMG_AT(piImgGetQueryRespOut, objInfo, 2452);
PI_IMG_AT(piImgGetQueryRespOut, imageValue1, 2708);
PI_IMG_AT(piImgGetQueryRespOut, imageSizeHi, 2716);
PI_IMG_AT(piImgGetQueryRespOut, fsType, 2724);
PI_IMG_AT(piImgGetQueryRespOut, volumeSizeHi, 2736);
PI_IMG_AT(piImgGetQueryRespOut, imageKind, 2748);
PI_IMG_AT(piImgGetQueryRespOut, activeDates, 2756);
PI_IMG_AT(piImgGetQueryRespOut, fsTypeName, 2772);
PI_IMG_AT(piImgGetQueryRespOut, respValue, 2812);
PI_IMG_AT(piImgGetQueryRespOut, hasToc, 2816);
static_assert(sizeof(imgListData) == 3588);

static_assert(sizeof(piImgGetIn) == 4544);
PI_IMG_AT(piImgGetIn, srcFsName, 8);
PI_IMG_AT(piImgGetIn, dstFsName, 1033);
PI_IMG_AT(piImgGetIn, dstFullName, 2064);
PI_IMG_AT(piImgGetIn, fromNode, 2072);
PI_IMG_AT(piImgGetIn, subType, 2137);
PI_IMG_AT(piImgGetIn, reserved1, 2140);
PI_IMG_AT(piImgGetIn, objIdHi, 2144);
PI_IMG_AT(piImgGetIn, objInfo, 2152);
PI_IMG_AT(piImgGetIn, cbData, 2408);
PI_IMG_AT(piImgGetIn, cbStyle, 2416);
PI_IMG_AT(piImgGetIn, progressInterval, 2420);
PI_IMG_AT(piImgGetIn, imgP, 2424);
PI_IMG_AT(piImgGetIn, writeSize, 2432);
PI_IMG_AT(piImgGetIn, sizeEstimateHi, 2436);
PI_IMG_AT(piImgGetIn, restoreKind, 2444);
PI_IMG_AT(piImgGetIn, respValue, 2448);
PI_IMG_AT(piImgGetIn, volumeTable, 2452);
PI_IMG_AT(piImgGetIn, verifyImage, 2456);
PI_IMG_AT(piImgGetIn, skipCount, 2468);
PI_IMG_AT(piImgGetIn, virtualFsName, 2472);
PI_IMG_AT(piImgGetIn, virtualHlName, 3497);
PI_IMG_AT(piImgGetIn, tocSetToken, 4524);
PI_IMG_AT(piImgGetIn, tocFsId, 4528);
PI_IMG_AT(piImgGetIn, clusterFlag, 4532);
PI_IMG_AT(piImgGetIn, objInfoLen, 4536);
static_assert(sizeof(piImgGetOut) == 132);

static_assert(sizeof(piImgSendIn) == 9312);
PI_IMG_AT(piImgSendIn, sendType, 8);
PI_IMG_AT(piImgSendIn, tocGiven, 12);
PI_IMG_AT(piImgSendIn, txnBlockFlag, 16);
PI_IMG_AT(piImgSendIn, txnSpecValue, 20);
PI_IMG_AT(piImgSendIn, fsName, 24);
PI_IMG_AT(piImgSendIn, hlName, 1049);
PI_IMG_AT(piImgSendIn, driveLetter, 2074);
PI_IMG_AT(piImgSendIn, owner, 2075);
PI_IMG_AT(piImgSendIn, fromNode, 2140);
PI_IMG_AT(piImgSendIn, objKind, 2205);
PI_IMG_AT(piImgSendIn, rawFlag, 2208);
PI_IMG_AT(piImgSendIn, spare1, 2212);
PI_IMG_AT(piImgSendIn, mgmtClass, 2467);
PI_IMG_AT(piImgSendIn, readSize, 2532);
PI_IMG_AT(piImgSendIn, piImgCallBackDataP, 2536);
PI_IMG_AT(piImgSendIn, cbStyle, 2544);
PI_IMG_AT(piImgSendIn, progressInterval, 2548);
PI_IMG_AT(piImgSendIn, imgP, 2552);
PI_IMG_AT(piImgSendIn, snapProvider, 2560);
PI_IMG_AT(piImgSendIn, isStatic, 2564);
PI_IMG_AT(piImgSendIn, imageGapSize, 2568);
PI_IMG_AT(piImgSendIn, cacheSize, 2572);
PI_IMG_AT(piImgSendIn, preSnapBlocked, 2576);
PI_IMG_AT(piImgSendIn, preSnap, 2580);
PI_IMG_AT(piImgSendIn, postSnapBlocked, 3860);
PI_IMG_AT(piImgSendIn, postSnap, 3864);
PI_IMG_AT(piImgSendIn, cacheLoc, 5144);
PI_IMG_AT(piImgSendIn, FsIdleRetries, 6168);
PI_IMG_AT(piImgSendIn, bUseCondition, 6184);
PI_IMG_AT(piImgSendIn, fillBadSectors, 6192);
PI_IMG_AT(piImgSendIn, snapFlag2, 6200);
PI_IMG_AT(piImgSendIn, virtualFsName, 6204);
PI_IMG_AT(piImgSendIn, virtualHlName, 7229);
PI_IMG_AT(piImgSendIn, groupLeaderHi, 8256);
PI_IMG_AT(piImgSendIn, imageIdFlag, 8264);
PI_IMG_AT(piImgSendIn, imageId, 8268);
PI_IMG_AT(piImgSendIn, imageIdKind, 9296);
PI_IMG_AT(piImgSendIn, bDisableDeduplication, 9300);
PI_IMG_AT(piImgSendIn, remountAttempts, 9308);
static_assert(sizeof(piImgSendOut) == 140);
PI_IMG_AT(piImgSendOut, bytesSentHi, 132);

static_assert(sizeof(piImgCallBackIn) == 128);
PI_IMG_AT(piImgCallBackIn, imgHandle, 4);
PI_IMG_AT(piImgCallBackIn, byteCount, 8);
PI_IMG_AT(piImgCallBackIn, processedInc, 16);
PI_IMG_AT(piImgCallBackIn, sentInc, 24);
PI_IMG_AT(piImgCallBackIn, lanFreeInc, 32);
PI_IMG_AT(piImgCallBackIn, kind, 40);
PI_IMG_AT(piImgCallBackIn, data, 48);
PI_IMG_AT(piImgCallBackIn, restoreFlag, 56);
PI_IMG_AT(piImgCallBackIn, cbStyle, 60);
PI_IMG_AT(piImgCallBackIn, objSize, 64);
PI_IMG_AT(piImgCallBackIn, imgP, 72);
PI_IMG_AT(piImgCallBackIn, rc, 80);
PI_IMG_AT(piImgCallBackIn, msgNum, 82);
PI_IMG_AT(piImgCallBackIn, statsFlag, 84);
PI_IMG_AT(piImgCallBackIn, dedup, 88);
PI_IMG_AT(piImgCallBackIn, sentTotal, 120);
static_assert(sizeof(piImgCallBackOut) == 8);
PI_IMG_AT(piImgCallBackOut, abort, 4);
#undef PI_IMG_AT
