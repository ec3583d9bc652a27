// The LDAP initialisation agent runs the application's callback and keeps its answers.
#include <gtest/gtest.h>

#include "kit/ssl/sslldapagent.h"
#include "kit/core/runtime/ntxbuffer.h"

namespace {

// Drives the agent with a callback that answers from a two-element array: the first element is the
// result and decides whether a session is given, the second is the reason.
int s_calls = 0;

int appInit(void* user, LDAP** session, int* reason) {
  ++s_calls;
  int* answer = static_cast<int*>(user);
  *session = answer[0] == 0 ? reinterpret_cast<LDAP*>(answer) : nullptr;
  *reason = answer[1];
  return answer[0];
}

TEST(LdapInitAgent, KeepsWhatTheCallbackGave) {
  int answer[2] = {0, 7};
  NTXLDAPInitCallBackAgent agent(appInit, answer);
  EXPECT_EQ(agent.getHandle(), nullptr);
  EXPECT_EQ(agent.run(), 0);
  // The handle is just the array's address, used for comparison and never as a real session.
  EXPECT_EQ(agent.getHandle(), reinterpret_cast<LDAP*>(answer));
  int reason = -5;
  EXPECT_EQ(agent.getReason(&reason), 7);
  EXPECT_EQ(reason, 7);
  EXPECT_EQ(agent.getReason(nullptr), 7);
  EXPECT_EQ(agent.getResult(), 0);
  answer[0] = 81;
  answer[1] = 3;
  EXPECT_EQ(agent.run(), 81);
  // The failed second run replaces the handle kept from the first.
  EXPECT_EQ(agent.getHandle(), nullptr);
  EXPECT_EQ(agent.getReason(nullptr), 3);
  EXPECT_EQ(agent.getResult(), 81);
  EXPECT_EQ(agent.identity(42), 42);
  // Only the two runs reached the callback; the getters answer from what was kept.
  EXPECT_EQ(s_calls, 2);
  NTXAgent* base = &agent;
  EXPECT_EQ(base->receive(NTXBuffer()), 0);
}

TEST(LdapInitAgent, WithoutCallback) {
  NTXLDAPInitCallBackAgent agent(nullptr, nullptr);
  EXPECT_EQ(agent.run(), -1);
  EXPECT_EQ(agent.getHandle(), nullptr);
}

}  // namespace
