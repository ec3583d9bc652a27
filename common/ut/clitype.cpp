// The kind of client program, set at start.
#include "common/ut/clitype.h"

cliType_t cliTypeGlobal = ctCLBackup;
