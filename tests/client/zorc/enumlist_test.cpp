// BACKUP ENUMLIST: the dialogue on a pseudo-terminal builds the parent and the child
// group leader on the stand-in (the child in the parent's group), sends the files the
// entries name as members of the child and closes the parent; an entry whose folder
// cannot be read fails the command; input that ends early stops the command before it
// goes on with a wrong answer; an answer longer than a line is cut, its rest the next
// answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class EnumList : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tmp_ = std::make_unique<TestTempDir>("zorcenum");
    verbLog_ = tmp_->file("verbs.log");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "verb_log " + verbLog_ + "\n");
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
  // The members of the child leader cleader: "hl|ll".
  std::vector<std::string> Members() const {
    return Rows(
        "SELECT c.hl || '|' || c.ll FROM groups g JOIN objects p ON p.id = g.leader JOIN objects c ON c.id = "
        "g.member WHERE p.ll = 'cleader' ORDER BY c.hl, c.ll");
  }
  // Object inserts the server received.
  long Inserts() const {
    std::ifstream in(verbLog_);
    std::string line;
    long n = 0;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      unsigned session = 0, len = 0;
      std::string who, dir, code;
      if (!(s >> session >> who >> dir >> code >> len) || dir != "in") continue;
      const auto c = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
      if (c == VB_BackIns || c == VB_BackInsNorm || c == VB_BackInsNormEnhanced || c == VB_BackInsEnhanced) ++n;
    }
    return n;
  }
  // A folder of files to name in the entries: a.db, b.db, notes.txt and sub/c.db.
  std::string Folder() const {
    const std::string d = tmp_->file("mail");
    mkdir(d.c_str(), 0700);
    mkdir((d + "/sub").c_str(), 0700);
    for (const char* f : {"a.db", "b.db", "notes.txt", "sub/c.db"}) std::ofstream(d + "/" + f) << "data " << f << "\n";
    return d;
  }
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string verbLog_;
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
  const std::string folder = Folder();
  t.Type(folder + "\r");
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
      "SELECT p.ll || '>' || c.ll FROM groups g JOIN objects p ON p.id = g.leader JOIN objects c ON c.id = g.member "
      "ORDER BY p.id DESC, c.ll");
  EXPECT_EQ((std::vector<std::string>{"cleader>a.db", "cleader>b.db", "cleader>c.db", "pleader>cleader"}), links);
  // The matching files, the subfolder's too, went to the server under the child.
  EXPECT_EQ((std::vector<std::string>{folder + "/|a.db", folder + "/|b.db", folder + "/sub/|c.db"}), Members());
  EXPECT_EQ(Inserts(), 5) << "two leaders and three files";
}

// What the entries name is sent and counted; a folder that cannot be read is named,
// counted failed and fails the command, while the rest is still sent.
struct EntryRow {
  const char* name;
  const char* folder;   // under the test folder; "mail" is Folder()
  const char* pattern;
  const char* recursive;
  int code;             // the program's exit
  long inserts;         // leaders included
  const char* backedUp, *failed;  // the statistics; null: none shown (nothing went out)
};

TEST_F(EnumList, TheEntriesFilesAreSentAndCounted) {
  const EntryRow rows[] = {
      {"OneFolderNotRecursive", "mail", "*.db", "N", 0, 4, "2", "0"},
      {"NoMatch", "mail", "*.none", "Y", 0, 2, nullptr, nullptr},
      {"AFolderThatIsNotThere", "gone", "*", "Y", 4, 2, "0", "1"},
  };
  Folder();
  for (const EntryRow& e : rows) {
    SCOPED_TRACE(e.name);
    std::ofstream(verbLog_, std::ios::trunc).close();
    const std::string folder = tmp_->file(e.folder);
    Result r = inst_->Run({"backup", "enumlist", "-password=secret1"},
                          "/p\np\n/p/c\ncleader\n" + folder + "\n" + e.pattern + "\n" + e.recursive + "\n0\n");
    EXPECT_EQ(r.code, e.code) << r.out << r.err;
    EXPECT_EQ(Inserts(), e.inserts) << r.out;
    auto stat = [&](const std::string& label) {
      const size_t at = r.out.rfind(label);
      if (at == std::string::npos) return std::string("?");
      std::istringstream s(r.out.substr(at + label.size()));
      std::string v;
      s >> v;
      return v;
    };
    EXPECT_EQ(stat("Total number of objects backed up:"), e.backedUp ? e.backedUp : "?") << r.out;
    EXPECT_EQ(stat("Total number of objects failed:"), e.failed ? e.failed : "?") << r.out;
    if (e.code != 0) {
      EXPECT_NE((r.out + r.err).find(folder), std::string::npos) << "the folder is named" << r.out;
    }
  }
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

TEST_F(EnumList, InputThatEndsStopsTheCommand) {
  const BadInput rows[] = {
      {"NoInputAtAll", "", 1611, 0},
      {"EndsAfterTheParent", "/p\npl\n", 1611, 0},
      {"EndsInTheEntryList", "/p\npl\n/p/c\ncl\n/data\n", 1611, 2},
      // The rest of a line longer than an answer is the next answer.
      {"AnAnswerOfExactlyALine", "/p\n" + std::string(1024, 'y') + "\n", 1611, 0},
  };
  for (const BadInput& b : rows) {
    Result r = inst_->Run({"backup", "enumlist", "-password=secret1"}, b.input);
    EXPECT_EQ(r.code, 12) << b.name << r.out << r.err;  // the program's answer to a failed command
    const std::string m = Msg(b.msg, "");
    EXPECT_NE((r.out + r.err).find(m.substr(0, 30)), std::string::npos) << b.name << r.out << r.err;
  }
  srv_->stop();
  // Only the run that ended in its entry list made leaders.
  EXPECT_EQ(Leaders().size(), 2u);
}

// An answer is at most 1,023 characters: the name reaches the leader's creation at that
// length, which refuses it, and the program and the error log say so; a longer line's
// rest is the next answer.
TEST_F(EnumList, AnAnswerOfALineIsTakenWholeAndALongerOneIsCut) {
  for (const size_t given : {size_t{1023}, size_t{1500}}) {
    SCOPED_TRACE(given);
    const std::string log = tmp_->file("inst/zorerror.log");
    unlink(log.c_str());
    Result r = inst_->Run({"backup", "enumlist", "-password=secret1"},
                          "/p\n" + std::string(given, 'z') + "\n/p/c\nc\n0\n");
    EXPECT_EQ(r.code, 12) << r.out << r.err;
    EXPECT_NE(r.out.find("baCreateGroupLeader() for parent returned rc=119"), std::string::npos) << r.out;
    const std::string logged = testReadFile(log);
    EXPECT_NE(logged.find("baCreateGroupLeader() for parent returned rc=119"), std::string::npos) << logged;
    EXPECT_NE(logged.find("(hl=3 ll=1023)"), std::string::npos) << logged;
    EXPECT_EQ(r.out.find("Enter path name"), std::string::npos) << "the command stopped at the failed step";
  }
}

}  // namespace
}  // namespace zorctest
