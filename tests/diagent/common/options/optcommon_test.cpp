// The GUI option record from the options files and its writing back: masks by file, the
// values' conversions, statements changed line by line, and refusals that write nothing.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/com/pswd/pspswd.h"
#include "common/opt/opterr.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "diagent/common/options/optcommon.h"
#include "tests/common/test_files.h"
#include "tests/diagent/common/options/optfiles_fixture.h"
#include "tests/common/trace_capture.h"

namespace {

class OptCommon : public OptionFilesTest {
 protected:
  OptCommon() : OptionFilesTest(kSys, kUser) {}

  static inline const std::string kSys =
      "* system options\n"
      "SERVERNAME OTHER\n"
      "   TCPPORT 1600\n"
      "SERVERNAME STANDIN\n"
      "   TCPSERVERADDRESS 127.0.0.1\r\n"
      "   TCPPORT 1500   * the port\n"
      "   NODENAME NODE1\n"
      "   TXNBYTELIMIT 2G\n";
  static inline const std::string kUser = "SERVERNAME STANDIN\n* a comment\n";

};

TEST_F(OptCommon, TheRecordCarriesTheFilesValuesAndWhereTheyGo) {
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr) << err->rc << " " << err->keyword;
  EXPECT_STREQ(r->serverStanza, "STANDIN");
  EXPECT_STREQ(r->nodeName, "NODE1");
  EXPECT_STREQ(r->tcpServerAddress, "127.0.0.1");
  EXPECT_EQ(r->tcpPort, 1500);
  EXPECT_EQ(r->txnByteLimit, 2097152);  // kilobytes
  EXPECT_STREQ(r->tcpClientAddress, "localhost");
  // NODENAME belongs to the system file's stanza, DATEFORMAT may go to the user file.
  EXPECT_TRUE(r->nodeNameBitMask & SOURCE_UPDATE_SYSTEM);
  EXPECT_FALSE(r->nodeNameBitMask & SOURCE_UPDATE_USER);
  EXPECT_TRUE(r->dateFormatBitMask & SOURCE_UPDATE_USER);
  // The commands go where their options belong, like every other option.
  EXPECT_TRUE(r->preSchedCmdBitMask & SOURCE_UPDATE_USER);
  EXPECT_TRUE(r->postSnapCmdBitMask & SOURCE_UPDATE_USER);
  optGuiDataFree(r);
  delete_optError(err);
}

TEST_F(OptCommon, ChangesRewriteOnlyTheirLines) {
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  r->tcpPort = 1501;
  strcpy(r->nodeName, "");  // clearing the node name removes its statement
  r->compression = 1;
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << (common.errors().empty() ? "" : common.errors()[0]);
  EXPECT_EQ(testReadFile(sys()),
            "* system options\n"
            "SERVERNAME OTHER\n"
            "   TCPPORT 1600\n"
            "SERVERNAME STANDIN\n"
            "COMPRESSALWAYS YES\n"
            "COMPRESSION YES\n"
            "   TCPSERVERADDRESS 127.0.0.1\r\n"
            "   TCPPORT 1501    * the port\n"  // the line model sets the comment off by one more blank
            "   TXNBYTELIMIT 2G\n");
  EXPECT_EQ(testReadFile(user()), kUser);
  // The same record again writes nothing new.
  const std::string once = testReadFile(sys());
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1);
  EXPECT_EQ(testReadFile(sys()), once);
  optGuiDataFree(r);
  delete_optError(err);
}

TEST_F(OptCommon, RefusedValuesWriteNothing) {
  struct Case {
    const char* what;
    void (*edit)(optCommonGuiData*);
  } cases[] = {
      {"a line end in a text", [](optCommonGuiData* r) { strcpy(r->tcpServerAddress, "a\nPASSWORDACCESS PROMPT"); }},
      {"a quote in a quoted text", [](optCommonGuiData* r) { strcpy(r->passwordDir, "/tmp/\" x"); }},
      {"a value out of its range", [](optCommonGuiData* r) { r->tcpPort = 0; }},
      {"another user options file", [](optCommonGuiData* r) { strcpy(r->optionsFilePath, "/etc/passwd"); }},
  };
  for (const Case& c : cases) {
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    ASSERT_NE(r, nullptr);
    r->compression = 1;  // a good change beside the refused one is not written either
    c.edit(r);
    EXPECT_EQ(common.setCommonGuiData(r, 0), 0) << c.what;
    EXPECT_FALSE(common.errors().empty()) << c.what;
    EXPECT_EQ(testReadFile(sys()), kSys) << c.what;
    EXPECT_EQ(testReadFile(user()), kUser) << c.what;
    optGuiDataFree(r);
    delete_optError(err);
  }
}

