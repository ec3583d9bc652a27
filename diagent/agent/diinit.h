// The start-up the remote agent and the acceptor daemon share: the common
// initialisation with the programs' hooks, the platform steps around it and the
// reports of a start that failed.
#pragma once

#include <cstdint>

#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/clitype.h"
#include "diagent/common/diglobal.h"
#include "diagent/unx/psdiinit.h"

struct optError;

// The common initialisation: 0, or the error code the start-up record carries.
// *anchor receives the process anchor.
int diInit(ZccAnchor** anchor, int argc, char** argv, cliType_t type);
// The program's hook on the thread-slot clean-up table (14 entries; slots 3, 4 and 8 set
// by diInit): the agent's adds slot 5, the daemon's (type ctDICAD) leaves the table.
void diCliSetCleanUp(thrdCleanUp_t* table, cliType_t type);
void agentCliSetCleanUp(thrdCleanUp_t* table);

// The memory handlers registered with the guarded allocator.
int diNoMemAlertHandler();
int diNoMemAbortHandler();

// The agent offers no pick lists: both answer 4321 at once.  diInit installs the first
// for the restore preparation.
int pkPickHandler(void* data, const char* text, int kind);
unsigned long pkPickTopGroup(void* list, const char* text);
void diInstallPickHandler();

// The catalogue's output handler: the text through the console (the trace before it exists).
void diConsoleMsgHandler(char* text);
// The login questions of the session layer (gsLoginCallback of this program).
struct loginStruct_t;
int diLoginCallback(uint16_t kind, loginStruct_t* login);
