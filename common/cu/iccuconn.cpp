// Client-to-client verbs: packing into the caller's buffer and unpacking received
// verbs.  Unpacked fields are read only inside the verb's fixed part and length.
#include <cstring>
#include <vector>

#include "common/cu/anscmcvt.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/cu/iccu.h"
#include "common/cu/icform.h"
#include "common/ut/codeset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Builds one verb: the fixed part cleared, then variable data appended in order.
class Packer {
 public:
  // Only the fixed part is cleared, so a byte or descriptor no packer sets goes out as 0, while
  // the buffer behind it keeps its old content until bin() writes there. The data offset at 14
  // equals the fixed size, because the data area starts right behind the fixed part.
  Packer(unsigned char* v, unsigned code, unsigned fixed) : v_(v), code_(code), fixed_(fixed) {
    memset(v_, 0, fixed_);
    SetTwo(v_ + 12, 1);
    SetTwo(v_ + 14, static_cast<unsigned short>(fixed_));
  }
  // off is not checked. It must be at least 16, to stay clear of the header, and the whole field
  // must end inside the fixed part, since the bytes after that belong to the data area.
  unsigned char* at(unsigned off) { return v_ + off; }
  // Binary field, always appended.
  bool bin(unsigned off, const unsigned char* data, unsigned len) {
    // The first test keeps run_ at 0xFFFF or less, as the descriptor holds the offset and the
    // length in two bytes each; it also keeps the subtraction from wrapping. The second keeps the
    // whole verb within VB_BUFFER_SIZE. On refusal neither the descriptor nor run_ changes.
    if (len > 0xFFFF - run_ || fixed_ + run_ + len > VB_BUFFER_SIZE) return ok_ = false;
    SetVchar(v_ + off, run_, len);
    if (len) memcpy(v_ + fixed_ + run_, data, len);
    run_ += len;
    return true;
  }
  // Text field in the wire form; an optional empty text leaves the descriptor 0/0.
  bool text(unsigned off, const char* s, unsigned convBuf, bool optional) {
    // A field that is not optional still gets a descriptor when empty: length 0, with the current
    // data position as its offset. With 10 bytes already appended it reads 10/0, where an optional
    // one stays 0/0.
    if (s == nullptr || *s == '\0') {
      if (optional) return true;
      return bin(off, nullptr, 0);
    }
    // The vector has one unit more than convBuf holds and starts out zeroed. With 2-byte units, a
    // convBuf of 260 admits 129 units of text plus the terminator; 130 units would need 262 bytes
    // and are refused below.
    std::vector<wchar_t> w(convBuf / sizeof(wchar_t) + 1, L'\0');
    size_t bytes = 0;
    if (psLocalToUcs(s, strlen(s), w.data(), convBuf, &bytes) != 0) return ok_ = false;
    const size_t units = bytes / sizeof(wchar_t);
    // The text and its terminator must fit the conversion buffer; a longer text is
    // refused rather than sent cut.
    if ((units + 1) * sizeof(wchar_t) > convBuf) return ok_ = false;
    // The terminator has to be in place before Cvt2NfUcs, which is given no length. It is not
    // sent: bin() gets units * 2 bytes, so a text of three units adds 6 bytes to the verb.
    w[units] = L'\0';
    Cvt2NfUcs(w.data());
    return bin(off, reinterpret_cast<const unsigned char*>(w.data()), static_cast<unsigned>(units * 2));
  }
  // Must be the last call, because the total length in the header is known only once every field
  // is appended. After a refused field it returns 136 without writing the header, so the buffer
  // then holds no finished verb and must not be sent.
  int finish() {
    if (!ok_) return RC_PROTOCOL;
    SetVerbHdrExt(v_, code_, fixed_ + run_);
    if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v_);
    return 0;
  }

 private:
  unsigned char* v_;
  unsigned code_, fixed_;
  // Bytes appended so far, which is also the offset the next descriptor gets. It counts from the
  // end of the fixed part, not from the start of the verb.
  unsigned run_ = 0;
  // Once false it stays false. That is why the packers below ignore the results of text() and
  // bin(): finish() reports any refusal, even if later fields did fit.
  bool ok_ = true;
};

// For verbs that carry nothing but the extended header: length and data offset are both 16.
int packEmpty(unsigned char* v, unsigned code) {
  if (v == nullptr) return RC_BAD_VERB;
  return Packer(v, code, 16).finish();
}

