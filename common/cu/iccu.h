// Client-to-client verbs: the packers of the verbs a client sends to an acceptor
// daemon and a remote agent, and the unpackers of their answers.  Every verb has the
// extended header, verbVersion at 12 and dataOffset at 14; texts travel as
// big-endian 16-bit units.  Packers fill the caller's buffer (at least
// VB_BUFFER_SIZE bytes) and do not send.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"


enum : unsigned {
  IC_CONV_BUF = 32776,      // conversion buffer of a text, bytes
  IC_CONV_BUF_ID = 4100,    // diSignOn id and host address
  IC_CONV_BUF_VMC = 260,    // diSignOn user and password
  IC_ERRMSG_SIZE = 2623,
  IC_MINISTAT_MAX = 8,      // entries in the fixed part of diStatsNew
  IC_MINISTAT_AT = 232,
  IC_MINISTAT_LEN = 34,
};

struct diIdentifyResp_t {
  uint16_t verbVersion;
  uint8_t version;
  nfDate serverDateTime;
  char serverName[65];
  char serverType[33];
  uint16_t serverVer, serverRel, serverLev, serverSubLev;
  char agentPlatformName[17];
  uint32_t agentPathMax, agentNameMax, agentVolNameMax, agentFSNameMax;
  char agentDirDelimiter, agentVolDelimiter, agentNDSDelimiter, agentServerDelimiter;
  int32_t casePreserving, caseInsensitive, useDriveLetters, useFsName;
  unsigned char agentFuncMap[16];
  unsigned char funcMap[16];
  char anyMatchChar;
  char exactMatchChar;
  uint16_t agentCharSet;
  uint16_t serverCharSet;
  char owner[65];
  char machineName[65];
  char authNodeName[65];  // not extracted
  int32_t authentication;  // 0: the agent has authentication off
  uint16_t resultCode;
  char win32ComputerName[65];
  char win32UserName[65];
  int32_t win32LocalSystemAcct, isClusterEnabled, bClusterDisksOnly, isWin2000;
  unsigned char isSupported[4];
  int32_t isDotNET;
  uint8_t proxyState;
  int32_t isLocalBackupset;
  char SAName[65];
  char SAType[33];
  uint16_t SAVer, SARel, SALev, SASubLev;
  int32_t isLanFreeMode;
  uint8_t agentBuild;
  uint8_t agentMod;
  int32_t isFailOverMode;
  char replServerName[65];
};

struct diSignOnResp_t {
  char platform[65];
  uint16_t resultCode;
  uint8_t regMethod, compression, encryption, archDel, backDel, disasterBackDel;
  uint16_t authorityLevel;
  uint32_t isUnicode;
};

struct diAuthResult_t {
  nfDate lastAccessNode;
  nfDate lastAccessUserid;
  uint8_t resultCodeNode;
  uint8_t resultCodeUserid;
};

struct diBackupResp_t {
  char fs[1025];
  char hl[6001];
  char ll[513];
  uint64_t fileSize;
  uint8_t type;
  uint16_t resultCode;
  uint8_t msgType;
  char reopenTime[65];
};

struct miniStat_t {
  uint32_t idNum;
  uint64_t fileSize;
  char fileSpace[1025];
  char pathName[1025];
  char fileName[256];
  char statusMsg[2624];
  uint32_t progPercent;
  uint8_t indeterminateProgress;
  uint8_t tlType;
};

struct diStatsNew_t {
  uint8_t funcType;
  uint32_t objectsExamined, objectsCompleted, objectsFailed, objectsDeleted;
  unsigned char elapTime[7];
  uint64_t transferRate, aggrTransferRate;
  uint32_t aggrRateProgress, networkRateProgress;
  uint64_t totalBytes;
  char lastErrMsg[2624];
  char statusMsg[2624];
  uint32_t validFlag;
  uint32_t completedFlag;
  uint32_t numMiniStat;
  uint32_t objectsExpired, objectsRebound, objectsUpdated;
  uint64_t postCompressBytes, preCompressBytes;
  uint32_t compressRatio;
  uint32_t usingJournal;
  char journaledFs[1025];
  uint32_t lanfreeEnabled;
  uint64_t vsAgntBytesSent, vsAgntBytesRecv, vsAgntDataBytesSent, vsAgntDataBytesRecv;
  miniStat_t miniStatList[IC_MINISTAT_MAX];
  uint8_t tsType;
  uint64_t totalBytesInspected;
  uint32_t distDedupRatio, dataReductionRatio;
  uint64_t totalFilesDeduplicated;
  uint32_t distDeduplication;
  uint64_t preDedupEngineBytes, postDedupEngineBytes;
  uint32_t objectsEncrypted;
  uint32_t dataEncryptionType;
};

