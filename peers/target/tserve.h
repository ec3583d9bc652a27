// The target client's agent after the sign-on: per transaction the query, guest-scan,
// configuration, perform-action, backup and restore verbs, answered from a script and
// logged field by field.  Snapshot commands a backup request carries are logged, never
// run.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "peers/target/agent.h"

namespace tgt {

// The script (one directive a line, README.md).
struct Answers {
  std::string server = "STANDIN";
  std::string password;
  int cipher = 2;
  int sessions = 1;
  int acceptSeconds = 60;
  std::vector<std::string> vms, guests, instants, vapps, flrs, vssComps, vssCaps;
  std::vector<std::vector<std::string>> backups;  // fs hl ll backupType
  unsigned vmEnd = 0;
  bool vmAbort = false;
  unsigned guestAbortCode = 0;
  std::string guestAbortMsg;
  std::string scanToken = "TOKEN1";
  int scanRc = 0;
  std::string scanUser, scanPassword, cfgPassword;
  std::vector<std::string> actions = {"resp"};  // answer kinds, taken in turn
  unsigned actionAbort = 0;
  int stats = 0;
  bool confirm = false;
  unsigned backupFail = 0;
  std::string fault;  // vchar listcount descriptor truncated othercode version stall
};

bool parseScript(const std::string& text, Answers* a, std::string* why);

// One log for all sessions; each verb a line, each field an indented line.
class Log {
 public:
  explicit Log(FILE* f) : f_(f) {}
  void line(const std::string& s);
  void field(const std::string& name, const std::string& value);
  void field(const std::string& name, unsigned long long value);

 private:
  std::mutex m_;
  FILE* f_;
};

// Serves transactions on fd until the client disconnects or goes quiet; closes fd.
void serveSession(int fd, const Seen& seen, const Answers& a, Log* log);

}  // namespace tgt
