// Threads, mutexes, events and per-thread error stacks on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/Event.h"
#include "scanner/base/Mutex.h"
#include "scanner/base/Thread.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Gives the latest error of the calling thread only, as each thread has its own stack.
long LastError() {
  long code = 0;
  ErrorManager::getError(&code);
  return code;
}

// Runs a function as the thread's body.
template <typename F>
class FnThread : public Thread {
 public:
  // The function is copied into the thread object, but whatever it captured by reference must live
  // until the thread has ended.
  explicit FnThread(F f, const char* name = "worker") : Thread(name), f_(f) {}

 protected:
  void run() override { f_(); }

 private:
  // Belongs to the derived class, which is destroyed before Thread itself: join first, then
  // delete, or run() may use a function that is gone.
  F f_;
};
template <typename F>
FnThread<F>* MakeThread(F f, const char* name = "worker") {
  // The template deduces the lambda's type, which can't be written out. The caller owns the
  // result.
  return new FnThread<F>(f, name);
}

// A thread goes from created to ended and can be started once. join and terminate need a started
// thread, and a call in the wrong state returns an error and records it on the caller's stack.
TEST(ThreadTest, States) {
  std::atomic<bool> ran{false};
  auto* t = MakeThread([&] { ran = true; });
  EXPECT_EQ(t->getState(), THREAD_CREATED);
  EXPECT_EQ(t->join(), BASE_ERR_THREAD_STATE);
  EXPECT_EQ(t->terminate(), BASE_ERR_THREAD_STATE);
  ASSERT_EQ(t->start(), BASE_OK);
  EXPECT_EQ(t->start(), BASE_ERR_THREAD_STATE);
  EXPECT_EQ(LastError(), BASE_ERR_THREAD_STATE);
  ASSERT_EQ(t->join(), BASE_OK);
  EXPECT_TRUE(ran);
  EXPECT_EQ(t->getState(), THREAD_ENDED);
  // Joining again after the end is allowed and returns at once.
  EXPECT_EQ(t->join(), BASE_OK);
  EXPECT_EQ(t->setPriority(THREAD_PRIORITY_HIGH), BASE_ERR_THREAD_STATE);
  delete t;
}

}  // namespace
// These globals keep the two objects reachable to the end of the process, so a leak check doesn't
// count them. They stand outside the unnamed namespace, so other units could read them and the
// stores can't be dropped as unused.
Event* gKeptEvent;
Thread* gKeptThread;
namespace {

TEST(ThreadTest, PrioritiesAndTerminationAreNotSupported) {
  // A Thread object must outlive its thread, which still writes its state when run()
  // returns: this one and its event stay for the rest of the process.
  Event& release = *(gKeptEvent = new Event(EVENT_WAKE_ALL, false));
  auto* t = MakeThread([&release] { release.wait(); });
  TThreadPriority p;
  EXPECT_EQ(t->getPriority(&p), BASE_ERR_NOT_SUPPORTED);
  ASSERT_EQ(t->start(), BASE_OK);
  EXPECT_EQ(t->setPriority(THREAD_PRIORITY_LOW), BASE_ERR_NOT_SUPPORTED);
  // terminate reports that it isn't supported, yet it moves the state to ended. That is why the
  // join below returns without waiting while run() is still going.
  EXPECT_EQ(t->terminate(), BASE_ERR_NOT_SUPPORTED);
  EXPECT_EQ(LastError(), BASE_ERR_NOT_SUPPORTED);
  EXPECT_EQ(t->getState(), THREAD_ENDED);
  EXPECT_EQ(t->join(), BASE_OK);  // at once: the thread still waits
  // Lets the thread leave run() in its own time; nothing waits for it after this.
  release.signal();
  gKeptThread = t;
}

TEST(ThreadTest, NamesAreCutTo32) {
  const char* forty = "0123456789012345678901234567890123456789";
  // getCurrentThreadName isn't told the size of the buffer, so there must be room for 32
  // characters and the terminator.
  char seen[64] = {};
  auto* t = MakeThread([&] { Thread::getCurrentThreadName(seen); }, forty);
  // The name is already cut before the thread starts; the running thread then reads the same 32
  // characters.
  EXPECT_EQ(std::string(t->getName()), std::string(forty, 32));
  ASSERT_EQ(t->start(), BASE_OK);
  ASSERT_EQ(t->join(), BASE_OK);
  EXPECT_EQ(std::string(seen), std::string(forty, 32));
  delete t;
  auto* u = MakeThread([] {}, nullptr);
  EXPECT_STREQ(u->getName(), "Unnamed");
  delete u;
}

TEST(ThreadTest, MainThreadHasNoName) {
  Object start;
  char buf[40] = "unchanged";
  // Success is returned and the buffer stays untouched; only the recorded error tells that there
  // was no name.
  EXPECT_EQ(Thread::getCurrentThreadName(buf), BASE_OK);
  EXPECT_STREQ(buf, "unchanged");
  EXPECT_EQ(LastError(), BASE_ERR_THREAD_NO_NAME);
}

TEST(ThreadTest, EachThreadHasItsOwnStack) {
  Object start;
  ErrorManager::setError(-1, "Main()", nullptr, 0);
  // firstSeen starts at 1, so a 0 shows that getError reports no error in a new thread, although
  // the main thread has just recorded -1.
  long inThread = 0, firstSeen = 1;
  auto* t = MakeThread([&] {
    ErrorManager::getError(&firstSeen);
    ErrorManager::setError(-162, "Mutex::TryLock()", nullptr, 0);
    ErrorManager::getError(&inThread);
  });
  t->start();
  t->join();
  delete t;
  EXPECT_EQ(firstSeen, 0);
  EXPECT_EQ(inThread, -162);
  EXPECT_EQ(LastError(), -1);
}

TEST(ThreadTest, ForeignThreadsHaveNoStack) {
  Object start;
  long rc = 0, cleared = 0;
  // A plain std::thread doesn't register with ErrorManager, so there is no stack to write to or to
  // remove.
  std::thread raw([&] {
    rc = ErrorManager::setError(-1, "X()", nullptr, 0);
    cleared = ErrorManager::unregisterThread();
  });
  raw.join();
  EXPECT_EQ(rc, BASE_ERR_NO_STACK);
  EXPECT_EQ(cleared, BASE_ERR_NO_STACK);
}

TEST(ThreadTest, AThreadEndingWithoutUnregisteringGivesItsStackBack) {
#if defined(__SANITIZE_ADDRESS__)
  Object start;
  // Starting from no leaks means that anything the second check finds comes from the thread in
  // between.
  ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks before the test";
  long registered = -1;
  // The thread registers and ends without unregistering, so its stack has to be freed at thread
  // exit.
  std::thread raw([&] { registered = ErrorManager::registerThread(); });
  raw.join();
  EXPECT_EQ(registered, BASE_OK);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  GTEST_SKIP() << "needs the leak checker";
#endif
}

TEST(ThreadTest, JoinAll) {
  std::atomic<int> count{0};
  auto* a = MakeThread([&] { ++count; });
  auto* b = MakeThread([&] { ++count; });
  auto* never = MakeThread([] {});
  a->start();
  b->start();
  Thread* list[] = {a, b};
  EXPECT_EQ(Thread::joinAll(list, 2), BASE_OK);
  EXPECT_EQ(count, 2);
  Thread* bad[] = {a, never};
  // a may be joined again, so the failure comes from the thread that was never started.
  EXPECT_EQ(Thread::joinAll(bad, 2), BASE_ERR_THREAD_STATE);
  long need = 0;
  // A null buffer only asks for the size; the second call fills a buffer of that size. The dump
  // lists the innermost call first: Join failed inside JoinAll.
  ErrorManager::getStackDump(nullptr, &need);
  std::string dump((size_t)need, '\0');
  ErrorManager::getStackDump(dump.data(), &need);
  EXPECT_STREQ(dump.c_str(), "Thread::Join()\nThread::JoinAll()\n");
  delete a;
  delete b;
  delete never;
}

TEST(ThreadTest, Keys) {
  unsigned key = 0;
  ASSERT_EQ(Thread::createNewKey(&key), BASE_OK);
  // Starts out non-null, so the null below shows that getKeyValue wrote the value of a fresh key.
  void* v = &key;
  EXPECT_EQ(Thread::getKeyValue(key, &v), BASE_OK);
  EXPECT_EQ(v, nullptr);
  int here = 0;
  EXPECT_EQ(Thread::setKeyValue(key, &here), BASE_OK);
  void* other = &here;
  // Another thread has its own value under the same key, so it reads null, not the address set
  // here.
  auto* t = MakeThread([&] { Thread::getKeyValue(key, &other); });
  t->start();
  t->join();
  delete t;
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Thread::getKeyValue(key, &v), BASE_OK);
  EXPECT_EQ(v, &here);
  // Clears the slot, which would otherwise hold the address of a local variable.
  EXPECT_EQ(Thread::setKeyValue(key, nullptr), BASE_OK);
  // Far above the number of keys a process can have on Linux (1024), so it can't be a valid key.
  EXPECT_EQ(Thread::getKeyValue(100000, &v), BASE_ERR_KEY_INVALID);
  EXPECT_EQ(Thread::setKeyValue(100000, &here), BASE_ERR_KEY_INVALID);
  EXPECT_EQ(Thread::destroyKey(key), BASE_OK);
  thread_t self, again;
  Thread::getCurrentThreadID(&self);
  Thread::getCurrentThreadID(&again);
  EXPECT_TRUE(pthread_equal(self, again));
}

