/* The proxy rows of the end-to-end check: every proxy call against a target client
   stand-in whose acceptor listens on PORT, the target node signed on to the same storage
   server.

   apiprog proxy PASSWORDFILE SERVER DOMAIN CLASS PORT ROW
     ROW  all: every call and query kind; scanfault: the scan answer of a version the
          reader refuses; vmfault CODE: the first VM answer is broken, the query gives
          CODE; sendfail CODE: the backup gives CODE; initfail CODE: the link is refused
          with CODE. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apiprog.h"
#include "apiproxy.h"
#include "zorapi.h"

static int gProxyFailed;

static void check(int ok, const char* what, int rc) {
  printf("%s %s rc=%d\n", ok ? "OK" : "FAIL", what, rc);
  fflush(stdout);
  if (!ok) gProxyFailed = 1;
}

static int16_t signOn(kvtUint32_t* handle, const char* password) {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  initRecords(&ver, &in, &out, password, "APIPROXY");
  return kvtInitEx(handle, &in, &out);
}

static int16_t openProxy(kvtUint32_t handle, const char* port, uint16_t* proxy) {
  kvtProxyInitIn in;
  kvtProxyInitOut out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = kvtProxyInitInVersion;
  in.kvtHandle = handle;
  in.target = "TARGET1";
  in.peer = "TARGETAGENT";
  in.peerHl = "127.0.0.1";
  in.peerLl = (char*)port;
  out.stVersion = kvtProxyInitOutVersion;
  int16_t rc = kvtProxyInit(&in, &out);
  *proxy = out.proxyHandle;
  if (rc == 0 && out.rc != 0) rc = -9998;
  return rc;
}

static int16_t begin(kvtUint32_t handle, uint16_t proxy, int32_t kind, kvtObjName* name) {
  kvtProxyBeginQueryIn* q = calloc(1, sizeof *q);
  if (q == NULL) return -1;
  q->stVersion = 2;
  q->kvtHandle = handle;
  q->proxyHandle = proxy;
  q->queryType = kind;
  q->objName = name;
  q->backupType = 1;
  strcpy(q->guestName, "G1");
  strcpy(q->restoreType, "instant");
  strcpy(q->vmName, "VM1");
  int16_t rc = kvtProxyBeginQuery(q, NULL);
  free(q);
  return rc;
}

/* Reads the answers of the open query into rec until a code other than 2200: the number
   read, and the last code in *last. */
static int answers(kvtUint32_t handle, uint16_t proxy, void* rec, int16_t* last, kvtProxyQueryRespOut* out) {
  kvtProxyQueryRespIn in;
  memset(&in, 0, sizeof in);
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.proxyHandle = proxy;
  memset(out, 0, sizeof *out);
  out->stVersion = 1;
  out->respData = rec;
  int n = 0;
  for (;;) {
    *last = kvtProxyGetQueryResp(&in, out);
    if (*last != 2200) return n;
    ++n;
  }
}

static int16_t endQuery(kvtUint32_t handle, uint16_t proxy) {
  kvtProxyEndQueryIn in;
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.proxyHandle = proxy;
  return kvtProxyEndQuery(&in);
}

static int gCalls, gMiniOk, gAbortAt;
static void progress(kvtProxyCallBackIn* in, kvtProxyCallBackOut* out) {
  ++gCalls;
  if (in->numMiniStat == 3 && in->miniStats != NULL && strcmp(in->miniStats, "mini0") == 0 &&
      strstr(in->miniStats + 2 * ZOR_PROXY_MINISTAT + 4096, "file2") != NULL && in->objectsExamined == 10)
    gMiniOk = 1;
  if (gAbortAt && gCalls >= gAbortAt) out->abort = 1;
}

