// Records of the NAS plug-in (type 8), shared by the client's NAS operation object and
// the plug-ins.  Every record starts with a 16-bit structure version (1 in requests, 2
// in a query answer); requests after the open carry the session handle behind it.
// Texts are NUL-terminated in fixed fields; 64-bit counts are two 32-bit words, high
// word first.  Entry points return a 16-bit code, 0 for success.  The layouts are
// natural C layouts, pinned below byte for byte.  There is one layout for both sides:
// the client reads these bytes, so no field is laid out for the plug-in side alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/date.h"

struct LinkedList_t;

enum : int {
  PI_NAS_NAME = 65,       // node, owner, user names
  PI_NAS_LL = 257,        // low-level names
  PI_NAS_FS = 1025,       // file spaces, high-level names, options texts
  PI_NAS_FSTYPE = 34,
  PI_NAS_OBJINFO = 255,
  PI_NAS_TOKEN = 32,      // remote-process identifier
  PI_NAS_AUTH = 64,       // one sign-on data buffer
  PI_NAS_INIT_PATH = 1280,
  PI_NAS_INIT_ERRLOG = 256,
};

// Answers of piNasGetQueryResp.
enum : int { PI_NAS_RC_MORE = 4123, PI_NAS_RC_DONE = 4122 };

// Remote operation types of piNasSend.
enum : uint8_t { PI_NAS_OP_FULL = 13, PI_NAS_OP_DIFF = 14 };

// Message types of piNasCallBackIn.
enum : uint32_t { PI_NAS_CB_PROGRESS = 0, PI_NAS_CB_RESTORED = 1, PI_NAS_CB_BEGIN = 3 };

struct piNasHiLo {
  uint32_t hi;
  uint32_t lo;
};
inline uint64_t piNasGet64(const piNasHiLo& v) { return (uint64_t{v.hi} << 32) | v.lo; }
inline void piNasSet64(piNasHiLo* v, uint64_t n) {
  v->hi = static_cast<uint32_t>(n >> 32);
  v->lo = static_cast<uint32_t>(n);
}

// Initialisation: handed to piNasInit through the loader, which passes it on unread.
struct piNasInitIn_t {
  uint16_t structVersion;  // 1
  uint16_t piVersion;      // 7
  uint16_t piRelease;      // 1
  uint16_t piLevel;        // 1
  char zorDir[PI_NAS_INIT_PATH];
  char zorConfig[PI_NAS_INIT_PATH];
  char zorLog[PI_NAS_INIT_PATH];
  char errorLogName[PI_NAS_INIT_ERRLOG];
  char** argv;
};
struct piNasInitOut_t {
  uint16_t structVersion;
  uint16_t piVersion;  // the plug-in's version, release and level
  uint16_t piRelease;
  uint16_t piLevel;
  unsigned char reserved[4];
};

struct piNasOpenIn_t {
  uint16_t structVersion;
  char clientNodeName[PI_NAS_NAME];
  char clientOwnerName[PI_NAS_NAME];
  char clientOwnerPassword[PI_NAS_NAME];
  char userName[PI_NAS_NAME];
  char userPassword[PI_NAS_NAME];
  char applicationType[PI_NAS_FSTYPE];  // "KVTNAS"
  char options[PI_NAS_FS];
};
struct piNasOpenOut_t {
  uint16_t structVersion;
  uint32_t handle;
};

// Request of piNasClose, piNasEndQuery and piNasGetQueryResp.
struct piNasHandleIn_t {
  uint16_t structVersion;
  uint32_t handle;
};
// Answer of piNasClose, piNasEndQuery and piNasBeginQuery.
struct piNasStatusOut_t {
  uint16_t structVersion;
  unsigned char reserved[4];
};
// Answer of both verifier steps and of the delete.
struct piNasVersionOut_t {
  uint16_t structVersion;
};

