// Password dialogs and maintenance against scripted sign-on results: what is sent, what the
// session and the password file keep, which dialogs and notices the user sees.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>

#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/sesspswd.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "ctlsess.h"
#include "tests/common/test_files.h"

namespace {

class Pswd : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.reset();
    ASSERT_EQ(sessGlobalInit(), 0);
    strcpy(opts_.nodeName, "NODE1");
    strcpy(opts_.serverName, "SRV");
    s_ = new CtlSess(&opts_);
    ASSERT_TRUE(s_->constructed());
  }
  void TearDown() override {
    SessionObject* s = s_;
    SessionObject::release(s);
    delete_PasswordFile(pwFile);
    TEST_PASSWORD_GEN_UTILITY.on = 0;
    TEST_PASSWORD_GEN_UTILITY.text = nullptr;
    sessGlobalDestroy();
  }
  // A password file of the test's own in its temporary folder.
  void usePasswordFile(const std::string& name = "/KVT.PWD") {
    delete_PasswordFile(pwFile);
    void* mem = zorCalloc(1, sizeof(psPasswordFile), __FILE_NAME__, __LINE__);
    pwFile = new (mem) psPasswordFile((dir_.path() + name).c_str());
    opts_.passwordAccess = 1;
  }
  std::string stored() {
    char* pw = nullptr;
    char node[65] = "";
    if (const char* n = s_->sessGetString(SESS_ATTR_AUTH_NODE)) snprintf(node, sizeof node, "%s", n);
    int rc = pwFile->getPassword(PSWD_NODE, pw, nullptr, node, "SRV", nullptr, false);
    std::string out = rc == 0 && pw ? pw : "<none>";
    PasswordFile::secureFree(pw, PSWD_BUF);
    return out;
  }
  // Makes the generator fail as a broken generator program would.
  void failingGenerator() {
    static char cmd[] = "true";
    TEST_PASSWORD_GEN_UTILITY.on = 1;
    TEST_PASSWORD_GEN_UTILITY.text = cmd;
  }
  TestTempDir dir_{"sesspswd"};
  clientOptions opts_;
  CtlSess* s_ = nullptr;
};

std::string lastUpdate() {
  for (auto it = fake.log.rbegin(); it != fake.log.rend(); ++it)
    if (it->rfind("upd", 0) == 0) return *it;
  return "";
}

// ---- Expiring -------------------------------------------------------------------

TEST_F(Pswd, ExpiringWithGenerateSendsAndStoresANewPassword) {
  usePasswordFile();
  s_->sessSetPassword("OLDPW");
  ASSERT_EQ(PasswordExpiring(s_), 0);
  std::string upd = lastUpdate();
  ASSERT_EQ(upd.rfind("upd:", 0), 0u) << upd;  // without the old verifier
  std::string sent = upd.substr(4);
  EXPECT_EQ(sent.size(), 63u);
  EXPECT_STREQ(s_->sessGetPassword(), sent.c_str());
  EXPECT_EQ(stored(), sent);
}

TEST_F(Pswd, ExpiringWithGenerateKeepsThePasswordWhenGenerationFails) {
  usePasswordFile();
  ASSERT_EQ(pwFile->setPassword(PSWD_NODE, "OLDPW", const_cast<char*>(""), "SRV", nullptr), 0);
  s_->sessSetPassword("OLDPW");
  failingGenerator();
  EXPECT_NE(PasswordExpiring(s_), 0);
  EXPECT_EQ(lastUpdate(), "");  // nothing sent
  EXPECT_STREQ(s_->sessGetPassword(), "OLDPW");
  EXPECT_EQ(stored(), "OLDPW");
}

TEST_F(Pswd, ExpiringWithGenerateReturnsTheUpdateFailure) {
  usePasswordFile();
  s_->sessSetPassword("OLDPW");
  fake.updRcs = {259};
  EXPECT_EQ(PasswordExpiring(s_), 259);
  EXPECT_STREQ(s_->sessGetPassword(), "OLDPW");
  EXPECT_EQ(stored(), "<none>");
}

struct DaysRow {
  const char* name;
  uint8_t who;
  uint16_t user, node, shown;
};

