// The option store: client types, sources, validation rules and queries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "common/opt/optstore.h"
#include "common/ut/testflag.h"

namespace {

TEST(OptStore, ClientTypeBits) {
  struct Row {
    int type;
    uint32_t bit;
    int rc;
  };
  const Row rows[] = {{ctCLBackup, 0x1, 0},   {ctCLAdmin, 0x2, 0},     {ctGUIBackup, 0x4, 0},
                      {ctODBCDriver, 0x8, 0}, {ctCLAPI, 0x40, 0},      {ctCLSpaceMGT, 0x20, 0},
                      {ctDICAD, 0x80, 0},     {ctDIWebClien, 0x100, 0}, {ctDIJavaGUI, 0x200, 0},
                      {8, 0, 109},            {9, 0, 109},             {11, 0, 109},
                      {13, 0, 109}};
  clientOptions o;
  for (const Row& r : rows) {
    EXPECT_EQ(o.optSetClientType(r.type), r.rc) << r.type;
    EXPECT_EQ(o.clientBit, r.bit) << r.type;
  }
  clientOptions refused(static_cast<cliType_t>(9));
  EXPECT_FALSE(refused.usable()) << "a client type without a bit makes no store";
}

TEST(OptStore, SourcesOfValues) {
  clientOptions o;
  EXPECT_TRUE(o.optFromCL(OPTID_TCPPORT)) << "never set: code 0";
  o.validMode = VM_SYSFILE;
  ASSERT_EQ(o.optValidateOption("1600", "TCPPORT", 1, 1, SRC_FILE), 0);
  EXPECT_FALSE(o.optFromCL(OPTID_TCPPORT));
  ASSERT_EQ(o.optValidateOptionCL("1700", "TCPPORT", 0, 1, SRC_APPL), 0);
  uint16_t code = 0;
  ASSERT_EQ(o.optGetSourceEntry(OPTID_TCPPORT, &code), 1);
  EXPECT_EQ(code, 0x09);
  EXPECT_TRUE(o.optFromCL(OPTID_TCPPORT));
  EXPECT_EQ(o.validMode, VM_SYSFILE) << "the command-line form restores the mode";
  code = 77;
  EXPECT_EQ(o.optGetSourceEntry(999, &code), 0);
  EXPECT_EQ(code, 77);
  int forced = 7;
  EXPECT_EQ(o.optIsOptServerForced(999, &forced), 400);
  EXPECT_EQ(forced, 0);
  ASSERT_EQ(o.optValidateOptionCL("1800", "TCPPORT", 0, 1, SRC_SERVER), 0);
  EXPECT_EQ(o.optIsOptServerForced(OPTID_TCPPORT, &forced), 0);
  EXPECT_EQ(forced, 0);
  ASSERT_EQ(o.optValidateOptionCL("1900", "TCPPORT", 0, 1, SRC_SERVER_FORCED), 0);
  EXPECT_EQ(o.optIsOptServerForced(OPTID_TCPPORT, &forced), 0);
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(o.optValidateOptionCL("1", "TCPPORT", 0, 0, SRC_EDITOR), 0);
  ASSERT_EQ(o.optGetSourceEntry(OPTID_TCPPORT, &code), 1);
  EXPECT_EQ(code, 0x0F) << "a check stores no source";
}

TEST(OptStore, CommandLineValuesWin) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("yes", "CLUSTERNODE", 0, 1, SRC_APPL), 0);
  o.optSetPreparsedClusterNode();
  ASSERT_EQ(o.optValidateOption("no", "CLUSTERNODE", 3, 1, SRC_FILE), 0);
  EXPECT_EQ(o.clusterNode, 1);
  ASSERT_EQ(o.optValidateOption("node1", "NODENAME", 0, 1, SRC_APPL), 0);
  o.optSetPreparsedNodename();
  ASSERT_EQ(o.optValidateOption("node2", "NODENAME", 4, 1, SRC_FILE), 0);
  EXPECT_STREQ(o.nodeName, "NODE1");
  clientOptions api(ctCLAPI);
  api.validMode = VM_ANY;
  api.optSetPreparsedNodename();
  ASSERT_EQ(api.optValidateOption("node2", "NODENAME", 4, 1, SRC_FILE), 0);
  EXPECT_STREQ(api.nodeName, "NODE2") << "the API client takes the later value";
  ASSERT_EQ(o.optValidateOption("first.opt", "OPTFILE", 0, 1, SRC_APPL), 0);
  ASSERT_EQ(o.optValidateOption("second.opt", "OPTFILE", 0, 1, SRC_FILE), 0);
  EXPECT_STREQ(o.optFile, "first.opt");
  // COMPRESSION from a file after the command line is only checked.
  ASSERT_EQ(o.optValidateOption("yes", "COMPRESSION", 0, 1, SRC_APPL), 0);
  ASSERT_EQ(o.optValidateOption("no", "COMPRESSION", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.compression, 1);
  EXPECT_EQ(o.optValidateOption("maybe", "COMPRESSION", 0, 1, SRC_FILE), 400);
}

