// The image plug-in's snapshot path with a scripted snapshot plug-in: busy answers
// repeated, "no snapshot" falling back to a static image, an old-block list with no
// extents and one with three, whose old-block index and data are stored as the image's
// OBF objects and put back over the restored volume.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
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
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgentry.h"
#include "plugin/image/common/imgsnap.h"
#include "plugin/image/unx/psvolume.h"
#include "zorc_proc.h"

namespace {

using zorctest::Server;

// The scripted snapshot plug-in: each entry answers from its script, then 0.
struct Script {
  // Codes are used up from the front, one per call; once a list is empty its entry answers 0.
  std::vector<int> initialize, start;
  std::vector<std::string> calls;
  // What snapObf hands out: the 30 header bytes and the paths of the old-block index and data
  // files, which a test with extents must write before its backup.
  uint8_t header[30] = {};
  std::string obi, obd;
};
// The scripted entries are plain functions without an object of their own, so script and call log
// are global; SetUp replaces them before each test.
Script gScript;

// The status the scripted plug-in reports while its snapshot runs, and after its end.
std::atomic<int> gSnapStatusCalls{0};
// Set by snapTerminate and read by snapStatus, which can run on the status thread, hence atomic.
// Once set, the report changes from the scripted status and code to status 2 with code 0.
std::atomic<bool> gSnapTerminated{false};
std::atomic<int32_t> gRunningStatus{0}, gRunningCode{0};
int snapStatus(uint32_t, imgSnapStatus* rec) {
  gSnapStatusCalls.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  rec->status = gSnapTerminated.load() ? 2 : gRunningStatus.load();
  rec->snapRc = gSnapTerminated.load() ? 0 : gRunningCode.load();
  return 0;
}

// With {29, 29} three calls give 29, 29 and 0.
int next(std::vector<int>& codes) {
  if (codes.empty()) return 0;
  int c = codes.front();
  codes.erase(codes.begin());
  return c;
}

// The call is logged and the options are checked on each attempt, repeated ones included; the
// handle is set even when the scripted code is a failure.
int snapInitialize(imgSnapVolEntry*, kvtSnapshotOptions_t* o, int, uint32_t* h, uint32_t) {
  gScript.calls.push_back("initialize");
  EXPECT_EQ(o->version, 2);
  EXPECT_EQ(o->fixed16, 16u);
  *h = 77;
  return next(gScript.initialize);
}
int snapInitializeSet(char*, uint8_t*, int mode, uint32_t* h) {
  // The mode is part of the logged text, so a search for plain "initialize" does not count these
  // calls.
  gScript.calls.push_back("initialize-set " + std::to_string(mode));
  *h = 78;
  return 0;
}
// The 16-bit version at the start of each data record's area.
std::vector<uint16_t> gAreaVersions;
// Copies the two bytes out instead of casting, so the area needs no particular alignment.
void recordArea(const imgSnapData* d) {
  uint16_t v = 0;
  std::memcpy(&v, d->area, sizeof v);
  gAreaVersions.push_back(v);
}
int snapPreStart(uint32_t, imgSnapData* d) {
  gScript.calls.push_back("pre-start");
  recordArea(d);
  return 0;
}
// The area is recorded before the scripted code is taken, so a start that fails still leaves its
// version in gAreaVersions.
int snapStart(uint32_t, imgSnapData* d) {
  gScript.calls.push_back("start");
  recordArea(d);
  return next(gScript.start);
}
int snapPostStart(uint32_t, imgSnapData* d) {
  gScript.calls.push_back("post-start");
  recordArea(d);
  return 0;
}
int snapEnd(uint32_t, int) {
  gScript.calls.push_back("end");
  return 0;
}
int snapTerminate(uint32_t, SharedUtil*) {
  // From here on snapStatus reports the end, which lets a status thread still polling see that the
  // snapshot is over.
  gSnapTerminated.store(true);
  gScript.calls.push_back("terminate");
  return 0;
}
int snapObf(uint32_t, imgObfInfo* info) {
  gScript.calls.push_back("obf");
  // The header is binary and holds zero bytes, so it is copied by length; the two paths are copied
  // as strings, cut to the size of their fields.
  std::memcpy(info->header, gScript.header, 30);
  std::snprintf(info->obiName, sizeof info->obiName, "%s", gScript.obi.c_str());
  std::snprintf(info->obdName, sizeof info->obdName, "%s", gScript.obd.c_str());
  return 0;
}

class SnapshotUtil : public ClientUtil {
 public:
  // Serves the snapshot type alone; another type gets null and leaves rc as it was. The slots hold
  // untyped pointers, so the compiler does not check the entries against the signatures their
  // callers use: a changed parameter list must be changed on both sides.
  Plugin_t* suCreatePluginObj(uint8_t type, int* rc) override {
    if (type != PI_TYPE_SNAPSHOT) return nullptr;
    // Value-initialised, so slots not filled below stay null.
    auto* p = new Plugin_t{};
    p->functions.slot[SNAP_SLOT_INITIALIZE] = reinterpret_cast<void*>(snapInitialize);
    p->functions.slot[SNAP_SLOT_INITIALIZE_SET] = reinterpret_cast<void*>(snapInitializeSet);
    p->functions.slot[SNAP_SLOT_PRE_START] = reinterpret_cast<void*>(snapPreStart);
    p->functions.slot[SNAP_SLOT_START] = reinterpret_cast<void*>(snapStart);
    p->functions.slot[SNAP_SLOT_POST_START] = reinterpret_cast<void*>(snapPostStart);
    p->functions.slot[SNAP_SLOT_END] = reinterpret_cast<void*>(snapEnd);
    p->functions.slot[SNAP_SLOT_TERMINATE] = reinterpret_cast<void*>(snapTerminate);
    p->functions.slot[SNAP_SLOT_OBF_INFO] = reinterpret_cast<void*>(snapObf);
    p->functions.slot[SNAP_SLOT_STATUS] = reinterpret_cast<void*>(snapStatus);
    *rc = 0;
    return p;
  }
  void suDestroyPluginObj(Plugin_t* p) override { delete p; }
  // Also called from the snapshot status thread.
  int suNlsprintf(char** out, unsigned msgNum, ...) override {
    // Guards messages, which the backup's thread and the status thread may both append to.
    std::lock_guard<std::mutex> g(lock);
    messages.push_back(static_cast<int>(msgNum));
    // Gives the caller an empty text in a buffer it already has; nothing is allocated here, and
    // the number alone is kept for the tests.
    if (out && *out) **out = '\0';
    return 0;
  }
  std::mutex lock;
  std::vector<int> messages;
};

std::vector<int16_t> gMsgs;
std::vector<uint64_t> gProgressBytes;
void callback(piImgCallBackIn* in, piImgCallBackOut* out) {
  // The number is recorded for each kind of message, the byte count for progress messages alone.
  gMsgs.push_back(in->msgNum);
  if (in->kind == cbMsg_Progress) gProgressBytes.push_back(in->byteCount);
  out->structVersion = 1;
  // The answer must be filled in on each call; abort 0 lets the operation go on.
  out->abort = 0;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Each test gets its own server, client installation and open plug-in session, with a regular file
// as the volume. backup() and restoreInto() work on that session's handle, so they need a SetUp
// that ran to its end.
class ImageSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "funcbits = 6 10 15 16 18 19 21 23 26 29\n");
    ASSERT_GT(srv_->port(), 0);
    inst_ = tmp_.file("inst");
    std::filesystem::create_directories(inst_ + "/EN_US");
    std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", inst_ + "/EN_US/zorclientV3.cat");
    std::ofstream(inst_ + "/zor.sys") << "SERVERNAME STANDIN\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n"
                                      << "   TCPPORT " << srv_->port() << "\n   NODENAME NODE1\n"
                                      << "   PASSWORDACCESS PROMPT\n   ERRORLOGNAME " << inst_ << "/zorerror.log\n";
    std::ofstream(inst_ + "/zor.opt") << "SERVERNAME STANDIN\n";
    // The tests run as on a platform that supports snapshots and needs old-block objects; zero
    // retry seconds keep the busy repeats from waiting. These answers are global, and TearDown
    // puts the defaults back.
    psPlatform().snapshotSupported = true;
    psPlatform().needObf = true;
    psPlatform().busyRetrySeconds = 0;
    gScript = Script{};
    // gAreaVersions and gProgressBytes are not cleared here: a test that reads them must clear
    // them before its backup.
    gMsgs.clear();
    gSnapStatusCalls.store(0);
    gSnapTerminated.store(false);
    gRunningStatus.store(0);
    gRunningCode.store(0);
    piImgInitIn_t init{};
    piImgInitOut_t out{};
    init.structVersion = 1;
    init.piVersion[0] = 7;
    init.piVersion[1] = 1;
    init.piVersion[2] = 1;
    std::snprintf(init.zorDir, sizeof init.zorDir, "%s", inst_.c_str());
    std::snprintf(init.zorConfig, sizeof init.zorConfig, "%s/zor.opt", inst_.c_str());
    std::snprintf(init.errorLogName, sizeof init.errorLogName, "%s/zorerror.log", inst_.c_str());
    // The plug-in works through the fixture's utility object, so util_ has to live until
    // piTerminate in TearDown.
    init.clientUtil = static_cast<SharedUtil*>(&util_);
    ASSERT_EQ(piImgInit(&init, &out), 0);
    volume_ = tmp_.file("vol");
    // The fixed seed gives the same 4 MiB, or 8192 blocks of 512 bytes, on each run; random
    // content makes a block restored to the wrong place show up in the comparison.
    std::mt19937_64 rng(7);
    std::string bytes(4u << 20, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::ofstream(volume_, std::ios::binary) << bytes;
    // The file space is registered before the plug-in opens its own session.
    registerFs();
    piImgOpenIn_t in{};
    piImgOpenOut_t oo{};
    in.structVersion = 1;
    std::strcpy(in.nodeName, "NODE1");
    std::strcpy(in.ownerPassword, "secret1");
    std::strcpy(in.appType, PI_IMG_APPTYPE);
    in.groupLeaderFlag = 1;
    ASSERT_EQ(piImgOpen(&in, &oo), 0);
    handle_ = oo.handle;
  }
  void TearDown() override {
    // Runs even after a test that has already called piTerminate itself, so a second call has to
    // be harmless.
    piTerminate();
    psPlatform() = psPlatformAnswers{};
  }
  // Uses a client session of its own, with the same node and application type as the plug-in's,
  // and ends it before returning.
  void registerFs() {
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
    reg.fsName = const_cast<char*>(volume_.c_str());
    reg.fsType = const_cast<char*>("RAW");
    kvtRegisterFS(h, &reg);
    kvtTerminate(h);
  }
  // Sends the volume as a raw image that asks for a snapshot, and returns the plug-in's code
  // unchecked, because some tests expect a failure.
  int16_t backup() {
    auto in = std::make_unique<piImgSendIn>();
    std::memset(in.get(), 0, sizeof *in);
    piImgSendOut out{};
    in->structVersion = 5;
    in->handle = handle_;
    std::snprintf(in->fsName, sizeof in->fsName, "%s", volume_.c_str());
    in->objKind = 6;
    in->rawFlag = 1;
    in->readSize = 65536;
    in->progressInterval = 1;
    in->snapProvider = 1;
    in->isStatic = 0;
    in->imageGapSize = 32;
    in->bUseCondition = 1;
    in->bDisableDeduplication = 1;
    return piImgSend(in.get(), &out, callback);
  }
  // Finds the image with a query, then restores it: the object id, object info and response value
  // of the first answer are what the restore request needs. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  int16_t restoreInto(const std::string& file, int fileFlag = 0) {
    auto q = std::make_unique<piImgBeginQueryIn_t>();
    std::memset(q.get(), 0, sizeof *q);
    q->structVersion = 3;
    q->handle = handle_;
    q->queryType = 1;
    std::snprintf(q->fsName, sizeof q->fsName, "%s", volume_.c_str());
    q->objKind = 6;
    q->objState = 0xFF;
    piImgShortOut_t so{};
    EXPECT_EQ(piImgBeginQuery(q.get(), &so), 0);
    piImgHandleIn_t r{1, handle_};
    auto resp = std::make_unique<piImgGetQueryRespOut>();
    EXPECT_EQ(piImgGetQueryResp(&r, resp.get()), PI_IMG_RC_MORE);
    // One answer is enough; the query is ended before the restore starts on the same handle.
    piImgEndQuery(&r, &so);
    auto in = std::make_unique<piImgGetIn>();
    std::memset(in.get(), 0, sizeof *in);
    piImgGetOut out{};
    in->structVersion = 4;
    in->handle = handle_;
    std::snprintf(in->srcFsName, sizeof in->srcFsName, "%s", volume_.c_str());
    in->dstFullName = file.c_str();
    in->objIdHi = resp->objIdHi;
    in->objIdLo = resp->objIdLo;
    std::memcpy(in->objInfo, resp->objInfo, resp->objInfoLen);
    in->objInfoLen = resp->objInfoLen;
    in->writeSize = 65536;
    in->respValue = resp->respValue;
    in->fileFlag = fileFlag;
    return piImgGet(in.get(), &out, callback);
  }
  // Fills in the header for count index entries of 16 bytes each. The total length goes high byte
  // first into bytes 2 to 5: count 3 gives 30 + 48 = 78, stored as 0, 0, 0, 78. The count gets a
  // single byte, so it must stay below 256; bytes not set here keep the zeros of a fresh Script.
  void obfHeader(uint32_t count) {
    uint8_t* h = gScript.header;
    h[0] = 0xED;
    h[1] = 1;
    uint32_t total = 30 + 16 * count;
    h[2] = static_cast<uint8_t>(total >> 24);
    h[3] = static_cast<uint8_t>(total >> 16);
    h[4] = static_cast<uint8_t>(total >> 8);
    h[5] = static_cast<uint8_t>(total);
    h[9] = static_cast<uint8_t>(count);
    h[12] = 2;  // 512
  }

  // Declared first and so destroyed last: the server that works in this directory is gone before
  // the directory is.
  TestTempDir tmp_{"imgsnap"};
  std::unique_ptr<Server> srv_;
  std::string inst_, volume_;
  SnapshotUtil util_;
  uint32_t handle_ = 0;
};

