// INCREMENTAL, SELECTIVE and ARCHIVE run by the real zorc against the stand-in: what
// the program prints, its exit status and what the stand-in's inventory holds after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/standin_rows.h"
#include "tests/common/test_wait.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

struct InterruptRow {
  const char* name;
  std::string config;    // the server's faults
  std::string sysExtra;  // further options
  std::vector<std::string> command;  // "@" is the tree
  int dirs, files;
  size_t bigFile;        // bytes of one more file, "big", at the top of the tree (0: none)
  unsigned heldMsg;      // what shows that the run is in its phase: the program shows this
                         // message (its text before the insert); 0: the server holds a verb
  int sig;
  int code;
};
void PrintTo(const InterruptRow& row, std::ostream* os) { *os << row.name; }

// One stand-in (with its configuration) and one install folder per test, so that each
// test reads an inventory of its own once the server has stopped.
class BackCmds : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // Starts the server with extra configuration lines and makes the tree.
  bool Start(const std::string& config = "", const std::string& sysExtra = "") {
    inst_.reset();
    srv_.reset();
    tmp_ = std::make_unique<TestTempDir>("zorcback");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), config);
    if (srv_->port() <= 0) return false;
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    inst_->Options(srv_->port(), sysExtra);
    root_ = tmp_->file("tree");
    mkdir(root_.c_str(), 0755);
    backMake("a.txt", "alpha\n");
    backMake("empty", "");
    mkdir((root_ + "/d1").c_str(), 0755);
    backMake("d1/f1", "one\n");
    backMake("d1/name with blanks", "blanks\n");
    mkdir((root_ + "/d1/sub").c_str(), 0755);
    backMake("d1/sub/deep", std::string(70000, 'x'));
    return true;
  }
  void backMake(const std::string& rel, const std::string& text) { testWriteFile(root_ + "/" + rel, text); }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  // Stops the server: its inventory can be read from then on.
  void Stop() { srv_->stop(); }
  // Rows of the stopped server's inventory.
  std::vector<std::string> Rows(const std::string& sql) const {
    return standintest::InventoryRows(tmp_->file("srv") + "/data", sql);
  }
  // Active versions of the repository (11 backup, 10 archive) below the tree, as names
  // relative to it ("." for the tree itself), sorted, each name once.
  std::vector<std::string> StoredBelowTree(int repo = 11) const {
    std::vector<std::string> out;
    for (const std::string& r : Rows("SELECT hl || '|' || ll FROM objects WHERE node = 'NODE1' AND state = 1 AND "
                                     "repo = " + std::to_string(repo))) {
      const size_t bar = r.find('|');
      std::string hl = r.substr(0, bar), ll = r.substr(bar + 1);
      if (!hl.empty() && hl.back() == '/' && !ll.empty() && ll[0] == '/') hl.pop_back();
      const std::string name = hl + ll;
      const std::string rel = treeRel();
      if (name == rel) out.push_back(".");
      else if (name.compare(0, rel.size() + 1, rel + "/") == 0) out.push_back(name.substr(rel.size() + 1));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // The tree's name below its mount point.
  std::string treeRel() const {
    std::string best = "/";
    FILE* m = fopen("/proc/self/mounts", "r");
    char dev[4096], dir[4096];
    while (m && fscanf(m, "%4095s %4095s %*[^\n]", dev, dir) == 2) {
      const std::string d = dir;
      if ((root_.compare(0, d.size(), d) == 0 && (root_.size() == d.size() || root_[d.size()] == '/' || d == "/")) &&
          d.size() > best.size())
        best = d;
    }
    if (m) fclose(m);
    return best == "/" ? root_ : root_.substr(best.size());
  }
  // The number the final statistics give for the objects backed up, or -1.
  static long BackedUp(const std::string& out) {
    const std::string label = "Total number of objects backed up:";
    const size_t at = out.rfind(label);
    if (at == std::string::npos) return -1;
    std::string digits;
    for (size_t i = at + label.size(); i < out.size() && out[i] != '\n' && out[i] != '\r'; ++i)
      if (std::isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
    return digits.empty() ? -1 : std::stol(digits);
  }
  // Runs the row's backup, interrupts it in the row's phase and checks what it did.
  void Run(const InterruptRow& row);
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string root_;
};

TEST_F(BackCmds, IncrementalOfATreeStoresEveryObject) {
  ASSERT_TRUE(Start());
  Result r = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  Stop();
  std::string rows;
  for (auto& s : StoredBelowTree()) rows += s + "\n";
  EXPECT_EQ(rows, ".\na.txt\nd1\nd1/f1\nd1/name with blanks\nd1/sub\nd1/sub/deep\nempty\n") << r.out;
}

// True when every text of want appears in out, in this order.
bool backInOrder(const std::string& out, const std::vector<std::string>& want, std::string* missing) {
  size_t at = 0;
  for (const std::string& w : want) {
    const size_t p = out.find(w, at);
    if (p == std::string::npos) {
      *missing = w;
      return false;
    }
    at = p + w.size();
  }
  return true;
}

// One command case: the server's extra configuration, the command line ("@" is the
// tree), the exit status under DISABLECONSISTENTRC (the front end's result modulo 256)
// and without it, the messages of each stream in order (standard error exactly), and
// the objects the server holds afterwards.
struct BackRow {
  const char* name;
  std::string config;
  std::vector<std::string> args;
  int code;
  int defaultCode;
  std::function<std::vector<std::string>(const std::string& root)> out;
  std::function<std::string(const std::string& root)> err;
  std::vector<std::string> stored;  // backup versions below the tree
  std::vector<std::string> archived;
};

const std::vector<std::string> kWholeTree = {".", "a.txt", "d1", "d1/f1", "d1/name with blanks", "d1/sub",
                                             "d1/sub/deep", "empty"};

std::string backRootEntries(const std::string&) { return ""; }

TEST_F(BackCmds, CommandCases) {
  const BackRow rows[] = {
      {"incremental of the tree", "", {"incremental", "@/", "-subdir=yes"}, 0, 0,
       [](const std::string& r) { return std::vector<std::string>{Msg(11153, (r + "/").c_str())}; },
       backRootEntries, kWholeTree, {}},
      {"selective of the tree's entries", "", {"selective", "@/*", "-subdir=yes"}, 0, 0,
       [](const std::string&) { return std::vector<std::string>{Msg(11149)}; }, backRootEntries, kWholeTree, {}},
      {"archive of the tree's entries", "", {"archive", "@/*", "-subdir=yes", "-description=set one"}, 0, 0,
       [](const std::string&) { return std::vector<std::string>{Msg(11147)}; }, backRootEntries, {},
       kWholeTree},
      {"incremental of a missing directory", "", {"incremental", "@/missing/"}, 4, 12,
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string& r) { return Msg(1076, (r + "/missing/*").c_str()); }, {}, {}},
      {"the server limits the session's commands (bit 31)", "add_funcbits 31\n", {"incremental", "@/"}, 929 % 256,
       12, [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return Msg(1448, "INCREMENTAL"); }, {}, {}},
      {"a group on a server without groups (bit 29)", "remove_funcbits 29\n",
       {"backup", "group", "-filelist=%", "-groupname=g1", "-virtualfsname=/vfs", "-mode=full"}, 58, 12,
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return std::string(); }, {}, {}},
      {"incremental of a special file system", "", {"incremental", "/proc/"}, 4, 12,
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return Msg(1578, "/proc/") + Msg(1149); }, {}, {}},
      {"incremental with snapshot differences", "", {"incremental", "@/", "-snapdiff"}, 255, 12,
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return Msg(2835); }, {}, {}},
      {"incremental of a tree and a special file system", "", {"incremental", "@/", "/proc/", "-subdir=yes"}, 4, 12,
       [](const std::string& r) { return std::vector<std::string>{Msg(11153, (r + "/").c_str())}; },
       [](const std::string&) { return Msg(1578, "/proc/"); }, kWholeTree, {}},
      {"a file list that is a directory", "", {"incremental", "-filelist=@/d1"}, 104, 4,
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return std::string(); }, {}, {}},
      {"selective of a file list", "", {"selective", "-filelist=%"}, 0, 0,
       [](const std::string&) { return std::vector<std::string>{Msg(11149)}; }, backRootEntries,
       {".", "a.txt", "d1", "d1/name with blanks"}, {}},
  };
  for (const BackRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Start(row.config));
    testWriteFile(tmp_->file("list"), root_ + "/a.txt\n\"" + root_ + "/d1/name with blanks\"\n");
    std::vector<std::string> args;
    for (const std::string& a : row.args) {
      std::string t = a;
      for (size_t at; (at = t.find('%')) != std::string::npos;) t.replace(at, 1, tmp_->file("list"));
      for (size_t at; (at = t.find('@')) != std::string::npos;) t.replace(at, 1, root_);
      args.push_back(t);
    }
    std::vector<std::string> plain = args;
    args.push_back("-testflags=disableconsistentrc");
    Result r = Zorc(args);
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    std::string missing;
    EXPECT_TRUE(backInOrder(r.out, row.out(root_), &missing)) << "missing: " << missing << "\n" << r.out;
    if (!row.stored.empty() || !row.archived.empty() || row.code != 0) {
      EXPECT_EQ(r.err, row.err(root_));
    }
    Result d = Zorc(plain);
    EXPECT_EQ(d.code, row.defaultCode) << d.out << d.err;
    Stop();
    EXPECT_EQ(StoredBelowTree(11), row.stored);
    EXPECT_EQ(StoredBelowTree(10), row.archived);
  }
}

