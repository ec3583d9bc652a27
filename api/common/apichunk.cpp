// Chunks an application cut itself: whether the server (or the transaction, or the local
// cache) holds a chunk already, and an object's data sent chunk by chunk, each as a
// reference or with its bytes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "api/common/apianchor.h"
#include "api/common/apidedup.h"
#include "api/common/apisend.h"
#include "api/zorapi.h"
#include "common/dedup/dedup.h"
#include "common/opt/optstore.h"
#include "common/ut/trace.h"

namespace {

int16_t leave(const char* name, int16_t rc) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

const char* shaName(uint8_t t) { return t == ZOR_SHA_TYPE_SHA1_160BIT ? "ZOR_SHA_TYPE_SHA1_160BIT" : "UNKNOWN"; }

void hex(const unsigned char* sha, char (&out)[2 * ZOR_SHA1_LENGTH + 1]) {
  out[0] = '\0';
  if (!sha) return;
  for (int i = 0; i < ZOR_SHA1_LENGTH; ++i) snprintf(out + 2 * i, 3, "%02X", sha[i]);
}

// The entry trace of a chunk call; pool receives the storage pool's name, cut at its field.
template <class In>
void traceEntry(const char* name, const In* in, char (&pool)[sizeof In::stgPoolName]) {
  char digest[2 * ZOR_SHA1_LENGTH + 1];
  hex(in->shaValue, digest);
  snprintf(pool, sizeof pool, "%.*s", static_cast<int>(strnlen(in->stgPoolName, sizeof pool - 1)), in->stgPoolName);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "%s ENTRY : zorHandle=%d \nSHAType >%s<\nSHAValue >%s<\nchunkSize >%d< \nStgPoolName >%s<\n", name,
           static_cast<int>(in->zorHandle), shaName(in->shaType), digest, static_cast<int>(in->chunkSize),
           pool[0] ? pool : "NULL");
}

bool dedupOn(const DSDATA* ds) { return ds->optP && ds->optP->deduplication; }

}  // namespace

extern "C" {

int16_t zorQueryChunk(zorQueryChunkIn_t* in, zorQueryChunkOut_t* out) {
  const char* name = "zorQueryChunk";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  char pool[sizeof in->stgPoolName];
  traceEntry(name, in, pool);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->zorHandle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  if (!dedupOn(ds)) return leave(name, -1);
  if ((rc = anRunStateMachine(a, EV_QUERY_CHUNK)) != 0) return leave(name, rc);
  if (!in->shaValue) return leave(name, ZOR_RC_NULL_PARM);
  int allowed = 1;
  if ((rc = static_cast<int16_t>(apiDedupSetUp(ds, a, name, &allowed))) != 0) return leave(name, rc);
  // A node the server does not let deduplicate has nothing to search.
  if (!allowed) return leave(name, -1);
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  // The chunk record: its size and digest, no data.
  std::unique_ptr<DataChunk> chunk(new (std::nothrow) DataChunk(nullptr, in->chunkSize, nullptr));
  if (!chunk) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQueryChunk: dsCreate(dataChunkP) failed\n");
    return leave(name, ZOR_RC_NO_MEMORY);
  }
  memcpy(chunk->digest, in->shaValue, ZOR_SHA1_LENGTH);
  if ((rc = static_cast<int16_t>(st->dd->SearchFor(pool, chunk.get()))) != 0) return leave(name, rc);
  out->found = chunk->found != DEDUP_FOUND_NO ? 1 : 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQueryChunk: chunk is %s found value is %d\n",
           out->found ? "FOUND" : "NOT FOUND", chunk->found);
  return leave(name, anFinishStateMachine(a));
}

int16_t zorSendChunk(zorSendChunkIn_t* in) {
  const char* name = "zorSendChunk";
  // No record (or, below, no digest) to read: reading it would crash.
  if (!in) return leave(name, ZOR_RC_NULL_PARM);
  char pool[sizeof in->stgPoolName];
  traceEntry(name, in, pool);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->zorHandle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  apiSendInfo* obj = apiSendDedupObject(ds, true);
  if (!dedupOn(ds)) return leave(name, -1);
  if ((rc = anRunStateMachine(a, EV_SEND_CHUNK)) != 0) return leave(name, rc);
  if (!in->shaValue) return leave(name, ZOR_RC_NULL_PARM);
  int allowed = 1;
  if ((rc = static_cast<int16_t>(apiDedupSetUp(ds, a, name, &allowed))) != 0) return leave(name, rc);
  // The object's stream must be a deduplicated one: its attributes said so at its start.
  // Chunk verbs in a stream that is not would corrupt the object.
  if (!allowed || !obj) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendChunk: the object is not sent deduplicated\n");
    return leave(name, -1);
  }
  const unsigned char* data = nullptr;
  if (in->sendData) {
    // The chunk's bytes come from the caller's buffer: a missing or shorter one would be
    // read past its end (a crash, or foreign memory sent).
    const DataBlk* b = in->dataBlk;
    if (!b || !b->bufferPtr) return leave(name, ZOR_RC_NULL_DATABLK);
    if (b->bufferLen < in->chunkSize) return leave(name, ZOR_RC_BUFF_TOO_SMALL);
    data = reinterpret_cast<const unsigned char*>(b->bufferPtr);
  }
  rc = static_cast<int16_t>(
      apiDedupAppChunk(ds, obj, in->shaValue, in->chunkSize, in->chunkFlag, in->sendData ? 1 : 0, data));
  if (rc != 0) return leave(name, rc);
  return leave(name, anFinishStateMachine(a));
}

}  // extern "C"
