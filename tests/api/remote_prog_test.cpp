// The C test program's remote operations and backup sets against the stand-in: NAS
// backups and restores the server runs as processes, followed, listed, cancelled and
// ended by the fault table; the authorised nodes and remote filespaces; backup sets made
// by the server listed with their filespaces.
#include "tests/api/apiprog_driver.h"
#include "tests/common/standin_rows.h"

#include <filesystem>
#include <sstream>

namespace {

const char* kRemote = "remote_bytes 3000\nremote_polls 3\nnode NODE2\nproxy NODE2 NODE1\n";

apitest::RunResult RunStep(const apitest::ApiStandin& server, const std::vector<std::string>& step) {
  return server.Run("remote", step);
}

void ExpectPassed(const apitest::RunResult& r) {
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
}

TEST(ApiRemote, NasBackupIsDefinedFollowedListedAndItsImageRestored) {
  apitest::ApiStandin server("apiremote");
  ASSERT_TRUE(server.Start("", kRemote));
  const apitest::RunResult r = RunStep(server, {"backup"});
  ExpectPassed(r);
  EXPECT_NE(r.out.find("AUTHNODE NODE2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("REMOTEFS /nas type=API:NDMPFS capacity=5000 occupancy=700"), std::string::npos) << r.out;
  // The restore through the get-data path names the image and the second destination.
  EXPECT_NE(r.out.find("GETDATA RESTORE id=3 src=/nas|/image/|vol1 dst=/restored2"), std::string::npos) << r.out;
  for (const char* line : {"kvtRemoteInit ENTRY: kvtHandle=1", "kvtRemoteInit EXIT: rc = >0<.",
                           "kvtRemoteBegin processIDP = 1", "kvtRemoteRef for NDMP", "kvtRemoteProgress EXIT: rc = >0<."})
    EXPECT_NE(r.trace.find(line), std::string::npos) << line;
}

TEST(ApiRemote, IncludeRuleSetsTheTableOfContentsModeUnlessItIsFixed) {
  // The rule names the node and filespace joined, by either part.
  for (const char* pattern : {"*/nas", "NODE1/*"}) {
    apitest::ApiStandin server("apiremotet");
    ASSERT_TRUE(server.Start(std::string("   INCLUDE.FS.NAS ") + pattern + " TOC=NO\n", kRemote));
    SCOPED_TRACE(pattern);
    ExpectPassed(RunStep(server, {"tocrule"}));
  }
}

TEST(ApiRemote, ProcessThatEndsAsItStartsGivesItsResult) {
  apitest::ApiStandin server("apiremoter");
  ASSERT_TRUE(server.Start("", std::string(kRemote) + "fault remote_start_refused 33\n"));
  ExpectPassed(RunStep(server, {"refused", "33"}));
}

TEST(ApiRemote, StalledProcessIsCancelled) {
  apitest::ApiStandin server("apiremotec");
  ASSERT_TRUE(server.Start("", std::string(kRemote) + "fault remote_stall 40\n"));
  ExpectPassed(RunStep(server, {"cancel"}));
}

TEST(ApiRemote, ProcessEndsWithTheServersStatusAndResult) {
  for (const auto& [status, result] : {std::pair<int, int>{3, 14}, {6, 77}, {8, 5}}) {
    apitest::ApiStandin server("apiremotee");
    ASSERT_TRUE(server.Start("", std::string(kRemote) + "fault remote_status " + std::to_string(status) +
                                     "\nfault remote_result " + std::to_string(result) + "\n"));
    const apitest::RunResult r = RunStep(server, {"ended", std::to_string(status), std::to_string(result)});
    ExpectPassed(r);
  }
}

TEST(ApiRemote, BackupSetsAndTheirFilespacesAreListed) {
  apitest::ApiStandin server("apiremoteb");
  ASSERT_TRUE(server.Start("", kRemote));
  // None yet; then the server makes one of the filespace the first run stored.
  ExpectPassed(RunStep(server, {"backup"}));
  ExpectPassed(RunStep(server, {"bsets", "0"}));
  server.Stop();
  ASSERT_TRUE(server.Restart("backupset NODE1 WEEKLY /nas\n"));
  const apitest::RunResult r = RunStep(server, {"bsets", "1"});
  ExpectPassed(r);
  EXPECT_NE(r.out.find("BSET node=NODE1 set=WEEKLY"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BSETFS node=NODE1 fs=/nas"), std::string::npos) << r.out;
  EXPECT_NE(r.trace.find("BeginQueryBackupSets : node name used = >NODE1< owner = ><"), std::string::npos);
}

// The four reports stored by the server as sent, updated as selected, and queried back;
// the server's inventory holds them.
TEST(ApiReports, ScansAndRelationshipsAreStoredUpdatedAndQueriedBack) {
  apitest::ApiStandin server("apireport");
  ASSERT_TRUE(server.Start("", "add_funcbits 53\n"));
  const apitest::RunResult r = RunStep(server, {"reports"});
  ExpectPassed(r);
  server.Stop();
  const std::string data = server.path() + "/server/data";
  EXPECT_EQ(standintest::InventoryRows(data, "SELECT node || '|' || pg || '|' || psg || '|' || ptype || '|' || user || "
                                              "'|' || session || '|' || nproc || '|' || nsucc || '|' || hex(start) || "
                                              "'|' || hex(end) FROM pgscans WHERE pg = 'PG1'"),
            std::vector<std::string>{"NODE1|PG1|SUB1|3|operator|scan-0001|7|7|07EA0C010A0000|07EA0C02000000"});
  EXPECT_EQ(standintest::InventoryRows(data, "SELECT length(pg) FROM pgscans WHERE pg <> 'PG1'"),
            std::vector<std::string>{"255"});
  EXPECT_EQ(standintest::InventoryRows(data, "SELECT pname || '|' || details || '|' || ifnull(guid, '') || '|' || "
                                              "ifnull(apps, '') || '|' || status || '|' || ifnull(message, '') FROM "
                                              "platrels ORDER BY pname"),
            (std::vector<std::string>{"hostA|rack 4|0123456789abcdef|db,mail|9|moved", "hostB|rack 4|||5|"}));
}

TEST(ApiReports, ServerWithoutTheFunctionRefusesEveryReport) {
  apitest::ApiStandin server("apireportd");
  ASSERT_TRUE(server.Start());
  ExpectPassed(RunStep(server, {"downlevel"}));
}

// The program's own chunks and digests, asked for and sent one by one; a wrong digest is
// the server's 254.
TEST(ApiChunks, OwnChunksAreQueriedSentAndRestored) {
  apitest::ApiStandin server("apichunks");
  const std::string log = server.path() + "/verbs.log";
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n", "dedup on\nverb_log " + log + "\n"));
  apitest::RunResult r = server.Run("chunks", {"good"});
  ExpectPassed(r);
  EXPECT_NE(r.out.find("RESTORED 200000 bytes rc=121 end=0"), std::string::npos) << r.out;
  EXPECT_NE(r.trace.find("zorQueryChunk: chunk is FOUND"), std::string::npos);
  r = server.Run("chunks", {"wrong"});
  ExpectPassed(r);
}

// Under the test flag for the sent stream, the copy of an object sent chunk by chunk
// opens with the body of its header verb: client deduplication, compressed chunks.
TEST(ApiChunks, TheStreamCopyOpensWithTheHeaderVerb) {
  apitest::ApiStandin server("apichunkscopy");
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n   TESTFLAGS APIDATAFILE\n", "dedup on\n"));
  const apitest::RunResult r = server.Run("chunks", {"good"});
  ExpectPassed(r);
  const std::string copy = testReadFile(server.path() + "/log/obj.SEND");
  const unsigned char head[21] = {0x80, 5, 3, 0, 0x29, 0, 0, 0, 0, 0, 1, 2, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_GE(copy.size(), sizeof head) << r.trace;
  EXPECT_EQ(copy.substr(0, sizeof head), std::string(reinterpret_cast<const char*>(head), sizeof head));
}

// Verbs of a code in the stand-in's verb log, those of more than min bytes.
int VerbsIn(const std::string& log, const std::string& code, unsigned long min = 0) {
  std::stringstream in(testReadFile(log));
  int n = 0;
  const std::string key = " in " + code + " ";
  for (std::string line; std::getline(in, line);) {
    const size_t p = line.find(key);
    if (p != std::string::npos && std::stoul(line.substr(p + key.size())) > min) ++n;
  }
  return n;
}

// With the local deduplication cache the second backup of the same objects asks the server
// about no chunk; a transaction the server refuses for its chunks (255) empties the cache,
// so the next backup sends those chunks again with their data.
TEST(ApiDedupCache, CacheAnswersChunkQueriesAndIsEmptiedByARefusal) {
  apitest::ApiStandin server("apiddcache");
  const std::string log = server.path() + "/verbs.log";
  const std::string cache = server.path() + "/cache";
  std::filesystem::create_directories(cache);
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n   ENABLEDEDUPCACHE YES\n   DEDUPCACHEPATH " + cache + "\n",
                           "dedup on\nverb_log " + log + "\n"));
  // A refused transaction first: nothing of it may stay in the cache.
  server.Stop();
  ASSERT_TRUE(server.Restart("dedup_refuse 255\n"));
  apitest::RunResult r = server.Run("dedup", {"send", "0", "255"});
  ExpectPassed(r);
  EXPECT_NE(r.log.find("7900"), std::string::npos) << r.log;
  server.Stop();
  ASSERT_TRUE(server.Restart());
  const int queriesBefore = VerbsIn(log, "0x4600"), dataBefore = VerbsIn(log, "0x100", 40);
  r = server.Run("dedup", {"send", "0"});
  ExpectPassed(r);
  const int queries1 = VerbsIn(log, "0x4600"), data1 = VerbsIn(log, "0x100", 40);
  EXPECT_GT(queries1, queriesBefore) << "the emptied cache knows no chunk";
  EXPECT_GT(data1 - dataBefore, 5) << "the chunks of the refused transaction went out again with their data";
  r = server.Run("dedup", {"send", "0"});
  ExpectPassed(r);
  EXPECT_EQ(VerbsIn(log, "0x4600"), queries1) << "the cache answered every chunk query";
  EXPECT_EQ(VerbsIn(log, "0x100", 40), data1) << "references only";
}

// NODE1's rule lets NODE2, acting with FROMNODE, list and restore an object; without the
// rule it sees nothing.
TEST(ApiFromNode, AnotherNodesObjectsThroughARule) {
  apitest::ApiStandin server("apifromnode");
  ASSERT_TRUE(server.Start("", "node NODE2\n"));
  const apitest::RunResult r = server.Run("fromnode");
  ExpectPassed(r);
  EXPECT_NE(r.out.find("SHARED /apitest/share/f1"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A handle whose options go LAN-free: the session runs through the in-process relay to the
// stand-in's storage agent; the object of the class with a LAN-free destination goes to the
// agent and comes back from it, and the agent's byte counts reach the application.
TEST(ApiLanFree, ObjectGoesThroughTheStorageAgentAndItsBytesAreCounted) {
  const int agentPort = zorctest::FreePort();
  apitest::ApiStandin server("apilanfree");
  ASSERT_TRUE(server.Start("   ENABLELANFREE YES\n   LANFREECOMMMETHOD TCPIP\n   LANFREETCPSERVERADDRESS 127.0.0.1\n"
                           "   LANFREETCPPORT " + std::to_string(agentPort) + "\n   INCLUDE /lanfree/.../* LF\n",
                           "class LF 3 lanfree=backup\nagent STA1 port=" + std::to_string(agentPort) + "\n"));
  for (const char* size : {"200000", "0"}) {
    SCOPED_TRACE(size);
    const apitest::RunResult r = server.Run("lanfree", {size});
    ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
    EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
    EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("SENT bytes=") + size + " lanfree=" + size), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("RECEIVED lanfree=") + size + " reason=0"), std::string::npos) << r.out;
    EXPECT_NE(r.trace.find("kvtEndGetData: totalLFBytesRecv"), std::string::npos);
  }
}

}  // namespace
