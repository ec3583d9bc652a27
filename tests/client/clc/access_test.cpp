// SET, QUERY and DELETE ACCESS helpers and SET PASSWORD's other-server form: the rule
// texts freed, the refusals of the operands before any store is touched.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/clc/zrcaccess.h"
#include "client/clc/zrctop.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/pswdsess.h"
#include "clc_fixture.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"

namespace {

using clctest::Shell;
using testcat::Msg;

TEST(AccessRule, FreeingARuleClearsEveryTextThatIsSetAndToleratesNull) {
  accessRule r{StrDup("NODE2"), nullptr, StrDup("/home/*"), 1, 2, 11};
  freeTheRule(&r);
  EXPECT_EQ(r.node, nullptr);
  EXPECT_EQ(r.owner, nullptr);
  EXPECT_EQ(r.path, nullptr);
  EXPECT_EQ(r.ruleId, 1u) << "only the texts change";
  freeTheRule(&r);  // twice: nothing left to free
  freeTheRule(nullptr);
}

TEST(AccessRule, VirtualMachineRulesAreNotSupportedHere) {
  EXPECT_EQ(apiSetAccess(nullptr, 11, "NODE2", "", "/vm/*"), RC_NOT_SUPPORTED);
}

class AccessExit : public Shell {};

TEST_F(AccessExit, EndsWithTheOperationEndedMessageReturnsItsCodeAndFreesTheRules) {
  std::vector<accessRule> rules{{StrDup("N"), StrDup("O"), StrDup("/p"), 1, 2, 11}};
  int rc = -1;
  const std::string out = captured([&] { rc = PrintAccessExit(0, &rules, nullptr, 1); });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(rules.empty());
  EXPECT_NE(out.find("Delete Access"), std::string::npos) << out;
}

class LogonInfo : public Shell {};

TEST_F(LogonInfo, RefusedOperandsEndBeforeThePasswordStore) {
  const std::string n64(64, 'N'), n65(65, 'N'), p65(65, 'p');
  struct Row {
    const char* name;
    std::vector<std::string> ops;
    int rc;
  } rows[] = {
      {"one operand", {"SRV"}, -1},
      {"four operands", {"SRV", "USER", "PW", "X"}, -1},
      {"an empty server name", {"", "USER", "PW"}, -1},
      {"a server name of 65 characters", {n65, "USER", "PW"}, -1},
      {"an empty user name", {"SRV", "", "PW"}, -1},
      {"a user name of 65 characters", {n64, n65, "PW"}, -1},
      {"a password of 65 characters", {n64, n64, p65}, RC_TTY_READ_FAILED},
  };
  for (Row& r : rows) {
    std::vector<char*> argv;
    for (std::string& o : r.ops) argv.push_back(o.data());
    int rc = 0;
    const std::string out =
        captured([&] { rc = SetLogonInfo(argv.data(), static_cast<int>(argv.size()), &sess_, 1); });
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(out.find(p65), std::string::npos) << r.name << ": the password is never shown";
  }
}

TEST_F(LogonInfo, APasswordThatCannotBeReadEndsWith173) {
  std::string server = "srv", user = "user";
  char* argv[] = {server.data(), user.data()};
  int rc = 0;
  // Standard input is a file, not a terminal: the password cannot be read without echo.
  const std::string out = capturedWithInput("secret\nsecret\n", [&] { rc = SetLogonInfo(argv, 2, &sess_, 1); });
  EXPECT_EQ(rc, RC_TTY_READ_FAILED) << out;
  EXPECT_NE(out.find("user@srv"), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << "no answer is echoed: " << out;
}

// SET PASSWORD with a password kind in the control block stores another server's logon
// under the store's kind for it; a kind without one stores nothing.
class OtherLogon : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    char tmpl[] = "/tmp/zorlogonXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    saved_ = pwFile;
    pwFile = new psPasswordFile((dir_ + "/KVT.PWD").c_str());
  }
  void TearDown() override {
    zorcCB.operands = nullptr;
    zorcCB.opCount = 0;
    zorcCB.passwordKind = 0;
    delete pwFile;
    pwFile = saved_;
    unlink((dir_ + "/KVT.PWD").c_str());
    rmdir(dir_.c_str());
    Shell::TearDown();
  }
  int setPassword(int passwordKind, std::vector<std::string> ops) {
    ops_ = std::move(ops);
    argv_.clear();
    for (std::string& o : ops_) argv_.push_back(o.data());
    argv_.push_back(nullptr);
    zorcCB.subCmd = SUB_PASSWORD;
    zorcCB.operands = argv_.data();
    zorcCB.opCount = static_cast<int>(ops_.size());
    zorcCB.passwordKind = passwordKind;
    int rc = 0;
    out_ = captured([&] { rc = ZrcSetTop(); });
    return rc;
  }
  std::string stored(const char* server, const char* user, char kind) {
    std::string s = server, u = user;
    char pw[PSWD_BUF] = {};
    return pswdFGetOtherPswd(&sess_, &s[0], &u[0], pw, kind) == 0 ? std::string(pw) : std::string("(none)");
  }
  std::string dir_, out_;
  std::vector<std::string> ops_;
  std::vector<char*> argv_;
  PasswordFile* saved_ = nullptr;
};

TEST_F(OtherLogon, EachPasswordKindStoresUnderItsKind) {
  const struct {
    int passwordKind;
    char kind;
  } rows[] = {{1, 3}, {3, 5}, {4, 8}, {5, 9}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.passwordKind);
    const std::string pw = "pw" + std::to_string(r.passwordKind);
    EXPECT_EQ(setPassword(r.passwordKind, {"srv1", "user1", pw}), 0) << out_;
    EXPECT_NE(out_.find(Msg(302)), std::string::npos) << out_;
    EXPECT_EQ(out_.find(pw), std::string::npos) << "the password is never shown";
    EXPECT_EQ(stored("SRV1", "user1", r.kind), pw) << "under the upper-cased name";
  }
}

TEST_F(OtherLogon, KindTwoIsNotSupportedAndStoresNothing) {
  EXPECT_EQ(setPassword(2, {"srv1", "user1", "pw2"}), RC_NOT_AVAILABLE);
  for (char kind : {3, 4, 5, 8, 9}) EXPECT_EQ(stored("SRV1", "user1", kind), "(none)") << int(kind);
  EXPECT_EQ(setPassword(1, {"srv1"}), -1) << "the other-server form's operands";
  EXPECT_EQ(stored("SRV1", "user1", 3), "(none)");
}

class VmAccess : public Shell {};

// The VM and vApp forms each reach their own call; neither is supported here, and the
// code's message says so.
TEST_F(VmAccess, EachFormReachesItsCallAndSaysWhatItGot) {
  struct Row {
    const char* name;
    int accessType;
    const char* owner;
    std::string said;
  } rows[] = {{"a VM rule", 1, "*", Msg(ZccRCMap::ccMap(RC_NOT_SUPPORTED))},
              {"a vApp rule", 2, "ORG1", Msg(ZccRCMap::ccMap(RC_NOT_SUPPORTED))}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int rc = 0;
    const std::string out = captured([&] { rc = SetAccessVirtual(&sess_, r.accessType, 11, "NODE2", r.owner, "/vm/*"); });
    EXPECT_EQ(rc, RC_NOT_SUPPORTED);
    EXPECT_NE(out.find(r.said), std::string::npos) << out;
    EXPECT_EQ(out.find(Msg(1148, "Set Access")), std::string::npos) << out;
  }
}

}  // namespace
