#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diinit.h"
#include "diagent/agent/dilisten.h"

// A connection thread that ends with restore objects in its slot ends them.
void agentCliSetCleanUp(thrdCleanUp_t* table) {
  if (table) table[DI_SLOT_RESTORE] = diCleanUpRestObjects;
}
