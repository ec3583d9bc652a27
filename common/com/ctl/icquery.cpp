// The query and guest-scan exchanges with a target client's agent.
#include "common/com/ctl/icquery.h"

#include <cstring>
#include <vector>

#include "common/com/ctl/client2client.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Begin-transaction verb, then the query verb the packer builds: 0 or the first code.
template <class Pack>
int sendQuery(const char* who, const char* packer, C2C* c2c, uint16_t h, Pack pack) {
  int rc = iccuPackBeginTxn(c2c->C2CGetVerbBuffer(h));
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s iccuPackBeginTxn() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  rc = c2c->C2CSendVerbBuffer(h);
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s C2CSendVerbBuffer() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  rc = pack(c2c->C2CGetVerbBuffer(h));
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s %s() failed with rc=<%d>.\n", who, packer, rc);
    return rc;
  }
  rc = c2c->C2CSendVerbBuffer(h);
  if (rc != 0) TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s C2CSendVerbBuffer() failed with rc=<%d>.\n", who, rc);
  return rc;
}

// One received verb: 0 and the buffer, or the receive's code.
int recvOne(const char* who, C2C* c2c, uint16_t h, unsigned char** verb) {
  c2c->C2CPutSessInRecvState(h);
  int rc = c2c->C2CRecvVerbBuffer(h);
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s C2CRecvVerb() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  *verb = c2c->C2CGetVerbBuffer(h);
  return 0;
}

// One response verb of a query: the code the response functions share.
template <class Unpack>
int respond(const char* who, C2C* c2c, uint16_t h, unsigned code, int unexpected, int16_t* statusWord,
            proxyGetQueryRespOut* out, Unpack unpack) {
  unsigned char* v = nullptr;
  int rc = recvOne(who, c2c, h, &v);
  if (rc == 0) {
    try {
      if (v == nullptr) {
        rc = unexpected;
      } else {
        const unsigned got = icVerbCode(v);
        if (got == VB_diEndTxn) {
          uint8_t vote = 0;
          uint32_t reason = 0;
          rc = iccuUnpackEndTxn(v, &vote, &reason);
          if (rc == 0) {
            if (statusWord) *statusWord = static_cast<int16_t>(reason);
            if (vote == 2) {
              if (out) {
                uint32_t code32 = 0;
                out->errorMsg[0] = '\0';
                if (iccuUnpackEndTxnError(v, &code32, out->errorMsg) == 0) out->reason = static_cast<int32_t>(code32);
              }
              rc = 2;
            } else {
              rc = RC_NO_MORE;
            }
          }
        } else if (got == code) {
          unpack(v);
          rc = 0;
        } else {
          rc = unexpected;
        }
      }
    } catch (int raised) {
      rc = raised;
    }
  }
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s Exiting... rc=<%d>...\n", who, rc);
  return rc;
}

}  // namespace

unsigned icVerbCode(const unsigned char* v) { return GetVerbCode(v); }

