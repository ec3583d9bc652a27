// Virtual-machine and vApp restores.  No hypervisor transport exists on this platform:
// the operations report that, and the restore routines hand their answer back.
#pragma once

#include <cstdint>

struct RestorePrivObject_t;
struct RestoreSpec_t;

// What a VM restore names: the hypervisor kind (3 for the one managed through the
// host's own management interface, else the other) and the machine.
struct vmRestoreRecord_t {
  int32_t hypervisorKind;
  const char* vmName;
};

// The operations: 906 each (not supported on this platform).
int vmHyperVRestoreVM(RestorePrivObject_t* obj, RestoreSpec_t* req);
int vmVMwareRestoreVM(RestorePrivObject_t* obj, RestoreSpec_t* req);
int vmRestoreVAPP(RestorePrivObject_t* obj, RestoreSpec_t* req);

// Run with a fresh callback record in place of the restore object's own: 102, or the
// operation's result.
int DoVMRestore(void* restoreObj, RestoreSpec_t* req);
int DoVAPPRestore(void* restoreObj, RestoreSpec_t* req);
