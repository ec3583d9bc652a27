// The GUI option record: one field per option the preferences editor shows or changes,
// grouped in one sub-record per editor page (a panel binds its sub-record), each option's
// value beside a 16-bit mask of where it came from and where the agent may write it.
//
// optCommonGuiData derives from every page's sub-record, so a field is reached by its own
// name on the record and a panel binds its page by reference.  Lists belong to the record
// (optGuiDataFree releases them); secret values never enter it: a set password is "****".
#pragma once

#include <cstdint>

struct DomainEntryList;
struct osListElement_t;
struct listElement_t;

// Bits a mask carries besides the option's source: the option may be written to the user
// options file (0x20) or to the record's stanza of the system options file (0x40).
enum : uint16_t {
  SOURCE_UPDATE_USER = 0x20,
  SOURCE_UPDATE_SYSTEM = 0x40,
};

// The capacity of the default management class text.
constexpr unsigned int kGuiDefaultMcSize = 256;

// What the GUI shows and sends back for a secret that is set.
constexpr const char kGuiSecretMark[] = "****";

// The settings of one log file.
struct optLogFrame {
  char pathFileName[1280];
  int32_t pathFileNameSize;                // 1280
  uint16_t pathFileNameBitMask;
  int32_t pruned;                          // a retention other than 10000 (no pruning) is set
  uint16_t retentionDays;                  // 0 when not pruned
  uint16_t retentionDaysMin;
  uint16_t retentionDaysMax;
  int32_t save;                            // pruned entries are saved ("S"), else deleted
  uint16_t retentionBitMask;
  int32_t enableWrap;                      // a maximum size is set
  int32_t maxLogSize;                      // megabytes
  int32_t maxLogSizeMin;
  int32_t maxLogSizeMax;
  uint16_t maxLogSizeBitMask;
};

struct optGeneralPanel {
  uint16_t bitMasksValid;                  // result of getBitMasks: 1 when the masks were computed
  // SERVERNAME: the server the record belongs to (the store's SERVERNAME); names the system-file
  // stanza that receives system statements
  char serverStanza[65];
  char nodeName[65];
  int32_t nodeNameSize;
  uint16_t nodeNameBitMask;
  char asNodeName[65];
  int32_t asNodeNameSize;
  uint16_t asNodeNameBitMask;
  int32_t treeViewAfterBackup;
  uint16_t treeViewAfterBackupBitMask;
  // SKIPNTPERMISSIONS: 1 when SKIPNTPERMISSIONS is off (the inverse of the option)
  int32_t useNtPermissions;
  uint16_t skipNtPermissionsBitMask;
  // SKIPNTSECURITYCRC: 1 when SKIPNTSECURITYCRC is off (the inverse of the option)
  int32_t useNtSecurityCrc;
  uint16_t skipNtSecurityCrcBitMask;
  int32_t tapePrompt;                      // TAPEPROMPT: 1 when the option is on
  uint16_t tapePromptBitMask;
  // TXNBYTELIMIT: the limit in kilobytes (stored bytes shifted right by 10)
  int32_t txnByteLimit;
  int32_t txnByteLimitExtra;               // unit selector copied from the store: 2 M, 3 G, other K
  int32_t txnByteLimitMin;
  int32_t txnByteLimitMax;
  uint16_t txnByteLimitBitMask;
  optLogFrame errorLog;                    // ERRORLOGNAME, ERRORLOGRETENTION, ERRORLOGMAX: the error log frame
  char serverName[65];                     // SERVERNAME: the store's SERVERNAME value
  uint16_t serverNameBitMask;              // not filled (0)
  // 0 when derived; 1 asks for the SERVERNAME statement to be written even when unchanged
  int32_t serverNameForceToWrite;
  char defaultServer[65];
  uint16_t defaultServerBitMask;           // not filled (0)
  char migrateServer[65];
  uint16_t migrateServerBitMask;           // not filled (0)
  uint8_t autoFsRename;                    // AUTOFSRENAME: 0 NO, 1 YES, 2 PROMPT (the store's value)
  uint16_t autoFsRenameBitMask;
  int32_t enableLanFree;                   // ENABLELANFREE: 1 when the option is on
  uint16_t enableLanFreeBitMask;
  int32_t resourceUtilization;
  uint16_t resourceUtilizationBitMask;
  // CLIENTVIEW: 1 when the store holds 1 (the option's second view keyword), else 0 (STANDARD)
  int32_t clientView;
  uint16_t clientViewBitMask;
  char stagingDirectory[1025];
  int32_t stagingDirectorySize;
  uint16_t stagingDirectoryBitMask;
  int32_t autodeploy;                      // AUTODEPLOY: the store's value: 0 YES, 1 NOREBOOT, other NO
  uint16_t autodeployBitMask;
};

