// The command-line client's hook between the options file and the system options file.
#include "common/ut/startup.h"

int clBetweenFiles(int, char**) { return 0; }
