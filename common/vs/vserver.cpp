#include "common/vs/vserver.h"

#include "common/mem/zormem.h"
#include "common/ut/trace.h"

ZccVirtualServer* gVirtualServer = nullptr;
GvsAnchor* gvsAnchorP = nullptr;

ZccVirtualServer::ZccVirtualServer() {
  pkInitCb(&shutdownCb);
  pkInitCb(&finishedCb);
}

ZccVirtualServer::~ZccVirtualServer() {
  pkDeleteCb(&shutdownCb);
  pkDeleteCb(&finishedCb);
}

int ZccVirtualServer::ccCheckUsedVirtualServer() { return gVirtualServer != nullptr ? 1 : 0; }

void ZccVirtualServer::ccCheckStopVirtualServer() {
  ZccVirtualServer* vs = gVirtualServer;
  if (!vs) return;
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Stopping the in-process virtual server.\n");
  vs->shutdown = 1;
  pkPostCb(&vs->shutdownCb);
  pkWaitCb(&vs->finishedCb);
  gVirtualServer = nullptr;
  delete vs;
}

void ZccVirtualServer::ccServerFinished() {
  finished = 1;
  pkPostCb(&finishedCb);
}

bool ZccVirtualServer::ccShutdownRequested() { return shutdown != 0; }

void deleteGvsAnchor() {
  if (gvsAnchorP) zorFree(gvsAnchorP, trSrcFile, __LINE__);
  gvsAnchorP = nullptr;
}
