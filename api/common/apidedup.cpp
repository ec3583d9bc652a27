// Deduplicated object data: the caller's data goes into the deduplication object's data
// buffers; each full buffer, and the last part at the end, is cut into chunks that are
// looked up, and every chunk goes out as a reference to one the server holds, or with its
// data, plain or compressed.  The stream ends with the MD5 of all the object's data.
#include "api/common/apidedup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "api/common/apianchor.h"
#include "api/common/apiget.h"
#include "api/common/apisend.h"
#include "api/common/apisendinfo.h"
#include "api/common/apibind.h"
#include "api/zorapirc.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cudata.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/frame/cuverb.h"
#include "common/dedup/dedup.h"
#include "common/dedup/dedupdb.h"
#include "common/enc/digest.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

enum : uint32_t { CHUNK_COMPRESS_MIN = 2048, DEDUP_HDR_LEN = 21 };

bool large(Sess_o* s) { return s->sessGetBool(SESS_ATTR_LARGE_BUFFERS); }
uint32_t hdrLen(Sess_o* s) { return large(s) ? 12 : 4; }

// Total size of a data verb: DISKBUFFSIZE kilobytes, held to the session's verb size (a
// larger one would write past the verb buffer) and to at least 1 KB (a verb with no room
// for data would never finish a chunk's send).
uint32_t verbSize(Sess_o* s, const DSDATA* ds) {
  const uint32_t most = large(s) ? VB_MAX_LEN_LARGE : VB_MAX_LEN - 4;
  uint32_t v = ds->optP && ds->optP->diskBuffSize ? ds->optP->diskBuffSize * 1024u : most;
  if (v > most) v = most;
  if (v < 1024) v = 1024;
  return v;
}

// The handle whose objects this thread sends (one handle is used by one thread at a time).
thread_local DSDATA* tSender = nullptr;

int sendData(Sess_o* s, unsigned char* v, uint32_t dataBytes) {
  if (dataBytes == 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Empty data verb return it do not send to server\n");
    s->sessRetBuffer(v);
    return 0;
  }
  if (tSender) return apiSendDataVerb(tSender, v, dataBytes);
  return cuSendData(s, v, dataBytes + hdrLen(s));
}

// The header verb: 0x80, the header with client deduplication, the data framing.
// The header verb's body: DEDUP_HDR_LEN bytes at d.
void headerBody(unsigned char* d, uint8_t compressType) {
  const unsigned char head[DEDUP_HDR_LEN] = {0x80, 5, static_cast<unsigned char>(compressType ? 3 : 0), 0, 0x29, 0,
                                             0, 0, 0, 0, 1, 0x02, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  memcpy(d, head, sizeof head);
}

int sendHeader(Sess_o* s, uint8_t compressType) {
  unsigned char* v = s->sessGetBufferP();
  if (!v) return RC_SESSION_GONE;
  headerBody(v + hdrLen(s), compressType);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Sending header only verb with %d bytes\n", DEDUP_HDR_LEN);
  return sendData(s, v, DEDUP_HDR_LEN);
}

// A chunk's data, plain: each segment in verbs of at most the data-verb size.
int sendPlain(Sess_o* s, uint32_t room, const DataSegment& seg, apiSendInfo* si) {
  uint32_t done = 0;
  while (done < seg.length) {
    unsigned char* v = s->sessGetBufferP();
    if (!v) return RC_SESSION_GONE;
    const uint32_t n = std::min(room, seg.length - done);
    memcpy(v + hdrLen(s), seg.dataP + done, n);
    const int rc = sendData(s, v, n);
    if (rc != 0) return rc;
    done += n;
    si->dedupTotal += n;
  }
  return 0;
}

// A chunk's data, compressed: one stream over both segments, a new compressor per chunk.
int sendSegments(Sess_o* s, uint32_t room, const DataSegment& first, const DataSegment& second, apiSendInfo* si);

int sendCompressed(Sess_o* s, uint32_t room, const DataChunk* ch, apiSendInfo* si) {
  return sendSegments(s, room, ch->part1, ch->part2, si);
}

int sendSegments(Sess_o* s, uint32_t room, const DataSegment& first, const DataSegment& second, apiSendInfo* si) {
  cmCompress_t* cm = cmNewCompression();
  if (!cm) return ZOR_RC_COMPRESS_FAILED;
  int rc = cm->cmInitCompress(cm, 12);
  if (rc != 0) {
    cmDeleteCompression(cm);
    return rc == ZOR_RC_NO_MEMORY ? ZOR_RC_COMPRESS_FAILED : rc;
  }
  const DataSegment* segs[2] = {&first, &second};
  int seg = 0;
  bool ending = false;
  unsigned char* v = nullptr;
  for (;;) {
    if (!v && !(v = s->sessGetBufferP())) {
      rc = RC_SESSION_GONE;
      break;
    }
    uint32_t act = 0;
    int32_t status = 0;
    const unsigned char* in = ending ? nullptr : segs[seg]->dataP;
    const uint32_t inLen = ending ? 0 : segs[seg]->length;
    const int c = cm->cmCompressData(cm, in, inLen, v + hdrLen(s), room, &act, &status);
    if (c != 0 && c != ZOR_RC_FINISHED) {
      rc = c;
      break;
    }
    if (status == CM_NEED_INPUT) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "CM_NEED_INPUT bFinshed %d thisDataSize %d \n", ending ? 1 : 0,
               static_cast<int>(inLen));
      si->dedupTotal += segs[seg]->length;
      if (seg == 0 && second.length) seg = 1;
      else ending = true;
      continue;
    }
    if (status == CM_FINISHED || c == ZOR_RC_FINISHED) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "CM_FINISHED bFinshed %d \n", ending ? 1 : 0);
      if (act) {
        si->totalSent += act;
        rc = sendData(s, v, act);
        v = nullptr;
      }
      break;
    }
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "CM_OUTPUT_FULL Sending buffer %p\n", static_cast<void*>(v));
    si->totalSent += act;
    rc = sendData(s, v, act);
    v = nullptr;
    if (rc != 0) break;
  }
  if (v) s->sessRetBuffer(v);
  cmDeleteCompression(cm);
  return rc;
}

