// File-space, backup, archive, directory and object-information query verbs of the
// GUI conversation.  None of the request readers checks the verb code: the state
// table has dispatched on it.
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ba/rec/attrnet.h"
#include "common/cu/anscmcvt.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/fio/scan/fiodir.h"
#include "common/fio/fsinfo.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/common/dimap.h"
#include "diagent/dicu/dicu.h"

namespace {

// One character in the client's code set (21): the conversion leaves it as it is.
unsigned charByte(char c) {
  char b = c;
  cvtCharSet(21, 21, &b, 1);
  return static_cast<unsigned char>(b);
}

std::string catalogueText(unsigned msg, int insert = -1) {
  char* t = nullptr;
  if (insert >= 0) nlsprintf(&t, msg, insert);
  else nlsprintf(&t, msg);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

int send(Sess_o* gui, diPacker& p, unsigned char* b, uint32_t code) {
  int rc = p.finish(code);
  return rc != 0 ? rc : diSend(gui, b);
}

}  // namespace

// ---- diGetCorrTable / diCorrTableEntry ------------------------------------------------

int dicuGetCorrTableRequest(Sess_o* gui, diGetCorrTableReq* q) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 47);
    r.text(14, q->fsName, sizeof q->fsName, "fsName");
    q->fsQueryType = r.u16(18);
    q->confirms = r.u16(20);
    q->tableType = r.u8(22);
    r.text(23, q->node, sizeof q->node, "node");
    q->tocSetToken = r.u32(27);
  });
}

int dicuSendCorrTableResp(Sess_o* gui, const diCorrTableResp& e) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 192, 192);
  p.u16(12, 1);
  p.text(14, e.node, 64);
  p.text(18, e.fsName, 1024);
  p.text(22, e.label, 8193);
  p.u32(26, e.fsID);
  p.text(30, e.fsType, 32);
  p.bin(34, e.fsInfo, e.fsInfoLen);
  p.u8(38, charByte(e.dirDelimiter));
  p.u16(39, e.codePage);
  p.date(41, e.backStartDate);
  p.date(48, e.backCompleteDate);
  p.pair(55, e.occupancy);
  p.pair(63, e.capacity);
  p.u8(110, e.isNAS);
  p.u8(111, e.isCaseSensitive);
  p.text(112, e.macHfsFsName, 1024);
  p.u8(116, e.isMacHfs);
  p.date(117, e.lastReplStartDate);
  p.date(124, e.lastReplCmpltDate);
  p.date(131, e.lastBackOpDateFromServer);
  p.date(138, e.lastArchOpDateFromServer);
  p.date(145, e.lastSpMgOpDateFromServer);
  p.date(152, e.lastBackOpDateFromLocal);
  p.date(159, e.lastArchOpDateFromLocal);
  p.date(166, e.lastSpMgOpDateFromLocal);
  p.u32(173, e.failOverWriteDelay);
  p.u8(177, e.replStatusBackOp);
  p.u8(178, e.replStatusArchOp);
  p.u8(179, e.replStatusSpMgOp);
  return send(gui, p, b, diverb::CorrTableEntry);
}

int dicuSendCorrCTabResp(Sess_o* gui, const char* node, fileSpec_t* fs, const fioStatFSInfo* info, int isNAS) {
  // The file system as the GUI shows it.  Every file system of the list answered its
  // status query, so it is available; none is aliased on this platform.
  const bool available = info->volumeKnown != 0 || info->hasOwnName != 0 || isNAS;
  const bool aliased = false;
  const bool validLabel = info->volumeLabel[0] != '\0';
  std::string shown;
  if (!available) shown = aliased ? catalogueText(11310, info->mountPath[0]) : catalogueText(11309);
  else if (info->fsName[0]) shown = info->fsName;
  else if (!validLabel) shown = catalogueText(11308);
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 192, 192);
  p.u16(12, 1);
  p.text(14, node, 64);
  p.text(18, shown.c_str(), 1024);
  if (validLabel && available) p.text(22, info->volumeLabel, 1024);
  p.text(30, info->fsTypeName, 1024);
  p.u8(38, charByte(info->dirDelimiter ? info->dirDelimiter : '/'));
  p.u16(39, info->codeSetType);
  p.pair(55, info->fsOccupancy);
  p.pair(63, info->fsCapacity);
  p.u8(71, info->driveLetter ? charByte(info->driveLetter) : 0);
  p.u8(72, info->Remote ? 1 : 0);
  p.u8(73, info->Removable ? 1 : 0);
  p.u8(74, available ? 1 : 0);
  p.u8(75, aliased ? 1 : 0);
  p.u8(76, info->isVmp ? 1 : 0);
  p.pair(77, info->inode);
  p.u32(85, info->basicType);
  p.u8(89, info->fsIsMSDfs ? 1 : 0);
  p.text(94, fs ? fs->fs : nullptr, 1024);
  p.text(98, info->mountPath[0] ? info->mountPath : info->fsName, 1024);
  p.text(102, fs ? fs->targetService : nullptr, 1024);
  p.u8(106, validLabel ? 1 : 0);
  p.u8(108, info->clusterVolume ? 1 : 0);
  p.u8(110, isNAS ? 1 : 0);
  p.u8(111, info->bIsFSCaseSensitive ? 1 : 0);
  return send(gui, p, b, diverb::CorrTableEntry);
}

