// The backup-set verbs of the in-process server's codec: the volume prompts, the records
// of a set as a volume carries them, and the query and restore requests with their
// replies.  Every fixed field is read through the bounded cursor of the verb's own
// length; a text goes through a work area of its field's largest size.
#include <cstring>
#include <memory>
#include <new>

#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "common/vs/server/vscu.h"

namespace {

constexpr unsigned char kUnicodeMark[2] = {0xFF, 0xFE};

// The fixed part must be inside the verb before its variable area is used.
void needFixed(const unsigned char* verb, unsigned fixed) {
  if (GetVerbLen(verb) < fixed) throw static_cast<int>(RC_PROTOCOL);
}

// A text field of at most size - 1 characters into out.
void text(uint8_t kind, const unsigned char* verb, unsigned vcharOff, unsigned fixed, char* out, unsigned size,
          int unicode, const char* name) {
  vbFields f(verb);
  const unsigned char* vc = f.vchar(vcharOff);
  needFixed(verb, fixed);
  out[0] = '\0';
  vscuExtractVcharFunc(kind, verb, vc, verb + fixed, out, size, static_cast<uint8_t>(VS_CODESET), 0,
                       static_cast<unsigned char>(unicode), name, trSrcFile, __LINE__);
}

// The same into a string, through a work area of max + 1 bytes.
void text(uint8_t kind, const unsigned char* verb, unsigned vcharOff, unsigned fixed, unsigned max, int unicode,
          std::string* out, const char* name) {
  std::unique_ptr<char[]> work(new (std::nothrow) char[max + 1]);
  if (!work) throw static_cast<int>(RC_NO_MEMORY);
  text(kind, verb, vcharOff, fixed, work.get(), max + 1, unicode, name);
  *out = work.get();
}

// An optional text output: decoded into a scratch area when the caller gave none.
void optText(uint8_t kind, const unsigned char* verb, unsigned vcharOff, unsigned fixed, char* out, unsigned size,
             unsigned max, bool wildcard, const char* name) {
  std::unique_ptr<char[]> scratch;
  if (!out || size == 0) {
    scratch.reset(new (std::nothrow) char[max + 1]);
    if (!scratch) throw static_cast<int>(RC_NO_MEMORY);
    out = scratch.get();
    size = max + 1;
  } else if (size > max + 1) {
    size = max + 1;
  }
  text(kind, verb, vcharOff, fixed, out, size, 0, name);
  if (wildcard) cuDecode(out);
}

// Inserts a text at data + *used and sets its descriptor (an empty text leaves it zero).
int putText(unsigned char* verb, unsigned vcharOff, unsigned fixed, unsigned* used, const char* value, uint8_t kind,
            int unicode, unsigned max) {
  if (!value || !*value) return 0;
  const size_t n = strlen(value);
  if (n > max) return RC_PROTOCOL;
  std::unique_ptr<char[]> work(new (std::nothrow) char[n + 1]);
  if (!work) return RC_NO_MEMORY;
  memcpy(work.get(), value, n + 1);
  unsigned long len = 0;
  int rc = cuInsertVerb(kind, NOENCODE, work.get(), reinterpret_cast<char*>(verb + fixed + *used), &len, 0,
                        static_cast<unsigned char>(unicode), static_cast<unsigned char>(VS_CODESET));
  if (rc != 0) return rc;
  SetVchar(verb + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  return 0;
}

// The verb at hand when it carries code, else null.
const unsigned char* request(ZccVirtualServerSession* sess, unsigned code) {
  DFccBuffer* b = sess ? sess->getSessionBufferObject() : nullptr;
  const unsigned char* v = b ? b->base : nullptr;
  return v && vscuVerbCode(v) == code ? v : nullptr;
}

// The next verb from the client, one CRC verb before it skipped: 0 and the verb, or the
// receive's code (nothing held).
int receiveReply(ZccVirtualServerSession* sess, unsigned char** out) {
  *out = nullptr;
  for (int round = 0; round < 2; ++round) {
    unsigned char* v = nullptr;
    int rc = sess->sessRecvVerb(&v);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Rc from sessRecv() = %d\n", rc);
      if (v) sess->returnSessionBuffer(v);
      return rc;
    }
    sess->clearCurRecvBufferP(v);
    *out = v;
    if (vscuVerbCode(v) != VB_CRC || round == 1) return 0;
    sess->returnSessionBuffer(v);
    *out = nullptr;
  }
  return 0;
}

void date(nfDate* d, const vbFields& f, unsigned off) { memcpy(d, f.date(off), sizeof *d); }

}  // namespace

