// The mail-server database object (vrnobj.h).
#include "common/ba/plugin/vrnobj.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/txnblock.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/psproc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/oper.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

double nowSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The time of progress: one reading plus 3 seconds less a second reading, so always
// about 3 seconds.
double elapsed() {
  const double first = nowSeconds() + 3.0;
  return first - nowSeconds();
}

void copyText(char* dst, size_t size, const char* src) { StrCopyTrunc(dst, size, src ? src : ""); }

template <typename Fn>
Fn slot(vrnObject_t* o, int index) {
  return o && o->piObj ? reinterpret_cast<Fn>(o->piObj->functions.slot[index]) : nullptr;
}

// A zeroed message buffer of a call; null when there is no memory (traced).
char* newMsgBuf(const char* fn) {
  auto* b = static_cast<char*>(ZORCALLOC(1, PI_VRN_MSG_SIZE));
  if (!b) TRACE_VA(TR_VRN, trSrcFile, __LINE__, "%s(): no memory for the message buffer.\n", fn);
  return b;
}

// The end of a call: the plug-in's message into the caller's buffer, the failure
// message, the buffer freed, the exit traced.
int endCall(const char* fn, int rc, char* pluginMsg, int msgLen, char* msgBuf) {
  if (pluginMsg) {
    pluginMsg[PI_VRN_MSG_SIZE - 1] = '\0';
    if (pluginMsg[0] && msgBuf && msgLen > 0) StrCopyTrunc(msgBuf, static_cast<size_t>(msgLen), pluginMsg);
  }
  if (rc != 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "%s(): the plug-in answered %d: '%s'\n", fn, rc,
             pluginMsg ? pluginMsg : "");
    nlprintf(VRN_MSG_PLUGIN, msgBuf ? msgBuf : "");
  }
  if (pluginMsg) ZORFREE(pluginMsg);
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "%s() Exit. rc = %d\n", fn, rc);
  return rc;
}

void resetTotals(vrnObject_t* o) { o->lastProcessed = o->lastSent = o->lastLanFree = 0; }

// The part of a database name after its last "/".
const char* shortName(const char* name) {
  if (!name) return "";
  const char* s = strrchr(name, '/');
  return s ? s + 1 : name;
}

// The database's name into the file specification of the transaction's item.
fileSpec_t* renamedObject(vrnObject_t* o, const char* dbName) {
  fileSpec_t* f = o->txnObject ? o->txnObject->objName : nullptr;
  if (f) fmSetFileName(f, shortName(dbName));
  return f;
}

int backupCb(vrnObject_t* o, int code, void* record) {
  if (!o->backupCallback) return RC_CONTINUE;
  return o->backupCallback(code, static_cast<TxnBlock*>(record), o->cbData);
}

int restoreCb(vrnObject_t* o, int code, int rc, uint64_t bytes, double secs, int flag) {
  if (!o->restoreCallback) return RC_CONTINUE;
  return o->restoreCallback(code, o->rcbData, o->cbData, rc, bytes, secs, flag);
}

// The increment a progress message stands for, the totals remembered.
uint64_t increment(vrnObject_t* o, const piVrnCallBackIn* in) {
  const uint64_t running = piVrnJoin(in->runningTotal);
  uint64_t inc = 0;
  if (in->structVersion < 2) {
    if (running != 0) inc = running >= o->lastProcessed ? running - o->lastProcessed : 0;
  } else {
    const uint64_t sent = piVrnJoin(in->sent);
    if (sent != 0) inc = sent >= o->lastSent ? sent - o->lastSent : 0;
    o->lastSent = sent;
    o->lastLanFree = piVrnJoin(in->lanFree);
  }
  // A total going backwards counts nothing.
  o->lastProcessed = running;
  return inc;
}

// A status message of kind 11 with the plug-in's text.
int statusText(vrnObject_t* o, const char* text) {
  StatusCallbackInfo s{};
  s.subCode = 11;
  char* copy = StrDup(text ? text : "");
  s.text1 = copy;
  const int a = backupCb(o, BA_CB_STATUS, &s);
  if (copy) ZORFREE(copy);
  return a;
}

