// The agent's packers and unpackers of the GUI verbs.  A packer builds its verb in
// the session's buffer and sends it (the session's send code; flushing packers the
// flush code after a good send).  An unpacker reads the verb the state machine has
// just received into the session's buffer: 0, 136 for another verb code (the
// checking unpackers) or a malformed field, 102 without memory; the fields copied
// before a failure stay in the caller's variables.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "diagent/dicu/dicuframe.h"

class Sess_o;

// ---- Identify, sign-on and authentication ----------------------------------------------

enum : unsigned {
  DI_NODENAME_MAX = 64,
  DI_CREDENTIAL_MAX = 516,  // a sign-on credential
  DI_AUTHMSG_MAX = 64,      // one authentication message
  DI_VERIFIER_MAX = 64,     // a verifier, without its terminator
  DI_TOKEN_CHARS = 32,      // the agent token
  DI_IDENTIFYRESP_LEN = 198,
  DI_SIGNONRESP_BASE = 198,
};

int dicuGetIdentifyRequest(Sess_o* server, Sess_o* gui, char* nodeName, unsigned nodeNameSize, int* forceDES,
                           int* standAlone);
int dicuSendIdentifyResp(Sess_o* server, Sess_o* gui, int resultCode);
// 0; 113 for plug-in type 1 with an empty node name.
int dicuGetSignOnThruApiRequest(Sess_o* gui);
int dicuSendSignOnThruApiResp(Sess_o* gui);
// *certLen: the certificate buffer's size in, the length copied out.  A token other
// than the agent's gives 136 before the virtual-machine-host fields are read.
int dicuGetSignOnRequest(Sess_o* gui, unsigned char* cert, unsigned* certLen);
int dicuSendSignOnResp(Sess_o* server, Sess_o* gui, int resultCode);
int dicuGetSignOnAuthRequest(Sess_o* gui, unsigned char* msg, unsigned* msgLen);
int dicuGetSignOnAuthExRequest(Sess_o* gui, unsigned char* nodeMsg, unsigned* nodeLen, unsigned char* userMsg,
                               unsigned* userLen);
int dicuSendSignOnAuth(Sess_o* gui, const unsigned char* msg, unsigned len);
int dicuSendSignOnAuthEx(Sess_o* gui, const unsigned char* nodeMsg, unsigned nodeLen, const unsigned char* userMsg,
                         unsigned userLen);
int dicuSendAuthResult(Sess_o* server, Sess_o* gui, int result);
int dicuSendAuthResultEx(Sess_o* server, Sess_o* gui, int nodeResult, int userResult, const nfDate& nodeDate,
                         const nfDate& userDate);

// ---- Verifier update, ping and login information ------------------------------------

int dicuGetBeginVerUpdRequest(Sess_o* gui);
// *oldLen, *newLen: each buffer's capacity in (one byte of it never used), the length
// copied out.
int dicuGetVerUpdRequest(Sess_o* gui, unsigned char* oldV, unsigned* oldLen, unsigned char* newV, unsigned* newLen);
int dicuSendVerUpdResp(Sess_o* gui, int resultCode);
// A state-table handler: answers the GUI's ping.
int dicuSendPingResp(Sess_o* server, Sess_o* gui, void** data);
// The date, time and number formats with the language abbreviation (at most 26
// characters): 30 bytes plus the text.
int dicuSendQueryDTNFormatResp(Sess_o* gui, const char* langAbbrev, unsigned dateFormat, unsigned timeFormat,
                               unsigned numberFormat);
int dicuSendGetLoginInfo(Sess_o* gui, unsigned loginMsg, const char* nodeName, unsigned nodeNameMax,
                         const char* userId, unsigned userIdMax, unsigned verifierMax, unsigned contactInfoMax,
                         int enablePassword, int useEAuth, int caseSensitive);
// Buffers of 65 characters (contact information 256).  0, the GUI's nonzero result
// code (buffers untouched), 101 for a disconnect in its place, 136.
int dicuGetGetLoginInfoResp(Sess_o* gui, char* nodeName, char* userId, char* password, char* newPassword,
                            char* contactInfo);

// ---- End of transaction, confirm, answers, remote operations --------------------------

enum : int {
  DI_CONFIRM_NO = 5009,
  DI_CONFIRM_CANCEL = 5008,
};

// The vote of an end-of-transaction answer: the request was taken, or refused with
// the reason.
enum : unsigned char { DI_VOTE_COMMIT = 1, DI_VOTE_ABORT = 2 };

