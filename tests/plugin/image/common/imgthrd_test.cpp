/*
 * Exercises the threading helpers: a mutex class, a mutex that knows its owner, a condition bundle
 * that remembers a post, thread creation and a linked list. A waiter must own the bundle's mutex
 * before it waits and owns it again when the wait returns, whether through a post or a timeout.
 * Second threads appear where ownership or waking up is the point.
 */
#include "plugin/image/common/imgthrd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugin/image/common/imgrc.h"

namespace {

TEST(ImgMutexClass, LocksAndUnlocks) {
  MutexObj m;
  EXPECT_NE(m.psMutexLock(), 0);  // not initialised
  ASSERT_EQ(m.psMutexInit(), 0);
  EXPECT_EQ(m.psMutexLock(), 0);
  EXPECT_EQ(m.psMutexUnlock(), 0);
  EXPECT_EQ(m.psMutexDestroy(), 0);
}

TEST(ImgOwnerMutex, AReleaseByAnotherThreadLeavesItLocked) {
  ImgMutexDesc* m = imgCreateMutex();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(imgAcquireMutex(m), 0);
  // Starts at -1, so the 0 checked below proves that the call ran. A release by a thread that is
  // not the owner reports success yet changes nothing, so callers cannot detect it from the code.
  int other = -1;
  std::thread t([&] { other = imgReleaseMutex(m); });
  t.join();
  EXPECT_EQ(other, 0);
  // Tried from the owning thread itself: EBUSY shows that the lock is still held.
  EXPECT_EQ(pthread_mutex_trylock(&m->mutex), EBUSY);
  EXPECT_EQ(m->owner, imgThreadId());
  EXPECT_EQ(imgReleaseMutex(m), 0);
  EXPECT_EQ(m->owner, 0u);
  EXPECT_EQ(imgDestroyMutex(m), 0);
  EXPECT_EQ(imgDestroyMutex(nullptr), 0);
}

TEST(ImgOwnerMutex, NestedReleaseUnlocksAtTheLastLevel) {
  ImgMutexDesc* m = imgCreateMutex();
  ASSERT_EQ(imgAcquireMutex(m), 0);
  // Sets two levels by hand. The first nested release keeps the owner, the second clears it and
  // unlocks.
  m->count = 2;
  EXPECT_EQ(imgReleaseMutexNested(m), 0);
  EXPECT_EQ(m->owner, imgThreadId());
  EXPECT_EQ(imgReleaseMutexNested(m), 0);
  EXPECT_EQ(m->owner, 0u);
  EXPECT_EQ(pthread_mutex_trylock(&m->mutex), 0);
  // The trylock took the mutex without recording an owner, so it is undone directly; destroying a
  // locked mutex is undefined.
  pthread_mutex_unlock(&m->mutex);
  imgDestroyMutex(m);
}

TEST(ImgConditionBundle, APostBeforeTheWaitIsNotLost) {
  imgConditionBundle b;
  ASSERT_EQ(imgInitCb(&b), 0);
  EXPECT_EQ(imgWaitCb(&b), -1);  // the caller does not hold the mutex
  ASSERT_EQ(imgPostCb(&b), 0);
  ASSERT_EQ(imgAcquireMutex(b.mutex), 0);
  EXPECT_EQ(imgWaitCb(&b), 0);
  // The wait does not use up the post: the flag is still set afterwards.
  EXPECT_EQ(b.posted, 1u);
  EXPECT_EQ(imgReleaseMutex(b.mutex), 0);
  EXPECT_EQ(imgDeleteCb(&b), 0);
}

TEST(ImgConditionBundle, AnotherThreadWakesTheWaiter) {
  imgConditionBundle b;
  ASSERT_EQ(imgInitCb(&b), 0);
  ASSERT_EQ(imgAcquireMutex(b.mutex), 0);
  std::thread poster([&] {
    // Gives the main thread time to be waiting when the post comes. A post that came sooner would
    // be remembered, so the result does not hang on the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    imgPostCb(&b);
  });
  EXPECT_EQ(imgWaitCb(&b), 0);
  EXPECT_EQ(b.mutex->owner, imgThreadId());
  // Released before the join, so a poster that still needs the mutex can finish.
  imgReleaseMutex(b.mutex);
  poster.join();
  imgDeleteCb(&b);
}

TEST(ImgConditionBundle, ATimedWaitWithoutPostTimesOutWith4155) {
  imgConditionBundle b;
  ASSERT_EQ(imgInitCb(&b), 0);
  ASSERT_EQ(imgAcquireMutex(b.mutex), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(imgTimedWaitCb(&b, 7777), IMG_RC_WAIT_TIMEOUT);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time is in milliseconds: 7777 must last at least 7.7 seconds.
  EXPECT_GE(waited, 7.7);
  EXPECT_EQ(b.mutex->owner, imgThreadId());
  imgReleaseMutex(b.mutex);
  imgDeleteCb(&b);
}

TEST(ImgConditionBundle, ATimedWaitOnAPostedBundleEndsAtOnceWithoutATimeOut) {
  imgConditionBundle b;
  ASSERT_EQ(imgInitCb(&b), 0);
  ASSERT_EQ(imgPostCb(&b), 0);
  ASSERT_EQ(imgAcquireMutex(b.mutex), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(imgTimedWaitCb(&b, 7777), 0);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Well below the 7.777 seconds of a full timeout, with room for a slow machine.
  EXPECT_LT(waited, 5.0);
  EXPECT_EQ(b.posted, 1u);
  EXPECT_EQ(b.mutex->owner, imgThreadId());
  imgReleaseMutex(b.mutex);
  imgDeleteCb(&b);
}

// Reads the attributes of the running thread itself, so the size is the one really in force, not
// the one asked for.
void* recordStack(void* arg) {
  pthread_attr_t attr;
  size_t size = 0;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  static_cast<std::atomic<size_t>*>(arg)->store(size);
  return nullptr;
}

TEST(ImgThreads, StartWithAtLeastTheSmallestStack) {
  std::atomic<size_t> size{0};
  pthread_t id;
  // A stack size of 0 asks for no particular size; the thread must still get at least the minimum.
  ASSERT_EQ(psImgThreadCreate(&id, 0, recordStack, &size), 0);
  pthread_join(id, nullptr);
  EXPECT_GE(size.load(), static_cast<size_t>(IMG_MIN_THREAD_STACK));
  EXPECT_NE(psImgThreadEqual(psImgThreadSelf(), pthread_self()), 0);
}

TEST(ImgList, CopiesItsDataAndRefusesEmptyElements) {
  LinkedList l;
  int a = 1, b = 2;
  EXPECT_EQ(l.addElem(&a, 0), nullptr);
  EXPECT_EQ(l.addElem(nullptr, 4), nullptr);
  EXPECT_EQ(l.count(), 0u);
  EXPECT_EQ(l.nextElem(), nullptr);
  ASSERT_NE(l.addElem(&a, sizeof a), nullptr);
  ASSERT_NE(l.addElem(&b, sizeof b), nullptr);
  // Changed after the insert: the list must still show 1, its own copy.
  a = 10;
  LinkedList::Node* n = l.firstElem();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(*static_cast<int*>(n->data), 1);
  // firstElem puts the list's cursor on the first element and each nextElem moves it on, giving
  // null past the last.
  n = l.nextElem();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(*static_cast<int*>(n->data), 2);
  EXPECT_EQ(l.nextElem(), nullptr);
  EXPECT_EQ(l.count(), 2u);
}

}  // namespace
