/* Records of the client API library.  An application lays these out itself and passes
   pointers to them, so every field, width and place is fixed: natural alignment, texts
   with room for their terminator, and each size and offset pinned below.  A record that
   begins with stVersion is read and written only as far as the caller's version reaches. */
#ifndef ZORAPITYPES_H
#define ZORAPITYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZOR_API_ASSERT(cond, what) static_assert(cond, what)
extern "C" {
#else
#define ZOR_API_ASSERT(cond, what) _Static_assert(cond, what)
#endif

typedef uint32_t kvtUint32_t;
typedef int16_t kvtInt16_t;
typedef uint32_t zorUint32_t;

/* The number of a session. */
typedef uint32_t kvtHandle;
typedef uint32_t zorHandle;

typedef int32_t zorBool_t;
#define bFalse 0
#define bTrue 1

/* A 64-bit number as two halves, hi first: hi * 2^32 + lo. */
typedef struct {
  uint32_t hi;
  uint32_t lo;
} dsStruct64_t;

/* A date; the year in host byte order. */
typedef struct {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
} zorDate;

#define ZOR_MAX_FSNAME_LENGTH 1024
#define ZOR_MAX_HL_LENGTH 1024
#define ZOR_MAX_LL_LENGTH 256
#define ZOR_MAX_FULLPATH_LENGTH (ZOR_MAX_FSNAME_LENGTH + ZOR_MAX_HL_LENGTH + ZOR_MAX_LL_LENGTH)
#define ZOR_MAX_OWNER_LENGTH 64
#define ZOR_MAX_NODE_LENGTH 64
#define ZOR_MAX_VERIFIER_LENGTH 64
#define ZOR_MAX_PSWD_LENGTH 64
#define ZOR_MAX_SERVERNAME_LENGTH 64
#define ZOR_MAX_PLATFORM_LENGTH 16
#define ZOR_MAX_SRVPLATFORM_LENGTH 32
#define ZOR_MAX_DOMAIN_LENGTH 30
#define ZOR_MAX_PSET_LENGTH 30
#define ZOR_MAX_MC_LENGTH 30
#define ZOR_MAX_MC_DESCR_LENGTH 256
#define ZOR_MAX_DESCR_LENGTH 255
#define ZOR_MAX_OBJINFO_LENGTH 256
#define ZOR_PATH_MAX 1279
#define ZOR_NAME_MAX 255
#define ZOR_MAX_OPTNAME_LENGTH 1023
#define ZOR_MAX_COMMADDR_LENGTH 1023
#define ZOR_MAX_AUTHDATA_LENGTH 64
#define ZOR_MAX_RC_MSG_LENGTH 1023

/* Object types. */
#define ZOR_OBJ_FILE 0x01
#define ZOR_OBJ_DIRECTORY 0x02
#define ZOR_OBJ_RESERVED1 0x04
#define ZOR_OBJ_RESERVED2 0x05
#define ZOR_OBJ_RESERVED3 0x06
#define ZOR_OBJ_WILDCARD 0xFE
#define ZOR_OBJ_ANY_TYPE 0xFF

/* The library's own level. */
#define ZOR_API_VERSION 7
#define ZOR_API_RELEASE 1
#define ZOR_API_LEVEL 1
#define ZOR_API_SUBLEVEL 0

/* ---- Shared records ---------------------------------------------------------------- */

typedef struct {
  char fs[ZOR_MAX_FSNAME_LENGTH + 1];
  char hl[ZOR_MAX_HL_LENGTH + 1];
  char ll[ZOR_MAX_LL_LENGTH + 1];
  uint8_t objType;
  char dirDelimiter; /* written by the library from the session's delimiter */
} kvtObjName;

typedef struct {
  char fs[ZOR_MAX_FSNAME_LENGTH + 1];
  char hl[ZOR_MAX_HL_LENGTH + 1];
  char ll[ZOR_MAX_LL_LENGTH + 1];
  uint8_t objType;
} S_zorObjName;

#define kvtObjAttrVersion 4
typedef struct {
  uint16_t stVersion;
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  dsStruct64_t sizeEst;
  zorBool_t objCompressed;
  uint16_t objInfoLen;
  char* objInfo;
  char* mcnameP;
  int32_t compressOw;       /* version 3 */
  int32_t compressAlwaysOw; /* version 3 */
  zorBool_t disableDeduplication; /* version 4 */
} kvtObjAttr;

#define zorObjAttrVersion 3
typedef struct {
  uint16_t stVersion;
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  dsStruct64_t sizeEst;
  zorBool_t objCompressed;
  uint16_t objInfoLen;
  char* objInfo;
  char* mcnameP;
  zorBool_t disableDeduplication; /* version 3 */
} zorObjAttr;

#define DataBlkVersion 3
typedef struct {
  uint16_t stVersion;
  uint32_t bufferLen;
  uint32_t numBytes;
  char* bufferPtr;
  uint32_t numBytesCompressed; /* version 2 */
  uint16_t networkDelay;       /* version 3 */
} DataBlk;

typedef struct {
  uint16_t version;
  uint16_t release;
  uint16_t level;
} zorApiVersion;

#define kvtApiVersionExVersion 2
typedef struct {
  uint16_t stVersion;
  uint16_t version;
  uint16_t release;
  uint16_t level;
  uint16_t subLevel;
  uint32_t extFlag; /* version 2 */
} kvtApiVersionEx;
typedef kvtApiVersionEx zorApiVersionEx;

/* ---- Set-up ----------------------------------------------------------------------- */

#define kvtEnvSetUpVersion 4
typedef struct {
  uint16_t stVersion;
  char zoriDir[ZOR_PATH_MAX + 1];
  char zoriConfig[ZOR_PATH_MAX + 1];
  char zoriLog[ZOR_PATH_MAX + 1];
  char** argv;
  char logName[ZOR_NAME_MAX + 1]; /* version 2 */
  zorBool_t caseSensitive;        /* version 3 */
  zorBool_t setUpAgain;           /* version 4 */
} kvtEnvSetUp;
typedef kvtEnvSetUp zorEnvSetUp;

/* ---- Session start ---------------------------------------------------------------- */

#define kvtAppVersionVersion 1
typedef struct {
  uint16_t stVersion;
  uint16_t applicationVersion;
  uint16_t applicationRelease;
  uint16_t applicationLevel;
  uint16_t applicationSubLevel;
} kvtAppVersion;

#define kvtInitExInVersion 5
typedef struct {
  uint16_t stVersion;
  kvtApiVersionEx* callerApiVersion;
  char* nodeName;
  char* ownerName;
  char* password;
  char* userName;
  char* userPassword;
  char* applType;
  char* configfile;
  char* options;
  char dirDelimiter;
  zorBool_t useUnicode;
  zorBool_t crossPlatform;
  zorBool_t runAsService;      /* version 3 */
  zorBool_t encryptKeyEnabled; /* version 4 */
  char* encryptionPassword;    /* version 4 */
  zorBool_t useKvtBuffers;     /* version 4 */
  uint8_t numKvtBuffers;       /* version 4 */
  kvtAppVersion* appVersion;   /* version 5 */
} kvtInitExIn_t;

#define kvtInitExOutVersion 3
typedef struct {
  uint16_t stVersion;
  uint16_t authorityInfo;
  uint16_t infoCode;                                /* version 2 */
  char serverName[ZOR_MAX_SERVERNAME_LENGTH + 1];   /* version 2 */
  uint16_t serverVer;                               /* version 2 */
  uint16_t serverRel;
  uint16_t serverLev;
  uint16_t serverSubLev;
  zorBool_t connectedToReplica;                     /* version 3 */
  char replServerName[ZOR_MAX_SERVERNAME_LENGTH + 1]; /* version 3 */
  char homeServerName[ZOR_MAX_SERVERNAME_LENGTH + 1]; /* version 3 */
} kvtInitExOut_t;

/* The older records of zorInitEx: the same places; version 1 ends before dirDelimiter. */
typedef kvtInitExIn_t zorInitExIn_t;
typedef kvtInitExOut_t zorInitExOut_t;

typedef struct {
  uint16_t stVersion;
  char* nodeName;
  char* ownerName;
  char* reserved1;
  char* userName;
  char* reserved2;
  char* applType;
  char* configfile;
  char* options;
  char dirDelimiter;
  zorBool_t useUnicode;
  zorBool_t crossPlatform;
} kvtSignOnIn_t;

typedef struct {
  uint16_t stVersion;
  uint16_t authorityInfo;
} kvtSignOnOut_t;

typedef struct {
  uint16_t stVersion;
  uint8_t authData[ZOR_MAX_AUTHDATA_LENGTH];
  uint64_t authDataLen;
  uint8_t authData2[ZOR_MAX_AUTHDATA_LENGTH];
  uint64_t authData2Len;
  zorBool_t legacyAuth;
} kvtSignOnAuthExIn_t;

typedef struct {
  uint16_t stVersion;
  uint8_t authData[ZOR_MAX_AUTHDATA_LENGTH];
  uint64_t authDataLen;
  uint8_t authData2[ZOR_MAX_AUTHDATA_LENGTH];
  uint64_t authData2Len;
  int16_t rc;
} kvtSignOnAuthExOut_t;

typedef struct {
  uint16_t stVersion;
  zorBool_t legacyAuth;
  uint8_t authData[ZOR_MAX_AUTHDATA_LENGTH];
  uint64_t authDataLen;
  uint8_t authData2[ZOR_MAX_AUTHDATA_LENGTH];
  uint64_t authData2Len;
} kvtSoAuthResultIn_t;

typedef struct {
  uint16_t stVersion;
  uint16_t reason;
  uint16_t result;
  uint8_t date1[8]; /* wire dates: year big-endian, month, day, hour, minute, second */
  uint8_t date2[8];
} kvtSoAuthResultOut_t;

typedef struct {
  uint16_t stVersion;
  char* nodeName;
  uint8_t skipSignOn;
} kvtBeginVerifierUpdateIn_t;

typedef struct {
  uint16_t stVersion;
  uint8_t verifier[ZOR_MAX_VERIFIER_LENGTH];
  uint64_t verifierLen;
  uint8_t verifier2[ZOR_MAX_VERIFIER_LENGTH];
  uint64_t verifier2Len;
} kvtVerifierUpdateIn_t;

typedef struct {
  uint16_t stVersion;
} kvtVerifierUpdateOut_t;

/* ---- Options ---------------------------------------------------------------------- */

#define kvtCliOptionsVersion 1
typedef struct {
  uint16_t stVersion;
  char zoriDir[ZOR_PATH_MAX + 1];
  char zoriConfig[ZOR_PATH_MAX + 1];
  char serverName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  int16_t commMethod;
  char commAddress[ZOR_MAX_COMMADDR_LENGTH + 1];
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  zorBool_t compression;
  zorBool_t compressAlways;
  zorBool_t passwordAccess;
} kvtCliOptions;

typedef struct {
  char zoriDir[ZOR_PATH_MAX + 1];
  char zoriConfig[ZOR_PATH_MAX + 1];
  char serverName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  int16_t commMethod;
  char commAddress[ZOR_MAX_COMMADDR_LENGTH + 1];
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  zorBool_t compression;
  zorBool_t compressAlways;
  zorBool_t passwordAccess;
} zorCliOptions;

#define kvtQryOptionDataVersion 1
typedef struct {
  uint16_t stVersion;
  char optName[ZOR_MAX_OPTNAME_LENGTH + 1];
} kvtQryOptionData;

/* The answer of the option query in the caller's DataBlk buffer. */
typedef struct {
  uint16_t stVersion;
  char value[ZOR_PATH_MAX + 1];
} kvtQryRespOptionData;

/* ---- Session information ---------------------------------------------------------- */

#define kvtSessInfoVersion 6
#define ZOR_FAILOVER_NONE 0
#define ZOR_FAILOVER_CONFIGURED 1
#define ZOR_FAILOVER_CONNECTED 2
typedef struct {
  uint16_t stVersion;
  char srvHostName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  uint16_t srvPort;
  zorDate srvSignOnDate;
  char srvPlatform[ZOR_MAX_SRVPLATFORM_LENGTH + 1];
  uint16_t serverVer;
  uint16_t serverRel;
  uint16_t serverLev;
  uint16_t serverSubLev;
  char clientPlatform[ZOR_MAX_PLATFORM_LENGTH + 1];
  char fsDelimiter;
  char nameDelimiter;
  uint8_t srvCompressRule;
  uint8_t archDeleteAllowed;
  uint8_t backDeleteAllowed;
  uint32_t txnByteLimit;
  uint16_t txnGroupMax;
  char signedOnNode[ZOR_MAX_NODE_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  char reservedText[ZOR_PATH_MAX + 1];
  uint8_t reservedFlag;
  char policyDomain[ZOR_MAX_DOMAIN_LENGTH + 1];
  char policySet[ZOR_MAX_PSET_LENGTH + 1];
  zorDate policySetActivated;
  char defaultMgmtClass[ZOR_MAX_MC_LENGTH + 1];
  uint16_t backupGrace;
  uint16_t archiveGrace;
  char serverName[ZOR_MAX_SERVERNAME_LENGTH + 1];     /* version 2 */
  zorBool_t retentionProtection;                      /* version 3 */
  uint64_t txnByteLimit64;                            /* version 4 */
  zorBool_t lanFree;                                  /* version 4 */
  zorBool_t clientDedup;                              /* version 4 */
  char actingForNode[ZOR_MAX_NODE_LENGTH + 1];        /* version 5 */
  uint32_t failOverState;                             /* version 6 */
  char replServerName[ZOR_MAX_SERVERNAME_LENGTH + 1]; /* version 6 */
  char homeServerName[ZOR_MAX_SERVERNAME_LENGTH + 1]; /* version 6 */
  char replServerHost[ZOR_MAX_SERVERNAME_LENGTH + 1]; /* version 6 */
  uint32_t replServerPort;                            /* version 6 */
} kvtSessInfo;

#define zorSessInfoVersion 6
typedef struct {
  uint16_t stVersion;
  char srvHostName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  uint16_t srvPort;
  zorDate srvSignOnDate;
  char srvPlatform[ZOR_MAX_SRVPLATFORM_LENGTH + 1];
  uint16_t serverVer;
  uint16_t serverRel;
  uint16_t serverLev;
  uint16_t serverSubLev;
  char clientPlatform[ZOR_MAX_PLATFORM_LENGTH + 1];
  char fsDelimiter;
  char nameDelimiter;
  uint8_t srvCompressRule;
  uint8_t archDeleteAllowed;
  uint8_t backDeleteAllowed;
  uint32_t txnByteLimit;
  uint16_t txnGroupMax;
  char signedOnNode[ZOR_MAX_NODE_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  char reservedText[ZOR_PATH_MAX + 1];
  uint8_t reservedFlag;
  char policyDomain[ZOR_MAX_DOMAIN_LENGTH + 1];
  char policySet[ZOR_MAX_PSET_LENGTH + 1];
  zorDate policySetActivated;
  char defaultMgmtClass[ZOR_MAX_MC_LENGTH + 1];
  uint16_t backupGrace;
  uint16_t archiveGrace;
  char serverName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  zorBool_t retentionProtection;
  dsStruct64_t txnByteLimit64;
  zorBool_t lanFree;
  zorBool_t clientDedup;
  char actingForNode[ZOR_MAX_NODE_LENGTH + 1];
  uint32_t failOverState;
  char replServerName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  char homeServerName[ZOR_MAX_SERVERNAME_LENGTH + 1];
  char replServerHost[ZOR_MAX_SERVERNAME_LENGTH + 1];
  uint32_t replServerPort;
} zorSessInfo;

/* ---- Messages and trace ----------------------------------------------------------- */

typedef struct {
  uint16_t stVersion;
  zorHandle zorHandle;
  int16_t rc;
  uint8_t english; /* 1 English, 0 the locale's language */
} zorRCMsgExIn_t;

typedef struct {
  uint16_t stVersion;
  char* msg; /* the caller's buffer of ZOR_MAX_RC_MSG_LENGTH + 1 bytes */
} zorRCMsgExOut_t;

typedef struct {
  uint16_t stVersion;
  kvtHandle handle;
  char* traceText;
  uint8_t writeFlag;
} kvtTraceExIn_t;

#define ZOR_TRACE_OPEN 1
#define ZOR_TRACE_CLOSE 2
#define ZOR_TRACE_ENABLE 3
typedef struct {
  uint16_t stVersion;
  uint8_t traceOp;
  char* traceFile;
  char* traceFlags;
} kvtTraceOpsIn_t;

/* ---- Queries ---------------------------------------------------------------------- */

typedef enum {
  qtArchive = 0,
  qtKvtBackup = 1,
  qtActiveBackup = 2,
  qtFilespace = 3,
  qtMC = 4,
  qtAuthNodes = 5,
  qtRemoteFS = 6,
  qtRemoteProcess = 7,
  qtOption = 8,
  qtKvtBackupGroups = 9,
  qtKvtOpenGroups = 10,
  qtTocBackup = 11,
  qtProxyNodeAuth = 12,
  qtProxyNodePeer = 13,
  qtBackupSet = 14,
  qtFSinBackupSet = 15,
  qtPlatRel = 16
} kvtQueryType;

/* ---- Filespaces ------------------------------------------------------------------- */

#define ZOR_MAX_FSTYPE_LENGTH 32
#define ZOR_MAX_FSINFO_LENGTH 500
#define ZOR_MAX_REG_FSINFO_LENGTH 480

typedef struct {
  uint16_t fsInfoLength;
  char fsInfo[ZOR_MAX_FSINFO_LENGTH];
} kvtFSAttr;

#define kvtRegFSDataVersion 1
typedef struct {
  uint16_t stVersion;
  char* fsName;
  char* fsType;
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  kvtFSAttr fsAttr;
} kvtRegFSData;

/* Update actions of kvtUpdateFS. */
#define ZOR_FSUPD_FSTYPE 0x02
#define ZOR_FSUPD_FSINFO 0x04
#define ZOR_FSUPD_BACKSTARTDATE 0x08
#define ZOR_FSUPD_BACKCOMPLETEDATE 0x10
#define ZOR_FSUPD_OCCUPANCY 0x20
#define ZOR_FSUPD_CAPACITY 0x40
#define ZOR_FSUPD_RESERVED1 0x100
#define ZOR_FSUPD_ENTITY 0x100000
#define ZOR_FSUPD_PROTECTSIZE 0x200000
#define ZOR_FSUPD_MASK 0x30017E

#define kvtFSUpdVersion 2
typedef struct {
  uint16_t stVersion;
  char* fsType;
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  kvtFSAttr fsAttr;
  char* entityName;          /* version 2 */
  char* entityType;          /* version 2 */
  char* parentName;          /* version 2 */
  uint32_t entityInfoBitMap; /* version 2 */
  dsStruct64_t protectSize;  /* version 2 */
} kvtFSUpd;

/* Repositories of kvtDeleteFS. */
#define ZOR_REPOS_BACKUP 1
#define ZOR_REPOS_ARCHIVE 10
#define ZOR_REPOS_ALL 11

#define kvtQryFSDataVersion 1
typedef struct {
  uint16_t stVersion;
  char* fsName;
} kvtQryFSData;

/* The filespace response in the caller's DataBlk buffer; its stVersion (set by the
   caller) decides its size: 1580 (1), 1596 (2), 1604 (3), 1680 (4 and later, version 4
   filled up to fsID and needing 1672 bytes). */
#define kvtQryRespFSDataVersion 5
typedef struct {
  uint16_t stVersion;
  char fsName[ZOR_MAX_FSNAME_LENGTH + 1];
  char fsType[ZOR_MAX_FSTYPE_LENGTH + 1];
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  uint16_t fsInfoLength;
  char fsInfo[ZOR_MAX_FSINFO_LENGTH];
  char reserved1[2];          /* the dates begin at byte 1580 */
  zorDate backStartDate;      /* version 2 */
  zorDate backCompleteDate;   /* version 2 */
  zorDate incrImageDate;      /* version 3 */
  zorBool_t isUnicode;        /* version 4 */
  uint32_t fsID;              /* version 4 */
  zorDate deletionDate;       /* version 5 */
  zorDate localBackStoreDate; /* version 5 */
  zorDate lastReplStartDate;  /* version 5: the six replication dates */
  zorDate lastReplCmpltDate;
  zorDate lastBackOpDate;
  zorDate lastArchOpDate;
  zorDate lastSpMgOpDate;
  zorDate localArchStoreDate;
  uint32_t failOverWriteDelay; /* version 5 */
} kvtQryRespFSData;

#define ZOR_FSRESP_V1_SIZE 1580
#define ZOR_FSRESP_V2_SIZE 1596
#define ZOR_FSRESP_V3_SIZE 1604
#define ZOR_FSRESP_V4_NEEDED 1672
#define ZOR_FSRESP_V5_SIZE 1680

/* ---- Binding and transactions ----------------------------------------------------- */

typedef enum {
  stBackup = 0,
  stArchive = 1,
  stBackupMountWait = 2,
  stArchiveMountWait = 3
} kvtSendType;

#define kvtBindMCResultVersion 1
typedef struct {
  uint16_t stVersion;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  zorBool_t hasBackupCG;
  zorBool_t hasArchiveCG;
  char backupDestination[ZOR_MAX_MC_LENGTH + 1];
  char archiveDestination[ZOR_MAX_MC_LENGTH + 1];
} kvtBindMCResult;

/* Votes of the end of a transaction. */
#define ZOR_VOTE_COMMIT 1
#define ZOR_VOTE_ABORT 2

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint8_t vote;
} kvtEndTxnExIn_t;

typedef struct {
  uint16_t stVersion;
  uint16_t reason;
  dsStruct64_t groupLeaderObjId;
  uint8_t deferredVote;
  uint16_t deferredReason;
} kvtEndTxnExOut_t;

/* ---- Sending ---------------------------------------------------------------------- */

#define kvtSendArchiveDataVersion 1
typedef struct {
  uint16_t stVersion;
  char* descr; /* the archive description, at most 255 characters */
} kvtSendArchiveData;

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
} kvtEndSendObjExIn_t;

#define kvtEndSendObjExOutVersion 3
typedef struct {
  uint16_t stVersion;
  dsStruct64_t totalBytesSent;
  zorBool_t objCompressed;
  dsStruct64_t totalCompressSize;
  dsStruct64_t totalLFBytesSent;
  uint8_t encryptionType;      /* version 2 */
  zorBool_t objDeduplicated;   /* version 3 */
  dsStruct64_t totalDedupSize; /* version 3 */
} kvtEndSendObjExOut_t;

/* ---- Deleting objects ------------------------------------------------------------- */

typedef enum {
  dtArchive = 0,
  dtBackup = 1,
  dtBackupID = 2
} kvtDelType;

typedef struct {
  uint16_t stVersion;
  dsStruct64_t objId;
} delArch;

typedef struct {
  uint16_t stVersion;
  kvtObjName* objNameP;
  uint32_t copyGroup;
} delBack;

typedef struct {
  uint16_t stVersion;
  dsStruct64_t objId;
} delBackID;

#define delInfoVersion 1
typedef union {
  delBack backInfo;
  delArch archInfo;
  delBackID backIDInfo;
} kvtDelInfo;

/* ---- Renaming objects ------------------------------------------------------------- */

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint8_t repository; /* ZOR_REPOS_BACKUP_OBJ: every backup version of the name; else one archive copy */
  kvtObjName* objNameP;
  char newHl[ZOR_MAX_HL_LENGTH + 1];
  char newLl[ZOR_MAX_LL_LENGTH + 1];
  zorBool_t merge;
  dsStruct64_t objId;
} kvtRenameIn_t;

