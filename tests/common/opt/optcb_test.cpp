// The option callbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optcb.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/unx/pstcpwin.h"
#include "common/ut/testflag.h"
#include "opt_fixture.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/test_trace_file.h"

namespace {

using opttest::check;
using opttest::names;

class OptCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(o.usable());
    o.validMode = VM_ANY;
  }
  clientOptions o;
};

TEST_F(OptCallbacks, DomainNamesKeywordsAndRemovals) {
  ASSERT_EQ(check(o, "DOMAIN", "/home,/usr"), 0);
  EXPECT_EQ(names(o.domain), (std::vector<std::string>{"/home", "/usr"}));
  EXPECT_EQ(o.domainGiven, 1);
  EXPECT_EQ(o.allLocalDefault, 0);
  EXPECT_EQ(check(o, "DOMAIN", "-ALL-LOCAL"), 400);
  EXPECT_EQ(o.domainKeywords & 0x01, 0x01u) << "the keyword took effect before the failure";
  ASSERT_EQ(check(o, "DOMAIN", "ALL-LOC"), 0) << "not spelt out: a file-system name";
  EXPECT_EQ(names(o.domain).back(), "ALL-LOC");
  EXPECT_EQ(check(o, "DOMAIN", "SYSTEMOBJECT"), 400);
  EXPECT_EQ(check(o, "DOMAIN", "systemst"), 400);
  ASSERT_EQ(check(o, "DOMAIN", "-/tmp ALL-NFS"), 0);
  EXPECT_EQ(names(o.domainRemoved), (std::vector<std::string>{"/tmp"}));
  EXPECT_EQ(o.allNfs, 1);
  EXPECT_EQ(check(o, "DOMAIN", ""), 400) << "an empty value is refused before the callback";
  EXPECT_EQ(check(o, "DOMAIN", "\"/a b"), 402);
  ASSERT_EQ(check(o, "DOMAIN", "/home"), 0);
  EXPECT_EQ(names(o.domain).size(), 3u) << "a name added twice is held once";
}

// A list that fails part-way keeps the names read before the failing one.
TEST_F(OptCallbacks, ListFailingPartWayKeepsTheNamesBefore) {
  const std::string longName(1025, 'x');
  EXPECT_EQ(check(o, "DOMAIN.SNAPSHOT", ("/s1 " + longName + " /s2").c_str()), 400);
  EXPECT_EQ(names(o.domainSnapshot), (std::vector<std::string>{"/s1"}));
  EXPECT_EQ(check(o, "DOMAIN.NAS", ("vol1," + longName).c_str()), 400);
  EXPECT_EQ(names(o.domainNas), (std::vector<std::string>{"vol1"}));
  EXPECT_EQ(check(o, "VIRTUALMOUNTPOINT", ("/m1 " + longName).c_str()), 400);
  EXPECT_EQ(names(o.vmpNames), (std::vector<std::string>{"/m1"}));
  EXPECT_EQ(names(o.fileSpaceList), (std::vector<std::string>{"/m1"}));
  EXPECT_EQ(check(o, "DOMAIN.IMAGE", ("/i1 " + longName).c_str()), 400);
  EXPECT_EQ(names(o.domainImage), (std::vector<std::string>{"/i1"}));
  // Checking only: nothing is added on the way.
  EXPECT_EQ(check(o, "DOMAIN.SNAPSHOT", "/s3 /s4", 0), 0);
  EXPECT_EQ(names(o.domainSnapshot), (std::vector<std::string>{"/s1"}));
}

// The default-domain indicator is cleared even when the value turns out empty.
TEST_F(OptCallbacks, DomainClearsTheDefaultIndicatorFirst) {
  o.allLocalDefault = 1;
  char empty[] = "";
  EXPECT_EQ(optDomainCallback(&o, empty, nullptr, 0, nullptr, 1, 0), 109);
  EXPECT_EQ(o.allLocalDefault, 0);
  o.allLocalDefault = 1;
  EXPECT_EQ(optDomainCallback(&o, empty, nullptr, 0, nullptr, 0, 0), 109);
  EXPECT_EQ(o.allLocalDefault, 1) << "a checking call changes nothing";
}