int backupMessage(vrnObject_t* o, const piVrnCallBackIn* in, bool* decides) {
  *decides = true;
  switch (in->msgType) {
    case PI_VRN_MSG_PROGRESS: {
      _TimerMsg t{};
      t.subType = TIMER_ELAPSED;
      t.bytes = increment(o, in);
      t.elapsedUs = elapsed() * 1e6;
      t.progressFlag = 1;
      return backupCb(o, BA_CB_TIMER, &t);
    }
    case PI_VRN_MSG_FINISHED: {
      TxnBlock b{};
      b.type = TXN_ITEM_MANY;
      b.retries = static_cast<int32_t>(in->count1);  // databases inspected
      if (in->structVersion >= 2) {
        b.counter = piVrnJoin(in->inspected);
        b.counters[0] = piVrnJoin(in->inspected);  // processed
        b.bytesSent = piVrnJoin(in->sent);
        b.bytesBefore = piVrnJoin(in->beforeCompress);
        b.counters[1] = piVrnJoin(in->compressedBytes);
        b.dedupCounters[0] = piVrnJoin(in->beforeDedup);
        b.dedupCounters[1] = piVrnJoin(in->beforeCompress);  // after deduplication
        b.dedupCounters[2] = piVrnJoin(in->dedupObjects);
        b.dedupCounters[3] = piVrnJoin(in->lanFree);
      }
      return backupCb(o, BA_CB_COMMITTED, &b);
    }
    case PI_VRN_MSG_TEXT:
      return statusText(o, in->msgText);
    case PI_VRN_MSG_DB_BEGIN: {
      resetTotals(o);
      TxnBlock b{};
      b.type = TXN_ITEM_VRN;
      b.objName = renamedObject(o, in->dbName);
      b.objAttrib.size = piVrnJoin(in->dbSize);
      backupCb(o, BA_CB_START, &b);
      *decides = false;
      return 0;
    }
    case PI_VRN_MSG_STARTING:
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Starting............\n");
      *decides = false;
      return 0;
    case PI_VRN_MSG_DB_END: {
      TxnBlock b{};
      b.type = TXN_ITEM_VRN;
      b.objName = renamedObject(o, in->dbName);
      b.objRc = in->rc;
      b.objAttrib.size = piVrnJoin(in->byteCount);
      if (in->rc == 0) {
        const int a = backupCb(o, BA_CB_PROCESSED, &b);
        backupCb(o, BA_CB_SENT, &b);
        backupCb(o, BA_CB_COMMITTED, &b);
        return a;
      }
      *decides = false;
      if (in->rc == VRN_RC_DB_COMMITTED) {
        b.type = TXN_ITEM_EXPIRE;
        backupCb(o, BA_CB_COMMITTED, &b);
      } else if (in->msgText) {
        backupCb(o, BA_CB_FAILED, &b);
        nlprintf(VRN_MSG_PLUGIN, in->msgText);
        statusText(o, in->msgText);
      }
      return 0;
    }
    default:
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Don't understand vrnMsg code %d\n", static_cast<int>(in->msgType));
      *decides = false;
      return 0;
  }
}

