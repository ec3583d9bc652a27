// The countdown the client shows while it sleeps, read from the client's control block.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcsleep.h"
#include "common/ut/svc/timer.h"
#include "tests/common/opt/console_pty.h"

namespace {

TEST(Countdown, TheClientInstallsItWithItsControlBlock) {
  InitZorcCB(&zorcCB, 0);
  EXPECT_EQ(zorcCB.sleepCallback, &clcSleepCallbackFunc);
  EXPECT_EQ(zorcCB.sleepDatum, static_cast<void*>(&zorcCB));
  EXPECT_EQ(zorcCB.verbose, 1) << "verbose by default";
}

// Nothing is shown when output is redirected, nor without the verbose flag.
TEST(Countdown, NothingShownWhenRedirectedOrQuiet) {
  struct Case {
    int redirected, verbose;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    zorcCB.stdoutRedirected = c.redirected;
    zorcCB.verbose = c.verbose;
    dsTimer* t = dsCreateTimer();
    dsStartTimer(t, 65);
    int rc = 0;
    std::string out = captured([&] {
      for (uint8_t k : {0, 2, 3, 4}) rc |= clcSleepCallbackFunc(k, t, &zorcCB);
      if (c.redirected) rc |= clcSleepCallbackFunc(1, t, &zorcCB);
    });
    dsDestroyTimer(t);
    EXPECT_EQ(out, "") << c.redirected << c.verbose;
    EXPECT_EQ(rc, 140) << c.redirected << c.verbose;
  }
  zorcCB.stdoutRedirected = 0;
  zorcCB.verbose = 1;
}

// On a terminal: the time left of the sleeper's timer is shown, and q stops the wait.
TEST(Countdown, TimeLeftAndQuitKeyOnATerminal) {
  PtyRun r = converse(
      [] {
        struct termios t;
        tcgetattr(0, &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        tcsetattr(0, TCSANOW, &t);
        zorcCB.stdoutRedirected = 0;
        zorcCB.verbose = 1;
        dsTimer* timer = dsCreateTimer();
        dsStartTimer(timer, 3725);
        clcSleepCallbackFunc(2, timer, &zorcCB);
        printf("\nSHOWN\n");
        fflush(stdout);
        int rc = 140;
        for (int i = 0; i < 6000 && rc == 140; ++i) {
          rc = clcSleepCallbackFunc(1, timer, &zorcCB);
          usleep(10000);
        }
        dsDestroyTimer(timer);
        printf("\nQUIT:%d\n", rc);
      },
      {{"SHOWN", false, "q"}, {"QUIT:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("QUIT:101"), std::string::npos) << r.output;
  // 3725 seconds are 1 h 2 min 5 s; a moment may have passed since the start.
  EXPECT_TRUE(r.output.find("01:02:05") != std::string::npos || r.output.find("01:02:04") != std::string::npos)
      << r.output;
}

}  // namespace
