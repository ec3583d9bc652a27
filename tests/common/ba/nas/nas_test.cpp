// The NAS operation object, its queries, lists, domain iterator, sign-on, delete and
// table-of-contents load, against the contract NAS plug-in and the stand-in server whose
// remote operations the plug-in hands out.
#include "common/ba/plugin/nas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/status/restcbrec.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txncons.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/unx/psproc.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "tests/common/remoteop_util.h"
#include "tests/common/standin_node.h"

namespace {

// Start puts these lines ahead of a test's own. The server in the missing-capability test is
// started without them.
const char kConf[] = "add_funcbits = 22 37\nremote_bytes = 3000\nremote_polls = 3\n";

// A file that cannot be opened gives an empty vector, so a log that was not written yet reads as
// no lines.
std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

// The file's order is kept, so index 0 is the oldest matching line and back() the newest. Prefixes
// carry a trailing blank to keep longer words apart.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// A list of answers built by hand: option values or file-space names.
LinkedList_t* HandList(const std::vector<std::string>& texts, bool options) {
  // The elements come from ZORCALLOC and the list gets a destructor for them, so a test deletes
  // the list and not its elements.
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  for (const auto& t : texts) {
    auto* d = static_cast<nasListData*>(ZORCALLOC(1, sizeof(nasListData)));
    // One of the two fields is filled and the other stays empty from the zeroed allocation, so a
    // search of the wrong field finds nothing.
    snprintf(options ? d->resp.optionValue : d->resp.fsName, PI_NAS_FS, "%s", t.c_str());
    l->llInsertAtBottom(l, d);
  }
  return l;
}

struct Call {
  int code;
  int objRc;
};

// Serves as the callback data of both BackupCb and RestoreCb. It copies what it hears, so a test
// can check it after the callback's records are gone.
struct Recorder {
  std::vector<Call> backup;
  std::vector<std::pair<int, int>> restore;  // kind, code
  std::vector<double> seconds;
  std::vector<uint64_t> amounts;  // of the restore callbacks, in order
  std::string remoteToken;
  std::string remoteNode, remoteAdmin;  // as the status output shows them
  std::string remoteSource, remoteDest;  // the operation's objects, fs + path + name
  // Returned from each callback; a test changes it to see how a refusal is passed on.
  int answer = RC_CONTINUE;
  TxnBlock block = {};
};

int BackupCb(int code, TxnBlock* b, void* data) {
  auto* r = static_cast<Recorder*>(data);
  if (code == BA_CB_REMOTE_OPERATION && b) {
    // For this code the second argument is a remote operation record, not a transaction block, so
    // it has to be cast before it is read.
    auto* op = reinterpret_cast<RemoteOpRecord*>(b);
    // The token may fill its 32 bytes without a terminator, hence the bounded length.
    r->remoteToken = std::string(reinterpret_cast<char*>(op->id), strnlen(reinterpret_cast<char*>(op->id), 32));
    r->remoteNode = op->text ? op->text : "";
    r->remoteAdmin = op->name ? op->name : "";
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    r->remoteSource = text(op->srcFs) + text(op->srcHl) + text(op->srcLl);
    r->remoteDest = text(op->destFs) + text(op->destHl) + text(op->destLl);
  }
    // Only these codes carry the transaction block; the others their own records.
  const bool block =
      code == BA_CB_START || code == BA_CB_COMMITTED || code == BA_CB_FAILED || code == BA_CB_CHECK_ABORT;
  // The return code is read only when the argument really is a transaction block; for other codes
  // 0 is recorded, which says nothing about success.
  r->backup.push_back({code, block && b ? b->objRc : 0});
  return r->answer;
}

// The entries of restore and amounts run in parallel, one per call. Seconds are kept for progress
// (kind 10) alone, so that vector is shorter and its indexes do not line up with the others.
int RestoreCb(int kind, rCallBackData*, void* data, int code, uint64_t amount, double seconds, int) {
  auto* r = static_cast<Recorder*>(data);
  r->restore.emplace_back(kind, code);
  r->amounts.push_back(amount);
  if (kind == 10) r->seconds.push_back(seconds);
  return r->answer;
}

bool HasCode(const std::vector<Call>& calls, int code, int objRc) {
  for (const Call& c : calls)
    if (c.code == code && c.objRc == objRc) return true;
  return false;
}

// Each test gets its own server, session, plug-in directory and control file. The control file
// tells the plug-in what to answer, and the plug-in's log shows what it was asked.
class Nas : public ::testing::Test {
 protected:
  // The ASSERTs here leave this helper and not the test, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Start(const std::string& extra = "", bool plugin = true) {
    standintest::LoadCatalogueOnce();
    standintest::InstallSessionLayer();
    ASSERT_TRUE(node_.Start(std::string(kConf) + extra, STANDIN_BIN));
    sess_ = node_.SignOn();
    ASSERT_NE(sess_, nullptr);
    sess_->sessSetString(SESS_ATTR_LOGIN_NODE, "NODE1");
    dir_ = node_.path() + "/plugins";
    std::filesystem::create_directory(dir_);
    // The mode is set explicitly so that it does not depend on the umask of the test run.
    chmod(dir_.c_str(), 0755);
    // Without the copy the directory exists but is empty, which is how the missing plug-in is
    // tested.
    if (plugin) {
      std::filesystem::copy_file(ZOR_NAS_PLUGIN, dir_ + "/libPiNasContract");
      chmod((dir_ + "/libPiNasContract").c_str(), 0755);
    }
    control_ = node_.path() + "/nas.control";
    // The variable carries the control file's path to the plug-in, and both it and the directory
    // are set before the plug-in table is built from them.
    setenv("ZOR_NAS_CONTRACT", control_.c_str(), 1);
    psSetPluginDir(dir_.c_str());
    piInitGlobalPluginTable(nullptr);
    // Leaves an empty control file, so the plug-in starts without instructions.
    Control("");
  }
  void TearDown() override {
    // The object goes first, while its session and the plug-in are still there. It is null when a
    // test made none or handed it over.
    if (obj_) {
      nasClose(obj_);
      delete_NasObject(obj_);
    }
    if (sess_) sess_->sessClose();
    piGlobalTerminate();
    // The plug-in directory and the environment variable belong to the whole process and would
    // otherwise reach the next test.
    psSetPluginDir(nullptr);
    unsetenv("ZOR_NAS_CONTRACT");
  }
  // A fresh server (with extra configuration), session, plug-in and control file.
  void Restart(const std::string& extra) {
    // In a loop's first pass there is no session yet and nothing to take down, so it goes straight
    // to Start.
    if (sess_) {
      if (obj_) delete_NasObject(obj_);
      // Cleared at once, so that TearDown does not delete the object a second time if the new
      // Start fails.
      obj_ = nullptr;
      sess_->sessClose();
      sess_.reset();
      piGlobalTerminate();
      node_.stop();
      // Start creates this directory and copies the plug-in into it again, and copy_file throws
      // when its target exists.
      std::filesystem::remove_all(dir_);
      // Tests read log lines by index, so lines of the previous pass would be taken for those of
      // the new one.
      std::filesystem::remove(control_ + ".log");
      std::filesystem::remove(control_ + ".used");
    }
    Start(extra);
  }
  // Replaces the whole text, including lines added by Remote, so Control has to come before
  // Remote. The stream is a temporary that closes at the end of the statement, which puts the text
  // in the file before the next call.
  void Control(const std::string& text) { std::ofstream(control_) << text; }
  void AddControl(const std::string& text) { std::ofstream(control_, std::ios::app) << text; }
  std::vector<std::string> Log() { return LinesOf(control_ + ".log"); }
  void Open() {
    // Starts at -1, so the check for 0 also proves that the constructor wrote the code.
    int rc = -1;
    // Stored in the member before the checks, so TearDown cleans up when one of them fails.
    obj_ = new_NasObject(sess_.get(), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(obj_, nullptr);
    ASSERT_EQ(nasOpen(obj_), 0);
  }
  // A backup the stand-in runs, handed out by the plug-in's next send or restore.
  void Remote() {
    // The backup is defined through the signed-on session, so Start has to come first. One
    // definition serves one send or restore; a test with two sends calls this twice.
    std::string token = standintest::DefineRemoteBackup(sess_.get());
    ASSERT_FALSE(token.empty());
    AddControl("remote 1 " + token + " 3000\n");
  }
  // Wires the object for a backup but starts nothing. It writes through obj_, so Open must come
  // first, and the recorder has to stay alive as long as callbacks can arrive.
  void Backup(Recorder* r, int imageType = 1) {
    txn_.imageType = imageType;
    obj_->txnObject = &txn_;
    obj_->txnBlock = &r->block;
    nasSetCallback(obj_, BackupCb);
    nasSetCBData(obj_, r);
  }

  // Declared first and so destroyed last: the session is gone before its server.
  standintest::StandinNode node_{"nasobj"};
  std::unique_ptr<SessionObject> sess_;
  std::string dir_, control_;
  nasObject_t* obj_ = nullptr;
  // The object holds a pointer to this record, which as a member outlives the test body and
  // TearDown.
  nasTxnObject_t txn_ = {};
};

TEST(NasOptions, OnlyNamedValuesPass) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    const char* want;
  } rows[] = {
      {"no arguments", {"zorc"}, "-IGNOREFAIL=YES  -TAPEPROMPT=NO"},
      {"a value is kept", {"zorc", "-mode=full"}, "-IGNOREFAIL=YES  -mode=full -TAPEPROMPT=NO"},
      {"without a minus or an equals sign left out", {"zorc", "mode=full", "-quiet", "-toc=yes"},
       "-IGNOREFAIL=YES  -toc=yes -TAPEPROMPT=NO"},
      {"password keywords like any other", {"zorc", "-password=s1", "-mailpw=s2", "-VMCPASSWORD=s3", "-pwx=ok"},
       "-IGNOREFAIL=YES  -password=s1 -mailpw=s2 -VMCPASSWORD=s3 -pwx=ok -TAPEPROMPT=NO"},
      {"quotes as typed", {"zorc", "-desc=\"a b\""}, "-IGNOREFAIL=YES  -desc=\"a b\" -TAPEPROMPT=NO"},
      {"backslashes as typed", {"zorc", "-dir=/c\\d", "-x=\\\\"}, "-IGNOREFAIL=YES  -dir=/c\\d -x=\\\\ -TAPEPROMPT=NO"},
  };
  for (const Row& r : rows) {
    // NAS_OPTIONS_MAX counts characters, so the buffer needs one more byte for the terminator.
    char out[NAS_OPTIONS_MAX + 1];
    std::vector<char*> argv;
    for (const char* a : r.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(nasBuildOptions(static_cast<int>(argv.size()), argv.data(), out), 0) << r.name;
    EXPECT_STREQ(out, r.want) << r.name;
  }
}

