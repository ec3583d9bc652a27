// Helpers of the sub-file tests: a temporary folder, a sub-file object made from
// fake option values, and byte helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/dc/dcobject.h"
#include "common/unx/psdelta.h"
#include "tests/common/test_files.h"

namespace dctest {

class TempDir : public TestTempDir {
 public:
  TempDir() : TestTempDir("zordc_test") {}
};

inline std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

inline off_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Option values the fake option source hands out.
struct FakeOptions {
  static dcOptionValues& values() {
    static dcOptionValues v = {};
    return v;
  }
  static int source(dcOptionValues* out) {
    *out = values();
    return 0;
  }
};

// The platform's real services and the fake neighbours for the length of a test.
class SubfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcOptionValues& v = FakeOptions::values();
    v.subfileBackup = 1;
    std::snprintf(v.cachePath, sizeof v.cachePath, "%s/cache", dir.path().c_str());
    v.cacheSize = 10485760;
    dcSetOptionSource(FakeOptions::source);
    dcSetInclExclCheck([](const char*, void*) { return 0; });
  }
  void TearDown() override {
    dcSetOptionSource(nullptr);
    dcSetInclExclCheck(nullptr);
    dcSetFsTableOps(nullptr);
    psSetDeltaPlatform(0);
  }
  // A sub-file object that skips the file-space reconciliation.
  dcObject* newObject(int* rc = nullptr) {
    int r = 0;
    dcObject* o = new_dcObject(nullptr, 9, rc ? rc : &r);
    return o;
  }
  TempDir dir;
};

}  // namespace dctest
