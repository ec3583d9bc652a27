// Verb frame reading and building for the stand-in storage server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/com/wire/verbcodes.h"
#include "common/com/wire/vbcursor.h"
#include "common/ut/base/byteorder.h"

namespace sv {

// Verb codes this server reads or writes: the client's values under this server's names.
enum : uint32_t {
  V_DATA = VB_Data, V_ARCHQRYRESP = VB_ArchQryResp, V_ARCHQRY = VB_ArchQry, V_ARCHDEL = VB_ArchDel, V_ARCHINS = VB_ArchIns, V_ARCHUPD = VB_ArchUpd,
  V_ARCHINSNORM = VB_ArchInsNorm, V_NOQUERYRESTORE = VB_NoQueryRestore, V_ENDTXNRESP = VB_EndTxnResp, V_ENDNOQUERYRESTORE = VB_EndNoQueryRestore, V_CONFIRM = VB_Confirm, V_CONFIRMRESP = VB_ConfirmResp, V_BACKQRYRESP = VB_BackQryResp, V_AUTHRESULT = VB_AuthResult,
  V_BEGINTXN = VB_BeginTxn, V_ENDTXN = VB_EndTxn, V_SIGNOFF = VB_SignOff, V_SIGNONAUTH = VB_SignOnAuth, V_PING = VB_Ping,
  V_SIGNON = VB_SignOn, V_SIGNONENH = VB_SignOnEnhanced, V_SIGNONRESP = VB_SignOnResp, V_IDENTIFY = VB_Identify, V_IDENTIFYRESP = VB_IdentifyResp,
  V_SIGNONERESP = VB_SignOnEResp, V_SIGNONENH2 = VB_SignOnEnhanced2, V_SIGNONAUTHEX = VB_SignOnAuthEx, V_AUTHRESULTEX = VB_AuthResultEx,
  V_ENDTXNENH = VB_EndTxnEnhanced, V_BACKQRY = VB_BackQry, V_OBJRTRV = VB_ObjRtrv, V_BEGINOBJDATA = VB_BeginObjData, V_ENDOBJDATA = VB_EndObjData,
  V_FSUPDEX = VB_FSUpdEx, V_BACKDEL = VB_BackDel, V_BACKINS = VB_BackIns, V_BACKINSNORM = VB_BackInsNorm, V_BACKREBIND = VB_BackRebind,
  V_BACKUPD = VB_BackUpd, V_PSQRY = VB_PSQry, V_PSQRYRESP = VB_PSQryResp, V_OPTQRY = VB_OptQry, V_OPTQRYRESP = VB_OptQryResp, V_FSADD = VB_FSAdd, V_FSUPD = VB_FSUpd,
  V_FSDEL = VB_FSDel, V_FSQRY = VB_FSQry, V_TIMEQRY = VB_TimeQry, V_TIMEQRYRESP = VB_TimeQryResp, V_FSQRYRESPENH2 = VB_FSQryRespEnhanced2,
  V_BEGINTXNENH = VB_BeginTxnEnhanced, V_BACKINSNORMENH = VB_BackInsNormEnhanced, V_BACKINSENH = VB_BackInsEnhanced, V_VERUPD = VB_VerUpd, V_OPENREG = VB_OpenReg,
  V_EVENTLOG = VB_EventLog, V_EXTDATA = VB_ExtData, V_STREAMMARKER = VB_StreamMarker, V_ENDDATASTREAM = VB_EndDataStream,
  V_DEDUPPARMSQRY = VB_DedupParmsQry, V_DEDUPPARMSQRYRESP = VB_DedupParmsQryResp, V_DEDUPCHUNKQRY = VB_DedupChunkQry,
  V_DEDUPCHUNKQRYRESP = VB_DedupChunkQryResp, V_DISTDEDUPCHUNK = VB_DistDedupChunk, V_GETCLIENTINFO = VB_GetClientInfo,
  V_BACKQRYENH3 = VB_BackQryEnhanced3, V_BACKQRYRESPENH2 = VB_BackQryRespEnhanced2, V_BACKQRYRESPENH3 = VB_BackQryRespEnhanced3, V_BACKACTIVEQRY = VB_BackActiveQry,
  V_BACKACTIVEQRYRESP = VB_BackActiveQryResp, V_ARCHQRYRESPENH2 = VB_ArchQryRespEnhanced2, V_OBJRTRVENH = VB_ObjRtrvEnhanced, V_RESTOREQRY = VB_RestoreQry,
  V_CANCELRESTORE = VB_CancelRestore, V_OBJECTDEL = VB_ObjectDel, V_NOQUERYRESTOREENH = VB_NoQueryRestoreEnh, V_CONFIRMRESPNUM = VB_ConfirmRespNum, V_MEDIAMOUNT = VB_MediaMount, V_MEDIAMOUNTRESP = VB_MediaMountResp,
  V_PARTIALOBJDATAENH = VB_PartialObjDataEnh,
  V_FSQRYENH = VB_FSQryEnhanced, V_GROUPHANDLER = VB_GroupHandler, V_BACKQRYGROUPS = VB_BackQryGroups,
  V_BACKRENAME = VB_BackRename, V_BACKRENAMEENH = VB_BackRenameEnhanced, V_ARCHRENAME = VB_ArchRename, V_ARCHDESCQRY = VB_ArchDescQry, V_ARCHDESCQRYRESP = VB_ArchDescQryResp,
  V_PITRECONQRY = VB_PITReconQry, V_PITRECONQRYRESP = VB_PITReconQryResp, V_PITRECONQRYRESPENH = VB_PITReconQryRespEnh,
  V_OBJECTSIGNAL = VB_ObjectSignal, V_RESTOREQRYRESP = VB_RestoreQryResp, V_RESTOREQRYENHRESP = VB_RestoreQryEnhResp, V_RESTOREOBJECTINFO = VB_RestoreObjectInfo,
  V_OBJRTRVPARTIAL = VB_ObjRtrvPartial, V_AUTHDEL = VB_AuthDel, V_AUTHQRY = VB_AuthQry, V_AUTHDEF = VB_AuthDef, V_AUTHQRYRESP = VB_AuthQryResp,
  V_AUTHQRYRESPENH = VB_AuthQryRespEnhanced, V_AUTHDEFENH = VB_AuthDefEnhanced,
  V_CSQRYPENDING = VB_CSQryPending, V_CSQRYPENDRESP = VB_CSQryPendResp, V_CSSTARTOP = VB_CSStartOp, V_CSRESULTS = VB_CSResults, V_CSQRYSCHEDULES = VB_CSQrySchedules,
  V_CSQRYSCHEDRESP = VB_CSQrySchedResp, V_CSSCHEDPING = VB_CSSchedPing, V_OPENCLIENTSESSION = VB_OpenClientSession, V_NEWCLIENTSESSION = VB_NewClientSession,
  V_CSENDSCHEDPING = VB_CSEndSchedPing, V_CSQRYSCHEDRESPENH = VB_CSQrySchedRespEnh, V_REGISTERZIR = VB_RegisterZir, V_REGISTERZIRRESP = VB_RegisterZirResp,
  V_SIGNONASADMIN = VB_SignOnAsAdmin, V_SIGNONASADMINRESP = VB_SignOnAsAdminResp, V_ADMCMD = VB_AdmCmd, V_ADMCMDRESP = VB_AdmCmdResp,
  V_PROXYNODEBEGIN = VB_ProxyNodeBegin, V_PROXYNODEOPRESP = VB_ProxyNodeOpResp, V_PROXYNODEEND = VB_ProxyNodeEnd, V_PROXYNODEQRY = VB_ProxyNodeQry,
  V_PROXYNODEQRYRESP = VB_ProxyNodeQryResp, V_QRYAUTHNODES = VB_QryAuthNodes, V_QRYAUTHNODESRESP = VB_QryAuthNodesResp, V_QRYREMOTEFS = VB_QryRemoteFS,
  V_QRYREMOTEFSRESP = VB_QryRemoteFSResp, V_QRYNODES = VB_QryNodes, V_QRYNODESRESP = VB_QryNodesResp,
  V_REMOTEOPINIT = VB_RemoteOpInit, V_REMOTEOPINITRESP = VB_RemoteOpInitResp, V_REMOTEOPENDDEF = VB_RemoteOpEndDef, V_REMOTEOPENDDEFRESP = VB_RemoteOpEndDefResp,
  V_REMOTEOPPROGRESS = VB_RemoteOpProgress, V_REMOTEOPPROGRESSRESP = VB_RemoteOpProgressResp, V_REMOTEOPQRY = VB_RemoteOpQry, V_REMOTEOPQRYRESP = VB_RemoteOpQryResp,
  V_REMOTEREFNDMPBCK = VB_RemoteRefNDMPBck, V_REMOTEREFNDMPRST = VB_RemoteRefNDMPRst, V_REMOTEOPCANCEL = VB_RemoteOpCancel, V_LOADTOC = VB_LoadToc,
  V_LOADTOCRESP = VB_LoadTocResp, V_IMAGEOBJRTRV = VB_ImageObjRtrv,
  V_OBJECTDESCQRY = VB_ObjectDescQry, V_OBJECTDESCQRYRESP = VB_ObjectDescQryResp, V_FSOBJECTSETQRY = VB_FSObjectSetQry, V_OBJECTINSNORM = VB_ObjectInsNorm,
  V_OBJECTSETINSNORM = VB_ObjectSetInsNorm, V_OBJECTSETTOC = VB_ObjectSetTOC, V_OBJECTSETQUERY = VB_ObjectSetQuery, V_OBJECTSETCONTENTSQUERY = VB_ObjectSetContentsQuery,
  V_OBJECTNOQUERYRESTORE = VB_ObjectNoQueryRestore, V_ENDOBJECTNOQUERYRESTORE = VB_EndObjectNoQueryRestore, V_OBJECTSETFORFSQUERY = VB_ObjectSetforFSQuery,
  V_QUERYCONFIG = VB_QueryConfig, V_QUERYCONFIGRESP = VB_QueryConfigResp, V_PSQRYENH = VB_PSQryEnhanced, V_SIGNOFFENH = VB_SignOffEnhanced, V_MIGRINS = VB_MigrIns,
  V_MIGRINSNORM = VB_MigrInsNorm, V_MIGRRTRV = VB_MigrRtrv, V_MIGRRTRVPARTIAL = VB_MigrRtrvPartial,
  V_GETVOLUMEINFO = VB_GetVolumeInfo, V_GETVOLUMEINFORESP = VB_GetVolumeInfoResp, V_FSUPDENH = VB_FSUpdEnhanced, V_CRC = VB_CRC, V_SIMPLEAUTH = VB_SignOnSimpleAuth,
  V_ADDPGSCAN = VB_AddPGScan, V_UPDATEPGSCAN = VB_UpdatePGScan, V_ADDPLATREL = VB_AddPlatformRelationship,
  V_UPDATEPLATREL = VB_UpdatePlatformRelationship, V_QRYPLATREL = VB_QryPlatformRelationship,
  V_QRYRESPPLATREL = VB_QryRespPlatformRelationship,
};

// CRC-32 of the verb checks, the client's own (shared/util/kvtcrc.h), from crc.
uint32_t Crc32(const unsigned char* p, size_t n, uint32_t crc = 0);

// Thrown when a handler reads a field a received verb does not hold.  The session refuses
// the verb as malformed (136) and closes, as it does for a verb that fails CheckVerb.
struct TruncatedVerb {
  uint32_t code;
  size_t off;   // where the field starts
  size_t need;  // its length
};

inline bool IsExtCode(uint32_t code) { return code > 255 || code == VB_EXT_MARK; }

// Header of a verb held whole in a buffer.
struct Frame {
  uint32_t code = 0;
  uint32_t len = 0;     // total length, header included
  uint32_t hdrLen = 0;  // 4 or 12
};

// Parses the header at p (n bytes available, at least 4).  Returns 0 and fills f when the
// header is well-formed and its length lies within the limits; 1 when more header bytes are
// needed (extended header, n < 12); -1 for a malformed or oversized verb.
int ParseHeader(const unsigned char* p, size_t n, bool largeBuffers, Frame* f);

// Layout of a verb that this server reads: fixed length, where its data area starts, and
// its variable fields with the most bytes each may hold.
struct VarField {
  uint16_t off;     // offset of the 4-byte descriptor in the fixed part
  uint16_t maxLen;  // 0 = only bounded by the verb
};
struct Layout {
  uint32_t code;
  uint16_t fixedLen;
  uint16_t dataOffsetAt;  // offset of a 16-bit dataOffset field, 0 when none
  VarField vars[16];
  uint8_t nVars;
  uint16_t dataStart = 0;  // where the data area starts when not at fixedLen (0: at fixedLen)
};

const Layout* FindLayout(uint32_t code);

// A received verb with its data area resolved; variable fields are checked on creation.
struct Verb {
  const unsigned char* p = nullptr;
  uint32_t len = 0;
  uint32_t code = 0;
  uint32_t dataStart = 0;
  bool bodyTaken = false;  // the body went straight to a sink; only the header is in p
  const Layout* layout = nullptr;  // the layout CheckVerb validated the verb against
  // Fields at fixed offsets, read through the bounded cursor over the bytes held (only the
  // header when the body was taken); a field the verb does not hold throws TruncatedVerb.
  vbCursor Whole() const {
    return vbCursor(p, bodyTaken ? (IsExtCode(code) ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN) : len);
  }
  uint8_t U8(size_t off) const { return Get(off, 1, &vbCursor::U8); }
  uint16_t U16(size_t off) const { return Get(off, 2, &vbCursor::U16); }
  uint32_t U32(size_t off) const { return Get(off, 4, &vbCursor::U32); }
  uint64_t U64(size_t off) const { return Get(off, 8, &vbCursor::U64); }
  // A 64-bit value sent as high then low 32-bit halves.
  uint64_t U32Pair(size_t off) const { return Get(off, 8, &vbCursor::U32Pair); }
  // The k bytes at off (a date, a map, a token).
  const unsigned char* At(size_t off, size_t k) const {
    const unsigned char* q = nullptr;
    if (!Whole().From(off).Take(k, &q)) Short(off, k);
    return q;
  }
  // The 7-byte date at off.
  const unsigned char* DateAt(size_t off) const { return At(off, 7); }
  [[noreturn]] void Short(size_t off, size_t k) const { throw TruncatedVerb{code, off, k}; }
  template <class T>
  T Get(size_t off, size_t k, bool (vbCursor::*take)(T*)) const {
    T x = 0;
    vbCursor c = Whole().From(off);
    if (!(c.*take)(&x)) Short(off, k);
    return x;
  }
  // Variable field at descriptor offset off (already validated by CheckVerb).
  std::string Str(size_t off) const;
  const unsigned char* Field(size_t off, uint16_t* fieldLen) const;
  // The bytes of the variable field at descriptor offset off; empty when absent.
  std::vector<unsigned char> Bytes(size_t off) const {
    uint16_t n = 0;
    const unsigned char* f = Field(off, &n);
    return f ? std::vector<unsigned char>(f, f + n) : std::vector<unsigned char>();
  }
};

// Validates a whole verb against its layout: the fixed length, the data start and every
// variable field (the four rules, plus the field's own maximum).  Returns 0 or 136 with a
// short reason in why.  Verbs without a layout pass with only the header checked.
int CheckVerb(const unsigned char* p, uint32_t len, Verb* out, std::string* why);

// Builds one verb: a fixed part, then variable fields appended to the data area.
class Builder {
 public:
  // dataOnLastByte: the data area begins on the last byte of the fixed part and one zero
  // byte follows the data (the remote-operation verbs).
  Builder(uint32_t code, uint32_t fixedLen, bool dataOnLastByte = false);
  unsigned char* Fixed() { return buf_.data(); }
  void U8(size_t off, uint8_t v) { buf_[off] = v; }
  void U16(size_t off, uint16_t v) { SetTwo(&buf_[off], v); }
  void U32(size_t off, uint32_t v) { SetFour(&buf_[off], v); }
  void U64(size_t off, uint64_t v) { SetEight(&buf_[off], v); }
  void Bytes(size_t off, const void* src, size_t n);
  // Appends a variable field and writes its descriptor at descOff.
  void Var(size_t descOff, const void* src, size_t n);
  void Var(size_t descOff, const std::string& s) { Var(descOff, s.data(), s.size()); }
  // Appends raw bytes to the data area (no descriptor).
  void Append(const void* src, size_t n);
  // Finishes the header and returns the verb's bytes.
  const std::vector<unsigned char>& Finish();

 private:
  uint32_t code_;
  uint32_t fixedLen_;
  bool trailingZero_;
  std::vector<unsigned char> buf_;
};

// Writes a verb header into h (4 or 12 bytes) for the given code and total length.
void WriteHeader(unsigned char* h, uint32_t code, uint32_t totalLen);

// Matches a name against a pattern with 0x18 (any run) and 0x19 (one character).
bool WildMatch(const std::string& pat, const std::string& s);

}  // namespace sv
