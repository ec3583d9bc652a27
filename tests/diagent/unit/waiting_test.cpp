// The listeners' admission of new connections: those that have not identified themselves
// keep a bounded number of threads (the oldest makes room for a newcomer, past the hard
// bound a newcomer is refused), each gets a receive deadline, and one that identifies
// itself leaves the count.  Sockets of a local pair stand in for accepted connections.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/com/comm.h"
#include "common/unx/net/pssocket.h"
#include "diagent/agent/dilisten.h"

namespace {

// One accepted connection: the agent's end in a bare communication object, the peer's
// end kept to see what the agent's side did.
struct Accepted {
  Accepted() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      comm->tcp.sock4 = fds[0];
      peer = fds[1];
    }
    comm->tcp.sock6 = -1;
  }
  ~Accepted() {
    if (comm->tcp.sock4 >= 0) close(comm->tcp.sock4);
    if (peer >= 0) close(peer);
  }
  // True when the agent's end was shut: the peer reads its end at once.
  bool shut() const {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    char b;
    return recv(peer, &b, 1, MSG_DONTWAIT) == 0;
  }
  std::unique_ptr<Comm_p> comm = std::make_unique<Comm_p>();
  int peer = -1;
};

TEST(Admission, TheOldestMakesRoomAndPastTheHardBoundANewcomerIsRefused) {
  ASSERT_EQ(diWaitingConnections(), 0);
  std::vector<std::unique_ptr<Accepted>> conns;
  for (int i = 0; i < DI_MAX_WAITING_CLOSING + 1; ++i) conns.push_back(std::make_unique<Accepted>());
  const int64_t before = psSteadyMs();
  for (int i = 0; i < DI_MAX_WAITING; ++i) ASSERT_EQ(diAdmitConnection(nullptr, conns[i]->comm.get()), 0) << i;
  EXPECT_EQ(diWaitingConnections(), DI_MAX_WAITING);
  for (int i = 0; i < DI_MAX_WAITING; ++i) {
    EXPECT_FALSE(conns[i]->shut()) << i;
    const int64_t deadline = conns[i]->comm->tcp.recvDeadlineMs;
    EXPECT_GE(deadline, before + DI_IDENTIFY_SECONDS * 1000) << i;
    EXPECT_LE(deadline, psSteadyMs() + DI_IDENTIFY_SECONDS * 1000) << i;
  }
  // Each newcomer shuts the oldest still open; the shut ones count until their threads
  // give them up.
  for (int i = DI_MAX_WAITING; i < DI_MAX_WAITING_CLOSING; ++i) {
    ASSERT_EQ(diAdmitConnection(nullptr, conns[i]->comm.get()), 0) << i;
    EXPECT_TRUE(conns[i - DI_MAX_WAITING]->shut()) << i;
  }
  for (int i = DI_MAX_WAITING_CLOSING - DI_MAX_WAITING; i < DI_MAX_WAITING_CLOSING; ++i)
    EXPECT_FALSE(conns[i]->shut()) << i;
  EXPECT_EQ(diWaitingConnections(), DI_MAX_WAITING_CLOSING);
  EXPECT_NE(diAdmitConnection(nullptr, conns.back()->comm.get()), 0);
  EXPECT_EQ(diWaitingConnections(), DI_MAX_WAITING_CLOSING);
  for (auto& c : conns) diUnadmitConnection(nullptr, c->comm.get());
  EXPECT_EQ(diWaitingConnections(), 0);
}

TEST(Admission, AConnectionThatIdentifiesItselfLeavesTheCountAndItsDeadline) {
  Accepted a, b;
  ASSERT_EQ(diAdmitConnection(nullptr, a.comm.get()), 0);
  ASSERT_EQ(diAdmitConnection(nullptr, b.comm.get()), 0);
  ASSERT_EQ(diWaitingConnections(), 2);
  // The connection's thread: its first verb lifts the deadline, its sign-on the count.
  std::thread([&] {
    diWaiting w(a.comm.get());
    diConnectionIntroduced();
    EXPECT_EQ(a.comm->tcp.recvDeadlineMs, 0);
    EXPECT_EQ(diWaitingConnections(), 2);
    diConnectionIdentified();
    EXPECT_EQ(diWaitingConnections(), 1);
  }).join();
  // One whose thread ends without it is given up by the thread's end.
  std::thread([&] {
    diWaiting w(b.comm.get());
    EXPECT_NE(b.comm->tcp.recvDeadlineMs, 0);
  }).join();
  EXPECT_EQ(diWaitingConnections(), 0);
  // A thread whose connection was never admitted has nothing to give up.
  Accepted c;
  std::thread([&] {
    diWaiting w(c.comm.get());
    diConnectionIdentified();
  }).join();
  EXPECT_EQ(diWaitingConnections(), 0);
}

