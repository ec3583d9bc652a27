// The verb state table row by row: each (state, verb) it lists with its next and
// alternate states and whether a handler runs; every pair it does not list ends the
// connection with 113 and no answer.  Before authentication the table takes only
// identify, sign-on, ping, the date-format query, the preference reading, the set-up
// request (the connection stays unsigned) and disconnect; the client-to-client verbs of
// a transaction are answered (vote 2, 906) rather than left waiting.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "diagent/agent/diqueryopen.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/diverbcodes.h"
#include "fakegui.h"

namespace {

struct Row {
  int state;
  uint32_t verb;
  int next, alternate;
  bool handled;
};

const Row kRows[] = {
    {smStart, 0x18F00, smSignon, smSignon, true},
    {smStart, 0x10400, smSignon, smSignon, true},
    {smStart, 0x10A00, smStart, smStart, true},
    {smSignon, 0x10600, smSignonAuth, smReady, true},
    {smSignon, 0x11B00, smEND, smEND, false},
    {smSignon, 0x18F00, smSignon, smSignon, true},
    {smSignon, 0x10A00, smSignon, smSignon, true},
    {smSignon, 0x17F00, smSignon, smSignon, true},
    {smSignon, 0x1D200, smSignon, smSignon, true},
    {smSignonAuth, 0x10800, smReady, smVerUpd, true},
    {smSignonAuth, 0x14000, smReady, smVerUpd, true},
    {smSignonAuth, 0x13300, smSignonAuth, smSignonAuth, true},
    {smSignonAuth, 0x11B00, smEND, smEND, false},
    {smReady, 0x10B00, smTxn, smTxn, true},
    {smReady, 0x12300, smReady, smReady, true},
    {smReady, 0x11700, smReady, smReady, true},
    {smReady, 0x13300, smSignonAuth, smVerUpd, true},
    {smReady, 0x12800, smReady, smReady, true},
    {smReady, 0x11B00, smEND, smEND, true},
    {smReady, 0x17D00, smSignon, smSignon, true},
    {smReady, 0x10A00, smReady, smReady, true},
    {smReady, 0x17800, smReady, smReady, true},
    {smReady, 0x17F00, smReady, smReady, true},
    {smReady, 0x18100, smReady, smReady, true},
    {smReady, 0x18300, smReady, smReady, true},
    {smReady, 0x14800, smReady, smReady, true},
    {smReady, 0x15800, smReady, smReady, true},
    {smReady, 0x14A00, smReady, smReady, true},
    {smReady, 0x1D000, smReady, smReady, true},
    {smReady, 0x10E00, smReady, smReady, true},
    {smReady, 0x18F00, smReady, smReady, true},
    {smReady, 0x1D200, smReady, smReady, true},
    {smReady, 0x19100, smReady, smReady, true},
    {smTxn, 0x12500, smReady, smReady, true},
    {smTxn, 0x11900, smReady, smTxnRestore, true},
    {smTxn, 0x10F00, smReady, smReady, true},
    {smTxn, 0x11100, smReady, smReady, true},
    {smTxn, 0x11300, smReady, smReady, true},
    {smTxn, 0x11500, smReady, smReady, true},
    {smTxn, 0x11C00, smReady, smReady, false},
    {smTxn, 0x11E00, smReady, smReady, true},
    {smTxn, 0x13000, smReady, smReady, true},
    {smTxn, 0x13100, smReady, smReady, true},
    {smTxn, 0x12A00, smReady, smReady, false},
    {smTxn, 0x13600, smReady, smReady, true},
    {smTxn, 0x13800, smReady, smReady, true},
    {smTxn, 0x11B00, smEND, smEND, true},
    {smTxn, 0x10C00, smReady, smReady, true},
    {smTxn, 0x10A00, smTxn, smTxn, true},
    {smTxn, 0x14900, smReady, smReady, true},
    {smTxn, 0x15100, smReady, smReady, true},
    {smTxn, 0x17500, smReady, smReady, true},
    {smTxn, 0x14B00, smReady, smReady, true},
    {smTxn, 0x17D00, smTxnSignon, smTxnSignon, true},
    {smTxn, 0x17A00, smReady, smReady, true},
    {smTxn, 0x18500, smReady, smReady, true},
    {smTxn, 0x18700, smReady, smReady, true},
    {smTxn, 0x18900, smReady, smReady, true},
    {smTxn, 0x14400, smReady, smReady, true},
    {smTxn, 0x18D00, smReady, smReady, true},
    {smTxn, 0x1A000, smReady, smReady, true},
    {smTxn, 0x1A200, smReady, smReady, true},
    {smTxn, 0x1B000, smReady, smReady, true},  // answered: vote 2, 906
    {smTxn, 0x1B200, smReady, smReady, true},  // answered: vote 2, 906
    {smTxn, 0x1B400, smReady, smReady, true},  // answered: vote 2, 906
    {smTxn, 0x1B700, smReady, smReady, true},  // answered: vote 2, 906
    {smTxn, 0x1BA00, smReady, smReady, true},  // answered: vote 2, 906
    {smTxn, 0x1C100, smReady, smReady, true},  // answered: vote 2, 906
    {smTxn, 0x1A400, smReady, smReady, true},
    {smTxn, 0x1D800, smReady, smReady, true},
    {smTxn, 0x1DA00, smReady, smReady, true},
    {smTxn, 0x1A600, smReady, smReady, true},
    {smTxn, 0x14D00, smReady, smReady, true},
    {smTxn, 0x1A800, smReady, smReady, true},
    {smTxn, 0x1DC00, smReady, smReady, true},
    {smTxn, 0x1DE00, smReady, smReady, true},
    {smTxn, 0x1DE10, smReady, smReady, true},
    {smTxn, 0x1DE30, smReady, smReady, true},
    {smTxn, 0x1DE50, smReady, smReady, true},
    {smTxn, 0x1DE70, smReady, smReady, true},
    {smTxn, 0x1DF30, smReady, smReady, true},
    {smTxn, 0x1DF10, smReady, smReady, true},
    {smTxnRestore, 0x11900, smReady, smTxnRestore, true},
    {smTxnRestore, 0x11B00, smEND, smEND, true},
    {smTxnRestore, 0x17D00, smTxnSignon, smTxnSignon, true},
    {smTxnRestore, 0x10A00, smTxnRestore, smTxnRestore, true},
    {smVerUpd, 0x13400, smReady, smVerUpd, true},
    {smVerUpd, 0x13300, smSignonAuth, smVerUpd, true},
    {smVerUpd, 0x11B00, smEND, smEND, false},
    {smTxnSignon, 0x10600, smTxnSignonAuth, smTxn, true},
    {smTxnSignon, 0x11B00, smEND, smEND, false},
    {smTxnSignonAuth, 0x10800, smTxn, smTxnVerUpd, true},
    {smTxnSignonAuth, 0x14000, smTxn, smTxnVerUpd, true},
    {smTxnSignonAuth, 0x13300, smTxnSignonAuth, smTxnSignonAuth, true},
    {smTxnSignonAuth, 0x11B00, smEND, smEND, false},
    {smTxnVerUpd, 0x13400, smTxn, smTxnVerUpd, true},
    {smTxnVerUpd, 0x13300, smTxnSignonAuth, smTxnSignonAuth, true},
    {smTxnVerUpd, 0x11B00, smEND, smEND, false},
};

TEST(StateTable, EveryRowAsListed) {
  size_t listed = 0;
  for (int s = 0; s < DI_STATE_ROWS; ++s) listed += stateTab[s].count;
  EXPECT_EQ(listed, sizeof kRows / sizeof kRows[0]);
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(stateStr[r.state]) + " verb " + std::to_string(r.verb));
    const stateEntry_t* e = diFindEntry(r.state, r.verb);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->next, r.next);
    EXPECT_EQ(e->alternate, r.alternate);
    EXPECT_EQ(e->handler != nullptr, r.handled);
  }
}

