// The API library's proxy calls against the real agent: the acceptor daemon of the
// install folder starts zoragent for the library's client-to-client link, a backup sent
// through kvtProxySend lands on the stand-in server (zorc lists it), and the versions
// the GUI's version query names (an inactive one among them) come back through
// kvtProxyGet as one restore of several requests.  The proxy queries list what the
// agent has; the kinds it cannot run on this platform and a restore that names no
// version come back with their codes.
#include <fcntl.h>
#include <spawn.h>

#include <fstream>
#include <sstream>

#include "agent_proc.h"
#include "roundtree.h"
#include "zir/daemon.h"

namespace agenttest {
namespace {

struct ProxyRun {
  int code = -1;  // the driver's own exit code, -1 when it did not exit by itself in time
  std::string out, err;
};

class AgentProxy : public AgentSuite<AgentProxy> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-proxy", "node NODE1\nnode NODE2\nadd_funcbits 33\nproxy NODE2 NODE1\n");
    inst_->AgentOptions(srv_->port(), "   TESTFLAGS NODETACH\n   TCPCADADDRESS 127.0.0.1\n");
    // The library's own install folder: the agent's node acting for NODE2 (as the agent
    // does for the link), its password given at sign-on.
    api_ = tmp_->file("api");
    std::filesystem::create_directories(api_ + "/EN_US");
    std::filesystem::create_directories(api_ + "/log");
    std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", api_ + "/EN_US/zorclientV3.cat",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(api_ + "/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                     << "   TCPPORT " << srv_->port() << "\n   NODENAME NODE1\n"
                                     << "   PASSWORDACCESS PROMPT\n   ASNODENAME NODE2\n";
    std::ofstream(api_ + "/zor.opt") << "SERVERNAME STANDIN\nTRACEFILE " << api_ << "/log/trace.txt\n"
                                     << "TRACEFLAGS API C2C SESSION\n";
    testWriteFile(api_ + "/nodepw", "secret1\n");
    chmod((api_ + "/nodepw").c_str(), 0600);
  }

