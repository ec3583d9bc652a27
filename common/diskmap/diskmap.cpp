/*
 * Answers questions about one named disk entity: its type, its volume configuration, its block map
 * and its used blocks. A service object is set first and then the entity name; the calls about the
 * entity begin with dmCheckInit, which refuses to work without the service and clears the last
 * error. Volume information and the used block list are collected on first demand and kept until
 * the name changes, so repeated queries are cheap. Callers receive pointers into this kept state,
 * which the mapper owns and frees.
 */
#include "common/diskmap/diskmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ut/svc/clientutil.h"

// Both this and dmFree choose the allocator by whether service is null, so a block must be freed
// with the same service it was allocated with. The size is passed to the service as an int and
// must fit one.
void* dmAlloc(SharedUtil* service, size_t size) {
  if (service != nullptr) return service->suMemCalloc(1, static_cast<int>(size));
  return std::calloc(1, size);
}

void dmFree(SharedUtil* service, void* p) {
  if (p == nullptr) return;
  if (service != nullptr) service->suMemFree(p);
  else std::free(p);
}

DiskMapper::DiskMapper() = default;

DiskMapper::DiskMapper(SharedUtil* service) { dmSetSUObjRef(service); }

// The frees go through service_, so the service object must outlive the mapper.
DiskMapper::~DiskMapper() {
  freeVolInfo(service_, volInfo_, true);
  volInfo_ = nullptr;
  freeContainerInfo(service_, container_, true);
  container_ = nullptr;
  freeUsedBlockList(service_, usedBlocks_);
  freeDiskList(service_, disks_);
  dmFree(service_, lastError_.text);
  lastError_.text = nullptr;
}

// The old text is freed before service_ changes, because it came from the old service's allocator.
// With a null service the text comes from calloc, but dmCheckInit still refuses the calls.
void DiskMapper::dmSetSUObjRef(SharedUtil* service) {
  if (lastError_.text != nullptr) dmFree(service_, lastError_.text);
  service_ = service;
  lastError_.text = static_cast<char*>(dmAlloc(service_, DM_ERROR_TEXT_LEN));
}

// A null text stores the code alone and leaves the message as it is. Callers use this after
// suNlsprintf has already written the message.
void DiskMapper::setError(int rc, const char* text) {
  lastError_.rc = rc;
  if (lastError_.text != nullptr && text != nullptr)
    std::snprintf(lastError_.text, DM_ERROR_TEXT_LEN, "%s", text);
}

// Wipes the previous error on each call, so a caller has to read the error before it makes another
// request.
int DiskMapper::dmCheckInit() {
  lastError_.rc = 0;
  if (service_ == nullptr) {
    lastError_.rc = DM_RC_NOT_INIT;
    return DM_RC_NOT_INIT;
  }
  if (lastError_.text != nullptr) lastError_.text[0] = '\0';
  return dmCheckPltfrmInit();
}

// Drops what was learned about the previous entity, so that no query answers for the old name. The
// first two free functions take their pointer by value, hence the explicit nulls;
// freeUsedBlockList clears its argument itself.
void DiskMapper::forgetEntity() {
  entityType_ = dmEntityUnknown;
  reserved1_ = 0;
  reserved2_ = 0;
  reserved3_ = nullptr;
  freeVolInfo(service_, volInfo_, true);
  volInfo_ = nullptr;
  freeContainerInfo(service_, container_, true);
  container_ = nullptr;
  freeUsedBlockList(service_, usedBlocks_);
}

int DiskMapper::dmSetEntityName(const char* name, uint32_t flags) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  std::snprintf(entityName_, sizeof entityName_, "%s", name ? name : "");
  entityFlags_ = flags;
  forgetEntity();
  return 0;
}

// Copies the whole array whatever the length of the name, so the caller's buffer must have at
// least the size of entityName_.
int DiskMapper::dmGetEntityName(char* name) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  if (name) std::memcpy(name, entityName_, sizeof entityName_);
  return 0;
}

// Must come after dmSetEntityName, which sets the type back to unknown.
int DiskMapper::dmSetEntityType(DmEntityType_t type) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  entityType_ = type;
  return 0;
}

// Collects volume information only if the type is unknown and nothing has been collected yet. The
// result of that attempt is not returned: the call gives 0 and whatever type is then known, which
// may still be dmEntityUnknown.
int DiskMapper::dmGetEntityType(DmEntityType_t* type) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  if (entityType_ == dmEntityUnknown && volInfo_ == nullptr) dmCollectVolumeInfo(1);
  if (type) *type = entityType_;
  return 0;
}

int DiskMapper::dmSetNasFilerName(const char* name) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  std::snprintf(nasFilerName_, sizeof nasFilerName_, "%s", name ? name : "");
  nasFiler_ = 0;
  return 0;
}

int DiskMapper::dmGetNasFilerName(char* name) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  if (name) std::memcpy(name, nasFilerName_, sizeof nasFilerName_);
  return 0;
}

// flag counts only when the information is actually collected; later calls return the kept
// structure. *info is set on failure too and can be null, so the return code has to be checked.
// The pointer is valid until the entity name is set again.
int DiskMapper::dmGetVolConfig(DmVolInfo** info, int flag) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  if (volInfo_ == nullptr) rc = dmCollectVolumeInfo(flag);
  if (info) *info = volInfo_;
  if (rc != 0) setError(rc, nullptr);
  return rc;
}

