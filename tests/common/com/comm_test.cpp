// The communication object: the method table, the process-wide registry, the verb-
// buffer pool and the method information loaded from the option store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sched.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comtest_util.h"
#include "common/com/commglobal.h"
#include "common/com/kvtcomm.h"
#include "common/com/wire/sharedvals.h"
#include "common/com/shmcomm.h"
#include "common/com/tcpcomm.h"
#include "common/ut/fifo.h"
#include "tests/common/test_trace_file.h"

namespace {

using comtest::CommObj;
using comtest::count;

// Compares raw bytes, so zero is built with memset, which clears padding too, where a plain
// initializer need not. The result is true only if every byte of the slots, padding included, is
// zero.
bool slotsAllNull(const commSlots_t& s) {
  commSlots_t zero;
  memset(&zero, 0, sizeof zero);
  return memcmp(&s, &zero, sizeof s) == 0;
}

// name becomes the suffix of the generated test's name, so it has to be unique and limited to
// characters googletest accepts there.
struct UnsupportedRow {
  const char* name;
  unsigned short method;
};

class UnsupportedMethod : public ::testing::TestWithParam<UnsupportedRow> {};

// After a refused load each wrapper has to report the refusal in the form its return type allows:
// most hand back the code itself, commReadAvailable returns -1 and puts the code in its result
// argument, commGetBuff can only give a null pointer and commGetValue a 0.
TEST_P(UnsupportedMethod, LeavesNoOperationsAndEveryCallFails) {
  CommObj c;
  ASSERT_NE(c.get(), nullptr);
  EXPECT_EQ(c->commLoad(c.get(), GetParam().method), COMM_RC_UNSUPPORTED);
  EXPECT_TRUE(slotsAllNull(c->slots));
  unsigned char buf[8] = {};
  // The null slots do not answer as if the operation had succeeded.
  EXPECT_EQ(commOpen(c.get()), COMM_RC_UNSUPPORTED);
  EXPECT_EQ(commRead(c.get(), buf, sizeof buf), COMM_RC_UNSUPPORTED);
  EXPECT_EQ(commWrite(c.get(), buf, sizeof buf), COMM_RC_UNSUPPORTED);
  EXPECT_EQ(commFlush(c.get(), nullptr, 0), COMM_RC_UNSUPPORTED);
  EXPECT_EQ(commClose(c.get()), COMM_RC_UNSUPPORTED);
  EXPECT_EQ(commInitInbound(c.get(), 0), COMM_RC_UNSUPPORTED);
  // Starts at 0 so that the later check proves commReadAvailable wrote the code here.
  int rc = 0;
  EXPECT_EQ(commReadAvailable(c.get(), buf, sizeof buf, &rc), -1);
  EXPECT_EQ(rc, COMM_RC_UNSUPPORTED);
  EXPECT_EQ(commGetBuff(c.get()), nullptr);
  EXPECT_EQ(commGetValue(c.get(), TCP_PORT_STRING, buf), 0);
}

// Method 2 is refused here by commLoad although setCommInfo accepts the same number and fills a
// named-pipe record for it; filling the information and loading the operations are separate steps
// with separate sets of valid numbers.
INSTANTIATE_TEST_SUITE_P(Methods, UnsupportedMethod,
                         ::testing::Values(UnsupportedRow{"NamedPipes", 2}, UnsupportedRow{"Unassigned", 4},
                                           UnsupportedRow{"Zero", 0}, UnsupportedRow{"Seven", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A good method is loaded first so that the slots hold real pointers. On a new object, null slots
// might just be the starting state and would not show that the refused load cleared them.
TEST(MethodTable, ReloadingWithAnUnsupportedMethodClearsTheSlots) {
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), COMM_TCPIP), 0);
  EXPECT_NE(c->slots.Open, nullptr);
  EXPECT_EQ(c->commLoad(c.get(), 4), COMM_RC_UNSUPPORTED);
  EXPECT_TRUE(slotsAllNull(c->slots));
  EXPECT_EQ(commOpen(c.get()), COMM_RC_UNSUPPORTED);
}

TEST(MethodTable, EachMethodFillsItsSlots) {
  // Each flag says whether a slot is expected to be filled. inbound stands for three slots,
  // InitInbound, AcceptInbound and TerminateInbound, which are filled together or not at all.
  struct Row {
    unsigned short method;
    int (*open)(Comm_p*);
    bool readAvailable, recvBuff, abort, inbound, getValue, lastError;
  };
  const Row rows[] = {
      {COMM_TCPIP, TcpOpen, true, false, true, true, true, true},
      {COMM_V6TCPIP, v6TcpOpen, true, false, true, true, true, true},
      {COMM_SHAREDMEM, ShmOpen, false, true, false, false, false, false},
      {COMM_KVTMEM, KvtOpen, true, true, true, true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method);
    CommObj c;
    // The result is not checked because the in-process method may fail to start while its slots
    // are still set, and the slots are what this test is about.
    c->commLoad(c.get(), r.method);
    EXPECT_EQ(c->method, r.method);
    EXPECT_EQ(c->slots.Open, r.open);
    EXPECT_EQ(c->slots.ReadAvailable != nullptr, r.readAvailable);
    EXPECT_EQ(c->slots.RecvBuff != nullptr, r.recvBuff);
    EXPECT_EQ(c->slots.Abort != nullptr, r.abort);
    EXPECT_EQ(c->slots.InitInbound != nullptr, r.inbound);
    EXPECT_EQ(c->slots.AcceptInbound != nullptr, r.inbound);
    EXPECT_EQ(c->slots.TerminateInbound != nullptr, r.inbound);
    EXPECT_EQ(c->slots.GetValue != nullptr, r.getValue);
    EXPECT_EQ(c->slots.GetLastError != nullptr, r.lastError);
    // The last three checks have no column in the table because they hold for all four methods: no
    // asynchronous write, and the same shared pair of functions for taking and returning buffers.
    EXPECT_EQ(c->slots.WriteAsync, nullptr);
    EXPECT_EQ(c->slots.GetBuff, comGetBuff);
    EXPECT_EQ(c->slots.RetBuff, comRetBuff);
  }
}

// A method's read-available that does not set the result leaves the -1 set before the call.
TEST(MethodTable, ReadAvailableStartsTheResultAtMinusOne) {
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), COMM_SHAREDMEM), 0);
  // Shared memory leaves this slot null, so a stub can be put there. It returns 3 and ignores its
  // result argument, which makes whatever commReadAvailable stored beforehand visible.
  c->slots.ReadAvailable = [](Comm_p*, unsigned char*, unsigned, int*) { return 3; };
  unsigned char buf[4];
  // 77 is neither the expected -1 nor a success value, so an untouched variable would fail the
  // check below.
  int rc = 77;
  EXPECT_EQ(commReadAvailable(c.get(), buf, 4, &rc), 3);
  EXPECT_EQ(rc, -1);
}

