// The server process commands.
#include "client/clc/zrcproc.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcfunc.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/rec/baspec.h"
#include "common/com/sess.h"
#include "common/cu/curemote.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/nls/rcglobal.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/ut/date.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

unsigned opTypeMsg(uint8_t op) {
  switch (op) {
    case 1: return 2007;
    case 2: return 2013;
    case 3: return 2014;
    case 4: return 2015;
    case 9: return 2028;
    default: return 2016;
  }
}

unsigned stateMsg(uint8_t state) {
  switch (state) {
    case 1: return 303;
    case 2: return 2017;
    case 3: return 2018;
    case 4: return 2019;
    case 5: return 2020;
    case 6: return 2021;
    case 7: case 8: return 2022;
    default: return 2023;
  }
}

// The backup controller's function code for a followed operation of type op.
cliFuncState_t opFuncState(uint8_t op) {
  switch (op) {
    case 1: case 2: case 5: case 6: case 7: case 8: return CLI_FUNC_NAS;
    case 3: case 4: return CLI_FUNC_NAS_RESTORE;
    case 9: return CLI_FUNC_REMOTE_28;
    default: return CLI_FUNC_REMOTE_OTHER;
  }
}

// Marks a monitor request's object type.
constexpr int32_t kMonitorObjectType = 0x80000;

// One formatted message through the paged display: false when the user quit.
template <typename... A>
bool show(int* lineCount, unsigned msg, A... args) {
  char* text = nullptr;
  nlsprintf(&text, msg, args...);
  const int rc = text ? ZrcDisplayResp(text, lineCount) : 0;
  if (text) zorFree(text, trSrcFile, __LINE__);
  return rc != RC_USER_ABORT;
}

Sess_o* commandSession() { return zorcCB.sess; }

}  // namespace

