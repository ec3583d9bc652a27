// Incremental and selective backups of real trees through the controller with the real
// scanning side and producer: what each run hands to the consumers, checked against
// rsync's itemized dry run of the tree and a copy taken before the changes.  The
// consumer here stores every object with its attribute block (so the next run's server
// inventory is real) and records every item it is given.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/test_files.h"
#include "tests/common/test_wait.h"
#include "tests/common/trace_capture.h"
#include "common/ba/rec/attrnet.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/scan/baentrytab.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/db/snapdiffdb.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/cu/cubackins.h"
#include "common/mem/zormem.h"
#include "common/cu/cutxn.h"
#include "common/cu/polrec.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/fio/fiostream.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/psproc.h"
#include "tests/common/journal_proc.h"
#include "tests/common/journal_wait.h"
#include "tests/common/standin_signon.h"
#include "common/nls/nlmsg.h"
#include "engine_util.h"

namespace enginetest {
namespace {

// What the consumers were given: "kind name" per item, names relative to the tree.
struct ScanRecord {
  std::mutex lock;
  std::string root;
  std::vector<std::string> items;
  std::set<std::string> attribOnly;  // names of items marked as an attribute change only
  std::vector<std::string> expired;  // "path|name|class|type" of each expiration item, as given
  std::map<std::string, int64_t> expiredTimes;  // the modification time of each expiration item
};
ScanRecord& Rec() {
  static ScanRecord r;
  return r;
}

// The consumer's object as the end-of-transaction processing reads it.
txnConsumerObject_t* scanNewConsumer(Sess_o* sess, baStatusCallback_t cb, void* data, idObject_t*, Comm_p*,
                                     dcObject*, DedupMT*) {
  auto* o = new txnConsumerObject_t;
  o->priv = new txnPrivConsumer_t{};
  o->priv->sess = sess;
  o->priv->statusCallback = cb;
  o->priv->callbackData = data;
  return o;
}
void scanDeleteConsumer(txnConsumerObject_t* o) {
  if (!o) return;
  delete o->priv;
  delete o;
}

// The object's attribute block as the insert verb carries it.
std::vector<unsigned char> scanObjInfo(const Attrib& a) {
  std::vector<unsigned char> b(NA_OBJINFO_FIXED, 0);
  auto* h = reinterpret_cast<NetAttribHdr*>(b.data());
  AttribToNet(h, &a);
  const int n = AttribDepToNetDep(b.data() + sizeof(NetAttribHdr), &a.dep);
  AttribSetDepAttribSize(h, n);
  b.resize(sizeof(NetAttribHdr) + static_cast<size_t>(n));
  return b;
}

int scanStore(Sess_o* s, TxnBlock* b) {
  const uint8_t objType = b->type == TXN_ITEM_DIR ? 2 : 1;
  std::vector<unsigned char> info = scanObjInfo(b->objAttrib);
  int rc = cuBeginTxn(s);
  if (rc == 0 && b->type == TXN_ITEM_EXPIRE) {
    rc = cuBackDel(s, b->objName, (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 2 : 1,
                   b->objAttrib.cgNum);
  } else if (rc == 0 && (b->type == TXN_ITEM_FILE || b->type == TXN_ITEM_DIR || b->type == TXN_ITEM_SYMLINK)) {
    rc = cuBackInsEnh(s, b->objName, objType, b->objAttrib.mcNum, b->objAttrib.cgNum, nullptr, info.data(),
                      static_cast<uint32_t>(info.size()), b->objAttrib.size + 1024, 1, nullptr, nullptr, 0, nullptr,
                      0);
    const bool regular = b->type == TXN_ITEM_FILE && (b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_FILE;
    if (rc == 0 && regular) rc = SendObjectData(s, b->objName, b->objAttrib, nullptr);
  }
  uint8_t vote = 1;
  uint16_t reason = 0;
  if (rc == 0) rc = cuEndTxn(s, &vote, &reason);
  return rc != 0 ? rc : vote == TXN_VOTE_COMMITTED ? 0 : reason;
}

// Records the item as "kind name", the name relative to the tree.
void recordItem(const TxnBlock* b) {
  // The full name: the file space (unless it is the root) before its path and name.
  const std::string fs = b->objName->fs && std::string(b->objName->fs) != "/" ? b->objName->fs : "";
  std::string name = fs + (b->objName->hl ? b->objName->hl : "") + (b->objName->ll ? b->objName->ll : "");
  std::lock_guard<std::mutex> g(Rec().lock);
  const std::string& root = Rec().root;
  if (name.compare(0, root.size(), root) == 0 && (name.size() == root.size() || name[root.size()] == '/'))
  {
    const std::string rel = name.size() == root.size() ? "." : name.substr(root.size() + 1);
    Rec().items.push_back(std::to_string(b->type) + " " + rel);
    if (b->objName->attribChangeOnly) Rec().attribOnly.insert(rel);
    if (b->type == TXN_ITEM_EXPIRE) Rec().expiredTimes[rel] = b->objAttrib.dep.mtime;
    if (b->type == TXN_ITEM_EXPIRE)
      Rec().expired.push_back(std::string(b->objName->hl ? b->objName->hl : "") + "|" +
                              (b->objName->ll ? b->objName->ll : "") + "|" + std::to_string(b->objAttrib.mcNum) +
                              "|" + std::to_string(b->objAttrib.type));
  }
}

// The built-in sender, recording each item it is given.
int recordingSend(txnConsumerObject_t* o, txnSpec_t* t, txnSpec_t* deferred) {
  for (llNode_t* n = t && t->itemList ? t->itemList->head : nullptr; n; n = n->next)
    recordItem(static_cast<TxnBlock*>(n->data));
  return baBuiltinScanFuncs.send(o, t, deferred);
}

const baScanFuncs_t& recordingTable() {
  static const baScanFuncs_t t = [] {
    baScanFuncs_t f = baBuiltinScanFuncs;
    f.send = recordingSend;
    return f;
  }();
  return t;
}

int scanSend(txnConsumerObject_t* o, txnSpec_t* t, txnSpec_t* deferred) {
  if (deferred) {
    deferred->result = 0;
    deferred->serverVote = TXN_VOTE_COMMITTED;
  }
  if (!t) return 0;
  Sess_o* s = o->priv->sess;
  int rc = 0;
  for (llNode_t* n = t->itemList ? t->itemList->head : nullptr; n && rc == 0; n = n->next) {
    auto* b = static_cast<TxnBlock*>(n->data);
    recordItem(b);
    rc = scanStore(s, b);
  }
  t->result = rc;
  t->serverVote = rc == 0 ? TXN_VOTE_COMMITTED : 2;
  return rc;
}

const baScanFuncs_t& scanTable() {
  static const baScanFuncs_t t = [] {
    baScanFuncs_t f = baBuiltinScanFuncs;
    f.newConsumerTxn = scanNewConsumer;
    f.deleteConsumerTxn = scanDeleteConsumer;
    f.send = scanSend;
    return f;
  }();
  return t;
}

// The mount point that holds path.
std::string mountOf(const std::string& path) { return testMountOf(path); }

void writeFile(const std::string& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

int sh(const std::string& cmd) { return system(cmd.c_str()); }

// rsync's view of src against dst: every changed name (relative) with its class:
// 'n' new, 'c' content, 'a' attributes only, 'd' deleted; directories end in '/'.
std::map<std::string, char> rsyncChanges(const std::string& src, const std::string& dst) {
  std::map<std::string, char> out;
  const std::string cmd = std::string(ZOR_RSYNC_BIN) + " -a -8 --dry-run --itemize-changes --delete '" + src + "/' '" +
                          dst + "/' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.compare(0, 10, "*deleting ") == 0) {
      std::string n = l.substr(10);
      while (!n.empty() && n[0] == ' ') n.erase(0, 1);
      out[n] = 'd';
      continue;
    }
    if (l.size() < 13) continue;
    const std::string flags = l.substr(0, 11), name = l.substr(12);
    if (name == "./") continue;
    if (flags.find('+') != std::string::npos) out[name] = 'n';
    else if (flags[2] == 'c' || flags[3] == 's' || (flags[4] == 't' && flags[1] != 'd')) out[name] = 'c';
    else if (flags[5] == 'p' || flags[6] == 'o' || flags[7] == 'g') out[name] = 'a';
  }
  pclose(p);
  return out;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    Begin();
    baInstallScanFuncs(&scanTable());
    oldLocale = setlocale(LC_CTYPE, nullptr);
    root = dir.path() + "/tree";
    {
      std::lock_guard<std::mutex> g(Rec().lock);
      Rec().root = root;
      Rec().items.clear();
      Rec().attribOnly.clear();
    }
    ct = new_CorrCTable();
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  }
  void TearDown() override {
    baInstallScanFuncs(&baBuiltinScanFuncs);
    setlocale(LC_CTYPE, oldLocale.c_str());
    delete_CorrCTable(ct);
    delete_CorrSTable(st);
  }
  // One run of the tree (or of path below it) of the kind: its code; the items of the
  // run into *items, sorted.
  int Run(FrontEnd& fe, dsBackType_t kind, std::vector<std::string>* items, const std::string& sub = "",
          int resourceUtil = 2, bool prepare = false, const std::function<void(backupSpec&)>& tune = {}) {
    {
      std::lock_guard<std::mutex> g(Rec().lock);
      Rec().items.clear();
      Rec().attribOnly.clear();
      Rec().expired.clear();
      Rec().expiredTimes.clear();
    }
    const std::string mnt = fsName.empty() ? mountOf(root) : fsName;
    const std::string hl = (mnt == root ? std::string() : mnt == "/" ? root : root.substr(mnt.size())) + sub;
    // Names are read as UTF-8 (the sign-on takes the locale from the environment).
    setlocale(LC_CTYPE, "C.UTF-8");
    int rc = fe.Init(resourceUtil);
    if (rc != 0) return rc;
    fileSpec_t* fname = fmNewFileSpec(mnt.c_str(), hl.c_str(), "/*");
    if (prepare) {
      // As a command's front end does: the file space registered and in both tables.
      const char* fsName = nullptr;
      if ((rc = fsPrepareFilespace(fe.main(), ct, st, fname, &fsName, "incremental")) != 0) return rc;
    }
    backupSpec req = TreeRequest(fname, kind, st, ct);
    if (tune) tune(req);
    rc = fe.ctl().bacRequestHandler(fe.main(), &req);
    if (rc == 0) rc = fe.Wait();
    std::lock_guard<std::mutex> g(Rec().lock);
    *items = Rec().items;
    std::sort(items->begin(), items->end());
    return rc;
  }
  void MakeTree() {
    mkdir(root.c_str(), 0755);
    writeFile(root + "/a.txt", "alpha\n");
    writeFile(root + "/a2.txt", "alpha two\n");
    writeFile(root + "/big.bin", std::string(300000, 'x'));
    writeFile(root + "/name with blanks", "blanks\n");
    writeFile(root + "/\xc3\xbc-utf8", "utf8\n");
    mkdir((root + "/d1").c_str(), 0755);
    writeFile(root + "/d1/f1", "one\n");
    mkdir((root + "/d1/sub").c_str(), 0755);
    writeFile(root + "/d1/sub/f2", "two\n");
    mkdir((root + "/d2").c_str(), 0755);
    writeFile(root + "/d2/f3", "three\n");
    ASSERT_EQ(symlink("a.txt", (root + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
    // Times the attribute block cannot hold whole: before 1970 and after 2106.
    for (const auto& [name, secs] : {std::pair<const char*, time_t>{"/old", -1000000}, {"/future", 5000000000}}) {
      writeFile(root + name, "times\n");
      timespec ts[2] = {{secs, 0}, {secs, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (root + name).c_str(), ts, 0), 0);
    }
  }
  TestTempDir dir{"bascan"};
  std::string fsName;  // the file space of the runs, when not the tree's mount point
  std::string oldLocale;
  std::string root;
  corrCTable_t* ct = nullptr;
  corrSTable_t* st = nullptr;
};

// The names of items of one kind.
std::set<std::string> ofKind(const std::vector<std::string>& items, int kind) {
  std::set<std::string> s;
  const std::string pre = std::to_string(kind) + " ";
  for (const std::string& i : items)
    if (i.compare(0, pre.size(), pre) == 0) s.insert(i.substr(pre.size()));
  return s;
}
std::set<std::string> rsyncOf(const std::map<std::string, char>& m, char cls, bool dirs) {
  std::set<std::string> s;
  for (const auto& [n, c] : m) {
    const bool isDir = !n.empty() && n.back() == '/';
    if (c == cls && isDir == dirs) s.insert(isDir ? n.substr(0, n.size() - 1) : n);
  }
  return s;
}

TEST_F(Scan, ThreeIncrementalRoundsSendExactlyWhatChanged) {
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  // Run 1: everything, links as links.
  std::vector<std::string> run1;
  ASSERT_EQ(Run(fe, backType_Incremental, &run1), 0) << fe.node().Log();
  EXPECT_EQ(ofKind(run1, TXN_ITEM_FILE),
            (std::set<std::string>{"a.txt", "a2.txt", "big.bin", "d1/f1", "d1/sub/f2", "d2/f3", "fifo", "future",
                                   "name with blanks", "old", "\xc3\xbc-utf8"}));
  EXPECT_EQ(ofKind(run1, TXN_ITEM_SYMLINK), (std::set<std::string>{"dangling", "link"}));
  EXPECT_EQ(ofKind(run1, TXN_ITEM_DIR), (std::set<std::string>{".", "d1", "d1/sub", "d2"}));
  // Run 2: nothing.
  fe.NextRun();
  std::vector<std::string> run2;
  ASSERT_EQ(Run(fe, backType_Incremental, &run2), 0);
  EXPECT_EQ(run2, std::vector<std::string>{});

  // Run 3 after changes, against rsync's view of the tree and a copy taken before.
  const std::string copy = dir.path() + "/copy";
  ASSERT_EQ(sh(std::string(ZOR_RSYNC_BIN) + " -a '" + root + "/' '" + copy + "/'"), 0);
  sleep(1);  // modification times move on by a second at least
  writeFile(root + "/a.txt", "alpha changed\n");
  writeFile(root + "/big.bin", std::string(300001, 'y'));
  writeFile(root + "/d1/f1", "one changed\n");
  ASSERT_EQ(sh("rm -rf '" + root + "/d2' '" + root + "/name with blanks'"), 0);
  ASSERT_EQ(chmod((root + "/a2.txt").c_str(), 0600), 0);
  ASSERT_EQ(chown((root + "/\xc3\xbc-utf8").c_str(), 1, 1), 0);
  ASSERT_EQ(rename((root + "/d1/sub").c_str(), (root + "/d1/sub2").c_str()), 0);
  const std::map<std::string, char> changes = rsyncChanges(root, copy);
  fe.NextRun();
  std::vector<std::string> run3;
  ASSERT_EQ(Run(fe, backType_Incremental, &run3), 0);
  // Changed contents and new objects are backed up; rsync lists the files under a new
  // directory as new.
  std::set<std::string> wantFiles = rsyncOf(changes, 'c', false);
  for (const std::string& n : rsyncOf(changes, 'n', false)) wantFiles.insert(n);
  EXPECT_EQ(wantFiles, (std::set<std::string>{"a.txt", "big.bin", "d1/f1", "d1/sub2/f2"}));
  EXPECT_EQ(ofKind(run3, TXN_ITEM_FILE), wantFiles);
  EXPECT_EQ(ofKind(run3, TXN_ITEM_DIR), rsyncOf(changes, 'n', true));
  // Owner and permissions only: attributes only.
  EXPECT_EQ(ofKind(run3, TXN_ITEM_ATTRIB_ONLY), rsyncOf(changes, 'a', false));
  // The deleted objects, the subtree and the old directory name expire.
  std::set<std::string> gone = rsyncOf(changes, 'd', false);
  for (const std::string& n : rsyncOf(changes, 'd', true)) gone.insert(n);
  gone.insert("d1/sub");
  gone.insert("d1/sub/f2");
  EXPECT_EQ(ofKind(run3, TXN_ITEM_EXPIRE), gone);
  for (const std::string& i : run3) EXPECT_TRUE(i[0] == '1' || i[0] == '2' || i[0] == '5' || i[0] == '9') << i;
}

// Drops (or gives back) the calling thread's right to read what its permissions do not
// let it read; the threads it starts later inherit the effective set.
bool scanReadOverride(bool on) {
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct d[2]{};
  if (syscall(SYS_capget, &h, d) != 0) return false;
  const uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  if (on) d[0].effective |= bits & d[0].permitted;
  else d[0].effective &= ~bits;
  return syscall(SYS_capset, &h, d) == 0;
}

// The objects reported failed (their full names) with their codes.
std::map<std::string, int> failedOf(batest::RecordingOutput& out) {
  std::map<std::string, int> m;
  for (const auto& s : out.all())
    if (s.report == "ccMsgFailed") m[s.name] = s.value;
  return m;
}

// The failures reported, one "name code" line each.
std::string failuresText(batest::RecordingOutput& out) {
  std::string t;
  for (const auto& m : out.all())
    if (m.report == "ccMsgFailed") t += m.name + " " + std::to_string(m.value) + "\n";
  return t;
}

TEST_F(Scan, SelectiveOfASubtreeByDateAndAFileList) {
  MakeTree();
  // A directory whose path passes 1,024 bytes is skipped with 119; the walk goes on.
  std::string deep = root + "/deep";
  mkdir(deep.c_str(), 0755);
  while (deep.size() <= 1024) {
    deep += "/" + std::string(200, 'p');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  writeFile(deep + "/lost", "x");
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> run1;
  ASSERT_EQ(Run(fe, backType_Incremental, &run1), 0);
  EXPECT_EQ(ofKind(run1, TXN_ITEM_FILE).count("d1/f1"), 1u);
  bool deepFailed = false;
  for (const auto& [name, code] : failedOf(fe.out()))
    if (name.size() > 1024 && name.find("/deep/") != std::string::npos) deepFailed = true;
  EXPECT_TRUE(deepFailed);
  for (const std::string& i : run1) EXPECT_EQ(i.find("lost"), std::string::npos) << i;

  // Selective of d1: its directories and files, nothing else of the tree.
  fe.NextRun();
  std::vector<std::string> sel;
  ASSERT_EQ(Run(fe, backType_Selective, &sel, "/d1"), 0);
  EXPECT_EQ(ofKind(sel, TXN_ITEM_FILE), (std::set<std::string>{"d1/f1", "d1/sub/f2"}));
  EXPECT_EQ(ofKind(sel, TXN_ITEM_DIR).count("d1/sub"), 1u);
  for (const std::string& i : sel) EXPECT_TRUE(i.find(" d1") != std::string::npos || i == "2 .") << i;

  // By date: only what changed after the file space's last complete incremental.
  sleep(1);
  nfDate bound{};
  dateLocal(&bound);
  sleep(1);
  writeFile(root + "/a.txt", "alpha again\n");
  {
    const std::string mnt = mountOf(root);
    _CorrSInfo* e = st->ctFindItem(0, mnt.c_str());
    ASSERT_NE(e, nullptr);
    e->backCompleteDate = bound;
  }
  fe.NextRun();
  std::vector<std::string> byDate;
  ASSERT_EQ(Run(fe, backType_IncrByDate, &byDate), 0);
  // (the file dated 2128 is later than any bound)
  EXPECT_EQ(ofKind(byDate, TXN_ITEM_FILE), (std::set<std::string>{"a.txt", "future"}));

  // A file list: a quoted name with blanks, a missing entry (104), the rest backed up.
  const std::string list = dir.path() + "/list.txt";
  writeFile(list, root + "/a2.txt\n\"" + root + "/name with blanks\"\n" + root + "/missing\n" + root + "/d1/f1\n");
  fe.NextRun();
  {
    std::lock_guard<std::mutex> g(Rec().lock);
    Rec().items.clear();
    Rec().attribOnly.clear();
  }
  setlocale(LC_CTYPE, "C.UTF-8");
  ASSERT_EQ(fe.Init(2), 0);
  backupSpec req = baInitDefaultSpec(fmNewFileSpec(dir.path().c_str(), "", "/list.txt"), backType_Selective);
  req.fileSpec->frontEndWord[BA_FRONTEND_FILELIST] = 1;
  req.serverFsTable = st;
  req.clientFsTable = ct;
  ASSERT_EQ(fe.ctl().bacRequestHandler(fe.main(), &req), 0);
  EXPECT_EQ(fe.Wait(), 0);
  std::vector<std::string> fromList;
  {
    std::lock_guard<std::mutex> g(Rec().lock);
    fromList = Rec().items;
  }
  EXPECT_EQ(ofKind(fromList, TXN_ITEM_FILE), (std::set<std::string>{"a2.txt", "d1/f1", "name with blanks"}));
  bool missing = false;
  for (const auto& [name, code] : failedOf(fe.out()))
    if (name.find("missing") != std::string::npos) missing = code == RC_BA_LIST_ENTRY;
  EXPECT_TRUE(missing);
}

// A refused line of a file list is reported by its entry: a wildcard entry by itself, a
// token that cannot be taken by its line; the other lines are backed up.
TEST_F(Scan, RefusedFileListLinesAreReportedByTheirEntry) {
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  const std::string list = dir.path() + "/list.txt";
  const std::string wild = root + "/*.txt", broken = "\"" + root + "/a.txt\"x";
  writeFile(list, wild + "\n" + broken + "\n" + root + "/a2.txt\n");
  setlocale(LC_CTYPE, "C.UTF-8");
  ASSERT_EQ(fe.Init(2), 0);
  backupSpec req = baInitDefaultSpec(fmNewFileSpec(dir.path().c_str(), "", "/list.txt"), backType_Selective);
  req.fileSpec->frontEndWord[BA_FRONTEND_FILELIST] = 1;
  req.serverFsTable = st;
  req.clientFsTable = ct;
  ASSERT_EQ(fe.ctl().bacRequestHandler(fe.main(), &req), 0);
  EXPECT_EQ(fe.Wait(), 0);
  {
    std::lock_guard<std::mutex> g(Rec().lock);
    EXPECT_EQ(ofKind(Rec().items, TXN_ITEM_FILE), std::set<std::string>{"a2.txt"});
  }
  const std::map<std::string, int> failed = failedOf(fe.out());
  EXPECT_EQ(failed.count(wild) ? failed.at(wild) : 0, RC_BA_LIST_ENTRY) << testing::PrintToString(failed);
  EXPECT_EQ(failed.count(broken) ? failed.at(broken) : 0, 177) << testing::PrintToString(failed);
}

// The stored objects under the tree, as names relative to it.
std::vector<std::string> storedUnder(FrontEnd& fe, const std::string& root) {
  std::vector<std::string> out;
  for (const std::string& n : fe.Inventory())
    if (n.compare(0, root.size(), root) == 0) out.push_back(n.substr(root.size()));
  return out;
}

TEST_F(Scan, ResourceUtilizationOneFiveAndTenStoreTheSameInventory) {
  MakeTree();
  const std::string mnt = mountOf(root);
  const std::string rel = mnt == "/" ? root : root.substr(mnt.size());
  std::vector<std::vector<std::string>> inventories;
  for (int ru : {1, 5, 10}) {
    FrontEnd fe;
    ASSERT_TRUE(fe.ok()) << fe.node().Log();
    std::vector<std::string> items;
    ASSERT_EQ(Run(fe, backType_Incremental, &items, "", ru), 0) << "resource utilization " << ru;
    inventories.push_back(storedUnder(fe, rel));
    EXPECT_GE(inventories.back().size(), 15u) << "resource utilization " << ru;
    delete_CorrCTable(ct);
    delete_CorrSTable(st);
    ct = new_CorrCTable();
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  }
  EXPECT_EQ(inventories[0], inventories[1]);
  EXPECT_EQ(inventories[0], inventories[2]);
}

TEST_F(Scan, AnUnreadableDirectoryIsReportedAndItsServerContentsStayActive) {
  MakeTree();
  mkdir((root + "/locked").c_str(), 0755);
  writeFile(root + "/locked/kept", "kept\n");
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> run1;
  ASSERT_EQ(Run(fe, backType_Incremental, &run1), 0);
  ASSERT_EQ(ofKind(run1, TXN_ITEM_FILE).count("locked/kept"), 1u);
  ASSERT_EQ(chmod((root + "/locked").c_str(), 0), 0);
  ASSERT_TRUE(scanReadOverride(false));
  fe.NextRun();
  std::vector<std::string> run2;
  const int rc = Run(fe, backType_Incremental, &run2);
  ASSERT_TRUE(scanReadOverride(true));
  chmod((root + "/locked").c_str(), 0755);
  ASSERT_EQ(rc, 0);
  // Nothing below it expires; the directory goes again with its new mode.
  EXPECT_EQ(run2, std::vector<std::string>{"2 locked"});
  int code = 0;
  for (const auto& [name, c] : failedOf(fe.out()))
    if (name.find("/locked") != std::string::npos) code = c;
  EXPECT_EQ(code, 106);
}

// A user who cancels at the first file (inside the walk, past the directories above).
int scanCancelAtFirstFile(int code, TxnBlock* b, void*) {
  const bool file = b && b->objName && b->objName->ll &&
                    (strcmp(b->objName->ll, "/a2.txt") == 0 || strcmp(b->objName->ll, "/f1") == 0);
  return code == BA_CB_PROCESSED && file ? RC_USER_ABORT : RC_CONTINUE;
}

// A cancel in a selective walk, of a file list or of a directory, aborts the run and
// ends the request with 0 (the cancel is the task status's, which ends the backup).
TEST_F(Scan, ACancelDuringASelectiveAbortsTheRunAndEndsTheRequestWith0) {
  MakeTree();
  standintest::StandinNode node("bascancel");
  ASSERT_TRUE(node.Start("", STANDIN_BIN));
  std::unique_ptr<SessionObject> sess = node.SignOn();
  ASSERT_TRUE(sess);
  setlocale(LC_CTYPE, "C.UTF-8");
  writeFile(dir.path() + "/list.txt", root + "/a2.txt\n" + root + "/d1/f1\n");
  const std::string mnt = mountOf(root);
  const std::string hl = mnt == "/" ? root : root.substr(mnt.size());
  for (const bool fromList : {true, false}) {
    SCOPED_TRACE(fromList ? "file list" : "directory");
    fifoObject* q = newfifoObject();
    ASSERT_NE(q, nullptr);
    backupPrivObject_t* obj = baNewBackupObjImpl(sess.get(), scanCancelAtFirstFile, nullptr, nullptr, nullptr);
    ASSERT_NE(obj, nullptr);
    baSetTxnQImpl(obj, q);
    fileSpec_t* name = fromList ? fmNewFileSpec(dir.path().c_str(), "", "/list.txt")
                                : fmNewFileSpec(mnt.c_str(), (hl + "/d1").c_str(), "/*");
    backupSpec req = fromList ? baInitDefaultSpec(name, backType_Selective)
                              : TreeRequest(name, backType_Selective, st, ct);
    if (fromList) req.fileSpec->frontEndWord[BA_FRONTEND_FILELIST] = 1;
    req.serverFsTable = st;
    req.clientFsTable = ct;
    EXPECT_EQ(baRequestHandlerImpl(obj, &req), 0);
    baDeleteBackupObjImpl(obj);
    // Only the end-of-request record was queued: nothing of the list went.
    void* e = nullptr;
    int records = 0;
    while (q->fifoQreturnNumEntries() > 0 && q->fifoQget(&e) == 0 && e) {
      auto* t = static_cast<txnSpec_t*>(e);
      EXPECT_EQ(t->txnListCount, 0u);
      tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
      ++records;
    }
    EXPECT_LE(records, 1);
    deletefifoObject(q);
    baFreeSpecBuffersImpl(&req);
    fmDeleteFileSpec(req.fileSpec);
  }
  sess->sessClose();
}

// A user who cancels at the fourth object examined: inside the first folder's walk.
std::atomic<int> gExamined{0};
int scanCancelAtFourth(int code, TxnBlock*, void*) {
  return code == BA_CB_PROCESSED && ++gExamined == 4 ? RC_USER_ABORT : RC_CONTINUE;
}

// The disk-cache walk stops in the middle of a folder when the user cancels: the
// run ends with the cancel, and the folder's scan is released (the leak check sees it).
TEST_F(Scan, ACancelInsideADiskCacheWalkEndsTheRunWith101) {
  MakeTree();
  standintest::StandinNode node("bacachecancel");
  ASSERT_TRUE(node.Start("", STANDIN_BIN));
  std::unique_ptr<SessionObject> sess = node.SignOn();
  ASSERT_TRUE(sess);
  setlocale(LC_CTYPE, "C.UTF-8");
  const std::string mnt = mountOf(root);
  const std::string hl = mnt == "/" ? root : root.substr(mnt.size());
  fileSpec_t* fname = fmNewFileSpec(mnt.c_str(), hl.c_str(), "/*");
  ASSERT_NE(fname, nullptr);
  const char* fsName = nullptr;
  ASSERT_EQ(fsPrepareFilespace(sess.get(), ct, st, fname, &fsName, "incremental"), 0);
  fifoObject* q = newfifoObject();
  ASSERT_NE(q, nullptr);
  gExamined = 0;
  backupPrivObject_t* obj = baNewBackupObjImpl(sess.get(), scanCancelAtFourth, nullptr, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  baSetTxnQImpl(obj, q);
  backupSpec req = TreeRequest(fname, backType_Incremental, st, ct);
  req.isEntireFilespace = 1;
  req.diskCacheMethod = 1;
  const std::string cacheDir = dir.path() + "/cache";
  ASSERT_EQ(mkdir(cacheDir.c_str(), 0700), 0);
  snprintf(req.diskCacheLocation, sizeof req.diskCacheLocation, "%s", cacheDir.c_str());
  EXPECT_EQ(baRequestHandlerImpl(obj, &req), RC_USER_ABORT);
  EXPECT_EQ(gExamined.load(), 4);
  baDeleteBackupObjImpl(obj);
  void* e = nullptr;
  while (q->fifoQreturnNumEntries() > 0 && q->fifoQget(&e) == 0 && e)
    tlPostProcessTxnSpecImpl(nullptr, static_cast<txnSpec_t*>(e), 125, nullptr);
  deletefifoObject(q);
  baFreeSpecBuffersImpl(&req);
  fmDeleteFileSpec(fname);
  sess->sessClose();
}

// A folder that a link to another folder takes the place of once its parent was listed:
// the walk reports it (153) and counts it, and reads nothing through the link.  The
// swap is made when the walk examines the folder's entry in its parent's listing, before
// it goes into the folder.
struct FolderSwap {
  std::string tree, outside;
  bool swapped = false;
  std::vector<std::pair<std::string, int>> failed;  // path and code of each failure
};
FolderSwap gSwap;
int swapAtTheFoldersEntry(int code, TxnBlock* b, void*) {
  // Code 83 carries a status record, not an object's.
  if (!b || code == BA_CB_STATUS || !b->objName) return RC_CONTINUE;
  const std::string hl = b->objName->hl ? b->objName->hl : "", ll = b->objName->ll ? b->objName->ll : "";
  if (code == BA_CB_FAILED) gSwap.failed.emplace_back(hl, b->objRc);
  if (code == BA_CB_PROCESSED && !gSwap.swapped && ll == "/d1" && hl.size() >= 5 &&
      hl.compare(hl.size() - 5, 5, "/tree") == 0) {
    gSwap.swapped = true;
    EXPECT_EQ(rename((gSwap.tree + "/d1").c_str(), (gSwap.outside + "/d1.moved").c_str()), 0);
    EXPECT_EQ(symlink((gSwap.outside + "/secret").c_str(), (gSwap.tree + "/d1").c_str()), 0);
  }
  return RC_CONTINUE;
}

struct SwapRow {
  const char* name;
  dsBackType_t kind;
  bool diskCache;
};
class FolderSwappedForALink : public Scan, public ::testing::WithParamInterface<SwapRow> {};

TEST_P(FolderSwappedForALink, IsReportedAndNotWalked) {
  const SwapRow& row = GetParam();
  MakeTree();
  ASSERT_EQ(mkdir((dir.path() + "/secret").c_str(), 0700), 0);
  writeFile(dir.path() + "/secret/s1", "not the user's\n");
  gSwap = FolderSwap{root, dir.path(), false, {}};
  standintest::StandinNode node("baswap");
  ASSERT_TRUE(node.Start("", STANDIN_BIN));
  std::unique_ptr<SessionObject> sess = node.SignOn();
  ASSERT_TRUE(sess);
  setlocale(LC_CTYPE, "C.UTF-8");
  const std::string mnt = mountOf(root);
  const std::string hl = mnt == "/" ? root : root.substr(mnt.size());
  fileSpec_t* fname = fmNewFileSpec(mnt.c_str(), hl.c_str(), "/*");
  ASSERT_NE(fname, nullptr);
  const char* fsName = nullptr;
  ASSERT_EQ(fsPrepareFilespace(sess.get(), ct, st, fname, &fsName, "incremental"), 0);
  fifoObject* q = newfifoObject();
  ASSERT_NE(q, nullptr);
  backupPrivObject_t* obj = baNewBackupObjImpl(sess.get(), swapAtTheFoldersEntry, nullptr, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  baSetTxnQImpl(obj, q);
  backupSpec req = TreeRequest(fname, row.kind, st, ct);
  const std::string cacheDir = dir.path() + "/cache";
  if (row.diskCache) {
    req.isEntireFilespace = 1;
    req.diskCacheMethod = 1;
    ASSERT_EQ(mkdir(cacheDir.c_str(), 0700), 0);
    snprintf(req.diskCacheLocation, sizeof req.diskCacheLocation, "%s", cacheDir.c_str());
  }
  EXPECT_EQ(baRequestHandlerImpl(obj, &req), 0);
  baDeleteBackupObjImpl(obj);
  EXPECT_TRUE(gSwap.swapped);
  // Nothing below the folder's name was queued: neither the link's folder nor the moved
  // one.  The objects of a folder the walk went into know that folder for their send.
  struct stat d2;
  ASSERT_EQ(stat((root + "/d2").c_str(), &d2), 0);
  std::vector<std::string> queued;
  void* e = nullptr;
  while (q->fifoQreturnNumEntries() > 0 && q->fifoQget(&e) == 0 && e) {
    auto* t = static_cast<txnSpec_t*>(e);
    for (llNode_t* n = t->itemList ? t->itemList->head : nullptr; n; n = n->next) {
      const fileSpec_t* o = static_cast<TxnBlock*>(n->data)->objName;
      if (!o) continue;
      queued.push_back(std::string(o->hl ? o->hl : "") + (o->ll ? o->ll : ""));
      if (queued.back() == hl + "/d2/f3") {
        EXPECT_EQ(o->folderSeen, 1);
        EXPECT_EQ(o->folderDev, static_cast<uint64_t>(d2.st_dev));
        EXPECT_EQ(o->folderIno, static_cast<uint64_t>(d2.st_ino));
      }
    }
    tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
  }
  deletefifoObject(q);
  EXPECT_TRUE(std::find(queued.begin(), queued.end(), hl + "/a.txt") != queued.end()) << "the walk went on";
  EXPECT_TRUE(std::find(queued.begin(), queued.end(), hl + "/d2/f3") != queued.end()) << "the walk went on";
  for (const std::string& n : queued) EXPECT_EQ(n.find(hl + "/d1/"), std::string::npos) << n;
  std::vector<std::pair<std::string, int>> want{{hl + "/d1", RC_OBJ_CHANGED}};
  EXPECT_EQ(gSwap.failed, want);
  baFreeSpecBuffersImpl(&req);
  fmDeleteFileSpec(fname);
  sess->sessClose();
}

const SwapRow kSwapRows[] = {
    {"Incremental", backType_Incremental, false},
    {"IncrementalWithTheDiskCache", backType_Incremental, true},
    {"Selective", backType_Selective, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, FolderSwappedForALink, ::testing::ValuesIn(kSwapRows),
                         [](const auto& i) { return std::string(i.param.name); });

// The whole road: the built-in sending side stores the runs on the stand-in, and its
// inventory's active versions end equal to the tree, each file with its size.
TEST_F(Scan, TheBuiltInSenderLeavesTheActiveInventoryEqualToTheTree) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> none;
  auto seen = [&fe] {
    std::string t;
    for (const auto& m : fe.out().all()) t += m.report + " " + m.name + " " + std::to_string(m.value) + "\n";
    return t;
  };
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true), 0) << seen();
  fe.NextRun();
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true), 0) << seen();
  sleep(1);
  writeFile(root + "/a.txt", "alpha changed, and longer\n");
  ASSERT_EQ(sh("rm -rf '" + root + "/d2'"), 0);
  ASSERT_EQ(rename((root + "/d1/sub").c_str(), (root + "/d1/sub2").c_str()), 0);
  writeFile(root + "/new.txt", "new\n");
  fe.NextRun();
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true), 0) << fe.node().Log();
  (void)fe.Inventory();  // stops the server
  // Active backup versions, as names below the tree, with the sizes the server keeps.
  const std::string mnt = mountOf(root);
  const std::string base = mnt == "/" ? root : root.substr(mnt.size());
  std::map<std::string, long long> stored;
  for (const std::string& row : fe.node().Rows("SELECT hl || '|' || ll || '|' || objtype || '|' || content_len FROM "
                                               "objects WHERE node = 'NODE1' AND state = 1 AND repo = 11")) {
    std::vector<std::string> f;
    size_t at = 0, bar;
    while ((bar = row.find('|', at)) != std::string::npos) {
      f.push_back(row.substr(at, bar - at));
      at = bar + 1;
    }
    f.push_back(row.substr(at));
    ASSERT_EQ(f.size(), 4u) << row;
    std::string hl = f[0], ll = f[1];
    if (!hl.empty() && hl.back() == '/' && !ll.empty() && ll[0] != '/') hl.pop_back();
    std::string name = hl + (ll.empty() || ll[0] == '/' ? ll : "/" + ll);
    if (name.compare(0, base.size(), base) != 0) continue;
    name = name.size() == base.size() ? "." : name.substr(base.size() + 1);
    stored[name] = f[2] == "2" ? -1 : atoll(f[3].c_str());
  }
  std::map<std::string, long long> tree;
  tree["."] = -1;
  const std::string cmd = "cd '" + root + "' && find . -mindepth 1 -printf '%P\\t%y\\t%s\\n'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    l.pop_back();
    const size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
    const std::string type = l.substr(t1 + 1, t2 - t1 - 1);
    tree[l.substr(0, t1)] = type == "d" ? -1 : type == "f" ? atoll(l.substr(t2 + 1).c_str()) : -2;
  }
  pclose(p);
  ASSERT_EQ(stored.size(), tree.size());
  for (const auto& [name, size] : tree) {
    ASSERT_EQ(stored.count(name), 1u) << name;
    // A regular file's stored stream holds at least its bytes (the data header comes first).
    if (size >= 0) {
      EXPECT_GE(stored[name], size) << name;
    }
  }
  EXPECT_EQ(stored.count("d2"), 0u);
  EXPECT_EQ(stored.count("d1/sub"), 0u);
}

// Two incrementals with changes between them, through the disk cache and without it
// (the request for the whole file space, as the disk cache needs): the same active
// inventory; the cache's folder, which the user named, goes once the cache emptied it.
TEST_F(Scan, ADiskCacheBackupLeavesTheSameInventoryAsOneWithout) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  // The tree is made below; its folder's file system is the tree's.
  const std::string mnt = mountOf(dir.path());
  const std::string rel = mnt == "/" ? root : root.substr(mnt.size());
  const std::string cacheDir = dir.path() + "/cache";
  std::vector<std::vector<std::string>> inventories, versions;
  for (bool cache : {false, true}) {
    ASSERT_EQ(sh("rm -rf '" + root + "' '" + cacheDir + "'"), 0);
    MakeTree();
    // What an earlier run left in the cache's folder: the cache removes it when it starts.
    ASSERT_EQ(mkdir(cacheDir.c_str(), 0700), 0);
    writeFile(cacheDir + "/KvtCache__00010001.kvtDB", "stale\n");
    FrontEnd fe;
    ASSERT_TRUE(fe.ok()) << fe.node().Log();
    auto tune = [&](backupSpec& req) {
      req.isEntireFilespace = 1;
      req.diskCacheMethod = cache ? 1 : 0;
      snprintf(req.diskCacheLocation, sizeof req.diskCacheLocation, "%s", cacheDir.c_str());
    };
    auto failures = [&fe] { return failuresText(fe.out()); };
    std::vector<std::string> none;
    ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true, tune), 0) << "cache " << cache << "\n" << failures();
    sleep(1);
    writeFile(root + "/a.txt", "alpha changed, and longer\n");
    ASSERT_EQ(unlink((root + "/a2.txt").c_str()), 0);
    ASSERT_EQ(sh("rm -rf '" + root + "/d2'"), 0);
    ASSERT_EQ(rename((root + "/d1/sub").c_str(), (root + "/d1/sub2").c_str()), 0);
    writeFile(root + "/new.txt", "new\n");
    fe.NextRun();
    ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true, tune), 0) << "cache " << cache << "\n" << failures();
    (void)fe.Inventory();  // stops the server
    std::vector<std::string> active;
    for (const std::string& n : fe.node().Rows("SELECT hl || ll || ' ' || objtype FROM objects WHERE node = 'NODE1'"
                                               " AND state = 1 AND repo = 11 ORDER BY hl, ll"))
      if (n.compare(0, rel.size(), rel) == 0) active.push_back(n.substr(rel.size()));
    inventories.push_back(active);
    // Every version, active or not: unchanged objects were not sent again.
    versions.push_back(fe.node().Rows("SELECT COUNT(*) FROM objects WHERE node = 'NODE1' AND repo = 11"));
    EXPECT_EQ(failures(), "") << "cache " << cache;
    struct stat sb;
    // The cache removed what the earlier run left and its own file, and then the emptied
    // folder; without the cache the folder keeps what it held.
    EXPECT_EQ(stat(cacheDir.c_str(), &sb) == 0, !cache) << "cache " << cache << ": a cache file stays behind";
    EXPECT_EQ(stat((cacheDir + "/KvtCache__00010001.kvtDB").c_str(), &sb) == 0, !cache) << "cache " << cache;
    delete_CorrCTable(ct);
    delete_CorrSTable(st);
    ct = new_CorrCTable();
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  }
  EXPECT_GE(inventories[0].size(), 14u);
  EXPECT_EQ(inventories[0], inventories[1]);
  EXPECT_EQ(versions[0], versions[1]);
  for (const char* gone : {"/a2.txt 1", "/d2 2", "/d2/f3 1", "/d1/sub 2", "/d1/sub/f2 1"})
    EXPECT_EQ(std::count(inventories[1].begin(), inventories[1].end(), gone), 0) << gone;
  for (const char* kept : {"/d1/sub2 2", "/d1/sub2/f2 1", "/new.txt 1", "/a.txt 1"})
    EXPECT_EQ(std::count(inventories[1].begin(), inventories[1].end(), kept), 1) << kept;
}