// The opening of the deduplicated stream, once per object: the data marker and the
// header verb.
int sendPrefix(Sess_o* s, apiSendInfo* si, uint8_t compressType) {
  if (si->prefixDone) return 0;
  int rc;
  if (s->sessTestFuncMap(SESS_FUNC_STREAM_PROTOCOL) && !TEST_DISABLE_STREAM_PROTOCOL.on) {
    sendMarkerState sm{};
    sm.enabled = 1;
    sm.sendDataMarker = 1;
    if ((rc = cuSendMarker(s, nullptr, &sm)) != 0) return rc;
  }
  if ((rc = sendHeader(s, compressType)) != 0) return rc;
  si->prefixDone = 1;
  return 0;
}

int sendChunk(Sess_o* s, DSDATA* ds, apiSendInfo* si, uint8_t compressType, DataChunk* ch) {
  int rc;
  if ((rc = sendPrefix(s, si, compressType)) != 0) return rc;
  unsigned char digest[DEDUPDB_SHA_LEN];
  ch->GetDigest(digest);
  const uint32_t size = ch->totalSize();
  if (ch->found != DEDUP_FOUND_NO && !TEST_SENDDUPLICATECHUNKS.on) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Continuing to next data chunk\n");
    return cuDistDedupChunk(s, digest, DEDUPDB_SHA_LEN, size, 0, 0, ch->found);
  }
  bool squeeze = compressType != 0;
  if (size <= CHUNK_COMPRESS_MIN) {
    if (squeeze) TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "The chunk is too small for compression, size = %d\n",
                          static_cast<int>(size));
    squeeze = false;
  }
  if ((rc = cuDistDedupChunk(s, digest, DEDUPDB_SHA_LEN, size, squeeze ? 1 : 0, 1, ch->found)) != 0) return rc;
  const uint32_t room = verbSize(s, ds) - hdrLen(s);
  // Compressed data fills the whole data-verb size behind the header, held to the
  // session's largest verb.
  if (squeeze)
    return sendCompressed(s, std::min(verbSize(s, ds), (large(s) ? VB_MAX_LEN_LARGE : VB_MAX_LEN) - hdrLen(s)), ch, si);
  rc = sendPlain(s, room, ch->part1, si);
  if (rc == 0 && ch->part2.length) rc = sendPlain(s, room, ch->part2, si);
  return rc;
}

