// The shared-memory method's receive against a server that posts its last buffer and
// ends at once: the answer already in the queue is still taken.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "comtest_util.h"
#include "common/com/shmcomm.h"

namespace {

// The first look at the queue finds it empty; by the time the client checks the
// connection, the server has posted its answer and closed.
struct LateAnswer {
  static int peer;
  static int calls;
  static ssize_t receive(int queue, void* msg, size_t size, long type, int flags) {
    if (calls++ == 0) {
      shutdown(peer, SHUT_RDWR);
      close(peer);
      errno = ENOMSG;
      return -1;
    }
    return msgrcv(queue, msg, size, type, flags);
  }
};
int LateAnswer::peer = -1;
int LateAnswer::calls = 0;

TEST(SharedMemoryReceive, AnAnswerPostedAsTheServerEndsIsStillRead) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int full = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  const int empty = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(full, 0);
  ASSERT_GE(empty, 0);
  std::vector<unsigned char> segment(4096);
  std::memcpy(segment.data(), "hello", 5);
  struct {
    long mtype;
    shmBufDesc_t desc;
  } m{SHM_MSG_TYPE, {0, 0, static_cast<uint32_t>(segment.size()), 5}};
  ASSERT_EQ(msgsnd(full, &m, sizeof m.desc, 0), 0);

  BUFFERPOOL pool{full, empty};
  SHM_GV g{};
  g.base = segment.data();
  g.segmentSize = segment.size();
  g.serverPool = &pool;
  g.protocol = 1;
  comtest::CommObj c;
  c->shm = &g;
  c->socket = sv[0];
  LateAnswer::peer = sv[1];
  LateAnswer::calls = 0;
  shmSysOps ops{};
  ops.receive = LateAnswer::receive;
  shmSetSysOps(&ops);
  unsigned char got[5] = {};
  const int rc = psShmRead(c.get(), got, sizeof got);
  shmSetSysOps(nullptr);
  c->shm = nullptr;
  c->socket = -1;
  close(sv[0]);
  msgctl(full, IPC_RMID, nullptr);
  msgctl(empty, IPC_RMID, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::memcmp(got, "hello", 5), 0);
  EXPECT_GE(LateAnswer::calls, 2) << "the queue was looked at again after the end was seen";
}

}  // namespace
