// The dedup chunk query: is a chunk of this digest and length stored in the pool?
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/cu/cumisc.h"
#include "common/cu/curesp.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

// Asks the server about one chunk and reads the answer, as two calls that share nothing but the
// session. The query puts the digest and then the pool name behind the fixed part and sends the
// verb; the reader takes the next verb from the session, so it must follow its query directly.
int cuDedupChunkQry(Sess_o* sess, const unsigned char* sha, uint8_t shaLen, uint32_t chunkLength,
                    const char* poolName) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  memset(v, 0, QR_DEDUPCHUNKQRY_LEN);
  v[12] = 1;
  SetTwo(v + 13, QR_DEDUPCHUNKQRY_LEN);
  SetVchar(v + 23, 0, shaLen);
  memcpy(v + QR_DEDUPCHUNKQRY_LEN, sha, shaLen);
  SetFour(v + 19, chunkLength);
  std::string pool = poolName ? poolName : "";
  unsigned long inserted = 0;
  int rc = 0;
  try {
    rc = cuInsertVerb(11, NOENCODE, pool.data(), reinterpret_cast<char*>(v + QR_DEDUPCHUNKQRY_LEN + shaLen),
                      &inserted, sess, 0, static_cast<cliType_t>(1), 0);
  } catch (int thrown) {
    rc = thrown;
  }
  if (rc != 0) return rc;
  // The pool name follows the digest, so its offset is the digest's length: 20 digest bytes and an
  // 8-byte name give {20, 8} and a verb 28 bytes longer than its fixed part.
  SetVchar(v + 15, shaLen, static_cast<unsigned>(inserted));
  SetVerbHdrExt(v, VB_DedupChunkQry, static_cast<unsigned>(QR_DEDUPCHUNKQRY_LEN + shaLen + inserted));
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  return sess->sessSendVerb(v);
}

int cuGetDedupChunkQryResp(Sess_o* sess, unsigned char* sha, uint8_t shaSize, uint32_t* chunkLength, int* found) {
  *found = 0;
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) return rc;
  // Another verb, or one shorter than the fixed part, reads as not found with code 0.
  if (GetVerbCode(v) != VB_DedupChunkQryResp || GetVerbLen(v) < QR_DEDUPCHUNKQRYRESP_LEN) return 0;
  uint32_t length = 0;
  uint8_t isFound = 0;
  try {
    const vbFields fv(v);
    isFound = fv.u8(23);
    if (isFound == 0) return 0;
    length = fv.u32(15);
    cuVchar2MemFunc(v, fv.vchar(19), v + fv.u16(13), sha, shaSize, "SHAvalue", trSrcFile, __LINE__);
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetDedupChunkQryResp: caught %d\n", thrown);
    return thrown;
  }
  *chunkLength = length;
  *found = isFound;
  return 0;
}