static int16_t send(kvtUint32_t handle, uint16_t proxy, kvtObjName* name, kvtProxySendOut* out) {
  kvtProxySendIn in;
  memset(&in, 0, sizeof in);
  memset(out, 0, sizeof *out);
  in.stVersion = 3;
  in.kvtHandle = handle;
  in.proxyHandle = proxy;
  in.sendType = proxySendVmBackupFull;
  in.objName = name;
  in.finished = 1;
  in.preSnapshotCmd = "touch /tmp/never-run-by-anyone";
  in.postSnapshotCmd = "echo post";
  in.vmDataCenterName = "DC1";
  in.vmFolder = "folder1";
  out->stVersion = 2;
  return kvtProxySend(&in, out, progress, NULL);
}

static int16_t get(kvtUint32_t handle, uint16_t proxy, kvtObjName* name, int finished, uint8_t kind,
                   kvtProxyGetOut* out) {
  kvtProxyGetIn* in = calloc(1, sizeof *in);
  if (in == NULL) return -1;
  memset(out, 0, sizeof *out);
  in->stVersion = 5;
  in->kvtHandle = handle;
  in->proxyHandle = proxy;
  in->objName = name;
  in->destObjName = name;
  in->node = "TARGET1";
  in->proxyGetType = kind;
  in->restoreOrder[2] = 3;
  in->restoreOrder[3] = 4;
  in->finished = finished;
  out->stVersion = 2;
  int16_t rc = kvtProxyGet(in, out, progress, NULL);
  free(in);
  return rc;
}

static void registerFs(kvtUint32_t handle, const char* fs) {
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = (char*)fs;
  reg.fsType = "PROXYFS";
  reg.occupancy.lo = 100;
  reg.capacity.lo = 1000;
  int16_t rc = kvtRegisterFS(handle, &reg);
  check(rc == 0 || rc == 2062, "kvtRegisterFS", rc);
}

