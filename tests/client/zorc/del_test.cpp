// DELETE ARCHIVE, DELETE BACKUP, SET EVENT and EXPIRE run by the real zorc against the
// stand-in, over objects the test stores there; the server's holdings are read back
// through queries after each command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cu/cuarch.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/curesp.h"
#include "common/ut/llist.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class Del : public InstalledSuite<Del> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcdel", "add_funcbits 30\nclass STANDARD 1 retinit=event\n");
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    std::string fs = "/fs";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s->sess.get(), fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(s->sess.get(), nullptr, fs.data(), 0), 0);
    fileSpaceInfo_t info{};
    int rc;
    while ((rc = cuGetFSQryResp(s->sess.get(), &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId_ = info.fsID;
    ASSERT_EQ(rc, 121);
    s->sess->sessClose();
  }
  // n objects hl/f0 ..., archive copies or backup versions, one transaction each, with
  // the attributes of an empty file of the test's folder.
  static void delStore(const std::string& hl, int n, bool archive) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("/f" + std::to_string(i));
    delStoreNamed(hl, names, archive, 1);
  }
  static void delStoreNamed(const std::string& hl, const std::vector<std::string>& names, bool archive,
                            uint8_t objType) {
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    const std::string root = tmp_->file("src");
    mkdir(root.c_str(), 0755);
    ASSERT_TRUE(testWriteFile(root + "/empty", ""));
    Attrib a;
    memset(&a, 0, sizeof a);
    fileSpec_t* f = fmNewFileSpec(root.c_str(), "", "/empty");
    ASSERT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    for (const std::string& ll : names) {
      ASSERT_EQ(cuBeginTxn(s->sess.get()), 0);
      ASSERT_EQ(restorestore::StoreObject(s->sess.get(), fsId_, hl, ll, a, "", objType, archive ? "d" : nullptr), 0);
      ASSERT_EQ(restorestore::CommitTxn(s->sess.get()), 0);
    }
    s->sess->sessClose();
  }
  // The names stored below hl: archive copies (with their held flag as " held"), or
  // the active backup versions.
  static std::vector<std::string> delHeld(const std::string& hl, bool archive, uint8_t objType = 1,
                                          std::vector<uint64_t>* ids = nullptr) {
    std::vector<std::string> out;
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    if (!s) return {"<no session>"};
    Sess_o* ss = s->sess.get();
    fileSpec_t* f = fmNewFileSpec("/fs", hl.c_str(), "/*");
    fmSetfsID(f, fsId_);
    f->bIsFSCaseSensitive = 1;
    nfDate lo, hi;
    dateSetMinusInfinite(&lo);
    dateSetPlusInfinite(&hi);
    std::string owner, node = "NODE1";
    int rc = cuBeginTxn(ss);
    if (rc == 0)
      rc = archive ? cuArchQry(ss, node.data(), f, objType, 0, 0, owner.data(), 1, &lo, &hi, &lo, &hi, nullptr)
                   : cuBackQry(ss, node.data(), f, objType, 0, 0, owner.data(), 1, 1, nullptr, 0);
    if (rc == 0) rc = ss->sessFlushVerb();
    std::vector<char> h(6002), l(6002), d(256);
    while (rc == 0) {
      uint32_t id = 0;
      Attrib a, b;
      ServerAttrib sa;
      memset(&sa, 0, sizeof sa);
      int cs = 0, leader = 0;
      rc = archive ? cuGetArchQryResp(ss, &id, h.data(), 6002, l.data(), 6002, &a, &sa, d.data(), 256, 0, 0, nullptr)
                   : cuGetBackQryResp(ss, &id, h.data(), 6002, l.data(), 6002, &a, &b, &sa, 0, &cs, &leader, 0, 0,
                                      nullptr, nullptr, nullptr);
      if (rc == 0) out.push_back(std::string(l.data()) + (archive && sa.objHeld == 2 ? " held" : ""));
      if (rc == 0 && ids) ids->push_back(sa.objId);
    }
    fmDeleteFileSpec(f);
    s->sess->sessClose();
    if (rc != 121 && rc != 2) out.push_back("<rc " + std::to_string(rc) + ">");  // 2: nothing matched
    return out;
  }
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  // zorc on a terminal answering its one question with answer.
  static int ZorcAnswering(std::vector<std::string> args, const std::string& answer, std::string* shown) {
    args.push_back("-password=secret1");
    Terminal t(*inst_, args);
    if (!t.Expect("Do you wish to proceed?")) {
      *shown = "<no question>";
      return -1;
    }
    t.Type(answer + "\r");
    const int rc = t.Finish();
    *shown = t.output();
    return rc;
  }
  static inline uint32_t fsId_ = 0;
};