struct piNasSendIn_t {
  uint16_t structVersion;
  uint32_t handle;
  uint32_t sendType;  // 0
  char fsName[PI_NAS_FS];
  char hlName[PI_NAS_FS];  // "/NAS"
  char llName[PI_NAS_LL];  // "/IMAGE"
  char fsType[PI_NAS_FSTYPE];
  char owner[PI_NAS_NAME];
  uint8_t opType;  // PI_NAS_OP_FULL or PI_NAS_OP_DIFF
  piNasHiLo fsOccupancy;
  piNasHiLo fsCapacity;
  char nodeName[PI_NAS_NAME];
  uint8_t tocMode;  // 0 NO, 1 YES, 2 PREFERRED
  uint32_t tocGiven;
};

// The started remote process: the head of piNasSendOut_t and piNasGetOut_t.
struct piNasRemoteHead_t {
  uint16_t structVersion;
  uint32_t processId;
  dsDate_t startTime;
  uint8_t remoteProcessId[PI_NAS_TOKEN];
  uint8_t moverType;
  uint8_t opType;
  char fsName[PI_NAS_FS];
  char hlName[PI_NAS_FS];
  char llName[PI_NAS_LL];
};
struct piNasSendOut_t {
  piNasRemoteHead_t head;
  piNasHiLo totalBytes;
  char nodeName[PI_NAS_NAME];
  char adminName[PI_NAS_NAME];
  uint8_t status[3];
};

struct piNasGetIn_t {
  uint16_t structVersion;
  uint32_t handle;
  char srcFsName[PI_NAS_FS];
  char dstFsName[PI_NAS_FS];
  char flag1;  // 'X'
  char flag2;  // 'X'
  uint32_t reserved1;  // 0
  piNasHiLo objId;
  uint8_t objInfo[PI_NAS_OBJINFO];
  void* cbData;
  uint32_t reserved2;  // 1
  uint16_t reserved3;  // 1
  void* userData;      // the operation object, handed back in every callback
  uint32_t progressInterval;  // 0x40000
  piNasHiLo sizeEstimate;
  char nodeName[PI_NAS_NAME];
  void* fileList;
};
struct piNasGetOut_t {
  piNasRemoteHead_t head;
  char dstFsName[PI_NAS_FS];
  char dstHlName[PI_NAS_FS];
  char dstLlName[PI_NAS_LL];
  piNasHiLo totalBytes;
  char nodeName[PI_NAS_NAME];
  char adminName[PI_NAS_NAME];
  uint8_t status[3];
};

// One image object of a restore by list (piNasGetIn_t's fileList): copied field for field
// into the API's image-object retrieve record.
struct piNasImageObj_t {
  uint32_t fsId;
  uint8_t objType;
  char hl[PI_NAS_FS];
  char ll[258];
  uint32_t objIdHi;
  uint32_t objIdLo;
  uint8_t objState;
  uint32_t tocSetToken;
  piNasImageObj_t* next;
};

struct piNasCallBackIn {
  uint16_t structVersion;
  piNasHiLo bytes;
  uint32_t msgType;      // PI_NAS_CB_*
  uint32_t restoreFlag;  // non-zero during a restore
  char* objName;
  piNasHiLo objSize;
  void* userData;
};
struct piNasCallBackOut {
  uint16_t structVersion;  // 1
  uint32_t abortFlag;      // 1 asks the plug-in to stop
};

// Query types.
enum : uint32_t {
  PI_NAS_QRY_IMAGES = 1,
  PI_NAS_QRY_FILESPACES = 2,
  PI_NAS_QRY_FILER_FS = 7,
  PI_NAS_QRY_OPTION = 8,
  PI_NAS_QRY_TOC_IMAGES = 9,
};
typedef uint32_t piNasQueryType_t;

// Object types and states of a query.
enum : uint8_t { PI_NAS_OBJ_ANY = 253, PI_NAS_STATE_ACTIVE = 1, PI_NAS_STATE_INACTIVE = 2, PI_NAS_STATE_ANY = 255 };