bool saw(const std::vector<std::string>& calls, const std::string& what) {
  for (const std::string& c : calls)
    if (c == what) return true;
  return false;
}

// Each snapshot step without the plug-in object says so (message 1259) and answers 4103.
TEST_F(ImageSnapshot, EveryStepWithoutThePluginObjectIsMessage1259) {
  CtrlObject* c = imgFindCtrl(handle_);
  ASSERT_NE(c, nullptr);
  // No backup has run on this handle, so no plug-in object has been made yet.
  ASSERT_EQ(c->snapObj, nullptr);
  lvAttrib attr{};
  // Drops whatever the set-up logged, so the comparison below sees one message for each of the
  // four steps.
  util_.messages.clear();
  EXPECT_EQ(PreStartSnapshot(c, &attr, &util_), 4103);
  EXPECT_EQ(EndSnapshot(c, &util_), 4103);
  EXPECT_EQ(TerminateSnapshot(c, &util_), 4103);
  EXPECT_EQ(GetSnapshotOBFInfo(c, &util_), 4103);
  EXPECT_EQ(util_.messages, (std::vector<int>{1259, 1259, 1259, 1259}));
}

// The old-block files are opened through the volume layer: a missing one answers its code.
TEST_F(ImageSnapshot, AMissingOldBlockFileAnswersTheOpensCode) {
  uint64_t size = 0;
  // 4181 is the plug-in's translation of ENOENT.
  EXPECT_EQ(GetSnapshotOBFFileSize(tmp_.file("no-obi").c_str(), &size), 4181);
  const std::string obi = tmp_.file("obi-size");
  std::ofstream(obi, std::ios::binary) << std::string(48, 'i');
  ASSERT_EQ(GetSnapshotOBFFileSize(obi.c_str(), &size), 0);
  EXPECT_EQ(size, 48u);
}

