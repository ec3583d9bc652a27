/* The end-to-end check of the client API library as an application uses it: plain C,
   built against the public headers only and linked with the library alone.

   apiprog MODE PASSWORDFILE SERVER DOMAIN CLASS [ID...]
     MODE          single (one handle) or multi (8 threads with a handle each); or
                   hold, release or event: that retention event for the archive copies ID...
                   encrypt: enciphered objects; ID... are pairs of a configuration file
                   and the directory its objects go under
                   dedup: deduplicated objects; ID... is send or check, the code
                   kvtEndGetObj must give, and the reason the server refuses with
                   dedupfull: a deduplicated object past the server's largest
                   deduplicated transaction; ID is that size in bytes
                   changepw: the node's password changed to ID and back
                   remote: server-run operations and backup sets; ID... is the step
                   buffers: library-owned buffers from two threads
                   chunks: the program's own deduplicated chunks; ID is good or wrong
                   proxy: the proxy calls against a target client stand-in (apiproxy.c)
                   fromnode: another node's objects through FROMNODE and an access rule
     PASSWORDFILE  a file whose first line is the node's password
     SERVER, DOMAIN, CLASS  what the session information must name

   The program's own digests of the bytes it restores come from OpenSSL's libcrypto.
   Every step prints one line; the program ends with 0 when every check held, else 1. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>

#include "apiprog.h"
#include "apiproxy.h"
#include "zorapi.h"

/* Runs one mode of checks for each process: main puts the arguments and the password into globals,
   hands the special modes to functions of their own, and otherwise sets the library up and runs
   session once or in eight threads. In single mode the steps of a session build on each other:
   what sending stores is counted by queries and read back by restores, which make the expected
   bytes again from seeds. A failed check sets one shared flag and the run mostly goes on, so the
   exit code speaks for the whole run. */
enum { THREADS = 8 };

/* These three point into argv. main sets them before it starts a thread and nothing changes them
   later, so the sessions read them without a lock. */
static const char* gServer;
static const char* gDomain;
static const char* gClass;
/* Room for 127 characters and the terminator. It is not static because the modes in other source
   files sign on with it too, and changePassword rewrites it because startSession takes the
   password from here. */
char gPassword[128];
/* Keeps the lines of different threads whole, and guards the writing of gFailed in report. */
static pthread_mutex_t gOutLock = PTHREAD_MUTEX_INITIALIZER;
/* Goes from 0 to 1 and is never set back, so one failed check anywhere decides the exit code. main
   reads it for the result after the threads have been joined. */
static int gFailed;
/* Decides two things in session: whether each thread gets a filespace of its own, and whether the
   long single-handle sequence or manyObjects runs. */
static int gMulti;
/* The directory part of the objects the sending step makes. */
static const char* gHl = "/data";

/* Printing, flushing and setting the flag happen under one lock, so lines from eight threads do
   not mix. The flush puts each result out at once, so the results so far remain if a later library
   call ends the process. */
void report(int ok, const char* what, int tid, int rc) {
  pthread_mutex_lock(&gOutLock);
  printf("%s %s thread=%d rc=%d\n", ok ? "OK" : "FAIL", what, tid, rc);
  fflush(stdout);
  if (!ok) gFailed = 1;
  pthread_mutex_unlock(&gOutLock);
}

/* Gives the modes in other source files the result, since the flag itself is static here. */
int gFailedFlag(void) { return gFailed; }

/* The set-up of the special modes, which pass no argv to the library. The single and multi path of
   main fills its own record, with argv in it. */
int16_t setUpProcess(zorBool_t multi) {
  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  return kvtSetUp(multi, &env);
}

/* Fills the three records of a sign-on but does not sign on, so a caller can add options, a
   configuration file or a key first. The input record only points at ver, password and applType:
   all of them must stay alive until kvtInitEx has returned. */
void initRecords(kvtApiVersionEx* ver, kvtInitExIn_t* in, kvtInitExOut_t* out, const char* password,
                 const char* applType) {
  memset(ver, 0, sizeof *ver);
  memset(in, 0, sizeof *in);
  memset(out, 0, sizeof *out);
  ver->stVersion = kvtApiVersionExVersion;
  ver->version = ZOR_API_VERSION;
  ver->release = ZOR_API_RELEASE;
  ver->level = ZOR_API_LEVEL;
  in->stVersion = kvtInitExInVersion;
  in->callerApiVersion = ver;
  in->password = (char*)password;
  in->applType = (char*)applType;
  out->stVersion = kvtInitExOutVersion;
}

/* Signs on with the current gPassword. The code -9999 is the test's own: the library accepted the
   sign-on but named another server than gServer. Folding that into rc lets each caller test both
   with rc == 0. */
int16_t startSession(kvtUint32_t* handle) {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  initRecords(&ver, &in, &out, gPassword, "APITEST");
  int16_t rc = kvtInitEx(handle, &in, &out);
  if (rc == 0 && strcmp(out.serverName, gServer) != 0) rc = -9999;
  return rc;
}

/* A failed set-up is reported but the sign-on is tried all the same, and the code returned is that
   of the sign-on. The caller therefore learns from one value whether *handle can be used. */
int16_t setUpAndStart(zorBool_t multi, kvtUint32_t* handle, const char* what) {
  int16_t rc = setUpProcess(multi);
  CHECK(rc == 0, "kvtSetUp", 0, rc);
  rc = startSession(handle);
  CHECK(rc == 0, what, 0, rc);
  return rc;
}

/* Asks for active versions only. The record lives on the stack of this function, while name
   belongs to the caller, who also has to end the query with kvtEndQuery once this returned 0. */
int16_t beginBackupQuery(kvtUint32_t handle, kvtObjName* name) {
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryBackupDataVersion;
  q.objName = name;
  q.objState = ZOR_ACTIVE;
  return kvtBeginQuery(handle, qtKvtBackup, &q);
}

/* Clears the record and stamps its version anew for each fetch, because the library reads the
   version from the caller's buffer to choose the layout. len must cover a whole
   kvtQryRespBackupData. ZOR_RC_MORE_DATA means that a record was delivered; the callers take any
   other code as the end. */
int16_t nextBackupAnswer(kvtUint32_t handle, char* rec, size_t len) {
  memset(rec, 0, len);
  ((kvtQryRespBackupData*)rec)->stVersion = kvtQryRespBackupDataVersion;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = rec;
  blk.bufferLen = (uint32_t)len;
  return kvtGetNextQObj(handle, &blk);
}

/* Starts a restore of a single backup. The list only points at the caller's id, and the same id is
   given to kvtGetObj afterwards. */
int16_t beginGetOne(kvtUint32_t handle, dsStruct64_t* id) {
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = zorGetListVersion;
  list.numObjId = 1;
  list.objId = id;
  return kvtBeginGetData(handle, bTrue, gtBackup, &list);
}

/* Ends the restore and hands the whole output record to the caller, who wants the byte counts in
   it; endGet further down judges the record itself. */
int16_t endGetData(kvtUint32_t handle, kvtEndGetDataExOut_t* out) {
  kvtEndGetDataExIn_t in;
  memset(&in, 0, sizeof in);
  memset(out, 0, sizeof *out);
  in.stVersion = kvtEndGetDataExInVersion;
  in.kvtHandle = handle;
  out->stVersion = kvtEndGetDataExOutVersion;
  return kvtEndGetDataEx(&in, out);
}

/* The filespace steps: registration (again: 2062; without the delimiter: 2016), the
   filespace query at every response version and at the edges of its buffer lengths, an
   update of its information and the authorised-node query of a node without any. */
static void filespaces(kvtUint32_t handle, int tid, const char* fs) {
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = (char*)fs;
  reg.fsType = "APITYPE";
  /* Occupancy 100, capacity 1000 and the five bytes of information are the values that the query
     rows below expect back. */
  reg.occupancy.lo = 100;
  reg.capacity.lo = 1000;
  reg.fsAttr.fsInfoLength = 5;
  memcpy(reg.fsAttr.fsInfo, "info1", 5);
  /* Only 0 passes here, so the server must not know the filespace yet. The special modes accept
     2062 as well and can run after others. */
  int16_t rc = kvtRegisterFS(handle, &reg);
  CHECK(rc == 0, "kvtRegisterFS", tid, rc);
  rc = kvtRegisterFS(handle, &reg);
  CHECK(rc == 2062, "kvtRegisterFS again", tid, rc);
  /* Skips the leading delimiter: "/apitest" is offered as "apitest". */
  reg.fsName = (char*)fs + 1;
  rc = kvtRegisterFS(handle, &reg);
  CHECK(rc == ZOR_RC_INVALID_FSNAME, "kvtRegisterFS without delimiter", tid, rc);
  reg.fsName = (char*)fs;
  /* The length is not what gets refused: the answer is 2062 again, because the name is known. The
     stored information also stays as first registered, since the rows below still expect the
     length 5 and "info1". */
  reg.fsAttr.fsInfoLength = 481;
  rc = kvtRegisterFS(handle, &reg);
  CHECK(rc == 2062, "kvtRegisterFS of a registered one with 481 bytes", tid, rc);

  /* Each row holds a record version, the buffer length offered, the code expected and the byte
     count expected. Version 5 needs 1,680 bytes, so 1,679 gives 2210 and no bytes. Version 4 is
     content with a buffer of 1,672 though the count reported is 1,680. Version 0 is unknown and
     gives 2065 whatever the length. */
  static const struct {
    uint16_t version;
    uint32_t len;
    int16_t rc;
    uint32_t bytes;
  } rows[] = {{5, 1679, 2210, 0}, {5, 1680, 2200, 1680}, {4, 1671, 2210, 0}, {4, 1672, 2200, 1680},
              {1, 1580, 2200, 1580}, {2, 1596, 2200, 1596}, {3, 1604, 2200, 1604}, {0, 1680, 2065, 0}};
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    kvtQryFSData q;
    q.stVersion = kvtQryFSDataVersion;
    q.fsName = (char*)fs;
    rc = kvtBeginQuery(handle, qtFilespace, &q);
    CHECK(rc == 0, "kvtBeginQuery filespace", tid, rc);
    char buf[2048];
    /* The fill makes untouched bytes recognisable: a field that the library did not write still
       shows 0x7E, and so fails the comparisons below. */
    memset(buf, 0x7E, sizeof buf);
    kvtQryRespFSData* r = (kvtQryRespFSData*)buf;
    r->stVersion = rows[i].version;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferLen = rows[i].len;
    blk.bufferPtr = buf;
    rc = kvtGetNextQObj(handle, &blk);
    char what[96];
    snprintf(what, sizeof what, "kvtGetNextQObj filespace version %u length %u", rows[i].version, rows[i].len);
    /* The code and the count come first. The fields are looked at only for rows that should
       deliver a record, because a refused row leaves the buffer as it was filled. */
    int ok = rc == rows[i].rc && blk.numBytes == rows[i].bytes;
    if (ok && rc == 2200) {
      /* Version 1 gives the type as it was registered; the later versions put "API:" before it. */
      const char* type = rows[i].version == 1 ? "APITYPE" : "API:APITYPE";
      ok = strcmp(r->fsName, fs) == 0 && strcmp(r->fsType, type) == 0 && r->occupancy.lo == 100 &&
           r->capacity.lo == 1000 && r->fsInfoLength == 5 && memcmp(r->fsInfo, "info1", 5) == 0;
      /* In the version 4 layout the byte at 1612 must still hold the fill, so the library has
         written nothing there. */
      if (rows[i].version == 4) ok = ok && r->fsID != 0 && (unsigned char)buf[1612] == 0x7E;
      if (rows[i].version == 5)
        ok = ok && r->fsID != 0 && r->lastReplStartDate.year == 0 && r->localArchStoreDate.year == 0;
    }
    CHECK(ok, what, tid, rc);
    /* After a delivered record the next fetch must report the end. After a refused row nothing
       more is read, so kvtEndQuery is also tried on a query whose answer was not taken. */
    if (rc == 2200) {
      rc = kvtGetNextQObj(handle, &blk);
      CHECK(rc == ZOR_RC_FINISHED, "kvtGetNextQObj filespace end", tid, rc);
    }
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "kvtEndQuery filespace", tid, rc);
  }

  kvtFSUpd upd;
  memset(&upd, 0, sizeof upd);
  upd.stVersion = kvtFSUpdVersion;
  upd.fsType = "APITYPE";
  upd.fsAttr.fsInfoLength = 481;
  memset(upd.fsAttr.fsInfo, 'u', 481);
  /* The same record is offered twice. With 0x01, which the library does not count as an action, it
     is refused with 2012; with ZOR_FSUPD_FSINFO it is accepted, so the refusal cannot come from
     the record. */
  rc = kvtUpdateFS(handle, (char*)fs, &upd, 0x01);
  CHECK(rc == 2012, "kvtUpdateFS without an action", tid, rc);
  rc = kvtUpdateFS(handle, (char*)fs, &upd, ZOR_FSUPD_FSINFO);
  CHECK(rc == 0, "kvtUpdateFS with 481 bytes of information", tid, rc);

  /* The nodes this one may act for: none on this server. */
  kvtQryAuthNodesData auth;
  memset(&auth, 0, sizeof auth);
  auth.stVersion = kvtQryAuthNodesDataVersion;
  rc = kvtBeginQuery(handle, qtAuthNodes, &auth);
  CHECK(rc == 0, "kvtBeginQuery authorised nodes", tid, rc);
  char buf[sizeof(kvtQryRespAuthNodesData)];
  memset(buf, 0, sizeof buf);
  buf[0] = 1;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  blk.bufferLen = sizeof buf;
  /* The start of this query succeeds although there is nothing to list; the absence shows only at
     the first fetch, and the query has to be ended like any other. */
  rc = kvtGetNextQObj(handle, &blk);
  CHECK(rc == ZOR_RC_ABORT_NO_MATCH && blk.numBytes == 0, "kvtGetNextQObj authorised nodes: none", tid, rc);
  rc = kvtEndQuery(handle);
  CHECK(rc == 0, "kvtEndQuery authorised nodes", tid, rc);
}

/* The class query: every class of the policy set by name, then one class (asked for in
   lower case) with its copy groups at every detail version and its buffer bounds. */
