// The backup, VSS and virtual-machine query verbs and the guest-scan start: packers of
// the requests, unpackers of the answers (their caller has read the code).  Every field
// of an answer is read through the bounded field readers of the verb.
#include "common/cu/icform.h"
#include "common/cu/icverbs.h"
#include "common/ut/trverb.h"

using icform::Packer;
using icform::dump;
using icform::Reader;

// Numbers go straight to their fixed offsets, while strings are appended behind the fixed part and
// found through 4-byte descriptors. No call is checked on its own: after the first string that
// fails, the packer ignores the later ones and finish() returns the error.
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
  // A date takes 7 bytes, 54 to 60, which is why codePage follows at 61.
  p.date(54, &q->pitRestDate);
  p.u16(61, q->codePage);
  p.u32(63, q->tocSetToken);
  p.u8(67, q->groupType);
  p.u32(68, q->groupObjIdHi);
  p.u32(72, q->groupObjIdLo);
  p.u32(77, q->vssType);
  p.u8(82, q->backupType);
  p.u8(83, q->backupDest);
  // Call order decides where the string data lies. With node "AB", fs null and hl "C", node gets
  // offset 0 and length 4, fs stays 0/0, and hl gets offset 4 and length 2.
  p.text(18, q->node, true);
  p.text(22, q->fs, true);
  p.text(31, q->hl, true);
  p.text(35, q->ll, true);
  p.text(47, q->owner, true);
  p.text(84, q->requestToken, true);
  p.text(105, q->veBackupNode, true);
  return p.finish();
}

// Errors are raised as an int, not returned: a null verb or a field that does not fit leaves
// through an exception, so the caller needs a catch. Fields are stored one by one, so o may be
// partly filled by then.
int iccuUnpackBackQryResp(const unsigned char* v, backQryResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diBackQryResp);
  // The version is kept because the layout grows at its end; it decides below which trailing
  // fields are read.
  const unsigned ver = r.u16(12);
  r.text(16, o->node, "node");
  r.text(20, o->fsName, "fsName");
  o->fsID = r.u32(24);
  // The answer carries this as a 16-bit value, though the query sends a single byte. Only the low
  // byte is kept: 0x0102 is stored as 2.
  o->objType = static_cast<uint8_t>(r.u16(28) & 0xFF);
  r.text(30, o->hl, "hl");
  r.text(34, o->ll, "ll");
  o->copyGroup = r.u32(38);
  o->mgmtClass = r.u32(42);
  r.text(46, o->owner, "owner");
  o->versIdHi = r.u32(50);
  o->versIdLo = r.u32(54);
  o->restoreOrder1 = r.u32(58);
  o->restoreOrder2 = r.u32(62);
  o->restoreOrder3 = r.u32(66);
  o->restoreOrder4 = r.u32(70);
  o->restoreOrder5 = r.u32(74);
  o->mediaClass = r.u8(78);
  o->objState = r.u8(79);
  memcpy(&o->insDate, r.date(80), 7);
  memcpy(&o->expDate, r.date(87), 7);
  // The size of the objInfo array is the limit, and objInfoLength receives the number of bytes
  // copied. A longer field raises an error.
  r.bin16(102, o->objInfo, &o->objInfoLength, "objInfo");
  o->fileSizeHi = r.u32(106);
  o->fileSizeLo = r.u32(110);
  o->inexstat = r.u8(114);
  memcpy(&o->createDate, r.date(115), 7);
  memcpy(&o->lastAccessDate, r.date(122), 7);
  memcpy(&o->lastModifiedDate, r.date(129), 7);
  o->groupType = r.u8(136);
  o->groupObjIdHi = r.u32(137);
  o->groupObjIdLo = r.u32(141);
  r.bin16(145, o->baseObjInfo, &o->baseObjInfoLength, "baseObjInfo");
  o->baseRestoreOrder1 = r.u32(149);
  o->baseRestoreOrder2 = r.u32(153);
  o->baseRestoreOrder3 = r.u32(157);
  o->baseRestoreOrder4 = r.u32(161);
  o->baseRestoreOrder5 = r.u32(165);
  o->isGroupLeader = r.u8(169);
  o->fsType = r.u32(170);
  r.text(174, o->mcName, "mcName");
  o->tocStatus = r.u8(178);
  o->nlsMsgId = r.u32(179);
  o->bVolMountPoint = r.u8(183);
  o->vssType = r.u32(184);
  o->backupType = r.u8(188);
  o->backupDest = r.u8(189);
  r.text(190, o->requestToken, "requestToken");
  r.text(194, o->displayStr, "displayStr");
  o->bSelected = r.u8(198);
  o->backupInfo = r.u32(199);
  // For a lower version these strings are not touched, so an o that is used again keeps its
  // earlier exposedName and realFsName.
  if (ver >= 2) r.text(203, o->exposedName, "exposedName");
  if (ver >= 3) r.text(208, o->realFsName, "realFsName");
  // Below version 4 the value is the single byte at 207, between the descriptors at 203 and 208.
  // From version 4 it is the 8-byte number at 212, right behind the realFsName descriptor, and
  // byte 207 is ignored.
  o->vmAppProtectType = ver < 4 ? r.u8(207) : r.u64(212);
  return 0;
}

