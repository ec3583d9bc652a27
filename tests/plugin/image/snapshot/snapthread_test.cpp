// The snapshot status thread with a scripted status call: what it copies into the
// control object, when it ends, how the end of a snapshot waits for it, and the snapshot
// volume list it is handed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ut/piimage.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgsnap.h"
#include "plugin/image/unx/psvolume.h"

namespace {

// One scripted reply. callRc becomes the return value of the status call, while status and code
// are written into the record's status and snapRc. So {12, 0, 0} is a call that itself fails, and
// {0, 0, 2} is a call that succeeds but reports code 2.
struct Answer {
  int callRc;
  int32_t status;
  int32_t code;
};

// The scripted plug-in's state; the status thread reads it under the lock.
std::mutex gLock;
std::deque<Answer> gAnswers;
std::atomic<int> gStatusCalls{0};
// While this is true a status call has been entered and counted but does not return, which keeps
// the status thread alive for as long as a test needs it.
std::atomic<bool> gHold{false};
std::atomic<bool> gTerminated{false};
Answer gAfterTerminate{0, 2, 0};
std::string gVolume, gCache;
uint64_t gSize = 0;

// Picks its reply in three steps: the front of the script if one is left, otherwise "still
// running" until terminateCall has run, and after that gAfterTerminate. The record must arrive
// with version 1 and status 0 on every poll, not only on the first.
int statusCall(uint32_t handle, imgSnapStatus* rec) {
  EXPECT_EQ(handle, 77u);
  EXPECT_EQ(rec->version, 1);
  EXPECT_EQ(rec->status, 0);
  gStatusCalls.fetch_add(1);
  while (gHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Answer a{0, 2, 0};
  {
    std::lock_guard<std::mutex> g(gLock);
    if (!gAnswers.empty()) {
      a = gAnswers.front();
      gAnswers.pop_front();
    } else if (!gTerminated.load()) {
      // With no script the thread keeps polling, so a test that scripts nothing gets a snapshot
      // that runs until it is terminated.
      a = Answer{0, 0, 0};
    } else {
      a = gAfterTerminate;
    }
  }
  if (a.status == 0 && a.callRc == 0 && gAnswers.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  rec->status = a.status;
  rec->snapRc = a.code;
  return a.callRc;
}
int terminateCall(uint32_t, SharedUtil*) {
  gTerminated.store(true);
  return 0;
}
int startCall(uint32_t, imgSnapData*) { return 0; }
// Copies the strings into globals so that a test can compare them after the call has returned. A
// null pointer is stored as an empty string. The handle given back has to be 77, because
// statusCall expects that number.
int initializeCall(imgSnapVolEntry* vol, kvtSnapshotOptions_t*, int, uint32_t* handle, uint32_t) {
  gVolume = vol->volume ? vol->volume : "";
  gCache = vol->cacheLocation ? vol->cacheLocation : "";
  gSize = vol->size;
  *handle = 77;
  return 0;
}

class MessageUtil : public ClientUtil {
 public:
  // Records only the message number and ignores the arguments. If the caller supplies a buffer it
  // gets an empty string, so it never reads uninitialised text. The lock lets one thread add
  // messages while another reads them.
  int suNlsprintf(char** out, unsigned msgNum, ...) override {
    std::lock_guard<std::mutex> g(lock_);
    messages_.push_back(static_cast<int>(msgNum));
    if (out && *out) **out = '\0';
    return 0;
  }
  // Returns a copy made under the lock, so the caller can walk it without holding the lock.
  std::vector<int> messages() {
    std::lock_guard<std::mutex> g(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::vector<int> messages_;
};

class ImgSnapshotStatusThread : public ::testing::Test {
 protected:
  void SetUp() override {
    piImgglobalObjP = new piImgGlobalObj;
    ASSERT_TRUE(piImgglobalObjP->valid());
    piImgglobalObjP->SetClientUtilP(&util_);
    CtrlSource s;
    // Zeroing has to come before psInitFileHandle, or it would wipe out the handle's initial
    // state.
    std::memset(&s, 0, sizeof s);
    psInitFileHandle(&s.volHandle);
    s.queryType = IMG_NO_QUERY;
    ASSERT_EQ(piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj), 0);
    c_ = imgFindCtrl(0);
    ASSERT_NE(c_, nullptr);
    plugin_ = new Plugin_t{};
    // The slots hold untyped pointers, so the compiler does not check these functions against the
    // signature the caller uses. A change to a plug-in call's parameters must be repeated here by
    // hand.
    plugin_->functions.slot[SNAP_SLOT_STATUS] = reinterpret_cast<void*>(statusCall);
    plugin_->functions.slot[SNAP_SLOT_TERMINATE] = reinterpret_cast<void*>(terminateCall);
    plugin_->functions.slot[SNAP_SLOT_START] = reinterpret_cast<void*>(startCall);
    plugin_->functions.slot[SNAP_SLOT_INITIALIZE] = reinterpret_cast<void*>(initializeCall);
    c_->snapObj = plugin_;
    c_->snapHandle = 77;
    c_->snapProvider = 1;
    in_ = std::make_unique<piImgSendIn>();
    std::memset(in_.get(), 0, sizeof *in_);
    std::snprintf(attr_.fsName, sizeof attr_.fsName, "/dev/sdq");
    std::snprintf(attr_.devName, sizeof attr_.devName, "/dev/sdq");
    attr_.raw = 1;
    // The size is given as a high and a low word: 0 and 1u << 20, that is 1 MiB. The volume list
    // test expects the same number in gSize.
    attr_.size = dsStruct64_t{0, 1u << 20};
    {
      std::lock_guard<std::mutex> g(gLock);
      gAnswers.clear();
    }
    gStatusCalls.store(0);
    gHold.store(false);
    gTerminated.store(false);
    gAfterTerminate = Answer{0, 2, 0};
    psPlatform().statusPollMs = 10;
  }
  void TearDown() override {
    // A test that stopped early may have left the hold on; lifting it first lets a thread waiting
    // in statusCall go on.
    gHold.store(false);
    if (c_ != nullptr) {
      // The fixture deletes the plug-in itself, so the control object gives up its pointer before
      // it is released.
      c_->snapObj = nullptr;
      EXPECT_EQ(imgReleaseCtrl(c_, 0), 0);
    }
    delete plugin_;
    delete piImgglobalObjP;
    piImgglobalObjP = nullptr;
    // The platform answers are global, so they go back to their defaults here; otherwise the next
    // test would inherit the poll interval and needStatusThread.
    psPlatform() = psPlatformAnswers{};
  }
  void script(std::initializer_list<Answer> answers) {
    std::lock_guard<std::mutex> g(gLock);
    gAnswers.assign(answers.begin(), answers.end());
  }
  // Waits (generously: the machine may be loaded) for the status thread to end.
  bool threadEnded() {
    // The limit is 3000 rounds of 10 ms, about 30 seconds. The flag is read once more after the
    // loop, so running out of time returns false.
    for (int i = 0; i < 3000 && c_->snapThreadLive.load() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return c_->snapThreadLive.load() == 0;
  }

  MessageUtil util_;
  CtrlObject* c_ = nullptr;
  Plugin_t* plugin_ = nullptr;
  std::unique_ptr<piImgSendIn> in_;
  lvAttrib attr_{};
};

TEST_F(ImgSnapshotStatusThread, ThisPlatformNeedsNone) {
  EXPECT_FALSE(psNeedsSnapshotCallbackThread());
  psPlatform().needStatusThread = true;
  EXPECT_TRUE(psNeedsSnapshotCallbackThread());
}

TEST_F(ImgSnapshotStatusThread, EndsAsTheAnswersSay) {
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    int calls;
    int32_t status;
    int32_t code;
    bool message;
  };
  // Code 9 with status 0 does not end the thread, but code 2 with status 0 does, and is recorded
  // as status 1. A call returning 12 also gives status 1, with 12 as the code. A status that is
  // already final is kept: {0, 2, 19} stays 2 with code 19, and the message still appears.
  const Case cases[] = {
      {"running, running, done", {{0, 0, 0}, {0, 0, 9}, {0, 2, 0}}, 3, 2, 0, false},
      {"final at once", {{0, 1, 0}}, 1, 1, 0, false},
      {"another status ends it", {{0, 7, 0}}, 1, 7, 0, false},
      {"a failing call", {{0, 0, 0}, {12, 0, 0}}, 2, 1, 12, true},
      {"a failure code while running is final", {{0, 0, 2}}, 1, 1, 2, true},
      {"a failure code with a final status", {{0, 2, 19}}, 1, 2, 19, true},
  };
  for (const Case& k : cases) {
    {
      std::lock_guard<std::mutex> g(gLock);
      gAnswers.assign(k.answers.begin(), k.answers.end());
    }
    gStatusCalls.store(0);
    *c_->snapStatus = imgSnapStatus{1, 0, 0, {}};
    // Messages pile up over the cases, so each case looks for growth and not for an empty list.
    size_t before = util_.messages().size();
    ASSERT_EQ(StartCallbackThread(c_, &util_, &attr_, in_.get(), nullptr), 0) << k.name;
    ASSERT_TRUE(threadEnded()) << k.name;
    EXPECT_EQ(gStatusCalls.load(), k.calls) << k.name;
    EXPECT_EQ(c_->snapStatus->status, k.status) << k.name;
    EXPECT_EQ(c_->snapStatus->snapRc, k.code) << k.name;
    std::vector<int> m = util_.messages();
    EXPECT_EQ(m.size() > before, k.message) << k.name;
    if (k.message) {
      EXPECT_EQ(m.back(), 1259) << k.name;
    }
  }
}

TEST_F(ImgSnapshotStatusThread, WithoutAPluginObjectItRecordsCode5) {
  c_->snapObj = nullptr;
  ASSERT_EQ(StartCallbackThread(c_, &util_, &attr_, in_.get(), nullptr), 0);
  ASSERT_TRUE(threadEnded());
  EXPECT_EQ(c_->snapStatus->status, 1);
  EXPECT_EQ(c_->snapStatus->snapRc, 5);
  EXPECT_EQ(gStatusCalls.load(), 0);
  ASSERT_FALSE(util_.messages().empty());
  EXPECT_EQ(util_.messages().back(), 1259);
}

TEST_F(ImgSnapshotStatusThread, StartingNeedsItsArgumentsAndOneThreadAtATime) {
  EXPECT_EQ(StartCallbackThread(nullptr, &util_, &attr_, in_.get(), nullptr), 4103);
  EXPECT_EQ(StartCallbackThread(c_, &util_, nullptr, in_.get(), nullptr), 4103);
  EXPECT_EQ(StartCallbackThread(c_, &util_, &attr_, nullptr, nullptr), 4103);
  // The hold must be on before the first start. Otherwise that thread could take its final answer
  // and end before the second start, which would then not be refused with 4157.
  gHold.store(true);
  script({{0, 2, 0}});
  ASSERT_EQ(StartCallbackThread(c_, &util_, &attr_, in_.get(), nullptr), 0);
  ImgSnapshotCallbackThrdData* data = c_->snapThreadData;
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->ctrl, c_);
  EXPECT_EQ(data->volAttr, &attr_);
  EXPECT_EQ(data->in, in_.get());
  EXPECT_EQ(StartCallbackThread(c_, &util_, &attr_, in_.get(), nullptr), 4157);
  gHold.store(false);
  ASSERT_TRUE(threadEnded());
  // The argument record is kept for the handle and used again.
  script({{0, 2, 0}});
  ASSERT_EQ(StartCallbackThread(c_, &util_, &attr_, in_.get(), nullptr), 0);
  EXPECT_EQ(c_->snapThreadData, data);
  ASSERT_TRUE(threadEnded());
}

TEST_F(ImgSnapshotStatusThread, TheEndOfTheSnapshotWaitsForItsReport) {
  psPlatform().needStatusThread = true;
  struct Case {
    const char* name;
    Answer last;
    int16_t rc;
  };
  const Case cases[] = {
      {"done", {0, 2, 0}, 0},
      {"failed", {0, 1, 2}, 4103},
      {"the asking failed", {12, 0, 0}, 4103},
  };
  for (const Case& k : cases) {
    // terminateCall set this in the previous case. Left on, the new thread would get the final
    // answer at its first poll, before the snapshot is terminated.
    gTerminated.store(false);
    gAfterTerminate = k.last;
    *c_->snapStatus = imgSnapStatus{1, 0, 0, {}};
    ASSERT_EQ(StartSnapshot(c_, &attr_, in_.get(), &util_, nullptr), 0) << k.name;
    EXPECT_EQ(c_->snapActive, 1) << k.name;
    c_->snapNeedsTerminating = 1;
    // The script is empty, so the thread sees "running" until this call reaches terminateCall, and
    // then k.last. For {0, 1, 2} the thread's failure comes back here as 4103.
    EXPECT_EQ(TerminateSnapshot(c_, &util_), k.rc) << k.name;
    EXPECT_EQ(c_->snapNeedsTerminating, 0) << k.name;
    ASSERT_TRUE(threadEnded()) << k.name;
    // The status record is back at its starting values even after a failure, so the return code
    // above is what tells the caller about it.
    EXPECT_EQ(c_->snapStatus->version, 1) << k.name;
    EXPECT_EQ(c_->snapStatus->status, 0) << k.name;
    EXPECT_EQ(c_->snapStatus->snapRc, 0) << k.name;
    EXPECT_GT(gStatusCalls.load(), 0) << k.name;
  }
}

TEST_F(ImgSnapshotStatusThread, TheEndWaitsForNoThreadThatWasNeverStarted) {
  psPlatform().needStatusThread = true;
  psPlatform().statusPollMs = 1000;  // twenty looks would take twenty seconds
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TerminateSnapshot(c_, &util_), 0);
  // Ten seconds lies well between returning at once and the twenty seconds a full wait would take,
  // so a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(gStatusCalls.load(), 0);
}

TEST_F(ImgSnapshotStatusThread, NoThreadWhereThePlatformNeedsNone) {
  ASSERT_EQ(StartSnapshot(c_, &attr_, in_.get(), &util_, nullptr), 0);
  EXPECT_EQ(c_->snapThreadLive.load(), 0);
  EXPECT_EQ(c_->snapThreadData, nullptr);
  EXPECT_EQ(TerminateSnapshot(c_, &util_), 0);
  EXPECT_EQ(gStatusCalls.load(), 0);
}

TEST_F(ImgSnapshotStatusThread, TheVolumeListHoldsPrivateCopiesUntilCleaned) {
  std::snprintf(in_->cacheLoc, sizeof in_->cacheLoc, "/var/cache/snap");
  in_->cacheSize = 20;
  ASSERT_EQ(InitializeSnapshot(c_, &attr_, in_.get(), &util_), 0);
  EXPECT_EQ(gVolume, "/dev/sdq");
  EXPECT_EQ(gCache, "/var/cache/snap");
  EXPECT_EQ(gSize, 1u << 20);
  ASSERT_EQ(c_->snapVolCount, 1);
  ASSERT_NE(c_->snapVolList, nullptr);
  EXPECT_STREQ(c_->snapVolList[0].volume, "/dev/sdq");
  // Compares addresses, not text: equal strings at different addresses show that the list has its
  // own copy.
  EXPECT_NE(c_->snapVolList[0].volume, c_->snapVolume);
  EXPECT_STREQ(c_->snapVolList[0].cacheLocation, "/var/cache/snap");
  EXPECT_EQ(c_->snapVolList[0].cacheSize, 20u);
  // A second initialisation replaces the list; cleaning frees it (the leak check sees it).
  ASSERT_EQ(InitializeSnapshot(c_, &attr_, in_.get(), &util_), 0);
  EXPECT_EQ(CleanSnapVolList(c_), 0);
  EXPECT_EQ(c_->snapVolList, nullptr);
  EXPECT_EQ(c_->snapVolCount, 0);
  // Cleaning a list that is already empty succeeds, so it may be repeated; only a null control
  // object is refused, with 4169.
  EXPECT_EQ(CleanSnapVolList(c_), 0);
  EXPECT_EQ(CleanSnapVolList(nullptr), 4169);
}

}  // namespace
