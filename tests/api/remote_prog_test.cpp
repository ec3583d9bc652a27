// The C test program's remote operations and backup sets against the stand-in: NAS
// backups and restores the server runs as processes, followed, listed, cancelled and
// ended by the fault table; the authorised nodes and remote filespaces; backup sets made
// by the server listed with their filespaces.
#include "tests/api/apiprog_driver.h"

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
  for (const char* line : {"kvtRemoteInit ENTRY: kvtHandle=1", "kvtRemoteInit EXIT: rc = >0<.",
                           "kvtRemoteBegin processIDP = 1", "kvtRemoteRef for NDMP", "kvtRemoteProgress EXIT: rc = >0<."})
    EXPECT_NE(r.trace.find(line), std::string::npos) << line;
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
}

}  // namespace
