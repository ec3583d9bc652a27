// Trace object, the class and aggregate tables, and switching classes by name.
#include <cerrno>
#include <cstring>

#include "common/string/DStringUtils.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/lowdiag.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"

// Holds the trace's class flags, the tables that name them and the single trace object, and
// switches classes by name. trEnable passes a list to resolveName, which takes tokens from
// trNextToken and sets flags directly or expands an aggregate by calling itself on the member
// list. The flags need no trace object, but most other entry points do nothing or answer with a
// default while traceObj is null. new_TraceObject therefore comes first, and delete_TraceObject
// ends that state. A small sink also lets lower-level code write through these flags.
#define TRACE_CLASS(name, var, comm) TrFlag var;
#include "common/ut/trclasses.inc"
#undef TRACE_CLASS

// The ground floor's sink forwards to the trace and the diagnostic log; it is in
// place from the moment the trace flags exist.
namespace {

// Returns a reference because a TrFlag cannot be copied and its value may change at run time. A
// class number without a case of its own falls under TR_GENERAL.
const TrFlag& lowClass(int cls) {
  switch (cls) {
    case LOWDIAG_ERROR: return TR_ERROR;
    case LOWDIAG_THREAD: return TR_THREAD;
    case LOWDIAG_THREAD_STATUS: return TR_THREAD_STATUS;
    case LOWDIAG_MEMORY: return TR_MEMORY;
    case LOWDIAG_COMM: return TR_COMM;
    default: return TR_GENERAL;
  }
}
unsigned char lowFlag(int cls) { return lowClass(cls); }
bool lowIsTracing(int cls) { return lowFlag(cls) != 0; }
const std::atomic<unsigned char>* lowSwitch(int cls) { return lowClass(cls).bits(); }
// The text goes through "%s" so that percent signs in it are not read as conversions. Without log
// no class flag is tested here; lowIsTracing is the separate question for that.
void lowWrite(int cls, bool log, const char* file, unsigned line, const char* text) {
  if (log)
    trLogDiagMsg(file, line, lowFlag(cls), "%s", text);
  else
    trTraceVA(file, line, "%s", text);
}
void lowMessage(int cls, bool log, const char* file, unsigned line, unsigned msg, va_list args) {
  if (log)
    trNlsLogVPrintf(file, line, lowFlag(cls), msg, args);
  else
    trNlsVPrintf(file, line, msg, args);
}
constexpr lowDiagSink kLowSink{lowIsTracing, lowWrite, lowMessage, lowSwitch};
// The flags have a constexpr constructor and kLowSink is a constant, so both are ready before this
// constructor runs, whatever the order in which source files are initialised.
struct LowSinkInstall {
  LowSinkInstall() { lowDiagInstall(&kLowSink); }
} gLowSinkInstall;

}  // namespace

// The position of the first row matters: clearClassesFromSecond and the communication scan in
// trEnable both start at the second one.
const TrClass ClassTable[] = {
#define TRACE_CLASS(name, var, comm) {name, &var, comm},
#include "common/ut/trclasses.inc"
#undef TRACE_CLASS
    {nullptr, nullptr, 0},
};

