// Client-side deduplication: object data handed over in pooled data buffers comes back
// as content-defined chunks, each with its SHA-1 digest and where it is already known
// (this transaction, the local cache, the server).  DedupMT does the chunking on a
// thread of its own between an input and an output queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/dedup/dedupdb.h"
#include "common/thrd/mutex.h"
#include "common/ut/listsort.h"
#include "shared/dedup/rabin.h"

class Sess_o;
struct LinkedList_t;
struct fifoObject;

enum : int {
  DEDUP_RC_FINGERPRINT = 6301,  // the boundary finder failed
  DEDUP_RC_INTERNAL = 6302,     // internal inconsistency (also: no parent affinity id)
  DEDUP_NUM_BUFFERS = 10,
  DEDUP_STGPOOL_LEN = 32,
  DEDUP_TOSTRING_MAX = 2624,    // toString appends only below this
};

// Where a chunk is already known.
enum : uint8_t { DEDUP_FOUND_NO = 0, DEDUP_FOUND_TXN = 1, DEDUP_FOUND_CACHE = 2, DEDUP_FOUND_SERVER = 3 };

enum : int32_t { QOBJ_DATA_CHUNK = 0, QOBJ_DATA_BUFFER = 1, QOBJ_FLUSH = 2, QOBJ_SHUTDOWN = 3 };

// What travels through the queues.
class QueueObj {
 public:
  explicit QueueObj(int32_t type);
  virtual ~QueueObj();
  QueueObj(const QueueObj&) = delete;
  QueueObj& operator=(const QueueObj&) = delete;
  // Appends this object's description to out (a buffer of DEDUP_TOSTRING_MAX bytes).
  virtual void toString(char* out);
  int32_t type;
};
const char* QueueObjTypeName(int32_t type);

// The end of one object's data.
class FlushObj : public QueueObj {
 public:
  explicit FlushObj(const char* stgPoolName);
  char stgPoolName[DEDUP_STGPOOL_LEN];
};

// One buffer of the pool; the caller sets sequence, bytesInBuff and stgPoolName.
class DataBuffer : public QueueObj {
 public:
  explicit DataBuffer(int32_t handle);
  ~DataBuffer() override;
  void toString(char* out) override;
  void setStgPoolName(const char* name);
  char stgPoolName[DEDUP_STGPOOL_LEN] = {};
  int32_t busy = 0;
  int32_t sequence = 0;
  unsigned char* dataP = nullptr;  // allocated at first use, owned
  uint32_t bytesInBuff = 0;
  int32_t handle;                  // 1 to 10
};

struct DataSegment {
  unsigned char* dataP = nullptr;
  uint32_t length = 0;
  DataBuffer* bufP = nullptr;
};

// A chunk: at most two parts of pooled buffers, never a copy of them.
class DataChunk : public QueueObj {
 public:
  DataChunk(unsigned char* data, uint32_t length, DataBuffer* buf);
  void toString(char* out) override;
  // SHA-1 over part 1 then part 2; 0 or the digest service's code.
  int setDigest();
  void GetDigest(unsigned char (&out)[DEDUPDB_SHA_LEN]) const;
  // 40 upper-case hexadecimal digits and a terminating zero (41 bytes).
  void GetDigestStr(char* out) const;
  // Sets part 2; 6302 when it is already set.
  int addData(unsigned char* data, uint32_t length, DataBuffer* buf);
  uint32_t totalSize() const { return part1.length + part2.length; }
  DataSegment part1;
  DataSegment part2;
  uint8_t found = DEDUP_FOUND_NO;
  unsigned char digest[DEDUPDB_SHA_LEN] = {};
};

// Releases the calling thread's chunk digest while the crypto library is still loaded: a
// thread that chunked on its own (the API's caller) calls it before the library goes.
void ddReleaseChunkDigest();

// 0 equal, 1 a greater, 2 a smaller: digests bytewise, then lengths, then pool names.
dsCompare_t ddSearchOnEntry(void* a, void* b);

class Dedup {
 public:
  Dedup();
  virtual int PostObj(QueueObj* obj, LinkedList_t* list);
  virtual ~Dedup();
  Dedup(const Dedup&) = delete;
  Dedup& operator=(const Dedup&) = delete;

