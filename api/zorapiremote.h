/* Records of the server-run remote operations, the tables of contents and the backup-set
   queries.  Included by zorapitypes.h; sizes and places pinned at the end. */
#ifndef ZORAPIREMOTE_H
#define ZORAPIREMOTE_H

/* A server process's token: a length byte, then up to 32 bytes. */
#define ZOR_PROC_TOKEN_LENGTH 33
#define ZOR_MAX_STGPOOL_LENGTH 30
#define ZOR_MAX_REMOTE_NODE_LENGTH 75

/* remoteMoverType */
#define ZOR_REMOTE_MOVER_NDMP 1
/* operation of kvtRemoteInit */
#define ZOR_REMOTE_OP_FULL 1
#define ZOR_REMOTE_OP_DIFF 2
#define ZOR_REMOTE_OP_RESTORE 3
#define ZOR_REMOTE_OP_RESTORE_FILES 4
/* tocMode */
#define ZOR_TOC_NO 0
#define ZOR_TOC_YES 1
#define ZOR_TOC_PREFERRED 2
/* status of a remote process that ended with a result */
#define ZOR_REMOTE_STATUS_ENDED 6
/* action of kvtLoadToc, and the states of its answer */
#define ZOR_LOADTOC_PROGRESS 2
#define ZOR_LOADTOC_LOAD 5
#define ZOR_LOADTOC_UNLOAD 6
#define ZOR_LOADTOC_RUNNING 1
#define ZOR_LOADTOC_COMPLETE 2

#define kvtRemoteInitInVersion 3
typedef struct {
  uint16_t stVersion;
  uint8_t remoteMoverType;
  uint8_t operation; /* may be rewritten to 5 to 8 when a table of contents is made */
  uint8_t mountWait;
  char destinationPool[ZOR_MAX_STGPOOL_LENGTH + 1];
  char nodeName[ZOR_MAX_REMOTE_NODE_LENGTH + 1];
  char fsName[ZOR_MAX_FSNAME_LENGTH + 1];
  uint8_t tocMode;       /* version 3 */
  uint32_t tocModeFixed; /* version 3 */
} kvtRemoteInitIn_t;

#define kvtRemoteInitOutVersion 1
typedef struct {
  uint16_t stVersion;
  uint16_t resultCode; /* the server's verdict, 0 accepted */
} kvtRemoteInitOut_t;

#define kvtRemoteBeginInVersion 1
typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
} kvtRemoteBeginIn_t;

#define kvtRemoteBeginOutVersion 2
typedef struct {
  uint16_t stVersion;
  uint32_t processID;
  zorDate procStartTime;
  uint8_t procToken[ZOR_PROC_TOKEN_LENGTH];
  uint8_t remoteMoverType;
  uint8_t operationType;
  char sourceFsName[ZOR_MAX_FSNAME_LENGTH + 1];
  char sourceHL[ZOR_MAX_HL_LENGTH + 1];
  char sourceLL[ZOR_MAX_LL_LENGTH];
  char destFsName[ZOR_MAX_FSNAME_LENGTH + 1];
  char destHL[ZOR_MAX_HL_LENGTH + 1];
  char destLL[ZOR_MAX_LL_LENGTH];
  dsStruct64_t totalBytesInOp;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  char initiatingAdmin[ZOR_MAX_NODE_LENGTH + 1];
  uint8_t status;
  uint8_t abortReasonCode;
  uint8_t valuesToIgnore; /* version 2 */
} kvtRemoteBeginOut_t;

#define kvtRemoteRefInVersion 1
typedef struct {
  uint16_t stVersion;
  uint8_t remoteMoverType;
  uint8_t operation;
  uint16_t reserved;
  char destFsName[ZOR_MAX_FSNAME_LENGTH + 1];
} kvtRemoteRefIn_t;

typedef struct {
  uint16_t stVersion;
} kvtRemoteRefOut_t;

#define kvtRemoteCancelInVersion 1
typedef struct {
  uint16_t stVersion;
  uint8_t procToken[ZOR_PROC_TOKEN_LENGTH];
} kvtRemoteCancelIn_t;