// A handle whose backup stopped with its snapshot still taken: the plug-in's end ends the
// snapshot and gives its object back before the session goes.
TEST_F(ImageSnapshot, TheEndOfThePluginEndsASnapshotLeftOnAHandle) {
  CtrlObject* c = imgFindCtrl(handle_);
  ASSERT_NE(c, nullptr);
  int rc = -1;
  // Sets by hand the state a stopped backup would leave: an object, its handle, and the marks that
  // the snapshot is active and still has to be terminated.
  c->snapProvider = 1;
  c->snapObj = util_.suCreatePluginObj(PI_TYPE_SNAPSHOT, &rc);
  ASSERT_EQ(rc, 0);
  c->snapHandle = 77;
  c->snapActive = 1;
  c->snapNeedsTerminating = 1;
  piTerminate();
  // Comparing the whole log also fixes the order, end before terminate, and that neither is called
  // twice.
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"end", "terminate"}));
}

TEST_F(ImageSnapshot, BusyAnswersAreRepeatedAndNoOldBlocksMeanNoObfObjects) {
  // Two busy answers, then the emptied script answers 0: three initialize calls in all.
  gScript.initialize = {29, 29};
  obfHeader(0);
  ASSERT_EQ(backup(), 0);
  int inits = 0;
  for (const std::string& c : gScript.calls) inits += c == "initialize";
  EXPECT_EQ(inits, 3);
  EXPECT_TRUE(saw(gScript.calls, "obf"));
  EXPECT_TRUE(saw(gScript.calls, "end"));
  EXPECT_TRUE(saw(gScript.calls, "terminate"));
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restoreInto(copy), 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(readFile(copy) == readFile(volume_));
}