// Each command under the keyword its wait flag names; a command the server newly blocks
// loses the statements of both its keywords and gets none.
TEST_F(OptCommon, CommandsAreWrittenUnderTheKeywordOfTheirForm) {
  struct Case {
    const char* what;
    const char* extra;  // user file lines before the change
    void (*edit)(optCommonGuiData*);
    const char* want;  // user file lines after it
  } cases[] = {
      {"a waiting pre-schedule command", "",
       [](optCommonGuiData* r) { strcpy(r->preSchedCmd, "/bin/true"), r->preSchedCmdWait = 1; },
       "PRESCHEDULECMD \"/bin/true\"\n"},
      {"a pre-schedule command that does not wait", "",
       [](optCommonGuiData* r) { strcpy(r->preSchedCmd, "/bin/true"), r->preSchedCmdWait = 0; },
       "PRENSCHEDULECMD \"/bin/true\"\n"},
      {"the wait form changed", "POSTSCHEDULECMD \"/bin/a\"\n",
       [](optCommonGuiData* r) { r->postSchedCmdWait = 0; }, "POSTNSCHEDULECMD \"/bin/a\"\n"},
      {"an emptied command", "POSTNSCHEDULECMD \"/bin/a\"\n",
       [](optCommonGuiData* r) { r->postSchedCmd[0] = '\0'; }, ""},
      {"a newly blocked command", "POSTSCHEDULECMD \"/bin/a\"\nPOSTNSCHEDULECMD \"/bin/b\"\n",
       [](optCommonGuiData* r) { r->postSchedCmdBlocked = 1; }, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testWriteFile(user(), kUser + c.extra));
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    ASSERT_NE(r, nullptr) << c.what;
    c.edit(r);
    ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << c.what << (common.errors().empty() ? "" : common.errors()[0]);
    EXPECT_EQ(testReadFile(user()), kUser + c.want) << c.what;
    EXPECT_EQ(testReadFile(sys()), kSys) << c.what;
    optGuiDataFree(r);
    delete_optError(err);
  }
}

// A new node password goes to the password file, never an options file, whatever its mask.
TEST_F(OptCommon, ANewNodePasswordGoesToThePasswordFile) {
  for (bool readOnly : {false, true}) {
    const std::string pwdir = dir + (readOnly ? "/ro" : "/rw");
    ASSERT_TRUE(std::filesystem::create_directory(pwdir));
    const std::string withDir = kSys + "   PASSWORDDIR " + pwdir + "\n";
    ASSERT_TRUE(testWriteFile(sys(), withDir));
    ASSERT_TRUE(testWriteFile(user(), kUser));
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    ASSERT_NE(r, nullptr);
    strcpy(r->password, "newpass1");
    if (readOnly) r->passwordBitMask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
    ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << readOnly << (common.errors().empty() ? "" : common.errors()[0]);
    EXPECT_EQ(testReadFile(sys()), withDir) << readOnly;
    EXPECT_EQ(testReadFile(user()), kUser) << readOnly;
    snprintf(store.passwordDir, sizeof store.passwordDir, "%s", pwdir.c_str());
    psPasswordFile pw(&store);
    char got[PWF_FIELD_MAX + 1] = "";
    char node[] = "NODE1";
    EXPECT_EQ(pw.readPassword(PSWD_NODE, got, node, "STANDIN", nullptr, false), 0) << readOnly;
    EXPECT_STREQ(got, "newpass1") << readOnly;
    store.passwordDir[0] = '\0';
    optGuiDataFree(r);
    delete_optError(err);
  }
}

