// Fixed answers of this platform.
#include <cstring>

#include "common/ut/base/rc.h"
#include "common/unx/pssmall.h"

namespace {
// Answers platform queries with constants: nearly every function ignores its arguments, and no
// state passes from one call to the next. A few do a little work: the bracket copy behind
// psDomainCallBack, two small type tests, and the API path copy. The cluster calls and
// psGetBackupRequestor also reset the caller's output, so it holds a defined value next to the
// returned answer.
constexpr int kNoClusterService = 4605;
constexpr unsigned kRemoveDirEntriesType = 0x2000000;
}  // namespace

int psSupportsLanFree() { return 1; }
int psSupportsSnapshot() { return 0; }
int psSupportsImage() { return 1; }
int psSupportsNas() { return 1; }
int psSupportsPowerMgmt() { return 0; }
int psIsDRSupported() { return 0; }
int psImageRebootMachine() { return 0; }

int psPrepareSystemDriveForBackup(void*) { return 0; }
int psPrepareObjectForBackup(Sess_o*, int (*)(int, TxnBlock*, void*), void*, backupSpec*) { return 0; }
int psHandleSystemObjects(void*) { return 0; }
int psSysObjCleanupForBackup(void*) { return 0; }
int psSysObjDoPrepare(void*) { return 0; }
int psQuerySystemWriters(void*) { return 0; }
int psVssBackupComplete(void*) { return 0; }
int psCreateAsrFiles(void*) { return 0; }
int psDeleteListEntry(void*) { return 0; }
int psSelectVssComponent(void*) { return 0; }
int psDoAsrBackup(void*) { return 0; }
// The caller's pointer is cleared although the result is 0, so the pointer and not the result
// tells that there is no requestor.
int psGetBackupRequestor(void** requestor) {
  if (requestor) *requestor = nullptr;
  return 0;
}

int psIsCatRootFile(const char*) { return 0; }
int psIsSfpFile(const char*) { return 0; }
int psIsWPAFile(const char*) { return 0; }
int psIsKVTTmpFile(const char*) { return 0; }

void psDeleteVssSnapshot(void*) {}
void InitSupportedSystemObjTypes() {}
void psConstructDRFSName(void*) {}
void psInitCliCrashHandler() {}
void psEndCliCrashHandler() {}
void psPwrMgmtPreventIdleSleep() {}
void psPwrMgmtAllowIdleSleep() {}
void psPwrMgmtZeroTotalTimeSlept() {}
void psIcTestMainMenu(void*) {}

unsigned psPwrMgmtGetTotalTimeSlept() { return 0; }
unsigned psPwrMgmtGetCallBackSleepTime() { return 0; }
unsigned psPwrMgmtGetZorSleepTime() { return 0; }
int psPowerThread(void*) { return 0; }
int psSetTimeToWakeUp(void*) { return 0; }

int psCuUtConvertFromHFS(char*) { return 0; }
int psCuUtConvertFromHFS(wchar_t*) { return 0; }
int psCuUtConvertToHFS(char*) { return 0; }

char gStrOSAnyMatch[2] = "*";
int psCuUtConvertToHFS(wchar_t*) { return 0; }

int psFileSubsystemPostInit() { return 0; }
int psFileSubsystemTerm() { return 0; }
int psGetSystemExcludeList(void*) { return 0; }
int psIsClusterDisk(const char*) { return 0; }
int psIsSysObjValidDomain(const char*) { return 0; }
int psGetSupportedObjTypes() { return 0; }
int psIsSupportedObjType(int) { return 0; }
int psIsSysObjAvailable(unsigned) { return 0; }
int psIsSysStateValidDomain(const char*) { return 0; }
int psIsRegistryValidDomain(const char*) { return 0; }
int psCreateClusterDiskMap(void*) { return 0; }
int psIsClusterVolume(const char*) { return 0; }
int psGetDefaultVssStagingPath(void*) { return 0; }
int psIsWitnessDisk(const char*) { return 0; }

int psIsDeferredClusterStartup() { return 1; }
int psIsProcessRunning(const char*) { return 0; }

// Copies the text unchanged, brackets included. output needs strlen(input) + 1 bytes; memmove lets
// the two buffers overlap. With a null argument nothing is written.
void psParseBrackets(const char* input, char* output) {
  if (input && output && input != output) memmove(output, input, strlen(input) + 1);
}

int psDomainCallBack(const char* input, char* output) {
  psParseBrackets(input, output);
  return 0;
}

// Compares the whole value and does not test a bit: 0x2000000 gives 1, 0x2000001 gives 0.
int psRemoveDirEntries(unsigned objectType) { return objectType == kRemoveDirEntriesType ? 1 : 0; }

int psCheckFileType(const void* attrib) {
  if (attrib == nullptr) return 1;
  unsigned short type;
  // Only the first two bytes of attrib are read, and memcpy makes its alignment irrelevant.
  memcpy(&type, attrib, sizeof type);
  // The low three bits decide: 0x000E & 7 is 6 and gives 0, while 0x000F & 7 is 7 and gives 1.
  return (type & 7) != 6 ? 1 : 0;
}

void* psGetClusterHandle(int* rc) {
  if (rc) *rc = kNoClusterService;
  return nullptr;
}

// The name buffer stays untouched, so its content means nothing after this call.
int psGetClusterName(void*, char*, int* state) {
  if (state) *state = 0;
  return kNoClusterService;
}

void psAdjustAutomounter(fileSpec_t*) {}
int psCheckRootAutomounter(fileSpec_t*, Attrib*) { return RC_CONTINUE; }

int psGetApiPath(char* out, unsigned size) {
  if (!out || size == 0) return RC_INVALID_PARM;
  // sizeof counts the terminator, so a buffer of exactly that size is enough. A smaller one is
  // left as an empty string, not a truncated path.
  if (sizeof PS_API_INSTALL_DIR > size) {
    out[0] = '\0';
    return RC_INVALID_PARM;
  }
  std::memcpy(out, PS_API_INSTALL_DIR, sizeof PS_API_INSTALL_DIR);
  return 0;
}
