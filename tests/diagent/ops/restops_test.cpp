// The restore routines no verb starts, against the stand-in server: the objects of a
// running restore replaced, a file server's snapshot restore prepared, a NAS restore's
// image record, and the directory-service database restored into its staging folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "common/ba/plugin/nas.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restobj.h"
#include "common/fs/corrctable.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/rs/rsstaging.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/date.h"
#include "common/ut/pinas.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/direst.h"
#include "diagent/agent/dilisten.h"
#include "diagent/dicu/dicu.h"
#include "tests/common/engine_env.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"
#include "tests/diagent/unit/fakegui.h"

namespace {

enginetest::ThreadMgrEnv* const restOpsEnv = enginetest::TheThreadMgrEnv();

// The thread's running restore: its value of the restore key.
void* RunningRestore() {
  auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
  return mgr ? mgr->thrd_returnTSD(mgr, DI_SLOT_RESTORE) : nullptr;
}

// A signed-on session of the stand-in's node, a GUI in memory, and the restore objects
// made for them.
class RestoreOps : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start("", STANDIN_BIN));
    server_ = node_.SignOn();
    ASSERT_NE(server_, nullptr);
    q_ = std::make_unique<diRestoreReq>();
  }
  void TearDown() override {
    if (priv_) diCleanUpRestObjects(priv_);
    if (server_) server_->sessClose();
    // The in-process server session a session check made is made for this test's
    // options: it ends with the test.
    auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
    if (void* vs = mgr ? mgr->thrd_returnTSD(mgr, DI_SLOT_VSSESS) : nullptr) {
      mgr->thrd_setTSD(mgr, nullptr, DI_SLOT_VSSESS);
      diCleanUpVSSess(vs);
    }
  }
  PrivDiRestData_t* Begin() {
    int rc = -1;
    void* slot = nullptr;
    priv_ = Initialize(server_.get(), &gui_, &slot, nullptr, nullptr, &rc, 1);
    EXPECT_EQ(rc, 0);
    return priv_;
  }
  standintest::StandinNode node_{"restops"};
  std::unique_ptr<SessionObject> server_;
  fakegui::FakeGui gui_;
  std::unique_ptr<diRestoreReq> q_;
  PrivDiRestData_t* priv_ = nullptr;
};

TEST(RestoreObjectsReplaced, WithoutARunningRestoreThereIsNothingToReplace) {
  fakegui::FakeGui server, gui;
  auto q = std::make_unique<diRestoreReq>();
  int rc = 0;
  EXPECT_EQ(ReInitialize(&server, &gui, &server, *q, func_Restore, &rc), nullptr);
  EXPECT_EQ(rc, 109);
  EXPECT_TRUE(gui.sent.empty());
}

TEST_F(RestoreOps, RestoreObjectsReplacedKeepTheRecordAndTheGuisChoices) {
  PrivDiRestData_t* priv = Begin();
  ASSERT_NE(priv, nullptr);
  ZccRestoreGlobalData* g = diRestController(priv)->getRestGlobalDataObject();
  ASSERT_NE(g, nullptr);
  g->replaceMode = 3;
  g->overwriteMode = 1;
  g->tapePrompt = 2;
  int rc = -1;
  EXPECT_EQ(ReInitialize(server_.get(), &gui_, server_.get(), *q_, func_Restore, &rc), priv);
  EXPECT_EQ(rc, 0);
  ZccRestoreController* now = diRestController(priv);
  ASSERT_NE(now, nullptr);
  ASSERT_NE(diRestStatusOutput(priv), nullptr);
  EXPECT_NE(now->getTaskObject(), nullptr) << "the new controller is initialised";
  g = now->getRestGlobalDataObject();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->replaceMode, 3);
  EXPECT_EQ(g->overwriteMode, 1);
  EXPECT_EQ(g->tapePrompt, 2);
  // A second replacement works on the replaced objects as well.
  EXPECT_EQ(ReInitialize(server_.get(), &gui_, server_.get(), *q_, func_Retrieve, &rc), priv);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(gui_.sent.empty()) << "nothing is said to the GUI";
}

