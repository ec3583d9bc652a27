// The deduplication object: its session beside the parent, the buffer pool, chunking
// with the boundary finder, and the look-up of each chunk in the transaction's table,
// the local cache and on the server.  DedupMT (dedupmt.cpp) runs the chunking on a
// thread.
#include "common/dedup/dedup.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/curesp.h"
#include "common/dedup/dedupint.h"
#include "common/mem/zormem.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/svc/instr.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"


namespace {

// Cuts a stream of data buffers into chunks where the Rabin finder sees a boundary, and marks
// chunks as known or new. createChunks feeds a buffer to the finder; endChunk or the flush branch
// digests a chunk, has SearchFor look it up and posts it to the output list, followed by the
// buffers it lets go. A chunk still open at a buffer's end waits in m_dataRemainderP. init must
// come first: it opens the server session, loads the chunking parameters and makes the buffer
// pool. Buffers leave the pool through getDataBuffer and come back through returnDataBuffer, which
// wakes a waiting caller.
uint32_t tableKey(const DedupDBEntryRecord_s* e) {
  uint32_t key;
  // Digest bytes 16 to 19, copied because the address may not be aligned for a uint32_t. Different
  // digests can share them, so FindEntry still compares the entries.
  memcpy(&key, e->Digest + 16, sizeof key);
  return key;
}

// One exchange with the server, timed in both of its instrumentation categories.
class ServerQueryTime {
 public:
  // The answer of isOn is kept for the destructor, so switching instrumentation in between cannot
  // leave a category begun but not ended.
  ServerQueryTime() : on_(instrObj.isOn()) {
    if (!on_) return;
    instrObj.beginCategory(instrQueryServerDedup);
    instrObj.beginCategory(instrAPIQueryServerDedup);
  }
  ~ServerQueryTime() {
    if (!on_) return;
    instrObj.endCategory(instrAPIQueryServerDedup);
    instrObj.endCategory(instrQueryServerDedup);
  }
  ServerQueryTime(const ServerQueryTime&) = delete;
  ServerQueryTime& operator=(const ServerQueryTime&) = delete;

 private:
  const bool on_;
};

}  // namespace

// ---- Dedup ------------------------------------------------------------------------

Dedup::Dedup() { RabinReset(&m_fpCtl); }

// The remainder chunk points at pool buffers, so it goes before the pool does.
Dedup::~Dedup() {
  clearTxnChunkList();
  delete m_dataRemainderP;
  m_dataRemainderP = nullptr;
  deleteDedupSession();
  deleteBufferPool();
}

void Dedup::deleteDedupSession() {
  if (m_dedupSessP == nullptr) return;
  m_dedupSessP->sessClose();
  m_dedupSessP->sessTerminate();
  delete_SessionObject(m_dedupSessP);
  m_dedupSessP = nullptr;
}

// Opens a second session from the parent's clone data plus a few settings of its own. m_dedupSessP
// is set on success alone; until then the error paths release the new session themselves.
int Dedup::CreateDedupSession(void* apiAnchor) {
  static const char* const fn = "Dedup::CreateDedupSession";
  traceEnter(fn);
  auto* parent = dynamic_cast<SessionObject*>(parentSessP);
  sessCloneData* clone = parent ? parent->sessExtractCloneData() : nullptr;
  if (clone == nullptr) return traceExit(fn, RC_NO_MEMORY);
  Sess_o* s = new_SessionObject(parentSessP->sessGetOptions(), 1);
  auto* so = dynamic_cast<SessionObject*>(s);
  if (so == nullptr) {
    if (s) delete_SessionObject(s);
    sessClearCloneDataPwd(clone);
    free(clone);
    return traceExit(fn, RC_NO_MEMORY);
  }
  so->sessCopyCloneData(clone);
  // Comes before free, here and on the error path above, so that the password is not left in freed
  // memory.
  sessClearCloneDataPwd(clone);
  free(clone);
  so->sessSetBool(SESS_ATTR_CLONED, true);
  so->sessSetBool(SESS_ATTR_NO_PSWD_RETRY, true);
  so->sessSetBool(SESS_ATTR_SEND_PARENT_AFFINITY, true);
  so->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_GENERAL);
  for (int a : {7, 8, 5}) {
    const char* text = parent->sessGetString(a);
    if (text) so->sessSetString(a, text);
  }
  so->sessSetApiAnchor(apiAnchor);
  // Tested before CheckSession, so this error path just deletes the object; a failure of
  // CheckSession also closes and terminates the session.
  const uint32_t parentAffinityID = parent->sessGetUint32(SESS_ATTR_PARENT_AFFINITY);
  if (parentAffinityID == 0) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: parentAffinityID == 0,  rc %d\n", fn, DEDUP_RC_INTERNAL);
    delete_SessionObject(s);
    return traceExit(fn, DEDUP_RC_INTERNAL);
  }
  so->sessSetUint32(SESS_ATTR_PARENT_AFFINITY, parentAffinityID);
  const int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: CheckSession failed, rc %d\n", fn, rc);
    s->sessClose();
    s->sessTerminate();
    delete_SessionObject(s);
    return traceExit(fn, rc);
  }
  m_dedupSessP = s;
  return traceExit(fn, 0);
}

