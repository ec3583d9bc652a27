// The server's end of the shared-memory transport, driven from the client's side of a
// socket pair: the words of the handshake in order, the refusals of what a client may send,
// the byte stream through the segment's buffers and the queues, the close, and what is
// left behind (nothing).
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peers/shmlink/shmlink.h"

namespace {

using Words = std::vector<uint32_t>;

struct Msg {
  long mtype;
  shml::Desc d;
};

class ShmLink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp_), 0); }
  void TearDown() override {
    link_.reset();
    for (int fd : sp_)
      if (fd >= 0) close(fd);
    if (base_) shmdt(base_);
  }
  // What the client sends before the server reads it: the probe, then words.
  void ClientSends(bool probe, const Words& words) {
    if (probe) {
      ASSERT_EQ(send(sp_[1], shml::kProbe, sizeof shml::kProbe, 0), 3);
    }
    for (uint32_t w : words) ASSERT_EQ(send(sp_[1], &w, 4, 0), 4);
  }
  // Every word the server has sent so far.
  Words ServerSent() {
    Words out;
    uint32_t w;
    while (recv(sp_[1], &w, 4, MSG_DONTWAIT) == 4) out.push_back(w);
    return out;
  }
  bool Accept(const shml::Offer& o, bool probe) {
    link_ = std::make_unique<shml::Link>(sp_[0], [this](const std::string& l) { notes_ += l + "\n"; });
    return link_->Accept(o, probe);
  }
  // The client's end once the server's words are known: the segment and the queues.
  void Attach(const Words& sent, size_t keysAt) {
    seg_ = static_cast<int>(sent[keysAt - 1]);
    void* b = shmat(seg_, nullptr, 0);
    ASSERT_NE(b, reinterpret_cast<void*>(-1));
    base_ = static_cast<unsigned char*>(b);
    for (int i = 0; i < 4; i++) {
      q_[i] = msgget(static_cast<key_t>(sent[keysAt + static_cast<size_t>(i)]), 0);
      ASSERT_GE(q_[i], 0) << "queue " << i;
    }
  }
  bool Take(int q, shml::Desc* d) {
    Msg m;
    if (msgrcv(q_[q], &m, sizeof m.d, shml::kMsgType, IPC_NOWAIT) != sizeof m.d) return false;
    *d = m.d;
    return true;
  }
  bool Post(int q, const shml::Desc& d) {
    Msg m{shml::kMsgType, d};
    return msgsnd(q_[q], &m, sizeof m.d, IPC_NOWAIT) == 0;
  }
  int sp_[2] = {-1, -1};
  std::unique_ptr<shml::Link> link_;
  std::string notes_;
  int seg_ = -1, q_[4] = {-1, -1, -1, -1};
  unsigned char* base_ = nullptr;
};

const uint32_t M = shml::kBufferSize;

