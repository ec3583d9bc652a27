// Sub-file backup against the stand-in: a file backed up once is cached as a base; the
// same file changed goes as a delta (object type 9) against that base, the cache learns
// the delta's ratio, and the delta file is removed unless the test flag keeps it.  A
// delta that cannot be made (642) or recorded (643) fails the file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/txn/txnsend.h"
#include "common/dc/dcobject.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/unx/psdelta.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "txn_util.h"

namespace txntest {
namespace {

std::string Text(size_t n, const char* word) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += std::string(word) + " " + std::to_string(i * 7919 % 100003) + "\n";
  s.resize(n);
  return s;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The backup stream of a file as the file layer reads it.
std::string StreamOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return FileStream(path.substr(0, slash), path.substr(slash));
}

// The delta files left in the cache folder.
std::vector<std::string> DeltaFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, ".d", 2) == 0) out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

dcOptionValues& CacheOptions() {
  static dcOptionValues v = {};
  return v;
}
int CacheOptionSource(dcOptionValues* out) {
  *out = CacheOptions();
  return 0;
}

class Subfile : public TxnStandin {
 protected:
  Subfile() : cacheDir_("txncache") {}

  // The stand-in's extra configuration.
  virtual std::string Extra() const { return ""; }
  void SetUp() override {
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcOptionValues& v = CacheOptions();
    v.subfileBackup = 1;
    cache_ = cacheDir_.path() + "/cache";
    snprintf(v.cachePath, sizeof v.cachePath, "%s", cache_.c_str());
    v.cacheSize = 10485760;
    dcSetOptionSource(CacheOptionSource);
    dcSetInclExclCheck([](const char*, void*) { return 0; });
    ASSERT_TRUE(Start("subfile_backup 2\n" + Extra(), [](clientOptions& o) { o.subfileBackup = 1; }));
  }
  void TearDown() override {
    TEST_SAVEDELTAFILE.on = 0;
    DropCache();
    TxnStandin::TearDown();
    dcSetOptionSource(nullptr);
    dcSetInclExclCheck(nullptr);
    psSetDeltaPlatform(0);
  }
  // A new consumer with the cache as a backup's consumer opens it (the last one saved
  // it, in a new epoch).
  void OpenCache() {
    int rc = -1;
    dc_ = new_dcObject(nullptr, 9, &rc);
    ASSERT_NE(dc_, nullptr) << rc;
    ASSERT_TRUE(NewConsumer(nullptr, dc_));
  }
  void DropCache() {
    if (!dc_) return;
    // The consumer that holds the cache destroys it.
    if (sess_) {
      NewConsumer(nullptr, nullptr);
    } else {
      Finish();
    }
    dc_ = nullptr;
  }
  // One backup of the file in a request of its own, with the cache open for it.
  void BackUp(const std::string& name) {
    OpenCache();
    ASSERT_EQ(Back(name), 0);
    SendAll();
    DropCache();
    ASSERT_TRUE(NextRequest());
  }
  // The cache entry of the file (null when it has none); the cache must be open.
  const ccHashEntry* Entry(const std::string& full) {
    int32_t key = -1;
    if (dc_->ccFindKey(dc_, full.c_str(), &key) != DC_RC_FOUND) return nullptr;
    key_ = key;
    return dc_->ccGetHashEntry(dc_, key);
  }
  int Failed() const {
    for (const Seen& s : seen_)
      if (s.code == BA_CB_FAILED) return s.objRc;
    return 0;
  }
  // The active objects as "ll|object type" (stops the server).
  std::vector<std::string> ActiveTypes() {
    Finish();
    sess_.reset();
    node_.stop();
    return node_.Rows("SELECT ll, objtype FROM objects WHERE state = 1 AND repo = 11 ORDER BY ll");
  }

  TestTempDir cacheDir_;
  std::string cache_;
  dcObject* dc_ = nullptr;
  int32_t key_ = -1;
};

// Byte differencing keeps the file itself as the base; block differencing (files above
// the test flag's limit) keeps the file's block signatures.
struct DeltaCase {
  const char* name;
  int blockLimitKiB;  // 0: the test flag off
  uint8_t fileType;
};

const DeltaCase kDeltaCases[] = {
    {"ByteDifferencing", 0, CC_CACHED_FILE},
    {"BlockDifferencing", 1, CC_BLOCKED_FILE},
};

class SubfileDelta : public Subfile, public ::testing::WithParamInterface<DeltaCase> {
 protected:
  void TearDown() override {
    TEST_BLOCKLIMIT.on = 0;
    TEST_BLOCKLIMIT.value = 0;
    Subfile::TearDown();
  }
};

