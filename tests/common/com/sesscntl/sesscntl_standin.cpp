// The session check, passwords, reconnection, fail-over and the proxy and registration
// verbs against the stand-in server on loopback, with the real sign-on and a scripted
// login callback.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names
#include "common/unx/pstimer.h"
#include "tests/common/standin_proc.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/plugin/vmback.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/sesspswd.h"
#include "common/cu/cuauth.h"
#include "common/cu/cucommon.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/pswdsess.h"
#include "common/ut/startup.h"
#include "tests/common/test_files.h"

// Each test runs the real session code against a server process of its own on loopback and judges
// the outcome from both sides. The fixture writes the server's configuration and passwords, starts
// it, and points the client options at its port. CheckSession then drives connection and sign-on,
// and whatever it has to ask goes to the login callback, which records the request and hands it to
// the test's script. What the server really accepted is checked by signing on again in a fresh
// session, by its log, or by its inventory once it has stopped.
extern char** environ;

// The program's login callback: the test's script.
std::vector<uint16_t> gKinds;
std::vector<uint16_t> gDays;
// An empty function answers 0 and leaves the request as it came. Scripts often capture locals of a
// test by reference, so SetUp clears this before the next test can reach them.
std::function<int(uint16_t, loginStruct_t*)> gAnswer;

// The kind is recorded before the script runs, so saw() also finds requests that the script
// ignored.
int gsLoginCallback(uint16_t kind, loginStruct_t* r) {
  gKinds.push_back(kind);
  if (kind == LOGIN_DAYS_NOTICE) gDays.push_back(r->daysNotice.number);
  return gAnswer ? gAnswer(kind, r) : 0;
}

namespace {

// The stand-in with the test's configuration and owner-only password file; it can be
// killed and started again on the same port.
class Server {
 public:
  // The password file must be in place with its owner-only mode before the process starts. Port 0
  // goes into the first configuration, and SpawnStandin reports the port in use through port_,
  // which restart() later asks for by number.
  Server(const std::string& dir, const std::string& config, const std::string& passwords)
      : dir_(dir), config_(config) {
    std::string pw = dir + "/passwords";
    std::ofstream(pw) << passwords;
    chmod(pw.c_str(), 0600);
    start(0);
  }
  ~Server() { kill(); }
  // The configuration is rewritten on each start because the port is part of it. The data folder
  // and the password file stay the same, so a restarted server finds the state it left.
  void start(int port) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the process below reads it.
    std::ofstream(dir_ + "/standin.cfg") << "server_name = STANDIN\nport = " << port << "\npassword_file = " << dir_
                                         << "/passwords\n"
                                         << config_;
    standintest::SpawnStandin(STANDIN_BIN, dir_ + "/standin.cfg", dir_ + "/data", dir_ + "/standin.err", true,
                              &pid_, &port_);
  }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting here means the process has ended when kill() returns, so its port can be taken
      // again and its inventory read. Setting pid_ to -1 turns a second call, such as the
      // destructor's, into a no-op.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  void restart() { start(port_); }
  int port() const { return port_; }
  std::string log() const {
    std::ifstream in(dir_ + "/standin.err");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Rows of a query on the stopped server's inventory.
  std::string query(const std::string& sql) const {
    // The statement is put in double quotes for the shell, so the SQL has to keep to single
    // quotes. It needs the sqlite3 program; when that cannot run, the result is an empty string.
    std::string cmd = "sqlite3 " + dir_ + "/data/inventory.db \"" + sql + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p.get())) out += buf;
    return out;
  }

 private:
  std::string dir_, config_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// NEWNODE is left out here and in the node lines, because the registration tests need a node the
// server does not know. USER1 is a user id, which a test must also declare with a "user" line.
const char* const kPasswords =
    "NODE1 secret1\nNODE2 secret2\nSOON1 secret1\nOLD1 secret1\nNODE3 secret3\nUSER1 userpw1\n";
// SOON1 signs on with a warning of 3 days and OLD1 with an expired password. start() puts these
// lines before the configuration of the test.
const char* const kNodeLines = "node NODE1\nnode NODE2\nnode NODE3\nnode SOON1 expiring=3\nnode OLD1 expired\n";