TEST(ThreadTest, SleepWaits) {
  auto t0 = Clock::now();
  Thread::sleep(120);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(110));
  Thread::yield();
}

TEST(MutexTest, TryLockHeldElsewhere) {
  Mutex m;
  ASSERT_TRUE(m.isInitialized());
  Event held(EVENT_WAKE_ALL, false), release(EVENT_WAKE_ALL, false);
  // The mutex must be held by another thread while tryLock is called here. held makes sure it is
  // locked before the attempt, and release keeps it locked until the checks are done.
  auto* t = MakeThread([&] {
    m.lock();
    held.signal();
    release.wait();
    m.unlock();
  });
  t->start();
  held.wait();
  EXPECT_EQ(m.tryLock(), BASE_ERR_MUTEX_BUSY);
  EXPECT_EQ(LastError(), BASE_ERR_MUTEX_BUSY);
  release.signal();
  // After the join the mutex is surely unlocked, so the next tryLock must succeed.
  t->join();
  delete t;
  EXPECT_EQ(m.tryLock(), BASE_OK);
  EXPECT_EQ(m.unlock(), BASE_OK);
}

// Four threads add 10000 each. An increment is a read, an add and a write, so without the lock
// some would be lost and the sum would fall below 40000.
TEST(MutexTest, GuardsACounter) {
  Mutex m;
  long counter = 0;
  Thread* ts[4];
  // The loop variable is a reference to the array element, so the new threads land in ts for
  // joinAll.
  for (Thread*& t : ts) {
    t = MakeThread([&] {
      for (int i = 0; i < 10000; ++i) {
        m.lock();
        ++counter;
        m.unlock();
      }
    });
    t->start();
  }
  EXPECT_EQ(Thread::joinAll(ts, 4), BASE_OK);
  for (Thread* t : ts) delete t;
  EXPECT_EQ(counter, 40000);
}

