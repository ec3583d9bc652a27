// Client-to-client query, guest-scan, configuration and perform-action verbs: their
// request and answer records, packers and unpackers.  Every verb has the extended
// header and verbVersion 1 at offset 12; di verbs carry dataOffset at 14, ic verbs (and
// diQueryGuestInfoResp) have their variable area at the verb's fixed size.  Strings
// travel as big-endian 16-bit units, binary fields as they are.
//
// Packers: 0; 113 for a null buffer; 136 when a text cannot be converted or the verb
// would not fit the link's verb buffer or its 16-bit descriptors.
// Plain unpackers: raise 113 (an int) for a null verb and 136 for a field outside the
// verb or too long for the caller's buffer (what was read before stays in the record);
// an ic unpacker given a verb of another code returns 0 with nothing written.
// Checked unpackers (perform-action answer, initialised snapshot, scan start) return
// 113 or 136 instead of raising.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;

enum : unsigned {
  IC_TEXT_MAX = 8193,         // characters of one string field
  IC_VCHAR_TEXT_MAX = 16384,  // text bytes of one VChar string
  IC_BLOB_MAX = 65535,        // bytes of one binary field
};

// Fixed sizes of the verbs.
enum : unsigned {
  IC_LEN_diBackQry = 113, IC_LEN_diBackQryResp = 220, IC_LEN_diVSSQryComponents = 18,
  IC_LEN_diVSSQryComponentsResp = 45, IC_LEN_diVSSQryManagedCapacity = 18, IC_LEN_diVSSQryManagedCapacityResp = 28,
  IC_LEN_icQryCfg = 81, IC_LEN_icQryCfgFSResp = 82, IC_LEN_icQryCfgHWResp = 56, IC_LEN_icPerformAction = 44,
  IC_LEN_icPerformActionResp = 44, IC_LEN_icPerformActionOrxResp = 54, IC_LEN_icPerformActionLunResp = 42,
  IC_LEN_icPerformActionInitSnapResp = 48, IC_LEN_icPerformActionHwResp = 48, IC_LEN_icPerformActionVmResp = 54,
  IC_LEN_diQueryVMInfo = 19, IC_LEN_diQueryVMInfoResp = 150, IC_LEN_diQueryGuestInfo = 20,
  IC_LEN_diQueryGuestInfoResp = 104, IC_LEN_diStartGuestScan = 28, IC_LEN_diStartGuestScanResp = 24,
  IC_LEN_diQueryVMInstantInfo = 24, IC_LEN_diQueryVMInstantInfoResp = 46, IC_LEN_diQueryVappInfo = 17,
  IC_LEN_diQueryVappInfoResp = 20, IC_LEN_diQueryFileLevelRestore = 16, IC_LEN_diQueryFileLevelRestoreResp = 57,
};

// ---- Backup and VSS queries ------------------------------------------------------------

// Strings are the caller's; null or empty ones are left out of the verb.
struct backQryReq_t {
  uint16_t confirms;
  const char* node;
  const char* fs;
  uint32_t fsID;
  uint8_t objType;
  const char* hl;
  const char* ll;
  uint32_t copyGroup, mgmtClass;
  const char* owner;
  uint8_t objState, ordering;
  nfDate pitRestDate;
  uint16_t codePage;
  uint32_t tocSetToken;
  uint8_t groupType;
  uint32_t groupObjIdHi, groupObjIdLo, vssType;
  uint8_t backupType, backupDest;
  const char* requestToken;
  const char* veBackupNode;
};

struct backQryResp_t {
  char node[64];
  char fsName[1024];
  uint32_t fsID;
  uint8_t objType;
  char hl[6000];
  char ll[6000];
  uint32_t copyGroup, mgmtClass;
  char owner[64];
  uint32_t versIdHi, versIdLo;
  uint32_t restoreOrder1, restoreOrder2, restoreOrder3, restoreOrder4, restoreOrder5;
  uint8_t mediaClass, objState;
  nfDate insDate, expDate;
  unsigned char objInfo[1536];
  uint16_t objInfoLength;
  uint32_t fileSizeHi, fileSizeLo;
  uint8_t inexstat;
  nfDate createDate, lastAccessDate, lastModifiedDate;
  uint8_t groupType;
  uint32_t groupObjIdHi, groupObjIdLo;
  unsigned char baseObjInfo[1536];
  uint16_t baseObjInfoLength;
  uint32_t baseRestoreOrder1, baseRestoreOrder2, baseRestoreOrder3, baseRestoreOrder4, baseRestoreOrder5;
  uint8_t isGroupLeader;
  uint32_t fsType;
  char mcName[30];
  uint8_t tocStatus;
  uint32_t nlsMsgId;
  uint8_t bVolMountPoint;
  uint32_t vssType;
  uint8_t backupType, backupDest;
  uint32_t bSelected;
  char displayStr[1025];
  char requestToken[1025];
  uint32_t backupInfo;
  char exposedName[1025];
  char realFsName[1025];
  uint64_t vmAppProtectType;
};

