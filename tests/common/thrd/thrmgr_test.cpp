// The thread manager with real threads: names, creators, values, the 60-thread limit,
// clean-ups and the exit of all threads at shutdown.
#include "common/thrd/thrmgr.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/mem/zormem.h"
#include "common/thrd/anchor.h"
#include "common/thrd/tsd.h"
#include "common/unx/sys/pssignal.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "thrdtest_util.h"

namespace {

using thrdtest::mgr;
using thrdtest::running;

// What a started thread saw, written by it before it signals done.
struct Probe {
  // A test that has seen done or ready set may read the plain fields without a lock, because the
  // thread writes them before it stores the atomics.
  std::atomic<int> done{0};
  std::atomic<int> go{0};     // threads that wait, wait for this
  std::atomic<int> ready{0};  // the fields below are written
  bool waitForGo = false;
  int result = 0;
  std::string name;
  // Starts at -2 because -1 is the answer for a thread the manager does not know; a field that was
  // never written stays distinguishable from that answer.
  int tableId = -2;
  uint32_t tid = 0;
  void* inherited = nullptr;
  int anyChildren = -1;
};

int probeBody(void* arg) {
  Probe* p = static_cast<Probe*>(arg);
  Thread_o* m = mgr();
  p->name = m->thrd_returnThreadName(m);
  p->tableId = m->thrd_getTable_id(m);
  p->tid = psThreadSelf();
  // Value index 5 is the one parentBody fills in the parent thread. This thread stores nothing
  // there itself, so a non-null result was found through its creator.
  p->inherited = m->thrd_returnTSD(m, 5);
  p->anyChildren = m->thrd_AnyChildren(m);
  // Must come after the five fields above: storing the atomic publishes them to a test that waits
  // for ready while the thread is still held by go.
  p->ready = 1;
  while (p->waitForGo && p->go.load() == 0) psThreadDelay(2);
  p->done = 1;
  return p->result;
}

// Checks two separate records of a thread, first the manager's running count, then the slot table.
// One slot may remain because the main thread can hold one. Tests call this at their start to get
// rid of leftovers of earlier threads, and at their end before they leave. The result is false if
// either wait gives up.
bool backToBaseline(uint32_t baseline) {
  return testWaitFor([&] { return running() == baseline; }) &&
         testWaitFor([] { return thrdtest::usedSlots() <= 1; });
}

// A creation gives the new thread 50 ms to register itself, even one that has
// registered at once.
TEST(ThreadMgr, ACreationWaitsFiftyMilliseconds) {
  Thread_o* m = mgr();
  const uint32_t baseline = running();
  Probe probe;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, probeBody, &probe, nullptr, "quick", 0));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Just the lower bound is checked, as a busy machine may take any time longer. The steady clock
  // is not moved by changes of the system time, so the difference cannot come out too short.
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  ASSERT_TRUE(testWaitFor([&] { return probe.done.load() == 1; }));
  EXPECT_TRUE(backToBaseline(baseline));
}

TEST(ThreadMgr, ReachedThroughTheAnchor) {
  ASSERT_NE(nullptr, GAnchorP);
  EXPECT_EQ(static_cast<void*>(mgr()), GAnchorP->get(ANCHOR_THREAD_MGR));
}

TEST(ThreadMgr, MainThreadHasADescriptor) {
  Thread_o* m = mgr();
  EXPECT_STREQ("main", m->thrd_returnThreadName(m));
  // The main thread was never started through thrd_BeginNamedThread. It holds index 0 because the
  // manager was made on it, which is why started threads are expected at indexes above 0.
  EXPECT_EQ(0, m->thrd_getTable_id(m));
  EXPECT_STREQ("main", thrdSignalSafeThreadName());
  EXPECT_GE(running(), 1u);
}