TEST(NasOptions, TooLongIsRefusedNeverCut) {
  const size_t fixed = std::strlen("-IGNOREFAIL=YES  -TAPEPROMPT=NO");
  for (size_t extra : {size_t{0}, size_t{1}}) {
    // The 4 stands for "-x=" and the blank that separates the argument. The fixed text has 31
    // characters, so the total is 31 + 3 + 1 + (max - 35) = max, and one more letter goes over the
    // limit.
    std::string arg = "-x=" + std::string(NAS_OPTIONS_MAX - fixed - 4 + extra, 'a');
    char* argv[] = {const_cast<char*>("zorc"), arg.data()};
    char out[NAS_OPTIONS_MAX + 1];
    EXPECT_EQ(nasBuildOptions(2, argv, out), extra ? 109 : 0) << extra;
    if (!extra) {
      EXPECT_EQ(std::strlen(out), size_t{NAS_OPTIONS_MAX});
    }
  }
}

TEST(NasDomain, NodeNamesAreTakenFromTheEndAndOtherNodesSkipped) {
  // Read from the end: NODE1X has no file-system part and is skipped, OTHER/vol2 belongs to
  // another node, node1/vol1 matches regardless of case and gives /vol1, and /vol0 needs no node.
  LinkedList_t* l = HandList({"/vol0", "node1/vol1", "OTHER/vol2", "NODE1X"}, true);
  nasDomainIterator_t it;
  char* none[] = {nullptr};
  ASSERT_EQ(StartNasDomainIterator(&it, 0, ctCLBackup, none, "NODE1", nullptr, l, NAS_SEARCH_OPTION), 0);
  // The start call already delivers the first name in currentName, so it is collected before the
  // loop asks for the next.
  std::vector<std::string> got{it.currentName};
  int rc;
  while ((rc = GetNextNasDomain(&it)) == 0) got.push_back(it.currentName);
  EXPECT_EQ(rc, RC_NO_MORE);
  EXPECT_EQ(got, (std::vector<std::string>{"/vol1", "/vol0"}));
  delete_LinkedList(l);
}