TEST_P(SubfileDelta, AChangedFileGoesAsADeltaAndTheCacheLearnsItsRatio) {
  const DeltaCase& c = GetParam();
  TEST_BLOCKLIMIT.on = c.blockLimitKiB ? 1 : 0;
  TEST_BLOCKLIMIT.value = c.blockLimitKiB;
  const std::string first = Text(40000, "alpha");
  const std::string full = File("doc", first);
  BackUp("doc");
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  for (const Seen& s : seen_)
    if (s.code == BA_CB_COMMITTED) {
      EXPECT_EQ(s.subfileDelta, 0) << "the first backup goes whole";
    }
  OpenCache();
  const ccHashEntry* e = Entry(full);
  ASSERT_NE(e, nullptr) << "the file whole is the cache's new base";
  EXPECT_EQ(e->rec.dirty, 0u) << "confirmed by the commit";
  EXPECT_EQ(e->rec.inUse, 0u);
  EXPECT_EQ(e->rec.fileType, c.fileType);
  char base[DC_NAME_BUF];
  ASSERT_EQ(dc_->ccBaseName(dc_, key_, base), 0);
  const std::string baseBytes = Read(base);
  if (c.fileType == CC_CACHED_FILE) {
    EXPECT_EQ(baseBytes, first);
  }
  DropCache();

  std::string second = first;
  second.replace(20000, 11, "-changed-!-");
  second += "and a little more at the end\n";
  File("doc", second);
  seen_.clear();
  BackUp("doc");
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  EXPECT_EQ(Failed(), 0);
  for (const Seen& s : seen_)
    if (s.code == BA_CB_COMMITTED) {
      EXPECT_EQ(s.subfileDelta, 1) << "the committed item says it went as a delta";
    }
  EXPECT_TRUE(DeltaFiles(cache_).empty()) << "the delta file is removed once sent";
  OpenCache();
  e = Entry(full);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rec.dirty, 0u);
  EXPECT_EQ(e->rec.inUse, 0u);
  EXPECT_GT(e->rec.compression, 0.0f) << "the ratio of the delta to the file";
  EXPECT_LT(e->rec.compression, 0.4f);
  ASSERT_EQ(dc_->ccBaseName(dc_, key_, base), 0);
  EXPECT_TRUE(Read(base) == baseBytes) << "the base stays the first version's";
  DropCache();
  EXPECT_EQ(ActiveTypes(), (std::vector<std::string>{"doc|9"}));
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  const long contentLen = std::stol(stored[0].substr(stored[0].rfind('|') + 1));
  EXPECT_GT(contentLen, 0);
  EXPECT_LT(contentLen, static_cast<long>(second.size() * 4 / 10)) << "a delta, not the file";
}