TEST_F(OptCommon, ASecretIsNeverInTheRecord) {
  ASSERT_TRUE(testWriteFile(sys(), kSys + "   PASSWORD topsecret\n"));
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->password, kGuiSecretMark);
  // "****" back means unchanged: the statement stays as it is.
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1);
  EXPECT_EQ(testReadFile(sys()), kSys + "   PASSWORD topsecret\n");
  optGuiDataFree(r);
  delete_optError(err);
}

// As a user who may read but not write the system file: its options are read-only and 420
// tells why; nothing is written.
TEST_F(OptCommon, AFileThatCannotBeWrittenMakesItsOptionsReadOnly) {
  chmod(sys().c_str(), 0444);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    }
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    if (!r) _exit(4);
    if (err->rc != 420) _exit(5);
    if (r->tcpPortBitMask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)) _exit(6);
    r->tcpPort = 1501;
    common.setCommonGuiData(r, 0);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testReadFile(sys()), kSys);
}

// Without a session the VM host password cannot go to the password file: both failure
// traces are written, the statement stays, and the other changes still go to the file.
TEST_F(OptCommon, AVmHostPasswordThatCannotBeSavedLeavesItsStatement) {
  const std::string withPw = kSys + "   VMCHOST vchost\n   VMCUSER admin\n   VMCPW oldsecret\n";
  ASSERT_TRUE(testWriteFile(sys(), withPw));
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  strcpy(r->vmcPw, "newsecret");
  r->tcpPort = 1501;
  TraceCapture trace(dir + "/trace.out", "CONFIG");
  EXPECT_EQ(common.setCommonGuiData(r, 0), 1);
  const std::string traced = trace.stop();
  EXPECT_NE(traced.find("setCommonGuiData() Password for VMware VCB Host <VCHOST> Userid <admin> Could not be saved "
                        "encrypted to pwd file\n"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("setCommonGuiData: pswdFSetOtherPswd() failed rc="), std::string::npos) << traced;
  EXPECT_EQ(traced.find("newsecret"), std::string::npos);
  const std::string now = testReadFile(sys());
  EXPECT_NE(now.find("   VMCPW oldsecret\n"), std::string::npos) << now;
  EXPECT_NE(now.find("TCPPORT 1501"), std::string::npos) << now;
  optGuiDataFree(r);
  delete_optError(err);
}

// An agent that edits only the user options file still reads the system file's stanza;
// as a user who may not write the user file, every option is read-only.
TEST_F(OptCommon, AnAgentEditingOnlyTheUserFileReadsBothAndAReadOnlyUserFileLocksEveryOption) {
  chmod(user().c_str(), 0444);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    }
    optionCommonClass common(0, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    if (!r) _exit(4);
    if (r->tcpPort != 1500 || strcmp(r->nodeName, "NODE1") != 0) _exit(5);  // from the stanza
    for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row)
      if (optOffsetMask(*r, *row) & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)) _exit(6);
    optGuiDataFree(r);
    delete_optError(err);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Writable, the user file takes every option there is (none goes to the system file).
  chmod(user().c_str(), 0644);
  optionCommonClass common(0, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tcpPort, 1500);
  EXPECT_TRUE(r->dateFormatBitMask & SOURCE_UPDATE_USER);
  EXPECT_TRUE(r->nodeNameBitMask & SOURCE_UPDATE_USER);
  for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row)
    EXPECT_FALSE(optOffsetMask(*r, *row) & SOURCE_UPDATE_SYSTEM) << row->keyword;
  optGuiDataFree(r);
  delete_optError(err);
}