class PswdDays : public Pswd, public ::testing::WithParamInterface<DaysRow> {};

TEST_P(PswdDays, ExpiringWithPromptWarnsWithTheDaysLeft) {
  const DaysRow& r = GetParam();
  s_->sessSetUint8(SESS_ATTR_AUTH_WHO, r.who);
  s_->sessSetUint16(SESS_ATTR_DAYS_TIL_EXP_USERID, r.user);
  s_->sessSetUint16(SESS_ATTR_DAYS_TIL_EXP_NODE, r.node);
  EXPECT_EQ(PasswordExpiring(s_), 0);
  ASSERT_EQ(fake.days.size(), 1u);
  EXPECT_EQ(fake.days[0], r.shown);
  EXPECT_EQ(lastUpdate(), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, PswdDays,
                         ::testing::Values(DaysRow{"NodeOnly", 1, 4, 9, 9}, DaysRow{"UserOnly", 2, 4, 9, 4},
                                           DaysRow{"BothTheSmaller", 3, 7, 5, 5},
                                           DaysRow{"BothUserZero", 3, 0, 5, 5}, DaysRow{"BothNodeZero", 3, 6, 0, 6},
                                           DaysRow{"NobodyAuthenticated", 0, 6, 5, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Expired, generated ------------------------------------------------------------

TEST_F(Pswd, ExpiredGenerateUpdatesUnderTheLockAndStores) {
  usePasswordFile();
  ASSERT_EQ(pwFile->setPassword(PSWD_NODE, "OLDPW", const_cast<char*>(""), "SRV", nullptr), 0);
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  ASSERT_EQ(PasswordExpiredGenerate(s_), 0);
  ASSERT_EQ(fake.typeAtUpdate.size(), 1u);
  EXPECT_EQ(fake.typeAtUpdate[0], 3);  // a node-update session
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_TYPE), 4);  // restored
  std::string upd = lastUpdate();
  ASSERT_EQ(upd.rfind("updold:", 0), 0u) << upd;
  EXPECT_EQ(stored(), upd.substr(7));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/kvtpswd.lck"));
  // The lock was released: this process can take it at once.
  int fd = open((dir_.path() + "/kvtpswd.lck").c_str(), O_RDWR);
  struct flock fl{};
  fl.l_type = F_WRLCK;
  EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0);
  close(fd);
}

// A lock file that cannot be made: the update goes on without the lock.
TEST_F(Pswd, ExpiredGenerateWithoutALockFileGoesOnUnlocked) {
  usePasswordFile("/missing/dir/KVT.PWD");
  s_->sessSetPassword("OLDPW");
  PasswordExpiredGenerate(s_);  // the new password cannot be stored there
  EXPECT_EQ(lastUpdate().rfind("updold:", 0), 0u) << lastUpdate();
  EXPECT_EQ(countOf("open"), 1);
}

// A lock another process holds: after its retries the update goes on without it.
TEST_F(Pswd, ExpiredGenerateGoesOnUnlockedAfterABusyLock) {
  usePasswordFile();
  ASSERT_EQ(pwFile->setPassword(PSWD_NODE, "OLDPW", const_cast<char*>(""), "SRV", nullptr), 0);
  std::string lockName = dir_.path() + "/kvtpswd.lck";
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(lockName.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fcntl(fd, F_SETLK, &fl);
    (void)!write(pipefd[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  auto t0 = std::chrono::steady_clock::now();
  int rc = PasswordExpiredGenerate(s_);
  auto waited = std::chrono::steady_clock::now() - t0;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pipefd[0]);
  close(pipefd[1]);
  EXPECT_EQ(rc, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(PSWD_LOCK_RETRIES * PSWD_LOCK_WAIT_MS));
  std::string upd = lastUpdate();
  ASSERT_EQ(upd.rfind("updold:", 0), 0u) << upd;
  EXPECT_EQ(stored(), upd.substr(7));
}

TEST_F(Pswd, ExpiredGenerateOnAServerStartedSessionAuthenticatesInPlace) {
  usePasswordFile();
  ASSERT_EQ(pwFile->setPassword(PSWD_NODE, "OLDPW", const_cast<char*>(""), "SRV", nullptr), 0);
  s_->serverBits({40});
  s_->sessSetState(sSignedOn);
  s_->sessSetUint8(SESS_ATTR_PROMPTED, 1);
  ASSERT_EQ(PasswordExpiredGenerate(s_), 0);
  EXPECT_EQ(countOf("auth"), 1);
  EXPECT_EQ(countOf("open"), 0);
}

TEST_F(Pswd, ExpiredGenerateFailure6DropsTheStoredPassword) {
  usePasswordFile();
  ASSERT_EQ(pwFile->setPassword(PSWD_NODE, "OLDPW", const_cast<char*>(""), "SRV", nullptr), 0);
  fake.updRcs = {6};
  EXPECT_EQ(PasswordExpiredGenerate(s_), 6);
  EXPECT_STREQ(s_->sessGetPassword(), "");
  EXPECT_EQ(stored(), "<none>");
}

// ---- Expired, by the user ------------------------------------------------------------

TEST_F(Pswd, ExpiredPromptUpdatesOnANodeSessionAndRestoresIt) {
  s_->sessSetPassword("OLDPW");
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  s_->sessSetString(SESS_ATTR_NODENAME, "NODE1");
  ASSERT_EQ(PasswordExpiredPrompt(s_), 0);
  ASSERT_EQ(fake.kinds.size(), 1u);
  EXPECT_EQ(fake.kinds[0], LOGIN_PSWD_EXPIRED);
  EXPECT_EQ(lastUpdate(), "updold:NEWPW1");
  EXPECT_EQ(fake.typeAtUpdate, std::vector<uint8_t>{3});
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_TYPE), 4);
  EXPECT_STREQ(s_->sessGetPassword(), "NEWPW1");
}

TEST_F(Pswd, ExpiredPromptUserIdState4SetsTheNodePasswordToo) {
  s_->serverBits({10});
  s_->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s_->sessSetString(SESS_ATTR_USERID, "ADMIN1");
  s_->sessSetString(SESS_ATTR_NODENAME, "NODE1");
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 4);
  s_->sessSetUint8(SESS_ATTR_AUTH_WHO, 2);
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  ASSERT_EQ(PasswordExpiredPrompt(s_), 0);
  EXPECT_EQ(fake.typeAtUpdate, (std::vector<uint8_t>{8, 3}));
  EXPECT_EQ(fake.nameAtUpdate, (std::vector<std::string>{"ADMIN1", "NODE1"}));
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_NODENAME), "NODE1");
  // The second update failing is dropped only when the server takes mixed-case passwords.
  fake.reset();
  fake.updRcs = {0, 137};
  EXPECT_EQ(PasswordExpiredPrompt(s_), 137);
  fake.reset();
  s_->serverBits({10, 51});
  fake.updRcs = {0, 137};
  EXPECT_EQ(PasswordExpiredPrompt(s_), 0);
}

