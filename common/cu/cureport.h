// Protect-group scan and platform-relationship report verbs: each report is a transaction
// of its own (BeginTxn, the verb, EndTxn offering commit); the platform-relationship query
// verb goes out inside the caller's transaction and its answers are read one at a time.
//
// Builders return 0, 109 for a required text that is empty, a zero platform type, a zero
// update vector of a relationship or a selected text that is empty (all checked before
// anything is sent), 58 when the server lacks function 53, 136 without a verb buffer or
// for texts the verb cannot hold, the server's reason when it voted abort, or the code of
// a failed send or receive.  Dates are nfDates; a null date is sent as zeros.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"

class Sess_o;

enum : unsigned {
  RP_ADDPGSCAN_LEN = 52,
  RP_UPDATEPGSCAN_LEN = 54,
  RP_ADDPLATREL_LEN = 57,
  RP_UPDATEPLATREL_LEN = 59,
  RP_QRYPLATREL_LEN = 34,
  RP_QRYRESPPLATREL_LEN = 59,
};
enum : int { RP_FB_REPORTS = 53 };
// Update vectors.
enum : uint16_t {
  RP_SCAN_SESSIONID = 0x01, RP_SCAN_NUMPROCESS = 0x02, RP_SCAN_NUMSUCCESS = 0x04, RP_SCAN_START = 0x08,
  RP_SCAN_END = 0x10,
  RP_REL_GUID = 0x01, RP_REL_APPLICATIONS = 0x02, RP_REL_STATUS = 0x04, RP_REL_MESSAGE = 0x08, RP_REL_MODIFIED = 0x10,
};

int cuAddPGScan(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                const char* userName, const char* sessionId, uint16_t numProcess, uint16_t numSuccess,
                const nfDate* startTime, const nfDate* endTime);
int cuUpdPGScan(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                const char* userName, uint16_t actionVector, const char* sessionId, uint16_t numProcess,
                uint16_t numSuccess, const nfDate* startTime, const nfDate* endTime);
int cuAddPlatformRelationship(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName,
                              uint16_t platformType, const char* platformName, const char* platformDetails,
                              const char* qvlGuid, const char* applications, uint16_t status, const char* message,
                              const nfDate* modifyDate);
int cuUpdPlatRel(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                 const char* platformName, const char* platformDetails, uint16_t actionVector, const char* qvlGuid,
                 const char* applications, uint16_t status, const char* message, const nfDate* modifyDate);
// The query verb alone (no transaction of its own): 0, 109, 136 or the send's code.
int cuPlatRelQry(Sess_o* sess, const char* nodeName, const char* pgName, const char* psgName, uint16_t platformType,
                 const char* platformName, const char* platformDetails);
// One answer: 0 with the non-null buffers filled (pgName cleared over its size first), 121
// at the end, the server's reason when it aborted, 136 for another verb or a field outside
// the verb or longer than its buffer, or the receive's code.
int cuGetPlatRelQryResp(Sess_o* sess, char* pgName, unsigned pgNameSize, char* psgName, unsigned psgNameSize,
                        uint16_t* platformType, char* platformName, unsigned platformNameSize, char* platformDetails,
                        unsigned platformDetailsSize, char* qvlGuid, unsigned qvlGuidSize, char* applications,
                        unsigned applicationsSize, uint16_t* status, char* message, unsigned messageSize,
                        nfDate* modifyDate);
