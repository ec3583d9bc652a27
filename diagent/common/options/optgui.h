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
  char serverStanza[65];                   // SERVERNAME: the server the record belongs to (the store's SERVERNAM...
  char nodeName[65];
  int32_t nodeNameSize;
  uint16_t nodeNameBitMask;
  char asNodeName[65];
  int32_t asNodeNameSize;
  uint16_t asNodeNameBitMask;
  int32_t treeViewAfterBackup;
  uint16_t treeViewAfterBackupBitMask;
  int32_t useNtPermissions;                // SKIPNTPERMISSIONS: 1 when SKIPNTPERMISSIONS is off (the inverse of ...
  uint16_t skipNtPermissionsBitMask;
  int32_t useNtSecurityCrc;                // SKIPNTSECURITYCRC: 1 when SKIPNTSECURITYCRC is off (the inverse of ...
  uint16_t skipNtSecurityCrcBitMask;
  int32_t tapePrompt;                      // TAPEPROMPT: 1 when the option is on
  uint16_t tapePromptBitMask;
  int32_t txnByteLimit;                    // TXNBYTELIMIT: the limit in kilobytes (stored bytes shifted right by...
  int32_t txnByteLimitExtra;               // unit selector copied from the store: 2 M, 3 G, other K
  int32_t txnByteLimitMin;
  int32_t txnByteLimitMax;
  uint16_t txnByteLimitBitMask;
  optLogFrame errorLog;                    // ERRORLOGNAME, ERRORLOGRETENTION, ERRORLOGMAX: the error log frame
  char serverName[65];                     // SERVERNAME: the store's SERVERNAME value
  uint16_t serverNameBitMask;              // not filled (0)
  int32_t serverNameForceToWrite;          // 0 when derived; 1 asks for the SERVERNAME statement to be written e...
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
  int32_t clientView;                      // CLIENTVIEW: 1 when the store holds 1 (the option's second view keyw...
  uint16_t clientViewBitMask;
  char stagingDirectory[1025];
  int32_t stagingDirectorySize;
  uint16_t stagingDirectoryBitMask;
  int32_t autodeploy;                      // AUTODEPLOY: the store's value: 0 YES, 1 NOREBOOT, other NO
  uint16_t autodeployBitMask;
};

struct optCmdLinePanel {
  int32_t verbose;                         // QUIET, VERBOSE: 1 when the store's QUIET/VERBOSE word is non-zero (...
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
  int32_t revokeRemoteAccess;              // REVOKEREMOTEACCESS: 1 = ACCESS, 0 = NONE (the inverse of the store'...
  uint16_t revokeRemoteAccessBitMask;
  uint16_t zirMode;                        // MANAGEDSERVICES: the store's value: 0 none, 1 SCHEDULE, 2 WEBCLIENT...
  uint16_t zirModeBitMask;
};

struct optBackupPanel {
  int32_t compression;
  uint16_t compressionBitMask;
  int32_t compressAlways;
  uint16_t compressAlwaysBitMask;
  int32_t domainAllLocal;                  // DOMAIN: 1 when DOMAIN holds ALL-LOCAL (either of the store's two AL...
  int32_t domainAllLofs;                   // DOMAIN: 1 when DOMAIN holds ALL-LOFS
  int32_t domainAllAutoLofs;               // DOMAIN: 1 when DOMAIN holds ALL-AUTO-LOFS
  int32_t domainAllAutoNfs;                // DOMAIN: 1 when DOMAIN holds ALL-AUTO-NFS
  int32_t domainAllNfs;                    // DOMAIN: 1 when DOMAIN holds ALL-NFS
  osListElement_t* localFileSpaceList;     // null when derived; the caller fills it with getFileSpaceList (kind 1)
  osListElement_t* networkFileSpaceList;   // null when derived; filled with getFileSpaceList (kind 2)
  osListElement_t* removableFileSpaceList; // null when derived; filled with getFileSpaceList (kind 4)
  osListElement_t* rawVolumeList;          // getRawVolumeList
  DomainEntryList* domainList;             // DOMAIN: the store's DOMAIN entry list (shared, not copied)
  uint16_t domainBitMask;
  DomainEntryList* domainRemoveList;       // DOMAIN: the store's list of removed DOMAIN entries (shared, not cop...
  DomainEntryList* domainNotFoundList;     // null when derived; the caller fills it with getDomainNotFoundList
  DomainEntryList* imageDomainList;        // DOMAIN.IMAGE: the store's DOMAIN.IMAGE entry list (shared, not copied)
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
  char optionsFilePath[1282];              // empty when derived; when the GUI fills it, the user options file is...
  int32_t optionsFilePathSize;             // the capacity of optionsFilePath that the GUI document states; 0 whe...
  uint16_t optionsFilePathBitMask;         // not filled
};

