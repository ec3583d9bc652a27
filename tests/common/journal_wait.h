// Waiting, through the journal client, until the daemon's journal of a file space holds
// a number of changes (the daemon records inotify events as they come).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/filem/fmname.h"

namespace journaltest {

// The changes the journal of root holds, polled every 50 ms until there are at least n
// or tries polls passed: the last count, or -1 when the daemon could not be asked.
inline long WaitForJournalChanges(const std::string& root, size_t n, int tries = 100) {
  Comm_p* jnl = jnlSignon();
  if (!jnl) return -1;
  fileSpec_t* f = fmNewFileSpec(root.c_str(), "", "/*");
  long seen = 0;
  for (int t = 0; t < tries && static_cast<size_t>(seen) < n; ++t) {
    Comm_p* resp = nullptr;
    if (jnlQuery(jnl, &resp, "", "", f, 1) != 0) {
      seen = -1;
      break;
    }
    seen = 0;
    for (;;) {
      int action = 0;
      fileSpec_t* e = jnlNextQueryResp(jnl, resp, nullptr, nullptr, nullptr, &action, nullptr, nullptr);
      if (e) {
        ++seen;
        fmDeleteFileSpec(e);
      } else if (action == JF_NO_MORE_ENTRIES || action == JF_READ_ERROR || action == JF_QUERY_FAILURE) {
        break;
      }
    }
    jnlClose(jnl, resp);
    if (static_cast<size_t>(seen) < n) usleep(50000);
  }
  fmDeleteFileSpec(f);
  jnlClose(jnl);
  return seen;
}

}  // namespace journaltest