typedef struct {
  uint16_t stVersion;
} kvtRenameOut_t;

#define ZOR_REPOS_BACKUP_OBJ 11

/* ---- Retention events ------------------------------------------------------------- */

#define ZOR_EVENT_ACTIVATE_RETENTION 0
#define ZOR_EVENT_HOLD 1
#define ZOR_EVENT_RELEASE 2

typedef struct {
  uint16_t stVersion;
  uint32_t numObjId;
  dsStruct64_t* objId;
} kvtObjList;

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint32_t eventType;
  kvtObjList objList;
} kvtRetentionEventIn_t;

typedef struct {
  uint16_t stVersion;
} kvtRetentionEventOut_t;

/* ---- Logical groups --------------------------------------------------------------- */

#define ZOR_GROUPTYPE_NONE 0
#define ZOR_GROUPTYPE_DELTA 1
#define ZOR_GROUPTYPE_PEER 2
#define ZOR_GROUPTYPE_IMAGEDELTA 3
#define ZOR_GROUPTYPE_ATTR 4

#define ZOR_GROUP_OPEN 2
#define ZOR_GROUP_CLOSE 3
#define ZOR_GROUP_ADD 4
#define ZOR_GROUP_ASSIGNTO 5
#define ZOR_GROUP_REMOVE 6