static void classes(kvtUint32_t handle, int tid) {
  kvtQryMCData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryMCDataVersion;
  q.mcName = "";
  int16_t rc = kvtBeginQuery(handle, qtMC, &q);
  CHECK(rc == 0, "kvtBeginQuery classes", tid, rc);
  kvtQryRespMCData plain;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)&plain;
  int seenDefault = 0, seenStandard = 0, count = 0;
  for (;;) {
    /* Clearing the record takes its version away and the length may have been changed by the last
       call, so both are set again for each fetch. */
    memset(&plain, 0, sizeof plain);
    plain.stVersion = kvtQryRespMCDataVersion;
    blk.bufferLen = sizeof plain;
    rc = kvtGetNextQObj(handle, &blk);
    if (rc != ZOR_RC_MORE_DATA) break;
    ++count;
    if (strcmp(plain.mcName, gClass) == 0) seenDefault = 1;
    if (strcmp(plain.mcName, "STANDARD") == 0) seenStandard = 1;
    /* A record of another length leaves the loop while rc is still ZOR_RC_MORE_DATA. The check
       below asks for ZOR_RC_FINISHED, so the wrong length fails there without a flag of its own. */
    if (blk.numBytes != 290) break;
  }
  /* Exactly two classes must come: the default one given on the command line and STANDARD. A third
     class in the policy set would fail the count. */
  CHECK(rc == ZOR_RC_FINISHED && count == 2 && seenDefault && seenStandard, "kvtGetNextQObj every class", tid, rc);
  rc = kvtEndQuery(handle);
  CHECK(rc == 0, "kvtEndQuery classes", tid, rc);

  /* The columns are those of the filespace rows. The detail record grows with its version: 436,
     448, 460 and 468 bytes. Versions 1 and 4 are also tried one byte short, and version 5 is
     refused with 2065 even with room to spare. */
  static const struct {
    uint16_t version;
    uint32_t len;
    int16_t rc;
    uint32_t bytes;
  } rows[] = {{1, 436, 2200, 436}, {1, 435, 2210, 0}, {2, 448, 2200, 448}, {3, 460, 2200, 460},
              {4, 468, 2200, 468}, {4, 467, 2210, 0}, {5, 600, 2065, 0}};
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    char name[32];
    /* The library turns the name into upper case in the caller's own buffer, so this has to be a
       writable array. It is filled again for each row, because the check below wants to see the
       change happen. */
    snprintf(name, sizeof name, "eventarch");
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryMCDataVersion;
    q.mcName = name;
    q.mcDetail = bTrue;
    rc = kvtBeginQuery(handle, qtMC, &q);
    CHECK(rc == 0 && strcmp(name, "EVENTARCH") == 0, "kvtBeginQuery one class upper-cased", tid, rc);
    char buf[640];
    memset(buf, 0x7E, sizeof buf);
    /* Only the version at the start of the record is set; the rest keeps the fill, which shows
       later where the library stopped writing. */
    memcpy(buf, &rows[i].version, sizeof rows[i].version);
    blk.bufferPtr = buf;
    blk.bufferLen = rows[i].len;
    blk.numBytes = 0;
    rc = kvtGetNextQObj(handle, &blk);
    char what[96];
    snprintf(what, sizeof what, "kvtGetNextQObj class detail version %u length %u", rows[i].version, rows[i].len);
    int ok = rc == rows[i].rc && blk.numBytes == rows[i].bytes;
    if (ok && rc == ZOR_RC_MORE_DATA) {
      /* Each version has its own places: the copy-group parts end after its fields. */
      const kvtArchCGDetailV1* arch;
      /* arch and back are aimed at the version 1 part of whichever layout came, so the comparisons
         after the branches are written once. The branches themselves look only at what their
         version adds. */
      const kvtBackCGDetailV1* back;
      if (rows[i].version == 1) {
        const kvtQryRespMCDetailDataV1* d = (const kvtQryRespMCDetailDataV1*)buf;
        arch = &d->archDet;
        back = &d->backDet;
      } else if (rows[i].version == 2) {
        const kvtQryRespMCDetailDataV2* d = (const kvtQryRespMCDetailDataV2*)buf;
        arch = &d->archDet.v1;
        back = &d->backDet.v1;
        ok = d->archDet.bLanFreeDest == 0 && d->backDet.bLanFreeDest == 0;
      } else if (rows[i].version == 3) {
        const kvtQryRespMCDetailDataV3* d = (const kvtQryRespMCDetailDataV3*)buf;
        arch = &d->archDet.v1;
        back = &d->backDet.v1;
        ok = d->archDet.retainInit != 0 && d->archDet.retainMin == 20;
      } else {
        const kvtQryRespMCDetailData* d = (const kvtQryRespMCDetailData*)buf;
        /* The newest layout is read through the version 1 types, which relies on its detail parts
           beginning with the same fields in the same places. */
        arch = (const kvtArchCGDetailV1*)&d->archDet;
        back = (const kvtBackCGDetailV1*)&d->backDet;
        ok = d->archDet.retainInit != 0 && d->archDet.retainMin == 20 && d->archDet.bDeduplicate == 0 &&
             d->backDet.bDeduplicate == 0;
      }
      /* The class name is read through the plain class record, since the detail record begins like
         it. The archive copy group must keep versions for 10 days and the backup group must have a
         name and keep at least one version. */
      ok = ok && strcmp(((const kvtQryRespMCData*)buf)->mcName, "EVENTARCH") == 0 && arch->retainVers == 10 &&
           arch->destName[0] != '\0' && back->cgName[0] != '\0' && back->verDataExst > 0;
      /* Past the record of its version nothing is written. */
      ok = ok && (unsigned char)buf[rows[i].bytes] == 0x7E;
    }
    CHECK(ok, what, tid, rc);
    if (rc == ZOR_RC_MORE_DATA) {
      rc = kvtGetNextQObj(handle, &blk);
      CHECK(rc == ZOR_RC_FINISHED, "kvtGetNextQObj one class end", tid, rc);
    }
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "kvtEndQuery one class", tid, rc);
  }
  /* The memory of plain serves as a writable name buffer here, since the start of the query may
     change the name in place as it did for "eventarch". */
  snprintf((char*)&plain, sizeof plain, "NOSUCH");
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryMCDataVersion;
  q.mcName = (char*)&plain;
  rc = kvtBeginQuery(handle, qtMC, &q);
  CHECK(rc == 0, "kvtBeginQuery a class not in the policy", tid, rc);
  char buf[300];
  memset(buf, 0, sizeof buf);
  /* Sets the version to 1 through its first byte, which is the low one on a little-endian machine. */
  buf[0] = 1;
  blk.bufferPtr = buf;
  blk.bufferLen = sizeof buf;
  rc = kvtGetNextQObj(handle, &blk);
  /* An unknown class is not refused when the query starts but at the first fetch, with 2025. The
     query is open by then and still needs its kvtEndQuery. */
  CHECK(rc == 2025, "kvtGetNextQObj a class not in the policy", tid, rc);
  rc = kvtEndQuery(handle);
  CHECK(rc == 0, "kvtEndQuery a class not in the policy", tid, rc);
}

/* Transactions and binding: the class the policy gives, the votes and their refusals. */
static void transactions(kvtUint32_t handle, int tid, const char* fs) {
  uint16_t reason = 77;
  int16_t rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtEndTxn without a transaction", tid, rc);
  rc = kvtBeginTxn(handle);
  CHECK(rc == 0, "kvtBeginTxn", tid, rc);
  /* The refused second start leaves the first transaction open: the binds below run inside it and
     the votes at the end act on it. */
  rc = kvtBeginTxn(handle);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtBeginTxn inside a transaction", tid, rc);

  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "/dir");
  snprintf(name.ll, sizeof name.ll, "/file");
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  /* Besides the result record the library fills in the delimiter of the name it was given, so name
     is an output here as well. */
  rc = kvtBindMC(handle, &name, stBackup, &bind);
  CHECK(rc == 0 && strcmp(bind.mcName, "DEFAULT") == 0 && bind.hasBackupCG && bind.hasArchiveCG &&
            name.dirDelimiter == '/' && strcmp(bind.backupDestination, "BACKUPPOOL") == 0 &&
            strcmp(bind.archiveDestination, "ARCHIVEPOOL") == 0,
        "kvtBindMC backup", tid, rc);
  rc = kvtBindMC(handle, &name, stArchive, &bind);
  CHECK(rc == 0 && strcmp(bind.mcName, "DEFAULT") == 0, "kvtBindMC archive", tid, rc);
  /* The options' include-exclude rules: a class by rule, and an excluded object. */
  snprintf(name.ll, sizeof name.ll, "/special1");
  /* The result record is used again without clearing it. "STANDARD" in place of the earlier
     "DEFAULT" shows that this call wrote it. */
  rc = kvtBindMC(handle, &name, stBackup, &bind);
  CHECK(rc == 0 && strcmp(bind.mcName, "STANDARD") == 0, "kvtBindMC by an include rule", tid, rc);
  snprintf(name.ll, sizeof name.ll, "/excluded");
  rc = kvtBindMC(handle, &name, stBackup, &bind);
  CHECK(rc == 185, "kvtBindMC of an excluded backup", tid, rc);
  /* The same name that was refused for backup binds for archive: the exclusion applies to the send
     type, not to the object as such. */
  rc = kvtBindMC(handle, &name, stArchive, &bind);
  CHECK(rc == 0, "kvtBindMC of an excluded object for archive", tid, rc);
  rc = kvtBindMC(handle, &name, (kvtSendType)4, &bind);
  CHECK(rc == 2020, "kvtBindMC of send type 4", tid, rc);
  /* Only the low-level part changes, from a name with the delimiter to one without, so nothing
     else can be the cause of the refusal. */
  snprintf(name.ll, sizeof name.ll, "file");
  rc = kvtBindMC(handle, &name, stBackup, &bind);
  CHECK(rc == ZOR_RC_INVALID_LLNAME, "kvtBindMC without a leading delimiter", tid, rc);

  /* An unknown vote is refused with 2011 and does not end the transaction; the abort below still
     finds it open. */
  rc = kvtEndTxn(handle, 3, &reason);
  CHECK(rc == 2011, "kvtEndTxn with vote 3", tid, rc);
  /* 77 is a value to be overwritten: the check after the abort wants reason changed. An abort that
     works returns 2302, not 0, because the transaction did end without being committed. */
  reason = 77;
  rc = kvtEndTxn(handle, ZOR_VOTE_ABORT, &reason);
  CHECK(rc == 2302 && reason != 77, "kvtEndTxn abort", tid, rc);
  rc = kvtBeginTxn(handle);
  CHECK(rc == 0, "kvtBeginTxn again", tid, rc);
  kvtEndTxnExIn_t in;
  kvtEndTxnExOut_t out;
  memset(&in, 0, sizeof in);
  /* Filled with 0xFF so that the zeros checked below must have been written by the call. No object
     was sent in this transaction, so it has no group leader. */
  memset(&out, 0xFF, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.vote = ZOR_VOTE_COMMIT;
  out.stVersion = 1;
  rc = kvtEndTxnEx(&in, &out);
  CHECK(rc == 0 && out.reason == 0 && out.groupLeaderObjId.hi == 0 && out.groupLeaderObjId.lo == 0,
        "kvtEndTxnEx commit", tid, rc);
}

/* Seeded data: random bytes, or a repeating pattern that compresses. */
static void fillData(unsigned char* buf, size_t n, unsigned seed, int repeating) {
  /* Starts a 32-bit xorshift generator. A state of 0 would stay 0 for good, and the added 1
     prevents that for seed 0. Each byte depends on seed and position alone, so anyone who knows
     the seed and the size can make the object again. */
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    if (repeating) {
      /* The text is 15 characters long with its last space, hence i % 15: byte 15 is 'r' again. */
      buf[i] = (unsigned char)("repeating data "[i % 15]);
    } else {
      /* The state is advanced once for each byte and only its low 8 bits are used. The unsigned
         arithmetic wraps, which the generator needs. */
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      buf[i] = (unsigned char)x;
    }
  }
}

/* Sends one object of size bytes in blocks of block bytes: 0, or the first failing code. */
static int16_t sendObject(kvtUint32_t handle, int tid, const char* fs, const char* ll, kvtSendType type, size_t size,
                          size_t block, int compress, unsigned seed, int* compressedOut) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "/data");
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  snprintf(name.hl, sizeof name.hl, "%s", gHl);
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  /* Bound here and sent right below under the same name. The library refuses a send whose name is
     not the one last bound, as the end of sending shows, so nothing else may be bound in between. */
  int16_t rc = kvtBindMC(handle, &name, type, &bind);
  if (rc != 0) return rc;
  /* An empty object still gets one byte of memory: malloc(0) may return NULL, which the next line
     would take for a lack of memory. */
  unsigned char* data = malloc(size ? size : 1);
  if (!data) return ZOR_RC_NO_MEMORY;
  /* compress chooses the contents as well as the override below: repeating text for the compressed
     objects, random bytes for the plain ones. */
  fillData(data, size, seed, compress);
  char info[16];
  snprintf(info, sizeof info, "info%d", tid);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  /* Only the low half of the estimate is set, so size has to fit in 32 bits. */
  attr.sizeEst.lo = (uint32_t)size;
  attr.objInfo = info;
  attr.objInfoLen = (uint16_t)strlen(info);
  /* 1 asks for compression and 2 for none. For backups the library follows it; archives go by the
     option file, as sending expects. */
  attr.compressOw = compress ? 1 : 2;
  kvtSendArchiveData arch;
  arch.stVersion = kvtSendArchiveDataVersion;
  arch.descr = "api archive";
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  size_t done = 0;
  /* The first block travels with kvtSendObj, the others with kvtSendData. For 32,753 bytes in
     blocks of 4,096 that is one block, six more full ones and a last one of 4,081. */
  size_t first = size < block ? size : block;
  blk.bufferPtr = (char*)data;
  blk.bufferLen = (uint32_t)first;
  /* An empty object passes no data block at all, and the loop below is then not entered. */
  rc = kvtSendObj(handle, type, &arch, &name, &attr, size ? &blk : NULL);
  if (rc == 0) done = blk.numBytes;
  while (rc == 0 && done < size) {
    size_t n = size - done < block ? size - done : block;
    blk.bufferPtr = (char*)data + done;
    blk.bufferLen = (uint32_t)n;
    rc = kvtSendData(handle, &blk);
    /* The library has to take each block whole. -9998 is the test's own code for a block taken in
       part, so that it can be told from a library code. */
    if (rc == 0 && blk.numBytes != n) rc = -9998;
    done += n;
  }
  if (rc == 0) {
    kvtEndSendObjExIn_t in;
    kvtEndSendObjExOut_t out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = 1;
    in.kvtHandle = handle;
    out.stVersion = kvtEndSendObjExOutVersion;
    rc = kvtEndSendObjEx(&in, &out);
    /* -9997 is the test's own code too: the send ended well but the library counted other bytes
       than were handed over. The total is that of the bytes before compression, so it must equal
       size for repeating data as well. */
    if (rc == 0 && (out.totalBytesSent.lo != size || out.totalBytesSent.hi != 0)) rc = -9997;
    /* Written only once the send has reached its end. If it failed earlier the caller's value
       stays, which is why the callers start with -1. */
    if (compressedOut) *compressedOut = out.objCompressed;
  }
  free(data);
  return rc;
}

/* Sends one backup object of size random bytes under hl and ll: 0 or the failing code. */
static int16_t sendObject2(kvtUint32_t handle, int tid, const char* fs, const char* hl, const char* ll, size_t size) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "%s", hl);
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  int16_t rc = kvtBindMC(handle, &name, stBackup, &bind);
  if (rc != 0) return rc;
  /* Fixed room for 256 bytes, so size must not exceed that; the callers send 50, 100 and 200. */
  unsigned char data[256];
  fillData(data, size, (unsigned)tid, 0);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = (uint32_t)size;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)data;
  blk.bufferLen = (uint32_t)size;
  /* The whole object goes with the first call and is ended by the plain kvtEndSendObj, which gives
     no totals, where sendObject uses the extended form. */
  rc = kvtSendObj(handle, stBackup, NULL, &name, &attr, &blk);
  if (rc == 0) rc = kvtEndSendObj(handle);
  return rc;
}

/* The size an object of the sending step was given, from its name (/obj<size>_p or _c). */
static unsigned long sizeOfName(const char* ll) { return strtoul(ll + 4, NULL, 10); }

/* The object queries over what the sending step stored: every field compared with what
   was sent, the record versions at their buffer bounds, and the start's refusals. */
