// Protect-group scan and platform-relationship report verbs.  Every verb has the extended
// header, verbVersion 1 at 12, its data offset (the fixed part's length) at 14, the protect
// group and sub-group descriptors at 16 and 20 and the platform type at 24; texts are field
// kind 11 without wildcard encoding, their descriptors relative to the data area.
#include "common/cu/cureport.h"

#include <cstring>
#include <initializer_list>

#include "common/com/sess.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

constexpr unsigned char kKind = 11;
constexpr unsigned kEndTxn = 0x13;

bool empty(const char* s) { return s == nullptr || s[0] == '\0'; }

// 0 when every named text is given, else 109 with the names traced.
int required(const char* fn, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (empty(t)) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: a required name is empty\n", fn);
      return RC_INVALID_PARM;
    }
  return 0;
}

void putDate(unsigned char* at, const nfDate* d) {
  if (d) memcpy(at, d, sizeof *d);
  else memset(at, 0, sizeof(nfDate));
}

// A report verb under construction in the session's buffer.
class Report {
 public:
  Report(Sess_o* s, unsigned char* v, unsigned fixedLen)
      : s_(s), v_(v), fixed_(fixedLen), w_(s, v, fixedLen, cuVerbRoom(s, false, fixedLen)) {
    memset(v, 0, fixedLen);
    SetTwo(v + 12, 1);
    SetTwo(v + 14, static_cast<unsigned short>(fixedLen));
  }
  unsigned char* v() { return v_; }
  int text(unsigned off, const char* t) { return w_.text(off, kKind, NOENCODE, empty(t) ? nullptr : t); }
  int send(unsigned code) {
    SetVerbHdrExt(v_, code, fixed_ + w_.used());
    if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v_);
    return s_->sessSendVerb(v_);
  }

 private:
  Sess_o* s_;
  unsigned char* v_;
  unsigned fixed_;
  cuFieldWriter w_;
};

// BeginTxn is sent by the caller; here the verb goes out and the server's vote is read.
int exchange(Sess_o* s, Report* r, unsigned code, const char* fn) {
  int rc = r->send(code);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: send rc = %d\n", fn, rc);
    return rc;
  }
  uint8_t vote = TXN_COMMIT;
  uint16_t reason = 0;
  rc = cuEndTxn(s, &vote, &reason);
  if (rc != 0) return rc;
  if (vote == TXN_ABORT) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: the server voted abort, reason %u\n", fn, reason);
    // An abort without a reason would read as success.
    return reason != 0 ? reason : RC_PROTOCOL;
  }
  return 0;
}

// The steps every report shares before its fields: a verb buffer, the check of the
// caller's values (checked, the code that refuses them), the server's function, the
// transaction.
int prologue(Sess_o* s, unsigned char** v, const char* fn, int checked) {
  *v = s->sessGetBufferP();
  if (*v == nullptr) return RC_PROTOCOL;
  if (checked != 0) {
    cuDropBuffer(s, *v);
    return checked;
  }
  if (!s->sessTestFuncMap(RP_FB_REPORTS)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: the server is down-level (no function %d)\n", fn,
             static_cast<int>(RP_FB_REPORTS));
    cuDropBuffer(s, *v);
    return RC_NO_CAPABILITY;
  }
  cuDropBuffer(s, *v);
  int rc = cuBeginTxn(s);
  if (rc != 0) return rc;
  *v = s->sessGetBufferP();
  return *v == nullptr ? RC_PROTOCOL : 0;
}

}  // namespace

int cuAddPGScan(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                const char* userName, const char* sessionId, uint16_t numProcess, uint16_t numSuccess,
                const nfDate* startTime, const nfDate* endTime) {
  const char* fn = "cuAddPGScan";
  int rc = required(fn, {nodeName, pgName, psgName, userName, sessionId});
  if (rc == 0 && platformType == 0) rc = RC_INVALID_PARM;
  unsigned char* v = nullptr;
  if ((rc = prologue(sess, &v, fn, rc)) != 0) return rc;
  Report r(sess, v, RP_ADDPGSCAN_LEN);
  SetTwo(v + 24, platformType);
  if ((rc = r.text(16, pgName)) || (rc = r.text(20, psgName)) || (rc = r.text(26, userName)) ||
      (rc = r.text(30, sessionId)))
    return rc;
  SetTwo(v + 34, numProcess);
  SetTwo(v + 36, numSuccess);
  putDate(v + 38, startTime);
  putDate(v + 45, endTime);
  return exchange(sess, &r, VB_AddPGScan, fn);
}