int restoreMessage(vrnObject_t* o, const piVrnCallBackIn* in, bool* decides) {
  *decides = true;
  rCallBackData* r = o->rcbData;
  switch (in->msgType) {
    case PI_VRN_MSG_PROGRESS: {
      const uint64_t inc = increment(o, in);
      return restoreCb(o, 10, 0, inc, elapsed(), 1);
    }
    case PI_VRN_MSG_FINISHED: {
      const uint64_t bytes = piVrnJoin(in->byteCount);
      if (in->structVersion >= 2 && piVrnJoin(in->lanFree) != 0) {
        if (r) r->lanFree[0] = piVrnJoin(in->lanFree);
        restoreCb(o, 87, 0, bytes, 0.0, 1);
      }
      return restoreCb(o, 9, 0, bytes, 0.0, 1);
    }
    case PI_VRN_MSG_TEXT: {
      char* copy = StrDup(in->msgText ? in->msgText : "");
      if (r) r->statusText = copy;
      const int a = restoreCb(o, 88, 0, 0, 0.0, 0);
      if (r) r->statusText = nullptr;
      if (copy) ZORFREE(copy);
      return a;
    }
    case PI_VRN_MSG_DB_BEGIN:
    case PI_VRN_MSG_DB_END: {
      const bool begin = in->msgType == PI_VRN_MSG_DB_BEGIN;
      if (begin) resetTotals(o);
      const uint64_t bytes = piVrnJoin(begin ? in->dbSize : in->byteCount);
      char empty[1] = "";
      char* name = StrDup(in->dbName ? in->dbName : "");
      char* oldHl = r ? r->srcHl : nullptr;
      char* oldLl = r ? r->srcLl : nullptr;
      if (r) {
        r->srcHl = empty;
        r->srcLl = name;
        if (r->objAttrib) r->objAttrib->size = bytes;
      }
      int a;
      if (begin) {
        a = restoreCb(o, 2, 0, bytes, 0.0, 1);
      } else if (in->rc == 0) {
        a = restoreCb(o, 3, 0, bytes, 0.0, 1);
      } else {
        char* msg = nullptr;
        if (in->msgText) {
          nlprintf(VRN_MSG_PLUGIN, in->msgText);
          msg = StrDup(in->msgText);
          if (r) r->statusText = msg;
        }
        restoreCb(o, 4, in->rc, bytes, 0.0, 1);
        a = restoreCb(o, 88, 0, 0, 0.0, 0);
        if (r) r->statusText = nullptr;
        if (msg) ZORFREE(msg);
      }
      if (r) {
        r->srcHl = oldHl;
        r->srcLl = oldLl;
      }
      if (name) ZORFREE(name);
      return a;
    }
    case PI_VRN_MSG_STARTING:
      return restoreCb(o, 1, 0, 0, 0.0, 0);
    default:
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Don't understand vrnMsg code %d\n", static_cast<int>(in->msgType));
      *decides = false;
      return 0;
  }
}

}  // namespace

void vrnPluginTraceFlags(const char* traceFlags, bool objectClass, bool detailClass, bool apiClass, char* out,
                         size_t outSize) {
  char upper[1280];
  copyText(upper, sizeof upper, traceFlags);
  StrUpper(upper);
  if (detailClass || strstr(upper, "SERVICE") || strstr(upper, "ALL")) {
    copyText(out, outSize, "SERVICE");
  } else if (objectClass) {
    snprintf(out, outSize, "XOQAPI,CMD%s", apiClass ? ",API,ERI,PCM" : "");
  } else {
    copyText(out, outSize, apiClass ? "API,ERI,PCM" : "");
  }
}