TEST_F(ImageSnapshot, FourBusyAnswersFailTheBackup) {
  // One busy answer more than the repeats allow for; the backup gives up before the start step.
  gScript.initialize = {29, 29, 29, 29};
  EXPECT_NE(backup(), 0);
  EXPECT_FALSE(saw(gScript.calls, "start"));
}

TEST_F(ImageSnapshot, NoSnapshotFallsBackToAStaticImage) {
  gScript.start = {39};  // 4200
  ASSERT_EQ(backup(), 0);
  bool shown = false;
  // The fallback is announced to the caller through the callback, as message 1795.
  for (int16_t m : gMsgs) shown = shown || m == 1795;
  EXPECT_TRUE(shown);
  // Without a snapshot there are no old blocks to ask for.
  EXPECT_FALSE(saw(gScript.calls, "obf"));
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restoreInto(copy), 0);
  EXPECT_TRUE(readFile(copy) == readFile(volume_));
}

TEST_F(ImageSnapshot, OldBlocksAreStoredAndPutBackOverTheRestoredVolume) {
  // Three old-block extents: blocks 0-1, 100 and 8000-8003, with data of their own.
  const uint64_t ext[3][2] = {{0, 2}, {100, 1}, {8000, 4}};
  std::string obi, obd;
  for (auto& e : ext) {
    for (int half = 0; half < 2; ++half)
      for (int b = 7; b >= 0; --b) obi.push_back(static_cast<char>(e[half] >> (8 * b)));
    // &e - ext is the row number, so the extents are filled with 'a', 'b' and 'c'. Their data lies
    // packed in the file, without the gaps between them on the volume.
    obd.append(e[1] * 512, static_cast<char>('a' + (&e - ext)));
  }
  gScript.obi = tmp_.file("obi");
  gScript.obd = tmp_.file("obd");
  std::ofstream(gScript.obi, std::ios::binary) << obi;
  std::ofstream(gScript.obd, std::ios::binary) << obd;
  obfHeader(3);
  gAreaVersions.clear();
  ASSERT_EQ(backup(), 0);
  // The pre-start, start and post-start records begin with a 16-bit 1.
  EXPECT_EQ(gAreaVersions, (std::vector<uint16_t>{1, 1, 1}));
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restoreInto(copy), 0);
  // The expected volume is the original with each extent overwritten. at walks the packed data:
  // block 100 goes to byte 51200 and comes from offset 1024, after the two blocks of the first
  // extent.
  std::string want = readFile(volume_);
  size_t at = 0;
  for (auto& e : ext) {
    want.replace(e[0] * 512, e[1] * 512, obd.substr(at, e[1] * 512));
    at += e[1] * 512;
  }
  EXPECT_TRUE(readFile(copy) == want);
}

