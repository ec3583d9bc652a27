/*
 * Paces Confirm verbs during a long transaction with a timer held in a dsConfirmSet. The set is
 * created, given its thresholds, then its timer is started; after that dsConfirmCheck polls the
 * timer, sends a Confirm when it popped and starts it again. Without dsSetupConfirmThresholds the
 * zeroed set stays inert: starting does nothing and the check answers 0.
 */
#include "common/ba/txn/dsconfirm.h"

#include <cstdlib>

#include "common/ba/journal/jnlclient.h"
#include "common/cu/cutxn.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

dsConfirmSet* dsCreateConfirmSettings(int compression, unsigned commTimeout, int extendedVerbs, Comm_p* journal) {
  auto* s = static_cast<dsConfirmSet*>(calloc(1, sizeof(dsConfirmSet)));
  if (!s) return nullptr;
  s->compression = compression;
  s->commTimeout = commTimeout;
  s->extendedVerbs = extendedVerbs;
  s->journal = journal;
  return s;
}

// Run again on the same set, it reuses the timer and goes back to the initial time, while
// totalConfirms keeps counting.
void dsSetupConfirmThresholds(dsConfirmSet* s) {
  if (!s) return;
  s->confirmsInTxn = 0;
  s->poppedOnce = 0;
  s->timerStarted = 1;
  if (!s->timer) s->timer = dsCreateTimer();
  s->initialTime = TEST_CONFIRMINIT.on ? static_cast<uint32_t>(TEST_CONFIRMINIT.value) : DS_CONFIRM_INITIAL;
  if (TEST_CONFIRMTXNTIME.on) {
    s->interval = TEST_CONFIRMTXNTIME.value > 0 ? static_cast<uint32_t>(TEST_CONFIRMTXNTIME.value) : DS_CONFIRM_INTERVAL;
  } else if (s->commTimeout >= 1 && s->commTimeout <= DS_CONFIRM_TIMEOUT_MAX) {
    // A known time-out of 1 to 54 seconds shortens the interval: 54 becomes 44, 30 becomes 20, and
    // 10 or less becomes 1, since the unsigned subtraction would give 0 or wrap.
    s->interval = s->commTimeout > DS_CONFIRM_TIMEOUT_MARGIN ? s->commTimeout - DS_CONFIRM_TIMEOUT_MARGIN : 1;
  } else {
    s->interval = DS_CONFIRM_INTERVAL;
  }
  TRACE_VA(TR_CONFIRM, trSrcFile, __LINE__,
           "Confirm thresholds:\n"
           "Calculation Method               : Total Txn Time\n"
           "Compression                      : %d\n"
           "Extended verbs                   : %d\n"
           "Server communication time-out    : %u\n"
           "Initial time                     : %u\n"
           "Interval                         : %u\n",
           s->compression, s->extendedVerbs, s->commTimeout, s->initialTime, s->interval);
}

void dsStartTxnConfirmTimer(dsConfirmSet* s) {
  if (!s || s->interval == 0) return;
  dsStartTimer(s->timer, s->poppedOnce ? s->interval : s->initialTime);
}

int dsHasTxnConfirmTimerPopped(dsConfirmSet* s) {
  if (!s || !s->timerStarted) return 0;
  if (!dsHasTimerPopped(s->timer)) return 0;
  s->poppedOnce = 1;
  return 1;
}

void dsIncrNumberOfConfirmsDone(dsConfirmSet* s) {
  if (!s) return;
  ++s->confirmsInTxn;
  ++s->totalConfirms;
}

int dsGetNumberOfConfirmsDone(dsConfirmSet* s) { return s ? s->confirmsInTxn : 0; }
int dsGetTotalConfirmsDone(dsConfirmSet* s) { return s ? s->totalConfirms : 0; }

void dsInitNumberOfConfirmsDone(dsConfirmSet* s) {
  if (s) s->confirmsInTxn = 0;
}

void dsDestroyConfirmSettings(dsConfirmSet* s) {
  if (!s) return;
  dsDestroyTimer(s->timer);
  TRACE_VA(TR_CONFIRM, trSrcFile, __LINE__, "dsDestroyConfirmSettings(): Total cuConfirms issued: %d .\n",
           s->totalConfirms);
  free(s);
}

int dsConfirmCheck(dsConfirmSet* s, Sess_o* sess) {
  if (!dsHasTxnConfirmTimerPopped(s)) return 0;
  if (s->journal) jnlShortPing(s->journal);
  // Counted before sending, so a Confirm that fails is in both counters too.
  dsIncrNumberOfConfirmsDone(s);
  const int rc = cuConfirm(sess);
  TRACE_VA(TR_CONFIRM, trSrcFile, __LINE__, "dsConfirmCheck(): Confirm %d of this transaction answered %d\n",
           s->confirmsInTxn, rc);
  if (rc != 0) return rc;
  // Reached only after a good answer; after an error the timer is not started again and the caller
  // gets the code.
  dsStartTimer(s->timer, s->interval);
  return 0;
}
