// The platform's part of the set-up: the child-process signal that the trusted agent
// needs, and the entry gate.
#include <signal.h>

#include "api/common/apianchor.h"
#include "api/common/apisetup.h"

namespace {
int savedSignal = 0;
sigset_t oldset;
struct sigaction oldaction;
}  // namespace

int OxuUnblockSigcld() {
  int rc = 0;
  anLock();
  if (!savedSignal) {
    // The application's own handler and mask are kept to be put back; only the
    // blocking of the signal is lifted.
    sigaction(SIGCHLD, nullptr, &oldaction);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    rc = pthread_sigmask(SIG_UNBLOCK, &set, &oldset);
    if (rc == 0) savedSignal = 1;
  }
  anUnlock();
  return rc;
}

int OxuResetSigs() {
  int rc = 0;
  anLock();
  if (savedSignal) {
    sigaction(SIGCHLD, &oldaction, nullptr);
    rc = pthread_sigmask(SIG_SETMASK, &oldset, nullptr);
    savedSignal = 0;
  }
  anUnlock();
  return rc;
}

int psIsEntryAllowed(int) { return 0; }
