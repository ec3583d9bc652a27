// The image plug-in as the client programs meet it: loaded through the plug-in loader
// from a plug-in folder, given host services that record what it asks of them, and run
// against the stand-in server through the API library.  A file of kVolumeBytes stands for the
// volume: it is backed up, listed, restored with verification into a new file and
// compared byte for byte.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/zorapi.h"
#include "common/ut/piimage.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"
#include "zorc_proc.h"

// The volume most tests back up: smaller under the sanitizers, whose runs are several
// times slower per byte.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr size_t kVolumeBytes = 16u << 20;
#else
constexpr size_t kVolumeBytes = 64u << 20;
#endif

namespace {

using zorctest::Server;

// Host services that record the catalogue messages asked for.
class RecordingUtil : public ClientUtil {
 public:
  int suNlsprintf(char** out, unsigned msgNum, ...) override {
    va_list ap;
    va_start(ap, msgNum);
    const char* insert = va_arg(ap, const char*);
    va_end(ap);
    std::string text = "MSG " + std::to_string(msgNum) + " " + (insert ? insert : "");
    {
      std::lock_guard<std::mutex> l(mu);
      messages.push_back(static_cast<int>(msgNum));
    }
    if (out && *out) std::strcpy(*out, text.c_str());
    return static_cast<int>(text.size());
  }
  int suLogMsg(const char* text) override {
    std::lock_guard<std::mutex> l(mu);
    logged.push_back(text ? text : "");
    return 0;
  }
  bool saw(int msg) {
    std::lock_guard<std::mutex> l(mu);
    for (int m : messages)
      if (m == msg) return true;
    return false;
  }
  std::mutex mu;
  std::vector<int> messages;
  std::vector<std::string> logged;
};

struct Recorded {
  std::mutex mu;
  std::vector<uint32_t> kinds;
  std::vector<uint32_t> handles, styles;  // of each callback, in order
  std::vector<int16_t> msgNums;
  uint64_t progressBytes = 0;
  std::atomic<int> delayMs{0};
  std::atomic<bool> abortOnProgress{false};
  void clear() {
    std::lock_guard<std::mutex> l(mu);
    kinds.clear();
    handles.clear();
    styles.clear();
    msgNums.clear();
    progressBytes = 0;
  }
  int count(uint32_t kind) {
    std::lock_guard<std::mutex> l(mu);
    int n = 0;
    for (uint32_t k : kinds) n += k == kind;
    return n;
  }
  bool sawMsg(int16_t m) {
    std::lock_guard<std::mutex> l(mu);
    for (int16_t x : msgNums)
      if (x == m) return true;
    return false;
  }
};
Recorded gSeen;

void recordCallback(piImgCallBackIn* in, piImgCallBackOut* out) {
  {
    std::lock_guard<std::mutex> l(gSeen.mu);
    gSeen.kinds.push_back(in->kind);
    gSeen.handles.push_back(in->imgHandle);
    gSeen.styles.push_back(in->cbStyle);
    gSeen.msgNums.push_back(in->msgNum);
    if (in->kind == cbMsg_Progress) gSeen.progressBytes += in->byteCount;
  }
  if (int d = gSeen.delayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
  out->structVersion = 1;
  out->abort = gSeen.abortOnProgress.load() && in->kind == cbMsg_Progress && in->byteCount > 46 ? 1 : 0;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class ImagePluginHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "funcbits = 6 10 15 16 18 19 21 23 26 29\n" + serverExtra());
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = tmp_.file("inst");
    std::filesystem::create_directories(inst_ + "/EN_US");
    std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", inst_ + "/EN_US/zorclientV3.cat");
    std::ofstream(inst_ + "/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                      << "   TCPPORT " << srv_->port() << "\n   NODENAME NODE1\n"
                                      << "   PASSWORDACCESS PROMPT\n   ERRORLOGNAME " << inst_ << "/zorerror.log\n";
    std::ofstream(inst_ + "/zor.opt") << "SERVERNAME STANDIN\nTRACEFILE " << inst_ << "/trace.txt\nTRACEFLAGS API APPL\n";
    const std::string plugins = inst_ + "/plugins";
    std::filesystem::create_directory(plugins);
    std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, plugins + "/libPiImage");
    chmod((plugins + "/libPiImage").c_str(), 0755);
    setenv("ZOR_DIR", inst_.c_str(), 1);
    setenv("ZOR_CONFIG", (inst_ + "/zor.opt").c_str(), 1);
    psSetPluginDir(plugins.c_str());
    piInitGlobalPluginTable(nullptr);
    uint16_t handle = 0;
    ASSERT_NE(piGetPluginEntries(getPiGlobalTableHandle(), 0, PI_TYPE_IMAGE, &handle), 0);
    piImgInitIn_t init{};
    init.structVersion = 1;
    init.piVersion[0] = 7;
    init.piVersion[1] = 1;
    init.piVersion[2] = 1;
    std::snprintf(init.zorDir, sizeof init.zorDir, "%s", inst_.c_str());
    std::snprintf(init.zorConfig, sizeof init.zorConfig, "%s/zor.opt", inst_.c_str());
    std::snprintf(init.zorLog, sizeof init.zorLog, "%s", inst_.c_str());
    std::snprintf(init.errorLogName, sizeof init.errorLogName, "%s/zorerror.log", inst_.c_str());
    init.clientUtil = static_cast<SharedUtil*>(&util_);
    piImgInitOut_t initOut{};
    int rc = -1;
    obj_ = new_PiObj(getPiGlobalTableHandle(), handle, reinterpret_cast<piInitIn_t*>(&init),
                     reinterpret_cast<piInitOut_t*>(&initOut), &rc);
    ASSERT_NE(obj_, nullptr) << rc;
    ASSERT_EQ(std::string(obj_->info.pluginName), "PIIMAGE");
    open_ = reinterpret_cast<piImgOpenFn>(obj_->functions.slot[PI_IMG_SLOT_OPEN]);
    close_ = reinterpret_cast<piImgCloseFn>(obj_->functions.slot[PI_IMG_SLOT_CLOSE]);
    send_ = reinterpret_cast<piImgSendFn>(obj_->functions.slot[PI_IMG_SLOT_SEND]);
    get_ = reinterpret_cast<piImgGetFn>(obj_->functions.slot[PI_IMG_SLOT_GET]);
    begin_ = reinterpret_cast<piImgBeginQueryFn>(obj_->functions.slot[PI_IMG_SLOT_BEGIN_QUERY]);
    resp_ = reinterpret_cast<piImgGetQueryRespFn>(obj_->functions.slot[PI_IMG_SLOT_GET_QUERY_RESP]);
    end_ = reinterpret_cast<piImgEndQueryFn>(obj_->functions.slot[PI_IMG_SLOT_END_QUERY]);
    terminate_ = reinterpret_cast<void (*)()>(obj_->functions.slot[PI_IMG_SLOT_TERMINATE]);
    ASSERT_TRUE(open_ && close_ && send_ && get_ && begin_ && resp_ && end_ && terminate_);
    volume_ = tmp_.file("vol");
    makeVolume(volume_, volumeSize());
    registerFileSpace(volume_);
    gSeen.clear();
    gSeen.abortOnProgress = false;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::string trace = readFile(inst_ + "/trace.txt");
      if (trace.size() > 6000) trace = trace.substr(trace.size() - 6000);
      std::cerr << "stand-in log:\n" << srv_->log() << "\ntrace:\n" << trace << "\n";
    }
    unsetenv("ZOR_IMAGE_STATUS");
    if (obj_ && !terminated_) terminate_();
    if (obj_) destroy_PiObj(obj_);
    // A thread parked inside the plug-in stays there: the library stays loaded for it.
    if (parked_) return;
    piGlobalTerminate();
    psSetPluginDir(nullptr);
  }
  virtual std::string serverExtra() { return ""; }
  virtual size_t volumeSize() { return kVolumeBytes; }

  static void makeVolume(const std::string& path, size_t size) {
    std::mt19937_64 rng(0x1A2B3C4D);
    std::ofstream f(path, std::ios::binary);
    std::vector<uint64_t> block(8192);
    for (size_t done = 0; done < size; done += block.size() * 8) {
      for (auto& w : block) w = rng();
      size_t n = std::min(block.size() * 8, size - done);
      f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
  }
  // The file space of the volume, registered as the host does before an image backup.
  void registerFileSpace(const std::string& fs) {
    uint32_t h = 0;
    kvtApiVersionEx ver{};
    ver.stVersion = kvtApiVersionExVersion;
    kvtQueryApiVersionEx(&ver);
    kvtInitExIn_t in{};
    kvtInitExOut_t out{};
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.nodeName = const_cast<char*>("NODE1");
    in.password = const_cast<char*>("secret1");
    in.applType = const_cast<char*>(PI_IMG_APPTYPE);
    in.options = const_cast<char*>("");
    out.stVersion = 3;
    ASSERT_EQ(kvtInitEx(&h, &in, &out), 0);
    kvtRegFSData reg{};
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = const_cast<char*>(fs.c_str());
    reg.fsType = const_cast<char*>("RAW");
    int16_t rc = kvtRegisterFS(h, &reg);
    EXPECT_TRUE(rc == 0 || rc == 2062) << rc;
    kvtTerminate(h);
  }
  uint32_t openHandle(int groupLeader = 1) {
    piImgOpenIn_t in{};
    piImgOpenOut_t out{};
    in.structVersion = 1;
    std::strcpy(in.nodeName, "NODE1");
    std::strcpy(in.ownerPassword, "secret1");
    std::strcpy(in.appType, PI_IMG_APPTYPE);
    in.groupLeaderFlag = groupLeader;
    int16_t rc = open_(&in, &out);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? out.handle : 0;
  }
  void closeHandle(uint32_t h) {
    piImgHandleIn_t in{1, h};
    piImgShortOut_t out{};
    EXPECT_EQ(close_(&in, &out), 0);
  }
  // kept: the request as the plug-in left it, when asked for.
  int16_t backup(uint32_t h, int disableDedup = 1, piImgSendIn* kept = nullptr, uint32_t cbStyle = 0) {
    auto in = std::make_unique<piImgSendIn>();
    std::memset(in.get(), 0, sizeof *in);
    piImgSendOut out{};
    in->structVersion = 5;
    in->handle = h;
    std::snprintf(in->fsName, sizeof in->fsName, "%s", volume_.c_str());
    in->objKind = 6;
    in->rawFlag = 1;
    in->readSize = 262144;
    in->progressInterval = 1;
    in->snapProvider = PI_SNAP_PROVIDER_NONE;
    in->isStatic = 1;
    in->imageGapSize = 32;
    in->bUseCondition = 1;
    in->bDisableDeduplication = disableDedup;
    in->imgP = this;
    in->cbStyle = cbStyle;
    const int16_t rc = send_(in.get(), &out, recordCallback);
    if (kept) *kept = *in;
    return rc;
  }
  // The responses of a type-1 query for the volume.
  std::vector<piImgGetQueryRespOut> query(uint32_t h) {
    std::vector<piImgGetQueryRespOut> list;
    auto in = std::make_unique<piImgBeginQueryIn_t>();
    std::memset(in.get(), 0, sizeof *in);
    in->structVersion = 3;
    in->handle = h;
    in->queryType = 1;
    std::snprintf(in->fsName, sizeof in->fsName, "%s", volume_.c_str());
    in->objKind = 6;
    in->objState = 0xFF;
    in->pitDate.year = 0;
    piImgShortOut_t out{};
    EXPECT_EQ(begin_(in.get(), &out), 0);
    piImgHandleIn_t r{1, h};
    for (;;) {
      auto resp = std::make_unique<piImgGetQueryRespOut>();
      int16_t rc = resp_(&r, resp.get());
      if (rc != PI_IMG_RC_MORE) {
        // The server answers a query without a match with 2.
        EXPECT_TRUE(rc == PI_IMG_RC_NO_MORE || (rc == 2 && list.empty())) << rc;
        break;
      }
      list.push_back(*resp);
    }
    EXPECT_EQ(end_(&r, &out), 0);
    return list;
  }
  int16_t restore(uint32_t h, const piImgGetQueryRespOut& img, const std::string& file, int verify) {
    auto in = std::make_unique<piImgGetIn>();
    std::memset(in.get(), 0, sizeof *in);
    piImgGetOut out{};
    in->structVersion = 4;
    in->handle = h;
    std::snprintf(in->srcFsName, sizeof in->srcFsName, "%s", volume_.c_str());
    in->dstFullName = file.c_str();
    in->objIdHi = img.objIdHi;
    in->objIdLo = img.objIdLo;
    std::memcpy(in->objInfo, img.objInfo, img.objInfoLen);
    in->objInfoLen = img.objInfoLen;
    in->cbStyle = 1;
    in->progressInterval = 1;
    in->imgP = this;
    in->writeSize = 262144;
    in->respValue = img.respValue;
    in->verifyImage = verify;
    return get_(in.get(), &out, recordCallback);
  }
  // Rows of the stand-in's inventory, each column as text.
  std::vector<std::vector<std::string>> inventory(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    std::string path = tmp_.file("srv") + "/data/inventory.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "no inventory at " << path;
      sqlite3_close(db);
      return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* t = sqlite3_column_text(st, i);
          row.push_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        rows.push_back(row);
      }
    } else {
      ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  TestTempDir tmp_{"piimage"};
  std::unique_ptr<Server> srv_;
  std::string inst_, volume_;
  RecordingUtil util_;
  Plugin_t* obj_ = nullptr;
  bool terminated_ = false;
  bool parked_ = false;
  piImgOpenFn open_ = nullptr;
  piImgCloseFn close_ = nullptr;
  piImgSendFn send_ = nullptr;
  piImgGetFn get_ = nullptr;
  piImgBeginQueryFn begin_ = nullptr;
  piImgGetQueryRespFn resp_ = nullptr;
  piImgEndQueryFn end_ = nullptr;
  void (*terminate_)() = nullptr;
};

