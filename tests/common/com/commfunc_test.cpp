// Communication object management: the dispatch entries, copies, the registry's
// direct calls, the named-pipe option handlers and the buffer pool's reuse order,
// borrowing and waiting.
#include "common/com/commfunc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "comtest_util.h"
#include "common/com/wire/sharedvals.h"
#include "common/ut/fifo.h"

namespace {

using comtest::CommObj;

TEST(CommFunc, NewCommLoadEmptiesTheMethodAndKeepsTwentyTwoEntries) {
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), 1), 0);
  ASSERT_NE(c->slots.Read, nullptr);
  // Emptied by hand so that the later comparison shows commNewCommLoad putting the entry back, not
  // merely leaving it alone. The method's slots are cleared by the same call.
  c->commRead = nullptr;
  commNewCommLoad(c.get());
  commSlots_t zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&c->slots, &zero, sizeof zero), 0);
  EXPECT_EQ(c->loaded, 0);
  EXPECT_EQ(c->commRead, commRead);
  EXPECT_EQ(c->commLoad, commLoad);
  EXPECT_EQ(c->commGetLastError, commGetLastError);
  EXPECT_EQ(commDestroyCommMethod(c.get()), 0);
}

// The copy covers the connection state and the method information. The target therefore has an
// address and a socket number but no loaded method, and needs its own commLoad before its
// operations can be used.
TEST(CommFunc, CopyTakesConnectionAndInfoOnly) {
  CommObj a, b;
  ASSERT_EQ(a->commLoad(a.get(), 1), 0);
  strcpy(a->info.tcp.serverAddress, "host.example");
  a->info.tcp.port = 1500;
  a->tcp.sock4 = 42;
  a->verbBufferCount = 7;
  commCopyComm(a.get(), b.get());
  EXPECT_STREQ(b->info.tcp.serverAddress, "host.example");
  EXPECT_EQ(b->info.tcp.port, 1500);
  EXPECT_EQ(b->tcp.sock4, 42);
  EXPECT_EQ(b->verbBufferCount, 0);  // the session's settings are not copied
  EXPECT_EQ(b->loaded, 0);           // nor the tables
  // 42 is a made-up descriptor. Both objects drop it before their destructors run, so nothing can
  // mistake it for a socket of this process.
  a->tcp.sock4 = -1;
  b->tcp.sock4 = -1;
}

std::atomic<int> gCalls{0};
// Returns the running count, so each result tells which run produced it, and 0 can only mean that
// the function was not called.
int callCountInit(unsigned short) { return ++gCalls; }

// commInit remembers that it ran; commCallGlobalFunc does not. Traced: commInit gives 1, the
// second commInit gives 0 without a call, and the two direct calls still run the function and give
// 2 and 3. Unknown methods and kinds give 0.
TEST(CommFunc, CallGlobalFuncRunsTheRegisteredFunctionEachTime) {
  // Method number 4 is no method: its entries are free for the test.
  EXPECT_EQ(commCallGlobalFunc(4, COMM_FUNC_INIT), 0);  // empty entry
  ASSERT_EQ(commInstallGlobalFunc(4, COMM_FUNC_INIT, callCountInit), 1);
  EXPECT_EQ(commInstallGlobalFunc(4, COMM_FUNC_INIT, nullptr), 0);  // the first wins
  gCalls = 0;
  EXPECT_EQ(commInit(4), 1);
  EXPECT_EQ(commInit(4), 0);  // once
  EXPECT_EQ(commCallGlobalFunc(4, COMM_FUNC_INIT), 2);
  EXPECT_EQ(commCallGlobalFunc(4, COMM_FUNC_INIT), 3);
  EXPECT_EQ(commCallGlobalFunc(9, COMM_FUNC_INIT), 0);
  EXPECT_EQ(commCallGlobalFunc(4, 2), 0);
}

