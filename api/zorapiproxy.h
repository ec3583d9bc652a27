/* Proxy calls: an application signed on through the library drives another client, the
   target client, over an authenticated client-to-client link: queries, backups,
   restores, a guest scan and an action there.  Included by zorapi.h. */
#ifndef ZORAPIPROXY_H
#define ZORAPIPROXY_H

#include "zorapitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Proxy query kinds. */
typedef enum {
  /* The numbers are spelled out because they travel as plain int32_t values in the queryType
     fields, so renumbering a kind would change what applications built earlier ask for. */
  qtProxyFSData = 0,
  qtProxyBackup = 1,
  qtProxyVssComponents = 2,
  /* The value 3 is skipped here, so the kinds are not a dense range. A table indexed by kind needs
     a gap at 3, and a check for 0 to 13 alone accepts a number that names no kind. */
  qtProxyVssBackup = 4,
  qtProxyVssManagedCapacity = 5,
  qtProxyVmInfo = 6,
  qtProxyVmBackup = 7,
  qtProxyGuestInfo = 8,
  qtProxyVmInstantInfo = 9,
  qtProxyVmInfoAll = 10,
  qtProxyVmAppProBackup = 11,
  qtProxyVappInfo = 12,
  qtProxyFileLevelRestore = 13
} kvtProxyQueryType;

/* Proxy send kinds. */
typedef enum {
  /* These values go into the int32_t sendType of the send records. Unlike the query kinds they run
     from 0 to 8 without a gap. */
  proxySendBackup = 0,
  proxySendOther = 1,
  proxySendVssBackup = 2,
  proxySendVmBackupFull = 3,
  proxySendVmBackupIncr = 4,
  proxySendVmBackupIfFull = 5,
  proxySendVmBackupIfIncr = 6,
  proxySendVappBackupIfFull = 7,
  proxySendVappBackupIfIncr = 8
} proxySendType_t;

#define kvtProxyInitInVersion 2
#define kvtProxyInitOutVersion 3

typedef struct {
  /* stVersion comes first in the records here, so it can be read at offset 0 before anything else
     is known about the layout. Its value tells which of the fields marked with a version the
     record holds; a version 1 record ends after peerLl. */
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  char* target;
  char* peer;
  char* peerHl;
  char* peerLl;
  char* vmcHost;     /* version 2 */
  char* vmcUser;     /* version 2 */
  char* vmcPassword; /* version 2 */
} kvtProxyInitIn;
typedef kvtProxyInitIn zorProxyInitIn_t;

typedef struct {
  uint16_t stVersion;
  int16_t rc;
  /* Names the link to the target client. The application copies it, beside its session handle,
     into the later terminate, action, query, scan, send and get records, so it has to be kept
     until the link is terminated. */
  uint16_t proxyHandle;
  /* The two version 2 bytes sit at offsets 6 and 7 and fill the record to 8 bytes. A version 1
     record ends at 6, so they have meaning only when stVersion is at least 2. */
  uint8_t remoteVersion; /* version 2 */
  uint8_t remoteRelease; /* version 2 */
} kvtProxyInitOut;
typedef kvtProxyInitOut zorProxyInitOut_t;

/* Terminate, perform action and end query need nothing but the two handles, so one struct serves
   all three under several names. A field added for one of these calls appears in the others too,
   and the compiler does not object when a record of one is given to another. */
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
} kvtProxyTerminateIn;
typedef kvtProxyTerminateIn kvtProxyPerformActionIn;
typedef kvtProxyTerminateIn kvtProxyEndQueryIn;
typedef kvtProxyTerminateIn zorProxyTerminateIn_t;
typedef kvtProxyTerminateIn zorProxyPerformActionIn_t;
typedef kvtProxyTerminateIn zorProxyEndQueryIn_t;

typedef struct {
  uint16_t stVersion;
  int16_t rc;
} kvtProxyTerminateOut;
typedef kvtProxyTerminateOut zorProxyTerminateOut_t;

typedef struct {
  uint16_t stVersion;
} kvtProxyPerformActionOut;
typedef kvtProxyPerformActionOut zorProxyPerformActionOut_t;

#define ZOR_PROXY_TEXT 1025

