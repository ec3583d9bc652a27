// The image backup request against the stand-in (the file space registered there) and
// the contract plug-in: the status callbacks of a sent, failed, retried and refused
// volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/plugin/image.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/optstore.h"
#include "common/ut/svc/plugin.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

std::vector<int>* gCodes = nullptr;
std::vector<int> gRcs;
// The object-record field (the sent-bytes field) as each callback saw it.
std::vector<uint64_t> gRecords;
int recordCode(int code, TxnBlock* t, void*) {
  if (gCodes) gCodes->push_back(code);
  gRcs.push_back(t ? t->objRc : 0);
  gRecords.push_back(t ? t->bytesSent : 0);
  return 0;
}

class ImageSend : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::InstallSessionLayer();
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start("funcbits = 6 10 15 16 18 19 21 23 26 29\n", STANDIN_BIN)) << node_.Log();
    sess_ = node_.SignOn();
    ASSERT_TRUE(sess_) << node_.Log();
    plugins_ = tmp_.file("plugins");
    store_ = tmp_.file("store");
    std::filesystem::create_directory(plugins_);
    std::filesystem::create_directory(store_);
    std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, plugins_ + "/libPiImage");
    chmod((plugins_ + "/libPiImage").c_str(), 0755);
    setenv("ZOR_TEST_IMAGE_STORE", store_.c_str(), 1);
    psSetPluginDir(plugins_.c_str());
    piInitGlobalPluginTable(nullptr);
    gCodes = &codes_;
    gRcs.clear();
  }
  void TearDown() override {
    gCodes = nullptr;
    if (obj_) delete_ImageObject(obj_);
    if (src_) fmDeleteFileSpec(src_);
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    unsetenv("ZOR_TEST_IMAGE_STORE");
    if (sess_) sess_->sessClose();
  }
  // An object for the local file system that holds the test's folder.
  void prepare(const std::string& volume) {
    int rc = -5;
    obj_ = new_ImageObject(sess_.get(), &rc, 0, nullptr, 0);
    ASSERT_NE(obj_, nullptr) << rc << node_.Log();
    src_ = fmNewFileSpec(volume.c_str(), "", "");
    obj_->srcSpec = src_;
    obj_->txnBlock = &txn_;
    obj_->txnFileSpec = src_;
    obj_->txnObject = &request_;
    obj_->backupCallback = recordCode;
  }
  // The first local file system of the client table.
  std::string localVolume() {
    corrCTable_t* t = new_CorrCTable();
    std::string name;
    if (t && t->ctGetTable(1) == 0) {
      for (_CorrCInfo* e = t->ctGetNextItem(nullptr, CT_KIND_LOCAL); e; e = t->ctGetNextItem(e, CT_KIND_LOCAL)) {
        if (isFSSupportedForImgOp(e->basicType) && e->fsName) {
          name = e->fsName;
          break;
        }
      }
    }
    if (t) delete_CorrCTable(t);
    return name;
  }
  void control(const std::string& text) { std::ofstream(store_ + "/control") << text; }

  standintest::StandinNode node_{"imgsend"};
  std::unique_ptr<SessionObject> sess_;
  TestTempDir tmp_{"imgsend"};
  std::string plugins_, store_;
  imageObject_t* obj_ = nullptr;
  fileSpec_t* src_ = nullptr;
  TxnBlock txn_{};
  int request_ = 0;
  std::vector<int> codes_;
};

TEST_F(ImageSend, OutcomesReachTheStatusCallback) {
  const std::string volume = localVolume();
  if (volume.empty()) GTEST_SKIP() << "no local file system of an imageable type here";
  ASSERT_NO_FATAL_FAILURE(prepare(volume));
  // 66 and 69 carry the request's object record in the sent-bytes field; 65 sees the
  // counter put back.
  const uint64_t record = reinterpret_cast<uintptr_t>(&request_);
  struct Row {
    const char* name;
    int code;
    int result;
    std::vector<int> codes;
    std::vector<uint64_t> records;
  };
  const Row rows[] = {
      {"sent", 0, 0, {68, 64, 69, 65}, {0, 0, record, 0}},
      {"failed", 157, 157, {68, 64, 66}, {0, 0, record}},
      {"another consumer retries", 41, 41, {68, 64}, {0, 0}},
      {"retry over LAN-free", 143, 143, {68, 64}, {0, 0}},
  };
  for (const Row& r : rows) {
    control("piImgSend " + std::to_string(r.code) + "\n");
    codes_.clear();
    gRecords.clear();
    txn_ = TxnBlock{};
    EXPECT_EQ(imgSelective(obj_), r.result) << r.name << node_.Log();
    EXPECT_EQ(codes_, r.codes) << r.name;
    EXPECT_EQ(gRecords, r.records) << r.name;
    EXPECT_EQ((txn_.state & 8) != 0, r.code == 41) << r.name;
  }
  const std::string log = testReadFile(store_ + "/calls.log");
  EXPECT_NE(log.find("piImgSend version=5 fs=" + volume + " raw=0 static=1 gap=32 provider=13 nodedup=0 read=262144"),
            std::string::npos)
      << log;
}

