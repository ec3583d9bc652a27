// Classic restores against the stand-in: a small tree restored to a folder and compared
// with its source, batches by the server's limit, TXNBYTELIMIT and the ids of one verb,
// the batch table through the server's fault points, links, EXCLUDE.RESTORE, a planted
// link in the destination, and the existing-file prompt.
#include <sys/stat.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/opt/ie/inclexcl.h"
#include "restloop_util.h"
#include "tests/common/restore_tree.h"

namespace {

using restlooptest::Notices;
using restlooptest::Request;
using restlooptest::filesOf;

using restlooptest::randomBytes;
using restlooptest::sh;

// Runs complete restores and compares what arrives under out("/r") with the source folder, by
// content and, where it matters, by mode, time, inode and link target. A test starts the node,
// builds source files, stores them in transactions and then calls restore(), whose notices are
// recorded in a Notices object for later counting. The parameterised fixtures follow the same path
// with one table row per case. Server behaviour is set by configuration lines at start or restart,
// client behaviour through node_.opts before the restore.
class TreeRestore : public restlooptest::StandinTree {
 protected:
  // /t with nested and empty directories, empty, 1-byte, text and larger random files,
  // blanks and UTF-8 in names, a private mode, and symbolic links (relative, absolute,
  // dangling, to a directory).
  void makeTree() {
    mkdir("/t");
    mkdir("/t/sub");
    mkdir("/t/sub/deeper");
    mkdir("/t/empty dir");
    file("/t/one", "1");
    file("/t/zero", "");
    file("/t/sub/text", std::string(5000, 'a') + "end\n");
    file("/t/sub/deeper/random", randomBytes(200000, 7));
    file("/t/with blank \xC3\xA9t\xC3\xA9", "utf-8 name");
    file("/t/private", "secret");
    ASSERT_EQ(chmod(src("/t/private").c_str(), 0600), 0);
    link("/t/rel", "sub/text");
    link("/t/abs", "/etc/hostname");
    link("/t/dangling", "no/such/file");
    link("/t/todir", "sub");
    // Times a second in the past, so a restore that loses them shows.
    for (const char* p : {"/t/one", "/t/zero", "/t/sub/text", "/t/sub/deeper/random", "/t/with blank \xC3\xA9t\xC3\xA9",
                          "/t/private", "/t/sub/deeper", "/t/sub", "/t/empty dir", "/t"}) {
      // This comes after all entries exist, because creating an entry in a directory renews that
      // directory's time. The -h option would set a link's own time instead of its target's, and
      // the quotes keep the blanks in names together.
      const std::string cmd = "touch -h -d '2001-02-03 04:05:06' '" + src(p) + "'";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
  }
  void storeTree() {
    beginTxn();
    for (const char* p : {"/t", "/t/sub", "/t/sub/deeper", "/t/empty dir", "/t/one", "/t/zero", "/t/sub/text",
                          "/t/sub/deeper/random", "/t/with blank \xC3\xA9t\xC3\xA9", "/t/private", "/t/rel", "/t/abs",
                          "/t/dangling", "/t/todir"})
      store(p, false);
    endTxn();
  }
  // stat lines of every entry below root, sorted: mode, size, mtime (links: their target).
  std::string statTree(const std::string& root) {
    // Names are taken relative to the root, so the listings of two different roots can be compared
    // as strings. The C locale gives one byte order for the UTF-8 name, and the empty IFS with
    // read -r keeps blanks and backslashes as they are.
    return sh("cd '" + root + "' && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do "
              "if [ -L \"$f\" ]; then echo \"$f -> $(readlink \"$f\")\"; "
              "else stat -c '%n %a %s %Y' \"$f\"; fi; done");
  }
  Request treeRequest() {
    Request q;
    q.hl = "/t";
    q.ll = "/*";
    return q;
  }
};

TEST_F(TreeRestore, ASmallTreeComesBackEqual) {
  start();
  makeTree();
  storeTree();
  Notices n;
  ASSERT_EQ(restore(treeRequest(), &n), 0) << node_.Log();
  // sh() appends the exit status to the output, so a bare "rc=0" means that diff printed nothing
  // and succeeded. Links are compared by target, since following the dangling one would be an
  // error.
  EXPECT_EQ(sh("diff -r --no-dereference '" + src("/t") + "' '" + out("/r/t") + "'"), "rc=0");
  EXPECT_EQ(statTree(out("/r/t")), statTree(src("/t")));
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
  for (const auto& s : n.seen)
    if (s.kind == RESTCB_FAILED) ADD_FAILURE() << s.name << " failed with " << s.code;
  EXPECT_EQ(n.count(RESTCB_FINISHED, 0), 1);
  EXPECT_EQ(sh("find '" + out() + "' -name '*.zor*' -o -name '.*tmp*' | wc -l"), "0\nrc=0") << "no temporary file left";
}

TEST_F(TreeRestore, TheServerKilledMidBatchIsReopenedAndTheBatchAskedAgain) {
  start();
  node_.opts.commRestartDuration = 1;
  node_.opts.commRestartInterval = 1;
  mkdir("/k");
  beginTxn();
  store("/k", false);
  // More data than the connection's buffers hold, so the kill finds the batch unsent.
  for (int i = 1; i <= 8; ++i) {
    const std::string f = "/k/f" + std::to_string(i);
    // Each file gets 4 MiB from its own seed, 32 MiB in all, so data landing in the wrong file
    // shows up in the diff.
    file(f, randomBytes(4 << 20, static_cast<unsigned>(i)));
    store(f, false);
  }
  endTxn();
  Notices n;
  bool killed = false;
  n.onNotice = [&](int kind) {
    if (kind != RESTCB_RESTORED || killed) return;
    // The flag is set before the kill so that later notices do not stop the new server again. The
    // callback runs inside restore(), which goes on only after the node has been restarted.
    killed = true;
    kill(node_.pid(), SIGKILL);
    ASSERT_TRUE(node_.Restart());
  };
  Request q = filesOf("/k");
  EXPECT_EQ(restore(q, &n), 0) << node_.Log();
  EXPECT_TRUE(killed);
  EXPECT_EQ(sh("diff -r '" + src("/k") + "' '" + out("/r/k") + "'"), "rc=0");
  EXPECT_EQ(sh("find '" + out() + "' -type f | grep -v '/r/k/f[1-8]$' | wc -l"), "0\nrc=0") << "no temporary file left";
  EXPECT_GE(n.count(20) + n.count(21) + n.count(22) + n.count(23) + n.count(24), 1) << "the reopen was reported";
}

TEST_F(TreeRestore, HardLinksComeBackLinked) {
  start();
  mkdir("/h");
  mkdir("/h/x");
  mkdir("/h/y");
  file("/h/x/a", "linked data");
  // The global link() makes a hard link here; the fixture's own link() would make a symbolic one.
  ASSERT_EQ(::link(src("/h/x/a").c_str(), src("/h/y/b").c_str()), 0);
  ASSERT_EQ(::link(src("/h/x/a").c_str(), src("/h/c").c_str()), 0);
  beginTxn();
  for (const char* p : {"/h", "/h/x", "/h/y", "/h/x/a", "/h/y/b", "/h/c"}) store(p, false);
  endTxn();
  Notices n;
  Request q;
  q.hl = "/h";
  q.ll = "/*";
  ASSERT_EQ(restore(q, &n), 0);
  EXPECT_EQ(sh("diff -r '" + src("/h") + "' '" + out("/r/h") + "'"), "rc=0");
  // Three names of one file print the same link count and inode, which sort -u folds into one
  // line. The status that sh() adds has no newline after it, so one newline means one inode. The
  // count of 3 also shows that no further name for it was left behind.
  const std::string links = sh("stat -c '%h %i' '" + out("/r/h/x/a") + "' '" + out("/r/h/y/b") + "' '" +
                               out("/r/h/c") + "' | sort -u");
  EXPECT_EQ(std::count(links.begin(), links.end(), '\n'), 1) << "one inode: " << links;
  EXPECT_EQ(links.substr(0, 2), "3 ") << links;
}

TEST_F(TreeRestore, NewestOnlyRestoresTheActiveVersion) {
  start();
  mkdir("/v");
  store("/v");
  file("/v/f", "old");
  store("/v/f");
  sleep(1);  // insert dates count whole seconds
  file("/v/f", "new");
  store("/v/f");
  Notices n;
  Request q = filesOf("/v");
  // inactive brings both versions into the list and latest then has to pick one. The destination
  // starts empty, so an existing-file notice could only come from a second version being written
  // to the same name.
  q.inactive = 1;
  q.latest = 1;
  ASSERT_EQ(restore(q, &n), 0);
  EXPECT_EQ(testReadFile(out("/r/v/f")), "new");
  EXPECT_EQ(n.count(RESTCB_FILE_EXISTS), 0) << "the older version is never restored over it";
}

TEST_F(TreeRestore, TheSeededTreeOfTheBenchmarksInSmall) {
  start();
  mkdir("/seeded");
  restoretree::Shape shape;
  shape.files = 40;
  shape.perDir = 10;
  shape.seed = 3;
  shape.scale = 4096;
  restoretree::Tree tree;
  ASSERT_TRUE(restoretree::Make(src("/seeded"), shape, &tree));
  beginTxn();
  store("/seeded", false);
  for (const auto& d : tree.dirs) store("/seeded" + d, false);
  for (const auto& f : tree.files) store("/seeded" + f, false);
  endTxn();
  for (uint8_t mode : {1, 4}) {
    Notices n;
    Request q;
    q.hl = "/seeded";
    q.ll = "/*";
    q.replaceMode = mode;
    ASSERT_EQ(restore(q, &n), 0);
    EXPECT_EQ(sh("diff -r '" + src("/seeded") + "' '" + out("/r/seeded") + "'"), "rc=0") << "replace mode " << int(mode);
    for (const auto& s : n.seen)
      if (s.kind == RESTCB_FAILED) ADD_FAILURE() << s.name << " failed with " << s.code;
    // The second replace mode must also start from an empty destination, or it would meet the
    // files of the first.
    ASSERT_EQ(system(("rm -rf '" + out("/r") + "'").c_str()), 0);
  }
}

// config goes to the server for the restore, byteLimit to the client's txnByteLimit.
// idsPerRetrieve holds one number per retrieve verb, in the order sent.
struct BatchRow {
  const char* name;
  const char* config;
  uint64_t byteLimit;
  std::vector<unsigned> idsPerRetrieve;
};

class Batches : public restlooptest::StandinTree, public ::testing::WithParamInterface<BatchRow> {};

TEST_P(Batches, RetrievesFollowTheLimits) {
  const BatchRow& r = GetParam();
  start();
  node_.opts.txnByteLimit = r.byteLimit;
  mkdir("/b");
  // The directory is stored with the size of a one-block directory, whatever the test
  // folder's file system records (a tmpfs directory records a few bytes).
  Attrib dirAttrib{};
  fileSpec_t* dirName = fmNewFileSpec(src("").c_str(), "", "/b");
  ASSERT_EQ(fioGetAttrib(dirName, &dirAttrib, 0), 0);
  fmDeleteFileSpec(dirName);
  dirAttrib.size = 4096;
  store("/b", true, &dirAttrib);
  for (int i = 1; i <= 5; ++i) {
    const std::string f = "/b/f" + std::to_string(i);
    file(f, std::string(1000, static_cast<char>('a' + i)));
    store(f);
  }
  // The objects are stored before this restart, so the row's configuration applies to the restore
  // alone.
  restartWith(r.config);
  Notices n;
  Request q = filesOf("/b");
  ASSERT_EQ(restore(q, &n), 0);
  std::vector<unsigned> ids;
  // A retrieve verb is 10 bytes plus 8 per object id: 58 bytes means 6 ids.
  for (unsigned len : retrieves()) ids.push_back((len - 10) / 8);
  EXPECT_EQ(ids, r.idsPerRetrieve);
  EXPECT_EQ(sh("diff -r '" + src("/b") + "' '" + out("/r/b") + "'"), "rc=0");
}

// Six objects are restored, the directory and five files of 1,000 bytes. With a limit of 2,500 the
// directory exceeds it and goes alone, f1 and f2 make 2,000 and a third would make 3,000, so f3
// and f4 follow and f5 is left for the last verb. A byte limit of 0 makes no cut.
INSTANTIATE_TEST_SUITE_P(
    Rows, Batches,
    ::testing::Values(BatchRow{"OneObjectPerRetrieve", "txn_group_limit 0", 0, {1, 1, 1, 1, 1, 1}},
                      BatchRow{"AllInOne", "", 0, {6}},
                      // The directory's recorded size (4,096) counts too.
                      BatchRow{"ByteLimit", "", 2500, {1, 2, 2, 1}}),
    [](const ::testing::TestParamInfo<BatchRow>& i) { return std::string(i.param.name); });

TEST_F(TreeRestore, FiveThousandObjectsAreCutAtTheIdsOfOneVerb) {
  start("txn_group_limit 65535");
  // Every object takes the attributes of one empty source file.
  file("/empty", "");
  Attrib a;
  memset(&a, 0, sizeof a);
  fileSpec_t* f = fmNewFileSpec(src_.path().c_str(), "", "/empty");
  ASSERT_EQ(fioGetAttrib(f, &a, 0), 0);
  fmDeleteFileSpec(f);
  beginTxn();
  for (int i = 0; i < 5000; ++i) {
    storeObject("/many", "/f" + std::to_string(i), a, "", 1, false);
    // Commits after every 1,000 objects. The last round (i = 4999) also opens a new transaction,
    // so the endTxn() after the loop closes an empty one.
    if (i % 1000 == 999) {
      endTxn();
      beginTxn();
    }
  }
  endTxn();
  Notices n;
  Request q = filesOf("/many");
  ASSERT_EQ(restore(q, &n), 0);
  const std::vector<unsigned> lens = retrieves();
  ASSERT_EQ(lens.size(), 2u);
  // The group limit of 65,535 is far above 5,000, so the cut comes from the verb itself. 4,094 ids
  // make 32,762 bytes and one more would make 32,770; the other 906 go in a second verb. No
  // directory object is stored for /many, so the ids are those of the files alone.
  EXPECT_EQ(lens[0], 10u + 8u * 4094u);
  EXPECT_EQ(lens[1], 10u + 8u * 906u);
  EXPECT_EQ(sh("ls '" + out("/r/many") + "' | wc -l"), "5000\nrc=0");
}

// failedNotices counts only the failures reported with failedCode; a count of 0 says that this
// code was not reported, while rc is the result of the whole restore.
struct FaultRow {
  const char* name;
  const char* fault;
  int rc;
  std::vector<std::string> restored;  // files of /b that come back
  int failedNotices;
  int failedCode;
};

class BatchFaults : public restlooptest::StandinTree, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(BatchFaults, TheBatchTableDecides) {
  const FaultRow& r = GetParam();
  start(std::string("fault ") + r.fault);
  mkdir("/b");
  beginTxn();
  store("/b", false);
  for (int i = 1; i <= 3; ++i) {
    const std::string f = "/b/f" + std::to_string(i);
    file(f, std::string(3000, static_cast<char>('a' + i)));
    store(f, false);
  }
  endTxn();
  Notices n;
  Request q = filesOf("/b");
  EXPECT_EQ(restore(q, &n), r.rc) << node_.Log();
  std::string got;
  for (int i = 1; i <= 3; ++i) {
    const std::string f = "/b/f" + std::to_string(i);
    // The content is compared with the source, so a file cut short does not count as restored. The
    // names are collected in ascending order, which is the order a row's restored list must have
    // too.
    if (testReadFile(out("/r" + f)) == testReadFile(src(f))) got += f + " ";
  }
  std::string want;
  for (const auto& f : r.restored) want += f + " ";
  EXPECT_EQ(got, want);
  EXPECT_EQ(n.count(RESTCB_FAILED, r.failedCode), r.failedNotices);
  EXPECT_EQ(sh("find '" + out() + "' -type f | grep -v '/r/b/f[123]$' | wc -l"), "0\nrc=0") << "no partial file left";
}

// The rows separate the result from the notices: an aborted or unrequested object sets the
// restore's result without a failure notice of that code, while a skipped object is reported and
// the restore still returns 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, BatchFaults,
    ::testing::Values(
        // Every object ends early: the batch, then each object alone, keeps the code.
        FaultRow{"EveryObjectAborted", "restore_abort 4", 4, {}, 0, 4},
        // The first object sent (the directory) is skipped and reported; the files
        // come back one by one.
        FaultRow{"SkippedFirstObject", "endobj_code 144 nth=1", 0, {"/b/f1", "/b/f2", "/b/f3"}, 1, 144},
        FaultRow{"CorruptHeaderRestoredAlone", "corrupt_data 0 nth=1", 0, {"/b/f1", "/b/f2", "/b/f3"}, 0, 150},
        FaultRow{"AnObjectNotAskedFor", "unknown_id nth=1", 131, {}, 0, 131}),
    [](const ::testing::TestParamInfo<FaultRow>& i) { return std::string(i.param.name); });

TEST_F(TreeRestore, ExcludedObjectsAreLeftOutSilently) {
  start();
  makeTree();
  storeTree();
  node_.opts.validMode = VM_SYSFILE;
  // The rule is added after the tree is stored, so the objects do exist on the server. The pattern
  // covers files directly in /t/sub as well as those in deeper, and both are checked below.
  ASSERT_EQ(node_.opts.optValidateOption("/fs/t/sub/.../*", "EXCLUDE.RESTORE", 1, 1, SRC_FILE), 0);
  Notices n;
  ASSERT_EQ(restore(treeRequest(), &n), 0);
  EXPECT_NE(access(out("/r/t/sub/text").c_str(), F_OK), 0);
  EXPECT_NE(access(out("/r/t/sub/deeper/random").c_str(), F_OK), 0);
  EXPECT_EQ(testReadFile(out("/r/t/one")), "1");
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
}

TEST_F(TreeRestore, APlantedLinkInTheDestinationIsNotFollowed) {
  start();
  makeTree();
  storeTree();
  TestTempDir elsewhere("restelse");
  ASSERT_EQ(::mkdir(out("/r").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(out("/r/t").c_str(), 0755), 0);
  // The stored tree has a real directory at /t/sub, with a file and a subdirectory in it.
  // Following the link would put them into the separate elsewhere folder, which starts empty, so a
  // single entry there fails the test.
  ASSERT_EQ(symlink(elsewhere.path().c_str(), out("/r/t/sub").c_str()), 0);
  Notices n;
  restore(treeRequest(), &n);
  EXPECT_EQ(sh("ls -A '" + elsewhere.path() + "' | wc -l"), "0\nrc=0") << "nothing written through the link";
  EXPECT_EQ(testReadFile(out("/r/t/one")), "1") << "the rest is restored";
  EXPECT_GT(n.count(RESTCB_FAILED), 0) << "the objects below the link failed";
}

// replaced speaks of /c/x only, the file that the single answer is meant for.
struct PromptRow {
  const char* name;
  int answer;
  bool replaced;
};

class ExistingFile : public restlooptest::StandinTree, public ::testing::WithParamInterface<PromptRow> {};

TEST_P(ExistingFile, PromptAnswers) {
  const PromptRow& r = GetParam();
  start();
  mkdir("/c");
  beginTxn();
  store("/c", false);
  file("/c/x", "stored");
  store("/c/x", false);
  file("/c/y", "stored too");
  store("/c/y", false);
  endTxn();
  ASSERT_EQ(::mkdir(out("/r").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(out("/r/c").c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(out("/r/c/x"), "local"));
  ASSERT_TRUE(testWriteFile(out("/r/c/y"), "local too"));
  struct stat before;
  ASSERT_EQ(stat(out("/r/c/x").c_str(), &before), 0);
  Notices n;
  // Only one answer is queued; a later prompt gets RC_CONTINUE from recordNotice. That is why /c/y
  // is checked only for the two answers that cover all files.
  n.answers = {r.answer};
  Request q = filesOf("/c");
  const int rc = restore(q, &n);
  EXPECT_EQ(rc, r.answer == RC_USER_QUIT ? RC_USER_QUIT : 0);
  EXPECT_EQ(testReadFile(out("/r/c/x")), r.replaced ? "stored" : "local");
  if (!r.replaced) {
    struct stat after;
    ASSERT_EQ(stat(out("/r/c/x").c_str(), &after), 0);
    // Equal content alone would not show that the file was left alone; an unchanged inode and time
    // show that it was neither replaced nor rewritten.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
  }
  // The user is asked once for "all" and "quit"; a later notice for skip-all carries
  // the standing answer, which the status output applies without asking.
  std::vector<const Notices::Seen*> prompts;
  // The pointers refer to elements of n.seen, so no notice may be recorded while they are in use.
  for (const auto& s : n.seen)
    if (s.kind == RESTCB_FILE_EXISTS) prompts.push_back(&s);
  if (r.answer == RC_ANS_YES_ALL || r.answer == RC_USER_QUIT) {
    EXPECT_EQ(prompts.size(), 1u) << "asked once";
  } else if (r.answer == RC_ANS_NO_ALL) {
    ASSERT_GE(prompts.size(), 1u);
    // The check starts at the second prompt, because the first is recorded before its answer is
    // returned and cannot carry it yet.
    for (size_t i = 1; i < prompts.size(); ++i)
      EXPECT_TRUE(prompts[i]->replaceAnswer == 3 || prompts[i]->action == 3) << "later files skipped unasked";
  } else {
    EXPECT_EQ(prompts.size(), 2u) << "asked for each file";
  }
  if (r.answer == RC_ANS_YES_ALL) {
    EXPECT_EQ(testReadFile(out("/r/c/y")), "stored too");
  }
  if (r.answer == RC_ANS_NO_ALL) {
    EXPECT_EQ(testReadFile(out("/r/c/y")), "local too");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ExistingFile,
                         ::testing::Values(PromptRow{"Yes", RC_ANS_YES, true}, PromptRow{"No", RC_ANS_NO, false},
                                           PromptRow{"YesToAll", RC_ANS_YES_ALL, true},
                                           PromptRow{"NoToAll", RC_ANS_NO_ALL, false},
                                           PromptRow{"Quit", RC_USER_QUIT, false}),
                         [](const ::testing::TestParamInfo<PromptRow>& i) { return std::string(i.param.name); });

}  // namespace
