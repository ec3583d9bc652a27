/* The server-run remote operations and the backup-set queries of the C test program.

   remote STEP [ARG...]
     backup        a NAS backup defined with its data reference, started as a server
                   process, listed while it runs and followed to its end; the authorised
                   nodes and a remote node's filespaces; the table-of-contents mode; a
                   refused definition; a restore of the backed-up image defined with
                   kvtSendImageObjRtrv and kvtRemoteRef
     cancel        a process that stalls is cancelled and then ends with status 4
     ended S R     a process ends with status S and result R
     bsets N       the backup sets (N of them) and their filespaces
     reports       protect-group scans and platform relationships added, updated and
                   queried back; the records' refusals
     downlevel     every report refused with 58 by a server without the function
     refused R     the process ends as it starts (status 6, result R): kvtRemoteBegin
                   gives R and leaves the handle as it was
     tocrule       an include rule of the options file sets the table-of-contents mode
                   unless the record fixes it */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apiprog.h"

/* The one filespace of these steps. registerFs() registers it before a step runs, and sendImage(),
   define() and imageId() name it, so the checks on sourceFsName compare against this same string. */
static const char* kFs = "/nas";

/* Sends one backup object without data under /image: 0 or the failing code.  With ref,
   its data is the remote operation's (kvtRemoteRef with operation). */
static int16_t sendImage(kvtUint32_t h, const char* ll, int ref, uint8_t operation) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", kFs);
  snprintf(name.hl, sizeof name.hl, "/image");
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  /* Records are cleared and then given their stVersion before a call, here and through the rest of
     the steps. A field that is not set explicitly therefore goes in as zero or an empty text. */
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  int16_t rc = kvtBindMC(h, &name, stBackup, &bind);
  if (rc != 0) return rc;
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  rc = kvtSendObj(h, stBackup, NULL, &name, &attr, NULL);
  if (rc != 0) return rc;
  /* The reference has to come between kvtSendObj and kvtEndSendObj, because it stands in for the
     object's data. Its operation should match the one given to define(); startBackup() passes the
     full operation to both. */
  if (ref) {
    kvtRemoteRefIn_t in;
    kvtRemoteRefOut_t out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = kvtRemoteRefInVersion;
    in.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
    in.operation = operation;
    rc = kvtRemoteRef(h, &in, &out);
    if (rc != 0) return rc;
  }
  return kvtEndSendObj(h);
}

/* Defines a remote operation on the NAS filespace for NODE1. The return value says whether the
   call itself worked, while the server's verdict arrives separately through result, so a caller
   has to look at both. Either output pointer may be NULL when the caller has no use for it. */
static int16_t define(kvtUint32_t h, uint16_t version, uint8_t mover, uint8_t operation, uint8_t tocMode,
                      uint8_t* sent, uint16_t* result) {
  kvtRemoteInitIn_t in;
  kvtRemoteInitOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = version;
  in.remoteMoverType = mover;
  in.operation = operation;
  in.mountWait = bTrue;
  snprintf(in.destinationPool, sizeof in.destinationPool, "BACKUPPOOL");
  snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
  snprintf(in.fsName, sizeof in.fsName, "%s", kFs);
  in.tocMode = tocMode;
  out.stVersion = kvtRemoteInitOutVersion;
  /* A marker that is neither 0 nor a value the checks expect. If the call returned 0 without
     filling in resultCode, the callers' result == 0 tests would fail instead of passing on a
     cleared field. */
  out.resultCode = 0x7777;
  int16_t rc = kvtRemoteInit(h, &in, &out);
  /* The operation is read back from the input record, because kvtRemoteInit may rewrite it in
     place. For example, a version 3 record that goes in with the full operation, 1, and a
     preferred table of contents comes back holding 6. */
  if (sent) *sent = in.operation;
  if (result) *result = out.resultCode;
  return rc;
}

/* Starts the process for the operation defined earlier on this handle. The output is cleared
   first, so status, procToken and the names can be printed or tested even when the call fails. */
static int16_t begin(kvtUint32_t h, kvtRemoteBeginOut_t* out) {
  kvtRemoteBeginIn_t in;
  memset(&in, 0, sizeof in);
  memset(out, 0, sizeof *out);
  in.stVersion = kvtRemoteBeginInVersion;
  snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
  out->stVersion = kvtRemoteBeginOutVersion;
  /* A non-zero filler that the call is expected to overwrite: backup() checks that valuesToIgnore
     is 0 afterwards, which a field left untouched at 0x55 would not satisfy. */
  out->valuesToIgnore = 0x55;
  return kvtRemoteBegin(h, &in, out);
}

/* Asks once for the state of the process that token names; callers repeat it to follow a process.
   The output is cleared on each request, so a failed one leaves zeros rather than the figures of
   the request before. */
static int16_t progress(kvtUint32_t h, const uint8_t* token, kvtRemoteProgressOut_t* out) {
  kvtRemoteProgressIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = kvtRemoteProgressInVersion;
  /* The whole field is copied, whatever length the token's first byte states. The caller's array
     must therefore be at least as large as procToken, even for a short token. */
  memcpy(in.procToken, token, sizeof in.procToken);
  memset(out, 0, sizeof *out);
  out->stVersion = kvtRemoteProgressOutVersion;
  return kvtRemoteProgress(h, &in, out);
}

/* Asks for the process named by token to be cancelled. Success here does not report the final
   state; cancelled() follows it with progress() to see status 4. */
static int16_t cancel(kvtUint32_t h, const uint8_t* token) {
  kvtRemoteCancelIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = kvtRemoteCancelInVersion;
  /* Copying the full field without looking at the length byte lets a token with an impossible
     length, such as 200, reach kvtRemoteCancel, whose refusal is what cancelled() wants to see. */
  memcpy(in.procToken, token, sizeof in.procToken);
  return kvtRemoteCancel(h, &in);
}

/* A defined NAS backup of one image started as a server process: 0 or the failing code. */
static int16_t startBackup(kvtUint32_t h, const char* ll, kvtRemoteBeginOut_t* out) {
  /* The steps depend on their order: define the operation, open a transaction, send the image with
     its data reference, commit, and only then start the process. The first failing step skips the
     rest, so out is filled only when begin() is reached. */
  uint16_t result = 0;
  int16_t rc = define(h, 2, ZOR_REMOTE_MOVER_NDMP, ZOR_REMOTE_OP_FULL, 0, NULL, &result);
  /* The definition can be refused although the call returned 0. This private code turns such a
     verdict into a failure that can be told apart from the codes the calls return. */
  if (rc == 0 && result != 0) rc = -9990;
  if (rc == 0) rc = kvtBeginTxn(h);
  if (rc == 0) rc = sendImage(h, ll, 1, ZOR_REMOTE_OP_FULL);
  uint16_t reason = 0;
  if (rc == 0) rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  /* A commit can return 0 and still report a reason for not being carried out. Passing the reason
     on as the result keeps begin() from running on a definition that was not committed. */
  if (rc == 0 && reason != 0) rc = (int16_t)reason;
  if (rc == 0) rc = begin(h, out);
  return rc;
}