// Every verb code the agent knows, in every state (smEND too) that does not list it.
TEST(StateTable, EveryPairNotListedEndsTheConnectionWithoutAnAnswer) {
  std::set<std::pair<int, uint32_t>> listed;
  for (const Row& r : kRows) listed.insert({r.state, r.verb});
  std::set<uint32_t> verbs;
  for (const Row& r : kRows) verbs.insert(r.verb);
  for (uint32_t extra : {0x10000u, 0x10100u, 0x10200u, 0x10300u, 0x11800u, 0x12600u, 0x13A00u, 0xFFFF00u})
    verbs.insert(extra);
  for (int state = 0; state <= DI_STATE_ROWS; ++state) {
    for (uint32_t code : verbs) {
      if (listed.count({state, code})) continue;
      SCOPED_TRACE(std::to_string(state) + " verb " + std::to_string(code));
      fakegui::FakeGui g;
      const fakegui::Bytes b = fakegui::Verb(code, 16).u16(12, 1).u16(14, 16).done();
      std::memcpy(g.sessGetBufferP(), b.data(), b.size());
      int s = state;
      void* data = nullptr;
      EXPECT_EQ(113, diStateStep(nullptr, &g, &s, &data));
      EXPECT_EQ(s, state);
      EXPECT_TRUE(g.sent.empty());
    }
  }
}

}  // namespace

namespace {

// A GUI that went away: every send fails as on a closed connection.
class GoneGui : public fakegui::FakeGui {
 public:
  int sessSendVerb(unsigned char*) override { return -50; }
  int sessFlushVerb() override { return -50; }
};

// A GUI that takes the verb but whose connection fails at the flush.
class FlushFailsGui : public fakegui::FakeGui {
 public:
  int sessFlushVerb() override { return -50; }
};

}  // namespace

TEST(QueryFrame, AQueryHandsZeroToTheLoopEvenWhenItsEndOfTransactionIsLost) {
  GoneGui gone;
  EXPECT_EQ(0, diQueryEnd(&gone, 2, 5008));
  FlushFailsGui late;
  EXPECT_EQ(0, diQueryEnd(&late, 1, 121));
  ASSERT_EQ(late.sent.size(), 1u);
  EXPECT_EQ(diVerbCode(late.sent[0].data()), diverb::EndTxn);
}
