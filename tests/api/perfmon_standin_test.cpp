// The performance-monitor client of a handle against the stand-in server, with Debian's
// socat as the monitor (every connection appended to a file): a transaction's message in
// the monitor's format, and an unreachable monitor that ends monitoring while the calls
// go on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "tests/api/apiprog_driver.h"

namespace {

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class PerfMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    const std::string d = server_.path();
    setenv("ZORI_DIR", (d + "/inst").c_str(), 1);
    setenv("ZORI_CONFIG", (d + "/inst/zor.opt").c_str(), 1);
    setenv("ZORI_LOG", (d + "/log").c_str(), 1);
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    ASSERT_EQ(kvtSetUp(bTrue, &env), 0);
  }
  void TearDown() override {
    kvtCleanUp(bTrue);
    if (socat_ > 0) {
      kill(socat_, SIGTERM);
      waitpid(socat_, nullptr, 0);
    }
  }

  // socat listening on a free port, every connection's bytes appended to the file.
  int StartMonitor(const std::string& file) {
    for (int attempt = 0; attempt < 5; attempt++) {
      const int port = FreePort();
      std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr";
      std::string out = "OPEN:" + file + ",creat,append";
      std::vector<std::string> args = {"socat", "-u", listen, out};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawn(&socat_, "/usr/bin/socat", nullptr, nullptr, argv.data(), environ) != 0) return 0;
      for (int i = 0; i < 100; i++) {
        if (Listening(port)) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      kill(socat_, SIGTERM);
      waitpid(socat_, nullptr, 0);
      socat_ = -1;
    }
    return 0;
  }

  static int16_t Start(kvtUint32_t* h, const std::string& options) {
    kvtApiVersionEx ver;
    memset(&ver, 0, sizeof ver);
    ver.stVersion = kvtApiVersionExVersion;
    ver.version = ZOR_API_VERSION;
    ver.release = ZOR_API_RELEASE;
    ver.level = ZOR_API_LEVEL;
    kvtInitExIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.password = const_cast<char*>("secret1");
    in.applType = const_cast<char*>("APITEST");
    std::string opts = options;
    in.options = opts.data();
    kvtInitExOut_t out;
    memset(&out, 0, sizeof out);
    out.stVersion = kvtInitExOutVersion;
    return kvtInitEx(h, &in, &out);
  }

  // Registers the filespace (once) and backs up one object of 10,000 bytes in one
  // transaction ended with the vote.
  static void OneTransaction(kvtUint32_t h, const char* fs, uint8_t vote = ZOR_VOTE_COMMIT) {
    kvtRegFSData reg;
    memset(&reg, 0, sizeof reg);
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = const_cast<char*>(fs);
    reg.fsType = const_cast<char*>("APITYPE");
    const int16_t reg_rc = kvtRegisterFS(h, &reg);
    ASSERT_TRUE(reg_rc == 0 || reg_rc == ZOR_RC_FS_ALREADY_REGED) << reg_rc;
    ASSERT_EQ(kvtBeginTxn(h), 0);
    kvtObjName name;
    memset(&name, 0, sizeof name);
    snprintf(name.fs, sizeof name.fs, "%s", fs);
    snprintf(name.hl, sizeof name.hl, "/dir");
    snprintf(name.ll, sizeof name.ll, "/obj");
    name.objType = ZOR_OBJ_FILE;
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    ASSERT_EQ(kvtBindMC(h, &name, stBackup, &bind), 0);
    std::vector<char> data(10000, 'x');
    kvtObjAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.stVersion = kvtObjAttrVersion;
    attr.sizeEst.lo = static_cast<uint32_t>(data.size());
    attr.compressOw = 2;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = data.data();
    blk.bufferLen = static_cast<uint32_t>(data.size());
    ASSERT_EQ(kvtSendObj(h, stBackup, nullptr, &name, &attr, &blk), 0);
    ASSERT_EQ(kvtEndSendObj(h), 0);
    uint16_t reason = 0;
    ASSERT_EQ(kvtEndTxn(h, vote, &reason), vote == ZOR_VOTE_COMMIT ? 0 : ZOR_RC_TXN_ABORTED);
  }

  static bool Monitored(kvtUint32_t h) {
    S_DSANCHOR* a = nullptr;
    return anFindAnchor(h, &a) == 0 && a->dsData->perfMonP != nullptr;
  }

  apitest::ApiStandin server_{"apiperfmon"};
  pid_t socat_ = -1;
};