// 0 when the verb has the code and its fixed part, else 113 or 136.  A verb of another
// code is 113 for every unpacker: taken as 0 with nothing stored, the caller would go on
// with an empty record as though the agent had answered.
int expect(const char* who, const unsigned char* v, unsigned code, unsigned fixed) {
  // The null test comes before the verb is touched, and the code is compared before any length, so
  // a verb of another code gives 113 even when it is also too short.
  if (v == nullptr) return RC_BAD_VERB;
  const unsigned got = GetVerbCode(v);
  if (got != code) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: verb 0x%x received, 0x%x wanted\n", who, got, code);
    return RC_BAD_VERB;
  }
  uint16_t dataOff = 0;
  vbCursor c = vbFields(v).all.From(14);
  // The order of the tests matters: dataOff is compared only after U16 has filled it. With a fixed
  // part of 32, an extended verb of 32 bytes with data offset 32 passes and has an empty data
  // area, while data offset 30 is refused. A data offset above the fixed part is accepted, so a
  // sender may use a longer fixed part; raising the value passed here shuts out senders of the
  // shorter one.
  if (GetVerbLen(v) < fixed || !c.U16(&dataOff) || (v[2] == VB_EXT_MARK && GetVerbLen(v) < dataOff) ||
      dataOff < fixed) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: verb of %u bytes, data offset %u, fixed part %u\n", who,
             GetVerbLen(v), dataOff, fixed);
    return RC_PROTOCOL;
  }
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  return 0;
}

// The data area: at the offset the verb gives at 14 (expect() checked it).
const unsigned char* dataOf(const unsigned char* v) { return v + vbFields(v).u16(14); }

// Turns an int thrown while fields are read into the return value. Exceptions of other types pass
// through. It is used inside traced(), so that a thrown code still reaches the EXIT line.
template <class F>
int guarded(const char* who, F body) {
  try {
    return body();
  } catch (int rc) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: caught %d\n", who, rc);
    return rc;
  }
}

// Entry and exit of every packer and unpacker, with the result.
template <class F>
int traced(const char* fn, F body) {
  // The bodies make their null checks themselves, inside the lambda, so a call with a null buffer
  // is traced with its result as well.
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: ENTER\n", fn);
  const int rc = body();
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", fn, rc);
  return rc;
}

}  // namespace

int iccuPackConnectionRequest(unsigned char* v) {
  return traced("iccuPackConnectionRequest", [&] { return packEmpty(v, VB_diRequestConnection); });
}
int iccuPackDisconnect(unsigned char* v) {
  return traced("iccuPackDisconnect", [&] { return packEmpty(v, VB_diDisconnect); });
}
int iccuPackPing(unsigned char* v) {
  return traced("iccuPackPing", [&] { return packEmpty(v, VB_diPing); });
}
int iccuPackBeginTxn(unsigned char* v) {
  return traced("iccuPackBeginTxn", [&] { return packEmpty(v, VB_diBeginTxn); });
}
int iccuPackDiBeginRestore(unsigned char* v) {
  return traced("iccuPackDiBeginRestore", [&] { return packEmpty(v, VB_diBeginRestore); });
}

// The two names lie one behind the other in the data area, in the order of the calls. With node
// "AB" and multiNode "C" the descriptors at 20 and 24 become 0/4 and 4/2, and the verb is 31 + 6 =
// 37 bytes long.
int iccuPackIdentify(unsigned char* v, const char* node, const char* multiNode) {
  return traced("iccuPackIdentify", [&]() -> int {
    if (v == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diIdentify, 31);
    SetTwo(p.at(16), 21);
    p.text(20, node, IC_CONV_BUF, false);
    p.text(24, multiNode, IC_CONV_BUF, false);
    return p.finish();
  });
}

// id always gets a descriptor with a real offset, while the other three stay 0/0 when absent. The
// bytes from 20 to 57 are not set here and go out as 0. The limits differ by field: id and host
// may have up to 2,049 units, user and password up to 129.
int iccuPackSignOn(unsigned char* v, const char* id, const char* host, const char* user, const char* password) {
  return traced("iccuPackSignOn", [&]() -> int {
    if (v == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diSignOn, 70);
    p.text(16, id, IC_CONV_BUF_ID, false);
    p.text(58, host, IC_CONV_BUF_ID, true);
    p.text(62, user, IC_CONV_BUF_VMC, true);
    p.text(66, password, IC_CONV_BUF_VMC, true);
    return p.finish();
  });
}

// Unlike the other packers this one returns 0 for a null buffer, so 0 alone does not tell the
// caller that a verb exists.
int iccuPackSignOnAuthEx(unsigned char* v, const unsigned char* nodeMsg, uint16_t nodeLen,
                         const unsigned char* userMsg, uint16_t userLen) {
  return traced("iccuPackSignOnAuthEx", [&]() -> int {
    if (v == nullptr) return 0;
    Packer p(v, VB_diSignOnAuthEx, 24);
    // Both tests are needed: a length with a null pointer would make bin() copy from null. A
    // message that is left out keeps the descriptor 0/0.
    if (nodeLen && nodeMsg) p.bin(16, nodeMsg, nodeLen);
    if (userLen && userMsg) p.bin(20, userMsg, userLen);
    return p.finish();
  });
}