typedef struct {
  uint16_t stVersion;
  uint32_t numObjId;
  dsStruct64_t* objId;
  void* reserved;
} kvtMemberObjList;

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint8_t groupType;
  uint8_t actionType;
  uint8_t memberType;
  dsStruct64_t leaderObjId;
  char* uniqueGroupTag;
  kvtObjName* objNameP;
  kvtMemberObjList memberObjList;
} kvtGroupHandlerIn_t;

typedef struct {
  uint16_t stVersion;
} kvtGroupHandlerOut_t;

/* ---- Object, class, group and proxy-node queries ---------------------------------- */

/* A 160-bit number as five words, the most significant first (the common code's own
   definition is the same record). */
#ifndef ZOR_DSUINT160_T
#define ZOR_DSUINT160_T
typedef struct dsUint160_t {
  uint32_t part[5];
} dsUint160_t;
#endif

#define kvtQryArchiveDataVersion 1
typedef struct {
  uint16_t stVersion;
  kvtObjName* objName;
  char* owner;
  zorDate insDateLower; /* year 0: no lower bound */
  zorDate insDateUpper; /* year 65535: no upper bound */
  zorDate expDateLower;
  zorDate expDateUpper;
  char* descr;
} kvtQryArchiveData;

/* Object states of a backup query. */
#define ZOR_ACTIVE 0x01
#define ZOR_INACTIVE 0x02
#define ZOR_ANY_MATCH 0xFF

