// Process-wide objects of the security layer: created at start-up, released at shutdown.
#include "common/enc/encglobal.h"

#include "common/unx/psproc.h"
#include "common/unx/statguard.h"

void psCleanUpatExit() {
  virtStatCleanUp();
  psUnInitialization();
}