vrnObject_t* new_VrnObject(Sess_o* sess, const char* options, int* rc) {
  int dummy = 0;
  if (!rc) rc = &dummy;
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "new_VrnObject() Entry.\n");
  auto* o = static_cast<vrnObject_t*>(ZORCALLOC(1, sizeof(vrnObject_t)));
  if (!o) {
    *rc = RC_NO_MEMORY;
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "new_VrnObject() Exit.  dsCalloc() failed.  No memory\n");
    return nullptr;
  }
  o->sess = sess;
  if (sess) copyText(o->nodeName, sizeof o->nodeName, sess->sessGetString(SESS_ATTR_LOGIN_NODE));
  const clientOptions* opt = sess && sess->sessGetOptions() ? sess->sessGetOptions() : optGetThreadOptionP();
  if (opt) {
    copyText(o->zorDir, sizeof o->zorDir, opt->clientDir);
    copyText(o->zorConfig, sizeof o->zorConfig, opt->optFileInUse[0] ? opt->optFileInUse : opt->optFile);
    copyText(o->zorLog, sizeof o->zorLog, opt->logDir);
    copyText(o->errorLogName, sizeof o->errorLogName, opt->errorLogName);
  }
  auto* in = static_cast<piVrnInitIn_t*>(ZORCALLOC(1, sizeof(piVrnInitIn_t)));
  auto* out = static_cast<piVrnInitOut_t*>(ZORCALLOC(1, sizeof(piVrnInitOut_t)));
  auto* initMsg = static_cast<char*>(ZORCALLOC(1, PI_VRN_INIT_MSG_SIZE));
  auto cleanup = [&] {
    if (in) ZORFREE(in);
    if (out) ZORFREE(out);
    if (initMsg) ZORFREE(initMsg);
  };
  if (!in || !out || !initMsg) {
    cleanup();
    ZORFREE(o);
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  in->structVersion = 1;
  in->version = PI_VRN_LEVEL_VERSION;
  in->release = PI_VRN_LEVEL_RELEASE;
  in->level = PI_VRN_LEVEL_LEVEL;
  in->vrnObj = o;
  in->util = ClientUtilP;
  copyText(in->zorDir, sizeof in->zorDir, o->zorDir);
  copyText(in->zorConfig, sizeof in->zorConfig, o->zorConfig);
  copyText(in->zorLog, sizeof in->zorLog, o->zorLog);
  copyText(in->errorLogName, sizeof in->errorLogName, o->errorLogName);
  copyText(in->traceFile, sizeof in->traceFile, trGetTraceFileName());
  vrnPluginTraceFlags(opt ? opt->traceFlags : "", TR_VRN != 0, TR_VRN_DETAIL != 0, TR_API != 0, in->traceFlags,
                      sizeof in->traceFlags);
  if (options && *options) copyText(in->options, sizeof in->options, options);
  in->traceMax = opt ? opt->traceMax : 0;
  osSystemInfo_t* si = dsGetSystemInfo();
  in->argv = si ? si->argv : nullptr;
  in->msgBuf = initMsg;
  TRACE_VA(TR_VRN, trSrcFile, __LINE__,
           "new_VrnObject(): dir '%s', options '%s', log '%s', trace '%s', level %d.%d.%d\n", in->zorDir,
           in->zorConfig, in->zorLog, in->traceFile, in->version, in->release, in->level);
  // Room for every handle the loader may list.
  uint16_t handles[256] = {};
  if (piGetPluginEntries(pluginTableP, 0, PI_TYPE_VARNEL, handles) == 0) {
    *rc = VRN_RC_NO_PLUGIN;
    trLogDiagMsg(trSrcFile, __LINE__, TR_VRN, "new_VrnObject: plugin could not be loaded. Plugin Library not found.\n");
    cleanup();
    ZORFREE(o);
    return nullptr;
  }
  int r = 0;
  o->piObj = new_PiObj(pluginTableP, handles[0], reinterpret_cast<piInitIn_t*>(in),
                       reinterpret_cast<piInitOut_t*>(out), &r);
  if (!o->piObj) {
    *rc = r;
    initMsg[PI_VRN_INIT_MSG_SIZE - 1] = '\0';
    out->msgFile[sizeof out->msgFile - 1] = '\0';
    // No object is named: the three name parts are empty.
    nlprintf(ZccRCMap::ccMap(r), "", "", "", ZccRCMap::CodeInsert(r).text);
    trLogDiagMsg(trSrcFile, __LINE__, TR_VRN, "new_VrnObject: plugin could not be initialized rc %d\n message '%s'\n", r,
                 initMsg);
    if (out->msgFile[0]) logMsgFile(out->msgFile);
    cleanup();
    ZORFREE(o);
    return nullptr;
  }
  o->piHandle = out->handle;
  *rc = 0;
  cleanup();
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "new_VrnObject() Exit.\n");
  return o;
}