#define kvtRemoteProgressInVersion 1
typedef struct {
  uint16_t stVersion;
  uint8_t procToken[ZOR_PROC_TOKEN_LENGTH];
} kvtRemoteProgressIn_t;

#define kvtRemoteProgressOutVersion 1
typedef struct {
  uint16_t stVersion;
  uint32_t processID;
  zorDate procEndTime;
  uint32_t elapsedTime; /* seconds */
  dsStruct64_t bytesMoved;
  uint8_t status;
  uint8_t abortReasonCode;
  uint8_t percentComplete;
} kvtRemoteProgressOut_t;

/* idList: a list (the library's linked list) of 64-bit object identifiers. */
#define kvtLoadTocInVersion 2
typedef struct {
  uint16_t stVersion;
  uint8_t action;
  void* idList;
  uint32_t tocSetToken;
  zorBool_t mergeActive;
} kvtLoadTocIn_t;

#define kvtLoadTocOutVersion 1
typedef struct {
  uint16_t stVersion;
  uint32_t tocSetToken;
  uint8_t status;
  uint16_t abortReasonCode;
  uint8_t percentComplete;
  uint16_t statusQryDelay; /* seconds */
} kvtLoadTocOut_t;

#define kvtImageObjRtrvInVersion 1
typedef struct {
  uint16_t stVersion;
  uint32_t fsID;
  uint8_t objType;
  char hl[ZOR_MAX_HL_LENGTH + 1];
  char ll[ZOR_MAX_LL_LENGTH];
  uint32_t objIdHi;
  uint32_t objIdLo;
  uint8_t objState;
  uint32_t tocSetToken;
} kvtImageObjRtrvIn_t;

/* ---- Query kinds 5, 6 and 7 ---------------------------------------------------------- */

#define kvtQryAuthNodesDataVersion 1
typedef struct {
  uint16_t stVersion;
  uint8_t nodeType;
} kvtQryAuthNodesData;

typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  char platform[ZOR_MAX_PLATFORM_LENGTH + 1];
  char policyDomain[ZOR_MAX_DOMAIN_LENGTH + 1];
  uint32_t daysSinceLastAccess;
  uint32_t daysSincePasswordSet;
  zorBool_t locked;
} kvtQryRespAuthNodesData;

#define kvtQryRemoteFSDataVersion 1
typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
} kvtQryRemoteFSData;

typedef struct {
  uint16_t stVersion;
  char fsName[ZOR_MAX_FSNAME_LENGTH + 1];
  char fsType[ZOR_MAX_FSTYPE_LENGTH + 1];
  dsStruct64_t capacity;
  dsStruct64_t occupancy;
} kvtQryRespRemoteFSData;

#define kvtQryRemoteProcessDataVersion 1
typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  uint8_t remoteMoverType;
} kvtQryRemoteProcessData;

#define kvtQryRespRemoteProcessDataVersion 2
typedef struct {
  uint16_t stVersion;
  uint32_t processID;
  zorDate procStartTime;
  uint8_t procToken[ZOR_PROC_TOKEN_LENGTH];
  uint8_t remoteMoverType;
  uint8_t operationType;
  char sourceFsName[ZOR_MAX_FSNAME_LENGTH + 1];
  char sourceHL[ZOR_MAX_HL_LENGTH + 1];
  char sourceLL[ZOR_MAX_LL_LENGTH];
  char destFsName[ZOR_MAX_FSNAME_LENGTH + 1];
  char destHL[ZOR_MAX_HL_LENGTH + 1];
  char destLL[ZOR_MAX_LL_LENGTH];
  uint32_t elapsedTime;
  dsStruct64_t bytesMoved;
  dsStruct64_t totalBytesInOp;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  uint8_t status;
  uint8_t reserved;
  char initiatingAdmin[ZOR_MAX_NODE_LENGTH + 1];
  uint8_t percentComplete;
  uint8_t valuesToIgnore; /* version 2 */
} kvtQryRespRemoteProcessData;

