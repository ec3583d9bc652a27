// The catalog personality's administrator verbs in the in-process server's codec: the
// administrator sign-on, the command verb and its answers, the proxy-node verbs and the
// registration of the client acceptor's address.
#include <cstring>
#include <memory>
#include <new>

#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "common/vs/server/vsfmmgr.h"

namespace {

// A text field (kind 11, the session's code set) of at most max characters into out.
void textField(const unsigned char* verb, const vbFields& f, unsigned vcharOff, unsigned fixed, uint8_t codeSet,
               unsigned max, DString* out, const char* name) {
  if (fixed > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  std::unique_ptr<char[]> work(new (std::nothrow) char[max + 1]);
  if (!work) throw static_cast<int>(RC_NO_MEMORY);
  work[0] = '\0';
  vscuExtractVcharFunc(11, verb, f.vchar(vcharOff), verb + fixed, work.get(), max + 1, codeSet, 0, 0, name, trSrcFile,
                       __LINE__);
  if (out) *out = DString(work.get());
}

// Inserts a text at data + *used (kind 11) and sets its descriptor.
int putText(unsigned char* verb, unsigned vcharOff, unsigned fixed, unsigned* used, const char* s, uint8_t codeSet,
            unsigned max) {
  std::unique_ptr<char[]> work(new (std::nothrow) char[max + 1]);
  if (!work) return RC_NO_MEMORY;
  snprintf(work.get(), max + 1, "%s", s ? s : "");
  if (!work[0]) {
    SetVchar(verb + vcharOff, *used, 0);
    return 0;
  }
  unsigned long len = 0;
  const int rc =
      cuInsertVerb(11, NOENCODE, work.get(), reinterpret_cast<char*>(verb + fixed + *used), &len, 0, 0, codeSet);
  if (rc != 0) return rc;
  SetVchar(verb + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  return 0;
}

int sendExt(ZccVirtualServerSession* sess, unsigned char* v, unsigned code, unsigned len) {
  SetVerbHdrExt(v, code, len);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  const int rc = sess->sessSendVerb(v);
  sess->sessDropVerb();
  return rc;
}

// The held verb as one of code with its fixed part inside it, or null.
const unsigned char* heldAs(ZccVirtualServerSession* sess, unsigned code, unsigned fixed) {
  const unsigned char* v = vsfmHeld(sess);
  if (!v || vscuVerbCode(v) != code || GetVerbLen(v) < fixed) return nullptr;
  return v;
}

}  // namespace

uint16_t MapRCToOpRet(int rc) {
  if (rc > 5701) return static_cast<uint16_t>(rc - 5701);
  if (rc == 0) return 0;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Failed to map rc %d to a proper opRC code using opRC %d\n", rc, rc);
  return static_cast<uint16_t>(rc);
}

int ZccFMVirtualServerCU::vscuGetSignOnAsAdmin(ZccVirtualServerSession* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering vscuGetSignOnAsAdmin()\n");
  unsigned char* v = vsfmHeld(sess);
  if (v && TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  vsfmGiveBack(sess);
  return 0;
}

int ZccFMVirtualServerCU::vscuSendSignOnAsAdminResp(ZccVirtualServerSession* sess) {
  unsigned char* v = replyBuffer(sess, VS_SIGNONASADMINRESP_LEN);
  if (!v) return RC_PROTOCOL;
  SetTwo(v + 4, 3);
  v[6] = 1;
  v[7] = 0;
  const int rc = finishAndSend(sess, v, VB_SignOnAsAdminResp, VS_SIGNONASADMINRESP_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendSignOnAsAdminResp: Sent an SignOnAsAdminResp\n");
  return rc;
}

int ZccFMVirtualServerCU::vscuGetAdmCmd(ZccVirtualServerSession* sess, DString* command, uint8_t* impliedCommit,
                                        uint8_t* confirmation) {
  const unsigned char* v = heldAs(sess, VB_AdmCmd, VS_ADMCMD_FIXED);
  if (!v) {
    vsfmGiveBack(sess);
    return RC_PROTOCOL;
  }
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[VS_ADMCMD_MAX + 1]);
  std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[VS_ADMCMD_MAX + 64]);
  if (!bytes || !plain) {
    vsfmGiveBack(sess);
    return RC_NO_MEMORY;
  }
  const uint8_t cipherKind = sess->sessGetUint8(vsaAuthCipher);
  unsigned n = 0;
  uint8_t implied = 0, confirm = 0;
  int rc = 0;
  try {
    vbFields f(v);
    n = cuVchar2MemFunc(v, f.vchar(admwire::kCmdText), v + VS_ADMCMD_FIXED, bytes.get(), VS_ADMCMD_MAX, "command",
                        trSrcFile, __LINE__);
    implied = f.u8(admwire::kCmdCommit);
    confirm = f.u8(admwire::kCmdConfirm);
  } catch (int caught) {
    rc = caught;
  }
  vsfmGiveBack(sess);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAdmCmd: the command field is refused, rc=%d\n", rc);
    return rc;
  }
  if (sess->sessGetUint8(vsaSessKeySet) == 1) {
    int crc = 0;
    std::unique_ptr<Crypto, void (*)(Crypto*)> c(new_Crypto(static_cast<char>(cipherKind), &crc), delete_Crypto);
    if (!c) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAdmCmd: new_Crypto failed RC:%d\n", crc);
      return crc ? crc : RC_NO_MEMORY;
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAdmCmd KeyType:%d KeySize:%d\n", cipherKind,
             static_cast<int>(c->getKeySize()));
    unsigned outLen = VS_ADMCMD_MAX + 63;
    rc = c->cipherData(0, sess->sessGetSessKey(), bytes.get(), n, plain.get(), &outLen);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAdmCmd: cipherData failed RC:%d\n", rc);
      return rc;
    }
    if (outLen > VS_ADMCMD_MAX) outLen = VS_ADMCMD_MAX;
    plain[outLen] = 0;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAdmCmd Decrypted Command [%s]\n",
             reinterpret_cast<char*>(plain.get()));
  } else {
    std::memcpy(plain.get(), bytes.get(), n);
    plain[n] = 0;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetAdmCmd command encryption is off command ->%s<-",
             reinterpret_cast<char*>(plain.get()));
  }
  if (command) *command = DString(reinterpret_cast<char*>(plain.get()));
  if (impliedCommit) *impliedCommit = implied;
  if (confirmation) *confirmation = confirm;
  return 0;
}