TEST_F(PerfMonitor, ATransactionReachesTheMonitorLineByLine) {
  const std::string file = server_.path() + "/monitor.txt";
  const int port = StartMonitor(file);
  ASSERT_GT(port, 0);
  kvtUint32_t h = 0;
  ASSERT_EQ(Start(&h, "-PERFMONTCPSERVERADDRESS=127.0.0.1 -PERFMONTCPPORT=" + std::to_string(port)), 0);
  ASSERT_TRUE(Monitored(h));
  OneTransaction(h, "/pmtest");
  EXPECT_TRUE(Monitored(h));
  // The handle's end waits for the sending thread, which delivers what is queued.
  ASSERT_EQ(kvtTerminate(h), 0);
  std::string text;
  for (int i = 0; i < 300 && text.find("Session-End") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = testReadFile(file);
  }
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 23u) << text;
  const std::vector<std::string> head = {"Session-Data", "1\\.0", "APITEST", "STANDIN", "[A-Z0-9]*", "[0-9]+STANDIN.*",
                                         "1", "[0-9]+", "B", "1", "0"};
  for (size_t i = 0; i < head.size(); i++)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(head[i]))) << i << ": " << lines[i];
  size_t i = head.size();
  ASSERT_TRUE(std::regex_match(lines[i], std::regex("file;/pmtest/dir/obj;[0-9]+;[0-9]+;10000;10000;0"))) << lines[i];
  for (++i; i < lines.size() && lines[i].rfind("sample;", 0) == 0; i++)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex("sample;[0-9]+;[0-9]+;[0-9]+;[0-9]+;[0-9]+;[0-9]+;"))) << lines[i];
  ASSERT_EQ(lines.size(), i + 10) << text;
  EXPECT_TRUE(std::regex_match(lines[i], std::regex("[0-9]+")));
  EXPECT_EQ(lines[i + 1], "false");
  EXPECT_EQ(lines[i + 2], "Session-End");
  EXPECT_EQ(lines[i + 3], "1.0");
  EXPECT_EQ(lines[i + 4], "APITEST");
  EXPECT_EQ(lines[i + 5], "STANDIN");
  EXPECT_EQ(lines[i + 7], lines[5]);
  EXPECT_EQ(lines[i + 8], "1");
  EXPECT_EQ(lines[i + 9], lines[i]);
}

