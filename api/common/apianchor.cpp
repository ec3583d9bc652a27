// Handles, the anchor list and the call-order check.
#include "api/common/apianchor.h"
#include "api/common/apibuf.h"
#include "api/zorapirc.h"

#include "common/pm/perfmon.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuclinfo.h"
#include "common/fs/corrstable.h"
#include "common/opt/optmgr.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

// Keeps the process-wide list of handles and decides which call a handle may make next. A handle
// is created with its session block in the idle state, looked up by number at the start of a call,
// and finally deleted together with what it owns. The order check has two steps: anRunStateMachine
// parks the next state from sTable, and anFinishStateMachine makes it current once the call's work
// succeeded. One mutex guards the list and the facts that handles read from the first one. While
// APISingleThread is nonzero, only one handle may exist.
int32_t APISingleThread = 1;


namespace {
// Static, so that it exists before the first set-up and after the last clean-up.
pthread_mutex_t anchor_mutex = PTHREAD_MUTEX_INITIALIZER;
// Head of a doubly linked list, null when no handle exists. It is read and changed with
// anchor_mutex held.
S_DSANCHOR* globalAnchor = nullptr;

}  // namespace

// Rows per state, in table order; event -> next state.
const sTableRow sTable[] = {
    {9, 3, 11},   {9, 21, 1},   {9, 41, 16},  {9, 17, 9},   {9, 18, 9},   {9, 6, 9},    {9, 22, 9},
    {9, 5, 9},    {9, 4, 10},   {9, 1, 2},    {9, 2, 6},    {9, 23, 9},   {9, 26, 9},   {9, 28, 9},
    {9, 33, 9},   {9, 34, 9},   {9, 36, 9},   {9, 37, 9},   {9, 29, 9},   {9, 30, 9},   {9, 31, 9},
    {10, 3, 12},  {10, 21, 1},  {10, 41, 16}, {10, 17, 10}, {10, 18, 10}, {10, 6, 10},  {10, 22, 10},
    {10, 5, 10},  {10, 4, 10},  {10, 1, 3},   {10, 2, 7},   {10, 23, 10}, {10, 26, 10}, {10, 28, 10},
    {10, 33, 10}, {10, 34, 10}, {10, 36, 10}, {10, 37, 10}, {10, 29, 10}, {10, 30, 10}, {10, 31, 10},
    {11, 4, 12},  {11, 12, 9},  {11, 7, 11},  {11, 41, 16}, {11, 21, 1},  {11, 23, 11}, {11, 24, 9},
    {11, 32, 11}, {11, 38, 11}, {11, 40, 14}, {11, 39, 11}, {11, 35, 11},
    {14, 12, 9},  {14, 41, 16}, {14, 21, 1},
    {12, 4, 12},  {12, 7, 12},  {12, 20, 8},  {12, 25, 12}, {12, 12, 10}, {12, 24, 10}, {12, 41, 16},
    {12, 21, 1},  {12, 23, 12}, {12, 32, 12}, {12, 40, 15}, {12, 38, 12},
    {15, 12, 10}, {15, 41, 16}, {15, 21, 1},
    {8, 42, 8},   {8, 19, 8},   {8, 43, 8},   {8, 35, 8},   {8, 11, 12},  {8, 24, 9},   {8, 41, 16},
    {8, 21, 1},   {8, 23, 8},
    {2, 15, 4},   {2, 8, 9},    {2, 41, 16},  {2, 21, 1},   {2, 35, 2},   {2, 23, 2},
    {3, 15, 5},   {3, 8, 10},   {3, 41, 16},  {3, 21, 1},   {3, 35, 2},   {3, 23, 3},
    {4, 13, 4},   {4, 9, 2},    {4, 8, 9},    {4, 41, 16},  {4, 21, 1},   {4, 23, 4},
    {5, 13, 5},   {5, 9, 3},    {5, 8, 10},   {5, 41, 16},  {5, 21, 1},   {5, 23, 5},
    {6, 14, 6},   {6, 10, 9},   {6, 41, 16},  {6, 21, 1},   {6, 23, 6},
    {7, 14, 7},   {7, 10, 10},  {7, 41, 16},  {7, 21, 1},   {7, 23, 7},
    {13, 5, 9},   {13, 21, 1},
    {16, 41, 16}, {16, 21, 1},
    {-1, 0, 0},
};
// Ties STABLE_ROWS to the table at compile time, so adding or removing a row means changing the
// constant too.
static_assert(sizeof sTable / sizeof sTable[0] == STABLE_ROWS + 1, "sTable holds 119 rows and its end");

