// The image operation object against the contract plug-in: creation, the options
// text, queries and lists, the restore of a chosen image and the progress callback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/plugin/image.h"
#include "common/ba/status/txnblock.h"
#include "common/mem/zormem.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/ut/llist.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"

namespace {

class ImgSession : public Sess_o {
 public:
  ImgSession() : opts(new clientOptions()) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override {
    switch (a) {
      case SESS_ATTR_NODENAME: return node.c_str();
      case SESS_ATTR_OWNER: return owner.c_str();
      case SESS_ATTR_FROM_NODE: return fromNode.c_str();
      case SESS_ATTR_FROM_OWNER: return fromOwner.c_str();
      case SESS_ATTR_USERID: return user.c_str();
      case 75: return asNode.c_str();
      default: return "";
    }
  }
  clientOptions* sessGetOptions() override { return opts.get(); }
  bool sessGetBool(int a) override { return a == SESS_ATTR_PROXY && proxy; }
  bool sessTestFuncMap(int f) override { return f == 10 ? imageFuncs : false; }
  const char* sessGetPassword() const override { return password.c_str(); }
  cliType_t sessGetClientType() override { return ctCLBackup; }

  std::unique_ptr<clientOptions> opts;
  std::string node = "NODE1", owner = "root", fromNode, fromOwner, user, asNode, password = "s3cret";
  bool proxy = false, imageFuncs = true;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ImageObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    plugins = tmp.file("plugins");
    storeDir = tmp.file("store");
    std::filesystem::create_directory(plugins);
    std::filesystem::create_directory(storeDir);
    std::filesystem::copy_file(ZOR_IMAGE_PLUGIN, plugins + "/libPiImage");
    chmod((plugins + "/libPiImage").c_str(), 0755);
    chmod(plugins.c_str(), 0755);
    setenv("ZOR_TEST_IMAGE_STORE", storeDir.c_str(), 1);
    psSetPluginDir(plugins.c_str());
    piInitGlobalPluginTable(nullptr);
  }
  void TearDown() override {
    if (obj) delete_ImageObject(obj);
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    imgSetUidSource(nullptr);
    unsetenv("ZOR_TEST_IMAGE_STORE");
  }
  void control(const std::string& text) { std::ofstream(storeDir + "/control") << text; }
  std::string calls() { return slurp(storeDir + "/calls.log"); }
  // Adds an image of fs to the plug-in's store with the bytes given.
  void addImage(uint32_t id, int state, const std::string& fs, const std::string& bytes) {
    std::ofstream(storeDir + "/img." + std::to_string(id), std::ios::binary) << bytes;
    std::ofstream(storeDir + "/index", std::ios::app)
        << id << " " << state << " " << bytes.size() << " 2026 1 " << id << " 10 0 0 " << fs << "\n";
  }
  imageObject_t* make(int noServerTable = 1) {
    int rc = -5;
    obj = new_ImageObject(&sess, &rc, noServerTable, nullptr, 0);
    EXPECT_EQ(rc, 0);
    return obj;
  }

  TestTempDir tmp{"imgobj"};
  std::string plugins, storeDir;
  ImgSession sess;
  imageObject_t* obj = nullptr;
};

TEST_F(ImageObject, CreationLoadsAndInitialisesThePlugin) {
  ASSERT_NE(make(), nullptr);
  EXPECT_NE(obj->piObj, nullptr);
  EXPECT_EQ(obj->serverTable, nullptr);
  EXPECT_NE(obj->clientTable, nullptr);
  EXPECT_EQ(obj->imageFields.dynamicImage, 2);
  EXPECT_NE(calls().find("piImgInit version=1 pi=7.1.1"), std::string::npos) << calls();
}

TEST_F(ImageObject, ThePluginGetsTheProcesssServiceInterface) {
  ClientUtil util;
  ClientUtil* kept = ClientUtilP;
  ClientUtilP = &util;
  make();
  ClientUtilP = kept;
  EXPECT_NE(calls().find("piImgInit version=1 pi=7.1.1 argv=0 util=1"), std::string::npos) << calls();
}

