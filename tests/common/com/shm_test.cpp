// The shared-memory method against the server helper: every variant of the handshake,
// buffers through real System V segments and queues, the close handshake and what
// ipcs shows afterwards, and the faults of a server that does not play along.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comtest_util.h"
#include "common/com/wire/sharedvals.h"
#include "common/com/shmcomm.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/testflag.h"
#include "peers/shmlink/shmlink.h"
#include "tests/common/test_files.h"

namespace {

using comtest::CommObj;
using Clock = std::chrono::steady_clock;

// The ids ipcs lists for "-q" (queues) or "-m" (segments).
std::set<long> ipcsIds(const char* kind) {
  std::set<long> ids;
  std::string cmd = std::string("ipcs ") + kind + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return ids;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string key;
    long id;
    // Only rows with a key such as 0x00000000 and a number after it count, so the header, the
    // titles and blank lines drop out. The row "0x00000000 32769 ..." gives 32769.
    if (in >> key >> id && key.rfind("0x", 0) == 0) ids.insert(id);
  }
  pclose(p);
  return ids;
}

// Runs the real helper process beside the client and gives each test its own port and log file.
// The log is how a test sees what the server side did, so most checks on the helper go through
// serverLogged.
class SharedMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    // The helper must be dead before its leftovers are removed, or it could still be using or
    // making them. The list is walked rather than pid_, because some tests kill the helper
    // themselves and set pid_ to -1.
    comtest::killChild(pid_);
    for (const auto& h : helpers_) shml::RemoveLeftovers(h.first, testReadFile(h.second));
    // The flag is a global of the test process, so a row that sets it would otherwise change the
    // negotiation of the tests that run after it.
    TEST_SHM_SERVER_CTL = TestFlag{};
  }
  // Starts the helper with extra arguments; false when it does not listen.
  bool startServer(const std::vector<std::string>& extra = {}) {
    port_ = comtest::freePort();
    log_ = dir_.file("server.log");
    std::vector<std::string> argv = {SHMSERVER_BIN, "--port", std::to_string(port_), "--log", log_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = comtest::spawn(argv);
    // Noted before the wait, so that a helper that starts but never reports "listening" is still
    // cleaned up by TearDown.
    if (pid_ > 0) helpers_.emplace_back(pid_, log_);
    // Polls the log for about four seconds, 400 times 10 ms. A failed spawn skips the loop and
    // gives false at once.
    for (int i = 0; i < 400 && pid_ > 0; ++i) {
      if (testReadFile(log_).find("listening") != std::string::npos) return true;
      psThreadDelay(10);
    }
    return false;
  }
  // Needs port_ to be set already, by startServer or by the test itself. The object keeps a
  // pointer to sharedMode_, so it must not be used after the fixture is gone; the tests keep it as
  // a local.
  void load(Comm_p* c, int shared = 0) {
    ASSERT_EQ(c->commLoad(c, COMM_SHAREDMEM), 0);
    c->info.shm.port = port_;
    c->info.shm.sharedModeFlag = &sharedMode_;
    c->clientSharedBuffers = shared;
    if (shared) c->verbBufferCount = 1;
  }
  // Starts the helper with extra arguments and opens c against it.
  void startAndOpen(Comm_p* c, const std::vector<std::string>& extra = {}, int shared = 0) {
    // A failed ASSERT leaves only this function, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, without which they would go on with an object that
    // is not open.
    ASSERT_TRUE(startServer(extra));
    load(c, shared);
    ASSERT_EQ(c->commOpen(c), 0);
  }
  std::string serverLog() { return testReadFile(log_); }
  // Waits until the helper logged text.
  bool serverLogged(const std::string& text) {
    // The helper is another process and may log an event after the client call has returned, so a
    // single look could miss it. The wait ends after about five seconds.
    for (int i = 0; i < 500; ++i) {
      if (serverLog().find(text) != std::string::npos) return true;
      psThreadDelay(10);
    }
    return false;
  }
  // Relies on the helper sending back what it receives. The flush pushes out a last part that does
  // not fill a buffer, and the read then asks for exactly the n bytes written.
  void echo(Comm_p* c, size_t n, unsigned seed) {
    std::vector<unsigned char> out = comtest::pattern(n, seed);
    ASSERT_EQ(c->commWrite(c, out.data(), static_cast<unsigned>(n)), 0);
    ASSERT_EQ(c->commFlush(c, nullptr, 0), 0);
    std::vector<unsigned char> in(n);
    ASSERT_EQ(c->commRead(c, in.data(), static_cast<unsigned>(n)), 0);
    EXPECT_TRUE(in == out);
  }

  comtest::TempDir dir_;
  int pid_ = -1, port_ = 0;
  std::string log_;
  std::vector<std::pair<int, std::string>> helpers_;  // every helper started: pid and log
  int32_t sharedMode_ = 0;
};