// In this mode a signal isn't kept: with nobody waiting it has no effect on a later wait.
TEST(EventTest, ModeOneSignalWithoutWaiterIsLost) {
  Event e(EVENT_WAKE_ONE, false);
  e.signal();
  EXPECT_EQ(e.wait(100), BASE_ERR_EVENT_TIMEOUT);
  EXPECT_EQ(LastError(), BASE_ERR_EVENT_TIMEOUT);
}

// The initial state, unlike such a signal, is kept until the first wait uses it up; the second one
// times out.
TEST(EventTest, ModeOneInitiallySignalledReleasesOnce) {
  Event e(EVENT_WAKE_ONE, true);
  EXPECT_EQ(e.wait(), BASE_OK);
  EXPECT_EQ(e.wait(50), BASE_ERR_EVENT_TIMEOUT);
}

TEST(EventTest, ModeTwoStaysSignalledUntilReset) {
  Event e(EVENT_WAKE_ALL, false);
  e.signal();
  EXPECT_EQ(e.wait(), BASE_OK);
  EXPECT_EQ(e.wait(10), BASE_OK);
  e.reset();
  EXPECT_EQ(e.wait(50), BASE_ERR_EVENT_TIMEOUT);
}

// Starts n waiters and waits until all of them are inside wait().
struct Waiters {
  Event& e;
  // released counts only waits that were woken, since a timeout returns another code.
  std::atomic<int> entered{0}, released{0};
  Thread* t[3];
  // A negative ms here means waiting without a limit; it isn't passed on to wait.
  Waiters(Event& ev, long ms) : e(ev) {
    for (Thread*& th : t) {
      th = MakeThread([this, ms] {
        ++entered;
        if ((ms < 0 ? e.wait() : e.wait(ms)) == BASE_OK) ++released;
      });
      th->start();
    }
    while (entered < 3) Thread::sleep(1);
    // entered rises just before the call to wait, so a thread may be counted without waiting yet.
    // The pause closes that gap, which matters for events that aren't kept.
    Thread::sleep(50);  // inside the wait
  }
  // Joins all three, so it returns only when each waiter has been released or has timed out.
  ~Waiters() {
    for (Thread* th : t) {
      th->join();
      delete th;
    }
  }
};

