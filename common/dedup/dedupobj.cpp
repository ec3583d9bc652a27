// The objects that travel through the deduplication queues: data buffers, chunks,
// flush and shutdown markers.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/dedup/dedup.h"
#include "common/enc/digest.h"
#include "common/mem/zormem.h"
#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Appends text to out only when the result stays below DEDUP_TOSTRING_MAX bytes.
void append(char* out, const char* text) {
  // out must already hold a terminated string, as the zeroed buffer in queueObj does. The longest
  // result is DEDUP_TOSTRING_MAX - 1 characters plus the terminator, which add + 1 copies along; a
  // text that would not fit is left out whole, not cut.
  const size_t have = strlen(out), add = strlen(text);
  if (have + add < DEDUP_TOSTRING_MAX) memcpy(out + have, text, add + 1);
}

// Clears the whole array first, so no old bytes remain behind a shorter name. A null name gives an
// empty one, and a name that is too long is cut to DEDUP_STGPOOL_LEN - 1 characters.
void copyPool(char (&to)[DEDUP_STGPOOL_LEN], const char* from) {
  memset(to, 0, sizeof to);
  if (from) snprintf(to, sizeof to, "%s", from);
}

}  // namespace

const char* QueueObjTypeName(int32_t type) {
  switch (type) {
    case QOBJ_DATA_CHUNK: return "DATA_CHUNK";
    case QOBJ_DATA_BUFFER: return "DATA_BUFFER";
    case QOBJ_FLUSH: return "FLUSH";
    case QOBJ_SHUTDOWN: return "SHUTDOWN";
    default: return "UNKNOWN";
  }
}

QueueObj::QueueObj(int32_t t) : type(t) {
  TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "QueueObj: %p allocated, type = %s\n", static_cast<void*>(this),
           QueueObjTypeName(type));
}

QueueObj::~QueueObj() {
  TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "QueueObj: %p deallocating, type = %s\n", static_cast<void*>(this),
           QueueObjTypeName(type));
}

// Adds to what out already holds rather than replacing it. The derived classes rely on this: they
// call this method first and then append their own part.
void QueueObj::toString(char* out) {
  char text[128];
  snprintf(text, sizeof text, "  Address        = %p\n  Type           = %s\n", static_cast<void*>(this),
           QueueObjTypeName(type));
  append(out, text);
}

FlushObj::FlushObj(const char* stgPool) : QueueObj(QOBJ_FLUSH) { copyPool(stgPoolName, stgPool); }

DataBuffer::DataBuffer(int32_t h) : QueueObj(QOBJ_DATA_BUFFER), handle(h) {}

// The buffer owns its data block. dataP must therefore come from the allocator that zorFree
// belongs to, or be null if none was attached.
DataBuffer::~DataBuffer() {
  if (dataP) zorFree(dataP, trSrcFile, __LINE__);
}

void DataBuffer::setStgPoolName(const char* name) { copyPool(stgPoolName, name); }

void DataBuffer::toString(char* out) {
  QueueObj::toString(out);
  char text[256];
  snprintf(text, sizeof text,
           "  =====================\n  dataP          = %p\n  handle         = %d\n  busy           = %d\n"
           "  stgPoolName    = %s\n  bytesInBuff    = %d\n  sequence       = %d",
           static_cast<void*>(dataP), handle, busy, stgPoolName, static_cast<int>(bytesInBuff), sequence);
  append(out, text);
}

// Only pointers are stored, the bytes are not copied. The data must stay unchanged in its buffer
// for as long as the chunk is read, for example by setDigest.
DataChunk::DataChunk(unsigned char* data, uint32_t length, DataBuffer* buf) : QueueObj(QOBJ_DATA_CHUNK) {
  part1.dataP = data;
  part1.length = length;
  part1.bufP = buf;
}

void DataChunk::toString(char* out) {
  QueueObj::toString(out);
  // Indexed by found, so the order here must follow its values: 1 prints TXN and 3 prints SERVER.
  // The test against 4 below keeps larger values from reading past the table and must grow with
  // it.
  static const char* const kFound[] = {"NO", "TXN", "CACHE", "SERVER"};
  char text[512];
  snprintf(text, sizeof text,
           "  =====================\n  buf1P          = %p\n  handle1        = %d\n  data1P         = %p\n"
           "  size1          = %d\n  =====================\n  buf2P          = %p\n  handle2        = %d\n"
           "  data2P         = %p\n  size2          = %d\n  =====================\n  totalSize      = %d\n"
           "  =====================\n  found          = %s",
           static_cast<void*>(part1.bufP), part1.bufP ? part1.bufP->handle : 0, static_cast<void*>(part1.dataP),
           static_cast<int>(part1.length), static_cast<void*>(part2.bufP), part2.bufP ? part2.bufP->handle : 0,
           static_cast<void*>(part2.dataP), static_cast<int>(part2.length), static_cast<int>(totalSize()),
           found < 4 ? kFound[found] : "UNKNOWN");
  append(out, text);
}