// The lock is static (above): a handle call before set-up or after clean-up must not
// meet a lock not yet made or already destroyed.
void anMutexInit() {}
void anMutexDestroy() {}
// The mutex is not recursive. A thread that holds it must not call the functions here that take it
// themselves, such as anFindAnchor or anCount.
void anLock() { pthread_mutex_lock(&anchor_mutex); }
void anUnlock() { pthread_mutex_unlock(&anchor_mutex); }

// Appends a new anchor to the list and gives it an idle session block. On failure the list is as
// before and *out is null.
int16_t anCreateAnchor(S_DSANCHOR** out) {
  // No place to hand the anchor to: writing through it would crash.
  if (!out) return ZOR_RC_NULL_PARM;
  *out = nullptr;
  anLock();
  if (globalAnchor && APISingleThread) {
    anUnlock();
    return ZOR_RC_BAD_CALL_SEQUENCE;
  }
  auto* a = static_cast<S_DSANCHOR*>(calloc(1, sizeof(S_DSANCHOR)));
  if (!a) {
    anUnlock();
    return ZOR_RC_NO_MEMORY;
  }
  S_DSANCHOR* tail = globalAnchor;
  while (tail && tail->next) tail = tail->next;
  // Numbers grow along the list, so the tail has the highest. With handles 1, 2 and 3, deleting 1
  // makes the next one 4, while deleting 3 makes the next one 3 again.
  a->handle = tail ? tail->handle + 1 : 1;
  a->prev = tail;
  if (tail)
    tail->next = a;
  else
    globalAnchor = a;
  a->magic = AN_ANCHOR_MAGIC;
  auto* ds = static_cast<DSDATA*>(calloc(1, sizeof(DSDATA)));
  if (!ds) {
    // The anchor is already linked at this point. As it is the last in the list, clearing the one
    // pointer to it takes it out again.
    if (tail)
      tail->next = nullptr;
    else
      globalAnchor = nullptr;
    free(a);
    anUnlock();
    return ZOR_RC_NO_MEMORY;
  }
  ds->magic = AN_DSDATA_MAGIC;
  // calloc left the sub-block pointers null, which the release steps in anDeleteAnchor take as
  // absent.
  ds->state = ST_IDLE;
  ds->nextState = 0;
  a->dsData = ds;
  *out = a;
  anUnlock();
  return 0;
}

// Turns a handle number into its anchor. A caller that only wants to know whether the handle
// exists may pass a null out. The pointer is used after the lock is released, so the handle must
// not be deleted while a call on it is running.
int16_t anFindAnchor(uint32_t handle, S_DSANCHOR** out) {
  if (out) *out = nullptr;
  anLock();
  S_DSANCHOR* a = globalAnchor;
  while (a && static_cast<uint32_t>(a->handle) != handle) a = a->next;
  if (!a) {
    anUnlock();
    TRACE_VA(TR_API, trSrcFile, __LINE__, "anFindAnchor: Anchor not found. handle = %lu.\n",
             static_cast<unsigned long>(handle));
    return ZOR_RC_INVALID_HANDLE;
  }
  if (a->magic != AN_ANCHOR_MAGIC) {
    // Copied while the lock is held, because the anchor may be freed as soon as it is released.
    const unsigned long magic = a->magic;
    anUnlock();
    TRACE_VA(TR_API, trSrcFile, __LINE__, "anFindAnchor: Anchor's magic number does not match. magic = %lu.\n",
             magic);
    return ZOR_RC_INVALID_HANDLE;
  }
  anUnlock();
  if (out) *out = a;
  return 0;
}

// Releases the session block piece by piece, then unlinks and frees the anchor. The lookup comes
// before anLock because anFindAnchor takes the same lock. The lock is then held to the end, so the
// release functions called here must not take it.
int16_t anDeleteAnchor(uint32_t handle) {
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  anLock();
  DSDATA* ds = a->dsData;
  if (ds) {
    if (ds->clientPassword) {
      // Wiped first, since free does not clear the memory. The 65 bytes are the size of the
      // password buffer.
      encWipe(ds->clientPassword, 65);
      free(ds->clientPassword);
      ds->clientPassword = nullptr;
    }
    apiReleaseQueryInfo(ds);
    if (ds->sessP) {
      delete_SessionObject(ds->sessP);
      ds->sessP = nullptr;
    }
    if (ds->fsTable) {
      delete_CorrSTable(ds->fsTable);
      ds->fsTable = nullptr;
    }
    apiReleaseBindInfo(ds);
    apiReleaseGetInfo(ds);
    apiReleaseSendInfo(ds);
    // Neither the monitor's sending thread nor the proxy link's threads take the anchor lock.
    delete ds->perfMonP;
    ds->perfMonP = nullptr;
    // Ends the life of the list that kvtQueryAccess returned for this handle.
    free(ds->accessInfo);
    ds->accessInfo = nullptr;
    free(ds->remoteInfo);
    ds->remoteInfo = nullptr;
    delete_sbArray(static_cast<SESSBUFFARRAY*>(ds->bufArray));
    ds->bufArray = nullptr;
    // Only a store that belongs to this handle is deleted. Otherwise optP is the process's store,
    // which other handles may still use, and is merely forgotten.
    if (ds->ownOptions && ds->optP) ouDeleteShadowOpts(&ds->optP);
    ds->optP = nullptr;
    apiReleaseProxy(ds);
    encWipe(ds->encrKey, sizeof ds->encrKey);
    encWipe(ds->clientEncrKey, sizeof ds->clientEncrKey);
    free(ds);
    a->dsData = nullptr;
  }
  if (a->prev)
    a->prev->next = a->next;
  else
    globalAnchor = a->next;
  if (a->next) a->next->prev = a->prev;
  // Kept for the trace below, which runs after the anchor is freed.
  const int h = a->handle;
  a->magic = 0;
  free(a);
  anUnlock();
  TRACE_VA(TR_API, trSrcFile, __LINE__, "anDeleteAnchor: Free the space for myAnchor handle is %d\n", h);
  return 0;
}