// Members are applied from left to right, so order counts: SERVICE switches ALL on and then takes
// classes away, and SCHEDULER puts INCLEXCL_DETAIL back after SERVICE removed it. Members may be
// aggregates themselves, but must not lead back to their own row, or resolveName would never end.
// Names are in capitals because tokens are upper-cased before the comparison.
const TrAggrClass AggrTable[] = {
    {"ALL_API", "API API_DETAIL"},
    {"ALL_BACK", "INCR TXN POLICY PFM PFM_DETAIL"},
    {"ALL_COMPRESS", "COMPRESS COMPRESS_DETAIL"},
    {"ALL_CACHEDB", "BACACHE CACHEDB BTREEDB BACACHEMIGR"},
    {"ALL_DEDUP", "DEDUP DEDUPDETAIL DEDUPENTER DEDUPDB FP"},
    {"ALL_FILE", "DIROPS FILEOPS FIOATTRIBS OFSFILENAME"},
    {"ALL_IMAGE",
     "IMAGE APPL API API_DETAIL DISKMAP DISKMAP_DETAIL IMAGETHREAD IMAGE_DETAIL SNAPSHOT "
     "SNAPSHOT_DETAIL SNAPSHOT_DRIVER SNAPSHOT_DRIVER_DETAIL"},
    {"ALL_JBB",
     "JBBSERVICE JBBDAEMON JBBFILEMON JBBDBACCESS JBBFSNOTIFY JBBNPCOMM JBBVERBINFO JBBDBINFO "
     "JBBCOMM JBBQUERY"},
    {"ALL_FMDB", "FMDBNPDB FMDBFSDB FMDBOBJDB FMDB"},
    {"ALL_NAS", "NAS NAS_DETAIL APPL API API_DETAIL"},
    {"ORXHW", "APPL C2C ORX DISKMAP HCI HWVM IMAGE SBRM SNAPSHOT UTIL HDW"},
    {"ORXHW_DETAIL",
     "ORXHW ORX_DETAIL ALL_IMAGE HCI HCI_DETAIL LSM SESSION VERBINFO HDW_DETAIL"},
    {"ALL_PROC", "ALL_BACK ALL_FILE ALL_SESS"},
    {"ALL_SESS", "SESSION VERBINFO SESSVERB VERBADMIN VERBDETAIL C2C"},
    {"ALL_SNAPSHOT",
     "SNAPSHOT SNAPSHOT_DETAIL SNAPSHOT_DRIVER SNAPSHOT_DRIVER_DETAIL SNAPSHOT_INFO"},
    {"ALL_VSS",
     "VSS OBJENUM ALL_SNAPSHOT SBRM C2C RESTFILECOPY RESTORE UTIL HCI HCI_DETAIL GROUPS DISKMAP "
     "DISKMAP_DETAIL WIN2K LPM"},
    {"DEVELOP", "SERVICE -TIMESTAMP"},
    {"HYPERV", "GROUPS SNAPSHOT WMI VSS VSS_HYPERV HYPERV_GEN"},
    {"MOBILE", "DELTA ENCRYPT -TIMESTAMP"},
    {"OPTIONS", "CONFIG"},
    {"PERFORM", "CONFIG STATS"},
    {"SERVICE",
     "ALL -NLS -COMMDETAIL -COMMFULL -DIRDETAIL -MEMORY -MEMDETAIL -MAC_DETAIL -INCLEXCL_DETAIL "
     "-CLIENTTYPE -PROXY_DETAIL -EXTRC_DETAIL -DEBUG -PFM_DETAIL -VM_DETAIL -VSS_DETAIL "
     "-XATTR_DETAIL -FX70312 -BTREEDB -EDITOR -CACHEDB -DBPERF -EXCLUDECACHE -SMSIGNALHANDLER "
     "-FP -FPDETAIL1 -FPDETAIL2 -DEDUPENTER -DEDUPDETAIL"},
    {"SCHEDULER", "SERVICE -THREAD_STATUS -PFM -PFM_DETAIL INCLEXCL_DETAIL"},
    {"SUBFILE", "DELTA DELTASTAT TXN"},
    {"SMALL",
     "SM SMLOG SMVERBOSE SMSIGNALHANDLER SMXZOR SMXZORDETAIL SMSESS SMSCOUT SMSCOUTDETAIL "
     "SMSCOUTSEARCH SMSCOUTSEARCHDETAIL SMSCOUTSCAN SMSCOUTSCANDETAIL SMSCOUTQUERY "
     "SMSCOUTQUERYDETAIL SMSCOUTCOMM SMSCOUTCOMMDISPATCHER SMSCOUTCOMMCALLER SMSCOUTCOMMSOAP "
     "SMSCOUTHASHTABLE SMSCOUTHASHTABLEDETAIL SMRECONCILE SMRECONCILEDETAIL SMMULTISERVER "
     "SMEXTHSM SMEXCEPTION SMAUTOMIG SMAUTOMIGDETAIL SMFSTABLE SMFSTABLEDETAIL"},
    {"VM",
     "VMBACK VMDATA VMDEV VMGEN VMGRP VMRESTINST VMRESTFILE VMOVF VMREST VMSCAN VMVCB VMVDDK "
     "VMVI VMKVTVSS VCLOUD"},
    {nullptr, nullptr},
};

// Static storage: creating the object allocates no memory for it, and deleting it only resets the
// pointer.
static TraceObject theTraceObject;
TraceObject* traceObj = nullptr;