TEST_F(Del, DeleteArchiveAnsweredNoKeepsEverythingYesDeletes) {
  delStore("/a1", 3, true);
  std::string shown;
  EXPECT_EQ(ZorcAnswering({"delete", "archive", "/fs/a1/*"}, "n", &shown), 8) << shown;
  EXPECT_EQ(delHeld("/a1", true), (std::vector<std::string>{"/f0", "/f1", "/f2"})) << shown;
  EXPECT_EQ(ZorcAnswering({"delete", "archive", "/fs/a1/*"}, "y", &shown), 0) << shown;
  EXPECT_EQ(delHeld("/a1", true), std::vector<std::string>{}) << shown;
}

TEST_F(Del, NopromptDeletesWithoutAsking) {
  delStore("/a2", 2, true);
  delStore("/b2", 2, false);
  Result got = Zorc({"delete", "archive", "/fs/a2/*", "-noprompt"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(got.out.find(Msg(11166)), std::string::npos) << got.out;
  EXPECT_EQ(delHeld("/a2", true), std::vector<std::string>{});
  EXPECT_NE(got.out.find(Msg(14957, "2")), std::string::npos) << got.out;
  got = Zorc({"delete", "backup", "/fs/b2/*", "-noprompt"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(delHeld("/b2", false), std::vector<std::string>{});
  EXPECT_NE(got.out.find(Msg(14957, "2")), std::string::npos) << got.out;
}

TEST_F(Del, TheTraceNamesEachEntryAndTheRequestMadeOfIt) {
  delStore("/a9", 1, true);
  const std::string trace = tmp_->file("del9.trace");
  Result got = Zorc({"delete", "archive", "/fs/a9/*", "-noprompt", "-traceflags=general", "-tracefile=" + trace});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  const std::string traced = testReadFile(trace);
  const auto line = [](std::string m) { return m.substr(0, m.find('\n')); };
  EXPECT_NE(traced.find(line(Msg(21953, "/fs/a9/*", "/fs", "/a9", "/*"))), std::string::npos) << traced.substr(0, 4000);
  EXPECT_NE(traced.find(line(Msg(21955, "NODE1", static_cast<unsigned long>(fsId_), "/fs", "/a9", "/*"))),
            std::string::npos)
      << traced.substr(0, 4000);
  // EXPIRE traces its names the same way.
  delStore("/x9", 1, false);
  const std::string expTrace = tmp_->file("exp9.trace");
  got = Zorc({"expire", "/fs/x9/f0", "-noprompt", "-traceflags=general", "-tracefile=" + expTrace});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  const std::string expired = testReadFile(expTrace);
  EXPECT_NE(expired.find(line(Msg(21953, "/fs/x9/f0", "/fs", "/x9", "/f0"))), std::string::npos)
      << expired.substr(0, 4000);
  EXPECT_NE(expired.find(line(Msg(21955, "NODE1", static_cast<unsigned long>(fsId_), "/fs", "/x9", "/f0"))),
            std::string::npos)
      << expired.substr(0, 4000);
}

// A whole archived tree deleted with -subdir=yes takes the folder the operand names
// with it, and every level below.
TEST_F(Del, DeleteArchiveOfAWholeTreeTakesItsFolderToo) {
  delStoreNamed("", {"/t7"}, true, 2);
  delStore("/t7", 2, true);
  delStore("/t7/s", 1, true);
  delStore("/t7/s/u", 1, true);
  Result got = Zorc({"delete", "archive", "/fs/t7/*", "-subdir=yes", "-noprompt"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(delHeld("/t7", true), std::vector<std::string>{});
  EXPECT_EQ(delHeld("/t7/s", true), std::vector<std::string>{});
  EXPECT_EQ(delHeld("/t7/s/u", true), std::vector<std::string>{});
  EXPECT_EQ(delHeld("", true, 2), std::vector<std::string>{}) << "the folder /t7 itself";
}

TEST_F(Del, SetEventHoldsAndReleases) {
  delStore("/e3", 2, true);
  Result got = Zorc({"set", "event", "/fs/e3/*", "-type=hold"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(delHeld("/e3", true), (std::vector<std::string>{"/f0 held", "/f1 held"}));
  // A held object is not deleted: the command reports the failure.
  got = Zorc({"delete", "archive", "/fs/e3/f0", "-noprompt"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  got = Zorc({"set", "event", "/fs/e3/f0", "-type=release"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(delHeld("/e3", true), (std::vector<std::string>{"/f0", "/f1 held"}));
}

TEST_F(Del, DeleteGroupTakesTheLeaderAndItsMembers) {
  delStoreNamed("/g6", {"/grp"}, false, 11);
  delStoreNamed("/g6", {"/m0", "/m1"}, false, 1);
  std::vector<uint64_t> leader, members;
  ASSERT_EQ(delHeld("/g6", false, 251, &leader), std::vector<std::string>{"/grp"});
  ASSERT_EQ(delHeld("/g6", false, 1, &members), (std::vector<std::string>{"/m0", "/m1"}));
  {
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    LinkedList_t* list = new_LinkedList(nullptr, 0);
    for (uint64_t& id : members) list->llInsertAtBottom(list, &id);
    ASSERT_EQ(cuBeginTxn(s->sess.get()), 0);
    ASSERT_EQ(cuGroupHandler(s->sess.get(), GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, &leader[0], list), 0);
    EXPECT_EQ(restorestore::CommitTxn(s->sess.get()), 0);
    delete_LinkedList(list);
    s->sess->sessClose();
  }
  std::string shown;
  // No: nothing is queued; the stop's warning (1074) gives the exit status 8.
  EXPECT_EQ(ZorcAnswering({"delete", "group", "/fs/g6/grp"}, "n", &shown), 8) << shown;
  EXPECT_NE(shown.find("QJS1074W"), std::string::npos) << shown;
  EXPECT_EQ(delHeld("/g6", false, 251), std::vector<std::string>{"/grp"}) << shown;
  EXPECT_EQ(ZorcAnswering({"delete", "group", "/fs/g6/grp"}, "y", &shown), 0) << shown;
  EXPECT_NE(shown.find("QJS1291I"), std::string::npos) << shown;
  EXPECT_EQ(delHeld("/g6", false, 251), std::vector<std::string>{}) << shown;
  EXPECT_EQ(delHeld("/g6", false, 1), std::vector<std::string>{}) << "the members go with their leader";
}

// RESTORE GROUP with PICK: the leaders of the file space's folder in one window, one
// of them picked; cancelling picks none (101).
TEST_F(Del, RestoreGroupPickShowsTheLeadersAndTakesTheOnePicked) {
  delStoreNamed("/g7", {"/grp-b", "/grp-a"}, false, 11);
  delStoreNamed("/g7", {"/plain", "/m-a", "/m-b"}, false, 1);
  std::vector<uint64_t> leaders, objects;
  ASSERT_EQ(delHeld("/g7", false, 251, &leaders), (std::vector<std::string>{"/grp-b", "/grp-a"}));
  ASSERT_EQ(delHeld("/g7", false, 1, &objects), (std::vector<std::string>{"/plain", "/m-a", "/m-b"}));
  {
    // A leader is one once it has a member: grp-b gets m-b, grp-a gets m-a.
    auto s = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 2; ++i) {
      LinkedList_t* list = new_LinkedList(nullptr, 0);
      list->llInsertAtBottom(list, &objects[2 - i]);
      ASSERT_EQ(cuBeginTxn(s->sess.get()), 0);
      ASSERT_EQ(cuGroupHandler(s->sess.get(), GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, &leaders[i], list), 0);
      EXPECT_EQ(restorestore::CommitTxn(s->sess.get()), 0);
      delete_LinkedList(list);
    }
    s->sess->sessClose();
  }
  const std::string title = Msg(1298), head = Msg(1893);
  {
    Terminal t(*inst_, {"restore", "group", "/fs/g7/*", tmp_->file("picked") + "/", "-pick", "-password=secret1",
                        "-testflags=disableconsistentrc"});
    ASSERT_TRUE(t.Expect(title)) << t.output();
    ASSERT_TRUE(t.Expect(head)) << t.output();
    // Sorted by name: grp-a first; the plain object is no group leader.
    ASSERT_TRUE(t.Expect("/fs/g7/grp-a")) << t.output();
    ASSERT_TRUE(t.Expect("/fs/g7/grp-b")) << t.output();
    EXPECT_EQ(t.rest().find("/fs/g7/plain"), std::string::npos) << t.output();
    t.Type("c\r");
    EXPECT_EQ(t.Finish(), 101) << t.output();
  }
  {
    // Two marked: one group only, the window comes again; then the second alone.
    Terminal t(*inst_, {"restore", "group", "/fs/g7/*", tmp_->file("picked") + "/", "-pick", "-password=secret1",
                        "-testflags=disableconsistentrc", "-traceflags=general,verbinfo", "-tracefile=" + tmp_->file("pick.trace")});
    ASSERT_TRUE(t.Expect("/fs/g7/grp-b")) << t.output();
    t.Type("1 2\r");
    t.Type("o\r");
    ASSERT_TRUE(t.Expect(title)) << t.output();
    t.Type("1\r");
    t.Type("o\r");
    const int code = t.Finish();
    EXPECT_EQ(code, 4) << t.output();
    const std::string trace = testReadFile(tmp_->file("pick.trace"));
    // The restore asks for the picked leader by its name.
    EXPECT_NE(trace.find("'/g7' '/grp-b'"), std::string::npos) << t.output() << trace.substr(0, 4000);
    // The leaders (type 251, traced as UNKNOWN) are asked for with the plain backup query.
    const size_t query = trace.find("cuBackQry: (A), fsID:");
    ASSERT_NE(query, std::string::npos) << trace.substr(0, 4000);
    const size_t type = trace.find("objType: 'UNKNOWN'", query);
    ASSERT_NE(type, std::string::npos) << trace.substr(query, 1000);
    EXPECT_LT(type - query, 400u) << trace.substr(query, 1000);
  }
}

// -PICK shows the objects a command would act on in the pick window; only the one
// marked is restored, retrieved or deleted, and cancelling the window does nothing.
TEST_F(Del, PickActsOnTheMarkedObjectOnly) {
  const struct {
    const char* name;
    const char* hl;
    bool archive;
    std::vector<std::string> command;  // DEST stands for a new folder
    bool deletes;                      // the objects go on the server rather than come back
    unsigned title;                    // the window's title
  } rows[] = {
      {"restore", "/p1", false, {"restore", "/fs/p1/*", "DEST/"}, false, 11295},
      {"retrieve", "/p2", true, {"retrieve", "/fs/p2/*", "DEST/"}, false, 11296},
      {"delete archive", "/p3", true, {"delete", "archive", "/fs/p3/*", "-noprompt"}, true, 11297},
      {"delete backup", "/p4", false, {"delete", "backup", "/fs/p4/*", "-noprompt"}, true, 11101},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    delStore(r.hl, 3, r.archive);
    for (bool cancel : {true, false}) {
      const std::string dest = tmp_->file("pick" + std::to_string(++n));
      std::vector<std::string> args;
      for (std::string a : r.command) args.push_back(a.find("DEST") == 0 ? dest + a.substr(4) : a);
      args.push_back("-pick");
      args.push_back("-password=secret1");
      Terminal t(*inst_, args, 24, 120);
      // Entry 2 is f1: the lines come in name order.
      ASSERT_TRUE(t.Expect(Msg(r.title))) << t.output();
      ASSERT_TRUE(t.Expect("/fs/p")) << t.output();
      ASSERT_TRUE(t.Expect("2. | ")) << t.output();
      const std::string line = t.rest().substr(0, t.rest().find('\n'));
      EXPECT_NE(line.find("/f1"), std::string::npos) << t.output();
      ASSERT_TRUE(t.Expect("O confirms the marks")) << t.output();
      if (cancel) {
        t.Type("c\r");
      } else {
        t.Type("2\r");
        ASSERT_TRUE(t.Expect("O confirms the marks")) << t.output();
        t.Type("o\r");
      }
      const int code = t.Finish();
      const std::vector<std::string> held = delHeld(r.hl, r.archive);
      if (cancel) {
        EXPECT_EQ(code, 8) << t.output();
        EXPECT_EQ(held, (std::vector<std::string>{"/f0", "/f1", "/f2"})) << t.output();
        EXPECT_FALSE(std::filesystem::exists(dest + r.hl)) << t.output();
        continue;
      }
      EXPECT_EQ(code, 0) << t.output();
      if (r.deletes) {
        EXPECT_EQ(held, (std::vector<std::string>{"/f0", "/f2"})) << t.output();
      } else {
        std::vector<std::string> back;
        for (const char* f : {"/f0", "/f1", "/f2"})
          if (std::filesystem::exists(dest + r.hl + f)) back.push_back(f);
        EXPECT_EQ(back, std::vector<std::string>{"/f1"}) << t.output();
      }
    }
  }
}

// A pick window confirmed with nothing marked acts on nothing.  The restore list takes
// it as every entry skipped: the restore processed no entry, which it reports as an
// error (12); the delete commands delete nothing and end 0.
TEST_F(Del, APickConfirmedWithNothingMarkedActsOnNothing) {
  const struct {
    const char* name;
    const char* hl;
    bool archive;
    std::vector<std::string> command;  // DEST stands for a new folder
    int code;
    size_t stopped;  // lines of 1074
  } rows[] = {
      {"restore", "/n1", false, {"restore", "/fs/n1/*", "DEST/"}, 12, 0},
      {"retrieve", "/n2", true, {"retrieve", "/fs/n2/*", "DEST/"}, 12, 0},
      {"delete archive", "/n3", true, {"delete", "archive", "/fs/n3/*", "-noprompt"}, 0, 0},
      {"delete backup", "/n4", false, {"delete", "backup", "/fs/n4/*", "-noprompt"}, 0, 0},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    delStore(r.hl, 2, r.archive);
    const std::string dest = tmp_->file("none" + std::to_string(++n));
    std::vector<std::string> args;
    for (std::string a : r.command) args.push_back(a.find("DEST") == 0 ? dest + a.substr(4) : a);
    args.push_back("-pick");
    Result got = Zorc(args, "o\n");
    EXPECT_EQ(got.code, r.code) << got.out << got.err;
    EXPECT_EQ(Count(got.out, Msg(1074)), r.stopped) << got.out << got.err;
    if (r.code == 12) {
      EXPECT_NE(got.out.find("1480E"), std::string::npos) << got.out;
    }
    EXPECT_EQ(delHeld(r.hl, r.archive), (std::vector<std::string>{"/f0", "/f1"})) << got.out;
    EXPECT_FALSE(std::filesystem::exists(dest + r.hl)) << got.out;
  }
}

TEST_F(Del, ExpireFromAFileListInOneBatch) {
  delStore("/x4", 3, false);
  const std::string list = tmp_->file("expire.list");
  ASSERT_TRUE(testWriteFile(list, "/fs/x4/f0\n/fs/x4/f2\n"));
  Result got = Zorc({"expire", "-filelist=" + list, "-noprompt"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(1884, list.c_str())), std::string::npos) << got.out;
  EXPECT_EQ(delHeld("/x4", false), std::vector<std::string>{"/f1"});
}

// Refused names and an empty list show in the summary, and the command's own result is 4:
// a run that says it ended with failures does not end as a success.
TEST_F(Del, ExpireOfRefusedNamesAndAnEmptyListFailsInTheSummaryAndTheResult) {
  const std::string empty = tmp_->file("empty.list");
  ASSERT_TRUE(testWriteFile(empty, ""));
  const std::string wild = tmp_->file("wild.list");
  ASSERT_TRUE(testWriteFile(wild, "/fs/x5/*\n"));
  const struct {
    const char* name;
    std::string list;
    std::string summary;
  } rows[] = {
      {"an empty list", empty, Msg(1885, empty.c_str(), 1)},
      {"a wildcard line", wild, Msg(1885, wild.c_str(), 1)},
  };
  for (const auto& r : rows) {
    Result got = Zorc({"expire", "-filelist=" + r.list, "-noprompt"});
    // The default exit status of a command whose messages include errors.
    EXPECT_EQ(got.code, 12) << r.name << "\n" << got.out << got.err;
    EXPECT_NE(got.out.find(r.summary), std::string::npos) << r.name << "\n" << got.out;
    Result own = Zorc({"expire", "-filelist=" + r.list, "-noprompt", "-testflags=disableconsistentrc"});
    EXPECT_EQ(own.code, 4) << r.name << "\n" << own.out << own.err;
    EXPECT_NE(own.out.find(r.summary), std::string::npos) << r.name << "\n" << own.out;
  }
}

}  // namespace
}  // namespace zorctest

namespace zorctest {
namespace {

// A node whose sign-on announces archive and backup deletion refused.
class DelRefused : public InstalledSuite<DelRefused> {
 protected:
  static void SetUpTestSuite() { StartSuite("zorcdelno", "node NODE1 nodelete\n"); }
};

TEST_F(DelRefused, CommandsStopBeforeQueuing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    unsigned msg;
    int result;  // the command's own result (modulo 256)
    int code;    // zorc's exit status
  } rows[] = {
      {"delete archive", {"delete", "archive", "/fs/a/*", "-noprompt"}, 1127, 255, 12},
      {"delete backup", {"delete", "backup", "/fs/a/*", "-noprompt"}, 1519, 255, 12},
      {"delete group", {"delete", "group", "/fs/a/g", "-noprompt"}, 1126, 27, 12},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = r.args;
    args.push_back("-password=secret1");
    Result got = inst_->Run(args);
    EXPECT_EQ(got.code, r.code) << r.name << "\n" << got.out << got.err;
    EXPECT_NE(got.out.find(Msg(r.msg)), std::string::npos) << r.name << "\n" << got.out;
    args.push_back("-testflags=disableconsistentrc");
    got = inst_->Run(args);
    EXPECT_EQ(got.code, r.result) << r.name << "\n" << got.out << got.err;
  }
}

}  // namespace
}  // namespace zorctest
