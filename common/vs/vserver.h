// The in-process virtual server as the common shutdown sees it.
#pragma once

#include "common/thrd/mutex.h"

class ZccVirtualServer {
 public:
  ZccVirtualServer();
  virtual ~ZccVirtualServer();
  ZccVirtualServer(const ZccVirtualServer&) = delete;
  ZccVirtualServer& operator=(const ZccVirtualServer&) = delete;

  // 1 when an in-process virtual server exists, else 0.
  static int ccCheckUsedVirtualServer();
  // Posts the server's shutdown condition, waits until it finished and deletes it.
  static void ccCheckStopVirtualServer();
  // Called by the server's thread when it has finished after a shutdown request.
  void ccServerFinished();
  bool ccShutdownRequested();

 private:
  conditionBundle shutdownCb;  // posted to ask the server to stop
  conditionBundle finishedCb;  // posted by the server when it has stopped
  int shutdown = 0;
  int finished = 0;
};
extern ZccVirtualServer* gVirtualServer;

// The in-process server's anchor.
struct GvsAnchor {
  void* slots[8];
};
extern GvsAnchor* gvsAnchorP;
void deleteGvsAnchor();
