// The backup, VSS and virtual-machine query verbs and the guest-scan start: packers of
// the requests, unpackers of the answers (their caller has read the code).  Every field
// of an answer is read through the bounded field readers of the verb.
#include "common/cu/icform.h"
#include "common/cu/icverbs.h"
#include "common/ut/trverb.h"

using icform::Packer;

namespace {

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

}  // namespace

int iccuPackBackQry(unsigned char* v, const backQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diBackQry, IC_LEN_diBackQry, true);
  p.u16(16, q->confirms);
  p.u32(26, q->fsID);
  p.u8(30, q->objType);
  p.u32(39, q->copyGroup);
  p.u32(43, q->mgmtClass);
  p.u8(51, q->objState);
  p.u8(53, q->ordering);
  p.date(54, &q->pitRestDate);
  p.u16(61, q->codePage);
  p.u32(63, q->tocSetToken);
  p.u8(67, q->groupType);
  p.u32(68, q->groupObjIdHi);
  p.u32(72, q->groupObjIdLo);
  p.u32(77, q->vssType);
  p.u8(82, q->backupType);
  p.u8(83, q->backupDest);
  p.text(18, q->node, true);
  p.text(22, q->fs, true);
  p.text(31, q->hl, true);
  p.text(35, q->ll, true);
  p.text(47, q->owner, true);
  p.text(84, q->requestToken, true);
  p.text(105, q->veBackupNode, true);
  return p.finish();
}

int iccuUnpackBackQryResp(const unsigned char* v, backQryResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diBackQryResp);
  const unsigned ver = f.u16(12);
  icform::text(v, f, b, 16, o->node, sizeof o->node, "node");
  icform::text(v, f, b, 20, o->fsName, sizeof o->fsName, "fsName");
  o->fsID = f.u32(24);
  o->objType = static_cast<uint8_t>(f.u16(28) & 0xFF);
  icform::text(v, f, b, 30, o->hl, sizeof o->hl, "hl");
  icform::text(v, f, b, 34, o->ll, sizeof o->ll, "ll");
  o->copyGroup = f.u32(38);
  o->mgmtClass = f.u32(42);
  icform::text(v, f, b, 46, o->owner, sizeof o->owner, "owner");
  o->versIdHi = f.u32(50);
  o->versIdLo = f.u32(54);
  o->restoreOrder1 = f.u32(58);
  o->restoreOrder2 = f.u32(62);
  o->restoreOrder3 = f.u32(66);
  o->restoreOrder4 = f.u32(70);
  o->restoreOrder5 = f.u32(74);
  o->mediaClass = f.u8(78);
  o->objState = f.u8(79);
  memcpy(&o->insDate, f.date(80), 7);
  memcpy(&o->expDate, f.date(87), 7);
  icform::bin16(v, f, b, 102, o->objInfo, sizeof o->objInfo, &o->objInfoLength, "objInfo");
  o->fileSizeHi = f.u32(106);
  o->fileSizeLo = f.u32(110);
  o->inexstat = f.u8(114);
  memcpy(&o->createDate, f.date(115), 7);
  memcpy(&o->lastAccessDate, f.date(122), 7);
  memcpy(&o->lastModifiedDate, f.date(129), 7);
  o->groupType = f.u8(136);
  o->groupObjIdHi = f.u32(137);
  o->groupObjIdLo = f.u32(141);
  icform::bin16(v, f, b, 145, o->baseObjInfo, sizeof o->baseObjInfo, &o->baseObjInfoLength, "baseObjInfo");
  o->baseRestoreOrder1 = f.u32(149);
  o->baseRestoreOrder2 = f.u32(153);
  o->baseRestoreOrder3 = f.u32(157);
  o->baseRestoreOrder4 = f.u32(161);
  o->baseRestoreOrder5 = f.u32(165);
  o->isGroupLeader = f.u8(169);
  o->fsType = f.u32(170);
  icform::text(v, f, b, 174, o->mcName, sizeof o->mcName, "mcName");
  o->tocStatus = f.u8(178);
  o->nlsMsgId = f.u32(179);
  o->bVolMountPoint = f.u8(183);
  o->vssType = f.u32(184);
  o->backupType = f.u8(188);
  o->backupDest = f.u8(189);
  icform::text(v, f, b, 190, o->requestToken, sizeof o->requestToken, "requestToken");
  icform::text(v, f, b, 194, o->displayStr, sizeof o->displayStr, "displayStr");
  o->bSelected = f.u8(198);
  o->backupInfo = f.u32(199);
  if (ver >= 2) icform::text(v, f, b, 203, o->exposedName, sizeof o->exposedName, "exposedName");
  if (ver >= 3) icform::text(v, f, b, 208, o->realFsName, sizeof o->realFsName, "realFsName");
  o->vmAppProtectType = ver < 4 ? f.u8(207) : f.u64(212);
  return 0;
}

