// The drain loops: what the server still sends after the client stopped a no-query
// restore or abandoned a query is read and answered until the stream's end.
#include <cstdint>

#include "common/com/sess.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {
}

// Reads and discards what the server still has under way, answering the verbs that wait for a
// reply so that the server can move on. The two loops differ in where they stop: cuFlushServer
// answers an EndTxn and reads on until an end-of-restore verb, while cuFlushServerStream takes the
// EndTxn itself as the end. Both stop at the first receive or reply error.
int cuFlushServer(Sess_o* sess) {
  if (TR_SESSION || TR_RESTORE) trNlsPrintf(trSrcFile, __LINE__, 20145);
  for (;;) {
    unsigned char* v = nullptr;
    int rc = sess->sessRecvVerb(&v);
    if (rc != 0) return rc;
    unsigned code = GetVerbCode(v);
    if (TR_RESTORE) trPrintVerb(trSrcFile, __LINE__, v);
    switch (code) {
      case VB_Confirm:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "sending ConfirmRespNum CONFIRM_NO\n");
        rc = cuConfirmRespNum(sess, CONFIRM_NO, 0);
        break;
      case VB_MediaMount:
        // Without the mount-wait attribute the verb is dropped like data, and no reply goes out.
        if (sess->sessGetBool(SESS_ATTR_MOUNT_WAIT)) rc = cuMediaMountResp(sess, 2);
        break;
      case VB_EndTxn:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "sending EndTxnResp TXN_ABORT requesting confirm\n");
        rc = cuEndTxnResp(sess, TXN_ABORT, 1);
        break;
      case VB_EndNoQueryRestore:
      case VB_EndObjectNoQueryRestore:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "leaving cuFlushServer\n");
        return 0;
      default:
        break;  // data and everything else is dropped
    }
    if (rc != 0) return rc;
  }
}

int cuFlushServerStream(Sess_o* sess) {
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20145);
  for (;;) {
    unsigned char* v = nullptr;
    int rc = sess->sessRecvVerb(&v);
    // A receive code of -1 on a session marked broken is reported as a failed connection; other
    // codes pass unchanged.
    if (rc != 0) return rc == -1 && sess->sessGetUint8(SESS_ATTR_BROKEN) ? COMM_RC_CONN_FAILED : rc;
    unsigned char code = v[2];
    if (code == VB_Confirm) {
      rc = cuConfirmResp(sess, CONFIRM_NO);
      if (rc != 0) return rc;
    } else if (code == VB_EndTxn) {
      return 0;
    }
  }
}