int dicuSendEndTxnResp(Sess_o* gui, unsigned char vote, int reason, const char* errorMsg);
// 0 while the timer has not popped; else asks and maps the answer.
int dicuDoConfirm(Sess_o* gui, void* timer);
int dicuDoConfirmForce(Sess_o* gui);
// Waits for the GUI's answer to a question; pings are answered meanwhile.
int dicuGetResponse(Sess_o* gui, unsigned short* resp);
int dicuRemoteOpBeginResp(Sess_o* gui, unsigned processID, const nfDate& procStartTime,
                          const unsigned char* procToken, unsigned char remoteMoverType, unsigned char operationType,
                          const char* sourceFsName, const char* sourceHL, const char* sourceLL,
                          const char* destFsName, const char* destHL, const char* destLL, uint64_t totalBytesInOp,
                          const char* nodeName, const char* initiatingAdmin, unsigned char status,
                          unsigned char abortReasonCode, unsigned char valuesToIgnore);
int dicuRemoteOpCancel(Sess_o* server, Sess_o* gui, uint64_t bytesMoved);

// The agent token compared in constant time: true when equal.
bool dicuTokenMatches(const char* given);

// ---- File-space and object queries ----------------------------------------------------

struct fileSpec_t;
struct fioStatFSInfo;
struct S_DirEntNode;

// The object information the object-information answer carries (the platform layer
// keeps no such record; this is the least the answer needs).
struct PSObjInfo {
  uint32_t attributes, eaSize, aclSize, allocSize;
  char userName[65], groupName[65];
  nfDate changeDate;
  char shortName[256];
  uint32_t nameSpace;
  uint8_t volMountPoint;
  char typeCode[6], creatorCode[6];
  uint8_t fileLock, compressed;
  char encryptionType[65];
  uint8_t deduped;
};

struct diGetCorrTableReq {
  char fsName[1025];
  uint16_t fsQueryType;
  uint16_t confirms;
  uint8_t tableType;
  char node[65];
  uint32_t tocSetToken;
};
int dicuGetCorrTableRequest(Sess_o* gui, diGetCorrTableReq* req);

// One server file space, every field of diCorrTableEntry a server entry fills.
struct diCorrTableResp {
  const char* node;
  const char* fsName;
  const char* label;
  uint32_t fsID;
  const char* fsType;
  const unsigned char* fsInfo;
  uint16_t fsInfoLen;
  char dirDelimiter;
  uint16_t codePage;
  nfDate backStartDate, backCompleteDate;
  uint64_t occupancy, capacity;
  uint8_t isNAS, isCaseSensitive, isMacHfs;
  const char* macHfsFsName;
  nfDate lastReplStartDate, lastReplCmpltDate;
  nfDate lastBackOpDateFromServer, lastArchOpDateFromServer, lastSpMgOpDateFromServer;
  nfDate lastBackOpDateFromLocal, lastArchOpDateFromLocal, lastSpMgOpDateFromLocal;
  uint32_t failOverWriteDelay;
  uint8_t replStatusBackOp, replStatusArchOp, replStatusSpMgOp;
};
int dicuSendCorrTableResp(Sess_o* gui, const diCorrTableResp& e);
// A local file system: the name the GUI shows and its information.
int dicuSendCorrCTabResp(Sess_o* gui, const char* node, fileSpec_t* fs, const fioStatFSInfo* info, int isNAS);

struct diBackQryReq {
  uint16_t confirms;
  char node[65];
  char fs[1024];
  uint32_t fsID;
  uint8_t objType;
  char hl[1025];
  char ll[256];
  uint32_t copyGroup, mgmtClass;
  char owner[64];
  uint8_t objState, ordering;
  nfDate pitRestDate;
  uint16_t codePage;
  uint32_t tocSetToken;
  uint8_t groupType;
  uint32_t groupObjIdHi, groupObjIdLo;
  int isZYLGroupLeader;
  uint32_t vssType;
  int bIsNAS;
  uint8_t backupType, backupDest;
  char requestToken[1025];
  nfDate fromDate, toDate;
  int isFromToSet, bIsFSCaseSensitive, bIsMacHfsFS;
  char veBackupNode[65];
  uint32_t vmFsQryHypervisorType;
};
int dicuGetBackQryRequest(Sess_o* gui, diBackQryReq* req);

struct diBackQryResp {
  const char* node;
  const char* fsName;
  uint32_t fsID;
  uint16_t type;
  const char *hl, *ll;
  uint32_t copyGroup, mgmtClass;
  uint64_t versId;
  uint32_t restoreOrder[5];
  uint8_t objState;
  nfDate insDate, expDate, backupDate;
  const unsigned char* objInfo;
  uint16_t objInfoLen;
  uint64_t fileSize;
  uint8_t inexstat;
  nfDate createDate, lastAccessDate, lastModifiedDate;
  uint8_t groupType;
  uint64_t groupObjId;
  const unsigned char* baseObjInfo;
  uint16_t baseObjInfoLen;
  uint32_t baseRestoreOrder[5];
  uint8_t isGroupLeader;
  uint32_t fsType;
  const char* mcName;
  uint8_t tocStatus;
  uint32_t nlsMsgId;
  uint8_t bVolMountPoint, backupType, backupDest;
  const char *requestToken, *displayStr;
  uint8_t bSelected;
  uint32_t backupInfo;
  const char *exposedName, *realFsName;
  uint64_t vmAppProtectType;
};
int dicuSendBackQryResp(Sess_o* gui, const diBackQryResp& r);