/* ---- Query kinds 11, 14 and 15 --------------------------------------------------------- */

#define kvtQryBackupSetDataVersion 1
typedef struct {
  uint16_t stVersion;
  char* owner;
  char* bsetName;
  char* descr;
  zorDate insDateLower;
  zorDate insDateUpper;
  zorDate expDateLower;
  zorDate expDateUpper;
  zorDate reservedDateLower; /* not sent */
  zorDate reservedDateUpper; /* not sent */
  uint8_t objectSetDataType;
  uint32_t bsetQueryFlag; /* the low byte is sent */
} kvtQryBackupSetData;

#define kvtQryRespBackupSetDataVersion 1
typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  char reserved1[ZOR_MAX_NODE_LENGTH + 1];
  char platform[ZOR_MAX_PLATFORM_LENGTH + 1];
  char domainName[ZOR_MAX_FSNAME_LENGTH + 1];
  char bsetName[ZOR_MAX_FSNAME_LENGTH + 1];
  uint8_t bsetFlag;
  uint32_t tocExists;
  char descr[ZOR_MAX_DESCR_LENGTH + 1];
  zorDate insDate;
  dsStruct64_t objId;
  uint8_t reserved2[32];
  uint32_t retention; /* days */
} kvtQryRespBackupSetData;

#define kvtQryTocBackupDataVersion 1
typedef struct {
  uint16_t stVersion;
  kvtObjName* objName;
  char* owner; /* not sent */
  uint8_t objState;
  zorDate pitDate;
  uint32_t tocSetToken;
} kvtQryTocBackupData;

/* ---- Pinned layout ----------------------------------------------------------------------- */