// One handshake: offer is handed to the helper as --offer, clientShared is what the client asks
// for, and protocol is the variant both sides must end up with.
struct VariantRow {
  const char* name;
  const char* offer;
  int clientShared;
  bool controlFlag;
  uint32_t protocol;
};

class SharedMemoryVariant : public SharedMemory, public ::testing::WithParamInterface<VariantRow> {};

TEST_P(SharedMemoryVariant, NegotiatesAndCarriesBuffers) {
  const VariantRow& r = GetParam();
  ASSERT_TRUE(startServer({"--offer", r.offer}));
  // The flag acts in this process, not in the helper, so it can be set after the helper has
  // started but must be set before commOpen, where the variant is settled.
  if (r.controlFlag) TEST_SHM_SERVER_CTL.on = 1;
  CommObj c;
  load(c.get(), r.clientShared);
  ASSERT_EQ(c->commOpen(c.get()), 0);
  ASSERT_NE(c->shm, nullptr);
  EXPECT_EQ(c->shm->protocol, r.protocol);
  EXPECT_TRUE(serverLogged("variant " + std::to_string(r.protocol)));
  // The open reports through the pointer set in load: 1 when the buffers are shared with the
  // server, 0 for the other variants.
  EXPECT_EQ(sharedMode_, r.protocol == 4 ? 1 : 0);
  if (r.protocol == 4) {
    // The verb buffers are the shared ones: the buffer itself goes over and back.
    unsigned char* verb = c->commGetBuff(c.get());
    ASSERT_NE(verb, nullptr);
    std::vector<unsigned char> data = comtest::pattern(5000, 9);
    memcpy(verb, data.data(), data.size());
    ASSERT_EQ(c->commWrite(c.get(), verb, 5000), 0);
    unsigned char* got = nullptr;
    unsigned char* current = nullptr;
    // The receive hands out the buffer in two places, got and the pointer behind currentBufOut,
    // and both must name the same one.
    c->currentBufOut = &current;
    ASSERT_EQ(c->commRecvBuff(c.get(), &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(current, got);
    EXPECT_EQ(memcmp(got, data.data(), data.size()), 0);
    EXPECT_GE(got, static_cast<unsigned char*>(c->segmentAddress));
    // The received buffer is on loan from the shared segment and is given back before the close.
    c->commRetBuff(c.get(), got);
  } else {
    echo(c.get(), 1000, 1);
    // Three whole buffers and 17 bytes over, 3145745 bytes in all, so the transfer has to cross
    // buffer borders and end in a partly filled one.
    echo(c.get(), 3 * SHM_BUFFER_SIZE + 17, 2);
  }
  EXPECT_EQ(c->commClose(c.get()), 0);
  EXPECT_TRUE(serverLogged("closed")) << serverLog();
}

// The offer is a set of bits: "6" holds 4 and 2. Variant 4 needs both the bit and a client that
// asks for its own buffers, so "2" with the request stays at 2. With the control flag the offer
// shrinks to 6 & 3 = 2. An offer of "0" gives 1, not 0.
INSTANTIATE_TEST_SUITE_P(Handshakes, SharedMemoryVariant,
                         ::testing::Values(VariantRow{"ServerOffersNoVariant", "0", 0, false, 1},
                                           VariantRow{"Variant2", "2", 0, false, 2},
                                           VariantRow{"ClientOwnedBuffersAskedButOnly2Offered", "2", 1, false, 2},
                                           VariantRow{"Variant4ClientOwnedBuffers", "6", 1, false, 4},
                                           VariantRow{"ControlFlagKeepsTheLowTwoBits", "6", 1, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Protocol 0 means that no negotiation took place, unlike 1, which comes from a server that
// answers the probe but offers nothing. The open must still succeed and the connection carry data.
TEST_F(SharedMemory, AServerThatClosesOnTheProbeIsServedWithoutNegotiation) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get(), {"--close-on-probe"}));
  EXPECT_EQ(c->shm->protocol, 0u);
  EXPECT_NE(serverLog().find("probe refused"), std::string::npos);
  echo(c.get(), 4096, 3);
  c->commClose(c.get());
}

TEST_F(SharedMemory, ALargeWriteFillsWholeBuffersAndTheFlushSendsTheRest) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get()));
  std::vector<unsigned char> data = comtest::pattern(2500000, 4);
  ASSERT_EQ(c->commWrite(c.get(), data.data(), 2500000), 0);
  // 2500000 is 2 * 1048576 + 402848, so two buffers fill up and go out during the write itself.
  EXPECT_TRUE(serverLogged("recv 1048576\nrecv 1048576\n"));
  EXPECT_EQ(serverLog().find("recv 402848"), std::string::npos) << "the rest waits for the flush";
  ASSERT_EQ(c->commFlush(c.get(), nullptr, 0), 0);
  EXPECT_TRUE(serverLogged("recv 1048576\nrecv 1048576\nrecv 402848\n"));
  std::vector<unsigned char> back(2500000);
  ASSERT_EQ(c->commRead(c.get(), back.data(), 2500000), 0);
  EXPECT_TRUE(back == data);
  c->commClose(c.get());
}