// A null slot means something else once a method is loaded. Here commInitInbound gives 0 and the
// read result stays -1, while after a refused load both report COMM_RC_UNSUPPORTED.
TEST(MethodTable, NullSlotsOfALoadedMethodKeepTheirResults) {
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), COMM_SHAREDMEM), 0);
  unsigned char buf[4];
  int rc = 0;
  EXPECT_EQ(commReadAvailable(c.get(), buf, 4, &rc), -1);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(commInitInbound(c.get(), 0), 0);
  EXPECT_EQ(commGetLastError(c.get()), 0);
  // Shared memory does fill the two option slots, so they are emptied by hand to reach the
  // wrappers' null branch, which answers 1, the same value a handler returns for an identifier it
  // knows.
  c->slots.SetCommObjOption = nullptr;
  c->slots.GetCommObjOption = nullptr;
  int v = 5;
  EXPECT_EQ(commSetCommOption(c.get(), SHM_OPT_PORT, &v), 1);
  EXPECT_EQ(commGetCommOption(c.get(), SHM_OPT_PORT, &v), 1);
}

TEST(MethodTable, EachMethodNumberStartsOnceAndOnlyOnce) {
  // An earlier test in this process may already have started TCP, and a method starts once per
  // table. Without a new table the trace could then hold no start line at all.
  commInitGlobalFuncTable();
  std::string text;
  {
    TestTraceFile trace("ENTER");
    ASSERT_TRUE(trace.ok());
    CommObj a, b, c;
    EXPECT_EQ(a->commLoad(a.get(), COMM_TCPIP), 0);
    EXPECT_EQ(b->commLoad(b.get(), COMM_TCPIP), 0);
    EXPECT_EQ(c->commLoad(c.get(), COMM_V6TCPIP), 0);
    // Copied out while the trace object still exists, because the counts are checked after its
    // scope has ended.
    text = trace.text();
  }
  EXPECT_EQ(count(text, "psTcpInit: commMethod = 1"), 1u) << text;
  EXPECT_EQ(count(text, "psTcpInit: commMethod = 6"), 1u) << text;
}

