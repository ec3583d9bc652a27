/* Chunks the C test program cuts itself, with its own SHA-1 digests: each one asked for with
   zorQueryChunk and sent with zorSendChunk (with its data when the server lacks it), the
   object restored byte for byte; a chunk announced with a wrong digest.

   chunks good|wrong (compressed chunks, or plain ones of other bytes with one wrong digest) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>

#include "apiprog.h"

/* The object is 5 * 40000 = 200000 bytes, and all chunks have the same length. */
enum { CHUNK = 40000, CHUNKS = 5 };

/* The second term changes the pattern every 256 bytes, where the first one repeats: byteAt(0) is 0
   and byteAt(256) is 13. */
static unsigned char byteAt(size_t i) { return (unsigned char)((i * 7u + (i >> 8) * 13u) & 0xFF); }

static void sha1(const unsigned char* p, size_t n, unsigned char out[20]) {
  unsigned int len = 0;
  EVP_Digest(p, n, out, &len, EVP_sha1(), NULL);
}

/* Asks whether a chunk with this digest is already known. The output is cleared first, so found
   reads 0 if a refused call fills in nothing. */
static int16_t query(kvtUint32_t h, unsigned char* sha, uint32_t size, int* found) {
  zorQueryChunkIn_t in;
  zorQueryChunkOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.zorHandle = h;
  in.shaType = ZOR_SHA_TYPE_SHA1_160BIT;
  in.shaValue = sha;
  in.chunkSize = size;
  snprintf(in.stgPoolName, sizeof in.stgPoolName, "BACKUPPOOL");
  out.stVersion = 1;
  int16_t rc = zorQueryChunk(&in, &out);
  *found = out.found;
  return rc;
}

/* The data block is passed in either case; sendData decides whether the bytes go along or the
   chunk is only a reference to one already there. */
static int16_t sendChunk(kvtUint32_t h, unsigned char* sha, unsigned char* data, uint32_t size, int withData) {
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)data;
  blk.bufferLen = size;
  zorSendChunkIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = 1;
  in.zorHandle = h;
  in.shaType = ZOR_SHA_TYPE_SHA1_160BIT;
  in.shaValue = sha;
  in.chunkSize = size;
  snprintf(in.stgPoolName, sizeof in.stgPoolName, "BACKUPPOOL");
  in.sendData = withData ? bTrue : bFalse;
  in.dataBlk = &blk;
  return zorSendChunk(&in);
}