// The fixed part is longer than vote and reason need. The bytes from 19 to 26 stay 0;
// iccuUnpackEndTxnError reads its error code at 19 and the message descriptor at 23 from the same
// verb.
int iccuPackEndTxn(unsigned char* v, uint8_t vote, uint16_t reason) {
  return traced("iccuPackEndTxn", [&]() -> int {
    if (v == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diEndTxn, 27);
    *p.at(16) = vote;
    SetTwo(p.at(17), reason);
    return p.finish();
  });
}

int iccuPackResponse(unsigned char* v, uint16_t response) {
  return traced("iccuPackResponse", [&]() -> int {
    if (v == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diResponse, 18);
    SetTwo(p.at(16), response);
    return p.finish();
  });
}

int iccuPackKillProcess(unsigned char* v, uint16_t abortCode) {
  return traced("iccuPackKillProcess", [&]() -> int {
    if (v == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diKillProcess, 18);
    SetTwo(p.at(16), abortCode);
    return p.finish();
  });
}

// The answer has two levels: the return value tells whether the verb could be read, *rc what the
// agent decided. Callers have to check both, in that order.
int iccuUnpackConnectionResp(const unsigned char* v, uint16_t* rc, char* data, unsigned size) {
  return traced("iccuUnpackConnectionResp", [&]() -> int {
    const char* who = "iccuUnpackConnectionResp";
    if (v == nullptr) return RC_BAD_VERB;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: answer 0x%x arrived\n", who, GetVerbCode(v));
    const int e = expect(who, v, VB_diRequestConnectionResp, 22);
    // A verb of another code is turned into 136 here, which leaves 113 to mean a null buffer only.
    if (e == RC_BAD_VERB) return RC_PROTOCOL;
    if (e) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      *rc = fv.u16(20);
      // The data is read only for a result code of 0. For any other code the caller's data buffer
      // is not written, although the function returns 0.
      if (*rc == 0) fv.text(16, data, size, "connectionData");
      return 0;
    });
  });
}

int iccuUnpackIdentifyResp(const unsigned char* v, diIdentifyResp_t* o) {
  return traced("iccuUnpackIdentifyResp", [&]() -> int {
    const char* who = "iccuUnpackIdentifyResp";
    if (int e = expect(who, v, VB_diIdentifyResp, 198)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      // Fields go into a local record first, so a field that throws halfway leaves the caller's
      // record as it was. The clearing also defines what is not read from the verb: authNodeName
      // comes out empty.
      diIdentifyResp_t r;
      memset(&r, 0, sizeof r);
      r.verbVersion = fv.u16(12);
      r.version = fv.u8(16);
      memcpy(&r.serverDateTime, fv.at(17, 7), 7);
      fv.text(24, r.serverName, "serverName");
      fv.text(28, r.serverType, "serverType");
      r.serverVer = fv.u16(32);
      r.serverRel = fv.u16(34);
      r.serverLev = fv.u16(36);
      r.serverSubLev = fv.u16(38);
      fv.text(40, r.agentPlatformName, "agentPlatformName");
      r.agentPathMax = fv.u32(44);
      r.agentNameMax = fv.u32(48);
      r.agentVolNameMax = fv.u32(52);
      r.agentFSNameMax = fv.u32(56);
      r.agentDirDelimiter = static_cast<char>(fv.u8(60));
      r.agentVolDelimiter = static_cast<char>(fv.u8(61));
      r.agentNDSDelimiter = static_cast<char>(fv.u8(62));
      r.agentServerDelimiter = static_cast<char>(fv.u8(63));
      r.casePreserving = fv.u8(64);
      r.caseInsensitive = fv.u8(65);
      r.useDriveLetters = fv.u8(66);
      r.useFsName = fv.u8(67);
      memcpy(r.agentFuncMap, fv.at(68, 16), 16);
      memcpy(r.funcMap, fv.at(84, 16), 16);
      r.anyMatchChar = static_cast<char>(fv.u8(100));
      r.exactMatchChar = static_cast<char>(fv.u8(101));
      r.agentCharSet = fv.u16(102);
      r.serverCharSet = fv.u16(104);
      fv.text(106, r.owner, "owner");
      fv.text(110, r.machineName, "machineName");
      // The four bytes from 114 to 117, between the machineName descriptor and this flag, are
      // passed over.
      r.authentication = fv.u8(118);
      r.resultCode = fv.u16(119);
      fv.text(121, r.win32ComputerName, "win32ComputerName");
      fv.text(125, r.win32UserName, "win32UserName");
      r.win32LocalSystemAcct = fv.u8(129);
      r.isClusterEnabled = fv.u8(130);
      r.bClusterDisksOnly = fv.u8(131);
      r.isWin2000 = fv.u8(132);
      memcpy(r.isSupported, fv.at(133, 4), 4);
      r.isDotNET = fv.u8(137);
      r.proxyState = fv.u8(138);
      r.isLocalBackupset = fv.u8(139);
      fv.text(140, r.SAName, "SAName");
      fv.text(144, r.SAType, "SAType");
      r.SAVer = fv.u16(148);
      r.SARel = fv.u16(150);
      r.SALev = fv.u16(152);
      r.SASubLev = fv.u16(154);
      r.isLanFreeMode = fv.u8(156);
      r.agentBuild = fv.u8(157);
      r.agentMod = fv.u8(158);
      r.isFailOverMode = fv.u8(192);
      fv.text(193, r.replServerName, "replServerName");
      *o = r;  // stored only when the whole verb was read
      return 0;
    });
  });
}