// The old-block index object's progress counts the bytes it sent: the header and the
// whole index file, which here holds one entry more than the header counts.
TEST_F(ImageSnapshot, TheOldBlockIndexProgressCountsTheBytesSent) {
  // 64 bytes are four index entries. For i = 2, byte 39 holds start 20 and byte 47 holds length 1.
  std::string obi(64, '\0'), obd(4 * 512, 'o');
  for (int i = 0; i < 4; ++i) {
    obi[16 * i + 7] = static_cast<char>(10 * i);  // start
    obi[16 * i + 15] = 1;                         // one block
  }
  gScript.obi = tmp_.file("obi");
  gScript.obd = tmp_.file("obd");
  std::ofstream(gScript.obi, std::ios::binary) << obi;
  std::ofstream(gScript.obd, std::ios::binary) << obd;
  obfHeader(3);
  gProgressBytes.clear();
  ASSERT_EQ(backup(), 0);
  // 94 bytes are the header and the whole file; 78 would be the figure worked out from the
  // header's count of 3.
  EXPECT_NE(std::find(gProgressBytes.begin(), gProgressBytes.end(), 30u + 64u), gProgressBytes.end());
  EXPECT_EQ(std::find(gProgressBytes.begin(), gProgressBytes.end(), 30u + 16u * 3u), gProgressBytes.end());
}

