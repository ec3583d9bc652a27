// The restore request verb: the plain list of object identifiers, the list with a byte
// range per object, or the form that names a table-of-contents set.
#include <cstring>

#include "api/common/apiget.h"
#include "api/zorapirc.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// RTRV_ENTRY is an identifier in two 4-byte halves; RTRV_PARTIAL_ENTRY adds 8 bytes of offset and
// 8 of length. The two FIXED sizes are where the entries begin in each form.
enum : uint32_t { RTRV_FIXED = 10, RTRV_ENH_FIXED = 40, RTRV_PARTIAL_ENTRY = 24, RTRV_ENTRY = 8 };
// The object's own header bytes (stream type and framing) that a range skips.
constexpr uint64_t kRangeSkip = 11;

const char* repositoryName(uint8_t r) {
  switch (r) {
    case 11: return "BACKUP";
    case 10: return "ARCHIVE";
    case 13: return "DISASTERBACKUP";
    case 12: return "ANYMATCH";
    case 1: return "ALL";
    default: return "???";
  }
}

// hi is widened before the shift so that its bits survive it: hi 1 and lo 5 give 4294967301.
uint64_t join(const dsStruct64_t& v) { return (static_cast<uint64_t>(v.hi) << 32) | v.lo; }

}  // namespace

// Returns the verb's length, or 0 with nothing written when it does not fit. ids, and ranges when
// used, must hold count entries. A non-zero tocSetToken decides the form by itself, and ranges is
// then ignored.
uint32_t ApiBuildObjRtrv(unsigned char* out, uint32_t room, const dsStruct64_t* ids, uint16_t count, uint8_t repository,
                         int mountWait, const PartialObjData* ranges, uint32_t tocSetToken) {
  const uint8_t wait = mountWait ? 2 : 1;
  if (tocSetToken != 0) {
    const uint32_t total = RTRV_ENH_FIXED + RTRV_ENTRY * count;
    if (total > room) return 0;
    // Clearing the fixed part is enough, because the loop writes every byte of the entries.
    memset(out, 0, RTRV_ENH_FIXED);
    SetVerbHdrExt(out, VB_ObjRtrvEnhanced, total);
    SetTwo(out + 12, 1);
    out[14] = repository;
    out[15] = wait;
    SetFour(out + 16, tocSetToken);
    SetVchar(out + 20, 0, RTRV_ENTRY * count);
    unsigned char* p = out + RTRV_ENH_FIXED;
    for (uint16_t i = 0; i < count; ++i, p += RTRV_ENTRY) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "ApiObjRtrv:  restore objid: %lu %lu\n",
               static_cast<unsigned long>(ids[i].hi), static_cast<unsigned long>(ids[i].lo));
      SetFour(p, ids[i].hi);
      SetFour(p + 4, ids[i].lo);
    }
    return total;
  }
  const uint32_t entry = ranges ? RTRV_PARTIAL_ENTRY : RTRV_ENTRY;
  const uint32_t total = RTRV_FIXED + entry * count;
  // The short form is held to 65535 bytes even in a larger buffer. That allows 8190 plain entries
  // (10 + 8 * 8190 = 65530) or 2730 with ranges (10 + 24 * 2730 = 65530); one more of either
  // returns 0.
  if (total > room || total > 0xFFFF) return 0;
  SetVerbHdr(out, ranges ? VB_ObjRtrvPartial : VB_ObjRtrv, total);
  out[4] = repository;
  out[5] = wait;
  SetVchar(out + 6, 0, entry * count);
  unsigned char* p = out + RTRV_FIXED;
  for (uint16_t i = 0; i < count; ++i, p += entry) {
    SetFour(p, ids[i].hi);
    SetFour(p + 4, ids[i].lo);
    if (!ranges) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "ApiObjRtrv:  restore objid: %lu %lu\n",
               static_cast<unsigned long>(ids[i].hi), static_cast<unsigned long>(ids[i].lo));
      continue;
    }
    uint64_t off = join(ranges[i].partialObjOffset);
    const uint64_t len = join(ranges[i].partialObjLength);
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__,
             "ApiObjRtrv: partial obj restore objid: %lu %lu, offset: %lu %lu, length: %lu %lu\n",
             static_cast<unsigned long>(ids[i].hi), static_cast<unsigned long>(ids[i].lo),
             static_cast<unsigned long>(ranges[i].partialObjOffset.hi),
             static_cast<unsigned long>(ranges[i].partialObjOffset.lo),
             static_cast<unsigned long>(ranges[i].partialObjLength.hi),
             static_cast<unsigned long>(ranges[i].partialObjLength.lo));
    // Offset 0 with length 0 goes out unchanged; any other range is moved past the header bytes
    // and keeps its length. Offset 100 with length 50 becomes 111 and 50, while the trace above
    // shows the caller's 100.
    if (off != 0 || len != 0) off += kRangeSkip;
    SetEight(p + 8, off);
    SetEight(p + 16, len);
  }
  return total;
}

int16_t ApiObjRtrv(Sess_o* sess, const dsStruct64_t* ids, uint16_t count, uint8_t repository, int mountWait,
                   const PartialObjData* ranges, uint32_t tocSetToken) {
  if (TR_API) trNlsPrintf(trSrcFile, __LINE__, 20127, static_cast<int>(count), repositoryName(repository),
                          mountWait ? "true" : "false");
  unsigned char* v = sess->sessGetBufferP();
  if (!v) return RC_PROTOCOL;
  // Ranges count only without a table-of-contents token, so the session's ability is tested just
  // then. The buffer is already held and must go back before the return.
  if (tocSetToken == 0 && ranges && !sess->sessTestFuncMap(SESS_FUNC_PARTIAL_OBJECT)) {
    sess->sessRetBuffer(v);
    trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20129, ZOR_RC_NO_PARTIAL_RESTORE);
    return ZOR_RC_NO_PARTIAL_RESTORE;
  }
  const uint32_t room = sess->sessGetBool(SESS_ATTR_LARGE_BUFFERS) ? VB_MAX_LEN_LARGE : VB_MAX_LEN;
  // A list too long for one verb is not split: the unsent buffer goes back and the caller gets
  // ZOR_RC_NULL_PARM.
  if (ApiBuildObjRtrv(v, room, ids, count, repository, mountWait, ranges, tocSetToken) == 0) {
    sess->sessRetBuffer(v);
    return ZOR_RC_NULL_PARM;
  }
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  // From here on this function no longer returns the buffer, even when the send fails, so the verb
  // is traced before this call.
  const int rc = sess->sessSendVerb(v);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20129, rc);
    return static_cast<int16_t>(rc);
  }
  return 0;
}
