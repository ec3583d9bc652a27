// Deduplicated object data: the handle's deduplication object and its buffer being
// filled, and the sending of an object's data as chunks the server holds or receives.
#pragma once

#include <cstdint>

struct DSDATA;
class Dedup;
class DataBuffer;
class Digest;
class Sess_o;
class DedupDB;
struct apiSendInfo;

// The handle's deduplication state (DSDATA::dedupP), made at its first deduplicated object.
struct apiDedup {
  Dedup* dd;
  DataBuffer* curDataBuf;  // the buffer being filled, or none
  uint32_t bufLeft;        // bytes still free in it
  unsigned char* bufPos;   // where the next byte goes
  int32_t bufSeq;          // sequence of the last buffer handed to chunking
  uint32_t bufSize;        // size of every data buffer
};

// The handle's state, made and opened on its session when absent: 0 or a code.
int apiDedupOpen(DSDATA* ds, void* anchor);
// The first-time deduplication set-up of a handle for the call who: when the session lets
// the node deduplicate, its state (apiDedupOpen) and, with ENABLEDEDUPCACHE, the process's
// cache; else the handle's DEDUPLICATION option is switched off and *allowed is 0.
int apiDedupSetUp(DSDATA* ds, void* anchor, const char* who, int* allowed);
// Tests only: how the process's cache is allocated (null: the ordinary way).
void apiDedupSetCacheAllocator(DedupDB* (*alloc)());
// The final clean-up of the process: the deduplication cache closed and released.
void apiDedupReleaseCache();
// The end of a transaction for the deduplication state and the cache: a committed one adds
// its chunks to the cache, one refused for its chunks (254, 255, 257) empties the cache.
// 0, or the code of a failed reset of the cache.
int apiDedupTxnOutcome(DSDATA* ds, int committed, uint16_t reason);
// One chunk the application cut itself: the stream's opening before the first, the chunk
// verb, and with data its bytes (plain, or compressed for a compressed object): 0 or a code.
int apiDedupAppChunk(DSDATA* ds, apiSendInfo* si, const unsigned char* sha, uint32_t size, uint8_t chunkFlag,
                     int sendData, const unsigned char* data);
// Releases the handle's state and its deduplication session.
void apiReleaseDedup(DSDATA* ds);
// Forgets the chunks of the handle's transaction (at every transaction end).
void apiDedupTxnEnd(DSDATA* ds);
// Prepares the handle's state for a new object of size bytes and gives si its digest: 0
// or a code.
int apiDedupStartObject(DSDATA* ds, apiSendInfo* si, uint64_t size);
// The object's digest and a partly filled buffer released.
void apiDedupEndObject(DSDATA* ds, apiSendInfo* si);

// Collects the caller's data into data buffers and sends each full one (data null: the
// end of the object's data): 0 or a code; *taken the bytes taken.
int DedupRead(Sess_o* sess, const unsigned char* data, uint32_t len, uint32_t* taken, DSDATA* ds,
              uint8_t compressType);
// Chunks the current buffer (and at the end the remainder) and sends every chunk as a
// reference or with its data; last sends the end of the stream with the digest.
int DedupObjSend(Sess_o* sess, DSDATA* ds, uint8_t compressType, int last);