// Owns the server, the options and the main session of a test. Tests adjust opts_ first and then
// call session(), whose pointer stays valid until the next session() call, a reset of sess_ or
// TearDown.
class Standin : public ::testing::Test {
 protected:
  void SetUp() override {
    gKinds.clear();
    gDays.clear();
    gAnswer = nullptr;
    ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
    ASSERT_EQ(sessGlobalInit(), 0);
    // Both installations put the real sign-on and session control behind the session object, so
    // they have to come before a test creates one.
    scInstallSignOnHooks();
    sessInstallSessionControl();
    standintest::StandinOptions(&opts_);
    opts_.sslRequired = 1;
  }
  void TearDown() override {
    // The session was built on a pointer to opts_, so it goes before the lists in those options
    // are freed, and the global state goes last.
    sess_.reset();
    delete_PasswordFile(pwFile);
    optFreeReplList(&opts_.replServerList);
    optFreeNameList(&opts_.myReplServers);
    sessGlobalDestroy();
  }
  void start(const std::string& config) {
    // A second start() in one test would write into the same folder, which is why a test with two
    // servers gives the other one a folder of its own.
    srv_ = std::make_unique<Server>(dir_.path(), std::string(kNodeLines) + config, kPasswords);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    opts_.tcpPort = srv_->port();
  }
  SessionObject* session(const char* node) {
    // The node name goes into the options before the session is constructed from them.
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", node);
    sess_ = std::make_unique<SessionObject>(&opts_, 1);
    EXPECT_TRUE(sess_->constructed());
    return sess_.get();
  }
  // A fresh session of node signs on with password.
  int signOnWith(const char* node, const char* password) {
    // Signs on beside the main session to learn what the server now accepts. It returns -1 when no
    // connection could be made, otherwise the result of the sign-on: 0 for a good password, 137
    // for a refused one. The node name it writes into opts_ stays there.
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", node);
    SessionObject s(&opts_, 1);
    s.sessFillSCBstartUp("127.0.0.1", opts_.tcpPort, node, 1, 0, "EN_US", "");
    if (s.sessInit() != 0 || s.sessOpen() != 0) return -1;
    s.sessSetPassword(password);
    // NegotiateSession is called directly instead of through CheckSession, so the test sees the
    // result of the sign-on itself.
    int rc = NegotiateSession(&s);
    s.sessClose();
    return rc;
  }
  void usePasswordFile(const char* node, const char* password) {
    // The object is built in zeroed memory from zorCalloc because pwFile is ended by
    // delete_PasswordFile and not by a plain delete.
    void* mem = zorCalloc(1, sizeof(psPasswordFile), __FILE_NAME__, __LINE__);
    pwFile = new (mem) psPasswordFile((dir_.path() + "/KVT.PWD").c_str());
    char n[65];
    snprintf(n, sizeof n, "%s", node);
    // The entry is found by node and server name together, so STANDIN has to match the server_name
    // that Server::start writes. The name is passed in a local copy because the parameter is not
    // const.
    ASSERT_EQ(pwFile->setPassword(PSWD_NODE, password, n, "STANDIN", nullptr), 0);
    opts_.passwordAccess = 1;
  }
  std::string stored(const char* node) {
    char* pw = nullptr;
    char n[65];
    snprintf(n, sizeof n, "%s", node);
    int rc = pwFile->getPassword(PSWD_NODE, pw, nullptr, n, "STANDIN", nullptr, false);
    std::string out = rc == 0 && pw ? pw : "<none>";
    PasswordFile::secureFree(pw, PSWD_BUF);
    return out;
  }
  // A session of NODE1 signed on, then its server gone; reopening tries every second for a minute.
  void lostServer(SessionObject** out) {
    start("");
    snprintf(opts_.password, sizeof opts_.password, "secret1");
    opts_.commRestartDuration = 1;
    opts_.commRestartInterval = 1;
    SessionObject* s = session("NODE1");
    // An ASSERT leaves just this helper, so the session is handed out through a pointer that is
    // set at the very end. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on
    // with a null session.
    ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
    // The server goes first, so the session loses a live sign-on; the close then leaves it
    // disconnected for ReopenSess to bring back.
    srv_->kill();
    s->sessClose();
    *out = s;
  }
  // Whether the server's log shows text within two seconds.
  bool logShows(const std::string& text) const {
    // The server writes its log in its own time, so the file is read again up to 40 times with 50
    // ms between, which makes the two seconds.
    for (int i = 0; i < 40; i++) {
      if (srv_->log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool saw(uint16_t kind) const { return std::find(gKinds.begin(), gKinds.end(), kind) != gKinds.end(); }

  // Declared first and therefore destroyed last: the server that writes into this folder has been
  // stopped by then.
  TestTempDir dir_{"sesscntl"};
  clientOptions opts_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<SessionObject> sess_;
};

// ---- Passwords ---------------------------------------------------------------------------

TEST_F(Standin, ExpiredGeneratedPasswordIsChangedStoredAndUsed) {
  start("");
  usePasswordFile("OLD1", "secret1");
  SessionObject* s = session("OLD1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  const std::string now = stored("OLD1");
  // No script is set, so the new password can only have been generated: it has 63 characters where
  // secret1 has 7.
  EXPECT_EQ(now.size(), 63u);
  EXPECT_NE(now, "secret1");
  s->sessClose();
  // The two sign-ons show that the server changed its copy as well: it takes the stored password
  // and refuses the old one with 137.
  EXPECT_EQ(signOnWith("OLD1", now.c_str()), 0) << srv_->log();
  EXPECT_EQ(signOnWith("OLD1", "secret1"), 137);
}

// A user other than root: the password file is root's, the trusted agent (installed
// set-uid root in a folder of the test's own) reads it, makes the new password, and
// stores it.
TEST_F(Standin, ExpiredGeneratedPasswordOfANonRootUserGoesThroughTheAgent) {
  if (geteuid() != 0) GTEST_SKIP() << "installing the set-uid agent and changing to the user nobody needs root";
  const uid_t nobody = 65534;
  char t[] = "/tmp/sesscntl-tcaXXXXXX";
  // mkdtemp replaces the X characters in place, so the template has to be a writable array.
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string root = t, bin = root + "/bin", pw = root + "/pw/";
  // Declared before the steps that can fail or skip, so the folder is removed on whichever path
  // the test is left.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{root};
  // mkdtemp makes the folder for its owner alone; the user nobody has to pass through it to reach
  // the agent.
  ASSERT_EQ(chmod(t, 0755), 0);
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bin + "/EN_US").c_str(), 0755), 0);
  // With mode 0700 the child cannot open the password file itself, so a successful sign-on has to
  // go through the agent.
  ASSERT_EQ(mkdir(pw.c_str(), 0700), 0);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(bin.c_str(), &vfs), 0);
  // On such a file system the kernel ignores the set-uid bit, and the agent would run as nobody.
  if (vfs.f_flag & ST_NOSUID) GTEST_SKIP() << root << " is on a nosuid file system";
  auto install = [](const std::string& from, const std::string& to, mode_t mode) {
    std::filesystem::copy_file(from, to);
    // The owner is set before the mode because chown clears the set-uid bit of an executable on
    // Linux. In the other order 04755 would end up as 0755.
    return chown(to.c_str(), 0, 0) == 0 && chmod(to.c_str(), mode) == 0;
  };
  ASSERT_TRUE(install(TCA_BIN, bin + "/zortca", 04755));
  ASSERT_TRUE(testInstallCryptoBuilds(ZOR_CRXLIB_DIR, bin));
  ASSERT_TRUE(install(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", bin + "/EN_US/zorclientV3.cat", 0644));
  // The child finds its settings beside the agent, and this entry ties the server name STANDIN to
  // the root-only password folder.
  std::ofstream(bin + "/zor.sys") << "SERVERNAME STANDIN\n   PASSWORDDIR " << pw << "\n";
  ASSERT_EQ(chmod((bin + "/zor.sys").c_str(), 0644), 0);

  start("");
  {
    // The block ends the file object before the fork, so the old password is stored and the parent
    // holds no open object on the file while the child works.
    psPasswordFile file((pw + "KVT.PWD").c_str());
    char n[] = "OLD1";
    ASSERT_EQ(file.setPassword(PSWD_NODE, "secret1", n, "STANDIN", nullptr), 0);
  }
  opts_.passwordAccess = 1;
  snprintf(opts_.nodeName, sizeof opts_.nodeName, "OLD1");
  // Output still in the stdio buffers would be copied into the child, which could print it a
  // second time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The exit status tells the parent which step failed: 200 for the change of user, 201 for a
    // session without the trusted agent, 202 for one that did not end signed on. Other values are
    // CheckSession's own result.
    int rc = 200;
    // Groups go before the user id, because after setresuid the process no longer has the right to
    // change them. The final geteuid confirms the change before anything is tested.
    if (setgroups(0, nullptr) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
        setresuid(nobody, nobody, nobody) == 0 && geteuid() == nobody) {
      // execPath keeps a pointer into this string, so it is static and outlives the block.
      static std::string dir = bin + "/";
      execPath = dir.data();
      optionsP = &opts_;  // the process's options: what the password authority is judged by
      void* mem = zorCalloc(1, sizeof(psPasswordFile), __FILE_NAME__, __LINE__);
      pwFile = new (mem) psPasswordFile((pw + "KVT.PWD").c_str());
      SessionObject s(&opts_, 1);
      rc = s.sessGetBool(SESS_ATTR_TRUSTED_AGENT) ? CheckSession(&s, 0) : 201;  // 24: the agent's routines are in place
      if (rc == 0 && s.sessGetState() != sSignedOn) rc = 202;
      s.sessClose();
    }
    // _exit skips the destructors, so the child neither removes the folder nor stops the server,
    // both of which the parent still needs. An exit status has 8 bits: a result of 256 would
    // arrive as 0 and look like success, hence the limit of 255.
    _exit(rc > 255 ? 255 : rc);
  }
  ASSERT_GT(pid, 0);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0) << srv_->log();
  {
    // The parent is root and can read the file directly to see what the agent stored.
    psPasswordFile file((pw + "KVT.PWD").c_str());
    char* now = nullptr;
    char n[] = "OLD1";
    ASSERT_EQ(file.getPassword(PSWD_NODE, now, nullptr, n, "STANDIN", nullptr, false), 0);
    const std::string changed = now ? now : "";
    PasswordFile::secureFree(now, PSWD_BUF);
    EXPECT_EQ(changed.size(), 63u);
    // The child's pwFile was never set in this process, so password access is turned off and the
    // sign-ons below use just the password they are given.
    opts_.passwordAccess = 0;
    EXPECT_EQ(signOnWith("OLD1", changed.c_str()), 0) << srv_->log();
    EXPECT_EQ(signOnWith("OLD1", "secret1"), 137);
  }
}