int iccuPackVssQryComponents(unsigned char* v, const vssQryComponentsReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diVSSQryComponents, IC_LEN_diVSSQryComponents, true);
  p.u16(16, q->type);
  return p.finish();
}

int iccuUnpackVssQryComponentsResp(const unsigned char* v, vssQryComponentsResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diVSSQryComponentsResp);
  o->usage = f.u8(16);
  icform::text(v, f, b, 17, o->writerName, sizeof o->writerName, "writerName");
  icform::text(v, f, b, 21, o->componentName, sizeof o->componentName, "componentName");
  icform::text(v, f, b, 25, o->componentCaption, sizeof o->componentCaption, "componentCaption");
  icform::text(v, f, b, 29, o->componentLogicalPath, sizeof o->componentLogicalPath, "componentLogicalPath");
  icform::text(v, f, b, 33, o->componentFullPath, sizeof o->componentFullPath, "componentFullPath");
  o->isWriter = f.u8(37);
  o->isSelectable = f.u8(38);
  icform::text(v, f, b, 39, o->request, sizeof o->request, "request");
  o->level = f.u8(43);
  return 0;
}

int iccuPackVssQryManagedCapacity(unsigned char* v, const vssQryManagedCapacityReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diVSSQryManagedCapacity, IC_LEN_diVSSQryManagedCapacity, true);
  p.u16(16, q->type);
  return p.finish();
}

int iccuUnpackVssQryManagedCapacityResp(const unsigned char* v, vssQryManagedCapacityResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diVSSQryManagedCapacityResp);
  icform::text(v, f, b, 16, o->volumeName, sizeof o->volumeName, "volumeName");
  o->volCapacityHi = f.u32(20);
  o->volCapacityLo = f.u32(24);
  return 0;
}

int iccuPackVmInfoQry(unsigned char* v, const vmInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryVMInfo, IC_LEN_diQueryVMInfo, true);
  p.u8(16, q->dmVerify != 0);
  p.u8(17, q->iscsi != 0);
  return p.finish();
}