#define kvtQryBackupDataVersion 3
typedef struct {
  uint16_t stVersion;
  kvtObjName* objName;
  char* owner;
  uint8_t objState;
  zorDate pitDate;      /* year 0: no point in time */
  uint32_t tocSetToken; /* version 3 */
  uint32_t fsIdInToc;   /* version 3 */
} kvtQryBackupData;

#define kvtQryABackupDataVersion 1
typedef struct {
  uint16_t stVersion;
  kvtObjName* objName;
} kvtQryABackupData;

#define kvtQryBackupGroupsVersion 3
typedef struct {
  uint16_t stVersion;
  uint8_t groupType;
  char* fsName;
  char* owner;
  dsStruct64_t groupLeaderObjId;
  uint8_t objType;
  uint32_t tocSetToken;     /* version 2 */
  uint32_t fsIdInToc;       /* version 2 */
  zorBool_t noRestoreOrder; /* version 3 */
  zorBool_t noGroupInfo;    /* version 3 */
} kvtQryBackupGroups;

#define kvtQryProxyNodeDataVersion 1
typedef struct {
  uint16_t stVersion;
  char* targetNodeName; /* the peers of this node (peer query only) */
} kvtQryProxyNodeData;

#define kvtQryMCDataVersion 1
typedef struct {
  uint16_t stVersion;
  char* mcName; /* one class, or empty for all; upper-cased in place */
  zorBool_t mcDetail;
} kvtQryMCData;