// There is no variable field, so the verb's length is just its fixed size and dataOffset points at
// its end.
int iccuPackVssQryComponents(unsigned char* v, const vssQryComponentsReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diVSSQryComponents, IC_LEN_diVSSQryComponents, true);
  p.u16(16, q->type);
  return p.finish();
}

// Fields are packed without alignment: the one-byte usage at 16 puts the 4-byte descriptors at odd
// offsets, 17, 21 and so on. Read them through the reader, not by laying a struct over the verb.
int iccuUnpackVssQryComponentsResp(const unsigned char* v, vssQryComponentsResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diVSSQryComponentsResp);
  o->usage = r.u8(16);
  r.text(17, o->writerName, "writerName");
  r.text(21, o->componentName, "componentName");
  r.text(25, o->componentCaption, "componentCaption");
  r.text(29, o->componentLogicalPath, "componentLogicalPath");
  r.text(33, o->componentFullPath, "componentFullPath");
  o->isWriter = r.u8(37);
  o->isSelectable = r.u8(38);
  r.text(39, o->request, "request");
  o->level = r.u8(43);
  return 0;
}

int iccuPackVssQryManagedCapacity(unsigned char* v, const vssQryManagedCapacityReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diVSSQryManagedCapacity, IC_LEN_diVSSQryManagedCapacity, true);
  p.u16(16, q->type);
  return p.finish();
}

int iccuUnpackVssQryManagedCapacityResp(const unsigned char* v, vssQryManagedCapacityResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diVSSQryManagedCapacityResp);
  r.text(16, o->volumeName, "volumeName");
  // The capacity stays in two 32-bit parts; they are not joined here.
  o->volCapacityHi = r.u32(20);
  o->volCapacityLo = r.u32(24);
  return 0;
}

int iccuPackVmInfoQry(unsigned char* v, const vmInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryVMInfo, IC_LEN_diQueryVMInfo, true);
  // The comparison sends any nonzero flag as 1. u8() alone keeps just the low 8 bits, so a value
  // such as 0x100 would go out as 0.
  p.u8(16, q->dmVerify != 0);
  p.u8(17, q->iscsi != 0);
  return p.finish();
}

