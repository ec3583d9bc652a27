// The handle's binding of an object to a management class, made by kvtBindMC and read
// by the send calls.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

// The process-wide lock of the include-exclude marks: the handles' option stores share
// one include-exclude list, whose include rules each session's policy load points at
// that session's classes.  Held around every policy load and every binding.
void apiPolicyLock();
void apiPolicyUnlock();

struct apiBindInfo {
  kvtObjName name;        // the last bound object
  uint32_t mcNumber;
  char mcName[31];
  uint32_t ieResult;      // the include-exclude result (0 excluded)
  int32_t hasCG;          // the copy-group part below is present
  uint32_t cgNumber;
  char cgName[31];
  char cgDestination[31];
  int32_t cgDedup;
};
