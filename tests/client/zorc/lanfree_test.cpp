// zorc moving data LAN-free: the in-process relay carries the session on to the stand-in
// server and its storage agent; the backup of a class with a LAN-free destination goes to
// the agent, the rest of the session to the server.  A relay that cannot reach the agent,
// or that is pointed at a server where none listens, leaves the client on its direct path
// with 14048.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/server/server_util.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The verb log's lines: {session owner, direction, code}.
struct LoggedVerb {
  std::string who, dir;
  unsigned code = 0;
};

std::vector<LoggedVerb> ReadVerbLog(const std::string& path) {
  std::vector<LoggedVerb> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string session, who, dir, code;
    ls >> session >> who >> dir >> code;
    LoggedVerb v;
    v.who = who;
    v.dir = dir;
    v.code = static_cast<unsigned>(strtoul(code.c_str(), nullptr, 16));
    out.push_back(v);
  }
  return out;
}

int Count(const std::vector<LoggedVerb>& log, const std::string& who, const std::string& dir, unsigned code) {
  int n = 0;
  for (const LoggedVerb& v : log)
    if (v.who == who && v.dir == dir && v.code == code) ++n;
  return n;
}

// The cells of the one row of an administrative table answer.
std::vector<std::string> AgentRow(const Bytes& s) {
  std::vector<std::string> out;
  if (s.size() < 5 || s[0] != 2) return out;
  size_t p = 1;
  const uint16_t cols = Be16(s, p), titleLen = Be16(s, p + 2);
  p += 4 + titleLen;
  for (uint16_t i = 0; i < cols && p + 5 <= s.size(); i++) p += 5 + Be16(s, p + 3);
  while (p + 6 <= s.size() && s[p] != 0xFF) {
    const uint16_t n = Be16(s, p + 4);
    if (p + 6 + n > s.size()) break;
    out.emplace_back(s.begin() + static_cast<long>(p + 6), s.begin() + static_cast<long>(p + 6 + n));
    p += 6 + n;
  }
  return out;
}

// A byte figure of the final statistics ("200.20 KB") in bytes, and the size of its last
// digit; false when the output has none.
bool ByteFigure(const std::string& out, const std::string& label, double* bytes, double* step) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return false;
  std::istringstream in(out.substr(at + label.size()));
  std::string number, unit;
  in >> number >> unit;
  std::string digits;
  for (char c : number)
    if (c != ',') digits += c;
  if (digits.empty()) return false;
  const double scale = unit == "KB" ? 1024.0 : unit == "MB" ? 1048576.0 : unit == "GB" ? 1073741824.0 : 1.0;
  *bytes = std::stod(digits) * scale;
  *step = digits.find('.') == std::string::npos ? scale : scale / 100;
  return true;
}

