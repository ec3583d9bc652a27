// Line lists and the rewrite of the system options file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/nls/nlcat.h"
#include "common/nls/rcglobal.h"
#include "common/ut/envvars.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

// Reads the bytes into a line list, writes the list back and returns what arrived in the second
// file. A step that fails returns its own text instead, which matches none of the inputs and so
// shows up in the comparison.
std::string roundTrip(const std::string& dir, const std::string& bytes) {
  std::string in = dir + "/in", out = dir + "/out";
  testWriteFile(in, bytes);
  FILE* f = fopen(in.c_str(), "r");
  osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  if (optGetFile(f, &head, &tail, &cursor, &count) != 1) return "read failed";
  // optGetFile leaves the stream open for its caller to close. optSetFile below is different: it
  // is handed the stream directly from fopen and finishes with it, so the output can be read back
  // at once.
  fclose(f);
  if (cursor != head) return "cursor not at the head";
  if (optSetFile(fopen(out.c_str(), "w"), head) != 1) return "write failed";
  // The addresses are passed so that the release can also clear the three pointers and the count,
  // which the next line checks.
  freeResources(&head, &tail, &cursor, &count);
  if (head || tail || cursor || count) return "not released";
  return testReadFile(out);
}

// Gives each test a directory of its own and points ZOR_DIR at it, so the code under test finds
// its zor.sys there and no real options file is touched.
class OptRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorrewXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("ZOR_DIR", dir.c_str(), 1);
    euGetEnvironment(nullptr);
  }
  void TearDown() override {
    unsetenv("ZOR_DIR");
    // The environment is read again once the variable is gone, so that a later test does not look
    // in the directory removed here.
    euGetEnvironment(nullptr);
    fs::remove_all(dir);
  }
  // A store that has the server's fail-over data as the session layer leaves it.
  void failoverData(clientOptions& o) {
    o.validMode = VM_ANY;
    o.optEnvVarInit();
    // The current server and the remembered primary server carry the same name. The stanza
    // "SERVERNAME primary" in the file is matched with it regardless of case.
    strcpy(o.serverName, "PRIMARY");
    strcpy(o.myPrimaryServerName, "PRIMARY");
    // The order counts: a REPLSERVERNAME line opens an entry and the lines after it belong to that
    // entry. repl2 gets no port line, so 1500 is written for it.
    for (const char* line : {"REPLSERVERNAME repl1", "REPLTCPSERVERADDRESS repl1.example.com", "REPLTCPPORT 1600",
                             "REPLSSLPORT 1601", "REPLSERVERGUID 01.02.03.04", "REPLSERVERNAME repl2",
                             "REPLTCPSERVERADDRESS 10.0.0.2", "REPLSERVERGUID 05.06",
                             "MYREPLICATIONSERVER repl1"})
      ASSERT_EQ(o.optValidateOptionStr(line, 1, SRC_SERVER), 0) << line;
    o.replServerList->next->sslPort = 0;  // no SSL port: an empty line instead
    // The option lines name repl1 alone as a replication server of this node. The second name is
    // linked in by hand, and the store releases it with the rest of its list.
    DomainEntryList* two = optNewNameNode("REPL2");
    ASSERT_NE(two, nullptr);
    o.myReplServers->next = two;
  }
  std::string sys() const { return dir + "/zor.sys"; }
  std::string dir;
};