// ---- diBackQry / diBackQryResp --------------------------------------------------------

int dicuGetBackQryRequest(Sess_o* gui, diBackQryReq* q) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    q->confirms = r.u16(16);
    r.text(18, q->node, sizeof q->node, "node");
    r.text(22, q->fs, sizeof q->fs, "fs");
    q->fsID = r.u32(26);
    q->objType = r.u8(30);
    r.text(31, q->hl, sizeof q->hl, "hl");
    r.text(35, q->ll, sizeof q->ll, "ll");
    q->copyGroup = r.u32(39);
    q->mgmtClass = r.u32(43);
    r.text(47, q->owner, sizeof q->owner, "owner");
    q->objState = r.u8(51);
    q->ordering = r.u8(53);
    r.date(54, &q->pitRestDate);
    q->codePage = r.u16(61);
    q->tocSetToken = r.u32(63);
    q->groupType = r.u8(67);
    q->groupObjIdHi = r.u32(68);
    q->groupObjIdLo = r.u32(72);
    q->isZYLGroupLeader = r.u8(76) ? 1 : 0;
    q->vssType = r.u32(77);
    q->bIsNAS = r.u8(81) ? 1 : 0;
    q->backupType = r.u8(82);
    q->backupDest = r.u8(83);
    r.text(84, q->requestToken, sizeof q->requestToken, "requestToken");
    r.date(88, &q->fromDate);
    r.date(95, &q->toDate);
    q->isFromToSet = r.u8(102) ? 1 : 0;
    q->bIsFSCaseSensitive = r.u8(103) ? 1 : 0;
    q->bIsMacHfsFS = r.u8(104) ? 1 : 0;
    r.text(105, q->veBackupNode, sizeof q->veBackupNode, "veBackupNode");
    q->vmFsQryHypervisorType = r.u32(109);
  });
}

int dicuSendBackQryResp(Sess_o* gui, const diBackQryResp& e) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 220, 220);
  p.u16(12, 4);
  p.u16(14, 220);
  p.text(16, e.node, 64);
  p.text(20, e.fsName, 1024);
  p.u32(24, e.fsID);
  p.u16(28, e.type);
  p.text(30, e.hl, 1024);
  p.text(34, e.ll, 1024);
  p.u32(38, e.copyGroup);
  p.u32(42, e.mgmtClass);
  p.pair(50, e.versId);
  for (int i = 0; i < 5; ++i) p.u32(58 + 4 * i, e.restoreOrder[i]);
  p.u8(79, e.objState);
  p.date(80, e.insDate);
  p.date(87, e.expDate);
  p.date(94, e.backupDate);
  p.bin(102, e.objInfo, e.objInfoLen);
  p.pair(106, e.fileSize);
  p.u8(114, e.inexstat);
  p.date(115, e.createDate);
  p.date(122, e.lastAccessDate);
  p.date(129, e.lastModifiedDate);
  p.u8(136, e.groupType);
  p.pair(137, e.groupObjId);
  p.bin(145, e.baseObjInfo, e.baseObjInfoLen);
  for (int i = 0; i < 5; ++i) p.u32(149 + 4 * i, e.baseRestoreOrder[i]);
  p.u8(169, e.isGroupLeader);
  p.u32(170, e.fsType);
  p.text(174, e.mcName, 30);
  p.u8(178, e.tocStatus);
  p.u32(179, e.nlsMsgId);
  p.u8(183, e.bVolMountPoint);
  p.u8(188, e.backupType);
  p.u8(189, e.backupDest);
  p.text(190, e.requestToken, 1024);
  p.text(194, e.displayStr, 1024);
  p.u8(198, e.bSelected);
  p.u32(199, e.backupInfo);
  p.text(203, e.exposedName, 1024);
  p.text(208, e.realFsName, 1024);
  p.u64(212, e.vmAppProtectType);
  return send(gui, p, b, diverb::BackQryResp);
}

