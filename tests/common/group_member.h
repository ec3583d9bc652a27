// A backup version sent into a group the way a consumer sends a group's member: BeginTxn,
// the group verb's ADD for the leader, the insert, EndTxn.
#pragma once

#include <cstdint>

#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cutxn.h"

namespace grouptestutil {

// 0, the first failing call's code, or the server's reason when it did not commit.
inline int InsertGroupMember(Sess_o* s, fileSpec_t* f, uint64_t leader, uint8_t objType, unsigned char* info,
                             uint32_t infoLen) {
  int rc = cuBeginTxn(s);
  if (rc == 0) rc = cuGroupHandler(s, GROUP_ACTION_ADD, GROUP_TYPE_PEER, &leader, nullptr);
  if (rc == 0) rc = cuBackInsEnh(s, f, objType, 1, 1, nullptr, info, infoLen, 0, 1, nullptr, nullptr, 0, nullptr, 0);
  if (rc != 0) return rc;
  uint8_t vote = 1;
  uint16_t reason = 0;
  rc = cuEndTxn(s, &vote, &reason);
  return rc != 0 ? rc : vote == 1 ? 0 : reason;
}

}  // namespace grouptestutil