void delete_VrnObject(vrnObject_t* o) {
  if (!o) return;
  // Wiped first: the secret never outlives the plug-in session.
  encWipe(o->password, sizeof o->password);
  if (auto term = slot<piVrnTermFn>(o, PI_VRN_SLOT_TERM)) {
    piVrnHandleIn in{};
    piVrnTermOut out{};
    in.structVersion = 1;
    in.handle = o->piHandle;
    const int rc = term(&in, &out);
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "delete_VrnObject(): terminate answered %d\n", rc);
  }
  destroy_PiObj(o->piObj);
  ZORFREE(o);
}

int vrnOpen(vrnObject_t* o, int msgLen, char* msgBuf) {
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnOpen() Entry.\n");
  if (msgBuf && msgLen > 0) msgBuf[0] = '\0';
  auto fn = slot<piVrnOpenFn>(o, PI_VRN_SLOT_OPEN);
  if (!fn) return VRN_RC_NO_PLUGIN;
  char* m = newMsgBuf("vrnOpen");
  if (!m) return RC_NO_MEMORY;
  piVrnOpenIn in{};
  piVrnOpenOut out{};
  in.structVersion = 1;
  in.handle = o->piHandle;
  in.msgBuf = m;
  const int rc = fn(&in, &out);
  if (rc == 0) o->isOpen = 1;
  return endCall("vrnOpen", rc, m, msgLen, msgBuf);
}

int vrnClose(vrnObject_t* o) {
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnClose() Entry.\n");
  auto fn = slot<piVrnCloseFn>(o, PI_VRN_SLOT_CLOSE);
  if (!fn) return VRN_RC_NO_PLUGIN;
  piVrnHandleIn in{};
  piVrnCloseOut out{};
  in.structVersion = 1;
  in.handle = o->piHandle;
  int rc = fn(&in, &out);
  o->isOpen = 0;
  if (rc == 0) rc = out.closeCode;
  return endCall("vrnClose", rc, nullptr, 0, nullptr);
}

int vrnBeginQuery(vrnObject_t* o, vrnQueryType type, int value1, int value2, int msgLen, char* msgBuf, void* names,
                  const char* pattern, piDate date, int value3, int value4, int value5) {
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnBeginQuery() Entry.\n");
  if (msgBuf && msgLen > 0) msgBuf[0] = '\0';
  auto fn = slot<piVrnBeginQueryFn>(o, PI_VRN_SLOT_BEGIN_QUERY);
  if (!fn) return VRN_RC_NO_PLUGIN;
  char* m = newMsgBuf("vrnBeginQuery");
  if (!m) return RC_NO_MEMORY;
  char pat[PI_VRN_PATTERN_SIZE];
  copyText(pat, sizeof pat, pattern);
  piVrnBeginQueryIn in{};
  piVrnBeginQueryOut out{};
  in.structVersion = 2;
  in.handle = o->piHandle;
  in.queryType = type;
  in.value1 = value1;
  in.value2 = value2;
  in.names = names;
  in.date = date;
  in.pattern = pat;
  in.value3 = value3;
  in.value4 = value4;
  in.value5 = value5;
  in.msgBuf = m;
  int rc = fn(&in, &out);
  if (rc == 0) rc = out.queryRc;
  return endCall("vrnBeginQuery", rc, m, msgLen, msgBuf);
}

int vrnGetNextQObj(vrnObject_t* o, vrnQueryType type, vrnApiSessInfo* sessInfo, vrnzorApiVersion* apiVersion,
                   vrnServerInfo_t* serverInfo, vrnDbInfoEnt_t* dbInfo, vrnqryRespBackupData* backupData,
                   vrnOrxInfo_t* orxInfo) {
  auto fn = slot<piVrnGetNextFn>(o, PI_VRN_SLOT_GET_NEXT);
  if (!fn) return VRN_RC_NO_PLUGIN;
  piVrnEndQueryIn in{};
  piVrnGetNextQObjOut out{};
  in.structVersion = 1;
  in.handle = o->piHandle;
  in.queryType = type;
  out.structVersion = 2;
  out.sessInfo = sessInfo;
  out.apiVersion = apiVersion;
  out.serverInfo = serverInfo;
  out.dbInfo = dbInfo;
  out.backupData = backupData;
  out.orxInfo = orxInfo;
  return endCall("vrnGetNextQObj", fn(&in, &out), nullptr, 0, nullptr);
}