// ---- diArchQry / diArchQryResp, diArchDescQry / diArchDescQryResp ----------------------

int dicuGetArchQryRequest(Sess_o* gui, diArchQryReq* q) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 99);
    q->confirms = r.u16(14);
    r.text(16, q->node, sizeof q->node, "node");
    q->fsID = r.u32(20);
    q->objType = r.u8(24);
    r.text(25, q->hl, sizeof q->hl, "hl");
    r.text(29, q->ll, sizeof q->ll, "ll");
    q->copyGroup = r.u32(33);
    q->mgmtClass = r.u32(37);
    r.text(41, q->owner, sizeof q->owner, "owner");
    q->ordering = r.u8(45);
    r.date(46, &q->insDateLowerBound);
    r.date(53, &q->insDateUpperBound);
    r.date(60, &q->expDateLowerBound);
    r.date(67, &q->expDateUpperBound);
    r.text(74, q->descr, sizeof q->descr, "descr");
    q->codePage = r.u16(79);
    q->bIsFSCaseSensitive = r.u8(81) ? 1 : 0;
    q->bIsMacHfsFS = r.u8(82) ? 1 : 0;
  });
}

int dicuSendArchQryResp(Sess_o* gui, const diArchQryResp& e) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 140, 140);
  p.u16(12, 1);
  p.u32(14, e.fsID);
  p.u16(18, e.type);
  p.text(20, e.hl, 1024);
  p.text(24, e.ll, 255);
  p.u32(28, e.copyGroup);
  p.u32(32, e.mgmtClass);
  p.pair(40, e.versId);
  for (int i = 0; i < 5; ++i) p.u32(48 + 4 * i, e.restoreOrder[i]);
  p.date(69, e.insDate);
  p.date(76, e.expDate);
  p.text(83, e.descr, 255);
  p.bin(88, e.objInfo, e.objInfoLen);
  p.pair(92, e.fileSize);
  p.u8(100, e.inexstat);
  p.date(101, e.createDate);
  p.date(108, e.lastAccessDate);
  p.date(115, e.lastModifiedDate);
  p.u8(122, e.retentionInitiated);
  p.u8(123, e.objHeld);
  return send(gui, p, b, diverb::ArchQryResp);
}

int dicuGetArchDescQryRequest(Sess_o* gui, diArchDescQryReq* q) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 60);
    q->confirms = r.u16(14);
    r.text(16, q->node, sizeof q->node, "node");
    r.text(20, q->descr, sizeof q->descr, "descr");
    r.text(24, q->owner, sizeof q->owner, "owner");
    r.date(28, &q->insDateLowerBound);
    r.date(35, &q->insDateUpperBound);
    q->codePage = r.u16(42);
  });
}

int dicuSendArchDescQryResp(Sess_o* gui, uint32_t fsID, const char* descr, const char* fsName, const nfDate& insDate,
                            uint8_t descrVer, uint16_t codePage, const char* owner) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 56, 56);
  p.u16(12, 1);
  p.text(14, descr, 255);
  p.text(18, fsName, 1024);
  p.u32(22, fsID);
  p.text(26, owner, 64);
  p.date(30, insDate);
  p.u8(37, descrVer);
  p.u16(38, codePage);
  return send(gui, p, b, diverb::ArchDescQryResp);
}

// ---- diGetDirEntries / diDirEntryResp -------------------------------------------------