TEST_F(Pswd, ExpiredPromptUnexpectedStateInUserIdModeGives131) {
  s_->serverBits({10});
  s_->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 1);
  EXPECT_EQ(PasswordExpiredPrompt(s_), 131);
  EXPECT_EQ(lastUpdate(), "");
}

struct ExpiredRow {
  const char* name;
  int updRc;
  int rc;
  uint16_t notice;
};

class PswdExpired : public Pswd, public ::testing::WithParamInterface<ExpiredRow> {};

TEST_P(PswdExpired, PromptResultsBecomeNoticesAndCodes) {
  const ExpiredRow& r = GetParam();
  fake.updRcs = {r.updRc};
  EXPECT_EQ(PasswordExpired(s_), r.rc);
  ASSERT_FALSE(fake.notices.empty());
  EXPECT_EQ(fake.notices.back(), r.notice);
  if (r.rc == 0) {
    EXPECT_EQ(fake.log.back(), "negotiate");  // reopened after the change
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PswdExpired,
                         ::testing::Values(ExpiredRow{"Changed", 0, 0, LOGIN_NOTE_PSWD_CHANGED},
                                           ExpiredRow{"TooLong", 6, 137, LOGIN_NOTE_INVALID_PSWD},
                                           ExpiredRow{"Refused", 137, 137, LOGIN_NOTE_INVALID_PSWD},
                                           ExpiredRow{"RuleViolation", 260, 137, 260},
                                           ExpiredRow{"Other", 99, 99, LOGIN_NOTE_PSWD_CHG_FAILED}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Pswd, EveryLoginRequestCarriesTheSessionsContext) {
  int owner = 0;
  s_->loginContext = &owner;
  fake.updRcs = {0};
  EXPECT_EQ(PasswordExpired(s_), 0);  // the expired dialog, then the notice
  ASSERT_GE(fake.contexts.size(), 2u);
  for (void* c : fake.contexts) EXPECT_EQ(c, &owner);
}

TEST_F(Pswd, ExpiredOnTheMainServerStartedSessionReturns52) {
  s_->serverBits({40});
  s_->sessSetUint8(SESS_ATTR_PROMPTED, 1);
  EXPECT_EQ(PasswordExpired(s_), 52);
  EXPECT_EQ(countOf("negotiate"), 1);  // only the update's own sign-on
}

TEST_F(Pswd, ExpiredWithGenerateShowsNoNoticeOnFailure) {
  usePasswordFile();
  ASSERT_EQ(pwFile->setPassword(PSWD_NODE, "OLDPW", const_cast<char*>(""), "SRV", nullptr), 0);
  fake.updRcs = {6};
  EXPECT_EQ(PasswordExpired(s_), 6);
  EXPECT_TRUE(fake.notices.empty());
}

// ---- After an administrator's sign-on ---------------------------------------------------

class AdminSignOn : public Pswd {
 protected:
  void admin(const char* uid, uint8_t state) {
    s_->sessSetUint8(SESS_ATTR_AUTH_WHO, 2);
    s_->sessSetUint8(SESS_ATTR_USERID_STATE, state);
    s_->sessSetString(SESS_ATTR_USERID, uid);
    s_->sessSetPassword("ADMINPW");
  }
};

TEST_F(AdminSignOn, GeneratedNodePasswordIsSentLoggedAndStored) {
  usePasswordFile();
  admin("ADMIN1", 2);
  ASSERT_EQ(scSetPassword(s_), 0);
  std::string upd = lastUpdate();
  ASSERT_EQ(upd.rfind("upd:", 0), 0u) << upd;
  EXPECT_EQ(upd.size(), 4u + 63u);
  EXPECT_EQ(fake.events, std::vector<unsigned>{14083});
  EXPECT_EQ(stored(), upd.substr(4));
  EXPECT_STREQ(s_->sessGetPassword(), "ADMINPW");  // the administrator's stays in the session
}

TEST_F(AdminSignOn, SameNameResetsTheNodePasswordToTheAdministrators) {
  usePasswordFile();
  admin("NODE1", 3);
  ASSERT_EQ(scSetPassword(s_), 0);
  EXPECT_EQ(lastUpdate(), "upd:ADMINPW");
  EXPECT_EQ(stored(), "ADMINPW");
}

TEST_F(AdminSignOn, PromptFailureSendsNoEventAndSavesNothing) {
  opts_.passwordAccess = 0;
  admin("NODE1", 3);
  fake.updRcs = {137};
  EXPECT_EQ(scSetPassword(s_), 0);
  EXPECT_TRUE(fake.events.empty());
  EXPECT_EQ(s_->pswdSave, 0);
  EXPECT_STREQ(s_->sessGetPassword(), "ADMINPW");
}

TEST_F(AdminSignOn, GenerateRetriesOnlyResult6) {
  usePasswordFile();
  admin("ADMIN1", 2);
  fake.updRcs = {6, 6, 0};
  EXPECT_EQ(scSetPassword(s_), 0);
  EXPECT_EQ(fake.typeAtUpdate.size(), 3u);
  fake.reset();
  fake.updRcs = {6, 6, 6};
  EXPECT_EQ(scSetPassword(s_), 6);
  EXPECT_TRUE(fake.events.empty());
  fake.reset();
  fake.updRcs = {137};
  EXPECT_EQ(scSetPassword(s_), 137);
  EXPECT_EQ(fake.typeAtUpdate.size(), 1u);
}

TEST_F(AdminSignOn, NodeSignOnLeavesThePasswordAlone) {
  usePasswordFile();
  s_->sessSetUint8(SESS_ATTR_AUTH_WHO, 1);
  s_->sessSetUint8(SESS_ATTR_USERID_STATE, 1);
  EXPECT_EQ(scSetPassword(s_), 0);
  EXPECT_EQ(lastUpdate(), "");
  EXPECT_TRUE(fake.events.empty());
}

// ---- On request ------------------------------------------------------------------------

TEST_F(Pswd, NewPasswordTooLongGives6) {
  std::string longPw(64, 'x');
  EXPECT_EQ(NewPassword(s_, "old", longPw.c_str()), PSWD_RC_TOO_LONG);
  EXPECT_EQ(fake.notices, std::vector<uint16_t>{LOGIN_NOTE_INVALID_PSWD});
  EXPECT_EQ(lastUpdate(), "");
}

TEST_F(Pswd, NewPasswordChangesStoresAndLogsOnAgain) {
  usePasswordFile();
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  ASSERT_EQ(NewPassword(s_, "OLDPW", "NEWPW2"), 0);
  EXPECT_EQ(lastUpdate(), "updold:NEWPW2");
  EXPECT_EQ(fake.typeAtUpdate, std::vector<uint8_t>{3});
  EXPECT_EQ(stored(), "NEWPW2");
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_TYPE), 4);
  EXPECT_EQ(s_->sessGetState(), sSignedOn);  // logged on again
  EXPECT_NE(std::find(fake.notices.begin(), fake.notices.end(), LOGIN_NOTE_PSWD_CHANGED), fake.notices.end());
}