static void queries(kvtUint32_t handle, int tid, const char* fs) {
  char info[16];
  snprintf(info, sizeof info, "info%d", tid);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "/data");
  snprintf(name.ll, sizeof name.ll, "/obj*");
  name.objType = ZOR_OBJ_FILE;
  /* Static, and so one buffer for the whole process. session calls this function only in single
     mode; two threads in here would overwrite each other's records. */
  static char buf[4096];
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;

  /* Backups: 10 sent, one deleted (inactive now), one renamed away. */
  for (int state = 0; state < 2; ++state) {
    /* The first pass asks for active versions, the second for any state. From sending come 10
       objects, five sizes in two kinds. /obj1_p was deleted and /obj32753_p moved to /renamed, so
       8 are active; the second pass also finds the inactive /obj1_p and counts 9. */
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryBackupDataVersion;
    q.objName = &name;
    q.objState = state ? ZOR_ANY_MATCH : ZOR_ACTIVE;
    int16_t rc = kvtBeginQuery(handle, qtKvtBackup, &q);
    CHECK(rc == 0, "kvtBeginQuery backup", tid, rc);
    int count = 0, good = 0, inactive = 0;
    for (;;) {
      memset(buf, 0, sizeof buf);
      kvtQryRespBackupData* r = (kvtQryRespBackupData*)buf;
      r->stVersion = kvtQryRespBackupDataVersion;
      blk.bufferLen = sizeof(kvtQryRespBackupData);
      rc = kvtGetNextQObj(handle, &blk);
      if (rc != ZOR_RC_MORE_DATA) break;
      ++count;
      const unsigned long size = sizeOfName(r->objName.ll);
      /* The last letter of the name tells the kind: /obj32754_c is repeating data, /obj32754_p
         random. */
      const int comp = r->objName.ll[strlen(r->objName.ll) - 1] == 'c';
      /* The expected values come from the name alone. Compression is expected only for a 'c'
         object of more than 2,038 bytes: /obj1_c counts as not compressed, /obj32753_c as
         compressed. A record with any difference is counted but is not good. */
      if (strcmp(r->objName.fs, fs) == 0 && strcmp(r->objName.hl, "/data") == 0 && r->objName.objType == ZOR_OBJ_FILE &&
          strcmp(r->mcName, "DEFAULT") == 0 && r->copyGroup != 0 && r->objInfoLen == strlen(info) &&
          memcmp(r->objInfo, info, r->objInfoLen) == 0 && r->sizeEstimate.lo == size && r->sizeEstimate.hi == 0 &&
          r->insDate.year >= 2000 && (r->objId.hi != 0 || r->objId.lo != 0) && r->fsID != 0 &&
          r->compressed == (comp && size > 2038) && r->isGroupLeader == 0 && r->encryptionType == 0 &&
          r->clientDedup == 0 && blk.numBytes == 3064)
        ++good;
      if (r->objState == ZOR_INACTIVE && strcmp(r->objName.ll, "/obj1_p") == 0) ++inactive;
    }
    char what[80];
    snprintf(what, sizeof what, "kvtGetNextQObj backup %s count=%d good=%d", state ? "any" : "active", count, good);
    /* good == count ties each record to its expectations, and inactive == state asks for none in
       the first pass and exactly one in the second. */
    CHECK(rc == ZOR_RC_FINISHED && count == (state ? 9 : 8) && good == count && inactive == state, what, tid, rc);
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "kvtEndQuery backup", tid, rc);
  }

  /* A record of version 2 at its bound; one byte short reads nothing, and the retry
     returns the same response. */
  {
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    /* The record versions of the question and of the answer are set apart: 2 here for the
       question, and 2 again in the answer buffer below. */
    q.stVersion = 2;
    q.objName = &name;
    q.objState = ZOR_ACTIVE;
    int16_t rc = kvtBeginQuery(handle, qtKvtBackup, &q);
    CHECK(rc == 0, "kvtBeginQuery backup record version 2", tid, rc);
    memset(buf, 0x7E, sizeof buf);
    kvtQryRespBackupData* r = (kvtQryRespBackupData*)buf;
    r->stVersion = 2;
    /* Version 2 needs 2,732 bytes. One byte less must give 2210 with nothing read, and the same
       query must then deliver the record when the full length is offered. */
    blk.bufferLen = 2731;
    rc = kvtGetNextQObj(handle, &blk);
    CHECK(rc == 2210 && blk.numBytes == 0, "kvtGetNextQObj backup version 2 one byte short", tid, rc);
    blk.bufferLen = 2732;
    rc = kvtGetNextQObj(handle, &blk);
    /* The name is copied out before the version field is changed for the next fetch, and it proves
       that the retry brought a real record. */
    char first[300];
    snprintf(first, sizeof first, "%s", r->objName.ll);
    CHECK(rc == ZOR_RC_MORE_DATA && blk.numBytes == 2732 && (unsigned char)buf[2732] == 0x7E && first[0] == '/',
          "kvtGetNextQObj backup version 2", tid, rc);
    /* This form of the call does not know the version 1 layout. The older form further down reads
       version 1 and refuses version 3. */
    r->stVersion = 1;
    rc = kvtGetNextQObj(handle, &blk);
    CHECK(rc == ZOR_RC_NEEDS_VERSION, "kvtGetNextQObj backup version 1", tid, rc);
    /* Most of the answers have not been read at this point; ending the query must work all the
       same, or the next kvtBeginQuery would find it open. */
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "kvtEndQuery backup without reading on", tid, rc);
  }

  /* Active versions of the filespace: the query's filespace and type in each. */
  {
    kvtQryABackupData q;
    q.stVersion = kvtQryABackupDataVersion;
    q.objName = &name;
    int16_t rc = kvtBeginQuery(handle, qtActiveBackup, &q);
    CHECK(rc == 0, "kvtBeginQuery active backup", tid, rc);
    int count = 0, good = 0, seen = 0;
    for (;;) {
      memset(buf, 0, sizeof buf);
      kvtQryARespBackupData* r = (kvtQryARespBackupData*)buf;
      r->stVersion = kvtQryARespBackupDataVersion;
      blk.bufferLen = sizeof(kvtQryARespBackupData);
      rc = kvtGetNextQObj(handle, &blk);
      if (rc != ZOR_RC_MORE_DATA) break;
      ++count;
      /* This query is not held to the names under /data, so any number from 8 up is accepted and
         the directory is not part of good. Each record must still name the filespace and the
         object type. */
      if (strcmp(r->objName.fs, fs) == 0 && r->objName.objType == ZOR_OBJ_FILE && r->mcName[0] != '\0' &&
          r->insDate.year >= 2000 && blk.numBytes == 2680)
        ++good;
      /* The empty object /obj0_p is looked for by name, and must come exactly once with its
         information. */
      if (strcmp(r->objName.hl, "/data") == 0 && strcmp(r->objName.ll, "/obj0_p") == 0 && r->objInfoLen == strlen(info))
        ++seen;
    }
    CHECK(rc == ZOR_RC_FINISHED && count >= 8 && good == count && seen == 1, "kvtGetNextQObj active backup", tid, rc);
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "kvtEndQuery active backup", tid, rc);
  }

  /* Archives: 10 sent with their description, open date bounds. */
  {
    kvtQryArchiveData q;
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryArchiveDataVersion;
    q.objName = &name;
    /* The lower bounds stay zero from the memset and the upper year is the largest that 16 bits
       hold, so no archive falls outside the range. The check below also wants the bound unchanged:
       the library must not alter the caller's record. */
    q.insDateUpper.year = 65535;
    q.expDateUpper.year = 65535;
    q.descr = "*";
    int16_t rc = kvtBeginQuery(handle, qtArchive, &q);
    CHECK(rc == 0 && q.insDateUpper.year == 65535, "kvtBeginQuery archive", tid, rc);
    int count = 0, good = 0;
    for (;;) {
      memset(buf, 0, sizeof buf);
      kvtQryRespArchiveData* r = (kvtQryRespArchiveData*)buf;
      r->stVersion = kvtQryRespArchiveDataVersion;
      blk.bufferLen = sizeof(kvtQryRespArchiveData);
      rc = kvtGetNextQObj(handle, &blk);
      if (rc != ZOR_RC_MORE_DATA) break;
      ++count;
      const unsigned long size = sizeOfName(r->objName.ll);
      /* Unlike the backups, archives are expected to be compressed by size alone, without a look
         at the letter: random data of 32,753 bytes counts as compressed too, because the option
         file decides for them. */
      if (strcmp(r->objName.fs, fs) == 0 && strcmp(r->objName.hl, "/data") == 0 && strcmp(r->descr, "api archive") == 0 &&
          strcmp(r->mcName, "DEFAULT") == 0 && r->objInfoLen == strlen(info) && memcmp(r->objInfo, info, r->objInfoLen) == 0 &&
          r->sizeEstimate.lo == size && r->insDate.year >= 2000 && r->compressed == (size > 2038) &&
          r->retentionInitiated == 2 && r->objectHeld == 1 && blk.numBytes == 2996)
        ++good;
    }
    char what[80];
    snprintf(what, sizeof what, "kvtGetNextQObj archive count=%d good=%d", count, good);
    CHECK(rc == ZOR_RC_FINISHED && count == 10 && good == count, what, tid, rc);
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "kvtEndQuery archive", tid, rc);
  }

  /* The older layouts: an archive record of version 1 at its bound, backup records of
     versions 1 and 3 (refused after the read). */
  {
    /* The older calls have a name record of their own, so the name is built again in that layout
       instead of being cast. */
    S_zorObjName old;
    memset(&old, 0, sizeof old);
    snprintf(old.fs, sizeof old.fs, "%s", fs);
    snprintf(old.hl, sizeof old.hl, "/data");
    snprintf(old.ll, sizeof old.ll, "/obj1_c");
    old.objType = ZOR_OBJ_FILE;
    zorQryArchiveData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 1;
    q.objName = &old;
    q.insDateUpper.year = 65535;
    q.expDateUpper.year = 65535;
    q.descr = "*";
    int16_t rc = zorBeginQuery(handle, qtArchive, &q);
    CHECK(rc == 0, "zorBeginQuery archive", tid, rc);
    /* With the fill in place, buf[2960] tells whether the library wrote past the 2,960 bytes of
       the version 1 record. */
    memset(buf, 0x7E, sizeof buf);
    zorQryRespArchiveData* r = (zorQryRespArchiveData*)buf;
    r->stVersion = 1;
    blk.bufferLen = 2960;
    rc = zorGetNextQObj(handle, &blk);
    CHECK(rc == ZOR_RC_MORE_DATA && blk.numBytes == 2960 && strcmp(r->objName.ll, "/obj1_c") == 0 &&
              strcmp(r->objName.fs, fs) == 0 && strcmp(r->descr, "api archive") == 0 && r->objInfoLen == strlen(info) &&
              (unsigned char)buf[2960] == 0x7E,
          "zorGetNextQObj archive version 1", tid, rc);
    /* A query begun with the older call is ended with the newer one: both forms work on the one
       open query of the handle. */
    rc = kvtEndQuery(handle);
    CHECK(rc == 0, "zorEndQuery archive", tid, rc);

    zorQryBackupData b;
    memset(&b, 0, sizeof b);
    b.stVersion = 1;
    b.objName = &old;
    b.objState = ZOR_ACTIVE;
    rc = zorBeginQuery(handle, qtKvtBackup, &b);
    CHECK(rc == 0, "zorBeginQuery backup", tid, rc);
    memset(buf, 0x7E, sizeof buf);
    zorQryRespBackupData* o = (zorQryRespBackupData*)buf;
    /* Version 3 is offered with the full 3,064 bytes that the newer call needs, so the refusal can
       come only from the version and not from the length. */
    o->stVersion = 3;
    blk.bufferLen = 3064;
    rc = zorGetNextQObj(handle, &blk);
    CHECK(rc == ZOR_RC_NEEDS_VERSION, "zorGetNextQObj backup version 3", tid, rc);
    rc = zorEndQuery(handle);
    /* The query is begun again for the version that the older call does read. Its record ends at
       2,704 bytes, and the byte after that must still hold the fill. */
    rc = zorBeginQuery(handle, qtKvtBackup, &b);
    o->stVersion = 1;
    blk.bufferLen = 2704;
    rc = zorGetNextQObj(handle, &blk);
    CHECK(rc == ZOR_RC_MORE_DATA && blk.numBytes == 2704 && strcmp(o->objName.ll, "/obj1_c") == 0 &&
              o->objState == ZOR_ACTIVE && strcmp(o->mcName, "DEFAULT") == 0 && (unsigned char)buf[2704] == 0x7E,
          "zorGetNextQObj backup version 1", tid, rc);
    rc = zorEndQuery(handle);
    CHECK(rc == 0, "zorEndQuery backup", tid, rc);
  }

  /* Refusals before anything is sent. */
  {
    kvtQryArchiveData a;
    memset(&a, 0, sizeof a);
    a.stVersion = kvtQryArchiveDataVersion;
    a.objName = &name;
    /* Each refusal below has a single cause: the fault is put in, the call made, and the fault
       taken out before the next one. name is shared by all of them, so the type is set back at
       once. */
    name.objType = ZOR_OBJ_RESERVED3;
    int16_t rc = kvtBeginQuery(handle, qtArchive, &a);
    CHECK(rc == 2010, "kvtBeginQuery archive of object type 6", tid, rc);
    name.objType = ZOR_OBJ_FILE;
    /* The state is left at 0 by the memset, and that alone is what 2024 refuses. */
    kvtQryBackupData b;
    memset(&b, 0, sizeof b);
    b.stVersion = kvtQryBackupDataVersion;
    b.objName = &name;
    rc = kvtBeginQuery(handle, qtKvtBackup, &b);
    CHECK(rc == 2024, "kvtBeginQuery backup of object state 0", tid, rc);
    b.stVersion = 4;
    b.objState = ZOR_ACTIVE;
    rc = kvtBeginQuery(handle, qtKvtBackup, &b);
    CHECK(rc == ZOR_RC_NEEDS_VERSION, "kvtBeginQuery backup record version 4", tid, rc);
    /* Version and state are valid again, so that only the filespace name is left to be refused. */
    b.stVersion = kvtQryBackupDataVersion;
    snprintf(name.fs, sizeof name.fs, "/notregistered");
    rc = kvtBeginQuery(handle, qtKvtBackup, &b);
    CHECK(rc == 124, "kvtBeginQuery backup of a filespace not registered", tid, rc);
  }
}

/* Updates of a stored backup: its object information and its owner, refused without an
   action or of an unknown send type; the older binding form beside it. */
static void updates(kvtUint32_t handle, int tid, const char* fs) {
  int16_t rc = kvtBeginTxn(handle);
  CHECK(rc == 0, "kvtBeginTxn for the object to update", tid, rc);
  /* 50 bytes: the number that the update and the query below expect to find as the size estimate. */
  rc = sendObject2(handle, tid, fs, "/upd", "/me", 50);
  CHECK(rc == 0, "send the object to update", tid, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0, "kvtEndTxn of the object to update", tid, rc);

  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "/upd");
  snprintf(name.ll, sizeof name.ll, "/me");
  name.objType = ZOR_OBJ_FILE;
  kvtObjAttr attr;
  /* sizeEst stays 0 here. The 50 found in it after the update can then only have been written by
     the library, so attr is an output of kvtUpdateObj as well. */
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  snprintf(attr.owner, sizeof attr.owner, "newowner");
  attr.objInfo = "changed info";
  attr.objInfoLen = 12;
  /* No transaction is open for these updates, the last one having been committed above. The
     refused calls come first, and the query after them must already see the accepted change. */
  rc = kvtUpdateObj(handle, stBackup, NULL, &name, &attr, 0);
  CHECK(rc == 2012, "kvtUpdateObj without an action", tid, rc);
  rc = kvtUpdateObj(handle, (kvtSendType)7, NULL, &name, &attr, ZOR_BACKUPD_OBJINFO);
  CHECK(rc == 2022, "kvtUpdateObj of an unknown send type", tid, rc);
  rc = kvtUpdateObj(handle, stBackup, NULL, &name, &attr, ZOR_BACKUPD_OBJINFO | ZOR_BACKUPD_OWNER);
  /* The size estimate was taken from the stored version. */
  CHECK(rc == 0 && attr.sizeEst.lo == 50, "kvtUpdateObj of a backup's information and owner", tid, rc);

  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryBackupDataVersion;
  q.objName = &name;
  /* The new owner is part of the question, so a version still stored under another owner would not
     be the answer expected. */
  q.owner = "newowner";
  q.objState = ZOR_ACTIVE;
  rc = kvtBeginQuery(handle, qtKvtBackup, &q);
  CHECK(rc == 0, "kvtBeginQuery the updated backup", tid, rc);
  static kvtQryRespBackupData r;
  memset(&r, 0, sizeof r);
  r.stVersion = kvtQryRespBackupDataVersion;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)&r;
  /* The length comes from the current record type and the version was stamped just above; the two
     must belong together. */
  blk.bufferLen = sizeof r;
  rc = kvtGetNextQObj(handle, &blk);
  CHECK(rc == ZOR_RC_MORE_DATA && r.objInfoLen == 12 && memcmp(r.objInfo, "changed info", 12) == 0 &&
            strcmp(r.owner, "newowner") == 0 && r.sizeEstimate.lo == 50,
        "kvtGetNextQObj the updated backup", tid, rc);
  rc = kvtEndQuery(handle);
  CHECK(rc == 0, "kvtEndQuery the updated backup", tid, rc);

  S_zorObjName old;
  memset(&old, 0, sizeof old);
  snprintf(old.fs, sizeof old.fs, "%s", fs);
  snprintf(old.hl, sizeof old.hl, "/upd");
  snprintf(old.ll, sizeof old.ll, "/me");
  old.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  /* Filled with 0x55 and given no version: the older call needs none, and the class name and the
     flag checked below must have been written by it. */
  memset(&bind, 0x55, sizeof bind);
  rc = zorBindMC(handle, &old, stBackup, NULL);
  CHECK(rc == ZOR_RC_NULL_PARM, "zorBindMC without a result", tid, rc);
  rc = zorBindMC(handle, &old, stBackup, &bind);
  CHECK(rc == 0 && strcmp(bind.mcName, "DEFAULT") == 0 && bind.hasBackupCG == 1, "zorBindMC", tid, rc);
}

/* Active backups of one name: their count (-1 when the query fails). */
static int activeBackups(kvtUint32_t handle, const char* fs, const char* hl, const char* ll) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "%s", hl);
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryBackupDataVersion;
  q.objName = &name;
  q.owner = "";
  q.objState = ZOR_ACTIVE;
  if (kvtBeginQuery(handle, qtKvtBackup, &q) != 0) return -1;
  /* Static like the other record buffers here, so the count may be taken by one thread at a time;
     olderCalls, its only caller, runs in single mode. */
  static kvtQryRespBackupData r;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)&r;
  blk.bufferLen = sizeof r;
  int n = 0;
  for (;;) {
    /* Cleared and stamped before each fetch, as the version is read from the record itself. */
    memset(&r, 0, sizeof r);
    r.stVersion = kvtQryRespBackupDataVersion;
    int16_t rc = kvtGetNextQObj(handle, &blk);
    if (rc != ZOR_RC_MORE_DATA) break;
    ++n;
  }
  kvtEndQuery(handle);
  return n;
}

/* The older calls, each against the stand-in through its twin: a filespace registered,
   updated and deleted; objects sent, ended and committed; updated, renamed, deleted; the
   refusals the twins give. */