TEST(EventTest, ModeOneSignalReleasesExactlyOne) {
  Event e(EVENT_WAKE_ONE, false);
  {
    Waiters w(e, 1500);  // at least half a second from the whole second it counts from
    e.signal();
    Thread::sleep(100);
    // Read while the other two still wait: the setup pause of 50 ms and the 100 ms here stay well
    // within the shortest wait of 500 ms. Those two then time out in the destructor.
    EXPECT_EQ(w.released, 1);
  }
}

TEST(EventTest, PulseReleasesAllWaitersButNotLaterOnes) {
  Event e(EVENT_WAKE_ALL, false);
  {
    // Without a time limit only the pulse can free the waiters, so leaving this block proves that
    // all three were released.
    Waiters w(e, -1);
    e.pulse();
  }
  EXPECT_EQ(e.wait(50), BASE_ERR_EVENT_TIMEOUT);
}

TEST(EventTest, ModeTwoSignalReleasesAll) {
  Event e(EVENT_WAKE_ALL, false);
  std::atomic<int> released{0};
  {
    Waiters w(e, 2000);
    e.signal();
    Thread::sleep(100);
    // Copied out because w ends with the block.
    released = w.released.load();
  }
  EXPECT_EQ(released, 3);
}

TEST(EventTest, TimedWaitCountsFromTheWholeSecond) {
  Event e;
  // Start some way into a second of the time of day: wait(1500) then ends at that
  // whole second plus 1.5 s, sooner than 1.5 s after the call by the part of the second
  // gone.  A start that slept past that part of the second (a loaded machine) is
  // tried again.
  using namespace std::chrono;
  milliseconds into{0};
  Clock::time_point t0;
  do {
    // Aims at 750 ms into a second. A wait of 1500 then ends about 750 ms after the call, well
    // below the 1450 checked at the end. The loop accepts 650 to 880, which keeps the expected
    // wait between 620 and 850 ms.
    std::this_thread::sleep_until(ceil<seconds>(system_clock::now()) + milliseconds(750));
    const auto start = system_clock::now();
    t0 = Clock::now();
    into = duration_cast<milliseconds>(start - floor<seconds>(start));
  } while (into < milliseconds(650) || into > milliseconds(880));
  EXPECT_EQ(e.wait(1500), BASE_ERR_EVENT_TIMEOUT);
  auto waited = Clock::now() - t0;
  EXPECT_GE(waited, milliseconds(1500) - into - milliseconds(100));
  // Waited from the call, it would be 1.5 s at the least.
  EXPECT_LT(waited, milliseconds(1450));
}

// The time is split into seconds and nanoseconds. -5 ms leaves -5000000 ns, which the system's
// timed wait rejects as invalid, while -1000 ms is one second less and 0 ns, a valid time in the
// past.
TEST(EventTest, ANegativeTimeOutIsAFailedWait) {
  Event e;
  // The deadline's nanosecond field is negative: the wait itself fails.
  EXPECT_EQ(e.wait(-5), BASE_ERR_EVENT_WAIT);
  EXPECT_EQ(LastError(), BASE_ERR_EVENT_WAIT);
  // A whole number of seconds back is a deadline already passed.
  EXPECT_EQ(e.wait(-1000), BASE_ERR_EVENT_TIMEOUT);
}

}  // namespace
