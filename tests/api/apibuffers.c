/* Library-owned buffers of the C test program: a handle with two buffers sends one
   object's data through them from two threads (a third request waits for a buffer the
   other thread sends), the refusals of the calls, and the object restored byte for byte
   on a session of its own.

   buffers */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "apiprog.h"

/* The object is 4 * 300000 = 1200000 bytes. One piece goes out in one buffer, so PIECE must not
   exceed ZOR_BUFFER_DATA_LENGTH. */
enum { PIECE = 300000, PIECES = 4 };

/* Opens a session in which the library owns the data buffers and lends them out. The two buffer
   fields are set after initRecords so that its values cannot replace them. */
static int16_t startBuffered(kvtUint32_t* handle, uint8_t buffers) {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  initRecords(&ver, &in, &out, gPassword, "APITEST");
  in.useKvtBuffers = bTrue;
  in.numKvtBuffers = buffers;
  return kvtInitEx(handle, &in, &out);
}

/* The expected byte at offset i of the whole object, used both to fill the buffers and to check
   the restore. The product alone repeats every 256 bytes; i >> 9 shifts it by one every 512, so
   piece(0) is 0, piece(512) is 1 and piece(300000) is 233. Pieces stored in the wrong order
   therefore show. */
static unsigned char piece(size_t i) { return (unsigned char)((i * 131u + (i >> 9)) & 0xFF); }

/* Shared by the main thread and the one that waits. While both run, only done is read, and
   atomically; the main thread reads the other fields after the join. */
struct waiter {
  kvtUint32_t handle;
  int16_t rc;
  uint8_t got;
  char* data;
  int done;
};

static void* third(void* arg) {
  struct waiter* w = arg;
  kvtRequestBufferIn_t in;
  kvtRequestBufferOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = kvtRequestBufferInVersion;
  in.kvtHandle = w->handle;
  w->rc = kvtRequestBuffer(&in, &out);
  w->got = out.kvtBufferHandle;
  w->data = out.dataPtr;
  /* Stored last, so that done is seen as 1 only when the result fields are filled in. */
  __atomic_store_n(&w->done, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* Asks for one buffer and blocks while none is free. The output record is cleared first, so a
   handle left from an earlier request cannot pass for a new one. */
static int16_t request(kvtUint32_t h, kvtRequestBufferOut_t* out) {
  kvtRequestBufferIn_t in;
  memset(&in, 0, sizeof in);
  memset(out, 0, sizeof *out);
  in.stVersion = kvtRequestBufferInVersion;
  in.kvtHandle = h;
  out->stVersion = kvtRequestBufferOutVersion;
  return kvtRequestBuffer(&in, out);
}

/* A lent buffer is named by its number and its data pointer together, and the two must belong to
   each other. Sending also gives the buffer back, so the caller must not write to it afterwards. */
static int16_t sendBuffer(kvtUint32_t h, uint8_t bh, char* data, uint32_t n) {
  kvtSendBufferDataIn_t in;
  kvtSendBufferDataOut_t out;
  memset(&in, 0, sizeof in);
  in.stVersion = kvtSendBufferDataInVersion;
  in.kvtHandle = h;
  in.kvtBufferHandle = bh;
  in.dataPtr = data;
  in.numBytes = n;
  out.stVersion = 1;
  return kvtSendBufferData(&in, &out);
}

/* Gives a buffer back without sending it. Backup uses it for an unused buffer, restore for each
   buffer it has read. */
static int16_t releaseBuffer(kvtUint32_t h, uint8_t bh, char* data) {
  kvtReleaseBufferIn_t in;
  kvtReleaseBufferOut_t out;
  memset(&in, 0, sizeof in);
  in.stVersion = kvtReleaseBufferInVersion;
  in.kvtHandle = h;
  in.kvtBufferHandle = bh;
  in.dataPtr = data;
  out.stVersion = 1;
  return kvtReleaseBuffer(&in, &out);
}

/* Binds the name and starts the object, leaving it open for the caller to fill and end. A failed
   bind returns before kvtSendObj. The estimate matters beyond its size: with 0, later buffer
   requests are refused. */
static int16_t beginObject(kvtUint32_t h, const char* ll, uint32_t estimate) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "/apitest");
  snprintf(name.hl, sizeof name.hl, "/buf");
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  int16_t rc = kvtBindMC(h, &name, stBackup, &bind);
  if (rc != 0) return rc;
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = estimate;
  return kvtSendObj(h, stBackup, NULL, &name, &attr, NULL);
}