// Puts the finder at the start of a chunk and hands it the tier settings again. The members it
// reads are filled by init, so init sets them before its own call.
void Dedup::resetFinder() {
  RabinReset(&m_fpCtl);
  RabinSetTiers(tier2FileSizeMB, rabinMaskT2, minChunkSizeT2, maxChunkSizeT2, tier3FileSizeMB, rabinMaskT3,
                minChunkSizeT3, maxChunkSizeT3);
}

int Dedup::init(Sess_o* parentSess, void* apiAnchor) {
  static const char* const fn = "Dedup::init";
  traceEnter(fn);
  parentSessP = parentSess;
  int rc = CreateDedupSession(apiAnchor);
  if (rc != 0) return traceExit(fn, rc);
  // Not null here: CreateDedupSession makes the same cast and fails when it gives null.
  auto* p = dynamic_cast<SessionObject*>(parentSess);
  rabinMask = p->sessGetUint64(SESS_ATTR_RABIN_MASK);
  minFileSize = p->sessGetUint32(SESS_ATTR_MIN_FILE_SIZE);
  minChunkSize = p->sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE);
  maxChunkSize = p->sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE);
  maxDedupTxnSize = p->sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE);
  rabinMaskT2 = p->sessGetUint64(SESS_ATTR_RABIN_MASK_T2);
  tier2FileSizeMB = p->sessGetUint32(SESS_ATTR_TIER2_FILE_SIZE_MB);
  minChunkSizeT2 = p->sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T2);
  maxChunkSizeT2 = p->sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T2);
  rabinMaskT3 = p->sessGetUint64(SESS_ATTR_RABIN_MASK_T3);
  tier3FileSizeMB = p->sessGetUint32(SESS_ATTR_TIER3_FILE_SIZE_MB);
  minChunkSizeT3 = p->sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T3);
  maxChunkSizeT3 = p->sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T3);
  TRACE_VA(TR_DEDUP, trSrcFile, __LINE__,
           "Received the deduplication parameters from the server:\n  fpMask          : %08x%08x\n"
           "  minFileSize     : %u\n  minChunkSize    : %u\n  maxChunkSize    : %u\n"
           "  fpMaskT2        : %08x%08x\n  tier2FileSizeMB : %u\n  minChunkSizeT2  : %u\n"
           "  maxChunkSizeT2  : %u\n  fpMaskT3        : %08x%08x\n  tier3FileSizeMB : %u\n"
           "  minChunkSizeT3  : %u\n  maxChunkSizeT3  : %u\n",
           static_cast<unsigned>(rabinMask >> 32), static_cast<unsigned>(rabinMask), minFileSize, minChunkSize,
           maxChunkSize, static_cast<unsigned>(rabinMaskT2 >> 32), static_cast<unsigned>(rabinMaskT2),
           tier2FileSizeMB, minChunkSizeT2, maxChunkSizeT2, static_cast<unsigned>(rabinMaskT3 >> 32),
           static_cast<unsigned>(rabinMaskT3), tier3FileSizeMB, minChunkSizeT3, maxChunkSizeT3);
  RabinInit(rabinMask, minChunkSize, maxChunkSize);
  resetFinder();
  // A pool from an earlier init is kept and reused, while the remainder and the totals start
  // afresh.
  rc = createBufferPool();
  if (rc != 0) return traceExit(fn, rc);
  delete m_dataRemainderP;
  m_dataRemainderP = nullptr;
  m_totalChunks = 0;
  m_totalNewChunks = 0;
  return traceExit(fn, 0);
}

int Dedup::setRabinMask(uint64_t fileSize) { return RabinSetMask(&m_fpCtl, fileSize); }

