// The log line of a node's highest number of concurrent sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_util.h"

namespace {

const std::string kCommitted = "000613a50100";

class SessionPeak : public ServerTest {
 protected:
  // Signs on and makes one round trip, after which the server has counted the session.
  void Counted(Conn* c, SignOnOpts o = {}) {
    SignedOn(c, o);
    EXPECT_EQ(Txn(c, {}), kCommitted);
  }
  // The peaks the log holds for node, in order.
  std::vector<int> Peaks(const std::string& node) {
    const std::string log = srv_.Log(), key = "storage-standin: node " + node + ": session peak ";
    std::vector<int> v;
    for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1))
      v.push_back(atoi(log.c_str() + p + key.size()));
    return v;
  }
};

TEST_F(SessionPeak, EachNodesNewHighIsLoggedOnce) {
  Start("node NODE2\nadmin ADM1\n", "NODE1 secret1\nNODE2 secret2\nADM1 adminpw1\n");
  Conn a, b, c;
  Counted(&a);
  EXPECT_EQ(Peaks("NODE1"), (std::vector<int>{1}));
  Counted(&b);
  Counted(&c);
  // More transactions change nothing.
  EXPECT_EQ(Txn(&a, {FsAddHome()}), kCommitted);
  EXPECT_EQ(Txn(&b, {}), kCommitted);
  EXPECT_EQ(Peaks("NODE1"), (std::vector<int>{1, 2, 3}));
  // Another node and an administrator are counted apart.
  SignOnOpts o;
  o.node = "NODE2";
  o.password = "SECRET2";
  Conn e, f;
  Counted(&e, o);
  SignedOn(&f, AdminOpts());
  EXPECT_EQ(Peaks("NODE2"), (std::vector<int>{1}));
  EXPECT_EQ(Peaks("NODE1"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Peaks("ADM1"), (std::vector<int>{}));
}

}  // namespace
