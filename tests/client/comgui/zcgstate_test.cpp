// The application state: node and owner, the delete rights a signed-on session of that
// node and owner gives, restartable restores, and one state per serving thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/comgui/zcgstate.h"
#include "tests/client/comgui/zcg_fakesess.h"

using zcgtest::FakeSess;

// Covers the state with nothing set, with a null node, with ordinary names and with an over-long
// one, all on one object, so each step starts from what the last one stored.
TEST(AgentState, NodeAndOwner) {
  ZcgAppState s;
  // Both buffers start non-empty, so the empty strings expected next prove that the getter wrote
  // them.
  char node[kZcgNodeNameSize] = "x", owner[kZcgOwnerSize] = "y";
  s.cgGetFromNodeOwner(node, owner);
  EXPECT_STREQ(node, "");
  EXPECT_STREQ(owner, "");
  s.cgSetFromNodeOwner(nullptr, "alice");
  s.cgGetFromNodeOwner(node, owner);
  EXPECT_STREQ(node, "");
  EXPECT_STREQ(owner, "alice");
  s.cgSetFromNodeOwner("NODE1", "bob");
  s.cgGetFromNodeOwner(node, owner);
  EXPECT_STREQ(node, "NODE1");
  EXPECT_STREQ(owner, "bob");
  // A name of any length is kept; a buffer gets what it holds of it.
  const std::string longName(65, 'n');
  // The 65-character name reads back as its first kZcgNodeNameSize - 1 characters, which leaves
  // room for the terminator; the owner beside it must come through unharmed.
  s.cgSetFromNodeOwner(longName.c_str(), "bob");
  s.cgGetFromNodeOwner(node, owner);
  EXPECT_EQ(std::string(node), longName.substr(0, kZcgNodeNameSize - 1));
  EXPECT_STREQ(owner, "bob");
  FakeSess sess;
  s.cgSetCurrentSession(&sess);
  EXPECT_EQ(s.cgGetCurrentSession(), &sess);
}

TEST(AgentState, DeleteRights) {
  struct Case {
    const char* name;
    int state;
    const char* node;  // the state's
    const char* owner;
    int archive, backup;
    int want[3];  // archive, backup, either
  } cases[] = {
      {"signed on with both rights", sSignedOn, "NODE1", "root", 1, 1, {1, 1, 1}},
      {"archive right only", sSignedOn, "NODE1", "root", 1, 0, {1, 0, 1}},
      {"backup right only", sSignedOn, "NODE1", "root", 0, 1, {0, 1, 1}},
      {"open but not signed on", sOpened, "NODE1", "root", 1, 1, {0, 0, 0}},
      {"node differs in letter case", sSignedOn, "node1", "root", 1, 1, {0, 0, 0}},
      {"another owner", sSignedOn, "NODE1", "alice", 1, 1, {0, 0, 0}},
      {"node not set", sSignedOn, nullptr, "root", 1, 1, {0, 0, 0}},
  };
  // Each row gets a new session and state, so no right carries over. The rows that grant rights
  // rely on FakeSess starting out as node NODE1 with owner root.
  for (const Case& c : cases) {
    FakeSess sess;
    sess.state = c.state;
    sess.archiveDelete = static_cast<uint8_t>(c.archive);
    sess.backupDelete = static_cast<uint8_t>(c.backup);
    ZcgAppState s;
    s.cgSetCurrentSession(&sess);
    s.cgSetFromNodeOwner(c.node, c.owner);
    EXPECT_EQ(s.cgGetDeleteState(dsArchiveDelete), c.want[0]) << c.name;
    EXPECT_EQ(s.cgGetDeleteState(dsBackupDelete), c.want[1]) << c.name;
    EXPECT_EQ(s.cgGetDeleteState(dsAnyDelete), c.want[2]) << c.name;
    // A value outside the three tested kinds yields 0, even in the first row, where both rights
    // are held.
    EXPECT_EQ(s.cgGetDeleteState(static_cast<deleteState_t>(4)), 0) << c.name;
  }
  FakeSess noOwner;
  // Both sides now have an empty owner; two empty names being equal must not grant the archive
  // right.
  noOwner.owner.clear();
  noOwner.archiveDelete = 1;
  ZcgAppState s;
  s.cgSetCurrentSession(&noOwner);
  s.cgSetFromNodeOwner("NODE1", "");
  EXPECT_EQ(s.cgGetDeleteState(dsArchiveDelete), 0);
  ZcgAppState none;
  EXPECT_EQ(none.cgGetDeleteState(dsAnyDelete), 0);
}

TEST(AgentState, RestartableRestores) {
  ZcgAppState s;
  EXPECT_EQ(s.cgGetRestartableState(), 0);
  FakeSess sess;
  s.cgSetCurrentSession(&sess);
  EXPECT_EQ(s.cgGetRestartableState(), 0);
  // The session is changed in place and not set again, so the answer has to follow its present
  // functions and state at each call.
  sess.functions = {6};
  EXPECT_EQ(s.cgGetRestartableState(), 1);
  sess.state = sUninit;
  EXPECT_EQ(s.cgGetRestartableState(), 0);
  // An opened session is enough here, whereas delete rights need sSignedOn.
  sess.state = sOpened;
  EXPECT_EQ(s.cgGetRestartableState(), 1);
}

TEST(AgentState, ScopeGivesTheConnectionItsOwnState) {
  EXPECT_EQ(gSoup.currentState(), nullptr);
  {
    // The inner block ends the scope object's life, so the null check after it tests its
    // destructor.
    ZcgAppStateScope connection;
    ASSERT_NE(connection.state(), nullptr);
    EXPECT_EQ(gSoup.currentState(), connection.state());
    connection.state()->cgSetFromNodeOwner("NODE1", "root");
  }
  EXPECT_EQ(gSoup.currentState(), nullptr);  // dropped with its connection
  // The holder takes ownership of the raw pointer, so the test never deletes it.
  gSoup.setCurrentState(new ZcgAppState);
  ZcgAppState* first = gSoup.currentState();
  // From here first dangles and must not be dereferenced.
  gSoup.setCurrentState(new ZcgAppState);  // the one before is deleted (the sanitizers see a leak)
  EXPECT_NE(gSoup.currentState(), nullptr);
  (void)first;
  gSoup.dropCurrentState();
  EXPECT_EQ(gSoup.currentState(), nullptr);
}