int icBackQrySend(C2C* c, uint16_t h, const backQryReq_t* q) {
  return sendQuery("icBackQrySend", "iccuPackBackQry", c, h, [&](unsigned char* v) { return iccuPackBackQry(v, q); });
}
int icBackQryResp(C2C* c, uint16_t h, backQryResp_t* r) {
  return respond("icBackQryResp", c, h, VB_diBackQryResp, IC_RC_UNEXPECTED, nullptr, nullptr,
                 [&](const unsigned char* v) { iccuUnpackBackQryResp(v, r); });
}
int icVssQryComponentsSend(C2C* c, uint16_t h, const vssQryComponentsReq_t* q) {
  return sendQuery("icVssQryComponentsSend", "iccuPackVssQryComponents", c, h,
                   [&](unsigned char* v) { return iccuPackVssQryComponents(v, q); });
}
int icVssQryComponentsResp(C2C* c, uint16_t h, vssQryComponentsResp_t* r) {
  return respond("icVssQryComponentsResp", c, h, VB_diVSSQryComponentsResp, IC_RC_UNEXPECTED, nullptr, nullptr,
                 [&](const unsigned char* v) { iccuUnpackVssQryComponentsResp(v, r); });
}
int icVssQryManagedCapacitySend(C2C* c, uint16_t h, const vssQryManagedCapacityReq_t* q) {
  return sendQuery("icVssQryManagedCapacitySend", "iccuPackVssQryManagedCapacity", c, h,
                   [&](unsigned char* v) { return iccuPackVssQryManagedCapacity(v, q); });
}
int icVssQryManagedCapacityResp(C2C* c, uint16_t h, vssQryManagedCapacityResp_t* r) {
  return respond("icVssQryManagedCapacityResp", c, h, VB_diVSSQryManagedCapacityResp, IC_RC_UNEXPECTED, nullptr,
                 nullptr, [&](const unsigned char* v) { iccuUnpackVssQryManagedCapacityResp(v, r); });
}
int icVmInfoQrySend(C2C* c, uint16_t h, const vmInfoQryReq_t* q) {
  return sendQuery("icVmInfoQrySend", "iccuPackVmInfoQry", c, h,
                   [&](unsigned char* v) { return iccuPackVmInfoQry(v, q); });
}
int icVmInfoQryResp(C2C* c, uint16_t h, vmInfoQryResp_t* r, proxyGetQueryRespOut* o) {
  return respond("icVmInfoQryResp", c, h, VB_diQueryVMInfoResp, IC_RC_UNEXPECTED_INFO, &r->statusWord, o,
                 [&](const unsigned char* v) { iccuUnpackVmInfoQryResp(v, r); });
}
int icVappInfoQrySend(C2C* c, uint16_t h, const vappInfoQryReq_t* q) {
  return sendQuery("icVappInfoQrySend", "iccuPackVappInfoQry", c, h,
                   [&](unsigned char* v) { return iccuPackVappInfoQry(v, q); });
}
int icVappInfoQryResp(C2C* c, uint16_t h, vappInfoQryResp_t* r, proxyGetQueryRespOut* o) {
  return respond("icVappInfoQryResp", c, h, VB_diQueryVappInfoResp, IC_RC_UNEXPECTED_INFO, nullptr, o,
                 [&](const unsigned char* v) { iccuUnpackVappInfoQryResp(v, r); });
}
int icFileLevelRestoreQrySend(C2C* c, uint16_t h, const fileLevelRestoreQryReq_t* q) {
  return sendQuery("icFileLevelRestoreQrySend", "iccuPackFileLevelRestoreQry", c, h,
                   [&](unsigned char* v) { return iccuPackFileLevelRestoreQry(v, q); });
}
int icFileLevelRestoreQryResp(C2C* c, uint16_t h, fileLevelRestoreQryResp_t* r, proxyGetQueryRespOut* o) {
  return respond("icFileLevelRestoreQryResp", c, h, VB_diQueryFileLevelRestoreResp, IC_RC_UNEXPECTED_INFO, nullptr,
                 o, [&](const unsigned char* v) { iccuUnpackFileLevelRestoreQryResp(v, r); });
}
int icVmInstantInfoQrySend(C2C* c, uint16_t h, const vmInstantInfoQryReq_t* q) {
  return sendQuery("icVmInstantInfoQrySend", "iccuPackVmInstantInfoQry", c, h,
                   [&](unsigned char* v) { return iccuPackVmInstantInfoQry(v, q); });
}
int icVmInstantInfoQryResp(C2C* c, uint16_t h, vmInstantInfoQryResp_t* r, proxyGetQueryRespOut* o) {
  return respond("icVmInstantInfoQryResp", c, h, VB_diQueryVMInstantInfoResp, IC_RC_UNEXPECTED_INFO, nullptr, o,
                 [&](const unsigned char* v) { iccuUnpackVmInstantInfoQryResp(v, r); });
}
int icGuestInfoQrySend(C2C* c, uint16_t h, const guestInfoQryReq_t* q) {
  return sendQuery("icGuestInfoQrySend", "iccuPackGuestInfoQry", c, h,
                   [&](unsigned char* v) { return iccuPackGuestInfoQry(v, q); });
}
int icGuestInfoQryResp(C2C* c, uint16_t h, guestInfoQryResp_t* r, proxyGetQueryRespOut* o) {
  return respond("icGuestInfoQryResp", c, h, VB_diQueryGuestInfoResp, IC_RC_UNEXPECTED_INFO, nullptr, o,
                 [&](const unsigned char* v) { iccuUnpackGuestInfoQryResp(v, r); });
}

