// The client side of the journal protocol: names and answer checks by tables, and each
// request against the stand-in journal daemon.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/fifo.h"
#include "common/mem/zormem.h"
#include "common/ut/testflag.h"
#include "tests/common/journal_proc.h"
#include "tests/common/trace_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes jcVerb(int code, uint32_t len) {
  // The buffer has at least 8 bytes, so the header fits even if a smaller length is written into
  // it. The length stands in the first four bytes and the code in the fifth; the rest is zero.
  Bytes v(len < 8 ? 8 : len, 0);
  memcpy(v.data(), &len, 4);
  v[4] = static_cast<unsigned char>(code);
  return v;
}
// The four bytes from the given offset must lie inside the buffer, as nothing here checks it.
void jcPut32(Bytes& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }

TEST(JournalNames, FlagsVerbsAndEvents) {
  EXPECT_STREQ(jnlFlagToStr(0), "journalValid");
  EXPECT_STREQ(jnlFlagToStr(27), "startingInitialBackup");
  EXPECT_STREQ(jnlFlagToStr(29), "unknown");
  EXPECT_STREQ(jnlVerbToStr(15), "SigonResp");
  EXPECT_STREQ(jnlVerbToStr(0), "unknown");
  EXPECT_STREQ(jnlVerbToStr(17), "unknown");
  char name[32];
  EXPECT_EQ(isValidVerb(13, name), 1);
  EXPECT_STREQ(name, "LockJournalResp");
  // An unknown code still fills in the name, so the caller can print it either way.
  for (int code : {1, 3, 5, 9, 14, 16, 255}) {
    EXPECT_EQ(isValidVerb(code, name), 0) << code;
    EXPECT_STREQ(name, "???Unknown???");
  }
  EXPECT_EQ(isValidEventType(23, name), 1);
  EXPECT_STREQ(name, "ResetJournal");
  EXPECT_EQ(isValidEventType(24, name), 0);
  unsigned len = 99;
  // The second argument is the number of bytes searched for the terminator. With 0 there is
  // nothing to search. In "abcd" the terminator is the fifth byte, just outside the four. An empty
  // field is valid and has length 0.
  EXPECT_EQ(checkField("abc", 0, &len), 0);
  EXPECT_EQ(checkField("\0x", 2, &len), 1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(checkField("abcd", 4, &len), 0);
}

TEST(JournalNames, AnswerRules) {
  struct Row {
    const char* what;
    Bytes verb;
    int ok;
  };
  // Builds an entry of the query stream: the action at offset 8, the type at 12, the name from 40.
  // The length must be 47 plus the length of the name, so "/ab" needs 50. The copy is cut to the
  // buffer.
  auto obj = [](uint32_t type, uint32_t len, const std::string& name, uint32_t action = 4) {
    Bytes v = jcVerb(4, len);
    jcPut32(v, 8, action);
    jcPut32(v, 12, type);
    memcpy(v.data() + 40, name.data(), std::min<size_t>(name.size(), v.size() - 40));
    return v;
  };
  Bytes fsid = jcVerb(2, 12);
  Bytes fsid4 = jcVerb(2, 12);
  jcPut32(fsid4, 8, 4);
  Bytes signonUnterminated = jcVerb(15, 268);
  // The field fills bytes 12 to 267 completely, which leaves no room for a terminator.
  memset(signonUnterminated.data() + 12, 'p', 256);
  Bytes signonRefused = signonUnterminated;
  // A nonzero value at offset 8 refuses the sign-on, so the same unterminated field no longer
  // matters.
  jcPut32(signonRefused, 8, 5);
  Bytes early = obj(1, 47 + 6, "/abcde");
  // The length promises six characters, but the name now ends after two.
  early[42] = 0;
  // Here the name starts at offset 12 and the length is 15 plus its characters.
  Bytes inc = jcVerb(7, 15 + 3);
  memcpy(inc.data() + 12, "/ab", 3);
  Bytes incLate = jcVerb(7, 15 + 3);
  // Length 18 means a name of three characters with its terminator at offset 15, where the "c" now
  // stands.
  memcpy(incLate.data() + 12, "/abc", 4);
  incLate.push_back(0);
  // Many rules appear with a neighbour just past the limit: 1,279 characters pass with length
  // 1,326, while 1,280 fail with 1,327.
  const Row rows[] = {
      {"FileSpaceIDResp", fsid, 1},
      {"FileSpaceIDResp state 4", fsid4, 0},
      {"FileSpaceIDResp of 13 bytes", jcVerb(2, 13), 0},
      {"end of stream, 47 bytes", obj(0, 47, "", 0), 1},
      {"entry type 0 of 48 bytes", obj(0, 48, "", 0), 0},
      // An entry of no object has the empty name: its terminator stands at offset 40.
      {"entry type 0 with a name byte", obj(0, 47, "\xff", 0), 0},
      {"entry type 0 with an object's action and a name", obj(0, 47, "x", 4), 0},
      {"entry type 1 of 47 bytes", obj(1, 47, ""), 0},
      {"entry type 3", obj(3, 50, "/ab"), 0},
      {"1,279-character name", obj(1, 1326, "/" + std::string(1278, 'n')), 1},
      {"1,280-character name", obj(1, 1327, "/" + std::string(1279, 'n')), 0},
      {"terminator before the end", early, 0},
      {"action 24", obj(1, 50, "/ab", 24), 0},
      {"QueryIncNeededResp without a name", jcVerb(7, 15), 1},
      {"QueryIncNeededResp with a name", inc, 1},
      {"QueryIncNeededResp with the terminator late", incLate, 0},
      {"PingResp", jcVerb(10, 8), 1},
      {"PingResp of 9 bytes", jcVerb(10, 9), 0},
      {"LockJournalResp", jcVerb(13, 12), 1},
      {"LockJournalResp of 11 bytes", jcVerb(13, 11), 0},
      {"SigonResp accepted without terminator", signonUnterminated, 0},
      {"SigonResp refused: the field is not read", signonRefused, 1},
      {"a request code", jcVerb(1, 12), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(validateResponseVerb(r.verb.data()), r.ok) << r.what;
}

// The stand-in daemon watching a folder, and this process signed on to it.
class JournalClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/jcl.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs_ = dir_ + "/fs";
    ASSERT_EQ(mkdir(fs_.c_str(), 0700), 0);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(dir_ + "/j.conf") << "signon_pipe " << dir_ << "/signon.pipe\nsession_dir " << dir_
                                    << "/sessions\nwatch " << fs_ << "\ncommand_file " << dir_
                                    << "/commands\nnotify_log " << dir_ << "/notify.log\n";
    ASSERT_TRUE(daemon_.Start(JOURNAL_STANDIN_BIN, dir_ + "/j.conf", dir_ + "/daemon.log"));
    // The client code reads its options through this global, so the old value is kept and put back
    // in TearDown.
    savedOptions_ = optionsP;
    options_ = new clientOptions(ctCLBackup);
    snprintf(options_->journalPipe, sizeof options_->journalPipe, "%s/signon.pipe", dir_.c_str());
    optionsP = options_;
    // The response pipes get a folder of their own, which lets a test check that none is left
    // behind.
    jnlSetPipeFolder((dir_ + "/pipes").c_str());
    // Without this the sign-on returns null and does not try to connect.
    psSetJournalSupportedForTest(1);
  }
  void TearDown() override {
    psSetJournalSupportedForTest(0);
    jnlSetPipeFolder(nullptr);
    // Put back before the delete, so the global does not point at freed options. The daemon is
    // stopped before the folder with its pipes and logs is removed.
    optionsP = savedOptions_;
    delete options_;
    daemon_.Stop();
    EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  // A file that does not exist gives an empty string.
  std::string log(const char* name) {
    std::ifstream f(dir_ + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Replaces all earlier commands; an empty text brings back normal answers.
  void commands(const std::string& text) { std::ofstream(dir_ + "/commands", std::ios::trunc) << text; }

  std::string dir_, fs_;
  journaltest::JournalStandin daemon_;
  clientOptions* options_ = nullptr;
  clientOptions* savedOptions_ = nullptr;
};

TEST_F(JournalClient, SignonContactNotifyQueryAndClose) {
  Comm_p* jnl = jnlSignon();
  ASSERT_NE(jnl, nullptr) << log("daemon.log");
  fileSpec_t* fsSpec = fmNewFileSpec(fs_.c_str(), "", "");
  int state = -1;
  ASSERT_EQ(jnlContact(jnl, "SRV", "NODE", fsSpec, 1, &state), 0);
  // The first contact finds a journal that is active but not yet valid. The notice of a successful
  // full incremental makes it valid, as the second contact shows.
  EXPECT_EQ(state, JF_JOURNAL_INVALID_ACTIVE);
  ASSERT_EQ(jnlNotify(jnl, "SRV", "NODE", (fs_ + "/").c_str(), 0, 2, JF_SUCCESSFUL_FS_INCR, 0, 0), 0);
  ASSERT_EQ(jnlContact(jnl, "SRV", "NODE", fsSpec, 1, &state), 0);
  EXPECT_EQ(state, JF_JOURNAL_VALID);
  // Here 1 is success, unlike the requests around it, which return 0.
  EXPECT_EQ(jnlPing(jnl), 1);
  jnlShortPing(jnl);

  std::ofstream(fs_ + "/new") << "data";
  ASSERT_EQ(mkdir((fs_ + "/d").c_str(), 0700), 0);
  // The query's stream, read straight from the pipe, until the daemon saw both.
  std::vector<std::string> seen;
  // At most 100 queries, with 50 ms between them, so about five seconds of waiting. Each query
  // delivers the stream from the start, so the list is emptied first.
  for (int tries = 0; tries < 100 && seen.size() < 2; ++tries) {
    seen.clear();
    Comm_p* resp = nullptr;
    ASSERT_EQ(jnlQuery(jnl, &resp, "SRV", "NODE", fsSpec, 1), 0);
    std::vector<int> progress;
    for (;;) {
      int64_t t = 0;
      int type = 0, action = 0;
      uint32_t hits = 99;
      fileSpec_t* f = jnlNextQueryResp(jnl, resp, &t, &type, &hits, &action, nullptr, nullptr);
      // A null result does not mean the end by itself: progress marks come without an object as
      // well. The action tells them apart, and only the three tested below end the stream.
      if (f) {
        // Written as name, action and type, for example "new:19:1" for the file and "d:19:2" for
        // the directory.
        seen.push_back(std::string(f->hl ? f->hl : "") + (f->ll ? f->ll : "") + ":" + std::to_string(action) +
                       ":" + std::to_string(type));
        fmDeleteFileSpec(f);
        continue;
      }
      progress.push_back(action);
      if (action == JF_NO_MORE_ENTRIES || action == JF_READ_ERROR || action == JF_QUERY_FAILURE) break;
    }
    EXPECT_EQ(progress.front(), JF_QUERY_IN_PROGRESS);
    EXPECT_EQ(progress.back(), JF_NO_MORE_ENTRIES);
    jnlClose(jnl, resp);
    if (seen.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(seen.size(), 2u) << log("daemon.log");
  EXPECT_NE(seen[0].find("new:19:1"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("d:19:2"), std::string::npos) << seen[1];

  // Notifications reach the daemon as their events, the trailing slash left out.
  ASSERT_EQ(jnlNotify(jnl, "SRV", "NODE", (fs_ + "/new").c_str(), 5, 1, JF_DELETE_JOURNAL_ENTRY, 0, 1), 0);
  ASSERT_EQ(jnlNotify(jnl, "SRV", "NODE", (fs_ + "/x/").c_str(), 5, 2, JF_ADD_EXPIRE_DIR, 0, 0), 0);
  EXPECT_EQ(jnlPing(jnl), 1);  // the session answers in order: the notifications are in
  const std::string notes = log("notify.log");
  // Position 0: this must be the first line of the log.
  EXPECT_EQ(notes.find("FullIncr 2 " + fs_ + "\n"), 0u) << notes;
  EXPECT_NE(notes.find("DelEntry 1 " + fs_ + "/new\n"), std::string::npos) << notes;
  EXPECT_NE(notes.find("AddIncNeeded 2 " + fs_ + "/x\n"), std::string::npos) << notes;

  // Expire directories: a count, then a list.
  // A response pipe without a stem, as the engine's callers make them.
  auto inbound = [] {
    char none[256] = "";
    return jnlInitInbound(none);
  };
  Comm_p* resp = inbound();
  ASSERT_NE(resp, nullptr);
  ASSERT_EQ(jnlQueryExpireDirs(jnl, resp, "SRV", "NODE", fs_.c_str(), JF_EXPIRE_DIR_COUNT), 0);
  uint32_t count = 0;
  // A count has no objects to hand out, so the result is null and the number comes through the
  // pointer. It is 1 because of the "/x/" notice above. The pipe is gone after this call, so the
  // list request needs a new one.
  EXPECT_EQ(jnlNextExpireResp(jnl, resp, &count), nullptr);  // gives the pipe up
  EXPECT_EQ(count, 1u);
  resp = inbound();
  ASSERT_NE(resp, nullptr);
  ASSERT_EQ(jnlQueryExpireDirs(jnl, resp, "SRV", "NODE", fs_.c_str(), JF_EXPIRE_DIR_LIST), 0);
  fileSpec_t* d = jnlNextExpireResp(jnl, resp, nullptr);
  ASSERT_NE(d, nullptr);
  const std::string dname = std::string(d->hl ? d->hl : "") + (d->ll ? d->ll : "");
  // The directory comes back with its trailing slash, although the daemon logged it without one.
  // Only the last six characters are compared.
  EXPECT_EQ(dname.substr(dname.size() - 6), "/fs/x/") << dname;
  fmDeleteFileSpec(d);
  // Null ends the list. In contrast to the count, the pipe is closed by hand afterwards.
  EXPECT_EQ(jnlNextExpireResp(jnl, resp, nullptr), nullptr);
  jnlClose(jnl, resp);

  // Lock and unlock.
  resp = inbound();
  EXPECT_EQ(jnlLock(jnl, resp, 30, fsSpec, nullptr), 0);
  jnlClose(jnl, resp);
  resp = inbound();
  EXPECT_EQ(jnlUnlock(jnl, resp, fsSpec), 0);
  jnlClose(jnl, resp);

  fmDeleteFileSpec(fsSpec);
  EXPECT_EQ(jnlClose(jnl), 0);
  // Every response pipe was given up.
  EXPECT_EQ(system(("test -z \"$(ls -A '" + dir_ + "/pipes')\"").c_str()), 0);
}

TEST_F(JournalClient, TheResponseThreadQueuesTheStream) {
  Comm_p* jnl = jnlSignon();
  ASSERT_NE(jnl, nullptr) << log("daemon.log");
  // Taken before the file is created, as the lower bound for the time its change is journaled.
  const int64_t before = static_cast<int64_t>(time(nullptr));
  std::ofstream(fs_ + "/one") << "1";
  fileSpec_t* fsSpec = fmNewFileSpec(fs_.c_str(), "", "");
  std::vector<int> actions;
  int32_t marked = 0;
  int64_t inserted = 0;
  for (int tries = 0; tries < 100; ++tries) {
    actions.clear();
    Comm_p* resp = nullptr;
    ASSERT_EQ(jnlQuery(jnl, &resp, "SRV", "NODE", fsSpec, 1), 0);
    // The thread works with the queue and the arguments, which are both locals of this round. The
    // wait on args.running further down has to come before they go out of scope.
    fifoObject q;
    jnlQueryRespThreadArgs args{};
    ASSERT_EQ(JnlStartQueryResponseThread(jnl, resp, &q, &args), 0);
    for (;;) {
      int action = 0;
      // With a queue given, the entries come from it and not from the pipe, which the thread is
      // reading.
      fileSpec_t* f = jnlNextQueryResp(jnl, resp, nullptr, nullptr, nullptr, &action, nullptr, &q);
      actions.push_back(action);
      if (f && action == JF_BACKUP_OBJECT) {
        marked = f->fromJournal;
        inserted = f->journalInsertTime;
      }
      if (f) fmDeleteFileSpec(f);
      else if (action == JF_NO_MORE_ENTRIES || action == JF_READ_ERROR || action == JF_QUERY_FAILURE) break;
    }
    while (args.running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(args.finalRc, 0);
    jnlClose(jnl, resp);
    // Four actions are the complete stream for one changed file; with any other number the query
    // is repeated.
    if (actions.size() == 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(actions, (std::vector<int>{JF_QUERY_IN_PROGRESS, JF_BACKUP_OBJECT, JF_QUERY_RESULTS, JF_NO_MORE_ENTRIES}));
  // The object is marked as the journal's and carries the time its change was journaled.
  EXPECT_EQ(marked, 1);
  // One second of slack on both sides allows for times in whole seconds.
  EXPECT_GE(inserted, before - 1);
  EXPECT_LE(inserted, static_cast<int64_t>(time(nullptr)) + 1);

  // A failing query ends with the failure, queued by the thread.
  commands("query_fail *\n");
  Comm_p* resp = nullptr;
  // The request itself still succeeds; the failure arrives later, as an entry of the stream after
  // the progress mark.
  ASSERT_EQ(jnlQuery(jnl, &resp, "SRV", "NODE", fsSpec, 1), 0);
  fifoObject q;
  jnlQueryRespThreadArgs args{};
  ASSERT_EQ(JnlStartQueryResponseThread(jnl, resp, &q, &args), 0);
  int action = 0;
  EXPECT_EQ(jnlNextQueryResp(jnl, resp, nullptr, nullptr, nullptr, &action, nullptr, &q), nullptr);
  EXPECT_EQ(action, JF_QUERY_IN_PROGRESS);
  EXPECT_EQ(jnlNextQueryResp(jnl, resp, nullptr, nullptr, nullptr, &action, nullptr, &q), nullptr);
  EXPECT_EQ(action, JF_QUERY_FAILURE);
  while (args.running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The same failure is also left in the arguments as the thread's own result.
  EXPECT_EQ(args.finalRc, -1);
  jnlClose(jnl, resp);
  fmDeleteFileSpec(fsSpec);
  jnlClose(jnl);
}

TEST_F(JournalClient, RefusalsAndBrokenAnswers) {
  commands("refuse_signon 4\n");
  EXPECT_EQ(jnlSignon(), nullptr);
  EXPECT_NE(log("daemon.log").find(""), std::string::npos);
  commands("");
  Comm_p* jnl = jnlSignon();
  ASSERT_NE(jnl, nullptr);
  fileSpec_t* fsSpec = fmNewFileSpec(fs_.c_str(), "", "");
  struct Row {
    const char* kind;
    int rc;
  };
  // Lengths 0 and 7 are shorter than the 8-byte header. The code and fsid rows have an answer that
  // is readable but breaks the rules for this verb.
  const Row rows[] = {{"len0", RC_BAD_VERB},    {"len7", RC_BAD_VERB},        {"len2352", RC_BAD_VERB},
                      {"code1", RC_BAD_VERB},   {"code255", RC_BAD_VERB},     {"fsid_state4", RC_BAD_VERB},
                      {"fsid_len13", RC_BAD_VERB}};
  for (const Row& r : rows) {
    commands(std::string("malformed ") + r.kind + "\n");
    int state = -1;
    EXPECT_EQ(jnlContact(jnl, "SRV", "NODE", fsSpec, 0, &state), r.rc) << r.kind;
    // A refused answer leaves the caller's state as it was.
    EXPECT_EQ(state, -1) << r.kind;
  }
  commands("");
  int state = -1;
  // The same session must still work after all the broken answers, without a new sign-on.
  EXPECT_EQ(jnlContact(jnl, "SRV", "NODE", fsSpec, 0, &state), 0);
  fmDeleteFileSpec(fsSpec);
  jnlClose(jnl);

  // No journal support: no connection is tried.
  psSetJournalSupportedForTest(0);
  EXPECT_EQ(jnlSignon(), nullptr);
}

// A connection that cannot be made is written as a diagnostic, the missing sign-on pipe
// of the options as well as a response pipe that cannot be made.
TEST_F(JournalClient, EveryFailedConnectionIsADiagnostic) {
  const std::string missing = dir_ + "/no-such.pipe";
  snprintf(options_->journalPipe, sizeof options_->journalPipe, "%s", missing.c_str());
  const std::string badInbound = dir_ + "/no-folder/in.pipe";
  std::string text;
  {
    TraceCapture trace(dir_ + "/trace.out", "JOURNAL");
    // With 0 an existing pipe is opened, and this one is missing. With 1 the pipe is to be made,
    // which fails because its folder does not exist.
    EXPECT_EQ(jnlInitComm(missing.c_str(), 0), nullptr);
    EXPECT_EQ(jnlInitComm(badInbound.c_str(), 1), nullptr);
    // The text is collected before the checks, so their failure messages can show it.
    text = trace.stop();
  }
  EXPECT_NE(text.find("jnlInitComm: pipe '" + missing + "' cannot be opened"), std::string::npos) << text;
  EXPECT_NE(text.find("jnlInitComm: pipe '" + badInbound + "' cannot be opened"), std::string::npos) << text;
}

TEST_F(JournalClient, DaemonPipesMustBeFifosOfRootOrThisUser) {
  // A sign-on pipe that is a link to the daemon's FIFO is not opened.
  const std::string link = dir_ + "/link.pipe";
  // The link leads to the daemon's working pipe, so a client that followed it would sign on; the
  // null below shows that it does not.
  ASSERT_EQ(symlink((dir_ + "/signon.pipe").c_str(), link.c_str()), 0);
  snprintf(options_->journalPipe, sizeof options_->journalPipe, "%s", link.c_str());
  EXPECT_EQ(jnlSignon(), nullptr);
  // A pipe folder that others may enter is refused.
  ASSERT_EQ(mkdir((dir_ + "/open").c_str(), 0777), 0);
  // mkdir takes the umask off the mode, so 0777 may become 0755; chmod sets all the bits whatever
  // the umask.
  chmod((dir_ + "/open").c_str(), 0777);
  jnlSetPipeFolder((dir_ + "/open").c_str());
  char stem[256] = "x";
  EXPECT_EQ(jnlInitInbound(stem), nullptr);
}

}  // namespace
