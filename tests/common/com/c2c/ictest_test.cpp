// The inter-client test driver with scripted standard input against the scripted agent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include "agent_util.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/ictest.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"

using namespace c2ctest;

namespace {

int nodePw(Sess_o* s) {
  s->sessSetPassword("nodepw");
  return 0;
}

class TestDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    sessInstallSessionObject();
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
    caller_ = std::make_unique<SessionObject>(&opts_, 1);
    caller_->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
    caller_->getPassword = nodePw;
    char tmpl[] = "/tmp/ictestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    trClearTestFlags();
    caller_.reset();
    sessGlobalDestroy();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Runs the driver with the given input; its output.
  std::string run(const std::string& input, int* rc) {
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    *rc = icTestShowCmd(caller_.get(), in, out);
    fclose(out);
    fclose(in);
    std::string s(buf, len);
    free(buf);
    return s;
  }
  std::string settings(const std::string& text, mode_t mode) {
    std::string path = dir_ + "/driver.cfg";
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    chmod(path.c_str(), mode);
    return path;
  }
  static std::string head(const std::string& port, const std::string& multi = "MULTI1") {
    return "Inter-client communication test driver.\n\n"
           "Enter remote node name     : Enter multi-node name      : Enter remote TCP/IP address: "
           "Enter remote TCP/IP port   : \n"
           "Establishing communication with file system agent: \n"
           "   local node     : NODE1\n"
           "   remote node    : REMOTE1\n"
           "   multi-node     : " + multi + "\n"
           "   TCP/IP address : 127.0.0.1\n"
           "   TCP/IP port    : " + port + "\n";
  }
  clientOptions opts_;
  std::unique_ptr<SessionObject> caller_;
  std::string dir_;
};

const char kMenu[] = "Test menu:\n  1  Ping the remote agent\n  0  End\nChoice: ";

