// The GUI option record from a fresh reading of the options files: the working store,
// the conversions into the record's fields and units, the masks of where each option may
// be written, and the lists shown beside the options.
#include "diagent/common/options/optcommon.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/mem/zormem.h"
#include "common/opt/base/optshared.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/opterr.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/fs/psoper.h"
#include "client/comgui/zcgstate.h"
#include "common/com/sess.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/common/options/optfile.h"

namespace {

template <size_t N>
void copyField(char (&dest)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) memcpy(dest, src, n);
  dest[n] = '\0';
}

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

DomainEntryList* copyNames(const DomainEntryList* list) {
  DomainEntryList* out = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next)
    if (e->name[0] && !optAppendName(&out, e->name)) break;
  return out;
}

// The entries the DOMAIN statements named: the list up to its explicit part's last node.
DomainEntryList* explicitDomain(const clientOptions* o) {
  DomainEntryList* out = nullptr;
  if (!o->domainTail) return nullptr;
  for (const DomainEntryList* e = o->domain; e; e = e->next) {
    if (e->name[0] && !optAppendName(&out, e->name)) break;
    if (e == o->domainTail) break;
  }
  return out;
}

osListElement_t* namesToLines(const DomainEntryList* list) {
  osListElement_t *head = nullptr, *tail = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next) {
    if (!e->name[0]) continue;
    osListElement_t* n = newElement(e->name);
    if (!n) break;
    if (tail) tail->next = n;
    else head = n;
    tail = n;
  }
  return head;
}

// The include-exclude statements as read, as line elements, in reading order.
listElement_t* rawStatements(const clientOptions* o) {
  if (!o->includeExclude) return nullptr;
  listElement_t *head = nullptr, *tail = nullptr;
  for (const ieRawStmt* s = o->includeExclude->rawList; s; s = s->next) {
    if (!s->text) continue;
    listElement_t* n = newElement(static_cast<listElement_t*>(nullptr), s->text, 0);
    if (!n) break;
    if (tail) tail->next = n;
    else head = n;
    tail = n;
  }
  return head;
}

// Kilobytes, rounded up.
int32_t kbUp(uint64_t bytes) { return static_cast<int32_t>((bytes + 1023) / 1024); }

void deriveLogFrame(optLogFrame& f, const char* name, uint16_t retention, char mode, uint32_t max) {
  copyField(f.pathFileName, name);
  f.pathFileNameSize = 1280;
  f.pruned = retention != 10000;
  f.retentionDays = f.pruned ? retention : 0;
  f.retentionDaysMin = 0;
  f.retentionDaysMax = 9999;
  f.save = mode == 'S';
  f.enableWrap = max != 0;
  f.maxLogSize = static_cast<int32_t>(max >> 20);
  f.maxLogSizeMin = 0;
  f.maxLogSizeMax = 2047;
}

// The keywords whose values name a command root runs: never writable from the GUI.
bool isCommandOption(const char* keyword) {
  static const char* const commands[] = {"PRESCHEDULECMD", "POSTSCHEDULECMD", "PRENSCHEDULECMD",
                                          "POSTNSCHEDULECMD", "PRESNAPSHOTCMD", "POSTSNAPSHOTCMD"};
  for (const char* c : commands)
    if (strcmp(c, keyword) == 0) return true;
  return false;
}

}  // namespace

optionCommonClass::optionCommonClass(int editSystemFile, clientOptions* current, int keepCurrent)
    : editSystem(editSystemFile ? 1 : 0) {
  cliType_t type = ctCLBackup;
  if (current) {
    current->optGetClientType(&type);
    copyField(optFileName, current->optFileInUse[0] ? current->optFileInUse : current->optFile);
    if (current->preServerName) copyField(serverName, current->serverName);
  }
  clientType = type;
  currentOptions = keepCurrent ? current : nullptr;
  workingOptions = new (std::nothrow) clientOptions(static_cast<cliType_t>(0), optionTable, OPT_LAST_ID,
                                                    optSharedOptionTable);
  if (workingOptions && !workingOptions->usable()) {
    delete workingOptions;
    workingOptions = nullptr;
  }
  if (!workingOptions) return;
  workingOptions->optSetClientType(type);
  userFile = new (std::nothrow) optionUserFileClass(workingOptions, optFileName);
  if (editSystem) systemFile = new (std::nothrow) optionSystemFileClass(workingOptions);
  if (serverName[0]) {
    copyField(workingOptions->serverName, serverName);
    workingOptions->optSetPreparsedServerName();
  }
}

