// Policy, management-class, node and access-rule query verbs of the GUI conversation.
// None of the request readers checks the verb code: the state table has dispatched on
// it.
#include <cstring>

#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/unx/fs/psrest.h"
#include "common/pol/polset.h"
#include "common/fs/fsbackupset.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

namespace {

// p must have been built over b: finish() writes the header into p's buffer and diSend() sends b.
// A verb finish() refuses is not sent, and its code is returned. The session is not flushed here.
int send(Sess_o* gui, diPacker& p, unsigned char* b, uint32_t code, unsigned extra = 0) {
  int rc = p.finish(code, extra);
  return rc != 0 ? rc : diSend(gui, b);
}

// A verb too short to hold the field counts as 0, so the two request readers using this report no
// error.
uint16_t confirmsOf(Sess_o* gui) {
  try {
    return diReader(gui->sessGetBufferP(), 16).u16(14);
  } catch (int) {
    return 0;
  }
}

}  // namespace

int dicuGetMCQryRequest(Sess_o* gui, uint16_t* confirms) {
  *confirms = confirmsOf(gui);
  return 0;
}

int dicuSendMCQryResp(Sess_o* gui, const S_mclass* mc, const char* defaultMC) {
  unsigned char* b = gui->sessGetBufferP();
  // The group fields below are written only when their group exists; the packer has zeroed the 107
  // bytes, so the rest reads as 0.
  diPacker p(b, 107, 107);
  p.u16(12, 1);
  p.text(14, mc->name, 30);
  p.text(18, mc->description, 255);
  p.u32(22, mc->number);
  // The comparison is exact, case included; a missing name on either side gives 0.
  p.u8(26, mc->name && defaultMC && strcmp(mc->name, defaultMC) == 0 ? 1 : 0);
  const S_bcg* bcg = mc->backupCG;
  const S_acg* acg = mc->archiveCG;
  // Tells a missing group from one whose values are all zero.
  p.u8(27, bcg ? 1 : 0);
  if (bcg) {
    p.text(28, bcg->name, 30);
    p.u32(32, bcg->number);
    p.u16(36, bcg->frequency);
    p.u16(38, bcg->verDataExists);
    p.u16(40, bcg->verDataDeleted);
    p.u16(42, bcg->retainExtraVers);
    p.u16(44, bcg->retainOnlyVers);
    p.u8(46, bcg->copySer);
    p.u8(47, bcg->copyMode);
    p.text(48, bcg->destination, 30);
    p.u8(52, bcg->lanFreeDest ? 1 : 0);
    p.u8(54, bcg->nativeDest ? 1 : 0);
    // The two dedup flags, at 89 and 90, lie behind both group blocks rather than inside them.
    p.u8(89, bcg->dedupData ? 1 : 0);
  }
  p.u8(55, acg ? 1 : 0);
  if (acg) {
    p.text(56, acg->name, 30);
    p.u32(60, acg->number);
    p.u16(64, acg->frequency);
    p.u32(66, acg->retainVers);
    p.u16(70, acg->byte4140);
    p.u32(72, acg->value4150);
    p.u8(76, acg->copySer);
    p.u8(77, acg->copyMode);
    p.text(78, acg->destination, 30);
    p.u8(82, acg->lanFreeDest ? 1 : 0);
    p.u8(84, acg->nativeDest ? 1 : 0);
    p.u8(90, acg->dedupData ? 1 : 0);
  }
  return send(gui, p, b, diverb::MCQryResp);
}

int dicuGetPolicyInfoQryRequest(Sess_o* gui) {
  diTraceVerb(gui->sessGetBufferP());
  return 0;
}

int dicuSendPolicyInfoQryResp(Sess_o* gui, const char* domain, const char* activePolicy, const nfDate& activation,
                              const char* defaultMC) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 49, 49);
  p.u16(12, 1);
  p.text(14, domain, 30);
  p.text(18, activePolicy, 30);
  // The date takes bytes 22 to 28, so the next descriptor sits at the odd offset 29; the fields
  // are packed without padding.
  p.date(22, activation);
  p.text(29, defaultMC, 30);
  return send(gui, p, b, diverb::PolicyInfoQryResp);
}