// A folder whose name holds a wildcard lists its files by a path that matches its
// neighbours too: only its own files are taken, so a neighbour walked later finds its
// list as the server has it.
TEST_F(Scan, AFolderNamedWithAWildcardTakesOnlyItsOwnFilesFromTheServer) {
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  for (const char* d : {"/a?", "/a*", "/ab", "/ac"}) {
    ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
    for (const char* f : {"/f1", "/f2", "/f3"}) writeFile(root + d + f, std::string(d) + f + "\n");
  }
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> run1;
  ASSERT_EQ(Run(fe, backType_Incremental, &run1), 0) << failuresText(fe.out());
  EXPECT_EQ(ofKind(run1, TXN_ITEM_FILE).size(), 12u);
  sleep(1);
  writeFile(root + "/ab/f2", "changed\n");
  ASSERT_EQ(unlink((root + "/ac/f3").c_str()), 0);
  fe.NextRun();
  std::vector<std::string> run2;
  ASSERT_EQ(Run(fe, backType_Incremental, &run2), 0) << failuresText(fe.out());
  EXPECT_EQ(ofKind(run2, TXN_ITEM_FILE), (std::set<std::string>{"ab/f2"}));
  EXPECT_EQ(ofKind(run2, TXN_ITEM_EXPIRE), (std::set<std::string>{"ac/f3"}));
  EXPECT_EQ(failuresText(fe.out()), "");
}

