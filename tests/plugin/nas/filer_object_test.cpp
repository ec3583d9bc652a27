// The client's NAS operation object on the real plug-in against the stand-in's filer: a
// followed backup, then the load of the image's generated table of contents, polled to
// its end, and the table listed through the table-of-contents query.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ba/plugin/nas.h"
#include "common/ba/status/txnblock.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"
#include "tests/client/zorc/zorc_proc.h"
#include "tests/common/standin_node.h"

namespace {

// Runs the client's NAS operations end to end over a live session: a backup of a small folder, a
// query for the image it made, the load of that image's table of contents and a listing of the
// table. The results feed one another: the query gives the object id, the load turns the id into a
// token, and the token selects the table to list. One nasObject_t carries the inputs and the
// selected image between the calls, so its fields must be set again before each step.
int BackupCb(int, TxnBlock*, void*) { return RC_CONTINUE; }

// SetUp needs its order: the server must be running before its port goes into the options and
// zor.sys, and the plug-in must be in place before new_NasObject. The members are destroyed in
// reverse order, so the session goes before the options and the server it was built on.
class FilerObject : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    standintest::LoadCatalogueOnce();
    standintest::InstallSessionLayer();
    const std::string d = dir_.path();
    vol_ = d + "/vol1";
    // One file lies at the top and one in a subfolder, so that the listing's pattern has something
    // to leave out.
    fs::create_directories(vol_ + "/sub");
    std::ofstream(vol_ + "/a.txt") << "alpha";
    std::ofstream(vol_ + "/sub/b.bin") << "beta";
    // A port the options file can name (the API library reads it).
    server_ = std::make_unique<zorctest::Server>(
        d + "/server", "add_funcbits = 22 37\nremote_polls = 1\ntoc_load_polls = 2\nfiler NODE1 /vol1 WAFL " + vol_ + "\n");
    ASSERT_GT(server_->port(), 0);
    standintest::StandinOptions(&opts_);
    opts_.tcpPort = server_->port();
    std::snprintf(opts_.password, sizeof opts_.password, "secret1");
    // The plug-in's API library reads the install folder the client names.
    fs::create_directories(d + "/inst/EN_US");
    fs::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", d + "/inst/EN_US/zorclientV3.cat");
    std::ofstream(d + "/inst/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                       << "   TCPPORT " << server_->port() << "\n   NODENAME NODE1\n   PASSWORDACCESS PROMPT\n";
    std::ofstream(d + "/inst/zor.opt") << "SERVERNAME STANDIN\nTRACEFILE " << d << "/trace.txt\nTRACEFLAGS API APPL\n";
    std::snprintf(opts_.clientDir, sizeof opts_.clientDir, "%s/inst", d.c_str());
    std::snprintf(opts_.optFileInUse, sizeof opts_.optFileInUse, "%s/inst/zor.opt", d.c_str());
    std::snprintf(opts_.logDir, sizeof opts_.logDir, "%s", d.c_str());
    std::snprintf(opts_.errorLogName, sizeof opts_.errorLogName, "%s/zorerror.log", d.c_str());
    sess_ = std::make_unique<SessionObject>(&opts_, 1);
    ASSERT_TRUE(sess_->constructed());
    ASSERT_EQ(CheckSession(sess_.get(), SESS_LOAD_POLICY), 0);
    sess_->sessSetString(SESS_ATTR_LOGIN_NODE, "NODE1");
    fs::create_directory(d + "/plugins");
    chmod((d + "/plugins").c_str(), 0755);
    fs::copy_file(FILER_PLUGIN, d + "/plugins/libPiFiler.so");
    chmod((d + "/plugins/libPiFiler.so").c_str(), 0755);
    psSetPluginDir((d + "/plugins").c_str());
    piInitGlobalPluginTable(nullptr);
    // Starts at -1, so a 0 afterwards must have been written by new_NasObject.
    int rc = -1;
    obj_ = new_NasObject(sess_.get(), &rc);
    ASSERT_EQ(rc, 0) << testReadFile(d + "/trace.txt") << testReadFile(d + "/zorerror.log");
    std::snprintf(obj_->adminName, sizeof obj_->adminName, "NODE1");
    std::snprintf(obj_->adminPassword, sizeof obj_->adminPassword, "secret1");
    ASSERT_EQ(nasOpen(obj_), 0);
  }
  void TearDown() override {
    // Null when SetUp stopped early. The NAS object is closed before the session it uses, and the
    // plug-in table is ended last.
    if (obj_) {
      nasClose(obj_);
      delete_NasObject(obj_);
    }
    if (sess_) sess_->sessClose();
    piGlobalTerminate();
    psSetPluginDir(nullptr);
  }
  TestTempDir dir_{"filerobj"};
  std::unique_ptr<zorctest::Server> server_;
  clientOptions opts_;
  std::unique_ptr<SessionObject> sess_;
  nasObject_t* obj_ = nullptr;
  std::string vol_;
};

