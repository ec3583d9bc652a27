// The VM request dispatcher of the backup controller: VM requests wait on a pending list
// until a dispatch callback lets them run, within the limits of parallel backups per
// host, per data store and in total and the server's mount points.
#pragma once

#include <cstdint>

struct LinkedList_t;
struct MutexDesc;
struct backupSpec;
class Sess_o;
class clientOptions;

struct baDispatcherInfo {
  LinkedList_t* baSpecList;    // backupSpec* waiting to run
  LinkedList_t* runningList;   // handed to the producers, not yet complete
  LinkedList_t* dispatchList;  // chosen by the callback for the current dispatch
  // Completed; freed with the record: the producer that ran one may still read it.
  LinkedList_t* doneList;
  MutexDesc* mutex;
  int (*callback)(baDispatcherInfo* info);
  int32_t totalQueued;
  int32_t totalRequeued;
  int32_t totalCompleted;
  int32_t request;  // the request code being processed (the callback reads it)
  int32_t vmMaxParallel;
  int32_t vmLimitPerDataStore;
  int32_t vmLimitPerHost;
  int32_t maxMountPoints;
};

// The record for the VM flags 0x10, 0x20 or 0x40 (tested in that order), its limits from
// the options and the session's mount-point maximum; null when out of memory.
baDispatcherInfo* baNewDispatcherInfo(uint32_t initFlags, const clientOptions* opts, Sess_o* sess);
// Frees the record, its lists and mutex, and the requests still on its lists.
void baDeleteDispatcherInfo(baDispatcherInfo* info, void (*freeSpec)(backupSpec*));

// The dispatch callbacks.  Requests run in arrival order within the limits; the VM
// entries of this platform name no host or data store, so every request counts against
// one host and one data store.
int noDispatchCallback(baDispatcherInfo* info);
int vmDispatchCallback(baDispatcherInfo* info);
int vmScanDispatchCallback(baDispatcherInfo* info);
int vmHypervDispatchCallback(baDispatcherInfo* info);

struct dsVmEntry_t;
struct TxnBlock;
struct funcSpecInfo_t;
class ZccTaskStatus;

// What a VM backup or scan works on.
struct vmData {
  Sess_o* sess;
  dsVmEntry_t* vm;
  int (*callback)(int messageCode, TxnBlock* block, void* data);
  void* callbackData;
  void* item;
  funcSpecInfo_t* requestInfo;
  ZccTaskStatus* task;
  const char* scheduleName;  // backups only
};

// The VM operations: no hypervisor transport exists on this platform, 906.
int vmBackupVM(vmData* data);
int vmScanVM(vmData* data);
