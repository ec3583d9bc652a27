// The in-process virtual server as the common shutdown sees it.
#include "common/vs/vserver.h"

#include "common/mem/zormem.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/trace.h"

ZccVirtualServer* gVirtualServer = nullptr;

namespace {
ZccVirtualServer::starter_t gStarter = nullptr;
}
ZccAnchorVS* GvsAnchorP = nullptr;

ZccVirtualServer::ZccVirtualServer() {
  pkInitCb(&startedCb);
  pkInitCb(&shutdownCb);
}

ZccVirtualServer::~ZccVirtualServer() {
  pkDeleteCb(&startedCb);
  pkDeleteCb(&shutdownCb);
}

int ZccVirtualServer::ccCheckUsedVirtualServer() { return gVirtualServer != nullptr ? 1 : 0; }

void ZccVirtualServer::ccSetServerStarter(starter_t starter) { gStarter = starter; }

ZccVirtualServer* ZccVirtualServer::ccCheckStartVirtualServer() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccVirtualServer::ccCheckStartVirtualServer(): Enter.\n");
  if (gVirtualServer) return gVirtualServer;
  if (!gStarter) {
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "ccCheckStartVirtualServer: the in-process server is not built\n");
    return nullptr;
  }
  gVirtualServer = gStarter();
  return gVirtualServer;
}

void ZccVirtualServer::ccCheckStopVirtualServer() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccVirtualServer::ccCheckStopVirtualServer(): Enter.\n");
  ZccVirtualServer* vs = gVirtualServer;
  if (!vs) return;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccVirtualServer::ccCheckStopVirtualServer(): deleting theVirtualServer=%p.\n",
           static_cast<void*>(vs));
  vs->shutdown = 1;
  {
    // The wait needs the bundle's mutex; without it the server was deleted while its
    // thread was still finishing.
    MutexDescGuard hold(vs->startedCb.mutex);
    pkPostCb(&vs->shutdownCb);
    pkWaitCb(&vs->startedCb);
    vs->startedCb.posted = 0;
  }
  gVirtualServer = nullptr;
  delete vs;
}

void ZccVirtualServer::ccServerFinished() {
  finished = 1;
  pkPostCb(&startedCb);
}

bool ZccVirtualServer::ccShutdownRequested() { return shutdown != 0; }

void ZccVirtualServer::ccWaitForShutdown() {
  MutexDescGuard hold(shutdownCb.mutex);
  pkWaitCb(&shutdownCb);
}

void deleteGvsAnchor() {
  delete GvsAnchorP;
  GvsAnchorP = nullptr;
}
