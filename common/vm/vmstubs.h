// Cloud-director (vApp) and Hyper-V services, which this platform does not have: the
// entry points exist so that the common code links, and answer with fixed codes
// (906 not supported for the cloud-director services, -1 for the Hyper-V services).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/string/DString.h"
#include "common/ut/base/rc.h"

class Sess_o;
class WMIVM;
struct dsVmEntry_t;
struct vmAPISendData;

enum : int {
  VM_RC_NOT_SUPPORTED = RC_NOT_SUPPORTED,
  VM_RC_HYPERV_NONE = RC_INVALID_CALL,  // no such hypervisor service on this host
};

// A vApp named by its organisation, its organisation virtual data centre and its
// name(s).  Members are destroyed in reverse order: the names, then the second, then
// the first name.
struct VCDTripletElement {
  DString orgName;
  DString orgVdcName;
  std::vector<DString> vappNames;
};
using VCDTripletList = std::vector<VCDTripletElement*>;

// The vApp of a vApp backup request: its names and texts, its member VMs, and what its
// backup did.
struct dsVAppEntry_t {
  DString name;
  DString containerName1;
  DString containerName2;
  DString identText;
  DString hostText;
  std::vector<dsVmEntry_t*> members;  // not owned
  int32_t queuedMembers = 0;          // member requests queued
  int32_t memberCount = 0;
  int32_t result = 0;                 // the backup's stored result
  int32_t full = 0;                   // a full backup
};

// The key of the vApp map: a vApp's identifier, ordered by its text.
struct CVAppID {
  std::string id;
  bool operator<(const CVAppID& other) const { return id < other.id; }
};
// One vApp's information, which renders itself as the text the GUI shows.
class VappInfo {
 public:
  virtual ~VappInfo() = default;
  virtual std::string toString() const = 0;
};
// The vApps of a mapping in identifier order; the map owns its values.
using VAppMap = std::map<CVAppID, VappInfo*>;

// ---- Cloud director: 906 ----
// Starts the cloud-director layer for the session.
int vCloudInit(Sess_o* sess);
// Parses a triplet operand into elements appended to list (owned by the caller).
int ParseVCDTripletString(const char* text, VCDTripletList& list);
// Fills map with the vApps of the mapping.
int CreateVAppList(Sess_o* sess, void* parameters, VAppMap* map);
int GetTargetNodeOfOrgVdc(Sess_o* sess, const char* orgVdc, std::string* targetNode);
// Sends the vApp's description and opens the API session for its members.
int BackupVAppInfo(Sess_o* sess, vmAPISendData** apiSession, dsVAppEntry_t* vapp);
// Completes a vApp backup on the server.
int PerformVAppCompletion(Sess_o* sess, vmAPISendData* apiSession, dsVAppEntry_t* vapp);
int InitNewVmAPISendData(void* sendData);
int GetCompleteVCDMapping(Sess_o* sess, void** mapping);
int GetVMsForvApp(Sess_o* sess, const char* vappName, void** machines);
int GetVCDNodeMapping(Sess_o* sess, void** mapping);
int CreateVAppListForBackup(Sess_o* sess, void* parameters, void** list);
void PrintVAppInfo(void* vapp);
void CloseAPISession(vmAPISendData* apiSession);
// Frees the map's values and empties it (null ignored).
void CleanVAppList(VAppMap* map);

// ---- Hyper-V: -1 ----
int psCreateHyperVWMIObject(void** object);
int psCreateHyperVWMIObject(void** object, const char* host);
int psListHyperVVMs(void* object, std::vector<WMIVM*>* machines);
int psSetHyperVIncremental(void* object, const char* guid);
int psSetHyperVIncremental(void* object, const char* guid, int enable);
int wmiQueryVirtualMachines(void* object, std::vector<WMIVM*>* machines);
int wmiChangeHyperVName(void* object, const char* guid, const char* newName);
int wmiChangeVMState(void* object, const char* guid, int state);
int wmiRefreshVirtualMachine(void* object, WMIVM* machine);
int wmiRefreshVirtualMachine(void* object, const char* guid, WMIVM* machine);
int wmiGetDefaultValue(void* object, const char* name, std::string* value);
int wmiRenameRecoverySnapshot(void* object, const char* guid, const char* newName);
void psDestroyWMIObject(void* object);
// The names of the Hyper-V file spaces this host knows of: 0 and none here, or the
// names a test put in with vmSetHyperVFileSpacesForTest.
int psGetHyperVFileSpaces(Sess_o* sess, std::vector<std::string>* names);
void vmSetHyperVFileSpacesForTest(std::vector<std::string> names);

class HyperVImportWrap {
 public:
  HyperVImportWrap() {}
  ~HyperVImportWrap() {}
  int QueryVirtualMachineByNameAndGuid(const char* name, const char* guid, WMIVM* machine);
  int QueryVirtualMachineByName(const char* name, WMIVM* machine);
  int DestroyVirtualMachineByName(const char* name);
  int CleanupPlannedVirtualMachinesByName(const char* name);
  int ImportVirtualMachine(const char* configPath, const char* name, WMIVM* machine);
  int ImportVirtualDisk(const char* diskPath, const char* targetPath);
  int ValidateVirtualMachine(const char* name);
  int RealizeVirtualMachine(const char* name);
  int MoveConfigurationFiles(const char* name, const char* targetPath);
};

// The connection to a target node: its destructor releases only the node name.
class TargetNodeConnection {
 public:
  ~TargetNodeConnection() {}
  std::string nodeName;
  Sess_o* session = nullptr;  // not owned
};
