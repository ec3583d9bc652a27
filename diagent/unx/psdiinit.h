// The platform steps of the agent's and the daemon's start on this platform.
#pragma once

#include "common/ut/base/clitype.h"

struct clientOptions;

// Why the program did not start: reason 1 not root (daemon), 2 initialisation, 3
// option processing; 0, 4, 5, 6 print nothing.
void psdiNotLoadedMessage(cliType_t type, int reason);
// Makes the acceptor daemon a daemon: 0, or -1 after the error-log diagnostic.
int psdiDaemonInit(clientOptions* options, int argc, char** argv);

// Platform stubs of this platform.
void psSetrlimit();
void psdiStoreZirPid(char** argv);
void psFilterRegistryFlags(unsigned* flags);
int psStoreSchedID();
int psdiInstallConsoleCallback(void* console, cliType_t type);
int psdiGetInstalledComponents(short* backupArchive, short* spaceManagement);
// The host's user id of name; the agent does not look users up and answers 0xFFFFFFFF
// (0 would mean a user known to the host).
unsigned psGetPwnam(const char* name);
// Whether a wait shows its timer: never on this platform.
int psIsTimerDisplayed();
