// The steps of a command-line program's start-up its programs share: the interrupt
// mask, the start-up record, the signals that end the program and the option block.
#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/start/startup.h"

void dsBlockInterrupts() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

void dsCommandLineInfo(dsInitInfo* info, cliType_t type, int argc, char** argv, thrdCleanUp_t* tsdCleanUps) {
  memset(info, 0, sizeof *info);
  info->clientType = type;
  info->argc = argc;
  info->argv = argv;
  info->tsdCleanUps = tsdCleanUps;
  info->outputFuncs = nullptr;
}

Thread_o* dsInterruptsEnd(const dsInitInfo& info, ZccAnchor** anchor) {
  *anchor = info.anchor ? info.anchor : GAnchorP;
  auto* mgr = static_cast<Thread_o*>(*anchor ? (*anchor)->get(ANCHOR_THREAD_MGR) : nullptr);
  if (mgr && mgr->signals) {
    sigaddset(&mgr->signals->termSet, SIGINT);
    sigaddset(&mgr->signals->termSet, SIGHUP);
  }
  return mgr;
}

clientOptions* dsOptionBlock(ZccAnchor* anchor) {
  auto* optMgr = static_cast<Optmgr_t*>(anchor->get(ANCHOR_OPTION_MGR));
  return optMgr ? optMgr->optmgrReturnOptBlock() : optionsP;
}
