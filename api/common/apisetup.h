// Process set-up and clean-up of the library, the init mutex and the child-process signal.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

struct S_DSANCHOR;

// 1 after a successful kvtSetUp, 0 after kvtCleanUp.
extern int32_t globalSetup;

// The set-up shared by kvtSetUp, session start and the message calls: 0 or a code.
int16_t ApiSetUp(int mtFlag, const kvtEnvSetUp* record, const char* configFile, const char* optString,
                 const char* callerName);
// Releases the handle (when *handle is not 0; *handle becomes 0) and, when the process
// was not set up by kvtSetUp and no handle is left, ends the process set-up.
int16_t ApiCleanUp(uint32_t* handle, int rc);
// Writes text into the error log.
void ApiLogMsg(char* text);

void zorInitMutexInit();
void zorInitMutexDestroy();
// Lock and unlock only while the test flag APIINITMUTEX is on.
void zorInitMutexLock();
void zorInitMutexUnLock();

// The child-process signal: unblocked (once, state saved) for the trusted agent, and
// put back at the final clean-up; 0 or the code of the signal-mask call.
int OxuUnblockSigcld();
int OxuResetSigs();
// The entry gate: always 0 on this platform.
int psIsEntryAllowed(int kind);

// The process-wide option store exists.
bool apiProcessSetUp();