// A restore reaches the monitor as its own record: operation "R", the object's file
// line with its bytes, and the samples of its data calls.
TEST_F(PerfMonitor, ARestoreReachesTheMonitorWithItsSamples) {
  const std::string file = server_.path() + "/monitor.txt";
  const int port = StartMonitor(file);
  ASSERT_GT(port, 0);
  kvtUint32_t h = 0;
  ASSERT_EQ(Start(&h, "-PERFMONTCPSERVERADDRESS=127.0.0.1 -PERFMONTCPPORT=" + std::to_string(port)), 0);
  OneTransaction(h, "/pmtest");
  kvtObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "/pmtest");
  snprintf(name.hl, sizeof name.hl, "/dir");
  snprintf(name.ll, sizeof name.ll, "/obj");
  name.objType = ZOR_OBJ_FILE;
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 3;
  q.objName = &name;
  q.objState = ZOR_ACTIVE;
  ASSERT_EQ(kvtBeginQuery(h, qtKvtBackup, &q), 0);
  std::vector<char> rec(sizeof(kvtQryRespBackupData));
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(rec.data());
  r->stVersion = kvtQryRespBackupDataVersion;
  DataBlk qb;
  memset(&qb, 0, sizeof qb);
  qb.stVersion = DataBlkVersion;
  qb.bufferPtr = rec.data();
  qb.bufferLen = static_cast<uint32_t>(rec.size());
  ASSERT_EQ(kvtGetNextQObj(h, &qb), ZOR_RC_MORE_DATA);
  ASSERT_EQ(kvtEndQuery(h), 0);
  dsStruct64_t id = r->objId;
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 1;
  list.numObjId = 1;
  list.objId = &id;
  ASSERT_EQ(kvtBeginGetData(h, bTrue, gtBackup, &list), 0);
  std::vector<char> buf(4000);
  DataBlk d;
  memset(&d, 0, sizeof d);
  d.stVersion = DataBlkVersion;
  d.bufferPtr = buf.data();
  d.bufferLen = static_cast<uint32_t>(buf.size());
  size_t got = 0;
  int16_t rc = kvtGetObj(h, &id, &d);
  while (rc == ZOR_RC_MORE_DATA) {
    got += d.numBytes;
    rc = kvtGetData(h, &d);
  }
  ASSERT_EQ(rc, ZOR_RC_FINISHED);
  got += d.numBytes;
  EXPECT_EQ(got, 10000u);
  ASSERT_EQ(kvtEndGetObj(h), 0);
  ASSERT_EQ(kvtEndGetData(h), 0);
  ASSERT_EQ(kvtTerminate(h), 0);
  auto ends = [](const std::string& t) {
    size_t n = 0;
    for (size_t at = t.find("Session-End"); at != std::string::npos; at = t.find("Session-End", at + 1)) n++;
    return n;
  };
  std::string text;
  for (int i = 0; i < 300 && ends(text) < 2; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = testReadFile(file);
  }
  ASSERT_EQ(ends(text), 2u) << text;
  // The monitor may take the two records in either order: the restore's is the one whose
  // operation is "R".
  std::vector<std::string> lines;
  for (size_t at = text.find("Session-Data"); at != std::string::npos && lines.empty();
       at = text.find("Session-Data", at + 1)) {
    std::vector<std::string> record;
    std::stringstream in(text.substr(at));
    for (std::string l; std::getline(in, l) && l != "Session-End";) record.push_back(l);
    if (record.size() > 8 && record[8] == "R") lines = record;
  }
  const std::string& restore = text;
  ASSERT_GE(lines.size(), 13u) << restore;
  EXPECT_TRUE(std::regex_match(lines[11], std::regex("file;[0-9]+;[0-9]+;[0-9]+;10000;10000;0"))) << lines[11];
  EXPECT_EQ(lines[11].substr(5, lines[11].find(';', 5) - 5), std::to_string(id.hi) + std::to_string(id.lo));
  size_t samples = 0;
  for (const std::string& l : lines) samples += l.rfind("sample;", 0) == 0;
  EXPECT_GE(samples, 1u) << restore;
}

// An end whose verb succeeded is no error for the monitor, whatever the final vote: the
// aborted transaction's record carries its code but no transaction error message.
TEST_F(PerfMonitor, AnAbortVoteRecordsNoTransactionError) {
  const std::string file = server_.path() + "/monitor.txt";
  const int port = StartMonitor(file);
  ASSERT_GT(port, 0);
  kvtUint32_t h = 0;
  ASSERT_EQ(Start(&h, "-PERFMONTCPSERVERADDRESS=127.0.0.1 -PERFMONTCPPORT=" + std::to_string(port)), 0);
  OneTransaction(h, "/pmtest", ZOR_VOTE_ABORT);
  OneTransaction(h, "/pmtest");
  ASSERT_EQ(kvtTerminate(h), 0);
  // One record per transaction.
  auto ends = [](const std::string& t) {
    size_t n = 0;
    for (size_t at = t.find("Session-End"); at != std::string::npos; at = t.find("Session-End", at + 1)) n++;
    return n;
  };
  std::string text;
  for (int i = 0; i < 300 && ends(text) < 2; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = testReadFile(file);
  }
  ASSERT_EQ(ends(text), 2u) << text;
  EXPECT_NE(text.find("\n" + std::to_string(ZOR_RC_TXN_ABORTED) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("msg;"), std::string::npos) << text;
}

// Nothing listens: the first transaction finds the monitor unreachable, monitoring ends
// for the handle, and every call still succeeds.
TEST_F(PerfMonitor, AnUnreachableMonitorEndsMonitoringAndTheCallsSucceed) {
  const int port = FreePort();
  kvtUint32_t h = 0;
  ASSERT_EQ(Start(&h, "-PERFMONTCPSERVERADDRESS=127.0.0.1 -PERFMONTCPPORT=" + std::to_string(port)), 0);
  ASSERT_TRUE(Monitored(h));
  OneTransaction(h, "/pmtest");
  EXPECT_FALSE(Monitored(h));
  EXPECT_EQ(kvtTerminate(h), 0);
  EXPECT_NE(testReadFile(server_.path() + "/log/zorierror.log").find("Initializing Performance Monitor connection failed"),
            std::string::npos);
}

}  // namespace
