#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diinit.h"
void agentCliSetCleanUp(thrdCleanUp_t*) {}