// The number a final-statistics line (its message number) shows, or -1.
long backStat(const std::string& out, unsigned msg) {
  const std::string head = Msg(msg, "");
  const std::string label = head.substr(0, head.find_last_not_of(" \n") + 1);
  const size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + label.size(); i < out.size() && out[i] != '\n'; ++i)
    if (isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
  return digits.empty() ? -1 : atol(digits.c_str());
}

TEST_F(BackCmds, ASecondIncrementalSendsNothingAndAChangeSendsOnlyThat) {
  ASSERT_TRUE(Start());
  Result first = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_GE(backStat(first.out, 14954), 8) << first.out;
  Result second = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(backStat(second.out, 14954), 0) << second.out;
  EXPECT_EQ(second.out.find("[Sent]"), std::string::npos) << second.out;
  sleep(1);
  backMake("d1/f1", "one, changed\n");
  Result third = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(third.code, 0) << third.err;
  EXPECT_EQ(backStat(third.out, 14954), 1) << third.out;
  EXPECT_NE(third.out.find(root_ + "/d1/f1 [Sent]"), std::string::npos) << third.out;
  Stop();
  EXPECT_EQ(StoredBelowTree(), kWholeTree);
}

TEST_F(BackCmds, QuietLeavesOutTheOpeningAndTheObjectLines) {
  ASSERT_TRUE(Start());
  Result r = Zorc({"selective", root_ + "/*", "-subdir=yes", "-quiet"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find(Msg(11149)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[Sent]"), std::string::npos) << r.out;
  Stop();
  EXPECT_EQ(StoredBelowTree(), kWholeTree);
}

TEST_F(BackCmds, BadFileListsAreReportedAndTheGoodEntriesGo) {
  ASSERT_TRUE(Start());
  const std::string list = tmp_->file("bad.list");
  std::string text;
  text += "\n   \n* a comment\n";                              // skipped
  text += root_ + "/a.txt\n";                                   // backed up
  text += "\"" + root_ + "/d1/name with blanks\n";             // quote not closed
  const std::string longName = root_ + "/" + std::string(1280, 'n');
  text += longName + "\n";                                      // a file name too long
  text += std::string(root_ + "/empty") + '\0' + "tail\n";      // a NUL byte
  text += "\"" + root_ + "/d1/f1\"\n";                         // backed up
  testWriteFile(list, text);
  Result r = Zorc({"selective", "-filelist=" + list, "-testflags=disableconsistentrc"});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  // A refused line is reported by its entry as it stands (the line with its open quote);
  // a line that gives no entry (the NUL byte) by the list's name and its number; a name
  // that cannot be backed up by itself.
  EXPECT_NE(r.out.find(Msg(1228, "", "", ("\"" + root_ + "/d1/name with blanks").c_str())), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(Msg(1228, "", "", (list + ", line 7").c_str())), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(1228, "", "", longName.c_str())), std::string::npos) << r.out;
  EXPECT_EQ(backStat(r.out, 14959), 3) << r.out;
  Stop();
  EXPECT_EQ(StoredBelowTree(), (std::vector<std::string>{".", "a.txt", "d1", "d1/f1"})) << r.out << r.err;
}

TEST_F(BackCmds, AWideFileListWithAByteOrderMarkIsRead) {
  ASSERT_TRUE(Start());
  const std::string list = tmp_->file("wide.list");
  const std::string narrow = root_ + "/a.txt\n" + root_ + "/d1/f1\n";
  std::string wide = "\xff\xfe";
  for (char ch : narrow) {
    wide += ch;
    wide += '\0';
  }
  testWriteFile(list, wide);
  Result r = Zorc({"selective", "-filelist=" + list, "-testflags=disableconsistentrc"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  Stop();
  EXPECT_EQ(StoredBelowTree(), (std::vector<std::string>{".", "a.txt", "d1", "d1/f1"})) << r.out << r.err;
}

TEST_F(BackCmds, ADroppedConnectionIsReportedAndARerunCompletes) {
  // No reconnection: the lost session ends the command.
  ASSERT_TRUE(Start("fault drop_after_bytes 30000\n", "   COMMRESTARTDURATION 0\n"));
  Result r = Zorc({"selective", root_ + "/*", "-subdir=yes", "-testflags=disableconsistentrc"});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(Msg(1017)), std::string::npos) << r.out << r.err;
  // The same server and inventory without the fault.
  srv_->stop();
  srv_ = std::make_unique<Server>(tmp_->file("srv"), "");
  ASSERT_GT(srv_->port(), 0);
  inst_->Options(srv_->port(), "");
  Result again = Zorc({"selective", root_ + "/*", "-subdir=yes", "-testflags=disableconsistentrc"});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  Stop();
  EXPECT_EQ(StoredBelowTree(), kWholeTree);
}

// The test file holds only the byte-order mark, an earlier one rewritten; it is made
// with the process's file mask, and never through a link.
TEST_F(BackCmds, TheEfsTestFileHoldsOnlyTheMarkAndIsNeverWrittenThroughALink) {
  ASSERT_TRUE(Start());
  const std::string log = inst_->dir() + "/EFS.log";
  testWriteFile(log, "an earlier run's lines");
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  Result r = Zorc({"selective", root_ + "/a.txt", "-testflags=findefsfiles"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testReadFile(log), "\xff\xfe");
  unlink(log.c_str());
  const mode_t mask = umask(0);
  umask(mask);
  r = Zorc({"selective", root_ + "/a.txt", "-testflags=findefsfiles"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(testReadFile(log), "\xff\xfe");
  // A link in its place is left alone, and so is what it names.
  unlink(log.c_str());
  const std::string target = tmp_->file("elsewhere");
  testWriteFile(target, "kept");
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  r = Zorc({"selective", root_ + "/a.txt", "-testflags=findefsfiles"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(testReadFile(target), "kept");
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(BackCmds, ADomainEntryBelowAFileSystemIsRefused) {
  ASSERT_TRUE(Start());
  inst_->Options(srv_->port(), "   DOMAIN " + root_ + "\n");
  Result r = Zorc({"incremental", "-testflags=disableconsistentrc"});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_EQ(r.err, Msg(1071, root_.c_str()) + Msg(1149));
  Stop();
  EXPECT_EQ(StoredBelowTree(), std::vector<std::string>{});
}

// The domain's removed entries are taken out also when the incremental names its
// operands; the operand is backed up all the same.
TEST_F(BackCmds, AnIncrementalWithOperandsStillTakesTheRemovedDomainEntriesOut) {
  ASSERT_TRUE(Start());
  inst_->Options(srv_->port(), "   DOMAIN " + root_ + " -" + root_ + "\n");
  const std::string trace = tmp_->file("domain.trace");
  Result r = Zorc({"incremental", root_ + "/a.txt", "-testflags=disableconsistentrc", "-traceflags=domain",
                   "-tracefile=" + trace});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string t = testReadFile(trace);
  EXPECT_NE(t.find("Removing domain entries."), std::string::npos) << t.substr(0, 4000);
  EXPECT_EQ(t.find("Getting ALL-LOCAL domain."), std::string::npos) << "no operands only";
  Stop();
  const std::vector<std::string> stored = StoredBelowTree();
  EXPECT_NE(std::find(stored.begin(), stored.end(), "a.txt"), stored.end());
}

TEST_F(BackCmds, AGroupBackupStoresTheListedObjects) {
  ASSERT_TRUE(Start());
  const std::string list = tmp_->file("group.list");
  testWriteFile(list, root_ + "/a.txt\n" + root_ + "/d1/f1\n");
  Result r = Zorc({"backup", "group", "-filelist=" + list, "-groupname=g1", "-virtualfsname=/vfs", "-mode=full",
                   "-testflags=disableconsistentrc"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1953, "GROUP", "FULL")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(1955, "g1")), std::string::npos) << r.out;
  Stop();
  EXPECT_FALSE(Rows("SELECT hl || ll FROM objects WHERE node = 'NODE1' AND ll LIKE '%g1%'").empty());
}

// The end of the group request re-drives its leader once, as a request of its own
// (kind 33) that ends cleanly without a second re-drive; the inventory is the group's.
TEST_F(BackCmds, AGroupBackupRedrivesItsLeaderOnce) {
  ASSERT_TRUE(Start());
  const std::string list = tmp_->file("group.list");
  testWriteFile(list, root_ + "/a.txt\n" + root_ + "/d1/f1\n");
  const std::string trace = tmp_->file("group.trace");
  Result r = Zorc({"backup", "group", "-filelist=" + list, "-groupname=g1", "-virtualfsname=/vfs", "-mode=full",
                   "-testflags=disableconsistentrc", "-traceflags=txn", "-tracefile=" + trace});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1955, "g1")), std::string::npos) << r.out;
  const std::string t = testReadFile(trace);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("GroupPostProcess redriving /vfs/g1 with "), 1u) << t.substr(0, 20000);
  EXPECT_EQ(count("GroupPostProcess"), 1u) << "the leader's own end re-drives nothing";
  EXPECT_EQ(count("tlPostProcessTxnSpec(): request kind 33 ends, rc 0"), 1u) << t.substr(0, 20000);
  EXPECT_EQ(count("Setting PostProcessingComplete"), 1u) << "the leader's end marks it complete";
  Stop();
  EXPECT_EQ(Rows("SELECT hl || ll FROM objects WHERE node = 'NODE1' AND is_leader = 1 AND objtype IN (2, 20) AND state = 1 "
                 "ORDER BY id"),
            (std::vector<std::string>{"/g1", "/g1/" + testMountOf(root_).substr(1)}))
      << "the group and its member group for the list's file space";
  EXPECT_TRUE(Rows("SELECT id FROM objects WHERE hl LIKE '%KVT_TEMP_GROUP_LEADER%'").empty());
}

// A differential group backup after a full one.  The full group: its leader (type 20)
// under the group's name, one member group for the list's file space assigned to it,
// and the listed objects with their parent directories in that member group.  The
// differential (type 21) builds on it: a leader of its own beside the full one, a new
// member group holding the changed file's new version, and the full group as it was.
TEST_F(BackCmds, ADifferentialGroupBackupFollowsAFullOne) {
  ASSERT_TRUE(Start());
  const std::string list = tmp_->file("group.list");
  testWriteFile(list, root_ + "/a.txt\n" + root_ + "/d1/f1\n");
  auto group = [&](const std::string& mode) {
    return Zorc({"backup", "group", "-filelist=" + list, "-groupname=g1", "-virtualfsname=/vfs", "-mode=" + mode,
                 "-testflags=disableconsistentrc"});
  };
  // The active leader of the group's type under the group's name: its id, "" when none.
  auto leader = [&](int type) {
    const auto r = Rows("SELECT id FROM objects WHERE node = 'NODE1' AND hl = '/' AND ll = 'g1' AND is_leader = 1 "
                        "AND state = 1 AND objtype = " + std::to_string(type));
    return r.size() == 1 ? r[0] : std::string();
  };
  // The member groups of a group, and the files (type 1) of a group by name and id.
  auto memberGroups = [&](const std::string& id) {
    return Rows("SELECT o.id FROM objects o JOIN groups g ON g.member = o.id WHERE g.leader = " + id +
                " AND o.objtype = 2 ORDER BY o.id");
  };
  auto files = [&](const std::string& id) {
    return Rows("SELECT o.hl || o.ll || ' ' || o.id FROM objects o JOIN groups g ON g.member = o.id WHERE g.leader = " +
                id + " AND o.objtype = 1 ORDER BY o.hl || o.ll");
  };
  // The tree's name below its file space (the mount point that holds it).
  const std::string fs = testMountOf(root_);
  const std::string below = fs == "/" ? root_ : root_.substr(fs.size());
  auto version = [&](const std::string& rel, int state) {
    const auto r = Rows("SELECT hl || ll || ' ' || id FROM objects WHERE node = 'NODE1' AND objtype = 1 AND hl || ll = '" +
                        below + "/" + rel + "' AND state = " + std::to_string(state));
    return r.size() == 1 ? r[0] : std::string("none");
  };
  auto noTemporaryLeader = [&] {
    return Rows("SELECT id FROM objects WHERE hl LIKE '%KVT_TEMP_GROUP_LEADER%'").empty();
  };

  Result r = group("full");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1953, "GROUP", "FULL")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(1955, "g1")), std::string::npos) << r.out;
  srv_->stop();
  const std::string full = leader(20);
  ASSERT_NE(full, "");
  const std::vector<std::string> fullMembers = memberGroups(full);
  ASSERT_EQ(fullMembers.size(), 1u);
  const std::string a1 = version("a.txt", 1), f1 = version("d1/f1", 1);
  EXPECT_EQ(files(fullMembers[0]), (std::vector<std::string>{a1, f1}));
  // The parent directories: every folder from the file space down to the tree, and d1.
  const std::string parents = std::to_string(std::count(below.begin(), below.end(), '/') + 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM objects o JOIN groups g ON g.member = o.id WHERE g.leader = " + fullMembers[0] +
                 " AND o.objtype = 2")[0],
            parents)
      << "the folders of " << below << " and d1";
  EXPECT_EQ(leader(21), "");
  EXPECT_TRUE(noTemporaryLeader());

  srv_ = std::make_unique<Server>(tmp_->file("srv"), "");
  ASSERT_GT(srv_->port(), 0);
  inst_->Options(srv_->port(), "");
  backMake("a.txt", "alpha, changed\n");
  r = group("differential");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1953, "GROUP", "DIFFERENTIAL")), std::string::npos) << r.out;
  // The incremental side names the domain, the file list.
  EXPECT_NE(r.out.find(Msg(1955, list.c_str())), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(Msg(1958)), std::string::npos) << "the full group is the differential's base\n" << r.err;
  Stop();
  EXPECT_EQ(leader(20), full);
  const std::string diff = leader(21);
  ASSERT_NE(diff, "");
  const std::vector<std::string> diffMembers = memberGroups(diff);
  ASSERT_EQ(diffMembers.size(), 1u);
  const std::string a2 = version("a.txt", 1);
  EXPECT_NE(a2, a1);
  EXPECT_EQ(version("a.txt", 2), a1);
  const std::vector<std::string> changed = files(diffMembers[0]);
  EXPECT_NE(std::find(changed.begin(), changed.end(), a2), changed.end()) << a2;
  // The full group keeps what it held.
  EXPECT_EQ(files(fullMembers[0]), (std::vector<std::string>{a1, f1}));
  EXPECT_EQ(memberGroups(full), fullMembers);
  EXPECT_TRUE(noTemporaryLeader());
}