struct optCmdLinePanel {
  // QUIET, VERBOSE: 1 when the store's QUIET/VERBOSE word is non-zero (VERBOSE), 0 for QUIET
  int32_t verbose;
  uint16_t verboseBitMask;
  int32_t scrollPrompt;
  uint16_t scrollToEndBitMask;
  int32_t scrollLines;
  int32_t scrollLinesMin;
  int32_t scrollLinesMax;
  uint16_t scrollLinesBitMask;
};

struct optWebClientPanel {
  int32_t httpPort;
  int32_t httpPortMin;
  int32_t httpPortMax;
  uint16_t httpPortBitMask;
  int32_t httpsPort;                       // not filled (0)
  int32_t httpsPortMin;                    // not filled
  int32_t httpsPortMax;                    // not filled
  uint16_t httpsPortBitMask;               // not filled
  uint16_t webPortsBitMask;
  int32_t zirPort;                         // WEBPORTS: first WEBPORTS value (the acceptor daemon's port)
  int32_t zirPortMin;
  int32_t zirPortMax;
  int32_t agentPort;                       // WEBPORTS: second WEBPORTS value (the agent's port)
  int32_t agentPortMin;
  int32_t agentPortMax;
  // REVOKEREMOTEACCESS: 1 = ACCESS, 0 = NONE (the inverse of the store's word)
  int32_t revokeRemoteAccess;
  uint16_t revokeRemoteAccessBitMask;
  // MANAGEDSERVICES: the store's value: 0 none, 1 SCHEDULE, 2 WEBCLIENT, 3 WEBCLIENT SCHEDULE
  uint16_t zirMode;
  uint16_t zirModeBitMask;
};