// Uses the same local record as iccuUnpackIdentifyResp: on any result but 0, *o is unchanged.
int iccuUnpackSignOnResp(const unsigned char* v, diSignOnResp_t* o) {
  return traced("iccuUnpackSignOnResp", [&]() -> int {
    const char* who = "iccuUnpackSignOnResp";
    if (int e = expect(who, v, VB_diSignOnResp, 32)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      diSignOnResp_t r;
      memset(&r, 0, sizeof r);
      fv.text(16, r.platform, "platform");
      r.resultCode = fv.u16(20);
      r.regMethod = fv.u8(22);
      r.compression = fv.u8(23);
      r.encryption = fv.u8(24);
      r.archDel = fv.u8(25);
      r.backDel = fv.u8(26);
      r.disasterBackDel = fv.u8(27);
      r.authorityLevel = fv.u16(28);
      r.isUnicode = fv.u8(30);
      *o = r;
      return 0;
    });
  });
}

// Both lengths are in and out, so the caller must set them to the buffer sizes before each call; a
// value left from an earlier call would act as the new limit. The node message is stored first and
// stays stored if the user message is then refused.
int iccuUnPackSignOnAuthEx(const unsigned char* v, unsigned char* nodeMsg, uint16_t* nodeLen,
                           unsigned char* userMsg, uint16_t* userLen) {
  return traced("iccuUnPackSignOnAuthEx", [&]() -> int {
    const char* who = "iccuUnPackSignOnAuthEx";
    if (int e = expect(who, v, VB_diSignOnAuthEx, 24)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      // A message longer than its buffer is cut to the buffer's size.
      auto copy = [&](unsigned off, unsigned char* dest, uint16_t* len, const char* name) {
        // A private copy of the 4-byte descriptor, offset then length, because the length may have
        // to be lowered and the received verb is const.
        unsigned char vc[4];
        const unsigned char* field = fv.vchar(off);
        memcpy(vc, field, 4);
        uint16_t fieldLength = 0;
        vbCursor(vc, sizeof vc).From(2).U16(&fieldLength);
        // With a buffer of 64 bytes and a field of 100, the copy's length becomes 64, so 64 bytes
        // are copied and *len stays 64.
        if (fieldLength > *len) SetTwo(vc + 2, *len);
        // The check gets the descriptor in the verb, not the shortened copy: a field whose full
        // length is not valid is refused even if the cut part would be.
        if (!cuIsValidVcharFunc(v, field, dataOf(v), trSrcFile, __LINE__)) throw 136;
        *len = cuVchar2MemFunc(v, vc, dataOf(v), dest, *len, name, trSrcFile, __LINE__);
      };
      copy(16, nodeMsg, nodeLen, "authMsgNode");
      copy(20, userMsg, userLen, "authMsgUserid");
      return 0;
    });
  });
}

// Reads through a cursor that reports failure by its result instead of throwing, hence no
// guarded().
int iccuUnpackAuthResultEx(const unsigned char* v, diAuthResult_t* o) {
  return traced("iccuUnpackAuthResultEx", [&]() -> int {
    if (int e = expect("iccuUnpackAuthResultEx", v, VB_diAuthResultEx, 32)) return e;
    const unsigned char *node = nullptr, *user = nullptr;
    uint8_t nodeRc = 0, userRc = 0;
    vbCursor c = vbFields(v).all.From(16);
    // The cursor advances with each read, so the order is the layout: dates at 16 and 23, result
    // codes at 30 and 31, which fills the fixed part of 32 exactly. The caller's record is written
    // only after all four succeeded.
    if (!c.Take(7, &node) || !c.Take(7, &user) || !c.U8(&nodeRc) || !c.U8(&userRc)) return RC_PROTOCOL;
    memcpy(&o->lastAccessNode, node, 7);
    memcpy(&o->lastAccessUserid, user, 7);
    o->resultCodeNode = nodeRc;
    o->resultCodeUserid = userRc;
    return 0;
  });
}