// An incremental of a whole file space by the superuser takes the server's active
// versions of the file space at once where the inventory mode or the disk cache asks
// for them: the files and the folders in mode 1 and with the disk cache, the folders
// only in mode 2 (its files are listed one folder at a time).
TEST_F(Scan, AWholeFileSpaceTakesTheActiveVersionsAtOnce) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  const std::string cacheDir = dir.path() + "/cache";
  struct Row {
    const char* name;
    uint8_t mode;
    bool cache;
    bool filesAtOnce;
  };
  const Row rows[] = {{"mode 1", 1, false, true}, {"mode 2", 2, false, false}, {"disk cache", 2, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(sh("rm -rf '" + root + "' '" + cacheDir + "'"), 0);
    MakeTree();
    ASSERT_EQ(mkdir(cacheDir.c_str(), 0700), 0);
    const char* vmps[] = {root.c_str(), nullptr};
    ASSERT_EQ(psMntSetOptions(nullptr, vmps, 0), 0);
    fsName = root;
    FrontEnd fe;
    ASSERT_TRUE(fe.ok()) << fe.node().Log();
    auto tune = [&](backupSpec& req) {
      req.isEntireFilespace = 1;
      req.memEfficient = r.mode;
      req.diskCacheMethod = r.cache ? 1 : 0;
      snprintf(req.diskCacheLocation, sizeof req.diskCacheLocation, "%s", cacheDir.c_str());
    };
    std::vector<std::string> none;
    ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true, tune), 0) << failuresText(fe.out());
    sleep(1);
    writeFile(root + "/d1/f1", "one changed\n");
    ASSERT_EQ(sh("rm -rf '" + root + "/d2'"), 0);
    fe.NextRun();
    std::string trace;
    {
      TraceCapture tc(dir.path() + "/fill." + std::to_string(&r - rows) + ".trace", "GENERAL");
      ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true, tune), 0) << failuresText(fe.out());
      trace = tc.stop();
    }
    EXPECT_EQ(failuresText(fe.out()), "");
    (void)fe.Inventory();  // stops the server
    const std::vector<std::string> active = fe.node().Rows(
        "SELECT hl || ll || ' ' || objtype FROM objects WHERE node = 'NODE1' AND state = 1 AND repo = 11");
    for (const char* gone : {"/d2 2", "/d2/f3 1"})
      EXPECT_EQ(std::count(active.begin(), active.end(), gone), 0) << gone;
    for (const char* kept : {"/d1 2", "/d1/f1 1", "/d1/sub/f2 1", "/a.txt 1"})
      EXPECT_EQ(std::count(active.begin(), active.end(), kept), 1) << kept;
    // Every version: only the changed file went again.
    const std::vector<std::string> versions =
        fe.node().Rows("SELECT hl || ll FROM objects WHERE node = 'NODE1' AND repo = 11");
    EXPECT_EQ(std::count(versions.begin(), versions.end(), "/d1/f1"), 2);
    for (const char* once : {"/a.txt", "/d1/sub/f2", "/d1"})
      EXPECT_EQ(std::count(versions.begin(), versions.end(), once), 1) << once;
    EXPECT_NE(trace.find("FillDirTree: every active directories of the file space at once"), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("FillDirTree: every active files of the file space at once") != std::string::npos,
              r.filesAtOnce)
        << trace;
    psMntSetOptions(nullptr, nullptr, 0);
    fsName.clear();
    delete_CorrCTable(ct);
    delete_CorrSTable(st);
    ct = new_CorrCTable();
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  }
}

