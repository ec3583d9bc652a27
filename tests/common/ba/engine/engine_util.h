// The backup engine against the stand-in server: the thread manager of the test
// program, doubles of the scanning side and the transaction logic installed through the
// engine's entry table, a maker of small trees, and a front end that signs on, runs one
// backup and checks the bookkeeping.
//
// The request handler double queues one transaction per object of the request's
// directory; the send double stores each transaction for real (begin, the backup
// insert with the object's stream read from the file, end) unless the script gives the
// send a result only the later transaction logic makes; the end-of-transaction double
// counts each transaction and frees it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/rec/baspec.h"
#include "common/com/sessattr.h"
#include "tests/common/recording_output.h"
#include "tests/common/standin_node.h"

namespace enginetest {

// The program's thread manager (made once, before any test).
Thread_o* Mgr();

// Sends the object's data stream in data verbs (its bytes into *sent, which may be null).
int SendObjectData(Sess_o* s, fileSpec_t* name, const Attrib& attrib, uint64_t* sent);

// Files of a tree: dirs directories of filesPerDir files of size bytes under root.
struct Tree {
  std::string root;                       // the file space
  std::vector<std::string> dirs;          // "/dNN"
  std::vector<std::string> files;         // "/dNN/fNN"
};
Tree MakeTree(const std::string& root, int dirs, int filesPerDir, size_t size);

// A request of the kind for fname (a directory and its wildcard) and everything below
// it, with the server's and the client's file-space tables, as a command builds it.
backupSpec TreeRequest(fileSpec_t* fname, dsBackType_t kind, corrSTable_t* st, corrCTable_t* ct);

// What the doubles do and saw.  Reset by Begin().
struct Script {
  std::mutex lock;
  // The result of the nth send (from 1); not given: stored for real.
  std::map<int, int> resultOfSend;
  // Sends whose transaction comes back with the server's vote deferred (194 then).
  std::set<int> deferSend;
  // Called before the nth send is stored (from the consumer's thread).
  std::function<void(int)> beforeSend;
  // Called after the nth send (from the consumer's thread).
  std::function<void(int)> afterSend;
  // Called as the nth request reaches the request handler (from its producer's thread).
  std::function<void(int)> beforeRequest;
  // The request handler's answer for each request (0 when not given), by its order.
  std::map<int, int> requestResult;
  // A callback code the request handler makes for its first object (0: none), e.g. 70.
  int requestCallback = 0;
  // tlIsErrorNoSpace's answer.
  bool noSpace = false;

  std::atomic<int> sends{0};
  std::atomic<int> requests{0};
  std::atomic<int> queued{0};
  std::atomic<int> consumersMade{0};
  std::atomic<int> consumersWithDedup{0};
  std::atomic<int> consumersWithSubfile{0};  // consumers given the sub-file cache
  std::atomic<int> consumersWithLargeBuffers{0};  // consumers on a large-buffer session
  std::atomic<int> consumersOnMarkedSessions{0};
  std::vector<std::pair<int, int>> journalSeen;  // each request's journaled and journalNotify  // consumers on a session marked as a consumer's
  std::atomic<int> reportsFailed{0};
  std::vector<int> postCodes;             // every post-processing's code
  std::set<const void*> outstanding;      // queued and not yet post-processed
  int postedTwice = 0;                    // post-processings of unknown transactions
  std::vector<std::string> stored;        // full names stored by the send double
  std::atomic<int> requestCallbackAnswer{0};
};
Script& S();
// Installs the doubles and clears the script.
void Begin();
// Every transaction queued was post-processed exactly once.
void ExpectEveryTxnFinishedOnce();

// A front end of one backup against the stand-in.
class FrontEnd {
 public:
  // extraConfig: lines of the server's configuration; tune: changes to the node's
  // options before the sign-on.
  explicit FrontEnd(const std::string& extraConfig = "", const std::function<void(clientOptions&)>& tune = {});
  ~FrontEnd();
  bool ok() const { return ok_; }
  standintest::StandinNode& node() { return node_; }
  SessionObject* main() { return main_.get(); }
  ZccBackupController& ctl() { return *ctl_; }
  batest::RecordingOutput& out() { return out_; }
  int32_t finished = 0;
  // bacInit with the main session as shared session when shareMain: 0 or its code.
  int Init(int resourceUtil, uint32_t flags = BAC_OWN_CONSUMER_SESSIONS, cliFuncState_t f = 0, bool shareMain = false);
  // A new controller for a further run against the same server and session.
  void NextRun();
  // One request for each directory of the tree.
  int Queue(const Tree& t);
  // Until the first producer runs with its queue.
  bool WaitIdleProducer();
  // The queue at table index i, or null.
  fifoObject* QueueAt(int i);
  // A second producer with a queue of its own, and its queue's consumer registered.
  bool SecondProducer();
  // A consumer forced onto the first queue, registered.
  bool SecondConsumer();
  // The run's consumers now.
  int Consumers();
  // All queued; waits for the end of the run: its code.
  int Wait();
  // The stored objects, "hl|ll", as the inventory holds them (stops the server).
  std::vector<std::string> Inventory();
  // The highest session peak the server logged for NODE1 (after Inventory()).
  int SessionPeak();
  // The files of t stored by the doubles, by index.
  std::vector<std::string> Stored();

 private:
  standintest::StandinNode node_;
  std::unique_ptr<SessionObject> main_;
  std::unique_ptr<ZccBackupController> ctl_;
  batest::RecordingOutput out_;
  bool ok_ = false;
};

}  // namespace enginetest
