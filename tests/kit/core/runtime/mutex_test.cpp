// NTXMutex, NTXMutexLocker and NTXThread over the system library's resources.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit_test_util.h"
#include "trace_reader.h"

// Makes lock operations fail on demand, by a fault set for a named library call or by a missing
// handle, and checks that each failure becomes an exception, or only a trace record in the nothrow
// form. Real threads then test exclusion and the life of a thread object. The function declared
// here sets such a fault, and its code reappears in the exception's message.
extern "C" int ntxsys_set_fault(const char* function, int code);

namespace {

// A mutex whose resource went missing, to reach the null-handle paths.
struct HandlelessMutex : NTXMutex {
  // The base constructor has already created the real resource, so its handle is kept aside rather
  // than lost.
  HandlelessMutex() {
    saved = d_mutexHandle;
    d_mutexHandle = nullptr;
  }
  // This body runs before the base destructor, which therefore finds the real handle again.
  ~HandlelessMutex() override { d_mutexHandle = saved; }
  void* saved;
};

TEST(KitMutex, CreationFailureThrows) {
  ntxsys_set_fault("ntx_src_create", 12);
  try {
    NTXMutex m;
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571005);
    EXPECT_EQ(e.getMessage().compare("ntx_src_create: error 12"), 0);
  }
}

TEST(KitMutex, LockUnlockAndFailures) {
  NTXMutex m;
  m.lock();
  m.unlock();
  try {
    m.unlock();  // not held: the lock resource reports the failure
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571007);
    // Only the 16 characters of the prefix are compared, leaving open which code the lock resource
    // reports.
    EXPECT_EQ(e.getMessage().compare(0, 16, "ntx_src_unlock: "), 0) << e.getMessage();
  }
  ntxsys_set_fault("ntx_src_lock", 5);
  try {
    m.lock();
    FAIL();
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571006);
    EXPECT_EQ(e.getMessage().compare("ntx_src_lock: error 5"), 0);
  }
  HandlelessMutex h;
  try {
    h.lock();
    FAIL();
  } catch (const NTXException& e) {
    // Without a handle there is no code from the resource, so the kit's own 571006 appears in the
    // message.
    EXPECT_EQ(e.getMessage().compare("ntx_src_lock: error 571006"), 0);
  }
  EXPECT_THROW(h.unlock(), NTXException);
}

TEST(KitMutex, UnlockNothrowOnlyTraces) {
  KitTempDir tmp;
  const std::string file = tmp.file("trace");
  NTXTrace* saved = NTXTrace::s_defaultTracePtr;
  NTXTrace t(0, 0xFFFFFFFF, 0xFFFFFFFF, file.c_str());
  // The swap sends the mutex's records to this file. The old pointer must return before t is
  // destroyed, or the global would point to a dead object.
  NTXTrace::s_defaultTracePtr = &t;
  {
    HandlelessMutex h;
    h.unlock_nothrow();
    NTXMutex m;
    m.unlock_nothrow();  // not held: the release fails
  }
  NTXTrace::s_defaultTracePtr = saved;
  t.turnOff();
  bool whole = false;
  auto recs = traceRecords(kitReadFile(file), &whole);
  ASSERT_TRUE(whole);
  int seen = 0;
  for (const auto& r : recs) {
    if (r.text == "NTXMutex::unlock_nothrow !d_mutexHandle" || r.text == "NTXMutex::unlock_nothrow rc") {
      ++seen;
      EXPECT_EQ(r.file, "ntxmutex.cpp");
      EXPECT_EQ(r.type, 1u);
    }
  }
  EXPECT_EQ(seen, 2);
}

TEST(KitMutex, LockerExcludesOtherThreads) {
  NTXMutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        NTXMutexLocker lock(&m);
        // A plain long, protected by the lock alone: 4 threads of 5000 rounds give 20000, and a
        // lost update would lower the sum.
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

TEST(KitThread, ResultAndFailures) {
  static int value = 7;
  NTXThread* t = NTXThread::create([](void* a) -> void* { return a; }, &value);
  EXPECT_EQ(t->waitForExit(), &value);
  delete t;
  // Static, because a lambda that captures nothing can use it and still convert to a plain
  // function pointer.
  static std::atomic<bool> release{false};
  static std::atomic<bool> finished{false};
  NTXThread* running = NTXThread::create(
      [](void*) -> void* {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
        return nullptr;
      },
      nullptr);
  // Deleting the object returns at once and leaves the thread running; a copy of
  // the handle waits for it.
  void* handle = *reinterpret_cast<void**>(running);
  // The id is copied out before the delete, which may free what the handle points to. This relies
  // on the handle being the first member of NTXThread.
  pthread_t id = *static_cast<pthread_t*>(handle);
  delete running;
  // A destructor that waited for the thread would hang before this line, as release is still
  // false.
  EXPECT_FALSE(finished.load());
  release = true;
  pthread_join(id, nullptr);
  EXPECT_TRUE(finished.load());
}

}  // namespace