struct vssQryComponentsReq_t {
  uint16_t type;
};
struct vssQryComponentsResp_t {
  uint8_t usage;
  char writerName[1024], componentName[1024], componentCaption[1024], componentLogicalPath[1024],
      componentFullPath[1024];
  uint8_t isWriter, isSelectable;
  char request[1024];
  uint8_t level;
};
struct vssQryManagedCapacityReq_t {
  uint16_t type;
};
struct vssQryManagedCapacityResp_t {
  char volumeName[1025];
  uint32_t volCapacityHi, volCapacityLo;
};

int iccuPackBackQry(unsigned char* verb, const backQryReq_t* req);
int iccuUnpackBackQryResp(const unsigned char* verb, backQryResp_t* out);
int iccuPackVssQryComponents(unsigned char* verb, const vssQryComponentsReq_t* req);
int iccuUnpackVssQryComponentsResp(const unsigned char* verb, vssQryComponentsResp_t* out);
int iccuPackVssQryManagedCapacity(unsigned char* verb, const vssQryManagedCapacityReq_t* req);
int iccuUnpackVssQryManagedCapacityResp(const unsigned char* verb, vssQryManagedCapacityResp_t* out);

// ---- Virtual-machine queries and the guest scan -----------------------------------------

struct vmInfoQryReq_t {
  uint16_t stVersion;
  int32_t dmVerify;
  int32_t iscsi;
};
struct vmInfoQryResp_t {
  int16_t statusWord;  // the end-of-transaction reason, set by the exchange
  char vmName[1025], vmDisplayName[1025], vmHostName[129], vmHostServer[1025], vmID[39], status[1025],
      vmToolState[129];
  uint32_t connectionHostVersion, actualHostVersion, toolsVersion;
  char errorLogLocationWin[1280], errorLogLocationLnx[1280], dmComputerNameWin[256], dmComputerNameLnx[256],
      dmPlatformWin[256], dmPlatformLnx[256], dmverifyStatusLnx[256], dmverifyMessageLnx[256];
  uint32_t dmverifyRClnx;
  char iscsiInitiatorNameWin[256], iscsiStatusWin[256];
  uint32_t iscsiRCWin;
  char iscsiInitiatorNameLnx[256], iscsiStatusLnx[256];
  uint32_t iscsiRCLnx;
  char errorMessage[1001];
};
struct vappInfoQryReq_t {
  uint16_t stVersion;
  int32_t dmVerify;
};
struct vappInfoQryResp_t {
  uint16_t stVersion;
  char vappName[1025];
};
struct fileLevelRestoreQryReq_t {
  uint16_t stVersion;
};
struct fileLevelRestoreQryResp_t {
  uint16_t stVersion;
  uint32_t uiMountID;
  char dateStart[1025], dateSnapShot[1025], vmName[1025], hostName[129], hostIP[129], exportParameter[1025],
      mountTag[129], vmOsType[1025];
  uint8_t numberOfMountPoints;
  char mountPointInfo[10001];
};
struct vmInstantInfoQryReq_t {
  uint16_t stVersion;
  char restoreType[1025];
  char vmName[1025];
};
struct vmInstantInfoQryResp_t {
  uint16_t stVersion;
  char vmName[1025], vmDisplayName[1025], vmHostName[129], restoreType[1025], restStartDate[1025],
      vMotionTaskStatus[1025];
  uint8_t powerstatus, numberOfDisks;
  char diskInfo[10001];
};
struct guestInfoQryReq_t {
  uint16_t stVersion;
  char guestName[1025];
};
struct guestInfoQryResp_t {
  uint16_t stVersion;
  char vmName[1025], vmDisplayName[1025], vmHostName[129], vmHostServer[1025], vmID[39], status[1025],
      vmToolState[129], SQLversion[129], ExchangeVersion[129], errorMessage[1025];
  uint32_t connectionHostVersion, actualHostVersion, toolsVersion;
};
// The two protected fields hold the link's cipher bytes of the user and the password.
enum : unsigned { IC_SCAN_FIELD = 65, IC_SCAN_CIPHER = 256 };
struct startScanReq_t {
  uint16_t stVersion;
  uint16_t userLength;
  uint16_t passwordLength;
  char scanDomainName[256];
  unsigned char domainPasswordUser[IC_SCAN_CIPHER];
  unsigned char scanDomainPassword[IC_SCAN_CIPHER];
};
struct startScanResp_t {
  uint16_t stVersion;
  char scanToken[258];
  uint32_t scanTokenSize;  // set by the caller: the usable bytes of scanToken
  int32_t returnCode;
};