// A fork child's only thread is the forking thread under a new id: its descriptor and
// its thread-specific data follow it there.
TEST(ThreadMgr, AForkChildsThreadKeepsItsDescriptor) {
  Thread_o* m = mgr();
  const uint32_t before = psThreadSelf();
  Threaddesc* mine = nullptr;
  for (uint32_t i = 0; i < m->priv->table.count; ++i) {
    auto* d = static_cast<Threaddesc*>(m->priv->table.entries[i]);
    // A place in the table can be empty or hold the reserved marker, which is no descriptor. Both
    // are ruled out before threadId is read through the pointer.
    if (d != nullptr && d != MGR_ENTRY_RESERVED && d->threadId == before) mine = d;
  }
  ASSERT_NE(nullptr, mine);
  const pid_t pid = fork();
  // The child reports through its exit code, a different one for each failed check, since a test
  // assertion made here would not reach the parent process. _exit also keeps the child from
  // running the exit handlers it inherited.
  if (pid == 0) {
    const uint32_t now = psThreadSelf();
    // Without a new id the checks below would pass even if nothing had been carried over, so an
    // unchanged id counts as a failure.
    if (now == before) _exit(2);
    const char* name = thrdSignalSafeThreadName();
    if (name == nullptr || strcmp(name, "main") != 0) _exit(3);
    // The pointer was taken before the fork and is valid in the child's copy of the memory. The
    // same descriptor must now carry the new id, not a second one made for the child.
    if (mine->threadId != now) _exit(4);
    if (m->thrd_getTable_id(m) != 0) _exit(5);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(ThreadMgr, ThreadsNotStartedByTheManagerAreUnknown) {
  Thread_o* m = mgr();
  std::string name;
  // The starting values differ from the expected answers, so a call that left them untouched would
  // fail: 0 against -1 for the id, 7 against 0 for the result, and a non-null pointer against
  // null.
  int id = 0, result = 7;
  void* own = &id;
  std::thread t([&] {
    name = m->thrd_returnThreadName(m);
    id = m->thrd_getTable_id(m);
    // There is no descriptor to keep the 99 in, so reading the result back gives 0 and not 99.
    m->thrd_setResult(m, 99);
    result = m->thrd_returnResult(m);
    own = m->thrd_returnTSD(m, 0);
  });
  // The variables above are plain ones written by the thread; the join is what orders those writes
  // before the checks.
  t.join();
  EXPECT_EQ("unknown", name);
  EXPECT_EQ(-1, id);
  EXPECT_EQ(0, result);
  EXPECT_EQ(nullptr, own);
}

TEST(ThreadMgr, NamesAreCutAt32Characters) {
  Thread_o* m = mgr();
  uint32_t base = running();
  const std::string longName(40, 'n');
  struct Case {
    // The 40-character name must come back as its first 32 characters, "worker" is short enough to
    // stay whole, and an empty name stays empty and is not replaced by a default.
    std::string given, stored;
  } cases[] = {{longName, longName.substr(0, 32)}, {"worker", "worker"}, {"", ""}};
  for (const Case& c : cases) {
    Probe p;
    ASSERT_EQ(0, m->thrd_BeginNamedThread(m, probeBody, &p, nullptr, c.given.c_str(), 0));
    ASSERT_TRUE(testWaitFor([&] { return p.done.load() == 1; }));
    EXPECT_EQ(c.stored, p.name) << c.given;
    EXPECT_GT(p.tableId, 0);
    EXPECT_NE(0u, p.tid);
    EXPECT_EQ(0, p.anyChildren);
    // Waits inside the loop, so that the thread of one case has left the manager before its Probe
    // goes out of scope and the next case begins.
    ASSERT_TRUE(backToBaseline(base));
  }
}

TEST(ThreadMgr, SixtyThreadsAtMost) {
  Thread_o* m = mgr();
  // The arithmetic below needs main to be the one running thread; a thread left over from an
  // earlier test would make the last creation of the loop fail.
  ASSERT_TRUE(backToBaseline(1));
  const int others = THRD_MAX_THREADS - 1;
  // Sized once and never grown: the threads keep pointers to the elements, and a Probe holds
  // atomics and cannot be moved. With a limit of 60 there are 59 elements, main being the sixtieth
  // thread.
  std::vector<Probe> probes(others);
  for (int i = 0; i < others; ++i) {
    probes[i].waitForGo = true;
    ASSERT_EQ(0, m->thrd_BeginNamedThread(m, probeBody, &probes[i], nullptr, "held", 0)) << i;
  }
  EXPECT_EQ(static_cast<uint32_t>(THRD_MAX_THREADS), running());
  Probe extra;
  {
    thrdtest::TraceFile trace("THREAD");
    EXPECT_EQ(-1, m->thrd_BeginNamedThread(m, probeBody, &extra, nullptr, "one too many", 0));
    EXPECT_TRUE(trace.ok());
    EXPECT_NE(std::string::npos, trace.text().find("Maximum number of threads exceeded.\n"))
        << trace.text();
  }
  // The refused creation must not leave its attempt in the count, or the limit would shrink with
  // every refusal.
  EXPECT_EQ(static_cast<uint32_t>(THRD_MAX_THREADS), running());
  EXPECT_EQ(0, extra.done.load()) << "nothing was started";
  for (Probe& p : probes) p.go = 1;
  ASSERT_TRUE(backToBaseline(1));
  // Released descriptors refill the cache up to its size; the rest are freed.
  pkAcquireMutex(m->priv->mutex);
  EXPECT_EQ(static_cast<uint32_t>(THRD_DESC_CACHE_MAX), m->priv->cacheCount);
  pkReleaseMutex(m->priv->mutex);
  // Room again once they ended.
  Probe again;
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, probeBody, &again, nullptr, "again", 0));
  ASSERT_TRUE(testWaitFor([&] { return again.done.load() == 1; }));
  ASSERT_TRUE(backToBaseline(1));
}

