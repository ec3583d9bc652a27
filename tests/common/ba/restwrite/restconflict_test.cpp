// Conflict prompts and replace modes: every handler's answers as a table, the standing
// and per-file modes they leave, the file-exists prompt met while opening a restored
// file (kept files keep their inode and time), and the same prompt answered on a
// pseudo-terminal through the command-line status output.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clc/clbstat.h"
#include "restwrite_util.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restwrite.h"
#include "common/dc/dcreslst.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/funcstate.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/fio/attr_fixture.h"
#include "tests/common/opt/console_pty.h"

namespace {

using namespace rwtest;

// The write state's flags and the modes after a handler.
struct After {
  int rc;
  uint8_t standing;
  uint8_t perFile;
  int writeFlag, failed, skipped, none;
};

struct HandlerRow {
  const char* name;
  std::function<int(Harness&, RestoreData_t*)> call;
  int kind;     // message sent, 0 for none
  int answer;
  After want;
};

int access(Harness& h, RestoreData_t* d) { return rcHandleAccessCallBack(h.obj, nullptr, d); }
int inUse(Harness& h, RestoreData_t* d) { return rcHandleInUseCallBack(h.obj, nullptr, d); }
int exists(Harness& h, RestoreData_t* d) { return rcHandleFileExistsCallBack(h.obj, nullptr, d); }
int diskFull(Harness& h, RestoreData_t* d) { return rcHandleDiskFullCallBack(h.obj, nullptr, d, RC_DISK_FULL); }
int links(Harness& h, RestoreData_t* d) { return rcHandleTooManyLinksCallBack(h.obj, nullptr, d); }

TEST(RestConflictHandlers, EveryAnswerGivesItsDecisionAndModes) {
  constexpr uint8_t P = REPLACE_MODE_PROMPT, Y = REPLACE_MODE_YES, N = REPLACE_MODE_NO, A = REPLACE_MODE_ALL;
  const HandlerRow rows[] = {
      {"access: abort", access, RESTCB_ACCESS, 101, {101, P, 0, 0, 0, 0, 0}},
      {"access: continue skips", access, RESTCB_ACCESS, 140, {159, P, 0, 0, 1, 0, 0}},
      {"access: skip", access, RESTCB_ACCESS, 144, {159, P, 0, 0, 1, 0, 0}},
      {"access: retry resets read-only", access, RESTCB_ACCESS, 143, {143, P, 2, 1, 0, 0, 0}},
      {"access: all", access, RESTCB_ACCESS, 904, {143, A, 2, 1, 0, 0, 0}},
      // "None" skips this object too: it is not restored, so it fails as a skip does.
      {"access: none", access, RESTCB_ACCESS, 905, {159, P, 0, 0, 1, 0, 1}},
      {"access: another answer is returned", access, RESTCB_ACCESS, 4711, {4711, P, 0, 1, 0, 0, 0}},
      {"in use: continue skips", inUse, RESTCB_ACCESS, 140, {159, P, 0, 0, 1, 0, 0}},
      {"in use: retry", inUse, RESTCB_ACCESS, 143, {143, P, 2, 1, 0, 0, 0}},
      {"in use: all", inUse, RESTCB_ACCESS, 904, {143, A, 2, 1, 0, 0, 0}},
      {"in use: none", inUse, RESTCB_ACCESS, 905, {159, P, 0, 0, 1, 0, 1}},
      {"in use: abort", inUse, RESTCB_ACCESS, 101, {101, P, 0, 0, 0, 0, 0}},
      {"exists: yes", exists, RESTCB_FILE_EXISTS, 141, {0, P, 1, 1, 0, 0, 0}},
      {"exists: all", exists, RESTCB_FILE_EXISTS, 904, {0, Y, 1, 1, 0, 0, 0}},
      {"exists: none", exists, RESTCB_FILE_EXISTS, 905, {159, N, 0, 1, 0, 1, 0}},
      {"exists: no", exists, RESTCB_FILE_EXISTS, 142, {159, P, 0, 1, 0, 1, 0}},
      {"exists: abort", exists, RESTCB_FILE_EXISTS, 101, {101, P, 0, 0, 0, 0, 0}},
      {"exists: another answer skips", exists, RESTCB_FILE_EXISTS, 4711, {159, P, 0, 0, 0, 0, 0}},
      {"disk full: abort", diskFull, RESTCB_DISK_FULL, 101, {101, P, 0, 0, 0, 0, 0}},
      {"disk full: retry", diskFull, RESTCB_DISK_FULL, 143, {143, P, 0, 1, 0, 0, 0}},
      {"disk full: its code", diskFull, RESTCB_DISK_FULL, 111, {111, P, 0, 1, 0, 0, 0}},
      // A skip at the question is the object's report (the question counted it): the
      // stream drops the rest of its data and goes on without reporting it again.
      {"disk full: skip", diskFull, RESTCB_DISK_FULL, 144, {159, P, 0, 0, 0, 1, 0}},
      {"disk full: another answer", diskFull, RESTCB_DISK_FULL, 140, {144, P, 0, 0, 0, 1, 0}},
      {"links: abort", links, RESTCB_TOO_MANY_LINKS, 101, {101, P, 0, 0, 0, 0, 0}},
      {"links: skip", links, RESTCB_TOO_MANY_LINKS, 144, {159, P, 0, 0, 0, 1, 0}},
      {"links: its code", links, RESTCB_TOO_MANY_LINKS, 6706, {6706, P, 0, 1, 0, 0, 0}},
      {"links: another answer", links, RESTCB_TOO_MANY_LINKS, 140, {144, P, 0, 0, 0, 1, 0}},
  };
  for (const HandlerRow& r : rows) {
    Harness h;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    h.answers[r.kind] = {r.answer};
    EXPECT_EQ(r.want.rc, r.call(h, &d)) << r.name;
    ASSERT_EQ(1u, h.sent.size()) << r.name;
    EXPECT_EQ(r.kind, h.sent[0].kind) << r.name;
    EXPECT_EQ(r.want.standing, h.global.replaceMode) << r.name;
    EXPECT_EQ(r.want.perFile, h.global.overwriteMode) << r.name;
    EXPECT_EQ(r.want.writeFlag, d.writeFlag) << r.name;
    EXPECT_EQ(r.want.failed, d.failed) << r.name;
    EXPECT_EQ(r.want.skipped, d.skipped) << r.name;
    EXPECT_EQ(r.want.none, h.obj->cbData->noneAnswer) << r.name;
    // A denied object skipped is left for the stream to report.
    EXPECT_EQ(r.kind == RESTCB_ACCESS && r.want.failed == 1, d.deniedSkip != 0) << r.name;
  }
}

TEST(RestConflictHandlers, AnswersGivenWithoutAsking) {
  {
    // Replace mode ALL answers an in-use conflict itself.
    Harness h;
    h.global.replaceMode = REPLACE_MODE_ALL;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    EXPECT_EQ(RC_ANS_RETRY, rcHandleInUseCallBack(h.obj, nullptr, &d));
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(OVERWRITE_MODE_RESET_RO, h.global.overwriteMode);
  }
  {
    // Without status messages: disk full and too many links give their own codes.
    Harness h;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    d.statusMsgs = 0;
    EXPECT_EQ(RC_DISK_FULL2, rcHandleDiskFullCallBack(h.obj, nullptr, &d, RC_DISK_FULL2));
    EXPECT_EQ(RC_TOO_MANY_LINKS, rcHandleTooManyLinksCallBack(h.obj, nullptr, &d));
    EXPECT_TRUE(h.sent.empty());
  }
  {
    // A retry is not possible for data from an object set: the object fails.
    Harness h;
    RestoreData_t d;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &d));
    RestoreSpec_t req{};
    char set[] = "SET1";
    req.objectSetName = set;
    h.answers[RESTCB_DISK_FULL] = {RC_ANS_RETRY};
    EXPECT_EQ(RC_DISK_FULL, rcHandleDiskFullCallBack(h.obj, &req, &d, RC_DISK_FULL));
    EXPECT_EQ(0, d.writeFlag);
  }
  {
    // The second half of a sub-file pair takes the answer given for the first.
    for (int baseAnswer : {RC_ANS_YES, RC_ANS_NO}) {
      Harness h;
      dcListItem_t pair{};
      RestoreData_t base, delta;
      ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &base));
      ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &delta));
      base.subFile = delta.subFile = 1;
      base.isBase = 1;
      base.pair = delta.pair = &pair;
      h.answers[RESTCB_FILE_EXISTS] = {baseAnswer};
      const int want = baseAnswer == RC_ANS_YES ? 0 : RC_SKIP;
      EXPECT_EQ(want, rcHandleFileExistsCallBack(h.obj, nullptr, &base)) << baseAnswer;
      EXPECT_EQ(want, rcHandleFileExistsCallBack(h.obj, nullptr, &delta)) << baseAnswer;
      EXPECT_EQ(1, h.count(RESTCB_FILE_EXISTS)) << baseAnswer;
    }
  }
  {
    // A second half whose first went without a question is replaced without one.
    Harness h;
    dcListItem_t pair{};
    RestoreData_t delta;
    ASSERT_EQ(0, rcSetupRestData(h.obj, nullptr, &delta));
    delta.subFile = 1;
    delta.pair = &pair;
    h.answers[RESTCB_FILE_EXISTS] = {RC_ANS_NO};
    EXPECT_EQ(0, rcHandleFileExistsCallBack(h.obj, nullptr, &delta));
    EXPECT_EQ(1, delta.writeFlag);
    EXPECT_EQ(OVERWRITE_MODE_REPLACE, h.global.overwriteMode);
    EXPECT_EQ(0, h.count(RESTCB_FILE_EXISTS));
  }
}

