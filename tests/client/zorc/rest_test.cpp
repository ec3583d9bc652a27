// RESTORE, RETRIEVE and RESTART RESTORE run by the real zorc against the stand-in, over a
// tree the test stores there as the backup engine sends it; the restored tree is
// compared with its source.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/cu/cuauth.h"
#include "common/cu/cufs.h"
#include "common/fio/attrib.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The source tree below the suite's folder: rel names ("/d", "/d/a", ...) in store order.
struct RestSrc {
  std::string root;
  std::vector<std::string> rels;
};

void restWrite(const std::string& path, const std::string& bytes) { ASSERT_TRUE(testWriteFile(path, bytes)) << path; }

void restTime(const std::string& path, time_t when) {
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(lutimes(path.c_str(), tv), 0) << path;
}

// Lines "type+mode links owner group size mtime name" of every entry below root (links:
// owner, group and target), and the bytes of its files, for comparing two trees.
std::string restListing(const std::string& root) {
  std::string cmd = "cd '" + root + "' && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do "
                    "if [ -L \"$f\" ]; then stat -c '%U %G %n' \"$f\"; readlink \"$f\"; "
                    "else stat -c '%A %h %U %G %s %Y %n' \"$f\"; fi; "
                    "[ -f \"$f\" ] && [ ! -L \"$f\" ] && md5sum < \"$f\"; done";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "<popen failed>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Adds file space /fs for the signed-on node: its id (0 when that fails).
uint32_t restAddFs(Sess_o* s) {
  std::string fs = "/fs";
  char type[] = "EXT4";
  if (cuFSAdd(s, fs.data(), type, nullptr, 0, '/', 0, 100, 10) != 0 || cuFSQry(s, nullptr, fs.data(), 0) != 0) return 0;
  fileSpaceInfo_t info{};
  uint32_t id = 0;
  int rc;
  while ((rc = cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) id = info.fsID;
  return rc == 121 ? id : 0;
}

int restDiff(const std::string& a, const std::string& b) {
  return system(("diff -r --no-dereference '" + a + "' '" + b + "' >&2").c_str());
}

class Rest : public InstalledSuite<Rest> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcrest", "node NODE2\n");
    src_.root = tmp_->file("src");
    MakeTree();
    StoreTree();
    GrantFromNode2();  // after the first session is gone: a sign-on sets the session layer up anew
  }
  static void StoreTree() {
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    fsId_ = restAddFs(s);
    ASSERT_NE(fsId_, 0u);
    ASSERT_EQ(cuBeginTxn(s), 0);
    for (const std::string& rel : src_.rels) ASSERT_EQ(restorestore::StorePath(s, fsId_, src_.root, rel), 0) << rel;
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    // An archived copy of /d/small.
    ASSERT_EQ(cuBeginTxn(s), 0);
    fileSpec_t* local = fmNewFileSpec(src_.root.c_str(), "/d", "/small");
    Attrib a;
    memset(&a, 0, sizeof a);
    ASSERT_EQ(fioGetAttrib(local, &a, 0), 0);
    fmDeleteFileSpec(local);
    std::string data;
    ASSERT_EQ(restorestore::BackupStream(src_.root, "/d/small", &a, &data), 0);
    ASSERT_EQ(restorestore::StoreObject(s, fsId_, "/d", "/small", a, data, 1, "first archive"), 0);
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    s->sessClose();
  }
  // NODE2 lets NODE1 reach the backups of its file space /fs.
  static void GrantFromNode2() {
    standintest::InstallSessionLayer();
    standintest::StandinSession signedOn;
    standintest::StandinOptions(&signedOn.opts);
    signedOn.opts.tcpPort = srv_->port();
    snprintf(signedOn.opts.nodeName, sizeof signedOn.opts.nodeName, "NODE2");
    snprintf(signedOn.opts.password, sizeof signedOn.opts.password, "secret3");
    signedOn.sess = std::make_unique<SessionObject>(&signedOn.opts, 1);
    ASSERT_TRUE(signedOn.sess->constructed());
    ASSERT_EQ(CheckSession(signedOn.sess.get(), SESS_LOAD_POLICY), 0);
    Sess_o* s = signedOn.sess.get();
    const uint32_t id = restAddFs(s);
    ASSERT_NE(id, 0u);
    fileSpec_t* rule = fmNewFileSpec("/fs", "*", "*");
    fmSetfsID(rule, id);
    char node[] = "NODE1", owner[] = "*";
    ASSERT_EQ(cuAuthDef(s, REPOS_BACKUP, node, owner, rule), 0);  // in a transaction of its own
    fmDeleteFileSpec(rule);
    s->sessClose();
  }
  // Files of several sizes, a nested folder with its own mode, links that point inside,
  // outside and nowhere, names with a blank and UTF-8, times in 1990.
  static void MakeTree() {
    const std::string r = src_.root;
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    std::mt19937_64 g(7);
    std::string big(300000, '\0');
    for (char& ch : big) ch = static_cast<char>(g());
    auto dir = [&](const std::string& rel, mode_t mode) {
      ASSERT_EQ(mkdir((r + rel).c_str(), mode), 0) << rel;
      ASSERT_EQ(chmod((r + rel).c_str(), mode), 0) << rel;
      src_.rels.push_back(rel);
    };
    auto file = [&](const std::string& rel, const std::string& bytes, mode_t mode) {
      restWrite(r + rel, bytes);
      ASSERT_EQ(chmod((r + rel).c_str(), mode), 0) << rel;
      src_.rels.push_back(rel);
    };
    auto link = [&](const std::string& rel, const std::string& target) {
      ASSERT_EQ(symlink(target.c_str(), (r + rel).c_str()), 0) << rel;
      src_.rels.push_back(rel);
    };
    dir("/d", 0755);
    file("/d/empty", "", 0644);
    file("/d/one", "x", 0600);
    file("/d/small", "small file\n", 0640);
    file("/d/big", big, 0644);
    file("/d/with blank", "blank\n", 0644);
    file("/d/\xc3\xa4rger", "utf-8\n", 0644);
    dir("/d/sub", 0750);
    file("/d/sub/inner", "inner\n", 0755);
    dir("/d/sub/deep", 0755);
    file("/d/sub/deep/x", "x\n", 0644);
    link("/d/rel", "sub/inner");
    link("/d/abs", "/etc/hostname");
    link("/d/dangling", "no/such/thing");
    link("/d/todir", "sub");
    for (auto it = src_.rels.rbegin(); it != src_.rels.rend(); ++it) restTime(r + *it, 631152000 + 3600);
  }
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  // An empty folder for one restore.
  static std::string Dest(const std::string& name) {
    const std::string d = tmp_->file(name);
    EXPECT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    return d;
  }
  static inline RestSrc src_;
  static inline uint32_t fsId_ = 0;
};