static void olderCalls(kvtUint32_t handle, int tid) {
  /* A filespace apart from /apitest: the objects made here do not touch the counts of the other
     steps, and the whole of it is deleted at the end. */
  const char* fs = "/apiold";
  zorRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = 1;
  reg.fsName = (char*)fs;
  reg.fsType = "OLDTYPE";
  reg.capacity.lo = 1000;
  int16_t rc = zorRegisterFS(handle, &reg);
  /* 2062 is accepted the first time because a run that ended early may have left the filespace
     behind. The second call must give it. */
  CHECK(rc == 0 || rc == 2062, "zorRegisterFS", tid, rc);
  rc = zorRegisterFS(handle, &reg);
  CHECK(rc == 2062, "zorRegisterFS of a registered filespace", tid, rc);
  zorFSUpd upd;
  memset(&upd, 0, sizeof upd);
  upd.stVersion = 1;
  upd.occupancy.lo = 500;
  /* Only the occupancy is flagged, so the other fields of upd, which are zero, are not meant to be
     stored. */
  rc = zorUpdateFS(handle, (char*)fs, &upd, ZOR_FSUPD_OCCUPANCY);
  CHECK(rc == 0, "zorUpdateFS", tid, rc);

  rc = zorBeginTxn(handle);
  CHECK(rc == 0, "zorBeginTxn for the older sends", tid, rc);
  S_zorObjName old;
  memset(&old, 0, sizeof old);
  snprintf(old.fs, sizeof old.fs, "%s", fs);
  snprintf(old.hl, sizeof old.hl, "/old");
  snprintf(old.ll, sizeof old.ll, "/one");
  old.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  /* The older binding has to come before the older send in the same way: each of the two objects
     below is bound just before zorSendObj. */
  rc = zorBindMC(handle, &old, stBackup, &bind);
  CHECK(rc == 0, "zorBindMC of the older send", tid, rc);
  zorObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = zorObjAttrVersion;
  snprintf(attr.owner, sizeof attr.owner, "oldowner");
  /* 20 bytes in all: 12 go with zorSendObj and 8 with zorSendData, and zorEndSendObjEx must add
     them up to 20. */
  attr.sizeEst.lo = 20;
  attr.objInfo = "old info";
  attr.objInfoLen = 8;
  char data[20];
  memset(data, 'd', sizeof data);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = data;
  blk.bufferLen = 12;
  rc = zorSendObj(handle, stBackup, NULL, &old, &attr, &blk);
  CHECK(rc == 0 && blk.numBytes == 12, "zorSendObj with the first data", tid, rc);
  blk.bufferPtr = data + 12;
  blk.bufferLen = 8;
  rc = zorSendData(handle, &blk);
  CHECK(rc == 0 && blk.numBytes == 8, "zorSendData", tid, rc);
  zorEndSendObjExIn_t ein;
  zorEndSendObjExOut_t eout;
  memset(&ein, 0, sizeof ein);
  /* The fill stays wherever the call does not write. encryptionType must still be 0x77 afterwards,
     while the totals must have replaced it. */
  memset(&eout, 0x77, sizeof eout);
  ein.stVersion = 1;
  ein.zorHandle = handle;
  eout.stVersion = 1;
  rc = zorEndSendObjEx(&ein, &eout);
  /* A version-1 record gets the totals of version 1 only. */
  CHECK(rc == 0 && eout.totalBytesSent.lo == 20 && eout.totalBytesSent.hi == 0 && eout.encryptionType == 0x77,
        "zorEndSendObjEx of version 1", tid, rc);
  snprintf(old.ll, sizeof old.ll, "/two");
  rc = zorBindMC(handle, &old, stBackup, &bind);
  /* The second object takes the other way: no data with zorSendObj, all 20 bytes in one
     zorSendData, and the plain end. attr is used again, since owner, information and estimate are
     the same. */
  if (rc == 0) rc = zorSendObj(handle, stBackup, NULL, &old, &attr, NULL);
  if (rc == 0) {
    blk.bufferPtr = data;
    blk.bufferLen = 20;
    rc = zorSendData(handle, &blk);
  }
  if (rc == 0) rc = zorEndSendObj(handle);
  CHECK(rc == 0, "zorSendObj, zorSendData and zorEndSendObj", tid, rc);
  zorEndTxnExIn_t tin;
  zorEndTxnExOut_t tout;
  memset(&tin, 0, sizeof tin);
  /* With 0x77 in each byte beforehand, the zeros checked below prove that the reason and the
     leader's id were written. */
  memset(&tout, 0x77, sizeof tout);
  tin.stVersion = 1;
  tin.zorHandle = handle;
  tin.vote = ZOR_VOTE_COMMIT;
  tout.stVersion = 1;
  rc = zorEndTxnEx(&tin, &tout);
  CHECK(rc == 0 && tout.reason == 0 && tout.groupLeaderObjId.lo == 0 && tout.groupLeaderObjId.hi == 0,
        "zorEndTxnEx commit", tid, rc);
  /* The same records once more: the commit has closed the transaction, so only the call order can
     be refused. */
  rc = zorEndTxnEx(&tin, &tout);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "zorEndTxnEx without a transaction", tid, rc);
  rc = zorEndTxnEx(NULL, &tout);
  CHECK(rc == ZOR_RC_NULL_PARM, "zorEndTxnEx without a record", tid, rc);
  /* /old/one and /old/two. The count is taken after the commit. */
  CHECK(activeBackups(handle, fs, "/old", "/*") == 2, "the older sends are stored", tid, 0);

  /* Update: the owner of /old/one, through both forms. */
  snprintf(old.ll, sizeof old.ll, "/one");
  snprintf(attr.owner, sizeof attr.owner, "newold");
  /* As with the newer call, an update without an action is refused with 2012, and no transaction
     is needed for the one that is accepted. */
  rc = zorUpdateObj(handle, stBackup, NULL, &old, &attr, 0);
  CHECK(rc == 2012, "zorUpdateObj without an action", tid, rc);
  rc = zorUpdateObj(handle, stBackup, NULL, &old, &attr, ZOR_BACKUPD_OWNER);
  CHECK(rc == 0, "zorUpdateObj of the owner", tid, rc);
  zorUpdateObjExIn_t uin;
  zorUpdateObjExOut_t uout;
  memset(&uin, 0, sizeof uin);
  memset(&uout, 0, sizeof uout);
  uin.stVersion = 1;
  uin.zorHandle = handle;
  uin.sendType = stBackup;
  uin.objNameP = &old;
  uin.objAttrPtr = &attr;
  /* The extended form changes the information only. attr still carries the new owner, but its flag
     is not set here. */
  uin.objUpdAct = ZOR_BACKUPD_OBJINFO;
  uout.stVersion = 1;
  rc = zorUpdateObjEx(&uin, &uout);
  CHECK(rc == 0, "zorUpdateObjEx of the information", tid, rc);
  /* Only the name is taken away from a record that has just worked, so the refusal is about the
     name alone. */
  uin.objNameP = NULL;
  rc = zorUpdateObjEx(&uin, &uout);
  CHECK(rc == ZOR_RC_NULL_PARM, "zorUpdateObjEx without a name", tid, rc);

  /* Delete /old/one and rename /old/two to /older/two in one transaction; an unknown
     delete type is refused before the call order. */
  zorDelInfo del;
  memset(&del, 0, sizeof del);
  snprintf(old.ll, sizeof old.ll, "/one");
  /* The older call accepts record version 2, which kvtDeleteObj refuses in sending with
     ZOR_RC_NEEDS_VERSION. */
  del.backInfo.stVersion = 2;
  del.backInfo.objNameP = &old;
  del.backInfo.copyGroup = 3;
  /* No transaction is open yet. The unknown type still gives 2023 and not the call-order code, so
     the type is checked first; the valid type right after it gives the call-order code. */
  rc = zorDeleteObj(handle, (kvtDelType)5, del);
  CHECK(rc == 2023, "zorDeleteObj of an unknown type", tid, rc);
  rc = zorDeleteObj(handle, dtBackup, del);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "zorDeleteObj outside a transaction", tid, rc);
  rc = zorBeginTxn(handle);
  if (rc == 0) rc = zorDeleteObj(handle, dtBackup, del);
  CHECK(rc == 0, "zorDeleteObj of a backup, record version 2", tid, rc);
  /* A copy of the whole name, so filespace, directory and type are those of /old/one and only the
     last part changes. old stays as it is, because del points at it. */
  S_zorObjName two = old;
  snprintf(two.ll, sizeof two.ll, "/two");
  zorRenameIn_t rin;
  zorRenameOut_t rout;
  memset(&rin, 0, sizeof rin);
  memset(&rout, 0, sizeof rout);
  rin.stVersion = 1;
  rin.zorHandle = handle;
  rin.repository = ZOR_REPOS_BACKUP_OBJ;
  rin.objNameP = &two;
  snprintf(rin.newHl, sizeof rin.newHl, "/older");
  snprintf(rin.newLl, sizeof rin.newLl, "/two");
  rout.stVersion = 1;
  rc = zorRenameObj(&rin, &rout);
  CHECK(rc == 0, "zorRenameObj", tid, rc);
  /* Refused inside the open transaction. The commit that follows must still give reason 0, so a
     refused call does not spoil what came before it. */
  rin.objNameP = NULL;
  rc = zorRenameObj(&rin, &rout);
  CHECK(rc == ZOR_RC_NULL_PARM, "zorRenameObj without a name", tid, rc);
  uint16_t reason = 0;
  rc = zorEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "zorEndTxn of the older delete and rename", tid, rc);
  /* One name is gone, the other is found under its new directory and no longer under the old one.
     The last count would show a rename that had only made a copy. */
  CHECK(activeBackups(handle, fs, "/old", "/one") == 0 && activeBackups(handle, fs, "/older", "/two") == 1 &&
            activeBackups(handle, fs, "/old", "/two") == 0,
        "the older delete and rename are committed", tid, 0);

  /* Retention events and groups: the twins' own refusals outside a transaction. */
  zorRetentionEventIn_t evin;
  zorRetentionEventOut_t evout;
  memset(&evin, 0, sizeof evin);
  memset(&evout, 0, sizeof evout);
  /* High half 0, low half 1. The object need not exist, as both calls are refused for being
     outside a transaction. */
  dsStruct64_t id = {0, 1};
  evin.stVersion = 1;
  evin.zorHandle = handle;
  evin.eventType = ZOR_EVENT_HOLD;
  evin.objList.stVersion = 1;
  evin.objList.numObjId = 1;
  evin.objList.objId = &id;
  evout.stVersion = 1;
  kvtRetentionEventIn_t kevin;
  memset(&kevin, 0, sizeof kevin);
  kevin.stVersion = 1;
  kevin.kvtHandle = handle;
  kevin.eventType = ZOR_EVENT_HOLD;
  /* Copies the list record but not the ids: both lists point at the same id above. */
  kevin.objList = evin.objList;
  kvtRetentionEventOut_t kevout;
  kevout.stVersion = 1;
  rc = zorRetentionEvent(&evin, &evout);
  int16_t krc = kvtRetentionEvent(&kevin, &kevout);
  /* The codes of the two forms are compared with each other and only required not to be 0, so the
     older call is held to whatever the newer one answers. */
  CHECK(rc != 0 && rc == krc, "zorRetentionEvent outside a transaction as its twin", tid, rc);
  zorGroupHandlerIn_t gin;
  zorGroupHandlerOut_t gout;
  memset(&gin, 0, sizeof gin);
  memset(&gout, 0, sizeof gout);
  gin.stVersion = 1;
  gin.zorHandle = handle;
  gin.groupType = ZOR_GROUPTYPE_PEER;
  gin.actionType = ZOR_GROUP_OPEN;
  gin.memberType = 1;
  gin.uniqueGroupTag = "oldtag";
  snprintf(old.ll, sizeof old.ll, "/group");
  gin.objNameP = &old;
  gout.stVersion = 1;
  /* The newer group call takes the newer name layout, so the same name is built a second time. */
  kvtObjName kname;
  memset(&kname, 0, sizeof kname);
  snprintf(kname.fs, sizeof kname.fs, "%s", fs);
  snprintf(kname.hl, sizeof kname.hl, "/old");
  snprintf(kname.ll, sizeof kname.ll, "/group");
  kname.objType = ZOR_OBJ_FILE;
  kvtGroupHandlerIn_t kgin;
  memset(&kgin, 0, sizeof kgin);
  kgin.stVersion = 1;
  kgin.kvtHandle = handle;
  kgin.groupType = ZOR_GROUPTYPE_PEER;
  kgin.actionType = ZOR_GROUP_OPEN;
  kgin.memberType = 1;
  kgin.uniqueGroupTag = "oldtag";
  kgin.objNameP = &kname;
  kvtGroupHandlerOut_t kgout;
  kgout.stVersion = 1;
  /* Both requests say the same in the two layouts: open a peer group under one tag. Neither may
     succeed, for a group left open would stand in the way of later calls. */
  rc = zorGroupHandler(&gin, &gout);
  krc = kvtGroupHandler(&kgin, &kgout);
  CHECK(rc != 0 && rc == krc, "zorGroupHandler outside a transaction as its twin", tid, rc);

  /* The filespace goes with what is left in it. */
  rc = zorDeleteFS(handle, (char*)fs, ZOR_REPOS_ALL);
  CHECK(rc == 0, "zorDeleteFS", tid, rc);
  /* The second deletion has to fail, which shows that the first one really removed the filespace. */
  rc = zorDeleteFS(handle, (char*)fs, ZOR_REPOS_ALL);
  CHECK(rc != 0, "zorDeleteFS of a deleted filespace", tid, rc);
}

/* A logical group: opened, its leader and a member sent, the leader's id returned by
   the end of the transaction, the group closed under its final name. */
static void groups(kvtUint32_t handle, int tid, const char* fs) {
  /* The name of the group is also that of its leader: /grp/leader is the first object sent below. */
  kvtObjName gname;
  memset(&gname, 0, sizeof gname);
  snprintf(gname.fs, sizeof gname.fs, "%s", fs);
  snprintf(gname.hl, sizeof gname.hl, "/grp");
  snprintf(gname.ll, sizeof gname.ll, "/leader");
  gname.objType = ZOR_OBJ_FILE;
  kvtGroupHandlerIn_t g;
  kvtGroupHandlerOut_t gout;
  memset(&g, 0, sizeof g);
  memset(&gout, 0, sizeof gout);
  g.stVersion = 1;
  g.kvtHandle = handle;
  g.groupType = ZOR_GROUPTYPE_PEER;
  g.actionType = ZOR_GROUP_OPEN;
  g.uniqueGroupTag = "tag1";
  g.objNameP = &gname;
  int16_t rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtGroupHandler outside a transaction", tid, rc);
  rc = kvtBeginTxn(handle);
  CHECK(rc == 0, "kvtBeginTxn for the group", tid, rc);
  rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == 0, "kvtGroupHandler open", tid, rc);
  /* The refusal does not close the group: the leader and the member sent below still belong to it,
     as the leader's id at the end of the transaction shows. */
  rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtGroupHandler open twice", tid, rc);
  char grpFs[64];
  snprintf(grpFs, sizeof grpFs, "%s", fs);
  /* Nothing in the send names the group; the objects join it because it is open in this
     transaction. The leader goes first, the member after it. */
  rc = sendObject2(handle, tid, grpFs, "/grp", "/leader", 100);
  CHECK(rc == 0, "send the group leader", tid, rc);
  rc = sendObject2(handle, tid, grpFs, "/grp", "/member1", 200);
  CHECK(rc == 0, "send a group member", tid, rc);
  kvtEndTxnExIn_t in;
  kvtEndTxnExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.vote = ZOR_VOTE_COMMIT;
  out.stVersion = 1;
  /* The extended end is needed here, since the leader's id comes back only in its output record.
     The same call in transactions, without a group, gave an id of 0. */
  rc = kvtEndTxnEx(&in, &out);
  CHECK(rc == 0 && (out.groupLeaderObjId.hi != 0 || out.groupLeaderObjId.lo != 0), "kvtEndTxnEx of the group", tid,
        rc);

  rc = kvtBeginTxn(handle);
  /* A new transaction for the same group. The leader's id in g is still zero from the memset, and
     that is what is refused. */
  g.actionType = ZOR_GROUP_ADD;
  rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtGroupHandler add without a leader", tid, rc);
  g.leaderObjId = out.groupLeaderObjId;
  /* The ids are all zero; the request is refused for their number, with 2070, once the leader is
     filled in. */
  static dsStruct64_t many[257];
  g.memberObjList.stVersion = 1;
  g.memberObjList.numObjId = 257;
  g.memberObjList.objId = many;
  rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == 2070, "kvtGroupHandler add of 257 members", tid, rc);
  g.actionType = 9;
  rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtGroupHandler of an unknown action", tid, rc);
  /* To close the group the record needs the leader's id from the first transaction. The count has
     to go back to 0, or the 257 entries would still be in the request. */
  g.actionType = ZOR_GROUP_CLOSE;
  g.memberObjList.numObjId = 0;
  rc = kvtGroupHandler(&g, &gout);
  CHECK(rc == 0, "kvtGroupHandler close", tid, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn of the group close", tid, rc);
}