// ---- Volume prompts -------------------------------------------------------------

int ZccVirtualServerCU::vscuSendConfirmRequest(ZccVirtualServerSession* sess) {
  unsigned char* v = sess->getSessionBuffer();
  if (!v) return RC_SESSION_GONE;
  SetVerbHdr(v, VB_Confirm, VB_SHORT_HDR_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendConfirmRequest: Sending a Confirm\n");
  return sess->sessSendVerb(v);
}

int ZccVirtualServerCU::vscuGetConfirmNumResponse(ZccVirtualServerSession* sess, int& accepted) {
  accepted = 0;
  unsigned char* v = nullptr;
  if (int rc = receiveReply(sess, &v)) return rc;
  int rc = 0;
  if (vscuVerbCode(v) != VB_ConfirmRespNum) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "vscuGetConfirmNumResponse: Out of sequence verb received: %X\n",
                 vscuVerbCode(v));
    rc = RC_PROTOCOL;
  } else {
    try {
      accepted = vbFields(v).u8(4) == 2 ? 0 : 1;
    } catch (int caught) {
      rc = caught;
    }
  }
  sess->returnSessionBuffer(v);
  return rc;
}

int ZccVirtualServerCU::vscuSendGetVolumeInfoRequest(ZccVirtualServerSession* sess, uint8_t volumeOrder,
                                                     uint8_t volumeNumber) {
  unsigned char* v = sess->getSessionBuffer();
  if (!v) return RC_PROTOCOL;
  memset(v, 0, VS_GETVOLUMEINFO_LEN);
  v[12] = 1;
  v[13] = volumeOrder;
  v[14] = volumeNumber;
  SetVerbHdrExt(v, VB_GetVolumeInfo, VS_GETVOLUMEINFO_LEN);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendGetVolumeInfoRequest: order %u, volume %u\n", volumeOrder,
           volumeNumber);
  return sess->sessSendVerb(v);
}

int ZccVirtualServerCU::vscuGetGetVolumeInfoResp(ZccVirtualServerSession* sess, pvrDeviceClass_t& devClass,
                                                 unsigned char format[16], char* name, unsigned nameSize) {
  unsigned char* v = nullptr;
  if (int rc = receiveReply(sess, &v)) return rc;
  int rc = 0;
  if (vscuVerbCode(v) != VB_GetVolumeInfoResp) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "vscuGetGetVolumeInfoResp: Out of sequence verb received: %X\n",
                 vscuVerbCode(v));
    rc = RC_PROTOCOL;
  } else {
    try {
      vbFields f(v);
      devClass = f.u8(13) == 2 ? pvrClassTape : pvrClassFile;
      needFixed(v, VS_GETVOLUMEINFORESP_FIXED);
      memset(format, 0, 16);
      cuVchar2MemFunc(v, f.vchar(18), v + VS_GETVOLUMEINFORESP_FIXED, format, 16, "recSpecs", trSrcFile, __LINE__);
      text(11, v, 14, VS_GETVOLUMEINFORESP_FIXED, name, nameSize, 0, "volumeName");
      if (!name[0]) rc = RC_USER_QUIT;
    } catch (int caught) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetGetVolumeInfoResp: caught %d\n", caught);
      rc = caught;
    }
  }
  sess->returnSessionBuffer(v);
  return rc;
}

// ---- Records of a set ----------------------------------------------------------