// Checks whether the event is allowed in the current state and parks the state that follows,
// without entering it. In state 9, event 3 matches row {9, 3, 11} and parks 11. A refused event
// changes neither state nor nextState.
int16_t anRunStateMachine(S_DSANCHOR* anchor, int16_t event) {
  if (!anchor || !anchor->dsData) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "anRunStateMachine: Anchor is NULL\n");
    return ZOR_RC_NULL_PARM;
  }
  DSDATA* ds = anchor->dsData;
  const int16_t state = static_cast<int16_t>(ds->state);
  int i = 0;
  while (sTable[i].state != -1 && sTable[i].state != state) ++i;
  // Also the case of a terminated handle, since state 1 has no rows in the table.
  if (sTable[i].state == -1) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "anRunStateMachine: Session may not be initialized\n");
    return ZOR_RC_BAD_CALL_SEQUENCE;
  }
  // Stops at the first row of another state, which is why the rows of one state must stand
  // together.
  for (; sTable[i].state == state; ++i) {
    if (sTable[i].event == event) {
      ds->nextState = static_cast<uint16_t>(sTable[i].next);
      return 0;
    }
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "anRunStateMachine: Bad sequence call, event = %d, state = %d.\n", event,
           state);
  return ZOR_RC_BAD_CALL_SEQUENCE;
}

// Makes the parked state current and clears the parking place, so a second call without a new
// check returns ZOR_RC_NOTHING_PARKED. Zero can mean "none" because no state has that number.
int16_t anFinishStateMachine(S_DSANCHOR* anchor) {
  if (!anchor || !anchor->dsData) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "anFinishStateMachine: Anchor is NULL\n");
    return ZOR_RC_NULL_PARM;
  }
  DSDATA* ds = anchor->dsData;
  if (ds->nextState == 0) return ZOR_RC_NOTHING_PARKED;
  ds->state = ds->nextState;
  ds->nextState = 0;
  return 0;
}

int anCount() {
  anLock();
  int n = 0;
  for (S_DSANCHOR* a = globalAnchor; a; a = a->next) ++n;
  anUnlock();
  return n;
}

// Writes both facts in one locked step, so that anFirstHandleFacts can't read one new and one old
// value.
void anSetSessionFacts(S_DSANCHOR* anchor, int signedOn, int onReplica) {
  if (!anchor || !anchor->dsData) return;
  anLock();
  anchor->dsData->signedOn = signedOn;
  anchor->dsData->onReplica = onReplica;
  anUnlock();
}

// When the result is false, the two outputs are left as they were.
bool anFirstHandleFacts(const S_DSANCHOR* anchor, int* signedOn, int* onReplica) {
  anLock();
  const S_DSANCHOR* first = globalAnchor;
  bool later = first && first != anchor && first->dsData;
  if (later) {
    *signedOn = first->dsData->signedOn;
    *onReplica = first->dsData->onReplica;
  }
  anUnlock();
  return later;
}

bool apiAgentStats(Sess_o* sess, unsigned long w[4], int* src) {
  constexpr uint8_t kLanFreeMode = 1;  // the session mode through a storage agent
  if (!sess || sess->sessGetUint8(SESS_ATTR_SESS_MODE) != kLanFreeMode) return false;
  *src = cuGetStats(sess);
  // The response is read only if the request went through. A true result means only that the
  // session runs in this mode, so the caller must check *src before using the counts.
  if (*src == 0) *src = cuGetStatsRespVerb(sess, &w[0], &w[1], &w[2], &w[3]);
  return true;
}
