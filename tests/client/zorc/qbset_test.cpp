// QUERY BACKUPSET and QUERY BACKUPSETCONTENTS run by zorc against the stand-in, whose
// backupset key makes sets of the node's file space at start-up: the listing, the retry
// of a name without an exact match, the refusals before any server contact, a set in a
// local file, and a server without backup sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/ut/numfmt.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

const std::string kName54(54, 'L');
constexpr const char* kFuncBits = "funcbits = 6 10 15 16 18 19 21 23 26 29 37\n";

// What zorc printed after its banner and sign-on lines, dates masked.
std::string AfterSignOn(const std::string& out) {
  const size_t at = out.find("1113I ");
  if (at != std::string::npos) return MaskDates(out.substr(out.find('\n', at) + 1));
  const std::string masked = MaskDates(out), banner = MaskDates(Banner());
  return masked.compare(0, banner.size(), banner) == 0 ? masked.substr(banner.size()) : "<no banner>\n" + masked;
}

class QueryBackupSet : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // The stand-in with config (and the node's file space /fs with three sets of it once
  // it was stored), and the install folder naming it.
  void Start(const std::string& config) {
    inst_.reset();
    srv_.reset();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), config);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  void StartWithSets(const std::string& extra) {
    if (!stored_) {
      ASSERT_NO_FATAL_FAILURE(Start(kFuncBits));
      auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
      ASSERT_NE(signedOn, nullptr);
      char fs[] = "/fs", type[] = "EXT4";
      ASSERT_EQ(cuFSAdd(signedOn->sess.get(), fs, type, nullptr, 0, '/', 0, 100, 10), 0);
      signedOn->sess->sessClose();
      stored_ = true;
    }
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kFuncBits) + "backupset NODE1 WEEKLY /fs\nbackupset NODE1 WEEKLY.2 /fs\n" +
                                  "backupset NODE1 " + kName54 + " /fs\n" + extra));
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  // The listing of the named sets as zorc prints it, dates masked.
  static std::string Listing(const std::vector<std::string>& names) {
    std::string out = "\n" + Msg(1176);
    char days[36];
    numFormatUint32ToString(kRetention, days, 35, 0);
    int n = 0;
    for (const std::string& name : names) {
      char line[256];
      snprintf(line, sizeof line, "%2d %-30s %5s %5s %-10s %s", ++n, name.c_str(), "01/01/2000", "00:00:00", days, "");
      out += MaskDates(line) + "\n";
    }
    return out;
  }
  static constexpr uint32_t kRetention = 365;
  TestTempDir tmp_{"zorcqbset"};
  bool stored_ = false;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(QueryBackupSet, ListingsAndRefusals) {
  ASSERT_NO_FATAL_FAILURE(StartWithSets(""));
  const std::string volume = tmp_.file("set.vol");
  ASSERT_TRUE(testWriteFile(volume, "not a set\n"));
  const std::string missing = tmp_.file("nofile");
  // Not a backup set: the local server's answer is a failure.
  const std::string notASet = Msg(11084, "NODE1") + Msg(44712, "", "", "") + "\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;  // after the sign-on, dates masked
  };
  const Row rows[] = {
      {"every set", {"query", "backupset"}, 0, Listing({"WEEKLY", "WEEKLY.2", kName54})},
      {"one set by its name", {"query", "backupset", "weekly.2"}, 0, Listing({"WEEKLY.2"})},
      {"a pattern", {"query", "backupset", "WEEK*"}, 0, Listing({"WEEKLY", "WEEKLY.2"})},
      {"a pattern as BACKUPSETNAME", {"query", "backupset", "-backupsetname=*.2"}, 0, Listing({"WEEKLY.2"})},
      {"no set", {"query", "backupset", "MONTHLY"}, 0, "\n" + Msg(1092)},
      {"a server set name of 56 characters", {"query", "backupset", std::string(56, 's')}, 12,
       Msg(9393, std::string(56, 's').c_str())},
      {"a local set name with a wildcard", {"query", "backupset", "/tmp/set*", "-location=file"}, 12,
       Msg(9161, "/tmp/set*")},
      {"contents on the server", {"query", "backupsetcontents", "WEEKLY", "-location=server"}, 0,
       "Query BackupsetContents not supported to server.\n"},
      {"a local set file that is missing", {"query", "backupset", missing, "-location=file"}, 4,
       Msg(14005, missing.c_str(), "", "") + "\n"},
      {"a local set file", {"query", "backupset", volume, "-location=file"}, 12, notASet},
      {"a local set on tape", {"query", "backupset", volume, "-location=tape"}, 12, notASet},
      {"the contents of a local set file", {"query", "backupsetcontents", "-backupsetname=" + volume, "-location=file"},
       12, notASet},
      {"the contents of a local set on tape",
       {"query", "backupsetcontents", "-backupsetname=" + volume, "-location=tape"}, 12, notASet},
      // The contents query leaves the name to the server that reads the set.
      {"the contents of a local set file that is missing",
       {"query", "backupsetcontents", "-backupsetname=" + missing, "-location=file"}, 12, notASet},
  };
  for (const Row& row : rows) {
    Result r = Zorc(row.args);
    EXPECT_EQ(r.code, row.code) << row.name << r.out << r.err;
    EXPECT_EQ(AfterSignOn(r.out), MaskDates(row.out)) << row.name << r.err;
  }
}

// The server answers the first query of each session with its first set and then "no
// set of that name" (42): a name is asked once more as name.* while that stays within 55
// characters; a longer one fails.  A server without backup sets refuses the command.
TEST_F(QueryBackupSet, NoExactMatchAndNoBackupSets) {
  ASSERT_NO_FATAL_FAILURE(StartWithSets("fault query_abort 42 verb=5120 nth=1\n"));
  struct Row {
    const char* name;
    std::string set;
    int code;
    std::string out;
  };
  const Row rows[] = {
      {"asked again as WEEKLY.*", "WEEKLY", 0, Listing({"WEEKLY", "WEEKLY.2"})},
      {"54 characters are not asked again", kName54, 12, Msg(44713, "", "", "") + "\n"},
  };
  for (const Row& row : rows) {
    Result r = Zorc({"query", "backupset", row.set});
    EXPECT_EQ(r.code, row.code) << row.name << r.out << r.err;
    EXPECT_EQ(AfterSignOn(r.out), MaskDates(row.out)) << row.name << r.err;
  }
  ASSERT_NO_FATAL_FAILURE(Start("funcbits = 6 15 16 18 19 21 23 26 29\n"));
  Result r = Zorc({"query", "backupset"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_EQ(AfterSignOn(r.out), Msg(40558, "", "", "") + "\n") << r.err;
}

}  // namespace
}  // namespace zorctest
