/* The proxy calls of the API library against a running remote agent: plain C, built
   against the public headers and linked with the library alone.  Each run signs on,
   opens one proxy handle through the acceptor daemon at PORT, runs one operation and
   ends the handle and the session; operations separated by "+" share the handle.

   agentproxy PASSWORDFILE PORT TARGET OP ARGS... [+ OP ARGS...]
     send FS HL LL            a selective backup of FS HL LL and what is below
     sendvm FS HL LL          a full virtual-machine backup (refused by the agent)
     get FS HL DEST VERSIONS  the versions named in the file VERSIONS restored into DEST,
                              one request each, the last one finishing the restore; a
                              line: LL OBJID STATE R1 R2 R3 R4 R5 INSDATE OBJINFO (the two
                              last in hexadecimal)
     getvss FS HL LL DEST     a VSS restore (refused by the engine)
     query KIND               a proxy query of that kind, its answers read to the end

   Every call prints one line with its code and figures; the exit code is 0 when the
   calls could be made, 1 when the set-up, the sign-on or the handle failed, 2 for bad
   arguments. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorapi.h"

static int gCallbacks;

static void progress(kvtProxyCallBackIn* in, kvtProxyCallBackOut* out) {
  (void)in;
  ++gCallbacks;
  out->abort = 0;
}

static int16_t signOn(kvtUint32_t* handle, const char* password) {
  kvtApiVersionEx ver;
  kvtInitExIn_t in;
  kvtInitExOut_t out;
  memset(&ver, 0, sizeof ver);
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  ver.stVersion = kvtApiVersionExVersion;
  ver.version = ZOR_API_VERSION;
  ver.release = ZOR_API_RELEASE;
  ver.level = ZOR_API_LEVEL;
  in.stVersion = kvtInitExInVersion;
  in.callerApiVersion = &ver;
  in.password = (char*)password;
  in.applType = "AGENTPROXY";
  out.stVersion = kvtInitExOutVersion;
  return kvtInitEx(handle, &in, &out);
}

static void setName(kvtObjName* n, const char* fs, const char* hl, const char* ll) {
  memset(n, 0, sizeof *n);
  snprintf(n->fs, sizeof n->fs, "%s", fs);
  snprintf(n->hl, sizeof n->hl, "%s", hl);
  snprintf(n->ll, sizeof n->ll, "%s", ll);
  n->objType = ZOR_OBJ_FILE;
}

static int16_t send(kvtUint32_t h, uint16_t p, int32_t type, kvtObjName* name) {
  kvtProxySendIn in;
  kvtProxySendOut out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 3;
  in.kvtHandle = h;
  in.proxyHandle = p;
  in.sendType = type;
  in.objName = name;
  in.finished = 1;
  out.stVersion = 2;
  gCallbacks = 0;
  int16_t rc = kvtProxySend(&in, &out, progress, NULL);
  printf("send type=%d rc=%d out.rc=%d examined=%u completed=%u failed=%u bytes=%u callbacks=%d\n", (int)type, rc,
         out.rc, out.objectsExamined, out.objectsCompleted, out.objectsFailed, out.totalBytesLo, gCallbacks);
  return rc;
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Hexadecimal text into out: the number of bytes, -1 when it is no such text. */
static int unhex(const char* text, unsigned char* out, size_t size) {
  size_t n = strlen(text);
  if (n % 2 != 0 || n / 2 > size) return -1;
  for (size_t i = 0; i < n; i += 2) {
    int a = hexValue(text[i]), b = hexValue(text[i + 1]);
    if (a < 0 || b < 0) return -1;
    out[i / 2] = (unsigned char)(a * 16 + b);
  }
  return (int)(n / 2);
}

/* The longest attribute block the agent's version query gives. */
enum { OBJINFO_MAX = 1536 };