// Eight threads race to be the first to load TCP on a new table. All loads must succeed, yet the
// start line may appear once only, so the run-once rule has to hold across threads and not just
// across objects.
TEST(MethodTable, ThreadsLoadingTogetherStartTheMethodOnce) {
  commInitGlobalFuncTable();
  std::string text;
  {
    TestTraceFile trace("ENTER");
    ASSERT_TRUE(trace.ok());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&failures] {
        CommObj c;
        // Failures are counted in an atomic and checked by the main thread after the joins. Each
        // thread has its own CommObj, so the process-wide table is what they share.
        if (c->commLoad(c.get(), COMM_TCPIP) != 0) ++failures;
      });
    }
    // All threads are joined before the trace is read, so a second start line from a slow thread
    // could not be missed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    text = trace.text();
  }
  EXPECT_EQ(count(text, "psTcpInit: commMethod = 1"), 1u) << text;
}

std::atomic<int> gInitRuns{0};
// Returns a value that depends on the method and is never 0 for the numbers used: 44 for method 4
// shows that the function ran, got the right number and had its result passed through, while 0
// means it was not run.
int countingInit(unsigned short m) {
  ++gInitRuns;
  return 40 + m;
}

// Walks one entry through its life: stored, refused a second time, run, not run again, and free
// once more after commGlobalTerminate. Installing answers 1 for stored and 0 for refused, whatever
// the reason for the refusal.
TEST(Registry, AFunctionIsStoredOnceAndRunOnce) {
  commInitGlobalFuncTable();
  gInitRuns = 0;
  EXPECT_EQ(commInstallGlobalFunc(4, COMM_FUNC_INIT, countingInit), 1);
  EXPECT_EQ(commInstallGlobalFunc(4, COMM_FUNC_INIT, countingInit), 0) << "already stored";
  EXPECT_EQ(commInstallGlobalFunc(4, 2, countingInit), 0) << "no such kind";
  EXPECT_EQ(commInstallGlobalFunc(9, COMM_FUNC_INIT, countingInit), 0) << "no such method";
  EXPECT_EQ(commInit(4), 44);
  EXPECT_EQ(commInit(4), 0) << "ran already";
  // Checked before commTerminate, because the same function is registered as the termination
  // function too and would raise the count to 2.
  EXPECT_EQ(gInitRuns.load(), 1);
  EXPECT_EQ(commInit(2), 0) << "nothing registered";
  EXPECT_EQ(commInstallGlobalFunc(4, COMM_FUNC_TERM, countingInit), 1);
  EXPECT_EQ(commTerminate(4), 44);
  EXPECT_EQ(commTerminate(4), 0);
  commGlobalTerminate();
  EXPECT_EQ(commInstallGlobalFunc(4, COMM_FUNC_INIT, countingInit), 1) << "the table starts afresh";
  // Drops countingInit from the table again, so that later tests in this process do not find
  // method 4 taken.
  commInitGlobalFuncTable();
}