struct diArchQryReq {
  uint16_t confirms;
  char node[65];
  uint32_t fsID;
  uint8_t objType;
  char hl[1025], ll[256];
  uint32_t copyGroup, mgmtClass;
  char owner[65];
  uint8_t ordering;
  nfDate insDateLowerBound, insDateUpperBound, expDateLowerBound, expDateUpperBound;
  char descr[256];
  uint16_t codePage;
  int bIsFSCaseSensitive, bIsMacHfsFS;
};
int dicuGetArchQryRequest(Sess_o* gui, diArchQryReq* req);

struct diArchQryResp {
  uint32_t fsID;
  uint16_t type;
  const char *hl, *ll;
  uint32_t copyGroup, mgmtClass;
  uint64_t versId;
  uint32_t restoreOrder[5];
  nfDate insDate, expDate;
  const char* descr;
  const unsigned char* objInfo;
  uint16_t objInfoLen;
  uint64_t fileSize;
  uint8_t inexstat;
  nfDate createDate, lastAccessDate, lastModifiedDate;
  uint8_t retentionInitiated, objHeld;
};
int dicuSendArchQryResp(Sess_o* gui, const diArchQryResp& r);

struct diArchDescQryReq {
  uint16_t confirms;
  char node[65], descr[256], owner[65];
  nfDate insDateLowerBound, insDateUpperBound;
  uint16_t codePage;
};
int dicuGetArchDescQryRequest(Sess_o* gui, diArchDescQryReq* req);
int dicuSendArchDescQryResp(Sess_o* gui, uint32_t fsID, const char* descr, const char* fsName, const nfDate& insDate,
                            uint8_t descrVer, uint16_t codePage, const char* owner);

struct diGetDirEntriesReq {
  uint16_t confirms;
  char fs[1025], hl[1025], ll[256];
  int dirsOnly, filesOnly, isWildcarded, isFullyWildcarded;
  uint8_t subdirObjs;
  uint8_t funcType;
};
int dicuGetDirEntriesRequest(Sess_o* gui, diGetDirEntriesReq* req);
int dicuSendDirEntryResp(Sess_o* gui, const S_DirEntNode* entry, fileSpec_t* dir, int dirEmpty);

// The object information of diObjInfoQry copied up to max bytes (the length is not
// returned).
int dicuGetObjInfoQryRequest(Sess_o* gui, uint16_t* confirms, unsigned char* objInfo, unsigned max);
int dicuSendObjInfoQryResp(Sess_o* gui, const PSObjInfo& info);

// ---- Backup and restore sessions ------------------------------------------------------

class ZccStatusBlock;

enum : unsigned {
  DI_MINISTAT_MAX = 8,
  DI_MINISTAT_LEN = 34,
  // Text limits of diStatsNew: eight progress entries at their limits still fit the
  // 32,768-byte verb.
  DI_STATS_ERRMSG_MAX = 124,
  DI_STATS_TEXT_MAX = 255,
  DI_MINISTAT_FS_MAX = 400,
  DI_MINISTAT_PATH_MAX = 1024,
  DI_MINISTAT_NAME_MAX = 255,
};