TEST_F(ShmLink, TheHandshakeOfTheCopyVariantWordByWord) {
  ClientSends(true, {2, static_cast<uint32_t>(geteuid()), M, 0});
  ASSERT_TRUE(Accept(shml::Offer{}, true)) << notes_;
  Words sent = ServerSent();
  ASSERT_EQ(sent.size(), 9u) << "greeting, offer, status, segment, four keys, close word";
  EXPECT_EQ(sent[0], 0u) << "greeting";
  EXPECT_EQ(sent[1], 6u) << "variants 2 and 4 offered";
  EXPECT_EQ(sent[2], 0u) << "status";
  for (int i = 4; i < 8; i++) EXPECT_EQ(sent[static_cast<size_t>(i)] >> 24, 0x5Au) << "key " << i;
  EXPECT_EQ(sent[8], shml::kCloseWord);
  ASSERT_NO_FATAL_FAILURE(Attach(sent, 4));
  shmid_ds ds;
  ASSERT_EQ(shmctl(seg_, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_segsz, 4ull * M);
  EXPECT_EQ(ds.shm_perm.mode & 0777u, 0600u);
  // The client gets buffers 0 and 1, the server keeps 2 and 3.
  shml::Desc d;
  for (uint32_t i = 0; i < 2; i++) {
    ASSERT_TRUE(Take(shml::kClientEmpty, &d));
    EXPECT_EQ(d.index, i);
    EXPECT_EQ(d.offset, i * M);
    EXPECT_EQ(d.capacity, M);
    EXPECT_EQ(d.length, 0u);
  }
  EXPECT_NE(notes_.find("variant 2\nsegment " + std::to_string(seg_) + "\n"), std::string::npos) << notes_;
}

struct Refusal {
  const char* name;
  std::string lead;  // the probe's bytes as the client sends them ("" without a probe)
  Words words;
  shml::Offer offer;
  size_t sentWords;  // what the server said before it gave up
  bool madeQueues;
};

class ShmLinkRefusal : public ShmLink, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ShmLinkRefusal, EndsTheSessionAndLeavesNothing) {
  const Refusal& r = GetParam();
  if (!r.lead.empty()) {
    ASSERT_EQ(send(sp_[1], r.lead.data(), r.lead.size(), 0), static_cast<ssize_t>(r.lead.size()));
  }
  ClientSends(false, r.words);
  shutdown(sp_[1], SHUT_WR);  // nothing more comes
  EXPECT_FALSE(Accept(r.offer, !r.lead.empty())) << r.name;
  EXPECT_EQ(ServerSent().size(), r.sentWords) << r.name << "\n" << notes_;
  EXPECT_EQ(notes_.find("queues ") != std::string::npos, r.madeQueues) << notes_;
  // Every queue and segment it made is gone.
  size_t at = 0;
  while ((at = notes_.find("queue ", at)) != std::string::npos) {
    int id = std::stoi(notes_.substr(at + 6));
    msqid_ds ds;
    EXPECT_NE(msgctl(id, IPC_STAT, &ds), 0) << "queue " << id;
    at += 6;
  }
  if ((at = notes_.find("segment ")) != std::string::npos) {
    shmid_ds ds;
    const int id = std::stoi(notes_.substr(at + 8));
    EXPECT_TRUE(shmctl(id, IPC_STAT, &ds) != 0 || (ds.shm_perm.mode & SHM_DEST)) << "segment " << id;
  }
}

const std::string kProbe(reinterpret_cast<const char*>(shml::kProbe), sizeof shml::kProbe);