// The pool holds verbBufferCount plus the extra argument, here 2 + 1 = 3. The loop takes exactly
// that many, since one more comGetBuff on an empty pool would wait for a return.
TEST(BufferPool, PrivateBuffersAreWholeAndComeBack) {
  CommObj c;
  c->verbBufferCount = 2;
  ASSERT_EQ(allocateBufferPool(c.get(), 1), 0);
  ASSERT_NE(c->freeQueue, nullptr);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 3);
  std::set<unsigned char*> seen;
  for (int i = 0; i < 3; ++i) {
    unsigned char* b = comGetBuff(c.get());
    ASSERT_NE(b, nullptr);
    b[0] = 1;
    b[VB_BUFFER_SIZE - 1] = 2;  // the whole buffer is ours
    // A set, so a buffer handed out twice would leave fewer than three entries.
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 3u);
  for (unsigned char* b : seen) comRetBuff(c.get(), b);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 3);
  // An existing queue only loses its end markers; buffers missing from it are traced.
  c->freeQueue->fifoQinsert(FIFO_DEATH_TOKEN);
  c->freeQueue->fifoQinsert(FIFO_DEATH_TOKEN);
  {
    TestTraceFile trace("COMM");
    ASSERT_TRUE(trace.ok());
    ASSERT_EQ(allocateBufferPool(c.get(), 1), 0);
    // With the two markers gone all three buffers are present, so no shortage is traced.
    EXPECT_EQ(trace.text().find("buffers are in the pool"), std::string::npos) << trace.text();
    // With one buffer out, the next call finds 2 of the 3 it expects and says so in the trace, but
    // still returns 0. A shortage is reported, not treated as an error.
    unsigned char* lent = comGetBuff(c.get());
    ASSERT_EQ(allocateBufferPool(c.get(), 1), 0);
    EXPECT_NE(trace.text().find("allocateBufferPool: 2 of 3 buffers are in the pool\n"), std::string::npos)
        << trace.text();
    comRetBuff(c.get(), lent);
  }
  ASSERT_EQ(allocateBufferPool(c.get(), 8), 0);
  EXPECT_EQ(c->freeQueue->fifoQreturnNumEntries(), 3) << "a standing pool gets no buffers added";
  deallocateBufferPool(c.get());
  EXPECT_EQ(c->freeQueue, nullptr);
  // With the pool gone the call must return null at once; waiting as it does on an empty pool
  // would hang here.
  EXPECT_EQ(comGetBuff(c.get()), nullptr);
}

// The only buffer is taken first, so the marker is all the queue holds. comGetBuff must turn it
// into a null pointer, not hand it out as a buffer, and must not go on waiting.
TEST(BufferPool, AnEndMarkerEndsTheWaitForABuffer) {
  CommObj c;
  c->verbBufferCount = 1;
  ASSERT_EQ(allocateBufferPool(c.get(), 0), 0);
  unsigned char* b = comGetBuff(c.get());
  ASSERT_NE(b, nullptr);
  c->freeQueue->fifoQinsert(FIFO_DEATH_TOKEN);
  EXPECT_EQ(comGetBuff(c.get()), nullptr);
  comRetBuff(c.get(), b);
}

TEST(BufferPool, ClientOwnedSharedBuffersAreSlicesOfOnePrivateSegment) {
  CommObj c;
  c->verbBufferCount = 1;
  c->clientSharedBuffers = 1;
  ASSERT_EQ(allocateBufferPool(c.get(), 2), 0);
  // Kept in a local because the segment is queried again after deallocateBufferPool has given it
  // up.
  const int id = c->segmentId;
  ASSERT_GE(id, 0);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777u, 0600u);
  EXPECT_EQ(ds.shm_segsz, 3u * VB_BUFFER_SIZE);
  unsigned char* base = static_cast<unsigned char*>(c->segmentAddress);
  // None of the three slices, from 1 + 2 buffers, is returned. Giving up the pool must remove the
  // segment even while buffers are still out.
  for (int i = 0; i < 3; ++i) {
    unsigned char* b = comGetBuff(c.get());
    ASSERT_GE(b, base);
    ASSERT_LE(b + VB_BUFFER_SIZE, base + 3u * VB_BUFFER_SIZE);
    EXPECT_EQ((b - base) % VB_BUFFER_SIZE, 0);
  }
  deallocateBufferPool(c.get());
  // A System V segment marked for removal lives on until its last detach, so the failing query
  // shows that it was both removed and detached.
  EXPECT_EQ(shmctl(id, IPC_STAT, &ds), -1) << "the segment is gone";
}