// ---- Buffer pool ------------------------------------------------------------------

int Dedup::createBufferPool() {
  std::lock_guard<std::mutex> g(m_poolMutex);
  if (m_poolReady) return 0;
  for (int i = 0; i < DEDUP_NUM_BUFFERS; i++) {
    // Handles run from 1, so handle h sits in slot h - 1, which returnDataBuffer relies on. The
    // data areas are allocated later, at a buffer's first use.
    m_dataBuffersP[i] = new (std::nothrow) DataBuffer(i + 1);
    if (m_dataBuffersP[i] == nullptr) return RC_NO_MEMORY;
  }
  m_numBuffers = DEDUP_NUM_BUFFERS;
  m_numFreeBuffers = DEDUP_NUM_BUFFERS;
  m_poolReady = true;
  return 0;
}

void Dedup::deleteBufferPool() {
  std::lock_guard<std::mutex> g(m_poolMutex);
  for (int i = 0; i < DEDUP_NUM_BUFFERS; i++) {
    DataBuffer* b = m_dataBuffersP[i];
    if (b == nullptr || b->handle < 1 || b->handle > DEDUP_NUM_BUFFERS) {
      // Empty slots are normal when the pool was not completed, so they are traced just for a pool
      // that was ready.
      if (m_poolReady)
        TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: ERROR m_dataBuffersP[%u] is NULL\n", "Dedup::~Dedup",
                 static_cast<unsigned>(i));
    }
    delete b;
    m_dataBuffersP[i] = nullptr;
  }
  m_poolReady = false;
  m_numFreeBuffers = 0;
}

int Dedup::getDataBuffer(DataBuffer** out, uint32_t bufferSize) {
  static const char* const fn = "Dedup::getDataBuffer";
  // No place for the buffer, or no pool yet: refused rather than a null written through.
  if (out == nullptr) return RC_INVALID_PARM;
  *out = nullptr;
  std::unique_lock<std::mutex> g(m_poolMutex);
  if (!m_poolReady) return DEDUP_RC_INTERNAL;
  // Tested again after waking, since a wakeup can be spurious or another thread can take the
  // buffer first. Some other thread has to return a buffer, or the wait does not end.
  while (m_numFreeBuffers == 0) {
    TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s:  in cond wait : numFreeBlocks=%u\n", fn,
             static_cast<unsigned>(m_numFreeBuffers));
    m_poolCond.wait(g);
  }
  for (int i = 0; i < m_numBuffers; i++) {
    DataBuffer* b = m_dataBuffersP[i];
    if (b == nullptr || b->busy) continue;
    if (b->dataP == nullptr) {
      // A request for 0 bytes allocates 1, because a null from a zero-size allocation would look
      // like lack of memory.
      b->dataP = static_cast<unsigned char*>(zorMalloc(bufferSize ? bufferSize : 1, trSrcFile, __LINE__));
      if (b->dataP == nullptr) return RC_NO_MEMORY;
      m_bufferSize[i] = bufferSize;
    } else if (m_bufferSize[i] < bufferSize) {
      // A larger request than the area allocated at first use gets a larger area: the
      // caller would otherwise write past the smaller one.
      void* bigger = zorMalloc(bufferSize, trSrcFile, __LINE__);
      // The old area is freed after this test, so a failure leaves the buffer usable at its old
      // size. Nothing is copied, as a free buffer holds no data worth keeping.
      if (bigger == nullptr) return RC_NO_MEMORY;
      zorFree(b->dataP, trSrcFile, __LINE__);
      b->dataP = static_cast<unsigned char*>(bigger);
      m_bufferSize[i] = bufferSize;
    }
    b->busy = 1;
    b->bytesInBuff = 0;
    m_numFreeBuffers--;
    *out = b;
    return 0;
  }
  // The count promised a free buffer but no slot has one: count and busy flags disagree.
  TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: no free handles found \n", fn);
  return DEDUP_RC_INTERNAL;
}