struct optRestorePanel {
  int32_t replace;                         // REPLACE: radio: 0 prompt, 1 leave existing (NO), 2 replace (YES or ...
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
  char postSchedCmd[1280];                 // POSTSCHEDULECMD, POSTNSCHEDULECMD: the command: the POSTSCHEDULECMD...
  int32_t postSchedCmdSize;
  uint16_t postSchedCmdBitMask;
  uint16_t postNSchedCmdBitMask;
  int32_t postSchedCmdWait;                // POSTNSCHEDULECMD: the store's flag: 1 for the POSTSCHEDULECMD form,...
  char preSchedCmd[1280];                  // PRESCHEDULECMD, PRENSCHEDULECMD: the command: the PRESCHEDULECMD va...
  int32_t preSchedCmdSize;
  uint16_t preSchedCmdBitMask;
  uint16_t preNSchedCmdBitMask;
  int32_t preSchedCmdWait;                 // PRENSCHEDULECMD: the store's flag: 1 for the PRESCHEDULECMD form, 0...
  uint16_t runAsServiceBitMask;
  int32_t runAsService;
  uint16_t schedCmdDisabledBitMask;
  int32_t schedCmdDisabled;
  uint16_t schedRestRetrDisabledBitMask;
  int32_t schedRestRetrDisabled;
  uint16_t srvPrePostSchedDisabledBitMask;
  int32_t srvPrePostSchedDisabled;
  int32_t preSchedCmdBlocked;              // PRESCHEDULECMD: the store's flag: 1 when the pre-schedule command i...
  int32_t postSchedCmdBlocked;             // POSTSCHEDULECMD: the store's flag: 1 when the post-schedule command...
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
  int32_t fsIdleWaitUnit;                  // SNAPSHOTFSIDLEWAIT: unit of the first value: 5 milliseconds, other ...
  int32_t fsIdleWaitMinUnit;               // SNAPSHOTFSIDLEWAIT: unit of the second value: 5 milliseconds, other...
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
  int32_t preSnapCmdBlocked;               // PRESNAPSHOTCMD: the store's flag: 1 when the pre-snapshot command i...
  int32_t postSnapCmdBlocked;              // POSTSNAPSHOTCMD: the store's flag: 1 when the post-snapshot command...
  uint16_t srvPrePostSnapDisabledBitMask;
  int32_t srvPrePostSnapDisabled;
  int32_t snapProviderImageRadio;          // SNAPSHOTPROVIDERIMAGE: radio from the store's SNAPSHOTPROVIDERIMAGE...
  uint16_t snapProviderImageBitMask;
  int32_t snapProviderFsRadio;             // SNAPSHOTPROVIDERFS: radio from the store's SNAPSHOTPROVIDERFS value...
  uint16_t snapProviderFsBitMask;
  int32_t snapProviderFs;                  // SNAPSHOTPROVIDERFS: the store's SNAPSHOTPROVIDERFS value
  int32_t snapProviderImage;               // SNAPSHOTPROVIDERIMAGE: the store's SNAPSHOTPROVIDERIMAGE value
  uint16_t snapProviderFsValueBitMask;
  uint16_t snapProviderImageValueBitMask;
};

struct optCommPanel {
  int32_t commMethodAvailable[5];          // COMMMETHOD: one word per row of the communication-method table: 1 w...
  int32_t commMethod;                      // COMMMETHOD: radio of the communication method: the table row whose ...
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
  int32_t sslRequired;                     // SSLREQUIRED: radio from the store: 2 gives 1, 3 gives 2, 4 gives 3,...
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
  char languageAbbrev[4];                  // LANGUAGE: the store's language abbreviation; a store value that is ...
  uint16_t languageAbbrevBitMask;
  char language[1025];                     // LANGUAGE: the store's language text
  int32_t languageSize;
  uint16_t languageBitMask;
  int32_t dateFormat;                      // DATEFORMAT: radio 0 to 6 (see Algorithms)
  uint16_t dateFormatBitMask;
  int32_t timeFormat;                      // TIMEFORMAT: radio 0 to 4 (see Algorithms)
  uint16_t timeFormatBitMask;
  int32_t numberFormat;                    // NUMBERFORMAT: radio 0 to 5 (see Algorithms)
  uint16_t numberFormatBitMask;
};

