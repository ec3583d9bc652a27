// The GUI option record from a fresh reading of the options files: the working store,
// the conversions into the record's fields and units, the masks of where each option may
// be written, and the lists shown beside the options.
#include "diagent/common/options/optcommon.h"

#include <langinfo.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/mem/zormem.h"
#include "common/opt/base/optshared.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/optcb.h"
#include "common/opt/opterr.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/pssmall.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "client/comgui/zcgstate.h"
#include "common/com/sess.h"
#include "common/ba/plugin/image.h"
#include "common/ut/svc/plugin.h"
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

// Puts n at the end of the list head..tail; false for a null n (an element not made).
template <class Element>
bool appendLine(Element*& head, Element*& tail, Element* n) {
  if (!n) return false;
  if (tail) tail->next = n;
  else head = n;
  tail = n;
  return true;
}

osListElement_t* namesToLines(const DomainEntryList* list) {
  osListElement_t *head = nullptr, *tail = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next) {
    if (!e->name[0]) continue;
    if (!appendLine(head, tail, newElement(e->name))) break;
  }
  return head;
}

// The include-exclude statements as read, as line elements, in reading order.
listElement_t* rawStatements(const clientOptions* o) {
  if (!o->includeExclude) return nullptr;
  listElement_t *head = nullptr, *tail = nullptr;
  for (const ieRawStmt* s = o->includeExclude->rawList; s; s = s->next) {
    if (!s->text) continue;
    if (!appendLine(head, tail, newElement(static_cast<listElement_t*>(nullptr), s->text, 0))) break;
  }
  return head;
}

// Kilobytes, rounded up.
int32_t kbUp(uint64_t bytes) { return static_cast<int32_t>((bytes + 1023) / 1024); }

// A log frame's name width, retention days and size in megabytes the GUI is given; a
// retention of kLogKeptForever keeps every entry.
constexpr int32_t kLogNameWidth = 1280;
constexpr uint16_t kLogKeptForever = 10000;
constexpr uint16_t kLogRetentionMax = 9999;
constexpr int32_t kLogSizeMax = 2047;

void deriveLogFrame(optLogFrame& f, const char* name, uint16_t retention, char mode, uint32_t max) {
  copyField(f.pathFileName, name);
  f.pathFileNameSize = kLogNameWidth;
  f.pruned = retention != kLogKeptForever;
  f.retentionDays = f.pruned ? retention : 0;
  f.retentionDaysMin = 0;
  f.retentionDaysMax = kLogRetentionMax;
  f.save = mode == 'S';
  f.enableWrap = max != 0;
  f.maxLogSize = static_cast<int32_t>(max >> 20);
  f.maxLogSizeMin = 0;
  f.maxLogSizeMax = kLogSizeMax;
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

int optDateFormatRadio(int stored, const char* layout) {
  if (stored >= 1 && stored <= 7) return stored - 1;
  static const char* const layouts[] = {"%d-%m-%Y", "%Y-%m-%d", "%d.%m.%Y", "%Y.%m.%d", "%Y/%m/%d", "%d/%m/%Y"};
  for (int i = 0; i < 6; ++i)
    if (layout && strcmp(layout, layouts[i]) == 0) return i + 1;
  return 0;
}

int optTimeFormatRadio(int stored, const char* layout) {
  if (stored >= 1 && stored <= 5) return stored - 1;
  static const char* const layouts[] = {"%H:%M:%S", "%H,%M,%S", "%H.%M.%S", "%I:%M:%S%p", "%p%I:%M:%S"};
  for (int i = 0; i < 5; ++i)
    if (layout && strcmp(layout, layouts[i]) == 0) return i;
  return 0;
}

int optNumberFormatRadio(int stored, const char* thousands, const char* decimal) {
  if (stored >= 1 && stored <= 6) return stored - 1;
  auto is = [](const char* text, const char* want) { return text && strcmp(text, want) == 0; };
  if (is(thousands, ",")) return is(decimal, ",") ? 1 : 0;
  if (is(thousands, " ")) return is(decimal, ",") || is(decimal, ".") ? 1 : 0;
  if (is(thousands, ".") || is(thousands, "'")) return is(decimal, ",") ? 1 : 0;
  return 0;
}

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
  // The record shows what both files hold, also when only the user file is edited; only
  // an edited system file starts a fresh error record.
  if (editSystem) optErrorReset(error);
  char none[1284] = "";
  if (workingOptions->optProcessOptions(OPT_STORE_SYS_FILE, none, SRC_EDITOR, error) != 0) return nullptr;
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
  // Clears bits in every mask; which names the trace line (0 none, 1 user, 2 system file).
  auto clear = [&](uint16_t bits, int which) {
    for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
      for (optCommonGuiData* r : {record, &fileData}) {
        uint16_t& m = optOffsetMask(*r, *row);
        if ((m & bits) && r == record && which == 1)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - no user opt file access\n", row->keyword);
        if ((m & bits) && r == record && which == 2)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - no sys opt file access\n", row->keyword);
        m &= static_cast<uint16_t>(~bits);
      }
    }
  };
  if (!editSystem) {
    if (!userWritable) clear(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM, 0);
    return record;
  }
  if (!systemWritable) {
    error->rc = 420;
    clear(SOURCE_UPDATE_SYSTEM, 2);
  }
  if (!userWritable) clear(SOURCE_UPDATE_USER, 1);
  return record;
}