// The verb carries the reason in two bytes; it is widened to 32 bits for the caller. Both outputs
// are written only after both reads succeeded.
int iccuUnpackEndTxn(const unsigned char* v, uint8_t* vote, uint32_t* reason) {
  return traced("iccuUnpackEndTxn", [&]() -> int {
    if (int e = expect("iccuUnpackEndTxn", v, VB_diEndTxn, 27)) return e;
    uint8_t gotVote = 0;
    uint16_t gotReason = 0;
    vbCursor c = vbFields(v).all.From(16);
    if (!c.U8(&gotVote) || !c.U16(&gotReason)) return RC_PROTOCOL;
    *vote = gotVote;
    *reason = gotReason;
    return 0;
  });
}

int iccuUnpackEndTxnError(const unsigned char* v, uint32_t* errorCode, char* errorMsg) {
  return traced("iccuUnpackEndTxnError", [&]() -> int {
    const char* who = "iccuUnpackEndTxnError";
    if (int e = expect(who, v, VB_diEndTxn, 27)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      // The text is read before the code is stored, so a message that is refused leaves *errorCode
      // untouched.
      fv.text(23, errorMsg, IC_ERRMSG_SIZE, "errorMsg");
      *errorCode = fv.u32(19);
      return 0;
    });
  });
}

// Fields are stored straight into the caller's record, so its content counts only when the result
// is 0; after an error some fields may already be new and the rest old.
int iccuUnpackDiBackupResp(const unsigned char* v, diBackupResp_t* o) {
  return traced("iccuUnpackDiBackupResp", [&]() -> int {
    const char* who = "iccuUnpackDiBackupResp";
    if (int e = expect(who, v, VB_diBackupResp, 52)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      fv.text(16, o->fs, "fs");
      fv.text(20, o->hl, "hl");
      fv.text(24, o->ll, "ll");
      o->fileSize = fv.pair(28);
      o->type = fv.u8(36);
      o->resultCode = fv.u16(37);
      o->msgType = fv.u8(39);
      fv.text(40, o->reopenTime, "reopenTime");
      return 0;
    });
  });
}

int iccuUnpackDiStatsNew(const unsigned char* v, diStatsNew_t* o) {
  return traced("iccuUnpackDiStatsNew", [&]() -> int {
    const char* who = "iccuUnpackDiStatsNew";
    if (int e = expect(who, v, VB_diStatsNew, 512)) return e;
    uint32_t n = 0;
    // The count is read and checked ahead of everything else because it bounds the loop over
    // miniStatList, which has room for IC_MINISTAT_MAX entries.
    vbCursor count = vbFields(v).all.From(89);
    if (!count.U32(&n)) return RC_PROTOCOL;
    if (n > IC_MINISTAT_MAX) {
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s: numMiniStat %u above %u\n", who, n,
               static_cast<unsigned>(IC_MINISTAT_MAX));
      return RC_PROTOCOL;
    }
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      o->funcType = fv.u8(16);
      o->objectsExamined = fv.u32(21);
      o->objectsCompleted = fv.u32(25);
      o->objectsFailed = fv.u32(29);
      o->objectsDeleted = fv.u32(33);
      memcpy(o->elapTime, fv.at(37, 7), 7);
      o->transferRate = fv.pair(44);
      o->aggrTransferRate = fv.pair(52);
      o->aggrRateProgress = fv.u32(60);
      o->networkRateProgress = fv.u32(64);
      o->totalBytes = fv.pair(68);
      fv.text(76, o->lastErrMsg, "lastErrMsg");
      fv.text(80, o->statusMsg, "statusMsg");
      o->validFlag = fv.u32(84);
      o->completedFlag = fv.u8(88);
      o->numMiniStat = n;
      o->objectsExpired = fv.u32(93);
      o->objectsRebound = fv.u32(97);
      o->objectsUpdated = fv.u32(101);
      o->postCompressBytes = fv.pair(109);
      o->preCompressBytes = fv.pair(117);
      o->compressRatio = fv.u32(125);
      o->usingJournal = fv.u8(133);
      // The name is read only when the flag is exactly 1; otherwise journaledFs keeps what the
      // caller had in it. The same holds for the four counters behind lanfreeEnabled, so a caller
      // that reads them regardless should clear the record first.
      if (o->usingJournal == 1) fv.text(134, o->journaledFs, "journaledFs");
      o->lanfreeEnabled = fv.u8(138);
      if (o->lanfreeEnabled == 1) {
        o->vsAgntBytesSent = fv.pair(139);
        o->vsAgntBytesRecv = fv.pair(147);
        o->vsAgntDataBytesSent = fv.pair(155);
        o->vsAgntDataBytesRecv = fv.pair(163);
      }
      // Entry i starts at 232 + 34 * i, so the eighth covers 470 to 503 and ends right before the
      // field at 504. The fields of an entry add up to its 34 bytes: 4 + 8 + four descriptors of 4
      // + 4 + 1 + 1. Entries from n on are not written.
      for (uint32_t i = 0; i < n; i++) {
        const unsigned e = IC_MINISTAT_AT + IC_MINISTAT_LEN * i;
        miniStat_t& m = o->miniStatList[i];
        m.idNum = fv.u32(e);
        m.fileSize = fv.pair(e + 4);
        fv.text(e + 12, m.fileSpace, "fileSpace");
        fv.text(e + 16, m.pathName, "pathName");
        fv.text(e + 20, m.fileName, "fileName");
        fv.text(e + 24, m.statusMsg, "statusMsg");
        m.progPercent = fv.u32(e + 28);
        m.indeterminateProgress = fv.u8(e + 32);
        m.tlType = fv.u8(e + 33);
      }
      o->tsType = fv.u8(190);
      o->totalBytesInspected = fv.pair(191);
      o->distDedupRatio = fv.u32(199);
      o->dataReductionRatio = fv.u32(203);
      o->totalFilesDeduplicated = fv.pair(207);
      o->distDeduplication = fv.u8(215);
      o->preDedupEngineBytes = fv.pair(216);
      o->postDedupEngineBytes = fv.pair(224);
      // The last two fields are taken only from verb version 2 on; for version 1 the record keeps
      // its old values there. The fixed part of 512 bytes is demanded of either version.
      if (fv.u16(12) >= 2) {
        o->objectsEncrypted = fv.u32(504);
        o->dataEncryptionType = fv.u32(508);
      }
      return 0;
    });
  });
}