optionCommonClass::~optionCommonClass() {
  optGuiDataClear(&fileData);
  delete userFile;
  delete systemFile;
  delete workingOptions;
}

clientOptions* optionCommonClass::getClientOptions(optError* error) {
  if (!workingOptions || !userFile || !error) return nullptr;
  userFile->unGetFile();
  if (systemFile) systemFile->unGetFile();
  workingOptions->optReset();
  workingOptions->optEnvVarInit();
  if (serverName[0]) {
    copyField(workingOptions->serverName, serverName);
    workingOptions->optSetPreparsedServerName();
  }
  char name[1284];
  copyField(name, optFileName);
  if (workingOptions->optProcessOptions(OPT_STORE_USER_FILE, name, SRC_EDITOR, error) != 0) return nullptr;
  if (editSystem) {
    optErrorReset(error);
    char none[1284] = "";
    if (workingOptions->optProcessOptions(OPT_STORE_SYS_FILE, none, SRC_EDITOR, error) != 0) return nullptr;
  }
  return workingOptions;
}

optCommonGuiData* optionCommonClass::getCommonGuiData(optError* error) {
  if (!error || !userFile || (editSystem && !systemFile)) return nullptr;
  if (!getClientOptions(error)) return nullptr;
  optGuiDataClear(&fileData);
  if (!deriveGuiData(workingOptions, &fileData)) return nullptr;
  optCommonGuiData* record = optGuiDataCopy(&fileData);
  if (!record) return nullptr;

  FILE* f = userFile->openFile("r+", nullptr);
  userWritable = f != nullptr;
  if (f) fclose(f);
  systemWritable = false;
  if (editSystem) {
    FILE* s = systemFile->openFile("r+", nullptr);
    systemWritable = s != nullptr;
    if (s) fclose(s);
  }
  auto clear = [&](uint16_t bits, const char* why) {
    for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
      for (optCommonGuiData* r : {record, &fileData}) {
        uint16_t& m = optOffsetMask(*r, *row);
        if ((m & bits) && r == record)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - %s\n", row->keyword, why);
        m &= static_cast<uint16_t>(~bits);
      }
    }
  };
  if (!editSystem) {
    if (!userWritable) clear(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM, "no user opt file access");
    return record;
  }
  if (!systemWritable) {
    error->rc = 420;
    clear(SOURCE_UPDATE_SYSTEM, "no sys opt file access");
  }
  if (!userWritable) clear(SOURCE_UPDATE_USER, "no user opt file access");
  return record;
}