// Message n with its inserts, without its line end.
template <typename... A>
std::string text(unsigned n, A... inserts) {
  std::string s = Msg(n, inserts...);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The lines of out that begin with head and end with name, each followed by a space or
// the end of the line: how often each name was shown so.
std::map<std::string, int> backShown(const std::string& out, const std::string& head) {
  std::map<std::string, int> seen;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, head.size(), head) != 0) continue;
    const size_t slash = line.find('/');
    const size_t end = line.rfind(" [");
    if (slash != std::string::npos && end != std::string::npos && end > slash) seen[line.substr(slash, end - slash)]++;
  }
  return seen;
}

// A subtree deleted locally: the next incremental expires each of its objects once, the
// directories below its top included, and counts each once.  Transactions of 8 objects
// spread the expirations over many of them (one transaction would hide a repeat: its list
// is made unique before it is sent).
TEST_F(BackCmds, ADeletedSubtreeIsExpiredOncePerObject) {
  ASSERT_TRUE(Start("txn_group_limit = 8\n"));
  std::vector<std::string> gone = {"/gone"};
  mkdir((root_ + "/gone").c_str(), 0755);
  for (int d = 0; d < 3; ++d) {
    const std::string dir = "/gone/d" + std::to_string(d);
    for (const std::string& sub : {dir, dir + "/e", dir + "/e/f"}) {
      mkdir((root_ + sub).c_str(), 0755);
      gone.push_back(sub);
      for (int f = 0; f < 2; ++f) {
        backMake(sub.substr(1) + "/file" + std::to_string(f), sub + std::to_string(f));
        gone.push_back(sub + "/file" + std::to_string(f));
      }
    }
  }
  Result first = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  std::filesystem::remove_all(root_ + "/gone");
  Result second = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  const std::map<std::string, int> shown = backShown(second.out, text(11128));
  std::map<std::string, int> want;
  for (const std::string& g : gone) want[root_ + g] = 1;
  EXPECT_EQ(shown, want) << second.out;
  EXPECT_EQ(backStat(second.out, 14970), static_cast<long>(gone.size())) << second.out;
  Stop();
  EXPECT_EQ(StoredBelowTree(), kWholeTree);
}

