// The compression test the deduplicated sender makes on a chunk: random bytes grow under
// compression, repetitive ones shrink, and nothing counts as grown.  A chunk's parts
// compressed one after the other go as the whole chunk would.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "common/ba/txn/txnsend.h"
#include "common/cu/frame/cuverb.h"
#include "common/dedup/chunksqueeze.h"
#include "common/dedup/dedup.h"
#include "shared/compress/cmlzw.h"
#include "tests/common/sink_sess.h"

namespace {

struct GrewRow {
  const char* name;
  std::vector<unsigned char> data;
  int grew;
};

std::vector<unsigned char> grewRandom(size_t n) {
  std::mt19937 g(11);
  std::vector<unsigned char> v(n);
  for (auto& c : v) c = static_cast<unsigned char>(g());
  return v;
}

std::vector<unsigned char> grewText(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "row " + std::to_string(i % 50) + " of a table\n";
  return std::vector<unsigned char>(s.begin(), s.begin() + static_cast<long>(n));
}

TEST(CheckCompressGrew, SaysWhetherCompressionPays) {
  const GrewRow rows[] = {
      {"random bytes", grewRandom(8192), 1},
      {"one random byte", grewRandom(1), 1},
      {"text", grewText(8192), 0},
      {"zeros", std::vector<unsigned char>(65536, 0), 0},
  };
  for (const GrewRow& r : rows) {
    int grew = -1;
    std::vector<unsigned char> d = r.data;
    EXPECT_EQ(CheckCompressGrew(d.data(), static_cast<uint32_t>(d.size()), &grew), 0) << r.name;
    EXPECT_EQ(grew, r.grew) << r.name;
  }
  int grew = 0;
  unsigned char none = 0;
  EXPECT_EQ(CheckCompressGrew(&none, 0, &grew), 0);
  EXPECT_EQ(grew, 1);
  EXPECT_NE(CheckCompressGrew(&none, 1, nullptr), 0);
}

// The test leaves a compressor of the same thread that is in the middle of its stream
// as it was.
TEST(CheckCompressGrew, LeavesTheThreadsCompressorAlone) {
  const std::vector<unsigned char> text = grewText(40000);
  auto run = [&](cmCompress_t* cm, bool check) {
    std::vector<unsigned char> out(text.size() * 2);
    uint32_t act = 0;
    int32_t status = 0;
    EXPECT_EQ(cm->cmInitCompress(cm, 12), 0);
    unsigned char* in = const_cast<unsigned char*>(text.data());
    EXPECT_EQ(cm->cmCompressData(cm, in, 20000, out.data(), static_cast<uint32_t>(out.size()), &act, &status), 0);
    EXPECT_EQ(status, CM_NEED_INPUT);
    if (check) {
      std::vector<unsigned char> noise = grewRandom(8192);
      int grew = 0;
      EXPECT_EQ(CheckCompressGrew(noise.data(), static_cast<uint32_t>(noise.size()), &grew), 0);
      EXPECT_EQ(grew, 1);
    }
    EXPECT_EQ(cm->cmCompressData(cm, in + 20000, 20000, out.data(), static_cast<uint32_t>(out.size()), &act, &status), 0);
    EXPECT_EQ(cm->cmCompressData(cm, nullptr, 0, out.data(), static_cast<uint32_t>(out.size()), &act, &status), 0);
    out.resize(act);
    return out;
  };
  cmCompress_t* alone = cmNewCompression();
  ASSERT_NE(alone, nullptr);
  const std::vector<unsigned char> expected = run(alone, false);
  cmDeleteCompression(alone);
  ASSERT_GT(expected.size(), 0u);
  EXPECT_TRUE(run(SqueezeThreadCompressor(), true) == expected);
}

// A session whose every verb buffer is a new one (as the pooled session gives them),
// keeping the data bytes of the verbs it is given.
class DataVerbs : public sinktest::SinkSess {
 public:
  unsigned char* sessGetBufferP() override { return buffers_.emplace_back(VB_MAX_LEN_LARGE).data(); }
  int sessSendVerb(unsigned char* verb) override {
    data.append(reinterpret_cast<char*>(verb) + SD_EXT_HDR_LEN, GetVerbLen(verb) - SD_EXT_HDR_LEN);
    return SinkSess::sessSendVerb(verb);
  }
  std::string data;

 private:
  std::deque<std::vector<unsigned char>> buffers_;
};

struct Sent {
  int rc = 0;
  std::string stream;
  uint64_t after = 0, before = 0, chunkSent = 0;
};

// The chunk's bytes compressed as parts cut at the given offsets.
Sent SendCompressed(std::vector<unsigned char> bytes, const std::vector<uint32_t>& cuts) {
  DataVerbs sess;
  DataChunk chunk(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
  cmCompress_t* cm = cmNewCompression();
  Sent out;
  if (!cm || cm->cmInitCompress(cm, 12) != 0) {
    out.rc = -1;
    return out;
  }
  std::vector<uint32_t> at = cuts;
  at.push_back(static_cast<uint32_t>(bytes.size()));
  uint32_t from = 0;
  for (size_t i = 0; i < at.size() && out.rc == 0; ++i) {
    out.rc = SendChunk(&sess, nullptr, nullptr, nullptr, &chunk, bytes.data() + from, at[i] - from, 1, 0, 1, &cm,
                       &out.after, &out.before, i + 1 < at.size() ? 1 : 0, &out.chunkSent);
    from = at[i];
  }
  if (cm) cmDeleteCompression(cm);
  out.stream = sess.data;
  return out;
}

TEST(SendChunk, AChunkInTwoPartsGoesAsTheWholeChunk) {
  const std::vector<unsigned char> text = grewText(200000);
  const Sent whole = SendCompressed(text, {});
  ASSERT_EQ(whole.rc, 0);
  ASSERT_GT(whole.stream.size(), 0u);
  ASSERT_LT(whole.stream.size(), text.size());
  for (uint32_t cut : {1u, 70001u, 199999u}) {
    const Sent parts = SendCompressed(text, {cut});
    ASSERT_EQ(parts.rc, 0) << cut;
    EXPECT_TRUE(parts.stream == whole.stream) << cut;
    EXPECT_EQ(parts.before, text.size()) << cut;
    EXPECT_EQ(parts.after, whole.stream.size()) << cut;
    EXPECT_EQ(parts.chunkSent, whole.stream.size()) << cut;
  }
}

}  // namespace