#define kvtQryRespArchiveDataVersion 6
typedef struct {
  uint16_t stVersion;
  kvtObjName objName;
  uint32_t copyGroup;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  dsStruct64_t objId;
  dsStruct64_t restoreOrderExt;
  uint8_t mediaClass;
  zorDate insDate;
  zorDate expDate;
  char descr[ZOR_MAX_DESCR_LENGTH + 1];
  uint16_t objInfoLen;
  char objInfo[ZOR_MAX_OBJINFO_LENGTH];
  dsUint160_t restoreOrder;
  dsStruct64_t sizeEstimate;
  uint8_t compressed;         /* version 3 */
  uint8_t retentionInitiated; /* version 4: 1 started, 2 pending */
  uint8_t objectHeld;         /* version 4: 1 not held, 2 held */
  uint8_t encryptionType;     /* version 5 */
  zorBool_t clientDedup;      /* version 6 */
} kvtQryRespArchiveData;

#define ZOR_ARCHRESP_V2_SIZE 2988
#define ZOR_ARCHRESP_V3_SIZE 2992
#define ZOR_ARCHRESP_V6_SIZE 2996

/* One member of a group, in a backup response. */
typedef struct {
  uint8_t groupType;
  dsStruct64_t objId;
} groupMemberEntry;