TEST_F(OptRewrite, RoundTripIsByteExact) {
  // The line ends are mixed on purpose: carriage return with newline, a carriage return alone, and
  // no end at all. The list has to remember the end of each line, as one fixed line end would
  // change the file.
  const std::string cases[] = {
      "",
      "one line without end",
      "SERVERNAME a\r\nTCPPORT 1\r\n\r\nlast line without end",
      "a\rb\rc\r",
      "nul\0inside\nline\n" + std::string(1, '\0'),
      std::string(9000, 'x') + "\n" + std::string(3584, 'y') + "\r\n",
      "\n\n\n",
  };
  for (const std::string& c : cases) EXPECT_EQ(roundTrip(dir, c), c) << c.size() << " bytes";
  osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
  // The count starts at 9 so that the 0 below must have been written by the failing call.
  uint32_t count = 9;
  EXPECT_EQ(optGetFile(nullptr, &head, &tail, &cursor, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(optSetFile(static_cast<FILE*>(nullptr), head), 0);
}

TEST_F(OptRewrite, ElementsCursorAndCommentingOut) {
  testWriteFile(dir + "/in", "TCPPORT 1600\nSUBDIR yes\n");
  FILE* f = fopen((dir + "/in").c_str(), "r");
  osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(optGetFile(f, &head, &tail, &cursor, &count), 1);
  fclose(f);
  EXPECT_EQ(count, 2u);
  // A null cursor makes the first call start at the head; each later call moves it on by one
  // element.
  osListElement_t* c = nullptr;
  EXPECT_STREQ(getNextString(head, &c), "TCPPORT 1600");
  EXPECT_STREQ(getNextString(head, &c), "SUBDIR yes");
  EXPECT_EQ(getNextString(head, &c), nullptr);
  // Since the cursor does not run off the list, a caller can append behind it after the last
  // string was read.
  EXPECT_EQ(c, tail) << "the cursor stays on the last element";
  EXPECT_STREQ(optCommentOutString(head), "*TCPPORT 1600");
  osListElement_t* added = newElement("NEWLINE 1");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->terminator, '\n');
  // Linking the element in is enough for it to be written, because optSetFile follows the next
  // pointers from the head. The tail and the count are not updated and are not needed for that.
  tail->next = added;
  ASSERT_EQ(optSetFile(fopen((dir + "/zor.opt").c_str(), "w"), head), 1);
  EXPECT_EQ(testReadFile(dir + "/zor.opt"), "*TCPPORT 1600\nSUBDIR yes\nNEWLINE 1\n");
  freeResources(&head, &tail, &cursor, &count);
  clientOptions o;
  o.optEnvVarInit();
  optError* e = new_optError();
  char name[1284] = "";
  EXPECT_EQ(o.optProcessOptions(OPT_STORE_USER_FILE, name, SRC_FILE, e, 1), 400) << "NEWLINE is unknown";
  // Lines are counted as they stand in the file, comments included, so the reported number can be
  // found in an editor.
  EXPECT_EQ(e->line, 3) << "the commented line is skipped";
  // The default port shows that the commented-out TCPPORT 1600 had no effect.
  EXPECT_EQ(o.tcpPort, 1500);
  delete_optError(e);
}

// The starting file is awkward on purpose. The old block has no end marker before DEFAULTSERVER,
// line ends are mixed, the primary stanza holds an outdated MYREPLICATIONServer line, and the last
// line has no end. An end marker also stands inside the stanza of another server, so removing
// everything up to it would destroy ordinary options.
const char kOriginal[] =
    "*** The following replication server connection information is automatically updated\n"
    "REPLSERVERNAME          OLD\n"
    "   REPLTCPSERVERADDRESS old.example\n"
    "\n"
    "DEFAULTSERVER primary\n"
    "SERVERNAME primary\r\n"
    "   TCPSERVERADDRESS primary.example\r\n"
    "   MYREPLICATIONServer OLD\n"
    "\n"
    "   TCPPORT 1500\n"
    "SERVERNAME other\n"
    "   *** end of automatically updated options\n"
    "   TCPPORT 1700";

// The block at the top is replaced, and the primary stanza gets one pair of lines for each name in
// myReplServers, directly below its SERVERNAME line. The outdated line and the empty line after it
// are gone. Lines that are not part of this keep their bytes, including the carriage returns, and
// the stanza of the other server is untouched.
const char kRewritten[] =
    "*** The following replication server connection information is automatically updated\n"
    "*** These options should not be changed manually\n"
    "REPLSERVERNAME          repl1\n"
    "   REPLTCPSERVERADDRESS repl1.example.com\n"
    "   REPLTCPPORT          1600\n"
    "   REPLSERVERGUID       01.02.03.04\n"
    "   REPLSSLPORT          1601\n"
    "\n"
    "REPLSERVERNAME          repl2\n"
    "   REPLTCPSERVERADDRESS 10.0.0.2\n"
    "   REPLTCPPORT          1500\n"
    "   REPLSERVERGUID       05.06\n"
    "\n"
    "*** end of automatically updated options\n"
    "DEFAULTSERVER primary\n"
    "SERVERNAME primary\r\n"
    "   *** The MYREPLICATIONServer and MYPRIMARYServername options are automatically updated and should not "
    "be changed manually\n"
    "   MYREPLICATIONServer REPL1\n"
    "   MYPRIMARYServername PRIMARY\n"
    "   MYREPLICATIONServer REPL2\n"
    "   MYPRIMARYServername PRIMARY\n"
    "   TCPSERVERADDRESS primary.example\r\n"
    "   TCPPORT 1500\n"
    "SERVERNAME other\n"
    "   *** end of automatically updated options\n"
    "   TCPPORT 1700";

TEST_F(OptRewrite, ReplicationServersGoIntoTheSystemFile) {
  testWriteFile(sys(), kOriginal);
  // The mode is chosen to differ from what a newly created file normally gets, so a replacement
  // file without the copied mode would be noticed.
  chmod(sys().c_str(), 0640);
  clientOptions o;
  failoverData(o);
  ASSERT_EQ(o.optSaveReplConnInfo(), 0);
  EXPECT_EQ(testReadFile(sys()), kRewritten);
  struct stat st;
  ASSERT_EQ(stat(sys().c_str(), &st), 0);
  // The mask drops the file type, which st_mode holds as well, and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode is kept";
  EXPECT_EQ(o.failOverMode, 1);
  // The second run has to recognise the block and the pairs written by the first and replace them;
  // otherwise the file would grow with each save.
  ASSERT_EQ(o.optSaveReplConnInfo(), 0);
  EXPECT_EQ(testReadFile(sys()), kRewritten) << "a second run changes nothing";
  size_t leftovers = 0;
  // The comparison adds 1 for each entry other than zor.sys.
  for (const auto& e : fs::directory_iterator(dir)) leftovers += e.path().filename() != "zor.sys";
  EXPECT_EQ(leftovers, 0u) << "no temporary file stays";
}

TEST_F(OptRewrite, StanzaLineWithoutLineEnd) {
  testWriteFile(sys(), "SERVERNAME primary");
  clientOptions o;
  failoverData(o);
  ASSERT_EQ(o.optSaveReplConnInfo(), 0);
  std::string once = testReadFile(sys());
  // The missing line end must be supplied before anything is inserted, or the first new line would
  // run on from the server name.
  EXPECT_NE(once.find("SERVERNAME primary\n   *** The MYREPLICATIONServer"), std::string::npos) << once;
  ASSERT_EQ(o.optSaveReplConnInfo(), 0);
  EXPECT_EQ(testReadFile(sys()), once);
}

TEST_F(OptRewrite, ValuesThatWouldChangeTheFileAreRefused) {
  testWriteFile(sys(), kOriginal);
  struct Bad {
    const char* name;
    // Changes one value after the good data is in place. Writing to the field directly gets past
    // the checks of the parser, so the save itself has to refuse the value.
    void (*spoil)(clientOptions&);
  };
  // Such values would alter the meaning of the file: a line end in the address, for instance,
  // would make "TCPPORT 1" an option line of its own. Each case ends with 109 before the file is
  // changed.
  const Bad cases[] = {
      {"line end in the address", [](clientOptions& o) { strcpy(o.replServerList->address, "h\nTCPPORT 1"); }},
      {"quote in the GUID", [](clientOptions& o) { strcpy(o.replServerList->guid, "01\"02"); }},
      {"over-long address", [](clientOptions& o) { memset(o.replServerList->address, 'a', 66); o.replServerList->address[66] = 0; }},
      {"control character in a name", [](clientOptions& o) { o.myReplServers->name[0] = '\t'; }},
  };
  for (const Bad& b : cases) {
    clientOptions o;
    failoverData(o);
    b.spoil(o);
    EXPECT_EQ(o.optSaveReplConnInfo(), 109) << b.name;
    EXPECT_EQ(testReadFile(sys()), kOriginal) << b.name;
  }
}

TEST_F(OptRewrite, AFailedWriteKeepsTheOldFile) {
  testWriteFile(sys(), kOriginal);
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  // The size limit applies to a whole process, so it is set in a child and the test program itself
  // can go on writing.
  pid_t pid = fork();
  if (pid == 0) {
    // Writes beyond 64 bytes fail in this child.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child, so the save can return its own code.
    struct rlimit lim = {64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    clientOptions o;
    failoverData(o);
    // _exit ends the child without flushing streams or running the exit handlers inherited from
    // the test program. Its status is 0 just for the expected code.
    _exit(o.optSaveReplConnInfo() == 165 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testReadFile(sys()), kOriginal);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "the temporary file was removed";
  clientOptions o;
  failoverData(o);
  // With the system file removed, the same data gives a different code, as there is nothing to
  // rewrite.
  unlink(sys().c_str());
  EXPECT_EQ(o.optSaveReplConnInfo(), 152) << "no system options file";
}

// A block too long for the stream's buffer whose write fails: the temporary file is closed
// and removed, no descriptor stays open, the old file is kept.
TEST_F(OptRewrite, AFailedBlockWriteClosesTheTemporaryFile) {
  testWriteFile(sys(), kOriginal);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    clientOptions o;
    failoverData(o);
    DomainEntryList* last = o.myReplServers->next;
    const std::string address(64, 'a');
    // Forty servers with 64-character addresses make the block long: the addresses alone take 40 *
    // 64 = 2560 bytes, and with keywords and the other values it comes to about 7000.
    for (int i = 0; i < 40; ++i) {
      const std::string n = "BULK" + std::to_string(i);
      if (o.optValidateOptionStr(("REPLSERVERNAME " + n).c_str(), 1, SRC_SERVER) != 0 ||
          o.optValidateOptionStr(("REPLTCPSERVERADDRESS " + address).c_str(), 1, SRC_SERVER) != 0 ||
          o.optValidateOptionStr("REPLSERVERGUID 07.08", 1, SRC_SERVER) != 0)
        _exit(2);
      last->next = optNewNameNode(n.c_str());
      if (!last->next) _exit(3);
      last = last->next;
    }
    // Counts the entries of /proc/self/fd. The iterator's own descriptor is included in both
    // counts, so it does not affect the comparison.
    auto openFds = [] {
      return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openFds();
    struct rlimit lim = {64, 64};  // writes beyond 64 bytes fail
    setrlimit(RLIMIT_FSIZE, &lim);
    const int rc = o.optSaveReplConnInfo();
    if (rc != 165) _exit(4);
    // The exit status names the step that failed: 2 for an option refused, 3 for a node not
    // created, 4 for a wrong return code, 5 for a descriptor left open.
    _exit(openFds() == before ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testReadFile(sys()), kOriginal);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "the temporary file was removed";
}

// The file cannot be written anew beside itself (its real name leaves no room for the
// temporary name): nothing is written, 165, and the failure is logged as an error.
TEST_F(OptRewrite, AFileThatCannotBeReopenedIsReportedAndKept) {
  // File names are commonly limited to 255 bytes. With 250 used, a suffix of more than five
  // characters makes the temporary name too long.
  const std::string longName = dir + "/" + std::string(250, 's');
  testWriteFile(longName, kOriginal);
  // zor.sys is a link, so the test also depends on the save resolving it and building the
  // temporary name from the real file's name.
  ASSERT_EQ(symlink(longName.c_str(), sys().c_str()), 0);
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat");
  if (!gRC) gRC = GlobalRC::Instance();
  // Codes left by earlier tests are cleared, so the one found after the save comes from this
  // failure.
  gRC->clearAllRC();
  clientOptions o;
  failoverData(o);
  EXPECT_EQ(o.optSaveReplConnInfo(), 165);
  EXPECT_EQ(testReadFile(longName), kOriginal);
  EXPECT_EQ(gRC->get(), GlobalRC::codeFor(1521)) << "the write failure is logged";
  EXPECT_GT(gRC->get(), 0);
  // The logged code is global and would otherwise be seen by the tests that follow.
  gRC->clearAllRC();
}

TEST_F(OptRewrite, ClientsThatDoNotFailOver) {
  testWriteFile(sys(), kOriginal);
  // Both clients hold complete fail-over data, so the unchanged file is due to the client type and
  // not to missing values. Having nothing to do counts as success.
  clientOptions hsm(ctCLSpaceMGT);
  failoverData(hsm);
  EXPECT_EQ(hsm.optSaveReplConnInfo(), 0);
  clientOptions adm(ctCLAdmin);
  failoverData(adm);
  EXPECT_EQ(adm.optSaveReplConnInfo(), 0);
  EXPECT_EQ(testReadFile(sys()), kOriginal);
}

}  // namespace