/* Larger than it looks, because the texts are held inline. The four ZOR_PROXY_TEXT arrays start at
   offset 38 and take 4100 bytes, veBackupNode takes 65 more up to 4203, and iscsi is aligned to
   4204, giving 4208 bytes in all. Each of the four arrays has room for 1024 characters and a
   terminator. */
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
  int32_t queryType;
  kvtObjName* objName;
  uint8_t objState;
  uint32_t groupObjIdHi;
  uint32_t groupObjIdLo;
  uint8_t backupType;
  uint8_t backupDest;
  char requestToken[ZOR_PROXY_TEXT];
  char guestName[ZOR_PROXY_TEXT];   /* version 2 */
  char restoreType[ZOR_PROXY_TEXT]; /* version 2 */
  char vmName[ZOR_PROXY_TEXT];      /* version 2 */
  char veBackupNode[65];            /* version 2 */
  int32_t iscsi;
} kvtProxyBeginQueryIn;

/* Repeats kvtProxyBeginQueryIn field by field instead of being an alias, because objName points to
   the older family's name record. The pointer cannot simply be carried over as if both name types
   were one. A field added to one struct has to be added to the other at the same place. */
typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint16_t proxyHandle;
  int32_t queryType;
  S_zorObjName* objName;
  uint8_t objState;
  uint32_t groupObjIdHi;
  uint32_t groupObjIdLo;
  uint8_t backupType;
  uint8_t backupDest;
  char requestToken[ZOR_PROXY_TEXT];
  char guestName[ZOR_PROXY_TEXT];
  char restoreType[ZOR_PROXY_TEXT];
  char vmName[ZOR_PROXY_TEXT];
  char veBackupNode[65];
  int32_t iscsi;
} zorProxyBeginQueryIn_t;

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
  /* The query kind is given again with each request for a response, and has to be the one the
     query was begun with, since it also decides how respData is to be read. */
  int32_t queryType;
} kvtProxyQueryRespIn;
typedef kvtProxyQueryRespIn zorProxyQueryRespIn_t;

typedef struct {
  uint16_t stVersion;
  /* A 16-bit length, so one response is at most 65535 bytes. The response records below stay well
     under that even with their 10001-byte texts; enlarging such arrays has to keep the whole
     record within this limit. */
  uint16_t respDataLen;
  /* Untyped, because the record behind it depends on the query kind. The caller casts it to the
     matching response struct and checks that struct's own stVersion, which is separate from the
     one in this record. */
  void* respData;
  int32_t reason;
  char errorMsg[4100];
} kvtProxyQueryRespOut;
typedef kvtProxyQueryRespOut zorProxyQueryRespOut_t;

/* The three texts are inline arrays of 65, so each holds at most 64 characters and a terminator.
   They start at offset 10, directly after proxyHandle, which puts the last one at 10 + 65 + 65 =
   140. */
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
  char scanDomainName[65];
  char domainPasswordUser[65];
  char scanDomainPassword[65];
} kvtProxyStartScanIn;

/* The older form carries pointers where kvtProxyStartScanIn has arrays, so the two cannot be cast
   into each other. Moving a text from here into the newer record needs a length check: 64
   characters fit with the terminator, 65 do not. */
typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint16_t proxyHandle;
  char* scanDomainName;
  char* domainPasswordUser;
  char* scanDomainPassword;
} zorProxyStartScanIn_t;

typedef struct {
  uint16_t stVersion;
  int16_t rc;
  char scanToken[129];
} kvtProxyStartScanOut;
typedef kvtProxyStartScanOut zorProxyStartScanOut_t;

/* ---- Response records ---------------------------------------------------------------- */

typedef struct {
  uint16_t stVersion;
  char fsName[1025];
  char fsType[33];
  /* Sizes are split into two 32-bit halves throughout these records. The full value is Hi *
     4294967296 + Lo, so Hi 1 and Lo 0 mean 4 GiB. Hi must be widened to 64 bits before the
     multiplication or shift, or the upper half is lost. */
  uint32_t occupancyHi, occupancyLo;
  uint32_t capacityHi, capacityLo;
} kvtProxyFSResp;