// The handlers are called directly, without loading a method. 299 characters go in and 256 are
// kept, so a reader needs 257 bytes to hold the name and its terminator, which is the size of out.
TEST(CommFunc, NamedPipeOptions) {
  CommObj c;
  char name[300];
  memset(name, 'p', sizeof name);
  name[299] = '\0';
  EXPECT_EQ(NpSetCommObjOption(c.get(), 0, name), 1);
  EXPECT_EQ(strlen(c->info.np.pipeName), 256u);  // bounded by the field
  char out[257];
  EXPECT_EQ(NpGetCommObjOption(c.get(), 0, out), 1);
  EXPECT_EQ(strlen(out), 256u);
  EXPECT_EQ(NpSetCommObjOption(c.get(), 1, name), 0);
  EXPECT_EQ(NpGetCommObjOption(c.get(), 1, out), 0);
}

// Buffers come back in stack order: a then b are returned, so b is handed out first and a second.
TEST(CommPool, LastReturnedIsReusedFirst) {
  CommObj c;
  c->verbBufferCount = 17;
  ASSERT_EQ(allocateBufferPool(c.get(), 0), 0);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 17);
  unsigned char* a = comGetBuff(c.get());
  unsigned char* b = comGetBuff(c.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  comRetBuff(c.get(), a);
  comRetBuff(c.get(), b);
  EXPECT_EQ(comGetBuff(c.get()), b);
  EXPECT_EQ(comGetBuff(c.get()), a);
  comRetBuff(c.get(), a);
  comRetBuff(c.get(), b);
  deallocateBufferPool(c.get());
}

// The sum 2 + 8 holds for a first allocation only; calling again on a standing pool does not
// enlarge it.
TEST(CommPool, EightAndTwoExtraMakeTen) {
  CommObj c;
  c->verbBufferCount = 2;
  ASSERT_EQ(allocateBufferPool(c.get(), 8), 0);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 10);
  deallocateBufferPool(c.get());
}

TEST(CommPool, BorrowedPoolIsLeftAlone) {
  CommObj owner, borrower;
  owner->verbBufferCount = 2;
  ASSERT_EQ(allocateBufferPool(owner.get(), 0), 0);
  // comGetBuff and comRetBuff reach the queue through freeQueueHolder, so pointing it at the
  // owner's field is enough to share the pool. borrowedPool tells deallocateBufferPool that the
  // queue belongs to someone else.
  borrower->freeQueueHolder = &owner->freeQueue;
  borrower->borrowedPool = 1;
  unsigned char* b = comGetBuff(borrower.get());
  ASSERT_NE(b, nullptr);
  comRetBuff(borrower.get(), b);
  deallocateBufferPool(borrower.get());
  ASSERT_NE(owner->freeQueue, nullptr);
  EXPECT_EQ(owner->freeQueue->fifoQreturnNumEntries(), 2);
  // Detached before the owner's pool goes away, because the borrower's destructor calls
  // deallocateBufferPool again and must not reach the owner's queue.
  borrower->freeQueueHolder = &borrower->freeQueue;
  deallocateBufferPool(owner.get());
}

TEST(CommPool, EmptyPoolWaitsForAReturn) {
  CommObj c;
  c->verbBufferCount = 1;
  ASSERT_EQ(allocateBufferPool(c.get(), 0), 0);
  unsigned char* only = comGetBuff(c.get());
  ASSERT_NE(only, nullptr);
  std::atomic<int> state{0};
  std::atomic<unsigned char*> got{nullptr};
  std::thread taker([&] {
    // Set just before the call that should block, so 1 means about to wait or waiting, and 2 means
    // that comGetBuff has returned.
    state = 1;
    got = comGetBuff(c.get());
    state = 2;
  });
  while (state.load() == 0) std::this_thread::yield();
  // Gives a call that wrongly returns at once time to set state to 2. A slow machine cannot make
  // the check fail, since a late thread still shows 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(state.load(), 1);  // still waiting
  comRetBuff(c.get(), only);
  taker.join();
  EXPECT_EQ(got.load(), only);
  comRetBuff(c.get(), only);
  deallocateBufferPool(c.get());
}

}  // namespace