struct piNasBeginQueryIn_t {
  uint16_t structVersion;
  uint32_t handle;
  piNasQueryType_t queryType;
  char optionName[PI_NAS_FS];
  char nodeName[PI_NAS_NAME];
  char fsName[PI_NAS_FS];
  char hlName[PI_NAS_FS];
  char llName[PI_NAS_LL];
  uint8_t objInfo[PI_NAS_OBJINFO];
  uint8_t objType;
  uint8_t objState;
  char owner[PI_NAS_NAME];
  dsDate_t pitDate;
  union {
    uint32_t objTypeCount;
    uint32_t tocSetToken;  // the same place, read so by the table-of-contents query (9)
  };
};

// One query answer (4,940 bytes).  Types 1 and 9 fill names, state, identifier, object
// information and size estimate; 2 and 7 the file space, type, occupancy and capacity;
// 8 the option value.
struct piNasGetQueryRespOut {
  uint16_t structVersion;  // 2
  uint32_t handle;
  piNasQueryType_t queryType;
  char fsName[PI_NAS_FS];
  char hlName[PI_NAS_FS];
  char llName[PI_NAS_LL];
  uint8_t objState;
  piNasHiLo objId;
  uint16_t objInfoLen;
  uint8_t objInfo[PI_NAS_OBJINFO];
  piNasHiLo sizeEstimate;
  char fsType[PI_NAS_FSTYPE];
  piNasHiLo fsOccupancy;
  piNasHiLo fsCapacity;
  dsDate_t fullBackupDate;
  char optionValue[PI_NAS_FS];
  uint8_t imageKind;       // 13 a full image, else differential
  char mgmtClass[31];      // the image's class, as listed
  uint32_t fsImageCount;   // images of a file space (detailed listing)
  uint8_t fsHasToc;        // a file space's images carry tables of contents
  // Plug-in fields the client does not read.
  uint8_t objType;         // of an image: as imageKind
  uint8_t mediaClass;
  uint16_t fsAttrReserved;  // the file-space information: a field not written,
  uint16_t fsInfoLen;       // its length
  char fsInfo[500];         // and its bytes as a terminated text
  uint16_t baseObjInfoLen;  // an image's base object: its information length
  uint32_t copyGroup;
  char owner[PI_NAS_NAME];
  uint8_t insDate[8];
  uint8_t expDate[8];
  uint32_t objInfoAt28;     // the 32-bit numbers at bytes 28 and 4 of the object information
  uint32_t objInfoAt4;
  piNasHiLo baseObjId;
  uint8_t baseObjInfo[76];
  uint8_t lastFlag;         // the backup answer's compression byte
  uint8_t fsDates[3][8];    // backup start, full backup complete, incremental image
  uint32_t fsValue1;        // the file space's Unicode flag
  uint32_t fsValue2;        // the file-space id (of a backup answer too)
  unsigned char reserved[496];
};

// Stepwise administrative sign-on.
struct piNasSignOnAsAdminIn_t {
  uint16_t structVersion;
  char clientNodeName[PI_NAS_NAME];
  char clientOwnerName[PI_NAS_NAME];
  char clientOwnerPassword[PI_NAS_NAME];
  char userName[PI_NAS_NAME];
  char userPassword[PI_NAS_NAME];
  char applicationType[17];
  char options[PI_NAS_FS + 1];
};
struct piNasSignOnAsAdminOut_t {
  uint16_t structVersion;
  uint32_t handle;
  uint16_t adminAuthority;
};
// Request of piNasSignOnAuthEx and piNasSoAuthResult.
struct piNasAuthExchangeIn_t {
  uint16_t structVersion;
  uint32_t handle;
  uint8_t data1[PI_NAS_AUTH];
  piNasHiLo data1Len;
  uint8_t data2[PI_NAS_AUTH];
  piNasHiLo data2Len;
  uint32_t singleBuffer;
};
struct piNasSignOnAuthExOut_t {
  uint16_t structVersion;
  uint8_t answer1[PI_NAS_AUTH];
  piNasHiLo answer1Len;
  uint8_t answer2[PI_NAS_AUTH];
  piNasHiLo answer2Len;
};
struct piNasSoAuthResultOut_t {
  uint16_t structVersion;
  uint16_t result1;
  uint16_t result2;
  uint8_t date1[8];  // an nfDate in the first 7
  uint8_t date2[8];
};
struct piNasBeginVerifierUpdateIn_t {
  uint16_t structVersion;
  uint32_t handle;
  char adminName[PI_NAS_NAME];
  uint8_t authWho;
};
struct piNasVerifierUpdateIn_t {
  uint16_t structVersion;
  uint32_t handle;
  uint8_t verifier1[PI_NAS_AUTH];
  piNasHiLo verifier1Len;
  uint8_t verifier2[PI_NAS_AUTH];
  piNasHiLo verifier2Len;
};