int Dedup::returnDataBuffer(DataBuffer* buf) {
  static const char* const fn = "Dedup::returnDataBuffer";
  if (buf == nullptr) return RC_INVALID_PARM;
  {
    std::lock_guard<std::mutex> g(m_poolMutex);
    const int h = buf->handle;
    DataBuffer* own = h >= 1 && h <= DEDUP_NUM_BUFFERS ? m_dataBuffersP[h - 1] : nullptr;
    // A buffer given back twice is refused: it would count one free buffer too many.
    if (own == nullptr || own != buf || own->dataP != buf->dataP || !own->busy) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: unexpected error input %p not equal block %p for handle %d\n", fn,
               static_cast<void*>(buf), static_cast<void*>(own), h);
      return DEDUP_RC_INTERNAL;
    }
    // Flag and count change together under the lock. The data area stays with the buffer, so its
    // next user need not allocate unless it asks for more.
    own->busy = 0;
    m_numFreeBuffers++;
  }
  m_poolCond.notify_one();
  return 0;
}

// ---- Chunking -------------------------------------------------------------------

int Dedup::PostObj(QueueObj* obj, LinkedList_t* list) {
  if (obj == nullptr) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: queueObjP cannot be NULL\n", "Dedup::PostObj");
    return RC_INVALID_PARM;
  }
  if (list == nullptr) return RC_INVALID_PARM;
  // Added at the end, because createChunks relies on the order in which chunks, buffers and the
  // flush object are posted. On failure the object still belongs to the caller.
  return list->llInsertAtBottom(list, obj) ? 0 : RC_NO_MEMORY;
}

// The chunk data[0..k) ends: the remainder completed (its part-1 buffer remembered) or a
// new chunk; digested, looked up and put out, then the buffer it lets go.
int Dedup::endChunk(DataBuffer* buf, unsigned char* data, uint32_t k, LinkedList_t* out) {
  DataChunk* chunk;
  DataBuffer* part1Buf = nullptr;
  int rc = 0;
  if (m_dataRemainderP) {
    chunk = m_dataRemainderP;
    if (chunk->part1.bufP == nullptr) return DEDUP_RC_INTERNAL;
    // On failure the chunk stays in m_dataRemainderP, which still owns it. Once that is cleared on
    // the next line, the error path below has to delete it.
    if ((rc = chunk->addData(data, k, buf)) != 0) return rc;
    m_dataRemainderP = nullptr;
    part1Buf = chunk->part1.bufP;
  } else {
    chunk = new (std::nothrow) DataChunk(data, k, buf);
    if (chunk == nullptr) return RC_NO_MEMORY;
  }
  // The order matters: the look-up reads the digest, and posting comes last because the list then
  // holds the chunk. A failure in one of the three thus leaves it ours to delete.
  if ((rc = chunk->setDigest()) != 0 || (rc = SearchFor(buf->stgPoolName, chunk)) != 0 ||
      (rc = PostObj(chunk, out)) != 0) {
    delete chunk;
    return rc;
  }
  resetFinder();
  // The part-1 buffer follows its chunk, so a reader in list order meets the chunk while the
  // buffer still holds its bytes. The current buffer is left to createChunks, which may find more
  // chunks in it.
  return part1Buf ? PostObj(part1Buf, out) : 0;
}