TEST_F(Rest, ATreeRestoredIntoAnEmptyFolderEqualsItsSource) {
  const std::string dest = Dest("main");
  Result got = Zorc({"restore", "/fs/d/*", dest + "/", "-subdir=yes"});
  EXPECT_EQ(got.code, 0) << got.out << got.err << srv_->log();
  // The source folder itself is kept below the destination (PRESERVEPATH SUBTREE).
  EXPECT_EQ(restDiff(src_.root + "/d", dest + "/d"), 0) << got.out;
  EXPECT_EQ(restListing(dest + "/d"), restListing(src_.root + "/d")) << got.out;
}

// A command row: the command line (DEST stands for a new empty folder, LIST for the
// row's file list), the file list's bytes, the front end's result as the exit status,
// texts standard output and standard error must hold in this order, and the names the
// restore must leave in the folder.
struct RestRow {
  const char* name;
  std::vector<std::string> args;
  std::string list;
  int code;
  std::vector<std::string> out, err;
  std::vector<std::string> restored;
};

void restInOrder(const std::string& text, const std::vector<std::string>& parts, const char* row) {
  size_t at = 0;
  for (const std::string& p : parts) {
    const size_t found = text.find(p, at);
    EXPECT_NE(found, std::string::npos) << row << ": " << p << "\n--- in ---\n" << text;
    if (found != std::string::npos) at = found + p.size();
  }
}