TEST_F(SharedMemory, AWholeBufferWriteAfterAShortOnePostsTheShortOneFirst) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get()));
  std::vector<unsigned char> small = comtest::pattern(10, 5), big = comtest::pattern(SHM_BUFFER_SIZE, 6);
  ASSERT_EQ(c->commWrite(c.get(), small.data(), 10), 0);
  ASSERT_EQ(c->commWrite(c.get(), big.data(), SHM_BUFFER_SIZE), 0);
  // Had the two writes been packed together, the log would show 1048576 first and 10 after it. The
  // short buffer goes out as it is, which keeps the byte order and lets the big write start in a
  // fresh buffer.
  EXPECT_TRUE(serverLogged("recv 10\nrecv 1048576\n"));
  std::vector<unsigned char> back(10 + SHM_BUFFER_SIZE);
  ASSERT_EQ(c->commRead(c.get(), back.data(), static_cast<unsigned>(back.size())), 0);
  c->commClose(c.get());
}

// Without the implied flush the client would wait for an answer while the server waits for the
// request, and neither would move.
TEST_F(SharedMemory, AReadSendsWhatWasWrittenFirst) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get()));
  std::vector<unsigned char> q = comtest::pattern(64, 7), a(64);
  ASSERT_EQ(c->commWrite(c.get(), q.data(), 64), 0);
  ASSERT_EQ(c->commRead(c.get(), a.data(), 64), 0) << "no flush asked for";
  EXPECT_EQ(a, q);
  c->commClose(c.get());
}

TEST_F(SharedMemory, AfterACloseTheSegmentAndTheQueuesAreGone) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get()));
  const long seg = c->shm->segmentId;
  // The ids are copied while the connection is open, because they are reached through c->shm,
  // which is not to be relied on after the close.
  const long queues[4] = {c->shm->serverPool->fullQueue, c->shm->serverPool->emptyQueue,
                          c->shm->clientPool->fullQueue, c->shm->clientPool->emptyQueue};
  std::set<long> before = ipcsIds("-q");
  // Shows that ipcsIds does find these objects; otherwise their absence after the close would
  // prove nothing.
  for (long q : queues) EXPECT_TRUE(before.count(q)) << "ipcs lists queue " << q;
  EXPECT_TRUE(ipcsIds("-m").count(seg)) << "ipcs lists segment " << seg;
  shmid_ds ds;
  ASSERT_EQ(shmctl(static_cast<int>(seg), IPC_STAT, &ds), 0);
  // The mode field can also carry status bits of the segment, so only the permission bits are
  // compared.
  EXPECT_EQ(ds.shm_perm.mode & 0777u, 0600u);
  echo(c.get(), 100, 8);
  auto start = Clock::now();
  c->commClose(c.get());
  // The limit lies well below the five seconds the client waits when no close word comes, so
  // passing it means the word arrived.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "the server answered the close word";
  // The helper tidies up in its own time, so ipcs is asked only after it has logged "cleaned".
  ASSERT_TRUE(serverLogged("cleaned"));
  std::set<long> after = ipcsIds("-q");
  for (long q : queues) EXPECT_FALSE(after.count(q)) << "queue " << q << " is still there";
  EXPECT_FALSE(ipcsIds("-m").count(seg));
}