struct optBackupPanel {
  int32_t compression;
  uint16_t compressionBitMask;
  int32_t compressAlways;
  uint16_t compressAlwaysBitMask;
  // DOMAIN: 1 when DOMAIN holds ALL-LOCAL (either of the store's two ALL-LOCAL words)
  int32_t domainAllLocal;
  int32_t domainAllLofs;                   // DOMAIN: 1 when DOMAIN holds ALL-LOFS
  int32_t domainAllAutoLofs;               // DOMAIN: 1 when DOMAIN holds ALL-AUTO-LOFS
  int32_t domainAllAutoNfs;                // DOMAIN: 1 when DOMAIN holds ALL-AUTO-NFS
  int32_t domainAllNfs;                    // DOMAIN: 1 when DOMAIN holds ALL-NFS
  osListElement_t* localFileSpaceList;     // null when derived; the caller fills it with getFileSpaceList (kind 1)
  osListElement_t* networkFileSpaceList;   // null when derived; filled with getFileSpaceList (kind 2)
  osListElement_t* removableFileSpaceList; // null when derived; filled with getFileSpaceList (kind 4)
  osListElement_t* rawVolumeList;          // getRawVolumeList
  DomainEntryList* domainList;             // DOMAIN: the store's DOMAIN entry list (a copy)
  uint16_t domainBitMask;
  // DOMAIN: the store's list of removed DOMAIN entries (a copy)
  DomainEntryList* domainRemoveList;
  DomainEntryList* domainNotFoundList;     // null when derived; the caller fills it with getDomainNotFoundList
  DomainEntryList* imageDomainList;        // DOMAIN.IMAGE: the store's DOMAIN.IMAGE entry list (a copy)
  uint16_t imageDomainBitMask;
  int32_t memoryEfficientBackup;
  uint16_t memoryEfficientBackupBitMask;
  int32_t backupRegistry;
  uint16_t backupRegistryBitMask;
  int32_t preserveLastAccessDate;
  uint16_t preserveLastAccessDateBitMask;
  int32_t resetArchiveAttribute;
  uint16_t resetArchiveAttributeBitMask;
  int32_t efsDecrypt;
  uint16_t efsDecryptBitMask;
  int32_t changingRetries;
  int32_t changingRetriesMin;
  int32_t changingRetriesMax;
  uint16_t changingRetriesBitMask;
  char* dirMC;                             // DIRMC: a copy of the store's DIRMC value (getDirMCList offers no list)
  char** dirMCList;                        // null (getDirMCList offers no list)
  uint16_t dirMCBitMask;
  int32_t subfileBackup;
  uint16_t subfileBackupBitMask;
  char subfileCachePath[1025];
  uint16_t subfileCachePathBitMask;
  int32_t subfileCacheSize;                // SUBFILECACHESIZE: megabytes (stored bytes divided by 1,048,576)
  int32_t subfileCacheSizeMin;
  int32_t subfileCacheSizeMax;
  uint16_t subfileCacheSizeBitMask;
  int32_t afsBackupMntPnt;                 // AFSBACKUPMNTPNT: 1 when the store holds 1
  uint16_t afsBackupMntPntBitMask;
  int32_t dfsBackupMntPnt;                 // DFSBACKUPMNTPNT: 1 when the store holds 1
  uint16_t dfsBackupMntPntBitMask;
  int32_t backupSymlinkedFiles;
  uint16_t backupSymlinkedFilesBitMask;    // not filled
  int32_t archSymlinkAsFile;               // ARCHSYMLINKASFILE: 1 when the store holds 1
  uint16_t archSymlinkAsFileBitMask;
  osListElement_t* virtualMountPointList;  // VIRTUALMOUNTPOINT: a copy of the store's VIRTUALMOUNTPOINT list
  int32_t virtualMountPointListChanged;    // 0 when derived; the GUI sets 1 when the list was edited
  uint16_t virtualMountPointListBitMask;
  int32_t incrThreshold;
  int32_t incrThresholdMin;
  int32_t incrThresholdMax;
  uint16_t incrThresholdBitMask;
  int32_t clusterNode;
  uint16_t clusterNodeBitMask;
  // empty when derived; when the GUI fills it, the user options file is written to this path
  char optionsFilePath[1282];
  // the capacity of optionsFilePath that the GUI document states; 0 when derived
  int32_t optionsFilePathSize;
  uint16_t optionsFilePathBitMask;         // not filled
};

struct optRestorePanel {
  // REPLACE: radio: 0 prompt, 1 leave existing (NO), 2 replace (YES or ALL); from the store: 2 gives
  // 2, 3 gives 1, 4 gives 2, other 0
  int32_t replace;
  uint16_t replaceBitMask;
  int32_t replaceReadOnly;                 // REPLACE: 1 when the store holds ALL (4)
  uint16_t replaceReadOnlyBitMask;
  int32_t makeSparseFile;
  uint16_t makeSparseFileBitMask;
};

struct optSchedModeFrame {
  int32_t schedMode;                       // SCHEDMODE: 1 when the store holds PROMPTED (2), else 0 (POLLING)
  uint16_t schedModeBitMask;
  int32_t sessionInitiationServerOnly;     // SESSIONINITIATION: 1 when the store's value is not CLIENT (1)
  uint16_t sessionInitiationBitMask;
  int16_t querySchedPeriod;                // QUERYSCHEDPERIOD: the store's value (hours)
  int16_t querySchedPeriodMin;
  int16_t querySchedPeriodMax;
  uint16_t querySchedPeriodBitMask;
  char tcpClientAddress[65];               // TCPCLIENTADDRESS: the store's value, "localhost" when it is empty
  int32_t tcpClientAddressSize;
  uint16_t tcpClientAddressBitMask;
  int32_t tcpClientPort;
  int32_t tcpClientPortMin;
  int32_t tcpClientPortMax;
  uint16_t tcpClientPortBitMask;
};