namespace {

void clearClassesFromSecond(const TrClass* classes) {
  for (const TrClass* c = classes + 1; c->name; ++c) *c->flag = 0;
}

int findClass(const TrClass* classes, const char* name) {
  for (int i = 0; classes[i].name; ++i)
    if (strcmp(classes[i].name, name) == 0) return i;
  return -1;
}

int findAggr(const TrAggrClass* aggrs, const char* name) {
  for (int i = 0; aggrs[i].name; ++i)
    if (strcmp(aggrs[i].name, name) == 0) return i;
  return -1;
}

// Applies each token at once, so names before an unknown one stay switched when -1 is returned.
// Aggregates are looked up before classes and win if both have the name. Later tokens override
// earlier ones: "FP SERVICE" leaves FP off, "SERVICE FP" leaves it on.
int resolveName(const char* list, int enable, int quiet, const TrClass* classes,
                const TrAggrClass* aggrs) {
  char tok[TR_TOKEN_MAX + 1];
  const char* p = list;
  while ((p = trNextToken(p, tok, false, nullptr)) != nullptr) {
    trUpper(tok);
    bool neg = tok[0] == '-';
    const char* name = neg ? tok + 1 : tok;
    // A minus only ever switches off. For "-SERVICE" the members are resolved with enable 0, so
    // its "-NLS" gives 0 as well and does not switch NLS on.
    unsigned char value = (enable && !neg) ? 1 : 0;
    if (strcmp(name, "ALL") == 0) {
      // The timestamp and prefix flags shape the trace line, so ALL leaves them as they are in
      // both directions.
      for (const TrClass* c = classes; c->name; ++c)
        if (c->flag != &TR_TIMESTAMP && c->flag != &TR_PREFIX) *c->flag = value;
      continue;
    }
    int a = aggrs ? findAggr(aggrs, name) : -1;
    if (a >= 0) {
      if (resolveName(aggrs[a].members, value, quiet, classes, aggrs) != 0) return -1;
      continue;
    }
    int c = findClass(classes, name);
    if (c >= 0) {
      *classes[c].flag = value;
      continue;
    }
    if (!quiet) printf("Invalid trace flag: %s\n", name);
    return -1;
  }
  return 0;
}

}  // namespace

void trCopy(char* dst, size_t size, const char* src) { StrCopyCut(dst, size, src); }

