// QUERY IMAGE with TOC over the images the contract image plug-in lists: images without
// a table of contents are left out, the user picks one when there is a choice, and the
// picked image's table is listed through a query of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clc_fixture.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcrest.h"
#include "common/ba/plugin/image.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/ut/base/clitype.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"
#include "tests/common/test_files.h"

namespace {

// A session the image object can be made on.
class ImgSess : public clctest::FakeSess {
 public:
  ImgSess() : opts(new clientOptions()) {}
  clientOptions* sessGetOptions() override { return opts.get(); }
  cliType_t sessGetClientType() override { return ctCLBackup; }
  std::unique_ptr<clientOptions> opts;
};

class ImageToc : public clctest::Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "image operations need the superuser";
    plugins_ = tmp_.file("plugins");
    store_ = tmp_.file("store");
    std::filesystem::create_directory(plugins_);
    std::filesystem::create_directory(store_);
    std::filesystem::copy_file(ZOR_IMAGE_CONTRACT_PLUGIN, plugins_ + "/libPiImage");
    chmod((plugins_ + "/libPiImage").c_str(), 0755);
    chmod(plugins_.c_str(), 0755);
    setenv("ZOR_TEST_IMAGE_STORE", store_.c_str(), 1);
    psSetPluginDir(plugins_.c_str());
    piInitGlobalPluginTable(nullptr);
    // Image 1 of /fs1 carries a table of contents, image 2 of /fs2 none.
    std::ofstream(store_ + "/index") << "1 1 9 2026 3 1 10 0 0 /fs1\n2 1 9 2026 3 2 10 0 0 /fs2\n";
    toc("5 /a\n1234 /d/b\n");
  }
  void TearDown() override {
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    unsetenv("ZOR_TEST_IMAGE_STORE");
    Shell::TearDown();
  }
  void toc(const std::string& text) { std::ofstream(store_ + "/toc.1") << text; }
  // ZrcQueryImageToc over every image of the store, with input typed at the prompts.
  int run(int noOperand, const std::string& input, std::string* out) {
    int rc = -5;
    imageObject_t* q = new_ImageObject(&imgSess_, &rc, 1, nullptr, 0);
    EXPECT_NE(q, nullptr) << rc;
    if (!q) return rc;
    fileSpec_t* src = fmNewFileSpec("", "", "");
    q->srcSpec = src;
    q->queryType = 1;
    q->objState = 0xff;
    LinkedList_t* list = nullptr;
    EXPECT_EQ(imgOpen(q), 0);
    EXPECT_EQ(imgMakeImageList(q, &list), 0);
    *out = capturedWithInput(input, [&] { rc = ZrcQueryImageToc(q, list, noOperand); });
    delete_LinkedList(list);
    imgClose(q);
    delete_ImageObject(q);
    fmDeleteFileSpec(src);
    return rc;
  }

  TestTempDir tmp_{"clcimgtoc"};
  std::string plugins_, store_;
  ImgSess imgSess_;
};

TEST_F(ImageToc, TheTableOfOneImageIsListedAfterAPickWhenThereIsAChoice) {
  const std::string entryA = "DEFAULT     A  /a", entryB = "DEFAULT     A  /d/b";
  struct Row {
    const char* name;
    int noOperand;
    std::string input;
    int rc;
    bool listed, asked, refused, quit;
  } rows[] = {
      {"one image with a table: no question", 0, "", 0, true, false, false, false},
      {"no operand: a number outside the list, then the image", 1, "5\n1\n", 0, true, true, true, false},
      {"no operand: quit", 1, "q\n", 1, false, true, false, true},
  };
  for (const Row& r : rows) {
    std::string out;
    EXPECT_EQ(run(r.noOperand, r.input, &out), r.rc) << r.name << "\n" << out;
    EXPECT_EQ(out.find(entryA) != std::string::npos, r.listed) << r.name << "\n" << out;
    EXPECT_EQ(out.find(entryB) != std::string::npos, r.listed) << r.name << "\n" << out;
    EXPECT_EQ(out.find(clcMsgText(11006)) != std::string::npos, r.asked) << r.name << "\n" << out;
    EXPECT_EQ(out.find(clctest::Msg(1074)) != std::string::npos, r.refused) << r.name << "\n" << out;
    EXPECT_EQ(out.find(clctest::Msg(1170)) != std::string::npos, r.quit) << r.name << "\n" << out;
    // The image without a table is never offered.
    EXPECT_EQ(out.find("/fs2"), std::string::npos) << r.name << "\n" << out;
  }
}

TEST_F(ImageToc, AnEmptyTableAndNoTableAtAllFindNothing) {
  toc("");
  std::string out;
  EXPECT_EQ(run(0, "", &out), 2);
  EXPECT_NE(out.find(clctest::Msg(1169)), std::string::npos) << out;
  std::filesystem::remove(store_ + "/toc.1");
  EXPECT_EQ(run(1, "", &out), 2);
  EXPECT_EQ(out.find(clctest::Msg(1169)), std::string::npos) << out;
  EXPECT_EQ(out.find(clcMsgText(11006)), std::string::npos) << out;
}

}  // namespace