struct piNasDeleteIn_t {
  uint16_t structVersion;
  uint32_t handle;
  char fsName[PI_NAS_FS];
  uint32_t deleteType;
  uint8_t repository;
  piNasHiLo objId;
};

struct piNasLoadTocIn_t {
  uint16_t structVersion;
  uint32_t handle;
  uint8_t action;
  LinkedList_t* list;
  uint32_t tocSetToken;
  int32_t value;
};
struct piNasLoadTocOut_t {
  uint16_t structVersion;
  uint32_t tocSetToken;
  uint8_t status;
  uint16_t abortReasonCode;
  uint8_t percentComplete;
  uint16_t statusQryDelay;
};

// Entry points, in the order of the loader's function table.
typedef uint16_t (*piNasInitFn)(piNasInitIn_t*, piNasInitOut_t*);
typedef uint16_t (*piNasBeginQueryFn)(piNasBeginQueryIn_t*, piNasStatusOut_t*);
typedef uint16_t (*piNasCloseFn)(piNasHandleIn_t*, piNasStatusOut_t*);
typedef uint16_t (*piNasEndQueryFn)(piNasHandleIn_t*, piNasStatusOut_t*);
typedef uint16_t (*piNasCallbackFn)(piNasCallBackIn*, piNasCallBackOut*);
typedef uint16_t (*piNasGetFn)(piNasGetIn_t*, piNasGetOut_t*, piNasCallbackFn);
typedef uint16_t (*piNasGetQueryRespFn)(piNasHandleIn_t*, piNasGetQueryRespOut*);
typedef uint16_t (*piNasOpenFn)(piNasOpenIn_t*, piNasOpenOut_t*);
typedef uint16_t (*piNasSendFn)(piNasSendIn_t*, piNasSendOut_t*);
typedef uint16_t (*piNasSignOnAsAdminFn)(piNasSignOnAsAdminIn_t*, piNasSignOnAsAdminOut_t*);
typedef uint16_t (*piNasSignOnAuthExFn)(piNasAuthExchangeIn_t*, piNasSignOnAuthExOut_t*);
typedef uint16_t (*piNasSoAuthResultFn)(piNasAuthExchangeIn_t*, piNasSoAuthResultOut_t*);
typedef uint16_t (*piNasBeginVerifierUpdateFn)(piNasBeginVerifierUpdateIn_t*, piNasVersionOut_t*);
typedef uint16_t (*piNasVerifierUpdateFn)(piNasVerifierUpdateIn_t*, piNasVersionOut_t*);
typedef uint16_t (*piNasDeleteFn)(piNasDeleteIn_t*, piNasVersionOut_t*);
typedef uint16_t (*piNasLoadTocFn)(piNasLoadTocIn_t*, piNasLoadTocOut_t*);

enum : int {
  PI_NAS_SLOT_INIT = 0,
  PI_NAS_SLOT_TERMINATE,
  PI_NAS_SLOT_BEGIN_QUERY,
  PI_NAS_SLOT_CLOSE,
  PI_NAS_SLOT_END_QUERY,
  PI_NAS_SLOT_GET,
  PI_NAS_SLOT_GET_QUERY_RESP,
  PI_NAS_SLOT_OPEN,
  PI_NAS_SLOT_SEND,
  PI_NAS_SLOT_SIGNON_AS_ADMIN,
  PI_NAS_SLOT_SIGNON_AUTH_EX,
  PI_NAS_SLOT_SO_AUTH_RESULT,
  PI_NAS_SLOT_BEGIN_VERIFIER_UPDATE,
  PI_NAS_SLOT_VERIFIER_UPDATE,
  PI_NAS_SLOT_DELETE,
  PI_NAS_SLOT_LOAD_TOC,
};