/* Fetches every response of the running query into buf (size bytes, record version
   version): the count, or -1 when a fetch failed other than with 121. */
static int fetchAll(kvtUint32_t h, char* buf, uint32_t size, uint16_t version, int (*each)(const char*, void*),
                    void* ctx) {
  /* The block is set up once and reused for the whole query. bufferLen is the exact record size
     and not the capacity of buf, because the length test below demands numBytes == size. */
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  blk.bufferLen = size;
  int n = 0;
  for (;;) {
    memset(buf, 0, size);
    /* The requested record version goes into the first two bytes before each fetch. It must be
       written again every time, since the clearing just above wipes it. */
    memcpy(buf, &version, sizeof version);
    int16_t rc = kvtGetNextQObj(h, &blk);
    if (rc == ZOR_RC_FINISHED) break;
    /* A record of unexpected length counts as a failure as well. Codes other than the finished one
       end up here too, including a no-match answer, so an empty result may come out as -1; callers
       expecting nothing fetch by hand. */
    if (rc != ZOR_RC_MORE_DATA || blk.numBytes != size) {
      printf("fetch gave rc=%d bytes=%u\n", rc, blk.numBytes);
      kvtEndQuery(h);
      return -1;
    }
    /* A rejected record makes the count strongly negative but lets the query run to its end. With
       two records of which the first is rejected, n goes to -1000, then -999, then -998, which
       fails both the n == want and the n >= 1 checks. */
    if (each && !each(buf, ctx)) n = -1000;
    ++n;
  }
  /* The query is closed on the normal path too, and a failure to close it replaces the count with
     -1. */
  int16_t rc = kvtEndQuery(h);
  return rc == 0 ? n : -1;
}

/* Tells whether a listed process is the one that begin() returned in ctx. The record is printed
   before the comparison, so a mismatch can be read in the output. */
static int sameToken(const char* rec, void* ctx) {
  const kvtQryRespRemoteProcessData* r = (const kvtQryRespRemoteProcessData*)rec;
  const kvtRemoteBeginOut_t* b = (const kvtRemoteBeginOut_t*)ctx;
  printf("PROCESS id=%u status=%u node=%s src=%s%s%s total=%u\n", r->processID, r->status, r->nodeName,
         r->sourceFsName, r->sourceHL, r->sourceLL, r->totalBytesInOp.lo);
  /* A token carries its length in byte 0, so the comparison covers that byte and the bytes it
     counts: a length of 4 compares 5 bytes. The 0x66 must have been placed in the record by the
     caller, and it survives only if the fetch left valuesToIgnore alone. */
  return memcmp(r->procToken, b->procToken, (size_t)b->procToken[0] + 1) == 0 && r->processID == b->processID &&
         r->valuesToIgnore == 0x66 && strcmp(r->nodeName, "NODE1") == 0;
}

/* Prints one authorised node for fetchAll(). It accepts whatever it is given, so only the number
   of records is judged. */
static int authNode(const char* rec, void* ctx) {
  (void)ctx;
  const kvtQryRespAuthNodesData* r = (const kvtQryRespAuthNodesData*)rec;
  printf("AUTHNODE %s platform=%s domain=%s locked=%d\n", r->nodeName, r->platform, r->policyDomain, r->locked);
  return 1;
}

/* Prints one remote filespace for fetchAll() and accepts it unconditionally. The sizes shown are
   the low words only. */
static int remoteFs(const char* rec, void* ctx) {
  (void)ctx;
  const kvtQryRespRemoteFSData* r = (const kvtQryRespRemoteFSData*)rec;
  printf("REMOTEFS %s type=%s capacity=%u occupancy=%u\n", r->fsName, r->fsType, r->capacity.lo, r->occupancy.lo);
  return 1;
}

/* The backed-up image's id and filespace id, from the backup query. */
static int16_t imageId(kvtUint32_t h, const char* ll, dsStruct64_t* id, uint32_t* fsId) {
  /* The name is built from the same three parts as in sendImage(), so the query looks for exactly
     the object sent under ll. */
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", kFs);
  snprintf(name.hl, sizeof name.hl, "/image");
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  int16_t rc = beginBackupQuery(h, &name);
  if (rc != 0) return rc;
  static char buf[sizeof(kvtQryRespBackupData)];
  const kvtQryRespBackupData* r = (const kvtQryRespBackupData*)buf;
  /* Only the first answer is read. An answer becomes 0 with the two ids copied out, no answer
     becomes -9991, and other codes pass through; the ids are left alone unless an answer came. */
  rc = nextBackupAnswer(h, buf, sizeof buf);
  if (rc == ZOR_RC_MORE_DATA) {
    *id = r->objId;
    *fsId = r->fsID;
    rc = 0;
  } else if (rc == ZOR_RC_FINISHED) {
    rc = -9991;
  }
  /* The query is ended whatever the fetch gave, so the handle is free for the next call. An
     earlier failure takes precedence over one from ending the query. */
  int16_t erc = kvtEndQuery(h);
  return rc != 0 ? rc : erc;
}

/* Makes the NAS filespace known to the server before a step uses it. remoteOps() calls it once,
   ahead of whichever step was asked for. */
static void registerFs(kvtUint32_t h) {
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = (char*)kFs;
  reg.fsType = "NDMPFS";
  reg.capacity.lo = 5000;
  reg.occupancy.lo = 700;
  int16_t rc = kvtRegisterFS(h, &reg);
  /* Two results are accepted: 0 and 2062. Other codes count as a failed check. */
  CHECK(rc == 0 || rc == 2062, "kvtRegisterFS of the NAS filespace", 0, rc);
}

/* Takes the handle by address because the restore part ends the session and opens a new one. The
   new handle is stored back at the end, so that remoteOps() terminates the session that is really
   open. */