// The HSM event bits start from zero on every value; a bad word keeps those before it.
TEST_F(OptCallbacks, HsmLogEventBitsAreClearedFirst) {
  ASSERT_EQ(check(o, "HSMLOGEVENTFLAGS", "system,fs,extern"), 0);
  EXPECT_EQ(o.hsmLogEventFlags, 0xB);
  EXPECT_EQ(check(o, "HSMLOGEVENTFLAGS", "file bogus system"), 400);
  EXPECT_EQ(o.hsmLogEventFlags, 0x4);
}

TEST_F(OptCallbacks, LogRetention) {
  ASSERT_EQ(check(o, "ERRORLOGRETENTION", "7 S"), 0);
  EXPECT_EQ(o.errorLogRetention, 7);
  EXPECT_EQ(o.errorLogMode, 'S');
  ASSERT_EQ(check(o, "SCHEDLOGRETENTION", "N"), 0);
  EXPECT_EQ(o.schedLogRetention, 10000);
  EXPECT_EQ(check(o, "ERRORLOGRETENTION", "10000"), 400);
  EXPECT_EQ(check(o, "ERRORLOGRETENTION", "65536"), 400);
  EXPECT_EQ(check(o, "ERRORLOGRETENTION", "7 X"), 400);
  EXPECT_EQ(check(o, "ERRORLOGRETENTION", "7 X", 0), 0) << "the letter is checked only when storing";
  EXPECT_EQ(check(o, "ERRORLOGRETENTION", "7 S X"), 400);
  ASSERT_EQ(check(o, "HSMLOGRETENTION", "\"30,D\""), 0);
  EXPECT_EQ(o.hsmLogRetention, 30);
  EXPECT_EQ(o.hsmLogMode, 'D');
}

TEST_F(OptCallbacks, WebPortsManagedServicesRevokeAccess) {
  ASSERT_EQ(check(o, "WEBPORTS", "1581,1582"), 0);
  EXPECT_EQ(o.webPorts[0], 1581);
  EXPECT_EQ(o.webPorts[1], 1582);
  EXPECT_EQ(check(o, "WEBPORTS", "1581"), 400);
  ASSERT_EQ(check(o, "WEBPORTS", "0 0"), 0);
  EXPECT_EQ(o.webPorts[0], 0);
  EXPECT_EQ(check(o, "WEBPORTS", "999 0"), 400);
  ASSERT_EQ(check(o, "MANAGEDSERVICES", "schedule,webclient"), 0);
  EXPECT_EQ(o.managedServices, 3);
  EXPECT_EQ(check(o, "MANAGEDSERVICES", "NONE"), 400) << "NONE is not a service";
  EXPECT_EQ(o.managedServices, 3);
  ASSERT_EQ(check(o, "MANAGEDSERVICES", "web"), 400);
  ASSERT_EQ(check(o, "MANAGEDSERVICES", "webcl"), 0);
  EXPECT_EQ(o.managedServices, 2);
  EXPECT_EQ(check(o, "MANAGEDSERVICES", "none,schedule"), 400);
  EXPECT_EQ(check(o, "MANAGEDSERVICES", "bogus"), 400);
  o.revokeRemoteAccess = 0xF;
  ASSERT_EQ(check(o, "REVOKEREMOTEACCESS", "access"), 0);
  EXPECT_EQ(o.revokeRemoteAccess, 0xE);
  EXPECT_EQ(check(o, "REVOKEREMOTEACCESS", "ACC"), 400);
  ASSERT_EQ(check(o, "REVOKEREMOTEACCESS", "none"), 0);
  EXPECT_EQ(o.revokeRemoteAccess, 0xFFFF);
}