struct optSchedulerPanel : optSchedModeFrame {
  int16_t retryPeriod;                     // RETRYPERIOD: the store's value (minutes)
  int16_t retryPeriodMin;
  int16_t retryPeriodMax;
  uint16_t retryPeriodBitMask;
  int16_t maxCmdRetries;
  int16_t maxCmdRetriesMin;
  int16_t maxCmdRetriesMax;
  uint16_t maxCmdRetriesBitMask;
  // POSTSCHEDULECMD, POSTNSCHEDULECMD: the command: the POSTSCHEDULECMD value when postSchedCmdWait
  // is 1, else the POSTNSCHEDULECMD value
  char postSchedCmd[1280];
  int32_t postSchedCmdSize;
  uint16_t postSchedCmdBitMask;
  uint16_t postNSchedCmdBitMask;
  // POSTNSCHEDULECMD: the store's flag: 1 for the POSTSCHEDULECMD form, 0 for the POSTNSCHEDULECMD
  // form
  int32_t postSchedCmdWait;
  // PRESCHEDULECMD, PRENSCHEDULECMD: the command: the PRESCHEDULECMD value when preSchedCmdWait is
  // 1, else the PRENSCHEDULECMD value
  char preSchedCmd[1280];
  int32_t preSchedCmdSize;
  uint16_t preSchedCmdBitMask;
  uint16_t preNSchedCmdBitMask;
  // PRENSCHEDULECMD: the store's flag: 1 for the PRESCHEDULECMD form, 0 for the PRENSCHEDULECMD form
  int32_t preSchedCmdWait;
  uint16_t runAsServiceBitMask;
  int32_t runAsService;
  uint16_t schedCmdDisabledBitMask;
  int32_t schedCmdDisabled;
  uint16_t schedRestRetrDisabledBitMask;
  int32_t schedRestRetrDisabled;
  uint16_t srvPrePostSchedDisabledBitMask;
  int32_t srvPrePostSchedDisabled;
  // PRESCHEDULECMD: the store's flag: 1 when the pre-schedule command is blocked
  int32_t preSchedCmdBlocked;
  // POSTSCHEDULECMD: the store's flag: 1 when the post-schedule command is blocked
  int32_t postSchedCmdBlocked;
  optLogFrame schedLog;                    // SCHEDLOGNAME, SCHEDLOGRETENTION, SCHEDLOGMAX: the schedule log frame
};

struct optImageSnapshotPanel {
  uint32_t imageGapSize;
  uint32_t imageGapSizeMin;
  uint32_t imageGapSizeMax;
  uint16_t imageGapSizeBitMask;
  int32_t imageGapSizeUnit;                // IMAGEGAPSIZE: unit selector copied from the store
  int32_t fsIdleRetries;
  int32_t fsIdleRetriesMin;
  int32_t fsIdleRetriesMax;
  uint16_t fsIdleRetriesBitMask;
  int32_t fsIdleWait;                      // SNAPSHOTFSIDLEWAIT: first value
  int32_t fsIdleWaitMinValue;              // SNAPSHOTFSIDLEWAIT: second (minimum) value
  int32_t fsIdleWaitMin;
  int32_t fsIdleWaitMax;
  uint16_t fsIdleWaitBitMask;
  // SNAPSHOTFSIDLEWAIT: unit of the first value: 5 milliseconds, other seconds
  int32_t fsIdleWaitUnit;
  // SNAPSHOTFSIDLEWAIT: unit of the second value: 5 milliseconds, other seconds
  int32_t fsIdleWaitMinUnit;
  int32_t fsIdleWaitMinSet;                // SNAPSHOTFSIDLEWAIT: 1 when a second value is present
  int32_t snapshotCacheSize;               // SNAPSHOTCACHESIZE: the store's value (percent)
  int32_t snapshotCacheSizeMin;
  int32_t snapshotCacheSizeMax;
  uint16_t snapshotCacheSizeBitMask;
  char snapshotCacheLocation[1025];
  int32_t snapshotCacheLocationSize;
  uint16_t snapshotCacheLocationBitMask;
  char preSnapCmd[1280];
  int32_t preSnapCmdSize;
  uint16_t preSnapCmdBitMask;
  char postSnapCmd[1280];
  int32_t postSnapCmdSize;
  uint16_t postSnapCmdBitMask;
  // PRESNAPSHOTCMD: the store's flag: 1 when the pre-snapshot command is blocked
  int32_t preSnapCmdBlocked;
  // POSTSNAPSHOTCMD: the store's flag: 1 when the post-snapshot command is blocked
  int32_t postSnapCmdBlocked;
  uint16_t srvPrePostSnapDisabledBitMask;
  int32_t srvPrePostSnapDisabled;
  // SNAPSHOTPROVIDERIMAGE: radio from the store's SNAPSHOTPROVIDERIMAGE value: 0 gives 0, 1 gives 3,
  // 2 gives 4, 3 gives 2, 4 gives 1
  int32_t snapProviderImageRadio;
  uint16_t snapProviderImageBitMask;
  // SNAPSHOTPROVIDERFS: radio from the store's SNAPSHOTPROVIDERFS value: 1 gives 2, 2 gives 3, 4
  // gives 1, other 0
  int32_t snapProviderFsRadio;
  uint16_t snapProviderFsBitMask;
  int32_t snapProviderFs;                  // SNAPSHOTPROVIDERFS: the store's SNAPSHOTPROVIDERFS value
  int32_t snapProviderImage;               // SNAPSHOTPROVIDERIMAGE: the store's SNAPSHOTPROVIDERIMAGE value
  uint16_t snapProviderFsValueBitMask;
  uint16_t snapProviderImageValueBitMask;
};