// Without the whole file space the inventory is queried by path, which turns mode 1
// into mode 2: the files are then listed one folder at a time during the walk.
TEST_F(Scan, AQueryByPathListsTheFilesOneFolderAtATime) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  MakeTree();
  ASSERT_EQ(mkdir((root + "/d1/s2").c_str(), 0755), 0);
  writeFile(root + "/d1/s2/f4", "four\n");
  const char* vmps[] = {root.c_str(), nullptr};
  ASSERT_EQ(psMntSetOptions(nullptr, vmps, 0), 0);
  fsName = root;
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  auto tune = [](backupSpec& req) { req.memEfficient = 1; };
  std::vector<std::string> none;
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "/d1", 2, true, tune), 0) << failuresText(fe.out());
  sleep(1);
  writeFile(root + "/d1/f1", "one changed\n");
  ASSERT_EQ(sh("rm -rf '" + root + "/d1/sub'"), 0);
  fe.NextRun();
  std::string trace;
  {
    TraceCapture tc(dir.path() + "/bypath.trace", "GENERAL");
    ASSERT_EQ(Run(fe, backType_Incremental, &none, "/d1", 2, true, tune), 0) << failuresText(fe.out());
    trace = tc.stop();
  }
  EXPECT_EQ(failuresText(fe.out()), "");
  (void)fe.Inventory();
  size_t fileLists = 0;
  for (size_t at = 0; (at = trace.find("Building list with known files", at)) != std::string::npos; ++at) ++fileLists;
  EXPECT_GE(fileLists, 2u) << "d1 and d1/s2 each list their own files\n" << trace;
  EXPECT_EQ(trace.find("of the file space at once"), std::string::npos) << trace;
  const std::vector<std::string> active = fe.node().Rows(
      "SELECT hl || ll || ' ' || objtype FROM objects WHERE node = 'NODE1' AND state = 1 AND repo = 11");
  for (const char* gone : {"/d1/sub 2", "/d1/sub/f2 1"})
    EXPECT_EQ(std::count(active.begin(), active.end(), gone), 0) << gone;
  for (const char* kept : {"/d1/f1 1", "/d1/s2 2", "/d1/s2/f4 1"})
    EXPECT_EQ(std::count(active.begin(), active.end(), kept), 1) << kept;
  const std::vector<std::string> versions =
      fe.node().Rows("SELECT hl || ll FROM objects WHERE node = 'NODE1' AND repo = 11");
  EXPECT_EQ(std::count(versions.begin(), versions.end(), "/d1/f1"), 2);
  EXPECT_EQ(std::count(versions.begin(), versions.end(), "/d1/s2/f4"), 1);
  psMntSetOptions(nullptr, nullptr, 0);
  fsName.clear();
}