// Lets a chunk that begins in one buffer go on in the next, for instance 3000 bytes from the first
// and 1000 from the second. There is room for just one such continuation: a further call returns
// DEDUP_RC_INTERNAL and leaves the chunk as it was.
int DataChunk::addData(unsigned char* data, uint32_t length, DataBuffer* buf) {
  if (part2.bufP != nullptr || part2.length != 0) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: cannot add any data - the second part is full\n",
             "DataChunk::addData");
    return DEDUP_RC_INTERNAL;
  }
  part2.dataP = data;
  part2.length = length;
  part2.bufP = buf;
  return 0;
}

namespace {

// Returns a reference to the thread's own pointer, so that setDigest can fill it and
// ddReleaseChunkDigest can empty it. No lock is needed, as no two threads share a digest object
// through it.
std::unique_ptr<Digest>& chunkDigestOfThread() {
  thread_local std::unique_ptr<Digest> own;
  return own;
}

}  // namespace

// Affects the calling thread only, so it has to be called on the thread that computed the digests.
// A later setDigest there simply makes a new object.
void ddReleaseChunkDigest() { chunkDigestOfThread().reset(); }

// Feeds part1 and then part2 into one SHA-1 run, so a chunk split over two buffers gets the same
// digest as the same bytes in one piece. Empty parts are skipped.
int DataChunk::setDigest() {
  static const char* const fn = "DataChunk::setDigest";
  int rc = 0;
  if (instrObj.isOn()) {
    instrObj.beginCategory(instrDedupDigest);
    instrObj.beginCategory(instrAPIDedupDigest);
  }
  // One digest object per thread, made at its first chunk and started anew for each.
  std::unique_ptr<Digest>& own = chunkDigestOfThread();
  if (!own) {
    // The constructor gives its result through rc, so an object can exist and still be unusable.
    // It is dropped in that case, and the next chunk tries again with a new one.
    own.reset(new (std::nothrow) Digest(cryptoDigestSHA1, rc));
    if (!own) rc = RC_NO_MEMORY;
    if (rc != 0) {
      own.reset();
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: could not create a new digest, rc = %d\n", fn, rc);
    }
  }
  if (rc == 0) {
    Digest& d = *own;
    if ((rc = d.DigestInit()) != 0) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: could not initialize a new digest context, rc = %d\n", fn, rc);
    } else if ((part1.length && (rc = d.DigestData(part1.dataP, part1.length)) != 0) ||
               (part2.length && (rc = d.DigestData(part2.dataP, part2.length)) != 0)) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: DigestData failed, rc = %d\n", fn, rc);
    } else {
      // The member is written only after every step returned 0. On failure it keeps its earlier
      // content, so callers must check the result before using the digest.
      cryptoDigestValue v;
      rc = d.DigestFinal(&v);
      if (rc == 0) memcpy(digest, v.value, sizeof digest);
    }
  }
  // Closed in the reverse order of opening. Failures above fall through to this point rather than
  // returning early, so the timing categories are ended for them as well.
  if (instrObj.isOn()) {
    instrObj.endCategory(instrAPIDedupDigest);
    instrObj.endCategory(instrDedupDigest);
  }
  if (rc != 0) TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "Failure %d generating digest for buffer\n", rc);
  return rc;
}

void DataChunk::GetDigest(unsigned char (&out)[DEDUPDB_SHA_LEN]) const { memcpy(out, digest, sizeof out); }

// Writes two upper-case digits per byte, high half first: 0xA7 gives index 10, 'A', then 7, '7'.
// out needs 2 * 20 + 1 = 41 bytes.
void DataChunk::GetDigestStr(char* out) const {
  static const char* const hex = "0123456789ABCDEF";
  for (unsigned i = 0; i < DEDUPDB_SHA_LEN; i++) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  out[2 * DEDUPDB_SHA_LEN] = '\0';
}

// Orders by digest, then chunk size, then pool name: with equal digests, size 4096 sorts before
// 8192 whatever the pools are. Sequence and AddTime are not compared, so two records of the same
// chunk stored at different times count as equal.
dsCompare_t ddSearchOnEntry(void* a, void* b) {
  const auto* x = static_cast<const DedupDBEntryRecord_s*>(a);
  const auto* y = static_cast<const DedupDBEntryRecord_s*>(b);
  const int d = memcmp(x->Digest, y->Digest, DEDUPDB_SHA_LEN);
  if (d != 0) return d > 0 ? DS_CMP_GREATER : DS_CMP_LESS;
  if (x->ChunkSize != y->ChunkSize) return x->ChunkSize > y->ChunkSize ? DS_CMP_GREATER : DS_CMP_LESS;
  // Bounded by the field's length, so a name that fills all 32 bytes without a terminator is still
  // compared correctly.
  const int p = strncmp(x->StoragePoolName, y->StoragePoolName, DEDUPDB_POOL_LEN);
  if (p != 0) return p > 0 ? DS_CMP_GREATER : DS_CMP_LESS;
  return DS_CMP_EQUAL;
}