int ZccFMVirtualServerCU::vscuSendAdmCmdResp(ZccVirtualServerSession* sess, uint8_t kind, uint16_t resultCode,
                                             const char* text) {
  DFccBuffer* b = sess ? sess->getSessionBufferObject() : nullptr;
  if (!b || !b->base) return RC_PROTOCOL;
  unsigned char* v = b->base;
  unsigned len = 0;
  if (kind == VS_ADMRESP_END) {
    if (b->capacity < VS_ADMCMDRESP_END_LEN) return RC_PROTOCOL;
    std::memset(v, 0, VS_ADMCMDRESP_END_LEN);
    v[admwire::kRespData] = VS_ADMRESP_END;
    SetTwo(v + admwire::kRespData + 1, resultCode);
    len = VS_ADMCMDRESP_END_LEN;
  } else {
    size_t n = text ? std::strlen(text) : 0;
    if (n > VS_ADMCMDRESP_TEXT_MAX) n = VS_ADMCMDRESP_TEXT_MAX;
    if (b->capacity < VS_ADMCMDRESP_FIXED + 1) return RC_PROTOCOL;
    if (n > b->capacity - VS_ADMCMDRESP_FIXED - 1) n = b->capacity - VS_ADMCMDRESP_FIXED - 1;
    std::memset(v, 0, VS_ADMCMDRESP_FIXED);
    v[admwire::kRespData] = kind;
    SetTwo(v + admwire::kRespData + 1, static_cast<uint16_t>(n));
    if (n) std::memcpy(v + VS_ADMCMDRESP_FIXED, text, n);
    v[VS_ADMCMDRESP_FIXED + n] = 0;
    len = VS_ADMCMDRESP_FIXED + static_cast<unsigned>(n);
  }
  const int rc = finishAndSend(sess, v, VB_AdmCmdResp, len);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendAdmCmdResp: Sent an AdmCmd\n");
  return rc;
}

int ZccFMVirtualServerCU::vscuGetProxyNodeBegin(ZccVirtualServerSession* sess, DString* targetNode, DString* platform,
                                                uint16_t* serverAffinityID) {
  const unsigned char* v = heldAs(sess, VB_ProxyNodeBegin, VS_PROXYNODEBEGIN_FIXED);
  int rc = v ? 0 : RC_PROTOCOL;
  if (v) {
    try {
      vbFields f(v);
      const uint8_t cs = sess->sessGetUint8(vsaCodeSet);
      textField(v, f, 13, VS_PROXYNODEBEGIN_FIXED, cs, 64, targetNode, "targetNode");
      textField(v, f, 17, VS_PROXYNODEBEGIN_FIXED, cs, 64, platform, "platform");
      if (serverAffinityID) *serverAffinityID = f.u16(21);
    } catch (int caught) {
      rc = caught;
    }
  }
  vsfmGiveBack(sess);
  return rc;
}

