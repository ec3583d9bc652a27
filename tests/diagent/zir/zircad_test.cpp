// zorcad run from an install folder beside zoragent and zorc, against the stand-in
// server: it registers its port, starts the agent for a GUI's request and runs the
// scheduler by its timer and at the server's ping.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/ut/base/byteorder.h"
#include "e2e/agent_proc.h"
#include "zir/daemon.h"

namespace {

using Bytes = std::vector<unsigned char>;
using agenttest::AgentInstall;
using agenttest::Daemon;
using testcat::Msg;

// A connection to the port on this host; with receiveBuffer, its receive buffer (and so
// what the peer can send before this end reads) is that small.
int connectTo(int port, int receiveBuffer = 0) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Sends verb and reads the answer until the peer closes (at most 60 s).
Bytes roundTrip(int port, const Bytes& verb) {
  int s = connectTo(port);
  if (s < 0) return {};
  if (send(s, verb.data(), verb.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(verb.size())) {
    close(s);
    return {};
  }
  Bytes got;
  unsigned char b[512];
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  close(s);
  return got;
}

Bytes request(unsigned version) {
  Bytes v(14, 0);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(&v[4], VB_diRequestConnection);
  SetFour(&v[8], 14);
  SetTwo(&v[12], static_cast<unsigned short>(version));
  return v;
}

Bytes ping(const std::string& name) {
  Bytes v(8 + name.size(), 0);
  SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  v[2] = VB_CSSchedPing;
  v[3] = 0xA5;
  SetTwo(&v[6], static_cast<unsigned short>(name.size()));
  std::memcpy(&v[8], name.data(), name.size());
  return v;
}

// The port a diRequestConnectionResp carries, -1 when it is no such reply.
int replyPort(const Bytes& r, int* rc) {
  if (r.size() < 22 || GetFour(&r[4]) != VB_diRequestConnectionResp || GetFour(&r[8]) != r.size()) return -1;
  *rc = GetTwo(&r[20]);
  std::string digits;
  for (size_t i = 22; i + 1 < r.size(); i += 2) digits.push_back(static_cast<char>(r[i + 1]));
  return digits.empty() ? -1 : std::stoi(digits);
}

class Zorcad : public ::testing::Test {
 protected:
  void SetUp() override { zorctest::LoadCatalogue(); }
  void Start(const std::string& serverConfig, const std::string& stanza) {
    srv_ = std::make_unique<zorctest::Server>(tmp_.file("srv"), serverConfig);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<AgentInstall>(tmp_.file("inst"));
    std::string trace;
    if (getenv("ZOR_ZIR_TEST_TRACE"))
      trace = "TRACEFILE " + tmp_.file("inst") + "/zorcad.trace\nTRACEFLAGS " + getenv("ZOR_ZIR_TEST_TRACE") + "\n";
    inst_->AgentOptions(srv_->port(), "   TESTFLAGS NODETACH\n   TCPCADADDRESS 127.0.0.1\n" + stanza, trace);
  }
  TestTempDir tmp_{"zorcad"};
  std::unique_ptr<zorctest::Server> srv_;
  std::unique_ptr<AgentInstall> inst_;
};

TEST_F(Zorcad, StartsTheAgentForAGuiAndAnswersAnOlderGui) {
  Start("", "");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const int port = d.tcpPort();
  ASSERT_GT(port, 0) << d.output();
  EXPECT_EQ(d.output().find("QJS1570E"), std::string::npos) << "registered\n" << d.output() << srv_->log();

  int rc = -1;
  const int agent = replyPort(roundTrip(port, request(1)), &rc);
  ASSERT_GT(agent, 0) << d.output();
  EXPECT_EQ(rc, 0);
  const int s = connectTo(agent);
  EXPECT_GE(s, 0) << "the agent listens on the port the daemon gave";
  if (s >= 0) close(s);
  int rc2 = -1;
  EXPECT_EQ(replyPort(roundTrip(port, request(1)), &rc2), agent) << "the running agent is reused";

  Bytes old = roundTrip(port, request(0));
  ASSERT_EQ(old.size(), 36u);
  EXPECT_EQ(GetTwo(&old[18]), 5853);

  EXPECT_EQ(roundTrip(port, Bytes{0, 4, 9, 0xA5}).size(), 0u) << "another verb gets no answer";
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// With the verb-detail trace class on, both reply forms are dumped into the trace.
TEST_F(Zorcad, TheRepliesToTheGuiAreDumpedWithVerbDetail) {
  srv_ = std::make_unique<zorctest::Server>(tmp_.file("srv"), "");
  ASSERT_GT(srv_->port(), 0) << srv_->log();
  inst_ = std::make_unique<AgentInstall>(tmp_.file("inst"));
  const std::string traceFile = tmp_.file("inst") + "/zorcad.trace";
  inst_->AgentOptions(srv_->port(), "   TESTFLAGS NODETACH\n   TCPCADADDRESS 127.0.0.1\n",
                      "TRACEFILE " + traceFile + "\nTRACEFLAGS VERBDETAIL\n");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const int port = d.tcpPort();
  ASSERT_GT(port, 0) << d.output();
  int rc = -1;
  EXPECT_GT(replyPort(roundTrip(port, request(1)), &rc), 0) << d.output();
  EXPECT_EQ(roundTrip(port, request(0)).size(), 36u);
  EXPECT_EQ(d.stop(), 0) << d.output();
  const std::string trace = testReadFile(traceFile);
  EXPECT_NE(trace.find("Contents of verb (0x10300) diRequestConnectionResp, length: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("Contents of verb (0x10300) diRequestConnectionResp, length: 36"), std::string::npos) << trace;
}

// Without an agent beside the daemon a GUI's request is answered with 3026, and the
// failed start is in the error log with its code.
TEST_F(Zorcad, AnAgentThatCannotBeStartedIsAnsweredWith3026AndLogged) {
  Start("", "");
  std::filesystem::remove(inst_->dir() + "/zoragent");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const int port = d.tcpPort();
  ASSERT_GT(port, 0) << d.output();
  int rc = -1;
  replyPort(roundTrip(port, request(1)), &rc);
  EXPECT_EQ(rc, 3026) << d.output();
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_NE(log.find("Error starting Remote Client Agent."), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("return code is -?[0-9]+"))) << log;
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// A start that fails after an agent ran answers 3026 with the last agent's port.
TEST_F(Zorcad, AFailedStartAnswersTheLastAgentsPort) {
  Start("", "");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const int port = d.tcpPort();
  ASSERT_GT(port, 0) << d.output();
  int rc = -1;
  const int agent = replyPort(roundTrip(port, request(1)), &rc);
  ASSERT_EQ(rc, 0) << d.output();
  ASSERT_GT(agent, 0);
  // The agent ends and cannot be started again.
  std::filesystem::remove(inst_->dir() + "/zoragent");
  agenttest::killAllIn(inst_->dir() + "/zoragent");
  int answered = -1;
  for (int i = 0; i < 600 && rc != 3026; ++i) {
    answered = replyPort(roundTrip(port, request(1)), &rc);
    if (rc != 3026) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(rc, 3026) << d.output();
  EXPECT_EQ(answered, agent);
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// An agent that has ended is started anew by the next request, at once.
TEST_F(Zorcad, TheRequestAfterTheAgentEndedStartsANewOne) {
  Start("", "");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const int port = d.tcpPort();
  ASSERT_GT(port, 0) << d.output();
  int rc = -1;
  const int agent = replyPort(roundTrip(port, request(1)), &rc);
  ASSERT_EQ(rc, 0) << d.output();
  ASSERT_GT(agent, 0);
  agenttest::killAllIn(inst_->dir() + "/zoragent");
  for (int i = 0; i < 300; ++i) {
    const int s = connectTo(agent);
    if (s < 0) break;
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  rc = -1;
  const int next = replyPort(roundTrip(port, request(1)), &rc);
  EXPECT_EQ(rc, 0) << d.output();
  ASSERT_GT(next, 0) << d.output();
  const int s = connectTo(next);
  EXPECT_GE(s, 0) << "the new agent listens on the port the daemon gave";
  if (s >= 0) close(s);
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// A stored password the server refuses: the registration fails, and each message names
// the node where its text reads a name.
TEST_F(Zorcad, AWrongStoredPasswordIsReportedWithTheNodesName) {
  Start("", "");
  inst_->StorePassword("not-the-password");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("QJS1570E")) << d.output() << srv_->log();
  const std::string refused = Msg(40637, "NODE1", "", "");
  EXPECT_NE(d.output().find(refused.substr(0, refused.find('\n'))), std::string::npos) << d.output();
  const std::string unnamed = Msg(40637, "", "", "");
  EXPECT_EQ(d.output().find(unnamed.substr(0, unnamed.find('\n'))), std::string::npos) << d.output();
  // The password for the node, not a server of that name.
  const std::string kept = Msg(1835, "%s");
  const std::string keptHead = kept.substr(0, kept.find("%s"));
  for (size_t at = 0; (at = d.output().find(keptHead, at)) != std::string::npos; at += keptHead.size())
    EXPECT_EQ(d.output().compare(at + keptHead.size(), 5, "NODE1"), 0) << d.output();
  d.stop();
}

// The daemon's texts go through its console: into the web-client console log, each
// line with the daemon's prefix, and nothing onto the terminal it was started from.
TEST_F(Zorcad, WritesItsConsoleIntoTheWebClientLog) {
  Start("", "");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const std::string log = d.consoleLog();
  const size_t at = log.find("Listening for TCP/IP connections on port");
  ASSERT_NE(at, std::string::npos) << log;
  const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  EXPECT_NE(log.substr(lineStart, at - lineStart).find("(zorcad) "), std::string::npos) << log;
  EXPECT_EQ(d.terminal().find("Listening for TCP/IP connections"), std::string::npos) << d.terminal();
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// An option error shows its catalogue message and the report lines the agent writes too.
TEST_F(Zorcad, AnOptionErrorShowsItsMessageAndReport) {
  Start("", "   TCPPORT notanumber\n");
  Daemon d(inst_.get());
  d.waitFor("no such text: wait for the end");
  const int code = d.stop();
  EXPECT_GT(code, 0) << "ended by its own exit with a failure\n" << d.output();
  EXPECT_NE(d.output().find("QJS1036E"), std::string::npos) << d.output();
  EXPECT_NE(d.output().find("error "), std::string::npos) << d.output();
  EXPECT_NE(d.output().find("COM_Options_Emsg 4\n"), std::string::npos) << d.output();
}

TEST_F(Zorcad, RunsTheSchedulerByItsTimerAndAtTheServersPing) {
  const std::string mark = tmp_.file("ran");
  Start("sched_mode 2\nschedule PROMPT ACTION=6 OBJECTS=\"touch " + mark + "\" PERUNITS=8\nassociate PROMPT NODE1\n",
        "   MANAGEDSERVICES SCHEDULE\n   SCHEDMODE PROMPTED\n   TCPCLIENTADDRESS 127.0.0.1\n");
  Daemon d(inst_.get(), {"ZOR_ZIR_MINUTE_SECONDS=1"});
  ASSERT_TRUE(d.waitFor("Listening for TCP/IP connections on port")) << d.output();
  const int port = d.tcpPort();
  // The first cycle sleeps a minute (a second here), then starts zorc's scheduler, which
  // runs what is due and reports the prompted mode: the daemon waits for the server.
  ASSERT_TRUE(d.waitFor(Msg(11338).substr(0, 20))) << d.output() << srv_->log();
  EXPECT_TRUE(std::filesystem::exists(mark)) << d.output() << srv_->log();
  EXPECT_EQ(d.occurrences(Msg(11238).substr(0, 20)), 1);

  // A ping naming another node is refused; one naming this node starts the scheduler.
  EXPECT_EQ(roundTrip(port, ping("OTHERNODE")).size(), 0u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(d.occurrences(Msg(11238).substr(0, 20)), 1) << d.output();
  EXPECT_EQ(roundTrip(port, ping("NODE1")).size(), 0u) << "no reply goes to the server";
  ASSERT_TRUE(d.waitFor(Msg(11238).substr(0, 20), 2)) << d.output();
  ASSERT_TRUE(d.waitFor(Msg(11338).substr(0, 20), 2)) << d.output();
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// Sends an HTTP request in the pieces given and reads the answer until the peer closes.
// The answer to a request sent in pieces, read until the peer closes (at most seconds).
std::string http(int port, const std::vector<std::string>& pieces, int seconds = 60) {
  int s = connectTo(port);
  if (s < 0) return "(no connection)";
  for (const std::string& p : pieces) {
    send(s, p.data(), p.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string got;
  char b[4096];
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n <= 0) break;
    got.append(b, static_cast<size_t>(n));
  }
  close(s);
  return got;
}

std::string get(int port, const std::string& url, const std::string& host = "zorhost:1581") {
  return http(port, {"GET " + url + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: test\r\n\r\n"});
}

TEST_F(Zorcad, ServesTheWebClientsPagesAndHelp) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n");
  std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/wchelp.htl", inst_->dir() + "/EN_US/wchelp.htl",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(inst_->dir() + "/page.htm") << "<html>own page</html>\n";
  std::ofstream(tmp_.file("outside.htm")) << "outside\n";
  std::filesystem::create_symlink(tmp_.file("outside.htm"), inst_->dir() + "/link.htm");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const int tcp = d.tcpPort();
  ASSERT_NE(d.output().find("Listening for HTTP connections on port " + std::to_string(httpPort)), std::string::npos)
      << d.output();

  std::string root = get(httpPort, "/");
  EXPECT_EQ(root.rfind("HTTP/1.0 302 Redirected\n", 0), 0u) << root;
  EXPECT_NE(root.find("Location: http://zorhost:1581/BACLIENT\n"), std::string::npos) << root;

  std::string page = get(httpPort, "/BACLIENT");
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\nServer: KVT_HTTP/0.1\n\n\n<html>", 0), 0u) << page;
  EXPECT_NE(page.find("<PARAM NAME=tcpp VALUE=\"" + std::to_string(tcp) + "\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<PARAM NAME=codebase VALUE=\"http://zorhost:1581/\">"), std::string::npos) << page;

  std::string help = get(httpPort, "/WCHELP/EN_US/intro.htm");
  EXPECT_EQ(help.rfind("HTTP/1.0 200 OK\n", 0), 0u) << help;
  EXPECT_NE(help.find("<h1>Getting started</h1>"), std::string::npos) << help;

  std::string own = get(httpPort, "/BACLIENT/page.htm");
  EXPECT_NE(own.find("Content-Length: 22\n\n<html>own page</html>\n"), std::string::npos) << own;

  // A file of several send blocks, the last one short, comes whole and unchanged.
  std::string body(600 * 1024 + 123, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  std::ofstream(inst_->dir() + "/blocks.jar", std::ios::binary) << body;
  const std::string blocks = get(httpPort, "/BACLIENT/blocks.jar");
  EXPECT_TRUE(blocks == "HTTP/1.0 200 OK\nServer: KVT_HTTP/0.1\nContent-Length: " + std::to_string(body.size()) +
                            "\n\n" + body)
      << blocks.size() << " bytes: " << blocks.substr(0, 80);

  struct Refused {
    std::vector<std::string> request;
    const char* status;
  } refused[] = {
      {{"GET /a/../b.gif HTTP/1.0\r\n\r\n"}, "HTTP/1.0 400 Bad Request\n"},
      {{"GET /x.exe HTTP/1.0\r\n\r\n"}, "HTTP/1.0 400 Bad Request\n"},
      {{"GET /FILE/zorerror.log HTTP/1.0\r\n\r\n"}, "HTTP/1.0 400 Bad Request\n"},
      {{"POST / HTTP/1.0\r\n\r\n"}, "HTTP/1.0 501 Not Implemented\n"},
      {{"PUT / HTTP/1.0\r\n\r\n"}, "HTTP/1.0 400 Bad Request\n"},
      {{"GET / HTTP/1.0\r\nHost: x\"><b>\r\n\r\n"}, "HTTP/1.0 400 Bad Request\n"},
      {{"GET /" + std::string(1281, 'a') + " HTTP/1.0\r\n\r\n"}, "HTTP/1.0 400 Bad Request\n"},
      {{"GET /link.htm HTTP/1.0\r\n\r\n"}, "HTTP/1.0 404 Not Found\n"},
      {{"GET /WCHELP/EN_US/nothing.htm HTTP/1.0\r\n\r\n"}, "HTTP/1.0 404 Not Found\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.request[0].substr(0, 60));
    std::string a = http(httpPort, r.request);
    EXPECT_EQ(a.rfind(r.status, 0), 0u) << a;
  }
  // A request line that comes in two pieces is read whole.
  std::string split = http(httpPort, {"GET /BACL", "IENT HTTP/1.0\r\nHost: zorhost\r\n\r\n"});
  EXPECT_EQ(split.rfind("HTTP/1.0 200 OK\n", 0), 0u) << split;
  EXPECT_NE(testReadFile(inst_->dir() + "/zorerror.log").find("QJS7502E"), std::string::npos)
      << testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// With the reduced client view a log file is served as a page of its escaped text,
// announcing the length of what it sends.
TEST_F(Zorcad, TheReducedClientViewServesLogPages) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n   CLIENTVIEW OSTREL\n");
  std::ofstream(inst_->dir() + "/own.log") << "a<b\n";
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const std::string page = "<BODY>\n<PRE>\na&lt;b\n</PRE>\n</BODY>\n";
  EXPECT_EQ(get(httpPort, "/FILE/own.log"), "HTTP/1.0 200 OK\nServer: KVT_HTTP/0.1\nContent-Length: " +
                                                std::to_string(page.size()) + "\n\n" + page);
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// Connections held open to a port: some that never send a byte, some that send one
// byte of the start given (then of its filler) every second, never a whole request.
class Crowd {
 public:
  Crowd(int port, int idle, int trickling, std::string start, char filler) : start_(std::move(start)), filler_(filler) {
    for (int i = 0; i < idle + trickling; ++i) {
      const int s = connectTo(port);
      if (s < 0) continue;
      (i < idle ? idle_ : trickling_).push_back(s);
    }
    dripper_ = std::thread([this] {
      for (size_t at = 0; !stop_.load(); ++at) {
        const char b = at < start_.size() ? start_[at] : filler_;
        for (int s : trickling_) (void)!send(s, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int i = 0; i < 10 && !stop_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~Crowd() {
    stop_ = true;
    dripper_.join();
    for (int s : idle_) close(s);
    for (int s : trickling_) close(s);
  }
  size_t size() const { return idle_.size() + trickling_.size(); }

 private:
  std::string start_;
  char filler_;
  std::vector<int> idle_, trickling_;
  std::atomic<bool> stop_{false};
  std::thread dripper_;
};

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// 100 idle and 100 trickling connections on the web port and as many on the GUIs' port:
// a GET is answered at once, a GUI's request for the agent gets the agent's port, the
// connections that had to make room are logged with their address, and the daemon ends 0.
TEST_F(Zorcad, IdleAndTricklingConnectionsLeaveTheWebClientAndTheGuiServed) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const int tcp = d.tcpPort();
  ASSERT_GT(tcp, 0) << d.output();
  std::string header(reinterpret_cast<const char*>(request(1).data()), 12);
  header[10] = 0x70;  // a body far longer than what ever comes
  Crowd web(httpPort, 100, 100, "GET / HTTP/1.0\r\nX-Slow: ", 'a');
  Crowd guis(tcp, 100, 100, header, '\0');
  ASSERT_EQ(web.size(), 200u);
  ASSERT_EQ(guis.size(), 200u);

  auto t = std::chrono::steady_clock::now();
  const std::string root = get(httpPort, "/");
  // Well inside the time a request has to come whole: the GET did not wait for the
  // others to time out.
  EXPECT_LT(SecondsSince(t), 20) << root;
  EXPECT_EQ(root.rfind("HTTP/1.0 302 Redirected\n", 0), 0u) << root << d.output();

  int rc = -1;
  t = std::chrono::steady_clock::now();
  const int agent = replyPort(roundTrip(tcp, request(1)), &rc);
  ASSERT_GT(agent, 0) << d.output();
  EXPECT_EQ(rc, 0);
  EXPECT_LT(SecondsSince(t), 60);
  const int s = connectTo(agent);
  EXPECT_GE(s, 0) << "the agent listens on the port the daemon gave";
  if (s >= 0) close(s);
  const std::string errors = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_NE(errors.find("The connection from 127.0.0.1 was "), std::string::npos) << errors;
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// 70 downloads of a large file whose answers are never read, more than the daemon has
// threads: each is ended once its peer has taken nothing for as long as a request may
// take to come, so a GET and a GUI's request after them are answered; each ended one got
// less than the whole file.
TEST_F(Zorcad, DownloadsThatAreNeverReadEndAndLeaveTheOthersServed) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n");
  const size_t size = size_t{8} << 20;
  std::ofstream(inst_->dir() + "/big.jar", std::ios::binary) << std::string(size, 'z');
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const int tcp = d.tcpPort();
  ASSERT_GT(tcp, 0) << d.output();
  std::vector<int> unread;
  const std::string req = "GET /BACLIENT/big.jar HTTP/1.0\r\nHost: zorhost:1581\r\n\r\n";
  for (int i = 0; i < 70; ++i) {
    const int s = connectTo(httpPort, 4096);
    ASSERT_GE(s, 0) << i;
    ASSERT_EQ(send(s, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size())) << i;
    unread.push_back(s);
  }
  // While every thread sends, a new connection is closed unanswered: it is asked again.
  const auto t = std::chrono::steady_clock::now();
  std::string root;
  while (root.empty() && SecondsSince(t) < 240) {
    root = http(httpPort, {"GET / HTTP/1.0\r\nHost: zorhost:1581\r\n\r\n"}, 10);
    if (root.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(root.rfind("HTTP/1.0 302 Redirected\n", 0), 0u) << SecondsSince(t) << " s: " << root << d.output();
  int rc = -1;
  EXPECT_GT(replyPort(roundTrip(tcp, request(1)), &rc), 0) << d.output();
  EXPECT_EQ(rc, 0);
  // The first download's connection is closed: what it holds is less than the file.
  size_t got = 0;
  char b[65536];
  for (const auto seen = std::chrono::steady_clock::now(); SecondsSince(seen) < 120;) {
    pollfd p{unread[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = recv(unread[0], b, sizeof b, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EXPECT_LT(got, size);
  for (int s : unread) close(s);
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// A request that trickles in a byte a second, and a GUI's request that never comes
// whole, are ended when their time to come whole is up: the web client's with the
// refusal, each logged with its address.
TEST_F(Zorcad, ARequestThatTricklesIsEndedAtItsDeadline) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n");
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const int tcp = d.tcpPort();
  ASSERT_GT(tcp, 0) << d.output();
  const int web = connectTo(httpPort), gui = connectTo(tcp);
  ASSERT_GE(web, 0);
  ASSERT_GE(gui, 0);
  const std::string start = "GET / HTTP/1.0\r\nX-Slow: ";
  std::string header(reinterpret_cast<const char*>(request(1).data()), 12);
  header[10] = 0x70;  // a body far longer than what ever comes
  const auto t = std::chrono::steady_clock::now();
  std::string answer;
  bool webEnded = false, guiEnded = false;
  for (size_t at = 0; (!webEnded || !guiEnded) && SecondsSince(t) < 150; ++at) {
    const char b = at < start.size() ? start[at] : 'a';
    if (!webEnded) (void)!send(web, &b, 1, MSG_NOSIGNAL);
    const char g = at < header.size() ? header[at] : '\0';
    if (!guiEnded) (void)!send(gui, &g, 1, MSG_NOSIGNAL);
    pollfd p[2] = {{web, POLLIN, 0}, {gui, POLLIN, 0}};
    if (poll(p, 2, 1000) <= 0) continue;
    char got[4096];
    if (!webEnded && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = recv(web, got, sizeof got, MSG_DONTWAIT);
      if (n > 0) answer.append(got, static_cast<size_t>(n));
      else if (n == 0 || errno != EAGAIN) webEnded = true;
    }
    if (!guiEnded && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = recv(gui, got, sizeof got, MSG_DONTWAIT);
      if (n <= 0 && (n == 0 || errno != EAGAIN)) guiEnded = true;
    }
  }
  const double took = SecondsSince(t);
  close(web);
  close(gui);
  ASSERT_TRUE(webEnded && guiEnded) << took << " s\n" << d.output();
  EXPECT_GT(took, 20);
  EXPECT_EQ(answer.rfind("HTTP/1.0 400 Bad Request\n", 0), 0u) << answer;
  // A connection's thread logs its end after the peer may already have seen it close.
  const std::string line = "The connection from 127.0.0.1 was closed: it did not identify itself within 30 seconds.";
  std::string errors;
  for (const auto seen = std::chrono::steady_clock::now(); SecondsSince(seen) < 30;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    errors = testReadFile(inst_->dir() + "/zorerror.log");
    const size_t first = errors.find(line);
    if (first != std::string::npos && errors.find(line, first + 1) != std::string::npos) break;
  }
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_NE(errors.find(line, errors.find(line) + 1), std::string::npos) << errors;
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// curl's view of the page: the output of `curl args...` (headers with -i), and its exit code.
std::string curl(const std::vector<std::string>& args, int* code) {
  TestTempDir tmp("zorcadcurl");
  const std::string out = tmp.file("out");
  // Made before the fork: the child of a process with threads does not allocate.
  std::vector<char*> argv = {const_cast<char*>(ZOR_CURL_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fn = open("/dev/null", O_RDWR);
    dup2(fn, 0);
    dup2(fo, 1);
    dup2(fn, 2);
    execv(ZOR_CURL_BIN, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return testReadFile(out);
}

TEST_F(Zorcad, CurlGetsTheRedirectThePageTheHelpAndTheRefusals) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n");
  std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/wchelp.htl", inst_->dir() + "/EN_US/wchelp.htl",
                             std::filesystem::copy_options::overwrite_existing);
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const int tcp = d.tcpPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(httpPort);
  const std::vector<std::string> quiet = {"-s", "-i", "--max-time", "60", "--path-as-is"};
  auto get = [&](std::vector<std::string> more, int* code) {
    std::vector<std::string> a = quiet;
    a.insert(a.end(), more.begin(), more.end());
    return curl(a, code);
  };
  int code = -1;
  std::string root = get({base + "/"}, &code);
  EXPECT_EQ(code, 0) << root;
  EXPECT_EQ(root.rfind("HTTP/1.0 302", 0), 0u) << root;
  EXPECT_NE(root.find("Location: http://127.0.0.1:" + std::to_string(httpPort) + "/BACLIENT"), std::string::npos)
      << root;
  std::string page = get({base + "/BACLIENT"}, &code);
  EXPECT_EQ(page.rfind("HTTP/1.0 200", 0), 0u) << page;
  EXPECT_NE(page.find("<PARAM NAME=tcpp VALUE=\"" + std::to_string(tcp) + "\">"), std::string::npos) << page;
  std::string help = get({base + "/WCHELP/EN_US/intro.htm"}, &code);
  EXPECT_EQ(help.rfind("HTTP/1.0 200", 0), 0u) << help;
  EXPECT_NE(help.find("<h1>Getting started</h1>"), std::string::npos) << help;
  struct Refused {
    std::vector<std::string> args;
    const char* status;
  } refused[] = {
      {{base + "/a/../b.gif"}, "HTTP/1.0 400"},
      {{base + "/x.exe"}, "HTTP/1.0 400"},
      {{"-X", "POST", "-d", "x=1", base + "/"}, "HTTP/1.0 501"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.args.back());
    std::string a = get(r.args, &code);
    EXPECT_EQ(a.rfind(r.status, 0), 0u) << a;
  }
  EXPECT_EQ(d.stop(), 0) << d.output();
}

// What headless Chromium makes of a page: the DOM it dumps after loading url, and the
// browser's exit code (-1 when it did not end by itself within three minutes).
std::string chromiumDom(const std::string& url, int* code) {
  TestTempDir tmp("zorcadchromium");
  const std::string out = tmp.file("dom"), profile = tmp.file("profile");
  const std::string home = "HOME=" + tmp.file("home"), dataDir = "--user-data-dir=" + profile;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fn = open("/dev/null", O_RDWR);
    dup2(fn, 0);
    dup2(fo, 1);
    dup2(fn, 2);
    // As root the browser runs only without its sandbox.
    std::vector<std::string> args = {ZOR_CHROMIUM_BIN, "--headless", "--no-sandbox", "--disable-gpu",
                                     "--disable-dev-shm-usage", "--no-first-run", dataDir, "--dump-dom", url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {path.data(), const_cast<char*>(home.c_str()), nullptr};
    execve(ZOR_CHROMIUM_BIN, argv.data(), envp);
    _exit(127);
  }
  setpgid(pid, pid);
  int status = 0;
  *code = -1;
  for (int i = 0; i < 1800; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (*code == -1 && kill(pid, 0) == 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Helper processes of the browser that outlive it go with its group.
  kill(-pid, SIGKILL);
  return testReadFile(out);
}

TEST_F(Zorcad, HeadlessChromiumLoadsTheAppletPageAndTheHelp) {
  const int httpPort = zorctest::FreePort();
  Start("", "   MANAGEDSERVICES WEBCLIENT\n   HTTPPORT " + std::to_string(httpPort) + "\n");
  std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/wchelp.htl", inst_->dir() + "/EN_US/wchelp.htl",
                             std::filesystem::copy_options::overwrite_existing);
  Daemon d(inst_.get());
  ASSERT_TRUE(d.waitFor("Listening for HTTP connections on port")) << d.output();
  const int tcp = d.tcpPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(httpPort);
  int code = -1;
  // The root redirects to the applet page, whose parameters the browser keeps as written.
  std::string page = chromiumDom(base + "/", &code);
  EXPECT_EQ(code, 0) << page;
  EXPECT_NE(page.find("<param name=\"tcpp\" value=\"" + std::to_string(tcp) + "\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<param name=\"codebase\" value=\"http://127.0.0.1:" + std::to_string(httpPort) + "/\">"),
            std::string::npos)
      << page;
  std::string help = chromiumDom(base + "/WCHELP/EN_US/intro.htm", &code);
  EXPECT_EQ(code, 0) << help;
  EXPECT_NE(help.find("<h1>Getting started</h1>"), std::string::npos) << help;
  EXPECT_EQ(d.stop(), 0) << d.output();
}

}  // namespace
