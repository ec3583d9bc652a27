// The verbs of the LAN-free relay: the client-side sign-on family it speaks to the
// storage server and the storage agent, the agent's configuration query, the client's
// LAN-free settings and statistics, and the fields its routing reads and rewrites.
#include <cstring>
#include <memory>
#include <new>

#include "common/cu/anscmcvt.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "common/vs/server/vscu.h"
#include "common/com/sessfeat.h"

namespace {

void enter(const char* name) { TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s()\n", name); }

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL && v) trPrintVerb(trSrcFile, __LINE__, v);
}

// A text field of at most max characters; the data area starts at dataOff.
void text(uint8_t kind, const unsigned char* verb, const vbFields& f, unsigned vcharOff, unsigned dataOff,
          uint8_t codeSet, unsigned max, DString* out, const char* name) {
  const unsigned char* vc = f.vchar(vcharOff);
  if (dataOff > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  std::unique_ptr<char[]> work(new (std::nothrow) char[max + 1]);
  if (!work) throw static_cast<int>(RC_NO_MEMORY);
  work[0] = '\0';
  vscuExtractVcharFunc(kind, verb, vc, verb + dataOff, work.get(), max + 1, codeSet, 0, 0, name, trSrcFile,
                       __LINE__);
  if (out) *out = DString(work.get());
}

// The raw bytes of a field: its place inside the verb, or 136.
const unsigned char* rawField(const unsigned char* verb, const vbFields& f, unsigned vcharOff, unsigned dataOff,
                              unsigned* len) {
  const unsigned char* vc = f.vchar(vcharOff);
  const unsigned total = GetVerbLen(verb);
  const unsigned off = GetTwo(vc), n = GetTwo(vc + 2);
  if (dataOff > total || n > total - dataOff || off > total - dataOff - n) throw static_cast<int>(RC_PROTOCOL);
  *len = n;
  return verb + dataOff + off;
}

// Inserts a plain text at verb + dataOff + *used and sets its descriptor.
int insertText(unsigned char* verb, unsigned vcharOff, unsigned dataOff, unsigned* used, const char* value,
               uint8_t kind, uint8_t codeSet, bool upper, unsigned max) {
  std::unique_ptr<char[]> work(new (std::nothrow) char[max + 1]);
  if (!work) return RC_NO_MEMORY;
  snprintf(work.get(), max + 1, "%s", value ? value : "");
  if (upper)
    for (char* p = work.get(); *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  unsigned long len = 0;
  int rc = cuInsertVerb(kind, NOENCODE, work.get(), reinterpret_cast<char*>(verb + dataOff + *used), &len, 0, 0,
                        codeSet);
  if (rc != 0) return rc;
  SetVchar(verb + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  return 0;
}

// A fresh buffer of the session with its first clearLen bytes zero, or null.
unsigned char* freshBuffer(ZccVirtualServerSession* sess, unsigned clearLen) {
  unsigned char* v = sess ? sess->getSessionBuffer() : nullptr;
  if (v) memset(v, 0, clearLen);
  return v;
}

int send(ZccVirtualServerSession* sess, unsigned char* v) {
  dump(v);
  return sess->sessSendVerb(v);
}

// Receives the next verb, skipping CRC verbs in front (at most maxCrc of them); 0 and the
// verb, or the receive's code with nothing held.
int receive(ZccVirtualServerSession* sess, unsigned char** out, int maxCrc) {
  *out = nullptr;
  for (int skipped = 0;; ++skipped) {
    unsigned char* v = nullptr;
    int rc = sess->sessRecvVerb(&v);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Rc from sessRecv() = %d\n", rc);
      if (v) sess->returnSessionBuffer(v);
      return rc;
    }
    if (vscuVerbCode(v) == VB_CRC && (maxCrc < 0 || skipped < maxCrc)) {
      sess->returnSessionBuffer(v);
      continue;
    }
    dump(v);
    *out = v;
    return 0;
  }
}

// Gives a verb this operation received back to its session when the operation ends.
struct Received {
  ZccVirtualServerSession* sess;
  unsigned char* verb = nullptr;
  bool own = false;
  ~Received() {
    if (own && verb) sess->returnSessionBuffer(verb);
  }
};

// The verb in hand, or the next one received.
int obtain(ZccVirtualServerSession* sess, const unsigned char* inHand, Received& r, int maxCrc) {
  if (inHand) {
    r.verb = const_cast<unsigned char*>(inHand);
    return 0;
  }
  int rc = receive(sess, &r.verb, maxCrc);
  r.own = rc == 0;
  return rc;
}

// Code and fixed length: the verb is the expected one and long enough for its fixed part.
bool is(const unsigned char* v, unsigned code, unsigned fixed) {
  return v && vscuVerbCode(v) == code && GetVerbLen(v) >= fixed;
}

}  // namespace

int vscuMapAuthResult(uint8_t code) {
  switch (code) {
    case 1: return 0;
    case 3: return RC_PSWD_EXPIRED;
    case 4: return RC_NODE_LOCKED;
    default: return RC_AUTH_FAILED;
  }
}

int ZccVirtualServerCU::vscuSendQueryConfig(ZccVirtualServerSession* sess) {
  enter("vscuSendQueryConfig");
  unsigned char* v = freshBuffer(sess, VS_QUERYCONFIG_LEN);
  if (!v) return RC_PROTOCOL;
  v[12] = 1;
  SetVerbHdrExt(v, VB_QueryConfig, VS_QUERYCONFIG_LEN);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetQueryConfigResp(ZccVirtualServerSession* sess, uint8_t codeSet, DString* hl,
                                               DString* ll, DString* ssName, int* ssl) {
  enter("vscuGetQueryConfigResp");
  Received r{sess};
  if (int rc = obtain(sess, nullptr, r, -1)) return rc;
  if (!is(r.verb, VB_QueryConfigResp, VS_QUERYCONFIGRESP_FIXED)) return RC_PROTOCOL;
  try {
    vbFields f(r.verb);
    DString a, b, c;
    text(11, r.verb, f, 13, VS_QUERYCONFIGRESP_FIXED, codeSet, 64, &a, "hlAddress");
    text(11, r.verb, f, 17, VS_QUERYCONFIGRESP_FIXED, codeSet, 64, &b, "llAddress");
    text(11, r.verb, f, 21, VS_QUERYCONFIGRESP_FIXED, codeSet, 64, &c, "ssName");
    if (hl) *hl = a;
    if (ll) *ll = b;
    if (ssName) *ssName = c;
    if (ssl) *ssl = f.u8(25) ? 1 : 0;
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetQueryConfigResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuSendGetClientInfo(ZccVirtualServerSession* sess) {
  enter("vscuSendGetClientInfo");
  unsigned char* v = freshBuffer(sess, VS_GETCLIENTINFO_LEN);
  if (!v) return RC_PROTOCOL;
  SetVerbHdrExt(v, VB_GetClientInfo, VS_GETCLIENTINFO_LEN);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetGetClientInfoResp(ZccVirtualServerSession* sess, const unsigned char* verb,
                                                 uint8_t codeSet, DString* verifier, void* record) {
  enter("vscuGetGetClientInfoResp");
  Received r{sess};
  if (int rc = obtain(sess, verb, r, 1)) return rc;
  if (!is(r.verb, VB_GetClientInfoResp, VS_GETCLIENTINFORESP_FIXED)) return RC_PROTOCOL;
  try {
    vbFields f(r.verb);
    if (verifier) {
      std::unique_ptr<char[]> work(new (std::nothrow) char[VS_VERIFIER_MAX + 1]);
      if (!work) throw static_cast<int>(RC_NO_MEMORY);
      work[0] = '\0';
      try {
        vscuExtractVcharFunc(11, r.verb, f.vchar(13), r.verb + VS_GETCLIENTINFORESP_FIXED, work.get(),
                             VS_VERIFIER_MAX + 1, codeSet, 0, 0, "verifier", trSrcFile, __LINE__);
        *verifier = DString(work.get());
      } catch (int) {
        encWipe(work.get(), VS_VERIFIER_MAX + 1);
        throw;
      }
      encWipe(work.get(), VS_VERIFIER_MAX + 1);
    }
    unsigned n = 0;
    const unsigned char* rec = rawField(r.verb, f, 17, VS_GETCLIENTINFORESP_FIXED, &n);
    // The record is the client's own memory image, whose addresses at 2056, 4440 and 4448
    // the relay uses as pointers: a shorter record would leave them unset and the relay
    // would follow garbage, so anything but its whole size is refused.
    if (n != VS_LANFREE_OPTIONS_LEN) throw static_cast<int>(RC_PROTOCOL);
    if (record) memcpy(record, rec, n);
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetGetClientInfoResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuSendSAIdentifyResponse(ZccVirtualServerSession* sess, const unsigned char* prepared) {
  enter("vscuSendSAIdentifyResponse");
  if (!prepared) return RC_PROTOCOL;
  const unsigned len = GetVerbLen(prepared);
  if (len < VS_SAIDENTIFYRESP_FIXED || len > VS_SAIDENTIFYRESP_ROOM) return RC_PROTOCOL;
  unsigned char* v = freshBuffer(sess, 0);
  if (!v) return RC_PROTOCOL;
  memcpy(v, prepared, len);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetStatsResp(ZccVirtualServerSession* sess, uint64_t sent, uint64_t recv,
                                         uint64_t dataSent, uint64_t dataRecv) {
  enter("vscuGetStatsResp");
  unsigned char* v = freshBuffer(sess, VS_GETSTATSRESP_LEN);
  if (!v) return RC_PROTOCOL;
  v[12] = 1;
  const uint64_t values[4] = {sent, recv, dataSent, dataRecv};
  for (int i = 0; i < 4; ++i) {
    SetFour(v + 13 + 8 * i, static_cast<unsigned>(values[i] >> 32));
    SetFour(v + 17 + 8 * i, static_cast<unsigned>(values[i] & 0xFFFFFFFFu));
  }
  SetVerbHdrExt(v, VB_GetStatsResp, VS_GETSTATSRESP_LEN);
  return send(sess, v);
}

namespace {
int sendHeaderOnly(ZccVirtualServerSession* sess, unsigned code, int noBufferRc) {
  unsigned char* v = freshBuffer(sess, VB_SHORT_HDR_LEN);
  if (!v) return noBufferRc;
  SetVerbHdr(v, code, VB_SHORT_HDR_LEN);
  return send(sess, v);
}
}  // namespace

int ZccVirtualServerCU::vscuSendPing(ZccVirtualServerSession* sess) {
  enter("vscuSendPing");
  return sendHeaderOnly(sess, VB_Ping, RC_SESSION_GONE);
}

int ZccVirtualServerCU::vscuSendIdentify(ZccVirtualServerSession* sess) {
  enter("vscuSendIdentify");
  return sendHeaderOnly(sess, VB_Identify, RC_PROTOCOL);
}

int ZccVirtualServerCU::vscuSendSignOff(ZccVirtualServerSession* sess) {
  enter("vscuSendSignOff");
  return sendHeaderOnly(sess, VB_SignOff, RC_PROTOCOL);
}

int ZccVirtualServerCU::vscuSendSignOffEnhanced(ZccVirtualServerSession* sess) {
  enter("vscuSendSignOffEnhanced");
  unsigned char* v = freshBuffer(sess, VS_SIGNOFFENH_LEN);
  if (!v) return RC_PROTOCOL;
  v[4] = 1;
  v[5] = 1;
  SetVerbHdr(v, VB_SignOffEnhanced, VS_SIGNOFFENH_LEN);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetIdentifyResp(ZccVirtualServerSession* sess, const unsigned char* verb,
                                            vsIdentifyInfo_t* out, unsigned char* sa, unsigned* saDataLen,
                                            const char* sslText) {
  enter("vscuGetIdentifyResp");
  Received r{sess};
  if (int rc = obtain(sess, verb, r, 1)) return rc;
  // Another verb is a failed identification: the relay does not go on as if it had one.
  if (!is(r.verb, VB_IdentifyResp, VS_IDENTIFYRESP_FIXED)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetIdentifyResp: verb %X is no IdentifyResp\n",
             vscuVerbCode(r.verb));
    return RC_PROTOCOL;
  }
  try {
    vbFields f(r.verb);
    vsIdentifyInfo_t info;
    info.version = f.u8(4);
    info.charSet = f.u8(5);
    memcpy(&info.serverDateTime, f.date(6), sizeof(nfDate));
    const uint8_t cs = sess->sessGetUint8(vsaCodeSet);
    text(11, r.verb, f, 13, VS_IDENTIFYRESP_FIXED, cs, VS_WORK_TEXT - 1, &info.serverName, "serverName");
    text(11, r.verb, f, 17, VS_IDENTIFYRESP_FIXED, cs, VS_WORK_TEXT - 1, &info.serverType, "serverType");
    info.serverVer = f.u16(21);
    info.serverRel = f.u16(23);
    info.serverLev = f.u16(25);
    info.serverSubLev = f.u16(27);
    memcpy(info.funcMap, f.at(29, VS_FUNCMAP_LEN), VS_FUNCMAP_LEN);
    if (sa) {
      memset(sa, 0, VS_SAIDENTIFYRESP_FIXED);
      sa[4] = info.version;
      sa[5] = info.charSet;
      memcpy(sa + 6, f.date(6), 7);
      memcpy(sa + 21, f.at(21, 8), 8);
      unsigned n1 = 0, n2 = 0;
      const unsigned char* name = rawField(r.verb, f, 13, VS_IDENTIFYRESP_FIXED, &n1);
      const unsigned char* type = rawField(r.verb, f, 17, VS_IDENTIFYRESP_FIXED, &n2);
      if (n1 > 64 || n2 > 32) throw static_cast<int>(RC_PROTOCOL);
      unsigned char* data = sa + VS_SAIDENTIFYRESP_FIXED;
      memcpy(data, name, n1);
      SetVchar(sa + 13, 0, n1);
      memcpy(data + n1, type, n2);
      SetVchar(sa + 17, n1, n2);
      memcpy(sa + 29, info.funcMap, VS_FUNCMAP_LEN);
      unsigned used = n1 + n2;
      const size_t sslLen = sslText ? strnlen(sslText, VS_SSLINFO_MAX) : 0;
      if (sslLen) {
        memcpy(data + used, sslText, sslLen);
        SetVchar(sa + 49, used, static_cast<unsigned>(sslLen));
        used += static_cast<unsigned>(sslLen);
      }
      SetVerbHdr(sa, VB_SAIdentifyResp, VS_SAIDENTIFYRESP_FIXED + used);
      if (saDataLen) *saDataLen = used;
    }
    if (out) *out = info;
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetIdentifyResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuSendSignOn(ZccVirtualServerSession* sess, uint8_t codeSet, uint8_t version,
                                       const char* platform, uint8_t sessType, uint8_t idType, const char* id,
                                       const char* owner, uint8_t matchMethod, const char* language,
                                       char anyMatchChar, char exactMatchChar, const unsigned char* funcMap) {
  enter("vscuSendSignOn");
  unsigned char* v = freshBuffer(sess, VS_SIGNON_CLEAR);
  if (!v) return RC_PROTOCOL;
  v[4] = version;
  v[9] = sessType;
  v[10] = idType;
  v[19] = matchMethod;
  unsigned char any = static_cast<unsigned char>(anyMatchChar), exact = static_cast<unsigned char>(exactMatchChar);
  if (idType == 1) {
    Cvt2ServerCS(codeSet, &any, 1);
    Cvt2ServerCS(codeSet, &exact, 1);
  }
  v[24] = any;
  v[25] = exact;
  unsigned used = 0;
  int rc = insertText(v, 5, VS_SIGNON_FIXED, &used, platform, 11, codeSet, false, 64);
  if (rc == 0) rc = insertText(v, 11, VS_SIGNON_FIXED, &used, id, 11, codeSet, true, 64);
  if (rc == 0) rc = insertText(v, 15, VS_SIGNON_FIXED, &used, owner, 8, codeSet, false, 64);
  if (rc == 0) rc = insertText(v, 20, VS_SIGNON_FIXED, &used, language, 11, codeSet, false, 64);
  if (rc != 0) {
    sess->returnSessionBuffer(v);
    return rc;
  }
  if (funcMap) memcpy(v + 26, funcMap, VS_FUNCMAP_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendSignOn: Id Type:          %s(%d)\n",
           idType == 2 ? "Node" : "Admin", idType);
  SetVerbHdr(v, VB_SignOn, VS_SIGNON_FIXED + used);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetSignOnResp(ZccVirtualServerSession* sess, receiveVerb_t, uint8_t codeSet,
                                          vsSignOnRespInfo_t* out) {
  enter("vscuGetSignOnResp");
  Received r{sess};
  if (int rc = obtain(sess, nullptr, r, 1)) return rc;
  if (!is(r.verb, VB_SignOnResp, VS_SIGNONRESP_FIXED)) return RC_PROTOCOL;
  try {
    vbFields f(r.verb);
    vsSignOnRespInfo_t i;
    text(11, r.verb, f, 4, VS_SIGNONRESP_FIXED, codeSet, VS_WORK_TEXT - 1, &i.platform, "platform");
    i.result = f.u8(8) + 50;
    i.regMethod = f.u8(9);
    i.compression = f.u8(10);
    i.encryption = f.u8(11);
    i.archDel = f.u8(12);
    i.backDel = f.u8(13);
    i.disasterBackDel = f.u8(14);
    i.authentication = f.u8(15);
    i.txnGroupLimit = f.u16(16);
    if (out) *out = i;
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuSendSignOnEnhanced2(ZccVirtualServerSession* sess, uint8_t codeSet,
                                                const vsSignOnEnh2_t& in) {
  enter("vscuSendSignOnEnhanced2");
  if (in.ownerMsgLen > VS_OWNERMSG_MAX || in.platformMsgLen > VS_PLATFORMMSG_MAX) return RC_PROTOCOL;
  unsigned char* v = freshBuffer(sess, VS_SIGNONENH2_FIXED);
  if (!v) return RC_PROTOCOL;
  const uint16_t version = sess->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_SIGNON_V4)   ? 4
                           : sess->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_SIGNON_V3) ? 3
                                                                          : 2;
  SetTwo(v + 4, version);
  SetTwo(v + 6, VS_SIGNONENH2_FIXED);
  SetTwo(v + 8, in.clntVersion);
  SetTwo(v + 10, in.clntRelease);
  SetTwo(v + 12, in.clntLevel);
  SetTwo(v + 14, in.clntSubLevel);
  v[20] = in.applType;
  SetTwo(v + 25, in.reqUseridAuths);
  SetTwo(v + 27, in.serverAffinityID);
  SetTwo(v + 95, in.applicationVersion);
  SetTwo(v + 97, in.applicationRelease);
  SetTwo(v + 99, in.applicationLevel);
  SetTwo(v + 101, in.applicationSubLevel);
  unsigned char* data = v + VS_SIGNONENH2_FIXED;
  unsigned used = 0;
  memcpy(data, in.ownerMsg, in.ownerMsgLen);
  SetVchar(v + 53, 0, in.ownerMsgLen);
  used += in.ownerMsgLen;
  memcpy(data + used, in.platformMsg, in.platformMsgLen);
  SetVchar(v + 86, used, in.platformMsgLen);
  used += in.platformMsgLen;
  int rc = insertText(v, 16, VS_SIGNONENH2_FIXED, &used, in.clntOSLevel.getAsString(), 11, codeSet, false, 64);
  if (rc == 0) rc = insertText(v, 21, VS_SIGNONENH2_FIXED, &used, in.userid.getAsString(), 11, codeSet, true, 64);
  if (rc != 0) {
    sess->returnSessionBuffer(v);
    return rc;
  }
  SetVerbHdr(v, VB_SignOnEnhanced2, VS_SIGNONENH2_FIXED + used);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetSignOnEnhancedResp(ZccVirtualServerSession* sess, receiveVerb_t, uint8_t,
                                                  int* result, unsigned char* eventVector, unsigned* eventLen,
                                                  uint32_t* commTimeout, uint16_t* useridAuths,
                                                  uint16_t* serverAffinityID, uint8_t* subfileBackup) {
  enter("vscuGetSignOnEnhancedResp");
  Received r{sess};
  if (int rc = obtain(sess, nullptr, r, 1)) return rc;
  if (!is(r.verb, VB_SignOnEResp, 25)) return RC_PROTOCOL;
  try {
    vbFields f(r.verb);
    const int res = f.u8(4) + 50;
    const unsigned dataOff = f.u16(23);
    unsigned n = 0;
    const unsigned char* ev = rawField(r.verb, f, 5, dataOff, &n);
    const unsigned cap = eventLen ? *eventLen : 0;
    if (eventVector && n > cap) throw static_cast<int>(RC_PROTOCOL);
    if (eventVector && n) memcpy(eventVector, ev, n);
    if (eventLen) *eventLen = eventVector ? n : 0;
    if (commTimeout) *commTimeout = f.u32(9);
    if (useridAuths) *useridAuths = f.u16(13);
    if (serverAffinityID) *serverAffinityID = f.u16(15);
    if (subfileBackup) *subfileBackup = f.u8(17);
    if (result) *result = res;
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnEnhancedResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetAuthResult(ZccVirtualServerSession* sess, receiveVerb_t, nfDate* lastAccess,
                                          int* result) {
  enter("vscuGetAuthResult");
  Received r{sess};
  if (int rc = obtain(sess, nullptr, r, 1)) return rc;
  if (!is(r.verb, VB_AuthResult, VS_AUTHRESULT_LEN)) return RC_PROTOCOL;
  try {
    vbFields f(r.verb);
    if (lastAccess) memcpy(lastAccess, f.date(4), sizeof(nfDate));
    if (result) *result = vscuMapAuthResult(f.u8(11));
  } catch (int rc) {
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetAuthResultEx(ZccVirtualServerSession* sess, receiveVerb_t, nfDate* lastNode,
                                            nfDate* lastUser, int* resNode, int* resUser, DFccBuffer* key) {
  enter("vscuGetAuthResultEx");
  Received r{sess};
  if (int rc = obtain(sess, nullptr, r, 1)) return rc;
  if (!is(r.verb, VB_AuthResultEx, VS_AUTHRESULTEX_LEN)) return RC_PROTOCOL;
  try {
    vbFields f(r.verb);
    unsigned n = 0;
    const unsigned char* k = rawField(r.verb, f, 20, VS_AUTHRESULTEX_LEN, &n);
    if (key) {
      if (n > key->capacity || (n && !key->base)) throw static_cast<int>(RC_PROTOCOL);
      if (n) memcpy(key->base, k, n);
      key->dataLen = n;
      key->cursor = key->base;
    }
    if (lastNode) memcpy(lastNode, f.date(4), sizeof(nfDate));
    if (lastUser) memcpy(lastUser, f.date(11), sizeof(nfDate));
    if (resNode) *resNode = vscuMapAuthResult(f.u8(18));
    if (resUser) *resUser = vscuMapAuthResult(f.u8(19));
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAuthResultEx: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetPSQryResp(ZccVirtualServerSession*, const unsigned char* verb, DFccBuffer* out) {
  enter("vscuGetPSQryResp");
  if (!is(verb, VB_PSQryResp, VS_PSQRYRESP_FIXED)) return RC_PROTOCOL;
  try {
    vbFields f(verb);
    unsigned n = 0;
    const unsigned char* d = rawField(verb, f, 4, VS_PSQRYRESP_FIXED, &n);
    if (!out || !out->base || n > out->capacity) throw static_cast<int>(RC_PROTOCOL);
    memcpy(out->base, d, n);
    out->dataLen = n;
    out->cursor = out->base;
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetPSQryResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuSendPSQryEnhanced(ZccVirtualServerSession* sess, uint8_t codeSet, const char* node,
                                              const char* ssName) {
  enter("vscuSendPSQryEnhanced");
  unsigned char* v = freshBuffer(sess, 165);
  if (!v) return RC_SESSION_GONE;
  v[12] = 1;
  unsigned used = 0;
  int rc = insertText(v, 13, VS_PSQRYENH_FIXED, &used, node, 11, codeSet, true, 64);
  if (rc == 0) rc = insertText(v, 17, VS_PSQRYENH_FIXED, &used, ssName, 11, codeSet, true, 64);
  if (rc != 0) {
    sess->returnSessionBuffer(v);
    return rc;
  }
  SetVerbHdrExt(v, VB_PSQryEnhanced, VS_PSQRYENH_FIXED + used);
  return send(sess, v);
}

namespace {

// The class of an insert named by its text field, through the policy object.
S_mclass* classByName(const unsigned char* verb, const vbFields& f, unsigned vcharOff, unsigned dataOff,
                      uint8_t codeSet, policyObject_t* policy) {
  DString name;
  text(11, verb, f, vcharOff, dataOff, codeSet, 64, &name, "mgmtClassName");
  if (!policy || !policy->psqGetMC) return nullptr;
  return policy->psqGetMC(policy, name.getAsString(), 1);
}

}  // namespace

int ZccVirtualServerCU::vscuReadMCFromVerb(const unsigned char* verb, uint8_t codeSet, policyObject_t* policy,
                                           uint32_t* mgmtClass, uint32_t* copyGroup, int* third) {
  uint32_t mc = 0, cg = 0;
  const unsigned code = vscuVerbCode(verb);
  try {
    vbFields f(verb);
    switch (code) {
      case VB_MigrIns:
        mc = f.u32(12);
        if (third) *third = 0;
        break;
      case VB_ArchIns:
        mc = f.u32(21);
        cg = f.u32(17);
        if (third) *third = 1;
        break;
      case VB_BackIns:
      case VB_BackInsEnhanced:
        mc = f.u32(21);
        cg = f.u32(17);
        if (third) *third = 0;
        break;
      case VB_BackInsNorm:
      case VB_BackInsNormEnhanced:
      case VB_ArchInsNorm:
      case VB_MigrInsNorm: {
        unsigned vc = 34, data = 66;
        if (code == VB_BackInsNormEnhanced) data = 104;
        if (code == VB_ArchInsNorm) data = f.u8(4) == 0 ? 70 : 83;
        if (code == VB_MigrInsNorm) vc = 25, data = 73;
        if (S_mclass* c = classByName(verb, f, vc, data, codeSet, policy)) {
          mc = c->number;
          if (code == VB_ArchInsNorm) cg = c->archiveCG ? c->archiveCG->number : 0;
          else if (code != VB_MigrInsNorm) cg = c->backupCG ? c->backupCG->number : 0;
        }
        if (third) *third = 1;
        break;
      }
      case VB_VsTxnMcSetting:
        cg = f.u32(12);
        mc = f.u32(16);
        if (third) *third = f.u8(20) ? 1 : 0;
        break;
      default:
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuReadMCFromVerb: Error Do not know verb %d. Set mc=%d cg=%d.\n",
                 static_cast<int>(code), 0, 0);
        break;
    }
  } catch (int rc) {
    // A field outside the verb: no class, as for a verb that names none.
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuReadMCFromVerb: caught %d\n", rc);
    mc = cg = 0;
  }
  if (mgmtClass) *mgmtClass = mc;
  if (copyGroup) *copyGroup = cg;
  return 0;
}

namespace {
struct RestOffsets {
  unsigned restart, maxTxn, processLAN, timeStamp, agentName, data, hdr;
};
bool restOffsets(unsigned code, RestOffsets* o) {
  if (code == VB_NoQueryRestore) *o = {33, 34, 46, 47, 54, VS_NOQUERYRESTORE_FIXED, VB_SHORT_HDR_LEN};
  else if (code == VB_NoQueryRestoreEnh) *o = {42, 43, 55, 56, 63, VS_NOQUERYRESTOREENH_FIXED, VB_EXT_HDR_LEN};
  else return false;
  return true;
}
}  // namespace

int ZccVirtualServerCU::vscuReadRestInfoFromVerb(const unsigned char* verb, uint8_t* processLAN, uint8_t* restart,
                                                 nfDate* timeStamp) {
  RestOffsets o{};
  const unsigned code = vscuVerbCode(verb);
  if (!restOffsets(code, &o) || GetVerbLen(verb) < o.data) {
    if (processLAN) *processLAN = 1;
    if (timeStamp) dateSetMinusInfinite(timeStamp);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "vscuReadRestInfoFromVerb:Error Do not know verb %d. Set processLAN=%d.\n", static_cast<int>(code), 1);
    return 0;
  }
  if (processLAN) *processLAN = verb[o.processLAN];
  if (restart) *restart = verb[o.restart];
  if (timeStamp) memcpy(timeStamp, verb + o.timeStamp, sizeof(nfDate));
  return 0;
}

int ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(unsigned char* verb, uint8_t codeSet, const uint8_t* processLAN,
                                                   const char* agentName, int hasFunc46) {
  RestOffsets o{};
  const unsigned code = vscuVerbCode(verb);
  if (!restOffsets(code, &o) || GetVerbLen(verb) < o.data) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuInsertRestInfoIntoVerb: Error Do not know verb %d.\n",
             static_cast<int>(code));
    return 0;
  }
  if (processLAN) {
    verb[o.processLAN] = *processLAN;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuInsertRestInfoIntoVerb: Made processLAN =  %d into verb.\n",
             *processLAN);
  }
  if (agentName) {
    const unsigned len = GetVerbLen(verb);
    // The name goes after the verb's data: it must stay inside the buffer and the
    // descriptor's 16 bits.
    if (len + 65 > VB_BUFFER_SIZE || len - o.data > 0xFFFF) return RC_PROTOCOL;
    unsigned used = len - o.data;
    int rc = insertText(verb, o.agentName, o.data, &used, agentName, 11, codeSet, true, 64);
    if (rc != 0) return rc;
    const unsigned newLen = o.data + used;
    if (o.hdr == VB_EXT_HDR_LEN) SetFour(verb + 8, newLen);
    else if (newLen > 0xFFFF) return RC_PROTOCOL;
    else SetTwo(verb, static_cast<unsigned short>(newLen));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuInsertRestInfoIntoVerb: Added %s into verb.\n", agentName);
  }
  if (!hasFunc46) {
    const unsigned limit = GetFour(verb + o.maxTxn);
    SetFour(verb + o.maxTxn, limit << 10);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "vscuInsertRestInfoIntoVerb: sending transaction byte limit in BYTES: %u\n", limit << 10);
  }
  return 0;
}

int ZccVirtualServerCU::vscuGetCSQryPending(ZccVirtualServerSession*, uint8_t codeSet, const unsigned char* verb,
                                            DString* nodeName, uint32_t* addressType, DString* hl, DString* ll,
                                            int* present) {
  enter("vscuGetCSQryPending");
  if (present) *present = 0;
  if (!is(verb, VB_CSQryPending, VS_CSQRYPENDING_FIXED)) return RC_PROTOCOL;
  try {
    vbFields f(verb);
    text(11, verb, f, 4, VS_CSQRYPENDING_FIXED, codeSet, VS_WORK_TEXT - 1, nodeName, "nodeName");
    const uint32_t type = f.u32(8);
    if (addressType) *addressType = type;
    if (type == 1) {
      text(11, verb, f, 12, VS_CSQRYPENDING_FIXED, codeSet, VS_WORK_TEXT - 1, hl, "hlAddress");
      text(11, verb, f, 16, VS_CSQRYPENDING_FIXED, codeSet, VS_WORK_TEXT - 1, ll, "llAddress");
      if (present) *present = 1;
    }
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetCSQryPending: caught %d\n", rc);
    return rc;
  }
  return 0;
}

int ZccVirtualServerCU::vscuSendCSQryPending(ZccVirtualServerSession* sess, uint8_t codeSet, const DString& nodeName,
                                             uint32_t addressType, const DString& hl, const DString& ll) {
  enter("vscuSendCSQryPending");
  unsigned char* v = freshBuffer(sess, 180);
  if (!v) return RC_SESSION_GONE;
  unsigned used = 0;
  int rc = insertText(v, 4, VS_CSQRYPENDING_FIXED, &used, nodeName.getAsString(), 11, codeSet, false, 64);
  SetFour(v + 8, addressType);
  if (rc == 0 && addressType == 1) {
    rc = insertText(v, 12, VS_CSQRYPENDING_FIXED, &used, hl.getAsString(), 11, codeSet, false, 64);
    if (rc == 0) rc = insertText(v, 16, VS_CSQRYPENDING_FIXED, &used, ll.getAsString(), 11, codeSet, false, 64);
  }
  if (rc != 0) {
    sess->returnSessionBuffer(v);
    return rc;
  }
  SetVerbHdr(v, VB_CSQryPending, VS_CSQRYPENDING_FIXED + used);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuSendProxyNodeBegin(ZccVirtualServerSession* sess, const char* target, uint16_t affinity) {
  enter("vscuSendProxyNodeBegin");
  unsigned char* v = freshBuffer(sess, VS_PROXYNODEBEGIN_FIXED);
  if (!v) return RC_PROTOCOL;
  v[12] = 1;
  const uint8_t cs = sess->sessGetUint8(vsaCodeSet);
  unsigned used = 0;
  int rc = 0;
  if (target && *target) rc = insertText(v, 13, VS_PROXYNODEBEGIN_FIXED, &used, target, 11, cs, true, 110);
  DString* platform = sess->sessGetString(vsaPlatform);
  if (rc == 0)
    rc = insertText(v, 17, VS_PROXYNODEBEGIN_FIXED, &used, platform ? platform->getAsString() : "", 11, cs, false,
                    110);
  if (rc != 0) {
    sess->returnSessionBuffer(v);
    return rc;
  }
  SetTwo(v + 21, affinity);
  SetVerbHdrExt(v, VB_ProxyNodeBegin, VS_PROXYNODEBEGIN_FIXED + used);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuSendProxyNodeEnd(ZccVirtualServerSession* sess) {
  enter("vscuSendProxyNodeEnd");
  unsigned char* v = freshBuffer(sess, VS_PROXYNODEEND_LEN);
  if (!v) return RC_PROTOCOL;
  v[12] = 1;
  SetVerbHdrExt(v, VB_ProxyNodeEnd, VS_PROXYNODEEND_LEN);
  return send(sess, v);
}

int ZccVirtualServerCU::vscuGetProxyNodeOpResp(ZccVirtualServerSession* sess, const unsigned char* verb,
                                               uint8_t codeSet, int* opRc) {
  enter("vscuGetProxyNodeOpResp");
  if (!is(verb, VB_ProxyNodeOpResp, VS_PROXYNODEOPRESP_FIXED)) return RC_BAD_VERB;
  try {
    vbFields f(verb);
    const unsigned op = f.u16(14);
    if (op != 0) {
      if (opRc) *opRc = static_cast<int>(op) + 5701;
      return static_cast<int>(op) + 5701;
    }
    DString node;
    text(11, verb, f, 16, VS_PROXYNODEOPRESP_FIXED, codeSet, 64, &node, "nodeName");
    const uint16_t affinity = f.u16(40);
    if (opRc) *opRc = 0;
    if (sess) {
      sess->sessSetBool(vsaProxyMode, 1);
      sess->sessSetString(vsaProxyNode, node);
      sess->sessSetUint16(vsaProxyAffinityID, affinity);
    }
  } catch (int rc) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetProxyNodeOpResp: caught %d\n", rc);
    return rc;
  }
  return 0;
}