TEST_F(TestDriver, OpensPingsAndEndsTheSession) {
  Agent a(Script{});
  std::string port = std::to_string(a.acceptorPort());
  int rc = -1;
  std::string out = run("REMOTE1\nMULTI1\n127.0.0.1\n" + port + "\n1\n0\n", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(out, head(port) + "Session has been established with remote node!\n\n" + kMenu + "diPing sent, rc 0\n" +
                     kMenu + "Terminate test driver.\n");
  EXPECT_EQ(a.seen().signOnId, "NODE1");
  EXPECT_EQ(a.seen().identifyMulti, "MULTI1");
  EXPECT_EQ(View{a.recv()}.code(), kPing);
  EXPECT_EQ(View{a.recv()}.code(), kDisconnect);
}

TEST_F(TestDriver, OverlongAnswerIsCutAndDoesNotAnswerTheNextPrompt) {
  Agent a(Script{});
  std::string port = std::to_string(a.acceptorPort());
  int rc = -1;
  std::string longMulti(70, 'M');
  std::string out = run("REMOTE1\n" + longMulti + "\n127.0.0.1\n" + port + "\n", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(a.seen().identifyMulti, std::string(63, 'M'));
  EXPECT_EQ(out, head(port, std::string(63, 'M')) + "Session has been established with remote node!\n\n" + kMenu +
                     "Terminate test driver.\n");
}

TEST_F(TestDriver, FailedSessionPrintsItsCode) {
  Script s;
  s.serverName = "OTHER";
  Agent a(s);
  std::string port = std::to_string(a.acceptorPort());
  int rc = -1;
  std::string out = run("REMOTE1\nMULTI1\n127.0.0.1\n" + port + "\n", &rc);
  EXPECT_EQ(rc, 5854);
  EXPECT_EQ(out, head(port) + "C2CInitSession() returned rc 5854\n");
}

TEST_F(TestDriver, AdministratorFromAnOwnerOnlySettingsFile) {
  Script s;
  s.password = "adminpw";
  Agent a(s);
  std::string path = settings("# test driver\nADMINID admin1\nADMINPASSWORD adminpw\n", 0600);
  ASSERT_EQ(trProcTestFlags(("PROXYADMINAUTH:\"" + path + "\"").c_str()), 0);
  std::string port = std::to_string(a.acceptorPort());
  int rc = -1;
  run("REMOTE1\nMULTI1\n127.0.0.1\n" + port + "\n0\n", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(a.seen().signOnId, "admin1");
  EXPECT_TRUE(a.seen().userSlot);
}

struct BadSettings {
  const char* name;
  const char* text;
  mode_t mode;
  int rc;
  const char* says;
};

class TestDriverSettings : public TestDriver, public ::testing::WithParamInterface<BadSettings> {};

// No session is opened (no agent listens): the driver stops before its prompts.
TEST_P(TestDriverSettings, RefusedWithAMessage) {
  std::string path = settings(GetParam().text, GetParam().mode);
  ASSERT_EQ(trProcTestFlags(("PROXYADMINAUTH:\"" + path + "\"").c_str()), 0);
  int rc = -1;
  std::string out = run("REMOTE1\n", &rc);
  EXPECT_EQ(rc, GetParam().rc);
  EXPECT_NE(out.find(GetParam().says), std::string::npos) << out;
  EXPECT_EQ(out.find("Enter remote node name"), std::string::npos) << out;
}

const BadSettings kBadSettings[] = {
    {"GroupReadable", "ADMINID a\nADMINPASSWORD p\n", 0640, 5, "only its owner can read"},
    {"OthersReadable", "ADMINID a\nADMINPASSWORD p\n", 0604, 5, "only its owner can read"},
    {"PasswordMissing", "ADMINID a\n", 0600, 136, "needs the settings ADMINID and ADMINPASSWORD"},
    {"IdTooLong", "ADMINID aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nADMINPASSWORD p\n", 0600,
     136, "a value is too long"},
};
INSTANTIATE_TEST_SUITE_P(Files, TestDriverSettings, ::testing::ValuesIn(kBadSettings),
                         [](const ::testing::TestParamInfo<BadSettings>& i) { return std::string(i.param.name); });

TEST_F(TestDriver, SettingsFileMissingOrNotNamed) {
  ASSERT_EQ(trProcTestFlags(("PROXYADMINAUTH:\"" + dir_ + "/none.cfg\"").c_str()), 0);
  int rc = -1;
  EXPECT_NE(run("", &rc).find("cannot be opened"), std::string::npos);
  EXPECT_EQ(rc, 2);
  trClearTestFlags();
  ASSERT_EQ(trProcTestFlags("PROXYADMINAUTH"), 0);
  EXPECT_NE(run("", &rc).find("names no settings file"), std::string::npos);
  EXPECT_EQ(rc, 109);
}

}  // namespace

namespace {

struct SettingsText {
  const char* name;
  const char* text;
  int rc;
  const char* id;
  const char* pw;
  int tooLong;
};

class SettingsParse : public ::testing::TestWithParam<SettingsText> {};

TEST_P(SettingsParse, Reads) {
  const SettingsText& t = GetParam();
  char id[64] = "none", pw[65] = "none";
  int tooLong = -1;
  EXPECT_EQ(icParseTestSettings(t.text, strlen(t.text), id, sizeof id, pw, sizeof pw, &tooLong), t.rc);
  EXPECT_EQ(tooLong, t.tooLong);
  if (t.rc == 0) {
    EXPECT_STREQ(id, t.id);
    EXPECT_STREQ(pw, t.pw);
  }
}

const SettingsText kSettingsTexts[] = {
    {"Plain", "ADMINID admin1\nADMINPASSWORD secret\n", 0, "admin1", "secret", 0},
    {"CommentsCaseTabsAndCrLf", "# driver\r\n  adminid\tadm \r\n\r\nADMINPASSWORD  pw pw\r\n", 0, "adm", "pw pw", 0},
    {"LastLineWithoutEnd", "ADMINPASSWORD\nADMINID a\nADMINPASSWORD b", 0, "a", "b", 0},
    {"IdMissing", "ADMINPASSWORD b\n", 136, "", "", 0},
    {"PasswordOfSixtyFiveIsTooLong",
     "ADMINID a\nADMINPASSWORD 12345678901234567890123456789012345678901234567890123456789012345\n", 136, "", "", 1},
    {"UnknownSettingIgnored", "ADMINID a\nOTHER x\nADMINPASSWORD b\n", 0, "a", "b", 0},
};
INSTANTIATE_TEST_SUITE_P(Texts, SettingsParse, ::testing::ValuesIn(kSettingsTexts),
                         [](const ::testing::TestParamInfo<SettingsText>& i) { return std::string(i.param.name); });

}  // namespace