ZOR_API_ASSERT(sizeof(kvtRemoteInitIn_t) == 1144, "kvtRemoteInitIn_t size");
ZOR_API_ASSERT(offsetof(kvtRemoteInitIn_t, remoteMoverType) == 2, "kvtRemoteInitIn_t.remoteMoverType");
ZOR_API_ASSERT(offsetof(kvtRemoteInitIn_t, destinationPool) == 5, "kvtRemoteInitIn_t.destinationPool");
ZOR_API_ASSERT(offsetof(kvtRemoteInitIn_t, nodeName) == 36, "kvtRemoteInitIn_t.nodeName");
ZOR_API_ASSERT(offsetof(kvtRemoteInitIn_t, fsName) == 112, "kvtRemoteInitIn_t.fsName");
ZOR_API_ASSERT(offsetof(kvtRemoteInitIn_t, tocMode) == 1137, "kvtRemoteInitIn_t.tocMode");
ZOR_API_ASSERT(offsetof(kvtRemoteInitIn_t, tocModeFixed) == 1140, "kvtRemoteInitIn_t.tocModeFixed");
ZOR_API_ASSERT(sizeof(kvtRemoteInitOut_t) == 4, "kvtRemoteInitOut_t size");
ZOR_API_ASSERT(sizeof(kvtRemoteBeginIn_t) == 68, "kvtRemoteBeginIn_t size");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, processID) == 4, "kvtRemoteBeginOut_t.processID");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, procStartTime) == 8, "kvtRemoteBeginOut_t.procStartTime");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, procToken) == 16, "kvtRemoteBeginOut_t.procToken");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, sourceFsName) == 51, "kvtRemoteBeginOut_t.sourceFsName");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, destLL) == 4407, "kvtRemoteBeginOut_t.destLL");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, totalBytesInOp) == 4664, "kvtRemoteBeginOut_t.totalBytesInOp");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, nodeName) == 4672, "kvtRemoteBeginOut_t.nodeName");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, initiatingAdmin) == 4737, "kvtRemoteBeginOut_t.initiatingAdmin");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, status) == 4802, "kvtRemoteBeginOut_t.status");
ZOR_API_ASSERT(offsetof(kvtRemoteBeginOut_t, valuesToIgnore) == 4804, "kvtRemoteBeginOut_t.valuesToIgnore");
ZOR_API_ASSERT(sizeof(kvtRemoteBeginOut_t) == 4808, "kvtRemoteBeginOut_t size");
ZOR_API_ASSERT(offsetof(kvtRemoteRefIn_t, destFsName) == 6, "kvtRemoteRefIn_t.destFsName");
ZOR_API_ASSERT(sizeof(kvtRemoteRefIn_t) == 1032, "kvtRemoteRefIn_t size");
ZOR_API_ASSERT(sizeof(kvtRemoteCancelIn_t) == 36, "kvtRemoteCancelIn_t size");
ZOR_API_ASSERT(offsetof(kvtRemoteProgressIn_t, procToken) == 2, "kvtRemoteProgressIn_t.procToken");
ZOR_API_ASSERT(offsetof(kvtRemoteProgressOut_t, procEndTime) == 8, "kvtRemoteProgressOut_t.procEndTime");
ZOR_API_ASSERT(offsetof(kvtRemoteProgressOut_t, elapsedTime) == 16, "kvtRemoteProgressOut_t.elapsedTime");
ZOR_API_ASSERT(offsetof(kvtRemoteProgressOut_t, bytesMoved) == 20, "kvtRemoteProgressOut_t.bytesMoved");
ZOR_API_ASSERT(offsetof(kvtRemoteProgressOut_t, status) == 28, "kvtRemoteProgressOut_t.status");
ZOR_API_ASSERT(sizeof(kvtRemoteProgressOut_t) == 32, "kvtRemoteProgressOut_t size");
ZOR_API_ASSERT(offsetof(kvtLoadTocIn_t, idList) == 8, "kvtLoadTocIn_t.idList");
ZOR_API_ASSERT(offsetof(kvtLoadTocIn_t, tocSetToken) == 16, "kvtLoadTocIn_t.tocSetToken");
ZOR_API_ASSERT(sizeof(kvtLoadTocIn_t) == 24, "kvtLoadTocIn_t size");
ZOR_API_ASSERT(offsetof(kvtLoadTocOut_t, status) == 8, "kvtLoadTocOut_t.status");
ZOR_API_ASSERT(offsetof(kvtLoadTocOut_t, abortReasonCode) == 10, "kvtLoadTocOut_t.abortReasonCode");
ZOR_API_ASSERT(offsetof(kvtLoadTocOut_t, statusQryDelay) == 14, "kvtLoadTocOut_t.statusQryDelay");
ZOR_API_ASSERT(sizeof(kvtLoadTocOut_t) == 16, "kvtLoadTocOut_t size");
ZOR_API_ASSERT(offsetof(kvtImageObjRtrvIn_t, hl) == 9, "kvtImageObjRtrvIn_t.hl");
ZOR_API_ASSERT(offsetof(kvtImageObjRtrvIn_t, ll) == 1034, "kvtImageObjRtrvIn_t.ll");
ZOR_API_ASSERT(offsetof(kvtImageObjRtrvIn_t, objIdHi) == 1292, "kvtImageObjRtrvIn_t.objIdHi");
ZOR_API_ASSERT(offsetof(kvtImageObjRtrvIn_t, tocSetToken) == 1304, "kvtImageObjRtrvIn_t.tocSetToken");
ZOR_API_ASSERT(sizeof(kvtImageObjRtrvIn_t) == 1308, "kvtImageObjRtrvIn_t size");
ZOR_API_ASSERT(sizeof(kvtQryAuthNodesData) == 4, "kvtQryAuthNodesData size");
ZOR_API_ASSERT(offsetof(kvtQryRespAuthNodesData, platform) == 67, "kvtQryRespAuthNodesData.platform");
ZOR_API_ASSERT(offsetof(kvtQryRespAuthNodesData, policyDomain) == 84, "kvtQryRespAuthNodesData.policyDomain");
ZOR_API_ASSERT(offsetof(kvtQryRespAuthNodesData, daysSinceLastAccess) == 116,
               "kvtQryRespAuthNodesData.daysSinceLastAccess");
