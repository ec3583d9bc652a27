// Every row of the statement table, changed at once: the statements written, their
// order and the file they go to, byte for byte, for an agent that edits both files and
// for one that edits only the user file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "diagent/common/options/optcommon.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"
#include "tests/diagent/common/options/optfiles_fixture.h"

namespace {

// The base fixture gets both starting texts, and the tests reach the files through sys() and
// user(). A test that needs other content writes it before it creates its optionCommonClass,
// usually as kSys or kUser plus extra lines.
class OptCommonWrite : public OptionFilesTest {
 protected:
  OptCommonWrite() : OptionFilesTest(kSys, kUser) {}

  // The indentation here tells old lines from new ones in the expected texts: a changed statement
  // keeps its three leading blanks, while a newly written one starts at the left margin. NODENAME,
  // TCPPORT, TCPSERVERADDRESS and TXNBYTELIMIT stand here so that changing them tests the in-place
  // path.
  static inline const std::string kSys =
      "SERVERNAME STANDIN\n"
      "   TCPSERVERADDRESS 127.0.0.1\n"
      "   TCPPORT 1500\n"
      "   NODENAME NODE1\n"
      "   TXNBYTELIMIT 2G\n";
  // It names the same stanza as the system file. Statements that belong to the user file are
  // appended after this line.
  static inline const std::string kUser = "SERVERNAME STANDIN\n";

};

// A new value for every option the table writes.
void changeEveryRow(optCommonGuiData* r) {
  strcpy(r->nodeName, "NODE2");
  strcpy(r->asNodeName, "PROXY");
  // Flags are negated, not set to 1, so that each differs from the value just read whatever its
  // default is. The expected word shows which way it went: TAPEPROMPT becomes YES, but
  // KERNELMESSAGES becomes NO.
  r->tapePrompt = !r->tapePrompt;
  // This value leaves no statement in any of the expected texts below. The same holds for
  // encryptKey, subfileCacheSize, shmPort and vmBackupType as they are set here.
  r->autoFsRename = 2;
  r->enableLanFree = !r->enableLanFree;
  r->resourceUtilization = 4;
  // The record and the keyword have opposite senses: switching this off writes SKIPNTSECURITYCRC
  // YES. useNtPermissions and SKIPNTPERMISSIONS are paired the same way.
  r->useNtSecurityCrc = !r->useNtSecurityCrc;
  r->useNtPermissions = !r->useNtPermissions;
  r->treeViewAfterBackup = !r->treeViewAfterBackup;
  r->clientView = r->clientView == 1 ? 0 : 1;
  // The record counts in kilobytes and the statement is written with a unit: the file's 2G reads
  // as 2097152, and 4096 is written as 4M.
  r->txnByteLimit = 4096;
  r->txnByteLimitExtra = 2;
  strcpy(r->stagingDirectory, "/var/stage");
  strcpy(r->errorLog.pathFileName, "/var/log/zor-error.log");
  // The retention days and the save flag share one statement, ERRORLOGRETENTION 7 S.
  r->errorLog.pruned = 1;
  r->errorLog.retentionDays = 7;
  r->errorLog.save = 1;
  // Verbose output is on in the starting record, so this turns it off. The result is the bare
  // keyword QUIET, a statement without a value.
  r->verbose = !r->verbose;
  r->scrollPrompt = !r->scrollPrompt;
  r->scrollLines = 30;
  r->httpPort = 1590;
  // Both ports go into a single statement, WEBPORTS 1591,1592.
  r->zirPort = 1591;
  r->agentPort = 1592;
  r->revokeRemoteAccess = !r->revokeRemoteAccess;
  // The value 3 writes both words, WEBCLIENT SCHEDULE, while 1 writes SCHEDULE alone.
  r->zirMode = 3;
  r->passwordAccess = r->passwordAccess == 1 ? 0 : 1;
  strcpy(r->passwordDir, "/etc/zorpw");
  // users, groups and dirMC are heap strings, unlike the fixed arrays filled with strcpy, so the
  // old string is freed before the new one takes its place. The blank in the new value separates
  // two names, and each gets its own USERS statement.
  free(r->users);
  r->users = strdup("alice bob");
  free(r->groups);
  r->groups = strdup("staff");
  r->encryptKey = 1;
  r->encryptionType = 2;
  r->compression = !r->compression;
  r->compressAlways = 1;
  r->memoryEfficientBackup = !r->memoryEfficientBackup;
  r->backupRegistry = !r->backupRegistry;
  r->preserveLastAccessDate = !r->preserveLastAccessDate;
  r->resetArchiveAttribute = !r->resetArchiveAttribute;
  r->efsDecrypt = !r->efsDecrypt;
  r->changingRetries = 3;
  r->incrThreshold = 50;
  free(r->dirMC);
  r->dirMC = strdup("DIRCLASS");
  r->afsBackupMntPnt = !r->afsBackupMntPnt;
  r->dfsBackupMntPnt = !r->dfsBackupMntPnt;
  r->archSymlinkAsFile = !r->archSymlinkAsFile;
  r->subfileBackup = 1;
  strcpy(r->subfileCachePath, "/var/subfile");
  r->subfileCacheSize = 100;
  r->clusterNode = !r->clusterNode;
  // This and replaceReadOnly decide one word together: 2 alone gives REPLACE YES, and 2 with the
  // read-only flag gives REPLACE ALL.
  r->replace = 2;
  r->replaceReadOnly = 1;
  r->makeSparseFile = !r->makeSparseFile;
  r->tcpClientPort = 1601;
  r->sessionInitiationServerOnly = !r->sessionInitiationServerOnly;
  r->querySchedPeriod = 6;
  r->schedMode = r->schedMode == 1 ? 0 : 1;
  r->retryPeriod = 15;
  r->maxCmdRetries = 4;
  r->runAsService = !r->runAsService;
  r->srvPrePostSchedDisabled = !r->srvPrePostSchedDisabled;
  r->schedCmdDisabled = !r->schedCmdDisabled;
  r->schedRestRetrDisabled = !r->schedRestRetrDisabled;
  strcpy(r->schedLog.pathFileName, "/var/log/zor-sched.log");
  r->schedLog.enableWrap = 1;
  r->schedLog.maxLogSize = 64;
  // The number is not a count of the unit: 2048 with unit 2 is written as IMAGEGAPSIZE 2M, not
  // 2048M.
  r->imageGapSize = 2048;
  r->imageGapSizeUnit = 2;
  r->fsIdleRetries = 5;
  // Five fields make one statement, SNAPSHOTFSIDLEWAIT 2S,500MS. The wait of 2 with unit 0 gives
  // 2S, and the minimum of 500 with unit 5 gives 500MS.
  r->fsIdleWait = 2;
  r->fsIdleWaitUnit = 0;
  r->fsIdleWaitMinSet = 1;
  r->fsIdleWaitMinValue = 500;
  r->fsIdleWaitMinUnit = 5;
  r->snapshotCacheSize = 20;
  r->srvPrePostSnapDisabled = !r->srvPrePostSnapDisabled;
  r->commMethod = 1;
  r->useDirectory = !r->useDirectory;
  r->commRestartDuration = 30;
  r->commRestartInterval = 20;
  r->largeCommBuffers = !r->largeCommBuffers;
  // With the C++ escapes resolved the value is \\.\pipe\zor. It is written without quotes, unlike
  // the file paths.
  strcpy(r->namedPipeName, "\\\\.\\pipe\\zor");
  r->shmPort = 1510;
  strcpy(r->shmQueueName, "ZORQ");
  r->tcpAdminPort = 1520;
  r->tcpBuffSize = 64;
  r->tcpNoDelay = !r->tcpNoDelay;
  r->ssl = !r->ssl;
  r->sslDisableLegacyTls = !r->sslDisableLegacyTls;
  r->sslRequired = 3;
  r->tcpPort = 1501;
  strcpy(r->tcpServerAddress, "server.example");
  r->tcpWindowSize = 128;
  // The two delay options are written as the number 1, not as YES like most other flags.
  r->tcpSendDelay = !r->tcpSendDelay;
  r->tcpRecvDelay = !r->tcpRecvDelay;
  // The format radios count from 0 and the statements from 1, so the 3, 2 and 4 set here become
  // DATEFORMAT 4, TIMEFORMAT 3 and NUMBERFORMAT 5.
  r->dateFormat = 3;
  r->timeFormat = 2;
  r->numberFormat = 4;
  // The trace statements depend on this flag: with it off they are taken out, not written,
  // whatever the fields below hold.
  r->traceEnabled = 1;
  strcpy(r->traceFile, "/tmp/zor.trace");
  strcpy(r->traceFlags, "CONFIG");
  r->traceMaxSet = 1;
  r->traceMax = 1000;
  r->traceSegSizeSet = 1;
  r->traceSegSize = 100;
  r->checkThresholds = 10;
  r->reconcileInterval = 48;
  r->maxRecallDaemons = 30;
  r->minRecallDaemons = 5;
  r->maxReconcileProc = 4;
  r->maxThresholdProc = 6;
  r->migFileExpiration = 14;
  r->optionFormatStandard = !r->optionFormatStandard;
  r->kernelMessages = !r->kernelMessages;
  r->restoreMigState = !r->restoreMigState;
  r->skipMigrated = !r->skipMigrated;
  r->restoreCheckStubAccess = !r->restoreCheckStubAccess;
  r->checkReparseContent = !r->checkReparseContent;
  strcpy(r->vmList, "vm1,vm2");
  strcpy(r->vmBackDir, "/var/vmback");
  strcpy(r->vmMC, "VMCLASS");
  strcpy(r->vmCtlMC, "VMCTLCLASS");
  strcpy(r->vmVStorTransport, "NBD");
  r->vmBackupType = 1;
  r->vmFullType = 1;  // no keyword has 1: nothing written
  strcpy(r->vmcHost, "vchost");
  strcpy(r->vmcUser, "admin");
  r->vmBackNoDelete = !r->vmBackNoDelete;
  r->vmProcessVmWithPrdm = !r->vmProcessVmWithPrdm;
  r->vmProcessVmWithIndependent = !r->vmProcessVmWithIndependent;
  r->vmEnableTemplateBackups = !r->vmEnableTemplateBackups;
  r->deduplication = !r->deduplication;
  r->dedupCacheEnable = !r->dedupCacheEnable;
  strcpy(r->dedupCachePath, "/var/dedup");
  r->dedupCacheSize = 512;
}

// Holds the error object and the record for one test. A failed ASSERT returns from the test body
// at once, and the destructor still releases both then. Declared after the optionCommonClass, it
// is destroyed before it. A copy would release the same pointers twice, so it must stay a single
// local object.
struct Read {
  optError* err = new_optError();
  // Stays null until the test stores what getCommonGuiData returned. The tests assign it in the
  // same statement as their own r, before the first check that could return.
  optCommonGuiData* r = nullptr;
  ~Read() {
    optGuiDataFree(r);
    delete_optError(err);
  }
};

// What the tests below write: in the system file a new statement goes right under the
// stanza's SERVERNAME line (the last written stands first), in the user file it is appended;
// a changed statement stays where it stands.
const char* const kPinSys =
      "SERVERNAME STANDIN\n"
      "DEDUPCACHESIZE 512\n"
      "KERNELMESSAGES NO\n"
      "MIGFILEEXPIRATION 14\n"
      "MAXTHRESHOLDPROC 6\n"
      "MAXRECONCILEPROC 4\n"
      "MINRECALLDAEMONS 5\n"
      "MAXRECALLDAEMONS 30\n"
      "RECONCILEINTERVAL 48\n"
      "CHECKTHRESHOLDS 10\n"
      "TCPRECVDELAY 1\n"
      "TCPSENDDELAY 1\n"
      "TCPWINDOWSIZE 128\n"
      "SSLREQUIRED SERVERONLY\n"
      "SSLDISABLELEGACYTLS YES\n"
      "SSL YES\n"
      "TCPNODELAY NO\n"
      "TCPBUFFSIZE 64\n"
      "TCPADMINPORT 1520\n"
      "SHMQUEUENAME ZORQ\n"
      "NAMEDPIPENAME \\\\.\\pipe\\zor\n"
      "LARGECOMMBUFFERS YES\n"
      "COMMRESTARTINTERVAL 20\n"
      "COMMRESTARTDURATION 30\n"
      "COMMMETHOD V6TCPIP\n"
      "SRVPREPOSTSNAPDISABLED YES\n"
      "IMAGEGAPSIZE 2M\n"
      "SCHEDLOGMAX 64\n"
      "SCHEDLOGNAME \"/var/log/zor-sched.log\"\n"
      "SCHEDRESTRETRDISABLED YES\n"
      "SCHEDCMDDISABLED YES\n"
      "SRVPREPOSTSCHEDDISABLED YES\n"
      "MAXCMDRETRIES 4\n"
      "RETRYPERIOD 15\n"
      "SCHEDMODE PROMPTED\n"
      "QUERYSCHEDPERIOD 6\n"
      "SESSIONINITIATION SERVERONLY\n"
      "TCPCLIENTPORT 1601\n"
      "COMPRESSALWAYS YES\n"
      "COMPRESSION YES\n"
      "ENCRYPTIONTYPE AES256\n"
      "GROUPS staff\n"
      "USERS bob\n"
      "USERS alice\n"
      "PASSWORDDIR \"/etc/zorpw\"\n"
      "PASSWORDACCESS GENERATE\n"
      "MANAGEDSERVICES WEBCLIENT SCHEDULE\n"
      "REVOKEREMOTEACCESS NONE\n"
      "WEBPORTS 1591,1592\n"
      "HTTPPORT 1590\n"
      "ERRORLOGRETENTION 7 S\n"
      "ERRORLOGNAME \"/var/log/zor-error.log\"\n"
      "RESOURCEUTILIZATION 4\n"
      "ENABLELANFREE YES\n"
      "ASNODENAME PROXY\n"
      "   TCPSERVERADDRESS server.example\n"
      "   TCPPORT 1501\n"
      "   NODENAME NODE2\n"
      "   TXNBYTELIMIT 4M\n";

// New statements stand here in the order they were written, whereas the new ones in kPinSys stand
// in reverse. Options of one group can land in different files: DEDUPCACHEPATH is here,
// DEDUPCACHESIZE is in the system file.
const char* const kPinUser =
      "SERVERNAME STANDIN\n"
      "TAPEPROMPT YES\n"
      "SKIPNTSECURITYCRC YES\n"
      "SKIPNTPERMISSIONS YES\n"
      "GUITREEVIEWAFTERBACKUP YES\n"
      "CLIENTVIEW OSTREL\n"
      "STAGINGDIRECTORY \"/var/stage\"\n"
      "QUIET\n"
      "SCROLLPROMPT YES\n"
      "SCROLLLINES 30\n"
      "MEMORYEFFICIENTBACKUP YES\n"
      "BACKUPREGISTRY NO\n"
      "PRESERVELASTACCESSDATE YES\n"
      "RESETARCHIVEATTRIBUTE YES\n"
      "EFSDECRYPT YES\n"
      "CHANGINGRETRIES 3\n"
      "INCRTHRESHOLD 50\n"
      "DIRMC DIRCLASS\n"
      "AFSBACKUPMNTPNT NO\n"
      "DFSBACKUPMNTPNT NO\n"
      "ARCHSYMLINKASFILE NO\n"
      "SUBFILEBACKUP YES\n"
      "SUBFILECACHEPATH \"/var/subfile\"\n"
      "CLUSTERNODE YES\n"
      "REPLACE ALL\n"
      "MAKESPARSEFILE NO\n"
      "RUNASSERVICE YES\n"
      "SNAPSHOTFSIDLERETRIES 5\n"
      "SNAPSHOTFSIDLEWAIT 2S,500MS\n"
      "SNAPSHOTCACHESIZE 20\n"
      "USEDIRECTORY YES\n"
      "DATEFORMAT 4\n"
      "TIMEFORMAT 3\n"
      "NUMBERFORMAT 5\n"
      "TRACEFILE \"/tmp/zor.trace\"\n"
      "TRACEFLAGS CONFIG\n"
      "TRACEMAX 1000\n"
      "TRACESEGSIZE 100\n"
      "OPTIONFORMAT SHORT\n"
      "RESTOREMIGSTATE NO\n"
      "SKIPMIGRATED YES\n"
      "RESTORECHECKSTUBACCESS NO\n"
      "CHECKREPARSECONTENT YES\n"
      "VMLIST \"vm1,vm2\"\n"
      "VMBACKDIR \"/var/vmback\"\n"
      "VMMC \"VMCLASS\"\n"
      "VMCTLMC \"VMCTLCLASS\"\n"
      "VMVSTORTRANSPORT \"NBD\"\n"
      "VMCHOST vchost\n"
      "VMCUSER admin\n"
      "VMBACKNODELETE YES\n"
      "VMPROCESSVMWITHPRDM YES\n"
      "VMPROCESSVMWITHINDEPENDENT YES\n"
      "VMENABLETEMPLATEBACKUPS YES\n"
      "DEDUPLICATION YES\n"
      "ENABLEDEDUPCACHE NO\n"
      "DEDUPCACHEPATH \"/var/dedup\"\n";

// With a single target file, this is the write order of all the rows in one list. The statements
// that change in place in kPinSys are appended here as new ones, since the system file's stanza is
// left alone. The two USERS lines read alice, bob here and bob, alice in kPinSys, for the same
// reason of order.
const char* const kPinUserOnly =
      "SERVERNAME STANDIN\n"
      "NODENAME NODE2\n"
      "ASNODENAME PROXY\n"
      "TAPEPROMPT YES\n"
      "ENABLELANFREE YES\n"
      "RESOURCEUTILIZATION 4\n"
      "SKIPNTSECURITYCRC YES\n"
      "SKIPNTPERMISSIONS YES\n"
      "GUITREEVIEWAFTERBACKUP YES\n"
      "CLIENTVIEW OSTREL\n"
      "TXNBYTELIMIT 4M\n"
      "STAGINGDIRECTORY \"/var/stage\"\n"
      "ERRORLOGNAME \"/var/log/zor-error.log\"\n"
      "ERRORLOGRETENTION 7 S\n"
      "QUIET\n"
      "SCROLLPROMPT YES\n"
      "SCROLLLINES 30\n"
      "HTTPPORT 1590\n"
      "WEBPORTS 1591,1592\n"
      "REVOKEREMOTEACCESS NONE\n"
      "MANAGEDSERVICES WEBCLIENT SCHEDULE\n"
      "PASSWORDACCESS GENERATE\n"
      "PASSWORDDIR \"/etc/zorpw\"\n"
      "USERS alice\n"
      "USERS bob\n"
      "GROUPS staff\n"
      "ENCRYPTIONTYPE AES256\n"
      "COMPRESSION YES\n"
      "COMPRESSALWAYS YES\n"
      "MEMORYEFFICIENTBACKUP YES\n"
      "BACKUPREGISTRY NO\n"
      "PRESERVELASTACCESSDATE YES\n"
      "RESETARCHIVEATTRIBUTE YES\n"
      "EFSDECRYPT YES\n"
      "CHANGINGRETRIES 3\n"
      "INCRTHRESHOLD 50\n"
      "DIRMC DIRCLASS\n"
      "AFSBACKUPMNTPNT NO\n"
      "DFSBACKUPMNTPNT NO\n"
      "ARCHSYMLINKASFILE NO\n"
      "SUBFILEBACKUP YES\n"
      "SUBFILECACHEPATH \"/var/subfile\"\n"
      "CLUSTERNODE YES\n"
      "REPLACE ALL\n"
      "MAKESPARSEFILE NO\n"
      "TCPCLIENTPORT 1601\n"
      "SESSIONINITIATION SERVERONLY\n"
      "QUERYSCHEDPERIOD 6\n"
      "SCHEDMODE PROMPTED\n"
      "RETRYPERIOD 15\n"
      "MAXCMDRETRIES 4\n"
      "RUNASSERVICE YES\n"
      "SRVPREPOSTSCHEDDISABLED YES\n"
      "SCHEDCMDDISABLED YES\n"
      "SCHEDRESTRETRDISABLED YES\n"
      "SCHEDLOGNAME \"/var/log/zor-sched.log\"\n"
      "SCHEDLOGMAX 64\n"
      "IMAGEGAPSIZE 2M\n"
      "SNAPSHOTFSIDLERETRIES 5\n"
      "SNAPSHOTFSIDLEWAIT 2S,500MS\n"
      "SNAPSHOTCACHESIZE 20\n"
      "SRVPREPOSTSNAPDISABLED YES\n"
      "COMMMETHOD V6TCPIP\n"
      "USEDIRECTORY YES\n"
      "COMMRESTARTDURATION 30\n"
      "COMMRESTARTINTERVAL 20\n"
      "LARGECOMMBUFFERS YES\n"
      "NAMEDPIPENAME \\\\.\\pipe\\zor\n"
      "SHMQUEUENAME ZORQ\n"
      "TCPADMINPORT 1520\n"
      "TCPBUFFSIZE 64\n"
      "TCPNODELAY NO\n"
      "SSL YES\n"
      "SSLDISABLELEGACYTLS YES\n"
      "SSLREQUIRED SERVERONLY\n"
      "TCPPORT 1501\n"
      "TCPSERVERADDRESS server.example\n"
      "TCPWINDOWSIZE 128\n"
      "TCPSENDDELAY 1\n"
      "TCPRECVDELAY 1\n"
      "DATEFORMAT 4\n"
      "TIMEFORMAT 3\n"
      "NUMBERFORMAT 5\n"
      "TRACEFILE \"/tmp/zor.trace\"\n"
      "TRACEFLAGS CONFIG\n"
      "TRACEMAX 1000\n"
      "TRACESEGSIZE 100\n"
      "CHECKTHRESHOLDS 10\n"
      "RECONCILEINTERVAL 48\n"
      "MAXRECALLDAEMONS 30\n"
      "MINRECALLDAEMONS 5\n"
      "MAXRECONCILEPROC 4\n"
      "MAXTHRESHOLDPROC 6\n"
      "MIGFILEEXPIRATION 14\n"
      "OPTIONFORMAT SHORT\n"
      "KERNELMESSAGES NO\n"
      "RESTOREMIGSTATE NO\n"
      "SKIPMIGRATED YES\n"
      "RESTORECHECKSTUBACCESS NO\n"
      "CHECKREPARSECONTENT YES\n"
      "VMLIST \"vm1,vm2\"\n"
      "VMBACKDIR \"/var/vmback\"\n"
      "VMMC \"VMCLASS\"\n"
      "VMCTLMC \"VMCTLCLASS\"\n"
      "VMVSTORTRANSPORT \"NBD\"\n"
      "VMCHOST vchost\n"
      "VMCUSER admin\n"
      "VMBACKNODELETE YES\n"
      "VMPROCESSVMWITHPRDM YES\n"
      "VMPROCESSVMWITHINDEPENDENT YES\n"
      "VMENABLETEMPLATEBACKUPS YES\n"
      "DEDUPLICATION YES\n"
      "ENABLEDEDUPCACHE NO\n"
      "DEDUPCACHEPATH \"/var/dedup\"\n"
      "DEDUPCACHESIZE 512\n";

// The emptiness test comes first because indexing an empty list is undefined. GoogleTest evaluates
// the streamed message only when the check fails, so a passing test never calls this.
std::string firstError(const optionCommonClass& common) {
  return common.errors().empty() ? "" : common.errors()[0];
}

// The first constructor argument 1 stands for an agent that edits both files. Both results are
// compared whole, so a changed order, a stray blank or a statement in the wrong file fails as
// surely as a wrong value.
TEST_F(OptCommonWrite, EveryRowIntoTheStanzaOfTheSystemFile) {
  optionCommonClass common(1, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr);
  changeEveryRow(r);
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << firstError(common);
  EXPECT_EQ(testReadFile(sys()), kPinSys);
  EXPECT_EQ(testReadFile(user()), kPinUser);
  // The same record again writes nothing new.
  const std::string once = testReadFile(sys());
  // The record is not read again in between, so every field still differs from the files' first
  // content. The call has to measure it against what the first call wrote.
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << firstError(common);
  EXPECT_EQ(testReadFile(sys()), once);
}

// The dump of a record with every row changed, and of the file record after the write, as
// a 64-bit FNV-1a hash of their text (the files' folder written as one name).
TEST_F(OptCommonWrite, TheDumpOfAChangedRecordIsAsBefore) {
  optionCommonClass common(1, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr);
  changeEveryRow(r);
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << firstError(common);
  // A local copy is printed, taken after the write so that it shows the values the file record
  // took over. It is not released here.
  optCommonGuiData written = common.fileDataRecord();
  // The capture starts only after the write, so that the traces of reading and writing the options
  // stay out of the hashed text.
  TraceCapture trace(dir + "/trace.out", "CONFIG");
  common.printCommonGuiData(r);
  common.printCommonGuiData(&written);
  std::string dump = trace.stop();
  // From the first dump on: the trace's heading names the build.
  ASSERT_NE(dump.find("General Panel:"), std::string::npos);
  // The check above matters for this call too: with the heading absent, find would give npos and
  // erase would empty the whole text.
  dump.erase(0, dump.find("General Panel:"));
  // The test folder's path must not influence the size or the hash. The next search starts three
  // characters on, just past the inserted DIR, so replaced text is not searched again.
  for (size_t at = dump.find(dir); at != std::string::npos; at = dump.find(dir, at + 3))
    dump.replace(at, dir.size(), "DIR");
  // A hash cannot show what differs. Setting this environment variable prints the text in its
  // normalised form, so that two runs can be compared line by line.
  if (getenv("OPTDUMP_PRINT")) fputs(dump.c_str(), stdout);
  uint64_t h = 14695981039346656037ull;
  // FNV-1a takes the exclusive-or first and multiplies afterwards, and the product is meant to
  // wrap at 64 bits. The cast keeps a byte above 127 from being sign-extended where char is
  // signed, which would alter the upper bits of the hash.
  for (char b : dump) h = (h ^ static_cast<unsigned char>(b)) * 1099511628211ull;
  // Sixteen hexadecimal digits and the terminator. The zero padding in the format matters, as the
  // expected hash begins with a 0.
  char print[17];
  snprintf(print, sizeof print, "%016llx", static_cast<unsigned long long>(h));
  // The length is compared apart from the hash, so a failure also tells whether text was added or
  // lost. An intended change of the dump, or of the values in changeEveryRow, needs both constants
  // renewed.
  EXPECT_EQ(dump.size(), 16732u);
  EXPECT_STREQ(print, "02d3b20da2d4208b") << "the dump changed";
}

TEST_F(OptCommonWrite, EveryRowIntoTheUserFileWhenOnlyItIsEdited) {
  // With 0 as the first argument only the user file is edited, though the record still starts from
  // the values in the system file's stanza.
  optionCommonClass common(0, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr);
  changeEveryRow(r);
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << firstError(common);
  EXPECT_EQ(testReadFile(sys()), kSys);
  EXPECT_EQ(testReadFile(user()), kPinUserOnly);
}

// The edges of the rows: statements taken out, values outside their words, and changes
// that write nothing.
TEST_F(OptCommonWrite, EmptiedValuesGoAndUnknownValuesTakeTheirFallback) {
  // VMBACKDIR stands in both files to show that emptying it removes only the statement the
  // record's value came from. TRACEMAX is there to be removed, since tracing is off in this
  // record.
  ASSERT_TRUE(testWriteFile(user(), kUser + "TRACEMAX 1000\nVMBACKDIR \"/var/vmback\"\n"));
  ASSERT_TRUE(testWriteFile(sys(), kSys +
                                       "   VMBACKDIR \"/var/vmback\"\n"
                                       "   VMFULLTYPE VSTOR\n"
                                       "   USERS alice\n"
                                       "   USERS bob\n"
                                       "   REVOKEREMOTEACCESS ACCESS\n"));
  optionCommonClass common(1, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr) << read.err->rc << " " << read.err->keyword;
  ASSERT_EQ(r->vmFullType, 2);  // the store's value of VSTOR
  ASSERT_EQ(r->traceEnabled, 0);       // without a trace file every trace statement goes
  r->vmBackDir[0] = '\0';              // an emptied text takes its statement out
  r->vmFullType = 0;                   // no word: not written
  free(r->users);
  // One name replaces two: both indented USERS lines disappear and a single new one is written
  // under SERVERNAME.
  r->users = strdup("carol");          // the old word statements go
  r->revokeRemoteAccess = 2;           // still on: not written
  r->autoFsRename = 7;                 // no word: not written
  // No radio has this value, so the first one, 0, is taken, and with the count from 1 in the file
  // that gives DATEFORMAT 1.
  r->dateFormat = 9;                   // outside the radios: the first
  r->commMethod = 7;                   // outside the words: the fallback
  r->useNtSecurityCrc = !r->useNtSecurityCrc;  // not with flag 1
  // The second argument is 1 here. It holds back the useNtSecurityCrc change, so no
  // SKIPNTSECURITYCRC line appears below, while the same change with 0 is written in kPinUser.
  ASSERT_EQ(common.setCommonGuiData(r, 1), 1) << firstError(common);
  EXPECT_EQ(testReadFile(sys()),
            "SERVERNAME STANDIN\n"
            "COMMMETHOD TCPIP\n"
            "USERS carol\n"
            "   TCPSERVERADDRESS 127.0.0.1\n"
            "   TCPPORT 1500\n"
            "   NODENAME NODE1\n"
            "   TXNBYTELIMIT 2G\n"
            "   VMBACKDIR \"/var/vmback\"\n"  // the record's value came from the user file
            "   VMFULLTYPE VSTOR\n"
            "   REVOKEREMOTEACCESS ACCESS\n");
  // Both lines added at the start are gone, and neither the unknown autoFsRename value nor the
  // held-back flag has left a line.
  EXPECT_EQ(testReadFile(user()), "SERVERNAME STANDIN\nDATEFORMAT 1\n");
}

// An emptied management class differs from the file's and is written: the statement without
// its value, which the option store refuses, so the request fails and the files stay.
TEST_F(OptCommonWrite, AnEmptiedClassIsWrittenAsTheStoreJudgesIt) {
  ASSERT_TRUE(testWriteFile(user(), kUser + "DIRMC DIRCLASS\n"));
  optionCommonClass common(0, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr) << read.err->rc << " " << read.err->keyword;
  ASSERT_STREQ(r->dirMC, "DIRCLASS");
  // The string is emptied in place and the pointer stays valid, so the record holds an empty
  // class, not a missing one. The ASSERT_STREQ before it also stops the test if the pointer is
  // null.
  r->dirMC[0] = '\0';
  EXPECT_EQ(common.setCommonGuiData(r, 0), 0);
  EXPECT_EQ(testReadFile(user()), kUser + "DIRMC DIRCLASS\n");
}

// The words of the radios the table and the rows of their own write, one change at a time.
TEST_F(OptCommonWrite, EachRadioValueWritesItsWord) {
  // The lambdas capture nothing, so they convert to plain function pointers. Each statement ends
  // with its line break, so that a longer value with the same beginning does not match.
  const struct {
    const char* name;
    void (*change)(optCommonGuiData*);
    const char* statement;
  } cases[] = {
      {"a method shown but never written takes the fallback", [](optCommonGuiData* r) { r->commMethod = 4; },
       "COMMMETHOD TCPIP\n"},
      {"the reduced view", [](optCommonGuiData* r) { r->clientView = 1; }, "CLIENTVIEW OSTREL\n"},
      {"leave existing files", [](optCommonGuiData* r) { r->replace = 1; }, "REPLACE NO\n"},
      {"replace", [](optCommonGuiData* r) { r->replace = 2; }, "REPLACE YES\n"},
      {"replace read-only files too", [](optCommonGuiData* r) { r->replace = 2, r->replaceReadOnly = 1; },
       "REPLACE ALL\n"},
      {"the disk-cache method", [](optCommonGuiData* r) { r->memoryEfficientMode = 2; },
       "MEMORYEFFICIENTBACKUP DISKCACHEMETHOD\n"},
      {"a mode outside the words", [](optCommonGuiData* r) { r->memoryEfficientMode = 9; },
       "MEMORYEFFICIENTBACKUP NO\n"},
      {"the scheduler only", [](optCommonGuiData* r) { r->zirMode = 1; }, "MANAGEDSERVICES SCHEDULE\n"},
      {"quiet (verbose is the default)", [](optCommonGuiData* r) { r->verbose = 0; }, "QUIET\n"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure reported inside this round, including those from the
    // ASSERT lines, which end the whole test.
    SCOPED_TRACE(c.name);
    // Both files are put back in each round. Otherwise a statement from an earlier case would
    // remain, and the three REPLACE cases would build on one another.
    ASSERT_TRUE(testWriteFile(sys(), kSys));
    ASSERT_TRUE(testWriteFile(user(), kUser));
    optionCommonClass common(1, &store, 0);
    Read read;
    optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
    ASSERT_NE(r, nullptr);
    c.change(r);
    ASSERT_EQ(common.setCommonGuiData(r, 1), 1) << firstError(common);
    // The files are joined because these cases check only the word written. Which file a statement
    // belongs to is checked by the whole-file comparisons above.
    const std::string files = testReadFile(sys()) + testReadFile(user());
    EXPECT_NE(files.find(c.statement), std::string::npos) << files;
  }
}

// VMFULLTYPE goes by the store's value: VSTOR, its one keyword and its default, is 2 in
// the record; 2 writes nothing new over the default and 1 names no keyword, so neither
// leaves a statement the options reader refuses, and the value reads back as 2.
TEST_F(OptCommonWrite, VmFullTypeWritesNothingThatReadsBackAsAnotherValue) {
  {
    optionCommonClass common(1, &store, 0);
    Read read;
    optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->vmFullType, 2);  // the default
    // Both values go through the same record and object, 1 first. The step back to 2 therefore
    // also has to leave the files untouched, not only the step away from the default.
    for (int32_t v : {1, 2}) {
      r->vmFullType = v;
      ASSERT_EQ(common.setCommonGuiData(r, 1), 1) << firstError(common);
      EXPECT_EQ(testReadFile(sys()), kSys) << v;
      EXPECT_EQ(testReadFile(user()), kUser) << v;
    }
  }
  // A new object reads the files again, so the value checked below comes from what is on disk and
  // not from the first object's memory.
  optionCommonClass again(1, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = again.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr) << read.err->rc << " " << read.err->keyword;
  EXPECT_EQ(r->vmFullType, 2);
}

// A server address that fills its field whole is kept in the file record within the field:
// the field after it stays as it was.
TEST_F(OptCommonWrite, AFullServerAddressStaysInsideItsField) {
  optionCommonClass common(1, &store, 0);
  Read read;
  optCommonGuiData* r = read.r = common.getCommonGuiData(read.err);
  ASSERT_NE(r, nullptr);
  const int32_t sizeBefore = common.fileDataRecord().tcpServerAddressSize;
  // A terminator written one byte past the address would land in the first byte of the size, its
  // low byte on a little-endian machine. Were that byte already 0, the overrun would go unnoticed;
  // a size of 64, for instance, would turn into 0.
  ASSERT_NE(sizeBefore & 0xff, 0);
  // 63 characters and the terminator: the whole field.
  memset(r->tcpServerAddress, 'a', sizeof r->tcpServerAddress - 1);
  r->tcpServerAddress[sizeof r->tcpServerAddress - 1] = '\0';
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << firstError(common);
  // An unchanged size shows that the copy stopped at the field's end, and the next check shows
  // that the 63 characters were not cut short.
  EXPECT_EQ(common.fileDataRecord().tcpServerAddressSize, sizeBefore);
  EXPECT_STREQ(common.fileDataRecord().tcpServerAddress, r->tcpServerAddress);
  // The three leading blanks are part of the search, so the statement must have been changed where
  // it stood in the stanza.
  EXPECT_NE(testReadFile(sys()).find("   TCPSERVERADDRESS " + std::string(63, 'a') + "\n"), std::string::npos)
      << testReadFile(sys());
}

}  // namespace
