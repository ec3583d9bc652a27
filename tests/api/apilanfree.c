/* The LAN-free rows of the C test program: a multithread handle whose options send data
   through the storage agent backs up one object of the class with a LAN-free destination
   and restores it; the agent's byte counts come back from kvtEndSendObjEx and
   kvtEndGetDataEx, less the 11 bytes of the object's stream header.

   lanfree SIZE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apiprog.h"

/* Backs up one object and restores it over the same handle, then compares the contents and the
   LAN-free byte counts with the size asked for. The contents are a function of the byte's index,
   so the restoring side computes what it expects instead of keeping the sent buffer. The order
   matters: the filespace is registered first, the backup is committed before the query looks for
   it, and the handle is closed before the library is cleaned up. A failed check is recorded and
   the steps go on; only a failed start ends the run early. */
static const char* kLfFs = "/lanfree";

/* The low byte of i * 7 repeats every 256 bytes; i >> 11 adds one for each 2,048 bytes, so swapped
   blocks show. Index 256 gives 0 as index 0 does, but index 2048 gives 1. */
static unsigned char byteAt(size_t i) { return (unsigned char)((i * 7u + (i >> 11)) & 0xFF); }

static kvtObjName lanFreeName(void) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", kLfFs);
  snprintf(name.hl, sizeof name.hl, "/data");
  snprintf(name.ll, sizeof name.ll, "/object");
  name.objType = ZOR_OBJ_FILE;
  return name;
}

static void backUp(kvtUint32_t h, size_t size) {
  kvtObjName name = lanFreeName();
  int16_t rc = kvtBeginTxn(h);
  CHECK(rc == 0, "kvtBeginTxn", 0, rc);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  rc = kvtBindMC(h, &name, stBackup, &bind);
  CHECK(rc == 0 && strcmp(bind.mcName, "LF") == 0, "kvtBindMC to the LAN-free class", 0, rc);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = (uint32_t)size;
  /* 2 keeps the object uncompressed, as in sendObject of apiprog.c; compressed data would not give
     counts equal to size. */
  attr.compressOw = 2;
  rc = kvtSendObj(h, stBackup, NULL, &name, &attr, NULL);
  CHECK(rc == 0, "kvtSendObj", 0, rc);
  char* data = malloc(size ? size : 1);
  for (size_t i = 0; i < size; ++i) data[i] = (char)byteAt(i);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = data;
  blk.bufferLen = (uint32_t)size;
  /* An empty object has no kvtSendData call at all: it is made by kvtSendObj and kvtEndSendObjEx
     alone. */
  if (size) {
    rc = kvtSendData(h, &blk);
    CHECK(rc == 0, "kvtSendData", 0, rc);
  }
  free(data);
  kvtEndSendObjExIn_t in;
  kvtEndSendObjExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = h;
  out.stVersion = kvtEndSendObjExOutVersion;
  rc = kvtEndSendObjEx(&in, &out);
  printf("SENT bytes=%u lanfree=%u\n", out.totalBytesSent.lo, out.totalLFBytesSent.lo);
  CHECK(rc == 0 && out.totalBytesSent.lo == size && out.totalLFBytesSent.hi == 0 && out.totalLFBytesSent.lo == size,
        "kvtEndSendObjEx counts the bytes that went LAN-free", 0, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn", 0, rc);
}

static void restore(kvtUint32_t h, size_t size) {
  kvtObjName name = lanFreeName();
  int16_t rc = beginBackupQuery(h, &name);
  CHECK(rc == 0, "kvtBeginQuery of the LAN-free object", 0, rc);
  static char rec[sizeof(kvtQryRespBackupData)];
  const kvtQryRespBackupData* r = (const kvtQryRespBackupData*)rec;
  rc = nextBackupAnswer(h, rec, sizeof rec);
  CHECK(rc == ZOR_RC_MORE_DATA && strcmp(r->mcName, "LF") == 0, "the object is stored under the LAN-free class", 0,
        rc);
  dsStruct64_t id = r->objId;
  kvtEndQuery(h);

  rc = beginGetOne(h, &id);
  CHECK(rc == 0, "kvtBeginGetData", 0, rc);
  /* The spare byte shows an object that comes back too long: with size 200000 the buffer takes
     200001 bytes, and a total of 200001 fails the comparison below. */
  char* got = malloc(size + 1);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = got;
  blk.bufferLen = (uint32_t)(size + 1);
  rc = kvtGetObj(h, &id, &blk);
  size_t total = blk.numBytes;
  while (rc == ZOR_RC_MORE_DATA) {
    blk.bufferPtr = got + total;
    blk.bufferLen = (uint32_t)(size + 1 - total);
    blk.numBytes = 0;
    rc = kvtGetData(h, &blk);
    total += blk.numBytes;
  }
  /* The end code and the length are settled first, so the loop compares bytes only when all size
     of them have arrived, and it stops at the first difference. */
  int same = rc == ZOR_RC_FINISHED && total == size;
  for (size_t i = 0; same && i < size; ++i) same = (unsigned char)got[i] == byteAt(i);
  free(got);
  CHECK(same, "the restored bytes are the sent ones", 0, rc);
  rc = kvtEndGetObj(h);
  CHECK(rc == 0, "kvtEndGetObj", 0, rc);
  kvtEndGetDataExOut_t out;
  rc = endGetData(h, &out);
  printf("RECEIVED lanfree=%u reason=%u\n", out.totalLFBytesRecv.lo, out.reason);
  CHECK(rc == 0 && out.reason == 0 && out.totalLFBytesRecv.hi == 0 && out.totalLFBytesRecv.lo == size,
        "kvtEndGetDataEx counts the bytes that came LAN-free", 0, rc);
}

int lanFreeOps(char** args, int n) {
  const size_t size = n > 0 ? (size_t)strtoul(args[0], NULL, 10) : 200000;
  kvtUint32_t h = 0;
  int16_t rc = setUpAndStart(bTrue, &h, "kvtInitEx through the storage agent");
  if (rc != 0) return 1;
  kvtSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = kvtSessInfoVersion;
  rc = kvtQuerySessInfo(h, &info);
  CHECK(rc == 0 && info.lanFree == 1, "kvtQuerySessInfo names the LAN-free session", 0, rc);
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = (char*)kLfFs;
  reg.fsType = "APILANFREE";
  rc = kvtRegisterFS(h, &reg);
  /* 2062 says the filespace is registered already, which a second run against the same server
     meets. */
  CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);
  backUp(h, size);
  restore(h, size);
  rc = kvtTerminate(h);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  rc = kvtCleanUp(bTrue);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailedFlag() ? "FAILED" : "PASSED");
  return gFailedFlag() ? 1 : 0;
}
