// Client-to-client objects whose monitor or worker thread cannot be started, or starts late.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "agent_util.h"
#include "common/com/ctl/client2client.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/opt/optstore.h"

extern std::atomic<int> gThreadCreateFailIn;
extern std::atomic<bool> gThreadHoldNext;
extern std::atomic<bool> gThreadGo;

using namespace c2ctest;

namespace {

int nodePw(Sess_o* s) {
  s->sessSetPassword("nodepw");
  return 0;
}

class ThreadFail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    sessInstallSessionObject();
    caller_ = std::make_unique<SessionObject>(&opts_, 1);
    caller_->sessSetString(SESS_ATTR_SERVER_NAME, "SRV1");
    caller_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
    caller_->getPassword = nodePw;
  }
  void TearDown() override {
    gThreadCreateFailIn = -1;
    gThreadHoldNext = false;
    gThreadGo = true;
    caller_.reset();
    sessGlobalDestroy();
  }
  int open(C2C& c, Agent& a, uint16_t* h) {
    std::string port = std::to_string(a.acceptorPort());
    return c.C2CInitSession(h, "NODE1", "", "REMOTE1", "127.0.0.1", port.c_str(), &opts_, caller_.get(), nullptr,
                            nullptr, nullptr, nullptr, nullptr);
  }
  clientOptions opts_;
  std::unique_ptr<SessionObject> caller_;
};

// A monitor that does not start is not reported: the session is made without it, and
// only keep-alive pinging is lost.
TEST_F(ThreadFail, MonitorThatDoesNotStartOnlyEndsPinging) {
  C2C c;
  uint16_t h = 0;
  Agent a(Script{});
  gThreadCreateFailIn = 0;  // the monitor does not start, the worker does
  ASSERT_EQ(open(c, a, &h), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(h, 1);
  C2CWorkerStruct* monitor = c.getItemAt(0);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->C2CThrdInitState, 0);
  EXPECT_EQ(monitor->C2CUserInitState, 0);
  EXPECT_NE(monitor->threadResult, 0);
}

// A worker that does not start: its code, the session is closed, and the handle is
// not used up.
TEST_F(ThreadFail, WorkerThatDoesNotStartClosesTheSession) {
  C2C c;
  uint16_t h = 0;
  {
    Agent a(Script{});
    gThreadCreateFailIn = 1;  // the monitor starts, the worker does not
    EXPECT_EQ(open(c, a, &h), EAGAIN);
    ASSERT_TRUE(a.finish()) << a.error();
    EXPECT_TRUE(a.recv(5).empty());  // the connection was closed
  }
  EXPECT_EQ(c.C2CSendVerbBuffer(1), C2C_RC_BAD_HANDLE);
  Agent a(Script{});
  ASSERT_EQ(open(c, a, &h), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  EXPECT_EQ(h, 1);
}

// An object that goes before its monitor thread has run: the monitor, once it runs, finds
// the object going and ends, and the object's end does not wait for ever.
TEST_F(ThreadFail, ObjectThatGoesBeforeItsMonitorRunsEnds) {
  auto* c = new C2C(0);
  uint16_t h = 0;
  Agent a(Script{});
  gThreadHoldNext = true;  // the monitor, the first thread of the object
  ASSERT_EQ(open(*c, a, &h), 0);
  ASSERT_TRUE(a.finish()) << a.error();
  C2CWorkerStruct* monitor = c->getItemAt(0);
  ASSERT_NE(monitor, nullptr);
  ASSERT_FALSE(gThreadGo.load());
  c->C2CEndSession(h);
  // The end runs on a thread of its own, so that an end that never comes fails the test
  // rather than stopping it.
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  std::thread([c, done] {
    delete c;
    done->set_value();
  }).detach();
  // The monitor is let go once the object's end has told it to stop.
  while (monitor->C2CUserInitState != 0 && ended.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    sched_yield();
  gThreadGo = true;
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(120)), std::future_status::ready)
      << "the object's end waits for a monitor that does not stop";
}

}  // namespace