TEST_F(SharedMemory, WithoutACloseWordTheClientRemovesTheQueuesAfterFiveSeconds) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get(), {"--no-close-word"}));
  const long seg = c->shm->segmentId;
  const long queues[4] = {c->shm->serverPool->fullQueue, c->shm->serverPool->emptyQueue,
                          c->shm->clientPool->fullQueue, c->shm->clientPool->emptyQueue};
  echo(c.get(), 100, 9);
  auto start = Clock::now();
  c->commClose(c.get());
  // Slightly under five seconds, to leave room for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4900));
  std::set<long> after = ipcsIds("-q");
  for (long q : queues) {
    msqid_ds ds;
    // Asked straight after the close, without waiting for the helper to log "cleaned". IPC_STAT on
    // a removed queue fails with -1.
    EXPECT_EQ(msgctl(static_cast<int>(q), IPC_STAT, &ds), -1) << "queue " << q;
    EXPECT_FALSE(after.count(q));
  }
  // The segment is looked for only after the helper is done, since a segment marked for removal
  // stays until the last process detaches.
  ASSERT_TRUE(serverLogged("cleaned"));
  EXPECT_FALSE(ipcsIds("-m").count(seg));
}

TEST_F(SharedMemory, ClientOwnedBuffersAreOfferedToTheServerUser) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get(), {"--offer", "4", "--uid", "65534"}, 1));
  ASSERT_EQ(c->shm->protocol, 4u);
  shmid_ds ds;
  ASSERT_EQ(shmctl(c->segmentId, IPC_STAT, &ds), 0);
  // System V grants the owner's rights to the creator as well as to the uid set here. Mode 0600
  // therefore admits user 65534 without shutting the client out.
  EXPECT_EQ(ds.shm_perm.uid, 65534u);
  EXPECT_EQ(ds.shm_perm.mode & 0777u, 0600u) << "the client's segment is its own and the server user's";
  c->commClose(c.get());
  // The segment belongs to the object and outlives the connection: a second open
  // offers it again.
  const int seg = c->segmentId;
  ASSERT_TRUE(serverLogged("cleaned"));
  // Opened again without another load, so the settings and the segment of the first connection
  // must have survived commClose.
  ASSERT_EQ(c->commOpen(c.get()), 0);
  EXPECT_EQ(c->segmentId, seg);
  EXPECT_EQ(c->shm->protocol, 4u);
  c->commClose(c.get());
}

struct ShmFaultRow {
  const char* name;
  std::vector<std::string> args;
  int rc;
};

class SharedMemoryFault : public SharedMemory, public ::testing::WithParamInterface<ShmFaultRow> {};

// A zero rc is backed by an echo, which shows the connection works; any other must leave neither
// state nor socket. commClose follows in both cases, so it has to cope with an open that failed.
TEST_P(SharedMemoryFault, TheOpenGetsItsCodeAndAFailureLeavesNothingBehind) {
  ASSERT_TRUE(startServer(GetParam().args));
  CommObj c;
  load(c.get());
  EXPECT_EQ(c->commOpen(c.get()), GetParam().rc) << serverLog();
  if (GetParam().rc == 0) {
    echo(c.get(), 10, 11);
  } else {
    EXPECT_EQ(c->shm, nullptr);
    EXPECT_EQ(c->socket, -1);
  }
  c->commClose(c.get());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SharedMemoryFault,
    ::testing::Values(ShmFaultRow{"AFewNonZeroGreetingsAreWaitedOut", {"--bad-greetings", "3"}, 0},
                      ShmFaultRow{"EndlessNonZeroGreetingsGiveUp", {"--bad-greetings", "1000"}, SHM_RC_FAILED},
                      ShmFaultRow{"ANonZeroStatus", {"--status", "7"}, SHM_RC_FAILED},
                      ShmFaultRow{"ObjectsOpenToEveryUserAreOpenedByKey", {"--world"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedMemory, NoServerGives450) {
  // A port is picked but no helper is started on it, so the connect itself is what fails.
  port_ = comtest::freePort();
  CommObj c;
  load(c.get());
  EXPECT_EQ(c->commOpen(c.get()), SHM_RC_NO_CONNECT);
  EXPECT_EQ(c->shm, nullptr);
}

TEST_F(SharedMemory, ADescriptorOutsideTheSegmentFailsTheReadAndEveryLaterTransfer) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get(), {"--bad-desc"}));
  unsigned char b[32] = {1, 2, 3};
  // The write still succeeds, because the bad descriptor comes from the helper and is met only
  // when the client reads.
  ASSERT_EQ(c->commWrite(c.get(), b, sizeof b), 0);
  EXPECT_EQ(c->commRead(c.get(), b, sizeof b), SHM_RC_FAILED);
  // The flag stays set once raised, and the write and the flush below fail because of it rather
  // than touch the segment again.
  EXPECT_EQ(c->shm->errorFlag, 1);
  EXPECT_EQ(c->commWrite(c.get(), b, sizeof b), SHM_RC_FAILED);
  EXPECT_EQ(c->commFlush(c.get(), nullptr, 0), SHM_RC_FAILED);
  c->commClose(c.get());
}

