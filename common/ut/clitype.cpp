#include "common/ut/clitype.h"

cliType_t cliTypeGlobal = ctCLBackup;