// Several operands below one folder, run with the default RESOURCEUTILIZATION (more than
// one producer): the folders above them go to the server once, one version each, and a
// second run sends nothing.
TEST_F(BackCmds, TheParentsOfSeveralOperandsAreSentOnce) {
  ASSERT_TRUE(Start());
  std::vector<std::string> args = {"incremental"};
  for (const char* leaf : {"a", "b", "c", "d", "e", "f"}) {
    const std::string dir = root_ + "/p/q/" + leaf;
    std::filesystem::create_directories(dir);
    for (int f = 0; f < 3; ++f) testWriteFile(dir + "/file" + std::to_string(f), std::string(leaf) + "\n");
    args.push_back(dir + "/");
  }
  args.push_back("-subdir=yes");
  Result first = Zorc(args);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  for (const auto& [name, times] : backShown(first.out, text(11127)))
    EXPECT_EQ(times, 1) << name << " shown sent " << times << " times\n" << first.out;
  Result second = Zorc(args);
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_EQ(backStat(second.out, 14954), 0) << second.out;
  Stop();
  EXPECT_EQ(Rows("SELECT hl || ll || ' ' || COUNT(*) FROM objects WHERE node = 'NODE1' GROUP BY hl, ll HAVING "
                 "COUNT(*) > 1"),
            std::vector<std::string>{});
}

