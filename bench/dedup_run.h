// Feeding a file through DedupMT as the backup engine does, shared by the deduplication
// benchmarks: one pass that only collects the chunks (the transaction table, for the
// cache), and the pass the benchmarks time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/dedup/dedup.h"

namespace deduprun {

// Feeds the whole file through d, chunks into the pool's name: the chunks seen and how
// many of them the cache knew, or -1 on a failure.  keepTable leaves the transaction's
// chunk table for the caller (to fill the cache from it).
inline long long RunDedup(DedupMT& d, const std::string& file, uint64_t fileSize, const char* pool,
                          uint64_t* cached, bool keepTable = false) {
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  d.setRabinMask(fileSize);
  long long chunks = 0;
  *cached = 0;
  bool eof = false, flushed = false;
  std::string poolName = pool;
  for (;;) {
    if (!flushed) {
      if (!eof && d.getOutQueueNumObj() == 0 && d.getNumFreeBuffers() > 0) {
        DataBuffer* b = nullptr;
        if (d.getDataBuffer(&b, d.maxChunkSize) != 0) break;
        const ssize_t n = read(fd, b->dataP, d.maxChunkSize);
        if (n <= 0) {
          eof = true;
          d.returnDataBuffer(b);
        } else {
          b->bytesInBuff = static_cast<uint32_t>(n);
          b->setStgPoolName(pool);
          if (d.postInQueueObj(b) != 0) break;
          continue;
        }
      }
      if (eof) {
        if (d.flush(poolName.data()) != 0) break;
        flushed = true;
      }
    }
    if (d.rc() != 0) break;
    QueueObj* o = nullptr;
    if (d.getNextOutQueueObj(&o) != 0) break;
    if (o->type == QOBJ_DATA_CHUNK) {
      chunks++;
      if (static_cast<DataChunk*>(o)->found == DEDUP_FOUND_CACHE) ++*cached;
      delete o;
    } else if (o->type == QOBJ_DATA_BUFFER) {
      d.returnDataBuffer(static_cast<DataBuffer*>(o));
    } else {
      const bool end = o->type == QOBJ_FLUSH;
      delete o;
      close(fd);
      if (!keepTable) d.clearTxnChunkList();
      return end ? chunks : -1;
    }
  }
  close(fd);
  return -1;
}

// Puts every chunk of the file into the process's cache (DedupDBP): one pass without the
// cache asks the server about each chunk, and its table fills the cache.  The chunk
// count, or -1.
inline long long FillCache(DedupMT& d, const std::string& file, uint64_t fileSize, const char* pool) {
  DedupDB* keep = DedupDBP;
  DedupDBP = nullptr;  // no cache: every chunk enters the table
  uint64_t cached = 0;
  const long long n = RunDedup(d, file, fileSize, pool, &cached, true);
  DedupDBP = keep;
  if (n < 0 || !keep) return -1;
  keep->updateDedupDB(d.txnChunkTable());
  d.clearTxnChunkList();
  return n;
}

}  // namespace deduprun