#define kvtQryRespBackupDataVersion 7
typedef struct {
  uint16_t stVersion;
  kvtObjName objName;
  uint32_t copyGroup;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  dsStruct64_t objId;
  dsStruct64_t restoreOrderExt; /* not filled */
  uint8_t mediaClass;
  uint8_t objState;
  zorDate insDate;
  zorDate expDate;
  uint16_t objInfoLen;
  char objInfo[ZOR_MAX_OBJINFO_LENGTH];
  dsUint160_t restoreOrder;
  dsStruct64_t sizeEstimate;
  dsStruct64_t baseObjId;            /* version 3 */
  uint16_t baseObjInfoLen;           /* version 3 */
  uint8_t baseObjInfo[ZOR_MAX_OBJINFO_LENGTH]; /* version 3 */
  dsUint160_t baseRestoreOrder;      /* version 3 */
  uint32_t fsID;                     /* version 3 */
  uint8_t compressed;                /* version 4 */
  uint32_t extSendValue;             /* version 4 */
  zorBool_t isGroupLeader;           /* version 4 */
  uint8_t extSendFlag;               /* version 5 */
  zorBool_t wantGroupInfo;           /* version 5: set by the caller */
  uint16_t groupCount;               /* version 5 */
  groupMemberEntry* groupMembers;    /* version 5: the library's, valid until the next fetch */
  uint8_t encryptionType;            /* version 6 */
  zorBool_t clientDedup;             /* version 7 */
} kvtQryRespBackupData;

#define ZOR_BACKRESP_V2_SIZE 2732
#define ZOR_BACKRESP_V3_SIZE 3024
#define ZOR_BACKRESP_V4_SIZE 3036
#define ZOR_BACKRESP_V5_SIZE 3056
#define ZOR_BACKRESP_V6_SIZE 3064

#define kvtQryARespBackupDataVersion 1
typedef struct {
  uint16_t stVersion;
  kvtObjName objName;
  uint32_t copyGroup;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  zorDate insDate;
  uint16_t objInfoLen;
  char objInfo[ZOR_MAX_OBJINFO_LENGTH];
} kvtQryARespBackupData;

typedef struct {
  uint16_t stVersion;
  char targetNodeName[ZOR_MAX_NODE_LENGTH + 1];
  char peerNodeName[ZOR_MAX_NODE_LENGTH + 1];
  char hlAddress[ZOR_MAX_NODE_LENGTH + 1];
  char llAddress[ZOR_MAX_NODE_LENGTH + 1];
} kvtQryRespProxyNodeData;

#define kvtQryRespMCDataVersion 1
typedef struct {
  uint16_t stVersion;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char mcDescription[ZOR_MAX_MC_DESCR_LENGTH + 1];
} kvtQryRespMCData;

/* The copy-group parts of the class detail record, current version (4). */
typedef struct {
  char cgName[ZOR_MAX_MC_LENGTH + 1];
  uint16_t frequency;
  uint16_t retainVers;
  uint8_t copySer;
  uint8_t copyMode;
  char destName[ZOR_MAX_MC_LENGTH + 1];
  zorBool_t bLanFreeDest; /* version 2 */
  uint32_t reserved;      /* version 3 */
  uint8_t retainInit;     /* version 3 */
  uint16_t retainMin;     /* version 3 */
  zorBool_t bDeduplicate; /* version 4 */
} kvtArchCGDetail;

typedef struct {
  char cgName[ZOR_MAX_MC_LENGTH + 1];
  uint16_t frequency;
  uint16_t verDataExst;
  uint16_t verDataDltd;
  uint16_t retXtraVers;
  uint16_t retOnlyVers;
  uint8_t copySer;
  uint8_t copyMode;
  char destName[ZOR_MAX_MC_LENGTH + 1];
  zorBool_t bLanFreeDest; /* version 2 */
  uint32_t reserved;      /* version 3 */
  zorBool_t bDeduplicate; /* version 4 */
} kvtBackCGDetail;

#define kvtQryRespMCDetailDataVersion 4
typedef struct {
  uint16_t stVersion;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char mcDescription[ZOR_MAX_MC_DESCR_LENGTH + 1];
  kvtArchCGDetail archDet;
  kvtBackCGDetail backDet;
} kvtQryRespMCDetailData;

/* The detail record of the earlier versions: the copy-group parts end after the fields
   of their version. */
typedef struct {
  char cgName[ZOR_MAX_MC_LENGTH + 1];
  uint16_t frequency;
  uint16_t retainVers;
  uint8_t copySer;
  uint8_t copyMode;
  char destName[ZOR_MAX_MC_LENGTH + 1];
} kvtArchCGDetailV1;
typedef struct {
  char cgName[ZOR_MAX_MC_LENGTH + 1];
  uint16_t frequency;
  uint16_t verDataExst;
  uint16_t verDataDltd;
  uint16_t retXtraVers;
  uint16_t retOnlyVers;
  uint8_t copySer;
  uint8_t copyMode;
  char destName[ZOR_MAX_MC_LENGTH + 1];
} kvtBackCGDetailV1;
typedef struct {
  uint16_t stVersion;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char mcDescription[ZOR_MAX_MC_DESCR_LENGTH + 1];
  kvtArchCGDetailV1 archDet;
  kvtBackCGDetailV1 backDet;
} kvtQryRespMCDetailDataV1;

typedef struct {
  kvtArchCGDetailV1 v1;
  zorBool_t bLanFreeDest;
} kvtArchCGDetailV2;
typedef struct {
  kvtBackCGDetailV1 v1;
  zorBool_t bLanFreeDest;
} kvtBackCGDetailV2;
typedef struct {
  uint16_t stVersion;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char mcDescription[ZOR_MAX_MC_DESCR_LENGTH + 1];
  kvtArchCGDetailV2 archDet;
  kvtBackCGDetailV2 backDet;
} kvtQryRespMCDetailDataV2;

typedef struct {
  kvtArchCGDetailV1 v1;
  zorBool_t bLanFreeDest;
  uint32_t reserved;
  uint8_t retainInit;
  uint16_t retainMin;
} kvtArchCGDetailV3;
typedef struct {
  kvtBackCGDetailV1 v1;
  zorBool_t bLanFreeDest;
  uint32_t reserved;
} kvtBackCGDetailV3;
typedef struct {
  uint16_t stVersion;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char mcDescription[ZOR_MAX_MC_DESCR_LENGTH + 1];
  kvtArchCGDetailV3 archDet;
  kvtBackCGDetailV3 backDet;
} kvtQryRespMCDetailDataV3;

