// Restore verbs: the three forms that start a restore the server drives without a prior
// query (no-query restore, its enhanced form, the restore out of an object set), the
// query of restartable restores with the reader of its answers, and the cancelling of
// one restartable restore.  0 or a code: 136 no verb buffer, a verb that cannot hold
// the request, an unexpected answer or a field outside its verb; 121 the end of the
// restartable-restore list; an abort reason; or the send's or receive's code.
#pragma once

#include <cstdint>

#include "common/ut/date.h"

class Sess_o;
struct fileSpec_t;

// Verb codes.
enum : unsigned {
  VB_NoQueryRestore = 83,
  VB_RestoreQry = 98,
  VB_RestoreQryResp = 99,
  VB_CancelRestore = 100,
  VB_ObjectNoQueryRestore = 0x1600,
  VB_RestoreQryEnhResp = 0x65100,
  VB_NoQueryRestoreEnh = 0x65200,
};

// Fixed parts (header included; the data area starts behind them).
enum : unsigned {
  CU_NOQRYRESTORE_LEN = 58,
  CU_NOQRYRESTOREENH_LEN = 91,
  CU_OBJNOQRYRESTORE_LEN = 105,
  CU_RESTOREQRY_LEN = 20,
  CU_RESTOREQRYRESP_LEN = 65,
  CU_RESTOREQRYENHRESP_LEN = 75,
  CU_CANCELRESTORE_LEN = 26,
};

// The restart value of a no-query restore.
enum : uint8_t { NQR_RESTART_NO = 0, NQR_RESTART_YES = 1, NQR_RESTART_DELETE = 2 };

// The options of a restartable restore.
struct RestartOpts_t {
  nfDate restStartTime;       // when the interrupted restore started
  nfDate pitRestDate;         // its point-in-time date
  uint8_t objType;
  uint8_t mountWait;          // 2: wait for tape mounts
  uint8_t includeTopDir;
  uint8_t confirmsRequested;
  uint8_t requestMigrInfo;
  uint8_t aclInfoRequested;
  uint32_t maxTxnByteLimit;   // kilobytes
  uint32_t minFileSize;
  uint32_t sessionNum;        // the server's session number of the restore
};

// One restartable restore of the restore engine's list: the fields these verbs and
// the listing read.
struct RestartEntry_t {
  nfDate restStartTime;
  uint32_t sessionNum;      // the first of the three numbers of the server's record
  char ownerName[65];
  char source[2049];        // the source operand
  char destination[2049];   // empty when none
};

// NoQueryRestore, or NoQueryRestoreEnh with capability 40.  node, owner, processLAN,
// timeStamp and stAgentName may be null; the last three go out only with capability 21.
int cuNoQryRestore(Sess_o* sess, fileSpec_t* fspec, char* node, char* owner, RestartOpts_t* opts, uint8_t restart,
                   uint8_t* options, uint16_t optLen, nfDate* pitDate, uint8_t* processLAN, nfDate* timeStamp,
                   char* stAgentName);
int cuNoQryRestoreEnh(Sess_o* sess, fileSpec_t* fspec, char* node, char* owner, RestartOpts_t* opts,
                      uint8_t restart, uint8_t* options, uint16_t optLen, nfDate* pitDate, uint8_t* processLAN,
                      nfDate* timeStamp, char* stAgentName);
// ObjectNoQueryRestore; txnByteLimit in bytes.
int cuObjNoQryRestore(Sess_o* sess, char* setNode, char* setOwner, char* objectSetName, uint8_t objectSetType,
                      char* node, char* owner, uint8_t objType, fileSpec_t* fspec, uint8_t includeTopDir,
                      uint8_t confirmsRequested, uint32_t minFileSize, uint64_t txnByteLimit, uint8_t lastRequested,
                      uint32_t tocSetToken);
// RestoreQry; then cuGetRestQryResp until it returns 121.
int cuRestQry(Sess_o* sess, char* node, char* owner);
// One restartable restore: node and owner into the caller's buffers, the options filled,
// *options pointing into the received verb (valid until the next receive).
int cuGetRestQryResp(Sess_o* sess, char* node, unsigned nodeSize, char* owner, unsigned ownerSize,
                     RestartOpts_t* opts, unsigned char** options, uint16_t* optLen);
// CancelRestore in a transaction of its own: 0, or the server's abort reason.
int cuCancelRestore(Sess_o* sess, RestartEntry_t* entry);
