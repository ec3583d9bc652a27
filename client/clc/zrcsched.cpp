// The SCHEDULE command and the schedule listing of QUERY SCHEDULE.
#include "client/clc/clcglob.h"
#include "client/clc/zrcfunc.h"
#include "client/clc/zrcmain.h"
#include "client/clc/zrcsched.h"
#include "common/cu/cuobjverb.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/sch/schpriv.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

int clcRunScheduler(ZorcGlobalCB_t* cb) {
  SchedObj_t* obj = new_SchedObj(cb->sess, schCallBack, cb, cb->sleepCallback, cb->sleepDatum);
  if (!obj) {
    nlprintf(1075, trSrcFile, __LINE__);
    if (gRC) gRC->set(1075);
    return 12;
  }
  ScheduleMode = 1;
  int rc = 0;
  if (cb->opCount > 0 && obj->UseExternalTimer(obj, cb->operands[0]) != 0) rc = 12;
  // The scheduled commands fill the control block afresh: the SCHEDULE command's own
  // operands must not become theirs.
  LoopCleanup();
  cb->sched = obj;
  if (rc == 0 && obj->InitScheduler(obj) != 0) rc = 12;
  else if (rc == 0) rc = obj->Scheduler(obj);
  delete_SchedObj(obj);
  cb->sched = nullptr;
  // A scheduler that could not start must not leave the process ending with 0.
  if (rc == 12 && gRC && gRC->getMax() < 12) gRC->overrideMaxRCs(12);
  return rc;
}

int QuerySched() {
  Sess_o* sess = zorcCB.sess;
  int rc = QuerySchedules(sess);
  if (rc == 0) return 0;
  cuFlushServerStream(sess);
  ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return 1;
}