TEST(ThreadMgr, ConcurrentCreatorsCannotPassTheLimit) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  // Four raw threads race to start 20 held threads each: 59 can run besides main.
  std::vector<Probe> probes(80);
  for (Probe& p : probes) p.waitForGo = true;
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> creators;
  for (int c = 0; c < 4; ++c) {
    // The creator's number is captured by value because the loop changes c while the threads run.
    // Each creator gets its own 20 probes: number 0 uses 0 to 19, number 3 uses 60 to 79.
    creators.emplace_back([&, c] {
      for (int i = 0; i < 20; ++i) {
        int rc = m->thrd_BeginNamedThread(m, probeBody, &probes[c * 20 + i], nullptr, "race", 0);
        (rc == 0 ? started : refused)++;
      }
    });
  }
  for (auto& t : creators) t.join();
  EXPECT_EQ(THRD_MAX_THREADS - 1, started.load());
  // 80 attempts less the 59 that fit leaves 21 refusals. Checking both counters shows that no
  // attempt got lost and that the limit was reached exactly, not just respected.
  EXPECT_EQ(80 - (THRD_MAX_THREADS - 1), refused.load());
  EXPECT_EQ(static_cast<uint32_t>(THRD_MAX_THREADS), running());
  // Sets go on all 80 probes, since the race decides which 59 of them belong to a running thread;
  // on the others it has no effect.
  for (Probe& p : probes) p.go = 1;
  ASSERT_TRUE(backToBaseline(1));
}

int endsAtOnce(void*) { return 0; }

// Threads that end at once, started while a burst of ending threads keeps the descriptor
// cache full: each ended one's descriptor is freed, and its creator must not touch it
// after the creation (the sanitized build sees a use after free).
TEST(ThreadMgr, AThreadThatEndsAtOnceLeavesItsCreatorNoFreedDescriptor) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  // The order in which a brief thread ends and its creator returns cannot be forced, so the burst
  // is repeated to make the critical order likely.
  for (int round = 0; round < 10; ++round) {
    std::vector<Probe> held(40);
    for (Probe& p : held) {
      p.waitForGo = true;
      ASSERT_EQ(0, m->thrd_BeginNamedThread(m, probeBody, &p, nullptr, "held", 0));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> creators;
    for (int c = 0; c < 3; ++c)
      creators.emplace_back([&] {
        // A refusal at the thread limit is expected now and then and is simply not counted; the
        // creator tries again until stop is set.
        while (!stop.load())
          if (m->thrd_BeginNamedThread(m, endsAtOnce, nullptr, nullptr, "brief", 0) == 0) ++started;
      });
    // The burst begins once the creators are at work.
    const bool creating = testWaitFor([&] { return started.load() >= 3; });
    for (Probe& p : held) p.go = 1;
    // An ASSERT would return from the test here while the creators are still joinable, and
    // destroying a joinable std::thread terminates the process. Failures are therefore only
    // recorded until the joins are done.
    for (Probe& p : held) EXPECT_TRUE(testWaitFor([&] { return p.done.load() == 1; }));
    stop = true;
    for (auto& t : creators) t.join();
    // The result of the earlier wait was kept in a variable and is checked here, after the joins,
    // for the same reason.
    ASSERT_TRUE(creating) << started.load();
    ASSERT_TRUE(backToBaseline(1));
  }
}