int dicuGetNodeAccessQryRequest(Sess_o* gui) {
  diTraceVerb(gui->sessGetBufferP());
  return 0;
}

int dicuSendNodeAccessQryResp(Sess_o* gui, const char* node, const char* user, const char* fileSpace,
                              const char* dirName, const char* fileName, const char* type, uint32_t ruleNum) {
  unsigned char* b = gui->sessGetBufferP();
  // This answer has no 16-bit 1 at offset 12: the first descriptor takes that place. Texts at
  // their full limits take 2 * (64 + 64 + 4 * 1024) = 8448 bytes, and finish() decides whether the
  // verb still fits.
  diPacker p(b, 56, 56);
  p.text(12, node, 64);
  p.text(16, user, 64);
  p.text(20, fileSpace, 1024);
  p.text(24, dirName, 1024);
  p.text(28, fileName, 1024);
  p.text(32, type, 1024);
  p.u32(36, ruleNum);
  return send(gui, p, b, diverb::NodeAccessQryResp);
}

int dicuGetQryAuthNodesRequest(Sess_o* gui, uint16_t* confirms) {
  *confirms = confirmsOf(gui);
  return 0;
}

int dicuSendQryAuthNodesResp(Sess_o* gui, const char* nodeName) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 34, 34);
  p.u16(12, 1);
  p.text(14, nodeName, 64);
  return send(gui, p, b, diverb::QryAuthNodesResp);
}

int dicuGetQryNodesRequest(Sess_o* gui, uint16_t* confirms, char* nodeName, unsigned nodeNameSize,
                           uint8_t* nodeType) {
  // A field check that throws becomes the return code. Outputs are filled in order, so after a
  // failure confirms may be set while nodeType is not.
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 37);
    *confirms = r.u16(14);
    r.text(16, nodeName, nodeNameSize, "nodeName");
    *nodeType = r.u8(20);
  });
}

int dicuSendQryNodesResp(Sess_o* gui, const char* nodeName, uint8_t nodeType, const char* platform,
                         const char* policyDomain, uint32_t daysSinceLastAccess, uint32_t daysSincePasswordSet,
                         uint8_t locked) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 52, 52);
  p.u16(12, 1);
  p.text(14, nodeName, 64);
  p.u8(18, nodeType);
  p.text(19, platform, 64);
  p.text(23, policyDomain, 64);
  p.u32(27, daysSinceLastAccess);
  p.u32(31, daysSincePasswordSet);
  p.u8(35, locked);
  return send(gui, p, b, diverb::QryNodesResp);
}

// ---- Remote operations -----------------------------------------------------------------

int dicuGetRemoteOpQryRequest(Sess_o* gui) {
  diTraceVerb(gui->sessGetBufferP());
  return 0;
}