struct diBackupReq {
  uint16_t confirms;
  char node[65];
  char fs[1025], hl[1025], ll[256];
  uint8_t backupType, fullyWildcarded, wildcarded, isSubdirsIncluded, backupVolInfo, dirsOnly, filesOnly;
  uint8_t solveSparseTree;
  char archDescription[256];
  uint8_t deleteAfterArchive;  // an archive: the files are deleted once stored
  uint8_t isEntireFilespace, isRootDir, compression, compressAlways, skipNTPermissions, skipNTSecurity, tapePrompt;
  char overrideInclExclList[256];
  uint8_t backupRegistry;
  uint32_t objectType;
  uint8_t archSymLink;
  uint8_t finished, isRemoteNode, isUseVSS, bIsFSCaseSensitive;
  // A request another node's agent runs: that node, its address and its port.
  char remoteNodeName[65], remoteNodeHlAddress[65], remoteNodeLlAddress[8];
  char kvtMC[64];
  char preSnapshotCmd[1025], postSnapshotCmd[1025];
  // As long as a text field may be: a longer string than the agent takes is still read,
  // and refused by its own rule.
  char vmOptionStr[8194];
  // A mail-server database backup: the plug-in's action and its configuration.
  uint32_t actionType;
  char vrnCfgPath[1280];
  // The backup settings of its own the request carries.
  uint8_t journaled, incrSpeed, imageTOC, dRecover, txnFilesOnly, diffSnapshotType;
  uint32_t backHives;
  char DRImageDestination[1025];
  char driveLetter;  // the first character of the request's drive, or 0
  uint32_t zylType, nlsMsgId, vssBitMap;
  uint8_t bumpSpecsCount;
  char zylInstanceName[1025], optFilePath[1280], localMC[64];
  // An image kind's virtual file space and path and the group the image joins.
  char virtualFS[1025], virtualHL[1025];
  uint64_t parentGroupId;
  // The snapshot-writer request.
  struct {
    char request[1025], backupXML[1025], providerId[1025];
    int32_t backupType, isPartialFileSupport, isBackupPreview;
    uint8_t backupDestination;
  } vss;
  char macHfsFsName[256];
  uint8_t bIsMacHfsFS;
};
// Options from the server session's store.
int dicuSendBeginBackupResp(Sess_o* server, Sess_o* gui, void** unused);
int dicuGetBackupRequest(Sess_o* gui, diBackupReq* req);
// Sends and flushes; the three texts may be null.
int dicuSendBackupResp(Sess_o* gui, const char* fs, const char* hl, const char* ll, uint64_t fileSize,
                       unsigned char type, const char* reopenTime, int resultCode, unsigned short msgType,
                       const char* errMsgId, const char* genericString);
// The block's counters and up to eight progress entries; statusToEntry: the status text
// of the entry statusEntryId is left out.  Sends and flushes.
int dicuSendStatsNewVerb(Sess_o* gui, ZccStatusBlock* block, int completed, int statusToEntry,
                         unsigned statusEntryId);

// The longest destination a restore request carries (bytes of its text), and the code
// of a request whose destination is longer (the other fields are read).
enum : unsigned { DI_REST_DEST_BYTES = 9212, DI_REST_VM_NODE_BYTES = 260 };
enum : int { DI_RC_TEXT_LONG = RC_PATH_TOO_LONG };  // a restore request's destination over its limit
struct diRestoreReq {
  char node[65];
  uint16_t confirms;
  char fsName[1025], hl[1025], ll[256], destination[DI_REST_DEST_BYTES / 2 + 1];
  // The group an image restore's image belongs to: its virtual file space and path.
  char virtualFS[1025], virtualHL[6001];
  uint8_t restoreType;
  uint32_t objectType;
  uint8_t finished;
  uint32_t fsID;
  uint64_t versId;
  uint32_t restoreOrder[5];  // most significant word first
  uint8_t objState, fullyWildcarded, wildcarded, procSubDirs, restEntireFileSpace, replaceFile, overwrite;
  uint8_t restoreIfNewer, dirsOnly, filesOnly, preservePath;
  uint8_t tapePrompt;  // 1: the GUI is asked before each mount wait
  nfDate pitDate;
  // The stored version a restore by object id names: its attribute block as the
  // version query gave it, and that of its base version (a sub-file delta's).
  unsigned char objInfo[1536];
  unsigned objInfoLen;
  uint8_t objType, groupType;
  uint64_t groupObjId;
  unsigned char baseObjInfo[1536];
  unsigned baseObjInfoLen;
  uint32_t baseRestoreOrder[5];
  nfDate insDate;
  uint8_t bIsFSCaseSensitive;
  uint32_t tocSetToken;  // the table of contents a NAS file restore reads
  uint64_t imageSize;    // of a NAS image or a volume image
  char fromOwner[256];
  uint8_t restoreVolInfo, skipNTPermissions, skipNTSecurity, regActivate;
  char descr[256];
  uint32_t restHives;
  // An image restore's reconciliation: incremental, deleting files, from the insert date.
  uint8_t imageIncremental, imageDeleteFiles;
  nfDate imageInsertDate;
  uint8_t bIsGroupLeader;
  uint32_t nlsMsgId;
  char groupPathName[1025];
  // A mail-server database restore: the server's kind, its instance, whether the object is
  // one of its files, the activation and log settings and the restore's action.
  uint32_t zylType;
  char zylInstanceName[1025];
  uint8_t bIsZylFile, bActivatedb, bApplyLogs;
  uint32_t actionType;
  char vrnCfgPath[1025], optFilePath[1025];
  unsigned char qryRespData[3064];
  unsigned qryRespDataLen;
  uint32_t backDelType;
  uint8_t eventType;
  char requestToken[1025];
  uint32_t vssBitMap;
  char vssRMSList[1025], vssRestOpts[1025];
  nfDate fromDate, toDate;
  uint8_t isFromToSet;
  uint8_t bLockGroup, bIsolateGroup, bInplace;
  char altOrxDbName[9], altOrxDbPath[1280], altOrxdbLogPath[1283], altOrxdbContPath[259];
  uint8_t bInstantRestore;
  // A virtual machine's restore: where the machine goes and how it is mounted.
  char vmName[DI_REST_DEST_BYTES / 2 + 1], vmHost[DI_REST_DEST_BYTES / 2 + 1];
  char vmDataStore[DI_REST_DEST_BYTES / 2 + 1], vmDataCenter[DI_REST_DEST_BYTES / 2 + 1];
  uint8_t vmAutoStart;
  uint32_t vmIscsiPort;
  char vmIscsiAdapter[DI_REST_DEST_BYTES / 2 + 1], vmIscsiServerIp[DI_REST_DEST_BYTES / 2 + 1];
  char vmTmpDataStore[DI_REST_DEST_BYTES / 2 + 1];
  uint8_t vmDiskProvision;
  char veBackupNode[DI_REST_VM_NODE_BYTES / 2 + 1], vmOsType[DI_REST_VM_NODE_BYTES / 2 + 1];
  char vmExportFs[DI_REST_VM_NODE_BYTES / 2 + 1], vmExportParams[DI_REST_VM_NODE_BYTES / 2 + 1];
  char vmMountPoint[DI_REST_VM_NODE_BYTES / 2 + 1], vmMountTag[DI_REST_VM_NODE_BYTES / 2 + 1];
  uint32_t vmMountId;
  // A backup set's restore: the set's name (a local set: its first volume's file) and
  // whether the in-process server reads it from a local file.
  char objectSetName[1280];
  uint8_t bsIsLocal;
};
int dicuSendBeginRestoreResp(Sess_o* server, Sess_o* gui);
int dicuGetRestoreRequest(Sess_o* gui, diRestoreReq* req);
int dicuSendRestoreResp(Sess_o* gui, unsigned msgType, unsigned fsID, const char* srcHL, const char* srcLL,
                        const char* destFS, const char* destHL, const char* destLL, uint64_t fileSize,
                        const char* reopenTime, int resultCode, unsigned short type, unsigned short compGroupType,
                        const char* genericString);