TEST_F(OptCommon, FormatRadiosTakeTheStoredCodeElseTheLocale) {
  struct DateOrTime {
    int stored;
    const char* layout;
    int radio;
  };
  const DateOrTime dates[] = {
      {1, "%d-%m-%Y", 0}, {2, nullptr, 1}, {7, "%Y-%m-%d", 6}, {0, "%d-%m-%Y", 1}, {0, "%Y-%m-%d", 2},
      {0, "%d.%m.%Y", 3}, {0, "%Y.%m.%d", 4}, {0, "%Y/%m/%d", 5}, {0, "%d/%m/%Y", 6}, {0, "%m/%d/%Y", 0},
      {0, "%m/%d/%y", 0}, {0, nullptr, 0},
  };
  for (const DateOrTime& c : dates)
    EXPECT_EQ(optDateFormatRadio(c.stored, c.layout), c.radio) << c.stored << " " << (c.layout ? c.layout : "null");
  const DateOrTime times[] = {
      {1, "%I:%M:%S%p", 0}, {5, nullptr, 4}, {0, "%H:%M:%S", 0}, {0, "%H,%M,%S", 1}, {0, "%H.%M.%S", 2},
      {0, "%I:%M:%S%p", 3}, {0, "%p%I:%M:%S", 4}, {0, "%r", 0},
  };
  for (const DateOrTime& c : times)
    EXPECT_EQ(optTimeFormatRadio(c.stored, c.layout), c.radio) << c.stored << " " << (c.layout ? c.layout : "null");
  struct Number {
    int stored;
    const char* thousands;
    const char* decimal;
    int radio;
  };
  const Number numbers[] = {
      {1, ".", ",", 0}, {6, ",", ".", 5}, {0, ",", ",", 1}, {0, ",", ".", 0}, {0, " ", ",", 1},
      {0, " ", ".", 1}, {0, " ", ";", 0}, {0, ".", ",", 1}, {0, "'", ",", 1}, {0, "'", ".", 0},
      {0, "", ".", 0}, {0, "_", ",", 0},
  };
  for (const Number& c : numbers)
    EXPECT_EQ(optNumberFormatRadio(c.stored, c.thousands, c.decimal), c.radio)
        << c.stored << " >" << c.thousands << "< >" << c.decimal << "<";
}

// The local file spaces come from the mount table; with CLUSTERDISKSONLY on a cluster node
// only cluster volumes count, and this host has none.
TEST_F(OptCommon, FileSpacesAreListedByKindAndTheClusterDiskRule) {
  auto names = [](osListElement_t* l) {
    std::string out;
    for (; l; l = l->next) out += std::string(l->text) + "\n";
    return out;
  };
  {
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    ASSERT_NE(r, nullptr);
    osListElement_t* local = common.getFileSpaceList(1);
    EXPECT_NE(names(local).find("/\n"), std::string::npos) << names(local);
    EXPECT_EQ(common.getFileSpaceList(0x10), nullptr);
    EXPECT_EQ(common.getFileSpaceList(0), nullptr);
    common.deleteStmtList(local);
    optGuiDataFree(r);
    delete_optError(err);
  }
  ASSERT_TRUE(testWriteFile(sys(), kSys + "   CLUSTERNODE YES\n   CLUSTERDISKSONLY YES\n"));
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr) << err->rc << " " << err->keyword;
  EXPECT_EQ(r->clusterNode, 1);
  EXPECT_EQ(common.getFileSpaceList(1), nullptr);
  optGuiDataFree(r);
  delete_optError(err);
}

// The lists the server session gives stay empty without one.
TEST_F(OptCommon, WithoutASessionTheClassesAndRawVolumesStayEmpty) {
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mcList, nullptr);
  EXPECT_STREQ(r->defaultMC ? r->defaultMC : "", "");
  EXPECT_EQ(r->rawVolumeList, nullptr);
  EXPECT_EQ(common.getRawVolumeList(), nullptr);
  optGuiDataFree(r);
  delete_optError(err);
}

// The dump names every page and shows each field with its mask; secrets only as set.
TEST_F(OptCommon, TheTraceDumpShowsEveryPageAndNoSecret) {
  ASSERT_TRUE(testWriteFile(sys(), kSys + "   PASSWORD topsecret\n   VMCPW vmsecret\n"));
  TraceCapture trace(dir + "/trace.out", "CONFIG");
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  const std::string traced = trace.stop();
  for (const char* heading :
       {"Tracing client options follows:\n", "General Panel:\n", "Command Line Panel:\n", "Include Exclude Panel:\n",
        "Backup Panel:\n", "Restore Panel:\n", "Schedule Panel:\n", "Image Snapshot Panel:\n",
        "Communication Panel:\n", "Tcpip Panel:\n", "Nls Panel:\n", "Diagnostics Panel:\n",
        "Performance Tuning Panel:\n", "VM Backup Panel:\n", "Dedup Panel:\n", "   Log Frame:\n"})
    EXPECT_NE(traced.find(heading), std::string::npos) << heading;
  char line[200];
  snprintf(line, sizeof line, "   nodeName size 65 mask 0x%x value >NODE1<\n", r->nodeNameBitMask);
  EXPECT_NE(traced.find(line), std::string::npos) << traced;
  snprintf(line, sizeof line, "   tcpPort value 1500 min 1 max 32767 mask 0x%x\n", r->tcpPortBitMask);
  EXPECT_NE(traced.find(line), std::string::npos) << traced;
  EXPECT_NE(traced.find("   password mask 0x"), std::string::npos);
  EXPECT_EQ(traced.find("topsecret"), std::string::npos);
  EXPECT_EQ(traced.find("vmsecret"), std::string::npos);
  optGuiDataFree(r);
  delete_optError(err);
}