int dicuSendRemoteOpQryResp(Sess_o* gui, uint32_t processID, const nfDate& startTime, const uint8_t* token,
                            uint8_t moverType, uint8_t operationType, const fileSpec_t* source,
                            const fileSpec_t* destination, uint32_t elapsed, uint64_t bytesMoved,
                            uint64_t totalBytes, const char* nodeName, uint8_t status, uint8_t percent,
                            const char* initiatingAdmin, uint8_t valuesToIgnore) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 102, 102);
  p.u16(12, 1);
  p.u32(14, processID);
  p.date(18, startTime);
  // The token with its length byte; a length past the token's 32 bytes is cut there.
  const unsigned tokenLen = token ? (token[0] < 32 ? token[0] + 1u : 32u) : 0u;
  // The first token byte counts those behind it: 8 sends 9 bytes, 31 sends 32, and 40 is cut to
  // 32. A null token gives 0 and leaves the descriptor empty.
  p.bin(25, token, tokenLen);
  p.u8(29, moverType);
  p.u8(30, operationType);
  // A missing source or destination sends its three names as empty fields. At their full limits
  // the six names take 2 * 2 * (1024 + 6000 + 512) = 30144 bytes; a verb past the packer's limit
  // is refused whole, not cut.
  p.text(31, source ? source->fs : nullptr, 1024);
  p.text(35, source ? source->hl : nullptr, 6000);
  p.text(39, source ? source->ll : nullptr, 512);
  p.text(43, destination ? destination->fs : nullptr, 1024);
  p.text(47, destination ? destination->hl : nullptr, 6000);
  p.text(51, destination ? destination->ll : nullptr, 512);
  p.u32(55, elapsed);
  p.pair(59, bytesMoved);
  p.pair(67, totalBytes);
  p.text(75, nodeName, 64);
  p.u8(79, status);
  p.u8(80, percent);
  p.text(81, initiatingAdmin, 64);
  p.u8(85, valuesToIgnore);
  return send(gui, p, b, diverb::RemoteOpQryResp);
}

int dicuGetRemoteOpProgressRequest(Sess_o* gui, uint8_t* token, unsigned tokenSize, uint8_t* moverType,
                                   uint8_t* operationType) {
  // Wiped before the read, so a token shorter than the buffer is not followed by bytes of an
  // earlier one.
  encWipe(token, tokenSize);
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 36);
    r.bin(14, token, tokenSize, "procToken");
    *moverType = r.u8(18);
    *operationType = r.u8(19);
  });
}

// ---- Access rules and file-space deletion -----------------------------------------------

int dicuGetSetNodeAccess(const unsigned char* verb, diSetNodeAccessReq* q) {
  // Each limit is the sizeof of a member of q, which holds only while these members are arrays:
  // for a pointer it would be the pointer's own size. q may be partly filled when the result is
  // not 0.
  return diCaught([&] {
    diReader r(verb, 60);
    r.text(12, q->node, sizeof q->node, "node");
    r.text(16, q->user, sizeof q->user, "user");
    r.text(20, q->fileSpace, sizeof q->fileSpace, "fileSpace");
    r.text(24, q->dirName, sizeof q->dirName, "dirName");
    r.text(28, q->fileName, sizeof q->fileName, "fileName");
    r.text(32, q->type, sizeof q->type, "type");
    q->ruleNum = r.u32(36);
    q->function = r.u32(40);
  });
}

int dicuSendSetNodeAccessCheck(Sess_o* gui, int resultCode) {
  // Built beside the session's buffer, which holds the next request already.
  unsigned char b[32];
  // The three-argument packer bounds appended data by DI_VERB_MAX, not by these 32 bytes; a
  // variable field added here needs the constructor that takes a limit.
  diPacker p(b, 32, 32);
  // The result is a 32-bit value at 12 here, so a negative code keeps its full bit pattern.
  p.u32(12, static_cast<uint32_t>(resultCode));
  int rc = p.finish(diverb::SetNodeAccessCheck);
  // Flushed at once, unlike the answers that go through send().
  if (rc == 0) rc = diSendFlush(gui, b);
  return rc;
}

int dicuGetFSDelete(const unsigned char* verb, diFSDeleteReq* q) {
  return diCaught([&] {
    diReader r(verb, 40);
    q->fsID = r.u32(14);
    q->repository = r.u8(18);
    r.text(19, q->nodeName, sizeof q->nodeName, "nodeName");
    q->bIsNAS = r.u8(23);
  });
}

// ---- File-system queries ---------------------------------------------------------------

// 136 for a verb too short to hold the type: it would be read from the bytes an earlier
// verb left in the buffer.
int dicuQueryFSRequest(Sess_o* gui, unsigned short* fsType) {
  diTraceVerb(gui->sessGetBufferP());
  return diCaught([&] {
    *fsType = diReader(gui->sessGetBufferP(), 16).u16(14);
  });
}