int iccuUnpackVmInfoQryResp(const unsigned char* v, vmInfoQryResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diQueryVMInfoResp);
  icform::text(v, f, b, 16, o->vmName, sizeof o->vmName, "vmName");
  icform::text(v, f, b, 20, o->vmDisplayName, sizeof o->vmDisplayName, "vmDisplayName");
  icform::text(v, f, b, 24, o->vmHostName, sizeof o->vmHostName, "vmHostName");
  icform::text(v, f, b, 28, o->vmHostServer, sizeof o->vmHostServer, "vmHostServer");
  icform::text(v, f, b, 32, o->vmID, sizeof o->vmID, "vmID");
  icform::text(v, f, b, 36, o->status, sizeof o->status, "status");
  icform::text(v, f, b, 62, o->vmToolState, sizeof o->vmToolState, "vmToolState");
  o->connectionHostVersion = f.u32(66);
  o->actualHostVersion = f.u32(70);
  o->toolsVersion = f.u32(78);
  icform::text(v, f, b, 82, o->errorLogLocationWin, sizeof o->errorLogLocationWin, "errorLogLocationWin");
  icform::text(v, f, b, 86, o->errorLogLocationLnx, sizeof o->errorLogLocationLnx, "errorLogLocationLnx");
  icform::text(v, f, b, 90, o->dmComputerNameWin, sizeof o->dmComputerNameWin, "dmComputerNameWin");
  icform::text(v, f, b, 94, o->dmComputerNameLnx, sizeof o->dmComputerNameLnx, "dmComputerNameLnx");
  icform::text(v, f, b, 98, o->dmPlatformWin, sizeof o->dmPlatformWin, "dmPlatformWin");
  icform::text(v, f, b, 102, o->dmPlatformLnx, sizeof o->dmPlatformLnx, "dmPlatformLnx");
  icform::text(v, f, b, 106, o->dmverifyStatusLnx, sizeof o->dmverifyStatusLnx, "dmverifyStatusLnx");
  icform::text(v, f, b, 110, o->dmverifyMessageLnx, sizeof o->dmverifyMessageLnx, "dmverifyMessageLnx");
  o->dmverifyRClnx = f.u32(114);
  icform::text(v, f, b, 118, o->iscsiInitiatorNameWin, sizeof o->iscsiInitiatorNameWin, "iscsiInitiatorNameWin");
  icform::text(v, f, b, 122, o->iscsiStatusWin, sizeof o->iscsiStatusWin, "iscsiStatusWin");
  o->iscsiRCWin = f.u32(126);
  icform::text(v, f, b, 130, o->iscsiInitiatorNameLnx, sizeof o->iscsiInitiatorNameLnx, "iscsiInitiatorNameLnx");
  icform::text(v, f, b, 134, o->iscsiStatusLnx, sizeof o->iscsiStatusLnx, "iscsiStatusLnx");
  o->iscsiRCLnx = f.u32(138);
  icform::text(v, f, b, 74, o->errorMessage, sizeof o->errorMessage, "errorMessage");
  return 0;
}

int iccuPackVappInfoQry(unsigned char* v, const vappInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryVappInfo, IC_LEN_diQueryVappInfo, true);
  p.u8(16, q->dmVerify != 0);
  return p.finish();
}

int iccuUnpackVappInfoQryResp(const unsigned char* v, vappInfoQryResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diQueryVappInfoResp);
  icform::text(v, f, b, 16, o->vappName, sizeof o->vappName, "vappName");
  return 0;
}

int iccuPackFileLevelRestoreQry(unsigned char* v, const fileLevelRestoreQryReq_t*) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryFileLevelRestore, IC_LEN_diQueryFileLevelRestore, true);
  return p.finish();
}

int iccuUnpackFileLevelRestoreQryResp(const unsigned char* v, fileLevelRestoreQryResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diQueryFileLevelRestoreResp);
  icform::text(v, f, b, 20, o->dateStart, sizeof o->dateStart, "dateStart");
  icform::text(v, f, b, 24, o->dateSnapShot, sizeof o->dateSnapShot, "dateSnapShot");
  icform::text(v, f, b, 28, o->vmName, sizeof o->vmName, "vmName");
  icform::text(v, f, b, 32, o->hostName, sizeof o->hostName, "hostName");
  icform::text(v, f, b, 36, o->hostIP, sizeof o->hostIP, "hostIP");
  icform::text(v, f, b, 40, o->exportParameter, sizeof o->exportParameter, "exportParameter");
  icform::text(v, f, b, 44, o->mountTag, sizeof o->mountTag, "mountTag");
  icform::text(v, f, b, 48, o->vmOsType, sizeof o->vmOsType, "vmOsType");
  icform::text(v, f, b, 53, o->mountPointInfo, sizeof o->mountPointInfo, "mountPointInfo");
  o->uiMountID = f.u32(16);
  o->numberOfMountPoints = f.u8(52);
  return 0;
}

int iccuPackVmInstantInfoQry(unsigned char* v, const vmInstantInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryVMInstantInfo, IC_LEN_diQueryVMInstantInfo, true);
  p.text(16, q->restoreType, true);
  p.text(20, q->vmName, true);
  return p.finish();
}

