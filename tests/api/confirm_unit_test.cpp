// The data verbs of a transaction: a Confirm goes out once the transaction's timer popped,
// and its answer is read before the next data verb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apisend.h"
#include "api/common/apitxn.h"
#include "common/ba/txn/dsconfirm.h"
#include "common/com/commglobal.h"
#include "common/com/wire/verbcodes.h"
#include "common/opt/optstore.h"
#include "fuzz/wire_sess.h"

namespace {

// Drives apiSendDataVerb twice over a fed session, with a hand-built DSDATA tying session, options
// and confirm settings together, and compares the count of confirms done before and after a wait.
TEST(TxnConfirm, ADataVerbAfterTheTimerPoppedIsFollowedByAConfirm) {
  // A static keeps the global setup to one run per process, even when the test is repeated.
  static bool ready = sessGlobalInit() == 0;
  ASSERT_TRUE(ready);
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  zorfuzz::WireSess s(&opts, 1, false);
  DSDATA ds;
  memset(&ds, 0, sizeof ds);
  ds.magic = AN_DSDATA_MAGIC;
  ds.sessP = &s;
  ds.optP = &opts;
  apiTxnInfo t;
  memset(&t, 0, sizeof t);
  t.confirmSet = dsCreateConfirmSettings(0, 0, 0, nullptr);
  ASSERT_NE(t.confirmSet, nullptr);
  dsSetupConfirmThresholds(t.confirmSet);
  dsStartTxnConfirmTimer(t.confirmSet);
  ds.txnInfo = &t;
  // The leading 0x00, 0x05 matches the array's own size of 5 bytes.
  const unsigned char answer[] = {0x00, 0x05, VB_ConfirmResp, 0xA5, 0x01};
  unsigned char* v = s.sessGetBufferP();
  ASSERT_NE(v, nullptr);
  // The data starts at byte 4; the length passed, 3, leaves out the four bytes before it.
  memcpy(v + 4, "abc", 3);
  ASSERT_EQ(apiSendDataVerb(&ds, v, 3), 0) << "before the timer popped";
  EXPECT_EQ(dsGetNumberOfConfirmsDone(t.confirmSet), 0);
  // 1,200,000 microseconds, or 1.2 seconds.
  usleep(1200 * 1000);
  // Queued before the send because the answer is read inside that call.
  s.feed(answer, sizeof answer);
  v = s.sessGetBufferP();
  memcpy(v + 4, "def", 3);
  ASSERT_EQ(apiSendDataVerb(&ds, v, 3), 0);
  EXPECT_EQ(dsGetNumberOfConfirmsDone(t.confirmSet), 1);
  ASSERT_GE(s.written.size(), 3u);
  EXPECT_EQ(s.written.back()[2], VB_Confirm) << "the Confirm follows the data verb";
  EXPECT_EQ(s.unread(), 0u) << "its answer was read";
  dsDestroyConfirmSettings(t.confirmSet);
}

}  // namespace
