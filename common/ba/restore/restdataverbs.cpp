// The data verbs of the object in hand, as both restore loops handle them.
#include "common/ba/restore/restdataverbs.h"

#include <cstring>

#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restobj.h"
#include "common/com/sess.h"
#include "common/com/wire/verbcodes.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

constexpr uint16_t kExpandBits = 16;
constexpr unsigned kFramedDataAt = 51;
// Taken from the field itself, so the length test, the copy and the compare stay in step with the
// array; sizeof does not evaluate its operand, so no object is built.
constexpr unsigned kMd5Len = sizeof(rpObjState{}.srvMd5);

// DistDedupChunk's fields.
constexpr unsigned kChunkDataOffAt = 13, kChunkLenAt = 15, kChunkShaAt = 19, kChunkCompressedAt = 23;
// EndDataStream's fields.
constexpr unsigned kStreamDataOffAt = 13, kStreamMd5At = 15;

// A digest that could not be started, traced as the loop names it.
void traceDigestFailure(const rpObjState& s, int rc, bool initFailed) {
  if (s.loop == rpVerbLoop::Retrieve) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s: could not create a new digest, rc = %d\n",
             "ReceiveAndProcessVerbs", rc);
  } else if (initFailed) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): could not initialize a digest context, rc = %d\n", rc);
  } else {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): could not create a new digest, rc = %d\n", rc);
  }
}

// The data header of the object's first data (or the rest of a split one) read and
// its transform made: 0 to write, or the verb's code with *stop set.
int startTransform(rpObjState& s, const rpDataSteps& steps, bool* stop) {
  // A cipher left from an earlier object goes before the new one is made. For the rest of a split
  // header firstPending is already false, so the cipher is kept.
  if (s.firstPending) rpEndTransform(s);
  s.firstPending = false;
  const int t = rcInitDataTransformer(s.o, s.rd, s.o->expand, &s.crypto, s.o->keyRing);
  if (t == 0) return 0;
  *stop = true;
  rpClearKey(s.rd);
  switch (t) {
    // With skipData set and 0 returned, *stop still ends this verb unwritten, and later data verbs
    // return at the first test of rpObjectData.
    case RC_ENCRYPT_NOT_ALLOWED:
      s.skipData = true;
      return 0;
    case RC_RW_CIPHER_UNSUPPORTED:
      s.skipData = true;
      return t;
    case RC_SKIP:
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "File skipped by user\n");
      return t;
    default:
      return steps.headerFailed ? steps.headerFailed(s, t) : t;
  }
}

}  // namespace

int rpMalformed(const rpObjState& s) { return s.loop == rpVerbLoop::Retrieve ? RC_UNEXPECTED : RC_PROTOCOL; }

void rpClearKey(RestoreData_t* rd) {
  encWipe(rd->key, sizeof rd->key);
  rd->transparentKey = 0;
}

void rpEndTransform(rpObjState& s) {
  if (s.crypto) {
    delete_Crypto(s.crypto);
    s.crypto = nullptr;
  }
}

int rpFlushTransform(rpObjState& s) {
  // Data neither compressed nor encrypted is not held back, so there is nothing to drain.
  if (!s.rd->handle || (!s.rd->compressed && !s.crypto)) return 0;
  // Only the end verbs carry no data of their own: a chunk reference (or any other
  // verb) in hand is not fed to the transform as data.
  const unsigned char* verb = s.rd->verb;
  const uint32_t code = s.rd->verbCode;
  if (code != VB_EndObjData && code != VB_EndFramedData && code != VB_StreamMarker && code != VB_MigrEndData)
    s.rd->verb = nullptr;
  // Raised for this one write only; left set, it would tell the writer that the next chunk has no
  // input either.
  s.rd->noMoreInput = 1;
  const int rc = rcWriteFile(s.o, s.req, s.rd, s.crypto, s.o->keyRing, 0);
  s.rd->noMoreInput = 0;
  // The caller is still working on this verb, so the pointer is put back whatever the write
  // answered.
  s.rd->verb = verb;
  return rc == RC_NO_MORE ? 0 : rc;
}

int rpCheckObjectDigest(rpObjState& s) {
  if (!s.rd->md5) return 0;
  // Must run before sha.bad is read below, or the last chunk would not count.
  if (TEST_VERIFYSHAONRESTORE.on) s.sha.finish();
  cryptoDigestValue got;
  int rc = s.rd->md5->DigestFinal(&got);
  if (rc != 0) {
    if (s.loop == rpVerbLoop::Retrieve)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ReceiveAndProcessVerbs(): Failed to finalize digest %x\n", rc);
  } else if ((s.sha.bad || !s.srvMd5Set || memcmp(got.value, s.srvMd5, kMd5Len) != 0) && !TEST_SKIPDATAVALIDATION.on) {
    // A server digest that never came counts as a mismatch, and a bad chunk fails the object even
    // when the MD5 agrees.
    rc = RC_DATA_DIGEST_MISMATCH;
  }
  // Dropped on every outcome: a null rd->md5 is what makes rpDedupChunk start a fresh digest for
  // the next object.
  dropDigest(s.rd);
  s.sha.bad = false;
  return rc;
}

