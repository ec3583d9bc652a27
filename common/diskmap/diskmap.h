// The disk mapper: for one volume (its entity), the configuration, the used blocks and
// the logical-to-physical extent maps.  The base class answers every platform question
// "not supported" (6210); a platform that can tell used blocks overrides them.  Memory
// of the results comes from the host's service interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"

class SharedUtil;

enum : int {
  DM_RC_OK = RC_OK,
  DM_RC_SYSCALL = 6201,
  DM_RC_NO_MEMORY = 6202,
  DM_RC_NOT_INIT = 6209,
  DM_RC_NOT_SUPPORTED = 6210,
};

enum DmEntityType_t : int32_t { dmEntityUnknown = 0, dmEntityRawVolume = 4 };

// Used blocks: 512-byte blocks from the start of the volume.
struct DmUsedBlkList {
  uint64_t start;
  uint64_t length;
  DmUsedBlkList* next;
};

// One physical extent; 48 bytes with the next pointer last.
struct DmExtentMapList {
  uint64_t logicalStart;
  uint64_t physicalStart;
  uint64_t length;
  uint64_t device;
  uint64_t flags;
  DmExtentMapList* next;
};
static_assert(sizeof(DmExtentMapList) == 48);

struct DmDiskAttrib {
  char name[64];
  char description[128];
  int32_t value;
};

struct DmDiskList {
  DmDiskAttrib disk;
  DmDiskList* next;
};

struct DmVolInfo {
  char* texts[4];
  DmDiskList* disks;
  uint64_t size;
};

struct DmContainerInfo {
  DmDiskList* disks;
  DmVolInfo** volumes;
  uint32_t volumeCount;
};

struct dmErrorInfo_t {
  int32_t rc;
  char* text;  // DM_ERROR_TEXT_LEN bytes from the service
};

enum : int { DM_ERROR_TEXT_LEN = 2624, DM_NAME_LEN = 1024 };

class DiskMapper {
 public:
  DiskMapper();
  explicit DiskMapper(SharedUtil* service);
  DiskMapper(const DiskMapper&) = delete;
  DiskMapper& operator=(const DiskMapper&) = delete;

  // Virtual operations in slot order (the destructor sixth).
  virtual int dmCheckPltfrmInit() { return 0; }
  virtual int dmCollectVolumeInfo(int) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmGenerateBlockMap(int, DmExtentMapList**) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmCollectUsedBlkInfo(unsigned) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmGenLogicalExtMap(int, uint64_t, uint64_t, DmExtentMapList**) { return DM_RC_NOT_SUPPORTED; }
  virtual ~DiskMapper();
  virtual int dmGetDiskInfo(DmDiskList**) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmGetDisksInSystem(DmDiskList**) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmConfigureDisks(DmDiskList*, int) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmResetSnapFlag(DmDiskList*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmSetClusterDisksInfo(DmDiskList*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmUnconfigureDisks(DmDiskList*, int) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmIsValidDiskID(DmDiskAttrib*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmGetContainerInfo(char*, DmContainerInfo**) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmIsValidContainer(char*, int*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmConfigureContainer(DmContainerInfo*, int, int, int) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmUnconfigureContainer(char*, int) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmRemoteMount(char*, char*, char*, char*, char*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmMount(char*, int) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmUnmount(char*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmRemoteUnmount(char*, char*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmDoInstantRestore() { return DM_RC_NOT_SUPPORTED; }
  virtual int dmUpdateVolProp(unsigned) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmVerifySnapshotVolume(char*, int*) { return DM_RC_NOT_SUPPORTED; }
  virtual dmErrorInfo_t* dmGetLastErrorInfo() { return &lastError_; }
  virtual int dmMapNasVolume(DmVolInfo*) { return DM_RC_NOT_SUPPORTED; }
  virtual int dmFreeMountList() { return DM_RC_NOT_SUPPORTED; }

  int dmSynchronizeMirror(DmExtentMapList*) { return DM_RC_NOT_SUPPORTED; }
  int dmMirrorSyncNeeded() { return 0; }
  static int dmAllocateDisks(SharedUtil*, const char*, DmDiskList**) { return DM_RC_NOT_SUPPORTED; }
  static int dmFreeDisks(SharedUtil*, const char*, DmDiskList*) { return DM_RC_NOT_SUPPORTED; }
  static int dmMapSysErrorToRC(int err) { return err == 0 ? 0 : DM_RC_SYSCALL; }

  void dmSetSUObjRef(SharedUtil* service);
  // Clears the last error; 6209 without a service.
  int dmCheckInit();
  int dmSetEntityName(const char* name, uint32_t flags);
  int dmGetEntityName(char* name);
  int dmSetEntityType(DmEntityType_t type);
  int dmGetEntityType(DmEntityType_t* type);
  void dmSetNeedContainerName(int need) { needContainerName_ = need; }
  int dmGetNeedContainerName() const { return needContainerName_; }
  int dmSetNasFilerName(const char* name);
  int dmGetNasFilerName(char* name);
  int dmGetVolConfig(DmVolInfo** info, int flag);
  int dmGetBlockMap(int flag, DmExtentMapList** list);
  // The used blocks, collected once; a failed collection of the volume configuration is
  // traced and returned (6210 on this platform).
  int dmGetUsedBlkList(DmUsedBlkList** list, unsigned gapSize);
  // Replaces the list with one node (0, blocks).
  int dmGetDefaultUsedBlkList(DmUsedBlkList** list, uint64_t blocks);
  int dmMapLogicalExt(int flag, uint64_t start, uint64_t length, DmExtentMapList** list);

  static DmUsedBlkList* allocUsedBlockList(SharedUtil* service, uint64_t start, uint64_t length);
  static DmExtentMapList* allocExtentMapList(SharedUtil* service);
  static void freeUsedBlockList(SharedUtil* service, DmUsedBlkList*& list);
  static void freeExtentMapList(SharedUtil* service, DmExtentMapList*& list);
  static void freeDiskList(SharedUtil* service, DmDiskList*& list);
  static void freeVolInfo(SharedUtil* service, DmVolInfo* info, bool freeSelf);
  static void freeContainerInfo(SharedUtil* service, DmContainerInfo* info, bool freeSelf);

 protected:
  void setError(int rc, const char* text);
  void forgetEntity();

  int32_t nasFiler_ = 0;
  char nasFilerName_[DM_NAME_LEN] = {};
  char entityName_[DM_NAME_LEN] = {};
  DmEntityType_t entityType_ = dmEntityUnknown;
  int32_t reserved1_ = 0;
  SharedUtil* service_ = nullptr;
  DmVolInfo* volInfo_ = nullptr;
  DmDiskList* disks_ = nullptr;
  uint32_t entityFlags_ = 0;
  int32_t reserved2_ = 0;
  DmUsedBlkList* usedBlocks_ = nullptr;
  void* reserved3_ = nullptr;
  DmContainerInfo* container_ = nullptr;
  dmErrorInfo_t lastError_{0, nullptr};
  int32_t needContainerName_ = 0;
};

// Memory and a free list used without a service (tests, or a host that gives none).
void* dmAlloc(SharedUtil* service, size_t size);
void dmFree(SharedUtil* service, void* p);
