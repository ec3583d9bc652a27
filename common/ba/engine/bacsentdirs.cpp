// The parent directories a backup run has sent (bacsentdirs.h).
#include "common/ba/engine/bacsentdirs.h"

#include <new>

tlSentDirs_t* tlNewSentDirs() { return new (std::nothrow) tlSentDirs_t; }
void tlDeleteSentDirs(tlSentDirs_t* dirs) { delete dirs; }
