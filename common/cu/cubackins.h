// Backup object verbs: insert a backup version (plain, normalized, enhanced and
// normalized-enhanced forms), delete, update, rebind and rename backup objects.  Each is
// sent inside a transaction and reads no answer; the transaction's end carries the outcome.
//
// Every function takes the session first and returns 0 or a code: -72 no verb buffer, 58 the
// server lacks the verb, 119 a name too long, 109 a field the verb cannot hold, 131 no
// policy set for a normalized form, -371 a client encryption key that would go out in clear,
// or the code of the failed encipherment or send.  Nothing is sent on a failure before the send.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"

class Sess_o;
struct fileSpec_t;

enum : unsigned {
  CU_BACKINS_LEN = 43,
  CU_BACKINSNORM_LEN = 66,
  CU_BACKINSENH_LEN = 79,
  CU_BACKINSNORMENH_LEN = 104,
  CU_BACKDEL_LEN = 21,
  CU_BACKREBIND_LEN = 25,
  CU_BACKUPD_LEN = 31,
  CU_BACKRENAME_LEN = 25,
  CU_BACKRENAMEENH_LEN = 43,
  CU_RECOG_TOKEN_LEN = 32,
};
constexpr uint32_t NULL_COPYGROUP = 0;
constexpr uint32_t NULL_MGMTCLASS = 0;

// BackInsNorm when the test flag NONORMVERB is off, the normalized file-space name is not
// empty and the server has bit 29; otherwise BackIns.
int cuBackIns(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup, char* owner,
              uint8_t* objInfo, uint32_t objInfoLen, uint64_t sizeEstimate, uint8_t mountWait);
// Without bit 15 cuBackIns (token and header dropped); else BackInsNormEnhanced under the same
// three conditions, otherwise BackInsEnhanced.  With useAltSpec the file-space id, the names'
// unicode flag and the file-space name come from altSpec (the group leader).
int cuBackInsEnh(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
                 char* owner, uint8_t* objInfo, uint32_t objInfoLen, uint64_t sizeEstimate, uint8_t mountWait,
                 uint32_t* recogToken, fileSpec_t* altSpec, int useAltSpec, uint8_t* clientDataHdr,
                 uint16_t clientDataHdrLen);
int cuBackDel(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t copyGroup);
int cuBackRebind(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t copyGroup, uint32_t newMgmtClass);
// owner and objInfo may be null (not sent); the action vector says which to apply.
int cuBackUpd(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t copyGroup, char* owner, uint8_t* objInfo,
              uint32_t objInfoLen, uint16_t actionVector);
// Equal old and new names: 0, nothing sent.
int cuBackRename(Sess_o* sess, uint32_t fsID, uint8_t objType, char* oldHl, char* oldLl, char* newHl, char* newLl);
// 58 without bit 18; equal names: 0, nothing sent.
int cuBackRenameEnhanced(Sess_o* sess, uint8_t unicodeFlag, uint32_t fsID, uint8_t objType, char* oldHl,
                         char* oldLl, char* newHl, char* newLl, int merge, char dirDelimiter);
// 1 when the token is null or its 32 bytes are all zero, else 0.
int CuIsEmptyRecogToken(uint32_t* token);