// The list's items in order; every data buffer goes back to the pool, failure or not.
// After an earlier failure (failed) nothing more is sent.
int walk(Sess_o* s, DSDATA* ds, apiSendInfo* si, uint8_t compressType, LinkedList_t* list, int failed) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  int rc = failed;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* q = static_cast<QueueObj*>(list->llGetData(list, n));
    if (!q) continue;
    switch (q->type) {
      case QOBJ_DATA_BUFFER:
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Releasing buffers...\n");
        st->dd->returnDataBuffer(static_cast<DataBuffer*>(q));
        break;
      case QOBJ_FLUSH:
        delete q;
        break;
      case QOBJ_DATA_CHUNK:
        if (rc == 0) rc = sendChunk(s, ds, si, compressType, static_cast<DataChunk*>(q));
        delete q;
        break;
      default:
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Unexpected chunk %p, type %d\n", static_cast<void*>(q), q->type);
        delete q;
        if (rc == 0) rc = -1;
    }
  }
  return rc;
}

}  // namespace

int apiDedupOpen(DSDATA* ds, void* anchor) {
  if (ds->dedupP) return 0;
  auto* st = static_cast<apiDedup*>(calloc(1, sizeof(apiDedup)));
  if (!st) return ZOR_RC_NO_MEMORY;
  st->dd = new (std::nothrow) Dedup();
  if (!st->dd) {
    free(st);
    return ZOR_RC_NO_MEMORY;
  }
  const int rc = st->dd->init(ds->sessP, anchor);
  if (rc != 0) {
    delete st->dd;
    free(st);
    return rc;
  }
  // A chunk spans at most two buffers: a buffer holds the largest chunk of any tier.
  st->bufSize = std::max({st->dd->maxChunkSize, st->dd->maxChunkSizeT2, st->dd->maxChunkSizeT3, 262144u});
  ds->dedupP = st;
  return 0;
}

namespace {

std::mutex gCacheMu;
DedupDB* (*gCacheAlloc)() = nullptr;

// A catalogue message into the error log.
void logCatalogue(unsigned num) {
  char* text = nullptr;
  nlLogsprintf(&text, num);
  if (text) {
    LogMsg(text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

// The process's deduplication cache, made at the first handle that wants one: 0, or
// 102 when it cannot be made.  A cache that does not initialise is done without.
int openCache(DSDATA* ds, const char* who) {
  clientOptions* o = ds->optP;
  if (!o || !o->enableDedupCache) return 0;
  std::lock_guard<std::mutex> g(gCacheMu);
  if (DedupDBP) return 0;
  auto* db = gCacheAlloc ? gCacheAlloc() : new (std::nothrow) DedupDB();
  if (!db) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s failed to initialize DedupDB.\n", who);
    return ZOR_RC_NO_MEMORY;
  }
  Sess_o* s = ds->sessP;
  const char* dir = o->dedupCachePath[0] ? o->dedupCachePath : o->clientDir;
  const char* server = s->sessGetString(SESS_ATTR_SERVER_NAME);
  const char* node = s->sessGetString(SESS_ATTR_ASNODE);
  if (!node || !node[0]) node = s->sessGetString(SESS_ATTR_NODENAME);
  const int rc = db->Initialize(dir, server ? server : "", node ? node : "", o->dedupCacheSize);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: DedupDBInit failed rc = %d\n", who, rc);
    delete db;
    return 0;
  }
  DedupDBP = db;
  return 0;
}

}  // namespace

void apiDedupSetCacheAllocator(DedupDB* (*alloc)()) { gCacheAlloc = alloc; }

void apiDedupReleaseCache() {
  std::lock_guard<std::mutex> g(gCacheMu);
  if (!DedupDBP) return;
  if (DedupDBP->IsOpen()) DedupDBP->Close();
  delete DedupDBP;
  DedupDBP = nullptr;
}

int apiDedupSetUp(DSDATA* ds, void* anchor, const char* who, int* allowed) {
  *allowed = 1;
  if (ds->dedupP) return 0;
  if (ds->sessP->sessGetUint8(SESS_ATTR_DIST_DEDUP) == 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: node not allowed for Client dedup set option to false\n", who);
    if (ds->optP) ds->optP->deduplication = 0;
    *allowed = 0;
    return 0;
  }
  const int rc = apiDedupOpen(ds, anchor);
  if (rc == ZOR_RC_NO_MEMORY) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s failed to initialize DedupObj.\n", who);
  if (rc != 0) return rc;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: client side data deduplication initialization\n", who);
  return openCache(ds, who);
}

int apiDedupTxnOutcome(DSDATA* ds, int committed, uint16_t reason) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  if (!st || !ds->optP || !ds->optP->deduplication) return 0;
  std::lock_guard<std::mutex> g(gCacheMu);
  if (committed) {
    if (DedupDBP) {
      DedupDBP->updateDedupDB(st->dd->txnChunkTable());
      DedupDBP->CheckDbSize();
    }
  } else if (reason == 254 || reason == 255 || reason == 257) {
    // The server refused chunks the cache names: the chunks of this transaction are
    // forgotten, and the cache cannot be trusted.
    st->dd->clearTxnChunkList();
    if (!DedupDBP) return 0;
    const int rc = DedupDBP->Reset();
    if (rc != 0) {
      TRACE_VA(TR_DEDUPDB, trSrcFile, __LINE__, "kvtEndTxnEx: DedupDBP->Reset failed, rc = %d\n", rc);
      return rc;
    }
    logCatalogue(7900);
  }
  return 0;
}