TEST_F(ImagePluginHarness, BackupListsAndRestoresTheVolumeByteForByte) {
  uint32_t h = openHandle();
  ASSERT_NE(h, 0u);
  ASSERT_EQ(backup(h), 0);
  EXPECT_EQ(gSeen.count(cbMsg_ObjectStart), 1);
  EXPECT_GE(gSeen.count(cbMsg_ProgressBytes), 1);
  EXPECT_GE(gSeen.count(cbMsg_Statistics), 2);
  EXPECT_TRUE(gSeen.sawMsg(1012));  // a static backup
  auto list = query(h);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::string(list[0].fsName), volume_);
  EXPECT_EQ(std::string(list[0].hlName), "/KVTImage-SUN");
  EXPECT_EQ(std::string(list[0].llName), "/FULL");
  EXPECT_EQ(list[0].objInfoLen, 93);
  EXPECT_EQ((static_cast<uint64_t>(list[0].volumeSizeHi) << 32) | list[0].volumeSizeLo, kVolumeBytes);
  EXPECT_EQ(std::string(list[0].fsTypeName), "RAW");
  EXPECT_NE(list[0].respValue, 0u);  // the group layout
  gSeen.clear();
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restore(h, list[0], copy, 1), 0);
  EXPECT_EQ(gSeen.count(cbMsg_ObjectStart), 1);
  EXPECT_TRUE(readFile(copy) == readFile(volume_));
  closeHandle(h);
}

