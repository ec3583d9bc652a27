// Sub-file (delta) sending of a file: the cache's decision, the delta made against the
// cached base, the file taken as a new base, and the marks the consumer settles once
// the server voted.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txnsend.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/dc/dcobject.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The session's delta-compression setting that allows sub-file backup.
constexpr uint8_t kSubfileCompressDelta = 2;
// A file tried this often goes whole.
constexpr int32_t kSubfileRetries = 3;
// The decisions of the cache.
enum : uint8_t { kNoAction = 0, kSendDelta = 1, kNewBase = 2 };
// The attribute word the cache takes a base by: may be read, is a regular file.
constexpr uint16_t kBaseReadable = 0x40;
constexpr uint16_t kBaseRegular = 1;

const char* settingName(uint8_t s) {
  return s == 1 ? "SUBFILEBACKUP_NO" : s == kSubfileCompressDelta ? "SUBFILEBACKUP_CD" : "unknown";
}

void clearMarks(fileSpec_t* f) {
  f->sendWord[SD_SUBFILE_MARK] = SD_SUBFILE_NONE;
  f->sendWord[SD_SUBFILE_KEY] = 0;
  f->deltaValue = 0;
  f->deltaFileName = nullptr;
  f->tempRawFileName = nullptr;
}

bool marked(const fileSpec_t* f) { return f && f->sendWord[SD_SUBFILE_MARK] != SD_SUBFILE_NONE; }

int32_t markedKey(const fileSpec_t* f) { return static_cast<int32_t>(f->sendWord[SD_SUBFILE_KEY]); }

// One mark of a cache entry, under the cache's lock (other consumers share the cache).
void markEntry(dcObject* dc, int32_t key, int op) {
  if (!dc || key < 0) return;
  dc->ccMutexLock(dc, 1);
  dc->ccMarkEntry(dc, key, op);
  dc->ccMutexLock(dc, 0);
}

uint16_t baseAttributes(const char* name, const Attrib& a) {
  uint16_t w = 0;
  if (access(name, R_OK) == 0) w |= kBaseReadable;
  if (S_ISREG(a.dep.mode)) w |= kBaseRegular;
  return w;
}

}  // namespace

