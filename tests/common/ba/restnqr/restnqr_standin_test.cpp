// No-query restores against the stand-in: a tree with symbolic links and hard-link
// groups restored by the streamed road equals the classic road's result, the end
// signal and its codes, paced confirms for replace mode NO, a session dropped inside
// the stream resumed with the restart option, a killed server restarted on its port,
// a killed client resumed from the restart list by a new process, and names that would
// leave the destination.
#include <sys/stat.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/ba/restore/restartlist.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restnqr.h"
#include "common/com/comm.h"
#include "common/unx/net/pssocket.h"
#include "common/fs/corrstable.h"
#include "tests/common/ba/restloop/restloop_util.h"

namespace {

// Receives of the client's connection that brought bytes.
int gFilledRecvs = 0;
ssize_t countFilledRecv(Comm_p* c, void* buffer, size_t n, int flags) {
  const ssize_t got = psTcpRecv(c, buffer, n, flags);
  if (got > 0) ++gFilledRecvs;
  return got;
}

using restlooptest::Notices;
using restlooptest::Request;
using restlooptest::randomBytes;
using restlooptest::sh;

class NqrTree : public restlooptest::StandinTree {
 protected:
  // /t with nested and empty directories, files of several sizes, symbolic links
  // (relative, absolute, dangling, to a directory) and hard-link groups of two and three.
  void nqMakeTree() {
    for (const char* d : {"/t", "/t/sub", "/t/sub/deeper", "/t/empty dir", "/t/h"}) mkdir(d);
    file("/t/one", "1");
    file("/t/zero", "");
    file("/t/sub/text", std::string(5000, 'a') + "end\n");
    file("/t/sub/deeper/random", randomBytes(200000, 7));
    file("/t/private", "secret");
    ASSERT_EQ(chmod(src("/t/private").c_str(), 0600), 0);
    link("/t/rel", "sub/text");
    link("/t/abs", "/etc/hostname");
    link("/t/dangling", "no/such/file");
    link("/t/todir", "sub");
    file("/t/h/pair1", "two names");
    ASSERT_EQ(::link(src("/t/h/pair1").c_str(), src("/t/sub/pair2").c_str()), 0);
    file("/t/h/tri1", "three names");
    ASSERT_EQ(::link(src("/t/h/tri1").c_str(), src("/t/h/tri2").c_str()), 0);
    ASSERT_EQ(::link(src("/t/h/tri1").c_str(), src("/t/sub/deeper/tri3").c_str()), 0);
    for (const char* p : {"/t/one", "/t/zero", "/t/sub/text", "/t/sub/deeper/random", "/t/private", "/t/h/pair1",
                          "/t/h/tri1", "/t/sub/deeper", "/t/sub", "/t/empty dir", "/t/h", "/t"}) {
      const std::string cmd = "touch -h -d '2001-02-03 04:05:06' '" + src(p) + "'";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
  }
  std::vector<std::string> nqTreeNames() const {
    return {"/t",       "/t/sub",          "/t/sub/deeper", "/t/empty dir",         "/t/h",        "/t/one",
            "/t/zero",  "/t/sub/text",     "/t/sub/deeper/random", "/t/private", "/t/rel",      "/t/abs",
            "/t/dangling", "/t/todir",     "/t/h/pair1",    "/t/sub/pair2",         "/t/h/tri1",   "/t/h/tri2",
            "/t/sub/deeper/tri3"};
  }
  void nqStoreTree() {
    beginTxn();
    for (const std::string& p : nqTreeNames()) store(p, false);
    endTxn();
  }
  // stat lines of every entry below root: mode, size, mtime; links with their target.
  // dirTimes false leaves the modification times of directories out.
  std::string nqStat(const std::string& root, bool dirTimes = true) {
    return sh("cd '" + root + "' && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do "
                "if [ -L \"$f\" ]; then echo \"$f -> $(readlink \"$f\")\"; "
                "elif [ -d \"$f\" ]; then stat -c '%n %a %s " + std::string(dirTimes ? "%Y" : "-") +
                " %h' \"$f\"; else stat -c '%n %a %s %Y %h' \"$f\"; fi; done");
  }
  // The names of each inode below root with more than one name, one group a line.
  std::string nqGroups(const std::string& root) {
    return sh("cd '" + root + "' && find . -type f -links +1 -printf '%i %p\\n' | sort -k2 | "
                "awk '{g[$1]=g[$1] \" \" $2} END {for (i in g) print g[i]}' | LC_ALL=C sort");
  }
  Request nqTreeRequest(const char* dest) {
    Request q;
    q.hl = "/t";
    q.ll = "/*";
    q.destHl = dest;
    return q;
  }

  // Runs one request by the no-query road; the restore's result.
  int nqRestore(const Request& r, Notices* n, std::function<void(RestorePrivObject_t*, RestoreSpec_t*)> prep = {}) {
    std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(new_RestoreObj(main_.get(), 0, restlooptest::recordNotice, n));
    std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree> s(new_RestoreSpec(-1));
    ZccRestoreGlobalData g;
    g.replaceMode = r.replaceMode;
    rmSetRestGlobalData(o.get(), &g);
    fillRequest(r, s.get());
    s->noQuery = 1;
    if (prep) prep(o.get(), s.get());
    return nqrNoQryRestore(o.get(), s.get());
  }
  // Verbs the server sent, by its verb log; *reads: the receives they take at the least
  // one by one (the header, and the body of one longer than 12 bytes).
  int nqVerbsOut(int* reads = nullptr) const {
    std::ifstream in(node_.path() + "/verbs");
    std::string line;
    int n = 0, r = 0;
    while (std::getline(in, line)) {
      const size_t at = line.find(" out 0x");
      if (at == std::string::npos) continue;
      ++n;
      const size_t sp = line.rfind(' ');
      r += 1 + (sp != std::string::npos && std::strtoul(line.c_str() + sp + 1, nullptr, 10) > 12);
    }
    if (reads) *reads = r;
    return n;
  }
  // Incoming verbs of one code in the server's verb log.
  int nqVerbsIn(const char* hexCode) const {
    std::ifstream in(node_.path() + "/verbs");
    std::string line;
    int n = 0;
    const std::string key = std::string(" in ") + hexCode + " ";
    while (std::getline(in, line)) n += line.find(key) != std::string::npos;
    return n;
  }
  size_t nqRestartRecords() {
    std::unique_ptr<RestartList_t, void (*)(RestartList_t*)> list(new_RestartList(), delete_RestartList);
    const int rc = rmGetRestartList(main_.get(), nullptr, nullptr, list.get());
    return rc == 0 ? list->GetNumEntries(list.get()) : 0;
  }
  // /d stored on a server that drops the restore's connection after 150,000 bytes; a
  // quick reopen.
  void nqDroppedSessionTree() {
  start("add_funcbits 16 21\ntxn_group_limit 1\nfault drop_restore 150000");
  node_.opts.commRestartDuration = 1;
  node_.opts.commRestartInterval = 1;
  nqrSetReopenDelayForTest(10);
  mkdir("/d");
  file("/d/a", randomBytes(100000, 1));
  file("/d/b", randomBytes(100000, 2));
  file("/d/c", randomBytes(30000, 3));
  for (const char* f : {"/d", "/d/a", "/d/b", "/d/c"}) store(f);
  }
  void nqExpectEqualTrees(const std::string& a, const std::string& b, bool dirTimes = true) {
    EXPECT_EQ(sh("diff -r --no-dereference '" + a + "' '" + b + "'"), "rc=0");
    EXPECT_EQ(nqStat(a, dirTimes), nqStat(b, dirTimes));
    EXPECT_EQ(nqGroups(a), nqGroups(b));
  }
};

TEST_F(NqrTree, TheStreamedTreeEqualsTheSourceAndTheClassicRoad) {
  start("add_funcbits 16 21");
  nqMakeTree();
  nqStoreTree();
  Notices classic, streamed;
  ASSERT_EQ(restore(nqTreeRequest("/c"), &classic), 0) << node_.Log();
  ASSERT_EQ(nqRestore(nqTreeRequest("/n"), &streamed), 0) << node_.Log();
  // The classic road links its later members after the directories' times were put
  // back, so those times are compared with the source only.
  nqExpectEqualTrees(out("/c/t"), out("/n/t"), false);
  nqExpectEqualTrees(src("/t"), out("/n/t"));
  EXPECT_EQ(nqGroups(out("/n/t")), " ./h/pair1 ./sub/pair2\n ./h/tri1 ./h/tri2 ./sub/deeper/tri3\nrc=0");
  for (const auto& s : streamed.seen)
    if (s.kind == RESTCB_FAILED) ADD_FAILURE() << s.name << " failed with " << s.code;
  EXPECT_EQ(streamed.count(RESTCB_FINISHED, 0), 1);
  EXPECT_EQ(streamed.count(NQR_MSG_WAIT_FILES), 1);
  EXPECT_EQ(nqVerbsIn("0x53"), 2) << "the request and the end signal";
  EXPECT_EQ(nqRestartRecords(), 0u);
  EXPECT_EQ(sh("find '" + out() + "' -name '.*zor*' | wc -l"), "0\nrc=0") << "no temporary name left";
}

// Both receive loops take the verbs as the connection holds them (fewer receives than
// the verbs' headers and bodies would take one by one) and give the setting back.
TEST_F(NqrTree, BothRoadsReadTheirVerbsAheadAndGiveTheSettingBack) {
  start("add_funcbits 16 21");
  nqMakeTree();
  nqStoreTree();
  Comm_p* c = main_->sessGetCommObj();
  ASSERT_NE(c, nullptr);
  c->tcp.ops.psTcpRecv = countFilledRecv;
  gFilledRecvs = 0;
  int readsBefore = 0, reads = 0;
  const int before = nqVerbsOut(&readsBefore);
  Notices classic, streamed;
  ASSERT_EQ(restore(nqTreeRequest("/c"), &classic), 0) << node_.Log();
  ASSERT_EQ(nqRestore(nqTreeRequest("/n"), &streamed), 0) << node_.Log();
  const int sent = nqVerbsOut(&reads) - before;
  reads -= readsBefore;
  c->tcp.ops.psTcpRecv = psTcpRecv;
  EXPECT_GT(sent, 40);
  EXPECT_LT(gFilledRecvs, reads) << "receives " << gFilledRecvs << " for " << sent << " verbs";
  EXPECT_EQ(c->readAhead, 0);
  nqExpectEqualTrees(src("/t"), out("/n/t"));
  nqExpectEqualTrees(out("/c/t"), out("/n/t"), false);
}

TEST_F(NqrTree, WithoutTheEndFunctionNoEndSignalIsSent) {
  start();
  nqMakeTree();
  nqStoreTree();
  Notices n;
  ASSERT_EQ(nqRestore(nqTreeRequest("/n"), &n), 0) << node_.Log();
  EXPECT_EQ(nqVerbsIn("0x53"), 1);
  EXPECT_EQ(n.count(RESTCB_FINISHED, 0), 1);
}

struct NqEndRow {
  const char* name;
  const char* config;
  int result;
  int endSignals;
};

class NqrEnd : public NqrTree, public ::testing::WithParamInterface<NqEndRow> {};

TEST_P(NqrEnd, EndCodes) {
  const NqEndRow& r = GetParam();
  start(std::string("add_funcbits 16 21\n") + r.config);
  mkdir("/e");
  file("/e/f", "data");
  beginTxn();
  store("/e", false);
  store("/e/f", false);
  endTxn();
  Notices n;
  Request q;
  q.hl = "/e";
  q.ll = "/*";
  EXPECT_EQ(nqRestore(q, &n), r.result) << node_.Log();
  EXPECT_EQ(nqVerbsIn("0x53"), 1 + r.endSignals);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NqrEnd,
    ::testing::Values(
        // The stream's code is the result; the end signal goes out for 0 only here.
        NqEndRow{"Normal", "", 0, 1},
        // Every EndNoQueryRestore carries the code: the stream's and the end signal's.
        NqEndRow{"StreamCode126", "fault endnqr_code 126", 126, 1},
        NqEndRow{"StreamCode4", "fault endnqr_code 4", 4, 0},
        // The end signal alone refused (the second NoQueryRestore of the session).
        NqEndRow{"EndSignalRefused", "fault endnqr_code 17 nth=2", 17, 1}),
    [](const ::testing::TestParamInfo<NqEndRow>& i) { return std::string(i.param.name); });

TEST_F(NqrTree, ReplaceNoAsksForConfirmsAndSkipsWhatExists) {
  start("add_funcbits 16 21");
  mkdir("/p");
  file("/p/a", "stored a");
  file("/p/b", "stored b");
  file("/p/c", "stored c");
  beginTxn();
  for (const char* f : {"/p", "/p/a", "/p/b", "/p/c"}) store(f, false);
  endTxn();
  Notices first;
  Request q;
  q.hl = "/p";
  q.ll = "/*";
  ASSERT_EQ(nqRestore(q, &first), 0) << node_.Log();
  EXPECT_EQ(nqVerbsIn("0x56"), 0) << "no confirms without the request's confirm flag";
  ASSERT_TRUE(testWriteFile(out("/r/p/b"), "local b"));
  ASSERT_EQ(unlink(out("/r/p/c").c_str()), 0);
  Notices n;
  q.replaceMode = REPLACE_MODE_NO;
  ASSERT_EQ(nqRestore(q, &n), 0) << node_.Log();
  EXPECT_EQ(testReadFile(out("/r/p/b")), "local b") << "not replaced";
  EXPECT_EQ(testReadFile(out("/r/p/c")), "stored c") << "restored";
  EXPECT_GE(nqVerbsIn("0x56"), 1) << "the confirms were answered";
}

// A restore the user stops inside the stream: the Confirm that follows is answered
// no, which ends the server's stream; nothing more is written and the end signal
// leaves no restart record.
TEST_F(NqrTree, AStoppedRestoreAnswersTheNextConfirmNo) {
  start("add_funcbits 16 21");
  mkdir("/q");
  file("/q/a", "stored a");
  file("/q/b", "stored b");
  file("/q/c", "stored c");
  beginTxn();
  for (const char* f : {"/q", "/q/a", "/q/b", "/q/c"}) store(f, false);
  endTxn();
  ASSERT_EQ(::mkdir(out("/r").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(out("/r/q").c_str(), 0700), 0);
  ASSERT_TRUE(testWriteFile(out("/r/q/a"), "newer local a"));
  ASSERT_EQ(system(("touch -d '2030-01-01' '" + out("/r/q/a") + "'").c_str()), 0);
  Notices n;
  n.answerKind = RESTCB_FILE_EXISTS;
  n.answers = {RC_ANS_ABORT};
  Request q;
  q.hl = "/q";
  q.ll = "/*";
  q.ifNewer = 1;
  EXPECT_EQ(nqRestore(q, &n), RC_ANS_ABORT) << node_.Log();
  EXPECT_EQ(testReadFile(out("/r/q/a")), "newer local a");
  struct stat st;
  EXPECT_NE(lstat(out("/r/q/b").c_str(), &st), 0) << "nothing after the stop";
  EXPECT_NE(lstat(out("/r/q/c").c_str(), &st), 0);
  EXPECT_NE(node_.Log().find("confirm answered no"), std::string::npos) << node_.Log();
  EXPECT_EQ(nqVerbsIn("0x53"), 2) << "the request and the end signal";
  EXPECT_EQ(nqRestartRecords(), 0u);
}

TEST_F(NqrTree, ADroppedSessionResumesAtTheRestartItemWithOneReopen) {
  nqDroppedSessionTree();
  if (HasFatalFailure()) return;
  Notices n;
  Request q;
  q.hl = "/d";
  q.ll = "/*";
  ASSERT_EQ(nqRestore(q, &n), 0) << node_.Log();
  nqrSetReopenDelayForTest(1000);
  EXPECT_EQ(sh("diff -r '" + src("/d") + "' '" + out("/r/d") + "'"), "rc=0");
  EXPECT_EQ(nqVerbsIn("0x53"), 3) << "the request, one resumed request and the end signal";
  EXPECT_NE(node_.Log().find("restart record of session"), std::string::npos) << node_.Log();
  EXPECT_EQ(n.count(NQR_MSG_RESTART_NOT_POSSIBLE), 0);
  EXPECT_GE(n.count(20) + n.count(21) + n.count(22) + n.count(23) + n.count(24), 1) << "the reopen was reported";
  EXPECT_EQ(nqRestartRecords(), 0u) << "the end signal left no record";
}

// Three consumers of one restore see the same dropped session: the first two give up
// their stream and only the last to see the failure reopens the session and resumes.
TEST_F(NqrTree, ThreeConsumersOfOneRestoreReopenOnce) {
  nqDroppedSessionTree();
  if (HasFatalFailure()) return;
  ZccRestoreController ctl;
  int finished = 0;
  ASSERT_EQ(ctl.init(main_.get(), main_.get(), nullptr, 0, &finished, func_Restore, 0, nullptr), 0);
  ctl.getNumLock();
  ctl.changeReturnNum(rC_NumConsumers, 3);
  ctl.freeNumLock();
  Request q;
  q.hl = "/d";
  q.ll = "/*";
  Notices n[3];
  int rc[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(
        new_RestoreObj(main_.get(), 0, restlooptest::recordNotice, &n[i]));
    ctl.equipRestoreObj(o.get());
    std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree> s(new_RestoreSpec(-1));
    fillRequest(q, s.get());
    s->noQuery = 1;
    rc[i] = nqrNoQryRestore(o.get(), s.get());
  }
  ctl.getNumLock();
  ctl.changeReturnNum(rC_NumConsumers, -3);
  ctl.freeNumLock();
  nqrSetReopenDelayForTest(1000);
  EXPECT_LT(rc[0], 0) << "the first consumer leaves the reopen to the last";
  EXPECT_LT(rc[1], 0);
  EXPECT_EQ(rc[2], 0) << node_.Log();
  auto reopens = [](const Notices& x) {
    int k = 0;
    for (int kind = 20; kind <= 24; ++kind) k += x.count(kind);
    return k;
  };
  EXPECT_EQ(reopens(n[0]) + reopens(n[1]), 0);
  EXPECT_GE(reopens(n[2]), 1) << "the last consumer reopened";
  EXPECT_EQ(sh("diff -r '" + src("/d") + "' '" + out("/r/d") + "'"), "rc=0");
  EXPECT_EQ(nqVerbsIn("0x53"), 2) << "the request and the one resumed request; the failed session sent nothing";
}

TEST_F(NqrTree, AKilledServerRestartedOnItsPortIsResumed) {
  start("add_funcbits 16 21\ntxn_group_limit 1");
  node_.opts.commRestartDuration = 2;
  node_.opts.commRestartInterval = 1;
  nqrSetReopenDelayForTest(10);
  mkdir("/k");
  store("/k");
  for (int i = 1; i <= 4; ++i) {
    const std::string f = "/k/f" + std::to_string(i);
    file(f, randomBytes(300000, static_cast<unsigned>(i)));
    store(f);
  }
  Notices n;
  bool killed = false;
  n.onNotice = [&](int kind) {
    if (kind != RESTCB_RESTORED || killed) return;
    killed = true;
    kill(node_.pid(), SIGKILL);
    ASSERT_TRUE(node_.Restart());
  };
  Request q;
  q.hl = "/k";
  q.ll = "/*";
  ASSERT_EQ(nqRestore(q, &n), 0) << node_.Log();
  nqrSetReopenDelayForTest(1000);
  EXPECT_TRUE(killed);
  EXPECT_EQ(sh("diff -r '" + src("/k") + "' '" + out("/r/k") + "'"), "rc=0");
  EXPECT_EQ(n.count(NQR_MSG_RESTART_NOT_POSSIBLE), 0) << "the killed server kept its record";
  EXPECT_EQ(nqRestartRecords(), 0u);
}

TEST_F(NqrTree, AKilledClientIsResumedFromTheRestartListByANewProcess) {
  start("add_funcbits 16 21\ntxn_group_limit 1");
  mkdir("/z");
  store("/z");
  for (int i = 1; i <= 4; ++i) {
    const std::string f = "/z/f" + std::to_string(i);
    file(f, randomBytes(50000, static_cast<unsigned>(10 + i)));
    store(f);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The restoring client: its own session, killed after its second object.
    auto sess = node_.SignOn();
    if (!sess) _exit(3);
    main_.release();
    main_ = std::move(sess);
    Notices n;
    int restored = 0;
    n.onNotice = [&](int kind) {
      if (kind == RESTCB_RESTORED && ++restored == 2) raise(SIGKILL);
    };
    Request q;
    q.hl = "/z";
    q.ll = "/*";
    nqRestore(q, &n);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // A new client lists the record and resumes it.
  std::unique_ptr<RestartList_t, void (*)(RestartList_t*)> list(new_RestartList(), delete_RestartList);
  ASSERT_EQ(rmGetRestartList(main_.get(), nullptr, nullptr, list.get()), 0);
  ASSERT_EQ(list->GetNumEntries(list.get()), 1);
  RestartEntry_t* e = list->GetItemAt(list.get(), 0);
  Notices n;
  std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(
      new_RestoreObj(main_.get(), 0, restlooptest::recordNotice, &n));
  std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree> s(new_RestoreSpec(-1));
  ZccRestoreGlobalData g;
  rmSetRestGlobalData(o.get(), &g);
  std::unique_ptr<corrSTable_t, void (*)(corrSTable_t*)> table(new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0),
                                                                 delete_CorrSTable);
  fileSpaceInfo_t info{};
  snprintf(info.fsName, sizeof info.fsName, "/fs");
  snprintf(info.fsType, sizeof info.fsType, "EXT4");
  info.fsID = fsId_;
  info.dirDelimiter = '/';
  ASSERT_EQ(table->AddCorrItem(&info, "", "", "NODE1"), 0);
  ASSERT_EQ(rmInitRestartObjs(o.get(), s.get(), e, table.get()), 0);
  s->noQuery = 1;
  ASSERT_EQ(nqrNoQryRestore(o.get(), s.get()), 0) << node_.Log();
  EXPECT_EQ(sh("diff -r '" + src("/z") + "' '" + out("/r/z") + "'"), "rc=0") << node_.Log();
  EXPECT_EQ(n.count(NQR_MSG_RESTART_NOT_POSSIBLE), 0);
  EXPECT_EQ(nqRestartRecords(), 0u) << "gone after the end signal";
  // No record left: 37, message 17, and a run without the restart option.
  s->restart = 1;
  n.seen.clear();
  n.answerKind = NQR_MSG_RESTART_NOT_POSSIBLE;
  n.answers = {RC_ANS_RETRY};
  ASSERT_EQ(system(("rm -rf '" + out("/r") + "'").c_str()), 0);
  EXPECT_EQ(nqrNoQryRestore(o.get(), s.get()), 0) << node_.Log();
  EXPECT_EQ(n.count(NQR_MSG_RESTART_NOT_POSSIBLE, NQR_RC_RESTART_NOT_POSSIBLE), 1);
  EXPECT_EQ(sh("diff -r '" + src("/z") + "' '" + out("/r/z") + "'"), "rc=0");
}

TEST_F(NqrTree, APlantedLinkInTheDestinationIsNotFollowed) {
  start("add_funcbits 16 21");
  nqMakeTree();
  nqStoreTree();
  TestTempDir elsewhere("nqrelse");
  ASSERT_EQ(::mkdir(out("/r").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(out("/r/t").c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), out("/r/t/sub").c_str()), 0);
  Notices n;
  nqRestore(nqTreeRequest("/r"), &n);
  EXPECT_EQ(sh("ls -A '" + elsewhere.path() + "' | wc -l"), "0\nrc=0") << "nothing written through the link";
  EXPECT_EQ(testReadFile(out("/r/t/one")), "1") << "the rest is restored";
}

}  // namespace

namespace {

TEST_F(NqrTree, ABackupSetIsRestoredByTheObjectRoad) {
  start("add_funcbits 16 21");
  mkdir("/s");
  file("/s/a", "set member a");
  file("/s/b", randomBytes(70000, 5));
  beginTxn();
  for (const char* f : {"/s", "/s/a", "/s/b"}) store(f, false);
  endTxn();
  restartWith("add_funcbits 16 21\nbackupset NODE1 SET1 /fs");
  Notices n;
  Request q;
  q.hl = "/s";
  q.ll = "/*";
  std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(
      new_RestoreObj(main_.get(), 0, restlooptest::recordNotice, &n));
  std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree> s(new_RestoreSpec(-1));
  ZccRestoreGlobalData g;
  rmSetRestGlobalData(o.get(), &g);
  o->objectType = 255;
  fillRequest(q, s.get());
  s->func = func_BackupSetRestore;
  ASSERT_EQ(setObjectSetName(s.get(), "SET1"), 0);
  ASSERT_EQ(nqrSendObjectNQRRequest(o.get(), s.get(), 1, 0), 0) << node_.Log();
  ASSERT_EQ(nqrPerformObjectNQR(o.get(), s.get()), 0) << node_.Log();
  EXPECT_EQ(sh("diff -r '" + src("/s") + "' '" + out("/r/s") + "'"), "rc=0") << node_.Log();
  EXPECT_EQ(n.count(RESTCB_FINISHED, 0), 1);
}

}  // namespace