int optionCommonClass::deriveGuiData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  optGuiDataClear(r);
  // General and server names.
  copyField(r->serverStanza, o->serverName);
  copyField(r->nodeName, o->nodeName);
  r->nodeNameSize = 65;
  copyField(r->asNodeName, o->asNodeName);
  r->asNodeNameSize = 65;
  r->treeViewAfterBackup = o->guiTreeViewAfterBackup;
  r->useNtPermissions = o->skipNtPermissions ? 0 : 1;
  r->useNtSecurityCrc = o->skipNtSecurityCrc ? 0 : 1;
  r->tapePrompt = o->tapePrompt ? 1 : 0;
  r->txnByteLimit = static_cast<int32_t>(o->txnByteLimit >> 10);
  r->txnByteLimitExtra = o->txnByteLimitUnit;
  r->txnByteLimitMin = 300;
  r->txnByteLimitMax = 33554432;
  deriveLogFrame(r->errorLog, o->errorLogName, o->errorLogRetention, o->errorLogMode, o->errorLogMax);
  copyField(r->serverName, o->serverName);
  copyField(r->defaultServer, o->defaultServer);
  copyField(r->migrateServer, o->migrateServer);
  r->autoFsRename = static_cast<uint8_t>(o->autoFsRename);
  r->enableLanFree = o->enableLanFree ? 1 : 0;
  r->resourceUtilization = o->resourceUtilization;
  r->clientView = o->clientView == 1 ? 1 : 0;
  copyField(r->stagingDirectory, o->stagingDirectory);
  r->stagingDirectorySize = 1025;
  r->autodeploy = o->autoDeploy;
  r->verbose = o->verbosity != 0 ? 1 : 0;
  r->scrollPrompt = o->scrollPrompt;
  r->scrollLines = o->scrollLines;
  r->scrollLinesMin = 1;
  r->scrollLinesMax = 80;
  // Web ports and remote access.
  r->httpPort = o->httpPort;
  r->httpPortMin = 1000;
  r->httpPortMax = 32767;
  r->zirPort = o->webPorts[0];
  r->zirPortMin = 1000;
  r->zirPortMax = 32767;
  r->agentPort = o->webPorts[1];
  r->agentPortMin = 1000;
  r->agentPortMax = 32767;
  r->revokeRemoteAccess = o->revokeRemoteAccess ? 0 : 1;
  r->zirMode = static_cast<uint16_t>(o->managedServices);
  // Passwords: the record only tells whether one is set.
  r->passwordAccess = o->passwordAccess;
  copyField(r->password, o->password[0] ? kGuiSecretMark : "");
  r->passwordSize = 64;
  copyField(r->passwordDir, o->passwordDir);
  r->passwordDirSize = 1024;
  r->users = copyText(o->users);
  r->groups = copyText(o->groups);
  r->encryptKey = o->encryptKey == 0 ? 0 : o->encryptKey == 1 ? 1 : 2;
  r->encryptionType = o->encryptionType == 1 ? 1 : o->encryptionType == 2 ? 2 : 0;
  // Management classes.
  r->defaultMC = static_cast<char*>(calloc(1, kGuiDefaultMcSize));
  getMCInfo(&r->mcList, &r->defaultMC);
  // Backup flags, DOMAIN flags and lists.
  r->compression = o->compression;
  r->compressAlways = o->compressAlways;
  r->domainAllLocal = (o->allLocal || (o->domainKeywords & 0x01)) ? 1 : 0;
  r->domainAllLofs = o->allLofs ? 1 : 0;
  r->domainAllAutoLofs = o->allAutoLofs ? 1 : 0;
  r->domainAllAutoNfs = o->allAutoNfs ? 1 : 0;
  r->domainAllNfs = o->allNfs ? 1 : 0;
  r->domainList = explicitDomain(o);
  r->domainRemoveList = copyNames(o->domainRemoved);
  r->imageDomainList = copyNames(o->domainImage);
  r->rawVolumeList = getRawVolumeList();
  r->memoryEfficientBackup = o->memoryEfficientBackup;
  r->backupRegistry = o->backupRegistry;
  r->preserveLastAccessDate = o->preserveLastAccessDate;
  r->resetArchiveAttribute = o->resetArchiveAttribute;
  r->efsDecrypt = o->efsDecrypt;
  r->changingRetries = o->changingRetries;
  r->changingRetriesMin = 0;
  r->changingRetriesMax = 4;
  getDirMCList(&r->dirMCList);
  r->dirMC = copyText(o->dirMc);
  r->subfileBackup = o->subfileBackup;
  copyField(r->subfileCachePath, o->subfileCachePath);
  r->subfileCacheSize = static_cast<int32_t>(o->subfileCacheSize / 1048576);
  r->subfileCacheSizeMin = 1;
  r->subfileCacheSizeMax = 1024;
  r->afsBackupMntPnt = o->afsBackupMntPnt == 1;
  r->dfsBackupMntPnt = o->dfsBackupMntPnt == 1;
  r->backupSymlinkedFiles = 0;
  r->archSymlinkAsFile = o->archSymlinkAsFile == 1;
  r->virtualMountPointList = namesToLines(o->fileSpaceList);
  r->incrThreshold = static_cast<int32_t>(o->incrThreshold);
  r->incrThresholdMin = 0;
  r->incrThresholdMax = 2000000000;
  r->clusterNode = o->clusterNode;
  // Restore and schedule.
  r->replace = o->replace == 2 ? 2 : o->replace == 3 ? 1 : o->replace == 4 ? 2 : 0;
  r->replaceReadOnly = o->replace == 4;
  r->makeSparseFile = o->makeSparseFile;
  r->schedMode = o->schedMode == 2 ? 1 : 0;
  r->sessionInitiationServerOnly = o->sessionInitiation != 1 ? 1 : 0;
  r->querySchedPeriod = static_cast<int16_t>(o->querySchedPeriod);
  r->querySchedPeriodMin = 1;
  r->querySchedPeriodMax = 9999;
  copyField(r->tcpClientAddress, o->tcpClientAddress[0] ? o->tcpClientAddress : "localhost");
  r->tcpClientAddressSize = 65;
  r->tcpClientPort = o->tcpClientPort;
  r->tcpClientPortMin = 1000;
  r->tcpClientPortMax = 32767;
  r->retryPeriod = static_cast<int16_t>(o->retryPeriod);
  r->retryPeriodMin = 1;
  r->retryPeriodMax = 9999;
  r->maxCmdRetries = o->maxCmdRetries;
  r->maxCmdRetriesMin = 0;
  r->maxCmdRetriesMax = 9999;
  r->postSchedCmdWait = o->postCmdWaits ? 1 : 0;
  copyField(r->postSchedCmd, r->postSchedCmdWait ? o->postScheduleCmd : o->postNScheduleCmd);
  r->postSchedCmdSize = 1280;
  r->preSchedCmdWait = o->preCmdWaits ? 1 : 0;
  copyField(r->preSchedCmd, r->preSchedCmdWait ? o->preScheduleCmd : o->preNScheduleCmd);
  r->preSchedCmdSize = 1280;
  r->runAsService = o->runAsService;
  r->schedCmdDisabled = o->schedCmdDisabled;
  r->schedRestRetrDisabled = o->schedRestRetrDisabled;
  r->srvPrePostSchedDisabled = o->srvPrePostSchedDisabled;
  r->preSchedCmdBlocked = o->serverClearedPreCmd ? 1 : 0;
  r->postSchedCmdBlocked = o->serverClearedPostCmd ? 1 : 0;
  deriveLogFrame(r->schedLog, o->schedLogName, o->schedLogRetention, o->schedLogMode, o->schedLogMax);
  // Snapshots.
  r->imageGapSize = o->imageGapSize;
  r->imageGapSizeMin = 0;
  r->imageGapSizeMax = 4294967295u;
  r->imageGapSizeUnit = o->imageGapSizeUnit;
  r->fsIdleRetries = o->snapshotFsIdleRetries;
  r->fsIdleRetriesMin = 0;
  r->fsIdleRetriesMax = 99;
  r->fsIdleWait = o->snapshotFsIdleWait;
  r->fsIdleWaitMinValue = o->fsIdleWaitMin;
  r->fsIdleWaitMin = 0;
  r->fsIdleWaitMax = 999;
  r->fsIdleWaitUnit = o->fsIdleWaitUnit;
  r->fsIdleWaitMinUnit = o->fsIdleWaitMinUnit;
  r->fsIdleWaitMinSet = o->fsIdleWaitMinGiven ? 1 : 0;
  r->snapshotCacheSize = o->snapshotCacheSize;
  r->snapshotCacheSizeMin = 1;
  r->snapshotCacheSizeMax = 100;
  copyField(r->snapshotCacheLocation, o->snapshotCacheLocation);
  r->snapshotCacheLocationSize = 1025;
  copyField(r->preSnapCmd, o->preSnapshotCmd);
  r->preSnapCmdSize = 1280;
  copyField(r->postSnapCmd, o->postSnapshotCmd);
  r->postSnapCmdSize = 1280;
  r->preSnapCmdBlocked = o->srvClearedPreSnap ? 1 : 0;
  r->postSnapCmdBlocked = o->srvClearedPostSnap ? 1 : 0;
  r->srvPrePostSnapDisabled = o->srvPrePostSnapDisabled;
  static const int imageRadio[] = {0, 3, 4, 2, 1};
  r->snapProviderImageRadio =
      o->snapshotProviderImage >= 0 && o->snapshotProviderImage <= 4 ? imageRadio[o->snapshotProviderImage] : 0;
  r->snapProviderFsRadio = o->snapshotProviderFs == 1 ? 2 : o->snapshotProviderFs == 2 ? 3
                           : o->snapshotProviderFs == 4 ? 1 : 0;
  r->snapProviderFs = o->snapshotProviderFs;
  r->snapProviderImage = o->snapshotProviderImage;
  // Communication.
  static const struct {
    uint32_t platforms;
    int32_t value;
  } methods[5] = {{0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 6}, {0x00000001u, 2}, {0xFFFFFFFFu, 3}, {0x00000001u, 5}};
  r->commMethod = 0;
  for (int i = 4; i >= 0; --i) {
    r->commMethodAvailable[i] = (methods[i].platforms & o->platformBits) != 0;
    if (methods[i].value == o->commMethod) r->commMethod = i;
  }
  r->commRestartDuration = static_cast<uint16_t>(o->commRestartDuration);
  r->commRestartDurationMin = 0;
  r->commRestartDurationMax = 9999;
  r->commRestartInterval = static_cast<uint16_t>(o->commRestartInterval);
  r->commRestartIntervalMin = 0;
  r->commRestartIntervalMax = 65535;
  r->largeCommBuffers = o->largeCommBuffers;
  copyField(r->namedPipeName, o->namedPipeName);
  r->namedPipeNameSize = 255;
  r->shmPort = o->shmPort;
  r->shmPortMin = 1000;
  r->shmPortMax = 32767;
  r->tcpAdminPort = o->tcpAdminPort;
  r->tcpAdminPortMin = 1;
  r->tcpAdminPortMax = 32767;
  copyField(r->shmQueueName, o->shmQueueName);
  r->shmQueueNameSize = 31;
  r->useDirectory = o->useDirectory;
  r->tcpBuffSize = kbUp(o->tcpBuffSize);
  r->tcpBuffSizeMin = 1;
  r->tcpBuffSizeMax = 512;
  r->tcpBuffSizeClioMax = 512;
  r->tcpNoDelay = o->tcpNoDelay;
  r->ssl = o->ssl;
  r->sslDisableLegacyTls = o->sslDisableLegacyTls;
  r->sslRequired = o->sslRequired == 2 ? 1 : o->sslRequired == 3 ? 2 : o->sslRequired == 4 ? 3 : 0;
  r->tcpPort = o->tcpPort;
  r->tcpPortMin = 1;
  r->tcpPortMax = 32767;
  copyField(r->tcpServerAddress, o->tcpServerAddress);
  r->tcpServerAddressSize = 64;
  r->tcpWindowSize = kbUp(static_cast<uint64_t>(o->tcpWindowSize < 0 ? 0 : o->tcpWindowSize));
  r->tcpWindowSizeMin = 0;
  r->tcpWindowSizeMax = 1024;
  r->tcpSendDelay = o->tcpSendDelay;
  r->tcpRecvDelay = o->tcpRecvDelay;
  // Language and formats.
  copyField(r->languageAbbrev, strlen(o->langAbbrev) == 3 ? o->langAbbrev : "ENU");
  copyField(r->language, o->language);
  r->languageSize = 1024;
  r->dateFormat = o->dateFormat >= 2 && o->dateFormat <= 7 ? o->dateFormat - 1 : 0;
  r->timeFormat = o->timeFormat >= 1 && o->timeFormat <= 5 ? o->timeFormat - 1 : 0;
  r->numberFormat = o->numberFormat >= 1 && o->numberFormat <= 6 ? o->numberFormat - 1 : 0;
  // Include-exclude.
  r->inclExclInList = rawStatements(o);
  r->fileInExList = nullptr;
  r->inclExclOutList = nullptr;
  r->includeFsList = r->inclExclInList ? listElementListDuplicate(r->inclExclInList) : nullptr;
  r->includeFsSize = 1024;
  // Trace.
  copyField(r->traceFile, o->traceFile);
  r->traceFileSize = 1279;
  copyField(r->traceFlags, o->traceFlags);
  r->traceFlagsSize = 1279;
  r->traceMax = o->traceMax;
  r->traceMaxMin = 0;
  r->traceMaxMax = 4294967295u;
  r->traceSegSize = static_cast<int32_t>(o->traceSegSize);
  r->traceSegSizeMin = 0;
  r->traceSegSizeMax = 1000;
  r->traceEnabled = r->traceFile[0] && r->traceFlags[0];
  r->traceMaxSet = r->traceMax != 0;
  r->traceSegSizeSet = r->traceSegSize != 0;
  // Space management.
  r->checkThresholds = o->checkThresholds;
  r->reconcileInterval = o->reconcileInterval;
  r->maxRecallDaemons = o->maxRecallDaemons;
  r->minRecallDaemons = o->minRecallDaemons;
  r->maxReconcileProc = o->maxReconcileProc;
  r->maxThresholdProc = o->maxThresholdProc;
  r->migFileExpiration = o->migFileExpiration;
  r->optionFormatStandard = o->optionFormat == 0 ? 1 : 0;
  r->kernelMessages = o->kernelMessages == 1;
  r->restoreMigState = o->restoreMigState == 1;
  r->skipMigrated = o->skipMigrated == 1;
  r->restoreMigState2 = o->restoreMigState == 1;
  r->restoreCheckStubAccess = o->restoreCheckStubAccess == 1;
  r->checkReparseContent = o->checkReparseContent == 1;
  // Disk cache.
  r->memoryEfficientMode = o->memoryEfficientBackup == 2 || o->diskCacheMethod ? 2 : o->memoryEfficientBackup ? 1 : 0;
  copyField(r->diskCacheLocation, o->diskCacheLocation);
  r->diskCacheLocationSize = 1279;
  // VM.
  copyField(r->vmList, o->vmList);
  r->vmListSize = 6000;
  copyField(r->vmFileDomainList, o->domainVmFile);
  r->vmFileDomainListSize = 6000;
  copyField(r->vmFullDomainList, o->domainVmFull);
  r->vmFullDomainListSize = 6000;
  copyField(r->vmBackDir, o->vmBackDir);
  r->vmBackDirSize = 1024;
  copyField(r->vmMC, o->vmMc);
  r->vmMCSize = 1024;
  copyField(r->vmCtlMC, o->vmCtlMc);
  r->vmCtlMCSize = 1024;
  copyField(r->vmVStorTransport, o->vmVstorTransport);
  r->vmVStorTransportSize = 1024;
  r->vmFullType = o->vmFullType;
  r->vmBackupType = o->vmBackupType;
  copyField(r->vmcHost, o->vmcHost);
  r->vmcHostSize = 255;
  copyField(r->vmcUser, o->vmcUser);
  r->vmcUserSize = 255;
  copyField(r->vmcPw, o->vmcPw[0] ? kGuiSecretMark : "");
  r->vmcPwSize = 255;
  r->vmBackNoDelete = o->vmBackNoDelete;
  r->vmProcessVmWithPrdm = o->vmProcessVmWithPrdm;
  r->vmProcessVmWithIndependent = o->vmProcessVmWithIndependent;
  r->vmEnableTemplateBackups = o->vmEnableTemplateBackups;
  // Deduplication.
  if (o->dedupCachePath[0]) copyField(r->dedupCachePath, o->dedupCachePath);
  else o->optGetCachePath(r->dedupCachePath, sizeof r->dedupCachePath);
  r->dedupCachePathSize = 1024;
  r->dedupCacheSize = static_cast<int32_t>(o->dedupCacheSize);
  r->dedupCacheSizeMin = 1;
  r->dedupCacheSizeMax = 2048;
  r->deduplication = o->deduplication;
  r->dedupCacheEnable = o->enableDedupCache;

  r->bitMasksValid = static_cast<uint16_t>(getBitMasks(r));
  if (TR_CONFIG) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tracing client options follows:\n");
    printCommonGuiData(r);
  }
  return 1;
}