TEST_F(Rest, CommandRowsAndTheirAnswers) {
  const std::string longLine(1400, 'x');
  const RestRow rows[] = {
      {"no operand", {"restore"}, "", 255, {Msg(1079)}, {}, {}},
      {"retrieve without an operand", {"retrieve"}, "", 255, {Msg(1079)}, {}, {}},
      {"file space the server does not know", {"restore", "/nofs/x/*", "DEST/"}, "", 255, {Msg(1084, "/nofs/x/*")}, {}, {}},
      {"retrieve from an unknown file space", {"retrieve", "/nofs/x/*", "DEST/"}, "", 255, {Msg(1083, "/nofs/x/*")}, {}, {}},
      {"a file space alone", {"restore", "/fs", "DEST/"}, "", 255, {Msg(1081, "/fs")}, {}, {}},
      {"wildcards in the path", {"restore", "/fs/d*/one", "DEST/"}, "", 255, {Msg(1081, "/fs/d*/one")}, {}, {}},
      {"another node's data without a destination", {"restore", "/fs/d/*", "-fromnode=NODE2"}, "", 255, {Msg(1906)}, {}, {}},
      // NODE2's /fs is empty: nothing of NODE1's may come back.
      {"another node's data with a destination", {"restore", "/fs/d/*", "DEST/", "-fromnode=NODE2"}, "", 4,
       {Msg(1302, "/fs", "", "")}, {}, {}},
      {"a file name as destination of several objects", {"restore", "/fs/d/*", "DEST/file"}, "", 255,
       {Msg(2039, "DEST/file")}, {}, {}},
      {"one file renamed", {"restore", "/fs/d/one", "DEST/renamed"}, "", 0, {Msg(11151)}, {}, {"renamed"}},
      {"a file list that cannot be opened", {"restore", "-filelist=/no/such/list", "DEST/"}, "", 104, {},
       {Msg(1081, "/no/such/list")}, {}},
      {"an empty file list", {"restore", "-filelist=LIST", "DEST/"}, "* only a comment\n\n", 4, {Msg(1092)}, {}, {}},
      {"a file list of refused lines", {"restore", "-filelist=LIST", "DEST/"},
       "/fs/d/o*\n" + longLine + "\n/nofs/x\n\"/fs/d/open\n" + std::string(2000, 'y') + "\n" +
           std::string("/fs/d/n\0ul\n", 11),
       4, {Msg(1081, "/fs/d/o*"), Msg(1084, "/nofs/x")},
       // The long lines are read in pieces, the open quote gives no name: each is a source
       // the server has nothing of.
       {Msg(1092), Msg(1092), Msg(1092)},
       {}},
      {"a file list restores its names", {"restore", "-filelist=LIST", "DEST/"},
       "/fs/d/one\n\"/fs/d/with blank\" and more\n   \n* comment\n/fs/d/sub/inner\n", 0, {}, {},
       {"one", "with blank", "inner"}},
      {"retrieve of an archived file", {"retrieve", "/fs/d/small", "DEST/"}, "", 0, {Msg(11152)}, {}, {"small"}},
      {"nothing to restart", {"restart", "restore"}, "", 121, {Msg(11046)}, {}, {}},
  };
  int n = 0;
  for (const RestRow& r : rows) {
    const std::string dest = Dest("row" + std::to_string(++n));
    const std::string list = tmp_->file("list" + std::to_string(n));
    testWriteFile(list, r.list);
    auto subst = [&](std::string t) {
      for (size_t at; (at = t.find("DEST")) != std::string::npos;) t.replace(at, 4, dest);
      for (size_t at; (at = t.find("LIST")) != std::string::npos;) t.replace(at, 4, list);
      return t;
    };
    std::vector<std::string> args;
    for (const std::string& a : r.args) args.push_back(subst(a));
    args.push_back("-testflags=disableconsistentrc");
    Result got = Zorc(args);
    EXPECT_EQ(got.code, r.code) << r.name << "\n" << got.out << got.err;
    std::vector<std::string> out, err;
    for (const std::string& t : r.out) out.push_back(subst(t));
    for (const std::string& t : r.err) err.push_back(subst(t));
    restInOrder(got.out, out, r.name);
    restInOrder(got.err, err, r.name);
    std::string names;
    for (const std::string& f : r.restored) {
      const std::string cmd = "find '" + dest + "' -name '" + f + "' | grep -q .";
      EXPECT_EQ(system(cmd.c_str()), 0) << r.name << ": " << f << " not restored\n" << got.out;
    }
  }
}