static void allRows(kvtUint32_t h, const char* port) {
  uint16_t p1 = 0, p2 = 0;
  int16_t rc;
  int16_t last = 0;
  kvtProxyQueryRespOut out;

  kvtProxyInitIn bad;
  kvtProxyInitOut badOut;
  memset(&bad, 0, sizeof bad);
  memset(&badOut, 0, sizeof badOut);
  bad.stVersion = 1;
  bad.kvtHandle = h;
  bad.target = "TARGET1";
  bad.peer = "P";
  bad.peerHl = "127.0.0.1";
  bad.peerLl = "";
  rc = kvtProxyInit(&bad, &badOut);
  check(rc == 109, "kvtProxyInit with an empty port", rc);

  check(kvtProxyPerformAction(NULL, NULL) == 109, "kvtProxyPerformAction without records", 0);
  check(begin(h, 9, qtProxyVmInfo, NULL) == 2014, "kvtProxyBeginQuery before any proxy handle", 0);
  check(begin(h + 40, 1, qtProxyVmInfo, NULL) == 2014, "kvtProxyBeginQuery of an unknown API handle", 0);
  check(kvtProxyInit(NULL, &badOut) == 109, "kvtProxyInit without its input", 0);

  rc = openProxy(h, port, &p1);
  check(rc == 0 && p1 == 1, "kvtProxyInit first", rc);
  rc = openProxy(h, port, &p2);
  check(rc == 0 && p2 == 2, "kvtProxyInit second on the same link", rc);

  char pw[80];
  memset(pw, 0, sizeof pw);
  rc = zorGenerateRndPswd(h, pw);
  check(rc == 0 && strlen(pw) == 63, "zorGenerateRndPswd", rc);

  registerFs(h, "/fs1");
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/fs1");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/file");
  name.objType = ZOR_OBJ_FILE;

  /* Every query kind. */
  kvtProxyFSResp fs;
  rc = begin(h, p1, qtProxyFSData, NULL);
  memset(&fs, 0, sizeof fs);
  int n = answers(h, p1, &fs, &last, &out);
  check(rc == 0 && n >= 1 && last == 121, "qtProxyFSData lists the node's file spaces", n);
  check(answers(h, p1, &fs, &last, &out) == 0 && last == 121, "qtProxyFSData stays at its end", last);
  check(endQuery(h, p1) == 0, "kvtProxyEndQuery of the file spaces", 0);

  /* A backup query of the handle reloads its file-space table between two answers of the
     file-space listing: the listing goes on where it was and ends as before. */
  rc = begin(h, p1, qtProxyFSData, NULL);
  kvtProxyQueryRespIn one;
  memset(&one, 0, sizeof one);
  one.stVersion = 1;
  one.kvtHandle = h;
  one.proxyHandle = p1;
  memset(&out, 0, sizeof out);
  out.stVersion = 1;
  out.respData = &fs;
  int16_t first = kvtProxyGetQueryResp(&one, &out);
  int16_t qrc = beginBackupQuery(h, &name);
  for (int i = 0; qrc == 0 && i < 100; ++i) {
    kvtQryRespBackupData rec;
    memset(&rec, 0, sizeof rec);
    rec.stVersion = kvtQryRespBackupDataVersion;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferLen = sizeof rec;
    blk.bufferPtr = (char*)&rec;
    if (kvtGetNextQObj(h, &blk) != 2200) break;
  }
  if (qrc == 0) kvtEndQuery(h);
  int rest = answers(h, p1, &fs, &last, &out);
  check(rc == 0 && first == 2200 && qrc == 0 && rest + 1 == n && last == 121,
        "qtProxyFSData goes on after a query reloads the file-space table", rest);
  check(endQuery(h, p1) == 0, "kvtProxyEndQuery of the file spaces again", 0);

  kvtProxyBackupResp* b = calloc(1, sizeof *b);
  b->stVersion = 4;
  rc = begin(h, p1, qtProxyBackup, &name);
  n = answers(h, p1, b, &last, &out);
  check(rc == 0 && n == 1 && last == 121 && strcmp(b->fsName, "/fs1") == 0 && b->backupType == 43 &&
            b->vmAppProtectType == 0x1234 && strcmp(b->realFsName, "real/fs1") == 0 && b->type == 1,
        "qtProxyBackup", last);
  check(endQuery(h, p1) == 0, "kvtProxyEndQuery after the end", 0);
  memset(b, 0, sizeof *b);
  b->stVersion = 1;
  strcpy(b->exposedName, "keep");
  b->vmAppProtectType = 7;
  rc = begin(h, p1, qtProxyBackup, &name);
  n = answers(h, p1, b, &last, &out);
  check(rc == 0 && n == 1 && strcmp(b->exposedName, "keep") == 0 && b->vmAppProtectType == 7 && b->backupInfo == 0,
        "a version-1 backup record keeps the later fields", last);
  kvtObjName unknown = name;
  strcpy(unknown.fs, "/nofs");
  rc = begin(h, p1, qtProxyBackup, &unknown);
  check(rc == ZOR_RC_PROXY_FS_UNKNOWN, "qtProxyBackup of a file space the server does not know", rc);
  rc = begin(h, p1, qtProxyVmBackup, &name);
  rc = rc == 0 ? endQuery(h, p1) : rc;
  check(rc == 0, "kvtProxyEndQuery drains a backup query", rc);

  zorProxyBackupResp_t* ob = calloc(1, sizeof *ob);
  ob->stVersion = 1;
  zorProxyQueryRespIn_t oin;
  zorProxyQueryRespOut_t oout;
  memset(&oin, 0, sizeof oin);
  memset(&oout, 0, sizeof oout);
  oin.kvtHandle = h;
  oin.proxyHandle = p1;
  oin.queryType = qtProxyBackup;
  oout.respData = ob;
  rc = begin(h, p1, qtProxyBackup, &name);
  rc = zorProxyGetQueryResp(&oin, &oout);
  check(rc == 2200 && ob->backupType == 5 && ob->exposedName[0] == '\0', "zorProxyGetQueryResp older backup type", rc);
  check(endQuery(h, p1) == 0, "kvtProxyEndQuery after one answer", 0);
  free(ob);
  free(b);

  kvtProxyVssComponentResp vc;
  memset(&vc, 0, sizeof vc);
  rc = begin(h, p1, qtProxyVssComponents, NULL);
  n = answers(h, p1, &vc, &last, &out);
  check(rc == 0 && n == 1 && last == 121 && strcmp(vc.writerName, "WRITER1") == 0 && vc.isWriter == 1,
        "qtProxyVssComponents", last);
  kvtProxyVssCapacityResp cap;
  memset(&cap, 0, sizeof cap);
  rc = begin(h, p1, qtProxyVssManagedCapacity, NULL);
  n = answers(h, p1, &cap, &last, &out);
  check(rc == 0 && n == 1 && cap.volCapacityHi == 1 && cap.volCapacityLo == 0x1000, "qtProxyVssManagedCapacity", last);

  kvtProxyVmInfoResp* vm = calloc(1, sizeof *vm);
  rc = begin(h, p1, qtProxyVmInfo, NULL);
  n = answers(h, p1, vm, &last, &out);
  check(rc == 0 && n == 2 && last == 121 && strcmp(vm->vmName, "VM2") == 0 && strcmp(vm->vmID, "id-VM2") == 0 &&
            vm->toolsVersion == 11 && strcmp(vm->iscsiStatusLnx, "up") == 0,
        "qtProxyVmInfo", last);
  rc = begin(h, p1, qtProxyVmInfoAll, NULL);
  n = answers(h, p1, vm, &last, &out);
  check(rc == 0 && n == 2 && last == 121, "qtProxyVmInfoAll", last);
  /* The older family ends the VM list with the agent's reason: 0, not 121. */
  rc = begin(h, p1, qtProxyVmInfoAll, NULL);
  oin.queryType = qtProxyVmInfoAll;
  oout.respData = vm;
  int16_t orc = 0;
  int on = 0;
  while ((orc = zorProxyGetQueryResp(&oin, &oout)) == 2200) ++on;
  check(rc == 0 && on == 2 && orc == 0, "zorProxyGetQueryResp ends the VM list with 0", orc);
  free(vm);

  kvtProxyGuestInfoResp* g = calloc(1, sizeof *g);
  rc = begin(h, p1, qtProxyGuestInfo, NULL);
  n = answers(h, p1, g, &last, &out);
  check(rc == 0 && n == 1 && last == 2 && strcmp(g->vmName, "G1") == 0 && strcmp(g->SQLversion, "SQL2019") == 0 &&
            out.reason == 4711 && strcmp(out.errorMsg, "guest list failed") == 0,
        "qtProxyGuestInfo ends with the agent's abort", last);
  free(g);
  kvtProxyVmInstantInfoResp* vi = calloc(1, sizeof *vi);
  rc = begin(h, p1, qtProxyVmInstantInfo, NULL);
  n = answers(h, p1, vi, &last, &out);
  check(rc == 0 && n == 1 && strcmp(vi->diskInfo, "disk0,disk1") == 0 && vi->numberOfDisks == 2,
        "qtProxyVmInstantInfo", last);
  free(vi);
  kvtProxyVappInfoResp va;
  memset(&va, 0, sizeof va);
  rc = begin(h, p1, qtProxyVappInfo, NULL);
  n = answers(h, p1, &va, &last, &out);
  check(rc == 0 && n == 1 && strcmp(va.vappName, "VAPP1") == 0, "qtProxyVappInfo", last);
  kvtProxyFileLevelRestoreResp* fl = calloc(1, sizeof *fl);
  rc = begin(h, p1, qtProxyFileLevelRestore, NULL);
  n = answers(h, p1, fl, &last, &out);
  check(rc == 0 && n == 1 && fl->uiMountID == 1 && strcmp(fl->mountPointInfo, "/mnt/VM1") == 0,
        "qtProxyFileLevelRestore", last);
  free(fl);
  rc = begin(h, p1, 3, NULL);
  check(rc == 0, "kvtProxyBeginQuery of kind 3", rc);
  check(answers(h, p1, &va, &last, &out) == 0 && last == 109, "kvtProxyGetQueryResp of kind 3", last);

  /* The configuration query has no proxy call; the guest scan and the actions do. */
  kvtProxyStartScanIn sin;
  kvtProxyStartScanOut sout;
  memset(&sin, 0, sizeof sin);
  memset(&sout, 0, sizeof sout);
  sin.stVersion = 1;
  sin.kvtHandle = h;
  sin.proxyHandle = p1;
  strcpy(sin.scanDomainName, "DOMAIN1");
  strcpy(sin.domainPasswordUser, "domuser");
  strcpy(sin.scanDomainPassword, "dompass");
  rc = kvtProxyStartScan(&sin, &sout);
  check(rc == 0 && sout.rc == 0 && strcmp(sout.scanToken, "TOKEN77") == 0, "kvtProxyStartScan", rc);
  sin.scanDomainPassword[0] = '\0';
  rc = kvtProxyStartScan(&sin, &sout);
  check(rc == 109, "kvtProxyStartScan without a password", rc);

  kvtProxyPerformActionIn ain;
  kvtProxyPerformActionOut aout;
  ain.stVersion = 1;
  ain.kvtHandle = h;
  ain.proxyHandle = p1;
  aout.stVersion = 1;
  for (int i = 0; i < 6; i++) {
    rc = kvtProxyPerformAction(&ain, &aout);
    check(rc == 0, "kvtProxyPerformAction answer", rc);
  }

  /* Backup with progress, then one the callback aborts. */
  kvtProxySendOut so;
  gCalls = gMiniOk = gAbortAt = 0;
  rc = send(h, p1, &name, &so);
  check(rc == 0 && gCalls == 1 && gMiniOk && so.objectsExamined == 10 && so.objectsCompleted == 9 &&
            so.totalBytesLo == 123456 && so.preDedupEngineBytesLo == 100,
        "kvtProxySend with three mini statistics", rc);
  gCalls = 0;
  gAbortAt = 1;
  rc = send(h, p1, &name, &so);
  check(rc == 99 && gCalls == 1, "kvtProxySend aborted from the callback", rc);
  gAbortAt = 0;
  /* A VSS backup to the snapshot-only destination leaves the deduplication and LAN-free
     figures at 0; the kind OTHER sends nothing. */
  kvtProxySendIn vin;
  memset(&vin, 0, sizeof vin);
  vin.stVersion = 1;
  vin.kvtHandle = h;
  vin.proxyHandle = p1;
  vin.sendType = proxySendVssBackup;
  vin.request = "<request/>";
  vin.backupXML = "<backup/>";
  vin.vssBackupType = 5;
  vin.backupDestination = 1;
  vin.finished = 1;
  memset(&so, 0xEE, sizeof so);
  so.stVersion = 2;
  rc = kvtProxySend(&vin, &so, NULL, NULL);
  check(rc == 0 && so.objectsExamined == 10 && so.lanfreeEnabled == 0 && so.preDedupEngineBytesLo == 0 &&
            so.totalBytesInspectedLo == 999,
        "kvtProxySend of a VSS backup to the snapshot destination", rc);
  vin.sendType = proxySendOther;
  rc = kvtProxySend(&vin, &so, NULL, NULL);
  check(rc == 0, "kvtProxySend of the kind OTHER", rc);

  /* Restore: the first part waits for nothing, the second for the agent's end. */
  kvtProxyGetOut go;
  gCalls = 0;
  rc = get(h, p1, &name, 0, 1, &go);
  check(rc == 0 && gCalls == 0, "kvtProxyGet with finished 0", rc);
  rc = get(h, p1, &name, 1, 1, &go);
  check(rc == 0 && gCalls == 1 && go.objectsExamined == 10, "kvtProxyGet with finished 1", rc);
  rc = get(h, p1, &name, 1, 10, &go);
  check(rc == ZOR_RC_PROXY_BAD_RESTORE_TYPE, "kvtProxyGet of kind 10", rc);

  /* The older family on the second handle. */
  check(zorProxyBeginQuery(NULL, NULL) == 0, "zorProxyBeginQuery without a record", 0);
  zorProxyPerformActionIn_t zain = {1, h, p2};
  zorProxyPerformActionOut_t zaout = {1};
  rc = zorProxyPerformAction(&zain, &zaout);
  check(rc == 0, "zorProxyPerformAction", rc);
  zorProxyStartScanIn_t zsin;
  zorProxyStartScanOut_t zsout;
  memset(&zsin, 0, sizeof zsin);
  memset(&zsout, 0, sizeof zsout);
  zsin.stVersion = 1;
  zsin.zorHandle = h;
  zsin.proxyHandle = p2;
  zsin.scanDomainName = "DOMAIN1";
  zsin.domainPasswordUser = "domuser";
  zsin.scanDomainPassword = "dompass";
  rc = zorProxyStartScan(&zsin, &zsout);
  check(rc == 0 && strcmp(zsout.scanToken, "TOKEN77") == 0, "zorProxyStartScan", rc);
  S_zorObjName oname;
  memset(&oname, 0, sizeof oname);
  strcpy(oname.fs, "/fs1");
  strcpy(oname.hl, "/dir");
  strcpy(oname.ll, "/file");
  oname.objType = ZOR_OBJ_FILE;
  zorProxySendIn_t zsend;
  zorProxySendOut_t zsendOut;
  memset(&zsend, 0, sizeof zsend);
  memset(&zsendOut, 0, sizeof zsendOut);
  zsend.stVersion = 1;
  zsend.zorHandle = h;
  zsend.proxyHandle = p2;
  zsend.sendType = proxySendBackup;
  zsend.objName = &oname;
  zsend.finished = 1;
  check(zorProxySend(&zsend, &zsendOut, NULL) == 0, "zorProxySend without a callback does nothing", 0);
  gCalls = 0;
  rc = zorProxySend(&zsend, &zsendOut, (zorProxyCallBack_t)progress);
  check(rc == 0 && gCalls == 1 && zsendOut.objectsExamined == 10, "zorProxySend", rc);
  zorProxyGetIn_t* zget = calloc(1, sizeof *zget);
  zorProxyGetOut_t zgetOut;
  memset(&zgetOut, 0, sizeof zgetOut);
  zget->stVersion = 1;
  zget->zorHandle = h;
  zget->proxyHandle = p2;
  zget->objName = &oname;
  zget->proxyGetType = 2;
  zget->finished = 1;
  rc = zorProxyGet(zget, &zgetOut, (zorProxyCallBack_t)progress);
  check(rc == 0 && zgetOut.objectsExamined == 10, "zorProxyGet", rc);
  free(zget);
  zorProxyInitIn_t zin;
  zorProxyInitOut_t zout;
  memset(&zin, 0, sizeof zin);
  memset(&zout, 0, sizeof zout);
  zin.stVersion = 1;
  zin.kvtHandle = h;
  zin.target = "TARGET1";
  zin.peer = "TARGETAGENT";
  zin.peerHl = "127.0.0.1";
  zin.peerLl = (char*)port;
  zout.stVersion = 1;
  rc = zorProxyInit(&zin, &zout);
  check(rc == 0 && zout.proxyHandle == 3 && zout.remoteVersion == 0, "zorProxyInit: a third handle, version 1 out", rc);
  zorProxyTerminateIn_t ztin = {1, h, zout.proxyHandle};
  zorProxyTerminateOut_t ztout = {1, 0};
  rc = zorProxyTerminate(&ztin, &ztout);
  check(rc == 0, "zorProxyTerminate", rc);

  /* The second handle outlives the first. */
  kvtProxyTerminateIn tin;
  kvtProxyTerminateOut tout;
  tin.stVersion = 1;
  tin.kvtHandle = h;
  tin.proxyHandle = p1;
  tout.stVersion = 1;
  rc = kvtProxyTerminate(&tin, &tout);
  check(rc == 0, "kvtProxyTerminate first", rc);
  rc = kvtProxyTerminate(&tin, &tout);
  check(rc == 2014, "kvtProxyTerminate again", rc);
  memset(&va, 0, sizeof va);
  rc = begin(h, p2, qtProxyVappInfo, NULL);
  n = answers(h, p2, &va, &last, &out);
  check(rc == 0 && n == 1 && last == 121, "the second proxy handle after the first ended", last);
  tin.proxyHandle = p2;
  rc = kvtProxyTerminate(&tin, &tout);
  check(rc == 0, "kvtProxyTerminate second", rc);
}