typedef struct {
  char ll[256];
  unsigned long long objId;
  unsigned state;
  unsigned order[5];
  zorDate insDate;
  unsigned char objInfo[OBJINFO_MAX];
  int objInfoLen;
} version_t;

/* One line of the versions file: 1, 0 at the end, -1 for a line it cannot read. */
static int readVersion(FILE* f, version_t* v) {
  char line[8192], date[32], info[2 * OBJINFO_MAX + 2];
  if (fgets(line, sizeof line, f) == NULL) return 0;
  memset(v, 0, sizeof *v);
  if (sscanf(line, "%255s %llu %u %u %u %u %u %u %31s %3073s", v->ll, &v->objId, &v->state, &v->order[0], &v->order[1],
             &v->order[2], &v->order[3], &v->order[4], date, info) != 10)
    return -1;
  unsigned char d[7];
  if (unhex(date, d, sizeof d) != 7) return -1;
  v->insDate.year = (uint16_t)(d[0] << 8 | d[1]);
  v->insDate.month = d[2];
  v->insDate.day = d[3];
  v->insDate.hour = d[4];
  v->insDate.minute = d[5];
  v->insDate.second = d[6];
  v->objInfoLen = unhex(info, v->objInfo, sizeof v->objInfo);
  return v->objInfoLen < 0 ? -1 : 1;
}

static int16_t get(kvtUint32_t h, uint16_t p, uint8_t kind, kvtObjName* name, kvtObjName* dest, const version_t* v,
                   int finished) {
  kvtProxyGetIn* in = calloc(1, sizeof *in);
  kvtProxyGetOut out;
  if (in == NULL) return -1;
  memset(&out, 0, sizeof out);
  in->stVersion = 5;
  in->kvtHandle = h;
  in->proxyHandle = p;
  in->objName = name;
  in->destObjName = dest;
  in->proxyGetType = kind;
  in->replaceFile = 2;
  in->finished = finished;
  if (v != NULL) {
    in->versIdHi = (uint32_t)(v->objId >> 32);
    in->versIdLo = (uint32_t)v->objId;
    in->objState = (uint8_t)v->state;
    for (int i = 0; i < 5; ++i) in->restoreOrder[i] = v->order[i];
    in->insDate = v->insDate;
    in->objInfo = (unsigned char*)v->objInfo;
    in->objInfoLen = (uint16_t)v->objInfoLen;
  }
  out.stVersion = 2;
  gCallbacks = 0;
  int16_t rc = kvtProxyGet(in, &out, progress, NULL);
  printf("get %s%s%s finished=%d rc=%d out.rc=%d examined=%u completed=%u failed=%u callbacks=%d\n", name->fs,
         name->hl, name->ll, finished, rc, out.rc, out.objectsExamined, out.objectsCompleted, out.objectsFailed,
         gCallbacks);
  free(in);
  return rc;
}

static void query(kvtUint32_t h, uint16_t p, int32_t kind) {
  kvtProxyBeginQueryIn* q = calloc(1, sizeof *q);
  if (q == NULL) return;
  q->stVersion = 2;
  q->kvtHandle = h;
  q->proxyHandle = p;
  q->queryType = kind;
  int16_t begin = kvtProxyBeginQuery(q, NULL);
  free(q);
  kvtProxyQueryRespIn in;
  kvtProxyQueryRespOut out;
  static char rec[65536];
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = h;
  in.proxyHandle = p;
  out.stVersion = 1;
  out.respData = rec;
  int answers = 0;
  int16_t last = 0;
  if (begin == 0) {
    while ((last = kvtProxyGetQueryResp(&in, &out)) == 2200 && answers < 1000) ++answers;
    kvtProxyEndQueryIn e;
    e.stVersion = 1;
    e.kvtHandle = h;
    e.proxyHandle = p;
    kvtProxyEndQuery(&e);
  }
  printf("query kind=%d begin=%d answers=%d last=%d reason=%d\n", (int)kind, begin, answers, last, (int)out.reason);
}