// A destination operand that is itself a symbolic link to a folder: refused with
// FOLLOWSYMBOLIC NO (the default); with FOLLOWSYMBOLIC YES the command takes it, and the
// restore, which never writes through a link, fails the object with 126 and leaves
// the link's target untouched.
TEST_F(Rest, ADestinationThatIsALinkFollowsTheFollowSymbolicOption) {
  const std::string target = Dest("linktarget");
  const std::string link = tmp_->file("destlink");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  Result no = Zorc({"restore", "/fs/d/one", link + "/", "-testflags=disableconsistentrc"});
  EXPECT_EQ(no.code, 255) << no.out << no.err;
  EXPECT_NE(no.out.find(Msg(1952, (link + "/").c_str())), std::string::npos) << no.out;
  inst_->Options(srv_->port(), "", "FOLLOWSYMBOLIC YES\n");
  Result yes = Zorc({"restore", "/fs/d/one", link + "/", "-testflags=disableconsistentrc"});
  inst_->Options(srv_->port(), "");
  EXPECT_EQ(yes.code, 4) << yes.out << yes.err;
  EXPECT_EQ(yes.out.find(Msg(1952, (link + "/").c_str())), std::string::npos) << yes.out;
  EXPECT_NE(yes.out.find("return code 126"), std::string::npos) << yes.out;
  EXPECT_NE(yes.out.find(link + "/one: "), std::string::npos) << "the failure names its destination\n" << yes.out;
  EXPECT_EQ(access((target + "/one").c_str(), F_OK), -1) << yes.out;
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A link that points nowhere is refused either way.
  const std::string dangling = tmp_->file("nowhere");
  ASSERT_EQ(symlink((tmp_->file("missing")).c_str(), dangling.c_str()), 0);
  inst_->Options(srv_->port(), "", "FOLLOWSYMBOLIC YES\n");
  Result gone = Zorc({"restore", "/fs/d/one", dangling + "/", "-testflags=disableconsistentrc"});
  inst_->Options(srv_->port(), "");
  EXPECT_EQ(gone.code, 255) << gone.out << gone.err;
  EXPECT_NE(gone.out.find(Msg(1952, (dangling + "/").c_str())), std::string::npos) << gone.out;
}

// A UTF-16 file list (little-endian with its mark) names the same objects as a narrow one.
TEST_F(Rest, AWideFileListRestoresItsNames) {
  const std::string dest = Dest("wide");
  std::string list = "\xff\xfe";
  for (const char ch : std::string("/fs/d/one\r\n\"/fs/d/with blank\"\n"))
    list += std::string(1, ch) + std::string(1, '\0');
  // "/fs/d/ärger" with the a-umlaut as one UTF-16 unit.
  for (const char ch : std::string("/fs/d/")) list += std::string(1, ch) + std::string(1, '\0');
  list += "\xe4";
  list += std::string(1, '\0');
  for (const char ch : std::string("rger\n")) list += std::string(1, ch) + std::string(1, '\0');
  const std::string path = tmp_->file("wide.lst");
  testWriteFile(path, list);
  Result got = Zorc({"restore", "-filelist=" + path, dest + "/", "-testflags=disableconsistentrc"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(testReadFile(dest + "/one"), "x") << got.out;
  EXPECT_EQ(testReadFile(dest + "/with blank"), "blank\n") << got.out;
  EXPECT_EQ(testReadFile(dest + "/\xc3\xa4rger"), "utf-8\n") << got.out;
}

// A whole folder goes by the no-query restore; LATEST or DISABLENQR make it the restore
// that queries first, as the stand-in's log shows.
TEST_F(Rest, AWholeFolderTakesTheNoQueryRestoreUnlessAQueryIsAskedFor) {
  const struct {
    const char* name;
    std::vector<std::string> extra;
    bool noQuery;
  } rows[] = {
      {"plain", {}, true},
      {"latest", {"-latest"}, false},
      {"disablenqr", {"-disablenqr=yes"}, false},
  };
  int n = 0;
  for (const auto& r : rows) {
    const std::string dest = Dest("road" + std::to_string(++n));
    const size_t before = srv_->log().size();
    std::vector<std::string> args = {"restore", "/fs/d/*", dest + "/", "-subdir=yes"};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    Result got = Zorc(args);
    EXPECT_EQ(got.code, 0) << r.name << "\n" << got.out << got.err;
    const std::string log = srv_->log().substr(before);
    EXPECT_EQ(log.find("no-query restore of file space") != std::string::npos, r.noQuery) << r.name << "\n" << log;
    EXPECT_EQ(restDiff(src_.root + "/d", dest + "/d"), 0) << r.name;
    EXPECT_EQ(restListing(dest + "/d"), restListing(src_.root + "/d")) << r.name;
    // The folder named by the operand comes back with its source's time and mode too.
    struct stat a{}, b{};
    ASSERT_EQ(stat((src_.root + "/d").c_str(), &a), 0);
    ASSERT_EQ(stat((dest + "/d").c_str(), &b), 0);
    EXPECT_EQ(b.st_mtime, a.st_mtime) << r.name;
    EXPECT_EQ(b.st_mode, a.st_mode) << r.name;
  }
}

// A folder's name or a pattern with -subdir=yes restores every level below the folders it
// matches (d/sub/deep/x two levels down), by the no-query road and by the query road.
TEST_F(Rest, ASubdirOperandRestoresEveryLevelBelowTheFoldersItMatches) {
  const struct {
    const char* operand;
    const char* restoredAs;  // where d/sub lands below the destination
  } rows[] = {
      {"/fs/d/sub", "/d/sub"}, {"/fs/d/sub/", "/d/sub"}, {"/fs/d/su?", "/d/sub"},
      {"/fs/d/s?b*", "/d/sub"}, {"/fs/d/sub/*", "/sub"},
  };
  int n = 0;
  for (const auto& r : rows) {
    for (const char* road : {"", "-latest"}) {
      const std::string dest = Dest("subdir" + std::to_string(++n));
      std::vector<std::string> args = {"restore", r.operand, dest + "/", "-subdir=yes"};
      if (*road) args.push_back(road);
      Result got = Zorc(args);
      EXPECT_EQ(got.code, 0) << r.operand << " " << road << "\n" << got.out << got.err;
      EXPECT_EQ(restDiff(src_.root + "/d/sub", dest + r.restoredAs), 0) << r.operand << " " << road;
    }
  }
}

TEST_F(Rest, ARefusedSourceEndsTheCommandWithoutWaiting) {
  const std::string dest = Dest("refused");
  Result got = Zorc({"restore", "/nofs/x/*", dest + "/", "-subdir=yes"});
  EXPECT_EQ(got.code, 12) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(1084, "/nofs/x/*")), std::string::npos) << got.out;
}