int dicuSendFileExist(Sess_o* gui, const char* serverPath, const char* destFS, const char* destHL,
                      const char* destLL, const nfDate& srcLastMod, uint64_t srcSize, const nfDate& destLastMod,
                      uint64_t destSize, unsigned char replaceFile, int accessDenied, int fileInUse,
                      unsigned short msgType);

// Restartable restores and the table-of-contents load.  The unpackers of the list
// request and the entry refuse a verbVersion other than 1 (113).
struct RestartEntry_t;
struct LinkedList_t;
int dicuGetRestartListRequest(Sess_o* gui, char* node, unsigned nodeSize, char* owner, unsigned ownerSize);
// confirms, cancel and restart go out as 0.
int dicuSendRestartEntry(Sess_o* gui, const RestartEntry_t* entry);
// Clears the entry, then fills it from the verb.
int dicuGetRestartEntry(Sess_o* gui, RestartEntry_t* entry, unsigned short* confirms, int* cancel, int* restart);
// The id list (null unless the field holds at least one whole 8-byte id) is the
// caller's, also after a failure.
int dicuGetLoadTocRequest(Sess_o* gui, unsigned char* action, LinkedList_t** idList, unsigned* tocSetToken,
                          int* mergeActive);
int dicuSendLoadTocResp(Sess_o* gui, unsigned tocSetToken, unsigned char status, unsigned short abortReasonCode,
                        unsigned char percentComplete, unsigned short statusQryDelay);

// The preview of a backup or archive into a file on the agent's host.
struct diPreviewReq {
  char node[65];
  char fs[1025], hl[1025], ll[256];
  uint8_t backupType, fullyWildcarded, wildcarded, isSubdirsIncluded, dirsOnly, filesOnly, solveSparseTree;
  uint8_t isEntireFilespace;
  uint32_t objectType;
  uint8_t finished;
  char driveLetter[8];
  uint8_t filter, isFirst;
  char prevFileName[1025];
};
int dicuGetPreviewRequest(Sess_o* gui, diPreviewReq* req);
// The agent's own diResponse (18 bytes): the low 16 bits of resp, dataOffset as given
// (18 unless an answer says otherwise).
int dicuSendResponse(Sess_o* gui, unsigned resp, unsigned dataOffset = 18);