static void faultRow(kvtUint32_t h, const char* port, const char* row, int expect) {
  uint16_t p = 0;
  int16_t rc = openProxy(h, port, &p);
  if (strcmp(row, "initfail") == 0) {
    check(rc == expect && p == 0, "kvtProxyInit refused", rc);
    return;
  }
  check(rc == 0, "kvtProxyInit", rc);
  if (rc != 0) return;
  if (strcmp(row, "sendfail") == 0) {
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/fs1");
    strcpy(name.hl, "/dir");
    strcpy(name.ll, "/file");
    kvtProxySendOut so;
    rc = send(h, p, &name, &so);
    check(rc == expect && so.rc == expect, "kvtProxySend gives the failed object's code", rc);
  } else if (strcmp(row, "scanfault") == 0) {
    kvtProxyStartScanIn sin;
    kvtProxyStartScanOut sout;
    memset(&sin, 0, sizeof sin);
    memset(&sout, 0, sizeof sout);
    sin.kvtHandle = h;
    sin.proxyHandle = p;
    strcpy(sin.scanDomainName, "DOMAIN1");
    strcpy(sin.domainPasswordUser, "domuser");
    strcpy(sin.scanDomainPassword, "dompass");
    rc = kvtProxyStartScan(&sin, &sout);
    check(rc == 113, "kvtProxyStartScan refuses the answer's version", rc);
  } else {
    kvtProxyVmInfoResp* vm = calloc(1, sizeof *vm);
    kvtProxyQueryRespOut out;
    int16_t last = 0;
    rc = begin(h, p, qtProxyVmInfo, NULL);
    int n = answers(h, p, vm, &last, &out);
    (void)n;
    check(rc == 0 && last == expect, row, last);
    free(vm);
  }
  kvtProxyTerminateIn tin;
  kvtProxyTerminateOut tout;
  tin.stVersion = 1;
  tin.kvtHandle = h;
  tin.proxyHandle = p;
  rc = kvtProxyTerminate(&tin, &tout);
  check(rc == 0, "kvtProxyTerminate", rc);
}

int proxyRows(const char* password, char** args, int n) {
  if (n < 2) {
    fprintf(stderr, "proxy: PORT ROW [CODE]\n");
    return 2;
  }
  int16_t rc = setUpProcess(bFalse);
  check(rc == 0, "kvtSetUp", rc);
  /* The link's own trace lines beside the library's, for a failing row. */
  kvtTraceOpsIn_t ops;
  memset(&ops, 0, sizeof ops);
  ops.stVersion = 1;
  ops.traceOp = ZOR_TRACE_ENABLE;
  ops.traceFlags = "API APPL C2C SESSION PASSWORD";
  kvtTraceOps(&ops);
  kvtUint32_t h = 0;
  rc = signOn(&h, password);
  check(rc == 0, "kvtInitEx", rc);
  if (rc == 0) {
    if (strcmp(args[1], "all") == 0)
      allRows(h, args[0]);
    else
      faultRow(h, args[0], args[1], n > 2 ? atoi(args[2]) : 0);
    rc = kvtTerminate(h);
    check(rc == 0, "kvtTerminate ends the proxy link too", rc);
  }
  kvtCleanUp(bFalse);
  printf("%s\n", gProxyFailed ? "FAILED" : "PASSED");
  return gProxyFailed ? 1 : 0;
}