int optionCommonClass::getBitMasks(optCommonGuiData* r) {
  if (!r || !workingOptions) return 0;
  for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
    uint16_t& mask = optOffsetMask(*r, *row);
    int id = workingOptions->optGetOptionId(row->keyword);
    uint16_t source = 0;
    workingOptions->optGetSourceEntry(id, &source);
    mask = source;
    const optionEntry* e = workingOptions->optGetOptEntry(id);
    if (!editSystem || (e && (e->whereValid() & VM_USERFILE))) mask |= SOURCE_UPDATE_USER;
    else mask |= SOURCE_UPDATE_SYSTEM;
    int forced = 0;
    workingOptions->optIsOptServerForced(id, &forced);
    if ((e && e->platformMask != 0xFFFFFFFFu && !(e->platformMask & workingOptions->platformBits)) || forced ||
        (source & SRC_SERVER_FORCED)) {
      mask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - not supported in this environment\n",
               row->keyword);
    }
    // A command root would run is never the GUI's to choose.
    if (isCommandOption(row->keyword)) mask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
  }
  return 1;
}

osListElement_t* optionCommonClass::getFileSpaceList(uint16_t kind) {
  uint32_t sel = 0;
  if (kind & 1) sel |= ZMNT_LOCAL_ONLY;
  if (kind & 2) sel |= ZMNT_NFS | ZMNT_AUTO_NFS;
  if (kind & 4) sel |= ZMNT_CDROM;
  if (!sel) return nullptr;
  char** fs = psOperGetFSList(sel);
  osListElement_t *head = nullptr, *tail = nullptr;
  for (char** p = fs; p && *p; ++p) {
    osListElement_t* n = newElement(*p);
    if (n) {
      if (tail) tail->next = n;
      else head = n;
      tail = n;
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getFileSpaceList() inserted <%s> into the list\n",
               *p);
    }
    zorFree(*p, trSrcFile, __LINE__);
  }
  if (fs) zorFree(fs, trSrcFile, __LINE__);
  return head;
}

