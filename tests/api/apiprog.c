/* The end-to-end check of the client API library as an application uses it: plain C,
   built against the public headers only and linked with the library alone.

   apiprog MODE PASSWORDFILE SERVER DOMAIN CLASS
     MODE          single (one handle) or multi (8 threads with a handle each)
     PASSWORDFILE  a file whose first line is the node's password
     SERVER, DOMAIN, CLASS  what the session information must name

   Every step prints one line; the program ends with 0 when every check held, else 1. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorapi.h"

enum { THREADS = 8 };

static const char* gServer;
static const char* gDomain;
static const char* gClass;
static char gPassword[128];
static pthread_mutex_t gOutLock = PTHREAD_MUTEX_INITIALIZER;
static int gFailed;

static void report(int ok, const char* what, int tid, int rc) {
  pthread_mutex_lock(&gOutLock);
  printf("%s %s thread=%d rc=%d\n", ok ? "OK" : "FAIL", what, tid, rc);
  fflush(stdout);
  if (!ok) gFailed = 1;
  pthread_mutex_unlock(&gOutLock);
}

#define CHECK(cond, what, tid, rc) report((cond) ? 1 : 0, what, tid, rc)

static int16_t startSession(kvtUint32_t* handle) {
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
  in.password = gPassword;
  in.applType = "APITEST";
  out.stVersion = kvtInitExOutVersion;
  int16_t rc = kvtInitEx(handle, &in, &out);
  if (rc == 0 && strcmp(out.serverName, gServer) != 0) rc = -9999;
  return rc;
}

/* One session's steps: start, information, options, a trace line, termination. */
static void* session(void* arg) {
  const int tid = (int)(intptr_t)arg;
  kvtUint32_t handle = 0;
  int16_t rc = startSession(&handle);
  CHECK(rc == 0 && handle != 0, "kvtInitEx", tid, rc);
  if (rc != 0) return NULL;

  kvtSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = kvtSessInfoVersion;
  rc = kvtQuerySessInfo(handle, &info);
  CHECK(rc == 0 && strcmp(info.serverName, gServer) == 0 && strcmp(info.policyDomain, gDomain) == 0 &&
            strcmp(info.defaultMgmtClass, gClass) == 0 && info.serverVer > 0 && strcmp(info.clientPlatform, "APITEST") == 0 &&
            info.nameDelimiter == '/' && info.fsDelimiter == '/',
        "kvtQuerySessInfo", tid, rc);
  pthread_mutex_lock(&gOutLock);
  printf("INFO thread=%d server=%s level=%u.%u.%u.%u domain=%s set=%s class=%s node=%s txnGroupMax=%u\n", tid,
         info.serverName, info.serverVer, info.serverRel, info.serverLev, info.serverSubLev, info.policyDomain,
         info.policySet, info.defaultMgmtClass, info.signedOnNode, info.txnGroupMax);
  pthread_mutex_unlock(&gOutLock);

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

  char line[64];
  snprintf(line, sizeof line, "application line of thread %d", tid);
  rc = kvtTrace(handle, line);
  CHECK(rc == 0, "kvtTrace", tid, rc);

  rc = kvtTerminate(handle);
  CHECK(rc == 0, "kvtTerminate", tid, rc);
  rc = kvtQuerySessInfo(handle, &info);
  CHECK(rc == ZOR_RC_INVALID_HANDLE, "kvtQuerySessInfo after kvtTerminate", tid, rc);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: apiprog single|multi PASSWORDFILE SERVER DOMAIN CLASS\n");
    return 2;
  }
  const int multi = strcmp(argv[1], "multi") == 0;
  gServer = argv[3];
  gDomain = argv[4];
  gClass = argv[5];
  FILE* pf = fopen(argv[2], "r");
  if (!pf || !fgets(gPassword, sizeof gPassword, pf)) {
    fprintf(stderr, "no password in %s\n", argv[2]);
    return 2;
  }
  fclose(pf);
  gPassword[strcspn(gPassword, "\r\n")] = '\0';

  kvtApiVersionEx ver;
  memset(&ver, 0, sizeof ver);
  ver.stVersion = kvtApiVersionExVersion;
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
  rc = kvtSetUp(multi ? bTrue : bFalse, &env);
  CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtSetUp again", 0, rc);

  kvtCliOptions opt;
  memset(&opt, 0, sizeof opt);
  opt.stVersion = kvtCliOptionsVersion;
  rc = kvtQueryCliOptions(&opt);
  CHECK(rc == 0 && strcmp(opt.serverName, gServer) == 0, "kvtQueryCliOptions", 0, rc);

  char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
  rc = kvtRCMsg(0, ZOR_RC_BAD_CALL_SEQUENCE, msg);
  CHECK(rc == 0 && strstr(msg, "(RC2041)") != NULL, "kvtRCMsg", 0, rc);
  printf("MSG %s\n", msg);

  kvtTraceOpsIn_t ops;
  memset(&ops, 0, sizeof ops);
  ops.stVersion = 1;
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
    for (int i = 0; i < started; ++i) pthread_join(t[i], NULL);
  } else {
    kvtUint32_t first = 0, second = 0;
    rc = startSession(&first);
    CHECK(rc == 0 && first == 1, "kvtInitEx first handle", 0, rc);
    rc = startSession(&second);
    CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE && second == 0, "kvtInitEx second handle", 0, rc);
    rc = kvtCleanUp(bFalse);
    CHECK(rc == ZOR_RC_BAD_CALL_SEQUENCE, "kvtCleanUp with a handle open", 0, rc);
    rc = kvtTerminate(first);
    CHECK(rc == 0, "kvtTerminate first handle", 0, rc);
    session((void*)(intptr_t)1);
  }
  rc = kvtCleanUp(multi ? bTrue : bFalse);
  CHECK(rc == 0, "kvtCleanUp", 0, rc);
  printf("%s\n", gFailed ? "FAILED" : "PASSED");
  return gFailed ? 1 : 0;
}