TEST_F(ImageSend, AVolumeNotAmongTheLocalFileSystemsIsMinusOneWithoutCallbacks) {
  ASSERT_NO_FATAL_FAILURE(prepare("/no/such/volume"));
  // Refused before the plug-in sends anything, and without status callbacks.
  EXPECT_NE(imgSelective(obj_), 0);
  EXPECT_TRUE(codes_.empty());
  EXPECT_EQ(testReadFile(store_ + "/calls.log").find("piImgSend "), std::string::npos);
}

TEST_F(ImageSend, TheRequestsOptionsAreTracedOneLineEach) {
  const std::string volume = localVolume();
  if (volume.empty()) GTEST_SKIP() << "no local file system of an imageable type here";
  ASSERT_NO_FATAL_FAILURE(prepare(volume));
  control("piImgSend 0\n");
  TraceCapture trace(tmp_.file("image.trc"), "IMAGE");
  EXPECT_EQ(imgSelective(obj_), 0) << node_.Log();
  const std::string text = trace.stop();
  const std::string first = "imgSelective(): options for volume " + volume + "\n";
  const char* const lines[] = {
      first.c_str(),
      "imgSelective(): isSnap        =  No\n",
      "imgSelective(): isStatic      =  Yes\n",
      "imgSelective(): preSnap       =  \n",
      "imgSelective(): postSnap      =  \n",
      "imgSelective(): cacheSize     =  ",
      "imgSelective(): cacheLoc      =  ",
      "imgSelective(): FsIdleRetries =  ",
      "imgSelective(): FsIdleWait    =  ",
      "imgSelective(): FsIdleWaitMin =  50 (milliseconds)\n",
      "imgSelective(): FsIdleMinSet  =  Yes\n",
      "imgSelective(): snapshot provider  =  NONE\n",
  };
  size_t at = 0;
  for (const char* l : lines) {
    const size_t found = text.find(l, at);
    EXPECT_NE(found, std::string::npos) << l << "\n" << text;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(ImageSend, DeprecatedStatementValuesAreTracedInTheirOwnWords) {
  clientOptions opts(ctCLBackup);
  struct Row {
    bool location, size, retries, wait;
  };
  const Row rows[] = {{true, true, true, true}, {false, false, false, false}, {true, false, true, false}};
  for (const Row& r : rows) {
    ZccIEOptValFs values(ctCLBackup);
    values.ovSnapshotCacheLocation = r.location;
    values.ovSnapshotCacheSize = r.size;
    values.ovSnapshotFsIdleRetries = r.retries;
    values.ovSnapshotFsIdleWait = r.wait;
    piImgSendIn in{};
    int32_t provider = 0;
    TraceCapture trace(tmp_.file("incl.trc"), "IMAGE");
    EXPECT_EQ(GetInclImageOptions(&in, &values, &opts, 0, &provider), 0);
    const std::string text = trace.stop();
    const std::string expected[] = {
        r.location ? "GetInclImageOptions(): deprecated SNAPSHOTCACHELocation used by INCLUDE.IMAGE\n"
                 : "GetInclImageOptions(): SNAPSHOTCACHELocation not set by include.image\n",
        r.size ? "GetInclImageOptions(): deprecated SNAPSHOTCACHESize used by INCLUDE.IMAGE.\n"
                 : "GetInclImageOptions(): SNAPSHOTCACHESize not set by include.image\n",
        r.retries ? "GetInclImageOptions(): deprecated SNAPSHOTFSIDLERetries used by INCLUDE.IMAGE.\n"
                 : "GetInclImageOptions(): SNAPSHOTFSIDLERetries not set by include.image\n",
        r.wait ? "GetInclImageOptions(): deprecated SNAPSHOTFSIDLEWait used by INCLUDE.IMAGE.\n"
                 : "GetInclImageOptions(): SNAPSHOTFSIDLEWait not set by include.image\n",
    };
    for (const std::string& e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << text;
    EXPECT_EQ(text.find("SNAPSHOTCACHELocation used by INCLUDE.IMAGE."), std::string::npos);
  }
}

}  // namespace