int apiDedupAppChunk(DSDATA* ds, apiSendInfo* si, const unsigned char* sha, uint32_t size, uint8_t chunkFlag,
                     int sendData, const unsigned char* data) {
  Sess_o* s = ds->sessP;
  tSender = ds;
  struct Clear {
    ~Clear() { tSender = nullptr; }
  } clear;
  const uint8_t compressType = si->sendObj->compressType;
  const bool opening = !si->prefixDone;
  int rc = sendPrefix(s, si, compressType);
  if (rc != 0) return rc;
  if (opening) {
    // The test copy of the stream starts with the header verb's body.
    unsigned char head[DEDUP_HDR_LEN];
    headerBody(head, compressType);
    apiBufferCopied(ds, head, DEDUP_HDR_LEN);
  }
  // Without the deduplication function the chunk verb answers -72.
  unsigned char digest[DEDUPDB_SHA_LEN];
  memcpy(digest, sha, sizeof digest);
  const bool squeeze = compressType != 0;
  if ((rc = cuDistDedupChunk(s, digest, DEDUPDB_SHA_LEN, size, squeeze ? 1 : 0, sendData ? 1 : 0, chunkFlag)) != 0)
    return rc;
  if (sendData && size > 0) {
    DataSegment seg, none;
    seg.dataP = const_cast<unsigned char*>(data);
    seg.length = size;
    const uint32_t room = verbSize(s, ds) - hdrLen(s);
    rc = squeeze ? sendSegments(s, room, seg, none, si) : sendPlain(s, room, seg, si);
    if (rc != 0) return rc;
  }
  si->totalRead += size;
  return 0;
}

void apiReleaseDedup(DSDATA* ds) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  if (!st) return;
  if (st->curDataBuf) st->dd->returnDataBuffer(st->curDataBuf);
  delete st->dd;
  free(st);
  ds->dedupP = nullptr;
  // The chunks were cut on the caller's thread: its digest goes while the crypto library is loaded.
  ddReleaseChunkDigest();
}

void apiDedupTxnEnd(DSDATA* ds) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  if (st) st->dd->clearTxnChunkList();
}

int apiDedupStartObject(DSDATA* ds, apiSendInfo* si, uint64_t size) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  if (!st) return ZOR_RC_UNEXPECTED;
  if (st->curDataBuf) {
    st->dd->returnDataBuffer(st->curDataBuf);
    st->curDataBuf = nullptr;
  }
  int rc = st->dd->setRabinMask(size);
  if (rc != 0) return rc;
  si->digest = new (std::nothrow) Digest(cryptoDigestMD5, rc);
  if (!si->digest) return ZOR_RC_NO_MEMORY;
  if (rc == 0) rc = si->digest->DigestInit();
  if (rc != 0) {
    delete si->digest;
    si->digest = nullptr;
  }
  return rc;
}