// Every callback of a backup, messages included, carries the image handle and the
// request's callback style.
TEST_F(ImagePluginHarness, EveryCallbackCarriesTheHandleAndTheCallbackStyle) {
  uint32_t h = openHandle();
  ASSERT_NE(h, 0u);
  gSeen.clear();
  ASSERT_EQ(backup(h, 1, nullptr, 2), 0);
  std::lock_guard<std::mutex> l(gSeen.mu);
  ASSERT_GE(gSeen.kinds.size(), 4u);
  for (size_t i = 0; i < gSeen.kinds.size(); ++i) {
    EXPECT_EQ(gSeen.handles[i], h) << "callback " << i << " kind " << gSeen.kinds[i];
    EXPECT_EQ(gSeen.styles[i], 2u) << "callback " << i << " kind " << gSeen.kinds[i];
  }
}

// A request without a management class gets the class the server bound, the one the
// stored image carries.
TEST_F(ImagePluginHarness, AnEmptyClassInTheRequestBecomesTheBoundOne) {
  uint32_t h = openHandle();
  ASSERT_NE(h, 0u);
  auto kept = std::make_unique<piImgSendIn>();
  ASSERT_EQ(backup(h, 1, kept.get()), 0);
  auto list = query(h);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_NE(kept->mgmtClass[0], '\0');
  EXPECT_EQ(std::string(kept->mgmtClass), std::string(list[0].mgmtClass));
  closeHandle(h);
}