TEST_F(ImageObject, CreationFailuresGiveTheirCodes) {
  int rc = 0;
  sess.imageFuncs = false;
  EXPECT_EQ(new_ImageObject(&sess, &rc, 0, nullptr, 0), nullptr);
  EXPECT_EQ(rc, RC_NO_CAPABILITY);
  control("piImgInit 4107\n");
  EXPECT_EQ(new_ImageObject(&sess, &rc, 1, nullptr, 0), nullptr);
  EXPECT_EQ(rc, 4107);
  piGlobalTerminate();
  std::filesystem::remove(plugins + "/libPiImage");
  piInitGlobalPluginTable(nullptr);
  EXPECT_EQ(new_ImageObject(&sess, &rc, 1, nullptr, 0), nullptr);
  EXPECT_EQ(rc, IMG_RC_NO_PLUGIN);
}

TEST_F(ImageObject, NonRootGets928BeforeThePluginLoads) {
  imgSetUidSource([]() -> unsigned { return 65534; });
  int rc = 0;
  EXPECT_EQ(new_ImageObject(&sess, &rc, 1, nullptr, 0), nullptr);
  EXPECT_EQ(rc, IMG_RC_NOT_ROOT);
  EXPECT_EQ(calls(), "");
}

TEST_F(ImageObject, NonRootProcessGets928) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change to another user";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setuid(65534) != 0) _exit(3);
    int rc = 0;
    imageObject_t* o = new_ImageObject(&sess, &rc, 1, nullptr, 0);
    _exit(o == nullptr && rc == IMG_RC_NOT_ROOT ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(calls(), "");
}

struct OptionsCase {
  const char* name;
  std::vector<const char*> argv;
  bool proxy;
  const char* fromNode;
  const char* fromOwner;
  const char* nrTable;
  int rc;
  const char* text;
};

TEST_F(ImageObject, OptionsTextFromTheArguments) {
  const std::string base = "-IGNOREFAIL=YES -FASTQUERYBACKUP=NO";
  const OptionsCase cases[] = {
      {"plain value as typed", {"zorc", "-subdir=yes"}, false, "", "", "", 0, " -subdir=yes -TAPEPROMPT=NO"},
      {"blank value quoted", {"zorc", "-desc=a b"}, false, "", "", "", 0, " -desc=\"a b\" -TAPEPROMPT=NO"},
      {"quotes of a blank value kept as typed", {"zorc", "-desc=say \"hi\""}, false, "", "", "", 0,
       " -desc=\"say \"hi\"\" -TAPEPROMPT=NO"},
      {"a quote without a blank as typed", {"zorc", "-desc=\"hi\""}, false, "", "", "", 0,
       " -desc=\"hi\" -TAPEPROMPT=NO"},
      {"a backslash as typed", {"zorc", "-path=/c\\d", "-dir=/a b\\c"}, false, "", "", "", 0,
       " -path=/c\\d -dir=\"/a b\\c\" -TAPEPROMPT=NO"},
      {"node table path with a backslash", {"zorc"}, false, "", "", "/nr\\t", 0,
       " -TAPEPROMPT=NO -NRTABLEPATH=\"/nr\\t\""},
      {"no equal sign and no dash left out", {"zorc", "-quiet", "image", "x=1"}, false, "", "", "", 0,
       " -TAPEPROMPT=NO"},
      {"password keywords passed like any other", {"zorc", "-password=pw1", "-vmcpw=pw2", "-MAILPASSWORD=p3", "-ok=1"},
       false, "", "", "", 0, " -password=pw1 -vmcpw=pw2 -MAILPASSWORD=p3 -ok=1 -TAPEPROMPT=NO"},
      {"from node and owner", {"zorc"}, false, "OTHER", "bob", "", 0,
       " -TAPEPROMPT=NO -FROMNODE=OTHER -FROMOWNER=bob"},
      {"as node replaces from node", {"zorc"}, true, "OTHER", "bob", "", 0, " -TAPEPROMPT=NO -ASNODE=TARGET"},
      {"node table path quoted", {"zorc"}, false, "", "", "/nr t", 0, " -TAPEPROMPT=NO -NRTABLEPATH=\"/nr t\""},
  };
  ASSERT_NE(make(), nullptr);
  for (const OptionsCase& c : cases) {
    sess.proxy = c.proxy;
    sess.asNode = "TARGET";
    std::snprintf(obj->fromNode, sizeof obj->fromNode, "%s", c.fromNode);
    std::snprintf(obj->fromOwner, sizeof obj->fromOwner, "%s", c.fromOwner);
    std::snprintf(sess.opts->nrTablePath, sizeof sess.opts->nrTablePath, "%s", c.nrTable);
    char out[IMG_OPTIONS_MAX + 1] = {};
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    EXPECT_EQ(buildImageOptions(obj, argv.data(), static_cast<int>(c.argv.size()), out), c.rc) << c.name;
    EXPECT_EQ(std::string(out), base + c.text) << c.name;
  }
}

