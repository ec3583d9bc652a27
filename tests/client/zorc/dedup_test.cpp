// Deduplicated backups run by zorc against the stand-in: the tree comes back equal, a
// repeated block goes to the server once, and compressed chunks expand on restore.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ut/numfmt.h"
#include "roundtree.h"
#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class Dedup : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "dedup = on\nadd_funcbits 33 34 40 46 49\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  std::vector<std::string> Rows(const std::string& sql) {
    srv_->stop();
    return standintest::InventoryRows(tmp_.file("srv") + "/data", sql);
  }
  TestTempDir tmp_{"zorcdedup"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

struct DedupRow {
  const char* name;
  std::vector<std::string> options;
  bool compressedChunks;  // some chunk is stored compressed
};

class DedupRows : public Dedup, public ::testing::WithParamInterface<DedupRow> {};

TEST_P(DedupRows, TheTreeComesBackEqualAndARepeatedBlockIsStoredOnce) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(RoundtreeMake(src, 1200000), "");
  // The same 256 KiB of random bytes four times over, then text that compresses.
  const std::string block = testRandomBytes(256 * 1024, 7);
  ASSERT_TRUE(testWriteFile(src + "/repeated", block + block + block + block));
  std::string text;
  for (int i = 0; text.size() < 600000; ++i) text += "line " + std::to_string(i) + " of a text file\n";
  ASSERT_TRUE(testWriteFile(src + "/text", text));
  std::vector<std::string> args = {"incremental", src + "/", "-subdir=yes", "-deduplication=yes"};
  for (const std::string& o : GetParam().options) args.push_back(o);
  Result r = Zorc(args);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  RoundtreeRestoreBothRoads([this](const std::vector<std::string>& a) { return Zorc(a); }, src,
                            tmp_.file("restored"), true);
  if (HasFatalFailure()) return;
  // The server holds each distinct chunk once: at least three of the four repeated blocks
  // are not stored again.
  long long files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(src))
    if (e.is_regular_file() && !e.is_symlink()) files += static_cast<long long>(e.file_size());
  const std::vector<std::string> chunkBytes = Rows("SELECT COALESCE(SUM(clen), 0) FROM chunks");
  ASSERT_EQ(chunkBytes.size(), 1u);
  EXPECT_GT(std::stoll(chunkBytes[0]), static_cast<long long>(text.size()));
  EXPECT_LT(std::stoll(chunkBytes[0]), files - 3 * static_cast<long long>(block.size()));
  const std::vector<std::string> squeezed = Rows("SELECT COUNT(*) FROM chunks WHERE compressed != 0");
  ASSERT_EQ(squeezed.size(), 1u);
  EXPECT_EQ(std::stoll(squeezed[0]) > 0, GetParam().compressedChunks) << squeezed[0];
}