// An incremental that names one file asks the server for that file only; the file,
// unchanged, is found in the inventory and not sent again.
TEST_F(Scan, AnIncrementalOfOneFileAsksForThatFileOnly) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> items;
  ASSERT_EQ(Run(fe, backType_Incremental, &items, "/d1", 2, true), 0) << failuresText(fe.out());
  fe.NextRun();
  auto one = [](backupSpec& req) {
    fmSetFileName(req.fileSpec, "/f1");
    req.isFullyWildcarded = 0;
    req.isWildcarded = 0;
    req.isSubdirsIncluded = 0;
  };
  std::string trace;
  {
    TraceCapture tc(dir.path() + "/one.trace", "VERBINFO GENERAL");
    ASSERT_EQ(Run(fe, backType_Incremental, &items, "/d1", 2, true, one), 0) << failuresText(fe.out());
    trace = tc.stop();
  }
  EXPECT_EQ(failuresText(fe.out()), "");
  EXPECT_TRUE(items.empty()) << testing::PrintToString(items);
  EXPECT_NE(trace.find("ll: 'f1'"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("ll: 'sub'"), std::string::npos) << trace;
}

// The root of an archive goes once per description: a second archive with the same
// description leaves it, an archive with another description sends it again.
TEST_F(Scan, AnArchiveSendsTheRootOncePerDescription) {
  baInstallScanFuncs(&recordingTable());
  MakeTree();
  const char* vmps[] = {root.c_str(), nullptr};
  ASSERT_EQ(psMntSetOptions(nullptr, vmps, 0), 0);
  fsName = root;
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  // Whether the run archived the root itself (recorded with an empty name).
  auto rootArchived = [&](const char* description) {
    char d[64];
    snprintf(d, sizeof d, "%s", description);
    auto tune = [&](backupSpec& req) {
      req.processStartDir = 1;
      req.isEntireFilespace = 1;
      req.archiveDescription = d;
    };
    std::vector<std::string> items;
    EXPECT_EQ(Run(fe, backType_Archive, &items, "", 2, true, tune), 0) << failuresText(fe.out());
    fe.NextRun();
    // The files go every time.
    EXPECT_EQ(ofKind(items, TXN_ITEM_ARCH_FOLLOW).count("a.txt"), 1u);
    return ofKind(items, TXN_ITEM_ARCH_DIR).count("") == 1;
  };
  EXPECT_TRUE(rootArchived("first"));
  EXPECT_FALSE(rootArchived("first"));
  EXPECT_TRUE(rootArchived("second"));
  psMntSetOptions(nullptr, nullptr, 0);
  fsName.clear();
}

// A files-only incremental through the disk cache sends what one without it sends:
// the files of every folder, the folders themselves not.
TEST_F(Scan, AFilesOnlyDiskCacheBackupStillDescendsIntoEveryFolder) {
  const std::string cacheDir = dir.path() + "/cache";
  std::vector<std::set<std::string>> files, dirs;
  for (bool cache : {false, true}) {
    ASSERT_EQ(sh("rm -rf '" + root + "' '" + cacheDir + "'"), 0);
    MakeTree();
    ASSERT_EQ(mkdir(cacheDir.c_str(), 0700), 0);
    FrontEnd fe;
    ASSERT_TRUE(fe.ok()) << fe.node().Log();
    auto tune = [&](backupSpec& req) {
      req.isEntireFilespace = 1;
      req.filesOnly = 1;
      req.diskCacheMethod = cache ? 1 : 0;
      snprintf(req.diskCacheLocation, sizeof req.diskCacheLocation, "%s", cacheDir.c_str());
    };
    std::vector<std::string> items;
    ASSERT_EQ(Run(fe, backType_Incremental, &items, "", 2, true, tune), 0) << "cache " << cache;
    files.push_back(ofKind(items, TXN_ITEM_FILE));
    dirs.push_back(ofKind(items, TXN_ITEM_DIR));
    delete_CorrCTable(ct);
    delete_CorrSTable(st);
    ct = new_CorrCTable();
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(dirs[0], dirs[1]);
  for (const char* f : {"a.txt", "d1/f1", "d1/sub/f2", "d2/f3"}) EXPECT_EQ(files[1].count(f), 1u) << f;
  for (const char* d : {"d1", "d1/sub", "d2"}) EXPECT_EQ(dirs[1].count(d), 0u) << d;
}

// A new change log of the tree's volume: its names are below base, the tree's path in
// its file space.
struct ChangeLog {
  std::string mnt, base;
  SnapdiffDB db{1100, SNAPDIFF_RECORD_SIZE};
  int opened;
  ChangeLog(const std::string& root, const std::string& dir)
      : mnt(testMountOf(root)), base(mnt == "/" ? root : root.substr(mnt.size())) {
    opened = db.SnapdiffDBInit("vol1", "snapA", "snapB", mnt.c_str(), 0, dir.c_str(), 1);
  }
};

// Every name a change log holds into *out: the walk's result.
int namesInLog(SnapdiffDB& log, std::set<std::string>* out) {
  return log.SnapdiffDBQuery(
      [](void* key, void*, void* data) {
        static_cast<std::set<std::string>*>(data)->insert(static_cast<const char*>(key));
        return 0;
      },
      out, nullptr);
}

// Writes one change record (not filtered) for each name below base.
void logChanges(SnapdiffDB& log, const std::string& base,
                std::initializer_list<std::tuple<const char*, uint32_t, uint8_t>> changes) {
  for (const auto& [name, type, kind] : changes)
    ASSERT_EQ(log.SnapdiffDBAddEntry((base + name).c_str(), type, kind, 1, '/', 0, 2, 0), 0) << name;
}

// The active inventory below the tree (names relative to it, "." the tree itself) and
// the number of versions of each name, from the stopped server.
std::map<std::string, int> versionsBelow(FrontEnd& fe, const std::string& base, bool activeOnly) {
  std::map<std::string, int> out;
  const std::string sql = std::string("SELECT hl || ll FROM objects WHERE node = 'NODE1' AND repo = 11") +
                          (activeOnly ? " AND state = 1" : "");
  for (const std::string& n : fe.node().Rows(sql)) {
    if (n.compare(0, base.size(), base) != 0 || (n.size() > base.size() && n[base.size()] != '/')) continue;
    ++out[n.size() == base.size() ? "." : n.substr(base.size() + 1)];
  }
  return out;
}

// A change log written as the file server's difference would fill it: creations,
// modifications and deletions of files and trees, a filtered name and entries that a
// tree's entry already covers.  The run leaves the active inventory equal to the tree
// (but for the filtered name), sends each changed object once and nothing else.
TEST_F(Scan, ASnapshotDifferenceRunLeavesTheInventoryOfTheChangedTree) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  auto failures = [&fe] { return failuresText(fe.out()); };
  std::vector<std::string> none;
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true), 0) << failures();
  // The changes between the two snapshots.
  sleep(1);
  writeFile(root + "/a.txt", "alpha changed, and longer\n");
  ASSERT_EQ(sh("rm -rf '" + root + "/d2' '" + root + "/name with blanks'"), 0);
  ASSERT_EQ(mkdir((root + "/newdir").c_str(), 0755), 0);
  writeFile(root + "/newdir/n1", "n1\n");
  ASSERT_EQ(mkdir((root + "/newdir/sub").c_str(), 0755), 0);
  writeFile(root + "/newdir/sub/n2", "n2\n");
  writeFile(root + "/newdir2", "not inside newdir\n");
  writeFile(root + "/fresh", "the server never had it\n");
  writeFile(root + "/filtered", "a name the file server filtered\n");
  ChangeLog cl(root, dir.path() + "/logs");
  ASSERT_EQ(cl.opened, 0);
  SnapdiffDB& log = cl.db;
  const std::string& base = cl.base;
  struct Change {
    const char* name;
    uint32_t type;
    uint8_t kind;
    bool filtered;
  };
  const Change changes[] = {
      {"/a.txt", SNAPDIFF_MODIFY, SNAPDIFF_FILE, false},
      {"/d2", SNAPDIFF_DELETE, SNAPDIFF_DIR, false},
      {"/d2/f3", SNAPDIFF_DELETE, SNAPDIFF_FILE, false},          // covered by /d2
      {"/name with blanks", SNAPDIFF_DELETE, SNAPDIFF_FILE, false},
      {"/never", SNAPDIFF_DELETE, SNAPDIFF_FILE, false},          // the server has no version
      {"/newdir", SNAPDIFF_CREATE, SNAPDIFF_DIR, false},
      {"/newdir/n1", SNAPDIFF_CREATE, SNAPDIFF_FILE, false},      // covered by /newdir
      {"/newdir/sub", SNAPDIFF_CREATE, SNAPDIFF_DIR, false},      // covered by /newdir
      {"/newdir/sub/n2", SNAPDIFF_MODIFY, SNAPDIFF_FILE, false},  // covered by /newdir
      {"/newdir2", SNAPDIFF_CREATE, SNAPDIFF_FILE, false},        // begins like /newdir only
      {"/fresh", SNAPDIFF_MODIFY, SNAPDIFF_FILE, false},          // modified, new to the server
      {"/a2.txt", SNAPDIFF_MODIFY, SNAPDIFF_FILE, false},         // unchanged: nothing to send
      {"/filtered", SNAPDIFF_CREATE, SNAPDIFF_FILE, true},
  };
  for (const Change& c : changes) {
    const std::string key = base + c.name;
    ASSERT_EQ(log.SnapdiffDBAddEntry(key.c_str(), c.type, c.kind, 1, '/', 0, 2, 0), 0) << c.name;
    if (c.filtered) {
      // The file server's filter mark, as its difference list sets it.
      snapdiffChangeRec r{};
      ASSERT_EQ(log.SnapdiffDBQueryEntry(key.c_str(), &r), 0);
      r.flags |= SNAPDIFF_FLAG_EXTENDED;
      ASSERT_EQ(log.dbUpdEntry(key.c_str(), &r), 0);
    }
  }
  fe.NextRun();
  ASSERT_EQ(Run(fe, backType_SnapDiff, &none, "", 2, true, [&](backupSpec& req) { req.changeLogDb = &log; }), 0)
      << fe.node().Log();
  // Only the filtered name failed, with 104.
  const std::map<std::string, int> failed = failedOf(fe.out());
  ASSERT_EQ(failed.size(), 1u) << failures();
  const std::string& failedName = failed.begin()->first;
  EXPECT_TRUE(failedName.size() > 9 && failedName.compare(failedName.size() - 9, 9, "/filtered") == 0) << failures();
  EXPECT_EQ(failed.begin()->second, RC_NOT_FOUND);
  // The end of the request took every committed or unchanged object out of the log and
  // closed it: the failed name stays, and so does the deletion the server never held.
  EXPECT_FALSE(log.isLogOpen());
  ASSERT_EQ(log.SnapdiffDBInit("vol1", "snapB", "snapC", cl.mnt.c_str(), 0, (dir.path() + "/logs").c_str(), 0), 0);
  std::set<std::string> left;
  ASSERT_EQ(namesInLog(log, &left), 0);
  EXPECT_EQ(left, (std::set<std::string>{base + "/filtered", base + "/never"}));
  ASSERT_EQ(log.SnapdiffDBClose(0), 0);
  (void)fe.Inventory();  // stops the server

  std::map<std::string, int> tree{{".", 1}};
  FILE* p = popen(("cd '" + root + "' && find . -mindepth 1 -printf '%P\\n'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    l.pop_back();
    if (l != "filtered") tree[l] = 1;
  }
  pclose(p);
  std::map<std::string, int> active = versionsBelow(fe, base, true);
  EXPECT_EQ(active, tree);
  // Every version: the modified file twice, each new object once, nothing sent twice.
  std::map<std::string, int> all = versionsBelow(fe, base, false);
  std::map<std::string, int> want = tree;
  want["a.txt"] = 2;
  for (const char* gone : {"d2", "d2/f3", "name with blanks"}) want[gone] = 1;
  EXPECT_EQ(all, want);
}