struct diBeginRestoreResp_t {
  uint8_t replace, tapePrompt, procSubDirs;
  uint32_t skipNTPermissions, skipNTSecurity;
  uint8_t replaceForced, tapePromptForced, procSubDirsForced, skipNTPermsForced, skipNTSecForced;
  uint32_t arDelPermitted;
  char dfltEvtLogRestDest[1025];
  uint32_t imageIncremental, imageDeleteFiles;
};

struct diRestoreResp_t {
  uint32_t fsID;
  char srcHL[6001], srcLL[513], destFS[1025], destHL[6001], destLL[513];
  uint32_t fileSizeHi, fileSizeLo;
  uint16_t type;
  uint16_t resultCode;
  uint8_t msgType;
  char reopenTime[65];
  uint16_t compGroupType;
  char genericString[2624];
};

// The snapshot request a backup request may point to.
struct vssRequest_t {
  const char* request;
  const char* backupXML;
  int32_t vssBackupType;
  int32_t isPartialFileSupport;
  const char* providerId;
  int32_t backupDestination;
  int32_t isBackupPreview;
  int32_t vssValue;  // the caller's value, kept with the request; not sent
};

// A backup request for the agent.  Texts are local strings, null or empty when
// absent; of each flag the verb carries the low byte.
struct diBackupReq_t {
  uint16_t confirms;
  const char *node, *fs, *hl, *ll;
  int backupType, fullyWildcarded, wildcarded, isSubdirsIncluded, backupVolInfo, dirsOnly, filesOnly, journaled,
      solveSparseTree;
  const char* archDescription;
  int deleteAfterArchive, isEntireFilespace, isRootDir, compression, compressAlways, skipNTPermissions,
      skipNTSecurity, incrSpeed, tapePrompt;
  const char* overrideInclExclList;
  uint32_t backHives;
  int backupRegistry;
  uint32_t objectType;
  int archSymLink, imageTOC, finished, dRecover, txnFilesOnly;
  const char *DRImageDestination, *driveLetter;
  uint32_t nlsMsgId;
  int bumpSpecsCount;
  uint32_t actionType;
  const char *vrnCfgPath, *optFilePath, *virtualFS, *virtualHL;
  uint64_t parentGroupId;
  int isRemoteNode;
  const char *remoteNodeName, *remoteNodeHlAddress, *remoteNodeLlAddress;
  const vssRequest_t* vss;
  int isUseVSS;
  const char *kvtMC, *localMC, *preSnapshotCmd, *postSnapshotCmd;
  uint32_t vssBitMap;
  uint8_t vmDataFormat, vmSnapshotType;
  const char *vmDataCenterName, *vmEsxHostName, *vmInstanceUUID, *vmSnapshotName, *vmSnapShotId, *vmOptionStr,
      *vmResourcePoolPath, *vmVappPath, *vmFolder;
};

// A binary field of a restore request.
struct icBin_t {
  const unsigned char* data;
  uint16_t length;
};

// A restore request for the agent.  Every text and binary field is appended, an
// empty or null one with length 0.
struct diRestoreReq_t {
  const char* node;
  uint16_t confirms;
  const char *fsName, *hl, *ll, *destination;
  uint8_t restoreType;
  uint32_t zorObjectType;
  int finished;
  uint32_t fsID, versIdHi, versIdLo;
  dsUint160_t restoreOrder;
  uint8_t objState;
  icBin_t objInfo;
  int fullyWildcarded, wildcarded, procSubDirs, restEntireFileSpace, restoreVolInfo, replaceFile, overwrite,
      restoreIfNewer, dirsOnly, filesOnly, preservePath;
  nfDate pitDate;
  int skipNTPermissions, skipNTSecurity, tapePrompt;
  const char* descr;
  uint32_t restHives;
  int regActivate;
  uint32_t imageSizeHi, imageSizeLo;
  int imageIncremental, imageDeleteFiles;
  nfDate imageInsertDate;
  const char* objectSetName;
  uint8_t bsIsLocal, objType, groupType;
  uint32_t groupObjIdHi, groupObjIdLo;
  icBin_t baseObjInfo;
  dsUint160_t baseRestoreOrder;
  nfDate insDate;
  int bIsGroupLeader;
  uint32_t tocSetToken, nlsMsgId;
  const char* groupPathName;
  int bActivatedb, bApplyLogs;
  uint8_t actionType;
  const char *vrnCfgPath, *optFilePath;
  icBin_t qryRespData;
  uint32_t backDelType;
  const char *virtualFS, *virtualHL, *requestToken;
  uint32_t vssBitMap;
  const char *vssRMSList, *vssRestOpts, *vmName, *vmHost, *vmDataStore, *vmDataCenter;
  int vmAutoStart;
  uint32_t vmIscsiPort;
  const char *vmIscsiAdapter, *vmIscsiServerIp, *vmTmpDataStore;
  int vmDiskProvision;
  const char *veBackupNode, *vmOsType, *vmExportFs, *vmExportParams, *vmMountPoint, *vmMountTag;
  uint32_t vmMountId;
  int32_t reservedValue1, reservedValue2;  // the caller's values, kept with the request; not sent
};