int iccuPackVmInfoQry(unsigned char* verb, const vmInfoQryReq_t* req);
int iccuUnpackVmInfoQryResp(const unsigned char* verb, vmInfoQryResp_t* out);
int iccuPackVappInfoQry(unsigned char* verb, const vappInfoQryReq_t* req);
int iccuUnpackVappInfoQryResp(const unsigned char* verb, vappInfoQryResp_t* out);
int iccuPackFileLevelRestoreQry(unsigned char* verb, const fileLevelRestoreQryReq_t* req);
int iccuUnpackFileLevelRestoreQryResp(const unsigned char* verb, fileLevelRestoreQryResp_t* out);
// The file-level restore of a virtual machine is not offered by this client: both
// return -1 at once and touch nothing.
int iccuHandleVMFileLevelRestore(void* data, void* data2, Sess_o* session);
int iccuUnpackVMFileLevelRestoreResp(const unsigned char* data, void* data2, int flag);
int iccuPackVmInstantInfoQry(unsigned char* verb, const vmInstantInfoQryReq_t* req);
int iccuUnpackVmInstantInfoQryResp(const unsigned char* verb, vmInstantInfoQryResp_t* out);
int iccuPackGuestInfoQry(unsigned char* verb, const guestInfoQryReq_t* req);
int iccuUnpackGuestInfoQryResp(const unsigned char* verb, guestInfoQryResp_t* out);
int iccuPackStartScan(unsigned char* verb, const startScanReq_t* req);
// Checked: 113 for a null verb or a verbVersion other than 1 (nothing read), 136 for a
// token outside the verb or longer than scanTokenSize.
int iccuUnpackStartScanResp(const unsigned char* verb, startScanResp_t* out);

// ---- Configuration queries ---------------------------------------------------------------

// passwd travels as the link's cipher bytes of the password (passwdLength bytes, a
// binary field), never as text.
int iccuPackQryCfg(unsigned char* verb, uint8_t appType, uint8_t qryType, int32_t qryObjectId, const char* fileName,
                   uint32_t fileChkSum, const char* svrName, const char* usrName, const unsigned char* passwd,
                   uint32_t passwdLength, uint8_t hwType,
                   const char* secSvrName, const char* csInstallDir, const char* javaHomeDir, const char* csPortNum,
                   int32_t csTimeOut, int32_t csCopyRate);
int iccuUnpackQryCfg(const unsigned char* verb, uint8_t* appType, uint8_t* qryType, int32_t* qryObjectId,
                     char* fileName, unsigned fileNameSize, uint32_t* fileChkSum, char* svrName, unsigned svrNameSize,
                     char* usrName, unsigned usrNameSize, unsigned char* passwd, uint32_t* passwdLength,
                     uint8_t* hwType,
                     char* secSvrName, unsigned secSvrNameSize, char* csInstallDir, unsigned csInstallDirSize,
                     char* javaHomeDir, unsigned javaHomeDirSize, char* csPortNum, unsigned csPortNumSize,
                     int32_t* csTimeOut, int32_t* csCopyRate);
int iccuPackQryCfgFSResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, int32_t numRawLV,
                         int32_t numFS, uint32_t fsBitMap, uint32_t vmBitMap, const char* appPath,
                         const char* appLogPath, int16_t agentRC, int16_t agentReason, int32_t sqlCode,
                         const char* sqlState, const char* sqlMessage, uint32_t blobLength, const unsigned char* blob);
// *blobLength: the blob buffer's capacity in, the copied length out.
int iccuUnpackQryCfgFSResp(const unsigned char* verb, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum,
                           int32_t* numRawLV, int32_t* numFS, uint32_t* fsBitMap, uint32_t* vmBitMap, char* appPath,
                           unsigned appPathSize, char* appLogPath, unsigned appLogPathSize, int16_t* agentRC,
                           int16_t* agentReason, int32_t* sqlCode, char* sqlState, unsigned sqlStateSize,
                           char* sqlMessage, unsigned sqlMessageSize, uint32_t* blobLength, unsigned char* blob);
int iccuPackQryCfgHWResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, int isLogOverLap,
                         int isAppOverLap, uint16_t hwType, const char* hwVersion, const char* multiPathVers,
                         int16_t agentRC, const char* hdwMessage);
int iccuUnpackQryCfgHWResp(const unsigned char* verb, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum,
                           int32_t* isLogOverLap, int32_t* isAppOverLap, uint16_t* hwType, char* hwVersion,
                           unsigned hwVersionSize, char* multiPathVers, unsigned multiPathVersSize, int16_t* agentRC,
                           char* hdwMessage, unsigned hdwMessageSize);

// ---- Perform action and its answers --------------------------------------------------------

int iccuPackPerformAction(unsigned char* verb, uint8_t appType, uint8_t actionType, const char* fileName,
                          uint32_t fileChkSum, uint32_t dataLength, const unsigned char* data);
int iccuUnpackPerformAction(const unsigned char* verb, uint8_t* appType, uint8_t* actionType, char* fileName,
                            unsigned fileNameSize, uint32_t* fileChkSum, uint32_t* dataLength, unsigned char* data);
int iccuPackPerformActionResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, int16_t agentRC,
                              const char* agentErrMsg);
// Checked: 113 for a null verb, another code or a verbVersion other than 1; 136.
int iccuUnpackPerformActionResp(const unsigned char* verb, char* fileName, unsigned fileNameSize,
                                uint32_t* fileChkSum, int16_t* agentRC, char* agentErrMsg, unsigned agentErrMsgSize);
int iccuPackPerformActionOrxResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, int16_t agentRC,
                                 int16_t agentReason, int32_t sqlCode, const char* sqlState, const char* sqlMessage);
int iccuUnpackPerformActionOrxResp(const unsigned char* verb, char* fileName, unsigned fileNameSize,
                                   uint32_t* fileChkSum, int16_t* agentRC, int16_t* agentReason, int32_t* sqlCode,
                                   char* sqlState, unsigned sqlStateSize, char* sqlMessage, unsigned sqlMessageSize);
int iccuPackPerformActionLunResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum,
                                 const unsigned char* blob, uint32_t blobLength);
int iccuUnpackPerformActionLunResp(const unsigned char* verb, char* fileName, unsigned fileNameSize,
                                   uint32_t* fileChkSum, unsigned char* blob, uint32_t* blobLength);
int iccuPackInitSnapResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, uint32_t snapHandle,
                         int16_t agentRC, const char* agentErrMsg);
// Checked, as iccuUnpackPerformActionResp.
int iccuUnpackInitSnapResp(const unsigned char* verb, char* fileName, unsigned fileNameSize, uint32_t* fileChkSum,
                           uint32_t* snapHandle, int16_t* agentRC, char* agentErrMsg, unsigned agentErrMsgSize);
int iccuPackPerformActionHwResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, uint16_t hwType,
                                int16_t agentRC, int16_t agentReason, const char* hwMessage);
int iccuUnpackPerformActionHwResp(const unsigned char* verb, char* fileName, unsigned fileNameSize,
                                  uint32_t* fileChkSum, uint16_t* hwType, int16_t* agentRC, int16_t* agentReason,
                                  char* hwMessage, unsigned hwMessageSize);
int iccuPackPerformActionVmResp(unsigned char* verb, const char* fileName, uint32_t fileChkSum, int16_t agentRC,
                                int16_t agentReason, const char* vmMessage, const unsigned char* lvBlob,
                                uint32_t lvLength, uint32_t lvCount, const unsigned char* pvBlob, uint32_t pvLength,
                                uint32_t pvCount, const unsigned char* logBlob, uint32_t logLength,
                                uint32_t logCount);
int iccuUnpackPerformActionVmResp(const unsigned char* verb, char* fileName, unsigned fileNameSize,
                                  uint32_t* fileChkSum, int16_t* agentRC, int16_t* agentReason, char* vmMessage,
                                  unsigned vmMessageSize, unsigned char* lvBlob, uint32_t* lvLength,
                                  uint32_t* lvCount, unsigned char* pvBlob, uint32_t* pvLength, uint32_t* pvCount,
                                  unsigned char* logBlob, uint32_t* logLength, uint32_t* logCount);