int vrnEndQuery(vrnObject_t* o, vrnQueryType type) {
  auto fn = slot<piVrnEndQueryFn>(o, PI_VRN_SLOT_END_QUERY);
  if (!fn) return VRN_RC_NO_PLUGIN;
  piVrnEndQueryIn in{};
  piVrnEndQueryOut out{};
  in.structVersion = 1;
  in.handle = o->piHandle;
  in.queryType = type;
  return endCall("vrnEndQuery", fn(&in, &out), nullptr, 0, nullptr);
}

int vrnSend(vrnObject_t* o, int action, const char* dbName, vrnqryRespBackupData* data, int msgLen, char* msgBuf,
            int lastDatabase) {
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnSend() Entry.\n");
  if (msgBuf && msgLen > 0) msgBuf[0] = '\0';
  auto fn = slot<piVrnSendFn>(o, PI_VRN_SLOT_SEND);
  if (!fn) return VRN_RC_NO_PLUGIN;
  resetTotals(o);
  char* m = newMsgBuf("vrnSend");
  if (!m) return RC_NO_MEMORY;
  char name[PI_VRN_NAME_SIZE];
  copyText(name, sizeof name, dbName);
  piVrnSendIn in{};
  piVrnSendOut out{};
  in.structVersion = 1;
  in.handle = o->piHandle;
  in.action = action;
  in.dbName = name;
  in.backupData = data;
  in.lastDatabase = lastDatabase;
  in.msgBuf = m;
  return endCall("vrnSend", fn(&in, &out, VrnCallback), m, msgLen, msgBuf);
}

int vrnRecv(vrnObject_t* o, int action, const char* dbName, const char* secondName, vrnqryRespBackupData* data,
            int msgLen, char* msgBuf, int value1, int value2, int value3, int value4, nfDate date, int value5,
            const char* text1, const char* text2, const char* text3, const char* text4, int value6, int value7,
            int value8) {
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrnRecv() Entry.\n");
  if (msgBuf && msgLen > 0) msgBuf[0] = '\0';
  auto fn = slot<piVrnRecvFn>(o, PI_VRN_SLOT_RECV);
  if (!fn) return VRN_RC_NO_PLUGIN;
  resetTotals(o);
  char* m = newMsgBuf("vrnRecv");
  if (!m) return RC_NO_MEMORY;
  // Copies of the texts in fields of fixed size (a longer text is cut to fit).
  struct Texts {
    char name[PI_VRN_NAME_SIZE], second[PI_VRN_NAME_SIZE];
    char t1[PI_VRN_TEXT1_SIZE], t2[PI_VRN_TEXT2_SIZE], t3[PI_VRN_TEXT2_SIZE], t4[PI_VRN_TEXT4_SIZE];
  };
  auto* t = static_cast<Texts*>(ZORCALLOC(1, sizeof(Texts)));
  if (!t) {
    ZORFREE(m);
    return RC_NO_MEMORY;
  }
  auto given = [](const char* s) { return s && *s; };
  piVrnRecvIn in{};
  piVrnRecvOut out{};
  in.structVersion = 3;
  in.handle = o->piHandle;
  in.action = action;
  in.value1 = value1;
  in.value2 = value2;
  in.value3 = value3;
  in.value4 = value4;
  copyText(t->name, sizeof t->name, dbName);
  in.dbName = t->name;
  if (given(secondName)) in.secondName = (copyText(t->second, sizeof t->second, secondName), t->second);
  in.backupData = data;
  in.value8 = value8;
  in.msgBuf = m;
  dateNfdateToDsdate(&date, &in.date);
  if (given(text1)) in.text1 = (copyText(t->t1, sizeof t->t1, text1), t->t1);
  if (given(text2)) in.text2 = (copyText(t->t2, sizeof t->t2, text2), t->t2);
  if (given(text3)) in.text3 = (copyText(t->t3, sizeof t->t3, text3), t->t3);
  if (given(text4)) in.text4 = (copyText(t->t4, sizeof t->t4, text4), t->t4);
  in.value5 = value5;
  in.value6 = value6;
  in.value7 = value7;
  const bool restore = action == VRN_ACTION_RESTORE;
  if (restore) restoreCb(o, 1, 0, 0, 0.0, 0);
  int rc = fn(&in, &out, VrnCallback);
  m[PI_VRN_MSG_SIZE - 1] = '\0';
  if (restore && rc == 0) {
    for (int32_t i = 0; i < out.restoredCount; ++i) {
      restoreCb(o, 2, 0, 0, 0.0, 1);
      restoreCb(o, 3, 0, 0, 0.0, 1);
    }
    restoreCb(o, 9, 0, 0, 0.0, 1);
  }
  if (restore && rc != 0) {
    if (m[0] && msgBuf && msgLen > 0) StrCopyTrunc(msgBuf, static_cast<size_t>(msgLen), m);
    if (m[0] && o->rcbData) o->rcbData->statusText = msgBuf;
    const int answer = restoreCb(o, 88, 0, 0, 0.0, 0);
    if (o->rcbData) o->rcbData->statusText = nullptr;
    endCall("vrnRecv", rc, m, msgLen, msgBuf);
    ZORFREE(t);
    // The answer decides only when it asks to stop; an answer that merely showed the
    // message would turn the failed receive into a success.
    return answer != 0 && answer != RC_CONTINUE ? answer : rc;
  }
  ZORFREE(t);
  return endCall("vrnRecv", rc, m, msgLen, msgBuf);
}