struct optCommPanel {
  // COMMMETHOD: one word per row of the communication-method table: 1 when the row's platform bits
  // meet the working option store's platform bits
  int32_t commMethodAvailable[5];
  // COMMMETHOD: radio of the communication method: the table row whose method value equals the
  // store's COMMMETHOD: 0 TCPIP, 1 V6TCPIP, 2 NAMEDPIPES, 3 SHAREDMEM, 4 KVTMEM; 0 when none matches
  int32_t commMethod;
  uint16_t commMethodBitMask;
  uint16_t commRestartDuration;
  uint16_t commRestartDurationMin;
  uint16_t commRestartDurationMax;
  uint16_t commRestartDurationBitMask;
  uint16_t commRestartInterval;
  uint16_t commRestartIntervalMin;
  uint16_t commRestartIntervalMax;
  uint16_t commRestartIntervalBitMask;
  int32_t largeCommBuffers;
  uint16_t largeCommBuffersBitMask;
  char namedPipeName[256];
  int32_t namedPipeNameSize;
  uint16_t namedPipeNameBitMask;
  int32_t shmPort;
  int32_t shmPortMin;
  int32_t shmPortMax;
  uint16_t shmPortBitMask;
  int32_t tcpAdminPort;
  int32_t tcpAdminPortMin;
  int32_t tcpAdminPortMax;
  uint16_t tcpAdminPortBitMask;
  char shmQueueName[32];
  int32_t shmQueueNameSize;
  uint16_t shmQueueNameBitMask;
  int32_t useDirectory;
  uint16_t useDirectoryBitMask;
};

struct optTcpipPanel {
  int32_t tcpBuffSize;                     // TCPBUFFSIZE: kilobytes, rounded up (stored bytes divided by 1,024)
  int32_t tcpBuffSizeMin;
  int32_t tcpBuffSizeMax;
  int32_t tcpBuffSizeClioMax;
  uint16_t tcpBuffSizeBitMask;
  int32_t tcpNoDelay;
  uint16_t tcpNoDelayBitMask;
  int32_t ssl;
  uint16_t sslBitMask;
  int32_t sslDisableLegacyTls;
  uint16_t sslDisableLegacyTlsBitMask;
  // SSLREQUIRED: radio from the store: 2 gives 1, 3 gives 2, 4 gives 3, other 0
  int32_t sslRequired;
  uint16_t sslRequiredBitMask;
  int32_t tcpPort;
  int32_t tcpPortMin;
  int32_t tcpPortMax;
  uint16_t tcpPortBitMask;
  char tcpServerAddress[64];
  int32_t tcpServerAddressSize;
  uint16_t tcpServerAddressBitMask;
  int32_t tcpWindowSize;                   // TCPWINDOWSIZE: kilobytes, rounded up
  int32_t tcpWindowSizeMin;
  int32_t tcpWindowSizeMax;
  uint16_t tcpWindowSizeBitMask;
  int32_t tcpSendDelay;                    // TCPSENDDELAY: the store's TCPSENDDELAY value
  uint16_t tcpSendDelayBitMask;
  int32_t tcpRecvDelay;                    // TCPRECVDELAY: the store's TCPRECVDELAY value
  uint16_t tcpRecvDelayBitMask;
};

