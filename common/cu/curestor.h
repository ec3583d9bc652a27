// Restore verbs: the three forms that start a restore the server drives without a prior
// query (no-query restore, its enhanced form, the restore out of an object set), the
// query of restartable restores with the reader of its answers, and the cancelling of
// one restartable restore.  0 or a code: 136 no verb buffer, a verb that cannot hold
// the request, an unexpected answer or a field outside its verb; 121 the end of the
// restartable-restore list; an abort reason; or the send's or receive's code.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;
struct fileSpec_t;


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

// Sizes of the texts of a restartable restore, terminator included.
enum : unsigned { RESTART_NAME_SIZE = 65, RESTART_OPERAND_SIZE = 2049, RESTART_SUBPATH_SIZE = 1030 };

// One restartable restore of the restore engine's list (a zeroed block of the list's
// pool), as the server's restore query answer and its option data give it.
struct RestartEntry_t {
  void* listHandle;
  char nodeName[RESTART_NAME_SIZE];
  char ownerName[RESTART_NAME_SIZE];
  nfDate pitDate;           // minus infinity when the restore had none
  nfDate restStartTime;
  uint8_t optBytes[6];      // object-type selection, mount wait, then four more of the record
  uint32_t sessionNum;      // the first of the three numbers of the server's record
  uint32_t maxTxnByteLimit;
  uint32_t minFileSize;
  uint8_t preservePath;     // the first three bytes of the option data
  uint8_t replace;
  uint8_t subdir;
  uint8_t ifNewer;
  char source[RESTART_OPERAND_SIZE];       // the source operand
  char destination[RESTART_OPERAND_SIZE];  // empty when none
  char subPath[RESTART_SUBPATH_SIZE];      // empty when none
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