void rpSetShortName(RestorePrivObject_t* o, RestoreData_t* rd) {
  clientOptions* opts = o && o->sess ? o->sess->sessGetOptions() : nullptr;
  if (opts && opts->enable8dot3NameSupport == 1 && rd->destSpec) (void)fioSetFileShortName(rd->destSpec);
}

int rpCloseObjectFile(rpObjState& s, bool* skipped) {
  *skipped = false;
  const int c = rcCloseFileHandle(s.o, s.rd);
  int rc = c;
  const bool full = c == RC_DISK_FULL || c == RC_FIO_FILE_TOO_BIG || c == RC_DISK_FULL2;
  // The test uses c, the close's own code, because rc now becomes the answer to the question.
  if (full) rc = rcHandleDiskFullCallBack(s.o, s.req, s.rd, c == RC_DISK_FULL2 ? RC_DISK_FULL2 : RC_DISK_FULL);
  if (full && s.loop == rpVerbLoop::Retrieve) rpSetShortName(s.o, s.rd);
  *skipped = (rc == RC_SKIP || rc == RC_ANS_SKIP) && s.rd->skipped;
  return rc;
}

int rpDedupChunk(rpObjState& s, const rpVerbView& v) {
  uint16_t dataOff = 0;
  uint32_t chunkLen = 0;
  uint8_t compressed = 0;
  const unsigned char* shaField = nullptr;
  unsigned shaLen = 0;
  // All fields are read into locals first, so a short verb changes no state. With 60 bytes and
  // dataOff 24, a digest at offset 0 may take up to 36 bytes.
  if (!v.u16(kChunkDataOffAt, &dataOff) || !v.u32(kChunkLenAt, &chunkLen) || !v.u8(kChunkCompressedAt, &compressed) ||
      !v.var(kChunkShaAt, dataOff, &shaField, &shaLen))
    return rpMalformed(s);
  if (!s.rd->md5) {
    // The digest of the written data: the writer feeds it.
    bool initFailed = false;
    const int rc = startDigest(s.rd, &initFailed);
    if (rc != 0) {
      traceDigestFailure(s, rc, initFailed);
      return rc;
    }
    // Forgets the previous object's MD5, so it cannot be compared with this digest.
    s.srvMd5Set = false;
  }
  // Must precede the new compression flag below, since the flush still depends on the previous
  // chunk's. Before the first data there is nothing of this object to flush.
  if (s.open && !s.firstPending && s.rd->compressed) {
    const int f = rpFlushTransform(s);
    if (f != 0) return f;
  }
  if (TEST_VERIFYSHAONRESTORE.on) s.sha.start(shaField, shaLen);
  s.chunkLen = chunkLen;
  s.rd->compressed = compressed != 0;
  // The expander is set up anew for each compressed chunk.
  if (compressed && s.o->expand) {
    const int e = s.o->expand->cmInitExpand(s.o->expand, kExpandBits);
    if (e != 0 && e != RC_CONTINUE) return e;
  }
  return 0;
}

int rpEndDataStream(rpObjState& s, const rpVerbView& v) {
  uint16_t dataOff = 0;
  const unsigned char* f = nullptr;
  unsigned n = 0;
  // An empty field gives n = 0 and is refused here too, so the copy has its full 16 bytes.
  if (!v.u16(kStreamDataOffAt, &dataOff) || !v.var(kStreamMd5At, dataOff, &f, &n) || n != kMd5Len)
    return rpMalformed(s);
  memcpy(s.srvMd5, f, kMd5Len);
  s.srvMd5Set = true;
  return 0;
}

void rpDigestData(rpObjState& s, const rpVerbView& v) {
  const unsigned at = v.code() == VB_FramedData ? kFramedDataAt : v.hdr();
  // Without this test the unsigned length would wrap: 40 - 51 gives 4294967285.
  if (at <= v.len) s.sha.data(v.p + at, v.len - at);
}

int rpObjectData(rpObjState& s, const rpVerbView& v, const rpDataSteps& steps) {
  if (!s.open || s.skipData) return 0;
  bool stop = false;
  int rc = steps.ahead ? steps.ahead(s, v, &stop) : 0;
  if (stop || rc != 0) return rc;
  // Fed before the transform, so the chunk's SHA-1 covers the bytes as received, not the expanded
  // or deciphered ones.
  rpDigestData(s, v);
  if (s.firstPending || s.rd->partialHdr) {
    rc = startTransform(s, steps, &stop);
    if (stop) return rc;
  }
  rc = steps.beforeWrite ? steps.beforeWrite(s, &stop) : 0;
  if (stop || rc != 0) {
    if (rc != 0) rpClearKey(s.rd);
    return rc;
  }
  rc = rcWriteFile(s.o, s.req, s.rd, s.crypto, s.o->keyRing, 0);
  // Counted before the code is looked at, so what a failing write reports as written is included.
  s.bytes += s.rd->written;
  if (!s.keepKey) rpClearKey(s.rd);
  return steps.afterWrite ? steps.afterWrite(s, rc) : rc;
}