static int run(kvtUint32_t h, uint16_t p, char** a, int n) {
  kvtObjName name, dest;
  if (n < 1) return 2;
  if (strcmp(a[0], "send") == 0 || strcmp(a[0], "sendvm") == 0) {
    if (n != 4) return 2;
    setName(&name, a[1], a[2], a[3]);
    send(h, p, strcmp(a[0], "send") == 0 ? proxySendBackup : proxySendVmBackupFull, &name);
    return 0;
  }
  if (strcmp(a[0], "query") == 0) {
    if (n != 2) return 2;
    query(h, p, atoi(a[1]));
    return 0;
  }
  if (strcmp(a[0], "getvss") == 0) {
    if (n != 5) return 2;
    setName(&name, a[1], a[2], a[3]);
    setName(&dest, a[4], "", "");
    get(h, p, 2, &name, &dest, NULL, 1);
    return 0;
  }
  if (strcmp(a[0], "get") != 0 || n != 5) return 2;
  FILE* f = fopen(a[4], "r");
  if (f == NULL) return 2;
  enum { MAX_VERSIONS = 16 };
  static version_t v[MAX_VERSIONS];
  int count = 0, r = 0;
  while (count < MAX_VERSIONS && (r = readVersion(f, &v[count])) == 1) ++count;
  fclose(f);
  if (r < 0 || count == 0) return 2;
  for (int i = 0; i < count; ++i) {
    setName(&name, a[1], a[2], v[i].ll);
    setName(&dest, a[3], "", "");
    get(h, p, 1, &name, &dest, &v[i], i == count - 1);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "agentproxy PASSWORDFILE PORT TARGET OP ARGS...\n");
    return 2;
  }
  char password[128] = "";
  FILE* pf = fopen(argv[1], "r");
  if (pf == NULL || fgets(password, sizeof password, pf) == NULL) {
    if (pf) fclose(pf);
    fprintf(stderr, "agentproxy: no password in %s\n", argv[1]);
    return 2;
  }
  fclose(pf);
  password[strcspn(password, "\r\n")] = '\0';
  kvtEnvSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  int16_t rc = kvtSetUp(bFalse, &env);
  printf("kvtSetUp rc=%d\n", rc);
  kvtUint32_t h = 0;
  rc = rc == 0 ? signOn(&h, password) : rc;
  printf("kvtInitEx rc=%d\n", rc);
  int code = rc == 0 ? 0 : 1;
  if (rc == 0) {
    kvtProxyInitIn in;
    kvtProxyInitOut out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = kvtProxyInitInVersion;
    in.kvtHandle = h;
    in.target = argv[3];
    in.peer = "AGENT";
    in.peerHl = "127.0.0.1";
    in.peerLl = argv[2];
    out.stVersion = kvtProxyInitOutVersion;
    rc = kvtProxyInit(&in, &out);
    printf("kvtProxyInit rc=%d handle=%u\n", rc, (unsigned)out.proxyHandle);
    if (rc == 0) {
      /* Operations separated by "+" run one after the other on the one handle. */
      int at = 4;
      while (code == 0 && at < argc) {
        int end = at;
        while (end < argc && strcmp(argv[end], "+") != 0) ++end;
        code = run(h, out.proxyHandle, argv + at, end - at);
        at = end + 1;
      }
      kvtProxyTerminateIn tin;
      kvtProxyTerminateOut tout;
      tin.stVersion = 1;
      tin.kvtHandle = h;
      tin.proxyHandle = out.proxyHandle;
      tout.stVersion = 1;
      printf("kvtProxyTerminate rc=%d\n", kvtProxyTerminate(&tin, &tout));
    } else {
      code = 1;
    }
    printf("kvtTerminate rc=%d\n", kvtTerminate(h));
  }
  kvtCleanUp(bFalse);
  fflush(stdout);
  return code;
}