// The one-byte flags at 19, 20, 26, 31 and 32 are widened to 32-bit members. As in
// iccuUnpackDiBackupResp, the record is filled directly and is complete only on 0.
int iccuUnpackDiBeginRestoreResp(const unsigned char* v, diBeginRestoreResp_t* o) {
  return traced("iccuUnpackDiBeginRestoreResp", [&]() -> int {
    const char* who = "iccuUnpackDiBeginRestoreResp";
    if (int e = expect(who, v, VB_diBeginRestoreResp, 40)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      o->replace = fv.u8(16);
      o->tapePrompt = fv.u8(17);
      o->procSubDirs = fv.u8(18);
      o->skipNTPermissions = fv.u8(19);
      o->skipNTSecurity = fv.u8(20);
      o->replaceForced = fv.u8(21);
      o->tapePromptForced = fv.u8(22);
      o->procSubDirsForced = fv.u8(23);
      o->skipNTPermsForced = fv.u8(24);
      o->skipNTSecForced = fv.u8(25);
      o->arDelPermitted = fv.u8(26);
      fv.text(27, o->dfltEvtLogRestDest, "dfltEvtLogRestDest");
      o->imageIncremental = fv.u8(31);
      o->imageDeleteFiles = fv.u8(32);
      return 0;
    });
  });
}

// The file size stays split in its high and low halves, unlike iccuUnpackDiBackupResp, which joins
// them into one number. The last descriptor, at 59, ends exactly at the fixed part's 63 bytes.
int iccuUnpackDiRestoreResp(const unsigned char* v, diRestoreResp_t* o) {
  return traced("iccuUnpackDiRestoreResp", [&]() -> int {
    const char* who = "iccuUnpackDiRestoreResp";
    if (int e = expect(who, v, VB_diRestoreResp, 63)) return e;
    return guarded(who, [&] {
      const icform::Reader fv(v, true, 0);
      o->fsID = fv.u32(16);
      fv.text(20, o->srcHL, "srcHL");
      fv.text(24, o->srcLL, "srcLL");
      fv.text(28, o->destFS, "destFS");
      fv.text(32, o->destHL, "destHL");
      fv.text(36, o->destLL, "destLL");
      o->fileSizeHi = fv.u32(40);
      o->fileSizeLo = fv.u32(44);
      o->type = fv.u16(48);
      o->resultCode = fv.u16(50);
      o->msgType = fv.u8(52);
      fv.text(53, o->reopenTime, "reopenTime");
      o->compGroupType = fv.u16(57);
      fv.text(59, o->genericString, "genericString");
      return 0;
    });
  });
}