void apiDedupEndObject(DSDATA* ds, apiSendInfo* si) {
  delete si->digest;
  si->digest = nullptr;
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  if (st && st->curDataBuf) {
    st->dd->returnDataBuffer(st->curDataBuf);
    st->curDataBuf = nullptr;
  }
}

int DedupRead(Sess_o* sess, const unsigned char* data, uint32_t len, uint32_t* taken, DSDATA* ds,
              uint8_t compressType) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  *taken = 0;
  if (!st || !si) return ZOR_RC_UNEXPECTED;
  if (!data) {
    const int rc = DedupObjSend(sess, ds, compressType, 1);
    st->curDataBuf = nullptr;
    return rc;
  }
  while (len > 0) {
    if (!st->curDataBuf) {
      int rc = st->dd->getDataBuffer(&st->curDataBuf, st->bufSize);
      if (rc != 0) return rc;
      st->bufLeft = st->bufSize;
      st->bufPos = st->curDataBuf->dataP;
    }
    const uint32_t n = std::min(len, st->bufLeft);
    memcpy(st->bufPos, data, n);
    data += n;
    len -= n;
    *taken += n;
    si->totalRead += n;
    st->bufLeft -= n;
    st->bufPos += n;
    if (st->bufLeft == 0) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Calling DistDedupObjSend with buffer %p\n",
               static_cast<void*>(st->curDataBuf));
      const int rc = DedupObjSend(sess, ds, compressType, 0);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int DedupObjSend(Sess_o* sess, DSDATA* ds, uint8_t compressType, int last) {
  auto* st = static_cast<apiDedup*>(ds->dedupP);
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (!st || !si) return ZOR_RC_UNEXPECTED;
  // The chunks go to the storage pool of the copy group the object is bound to.
  const auto* bind = static_cast<const apiBindInfo*>(ds->bindInfo);
  char stgPool[sizeof bind->cgDestination];
  snprintf(stgPool, sizeof stgPool, "%s", bind && bind->hasCG ? bind->cgDestination : "");
  tSender = ds;
  struct Clear {
    ~Clear() { tSender = nullptr; }
  } clear;
  // Items are owned by the walk, never by the list.
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  if (!list) return ZOR_RC_NO_MEMORY;
  int rc = 0;
  if (st->curDataBuf && st->bufLeft != st->bufSize) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "DistDedupObjSend:  queuing a %s buffer bytesletft %d\n",
             st->bufLeft ? "PARTIAL" : "FULL", static_cast<int>(st->bufLeft));
    DataBuffer* b = st->curDataBuf;
    b->sequence = ++st->bufSeq;
    b->bytesInBuff = st->bufSize - st->bufLeft;
    b->setStgPoolName(stgPool);
    if (si->digest && (rc = si->digest->DigestData(b->dataP, b->bytesInBuff)) != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to digest data at %x, len = %d \n",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(b->dataP)), static_cast<int>(b->bytesInBuff));
    } else {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Inserting dedupFunction %d sequence %d\n", 1, b->sequence);
      st->curDataBuf = nullptr;
      rc = st->dd->createChunks(b, list);
      if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to create chunks rc %d\n", rc);
    }
  }
  unsigned char md5[16] = {0};
  if (rc == 0 && last) {
    if (st->curDataBuf) {
      st->dd->returnDataBuffer(st->curDataBuf);
      st->curDataBuf = nullptr;
    }
    if (si->appChunks || !si->digest) {
      memcpy(md5, MD5CHUNKPROTOCOL, 16);
    } else {
      cryptoDigestValue d;
      rc = si->digest->DigestFinal(&d);
      if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to finalize digest %x\n", rc);
      else memcpy(md5, d.value, 16);
    }
    delete si->digest;
    si->digest = nullptr;
    if (rc == 0 && TR_DEDUP) {
      char hex[33];
      for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", md5[i]);
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "End-to-end MD5: %s\n", hex);
    }
    if (rc == 0) {
      rc = st->dd->flush(stgPool, list);
      if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to create chunks rc %d\n", rc);
    }
  }
  rc = walk(sess, ds, si, compressType, list, rc);
  delete_LinkedList(list);
  if (rc == 0 && last) rc = cuSendEndDataStream(sess, md5, 16);
  return rc;
}