// Thread A starts B, then ends: B's creator becomes main.
struct Family {
  Probe child;
  std::atomic<int> parentStarted{0};
  std::atomic<int> parentMayEnd{0};
  int parentAnyChildren = -1;
  char* parentValue = nullptr;
  std::atomic<int> parentDone{0};
};

// The parent of the family: it stores a value under index 5 before it starts the child, so the
// child can find it from its first statement on. It then stays alive until the test has looked at
// both.
int parentBody(void* arg) {
  Family* f = static_cast<Family*>(arg);
  Thread_o* m = mgr();
  f->parentValue = static_cast<char*>(ZORMALLOC(8));
  strcpy(f->parentValue, "alpha");
  m->thrd_setTSD(m, f->parentValue, 5);
  f->child.waitForGo = true;
  // On failure parentStarted stays 0, so the test's wait for it fails and the missing child is not
  // mistaken for a finished step.
  if (m->thrd_BeginNamedThread(m, probeBody, &f->child, nullptr, "child", 0) != 0) return 1;
  f->parentAnyChildren = m->thrd_AnyChildren(m);
  f->parentStarted = 1;
  while (f->parentMayEnd.load() == 0) psThreadDelay(2);
  m->thrd_removeTSDdata(m, 5);  // frees the parent's own value
  f->parentDone = 1;
  return 0;
}

TEST(ThreadMgr, ChildrenOfAnEndedThreadPassToItsCreator) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  Family f;
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, parentBody, &f, nullptr, "parent", 0));
  // Both flags are needed: parentStarted covers parentAnyChildren, and ready covers the plain
  // fields of the child's probe.
  ASSERT_TRUE(testWaitFor([&] { return f.parentStarted.load() == 1 && f.child.ready.load() == 1; }));
  EXPECT_EQ(1, f.parentAnyChildren);
  // The child's pointer leads to the parent's own memory, not to a copy. It has to be read before
  // parentMayEnd is set, because the parent then frees the value.
  EXPECT_STREQ("alpha", static_cast<char*>(f.child.inherited)) << "value found through the creator";
  EXPECT_EQ(0, f.child.anyChildren);
  // main started only the parent so far.
  EXPECT_EQ(1, m->thrd_AnyChildren(m));
  f.parentMayEnd = 1;
  // Waits for the count and not for parentDone, which the parent sets while it is still in its
  // body and so still known to the manager.
  ASSERT_TRUE(testWaitFor([&] { return running() == 2; }));  // main and the child
  EXPECT_EQ(1, m->thrd_AnyChildren(m)) << "the child now counts as main's";
  f.child.go = 1;
  ASSERT_TRUE(backToBaseline(1));
  EXPECT_EQ(0, m->thrd_AnyChildren(m));
}

struct ValueProbe {
  std::atomic<int> stage{0};
  std::atomic<int> go{0};
  int slot = -1;
  // Starts as a non-null address, so that the null expected at the end must come from
  // thrd_returnTSD.
  void* ownAfterRemove = &slot;
  // Number of the last check in valueBody that failed, 0 if none did. The thread notes it here and
  // leaves the judgement to the test.
  int bad = 0;
};

int valueBody(void* arg) {
  ValueProbe* v = static_cast<ValueProbe*>(arg);
  Thread_o* m = mgr();
  char* text = static_cast<char*>(ZORMALLOC(16));
  strcpy(text, "needle");
  if (m->thrd_setTSD(m, text, 6) != 0) v->bad = 1;
  if (m->thrd_returnTSD(m, 6) != text) v->bad = 2;
  m->thrd_setResult(m, 41);
  if (m->thrd_returnResult(m) != 41) v->bad = 3;
  // The value indexes run from 0 to THRD_NUM_KEYS - 1; the first index past the end must be
  // refused for storing and give null for reading.
  if (m->thrd_setTSD(m, text, THRD_NUM_KEYS) != -1) v->bad = 4;
  if (m->thrd_returnTSD(m, THRD_NUM_KEYS) != nullptr) v->bad = 5;
  for (int i = 0; i < TSD_MAX_THREADS; ++i)
    if (TSDthreadID[i].load() == psThreadSelf()) v->slot = i;
  // Holds the thread here with its value in place, so that the test can look it up from outside;
  // the removal follows once go is set.
  v->stage = 1;
  while (v->go.load() == 0) psThreadDelay(2);
  m->thrd_removeTSDdata(m, 6);
  v->ownAfterRemove = m->thrd_returnTSD(m, 6);
  v->stage = 2;
  return 0;
}