int sdSubfileDecide(const sdSendArgs& a, const char* localName, sdSubfileChoice* choice) {
  *choice = sdSubfileChoice{};
  TxnBlock* item = a.item;
  fileSpec_t* f = item->objName;
  dcObject* dc = a.subfile;
  // A try before this one that was not voted on (sent again at once) gives its entry up.
  sdSubfileReleased(dc, f);
  const clientOptions* o = a.sess->sessGetOptions();
  if (!dc || !o || o->subfileBackup != 1) return 0;
  const uint8_t setting = a.sess->sessGetUint8(SESS_ATTR_SUBFILE_BACKUP);
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj: subfile backup setting of the session: %s\n",
           settingName(setting));
  if (setting != kSubfileCompressDelta) return 0;
  if (item->retries >= kSubfileRetries) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj(%s): tried %d times, sent as a full file\n", localName,
             static_cast<int>(item->retries));
    return 0;
  }
  const uint64_t size = item->objAttrib.size;
  const int encrypted = 0;  // this platform's file systems do not encrypt files
  int32_t key = -1;
  int drc = 0;
  uint32_t hash[8] = {};
  const uint8_t decision =
      dc->ccShouldDeltaEncode(dc, localName, a.groupMember, &key, &drc, hash, nullptr, encrypted, size, a.decisionValue);
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj(%s): subfile decision %d, rc %d, key %#8.8x\n", localName,
           static_cast<int>(decision), drc, static_cast<unsigned>(key));
  if (decision == kNoAction) return 0;
  if (decision == kSendDelta && !encrypted) {
    char base[DC_NAME_BUF], delta[DC_NAME_BUF];
    int rc = dc->ccBaseName(dc, key, base);
    if (rc == 0) rc = dc->ccGetDeltaFileName(dc, delta);
    if (rc == 0) {
      if (dc->ccGetFileType(dc, key) == CC_BLOCKED_FILE)
        rc = dc->dcBlock2Delta(dc, base, localName, delta, size);
      else
        rc = dc->dcHPCPDiff(dc, base, localName, delta);
      // A failed computation removes its own delta file (never a file that was in the way).
    }
    if (rc != 0) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj(%s): the delta could not be made, rc %d\n", localName, rc);
      nlprintf(1328, localName, rc);
      markEntry(dc, key, 4);
      clearMarks(f);
      return SD_RC_NO_DELTA;
    }
    uint64_t deltaSize = 0;
    rc = dc->ccGetFileSize(dc, delta, &deltaSize);
    if (rc == 0) rc = dc->ccUpdateCompression(dc, deltaSize, size, key);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "sdSendObj(%s): the subfile cache did not record the delta, rc %d\n",
                   localName, rc);
      unlink(delta);
      markEntry(dc, key, 4);
      clearMarks(f);
      return SD_RC_DELTA_CACHE;
    }
    if (fmSetDeltaFileName(f, delta) != 0) {
      unlink(delta);
      markEntry(dc, key, 4);
      clearMarks(f);
      return RC_NO_MEMORY;
    }
    f->sendWord[SD_SUBFILE_MARK] = SD_SUBFILE_DELTA;
    f->sendWord[SD_SUBFILE_KEY] = static_cast<uint32_t>(key);
    f->deltaValue = deltaSize;
    TRACE_VA(TR_DELTASTAT, trSrcFile, __LINE__, "sdSendObj(%s): delta %s of %llu bytes for %llu\n", localName, delta,
             static_cast<unsigned long long>(deltaSize), static_cast<unsigned long long>(size));
    choice->objType = SD_OBJ_TYPE_DELTA;
    choice->delta = true;
    return 0;
  }
  if (decision == kNewBase) {
    const int rc = dc->ccAddFile(dc, localName, localName, "", 1, size, baseAttributes(localName, item->objAttrib),
                                 f->fsID, key, hash);
    if (rc == 0) {
      f->sendWord[SD_SUBFILE_MARK] = SD_SUBFILE_BASE;
      f->sendWord[SD_SUBFILE_KEY] = static_cast<uint32_t>(key);
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj(%s): cached as a new base at key %#8.8x\n", localName,
               static_cast<unsigned>(key));
      return 0;
    }
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj(%s): not cached as a base, rc %d\n", localName, rc);
    if (rc == RC_DISK_FULL) nlprintf(1684, localName);
    markEntry(dc, key, 4);
    if (f->tempRawFileName) unlink(f->tempRawFileName);
    clearMarks(f);
    return 0;
  }
  // A decision this send does not know (or a delta of an encrypted file): sent whole,
  // without a sub-file object type.
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj(%s): subfile decision %d not used\n", localName,
           static_cast<int>(decision));
  markEntry(dc, key, 4);
  clearMarks(f);
  choice->objType = 0;
  return 0;
}

void sdSubfileRemoveDelta(fileSpec_t* f) {
  if (!f || f->sendWord[SD_SUBFILE_MARK] != SD_SUBFILE_DELTA || !f->deltaFileName) return;
  if (TEST_SAVEDELTAFILE.on) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj: delta file %s kept\n", f->deltaFileName);
    return;
  }
  if (unlink(f->deltaFileName) != 0 && errno != ENOENT)
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "sdSendObj: delta file %s not removed, errno %d\n", f->deltaFileName,
             errno);
}

void sdSubfileCommitted(dcObject* dc, fileSpec_t* f) {
  if (!marked(f)) return;
  markEntry(dc, markedKey(f), 1);
  markEntry(dc, markedKey(f), 4);
  clearMarks(f);
}

void sdSubfileReleased(dcObject* dc, fileSpec_t* f) {
  if (!marked(f)) return;
  markEntry(dc, markedKey(f), 4);
  clearMarks(f);
}

void sdSubfileRefused(dcObject* dc, fileSpec_t* f) {
  if (!marked(f)) return;
  markEntry(dc, markedKey(f), 2);
  markEntry(dc, markedKey(f), 4);
  clearMarks(f);
}