// Servers that lack what a restore needs: no point-in-time restore and no groups; a
// server that forbids the command.
class RestLimited : public InstalledSuite<RestLimited> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcrestlim", "remove_funcbits 6\nremove_funcbits 29\n");
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    ASSERT_NE(restAddFs(signedOn->sess.get()), 0u);
    signedOn->sess->sessClose();
  }
};

TEST_F(RestLimited, PointInTimeAndGroupsAreRefused) {
  Result pit = inst_->Run({"restore", "/fs/d/*", inst_->dir() + "/", "-pitdate=01/01/2020", "-password=secret1",
                           "-testflags=disableconsistentrc"});
  EXPECT_EQ(pit.code, 255) << pit.out << pit.err;
  EXPECT_NE(pit.out.find(Msg(1093)), std::string::npos) << pit.out;
  Result group = inst_->Run({"restore", "group", "/fs/g", "-password=secret1", "-testflags=disableconsistentrc"});
  EXPECT_EQ(group.code, 58) << group.out << group.err;
}

class RestForbidden : public InstalledSuite<RestForbidden> {
 protected:
  static void SetUpTestSuite() { StartSuite("zorcrestforb", "add_funcbits 31\n"); }
};

TEST_F(RestForbidden, TheServerRefusesTheCommand) {
  Result got = inst_->Run({"restore", "/fs/d/*", "-password=secret1", "-testflags=disableconsistentrc"});
  EXPECT_EQ(got.code, 929 % 256) << got.out << got.err;
  EXPECT_NE(got.out.find("QJS1448E"), std::string::npos) << got.out;
  // The refused line is quoted with its password masked.
  EXPECT_EQ(got.out.find("secret1"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("-password=********"), std::string::npos) << got.out;
}

// A no-query restore the server drops mid-stream (the client does not reopen) leaves a
// restartable session; RESTART RESTORE lists it, asks again for answers outside the
// list, lets the user quit, and resumes it into a tree equal to the source.
class RestRestart : public InstalledSuite<RestRestart> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcrestart", "add_funcbits 16 21\ntxn_group_limit 1\nfault drop_restore 150000 nth=1\n");
    inst_->Options(srv_->port(), "   COMMRESTARTDURATION 0\n");
    root_ = tmp_->file("src");
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/k").c_str(), 0755), 0);
    std::mt19937_64 g(3);
    for (int i = 1; i <= 4; ++i) {
      std::string bytes(100000, '\0');
      for (char& ch : bytes) ch = static_cast<char>(g());
      restWrite(root_ + "/k/f" + std::to_string(i), bytes);
    }
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    const uint32_t id = restAddFs(s);
    ASSERT_NE(id, 0u);
    for (const char* rel : {"/k", "/k/f1", "/k/f2", "/k/f3", "/k/f4"}) {
      ASSERT_EQ(cuBeginTxn(s), 0);
      ASSERT_EQ(restorestore::StorePath(s, id, root_, rel), 0) << rel;
      ASSERT_EQ(restorestore::CommitTxn(s), 0);
    }
    s->sessClose();
  }
  static Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    args.push_back("-testflags=disableconsistentrc");
    return inst_->Run(args, input);
  }
  static inline std::string root_;
};