// In a fresh IPC namespace the first segment gets id 0, which is a segment like any other:
// the pool is made on it and gives it back.
TEST(BufferPool, SegmentZeroIsASegment) {
  // The namespace change must not reach the other tests, so it happens in a child. A failed
  // assertion there would not reach the parent's results, so each step has its own exit code, and
  // _exit keeps the child from running the test program's exit handlers.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWIPC) != 0) _exit(2);
    CommObj c;
    c->verbBufferCount = 1;
    c->clientSharedBuffers = 1;
    if (allocateBufferPool(c.get(), 2) != 0) _exit(3);
    if (c->segmentId != 0) _exit(4);
    struct shmid_ds ds;
    if (shmctl(0, IPC_STAT, &ds) != 0) _exit(5);
    deallocateBufferPool(c.get());
    _exit(shmctl(0, IPC_STAT, &ds) == -1 ? 0 : 6);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  // Code 2 means the namespace could not be made, which depends on privileges and not on the pool,
  // so the test is skipped and not failed.
  if (WEXITSTATUS(st) == 2) GTEST_SKIP() << "no IPC namespace of our own here (needs root)";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "3: no pool, 4: another id, 5: no segment 0, 6: segment 0 left behind";
}

TEST(Options, TcpLoadOptionsTakesTheStoreUnlessTheCallerOverrides) {
  clientOptions o;
  o.tcpPort = 1700;
  o.tcpClientPort = 1601;
  strcpy(o.tcpServerAddress, "server.example");
  strcpy(o.tcpClientAddress, "10.0.0.9");
  strcpy(o.icssName, "ICSS0001");
  o.tcpWindowSize = 131072;
  o.tcpSendBuffSize = -1;
  o.tcpBuffSize = 65536;
  o.tcpDebug = 0;
  o.tcpNoDelay = 1;
  tcpCommInfo_t t;
  TcpLoadOptions(&t, &o, nullptr, 0);
  EXPECT_EQ(t.port, 1700);
  EXPECT_EQ(t.clientPort, 1601);
  EXPECT_STREQ(t.serverAddress, "server.example");
  EXPECT_STREQ(t.clientAddress, "10.0.0.9");
  EXPECT_STREQ(t.icssName, "ICSS0001");
  EXPECT_EQ(t.windowSize, 131072);
  EXPECT_EQ(t.sendBuffSize, -1);
  EXPECT_EQ(t.buffSize, 65536);
  EXPECT_EQ(t.noDelay, 1);
  TcpLoadOptions(&t, &o, "127.0.0.1", 2500);
  EXPECT_EQ(t.port, 2500);
  EXPECT_STREQ(t.serverAddress, "127.0.0.1");
  // The same record is filled again, so its port goes from 1700 to 2500 and back to 1700: an
  // override lasts for one call and leaves no trace in the store or the next load.
  TcpLoadOptions(&t, &o, nullptr, -3);
  EXPECT_EQ(t.port, 1700) << "only a port above 0 overrides";
}

TEST(Options, TcpFieldsByIdentifier) {
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), COMM_TCPIP), 0);
  struct Row {
    unsigned char id;
    int value;
    // A pointer to member lets one loop check that each identifier reaches its own field: the
    // value is set through the option call, read directly from the record, then fetched back
    // through the option call.
    int tcpCommInfo_t::*field;
  };
  const Row rows[] = {{TCP_OPT_PORT, 1600, &tcpCommInfo_t::port},
                      {TCP_OPT_CLIENTPORT, 1601, &tcpCommInfo_t::clientPort},
                      {TCP_OPT_WINDOWSIZE, 64512, &tcpCommInfo_t::windowSize},
                      {TCP_OPT_DEBUG, 1, &tcpCommInfo_t::debug},
                      {TCP_OPT_NODELAY, 1, &tcpCommInfo_t::noDelay},
                      {TCP_OPT_BUFFSIZE, 32768, &tcpCommInfo_t::buffSize},
                      {TCP_OPT_SENDBUFFSIZE, 8192, &tcpCommInfo_t::sendBuffSize}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.id));
    int v = r.value;
    EXPECT_EQ(commSetCommOption(c.get(), r.id, &v), 1);
    EXPECT_EQ(c->info.tcp.*r.field, r.value);
    int out = 0;
    EXPECT_EQ(commGetCommOption(c.get(), r.id, &out), 1);
    EXPECT_EQ(out, r.value);
  }
  char text[70] = "somehost";
  EXPECT_EQ(commSetCommOption(c.get(), TCP_OPT_SERVERADDRESS, text), 1);
  // Reusing the array also shows that setting an address copies the text: the server address must
  // still read somehost after the array has been overwritten.
  strcpy(text, "10.1.1.1");
  EXPECT_EQ(commSetCommOption(c.get(), TCP_OPT_CLIENTADDRESS, text), 1);
  char out[70] = {};
  EXPECT_EQ(commGetCommOption(c.get(), TCP_OPT_SERVERADDRESS, out), 1);
  EXPECT_STREQ(out, "somehost");
  EXPECT_EQ(commGetCommOption(c.get(), TCP_OPT_CLIENTADDRESS, out), 1);
  EXPECT_STREQ(out, "10.1.1.1");
  int v = 0;
  // No field has identifier 10, so both calls answer 0, where a known identifier gives 1.
  EXPECT_EQ(commSetCommOption(c.get(), 10, &v), 0);
  EXPECT_EQ(commGetCommOption(c.get(), 10, &v), 0);
}