int iccuUnpackVmInstantInfoQryResp(const unsigned char* v, vmInstantInfoQryResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diQueryVMInstantInfoResp);
  icform::text(v, f, b, 16, o->vmName, sizeof o->vmName, "vmName");
  icform::text(v, f, b, 20, o->vmDisplayName, sizeof o->vmDisplayName, "vmDisplayName");
  icform::text(v, f, b, 24, o->vmHostName, sizeof o->vmHostName, "vmHostName");
  icform::text(v, f, b, 28, o->restoreType, sizeof o->restoreType, "restoreType");
  icform::text(v, f, b, 32, o->restStartDate, sizeof o->restStartDate, "restStartDate");
  icform::text(v, f, b, 36, o->vMotionTaskStatus, sizeof o->vMotionTaskStatus, "vMotionTaskStatus");
  o->powerstatus = f.u8(40);
  o->numberOfDisks = f.u8(41);
  icform::text(v, f, b, 42, o->diskInfo, sizeof o->diskInfo, "diskInfo");
  return 0;
}

int iccuPackGuestInfoQry(unsigned char* v, const guestInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackGuestInfoQry(): verb buffer is NULL\n");
    return RC_BAD_VERB;
  }
  Packer p(v, VB_diQueryGuestInfo, IC_LEN_diQueryGuestInfo, true);
  p.text(16, q->guestName, true);
  return p.finish();
}

int iccuUnpackGuestInfoQryResp(const unsigned char* v, guestInfoQryResp_t* o) {
  icform::needVerb(v);
  dump(v);
  const vbFields f(v);
  const unsigned char* b = icform::dataBase(v, f, false, IC_LEN_diQueryGuestInfoResp);
  icform::text(v, f, b, 28, o->vmName, sizeof o->vmName, "vmName");
  icform::text(v, f, b, 32, o->vmDisplayName, sizeof o->vmDisplayName, "vmDisplayName");
  icform::text(v, f, b, 36, o->vmHostName, sizeof o->vmHostName, "vmHostName");
  icform::text(v, f, b, 40, o->vmHostServer, sizeof o->vmHostServer, "vmHostServer");
  icform::text(v, f, b, 44, o->vmID, sizeof o->vmID, "vmID");
  icform::text(v, f, b, 48, o->status, sizeof o->status, "status");
  icform::text(v, f, b, 72, o->vmToolState, sizeof o->vmToolState, "vmToolState");
  icform::text(v, f, b, 76, o->SQLversion, sizeof o->SQLversion, "SQLversion");
  icform::text(v, f, b, 80, o->ExchangeVersion, sizeof o->ExchangeVersion, "ExchangeVersion");
  icform::text(v, f, b, 84, o->errorMessage, sizeof o->errorMessage, "errorMessage");
  o->connectionHostVersion = f.u32(16);
  o->actualHostVersion = f.u32(20);
  o->toolsVersion = f.u32(24);
  return 0;
}

int iccuPackStartScan(unsigned char* v, const startScanReq_t* q) {
  if (v == nullptr || q == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackStartScan(): verb buffer is NULL\n");
    return RC_BAD_VERB;
  }
  if (q->userLength > sizeof q->domainPasswordUser || q->passwordLength > sizeof q->scanDomainPassword)
    return RC_PROTOCOL;
  Packer p(v, VB_diStartGuestScan, IC_LEN_diStartGuestScan, true);
  p.text(16, q->scanDomainName, true);
  if (q->userLength) p.bin(20, q->domainPasswordUser, q->userLength);
  if (q->passwordLength) p.bin(24, q->scanDomainPassword, q->passwordLength);
  return p.finish();
}

int iccuUnpackStartScanResp(const unsigned char* v, startScanResp_t* o) {
  if (v == nullptr) return RC_BAD_VERB;
  return icform::caught([&] {
    const vbFields f(v);
    const unsigned ver = f.u16(12);
    if (ver != 1) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuUnpackStartScanRespVerb version=%d\n", ver);
      return static_cast<int>(RC_BAD_VERB);
    }
    dump(v);
    const unsigned char* b = icform::dataBase(v, f, true, IC_LEN_diStartGuestScanResp);
    const unsigned cap = o->scanTokenSize < sizeof o->scanToken ? o->scanTokenSize : sizeof o->scanToken;
    icform::text(v, f, b, 20, o->scanToken, cap, "scanToken");
    o->returnCode = static_cast<int32_t>(f.u32(16));
    return 0;
  });
}