#define PINAS_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)
static_assert(sizeof(piNasHiLo) == 8);
static_assert(sizeof(piNasInitIn_t) == 4112);
PINAS_AT(piNasInitIn_t, zorDir, 8);
PINAS_AT(piNasInitIn_t, zorConfig, 1288);
PINAS_AT(piNasInitIn_t, zorLog, 2568);
PINAS_AT(piNasInitIn_t, errorLogName, 3848);
PINAS_AT(piNasInitIn_t, argv, 4104);
static_assert(sizeof(piNasInitOut_t) == 12);
PINAS_AT(piNasInitOut_t, piLevel, 6);
static_assert(sizeof(piNasOpenIn_t) == 1386);
PINAS_AT(piNasOpenIn_t, clientOwnerName, 67);
PINAS_AT(piNasOpenIn_t, userName, 197);
PINAS_AT(piNasOpenIn_t, userPassword, 262);
PINAS_AT(piNasOpenIn_t, applicationType, 327);
PINAS_AT(piNasOpenIn_t, options, 361);
static_assert(sizeof(piNasOpenOut_t) == 8);
static_assert(sizeof(piNasHandleIn_t) == 8);
static_assert(sizeof(piNasStatusOut_t) == 6);
static_assert(sizeof(piNasVersionOut_t) == 2);
static_assert(sizeof(piNasSendIn_t) == 2508);
PINAS_AT(piNasSendIn_t, fsName, 12);
PINAS_AT(piNasSendIn_t, hlName, 1037);
PINAS_AT(piNasSendIn_t, llName, 2062);
PINAS_AT(piNasSendIn_t, fsType, 2319);
PINAS_AT(piNasSendIn_t, owner, 2353);
PINAS_AT(piNasSendIn_t, opType, 2418);
PINAS_AT(piNasSendIn_t, fsOccupancy, 2420);
PINAS_AT(piNasSendIn_t, fsCapacity, 2428);
PINAS_AT(piNasSendIn_t, nodeName, 2436);
PINAS_AT(piNasSendIn_t, tocMode, 2501);
PINAS_AT(piNasSendIn_t, tocGiven, 2504);
static_assert(sizeof(piNasRemoteHead_t) == 2356);
PINAS_AT(piNasRemoteHead_t, processId, 4);
PINAS_AT(piNasRemoteHead_t, startTime, 8);
PINAS_AT(piNasRemoteHead_t, remoteProcessId, 15);
PINAS_AT(piNasRemoteHead_t, moverType, 47);
PINAS_AT(piNasRemoteHead_t, opType, 48);
PINAS_AT(piNasRemoteHead_t, fsName, 49);
PINAS_AT(piNasRemoteHead_t, hlName, 1074);
PINAS_AT(piNasRemoteHead_t, llName, 2099);
static_assert(sizeof(piNasSendOut_t) == 2500);
PINAS_AT(piNasSendOut_t, totalBytes, 2356);
PINAS_AT(piNasSendOut_t, nodeName, 2364);
PINAS_AT(piNasSendOut_t, adminName, 2429);
PINAS_AT(piNasSendOut_t, status, 2494);
static_assert(sizeof(piNasGetIn_t) == 2440);
PINAS_AT(piNasGetIn_t, srcFsName, 8);
PINAS_AT(piNasGetIn_t, dstFsName, 1033);
PINAS_AT(piNasGetIn_t, flag1, 2058);
PINAS_AT(piNasGetIn_t, reserved1, 2060);
PINAS_AT(piNasGetIn_t, objId, 2064);
PINAS_AT(piNasGetIn_t, objInfo, 2072);
PINAS_AT(piNasGetIn_t, cbData, 2328);
PINAS_AT(piNasGetIn_t, reserved2, 2336);
PINAS_AT(piNasGetIn_t, reserved3, 2340);
PINAS_AT(piNasGetIn_t, userData, 2344);
PINAS_AT(piNasGetIn_t, progressInterval, 2352);
PINAS_AT(piNasGetIn_t, sizeEstimate, 2356);
PINAS_AT(piNasGetIn_t, nodeName, 2364);
PINAS_AT(piNasGetIn_t, fileList, 2432);
static_assert(sizeof(piNasGetOut_t) == 4808);
PINAS_AT(piNasGetOut_t, dstFsName, 2356);
PINAS_AT(piNasGetOut_t, dstHlName, 3381);
PINAS_AT(piNasGetOut_t, dstLlName, 4406);
PINAS_AT(piNasGetOut_t, totalBytes, 4664);
PINAS_AT(piNasGetOut_t, nodeName, 4672);
PINAS_AT(piNasGetOut_t, adminName, 4737);
PINAS_AT(piNasGetOut_t, status, 4802);
static_assert(sizeof(piNasCallBackIn) == 48);
PINAS_AT(piNasCallBackIn, bytes, 4);
PINAS_AT(piNasCallBackIn, msgType, 12);
PINAS_AT(piNasCallBackIn, restoreFlag, 16);
PINAS_AT(piNasCallBackIn, objName, 24);
PINAS_AT(piNasCallBackIn, objSize, 32);
PINAS_AT(piNasCallBackIn, userData, 40);
static_assert(sizeof(piNasCallBackOut) == 8);
static_assert(sizeof(piNasBeginQueryIn_t) == 3744);
PINAS_AT(piNasBeginQueryIn_t, queryType, 8);
PINAS_AT(piNasBeginQueryIn_t, optionName, 12);
PINAS_AT(piNasBeginQueryIn_t, nodeName, 1037);
PINAS_AT(piNasBeginQueryIn_t, fsName, 1102);
PINAS_AT(piNasBeginQueryIn_t, hlName, 2127);
PINAS_AT(piNasBeginQueryIn_t, llName, 3152);
PINAS_AT(piNasBeginQueryIn_t, objInfo, 3409);
PINAS_AT(piNasBeginQueryIn_t, objType, 3664);
PINAS_AT(piNasBeginQueryIn_t, objState, 3665);
PINAS_AT(piNasBeginQueryIn_t, owner, 3666);
PINAS_AT(piNasBeginQueryIn_t, pitDate, 3731);
PINAS_AT(piNasBeginQueryIn_t, objTypeCount, 3740);
static_assert(sizeof(piNasGetQueryRespOut) == 4940, "a query answer is 4,940 bytes");
PINAS_AT(piNasGetQueryRespOut, handle, 4);
PINAS_AT(piNasGetQueryRespOut, queryType, 8);
PINAS_AT(piNasGetQueryRespOut, fsName, 12);
PINAS_AT(piNasGetQueryRespOut, hlName, 1037);
PINAS_AT(piNasGetQueryRespOut, llName, 2062);
PINAS_AT(piNasGetQueryRespOut, objState, 2319);
PINAS_AT(piNasGetQueryRespOut, objId, 2320);
PINAS_AT(piNasGetQueryRespOut, objInfoLen, 2328);
PINAS_AT(piNasGetQueryRespOut, objInfo, 2330);
PINAS_AT(piNasGetQueryRespOut, sizeEstimate, 2588);
PINAS_AT(piNasGetQueryRespOut, fsType, 2596);
PINAS_AT(piNasGetQueryRespOut, fsOccupancy, 2632);
PINAS_AT(piNasGetQueryRespOut, fsCapacity, 2640);
PINAS_AT(piNasGetQueryRespOut, fullBackupDate, 2648);
PINAS_AT(piNasGetQueryRespOut, optionValue, 2655);
PINAS_AT(piNasGetQueryRespOut, imageKind, 3680);
PINAS_AT(piNasGetQueryRespOut, mgmtClass, 3681);
PINAS_AT(piNasGetQueryRespOut, fsImageCount, 3712);
PINAS_AT(piNasGetQueryRespOut, fsHasToc, 3716);
PINAS_AT(piNasGetQueryRespOut, objType, 3717);
PINAS_AT(piNasGetQueryRespOut, fsInfoLen, 3722);
PINAS_AT(piNasGetQueryRespOut, fsInfo, 3724);
PINAS_AT(piNasGetQueryRespOut, copyGroup, 4228);
PINAS_AT(piNasGetQueryRespOut, baseObjId, 4324);
PINAS_AT(piNasGetQueryRespOut, fsValue2, 4440);
PINAS_AT(piNasGetQueryRespOut, reserved, 4444);
static_assert(sizeof(piNasImageObj_t) == 1312);
PINAS_AT(piNasImageObj_t, hl, 5);
PINAS_AT(piNasImageObj_t, ll, 1030);
PINAS_AT(piNasImageObj_t, objIdHi, 1288);
PINAS_AT(piNasImageObj_t, objState, 1296);
PINAS_AT(piNasImageObj_t, tocSetToken, 1300);
PINAS_AT(piNasImageObj_t, next, 1304);