/* Only the argument "wrong" selects the second run; any other word, or none, gives the good one. */
int chunkOps(char** args, int n) {
  const int wrong = n > 0 && strcmp(args[0], "wrong") == 0;
  int16_t rc = setUpProcess(bFalse);
  kvtUint32_t h = 0;
  if (rc == 0) rc = startSession(&h);
  CHECK(rc == 0, "kvtInitEx", 0, rc);
  if (rc != 0) return 1;
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = "/apitest";
  reg.fsType = "APITYPE";
  rc = kvtRegisterFS(h, &reg);
  CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);

  /* The object: chunks 0 to 4, chunk 3 the same bytes as chunk 1. */
  const size_t size = (size_t)CHUNK * CHUNKS;
  unsigned char* data = malloc(size);
  /* The 17 shifts the pattern from offset 120000 on, so chunk 4 does not repeat chunk 1: it starts
     with byteAt(40017), chunk 1 with byteAt(40000). */
  for (size_t i = 0; i < size; ++i) data[i] = byteAt(i % (3 * CHUNK) + (i / (3 * CHUNK)) * 17);
  /* The second run's object has bytes of its own. */
  if (wrong)
    for (size_t i = 0; i < size; ++i) data[i] ^= 0x5A;
  /* Must follow every other change to the bytes and precede the digests, so that chunks 1 and 3
     are equal in data and in digest. */
  memcpy(data + 3 * CHUNK, data + 1 * CHUNK, CHUNK);
  unsigned char sha[CHUNKS][20];
  for (int c = 0; c < CHUNKS; ++c) sha[c][0] = 0, sha1(data + (size_t)c * CHUNK, CHUNK, sha[c]);

  int found = -1;
  /* No transaction or object is open yet, so both chunk calls must be refused. */
  rc = query(h, sha[0], CHUNK, &found);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "zorQueryChunk outside an object", 0, rc);
  rc = sendChunk(h, sha[0], data, CHUNK, 1);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "zorSendChunk outside an object", 0, rc);

  rc = kvtBeginTxn(h);
  CHECK(rc == 0, "kvtBeginTxn", 0, rc);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "/apitest");
  snprintf(name.hl, sizeof name.hl, "/chunks");
  snprintf(name.ll, sizeof name.ll, wrong ? "/wrong" : "/obj");
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  rc = kvtBindMC(h, &name, stBackup, &bind);
  CHECK(rc == 0, "kvtBindMC", 0, rc);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = (uint32_t)size;
  /* Compressed chunks the first time; the server checks the digests of plain ones. */
  attr.compressOw = wrong ? 2 : 1;
  rc = kvtSendObj(h, stBackup, NULL, &name, &attr, NULL);
  CHECK(rc == 0, "kvtSendObj", 0, rc);
  /* Changes the digest but not the data, so chunk 0 no longer matches what it is announced as. The
     query and the send still succeed; the mismatch comes out only at the end of the transaction. */
  if (wrong) sha[0][0] ^= 0xFF;
  int sentData = 0;
  for (int c = 0; c < CHUNKS && rc == 0; ++c) {
    /* Chunk 3 is found because chunk 1, with the same digest, went out two rounds earlier. The
       others must be unknown, so the run expects a server that does not hold them yet; the second
       run's altered bytes keep it apart from the first. */
    rc = query(h, sha[c], CHUNK, &found);
    char what[64];
    snprintf(what, sizeof what, "zorQueryChunk chunk %d found=%d", c, found);
    /* The repeated chunk is one of this transaction already. */
    CHECK(rc == 0 && found == (c == 3 ? 1 : 0), what, 0, rc);
    /* A found chunk is sent too, without its data, as the object needs all five in order. */
    rc = sendChunk(h, sha[c], data + (size_t)c * CHUNK, CHUNK, !found);
    snprintf(what, sizeof what, "zorSendChunk chunk %d %s", c, found ? "as a reference" : "with its data");
    CHECK(rc == 0, what, 0, rc);
    if (!found) ++sentData;
  }
  CHECK(sentData == CHUNKS - 1, "every chunk but the repeated one went with its data", 0, sentData);
  kvtEndSendObjExIn_t ein;
  kvtEndSendObjExOut_t eout;
  memset(&ein, 0, sizeof ein);
  memset(&eout, 0, sizeof eout);
  ein.stVersion = 1;
  ein.kvtHandle = h;
  eout.stVersion = kvtEndSendObjExOutVersion;
  rc = kvtEndSendObjEx(&ein, &eout);
  /* The total counts the whole object, 200000 bytes, although only four chunks, 160000 bytes, went
     with their data. */
  CHECK(rc == 0 && eout.objDeduplicated && eout.totalBytesSent.lo == size, "kvtEndSendObjEx", 0, rc);
  uint16_t reason = 0;
  /* The client votes to commit in both runs; in the second it is the server that turns this down,
     and nothing is restored. */
  rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  if (wrong) {
    CHECK(rc == 2302 && reason == 254, "a chunk with a wrong digest: the server refuses the transaction", 0, reason);
  } else {
    CHECK(rc == 0 && reason == 0, "kvtEndTxn", 0, rc);
    /* Restored whole: the query gives the id. */
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryBackupDataVersion;
    q.objName = &name;
    q.objState = ZOR_ACTIVE;
    static char rec[sizeof(kvtQryRespBackupData)];
    kvtQryRespBackupData* r = (kvtQryRespBackupData*)rec;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = rec;
    blk.bufferLen = sizeof rec;
    rc = kvtBeginQuery(h, qtKvtBackup, &q);
    /* Set before kvtGetNextQObj, which fills the same memory through blk. */
    r->stVersion = kvtQryRespBackupDataVersion;
    if (rc == 0) rc = kvtGetNextQObj(h, &blk);
    kvtEndQuery(h);
    CHECK(rc == ZOR_RC_MORE_DATA && r->clientDedup, "the object is stored deduplicated", 0, rc);
    dsStruct64_t id = r->objId;
    zorGetList list;
    memset(&list, 0, sizeof list);
    list.stVersion = 1;
    list.numObjId = 1;
    list.objId = &id;
    rc = kvtBeginGetData(h, bTrue, gtBackup, &list);
    unsigned char* got = malloc(size + 4096);
    size_t len = 0;
    DataBlk d;
    memset(&d, 0, sizeof d);
    d.stVersion = DataBlkVersion;
    d.bufferPtr = (char*)got;
    d.bufferLen = (uint32_t)(size + 4096);
    if (rc == 0) rc = kvtGetObj(h, &id, &d);
    while (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
      /* Added before the test for the end, because the finishing call may still bring bytes. Any
         other result leaves the loop and fails the check below. */
      len += d.numBytes;
      if (rc == ZOR_RC_FINISHED) break;
      d.bufferPtr = (char*)got + len;
      d.bufferLen = (uint32_t)(size + 4096 - len);
      rc = kvtGetData(h, &d);
    }
    /* Kept, as ending the object must succeed too for the restore to count. */
    const int16_t erc = kvtEndGetObj(h);
    kvtEndGetData(h);
    /* The length is compared before the bytes, so memcmp runs only when got holds a full object. */
    CHECK(rc == ZOR_RC_FINISHED && erc == 0 && len == size && memcmp(got, data, size) == 0,
          "the object restores byte for byte", 0, rc);
    printf("RESTORED %zu bytes rc=%d end=%d\n", len, rc, erc);
    free(got);
  }
  free(data);
  rc = kvtTerminate(h);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  kvtCleanUp(bFalse);
  printf("%s\n", gFailedFlag() ? "FAILED" : "PASSED");
  return gFailedFlag() ? 1 : 0;
}
