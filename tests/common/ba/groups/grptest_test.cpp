// The group test driver on a pseudo-terminal against the stand-in: the answers build a
// group tree, the printed tree names the ids the server gave, and the group query then
// finds the same tree.
#include "common/ba/group/grptest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ba/group/bagroup.h"
#include "common/com/sessattrids.h"
#include "common/ut/llist.h"
#include "tests/common/opt/console_pty.h"
#include "tests/common/standin_node.h"

namespace {

const char* kGtBits = "funcbits = 6 10 15 18 23 26 29 46\n";

// The member groups of id on the server, by low-level name.
std::vector<std::string> gtMembers(Sess_o* sess, uint64_t id) {
  LinkedList_t* l = new_LinkedList(gtDeleteGroupItem, 0);
  const char* node = sess->sessGetString(SESS_ATTR_FROM_NODE);
  EXPECT_EQ(baQueryGroupLeaders(sess, node, "", 0, id, 0, 0, 255, l, 0, 0), 0);
  std::vector<std::string> out;
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
    out.push_back(static_cast<groupMember_t*>(l->llGetData(l, n))->ll);
  delete_LinkedList(l);
  return out;
}

// The id printed after the line that names a group.
uint64_t gtPrintedId(const std::string& out, const std::string& after) {
  size_t at = out.find(after);
  if (at == std::string::npos) return 0;
  at = out.find("objId:'", at);
  return at == std::string::npos ? 0 : std::stoull(out.substr(at + 7));
}

TEST(GroupTestDriver, BuildsTheAnsweredTreeAndPrintsIt) {
  standintest::LoadCatalogueOnce();
  standintest::StandinNode node;
  ASSERT_TRUE(node.Start(kGtBits, STANDIN_BIN));
  auto sess = node.SignOn();
  ASSERT_TRUE(sess) << node.Log();
  PtyRun run = converse([&] { vssGroupTestDriver(sess.get()); },
                        {{"FS Name [vsstest]: ", false, "\n"},
                         {"Group HL Name [NG]: ", false, "grp\n"},
                         {"Group LL Name [LOCAL]: ", false, "\n"},
                         {"Group dimension [2:2] ", false, "2:3\n"},
                         {"Group type [1-full, 2-incr, 3-diff]: ", false, "1\n"},
                         {"mgmmt class [1-default]: ", false, "\n"}});
  ASSERT_FALSE(run.stalled) << run.output;
  EXPECT_NE(run.output.find("FS=<vsstest>, Grp HL=<grp>, LL=<LOCAL>"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Group dimen X:2 Y:3, GroupType=1"), std::string::npos) << run.output;
  ASSERT_NE(run.output.find("**** Top level Group: 'vsstest/grp/LOCAL'****"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Exit line"), std::string::npos) << run.output;
  EXPECT_EQ(count(run.output, "--Level:'"), 2u) << run.output;
  EXPECT_EQ(count(run.output, "Member '"), 6u) << run.output;
  EXPECT_NE(run.output.find("LL:'/LEVEL2_2'"), std::string::npos) << run.output;

  // The server holds the same tree: the top group leads the two levels, each three members.
  auto check = node.SignOn();
  ASSERT_TRUE(check) << node.Log();
  const uint64_t top = gtPrintedId(run.output, "Top level Group");
  ASSERT_NE(top, 0u) << run.output;
  EXPECT_EQ(gtMembers(check.get(), top), (std::vector<std::string>{"/LEVEL1_0", "/LEVEL1_1"}));
  const uint64_t level0 = gtPrintedId(run.output, "--Level:'0'");
  ASSERT_NE(level0, 0u);
  EXPECT_EQ(gtMembers(check.get(), level0), (std::vector<std::string>{"/LEVEL2_0", "/LEVEL2_1", "/LEVEL2_2"}));
}

// The dimension is taken as read: a negative level count builds the top group alone.
TEST(GroupTestDriver, TheDimensionIsTakenAsAnswered) {
  standintest::LoadCatalogueOnce();
  standintest::StandinNode node;
  ASSERT_TRUE(node.Start(kGtBits, STANDIN_BIN));
  auto sess = node.SignOn();
  ASSERT_TRUE(sess) << node.Log();
  PtyRun run = converse([&] { vssGroupTestDriver(sess.get()); },
                        {{"FS Name [vsstest]: ", false, "\n"},
                         {"Group HL Name [NG]: ", false, "\n"},
                         {"Group LL Name [LOCAL]: ", false, "\n"},
                         {"Group dimension [2:2] ", false, "-1:5\n"},
                         {"Group type [1-full, 2-incr, 3-diff]: ", false, "1\n"},
                         {"mgmmt class [1-default]: ", false, "\n"}});
  ASSERT_FALSE(run.stalled) << run.output;
  EXPECT_NE(run.output.find("Group dimen X:-1 Y:5, GroupType=1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("**** Top level Group: 'vsstest/NG/LOCAL'****"), std::string::npos) << run.output;
  EXPECT_EQ(count(run.output, "--Level:'"), 0u) << run.output;
}

TEST(GroupTestDriver, ADifferentialGroupWithoutABaseEnds) {
  standintest::LoadCatalogueOnce();
  standintest::StandinNode node;
  ASSERT_TRUE(node.Start(kGtBits, STANDIN_BIN));
  auto sess = node.SignOn();
  ASSERT_TRUE(sess) << node.Log();
  PtyRun run = converse([&] { vssGroupTestDriver(sess.get()); },
                        {{"FS Name [vsstest]: ", false, "nobase\n"},
                         {"Group HL Name [NG]: ", false, "\n"},
                         {"Group LL Name [LOCAL]: ", false, "\n"},
                         {"Group dimension [2:2] ", false, "1:1\n"},
                         {"Group type [1-full, 2-incr, 3-diff]: ", false, "3\n"},
                         {"mgmmt class [1-default]: ", false, "\n"}});
  ASSERT_FALSE(run.stalled) << run.output;
  EXPECT_NE(run.output.find("No base dependent object found"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("rc 2"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Top level Group"), std::string::npos) << run.output;
}

TEST(GroupTestDriver, ADifferentialGroupBuildsOnTheFullOne) {
  standintest::LoadCatalogueOnce();
  standintest::StandinNode node;
  ASSERT_TRUE(node.Start(kGtBits, STANDIN_BIN));
  auto answers = [](const char* type) {
    return std::vector<Step>{{"FS Name [vsstest]: ", false, "\n"},
                             {"Group HL Name [NG]: ", false, "\n"},
                             {"Group LL Name [LOCAL]: ", false, "\n"},
                             {"Group dimension [2:2] ", false, "1:1\n"},
                             {"Group type [1-full, 2-incr, 3-diff]: ", false, std::string(type) + "\n"},
                             {"mgmmt class [1-default]: ", false, "\n"}};
  };
  auto sess = node.SignOn();
  ASSERT_TRUE(sess) << node.Log();
  PtyRun full = converse([&] { vssGroupTestDriver(sess.get()); }, answers("1"));
  ASSERT_FALSE(full.stalled) << full.output;
  ASSERT_EQ(full.output.find("Exit line"), std::string::npos) << full.output;
  auto again = node.SignOn();
  ASSERT_TRUE(again) << node.Log();
  PtyRun diff = converse([&] { vssGroupTestDriver(again.get()); }, answers("3"));
  ASSERT_FALSE(diff.stalled) << diff.output;
  EXPECT_EQ(diff.output.find("Exit line"), std::string::npos) << diff.output;
  EXPECT_NE(diff.output.find("objType:'21'"), std::string::npos) << diff.output;
  // The differential group holds the full group as a member beside its level.
  auto check = node.SignOn();
  const uint64_t fullId = gtPrintedId(full.output, "Top level Group");
  const uint64_t diffId = gtPrintedId(diff.output, "Top level Group");
  ASSERT_NE(diffId, 0u);
  const auto m = gtMembers(check.get(), diffId);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_NE(fullId, diffId);
}

}  // namespace
