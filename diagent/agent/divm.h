// The agent's virtual-machine and vApp backups: the names successive requests collect,
// the per-machine loop and its activity-log events, the vApp queueing and the
// clean-ups at the end of a backup.  Every step that needs a hypervisor, a cloud
// director or the engine goes through diVmServices, so a test double can answer for
// it; the platform's own answers are those of common/ba/plugin/vmback.h and
// common/vm/vmstubs.h (no hypervisor or cloud director here).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"

class Sess_o;
class VappInfo;
struct CVAppID;
class ZccBackupController;
class ZdiBStatusOutput;
struct backupSpec;
struct diBackupReq;
struct fileSpec_t;
struct corrCTable_t;
struct corrSTable_t;

// Codes of the VM backups.
enum : int {
  DIVM_RC_NOT_UNIQUE = RC_NOT_FOUND,     // an instance UUID matched more than one machine
  DIVM_RC_NO_GROUPS = RC_NO_CAPABILITY,  // the server keeps no groups
  DIVM_RC_OBJECTS_FAILED = RC_READ_FAILED,  // objects of a machine's backup failed
  DIVM_RC_LOCK_BUSY = RC_BUSY,           // try-lock of the VM operation lock
  DIVM_RC_SNAPSHOT_NAME = 4380,     // a snapshot name with a snapshot of this client
  DIVM_RC_VM_BUSY = 4383,           // another VM operation holds the lock
  DIVM_RC_NO_MACHINE = 6500,
  DIVM_RC_HYPERV_NO_WMI = 7100,
  DIVM_RC_HYPERV_LIST = 7107,
};

// Activity-log event classes (the event mode of cuLogEvent).
enum : int { DIVM_EVT_SUMMARY = 10, DIVM_EVT_WARN = 15, DIVM_EVT_INFO = 40, DIVM_EVT_ERROR = 45 };

// Entry types of a machine.
enum : int { DIVM_ENTRY_FULL = 1, DIVM_ENTRY_OTHER_NODE = 2 };

// One virtual machine of a VM backup: the members the backups read and write.
struct diVmMachine {
  std::string name;          // at most 128 characters
  std::string hostAddress;
  std::string targetNode;    // for a machine backed up to another node
  int entryType = DIVM_ENTRY_FULL;
  int internalRc = 0;
  int finalRc = 0;
  int incremental = 0;
  std::string stagingDir;
  std::string dataCenter, esxHost, instanceUuid, snapshotName, resourcePool, vappPath, folder;
  int settingsGiven = 0;
  std::string text1, text2;  // message inserts
};
using diVmMachineList = std::vector<std::unique_ptr<diVmMachine>>;

// One vApp of a vApp backup and its result (0 until a failure is recorded).
struct diVAppEntry {
  std::string name;
  int result = 0;
};

// The VM fields of a backup request (the verb's VM texts are not in diBackupReq).
struct diVmRequestFields {
  uint8_t dataFormat = 0;
  uint8_t snapshotType = 0;
  std::string dataCenter, esxHost, instanceUuid, snapshotName, snapshotId, optionStr, resourcePool, vappPath,
      folder;
};
// Reads them from the backup request still in the GUI session's buffer: 0 or 136.
int diVmGetRequestFields(Sess_o* gui, diVmRequestFields* out);

// One request with an instance UUID, kept until the last request; freed by
// DeleteInstanceUUIDEntry.
struct vmInstanceUUIDInfos_t {
  uint8_t vmDataFormat;
  uint8_t vmSnapshotType;
  char* dataCenter;
  char* esxHost;
  char* instanceUuid;
  char* snapshotName;
  char* snapshotId;
  char* optionStr;
  char* resourcePool;
  char* vappPath;
  char* folder;
  char* fileName;
};
// A zero-filled record with heap copies of the request's texts; null without memory.
vmInstanceUUIDInfos_t* NewInstanceUUIDEntry(const diVmRequestFields& f, const char* fileName);
// Frees the ten texts and the record (null ignored): 0.
int DeleteInstanceUUIDEntry(vmInstanceUUIDInfos_t* entry);
struct diVmOffloadDeleter {
  void operator()(vmInstanceUUIDInfos_t* e) const { DeleteInstanceUUIDEntry(e); }
};
using diVmOffloadList = std::vector<std::unique_ptr<vmInstanceUUIDInfos_t, diVmOffloadDeleter>>;

// What the VM backups ask of the hypervisor, the cloud director, the session and the
// engine.  The platform's answers are in the comments.
class diVmServices {
 public:
  virtual ~diVmServices() = default;
  // vmBackupInit(sess, mode, 1): 906 here.
  virtual int backupInit(Sess_o* sess, int mode);
  // vmBackupEnd: 906 for a Hyper-V backup type, else 0.
  virtual int backupEnd(Sess_o* sess);
  // vmGetVMList for a backup, by names, domain text or instance UUID: 906 here.
  virtual int listMachines(Sess_o* sess, const char* names, bool byUuid, diVmMachineList* out);
  // wmiGetVMList: -1 here (no Hyper-V).
  virtual int listHypervMachines(Sess_o* sess, const char* names, diVmMachineList* out);
  // The Hyper-V backup of one listed machine: 906 here.
  virtual int backupHypervMachine(Sess_o* sess, diVmMachine* machine);
  // vmStartOffloadMount / vmEndOffloadMount: 906 here.
  virtual int startOffloadMount(Sess_o* sess, diVmMachine* machine, int mode);
  virtual int endOffloadMount(Sess_o* sess, diVmMachine* machine);
  // vmGetVmDetailInfo: 906 here.
  virtual int detailInfo(diVmMachine* machine, std::string* text);
  // The management class and copy group a group's full name binds to for a full-VM
  // backup (copy group 0: none).
  virtual void bindGroup(Sess_o* sess, const char* fullName, uint32_t* mgmtClass, uint32_t* copyGroup);
  // vCloudInit and CreateVAppListForBackup: 906 here.
  virtual int cloudInit(Sess_o* sess);
  virtual int createVAppList(Sess_o* sess, const char* names, std::vector<diVAppEntry>* out);
  // CheckSession with (1) or without (0) policy load.
  virtual int checkSession(Sess_o* sess, int loadPolicy);
  // The policy has a backup copy group.
  virtual bool hasBackupCopyGroup(Sess_o* sess);
  // The controller's bacRequestHandler.
  virtual int queue(Sess_o* sess, ZccBackupController* controller, backupSpec* request);
  // Removes a staging folder, or renames it when to is not empty.
  virtual int removeStaging(const std::string& from, const std::string& to);
  // cuLogEvent of class cls and message number with its inserts.
  virtual void logEvent(Sess_o* sess, int cls, int number, const std::vector<std::string>& inserts);
  // A diagnostic line for the user.
  virtual void diagnostic(const std::string& line);
};
// The services in use; diVmSetServices(null) puts the platform's back.  Returns the
// previous ones.
diVmServices& diVmServicesInUse();
diVmServices* diVmSetServices(diVmServices* services);

