// Cloud-director and Hyper-V services, which this platform does not have.
#include "common/vm/vmstubs.h"

#include <utility>

// Nearly every service here ignores its arguments and returns one of two fixed codes, so output
// pointers, lists and strings stay as the caller left them and the code must be tested before an
// output is read. Two parts do real work: CleanVAppList frees the entries of a map, and
// psGetHyperVFileSpaces hands out a process-wide list that vmSetHyperVFileSpacesForTest replaces.
int vCloudInit(Sess_o*) { return VM_RC_NOT_SUPPORTED; }
int ParseVCDTripletString(const char*, VCDTripletList&) { return VM_RC_NOT_SUPPORTED; }
int CreateVAppList(Sess_o*, void*, VAppMap*) { return VM_RC_NOT_SUPPORTED; }
int GetTargetNodeOfOrgVdc(Sess_o*, const char*, std::string*) { return VM_RC_NOT_SUPPORTED; }
int BackupVAppInfo(Sess_o*, vmAPISendData**, dsVAppEntry_t*) { return VM_RC_NOT_SUPPORTED; }
int PerformVAppCompletion(Sess_o*, vmAPISendData*, dsVAppEntry_t*) { return VM_RC_NOT_SUPPORTED; }
int InitNewVmAPISendData(void*) { return VM_RC_NOT_SUPPORTED; }
int GetCompleteVCDMapping(Sess_o*, void**) { return VM_RC_NOT_SUPPORTED; }
int GetVMsForvApp(Sess_o*, const char*, void**) { return VM_RC_NOT_SUPPORTED; }
int GetVCDNodeMapping(Sess_o*, void**) { return VM_RC_NOT_SUPPORTED; }
int CreateVAppListForBackup(Sess_o*, void*, void**) { return VM_RC_NOT_SUPPORTED; }
void PrintVAppInfo(void*) {}
// BackupVAppInfo hands out no session here, so there is nothing to close.
void CloseAPISession(vmAPISendData*) {}
// The map owns its entries: a clean that left them would leak every vApp a caller put in
// (the agent fills one for its own list), so this stub releases them.
void CleanVAppList(VAppMap* map) {
  if (!map) return;
  // The virtual destructor of VappInfo makes this delete reach the derived object; a null value is
  // harmless.
  for (auto& entry : *map) delete entry.second;
  // The values dangle from here on; emptying the map keeps a second call from deleting them again.
  map->clear();
}

int psCreateHyperVWMIObject(void**) { return VM_RC_HYPERV_NONE; }
int psCreateHyperVWMIObject(void**, const char*) { return VM_RC_HYPERV_NONE; }
int psListHyperVVMs(void*, std::vector<WMIVM*>*) { return VM_RC_HYPERV_NONE; }

namespace {
std::vector<std::string>& hyperVFileSpacesForTest() {
  // Built at the first call and kept until the process ends, so the getter and the setter share
  // one list.
  static std::vector<std::string> names;
  return names;
}
}  // namespace

// Unlike its neighbours this one succeeds: 0 with an empty list means no file spaces, not a failed
// query. The caller's list is overwritten rather than extended, and names must not be null.
int psGetHyperVFileSpaces(Sess_o*, std::vector<std::string>* names) {
  *names = hyperVFileSpacesForTest();
  return 0;
}
// Replaces the whole list; an empty vector brings back the initial state.
void vmSetHyperVFileSpacesForTest(std::vector<std::string> names) { hyperVFileSpacesForTest() = std::move(names); }
int psSetHyperVIncremental(void*, const char*) { return VM_RC_HYPERV_NONE; }
int psSetHyperVIncremental(void*, const char*, int) { return VM_RC_HYPERV_NONE; }
int wmiQueryVirtualMachines(void*, std::vector<WMIVM*>*) { return VM_RC_HYPERV_NONE; }
int wmiChangeHyperVName(void*, const char*, const char*) { return VM_RC_HYPERV_NONE; }
int wmiChangeVMState(void*, const char*, int) { return VM_RC_HYPERV_NONE; }
int wmiRefreshVirtualMachine(void*, WMIVM*) { return VM_RC_HYPERV_NONE; }
int wmiRefreshVirtualMachine(void*, const char*, WMIVM*) { return VM_RC_HYPERV_NONE; }
int wmiGetDefaultValue(void*, const char*, std::string*) { return VM_RC_HYPERV_NONE; }
int wmiRenameRecoverySnapshot(void*, const char*, const char*) { return VM_RC_HYPERV_NONE; }
void psDestroyWMIObject(void*) {}

int HyperVImportWrap::QueryVirtualMachineByNameAndGuid(const char*, const char*, WMIVM*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::QueryVirtualMachineByName(const char*, WMIVM*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::DestroyVirtualMachineByName(const char*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::CleanupPlannedVirtualMachinesByName(const char*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::ImportVirtualMachine(const char*, const char*, WMIVM*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::ImportVirtualDisk(const char*, const char*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::ValidateVirtualMachine(const char*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::RealizeVirtualMachine(const char*) { return VM_RC_HYPERV_NONE; }
int HyperVImportWrap::MoveConfigurationFiles(const char*, const char*) { return VM_RC_HYPERV_NONE; }