// A connection that has sent its first verb (a GUI in its sign-on) is never shut for a
// newcomer: the oldest silent one is, and with none left the newcomer is refused.
TEST(Admission, AConnectionInItsSignOnKeepsItsPlace) {
  ASSERT_EQ(diWaitingConnections(), 0);
  std::vector<std::unique_ptr<Accepted>> conns;
  for (int i = 0; i < DI_MAX_WAITING + 2; ++i) conns.push_back(std::make_unique<Accepted>());
  for (int i = 0; i < DI_MAX_WAITING; ++i) ASSERT_EQ(diAdmitConnection(nullptr, conns[i]->comm.get()), 0) << i;
  // Every one but the last has begun its sign-on; their threads go on waiting.
  std::mutex lock;
  std::condition_variable cv;
  int introduced = 0;
  bool done = false;
  std::vector<std::thread> threads;
  for (int i = 0; i + 1 < DI_MAX_WAITING; ++i)
    threads.emplace_back([&, i] {
      diWaiting w(conns[i]->comm.get());
      diConnectionIntroduced();
      std::unique_lock<std::mutex> g(lock);
      ++introduced;
      cv.notify_all();
      cv.wait(g, [&] { return done; });
    });
  {
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return introduced == DI_MAX_WAITING - 1; });
  }
  ASSERT_EQ(diAdmitConnection(nullptr, conns[DI_MAX_WAITING]->comm.get()), 0);
  EXPECT_TRUE(conns[DI_MAX_WAITING - 1]->shut()) << "the silent one made room";
  for (int i = 0; i + 1 < DI_MAX_WAITING; ++i) EXPECT_FALSE(conns[i]->shut()) << i;
  // The shut one's thread gone and the newcomer in its sign-on as well, every waiting
  // connection has sent its first verb: the next newcomer is refused.
  diUnadmitConnection(nullptr, conns[DI_MAX_WAITING - 1]->comm.get());
  std::thread([&] {
    diWaiting w(conns[DI_MAX_WAITING]->comm.get());
    diConnectionIntroduced();
    EXPECT_NE(diAdmitConnection(nullptr, conns[DI_MAX_WAITING + 1]->comm.get()), 0);
  }).join();
  for (int i = 0; i < DI_MAX_WAITING + 1; ++i)
    EXPECT_EQ(conns[i]->shut(), i == DI_MAX_WAITING - 1) << i;
  {
    std::lock_guard<std::mutex> g(lock);
    done = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(diWaitingConnections(), 0);
}

// A receive whose deadline has passed, or passes while it waits, fails as timed out
// however long the peer stays silent.
TEST(Admission, AReceiveEndsAtItsDeadline) {
  Accepted a;
  a.comm->tcp.recvDeadlineMs = psSteadyMs() - 1;
  EXPECT_EQ(psIsSocketReady(a.comm.get(), SOCK_RECEIVING, 0, 0, 1), 0);
  EXPECT_EQ(a.comm->tcp.lastErrno, ETIMEDOUT);
  a.comm->tcp.recvDeadlineMs = psSteadyMs() + 300;
  const int64_t start = psSteadyMs();
  EXPECT_EQ(psIsSocketReady(a.comm.get(), SOCK_RECEIVING, 0, 0, 1), 0);
  EXPECT_GE(psSteadyMs() - start, 250);
  EXPECT_LT(psSteadyMs() - start, 60000);
  // Bytes that came are ready before the deadline.
  a.comm->tcp.recvDeadlineMs = psSteadyMs() + 60000;
  ASSERT_EQ(send(a.peer, "x", 1, 0), 1);
  EXPECT_EQ(psIsSocketReady(a.comm.get(), SOCK_RECEIVING, 0, 0, 1), 1);
}

}  // namespace
