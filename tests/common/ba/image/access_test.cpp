// The access check of a backup rule on a file space that holds no backup versions:
// the image plug-in is asked, and the rule's objects exist when it finds images there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/ba/plugin/image.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/rs/rsaccess.h"
#include "common/ut/svc/plugin.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"

namespace {

unsigned rootUid() { return 0; }

class ImageAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::InstallSessionLayer();
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start("funcbits = 6 10 15 16 18 19 21 23 26 29\n", STANDIN_BIN)) << node_.Log();
    sess_ = node_.SignOn();
    ASSERT_TRUE(sess_) << node_.Log();
    char fs[] = "/imgfs", type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(sess_.get(), fs, type, nullptr, 0, '/', 0, 100, 10), 0);
    const std::string plugins = tmp_.file("plugins");
    store_ = tmp_.file("store");
    std::filesystem::create_directory(plugins);
    std::filesystem::create_directory(store_);
    std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, plugins + "/libPiImage");
    chmod((plugins + "/libPiImage").c_str(), 0755);
    chmod(plugins.c_str(), 0755);
    setenv("ZOR_TEST_IMAGE_STORE", store_.c_str(), 1);
    psSetPluginDir(plugins.c_str());
    piInitGlobalPluginTable(nullptr);
    imgSetUidSource(rootUid);
    imgInstallAccessQuery();
    table_ = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_NE(table_, nullptr);
    ASSERT_EQ(table_->ctGetTable(sess_.get()), 0);
  }
  void TearDown() override {
    if (table_) delete_CorrSTable(table_);
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    imgSetUidSource(nullptr);
    buSetImageQuery(nullptr);
    unsetenv("ZOR_TEST_IMAGE_STORE");
    if (sess_) sess_->sessClose();
  }
  void addImage(const std::string& fs) {
    std::ofstream(store_ + "/img.1", std::ios::binary) << "bytes";
    std::ofstream(store_ + "/index", std::ios::app) << "1 1 5 2026 1 1 10 0 0 " << fs << "\n";
  }
  int check(const char* operand) {
    fileSpec_t* f = nullptr;
    const int rc = buValidateAccess(sess_.get(), BU_RULE_BACKUP, &f, table_, operand);
    if (f) fmDeleteFileSpec(f);
    return rc;
  }

  standintest::StandinNode node_{"imgaccess"};
  std::unique_ptr<SessionObject> sess_;
  TestTempDir tmp_{"imgaccess"};
  std::string store_;
  corrSTable_t* table_ = nullptr;
};

TEST_F(ImageAccess, AFileSpaceWithOnlyImagesHasObjectsToGrant) {
  addImage("/imgfs");
  EXPECT_EQ(check("/imgfs/"), BU_ACCESS_OK) << node_.Log();
  EXPECT_EQ(check("/imgfs/*"), BU_ACCESS_OK) << node_.Log();
  // A rule for one object is not met by the volume's images.
  EXPECT_EQ(check("/imgfs/a.txt"), BU_ACCESS_NO_OBJECT) << node_.Log();
}

TEST_F(ImageAccess, AFileSpaceWithNeitherBackupsNorImagesHasNone) {
  addImage("/elsewhere");
  EXPECT_EQ(check("/imgfs/"), BU_ACCESS_NO_OBJECT) << node_.Log();
}

}  // namespace