typedef struct {
  uint16_t stVersion;
  char node[64];
  char fsName[1025];
  uint32_t fsID;
  uint8_t type;
  /* One byte shorter than fsName and ll: a text of 1024 characters with its terminator fits those
     two but not hl. Copy code must use each array's own size, not one shared constant. */
  char hl[1024];
  char ll[1025];
  uint32_t copyGroup, mgmtClass;
  char owner[64];
  uint32_t versIdHi, versIdLo;
  uint32_t restoreOrder1, restoreOrder2, restoreOrder3, restoreOrder4, restoreOrder5;
  uint8_t mediaClass, objState;
  zorDate insDate, expDate;
  /* Raw bytes with the count in objInfoLength, not a terminated text: it may contain zero bytes,
     and a full 256-byte value leaves no room for a terminator. baseObjInfo and baseObjInfoLength
     work the same way. */
  unsigned char objInfo[256];
  uint16_t objInfoLength;
  uint32_t fileSizeHi, fileSizeLo;
  uint8_t inexstat;
  zorDate createDate, lastAccessDate, lastModifiedDate;
  uint8_t groupType;
  uint32_t groupObjIdHi, groupObjIdLo;
  unsigned char baseObjInfo[256];
  uint16_t baseObjInfoLength;
  uint32_t baseRestoreOrder1, baseRestoreOrder2, baseRestoreOrder3, baseRestoreOrder4, baseRestoreOrder5;
  uint8_t isGroupLeader;
  uint32_t fsType;
  char mcName[30];
  uint8_t tocStatus;
  uint32_t nlsMsgId;
  uint8_t bVolMountPoint, backupType, backupDest;
  uint32_t bSelected;
  char displayStr[1025];
  char requestToken[1025];
  /* Fields of later versions are appended at the end, so the offsets of the earlier ones stay as
     they were. A version 2 record ends after exposedName; reading realFsName from it would go past
     its data. New fields belong after vmAppProtectType, under a new version number. */
  uint32_t backupInfo;       /* version 2 */
  char exposedName[1025];    /* version 2 */
  char realFsName[1025];     /* version 3 */
  uint64_t vmAppProtectType; /* version 4 */
} kvtProxyBackupResp;

typedef struct {
  uint16_t stVersion;
  uint8_t usage;
  char writerName[1024], componentName[1024], componentCaption[1024], componentLogicalPath[1024],
      componentFullPath[1024];
  uint32_t isWriter, isSelectable;
  char request[1024];
  uint8_t level;
} kvtProxyVssComponentResp;

typedef struct {
  uint16_t stVersion;
  char volumeName[1025];
  uint32_t volCapacityHi, volCapacityLo;
} kvtProxyVssCapacityResp;

typedef struct {
  uint16_t stVersion;
  char vmName[1025], vmDisplayName[1025];
  char vmHostName[129];
  char vmHostServer[1025];
  char vmID[39];
  char status[1025];
  /* From here on the layout differs from kvtProxyGuestInfoResp. Both records match up to the end
     of status at offset 4270, but the number placed here moves vmToolState to 4272, while the
     guest record has it at 4270. Code shared by the two may rely on the common front part only. */
  int16_t statusWord;
  char vmToolState[129];
  uint32_t connectionHostVersion, actualHostVersion, toolsVersion;
  char errorLogLocationWin[1280], errorLogLocationLnx[1280];
  char dmComputerNameWin[256], dmComputerNameLnx[256], dmPlatformWin[256], dmPlatformLnx[256],
      dmverifyStatusLnx[256], dmverifyMessageLnx[256];
  uint32_t dmverifyRClnx;
  char iscsiInitiatorNameWin[256];
  char iscsiStatusWin[1025];
  uint32_t iscsiRCWin;
  char iscsiInitiatorNameLnx[256];
  char iscsiStatusLnx[1025];
  uint32_t iscsiRCLnx;
  char errorMessage[1001];
} kvtProxyVmInfoResp;

typedef struct {
  uint16_t stVersion;
  char vmName[1025], vmDisplayName[1025];
  char vmHostName[129];
  char vmHostServer[1025];
  char vmID[39];
  char status[1025];
  char vmToolState[129], SQLversion[129], ExchangeVersion[129];
  char errorMessage[1025];
  uint32_t connectionHostVersion, actualHostVersion, toolsVersion;
} kvtProxyGuestInfoResp;