// Changes ASCII letters only, independent of the locale.
void trUpper(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns the position after the token, to be passed in again, or null when nothing is left. tok
// needs TR_TOKEN_MAX + 1 bytes; a longer token is cut, but its rest is still skipped and does not
// become the next token. With quotes set, blanks inside quotes belong to the token and the quote
// characters are kept. *bad is only ever set to true, so the caller clears it first.
const char* trNextToken(const char* s, char* tok, bool quotes, bool* bad) {
  tok[0] = '\0';
  if (!s) return nullptr;
  while (isBlank(*s)) ++s;
  if (!*s) return nullptr;
  size_t n = 0;
  bool inQuote = false;
  for (; *s && (inQuote || !isBlank(*s)); ++s) {
    if (quotes && *s == '"') inQuote = !inQuote;
    if (n < TR_TOKEN_MAX) tok[n++] = *s;
  }
  tok[n] = '\0';
  if (inQuote && bad) *bad = true;
  return s;
}

// When the object exists, the arguments are ignored and 0 is returned. Otherwise class and test
// flags set earlier are cleared. The memset must precede the mutex creation, and traceObj is set
// last so that the entry points see no object until its fields are filled.
int new_TraceObject(cliType_t clientType, unsigned threadId, trBannerFn bannerCb) {
  if (traceObj) return 0;
  TraceObject* t = &theTraceObject;
  memset(t, 0, sizeof *t);
  clearClassesFromSecond(ClassTable);
  trClearTestFlags();
  t->lock = pkCreateMutex();
  trCreateWrapMutex();
  t->lastThread = threadId;
  t->clientType = clientType;
  t->threadBannerCb = bannerCb;
  t->firstEnable = 1;
  t->stdoutOn = 1;
  t->curSeg = 1;
  traceObj = t;
  return 0;
}

void delete_TraceObject() {
  if (!traceObj) return;
  pkDestroyMutex(traceObj->lock);
  traceObj->lock = nullptr;
  traceObj = nullptr;
  pkDestroyMutex(wrapMutex);
  wrapMutex = nullptr;
  wrapMutexExists = 0;
  clearClassesFromSecond(ClassTable);
  trClearTestFlags();
}

int trEnable(const char* flags, int quiet, const TrClass* classes, const TrAggrClass* aggregates) {
  int saved = errno;
  // The first call after creation or trReset switches both on before the list is read, so a
  // "-TIMESTAMP" in the list still has the last word.
  if (traceObj && traceObj->firstEnable) {
    TR_PREFIX = 1;
    TR_TIMESTAMP = 1;
    traceObj->firstEnable = 0;
  }
  int rc = resolveName(flags, 1, quiet, classes, aggregates);
  if (traceObj) {
    int comm = 0;
    // Looks at the whole table, not just the names given now, because classes from earlier calls
    // remain on. This also runs after an unknown name, since the names before it took effect.
    for (const TrClass* c = classes + 1; c->name; ++c)
      if (*c->flag == 1 && c->comm == 1) comm = 1;
    TrTargetLock target;
    traceObj->commTracing = comm;
    traceObj->active = 1;
  }
  errno = saved;
  return rc;
}

int trEnable(const char* flags, int quiet) { return trEnable(flags, quiet, ClassTable, AggrTable); }

void trReset(int closeTarget) {
  TraceObject* t = traceObj;
  if (!t) return;
  // wrapMutex before lock; held across the close so no writer uses the stream, and
  // across the field changes writers read.
  TrTargetLock target;
  MutexDescGuard hold(t->lock, MutexDescGuard::Kind::nested);
  clearClassesFromSecond(ClassTable);
  // Closed before the sizes and segment numbers below are cleared, so they still describe the open
  // target during the close.
  if (closeTarget) trClose(0);
  t->traceMax = 0;
  t->segSize = 0;
  t->segCount = 0;
  t->lastSegSize = 0;
  t->curSeg = 1;
  t->prevSeg = 0;
  t->wrapOn = 0;
  t->sizeSet = 0;
  t->started = 0;
  // Makes the next trEnable switch prefix and timestamp on again.
  t->firstEnable = 1;
  t->requestedName[0] = '\0';
}

int trIsCommTracingEnabled() { return traceObj ? traceObj->commTracing : 0; }

void trSetNoStdout() {
  if (traceObj) traceObj->stdoutOn = 0;
}

int trGetTraceState() { return traceObj ? traceObj->active : 0; }
int trIsStarted() { return traceObj ? traceObj->started : 0; }
int trTraceIsRunning() { return trIsStarted(); }
// The pointer leads into the trace object and is no copy, so the text changes with the object.
const char* trGetTraceFileName() { return traceObj ? traceObj->fileName : ""; }

void trSetErrorProg(const char* prog) {
  if (traceObj) trCopy(traceObj->errorProg, sizeof traceObj->errorProg, prog);
}

const char* trGetErrorProg() { return traceObj ? traceObj->errorProg : ""; }

int trQueryTraceFlags() {
  printf("Trace Class Table:\n");
  for (const TrClass* c = ClassTable; c->name; ++c)
    printf("%s%s", c == ClassTable ? "" : ", ", c->name);
  printf("\n\n");
  printf("Trace Aggregate Table:\n");
  for (const TrAggrClass* a = AggrTable; a->name; ++a) printf("%s = %s\n", a->name, a->members);
  fflush(stdout);
  return 0;
}

int trQuery() {
  if (!trCanOutPut()) return 0;
  trPrintf(trSrcFile, __LINE__, "Current trace classes enabled: ");
  bool any = false;
  for (const TrClass* c = ClassTable; c->name; ++c) {
    if (*c->flag != 1) continue;
    // The first name starts a new line and the others follow a comma: two classes print as " A,
    // B".
    trPrint("%s %s", any ? "," : "\n", c->name);
    any = true;
  }
  if (!any) {
    trPrint("\nNone\n\nTracing not active.\n");
    return 0;
  }
  trPrint("\n");
  trPrint("\n");
  // The standard streams are recognised by the stream itself, not by the target's name.
  FILE* f = traceObj ? traceObj->traceFile : nullptr;
  if (f == stderr)
    trPrint("Tracing is active to standard error.\n");
  else if (f == stdout)
    trPrint("Tracing is active to standard output.\n");
  else if (traceObj)
    trPrint("Tracing is active to file '%s'.\n", traceObj->fileName);
  return 0;
}