TEST(ThreadMgr, ValuesByIndexAndMatchString) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  ValueProbe v;
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, valueBody, &v, nullptr, "values", 0));
  ASSERT_TRUE(testWaitFor([&] { return v.stage.load() == 1; }));
  EXPECT_EQ(0, v.bad);
  // thrd_matchString returns the slot, and 0 when nothing matches. A value in slot 0 could not be
  // told from a miss, so the next check needs a slot above 0.
  ASSERT_GT(v.slot, 0);
  EXPECT_EQ(v.slot, m->thrd_matchString(m, 6, "needle"));
  // One character more than the stored text: the whole string has to match, not just its
  // beginning.
  EXPECT_EQ(0, m->thrd_matchString(m, 6, "needles"));
  EXPECT_EQ(0, m->thrd_matchString(m, 6, "absent"));
  EXPECT_STREQ("needle", static_cast<char*>(m->thrd_TSDgivenIndex(m, 6, v.slot)));
  EXPECT_EQ(nullptr, m->thrd_TSDgivenIndex(m, 6, TSD_MAX_THREADS));
  v.go = 1;
  ASSERT_TRUE(testWaitFor([&] { return v.stage.load() == 2; }));
  EXPECT_EQ(nullptr, v.ownAfterRemove);
  ASSERT_TRUE(backToBaseline(1));
}

std::atomic<int> registeredRuns{0};
std::atomic<void*> registeredArg{nullptr};
void registeredCleanUp(void* arg) {
  // The argument is stored before the count goes up, so a test that sees one run also sees the
  // argument of that run.
  registeredArg = arg;
  registeredRuns++;
}

int registeringBody(void* arg) {
  Thread_o* m = mgr();
  m->thrdRegisterCleanUp(m, registeredCleanUp, arg);
  return 0;
}

TEST(ThreadMgr, RegisteredCleanUpRunsWhenTheThreadEnds) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  registeredRuns = 0;
  int token = 0;
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, registeringBody, &token, nullptr, "reg", 0));
  ASSERT_TRUE(testWaitFor([] { return registeredRuns.load() == 1; }));
  EXPECT_EQ(&token, registeredArg.load());
  ASSERT_TRUE(backToBaseline(1));
  // Looked at again after the thread has left the manager, to catch a second run at a later stage
  // of its end.
  EXPECT_EQ(1, registeredRuns.load());
}

struct AttrProbe {
  std::atomic<int> done{0};
  int detached = -1;
};

int attrBody(void* arg) {
  AttrProbe* a = static_cast<AttrProbe*>(arg);
  Thread_o* m = mgr();
  Threaddesc* d = static_cast<Threaddesc*>(m->thrd_returnTSD(m, 0));
  // The manager keeps a thread's descriptor under value index 0. -2 means that none was found,
  // while the initial -1 means that the body did not get this far.
  a->detached = d != nullptr ? d->detached : -2;
  a->done = 1;
  return 0;
}

TEST(ThreadMgr, JoinableAttributesClearTheDetachedFlag) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  pthread_attr_t joinable;
  pthread_attr_init(&joinable);
  pthread_attr_setdetachstate(&joinable, PTHREAD_CREATE_JOINABLE);
  AttrProbe a, b;
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, attrBody, &a, &joinable, "joinable", 0));
  ASSERT_EQ(0, m->thrd_BeginNamedThread(m, attrBody, &b, nullptr, "detached", 256 * 1024));
  // The attributes are needed for the creation alone; destroying them has no effect on a thread
  // already created with them.
  pthread_attr_destroy(&joinable);
  ASSERT_TRUE(testWaitFor([&] { return a.done.load() == 1 && b.done.load() == 1; }));
  EXPECT_EQ(0, a.detached);
  EXPECT_EQ(1, b.detached);
  ASSERT_TRUE(backToBaseline(1));
}