struct optNlsPanel {
  // LANGUAGE: the store's language abbreviation; a store value that is not exactly 3 characters long
  // is first replaced in the working options by the platform's default abbreviation
  char languageAbbrev[4];
  uint16_t languageAbbrevBitMask;
  char language[1025];                     // LANGUAGE: the store's language text
  int32_t languageSize;
  uint16_t languageBitMask;
  int32_t dateFormat;                      // DATEFORMAT: radio 0 to 6
  uint16_t dateFormatBitMask;
  int32_t timeFormat;                      // TIMEFORMAT: radio 0 to 4
  uint16_t timeFormatBitMask;
  int32_t numberFormat;                    // NUMBERFORMAT: radio 0 to 5
  uint16_t numberFormatBitMask;
};

struct optInclExclPanel {
  // INCLEXCL: empty when derived; the GUI may put an INCLEXCL file name here
  char inclExcl[1280];
  uint16_t inclExclBitMask;
  // DFSINCLEXCL: empty when derived; the GUI may put a DFSINCLEXCL file name here
  char inclExclDfs[1280];
  uint16_t inclExclDfsBitMask;
  listElement_t* fileInExList;             // not filled: the statements are in inclExclInList
  // INCLUDE, EXCLUDE family: bit mask shared by the include-exclude keywords (see optOffsetTable)
  uint16_t fileInExListBitMask;
  // the include-exclude statements as read (a list of the store's include-exclude object, a copy)
  listElement_t* inclExclInList;
  // null when derived; the GUI puts the edited include-exclude statements here
  listElement_t* inclExclOutList;
  osListElement_t* mcList;                 // management-class names (getMCInfo)
  char* defaultMC;                         // the default management class (getMCInfo)
  // 0 when derived; the GUI sets 1 when it edited the include-exclude statements
  int32_t inclExclListChanged;
};

struct optDiagnosticPanel {
  uint16_t traceFileBitMask;
  char traceFile[1279];
  int32_t traceFileSize;
  uint16_t traceFlagsBitMask;
  char traceFlags[1279];
  int32_t traceFlagsSize;
  uint16_t traceMaxBitMask;
  uint32_t traceMax;
  uint32_t traceMaxMin;
  uint32_t traceMaxMax;
  uint16_t traceSegSizeBitMask;
  int32_t traceSegSize;
  int32_t traceSegSizeMin;
  int32_t traceSegSizeMax;
  int32_t traceEnabled;                    // 1 when both trace file and trace flags are non-empty
  int32_t traceMaxSet;                     // 1 when traceMax is non-zero
  int32_t traceSegSizeSet;                 // 1 when traceSegSize is non-zero
};

struct optAuthPanel {
  uint16_t passwordAccessBitMask;
  int32_t passwordAccess;                  // PASSWORDACCESS: the store's value: 0 PROMPT, 1 GENERATE
  uint16_t passwordBitMask;
  char password[65];
  int32_t passwordSize;
  uint16_t passwordDirBitMask;
  char passwordDir[1025];
  int32_t passwordDirSize;
  char* users;                             // USERS: copy of the store's USERS text (blank-separated names)
  uint16_t usersBitMask;
  char* groups;                            // GROUPS: copy of the store's GROUPS text
  uint16_t groupsBitMask;
  uint16_t encryptKeyBitMask;
  // ENCRYPTKEY: from the store: 0 gives 0 (PROMPT), 1 gives 1 (SAVE), other 2 (GENERATE)
  int32_t encryptKey;
  uint16_t encryptionTypeBitMask;
  int32_t encryptionType;                  // ENCRYPTIONTYPE: from the store: 1 gives 1, 2 gives 2, other 0
};

