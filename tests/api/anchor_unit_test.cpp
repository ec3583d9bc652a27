// Handles and the call-order check against the table as the design states it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "common/opt/optstore.h"

namespace {

// The rows per state, as the design writes them: event -> next state.
const char* const kDesignTable[] = {
    "9: 3->11, 21->1, 41->16, 17->9, 18->9, 6->9, 22->9, 5->9, 4->10, 1->2, 2->6, 23->9, 26->9, 28->9, 33->9, "
    "34->9, 36->9, 37->9, 29->9, 30->9, 31->9",
    "10: 3->12, 21->1, 41->16, 17->10, 18->10, 6->10, 22->10, 5->10, 4->10, 1->3, 2->7, 23->10, 26->10, 28->10, "
    "33->10, 34->10, 36->10, 37->10, 29->10, 30->10, 31->10",
    "11: 4->12, 12->9, 7->11, 41->16, 21->1, 23->11, 24->9, 32->11, 38->11, 40->14, 39->11, 35->11",
    "14: 12->9, 41->16, 21->1",
    "12: 4->12, 7->12, 20->8, 25->12, 12->10, 24->10, 41->16, 21->1, 23->12, 32->12, 40->15, 38->12",
    "15: 12->10, 41->16, 21->1",
    "8: 42->8, 19->8, 43->8, 35->8, 11->12, 24->9, 41->16, 21->1, 23->8",
    "2: 15->4, 8->9, 41->16, 21->1, 35->2, 23->2",
    "3: 15->5, 8->10, 41->16, 21->1, 35->2, 23->3",
    "4: 13->4, 9->2, 8->9, 41->16, 21->1, 23->4",
    "5: 13->5, 9->3, 8->10, 41->16, 21->1, 23->5",
    "6: 14->6, 10->9, 41->16, 21->1, 23->6",
    "7: 14->7, 10->10, 41->16, 21->1, 23->7",
    "13: 5->9, 21->1",
    "16: 41->16, 21->1",
};

// Turns each row string into map entries keyed by state and event. Neighbouring literals without a
// comma between them are one array element, so the rows of state 9 arrive as a single line. For
// "9: 3->11, 21->1" the result holds {9,3} -> 11 and {9,21} -> 1.
std::map<std::pair<int, int>, int> DesignRows() {
  std::map<std::pair<int, int>, int> rows;
  for (const char* line : kDesignTable) {
    std::istringstream in(line);
    int state;
    char colon;
    in >> state >> colon;
    std::string item;
    while (in >> item) {
      int event = 0, next = 0;
      // The items are split at white space and still carry their comma; sscanf stops after the
      // second number, so "3->11," gives 3 and 11.
      sscanf(item.c_str(), "%d->%d", &event, &next);
      // A pair written twice would overwrite the earlier entry and make the map smaller, which the
      // size check of 119 in the table test would show.
      rows[{state, event}] = next;
    }
  }
  return rows;
}

// Anchors made for one test, in multithread mode unless the test says otherwise.
class AnchorTest : public ::testing::Test {
 protected:
  // Most tests here hold or replace handles freely, which needs the mode that permits more than
  // one.
  void SetUp() override { APISingleThread = 0; }
  void TearDown() override {
    // The results are ignored, since most of these numbers were never handed out. Tests that
    // expect their first handle to be 1 depend on this sweep, so a test that makes handles beyond
    // 63 would need a longer one.
    for (int h = 1; h < 64; ++h) anDeleteAnchor(h);
    APISingleThread = 1;
  }
  S_DSANCHOR* Make() {
    S_DSANCHOR* a = nullptr;
    // EXPECT, because an ASSERT contains a plain return and cannot stand in a function that
    // returns a value. After a failure the caller may therefore receive null.
    EXPECT_EQ(anCreateAnchor(&a), 0);
    return a;
  }
};

TEST_F(AnchorTest, TheTableHoldsTheDesignsRowsInItsOrder) {
  const auto rows = DesignRows();
  ASSERT_EQ(rows.size(), 119u);
  int n = 0;
  std::map<int, bool> seen;
  int previous = 0;
  // The table ends with a row whose state is -1, which is not counted.
  for (; sTable[n].state != -1; ++n) {
    auto it = rows.find({sTable[n].state, sTable[n].event});
    ASSERT_NE(it, rows.end()) << "row " << n << " is not the design's";
    EXPECT_EQ(sTable[n].next, it->second) << "row " << n;
    // A new state opens a block. If that state was already seen, its rows are split by those of
    // another state and the check fails. Starting from 0 works because no design row has state 0.
    if (sTable[n].state != previous) {
      EXPECT_FALSE(seen[sTable[n].state]) << "the rows of state " << sTable[n].state << " are not together";
      seen[sTable[n].state] = true;
      previous = sTable[n].state;
    }
  }
  // The loop looks only at rows that sTable has; a row left out of it shows up in this count.
  EXPECT_EQ(n, 119);
}

// Every (state, event) pair: the design's next state parked, or 2041 with the state kept.
TEST_F(AnchorTest, EveryStateAndEventPairFollowsTheDesign) {
  const auto rows = DesignRows();
  S_DSANCHOR* a = Make();
  ASSERT_NE(a, nullptr);
  // The ranges go past both ends of the design: states 0, 1 and 17 and events 0 and 44 have no
  // rows. Of the 18 * 45 = 810 pairs, 119 must be accepted and 691 refused.
  for (int state = 0; state <= 17; ++state) {
    for (int event = 0; event <= 44; ++event) {
      a->dsData->state = static_cast<uint16_t>(state);
      // Cleared for each pair, as one anchor serves them all and a state parked by the previous
      // pair would otherwise look like the result of a refused one.
      a->dsData->nextState = 0;
      const int16_t rc = anRunStateMachine(a, static_cast<int16_t>(event));
      auto it = rows.find({state, event});
      if (it == rows.end()) {
        EXPECT_EQ(rc, 2041) << "state " << state << " event " << event;
        EXPECT_EQ(a->dsData->nextState, 0) << "state " << state << " event " << event;
      } else {
        EXPECT_EQ(rc, 0) << "state " << state << " event " << event;
        EXPECT_EQ(a->dsData->nextState, it->second) << "state " << state << " event " << event;
        EXPECT_EQ(a->dsData->state, state) << "the check parks, it does not commit";
      }
    }
  }
}

TEST_F(AnchorTest, HandleNumbersGrowAndComeBackOnlyAtTheTail) {
  S_DSANCHOR* a = Make();
  S_DSANCHOR* b = Make();
  ASSERT_EQ(a->handle, 1);
  ASSERT_EQ(b->handle, 2);
  // Handle 2 is the last one, so its number is given out again. Deleting handle 1 while 2 is still
  // there leaves a gap that is not filled: the next handle is 3 and a search for 1 finds nothing.
  ASSERT_EQ(anDeleteAnchor(2), 0);
  EXPECT_EQ(Make()->handle, 2);
  ASSERT_EQ(anDeleteAnchor(1), 0);
  EXPECT_EQ(Make()->handle, 3);
  S_DSANCHOR* found = nullptr;
  EXPECT_EQ(anFindAnchor(1, &found), 2014);
  EXPECT_EQ(anFindAnchor(3, &found), 0);
  EXPECT_EQ(found->handle, 3);
}

TEST_F(AnchorTest, SingleThreadModeRefusesASecondHandleAndMakesNothing) {
  // Set before the first Make, which must still succeed because no handle exists yet. Only the
  // second creation is refused, with the caller's pointer left null and the count still 1.
  APISingleThread = 1;
  Make();
  S_DSANCHOR* second = nullptr;
  EXPECT_EQ(anCreateAnchor(&second), 2041);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(anCount(), 1);
}

TEST_F(AnchorTest, ACommitWithoutAParkedStateIs115AndKeepsTheState) {
  S_DSANCHOR* a = Make();
  a->dsData->state = ST_TXN;
  // Nothing has been parked on this new anchor, so there is no state to move to. A run followed by
  // a finish is the complete step, and the finish also resets nextState to 0.
  EXPECT_EQ(anFinishStateMachine(a), 115);
  EXPECT_EQ(a->dsData->state, ST_TXN);
  EXPECT_EQ(anRunStateMachine(a, EV_BINDMC), 0);
  EXPECT_EQ(anFinishStateMachine(a), 0);
  EXPECT_EQ(a->dsData->state, ST_TXN_MC);
  EXPECT_EQ(a->dsData->nextState, 0);
}

TEST_F(AnchorTest, NullAnchorsAre109) {
  EXPECT_EQ(anRunStateMachine(nullptr, EV_BEGIN_TXN), 109);
  EXPECT_EQ(anFinishStateMachine(nullptr), 109);
}

TEST_F(AnchorTest, SendingNeedsABoundClass) {
  S_DSANCHOR* a = Make();
  EXPECT_EQ(a->dsData->state, ST_IDLE);
  ASSERT_EQ(anRunStateMachine(a, EV_BEGIN_TXN), 0);
  ASSERT_EQ(anFinishStateMachine(a), 0);
  // A refused event parks nothing, so the bind that follows starts from the same transaction state
  // and the same send is then accepted.
  EXPECT_EQ(anRunStateMachine(a, EV_SEND_OBJ), 2041);
  ASSERT_EQ(anRunStateMachine(a, EV_BINDMC), 0);
  ASSERT_EQ(anFinishStateMachine(a), 0);
  EXPECT_EQ(anRunStateMachine(a, EV_SEND_OBJ), 0);
}

TEST_F(AnchorTest, ARemoteReferenceInState3LeadsTo2AndOnTo9) {
  S_DSANCHOR* a = Make();
  a->dsData->state = ST_GET_BEGUN_MC;
  // Follows the rows 3: 35->2, 2: 15->4 and 4: 8->9. Without the first step the same two calls
  // would go 3 -> 5 -> 10, so the remote reference decides which state the end leads to.
  for (auto [event, next] : {std::pair{EV_REMOTE_REF, 2}, {EV_GETOBJ, 4}, {EV_END_GETDATA, 9}}) {
    ASSERT_EQ(anRunStateMachine(a, event), 0);
    ASSERT_EQ(anFinishStateMachine(a), 0);
    EXPECT_EQ(a->dsData->state, next);
  }
}

TEST_F(AnchorTest, AStateWithoutRowsRefusesEveryCall) {
  S_DSANCHOR* a = Make();
  // No row matches any of these states, and a missing row means refusal whatever the event. 200
  // lies far outside the table.
  for (uint16_t state : {0, 1, 17, 200}) {
    a->dsData->state = state;
    EXPECT_EQ(anRunStateMachine(a, EV_TERMINATE), 2041) << state;
  }
}

// The calls built so far check their own event: an option query is allowed while idle
// and refused inside a transaction, and leaves the state as it found it.
TEST_F(AnchorTest, TheOptionQueryChecksEvent28) {
  S_DSANCHOR* a = Make();
  clientOptions store(ctCLAPI);
  snprintf(store.serverName, sizeof store.serverName, "SRV");
  a->dsData->optP = &store;
  kvtCliOptions r{};
  r.stVersion = 1;
  a->dsData->state = ST_TXN;
  EXPECT_EQ(kvtQuerySessOptions(a->handle, &r), 2041);
  // The record was zeroed at its definition, so an empty name shows that the refused call filled
  // in nothing.
  EXPECT_EQ(r.serverName[0], '\0');
  a->dsData->state = ST_IDLE_MC;
  EXPECT_EQ(kvtQuerySessOptions(a->handle, &r), 0);
  EXPECT_STREQ(r.serverName, "SRV");
  EXPECT_EQ(a->dsData->state, ST_IDLE_MC);
  // The store is a local and is gone when TearDown deletes the anchor, so the anchor must not keep
  // pointing at it.
  a->dsData->optP = nullptr;
  EXPECT_EQ(kvtQuerySessOptions(77, &r), 2014);
}

TEST_F(AnchorTest, ACallAfterTerminationFindsNoHandle) {
  S_DSANCHOR* a = Make();
  // Copied first, because the anchor must not be read once it has been deleted.
  const int h = a->handle;
  ASSERT_EQ(anDeleteAnchor(h), 0);
  kvtSessInfo info{};
  info.stVersion = 1;
  EXPECT_EQ(kvtQuerySessInfo(h, &info), 2014);
  EXPECT_EQ(kvtTerminate(h), 2014);
}

// The clean-up of a handle ends its transaction before the anchor goes; the anchor's
// release does not touch the transaction block.
TEST_F(AnchorTest, DeletingAnAnchorLeavesTheTransactionBlockToItsEnd) {
  S_DSANCHOR* a = Make();
  void* txn = calloc(1, 256);
  ASSERT_NE(txn, nullptr);
  a->dsData->txnInfo = txn;
  ASSERT_EQ(anDeleteAnchor(a->handle), 0);
  // The block must still belong to the test here. Had the deletion released it, this write and the
  // free below would touch freed memory, which a memory checker reports.
  static_cast<unsigned char*>(txn)[0] = 1;
  free(txn);
}

}  // namespace
