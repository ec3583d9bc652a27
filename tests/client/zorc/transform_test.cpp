// The round-trip tree backed up by zorc with its data transformed on the way (compressed,
// or enciphered under a generated key that travels with each object) and restored from
// the stand-in: it comes back equal.  Data that grows when compressed backs up too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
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

// The round-trip tree backed up against a stand-in that offers the stream protocol: each
// object's metadata and data go as sub-streams behind their markers, which the server
// keeps in the object's stream and sends back on restore.  Plain, compressed,
// enciphered and deduplicated sending all come back equal; with the test flag that
// turns the protocol off no marker is sent.
struct MarkerRow {
  const char* name;
  std::string serverConfig;
  std::string options;
  std::vector<std::string> args;
  bool markers;  // the server holds metadata and data markers
};

class MarkerTrip : public ::testing::TestWithParam<MarkerRow> {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "add_funcbits 43\n" + GetParam().serverConfig);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), GetParam().options);
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  TestTempDir tmp_{"zorcmarker"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_P(MarkerTrip, TheTreeComesBackEqual) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(RoundtreeMake(src, 1200000), "");
  std::vector<std::string> args = {"incremental", src + "/", "-subdir=yes"};
  for (const std::string& a : GetParam().args) args.push_back(a);
  Result r = Zorc(args);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  RoundtreeRestoreBothRoads(
      [this](const std::vector<std::string>& a) {
        std::vector<std::string> all = a;
        for (const std::string& x : GetParam().args)
          if (x.rfind("-testflags=", 0) == 0) all.push_back(x);
        return Zorc(all);
      },
      src, tmp_.file("restored"), false);
  if (HasFatalFailure()) return;
  srv_->stop();
  // Markers of the metadata (1) and of the data (2) kept in the objects' streams.
  const std::vector<std::string> kept = standintest::InventoryRows(
      tmp_.file("srv") + "/data",
      "SELECT (SELECT COUNT(*) FROM elements WHERE kind = 2 AND a = 1),"
      " (SELECT COUNT(*) FROM elements WHERE kind = 2 AND a = 2)");
  ASSERT_EQ(kept.size(), 1u);
  const std::string meta = kept[0].substr(0, kept[0].find('|'));
  const std::string data = kept[0].substr(kept[0].find('|') + 1);
  if (GetParam().markers) {
    EXPECT_GT(std::stoll(meta), 0) << kept[0];
    EXPECT_GT(std::stoll(data), 0) << kept[0];
  } else {
    EXPECT_EQ(kept[0], "0|0");
  }
}

INSTANTIATE_TEST_SUITE_P(
    StreamProtocol, MarkerTrip,
    ::testing::Values(
        MarkerRow{"Plain", "", "", {}, true},
        MarkerRow{"Compressed", "", "", {"-compression=yes"}, true},
        MarkerRow{"Aes256", "add_funcbits 33 34 40 49\n",
                  "   ENCRYPTIONTYPE AES256\n   ENCRYPTKEY GENERATE\n   INCLUDE.ENCRYPT /.../*\n", {}, true},
        MarkerRow{"Aes256Compressed", "add_funcbits 33 34 40 49\n",
                  "   ENCRYPTIONTYPE AES256\n   ENCRYPTKEY GENERATE\n   INCLUDE.ENCRYPT /.../*\n",
                  {"-compression=yes"}, true},
        MarkerRow{"Deduplicated", "dedup = on\nadd_funcbits 46\n", "", {"-deduplication=yes"}, true},
        MarkerRow{"DeduplicatedCompressed", "dedup = on\nadd_funcbits 46\n", "",
                  {"-compression=yes", "-deduplication=yes"}, true},
        MarkerRow{"TurnedOffByTheTestFlag", "", "", {"-compression=yes", "-testflags=disablestreamprotocol"},
                  false}),
    [](const ::testing::TestParamInfo<MarkerRow>& i) { return std::string(i.param.name); });

// The number a final-statistics line (its message number) shows, or -1.
long statOf(const std::string& out, unsigned msg) {
  const std::string head = Msg(msg, "");
  const std::string label = head.substr(0, head.find_last_not_of(" \n") + 1);
  const size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + label.size(); i < out.size() && out[i] != '\n'; ++i)
    if (isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
  return digits.empty() ? -1 : atol(digits.c_str());
}

// Random files of several sizes, which grow when compressed, beside a text that does not,
// backed up with compression on against the stand-in as it is configured by default.
struct GrowRow {
  const char* name;
  std::string serverConfig;
  std::vector<std::string> args;
  long sentAgain;  // objects the statistics count with code 155
  int code;        // the exit code (an object sent again uncompressed is told the server alone)
};

class GrowingData : public ::testing::TestWithParam<GrowRow> {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), GetParam().serverConfig);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  TestTempDir tmp_{"zorcgrow"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_P(GrowingData, EveryFileBacksUpAndComesBackEqual) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  // 1,838 bytes go uncompressed by size alone when deduplicating; the others are chunked.
  const size_t sizes[] = {1838, 300000, 2000000};
  for (size_t i = 0; i < 3; ++i)
    ASSERT_TRUE(testWriteFile(src + "/random" + std::to_string(i), testRandomBytes(sizes[i], 11 + i)));
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + " of a text that shrinks\n";
  ASSERT_TRUE(testWriteFile(src + "/text", text));
  std::vector<std::string> args = {"incremental", src + "/", "-subdir=yes"};
  for (const std::string& a : GetParam().args) args.push_back(a);
  Result r = Zorc(args);
  EXPECT_EQ(r.code, GetParam().code) << r.out << r.err << srv_->log();
  EXPECT_EQ(statOf(r.out, 14959), 0) << r.out;
  EXPECT_GE(statOf(r.out, 14954), 5) << r.out;
  EXPECT_EQ(statOf(r.out, 14914), GetParam().sentAgain) << r.out;
  RoundtreeRestoreBothRoads([this](const std::vector<std::string>& a) { return Zorc(a); }, src,
                            tmp_.file("restored"), false);
}

INSTANTIATE_TEST_SUITE_P(
    CompressionOn, GrowingData,
    ::testing::Values(GrowRow{"CompressAlwaysByDefault", "", {"-compression=yes"}, 0, 0},
                      GrowRow{"CompressAlwaysNo", "", {"-compression=yes", "-compressalways=no"}, 3, 0},
                      GrowRow{"DeduplicatedByDefault", "dedup = on\nadd_funcbits 46\n",
                              {"-compression=yes", "-deduplication=yes"}, 0, 0},
                      GrowRow{"DeduplicatedCompressAlwaysNo", "dedup = on\nadd_funcbits 46\n",
                              {"-compression=yes", "-deduplication=yes", "-compressalways=no"}, 1, 0}),
    [](const ::testing::TestParamInfo<GrowRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