TEST_F(RestRestart, ADroppedRestoreIsListedChosenAndResumed) {
  const std::string dest = tmp_->file("out");
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  Result first = Zorc({"restore", "/fs/k/*", dest + "/", "-subdir=yes"});
  EXPECT_EQ(first.code, 4) << first.out << first.err << srv_->log();
  Result quit = Zorc({"restart", "restore"}, "q\n");
  EXPECT_EQ(quit.code, 101) << quit.out << quit.err;
  EXPECT_NE(quit.out.find(Msg(11327, 1)), std::string::npos) << quit.out;
  EXPECT_NE(quit.out.find(Msg(1074)), std::string::npos) << quit.out;
  // Standard input at its end cancels the prompt: asked once, then the cancel message.
  Result ended = Zorc({"restart", "restore"}, "");
  EXPECT_EQ(ended.code, 101) << ended.out.substr(0, 4000) << ended.err;
  EXPECT_NE(ended.out.find(Msg(1074)), std::string::npos) << ended.out.substr(0, 4000);
  EXPECT_EQ(ended.out.find(Msg(1511)), std::string::npos) << ended.out.substr(0, 4000);
  // A resumed restore that the server drops again fails as a whole.
  Result dropped = Zorc({"restart", "restore"}, "1\n");
  EXPECT_EQ(dropped.code, 4) << dropped.out << dropped.err;
  // The server again without the fault, on the same inventory.
  delete srv_;
  srv_ = new Server(tmp_->file("srv"), "add_funcbits 16 21\ntxn_group_limit 1\n");
  ASSERT_GT(srv_->port(), 0) << srv_->log();
  inst_->Options(srv_->port(), "   COMMRESTARTDURATION 0\n");
  Result keep = Zorc({"cancel", "restore"}, "q\n");
  EXPECT_EQ(keep.code, 101) << keep.out << keep.err;
  EXPECT_NE(keep.out.find(Msg(11328, 1)), std::string::npos) << keep.out;
  Result resumed = Zorc({"restart", "restore"}, "0\n2\n1\n");
  EXPECT_EQ(resumed.code, 0) << resumed.out << resumed.err << srv_->log();
  size_t reasks = 0;
  for (size_t at = 0; (at = resumed.out.find(Msg(1511), at)) != std::string::npos; ++at) ++reasks;
  EXPECT_EQ(reasks, 2u) << resumed.out;
  EXPECT_EQ(restDiff(root_ + "/k", dest + "/k"), 0) << first.out << resumed.out;
  Result none = Zorc({"restart", "restore"});
  EXPECT_EQ(none.code, 121) << none.out << none.err;
  EXPECT_NE(none.out.find(Msg(11046)), std::string::npos) << none.out;
  Result noneToCancel = Zorc({"cancel", "restore"});
  EXPECT_EQ(noneToCancel.code, 121) << noneToCancel.out << noneToCancel.err;
  // Dropped once more, then cancelled: nothing is left to restart.
  delete srv_;
  srv_ = new Server(tmp_->file("srv"), "add_funcbits 16 21\ntxn_group_limit 1\nfault drop_restore 150000\n");
  ASSERT_GT(srv_->port(), 0) << srv_->log();
  inst_->Options(srv_->port(), "   COMMRESTARTDURATION 0\n");
  const std::string again = tmp_->file("again");
  ASSERT_EQ(mkdir(again.c_str(), 0755), 0);
  EXPECT_EQ(Zorc({"restore", "/fs/k/*", again + "/", "-subdir=yes"}).code, 4);
  Result cancelled = Zorc({"cancel", "restore"}, "1\n");
  EXPECT_EQ(cancelled.code, 0) << cancelled.out << cancelled.err << srv_->log();
  Result after = Zorc({"restart", "restore"});
  EXPECT_EQ(after.code, 121) << after.out << after.err;
}

}  // namespace
}  // namespace zorctest