/* ---- Updating stored objects ------------------------------------------------------- */

/* What an update changes (any of them). */
#define ZOR_BACKUPD_OWNER 0x01
#define ZOR_BACKUPD_OBJINFO 0x02
#define ZOR_BACKUPD_MC 0x04

typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  kvtSendType sendType;
  char* descrP;
  kvtObjName* objNameP;
  kvtObjAttr* objAttrPtr;
  kvtUint32_t objUpdAct;
  dsStruct64_t archObjId; /* 0: every copy of the name and description */
} kvtUpdateObjExIn_t;

typedef struct {
  uint16_t stVersion;
} kvtUpdateObjExOut_t;

/* ---- The older records of the transaction, send, group, filespace, delete, update,
   rename and retention calls: the kvt records' fields, with the older object name and
   attributes. ---------------------------------------------------------------------- */

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint8_t vote;
} zorEndTxnExIn_t;

typedef struct {
  uint16_t stVersion;
  uint16_t reason;
  dsStruct64_t groupLeaderObjId;
  uint8_t deferredVote;
  uint16_t deferredReason;
} zorEndTxnExOut_t;

typedef struct {
  uint16_t stVersion;
  char* descr; /* the archive description, at most 255 characters */
} zorSendArchiveData;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
} zorEndSendObjExIn_t;

typedef struct {
  uint16_t stVersion;
  dsStruct64_t totalBytesSent;
  zorBool_t objCompressed;
  dsStruct64_t totalCompressSize;
  dsStruct64_t totalLFBytesSent;
  uint8_t encryptionType;      /* version 2 */
  zorBool_t objDeduplicated;   /* version 3 */
  dsStruct64_t totalDedupSize; /* version 3 */
} zorEndSendObjExOut_t;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint8_t groupType;
  uint8_t actionType;
  uint8_t memberType;
  dsStruct64_t leaderObjId;
  char* uniqueGroupTag;
  S_zorObjName* objNameP;
  kvtMemberObjList memberObjList;
} zorGroupHandlerIn_t;

typedef struct {
  uint16_t stVersion;
} zorGroupHandlerOut_t;

typedef struct {
  uint16_t stVersion;
  char* fsName; /* at most 1024 characters */
  char* fsType; /* at most 32 characters */
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  kvtFSAttr fsAttr;
} zorRegFSData;

typedef struct {
  uint16_t stVersion;
  char* fsType;
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  kvtFSAttr fsAttr;
  char* entityName;          /* version 2 */
  char* entityType;          /* version 2 */
  char* parentName;          /* version 2 */
  uint32_t entityInfoBitMap; /* version 2 */
  dsStruct64_t protectSize;  /* version 2 */
} zorFSUpd;

typedef struct {
  uint16_t stVersion;
  S_zorObjName* objNameP;
  uint32_t copyGroup;
} zorDelBack;

typedef union {
  zorDelBack backInfo;
  delArch archInfo;
  delBackID backIDInfo;
} zorDelInfo;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  kvtSendType sendType;
  char* descrP;
  S_zorObjName* objNameP;
  zorObjAttr* objAttrPtr;
  zorUint32_t objUpdAct;
  dsStruct64_t archObjId;
} zorUpdateObjExIn_t;

typedef struct {
  uint16_t stVersion;
} zorUpdateObjExOut_t;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint8_t repository;
  S_zorObjName* objNameP;
  char newHl[ZOR_MAX_HL_LENGTH + 1];
  char newLl[ZOR_MAX_LL_LENGTH + 1];
  zorBool_t merge;
  dsStruct64_t objId;
} zorRenameIn_t;

typedef struct {
  uint16_t stVersion;
} zorRenameOut_t;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint32_t eventType;
  kvtObjList objList;
} zorRetentionEventIn_t;

typedef struct {
  uint16_t stVersion;
} zorRetentionEventOut_t;

/* ---- The older query records (zorBeginQuery, zorGetNextQObj) ----------------------- */

typedef struct {
  uint16_t stVersion;
  S_zorObjName* objName;
  char* owner;
  zorDate insDateLower;
  zorDate insDateUpper;
  zorDate expDateLower;
  zorDate expDateUpper;
  char* descr;
} zorQryArchiveData;

typedef struct {
  uint16_t stVersion;
  S_zorObjName* objName;
  char* owner;
  uint8_t objState;
  zorDate pitDate;
} zorQryBackupData;

typedef struct {
  uint16_t stVersion;
  S_zorObjName* objName;
} zorQryABackupData;

typedef struct {
  uint16_t stVersion;
  uint8_t groupType;
  char* fsName;
  char* owner;
  dsStruct64_t groupLeaderObjId;
  uint8_t objType;
  zorBool_t noRestoreOrder; /* version 2 */
  zorBool_t noGroupInfo;    /* version 2 */
} zorQryBackupGroups;

/* The older responses: the current layouts with the older object name, whose last byte
   the alignment padding takes up, so every later field lies at the same place. */
typedef struct {
  uint16_t stVersion;
  S_zorObjName objName;
  uint32_t copyGroup;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  dsStruct64_t objId;
  dsStruct64_t restoreOrderExt;
  uint8_t mediaClass;
  zorDate insDate;
  zorDate expDate;
  char descr[ZOR_MAX_DESCR_LENGTH + 1];
  uint16_t objInfoLen;
  char objInfo[ZOR_MAX_OBJINFO_LENGTH];
  dsUint160_t restoreOrder;   /* version 2 */
  dsStruct64_t sizeEstimate;  /* version 2 */
  uint8_t compressed;         /* version 3 */
  uint8_t retentionInitiated; /* version 4 */
  uint8_t objectHeld;         /* version 4 */
  uint8_t encryptionType;     /* version 5 */
  zorBool_t clientDedup;      /* version 6 */
} zorQryRespArchiveData;