// A transaction of one object that the server refuses once for its size estimate is sent
// again: the refused try is shown not stored (never with a restore message), and the run
// ends as its objects did.
TEST_F(BackCmds, ATransactionRefusedOnceIsSentAgainWithoutAFailure) {
  ASSERT_TRUE(Start("txn_group_limit = 1\nfault txn_abort 13 after_bytes=1 nth=1\n"));
  Result r = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string restoreText = text(11122);
  EXPECT_EQ(r.out.find(restoreText), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(restoreText), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(text(11159, 157)), std::string::npos) << r.out;
  EXPECT_EQ(backStat(r.out, 14959), 0) << r.out;
  Stop();
  EXPECT_EQ(StoredBelowTree(), kWholeTree);
}

// An interrupt while a backup runs: the program stops sending, shows what was committed
// (its count of objects backed up is what the server holds) and ends by its own exit
// with the code of a stopped run.  The server holds the backup in the phase of the row
// until the program has said it stops, so the stop always meets a run in that phase,
// however loaded the machine.
class BackInterrupt : public BackCmds, public ::testing::WithParamInterface<InterruptRow> {};

const std::vector<std::string> kSelectiveOfTree = {"selective", "@", "-subdir=yes"};
const std::vector<std::string> kIncrementalOfTree = {"incremental", "@/", "-subdir=yes"};

