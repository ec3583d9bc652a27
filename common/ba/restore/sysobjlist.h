// The system objects and snapshot-writer components a restore meets, each entry with a
// restore request of its own in its own pool, so that the restore engine can restore
// them as groups and run their post-processing at the end.
#pragma once

#include <cstdint>

struct Attrib;
struct LinkedList_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct fileSpec_t;

// One entry (zero-filled at creation).
struct sysObjEntry_t {
  RestoreSpec_t* req;  // in the entry's pool
  uint64_t objId;      // the object the entry was added for (its group's leader)
  int32_t pool;
  char timeStamp[24];  // a writer entry's "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d" of the object's date
};

// The marker of a writer entry in its request's system-object type.
constexpr uint32_t SYSOBJ_WRITER_MARKER = 0x4000000;

class ZccSystemObjectList {
 public:
  ZccSystemObjectList() = default;
  virtual ~ZccSystemObjectList();
  ZccSystemObjectList(const ZccSystemObjectList&) = delete;
  ZccSystemObjectList& operator=(const ZccSystemObjectList&) = delete;
  // An empty list: 0, or 102.
  int init();
  void release();
  bool empty() const;

  // A plain system object (the first one only; none with the test flag SYSTEMOBJECT): 0.
  int addSystemObject(RestorePrivObject_t* ctx, const char* name, fileSpec_t* fspec, Attrib* attr, uint64_t objId);
  // An object of a snapshot writer: its writer's entry made on first sight (the state
  // objects "BACKUP_STATE..." and "\VSS_METADATA" are skipped): 0 or 102.
  int addVssObject(RestorePrivObject_t* ctx, const char* writer, const char* hl, const char* ll, Attrib* attr,
                   fileSpec_t* fspec, uint64_t objId);
  // Prepares the writer's request: 0.
  int startVssRequest(RestorePrivObject_t* ctx, RestoreSpec_t* req, const char* writer);
  // The request of the entry added for objId in *req: 0, or -1 when there is none.
  int getGroupInfo(uint64_t objId, RestoreSpec_t** req);
  // 12 for a non-zero flag, else 11.
  int getObjectType(int flag);
  // Tells the restore engine a reboot is needed for each plain entry: 0.
  int postProcess(RestorePrivObject_t* ctx);
  // The writer's component for id, or null.
  void* findVssCompForObject(const char* writer, uint64_t id);

 private:
  sysObjEntry_t* writerEntry(const char* writer);
  LinkedList_t* list_ = nullptr;  // sysObjEntry_t*, owned; freed by FreeList
};

// Frees an entry's pool and the entry.
void FreeList(void* entry);
