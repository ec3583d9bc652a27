// Common start-up and shutdown of every client program: dsCommonInit brings the
// process-wide objects up in a fixed order, dsCommonExit takes them down.
#pragma once

#include "common/opt/optearly.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/clitype.h"
#include "common/ut/llist.h"
#include "common/ut/startup.h"

struct clientOptions;

extern LinkedList_t* KvtTempFileOrDirList;
extern int isCoreInitialized;
extern int visdkSharedDataTSDKey;

// 0, or -1 (rc and the flags of the record tell why; -1 with rc untouched for a
// refused client type); or the console reset hook's own nonzero result.
int dsCommonInit(dsInitInfo* info);
// localeChoice 1 takes the process locale from the environment, 0 only asks it (an
// application that keeps its own).
int dsCommonInitCore(cliType_t type, const dsOutputFn* outputFuncs, int localeChoice = 1);
int dsCommonInitRemaining(dsInitInfo* info);
// The same start-up for the API library, whose client type the programs' start-up
// refuses: 0 or as dsCommonInitRemaining.
int dsLibraryInitRemaining(dsInitInfo* info);
// The library's last start-up steps, after it applied its own options: the file layer's
// second stage, the inventory prescan, the password file and the trace listener; 0 or
// the file layer's code (-1 for another client type).
int dsLibraryInitFinish(dsInitInfo* info);
// The library's final clean-up: dsCommonExit in the library's order, with destroyLocks
// (may be null) run before the runtime's own final clean-up; 0.
int dsLibraryExit(void (*destroyLocks)());
int dsCoreInit(const dsOutputFn* outputFuncs, int);
// The same with the locale choice of dsCommonInitCore.
int dsCoreInitLocale(const dsOutputFn* outputFuncs, int localeChoice);
// The last part of dsCoreCleanUp, all a program that ran only dsCoreInit needs: the
// virtual-server anchor, the memory pools and list, every mutex.
void dsCoreRuntimeCleanUp();
int dsMiscInit();
void dsCoreCleanUp();
int dsCommonExit();
// The exit steps a termination signal's thread runs before it ends the process with
// _exit: temporary files, the console's modes, every stream flushed.  It ends no other
// thread and frees nothing, so it never waits on a lock another thread holds for good.
void dsSignalExit();
int dsCommonExitEx(int coreCleanUp, int pluginsFirst);

// Appends a copy of name to the list removed at exit; 0 or 102.
int dsSaveKvtTempFileOrDir(const char* name);
void dsRemoveKvtTempFilesOrDirs();
int dsPreProcessCommandLineOpts(int argc, char** argv, ...);
int ProcEarlyOpts(dsInitInfo* info, rawPrescan* table, int stopAtUnknown);

// The command-line client's signal thread: waits for a termination signal, runs
// the signal's exit steps (dsSignalExit) and ends the process with the current return
// code (12 without a return-code object).  Started through the thread manager.
int dsSignalThread(void* manager);
int dsStartSignalThread(Thread_o* manager);

// The start of a command-line program.  dsBlockInterrupts blocks SIGINT and SIGHUP in
// the calling thread before any other starts, so that every thread inherits the mask and
// the signal thread alone takes them.
void dsBlockInterrupts();
// The start-up record of a command-line program of the type over its arguments.
void dsCommandLineInfo(dsInitInfo* info, cliType_t type, int argc, char** argv, thrdCleanUp_t* tsdCleanUps);
// After dsCommonInit: the anchor and its thread manager (null when there is none), with
// SIGINT and SIGHUP among the signals that end the program.
Thread_o* dsInterruptsEnd(const dsInitInfo& info, ZccAnchor** anchor);
// The option block of the anchor's option manager, else the process's.
clientOptions* dsOptionBlock(ZccAnchor* anchor);
