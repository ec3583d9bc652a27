#include "diagent/agent/dihandlers.h"
#include "diagent/common/diinit.h"
int diGetCorrTable(Sess_o*, Sess_o*, void**) { return 131; }
int diGetDirEntries(Sess_o*, Sess_o*, void**) { return 131; }
int diBackQuery(Sess_o*, Sess_o*, void**) { return 131; }
void agentCliSetCleanUp(thrdCleanUp_t*) {}