// A client address is written each time; the include-exclude statements cannot be
// changed by an agent that does not edit the system file.
TEST_F(OptCommon, TheClientAddressIsAlwaysWrittenAndStatementsNeedTheSystemFile) {
  {
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    ASSERT_NE(r, nullptr);
    strcpy(r->tcpClientAddress, "client.example");
    ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << (common.errors().empty() ? "" : common.errors()[0]);
    std::string now = testReadFile(sys());
    EXPECT_NE(now.find("TCPCLIENTADDRESS client.example\n"), std::string::npos) << now;
    // Taken out by hand, the same record puts it back.
    ASSERT_TRUE(testWriteFile(sys(), kSys));
    ASSERT_EQ(common.setCommonGuiData(r, 0), 1);
    now = testReadFile(sys());
    EXPECT_NE(now.find("TCPCLIENTADDRESS client.example\n"), std::string::npos) << now;
    optGuiDataFree(r);
    delete_optError(err);
  }
  ASSERT_TRUE(testWriteFile(sys(), kSys));
  optionCommonClass common(0, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  r->inclExclListChanged = 1;
  r->inclExclOutList = newElement(static_cast<listElement_t*>(nullptr), "EXCLUDE /tmp/.../*", 0);
  EXPECT_EQ(common.setCommonGuiData(r, 0), 0);
  ASSERT_FALSE(common.errors().empty());
  EXPECT_NE(common.errors().back().find("system options file"), std::string::npos);
  EXPECT_EQ(testReadFile(sys()), kSys);
  EXPECT_EQ(testReadFile(user()), kUser);
  optGuiDataFree(r);
  delete_optError(err);
}

// MANAGEDSERVICES goes where it stands, whatever its mask says.
TEST_F(OptCommon, AManagedServicesChangeGoesWhereTheOptionStands) {
  const std::string withMode = kSys + "   MANAGEDSERVICES WEBCLIENT\n";
  for (bool readOnly : {false, true}) {
    ASSERT_TRUE(testWriteFile(sys(), withMode));
    ASSERT_TRUE(testWriteFile(user(), kUser));
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->zirMode, 2);
    r->zirMode = 1;
    if (readOnly) r->zirModeBitMask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
    ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << (common.errors().empty() ? "" : common.errors()[0]);
    const std::string now = testReadFile(sys());
    EXPECT_NE(now.find("   MANAGEDSERVICES SCHEDULE\n"), std::string::npos) << readOnly << now;
    EXPECT_EQ(now.find("MANAGEDSERVICES WEBCLIENT"), std::string::npos) << readOnly << now;
    EXPECT_EQ(testReadFile(user()), kUser);
    optGuiDataFree(r);
    delete_optError(err);
  }
}

// A DOMAIN entry counts as found in any list that names it, also inside a longer name.
TEST_F(OptCommon, DomainEntriesNoFileSpaceHoldsAreListed) {
  optionCommonClass common(1, &store, 0);
  DomainEntryList* domain = nullptr;
  for (const char* n : {"/home", "/data", "/cd", "/gone"}) ASSERT_TRUE(optAppendName(&domain, n));
  osListElement_t* local = newElement("/");
  local->next = newElement("/home/users");
  osListElement_t* removable = newElement("/media/cd");
  osListElement_t* network = newElement("/data");
  auto names = [](DomainEntryList* l) {
    std::string out;
    for (; l; l = l->next) out += std::string(l->name) + " ";
    return out;
  };
  osListElement_t* all[] = {local, network, removable, nullptr};
  DomainEntryList* missing = common.getDomainNotFoundList(domain, all);
  EXPECT_EQ(names(missing), "/gone ");
  optFreeNameList(&missing);
  osListElement_t* some[] = {local, nullptr};
  missing = common.getDomainNotFoundList(domain, some);
  EXPECT_EQ(names(missing), "/data /cd /gone ");
  optFreeNameList(&missing);
  osListElement_t* none[] = {nullptr};
  EXPECT_EQ(common.getDomainNotFoundList(domain, none), nullptr);
  EXPECT_EQ(common.getDomainNotFoundList(nullptr, all), nullptr);
  for (osListElement_t* l : {local, removable, network}) common.deleteStmtList(l);
  optFreeNameList(&domain);
}