TEST(ThreadMgr, SystemRefusalIsReturnedAndNothingStays) {
  Thread_o* m = mgr();
  ASSERT_TRUE(backToBaseline(1));
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  // 2 to the power 46 bytes is 64 TiB. Setting the size must succeed, so that the refusal comes
  // from the thread creation itself. The shift is done in size_t because it would overflow an int.
  ASSERT_EQ(0, pthread_attr_setstacksize(&huge, size_t{1} << 46));
  Probe p;
  int rc;
  {
    thrdtest::TraceFile trace("THREAD");
    rc = m->thrd_BeginNamedThread(m, probeBody, &p, &huge, "too big", 0);
    EXPECT_TRUE(trace.ok());
    EXPECT_NE(std::string::npos,
              trace.text().find("Thread creation failed; rc=" + std::to_string(rc) + ".\n"))
        << trace.text();
  }
  pthread_attr_destroy(&huge);
  EXPECT_NE(0, rc);
  EXPECT_EQ(1u, running());
  // The failed start must be undone in both records, the running count and the number of children
  // of the creator.
  EXPECT_EQ(0, m->thrd_AnyChildren(m));
  EXPECT_EQ(0, p.done.load());
}

TEST(ThreadMgr, NullArguments) {
  Thread_o* m = mgr();
  EXPECT_EQ(-1, m->thrd_BeginNamedThread(m, nullptr, nullptr, nullptr, "x", 0));
  EXPECT_EQ(-1, m->thrd_BeginNamedThread(nullptr, probeBody, nullptr, nullptr, "x", 0));
  delete_ThreadMgrObject(nullptr);
  // The 5 must be overwritten: without a manager the call still writes its output and reports
  // NULLTHREADID as the parent.
  uint32_t parent = 5;
  EXPECT_EQ(0, thrd_parentThreadId(nullptr, &parent));
  EXPECT_EQ(NULLTHREADID, parent);
}

// ---- Exit of all threads (in a child: the signalled threads are gone for good) -----

struct Victim {
  std::atomic<uint32_t> tid{0};
  bool donotSignal = false;
  std::atomic<int> stop{0};
};

int victimBody(void* arg) {
  Victim* v = static_cast<Victim*>(arg);
  // The mark is set before the id is published, so whoever sees a non-zero tid can rely on the
  // thread being marked already.
  if (v->donotSignal) pkTSD_setDonotSignal();
  v->tid = psThreadSelf();
  while (v->stop.load() == 0) psThreadDelay(5);
  return 0;
}

// Ends through its clean-ups, where the clean-up of key index 3 blocks.
int cleaningBody(void* arg) {
  Victim* v = static_cast<Victim*>(arg);
  Thread_o* m = mgr();
  // The marker's address makes cleanUp3 wait. The body then returns at once, and the thread stays
  // in its clean-ups until release3 is set.
  m->thrd_setTSD(m, &thrdtest::blockMarker, 3);
  v->tid = psThreadSelf();
  return 0;
}

// Starts two plain threads, a marked one and one that hangs in its clean-ups, ends all threads,
// and checks who is left. Each step has its own exit code, so a failure shows which step it was.
[[noreturn]] void exitAllChild() {
  Thread_o* m = mgr();
  Victim plain1, plain2, keeper, cleaning;
  keeper.donotSignal = true;
  if (m->thrd_BeginNamedThread(m, victimBody, &plain1, nullptr, "plain", 0) != 0) _exit(2);
  if (m->thrd_BeginNamedThread(m, victimBody, &plain2, nullptr, "plain", 0) != 0) _exit(3);
  if (m->thrd_BeginNamedThread(m, victimBody, &keeper, nullptr, "keeper", 0) != 0) _exit(4);
  if (m->thrd_BeginNamedThread(m, cleaningBody, &cleaning, nullptr, "cleaning", 0) != 0) _exit(5);
  // A known id is not enough for the last thread: it must already be inside its clean-ups, or it
  // would be signalled like a plain one.
  if (!testWaitFor([&] {
        return plain1.tid && plain2.tid && keeper.tid && cleaning.tid &&
               pkTSD_inCleanUp(cleaning.tid) == 1;
      }))
    _exit(6);
  m->thrdExitAllThreads(m);
  if (!testWaitFor([&] { return !psIsThreadAlive(plain1.tid) && !psIsThreadAlive(plain2.tid); }))
    _exit(7);
  // The survivors are looked at after both plain threads are gone, when the signals have shown
  // their effect; checked earlier, a thread about to end could still pass.
  if (!psIsThreadAlive(keeper.tid)) _exit(8);
  if (!psIsThreadAlive(cleaning.tid)) _exit(9);
  if (strcmp(m->thrd_returnThreadName(m), "main") != 0) _exit(10);
  // The signalled threads ran no clean-ups: their slots are still taken.
  if (pkTSD_inCleanUp(plain1.tid) != 0) _exit(11);
  // Lets the two spared threads end by their normal way, which shows that they were left able to
  // run and not merely present.
  thrdtest::release3 = 1;
  keeper.stop = 1;
  if (!testWaitFor([&] { return !psIsThreadAlive(keeper.tid) && !psIsThreadAlive(cleaning.tid); }))
    _exit(12);
  _exit(0);
}