// The family on the stand-in: leader, extent list and data, named and described as stored.
TEST_F(ImagePluginHarness, TheStandInHoldsTheFamilyWithItsLayout) {
  uint32_t h = openHandle();
  ASSERT_EQ(backup(h), 0);
  closeHandle(h);
  srv_->stop();  // the stand-in holds its inventory locked while it runs
  auto rows = inventory("SELECT objtype, hl, ll, hex(objinfo), content_len FROM objects WHERE state = 1 ORDER BY objtype");
  ASSERT_EQ(rows.size(), 3u) << "leader, extent list and data";
  // The stand-in keeps the names as the verbs carry them and the object information
  // behind the client's attribute block, whose own bytes come first.
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_EQ(rows[0][0], "6");
  EXPECT_EQ(rows[0][1], "/KVTImage-SUN/");
  EXPECT_EQ(rows[0][2], "FULL");
  EXPECT_EQ(rows[1][0], "15");
  EXPECT_EQ(rows[1][2], "VOL_EXTENTS");
  // The extent list: its 30-byte header as the object information, 46 bytes of stream.
  EXPECT_TRUE(endsWith(rows[1][3], "ED010000002E0000000100000200" + std::string(32, '0'))) << rows[1][3];
  EXPECT_EQ(rows[2][0], "16");
  EXPECT_EQ(rows[2][2], "VOL_DATA");
  EXPECT_EQ(std::stoll(rows[2][4]) - std::stoll(rows[1][4]), static_cast<long long>(kVolumeBytes) - 46);
  // The image information: version 4, static, access 0, raw type 0, the size, the year least
  // significant byte first at 19, raw flag 1, then zeros up to the class name.
  const std::string info = rows[2][3].substr(rows[2][3].size() - 186);
  EXPECT_EQ(info.substr(0, 22), "0004010000000000000000");
  char sizeHex[17];
  std::snprintf(sizeHex, sizeof sizeHex, "%016llx", static_cast<unsigned long long>(kVolumeBytes));
  EXPECT_EQ(info.substr(22, 16), sizeHex);
  const int year = std::stoi(info.substr(40, 2) + info.substr(38, 2), nullptr, 16);
  EXPECT_GE(year, 2024);
  EXPECT_EQ(info.substr(52, 2), "01");
  EXPECT_TRUE(endsWith(rows[0][3], info));
}