struct optHsmPanel {
  int32_t checkThresholds;                 // CHECKTHRESHOLDS: the store's value (range 1 to 9999)
  uint16_t checkThresholdsBitMask;
  int32_t reconcileInterval;               // RECONCILEINTERVAL: the store's value (0 to 9999)
  uint16_t reconcileIntervalBitMask;
  int32_t maxRecallDaemons;                // MAXRECALLDAEMONS: the store's value (2 to 99)
  uint16_t maxRecallDaemonsBitMask;
  int32_t minRecallDaemons;                // MINRECALLDAEMONS: the store's value (1 to 99)
  uint16_t minRecallDaemonsBitMask;
  int32_t maxReconcileProc;                // MAXRECONCILEPROC: the store's value (1 to 99)
  uint16_t maxReconcileProcBitMask;
  int32_t maxThresholdProc;                // MAXTHRESHOLDPROC: the store's value (1 to 99)
  uint16_t maxThresholdProcBitMask;
  int32_t migFileExpiration;               // MIGFILEEXPIRATION: the store's value (0 to 9999)
  uint16_t migFileExpirationBitMask;
  // OPTIONFORMAT: 1 when the store's OPTIONFORMAT word is 0 (STANDARD), else 0 (SHORT)
  int32_t optionFormatStandard;
  uint16_t optionFormatBitMask;
  int32_t kernelMessages;                  // KERNELMESSAGES: 1 when the store holds 1
  uint16_t kernelMessagesBitMask;
  int32_t restoreMigState;                 // RESTOREMIGSTATE: 1 when the store holds 1
  uint16_t restoreMigStateBitMask;
  int32_t skipMigrated;                    // SKIPMIGRATED: 1 when the store holds 1
  uint16_t skipMigratedBitMask;
  // RESTOREMIGSTATE: 1 when the store holds 1 (a second field for the same option)
  int32_t restoreMigState2;
  uint16_t restoreMigState2BitMask;
  int32_t restoreCheckStubAccess;          // RESTORECHECKSTUBACCESS: 1 when the store holds 1
  uint16_t restoreCheckStubAccessBitMask;
  int32_t checkReparseContent;             // CHECKREPARSECONTENT: 1 when the store holds 1
  uint16_t checkReparseContentBitMask;
};

struct optPerformanceTuningPanel {
  // MEMORYEFFICIENTBACKUP: 0 NO, 1 YES, 2 DISKCACHEMETHOD (from the store's MEMORYEFFICIENTBACKUP
  // and its disk-cache word)
  int32_t memoryEfficientMode;
  uint16_t memoryEfficientModeBitMask;
  uint16_t diskCacheLocationBitMask;
  char diskCacheLocation[1279];
  int32_t diskCacheLocationSize;
  // MEMORYEFFICIENTBACKUP: the radio index of the GUI's INCLUDE.FS choice (the options document); 0 when
  // derived; while it is not 0, a changed memoryEfficientMode writes no statement
  int32_t diskCacheLocationChanged;
  uint16_t includeFsBitMask;
  uint16_t includeFs2BitMask;
  char includeFs[1280];                    // INCLUDE.FS: the INCLUDE.FS text the GUI shows; not written back
  int32_t includeFsSize;                   // 1024, the capacity the GUI document states for includeFs
  listElement_t* includeFsList;            // the same include-exclude list as inclExclInList
  // null when derived; a second place where the GUI may put the edited include-exclude statements
  listElement_t* includeFsOutList;
  // 0 when derived; 1 when the GUI put the edited statements into includeFsOutList instead of
  // inclExclOutList
  int32_t includeFsListChanged;
};