// A snapshot-difference run whose server fills up part way, with the producer still
// walking the change log while the consumer meets the refusal: the run ends (nothing
// waits on the log), the objects committed before the refusal leave the log, and every
// name that was not committed stays for the next run.
TEST_F(Scan, ASnapshotDifferenceRunOnAFullServerKeepsWhatWasNotCommitted) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < 8; i++) writeFile(root + "/f" + std::to_string(i), "file " + std::to_string(i) + "\n");
  // One object a transaction; the third insert of the session finds the server full.
  FrontEnd fe("txn_group_limit 1\nfault server_full 1 nth=3\n");
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ChangeLog cl(root, dir.path() + "/logs");
  ASSERT_EQ(cl.opened, 0);
  SnapdiffDB& log = cl.db;
  const std::string& base = cl.base;
  for (int i = 0; i < 8; i++)
    ASSERT_EQ(log.SnapdiffDBAddEntry((base + "/f" + std::to_string(i)).c_str(), SNAPDIFF_MODIFY, SNAPDIFF_FILE, 1, '/',
                                     0, 2, 0),
              0);
  std::vector<std::string> none;
  (void)Run(fe, backType_SnapDiff, &none, "", 2, true, [&](backupSpec& req) { req.changeLogDb = &log; });
  EXPECT_FALSE(log.isLogOpen()) << "closed by the end of the request";
  (void)fe.Inventory();
  std::set<std::string> stored;
  for (const auto& [name, n] : versionsBelow(fe, base, true))
    if (name != ".") stored.insert(name);
  ASSERT_EQ(log.SnapdiffDBInit("vol1", "snapB", "snapC", cl.mnt.c_str(), 0, (dir.path() + "/logs").c_str(), 0), 0);
  std::set<std::string> left;
  ASSERT_EQ(namesInLog(log, &left), 0);
  ASSERT_EQ(log.SnapdiffDBClose(0), 0);
  EXPECT_LT(stored.size(), 8u) << "the server filled up";
  EXPECT_FALSE(stored.empty()) << "the first inserts were committed";
  std::set<std::string> notStored;
  for (int i = 0; i < 8; i++)
    if (!stored.count("f" + std::to_string(i))) notStored.insert(base + "/f" + std::to_string(i));
  EXPECT_EQ(left, notStored) << "committed objects leave the log, the rest stays";
}

// With the file server's name filter and a directory exclusion: a record below an
// excluded directory (its own or an ancestor's) is not processed; with the test flag
// that turns the incremental handling off every record is sent selectively, so a
// created tree is sent whole, unchanged objects too.
TEST_F(Scan, ASnapshotDifferenceRunSkipsExcludedTreesAndCanRunSelectively) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  MakeTree();
  ASSERT_EQ(mkdir((root + "/skip").c_str(), 0755), 0);
  writeFile(root + "/skip/old", "excluded\n");
  const std::string optFile = dir.path() + "/excl.opt";
  std::ofstream(optFile) << "SERVERNAME standin\nEXCLUDE.DIR " << root << "/skip\n";
  FrontEnd fe("", [&](clientOptions& o) {
    optError* e = new_optError();
    std::string copy = optFile;
    EXPECT_EQ(o.optProcessOptions(OPT_STORE_SYS_FILE, copy.data(), SRC_FILE, e, 1), 0);
    delete_optError(e);
  });
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> none;
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true), 0);
  sleep(1);
  ASSERT_EQ(mkdir((root + "/skip/deep").c_str(), 0755), 0);
  writeFile(root + "/skip/deep/new", "excluded too\n");
  writeFile(root + "/skip/new", "excluded as well\n");
  writeFile(root + "/a.txt", "alpha changed, and longer\n");
  ChangeLog cl(root, dir.path() + "/logs");
  ASSERT_EQ(cl.opened, 0);
  SnapdiffDB& log = cl.db;
  const std::string& base = cl.base;
  logChanges(log, base,
             {{"/a.txt", SNAPDIFF_MODIFY, SNAPDIFF_FILE},
              {"/d1", SNAPDIFF_CREATE, SNAPDIFF_DIR},  // as a renamed-in tree would come
              {"/skip/deep", SNAPDIFF_CREATE, SNAPDIFF_DIR},
              {"/skip/new", SNAPDIFF_CREATE, SNAPDIFF_FILE}});
  TEST_SNAPDIFF_NOINCR.on = 1;
  fe.NextRun();
  const int rc = Run(fe, backType_SnapDiff, &none, "", 2, true, [&](backupSpec& req) { req.changeLogDb = &log; });
  TEST_SNAPDIFF_NOINCR.on = 0;
  ASSERT_EQ(rc, 0) << fe.node().Log();
  EXPECT_EQ(failedOf(fe.out()), (std::map<std::string, int>{}));
  ASSERT_EQ(log.SnapdiffDBClose(0), 0);
  (void)fe.Inventory();
  std::map<std::string, int> all = versionsBelow(fe, base, false);
  EXPECT_EQ(all.count("skip"), 0u);
  EXPECT_EQ(all.count("skip/old"), 0u);
  EXPECT_EQ(all.count("skip/deep"), 0u);
  EXPECT_EQ(all.count("skip/deep/new"), 0u);
  EXPECT_EQ(all.count("skip/new"), 0u);
  for (const char* twice : {"a.txt", "d1", "d1/f1", "d1/sub", "d1/sub/f2"}) EXPECT_EQ(all[twice], 2) << twice;
  for (const char* once : {"a2.txt", "d2", "d2/f3", "big.bin"}) EXPECT_EQ(all[once], 1) << once;
}

// A request without a change log asks for a full incremental and sends nothing; one
// whose snapshot preparation failed is reported failed (-1) and sends nothing.
TEST_F(Scan, ASnapshotDifferenceRequestWithoutALogOrAfterAFailedSnapshotSendsNothing) {
  baInstallScanFuncs(&baBuiltinScanFuncs);
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> none;
  ASSERT_EQ(Run(fe, backType_Incremental, &none, "", 2, true), 0);
  sleep(1);
  writeFile(root + "/a.txt", "alpha changed, and longer\n");
  fe.NextRun();
  ASSERT_EQ(Run(fe, backType_SnapDiff, &none, "", 2, true, [](backupSpec& req) { req.snapDiffReason = 691; }), 0);
  EXPECT_EQ(failedOf(fe.out()), (std::map<std::string, int>{}));
  fe.NextRun();
  ChangeLog cl(root, dir.path() + "/logs");
  ASSERT_EQ(cl.opened, 0);
  SnapdiffDB& log = cl.db;
  const std::string& base = cl.base;
  logChanges(log, base, {{"/a.txt", SNAPDIFF_MODIFY, SNAPDIFF_FILE}});
  ASSERT_EQ(Run(fe, backType_SnapDiff, &none, "", 2, true,
                [&](backupSpec& req) {
                  req.changeLogDb = &log;
                  req.snapshotPreRc = 6129;
                }),
            0);
  const std::map<std::string, int> failed = failedOf(fe.out());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed.begin()->second, -1);
  ASSERT_EQ(log.SnapdiffDBClose(0), 0);
  (void)fe.Inventory();
  EXPECT_EQ(versionsBelow(fe, base, false)["a.txt"], 1);
}

// What a failed snapshot-difference run reports, by code: its message, the request's
// error-message id and one failure with -1 for the request's object.
struct SnapErrSeen {
  std::vector<std::pair<int, int>> calls;  // callback code, object code
};
int snapErrCallback(int code, TxnBlock* b, void* data) {
  static_cast<SnapErrSeen*>(data)->calls.emplace_back(code, b ? b->objRc : 0);
  return RC_CONTINUE;
}

TEST(SnapDiffError, EachCodeShowsItsMessageAndOneFailure) {
  struct Case {
    const char* what;
    int rc;
    unsigned msg;
    const char* presetId;
  };
  const Case cases[] = {
      {"nothing for 0", 0, 0, nullptr},
      {"the difference interface failed", 651, 2860, nullptr},
      {"the file server cannot give the difference", 698, 2325, nullptr},
      {"the difference is not available", 6129, 1790, nullptr},
      {"any other code", 104, 2832, nullptr},
      {"a code of the change-log check", 691, 2832, nullptr},
      {"an identifier already recorded stays", 651, 2860, "Own_Id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rc != 0) {
      EXPECT_EQ(baSnapDiffErrorMsg(c.rc), c.msg);
    }
    SnapErrSeen seen;
    backupPrivObject_t obj{};
    obj.statusCallback = snapErrCallback;
    obj.callbackData = &seen;
    backupSpec req{};
    req.fileSpec = fmNewFileSpec("/vol/fs1", "/a", "/b");
    ASSERT_NE(req.fileSpec, nullptr);
    if (c.presetId) {
      ASSERT_EQ(baSetErrMsgId(&req, c.presetId), 0);
    }
    BaHandleSnapDiffError(&obj, &req, c.rc);
    if (c.rc == 0) {
      EXPECT_TRUE(seen.calls.empty());
      EXPECT_EQ(req.errorMsgId, nullptr);
    } else {
      EXPECT_EQ(seen.calls, (std::vector<std::pair<int, int>>{{BA_CB_FAILED, -1}}));
      ASSERT_NE(req.errorMsgId, nullptr);
      EXPECT_STREQ(req.errorMsgId, c.presetId ? c.presetId : "SnapDiff_Operation_Failed");
    }
    baFreeSpecBuffersImpl(&req);
    fmDeleteFileSpec(req.fileSpec);
  }
}

// What a snapshot-difference request shows before it runs, by its volume (a NAS file
// server's or not) and whether it has a change log: the texts in order, nothing else.
TEST(SnapDiffStart, EachKindOfRequestShowsItsMessages) {
  standintest::LoadCatalogueOnce();  // before the dates are formatted
  snapDiffFiler_t filer{};
  filer.serverName = "fs1.example";
  filer.volumeName = "/vol/v1";
  filer.userName = "backup";
  filer.baseTime = {{0x07, 0xEA}, 12, 21, 10, 11, 12};
  filer.diffTime = {{0x07, 0xEA}, 12, 22, 23, 58, 59};
  char baseText[DATE_TIME_TEXT_SIZE], diffText[DATE_TIME_TEXT_SIZE];
  const std::string base = dateNfDateToString(&filer.baseTime, baseText);
  const std::string diff = dateNfDateToString(&filer.diffTime, diffText);
  const std::string full = "A full incremental backup of file space /vol/fs1 is needed.";
  const std::string fromLog = "File space /vol/fs1 is backed up from its snapshot-difference change log.";
  const std::string fromDiff = "Volume /vol/v1 is backed up from the difference between its base and its difference snapshot.";
  const std::string baseAt = "The base snapshot was taken at " + base + ".";
  const std::string diffAt = "The difference snapshot was taken at " + diff + ".";
  struct Case {
    const char* what;
    bool nas, vfiler, https, log;
    int reason;
    const char* baseGiven;
    const char* diffGiven;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"not a NAS volume, no log", false, false, false, false, 0, nullptr, nullptr, {full}},
      {"not a NAS volume, the log was reset", false, false, false, false, RC_SNAPDIFF_RESET, nullptr, nullptr,
       {"The change log of file space /vol/fs1 is reset: a full incremental backup is needed.", full}},
      {"not a NAS volume, the log is of another version", false, false, false, false, RC_SNAPDIFF_DOWNLEVEL, nullptr,
       nullptr, {"The change log of file space /vol/fs1 is of another version: a full incremental backup is needed.", full}},
      {"not a NAS volume, with a log", false, false, false, true, 0, nullptr, nullptr, {fromLog}},
      {"a file server over HTTP, no log", true, false, false, false, 0, nullptr, nullptr,
       {"Filer fs1.example, volume /vol/v1, is reached over HTTP as user backup.", full, baseAt}},
      {"a virtual file server over HTTPS, no log, the base named by the user", true, true, true, false,
       RC_SNAPDIFF_RESET, "base.snap", "diff.snap",
       {"The change log of file space /vol/fs1 is reset: a full incremental backup is needed.",
        "vFiler fs1.example, volume /vol/v1, is reached over HTTPS as user backup.", full,
        "The base snapshot base.snap was named by the user.", baseAt}},
      {"a file server over HTTPS, with a log", true, false, true, true, 0, "base.snap", nullptr,
       {fromLog, "Filer fs1.example, volume /vol/v1, is reached over HTTPS as user backup.", fromDiff, baseAt, diffAt}},
      {"a virtual file server, with a log, the difference named by the user", true, true, false, true, 0, nullptr,
       "diff.snap",
       {fromLog, "vFiler fs1.example, volume /vol/v1, is reached over HTTP as user backup.", fromDiff,
        "The difference snapshot diff.snap was named by the user.", baseAt, diffAt}},
  };
  SnapdiffDB notOpened{1100, SNAPDIFF_RECORD_SIZE};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    filer.isVFiler = c.vfiler;
    filer.useHttps = c.https;
    filer.baseSnapshotGiven = c.baseGiven;
    filer.diffSnapshotGiven = c.diffGiven;
    backupSpec req{};
    req.fileSpec = fmNewFileSpec("/vol/fs1", "/a", "/b");
    ASSERT_NE(req.fileSpec, nullptr);
    req.snapDiffFiler = c.nas ? &filer : nullptr;
    req.changeLogDb = c.log ? &notOpened : nullptr;
    req.snapDiffReason = c.reason;
    baSnapDiffMsg msgs[BA_SNAPDIFF_START_MSGS];
    baSnapDiffTimes times;
    const int n = baSnapDiffStartMsgs(&req, msgs, &times);
    ASSERT_EQ(static_cast<size_t>(n), c.shown.size());
    for (int i = 0; i < n; ++i) {
      const baSnapDiffMsg& m = msgs[i];
      char* text = nullptr;
      if (m.nargs == 5) nlsprintf(&text, m.msg, m.args[0], m.args[1], m.args[2], m.args[3], m.args[4]);
      else nlsprintf(&text, m.msg, m.args[0]);
      ASSERT_NE(text, nullptr) << m.msg;
      EXPECT_NE(std::string(text).find(c.shown[i]), std::string::npos) << "message " << i << ": " << text;
      zorFree(text, __FILE__, __LINE__);
    }
    fmDeleteFileSpec(req.fileSpec);
  }
}

