// The spine of zorc: the program entry with the password hand-over, the start-up on top
// of the common start-up, the command loop, the signal thread and the clean-ups.
#pragma once

#include "common/ut/base/clitype.h"

struct ZorcGlobalCB_t;
class ZccAnchor;

// The environment variable prefix of the password hand-over; the process id follows.
constexpr const char* kPwdHandOverPrefix = "ZORC_PA_";

// The exit code.
int zrcmain(int argc, char** argv);
// 0, or a start-up code; the fatal failures end the process.
int zrcInit(int argc, char** argv, cliType_t type);
// Runs commands until the loop or the macros end; the exit code.
int zrcLoop(int argc, char** argv);
// Body of the thread "Signal waiting thread": ends the process.
int zrcSignalThread(void* anchor);
// The thread manager's clean-up at exit.
void ZrcNormalCleanUp(void* cb);
// Between two commands.
void LoopCleanup();
// Frees the operands, the operand vectors and the command line of the control block.
void clcFreeOperands(ZorcGlobalCB_t* cb);

// 1 when a password option was blanked in argv (the program then runs itself again), else 0.
int KeepPwdWithinEnv(int argc, char*** argv, char** saved);
// Puts the password of the hand-over read from descriptor text back into argv; 1 when it did.
int RestorePwd(int argc, char*** argv, const char* handover);

int clNoMemAlertHandler();
int clNoMemAbortHandler();
