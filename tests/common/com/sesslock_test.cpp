// The session lock held for a scope: freed once, and only when it was taken.
#include "common/com/sesslock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<int>;

// Records the lock requests; a taking answers `answer`, a freeing 0.
class LockLog : public Sess_o {
 public:
  int answer = 0;
  Calls calls;
  int sessLock(int type) override {
    calls.push_back(type);
    return type == FREELOCK ? 0 : answer;
  }
  const char* sessGetString(int) override { return nullptr; }
};

TEST(SessLockGuard, TakesAtTheStartAndFreesOnceAtTheEnd) {
  LockLog s;
  {
    SessLockGuard hold(&s);
    EXPECT_TRUE(hold.held());
    EXPECT_EQ(hold.result(), 0);
    EXPECT_EQ(s.calls, Calls{GETLOCK});
  }
  EXPECT_EQ(s.calls, (Calls{GETLOCK, FREELOCK}));
}

TEST(SessLockGuard, AnEarlyUnlockIsTheOnlyFreeing) {
  LockLog s;
  {
    SessLockGuard hold(&s, TRYLOCK);
    hold.unlock();
    EXPECT_FALSE(hold.held());
    hold.unlock();
  }
  EXPECT_EQ(s.calls, (Calls{TRYLOCK, FREELOCK}));
}

// Takings that did not take the lock: nothing is freed, the result is the taking's.
struct NotTaken {
  const char* name;
  int take;  // GETLOCK, TRYLOCK, or -1: adopted
  int answer;
  Calls calls;
};

class SessLockGuardNotTaken : public ::testing::TestWithParam<NotTaken> {};

TEST_P(SessLockGuardNotTaken, FreesNothing) {
  const NotTaken& c = GetParam();
  LockLog s;
  s.answer = c.answer;
  {
    SessLockGuard hold = c.take < 0 ? SessLockGuard(&s, c.answer, SessLockGuard::Adopt{})
                                    : SessLockGuard(&s, static_cast<sessLockType_t>(c.take));
    EXPECT_FALSE(hold.held());
    EXPECT_EQ(hold.result(), c.answer);
  }
  EXPECT_EQ(s.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Rows, SessLockGuardNotTaken,
                         ::testing::Values(NotTaken{"GetFailed", GETLOCK, 5, Calls{GETLOCK}},
                                           NotTaken{"TryBusy", TRYLOCK, 16, Calls{TRYLOCK}},
                                           NotTaken{"AdoptedFailure", -1, 7, Calls{}}),
                         [](const ::testing::TestParamInfo<NotTaken>& i) { return std::string(i.param.name); });

TEST(SessLockGuard, AnAdoptedLockIsFreedAtTheEnd) {
  LockLog s;
  { SessLockGuard hold(&s, 0, SessLockGuard::Adopt{}); }
  EXPECT_EQ(s.calls, Calls{FREELOCK});
}

TEST(SessLockGuard, ANullSessionHoldsNothing) {
  SessLockGuard hold(nullptr);
  EXPECT_FALSE(hold.held());
  SessLockGuard adopted(nullptr, 0, SessLockGuard::Adopt{});
  EXPECT_FALSE(adopted.held());
}

}  // namespace
