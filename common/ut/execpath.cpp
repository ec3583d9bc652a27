// The program's own folder, which the start-up fills from the command line.
#include "common/ut/startup.h"

char* execPath = nullptr;