shml::Offer StatusOffer(uint32_t s) {
  shml::Offer o;
  o.status = s;
  return o;
}
shml::Offer ClosingOnProbe() {
  shml::Offer o;
  o.closeOnProbe = true;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, ShmLinkRefusal,
    ::testing::Values(Refusal{"AWrongProbe", "\x74\xCA\xFF", {}, {}, 1, false},
                      Refusal{"AProbeRefused", kProbe, {}, ClosingOnProbe(), 1, false},
                      Refusal{"VariantThree", kProbe, {3}, {}, 2, false},
                      Refusal{"BufferSizeZero", kProbe, {1, 0}, {}, 3, false},
                      Refusal{"BufferSizeOverOneMiB", kProbe, {1, M + 1}, {}, 3, false},
                      Refusal{"TheClientsStatus", kProbe, {2, 0, M, 1}, {}, 8, true},
                      Refusal{"TheServersStatus", "", {M, 0}, StatusOffer(7), 7, true},
                      Refusal{"TheClientGoesAwayMidway", kProbe, {2, 0}, {}, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShmLink, BytesBothWaysThroughTheBuffersThenTheClose) {
  ClientSends(true, {2, 0, M, 0});
  ASSERT_TRUE(Accept(shml::Offer{}, true));
  Words sent = ServerSent();
  ASSERT_NO_FATAL_FAILURE(Attach(sent, 4));
  // The client fills buffer 0 with 10 bytes; the server reads them in two pieces and
  // gives the buffer back empty.
  shml::Desc d, other;
  ASSERT_TRUE(Take(shml::kClientEmpty, &d));
  ASSERT_TRUE(Take(shml::kClientEmpty, &other));
  memcpy(base_ + d.offset, "0123456789", 10);
  d.length = 10;
  ASSERT_TRUE(Post(shml::kClientFull, d));
  unsigned char got[16] = {};
  EXPECT_EQ(link_->Read(got, 4), 4);
  EXPECT_EQ(link_->Read(got + 4, 16), 6) << "what is left of the buffer";
  EXPECT_EQ(memcmp(got, "0123456789", 10), 0);
  shml::Desc back;
  ASSERT_TRUE(Take(shml::kClientEmpty, &back));
  EXPECT_EQ(back.offset, 0u);
  EXPECT_EQ(back.length, 0u);
  // The server writes 1.5 MiB: a full buffer goes at once, the rest with the flush.
  std::vector<unsigned char> out(M + M / 2);
  for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<unsigned char>(i % 251);
  ASSERT_TRUE(link_->Write(out.data(), out.size()));
  shml::Desc a, b;
  ASSERT_TRUE(Take(shml::kServerFull, &a));
  EXPECT_EQ(a.length, M);
  EXPECT_FALSE(Take(shml::kServerFull, &b)) << "the rest waits for the flush";
  ASSERT_TRUE(link_->Flush());
  ASSERT_TRUE(Take(shml::kServerFull, &b));
  EXPECT_EQ(b.length, M / 2);
  EXPECT_EQ(memcmp(base_ + a.offset, out.data(), M), 0);
  EXPECT_EQ(memcmp(base_ + b.offset, out.data() + M, M / 2), 0);
  // A descriptor outside the segment fails the read.
  ASSERT_TRUE(Post(shml::kClientFull, shml::Desc{0, 4 * M, M, 1}));
  EXPECT_EQ(link_->Read(got, 1), -1);
  // Nothing comes for a while: the wait gives up.
  link_->waitMs = 20;
  EXPECT_EQ(link_->Read(got, 1), -1);
  // The client echoes the close word: the wait ends, and the end removes the queues.
  uint32_t word = shml::kCloseWord;
  ASSERT_EQ(send(sp_[1], &word, 4, 0), 4);
  link_->waitMs = -1;
  EXPECT_EQ(link_->Read(got, 1), 0);
  EXPECT_TRUE(link_->closedByClient());
  EXPECT_TRUE(link_->echoed());
  link_->Finish(1000);
  for (int q : q_) {
    msqid_ds ds;
    EXPECT_NE(msgctl(q, IPC_STAT, &ds), 0) << "queue " << q;
  }
  shmid_ds ds;
  EXPECT_TRUE(shmctl(seg_, IPC_STAT, &ds) != 0 || (ds.shm_perm.mode & SHM_DEST)) << "marked for removal";
}

// A session the server ends posts what it holds and shuts its side of the connection even
// when the client never takes it (the wait for that is bounded), then removes everything.
TEST_F(ShmLink, TheServersEndPostsWhatItHoldsAndEndsWithoutTheClient) {
  ClientSends(true, {2, 0, M, 0});
  ASSERT_TRUE(Accept(shml::Offer{}, true));
  Words sent = ServerSent();
  ASSERT_NO_FATAL_FAILURE(Attach(sent, 4));
  ASSERT_TRUE(link_->Write(reinterpret_cast<const unsigned char*>("bye"), 3));
  // Finish waits (here its whole time) while the answer is still in the queue.
  msqid_ds ds;
  ASSERT_EQ(msgctl(q_[shml::kServerFull], IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u) << "held until the end";
  link_->Finish(200);
  char c;
  EXPECT_EQ(recv(sp_[1], &c, 1, MSG_DONTWAIT), 0) << "the sending side is shut";
  EXPECT_NE(notes_.find("cleaned"), std::string::npos);
  for (int q : q_) EXPECT_NE(msgctl(q, IPC_STAT, &ds), 0) << "queue " << q;
}

TEST(ShmDesc, MustLieInTheSegment) {
  const struct {
    shml::Desc d;
    bool sound;
  } rows[] = {
      {{0, 0, M, 0}, true},          {{3, 3 * M, M, M}, true},     {{3, 3 * M, M, M + 1}, false},
      {{4, 4 * M, M, 0}, false},     {{0, 0xFFFFFFFFu, M, 0}, false}, {{0, 0, 0, 0}, false},
      {{0, 3 * M + 1, M, 0}, false},
  };
  for (const auto& r : rows) EXPECT_EQ(shml::DescIsSound(r.d, 4ull * M), r.sound) << r.d.offset << "/" << r.d.length;
}

}  // namespace