int iccuUnpackVmInfoQryResp(const unsigned char* v, vmInfoQryResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diQueryVMInfoResp);
  r.text(16, o->vmName, "vmName");
  r.text(20, o->vmDisplayName, "vmDisplayName");
  r.text(24, o->vmHostName, "vmHostName");
  r.text(28, o->vmHostServer, "vmHostServer");
  r.text(32, o->vmID, "vmID");
  r.text(36, o->status, "status");
  r.text(62, o->vmToolState, "vmToolState");
  o->connectionHostVersion = r.u32(66);
  o->actualHostVersion = r.u32(70);
  o->toolsVersion = r.u32(78);
  r.text(82, o->errorLogLocationWin, "errorLogLocationWin");
  r.text(86, o->errorLogLocationLnx, "errorLogLocationLnx");
  r.text(90, o->dmComputerNameWin, "dmComputerNameWin");
  r.text(94, o->dmComputerNameLnx, "dmComputerNameLnx");
  r.text(98, o->dmPlatformWin, "dmPlatformWin");
  r.text(102, o->dmPlatformLnx, "dmPlatformLnx");
  r.text(106, o->dmverifyStatusLnx, "dmverifyStatusLnx");
  r.text(110, o->dmverifyMessageLnx, "dmverifyMessageLnx");
  o->dmverifyRClnx = r.u32(114);
  r.text(118, o->iscsiInitiatorNameWin, "iscsiInitiatorNameWin");
  r.text(122, o->iscsiStatusWin, "iscsiStatusWin");
  o->iscsiRCWin = r.u32(126);
  r.text(130, o->iscsiInitiatorNameLnx, "iscsiInitiatorNameLnx");
  r.text(134, o->iscsiStatusLnx, "iscsiStatusLnx");
  o->iscsiRCLnx = r.u32(138);
  // Read out of offset order, after all the rest: if this text does not fit its buffer and raises,
  // the other fields of o are already stored.
  r.text(74, o->errorMessage, "errorMessage");
  return 0;
}

int iccuPackVappInfoQry(unsigned char* v, const vappInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryVappInfo, IC_LEN_diQueryVappInfo, true);
  p.u8(16, q->dmVerify != 0);
  return p.finish();
}

int iccuUnpackVappInfoQryResp(const unsigned char* v, vappInfoQryResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diQueryVappInfoResp);
  r.text(16, o->vappName, "vappName");
  return 0;
}

// The request has no parameters, so the second argument is ignored and may be null; only the verb
// buffer is tested.
int iccuPackFileLevelRestoreQry(unsigned char* v, const fileLevelRestoreQryReq_t*) {
  if (v == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryFileLevelRestore, IC_LEN_diQueryFileLevelRestore, true);
  return p.finish();
}

int iccuUnpackFileLevelRestoreQryResp(const unsigned char* v, fileLevelRestoreQryResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diQueryFileLevelRestoreResp);
  r.text(20, o->dateStart, "dateStart");
  r.text(24, o->dateSnapShot, "dateSnapShot");
  r.text(28, o->vmName, "vmName");
  r.text(32, o->hostName, "hostName");
  r.text(36, o->hostIP, "hostIP");
  r.text(40, o->exportParameter, "exportParameter");
  r.text(44, o->mountTag, "mountTag");
  r.text(48, o->vmOsType, "vmOsType");
  r.text(53, o->mountPointInfo, "mountPointInfo");
  // The two numbers are stored after the strings, so a string that raises leaves both as they were
  // in o.
  o->uiMountID = r.u32(16);
  o->numberOfMountPoints = r.u8(52);
  return 0;
}

int iccuHandleVMFileLevelRestore(void*, void*, Sess_o*) { return -1; }

int iccuUnpackVMFileLevelRestoreResp(const unsigned char*, void*, int) { return -1; }

// Both strings are optional: a null or empty one is still a valid request and keeps a 0/0
// descriptor.
int iccuPackVmInstantInfoQry(unsigned char* v, const vmInstantInfoQryReq_t* q) {
  if (v == nullptr || q == nullptr) return RC_BAD_VERB;
  Packer p(v, VB_diQueryVMInstantInfo, IC_LEN_diQueryVMInstantInfo, true);
  p.text(16, q->restoreType, true);
  p.text(20, q->vmName, true);
  return p.finish();
}