int cuUpdPGScan(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                const char* userName, uint16_t actionVector, const char* sessionId, uint16_t numProcess,
                uint16_t numSuccess, const nfDate* startTime, const nfDate* endTime) {
  const char* fn = "cuUpdPGScan";
  int rc = required(fn, {nodeName, pgName, psgName, userName});
  if (rc == 0 && (platformType == 0 || ((actionVector & RP_SCAN_SESSIONID) && empty(sessionId)))) rc = RC_INVALID_PARM;
  unsigned char* v = nullptr;
  if ((rc = prologue(sess, &v, fn, rc)) != 0) return rc;
  Report r(sess, v, RP_UPDATEPGSCAN_LEN);
  SetTwo(v + 24, platformType);
  SetTwo(v + 26, actionVector);
  if ((rc = r.text(16, pgName)) || (rc = r.text(20, psgName)) || (rc = r.text(28, userName))) return rc;
  if ((actionVector & RP_SCAN_SESSIONID) && (rc = r.text(32, sessionId))) return rc;
  if (actionVector & RP_SCAN_NUMPROCESS) SetTwo(v + 36, numProcess);
  if (actionVector & RP_SCAN_NUMSUCCESS) SetTwo(v + 38, numSuccess);
  if (actionVector & RP_SCAN_START) putDate(v + 40, startTime);
  if (actionVector & RP_SCAN_END) putDate(v + 47, endTime);
  return exchange(sess, &r, VB_UpdatePGScan, fn);
}

int cuAddPlatformRelationship(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName,
                              uint16_t platformType, const char* platformName, const char* platformDetails,
                              const char* qvlGuid, const char* applications, uint16_t status, const char* message,
                              const nfDate* modifyDate) {
  const char* fn = "cuAddPlatformRelationship";
  int rc = required(fn, {nodeName, pgName, psgName, platformName, platformDetails});
  if (rc == 0 && platformType == 0) rc = RC_INVALID_PARM;
  unsigned char* v = nullptr;
  if ((rc = prologue(sess, &v, fn, rc)) != 0) return rc;
  Report r(sess, v, RP_ADDPLATREL_LEN);
  SetTwo(v + 24, platformType);
  if ((rc = r.text(16, pgName)) || (rc = r.text(20, psgName)) || (rc = r.text(26, platformName)) ||
      (rc = r.text(30, platformDetails)) || (rc = r.text(36, qvlGuid)) || (rc = r.text(40, applications)))
    return rc;
  SetTwo(v + 44, status);
  if ((rc = r.text(46, message)) != 0) return rc;
  putDate(v + 50, modifyDate);
  return exchange(sess, &r, VB_AddPlatformRelationship, fn);
}

int cuUpdPlatRel(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                 const char* platformName, const char* platformDetails, uint16_t actionVector, const char* qvlGuid,
                 const char* applications, uint16_t status, const char* message, const nfDate* modifyDate) {
  const char* fn = "cuUpdPlatRel";
  int rc = required(fn, {nodeName, pgName, psgName, platformName, platformDetails});
  if (rc == 0 && (platformType == 0 || actionVector == 0 || ((actionVector & RP_REL_GUID) && empty(qvlGuid)) ||
                  ((actionVector & RP_REL_APPLICATIONS) && empty(applications)) ||
                  ((actionVector & RP_REL_MESSAGE) && empty(message))))
    rc = RC_INVALID_PARM;
  unsigned char* v = nullptr;
  if ((rc = prologue(sess, &v, fn, rc)) != 0) return rc;
  Report r(sess, v, RP_UPDATEPLATREL_LEN);
  SetTwo(v + 24, platformType);
  SetTwo(v + 36, actionVector);
  if ((rc = r.text(16, pgName)) || (rc = r.text(20, psgName)) || (rc = r.text(26, platformName)) ||
      (rc = r.text(30, platformDetails)))
    return rc;
  if ((actionVector & RP_REL_GUID) && (rc = r.text(38, qvlGuid))) return rc;
  if ((actionVector & RP_REL_APPLICATIONS) && (rc = r.text(42, applications))) return rc;
  if (actionVector & RP_REL_STATUS) SetTwo(v + 46, status);
  if ((actionVector & RP_REL_MESSAGE) && (rc = r.text(48, message))) return rc;
  if (actionVector & RP_REL_MODIFIED) putDate(v + 52, modifyDate);
  return exchange(sess, &r, VB_UpdatePlatformRelationship, fn);
}