/* Backup and archive objects of the edge sizes, plain and compressed, in one transaction. */
static void sending(kvtUint32_t handle, int tid, const char* fs) {
  /* describe holds the same sizes in the same order, because the seed of an object is its index
     here plus one: 32,753 has index 2 and seed 3. A size added here must be added there, and the
     counts 8, 9 and 10 in queries and restores change with it. */
  static const struct {
    size_t size, block;
  } objs[] = {{0, 4096}, {1, 1}, {32753, 4096}, {32754, 4096}, {5u << 20, 1u << 20}};
  int16_t rc;
  uint16_t reason = 0;
  /* Backups and archives go to different storage destinations: one transaction each,
     and an archive object in the backup transaction is refused with 2070. */
  for (int type = 0; type < 2; ++type) {
    rc = kvtBeginTxn(handle);
    CHECK(rc == 0, "kvtBeginTxn for sending", tid, rc);
    for (size_t i = 0; i < sizeof objs / sizeof objs[0]; ++i) {
      for (int compress = 0; compress < 2; ++compress) {
        char ll[64];
        /* The name carries size and kind, as in /obj32753_p. queries and restores have nothing
           else to go by when they work out what to expect. */
        snprintf(ll, sizeof ll, "/obj%zu_%s", objs[i].size, compress ? "c" : "p");
        int compressed = -1;
        rc = sendObject(handle, tid, fs, ll, type ? stArchive : stBackup, objs[i].size, objs[i].block, compress,
                        (unsigned)(i + 1), &compressed);
        char what[96];
        snprintf(what, sizeof what, "send %s %s %zu bytes compressed=%d", type ? "archive" : "backup",
                 compress ? "repeating" : "random", objs[i].size, compressed);
        /* Backups follow the object's override, archives the COMPRESSION option (yes). */
        const int expect = (type ? 1 : compress) && objs[i].size > 2038;
        CHECK(rc == 0 && compressed == expect, what, tid, rc);
      }
    }
    if (type == 0) {
      /* The refused object must not harm the ten backups already in the transaction: the commit
         below still has to give reason 0. */
      rc = sendObject(handle, tid, fs, "/wrongpool", stArchive, 100, 4096, 0, 7, NULL);
      CHECK(rc == 2070, "an archive object in the backup transaction", tid, rc);
    }
    rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
    CHECK(rc == 0 && reason == 0, "kvtEndTxn of the sent objects", tid, rc);
  }

  /* Deleting: the active backup version of a named object is inactivated. */
  kvtObjName del;
  memset(&del, 0, sizeof del);
  snprintf(del.fs, sizeof del.fs, "%s", fs);
  snprintf(del.hl, sizeof del.hl, "/data");
  snprintf(del.ll, sizeof del.ll, "/obj1_p");
  del.objType = ZOR_OBJ_FILE;
  kvtDelInfo di;
  memset(&di, 0, sizeof di);
  /* The delete record is passed by value but only points at the name, so del has to keep the name
     until the call is made. */
  di.backInfo.stVersion = delInfoVersion;
  di.backInfo.objNameP = &del;
  di.backInfo.copyGroup = 3;
  rc = kvtDeleteObj(handle, dtBackup, di);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtDeleteObj outside a transaction", tid, rc);
  rc = kvtBeginTxn(handle);
  CHECK(rc == 0, "kvtBeginTxn for deleting", tid, rc);
  /* Inside the transaction the faults are tried one by one: the type, the copy group, then the
     record version. Each is mended before the next, and the transaction stays open through all of
     them until the good call. */
  rc = kvtDeleteObj(handle, (kvtDelType)7, di);
  CHECK(rc == 2023, "kvtDeleteObj of an unknown type", tid, rc);
  di.backInfo.copyGroup = 0;
  rc = kvtDeleteObj(handle, dtBackup, di);
  CHECK(rc == 2081, "kvtDeleteObj without a copy group", tid, rc);
  di.backInfo.copyGroup = 3;
  di.backInfo.stVersion = 2;
  rc = kvtDeleteObj(handle, dtBackup, di);
  CHECK(rc == ZOR_RC_NEEDS_VERSION, "kvtDeleteObj of record version 2", tid, rc);
  di.backInfo.stVersion = delInfoVersion;
  rc = kvtDeleteObj(handle, dtBackup, di);
  CHECK(rc == 0, "kvtDeleteObj of a backup by name", tid, rc);
  /* Renaming (inside a transaction, as the call order has it): every backup version
     of a name, merged with what the new name holds. */
  kvtRenameIn_t ren;
  kvtRenameOut_t renOut;
  memset(&ren, 0, sizeof ren);
  memset(&renOut, 0, sizeof renOut);
  ren.stVersion = 1;
  ren.kvtHandle = handle;
  ren.repository = ZOR_REPOS_BACKUP_OBJ;
  /* The same name record now names the object to rename. The delete of /obj1_p has been made
     already, so changing the record cannot affect it. */
  snprintf(del.ll, sizeof del.ll, "/obj32753_p");
  ren.objNameP = &del;
  snprintf(ren.newHl, sizeof ren.newHl, "/renamed");
  /* The wildcard is refused in the new name; it is replaced by a plain one for the call that has
     to succeed. */
  snprintf(ren.newLl, sizeof ren.newLl, "/obj*");
  rc = kvtRenameObj(&ren, &renOut);
  CHECK(rc == 2050, "kvtRenameObj to a name with a wildcard", tid, rc);
  snprintf(ren.newLl, sizeof ren.newLl, "/objr");
  ren.merge = bTrue;
  rc = kvtRenameObj(&ren, &renOut);
  CHECK(rc == 0 && renOut.stVersion == 1, "kvtRenameObj of a backup with merge", tid, rc);
  /* Emptying the filespace makes the third call fail with 2061. The delete and the rename before
     it are still committed below. */
  del.fs[0] = '\0';
  rc = kvtRenameObj(&ren, &renOut);
  CHECK(rc == 2061, "kvtRenameObj without a filespace", tid, rc);

  rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn of the delete and the rename", tid, rc);

  /* The object must be bound just before it is sent. */
  rc = kvtBeginTxn(handle);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "/data");
  snprintf(name.ll, sizeof name.ll, "/unbound");
  name.objType = ZOR_OBJ_FILE;
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  /* Binds one name, then changes the last part of the same record and sends it. The library must
     notice that the name differs from the one it bound and give 2301. */
  kvtBindMC(handle, &name, stBackup, &bind);
  snprintf(name.ll, sizeof name.ll, "/other");
  rc = kvtSendObj(handle, stBackup, NULL, &name, &attr, NULL);
  CHECK(rc == 2301, "kvtSendObj of another name than the bound one", tid, rc);
  /* The abort returns 2302 as its normal answer; it closes the transaction so that the next step
     can begin its own. */
  rc = kvtEndTxn(handle, ZOR_VOTE_ABORT, &reason);
  CHECK(rc == 2302, "kvtEndTxn abort after refusals", tid, rc);
}

/* Many small objects: transactions end where the server's limit refuses the next one. */
static void manyObjects(kvtUint32_t handle, int tid, const char* fs, int count) {
  int16_t rc = kvtBeginTxn(handle);
  int sent = 0, txns = 1;
  for (int i = 0; i < count && rc == 0; ++i) {
    char ll[32];
    snprintf(ll, sizeof ll, "/many%03d", i);
    /* Sizes run from 100 to 100 + count - 1 bytes, 299 for the last of 200 objects. The seed 1000
       + i gives each object contents of its own. */
    rc = sendObject(handle, tid, fs, ll, stBackup, 100 + (size_t)i, 4096, 0, (unsigned)(1000 + i), NULL);
    /* The refused object has not been stored. The full transaction is committed, a new one begun,
       and the same name, size and seed are sent again, so no index is skipped. If this second try
       fails as well, rc ends the loop. */
    if (rc == 2070) {
      uint16_t reason = 0;
      rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
      if (rc == 0) rc = kvtBeginTxn(handle);
      ++txns;
      if (rc == 0) rc = sendObject(handle, tid, fs, ll, stBackup, 100 + (size_t)i, 4096, 0, (unsigned)(1000 + i), NULL);
    }
    if (rc == 0) ++sent;
  }
  uint16_t reason = 0;
  if (rc == 0) rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  /* The loop stops at the first code that is not dealt with, so sent falls short of count then and
     the check fails with that code. */
  CHECK(rc == 0 && sent == count, "many objects", tid, rc);
  pthread_mutex_lock(&gOutLock);
  printf("MANY thread=%d objects=%d transactions=%d\n", tid, sent, txns);
  pthread_mutex_unlock(&gOutLock);
}


/* ---- Restore and retrieve ------------------------------------------------------------ */

typedef struct {
  dsStruct64_t id;
  size_t size;
  /* Together with size and repeating this is all that fillData needs to make the sent bytes again,
     so no copy of them is kept. */
  unsigned seed;
  int repeating;
  char ll[64];
} storedObj;

/* One call does the whole digest. out must have room for the 32 bytes of SHA-256; n may be 0,
   which gives the digest of no data, as needed for the empty object. */
static void sha256(const unsigned char* p, size_t n, unsigned char out[32]) {
  unsigned len = 32;
  EVP_Digest(p, n, out, &len, EVP_sha256(), NULL);
}

/* The seed and kind of an object of the sending step, from its name. */
static int describe(const char* ll, storedObj* o) {
  /* The same sizes in the same order as in sending. The seed is the index plus one, so 32,754 at
     index 3 gives seed 4; encrypted and deduplicated pass seeds that agree with this table. */
  static const size_t sizes[] = {0, 1, 32753, 32754, 5u << 20};
  if (strncmp(ll, "/obj", 4) != 0) return 0;
  o->size = sizeOfName(ll);
  o->repeating = ll[strlen(ll) - 1] == 'c';
  for (unsigned i = 0; i < sizeof sizes / sizeof sizes[0]; ++i)
    if (sizes[i] == o->size) o->seed = i + 1;
  snprintf(o->ll, sizeof o->ll, "%s", ll);
  return o->seed != 0;
}

/* The stored objects of /data: active backups (archive 0) or archives. */
static int listStored(kvtUint32_t handle, const char* fs, int archive, storedObj* out, int max) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  /* Follows gHl, as sendObject does, so that a mode with a directory of its own lists only what it
     sent there. */
  snprintf(name.hl, sizeof name.hl, "%s", gHl);
  snprintf(name.ll, sizeof name.ll, "/obj*");
  name.objType = ZOR_OBJ_FILE;
  /* Static, and therefore for one thread at a time. 4,096 bytes hold either of the two record
     types used below. */
  static char buf[4096];
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf;
  int16_t rc;
  if (archive) {
    /* The dates are left open on both sides and the description is a wildcard, so that the name
       alone selects. */
    kvtQryArchiveData q;
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryArchiveDataVersion;
    q.objName = &name;
    q.insDateUpper.year = 65535;
    q.expDateUpper.year = 65535;
    q.descr = "*";
    rc = kvtBeginQuery(handle, qtArchive, &q);
  } else {
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryBackupDataVersion;
    q.objName = &name;
    q.objState = ZOR_ACTIVE;
    rc = kvtBeginQuery(handle, qtKvtBackup, &q);
  }
  if (rc != 0) return -1;
  int n = 0;
  for (;;) {
    memset(buf, 0, sizeof buf);
    const char* ll;
    dsStruct64_t id;
    if (archive) {
      kvtQryRespArchiveData* r = (kvtQryRespArchiveData*)buf;
      r->stVersion = kvtQryRespArchiveDataVersion;
      blk.bufferLen = sizeof *r;
      rc = kvtGetNextQObj(handle, &blk);
      ll = r->objName.ll;
      id = r->objId;
    } else {
      kvtQryRespBackupData* r = (kvtQryRespBackupData*)buf;
      r->stVersion = kvtQryRespBackupDataVersion;
      blk.bufferLen = sizeof *r;
      rc = kvtGetNextQObj(handle, &blk);
      ll = r->objName.ll;
      id = r->objId;
    }
    if (rc != ZOR_RC_MORE_DATA) break;
    /* Once max objects are kept the others are read but dropped, so the query is still read to its
       end before it is closed. */
    if (n < max && describe(ll, &out[n])) out[n++].id = id;
  }
  kvtEndQuery(handle);
  /* A query that ended in any way but the regular one gives -1, even if objects were found. That
     includes one that matched nothing, so a caller sees -1 and not 0 for an empty directory. */
  return rc == ZOR_RC_FINISHED ? n : -1;
}

/* Receives the current object in pieces of block bytes: 0 and the bytes in *got. */
static int16_t receive(kvtUint32_t handle, dsStruct64_t* id, size_t block, unsigned char** got, size_t* gotLen) {
  /* The total length is not known beforehand, so the buffer starts small and doubles. For 5 MiB it
     grows from 1 KiB to 8 MiB in 13 steps. */
  size_t cap = 1024, len = 0;
  unsigned char* all = malloc(cap);
  unsigned char* piece = malloc(block);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)piece;
  blk.bufferLen = (uint32_t)block;
  /* The first piece comes with kvtGetObj and the others with kvtGetData, each into the same piece
     buffer, from which they are appended to all. */
  int16_t rc = kvtGetObj(handle, id, &blk);
  for (;;) {
    if (rc != ZOR_RC_MORE_DATA && rc != ZOR_RC_FINISHED) break;
    if (len + blk.numBytes > cap) {
      while (len + blk.numBytes > cap) cap *= 2;
      all = realloc(all, cap);
    }
    /* Copied before the end is looked at: ZOR_RC_FINISHED can come together with the last bytes. */
    memcpy(all + len, piece, blk.numBytes);
    len += blk.numBytes;
    if (rc == ZOR_RC_FINISHED) break;
    rc = kvtGetData(handle, &blk);
  }
  free(piece);
  *got = all;
  *gotLen = len;
  /* The regular end becomes 0, other codes pass through. *got is handed over in either case, and
     the caller frees it. Ending the object with kvtEndGetObj is left to the caller too, because
     some want to see its code. */
  return rc == ZOR_RC_FINISHED ? 0 : rc;
}

/* Whether the delivered bytes are those that were sent, from first to first + n. */
static int sameAsSent(const storedObj* o, const unsigned char* got, size_t gotLen, size_t first, size_t n) {
  /* Makes the whole object again and takes the range out of it, since the generator cannot start
     in the middle. */
  unsigned char* src = malloc(o->size ? o->size : 1);
  fillData(src, o->size, o->seed, o->repeating);
  /* Cuts the expected range to the object: offset 6 MiB in 5 MiB becomes a range of 0 bytes at the
     end, and a length of (size_t)-1 becomes whatever follows first. Comparing n with the
     difference avoids the sum first + n, which could overflow. */
  if (first > o->size) first = o->size;
  if (n > o->size - first) n = o->size - first;
  unsigned char a[32], b[32];
  sha256(src + first, n, a);
  sha256(got, gotLen, b);
  free(src);
  /* The length is compared as well as the digests, so a short or long answer fails on its own
     account. */
  return gotLen == n && memcmp(a, b, 32) == 0;
}

/* ranges may be NULL, which asks for whole objects with a version 1 list. Otherwise it must hold n
   entries, one for each id at the same index, and the list takes the version that has ranges. */
static int16_t beginGet(kvtUint32_t handle, int archive, dsStruct64_t* ids, uint32_t n, PartialObjData* ranges) {
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = ranges ? zorGetListPORVer : 1;
  list.numObjId = n;
  list.objId = ids;
  list.partialObjData = ranges;
  return kvtBeginGetData(handle, bTrue, archive ? gtArchive : gtBackup, &list);
}

/* Ends the restore and judges the output record. reason starts at 77, so the 0 wanted must come
   from the library, and no byte may have come LAN-free in these sessions. -9996 is the test's own
   code for a record that breaks either rule. */
static int16_t endGet(kvtUint32_t handle) {
  kvtEndGetDataExIn_t in;
  kvtEndGetDataExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = kvtEndGetDataExInVersion;
  in.kvtHandle = handle;
  out.stVersion = kvtEndGetDataExOutVersion;
  out.reason = 77;
  int16_t rc = kvtEndGetDataEx(&in, &out);
  if (rc == 0 && (out.reason != 0 || out.totalLFBytesRecv.lo != 0)) rc = -9996;
  return rc;
}

/* Ranges of one stored object, each in a restore of its own, compared with the bytes that
   were sent: the start, from 5 to the end, across the first data verb's end, past the first
   MiB, and one wholly past the end.  kvtEndGetObj must find the object's digest good.
   With refused non-zero the server cannot make the range (a stream the application
   enciphered): each range must end with that code and no bytes, and the object is named.
   1 when every range was as expected. */
static int rangesOf(kvtUint32_t handle, int archive, const storedObj* o, const char* label, int16_t refused) {
  /* In an object of 5 MiB the ranges are the first 100 bytes, all from byte 5, 32,700 to 32,899,
     one that starts 76 bytes before the first MiB ends, and one wholly outside that must bring
     nothing. Length 0 means to the end. Smaller objects work as well, since sameAsSent cuts the
     expectation to their size. */
  static const struct {
    uint32_t off, len;
  } cases[] = {{0, 100}, {5, 0}, {32700, 200}, {1048500, 100000}, {6u << 20, 10}};
  int good = 0;
  for (unsigned c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    dsStruct64_t id = o->id;
    PartialObjData r;
    memset(&r, 0, sizeof r);
    r.stVersion = PartialObjDataVersion;
    r.partialObjOffset.lo = cases[c].off;
    r.partialObjLength.lo = cases[c].len;
    int16_t rc = beginGet(handle, archive, &id, 1, &r);
    unsigned char* got = NULL;
    size_t gotLen = 0;
    /* If the restore did not start, its code stands in for that of the receiving, and got stays
       NULL, which free accepts. */
    int16_t grc = rc == 0 ? receive(handle, &id, 4096, &got, &gotLen) : rc;
    if (refused) {
      /* Both are needed: the code, and that no byte was delivered before it. kvtEndGetObj is not
         called on this way; ending the restore closes the object too. */
      if (grc == refused && gotLen == 0) {
        ++good;
        printf("REFUSED %s %s range %u+%u rc=%d\n", label, o->ll, cases[c].off, cases[c].len, grc);
      } else {
        printf("MISMATCH %s %s range %u+%u rc=%d got=%zu, not refused\n", label, o->ll, cases[c].off, cases[c].len,
               grc, gotLen);
      }
      free(got);
      if (rc == 0) endGet(handle);
      continue;
    }
    const int16_t erc = rc == 0 ? kvtEndGetObj(handle) : rc;
    /* The largest size_t stands for "to the end"; sameAsSent cuts it down to what is left after
       the offset. */
    const size_t n = cases[c].len ? cases[c].len : (size_t)-1;
    if (grc == 0 && erc == 0 && sameAsSent(o, got, gotLen, cases[c].off, n)) ++good;
    else printf("MISMATCH %s %s range %u+%u rc=%d end=%d got=%zu size=%zu\n", label, o->ll, cases[c].off, cases[c].len,
                grc, erc, gotLen, o->size);
    free(got);
    if (rc == 0) endGet(handle);
  }
  return good == (int)(sizeof cases / sizeof cases[0]);
}