/* Restores /apitest/buf/obj and compares it with the pieces: on a session of its own
   (handle 0) through kvtGetData, else on the buffered handle through kvtGetBufferData,
   each buffer given back once read. */
static int restoredWhole(kvtUint32_t buffered, size_t size) {
  /* From here on h is the session in use, whichever way it was obtained; buffered itself is kept
     to tell the two cases apart. The result is 1 for a complete match and 0 for anything else, a
     failed logon included. */
  kvtUint32_t h = buffered;
  int16_t rc = buffered ? 0 : startSession(&h);
  if (rc != 0) return 0;
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "/apitest");
  snprintf(name.hl, sizeof name.hl, "/buf");
  snprintf(name.ll, sizeof name.ll, "/obj");
  name.objType = ZOR_OBJ_FILE;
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
  /* r lies over rec, the buffer the next call fills, so the version must be in place before
     kvtGetNextQObj. */
  r->stVersion = kvtQryRespBackupDataVersion;
  if (rc == 0) rc = kvtGetNextQObj(h, &blk);
  /* Ends the query without touching rc, which still tells whether an object was found. */
  kvtEndQuery(h);
  int ok = 0;
  if (rc == ZOR_RC_MORE_DATA) {
    dsStruct64_t id = r->objId;
    zorGetList list;
    memset(&list, 0, sizeof list);
    list.stVersion = 1;
    list.numObjId = 1;
    list.objId = &id;
    rc = kvtBeginGetData(h, bTrue, gtBackup, &list);
    /* The extra 1024 bytes leave room for an object that comes back too long, so that it is
       noticed by its length. */
    unsigned char* got = malloc(size + 1024);
    size_t len = 0;
    DataBlk d;
    memset(&d, 0, sizeof d);
    d.stVersion = DataBlkVersion;
    d.bufferPtr = (char*)got;
    d.bufferLen = (uint32_t)(size + 1024);
    if (rc == 0 && buffered) {
      rc = kvtGetObj(h, &id, &d);
      CHECK(rc == 2046, "kvtGetObj with a data block in buffer mode", 0, rc);
      kvtEndGetData(h);
      /* The refused kvtGetObj is followed by a full end and a new begin, and only then is the
         object asked for without a data block. */
      rc = kvtBeginGetData(h, bTrue, gtBackup, &list);
      if (rc == 0) rc = kvtGetObj(h, &id, NULL);
      int buffers = 0;
      while (rc == ZOR_RC_MORE_DATA) {
        kvtGetBufferDataIn_t gin;
        kvtGetBufferDataOut_t gout;
        memset(&gin, 0, sizeof gin);
        memset(&gout, 0, sizeof gout);
        gin.stVersion = kvtGetBufferDataInVersion;
        gin.kvtHandle = h;
        gout.stVersion = kvtGetBufferDataOutVersion;
        rc = kvtGetBufferData(&gin, &gout);
        /* In this mode the end is a result of its own that brings no bytes, so the loop leaves
           before counting. The kvtGetData path below differs: there the finishing call can still
           carry data. */
        if (rc != ZOR_RC_MORE_DATA) break;
        ++buffers;
        /* Bytes beyond the array are not copied but still counted, so an object that is too long
           fails the length check instead of overrunning got. */
        if (len + gout.numBytes <= size + 1024) memcpy(got + len, gout.dataPtr, gout.numBytes);
        len += gout.numBytes;
        /* The copy has to come first, since a returned buffer may be filled again. A failed
           release replaces rc, which ends the loop and makes the restore count as failed. */
        int16_t rrc = releaseBuffer(h, gout.bufferIndex, gout.dataPtr);
        if (rrc != 0) rc = rrc;
      }
      printf("BUFFERS %d\n", buffers);
    } else if (rc == 0) {
      rc = kvtGetObj(h, &id, &d);
      while (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
        len += d.numBytes;
        if (rc == ZOR_RC_FINISHED) break;
        /* Each call writes behind what has arrived. After 500000 of the 1200000 bytes, the pointer
           stands at got + 500000 and 701024 bytes of room remain. */
        d.bufferPtr = (char*)got + len;
        d.bufferLen = (uint32_t)(size + 1024 - len);
        rc = kvtGetData(h, &d);
      }
    }
    kvtEndGetObj(h);
    kvtEndGetData(h);
    ok = rc == ZOR_RC_FINISHED && len == size;
    /* Compares with the generating function rather than a stored copy and stops at the first
       difference. */
    for (size_t i = 0; ok && i < size; ++i)
      if (got[i] != piece(i)) ok = 0;
    printf("RESTORED %zu bytes rc=%d\n", len, rc);
    free(got);
  }
  /* Only a session opened here is closed here; the buffered one stays with its caller. */
  if (!buffered) kvtTerminate(h);
  return ok;
}

