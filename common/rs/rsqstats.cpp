// Per-volume counts of a backup or archive listing.
#include "common/rs/rsqstats.h"

#include <cstdio>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

constexpr uint64_t kBytesPerObject = 208;

// The text stays null when no message could be built, hence the check before it is freed.
void logAllocFailure(const char* where, int line) {
  char* text = nullptr;
  nlLogMessage(&text, 5250, where, "memory allocation error.\n", 109, trSrcFile, line);
  if (text) zorFree(text, trSrcFile, __LINE__);
}

// Adapts the int result to the list's callback type; the cast relies on 0, 1 and 2 being the
// values for equal, greater and less.
dsCompare_t byVolume(void* item, void* key) { return static_cast<dsCompare_t>(SearchOnVolumeID(item, key)); }

}  // namespace

// The whole byte is compared, not just its high half: 0x20 gives VOL_MEDIA_LIBRARY, but 0x21 falls
// through to VOL_MEDIA_UNKNOWN.
volumeMediaClass_t mapMediaClassByte(unsigned char mediaClassByte, char* name) {
  volumeMediaClass_t cls;
  switch (mediaClassByte) {
    case 0x10: cls = VOL_MEDIA_FIXED; break;
    case 0x20: cls = VOL_MEDIA_LIBRARY; break;
    case 0x30: cls = VOL_MEDIA_NETWORK; break;
    case 0x40: cls = VOL_MEDIA_SHELF; break;
    case 0x50: cls = VOL_MEDIA_OFFSITE; break;
    case 0xF0: cls = VOL_MEDIA_UNAVAILABLE; break;
    default: cls = VOL_MEDIA_UNKNOWN; break;
  }
  if (name) volumeMediaClassName(cls, name);
  return cls;
}

void volumeMediaClassName(volumeMediaClass_t cls, char* name) {
  // The fallback is written first, so name holds a valid text on every path, including a class out
  // of range or a message that cannot be built.
  strcpy(name, "Unknown");
  if (cls < VOL_MEDIA_FIXED || cls >= VOL_MEDIA_UNKNOWN) return;
  char* text = nullptr;
  // The enum values double as offsets into the message catalogue: VOL_MEDIA_SHELF (3) reads
  // message 25568. Renumbering the enum would pick the wrong texts.
  nlsprintf(&text, 25565 + static_cast<unsigned>(cls));
  if (text) {
    snprintf(name, 64, "%s", text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

// Two objects with 30 name bytes give 30 + 208 * 2 = 446. The constant is 64 bits wide, so the
// product does not wrap at 32 bits.
uint64_t estimateMemoryUtilization(uint64_t nameBytes, unsigned count) {
  return nameBytes == 0 ? 0 : nameBytes + kBytesPerObject * count;
}

uint64_t estimateMemoryUtilization(objectVolumeInfo* entry) {
  return entry ? estimateMemoryUtilization(entry->nameBytes, entry->files + entry->directories) : 0;
}

int SearchOnVolumeID(void* a, void* b) {
  const uint32_t x = static_cast<objectVolumeInfo*>(a)->volumeId, y = static_cast<objectVolumeInfo*>(b)->volumeId;
  return x == y ? 0 : x > y ? 1 : 2;
}

// A constructor cannot return a code, so a failed list shows up through hasList. The list owns its
// entries and frees them through its destructor callback.
queryBaStatisticsObject::queryBaStatisticsObject(unsigned char archive) : isArchive(archive) {
  list_ = new_LinkedList(StandardFreeDestructor, 0);
  if (!list_) logAllocFailure("queryBaStatisticsObject::queryBaStatisticsObject():", __LINE__);
}

queryBaStatisticsObject::~queryBaStatisticsObject() { delete_LinkedList(list_); }

int queryBaStatisticsObject::addObjectVolumeEntry(unsigned volumeId, unsigned char mediaClassByte,
                                                  char* volumeName, char* highName, char* lowName,
                                                  unsigned char objectType, uint64_t size) {
  objectVolumeInfo* e = nullptr;
  // Consecutive objects on the same volume skip the list search.
  if (last_ && last_->volumeId == volumeId) {
    e = last_;
  } else if (list_) {
    objectVolumeInfo key{};
    // The comparison reads nothing but volumeId, so a zeroed key on the stack will do.
    key.volumeId = volumeId;
    if (llNode_t* n = list_->llFindItem(list_, &key, byVolume)) e = static_cast<objectVolumeInfo*>(n->data);
  }
  bool added = false;
  if (!e) {
    e = static_cast<objectVolumeInfo*>(zorCalloc(1, sizeof(objectVolumeInfo), trSrcFile, __LINE__));
    // Without a list the entry would have no owner, so it is freed here, before any count has
    // changed.
    if (!e || !list_) {
      if (e) zorFree(e, trSrcFile, __LINE__);
      logAllocFailure("queryBaStatisticsObject::addObjectVolumeEntry():", __LINE__);
      return RC_NO_MEMORY;
    }
    e->volumeId = volumeId;
    // The class is fixed by the first object seen on the volume; the bytes passed with later
    // objects are not looked at.
    e->mediaClass = mapMediaClassByte(mediaClassByte, nullptr);
    added = true;
  }
  // Type 2 counts as a directory and every other type as a file.
  if (objectType == 2) {
    ++e->directories;
    ++totalDirectories;
  } else {
    ++e->files;
    ++totalFiles;
  }
  e->bytes += size;
  totalBytes += size;
  // Null and empty names add nothing. "/home" with "/a.txt" adds 5 + 6 = 11 bytes.
  uint64_t names = 0;
  if (highName && *highName) names += StrLenInByte(highName);
  if (lowName && *lowName) names += StrLenInByte(lowName);
  e->nameBytes += names;
  totalNameBytes += names;
  TRACE_VA(TR_BAQSTATS, trSrcFile, __LINE__, "volume %u (%s): files %u, directories %u, bytes %llu\n", volumeId,
           volumeName ? volumeName : "", e->files, e->directories, static_cast<unsigned long long>(e->bytes));
  if (added) {
    if (!list_->llInsertAtBottom(list_, e)) {
      zorFree(e, trSrcFile, __LINE__);
      logAllocFailure("queryBaStatisticsObject::addObjectVolumeEntry():", __LINE__);
      return RC_NO_MEMORY;
    }
    ++numVolumes;
  }
  // Set after the insert has succeeded, so last_ never points to an entry that was freed above.
  last_ = e;
  return 0;
}

objectVolumeInfo* queryBaStatisticsObject::getNextObjectVolumeEntry(objectVolumeInfo* previous) {
  if (!list_) return nullptr;
  // The position is kept in cursor_; previous is merely tested for null. The object thus supports
  // one walk at a time, and a second walk started with null moves the first one too.
  cursor_ = previous == nullptr ? list_->head : (cursor_ ? cursor_->next : nullptr);
  return cursor_ ? static_cast<objectVolumeInfo*>(cursor_->data) : nullptr;
}