typedef struct {
  uint16_t stVersion;
  char vmName[1025], vmDisplayName[1025];
  char vmHostName[129];
  char restoreType[1025], restStartDate[1025], vMotionTaskStatus[1025];
  /* numberOfDisks counts the disks, while diskInfo describes them together in one text of at most
     10000 characters and a terminator. The room does not grow with the count. numberOfMountPoints
     and mountPointInfo are paired the same way in the file-level restore record. */
  uint8_t powerstatus, numberOfDisks;
  char diskInfo[10001];
} kvtProxyVmInstantInfoResp;

typedef struct {
  uint16_t stVersion;
  char vappName[1025];
} kvtProxyVappInfoResp;

typedef struct {
  uint16_t stVersion;
  uint32_t uiMountID;
  char dateStart[1025], dateSnapShot[1025], vmName[1025];
  char hostName[129], hostIP[129];
  char exportParameter[1025];
  char mountTag[129];
  char vmOsType[1025];
  uint8_t numberOfMountPoints;
  char mountPointInfo[10001];
} kvtProxyFileLevelRestoreResp;

/* The older family's records have the same fields, order and widths. */
typedef kvtProxyFSResp zorProxyFSResp_t;
/* Aliases, not copies: a change to a newer response struct reaches the older name by itself. The
   begin-query, scan, send and get input records are separate structs in the two families and have
   to be kept in step by hand. */
typedef kvtProxyBackupResp zorProxyBackupResp_t;
typedef kvtProxyVssComponentResp zorProxyVssComponentResp_t;
typedef kvtProxyVssCapacityResp zorProxyVssCapacityResp_t;
typedef kvtProxyVmInfoResp zorProxyVmInfoResp_t;
typedef kvtProxyGuestInfoResp zorProxyGuestInfoResp_t;
typedef kvtProxyVmInstantInfoResp zorProxyVmInstantInfoResp_t;
typedef kvtProxyVappInfoResp zorProxyVappInfoResp_t;
typedef kvtProxyFileLevelRestoreResp zorProxyFileLevelRestoreResp_t;

/* ---- Backup, restore and progress ----------------------------------------------------- */

#define ZOR_PROXY_MINISTAT 8192

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
  uint32_t objectsExamined, objectsCompleted, objectsFailed;
  zorDate elapTime;
  uint32_t totalBytesHi, totalBytesLo;
  char statusMsg[4096];
  uint8_t numMiniStat;
  /* Entry i starts at i * 8192, with its status there and its progress 4096 further on. For entry
     2 these are offsets 16384 and 20480. Only numMiniStat entries exist, so with a count of 0
     nothing may be read through the pointer. */
  char* miniStats; /* numMiniStat entries of ZOR_PROXY_MINISTAT characters: status, then progress at 4096 */
} kvtProxyCallBackIn;
typedef kvtProxyCallBackIn zorProxyCallBackIn_t;

typedef struct {
  uint16_t stVersion;
  /* The callback returns void, so this field is its way to answer the library during a running
     send or get. */
  int32_t abort;
} kvtProxyCallBackOut;
typedef kvtProxyCallBackOut zorProxyCallBackOut_t;