  // Runs the driver with the library's folder as its environment.
  static ProxyRun Proxy(int port, const std::vector<std::string>& op) {
    static int serial = 0;
    const std::string tag = api_ + "/run" + std::to_string(++serial);
    std::vector<std::string> env = {"LANG=C", "LC_ALL=C", "HOME=" + api_, "ZORI_DIR=" + api_,
                                    "ZORI_CONFIG=" + api_ + "/zor.opt", "ZORI_LOG=" + api_ + "/log",
                                    "PATH=/usr/bin:/bin"};
    for (const char* keep : {"LSAN_OPTIONS", "TMPDIR"})
      if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    for (const char* san : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* v = getenv(san);
      env.push_back(std::string(san) + "=" + (v && *v ? std::string(v) + ":" : "") +
                    "exitcode=" + std::to_string(zorctest::kSanitizerExit));
    }
    std::vector<std::string> args = {AGENTPROXY_BIN, api_ + "/nodepw", std::to_string(port), "NODE2"};
    args.insert(args.end(), op.begin(), op.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ProxyRun r;
    if (posix_spawn(&pid, AGENTPROXY_BIN, &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 24000 && !ended; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        else usleep(10000);
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      if (ended && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = testReadFile(tag + ".out");
    r.err = zorctest::DropSanitizerNotes(testReadFile(tag + ".err"));
    if (r.code != 0) r.err += "\n--- the library's trace:\n" + testReadFile(api_ + "/log/trace.txt");
    if (r.code != 0 && getenv("ZOR_AGENT_TEST_TRACE"))
      r.err += "\n--- the agent's trace:\n" + testReadFile(inst_->dir() + "/agent.trace");
    return r;
  }

  // The daemon of the install folder, listening; its port in *port.
  static std::unique_ptr<Daemon> StartDaemon(int* port) {
    auto d = std::make_unique<Daemon>(inst_);
    *port = d->waitFor("Listening for TCP/IP connections on port") ? d->tcpPort() : -1;
    return d;
  }

  static inline std::string api_;
};

// The value of "name=" in the line of out that begins with prefix ("" when none).
std::string Field(const std::string& out, const std::string& prefix, const std::string& name) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  }
  return "";
}

TEST_F(AgentProxy, BackupAndRestoreRunThroughTheAgent) {
  const std::string src = tmp_->file("tree");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/sub' && echo alpha >'" + src + "/a' && head -c 70000 /dev/urandom >'" +
                       src + "/b' && echo gamma >'" + src + "/sub/c'").c_str()));
  const std::string fs = testMountOf(src);
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  int port = -1;
  auto daemon = StartDaemon(&port);
  ASSERT_GT(port, 0) << daemon->output();

  ProxyRun s = Proxy(port, {"send", fs, hl, "/*"});
  ASSERT_EQ(s.code, 0) << s.out << s.err << daemon->output();
  EXPECT_EQ(Field(s.out, "send type=0", "rc"), "0") << s.out;
  EXPECT_GE(std::stoi("0" + Field(s.out, "send type=0", "callbacks")), 1) << s.out;
  EXPECT_GE(std::stoi("0" + Field(s.out, "send type=0", "completed")), 3) << s.out;
  EXPECT_EQ(Field(s.out, "send type=0", "failed"), "0") << s.out;
  Result q = inst_->Run({"query", "backup", src + "/*", "-subdir=yes", "-asnodename=NODE2"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;
  for (const char* f : {"/a", "/b", "/sub/c"}) EXPECT_NE(q.out.find(src + f), std::string::npos) << f << "\n" << q.out;
  // A second version of a: the first becomes inactive.
  ASSERT_EQ(0, system(("echo the-second-and-longer-alpha >'" + src + "/a'").c_str()));
  ProxyRun s2 = Proxy(port, {"send", fs, hl, "/a"});
  ASSERT_EQ(s2.code, 0) << s2.out << s2.err;
  EXPECT_EQ(Field(s2.out, "send type=0", "rc"), "0") << s2.out;

  // The inactive version of a and the active one of b as the GUI's version query names them.
  std::string script = "launch\nconnect\nidentify nodeName=GUI1 multiNodeName=NODE2\nsend diSignOn id=NODE2\n"
                       "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n"
                       "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=" + fs + " node=NODE2\n"
                       "recv diCorrTableEntry fsName=" + fs + "\nkeep fsID fsid\nrecv diEndTxn vote=1\n";
  for (const auto& [f, state] : {std::pair<const char*, const char*>{"a", "2"}, {"b", "1"}})
    script += "send diBeginTxn\nsend diBackQry node=NODE2 fs=" + fs + " fsID=${fsid} hl=" + hl + " ll=/" + f +
              " objType=255 owner=* bIsFSCaseSensitive=1 objState=" + state + "\n"
              "recv-until diBackQryResp ll=/" + f + " objState=" + state + "\n"
              "keep versId vid\nkeep objInfo oi\nkeep insDate ins\nkeep objState st\nkeep restoreOrder1 r1\n"
              "keep restoreOrder2 r2\nkeep restoreOrder3 r3\nkeep restoreOrder4 r4\nkeep restoreOrder5 r5\n"
              "recv-until diEndTxn vote=1\n"
              "print version /" + f + " ${vid} ${st} ${r1} ${r2} ${r3} ${r4} ${r5} ${ins} ${oi}\n";
  GuiRun g = inst_->Gui(script + "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(g.code, 0) << Explain(g);
  std::string versions;
  std::istringstream log(g.log);
  for (std::string line; std::getline(log, line);)
    if (line.rfind("version ", 0) == 0) versions += line.substr(8) + "\n";
  ASSERT_EQ(std::count(versions.begin(), versions.end(), '\n'), 2) << g.log;
  testWriteFile(tmp_->file("versions"), versions);

  const std::string dst = tmp_->file("back");
  ProxyRun r = Proxy(port, {"get", fs, hl, dst + "/", tmp_->file("versions")});
  ASSERT_EQ(r.code, 0) << r.out << r.err << daemon->output();
  // The first request is taken without an answer, the second ends the restore.
  EXPECT_EQ(Field(r.out, "get " + fs + hl + "/a", "rc"), "0") << r.out;
  EXPECT_EQ(Field(r.out, "get " + fs + hl + "/a", "callbacks"), "0") << r.out;
  EXPECT_EQ(Field(r.out, "get " + fs + hl + "/b", "rc"), "0") << r.out;
  EXPECT_GE(std::stoi("0" + Field(r.out, "get " + fs + hl + "/b", "callbacks")), 1) << r.out;
  // The restore's statistics count both objects.
  EXPECT_EQ(Field(r.out, "get " + fs + hl + "/b", "completed"), "2") << r.out;
  EXPECT_EQ(Field(r.out, "get " + fs + hl + "/b", "failed"), "0") << r.out;
  EXPECT_EQ(testReadFile(dst + "/a"), "alpha\n") << "the inactive version\n" << r.out;
  std::string diff;
  EXPECT_EQ(zorctest::RoundtreeShell("cmp '" + src + "/b' '" + dst + "/b'", &diff), 0) << diff << r.out;
  // A restore that failed leaves the handle ready for the next one.
  const std::string again = tmp_->file("again");
  ProxyRun a = Proxy(port, {"getvss", fs, hl, "/a", tmp_->file("none"), "+", "get", fs, hl, again + "/",
                            tmp_->file("versions")});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  // A VSS restore runs as a file restore: the engine refuses the proxy's request (109).
  EXPECT_EQ(Field(a.out, "get " + fs + hl + "/a finished=1", "rc"), "109") << a.out;
  EXPECT_EQ(Field(a.out, "get " + fs + hl + "/b", "rc"), "0") << a.out;
  EXPECT_EQ(testReadFile(again + "/a"), "alpha\n") << a.out;
  EXPECT_EQ(daemon->stop(), 0) << daemon->output();
}

TEST_F(AgentProxy, QueriesAndRefusedKindsComeBackWithTheirCodes) {
  const std::string src = tmp_->file("vm");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  const std::string fs = testMountOf(src);
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  Result b = inst_->Run({"selective", src + "/f", "-asnodename=NODE2"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  int port = -1;
  auto daemon = StartDaemon(&port);
  ASSERT_GT(port, 0) << daemon->output();
  ProxyRun vm = Proxy(port, {"sendvm", fs, hl, "/f"});
  ASSERT_EQ(vm.code, 0) << vm.out << vm.err;
  EXPECT_EQ(Field(vm.out, "send type=3", "rc"), "6557") << vm.out;
  ProxyRun vss = Proxy(port, {"getvss", fs, hl, "/f", tmp_->file("none")});
  ASSERT_EQ(vss.code, 0) << vss.out << vss.err;
  EXPECT_EQ(Field(vss.out, "get ", "rc"), "109") << vss.out;
  // The proxy queries: the node's file spaces and an empty VSS component list end with
  // 121; the kinds this platform has not, with the agent's abort and its code.
  struct QueryRow {
    const char* kind;
    int minAnswers;
    const char* last;
    const char* reason;
  } queries[] = {{"0", 1, "121", "0"}, {"2", 0, "121", "0"}, {"6", 0, "2", "6557"}, {"8", 0, "2", "906"},
                 {"12", 0, "2", "906"}};
  for (const QueryRow& q : queries) {
    ProxyRun x = Proxy(port, {"query", q.kind});
    ASSERT_EQ(x.code, 0) << x.out << x.err;
    const std::string line = std::string("query kind=") + q.kind;
    EXPECT_EQ(Field(x.out, line, "begin"), "0") << x.out;
    EXPECT_GE(std::stoi("0" + Field(x.out, line, "answers")), q.minAnswers) << x.out;
    EXPECT_EQ(Field(x.out, line, "last"), q.last) << x.out;
    EXPECT_EQ(Field(x.out, line, "reason"), q.reason) << x.out;
  }
  // A restore of one version that names no object id is refused, never restored by name.
  testWriteFile(tmp_->file("noversion"), "/f 0 1 0 0 0 0 0 07ea0101000000 00\n");
  ProxyRun nv = Proxy(port, {"get", fs, hl, tmp_->file("none") + "/", tmp_->file("noversion")});
  ASSERT_EQ(nv.code, 0) << nv.out << nv.err;
  EXPECT_EQ(Field(nv.out, "get ", "rc"), "136") << nv.out;
  EXPECT_NE(0, system(("test -e '" + tmp_->file("none") + "'").c_str())) << "nothing restored";
  EXPECT_EQ(daemon->stop(), 0) << daemon->output();
}

}  // namespace
}  // namespace agenttest
