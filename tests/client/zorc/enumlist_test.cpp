// BACKUP ENUMLIST: the dialogue on a pseudo-terminal builds the parent and the child
// group leader on the stand-in (the child in the parent's group) and closes the parent;
// input that ends early or an answer longer than a line stops the command (109, the
// program's failure code) before it goes on with a wrong answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class EnumList : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tmp_ = std::make_unique<TestTempDir>("zorcenum");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    inst_->Options(srv_->port(), "");
  }
  std::vector<std::string> Rows(const std::string& sql) const {
    return standintest::InventoryRows(tmp_->file("srv") + "/data", sql);
  }
  // The group leaders on the server: "fs|hl|ll|state", in the order they were made.
  std::vector<std::string> Leaders() const {
    return Rows(
        "SELECT f.name || '|' || o.hl || '|' || o.ll || '|' || o.state FROM objects o JOIN filespaces f ON "
        "f.node = o.node AND f.fsid = o.fsid WHERE o.node = 'NODE1' AND o.is_leader = 1 ORDER BY o.id");
  }
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

const char* const kPrompts[] = {
    "Enter hl for parent group (with starting delim): ", "Enter ll for parent group (no starting delim)  : ",
    "Enter hl for child group (with starting delim) : ",  "Enter ll for child group (no starting delim)   : ",
};
const char kPathPrompt[] = "Enter path name for file list entry [0 to quit]: ";

TEST_F(EnumList, TheDialogueBuildsBothLeadersAndClosesTheParent) {
  Terminal t(*inst_, {"backup", "enumlist", "-password=secret1"});
  const char* const answers[] = {"/parent", "pleader", "/parent/child", "cleader"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(t.Expect(kPrompts[i])) << t.output();
    t.Type(std::string(answers[i]) + "\r");
  }
  ASSERT_TRUE(t.Expect(kPathPrompt)) << t.output();
  t.Type("/data/mail\r");
  ASSERT_TRUE(t.Expect("Enter file name specification                  : ")) << t.output();
  t.Type("*.db\r");
  ASSERT_TRUE(t.Expect("Recursive Y or N                               : ")) << t.output();
  t.Type("yes\r");
  ASSERT_TRUE(t.Expect(kPathPrompt)) << t.output();
  t.Type("0\r");
  EXPECT_EQ(t.Finish(), 0) << t.output();
  srv_->stop();
  const std::vector<std::string> leaders = Leaders();
  ASSERT_EQ(leaders.size(), 2u) << srv_->log();
  // Without VIRTUALFSNAME both live in the file space of that name.
  EXPECT_EQ(leaders[0].substr(0, leaders[0].rfind('|')), "VIRTUALFSNAME|/parent/|pleader");
  EXPECT_EQ(leaders[1].substr(0, leaders[1].rfind('|')), "VIRTUALFSNAME|/parent/child/|cleader");
  EXPECT_EQ(leaders[0].substr(leaders[0].rfind('|') + 1), "1") << "the parent is closed: active";
  // The child is a member of the parent's group.
  const std::vector<std::string> links = Rows(
      "SELECT p.ll || '>' || c.ll FROM groups g JOIN objects p ON p.id = g.leader JOIN objects c ON c.id = g.member");
  EXPECT_EQ(links, std::vector<std::string>{"pleader>cleader"});
}

TEST_F(EnumList, AVirtualFileSpaceNameIsUsedForTheLeaders) {
  Result r = inst_->Run({"backup", "enumlist", "-virtualfsname=/vfs", "-password=secret1"},
                        "/p\np\n/p/c\nc\n0\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  srv_->stop();
  const std::vector<std::string> leaders = Leaders();
  ASSERT_EQ(leaders.size(), 2u);
  EXPECT_EQ(leaders[0].substr(0, leaders[0].find('|')), "/vfs");
}

struct BadInput {
  const char* name;
  std::string input;
  unsigned msg;         // the message that says why
  size_t leaders;       // made before the input went wrong
};

TEST_F(EnumList, InputThatEndsOrIsTooLongStopsTheCommand) {
  const BadInput rows[] = {
      {"NoInputAtAll", "", 1611, 0},
      {"EndsAfterTheParent", "/p\npl\n", 1611, 0},
      {"EndsInTheEntryList", "/p\npl\n/p/c\ncl\n/data\n", 1611, 2},
      {"AParentNameOverALine", "/p\n" + std::string(1500, 'x') + "\n/p/c\ncl\n0\n", 1610, 0},
      {"AnAnswerOfExactlyALine", "/p\n" + std::string(1024, 'y') + "\n", 1610, 0},
  };
  for (const BadInput& b : rows) {
    Result r = inst_->Run({"backup", "enumlist", "-password=secret1"}, b.input);
    EXPECT_EQ(r.code, 12) << b.name << r.out << r.err;  // the program's answer to a failed command
    const std::string m = b.msg == 1610 ? Msg(1610, 1023) : Msg(1611, "");
    EXPECT_NE((r.out + r.err).find(m.substr(0, 30)), std::string::npos) << b.name << r.out << r.err;
  }
  srv_->stop();
  // Only the run that ended in its entry list made leaders.
  EXPECT_EQ(Leaders().size(), 2u);
}

TEST_F(EnumList, AnAnswerOfOneLineLessThanTheLimitIsTakenWhole) {
  // 1,023 characters and the newline fill the line: the name reaches the leader's
  // creation whole, which refuses a name of that length, and the program says so.
  const std::string name(1023, 'z');
  Result r = inst_->Run({"backup", "enumlist", "-password=secret1"}, "/p\n" + name + "\n/p/c\nc\n0\n");
  EXPECT_EQ(r.code, 12) << r.err;
  EXPECT_NE(r.out.find("baCreateGroupLeader() for parent returned rc=119"), std::string::npos) << r.err;
  EXPECT_NE(testReadFile(tmp_->file("inst/zorerror.log")).find("(hl=3 ll=1023)"), std::string::npos);
  EXPECT_EQ(r.out.find("Enter path name"), std::string::npos) << "the command stopped at the failed step";
}

}  // namespace
}  // namespace zorctest
