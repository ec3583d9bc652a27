// The kind of client program, set at start.
#include "common/ut/base/clitype.h"

cliType_t cliTypeGlobal = ctCLBackup;
