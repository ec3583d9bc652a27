// Archive object verbs: insert (plain, or normalized by node, domain, file space and policy
// names, with the client encryption key in its keyed version), delete, update and rename by
// object id, the queries by name and by description, and the retention signal for a list of
// objects.  None reads an answer: the caller opens the transaction before and reads the
// query answers (cuGetArchQryResp, cuGetArchDescQryResp) or the EndTxn afterwards.
//
// Every function takes the session first and returns 0 or a code: -72 no verb buffer, 58 the
// server lacks the verb, 109 a bad argument or a field the verb cannot hold, 119 a name too
// long, 131 no policy set for a normalized insert, -371 a client encryption key that would go
// out in clear, or the code of the failed encipherment or send.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;
struct fileSpec_t;
struct LinkedList_t;

enum : unsigned {
  CU_ARCHINS_LEN = 47,
  CU_ARCHINSNORM_LEN = 70,      // version 0
  CU_ARCHINSNORM_V2_LEN = 83,   // version 2, with the key field
  CU_ARCHDEL_LEN = 12,
  CU_ARCHUPD_LEN = 26,
  CU_ARCHRENAME_LEN = 42,
  CU_ARCHQRY_LEN = 67,
  CU_ARCHDESCQRY_LEN = 46,
  CU_OBJSIGNAL_LEN = 38,
  CU_ARCHUPD_MIN_LEVEL = 3121,  // version, release, level, sublevel as digits
};
enum : uint8_t { SIGNAL_EVENT = 1, SIGNAL_HOLD = 2, SIGNAL_RELEASE = 3 };

// ArchInsNorm version 2 with bit 33 and a normalized file-space name; version 0 when
// NONORMVERB is off, the name is not empty and the server has bit 29; else ArchIns.
int cuArchIns(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup, char* owner,
              char* descr, uint8_t* objInfo, uint32_t objInfoLen, uint64_t sizeEstimate, uint8_t mountWait);
int cuArchDel(Sess_o* sess, uint64_t versId);
// 58 below server level 3.1.2.1; owner, objInfo and descr may be null (not sent).
int cuArchUpd(Sess_o* sess, uint8_t unicodeFlag, uint64_t versId, uint8_t objType, char* owner, uint8_t* objInfo,
              uint32_t objInfoLen, char* descr, uint16_t actionVector);
// 58 without bit 15.
int cuArchRename(Sess_o* sess, uint8_t unicodeFlag, uint32_t fsID, uint8_t objType, uint64_t versId, char* newHl,
                 char* newLl, char dirDelimiter);
// node and descr may be null; an empty owner matches any owner.
int cuArchQry(Sess_o* sess, char* node, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
              char* owner, uint8_t ordering, nfDate* insDateLower, nfDate* insDateUpper, nfDate* expDateLower,
              nfDate* expDateUpper, char* descr);
int cuArchDescQry(Sess_o* sess, char* node, char* owner, nfDate* insDateLower, nfDate* insDateUpper, char* descr,
                  uint8_t unicodeFlag);
// objIds: entries pointing at 64-bit object ids.  109 for a type outside 1 to 3 or more
// objects than the server takes in one transaction; 58 without bit 30.
int cuSignalObj(Sess_o* sess, uint8_t signalType, LinkedList_t* objIds);