int DiskMapper::dmGetBlockMap(int flag, DmExtentMapList** list) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  return dmGenerateBlockMap(flag, list);
}

// gapSize also takes effect only when the list is built. A call with 16 followed by one with 64
// returns the list made with 16, unless the entity name was set in between.
int DiskMapper::dmGetUsedBlkList(DmUsedBlkList** list, unsigned gapSize) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  if (usedBlocks_ == nullptr) {
    // The volume information is needed before the check below, since raw volumes are refused by
    // their entity type.
    if (volInfo_ == nullptr) {
      rc = dmCollectVolumeInfo(1);
      if (rc != 0) {
        service_->suTrPrintf(__FILE__, __LINE__,
                             "dmCollectUsedBlkInfo: dmCollectVolumeInfo() failed for <%s>, retcode = <%d>.\n",
                             entityName_, rc);
        setError(rc, nullptr);
        return rc;
      }
    }
    if (entityType_ == dmEntityRawVolume) {
      if (lastError_.text != nullptr) service_->suNlsprintf(&lastError_.text, 13412, "Used block for raw volumes");
      setError(DM_RC_NOT_SUPPORTED, nullptr);
      return DM_RC_NOT_SUPPORTED;
    }
    rc = dmCollectUsedBlkInfo(gapSize);
    if (rc != 0) {
      setError(rc, nullptr);
      return rc;
    }
  }
  if (list) *list = usedBlocks_;
  return 0;
}

// Treats the whole entity as used: 1000 blocks give a single extent with start 0 and length 1000.
// It replaces the kept list, so pointers handed out earlier become invalid and dmGetUsedBlkList
// returns this one from now on.
int DiskMapper::dmGetDefaultUsedBlkList(DmUsedBlkList** list, uint64_t blocks) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  freeUsedBlockList(service_, usedBlocks_);
  usedBlocks_ = allocUsedBlockList(service_, 0, blocks);
  if (usedBlocks_ == nullptr) {
    if (lastError_.text != nullptr) service_->suNlsprintf(&lastError_.text, 13410);
    setError(DM_RC_NO_MEMORY, nullptr);
    return DM_RC_NO_MEMORY;
  }
  if (list) *list = usedBlocks_;
  return 0;
}

int DiskMapper::dmMapLogicalExt(int flag, uint64_t start, uint64_t length, DmExtentMapList** list) {
  int rc = dmCheckInit();
  if (rc != 0) return rc;
  return dmGenLogicalExtMap(flag, start, length, list);
}

DmUsedBlkList* DiskMapper::allocUsedBlockList(SharedUtil* service, uint64_t start, uint64_t length) {
  auto* n = static_cast<DmUsedBlkList*>(dmAlloc(service, sizeof(DmUsedBlkList)));
  if (n == nullptr) return nullptr;
  n->start = start;
  n->length = length;
  n->next = nullptr;
  return n;
}

DmExtentMapList* DiskMapper::allocExtentMapList(SharedUtil* service) {
  return static_cast<DmExtentMapList*>(dmAlloc(service, sizeof(DmExtentMapList)));
}

// Takes the head by reference and leaves it null, so freeing the same list twice does nothing.
// next is read before its node is freed; the two list functions below work the same way.
void DiskMapper::freeUsedBlockList(SharedUtil* service, DmUsedBlkList*& list) {
  while (list != nullptr) {
    DmUsedBlkList* next = list->next;
    dmFree(service, list);
    list = next;
  }
}

void DiskMapper::freeExtentMapList(SharedUtil* service, DmExtentMapList*& list) {
  while (list != nullptr) {
    DmExtentMapList* next = list->next;
    dmFree(service, list);
    list = next;
  }
}

void DiskMapper::freeDiskList(SharedUtil* service, DmDiskList*& list) {
  while (list != nullptr) {
    DmDiskList* next = list->next;
    dmFree(service, list);
    list = next;
  }
}

// With freeSelf false only the contents are released, for a structure whose own memory belongs to
// someone else. The pointers inside are nulled, so it can be filled or freed again.
void DiskMapper::freeVolInfo(SharedUtil* service, DmVolInfo* info, bool freeSelf) {
  if (info == nullptr) return;
  freeDiskList(service, info->disks);
  for (char*& t : info->texts) {
    dmFree(service, t);
    t = nullptr;
  }
  if (freeSelf) dmFree(service, info);
}

void DiskMapper::freeContainerInfo(SharedUtil* service, DmContainerInfo* info, bool freeSelf) {
  if (info == nullptr) return;
  freeDiskList(service, info->disks);
  if (info->volumes != nullptr) {
    // The container owns the array and each volume in it, so volumeCount must not exceed the
    // array's length. Null entries are allowed, as freeVolInfo skips them.
    for (uint32_t i = 0; i < info->volumeCount; ++i) freeVolInfo(service, info->volumes[i], true);
    dmFree(service, info->volumes);
    info->volumes = nullptr;
  }
  if (freeSelf) dmFree(service, info);
}