TEST(NasDomain, OperandsYieldInOrderAndAnEmptyOneIs935) {
  char a[] = "/a", e[] = "", c[] = "/c";
  char* ops[] = {a, e, c};
  nasDomainIterator_t it;
  ASSERT_EQ(StartNasDomainIterator(&it, 3, ctCLBackup, ops, "NODE1", ops[0], nullptr, 1), 0);
  EXPECT_STREQ(it.currentName, "/a");
  // The empty operand is reported and clears currentName, but the iteration goes on: the next call
  // delivers /c. A caller must not take this code for the end of the names.
  EXPECT_EQ(GetNextNasDomain(&it), NAS_RC_INVALID_SPEC);
  EXPECT_STREQ(it.currentName, "");
  EXPECT_EQ(GetNextNasDomain(&it), 0);
  EXPECT_STREQ(it.currentName, "/c");
  EXPECT_EQ(GetNextNasDomain(&it), RC_NO_MORE);

  // An empty first operand names no file system: the names come from the list.
  char* first[] = {e, c};
  // With no list to fall back on, the start fails, although a usable operand follows the empty
  // one.
  EXPECT_EQ(StartNasDomainIterator(&it, 2, ctCLBackup, first, "NODE1", first[0], nullptr, 1), -1);
  LinkedList_t* domain = HandList({"NODE1/vol7"}, true);
  EXPECT_EQ(StartNasDomainIterator(&it, 2, ctCLBackup, first, "NODE1", first[0], domain, 1), 0);
  EXPECT_STREQ(it.currentName, "/vol7");
  delete_LinkedList(domain);
  EXPECT_EQ(StartNasDomainIterator(&it, 0, ctCLBackup, nullptr, "NODE1", "", nullptr, 1), -1);
  // A named file system needs neither operands nor a list.
  EXPECT_EQ(StartNasDomainIterator(&it, 0, ctCLBackup, nullptr, "NODE1", "/vol3", nullptr, 1), 0);
  EXPECT_STREQ(it.currentName, "/vol3");
  EXPECT_EQ(StartNasDomainIterator(&it, 0, ctCLBackup, nullptr, "NODE1", nullptr, nullptr, 1), -1);
  // A list without elements counts the same as no list at all.
  LinkedList_t* empty = HandList({}, true);
  EXPECT_EQ(StartNasDomainIterator(&it, 0, ctCLBackup, nullptr, "NODE1", nullptr, empty, 1), -1);
  delete_LinkedList(empty);
}

TEST(NasDomain, SearchAndFileSystemNames) {
  LinkedList_t* l = HandList({"/vol0", "/All-Nas"}, true);
  // The third argument asks for a comparison without regard to case; with 0 the same name is not
  // found.
  EXPECT_EQ(SearchFSInList(l, "/ALL-NAS", 1, NAS_SEARCH_OPTION), 1);
  EXPECT_EQ(SearchFSInList(l, "/ALL-NAS", 0, NAS_SEARCH_OPTION), 0);
  EXPECT_EQ(SearchFSInList(l, "/vol0", 0, NAS_SEARCH_FSNAME), 0) << "the names are option values here";
  EXPECT_EQ(SearchFSInList(l, "", 1, NAS_SEARCH_OPTION), 0);
  delete_LinkedList(l);
  // A value starting with a slash is taken for any node. Otherwise it has to begin with the node's
  // name, in either case, and have a slash later. As the last row shows, characters between the
  // node's name and the slash do not rule it out.
  struct Row {
    const char* value;
    const char* node;
    const char* want;
  } rows[] = {{"/fs", "N", "/fs"},         {"NODE1/fs", "node1", "/fs"}, {"NODE1", "NODE1", nullptr},
              {"NODE2/fs", "NODE1", nullptr}, {"NODE1X/fs", "NODE1", "/fs"}};
  for (const Row& r : rows) {
    const char* got = getNasFSName(r.value, r.node);
    if (!r.want)
      EXPECT_EQ(got, nullptr) << r.value;
    else
      EXPECT_STREQ(got, r.want) << r.value;
  }
  EXPECT_EQ(getNasFSName(nullptr, "N"), nullptr);
}

TEST_F(Nas, MissingPluginIs4004AndServerWithoutNasIs58) {
  ASSERT_NO_FATAL_FAILURE(Start("", false));
  int rc = 0;
  EXPECT_EQ(new_NasObject(sess_.get(), &rc), nullptr);
  EXPECT_EQ(rc, PI_RC_NO_HANDLE);
  sess_->sessClose();
  node_.stop();
  standintest::StandinNode other{"nasold"};
  // No plug-in is installed at this point either, so getting 58 and not 4004 shows that the
  // server's capability is checked before the plug-in is looked for.
  ASSERT_TRUE(other.Start("funcbits = 6 10 15 23 26 29 37\n", STANDIN_BIN));
  auto s = other.SignOn();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(new_NasObject(s.get(), &rc), nullptr);
  EXPECT_EQ(rc, RC_NO_CAPABILITY);
  s->sessClose();
}

