// Media mounts in the classic restore: the stand-in (mount_verbs) puts a MediaMount verb
// before the first objects of a session's retrieves.  While the tape prompt is on the
// retrieve does not wait for mounts and the server awaits an answer: the user's answer
// decides (wait, wait for all, skip, skip all, quit).  With the prompt off the retrieve
// waits and the mount is only told.  No row may leave the restore waiting.
#include <algorithm>

#include "restloop_util.h"

namespace {

using restlooptest::Notices;
using restlooptest::Request;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

struct MountRow {
  const char* name;
  bool prompt;       // TAPEPROMPT
  int answer;        // the user's answer to the mount question
  int rc;            // the restore's result
  int asked;         // mount questions the user saw
  int skipped;       // objects reported skipped (159)
  int answers;       // MediaMountResp verbs the server read
  const char* sent;  // their values, in order
};

class Mounts : public restlooptest::StandinTree, public ::testing::WithParamInterface<MountRow> {};

TEST_P(Mounts, TheAnswerDecidesAndNothingWaits) {
  const MountRow& row = GetParam();
  start("mount_verbs = 2\n");
  mkdir("/m");
  beginTxn();
  store("/m", false);
  for (const char* f : {"/a", "/b", "/c"}) {
    file(std::string("/m") + f, std::string("data of ") + f);
    store(std::string("/m") + f, false);
  }
  endTxn();
  main_->sessGetOptions()->tapePrompt = row.prompt ? 1 : 0;
  Notices n;
  n.answerKind = RESTCB_MEDIA_WAIT;
  n.answers = {row.answer};
  const int rc = restore(restlooptest::filesOf("/m"), &n);
  const std::string log = node_.Log();
  EXPECT_EQ(rc, row.rc) << log;
  EXPECT_EQ(n.count(RESTCB_MEDIA_WAIT), row.asked) << log;
  EXPECT_EQ(n.count(RESTCB_FAILED, RC_SKIP), row.skipped) << log;
  EXPECT_EQ(Count(log, "media mount answered"), static_cast<size_t>(row.answers)) << log;
  std::string sent;
  for (size_t at = 0; (at = log.find("media mount answered ", at)) != std::string::npos; ++at)
    sent += log.substr(at + 21, 1);
  EXPECT_EQ(sent, row.sent) << log;
  // A quit ends the restore at the first mount; otherwise both reach the client.  Without
  // the prompt the retrieve waits for mounts itself and they are only told; "wait for
  // all" answers every later mount without asking.
  const size_t mounts = row.rc != 0 ? 1u : 2u;
  EXPECT_EQ(Count(log, "media mount "), mounts + row.answers) << log;
  EXPECT_EQ(Count(log, "media mount told"), mounts - row.answers) << log;
  if (row.rc != 0) return;
  // Every object not skipped comes back; a skipped one is named in its report (the
  // folder /m is the first object the server sends, then its files).
  const std::vector<std::string> skipped = n.names(RESTCB_FAILED);
  const std::vector<std::string> order{"/m", "/m/a"};
  ASSERT_LE(skipped.size(), order.size()) << log;
  EXPECT_EQ(skipped, std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(skipped.size())))
      << log;
  for (const char* f : {"/a", "/b", "/c"}) {
    const std::string name = std::string("/m") + f;
    const bool wasSkipped = std::find(skipped.begin(), skipped.end(), name) != skipped.end();
    EXPECT_EQ(testReadFile(out("/r" + name)) == "data of " + std::string(f), !wasSkipped) << name << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Mounts,
    ::testing::Values(MountRow{"WaitEachTime", true, RC_ANS_MEDIA_WAIT, 0, 2, 0, 2, "11"},
                      MountRow{"WaitForAll", true, RC_ANS_MEDIA_WAIT_ALL, 0, 1, 0, 2, "44"},
                      MountRow{"SkipThisOne", true, RC_ANS_MEDIA_SKIP, 0, 2, 1, 2, "31"},
                      MountRow{"SkipAll", true, RC_ANS_MEDIA_SKIP_ALL, 0, 1, 2, 2, "33"},
                      MountRow{"Quit", true, RC_USER_QUIT, RC_USER_QUIT, 1, 0, 1, "2"},
                      MountRow{"NoPromptWaits", false, RC_ANS_MEDIA_WAIT, 0, 0, 0, 0, ""}),
    [](const ::testing::TestParamInfo<MountRow>& i) { return std::string(i.param.name); });

}  // namespace