int iccuUnpackVmInstantInfoQryResp(const unsigned char* v, vmInstantInfoQryResp_t* o) {
  const Reader r = icform::received(v, true, IC_LEN_diQueryVMInstantInfoResp);
  r.text(16, o->vmName, "vmName");
  r.text(20, o->vmDisplayName, "vmDisplayName");
  r.text(24, o->vmHostName, "vmHostName");
  r.text(28, o->restoreType, "restoreType");
  r.text(32, o->restStartDate, "restStartDate");
  r.text(36, o->vMotionTaskStatus, "vMotionTaskStatus");
  // Two single bytes, at 40 and 41, sit between the string descriptors, so diskInfo has its
  // descriptor at 42.
  o->powerstatus = r.u8(40);
  o->numberOfDisks = r.u8(41);
  r.text(42, o->diskInfo, "diskInfo");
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
  // With dataOffset false, the strings are located from the fixed length of the verb, and the two
  // bytes at 14 are not used. Passing true would shift every string to another base.
  const Reader r = icform::received(v, false, IC_LEN_diQueryGuestInfoResp);
  r.text(28, o->vmName, "vmName");
  r.text(32, o->vmDisplayName, "vmDisplayName");
  r.text(36, o->vmHostName, "vmHostName");
  r.text(40, o->vmHostServer, "vmHostServer");
  r.text(44, o->vmID, "vmID");
  r.text(48, o->status, "status");
  r.text(72, o->vmToolState, "vmToolState");
  r.text(76, o->SQLversion, "SQLversion");
  r.text(80, o->ExchangeVersion, "ExchangeVersion");
  r.text(84, o->errorMessage, "errorMessage");
  // These come first in the verb, at 16 to 27, but are stored last, so they stay unset when a
  // string raises.
  o->connectionHostVersion = r.u32(16);
  o->actualHostVersion = r.u32(20);
  o->toolsVersion = r.u32(24);
  return 0;
}

int iccuPackStartScan(unsigned char* v, const startScanReq_t* q) {
  if (v == nullptr || q == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuPackStartScan(): verb buffer is NULL\n");
    return RC_BAD_VERB;
  }
  // bin() copies as many bytes as it is told, so both lengths are held against their source arrays
  // before anything is read. A refusal here leaves the verb buffer untouched.
  if (q->userLength > sizeof q->domainPasswordUser || q->passwordLength > sizeof q->scanDomainPassword)
    return RC_PROTOCOL;
  Packer p(v, VB_diStartGuestScan, IC_LEN_diStartGuestScan, true);
  p.text(16, q->scanDomainName, true);
  // Empty fields are skipped because bin() writes a descriptor even for length 0. After a domain
  // name of 3 characters, which takes 6 bytes, an empty user would get 6/0 and not 0/0.
  if (q->userLength) p.bin(20, q->domainPasswordUser, q->userLength);
  if (q->passwordLength) p.bin(24, q->scanDomainPassword, q->passwordLength);
  return p.finish();
}

// This reader returns its errors: a null verb is tested first, and caught() turns a code raised by
// the field readers into the return value.
int iccuUnpackStartScanResp(const unsigned char* v, startScanResp_t* o) {
  if (v == nullptr) return RC_BAD_VERB;
  return icform::caught([&] {
    const unsigned ver = vbFields(v).u16(12);
    if (ver != 1) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "iccuUnpackStartScanRespVerb version=%d\n", ver);
      // The cast matters: all returns of the lambda must have the same type, and the last one is a
      // plain int.
      return static_cast<int>(RC_BAD_VERB);
    }
    dump(v);
    const Reader r(v, true, IC_LEN_diStartGuestScanResp);
    // scanTokenSize is set by the caller before the call. The smaller of it and the real array
    // size is the limit, so a size of 16 is kept, while one larger than the array is cut to the
    // array.
    const unsigned cap = o->scanTokenSize < sizeof o->scanToken ? o->scanTokenSize : sizeof o->scanToken;
    r.text(20, o->scanToken, cap, "scanToken");
    // The code carried in the verb is handed over in o, apart from this function's own result: a
    // return of 0 means only that the verb was read. The cast restores the sign, so 0xFFFFFFFF
    // becomes -1.
    o->returnCode = static_cast<int32_t>(r.u32(16));
    return 0;
  });
}