typedef void (*kvtProxyCallBack_t)(kvtProxyCallBackIn*, kvtProxyCallBackOut*);
typedef void (*zorProxyCallBack_t)(zorProxyCallBackIn_t*, zorProxyCallBackOut_t*);

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
  int32_t sendType;
  int32_t vssValue;
  kvtObjName* objName;
  char* request;
  /* backupXML comes before providerId here, but after it in zorProxySendIn_t. Both are char
     pointers, so a block copy between the two records would swap them without any compiler
     message. Convert field by field, by name. */
  char* backupXML;
  char* providerId;
  int32_t isRemoteNode;
  char* remoteNodeName;
  char* remoteNodeHlAddress;
  char* remoteNodeLlAddress;
  uint8_t vssBackupType;
  uint8_t backupDestination;
  int32_t isBackupPreview;
  int32_t finished;
  char* kvtMC;
  char* localMC;
  int32_t vssBitMap;
  /* Version 1 ends with vssBitMap. The fields from here on may be read only if stVersion covers
     them: 2 for the snapshot and virtual machine fields, 3 for the last four pointers. */
  char* preSnapshotCmd;  /* version 2: carried to the agent, never run by the library */
  char* postSnapshotCmd; /* version 2 */
  uint8_t vmDataFormat, vmSnapshotType; /* version 2 */
  char *vmDataCenterName, *vmEsxHostName, *vmInstanceUUID, *vmSnapshotName, *vmSnapShotId; /* version 2 */
  char *vmOptionStr, *vmResourcePoolPath, *vmVappPath, *vmFolder;                           /* version 3 */
} kvtProxySendIn;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint16_t proxyHandle;
  int32_t sendType;
  int32_t vssValue;
  S_zorObjName* objName;
  char* request;
  char* providerId;
  char* backupXML;
  int32_t isRemoteNode;
  char* remoteNodeName;
  char* remoteNodeHlAddress;
  char* remoteNodeLlAddress;
  uint8_t vssBackupType;
  uint8_t backupDestination;
  int32_t isBackupPreview;
  int32_t finished;
  char* kvtMC;
  char* localMC;
  int32_t vssBitMap;
  char* preSnapshotCmd;
  char* postSnapshotCmd;
  uint8_t vmDataFormat, vmSnapshotType;
  char *vmDataCenterName, *vmEsxHostName, *vmInstanceUUID, *vmSnapshotName, *vmSnapShotId;
  char *vmOptionStr, *vmResourcePoolPath, *vmVappPath, *vmFolder;
} zorProxySendIn_t;

typedef struct {
  uint16_t stVersion;
  uint32_t objectsExamined, objectsCompleted, objectsFailed;
  uint32_t totalBytesHi, totalBytesLo;
  /* Ends the version 1 part, at offset 24, with the version 2 counters starting at 28 after two
     bytes of padding. The call itself also returns an int16_t, so a caller has two codes to look
     at. */
  int16_t rc;
  /* version 2 */
  uint32_t totalBytesInspectedHi, totalBytesInspectedLo;
  uint32_t VsAgntDataBytesSentHi, VsAgntDataBytesSentLo;
  uint32_t totalFilesDeduplicatedHi, totalFilesDeduplicatedLo;
  uint32_t compressRatio, distDedupRatio, dataReductionRatio, lanfreeEnabled, distDeduplication;
  uint32_t preDedupEngineBytesHi, preDedupEngineBytesLo, postDedupEngineBytesHi, postDedupEngineBytesLo;
  zorDate elapTime;
} kvtProxySendOut;
typedef kvtProxySendOut zorProxySendOut_t;