/* Works on what sending left behind, which is why session calls it after that step. It lists both
   kinds first and returns if either list is empty or fails, because the later steps take the first
   entries without asking again. */
static void restores(kvtUint32_t handle, int tid, const char* fs) {
  storedObj objs[2][16];
  int count[2];
  for (int archive = 0; archive < 2; ++archive) {
    count[archive] = listStored(handle, fs, archive, objs[archive], 16);
    char what[64];
    snprintf(what, sizeof what, "list stored %s count=%d", archive ? "archives" : "backups", count[archive]);
    /* 10 archives, but 8 backups: one of the ten was deleted and one renamed into another
       directory. */
    CHECK(count[archive] == (archive ? 10 : 8), what, tid, count[archive]);
    if (count[archive] <= 0) return;
  }

  /* Every object of one kind in one restore, in pieces of 1 MiB and of 4,096 bytes. */
  static const size_t blocks[] = {1u << 20, 4096};
  for (int archive = 0; archive < 2; ++archive) {
    for (unsigned b = 0; b < 2; ++b) {
      dsStruct64_t ids[16];
      for (int i = 0; i < count[archive]; ++i) ids[i] = objs[archive][i].id;
      int16_t rc = beginGet(handle, archive, ids, (uint32_t)count[archive], NULL);
      CHECK(rc == 0, archive ? "kvtBeginGetData retrieve" : "kvtBeginGetData restore", tid, rc);
      int good = 0;
      /* The objects are received in the order of the list, each closed with kvtEndGetObj before
         the next is asked for. One failure does not stop the loop; it only keeps good below the
         count. */
      for (int i = 0; i < count[archive] && rc == 0; ++i) {
        unsigned char* got = NULL;
        size_t gotLen = 0;
        int16_t grc = receive(handle, &ids[i], blocks[b], &got, &gotLen);
        const storedObj* o = &objs[archive][i];
        if (grc == 0 && sameAsSent(o, got, gotLen, 0, o->size)) ++good;
        else printf("MISMATCH %s %s rc=%d got=%zu sent=%zu\n", archive ? "archive" : "backup", o->ll, grc, gotLen, o->size);
        free(got);
        grc = kvtEndGetObj(handle);
        if (grc != 0) printf("MISMATCH kvtEndGetObj %s rc=%d\n", o->ll, grc);
      }
      char what[96];
      snprintf(what, sizeof what, "%s of every object in pieces of %zu bytes good=%d", archive ? "retrieve" : "restore",
               blocks[b], good);
      CHECK(good == count[archive], what, tid, good);
      rc = endGet(handle);
      CHECK(rc == 0, "kvtEndGetDataEx", tid, rc);
    }
  }

  /* One byte a call for the 32,753-byte object; a call after its end gives 121 and nothing. */
  {
    /* Taken from the archives, because sending renamed the random backup of this size away from
       /data. */
    const storedObj* o = NULL;
    for (int i = 0; i < count[1]; ++i)
      if (objs[1][i].size == 32753 && !objs[1][i].repeating) o = &objs[1][i];
    dsStruct64_t id = o ? o->id : objs[1][0].id;
    int16_t rc = beginGet(handle, 1, &id, 1, NULL);
    unsigned char* got = NULL;
    size_t gotLen = 0;
    int16_t grc = rc == 0 ? receive(handle, &id, 1, &got, &gotLen) : rc;
    CHECK(o && grc == 0 && sameAsSent(o, got, gotLen, 0, o->size), "one byte a call", tid, grc);
    free(got);
    char one;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = &one;
    blk.bufferLen = 1;
    /* Called after all bytes have come but before kvtEndGetObj: it must give the end again without
       touching one. */
    rc = kvtGetData(handle, &blk);
    CHECK(rc == ZOR_RC_FINISHED && blk.numBytes == 0, "kvtGetData after the object's end", tid, rc);
    rc = kvtEndGetObj(handle);
    CHECK(rc == 0, "kvtEndGetObj", tid, rc);
    /* The stream holds nothing more: a further object reads to its end (121). */
    rc = kvtGetObj(handle, &id, &blk);
    CHECK(rc == ZOR_RC_FINISHED, "kvtGetObj past the end of the stream", tid, rc);
    rc = endGet(handle);
    CHECK(rc == 0, "kvtEndGetDataEx after the stream's end", tid, rc);
  }

  /* The list's limits: 4,081 identifiers, and 1,301 ranges, before the call order. */
  {
    static dsStruct64_t many[4081];
    /* The identifiers are real ones repeated in turn, so only their number can be refused. */
    for (int i = 0; i < 4081; ++i) many[i] = objs[0][i % count[0]].id;
    int16_t rc = beginGet(handle, 0, many, 4081, NULL);
    CHECK(rc == 2029, "kvtBeginGetData of 4,081 identifiers", tid, rc);
    static PartialObjData ranges[1301];
    memset(ranges, 0, sizeof ranges);
    /* 1,301 is well below the number refused without ranges, so lists with ranges have a lower
       limit of their own. Further down 1,300 ranges are accepted. */
    rc = beginGet(handle, 0, many, 1301, ranges);
    CHECK(rc == 2029, "kvtBeginGetData of 1,301 ranges", tid, rc);
    zorGetList list;
    memset(&list, 0, sizeof list);
    list.stVersion = 1;
    rc = kvtBeginGetData(handle, bFalse, gtBackup, &list);
    CHECK(rc == 2063, "kvtBeginGetData of an empty list", tid, rc);
    rc = kvtBeginGetData(handle, bFalse, gtBackup, NULL);
    CHECK(rc == 2063, "kvtBeginGetData without a list", tid, rc);
    /* The list is filled in properly now, apart from its version, which the library does not know. */
    list.stVersion = 4;
    list.numObjId = 1;
    list.objId = many;
    rc = kvtBeginGetData(handle, bFalse, gtBackup, &list);
    CHECK(rc == ZOR_RC_NEEDS_VERSION, "kvtBeginGetData of list version 4", tid, rc);
    /* This also shows that none of the refused starts above opened a restore. */
    rc = kvtGetObj(handle, many, NULL);
    CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtGetObj outside a restore", tid, rc);
  }

  /* Ranges of the plain 5 MiB backup: (0,0) is all, (0,100), (5,0) to the end, one across
     the first data verb's end; then the same range 1,300 times. */
  {
    const storedObj* o = NULL;
    for (int i = 0; i < count[0]; ++i)
      if (objs[0][i].size == (5u << 20) && !objs[0][i].repeating) o = &objs[0][i];
    static const struct {
      uint32_t off, len;
    } cases[] = {{0, 0}, {0, 100}, {5, 0}, {32700, 200}, {1048500, 100000}};
    int good = 0;
    for (unsigned c = 0; o && c < sizeof cases / sizeof cases[0]; ++c) {
      dsStruct64_t id = o->id;
      PartialObjData r;
      memset(&r, 0, sizeof r);
      r.stVersion = PartialObjDataVersion;
      r.partialObjOffset.lo = cases[c].off;
      r.partialObjLength.lo = cases[c].len;
      int16_t rc = beginGet(handle, 0, &id, 1, &r);
      unsigned char* got = NULL;
      size_t gotLen = 0;
      int16_t grc = rc == 0 ? receive(handle, &id, 65536, &got, &gotLen) : rc;
      /* (0,0) expects all 5,242,880 bytes and (5,0) expects 5,242,875; the other lengths are taken
         as they stand. */
      const size_t n = cases[c].len ? cases[c].len : o->size - cases[c].off;
      if (grc == 0 && sameAsSent(o, got, gotLen, cases[c].off, n)) ++good;
      else printf("MISMATCH range %u+%u rc=%d got=%zu\n", cases[c].off, cases[c].len, grc, gotLen);
      free(got);
      kvtEndGetObj(handle);
      endGet(handle);
    }
    /* Without a plain 5 MiB object the loop does not run, good stays 0 and the check fails. */
    CHECK(good == 5, "partial ranges", tid, good);
    /* A compressed object: the server expands it and sends the range's bytes. */
    const storedObj* packed = NULL;
    for (int i = 0; i < count[0]; ++i)
      if (objs[0][i].size == (5u << 20) && objs[0][i].repeating) packed = &objs[0][i];
    CHECK(packed && rangesOf(handle, 0, packed, "compressed", 0), "ranges of a compressed object", tid, 0);
    /* Range i is 13 bytes from 7 * i: 0 to 12, then 7 to 19, up to 9,093 to 9,105. Neighbours
       overlap by 6 bytes but start at different places, so ranges delivered in the wrong order do
       not pass the comparison. */
    static dsStruct64_t same[1300];
    static PartialObjData rs[1300];
    for (int i = 0; o && i < 1300; ++i) {
      same[i] = o->id;
      memset(&rs[i], 0, sizeof rs[i]);
      rs[i].stVersion = PartialObjDataVersion;
      rs[i].partialObjOffset.lo = (uint32_t)i * 7;
      rs[i].partialObjLength.lo = 13;
    }
    int16_t rc = o ? beginGet(handle, 0, same, 1300, rs) : -1;
    CHECK(rc == 0, "kvtBeginGetData of 1,300 ranges", tid, rc);
    /* One object id once found stands for its first range; the server sends them in order. */
    good = 0;
    for (int i = 0; rc == 0 && i < 1300; ++i) {
      unsigned char* got = NULL;
      size_t gotLen = 0;
      /* A piece of 64 bytes is larger than a range, so whatever the server wrongly sent beyond the
         13 bytes would show as a wrong length. */
      int16_t grc = receive(handle, &same[i], 64, &got, &gotLen);
      if (grc == 0 && sameAsSent(o, got, gotLen, (size_t)i * 7, 13)) ++good;
      free(got);
      /* Leaves the loop at the first range that does not end well, since the following ones come
         from the same stream; good then stays below 1,300. */
      if (kvtEndGetObj(handle) != 0) break;
    }
    CHECK(good == 1300, "1,300 ranges each deliver their bytes", tid, good);
    rc = endGet(handle);
    CHECK(rc == 0, "kvtEndGetDataEx after the ranges", tid, rc);
  }

  /* The end in the middle of an object discards the rest, and a new restore follows. */
  {
    const storedObj* o = NULL;
    for (int i = 0; i < count[0]; ++i)
      if (objs[0][i].size == (5u << 20)) o = &objs[0][i];
    /* Two objects are asked for, but only the first piece of the first is read. The second id is
       used again for the new restore below. */
    dsStruct64_t ids[2] = {o ? o->id : objs[0][0].id, objs[0][0].id};
    int16_t rc = beginGet(handle, 0, ids, 2, NULL);
    static char piece[65536];
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = piece;
    blk.bufferLen = sizeof piece;
    if (rc == 0) rc = kvtGetObj(handle, &ids[0], &blk);
    CHECK(rc == ZOR_RC_MORE_DATA && blk.numBytes == sizeof piece, "kvtGetObj first piece", tid, rc);
    rc = endGet(handle);
    CHECK(rc == 0, "kvtEndGetDataEx in the middle of an object", tid, rc);
    /* The rest of the first object and the whole second one were never read. If the end had left
       any of it in the session, the new restore would deliver those bytes and the comparison would
       fail. */
    rc = beginGet(handle, 0, &ids[1], 1, NULL);
    unsigned char* got = NULL;
    size_t gotLen = 0;
    int16_t grc = rc == 0 ? receive(handle, &ids[1], 4096, &got, &gotLen) : rc;
    CHECK(grc == 0 && sameAsSent(&objs[0][0], got, gotLen, 0, objs[0][0].size), "a new restore after it", tid, grc);
    free(got);
    kvtEndGetObj(handle);
    rc = endGet(handle);
    CHECK(rc == 0, "kvtEndGetDataEx of the new restore", tid, rc);
  }
}

/* Events into the server's activity log: the older call, one of each severity, the
   length limit, and a catalogue message whose text comes back. */
static void events(kvtUint32_t handle, int tid) {
  zorLogInfo info;
  /* The text is only pointed at, so replacing or cutting it further down changes what the next
     zorLogEvent sends. */
  info.message = "an event of the older call";
  info.logType = logServer;
  int16_t rc = zorLogEvent(handle, &info);
  CHECK(rc == 0, "zorLogEvent", tid, rc);
  /* Severities 0 to 3, each with a message id of its own from APP0000 to APP0003. */
  for (uint32_t sev = 0; sev < 4; ++sev) {
    kvtLogExIn_t in;
    kvtLogExOut_t out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = kvtLogExInVersion;
    in.severity = sev;
    snprintf(in.appMsgID, sizeof in.appMsgID, "APP%04u", sev);
    in.logType = logServer;
    char text[64];
    snprintf(text, sizeof text, "severity %u from the application", sev);
    in.message = text;
    rc = kvtLogEventEx(handle, &in, &out);
    CHECK(rc == 0, "kvtLogEventEx", tid, rc);
  }
  /* 1,015 characters and the terminator. That length is refused with 2120; cutting the same text
     by one character below gives the longest one accepted. */
  static char longText[1016];
  memset(longText, 'x', 1015);
  longText[1015] = '\0';
  info.message = longText;
  rc = zorLogEvent(handle, &info);
  CHECK(rc == 2120, "zorLogEvent of 1,015 characters", tid, rc);
  longText[1014] = '\0';
  rc = zorLogEvent(handle, &info);
  CHECK(rc == 0, "zorLogEvent of 1,014 characters", tid, rc);
  kvtLogMessageIn_t mi;
  kvtLogMessageOut_t mo;
  memset(&mi, 0, sizeof mi);
  memset(&mo, 0, sizeof mo);
  mi.stVersion = kvtLogMessageInVersion;
  mi.kvtHandle = handle;
  /* With logNone the message is only formatted into the output record and not sent to the server's
     log. */
  mi.logType = logNone;
  mi.msgNum = 14990;
  mi.numInserts = 1;
  mi.inserts[0] = "formatted only";
  rc = kvtLogMessage(&mi, &mo);
  CHECK(rc == 0 && strstr(mo.message, "formatted only") != NULL, "kvtLogMessage formats without logging", tid, rc);
  /* An unknown message number is not an error in the code: rc stays 0 and the text says that there
     is no such message, so a caller has to look at the text. */
  mi.msgNum = 9;
  rc = kvtLogMessage(&mi, &mo);
  CHECK(rc == 0 && strstr(mo.message, "Message index not found for message 9") != NULL, "kvtLogMessage of no message",
        tid, rc);
}

/* Access rules: another node may restore this node's backups under /data; listed, listed
   in the older layout, deleted, and the list is empty again. */
static void accessRules(kvtUint32_t handle, int tid, const char* fs) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", fs);
  snprintf(name.hl, sizeof name.hl, "/data");
  snprintf(name.ll, sizeof name.ll, "/*");
  /* 65 characters and the terminator, one name too long for a node; the refusal is 2114. */
  char longNode[66];
  memset(longNode, 'N', 65);
  longNode[65] = '\0';
  int16_t rc = kvtSetAccess(handle, atBackup, &name, longNode, "");
  CHECK(rc == 2114, "kvtSetAccess for a node of 65 characters", tid, rc);
  /* The call returns 0, yet the query below finds just one rule, the one set last, so this one has
     left nothing behind. */
  rc = kvtSetAccess(handle, 2, &name, "NODE2", "");
  CHECK(rc == 0, "kvtSetAccess of an unknown kind does nothing", tid, rc);
  /* A copy with another filespace. name itself stays good for the call that has to succeed. */
  kvtObjName other = name;
  snprintf(other.fs, sizeof other.fs, "/nosuchfs");
  rc = kvtSetAccess(handle, atBackup, &other, "NODE2", "");
  CHECK(rc == 124, "kvtSetAccess in a filespace the node does not have", tid, rc);
  rc = kvtSetAccess(handle, atBackup, &name, "NODE2", "root");
  CHECK(rc == 0, "kvtSetAccess", tid, rc);
  kvtAccessRuleRec* list = NULL;
  uint16_t count = 0;
  rc = kvtQueryAccess(handle, &list, &count);
  CHECK(rc == 0 && count == 1 && strcmp(list[0].node, "NODE2") == 0 && strcmp(list[0].owner, "root") == 0 &&
            strcmp(list[0].objName.fs, fs) == 0 && strcmp(list[0].objName.ll, "/*") == 0 &&
            list[0].accessType == atBackup && list[0].ruleNum != 0,
        "kvtQueryAccess", tid, rc);
  /* Kept apart because the next query overwrites list and count. It is compared with the number
     that the older call gives and then used for the deletion. */
  const uint32_t rule = count ? list[0].ruleNum : 0;
  zorAccessRuleRec* old = NULL;
  uint16_t oldCount = 0;
  rc = zorQueryAccess(handle, &old, &oldCount);
  CHECK(rc == 0 && oldCount == 1 && old && old[0].ruleNum == rule && strcmp(old[0].objName.fs, fs) == 0,
        "zorQueryAccess", tid, rc);
  free(old);
  rc = kvtDeleteAccess(handle, rule);
  CHECK(rc == 0, "kvtDeleteAccess", tid, rc);
  rc = kvtQueryAccess(handle, &list, &count);
  /* The server must have had no other rule for this node: the count was 1 before and has to be 0
     now. */
  CHECK(rc == 0 && count == 0, "kvtQueryAccess after the deletion", tid, rc);
}

