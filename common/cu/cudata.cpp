// The data verbs that carry an object's bytes.
#include "common/cu/cudata.h"

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/wire/sharedvals.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"

namespace {

// Chooses between the short and extended data-verb forms by one session attribute, so that header
// length, room and framing agree as long as the attribute does not change between filling and
// sending a buffer.
constexpr uint32_t kDefaultDiskBuffKiB = 32;

bool extended(Sess_o* s) { return s && s->sessGetBool(SESS_ATTR_LARGE_BUFFERS); }

}  // namespace

uint32_t cuDataHdrLen(Sess_o* sess) { return extended(sess) ? CU_DATA_EXT_HDR_LEN : CU_DATA_SHORT_HDR_LEN; }

uint32_t cuDataRoom(Sess_o* sess) {
  const clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  if (!o) o = optGetThreadOptionP();
  uint32_t buf = (o && o->diskBuffSize ? o->diskBuffSize : kDefaultDiskBuffKiB) * 1024u;
  if (!extended(sess)) buf = VB_MAX_LEN;
  if (buf > VB_MAX_LEN_LARGE) buf = VB_MAX_LEN_LARGE;
  // The header comes out of the buffer size last, after the caps: 32 KiB on an extended session
  // leaves 32768 - 12 = 32756 bytes, unless the large-verb limit cut the buffer first.
  return buf - cuDataHdrLen(sess);
}

int cuSendData(Sess_o* sess, unsigned char* v, uint32_t total) {
  if (extended(sess))
    SetVerbHdrExt(v, VB_ExtData, total);
  else
    SetVerbHdr(v, VB_Data, total);
  return sess->sessSendVerb(v);
}

int cuSendShortData(Sess_o* sess, unsigned char* v, uint32_t total) {
  SetVerbHdr(v, VB_Data, total);
  return sess->sessSendVerb(v);
}
