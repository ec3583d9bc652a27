// The policy-set query verbs: the request for a given and an absent node, and answers
// that end the query with the policy codes.
#include <gtest/gtest.h>

#include "common/opt/optstore.h"
#include "common/pol/pol_fixture.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"

namespace {

using namespace poltest;

// Each call sends one verb whose first two bytes hold the total length. A null and an empty name
// both give the bare 8 bytes with a zero field length. The third name goes out in upper case: 12
// characters after the 8 fixed bytes make 20, and the last fixed byte is the 12.
TEST(PSQryVerb, AbsentNodeSendsAnEmptyField) {
  PolicySession s;
  ASSERT_EQ(cuPSQry(&s, nullptr), 0);
  ASSERT_EQ(cuPSQry(&s, ""), 0);
  ASSERT_EQ(cuPSQry(&s, "mixed.Case-1"), 0);
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(s.sent[0], (Bytes{0, 8, 0xA0, 0xA5, 0, 0, 0, 0}));
  EXPECT_EQ(s.sent[1], (Bytes{0, 8, 0xA0, 0xA5, 0, 0, 0, 0}));
  Bytes want = {0, 20, 0xA0, 0xA5, 0, 0, 0, 12};
  for (char c : std::string("MIXED.CASE-1")) want.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(s.sent[2], want);
  // Each query begins a transaction of its own, so three calls count three.
  EXPECT_EQ(s.beginTxns, 3);
}

TEST(PSQryVerb, AnswerPointsIntoTheVerb) {
  PolicySession s;
  Bytes items = text(PS_ITEM_DOMAIN, "STANDARD");
  s.answers = {psQryResp(items), endTxn(1, 0)};
  const unsigned char* data = nullptr;
  size_t len = 0;
  ASSERT_EQ(cuGetPSQryResp(&s, &data, &len), 0);
  ASSERT_EQ(len, items.size());
  EXPECT_EQ(Bytes(data, data + len), items);
  // The end verb carries no items, so the call must also clear both outputs. A caller that kept
  // the old pointer would go on reading the previous answer.
  EXPECT_EQ(cuGetPSQryResp(&s, &data, &len), RC_NO_MORE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u);
}

// One verb given as the only answer to a query, and the code the reader must make of it.
struct EndRow {
  const char* name;
  Bytes verb;
  int rc;
};

class PSQryEnd : public ::testing::TestWithParam<EndRow> {};

TEST_P(PSQryEnd, Result) {
  PolicySession s;
  s.answers = {GetParam().verb};
  const unsigned char* data = nullptr;
  size_t len = 0;
  EXPECT_EQ(cuGetPSQryResp(&s, &data, &len), GetParam().rc);
}

// The reason of an abort becomes the return code, as 11 stays 11. An abort with reason 0 must not
// come back as 0, which would pass for success, so it turns into RC_PROTOCOL, as do verbs too
// short for their fields and verbs of another kind.
INSTANTIATE_TEST_SUITE_P(Rows, PSQryEnd,
                         ::testing::Values(EndRow{"NoMatch", endTxn(2, 2), PS_RC_NO_MATCH},
                                           EndRow{"OtherReason", endTxn(2, 11), 11},
                                           EndRow{"AbortWithoutReason", endTxn(2, 0), RC_PROTOCOL},
                                           EndRow{"ShortEndTxn", Bytes{0, 4, 0x13, 0xA5}, RC_PROTOCOL},
                                           EndRow{"ShortResp", Bytes{0, 6, 0xA1, 0xA5, 0, 0}, RC_PROTOCOL},
                                           EndRow{"OtherVerb", Bytes{0, 4, 0x1E, 0xA5}, RC_PROTOCOL}),
                         [](const auto& i) { return std::string(i.param.name); });

// Two copy groups of one kind in a class end the query with their codes.
TEST(PSQryVerb, TwoCopyGroupsOfAKind) {
  clientOptions o;
  // The fake layer is process-wide, so the null install at the end of the test has to undo it for
  // the tests that follow.
  installFakeLayer();
  policyObject_t* p = new_PolicyObject(&o);
  ASSERT_NE(p, nullptr);
  PolicySession s;
  s.answers = {psQryResp(cat({header("A"), mclass("A", 1, cat({bcg(1, 1), bcg(2, 1)}))})), endTxn()};
  EXPECT_EQ(p->psqSendQuery(p, &s, nullptr), PS_RC_TWO_BCG);
  s.answers = {psQryResp(cat({header("A"), mclass("A", 1, cat({acg(1, 1), acg(2, 1)}))})), endTxn()};
  EXPECT_EQ(p->psqSendQuery(p, &s, nullptr), PS_RC_TWO_ACG);
  // One group of each kind in the same class is accepted, so the limit holds per kind and not for
  // the class as a whole.
  s.answers = {psQryResp(cat({header("A"), mclass("A", 1, cat({bcg(1, 1), acg(2, 1)}))})), endTxn()};
  EXPECT_EQ(p->psqSendQuery(p, &s, nullptr), 0);
  delete_PolicyObject(p);
  sessInstallLayerFuncs(nullptr);
}

}  // namespace