int dicuSendQueryFSResp(Sess_o* gui, const char* fsName, const char* fsType, short zorFSType, short typeOfVolume) {
  constexpr unsigned kNameMax = 255, kTypeMax = 32;
  if (fsName && strlen(fsName) > kNameMax)
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendQueryFSResp: the name is cut at %u characters: %.255s\n",
             kNameMax, fsName);
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 26, 26);
  p.u16(12, 1);
  p.text(14, fsName, kNameMax);
  p.text(18, fsType, kTypeMax);
  // A negative value goes out as its 16-bit pattern: -1 becomes 0xFFFF.
  p.u16(22, static_cast<uint16_t>(zorFSType));
  p.u16(24, static_cast<uint16_t>(typeOfVolume));
  // The total counts the fixed part as 27 bytes: one zero byte follows the data.
  return send(gui, p, b, diverb::QueryFSResp, 1);
}

int dicuQueryFSInfoRequest(Sess_o* gui, char* fsName, unsigned size) {
  diTraceVerb(gui->sessGetBufferP());
  return diCaught([&] {
    // The name's descriptor is the last fixed field, 14 to 17, so the data area begins at 18. size
    // counts the terminator.
    diReader(gui->sessGetBufferP(), 18).text(14, fsName, size, "fsName");
  });
}

// ---- Backup sets -------------------------------------------------------------------------

int dicuGetObjSetDescQryRequest(Sess_o* gui, diObjSetDescQryReq* q) {
  // Keeps the verdict on the set file while the remaining fields are read, so q is complete even
  // when that verdict is not 0. A later field outside the verb takes precedence: the catch returns
  // its code instead.
  int checked = 0;
  try {
    diReader r(gui->sessGetBufferP(), 67);
    q->confirms = r.u16(14);
    r.text(16, q->node, sizeof q->node, "node");
    r.text(20, q->descr, sizeof q->descr, "descr");
    r.text(24, q->objsetLocation, sizeof q->objsetLocation, "objsetLocation");
    q->nodeType = r.u16(28);
    q->deviceType = r.u8(30);
    // The file is looked at only for a non-empty location with device type 1; other requests keep
    // the verdict 0.
    if (q->objsetLocation[0] && q->deviceType == 1) {
      // The platform's access check first; where it is not supported (126) existence
      // decides.
      fileSpec_t* setFile = fmNewFileSpec(q->objsetLocation, "", "");
      const int access = fioCheckObjAccess(setFile);
      // Released before the result is judged, so neither branch below has to do it.
      if (setFile) fmDeleteFileSpec(setFile);
      if (access != RC_FIO_NOT_DIR) {
        checked = 935;  // the platform refused the set file
      } else {
        int exists = 0;
        if (fioFileExists(q->objsetLocation, &exists)) checked = exists == 0 ? 0 : 42;
        else checked = 104;
      }
    }
    q->queryType = r.u8(31);
    r.text(32, q->owner, sizeof q->owner, "owner");
    r.date(36, &q->insDateLowerBound);
    r.date(43, &q->insDateUpperBound);
  } catch (int code) {
    return code;
  }
  return checked;
}

int dicuSendObjSetDescQryResp(Sess_o* gui, uint32_t fsID, const char* descr, const char* fsName, const nfDate& insDate,
                              uint8_t descrVer) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 55, 55);
  p.u16(12, 1);
  p.text(14, descr, 255);
  p.text(18, fsName, 1024);
  // Bytes 26 to 29, between this number and the date, are not set and stay zero.
  p.u32(22, fsID);
  p.date(30, insDate);
  p.u8(37, descrVer);
  return send(gui, p, b, diverb::ObjSetDescQryResp);
}