ZOR_API_ASSERT(offsetof(kvtQryRespAuthNodesData, locked) == 124, "kvtQryRespAuthNodesData.locked");
ZOR_API_ASSERT(sizeof(kvtQryRespAuthNodesData) == 128, "kvtQryRespAuthNodesData size");
ZOR_API_ASSERT(sizeof(kvtQryRemoteFSData) == 68, "kvtQryRemoteFSData size");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteFSData, fsType) == 1027, "kvtQryRespRemoteFSData.fsType");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteFSData, capacity) == 1060, "kvtQryRespRemoteFSData.capacity");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteFSData, occupancy) == 1068, "kvtQryRespRemoteFSData.occupancy");
ZOR_API_ASSERT(sizeof(kvtQryRespRemoteFSData) == 1076, "kvtQryRespRemoteFSData size");
ZOR_API_ASSERT(offsetof(kvtQryRemoteProcessData, remoteMoverType) == 67, "kvtQryRemoteProcessData.remoteMoverType");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteProcessData, elapsedTime) == 4664, "kvtQryRespRemoteProcessData.elapsedTime");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteProcessData, bytesMoved) == 4668, "kvtQryRespRemoteProcessData.bytesMoved");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteProcessData, nodeName) == 4684, "kvtQryRespRemoteProcessData.nodeName");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteProcessData, status) == 4749, "kvtQryRespRemoteProcessData.status");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteProcessData, initiatingAdmin) == 4751,
               "kvtQryRespRemoteProcessData.initiatingAdmin");
ZOR_API_ASSERT(offsetof(kvtQryRespRemoteProcessData, valuesToIgnore) == 4817,
               "kvtQryRespRemoteProcessData.valuesToIgnore");
ZOR_API_ASSERT(sizeof(kvtQryRespRemoteProcessData) == 4820, "kvtQryRespRemoteProcessData size");
ZOR_API_ASSERT(offsetof(kvtQryBackupSetData, owner) == 8, "kvtQryBackupSetData.owner");
ZOR_API_ASSERT(offsetof(kvtQryBackupSetData, insDateLower) == 32, "kvtQryBackupSetData.insDateLower");
ZOR_API_ASSERT(offsetof(kvtQryBackupSetData, objectSetDataType) == 80, "kvtQryBackupSetData.objectSetDataType");
ZOR_API_ASSERT(offsetof(kvtQryBackupSetData, bsetQueryFlag) == 84, "kvtQryBackupSetData.bsetQueryFlag");
ZOR_API_ASSERT(sizeof(kvtQryBackupSetData) == 88, "kvtQryBackupSetData size");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, platform) == 132, "kvtQryRespBackupSetData.platform");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, domainName) == 149, "kvtQryRespBackupSetData.domainName");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, bsetName) == 1174, "kvtQryRespBackupSetData.bsetName");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, bsetFlag) == 2199, "kvtQryRespBackupSetData.bsetFlag");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, tocExists) == 2200, "kvtQryRespBackupSetData.tocExists");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, descr) == 2204, "kvtQryRespBackupSetData.descr");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, insDate) == 2460, "kvtQryRespBackupSetData.insDate");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, objId) == 2468, "kvtQryRespBackupSetData.objId");
ZOR_API_ASSERT(offsetof(kvtQryRespBackupSetData, retention) == 2508, "kvtQryRespBackupSetData.retention");
ZOR_API_ASSERT(sizeof(kvtQryRespBackupSetData) == 2512, "kvtQryRespBackupSetData size");
ZOR_API_ASSERT(offsetof(kvtQryTocBackupData, objState) == 24, "kvtQryTocBackupData.objState");
ZOR_API_ASSERT(offsetof(kvtQryTocBackupData, pitDate) == 26, "kvtQryTocBackupData.pitDate");
ZOR_API_ASSERT(offsetof(kvtQryTocBackupData, tocSetToken) == 36, "kvtQryTocBackupData.tocSetToken");
ZOR_API_ASSERT(sizeof(kvtQryTocBackupData) == 40, "kvtQryTocBackupData size");

#endif
