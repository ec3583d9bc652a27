/*
 * Builds a backup request with its defaults and supplies the delete functions for the lists of an
 * enumeration request. A request starts as all zeros, then gets its fixed defaults and, when
 * client options exist, the values taken from them. It holds the given file specification by
 * pointer, not as a copy.
 */
#include "common/ba/rec/baspec.h"

#include <cstring>

#include "common/ba/snap/objenum.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/llist.h"

backupSpec baInitDefaultSpec(fileSpec_t* fileSpec, dsBackType_t backType) {
  backupSpec s;
  memset(&s, 0, sizeof s);
  s.fileSpec = fileSpec;
  s.backType = backType;
  s.objectType = 1;
  s.journaled = 1;
  s.isIntegral = 1;
  s.journalState = 2;
  s.sparseTree = 1;
  s.memEfficient = 2;
  s.imageOptions[0] = 2;
  s.snapGroup.last = BA_SNAPGROUP_LAST_DEFAULT;
  if (const clientOptions* o = optionsP) {
    s.compression = static_cast<uint8_t>(__atomic_load_n(&o->compression, __ATOMIC_RELAXED));
    s.compressAlways = __atomic_load_n(&o->compressAlways, __ATOMIC_RELAXED);
    s.resetArchiveAttribute = o->resetArchiveAttribute;
    if (backType == backType_Incremental) {
      s.diskCacheMethod = o->diskCacheMethod;
      if (o->diskCacheLocation[0] != '\0') {
        static_assert(sizeof s.diskCacheLocation == sizeof o->diskCacheLocation, "the same folder buffer");
        // The whole buffer is copied, so the last byte is then zeroed to end the text even if the
        // option fills it.
        memcpy(s.diskCacheLocation, o->diskCacheLocation, sizeof s.diskCacheLocation);
        s.diskCacheLocation[sizeof s.diskCacheLocation - 1] = '\0';
      }
    }
  }
  return s;
}

void baDeleteEnumGroupRecord(void* record) {
  auto* r = static_cast<baEnumGroupRecord*>(record);
  if (!r) return;
  // The list goes first, as its pointer is lost with the record.
  if (r->entries) delete_LinkedList(r->entries);
  ZORFREE(r);
}

void baDeleteEnumFile(void* file) { objEnumDeleteFileEntry(static_cast<objEnumFile_t*>(file)); }