// Without password access nothing is generated, so the new password has to come from the dialog.
// The script answers just that request; the others get 0 and stay as they are.
TEST_F(Standin, ExpiredPasswordAskedThroughTheDialog) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  gAnswer = [](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_PSWD_EXPIRED) snprintf(r->pswdExp.newPassword, 65, "newpass2");
    return 0;
  };
  SessionObject* s = session("OLD1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_TRUE(saw(LOGIN_DIALOG));
  EXPECT_TRUE(saw(LOGIN_PSWD_EXPIRED));
  EXPECT_TRUE(saw(LOGIN_SUCCESSFUL));
  s->sessClose();
  EXPECT_EQ(signOnWith("OLD1", "newpass2"), 0);
}

// The options carry no password and no password file is in use, which leaves the dialog as the
// source.
TEST_F(Standin, PasswordAskedWhenNoneIsKnown) {
  start("");
  gAnswer = [](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_PASSWORD) snprintf(r->pswd.password, 65, "secret1");
    return 0;
  };
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_TRUE(saw(LOGIN_PASSWORD));
}

TEST_F(Standin, WrongPasswordAskedThreeTimesWithPrompt) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "wrong");
  int asked = 0;
  gAnswer = [&asked](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_PASSWORD) {
      asked++;
      // The three sign-ons use wrong, wrong1 and wrong2. The last refusal, 137, is what
      // CheckSession returns.
      snprintf(r->pswd.password, 65, "wrong%d", asked);
    }
    return 0;
  };
  SessionObject* s = session("NODE1");
  EXPECT_EQ(CheckSession(s, 0), 137);
  EXPECT_EQ(asked, 2);  // after the first wrong one, two more tries
}