INSTANTIATE_TEST_SUITE_P(Rows, SubfileDelta, ::testing::ValuesIn(kDeltaCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The test flag keeps the delta file: it is what the server stored behind the data
// header, and with the base it makes the file again.
TEST_F(Subfile, TheTestFlagKeepsTheDeltaFile) {
  const std::string first = Text(30000, "beta");
  const std::string full = File("doc", first);
  BackUp("doc");
  std::string second = first;
  second.replace(100, 5, "XXXXX");
  File("doc", second);
  TEST_SAVEDELTAFILE.on = 1;
  BackUp("doc");
  EXPECT_EQ(Count(BA_CB_COMMITTED), 2);
  const std::vector<std::string> kept = DeltaFiles(cache_);
  ASSERT_EQ(kept.size(), 1u);
  OpenCache();
  ASSERT_NE(Entry(full), nullptr);
  char base[DC_NAME_BUF];
  ASSERT_EQ(dc_->ccBaseName(dc_, key_, base), 0);
  DropCache();
  const std::string rebuilt = cacheDir_.path() + "/rebuilt";
  uint64_t size = 0;
  ASSERT_EQ(dcReconstruct(base, kept[0].c_str(), rebuilt.c_str(), &size), 0);
  EXPECT_TRUE(Read(rebuilt) == second);
  unsigned char h[SD_DATA_HDR_LEN];
  sdPutDataHeader(h, 0, 0, 0);
  const std::string want = std::string(reinterpret_cast<char*>(h), sizeof h) + StreamOf(kept[0]);
  EXPECT_TRUE(Content("/doc") == want) << "the delta's stream behind the data header";
}

// A cache without disk space left for the new base: the file goes whole, uncached, and
// the user is told.
TEST_F(Subfile, ACacheWithoutRoomSendsTheFileWholeAndSaysSo) {
  const std::string full = File("doc", Text(20000, "full"));
  OpenCache();
  auto* saved = dc_->ccAddFile;
  dc_->ccAddFile = [](dcObject*, const char*, const char*, const char*, int, uint64_t, uint16_t, uint32_t, int32_t,
                      uint32_t*) { return RC_DISK_FULL; };
  ASSERT_EQ(Back("doc"), 0);
  testing::internal::CaptureStdout();
  SendAll();
  const std::string out = testing::internal::GetCapturedStdout();
  dc_->ccAddFile = saved;
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  EXPECT_EQ(Failed(), 0);
  EXPECT_NE(out.find("The sub-file cache has no disk space left: the file '" + full +
                     "' is backed up whole and not cached."),
            std::string::npos)
      << out;
  DropCache();
  EXPECT_EQ(ActiveTypes(), (std::vector<std::string>{"doc|1"}));
}

// A delta that cannot be made (642), or that the cache cannot record (643), ends the
// file's try; its next try sends it whole and the cache takes it as its new base.  No
// delta file is left behind.
struct DeltaFailCase {
  const char* name;
  bool nameTaken;        // the delta file's name already exists: no delta is made
  bool recordFails;      // the cache cannot record the delta's ratio
  int code;
  const char* message;   // printed, or null
};

const DeltaFailCase kDeltaFails[] = {
    {"NotMadeIs642", true, false, SD_RC_NO_DELTA,
     "The delta of the file '%s' against its cached base could not be made (return code 4504)"},
    {"NotRecordedIs643", false, true, SD_RC_DELTA_CACHE, nullptr},
};

class SubfileFails : public Subfile, public ::testing::WithParamInterface<DeltaFailCase> {};

TEST_P(SubfileFails, TheFileGoesWholeAtItsNextTry) {
  const DeltaFailCase& c = GetParam();
  const std::string full = File("doc", Text(20000, "gamma"));
  BackUp("doc");
  const std::string second = Text(20000, "gamma") + "more\n";
  File("doc", second);
  if (c.nameTaken) std::ofstream(cache_ + "/.d00000000") << "in the way";
  OpenCache();
  auto* saved = dc_->ccUpdateCompression;
  if (c.recordFails) dc_->ccUpdateCompression = [](dcObject*, uint64_t, uint64_t, int32_t) { return RC_INVALID_PARM; };
  seen_.clear();
  ASSERT_EQ(Back("doc"), 0);
  testing::internal::CaptureStdout();
  SendAll();
  const std::string out = testing::internal::GetCapturedStdout();
  dc_->ccUpdateCompression = saved;
  int withCode = 0;
  for (const Seen& s : seen_) withCode += s.code == BA_CB_SENT && s.objRc == c.code;
  EXPECT_EQ(withCode, 1);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  EXPECT_EQ(Failed(), 0);
  if (c.message) {
    std::string want = c.message;
    want.replace(want.find("%s"), 2, full);
    EXPECT_NE(out.find(want), std::string::npos) << out;
  }
  const ccHashEntry* e = Entry(full);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rec.dirty, 0u);
  char base[DC_NAME_BUF];
  ASSERT_EQ(dc_->ccBaseName(dc_, key_, base), 0);
  EXPECT_TRUE(Read(base) == second) << "the file sent whole is the new base";
  DropCache();
  EXPECT_EQ(DeltaFiles(cache_).size(), c.nameTaken ? 1u : 0u) << "only the file in the way is left";
  EXPECT_EQ(ActiveTypes(), (std::vector<std::string>{"doc|1"}));
}

// The server refuses the delta (reason 44, its second transaction): the cache entry is
// marked dirty, so the file goes again alone, whole, and is cached as the new base.
class SubfileRefused : public Subfile {
 protected:
  std::string Extra() const override { return "fault txn_abort 44 nth=2\n"; }
};

TEST_F(SubfileRefused, TheFileGoesAgainWholeAsTheNewBase) {
  const std::string full = File("doc", Text(20000, "delta"));
  BackUp("doc");
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  const std::string second = Text(20000, "delta") + "and then some\n";
  File("doc", second);
  seen_.clear();
  BackUp("doc");
  EXPECT_EQ(Count(BA_CB_START), 2) << "the delta, then the file whole";
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  OpenCache();
  const ccHashEntry* e = Entry(full);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rec.dirty, 0u);
  EXPECT_EQ(e->rec.inUse, 0u);
  char base[DC_NAME_BUF];
  ASSERT_EQ(dc_->ccBaseName(dc_, key_, base), 0);
  EXPECT_TRUE(Read(base) == second);
  DropCache();
  EXPECT_EQ(ActiveTypes(), (std::vector<std::string>{"doc|1"}));
}

// A file on its fourth try (three tries aborted by the server) goes as a plain file: the
// cache is not asked, so the base its third try cached is never confirmed.
class SubfileTries : public Subfile {
 protected:
  std::string Extra() const override { return "fault txn_abort 13 times=3\n"; }
};

TEST_F(SubfileTries, TheFourthTryGoesWithoutTheCache) {
  const std::string full = File("doc", Text(20000, "tries"));
  BackUp("doc");
  EXPECT_EQ(Count(BA_CB_START), 4);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  OpenCache();
  const ccHashEntry* e = Entry(full);
  ASSERT_NE(e, nullptr) << "cached by the tries before";
  EXPECT_EQ(e->rec.dirty, 1u) << "the plain send confirms nothing";
  EXPECT_EQ(e->rec.inUse, 0u) << "released when the server aborted";
  DropCache();
  EXPECT_EQ(ActiveTypes(), (std::vector<std::string>{"doc|1"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, SubfileFails, ::testing::ValuesIn(kDeltaFails),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace txntest