struct optVmBackupPanel {
  uint16_t vmListBitMask;
  char vmList[6001];
  int32_t vmListSize;
  uint16_t vmFileDomainListBitMask;
  char vmFileDomainList[6001];
  int32_t vmFileDomainListSize;
  uint16_t vmFullDomainListBitMask;
  char vmFullDomainList[6001];
  int32_t vmFullDomainListSize;
  uint16_t vmBackDirBitMask;
  char vmBackDir[1025];
  int32_t vmBackDirSize;
  uint16_t vmMCBitMask;
  char vmMC[1025];
  int32_t vmMCSize;
  uint16_t vmCtlMCBitMask;
  char vmCtlMC[1025];
  int32_t vmCtlMCSize;
  uint16_t vmVStorTransportBitMask;
  char vmVStorTransport[1025];
  int32_t vmVStorTransportSize;
  uint16_t vmFullTypeBitMask;
  int32_t vmFullType;                      // VMFULLTYPE: the store's value: 2 VSTOR
  uint16_t vmBackupTypeBitMask;
  // VMBACKUPTYPE: the store's value: 0 NONE, 1 FULLVM, 2 FILE, 3 HYPERVFULL, 4 HYPERVINCR
  int32_t vmBackupType;
  uint16_t vmcHostBitMask;
  char vmcHost[256];
  int32_t vmcHostSize;
  uint16_t vmcUserBitMask;
  char vmcUser[256];
  int32_t vmcUserSize;
  uint16_t vmcPwBitMask;
  char vmcPw[256];
  int32_t vmcPwSize;
  uint16_t vmBackNoDeleteBitMask;
  int32_t vmBackNoDelete;
  uint16_t vmProcessVmWithPrdmBitMask;
  int32_t vmProcessVmWithPrdm;
  uint16_t vmProcessVmWithIndependentBitMask;
  int32_t vmProcessVmWithIndependent;
  uint16_t vmEnableTemplateBackupsBitMask;
  int32_t vmEnableTemplateBackups;
};

struct optDedupPanel {
  uint16_t dedupCachePathBitMask;
  // DEDUPCACHEPATH: the store's value, or the store's default cache path when it is empty
  char dedupCachePath[1025];
  int32_t dedupCachePathSize;
  uint16_t dedupCacheSizeBitMask;
  int32_t dedupCacheSize;
  int32_t dedupCacheSizeMin;
  int32_t dedupCacheSizeMax;
  uint16_t dedupEnableBitMask;
  int32_t deduplication;
  uint16_t dedupCacheEnableBitMask;
  int32_t dedupCacheEnable;
};


struct optCommonGuiData : optGeneralPanel,
                          optCmdLinePanel,
                          optWebClientPanel,
                          optBackupPanel,
                          optRestorePanel,
                          optSchedulerPanel,
                          optImageSnapshotPanel,
                          optCommPanel,
                          optTcpipPanel,
                          optNlsPanel,
                          optInclExclPanel,
                          optDiagnosticPanel,
                          optAuthPanel,
                          optHsmPanel,
                          optPerformanceTuningPanel,
                          optVmBackupPanel,
                          optDedupPanel {};

// One row of the mask table: the mask field (in a log frame: the frame and its field) and
// the keyword of the option whose source fills it.  175 rows, then one whose keyword is null;
// made from the option table (optcommonrow.h).
struct optOffsetRow {
  uint16_t optCommonGuiData::*mask;
  const char* keyword;
  optLogFrame optCommonGuiData::*frame = nullptr;
  uint16_t optLogFrame::*frameMask = nullptr;
};
extern const optOffsetRow* const optOffsetTable;
// The row's mask in the record.
uint16_t& optOffsetMask(optCommonGuiData& record, const optOffsetRow& row);

// A zero-filled record (every list empty); null when out of memory.
optCommonGuiData* optGuiDataNew();
// Releases the lists and texts the record owns, then the record (null is ignored).
void optGuiDataFree(optCommonGuiData* record);
// Releases what the record owns and leaves it zero-filled.
void optGuiDataClear(optCommonGuiData* record);
// A deep copy (lists and texts copied); null when out of memory.
optCommonGuiData* optGuiDataCopy(const optCommonGuiData* record);
// Release a line list and set its head to null.
void optFreeLines(listElement_t*& list);
void optFreeLines(osListElement_t*& list);