int dicuGetDirEntriesRequest(Sess_o* gui, diGetDirEntriesReq* q) {
  const unsigned char* v = gui->sessGetBufferP();
  return diCaught([&] {
    diReader r(v, 50);
    q->confirms = r.u16(14);
    q->dirsOnly = r.u8(28);
    q->filesOnly = r.u8(29);
    q->isWildcarded = r.u8(30);
    q->isFullyWildcarded = r.u8(31);
    q->subdirObjs = r.u8(32);
    q->funcType = r.u8(33);
    diTraceVerb(v);
    r.text(16, q->fs, sizeof q->fs, "fs");
    r.text(20, q->hl, sizeof q->hl, "hl");
    r.text(24, q->ll, sizeof q->ll, "ll");
  });
}

int dicuSendDirEntryResp(Sess_o* gui, const S_DirEntNode* entry, fileSpec_t* dir, int dirEmpty) {
  // The attributes in wire form: the 22-byte header, then the platform part.
  unsigned char info[sizeof(NetAttribHdr) + NA_DEP_LEN_THIS + 16] = {};
  AttribToNet(reinterpret_cast<NetAttribHdr*>(info), &entry->attr);
  const int dep = AttribDepToNetDep(info + sizeof(NetAttribHdr), &entry->attr.dep);
  AttribSetDepAttribSize(reinterpret_cast<NetAttribHdr*>(info), dep);
  nfDate created{}, accessed{}, modified{};
  fioAttrToNfdate(&entry->attr, &created, 2, 0);
  fioAttrToNfdate(&entry->attr, &accessed, 3, 0);
  fioAttrToNfdate(&entry->attr, &modified, 1, 0);
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 88, 88);
  p.u16(12, 1);
  p.text(14, dir ? dir->fs : nullptr, 1024);
  p.text(18, dir ? dir->hl : nullptr, 1024);
  p.text(22, entry->name, 255);
  p.u8(26, dirEmpty ? 1 : 0);
  p.bin(27, info, static_cast<unsigned>(sizeof(NetAttribHdr) + dep));
  p.u16(31, entry->attr.type);
  p.pair(33, entry->attr.size);
  p.u8(41, (entry->attr.status & ATTR_STATUS_BIND_MASK) >> ATTR_STATUS_BIND_SHIFT);
  p.u8(42, (entry->attr.status & ATTR_STATUS_SRC_MASK) >> ATTR_STATUS_SRC_SHIFT);
  p.date(43, created);
  p.date(50, accessed);
  p.date(57, modified);
  p.u32(64, entry->attr.mcNum);
  const char* path = dir ? fmGetFullPath(dir) : nullptr;
  const std::string full = std::string(path ? path : "") + entry->name;  // the name begins with its delimiter
  p.u8(68, fioIsPathVolMountPoint(full.c_str()) ? 1 : 0);
  return send(gui, p, b, diverb::DirEntryResp);
}

// ---- diObjInfoQry / diObjInfoQryResp --------------------------------------------------

int dicuGetObjInfoQryRequest(Sess_o* gui, uint16_t* confirms, unsigned char* objInfo, unsigned max) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 36);
    *confirms = r.u16(14);
    r.bin(16, objInfo, max, "objInfo");
  });
}

int dicuSendObjInfoQryResp(Sess_o* gui, const PSObjInfo& o) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 85, 85);
  p.u16(12, 0);
  p.u32(14, o.attributes);
  p.u32(18, o.eaSize);
  p.u32(22, o.aclSize);
  p.u32(26, o.allocSize);
  p.text(30, o.userName, 64);
  p.text(34, o.groupName, 64);
  p.date(38, o.changeDate);
  p.text(45, o.shortName, 255);
  p.u32(49, o.nameSpace);
  p.u8(53, o.volMountPoint);
  p.text(54, o.typeCode, 5);
  p.text(58, o.creatorCode, 5);
  p.u8(62, o.fileLock);
  p.u8(63, o.compressed);
  p.text(64, o.encryptionType, 64);
  p.u8(68, o.deduped);
  return send(gui, p, b, diverb::ObjInfoQryResp);
}

// ---- Virtual-machine queries ----------------------------------------------------------

int dicuQueryVMInfoRequest(Sess_o* gui, int* dmVerify, int* iscsi, int* isHyperV) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    *dmVerify = r.u8(16) ? 1 : 0;
    *iscsi = r.u8(17) ? 1 : 0;
    *isHyperV = r.u8(18) ? 1 : 0;
  });
}

