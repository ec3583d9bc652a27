// The countdown while the client sleeps.
#include "client/clc/clcsleep.h"

#include <unistd.h>

#include <cstdio>

#include "client/clc/clcglob.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

// Serves one step of a sleeper's wait, chosen by kind. Text appears only when the control block is
// verbose and output is not redirected, while the quit key is polled without regard to verbose. A
// null control block turns both off, yet kind 5 still waits its second. Only kind 1 can end the
// sleep; unknown kinds just continue.
int clcSleepCallbackFunc(uint8_t kind, void* timer, void* controlBlock) {
  auto* cb = static_cast<ZorcGlobalCB_t*>(controlBlock);
  const bool show = cb && !cb->stdoutRedirected;
  const bool verbose = show && cb->verbose;
  switch (kind) {
    case 0:
      if (verbose) {
        nlprintf(11073);
        fflush(stdout);
      }
      break;
    case 1: {
      if (!show) break;
      char c = 0;
      if (psKeyhit(&c) && (c == 'q' || c == 'Q')) return RC_USER_QUIT;
      break;
    }
    case 2:
      if (verbose) {
        uint32_t h = 0, m = 0, s = 0;
        dsFormatTime(dsTimeRemaining(static_cast<dsTimer*>(timer)), &h, &m, &s);
        char* t = nullptr;
        nlsprintf(&t, 11074, h, m, s);
        // The count from putString feeds doBackSpace, so that the next countdown text is written
        // over this one.
        uint8_t n = putString(t ? t : "");
        if (t) zorFree(t, trSrcFile, __LINE__);
        doBackSpace(n, 0);
        fflush(stdout);
      }
      break;
    case 3:
      if (verbose) {
        nlprintf(11347);
        fflush(stdout);
      }
      break;
    case 5: sleep(1); break;
    default: break;
  }
  return RC_CONTINUE;
}