TEST_F(Standin, ExpiringPasswordWarnsWithTheDaysLeft) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("SOON1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  // Comparing the whole vector checks the number, 3 from "expiring=3", and also that the warning
  // came exactly once.
  EXPECT_EQ(gDays, std::vector<uint16_t>{3});
}

// With password access on, a password that is about to run out is replaced without a dialog,
// although the server would still have taken it.
TEST_F(Standin, ExpiringGeneratedPasswordIsRenewed) {
  start("");
  usePasswordFile("SOON1", "secret1");
  SessionObject* s = session("SOON1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_NE(stored("SOON1"), "secret1");
  s->sessClose();
  // The stand-in keeps warning about this node; the new password is the one it takes.
  const int rc = signOnWith("SOON1", stored("SOON1").c_str());
  // 443 is accepted beside 0 because it also comes from a completed sign-on, here one with the
  // expiry warning.
  EXPECT_TRUE(rc == 0 || rc == 443) << rc;
  EXPECT_EQ(signOnWith("SOON1", "secret1"), 137);
}

// The dialog's password registers the node and is then used to sign on, so a single CheckSession
// takes an unknown node all the way. The second sign-on shows that the server kept the password.
TEST_F(Standin, OpenRegistrationThenSignOnWithTheNewPassword) {
  start("open_registration yes\n");
  gAnswer = [](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_OPEN_REG) {
      snprintf(r->openReg.password, 65, "regpw1");
      snprintf(r->openReg.contact, 256, "room 12");
    }
    return 0;
  };
  SessionObject* s = session("NEWNODE");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_TRUE(saw(LOGIN_OPEN_REG));
  s->sessClose();
  EXPECT_EQ(signOnWith("NEWNODE", "regpw1"), 0) << srv_->log();
}

// The server refuses the unknown node with 53, and the registration dialog must not appear, since
// its answer could not be used.
TEST_F(Standin, NodeUnknownWithoutOpenRegistration) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "x");
  SessionObject* s = session("NEWNODE");
  EXPECT_EQ(CheckSession(s, 0), 53);
  EXPECT_FALSE(saw(LOGIN_OPEN_REG));
}

TEST_F(Standin, NewPasswordOnRequest) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  ASSERT_EQ(NewPassword(s, "secret1", "newpw3"), 0) << srv_->log();
  // The session has to come back usable after the change, not merely with a stored password.
  EXPECT_EQ(s->sessGetState(), sSignedOn);  // logged on again
  s->sessClose();
  EXPECT_EQ(signOnWith("NODE1", "newpw3"), 0);
  EXPECT_EQ(signOnWith("NODE1", "secret1"), 137);
}

