// A session whose state, node, owner, delete rights and server functions a test sets.
#pragma once

#include <set>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"

namespace zcgtest {

// Starts signed on, with no delete rights and no server functions, so a test sets only what it
// needs.
class FakeSess : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override {
    // An empty name is reported as null, letting a test play a session without a node. The pointer
    // belongs to the member and may dangle once that changes.
    if (a == SESS_ATTR_NODENAME) return node.empty() ? nullptr : node.c_str();
    if (a == SESS_ATTR_OWNER) return owner.empty() ? nullptr : owner.c_str();
    return nullptr;
  }
  int sessGetState() override { return state; }
  uint8_t sessGetUint8(int a) override {
    if (a == SESS_ATTR_ARCH_DEL) return archiveDelete;
    if (a == SESS_ATTR_BACK_DEL) return backupDelete;
    return 0;
  }
  bool sessTestFuncMap(int f) override { return functions.count(f) != 0; }

  int state = sSignedOn;
  std::string node = "NODE1", owner = "root";
  uint8_t archiveDelete = 0, backupDelete = 0;
  std::set<int> functions;
};

}  // namespace zcgtest