int optionCommonClass::deriveGuiData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  optGuiDataClear(r);
  // The widths and ranges the GUI is given, as the write rows carry them.
  setBounds(*r);
  // General and server names.
  copyField(r->serverStanza, o->serverName);
  copyField(r->nodeName, o->nodeName);
  copyField(r->asNodeName, o->asNodeName);
  r->treeViewAfterBackup = o->guiTreeViewAfterBackup;
  r->useNtPermissions = o->skipNtPermissions ? 0 : 1;
  r->useNtSecurityCrc = o->skipNtSecurityCrc ? 0 : 1;
  r->tapePrompt = o->tapePrompt ? 1 : 0;
  r->txnByteLimit = static_cast<int32_t>(o->txnByteLimit >> 10);
  r->txnByteLimitExtra = o->txnByteLimitUnit;
  deriveLogFrame(r->errorLog, o->errorLogName, o->errorLogRetention, o->errorLogMode, o->errorLogMax);
  copyField(r->serverName, o->serverName);
  copyField(r->defaultServer, o->defaultServer);
  copyField(r->migrateServer, o->migrateServer);
  r->autoFsRename = static_cast<uint8_t>(o->autoFsRename);
  r->enableLanFree = o->enableLanFree ? 1 : 0;
  r->resourceUtilization = o->resourceUtilization;
  r->clientView = o->clientView == 1 ? 1 : 0;
  copyField(r->stagingDirectory, o->stagingDirectory);
  r->autodeploy = o->autoDeploy;
  r->verbose = o->verbosity != 0 ? 1 : 0;
  r->scrollPrompt = o->scrollPrompt;
  r->scrollLines = o->scrollLines;
  // Web ports and remote access.
  r->httpPort = o->httpPort;
  r->zirPort = o->webPorts[0];
  r->agentPort = o->webPorts[1];
  r->revokeRemoteAccess = o->revokeRemoteAccess ? 0 : 1;
  r->zirMode = static_cast<uint16_t>(o->managedServices);
  // Passwords: the record only tells whether one is set.
  r->passwordAccess = o->passwordAccess;
  copyField(r->password, o->password[0] ? kGuiSecretMark : "");
  copyField(r->passwordDir, o->passwordDir);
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
  getDirMCList(&r->dirMCList);
  r->dirMC = copyText(o->dirMc);
  r->subfileBackup = o->subfileBackup;
  copyField(r->subfileCachePath, o->subfileCachePath);
  r->subfileCacheSize = static_cast<int32_t>(o->subfileCacheSize / 1048576);
  r->afsBackupMntPnt = o->afsBackupMntPnt == 1;
  r->dfsBackupMntPnt = o->dfsBackupMntPnt == 1;
  r->backupSymlinkedFiles = 0;
  r->archSymlinkAsFile = o->archSymlinkAsFile == 1;
  r->virtualMountPointList = namesToLines(o->fileSpaceList);
  r->incrThreshold = static_cast<int32_t>(o->incrThreshold);
  r->clusterNode = o->clusterNode;
  // Restore and schedule.
  r->replace = o->replace == 2 ? 2 : o->replace == 3 ? 1 : o->replace == 4 ? 2 : 0;
  r->replaceReadOnly = o->replace == 4;
  r->makeSparseFile = o->makeSparseFile;
  r->schedMode = o->schedMode == 2 ? 1 : 0;
  r->sessionInitiationServerOnly = o->sessionInitiation != 1 ? 1 : 0;
  r->querySchedPeriod = static_cast<int16_t>(o->querySchedPeriod);
  copyField(r->tcpClientAddress, o->tcpClientAddress[0] ? o->tcpClientAddress : "localhost");
  r->tcpClientPort = o->tcpClientPort;
  r->retryPeriod = static_cast<int16_t>(o->retryPeriod);
  r->maxCmdRetries = o->maxCmdRetries;
  r->postSchedCmdWait = o->postCmdWaits ? 1 : 0;
  copyField(r->postSchedCmd, r->postSchedCmdWait ? o->postScheduleCmd : o->postNScheduleCmd);
  r->preSchedCmdWait = o->preCmdWaits ? 1 : 0;
  copyField(r->preSchedCmd, r->preSchedCmdWait ? o->preScheduleCmd : o->preNScheduleCmd);
  r->runAsService = o->runAsService;
  r->schedCmdDisabled = o->schedCmdDisabled;
  r->schedRestRetrDisabled = o->schedRestRetrDisabled;
  r->srvPrePostSchedDisabled = o->srvPrePostSchedDisabled;
  r->preSchedCmdBlocked = o->serverClearedPreCmd ? 1 : 0;
  r->postSchedCmdBlocked = o->serverClearedPostCmd ? 1 : 0;
  deriveLogFrame(r->schedLog, o->schedLogName, o->schedLogRetention, o->schedLogMode, o->schedLogMax);
  // Snapshots.
  r->imageGapSize = o->imageGapSize;
  r->imageGapSizeUnit = o->imageGapSizeUnit;
  r->fsIdleRetries = o->snapshotFsIdleRetries;
  r->fsIdleWait = o->snapshotFsIdleWait;
  r->fsIdleWaitMinValue = o->fsIdleWaitMin;
  r->fsIdleWaitUnit = o->fsIdleWaitUnit;
  r->fsIdleWaitMinUnit = o->fsIdleWaitMinUnit;
  r->fsIdleWaitMinSet = o->fsIdleWaitMinGiven ? 1 : 0;
  r->snapshotCacheSize = o->snapshotCacheSize;
  copyField(r->snapshotCacheLocation, o->snapshotCacheLocation);
  copyField(r->preSnapCmd, o->preSnapshotCmd);
  copyField(r->postSnapCmd, o->postSnapshotCmd);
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
  // Communication: the radio is the first method of the table with the store's value.
  r->commMethod = 0;
  for (int i = 4; i >= 0; --i) {
    r->commMethodAvailable[i] = (optCommMethodTable[i].platformMask & o->platformBits) != 0;
    if (optCommMethodTable[i].value == o->commMethod) r->commMethod = optCommMethodTable[i].number;
  }
  r->commRestartDuration = static_cast<uint16_t>(o->commRestartDuration);
  r->commRestartInterval = static_cast<uint16_t>(o->commRestartInterval);
  r->largeCommBuffers = o->largeCommBuffers;
  copyField(r->namedPipeName, o->namedPipeName);
  r->shmPort = o->shmPort;
  r->tcpAdminPort = o->tcpAdminPort;
  copyField(r->shmQueueName, o->shmQueueName);
  r->useDirectory = o->useDirectory;
  r->tcpBuffSize = kbUp(o->tcpBuffSize);
  r->tcpNoDelay = o->tcpNoDelay;
  r->ssl = o->ssl;
  r->sslDisableLegacyTls = o->sslDisableLegacyTls;
  r->sslRequired = o->sslRequired == 2 ? 1 : o->sslRequired == 3 ? 2 : o->sslRequired == 4 ? 3 : 0;
  r->tcpPort = o->tcpPort;
  copyField(r->tcpServerAddress, o->tcpServerAddress);
  r->tcpWindowSize = kbUp(static_cast<uint64_t>(o->tcpWindowSize < 0 ? 0 : o->tcpWindowSize));
  r->tcpSendDelay = o->tcpSendDelay;
  r->tcpRecvDelay = o->tcpRecvDelay;
  // Language and formats.
  optLangAbbrev2Radio(o->langAbbrev, 1);
  copyField(r->languageAbbrev, o->langAbbrev);
  copyField(r->language, o->language);
  r->dateFormat = optDateFormatRadio(o->dateFormat, nl_langinfo(D_FMT));
  r->timeFormat = optTimeFormatRadio(o->timeFormat, nl_langinfo(T_FMT));
  r->numberFormat = optNumberFormatRadio(o->numberFormat, nl_langinfo(THOUSEP), nl_langinfo(RADIXCHAR));
  // Include-exclude.
  r->inclExclInList = rawStatements(o);
  r->fileInExList = nullptr;
  r->inclExclOutList = nullptr;
  r->includeFsList = r->inclExclInList ? listElementListDuplicate(r->inclExclInList) : nullptr;
  // Trace.
  copyField(r->traceFile, o->traceFile);
  copyField(r->traceFlags, o->traceFlags);
  r->traceMax = o->traceMax;
  r->traceSegSize = static_cast<int32_t>(o->traceSegSize);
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
  // VM.
  copyField(r->vmList, o->vmList);
  copyField(r->vmFileDomainList, o->domainVmFile);
  copyField(r->vmFullDomainList, o->domainVmFull);
  copyField(r->vmBackDir, o->vmBackDir);
  copyField(r->vmMC, o->vmMc);
  copyField(r->vmCtlMC, o->vmCtlMc);
  copyField(r->vmVStorTransport, o->vmVstorTransport);
  r->vmFullType = o->vmFullType;
  r->vmBackupType = o->vmBackupType;
  copyField(r->vmcHost, o->vmcHost);
  copyField(r->vmcUser, o->vmcUser);
  copyField(r->vmcPw, o->vmcPw[0] ? kGuiSecretMark : "");
  r->vmBackNoDelete = o->vmBackNoDelete;
  r->vmProcessVmWithPrdm = o->vmProcessVmWithPrdm;
  r->vmProcessVmWithIndependent = o->vmProcessVmWithIndependent;
  r->vmEnableTemplateBackups = o->vmEnableTemplateBackups;
  // Deduplication.
  if (o->dedupCachePath[0]) copyField(r->dedupCachePath, o->dedupCachePath);
  else o->optGetCachePath(r->dedupCachePath, sizeof r->dedupCachePath);
  r->dedupCacheSize = static_cast<int32_t>(o->dedupCacheSize);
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
  enum : uint16_t { kLocal = 1, kNetwork = 2, kRemovable = 4, kThird = 0x10 };
  uint32_t sel = 0;
  if (kind & kLocal) sel |= ZMNT_LOCAL | ZMNT_LOFS | ZMNT_AUTO_LOCAL;
  if (kind & kNetwork) sel |= ZMNT_NFS | ZMNT_AUTO_NFS;
  if (kind & kRemovable) sel |= ZMNT_CDROM;
  if (!sel) return nullptr;  // this platform has no file systems of the third mark
  fileSpec_t* objName = fmNewFileSpec("", "", "");
  FileSystemQuery_t* walk = objName ? new_FileSpaceList(sel) : nullptr;
  if (!walk) {
    if (objName) fmDeleteFileSpec(objName);
    return nullptr;
  }
  const clientOptions* o = workingOptions;
  osListElement_t *head = nullptr, *tail = nullptr;
  bool noMemory = false;
  for (;;) {
    fioStatFSInfo info{};
    if (fsGetNextFileSpace(walk, &info, objName) != 0) break;
    const bool network = info.Remote != 0, removable = info.Removable != 0;
    const bool taken = ((kind & kNetwork) && network) || ((kind & kRemovable) && removable) ||
                       ((kind & kLocal) && !network && !removable);
    if (!taken) continue;
    const char* name = objName->fs ? objName->fs : info.fsName;
    if (o && o->clusterDisksOnly) {
      const bool cluster = psIsClusterVolume(name) != 0;
      if ((cluster && !o->clusterNode) || (!cluster && o->clusterNode)) continue;
    }
    if (!appendLine(head, tail, newElement(name))) {
      noMemory = true;
      break;
    }
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getFileSpaceList() inserted <%s> into the list\n",
             name);
  }
  delete_FileSpaceList(walk);
  fmDeleteFileSpec(objName);
  if (noMemory) {
    listElementListDelete(head);
    return nullptr;
  }
  return head;
}

