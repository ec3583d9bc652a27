#include "diagent/agent/dihandlers.h"
#include "diagent/common/diinit.h"
void agentCliSetCleanUp(thrdCleanUp_t*) {}