TEST(RestConflictHandlers, ReopenEventsBecomeKindsTwentyToTwentyFour) {
  for (uint8_t event = 0; event <= 6; ++event) {
    Harness h;
    std::string seen;
    h.onMessage = [&](int, rCallBackData* cb) { seen = cb->reopenText ? cb->reopenText : ""; };
    h.answers[event >= 1 && event <= 5 ? 19 + event : 0] = {4242};
    EXPECT_EQ(4242, rcHandleReopenCallBack(nullptr, event, h.obj, "reopening")) << int{event};
    ASSERT_EQ(1u, h.sent.size());
    EXPECT_EQ(event >= 1 && event <= 5 ? 19 + event : 0, h.sent[0].kind) << int{event};
    EXPECT_EQ("reopening", seen);
    EXPECT_EQ(nullptr, h.obj->cbData->reopenText);
  }
}

// ---- The prompt met while opening ----

// Restores "f" of src over an existing "f" in dst with the harness's modes.
struct Existing {
  attrtest::TempDir src, dst;
  Attrib a{};
  Bytes data;
  explicit Existing(mode_t oldMode = 0644) {
    EXPECT_TRUE(attrtest::writeFile(src / "f", "new content"));
    EXPECT_TRUE(attrtest::writeFile(dst / "f", "old"));
    EXPECT_EQ(0, chmod((dst / "f").c_str(), oldMode));
    struct timespec ts[2] = {{1300000000, 0}, {1300000000, 0}};
    utimensat(AT_FDCWD, (dst / "f").c_str(), ts, 0);
    FSpec s(src.path(), "/f");
    a = streamtest::attribOf(s);
    data = objectData(s, &a);
  }
  int restore(Harness& h) {
    FSpec dest(dst.path(), "/f");
    rcSetOverWrite(h.obj);
    RestoreData_t d;
    rcSetupRestData(h.obj, nullptr, &d);
    return feedObject(h, &d, dest, a, verbsOf(data, 4096));
  }
  ino_t inode() const {
    struct stat st;
    return lstat((dst / "f").c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string content() const { return streamtest::slurp(dst / "f"); }
};

TEST(RestConflictOpen, ReplaceModesAndThePromptAnswers) {
  struct Row {
    const char* name;
    uint8_t mode;
    std::deque<int> answers;
    int rc;
    bool replaced;
    int prompts;
    uint8_t standingAfter;
    mode_t oldMode;
  } rows[] = {
      {"prompt, yes", REPLACE_MODE_PROMPT, {141}, 0, true, 1, REPLACE_MODE_PROMPT, 0644},
      {"prompt, no", REPLACE_MODE_PROMPT, {142}, RC_SKIP, false, 1, REPLACE_MODE_PROMPT, 0644},
      {"prompt, all", REPLACE_MODE_PROMPT, {904}, 0, true, 1, REPLACE_MODE_YES, 0644},
      {"prompt, none", REPLACE_MODE_PROMPT, {905}, RC_SKIP, false, 1, REPLACE_MODE_NO, 0644},
      {"prompt, abort", REPLACE_MODE_PROMPT, {101}, RC_ANS_ABORT, false, 1, REPLACE_MODE_PROMPT, 0644},
      {"yes: no prompt", REPLACE_MODE_YES, {}, 0, true, 0, REPLACE_MODE_YES, 0644},
      {"no: asked from the mode copy", REPLACE_MODE_NO, {142}, RC_SKIP, false, 1, REPLACE_MODE_NO, 0644},
      {"all: a read-only file replaced", REPLACE_MODE_ALL, {}, 0, true, 0, REPLACE_MODE_ALL, 0444},
  };
  for (const Row& r : rows) {
    Existing e(r.oldMode);
    const ino_t before = e.inode();
    Harness h;
    h.global.replaceMode = r.mode;
    h.answers[RESTCB_FILE_EXISTS] = r.answers;
    uint8_t copySeen = 0;
    int promptSeen = -1;
    h.onMessage = [&](int kind, rCallBackData* cb) {
      if (kind != RESTCB_FILE_EXISTS) return;
      copySeen = cb->action;
      promptSeen = cb->promptFlag;
    };
    EXPECT_EQ(r.rc, e.restore(h)) << r.name;
    EXPECT_EQ(r.replaced ? "new content" : "old", e.content()) << r.name;
    EXPECT_EQ(r.prompts, h.count(RESTCB_FILE_EXISTS)) << r.name;
    EXPECT_EQ(r.standingAfter, h.global.replaceMode) << r.name;
    if (r.prompts) {
      EXPECT_EQ(r.mode, copySeen) << r.name;
      EXPECT_EQ(r.mode == REPLACE_MODE_PROMPT ? 1 : 0, promptSeen) << r.name;
    }
    if (!r.replaced) {
      EXPECT_EQ(before, e.inode()) << r.name;
      struct stat st;
      ASSERT_EQ(0, lstat((e.dst / "f").c_str(), &st));
      EXPECT_EQ(1300000000, st.st_mtime) << r.name;
    }
    // The per-file mode goes back to the standing mode after the open.
    EXPECT_EQ(h.global.replaceMode == REPLACE_MODE_YES   ? OVERWRITE_MODE_REPLACE
              : h.global.replaceMode == REPLACE_MODE_ALL ? OVERWRITE_MODE_RESET_RO
                                                       : OVERWRITE_MODE_CREATE,
              h.global.overwriteMode)
        << r.name;
  }
}

TEST(RestConflictOpen, AllAndNoneHoldForEveryLaterFile) {
  for (int first : {RC_ANS_YES_ALL, RC_ANS_NO_ALL}) {
    Harness h;
    h.answers[RESTCB_FILE_EXISTS] = {first};
    for (int i = 0; i < 3; ++i) {
      Existing e;
      e.restore(h);
      EXPECT_EQ(first == RC_ANS_YES_ALL ? "new content" : "old", e.content()) << first << " file " << i;
    }
    // Asked once; the later files answered from the mode (none: skipped by the mode
    // copy without a question, all: opened in replace mode at once).
    EXPECT_EQ(first == RC_ANS_YES_ALL ? 1 : 3, h.count(RESTCB_FILE_EXISTS)) << first;
  }
}

// ---- On a terminal ----

// A child process: restores "f" of the fixture's folders over existing files, with the
// real status output answering the prompts on its terminal.
void restoreOnTerminal(const std::string& srcDir, const std::string& dstDir, int files) {
  ZclBStatusOutput out;
  ZccTaskStatus ts(nullptr, 0);
  ts.ccInitTaskStatus(CLI_FUNC_RESTORE, nullptr, "Restore");
  ts.ccSetOutputObject(&out, 0, 0, 0);
  ZccTaskletStatus* t = ts.ccAddTasklet(nullptr, 1);
  ZccRestoreGlobalData global;
  RestorePrivObject_t* obj = new_RestoreObj(nullptr, 0, ZccTaskletStatus::ccRestStatusCallbackInterface, t);
  obj->globalData = &global;
  Harness fake;  // drives the writer; its callback is replaced by the real one
  for (int i = 0; i < files; ++i) {
    const std::string name = "/f" + std::to_string(i);
    FSpec s(srcDir, name);
    FSpec dest(dstDir, name);
    Attrib a = streamtest::attribOf(s);
    Bytes data = objectData(s, &a);
    rcSetOverWrite(obj);
    RestoreData_t d;
    rcSetupRestData(obj, nullptr, &d);
    std::swap(fake.obj, obj);
    const int rc = feedObject(fake, &d, dest, a, verbsOf(data, 4096));
    std::swap(fake.obj, obj);
    printf("[rc %d]\n", rc);
    fflush(stdout);
  }
  printf("[END]\n");
  fflush(stdout);
  delete_RestoreObj(obj);
}

TEST(RestConflictTerminal, ThePromptIsAnsweredOnTheTerminal) {
  struct Row {
    const char* name;
    std::vector<std::string> typed;   // one answer per prompt shown
    std::vector<std::string> content;  // of f0..f3 afterwards
    std::vector<int> rc;
  } rows[] = {
      {"replace, skip, skip all", {"1", "3", "4"}, {"new0", "old1", "old2", "old3"}, {0, 159, 159, 159}},
      {"replace all", {"2"}, {"new0", "new1", "new2", "new3"}, {0, 0, 0, 0}},
      {"abort", {"A"}, {"old0", "old1", "old2", "old3"}, {101, 101, 101, 101}},
  };
  for (const Row& r : rows) {
    attrtest::TempDir src, dst;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(attrtest::writeFile(src / ("f" + std::to_string(i)), "new" + std::to_string(i)));
      ASSERT_TRUE(attrtest::writeFile(dst / ("f" + std::to_string(i)), "old" + std::to_string(i)));
    }
    std::vector<Step> steps;
    for (const std::string& a : r.typed) steps.push_back({"(1 to 4, or A): ", false, a + "\n"});
    steps.push_back({"[END]", false, ""});
    const std::string s = src.path(), d = dst.path();
    PtyRun run = converse([&] { restoreOnTerminal(s, d, 4); }, steps);
    ASSERT_FALSE(run.stalled) << r.name << "\n" << run.output;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(r.content[i], streamtest::slurp(dst / ("f" + std::to_string(i)))) << r.name << " f" << i;
    std::string rcs;
    for (int rc : r.rc) rcs += "[rc " + std::to_string(rc) + "]";
    std::string got;
    for (size_t at = run.output.find("[rc "); at != std::string::npos; at = run.output.find("[rc ", at + 1))
      got += run.output.substr(at, run.output.find(']', at) - at + 1);
    EXPECT_EQ(rcs, got) << r.name << "\n" << run.output;
    // Each question names the file.
    EXPECT_NE(std::string::npos, run.output.find("f0 exists already")) << run.output;
  }
}

}  // namespace