/* One session's steps: start, information, options, a trace line, termination. */
static void* session(void* arg) {
  /* The number is carried in the pointer itself, so nothing has to be allocated or kept alive for
     the thread. It is 1 to 8 in multi mode and 1 in single mode. The return value is NULL in each
     case; results go through the shared flag. */
  const int tid = (int)(intptr_t)arg;
  kvtUint32_t handle = 0;
  int16_t rc = startSession(&handle);
  CHECK(rc == 0 && handle != 0, "kvtInitEx", tid, rc);
  /* Without a session the later steps have no handle to work with, so this is the one failure that
     ends the function early. */
  if (rc != 0) return NULL;

  kvtSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = kvtSessInfoVersion;
  rc = kvtQuerySessInfo(handle, &info);
  CHECK(rc == 0 && strcmp(info.serverName, gServer) == 0 && strcmp(info.policyDomain, gDomain) == 0 &&
            strcmp(info.defaultMgmtClass, gClass) == 0 && info.serverVer > 0 && strcmp(info.clientPlatform, "APITEST") == 0 &&
            info.nameDelimiter == '/' && info.fsDelimiter == '/',
        "kvtQuerySessInfo", tid, rc);
  /* Takes the same lock as report, so that the line is not mixed with the results of other
     threads. */
  pthread_mutex_lock(&gOutLock);
  printf("INFO thread=%d server=%s level=%u.%u.%u.%u domain=%s set=%s class=%s node=%s txnGroupMax=%u\n", tid,
         info.serverName, info.serverVer, info.serverRel, info.serverLev, info.serverSubLev, info.policyDomain,
         info.policySet, info.defaultMgmtClass, info.signedOnNode, info.txnGroupMax);
  pthread_mutex_unlock(&gOutLock);

  /* The older record of version 1. It was cleared beforehand and its server name has to stay
     empty, while the date must agree with what the newer call gave. */
  zorSessInfo old;
  memset(&old, 0, sizeof old);
  old.stVersion = 1;
  rc = zorQuerySessInfo(handle, &old);
  CHECK(rc == 0 && strcmp(old.defaultMgmtClass, gClass) == 0 && old.serverName[0] == '\0' &&
            old.policySetActivated.year == info.policySetActivated.year,
        "zorQuerySessInfo", tid, rc);

  kvtCliOptions opt;
  memset(&opt, 0, sizeof opt);
  opt.stVersion = kvtCliOptionsVersion;
  rc = kvtQuerySessOptions(handle, &opt);
  CHECK(rc == 0 && strcmp(opt.serverName, gServer) == 0 && opt.commMethod == 1 && opt.nodeName[0] != '\0',
        "kvtQuerySessOptions", tid, rc);

  char fs[32];
  /* Single mode uses /apitest. In multi mode thread 3 gets /apitest3: the first registration in
     filespaces must find the name unused, so threads cannot share one. */
  if (tid == 0 || !gMulti) snprintf(fs, sizeof fs, "/apitest");
  else snprintf(fs, sizeof fs, "/apitest%d", tid);
  filespaces(handle, tid, fs);
  classes(handle, tid);
  transactions(handle, tid, fs);
  /* Only manyObjects runs with several threads; the steps in the other branch keep their records
     in static buffers. Their order is fixed as well: queries and restores count what sending
     stored, so sending comes first and nothing in between may change the /obj* names under /data. */
  if (gMulti) manyObjects(handle, tid, fs, 200);
  else {
    sending(handle, tid, fs);
    groups(handle, tid, fs);
    queries(handle, tid, fs);
    restores(handle, tid, fs);
    events(handle, tid);
    accessRules(handle, tid, fs);
    updates(handle, tid, fs);
    olderCalls(handle, tid);
  }

  char line[64];
  snprintf(line, sizeof line, "application line of thread %d", tid);
  rc = kvtTrace(handle, line);
  CHECK(rc == 0, "kvtTrace", tid, rc);

  rc = kvtTerminate(handle);
  CHECK(rc == 0, "kvtTerminate", tid, rc);
  /* The closed handle has to be refused, and not taken for a session that is still there. */
  rc = kvtQuerySessInfo(handle, &info);
  CHECK(rc == ZOR_RC_INVALID_HANDLE, "kvtQuerySessInfo after kvtTerminate", tid, rc);
  return NULL;
}