int icEncipherText(C2C* c, uint16_t h, const char* text, unsigned char* out, unsigned capacity,
                   uint32_t* outLength) {
  *outLength = 0;
  // An empty text stays empty (its field is left out of the verb).
  const size_t n = text ? strlen(text) : 0;
  if (n == 0) return 0;
  // Cipher bytes the field cannot hold are refused, never written past it.
  if (n >= capacity) return RC_INVALID_PARM;
  std::vector<unsigned char> plain(text, text + n);
  unsigned char* sealed = nullptr;
  unsigned sealedLen = 0;
  int rc = c->C2CCipherBuffer(h, 1, plain.data(), static_cast<unsigned>(n), &sealed, &sealedLen);
  encWipe(plain.data(), plain.size());
  if (rc == 0 && sealed == nullptr) rc = RC_INVALID_PARM;
  if (rc == 0 && sealedLen > capacity) rc = RC_INVALID_PARM;
  if (rc == 0) {
    memcpy(out, sealed, sealedLen);
    *outLength = sealedLen;
  }
  if (sealed) {
    encWipe(sealed, sealedLen);
    ZORFREE(sealed);
  }
  return rc;
}

namespace {

// A text in a protected field of the scan request replaced by its cipher bytes: 0 and
// *length, 109 for a text that fills the field without its terminator, or the cipher's code.
int encipherInPlace(C2C* c, uint16_t h, unsigned char* field, unsigned capacity, uint16_t* length) {
  *length = 0;
  const size_t n = strnlen(reinterpret_cast<const char*>(field), capacity);
  if (n == capacity) return RC_INVALID_PARM;
  std::vector<char> text(n + 1, '\0');
  memcpy(text.data(), field, n);
  encWipe(field, capacity);
  uint32_t sealed = 0;
  const int rc = icEncipherText(c, h, text.data(), field, capacity, &sealed);
  encWipe(text.data(), text.size());
  *length = static_cast<uint16_t>(sealed);
  return rc;
}

}  // namespace

int icStartScanSend(C2C* c, uint16_t h, startScanReq_t* q, startScanResp_t* resp) {
  const char* who = "icStartScanSend";
  if (q == nullptr || strnlen(q->scanDomainName, sizeof q->scanDomainName) == sizeof q->scanDomainName)
    return RC_INVALID_PARM;
  int rc = iccuPackBeginTxn(c->C2CGetVerbBuffer(h));
  if (rc != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s iccuPackBeginTxn() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  if ((rc = c->C2CSendVerbBuffer(h)) != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s C2CSendVerbBuffer() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  // The user and the password travel only as cipher bytes under the session key.
  rc = encipherInPlace(c, h, q->domainPasswordUser, sizeof q->domainPasswordUser, &q->userLength);
  if (rc == 0) rc = encipherInPlace(c, h, q->scanDomainPassword, sizeof q->scanDomainPassword, &q->passwordLength);
  if (rc != 0) return rc;
  if ((rc = iccuPackStartScan(c->C2CGetVerbBuffer(h), q)) != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s iccuPackStartScan() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  if ((rc = c->C2CSendVerbBuffer(h)) != 0) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s C2CSendVerbBuffer() failed with rc=<%d>.\n", who, rc);
    return rc;
  }
  for (;;) {
    unsigned char* v = nullptr;
    rc = recvOne(who, c, h, &v);
    if (rc != 0) break;
    const unsigned got = v ? icVerbCode(v) : 0;
    if (got == VB_diEndTxn) {
      uint8_t vote = 0;
      uint32_t reason = 0;
      rc = iccuUnpackEndTxn(v, &vote, &reason);
      if (rc != 0) TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s iccuUnpackEndTxn() failed with rc=<%d>.\n", who, rc);
      if (vote == 2) {
        TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s Transaction aborted, reason=<%d>.\n", who, static_cast<int>(reason));
        return static_cast<int>(reason);
      }
      return rc;
    }
    if (got == VB_diStartGuestScanResp) {
      rc = iccuUnpackStartScanResp(v, resp);
      if (rc != 0) break;
      continue;
    }
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s Received Unexpected verb type=<%x>.\n", who, got);
    rc = RC_BAD_VERB;
    break;
  }
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "%s(): Aborting transaction.\n", who);
  return rc;
}