// A refused change must leave the old password valid on the server, which the last sign-on checks.
TEST_F(Standin, NewPasswordRefusedByTheServer) {
  start("fault verupd_refuse 7\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_NE(NewPassword(s, "secret1", "newpw3"), 0);
  EXPECT_EQ(signOnWith("NODE1", "secret1"), 0);
}

TEST_F(Standin, LevelOneLoadsTheServerOptionsAndThePolicy) {
  start("client_option 1 0 YES\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 1), 0) << srv_->log();
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  // The result alone does not show whether the additional requests of level one came in the order
  // the server expects, so its log is searched for the complaint.
  EXPECT_TRUE(srv_->log().find("out of sequence") == std::string::npos) << srv_->log();
}

// ---- Reconnection and fail-over --------------------------------------------------------------

struct Seen {
  // The current event is added after onFirstWait has run, so the callback sees just the earlier
  // ones.
  std::vector<uint8_t> events;
  std::function<void()> onFirstWait;
};

// Hooks into ReopenSess and records its progress. The count covers earlier waits, so onFirstWait
// runs when one wait is already recorded, which is the second one, and not again once the count
// has reached 2. RC_CONTINUE keeps the attempts going.
int watch(Sess_o*, uint8_t ev, void* arg, const char*) {
  auto* s = static_cast<Seen*>(arg);
  if (ev == REOPEN_WAITING && s->onFirstWait &&
      std::count(s->events.begin(), s->events.end(), REOPEN_WAITING) == 1) {
    s->onFirstWait();
  }
  s->events.push_back(ev);
  return RC_CONTINUE;
}

TEST_F(Standin, ReopenAfterTheServerRestartsOnItsPort) {
  SessionObject* s = nullptr;
  ASSERT_NO_FATAL_FAILURE(lostServer(&s));
  Seen seen;
  // Called in the second interval, after one failed attempt: the server comes back on its port.
  seen.onFirstWait = [this] { srv_->restart(); };
  ASSERT_EQ(ReopenSess(s, watch, &seen), 0) << srv_->log();
  EXPECT_EQ(seen.events.front(), REOPEN_BEGIN);
  EXPECT_NE(std::find(seen.events.begin(), seen.events.end(), REOPEN_WAITING), seen.events.end());
  EXPECT_EQ(seen.events.back(), REOPEN_DONE);
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  // One reconnection is counted although an attempt failed before it: failures do not add to the
  // number.
  EXPECT_EQ(s->sessGetUint32(SESS_ATTR_RECONNECTS), 1u);
}

// The interval timers' clock moves a second at every reading, so the minute runs out
// without being waited for.
std::atomic<time_t> gTick{1000000};
// fetch_add returns the old value, so the added 1 gives the new one. The first reading is 1000001,
// and gTick holds the time last handed out.
time_t tickingClock() { return gTick.fetch_add(1) + 1; }

TEST_F(Standin, ReopenGivesUpAfterTheDuration) {
  SessionObject* s = nullptr;
  ASSERT_NO_FATAL_FAILURE(lostServer(&s));
  Seen seen;
  // The clock is replaced after the first sign-on, which therefore ran on real time, and is put
  // back before the checks on the elapsed time.
  psTimerSetClock(tickingClock);
  const time_t t0 = gTick.load();
  // EXPECT and not ASSERT, so that the clock is restored even when the result is wrong and later
  // tests keep the real time.
  EXPECT_EQ(ReopenSess(s, watch, &seen), RC_NO_REOPEN);
  const time_t elapsed = gTick.load() - t0;
  psTimerSetClock(nullptr);
  // The duration option of 1 means a minute, so at least 60 readings must pass. The upper bound
  // leaves room for additional readings by the timers while still catching a loop that runs on.
  EXPECT_GE(elapsed, 60) << "the whole restart duration of one minute passed on the clock";
  EXPECT_LT(elapsed, 600) << "and not much more";
  EXPECT_EQ(seen.events.back(), REOPEN_GAVE_UP);
}

TEST_F(Standin, FailOverToTheReplicaLogsTheEventThere) {
  start("");
  // Starting and stopping a server yields a port number on which nothing answers, so the first
  // connection is refused.
  const int primaryPort = srv_->port();
  srv_->kill();  // the primary cannot be reached
  TestTempDir replicaDir("replica");
  // The replica gets its own folder, since a shared one would mix the two configurations and
  // inventories. The folder is declared first, so it outlives the server.
  Server replica(replicaDir.path(), std::string(kNodeLines) + "role replica\n", kPasswords);
  ASSERT_GT(replica.port(), 0) << replica.log();
  opts_.tcpPort = primaryPort;
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  // The options take over both lists, and TearDown frees them with the option functions, which is
  // why the entries come from zorCalloc.
  auto* e = static_cast<replSvrConnData_t*>(zorCalloc(1, sizeof(replSvrConnData_t), __FILE_NAME__, __LINE__));
  snprintf(e->serverName, sizeof e->serverName, "REPL1");
  snprintf(e->address, sizeof e->address, "127.0.0.1");
  e->tcpPort = replica.port();
  opts_.replServerList = e;
  // The 8 additional bytes hold the name behind the entry: "repl1" needs 6 with its terminator.
  auto* n = static_cast<DomainEntryList*>(zorCalloc(1, sizeof(DomainEntryList) + 8, __FILE_NAME__, __LINE__));
  // Written in lower case on purpose: it has to match the list entry REPL1 regardless of case.
  snprintf(n->name, 8, "repl1");
  opts_.myReplServers = n;
  opts_.replFailover = 1;
  opts_.useReplicationFailover = 1;
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << replica.log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESS_MODE), 4);
  EXPECT_TRUE(s->sessGetBool(SESS_ATTR_FAILOVER));
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_REPL_SERVER), "REPL1");
  nfDate d{};
  EXPECT_EQ(cuGetServerTime(s, &d, nullptr), 0);  // answered after the event, so the event was taken
  s->sessClose();
  // The inventory is queried after the server has stopped, as query() requires.
  replica.kill();
  EXPECT_NE(replica.query("SELECT num FROM events WHERE node='NODE1';").find("14061"), std::string::npos)
      << replica.log();
}

// ---- Proxy and registration verbs --------------------------------------------------------------

TEST_F(Standin, ProxyVerbsAgainstTheServer) {
  // The line names the target first and the acting node second, which is why the query below
  // returns NODE2 as a and NODE1 as p.
  start("proxy NODE2 NODE1\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  ASSERT_EQ(cuProxyNodeQry(s, 0, nullptr), 0);  // the nodes NODE1 may act for
  char a[65], p[65], h[65], l[33];
  ASSERT_EQ(cuProxyNodeQryResp(s, a, 65, p, 65, h, 65, l, 33), 0);
  EXPECT_STREQ(a, "NODE2");
  EXPECT_STREQ(p, "NODE1");
  // Each call reads one row. The grant was the only one, so the second call reports the end of the
  // list with 121.
  EXPECT_EQ(cuProxyNodeQryResp(s, a, 65, p, 65, h, 65, l, 33), 121);
  // Its peers: no node acts for NODE1, so the grant above is not among them.
  ASSERT_EQ(cuProxyNodeQry(s, 1, nullptr), 0);
  EXPECT_NE(cuProxyNodeQryResp(s, a, 65, p, 65, h, 65, l, 33), 0) << a << " " << p;
  char target[] = "node2";
  // Begin and end just send the request; the server's verdict comes with cuGetProxyNodeOpResp. The
  // response has to be read before the next verb, or that verb would meet this answer.
  ASSERT_EQ(cuProxyNodeBegin(s, target), 0);
  ASSERT_EQ(cuGetProxyNodeOpResp(s), 0);
  EXPECT_STRNE(s->sessGetString(SESS_ATTR_SERVER_PLATFORM), "");
  ASSERT_EQ(cuProxyNodeEnd(s), 0);
  EXPECT_EQ(cuGetProxyNodeOpResp(s), 0);
  char nobody[] = "NOBODY";
  // Sending succeeds even for an unknown node, and the refusal shows up in the response.
  ASSERT_EQ(cuProxyNodeBegin(s, nobody), 0);
  EXPECT_EQ(cuGetProxyNodeOpResp(s), CU_PROXY_RC_BASE + 1);
  // No rules yet: the listing ends with "nothing found".
  ASSERT_EQ(cuAuthQry(s), 0);
  unsigned rule = 0;
  unsigned char repo = 0;
  char node[65], owner[65];
  fileSpec_t* fs = fmNewFileSpec("/home", "", "");
  EXPECT_EQ(cuGetAuthQryResp(s, &rule, &repo, node, 65, owner, 65, fs), 2);
  fmDeleteFileSpec(fs);
}

TEST_F(Standin, AcceptorRegistration) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  char host[] = "127.0.0.1", port[] = "1581";
  // Starts at a value the verb does not return in these cases, so the checks prove that it was
  // written.
  unsigned op = 99;
  EXPECT_EQ(cuRegisterZir(s, host, port, &op), 0) << srv_->log();
  EXPECT_EQ(op, 0u);
  char far[] = "192.0.2.1";
  // The address is from a range reserved for documentation, so this host does not have it. The
  // verb still returns 0 and reports the difference through op.
  EXPECT_EQ(cuRegisterZir(s, far, port, &op), 0);
  EXPECT_EQ(op, 1u);  // not an address of this host
}