// Offsets are absolute, so the order of the calls shapes only the data area. All texts share one
// 16-bit data range and one buffer, so a request can be refused for the sum of its texts though
// each of them fits.
int iccuPackDiBackup(unsigned char* v, const diBackupReq_t* r) {
  return traced("iccuPackDiBackup", [&]() -> int {
    if (v == nullptr || r == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diBackup, 218);
    // Keeps the low byte only: 1 goes out as 1, -1 as 0xFF, and 256 as 0.
    auto u8 = [&](unsigned off, int value) { *p.at(off) = static_cast<unsigned char>(value); };
    auto t = [&](unsigned off, const char* s) { p.text(off, s, IC_CONV_BUF, true); };
    SetTwo(p.at(16), r->confirms);
    t(18, r->node);
    t(22, r->fs);
    t(26, r->hl);
    t(30, r->ll);
    const int flags1[] = {r->backupType, r->fullyWildcarded, r->wildcarded, r->isSubdirsIncluded, r->backupVolInfo,
                          r->dirsOnly, r->filesOnly, r->journaled, r->solveSparseTree};
    // The array order is the order on the wire: the nine flags fill 34 to 42, and the descriptor
    // at 43 follows directly. Inserting or moving an element shifts the meaning of every flag
    // behind it.
    for (unsigned i = 0; i < 9; i++) u8(34 + i, flags1[i]);
    t(43, r->archDescription);
    const int flags2[] = {r->deleteAfterArchive, r->isEntireFilespace, r->isRootDir, r->compression,
                          r->compressAlways, r->skipNTPermissions, r->skipNTSecurity, r->incrSpeed, r->tapePrompt};
    for (unsigned i = 0; i < 9; i++) u8(47 + i, flags2[i]);
    t(56, r->overrideInclExclList);
    SetFour(p.at(60), r->backHives);
    u8(64, r->backupRegistry);
    SetFour(p.at(65), r->objectType);
    const int flags3[] = {r->archSymLink, r->imageTOC, r->finished, r->dRecover, r->txnFilesOnly};
    for (unsigned i = 0; i < 5; i++) u8(69 + i, flags3[i]);
    t(74, r->DRImageDestination);
    t(78, r->driveLetter);
    SetFour(p.at(90), r->nlsMsgId);
    u8(94, r->bumpSpecsCount);
    SetFour(p.at(95), r->actionType);
    t(99, r->vrnCfgPath);
    t(103, r->optFilePath);
    t(107, r->virtualFS);
    t(111, r->virtualHL);
    // High word first: a group id of 0x0000000100000002 puts 1 at 115 and 2 at 119.
    SetFour(p.at(115), static_cast<uint32_t>(r->parentGroupId >> 32));
    SetFour(p.at(119), static_cast<uint32_t>(r->parentGroupId));
    u8(123, r->isRemoteNode);
    t(124, r->remoteNodeName);
    t(128, r->remoteNodeHlAddress);
    t(132, r->remoteNodeLlAddress);
    // Without a snapshot request the bytes from 136 to 151 stay 0, the same as empty texts and
    // flags of 0.
    if (r->vss) {
      t(136, r->vss->request);
      t(140, r->vss->backupXML);
      t(144, r->vss->providerId);
      u8(148, r->vss->vssBackupType);
      u8(149, r->vss->isPartialFileSupport);
      u8(150, r->vss->backupDestination);
      u8(151, r->vss->isBackupPreview);
    }
    u8(152, r->isUseVSS);
    t(153, r->kvtMC);
    t(157, r->localMC);
    t(161, r->preSnapshotCmd);
    t(165, r->postSnapshotCmd);
    SetFour(p.at(169), r->vssBitMap);
    u8(180, r->vmDataFormat);
    u8(181, r->vmSnapshotType);
    const char* vm[] = {r->vmDataCenterName, r->vmEsxHostName, r->vmInstanceUUID, r->vmSnapshotName, r->vmSnapShotId,
                        r->vmOptionStr,      r->vmResourcePoolPath, r->vmVappPath, r->vmFolder};
    // The nine descriptors run from 182 to 217 and end the fixed part of 218 bytes, so another
    // name needs a larger fixed size in the constructor as well.
    for (unsigned i = 0; i < 9; i++) t(182 + 4 * i, vm[i]);
    return p.finish();
  });
}

