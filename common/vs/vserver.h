// The in-process virtual server as the common shutdown sees it.
#pragma once

#include <atomic>

#include "common/thrd/anchor.h"
#include "common/thrd/mutex.h"

class ZccVirtualServer {
 public:
  ZccVirtualServer();
  virtual ~ZccVirtualServer();
  ZccVirtualServer(const ZccVirtualServer&) = delete;
  ZccVirtualServer& operator=(const ZccVirtualServer&) = delete;

  // 1 when an in-process virtual server exists, else 0.
  static int ccCheckUsedVirtualServer();
  // Starts the server's thread when it is not running: the server, or null when it
  // cannot be started.
  static ZccVirtualServer* ccCheckStartVirtualServer();
  // The function that makes and starts the server (installed by the client programs'
  // start-up); without one ccCheckStartVirtualServer answers null.
  typedef ZccVirtualServer* (*starter_t)();
  static void ccSetServerStarter(starter_t starter);
  // Posts the server's shutdown condition, waits until it finished and deletes it.
  static void ccCheckStopVirtualServer();
  // Called by the server's thread when it has finished after a shutdown request.
  void ccServerFinished();
  bool ccShutdownRequested();
  // Waits until a shutdown was asked for (the server's own thread).
  void ccWaitForShutdown();
  // The condition posted to ask the server to stop.
  conditionBundle* getShutdownCb() { return &shutdownCb; }

 protected:
  // Posted by the server thread once its start is through (or failed), and again as its
  // last touch of the server when it has stopped.
  conditionBundle startedCb;

 private:
  conditionBundle shutdownCb;  // posted to ask the server to stop
  std::atomic<int> shutdown{0};
  std::atomic<int> finished{0};
};
extern ZccVirtualServer* gVirtualServer;

// The in-process server's anchor: what its personalities share across sessions.
// Pointer slot 0 holds the cached policy object, slot 1 the owner of the catalog databases.
class ZccAnchorVS : public ZccAnchor {};
enum : int { VS_ANCHOR_POLICY = 0, VS_ANCHOR_CATALOG = 1 };
extern ZccAnchorVS* GvsAnchorP;
// Deletes the anchor (with its owned slots) and clears GvsAnchorP.
void deleteGvsAnchor();