TEST_F(Nas, OpenSendsTheNodeTheAdministratorAndTheOptions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Open());
  // The return code pointer may be null; failure then shows only as a null object.
  nasObject_t* second = new_NasObject(sess_.get(), nullptr);
  ASSERT_NE(second, nullptr);
  snprintf(second->adminName, sizeof second->adminName, "ADMIN");
  snprintf(second->adminPassword, sizeof second->adminPassword, "pw1");
  EXPECT_EQ(nasOpen(second), 0);
  // Two open objects on one session get handles of their own.
  EXPECT_NE(second->piHandle, obj_->piHandle);
  delete_NasObject(second);
  auto opens = Starting(Log(), "open ");
  ASSERT_EQ(opens.size(), 2u);
  // Compared up to the options, because these are built from the arguments of the running process
  // and can differ from run to run.
  EXPECT_EQ(opens[0].substr(0, opens[0].find(" options=")), "open node=NODE1 user= password= type=KVTNAS");
  EXPECT_EQ(opens[1].substr(0, opens[1].find(" options=")), "open node=NODE1 user=ADMIN password=pw1 type=KVTNAS");
  EXPECT_NE(opens[0].find(" options=-IGNOREFAIL=YES "), std::string::npos);
  auto inits = Starting(Log(), "init ");
  ASSERT_FALSE(inits.empty());
  // The first 22 characters end after "7.1.", so the rest of the version number may change without
  // breaking the test.
  EXPECT_EQ(inits[0].substr(0, 22), "init version=1 pi=7.1.");
}

TEST_F(Nas, AnOptionsTextTooLongIsRefusedBeforeThePluginHearsOfIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  osSystemInfo_t* sys = dsGetSystemInfo();
  ASSERT_NE(sys, nullptr);
  // The argument vector belongs to the whole process and is saved here to be put back after the
  // call.
  char** savedArgv = sys->argv;
  const int savedArgc = sys->argc;
  // The value alone has NAS_OPTIONS_MAX characters, so the fixed options and the keyword push the
  // text over the limit whatever the exact figure is.
  std::string big = "-description=" + std::string(NAS_OPTIONS_MAX, 'd');
  char* argv[] = {const_cast<char*>("zorc"), big.data(), nullptr};
  sys->argv = argv;
  sys->argc = 2;
  obj_ = new_NasObject(sess_.get(), nullptr);
  ASSERT_NE(obj_, nullptr);
  EXPECT_EQ(nasOpen(obj_), RC_INVALID_PARM);
  sys->argv = savedArgv;
  sys->argc = savedArgc;
  // No open line in the log means that the refusal came from the caller's side and not from the
  // plug-in.
  EXPECT_TRUE(Starting(Log(), "open ").empty());
}

TEST_F(Nas, BackupOfAFileSystemNotOnTheFilerFailsWithoutSend) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The filer knows /vol1 alone, so the request for /vol9 has to fail at the lookup.
  Control("filer /vol1 WAFL 10 100\n");
  ASSERT_NO_FATAL_FAILURE(Open());
  Recorder r;
  Backup(&r);
  fmSetFileSpace(obj_->srcSpec, "/vol9");
  EXPECT_EQ(nasSelective(obj_), NAS_RC_FS_NOT_FOUND);
  EXPECT_TRUE(HasCode(r.backup, BA_CB_FAILED, NAS_RC_FS_NOT_FOUND));
  // The failure carries the request's object record in the sent-bytes field.
  EXPECT_EQ(r.block.bytesSent, reinterpret_cast<uintptr_t>(obj_->txnObject));
  EXPECT_TRUE(Starting(Log(), "send ").empty());
}

TEST_F(Nas, BackupStartsTheRemoteProcessAndReturnsUnfollowed) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Control("filer /vol0 EXT 5 50\nfiler /vol1 WAFL 10 100\n");
  ASSERT_NO_FATAL_FAILURE(Remote());
  // Two backups are sent below and each uses up one remote definition.
  ASSERT_NO_FATAL_FAILURE(Remote());
  ASSERT_NO_FATAL_FAILURE(Open());
  Recorder r;
  Backup(&r, 1);
  fmSetFileSpace(obj_->srcSpec, "/vol1");
  // Both table-of-contents fields reach the plug-in and show up as toc=1/1 in the log.
  obj_->tocMode = 1;
  obj_->tocGiven = 1;
  EXPECT_EQ(nasSelective(obj_), 0);
  ASSERT_FALSE(r.backup.empty());
  // Monitor was left at 0, so handing out the process is the last thing the callback hears and the
  // call returns 0 without waiting for the end.
  EXPECT_EQ(r.backup.back().code, BA_CB_REMOTE_OPERATION);
  EXPECT_FALSE(r.remoteToken.empty());
  // The panel's node line gets the node, its administrator line no file-space name.
  EXPECT_EQ(r.remoteNode, "NODE1");
  EXPECT_EQ(r.remoteAdmin, "");
  // The process names the image it makes as its source; a backup has no destination.
  EXPECT_EQ(r.remoteSource, "/vol1/NAS/IMAGE");
  EXPECT_EQ(r.remoteDest, "");
  // Only the image type changes: type 1 is sent as operation 13, type 2 as operation 14.
  Backup(&r, 2);
  EXPECT_EQ(nasSelective(obj_), 0);
  auto sends = Starting(Log(), "send ");
  ASSERT_EQ(sends.size(), 2u);
  const std::string h = "send handle=" + std::to_string(obj_->piHandle);
  // File-system type, occupancy and capacity are those of the filer line for /vol1, so the object
  // looked the file system up before sending. The path /NAS and the name /IMAGE were filled in as
  // well, since the test set neither.
  EXPECT_EQ(sends[0], h + " fs=/vol1 hl=/NAS ll=/IMAGE fstype=WAFL op=13 occupancy=10 capacity=100 node=NODE1 toc=1/1");
  EXPECT_EQ(sends[1], h + " fs=/vol1 hl=/NAS ll=/IMAGE fstype=WAFL op=14 occupancy=10 capacity=100 node=NODE1 toc=1/1");
}

