// The stand-in's copy groups as the client's policy object reads them: each class's
// frequency, copy serialization, copy mode and destination, and the defaults.
#include <gtest/gtest.h>

#include <string>

#include "common/com/sessattr.h"
#include "common/pol/polset.h"
#include "tests/common/standin_node.h"

namespace {

struct CgCase {
  const char* name;
  const char* classLine;
  uint16_t bFreq;
  uint8_t bSer, bMode;
  const char* bDest;
  uint16_t aFreq;
  uint8_t aSer, aMode;
  const char* aDest;
};

const CgCase kCases[] = {
    {"Defaults", "class STANDARD 1\n", 0, 2, 1, "BACKUPPOOL", 0, 2, 2, "ARCHIVEPOOL"},
    {"BackupGroupGiven", "class STANDARD 1 freq=7 serial=1 mode=2 dest=fastpool\n", 7, 1, 2, "FASTPOOL", 0, 2, 2,
     "ARCHIVEPOOL"},
    {"ArchiveGroupGiven", "class STANDARD 1 afreq=9999 aserial=4 amode=1 adest=TAPE\n", 0, 2, 1, "BACKUPPOOL", 9999, 4,
     1, "TAPE"},
    {"SharedDynamic", "class STANDARD 1 serial=3 aserial=3\n", 0, 3, 1, "BACKUPPOOL", 0, 3, 2, "ARCHIVEPOOL"},
};

class CopyGroups : public ::testing::TestWithParam<CgCase> {};

TEST_P(CopyGroups, AnsweredAsConfigured) {
  const CgCase& c = GetParam();
  standintest::LoadCatalogueOnce();
  standintest::StandinNode node("bacopygroup");
  ASSERT_TRUE(node.Start(c.classLine, STANDIN_BIN));
  auto sess = node.SignOn();
  ASSERT_TRUE(sess) << node.Log();
  policyObject_t* pol = sess->sessGetPolicyObject();
  ASSERT_NE(pol, nullptr);
  S_mclass* mc = pol->psqGetMC(pol, "STANDARD", 1);
  ASSERT_NE(mc, nullptr);
  ASSERT_NE(mc->backupCG, nullptr);
  ASSERT_NE(mc->archiveCG, nullptr);
  EXPECT_EQ(mc->backupCG->frequency, c.bFreq);
  EXPECT_EQ(mc->backupCG->copySer, c.bSer);
  EXPECT_EQ(mc->backupCG->copyMode, c.bMode);
  EXPECT_STREQ(mc->backupCG->destination, c.bDest);
  EXPECT_EQ(mc->archiveCG->frequency, c.aFreq);
  EXPECT_EQ(mc->archiveCG->copySer, c.aSer);
  EXPECT_EQ(mc->archiveCG->copyMode, c.aMode);
  EXPECT_STREQ(mc->archiveCG->destination, c.aDest);
  sess->sessClose();
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyGroups, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Values outside their ranges stop the server at start with a message naming the rule.
TEST(CopyGroupConfig, BadValuesAreRefused) {
  const char* bad[] = {"class STANDARD 1 serial=0\n", "class STANDARD 1 serial=5\n", "class STANDARD 1 mode=3\n",
                       "class STANDARD 1 afreq=10000\n", "class STANDARD 1 dest=\n",
                       "class STANDARD 1 adest=ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\n"};
  for (const char* line : bad) {
    standintest::StandinNode node("bacopygroup");
    EXPECT_FALSE(node.Start(line, STANDIN_BIN)) << line;
    EXPECT_NE(node.Log().find("configuration line"), std::string::npos) << line << node.Log();
  }
}

}  // namespace