// Say buffer A has 100 bytes and no boundary: they become the remainder and A is held back. In a
// 100-byte buffer B a boundary at 40 completes a chunk of 140, and the list gets that chunk, then
// A. If the other 60 bytes of B have no boundary, they become the next remainder and B waits in
// turn.
int Dedup::createChunks(QueueObj* obj, LinkedList_t* out) {
  static const char* const fn = "Dedup::createChunks";
  if (obj == nullptr) return RC_INVALID_PARM;
  traceQueueObj(obj);
  uint32_t numChunks = 0;
  int rc = 0;
  if (obj->type == QOBJ_DATA_BUFFER) {
    auto* buf = static_cast<DataBuffer*>(obj);
    unsigned char* data = buf->dataP;
    uint32_t left = buf->bytesInBuff;
    while (left > 0) {
      int32_t found = 0;
      uint32_t offset = 0;
      int frc = RabinLocateFP(&m_fpCtl, data, static_cast<int32_t>(left), &found, &offset);
      // Code 1 means too little data for a boundary. It is treated as none found, and the bytes
      // join the remainder.
      if (frc == 1) {
        TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: Resetting TOO_SMALL error, bytesLeft: %d\n", fn,
                 static_cast<int>(left));
        found = 0;
      } else if (frc != 0) {
        return traceExit(fn, DEDUP_RC_FINGERPRINT);
      }
      uint32_t consumed;
      // An offset of 0 would not advance the loop, and one past left would make left wrap around;
      // both are treated as no boundary.
      if (found && offset > 0 && offset <= left) {
        if ((rc = endChunk(buf, data, offset, out)) != 0) return traceExit(fn, rc);
        numChunks++;
        consumed = offset;
      } else {
        if (m_dataRemainderP) {
          if ((rc = m_dataRemainderP->addData(data, left, buf)) != 0) return traceExit(fn, rc);
        } else {
          m_dataRemainderP = new (std::nothrow) DataChunk(data, left, buf);
          if (m_dataRemainderP == nullptr) return traceExit(fn, RC_NO_MEMORY);
        }
        consumed = left;
      }
      data += consumed;
      left -= consumed;
    }
    // A buffer whose tail the remainder holds goes out after the chunk that ends later.
    if (m_dataRemainderP == nullptr && (rc = PostObj(buf, out)) != 0) return traceExit(fn, rc);
  } else if (obj->type == QOBJ_FLUSH) {
    auto* fl = static_cast<FlushObj*>(obj);
    // Done without a remainder too, so that data after the flush starts a new chunk.
    resetFinder();
    if (DataChunk* chunk = m_dataRemainderP) {
      // Cleared first: the error paths below delete the chunk, and the destructor would otherwise
      // delete it again.
      m_dataRemainderP = nullptr;
      if ((rc = chunk->setDigest()) != 0 || (rc = SearchFor(fl->stgPoolName, chunk)) != 0) {
        delete chunk;
        return traceExit(fn, rc);
      }
      numChunks++;
      DataBuffer* b1 = chunk->part1.bufP;
      DataBuffer* b2 = chunk->part2.bufP;
      if ((rc = PostObj(chunk, out)) != 0) {
        delete chunk;
        return traceExit(fn, rc);
      }
      if (b1 == nullptr) return traceExit(fn, DEDUP_RC_INTERNAL);
      if ((rc = PostObj(b1, out)) != 0) return traceExit(fn, rc);
      // When both parts lie in one buffer it is posted once, since returnDataBuffer refuses a
      // second return.
      if (b2 && b2 != b1 && (rc = PostObj(b2, out)) != 0) return traceExit(fn, rc);
    }
    // The flush object goes behind the chunk and buffers it closes off. As this is the last step
    // that can fail, a nonzero code tells flush that it still owns the object.
    if ((rc = PostObj(obj, out)) != 0) return traceExit(fn, rc);
  } else {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: unexpected object %p type %d\n", fn, static_cast<void*>(obj),
             obj->type);
    return traceExit(fn, DEDUP_RC_INTERNAL);
  }
  TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__,
           "%s: Finished processing dataBufferP = %p, num chunks = %u, total num chunks %u %u, total new chunks %u %u\n",
           fn, static_cast<void*>(obj), numChunks, static_cast<unsigned>(m_totalChunks >> 32),
           static_cast<unsigned>(m_totalChunks), static_cast<unsigned>(m_totalNewChunks >> 32),
           static_cast<unsigned>(m_totalNewChunks));
  return 0;
}

// Ends the open chunk without a boundary. The look-up then uses the pool name of the flush object,
// not that of a buffer.
int Dedup::flush(char* stgPoolName, LinkedList_t* chunkOutList) {
  auto* fl = new (std::nothrow) FlushObj(stgPoolName);
  if (fl == nullptr) return RC_NO_MEMORY;
  const int rc = createChunks(fl, chunkOutList);
  // On success the flush object is in the output; otherwise it is still ours.
  if (rc != 0) delete fl;
  return rc;
}

// ---- Look-up --------------------------------------------------------------------

