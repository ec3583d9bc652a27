// The program hooks the common start-up calls (common/ut/start/startup.cpp): every
// program of the family supplies them; the command-line client's are in clhooks.cpp.
#pragma once

#include "common/ut/startup.h"

struct clientOptions;

int clConsoleInit(dsInitInfo* info);
int clConsoleReset(dsInitInfo* info);
void clConsoleTerm();
void clOutOfMemory(int line);
void clOverrideOptions(clientOptions* options);