const InterruptRow kInterrupts[] = {
    {"WaitingForACommit", "fault hold verb=0x13 nth=3 times=1\n", "   TXNBYTELIMIT 300K\n", kSelectiveOfTree, 20, 100,
     0, 0, SIGINT, 8},
    {"TerminatedWaitingForACommit", "fault hold verb=0x13 nth=3 times=1\n", "   TXNBYTELIMIT 300K\n",
     kSelectiveOfTree, 20, 100, 0, 0, SIGTERM, 8},
    {"WalkingAFolderListing", "fault hold verb=0x3F00 nth=6 times=1\n", "", kIncrementalOfTree, 12, 20, 0, 0, SIGINT,
     8},
    {"SendingALargeObject", "fault hold after_bytes=2000000 times=1\n", "", kSelectiveOfTree, 1, 1, 48u << 20, 0,
     SIGINT, 8},
    // A reconnection the user stops ends as any failed one, with message 1811 (an error):
    // the run's code is 12.
    {"WaitingToReconnect", "fault close verb=0x3F00 nth=4 times=1\n",
     "   COMMRESTARTDURATION 60\n   COMMRESTARTINTERVAL 600\n", kIncrementalOfTree, 12, 20, 0, 11025, SIGINT, 12},
};

void BackCmds::Run(const InterruptRow& row) {
  ASSERT_TRUE(Start(row.config, row.sysExtra));
  for (int d = 0; d < row.dirs; ++d) {
    const std::string dir = root_ + "/many" + std::to_string(d);
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < row.files; ++f)
      testWriteFile(dir + "/f" + std::to_string(f), std::string(2000, static_cast<char>('a' + f % 26)));
  }
  if (row.bigFile) testWriteFile(root_ + "/big", testRandomBytes(row.bigFile, 7));
  std::vector<std::string> args;
  for (const std::string& a : row.command) args.push_back(a == "@" ? root_ + "/*" : a == "@/" ? root_ + "/" : a);
  args.push_back("-password=secret1");
  Terminal t(*inst_, args, 24, 200);
  if (row.heldMsg) {
    const std::string m = Msg(row.heldMsg, "\x01");
    ASSERT_TRUE(t.Expect(m.substr(0, m.find('\x01')))) << t.output();
  } else {
    ASSERT_TRUE(testWaitFor([&] { return srv_->log().find("fault table: holding") != std::string::npos; }))
        << srv_->log() << t.output();
  }
  kill(t.pid(), row.sig);
  const std::string stopped = Msg(2820);
  EXPECT_TRUE(t.Expect(stopped.substr(0, stopped.find('\n')))) << t.output();
  // Only now the server goes on.
  testWriteFile(tmp_->file("srv") + "/data/hold.release", "");
  const int code = t.Finish();
  EXPECT_EQ(code, row.code) << "the program ends by its own exit with the code of a stopped run\n" << t.output();
  Stop();
  const size_t below = StoredBelowTree().size();
  const size_t total = kWholeTree.size() + static_cast<size_t>(row.dirs * (row.files + 1)) + (row.bigFile ? 1 : 0);
  EXPECT_LT(below, total) << "the run went on after the interrupt\n" << t.output();
  const std::vector<std::string> all = Rows("SELECT COUNT(*) FROM objects WHERE node = 'NODE1' AND state = 1");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(BackedUp(t.output()), std::stol(all[0])) << "the statistics count what the server holds\n"
                                                       << t.output();
}

TEST_P(BackInterrupt, StopsSendingAndReportsWhatWasCommitted) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, BackInterrupt, ::testing::ValuesIn(kInterrupts),
                         [](const auto& info) { return std::string(info.param.name); });

// The interrupt stops the running backup before the exit ends the threads, so that the
// workers end on their own; the program says so and ends.  The server holds the answer
// to the third commit until the program has said it stops.
TEST_F(BackCmds, AnInterruptStopsTheRunningBackupAndSaysSo) { Run(kInterrupts[0]); }

}  // namespace
}  // namespace zorctest