struct optInclExclPanel {
  char inclExcl[1280];                     // INCLEXCL: empty when derived; the GUI may put an INCLEXCL file name...
  uint16_t inclExclBitMask;
  char inclExclDfs[1280];                  // DFSINCLEXCL: empty when derived; the GUI may put a DFSINCLEXCL file...
  uint16_t inclExclDfsBitMask;
  listElement_t* fileInExList;             // the first list of the store's include-exclude object (shared)
  uint16_t fileInExListBitMask;            // INCLUDE, EXCLUDE family: bit mask shared by the include-exclude key...
  listElement_t* inclExclInList;           // the include-exclude statements as read (a list of the store's inclu...
  listElement_t* inclExclOutList;          // null when derived; the GUI puts the edited include-exclude statemen...
  osListElement_t* mcList;                 // management-class names (getMCInfo)
  char* defaultMC;                         // the default management class (getMCInfo)
  int32_t inclExclListChanged;             // 0 when derived; the GUI sets 1 when it edited the include-exclude s...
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
  int32_t encryptKey;                      // ENCRYPTKEY: from the store: 0 gives 0 (PROMPT), 1 gives 1 (SAVE), o...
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
  int32_t optionFormatStandard;            // OPTIONFORMAT: 1 when the store's OPTIONFORMAT word is 0 (STANDARD),...
  uint16_t optionFormatBitMask;
  int32_t kernelMessages;                  // KERNELMESSAGES: 1 when the store holds 1
  uint16_t kernelMessagesBitMask;
  int32_t restoreMigState;                 // RESTOREMIGSTATE: 1 when the store holds 1
  uint16_t restoreMigStateBitMask;
  int32_t skipMigrated;                    // SKIPMIGRATED: 1 when the store holds 1
  uint16_t skipMigratedBitMask;
  int32_t restoreMigState2;                // RESTOREMIGSTATE: 1 when the store holds 1 (a second field for the s...
  uint16_t restoreMigState2BitMask;
  int32_t restoreCheckStubAccess;          // RESTORECHECKSTUBACCESS: 1 when the store holds 1
  uint16_t restoreCheckStubAccessBitMask;
  int32_t checkReparseContent;             // CHECKREPARSECONTENT: 1 when the store holds 1
  uint16_t checkReparseContentBitMask;
};

struct optPerformanceTuningPanel {
  int32_t memoryEfficientMode;             // MEMORYEFFICIENTBACKUP: 0 NO, 1 YES, 2 DISKCACHEMETHOD (from the sto...
  uint16_t memoryEfficientModeBitMask;
  uint16_t diskCacheLocationBitMask;
  char diskCacheLocation[1279];
  int32_t diskCacheLocationSize;
  int32_t diskCacheLocationChanged;        // MEMORYEFFICIENTBACKUP: the radio index of the GUI's INCLUDE.FS choi...
  uint16_t includeFsBitMask;
  uint16_t includeFs2BitMask;
  char includeFs[1280];                    // INCLUDE.FS: the INCLUDE.FS text the GUI shows (options document); empty ...
  int32_t includeFsSize;                   // 1024, the capacity the GUI document states for includeFs
  listElement_t* includeFsList;            // the same include-exclude list as inclExclInList
  listElement_t* includeFsOutList;         // null when derived; a second place where the GUI may put the edited ...
  int32_t includeFsListChanged;            // 0 when derived; 1 when the GUI put the edited statements into inclu...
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
  int32_t vmFullType;                      // VMFULLTYPE: the store's value: 1 VSTOR, 2 VCB
  uint16_t vmBackupTypeBitMask;
  int32_t vmBackupType;                    // VMBACKUPTYPE: the store's value: 0 NONE, 1 FULLVM, 2 FILE, 3 HYPERV...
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
  char dedupCachePath[1025];               // DEDUPCACHEPATH: the store's value, or the store's default cache pat...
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
// the keyword of the option whose source fills it.  175 rows, then one whose keyword is null.
struct optOffsetRow {
  uint16_t optCommonGuiData::*mask;
  const char* keyword;
  optLogFrame optCommonGuiData::*frame = nullptr;
  uint16_t optLogFrame::*frameMask = nullptr;
};
extern const optOffsetRow optOffsetTable[];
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