  // Opens the deduplication session on parentSess, takes the server's parameters and
  // prepares the boundary finder and the buffer pool.
  int init(Sess_o* parentSess, void* apiAnchor);
  // The boundary finder's tier for the next object (before its first buffer).
  int setRabinMask(uint64_t fileSize);
  // A free buffer of at least bufferSize bytes (waits while none is free).
  int getDataBuffer(DataBuffer** out, uint32_t bufferSize);
  int returnDataBuffer(DataBuffer* buf);
  // Buffers free at this moment (a consumer takes output when none is).
  int getNumFreeBuffers() {
    std::lock_guard<std::mutex> g(m_poolMutex);
    return m_numFreeBuffers;
  }
  // Processes one data buffer or flush object; outputs go through PostObj.
  int createChunks(QueueObj* obj, LinkedList_t* chunkOutList);
  // Ends the current object.
  int flush(char* stgPoolName, LinkedList_t* chunkOutList);
  int SearchFor(char* stgPoolName, DataChunk* chunk);
  // 0 found, 2 not found.
  int FindEntry(DedupDBEntryRecord_s* entry);
  int InsertEntryIntoTxnChunkTable(DedupDBEntryRecord_s* entry);
  void clearTxnChunkList();
  // Opens and signs on the deduplication session beside the parent.
  int CreateDedupSession(void* apiAnchor);

  DedupTxnChunkTable_t& txnChunkTable() { return m_txnChunkTable; }
  Sess_o* dedupSession() const { return m_dedupSessP; }
  uint64_t totalChunks() const { return m_totalChunks; }
  uint64_t totalNewChunks() const { return m_totalNewChunks; }

  uint64_t rabinMask = 0;
  uint32_t minChunkSize = 0;
  uint32_t maxChunkSize = 0;
  uint32_t minFileSize = 0;
  uint64_t maxDedupTxnSize = 0;
  uint64_t rabinMaskT2 = 0;
  uint32_t minChunkSizeT2 = 0;
  uint32_t maxChunkSizeT2 = 0;
  uint32_t tier2FileSizeMB = 0;
  uint64_t rabinMaskT3 = 0;
  uint32_t minChunkSizeT3 = 0;
  uint32_t maxChunkSizeT3 = 0;
  uint32_t tier3FileSizeMB = 0;

 protected:
  // The boundary finder starts anew, with the object's tier table.
  void resetFinder();
  // The chunk data[0..k) of buf ends: digested, looked up and put out, with the earlier
  // buffer whose last chunk it is.
  int endChunk(DataBuffer* buf, unsigned char* data, uint32_t k, LinkedList_t* out);
  int createBufferPool();
  void deleteBufferPool();
  void deleteDedupSession();

  _FingerPrintCtlDesc m_fpCtl = {};
  Sess_o* parentSessP = nullptr;
  Sess_o* m_dedupSessP = nullptr;  // owned
  DataBuffer* m_dataBuffersP[DEDUP_NUM_BUFFERS] = {};
  uint32_t m_bufferSize[DEDUP_NUM_BUFFERS] = {};  // bytes of each allocated data area
  int32_t m_numBuffers = DEDUP_NUM_BUFFERS;
  int32_t m_numFreeBuffers = 0;
  std::mutex m_poolMutex;
  std::condition_variable m_poolCond;
  bool m_poolReady = false;
  DataChunk* m_dataRemainderP = nullptr;
  uint64_t m_totalChunks = 0;
  uint64_t m_totalNewChunks = 0;
  DedupTxnChunkTable_t m_txnChunkTable;
};

class DedupMT : public Dedup {
 public:
  DedupMT() = default;
  ~DedupMT() override;
  int PostObj(QueueObj* obj, LinkedList_t* list) override;

  // Dedup::init without an API anchor, then the queues and the chunking thread.
  int init(Sess_o* session);
  // Hands a data buffer, flush or shutdown object to the thread; m_rc once it failed.
  int postInQueueObj(QueueObj* obj);
  int flush(char* stgPoolName);
  int getOutQueueNumObj();
  int getInQueueNumObj();
  // The first output object, not removed (null when none).
  QueueObj* getFirstOutQueueObj();
  // Waits for and removes the next output object.
  int getNextOutQueueObj(QueueObj** out);
  // Stops the thread and empties the output queue.
  void shutdownDedupThread();
  int dedupThread();
  int rc() const { return __atomic_load_n(&m_rc, __ATOMIC_ACQUIRE); }

 private:
  int GetNextInQueueObj(QueueObj** out);
  void setRc(int rc);

  int32_t m_rc = 0;
  fifoObject* m_inQueueP = nullptr;
  fifoObject* m_outQueueP = nullptr;
  conditionBundle m_threadStartupWaitCb = {};
  conditionBundle m_threadShutdownWaitCb = {};
  bool m_haveBundles = false;
  int32_t m_bDedupStarted = 0;
};

void* callDedupThread(void* arg);