// One vApp query answer per vApp of vapps in their order, with the text each renders;
// only the first when firstOnly is set.  The sends' codes are not checked.
void diSendVappList(Sess_o* gui, const std::map<CVAppID, VappInfo*>& vapps, int firstOnly);

// The process-wide lock of VM backups and restores: only tried, never waited for.
// 0 or 932.
int diVmTryLockOperation();
void diVmUnlockOperation();

// The VM state of one backup context, from its first to its last request.
struct diVmBackup {
  unsigned kind = 0;
  fileSpec_t* vmFileSpec = nullptr;  // owned
  diVmOffloadList offloadList;
  diVmMachineList vmList;
  int vStorCleanup = 0;              // never set by the agent
  int hypervCleanup = 0;
  int vmMutexHeld = 0;
  std::vector<diVAppEntry> vAppList;
  diVmMachineList hypervVmList;
  int hypervListed = 0;              // the Hyper-V loop has run
  bool waitsItself = false;          // the last request's routine waited for its own work
  ~diVmBackup();
};

// Kinds this file serves: 45-48 (VMware), 51, 52 (vApps), 53, 54 (Hyper-V).
bool diVmKind(unsigned kind);
bool diVmHypervKind(unsigned kind);

// The set-up of a backup that a VM request opens: 6557 for VMware kinds; the cloud
// initialisation for vApps (906 here, event 2229 or 2863); for Hyper-V the VM lock
// (4383, event 5176, when busy), VM backup mode 3, vmFileSpec and vmBackupInit.  The
// state is made (and owned by *state) even on failure.
int diVmOpenBackup(Sess_o* server, unsigned kind, diVmBackup** state);

// What the engine's side of a backup context hands to the VM routines.
struct diVmContext {
  ZccBackupController* controller = nullptr;
  ZdiBStatusOutput* statusOutput = nullptr;
  corrSTable_t* serverFsTable = nullptr;
  corrCTable_t* localFsTable = nullptr;
};

// One VM request of a backup whose context exists: collects its name and, on the last
// request, runs the kind's routine.  0 or the code the GUI gets.
int diVmBackupRequest(Sess_o* server, Sess_o* gui, const diBackupReq& q, const diVmRequestFields& f,
                      diVmBackup* state, const diVmContext& ctx);

// After the last request's wait: a VM backup that attempted every machine (VMware
// kinds with VMFULLTYPE 2, Hyper-V kinds) and ended 0 while the process's highest
// code is 12 brings the codes down to 8.
void diVmAllAttempted(unsigned kind, Sess_o* server, int rc);

// The clean-ups of backCleanup: vStorage, Hyper-V and the vApp summary.
void diVmBackCleanup(diVmBackup* state, Sess_o* server, int rc);
// Releases the lock when held and frees the state.
void diVmRelease(diVmBackup* state);

// The counts of the full-VM backups of one machine list.
struct diVmStats {
  long inspected = 0;
  long done = 0;
  long failed = 0;
  uint64_t bytes = 0;
};

// The routines of the VM kinds.
int BackVM(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
           diVmMachineList* machines, ZdiBStatusOutput* statusOutput);
int BackZQMOffload(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                   diVmMachineList* machines, ZdiBStatusOutput* statusOutput, diVmOffloadList* offload);
int BackVMVCB(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
              ZdiBStatusOutput* statusOutput, const diVmRequestFields& f);
int BackVMFullvStor(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                    diVmMachine* machine);
// One machine's staged files as a group under two leaders on file space "VMFULL", by a
// controller of its own; its counts are added to stats (may be null).  0, 58, -1, 102,
// 152 or a step's code, also stored as the machine's internal code.
int BackVMFullVCBObjEnum(Sess_o* server, Sess_o* gui, backupSpec* request, ZdiBStatusOutput* statusOutput,
                         diVmMachine* machine, diVmStats* stats, int last);
int BackVMVStorCleanup(Sess_o* server, diVmMachineList* machines, int rc);
void BackVMHypervCleanup(Sess_o* server, diVmMachineList* machines, int rc);
int BackHypervCDFFull(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                      diVmMachineList* machines, ZdiBStatusOutput* statusOutput);
int BackVapp(Sess_o* server, ZccBackupController* controller, unsigned kind, const char* node,
             std::vector<diVAppEntry>* vapps);

// The statistics summary of a machine list: 14140, 14141, 14142 per success, 14143,
// 14144 per failure.
void diVmLogSummary(Sess_o* server, const diVmMachineList& machines);
