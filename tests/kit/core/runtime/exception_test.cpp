// NTXException's record and reports; NTXEvent across threads and signals.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "kit/core/runtime/ntxexception.h"

// Checks exception objects by reading their fields back and by matching dumped text, then drives
// the event with real threads and a real signal. The threaded tests sleep briefly to let the
// waiter block, take a flag that is still unset as proof of waiting, and set the event before
// joining. The function declared here makes a named library call fail, which the last test uses to
// break the event's construction.
extern "C" int ntxsys_set_fault(const char* function, int code);

namespace {

TEST(KitException, FieldsAndExtraInteger) {
  // The last argument goes into the message as ": error 13", while the error code 571006 stays a
  // field of its own.
  NTXException e("file.cpp", 42, 571006, "ntx_src_lock", 13);
  EXPECT_EQ(e.getFile().compare("file.cpp"), 0);
  EXPECT_EQ(e.getLine(), 42);
  EXPECT_EQ(e.getError(), 571006);
  EXPECT_EQ(e.getMessage().compare("ntx_src_lock: error 13"), 0);
  // The clock may tick between construction and check, hence the tolerance of two seconds.
  EXPECT_NEAR(e.getTime(), static_cast<long>(time(nullptr)), 2);
  e.setMessage("other", -2);
  EXPECT_EQ(e.getMessage().compare("other: error -2"), 0);
  e.setMessage("plain");
  EXPECT_EQ(e.getMessage().compare("plain"), 0);
}

TEST(KitException, CopyKeepsTheTime) {
  NTXException e("f", 1, 571001, "");
  // The time counts whole seconds, so a pause above one second ensures that a copy taking a fresh
  // time would differ.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  NTXException copy(e);
  EXPECT_EQ(copy.getTime(), e.getTime());
}

TEST(KitException, ClassNames) {
  NTXException e("f", 1, 571001, "");
  EXPECT_TRUE(e.isKindOf("NTXException"));
  EXPECT_FALSE(e.isKindOf("ntxexception"));
  EXPECT_FALSE(e.isKindOf("NTXASNException"));
  EXPECT_EQ(e.getInstanceName().compare("NTXException"), 0);
  EXPECT_EQ(NTXException::getClassName().compare("NTXException"), 0);
}

TEST(KitException, DumpReport) {
  std::ostringstream four, five;
  NTXException("src.cpp", 7, 571011, "").dump(four);
  NTXException("src.cpp", 7, 571011, "why not").dump(five);
  const std::string a = four.str(), b = five.str();
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 4);
  EXPECT_EQ(std::count(b.begin(), b.end(), '\n'), 5);
  // The comparison stops after the WHEN label because the time that follows changes with each run.
  EXPECT_EQ(a.rfind("EXCEPTION  NTXException\nWHAT       NTX_ERR_LOAD_LIBRARY_FAILED\nWHERE      src.cpp [7]\nWHEN       ", 0),
            0u)
      << a;
  EXPECT_NE(b.find("\nWHY        why not\n"), std::string::npos) << b;
}

TEST(KitEvent, PostsAreRemembered) {
  NTXEvent ev;
  ev.set();
  ev.set();
  // Two posts must satisfy two waits; if they were merged into one, the second wait would hang the
  // test.
  ev.wait();
  ev.wait();  // neither blocks
  SUCCEED();
}

TEST(KitEvent, WakesAWaiterOnAnotherThread) {
  NTXEvent ev;
  std::atomic<bool> done{false};
  std::thread t([&] {
    ev.wait();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  ev.set();
  t.join();
  EXPECT_TRUE(done.load());
}

void onSignal(int) {}

TEST(KitEvent, ASignalDoesNotEndTheWait) {
  struct sigaction sa {};
  sa.sa_handler = onSignal;  // no SA_RESTART: the semaphore wait is interrupted
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  // The handler has to be in place before the signal is sent, since the default action of SIGUSR1
  // ends the process. The previous action is put back at the end for later tests.
  sigaction(SIGUSR1, &sa, &old);
  NTXEvent ev;
  std::atomic<int> outcome{0};  // 1 returned, 2 threw
  std::thread t([&] {
    try {
      ev.wait();
      outcome = 1;
    } catch (int) {
      outcome = 2;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(t.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(outcome.load(), 0);  // still waiting
  ev.set();
  t.join();
  EXPECT_EQ(outcome.load(), 1);
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(KitEvent, AllocationFailureThrows) {
  ntxsys_set_fault("ntx_malloc", 0);
  try {
    NTXEvent ev;
    FAIL();
  } catch (int code) {
    EXPECT_EQ(code, 571001);
  }
}

}  // namespace
