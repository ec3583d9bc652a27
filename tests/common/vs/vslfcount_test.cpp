// The LAN-free relay's byte counters over a client connection of the test's own, with no
// destination opened: a verb whose send fails is not counted as sent, while a verb the
// relay handles itself still is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cu/cuclinfo.h"
#include "common/vs/server/vslanfree.h"
#include "tests/common/vs/vstest_util.h"

namespace lfcount {

using vstest::FakeComm;
using vstest::verb;

struct CountCase {
  const char* name;
  std::vector<std::vector<unsigned char>> verbs;  // the client's, in turn
  uint64_t sentToServer, dataToServer, dataFromClient;
};

std::vector<unsigned char> body(size_t n) { return std::vector<unsigned char>(n, 0); }

const std::vector<unsigned char> kGetStats = verb(VB_GetStats, body(CU_GETSTATS_LEN - VB_EXT_HDR_LEN));
const std::vector<unsigned char> kData = verb(VB_Data, std::vector<unsigned char>(64, 'd'));
const std::vector<unsigned char> kExtData = verb(VB_ExtData, std::vector<unsigned char>(100, 'e'));
const std::vector<unsigned char> kBegin = verb(VB_BeginTxn, {});
const std::vector<unsigned char> kPing = verb(VB_Ping, {});
const std::vector<unsigned char> kEnd = verb(VB_EndTxn, body(2));

const CountCase kCases[] = {
    // GetStats is answered by the relay: handled, so counted; the data verb's send fails.
    {"AnsweredVerbCountsFailedDataDoesNot", {kGetStats, kData}, CU_GETSTATS_LEN, 0, 68},
    {"FailedExtendedData", {kExtData}, 0, 0, 112},
    // The BeginTxn is kept back (handled); the Ping's send and its retry fail.
    {"KeptBeginCountsFailedPingDoesNot", {kBegin, kPing}, 4, 0, 0},
    {"FailedEndTxn", {kEnd}, 0, 0, 0},
};

class RelayCounters : public ::testing::TestWithParam<CountCase> {};

TEST_P(RelayCounters, AFailedSendIsNotCounted) {
  const CountCase& c = GetParam();
  FakeComm f(true, 8);
  uint64_t received = 0;
  for (const auto& v : c.verbs) {
    ASSERT_NE(f.queueVerb(v), nullptr);
    received += v.size();
  }
  ZccVirtualServerSession s(f.comm, 0);
  s.sessInit();
  s.sessSetOpenState();
  {
    ZccVsLanFreeProtocol relay;
    EXPECT_NE(relay.ExecuteProtocol(&s), 0) << "a send with no destination fails";
    EXPECT_EQ(relay.counter(lfRecvFromClient), received);
    EXPECT_EQ(relay.counter(lfDataRecvFromClient), c.dataFromClient);
    EXPECT_EQ(relay.counter(lfSentToServer), c.sentToServer);
    EXPECT_EQ(relay.counter(lfDataSentToServer), c.dataToServer);
    EXPECT_EQ(relay.counter(lfSentToAgent), 0u);
    EXPECT_EQ(relay.counter(lfDataSentToAgent), 0u);
    EXPECT_TRUE(relay.WaitForListenThreads());
  }
  f.giveBackWritten();
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayCounters, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

}  // namespace lfcount
