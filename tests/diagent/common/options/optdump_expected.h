// The expected trace dump of optdump_test.cpp.
#pragma once

// Holds a complete multi-panel options dump as one null-terminated character array, with nested
// lists and log settings marked only by deeper indentation. Because it is a raw string, every
// space and line break up to the closing delimiter is part of the value: the text starts right
// after the opening parenthesis with no leading newline, ends with a newline after the
// dedupCacheEnable line, and keeps the trailing space after each domainList entry, so re-indenting
// or stripping trailing blanks changes the contents. Empty strings appear as ><, empty lists as
// NULL, and passwords only as "value set". Being inline, the array is one shared object however
// many sources include it.
inline constexpr const char kOptDumpExpected[] = R"dump(Tracing client options follows:
General Panel:
   nodeName size 65 mask 0x50 value >NODE1<
   asNodeName size 65 mask 0x50 value >PROXY1<
   serverStanza mask 0x0 value >STANDIN<
   serverName mask 0x0 value >STANDIN<
   serverNameForceToWrite value 0 mask 0x0
   defaultServer mask 0x0 value ><
   migrateServer mask 0x0 value >STANDIN<
   treeViewAfterBackup no mask 0x20
   useNtPermissions yes mask 0x20
   useNtSecurityCrc yes mask 0x20
   tapePrompt no mask 0x20
   txnByteLimit value 2097152 min 300 max 33554432 mask 0x50
   txnByteLimitExtra value 3 mask 0x50
   autoFsRename prompt mask 0x20
   enableLanFree no mask 0x40
   resourceUtilization value 4 mask 0x50
   clientView standard mask 0x20
   stagingDirectory size 1025 mask 0x20 value ><
   autodeploy yes mask 0x20
   httpPort value 1581 min 1000 max 32767 mask 0x50
   zirPort value 1600 min 1000 max 32767 mask 0x50
   agentPort value 1601 min 1000 max 32767 mask 0x50
   remoteAccess yes mask 0x40
   zirMode webclient schedule mask 0x50
   passwordAccess generate mask 0x50
   password mask 0x50 value set
   passwordDir size 1024 mask 0x40 value ><
   users mask 0x40 value ><
   groups mask 0x40 value ><
   encryptKey save mask 0x40
   encryptionType AES128 mask 0x40
   Log Frame:
      pathFileName size 1280 mask 0x50 name >/var/log/zorerror.log<
      pruned yes retention days 7 min 0 max 9999
      mask 0x50 save no
      enable Wrap  no
      Max Log Size 0 min 0 max 2047
   max LogSize Bit Mask 0x40
Command Line Panel:
   verbose verbose mask 0x20
   scrollPrompt yes mask 0x30
   scrollLines value 30 min 1 max 80 mask 0x30
Include Exclude Panel:
   inclExcl size 1280 mask 0x40 value ><
   inclExclDfs size 1280 mask 0x40 value ><
   fileInExList value 0 mask 0x40
   inclExclInList:
      NULL
   inclExclOutList:
      NULL
   inclExclListChanged no mask 0x0
   mcList:
      NULL
   defaultMC mask 0x0 value ><
Backup Panel:
   compression yes mask 0x50
   compressAlways yes mask 0x40
   domainAllLocal no mask 0x30
   domainAllLofs no mask 0x30
   domainAllAutoLofs no mask 0x30
   domainAllAutoNfs no mask 0x30
   domainAllNfs no mask 0x30
   domainList:
      >/home< 
      >/usr< 
   domainRemoveList:
      NULL
   domainNotFoundList:
      NULL
   imageDomainList:
      NULL
   localFileSpaceList:
      NULL
   networkFileSpaceList:
      NULL
   removableFileSpaceList:
      NULL
   rawVolumeList:
      NULL
   memoryEfficientBackup no mask 0x20
   backupRegistry yes mask 0x20
   preserveLastAccessDate no mask 0x20
   resetArchiveAttribute no mask 0x20
   efsDecrypt no mask 0x20
   changingRetries value 2 min 0 max 4 mask 0x30
   dirMC mask 0x30 value >DIRCLASS<
   subfileBackup no mask 0x20
   subfileCachePath mask 0x20 value ><
   subfileCacheSize value 10 min 1 max 1024 mask 0x0
   afsBackupMntPnt yes mask 0x20
   dfsBackupMntPnt yes mask 0x20
   backupSymlinkedFiles no mask 0x0
   archSymlinkAsFile yes mask 0x20
   virtualMountPointList:
      NULL
   virtualMountPointListChanged no mask 0x40
   incrThreshold value 100 min 0 max 2000000000 mask 0x30
   clusterNode no mask 0x20
   optionsFilePath size 0 mask 0x0 value ><
   checkThresholds value 5 min 1 max 9999 mask 0x50
   reconcileInterval value 24 min 0 max 9999 mask 0x40
   maxRecallDaemons value 20 min 2 max 99 mask 0x40
   minRecallDaemons value 3 min 1 max 99 mask 0x40
   maxReconcileProc value 3 min 1 max 99 mask 0x40
   maxThresholdProc value 3 min 1 max 99 mask 0x40
   migFileExpiration value 7 min 0 max 9999 mask 0x40
   optionFormat standard mask 0x20
   kernelMessages yes mask 0x40
   restoreMigState yes mask 0x20
   skipMigrated no mask 0x20
   restoreMigState2 yes mask 0x20
   restoreCheckStubAccess yes mask 0x20
   checkReparseContent no mask 0x20
Restore Panel:
   replace no mask 0x30
   replaceReadOnly no mask 0x30
   makeSparseFile yes mask 0x20