int dicuGetObjSetQryRequest(Sess_o* gui, diObjSetQryReq* q) {
  return diCaught([&] {
    diReader r(gui->sessGetBufferP(), 86);
    q->confirms = r.u16(14);
    r.text(16, q->node, sizeof q->node, "node");
    r.text(20, q->owner, sizeof q->owner, "owner");
    r.text(24, q->descr, sizeof q->descr, "descr");
    r.text(28, q->objsetLocation, sizeof q->objsetLocation, "objsetLocation");
    q->deviceType = r.u8(32);
    r.text(33, q->objectSetName, sizeof q->objectSetName, "objectSetName");
    q->nodeType = r.u16(37);
    q->objectSetType = r.u8(39);
    // Four dates of 7 bytes follow one another at 40, 47, 54 and 61 and end at 67, just before the
    // data type at 68.
    r.date(40, &q->insDateLowerBound);
    r.date(47, &q->insDateUpperBound);
    r.date(54, &q->expDateLowerBound);
    r.date(61, &q->expDateUpperBound);
    q->objectSetDataType = r.u8(68);
    q->tocReqd = r.u8(69);
  });
}

int dicuSendObjSetQryResp(Sess_o* gui, const backupSetDesc_t& s, const char* owner, uint8_t protocol) {
  // strlen() below needs a real string, so a null list becomes an empty one.
  const char* fsList = s.fsList ? s.fsList : "";
  const char* nodeList = s.nodeList ? s.nodeList : "";
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 94, 94);
  p.u16(12, 1);
  p.text(14, s.name, 54);
  p.u8(18, s.setType);
  p.u8(19, s.tocExists);
  // The limit is the list's own length in bytes, so the character limit does not cut it; a list
  // too long for the verb makes finish() refuse the whole answer.
  p.text(20, fsList, static_cast<unsigned>(strlen(fsList)));
  p.text(24, s.command, 1500);
  p.text(28, s.langAttr, 256);
  p.u32(32, s.retention);
  p.u8(36, s.dataType);
  p.date(37, s.insDate);
  p.pair(44, s.tocObjId);
  p.pair(52, s.baseObjId);
  p.text(60, nodeList, static_cast<unsigned>(strlen(nodeList)));
  p.u8(64, s.baseDataType);
  p.text(65, owner, 64);
  p.text(69, s.serverName, 64);
  p.text(73, s.description, 255);
  p.u8(77, protocol);
  return send(gui, p, b, diverb::ObjSetQryResp);
}

// ---- Snapshot-writer, capacity, drive and mail-server answers -----------------------------

int dicuSendCRemovableResp(Sess_o* gui, const char* driveLetter) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 18, 18);
  p.u16(12, 1);
  p.text(14, driveLetter, 4);
  // One zero byte follows the data: "C:" takes 4 bytes, so the verb is 18 + 4 + 1 = 23 bytes long.
  return send(gui, p, b, diverb::CRemovableDrQryResp, 1);
}

int dicuSendVSSQryManagedCapacityResp(Sess_o* gui, const vssQueryManagedCapacity_t* v) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 28, 28);
  p.u16(12, 1);
  // The same 28 as the packer's base, at the offset where a FromDataOffset reader looks for it;
  // change them together.
  p.u16(14, 28);
  // A null v still sends an answer, with an empty name and a capacity of 0.
  p.text(16, v ? v->volumeName : nullptr, 255);
  p.pair(20, v ? v->capacity : 0);
  return send(gui, p, b, diverb::VSSQryManagedCapacityResp);
}

int dicuSendVSSQryResp(Sess_o* gui, const char* name, uint32_t nlsMsgId) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 38, 38);
  p.u16(12, 1);
  p.text(14, name, 255);
  p.u32(18, nlsMsgId);
  return send(gui, p, b, diverb::VSSQryResp);
}