void vrnSetCallback(vrnObject_t* o, baStatusCallback_t cb) {
  if (o) o->backupCallback = cb;
}
void vrnSetCBData(vrnObject_t* o, void* cbData) {
  if (o) o->cbData = cbData;
}
void vrnSetRCallback(vrnObject_t* o, rsStatusCallback_t cb, void* cbData, rCallBackData* rcbData) {
  if (!o) return;
  o->restoreCallback = cb;
  o->cbData = cbData;
  o->rcbData = rcbData;
}

void VrnCallback(piVrnCallBackIn* in, piVrnCallBackOut* out) {
  if (!out) return;
  out->structVersion = 1;
  out->abort = 0;
  auto* o = in ? in->vrnObj : nullptr;
  if (!o) return;
  bool decides = false;
  const int answer = in->direction == PI_VRN_DIR_BACKUP ? backupMessage(o, in, &decides)
                                                        : restoreMessage(o, in, &decides);
  if (decides && answer != 0 && answer != RC_CONTINUE) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Action Aborted because or rc = %d from user\n", answer);
    out->abort = 1;
  }
}

void logMsgFile(const char* path) {
  int rc = 0;
  fileSpec_t* f = parseBackOperand(path, &rc, 0);
  if (!f) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Unable to get fileSpec for %s\n", path ? path : "");
    return;
  }
  Attrib a{};
  if (fioGetAttrib(f, &a, 0) != 0) {
    fmDeleteFileSpec(f);
    return;
  }
  fmDeleteFileSpec(f);
  auto* buf = static_cast<char*>(ZORCALLOC(1, a.size + 1));
  if (!buf) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Unable to malloc storage\n");
    return;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Unable to open %s. Error %s\n", path, strerror(errno));
    ZORFREE(buf);
    return;
  }
  size_t got = 0;
  while (got < a.size) {
    const ssize_t n = read(fd, buf + got, a.size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < a.size) {
    TRACE_VA(TR_VRN, trSrcFile, __LINE__, "Unable to read data from file %s. Error %s\n", path, strerror(errno));
  } else {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, VRN_MSG_MSGFILE, buf);
  }
  close(fd);
  ZORFREE(buf);
}
