// The agent's readers of what its caller and the system hand it: the argument vector and
// the text of the system options file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/fio/fiorec.h"
#include "common/opt/cllogin.h"
#include "trusted-agent/tca.h"

namespace {

struct SysRow {
  const char* name;
  std::string text;
  const char* server;
  bool ok;
  std::string dir;
};

tcaSysOptions parse(const std::string& text, const char* server, bool* ok) {
  std::string copy = text;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  tcaSysOptions out{};
  *ok = tcaParseSysOptions(f, server, &out);
  fclose(f);
  return out;
}

class SysText : public ::testing::TestWithParam<SysRow> {};

TEST_P(SysText, PasswordFolder) {
  const SysRow& r = GetParam();
  bool ok = false;
  tcaSysOptions o = parse(r.text, r.server, &ok);
  EXPECT_EQ(ok, r.ok);
  if (r.ok) {
    EXPECT_EQ(std::string(o.passwordDir), r.dir);
  }
  EXPECT_TRUE(o.userAllowed);  // the tests run as root: every caller is admitted
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SysText,
    ::testing::Values(
        SysRow{"Defaults", "", "SRV1", true, "/etc/vorn/"},
        SysRow{"OwnStanzaOnly", "SERVERNAME other\nPASSWORDDIR /a/\nSERVERNAME srv1\n  PASSWORDDIR /b\n", "SRV1",
               true, "/b/"},
        SysRow{"QuotedValue", "SE SRV1\nPASSWORDDIR \"/with blank/\"\n", "SRV1", true, "/with blank/"},
        // The tail of a comment line longer than any line buffer is still the comment.
        SysRow{"LongCommentLine", "* " + std::string(2045, 'x') + " PASSWORDDIR /tmp/not/\n", "SRV1", true,
               "/etc/vorn/"},
        SysRow{"LongValueLineWhole", "PASSWORDDIR /" + std::string(1000, 'd') + "\n", "SRV1", true,
               "/" + std::string(1000, 'd') + "/"},
        SysRow{"FolderThatFitsExactly", "PASSWORDDIR /" + std::string(1097, 'e') + "\n", "SRV1", true,
               "/" + std::string(1097, 'e') + "/"},
        // A folder name that would be cut short names another folder: the file is not used.
        SysRow{"FolderTooLong", "PASSWORDDIR /" + std::string(1098, 'e') + "\n", "SRV1", false, ""}),
    [](const auto& i) { return std::string(i.param.name); });

struct ArgRow {
  const char* name;
  std::vector<std::string> change;  // "N=value" replaces argument N
  bool numbersOk;
  int inFd = 0, outFd = 0, close0 = 0, close1 = 0, crypto = 0;
};

std::vector<std::string> clientVector() {
  return {"zortca", "0", ZOR_TCA_ALERT_STRING, "5", "6", "7", "8", "en_US", "/opt/c", "A", "NODE1", "SRV1",
          "/etc/vorn/KVT.PWD", "Jan  1 2024", "00:00:00", "\x01", "1", "0", "2"};
}

tcaArgs read(std::vector<std::string> v) {
  std::vector<char*> argv;
  for (std::string& s : v) argv.push_back(s.data());
  argv.push_back(nullptr);
  tcaArgs a;
  tcaReadArgs(static_cast<int>(v.size()), argv.data(), &a);
  return a;
}

class ArgVector : public ::testing::TestWithParam<ArgRow> {};

TEST_P(ArgVector, Numbers) {
  const ArgRow& r = GetParam();
  std::vector<std::string> v = clientVector();
  for (const std::string& c : r.change) v[std::stoul(c.substr(0, c.find('=')))] = c.substr(c.find('=') + 1);
  tcaArgs a = read(v);
  ASSERT_TRUE(a.complete);
  EXPECT_EQ(a.numbersOk, r.numbersOk);
  if (!r.numbersOk) return;
  EXPECT_EQ(a.inFd, r.inFd);
  EXPECT_EQ(a.outFd, r.outFd);
  EXPECT_EQ(a.closeFd[0], r.close0);
  EXPECT_EQ(a.closeFd[1], r.close1);
  EXPECT_EQ(a.cryptoType, r.crypto);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArgVector,
    ::testing::Values(ArgRow{"AsTheClientSends", {}, true, 5, 8, 6, 7, 2},
                      ArgRow{"ClientEndEqualToAUsedOneIsNotClosed", {"4=5", "5=8"}, true, 5, 8, -1, -1, 2},
                      ArgRow{"StandardDescriptorsAreNotClosed", {"4=2", "5=0"}, true, 5, 8, -1, -1, 2},
                      ArgRow{"TextAfterADescriptor", {"3=5x"}, false},
                      // 4294967301 would be 5 as an int: the descriptor the agent reads from.
                      ArgRow{"DescriptorBeyondInt", {"4=4294967301"}, false},
                      ArgRow{"SameDescriptorTwice", {"6=5"}, false},
                      ArgRow{"DescriptorBelowThree", {"3=2"}, false},
                      ArgRow{"EmptyCipher", {"18="}, false},
                      ArgRow{"CipherOutOfRange", {"18=256"}, false},
                      ArgRow{"HighestCipher", {"18=255"}, true, 5, 8, 6, 7, 255}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ArgVectorTexts, FieldsPointIntoTheVector) {
  std::vector<std::string> v = clientVector();
  std::vector<char*> argv;
  for (std::string& s : v) argv.push_back(s.data());
  tcaArgs a;
  tcaReadArgs(static_cast<int>(v.size()), argv.data(), &a);
  EXPECT_TRUE(a.alerted);
  EXPECT_FALSE(a.debugStop);
  EXPECT_TRUE(a.traceExit);
  EXPECT_FALSE(a.setCluster);
  EXPECT_EQ(a.request, 'A');
  EXPECT_EQ(a.nodeName, argv[10]);
  EXPECT_EQ(a.serverName, argv[11]);
  EXPECT_EQ(a.passwordFile, argv[12]);
  EXPECT_EQ(a.clientType, 1);
  // Without the alert text nothing else is taken; a short vector is incomplete.
  v[2] = "not the alert";
  argv[2] = v[2].data();
  tcaReadArgs(static_cast<int>(v.size()), argv.data(), &a);
  EXPECT_FALSE(a.alerted);
  EXPECT_FALSE(a.complete);
  EXPECT_EQ(a.nodeName, nullptr);
  v = clientVector();
  argv.clear();
  for (std::string& s : v) argv.push_back(s.data());
  tcaReadArgs(10, argv.data(), &a);
  EXPECT_TRUE(a.alerted);
  EXPECT_FALSE(a.complete);
}

}  // namespace

namespace {

// A caller with cluster support: the file layer is set up and probed before the node flag
// is set, so the flag is not lost to a later set-up.
TEST(ClusterCaller, FileLayerSetUpProbedAndMarked) {
  fileSybsystemInfo_t* info = getFileSubsystemInfoHandle();
  std::memset(info, 0, sizeof *info);
  tcaSetUpClusterNode(3);
  EXPECT_EQ(info->initialised, 1);
  EXPECT_EQ(info->clusterProbeDone, 1);
  EXPECT_EQ(IsClusterNode(), 3);
}

}  // namespace

namespace {

// The agent signs on to no server: the sign-on hook answers 0 and asks nobody.
TEST(LoginHook, AnswersWithoutAsking) {
  char node[65] = "NODE1";
  char pw[65] = "";
  loginStruct_t r{};
  r.pswd.nodeName = node;
  r.pswd.password = pw;
  r.pswd.passwordMax = sizeof pw;
  EXPECT_EQ(gsLoginCallback(LOGIN_PASSWORD, &r), 0);
  EXPECT_STREQ(pw, "");
  EXPECT_EQ(gsLoginCallback(LOGIN_PASSWORD, nullptr), 0);
}

}  // namespace