// Test setting: the old-block objects are written as they are into two local files.
TEST_F(ImageSnapshot, TheOldBlockObjectsCanGoIntoLocalFiles) {
  std::string obi(16, '\0');
  obi[15] = 4;  // blocks 0-3
  const std::string obd(4 * 512, 'z');
  gScript.obi = tmp_.file("obi");
  gScript.obd = tmp_.file("obd");
  std::ofstream(gScript.obi, std::ios::binary) << obi;
  std::ofstream(gScript.obd, std::ios::binary) << obd;
  obfHeader(1);
  ASSERT_EQ(backup(), 0);
  const std::string here = tmp_.file("here");
  ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The two files are written to the current directory, so the restore runs in an empty one.
  ASSERT_EQ(chdir(here.c_str()), 0);
  int16_t rc = restoreInto(tmp_.file("copy"), 1);
  // Back to the old directory before rc is checked, or a failed restore would leave the later
  // tests in the wrong one.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(rc, 0);
  // The old blocks went to the files and not over the volume: blocks 0 to 3 keep their random
  // bytes instead of 'z'.
  EXPECT_TRUE(readFile(tmp_.file("copy")) == readFile(volume_));
  EXPECT_EQ(readFile(here + "/obi.kvt"), std::string(reinterpret_cast<const char*>(gScript.header), 30) + obi);
  EXPECT_EQ(readFile(here + "/obd.kvt"), obd);
}

