// The consumer's transaction object.
#include "common/ba/txncons.h"

#include "common/ba/funcspec.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

namespace {
// Traces the entry point and the operation it lacks, then hands back RC_UNEXPECTED so that a
// caller can return the result directly: tlSendImpl leaves "tlSend(): the object send is not
// available." and fails with that code.
int missing(const char* fn, const char* what) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): %s is not available.\n", fn, what);
  return RC_UNEXPECTED;
}
}  // namespace

// The result is null whatever the arguments, so a caller must test it before any dereference.
txnConsumerObject_t* tlNewConsumerTxnImpl(Sess_o*, baStatusCallback_t, void*, idObject_t*, Comm_p*, dcObject*,
                                          DedupMT*) {
  return nullptr;
}
// Frees nothing, which matches a creator that never allocates.
void tlDeleteConsumerTxnImpl(txnConsumerObject_t*) {}
int tlSendImpl(txnConsumerObject_t*, txnSpec_t*, txnSpec_t*) { return missing("tlSend", "the object send"); }
// The output pointer is not written on this failure, so the caller's variable keeps its earlier
// value.
int tlSpecInitImpl(txnSpec_t*, txnSpec_t**) { return missing("tlSpecInit", "the split"); }
int tlGetNextPieceOfTxnImpl(txnSpec_t*, txnSpec_t*) { return missing("tlGetNextPieceOfTxn", "the split"); }
// Returns 0 without touching either argument; no object is marked or reported here.
int tlReportFailedObjectsImpl(txnConsumerObject_t*, txnSpec_t*) { return 0; }
int tlIsErrorNoSpaceImpl(txnConsumerObject_t*) { return 0; }
int tlJnlShortPingImpl(txnConsumerObject_t*) { return 0; }
// Answers RC_CONTINUE, not 0 as its neighbours do, and ignores the callback data.
int tlHandleReopenCallBackConImpl(Sess_o*, uint8_t, void*, const char*) { return RC_CONTINUE; }
int tlRestartSessionForFSImageBackup(txnConsumerObject_t*, txnSpec_t*) { return 0; }
int tlImageSendImpl(txnConsumerObject_t*, txnSpec_t*, ZccBackupController*) {
  return missing("tlImageSend", "the image operation");
}
int tlNasSendImpl(txnConsumerObject_t*, txnSpec_t*) { return missing("tlNasSend", "the NAS operation"); }
int tlVrnSendImpl(txnConsumerObject_t*, txnSpec_t*) { return missing("tlVrnSend", "the mail-database operation"); }
int tlVMSendImpl(txnConsumerObject_t*, txnSpec_t*, ZccBackupController*) {
  return missing("tlVMSend", "the virtual-machine operation");
}
int tlVMScanImpl(txnConsumerObject_t*, txnSpec_t*, ZccBackupController*) {
  return missing("tlVMScan", "the virtual-machine operation");
}
int tlMonProcSendImpl(txnConsumerObject_t*, txnSpec_t*) {
  return missing("tlMonProcSend", "the monitored-process operation");
}
// These three fail without going through missing(), so no trace line accompanies their
// RC_UNEXPECTED.
int PrivFlush(txnPrivConsumer_t*, txnSpec_t*) { return RC_UNEXPECTED; }
int PrivFlush2(txnPrivConsumer_t*, txnSpec_t*) { return RC_UNEXPECTED; }
int PFtxnListLoop(txnPrivConsumer_t*, txnSpec_t*, uint32_t) { return RC_UNEXPECTED; }
// Succeeds without reading the destination or changing the session.
int SetTxnDestination(Sess_o*, const txnDestInfo_t*) { return 0; }