Schedule Panel:
   schedMode prompted mask 0x50
   sessionInitiation client mask 0x40
   querySchedPeriod value 6 min 1 max 9999 mask 0x50
   tcpClientAddress size 65 mask 0x50 value >client.example<
   tcpClientPort value 1502 min 1000 max 32767 mask 0x50
   retryPeriod value 10 min 1 max 9999 mask 0x50
   maxCmdRetries value 3 min 0 max 9999 mask 0x50
   postSchedCmd size 1280 mask 0x30 value >/bin/true<
   postSchedCmdWait yes mask 0x20
   postSchedCmdBlocked no mask 0x0
   preSchedCmd size 1280 mask 0x20 value ><
   preSchedCmdWait no mask 0x20
   preSchedCmdBlocked no mask 0x0
   runAsService no mask 0x20
   schedCmdDisabled no mask 0x40
   schedRestRetrDisabled no mask 0x40
   srvPrePostSchedDisabled no mask 0x40
   Log Frame:
      pathFileName size 1280 mask 0x50 name >/var/log/zorsched.log<
      pruned no retention days 0 min 0 max 9999
      mask 0x40 save no
      enable Wrap  yes
      Max Log Size 300 min 0 max 2047
   max LogSize Bit Mask 0x50
Image Snapshot Panel:
   imageGapSize value 64 min 0 max 4294967295 mask 0x50
   imageGapSizeUnit value 1 mask 0x50
   fsIdleRetries value 20 min 0 max 99 mask 0x30
   fsIdleWait value 2000 min 0 max 999 mask 0x20
   fsIdleWaitUnit value 4 mask 0x20
   fsIdleWaitMinValue value 50 mask 0x20
   fsIdleWaitMinUnit value 5 mask 0x20
   fsIdleWaitMinSet yes mask 0x20
   snapshotCacheSize value 50 min 1 max 100 mask 0x30
   snapshotCacheLocation size 1025 mask 0x20 value ><
   preSnapCmd size 1280 mask 0x20 value ><
   preSnapCmdBlocked no mask 0x0
   postSnapCmd size 1280 mask 0x20 value ><
   postSnapCmdBlocked no mask 0x0
   srvPrePostSnapDisabled no mask 0x40
   snapProviderFsRadio none mask 0x20
   snapProviderImageRadio none mask 0x20
   snapProviderFs value 0 mask 0x20
   snapProviderImage value 0 mask 0x20
Communication Panel:
   commMethod TCPIP mask 0x40
      TCPIP available yes
      V6TCPIP available yes
      NAMEDPIPES available no
      SHAREDMEM available yes
      KVTMEM available no
   commRestartDuration value 30 min 0 max 9999 mask 0x50
   commRestartInterval value 20 min 0 max 65535 mask 0x50
   largeCommBuffers no mask 0x40
   namedPipeName size 255 mask 0x40 value ><
   shmPort value 1510 min 1000 max 32767 mask 0x40
   tcpAdminPort value 0 min 1 max 32767 mask 0x40
   shmQueueName size 31 mask 0x40 value ><
   useDirectory no mask 0x20
Tcpip Panel:
   tcpBuffSize value 32 min 1 max 512 mask 0x50
   tcpNoDelay yes mask 0x50
   ssl no mask 0x40
   sslDisableLegacyTls no mask 0x40
   sslRequired default mask 0x40
   tcpPort value 1500 min 1 max 32767 mask 0x50
   tcpServerAddress size 64 mask 0x50 value >127.0.0.1<
   tcpWindowSize value 63 min 0 max 1024 mask 0x50
   tcpSendDelay value 0 mask 0x40
   tcpRecvDelay value 0 mask 0x40
Nls Panel:
   languageAbbrev mask 0x20 value >enu<
   language size 1024 mask 0x20 value >DIR//zorclientV3.cat<
   dateFormat value 1 mask 0x30
   timeFormat value 2 mask 0x30
   numberFormat value 3 mask 0x30
Diagnostics Panel:
   traceEnabled no mask 0x0
   traceFile size 1279 mask 0x20 value ><
   traceFlags size 1279 mask 0x20 value ><
   traceMax value 0 min 0 max 4294967295 mask 0x20
   traceMaxSet no mask 0x20
   traceSegSize value 0 min 0 max 1000 mask 0x20
   traceSegSizeSet no mask 0x20
Performance Tuning Panel:
   memoryEfficientMode no mask 0x20
   diskCacheLocation size 1279 mask 0x20 value ><
   diskCacheLocationChanged value 0 mask 0x0
   includeFs size 1024 mask 0x40 value ><
   includeFs2 value 0 mask 0x40
   includeFsList:
      NULL
   includeFsOutList:
      NULL
   includeFsListChanged no mask 0x0
VM Backup Panel:
   vmList size 6000 mask 0x20 value ><
   vmFileDomainList size 6000 mask 0x20 value ><
   vmFullDomainList size 6000 mask 0x20 value ><
   vmBackDir size 1024 mask 0x20 value ><
   vmMC size 1024 mask 0x20 value ><
   vmCtlMC size 1024 mask 0x20 value ><
   vmVStorTransport size 1024 mask 0x20 value ><
   vmFullType vstor mask 0x20
   vmBackupType fullvm mask 0x30
   vmcHost size 255 mask 0x30 value >vc.example<
   vmcUser size 255 mask 0x30 value >admin<
   vmcPw mask 0x30 value set
   vmBackNoDelete no mask 0x20
   vmProcessVmWithPrdm no mask 0x20
   vmProcessVmWithIndependent no mask 0x20
   vmEnableTemplateBackups no mask 0x20
Dedup Panel:
   dedupCachePath size 1024 mask 0x30 value >/var/dedup<
   dedupCacheSize value 512 min 1 max 2048 mask 0x50
   deduplication yes mask 0x30
   dedupCacheEnable yes mask 0x30
)dump";