// The host's raw volumes as the image plug-in lists them, asked on the connection's
// server session; null without either, or when the query cannot begin.
osListElement_t* optionCommonClass::getRawVolumeList() {
  if (!IsPluginAvailable(PI_TYPE_IMAGE)) return nullptr;
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  if (!sess) return nullptr;
  int rc = 0;
  imageObject_t* img = new_ImageObject(sess, &rc, 0, nullptr, 0);
  if (!img || rc != 0) {
    if (img) delete_ImageObject(img);
    return nullptr;
  }
  img->queryType = 4;  // the host's raw volumes
  osListElement_t *head = nullptr, *tail = nullptr;
  bool noMemory = false;
  const bool opened = imgOpen(img) == 0;
  if (opened && imgBeginQuery(img) == 0) {
    piImgGetQueryRespOut resp{};
    while (imgGetNextResp(img, &resp) == PI_IMG_RC_MORE) {
      if (!appendLine(head, tail, newElement(resp.fsName))) {
        noMemory = true;
        break;
      }
      resp = piImgGetQueryRespOut{};
    }
    imgEndQuery(img);
  }
  if (opened) imgClose(img);
  // The plug-in is not terminated here: that would end the image backups and restores
  // other connections may be running.
  delete_ImageObject(img);
  if (noMemory) {
    listElementListDelete(head);
    return nullptr;
  }
  return head;
}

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
  if (!domain || !lists || !lists[0]) {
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
  if (!r || !TR_CONFIG) return;
#define T(...) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, __VA_ARGS__)
  auto yn = [](int v) { return v ? "yes" : "no"; };
  auto text = [&](const char* name, int size, uint16_t mask, const char* value) {
    T("   %s size %d mask 0x%x value >%s<\n", name, size, mask, value ? value : "");
  };
  auto plain = [&](const char* name, uint16_t mask, const char* value) {
    T("   %s mask 0x%x value >%s<\n", name, mask, value ? value : "");
  };
  auto range = [&](const char* name, long long value, long long min, long long max, uint16_t mask) {
    T("   %s value %lld min %lld max %lld mask 0x%x\n", name, value, min, max, mask);
  };
  // A range only the write rows hold.
  auto bounded = [&](const char* name, long long value, const char* keyword, uint16_t mask) {
    range(name, value, minOf(keyword), maxOf(keyword), mask);
  };
  auto number = [&](const char* name, long long value, uint16_t mask) {
    T("   %s value %lld mask 0x%x\n", name, value, mask);
  };
  auto flag = [&](const char* name, int value, uint16_t mask) { T("   %s %s mask 0x%x\n", name, yn(value), mask); };
  auto radio = [&](const char* name, int value, const char* const* names, int count, uint16_t mask) {
    T("   %s %s mask 0x%x\n", name, value >= 0 && value < count ? names[value] : "unknown", mask);
  };
  auto secret = [&](const char* name, uint16_t mask, const char* value) {
    T("   %s mask 0x%x value %s\n", name, mask, value && value[0] ? "set" : "not set");
  };
  auto lines = [&](const char* name, auto* list) {
    T("   %s:\n", name);
    if (!list) T("      NULL\n");
    for (auto* e = list; e; e = e->next) T("      >%s< \n", e->text ? e->text : "");
  };
  auto names = [&](const char* name, const DomainEntryList* list) {
    T("   %s:\n", name);
    if (!list) T("      NULL\n");
    for (const DomainEntryList* e = list; e; e = e->next) T("      >%s< \n", e->name);
  };

  T("General Panel:\n");
  text("nodeName", r->nodeNameSize, r->nodeNameBitMask, r->nodeName);
  text("asNodeName", r->asNodeNameSize, r->asNodeNameBitMask, r->asNodeName);
  plain("serverStanza", 0, r->serverStanza);
  plain("serverName", r->serverNameBitMask, r->serverName);
  number("serverNameForceToWrite", r->serverNameForceToWrite, 0);
  plain("defaultServer", r->defaultServerBitMask, r->defaultServer);
  plain("migrateServer", r->migrateServerBitMask, r->migrateServer);
  flag("treeViewAfterBackup", r->treeViewAfterBackup, r->treeViewAfterBackupBitMask);
  flag("useNtPermissions", r->useNtPermissions, r->skipNtPermissionsBitMask);
  flag("useNtSecurityCrc", r->useNtSecurityCrc, r->skipNtSecurityCrcBitMask);
  flag("tapePrompt", r->tapePrompt, r->tapePromptBitMask);
  range("txnByteLimit", r->txnByteLimit, r->txnByteLimitMin, r->txnByteLimitMax, r->txnByteLimitBitMask);
  number("txnByteLimitExtra", r->txnByteLimitExtra, r->txnByteLimitBitMask);
  static const char* const autoFsRename[] = {"no", "yes", "prompt"};
  radio("autoFsRename", r->autoFsRename, autoFsRename, 3, r->autoFsRenameBitMask);
  flag("enableLanFree", r->enableLanFree, r->enableLanFreeBitMask);
  number("resourceUtilization", r->resourceUtilization, r->resourceUtilizationBitMask);
  static const char* const clientView[] = {"standard", "reduced"};
  radio("clientView", r->clientView, clientView, 2, r->clientViewBitMask);
  text("stagingDirectory", r->stagingDirectorySize, r->stagingDirectoryBitMask, r->stagingDirectory);
  static const char* const autodeploy[] = {"yes", "noreboot", "no"};
  radio("autodeploy", r->autodeploy == 0 || r->autodeploy == 1 ? r->autodeploy : 2, autodeploy, 3,
        r->autodeployBitMask);
  range("httpPort", r->httpPort, r->httpPortMin, r->httpPortMax, r->httpPortBitMask);
  range("zirPort", r->zirPort, r->zirPortMin, r->zirPortMax, r->webPortsBitMask);
  range("agentPort", r->agentPort, r->agentPortMin, r->agentPortMax, r->webPortsBitMask);
  flag("remoteAccess", r->revokeRemoteAccess, r->revokeRemoteAccessBitMask);
  static const char* const zirMode[] = {"none", "schedule", "webclient", "webclient schedule"};
  radio("zirMode", r->zirMode, zirMode, 4, r->zirModeBitMask);
  static const char* const passwordAccess[] = {"prompt", "generate"};
  radio("passwordAccess", r->passwordAccess, passwordAccess, 2, r->passwordAccessBitMask);
  secret("password", r->passwordBitMask, r->password);
  text("passwordDir", r->passwordDirSize, r->passwordDirBitMask, r->passwordDir);
  plain("users", r->usersBitMask, r->users);
  plain("groups", r->groupsBitMask, r->groups);
  static const char* const encryptKey[] = {"prompt", "save", "generate"};
  radio("encryptKey", r->encryptKey, encryptKey, 3, r->encryptKeyBitMask);
  static const char* const encryptionType[] = {"DES56", "AES128", "AES256"};
  radio("encryptionType", r->encryptionType, encryptionType, 3, r->encryptionTypeBitMask);
  printLogFrame(&r->errorLog);

  T("Command Line Panel:\n");
  static const char* const verbose[] = {"quiet", "verbose"};
  radio("verbose", r->verbose, verbose, 2, r->verboseBitMask);
  flag("scrollPrompt", r->scrollPrompt, r->scrollToEndBitMask);
  range("scrollLines", r->scrollLines, r->scrollLinesMin, r->scrollLinesMax, r->scrollLinesBitMask);

  T("Include Exclude Panel:\n");
  text("inclExcl", widthOf("INCLEXCL"), r->inclExclBitMask, r->inclExcl);
  text("inclExclDfs", widthOf("DFSINCLEXCL"), r->inclExclDfsBitMask, r->inclExclDfs);
  if (workingOptions && workingOptions->includeExclude)
    TraceIEOptValues(TR_CONFIG, workingOptions->includeExclude->fileInExList);
  number("fileInExList", 0, r->fileInExListBitMask);
  lines("inclExclInList", r->inclExclInList);
  lines("inclExclOutList", r->inclExclOutList);
  flag("inclExclListChanged", r->inclExclListChanged, 0);
  lines("mcList", r->mcList);
  plain("defaultMC", 0, r->defaultMC);

  T("Backup Panel:\n");
  flag("compression", r->compression, r->compressionBitMask);
  flag("compressAlways", r->compressAlways, r->compressAlwaysBitMask);
  flag("domainAllLocal", r->domainAllLocal, r->domainBitMask);
  flag("domainAllLofs", r->domainAllLofs, r->domainBitMask);
  flag("domainAllAutoLofs", r->domainAllAutoLofs, r->domainBitMask);
  flag("domainAllAutoNfs", r->domainAllAutoNfs, r->domainBitMask);
  flag("domainAllNfs", r->domainAllNfs, r->domainBitMask);
  names("domainList", r->domainList);
  names("domainRemoveList", r->domainRemoveList);
  names("domainNotFoundList", r->domainNotFoundList);
  names("imageDomainList", r->imageDomainList);
  lines("localFileSpaceList", r->localFileSpaceList);
  lines("networkFileSpaceList", r->networkFileSpaceList);
  lines("removableFileSpaceList", r->removableFileSpaceList);
  lines("rawVolumeList", r->rawVolumeList);
  flag("memoryEfficientBackup", r->memoryEfficientBackup, r->memoryEfficientBackupBitMask);
  flag("backupRegistry", r->backupRegistry, r->backupRegistryBitMask);
  flag("preserveLastAccessDate", r->preserveLastAccessDate, r->preserveLastAccessDateBitMask);
  flag("resetArchiveAttribute", r->resetArchiveAttribute, r->resetArchiveAttributeBitMask);
  flag("efsDecrypt", r->efsDecrypt, r->efsDecryptBitMask);
  range("changingRetries", r->changingRetries, r->changingRetriesMin, r->changingRetriesMax,
        r->changingRetriesBitMask);
  plain("dirMC", r->dirMCBitMask, r->dirMC);
  flag("subfileBackup", r->subfileBackup, r->subfileBackupBitMask);
  plain("subfileCachePath", r->subfileCachePathBitMask, r->subfileCachePath);
  range("subfileCacheSize", r->subfileCacheSize, r->subfileCacheSizeMin, r->subfileCacheSizeMax,
        r->subfileCacheSizeBitMask);
  flag("afsBackupMntPnt", r->afsBackupMntPnt, r->afsBackupMntPntBitMask);
  flag("dfsBackupMntPnt", r->dfsBackupMntPnt, r->dfsBackupMntPntBitMask);
  flag("backupSymlinkedFiles", r->backupSymlinkedFiles, r->backupSymlinkedFilesBitMask);
  flag("archSymlinkAsFile", r->archSymlinkAsFile, r->archSymlinkAsFileBitMask);
  lines("virtualMountPointList", r->virtualMountPointList);
  flag("virtualMountPointListChanged", r->virtualMountPointListChanged, r->virtualMountPointListBitMask);
  range("incrThreshold", r->incrThreshold, r->incrThresholdMin, r->incrThresholdMax, r->incrThresholdBitMask);
  flag("clusterNode", r->clusterNode, r->clusterNodeBitMask);
  text("optionsFilePath", r->optionsFilePathSize, r->optionsFilePathBitMask, r->optionsFilePath);
  bounded("checkThresholds", r->checkThresholds, "CHECKTHRESHOLDS", r->checkThresholdsBitMask);
  bounded("reconcileInterval", r->reconcileInterval, "RECONCILEINTERVAL", r->reconcileIntervalBitMask);
  bounded("maxRecallDaemons", r->maxRecallDaemons, "MAXRECALLDAEMONS", r->maxRecallDaemonsBitMask);
  bounded("minRecallDaemons", r->minRecallDaemons, "MINRECALLDAEMONS", r->minRecallDaemonsBitMask);
  bounded("maxReconcileProc", r->maxReconcileProc, "MAXRECONCILEPROC", r->maxReconcileProcBitMask);
  bounded("maxThresholdProc", r->maxThresholdProc, "MAXTHRESHOLDPROC", r->maxThresholdProcBitMask);
  bounded("migFileExpiration", r->migFileExpiration, "MIGFILEEXPIRATION", r->migFileExpirationBitMask);
  static const char* const optionFormat[] = {"short", "standard"};
  radio("optionFormat", r->optionFormatStandard, optionFormat, 2, r->optionFormatBitMask);
  flag("kernelMessages", r->kernelMessages, r->kernelMessagesBitMask);
  flag("restoreMigState", r->restoreMigState, r->restoreMigStateBitMask);
  flag("skipMigrated", r->skipMigrated, r->skipMigratedBitMask);
  flag("restoreMigState2", r->restoreMigState2, r->restoreMigState2BitMask);
  flag("restoreCheckStubAccess", r->restoreCheckStubAccess, r->restoreCheckStubAccessBitMask);
  flag("checkReparseContent", r->checkReparseContent, r->checkReparseContentBitMask);

  T("Restore Panel:\n");
  static const char* const replace[] = {"prompt", "no", "yes"};
  radio("replace", r->replace, replace, 3, r->replaceBitMask);
  flag("replaceReadOnly", r->replaceReadOnly, r->replaceReadOnlyBitMask);
  flag("makeSparseFile", r->makeSparseFile, r->makeSparseFileBitMask);

  T("Schedule Panel:\n");
  static const char* const schedMode[] = {"polling", "prompted"};
  radio("schedMode", r->schedMode, schedMode, 2, r->schedModeBitMask);
  static const char* const sessionInitiation[] = {"client", "serveronly"};
  radio("sessionInitiation", r->sessionInitiationServerOnly, sessionInitiation, 2, r->sessionInitiationBitMask);
  range("querySchedPeriod", r->querySchedPeriod, r->querySchedPeriodMin, r->querySchedPeriodMax,
        r->querySchedPeriodBitMask);
  text("tcpClientAddress", r->tcpClientAddressSize, r->tcpClientAddressBitMask, r->tcpClientAddress);
  range("tcpClientPort", r->tcpClientPort, r->tcpClientPortMin, r->tcpClientPortMax, r->tcpClientPortBitMask);
  range("retryPeriod", r->retryPeriod, r->retryPeriodMin, r->retryPeriodMax, r->retryPeriodBitMask);
  range("maxCmdRetries", r->maxCmdRetries, r->maxCmdRetriesMin, r->maxCmdRetriesMax, r->maxCmdRetriesBitMask);
  text("postSchedCmd", r->postSchedCmdSize, r->postSchedCmdBitMask, r->postSchedCmd);
  flag("postSchedCmdWait", r->postSchedCmdWait, r->postNSchedCmdBitMask);
  flag("postSchedCmdBlocked", r->postSchedCmdBlocked, 0);
  text("preSchedCmd", r->preSchedCmdSize, r->preSchedCmdBitMask, r->preSchedCmd);
  flag("preSchedCmdWait", r->preSchedCmdWait, r->preNSchedCmdBitMask);
  flag("preSchedCmdBlocked", r->preSchedCmdBlocked, 0);
  flag("runAsService", r->runAsService, r->runAsServiceBitMask);
  flag("schedCmdDisabled", r->schedCmdDisabled, r->schedCmdDisabledBitMask);
  flag("schedRestRetrDisabled", r->schedRestRetrDisabled, r->schedRestRetrDisabledBitMask);
  flag("srvPrePostSchedDisabled", r->srvPrePostSchedDisabled, r->srvPrePostSchedDisabledBitMask);
  printLogFrame(&r->schedLog);

  T("Image Snapshot Panel:\n");
  range("imageGapSize", r->imageGapSize, r->imageGapSizeMin, r->imageGapSizeMax, r->imageGapSizeBitMask);
  number("imageGapSizeUnit", r->imageGapSizeUnit, r->imageGapSizeBitMask);
  range("fsIdleRetries", r->fsIdleRetries, r->fsIdleRetriesMin, r->fsIdleRetriesMax, r->fsIdleRetriesBitMask);
  range("fsIdleWait", r->fsIdleWait, r->fsIdleWaitMin, r->fsIdleWaitMax, r->fsIdleWaitBitMask);
  number("fsIdleWaitUnit", r->fsIdleWaitUnit, r->fsIdleWaitBitMask);
  number("fsIdleWaitMinValue", r->fsIdleWaitMinValue, r->fsIdleWaitBitMask);
  number("fsIdleWaitMinUnit", r->fsIdleWaitMinUnit, r->fsIdleWaitBitMask);
  flag("fsIdleWaitMinSet", r->fsIdleWaitMinSet, r->fsIdleWaitBitMask);
  range("snapshotCacheSize", r->snapshotCacheSize, r->snapshotCacheSizeMin, r->snapshotCacheSizeMax,
        r->snapshotCacheSizeBitMask);
  text("snapshotCacheLocation", r->snapshotCacheLocationSize, r->snapshotCacheLocationBitMask,
       r->snapshotCacheLocation);
  text("preSnapCmd", r->preSnapCmdSize, r->preSnapCmdBitMask, r->preSnapCmd);
  flag("preSnapCmdBlocked", r->preSnapCmdBlocked, 0);
  text("postSnapCmd", r->postSnapCmdSize, r->postSnapCmdBitMask, r->postSnapCmd);
  flag("postSnapCmdBlocked", r->postSnapCmdBlocked, 0);
  flag("srvPrePostSnapDisabled", r->srvPrePostSnapDisabled, r->srvPrePostSnapDisabledBitMask);
  static const char* const fsRadio[] = {"none", "jfs", "kspa", "vss"};
  radio("snapProviderFsRadio", r->snapProviderFsRadio, fsRadio, 4, r->snapProviderFsBitMask);
  static const char* const imageRadio[] = {"none", "jfs", "linux_lvm", "kspa", "vss"};
  radio("snapProviderImageRadio", r->snapProviderImageRadio, imageRadio, 5, r->snapProviderImageBitMask);
  number("snapProviderFs", r->snapProviderFs, r->snapProviderFsValueBitMask);
  number("snapProviderImage", r->snapProviderImage, r->snapProviderImageValueBitMask);

  T("Communication Panel:\n");
  static const char* const commMethod[] = {"TCPIP", "V6TCPIP", "NAMEDPIPES", "SHAREDMEM", "KVTMEM"};
  radio("commMethod", r->commMethod, commMethod, 5, r->commMethodBitMask);
  for (int i = 0; i < 5; ++i) T("      %s available %s\n", commMethod[i], yn(r->commMethodAvailable[i]));
  range("commRestartDuration", r->commRestartDuration, r->commRestartDurationMin, r->commRestartDurationMax,
        r->commRestartDurationBitMask);
  range("commRestartInterval", r->commRestartInterval, r->commRestartIntervalMin, r->commRestartIntervalMax,
        r->commRestartIntervalBitMask);
  flag("largeCommBuffers", r->largeCommBuffers, r->largeCommBuffersBitMask);
  text("namedPipeName", r->namedPipeNameSize, r->namedPipeNameBitMask, r->namedPipeName);
  range("shmPort", r->shmPort, r->shmPortMin, r->shmPortMax, r->shmPortBitMask);
  range("tcpAdminPort", r->tcpAdminPort, r->tcpAdminPortMin, r->tcpAdminPortMax, r->tcpAdminPortBitMask);
  text("shmQueueName", r->shmQueueNameSize, r->shmQueueNameBitMask, r->shmQueueName);
  flag("useDirectory", r->useDirectory, r->useDirectoryBitMask);

  T("Tcpip Panel:\n");
  range("tcpBuffSize", r->tcpBuffSize, r->tcpBuffSizeMin, r->tcpBuffSizeMax, r->tcpBuffSizeBitMask);
  flag("tcpNoDelay", r->tcpNoDelay, r->tcpNoDelayBitMask);
  flag("ssl", r->ssl, r->sslBitMask);
  flag("sslDisableLegacyTls", r->sslDisableLegacyTls, r->sslDisableLegacyTlsBitMask);
  static const char* const sslRequired[] = {"default", "yes", "no", "serveronly"};
  radio("sslRequired", r->sslRequired, sslRequired, 4, r->sslRequiredBitMask);
  range("tcpPort", r->tcpPort, r->tcpPortMin, r->tcpPortMax, r->tcpPortBitMask);
  text("tcpServerAddress", r->tcpServerAddressSize, r->tcpServerAddressBitMask, r->tcpServerAddress);
  range("tcpWindowSize", r->tcpWindowSize, r->tcpWindowSizeMin, r->tcpWindowSizeMax, r->tcpWindowSizeBitMask);
  number("tcpSendDelay", r->tcpSendDelay, r->tcpSendDelayBitMask);
  number("tcpRecvDelay", r->tcpRecvDelay, r->tcpRecvDelayBitMask);

  T("Nls Panel:\n");
  plain("languageAbbrev", r->languageAbbrevBitMask, r->languageAbbrev);
  text("language", r->languageSize, r->languageBitMask, r->language);
  number("dateFormat", r->dateFormat, r->dateFormatBitMask);
  number("timeFormat", r->timeFormat, r->timeFormatBitMask);
  number("numberFormat", r->numberFormat, r->numberFormatBitMask);

  T("Diagnostics Panel:\n");
  flag("traceEnabled", r->traceEnabled, 0);
  text("traceFile", r->traceFileSize, r->traceFileBitMask, r->traceFile);
  text("traceFlags", r->traceFlagsSize, r->traceFlagsBitMask, r->traceFlags);
  range("traceMax", r->traceMax, r->traceMaxMin, r->traceMaxMax, r->traceMaxBitMask);
  flag("traceMaxSet", r->traceMaxSet, r->traceMaxBitMask);
  range("traceSegSize", r->traceSegSize, r->traceSegSizeMin, r->traceSegSizeMax, r->traceSegSizeBitMask);
  flag("traceSegSizeSet", r->traceSegSizeSet, r->traceSegSizeBitMask);

  T("Performance Tuning Panel:\n");
  static const char* const memoryEfficient[] = {"no", "yes", "diskcachemethod"};
  radio("memoryEfficientMode", r->memoryEfficientMode, memoryEfficient, 3, r->memoryEfficientModeBitMask);
  text("diskCacheLocation", r->diskCacheLocationSize, r->diskCacheLocationBitMask, r->diskCacheLocation);
  number("diskCacheLocationChanged", r->diskCacheLocationChanged, 0);
  text("includeFs", r->includeFsSize, r->includeFsBitMask, r->includeFs);
  number("includeFs2", 0, r->includeFs2BitMask);
  lines("includeFsList", r->includeFsList);
  lines("includeFsOutList", r->includeFsOutList);
  flag("includeFsListChanged", r->includeFsListChanged, 0);

  T("VM Backup Panel:\n");
  text("vmList", r->vmListSize, r->vmListBitMask, r->vmList);
  text("vmFileDomainList", r->vmFileDomainListSize, r->vmFileDomainListBitMask, r->vmFileDomainList);
  text("vmFullDomainList", r->vmFullDomainListSize, r->vmFullDomainListBitMask, r->vmFullDomainList);
  text("vmBackDir", r->vmBackDirSize, r->vmBackDirBitMask, r->vmBackDir);
  text("vmMC", r->vmMCSize, r->vmMCBitMask, r->vmMC);
  text("vmCtlMC", r->vmCtlMCSize, r->vmCtlMCBitMask, r->vmCtlMC);
  text("vmVStorTransport", r->vmVStorTransportSize, r->vmVStorTransportBitMask, r->vmVStorTransport);
  static const char* const vmFullType[] = {"none", "unknown", "vstor"};
  radio("vmFullType", r->vmFullType, vmFullType, 3, r->vmFullTypeBitMask);
  static const char* const vmBackupType[] = {"none", "fullvm", "file", "hypervfull", "hypervincr"};
  radio("vmBackupType", r->vmBackupType, vmBackupType, 5, r->vmBackupTypeBitMask);
  text("vmcHost", r->vmcHostSize, r->vmcHostBitMask, r->vmcHost);
  text("vmcUser", r->vmcUserSize, r->vmcUserBitMask, r->vmcUser);
  secret("vmcPw", r->vmcPwBitMask, r->vmcPw);
  flag("vmBackNoDelete", r->vmBackNoDelete, r->vmBackNoDeleteBitMask);
  flag("vmProcessVmWithPrdm", r->vmProcessVmWithPrdm, r->vmProcessVmWithPrdmBitMask);
  flag("vmProcessVmWithIndependent", r->vmProcessVmWithIndependent, r->vmProcessVmWithIndependentBitMask);
  flag("vmEnableTemplateBackups", r->vmEnableTemplateBackups, r->vmEnableTemplateBackupsBitMask);

  T("Dedup Panel:\n");
  text("dedupCachePath", r->dedupCachePathSize, r->dedupCachePathBitMask, r->dedupCachePath);
  range("dedupCacheSize", r->dedupCacheSize, r->dedupCacheSizeMin, r->dedupCacheSizeMax, r->dedupCacheSizeBitMask);
  flag("deduplication", r->deduplication, r->dedupEnableBitMask);
  flag("dedupCacheEnable", r->dedupCacheEnable, r->dedupCacheEnableBitMask);
#undef T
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
