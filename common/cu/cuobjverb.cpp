// Object verbs the restore engine and the data sender share: retrieval and deletion by id.
#include "common/cu/cuobjverb.h"

#include <cstring>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Builds object verbs in the session's buffer and sends them; no answer is read here, so a
// sender's 0 means only that the verb went out. The senders check their arguments, take the
// buffer, clear the fixed part, fill fields at set byte offsets, put variable data behind the
// fixed part and write the header with the total length. The two retrieve senders share one id
// writer, which stores an id as two four-byte halves, high half first, and one send step.
void putIds(unsigned char* at, const uint64_t* ids, uint16_t count) {
  for (uint16_t i = 0; i < count; i++) {
    SetFour(at + 8u * i, static_cast<uint32_t>(ids[i] >> 32));
    SetFour(at + 8u * i + 4, static_cast<uint32_t>(ids[i]));
  }
}

// Dumps and sends a retrieve verb inside the data-verb category.
int sendRetrieve(Sess_o* sess, unsigned char* verb) {
  // The category is closed before the code is looked at, so a failed send does not leave it open.
  instrObj.beginCategory(instrDataVerb);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
  int rc = sess->sessSendVerb(verb);
  instrObj.endCategory(instrDataVerb);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20129, rc);
  return rc;
}

}  // namespace

int cuObjRtrv(Sess_o* sess, uint64_t* versIds, uint16_t count, uint8_t repository, uint8_t mountWait) {
  if (TR_VERBINFO)
    trNlsPrintf(trSrcFile, __LINE__, 20127, static_cast<int>(count), cuReposName(repository),
                mountWait == 2 ? "true" : "false");
  // The limit keeps the 16-bit list length whole: 8191 ids take 65528 bytes, while 8192 would take
  // 65536 and wrap to 0. A null list passes when count is 0, and the verb then goes out with an
  // empty list.
  if (count > CU_MAX_RTRV_IDS || (count != 0 && versIds == nullptr)) return RC_INVALID_PARM;
  unsigned char* b = sess ? sess->sessGetBufferP() : nullptr;
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_OBJRTRV_FIXED);
  b[4] = repository;
  b[5] = mountWait;
  // The offset counts from the end of the fixed part, so 0 means byte 10, where putIds writes.
  // Three ids give a length of 24 and a verb of 34 bytes.
  SetVchar(b + 6, 0, 8u * count);
  putIds(b + CU_OBJRTRV_FIXED, versIds, count);
  SetVerbHdr(b, VB_ObjRtrv, CU_OBJRTRV_FIXED + 8u * count);
  return sendRetrieve(sess, b);
}

int cuObjRtrvEnhanced(Sess_o* sess, uint64_t* versIds, uint16_t count, uint8_t repository, uint8_t mountWait,
                      uint32_t tocSetToken) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering cuObjRtrvEnhanced()\n");
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "cuOjbRtrvEnhanced: numObjs: %d, repository: %s, mountWait: %s, tocSetToken %d\n", static_cast<int>(count),
           cuReposName(repository), mountWait == 2 ? "true" : "false", static_cast<int>(tocSetToken));
  if (count > CU_MAX_RTRV_IDS || (count != 0 && versIds == nullptr)) return RC_INVALID_PARM;
  unsigned char* b = sess ? sess->sessGetBufferP() : nullptr;
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_OBJRTRVENH_FIXED);
  // The extended header fills the first 12 bytes, so the fields start here and not at 4 as in
  // cuObjRtrv.
  SetTwo(b + 12, 1);
  b[14] = repository;
  b[15] = mountWait;
  SetFour(b + 16, tocSetToken);
  SetVchar(b + 20, 0, 8u * count);
  putIds(b + CU_OBJRTRVENH_FIXED, versIds, count);
  SetVerbHdrExt(b, VB_ObjRtrvEnhanced, CU_OBJRTRVENH_FIXED + 8u * count);
  return sendRetrieve(sess, b);
}

