// Senders of the client-to-client backup, kill and transaction-end verbs over a
// client-to-client handle.
#include "common/com/ctl/client2client.h"
#include "common/cu/iccu.h"
#include "common/ut/trace.h"

namespace {

// Passes rc through unchanged, so a wrapper can trace the result of all its return paths in one
// place.
int traceExit(const char* fn, int rc) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", fn, rc);
  return rc;
}

// Packs into the handle's own verb buffer and sends it from there; a verb that cannot be packed is
// not sent. C2CSendVerbBuffer waits for the worker to deal with the verb, which is why the same
// buffer can take the next one straight afterwards.
int endTxn(C2C* c2c, uint16_t handle, uint8_t vote, uint16_t reason) {
  int rc = iccuPackEndTxn(c2c->C2CGetVerbBuffer(handle), vote, reason);
  if (rc != 0) return rc;
  return c2c->C2CSendVerbBuffer(handle);
}

int killProcess(C2C* c2c, uint16_t handle, uint16_t abortCode) {
  int rc = iccuPackKillProcess(c2c->C2CGetVerbBuffer(handle), abortCode);
  if (rc != 0) return rc;
  return c2c->C2CSendVerbBuffer(handle);
}

}  // namespace

int icEndTxnC2C(C2C* c2c, uint16_t handle, uint8_t vote, uint16_t reason) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "icEndTxnC2C: handle %u vote %u reason %u\n", static_cast<unsigned>(handle),
           static_cast<unsigned>(vote), static_cast<unsigned>(reason));
  return traceExit("icEndTxnC2C", endTxn(c2c, handle, vote, reason));
}

int icKillProcessSend(C2C* c2c, uint16_t handle, uint16_t abortCode) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "icKillProcessSend: handle %u abort %u\n", static_cast<unsigned>(handle),
           static_cast<unsigned>(abortCode));
  return traceExit("icKillProcessSend", killProcess(c2c, handle, abortCode));
}

// Sends two verbs in a fixed order, the transaction's begin and then the backup request. On
// success the transaction is left open, for the caller to end with icEndTxnC2C.
static int backupSend(C2C* c2c, uint16_t handle, const diBackupReq_t* req) {
  int rc = iccuPackBeginTxn(c2c->C2CGetVerbBuffer(handle));
  if (rc == 0) rc = c2c->C2CSendVerbBuffer(handle);
  // Nothing has to be undone yet, so a failed begin returns without an end verb.
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "icBackupSend: diBeginTxn rc %d\n", rc);
    return rc;
  }
  rc = iccuPackDiBackup(c2c->C2CGetVerbBuffer(handle), req);
  const bool packed = rc == 0;
  if (packed) rc = c2c->C2CSendVerbBuffer(handle);
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "icBackupSend: diBackup %s rc %d\n", packed ? "send" : "pack", rc);
    // The begun transaction is ended with the failure as its reason, cut to 16 bits: an rc of -1
    // travels as 65535. The caller gets the backup's rc, while an error of the end verb is only
    // traced.
    int erc = icEndTxnC2C(c2c, handle, 2, static_cast<uint16_t>(rc));
    if (erc != 0) TRACE_VA(TR_C2C, trSrcFile, __LINE__, "icBackupSend: diEndTxn rc %d\n", erc);
    return rc;
  }
  return 0;
}

int icBackupSend(C2C* c2c, uint16_t handle, const diBackupReq_t* req) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: ENTER\n", "icBackupSend");
  return traceExit("icBackupSend", backupSend(c2c, handle, req));
}