int dicuQueryVappInfoRequest(Sess_o* gui, int* dmVerify) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    *dmVerify = r.u8(16) ? 1 : 0;
  });
}

int dicuQueryGuestInfoRequest(Sess_o* gui, char* guestName, unsigned size) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    r.text(16, guestName, size, "guestName");
  });
}

unsigned dicuVersionNumber(const char* text) {
  char digits[4] = {};
  unsigned taken = 0;
  for (unsigned i = 0; text && i < 8 && text[i] && taken < 3; ++i)
    if (text[i] != '.') digits[taken++] = text[i];
  unsigned n = 0;
  for (unsigned i = 0; i < taken && digits[i] >= '0' && digits[i] <= '9'; ++i) n = n * 10 + (digits[i] - '0');
  return n;
}

namespace {

constexpr unsigned kVmTextMax = 255;

// A text of a VM answer, cut at its limit (traced).
void vmText(diPacker& p, unsigned off, const char* text, const char* verb) {
  if (text && strlen(text) > kVmTextMax)
    TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "%s: a text is cut at %u characters: %.255s\n", verb, kVmTextMax, text);
  p.text(off, text, kVmTextMax);
}

// A text member of the VM entry, read no further than its array.
template <size_t N>
std::string vmMember(const char (&member)[N]) {
  return std::string(member, strnlen(member, N));
}

// The connection state as the GUI's byte: 1 connected.
unsigned vmConnected(const dsVmEntry_t* vm) { return vmMember(vm->viEntry.connectionState) == "connected" ? 1 : 0; }

// The catalogue text of a code as the GUI shows it (the process return code stays).
std::string vmCodeText(int rc) {
  uint16_t msg = diMapOwn(rc);
  if (msg == 0) msg = ZccRCMap::ccMap(rc);
  char* t = nullptr;
  diMsgText(&t, msg);
  std::string text = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The host version this client connects with.
const char kConnectionHostVersion[] = "5.0";

}  // namespace

int dicuQueryVMInfoResp(Sess_o* gui, dsVmEntry_t* vm, int dmVerify, int iscsi, char*, char*) {
  const char* verb = "dicuQueryVMInfoResp";
  char computer[65] = "";
  std::string errorLog;
  const char* platform = "";
  if (dmVerify) {
    TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "DmVerify is true.\n");
    psGetComputerName(computer);
    const clientOptions* o = gui ? gui->sessGetOptions() : nullptr;
    if (!o) o = optGetThreadOptionP();
    if (o) errorLog = o->errorLogName;
    TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "Executing on Linux platform.\n");
    platform = "Linux";
  }
  int iscsiRc = 0;
  if (iscsi) {
    TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "Get iSCSI initiator name and service for Windows and Linux.\n");
    TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "This is not Windows, not checking iSCSI.\n");
    iscsiRc = RC_ISCSI_NOT_HERE;
  }
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 150, 150);
  p.u16(12, 3);
  p.u16(14, 150);
  const dsViEntry_t& vi = vm->viEntry;
  vmText(p, 16, vmMember(vi.vmName).c_str(), verb);
  vmText(p, 20, vmMember(vi.vmDisplayName).c_str(), verb);
  vmText(p, 24, vmMember(vi.hypervisorHost).c_str(), verb);
  vmText(p, 28, vmMember(vi.hostAddress).c_str(), verb);
  vmText(p, 32, vmMember(vi.uuid).c_str(), verb);
  vmText(p, 36, vmMember(vi.status).c_str(), verb);
  p.u8(40, vi.changeTrackingEnabled);
  vmText(p, 41, vmMember(vi.ipAddress).c_str(), verb);
  vmText(p, 45, vmMember(vi.datacenter).c_str(), verb);
  vmText(p, 49, vmMember(vi.guestFolder).c_str(), verb);
  vmText(p, 53, vmMember(vi.guestFullName).c_str(), verb);
  vmText(p, 57, vmMember(vi.altGuestName).c_str(), verb);
  p.u8(61, vmConnected(vm));
  vmText(p, 62, vmMember(vi.guestToolsState).c_str(), verb);
  p.u32(66, dicuVersionNumber(kConnectionHostVersion));
  p.u32(70, dicuVersionNumber(vmMember(vi.hostVersion).c_str()));
  // The catalogue text of the iSCSI check's code goes only with the data mover's fields.
  std::string message;
  if (dmVerify && iscsi && iscsiRc != 0) message = vmCodeText(iscsiRc);
  vmText(p, 74, message.c_str(), verb);
  p.u32(78, static_cast<uint32_t>(vi.toolsVersion));
  if (dmVerify) {
    vmText(p, 82, errorLog.c_str(), verb);
    vmText(p, 90, computer, verb);
    vmText(p, 98, platform, verb);
    vmText(p, 106, "success", verb);
    if (iscsi) p.u32(126, static_cast<uint32_t>(iscsiRc));
  }
  if (vi.hypervResult.present) {
    p.u32(142, static_cast<uint32_t>(vi.hypervResult.rc));
    p.u32(146, static_cast<uint32_t>(vi.hypervResult.rcFallback));
  }
  return send(gui, p, b, diverb::QueryVMInfoResp);
}

