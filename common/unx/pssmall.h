// Small platform services, and the fixed answers of this platform for features that
// exist on other platforms only (the common code relies on them to switch features off).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cwchar>

#include "common/unx/sys/psthreadsync.h"

struct LinkedList_t;
class DSharedBuffer;
struct fileSpec_t;
class Sess_o;
struct TxnBlock;
struct backupSpec;
struct Attrib;

// ---- Answers of this platform ------------------------------------------------
int psSupportsLanFree();    // 1
int psSupportsSnapshot();   // 0
int psSupportsImage();      // 1
int psSupportsNas();        // 1
int psSupportsPowerMgmt();  // 0
int psIsDRSupported();      // 0
int psImageRebootMachine(); // 0

// System objects and snapshot writers do not exist here: 0.
int psPrepareSystemDriveForBackup(void* arg = nullptr);
// Prepares a system object of the request for its backup.
int psPrepareObjectForBackup(Sess_o* sess, int (*statusCallback)(int, TxnBlock*, void*), void* callbackData,
                             backupSpec* spec);
int psHandleSystemObjects(void* arg = nullptr);
int psSysObjCleanupForBackup(void* arg = nullptr);
int psSysObjDoPrepare(void* arg = nullptr);
int psQuerySystemWriters(void* arg = nullptr);
int psVssBackupComplete(void* arg = nullptr);
int psCreateAsrFiles(void* arg = nullptr);
int psDeleteListEntry(void* arg = nullptr);
int psSelectVssComponent(void* arg = nullptr);
int psDoAsrBackup(void* arg = nullptr);
// 0; *requestor := null.
int psGetBackupRequestor(void** requestor);

// No file is a protected system file of these kinds: 0.
int psIsCatRootFile(const char* path);
int psIsSfpFile(const char* path);
int psIsWPAFile(const char* path);
int psIsKVTTmpFile(const char* path);

// Automounted file systems need no adjustment here: psAdjustAutomounter does nothing and
// psCheckRootAutomounter always answers 140 (go on with the walk).
void psAdjustAutomounter(fileSpec_t* fspec);
int psCheckRootAutomounter(fileSpec_t* fspec, Attrib* attr);

// The API library's installation directory.
inline constexpr char PS_API_INSTALL_DIR[] = "/opt/vantor/kvt/client/api/bin64";
// Copies it into out (size bytes): 0, or 109 for no buffer or one too small (out is then
// empty when it has room for anything).
int psGetApiPath(char* out, unsigned size);

// Do nothing.
void psDeleteVssSnapshot(void* arg = nullptr);
void InitSupportedSystemObjTypes();
void psConstructDRFSName(void* arg = nullptr);
void psInitCliCrashHandler();
void psEndCliCrashHandler();
void psPwrMgmtPreventIdleSleep();
void psPwrMgmtAllowIdleSleep();
void psPwrMgmtZeroTotalTimeSlept();
void psIcTestMainMenu(void* arg = nullptr);

// 0.
unsigned psPwrMgmtGetTotalTimeSlept();
unsigned psPwrMgmtGetCallBackSleepTime();
unsigned psPwrMgmtGetZorSleepTime();
int psPowerThread(void* arg = nullptr);
int psSetTimeToWakeUp(void* arg = nullptr);

// Names need no HFS conversion: 0.
int psCuUtConvertFromHFS(char* name);
int psCuUtConvertFromHFS(wchar_t* name);
int psCuUtConvertToHFS(char* name);

// The one-character pattern that matches every name, sent where an owner or a
// name is not given.
extern char gStrOSAnyMatch[2];
int psCuUtConvertToHFS(wchar_t* name);

// 0.
int psFileSubsystemPostInit();
int psFileSubsystemTerm();
int psGetSystemExcludeList(void* arg = nullptr);
int psIsClusterDisk(const char* name);
int psIsSysObjValidDomain(const char* domain);
int psGetSupportedObjTypes();
int psIsSupportedObjType(int type);
int psIsSysObjAvailable(unsigned type);
int psIsSysStateValidDomain(const char* domain);
int psIsRegistryValidDomain(const char* domain);
int psCreateClusterDiskMap(void* arg = nullptr);
int psIsClusterVolume(const char* name);
int psGetDefaultVssStagingPath(void* arg = nullptr);
int psIsWitnessDisk(const char* name);

int psIsDeferredClusterStartup();  // 1
// By program name: 0.
int psIsProcessRunning(const char* programName);
// Copy input to output unchanged (output holds strlen(input) + 1).
void psParseBrackets(const char* input, char* output);
int psDomainCallBack(const char* input, char* output);  // 0
// 1 for object type 0x2000000, else 0.
int psRemoveDirEntries(unsigned objectType);
// 1 when attrib is null or the kind in the low three bits of its type word
// (the first 16-bit word of the record) is not 6; 0 for kind 6.
int psCheckFileType(const void* attrib);

// Cluster service: none here.  null with *rc := 4605.
void* psGetClusterHandle(int* rc);
// 4605 with *state := 0.
int psGetClusterName(void* handle, char* name, int* state);

// ---- Working services --------------------------------------------------------
// Default client directory when ZOR_DIR is not set.
#define PS_DEFAULT_BA_DIR "/opt/vantor/kvt/client/ba/bin/"
#define PS_DEFAULT_STAGING_DIR "/tmp/KVT/"

// The client directory with a trailing "/": 0, or 109 when out is null or too small.
int psGetBADir(char* out, size_t size);
// *dir := new copy of the default staging directory: 0; 109 when dir is null or
// *dir already holds a text; 102 out of memory.
int psGetDefaultStagingDir(char** dir);
// 1 when the client directory is on LD_LIBRARY_PATH.
int psCheckLibPath();
// Collapses every run of "/" into one, in place.
void psRemoveUnnecessaryDelimiters(char* path);
void psRemoveUnnecessaryDelimiters(wchar_t* path);
// 1 when path is a symbolic link whose target lies on another device.
int dsIsObjectLocatedOnOtherFS(const char* path);
// 1 when a directory component of path (not the whole path) is a symbolic link to
// a directory on another device.
int psDoesPathCrossFSBorder(const char* path);
// 1 unless signalling the process fails with ESRCH.
int psIsProcessRunning(pid_t pid);
// *list := the "core.*" files of the working directory, else the "core" files
// (that search's list, empty when neither).  0 or the enumeration's code.
int psFindDump(LinkedList_t** list);
// Next entry of dirp into *entry (*result := entry, or null at the end): 0 or the
// errno of the read; -1 for no stream.
int psReadDir(DIR* dirp, struct dirent* entry, struct dirent** result);
int psFileSubsystemInit();  // 0: the cluster start-up is deferred
int psbmMutexInit();
int psbmMutexDestroy();
extern zorMutex_t bmMutex;
// release 1: drops the shared empty buffer, null; else the buffer (made on first use).
DSharedBuffer* getNullBuffer(int release);