TEST_F(Standin, AsNodeCheckActsForTheTarget) {
  start("proxy NODE2 NODE1\nadd_funcbits 33\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  // Both attributes are needed, the target's name and the wish to act for it, and they are set
  // before CheckSession so that it begins the proxy right after the sign-on.
  s->sessSetString(SESS_ATTR_ASNODE, "NODE2");
  s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_TRUE(s->sessGetBool(SESS_ATTR_PROXY));
  EXPECT_TRUE(saw(LOGIN_NODE_NOTICE));
  EXPECT_TRUE(srv_->log().find("acting for node NODE2") != std::string::npos) << srv_->log();
  // One blank: the proxy ends and the session is its own node again; the login callback
  // hears of the own node.
  std::vector<std::pair<std::string, int>> notices;
  // The script is set after the first proxy began, so the notice about NODE2 is not among those
  // counted and exactly one, for NODE1, is expected.
  gAnswer = [&notices](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_NODE_NOTICE)
      notices.emplace_back(r->nodeNotice.name ? r->nodeNotice.name : "", r->nodeNotice.code);
    return 0;
  };
  s->sessSetString(SESS_ATTR_ASNODE, " ");
  s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  EXPECT_EQ(AsNodeCheck(s), 0);
  // The script refers to the local vector, so it is dropped before the session is torn down.
  gAnswer = nullptr;
  EXPECT_FALSE(s->sessGetBool(SESS_ATTR_PROXY));
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_FROM_NODE), "NODE1");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "NODE1");
  EXPECT_EQ(notices[0].second, 0);
}

// A caller that ends the acting for another node itself takes the options kept from before
// it began: they are handed over once, and the session keeps none.
TEST_F(Standin, TheOptionsKeptWhileActingForANodeAreHandedBackOnce) {
  start("proxy NODE2 NODE1\nadd_funcbits 33\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  // The count covers the whole process, so the test compares against its starting value and does
  // not assume zero.
  const size_t before = sessProxyShadowCount();
  SessionObject* s = session("NODE1");
  EXPECT_EQ(sessTakeProxyShadow(s), nullptr);
  s->sessSetString(SESS_ATTR_ASNODE, "NODE2");
  s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  ASSERT_TRUE(s->sessGetBool(SESS_ATTR_PROXY));
  ASSERT_EQ(sessProxyShadowCount(), before + 1);
  // Taking the copy moves ownership to the test: the count falls back, a second take gives null,
  // and ouDeleteShadowOpts below has to free it.
  clientOptions* shadow = sessTakeProxyShadow(s);
  ASSERT_NE(shadow, nullptr);
  EXPECT_STREQ(shadow->nodeName, opts_.nodeName);
  EXPECT_EQ(sessProxyShadowCount(), before);
  EXPECT_EQ(sessTakeProxyShadow(s), nullptr);
  ouDeleteShadowOpts(&shadow);
}

// The VM host's credentials the VM set-up looks up go into the options the session kept
// while it acts for another node too.
TEST_F(Standin, VmCredentialsLookedUpReachTheOptionsKeptWhileActingForANode) {
  start("proxy NODE2 NODE1\nadd_funcbits 33\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  s->sessSetString(SESS_ATTR_ASNODE, "NODE2");
  s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  // sessProxyShadow only looks, unlike sessTakeProxyShadow: a second call gives the same pointer,
  // and the copy still belongs to the session.
  clientOptions* kept = sessProxyShadow(s);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(sessProxyShadow(s), kept) << "left with the session";
  // A password file of the test's own in place of the one the sign-on opened.
  delete_PasswordFile(pwFile);
  // Cleared so that the global does not point at a deleted object while usePasswordFile builds the
  // new one.
  pwFile = nullptr;
  ASSERT_NO_FATAL_FAILURE(usePasswordFile("NODE1", "secret1"));
  // Stored under ESX1 and looked up as esx1 below, so the host has to be found regardless of case.
  char host[] = "ESX1", user[] = "admin", pw[] = "stored-pw";
  ASSERT_EQ(pswdFSetOtherPswd(s, host, user, pw, 4), 0);
  opts_.vmBackupType = VM_TYPE_FULLVM;
  snprintf(opts_.vmBackDir, sizeof opts_.vmBackDir, "%s", (dir_.path() + "/stage").c_str());
  snprintf(opts_.vmcHost, sizeof opts_.vmcHost, "esx1");
  opts_.vmcUser[0] = opts_.vmcPw[0] = '\0';
  // Both sets of options start without credentials, so values found afterwards can only come from
  // the password file.
  kept->vmcUser[0] = kept->vmcPw[0] = '\0';
  setenv("KVTCLI_DEBUG", "1", 1);
  // The set-up itself ends with RC_NOT_SUPPORTED, but the credentials are looked up before that,
  // and they are what the checks below are about.
  EXPECT_EQ(vmBackupInit(s, VM_TYPE_FULLVM, VM_OP_BACKUP), RC_NOT_SUPPORTED);
  // The environment belongs to the process, so the variable is removed before other tests run.
  unsetenv("KVTCLI_DEBUG");
  EXPECT_STREQ(opts_.vmcUser, "admin");
  EXPECT_STREQ(opts_.vmcPw, "stored-pw");
  EXPECT_STREQ(kept->vmcUser, "admin");
  EXPECT_STREQ(kept->vmcPw, "stored-pw");
}

// The options kept while acting for another node go with a session destroyed before the
// proxy ended, so that no later session finds them.
TEST_F(Standin, SessionDestroyedWhileActingForANodeDropsItsOptionCopy) {
  start("proxy NODE2 NODE1\nadd_funcbits 33\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  const size_t before = sessProxyShadowCount();
  SessionObject* s = session("NODE1");
  s->sessSetString(SESS_ATTR_ASNODE, "NODE2");
  s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  ASSERT_TRUE(s->sessGetBool(SESS_ATTR_PROXY));
  EXPECT_EQ(sessProxyShadowCount(), before + 1);
  // The proxy is still active here, so the destructor is what has to drop the copy. TearDown's own
  // reset then finds nothing to do.
  sess_.reset();
  EXPECT_EQ(sessProxyShadowCount(), before);
}

// ---- Dialogs of the sign-on ------------------------------------------------------------------

TEST_F(Standin, NodeAndPasswordAskedTogetherWithoutUserIds) {
  // The server withdraws its user-id support here, so the client's wish for user-id authentication
  // leads to the dialog for node and password and not to the one for a user id.
  start("remove_funcbits 10\n");
  gAnswer = [](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_DIALOG_PI) {
      snprintf(r->names.nodeName, 65, "NODE1");
      snprintf(r->names.password, 65, "secret1");
    }
    return 0;
  };
  // The empty node name is what makes the sign-on ask for one.
  SessionObject* s = session("");
  s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);  // user-id authentication asked for
  s->sessSetBool(SESS_ATTR_PROMPT_NO_TTY, true);  // no terminal here
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log() << ::testing::PrintToString(gKinds);
  EXPECT_TRUE(saw(LOGIN_DIALOG_PI));
  EXPECT_FALSE(saw(LOGIN_DIALOG_USERID));
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_NODENAME), "NODE1");
}