int iccuPackDiRestore(unsigned char* v, const diRestoreReq_t* r) {
  return traced("iccuPackDiRestore", [&]() -> int {
    if (v == nullptr || r == nullptr) return RC_BAD_VERB;
    Packer p(v, VB_diRestore, 346);
    auto u8 = [&](unsigned off, int value) { *p.at(off) = static_cast<unsigned char>(value); };
    // Not optional here, in contrast to iccuPackDiBackup: an empty text gets the current data
    // offset with length 0.
    auto t = [&](unsigned off, const char* s) { p.text(off, s, IC_CONV_BUF, false); };
    // A null pointer forces length 0 whatever length the caller left in the field, so nothing is
    // copied from null.
    auto b = [&](unsigned off, const icBin_t& f) { p.bin(off, f.data, f.data ? f.length : 0); };
    // The agent reads the restore order with its third and fourth words swapped.
    auto order = [&](unsigned off, const dsUint160_t& o) {
      // words[i] is the part that goes out in place i: parts 10, 20, 30, 40, 50 are sent as 10,
      // 20, 40, 30, 50. Both restore orders of the request pass through here.
      const unsigned words[5] = {0, 1, 3, 2, 4};
      for (unsigned i = 0; i < 5; i++) SetFour(p.at(off + 4 * i), o.part[words[i]]);
    };
    t(16, r->node);
    SetTwo(p.at(20), r->confirms);
    t(22, r->fsName);
    t(26, r->hl);
    t(30, r->ll);
    t(34, r->destination);
    u8(38, r->restoreType);
    SetFour(p.at(39), r->zorObjectType);
    u8(43, r->finished);
    SetFour(p.at(44), r->fsID);
    SetFour(p.at(48), r->versIdHi);
    SetFour(p.at(52), r->versIdLo);
    order(56, r->restoreOrder);
    u8(76, r->objState);
    b(77, r->objInfo);
    const int flags[] = {r->fullyWildcarded, r->wildcarded, r->procSubDirs, r->restEntireFileSpace, r->restoreVolInfo,
                         r->replaceFile,     r->overwrite,  r->restoreIfNewer, r->dirsOnly, r->filesOnly,
                         r->preservePath};
    // Eleven flags fill 81 to 91, and the date at 92 follows without a gap.
    for (unsigned i = 0; i < 11; i++) u8(81 + i, flags[i]);
    // Dates are copied as their 7 raw bytes, with no change of byte order.
    memcpy(p.at(92), &r->pitDate, 7);
    u8(99, r->skipNTPermissions);
    u8(100, r->skipNTSecurity);
    u8(101, r->tapePrompt);
    t(102, r->descr);
    SetFour(p.at(106), r->restHives);
    u8(110, r->regActivate);
    SetFour(p.at(111), r->imageSizeHi);
    SetFour(p.at(115), r->imageSizeLo);
    u8(119, r->imageIncremental);
    u8(120, r->imageDeleteFiles);
    memcpy(p.at(121), &r->imageInsertDate, 7);
    t(128, r->objectSetName);
    u8(132, r->bsIsLocal);
    u8(133, r->objType);
    u8(134, r->groupType);
    SetFour(p.at(135), r->groupObjIdHi);
    SetFour(p.at(139), r->groupObjIdLo);
    b(143, r->baseObjInfo);
    order(147, r->baseRestoreOrder);
    memcpy(p.at(167), &r->insDate, 7);
    u8(174, r->bIsGroupLeader);
    SetFour(p.at(175), r->tocSetToken);
    SetFour(p.at(179), r->nlsMsgId);
    t(183, r->groupPathName);
    u8(196, r->bActivatedb);
    u8(197, r->bApplyLogs);
    SetFour(p.at(198), r->actionType);
    t(202, r->vrnCfgPath);
    t(206, r->optFilePath);
    b(210, r->qryRespData);
    SetFour(p.at(214), r->backDelType);
    t(218, r->virtualFS);
    t(222, r->virtualHL);
    t(227, r->requestToken);
    SetFour(p.at(231), r->vssBitMap);
    t(235, r->vssRMSList);
    t(239, r->vssRestOpts);
    t(284, r->vmName);
    t(288, r->vmHost);
    t(292, r->vmDataStore);
    t(296, r->vmDataCenter);
    u8(300, r->vmAutoStart);
    SetFour(p.at(301), r->vmIscsiPort);
    t(305, r->vmIscsiAdapter);
    t(309, r->vmIscsiServerIp);
    t(313, r->vmTmpDataStore);
    u8(317, r->vmDiskProvision);
    const char* ve[] = {r->veBackupNode, r->vmOsType, r->vmExportFs, r->vmExportParams, r->vmMountPoint, r->vmMountTag};
    // The six descriptors cover 318 to 341; the mount id behind them takes 342 to 345 and
    // completes the fixed part of 346 bytes.
    for (unsigned i = 0; i < 6; i++) t(318 + 4 * i, ve[i]);
    SetFour(p.at(342), r->vmMountId);
    return p.finish();
  });
}