static_assert(sizeof(piNasSignOnAsAdminIn_t) == 1370);
PINAS_AT(piNasSignOnAsAdminIn_t, userPassword, 262);
PINAS_AT(piNasSignOnAsAdminIn_t, applicationType, 327);
PINAS_AT(piNasSignOnAsAdminIn_t, options, 344);
static_assert(sizeof(piNasSignOnAsAdminOut_t) == 12);
PINAS_AT(piNasSignOnAsAdminOut_t, adminAuthority, 8);
static_assert(sizeof(piNasAuthExchangeIn_t) == 156);
PINAS_AT(piNasAuthExchangeIn_t, data1, 8);
PINAS_AT(piNasAuthExchangeIn_t, data1Len, 72);
PINAS_AT(piNasAuthExchangeIn_t, data2, 80);
PINAS_AT(piNasAuthExchangeIn_t, data2Len, 144);
PINAS_AT(piNasAuthExchangeIn_t, singleBuffer, 152);
static_assert(sizeof(piNasSignOnAuthExOut_t) == 148);
PINAS_AT(piNasSignOnAuthExOut_t, answer1Len, 68);
PINAS_AT(piNasSignOnAuthExOut_t, answer2, 76);
PINAS_AT(piNasSignOnAuthExOut_t, answer2Len, 140);
static_assert(sizeof(piNasSoAuthResultOut_t) == 22);
PINAS_AT(piNasSoAuthResultOut_t, date1, 6);
PINAS_AT(piNasSoAuthResultOut_t, date2, 14);
static_assert(sizeof(piNasBeginVerifierUpdateIn_t) == 76);
PINAS_AT(piNasBeginVerifierUpdateIn_t, authWho, 73);
static_assert(sizeof(piNasVerifierUpdateIn_t) == 152);
PINAS_AT(piNasVerifierUpdateIn_t, verifier2, 80);
static_assert(sizeof(piNasDeleteIn_t) == 1052);
PINAS_AT(piNasDeleteIn_t, deleteType, 1036);
PINAS_AT(piNasDeleteIn_t, repository, 1040);
PINAS_AT(piNasDeleteIn_t, objId, 1044);
static_assert(sizeof(piNasLoadTocIn_t) == 32);
PINAS_AT(piNasLoadTocIn_t, action, 8);
PINAS_AT(piNasLoadTocIn_t, list, 16);
PINAS_AT(piNasLoadTocIn_t, tocSetToken, 24);
PINAS_AT(piNasLoadTocIn_t, value, 28);
static_assert(sizeof(piNasLoadTocOut_t) == 16);
PINAS_AT(piNasLoadTocOut_t, status, 8);
PINAS_AT(piNasLoadTocOut_t, abortReasonCode, 10);
PINAS_AT(piNasLoadTocOut_t, percentComplete, 12);
PINAS_AT(piNasLoadTocOut_t, statusQryDelay, 14);
#undef PINAS_AT
