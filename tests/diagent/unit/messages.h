// The message system with the real catalogue, for the tests that read message texts.
#pragma once

#include <cstdlib>

#include "common/nls/nlcat.h"
#include "common/ut/base/clitype.h"
#include "common/ut/start/startup.h"

namespace agentmsgs {

// Starts the message system once a process (a second start would leak the first);
// nlinit's code.
inline int startMessages() {
  static const int rc = [] {
    setenv("LANG", "C", 1);
    dsCoreInit(nullptr, 1);
    return nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, nullptr);
  }();
  return rc;
}

}  // namespace agentmsgs