// A request of a backup controller hands its identifier to the controller's status.
TEST(SnapDiffError, TheControllersStatusTakesTheIdentifier) {
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  ASSERT_EQ(fe.Init(1), 0);
  SnapErrSeen seen;
  backupPrivObject_t obj{};
  obj.statusCallback = snapErrCallback;
  obj.callbackData = &seen;
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/vol/fs1", "/a", "/b");
  req.controller = &fe.ctl();
  BaHandleSnapDiffError(&obj, &req, 651);
  EXPECT_EQ(req.errorMsgId, nullptr);
  ZccTaskStatus* t = fe.ctl().bacGetTaskObject();
  ASSERT_TRUE(t && t->statusBlock);
  ASSERT_NE(t->statusBlock->ccGetErrMsgId(), nullptr);
  EXPECT_STREQ(t->statusBlock->ccGetErrMsgId(), "SnapDiff_Operation_Failed");
  fmDeleteFileSpec(req.fileSpec);
  EXPECT_EQ(fe.Wait(), 0);
}

// ---- The journal-based incremental ----------------------------------------------

// The tree as a file space of its own (a virtual mount point), watched by the stand-in
// journal daemon; the server offers journal-based backup.
class JournalScan : public Scan {
 protected:
  void SetUp() override {
    Scan::SetUp();
    jdir = dir.path() + "/jnl";
    ASSERT_EQ(mkdir(jdir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    const char* vmps[] = {root.c_str(), nullptr};
    ASSERT_EQ(psMntSetOptions(nullptr, vmps, 0), 0);
    fsName = root;
    std::ofstream(jdir + "/j.conf") << "signon_pipe " << jdir << "/signon.pipe\nsession_dir " << jdir
                                    << "/sessions\nwatch " << root << "\ncommand_file " << jdir
                                    << "/commands\nnotify_log " << jdir << "/notify.log\n";
    ASSERT_TRUE(daemon.Start(JOURNAL_STANDIN_BIN, jdir + "/j.conf", jdir + "/daemon.log"));
  }
  void TearDown() override {
    psSetJournalSupportedForTest(0);
    jnlSetPipeFolder(nullptr);
    if (borrowed) optionsP = nullptr;
    else if (optionsP) optionsP->journalPipe[0] = '\0';
    daemon.Stop();
    psMntSetOptions(nullptr, nullptr, 0);
    Scan::TearDown();
  }
  // A front end whose node excludes root/excl.
  std::unique_ptr<FrontEnd> Front(const std::function<void(clientOptions&)>& tune = {}) {
    const std::string excl = root + "/excl";
    auto fe = std::make_unique<FrontEnd>("add_funcbits 16 21\n", [excl, tune](clientOptions& o) {
      EXPECT_EQ(AddExcludeDir(&o, excl.c_str(), IE_SRC_SYSFILE), 0);
      if (tune) tune(o);
    });
    // The journal client finds the daemon's sign-on pipe in the process's options.
    if (!optionsP) {
      optionsP = &fe->node().opts;
      borrowed = true;
    }
    snprintf(optionsP->journalPipe, sizeof optionsP->journalPipe, "%s/signon.pipe", jdir.c_str());
    jnlSetPipeFolder((jdir + "/pipes").c_str());
    psSetJournalSupportedForTest(1);
    return fe;
  }
  // An incremental of the whole file space (journaled unless walk).
  int Incr(FrontEnd& fe, std::vector<std::string>* items, bool walk = false) {
    // As for a new command: the server's file spaces as they are now.
    delete_CorrSTable(st);
    delete_CorrCTable(ct);
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ct = new_CorrCTable();
    return Run(fe, backType_Incremental, items, "", 2, true, [walk](backupSpec& r) {
      r.isEntireFilespace = 1;
      if (walk) r.journaled = 0;
    });
  }
  std::string notes() { return testReadFile(jdir + "/notify.log"); }
  // The notifications since the last call, once they hold every line of wanted (the
  // daemon logs a notification some time after the client sent it: notifications have
  // no answer, and they come over more than one session).
  std::string newNotes(const std::vector<std::string>& wanted = {}) {
    testWaitFor([&] {
      const std::string all = notes();
      const size_t from = std::min(seenNotes, all.size());
      for (const std::string& w : wanted)
        if (all.find(w, from) == std::string::npos) return false;
      return true;
    });
    const std::string all = notes();
    std::string fresh = all.substr(std::min(seenNotes, all.size()));
    seenNotes = all.size();
    return fresh;
  }
  // Waits until the daemon's journal of the tree holds n changes.
  void WaitForChanges(size_t n) {
    const long seen = journaltest::WaitForJournalChanges(root, n);
    ASSERT_GE(seen, 0);
    EXPECT_GE(static_cast<size_t>(seen), n) << testReadFile(jdir + "/daemon.log");
  }
  std::string jdir;
  journaltest::JournalStandin daemon;
  bool borrowed = false;  // optionsP is the front end's node options
  size_t seenNotes = 0;
};

// Backup objects made with an answer channel of their own beside the daemon's.
std::atomic<int> gInbound{0};
backupPrivObject_t* inboundNewBackupObj(Sess_o* sess, baStatusCallback_t cb, void* data, Comm_p* jnl,
                                        Comm_p* inbound) {
  if (jnl && inbound) ++gInbound;
  return baBuiltinScanFuncs.newBackupObj(sess, cb, data, jnl, inbound);
}

// Each producer of a journal-based backup opens its own channel for the daemon's
// answers and gives it up when it ends.
TEST_F(JournalScan, EachProducerOpensItsOwnAnswerChannelAndGivesItUp) {
  static const baScanFuncs_t table = [] {
    baScanFuncs_t f = recordingTable();
    f.newBackupObj = inboundNewBackupObj;
    return f;
  }();
  baInstallScanFuncs(&table);
  writeFile(root + "/a", "a\n");
  auto fe = Front();
  ASSERT_TRUE(fe->ok()) << fe->node().Log();
  gInbound = 0;
  std::vector<std::string> items;
  ASSERT_EQ(Incr(*fe, &items), 0) << failuresText(fe->out());
  EXPECT_GE(gInbound.load(), 1);
  // The producers have ended with the run.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(jdir + "/pipes", ec))
    EXPECT_EQ(e.path().filename().string().find("jnlResponse"), std::string::npos) << e.path();
}

// A full incremental while the daemon watches, then changes: the journal pass backs up,
// expires and renames exactly what changed, a walk afterwards finds nothing left to do,
// and the daemon heard of every committed object and of each finished backup.
TEST_F(JournalScan, TheJournalPassSendsExactlyWhatChanged) {
  baInstallScanFuncs(&recordingTable());
  for (const char* d : {"/tree", "/tree/sub", "/ren", "/excl", "/keepdir"}) ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
  for (const char* f : {"/m1", "/m2", "/m3", "/gone", "/perm", "/keep", "/tree/t1", "/tree/sub/t2", "/ren/r1",
                        "/ren/r2", "/excl/e1", "/keepdir/k1"})
    writeFile(root + f, std::string("data of ") + f + "\n");
  auto fe = Front();
  ASSERT_TRUE(fe->ok()) << fe->node().Log();
  std::vector<std::string> run1;
  ASSERT_EQ(Incr(*fe, &run1), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run1, TXN_ITEM_FILE), (std::set<std::string>{"m1", "m2", "m3", "gone", "perm", "keep", "tree/t1",
                                                                "tree/sub/t2", "ren/r1", "ren/r2", "keepdir/k1"}));
  // The journal was not valid yet: the daemon was told, and the end of the backup made it valid.
  std::string n1 = newNotes({"StartingBackup", "FullIncr 2 " + root + "\n"});
  EXPECT_NE(n1.find("StartingBackup"), std::string::npos) << n1 << testReadFile(jdir + "/daemon.log");
  EXPECT_NE(n1.find("FullIncr 2 " + root + "\n"), std::string::npos) << n1;

  sleep(1);
  for (const char* f : {"/m1", "/m2", "/m3"}) writeFile(root + f, std::string("changed ") + f + "\n");
  const int64_t beforeRemoval = time(nullptr);
  ASSERT_EQ(sh("rm -rf '" + root + "/gone' '" + root + "/tree'"), 0);
  ASSERT_EQ(chmod((root + "/perm").c_str(), 0600), 0);
  // A change journalled under the old name, which is gone once the folder is renamed.
  writeFile(root + "/ren/r1", "changed r1\n");
  ASSERT_EQ(rename((root + "/ren").c_str(), (root + "/ren2").c_str()), 0);
  writeFile(root + "/excl/e1", "changed e1\n");
  // m1-m3, gone, tree, t1, sub, t2, perm, ren/r1, ren, ren2, excl/e1
  WaitForChanges(13);

  fe->NextRun();
  std::vector<std::string> run2;
  ASSERT_EQ(Incr(*fe, &run2), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run2, TXN_ITEM_FILE), (std::set<std::string>{"m1", "m2", "m3", "ren2/r1", "ren2/r2"}));
  EXPECT_EQ(ofKind(run2, TXN_ITEM_DIR), (std::set<std::string>{"ren2"}));
  // The object whose mode alone changed goes as an attribute update.
  EXPECT_EQ(ofKind(run2, TXN_ITEM_ATTRIB_ONLY), (std::set<std::string>{"perm"}));
  {
    // Only the object whose mode alone changed comes from an attribute-change entry.
    std::lock_guard<std::mutex> g(Rec().lock);
    EXPECT_EQ(Rec().attribOnly, (std::set<std::string>{"perm"}));
  }
  EXPECT_EQ(ofKind(run2, TXN_ITEM_EXPIRE),
            (std::set<std::string>{"gone", "tree", "tree/t1", "tree/sub", "tree/sub/t2", "ren", "ren/r1", "ren/r2"}));
  {
    // A deletion the journal saw goes with the time of its journal entry.
    std::lock_guard<std::mutex> g(Rec().lock);
    EXPECT_GE(Rec().expiredTimes["gone"], beforeRemoval - 1);
    EXPECT_LE(Rec().expiredTimes["gone"], static_cast<int64_t>(time(nullptr)) + 1);
  }
  for (const std::string& i : run2) EXPECT_EQ(i.find("excl"), std::string::npos) << i;
  const std::vector<std::string> left = {"/m1", "/m2", "/m3", "/perm", "/ren2/r1", "/gone", "/tree/t1"};
  std::vector<std::string> wanted = {"DelEntry 1 " + root + "/excl/e1\n", "DelEntry 1 " + root + "/ren/r1\n",
                                     "FullIncr 2 " + root + "\n"};
  for (const std::string& f : left) wanted.push_back(" " + root + f + "\n");
  const std::string n2 = newNotes(wanted);
  // Every committed object left the journal; so did the excluded entry and the entry of
  // the object gone since it was journalled.
  for (const std::string& f : left)
    EXPECT_NE(n2.find(" " + root + f + "\n"), std::string::npos) << f << "\n" << n2;
  EXPECT_NE(n2.find("DelEntry 1 " + root + "/excl/e1\n"), std::string::npos) << n2;
  EXPECT_NE(n2.find("DelEntry 1 " + root + "/ren/r1\n"), std::string::npos) << n2;
  EXPECT_NE(n2.find("FullIncr 2 " + root + "\n"), std::string::npos) << n2;

