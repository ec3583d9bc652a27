// The transaction-end verb over a plain session, and the application's anchor object
// kept in the thread manager's thread-specific data.
#include "common/com/sess.h"
#include "common/cu/iccu.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

int traceExit(const char* fn, int rc) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", fn, rc);
  return rc;
}

int endTxn(Sess_o* sess, uint8_t vote, uint16_t reason) {
  unsigned char* buf = sess->sessGetBufferP();
  int rc = iccuPackEndTxn(buf, vote, reason);
  if (rc != 0) return rc;
  rc = sess->sessSendVerb(buf);
  if (rc != 0) return rc;
  return sess->sessFlushVerb();
}

int anchorObject(void** out) {
  if (GAnchorP == nullptr) return RC_NO_MEMORY;
  auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
  if (mgr == nullptr || mgr->thrd_returnTSD == nullptr) return RC_NO_MEMORY;
  // Entry 11 of the thread manager's thread-specific data.
  *out = mgr->thrd_returnTSD(mgr, 11);
  return 0;
}

}  // namespace

int icEndTxn(Sess_o* sess, uint8_t vote, uint16_t reason) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "icEndTxn: vote %u reason %u\n", static_cast<unsigned>(vote),
           static_cast<unsigned>(reason));
  return traceExit("icEndTxn", endTxn(sess, vote, reason));
}

int icGetAppAnchorObject(void** out) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: ENTER\n", "icGetAppAnchorObject");
  return traceExit("icGetAppAnchorObject", anchorObject(out));
}