TEST_F(ImagePluginHarness, StatusNoneGivesNoProgressCallbacks) {
  setenv("ZOR_IMAGE_STATUS", "NONE", 1);
  uint32_t h = openHandle();
  ASSERT_EQ(backup(h), 0);
  EXPECT_EQ(gSeen.count(cbMsg_ProgressBytes), 0);
  // The extent list's own report is no progress of the data stream.
  EXPECT_LE(gSeen.count(cbMsg_Progress), 1);
  closeHandle(h);
}

TEST_F(ImagePluginHarness, TerminateWithABackupRunningParksItsThreadsAndEnds) {
  uint32_t h = openHandle();
  gSeen.delayMs = 300;
  std::atomic<bool> started{false};
  std::thread worker([&] {
    started = true;
    backup(h);
  });
  worker.detach();
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  parked_ = true;
  terminate_();
  terminated_ = true;
  gSeen.delayMs = 0;
  const std::string trace = readFile(inst_ + "/trace.txt");
  EXPECT_NE(trace.find("checkTerminate: Waiting to be killed"), std::string::npos);
  EXPECT_EQ(trace.find("termination incomplete"), std::string::npos);
  EXPECT_EQ(trace.find("Can't bring image thread"), std::string::npos);
}

TEST_F(ImagePluginHarness, EntryPointsRefuseBadRecords) {
  struct Row {
    const char* name;
    uint16_t version;
    uint32_t handle;
    int16_t rc;
  };
  const Row rows[] = {{"version_too_high", 2, 1, 4105}, {"handle_zero", 1, 0, 4106}, {"unknown_handle", 1, 77, 4106}};
  for (const Row& r : rows) {
    piImgHandleIn_t in{r.version, r.handle};
    piImgShortOut_t out{};
    EXPECT_EQ(close_(&in, &out), r.rc) << r.name;
    EXPECT_EQ(end_(&in, &out), r.rc) << r.name;
  }
  uint32_t h = openHandle();
  piImgHandleIn_t in{1, h};
  piImgShortOut_t out{};
  query(h);
  EXPECT_EQ(end_(&in, &out), 4121);
  auto resp = std::make_unique<piImgGetQueryRespOut>();
  EXPECT_EQ(resp_(&in, resp.get()), 4120);
  auto send = std::make_unique<piImgSendIn>();
  std::memset(send.get(), 0, sizeof *send);
  send->structVersion = 6;
  send->handle = h;
  piImgSendOut sout{};
  EXPECT_EQ(send_(send.get(), &sout, recordCallback), 4105);
  closeHandle(h);
}