void PrintProcessEntry(ProcessEntry_t* e, int number, int* lineCount) {
  if (e == nullptr || lineCount == nullptr) return;
  char date[16] = "", time[16] = "";
  dateFmt(&e->startDate, date, time);
  if (!show(lineCount, 2003, number) || !show(lineCount, 1325, date, time) ||
      !show(lineCount, 2005, e->elapsed) || !show(lineCount, 2004, static_cast<int>(e->processNum)) ||
      !show(lineCount, 2006, e->admin) || !show(lineCount, opTypeMsg(e->opType)) ||
      !show(lineCount, 2008, e->nodeName))
    return;
  fileSpec_t* name = fmNewFileSpec(e->srcFs, e->srcHl, e->srcLl);
  if (name == nullptr) {
    ProcessError2(RC_NO_MEMORY, commandSession(), nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return;
  }
  const char* full = fmGetFullName(name);
  bool go = show(lineCount, 2009, full ? full : "");
  if (go) {
    fmSetFileSpace(name, e->destFs);
    fmSetPathName(name, e->destHl);
    fmSetFileName(name, e->destLl);
    full = fmGetFullName(name);
    if (full && full[0]) go = show(lineCount, 2010, full);
  }
  fmDeleteFileSpec(name);
  if (!go || !show(lineCount, stateMsg(e->state))) return;
  if (!(e->displayFlags & PROC_NO_BYTES)) {
    char bytes[32];
    numFormatUint64ToMegKB(e->bytes, bytes, 10);
    if (!show(lineCount, 2011, bytes)) return;
  }
  if (!(e->displayFlags & PROC_NO_PERCENT) && !show(lineCount, 2012, static_cast<int>(e->percent))) return;
  ZrcDisplayResp(" ", lineCount);
}

void PrintProcQryResp(ProcessList_t* list) {
  int lines = 0;
  const uint16_t n = list->pmGetNumEntries(list);
  for (uint16_t i = 0; i < n; ++i) PrintProcessEntry(list->pmGetItemAt(list, i), i + 1, &lines);
}

int ChooseProcess(ProcessList_t* list, ProcessEntry_t** entry, dsChooseProcessType_t type, int* number) {
  PrintProcQryResp(list);
  const int count = list->pmGetNumEntries(list);
  const unsigned ask = type == CHOOSE_CANCEL ? 1211 : 1210;
  for (;;) {
    nlprintf(ask, count);
    fflush(stdout);
    const int answer = CheckResp(ask, nullptr);
    // The first response letter quits; so does the end of the input, which would
    // otherwise be asked again for ever.
    if (answer == 1 || (answer == 0 && clUtInputEnded())) {
      nlprintf(1074);
      if (gRC) gRC->set(1074);
      return RC_USER_ABORT;
    }
    // A number n comes back as -n.
    if (answer < 0 && -answer <= count) {
      *entry = list->pmGetItemAt(list, static_cast<uint16_t>(-answer - 1));
      if (*entry == nullptr) return -1;
      if (type == CHOOSE_MONITOR && number) *number = -answer;
      return 0;
    }
    nlprintf(1212);
    if (gRC) gRC->set(1212);
  }
}

int ZrcCancelProcess() {
  Sess_o* s = commandSession();
  int rc = ZrcInitializeAdmin(s, "");
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  ProcessList_t* list = new_ProcessList();
  if (list == nullptr) {
    ProcessError2(RC_NO_MEMORY, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  rc = pmGetProcessList(s, list);
  if (rc == 2) {
    delete_ProcessList(list);
    nlprintf(1324);
    return RC_NO_MORE;
  }
  if (rc != 0) {
    // A failed add has deleted the list already.
    if (rc != -1) delete_ProcessList(list);
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  ProcessEntry_t* entry = nullptr;
  rc = ChooseProcess(list, &entry, CHOOSE_CANCEL, nullptr);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    delete_ProcessList(list);
    return -1;
  }
  uint8_t token[33] = {};
  std::memcpy(token, entry->token, sizeof entry->token);
  rc = cuRemoteOpCancel(s, token);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    rc = -1;
  }
  delete_ProcessList(list);
  return rc;
}

namespace {

void report(int rc, Sess_o* s, int line) { ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, line); }

// Queues the request that follows entry and waits for the controller: its final code.
int followEntry(ZccBackupController* ctl, Sess_o* s, const ProcessEntry_t* entry) {
  fileSpec_t* name = fmNewFileSpec(entry->srcFs, "", "");
  if (name == nullptr) {
    report(RC_NO_MEMORY, s, __LINE__);
    return -1;
  }
  backupSpec req = baInitDefaultSpec(name, backType_MonitorProcess);
  req.objectType = kMonitorObjectType;
  req.moverType = entry->moverType;
  std::memcpy(req.processToken, entry->token, sizeof entry->token);
  int rc = ctl->bacRequestHandler(s, &req);
  if (rc != 0) {
    // Not queued: the name is still ours.
    report(rc, s, __LINE__);
    fmDeleteFileSpec(name);
    return rc;
  }
  ctl->bacBoolRequest(baC_SetAllQueued);
  return ctl->bacWaitTillComplete(1);
}

}  // namespace

int ZrcMonitorProcess() {
  Sess_o* s = commandSession();
  int rc = ZrcInitializeAdmin(s, "");
  if (rc != 0) {
    report(rc, s, __LINE__);
    return -1;
  }
  auto* ctl = new (std::nothrow) ZccBackupController;
  zorcCB.backupObj[0] = ctl;
  if (ctl == nullptr) {
    report(RC_NO_MEMORY, s, __LINE__);
    return -1;
  }
  backPublish(ctl);
  int32_t finished = 0;  // the controller's end flag, read until the clean-up
  ZclBStatusOutput* out = nullptr;
  ProcessList_t* list = new_ProcessList();
  ProcessEntry_t* entry = nullptr;
  if (list == nullptr) {
    report(RC_NO_MEMORY, s, __LINE__);
    rc = RC_NO_MEMORY;
  } else {
    rc = pmGetProcessList(s, list);
    if (rc == -1) list = nullptr;  // a failed add deleted it
    if (rc == 2) {
      nlprintf(1324);
      rc = RC_NO_MORE;
    }
    if (rc == 0) rc = ChooseProcess(list, &entry, CHOOSE_MONITOR, nullptr);
  }
  if (rc == 0) {
    clientOptions* opts = s->sessGetOptions();
    Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
    rc = ctl->bacInit(mgr, &finished, s, s, BAC_OWN_CONSUMER_SESSIONS, opts ? opts->resourceUtilization : 0,
                      opFuncState(entry->opType), 0);
    if (rc != 0) {
      report(rc, s, __LINE__);
      rc = -1;
    }
    if (rc == 0) {
      out = new (std::nothrow) ZclBStatusOutput;
      zorcCB.backupObj[1] = out;
      if (out == nullptr) {
        report(RC_NO_MEMORY, s, __LINE__);
        rc = -1;
      }
    }
    if (rc == 0) {
      ctl->bacSetOutputObject(out, 1, IsQuietModeSet(), zorcCB.schedLog);
      if (entry->displayFlags & PROC_NO_BYTES) out->ccShowProgressBytes(0);
      rc = followEntry(ctl, s, entry);
    }
  }
  zrcBackCleanup(ctl, out, -1, nullptr, nullptr);
  if (list) delete_ProcessList(list);
  return rc;
}