TEST_F(Nas, FollowedBackupReachesTheProcessEnd) {
  // The return code alone does not tell whether the backup succeeded: in the last row the call
  // answers 0 while the final callback is BA_CB_FAILED. A caller has to watch the callback too.
  struct Row {
    const char* name;
    const char* fault;
    int want;
    int lastCode;
  } rows[] = {{"completed", "", 0, BA_CB_COMMITTED},
              {"failed", "fault remote_status 3\n", RC_USER_ABORT, BA_CB_FAILED},
              {"ended with a result", "fault remote_status 7\nfault remote_result 5\n", 0, BA_CB_FAILED}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fault is part of the server's configuration, so each row needs a newly started server.
    ASSERT_NO_FATAL_FAILURE(Restart(row.fault));
    Control("filer /vol1 WAFL 10 100\n");
    ASSERT_NO_FATAL_FAILURE(Remote());
    ASSERT_NO_FATAL_FAILURE(Open());
    Recorder r;
    Backup(&r);
    obj_->monitor = 1;
    // Polling every two milliseconds keeps the test short.
    obj_->monitorPollMs = 2;
    fmSetFileSpace(obj_->srcSpec, "/vol1");
    EXPECT_EQ(nasSelective(obj_), row.want);
    ASSERT_FALSE(r.backup.empty());
    EXPECT_EQ(r.backup.back().code, row.lastCode);
    // Up to 32 bytes are compared because the stored process id may lack a terminator. It must be
    // the same token that the callback announced.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(txn_.remoteProcessId), strnlen(reinterpret_cast<char*>(txn_.remoteProcessId), 32)),
              r.remoteToken);
  }
}

// The backup engine's NAS step: the request's object runs, is closed and deleted; a
// request without one is reported (71) and answers 131.
TEST_F(Nas, TheEngineStepRunsTheRequestsObjectAndDeletesIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Control("filer /vol1 WAFL 10 100\n");
  ASSERT_NO_FATAL_FAILURE(Remote());
  ASSERT_NO_FATAL_FAILURE(Open());
  Recorder r;
  txnConsumerObject_t* consumer = tlNewConsumerTxnImpl(sess_.get(), BackupCb, &r, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(consumer, nullptr);
  TxnBlock item = {};
  // Path and name are left empty; the send line below shows that the step completes them to /NAS
  // and /IMAGE.
  item.objName = fmNewFileSpec("/vol1", "", "");
  txnSpec_t txn = {};
  // Null destructor: the single element is a local variable and must not be freed with the list.
  txn.itemList = new_LinkedList(nullptr, 0);
  txn.itemList->llInsertAtBottom(txn.itemList, &item);
  txn.pluginObj = obj_;
  // Without this TearDown would close and delete an object that the step has already deleted.
  obj_ = nullptr;  // the step owns it now
  EXPECT_EQ(tlNasSendImpl(consumer, &txn), 0);
  // The step clears the pointer it was given, so the same request can be passed in again without
  // touching a deleted object.
  EXPECT_EQ(txn.pluginObj, nullptr);
  auto sends = Starting(Log(), "send ");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NE(sends[0].find(" fs=/vol1 hl=/NAS ll=/IMAGE fstype=WAFL op=13 "), std::string::npos) << sends[0];
  EXPECT_EQ(Starting(Log(), "close ").size(), 1u);
  ASSERT_FALSE(r.backup.empty());
  EXPECT_EQ(r.backup.back().code, BA_CB_REMOTE_OPERATION);

  r.backup.clear();
  // The same request now has no object, which is the failing case.
  EXPECT_EQ(tlNasSendImpl(consumer, &txn), RC_UNEXPECTED);
  EXPECT_TRUE(HasCode(r.backup, BA_CB_CHECK_ABORT, RC_UNEXPECTED)) << "reported with 71";
  delete_LinkedList(txn.itemList);
  // The list did not own the item, so its name has to be released separately.
  fmDeleteFileSpec(item.objName);
  tlDeleteConsumerTxnImpl(consumer);
}

TEST_F(Nas, RestoreChecksTheDestinationCapacity) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The estimate set below is 1000, so /small is one unit short and /vol1 just large enough.
  Control("filer /vol1 WAFL 10 1000\nfiler /small WAFL 10 999\n");
  ASSERT_NO_FATAL_FAILURE(Remote());
  ASSERT_NO_FATAL_FAILURE(Open());
  rCallBackData rcb = {};
  Recorder r;
  nasSetRCallback(obj_, RestoreCb, &r, &rcb);
  snprintf(obj_->selectedImage.fsName, PI_NAS_FS, "/vol1");
  piNasSet64(&obj_->selectedImage.sizeEstimate, 1000);
  // The id is larger than 32 bits, so a lost high half would show in the log line, which expects
  // 4294967298.
  piNasSet64(&obj_->selectedImage.objId, 0x100000002ull);
  obj_->selectedImage.objInfoLen = 3;
  memcpy(obj_->selectedImage.objInfo, "abc", 3);

  Attrib attrib = {};
  rcb.objAttrib = &attrib;
  fmSetFileSpace(obj_->dstSpec, "/small");
  EXPECT_EQ(nasRestorePick(obj_), NAS_RC_DEST_TOO_SMALL);
  // The size is written even though the restore is refused, so the callback's record is already
  // filled when the refusal is reported.
  EXPECT_EQ(attrib.size, 1000u) << "the record's byte count is the size estimate";
  ASSERT_FALSE(r.restore.empty());
  EXPECT_EQ(r.restore.back(), std::make_pair(4, int{NAS_RC_DEST_TOO_SMALL}));
  fmSetFileSpace(obj_->dstSpec, "/gone");
  EXPECT_EQ(nasRestorePick(obj_), NAS_RC_FS_NOT_FOUND);
  // Neither refusal got as far as the plug-in's restore call.
  EXPECT_TRUE(Starting(Log(), "restore ").empty());

  // A failed check gives 124; the callback hears the check's own code.
  AddControl("fail query 77\n");
  EXPECT_EQ(nasRestorePick(obj_), NAS_RC_FS_NOT_FOUND);
  EXPECT_EQ(r.restore.back(), std::make_pair(4, 77));
  // Replacing the text removes the failing query, and with it the remote definition made earlier,
  // so that one is added anew.
  Control("filer /vol1 WAFL 10 1000\nfiler /small WAFL 10 999\n");
  ASSERT_NO_FATAL_FAILURE(Remote());
  std::filesystem::remove(control_ + ".used");

  // With an empty destination the image goes back to its own file system, which is why the log
  // below shows /vol1 on both sides.
  fmSetFileSpace(obj_->dstSpec, "");
  EXPECT_EQ(nasRestorePick(obj_), 0) << "capacity equal to the estimate proceeds";
  // Without monitoring, kind 47 is the last call: the process was handed out and is not followed.
  EXPECT_EQ(r.restore.back().first, 47);
  // The server is configured with 3000 remote bytes, so the two possible sources of this number
  // cannot be confused.
  EXPECT_EQ(r.amounts.back(), 1000u) << "the record's byte count, not the process's total";
  auto gets = Starting(Log(), "restore ");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0], "restore handle=" + std::to_string(obj_->piHandle) +
                         " src=/vol1 dst=/vol1 flags=XX objid=4294967298 info=abc fixed=011 interval=262144 "
                         "size=1000 node=NODE1");
  ASSERT_NE(rcb.remoteOp, nullptr);
  // The restored file system is the operation's destination.
  EXPECT_STREQ(rcb.remoteOp->destFs, "/vol1");
  EXPECT_STREQ(rcb.remoteOp->srcFs, "/vol1");
}