int Dedup::SearchFor(char* stgPoolName, DataChunk* chunk) {
  static const char* const fn = "Dedup::SearchFor";
  if (chunk == nullptr) return RC_INVALID_PARM;
  DedupDBEntryRecord_s e;
  DedupDB::InitEntry(stgPoolName, chunk->digest, chunk->totalSize(), &e);
  if (TR_DEDUPDETAIL) {
    char key[DEDUPDB_KEY_LEN + 16];
    DedupDB::FormatKey(e.StoragePoolName, e.Digest, e.ChunkSize, key);
    TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "Dedup::SearchFor(): looking for %s\n", key);
  }
  // The transaction's table is asked first, then the local cache, then the server. If a chunk that
  // neither cache nor server knows comes three times in one transaction, the first look-up gives
  // DEDUP_FOUND_NO and the others DEDUP_FOUND_TXN, so m_totalChunks grows by 3 and
  // m_totalNewChunks by 1.
  m_totalChunks++;
  if (!m_txnChunkTable.empty() && FindEntry(&e) == 0) {
    chunk->found = DEDUP_FOUND_TXN;
    return 0;
  }
  bool inserted = false;
  if (DedupDBP != nullptr) {
    if (instrObj.isOn()) {
      instrObj.beginCategory(instrQueryDedupCache);
      instrObj.beginCategory(instrAPIQueryDedupCache);
    }
    const int known = DedupDBP->QueryEntry(&e);
    if (instrObj.isOn()) {
      instrObj.endCategory(instrAPIQueryDedupCache);
      instrObj.endCategory(instrQueryDedupCache);
    }
    if (known) {
      // A cache hit is not entered in the transaction's table, so a repeat of the chunk asks the
      // cache again.
      chunk->found = DEDUP_FOUND_CACHE;
      return 0;
    }
    // With a cache the entry goes in before the server is asked, without one after the answer;
    // inserted keeps it from going in twice.
    int rc = InsertEntryIntoTxnChunkTable(&e);
    if (rc != 0) return rc;
    inserted = true;
  }
  if (m_dedupSessP == nullptr) return DEDUP_RC_INTERNAL;
  int known = 0;
  int rc = 0;
  {
    // Covers the request and its response, and ends with this block.
    ServerQueryTime timed;
    rc = cuDedupChunkQry(m_dedupSessP, chunk->digest, DEDUPDB_SHA_LEN, chunk->totalSize(), e.StoragePoolName);
    if (rc == 0) {
      unsigned char sha[DEDUPDB_SHA_LEN] = {};
      uint32_t length = 0;
      rc = cuGetDedupChunkQryResp(m_dedupSessP, sha, sizeof sha, &length, &known);
    }
  }
  if (rc != 0) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: the chunk query failed, rc = %d\n", fn, rc);
    return rc;
  }
  if (known) {
    chunk->found = DEDUP_FOUND_SERVER;
  } else {
    m_totalNewChunks++;
    chunk->found = DEDUP_FOUND_NO;
  }
  if (inserted) return 0;
  DedupDB::InitEntry(stgPoolName, chunk->digest, chunk->totalSize(), &e);  // a new add time
  return InsertEntryIntoTxnChunkTable(&e);
}

// Returns 0 when an equal entry is in the table and 2 when not. Entries that share the four key
// bytes are compared one by one up to the first match.
int Dedup::FindEntry(DedupDBEntryRecord_s* entry) {
  static const char* const fn = "Dedup::FindEntry";
  if (entry == nullptr) return RC_INVALID_PARM;
  const auto range = m_txnChunkTable.equal_range(tableKey(entry));
  bool bFound = false;
  if (range.first == range.second) {
    TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: Not found in the chunk table\n", fn);
  } else {
    for (auto it = range.first; it != range.second && !bFound; ++it) {
      bFound = ddSearchOnEntry(it->second, entry) == DS_CMP_EQUAL;
      TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, bFound ? "%s: Found in the bucket\n"
                                                           : "%s: Not found in the bucket, next...\n", fn);
    }
    if (bFound) TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: Found in the chunk table\n", fn);
  }
  TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: bFound %d\n", fn, bFound ? 1 : 0);
  return bFound ? 0 : 2;
}

// The table owns a copy, since SearchFor passes a record on its stack. clearTxnChunkList frees the
// copy, or this method does when the table cannot take it.
int Dedup::InsertEntryIntoTxnChunkTable(DedupDBEntryRecord_s* entry) {
  static const char* const fn = "Dedup::InsertEntryIntoTxnChunkTable";
  if (entry == nullptr) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: newEntryP cannot be NULL failed\n", fn);
    return RC_INVALID_PARM;
  }
  auto* copy = static_cast<DedupDBEntryRecord_s*>(zorMalloc(sizeof(DedupDBEntryRecord_s), trSrcFile, __LINE__));
  if (copy == nullptr) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: zorMalloc failed\n", fn);
    return RC_NO_MEMORY;
  }
  memcpy(copy, entry, sizeof *copy);
  try {
    m_txnChunkTable.emplace(tableKey(copy), copy);
  } catch (const std::bad_alloc&) {
    zorFree(copy, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  return 0;
}

// The table holds plain pointers, so the records are freed before it is emptied. Afterwards a
// repeated chunk is looked up in the cache or on the server again.
void Dedup::clearTxnChunkList() {
  for (auto& kv : m_txnChunkTable) zorFree(kv.second, trSrcFile, __LINE__);
  m_txnChunkTable.clear();
}
