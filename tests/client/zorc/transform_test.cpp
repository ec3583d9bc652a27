// The round-trip tree backed up by zorc with its data transformed on the way (compressed,
// or enciphered under a generated key that travels with each object) and restored from
// the stand-in: it comes back equal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "roundtree.h"
#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

struct TransformRow {
  const char* name;
  std::string serverConfig;
  std::string options;     // client system options
  std::string input;       // console answers of the backup and the restore
  std::vector<std::string> args;
  bool keyed;              // objects are stored with their key
};

class TransformTrip : public ::testing::TestWithParam<TransformRow> {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), GetParam().serverConfig);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), GetParam().options);
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, GetParam().input, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  TestTempDir tmp_{"zorcxform"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_P(TransformTrip, TheTreeComesBackEqual) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(RoundtreeMake(src, 1200000), "");
  std::vector<std::string> args = {"incremental", src + "/", "-subdir=yes"};
  for (const std::string& a : GetParam().args) args.push_back(a);
  Result r = Zorc(args);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  RoundtreeRestoreBothRoads([this](const std::vector<std::string>& a) { return Zorc(a); }, src,
                            tmp_.file("restored"), false);
  if (HasFatalFailure()) return;
  srv_->stop();
  const std::vector<std::string> keyed = standintest::InventoryRows(
      tmp_.file("srv") + "/data", "SELECT COUNT(*) FROM objects WHERE length(client_key) > 0");
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_EQ(std::stoll(keyed[0]) > 0, GetParam().keyed) << keyed[0];
}

INSTANTIATE_TEST_SUITE_P(
    Sending, TransformTrip,
    ::testing::Values(TransformRow{"Compressed", "", "", "", {"-compression=yes"}, false},
                      TransformRow{"Aes256WithAGeneratedKey", "add_funcbits 33 34 40 49\n",
                                   "   ENCRYPTIONTYPE AES256\n   ENCRYPTKEY GENERATE\n   INCLUDE.ENCRYPT /.../*\n",
                                   "", {}, true},
                      TransformRow{"Des56WithAGeneratedKey", "add_funcbits 33 34 40 49\n",
                                   "   ENCRYPTIONTYPE DES56\n   ENCRYPTKEY GENERATE\n   INCLUDE.ENCRYPT /.../*\n",
                                   "", {}, true}),
    [](const ::testing::TestParamInfo<TransformRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