// ---- Packers: 0, 113 for a null buffer, 136 for a text that cannot be converted
// or would not fit the verb.
int iccuPackConnectionRequest(unsigned char* verb);
int iccuPackDisconnect(unsigned char* verb);
int iccuPackPing(unsigned char* verb);
int iccuPackBeginTxn(unsigned char* verb);
int iccuPackDiBeginRestore(unsigned char* verb);
int iccuPackIdentify(unsigned char* verb, const char* nodeName, const char* multiNodeName);
int iccuPackSignOn(unsigned char* verb, const char* id, const char* hostAddress, const char* user,
                   const char* password);
// A null buffer packs nothing and returns 0.
int iccuPackSignOnAuthEx(unsigned char* verb, const unsigned char* nodeMsg, uint16_t nodeLen,
                         const unsigned char* userMsg, uint16_t userLen);
int iccuPackEndTxn(unsigned char* verb, uint8_t vote, uint16_t reason);
int iccuPackResponse(unsigned char* verb, uint16_t response);
int iccuPackKillProcess(unsigned char* verb, uint16_t abortCode);
int iccuPackDiBackup(unsigned char* verb, const diBackupReq_t* req);
int iccuPackDiRestore(unsigned char* verb, const diRestoreReq_t* req);

class Sess_o;
// Packs diEndTxn into the session's verb buffer, sends and flushes it: 0 or the code.
int icEndTxn(Sess_o* sess, uint8_t vote, uint16_t reason);
// icBackupSend, icKillProcessSend, icEndTxnC2C (over a client-to-client handle):
// common/com/ctl/client2client.h.
// Entry 11 of the thread-specific data of the thread manager the process anchor holds:
// 0, or 102 when the anchor or the manager is missing.
int icGetAppAnchorObject(void** out);

// ---- Unpackers: 0, 113 for a null buffer or a verb of another code, 136 for a
// verb shorter than its fixed part or a field outside it.
int iccuUnpackConnectionResp(const unsigned char* verb, uint16_t* resultCode, char* connectionData,
                             unsigned connectionDataSize);
int iccuUnpackIdentifyResp(const unsigned char* verb, diIdentifyResp_t* out);
int iccuUnpackSignOnResp(const unsigned char* verb, diSignOnResp_t* out);
// Each length gives the buffer's size on entry and receives the copied length.
int iccuUnPackSignOnAuthEx(const unsigned char* verb, unsigned char* nodeMsg, uint16_t* nodeLen,
                           unsigned char* userMsg, uint16_t* userLen);
int iccuUnpackAuthResultEx(const unsigned char* verb, diAuthResult_t* out);
int iccuUnpackEndTxn(const unsigned char* verb, uint8_t* vote, uint32_t* reason);
// errorMsg holds IC_ERRMSG_SIZE bytes.
int iccuUnpackEndTxnError(const unsigned char* verb, uint32_t* errorCode, char* errorMsg);
int iccuUnpackDiBackupResp(const unsigned char* verb, diBackupResp_t* out);
// A numMiniStat above IC_MINISTAT_MAX is refused with 136, nothing stored.
int iccuUnpackDiStatsNew(const unsigned char* verb, diStatsNew_t* out);
int iccuUnpackDiBeginRestoreResp(const unsigned char* verb, diBeginRestoreResp_t* out);
int iccuUnpackDiRestoreResp(const unsigned char* verb, diRestoreResp_t* out);
