/* Another node's objects through FROMNODE: NODE1 backs up an object and lets NODE2 restore
   what lies under /share; NODE2, acting with FROMNODE=NODE1, lists and restores it; once
   the rule is deleted NODE2 sees nothing.

   fromnode */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apiprog.h"

static const char kData[] = "the object NODE2 may restore";

static int16_t startAs(kvtUint32_t* h, const char* node, const char* password, const char* options) {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  initRecords(&ver, &in, &out, password, "APITEST");
  in.nodeName = (char*)node;
  in.options = (char*)options;
  return kvtInitEx(h, &in, &out);
}

static void shareName(kvtObjName* name, const char* ll) {
  memset(name, 0, sizeof *name);
  snprintf(name->fs, sizeof name->fs, "/apitest");
  snprintf(name->hl, sizeof name->hl, "/share");
  snprintf(name->ll, sizeof name->ll, "%s", ll);
  name->objType = ZOR_OBJ_FILE;
}

/* The objects NODE2 sees of NODE1 under /apitest/share; *id the first one's. */
static int listShared(kvtUint32_t h, dsStruct64_t* id) {
  kvtObjName name;
  shareName(&name, "/*");
  int16_t rc = beginBackupQuery(h, &name);
  if (rc != 0) return -rc;
  static char rec[sizeof(kvtQryRespBackupData)];
  const kvtQryRespBackupData* r = (const kvtQryRespBackupData*)rec;
  int n = 0;
  for (;;) {
    rc = nextBackupAnswer(h, rec, sizeof rec);
    if (rc != ZOR_RC_MORE_DATA) break;
    if (n == 0 && id) *id = r->objId;
    printf("SHARED %s%s%s\n", r->objName.fs, r->objName.hl, r->objName.ll);
    ++n;
  }
  kvtEndQuery(h);
  return rc == ZOR_RC_FINISHED || rc == ZOR_RC_ABORT_NO_MATCH ? n : -rc;
}

int fromNodeOps(char** args, int n) {
  (void)args;
  (void)n;
  kvtUint32_t a = 0;
  int16_t rc = setUpAndStart(bFalse, &a, "kvtInitEx as NODE1");
  if (rc != 0) return 1;
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = "/apitest";
  reg.fsType = "APITYPE";
  rc = kvtRegisterFS(a, &reg);
  CHECK(rc == 0 || rc == 2062, "kvtRegisterFS", 0, rc);
  kvtObjName name;
  shareName(&name, "/f1");
  rc = kvtBeginTxn(a);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  if (rc == 0) rc = kvtBindMC(a, &name, stBackup, &bind);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = sizeof kData - 1;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = (char*)kData;
  blk.bufferLen = sizeof kData - 1;
  if (rc == 0) rc = kvtSendObj(a, stBackup, NULL, &name, &attr, &blk);
  if (rc == 0) rc = kvtEndSendObj(a);
  uint16_t reason = 0;
  if (rc == 0) rc = kvtEndTxn(a, ZOR_VOTE_COMMIT, &reason);
  CHECK(rc == 0 && reason == 0, "NODE1 backs up /apitest/share/f1", 0, rc);
  kvtObjName pattern;
  shareName(&pattern, "/*");
  rc = kvtSetAccess(a, atBackup, &pattern, "NODE2", "");
  CHECK(rc == 0, "NODE1 lets NODE2 restore /apitest/share/*", 0, rc);
  rc = kvtTerminate(a);

  /* NODE2 acting for NODE1. */
  kvtUint32_t b = 0;
  rc = startAs(&b, "NODE2", "secret3", "-FROMNODE=NODE1");
  CHECK(rc == 0, "kvtInitEx as NODE2 with FROMNODE=NODE1", 0, rc);
  dsStruct64_t id;
  memset(&id, 0, sizeof id);
  int count = listShared(b, &id);
  CHECK(count == 1, "NODE2 lists NODE1's shared object", 0, count);
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 1;
  list.numObjId = 1;
  list.objId = &id;
  rc = kvtBeginGetData(b, bTrue, gtBackup, &list);
  char got[128];
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = got;
  blk.bufferLen = sizeof got;
  if (rc == 0) rc = kvtGetObj(b, &id, &blk);
  CHECK(rc == ZOR_RC_FINISHED && blk.numBytes == sizeof kData - 1 && memcmp(got, kData, blk.numBytes) == 0,
        "NODE2 restores it", 0, rc);
  kvtEndGetObj(b);
  kvtEndGetData(b);
  rc = kvtBeginTxn(b);
  CHECK(rc == 36, "no transaction while acting for another node", 0, rc);
  kvtTerminate(b);

  /* The rule deleted: nothing to see.  (In single-thread mode the process's options keep
     the node the last session named: NODE1 is named again.) */
  rc = startAs(&a, "NODE1", gPassword, NULL);
  kvtAccessRuleRec* rules = NULL;
  uint16_t nrules = 0;
  if (rc == 0) rc = kvtQueryAccess(a, &rules, &nrules);
  if (rc == 0 && nrules == 1) rc = kvtDeleteAccess(a, rules[0].ruleNum);
  CHECK(rc == 0 && nrules == 1, "NODE1 deletes the rule", 0, rc);
  kvtTerminate(a);
  rc = startAs(&b, "NODE2", "secret3", "-FROMNODE=NODE1");
  count = rc == 0 ? listShared(b, NULL) : -rc;
  /* Without the rule not even the filespace shows: the query start names it unknown (124). */
  CHECK(count == 0 || count == -124, "NODE2 sees nothing of NODE1 without the rule", 0, count);
  kvtTerminate(b);
  kvtCleanUp(bFalse);
  printf("%s\n", gFailedFlag() ? "FAILED" : "PASSED");
  return gFailedFlag() ? 1 : 0;
}
