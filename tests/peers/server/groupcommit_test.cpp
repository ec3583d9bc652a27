// Sessions that commit at the same time: each answer comes with its own outcome, a refused
// transaction leaves nothing of itself while the ones committed beside it stay, and every
// transaction the server acknowledged is in the inventory after the server is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/server/codec/svreason.h"
#include "server_util.h"

namespace {

constexpr int kGroupSessions = 6;
constexpr int kGroupTxns = 12;

std::string GroupName(int session, int txn, int i) {
  char b[32];
  snprintf(b, sizeof b, "s%d-t%02d-%d", session, txn, i);
  return b;
}

// Every third transaction of a session ends with an insert into a file space that does
// not exist, after two inserts of its own.
bool GroupRefused(int session, int txn) { return (session + txn) % 3 == 0; }

class GroupCommit : public ServerTest {
 protected:
  // The names of the versions under /home/u/, with the data of each.
  std::map<std::string, std::string> Stored(Conn* c) {
    std::map<std::string, uint64_t> ids;
    for (const Bytes& v : Query(c, {kBackQryHome})) {
      if (v[2] != 0x59) continue;
      const Bytes ll = FieldOf(v, 13, 94);
      ids[std::string(ll.begin(), ll.end())] = (static_cast<uint64_t>(Be32(v, 29)) << 32) | Be32(v, 33);
    }
    std::map<std::string, std::string> out;
    for (const auto& [name, id] : ids) {
      Bytes rtrv = Hex("0012 48 A5 0B 01 0000 0008 0000000000000000");
      Put32(&rtrv, 10, static_cast<uint32_t>(id >> 32));
      Put32(&rtrv, 14, static_cast<uint32_t>(id));
      Bytes v;
      if (!FirstAnswer(c, rtrv, &v) || v.size() < 3 || v[2] != 0x50) {
        out[name] = "no object";
        continue;
      }
      out[name] = RetrievedData(c, &v);
    }
    return out;
  }
};

TEST_F(GroupCommit, EachSessionGetsItsOwnOutcomeAndAcknowledgedOnesSurviveAKill) {
  Start("");
  {
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  }
  std::vector<std::unique_ptr<Conn>> conns;
  for (int s = 0; s < kGroupSessions; s++) {
    conns.push_back(std::make_unique<Conn>());
    SignedOn(conns.back().get());
  }
  Bytes bad = Ins("elsewhere");
  Put32(&bad, 4, 7);  // file space 7: none
  std::vector<std::vector<std::string>> answers(kGroupSessions, std::vector<std::string>(kGroupTxns));
  std::latch go(kGroupSessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < kGroupSessions; s++)
    threads.emplace_back([&, s] {
      go.arrive_and_wait();
      for (int t = 0; t < kGroupTxns; t++) {
        std::vector<Bytes> verbs;
        for (int i = 0; i < 2; i++) {
          verbs.push_back(Ins(GroupName(s, t, i)));
          verbs.push_back(ExtDataOf(Str("data of " + GroupName(s, t, i))));
        }
        if (GroupRefused(s, t)) verbs.push_back(bad);
        answers[s][t] = TxnAnswer(conns[s].get(), verbs);
      }
    });
  for (std::thread& t : threads) t.join();

  char refusedHex[16];
  snprintf(refusedHex, sizeof refusedHex, "000613a502%02x", SV_REASON_NOT_FOUND);
  std::map<std::string, std::string> want;
  for (int s = 0; s < kGroupSessions; s++)
    for (int t = 0; t < kGroupTxns; t++) {
      EXPECT_EQ(answers[s][t], GroupRefused(s, t) ? refusedHex : kOk) << "session " << s << " transaction " << t;
      if (!GroupRefused(s, t))
        for (int i = 0; i < 2; i++) want[GroupName(s, t, i)] = "data of " + GroupName(s, t, i);
    }
  conns.clear();

  ASSERT_TRUE(srv_.Restart()) << srv_.Log();  // killed with SIGKILL, started on the same data
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(Stored(&c), want);
}

}  // namespace