typedef struct {
  uint16_t stVersion;
  uint32_t objectsExamined, objectsCompleted, objectsFailed;
  uint32_t totalBytesHi, totalBytesLo;
  /* The send and get results match only up to here. At offset 28 this record has
     VsAgntDataBytesRecvHi where kvtProxySendOut has totalBytesInspectedHi, so the version 2 parts
     need separate code. */
  int16_t rc;
  /* version 2 */
  uint32_t VsAgntDataBytesRecvHi, VsAgntDataBytesRecvLo;
  uint32_t lanfreeEnabled;
  zorDate elapTime;
} kvtProxyGetOut;
typedef kvtProxyGetOut zorProxyGetOut_t;

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint16_t proxyHandle;
  kvtObjName* objName;
  kvtObjName* destObjName;
  char* node;
  int16_t confirms;
  uint8_t proxyGetType;
  uint32_t versIdHi, versIdLo;
  /* The backup response has the restore order as five single fields numbered from 1, so
     restoreOrder1 goes into element 0 and restoreOrder5 into element 4. baseRestoreOrder is filled
     the same way. */
  uint32_t restoreOrder[5];
  uint8_t objState;
  unsigned char* objInfo;
  uint16_t objInfoLen;
  int32_t fullyWildcarded, wildcarded, procSubDirs, restEntireFileSpace, restoreVolInfo;
  uint8_t replaceFile;
  int32_t overwrite, restoreIfNewer, dirsOnly, filesOnly, preservePath;
  zorDate pitDate;
  int32_t skipNTPermissions, skipNTSecurity, tapePrompt;
  /* The two image size halves are signed, unlike the other Hi and Lo pairs. A size of 3000000000
     bytes has Lo stored as -1294967296; cast both halves to uint32_t before joining them, or the
     sign extends into the upper half. */
  int32_t restHives, regActivate, imageSizeHi, imageSizeLo, imageIncremental, imageDeleteFiles;
  zorDate imageInsertDate;
  int32_t bsIsLocal;
  uint8_t groupType;
  uint32_t groupObjIdHi, groupObjIdLo;
  void* baseObjInfo;
  uint32_t baseRestoreOrder[5];
  int32_t bIsGroupLeader;
  zorDate insDate;
  uint32_t tocSetToken, nlsMsgId;
  int32_t reservedValue1, reservedValue2;
  int32_t bActivatedb, bApplyLogs;
  uint8_t actionType;
  void* qryRespData;
  int32_t backDelType;
  char* requestToken;
  int32_t finished;
  int32_t vssBitMap;
  /* From here on the record grows by version, from 2 up to 5, in the order of the fields. A
     version 3 caller ends after vmDataCenter, so vmAutoStart and what follows must be left unread
     for it. */
  char *vssRMSList, *vssRestOpts;                        /* version 2 */
  char *vmName, *vmHost, *vmDataStore, *vmDataCenter;    /* version 3 */
  uint8_t vmAutoStart;                                   /* version 4 */
  int32_t vmIscsiPort;                                   /* version 4 */
  char *vmIscsiAdapter, *vmTmpDataStore, *vmIscsiServerIp; /* version 4 */
  uint8_t vmDiskProvision;                               /* version 4 */
  char* veBackupNode;                                    /* version 4 */
  char *vmOsType, *vmExportFs, *vmExportParams, *vmMountPoint, *vmMountTag; /* version 5 */
  int32_t vmMountId;                                     /* version 5 */
} kvtProxyGetIn;

/* Has the fields of kvtProxyGetIn in the same order, but objName and destObjName point to the
   older name record, which is why it is a struct of its own. Each added field has to go into both. */
typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint16_t proxyHandle;
  S_zorObjName* objName;
  S_zorObjName* destObjName;
  char* node;
  int16_t confirms;
  uint8_t proxyGetType;
  uint32_t versIdHi, versIdLo;
  uint32_t restoreOrder[5];
  uint8_t objState;
  unsigned char* objInfo;
  uint16_t objInfoLen;
  int32_t fullyWildcarded, wildcarded, procSubDirs, restEntireFileSpace, restoreVolInfo;
  uint8_t replaceFile;
  int32_t overwrite, restoreIfNewer, dirsOnly, filesOnly, preservePath;
  zorDate pitDate;
  int32_t skipNTPermissions, skipNTSecurity, tapePrompt;
  int32_t restHives, regActivate, imageSizeHi, imageSizeLo, imageIncremental, imageDeleteFiles;
  zorDate imageInsertDate;
  int32_t bsIsLocal;
  uint8_t groupType;
  uint32_t groupObjIdHi, groupObjIdLo;
  void* baseObjInfo;
  uint32_t baseRestoreOrder[5];
  int32_t bIsGroupLeader;
  zorDate insDate;
  uint32_t tocSetToken, nlsMsgId;
  int32_t reservedValue1, reservedValue2;
  int32_t bActivatedb, bApplyLogs;
  uint8_t actionType;
  void* qryRespData;
  int32_t backDelType;
  char* requestToken;
  int32_t finished;
  int32_t vssBitMap;
  char *vssRMSList, *vssRestOpts;
  char *vmName, *vmHost, *vmDataStore, *vmDataCenter;
  uint8_t vmAutoStart;
  int32_t vmIscsiPort;
  char *vmIscsiAdapter, *vmTmpDataStore, *vmIscsiServerIp;
  uint8_t vmDiskProvision;
  char* veBackupNode;
  char *vmOsType, *vmExportFs, *vmExportParams, *vmMountPoint, *vmMountTag;
  int32_t vmMountId;
} zorProxyGetIn_t;