class LanFree : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tree_ = tmp_.file("tree");
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree_ + "/d").c_str(), 0755), 0);
    ASSERT_TRUE(testWriteFile(tree_ + "/d/a", "alpha\n"));
    ASSERT_TRUE(testWriteFile(tree_ + "/d/b", std::string(200000, 'b')));
    ASSERT_TRUE(testWriteFile(tree_ + "/c", std::string(5000, 'c')));
    // Every folder above the tree goes too, so the count depends on where the test folder is.
    const auto folders = std::count(tree_.begin(), tree_.end(), '/');
    ASSERT_LT(folders + 4, 10) << tree_;
    allBackedUp_ = "Total number of objects backed up:       " + std::to_string(folders + 4);
  }
  // The stand-in with an agent STA1 on its own port and the class lanClass, the install
  // folder going LAN-free to agentPort (the agent's unless given).
  void Start(const std::string& lanClass, const std::string& agentExtra = "", const std::string& sysExtra = "",
             int agentPort = 0) {
    agentPort_ = FreePort();
    verbLog_ = tmp_.file("verbs.log");
    srv_ = std::make_unique<Server>(
        tmp_.file("srv"), "funcbits = 6 10 15 16 18 19 21 23 26 29\nevents 14048 14049\nclass STANDARD 1 " + lanClass +
                              "\nverb_log " + verbLog_ + "\nagent STA1 port=" + std::to_string(agentPort_) + " " +
                              agentExtra + "\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "   ENABLELANFREE YES\n   LANFREECOMMMETHOD TCPIP\n   LANFREETCPSERVERADDRESS 127.0.0.1\n"
                                 "   LANFREETCPPORT " +
                                     std::to_string(agentPort ? agentPort : agentPort_) + "\n" + sysExtra);
  }
  // The events of a number the stopped server stored for NODE1.
  std::string Events(int num) const {
    std::string cmd = "sqlite3 " + tmp_.file("srv") + "/data/inventory.db \"SELECT count(*) FROM events WHERE node='NODE1' "
                      "AND num=" + std::to_string(num) + ";\"";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p.get())) out += buf;
    return out;
  }
  // zorc's command loop with the commands (the loop is what tries the LAN-free path).
  Result Loop(const std::string& commands) { return inst_->Run({"-password=secret1"}, commands + "quit\n"); }

  TestTempDir tmp_{"zorclanfree"};
  std::string tree_, verbLog_;
  std::string allBackedUp_;  // the statistics line of a whole backup of the tree
  int agentPort_ = 0;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(LanFree, ABackupOfALanFreeClassGoesToTheAgentAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup"));
  Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(r.out.find("ANS" "14048"), std::string::npos);
  std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
  // Sign-on and the policy query reach the server; inserts and data the agent.
  EXPECT_GT(Count(log, "server", "in", 0x1A), 0) << srv_->log();
  EXPECT_GT(Count(log, "server", "in", 0x9100), 0) << "the policy query names the agent";
  EXPECT_EQ(Count(log, "server", "in", 0xA0), 0) << "the client's own policy query is replaced";
  EXPECT_GT(Count(log, "STA1", "in", 0x1A), 0) << srv_->log() << testReadFile(verbLog_) << r.out;
  int agentData = Count(log, "STA1", "in", 0x07) + Count(log, "STA1", "in", 0x100) + Count(log, "STA1", "in", 0x52) +
                  Count(log, "STA1", "in", 0x1B00);
  EXPECT_GT(agentData, 0) << srv_->log();
  int serverData = Count(log, "server", "in", 0x07) + Count(log, "server", "in", 0x100) +
                   Count(log, "server", "in", 0x52) + Count(log, "server", "in", 0x1B00);
  EXPECT_EQ(serverData, 0) << "no file data went over the LAN";
  // The data bytes the relay's statistics gave the client are those the agent took in.
  const std::vector<std::string> agent =
      AgentRow(AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1", "QUERY AGENT STA1"));
  ASSERT_EQ(agent.size(), 12u);
  const double dataIn = std::stod(agent[6]);
  EXPECT_GT(dataIn, 205000) << "the tree's file data";
  double shown = 0, step = 0;
  ASSERT_TRUE(ByteFigure(r.out, "LAN-free data bytes:", &shown, &step)) << r.out;
  EXPECT_LE(std::abs(shown - dataIn), step) << shown << " shown, the agent took " << dataIn << "\n" << r.out;
  // The files come back, whole.
  const std::string back = tmp_.file("back");
  r = Loop("restore " + tree_ + "/* " + back + "/ -subdir=yes\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  // The restore of the tree's names puts the tree's own folder below the destination.
  const std::string at = back + "/tree";
  EXPECT_EQ(testReadFile(at + "/d/a"), "alpha\n") << r.out;
  EXPECT_TRUE(testReadFile(at + "/d/b") == std::string(200000, 'b'));
  EXPECT_TRUE(testReadFile(at + "/c") == std::string(5000, 'c'));
  // A restore of the latest versions goes to the server with the agent's name in it; with
  // the FORCELANFREEDEST test flag it goes to the agent.
  std::vector<LoggedVerb> after = ReadVerbLog(verbLog_);
  EXPECT_GT(Count(after, "server", "in", 0x53) + Count(after, "server", "in", 0x65200), 0) << testReadFile(verbLog_);
  EXPECT_EQ(Count(after, "STA1", "in", 0x53) + Count(after, "STA1", "in", 0x65200), 0);
  const std::string pit = tmp_.file("pit");
  r = inst_->Run({"-password=secret1", "-testflags=forcelanfreedest"},
                 "restore " + tree_ + "/* " + pit + "/ -subdir=yes\nquit\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_TRUE(testReadFile(pit + "/tree/d/b") == std::string(200000, 'b')) << r.out;
  std::vector<LoggedVerb> last = ReadVerbLog(verbLog_);
  EXPECT_GT(Count(last, "STA1", "in", 0x53) + Count(last, "STA1", "in", 0x65200), 0) << testReadFile(verbLog_);
}

// Hundreds of small files come to the relay back to back, each insert and its data with
// more of the client's verbs queued behind them: every one reaches the agent, and every
// file comes back whole.
TEST_F(LanFree, ABurstOfSmallFilesReachesTheAgentWhole) {
  constexpr int kFiles = 400;
  const std::string many = tree_ + "/many";
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  for (int i = 0; i < kFiles; ++i)
    ASSERT_TRUE(testWriteFile(many + "/f" + std::to_string(i), std::string(50 + i * 7, static_cast<char>('a' + i % 26))));
  ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup"));
  Result r = Loop("incremental " + many + "/ -subdir=yes\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(r.out.find("ANS" "14048"), std::string::npos) << r.out;
  std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
  EXPECT_GE(Count(log, "STA1", "in", 0xC5) + Count(log, "STA1", "in", 0x8F), kFiles) << "an insert per file at the agent";
  const std::string back = tmp_.file("back");
  r = Loop("restore " + many + "/* " + back + "/ -subdir=yes\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(testReadFile(back + "/many/f" + std::to_string(i)),
              std::string(50 + i * 7, static_cast<char>('a' + i % 26)))
        << "f" << i << "\n" << r.out;
}

TEST_F(LanFree, AClassWithoutALanFreeDestinationStaysOnTheServer) {
  ASSERT_NO_FATAL_FAILURE(Start("", "strict=yes"));
  Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
  EXPECT_EQ(Count(log, "STA1", "in", 0x8D) + Count(log, "STA1", "in", 0x8F) + Count(log, "STA1", "in", 0xC5) +
                Count(log, "STA1", "in", 0xC6),
            0)
      << srv_->log();
  EXPECT_GT(Count(log, "server", "in", 0x13) + Count(log, "server", "in", 0x3C), 0);
  const std::string back = tmp_.file("back");
  r = Loop("restore " + tree_ + "/* " + back + "/ -subdir=yes\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  // The restore of the tree's names puts the tree's own folder below the destination.
  const std::string at = back + "/tree";
  EXPECT_EQ(testReadFile(at + "/d/a"), "alpha\n") << r.out;
}

// Where the relay cannot go on, the client goes on the direct path (its 9201) and tells
// the server once (14048); the backup is whole.
TEST_F(LanFree, ARelayThatCannotGoOnLeavesTheClientOnTheLan) {
  struct Row {
    const char* name;
    std::string agentExtra;
    bool noAgentPort;
  };
  const Row rows[] = {
      {"no agent listens on the port", "", true},
      {"the agent names a server where none listens", "server=127.0.0.1:1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup", row.agentExtra, "", row.noAgentPort ? FreePort() : 0));
    Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
    EXPECT_NE((r.out + r.err).find("QJS9201E"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(allBackedUp_), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Total number of objects failed:          0"), std::string::npos) << r.out;
    std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
    EXPECT_EQ(Count(log, "STA1", "in", 0x1A), 0) << "nothing signed on to the agent";
    EXPECT_GT(Count(log, "server", "in", 0x13) + Count(log, "server", "in", 0x3C), 0) << srv_->log();
    srv_->stop();
    EXPECT_EQ(Events(14048), "1\n") << r.out << r.err << srv_->log();
    srv_.reset();
    inst_.reset();
    std::filesystem::remove_all(tmp_.file("srv"));
  }
}

// Whether a socket listens on 127.0.0.1:port.
bool Listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  const std::string table = testReadFile("/proc/net/tcp");
  for (size_t at = 0; (at = table.find(want, at)) != std::string::npos; ++at) {
    const size_t state = table.find(' ', table.find(' ', at) + 1);
    if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
  }
  return false;
}

// A certificate authority, a certificate for 127.0.0.1 ("host.pem", "host.key") in dir,
// and the client's key database in the install folder with the authority as trust point.
bool MakeCertificates(const std::string& dir, const std::string& install) {
  if (mkdir(dir.c_str(), 0700) != 0) return false;
  const std::string make =
      "cd '" + dir + "' && (openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=Lanfree-CA "
      "-days 2 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl x509 -in ca.pem -outform DER -out ca.der && "
      "openssl req -new -newkey rsa:2048 -nodes -keyout host.key -out host.csr -subj /CN=host && "
      "printf 'subjectAltName=IP:127.0.0.1\\n' > host.ext && "
      "openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 2 -extfile host.ext "
      "-out host.pem && " + std::string(SSL_KEYDB_BIN) + " '" + install + "/zorcert' keydb-pw ca.der) "
      ">/dev/null 2>&1";
  return std::system(make.c_str()) == 0;
}

// socat's TLS listener on 127.0.0.1 (on port when given) in front of a plain port.
class TlsListener {
 public:
  TlsListener(const std::string& certs, int to, int want = 0) {
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
      const int p = want ? want : FreePort();
      // Another program listening there would be taken for socat.
      if (want && Listening(p)) return;
      pid_ = fork();
      if (pid_ == 0) {
        const std::string listen = "OPENSSL-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr,fork,cert=" +
                                   certs + "/host.pem,key=" + certs + "/host.key,verify=0";
        const std::string target = "TCP:127.0.0.1:" + std::to_string(to);
        execlp(SOCAT_BIN, "socat", listen.c_str(), target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 3000 && !port_; ++i) {
        if (Listening(p)) port_ = p;
        else if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        else usleep(10000);
      }
      if (!port_) stop();
    }
  }
  ~TlsListener() { stop(); }
  int port() const { return port_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

// LANFREESSL YES: the relay's leg to the agent goes through socat's TLS listener in front
// of the agent's port, checked against the client's key database; the data goes LAN-free.
// With a listener in front of the server too (SSL YES, and the agent's configuration
// answering ssl 1 for it), both legs run TLS.
TEST_F(LanFree, LanFreeSslReachesTheAgentThroughATlsListener) {
  for (bool serverTls : {false, true}) {
    SCOPED_TRACE(serverTls ? "the server behind TLS too" : "the agent behind TLS");
    // The listener's port is named to the stand-in before it starts; a port the stand-in
    // or its agent then took for themselves, or that another program took before the
    // listener could, is chosen again.
    int serverTlsPort = 0;
    std::unique_ptr<TlsListener> agentTls, serverListener;
    for (int attempt = 0; attempt < 5; ++attempt) {
      serverTlsPort = serverTls ? FreePort() : 0;
      ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup", serverTls ? "server=127.0.0.1:" + std::to_string(serverTlsPort) +
                                                                     " ssl=1"
                                                               : ""));
      if (serverTls && (serverTlsPort == srv_->port() || serverTlsPort == agentPort_)) {
        srv_.reset();
        continue;
      }
      const std::string certs = tmp_.file((serverTls ? "certs2-" : "certs-") + std::to_string(attempt));
      ASSERT_TRUE(MakeCertificates(certs, inst_->dir())) << "the certificates or the key database could not be made";
      agentTls = std::make_unique<TlsListener>(certs, agentPort_);
      ASSERT_GT(agentTls->port(), 0);
      if (!serverTls) break;
      serverListener = std::make_unique<TlsListener>(certs, srv_->port(), serverTlsPort);
      if (serverListener->port() == serverTlsPort) break;
      serverListener.reset();
      agentTls.reset();
      srv_.reset();
    }
    ASSERT_TRUE(agentTls);
    if (serverTls) {
      ASSERT_TRUE(serverListener);
      ASSERT_EQ(serverListener->port(), serverTlsPort);
    }
    inst_->Options(serverTls ? serverTlsPort : srv_->port(),
                   std::string(serverTls ? "   SSL YES\n" : "") +
                       "   ENABLELANFREE YES\n   LANFREECOMMMETHOD TCPIP\n   LANFREETCPSERVERADDRESS 127.0.0.1\n"
                       "   LANFREETCPPORT " + std::to_string(agentTls->port()) + "\n   LANFREESSL YES\n");
    Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
    EXPECT_EQ(r.code, 0) << r.out << r.err << testReadFile(inst_->dir() + "/zorerror.log") << srv_->log();
    EXPECT_EQ((r.out + r.err).find("QJS9201E"), std::string::npos) << r.out << r.err;
    std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
    EXPECT_GT(Count(log, "STA1", "in", 0x1A), 0) << srv_->log();
    EXPECT_GT(Count(log, "STA1", "in", 0x07) + Count(log, "STA1", "in", 0x100) + Count(log, "STA1", "in", 0x52) +
                  Count(log, "STA1", "in", 0x1B00),
              0)
        << testReadFile(verbLog_);
    srv_.reset();
    inst_.reset();
    std::filesystem::remove_all(tmp_.file("srv"));
    std::filesystem::remove_all(tmp_.file("inst"));
  }
}

// SSL required with LANFREESSL off: the relay refuses before it connects to the agent,
// and the client's own path refuses the plain session too.
TEST_F(LanFree, SslRequiredWithoutLanFreeSslConnectsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup", "", "   SSLREQUIRED YES\n"));
  Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
  EXPECT_NE(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("-371"), std::string::npos) << r.out << r.err;
  std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
  for (const LoggedVerb& v : log) EXPECT_NE(v.who, "STA1") << "the agent was reached";
}


// The agent goes down between two backups of one zorc session and comes up again: the
// first backup goes to the server on the direct path (14048), the next through the
// relay to the agent again; every file is stored once, where the log says.
TEST_F(LanFree, AnAgentThatGoesDownAndUpAgainIsSignedOnAfresh) {
  ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup"));
  const uint16_t port = static_cast<uint16_t>(srv_->port());
  Terminal t(*inst_, {"-password=secret1"}, 24, 200);
  ASSERT_TRUE(t.Expect("zorc> ")) << t.output();
  AdminRun(port, "ADM1", "admpw1", "AGENT DOWN STA1");
  t.Type("incremental " + tree_ + "/ -subdir=yes\n");
  ASSERT_TRUE(t.Expect(allBackedUp_)) << t.output() << srv_->log();
  ASSERT_TRUE(t.Expect("zorc> ")) << t.output();
  std::vector<LoggedVerb> first = ReadVerbLog(verbLog_);
  const int agentInsertsDown = Count(first, "STA1", "in", 0xC5) + Count(first, "STA1", "in", 0x8F);
  AdminRun(port, "ADM1", "admpw1", "AGENT UP STA1");
  ASSERT_TRUE(testWriteFile(tree_ + "/new", std::string(3000, 'n')));
  t.Type("incremental " + tree_ + "/ -subdir=yes\n");
  ASSERT_TRUE(t.Expect("Total number of objects backed up:       ")) << t.output();
  ASSERT_TRUE(t.Expect("zorc> ")) << t.output();
  t.Type("quit\n");
  // The client's own report that the agent could not be reached (an error message) sets
  // the code of the run; both backups are whole.
  EXPECT_EQ(t.Finish(), 12) << t.output();
  EXPECT_NE(t.output().find("QJS9201E"), std::string::npos);
  std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
  EXPECT_EQ(agentInsertsDown, 0) << "nothing reached the agent while it was down";
  EXPECT_GT(Count(log, "STA1", "in", 0xC5) + Count(log, "STA1", "in", 0x8F), 0) << srv_->log();
  EXPECT_GT(Count(log, "STA1", "in", 0x1A), 0) << "signed on to the agent after it came up";
  const Bytes contents = AdminRun(port, "ADM1", "admpw1", "QUERY CONTENTS NODE1");
  const std::string text(contents.begin(), contents.end());
  EXPECT_NE(text.find("STA1"), std::string::npos) << "the new file went LAN-free";
  EXPECT_NE(text.find("new"), std::string::npos);
  srv_->stop();
  EXPECT_EQ(Events(14048), "1\n");
  // A plain logon through the agent again tells the server nothing: only the switch check
  // reports the path's return.
  EXPECT_EQ(Events(14049), "0\n");
}

// The agent goes down in the middle of one backup, while it holds the end of the first
// transaction it takes: the relayed session ends, the client goes on the direct path
// (14048) and the backup completes there, every file stored; once the agent is up again
// the next backup goes through it (14049).
TEST_F(LanFree, AnAgentThatGoesDownInTheMiddleOfABackupLeavesItWhole) {
  // The relayed session is reconnected for a minute, then the client goes direct.
  ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup\nfault hold verb=0x13 on=STA1 times=1", "",
                                "   COMMRESTARTDURATION 1\n   COMMRESTARTINTERVAL 2\n"));
  const uint16_t port = static_cast<uint16_t>(srv_->port());
  Terminal t(*inst_, {"-password=secret1"}, 24, 200);
  ASSERT_TRUE(t.Expect("zorc> ")) << t.output();
  t.Type("incremental " + tree_ + "/ -subdir=yes\n");
  bool held = false;
  for (int i = 0; i < 1200 && !held; ++i) {
    held = srv_->log().find("fault table: holding the verb") != std::string::npos;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(held) << srv_->log() << t.output();
  AdminRun(port, "ADM1", "admpw1", "AGENT DOWN STA1");
  ASSERT_TRUE(testWriteFile(tmp_.file("srv") + "/data/hold.release", ""));
  bool ended = false;
  for (int i = 0; i < 4 && !ended; ++i) ended = t.Expect(allBackedUp_);
  ASSERT_TRUE(ended) << t.output() << srv_->log();
  ASSERT_TRUE(t.Expect("Total number of objects failed:          0")) << t.output();
  ASSERT_TRUE(t.Expect("zorc> ")) << t.output();
  // Each file of the tree has one active version (QUERY CONTENTS: id, file space, the
  // two name parts, state, path).
  const std::vector<std::string> cells = AgentRow(AdminRun(port, "ADM1", "admpw1", "QUERY CONTENTS NODE1"));
  ASSERT_EQ(cells.size() % 6, 0u);
  // The transaction the agent held when it went down was not committed there: each file
  // has that one version only.
  for (const char* name : {"a", "b", "c", "d"}) {
    int active = 0, versions = 0;
    for (size_t i = 0; i + 5 < cells.size(); i += 6)
      if (cells[i + 3] == name && cells[i + 2].find("/tree/") != std::string::npos) {
        ++versions;
        if (cells[i + 4] == "Active") ++active;
      }
    EXPECT_EQ(active, 1) << name;
    EXPECT_EQ(versions, 1) << name;
  }
  AdminRun(port, "ADM1", "admpw1", "AGENT UP STA1");
  ASSERT_TRUE(testWriteFile(tree_ + "/new", std::string(3000, 'n')));
  t.Type("incremental " + tree_ + "/ -subdir=yes\n");
  ASSERT_TRUE(t.Expect("Total number of objects backed up:       ")) << t.output();
  ASSERT_TRUE(t.Expect("zorc> ")) << t.output();
  t.Type("quit\n");
  // The client's report that the agent could not be reached is in the error log; every
  // object was stored on the direct path, so the run ends with the code of its objects.
  EXPECT_EQ(t.Finish(), 0) << t.output();
  EXPECT_NE((t.output() + testReadFile(inst_->dir() + "/zorerror.log")).find("QJS9201E"), std::string::npos);
  const std::vector<std::string> after = AgentRow(AdminRun(port, "ADM1", "admpw1", "QUERY CONTENTS NODE1"));
  std::string newPath;
  for (size_t i = 0; i + 5 < after.size(); i += 6)
    if (after[i + 3] == "new" && after[i + 4] == "Active") newPath = after[i + 5];
  EXPECT_EQ(newPath, "STA1") << "the new file went through the agent once it was up";
  srv_->stop();
  // The reconnection that falls back to the direct path sends no LAN-free event, and the
  // path is not reported back: neither the switch check nor CheckSession's own fallback ran.
  EXPECT_EQ(Events(14048), "0\n");
  EXPECT_EQ(Events(14049), "0\n");
}

// Faults of the agent.  A sign-on or an authentication it refuses keeps the relay from
// using it: the transaction goes to the server and the backup is whole.  An answer the
// relay cannot take (longer than any verb, or a verb past the buffer it is read into)
// ends the relayed session; the client's retry of the transaction then stores it, or the
// run ends with a code.
TEST_F(LanFree, AgentFaultsEndTheRelayedPathWithACode) {
  struct Row {
    const char* name;
    std::string fault;
    bool whole;  // the backup completes on the server
  };
  const Row rows[] = {
      {"a refused sign-on", "fault signon_rc 3 in=3 on=STA1\n", true},
      {"a refused authentication", "fault auth_code 4 in=3 on=STA1\n", true},
      {"an answer over any verb's length", "fault long_length 1048577 verb=0x13 on=STA1 times=1\n", false},
      {"a partial object past the buffer", "fault partial_obj 1048600 verb=0x13 on=STA1 times=1\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup\n" + row.fault));
    Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
    ASSERT_GE(r.code, 0) << "ended by its own exit\n" << r.out << r.err;
    std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
    if (row.whole) {
      EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
      EXPECT_NE(r.out.find(allBackedUp_), std::string::npos) << r.out;
      EXPECT_EQ(Count(log, "STA1", "in", 0xC5) + Count(log, "STA1", "in", 0x8F), 0) << srv_->log();
    } else {
      const bool stored = r.out.find(allBackedUp_) != std::string::npos &&
                          r.out.find("Total number of objects failed:          0") != std::string::npos;
      EXPECT_TRUE(stored || r.code != 0) << r.out << r.err << srv_->log();
      EXPECT_GT(Count(log, "STA1", "in", 0x13) + Count(log, "STA1", "in", 0x3C), 0) << "the faulty answer came from the agent";
    }
    srv_.reset();
    inst_.reset();
    std::filesystem::remove_all(tmp_.file("srv"));
  }
}

// LANFREECOMMMETHOD SHAREDMEM: the relay reaches the agent over its shared-memory port.
TEST_F(LanFree, TheAgentIsReachedOverSharedMemory) {
  const int shmPort = FreePort();
  ASSERT_NO_FATAL_FAILURE(Start("lanfree=backup", "shm_port=" + std::to_string(shmPort),
                                "   LANFREECOMMMETHOD SHAREDMEM\n   LANFREESHMPORT " + std::to_string(shmPort) + "\n"));
  Result r = Loop("incremental " + tree_ + "/ -subdir=yes\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  std::vector<LoggedVerb> log = ReadVerbLog(verbLog_);
  EXPECT_GT(Count(log, "STA1", "in", 0x07) + Count(log, "STA1", "in", 0x100), 0) << srv_->log();
  EXPECT_NE(srv_->log().find("shm: segment"), std::string::npos) << srv_->log();
}

}  // namespace
}  // namespace zorctest