TEST_F(Pswd, NewPasswordFailureRestoresAndClears) {
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  fake.updRcs = {261};
  EXPECT_EQ(NewPassword(s_, "OLDPW", "NEWPW2"), 261);
  EXPECT_EQ(fake.notices.back(), 261);
  EXPECT_STREQ(s_->sessGetPassword(), "");
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_TYPE), 4);
}

TEST_F(Pswd, NewPasswordWithAnEmptyCurrentPasswordClearsIt) {
  s_->sessSetPassword("HELD");
  fake.onLogin = [](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_NEW_PASSWORD) {
      EXPECT_STREQ(r->newPswd.password, "");
      strcpy(r->newPswd.newPassword, "N3");
    }
    return 0;
  };
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  EXPECT_EQ(NewPassword(s_, "", nullptr), 0);
  EXPECT_EQ(lastUpdate(), "updold:N3");
}

// ---- Asking and registering --------------------------------------------------------------

TEST_F(Pswd, GetPasswordAsksOnlyWhenNoneIsHeld) {
  ASSERT_EQ(GetPassword(s_), 0);
  EXPECT_EQ(fake.kinds, std::vector<uint16_t>{LOGIN_PASSWORD});
  EXPECT_STREQ(s_->sessGetPassword(), "DLGPW");
  ASSERT_EQ(GetPassword(s_), 0);
  EXPECT_EQ(fake.kinds.size(), 1u);
  fake.dialogRc = 101;
  s_->sessClearPassword();
  EXPECT_EQ(GetPassword(s_), 101);
}

TEST_F(Pswd, OpenRegistrationRegistersAndReopens) {
  usePasswordFile();
  s_->sessSetUint8(SESS_ATTR_SESS_TYPE, 4);
  ASSERT_EQ(OpenRegistration(s_), 0);
  EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "openreg:DLGPW:contact text"), fake.log.end());
  EXPECT_EQ(fake.typeAtUpdate, std::vector<uint8_t>{2});
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SESS_TYPE), 4);
  EXPECT_EQ(stored(), "DLGPW");
  EXPECT_EQ(countOf("negotiate"), 2);
}

TEST_F(Pswd, OpenRegistrationFailures) {
  fake.openRegRc = 88;
  EXPECT_EQ(OpenRegistration(s_), 88);
  EXPECT_EQ(fake.notices.back(), LOGIN_NOTE_REG_FAILED);
  fake.reset();
  fake.dialogRc = 101;
  EXPECT_EQ(OpenRegistration(s_), 101);
  EXPECT_EQ(countOf("terminate"), 1);
}

}  // namespace
