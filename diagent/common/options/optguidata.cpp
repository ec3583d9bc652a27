// The GUI option record's own storage: creation, copies and release of what it owns, and
// the table of its masks.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optgui.h"

const optOffsetRow optOffsetTable[] = {
    {&optCommonGuiData::nodeNameBitMask, "NODENAME"},
    {&optCommonGuiData::asNodeNameBitMask, "ASNODENAME"},
    {&optCommonGuiData::treeViewAfterBackupBitMask, "GUITREEVIEWAFTERBACKUP"},
    {&optCommonGuiData::tapePromptBitMask, "TAPEPROMPT"},
    {&optCommonGuiData::autoFsRenameBitMask, "AUTOFSRENAME"},
    {&optCommonGuiData::enableLanFreeBitMask, "ENABLELANFREE"},
    {&optCommonGuiData::skipNtPermissionsBitMask, "SKIPNTPERMISSIONS"},
    {&optCommonGuiData::skipNtSecurityCrcBitMask, "SKIPNTSECURITYCRC"},
    {&optCommonGuiData::txnByteLimitBitMask, "TXNBYTELIMIT"},
    {&optCommonGuiData::stagingDirectoryBitMask, "STAGINGDIRECTORY"},
    {nullptr, "ERRORLOGNAME", &optCommonGuiData::errorLog, &optLogFrame::pathFileNameBitMask},
    {nullptr, "ERRORLOGRETENTION", &optCommonGuiData::errorLog, &optLogFrame::retentionBitMask},
    {nullptr, "ERRORLOGMAX", &optCommonGuiData::errorLog, &optLogFrame::maxLogSizeBitMask},
    {&optCommonGuiData::resourceUtilizationBitMask, "RESOURCEUTILIZATION"},
    {&optCommonGuiData::clientViewBitMask, "CLIENTVIEW"},
    {&optCommonGuiData::autodeployBitMask, "AUTODEPLOY"},
    {&optCommonGuiData::verboseBitMask, "VERBOSE"},
    {&optCommonGuiData::scrollToEndBitMask, "SCROLLPROMPT"},
    {&optCommonGuiData::scrollLinesBitMask, "SCROLLLINES"},
    {&optCommonGuiData::httpPortBitMask, "HTTPPORT"},
    {&optCommonGuiData::webPortsBitMask, "WEBPORTS"},
    {&optCommonGuiData::revokeRemoteAccessBitMask, "REVOKEREMOTEACCESS"},
    {&optCommonGuiData::zirModeBitMask, "MANAGEDSERVICES"},
    {&optCommonGuiData::passwordAccessBitMask, "PASSWORDACCESS"},
    {&optCommonGuiData::passwordBitMask, "PASSWORD"},
    {&optCommonGuiData::passwordDirBitMask, "PASSWORDDIR"},
    {&optCommonGuiData::usersBitMask, "USERS"},
    {&optCommonGuiData::groupsBitMask, "GROUPS"},
    {&optCommonGuiData::encryptKeyBitMask, "ENCRYPTKEY"},
    {&optCommonGuiData::encryptionTypeBitMask, "ENCRYPTIONTYPE"},
    {&optCommonGuiData::compressionBitMask, "COMPRESSION"},
    {&optCommonGuiData::compressAlwaysBitMask, "COMPRESSALWAYS"},
    {&optCommonGuiData::memoryEfficientBackupBitMask, "MEMORYEFFICIENTBACKUP"},
    {&optCommonGuiData::changingRetriesBitMask, "CHANGINGRETRIES"},
    {&optCommonGuiData::incrThresholdBitMask, "INCRTHRESHOLD"},
    {&optCommonGuiData::dirMCBitMask, "DIRMC"},
    {&optCommonGuiData::backupRegistryBitMask, "BACKUPREGISTRY"},
    {&optCommonGuiData::preserveLastAccessDateBitMask, "PRESERVELASTACCESSDATE"},
    {&optCommonGuiData::resetArchiveAttributeBitMask, "RESETARCHIVEATTRIBUTE"},
    {&optCommonGuiData::efsDecryptBitMask, "EFSDECRYPT"},
    {&optCommonGuiData::domainBitMask, "DOMAIN"},
    {&optCommonGuiData::imageDomainBitMask, "DOMAIN.IMAGE"},
    {&optCommonGuiData::afsBackupMntPntBitMask, "AFSBACKUPMNTPNT"},
    {&optCommonGuiData::dfsBackupMntPntBitMask, "DFSBACKUPMNTPNT"},
    {&optCommonGuiData::archSymlinkAsFileBitMask, "ARCHSYMLINKASFILE"},
    {&optCommonGuiData::virtualMountPointListBitMask, "VIRTUALMOUNTPOINT"},
    {&optCommonGuiData::subfileBackupBitMask, "SUBFILEBACKUP"},
    {&optCommonGuiData::subfileCachePathBitMask, "SUBFILECACHEPATH"},
    {&optCommonGuiData::subfileCacheSizeBitMask, "SUBFILECACHESIZE"},
    {&optCommonGuiData::clusterNodeBitMask, "CLUSTERNODE"},
    {&optCommonGuiData::replaceBitMask, "REPLACE"},
    {&optCommonGuiData::replaceReadOnlyBitMask, "REPLACE"},
    {&optCommonGuiData::makeSparseFileBitMask, "MAKESPARSEFILE"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.ARCHIVE"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.BACKUP"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.FILE"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.IMAGE"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.FS"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.ARCHIVE"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.BACKUP"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.DIR"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.FILE"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.FILE.BACKUP"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.FILE.SPACEMGMT"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.FS"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.IMAGE"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.SPACEMGMT"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.ENCRYPTION"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.ENCRYPTION"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.COMPRESSION"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.COMPRESSION"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.SUBFILE"},
    {&optCommonGuiData::fileInExListBitMask, "EXCLUDE.SUBFILE"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.SYSTEMOBJECT"},
    {&optCommonGuiData::fileInExListBitMask, "INCLUDE.SYSTEMSTATE"},
    {&optCommonGuiData::inclExclBitMask, "INCLEXCL"},
    {&optCommonGuiData::inclExclDfsBitMask, "DFSINCLEXCL"},
    {&optCommonGuiData::schedModeBitMask, "SCHEDMODE"},
    {&optCommonGuiData::querySchedPeriodBitMask, "QUERYSCHEDPERIOD"},
    {&optCommonGuiData::tcpClientAddressBitMask, "TCPCLIENTADDRESS"},
    {&optCommonGuiData::tcpClientPortBitMask, "TCPCLIENTPORT"},
    {&optCommonGuiData::sessionInitiationBitMask, "SESSIONINITIATION"},
    {&optCommonGuiData::retryPeriodBitMask, "RETRYPERIOD"},
    {&optCommonGuiData::maxCmdRetriesBitMask, "MAXCMDRETRIES"},
    {&optCommonGuiData::postSchedCmdBitMask, "POSTSCHEDULECMD"},
    {&optCommonGuiData::preSchedCmdBitMask, "PRESCHEDULECMD"},
    {&optCommonGuiData::postNSchedCmdBitMask, "POSTNSCHEDULECMD"},
    {&optCommonGuiData::preNSchedCmdBitMask, "PRENSCHEDULECMD"},
    {nullptr, "SCHEDLOGNAME", &optCommonGuiData::schedLog, &optLogFrame::pathFileNameBitMask},
    {nullptr, "SCHEDLOGRETENTION", &optCommonGuiData::schedLog, &optLogFrame::retentionBitMask},
    {nullptr, "SCHEDLOGMAX", &optCommonGuiData::schedLog, &optLogFrame::maxLogSizeBitMask},
    {&optCommonGuiData::runAsServiceBitMask, "RUNASSERVICE"},
    {&optCommonGuiData::schedCmdDisabledBitMask, "SCHEDCMDDISABLED"},
    {&optCommonGuiData::schedRestRetrDisabledBitMask, "SCHEDRESTRETRDISABLED"},
    {&optCommonGuiData::srvPrePostSchedDisabledBitMask, "SRVPREPOSTSCHEDDISABLED"},
    {&optCommonGuiData::imageGapSizeBitMask, "IMAGEGAPSIZE"},
    {&optCommonGuiData::snapProviderImageBitMask, "SNAPSHOTPROVIDERIMAGE"},
    {&optCommonGuiData::snapProviderFsBitMask, "SNAPSHOTPROVIDERFS"},
    {&optCommonGuiData::fsIdleRetriesBitMask, "SNAPSHOTFSIDLERETRIES"},
    {&optCommonGuiData::fsIdleWaitBitMask, "SNAPSHOTFSIDLEWAIT"},
    {&optCommonGuiData::snapshotCacheSizeBitMask, "SNAPSHOTCACHESIZE"},
    {&optCommonGuiData::snapshotCacheLocationBitMask, "SNAPSHOTCACHELOCATION"},
    {&optCommonGuiData::preSnapCmdBitMask, "PRESNAPSHOTCMD"},
    {&optCommonGuiData::postSnapCmdBitMask, "POSTSNAPSHOTCMD"},
    {&optCommonGuiData::srvPrePostSnapDisabledBitMask, "SRVPREPOSTSNAPDISABLED"},
    {&optCommonGuiData::snapProviderFsValueBitMask, "SNAPSHOTPROVIDERFS"},
    {&optCommonGuiData::snapProviderImageValueBitMask, "SNAPSHOTPROVIDERIMAGE"},
    {&optCommonGuiData::commMethodBitMask, "COMMMETHOD"},
    {&optCommonGuiData::commRestartDurationBitMask, "COMMRESTARTDURATION"},
    {&optCommonGuiData::commRestartIntervalBitMask, "COMMRESTARTINTERVAL"},
    {&optCommonGuiData::largeCommBuffersBitMask, "LARGECOMMBUFFERS"},
    {&optCommonGuiData::namedPipeNameBitMask, "NAMEDPIPENAME"},
    {&optCommonGuiData::shmPortBitMask, "SHMPORT"},
    {&optCommonGuiData::tcpAdminPortBitMask, "TCPADMINPORT"},
    {&optCommonGuiData::shmQueueNameBitMask, "SHMQUEUENAME"},
    {&optCommonGuiData::useDirectoryBitMask, "USEDIRECTORY"},
    {&optCommonGuiData::tcpBuffSizeBitMask, "TCPBUFFSIZE"},
    {&optCommonGuiData::tcpNoDelayBitMask, "TCPNODELAY"},
    {&optCommonGuiData::sslBitMask, "SSL"},
    {&optCommonGuiData::sslDisableLegacyTlsBitMask, "SSLDISABLELEGACYTLS"},
    {&optCommonGuiData::sslRequiredBitMask, "SSLREQUIRED"},
    {&optCommonGuiData::tcpPortBitMask, "TCPPORT"},
    {&optCommonGuiData::tcpServerAddressBitMask, "TCPSERVERADDRESS"},
    {&optCommonGuiData::tcpWindowSizeBitMask, "TCPWINDOWSIZE"},
    {&optCommonGuiData::tcpSendDelayBitMask, "TCPSENDDELAY"},
    {&optCommonGuiData::tcpRecvDelayBitMask, "TCPRECVDELAY"},
    {&optCommonGuiData::languageAbbrevBitMask, "LANGUAGE"},
    {&optCommonGuiData::languageBitMask, "LANGUAGE"},
    {&optCommonGuiData::dateFormatBitMask, "DATEFORMAT"},
    {&optCommonGuiData::timeFormatBitMask, "TIMEFORMAT"},
    {&optCommonGuiData::numberFormatBitMask, "NUMBERFORMAT"},
    {&optCommonGuiData::traceFileBitMask, "TRACEFILE"},
    {&optCommonGuiData::traceFlagsBitMask, "TRACEFLAGS"},
    {&optCommonGuiData::traceMaxBitMask, "TRACEMAX"},
    {&optCommonGuiData::traceSegSizeBitMask, "TRACESEGSIZE"},
    {&optCommonGuiData::checkThresholdsBitMask, "CHECKTHRESHOLDS"},
    {&optCommonGuiData::reconcileIntervalBitMask, "RECONCILEINTERVAL"},
    {&optCommonGuiData::maxRecallDaemonsBitMask, "MAXRECALLDAEMONS"},
    {&optCommonGuiData::minRecallDaemonsBitMask, "MINRECALLDAEMONS"},
    {&optCommonGuiData::maxReconcileProcBitMask, "MAXRECONCILEPROC"},
    {&optCommonGuiData::maxThresholdProcBitMask, "MAXTHRESHOLDPROC"},
    {&optCommonGuiData::migFileExpirationBitMask, "MIGFILEEXPIRATION"},
    {&optCommonGuiData::optionFormatBitMask, "OPTIONFORMAT"},
    {&optCommonGuiData::kernelMessagesBitMask, "KERNELMESSAGES"},
    {&optCommonGuiData::restoreMigStateBitMask, "RESTOREMIGSTATE"},
    {&optCommonGuiData::skipMigratedBitMask, "SKIPMIGRATED"},
    {&optCommonGuiData::restoreMigState2BitMask, "RESTOREMIGSTATE"},
    {&optCommonGuiData::restoreCheckStubAccessBitMask, "RESTORECHECKSTUBACCESS"},
    {&optCommonGuiData::checkReparseContentBitMask, "CHECKREPARSECONTENT"},
    {&optCommonGuiData::memoryEfficientModeBitMask, "MEMORYEFFICIENTBACKUP"},
    {&optCommonGuiData::diskCacheLocationBitMask, "DISKCACHELOCATION"},
    {&optCommonGuiData::includeFsBitMask, "INCLUDE.FS"},
    {&optCommonGuiData::includeFs2BitMask, "INCLUDE.FS"},
    {&optCommonGuiData::vmListBitMask, "VMLIST"},
    {&optCommonGuiData::vmFileDomainListBitMask, "DOMAIN.VMFILE"},
    {&optCommonGuiData::vmFullDomainListBitMask, "DOMAIN.VMFULL"},
    {&optCommonGuiData::vmBackDirBitMask, "VMBACKDIR"},
    {&optCommonGuiData::vmBackupTypeBitMask, "VMBACKUPTYPE"},
    {&optCommonGuiData::vmcHostBitMask, "VMCHOST"},
    {&optCommonGuiData::vmcUserBitMask, "VMCUSER"},
    {&optCommonGuiData::vmcPwBitMask, "VMCPW"},
    {&optCommonGuiData::vmBackNoDeleteBitMask, "VMBACKNODELETE"},
    {&optCommonGuiData::vmMCBitMask, "VMMC"},
    {&optCommonGuiData::vmCtlMCBitMask, "VMCTLMC"},
    {&optCommonGuiData::vmVStorTransportBitMask, "VMVSTORTRANSPORT"},
    {&optCommonGuiData::vmFullTypeBitMask, "VMFULLTYPE"},
    {&optCommonGuiData::vmProcessVmWithPrdmBitMask, "VMPROCESSVMWITHPRDM"},
    {&optCommonGuiData::vmProcessVmWithIndependentBitMask, "VMPROCESSVMWITHINDEPENDENT"},
    {&optCommonGuiData::vmEnableTemplateBackupsBitMask, "VMENABLETEMPLATEBACKUPS"},
    {&optCommonGuiData::dedupCachePathBitMask, "DEDUPCACHEPATH"},
    {&optCommonGuiData::dedupCacheSizeBitMask, "DEDUPCACHESIZE"},
    {&optCommonGuiData::dedupEnableBitMask, "DEDUPLICATION"},
    {&optCommonGuiData::dedupCacheEnableBitMask, "ENABLEDEDUPCACHE"},
    {nullptr, nullptr},
};

uint16_t& optOffsetMask(optCommonGuiData& record, const optOffsetRow& row) {
  if (row.frame) return record.*row.frame.*row.frameMask;
  return record.*row.mask;
}

void optFreeLines(listElement_t*& list) {
  listElement_t *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  freeResources(&list, &tail, &cursor, &count);
  list = nullptr;
}

void optFreeLines(osListElement_t*& list) {
  listElementListDelete(list);
  list = nullptr;
}

namespace {

DomainEntryList* copyNames(const DomainEntryList* list) {
  DomainEntryList* out = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next)
    if (!optAppendName(&out, e->name)) break;
  return out;
}

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

// Every owned pointer of the record, by what it points to.
template <class F, class G, class H, class T>
void forOwned(optCommonGuiData& r, F os, G le, H names, T text) {
  os(r.localFileSpaceList);
  os(r.networkFileSpaceList);
  os(r.removableFileSpaceList);
  os(r.rawVolumeList);
  os(r.virtualMountPointList);
  os(r.mcList);
  names(r.domainList);
  names(r.domainRemoveList);
  names(r.domainNotFoundList);
  names(r.imageDomainList);
  le(r.fileInExList);
  le(r.inclExclInList);
  le(r.inclExclOutList);
  le(r.includeFsList);
  le(r.includeFsOutList);
  text(r.dirMC);
  text(r.defaultMC);
  text(r.users);
  text(r.groups);
}

}  // namespace

optCommonGuiData* optGuiDataNew() {
  void* m = calloc(1, sizeof(optCommonGuiData));
  return static_cast<optCommonGuiData*>(m);
}

void optGuiDataClear(optCommonGuiData* record) {
  if (!record) return;
  forOwned(
      *record, [](osListElement_t*& l) { optFreeLines(l); }, [](listElement_t*& l) { optFreeLines(l); },
      [](DomainEntryList*& l) { optFreeNameList(&l); },
      [](char*& t) {
        free(t);
        t = nullptr;
      });
  free(record->dirMCList);
  memset(static_cast<void*>(record), 0, sizeof *record);
}

void optGuiDataFree(optCommonGuiData* record) {
  if (!record) return;
  optGuiDataClear(record);
  free(record);
}

optCommonGuiData* optGuiDataCopy(const optCommonGuiData* record) {
  if (!record) return nullptr;
  optCommonGuiData* c = optGuiDataNew();
  if (!c) return nullptr;
  memcpy(static_cast<void*>(c), record, sizeof *c);
  c->dirMCList = nullptr;
  forOwned(
      *c, [](osListElement_t*& l) { l = l ? listElementListDuplicate(static_cast<osListElement_t*>(nullptr), l) : nullptr; },
      [](listElement_t*& l) { l = l ? listElementListDuplicate(l) : nullptr; },
      [](DomainEntryList*& l) { l = copyNames(l); },
      [](char*& t) { t = copyText(t); });
  // defaultMC is a field of fixed capacity the document reads into.
  if (record->defaultMC) {
    free(c->defaultMC);
    c->defaultMC = static_cast<char*>(calloc(1, kGuiDefaultMcSize));
    if (c->defaultMC) snprintf(c->defaultMC, kGuiDefaultMcSize, "%s", record->defaultMC);
  }
  return c;
}
