// A seeded random run of inserts, replacements, deletes and walks against a map,
// with the database reopened between phases.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/db/jbbtreev.h"
#include "dbtest_util.h"

namespace {

constexpr uint16_t kDataLen = 16;

class ModelTree : public bTree {
 public:
  ModelTree() : bTree(kDataLen, 0) {}
  std::vector<std::pair<std::string, std::string>> seen;
  int walkCallback(const char* key, const void* data) override {
    seen.emplace_back(key, std::string(static_cast<const char*>(data), kDataLen));
    return 0;
  }
};

std::string randomKey(std::mt19937& rng) {
  // A small alphabet and short keys give many repeats; some long keys make nodes grow.
  static const char alphabet[] = "abcdefgh\x7f\xe4";
  const int len = std::uniform_int_distribution<int>(1, rng() % 8 == 0 ? 200 : 6)(rng);
  std::string k;
  for (int i = 0; i < len; ++i) k += alphabet[rng() % (sizeof alphabet - 1)];
  return k;
}

std::string randomData(std::mt19937& rng) {
  std::string d(kDataLen, '\0');
  for (char& c : d) c = static_cast<char>(rng());
  return d;
}

void checkWalk(ModelTree& t, const std::map<std::string, std::string>& model, int phase) {
  t.seen.clear();
  ASSERT_EQ(t.WalkTree(), 0) << "phase " << phase;
  ASSERT_EQ(t.seen.size(), model.size()) << "phase " << phase;
  size_t i = 0;
  for (const auto& [k, v] : model) {
    ASSERT_EQ(t.seen[i].first, k) << "phase " << phase << " entry " << i;
    ASSERT_EQ(t.seen[i].second, v) << "phase " << phase << " entry " << i;
    ++i;
  }
}

// The seeded run with a walk every walkEvery operations.  A walk starts with a flush, so
// the interval decides how many changed nodes stay in memory and are written back together.
void runModel(int walkEvery) {
  dbtest::TempDir dir;
  const std::string db = dir.file("model.db");
  std::map<std::string, std::string> model;
  std::mt19937 rng(20240613);
  constexpr int kPhases = 8;
  constexpr int kOpsPerPhase = 5000;
  for (int phase = 0; phase < kPhases; ++phase) {
    ModelTree t;
    ASSERT_EQ(t.openBtDb(db.c_str(), phase == 0 ? 1 : 0), 0) << phase;
    checkWalk(t, model, phase);
    // Later phases delete more than they insert, so the tree also shrinks.
    const int insertShare = phase < kPhases / 2 ? 70 : 35;
    for (int op = 0; op < kOpsPerPhase; ++op) {
      const int pick = static_cast<int>(rng() % 100);
      if (pick < insertShare) {
        const std::string k = randomKey(rng);
        const std::string v = randomData(rng);
        ASSERT_EQ(t.Insert(k.c_str(), v.data()), 0) << phase << "/" << op;
        model[k] = v;
      } else if (pick < 90 && !model.empty()) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        const std::string k = it->first;
        ASSERT_EQ(t.Delete(k.c_str()), 0) << phase << "/" << op << " " << k;
        model.erase(it);
        EXPECT_EQ(t.Delete(k.c_str()), 1);
      } else {
        const std::string k = randomKey(rng);
        unsigned char* p = t.Search(k.c_str());
        auto it = model.find(k);
        if (it == model.end()) {
          ASSERT_EQ(p, nullptr) << k;
          ASSERT_EQ(t.dbGetLastError(), 0);
        } else {
          ASSERT_NE(p, nullptr) << k;
          ASSERT_EQ(std::string(reinterpret_cast<char*>(p), kDataLen), it->second);
        }
      }
      if (op % walkEvery == walkEvery - 1) checkWalk(t, model, phase);
    }
    int flush = -1;
    t.closeBtDb(&flush, 0);
    ASSERT_EQ(flush, 0);
  }
  // Everything left is deleted, down to the empty file.
  ModelTree t;
  ASSERT_EQ(t.openBtDb(db.c_str(), 0), 0);
  checkWalk(t, model, kPhases);
  for (const auto& kv : model) ASSERT_EQ(t.Delete(kv.first.c_str()), 0) << kv.first;
  model.clear();
  checkWalk(t, model, kPhases + 1);
  t.closeBtDb(nullptr, 0);
  EXPECT_EQ(dbtest::fileSize(db), 4136 + 72);
}

}  // namespace

TEST(BTreeModel, RandomOperationsMatchAMap) { runModel(500); }

// Few or many changed nodes held in memory between flushes and written back together, in
// whatever order the cache lets them go, give the same tree after every reopen.
class BTreeModelCache : public ::testing::TestWithParam<int> {};

TEST_P(BTreeModelCache, RandomOperationsMatchAMapWithIdleNodesKept) { runModel(GetParam()); }

INSTANTIATE_TEST_SUITE_P(WalkIntervals, BTreeModelCache, ::testing::Values(25, 5000));
