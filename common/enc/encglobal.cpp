#include "common/enc/encglobal.h"

#include "common/unx/psproc.h"
#include "common/unx/statguard.h"

void psCleanUpatExit() {
  virtStatCleanUp();
  psUnInitialization();
}