static void backup(kvtUint32_t* handle) {
  kvtUint32_t h = *handle;
  int16_t rc = 0;

  /* The table-of-contents mode: version 3 rewrites the operation when the server makes
     tables of contents, version 2 never. */
  uint8_t sent = 0;
  uint16_t result = 0;
  /* define() hands back the operation as it stood after the call. The first two cases use version
     3, where 1 becomes 6 and the differential becomes 7; the third gives the same preferred mode
     in a version 2 record and must still see 1. */
  rc = define(h, 3, ZOR_REMOTE_MOVER_NDMP, ZOR_REMOTE_OP_FULL, ZOR_TOC_PREFERRED, &sent, &result);
  CHECK(rc == 0 && result == 0 && sent == 6, "kvtRemoteInit version 3 with the preferred toc sends 6", 0, rc);
  rc = define(h, 3, ZOR_REMOTE_MOVER_NDMP, ZOR_REMOTE_OP_DIFF, ZOR_TOC_YES, &sent, &result);
  CHECK(rc == 0 && result == 0 && sent == 7, "kvtRemoteInit version 3 differential with a toc sends 7", 0, rc);
  rc = define(h, 2, ZOR_REMOTE_MOVER_NDMP, ZOR_REMOTE_OP_FULL, ZOR_TOC_PREFERRED, &sent, &result);
  CHECK(rc == 0 && result == 0 && sent == 1, "kvtRemoteInit version 2 keeps 1", 0, rc);
  /* A refusal is the server's verdict, not the call's failure; no restore is under way. */
  rc = define(h, 2, 2, ZOR_REMOTE_OP_FULL, 0, NULL, &result);
  CHECK(rc == 0 && result != 0, "kvtRemoteInit of another mover is refused in resultCode", 0, result);

  kvtRemoteBeginOut_t b;
  rc = startBackup(h, "/vol1", &b);
  /* The token length must lie between 1 and 32 because the later calls and sameToken() rely on it.
     The source name was sent as /vol1 but is expected back as vol1, without its slash.
     valuesToIgnore must have changed from the 0x55 that begin() put there. */
  CHECK(rc == 0 && b.processID != 0 && b.procToken[0] > 0 && b.procToken[0] <= 32 && b.status == 1 &&
            b.remoteMoverType == 1 && b.operationType == 1 && strcmp(b.sourceFsName, kFs) == 0 &&
            strcmp(b.sourceLL, "vol1") == 0 && strcmp(b.nodeName, "NODE1") == 0 && b.totalBytesInOp.lo == 3000 &&
            b.valuesToIgnore == 0 && b.procStartTime.year >= 2024,
        "kvtRemoteBegin starts the process", 0, rc);
  /* The token has no terminator, so its first byte serves as the print precision and the text
     starts one byte later. */
  printf("BEGIN id=%u token=%.*s src=%s|%s|%s\n", b.processID, b.procToken[0], (const char*)b.procToken + 1,
         b.sourceFsName, b.sourceHL, b.sourceLL);

  /* Listed while it runs. */
  static char buf[8192];
  kvtQryRemoteProcessData pq;
  memset(&pq, 0, sizeof pq);
  pq.stVersion = kvtQryRemoteProcessDataVersion;
  pq.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
  rc = kvtBeginQuery(h, qtRemoteProcess, &pq);
  CHECK(rc == 0, "kvtBeginQuery remote processes", 0, rc);
  /* A buffer shorter than the record reads nothing; the record then comes whole. */
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  blk.bufferLen = sizeof(kvtQryRespRemoteProcessData) - 1;
  /* The refused fetch must not use up the record. The same query goes on below with a full-sized
     buffer and is expected to deliver that process. */
  rc = kvtGetNextQObj(h, &blk);
  CHECK(rc == 2210 && blk.numBytes == 0, "kvtGetNextQObj remote process into a short buffer", 0, rc);
  memset(buf, 0, sizeof buf);
  ((kvtQryRespRemoteProcessData*)buf)->valuesToIgnore = 0x66;
  ((kvtQryRespRemoteProcessData*)buf)->stVersion = 1;
  /* Version 1 leaves valuesToIgnore as it was. */
  blk.bufferLen = sizeof(kvtQryRespRemoteProcessData);
  /* This fetch is done by hand because fetchAll() clears the buffer before each record and would
     wipe the 0x66 that sameToken() looks for. The length is checked as a plain number, 4820, which
     also pins the layout of the record. */
  rc = kvtGetNextQObj(h, &blk);
  CHECK(rc == ZOR_RC_MORE_DATA && blk.numBytes == 4820 && sameToken(buf, &b), "kvtGetNextQObj remote process", 0,
        rc);
  /* A second fetch has to finish the query, which shows that the process just started is the only
     one listed. */
  rc = kvtGetNextQObj(h, &blk);
  CHECK(rc == ZOR_RC_FINISHED, "kvtGetNextQObj remote processes end", 0, rc);
  rc = kvtEndQuery(h);
  CHECK(rc == 0, "kvtEndQuery remote processes", 0, rc);

  /* Followed to its end: remote_polls requests. */
  kvtRemoteProgressOut_t p;
  int polls = 0;
  /* The state is known only after a request, so the test comes last. Three requests are expected,
     the first two showing status 1 and the third status 2; the limit of 10 keeps a process that
     never ends from holding up the test. */
  do {
    rc = progress(h, b.procToken, &p);
    ++polls;
    printf("PROGRESS id=%u status=%u percent=%u moved=%u\n", p.processID, p.status, p.percentComplete,
           p.bytesMoved.lo);
  } while (rc == 0 && p.status == 1 && polls < 10);
  CHECK(rc == 0 && polls == 3 && p.status == 2 && p.percentComplete == 100 && p.bytesMoved.lo == 3000 &&
            p.processID == b.processID && p.procEndTime.year >= 2024,
        "kvtRemoteProgress follows the process to its end", 0, rc);
  rc = kvtBeginQuery(h, qtRemoteProcess, &pq);
  CHECK(rc == 0, "kvtBeginQuery remote processes after the end", 0, rc);
  /* The block is rebuilt because its length and its byte count were changed by the fetches above.
     The same query record pq can be used again as it is. */
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  blk.bufferLen = sizeof(kvtQryRespRemoteProcessData);
  ((kvtQryRespRemoteProcessData*)buf)->stVersion = 2;
  rc = kvtGetNextQObj(h, &blk);
  CHECK(rc == ZOR_RC_ABORT_NO_MATCH, "no live process is listed", 0, rc);
  kvtEndQuery(h);

  /* The image is stored now. */
  dsStruct64_t id = {0, 0};
  /* Starts at 0 so that the check after imageId() also fails when no id was delivered. Both fsId
     and id are needed again further down to name the image in the restore. */
  uint32_t fsId = 0;
  /* This query belongs after the progress loop: the image is expected in storage only once the
     process has ended, not when the transaction was committed. */
  rc = imageId(h, "/vol1", &id, &fsId);
  CHECK(rc == 0 && fsId != 0, "the image object is stored at the process's end", 0, rc);
  printf("IMAGE %u %u fs=%u\n", id.hi, id.lo, fsId);

  /* Nodes this one may act for, and a remote node's filespaces. */
  kvtQryAuthNodesData aq;
  memset(&aq, 0, sizeof aq);
  aq.stVersion = kvtQryAuthNodesDataVersion;
  rc = kvtBeginQuery(h, qtAuthNodes, &aq);
  CHECK(rc == 0, "kvtBeginQuery authorised nodes", 0, rc);
  /* The size passed is that of one response record, although buf is much larger, since fetchAll()
     requires numBytes to match it exactly. */
  int n = fetchAll(h, buf, sizeof(kvtQryRespAuthNodesData), 1, authNode, NULL);
  CHECK(n == 1, "one authorised node", 0, n);
  kvtQryRemoteFSData fq;
  memset(&fq, 0, sizeof fq);
  fq.stVersion = kvtQryRemoteFSDataVersion;
  snprintf(fq.nodeName, sizeof fq.nodeName, "NODE1");
  rc = kvtBeginQuery(h, qtRemoteFS, &fq);
  CHECK(rc == 0, "kvtBeginQuery remote filespaces", 0, rc);
  n = fetchAll(h, buf, sizeof(kvtQryRespRemoteFSData), 1, remoteFs, NULL);
  CHECK(n >= 1, "the node's filespaces listed", 0, n);
  /* The record that was just accepted is sent again with only its version changed, so the refusal
     can come from nothing else. No query is ended here, since none was started. */
  fq.stVersion = 2;
  rc = kvtBeginQuery(h, qtRemoteFS, &fq);
  CHECK(rc == ZOR_RC_NEEDS_VERSION, "kvtBeginQuery remote filespaces of version 2", 0, rc);

  /* A restore of the image: its object named in the transaction, the destination in the
     data reference; the process names both.  The order table allows the image's name
     only in a transaction without a bound class: a session of its own. */
  rc = kvtTerminate(h);
  CHECK(rc == 0, "kvtTerminate before the restore", 0, rc);
  rc = startSession(&h);
  CHECK(rc == 0, "kvtInitEx for the restore", 0, rc);
  rc = define(h, 2, ZOR_REMOTE_MOVER_NDMP, ZOR_REMOTE_OP_RESTORE, 0, NULL, &result);
  CHECK(rc == 0 && result == 0, "kvtRemoteInit restore", 0, rc);
  rc = kvtBeginTxn(h);
  CHECK(rc == 0, "kvtBeginTxn for the restore", 0, rc);
  kvtImageObjRtrvIn_t ir;
  /* The image is named twice over, by its path and by the object and filespace ids that the backup
     query returned. The values from imageId() therefore have to be good before this point. */
  memset(&ir, 0, sizeof ir);
  ir.stVersion = kvtImageObjRtrvInVersion;
  ir.fsID = fsId;
  ir.objType = ZOR_OBJ_FILE;
  snprintf(ir.hl, sizeof ir.hl, "/image");
  snprintf(ir.ll, sizeof ir.ll, "/vol1");
  ir.objIdHi = id.hi;
  ir.objIdLo = id.lo;
  ir.objState = ZOR_ACTIVE;
  rc = kvtSendImageObjRtrv(h, &ir);
  CHECK(rc == 0, "kvtSendImageObjRtrv", 0, rc);
  kvtRemoteRefIn_t ref;
  kvtRemoteRefOut_t refOut;
  memset(&ref, 0, sizeof ref);
  ref.stVersion = kvtRemoteRefInVersion;
  ref.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
  ref.operation = ZOR_REMOTE_OP_RESTORE;
  /* Only the destination is given here. The source comes from the image named just before, and the
     start of the process is expected to report both together. */
  snprintf(ref.destFsName, sizeof ref.destFsName, "/restored");
  rc = kvtRemoteRef(h, &ref, &refOut);
  CHECK(rc == 0, "kvtRemoteRef of an NDMP restore", 0, rc);
  /* An operation without a reference sends nothing. */
  ref.operation = 5;
  rc = kvtRemoteRef(h, &ref, &refOut);
  CHECK(rc == 0, "kvtRemoteRef of operation 5", 0, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn of the restore definition", 0, rc);
  kvtRemoteBeginOut_t rb;
  rc = begin(h, &rb);
  CHECK(rc == 0 && rb.operationType == ZOR_REMOTE_OP_RESTORE && strcmp(rb.destFsName, "/restored") == 0 &&
            strcmp(rb.sourceFsName, kFs) == 0 && strcmp(rb.sourceLL, "vol1") == 0 && rb.status == 1,
        "kvtRemoteBegin of the restore names its image and destination", 0, rc);
  printf("RESTORE id=%u src=%s|%s|%s dst=%s\n", rb.processID, rb.sourceFsName, rb.sourceHL, rb.sourceLL,
         rb.destFsName);
  /* polls is not reset, so it continues from the backup's count. Starting from 3, the loop can
     make at most 17 requests before ++polls reaches 20. */
  do {
    rc = progress(h, rb.procToken, &p);
  } while (rc == 0 && p.status == 1 && ++polls < 20);
  CHECK(rc == 0 && p.status == 2, "the restore process ends", 0, rc);

  /* The same restore through the get-data path: the image named by the restore request,
     the destination by the reference inside it; the end of the restore ends the
     definition's transaction. */
  rc = define(h, 2, ZOR_REMOTE_MOVER_NDMP, ZOR_REMOTE_OP_RESTORE, 0, NULL, &result);
  CHECK(rc == 0 && result == 0, "kvtRemoteInit restore for the get-data path", 0, rc);
  /* This path has no kvtBeginTxn and no kvtEndTxn: beginGetOne() and endGetData() enclose the
     reference in their place. The process can be started only after endGetData(). */
  rc = beginGetOne(h, &id);
  CHECK(rc == 0, "kvtBeginGetData of the image", 0, rc);
  snprintf(ref.destFsName, sizeof ref.destFsName, "/restored2");
  /* The operation was changed to 5 for the case above, so it has to be set back or no reference
     would be sent. A different destination, /restored2, shows that the process takes its name from
     this reference and not from the earlier one. */
  ref.operation = ZOR_REMOTE_OP_RESTORE;
  rc = kvtRemoteRef(h, &ref, &refOut);
  CHECK(rc == 0, "kvtRemoteRef inside the restore", 0, rc);
  kvtEndGetDataExOut_t gout;
  rc = endGetData(h, &gout);
  /* No bytes are expected to arrive through the session itself; the 3000 bytes of the image show
     up in the progress of the server process instead. */
  CHECK(rc == 0 && gout.reason == 0 && gout.totalLFBytesRecv.lo == 0, "kvtEndGetDataEx ends the definition", 0, rc);
  rc = begin(h, &rb);
  CHECK(rc == 0 && rb.operationType == ZOR_REMOTE_OP_RESTORE && strcmp(rb.destFsName, "/restored2") == 0 &&
            strcmp(rb.sourceFsName, kFs) == 0 && strcmp(rb.sourceLL, "vol1") == 0 && rb.status == 1,
        "kvtRemoteBegin of the get-data restore names its image and destination", 0, rc);
  printf("GETDATA RESTORE id=%u src=%s|%s|%s dst=%s\n", rb.processID, rb.sourceFsName, rb.sourceHL, rb.sourceLL,
         rb.destFsName);
  /* Reset here, so this loop has its full allowance of 20 requests, whatever the loops before it
     used. */
  polls = 0;
  do {
    rc = progress(h, rb.procToken, &p);
  } while (rc == 0 && p.status == 1 && ++polls < 20);
  CHECK(rc == 0 && p.status == 2 && p.bytesMoved.lo == 3000, "the get-data restore process ends", 0, rc);

  /* Calls out of order and a process without a definition. */
  rc = kvtSendImageObjRtrv(h, &ir);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtSendImageObjRtrv outside a transaction", 0, rc);
  rc = kvtRemoteRef(h, &ref, &refOut);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtRemoteRef outside a transaction", 0, rc);
  rc = begin(h, &rb);
  /* Either outcome will do: the call fails, or it returns 0 with a status other than 1. begin()
     clears rb first, so a status left from the previous restore cannot be mistaken for this one. */
  CHECK(rc != 0 || rb.status != 1, "kvtRemoteBegin without a definition starts nothing", 0, rc);
  printf("UNDEFINED rc=%d status=%u reason=%u\n", rc, rb.status, rb.abortReasonCode);
  *handle = h;
}

/* Follows a process up to the point where it stalls, cancels it, and then tries tokens that belong
   to no process. It depends on a server set up to stall at 40 percent. */
static void cancelled(kvtUint32_t h) {
  kvtRemoteBeginOut_t b;
  int16_t rc = startBackup(h, "/vol2", &b);
  CHECK(rc == 0 && b.status == 1, "kvtRemoteBegin of the process to cancel", 0, rc);
  kvtRemoteProgressOut_t p;
  /* Each request overwrites rc and p, so only the fourth answer is judged. The earlier ones merely
     move the process forward to its stall. */
  for (int i = 0; i < 4; ++i) rc = progress(h, b.procToken, &p);
  CHECK(rc == 0 && p.status == 1 && p.percentComplete == 40, "the process stalls at 40 percent", 0, rc);
  rc = cancel(h, b.procToken);
  CHECK(rc == 0, "kvtRemoteCancel", 0, rc);
  rc = progress(h, b.procToken, &p);
  CHECK(rc == 0 && p.status == 4, "a cancelled process has status 4", 0, p.status);
  /* An unknown token: the server's reason. */
  uint8_t unknown[ZOR_PROC_TOKEN_LENGTH];
  memset(unknown, 0, sizeof unknown);
  /* Builds a well-formed token for a process that does not exist: length 4 followed by the four
     letters, without a terminator. */
  unknown[0] = 4;
  memcpy(unknown + 1, "NONE", 4);
  rc = cancel(h, unknown);
  CHECK(rc == ZOR_RC_ABORT_NO_MATCH, "kvtRemoteCancel of an unknown process", 0, rc);
  /* The two calls report an unknown process differently. The cancel returns the reason as its
     result, whereas the progress request succeeds and puts the failure in the record, as status 3
     with reason 2. */
  rc = progress(h, unknown, &p);
  CHECK(rc == 0 && p.status == 3 && p.abortReasonCode == 2, "kvtRemoteProgress of an unknown process", 0, rc);
  /* A token longer than its record is refused before anything is sent. */
  unknown[0] = 200;
  rc = cancel(h, unknown);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtRemoteCancel of a token longer than its record", 0, rc);
}

/* The expected status and reason come from the command line, so one step serves several endings
   that the server has been set up to give. */
static void ended(kvtUint32_t h, int status, int result) {
  kvtRemoteBeginOut_t b;
  int16_t rc = startBackup(h, "/vol3", &b);
  CHECK(rc == 0 && b.status == 1, "kvtRemoteBegin of the process that ends", 0, rc);
  kvtRemoteProgressOut_t p;
  int polls = 0;
  /* Stops at the first status other than 1, at a failing call, or after 10 requests. In the last
     case p.status is still 1, which the check compares with the status asked for. */
  do {
    rc = progress(h, b.procToken, &p);
  } while (rc == 0 && p.status == 1 && ++polls < 10);
  printf("ENDED status=%u reason=%u\n", p.status, p.abortReasonCode);
  CHECK(rc == 0 && p.status == status && p.abortReasonCode == result, "the process ends as the server says", 0, rc);
}

static int bsetEntry(const char* rec, void* ctx) {
  (void)ctx;
  const kvtQryRespBackupSetData* r = (const kvtQryRespBackupSetData*)rec;
  printf("BSET node=%s set=%s descr=%s toc=%u retention=%u id=%u,%u year=%u\n", r->nodeName, r->bsetName, r->descr,
         r->tocExists, r->retention, r->objId.hi, r->objId.lo, r->insDate.year);
  /* A set must have a node, a name and a non-zero id. The two halves of the id are joined with OR,
     so 0,5 and 5,0 both count as an id while 0,0 does not. */
  return r->nodeName[0] != '\0' && r->bsetName[0] != '\0' && (r->objId.hi | r->objId.lo) != 0;
}

/* Filespaces in backup sets come back in the same record type as the sets themselves, with the
   filespace name in bsetName. The leading slash is what tells such a name from a set's name here. */
static int bsetFs(const char* rec, void* ctx) {
  (void)ctx;
  const kvtQryRespBackupSetData* r = (const kvtQryRespBackupSetData*)rec;
  printf("BSETFS node=%s fs=%s\n", r->nodeName, r->bsetName);
  return r->bsetName[0] == '/';
}

static void bsets(kvtUint32_t h, int want) {
  kvtQryBackupSetData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryBackupSetDataVersion;
  q.owner = "";
  q.bsetName = "*";
  q.descr = "*";
  /* The lower bounds stay zero from the clearing and the upper years are the largest a 16-bit
     field can hold, so the dates exclude no set. */
  q.insDateUpper.year = 65535;
  q.expDateUpper.year = 65535;
  q.objectSetDataType = 2;
  static char buf[sizeof(kvtQryRespBackupSetData)];
  int16_t rc = kvtBeginQuery(h, qtBackupSet, &q);
  CHECK(rc == 0, "kvtBeginQuery backup sets", 0, rc);
  int n = 0;
  /* An expected count of zero is handled by hand, because the server may answer with no-match
     instead of finished, and fetchAll() would turn that into -1. */
  if (want == 0) {
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = buf;
    blk.bufferLen = sizeof buf;
    ((kvtQryRespBackupSetData*)buf)->stVersion = 1;
    rc = kvtGetNextQObj(h, &blk);
    CHECK(rc == ZOR_RC_ABORT_NO_MATCH || rc == ZOR_RC_FINISHED, "a node without backup sets", 0, rc);
    kvtEndQuery(h);
  } else {
    n = fetchAll(h, buf, sizeof buf, 1, bsetEntry, NULL);
    CHECK(n == want, "the node's backup sets listed", 0, n);
  }
  /* A record of another version reads nothing. */
  rc = kvtBeginQuery(h, qtBackupSet, &q);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  blk.bufferLen = sizeof buf;
  memset(buf, 0, sizeof buf);
  ((kvtQryRespBackupSetData*)buf)->stVersion = 2;
  /* The result is kept apart from rc so that the check can require both that the query started and
     that this fetch was refused for its version. */
  int16_t frc = kvtGetNextQObj(h, &blk);
  CHECK(rc == 0 && frc == ZOR_RC_NEEDS_VERSION, "a backup-set record of version 2", 0, frc);
  /* The version is put right and the length made one byte too small, so that only the length can
     be at fault. Neither refused fetch ends the query, which is why it is closed below. */
  blk.bufferLen = sizeof buf - 1;
  ((kvtQryRespBackupSetData*)buf)->stVersion = 1;
  frc = kvtGetNextQObj(h, &blk);
  CHECK(frc == 2210, "a backup-set record in a short buffer", 0, frc);
  rc = kvtEndQuery(h);
  CHECK(rc == 0, "kvtEndQuery of an unread backup-set query", 0, rc);

  kvtQryFSData fq;
  memset(&fq, 0, sizeof fq);
  fq.stVersion = kvtQryFSDataVersion;
  fq.fsName = "*";
  rc = kvtBeginQuery(h, qtFSinBackupSet, &fq);
  CHECK(rc == 0, "kvtBeginQuery filespaces in backup sets", 0, rc);
  if (want == 0) {
    ((kvtQryRespBackupSetData*)buf)->stVersion = 1;
    blk.bufferLen = sizeof buf;
    rc = kvtGetNextQObj(h, &blk);
    CHECK(rc == ZOR_RC_ABORT_NO_MATCH || rc == ZOR_RC_FINISHED, "no filespace in a backup set", 0, rc);
    kvtEndQuery(h);
  } else {
    n = fetchAll(h, buf, sizeof buf, 1, bsetFs, NULL);
    /* The number given on the command line counts sets, not filespaces, so all that can be
       required here is that there is at least one. */
    CHECK(n >= 1, "the filespaces in backup sets listed", 0, n);
  }
}

/* Fills a complete, acceptable scan record. The refusal cases in reports() start from it and spoil
   one field at a time, calling it again to undo the previous change. */
static void fillScan(kvtAddPGScanIn_t* in, kvtUint32_t h) {
  memset(in, 0, sizeof *in);
  in->stVersion = 1;
  /* The reporting calls take no handle argument; the session is named inside the record. A test
     for an unknown handle therefore changes this field. */
  in->kvtHandle = h;
  snprintf(in->nodeName, sizeof in->nodeName, "NODE1");
  snprintf(in->pgName, sizeof in->pgName, "PG1");
  snprintf(in->psgName, sizeof in->psgName, "SUB1");
  in->platformType = 3;
  snprintf(in->userName, sizeof in->userName, "operator");
  snprintf(in->sessionId, sizeof in->sessionId, "scan-0001");
  in->numProcess = 7;
  in->numSuccess = 6;
  in->startTime.year = 2026;
  in->startTime.month = 12;
  in->startTime.day = 1;
  in->startTime.hour = 10;
  /* The end copies the whole start time and then moves the hour from 10 to 11, so the scan lasts
     one hour on the same day. */
  in->endTime = in->startTime;
  in->endTime.hour = 11;
}

/* Fills a complete relationship record that differs between calls only in its platform name.
   status 5 and the message are the values a later update is expected to replace. */
static void fillRel(kvtAddPlatRelIn_t* in, kvtUint32_t h, const char* pname) {
  memset(in, 0, sizeof *in);
  in->stVersion = 1;
  in->kvtHandle = h;
  snprintf(in->nodeName, sizeof in->nodeName, "NODE1");
  snprintf(in->pgName, sizeof in->pgName, "PG1");
  snprintf(in->psgName, sizeof in->psgName, "SUB1");
  in->platformType = 3;
  snprintf(in->platformName, sizeof in->platformName, "%s", pname);
  snprintf(in->platformDetails, sizeof in->platformDetails, "rack 4");
  snprintf(in->qvlGuid, sizeof in->qvlGuid, "0123456789abcdef");
  snprintf(in->applications, sizeof in->applications, "db,mail");
  in->status = 5;
  snprintf(in->message, sizeof in->message, "first seen");
  in->modifyDate.year = 2026;
  in->modifyDate.month = 11;
  in->modifyDate.day = 30;
}

/* The relationships of PG1/SUB1 platform type 3 named pname (a pattern), printed. */
static int queryRels(kvtUint32_t h, const char* pname, kvtQryRespPlatRelData* last) {
  kvtQryPlatRelData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryPlatRelDataVersion;
  snprintf(q.nodeName, sizeof q.nodeName, "NODE1");
  snprintf(q.pgName, sizeof q.pgName, "PG1");
  snprintf(q.psgName, sizeof q.psgName, "SUB1");
  q.platformType = 3;
  snprintf(q.platformName, sizeof q.platformName, "%s", pname);
  snprintf(q.platformDetails, sizeof q.platformDetails, "*");
  int16_t rc = kvtBeginQuery(h, qtPlatRel, &q);
  if (rc != 0) return -rc;
  static char buf[sizeof(kvtQryRespPlatRelData)];
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  blk.bufferLen = sizeof buf;
  int n = 0;
  for (;;) {
    memset(buf, 0, sizeof buf);
    rc = kvtGetNextQObj(h, &blk);
    /* The loop ends on any code other than more data, and the code is judged after the query has
       been closed. */
    if (rc != ZOR_RC_MORE_DATA) break;
    const kvtQryRespPlatRelData* r = (const kvtQryRespPlatRelData*)buf;
    printf("PLATREL %s|%s|%u|%s|%s|%s|%s|%u|%s|%04u-%02u-%02u bytes=%u\n", r->pgName, r->psgName, r->platformType,
           r->platformName, r->platformDetails, r->qvlGuid, r->applications, r->status, r->message,
           r->modifyDate.year, r->modifyDate.month, r->modifyDate.day, blk.numBytes);
    /* Each record overwrites the one before, so after several matches the caller holds the last.
       Callers that need only the count pass NULL. */
    if (last) *last = *r;
    ++n;
  }
  kvtEndQuery(h);
  /* No match counts as an empty result here, so the query for nohost gives 0 instead of an error. */
  return rc == ZOR_RC_FINISHED || rc == ZOR_RC_ABORT_NO_MATCH ? n : -rc;
}

static void reports(kvtUint32_t h) {
  kvtAddPGScanIn_t scan;
  kvtReportOut_t out;
  fillScan(&scan, h);
  memset(&out, 0, sizeof out);
  int16_t rc = kvtAddPGScan(&scan, &out);
  CHECK(rc == 0 && out.rc == 0, "kvtAddPGScan", 0, rc);
  /* The refusals of the record, before anything is sent. */
  scan.psgName[0] = '\0';
  rc = kvtAddPGScan(&scan, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtAddPGScan without a sub-group", 0, rc);
  fillScan(&scan, h);
  scan.platformType = 0;
  /* Reset so that the check can tell a freshly written code from an old one: the refusal must be
     both returned and stored in out.rc. */
  out.rc = 0;
  rc = kvtAddPGScan(&scan, &out);
  CHECK(rc == ZOR_RC_NULL_PARM && out.rc == ZOR_RC_NULL_PARM, "kvtAddPGScan of platform type 0", 0, rc);
  /* The platform type is the verb builder's check: the handle is looked up first. */
  scan.kvtHandle = 99;
  /* The record still has platform type 0 from the case before, so it is wrong in two ways. The
     expected code shows which of the two is found first. */
  rc = kvtAddPGScan(&scan, &out);
  CHECK(rc == ZOR_RC_INVALID_HANDLE, "kvtAddPGScan of platform type 0 on an unknown handle", 0, rc);
  rc = kvtAddPGScan(NULL, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtAddPGScan without a record", 0, rc);
  /* Refilling restores the valid platform type, which leaves the unknown handle as the only fault
     in this case. */
  fillScan(&scan, h);
  scan.kvtHandle = 99;
  rc = kvtAddPGScan(&scan, &out);
  CHECK(rc == ZOR_RC_INVALID_HANDLE, "kvtAddPGScan of an unknown handle", 0, rc);

  /* An update of the counts and the end only. */
  kvtUpdPGScanIn_t upd;
  memset(&upd, 0, sizeof upd);
  upd.stVersion = 1;
  upd.kvtHandle = h;
  snprintf(upd.nodeName, sizeof upd.nodeName, "NODE1");
  snprintf(upd.pgName, sizeof upd.pgName, "PG1");
  snprintf(upd.psgName, sizeof upd.psgName, "SUB1");
  upd.platformType = 3;
  snprintf(upd.userName, sizeof upd.userName, "operator");
  /* Selects which fields the update applies. sessionId is empty in this record, and that does no
     harm until the next case selects it. */
  upd.actionVector = ZOR_PGSCAN_NUMSUCCESS | ZOR_PGSCAN_ENDTIME;
  upd.numSuccess = 7;
  upd.endTime.year = 2026;
  upd.endTime.month = 12;
  upd.endTime.day = 2;
  rc = kvtUpdPGScan(&upd, &out);
  CHECK(rc == 0 && out.rc == 0, "kvtUpdPGScan", 0, rc);
  upd.actionVector = ZOR_PGSCAN_SESSIONID;
  rc = kvtUpdPGScan(&upd, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtUpdPGScan of an empty session id it selects", 0, rc);
  /* An update of a scan the server does not hold: its abort reason, in rc too. */
  snprintf(upd.psgName, sizeof upd.psgName, "NOSUCH");
  upd.actionVector = ZOR_PGSCAN_NUMPROCESS;
  out.rc = 0;
  rc = kvtUpdPGScan(&upd, &out);
  CHECK(rc == ZOR_RC_ABORT_NO_MATCH && out.rc == ZOR_RC_ABORT_NO_MATCH, "kvtUpdPGScan of an unknown scan", 0, rc);

  /* The older form: a 255-character protect group arrives whole. */
  zorAddPGScanIn_t zs;
  memset(&zs, 0, sizeof zs);
  memcpy(&zs, &scan, sizeof zs);
  /* The copied scan record still holds the unknown handle 99 from an earlier case, so the real one
     has to be put in. The copy itself relies on the two record types sharing their layout. */
  zs.zorHandle = h;
  /* Fills 255 characters and ends them in the last place used, index 255, giving the longest name
     this case is about. */
  memset(zs.pgName, 'G', 255);
  zs.pgName[255] = '\0';
  rc = zorAddPGScan(&zs, &out);
  CHECK(rc == 0 && out.rc == 0 && out.stVersion == 1, "zorAddPGScan of a 255-character protect group", 0, rc);

  kvtAddPlatRelIn_t rel;
  fillRel(&rel, h, "hostA");
  rc = kvtAddPlatRel(&rel, &out);
  CHECK(rc == 0, "kvtAddPlatRel", 0, rc);
  fillRel(&rel, h, "hostB");
  rel.qvlGuid[0] = rel.applications[0] = rel.message[0] = '\0';
  rc = kvtAddPlatRel(&rel, &out);
  CHECK(rc == 0, "kvtAddPlatRel without the optional texts", 0, rc);
  fillRel(&rel, h, "hostC");
  rel.platformDetails[0] = '\0';
  /* This record must be refused, so hostC is never stored. That is why the later pattern host* is
     expected to find two relationships, hostA and hostB. */
  rc = kvtAddPlatRel(&rel, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtAddPlatRel without details", 0, rc);

  kvtUpdPlatRelIn_t ur;
  memset(&ur, 0, sizeof ur);
  ur.stVersion = 1;
  ur.kvtHandle = h;
  snprintf(ur.nodeName, sizeof ur.nodeName, "NODE1");
  snprintf(ur.pgName, sizeof ur.pgName, "PG1");
  snprintf(ur.psgName, sizeof ur.psgName, "SUB1");
  ur.platformType = 3;
  snprintf(ur.platformName, sizeof ur.platformName, "hostA");
  snprintf(ur.platformDetails, sizeof ur.platformDetails, "rack 4");
  /* The action vector is still zero from the clearing, so the record is complete except that it
     asks for no change. */
  rc = kvtUpdPlatRel(&ur, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtUpdPlatRel with no field selected", 0, rc);
  ur.actionVector = ZOR_PLATREL_STATUS | ZOR_PLATREL_MESSAGE;
  rc = kvtUpdPlatRel(&ur, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtUpdPlatRel of an empty message it selects", 0, rc);
  ur.status = 9;
  snprintf(ur.message, sizeof ur.message, "moved");
  rc = kvtUpdPlatRel(&ur, &out);
  CHECK(rc == 0, "kvtUpdPlatRel of the status and message", 0, rc);
  zorUpdPlatRelIn_t zr;
  /* The copy carries the handle, the selected fields and the new message along, so the unknown
     name hostZ is the only difference from the update that has just succeeded. */
  memcpy(&zr, &ur, sizeof zr);
  snprintf(zr.platformName, sizeof zr.platformName, "hostZ");
  rc = zorUpdPlatRel(&zr, &out);
  CHECK(rc == ZOR_RC_ABORT_NO_MATCH && out.rc == ZOR_RC_ABORT_NO_MATCH, "zorUpdPlatRel of an unknown relationship",
        0, rc);

  /* Queried back as stored. */
  kvtQryRespPlatRelData r;
  memset(&r, 0, sizeof r);
  int n = queryRels(h, "hostA", &r);
  /* The updated fields must hold 9 and moved, while the details, the other texts and the date must
     still be those that fillRel() gave. An update that wiped fields it did not select would fail
     here. */
  CHECK(n == 1 && strcmp(r.pgName, "PG1") == 0 && strcmp(r.psgName, "SUB1") == 0 && r.platformType == 3 &&
            strcmp(r.platformDetails, "rack 4") == 0 && strcmp(r.qvlGuid, "0123456789abcdef") == 0 &&
            strcmp(r.applications, "db,mail") == 0 && r.status == 9 && strcmp(r.message, "moved") == 0 &&
            r.modifyDate.year == 2026 && r.modifyDate.month == 11 && r.modifyDate.day == 30,
        "the relationship comes back with its update", 0, n);
  n = queryRels(h, "host*", NULL);
  CHECK(n == 2, "both relationships by a pattern", 0, n);
  n = queryRels(h, "nohost", NULL);
  CHECK(n == 0, "no relationship of another name", 0, n);
  /* A query record with an empty sub-group: 109, and the handle can start another. */
  kvtQryPlatRelData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 1;
  snprintf(q.nodeName, sizeof q.nodeName, "NODE1");
  snprintf(q.pgName, sizeof q.pgName, "PG1");
  q.platformType = 3;
  snprintf(q.platformName, sizeof q.platformName, "x");
  snprintf(q.platformDetails, sizeof q.platformDetails, "y");
  rc = kvtBeginQuery(h, qtPlatRel, &q);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtBeginQuery platform relationships without a sub-group", 0, rc);
  n = queryRels(h, "hostB", NULL);
  CHECK(n == 1, "another query after the refused one", 0, n);
}

/* Expects code 58 for both kinds of report and then starts an ordinary query, to show that the
   refusals did not cost the session. */
static void downlevel(kvtUint32_t h) {
  kvtAddPGScanIn_t scan;
  kvtReportOut_t out;
  fillScan(&scan, h);
  int16_t rc = kvtAddPGScan(&scan, &out);
  CHECK(rc == 58 && out.rc == 58, "kvtAddPGScan on a server without the function", 0, rc);
  kvtAddPlatRelIn_t rel;
  fillRel(&rel, h, "hostA");
  rc = kvtAddPlatRel(&rel, &out);
  CHECK(rc == 58, "kvtAddPlatRel on a server without the function", 0, rc);
  /* The session goes on. */
  kvtQryAuthNodesData aq;
  memset(&aq, 0, sizeof aq);
  aq.stVersion = 1;
  rc = kvtBeginQuery(h, qtAuthNodes, &aq);
  CHECK(rc == 0, "a query after the refused reports", 0, rc);
  kvtEndQuery(h);
}

/* The options file has an INCLUDE.FS.NAS rule with TOC=NO for the node and filespace, not
   one of the first include file. */
static void tocRule(kvtUint32_t h) {
  uint8_t sent = 0;
  uint16_t result = 0;
  kvtRemoteInitIn_t in;
  kvtRemoteInitOut_t out;
  for (int fixed = 0; fixed < 2; ++fixed) {
    /* The records are rebuilt for each round because the call writes into them: the operation may
       have been changed, and it has to go in as the full one again. define() is not used, as it
       has no way to set tocModeFixed. */
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = 3;
    in.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
    in.operation = ZOR_REMOTE_OP_FULL;
    snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
    snprintf(in.fsName, sizeof in.fsName, "%s", kFs);
    in.tocMode = ZOR_TOC_PREFERRED;
    in.tocModeFixed = (uint32_t)fixed;
    out.stVersion = 1;
    int16_t rc = kvtRemoteInit(h, &in, &out);
    sent = in.operation;
    result = out.resultCode;
    /* In the first round the mode is not fixed, so the rule's NO wins and the operation stays 1.
       In the second the record's preferred mode holds and the operation becomes 6. */
    CHECK(rc == 0 && result == 0 && sent == (fixed ? 6 : 1),
          fixed ? "a fixed mode keeps the record's preferred table of contents"
                : "the rule's TOC=NO replaces the record's mode",
          0, sent);
  }
}

static void refusedStart(kvtUint32_t h, int result) {
  kvtRemoteBeginOut_t b;
  int16_t rc = startBackup(h, "/vol4", &b);
  /* startBackup() passes on what begin() returned, so rc is the process's own result as given on
     the command line. The output record must be filled in despite that non-zero code. */
  CHECK(rc == result && b.status == ZOR_REMOTE_STATUS_ENDED, "kvtRemoteBegin of a process that ends as it starts",
        0, rc);
  /* The state stayed as it was: the handle is idle and starts another query. */
  kvtQryAuthNodesData aq;
  memset(&aq, 0, sizeof aq);
  aq.stVersion = 1;
  rc = kvtBeginQuery(h, qtAuthNodes, &aq);
  CHECK(rc == 0, "a query after the refused start", 0, rc);
  kvtEndQuery(h);
}

/* Runs the single step named by args[0] between setting up and tearing down a session. Returns 0
   when the checks held, 1 when one failed or no session could be started, and 2 when no step was
   named. */
int remoteOps(char** args, int n) {
  if (n < 1) {
    fprintf(stderr, "remote: a step is needed\n");
    return 2;
  }
  int16_t rc = setUpProcess(bFalse);
  CHECK(rc == 0, "kvtSetUp", 0, rc);
  kvtUint32_t h = 0;
  rc = startSession(&h);
  CHECK(rc == 0, "kvtInitEx", 0, rc);
  if (rc != 0) return 1;
  registerFs(h);
  /* Only backup() gets the address of the handle, since it alone replaces the session. A step that
     lacks its numbers, such as ended with one argument, matches no branch and ends in the failing
     check for an unknown step. */
  if (strcmp(args[0], "backup") == 0) backup(&h);
  else if (strcmp(args[0], "cancel") == 0) cancelled(h);
  else if (strcmp(args[0], "ended") == 0 && n >= 3) ended(h, atoi(args[1]), atoi(args[2]));
  else if (strcmp(args[0], "bsets") == 0 && n >= 2) bsets(h, atoi(args[1]));
  else if (strcmp(args[0], "reports") == 0) reports(h);
  else if (strcmp(args[0], "downlevel") == 0) downlevel(h);
  else if (strcmp(args[0], "tocrule") == 0) tocRule(h);
  else if (strcmp(args[0], "refused") == 0 && n >= 2) refusedStart(h, atoi(args[1]));
  else CHECK(0, "a known step", 0, n);
  /* h may by now be a different handle from the one startSession() gave above, because backup()
     stores its newer one back. */
  rc = kvtTerminate(h);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  rc = kvtCleanUp(bFalse);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailedFlag() ? "FAILED" : "PASSED");
  return gFailedFlag() ? 1 : 0;
}
