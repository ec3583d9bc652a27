// The defaults of a backup request and the options it takes over.
#include "common/ba/rec/baspec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/opt/optstore.h"

namespace {

class DefaultSpec : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = optionsP;
    ASSERT_TRUE(o_.usable());
    optionsP = &o_;
  }
  void TearDown() override { optionsP = saved_; }
  clientOptions* saved_ = nullptr;
  clientOptions o_;
};

TEST_F(DefaultSpec, FieldsAtTheirDefaults) {
  optionsP = nullptr;
  auto* fs = reinterpret_cast<fileSpec_t*>(0x1000);
  backupSpec s = baInitDefaultSpec(fs, backType_Selective);
  EXPECT_EQ(s.fileSpec, fs);
  EXPECT_EQ(s.backType, backType_Selective);
  EXPECT_EQ(s.objectType, 1);
  EXPECT_EQ(s.journaled, 1);
  EXPECT_EQ(s.isIntegral, 1);
  EXPECT_EQ(s.journalState, 2);
  EXPECT_EQ(s.sparseTree, 1);
  EXPECT_EQ(s.memEfficient, 2);
  EXPECT_EQ(s.imageOptions[0], 2);
  EXPECT_EQ(s.imageOptions[1], 0);
  EXPECT_EQ(s.processed, 0);
  EXPECT_EQ(s.controller, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s.snapGroup.snapshot[k], 0) << "snapshot value " << k;
  EXPECT_EQ(s.snapGroup.group[0], 0);
  EXPECT_EQ(s.snapGroup.group[1], 0);
  EXPECT_EQ(s.snapGroup.last, 255);
  nfDate zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(0, memcmp(&s.incrDate, &zero, sizeof zero)) << "minus infinity";
}

TEST_F(DefaultSpec, OptionsTakenOverAndTheDiskCacheForIncrementalsOnly) {
  o_.compression = 1;
  o_.compressAlways = 1;
  o_.resetArchiveAttribute = 1;
  o_.diskCacheMethod = 1;
  snprintf(o_.diskCacheLocation, sizeof o_.diskCacheLocation, "/var/cache/here");
  struct Row {
    const char* name;
    dsBackType_t type;
    int32_t method;
    const char* location;
  } rows[] = {{"Incremental", backType_Incremental, 1, "/var/cache/here"},
              {"ByDate", backType_IncrByDate, 0, ""},
              {"Selective", backType_Selective, 0, ""},
              {"Archive", backType_Archive, 0, ""}};
  for (const Row& r : rows) {
    backupSpec s = baInitDefaultSpec(nullptr, r.type);
    EXPECT_EQ(s.compression, 1) << r.name;
    EXPECT_EQ(s.compressAlways, 1) << r.name;
    EXPECT_EQ(s.resetArchiveAttribute, 1) << r.name;
    EXPECT_EQ(s.diskCacheMethod, r.method) << r.name;
    EXPECT_STREQ(s.diskCacheLocation, r.location) << r.name;
  }
  o_.diskCacheLocation[0] = '\0';
  EXPECT_STREQ(baInitDefaultSpec(nullptr, backType_Incremental).diskCacheLocation, "");
}

}  // namespace
