// The start-up the remote agent and the acceptor daemon share: the common
// initialisation with the programs' hooks, the platform steps around it and the
// reports of a start that failed.
#pragma once

#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/clitype.h"

struct clientOptions;
struct optError;

// Integer and pid slots of the process anchor.
enum : int {
  DI_ANCHOR_RC = 0,        // the process return code
  DI_ANCHOR_SHUTDOWN = 1,  // 1 when the agent must end
  DI_PID_AGENT = 0,        // the running agent's process id (-1: none)
  DI_PID_SCHEDULER = 1,    // the running scheduler's (0 or -1: none)
  DI_PID_DAEMON = 2,       // the daemon's own
};

// The common initialisation: 0, or the error code the start-up record carries.
// *anchor receives the process anchor.
int diInit(ZccAnchor** anchor, int argc, char** argv, cliType_t type);
// The thread-slot clean-up table (14 entries): slots 3, 4 and 8 here, slot 5 added by
// the agent's own table.
void diCliSetCleanUp(thrdCleanUp_t* table);
void agentCliSetCleanUp(thrdCleanUp_t* table);

// Why the program did not start: reason 1 not root (daemon), 2 initialisation, 3
// option processing; 0, 4, 5, 6 print nothing.
void psdiNotLoadedMessage(cliType_t type, int reason);
// Makes the acceptor daemon a daemon: 0, or -1 after the error-log diagnostic.
int psdiDaemonInit(clientOptions* options, int argc, char** argv);

// The memory handlers registered with the guarded allocator.
int diNoMemAlertHandler();
int diNoMemAbortHandler();

// The agent offers no pick lists: both answer 4321 at once.  diInit installs the first
// for the restore preparation.
int pkPickHandler(void* data, const char* text, int kind);
unsigned long pkPickTopGroup(void* list, const char* text);
void diInstallPickHandler();

// Platform stubs of this platform.
void psSetrlimit();
void psdiStoreZirPid(char** argv);
void psFilterRegistryFlags(unsigned* flags);
int psStoreSchedID();
int psdiInstallConsoleCallback(void* console, cliType_t type);
// The catalogue's output handler: the text through the console (the trace before it exists).
void diConsoleMsgHandler(char* text);
// The login questions of the session layer (gsLoginCallback of this program).
struct loginStruct_t;
int diLoginCallback(uint16_t kind, loginStruct_t* login);
int psdiGetInstalledComponents(short* backupArchive, short* spaceManagement);

// The option-error line of one code, as clReportOptionError writes it after "error ":
// the message's name, the number of inserts and each insert on a line of its own.
// An empty text for 401, which is not reported.
const char* diOptionErrorName(int rc, int* inserts, unsigned* message);
