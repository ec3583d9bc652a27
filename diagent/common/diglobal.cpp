// Process-wide values of the remote agent and the acceptor daemon.
#include "diagent/common/diglobal.h"

int isLibrary = 0;
char gAgentToken[DI_TOKEN_SIZE] = "";
volatile int goDebug = 1;