// No image plug-in is loaded by the agent: there are no raw volumes to offer.
osListElement_t* optionCommonClass::getRawVolumeList() { return nullptr; }

int optionCommonClass::getMCInfo(osListElement_t** list, char** defaultMC) {
  if (list) *list = nullptr;
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  policyObject_t* policy = sess ? sess->sessGetPolicyObject() : nullptr;
  if (!policy || !policy->psqGetPolHdr || !policy->psqGetMCList) return -1;
  pmPolicyHdr* header = policy->psqGetPolHdr(policy, 0);
  if (!header) return -1;
  if (defaultMC && *defaultMC && header->defMCName)
    snprintf(*defaultMC, kGuiDefaultMcSize, "%s", header->defMCName);
  char** names = policy->psqGetMCList(policy, 0);
  osListElement_t* tail = nullptr;
  int rc = 0;
  for (char** n = names; n && *n; ++n) {
    osListElement_t* e = newElement(*n);
    if (!e) {
      rc = RC_NO_MEMORY;
      break;
    }
    if (tail) tail->next = e;
    else if (list) *list = e;
    tail = e;
  }
  free(names);
  return rc;
}

int optionCommonClass::getDirMCList(char*** list) {
  if (list) *list = nullptr;
  return 0;
}

DomainEntryList* optionCommonClass::getDomainNotFoundList(DomainEntryList* domain, osListElement_t** lists) {
  if (!domain || !lists) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getDomainNotFoundList exit, nothing to search\n");
    return nullptr;
  }
  DomainEntryList* out = nullptr;
  for (DomainEntryList* d = domain; d; d = d->next) {
    if (!d->name[0]) continue;
    bool found = false;
    for (osListElement_t** l = lists; *l && !found; ++l)
      for (osListElement_t* e = *l; e && !found; e = e->next)
        if (e->text && strstr(e->text, d->name)) found = true;
    if (!found) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Adding %s into DomainNotFoundList\n", d->name);
      optAppendName(&out, d->name);
    }
  }
  return out;
}