int cuPlatRelQry(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                 const char* platformName, const char* platformDetails) {
  const char* fn = "cuPlatRelQry";
  int rc = required(fn, {nodeName, pgName, psgName, platformName, platformDetails});
  if (rc == 0 && platformType == 0) rc = RC_INVALID_PARM;
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  if (rc != 0) {
    cuDropBuffer(sess, v);
    return rc;
  }
  Report r(sess, v, RP_QRYPLATREL_LEN);
  SetTwo(v + 24, platformType);
  if ((rc = r.text(16, pgName)) || (rc = r.text(20, psgName)) || (rc = r.text(26, platformName)) ||
      (rc = r.text(30, platformDetails)))
    return rc;
  return r.send(VB_QryPlatformRelationship);
}

int cuGetPlatRelQryResp(Sess_o* sess, char* pgName, unsigned pgNameSize, char* psgName, unsigned psgNameSize,
                        uint16_t* platformType, char* platformName, unsigned platformNameSize, char* platformDetails,
                        unsigned platformDetailsSize, char* qvlGuid, unsigned qvlGuidSize, char* applications,
                        unsigned applicationsSize, uint16_t* status, char* message, unsigned messageSize,
                        nfDate* modifyDate) {
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc == 0 && v == nullptr) rc = RC_PROTOCOL;
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetPlatRelQryResp(): Error recieving next verb - rc = %d\n", rc);
    return rc;
  }
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  const unsigned code = GetVerbCode(v);
  if (code == kEndTxn) {
    uint8_t vote = 0, reason = 0;
    if (!vbEndTxnFields(v, &vote, &reason)) return RC_PROTOCOL;
    if (vote != TXN_ABORT) return RC_NO_MORE;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetPlatRelQryResp(): the server aborted, reason %u\n", reason);
    return reason != 0 ? reason : RC_PROTOCOL;
  }
  if (code != VB_QryRespPlatformRelationship) return RC_PROTOCOL;
  try {
    const vbFields f(v);
    if (GetVerbLen(v) < RP_QRYRESPPLATREL_LEN) throw static_cast<int>(RC_PROTOCOL);
    const unsigned char* data = v + RP_QRYRESPPLATREL_LEN;
    const cliType_t ct = cuGetClientType(sess);
    if (pgName && pgNameSize) memset(pgName, 0, pgNameSize);
    const struct {
      unsigned off;
      char* dest;
      unsigned size;
      const char* name;
    } texts[] = {{16, pgName, pgNameSize, "pgName"},
                 {20, psgName, psgNameSize, "psgName"},
                 {26, platformName, platformNameSize, "platformName"},
                 {30, platformDetails, platformDetailsSize, "platformDetails"},
                 {36, qvlGuid, qvlGuidSize, "qvlGuid"},
                 {40, applications, applicationsSize, "applications"},
                 {46, message, messageSize, "message"}};
    for (const auto& t : texts) {
      if (t.dest == nullptr || t.size == 0) continue;
      cuExtractVcharFunc(kKind, v, f.vchar(t.off), data, t.dest, t.size, sess, 0, ct, t.name, trSrcFile, __LINE__);
    }
    if (platformType) *platformType = f.u16(24);
    if (status) *status = f.u16(44);
    if (modifyDate) memcpy(modifyDate, f.date(50), sizeof *modifyDate);
  } catch (int thrown) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetPlatRelQryResp(): caught %d\n", thrown);
    return thrown;
  }
  return 0;
}