TEST_F(RestoreOps, RestoreObjectsReplacedOnlyWhileASessionCanBeUsed) {
  PrivDiRestData_t* priv = Begin();
  ASSERT_NE(priv, nullptr);
  ZccRestoreController* before = diRestController(priv);
  ZdiBStatusOutput* output = diRestStatusOutput(priv);
  // A session that is not signed on signs on first: the stopped server refuses it.
  node_.stop();
  SessionObject notSignedOn(&node_.opts, 1);
  ASSERT_TRUE(notSignedOn.constructed());
  int rc = 0;
  EXPECT_EQ(ReInitialize(&notSignedOn, &gui_, &notSignedOn, *q_, func_Restore, &rc), nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(diRestController(priv), before) << "the running objects stay";
  EXPECT_EQ(diRestStatusOutput(priv), output);
}

// The first request's objects are made only when the server session, or else the
// in-process server session, can be used.
TEST_F(RestoreOps, RestoreObjectsAreMadeOnlyWhileASessionCanBeUsed) {
  node_.stop();
  SessionObject notSignedOn(&node_.opts, 1);
  ASSERT_TRUE(notSignedOn.constructed());
  int rc = 0;
  void* slot = nullptr;
  priv_ = Initialize(&notSignedOn, &gui_, &slot, nullptr, nullptr, &rc, 1);
  EXPECT_EQ(priv_, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(RunningRestore(), nullptr);
  EXPECT_TRUE(gui_.sent.empty()) << "nothing is said to the GUI";
}

// The first request's objects are the thread's running restore until they end; a slot
// that holds them already gets them back, nothing made anew.
TEST_F(RestoreOps, RestoreObjectsAreTheThreadsRunningRestoreUntilTheyEnd) {
  void* slot = nullptr;
  int rc = -1;
  ZccRestoreController* ctl = nullptr;
  ZdiBStatusOutput* out = nullptr;
  priv_ = Initialize(server_.get(), &gui_, &slot, &ctl, &out, &rc, 1);
  ASSERT_NE(priv_, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(RunningRestore(), priv_);
  EXPECT_EQ(ctl, diRestController(priv_));
  EXPECT_EQ(out, diRestStatusOutput(priv_));
  ASSERT_NE(ctl, nullptr);
  EXPECT_NE(ctl->getTaskObject(), nullptr) << "the controller is initialised";
  slot = priv_;
  ZccRestoreController* again = nullptr;
  ZdiBStatusOutput* againOut = nullptr;
  EXPECT_EQ(Initialize(server_.get(), &gui_, &slot, &again, &againOut, &rc, 1), priv_);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(again, ctl);
  EXPECT_EQ(againOut, out);
  diCleanUpRestObjects(priv_);
  priv_ = nullptr;
  EXPECT_EQ(RunningRestore(), nullptr) << "the ended restore is no longer the thread's";
}

// A restore request, laid out as the GUI sends it: restore kind, finished mark.
fakegui::Bytes RestoreRequest(unsigned kind, unsigned finished) {
  fakegui::Verb v(diverb::Restore, 346);
  v.u16(12, 1).u16(14, 346).u8(38, kind).u8(43, finished);
  return v.done();
}

// The vote and reason of the one end-of-transaction answer the GUI got.
void ExpectOneEnd(const fakegui::FakeGui& gui, int vote, int reason) {
  ASSERT_EQ(gui.sent.size(), 1u);
  const fakegui::Bytes& e = gui.sent[0];
  ASSERT_GE(e.size(), 19u);
  EXPECT_EQ(diVerbCode(e.data()), diverb::EndTxn);
  EXPECT_EQ(e[16], vote);
  EXPECT_EQ((e[17] << 8) | e[18], reason);
}

// The restore's objects are made before its request is read: while no session can be
// used even a request of a kind no restore is set up for is answered with 102; with a
// usable session that request is refused with 113, and no restore is left running.
TEST_F(RestoreOps, TheRestoresObjectsAreMadeBeforeItsRequestIsRead) {
  {
    const fakegui::Bytes b = RestoreRequest(0, 1);
    std::memcpy(gui_.sessGetBufferP(), b.data(), b.size());
    void* data = nullptr;
    EXPECT_EQ(diRestore(server_.get(), &gui_, &data), 0);
    ExpectOneEnd(gui_, 2, 113);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(RunningRestore(), nullptr);
  }
  node_.stop();
  SessionObject notSignedOn(&node_.opts, 1);
  ASSERT_TRUE(notSignedOn.constructed());
  fakegui::FakeGui gui;
  const fakegui::Bytes b = RestoreRequest(0, 1);
  std::memcpy(gui.sessGetBufferP(), b.data(), b.size());
  void* data = nullptr;
  EXPECT_EQ(diRestore(&notSignedOn, &gui, &data), 0);
  ExpectOneEnd(gui, 2, 102);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(RunningRestore(), nullptr);
}

// A request for the file space of a client file-system entry.
void SetNames(diRestoreReq* q, const char* fs, const char* hl, const char* ll) {
  snprintf(q->fsName, sizeof q->fsName, "%s", fs);
  snprintf(q->hl, sizeof q->hl, "%s", hl);
  snprintf(q->ll, sizeof q->ll, "%s", ll);
}

TEST(SnapshotRestore, WithoutTheClientFileSystemTableTheRestoreCannotBePrepared) {
  auto q = std::make_unique<diRestoreReq>();
  RestoreSpec_t* req = new_RestoreSpec(-1);
  ASSERT_NE(req, nullptr);
  fileSpec_t* src = fmNewFileSpec("/", "", "/*");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(PrepareForSnapshotRest(req, src, *q, nullptr, 1), -1) << "no controller";
  ZccRestoreController notInitialised;
  EXPECT_EQ(PrepareForSnapshotRest(req, src, *q, &notInitialised, 1), -1) << "no table before init";
  EXPECT_EQ(req->restFlags & RS_FLAG_PARTIAL_SNAPSHOT, 0);
  EXPECT_EQ(req->description, nullptr);
  fmDeleteFileSpec(src);
  delete_RestoreSpec(req);
}

TEST_F(RestoreOps, SnapshotRestoreOfAFileSpaceTheClientDoesNotHaveCannotBePrepared) {
  PrivDiRestData_t* priv = Begin();
  ASSERT_NE(priv, nullptr);
  RestoreSpec_t* req = new_RestoreSpec(-1);
  ASSERT_NE(req, nullptr);
  fileSpec_t* src = fmNewFileSpec("/no/such/file/space/here", "", "/*");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(PrepareForSnapshotRest(req, src, *q_, diRestController(priv), 1), -1);
  EXPECT_EQ(req->description, nullptr);
  fmDeleteFileSpec(src);
  delete_RestoreSpec(req);
}

TEST_F(RestoreOps, SnapshotRestoreMarksLessThanAWholeFileSpaceAndDescribesItsSource) {
  PrivDiRestData_t* priv = Begin();
  ASSERT_NE(priv, nullptr);
  ZccRestoreController* ctl = diRestController(priv);
  ASSERT_NE(ctl->getLocalFsTable(), nullptr);
  _CorrCInfo* entry = ctl->getLocalFsTable()->ctGetNextItem(nullptr, CT_KIND_ALL);
  ASSERT_NE(entry, nullptr) << "the host has a mounted file system";
  const std::string fs = entry->fsName;
  struct Row {
    const char* name;
    const char* hl;
    const char* ll;
    int flag;
    bool partial;
  } rows[] = {
      {"the whole file space", "", "/*", 1, false},
      {"a folder of it", "/dir", "/*", 1, true},
      {"one name", "", "/file", 1, true},
      {"all names without the subtree", "", "/*", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    fileSpec_t* src = fmNewFileSpec(fs.c_str(), row.hl, row.ll);
    ASSERT_NE(src, nullptr);
    SetNames(q_.get(), fs.c_str(), row.hl, row.ll);
    EXPECT_EQ(PrepareForSnapshotRest(req, src, *q_, ctl, row.flag), 0);
    EXPECT_EQ((req->restFlags & RS_FLAG_PARTIAL_SNAPSHOT) != 0, row.partial);
    // No snapshot provider here: the description is the full name alone.
    std::string full = fs + row.hl + row.ll;
    for (size_t i; (i = full.find("//")) != std::string::npos;) full.erase(i, 1);
    ASSERT_NE(req->description, nullptr);
    EXPECT_EQ(std::string(req->description), full);
    fmDeleteFileSpec(src);
    delete_RestoreSpec(req);
  }
  // A description of its own stays.
  RestoreSpec_t* req = new_RestoreSpec(-1);
  ASSERT_NE(req, nullptr);
  char mine[] = "mine";
  req->description = mine;
  fileSpec_t* src = fmNewFileSpec(fs.c_str(), "", "/*");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(PrepareForSnapshotRest(req, src, *q_, ctl, 1), 0);
  EXPECT_STREQ(req->description, "mine");
  req->description = nullptr;
  fmDeleteFileSpec(src);
  delete_RestoreSpec(req);
}

// A NAS restore hands the plug-in the object information as its whole fixed field: the
// request's bytes and zeros after them, length 255, whatever the request's length or
// what the object held before; a longer information is cut to the field.
TEST(NasRestore, TheObjectInformationGoesAsItsWholeFixedField) {
  struct Row {
    const char* name;
    unsigned restoreType;
    std::string info;
  } rows[] = {
      {"image", 20, "abc"},
      {"file of an image", 22, "abc"},
      {"no information", 20, ""},
      {"longer than the field", 20, std::string(300, 'x') + "tail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto q = std::make_unique<diRestoreReq>();
    q->restoreType = static_cast<uint8_t>(row.restoreType);
    SetNames(q.get(), "/vol1", "/docs", "/a.txt");
    q->versId = 77;
    memcpy(q->objInfo, row.info.data(), row.info.size());
    q->objInfoLen = static_cast<unsigned>(row.info.size());
    auto nas = std::make_unique<nasObject_t>();
    nas->selectedImage.objInfoLen = 9;
    memset(nas->selectedImage.objInfo, 0xEE, sizeof nas->selectedImage.objInfo);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    req->operationObject = nas.get();
    EXPECT_EQ(PrepareForNasRestore(nullptr, *q, req), 0);
    const piNasGetQueryRespOut& img = nas->selectedImage;
    EXPECT_EQ(img.objInfoLen, 255u);
    std::string want = row.info.substr(0, 255);
    want.resize(255, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.objInfo), sizeof img.objInfo), want);
    EXPECT_EQ(piNasGet64(img.objId), 77u);
    EXPECT_EQ(req->operationObject, nas.get());
    delete_RestoreSpec(req);
  }
}

// The staging root below the test's folder for the restore's thread.
class DirectoryDatabase : public RestoreOps {
 protected:
  void SetUp() override {
    RestoreOps::SetUp();
    saved_ = optionsP;
    snprintf(node_.opts.stagingDirectory, sizeof node_.opts.stagingDirectory, "%s", staging_.path().c_str());
    optionsP = &node_.opts;
    ASSERT_EQ(optGetThreadOptionP(), &node_.opts);
    dateSetMinusInfinite(&anyTime_);
  }
  void TearDown() override {
    optionsP = saved_;
    RestoreOps::TearDown();
  }
  // The folder the restore of (session, instance) uses.
  std::string Folder(const char* sub) {
    char* path = nullptr;
    EXPECT_EQ(baGetStagingDirectory(sub, 0, &path, 0), 0);
    std::string p = path ? path : "";
    if (path) zorFree(path, __FILE__, __LINE__);
    return p;
  }
  TestTempDir staging_{"ntdsstage"};
  clientOptions* saved_ = nullptr;
  nfDate anyTime_{};
};

TEST_F(DirectoryDatabase, DirectoryDatabaseRestoreIsSkippedWhenTheFileIsThere) {
  const std::string folder = Folder("NTDS/7_1");
  ASSERT_FALSE(folder.empty());
  const std::string db = folder + "/ntds.dit";
  std::ofstream(db) << "kept";
  fileSpec_t* source = fmNewFileSpec("/nosuchfs", "/db", "/*");
  ASSERT_NE(source, nullptr);
  char path[4096] = "junk";
  EXPECT_EQ(diRestoreNTDSDatabase(server_.get(), &gui_, source, path, sizeof path, 1, 0, anyTime_, 7, 1), 0);
  EXPECT_EQ(std::string(path), db);
  EXPECT_EQ(testReadFile(db), "kept");
  // The path does not fit a small buffer: said so, never cut.
  char small[8] = "junk";
  EXPECT_EQ(diRestoreNTDSDatabase(server_.get(), &gui_, source, small, sizeof small, 1, 0, anyTime_, 7, 1), 128);
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(gui_.sent.empty());
  fmDeleteFileSpec(source);
}

TEST_F(DirectoryDatabase, DirectoryDatabaseRestoreOfNothingStoredFailsAndLeavesNoFile) {
  fileSpec_t* source = fmNewFileSpec("/nosuchfs", "/db", "/*");
  ASSERT_NE(source, nullptr);
  char path[4096] = "junk";
  const int rc = diRestoreNTDSDatabase(server_.get(), &gui_, source, path, sizeof path, 1, 0, anyTime_, 8, 2);
  EXPECT_NE(rc, 0);
  const std::string db = Folder("NTDS/8_2") + "/ntds.dit";
  EXPECT_EQ(std::string(path), db);
  struct stat st {};
  EXPECT_NE(stat(db.c_str(), &st), 0);
  fmDeleteFileSpec(source);
}

TEST_F(DirectoryDatabase, DirectoryDatabaseRestoreLeavesARunningRestoreAlone) {
  PrivDiRestData_t* priv = Begin();
  ASSERT_NE(priv, nullptr);
  ZccRestoreController* running = diRestController(priv);
  fileSpec_t* source = fmNewFileSpec("/nosuchfs", "/db", "/*");
  ASSERT_NE(source, nullptr);
  EXPECT_NE(diRestoreNTDSDatabase(server_.get(), &gui_, source, nullptr, 0, 1, 0, anyTime_, 9, 3), 0);
  int rc = -1;
  // The connection's restore is still the thread's running one, with its controller.
  EXPECT_EQ(ReInitialize(server_.get(), &gui_, server_.get(), *q_, func_Restore, &rc), priv);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(running, nullptr);
  fmDeleteFileSpec(source);
}

TEST(DirectoryDatabaseRestore, WithoutASessionOrASourceNothingIsDone) {
  fakegui::FakeGui gui;
  nfDate t{};
  char path[64] = "junk";
  EXPECT_EQ(diRestoreNTDSDatabase(nullptr, &gui, nullptr, path, sizeof path, 0, 0, t, 1, 1), 109);
  EXPECT_STREQ(path, "");
}

}  // namespace