// ---- Virtual-machine queries ------------------------------------------------------------

// Each byte as 1 when non-zero.
int dicuQueryVMInfoRequest(Sess_o* gui, int* dmVerify, int* iscsi, int* isHyperV);
int dicuQueryVappInfoRequest(Sess_o* gui, int* dmVerify);
// The guest's name into the caller's buffer of size bytes: 0, 136 or 102.
int dicuQueryGuestInfoRequest(Sess_o* gui, char* guestName, unsigned size);

// A version text as a number: its first three characters that are not dots, read as
// an unsigned decimal ("5.0" 50, "6.7.1" 671, "6.0.0" 600); only the first 8
// characters are looked at.
unsigned dicuVersionNumber(const char* text);

// The answers built from a VM entry.  Every text is cut at 255 characters (traced).
// The VM entry of this client carries the names, host, id, change tracking,
// connection state and tools state; the fields it has no member for go empty or 0.
// With dmVerify the data mover's fields of this host follow (the error log named by
// ERRORLOGNAME, the host name, "Linux", "success"); with iscsi as well the iSCSI
// fields, whose check answers 6574 here (its catalogue text goes as errorMessage); the
// caller's two iSCSI texts are not sent on this platform.  The send's code, or 136
// when the verb does not fit.  None of them flushes.
struct dsVmEntry_t;
int dicuQueryVMInfoResp(Sess_o* gui, dsVmEntry_t* vm, int dmVerify, int iscsi, char* iscsiName, char* iscsiStatus);
int dicuQueryGuestInfoResp(Sess_o* gui, dsVmEntry_t* vm);
// One vApp's text (empty gives offset and length 0).
int dicuQueryVappInfoResp(Sess_o* gui, char* vappInfo);

// ---- Mail-server queries -----------------------------------------------------------------

struct diVrnQryReq {
  uint32_t queryType;
  int bsubdir, bfilterlist, active;
  char databaseName[1280], vrnCfgPath[1280], vrnServerName[1025];
  nfDate pitDate;
};
int dicuGetVrnQryRequest(Sess_o* gui, diVrnQryReq* req);
// Nothing is read; the verb is traced.
int dicuGetVrnNodeQryRequest(Sess_o* gui);

// ---- Database backup and guest scan ---------------------------------------------------

int dicuGetBackupDbRequest(Sess_o* gui, char* dbConfigName, unsigned size, unsigned char* backupType,
                           unsigned char* copyType, int* preview);
// diBackupDbResp (23 bytes), left in the output until the next flush: the send's code.
int dicuSendBackupDbResp(Sess_o* gui, uint64_t totalData);
// The user name and password are copied as sent (no conversion, no terminator) and
// their lengths returned; the password is never traced.
int dicuGetStartGuestScanRequest(Sess_o* gui, char* domain, unsigned domainSize, char* user, unsigned userSize,
                                 char* password, unsigned passwordSize, unsigned short* userLen,
                                 unsigned short* passwordLen);
// The token every answer carries: no scan is started on this platform.
#define DI_NO_SCAN_TOKEN "NO-SCAN-TOKEN"
int dicuSendStartGuestScanResp(Sess_o* gui, unsigned returnCode);

// ---- Media mount and backup-set volume questions --------------------------------------

// The question of a volume that must be mounted (diMediaMount, 63 bytes and the names);
// the GUI answers with diResponse.
int dicuSendMediaMount(Sess_o* gui, const char* devClassName, const char* volumeName, const char* srcFS,
                       const char* srcHL, const char* srcLL, const char* destFS, const char* destHL,
                       const char* destLL, int skipTapeVolumeSupported);
// The question of a backup set's next volume (diGetVolumeInfo, 36 bytes).
int dicuGetVolumeInfoReq(Sess_o* gui, unsigned char volumeOrder, unsigned char volumeNumber);
// Receives the answer: a lost connection gives 101, another verb or a version other
// than 1 113, a name longer than nameSize - 1 characters 136 (nothing stored then).
int dicuGetVolumeInfoResp(Sess_o* gui, unsigned char* volumeType, char* volumeName, unsigned nameSize, int* resp);

// ---- Encryption key and file-space rename questions ------------------------------------

enum : unsigned {
  DI_KEY_BUFFER = 64,  // a key password and its terminator
  DI_KEY_GIVEN = RC_CONTINUE,  // the GUI's answer that carries the key
};
int dicuSendEncKey(Sess_o* gui, const char* fs, const char* hl, const char* ll);
// Receives the answer: *resp, and for 140 the key (at most 63 characters, else 136)
// into key (64 bytes).  The agent's own copies are wiped before it returns.
int dicuGetEncKeyResp(Sess_o* gui, char* key, unsigned short* resp);
int dicuSendAutoFsRename(Sess_o* gui, const char* fsName);