TEST(OptStore, VirtualNodeKeepsPromptAndUnits) {
  clientOptions o;
  o.validMode = VM_ANY;
  o.virtualNodeInUse = 1;
  ASSERT_EQ(o.optValidateOption("GENERATE", "PASSWORDACCESS", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.passwordAccess, 0);
  ASSERT_EQ(o.optValidateOption("save", "ENCRYPTKEY", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.encryptKey, 0);
  ASSERT_EQ(o.optValidateOption("2G", "TXNBYTELIMIT", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.txnByteLimitUnit, 3);
  ASSERT_EQ(o.optValidateOption("2048", "TXNBYTELIMIT", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.txnByteLimitUnit, 1);
  ASSERT_EQ(o.optValidateOption("64m", "IMAGEGAPSIZE", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.imageGapSizeUnit, 2);
  EXPECT_EQ(o.imageGapSizeGiven, 1);
  ASSERT_EQ(o.optValidateOption("/var/log/s.log", "SCHEDLOGNAME", 0, 1, SRC_FILE), 0);
  EXPECT_EQ(o.preSchLogName, 1);
}

TEST(OptStore, NotValidWhereGiven) {
  clientOptions o;
  o.validMode = VM_SYSFILE;
  EXPECT_EQ(o.optValidateOption("/x", "STAGINGDIRECTORY", 9, 1, SRC_FILE), 429);
  o.validMode = VM_USERFILE;
  EXPECT_EQ(o.optValidateOption("h1", "TCPSERVERADDRESS", 9, 1, SRC_FILE), 0) << "a warning, the line is skipped";
  EXPECT_STREQ(o.tcpServerAddress, "");
  clientOptions api(ctCLAPI);
  api.validMode = VM_USERFILE;
  EXPECT_EQ(api.optValidateOption("h1", "TCPSERVERADDRESS", 0, 1, SRC_APPL), 429);
  EXPECT_EQ(o.optValidateOption("1", "", 0, 1, SRC_FILE), 400);
  EXPECT_EQ(o.optValidateOption("1", "DETAIL", 0, 1, SRC_FILE), 400) << "a command keyword";
}

TEST(OptStore, AnyOptionStringRestoresTypeAndMode) {
  clientOptions o(ctCLAdmin);
  o.validMode = VM_SYSFILE;
  ASSERT_EQ(o.optValidateAnyOptionStr("SUBDIR yes", 1, SRC_APPL), 0) << "SUBDIR is not for the admin client";
  EXPECT_EQ(o.subDir, 1);
  EXPECT_EQ(o.clientBit, 0x2u);
  EXPECT_EQ(o.validMode, VM_SYSFILE);
  ASSERT_EQ(o.optValidateAnyOptionStr(L"TCPPORT 1234", 1, SRC_APPL), 0);
  EXPECT_EQ(o.tcpPort, 1234);
  EXPECT_EQ(o.optValidateOptionStr("TCPPORT", 1, SRC_APPL), 400) << "no value";
}

TEST(OptStore, Queries) {
  clientOptions o;
  o.minRecallDaemons = o.maxRecallDaemons = 5;
  EXPECT_EQ(o.optValidateMinMaxSlaves(), 0);
  o.minRecallDaemons = 6;
  EXPECT_EQ(o.optValidateMinMaxSlaves(), 413);
  strcpy(o.tcpServerAddress, "snapriftmanager");
  EXPECT_FALSE(o.optIsSnapriftManager());
  clientOptions adm(ctCLAdmin);
  strcpy(adm.tcpServerAddress, "SnapRiftManager");
  EXPECT_TRUE(adm.optIsSnapriftManager());
  char path[1025];
  strcpy(o.clientDir, "/opt/c");
  o.optGetCachePath(path, sizeof path);
  EXPECT_STREQ(path, "/opt/c");
  o.auditLogging = 4;
  EXPECT_TRUE(o.optIsAuditLoggingFull());
  EXPECT_STREQ(o.optAddNWServerName("x", "name"), "name");
  const wchar_t* wide = L"name";
  EXPECT_EQ(o.optAddNWServerName(L"x", wide), wide) << "the wide form hands its second argument back";
  optError e;
  optErrorReset(&e);
  e.rc = 400;
  ASSERT_EQ(o.addError(&e), 0);
  e.rc = 402;
  ASSERT_EQ(o.addError(&e), 0);
  ASSERT_NE(o.savedErrors, nullptr);
  EXPECT_EQ(o.savedErrors->error.rc, 400) << "oldest first, copies";
  EXPECT_EQ(o.savedErrors->next->error.rc, 402);
}

TEST(OptStore, ResetReleasesWhatItClears) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("/a,/b", "DOMAIN", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("-/c", "DOMAIN", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("u1", "USERS", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("/v", "VIRTUALMOUNTPOINT", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("r1", "REPLSERVERNAME", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("r1.example", "REPLTCPSERVERADDRESS", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("aa.bb", "REPLSERVERGUID", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("r1", "MYREPLICATIONSERVER", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("1600", "TCPPORT", 0, 1, SRC_FILE), 0);
  inclExclObj* before = o.includeExclude;
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(o.optReset(), 0);
  // The sanitizer build reports any list or text the reset forgot.
  EXPECT_EQ(o.domain, nullptr);
  EXPECT_EQ(o.domainRemoved, nullptr);
  EXPECT_EQ(o.users, nullptr);
  EXPECT_EQ(o.vmpNames, nullptr);
  EXPECT_EQ(o.replServerList, nullptr);
  EXPECT_EQ(o.myReplServers, nullptr);
  EXPECT_EQ(o.tcpPort, 1500);
  EXPECT_NE(o.includeExclude, nullptr);
  uint16_t code = 1;
  ASSERT_EQ(o.optGetSourceEntry(OPTID_TCPPORT, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(o.lanFreeCommMethod, geteuid() == 0 ? 3 : 1);
}

TEST(OptStore, PasswordsAreClearedWhenReleased) {
  auto* o = new clientOptions;
  o->validMode = VM_ANY;
  ASSERT_EQ(o->optValidateOption("s3cret", "PASSWORD", 0, 1, SRC_FILE), 0);
  EXPECT_STREQ(o->password, "s3cret");
  o->optFreeOptions();
  EXPECT_EQ(o->password[0], '\0');
  delete o;
}

}  // namespace
