// The engine's built-in table: the transaction logic's consumer entries and the
// scanning side's producer entries; and the scanning drivers the backup object runs,
// installed at start-up.
#include "common/ba/scan/baentrytab.h"

#include "common/ba/engine/baentry.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"

const baScanFuncs_t baBuiltinScanFuncs = {
    // The producer's backup object (scanning side).
    baNewBackupObjImpl,
    baRequestHandlerImpl,
    baDeleteBackupObjImpl,
    baSetTxnQImpl,
    baSetIdObjectImpl,
    baSetSnapObjPImpl,
    baFreeSpecBuffersImpl,
    // The consumer's transaction object.
    tlNewConsumerTxnImpl,
    tlDeleteConsumerTxnImpl,
    tlSendImpl,
    tlImageSendImpl,
    tlNasSendImpl,
    tlVrnSendImpl,
    tlVMSendImpl,
    tlVMScanImpl,
    tlMonProcSendImpl,
    tlSpecInitImpl,
    tlGetNextPieceOfTxnImpl,
    tlReportFailedObjectsImpl,
    tlIsErrorNoSpaceImpl,
    tlJnlShortPingImpl,
    tlHandleReopenCallBackConImpl,
    tlPostProcessTxnSpecImpl,
    baCloseDiskCache,
};

const baScanDrivers_t baBuiltinScanDrivers = {
    baIncremental,
    baPartIncremental,
    baSelective,
    baFileListIncremental,
    baFileListSelective,
    BaJournaled,
    baImgSelective,
    baNasSelective,
    BaVMBackFull,
    BaVMScan,
    BaVSSImage,
    baVrnSend,
    baOrxSend,
    baProcMonitor,
    baIncrByImageDate,
    ProcessSnapDiffDB,
    BaHandleSnapDiffError,
    baShowSnapDiffStart,
    baObjEnumSend,
};

namespace {

struct ScanDriversInstall {
  ScanDriversInstall() { baInstallScanDrivers(&baBuiltinScanDrivers); }
} gScanDriversInstall;

}  // namespace