// ---- The single-option exchange ----------------------------------------------------------

enum : int { DI_OPTION_SUPPRESS_PROMPT = 1, DI_OPTION_TEXT = 65 };
// optionType, and the key and value texts into buffers of the sizes given; 0 or 136.
int dicuGetOptionRequest(Sess_o* gui, uint16_t* optionType, char* key, unsigned keySize, char* value,
                         unsigned valueSize);
// diSendOptionResp in a block of its own (its header counts 15 bytes), sent and flushed.
int dicuSendOptionRespRequest(Sess_o* gui, int resultCode);
// Option 1, the server's prompt suppression, in zor.ini of the working directory: value
// "TRUE" in any case stores 1, anything else 0 (value is upper-cased in place).  Other
// options are ignored.  0, 102, 109 (a null argument) or 114 (no working directory, or
// the file cannot be written).
int dicuWriteOption(Sess_o* server, int option, const char* key, char* value);
// The stored value of option 1 (0 when none); 0, 102, 109 or 114.
int dicuReadOption(Sess_o* server, int option, const char* key, int* value);

// ---- Policy, management-class, node and access queries -----------------------------------

struct S_mclass;
int dicuGetMCQryRequest(Sess_o* gui, uint16_t* confirms);
int dicuSendMCQryResp(Sess_o* gui, const S_mclass* mc, const char* defaultMC);
int dicuGetPolicyInfoQryRequest(Sess_o* gui);
int dicuSendPolicyInfoQryResp(Sess_o* gui, const char* domain, const char* activePolicy, const nfDate& activation,
                              const char* defaultMC);
int dicuGetNodeAccessQryRequest(Sess_o* gui);
int dicuSendNodeAccessQryResp(Sess_o* gui, const char* node, const char* user, const char* fileSpace,
                              const char* dirName, const char* fileName, const char* type, uint32_t ruleNum);
int dicuGetQryAuthNodesRequest(Sess_o* gui, uint16_t* confirms);
int dicuSendQryAuthNodesResp(Sess_o* gui, const char* nodeName);
// The node-name pattern into nodeName (nodeNameSize with its terminator); 0 or 136.
int dicuGetQryNodesRequest(Sess_o* gui, uint16_t* confirms, char* nodeName, unsigned nodeNameSize,
                           uint8_t* nodeType);
int dicuSendQryNodesResp(Sess_o* gui, const char* nodeName, uint8_t nodeType, const char* platform,
                         const char* policyDomain, uint32_t daysSinceLastAccess, uint32_t daysSincePasswordSet,
                         uint8_t locked);

// ---- Remote operations ---------------------------------------------------------------------

// Nothing is read; the verb is traced.
int dicuGetRemoteOpQryRequest(Sess_o* gui);
// token: the process token, its first byte the length of what follows.
int dicuSendRemoteOpQryResp(Sess_o* gui, uint32_t processID, const nfDate& startTime, const uint8_t* token,
                            uint8_t moverType, uint8_t operationType, const fileSpec_t* source,
                            const fileSpec_t* destination, uint32_t elapsed, uint64_t bytesMoved,
                            uint64_t totalBytes, const char* nodeName, uint8_t status, uint8_t percent,
                            const char* initiatingAdmin, uint8_t valuesToIgnore);
// The token (zeroed to tokenSize first, at most tokenSize bytes), the mover and the
// operation type; 0 or 136.
int dicuGetRemoteOpProgressRequest(Sess_o* gui, uint8_t* token, unsigned tokenSize, uint8_t* moverType,
                                   uint8_t* operationType);

// ---- Access rules and file-space deletion ---------------------------------------------------

// One request of the set-node-access list, read by its handler.
struct diSetNodeAccessReq {
  char node[65], user[65];
  char fileSpace[1025], dirName[1025], fileName[256], type[256];
  uint32_t ruleNum, function;
};
// 0 or 136.
int dicuGetSetNodeAccess(const unsigned char* verb, diSetNodeAccessReq* req);
// The check answer (0x18A00, 32 bytes) with the check's code.
int dicuSendSetNodeAccessCheck(Sess_o* gui, int resultCode);
struct diFSDeleteReq {
  uint32_t fsID;
  uint8_t repository;
  char nodeName[65];
  uint8_t bIsNAS;
};
int dicuGetFSDelete(const unsigned char* verb, diFSDeleteReq* req);

// ---- Include-exclude information -------------------------------------------------------------

struct diGetIEInfoReq {
  uint8_t fsType, type, funcType, nodeType;
  char fullName[1280];
};
// Its requests are read and its answer sent by diagent/agent/diie.h.
enum : unsigned { DI_IE_PATTERN_SIZE = 7537 };