void optionCommonClass::printLogFrame(optLogFrame* f) {
  if (!f) return;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   Log Frame:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      pathFileName size %d mask 0x%x name >%s<\n", f->pathFileNameSize,
           f->pathFileNameBitMask, f->pathFileName);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      pruned %s retention days %d min %d max %d\n", f->pruned ? "yes" : "no",
           f->retentionDays, f->retentionDaysMin, f->retentionDaysMax);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      mask 0x%x save %s\n", f->retentionBitMask, f->save ? "yes" : "no");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      enable Wrap  %s\n", f->enableWrap ? "yes" : "no");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      Max Log Size %d min %d max %d\n", f->maxLogSize, f->maxLogSizeMin,
           f->maxLogSizeMax);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   max LogSize Bit Mask 0x%x\n", f->maxLogSizeBitMask);
}

void optionCommonClass::printCommonGuiData(optCommonGuiData* r) {
  if (!r) return;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "General Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   nodeName size %d mask 0x%x value >%s<\n", r->nodeNameSize,
           r->nodeNameBitMask, r->nodeName);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   serverName >%s< stanza >%s<\n", r->serverName, r->serverStanza);
  printLogFrame(&r->errorLog);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Command Line Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   verbose %s mask 0x%x\n", r->verbose ? "yes" : "no", r->verboseBitMask);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Include Exclude Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   inclExcl mask 0x%x value >%s<\n", r->inclExclBitMask, r->inclExcl);
  for (listElement_t* e = r->inclExclInList; e; e = e->next)
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      >%s< \n", e->text ? e->text : "");
  if (!r->inclExclInList) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      NULL\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Backup Panel:\n");
  for (DomainEntryList* d = r->domainList; d; d = d->next)
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      >%s< \n", d->name);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Restore Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   replace %d mask 0x%x\n", r->replace, r->replaceBitMask);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Schedule Panel:\n");
  printLogFrame(&r->schedLog);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Image Snapshot Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Communication Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   commMethod %d mask 0x%x\n", r->commMethod, r->commMethodBitMask);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tcpip Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   tcpServerAddress mask 0x%x value >%s< port %d\n",
           r->tcpServerAddressBitMask, r->tcpServerAddress, r->tcpPort);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Nls Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Diagnostics Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Performance Tuning Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "VM Backup Panel:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Dedup Panel:\n");
}

int optionCommonClass::compareStmtList(osListElement_t* a, osListElement_t* b) { return !a && !b; }
int optionCommonClass::compareStmtList(listElement_t*, listElement_t*) { return 1; }
void optionCommonClass::deleteStmtList(osListElement_t* list) { listElementListDelete(list); }

int optionCommonClass::updateClientData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  // The agent never sets the refresh options; only the values a refresh reads back.
  copyField(o->nodeName, r->nodeName);
  copyField(o->serverName, r->serverName);
  copyField(o->tcpServerAddress, r->tcpServerAddress);
  o->tcpPort = r->tcpPort;
  return 1;
}

void optionCommonClass::refuse(const char* format, ...) {
  char text[2400];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  refusals.emplace_back(text);
  trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "%s\n", text);
}