TEST_F(FilerObject, TheLoadOfAnImagesTableOfContentsIsPolledToItsEndAndListsTheFolder) {
  nasTxnObject_t txn = {};
  txn.imageType = 1;
  TxnBlock block = {};
  obj_->txnObject = &txn;
  obj_->txnBlock = &block;
  nasSetCallback(obj_, BackupCb);
  obj_->monitor = 1;
  obj_->monitorPollMs = 5;
  fmSetFileSpace(obj_->srcSpec, "/vol1");
  // The backup must finish first, because the image query below looks for the object it stored.
  ASSERT_EQ(nasSelective(obj_), 0) << server_->log();

  fmSetPathName(obj_->srcSpec, "/NAS");
  fmSetFileName(obj_->srcSpec, "/IMAGE");
  obj_->queryType = PI_NAS_QRY_IMAGES;
  ASSERT_EQ(nasGetNasInfo(obj_), 0);
  const uint64_t id = piNasGet64(obj_->selectedImage.objId);
  ASSERT_NE(id, 0u);

  LinkedList_t* ids = new_LinkedList(StandardFreeDestructor, 0);
  // The list gets a freeing destructor, so the item is allocated on its own and is not the address
  // of the local id.
  auto* idCopy = static_cast<uint64_t*>(ZORMALLOC(sizeof(uint64_t)));
  *idCopy = id;
  ids->llInsertAtBottom(ids, idCopy);
  uint32_t token = 0;
  uint8_t status = 0, percent = 0;
  uint16_t reason = 0, delay = 0;
  // Action 5 starts the load from the list of ids and returns the token. The polls below use
  // action 2 with that token and no list.
  ASSERT_EQ(nasLoadToc(obj_, 5, ids, &token, &status, &reason, &percent, &delay, 0), 0);
  EXPECT_NE(token, 0u);
  int polls = 0;
  // Status 1 means the load is still running. The limit of 10 turns a load that does not finish
  // into a failed check instead of an endless test.
  while (status == 1 && polls < 10) {
    ASSERT_EQ(nasLoadToc(obj_, 2, nullptr, &token, &status, &reason, &percent, &delay, 0), 0);
    ++polls;
  }
  EXPECT_EQ(status, 2) << "reason " << reason;
  EXPECT_EQ(percent, 100);
  EXPECT_GE(polls, 1);
  delete_LinkedList(ids);

  // The loaded table lists the folder's entries: the token travels in the query's last field.
  obj_->queryType = PI_NAS_QRY_TOC_IMAGES;
  obj_->objTypeCount = token;
  obj_->objTypeFilter = 0xFF;
  fmSetPathName(obj_->srcSpec, "/*");
  fmSetFileName(obj_->srcSpec, "/*");
  LinkedList_t* list = nullptr;
  const int listed = nasMakeNasList(obj_, &list);
  // Takes the list over before the assertion, so it is freed even when the ASSERT leaves the test.
  std::unique_ptr<LinkedList_t, void (*)(LinkedList_t*)> owned(list, [](LinkedList_t* l) { delete_LinkedList(l); });
  ASSERT_EQ(listed, 0);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < list->llGetNumItems(list); ++i) {
    const auto* d = static_cast<const nasListData*>(list->llGetItemAt(list, i)->data);
    // Path and name are stored apart: "/sub" and "/b.bin" join to "/sub/b.bin".
    names.push_back(std::string(d->resp.hlName) + d->resp.llName);
  }
  std::sort(names.begin(), names.end());
  // The pattern /*/* names the files below the top folder.
  EXPECT_EQ(names, (std::vector<std::string>{"/sub/b.bin"}));
}

}  // namespace
