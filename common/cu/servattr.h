// The server-side facts of a stored version, as the query and restore answers give
// them to their callers.
#pragma once

#include <cstdint>

#include "common/ut/date.h"
#include "common/ut/numfmt.h"

// One entry of a version's group list.
struct groupEntry_t {
  uint8_t groupType;
  uint64_t objId;
};

struct ServerAttrib {
  uint64_t objId;        // object (version) id
  uint8_t objState;      // 1 active
  nfDate insDate;
  nfDate expDate;
  uint8_t objType;       // 1 file, 2 directory, 9 sub-file delta
  dsUint160_t restoreOrder;
  uint8_t groupType;     // 1 for a delta that depends on a base version
  uint64_t groupObjId;   // the group leader or base version
  dsUint160_t baseRestoreOrder;
  uint16_t groupCount;
  groupEntry_t* groupList;  // owned by the caller
  uint8_t retentionInitiated;
  uint8_t objHeld;
};
