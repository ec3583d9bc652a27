// The LAN-free relay inside this process, reached through the session layer, carrying
// sessions of two nodes on to the stand-in server and its storage agent at the same
// time: each relay routes its transactions by its own node's policy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cubackins.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/vs/server/vsserver.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_proc.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"
#include "tests/common/test_wait.h"
#include "tests/common/vs/vscatalog_fixture.h"

namespace lfrelay {

int lines(const std::string& log, const std::string& who, const std::string& dir, unsigned code) {
  std::istringstream in(log);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string sess, w, d, c;
    ls >> sess >> w >> d >> c;
    if (w == who && d == dir && strtoul(c.c_str(), nullptr, 16) == code) ++n;
  }
  return n;
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    ASSERT_NO_FATAL_FAILURE(vstest::InstallSessionLayer());
    const std::string d = dir_.path();
    std::ofstream(d + "/passwords") << "NODE1 secret1\nNODE2 secret2\n";
    chmod((d + "/passwords").c_str(), 0600);
    std::ofstream(d + "/server.conf") << "server_name = STANDIN\npassword_file = " << d
                                      << "/passwords\nnode NODE1\nnode NODE2\nclass STANDARD 1\n"
                                         "class LF 2 lanfree=backup\nverb_log "
                                      << d << "/verbs\nagent STA1 strict=yes\n";
    std::vector<std::pair<std::string, uint16_t>> agents;
    ASSERT_TRUE(standintest::LaunchStandin(STANDIN_BIN, d, &pid_, &port_, &agents)) << testReadFile(d + "/server.log");
    ASSERT_EQ(agents.size(), 1u);
    agentPort_ = agents[0].second;
  }
  void TearDown() override {
    EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; })) << "every session thread ended";
    commGlobalTerminate();
    ZccVirtualServer::ccSetServerStarter(nullptr);
    sessGlobalDestroy();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  void options(clientOptions* o, const char* node, const char* password) {
    standintest::StandinOptions(o);
    snprintf(o->nodeName, sizeof o->nodeName, "%s", node);
    snprintf(o->password, sizeof o->password, "%s", password);
    o->tcpPort = port_;
    o->enableLanFree = 1;
    o->lanFreeCommMethod = 1;
    o->lanFreeTcpPort = agentPort_;
    snprintf(o->lanFreeTcpServerAddress, sizeof o->lanFreeTcpServerAddress, "127.0.0.1");
  }
  // Signs the node on LAN-free, adds a file space and stores one file of the class in a
  // transaction: "" when all went well, else what failed.
  // With settingClass, a VsTxnMcSetting of that class comes first and decides.
  std::string storeOne(const char* node, const char* password, uint32_t mgmtClass, uint32_t settingClass = 0) {
    const bool toAgent = (settingClass ? settingClass : mgmtClass) == 2;
    clientOptions o;
    options(&o, node, password);
    SessionObject s(&o, 1);
    // As the client program does: signed on directly first, then switched to the relay.
    if (CheckSession(&s, SESS_LOAD_POLICY) != 0) return "direct sign-on";
    if (CheckAndSwitchSession(&s, SESS_LOAD_POLICY, 0) != 0) return "sign-on";
    if (s.sessGetState() != sSignedOn) return "not signed on";
    if (s.sessGetUint8(SESS_ATTR_SESS_MODE) != 1) return "not LAN-free";
    std::string fs = "/fs";
    char type[] = "EXT4";
    // A second transaction of the node finds its file space there already.
    (void)cuFSAdd(&s, fs.data(), type, nullptr, 0, '/', 0, 100, 10);
    if (cuFSQry(&s, nullptr, fs.data(), 0) != 0) return "file space query";
    fileSpaceInfo_t info{};
    uint32_t fsId = 0;
    int rc;
    while ((rc = cuGetFSQryResp(&s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId = info.fsID;
    if (rc != RC_NO_MORE || fsId == 0) return "file space id";
    const std::string data(50000, 'd');
    const std::string src = dir_.path() + "/src-" + node;
    mkdir(src.c_str(), 0755);
    if (!testWriteFile(src + "/file", data)) return "source";
    fileSpec_t* local = fmNewFileSpec(src.c_str(), "", "/file");
    Attrib a;
    memset(&a, 0, sizeof a);
    rc = fioGetAttrib(local, &a, 0);
    fmDeleteFileSpec(local);
    if (rc != 0) return "attributes";
    fileSpec_t* f = fmNewFileSpec("/fs", "/dir", "/file");
    fmSetfsID(f, fsId);
    f->bIsFSCaseSensitive = 1;
    std::vector<unsigned char> block(NA_OBJINFO_FIXED, 0);
    NetAttribHdr* h = reinterpret_cast<NetAttribHdr*>(block.data());
    AttribToNet(h, &a);
    AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
    if (cuBeginTxn(&s) != 0) return "begin";
    if (settingClass && cuSendVsTxnMcSetting(&s, settingClass, 2 * settingClass - 1, 0) != 0) return "setting";
    rc = cuBackIns(&s, f, 1, mgmtClass, 2 * mgmtClass - 1, nullptr, block.data(), static_cast<uint32_t>(block.size()),
                   data.size() + 1, 1);
    fmDeleteFileSpec(f);
    if (rc != 0) return "insert";
    const std::string stream = std::string(1, '\0') + data;
    for (size_t at = 0; at < stream.size();) {
      const size_t n = std::min<size_t>(30000, stream.size() - at);
      unsigned char* v = s.sessGetBufferP();
      if (!v) return "buffer";
      memset(v, 0, 12);
      SetVerbHdrExt(v, VB_ExtData, static_cast<unsigned>(12 + n));
      memcpy(v + 12, stream.data() + at, n);
      if (s.sessSendVerb(v) != 0) return "data";
      at += n;
    }
    // The relay answers GetStats itself with what went to the agent, and starts again.
    unsigned long sent = 0, recv = 0, dataSent = 0, dataRecv = 0;
    if (cuGetStats(&s) != 0 || cuGetStatsRespVerb(&s, &sent, &recv, &dataSent, &dataRecv) != 0) return "stats";
    const unsigned long wantData = toAgent ? stream.size() : 0;
    if (dataSent != wantData) return "data bytes to the agent " + std::to_string(dataSent);
    if (cuGetStats(&s) != 0 || cuGetStatsRespVerb(&s, &sent, &recv, &dataSent, &dataRecv) != 0) return "stats again";
    // Only the first GetStats itself went on the agent's count since (it is a verb of
    // the agent's transaction).
    const unsigned long wantSent = toAgent ? 33 : 0;
    if (sent != wantSent || dataSent != 0) return "the counters did not start again: " + std::to_string(sent);
    uint8_t vote = 1;
    uint16_t reason = 0;
    if (cuEndTxn(&s, &vote, &reason) != 0) return "end";
    if (vote != 1) return "vote " + std::to_string(vote) + " reason " + std::to_string(reason);
    s.sessClose();
    return "";
  }
  std::string log() const { return testReadFile(dir_.path() + "/server.log"); }
  std::string verbs() const { return testReadFile(dir_.path() + "/verbs"); }

  TestTempDir dir_{"vslanfree"};
  pid_t pid_ = -1;
  uint16_t port_ = 0, agentPort_ = 0;
};

TEST_F(Relay, TwoNodesAtOnceEachRoutedByItsOwnPolicy) {
  std::string first, second;
  std::thread a([&] { first = storeOne("NODE1", "secret1", 2); });
  std::thread b([&] { second = storeOne("NODE2", "secret2", 1); });
  a.join();
  b.join();
  EXPECT_EQ(first, "") << log() << verbs();
  EXPECT_EQ(second, "") << log();
  const std::string v = verbs();
  // The agent (strict: it refuses a class without a LAN-free destination) took one
  // insert, the LAN-free class's; the server the other.
  EXPECT_EQ(lines(v, "STA1", "in", 0x8D) + lines(v, "STA1", "in", 0x8F), 1) << v;
  EXPECT_EQ(lines(v, "server", "in", 0x8D) + lines(v, "server", "in", 0x8F), 1) << v;
  EXPECT_EQ(lines(v, "server", "in", VB_ExtData), 2) << "the LAN class's data went to the server";
  EXPECT_EQ(lines(v, "STA1", "in", VB_ExtData), 2) << "the LAN-free class's data went to the agent";
  EXPECT_EQ(lines(v, "server", "in", VB_PSQryEnhanced), 2) << "each relay asked for its node's policy";
}

// VsTxnMcSetting decides a deferred transaction by the class it names: the agent (strict:
// it refuses a class without a LAN-free destination) turns down the STANDARD file that
// the LAN-free setting sent to it, and the server takes the LAN-free class's file that a
// STANDARD setting sent there.
TEST_F(Relay, AClassSettingRoutesTheTransaction) {
  EXPECT_EQ(storeOne("NODE1", "secret1", 1, 2), "vote 2 reason 2") << log();
  EXPECT_EQ(storeOne("NODE1", "secret1", 2, 1), "") << log();
  const std::string v = verbs();
  EXPECT_EQ(lines(v, "STA1", "in", 0x8D) + lines(v, "STA1", "in", 0x8F), 1) << v;
  EXPECT_EQ(lines(v, "server", "in", 0x8D) + lines(v, "server", "in", 0x8F), 1) << v;
  EXPECT_EQ(lines(v, "STA1", "in", VB_VsTxnMcSetting) + lines(v, "server", "in", VB_VsTxnMcSetting), 0)
      << "the setting is the relay's own";
}

}  // namespace lfrelay

namespace lfrelay {

// The codes of the verbs one side took in (the verb log's lines of who and "in"), in order.
std::vector<unsigned> taken(const std::string& log, const std::string& who) {
  std::vector<unsigned> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string sess, w, d, c;
    ls >> sess >> w >> d >> c;
    if (w == who && d == "in") out.push_back(static_cast<unsigned>(strtoul(c.c_str(), nullptr, 16)));
  }
  return out;
}

std::string codes(const std::vector<unsigned>& v) {
  std::string s;
  for (unsigned c : v) {
    char b[16];
    snprintf(b, sizeof b, "%s%X", s.empty() ? "" : " ", c);
    s += b;
  }
  return s;
}

TEST_F(Relay, TheVerbsOfALanFreeTransactionReachEachSideInOrder) {
  ASSERT_EQ(storeOne("NODE1", "secret1", 2), "") << log();
  const std::string v = verbs();
  // Every verb each side took in, in order, for one LAN-free insert and its data.
  EXPECT_EQ(codes(taken(v, "server")), "1D 1A 2A 3A 3A 12 A2 12 9100 12 B0 13 12 B3 10") << v;
  EXPECT_EQ(codes(taken(v, "STA1")), "1D 9200 14 1D 1A 2A 3A 3A 12 8F 100 100 13 10") << v;
}

}  // namespace lfrelay