// Only adds the delete to the caller's transaction: it neither opens nor ends one and reads no
// vote.
int cuObjectDel(Sess_o* sess, uint8_t repository, uint64_t versId) {
  uint32_t hi = static_cast<uint32_t>(versId >> 32), lo = static_cast<uint32_t>(versId);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuobjectDel: repository %s IDhi: %lu, IDlo : %lu \n",
           repository == REPOS_BACKUP ? "REPOS_BACKUP" : "REPOS_ARCHIVE", static_cast<unsigned long>(hi),
           static_cast<unsigned long>(lo));
  // A null session gives the same code as a server without the function.
  if (sess == nullptr || !sess->sessTestFuncMap(SESS_FUNC_GROUPING)) return RC_NO_CAPABILITY;
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_OBJECTDEL_FIXED);
  b[4] = 0;
  b[5] = repository;
  SetFour(b + 6, hi);
  SetFour(b + 10, lo);
  // The last field ends at byte 13; bytes 14 to 29 go out as the zeros memset left.
  SetVerbHdr(b, VB_ObjectDel, CU_OBJECTDEL_FIXED);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  int rc = sess->sessSendVerb(b);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20055, rc);
  return rc;
}

int cuDistDedupChunk(Sess_o* sess, uint8_t* digest, uint8_t digestLen, uint64_t chunkLength, int compressed,
                     int sendData, uint8_t found) {
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20145);
  // The checks first: a buffer taken and not sent would be lost to a pooled session.
  if (sess == nullptr || !sess->sessTestFuncMap(SESS_FUNC_DEDUP)) return RC_SESSION_GONE;
  if (digestLen != 0 && digest == nullptr) return RC_INVALID_PARM;
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  memset(b, 0, CU_DEDUPCHUNK_FIXED);
  b[12] = 1;
  // The verb names its own fixed length, 30, which is also the offset the digest is copied to.
  SetTwo(b + 13, CU_DEDUPCHUNK_FIXED);
  SetFour(b + 15, static_cast<uint32_t>(chunkLength));
  SetVchar(b + 19, 0, digestLen);
  b[23] = static_cast<unsigned char>(compressed);
  SetFour(b + 24, 0);
  b[28] = static_cast<unsigned char>(sendData);
  b[29] = found;
  // memcpy must not get a null pointer even for zero bytes, and a null digest is allowed when
  // digestLen is 0.
  if (digestLen) memcpy(b + CU_DEDUPCHUNK_FIXED, digest, digestLen);
  SetVerbHdrExt(b, VB_DistDedupChunk, CU_DEDUPCHUNK_FIXED + digestLen);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  return sess->sessSendVerb(b);
}

// The longest names, such as IMAGE VOL EXTENTS, have 17 characters and with their ending zero fill
// the 18 bytes the caller must supply; a longer name needs a larger CU_OBJTYPE_NAME_SIZE. Codes
// without a case, such as 3 and 19, give UNKNOWN.
void cuObjTypeName(char* out, uint8_t objType) {
  const char* name;
  switch (objType) {
    case 1: name = "FILE"; break;
    case 2: name = "DIRECTORY"; break;
    case 4: name = "VIRT VOLUME"; break;
    case 5: name = "NQR FILES+DIRS"; break;
    case 6: name = "IMAGE"; break;
    case 7: name = "BACKUPSET"; break;
    case 8: name = "FILESPACE"; break;
    case 9: name = "DELTA"; break;
    case 10: name = "BASE"; break;
    case 11: name = "GROUP LEADER"; break;
    case 12: name = "GROUP MEMBER"; break;
    case 13: name = "IMAGE BASE"; break;
    case 14: name = "IMAGE DELTA"; break;
    case 15: name = "IMAGE VOL EXTENTS"; break;
    case 16: name = "IMAGE VOL DATA"; break;
    case 17: name = "IMAGE OBF EXTENTS"; break;
    case 18: name = "IMAGE OBF DATA"; break;
    case 20: name = "GROUP BASE"; break;
    case 21: name = "GROUP DIFF"; break;
    case 22: name = "GROUP LIST"; break;
    case 23: name = "LOCAL DATA CONT"; break;
    case 0xFC: name = "IMAGE MULTIPART"; break;
    case 0xFE: name = "WILDCARD"; break;
    case 0xFF: name = "QRY FILES+DIRS"; break;
    default: name = "UNKNOWN"; break;
  }
  strcpy(out, name);
}

int cuNeedObjNameCharConvert(Sess_o*) { return 0; }
