// The deletion rights a node's sign-on announces: archive and backup deletion allowed
// (1) unless the node is configured with nodelete (2).
#include <gtest/gtest.h>

#include <string>

#include "server_util.h"

namespace {

class NodeDeleteRights : public ServerTest {};

}  // namespace

TEST_F(NodeDeleteRights, SignOnAnnouncesDeletionRights) {
  Start("funcbits = 6 10 23 26\nnode NODE2 nodelete\n", "NODE1 secret1\nNODE2 secret2\n");
  const struct {
    const char* node;
    const char* password;
    unsigned char archDel, backDel;
  } rows[] = {{"NODE1", "secret1", 1, 1}, {"NODE2", "secret2", 2, 2}};
  for (const auto& r : rows) {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port())) << r.node;
    SignOnOpts o;
    o.node = r.node;
    o.password = r.password;
    SignOnResult res;
    ASSERT_TRUE(SignOn(&c, o, &res)) << r.node;
    ASSERT_GE(res.resp.size(), 18u) << r.node;
    EXPECT_EQ(res.resp[12], r.archDel) << r.node << ": archive deletion";
    EXPECT_EQ(res.resp[13], r.backDel) << r.node << ": backup deletion";
    EXPECT_EQ(res.resp[14], 1) << r.node << ": disaster backup deletion stays allowed";
  }
}