// Any DOMAIN change rewrites every DOMAIN statement: the ALL flags that are on and the
// entries ALL-LOCAL does not cover already ("/" is a local file system).
TEST_F(OptCommon, ADomainChangeRewritesEveryDomainStatement) {
  ASSERT_TRUE(testWriteFile(sys(), kSys + "   DOMAIN ALL-LOFS\n"));
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->domainAllLofs, 1);
  r->domainAllNfs = 1;
  r->domainAllLocal = 1;
  ASSERT_TRUE(optAppendName(&r->domainList, "/"));
  ASSERT_TRUE(optAppendName(&r->domainList, "/srv/elsewhere"));
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << (common.errors().empty() ? "" : common.errors()[0]);
  // DOMAIN belongs to the user file: the stanza's statement goes, the new ones follow in
  // the order they were appended.
  EXPECT_EQ(testReadFile(sys()), kSys);
  const std::string now = testReadFile(user());
  EXPECT_EQ(now, kUser + "DOMAIN ALL-LOCAL\nDOMAIN \"/srv/elsewhere\"\nDOMAIN ALL-LOFS\nDOMAIN ALL-NFS\n") << now;
  optGuiDataFree(r);
  delete_optError(err);
}

// With only the system file read-only, its options lose 0x40 while user-file options keep
// 0x20: a change of each leaves the system file as it was and reaches the user file.
TEST_F(OptCommon, AReadOnlySystemFileLeavesTheUserFileWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the user file to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  chmod(sys().c_str(), 0444);
  // The user file is written beside itself and renamed over: its folder is the user's too.
  ASSERT_EQ(chown(user().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    optionCommonClass common(1, &store, 0);
    optError* err = new_optError();
    optCommonGuiData* r = common.getCommonGuiData(err);
    if (!r) _exit(4);
    if (err->rc != 420) _exit(5);
    if (r->tcpPortBitMask & (SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM)) _exit(6);
    if (!(r->dateFormatBitMask & SOURCE_UPDATE_USER)) _exit(7);
    r->tcpPort = 1501;
    r->dateFormat = 2;
    if (common.setCommonGuiData(r, 0) != 1) _exit(8);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testReadFile(sys()), kSys);
  EXPECT_EQ(testReadFile(user()), kUser + "DATEFORMAT 3\n");
}

// The dump of a record, without the deriving's own trace.
std::string dumpOf(const std::string& dir, optionCommonClass& common, optCommonGuiData* r) {
  static int n = 0;
  TraceCapture trace(dir + "/dump" + std::to_string(++n) + ".out", "CONFIG");
  common.printCommonGuiData(r);
  return trace.stop();
}

// A record goes back into a store field by field, each converted back the way it was
// derived: a store read from the same files, given the changed record, derives it again.
TEST_F(OptCommon, EveryFieldGoesBackIntoTheStoreAsItWasDerived) {
  optionCommonClass common(1, &store, 0), other(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  clientOptions* target = other.getClientOptions(err);
  ASSERT_NE(target, nullptr);
  // A change of every kind of conversion.
  strcpy(r->nodeName, "NODE2");
  strcpy(r->tcpClientAddress, "client.example");
  r->tcpPort = 1700;
  r->zirPort = 1581;
  r->txnByteLimit = 4096;  // kilobytes
  r->tcpBuffSize = 33;
  r->tcpWindowSize = 64;
  r->subfileCacheSize = 7;  // megabytes
  r->dateFormat = 3;
  r->timeFormat = 2;
  r->numberFormat = 4;
  r->replace = 2;
  r->replaceReadOnly = 1;
  r->schedMode = 1;
  r->sessionInitiationServerOnly = 1;
  r->sslRequired = 2;
  r->snapProviderFsRadio = 1;
  r->snapProviderImageRadio = 3;
  r->useNtPermissions = !r->useNtPermissions;
  r->optionFormatStandard = !r->optionFormatStandard;
  r->encryptKey = 1;
  r->errorLog.pruned = 1;
  r->errorLog.retentionDays = 7;
  r->errorLog.save = 1;
  r->errorLog.enableWrap = 1;
  r->errorLog.maxLogSize = 12;
  ASSERT_EQ(common.updateClientData(target, r), 1);
  // The snapshot providers' value fields show what their radios stand for.
  r->snapProviderFs = 4;
  r->snapProviderImage = 1;
  const std::string before = dumpOf(dir, common, r);
  // The store holds each value in its own unit and words.
  EXPECT_STREQ(target->nodeName, "NODE2");
  EXPECT_EQ(target->tcpPort, 1700);
  EXPECT_EQ(target->webPorts[0], 1581);
  EXPECT_EQ(target->txnByteLimit, 4096u << 10);
  EXPECT_EQ(target->tcpBuffSize, 33 * 1024);
  EXPECT_EQ(target->subfileCacheSize, 7 * 1048576);
  EXPECT_EQ(target->dateFormat, 4);
  EXPECT_EQ(target->replace, 4);  // YES, read-only files too
  EXPECT_EQ(target->schedMode, 2);
  EXPECT_EQ(target->sslRequired, 3);
  EXPECT_EQ(target->snapshotProviderFs, 4);
  EXPECT_EQ(target->errorLogRetention, 7);
  EXPECT_EQ(target->errorLogMode, 'S');
  EXPECT_EQ(target->errorLogMax, 12u << 20);
  optCommonGuiData* back = optGuiDataNew();
  ASSERT_EQ(other.deriveGuiData(target, back), 1);
  const std::string after = dumpOf(dir, other, back);
  EXPECT_EQ(after, before);
  optGuiDataFree(back);
  optGuiDataFree(r);
  delete_optError(err);
}

// With refresh options the record is derived from them, and a write copies the written
// values into them.
TEST_F(OptCommon, RefreshOptionsGiveTheRecordAndTakeTheWrittenValues) {
  optionCommonClass common(1, &store, 0), other(1, &store, 0);
  optError* err = new_optError();
  clientOptions* refresh = other.getClientOptions(err);
  ASSERT_NE(refresh, nullptr);
  refresh->tcpPort = 1999;
  common.setRefreshOptions(refresh);
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tcpPort, 1999);
  EXPECT_EQ(common.fileDataRecord().tcpPort, 1500);  // the file data is the files'
  EXPECT_EQ(common.fileDataRecord().inclExclInList, nullptr);  // taken over by the record
  r->tcpPort = 1502;
  strcpy(r->tcpServerAddress, "server.example");
  ASSERT_EQ(common.setCommonGuiData(r, 0), 1) << (common.errors().empty() ? "" : common.errors()[0]);
  EXPECT_EQ(refresh->tcpPort, 1502);
  EXPECT_STREQ(refresh->tcpServerAddress, "server.example");
  EXPECT_NE(testReadFile(sys()).find("   TCPPORT 1502"), std::string::npos) << testReadFile(sys());
  optGuiDataFree(r);
  delete_optError(err);
}

// An emptied server name is written as the statement with no name, and the statement is
// refused as every option without its value is: the files stay as they were.
TEST_F(OptCommon, AnEmptiedServerNameIsWrittenAndRefused) {
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr);
  r->serverName[0] = '\0';
  EXPECT_EQ(common.setCommonGuiData(r, 0), 0);
  ASSERT_FALSE(common.errors().empty());
  EXPECT_NE(common.errors()[0].find("\"SERVERNAME \""), std::string::npos) << common.errors()[0];
  EXPECT_EQ(testReadFile(sys()), kSys);
  EXPECT_EQ(testReadFile(user()), kUser);
  optGuiDataFree(r);
  delete_optError(err);
}

}  // namespace