TEST_F(ImageObject, OverlongOptionsAre109NeverCut) {
  ASSERT_NE(make(), nullptr);
  char out[IMG_OPTIONS_MAX + 1] = {};
  sess.opts->deduplication = 1;
  sess.opts->enableDedupCache = 1;
  std::string path(1000, 'p');
  std::snprintf(sess.opts->dedupCachePath, sizeof sess.opts->dedupCachePath, "%s", path.c_str());
  char* argv[] = {const_cast<char*>("zorc"), nullptr};
  EXPECT_EQ(buildImageOptions(obj, argv, 1, out), 109);
  EXPECT_EQ(imgOpen(obj), 109);
  EXPECT_EQ(calls().find("piImgOpen"), std::string::npos);

  sess.opts->deduplication = 0;
  std::string longArg = "-desc=" + std::string(1000, 'd');
  char* argv2[] = {const_cast<char*>("zorc"), longArg.data(), nullptr};
  EXPECT_EQ(buildImageOptions(obj, argv2, 2, out), 109);
  std::string fits = "-desc=" + std::string(900, 'd');
  char* argv3[] = {const_cast<char*>("zorc"), fits.data(), nullptr};
  EXPECT_EQ(buildImageOptions(obj, argv3, 2, out), 0);
  EXPECT_NE(std::string(out).find(fits + " -TAPEPROMPT=NO"), std::string::npos);
}

TEST_F(ImageObject, OpenCarriesNodeOwnerAndPasswordUnlessGenerated) {
  ASSERT_NE(make(), nullptr);
  sess.opts->passwordAccess = 0;
  ASSERT_EQ(imgOpen(obj), 0);
  EXPECT_EQ(obj->piHandle, 101u);
  EXPECT_NE(calls().find("piImgOpen node=NODE1 owner=root pw=s3cret user= upw= app=KVTIMG"), std::string::npos)
      << calls();
  sess.opts->passwordAccess = 1;
  ASSERT_EQ(imgOpen(obj), 0);
  EXPECT_NE(calls().find("piImgOpen node= owner= pw= user= upw= app=KVTIMG"), std::string::npos) << calls();
  EXPECT_EQ(imgClose(obj), 0);
  EXPECT_NE(calls().find("piImgClose handle=102"), std::string::npos);
}