TEST_F(Nas, FollowedRestoreEndsWithTheProcessResult) {
  struct Row {
    const char* name;
    const char* fault;
    // In the last row the process's own result, 17, becomes the return code. A followed backup
    // answers 0 in the comparable case.
    int want;
  } rows[] = {{"completed", "", 0},
              {"failed", "fault remote_status 3\n", RC_USER_ABORT},
              {"ended with a result", "fault remote_status 6\nfault remote_result 17\n", 17}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Restart(row.fault));
    Control("filer /vol1 WAFL 10 1000\n");
    ASSERT_NO_FATAL_FAILURE(Remote());
    ASSERT_NO_FATAL_FAILURE(Open());
    rCallBackData rcb = {};
    Recorder r;
    nasSetRCallback(obj_, RestoreCb, &r, &rcb);
    snprintf(obj_->selectedImage.fsName, PI_NAS_FS, "/vol1");
    obj_->monitor = 1;
    obj_->monitorPollMs = 2;
    EXPECT_EQ(nasRestorePick(obj_), row.want);
    std::vector<int> kinds;
    for (const auto& [kind, code] : r.restore) kinds.push_back(kind);
    // An ASSERT, because the comparison below reads three elements and would run past the end of a
    // shorter vector.
    ASSERT_GE(kinds.size(), 3u);
    // The order counts: first the process is announced with 47, then 1 and 2 follow. Later calls
    // are left open.
    EXPECT_EQ(std::vector<int>(kinds.begin(), kinds.begin() + 3), (std::vector<int>{47, 1, 2}));
  }
}

TEST_F(Nas, ProgressAnswersOtherThan0And140AbortAndRestoreProgressHasNoTime) {
  struct Row {
    int answer;
    // The second number is the abort flag given back to the plug-in. It stays 0 for RC_CONTINUE
    // and for 0 and becomes 1 for the refusal.
    const char* abortFlag;
  } rows[] = {{RC_CONTINUE, "1/0"}, {0, "1/0"}, {RC_USER_ABORT, "1/1"}};
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Open());
  for (const Row& row : rows) {
    Control("filer /vol1 WAFL 10 1000\nevent 1 0 500 0 x\nevent 1 1 0 700 /vol1/a\n");
    ASSERT_NO_FATAL_FAILURE(Remote());
    // The object stays the same through the rows, but the log starts over so that events[0]
    // belongs to the current row.
    std::filesystem::remove(control_ + ".log");
    std::filesystem::remove(control_ + ".used");
    rCallBackData rcb = {};
    Recorder r;
    r.answer = row.answer;
    nasSetRCallback(obj_, RestoreCb, &r, &rcb);
    snprintf(obj_->selectedImage.fsName, PI_NAS_FS, "/vol1");
    nasRestorePick(obj_);
    auto events = Starting(Log(), "event ");
    ASSERT_FALSE(events.empty()) << row.answer;
    EXPECT_EQ(events[0], std::string("event type=0 answer=") + row.abortFlag) << row.answer;
    // Two events are scripted and one of them is progress, so exactly one time is recorded, and on
    // a restore it is zero.
    ASSERT_EQ(r.seconds.size(), 1u);
    EXPECT_EQ(r.seconds[0], 0.0);
  }
}

// The plug-in's events straight into the callback: an object's start sets the
// transaction's size, progress hands on about 3 seconds, a restored object its size.
TEST(NasEvents, StartSizeProgressTimeAndRestoredSize) {
  struct Seen {
    std::vector<int> codes;
    std::vector<double> seconds;
  } seen;
  nasObject_t obj = {};
  TxnBlock block = {};
  obj.txnBlock = &block;
  obj.cbData = &seen;
  // A lambda without captures converts to a plain function pointer, so its results have to travel
  // through cbData.
  obj.backupCallback = [](int code, TxnBlock* b, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->codes.push_back(code);
    // For the timer code the second argument is a timer message and not the block. Its time is in
    // microseconds, so 3,000,000 becomes 3.0.
    if (code == BA_CB_TIMER) s->seconds.push_back(reinterpret_cast<_TimerMsg*>(b)->elapsedUs / 1e6);
    return 0;
  };
  piNasCallBackIn in = {};
  piNasCallBackOut out = {};
  in.userData = &obj;
  in.msgType = PI_NAS_CB_BEGIN;
  piNasSet64(&in.objSize, 4096);
  NasCallback(&in, &out);
  EXPECT_EQ(block.objAttrib.size, 4096u);
  EXPECT_EQ(block.bytesBefore, 0u);
  in.msgType = PI_NAS_CB_PROGRESS;
  // The two events follow each other at once, yet each must hand on about three seconds: the time
  // is not measured from the previous event.
  for (int i = 0; i < 2; ++i) NasCallback(&in, &out);
  EXPECT_EQ(seen.codes, (std::vector<int>{BA_CB_START, BA_CB_TIMER, BA_CB_TIMER}));
  for (double sec : seen.seconds) EXPECT_NEAR(sec, 3.0, 0.5);

  rCallBackData rcb = {};
  Attrib attrib = {};
  rcb.objAttrib = &attrib;
  obj.rcbData = &rcb;
  obj.restoreCallback = [](int, rCallBackData*, void*, int, uint64_t, double, int) { return 0; };
  char name[] = "/vol1/a";
  // The flag sends the event down the restore path, with restoreCallback and rcbData in place of
  // the backup callback and block.
  in.restoreFlag = 1;
  in.msgType = PI_NAS_CB_RESTORED;
  in.objName = name;
  piNasSet64(&in.objSize, 700);
  NasCallback(&in, &out);
  EXPECT_EQ(attrib.size, 700u);
  EXPECT_EQ(rcb.srcFs, name);
}

