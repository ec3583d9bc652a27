// Objects of a backup or archive listing counted by the server volume that holds them,
// with an estimate of the memory a restore of them would need.
#pragma once

#include <cstdint>

struct LinkedList_t;
struct llNode_t;

enum volumeMediaClass_t : int {
  VOL_MEDIA_FIXED = 0,
  VOL_MEDIA_LIBRARY = 1,
  VOL_MEDIA_NETWORK = 2,
  VOL_MEDIA_SHELF = 3,
  VOL_MEDIA_OFFSITE = 4,
  VOL_MEDIA_UNAVAILABLE = 5,
  VOL_MEDIA_UNKNOWN = 6,
};

// One volume's counts (32 bytes, zeroed when made).
struct objectVolumeInfo {
  uint32_t volumeId;  // first word of the objects' restore-order key
  volumeMediaClass_t mediaClass;
  uint32_t files;
  uint32_t directories;
  uint64_t bytes;
  uint64_t nameBytes;  // byte lengths of the high- and low-level names
};
static_assert(sizeof(objectVolumeInfo) == 32, "one volume's counts are 32 bytes");

// The class of a server media-class byte; name (when not null, at least 64 bytes)
// receives the class's catalogue text or "Unknown".
volumeMediaClass_t mapMediaClassByte(unsigned char mediaClassByte, char* name);
// The catalogue text of a class, or "Unknown", into name (at least 64 bytes).
void volumeMediaClassName(volumeMediaClass_t cls, char* name);
// 0 for no name bytes, else nameBytes + 208 for each object.
uint64_t estimateMemoryUtilization(uint64_t nameBytes, unsigned count);
uint64_t estimateMemoryUtilization(objectVolumeInfo* entry);
// List comparison by volume identifier: 0 equal, 1 a greater, 2 a smaller.
int SearchOnVolumeID(void* a, void* b);

class queryBaStatisticsObject {
 public:
  explicit queryBaStatisticsObject(unsigned char isArchive);
  ~queryBaStatisticsObject();
  queryBaStatisticsObject(const queryBaStatisticsObject&) = delete;
  queryBaStatisticsObject& operator=(const queryBaStatisticsObject&) = delete;

  // Counts one object; 0, or 102 when a new volume's entry cannot be made.
  int addObjectVolumeEntry(unsigned volumeId, unsigned char mediaClassByte, char* volumeName, char* highName,
                           char* lowName, unsigned char objectType, uint64_t size);
  // Null: the first entry; otherwise the one after the cursor; null at the end.
  objectVolumeInfo* getNextObjectVolumeEntry(objectVolumeInfo* previous);

  bool hasList() const { return list_ != nullptr; }
  uint32_t numVolumes = 0;
  unsigned char isArchive = 0;
  uint32_t totalFiles = 0;
  uint32_t totalDirectories = 0;
  uint64_t totalBytes = 0;
  uint64_t totalNameBytes = 0;

 private:
  LinkedList_t* list_ = nullptr;
  objectVolumeInfo* last_ = nullptr;  // the entry found or added last
  llNode_t* cursor_ = nullptr;
};