// An object of several MiB, compressed chunk by chunk on the send's workers with its
// stream digest taken beside them: the server accepts the digest and the object comes
// back equal, its chunks stored compressed.
TEST_F(Dedup, ALargeCompressedObjectComesBackEqual) {
  const std::string src = tmp_.file("big");
  ASSERT_EQ(RoundtreeMake(src, 100000), "");
  std::string data;
  for (int i = 0; data.size() < (7u << 20); ++i) {
    if (i % 5 == 4) data += testRandomBytes(300000, static_cast<unsigned>(i));
    for (int k = 0; k < 2000; ++k) data += "record " + std::to_string(i * 2000 + k) + " of the large object\n";
  }
  ASSERT_TRUE(testWriteFile(src + "/large", data));
  Result r = Zorc({"incremental", src + "/", "-subdir=yes", "-deduplication=yes", "-compression=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  RoundtreeRestoreBothRoads([this](const std::vector<std::string>& a) { return Zorc(a); }, src,
                            tmp_.file("restored"), true);
  if (HasFatalFailure()) return;
  const std::vector<std::string> squeezed = Rows("SELECT COUNT(*) FROM chunks WHERE compressed != 0");
  ASSERT_EQ(squeezed.size(), 1u);
  EXPECT_GT(std::stoll(squeezed[0]), 10) << squeezed[0];
}

// A server whose digest of a deduplicated object is not the object's: the object fails
// with 6300 and its half-made file does not stay.
TEST_F(Dedup, AWrongDigestFailsTheObject) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/big", testRandomBytes(300000, 5)));
  Result r = Zorc({"incremental", src + "/", "-subdir=yes", "-deduplication=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  srv_.reset();
  srv_ = std::make_unique<Server>(tmp_.file("srv"), "dedup = on\nadd_funcbits 46\nfault wrong_md5\n");
  ASSERT_GT(srv_->port(), 0) << srv_->log();
  inst_->Options(srv_->port(), "");
  const std::string dst = tmp_.file("restored");
  r = Zorc({"restore", src + "/*", dst + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE(r.out.find("6300"), std::string::npos) << r.out << r.err;
  struct stat st {};
  EXPECT_NE(stat((dst + "/tree/big").c_str(), &st), 0) << "the file stays behind";
}

// A server that refuses deduplicated data: the refusal names the object it was sent for,
// and the objects go again without deduplication.
TEST(DedupRefused, TheRefusalNamesItsObject) {
  LoadCatalogue();
  TestTempDir tmp("zorcdedupno");
  Server srv(tmp.file("srv"), "dedup = on\nadd_funcbits 33 34 40 46 49\ndedup_refuse 255\n");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp.file("inst"));
  inst.Options(srv.port(), "");
  const std::string src = tmp.file("tree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/big", testRandomBytes(200000, 3)));
  Result r = inst.Run({"incremental", src + "/", "-subdir=yes", "-deduplication=yes", "-password=secret1"});
  EXPECT_EQ(r.out.find(Msg(7906, "", "", "")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(7906, (src + "/big").c_str(), "", "")), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(14959, "0")), std::string::npos) << "sent again without deduplication\n" << r.out;
}

// Compression figures of a real backup: data that grows under compression is sent again
// uncompressed and counted with code 155, one per object; without compression nothing is
// "compressed by" anything.
TEST(CompressionFigures, GrowingObjectsAreCountedAndPlainRunsCompressNothing) {
  LoadCatalogue();
  TestTempDir tmp("zorccompfig");
  Server srv(tmp.file("srv"), "");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(tmp.file("inst"));
  inst.Options(srv.port(), "");
  const std::string src = tmp.file("tree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/r1", testRandomBytes(100000, 21)));
  ASSERT_TRUE(testWriteFile(src + "/r2", testRandomBytes(100000, 22)));
  Result r = inst.Run({"selective", src + "/*", "-compression=yes", "-compressalways=no", "-password=secret1"});
  // Objects sent again are at most a warning.
  ASSERT_TRUE(r.code == 0 || r.code == 8) << r.code << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(14914, "2")), std::string::npos) << r.out;
  r = inst.Run({"selective", src + "/*", "-compression=no", "-password=secret1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(14914, "0")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(14968, "0")), std::string::npos) << r.out;
}

std::string megKB(uint64_t bytes) {
  char buf[32];
  const char* p = numFormatUint64ToMegKB(bytes, buf, 12);
  std::string t = p ? p : "";
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

// The statistics of a deduplicated backup count what the send did: every byte of the two
// equal files before deduplication, and after it the bytes of the chunks the server
// stored; half of the data was not sent again, and nothing was compressed.
TEST_F(Dedup, TheStatisticsCountWhatTheDeduplicatedSendDid) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  const std::string bytes = testRandomBytes(600000, 11);
  ASSERT_TRUE(testWriteFile(src + "/first", bytes));
  ASSERT_TRUE(testWriteFile(src + "/second", bytes));
  Result r = Zorc({"incremental", src + "/", "-subdir=yes", "-deduplication=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  const std::vector<std::string> stored = Rows("SELECT COALESCE(SUM(clen), 0) FROM chunks");
  ASSERT_EQ(stored.size(), 1u);
  const uint64_t storedBytes = std::stoull(stored[0]);
  // Each chunk of the two equal files is stored once (and a few bytes of what is not a file).
  EXPECT_GE(storedBytes, bytes.size());
  EXPECT_LT(storedBytes, bytes.size() + 4096);
  EXPECT_NE(r.out.find(Msg(14984, megKB(2 * bytes.size()).c_str())), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(14198, megKB(storedBytes).c_str())), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(14981, "50.00")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(14968, "0")), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Sending, DedupRows,
                         ::testing::Values(DedupRow{"Plain", {}, false},
                                           DedupRow{"Compressed", {"-compression=yes"}, true},
                                           DedupRow{"CompressedWhenItPays", {"-compression=yes", "-compressalways=no"},
                                                    true}),
                         [](const ::testing::TestParamInfo<DedupRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zorctest