TEST_F(SharedMemory, AServerThatGoesAwayEndsAWaitingRead) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get()));
  comtest::killChild(pid_);
  // Keeps TearDown from signalling a process number that may have been reused. The pair in
  // helpers_ remains, so the leftovers are still removed.
  pid_ = -1;
  unsigned char b[16];
  EXPECT_EQ(c->commRead(c.get(), b, sizeof b), SHM_RC_FAILED) << "not a hang";
  c->commClose(c.get());
}

// The helper stopped with SIGKILL in the middle of a session keeps its segment and
// queues; the fixture removes them, and only them.
TEST_F(SharedMemory, WhatAKilledHelperMadeIsRemoved) {
  CommObj c;
  ASSERT_NO_FATAL_FAILURE(startAndOpen(c.get()));
  const long seg = c->shm->segmentId;
  const long queues[4] = {c->shm->serverPool->fullQueue, c->shm->serverPool->emptyQueue,
                          c->shm->clientPool->fullQueue, c->shm->clientPool->emptyQueue};
  const int helper = pid_;
  comtest::killChild(pid_);
  pid_ = -1;
  c->commClose(c.get());
  // The client's own object stays: the fixture keeps to what the helper made.
  const int other = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(other, 0);
  // Without this check the removal below could pass on a helper that had left nothing.
  EXPECT_TRUE(ipcsIds("-m").count(seg)) << "the killed helper left its segment";
  // TearDown makes the same call again for this helper, so it must accept ids that are already
  // gone.
  shml::RemoveLeftovers(helper, serverLog());
  EXPECT_FALSE(ipcsIds("-m").count(seg)) << "segment " << seg;
  std::set<long> after = ipcsIds("-q");
  for (long q : queues) EXPECT_FALSE(after.count(q)) << "queue " << q;
  EXPECT_TRUE(after.count(other)) << "a queue the helper did not make is left alone";
  // System V queues outlive the process that made them, so the test removes its own. The checks
  // above are EXPECTs, which let a failing test still get here.
  msgctl(other, IPC_RMID, nullptr);
}

TEST(SharedMemoryDescriptor, MustLieInTheSegment) {
  struct Row {
    shmBufDesc_t d;
    uint64_t size;
    bool sound;
  };
  const uint32_t M = SHM_BUFFER_SIZE;
  // The segment is four buffers long. A start of 3M with M bytes ends exactly at 4M and passes; 3M
  // + 1 runs one byte over. The fourth value may equal the third but not exceed it, and a zero
  // third value is refused. 0xFFFFFFFF + M wraps to 1048575 in 32 bits and would look inside the
  // segment, so the sum has to be taken in 64 bits.
  const Row rows[] = {
      {{0, 0, M, 0}, 4ull * M, true},
      {{3, 3 * M, M, M}, 4ull * M, true},
      {{3, 3 * M, M, M + 1}, 4ull * M, false},
      {{4, 4 * M, M, 0}, 4ull * M, false},
      {{0, 0xFFFFFFFFu, M, 0}, 4ull * M, false},
      {{0, 0, 0, 0}, 4ull * M, false},
      {{0, 3 * M + 1, M, 0}, 4ull * M, false},
  };
  for (const Row& r : rows) EXPECT_EQ(shmDescIsSound(r.d, r.size), r.sound) << r.d.offset << "/" << r.d.length;
}

}  // namespace