  // A full walk of the same history has nothing left to send.
  fe->NextRun();
  std::vector<std::string> run3;
  ASSERT_EQ(Incr(*fe, &run3, true), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run3, TXN_ITEM_FILE), std::set<std::string>{});
  EXPECT_EQ(ofKind(run3, TXN_ITEM_EXPIRE), std::set<std::string>{});
}

// A failing journal query ends the pass before any object is read: nothing is sent and
// the change is still there for the next backup, which the journal then carries.
TEST_F(JournalScan, AFailedQuerySendsNothingAndTheChangeWaits) {
  baInstallScanFuncs(&recordingTable());
  writeFile(root + "/a", "a\n");
  auto fe = Front();
  ASSERT_TRUE(fe->ok()) << fe->node().Log();
  std::vector<std::string> run;
  ASSERT_EQ(Incr(*fe, &run), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run, TXN_ITEM_FILE), std::set<std::string>{"a"});
  sleep(1);
  writeFile(root + "/a", "a changed\n");
  WaitForChanges(1);
  std::ofstream(jdir + "/commands") << "query_fail *\n";
  fe->NextRun();
  (void)Incr(*fe, &run);
  EXPECT_EQ(run, std::vector<std::string>{});
  std::ofstream(jdir + "/commands", std::ios::trunc) << "";
  fe->NextRun();
  ASSERT_EQ(Incr(*fe, &run), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run, TXN_ITEM_FILE), std::set<std::string>{"a"});
}

// The journal pass holds the directory scan's path limit (1,024 bytes) on the folder, as
// the walk does: a changed file whose long name takes its full name past the limit in a
// folder within it is sent, and a new file in a folder past the limit is reported failed
// by its name as too long, instead of each being dropped with a server event only.
TEST_F(JournalScan, APassReportsAChangeInAFolderTooDeepToScanAndSendsOneBesideIt) {
  baInstallScanFuncs(&recordingTable());
  std::string shallow;  // the deepest folder within the limit by a name of 100 bytes
  while ((root + shallow + "/" + std::string(100, 'd')).size() <= 1024) {
    shallow += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir((root + shallow).c_str(), 0755), 0);
  }
  const std::string longName = shallow + "/" + std::string(150, 'f');
  writeFile(root + longName, "long name\n");
  auto fe = Front();
  ASSERT_TRUE(fe->ok()) << fe->node().Log();
  std::vector<std::string> run1;
  ASSERT_EQ(Incr(*fe, &run1), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run1, TXN_ITEM_FILE), std::set<std::string>{longName.substr(1)});

  sleep(1);
  writeFile(root + longName, "long name, changed\n");
  const std::string deep = shallow + "/" + std::string(100, 'e');
  ASSERT_EQ(mkdir((root + deep).c_str(), 0755), 0);
  writeFile(root + deep + "/g", "deep\n");
  // The long name, the deep folder and its file.
  WaitForChanges(3);

  fe->NextRun();
  std::vector<std::string> run2;
  (void)Incr(*fe, &run2);
  EXPECT_EQ(ofKind(run2, TXN_ITEM_FILE), std::set<std::string>{longName.substr(1)}) << failuresText(fe->out());
  EXPECT_EQ(ofKind(run2, TXN_ITEM_DIR), std::set<std::string>{deep.substr(1)});
  const std::map<std::string, int> failed = failedOf(fe->out());
  EXPECT_EQ(failed, (std::map<std::string, int>{{root + deep + "/g", 119}})) << failuresText(fe->out());
}

// With INCRTHRESHOLD reached, the directories the daemon reports due for expiry are backed
// up by requests of their own after the journal pass; one that is gone is dropped from
// the daemon's list, and one backed up leaves it once its request has ended.
TEST_F(JournalScan, DueDirectoriesAreBackedUpOnceTheThresholdIsReached) {
  baInstallScanFuncs(&recordingTable());
  ASSERT_EQ(mkdir((root + "/due").c_str(), 0755), 0);
  writeFile(root + "/due/f", "f\n");
  writeFile(root + "/a", "a\n");
  auto fe = Front([](clientOptions& o) { o.incrThreshold = 1; });
  ASSERT_TRUE(fe->ok()) << fe->node().Log();
  std::vector<std::string> run;
  ASSERT_EQ(Incr(*fe, &run), 0) << fe->node().Log();
  (void)newNotes({"FullIncr 2 " + root + "\n"});
  Comm_p* jnl = jnlSignon();
  ASSERT_NE(jnl, nullptr);
  ASSERT_EQ(jnlNotify(jnl, "", "", (root + "/due/").c_str(), 0, 2, JF_ADD_EXPIRE_DIR, 0, 0), 0);
  ASSERT_EQ(jnlNotify(jnl, "", "", (root + "/vanished/").c_str(), 0, 2, JF_ADD_EXPIRE_DIR, 0, 0), 0);
  EXPECT_EQ(jnlPing(jnl), 1);
  jnlClose(jnl);
  sleep(1);
  writeFile(root + "/a", "a changed\n");
  WaitForChanges(1);
  fe->NextRun();
  ASSERT_EQ(Incr(*fe, &run), 0) << fe->node().Log();
  EXPECT_EQ(ofKind(run, TXN_ITEM_FILE), std::set<std::string>{"a"});
  const std::string n = newNotes({"DelIncNeeded 2 " + root + "/vanished\n", "DelIncNeeded 2 " + root + "/due\n"});
  const size_t vanished = n.find("DelIncNeeded 2 " + root + "/vanished\n");
  EXPECT_NE(vanished, std::string::npos) << n;
  // Dropped while the due directories are listed; the one backed up after its request.
  EXPECT_GT(n.find("DelIncNeeded 2 " + root + "/due\n"), vanished) << n;
}

// The long-name handling the objects of a request carry, by the request's kind and its
// name record's name space: "info renameTo server" of the file a.txt (5, the
// registration's mark for a server without long file-space names, where none is set).
std::string gLongNames;
int longNameSend(txnConsumerObject_t* o, txnSpec_t* t, txnSpec_t* deferred) {
  for (llNode_t* n = t && t->itemList ? t->itemList->head : nullptr; n; n = n->next) {
    const auto* b = static_cast<TxnBlock*>(n->data);
    if (b->objName && b->objName->ll && std::string(b->objName->ll) == "/a.txt") {
      std::lock_guard<std::mutex> g(Rec().lock);
      gLongNames = std::to_string(b->objName->longNameInfo) + " " + std::to_string(b->objName->renameToNameSpace) +
                   " " + std::to_string(b->objName->serverNameSpace);
    }
  }
  return scanSend(o, t, deferred);
}

struct LongNameCase {
  const char* name;
  dsBackType_t kind;
  uint32_t nameSpace;
  const char* carried;  // "info renameTo server"
};

const LongNameCase kLongNames[] = {
    {"SelectiveSpace2", backType_Selective, 2, "3 2 0"},
    {"SelectiveSpace4", backType_Selective, 4, "3 4 0"},
    {"ArchiveSpace2", backType_Archive, 2, "1 2 2"},
    {"ArchiveSpace4", backType_Archive, 4, "1 4 4"},
    {"ByDateSpace2", backType_IncrByDate, 2, "3 2 0"},
    {"ByDateSpace4", backType_IncrByDate, 4, "5 0 0"},
    {"SelectivePlain", backType_Selective, 0, "5 0 0"},
};

class ScanLongNames : public Scan, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(ScanLongNames, TheObjectsCarryTheirKindsLongNameHandling) {
  const LongNameCase& c = GetParam();
  static const baScanFuncs_t table = [] {
    baScanFuncs_t f = scanTable();
    f.send = longNameSend;
    return f;
  }();
  baInstallScanFuncs(&table);
  gLongNames = "none";
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> items;
  ASSERT_EQ(Run(fe, c.kind, &items, "", 2, true, [&](backupSpec& req) { req.fileSpec->nameSpace = c.nameSpace; }),
            0)
      << failuresText(fe.out());
  EXPECT_EQ(failuresText(fe.out()), "");
  std::lock_guard<std::mutex> g(Rec().lock);
  EXPECT_EQ(gLongNames, c.carried);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanLongNames, ::testing::ValuesIn(kLongNames),
                         [](const auto& i) { return std::string(i.param.name); });

// A selective backup of an object type whose collected directory entries the platform
// drops leaves them out of its last transaction; any other type sends them.
TEST_F(Scan, ASelectiveDropsTheDirectoryEntriesThePlatformAsksFor) {
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  for (const int32_t objectType : {1, 0x2000000}) {
    SCOPED_TRACE(objectType);
    std::vector<std::string> items;
    ASSERT_EQ(Run(fe, backType_Selective, &items, "", 2, true, [&](backupSpec& req) { req.objectType = objectType; }),
              0)
        << failuresText(fe.out());
    EXPECT_EQ(ofKind(items, TXN_ITEM_DIR).count("d1"), objectType == 1 ? 1u : 0u);
    EXPECT_EQ(ofKind(items, TXN_ITEM_FILE).count("d1/f1"), 1u);
    fe.NextRun();
  }
}

// A selective whose start directory is not there has nothing to do: the run ends at
// once and sends nothing, not even the directories above it; an incremental of it fails.
TEST_F(Scan, ASelectiveOfAMissingDirectoryEndsTheRunWithNothingSent) {
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  struct Row {
    dsBackType_t kind;
    const char* sub;
    int rc;
    size_t items;
  };
  for (const Row& row : {Row{backType_Selective, "/nothere", 0, 0}, Row{backType_Selective, "/d1/nothere", 0, 0},
                         Row{backType_Incremental, "/nothere", RC_NOT_FOUND, 0}}) {
    SCOPED_TRACE(std::string(row.sub) + " kind " + std::to_string(row.kind));
    std::vector<std::string> items;
    EXPECT_EQ(Run(fe, row.kind, &items, row.sub), row.rc) << failuresText(fe.out());
    EXPECT_EQ(items.size(), row.items) << testing::PrintToString(items);
    fe.NextRun();
  }
  // The tree is still there to be backed up afterwards.
  std::vector<std::string> items;
  ASSERT_EQ(Run(fe, backType_Selective, &items, "/d1"), 0) << failuresText(fe.out());
  EXPECT_EQ(ofKind(items, TXN_ITEM_FILE).count("d1/f1"), 1u);
}

// The old name of a directory the journal saw renamed is expired as one object, its
// last folder moved into the name part, of the policy's default class and of any
// object type (its server version is not looked up).
TEST_F(Scan, TheOldNameOfARenamedDirectoryIsExpiredAsOneObject) {
  MakeTree();
  FrontEnd fe;
  ASSERT_TRUE(fe.ok()) << fe.node().Log();
  std::vector<std::string> run1;
  ASSERT_EQ(Run(fe, backType_Incremental, &run1, "", 2, true), 0) << failuresText(fe.out());
  ASSERT_EQ(rename((root + "/d2").c_str(), (root + "/d2new").c_str()), 0);
  fe.NextRun();
  std::vector<std::string> items;
  ASSERT_EQ(Run(fe, backType_Incremental, &items, "/d2", 2, true, [](backupSpec& r) { r.objectType = 1048576; }), 0)
      << failuresText(fe.out());
  EXPECT_EQ(ofKind(items, TXN_ITEM_EXPIRE).count("d2"), 1u) << testing::PrintToString(items);
  policyObject_t* p = fe.main()->sessGetPolicyObject();
  ASSERT_NE(p, nullptr);
  pmPolicyHdr* hdr = p->psqGetPolHdr(p, 1);
  ASSERT_TRUE(hdr && hdr->defaultMC);
  const std::string mnt = mountOf(root);
  const std::string path = mnt == "/" ? root : root.substr(mnt.size());
  std::lock_guard<std::mutex> g(Rec().lock);
  const std::string expected = path + "|/d2|" + std::to_string(hdr->defaultMC->number) + "|255";
  EXPECT_EQ(std::count(Rec().expired.begin(), Rec().expired.end(), expected), 1)
      << testing::PrintToString(Rec().expired);
}

}  // namespace
}  // namespace enginetest