int dicuSendVSSQryComponentsResp(Sess_o* gui, const vssQuery_t* c) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 45, 45);
  p.u16(12, 1);
  p.u16(14, 45);
  // Without a component the answer still goes out, with the fixed fields from 16 on left zero.
  if (c) {
    p.u8(16, c->usage);
    p.text(17, c->writerName, 255);
    p.text(21, c->componentName, 255);
    p.text(25, c->componentCaption, 255);
    p.text(29, c->componentLogicalPath, 255);
    p.text(33, c->componentFullPath, 255);
    p.u8(37, c->isWriter);
    p.u8(38, c->isSelectable);
    p.u32(39, c->request);
    p.u8(43, c->level);
    p.u8(44, c->isDisplayable);
  }
  return send(gui, p, b, diverb::VSSQryComponentsResp);
}

int dicuSendVrnQryResp(Sess_o* gui, const diVrnQryResp& r) {
  // Bytes copied from qryRespData when it is set; the caller's block must be at least this long.
  constexpr unsigned kBackupData = 3064;
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 106, 106);
  p.u16(12, 1);
  const uint32_t t = r.queryType;
  p.u32(14, t);
  // The three groups do not overlap: 1 and 8 are server, 3 to 5 and 9 to 12 data, 6 and 7 names.
  // They decide which fields are filled; the others stay zero.
  const bool server = t == 1 || t == 8, data = (t >= 3 && t <= 5) || (t >= 9 && t <= 12), names = t == 6 || t == 7;
  if (!server && !data && !names) {
    // Type 2 is in no group and is answered without a trace; a value such as 0 or 13 is traced.
    if (t != 2)
      TRACE_VA(TR_VRN, trSrcFile, __LINE__, "dicuSendVrnQryResp() Exit. Invalid query typequeryType = %d\n",
               static_cast<int>(t));
    // An unknown type is answered too, with just the word at 12 and the type filled in.
    return send(gui, p, b, diverb::QueryDataBaseResp);
  }
  if (server || data) {
    p.text(18, r.databaseName, 1279);
    p.date(22, r.lastBackupDate);
    p.pair(29, r.size);
    p.u8(37, r.active);
    p.u16(38, r.logged);
    p.text(40, r.databaseTitle, 255);
    p.u8(68, r.isDir);
  }
  if (server || names) p.text(44, r.serverName, 255);
  if (server) {
    p.text(48, r.serverBuild, 255);
    p.u16(52, r.serverLevel);
    p.u16(54, r.serverLogged);
    p.u8(73, r.orxEnabled);
    // Offset 74 is also used by the data branch below; a type is never in both groups, so it is
    // written once at most.
    p.text(74, r.orxDatabaseName, 255);
    p.text(78, r.orxInstanceName, 255);
    if (t == 8) {
      p.text(82, r.orxClassName, 255);
      p.text(86, r.orxGroupName, 255);
    }
  }
  if (data) {
    p.bin(64, r.qryRespData, r.qryRespData ? kBackupData : 0);
    p.text(69, r.mcName, 30);
    if (t >= 9) {
      p.text(74, r.orxDatabaseName, 255);
      p.text(82, r.orxClassName, 255);
      p.text(86, r.orxGroupName, 255);
    }
    p.u32(90, r.backupInfo);
  }
  return send(gui, p, b, diverb::QueryDataBaseResp);
}

int dicuSendVrnNodeQryResp(Sess_o* gui, const char* nodeName, const char* serverName, const char* cfgPath) {
  // Passing null for %s is undefined, so missing names are traced as empty.
  TRACE_VA(TR_VRN, trSrcFile, __LINE__, "vrn node '%s' server '%s' configuration '%s'\n", nodeName ? nodeName : "",
           serverName ? serverName : "", cfgPath ? cfgPath : "");
  unsigned char* b = gui->sessGetBufferP();
  // The descriptors end at 25; bytes 26 to 45 are sent as zero.
  diPacker p(b, 46, 46);
  p.u16(12, 1);
  p.text(14, nodeName, 255);
  p.text(18, serverName, 255);
  p.text(22, cfgPath, 1279);
  return send(gui, p, b, diverb::QueryVrnNodesResp);
}