TEST_F(OptCallbacks, CommunicationMethodsAndSizes) {
  ASSERT_EQ(check(o, "COMMMETHOD", "SHAREDMEM"), 0);
  EXPECT_EQ(o.commMethod, 3);
  EXPECT_EQ(check(o, "COMMMETHOD", "NAMEDPIPES"), 400);
  ASSERT_EQ(check(o, "COMMMETHOD", "tcp"), 0);
  EXPECT_EQ(o.commMethod, 1);
  EXPECT_EQ(check(o, "COMMMETHOD", "TC"), 400);
  EXPECT_EQ(check(o, "LANFREECOMMMETHOD", "KVTMEM"), 400);
  ASSERT_EQ(check(o, "TCPBUFFSIZE", "512"), 0);
  EXPECT_EQ(o.tcpBuffSize, 524287u);
  ASSERT_EQ(check(o, "TCPBUFFSIZE", "511"), 0);
  EXPECT_EQ(o.tcpBuffSize, 523264u);
  EXPECT_EQ(check(o, "TCPBUFFSIZE", "513"), 400);
  ASSERT_EQ(check(o, "TCPWINDOWSIZE", "2048"), 0);
  EXPECT_EQ(o.tcpWindowSize, 1048576) << "moved to the maximum, in bytes";
  ASSERT_EQ(check(o, "TCPSENDBUFFSIZE", "64"), 0);
  EXPECT_EQ(o.tcpSendBuffSize, 65536);
}

TEST(SocketLayer, AllowedWindowSize) {
  int a = 0;
  psGetAllowedTcpWindowSize(10, 16, 2048, &a);
  EXPECT_EQ(a, 16);
  psGetAllowedTcpWindowSize(4096, 16, 2048, &a);
  EXPECT_EQ(a, 2048);
  psGetAllowedTcpWindowSize(512, 16, 2048, &a);
  EXPECT_EQ(a, 512);
}

TEST_F(OptCallbacks, NodeNames) {
  char host[1025] = "";
  psGetComputerName(host);
  std::string upperHost = host;
  for (char& c : upperHost) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  o.validMode = VM_USERFILE;
  if (!upperHost.empty()) {
    EXPECT_EQ(check(o, "VIRTUALNODENAME", host), 408) << "the host's own name";
  }
  EXPECT_EQ(check(o, "VIRTUALNODENAME", "bad*name"), 407);
  EXPECT_EQ(check(o, "VIRTUALNODENAME", std::string(65, 'n').c_str()), 400);
  o.validMode = VM_SYSFILE;
  EXPECT_EQ(check(o, "VIRTUALNODENAME", "other"), 429) << "not valid in the system options file";
  o.validMode = VM_USERFILE;
  o.passwordAccess = 1;
  o.encryptKey = 1;
  ASSERT_EQ(check(o, "VIRTUALNODENAME", "proxy1"), 0);
  EXPECT_STREQ(o.nodeName, "PROXY1");
  EXPECT_EQ(o.virtualNodeInUse, 1);
  EXPECT_EQ(o.passwordAccess, 0);
  EXPECT_EQ(o.encryptKey, 0);
  o.validMode = VM_SYSFILE;
  EXPECT_EQ(check(o, "NODENAME", "proxy1"), 408);
  ASSERT_EQ(check(o, "NODENAME", "real"), 0);
  EXPECT_STREQ(o.nodeName, "PROXY1") << "the virtual node stays in effect";
  EXPECT_EQ(check(o, "ASNODENAME", "\"\"", 1, SRC_EDITOR), 0) << "an empty name from the editor";
  EXPECT_EQ(check(o, "ASNODENAME", "\"\"", 1, SRC_FILE), 400);
  EXPECT_EQ(check(o, "ASNODENAME", "x#y"), 407);
}