// ---- File-system queries -----------------------------------------------------------------

int dicuQueryFSRequest(Sess_o* gui, unsigned short* fsType);
// One file system; its total counts 27 bytes beside the texts (one zero byte follows).
// A name past 255 characters (a type past 32) is cut there and traced.
int dicuSendQueryFSResp(Sess_o* gui, const char* fsName, const char* fsType, short zorFSType, short typeOfVolume);
// The name into fsName (size with its terminator): 0, 136 or 102.
int dicuQueryFSInfoRequest(Sess_o* gui, char* fsName, unsigned size);

// ---- Backup sets ---------------------------------------------------------------------------

enum : unsigned { DI_OBJSET_LOCATION_SIZE = 6513 };
struct diObjSetDescQryReq {
  uint16_t confirms;
  char node[65], descr[255], objsetLocation[DI_OBJSET_LOCATION_SIZE];
  uint16_t nodeType;
  uint8_t deviceType, queryType;
  char owner[65];
  nfDate insDateLowerBound, insDateUpperBound;
};
// Every field is read; a local backup-set file (deviceType 1) that does not exist gives
// 104, one that cannot be read 42; 136 or 102 for the verb.
int dicuGetObjSetDescQryRequest(Sess_o* gui, diObjSetDescQryReq* req);
int dicuSendObjSetDescQryResp(Sess_o* gui, uint32_t fsID, const char* descr, const char* fsName, const nfDate& insDate,
                              uint8_t descrVer);
struct diObjSetQryReq {
  uint16_t confirms;
  char node[65], owner[65], descr[255], objsetLocation[DI_OBJSET_LOCATION_SIZE];
  uint8_t deviceType;
  char objectSetName[54];
  uint16_t nodeType;
  uint8_t objectSetType;
  nfDate insDateLowerBound, insDateUpperBound, expDateLowerBound, expDateUpperBound;
  uint8_t objectSetDataType;
  int tocReqd;
};
int dicuGetObjSetQryRequest(Sess_o* gui, diObjSetQryReq* req);
struct backupSetDesc_t;
// The set's file-space and node lists are sent whole (136 when the verb cannot hold them).
int dicuSendObjSetQryResp(Sess_o* gui, const backupSetDesc_t& set, const char* owner, uint8_t protocol);

// ---- Snapshot-writer, capacity, drive and mail-server answers ---------------------------------
// (This platform lists none of them; the answers are laid out for a host that does.)

struct vssQueryManagedCapacity_t {
  const char* volumeName;
  uint64_t capacity;
};
// A VSS component record: texts only when present and not empty.
struct vssQuery_t {
  uint8_t usage;
  const char *writerName, *componentName, *componentCaption, *componentLogicalPath, *componentFullPath;
  uint8_t isWriter, isSelectable;
  uint32_t request;
  uint8_t level, isDisplayable;
};
// One zero byte follows the drive letter.
// The requests of the snapshot-writer, component, managed-capacity and removable-drive
// queries: 0 with the request's type, or 136 for another verb or one too short.
int dicuGetVSSQryRequest(Sess_o* gui, unsigned short* type);
int dicuGetVSSQryComponentsRequest(Sess_o* gui, unsigned short* type);
int dicuGetVSSQryManagedCapacityRequest(Sess_o* gui, unsigned short* type);
int dicuGetCRemovableDrRequest(Sess_o* gui);
int dicuSendCRemovableResp(Sess_o* gui, const char* driveLetter);
int dicuSendVSSQryManagedCapacityResp(Sess_o* gui, const vssQueryManagedCapacity_t* volume);
int dicuSendVSSQryResp(Sess_o* gui, const char* name, uint32_t nlsMsgId);
int dicuSendVSSQryComponentsResp(Sess_o* gui, const vssQuery_t* component);
struct diVrnQryResp {
  uint32_t queryType;
  const char* databaseName;
  nfDate lastBackupDate;
  uint64_t size;
  uint8_t active;
  uint16_t logged;
  const char *databaseTitle, *serverName, *serverBuild;
  uint16_t serverLevel, serverLogged;
  const unsigned char* qryRespData;  // the 3,064-byte backup-data record, or null
  uint8_t isDir;
  const char* mcName;
  uint8_t orxEnabled;
  const char *orxDatabaseName, *orxInstanceName, *orxClassName, *orxGroupName;
  uint32_t backupInfo;
};
// The fields the query type fills (the others stay zero).
int dicuSendVrnQryResp(Sess_o* gui, const diVrnQryResp& r);
int dicuSendVrnNodeQryResp(Sess_o* gui, const char* nodeName, const char* serverName, const char* cfgPath);
