#include "common/vs/server/vscu.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/cu/anscmcvt.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

constexpr unsigned char kUnicodeTag[8] = {0x01, 0xFF, 0xFE, 0x11, 0xFF, 0xFF, 0xFF, 0xFE};

void enter(const char* name) { TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s()\n", name); }

// One text field into out (kind 13 always travels in the server's own code set).
void getText(uint8_t kind, const unsigned char* verb, const vbFields& f, unsigned vcharOff, unsigned dataOff,
             uint8_t codeSet, DString* out, const char* name) {
  const unsigned char* vc = f.vchar(vcharOff);
  if (dataOff > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  std::unique_ptr<char[]> work(new (std::nothrow) char[VS_WORK_TEXT]);
  if (!work) throw static_cast<int>(RC_NO_MEMORY);
  work[0] = '\0';
  vscuExtractVcharFunc(kind, verb, vc, verb + dataOff, work.get(), VS_WORK_TEXT,
                       kind == 13 ? static_cast<uint8_t>(VS_CODESET) : codeSet, 0, 0, name, trSrcFile, __LINE__);
  if (out) *out = DString(work.get());
}

// One binary field of at most cap bytes.
uint16_t getBin(const unsigned char* verb, const vbFields& f, unsigned vcharOff, unsigned dataOff, unsigned char* out,
                unsigned cap, const char* name) {
  const unsigned char* vc = f.vchar(vcharOff);
  if (dataOff > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  return cuVchar2MemFunc(verb, vc, verb + dataOff, out, cap, name, trSrcFile, __LINE__);
}

// Inserts a text of the server's code set at data + *used and sets its descriptor.
int putText(unsigned char* verb, unsigned vcharOff, unsigned dataOff, unsigned* used, const char* text) {
  char work[128];
  snprintf(work, sizeof work, "%s", text);
  unsigned long len = 0;
  int rc = cuInsertVerb(13, NOENCODE, work, reinterpret_cast<char*>(verb + dataOff + *used), &len, 0, 0,
                        static_cast<unsigned char>(VS_CODESET));
  if (rc != 0) return rc;
  SetVchar(verb + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  return 0;
}

}  // namespace

unsigned vscuVerbCode(const unsigned char* verb) { return verb ? GetVerbCode(verb) : 0; }

void ConvertToLocalCS(char*, unsigned) {}
void ConvertFromLocalCS(char*, unsigned) {}

unsigned char* ZccVirtualServerCU::heldVerb(ZccVirtualServerSession* sess) {
  DFccBuffer* b = sess ? sess->getSessionBufferObject() : nullptr;
  return b ? b->base : nullptr;
}

unsigned char* ZccVirtualServerCU::replyBuffer(ZccVirtualServerSession* sess, unsigned fixedLen) {
  DFccBuffer* b = sess ? sess->getSessionBufferObject() : nullptr;
  if (!b || !b->base || b->capacity < fixedLen) return nullptr;
  memset(b->base, 0, fixedLen);
  return b->base;
}

int ZccVirtualServerCU::finishAndSend(ZccVirtualServerSession* sess, unsigned char* verb, unsigned code,
                                      unsigned totalLen) {
  SetVerbHdr(verb, code, totalLen);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
  int rc = sess->sessSendVerb(verb);
  // Sent or given back by the send: the buffer is no longer the session's.
  sess->sessDropVerb();
  return rc;
}

const char* ZccVirtualServerCU::GetVerbName(unsigned code) {
  switch (code) {
    case 0xB3: return "FSObjectSetQry";
    case 0x200: return "FramedData";
    case 0x300: return "EndFramedData";
    case 0x1000: return "ObjectInsNorm";
    case 0x1100: return "ObjectSetInsNorm";
    case 0x1200: return "ObjectSetTOC";
    case 0x1300: return "ObjectSetTOCIndex";
    case 0x1900: return "ObjectSetMTOC";
    case 0x1A00: return "ObjectSetMTOCIndex";
    case 0x9100: return "PSQryEnhanced";
    case 0x9200: return "QueryConfig";
    case 0x10002: return "GetClientInfo";
    default: return "Unknown";
  }
}

int ZccVirtualServerCU::vscuGetIdentifyRequest(ZccVirtualServerSession* sess) {
  enter("vscuGetIdentifyRequest");
  const unsigned char* v = heldVerb(sess);
  if (!v || vscuVerbCode(v) != VB_Identify) return RC_PROTOCOL;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetIdentifyRequest: Received an IdentifyRequest\n");
  return 0;
}

int ZccVirtualServerCU::vscuSendIdentifyResp(ZccVirtualServerSession* sess) {
  enter("vscuSendIdentifyResp");
  unsigned char* v = replyBuffer(sess, VS_IDENTIFYRESP_FIXED);
  if (!v) return RC_PROTOCOL;
  v[4] = 102;
  v[5] = VS_CODESET;
  nfDate now;
  dateLocal(&now);
  memcpy(v + 6, &now, sizeof now);
  unsigned used = 0;
  if (int rc = putText(v, 13, VS_IDENTIFYRESP_FIXED, &used, VS_SERVER_NAME)) return rc;
  if (int rc = putText(v, 17, VS_IDENTIFYRESP_FIXED, &used, VS_SERVER_TYPE)) return rc;
  SetTwo(v + 21, 7);
  SetTwo(v + 23, 1);
  SetTwo(v + 25, 1);
  SetTwo(v + 27, 0);
  memcpy(v + 29, sess->sessOwnFuncMap(), VS_FUNCMAP_LEN);
  int rc = finishAndSend(sess, v, VB_IdentifyResp, VS_IDENTIFYRESP_FIXED + used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendIdentifyResp: Sent an IdentifyResp\n");
  return rc;
}

int ZccVirtualServerCU::vscuGetSignOn(ZccVirtualServerSession*, const unsigned char* verb, uint8_t codeSet,
                                      uint8_t* version, DString* platform, uint8_t* sessType, uint8_t* idType,
                                      DString* id, DString* owner, uint8_t* matchMethod, DString* language,
                                      char* anyMatchChar, char* exactMatchChar, unsigned char* funcMap) {
  enter("vscuGetSignOn");
  if (!verb || vscuVerbCode(verb) != VB_SignOn) return RC_PROTOCOL;
  try {
    vbFields f(verb);
    if (version) *version = f.u8(4);
    getText(11, verb, f, 5, VS_SIGNON_FIXED, codeSet, platform, "platform");
    if (sessType) *sessType = f.u8(9);
    if (idType) *idType = f.u8(10);
    getText(11, verb, f, 11, VS_SIGNON_FIXED, codeSet, id, "id");
    getText(8, verb, f, 15, VS_SIGNON_FIXED, codeSet, owner, "owner");
    if (matchMethod) *matchMethod = f.u8(19);
    getText(11, verb, f, 20, VS_SIGNON_FIXED, codeSet, language, "language");
    char any[2] = {static_cast<char>(f.u8(24)), 0};
    char exact[2] = {static_cast<char>(f.u8(25)), 0};
    Cvt2ClientCS(codeSet, any, 1);
    Cvt2ClientCS(codeSet, exact, 1);
    if (anyMatchChar) memcpy(anyMatchChar, any, 2);
    if (exactMatchChar) memcpy(exactMatchChar, exact, 2);
    const unsigned char* map = f.at(26, VS_FUNCMAP_LEN);
    if (funcMap) memcpy(funcMap, map, VS_FUNCMAP_LEN);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOn: caught %d\n", rc);
    return rc;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOn: Received a SignOn verb\n");
  return 0;
}

int ZccVirtualServerCU::vscuSendSignOnResp(ZccVirtualServerSession* sess, uint8_t authentication, char resultCode) {
  enter("vsuSendSignOnResp");
  unsigned char* v = replyBuffer(sess, VS_SIGNONRESP_FIXED);
  if (!v) return RC_PROTOCOL;
  unsigned used = 0;
  if (int rc = putText(v, 4, VS_SIGNONRESP_FIXED, &used, VS_NULL_PLATFORM)) return rc;
  v[8] = static_cast<unsigned char>(resultCode);
  v[9] = 2;   // regMethod
  v[10] = 3;  // compression
  v[11] = 3;  // encryption
  v[12] = 1;  // archDel
  v[13] = 2;  // backDel
  v[14] = 2;  // disasterBackDel
  v[15] = authentication;
  SetTwo(v + 16, 40);  // txnGroupLimit
  int rc = finishAndSend(sess, v, VB_SignOnResp, VS_SIGNONRESP_FIXED + used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendSignOnResp: Sent an SignOnResp\n");
  return rc;
}

int ZccVirtualServerCU::vscuGetSignOnEnhanced(ZccVirtualServerSession*, const unsigned char* verb, uint8_t codeSet,
                                              uint16_t* clntVersion, uint16_t* clntRelease, uint16_t* clntLevel,
                                              uint16_t* clntSubLevel, DString* clntOSLevel, uint8_t* applType,
                                              DString* userid, uint16_t* reqUseridAuths,
                                              uint16_t* serverAffinityID) {
  enter("vscuGetSignOnEnhanced");
  if (!verb || vscuVerbCode(verb) != VB_SignOnEnhanced) return RC_PROTOCOL;
  try {
    vbFields f(verb);
    if (clntVersion) *clntVersion = f.u16(4);
    if (clntRelease) *clntRelease = f.u16(6);
    if (clntLevel) *clntLevel = f.u16(8);
    if (clntSubLevel) *clntSubLevel = f.u16(10);
    getText(11, verb, f, 12, VS_SIGNONENH_FIXED, codeSet, clntOSLevel, "clntOSLevel");
    if (applType) *applType = f.u8(16);
    getText(11, verb, f, 17, VS_SIGNONENH_FIXED, codeSet, userid, "userid");
    if (reqUseridAuths) *reqUseridAuths = f.u16(21);
    if (serverAffinityID) *serverAffinityID = f.u16(23);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnEnhanced: caught %d\n", rc);
    return rc;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnEnhanced: Received a SignOnEnhanced verb\n");
  return 0;
}

int ZccVirtualServerCU::vscuGetSignOnEnhanced2(ZccVirtualServerSession*, const unsigned char* verb, uint8_t codeSet,
                                               vsSignOnEnh2_t* o) {
  enter("vscuGetSignOnEnhanced2");
  if (!verb || vscuVerbCode(verb) != VB_SignOnEnhanced2) return RC_PROTOCOL;
  vsSignOnEnh2_t scratch{};
  vsSignOnEnh2_t* out = o ? o : &scratch;
  try {
    vbFields f(verb);
    out->clntVersion = f.u16(8);
    out->clntRelease = f.u16(10);
    out->clntLevel = f.u16(12);
    out->clntSubLevel = f.u16(14);
    getText(11, verb, f, 16, VS_SIGNONENH2_FIXED, codeSet, &out->clntOSLevel, "clntOSLevel");
    out->applType = f.u8(20);
    getText(11, verb, f, 21, VS_SIGNONENH2_FIXED, codeSet, &out->userid, "userid");
    out->reqUseridAuths = f.u16(25);
    out->serverAffinityID = f.u16(27);
    getText(13, verb, f, 29, VS_SIGNONENH2_FIXED, codeSet, &out->tcpipName, "tcpipName");
    out->ownerMsgLen = getBin(verb, f, 53, VS_SIGNONENH2_FIXED, out->ownerMsg, VS_OWNERMSG_MAX, "ownerMsg");
    out->platformMsgLen =
        getBin(verb, f, 86, VS_SIGNONENH2_FIXED, out->platformMsg, VS_PLATFORMMSG_MAX, "platformMsg");
    out->applicationVersion = f.u16(95);
    out->applicationRelease = f.u16(97);
    out->applicationLevel = f.u16(99);
    out->applicationSubLevel = f.u16(101);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnEnhanced2: caught %d\n", rc);
    return rc;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnEnhanced2: Received a SignOnEnhanced2 verb\n");
  return 0;
}

int ZccVirtualServerCU::vscuSendSignOnEnhancedResp(ZccVirtualServerSession* sess, char resultCode) {
  enter("vsuSendSignOnEnhancedResp");
  unsigned char* v = replyBuffer(sess, VS_SIGNONERESP_LEN);
  if (!v) return RC_PROTOCOL;
  v[4] = static_cast<unsigned char>(resultCode);
  SetVchar(v + 5, 0, 0);      // eventVector
  SetFour(v + 9, 60000);      // commTimeout
  SetTwo(v + 13, 0xFFFF);     // useridAuths
  SetTwo(v + 15, 0);          // serverAffinityID
  v[17] = 0;                  // subfileBackup
  int rc = finishAndSend(sess, v, VB_SignOnEResp, VS_SIGNONERESP_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendSignOnEnhancedResp: Sent an SignOnResp\n");
  return rc;
}

int ZccVirtualServerCU::vscuSendSignOnAuthEx(ZccVirtualServerSession* sess, DFccBuffer* nodeMsg,
                                             DFccBuffer* userMsg) {
  enter("vscuSendSignOnAuthEx");
  const unsigned len1 = nodeMsg && nodeMsg->base ? nodeMsg->dataLen : 0;
  const unsigned len2 = userMsg && userMsg->base ? userMsg->dataLen : 0;
  // The two-byte header length could not carry a longer verb: it would go out with a
  // wrong length.
  if (len1 > 0xFFFF || len2 > 0xFFFF || VS_SIGNONAUTHEX_FIXED + len1 + len2 > 0xFFFF) return RC_PROTOCOL;
  unsigned char* v = sess->getSessionBuffer();
  if (!v) return RC_PROTOCOL;
  memset(v, 0, 160);
  if (len1) memcpy(v + VS_SIGNONAUTHEX_FIXED, nodeMsg->base, len1);
  if (len2) memcpy(v + VS_SIGNONAUTHEX_FIXED + len1, userMsg->base, len2);
  SetVchar(v + 4, 0, len1);
  SetVchar(v + 8, len1, len2);
  SetVerbHdr(v, VB_SignOnAuthEx, VS_SIGNONAUTHEX_FIXED + len1 + len2);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  int rc = sess->sessSendVerb(v);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendSignOnAuth: Sent an SignOnAuthEx verb\n");
  return rc;
}

int ZccVirtualServerCU::vscuGetSignOnAuthEx(ZccVirtualServerSession* sess, receiveVerb_t, DFccBuffer* nodeMsg,
                                            DFccBuffer* userMsg) {
  enter("vscuGetSignOnAuthEx");
  unsigned char* v = nullptr;
  for (int round = 0; round < 2; ++round) {
    int rc = sess->sessRecvVerb(&v);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Rc from sessRecv() = %d\n", rc);
      sess->returnSessionBuffer(v);
      return rc;
    }
    if (vscuVerbCode(v) != VB_CRC || round == 1) break;
    sess->returnSessionBuffer(v);
    v = nullptr;
  }
  int rc = 0;
  if (vscuVerbCode(v) == VB_SignOnAuthEx) {
    try {
      vbFields f(v);
      const unsigned char* data = v + VS_SIGNONAUTHEX_FIXED;
      if (VS_SIGNONAUTHEX_FIXED > GetVerbLen(v)) throw static_cast<int>(RC_PROTOCOL);
      DFccBuffer* outs[2] = {nodeMsg, userMsg};
      for (int i = 0; i < 2; ++i) {
        const unsigned char* vc = f.vchar(4 + 4 * i);
        if (!cuIsValidVcharFunc(v, vc, data, trSrcFile, __LINE__)) throw static_cast<int>(RC_PROTOCOL);
        const unsigned off = GetTwo(vc), len = GetTwo(vc + 2);
        if (!outs[i]) continue;
        if (len > outs[i]->capacity || (len && !outs[i]->base)) throw static_cast<int>(RC_PROTOCOL);
        if (len) memcpy(outs[i]->base, data + off, len);
        outs[i]->dataLen = len;
        outs[i]->cursor = outs[i]->base;
      }
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnAuthEx: Received a SignOnAuthEx verb\n");
    } catch (int caught) {
      rc = caught;
    }
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO,
                 "vscuGetSignOnAuthEx: Out of sequence verb received. Verb # %hd: \n",
                 static_cast<short>(v ? v[2] : 0));
    trLogVerb(trSrcFile, __LINE__, 0, v);
    rc = RC_PROTOCOL;
  }
  sess->returnSessionBuffer(v);
  return rc;
}

int ZccVirtualServerCU::vscuSendAuthResultEx(ZccVirtualServerSession* sess, nfDate lastAccessNode,
                                             nfDate lastAccessUserid, int resultCodeNode, int resultCodeUserid) {
  enter("vscuSendAuthResult");
  unsigned char* v = replyBuffer(sess, VS_AUTHRESULTEX_LEN);
  if (!v) return RC_PROTOCOL;
  memcpy(v + 4, &lastAccessNode, 7);
  memcpy(v + 11, &lastAccessUserid, 7);
  v[18] = static_cast<unsigned char>(resultCodeNode);
  v[19] = static_cast<unsigned char>(resultCodeUserid);
  SetVchar(v + 20, 0, 0);
  int rc = finishAndSend(sess, v, VB_AuthResultEx, VS_AUTHRESULTEX_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendAuthResultEx: Sent an AuthResultEx\n");
  return rc;
}

int ZccVirtualServerCU::vscuGetPSQry(ZccVirtualServerSession*, uint8_t codeSet, const unsigned char* verb,
                                     DString* node) {
  enter("vscuGetPSQry");
  if (!verb || vscuVerbCode(verb) != VB_PSQry) return RC_PROTOCOL;
  try {
    vbFields f(verb);
    getText(11, verb, f, 4, VS_PSQRY_FIXED, codeSet, node, "node");
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetPSQry: caught %d\n", rc);
    return rc;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetPSQry: Received an PSQry\n");
  return 0;
}

int ZccVirtualServerCU::vscuGetPingRequest(ZccVirtualServerSession* sess) {
  enter("vscuGetPingRequest");
  const unsigned char* v = heldVerb(sess);
  if (!v || vscuVerbCode(v) != VB_Ping) return RC_PROTOCOL;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetPingRequest: Received an PingRequest\n");
  return 0;
}

int ZccVirtualServerCU::vscuSendPingResp(ZccVirtualServerSession* sess) {
  enter("vscuSendPingResp");
  unsigned char* v = replyBuffer(sess, VB_SHORT_HDR_LEN);
  if (!v) return RC_PROTOCOL;
  int rc = finishAndSend(sess, v, VB_Ping, VB_SHORT_HDR_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendPingResp: Sent an Ping\n");
  return rc;
}

int ZccVirtualServerCU::vscuGetBeginTxnRequest(ZccVirtualServerSession* sess) {
  enter("vscuGetBeginTxnRequest");
  unsigned char* v = heldVerb(sess);
  const unsigned code = vscuVerbCode(v);
  sess->returnSessionBuffer(v);
  sess->sessDropVerb();
  if (code != VB_BeginTxn) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetBeginTxnRequest expected VB_BeginTxn got %d\n",
             static_cast<int>(code));
    return RC_PROTOCOL;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetBeginTxnRequest: Received an BeginTxnRequest\n");
  return 0;
}

int ZccVirtualServerCU::vscuSendEndTxnResp(ZccVirtualServerSession* sess, int reason) {
  enter("vscuSendEndTxnResp");
  unsigned char* v = replyBuffer(sess, VS_ENDTXN_LEN);
  if (!v) return RC_PROTOCOL;
  v[4] = reason == 0 ? 1 : 2;
  v[5] = static_cast<unsigned char>(reason == 0 ? 0 : (reason & 0xFF));
  int rc = finishAndSend(sess, v, VB_EndTxn, VS_ENDTXN_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendEndTxnResp: Sent an EndTxn\n");
  return rc;
}

void extractTaggedUnicodeStringAsDsCharFunc(char* out, unsigned outSize, const void* verbV,
                                            const unsigned char* field, const char* dataArea, uint8_t kind,
                                            uint8_t codeSet) {
  if (!out) throw static_cast<int>(RC_INVALID_PARM);
  const unsigned char* verb = static_cast<const unsigned char*>(verbV);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(dataArea);
  if (!cuIsValidVcharFunc(verb, field, data, trSrcFile, __LINE__)) throw static_cast<int>(RC_PROTOCOL);
  const unsigned off = GetTwo(field), len = GetTwo(field + 2);
  const bool ucs2 = len >= 8 && memcmp(data + off + len - 8, kUnicodeTag, 8) == 0;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "extractTaggedUnicodeStringAsDsChar: the field type is %s",
           ucs2 ? "DS_FS_CS_UCS2\n" : "DS_FS_CS_MB\n");
  vscuExtractVcharFunc(kind, verb, field, data, out, outSize, codeSet, 0, ucs2 ? 1 : 0, "<unknown>", trSrcFile,
                       __LINE__);
  cuDecode(out);
}
