// Virtual-machine operations: the VM entry record, the set-up and end of a VM
// operation, the VM list built from the VMLIST text, the element destructor of VM lists
// and the restore destination of a full VM.  No hypervisor transport exists on this
// platform: every step that would hand work to one answers 906.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/date.h"

class Sess_o;
class WMIVM;
struct LinkedList_t;
struct DomainEntryList;
struct clientOptions;

// VMBACKUPTYPE values.
enum : int32_t { VM_TYPE_UNDEFINED = 0, VM_TYPE_FULLVM = 1, VM_TYPE_FILE = 2, VM_TYPE_HYPERVFULL = 3,
                 VM_TYPE_HYPERVINCR = 4 };
// Operations of vmBackupInit and vmGetVMList.
enum : int { VM_OP_BACKUP = 1, VM_OP_RESTORE = 2, VM_OP_QUERY = 3 };
// VMFULLTYPE: the one keyword.
enum : int32_t { VM_FULLTYPE_VSTOR = 2 };
// Codes of the VM operations.
enum : int {
  VM_RC_STAGING = 452,        // a staging folder cannot be made or is not private
  VM_RC_NO_CREDENTIALS = 4372,
  VM_RC_LIBPATH = 4387,       // the client folder is not on LD_LIBRARY_PATH
  VM_RC_LISTED = 4371,        // vmFinalRC of an entry placed in a VM list
};
// Longest host, node and VM name a list entry holds, and the credential look-up name.
enum : size_t { VM_NAME_MAX = 254, VM_LOOKUP_NAME_MAX = 64 };

// The session's option store, or the thread's when the session has none.
clientOptions* vmOptionsOf(Sess_o* sess);

// The name of a VMBACKUPTYPE value: "Undefined" for 0 and for any value outside 0..4.
const char* vmBackupTypeName(int value);

// The VM information record: the members the VM operations read or write.
struct dsViEntry_t {
  char hostAddress[255];
  char hypervisorHost[128];
  char vmName[255];
  char vmDisplayName[255];
  char uuid[38];
  uint8_t changeTrackingEnabled;   // 1 on, 2 in a fresh record
  char connectionState[25];        // "connected" in a fresh record
  char altHostAddress[128];
  int32_t useAltHostAddress;
  char pathName[1024];
  char guestToolsState[128];       // "guestToolsNotRunning" in a fresh record
  char snapshotName[128];          // "KVT-VM Snapshot" in a fresh record
  LinkedList_t* vmDiskListP;       // owned
  uint8_t vmPowerState;            // 1 on, 0 off, 2 suspended, 0xFF not determined
  // What a data mover reports of the VM and its guest (empty and 0 in a fresh record;
  // this platform has no VM data mover to fill them).
  char status[64];
  char ipAddress[64];
  char datacenter[256];
  char guestFolder[256];
  char guestFullName[256];
  char altGuestName[256];
  char hostVersion[16];            // the host's version text, e.g. "6.7.1"
  int32_t toolsVersion;            // the guest tools' version number
  char sqlVersion[64];             // database and mail applications found in the guest
  char exchangeVersion[64];
  // A Hyper-V host's results for the VM: its code and the fallback code.
  struct {
    int32_t present;
    int32_t rc;
    int32_t rcFallback;
  } hypervResult;
};

// One virtual machine selected for an operation; freed by dsVmVMEntryFreeEnum.
struct dsVmEntry_t {
  char krnPolicyName[765];
  char nodeName[255];
  char vmMountpointDirString[1024];
  char vmMountpointDirStringfilelevel[1024];
  char vmMountpointDirStringFullVm[1024];
  char vmFullVmBaseDir[1344];
  int32_t platformType;
  int32_t vmBackupType;
  int32_t vmBackupMode;
  LinkedList_t* vmFSListP;          // owned
  DomainEntryList* vmDomainList;    // owned
  int32_t vmFinalRC;
  int32_t vmFinalRCInternal;
  int32_t vmSelected;
  char domainKeyword[140];
  void* reserved1;
  dsViEntry_t viEntry;
  WMIVM* wmiVm;                     // owned
  void* reserved2[6];
  char reserved3[4096];
  void* vmLastScan;
  void* reserved4;
  int32_t reserved5;
  nfDate vmChangeDate;
  void* reserved6;
};

// A fresh VM information record: texts empty, numbers 0, but connectionState
// "connected", changeTrackingEnabled 2, the guest-tools and snapshot-name texts, and
// vmPowerState 0xFF.
void vmViEntryDefaults(dsViEntry_t* vi);

// Prepares a VM operation of backup type vmInitBackupType (VMBACKUPTYPE coding) and
// operation vmInitOperation for the session's options, which it updates (VMBACKUPTYPE,
// VMBACKDIR, VMCUSER, VMCPW).  0, 906 (needs a hypervisor transport), 4372, 4387, 452,
// 109 (a host name longer than the look-up name).
int vmBackupInit(Sess_o* sess, int vmInitBackupType, int vmInitOperation);

// The list of VM entries that vmListStr names (split at blanks, commas, quotes and
// tabs), in the text's order, handed to *vmListPP, which must be null.  0, 906 for an
// operation other than restore, 109 for a null text, a list already given or a name
// over 254 characters, 102.  The entries built stay in the list on failure.
int vmGetVMList(Sess_o* sess, char* vmListStr, LinkedList_t** vmListPP, int operation, int reserved);

// Ends a VM operation: 906 for HYPERVFULL, else 0.
int vmBackupEnd(Sess_o* sess);

// Element destructor of VM lists; null is ignored.
void dsVmVMEntryFreeEnum(void* entry);

// Rewrites destPath (at least VM_DEST_MAX bytes) into the folder that receives the
// restored VM: "<dest or VMBACKDIR>/fullvm/<vmName>/<date folder>", the date folder
// "RESTORE_DATE_YYYY_MM_DD[hh-mm-ss]" followed by "/" unless noDateDir.  0, or 109 for
// a null argument or a result that does not fit.
enum : size_t { VM_DEST_MAX = 2048 };
int vmGetRestoreDestination(Sess_o* sess, char* vmName, char* destPath, int noDateDir);

// The staging base VMBACKDIR takes when empty: the fixed "/tmp/kvtvmbackup", the same
// base the restore destination takes, whatever the environment says.
void vmDefaultBackDir(char* out, size_t size);

// Makes path (a staging folder below base) with every missing level (psMakePath).  The
// base and the levels below it must be folders of this user, writable by nobody else,
// and no links, before and after.  0 or 452.
int vmMakeStagingPath(const char* base, const char* path);