// Where the platform runs a status thread: the backup goes on while the snapshot runs
// and its end waits for the report; a failure the thread reports stops the backup.
TEST_F(ImageSnapshot, AStatusThreadWatchesTheSnapshot) {
  psPlatform().needStatusThread = true;
  psPlatform().statusPollMs = 10;
  obfHeader(0);
  ASSERT_EQ(backup(), 0);
  // Shows that the status entry was really asked while the backup ran.
  EXPECT_GT(gSnapStatusCalls.load(), 0);
  const std::string copy = tmp_.file("copy");
  ASSERT_EQ(restoreInto(copy), 0);
  EXPECT_TRUE(readFile(copy) == readFile(volume_));
}

TEST_F(ImageSnapshot, AFailureTheStatusThreadReportsFailsTheBackup) {
  psPlatform().needStatusThread = true;
  psPlatform().statusPollMs = 10;
  // Set before the backup, so the first status report already carries the failure; terminate would
  // replace it with status 2 and code 0.
  gRunningStatus.store(1);
  gRunningCode.store(2);  // 4103
  obfHeader(0);
  EXPECT_NE(backup(), 0);
  EXPECT_GT(gSnapStatusCalls.load(), 0);
}

// With image tracing on, the used blocks found before the snapshot started are compared
// with those of the snapshot; a static image says it made no comparison.
TEST_F(ImageSnapshot, ImageTracingComparesTheUsedBlocksBeforeAndAfterTheSnapshot) {
  const std::string file = tmp_.file("imgtrace.txt");
  kvtTraceOpsIn_t ops{};
  ops.stVersion = 1;
  ops.traceOp = ZOR_TRACE_OPEN;
  ops.traceFile = const_cast<char*>(file.c_str());
  ASSERT_EQ(zorTraceOps(&ops), 0);
  const uint8_t flags[4] = {0, 1, 0, 0};
  piImgglobalObjP->SetImgTrace(flags);
  obfHeader(0);
  ASSERT_EQ(backup(), 0);
  // The second backup goes into the same trace, after the report of the first.
  gScript.start = {39};  // 4200: static
  ASSERT_EQ(backup(), 0);
  ops.traceOp = ZOR_TRACE_CLOSE;
  zorTraceOps(&ops);
  const std::string trace = readFile(file);
  const size_t report = trace.find("==================== used block lists");
  ASSERT_NE(report, std::string::npos) << trace.substr(0, 4000);
  EXPECT_NE(trace.find("file system: " + volume_, report), std::string::npos);
  EXPECT_EQ(trace.find("Did not call DisplayUsedBlockLists(): 1, SNAPSHOT"), std::string::npos);
  // Searched from the report onwards, so the line must come from after it. The text searched above
  // cannot match this line, since NON_ stands between the comma and SNAPSHOT.
  EXPECT_NE(trace.find("Did not call DisplayUsedBlockLists(): 1, NON_SNAPSHOT", report), std::string::npos);
}

// A snapshot step that fails is named in the trace with its code.
TEST_F(ImageSnapshot, AFailedSnapshotStepIsNamedInTheTrace) {
  const std::string file = tmp_.file("steptrace.txt");
  kvtTraceOpsIn_t ops{};
  ops.stVersion = 1;
  ops.traceOp = ZOR_TRACE_OPEN;
  ops.traceFile = const_cast<char*>(file.c_str());
  ops.traceFlags = const_cast<char*>("APPL");
  ASSERT_EQ(zorTraceOps(&ops), 0);
  gScript.initialize = {29, 29, 29, 29};
  const int16_t rc = backup();
  // The trace is closed before rc is asserted, so a failing assertion does not leave it open for
  // the next test.
  ops.traceOp = ZOR_TRACE_CLOSE;
  ops.traceFlags = nullptr;
  zorTraceOps(&ops);
  ASSERT_NE(rc, 0);
  const std::string trace = readFile(file);
  // The code in the trace line has to be the one the backup returned to its caller.
  EXPECT_NE(trace.find("PrepareSend(): Error from InitializeSnapshot " + std::to_string(rc)), std::string::npos)
      << trace.substr(0, 4000);
}

}  // namespace