int dicuQueryGuestInfoResp(Sess_o* gui, dsVmEntry_t* vm) {
  const char* verb = "dicuQueryGuestInfoResp";
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 104, 104);
  p.u16(12, 1);
  const dsViEntry_t& vi = vm->viEntry;
  p.u8(14, vi.changeTrackingEnabled);
  p.u8(15, vmConnected(vm));
  p.u32(16, dicuVersionNumber(kConnectionHostVersion));
  p.u32(20, dicuVersionNumber(vmMember(vi.hostVersion).c_str()));
  p.u32(24, static_cast<uint32_t>(vi.toolsVersion));
  vmText(p, 28, vmMember(vi.vmName).c_str(), verb);
  vmText(p, 32, vmMember(vi.vmDisplayName).c_str(), verb);
  vmText(p, 36, vmMember(vi.hypervisorHost).c_str(), verb);
  vmText(p, 40, vmMember(vi.hostAddress).c_str(), verb);
  vmText(p, 44, vmMember(vi.uuid).c_str(), verb);
  vmText(p, 48, vmMember(vi.status).c_str(), verb);
  vmText(p, 52, vmMember(vi.ipAddress).c_str(), verb);
  vmText(p, 56, vmMember(vi.datacenter).c_str(), verb);
  vmText(p, 60, vmMember(vi.guestFolder).c_str(), verb);
  vmText(p, 64, vmMember(vi.guestFullName).c_str(), verb);
  vmText(p, 68, vmMember(vi.altGuestName).c_str(), verb);
  vmText(p, 72, vmMember(vi.guestToolsState).c_str(), verb);
  TRACE_VA(TR_VMVI, trSrcFile, __LINE__, "setting Exchange info\n");
  vmText(p, 76, vmMember(vi.sqlVersion).c_str(), verb);
  vmText(p, 80, vmMember(vi.exchangeVersion).c_str(), verb);
  return send(gui, p, b, diverb::QueryGuestInfoResp);
}

int dicuQueryVappInfoResp(Sess_o* gui, char* vappInfo) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 20, 20);
  p.u16(12, 1);
  p.u16(14, 20);
  vmText(p, 16, vappInfo, "dicuQueryVappInfoResp");
  return send(gui, p, b, diverb::QueryVappInfoResp);
}

// ---- Mail-server queries --------------------------------------------------------------

int dicuGetVrnQryRequest(Sess_o* gui, diVrnQryReq* q) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 52);
    q->queryType = r.u32(14);
    q->bsubdir = r.u8(18) ? 1 : 0;
    q->bfilterlist = r.u8(19) ? 1 : 0;
    q->active = r.u8(20) ? 1 : 0;
    r.text(21, q->databaseName, sizeof q->databaseName, "databaseName");
    r.text(25, q->vrnCfgPath, sizeof q->vrnCfgPath, "vrnCfgPath");
    r.text(33, q->vrnServerName, sizeof q->vrnServerName, "vrnServerName");
    r.date(37, &q->pitDate);
  });
}

int dicuGetVrnNodeQryRequest(Sess_o* gui) {
  diTraceVerb(gui->sessGetBufferP());
  return 0;
}