TEST_F(OptCallbacks, UsersAndGroupsGrow) {
  ASSERT_EQ(check(o, "USERS", "alice\tbob"), 0);
  ASSERT_EQ(check(o, "USERS", "carol"), 0);
  EXPECT_STREQ(o.users, " alice bob carol ");
  ASSERT_EQ(check(o, "GROUPS", "staff"), 0);
  EXPECT_STREQ(o.groups, " staff ");
}

bool failGrownText = false;

// Out of memory while a USERS or GROUPS text grows: 102, the old text kept, and the
// catalogue trace line of that option.
TEST_F(OptCallbacks, UsersAndGroupsOutOfMemory) {
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat"));
  ASSERT_EQ(check(o, "USERS", "alice"), 0);
  ASSERT_EQ(check(o, "GROUPS", "staff"), 0);
  struct Case {
    const char* keyword;
    unsigned message;
    const char* const* field;
    const char* kept;
  } cases[] = {{"USERS", 21308, &o.users, " alice "}, {"GROUPS", 21309, &o.groups, " staff "}};
  for (const Case& c : cases) {
    std::string want = testcat::Msg(c.message);
    while (!want.empty() && want.back() == '\n') want.pop_back();
    ASSERT_FALSE(want.empty()) << c.keyword;
    ASSERT_EQ(want.find("<no message>"), std::string::npos) << c.keyword;
    TestTraceFile t("CONFIG");
    ASSERT_TRUE(t.ok());
    // Only the grown text (" alice bob " or " staff bob ", 12 bytes) fails, once.
    failGrownText = true;
    zorSetAllocFailHook([](size_t size, const char*, int) {
      if (size != 12 || !failGrownText) return false;
      failGrownText = false;
      return true;
    });
    int rc = check(o, c.keyword, "bob");
    zorSetAllocFailHook(nullptr);
    EXPECT_FALSE(failGrownText) << c.keyword;
    EXPECT_EQ(rc, 102) << c.keyword;
    EXPECT_STREQ(*c.field, c.kept) << c.keyword;
    EXPECT_NE(t.text().find(want), std::string::npos) << c.keyword << ": " << t.text();
  }
}

TEST_F(OptCallbacks, FormatsAndLanguage) {
  ASSERT_EQ(check(o, "DATEFORMAT", "7"), 0);
  EXPECT_EQ(o.dateFormat, 7);
  EXPECT_EQ(check(o, "DATEFORMAT", "8"), 400);
  EXPECT_EQ(check(o, "TIMEFORMAT", "6"), 400);
  EXPECT_EQ(check(o, "NUMBERFORMAT", "0"), 400);
  EXPECT_EQ(check(o, "NUMBERFORMAT", "x"), 400);
  ASSERT_EQ(check(o, "DATEFORMAT", "0"), 0) << "0 is allowed on this platform";
  ASSERT_EQ(check(o, "NUMBERFORMAT", "1"), 0);
  std::string before = o.language;
  EXPECT_EQ(check(o, "LANGUAGE", "klingon"), 0) << "accepted and ignored on this platform";
  EXPECT_EQ(before, o.language);
}

// Where the platform takes 0 as no format, or reads LANGUAGE (a platform without bit 0x400).
TEST_F(OptCallbacks, FormatsAndLanguageElsewhere) {
  const uint32_t own = o.platformBits;
  for (uint32_t bit : {0x04u, 0x20u}) {
    o.platformBits = bit;
    EXPECT_EQ(check(o, "DATEFORMAT", "0"), 400) << bit;
    EXPECT_EQ(check(o, "TIMEFORMAT", "0"), 400) << bit;
    EXPECT_EQ(check(o, "DATEFORMAT", "3"), 0) << bit;
  }
  o.platformBits = own & ~0x400u;
  strcpy(o.clientDir, "/opt/zc");
  EXPECT_EQ(check(o, "LANGUAGE", "nosuchlanguage"), 400);
  EXPECT_EQ(check(o, "LANGUAGE", "DEU", 0), 0);
  EXPECT_STREQ(o.langAbbrev, "") << "a check stores nothing";
  ASSERT_EQ(check(o, "LANGUAGE", "DEU"), 0);
  EXPECT_STREQ(o.langAbbrev, "deu");
  char repos[1300];
  getDefaultLangRepos(repos);
  std::string lower = repos;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(o.language), "/opt/zc/" + lower) << "the language step ran again";
  std::string dir = o.language;
  dir.erase(dir.rfind('/'));
  while (!dir.empty() && dir.back() == '/') dir.pop_back();  // the path is joined with one '/'
  EXPECT_EQ(std::string(o.langCatalogPath), dir + "/zrcdeu.txt");
  o.platformBits = own;
}

