// A stand-in killed in the middle of a no-query restore: the restart record it kept
// while the stream ran survives, names the last object the client answered for (not one
// only sent), and a resumed request restores the rest; a finished stream leaves no record
// behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_util.h"

namespace {

// NoQueryRestore for /home/u/ and any name without options, restart value at 33.
Bytes rkNqrVerb(uint8_t restart) {
  Nqr n;
  n.restart = restart;
  n.options.clear();
  return NqrVerb(n);
}

class RkRestores : public ServerTest {
 protected:
  // The restart records of the node (the query's answers without its EndTxn).
  size_t rkRecords(Conn* c) { return Query(c, {ShortVerb(0x62, 20, {{4, {}}, {8, {}}})}).size() - 1; }
  // Reads a stream to its EndNoQueryRestore: the names, the end code into *end.
  std::vector<std::string> rkRun(Conn* c, uint8_t restart, int* end) {
    std::vector<std::string> names;
    EXPECT_TRUE(c->Send(rkNqrVerb(restart)));
    Bytes v;
    *end = -1;
    for (int i = 0; i < 500 && c->Recv(&v); i++) {
      const uint32_t code = CodeOf(v);
      if (code == 0xC5) {
        Bytes ll = FieldOf(v, 26, 104);
        names.emplace_back(ll.begin(), ll.end());
      }
      if (code == 0x13) {
        EXPECT_TRUE(c->Send(Hex("0006 54 A5 01 00")));
      }
      if (code == 0x55) {
        *end = v[4];
        break;
      }
    }
    return names;
  }
};

}  // namespace

TEST_F(RkRestores, AKilledServerKeepsTheRecordOfTheObjectsTheClientAnsweredFor) {
  Start("funcbits = 6 10 15 21 23 26\ntxn_group_limit = 1\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_EQ(Txn(&c, {Ins("/home/u/", n)}), kOk);
  {
    Conn r;
    SignedOn(&r);
    ASSERT_TRUE(r.Send(rkNqrVerb(0)));
    Bytes v;
    int ends = 0;
    // Objects a and b are answered, c has been sent whole but not answered: then the
    // server dies.
    while (ends < 3) {
      ASSERT_TRUE(r.Recv(&v));
      if (v[2] == 0x13 && ++ends < 3) {
        ASSERT_TRUE(r.Send(Hex("0006 54 A5 01 00")));
      }
    }
    srv_.Kill(SIGKILL);
  }
  ASSERT_TRUE(srv_.Restart());
  SignedOn(&c);
  EXPECT_EQ(rkRecords(&c), 1u) << "the record outlived the kill";
  int end = 0;
  EXPECT_EQ(rkRun(&c, 1, &end), (std::vector<std::string>{"c", "d"}))
      << "resumed after the last object the client answered for";
  EXPECT_EQ(end, 0);
  EXPECT_EQ(rkRecords(&c), 0u) << "the finish dropped the record";
}

TEST_F(RkRestores, AFinishedStreamLeavesNoRecord) {
  Start("funcbits = 6 10 15 21 23 26\ntxn_group_limit = 1\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  for (const char* n : {"a", "b"}) ASSERT_EQ(Txn(&c, {Ins("/home/u/", n)}), kOk);
  int end = -1;
  EXPECT_EQ(rkRun(&c, 0, &end), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(end, 0);
  EXPECT_EQ(rkRecords(&c), 0u);
  EXPECT_TRUE(rkRun(&c, 1, &end).empty());
  EXPECT_EQ(end, 37) << "nothing to resume";
}
