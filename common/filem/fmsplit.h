// The split of a local name at its longest mount point.  The platform's operand code
// installs its split when it is loaded; the file-name object and the operand parsers
// call it through here.
#pragma once

#include <cstddef>

struct volSpec_t;

// Room of every name buffer handed to the split functions (bytes with terminator).
enum : size_t { PSOPER_NAME_MAX = 8191, PSOPER_BUF = PSOPER_NAME_MAX + 1 };

// Splits name into fsOut and pathOut (PSOPER_BUF bytes each) and records the file
// space in vol; the arguments and codes of psParseLocalFS.
typedef int (*fmLocalFSSplitFn_t)(const char* name, char* fsOut, char* pathOut, volSpec_t* vol,
                                  int followLinks, char** fsList, int useThreadList);
// Installs the split (null removes it) and returns the one replaced.
fmLocalFSSplitFn_t fmInstallLocalFSSplit(fmLocalFSSplitFn_t fn);
// The installed split's answer, or 131 when none is installed.
int fmSplitLocalFS(const char* name, char* fsOut, char* pathOut, volSpec_t* vol, int followLinks,
                   char** fsList, int useThreadList);