typedef struct {
  uint16_t stVersion;
  S_zorObjName objName;
  uint32_t copyGroup;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  dsStruct64_t objId;
  dsStruct64_t restoreOrderExt;
  uint8_t mediaClass;
  uint8_t objState;
  zorDate insDate;
  zorDate expDate;
  uint16_t objInfoLen;
  char objInfo[ZOR_MAX_OBJINFO_LENGTH];
  dsUint160_t restoreOrder;          /* version 2 */
  dsStruct64_t sizeEstimate;         /* version 2 */
  dsStruct64_t baseObjId;            /* version 4 */
  uint16_t baseObjInfoLen;           /* version 4 */
  uint8_t baseObjInfo[ZOR_MAX_OBJINFO_LENGTH]; /* version 4 */
  dsUint160_t baseRestoreOrder;      /* version 4 */
  uint32_t fsID;                     /* version 4 */
  uint8_t compressed;                /* version 4 */
  uint32_t extSendValue;             /* version 4 */
  zorBool_t isGroupLeader;           /* version 4 */
  uint8_t extSendFlag;               /* not filled */
  zorBool_t wantGroupInfo;           /* version 5: set by the caller */
  uint16_t groupCount;               /* version 5 */
  groupMemberEntry* groupMembers;    /* version 5 */
  uint8_t encryptionType;            /* version 6 */
  zorBool_t clientDedup;             /* version 7 */
} zorQryRespBackupData;

typedef struct {
  uint16_t stVersion;
  S_zorObjName objName;
  uint32_t copyGroup;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  zorDate insDate;
  uint16_t objInfoLen;
  char objInfo[ZOR_MAX_OBJINFO_LENGTH];
} zorQryARespBackupData;

/* ---- Restore and retrieve ----------------------------------------------------------- */

#define ZOR_MAX_GET_OBJ 4080         /* identifiers in one restore */
#define ZOR_MAX_PARTIAL_GET_OBJ 1300 /* identifiers of a partial-object restore */
#define gtBackup 0
#define gtArchive 1

/* One range of an object's data; offset and length both zero ask for the whole object. */
#define PartialObjDataVersion 1
typedef struct {
  uint16_t stVersion;
  dsStruct64_t partialObjOffset;
  dsStruct64_t partialObjLength;
} PartialObjData;

#define zorGetListVersion 3
#define zorGetListPORVer 3
typedef struct {
  uint16_t stVersion;
  uint32_t numObjId;
  dsStruct64_t* objId;
  PartialObjData* partialObjData; /* version 3; null: whole objects */
} zorGetList;

#define kvtBeginGetDataExInVersion 1
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  zorBool_t mountWait;
  uint32_t getType; /* 0 backup copies, else archive copies */
  zorGetList* getList;
  uint32_t tocSetToken;
} kvtBeginGetDataExIn_t;

#define kvtBeginGetDataExOutVersion 1
typedef struct {
  uint16_t stVersion;
} kvtBeginGetDataExOut_t;

#define kvtGetBufferDataInVersion 1
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
} kvtGetBufferDataIn_t;

#define kvtGetBufferDataOutVersion 1
typedef struct {
  uint16_t stVersion;
  uint8_t bufferIndex;
  char* dataPtr;
  uint32_t numBytes;
} kvtGetBufferDataOut_t;

#define kvtEndGetDataExInVersion 1
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
} kvtEndGetDataExIn_t;

#define kvtEndGetDataExOutVersion 1
typedef struct {
  uint16_t stVersion;
  uint16_t reason;
  dsStruct64_t totalLFBytesRecv;
} kvtEndGetDataExOut_t;

typedef kvtEndGetDataExIn_t zorEndGetDataExIn_t;
typedef kvtEndGetDataExOut_t zorEndGetDataExOut_t;
typedef kvtGetBufferDataIn_t zorGetBufferDataIn_t;
typedef kvtGetBufferDataOut_t zorGetBufferDataOut_t;

/* ---- Event logging ---------------------------------------------------------------- */

#define ZOR_MAX_LOG_MSG_LENGTH 1014
#define logServer 0
#define logLocal 1
#define logBoth 2
#define logNone 3
#define logSevInfo 0
#define logSevWarning 1
#define logSevError 2
#define logSevSevere 3
#define logSevLicense 4
#define logSevTryBuy 5

#define kvtLogExInVersion 2
typedef struct {
  uint16_t stVersion;
  uint32_t severity;
  char appMsgID[8];
  uint32_t logType;
  char* message;
  char appName[16];    /* version 2, severities 4 and 5 */
  char osPlatform[16];
  char appVersion[16];
} kvtLogExIn_t;

typedef struct {
  uint16_t stVersion;
} kvtLogExOut_t;

typedef kvtLogExIn_t zorLogExIn_t;
typedef kvtLogExOut_t zorLogExOut_t;

typedef struct {
  char* message;
  uint32_t logType;
} zorLogInfo;

#define kvtLogMessageInVersion 1
typedef struct kvtLogMessageIn_t {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint32_t logType;
  uint32_t msgNum;
  uint8_t numInserts;
  char* inserts[10];
} kvtLogMessageIn_t;

#define kvtLogMessageOutVersion 1
typedef struct {
  uint16_t stVersion;
  char message[ZOR_MAX_RC_MSG_LENGTH + 1];
} kvtLogMessageOut_t;

/* ---- Access rules ------------------------------------------------------------------- */

#define atBackup 0
#define atArchive 1

typedef struct {
  uint16_t stVersion;
  char node[ZOR_MAX_NODE_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  kvtObjName objName;
  uint32_t accessType;
  uint32_t ruleNum;
} kvtAccessRuleRec;

typedef struct {
  uint16_t stVersion;
  char node[ZOR_MAX_NODE_LENGTH + 1];
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  S_zorObjName objName;
  uint32_t accessType;
  uint32_t ruleNum;
} zorAccessRuleRec;

#include "zorapiremote.h"
#include "zorapireport.h"
#include "zorapibuf.h"
#include "zorapichunk.h"
#include "zorapitypes_layout.h"

#ifdef __cplusplus
}
#endif

#endif