int ZccVirtualServerCU::vscuGetObjectSetInsNorm(const unsigned char* r, ObjectSetInsNormData& out) {
  try {
    vbFields f(r);
    out.version = f.u8(12);
    text(13, r, 13, VS_OBJECTSETINSNORM_FIXED, 64, 0, &out.nodeName, "nodeName");
    out.protocol = f.u8(82);
    out.dataType = f.u8(83);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectSetInsNorm: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectInsNorm(const unsigned char* r, ObjectInsNormData& out) {
  try {
    vbFields f(r);
    out.version = f.u8(12);
    out.objType = f.u8(35);
    out.codepage = f.u16(118);
    const int uni = out.unicode() ? 1 : 0;
    text(13, r, 14, VS_OBJECTINSNORM_FIXED, 64, uni, &out.nodeName, "nodeName");
    text(5, r, 26, VS_OBJECTINSNORM_FIXED, 1024, uni, &out.fsName, "fsName");
    if (out.objType != VS_OBJTYPE_FILESPACE) {
      text(1, r, 36, VS_OBJECTINSNORM_FIXED, 1024, uni, &out.hl, "hl");
      text(2, r, 40, VS_OBJECTINSNORM_FIXED, 255, uni, &out.ll, "ll");
      text(8, r, 52, VS_OBJECTINSNORM_FIXED, 64, uni, &out.owner, "owner");
    }
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectInsNorm: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetTOC(const unsigned char* r, ObjectSetTOCData& o) {
  try {
    vbFields f(r);
    needFixed(r, VS_OBJECTSETTOC_FIXED);
    // Unicode: the last two bytes of the file-space name and the two seven before its end
    // are FF FE (the tag of a Unicode text).
    const unsigned char* vc = f.vchar(26);
    if (!cuIsValidVcharFunc(r, vc, r + VS_OBJECTSETTOC_FIXED, trSrcFile, __LINE__))
      throw static_cast<int>(RC_PROTOCOL);
    const unsigned off = GetTwo(vc), len = GetTwo(vc + 2);
    const unsigned char* fs = r + VS_OBJECTSETTOC_FIXED + off;
    // A text shorter than the tag cannot carry it: the second pair would be another
    // field's bytes and could mark a plain text Unicode.
    o.unicode = len >= 7 && memcmp(fs + len - 2, kUnicodeMark, 2) == 0 && memcmp(fs + len - 7, kUnicodeMark, 2) == 0;
    o.entryType = f.u8(13);
    text(13, r, 14, VS_OBJECTSETTOC_FIXED, 64, o.unicode, &o.nodeName, "nodeName");
    text(11, r, 18, VS_OBJECTSETTOC_FIXED, 64, o.unicode, &o.platform, "platform");
    text(11, r, 22, VS_OBJECTSETTOC_FIXED, 64, o.unicode, &o.domainName, "domainName");
    text(5, r, 26, VS_OBJECTSETTOC_FIXED, 1024, o.unicode, &o.fsName, "fsName");
    text(11, r, 30, VS_OBJECTSETTOC_FIXED, 64, o.unicode, &o.fsType, "fsType");
    o.volumeID = f.u32(34);
    o.dirDelim = f.u8(42);
    o.objType = f.u8(43);
    text(1, r, 44, VS_OBJECTSETTOC_FIXED, 6000, o.unicode, &o.hl, "hl");
    text(2, r, 48, VS_OBJECTSETTOC_FIXED, 512, o.unicode, &o.ll, "ll");
    date(&o.backStartDate, f, 56);
    date(&o.backCompleteDate, f, 63);
    o.occupancyHi = f.u32(70);
    o.occupancyLo = f.u32(74);
    o.capacityHi = f.u32(78);
    o.capacityLo = f.u32(82);
    date(&o.insertDate, f, 86);
    o.objIdHi = f.u32(93);
    o.objIdLo = f.u32(97);
    o.seqNoHi = f.u32(101);
    o.seqNoLo = f.u32(105);
    o.offsetHi = f.u32(109);
    o.offsetLo = f.u32(113);
    o.groupType = f.u8(117);
    o.groupObjIdHi = f.u32(118);
    o.groupObjIdLo = f.u32(122);
    text(11, r, 130, VS_OBJECTSETTOC_FIXED, 64, o.unicode, &o.copyGroupName, "copyGroupName");
    text(11, r, 134, VS_OBJECTSETTOC_FIXED, 64, o.unicode, &o.mgmtClassName, "mgmtClassName");
    o.sizeEstimateHi = f.u32(138);
    o.sizeEstimateLo = f.u32(142);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectSetTOC: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetTOCIndex(const unsigned char* r, ObjectSetTOCIndexData& o) {
  try {
    vbFields f(r);
    o.tocIndexHi = f.u32(12);
    o.tocIndexLo = f.u32(16);
  } catch (int rc) {
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetMTOC(const unsigned char* r, ObjectSetMTOCData& o) {
  try {
    vbFields f(r);
    text(13, r, 17, VS_OBJECTSETMTOC_FIXED, 64, 0, &o.nodeName, "nodeName");
    o.dataType = f.u8(51);
    o.objectSetVolIdx = f.u32(61);
    o.objSetTocVolIdx = f.u32(69);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectSetMTOC: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetMTOCIndex(const unsigned char* r, ObjectSetMTOCIndexData& o) {
  try {
    vbFields f(r);
    o.mtocIndexHi = f.u32(12);
    o.mtocIndexLo = f.u32(16);
  } catch (int rc) {
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetFramedData(const unsigned char* r, FramedDataData& o) {
  try {
    vbFields f(r);
    o.objIdHi = f.u32(23);
    o.objIdLo = f.u32(27);
  } catch (int rc) {
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetEndFramedData(const unsigned char* r, EndFramedDataData& o) {
  try {
    vbFields f(r);
    o.objIdHi = f.u32(24);
    o.objIdLo = f.u32(28);
  } catch (int rc) {
    return rc;
  }
  return 0;
}

// ---- Requests ------------------------------------------------------------------

int ZccVirtualServerCU::vscuGetObjectDescQryRequest(ZccVirtualServerSession* sess, char* node, unsigned nodeSize,
                                                    uint8_t* objectSetType) {
  const unsigned char* v = request(sess, VS_VB_ObjectDescQry);
  if (!v) return RC_PROTOCOL;
  try {
    vbFields f(v);
    optText(13, v, 5, VS_OBJECTDESCQRY_FIXED, node, nodeSize, 64, false, "node");
    if (objectSetType) *objectSetType = f.u8(31);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectDescQryRequest: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetQueryRequest(ZccVirtualServerSession* sess, char* node, unsigned nodeSize,
                                                     char* owner, unsigned ownerSize, char* setName,
                                                     unsigned setNameSize, char* descr, unsigned descrSize,
                                                     uint8_t* objectSetType, uint8_t* objectSetDataType,
                                                     uint8_t* tocReqd) {
  const unsigned char* v = request(sess, VS_VB_ObjectSetQuery);
  if (!v) return RC_PROTOCOL;
  try {
    vbFields f(v);
    optText(13, v, 13, VS_OBJECTSETQUERY_FIXED, node, nodeSize, 64, false, "node");
    optText(13, v, 17, VS_OBJECTSETQUERY_FIXED, owner, ownerSize, 64, false, "owner");
    optText(13, v, 21, VS_OBJECTSETQUERY_FIXED, setName, setNameSize, 54, false, "objectSetName");
    if (objectSetType) *objectSetType = f.u8(25);
    optText(13, v, 26, VS_OBJECTSETQUERY_FIXED, descr, descrSize, 255, false, "descr");
    if (objectSetDataType) *objectSetDataType = f.u8(58);
    if (tocReqd) *tocReqd = f.u8(59);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectSetQueryRequest: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetContentsQueryRequest(ZccVirtualServerSession* sess, vsContentsQuery_t& o) {
  const unsigned char* v = request(sess, VS_VB_ObjectSetContentsQuery);
  if (!v) return RC_PROTOCOL;
  try {
    vbFields f(v);
    const unsigned fx = VS_OBJECTSETCONTENTSQUERY_FIXED;
    optText(13, v, 13, fx, o.setNode, sizeof o.setNode, 64, false, "setNode");
    optText(13, v, 17, fx, o.setOwner, sizeof o.setOwner, 64, false, "setOwner");
    // A set of local volumes is named by its location here (the client's contents query
    // of a local set), which is longer than a server set's 54 characters; the name is
    // not used by this server.
    optText(13, v, 21, fx, o.objectSetName, sizeof o.objectSetName, 8192, false, "objectSetName");
    o.objectSetType = f.u8(25);
    optText(13, v, 26, fx, o.node, sizeof o.node, 64, false, "node");
    optText(13, v, 30, fx, o.owner, sizeof o.owner, 64, false, "owner");
    o.objType = f.u8(34);
    optText(5, v, 35, fx, o.fsName, sizeof o.fsName, 1024, true, "fsName");
    optText(1, v, 39, fx, o.hl, sizeof o.hl, 6000, true, "hl");
    optText(2, v, 43, fx, o.ll, sizeof o.ll, 512, true, "ll");
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectSetContentsQueryRequest: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectSetFsQueryRequest(ZccVirtualServerSession* sess, char* node, unsigned nodeSize,
                                                       char* fsName, unsigned fsNameSize, char* objSetName,
                                                       unsigned objSetNameSize, uint8_t* volType, uint8_t* dataType,
                                                       int* tagged) {
  const unsigned char* v = request(sess, VS_VB_FSObjectSetQry);
  if (!v) return RC_PROTOCOL;
  if (tagged) *tagged = 0;
  try {
    vbFields f(v);
    optText(13, v, 4, VS_FSOBJECTSETQRY_FIXED, node, nodeSize, 64, false, "node");
    optText(5, v, 8, VS_FSOBJECTSETQRY_FIXED, fsName, fsNameSize, 1024, true, "fsName");
    optText(5, v, 12, VS_FSOBJECTSETQRY_FIXED, objSetName, objSetNameSize, 8192, false, "objSetName");
    if (volType) *volType = f.u8(16);
    if (dataType) *dataType = f.u8(17);
    if (TR_VERBINFO) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "FSQuery Node       : %s\n", node ? node : "");
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "FSQuery ObjSetPath : %s\n", objSetName ? objSetName : "");
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "FSQuery VolumeType : %u\n", static_cast<unsigned>(f.u8(16)));
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "FSQuery Fs         : %s\n", fsName ? fsName : "");
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "FSQuery Tag        : %s\n", "No");
    }
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectSetFsQueryRequest: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetObjectNoQueryRestoreRequest(ZccVirtualServerSession* sess,
                                                           ObjectNoQueryRestoreData& o) {
  const unsigned char* v = request(sess, VS_VB_ObjectNoQueryRestore);
  if (!v) return RC_PROTOCOL;
  o.tagged = 0;
  try {
    vbFields f(v);
    const unsigned fx = VS_OBJECTNOQUERYRESTORE_FIXED;
    text(13, v, 21, fx, o.objectSetName, sizeof o.objectSetName, 0, "objectSetName");
    text(13, v, 26, fx, o.node, sizeof o.node, 0, "node");
    text(13, v, 30, fx, o.owner, sizeof o.owner, 0, "owner");
    const uint8_t t = f.u8(34);
    o.objType = t == 5 ? static_cast<uint8_t>(VS_OBJTYPE_ANY) : t;
    text(5, v, 35, fx, o.fsName, sizeof o.fsName, 0, "fsName");
    cuDecode(o.fsName);
    text(1, v, 39, fx, o.hl, sizeof o.hl, 0, "hl");
    cuDecode(o.hl);
    text(2, v, 43, fx, o.ll, sizeof o.ll, 0, "ll");
    cuDecode(o.ll);
    o.lastRequested = f.u8(64);
    o.dataType = f.u8(69);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetObjectNoQueryRestoreRequest: caught %d\n", rc);
    return rc;
  }
  return 0;
}

// ---- Replies -------------------------------------------------------------------

int ZccVirtualServerCU::vscuSendObjectDescQryResp(ZccVirtualServerSession* sess, const char* descr, unsigned) {
  unsigned char* v = replyBuffer(sess, VS_OBJECTDESCQRYRESP_FIXED);
  if (!v) return RC_PROTOCOL;
  unsigned used = 0;
  if (int rc = putText(v, 5, VS_OBJECTDESCQRYRESP_FIXED, &used, descr, 13, 0, 8192)) return rc;
  SetVchar(v + 9, used, 0);
  return finishAndSend(sess, v, VS_VB_ObjectDescQryResp, VS_OBJECTDESCQRYRESP_FIXED + used);
}

int ZccVirtualServerCU::vscuSendObjectSetQueryResp(ZccVirtualServerSession* sess) {
  unsigned char* v = heldVerb(sess);
  if (!v) return RC_PROTOCOL;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendObjectSetQueryResp: Sent an ObjectSetInsNorm\n");
  int rc = sess->sessSendVerb(v);
  sess->sessDropVerb();
  return rc;
}

int ZccVirtualServerCU::vscuSendObjectSetTOCResp(ZccVirtualServerSession* sess, const char* fsName, const char* hl,
                                                 const char* ll, int unicode) {
  unsigned char* v = replyBuffer(sess, VS_OBJECTSETTOC_FIXED);
  if (!v) return RC_PROTOCOL;
  v[12] = 3;
  unsigned used = 0;
  if (int rc = putText(v, 26, VS_OBJECTSETTOC_FIXED, &used, fsName, 5, unicode, 1024)) return rc;
  if (int rc = putText(v, 44, VS_OBJECTSETTOC_FIXED, &used, hl, 1, unicode, 6000)) return rc;
  if (int rc = putText(v, 48, VS_OBJECTSETTOC_FIXED, &used, ll, 2, unicode, 512)) return rc;
  return finishAndSend(sess, v, VS_VB_ObjectSetTOC, VS_OBJECTSETTOC_FIXED + used);
}

int ZccVirtualServerCU::vscuSendObjectSetFsQueryResp(ZccVirtualServerSession* sess, const vsFsEntry_t* e) {
  unsigned char* v = replyBuffer(sess, VS_FSQRYRESPENH2_FIXED);
  if (!v) return RC_PROTOCOL;
  const vsFsEntry_t none;
  if (!e) e = &none;
  v[4] = 1;
  SetTwo(v + 5, VS_FSQRYRESPENH2_FIXED);
  unsigned used = 0;
  if (int rc = putText(v, 7, VS_FSQRYRESPENH2_FIXED, &used, e->fsName, 5, e->unicode, 1024)) return rc;
  SetFour(v + 11, e->fsID);
  if (int rc = putText(v, 15, VS_FSQRYRESPENH2_FIXED, &used, e->fsType, 13, 0, 64)) return rc;
  if (e->fsInfo && e->fsInfoLen) {
    memcpy(v + VS_FSQRYRESPENH2_FIXED + used, e->fsInfo, e->fsInfoLen);
    SetVchar(v + 19, used, e->fsInfoLen);
    used += e->fsInfoLen;
  }
  v[23] = e->dirDelimiter;
  SetTwo(v + 24, e->codePage);
  if (e->backStartDate) memcpy(v + 26, e->backStartDate, 7);
  if (e->backCompleteDate) memcpy(v + 33, e->backCompleteDate, 7);
  if (e->incrImageDate) memcpy(v + 56, e->incrImageDate, 7);
  v[63] = e->fsRenameState;
  return finishAndSend(sess, v, VS_VB_FSQryRespEnhanced2, VS_FSQRYRESPENH2_FIXED + used);
}

int ZccVirtualServerCU::vscuSendEndObjectNoQueryResp(ZccVirtualServerSession* sess, int abortCode) {
  unsigned char* v = replyBuffer(sess, VS_ENDOBJECTNOQUERYRESTORE_LEN);
  if (!v) return RC_PROTOCOL;
  v[12] = static_cast<unsigned char>(abortCode);
  return finishAndSend(sess, v, VS_VB_EndObjectNoQueryRestore, VS_ENDOBJECTNOQUERYRESTORE_LEN);
}