TEST_F(Standin, UserIdAskedWhenTheServerSignsOnUserIds) {
  start("user USER1\n");
  gAnswer = [](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_DIALOG_USERID) {
      // The node is already known, so the dialog arrives with it filled in and asks just for the
      // user id and its password.
      EXPECT_STREQ(r->names.nodeName, "NODE3");
      snprintf(r->names.userId, 65, "user1");
      snprintf(r->names.password, 65, "userpw1");
    }
    return 0;
  };
  SessionObject* s = session("NODE3");
  s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s->sessSetBool(SESS_ATTR_PROMPT_NO_TTY, true);
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_TRUE(saw(LOGIN_DIALOG_USERID));
  // The script typed user1; the session holds the name in upper case.
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_USERID), "USER1");
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_USERID_STATE), 2);  // a user id other than the node
}

// A user id whose password the server refused: the names are known, so only its password
// is asked for again.
TEST_F(Standin, AUserIdRefusedIsAskedForItsPasswordAgain) {
  start("user USER1\n");
  std::vector<int> failed, extended;
  std::vector<std::string> asked;
  gAnswer = [&](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_DIALOG_USERID) {
      failed.push_back(r->names.authFailed);
      extended.push_back(r->names.useEAuth);
      snprintf(r->names.userId, 65, "user1");
      snprintf(r->names.password, 65, "wrong");
    } else if (kind == LOGIN_PASSWORD) {
      // For a user id the field nodeName carries that id and not the node, hence USER1 in the
      // check below.
      asked.emplace_back(r->pswd.nodeName);
      snprintf(r->pswd.password, r->pswd.passwordMax + 1, "userpw1");
    }
    return 0;
  };
  SessionObject* s = session("NODE3");
  s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s->sessSetBool(SESS_ATTR_PROMPT_NO_TTY, true);
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log() << ::testing::PrintToString(gKinds);
  // One entry means the names were asked for once, and its 0 says that nothing had failed yet. The
  // refusal of "wrong" leads to the password request instead.
  EXPECT_EQ(failed, (std::vector<int>{0}));
  EXPECT_EQ(extended, (std::vector<int>{1}));
  EXPECT_EQ(asked, (std::vector<std::string>{"USER1"}));
}

// ---- A user id that signs on for a node ------------------------------------------------------

