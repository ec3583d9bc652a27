// Object verbs the restore engine and the data sender share: retrieval and deletion by
// object identifier, the drain loops after a stopped restore or an abandoned query, the
// deduplicated-chunk verb, the object type names and the object-name conversion test.
#pragma once

#include <cstdint>

#include "common/cu/cufs.h"  // repository codes and names
#include "common/com/wire/verbcodes.h"
#include "common/ut/base/clitype.h"

class Sess_o;




enum : unsigned {
  CU_OBJRTRV_FIXED = 10,
  CU_OBJRTRVENH_FIXED = 40,
  CU_OBJECTDEL_FIXED = 30,
  CU_DEDUPCHUNK_FIXED = 30,
  CU_MAX_RTRV_IDS = 8191,  // the list's 16-bit length holds 8 bytes per id
  CU_OBJTYPE_NAME_SIZE = 18,
};

// Ask the server to send the listed objects (ids in array order); 0, 109 for a list the
// verb cannot hold, 136 without a buffer, or the send's code.
int cuObjRtrv(Sess_o* sess, uint64_t* versIds, uint16_t count, uint8_t repository, uint8_t mountWait);
int cuObjRtrvEnhanced(Sess_o* sess, uint64_t* versIds, uint16_t count, uint8_t repository, uint8_t mountWait,
                      uint32_t tocSetToken);
// Deletes one object by id inside a transaction; 58 without function 15, 136 without a
// buffer, or the send's code.
int cuObjectDel(Sess_o* sess, uint8_t repository, uint64_t versId);
// Announces one deduplicated chunk; -72 without a buffer or without function 46 (nothing
// sent), or the send's code.
int cuDistDedupChunk(Sess_o* sess, uint8_t* digest, uint8_t digestLen, uint64_t chunkLength, int compressed,
                     int sendData, uint8_t found);
// Drains the rest of a stopped no-query restore up to its end verb; 0 or a code.
int cuFlushServer(Sess_o* sess);
// Drains the rest of an abandoned query up to its EndTxn; 0 or a code.
int cuFlushServerStream(Sess_o* sess);

// The object type's name (out holds at least 18 bytes).
void cuObjTypeName(char* out, uint8_t objType);
// Object names never need a character conversion here: 0.
int cuNeedObjNameCharConvert(Sess_o* sess);