int ZccFMVirtualServerCU::vscuSendProxyNodeOpResp(ZccVirtualServerSession* sess, uint16_t opRc, uint8_t opType,
                                                  const char* nodeName, const char* platform, uint8_t compression,
                                                  uint8_t encryption, uint8_t archDel, uint8_t backDel,
                                                  uint8_t disasterBackDel, uint16_t serverAffinityID) {
  unsigned char* v = replyBuffer(sess, VS_PROXYNODEOPRESP_FIXED);
  if (!v) return RC_PROTOCOL;
  const uint8_t cs = sess->sessGetUint8(vsaCodeSet);
  v[12] = 1;
  v[13] = opType;
  SetTwo(v + 14, opRc);
  unsigned used = 0;
  int rc = putText(v, 16, VS_PROXYNODEOPRESP_FIXED, &used, nodeName, cs, 64);
  if (rc == 0) rc = putText(v, 20, VS_PROXYNODEOPRESP_FIXED, &used, platform, cs, 64);
  if (rc != 0) return rc;
  v[24] = compression;
  v[25] = encryption;
  v[26] = archDel;
  v[27] = backDel;
  v[28] = disasterBackDel;
  SetTwo(v + 29, 40);
  SetVchar(v + 36, 0, 0);
  SetTwo(v + 40, serverAffinityID);
  rc = sendExt(sess, v, VB_ProxyNodeOpResp, VS_PROXYNODEOPRESP_FIXED + used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendProxyNodeOpResp: Sent an ProxyNodeOpResp\n");
  return rc;
}

int ZccFMVirtualServerCU::vscuGetProxyNodeQry(ZccVirtualServerSession* sess, DString* targetNode) {
  const unsigned char* v = heldAs(sess, VB_ProxyNodeQry, VS_PROXYNODEQRY_FIXED);
  if (!v) return RC_PROTOCOL;
  try {
    vbFields f(v);
    textField(v, f, 14, VS_PROXYNODEQRY_FIXED, sess->sessGetUint8(vsaCodeSet), 64, targetNode, "targetNode");
  } catch (int caught) {
    return caught;
  }
  return 0;
}

int ZccFMVirtualServerCU::vscuSendProxyNodeQryResp(ZccVirtualServerSession* sess, uint8_t codeSet,
                                                   const char* authTargetNode, const char* peerTargetNode,
                                                   const char* hlAddress, const char* llAddress) {
  unsigned char* v = sess ? sess->getSessionBuffer() : nullptr;
  if (!v) return RC_PROTOCOL;
  sess->sessHoldVerb(v);
  std::memset(v, 0, VS_PROXYNODEQRYRESP_FIXED);
  v[12] = 1;
  SetTwo(v + 13, 0);
  unsigned used = 0;
  int rc = putText(v, 15, VS_PROXYNODEQRYRESP_FIXED, &used, authTargetNode, codeSet, 271);
  if (rc == 0) rc = putText(v, 19, VS_PROXYNODEQRYRESP_FIXED, &used, peerTargetNode, codeSet, 271);
  if (rc == 0) rc = putText(v, 23, VS_PROXYNODEQRYRESP_FIXED, &used, hlAddress, codeSet, 271);
  if (rc == 0) rc = putText(v, 27, VS_PROXYNODEQRYRESP_FIXED, &used, llAddress, codeSet, 271);
  if (rc != 0) {
    vsfmGiveBack(sess);
    return rc;
  }
  v[31] = 1;
  rc = sendExt(sess, v, VB_ProxyNodeQryResp, VS_PROXYNODEQRYRESP_FIXED + used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendProxyNodeQryResp: Sent an ProxyNodeQryResp verb\n");
  return rc;
}

int ZccFMVirtualServerCU::vscuGetRegisterZir(ZccVirtualServerSession* sess, DString* hlAddress, DString* llAddress) {
  const unsigned char* v = heldAs(sess, VB_RegisterZir, VS_REGISTERZIR_FIXED);
  int rc = v ? 0 : RC_PROTOCOL;
  if (v) {
    try {
      vbFields f(v);
      const uint8_t cs = sess->sessGetUint8(vsaCodeSet);
      textField(v, f, 13, VS_REGISTERZIR_FIXED, cs, 64, hlAddress, "hlAddress");
      textField(v, f, 17, VS_REGISTERZIR_FIXED, cs, 64, llAddress, "llAddress");
    } catch (int caught) {
      rc = caught;
    }
  }
  vsfmGiveBack(sess);
  return rc;
}

int ZccFMVirtualServerCU::vscuSendRegisterZirResp(ZccVirtualServerSession* sess, uint32_t opRC) {
  unsigned char* v = replyBuffer(sess, VS_REGISTERZIRRESP_LEN);
  if (!v) return RC_PROTOCOL;
  v[12] = 1;
  SetFour(v + 13, opRC);
  const int rc = sendExt(sess, v, VB_RegisterZirResp, VS_REGISTERZIRRESP_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendRegisterZirResp: Sent an RegisterZirResp\n");
  return rc;
}
