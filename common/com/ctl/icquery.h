// The query exchanges with a target client's agent over one client-to-client handle: a
// send opens a transaction (diBeginTxn) and sends the query verb; each response call
// reads one verb: 0 with one answer unpacked, 121 at a committing diEndTxn, 2 at an
// aborting one, the kind's unexpected-verb code (6000 backup and VSS, 6501 the
// information kinds) for any other verb, or the link's or reader's code.  No code
// raised by a reader leaves these functions.
#pragma once

#include <cstdint>

#include "common/cu/iccu.h"
#include "common/cu/icverbs.h"

class C2C;

enum : int { IC_RC_UNEXPECTED = 6000, IC_RC_UNEXPECTED_INFO = 6501 };

// The error part of an aborting diEndTxn for the information kinds.
struct proxyGetQueryRespOut {
  int32_t reason;
  char errorMsg[IC_ERRMSG_SIZE];
};

int icBackQrySend(C2C* c2c, uint16_t handle, const backQryReq_t* req);
int icBackQryResp(C2C* c2c, uint16_t handle, backQryResp_t* resp);
int icVssQryComponentsSend(C2C* c2c, uint16_t handle, const vssQryComponentsReq_t* req);
int icVssQryComponentsResp(C2C* c2c, uint16_t handle, vssQryComponentsResp_t* resp);
int icVssQryManagedCapacitySend(C2C* c2c, uint16_t handle, const vssQryManagedCapacityReq_t* req);
int icVssQryManagedCapacityResp(C2C* c2c, uint16_t handle, vssQryManagedCapacityResp_t* resp);
int icVmInfoQrySend(C2C* c2c, uint16_t handle, const vmInfoQryReq_t* req);
// Stores every diEndTxn's reason in resp->statusWord.
int icVmInfoQryResp(C2C* c2c, uint16_t handle, vmInfoQryResp_t* resp, proxyGetQueryRespOut* out);
int icVappInfoQrySend(C2C* c2c, uint16_t handle, const vappInfoQryReq_t* req);
int icVappInfoQryResp(C2C* c2c, uint16_t handle, vappInfoQryResp_t* resp, proxyGetQueryRespOut* out);
int icFileLevelRestoreQrySend(C2C* c2c, uint16_t handle, const fileLevelRestoreQryReq_t* req);
int icFileLevelRestoreQryResp(C2C* c2c, uint16_t handle, fileLevelRestoreQryResp_t* resp,
                              proxyGetQueryRespOut* out);
int icVmInstantInfoQrySend(C2C* c2c, uint16_t handle, const vmInstantInfoQryReq_t* req);
int icVmInstantInfoQryResp(C2C* c2c, uint16_t handle, vmInstantInfoQryResp_t* resp, proxyGetQueryRespOut* out);
int icGuestInfoQrySend(C2C* c2c, uint16_t handle, const guestInfoQryReq_t* req);
int icGuestInfoQryResp(C2C* c2c, uint16_t handle, guestInfoQryResp_t* resp, proxyGetQueryRespOut* out);

// The whole guest-scan exchange.  The request's two protected fields hold the user and
// the password as texts; they are replaced in place by their cipher bytes under the
// handle's session key (lengths into userLength and passwordLength), so they travel only
// enciphered; the caller wipes the request.  0 with the agent's code and token in resp;
// the aborting reason; 113 for another verb; 109 for a domain, user or password that fills
// its field without a terminator; the link's or reader's code.
int icStartScanSend(C2C* c2c, uint16_t handle, startScanReq_t* req, startScanResp_t* resp);

// Enciphers a secret text (without terminator) under the handle's session key into out
// (capacity bytes): 0 and *outLength, 109 for an empty or too long text, or the cipher's
// code.  The link's buffer is wiped and freed.
int icEncipherText(C2C* c2c, uint16_t handle, const char* text, unsigned char* out, unsigned capacity,
                   uint32_t* outLength);

// The verb code of the handle's buffer (the 4-byte code of an extended header).
unsigned icVerbCode(const unsigned char* verb);