/* One retention event for the archive copies named by ids, in a transaction of its own. */
static int retention(uint32_t type, char** ids, int n) {
  int16_t rc = setUpProcess(bFalse);
  kvtUint32_t handle = 0;
  if (rc == 0) rc = startSession(&handle);
  CHECK(rc == 0, "kvtInitEx for the retention event", 0, rc);
  if (rc != 0) return 1;
  /* Takes up to 16 identifiers; further ones on the command line are not used, and numObjId below
     is held to the same bound. */
  dsStruct64_t list[16];
  for (int i = 0; i < n && i < 16; ++i) {
    /* The argument is one decimal 64-bit number that is split into halves: 4294967298 gives hi 1
       and lo 2. */
    unsigned long long v = strtoull(ids[i], NULL, 10);
    list[i].hi = (uint32_t)(v >> 32);
    list[i].lo = (uint32_t)v;
  }
  kvtRetentionEventIn_t in;
  kvtRetentionEventOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.eventType = type;
  in.objList.stVersion = 1;
  in.objList.numObjId = (uint32_t)(n < 16 ? n : 16);
  in.objList.objId = list;
  /* The request is complete and valid, so only the missing transaction can be the cause of this
     refusal. */
  rc = kvtRetentionEvent(&in, &out);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtRetentionEvent outside a transaction", 0, rc);
  /* Type 5 is unknown and is refused inside the transaction, which stays usable: the right type is
     put back and the same record accepted. */
  in.eventType = 5;
  rc = kvtBeginTxn(handle);
  CHECK(rc == 0, "kvtBeginTxn for the retention event", 0, rc);
  rc = kvtRetentionEvent(&in, &out);
  CHECK(rc == ZOR_RC_NULL_PARM, "kvtRetentionEvent of an unknown type", 0, rc);
  in.eventType = type;
  rc = kvtRetentionEvent(&in, &out);
  CHECK(rc == 0 && out.stVersion == 1, "kvtRetentionEvent", 0, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn of the retention event", 0, rc);
  rc = kvtTerminate(handle);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  rc = kvtCleanUp(bFalse);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

/* A handle's own options file naming another server: the handle takes that server's
   stanza of the system options file (its compression setting), while a handle without
   the file keeps the first stanza's.  Both sessions reach the same stand-in.

   ownopts CONFIGFILE|-OPTIONSTRING */
static int ownOptions(char** args, int n) {
  /* 2 is the exit code for wrong arguments, as in main; 1 means that a check failed. */
  if (n < 1) {
    fprintf(stderr, "ownopts: the options file is needed\n");
    return 2;
  }
  /* Multithread mode, because two handles are open at the same time; in single mode the second
     sign-on would be refused. */
  int16_t rc = setUpProcess(bTrue);
  CHECK(rc == 0, "kvtSetUp", 0, rc);
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  initRecords(&ver, &in, &out, gPassword, "APITEST");
  /* An argument that begins with '-' is the option string instead of a file. */
  if (args[0][0] == '-')
    in.options = args[0];
  else
    in.configfile = args[0];
  /* Both sessions are opened before either is asked. The plain one comes second, so an options
     file that leaked from the first handle into the process would show in it. */
  kvtUint32_t own = 0, plain = 0;
  rc = kvtInitEx(&own, &in, &out);
  CHECK(rc == 0, "kvtInitEx with the handle's options file", 0, rc);
  rc = startSession(&plain);
  CHECK(rc == 0, "kvtInitEx without it", 0, rc);
  kvtCliOptions o;
  memset(&o, 0, sizeof o);
  o.stVersion = kvtCliOptionsVersion;
  rc = kvtQuerySessOptions(own, &o);
  printf("OWN server=%s compression=%d\n", o.serverName, (int)o.compression);
  CHECK(rc == 0 && strcmp(o.serverName, "SECOND") == 0 && o.compression == 0,
        "the handle's options file chose the second stanza", 0, rc);
  /* Cleared again, so that nothing left from the other handle's answer can pass the check. */
  memset(&o, 0, sizeof o);
  o.stVersion = kvtCliOptionsVersion;
  rc = kvtQuerySessOptions(plain, &o);
  printf("PLAIN server=%s compression=%d\n", o.serverName, (int)o.compression);
  /* The two stanzas differ in the server name and in compression, 0 in the second and 1 in the
     first; both have to match for each handle. */
  CHECK(rc == 0 && strcmp(o.serverName, gServer) == 0 && o.compression == 1,
        "the other handle keeps the first stanza", 0, rc);
  rc = kvtTerminate(own);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  rc = kvtTerminate(plain);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  rc = kvtCleanUp(bTrue);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

/* Enciphered objects: a session with the application's key password and the configuration
   file that names the cipher; objects under /enc are enciphered by the include rules.  Each
   is backed up plain and compressed and restored byte for byte; a session with another
   key gets 4580 for them.  The stored streams are read by the test itself. */
static int16_t startKeyed(kvtUint32_t* handle, const char* configfile, const char* key) {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  initRecords(&ver, &in, &out, gPassword, "APITEST");
  in.configfile = (char*)configfile;
  /* Switches on the application's own key, and the next line supplies it. Apart from this and the
     configuration file the sign-on is that of startSession. */
  in.encryptKeyEnabled = bTrue;
  in.encryptionPassword = (char*)key;
  return kvtInitEx(handle, &in, &out);
}

/* For each pair it sends six objects in one transaction, lists and restores them, checks that
   ranges of them are refused, then signs on again with another key and tries one of them. Ending a
   pair closes its handle, since single mode allows only one. */
static int encrypted(char** args, int n) {
  int16_t rc = setUpProcess(bFalse);
  CHECK(rc == 0, "kvtSetUp", 0, rc);
  static const size_t sizes[] = {1, 32754, 5u << 20};
  /* Seeds 2, 4 and 5 belong to 1 byte, 32,754 bytes and 5 MiB in the table of describe. Other
     values here would make sameAsSent expect other bytes. */
  static const unsigned seeds[] = {2, 4, 5};
  /* Pairs of a configuration file and the directory its objects go under. */
  for (int c = 0; c + 1 < n && rc == 0; c += 2) {
    const char* const cfg = args[c];
    const char* const hl = args[c + 1];
    /* sendObject and listStored both read the directory from here, so each pair finds its own six
       objects and not those of the pair before. */
    gHl = hl;
    kvtUint32_t handle = 0;
    rc = startKeyed(&handle, cfg, "the-key-of-the-test");
    CHECK(rc == 0, "kvtInitEx with a key password", 0, rc);
    if (rc != 0) break;
    kvtRegFSData reg;
    memset(&reg, 0, sizeof reg);
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = "/apitest";
    reg.fsType = "APITYPE";
    rc = kvtRegisterFS(handle, &reg);
    CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);
    rc = kvtBeginTxn(handle);
    for (unsigned i = 0; i < 3 && rc == 0; ++i) {
      for (int compress = 0; compress < 2; ++compress) {
        char ll[64];
        snprintf(ll, sizeof ll, "/obj%zu_%s", sizes[i], compress ? "c" : "p");
        int compressed = -1;
        /* Blocks of 4,096, 8,192 and 12,288 bytes, none of which divides its object evenly into
           the cipher's work by design of the sizes alone; the last block is simply shorter where
           needed. */
        rc = sendObject(handle, 0, "/apitest", ll, stBackup, sizes[i], 4096 * (i + 1), compress, seeds[i], &compressed);
        char what[160];
        snprintf(what, sizeof what, "send enciphered %s%s compressed=%d", hl, ll, compressed);
        CHECK(rc == 0 && compressed == (compress && sizes[i] > 2038), what, 0, rc);
      }
    }
    uint16_t reason = 0;
    rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
    CHECK(rc == 0 && reason == 0, "kvtEndTxn of the enciphered objects", 0, rc);
    storedObj objs[8];
    const int count = listStored(handle, "/apitest", 0, objs, 8);
    CHECK(count == 6, "list the enciphered objects", 0, count);
    int good = 0;
    for (int i = 0; i < count; ++i) {
      dsStruct64_t id = objs[i].id;
      rc = beginGet(handle, 0, &id, 1, NULL);
      unsigned char* got = NULL;
      size_t gotLen = 0;
      int16_t grc = rc == 0 ? receive(handle, &id, 1000, &got, &gotLen) : rc;
      /* Pieces of 1,000 bytes are much smaller than the larger objects, so their deciphering has
         to carry on over many calls. */
      if (grc == 0 && sameAsSent(&objs[i], got, gotLen, 0, objs[i].size)) ++good;
      else printf("MISMATCH enciphered %s%s rc=%d got=%zu\n", hl, objs[i].ll, grc, gotLen);
      free(got);
      kvtEndGetObj(handle);
      endGet(handle);
    }
    CHECK(good == 6, "enciphered objects restored byte for byte", 0, good);
    good = 0;
    /* The server cannot decipher them: each range is refused, object by object. */
    for (int i = 0; i < count; ++i) good += rangesOf(handle, 0, &objs[i], "enciphered", 20);
    CHECK(good == count, "ranges of enciphered objects refused by the server", 0, good);
    rc = kvtTerminate(handle);
    /* Another key: the key check refuses it. */
    rc = startKeyed(&handle, cfg, "another-key");
    CHECK(rc == 0, "kvtInitEx with another key password", 0, rc);
    if (rc == 0 && count > 0) {
      dsStruct64_t id = objs[0].id;
      /* The sign-on with the other key succeeds, since the key is not checked there; it is the
         restore of an enciphered object that gives 4580, before any byte is delivered. */
      rc = beginGet(handle, 0, &id, 1, NULL);
      unsigned char* got = NULL;
      size_t gotLen = 0;
      int16_t grc = rc == 0 ? receive(handle, &id, 1000, &got, &gotLen) : rc;
      CHECK(grc == 4580 && gotLen == 0, "a wrong key gives 4580", 0, grc);
      free(got);
      kvtEndGetObj(handle);
      /* The failed object must not leave the restore in a state that cannot be ended. */
      rc = endGet(handle);
      CHECK(rc == 0, "kvtEndGetDataEx after the wrong key", 0, rc);
    }
    if (handle) rc = kvtTerminate(handle);
  }
  rc = kvtCleanUp(bFalse);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

/* Deduplicated objects under /dedup: with SEND, a random and a repeating object of 5 MiB
   are backed up in one transaction; then every active one is restored, its bytes compared
   and kvtEndGetObj's code compared with END (0, or 6300 for a wrong digest). */
static int deduplicated(char** args, int n) {
  /* With any other first word than "send" nothing is sent, and the two objects must be there from
     an earlier run. */
  const int send = n > 0 && strcmp(args[0], "send") == 0;
  const int endExpected = n > 1 ? atoi(args[1]) : 0;
  /* The reason the server is to refuse the transaction with (0: it commits). */
  const int refused = n > 2 ? atoi(args[2]) : 0;
  int16_t rc = setUpProcess(bFalse);
  kvtUint32_t handle = 0;
  if (rc == 0) rc = startSession(&handle);
  CHECK(rc == 0, "kvtInitEx for deduplication", 0, rc);
  if (rc != 0) return 1;
  gHl = "/dedup";
  if (send) {
    kvtRegFSData reg;
    memset(&reg, 0, sizeof reg);
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = "/apitest";
    reg.fsType = "APITYPE";
    rc = kvtRegisterFS(handle, &reg);
    CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);
    rc = kvtBeginTxn(handle);
    for (int compress = 0; compress < 2 && rc == 0; ++compress) {
      int compressed = -1;
      /* Seed 5 is the one describe gives for 5,242,880 bytes, so sameAsSent can make the contents
         again. Both objects go in one transaction, in blocks of 1 MiB. */
      rc = sendObject(handle, 0, "/apitest", compress ? "/obj5242880_c" : "/obj5242880_p", stBackup, 5u << 20, 1u << 20,
                      compress, 5, &compressed);
      CHECK(rc == 0, compress ? "send deduplicated repeating" : "send deduplicated random", 0, rc);
    }
    uint16_t reason = 0;
    rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
    /* Here the refusal is what is wanted: the commit returns 2302 with the given reason. Nothing
       was stored, so there is nothing to list or restore and the run ends at once. */
    if (refused) {
      CHECK(rc == 2302 && reason == refused, "kvtEndTxn of the deduplicated objects refused", 0, reason);
      kvtTerminate(handle);
      kvtCleanUp(bFalse);
      printf("%s\n", gFailed ? "FAILED" : "PASSED");
      return gFailed ? 1 : 0;
    }
    CHECK(rc == 0 && reason == 0, "kvtEndTxn of the deduplicated objects", 0, rc);
  }
  storedObj objs[4];
  const int count = listStored(handle, "/apitest", 0, objs, 4);
  CHECK(count == 2, "list the deduplicated objects", 0, count);
  int good = 0;
  for (int i = 0; i < count; ++i) {
    dsStruct64_t id = objs[i].id;
    rc = beginGet(handle, 0, &id, 1, NULL);
    unsigned char* got = NULL;
    size_t gotLen = 0;
    int16_t grc = rc == 0 ? receive(handle, &id, 65536, &got, &gotLen) : rc;
    const int16_t erc = kvtEndGetObj(handle);
    /* A wrong digest stays wrong: the end asked again is no success either. */
    const int16_t again = erc != 0 ? kvtEndGetObj(handle) : 0;
    /* With an expected digest error the bytes are not compared, only the codes: the receiving
       still ends well, kvtEndGetObj gives the expected code, and asked again it must not give 0. */
    if (grc == 0 && (endExpected != 0 || sameAsSent(&objs[i], got, gotLen, 0, objs[i].size)) && erc == endExpected &&
        (erc == 0 || again != 0))
      ++good;
    else printf("MISMATCH deduplicated %s rc=%d end=%d got=%zu\n", objs[i].ll, grc, erc, gotLen);
    free(got);
    endGet(handle);
  }
  char what[80];
  snprintf(what, sizeof what, "deduplicated objects restored, kvtEndGetObj %d", endExpected);
  CHECK(good == count, what, 0, good);
  /* Ranges are tried only where the digests are expected to be good, because rangesOf wants 0 from
     kvtEndGetObj. */
  if (endExpected == 0) {
    good = 0;
    for (int i = 0; i < count; ++i) good += rangesOf(handle, 0, &objs[i], "deduplicated", 0);
    CHECK(good == count, "ranges of deduplicated objects", 0, good);
  }
  rc = kvtTerminate(handle);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  rc = kvtCleanUp(bFalse);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

/* A deduplicated object that grows past the server's largest deduplicated transaction
   (ID: its bytes) from an estimate of three quarters of it: sent in 64 KiB buffers,
   kvtSendData returns 2303 on the buffer that reaches the limit, the object ends there and
   the transaction, whose chunks stay within the limit, commits. */
static int deduplicatedFull(char** args, int n) {
  const size_t limit = n > 0 ? (size_t)strtoul(args[0], NULL, 10) : 0;
  const size_t block = 65536;
  int16_t rc = setUpProcess(bFalse);
  kvtUint32_t handle = 0;
  if (rc == 0) rc = startSession(&handle);
  CHECK(rc == 0 && limit > block, "kvtInitEx for a full deduplicated transaction", 0, rc);
  /* The limit must be larger than one buffer, for otherwise the first call alone would reach it. A
     missing argument gives 0 and ends here too. */
  if (rc != 0 || limit <= block) return 1;
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = "/apitest";
  reg.fsType = "APITYPE";
  rc = kvtRegisterFS(handle, &reg);
  CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "/apitest");
  snprintf(name.hl, sizeof name.hl, "/dedupfull");
  snprintf(name.ll, sizeof name.ll, "/grown");
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  rc = kvtBeginTxn(handle);
  if (rc == 0) rc = kvtBindMC(handle, &name, stBackup, &bind);
  CHECK(rc == 0, "kvtBeginTxn and kvtBindMC", 0, rc);
  /* Twice the limit, so that the data cannot run out before the library stops the object. */
  const size_t size = 2 * limit;
  unsigned char* data = malloc(size);
  if (!data) return 1;
  fillData(data, size, 17, 0);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  /* The division comes first, which keeps the product within range. For a limit of 1,048,576 the
     estimate is 786,432, so nothing in it announces that the object will pass the limit. */
  attr.sizeEst.lo = (uint32_t)(limit / 4 * 3);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)data;
  blk.bufferLen = (uint32_t)block;
  if (rc == 0) rc = kvtSendObj(handle, stBackup, NULL, &name, &attr, &blk);
  CHECK(rc == 0 && blk.numBytes == block, "kvtSendObj of the deduplicated object", 0, rc);
  size_t done = rc == 0 ? blk.numBytes : 0;
  while (rc == 0 && done < size) {
    blk.bufferPtr = (char*)data + done;
    blk.bufferLen = (uint32_t)block;
    rc = kvtSendData(handle, &blk);
    /* 2303 comes with the buffer taken, so its bytes count as sent; the same code also ends the
       loop. */
    if (rc == 0 || rc == 2303) done += blk.numBytes;
  }
  free(data);
  printf("kvtSendData returned %d after %zu bytes\n", rc, done);
  /* done meets the limit exactly only if the limit is a multiple of 65,536. With 1,048,576 that is
     16 buffers: one with kvtSendObj and 15 with kvtSendData, the last of which returns 2303. */
  CHECK(rc == 2303 && done == limit, "kvtSendData returns 2303 on the buffer that reaches the limit", 0, rc);
  kvtEndSendObjExIn_t in;
  kvtEndSendObjExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  out.stVersion = kvtEndSendObjExOutVersion;
  /* After 2303 the object is ended in the normal way and stands with the bytes sent so far; the
     total must be done, not the size first planned. */
  rc = kvtEndSendObjEx(&in, &out);
  CHECK(rc == 0 && out.objDeduplicated == 1 && out.totalBytesSent.lo == done, "kvtEndSendObjEx of the deduplicated object",
        0, rc);
  uint16_t reason = 0;
  rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "kvtEndTxn within the server's limit", 0, reason);
  rc = kvtTerminate(handle);
  CHECK(rc == 0, "kvtTerminate", 0, rc);
  kvtCleanUp(bFalse);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

/* A server without the partial-object function: a range is refused with 2231 before
   anything is sent, and the session goes on with the next verb. */
static int withoutRanges(void) {
  int16_t rc = setUpProcess(bFalse);
  kvtUint32_t handle = 0;
  if (rc == 0) rc = startSession(&handle);
  CHECK(rc == 0, "kvtInitEx without partial objects", 0, rc);
  if (rc != 0) return 1;
  /* The id need not exist, since the request is refused before it reaches the server. */
  dsStruct64_t id = {0, 1};
  PartialObjData r;
  memset(&r, 0, sizeof r);
  r.stVersion = PartialObjDataVersion;
  r.partialObjLength.lo = 100;
  rc = beginGet(handle, 0, &id, 1, &r);
  CHECK(rc == 2231, "kvtBeginGetData of a range without the server's function", 0, rc);
  /* The same code again, and not the call-order one, shows that the first refusal left no restore
     open. */
  rc = beginGet(handle, 0, &id, 1, &r);
  CHECK(rc == 2231, "kvtBeginGetData of a range again", 0, rc);
  kvtQryFSData q;
  q.stVersion = kvtQryFSDataVersion;
  q.fsName = "*";
  rc = kvtBeginQuery(handle, qtFilespace, &q);
  static kvtQryRespFSData fsr;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferLen = sizeof fsr;
  blk.bufferPtr = (char*)&fsr;
  int n = 0;
  while (rc == 0 || rc == ZOR_RC_MORE_DATA) {
    fsr.stVersion = kvtQryRespFSDataVersion;
    rc = kvtGetNextQObj(handle, &blk);
    /* A bound of 1,000 answers, so that a server that never ends the list cannot keep the test
       running. */
    if (++n > 1000) break;
  }
  /* The node has no filespace: the query's end is "nothing found" (2). */
  CHECK(rc == ZOR_RC_FINISHED || rc == 2, "the session's next query after the refused range", 0, rc);
  rc = kvtEndQuery(handle);
  CHECK(rc == 0, "kvtEndQuery after the refused range", 0, rc);
  rc = kvtTerminate(handle);
  CHECK(rc == 0, "kvtTerminate after the refused range", 0, rc);
  rc = kvtCleanUp(bFalse);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

/* The node's password: changed over a session, a new session signs on with the new one,
   and it is changed back. */
static int changePassword(char** args, int n) {
  if (n < 1) return 2;
  const char* newPw = args[0];
  /* A copy, because gPassword is overwritten below and the old password is needed to change back
     and to sign on at the end. */
  char oldPw[128];
  snprintf(oldPw, sizeof oldPw, "%s", gPassword);
  int16_t rc = setUpProcess(bFalse);
  kvtUint32_t handle = 0;
  if (rc == 0) rc = startSession(&handle);
  CHECK(rc == 0, "kvtInitEx with the old password", 0, rc);
  if (rc != 0) return 1;
  rc = kvtChangePW(handle, oldPw, "");
  CHECK(rc == 2030, "kvtChangePW without a new password", 0, rc);
  rc = kvtChangePW(handle, oldPw, (char*)newPw);
  CHECK(rc == 0, "kvtChangePW", 0, rc);
  rc = kvtTerminate(handle);
  /* startSession signs on with gPassword, so the new password has to be put there before the next
     session. */
  snprintf(gPassword, sizeof gPassword, "%s", newPw);
  rc = startSession(&handle);
  CHECK(rc == 0, "kvtInitEx with the new password", 0, rc);
  if (rc == 0) {
    /* Changes back with the older form of the call, so that both forms are used. If the sign-on
       above failed there is no session for it, and the node keeps the new password. */
    rc = zorChangePW(handle, (char*)newPw, oldPw);
    CHECK(rc == 0, "zorChangePW back", 0, rc);
    kvtTerminate(handle);
  }
  /* Shows that the server does check the password; without this step the sign-ons around it would
     prove little. */
  snprintf(gPassword, sizeof gPassword, "%s", "not-the-password");
  rc = startSession(&handle);
  CHECK(rc != 0, "kvtInitEx with a wrong password", 0, rc);
  if (rc == 0) kvtTerminate(handle);
  snprintf(gPassword, sizeof gPassword, "%s", oldPw);
  /* The last sign-on proves that the change back took effect, which later runs with the same
     password file depend on. */
  rc = startSession(&handle);
  CHECK(rc == 0, "kvtInitEx with the password changed back", 0, rc);
  if (rc == 0) kvtTerminate(handle);
  rc = kvtCleanUp(bFalse);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}

int main(int argc, char** argv) {
  /* Five arguments are needed after the program's name; what follows them, from argv[6] on,
     belongs to the mode. */
  if (argc < 6) {
    fprintf(stderr, "usage: apiprog single|multi|hold|release|event PASSWORDFILE SERVER DOMAIN CLASS [ID...]\n");
    return 2;
  }
  /* "single" is not looked for: a mode that matches none of the names below runs the single path. */
  const int multi = strcmp(argv[1], "multi") == 0;
  gMulti = multi;
  gServer = argv[3];
  gDomain = argv[4];
  gClass = argv[5];
  FILE* pf = fopen(argv[2], "r");
  /* Reads at most 127 characters of the first line. An empty file is treated like a missing one. */
  if (!pf || !fgets(gPassword, sizeof gPassword, pf)) {
    fprintf(stderr, "no password in %s\n", argv[2]);
    return 2;
  }
  fclose(pf);
  /* Cuts the line at the first carriage return or line feed; without either strcspn gives the
     length and nothing changes. */
  gPassword[strcspn(gPassword, "\r\n")] = '\0';
  /* The special modes are taken before the set-up below, because the library accepts one kvtSetUp
     for the process and those modes make their own. */
  if (strcmp(argv[1], "hold") == 0) return retention(ZOR_EVENT_HOLD, argv + 6, argc - 6);
  if (strcmp(argv[1], "release") == 0) return retention(ZOR_EVENT_RELEASE, argv + 6, argc - 6);
  if (strcmp(argv[1], "event") == 0) return retention(ZOR_EVENT_ACTIVATE_RETENTION, argv + 6, argc - 6);
  if (strcmp(argv[1], "encrypt") == 0) return encrypted(argv + 6, argc - 6);
  if (strcmp(argv[1], "dedup") == 0) return deduplicated(argv + 6, argc - 6);
  if (strcmp(argv[1], "dedupfull") == 0) return deduplicatedFull(argv + 6, argc - 6);
  if (strcmp(argv[1], "norange") == 0) return withoutRanges();
  if (strcmp(argv[1], "changepw") == 0) return changePassword(argv + 6, argc - 6);
  if (strcmp(argv[1], "remote") == 0) return remoteOps(argv + 6, argc - 6);
  if (strcmp(argv[1], "buffers") == 0) return bufferOps(argv + 6, argc - 6);
  if (strcmp(argv[1], "chunks") == 0) return chunkOps(argv + 6, argc - 6);
  if (strcmp(argv[1], "proxy") == 0) return proxyRows(gPassword, argv + 6, argc - 6);
  if (strcmp(argv[1], "fromnode") == 0) return fromNodeOps(argv + 6, argc - 6);
  if (strcmp(argv[1], "lanfree") == 0) return lanFreeOps(argv + 6, argc - 6);
  if (strcmp(argv[1], "ownopts") == 0) return ownOptions(argv + 6, argc - 6);

  kvtApiVersionEx ver;
  memset(&ver, 0, sizeof ver);
  ver.stVersion = kvtApiVersionExVersion;
  /* 77 has to be replaced by 0, which shows that the library writes the field and does not just
     leave it. */
  ver.extFlag = 77;
  kvtQueryApiVersionEx(&ver);
  CHECK(ver.version == ZOR_API_VERSION && ver.release == ZOR_API_RELEASE && ver.level == ZOR_API_LEVEL &&
            ver.extFlag == 0,
        "kvtQueryApiVersionEx", 0, 0);

  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  env.argv = argv;
  int16_t rc = kvtSetUp(multi ? bTrue : bFalse, &env);
  CHECK(rc == 0, "kvtSetUp", 0, rc);
  if (rc != 0) return 1;
  /* Refused even though the arguments are the same. The first set-up stays in force, and
     everything below relies on it. */
  rc = kvtSetUp(multi ? bTrue : bFalse, &env);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtSetUp again", 0, rc);

  kvtCliOptions opt;
  memset(&opt, 0, sizeof opt);
  opt.stVersion = kvtCliOptionsVersion;
  rc = kvtQueryCliOptions(&opt);
  CHECK(rc == 0 && strcmp(opt.serverName, gServer) == 0, "kvtQueryCliOptions", 0, rc);

  char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
  /* Works without a session, so the handle is 0. The text has to carry the number of the code,
     2041 here; the buffer needs one byte beyond the longest message for the terminator. */
  rc = kvtRCMsg(0, ZOR_RC_BAD_CALL_SEQUENCE, msg);
  CHECK(rc == 0 && strstr(msg, "(RC2041)") != NULL, "kvtRCMsg", 0, rc);
  printf("MSG %s\n", msg);

  kvtTraceOpsIn_t ops;
  memset(&ops, 0, sizeof ops);
  ops.stVersion = 1;
  /* Switched on before any session starts, and kvtTrace is then tried with handle 0; the sessions
     write their own line later with their handles. */
  ops.traceOp = ZOR_TRACE_ENABLE;
  ops.traceFlags = "APPL API";
  rc = kvtTraceOps(&ops);
  CHECK(rc == 0, "kvtTraceOps", 0, rc);
  rc = kvtTrace(0, "application line without a handle");
  CHECK(rc == 0, "kvtTrace", 0, rc);

  if (multi) {
    pthread_t t[THREADS];
    int started = 0;
    for (int i = 0; i < THREADS; ++i)
      if (pthread_create(&t[i], NULL, session, (void*)(intptr_t)(i + 1)) == 0) ++started;
    CHECK(started == THREADS, "threads started", 0, started);
    /* The threads have to be finished before kvtCleanUp, which is refused while a handle is open,
       and before gFailed is read for the result. */
    for (int i = 0; i < started; ++i) pthread_join(t[i], NULL);
  } else {
    kvtUint32_t first = 0, second = 0;
    rc = startSession(&first);
    CHECK(rc == 0 && first == 1, "kvtInitEx first handle", 0, rc);
    /* In single mode only one handle may be open. The refused call must leave second at 0. */
    rc = startSession(&second);
    CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE && second == 0, "kvtInitEx second handle", 0, rc);
    /* The refused clean-up must not disturb the open session, which is closed normally right
       after. */
    rc = kvtCleanUp(bFalse);
    CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtCleanUp with a handle open", 0, rc);
    rc = kvtTerminate(first);
    CHECK(rc == 0, "kvtTerminate first handle", 0, rc);
    /* Called directly and not as a thread, with the number 1. The first handle is closed by now,
       so session can open its own. */
    session((void*)(intptr_t)1);
  }
  /* Takes the same mode flag as the set-up did. */
  rc = kvtCleanUp(multi ? bTrue : bFalse);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}