TEST(Options, SetCommInfoFillsTheRecordOfEachMethod) {
  clientOptions o;
  o.tcpPort = 1750;
  o.shmPort = 1599;
  strcpy(o.shmQueueName, "QUEUE");
  strcpy(o.namedPipeName, "/tmp/somepipe");
  struct Row {
    unsigned short method;
    int rc;
  };
  for (Row r : {Row{1, 0}, Row{2, 0}, Row{3, 0}, Row{5, 0}, Row{6, 0}, Row{4, COMM_RC_UNSUPPORTED}}) {
    SCOPED_TRACE(r.method);
    CommObj c;
    {
      TestTraceFile trace("COMMDETAIL");
      ASSERT_TRUE(trace.ok());
      EXPECT_EQ(setCommInfo(c.get(), &o, r.method, 1, nullptr, 0, 3), r.rc);
      const std::string entry =
          "setCommInfo: Entry: Getting information for communication method " + std::to_string(r.method) + ".\n";
      EXPECT_EQ(testInOrder(trace.text(), {entry, "setCommInfo: Exit.\n"}), "") << trace.text();
    }
    // These two are checked for method 4 as well: the flag and the buffer count are set, and the
    // exit line traced, even when the method is refused.
    EXPECT_EQ(c->sslFlag, 1);
    EXPECT_EQ(c->verbBufferCount, 3);
    if (r.method == 1 || r.method == 6) {
      EXPECT_EQ(c->info.tcp.port, 1750);
    }
    if (r.method == 2) {
      EXPECT_STREQ(c->info.np.pipeName, "/tmp/somepipe");
    }
    if (r.method == 3) {
      EXPECT_EQ(c->info.shm.port, 1599);
      EXPECT_STREQ(c->info.shm.queueName, "QUEUE");
    }
    if (r.method == 5) {
      EXPECT_STREQ(c->info.kvt.listenerName, "VS_LANFreeMode");
    }
  }
}

TEST(Options, SharedMemoryAndInProcessFieldsByIdentifier) {
  CommObj s;
  ASSERT_EQ(s->commLoad(s.get(), COMM_SHAREDMEM), 0);
  int port = 1520;
  EXPECT_EQ(commSetCommOption(s.get(), SHM_OPT_PORT, &port), 1);
  char name[40] = "Q1";
  EXPECT_EQ(commSetCommOption(s.get(), SHM_OPT_QUEUENAME, name), 1);
  int out = 0;
  EXPECT_EQ(commGetCommOption(s.get(), SHM_OPT_PORT, &out), 1);
  EXPECT_EQ(out, 1520);
  EXPECT_EQ(commSetCommOption(s.get(), 2, &port), 0);

  CommObj k;
  // Without an in-process server the method's start fails, but the slots are set.
  k->commLoad(k.get(), COMM_KVTMEM);
  ASSERT_EQ(k->loaded, 1);
  KvtLoadCommObjOptions(k.get(), nullptr);
  EXPECT_STREQ(k->info.kvt.listenerName, KVT_DEFAULT_LISTENER);
  char listener[80];
  // 79 characters and a terminator, longer than the field. The stored name must be cut to 63
  // characters and still be terminated, or strlen would run on past it.
  memset(listener, 'x', sizeof listener);
  listener[79] = '\0';
  EXPECT_EQ(commSetCommOption(k.get(), 0, listener), 1);
  EXPECT_EQ(strlen(k->info.kvt.listenerName), 63u) << "cut to its field";
}

}  // namespace
