// The restore engine's backup-set query as the file layer uses it.
#include "common/rs/rsbackupset.h"

#include <atomic>

#include "common/ut/rc.h"
#include "common/ut/trace.h"

namespace {

// Starts out null, so queries are refused until an entry is installed; atomic, so installing and
// querying may happen on different threads.
std::atomic<hlQryBackupSetFn> gQryBackupSet{nullptr};

}  // namespace

void rsInstallQryBackupSet(hlQryBackupSetFn fn) { gQryBackupSet.store(fn); }

int hlQryBackupSet(Sess_o* sess, LinkedList_t* list, int pool, const char* nodeName, const char* ownerName,
                   const char* pattern, const char* backupSetName, uint8_t dataType, uint8_t backupSetDataType) {
  // Loaded once into a local, so the null test and the call below use the same pointer even if
  // another thread replaces or clears the entry in between.
  hlQryBackupSetFn fn = gQryBackupSet.load();
  if (!fn) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "hlQryBackupSet(): the restore engine's backup-set query is not available.\n");
    return RC_UNEXPECTED;
  }
  return fn(sess, list, pool, nodeName, ownerName, pattern, backupSetName, dataType, backupSetDataType);
}