int bufferOps(char** args, int n) {
  (void)args;
  (void)n;
  int16_t rc = setUpProcess(bTrue);
  CHECK(rc == 0, "kvtSetUp", 0, rc);
  kvtUint32_t h = 0;
  rc = startBuffered(&h, 2);
  CHECK(rc == 0, "kvtInitEx with two library-owned buffers", 0, rc);
  if (rc != 0) return 1;
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = "/apitest";
  reg.fsType = "APITYPE";
  rc = kvtRegisterFS(h, &reg);
  CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);

  kvtRequestBufferOut_t b1, b2;
  rc = request(h, &b1);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtRequestBuffer outside an object", 0, rc);
  rc = kvtBeginTxn(h);
  CHECK(rc == 0, "kvtBeginTxn", 0, rc);
  /* An object with no estimate can be opened and ended, but gets no buffer. It shares the
     transaction with the real object that follows. */
  rc = beginObject(h, "/empty", 0);
  CHECK(rc == 0, "kvtSendObj of an object without an estimate", 0, rc);
  rc = request(h, &b1);
  CHECK(rc == 2107, "kvtRequestBuffer for an object without an estimate", 0, rc);
  rc = kvtEndSendObj(h);
  CHECK(rc == 0, "kvtEndSendObj of the empty object", 0, rc);

  const size_t size = (size_t)PIECE * PIECES;
  rc = beginObject(h, "/obj", (uint32_t)size);
  CHECK(rc == 0, "kvtSendObj", 0, rc);
  /* Data of the caller's own is refused while the library lends the buffers. */
  char own[1] = {'x'};
  DataBlk db;
  memset(&db, 0, sizeof db);
  db.stVersion = DataBlkVersion;
  db.bufferPtr = own;
  db.bufferLen = 1;
  rc = kvtSendData(h, &db);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE && db.numBytes == 0, "kvtSendData in library-owned buffer mode", 0, rc);
  rc = request(h, &b1);
  CHECK(rc == 0 && b1.kvtBufferHandle == 1 && b1.bufferLen == ZOR_BUFFER_DATA_LENGTH, "kvtRequestBuffer first", 0,
        rc);
  rc = request(h, &b2);
  CHECK(rc == 0 && b2.kvtBufferHandle == 2, "kvtRequestBuffer second", 0, rc);
  /* A third request waits until a buffer comes back. */
  struct waiter w;
  memset(&w, 0, sizeof w);
  w.handle = h;
  pthread_t t;
  /* Started only once both buffers are lent, so this request cannot be met at once. */
  pthread_create(&t, NULL, third, &w);
  /* Gives the thread 0.3 seconds to reach the call; done still being 0 after that is taken as
     waiting. */
  usleep(300000);
  CHECK(__atomic_load_n(&w.done, __ATOMIC_SEQ_CST) == 0, "the third request waits", 0, 0);
  /* Refusals leave the buffers lent. */
  rc = sendBuffer(h, b1.kvtBufferHandle, b2.dataPtr, 10);
  CHECK(rc == 2042, "kvtSendBufferData with another buffer's data pointer", 0, rc);
  rc = sendBuffer(h, b1.kvtBufferHandle, b1.dataPtr, ZOR_BUFFER_DATA_LENGTH + 1);
  CHECK(rc == 2043, "kvtSendBufferData of one byte more than the buffer holds", 0, rc);
  for (size_t i = 0; i < PIECE; ++i) b1.dataPtr[i] = (char)piece(i);
  rc = sendBuffer(h, b1.kvtBufferHandle, b1.dataPtr, PIECE);
  CHECK(rc == 0, "kvtSendBufferData first piece", 0, rc);
  /* Comes after the first send, which frees buffer 1; joined any earlier, both threads would wait
     for good. The thread must receive number 1, as buffer 2 is still lent. */
  pthread_join(t, NULL);
  CHECK(w.rc == 0 && w.got == 1, "the waiting request gets the sent buffer", 0, w.rc);
  /* Offsets follow the order of sending, not the buffer number: this piece covers 300000 to
     599999. */
  for (size_t i = 0; i < PIECE; ++i) b2.dataPtr[i] = (char)piece(PIECE + i);
  rc = sendBuffer(h, b2.kvtBufferHandle, b2.dataPtr, PIECE);
  CHECK(rc == 0, "kvtSendBufferData second piece", 0, rc);
  /* The other thread requested this buffer, but the main thread fills and sends it, so a lent
     buffer is not tied to the thread that asked for it. */
  for (size_t i = 0; i < PIECE; ++i) w.data[i] = (char)piece(2 * PIECE + i);
  rc = sendBuffer(h, w.got, w.data, PIECE);
  CHECK(rc == 0, "kvtSendBufferData third piece", 0, rc);
  /* A buffer given back unused, then the last piece. */
  rc = request(h, &b1);
  CHECK(rc == 0, "kvtRequestBuffer to give back", 0, rc);
  rc = releaseBuffer(h, b1.kvtBufferHandle, b1.dataPtr);
  CHECK(rc == 0, "kvtReleaseBuffer", 0, rc);
  /* The same number and pointer as just before, refused now because the buffer is no longer lent. */
  rc = releaseBuffer(h, b1.kvtBufferHandle, b1.dataPtr);
  CHECK(rc == 2042, "kvtReleaseBuffer of a buffer not lent", 0, rc);
  rc = request(h, &b1);
  CHECK(rc == 0, "kvtRequestBuffer last", 0, rc);
  for (size_t i = 0; i < PIECE; ++i) b1.dataPtr[i] = (char)piece(3 * PIECE + i);
  rc = sendBuffer(h, b1.kvtBufferHandle, b1.dataPtr, PIECE);
  CHECK(rc == 0, "kvtSendBufferData last piece", 0, rc);
  kvtEndSendObjExIn_t ein;
  kvtEndSendObjExOut_t eout;
  memset(&ein, 0, sizeof ein);
  memset(&eout, 0, sizeof eout);
  ein.stVersion = 1;
  ein.kvtHandle = h;
  eout.stVersion = kvtEndSendObjExOutVersion;
  rc = kvtEndSendObjEx(&ein, &eout);
  /* The count must be exactly 1200000: the four pieces sent, and nothing for the buffer that was
     released unused. */
  CHECK(rc == 0 && eout.totalBytesSent.lo == size, "kvtEndSendObjEx counts the buffers' bytes", 0, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn", 0, rc);
  /* The refusal comes from the call order, not from the buffer check, which would answer 2042. */
  rc = sendBuffer(h, 1, b1.dataPtr, 1);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtSendBufferData after the object", 0, rc);
  /* Needs the buffered session and therefore runs before kvtTerminate; the second restore opens a
     session without library-owned buffers. */
  CHECK(restoredWhole(h, size), "the object comes back in library-owned buffers", 0, 0);
  rc = kvtTerminate(h);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  CHECK(restoredWhole(0, size), "the object restores byte for byte", 0, 0);
  rc = kvtCleanUp(bTrue);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailedFlag() ? "FAILED" : "PASSED");
  return gFailedFlag() ? 1 : 0;
}