// An answer that finds no memory for its element is not dropped in silence: the query is
// ended and the list answers 102, holding the answers before it.
TEST_F(Nas, AnAnswerWithoutMemoryEndsTheListWith102) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Control("space /a T 1 2\nspace /b T 1 2\nspace /c T 1 2\n");
  ASSERT_NO_FATAL_FAILURE(Open());
  obj_->queryType = PI_NAS_QRY_FILESPACES;
  // Static, so that the hook can use it without a capture and stay a plain function.
  static int elements;
  // Reset by assignment, because a static keeps its count when the test is repeated in one
  // process.
  elements = 0;
  zorSetAllocFailHook([](size_t size, const char* file, int) {
    // The counter comes last in the condition, so it moves only for list elements allocated by the
    // query code. The second of these fails while other allocations go through.
    return size == sizeof(nasListData) && std::strcmp(file, "nasquery.cpp") == 0 && ++elements == 2;
  });
  LinkedList_t* list = nullptr;
  const int rc = nasMakeNasList(obj_, &list);
  // Taken out before the first check, so that a failing ASSERT cannot leave the hook active for
  // later tests.
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, 102);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->llGetNumItems(list), 1u);
  EXPECT_STREQ(static_cast<nasListData*>(list->llGetItemAt(list, 0)->data)->resp.fsName, "/a");
  EXPECT_EQ(Starting(Log(), "endquery ").size(), 1u);
  delete_LinkedList(list);
}

TEST_F(Nas, ListsEndTheQueryAlsoAfterAReadError) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The second read fails with 17, so the list holds one element. It is still handed back and has
  // to be deleted by the caller.
  Control("space /a T 1 2\nspace /b T 1 2\nspace /c T 1 2\nreadfail 2 17\n");
  ASSERT_NO_FATAL_FAILURE(Open());
  obj_->queryType = PI_NAS_QRY_FILESPACES;
  LinkedList_t* list = nullptr;
  EXPECT_EQ(nasMakeNasList(obj_, &list), 17);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->llGetNumItems(list), 1u);
  EXPECT_EQ(Starting(Log(), "endquery ").size(), 1u);
  delete_LinkedList(list);

  // Of the three images, object 7 alone is listed by the table-of-contents query below. It is also
  // the later of the two inactive ones that the plain image query meets.
  Control("image /vol1 1 5 100 0 i1\nimage /vol1 2 6 100 0 i2\nimage /vol1 2 7 100 1 i3\n");
  list = nullptr;
  obj_->queryType = PI_NAS_QRY_TOC_IMAGES;
  obj_->inactive = 1;
  EXPECT_EQ(nasMakeNasList(obj_, &list), 0);
  ASSERT_EQ(list->llGetNumItems(list), 1u);
  EXPECT_EQ(piNasGet64(static_cast<nasListData*>(list->llGetItemAt(list, 0)->data)->resp.objId), 7u);
  delete_LinkedList(list);
  // The table-of-contents query asks with state 255 although inactive is set, so narrowing down to
  // one answer does not rest on the state sent with the query.
  EXPECT_NE(Starting(Log(), "query type=9 ").back().find(" state=255"), std::string::npos);

  // The plain image query does send the wanted state, 2 for inactive. The answer that counts lands
  // in selectedImage and not in a list.
  obj_->queryType = PI_NAS_QRY_IMAGES;
  fmSetFileSpace(obj_->srcSpec, "/vol1");
  fmSetPathName(obj_->srcSpec, "/NAS");
  fmSetFileName(obj_->srcSpec, "/IMAGE");
  EXPECT_EQ(nasGetNasInfo(obj_), 0);
  EXPECT_EQ(piNasGet64(obj_->selectedImage.objId), 7u) << "the last inactive answer";
  EXPECT_NE(Starting(Log(), "query type=1 ").back().find("fs=/vol1 hl=/NAS ll=/IMAGE node= option= objtype=253 state=2"),
            std::string::npos);
  obj_->inactive = 0;
  EXPECT_EQ(nasGetNasInfo(obj_), 0);
  EXPECT_EQ(piNasGet64(obj_->selectedImage.objId), 5u);

  // Read to its end: the end's code; a read error: that code, the query left unended.
  AddControl("fail endquery 31\n");
  EXPECT_EQ(nasGetNasInfo(obj_), 31);
  // Counted before the failing read, so the comparison shows that no further end was sent. The
  // list function above does end its query after a read error; the two differ and both behaviours
  // are fixed here.
  const size_t ends = Starting(Log(), "endquery ").size();
  AddControl("readfail 1 17\n");
  EXPECT_EQ(nasGetNasInfo(obj_), 17);
  EXPECT_EQ(Starting(Log(), "endquery ").size(), ends);
}