// The stand-in refuses the data object's commit once: the object is sent again.
class ImagePluginRetry : public ImagePluginHarness {
  std::string serverExtra() override { return "fault txn_abort 4 verb=0x13 after_bytes=1000000 times=1\n"; }
};

TEST_F(ImagePluginRetry, ASecondAttemptSendsTheObjectAgain) {
  uint32_t h = openHandle();
  ASSERT_EQ(backup(h), 0);
  EXPECT_TRUE(gSeen.sawMsg(1424));
  auto list = query(h);
  ASSERT_EQ(list.size(), 1u);
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restore(h, list[0], copy, 0), 0);
  EXPECT_TRUE(readFile(copy) == readFile(volume_));
  closeHandle(h);
}

// The stand-in refuses both commits of the data object: the backup fails after its retry.
class ImagePluginRetryExhausted : public ImagePluginHarness {
  std::string serverExtra() override { return "fault txn_abort 4 verb=0x13 after_bytes=1000000 times=2\n"; }
};

// A code that may be retried gets its retry (1424) and, when the retry fails too, is the
// backup's result: 1425 is for a code that may not be retried.
TEST_F(ImagePluginRetryExhausted, TheSecondFailureEndsTheBackupWithItsCode) {
  uint32_t h = openHandle();
  EXPECT_EQ(backup(h), 4);
  EXPECT_TRUE(gSeen.sawMsg(1424));
  EXPECT_FALSE(util_.saw(1425));
  closeHandle(h);
}

// With deduplication on there is no second attempt: the failure is reported as 972, and
// the real code stays in the error log beside it.
TEST_F(ImagePluginRetry, WithDeduplicationTheFailureIs972WithTheRealCodeLogged) {
  uint32_t h = openHandle();
  EXPECT_EQ(backup(h, 0), 972);
  bool logged = false;
  for (const std::string& l : util_.logged) logged = logged || l.find("rc 4 ") != std::string::npos;
  EXPECT_TRUE(logged);
  closeHandle(h);
}

// The local volumes (query type 4): one answer per volume without a file system, then the
// end; a second query starts again at the first volume.
TEST_F(ImagePluginHarness, TheLocalVolumeQueryEndsAndStartsAgain) {
  uint32_t h = openHandle();
  int counts[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    auto in = std::make_unique<piImgBeginQueryIn_t>();
    std::memset(in.get(), 0, sizeof *in);
    in->structVersion = 3;
    in->handle = h;
    in->queryType = 4;
    piImgShortOut_t out{};
    ASSERT_EQ(begin_(in.get(), &out), 0);
    piImgHandleIn_t r{1, h};
    for (int guard = 0; guard < 10000; ++guard) {
      auto resp = std::make_unique<piImgGetQueryRespOut>();
      int16_t rc = resp_(&r, resp.get());
      if (rc == PI_IMG_RC_NO_MORE) break;
      ASSERT_EQ(rc, PI_IMG_RC_MORE);
      EXPECT_EQ(std::string(resp->fsName).rfind("/dev/", 0), 0u) << resp->fsName;
      ++counts[round];
    }
    EXPECT_EQ(end_(&r, &out), 0);
  }
  EXPECT_EQ(counts[0], counts[1]);
  closeHandle(h);
}

// The active-backup query (type 2) answers with the image's volume size and its backup
// date, and ends; it is not refused for want of a response record.
TEST_F(ImagePluginHarness, TheActiveBackupQueryAnswersTheImage) {
  uint32_t h = openHandle();
  ASSERT_NE(h, 0u);
  ASSERT_EQ(backup(h), 0);
  auto in = std::make_unique<piImgBeginQueryIn_t>();
  std::memset(in.get(), 0, sizeof *in);
  in->structVersion = 3;
  in->handle = h;
  in->queryType = 2;
  std::snprintf(in->fsName, sizeof in->fsName, "%s", volume_.c_str());
  in->objKind = 6;
  piImgShortOut_t out{};
  ASSERT_EQ(begin_(in.get(), &out), 0);
  piImgHandleIn_t r{1, h};
  std::vector<piImgGetQueryRespOut> list;
  int16_t rc = 0;
  for (int guard = 0; guard < 100; ++guard) {
    auto resp = std::make_unique<piImgGetQueryRespOut>();
    std::memset(resp.get(), 0, sizeof *resp);
    rc = resp_(&r, resp.get());
    if (rc != PI_IMG_RC_MORE) break;
    list.push_back(*resp);
  }
  EXPECT_EQ(rc, PI_IMG_RC_NO_MORE);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].handle, h);
  EXPECT_EQ(list[0].queryType, 2);
  EXPECT_EQ((static_cast<uint64_t>(list[0].volumeSizeHi) << 32) | list[0].volumeSizeLo, kVolumeBytes);
  dsDate_t when{};
  std::memcpy(&when, list[0].activeDates, sizeof when);
  EXPECT_GE(when.year, 2000) << "the backup date";
  EXPECT_EQ(end_(&r, &out), 0);
  closeHandle(h);
}