TEST_F(OptCallbacks, ListsOfNames) {
  ASSERT_EQ(check(o, "DOMNODE", "n1"), 0);
  ASSERT_EQ(check(o, "DOMNODE", "n1"), 0);
  EXPECT_EQ(names(o.domNode), (std::vector<std::string>{"n1"}));
  ASSERT_EQ(check(o, "VIRTUALMOUNTPOINT", "/a,/b"), 0);
  ASSERT_EQ(check(o, "FILESPACE", "/c"), 0);
  EXPECT_EQ(names(o.vmpNames), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(names(o.fileSpaceList), (std::vector<std::string>{"/b", "/a"})) << "VIRTUALMOUNTPOINT goes first";
  ASSERT_EQ(check(o, "SCHEDCMDEXCEPTION", "\"cmd one\""), 0);
  EXPECT_EQ(names(o.schedCmdException), (std::vector<std::string>{"cmd one"}));
  EXPECT_EQ(check(o, "DOMAIN.SNAPSHOT", std::string(1025, 'x').c_str()), 400);
  ASSERT_EQ(check(o, "DOMAIN.NAS", "all-nas,vol1"), 0);
  EXPECT_EQ(names(o.domainNas), (std::vector<std::string>{"/ALL-NAS", "vol1"}));
  EXPECT_EQ(o.domainKeywords & 0x20, 0x20u);
  ASSERT_EQ(check(o, "VMLIST", " 'vm a', \"vm b\" "), 0);
  EXPECT_STREQ(o.vmList, "vm a, vm b");
  ASSERT_EQ(check(o, "HSMLOGEVENTFLAGS", "system,FILESYSTEM,extern"), 0);
  EXPECT_EQ(o.hsmLogEventFlags, 0xB);
  EXPECT_EQ(check(o, "HSMLOGEVENTFLAGS", "bogus"), 400);
}

// Each VRNNODE names one mail-server node's configuration, in the order given.
TEST_F(OptCallbacks, MailServerNodesAreAListOfConfigurations) {
  EXPECT_EQ(o.vrnNodes, nullptr);
  ASSERT_EQ(check(o, "VRNNODE", "\"/etc/mail one.cfg\""), 0);
  ASSERT_EQ(check(o, "VRNNODE", "/etc/two.cfg"), 0);
  EXPECT_EQ(names(o.vrnNodes), (std::vector<std::string>{"/etc/mail one.cfg", "/etc/two.cfg"}));
  EXPECT_NE(check(o, "VRNNODE", ""), 0);
  EXPECT_EQ(check(o, "VRNNODE", std::string(1280, 'x').c_str()), 400);
  EXPECT_EQ(names(o.vrnNodes).size(), 2u) << "a refused value adds nothing";
}

TEST_F(OptCallbacks, ScheduleCommandsAndOverrides) {
  ASSERT_EQ(check(o, "PRESCHEDULECMD", "\"/bin/pre x\""), 0);
  EXPECT_STREQ(o.preScheduleCmd, "/bin/pre x");
  EXPECT_EQ(o.preCmdWaits, 1);
  ASSERT_EQ(check(o, "POSTNSCHEDULECMD", "\" \""), 0);
  EXPECT_EQ(o.postCmdCleared, 1);
  EXPECT_EQ(o.postCmdWaits, 0);
  o.schedOverridePre = 1;
  ASSERT_EQ(check(o, "PRESCHEDULECMD", "/bin/other"), 0);
  EXPECT_STREQ(o.preScheduleCmd, "/bin/pre x") << "the scheduler's own command wins";
  EXPECT_EQ(check(o, "PRESNAPSHOTCMD", "/bin/snap"), 400) << "no snapshots on this platform";
  EXPECT_EQ(check(o, "SNAPSHOTFSIDLEWAIT", "5s,50ms", 0), 0);
  EXPECT_EQ(check(o, "SNAPSHOTFSIDLEWAIT", "50ms,5s", 0), 400) << "the wait is below the minimum";
  EXPECT_EQ(check(o, "SNAPSHOTFSIDLEWAIT", "5s"), 400) << "storing needs snapshot support";
}

// The pre/post snapshot commands and the cache location where snapshots are supported.
TEST_F(OptCallbacks, SnapshotCommandsWhereSupported) {
  const optionEntry* pre = o.optGetOptEntry(OPTID_PRESNAPSHOTCMD);
  const optionEntry* post = o.optGetOptEntry(OPTID_POSTSNAPSHOTCMD);
  const optionEntry* cache = o.optGetOptEntry(OPTID_SNAPSHOTCACHELOCATION);
  ASSERT_TRUE(pre && post && cache);
  auto set = [&](const optionEntry* row, const char* value, uint16_t source, int st = 1) {
    std::string v = value;
    return optSnapshotSetting(&o, v.data(), row, st, source);
  };
  ASSERT_EQ(set(pre, "/bin/pre", 0x01), 0);
  EXPECT_STREQ(o.preSnapshotCmd, "/bin/pre");
  ASSERT_EQ(set(pre, "", 2), 0);
  EXPECT_EQ(o.srvClearedPreSnap, 1) << "an empty command from the server clears it";
  EXPECT_EQ(o.srvClearedPostSnap, 0);
  ASSERT_EQ(set(post, "/bin/post", 4), 0);
  EXPECT_STREQ(o.postSnapshotCmd, "/bin/post");
  o.srvPrePostSnapDisabled = 1;
  {
    TestTraceFile t("CONFIG");
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(set(post, "/bin/server", 2), 0);
    EXPECT_NE(t.text().find("SrvPrePostSnapDisabled option set; Ignoring server specified pre/post command."),
              std::string::npos);
  }
  EXPECT_STREQ(o.postSnapshotCmd, "/bin/post") << "the server's command is ignored";
  ASSERT_EQ(set(post, "", 4), 0);
  EXPECT_EQ(o.srvClearedPostSnap, 0);
  ASSERT_EQ(set(post, "/bin/mine", 0x08), 0);
  EXPECT_STREQ(o.postSnapshotCmd, "/bin/mine");
  EXPECT_EQ(set(pre, "\"/bin/x", 0x01), 402);
  optionEntry shortCache = *cache;
  shortCache.param2 = 5;
  EXPECT_EQ(set(&shortCache, "/cache", 0x01), 400) << "longer than the row's limit";
  EXPECT_EQ(set(&shortCache, "/cach", 0x01), 0);
  ASSERT_EQ(set(cache, "/cache", 0x01), 0);
  EXPECT_STREQ(static_cast<char*>(o.GetFieldAddress(cache->fieldOffset)), "/cache");
}

TEST_F(OptCallbacks, ReplicationServers) {
  EXPECT_EQ(check(o, "REPLTCPPORT", "1500"), 400) << "no REPLSERVERNAME before it";
  ASSERT_EQ(check(o, "REPLSERVERNAME", "repl1"), 0);
  ASSERT_EQ(check(o, "REPLTCPSERVERADDRESS", "repl1.example"), 0);
  ASSERT_EQ(check(o, "REPLTCPPORT", "0x640"), 0);
  EXPECT_EQ(check(o, "REPLSSLPORT", "70000"), 400);
  ASSERT_EQ(check(o, "REPLSERVERNAME", "REPL2"), 0);
  ASSERT_EQ(check(o, "REPLSERVERNAME", "Repl1"), 0) << "a known name becomes current again";
  ASSERT_EQ(check(o, "REPLSERVERGUID", "01.02.03"), 0);
  ASSERT_NE(o.replServerList, nullptr);
  EXPECT_STREQ(o.replServerList->serverName, "repl1") << "the name as first given";
  EXPECT_EQ(o.replServerList->tcpPort, 1600);
  EXPECT_STREQ(o.replServerList->guid, "01.02.03");
  ASSERT_NE(o.replServerList->next, nullptr);
  EXPECT_EQ(o.replServerList->next->tcpPort, 1500);
  EXPECT_EQ(check(o, "MYREPLICATIONSERVER", "repl2"), 400) << "REPL2 has no address";
  ASSERT_EQ(check(o, "MYREPLICATIONSERVER", "repl1"), 0);
  EXPECT_EQ(o.replFailover, 1);
  EXPECT_EQ(o.replServerList->usable, 1);
}

TEST_F(OptCallbacks, ApiWithoutFailoverClearsOnlyWhenStoring) {
  ASSERT_EQ(o.optSetClientType(ctCLAPI), 0);
  o.replFailover = 1;
  o.failOverMode = 1;
  TEST_REPLDISABLEAPIFAILOVER.on = 1;
  EXPECT_EQ(check(o, "REPLSERVERNAME", "repl1", 0), 0);
  EXPECT_EQ(o.replFailover, 1) << "a check changes nothing";
  EXPECT_EQ(o.failOverMode, 1);
  EXPECT_EQ(check(o, "REPLSERVERNAME", "repl1"), 0);
  TEST_REPLDISABLEAPIFAILOVER.on = 0;
  EXPECT_EQ(o.replFailover, 0);
  EXPECT_EQ(o.failOverMode, 0);
  EXPECT_EQ(o.replServerList, nullptr);
}

TEST_F(OptCallbacks, PasswordOptionsOnlyLogTheirWarning) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(check(o, "VMCPW", "secret"), 0);
  ASSERT_EQ(check(o, "VCDPW", "secret2"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(OptCallbacks, ErrorLogNameTooLongIsShownAsGiven) {
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat"));
  std::string name = "/" + std::string(1300, 'e');
  testing::internal::CaptureStdout();
  EXPECT_EQ(check(o, "ERRORLOGNAME", name.c_str()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(name), std::string::npos);
  EXPECT_STRNE(o.errorLogName, name.c_str());
}

TEST_F(OptCallbacks, TraceFlagsAndMemoryEfficientBackup) {
  EXPECT_EQ(check(o, "TRACEFLAGS", "NOSUCHCLASS"), 400);
  ASSERT_EQ(check(o, "MEMORYEFFICIENTBACKUP", "diskcachem"), 0);
  EXPECT_EQ(o.memoryEfficientBackup, 1);
  EXPECT_EQ(o.diskCacheMethod, 1);
  ASSERT_EQ(check(o, "MEMORYEFFICIENTBACKUP", "youbetcha"), 0);
  EXPECT_EQ(o.diskCacheMethod, 0);
  EXPECT_EQ(check(o, "MEMORYEFFICIENTBACKUP", "d"), 400);
  ASSERT_EQ(check(o, "SNAPSHOTPROVIDERFS", "none"), 0);
  EXPECT_EQ(check(o, "SNAPSHOTPROVIDERFS", "vss"), 400);
  ASSERT_EQ(check(o, "DIRMC", "dirclass"), 0);
  EXPECT_STREQ(o.dirMc, "DIRCLASS");
}

}  // namespace