TEST_F(Nas, OptionValuesAndTheFilersFileSystems) {
  ASSERT_NO_FATAL_FAILURE(Start());
  LinkedList_t* list = nullptr;
  // These two calls need a session and no open object, so obj_ stays null and TearDown passes over
  // it.
  EXPECT_EQ(nasGetOptionValue(sess_.get(), &list, "DOMAIN.NAS"), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->llGetNumItems(list), 0u) << "no answers: an empty list";
  delete_LinkedList(list);
  Control("option DOMAIN.NAS /vol1\noption OTHER /x\noption DOMAIN.NAS /all-nas\nfiler /v0 T 1 2\nfiler /v1 T 1 2\n");
  list = nullptr;
  EXPECT_EQ(nasGetOptionValue(sess_.get(), &list, "DOMAIN.NAS"), 0);
  // Three options are defined and two carry the name asked for, so the third must be left out.
  ASSERT_EQ(list->llGetNumItems(list), 2u);
  EXPECT_EQ(SearchFSInList(list, "/ALL-NAS", 1, NAS_SEARCH_OPTION), 1);
  delete_LinkedList(list);
  list = nullptr;
  EXPECT_EQ(nasGetAllLocal(sess_.get(), &list), 0);
  ASSERT_EQ(list->llGetNumItems(list), 2u);
  EXPECT_STREQ(static_cast<nasListData*>(list->llGetItemAt(list, 1)->data)->resp.fsName, "/v1");
  delete_LinkedList(list);

  // A list read to its end is 0 whatever the end of the query said.
  AddControl("fail endquery 31\n");
  list = nullptr;
  EXPECT_EQ(nasGetAllLocal(sess_.get(), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->llGetNumItems(list), 2u);
  delete_LinkedList(list);
}

TEST_F(Nas, StepwiseSignOnAccepts52AndCopiesOneBufferWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The sign-on is told to give authority 9 and handle 4242 and to answer 52; the result step is
  // told to answer 61.
  Control("signon 9 4242\nfail signon 52\nfail authresult 61\n");
  // There is no nasOpen in this test: the handle comes from the sign-on itself.
  obj_ = new_NasObject(sess_.get(), nullptr);
  ASSERT_NE(obj_, nullptr);
  // Zeroed memory matters here, since later checks read fields that must still be zero when one
  // buffer is in use.
  auto* d = static_cast<nasSignOnData*>(ZORCALLOC(1, sizeof(nasSignOnData)));
  obj_->signOnData = d;
  d->sess = sess_.get();
  d->singleBuffer = 1;
  snprintf(obj_->adminName, sizeof obj_->adminName, "ADM");
  snprintf(obj_->adminPassword, sizeof obj_->adminPassword, "apw");
  // 52 is returned as it is, yet handle and authority are taken over, so the sign-on can go on
  // from here.
  EXPECT_EQ(nasSignOnAsAdmin(obj_), 52);
  EXPECT_EQ(obj_->piHandle, 4242u);
  EXPECT_EQ(sess_->sessGetUint16(SESS_ATTR_USERID_AUTHS), 9);
  // All 64 bytes are filled but the length is 2, so a step that ignored the length would log more
  // than 1111.
  memset(d->auth1, 0x11, 64);
  d->auth1Len = 2;
  memset(d->auth2, 0x22, 64);
  d->auth2Len = 2;
  EXPECT_EQ(nasSignOnAuthEx(obj_), 0);
  EXPECT_EQ(d->answer1Len, 4u);
  EXPECT_EQ(d->answer1[0], 0xA0);
  EXPECT_EQ(d->answer2Len, 0u) << "one buffer: the second answer stays";
  EXPECT_EQ(nasSoAuthResult(obj_), 61);
  EXPECT_EQ(d->result1, 7) << "results copied also when the step fails";
  EXPECT_EQ(d->result2, 9);
  EXPECT_EQ(d->date1.mon, 3);
  EXPECT_EQ(d->date2.mon, 0) << "one buffer: the second date stays";
  EXPECT_EQ(nasBeginVerifierUpdate(obj_), 0);
  d->verifier1[0] = 0x5A;
  d->verifier1Len = 1;
  EXPECT_EQ(nasVerifierUpdate(obj_), 0);
  auto log = Log();
  auto s = Starting(log, "signon ");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], "signon node= user=ADM password=apw type=KVTNAS") << "PASSWORDACCESS prompt: no client node";
  // With one buffer the second one is not passed on: the log shows zeros and length 0 where 22
  // would otherwise appear.
  EXPECT_EQ(Starting(log, "authex ")[0], "authex handle=4242 d1=1111 d2=00000000 len2=0 single=1");
  EXPECT_EQ(Starting(log, "beginverifier ")[0], "beginverifier handle=4242 admin=ADM who=" +
                                                   std::to_string(sess_->sessGetUint8(SESS_ATTR_AUTH_WHO)));
  // The second verifier was given no length and so appears empty.
  EXPECT_EQ(Starting(log, "verifier ")[0], "verifier handle=4242 v1=5a v2=");
}

TEST_F(Nas, DeleteSendsObjectZeroAndTheTocLoadIsPolledToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Control("toc 3\n");
  ASSERT_NO_FATAL_FAILURE(Open());
  fmSetFileSpace(obj_->srcSpec, "/vol1");
  obj_->deleteType = 0;
  obj_->repository = 11;
  EXPECT_EQ(nasDelete(obj_), 0);
  // The object id goes out as zero in both halves; the delete is described by file space, type and
  // repository.
  EXPECT_EQ(Starting(Log(), "delete ")[0],
            "delete handle=" + std::to_string(obj_->piHandle) + " fs=/vol1 type=0 repository=11 objid=0-0");
  uint32_t token = 0;
  uint8_t status = 0, percent = 0;
  uint16_t reason = 0, delay = 9;
  // Request 5 starts the load and yields the token; request 2 asks how far that load has come.
  ASSERT_EQ(nasLoadToc(obj_, 5, nullptr, &token, &status, &reason, &percent, &delay, 1), 0);
  EXPECT_EQ(token, 77u);
  int polls = 0;
  // Status 1 means that the load is still running. The limit of ten keeps the test from looping
  // forever if the status never changes.
  while (status == 1 && polls < 10) {
    ASSERT_EQ(nasLoadToc(obj_, 2, nullptr, &token, &status, &reason, &percent, &delay, 1), 0);
    ++polls;
  }
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(percent, 100);
  AddControl("fail loadtoc 88\n");
  EXPECT_EQ(nasLoadToc(obj_, 2, nullptr, &token, &status, &reason, &percent, &delay, 1), 88);
  // A caller that wants to ask again after a failure needs its own copy of the token, because this
  // one has been overwritten.
  EXPECT_EQ(status, 0) << "a failed request still copies the (zero) answer";
  EXPECT_EQ(token, 0u);
}

}  // namespace