// The archive kind (0) starts with an archive query record: the library's own answer for
// an image object (never archived: 2010) comes back, not a refusal of the record.  The
// refused query stays the handle's: the fetch and the end get the library's own answer
// (a call out of sequence), not the plug-in's 4120 and 4121.
TEST_F(ImagePluginHarness, TheArchiveKindGetsTheLibrarysAnswerAndItsQueryStays) {
  uint32_t h = openHandle();
  ASSERT_NE(h, 0u);
  auto in = std::make_unique<piImgBeginQueryIn_t>();
  std::memset(in.get(), 0, sizeof *in);
  in->structVersion = 3;
  in->handle = h;
  in->queryType = 0;
  std::snprintf(in->fsName, sizeof in->fsName, "%s", volume_.c_str());
  in->objKind = 6;
  piImgShortOut_t out{};
  EXPECT_EQ(begin_(in.get(), &out), 2010);
  piImgHandleIn_t r{1, h};
  auto resp = std::make_unique<piImgGetQueryRespOut>();
  EXPECT_EQ(resp_(&r, resp.get()), 2041);
  EXPECT_EQ(end_(&r, &out), 2041);
  closeHandle(h);
}

// Records from the host with texts that fill their fields, and image information the
// server answers too short: clear codes, nothing read past a field.
TEST_F(ImagePluginHarness, UnterminatedTextsAndShortInformationAreRefusedCleanly) {
  piImgOpenIn_t in{};
  piImgOpenOut_t out{};
  in.structVersion = 1;
  std::memset(in.nodeName, 'N', sizeof in.nodeName);
  std::memset(in.options, 'o', sizeof in.options);
  std::memset(in.appType, 'A', sizeof in.appType);
  EXPECT_NE(open_(&in, &out), 0);  // a node name of 65 characters is no node of the server
  uint32_t h = openHandle();
  ASSERT_NE(h, 0u);
  piImgGetQueryRespOut img{};
  img.objInfoLen = 10;
  img.respValue = 1;
  EXPECT_EQ(restore(h, img, tmp_.file("never"), 0), 4103);
  EXPECT_NE(access(tmp_.file("never").c_str(), F_OK), 0);
  auto send = std::make_unique<piImgSendIn>();
  std::memset(send.get(), 'x', sizeof *send);
  send->structVersion = 5;
  send->handle = h;
  send->readSize = 4096;
  send->remountAttempts = 0;
  send->snapProvider = PI_SNAP_PROVIDER_NONE;
  piImgSendOut sout{};
  EXPECT_NE(send_(send.get(), &sout, recordCallback), 0);  // a volume named by 1,025 x's is none
  closeHandle(h);
}

// Initialisation: a second call does nothing; a caller asking for a later library than
// this one is refused.
TEST_F(ImagePluginHarness, InitialisationHappensOnceAndChecksTheVersion) {
  auto init = reinterpret_cast<piImgInitFn>(obj_->functions.slot[PI_IMG_SLOT_INIT]);
  piImgInitIn_t in{};
  piImgInitOut_t out{};
  in.structVersion = 1;
  in.piVersion[0] = 7;
  in.piVersion[1] = 1;
  in.piVersion[2] = 2;
  EXPECT_EQ(init(&in, &out), 0);  // already initialised: not set up again
  in.structVersion = 2;
  EXPECT_EQ(init(&in, &out), 4105);
  EXPECT_EQ(out.structVersion, 1);
  terminate_();
  terminated_ = true;
  in.structVersion = 1;
  EXPECT_EQ(init(&in, &out), 4104);
  in.piVersion[2] = 1;
  std::snprintf(in.zorDir, sizeof in.zorDir, "%s", inst_.c_str());
  std::snprintf(in.zorConfig, sizeof in.zorConfig, "%s/zor.opt", inst_.c_str());
  EXPECT_EQ(init(&in, &out), 0);
  EXPECT_EQ(out.piVersion[0], 7);
  EXPECT_EQ(out.piVersion[2], 1);
  terminate_();
}