TEST_F(ImageObject, ListsAppendAndEndEveryQuery) {
  addImage(1, 2, "/dev/sdx", "aaaa");
  addImage(2, 1, "/dev/sdx", "bbbb");
  addImage(3, 1, "/dev/sdy", "cc");
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(imgOpen(obj), 0);
  obj->objState = 0xff;
  LinkedList_t* list = nullptr;
  ASSERT_EQ(imgMakeImageList(obj, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->llGetNumItems(list), 3u);
  ASSERT_EQ(imgMakeImageList(obj, &list), 0);
  EXPECT_EQ(list->llGetNumItems(list), 6u);
  auto* first = static_cast<imgListData*>(list->llGetData(list, list->llGetNextItem(list, nullptr)));
  EXPECT_EQ(first->selected, 0u);
  EXPECT_EQ(first->resp.objIdLo, 1u);
  EXPECT_STREQ(first->resp.fsName, "/dev/sdx");
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs= state=255 owner=root kind=6"), std::string::npos);
  delete_LinkedList(list);

  // A failed response ends the query too; the responses before it stay.
  control("piImgGetQueryResp 157 2\n");
  list = nullptr;
  size_t ends = 0;
  EXPECT_EQ(imgMakeImageList(obj, &list), 157);
  EXPECT_EQ(list->llGetNumItems(list), 1u);
  for (size_t at = 0; (at = calls().find("piImgEndQuery", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(ends, 3u);
  delete_LinkedList(list);
}

// A response that finds no memory for its element is not dropped in silence: the query is
// ended and the list answers 102, holding the responses before it.
TEST_F(ImageObject, AResponseWithoutMemoryEndsTheListWith102) {
  addImage(1, 1, "/dev/sdx", "a");
  addImage(2, 1, "/dev/sdx", "b");
  addImage(3, 1, "/dev/sdx", "c");
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(imgOpen(obj), 0);
  static int elements;
  elements = 0;
  zorSetAllocFailHook([](size_t size, const char* file, int) {
    return size == sizeof(imgListData) && std::strcmp(file, "imgquery.cpp") == 0 && ++elements == 2;
  });
  LinkedList_t* list = nullptr;
  const int rc = imgMakeImageList(obj, &list);
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, 102);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->llGetNumItems(list), 1u);
  EXPECT_EQ(static_cast<imgListData*>(list->llGetData(list, list->llGetNextItem(list, nullptr)))->resp.objIdLo, 1u);
  EXPECT_NE(calls().find("piImgEndQuery"), std::string::npos) << calls();
  delete_LinkedList(list);
}

TEST_F(ImageObject, EmptyQueryAndPointInTimeAskForAllStates) {
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(imgOpen(obj), 0);
  fileSpec_t* src = fmNewFileSpec("/dev/none", "", "");
  obj->srcSpec = src;
  obj->objState = 1;
  obj->pitDate = nfDate{{0x07, 0xE9}, 1, 1, 0, 0, 0};
  LinkedList_t* list = nullptr;
  EXPECT_EQ(imgMakeImageList(obj, &list), 0);
  EXPECT_EQ(list->llGetNumItems(list), 0u);
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=/dev/none state=255"), std::string::npos) << calls();
  delete_LinkedList(list);
  fmDeleteFileSpec(src);
}

// The query of one file specification's images: 121 when some were found, 2 for none,
// the open's or the begin's own code, 3 when a response fails; the session is closed.
TEST_F(ImageObject, TheImageQueryOfASpecificationSaysWhetherImagesExist) {
  addImage(1, 1, "/dev/sdx", "a");
  addImage(2, 1, "/dev/sdx", "b");
  struct Row {
    const char* name;
    const char* fs;
    const char* control;
    int want;
    bool closed;
  } rows[] = {
      {"images found", "/dev/sdx", "", 121, true},
      {"none match", "/dev/none", "", 2, true},
      {"the open fails", "/dev/sdx", "piImgOpen 4011\n", 4011, false},
      {"the begin fails", "/dev/sdx", "piImgBeginQuery 157\n", 157, true},
      {"a response fails", "/dev/sdx", "piImgGetQueryResp 157 2\n", 3, true},
  };
  ASSERT_NE(make(), nullptr);
  for (const Row& r : rows) {
    control(r.control);
    std::filesystem::remove(storeDir + "/calls.log");
    fileSpec_t* src = fmNewFileSpec(r.fs, "", "");
    ASSERT_NE(src, nullptr);
    obj->srcSpec = src;
    EXPECT_EQ(DoImageQuery(obj), r.want) << r.name;
    EXPECT_EQ(calls().find("piImgClose") != std::string::npos, r.closed) << r.name << "\n" << calls();
    obj->srcSpec = nullptr;
    fmDeleteFileSpec(src);
  }
  EXPECT_EQ(DoImageQuery(nullptr), 3);
}

TEST_F(ImageObject, ImageInfoKeepsTheLastResponseAndEndsAFailedQuery) {
  addImage(1, 1, "/dev/sdx", "a");
  addImage(2, 1, "/dev/sdx", "b");
  addImage(3, 1, "/dev/sdx", "c");
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(imgOpen(obj), 0);
  fileSpec_t* src = fmNewFileSpec("/dev/sdx", "", "");
  obj->srcSpec = src;
  EXPECT_EQ(imgGetImageInfo(obj), 0);
  EXPECT_EQ(obj->selectedImage.objIdLo, 3u);
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=/dev/sdx state=1 owner= kind=6"), std::string::npos);
  control("piImgGetQueryResp 157 2\n");
  EXPECT_EQ(imgGetImageInfo(obj), 157);
  size_t ends = 0;
  for (size_t at = 0; (at = calls().find("piImgEndQuery", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(ends, 2u);
  fmDeleteFileSpec(src);
}

struct CbEvent {
  int code;
  int rc;
  uint64_t bytes;
  double seconds;
};
std::vector<CbEvent>* gEvents = nullptr;
int gAnswer = 0;
int recordRestore(int code, rCallBackData*, void*, int rc, uint64_t bytes, double seconds, int) {
  if (gEvents) gEvents->push_back({code, rc, bytes, seconds});
  return gAnswer;
}
// Progress (67) hands a timer record: its seconds are kept; other codes keep the
// sent-bytes field (the object record for 66).
int recordBackup(int code, TxnBlock* t, void*) {
  double seconds = 0;
  uint64_t bytes = 0;
  if (t && code == BA_CB_TIMER) seconds = reinterpret_cast<_TimerMsg*>(t)->elapsedUs / 1e6;
  else if (t) bytes = t->bytesSent;
  if (gEvents) gEvents->push_back({code, 0, bytes, seconds});
  return gAnswer;
}

std::vector<int> codes(const std::vector<CbEvent>& v) {
  std::vector<int> c;
  for (const CbEvent& e : v) c.push_back(e.code);
  return c;
}

class ImageRestore : public ImageObject {
 protected:
  void SetUp() override {
    ImageObject::SetUp();
    gEvents = &events;
    gAnswer = 0;
    table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    fileSpaceInfo_t info{};
    std::snprintf(info.fsName, sizeof info.fsName, "/dev/sdx");
    std::snprintf(info.fsType, sizeof info.fsType, "RAW");
    info.fsID = 4;
    info.dirDelimiter = '/';
    ASSERT_EQ(table->AddCorrItem(&info, "", "", "NODE1"), 0);
  }
  void TearDown() override {
    gEvents = nullptr;
    if (obj) obj->serverTable = nullptr;
    delete_CorrSTable(table);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dst);
    ImageObject::TearDown();
  }
  // An open object with image 1 of /dev/sdx selected, restoring into the file out.
  void prepare(const std::string& bytes) {
    addImage(1, 1, "/dev/sdx", bytes);
    ASSERT_NE(make(), nullptr);
    obj->serverTable = table;
    ASSERT_EQ(imgOpen(obj), 0);
    src = fmNewFileSpec("/dev/sdx", "", "");
    out = tmp.file("out.img");
    dst = fmNewFileSpec(out.c_str(), "", "");
    obj->srcSpec = src;
    obj->dstSpec = dst;
    obj->imageToFile = 1;
    imgSetRCallback(obj, recordRestore, nullptr, &rcb);
    ASSERT_EQ(imgGetImageInfo(obj), 0);
  }
  std::vector<CbEvent> events;
  corrSTable_t* table = nullptr;
  fileSpec_t* src = nullptr;
  fileSpec_t* dst = nullptr;
  std::string out;
  rCallBackData rcb{};
};

TEST_F(ImageRestore, RestoresTheImageIntoAFile) {
  const std::string bytes(300000, 'z');
  prepare(bytes);
  ASSERT_EQ(imgRestorePick(obj), 0);
  EXPECT_EQ(slurp(out), bytes);
  EXPECT_EQ(rcb.fsID, 4u);
  const std::vector<int> c = codes(events);
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[2], 2);  // the object start
  EXPECT_EQ(c[c.size() - 2], 3);
  EXPECT_EQ(c.back(), 9);
  EXPECT_EQ(events[0].bytes, bytes.size());
  EXPECT_NE(calls().find("piImgGet version=4 src=/dev/sdx dst=" + out + " file=" + out + " id=1 resp=10 write=262144"),
            std::string::npos)
      << calls();
}

TEST_F(ImageRestore, TheRequestSaysWhetherTheNodeIsClustered) {
  prepare("data");
  ASSERT_EQ(imgRestorePick(obj), 0);
  EXPECT_NE(calls().find(" cluster=0"), std::string::npos) << calls();
  const fileSybsystemInfo_t saved = *fileSubsystemInfoP;
  fileSubsystemInfoP->clusterNode = 1;
  fileSubsystemInfoP->clusterAvailable = 1;
  fileSubsystemInfoP->clusterProbeDone = 1;
  const int rc = imgRestorePick(obj);
  *fileSubsystemInfoP = saved;
  ASSERT_EQ(rc, 0);
  EXPECT_NE(calls().find(" cluster=1"), std::string::npos) << calls();
}

TEST_F(ImageRestore, PluginCodesReachTheCallback) {
  struct Row {
    const char* name;
    int code;
    int result;
    std::vector<int> tail;
    int tailRc;
  };
  const Row rows[] = {
      {"restored, not mounted again", 4130, 4130, {3, 9}, 4130},
      {"destination failed", 4190, 4190, {4}, 4190},
      {"retry asks nothing more", 143, 143, {2}, 0},
      {"other failure", 157, 157, {4}, 157},
  };
  prepare("data");
  for (const Row& r : rows) {
    control("piImgGet " + std::to_string(r.code) + "\n");
    events.clear();
    EXPECT_EQ(imgRestorePick(obj), r.result) << r.name;
    std::vector<int> c = codes(events);
    ASSERT_GE(c.size(), r.tail.size()) << r.name;
    EXPECT_EQ(std::vector<int>(c.end() - static_cast<long>(r.tail.size()), c.end()), r.tail) << r.name;
    EXPECT_EQ(events[events.size() - r.tail.size()].rc, r.tailRc) << r.name;
  }
}

TEST_F(ImageRestore, SourceNotInTheServerTableGets2AfterTheStart) {
  prepare("data");
  fmSetFileSpace(src, "/dev/other");
  EXPECT_EQ(imgRestorePick(obj), 2);
  EXPECT_EQ(codes(events), std::vector<int>{1});
  EXPECT_EQ(calls().find("piImgGet "), std::string::npos);
}

TEST_F(ImageRestore, LargerDestinationQuestion) {
  prepare("data");
  control("events get 1\n");
  EXPECT_EQ(imgRestorePick(obj), 0);
  EXPECT_NE(std::find(codes(events).begin(), codes(events).end(), 37), codes(events).end());
  // Refused by the restore engine: 4438 in the request record, no question.
  events.clear();
  obj->refusePrompt = 1;
  EXPECT_EQ(imgRestorePick(obj), PI_IMG_RC_REFUSED);
  std::vector<int> c = codes(events);
  EXPECT_EQ(std::find(c.begin(), c.end(), 37), c.end());
  // No prompt: goes on without a question.
  events.clear();
  obj->refusePrompt = 0;
  obj->noPrompt = 1;
  EXPECT_EQ(imgRestorePick(obj), 0);
  c = codes(events);
  EXPECT_EQ(std::find(c.begin(), c.end(), 37), c.end());
}

// Callback events driven directly.
class ImageEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents = &events;
    gAnswer = 0;
    obj = std::make_unique<imageObject_t>();
    obj->rcbData = &rcb;
    obj->txnBlock = &txn;
    obj->restoreCallback = recordRestore;
    obj->backupCallback = recordBackup;
  }
  void TearDown() override { gEvents = nullptr; }
  piImgCallBackOut send(uint32_t kind, uint32_t restore, uint64_t bytes = 0) {
    piImgCallBackIn in{};
    in.structVersion = 1;
    in.kind = kind;
    in.restoreFlag = restore;
    in.byteCount = bytes;
    in.objSize = 77;
    in.imgP = obj.get();
    in.msgNum = PI_IMG_NO_MSG;
    last = in;
    piImgCallBackOut out{9, 9};
    ImageCallback(&in, &out);
    last = in;
    return out;
  }
  std::unique_ptr<imageObject_t> obj;
  rCallBackData rcb{};
  TxnBlock txn{};
  std::vector<CbEvent> events;
  piImgCallBackIn last{};
};

TEST_F(ImageEvents, KindsMapToTheirStatusCodes) {
  struct Row {
    uint32_t kind;
    uint32_t restore;
    std::vector<int> codes;
    uint32_t abort;
  };
  const Row rows[] = {
      {cbMsg_Progress, 1, {10}, 0},          {cbMsg_ObjectStart, 1, {2}, 0},
      {cbMsg_Abort, 1, {4}, 1},              {cbMsg_StatusText, 1, {88}, 0},
      {cbMsg_Status, 1, {10}, 0},            {cbMsg_FSUpdSaveTimeStamp, 1, {}, 0},
      {cbMsg_ProgressBytes, 1, {}, 0},       {cbMsg_Progress, 0, {67}, 0},
      {cbMsg_ObjectStart, 0, {64}, 0},       {cbMsg_Status, 0, {83}, 0},
      {cbMsg_Abort, 0, {66}, 0},             {cbMsg_StatusText, 0, {83}, 0},
      {cbMsg_Statistics, 0, {}, 0},          {cbMsg_DestLarger, 0, {}, 0},
      {99, 0, {}, 0},                        {99, 1, {}, 0},
  };
  for (const Row& r : rows) {
    events.clear();
    piImgCallBackOut out = send(r.kind, r.restore);
    EXPECT_EQ(codes(events), r.codes) << "kind " << r.kind << " restore " << r.restore;
    EXPECT_EQ(out.abort, r.abort) << "kind " << r.kind << " restore " << r.restore;
    EXPECT_EQ(out.structVersion, 1) << "kind " << r.kind;
  }
}

TEST_F(ImageEvents, AnswersDecideTheAbort) {
  for (int answer : {0, 140}) {
    gAnswer = answer;
    EXPECT_EQ(send(cbMsg_Progress, 0).abort, 0u) << answer;
    EXPECT_EQ(send(cbMsg_Progress, 1).abort, 0u) << answer;
  }
  gAnswer = 101;
  EXPECT_EQ(send(cbMsg_Progress, 0).abort, 1u);
  EXPECT_EQ(send(cbMsg_Progress, 1).abort, 1u);
  // Object start and statistics never stop the plug-in.
  EXPECT_EQ(send(cbMsg_ObjectStart, 0).abort, 0u);
  EXPECT_EQ(send(cbMsg_ObjectStart, 1).abort, 0u);
  EXPECT_EQ(send(cbMsg_Statistics, 0).abort, 0u);
  EXPECT_EQ(send(cbMsg_Statistics, 1).abort, 0u);
}

TEST_F(ImageEvents, SecondMediaWaitIsNotReported) {
  send(cbMsg_MediaWait, 1);
  send(cbMsg_MediaWait, 1);
  EXPECT_EQ(codes(events), std::vector<int>{15});
  events.clear();
  send(cbMsg_MediaWait, 0);
  send(cbMsg_MediaWait, 0);
  EXPECT_EQ(codes(events), std::vector<int>{70});
}

TEST_F(ImageEvents, RefusedQuestionLeavesTheAnswerAlone) {
  obj->refusePrompt = 1;
  piImgCallBackOut out = send(cbMsg_DestLarger, 1);
  EXPECT_EQ(last.rc, PI_IMG_RC_REFUSED);
  EXPECT_EQ(out.structVersion, 9);
  EXPECT_EQ(out.abort, 9u);
  EXPECT_TRUE(events.empty());
  obj->refusePrompt = 0;
  obj->noPrompt = 1;
  out = send(cbMsg_DestLarger, 1);
  EXPECT_EQ(out.abort, 0u);
  EXPECT_TRUE(events.empty());
  obj->noPrompt = 0;
  send(cbMsg_DestLarger, 1);
  EXPECT_EQ(codes(events), std::vector<int>{37});
}

TEST_F(ImageEvents, ProgressCarriesOneSecondEachTime) {
  for (uint32_t restore : {1u, 0u}) {
    for (int i = 0; i < 3; ++i) send(cbMsg_Progress, restore, 1000);
  }
  ASSERT_EQ(codes(events), (std::vector<int>{10, 10, 10, 67, 67, 67}));
  for (const CbEvent& e : events) EXPECT_NEAR(e.seconds, 1.0, 0.5) << e.code;
  EXPECT_EQ(events[0].bytes, 1000u);
}

TEST_F(ImageEvents, AFailedBackupCarriesTheRequestsObjectRecord) {
  int request = 0;
  obj->txnObject = &request;
  send(cbMsg_Abort, 0);
  ASSERT_EQ(codes(events), std::vector<int>{66});
  EXPECT_EQ(events[0].bytes, reinterpret_cast<uintptr_t>(&request));
  EXPECT_EQ(txn.objRc, -1);
}

TEST_F(ImageEvents, StatisticsAddToTheTransaction) {
  piImgCallBackIn in{};
  in.kind = cbMsg_Statistics;
  in.imgP = obj.get();
  in.msgNum = PI_IMG_NO_MSG;
  in.processedInc = 10;
  in.sentInc = 4;
  in.lanFreeInc = 2;
  piImgCallBackOut out{};
  ImageCallback(&in, &out);
  EXPECT_EQ(txn.bytesBefore, 10u);
  EXPECT_EQ(txn.bytesSent, 4u);
  EXPECT_EQ(txn.counters[0], 2u);
  in.statsFlag = 1;
  in.dedup[1] = 33;
  ImageCallback(&in, &out);
  EXPECT_EQ(txn.bytesSent, 33u);
  EXPECT_EQ(txn.counter, 1u);
  EXPECT_EQ(txn.dedupCounters[1], 33u);
  in.sentTotal = 50;
  ImageCallback(&in, &out);
  EXPECT_EQ(txn.bytesSent, 50u);
}

TEST(ImageTypes, TypesThatCannotBeImaged) {
  struct Row {
    unsigned type;
    int supported;
  };
  const Row rows[] = {{41, 0}, {46, 0}, {59, 0}, {31, 1}, {2, 1}, {0, 1}, {58, 1}, {60, 1}};
  for (const Row& r : rows) EXPECT_EQ(isFSSupportedForImgOp(r.type), r.supported) << r.type;
}

}  // namespace
