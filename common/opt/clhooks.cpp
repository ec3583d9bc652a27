// Program hooks of the command-line client for the common start-up.
#include <cstdio>
#include <cstdlib>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clhooks.h"
#include "common/opt/optmgr.h"
#include "common/ut/startup.h"
#include "common/ut/trace.h"

// Ties the start-up hooks to the client's console; the reset and option hooks do nothing here.
int clConsoleInit(dsInitInfo*) {
  clUtConsoleInit();
  return 0;
}

int clConsoleReset(dsInitInfo*) { return 0; }

// Buffered output is written out before the console is shut down.
void clConsoleTerm() {
  fflush(stdout);
  clUtConsoleTerm();
}

// Does not return: the process ends with exit code 12.
void clOutOfMemory(int line) {
  fprintf(stderr, "CRITICAL ERROR: unable to allocate memory for initialization.\n");
  fprintf(stderr, "                file (%s), line (%d)\n", "clcutil", line);
  zorFreeMemoryList();
  exit(12);
}

void clOverrideOptions(clientOptions*) {}