// Volumes of exactly one buffer and of a few buffers and a remainder come back whole.
class ImagePluginVolumeSizes : public ImagePluginHarness, public testing::WithParamInterface<size_t> {
  size_t volumeSize() override { return GetParam(); }
};

TEST_P(ImagePluginVolumeSizes, ComeBackByteForByte) {
  uint32_t h = openHandle();
  ASSERT_EQ(backup(h), 0);
  auto list = query(h);
  ASSERT_EQ(list.size(), 1u);
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restore(h, list[0], copy, 1), 0);
  EXPECT_TRUE(readFile(copy) == readFile(volume_));
  closeHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImagePluginVolumeSizes, testing::Values(262144, 3 * 262144 + 1000, 512),
                         [](const testing::TestParamInfo<size_t>& i) { return "bytes_" + std::to_string(i.param); });

// The host answers a progress callback with stop: the object ends with 101 and is not
// sent again.
class ImagePluginLargeVolume : public ImagePluginHarness {
  size_t volumeSize() override { return 512u << 20; }
};

TEST_F(ImagePluginLargeVolume, AStopAnswerEndsTheBackupWith101WithoutASecondAttempt) {
  uint32_t h = openHandle();
  gSeen.abortOnProgress = true;
  const int rc = backup(h);
  if (rc == 0 && gSeen.count(cbMsg_Progress) <= 1) {
    // Only the closing report came: the whole volume went within the plug-in's one-second
    // progress interval, so no report could be answered with stop.
    closeHandle(h);
    GTEST_SKIP() << "the backup ended within one progress interval";
  }
  EXPECT_EQ(rc, 101);
  EXPECT_EQ(gSeen.count(cbMsg_ObjectStart), 1);
  EXPECT_FALSE(gSeen.sawMsg(1424));
  gSeen.abortOnProgress = false;
  EXPECT_TRUE(query(h).empty());  // the group never closed
  closeHandle(h);
}

// A restore slowed by the server, stopped by the host at its first progress report.
class ImagePluginSlowRestore : public ImagePluginHarness {
  std::string serverExtra() override { return "fault throughput_cap 8000000\n"; }
};

TEST_F(ImagePluginSlowRestore, AStopAnswerEndsTheRestoreWith101) {
  uint32_t h = openHandle();
  ASSERT_EQ(backup(h), 0);
  auto list = query(h);
  ASSERT_EQ(list.size(), 1u);
  gSeen.abortOnProgress = true;
  EXPECT_EQ(restore(h, list[0], tmp_.file("copy"), 0), 101);
  closeHandle(h);
}

// A restore whose server leaves data out never reports success.
class ImagePluginShortStream : public ImagePluginHarness {
  std::string serverExtra() override { return "fault endobj_code 5\n"; }
};

TEST_F(ImagePluginShortStream, AStreamShorterThanItsImageFailsTheRestore) {
  uint32_t h = openHandle();
  ASSERT_EQ(backup(h), 0);
  auto list = query(h);
  ASSERT_EQ(list.size(), 1u);
  int16_t rc = restore(h, list[0], tmp_.file("copy"), 0);
  EXPECT_NE(rc, 0);
  closeHandle(h);
}

// The disks of the machine: this platform's disk mapper knows none.
TEST_F(ImagePluginHarness, TheDiskQueryAnswersNotSupported) {
  auto queryDisk = reinterpret_cast<int16_t (*)(void*, void*)>(obj_->functions.slot[PI_IMG_SLOT_QUERY_DISK]);
  ASSERT_NE(queryDisk, nullptr);
  struct In {
    uint16_t structVersion;
    uint32_t handle;
    void* cursor;
    void* head;
    char entityName[1025];
  } in{};
  struct Out {
    uint16_t structVersion;
    void* next;
    void* head;
  } out{};
  in.structVersion = 2;
  EXPECT_EQ(queryDisk(&in, &out), 4105);
  in.structVersion = 1;
  EXPECT_EQ(queryDisk(&in, &out), 4136);
  EXPECT_EQ(out.structVersion, 1);
  EXPECT_EQ(out.head, nullptr);
}

}  // namespace