TEST_F(Standin, UserIdSignOnSetsTheGeneratedNodePassword) {
  // USER1 proves its identity with its own password, and the sign-on then replaces the password of
  // NODE3 with a generated one, in the file and on the server. That is why secret3 is refused
  // afterwards.
  start("user USER1\nevents 14083\n");
  usePasswordFile("NODE3", "secret3");
  SessionObject* s = session("NODE3");
  s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s->sessSetString(SESS_ATTR_USERID, "USER1");
  s->sessSetPassword("userpw1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_AUTH_WHO), 2);
  const std::string now = stored("NODE3");
  EXPECT_EQ(now.size(), 63u) << now;
  s->sessClose();
  EXPECT_EQ(signOnWith("NODE3", now.c_str()), 0) << srv_->log();
  EXPECT_EQ(signOnWith("NODE3", "secret3"), 137);
  srv_->kill();
  EXPECT_NE(srv_->query("SELECT num FROM events WHERE node='NODE3';").find("14083"), std::string::npos);
}

// ---- Logon as another node, the LAN-free switch, the connection report -------------------------

TEST_F(Standin, LogonNewSessionSignsOnAsAnotherNode) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  // Captured by reference, so assigning "wrong" later changes the script's answer without setting
  // a new script.
  std::string password = "secret2";
  gAnswer = [&password](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_DIALOG_ALL) {
      snprintf(r->names.nodeName, 65, "node2");
      snprintf(r->names.password, 65, "%s", password.c_str());
    }
    return 0;
  };
  ASSERT_EQ(LogonNewSession(s), 0) << srv_->log();
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  // The dialog returned node2; the options hold it in upper case, so the new name reached them and
  // not just the session.
  EXPECT_STREQ(opts_.nodeName, "NODE2");
  EXPECT_EQ(opts_.virtualNodeInUse, 1);
  s->sessClose();
  // The sign-off is logged after the client has closed, so the log has to be polled.
  EXPECT_TRUE(logShows("node NODE2: signed off")) << srv_->log();
  // A wrong password: the session goes back to what was configured.
  opts_.virtualNodeInUse = 0;
  // The first logon left NODE2 in the options and in the session. Both go back to NODE1, so the
  // failed logon has a known state to return to.
  snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
  s->sessSetString(SESS_ATTR_NODENAME, "NODE1");
  password = "wrong";
  EXPECT_NE(LogonNewSession(s), 0);
  EXPECT_STREQ(opts_.nodeName, "NODE1");
  EXPECT_STREQ(s->sessGetString(SESS_ATTR_NODENAME), "NODE1");
  EXPECT_EQ(opts_.virtualNodeInUse, 0);
}

TEST_F(Standin, CheckAndSwitchSessionFallsBackToTheServerAndTellsIt) {
  start("events 14048 14049\n");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  opts_.enableLanFree = 1;
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  // No storage agent answers on the in-process transport: the direct path stays.
  ASSERT_EQ(CheckAndSwitchSession(s, 0, 0), 0) << srv_->log();
  EXPECT_EQ(s->sessGetState(), sSignedOn);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_SESS_MODE), 0);
  EXPECT_EQ(s->sessGetUint16(SESS_ATTR_COMM_METHOD), 1);
  EXPECT_TRUE(s->sessGetBool(SESS_ATTR_LANFREE_FAILED));
  // The second attempt must succeed without sending the event again, so the count in the inventory
  // below stays at 1.
  ASSERT_EQ(CheckAndSwitchSession(s, 0, 0), 0);  // tried again, told once
  nfDate d{};
  // An answer to this later request shows that the server has already worked through the events
  // sent before it.
  EXPECT_EQ(cuGetServerTime(s, &d, nullptr), 0);
  s->sessClose();
  srv_->kill();
  // The expected text includes the line end that sqlite3 prints after the row.
  EXPECT_EQ(srv_->query("SELECT count(*) FROM events WHERE node='NODE1' AND num=14048;"), "1\n") << srv_->log();
}

TEST_F(Standin, VirtualServerSessionWithoutAnAgentIsNull) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  sessInstallSessionObject();
  // Failing to get the additional session has to show as null and must not disturb the session it
  // was asked from.
  EXPECT_EQ(getVSSession(s), nullptr);
  EXPECT_EQ(IsConnected(s), 1);  // the main session is untouched
}

TEST_F(Standin, ConnectionReportOfASignedOnSession) {
  start("");
  snprintf(opts_.password, sizeof opts_.password, "secret1");
  SessionObject* s = session("NODE1");
  ASSERT_EQ(CheckSession(s, 0), 0) << srv_->log();
  // Slots 1 to 21 are used so that the indexes match the report's numbering, and slot 0 stays
  // empty. Number 14 comes from text[13] and number 15 from text2[0].
  std::vector<std::string> t(22);
  gAnswer = [&t](uint16_t kind, loginStruct_t* r) {
    if (kind == LOGIN_CONN_INFO) {
      for (int i = 1; i <= 14; i++) t[i] = r->connInfo.text[i - 1];
      for (int i = 15; i <= 21; i++) t[i] = r->connInfo.text2[i - 15];
    }
    return 0;
  };
  ConnectionInfo(s);
  EXPECT_EQ(t[1], "STANDIN");
  EXPECT_EQ(t[2], s->sessGetString(SESS_ATTR_SERVER_TYPE));
  // rfind with position 0 tests just the start of the string, so the version number itself is left
  // open.
  EXPECT_EQ(t[3].rfind("Version ", 0), 0u) << t[3];
  EXPECT_EQ(t[20], "Not configured");
  EXPECT_EQ(t[21], "Deduplication is not supported by the server");
  EXPECT_EQ(t[9], "NODE1");
  s->sessClose();
  // The same script fills the same slots again. The server's name gives way to NOT CONNECTED,
  // while the node name is still known from the session.
  ConnectionInfo(s);
  EXPECT_EQ(t[1], "NOT CONNECTED");
  EXPECT_EQ(t[9], "NODE1");
}

}  // namespace