/* ---- Calls ---------------------------------------------------------------------------- */

int16_t zorGenerateRndPswd(zorUint32_t zorHandle, char* password);
/* Comes first for a target, since the other proxy calls need the proxyHandle it returns;
   kvtProxyTerminate comes last and ends the use of that handle. */
int16_t kvtProxyInit(kvtProxyInitIn* inP, kvtProxyInitOut* outP);
int16_t zorProxyInit(zorProxyInitIn_t* inP, zorProxyInitOut_t* outP);
int16_t kvtProxyTerminate(kvtProxyTerminateIn* inP, kvtProxyTerminateOut* outP);
int16_t zorProxyTerminate(zorProxyTerminateIn_t* inP, zorProxyTerminateOut_t* outP);
int16_t kvtProxyPerformAction(kvtProxyPerformActionIn* inP, kvtProxyPerformActionOut* outP);
int16_t zorProxyPerformAction(zorProxyPerformActionIn_t* inP, zorProxyPerformActionOut_t* outP);
/* Opens a query whose responses are then fetched with kvtProxyGetQueryResp and which
   kvtProxyEndQuery closes. outP is untyped, and no result record for this call is declared here. */
int16_t kvtProxyBeginQuery(kvtProxyBeginQueryIn* inP, void* outP);
int16_t zorProxyBeginQuery(zorProxyBeginQueryIn_t* inP, void* outP);
int16_t kvtProxyGetQueryResp(kvtProxyQueryRespIn* inP, kvtProxyQueryRespOut* outP);
int16_t zorProxyGetQueryResp(zorProxyQueryRespIn_t* inP, zorProxyQueryRespOut_t* outP);
int16_t kvtProxyEndQuery(kvtProxyEndQueryIn* inP);
int16_t zorProxyEndQuery(zorProxyEndQueryIn_t* inP);
int16_t kvtProxyStartScan(kvtProxyStartScanIn* inP, kvtProxyStartScanOut* outP);
int16_t zorProxyStartScan(zorProxyStartScanIn_t* inP, zorProxyStartScanOut_t* outP);
/* Both callback types are the same function type to the compiler, because their records are
   aliases. Swapped callback arguments therefore compile without a message, and only the position
   tells which family a callback belongs to. The same holds for kvtProxyGet. */
int16_t kvtProxySend(kvtProxySendIn* inP, kvtProxySendOut* outP, kvtProxyCallBack_t callback,
                     zorProxyCallBack_t olderCallback);
int16_t zorProxySend(zorProxySendIn_t* inP, zorProxySendOut_t* outP, zorProxyCallBack_t callback);
int16_t kvtProxyGet(kvtProxyGetIn* inP, kvtProxyGetOut* outP, kvtProxyCallBack_t callback,
                    zorProxyCallBack_t olderCallback);
int16_t zorProxyGet(zorProxyGetIn_t* inP, zorProxyGetOut_t* outP, zorProxyCallBack_t callback);

/* The sum is 2 bytes of version, 2 of padding, 4 of handle and 7 pointers of 8 bytes, which makes
   64. Adding a pointer means a new version number and a new size here. */
ZOR_API_ASSERT(sizeof(kvtProxyInitIn) == 64, "kvtProxyInitIn size");
ZOR_API_ASSERT(sizeof(kvtProxyInitOut) == 8, "kvtProxyInitOut size");
ZOR_API_ASSERT(offsetof(kvtProxyQueryRespOut, errorMsg) == 20, "kvtProxyQueryRespOut.errorMsg");
ZOR_API_ASSERT(offsetof(kvtProxyStartScanIn, scanDomainPassword) == 140, "kvtProxyStartScanIn.scanDomainPassword");
/* This offset also depends on the size of zorDate: statusMsg starts at 40 and ends at 4136,
   numMiniStat takes one byte, and the pointer is aligned up to 4144. */
ZOR_API_ASSERT(offsetof(kvtProxyCallBackIn, miniStats) == 4144, "kvtProxyCallBackIn.miniStats");

#ifdef __cplusplus
}
#endif

#endif
