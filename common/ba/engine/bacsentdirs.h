// The parent directories the requests of one backup run send to the server, shared by the
// run's producers (a request finds it in backupSpec.sentDirs): a parent that one request
// sends is not sent again by another, even before the first transaction commits.  A
// claim stays once its transaction is queued; a transaction dropped before that gives
// its claims back.  Safe for concurrent use.  The controller makes one per run; the
// producers' transaction logic claims and gives back through its members.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct txnPrivProducer_t;

struct tlSentDirs_t {
  std::mutex lock;
  std::unordered_set<std::string> claimed;
  // The claims of each producer whose transaction is still open.
  std::unordered_map<const txnPrivProducer_t*, std::vector<std::string>> open;
};

// A new empty record (null when out of memory); deleted once no producer of the run uses it.
tlSentDirs_t* tlNewSentDirs();
void tlDeleteSentDirs(tlSentDirs_t* dirs);