TEST(ThreadMgrDeathTest, ExitAllSparesCallerMarkedAndCleaningThreads) {
  EXPECT_EXIT(exitAllChild(), ::testing::ExitedWithCode(0), "");
}

// A library's manager made on another thread than the one that ends it, as it is made on
// the application's thread that first calls it: the end of all threads ends the thread
// the manager started, never the one it was made on.
[[noreturn]] void foreignOwnerChild() {
  std::atomic<int> stop{0};
  std::atomic<uint32_t> ownerTid{0};
  std::atomic<Thread_o*> lib{nullptr};
  // The keys go to the new manager: the suite's is ended first.
  Thread_o* suite = mgr();
  pkTSDfinalCleanUps();
  delete_ThreadMgrObject(suite);
  std::thread owner([&] {
    ownerTid = psThreadSelf();
    lib = new_ThreadMgrObject(nullptr);
    while (stop.load() == 0) psThreadDelay(5);
  });
  // The owner stores its id before it stores the manager, so ownerTid is valid as soon as lib is
  // non-null.
  if (!testWaitFor([&] { return lib.load() != nullptr; })) _exit(2);
  Thread_o* m = lib.load();
  Victim started;
  if (m->thrd_BeginNamedThread(m, victimBody, &started, nullptr, "started", 0) != 0) _exit(3);
  if (!testWaitFor([&] { return started.tid != 0; })) _exit(4);
  // This call makes the difference to programOwnerChild, where it is absent and the owner is
  // signalled. It has to come before the end of all threads.
  thrdSpareOwnerThread(m);
  m->thrdExitAllThreads(m);
  if (!testWaitFor([&] { return !psIsThreadAlive(started.tid); })) _exit(5);
  if (!psIsThreadAlive(ownerTid.load())) _exit(6);
  stop = 1;
  owner.join();
  _exit(0);
}

// A program's manager: the end of all threads called on another thread signals the thread
// the manager was made on like any other.
[[noreturn]] void programOwnerChild() {
  Thread_o* m = mgr();
  // The number of exits so far is taken before the ender starts, and the difference is compared
  // with 1, so exits from before do not count.
  const unsigned exitsBefore = psThreadExitsDone();
  std::thread ender([&] {
    m->thrdExitAllThreads(m);
    // The main thread is the only one the manager knows here besides this one.
    _exit(testWaitFor([&] { return psThreadExitsDone() - exitsBefore == 1; }) ? 0 : 2);
  });
  // Main has to stay alive as the target of the signal and must not return; the process ends
  // through the _exit of the other thread.
  for (;;) psThreadDelay(5);
}

TEST(ThreadMgrDeathTest, ExitAllOfAProgramsManagerSignalsTheThreadItWasMadeOn) {
  EXPECT_EXIT(programOwnerChild(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadMgrDeathTest, ExitAllSparesTheThreadTheManagerWasMadeOn) {
  EXPECT_EXIT(foreignOwnerChild(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void killByNameChild() {
  Thread_o* m = mgr();
  Victim a, b, c;
  if (m->thrd_BeginNamedThread(m, victimBody, &a, nullptr, "victim", 0) != 0) _exit(2);
  if (m->thrd_BeginNamedThread(m, victimBody, &b, nullptr, "victim", 0) != 0) _exit(3);
  // Begins with the name being killed but is one letter longer, so a comparison by prefix would
  // end this thread too.
  if (m->thrd_BeginNamedThread(m, victimBody, &c, nullptr, "victims", 0) != 0) _exit(4);
  if (!testWaitFor([&] { return a.tid && b.tid && c.tid; })) _exit(5);
  thrdKillAllThreadsByName("victim");
  if (!testWaitFor([&] { return !psIsThreadAlive(a.tid) && !psIsThreadAlive(b.tid); })) _exit(6);
  if (!psIsThreadAlive(c.tid)) _exit(7);
  _exit(0);
}

TEST(ThreadMgrDeathTest, KillByNameMatchesTheWholeName) {
  EXPECT_EXIT(killByNameChild(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void namedTrapChild() {
  if (thrdSignalSafeThreadName() == nullptr) _exit(2);
  psSignalRec* rec = nullptr;
  if (psSetupSignals(&rec) != 0) _exit(3);
  raise(SIGILL);
  _exit(4);
}

// The trap handler names the failing thread by its descriptor.
TEST(ThreadMgrDeathTest, ATrapNamesTheFailingThread) {
  // SIGILL is raised, yet the process is expected to die by SIGABRT: the handler first writes the
  // message with the thread's name and the original signal number, then the process aborts.
  EXPECT_EXIT(namedTrapChild(), ::testing::KilledBySignal(SIGABRT),
              "main thread, fatal error, signal " + std::to_string(SIGILL) + "\n");
}

// ---- Descriptor table ---------------------------------------------------------------

TEST(MgrTable, ReserveGrowPutAndShift) {
  Objmgr_o t;
  ASSERT_EQ(0, mgrInit_table(&t));
  // The first 20 requests fill the first array with indexes 0 to 19. Each place handed out is
  // marked as reserved, so the next request does not get it again; the 21st returns 20 and raises
  // the count to 40.
  for (int i = 0; i < THRD_TABLE_GROWTH; ++i) EXPECT_EQ(i, mgrGetnext_table(&t));
  EXPECT_EQ(static_cast<uint32_t>(THRD_TABLE_GROWTH), t.count);
  EXPECT_EQ(MGR_ENTRY_RESERVED, t.entries[0]);
  EXPECT_EQ(THRD_TABLE_GROWTH, mgrGetnext_table(&t)) << "grows by 20";
  EXPECT_EQ(2u * THRD_TABLE_GROWTH, t.count);
  EXPECT_EQ(0, mgrClearIndex(&t, 3));
  EXPECT_EQ(nullptr, t.entries[3]);
  EXPECT_EQ(-1, mgrClearIndex(&t, 1000));
  int a = 0, b = 0, c = 0;
  // The last argument is the highest index allowed. Place 3 is the only gap in the reserved part,
  // so a limit of 2 is refused without a change and a limit of 3 is met exactly.
  EXPECT_EQ(RC_TABLE_FULL, mgrPutEntry(&t, &a, 2)) << "first free place 3 is beyond 2";
  EXPECT_EQ(nullptr, t.entries[3]);
  EXPECT_EQ(0, mgrPutEntry(&t, &a, 3));
  EXPECT_EQ(&a, t.entries[3]);
  EXPECT_EQ(0, mgrPutEntryatTop(&t, &b));
  EXPECT_EQ(&b, t.entries[0]);
  // Putting an entry on top moves the others down by one, so a goes from place 3 to 4. Taking the
  // top entry off below moves it back to 3 and leaves the last place empty.
  EXPECT_EQ(&a, t.entries[4]);
  void* top = nullptr;
  EXPECT_EQ(0, mgrGetTopEntry(&t, &top));
  EXPECT_EQ(&b, top);
  EXPECT_EQ(&a, t.entries[3]);
  EXPECT_EQ(nullptr, t.entries[t.count - 1]);
  const int oldCount = static_cast<int>(t.count);
  // Extending by hand takes the count from 40 to 60 and returns 40, the old count, which is the
  // first of the new places.
  EXPECT_EQ(oldCount, mgrExtend_table(&t)) << "the first new index";
  EXPECT_EQ(3u * THRD_TABLE_GROWTH, t.count);
  EXPECT_EQ(0, mgrPutEntryatTop(&t, &c));
  EXPECT_EQ(&c, t.entries[0]);
  mgrDelete_table(&t);
  EXPECT_EQ(nullptr, t.entries);
}

TEST(MgrTable, EmptyTable) {
  Objmgr_o t;
  ASSERT_EQ(0, mgrInit_table(&t));
  // Preset to a non-null address, so the null below shows that the output is written even when the
  // table has no array.
  void* top = &t;
  EXPECT_EQ(0, mgrGetTopEntry(&t, &top));
  EXPECT_EQ(nullptr, top) << "no array yet";
  int a = 0;
  EXPECT_EQ(0, mgrPutEntryatTop(&t, &a));
  EXPECT_EQ(&a, t.entries[0]);
  mgrDelete_table(&t);
}

}  // namespace
