// QUERY VM, DELETE BACKUP and EXPIRE of virtual machines against the stand-in: through
// zorc, and the file-level listing (which the shell refuses) in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcqvm.h"
#include "common/com/sessattrids.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/vm/vmstubs.h"
#include "tests/common/opt/console_pty.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class VmQueries : public InstalledSuite<VmQueries> {
 public:
  static Result Zorc(const std::vector<std::string>& args) { return inst_->Run(args); }

 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcvmq", "node NODE2\nnode NODE3\nproxy NODE2 NODE1\nproxy NODE3 NODE1\nadd_funcbits 33\n");
    AddFs("NODE1", "secret1", "\\VMFULL-vm1", "API:KVTVM");
    AddFs("NODE1", "secret1", "\\VMFULL-vm2", "EXT4");
    AddFs("NODE1", "secret1", "/home", "XFS");
    AddFs("NODE2", "secret3", "/data", "BTRFS");
  }
  static std::unique_ptr<standintest::StandinSession> SignOn(const char* node, const char* password, int port = 0) {
    standintest::InstallSessionLayer();
    auto s = std::make_unique<standintest::StandinSession>();
    standintest::StandinOptions(&s->opts);
    snprintf(s->opts.nodeName, sizeof s->opts.nodeName, "%s", node);
    s->opts.tcpPort = port ? port : srv_->port();
    snprintf(s->opts.password, sizeof s->opts.password, "%s", password);
    s->sess = std::make_unique<SessionObject>(&s->opts, 1);
    if (!s->sess->constructed() || CheckSession(s->sess.get(), SESS_LOAD_POLICY) != 0) return nullptr;
    return s;
  }
  static void AddFs(const char* node, const char* password, std::string name, std::string type) {
    auto s = SignOn(node, password);
    ASSERT_NE(s, nullptr) << node;
    ASSERT_EQ(cuFSAdd(s->sess.get(), &name[0], &type[0], nullptr, 0, '/', 0, 100, 10), 0) << name;
    s->sess->sessClose();
  }
};

// The output after the sign-on report (or after the banner when there was none), each
// file-space line's date and time as <DATE>.
std::string afterSignOn(const std::string& out) {
  size_t at = out.find("1113I ");
  if (at == std::string::npos && out.find("reserved.\n\n") != std::string::npos)
    return out.substr(out.find("reserved.\n\n") + 11);
  static const std::regex when(R"((^|\n)( *[0-9]+     )(?: *[0-9/]+ +[0-9:]+|\(none\) *(?=     \S)))");
  return std::regex_replace(at == std::string::npos ? out : out.substr(out.find('\n', at) + 1), when, "$1$2<DATE>");
}

// One zorc run of NODE1: its arguments, the output after the sign-on, standard error
// and the exit code.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out, err;
  int code;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("-password=secret1");
    Result r = VmQueries::Zorc(args);
    EXPECT_EQ(afterSignOn(r.out), c.out) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
  }
}

TEST_F(VmQueries, DeleteAndExpireLookForTheMachinesFileSpace) {
  const std::vector<Case> cases = {
      // Found: the versions cannot be deleted or expired here, and zorc says so.
      {"the machine's file space, its name in any case", {"delete", "backup", "VM1", "-objtype=vm"}, "",
       Msg(1184, "DELETE BACKUP -OBJTYPE=VM"), 12},
      {"EXPIRE finds it too", {"expire", "vm1", "-objtype=vm"}, "", Msg(1184, "EXPIRE -OBJTYPE=VM"), 12},
      {"a file space of another type", {"delete", "backup", "vm2", "-objtype=vm"}, Msg(2314, "vm2"), "", 12},
      {"no such machine", {"expire", "vm3", "-objtype=vm"}, Msg(2314, "vm3"), "", 12},
      {"a file-space name is no machine name", {"delete", "backup", "/home", "-objtype=vm"}, Msg(2314, "/home"), "",
       12},
      // Refused before the sign-on.
      {"a wildcard", {"delete", "backup", "vm*", "-objtype=vm"}, Msg(2316), "", 12},
  };
  runCases(cases);
}

TEST_F(VmQueries, DeleteOfAMachineOfANodeWithoutFileSpaces) {
  Install other(tmp_->file("node3"));
  other.Options(srv_->port(), "   NODENAME NODE3\n");
  for (const char* cmd : {"delete backup", "expire"}) {
    SCOPED_TRACE(cmd);
    std::vector<std::string> args = {cmd};
    if (args[0] == "delete backup") args = {"delete", "backup"};
    args.insert(args.end(), {"vm1", "-objtype=vm", "-password=secret4"});
    Result r = other.Run(args);
    EXPECT_EQ(afterSignOn(r.out), Msg(11318, "NODE3")) << r.err;
    EXPECT_EQ(r.code, 0);
  }
}

TEST_F(VmQueries, DeleteOnASessionLimitedToSomeCommands) {
  Server limited(tmp_->file("srv31"), "add_funcbits 31\n");
  ASSERT_GT(limited.port(), 0) << limited.log();
  Install other(tmp_->file("inst31"));
  other.Options(limited.port(), "");
  Result r = other.Run({"delete", "backup", "vm1", "-objtype=vm", "-password=secret1"});
  // The refused line is quoted without the password, with the blank that follows every
  // argument of the process command line.
  EXPECT_EQ(afterSignOn(r.out), Msg(1448, "delete backup vm1 -objtype=vm -password=******** ")) << r.out;
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  // EXPIRE makes no such check: the machine is looked for (and not found).
  r = other.Run({"expire", "vm1", "-objtype=vm", "-password=secret1"});
  EXPECT_EQ(afterSignOn(r.out), Msg(11318, "NODE1")) << r.out;
}

TEST_F(VmQueries, QueryVmOfHyperVBackups) {
  const std::vector<Case> cases = {
      // The quiet Hyper-V listing refuses a pattern without a word.
      {"a pattern with wildcards", {"query", "vm", "vm?"}, "", "", 0},
      // Nothing is listed here; the full-VM listing then has no hypervisor.
      {"every machine", {"query", "vm", "*"}, "", "", 0},
      {"one machine", {"query", "vm", "vm1"}, "", "", 0},
      {"no operand", {"query", "vm"}, "", "", 0},
  };
  inst_->Options(srv_->port(), "   VMBACKUPTYPE HYPERVFULL\n");
  runCases(cases);
  inst_->Options(srv_->port(), "");
}

// The file-level listing in this process, on a signed-on session of node.
class VmFileLevel : public VmQueries {
 protected:
  void SetUp() override {
    VmQueries::SetUp();
    InitZorcCB(&zorcCB, 0);
  }
  void TearDown() override {
    zorcCB.operands = nullptr;
    zorcCB.operandsTyped = nullptr;
    zorcCB.opCount = 0;
    if (zorcCB.stable) delete_CorrSTable(zorcCB.stable);
    zorcCB.stable = nullptr;
    zorcCB.sess = nullptr;
  }
  // fn (QueryVmBackup by default) with operands; its output into *out and *err.
  int Run(const char* node, const char* password, std::vector<std::string> operands, std::string* out,
          std::string* err, const std::function<int(Sess_o*)>& fn = QueryVmBackup, const char* fromNode = nullptr) {
    auto s = SignOn(node, password, port_);
    EXPECT_NE(s, nullptr);
    if (!s) return -12345;
    clientOptions* o = s->sess->sessGetOptions();
    EXPECT_NE(o, nullptr);
    if (!o) return -12345;
    o->vmBackupType = 2;
    if (fromNode) s->sess->sessSetString(SESS_ATTR_FROM_NODE, fromNode);
    zorcCB.sess = s->sess.get();
    zorcCB.stable = new_CorrSTable(node, nullptr, 0, 0, nullptr, 0);
    std::vector<char*> ops;
    for (std::string& o : operands) ops.push_back(&o[0]);
    ops.push_back(nullptr);
    zorcCB.operands = ops.data();
    zorcCB.operandsTyped = nullptr;
    zorcCB.opCount = static_cast<int>(operands.size());
    int rc = -12345;
    capturedApart([&] { rc = fn(s->sess.get()); }, out, err);
    raw_ = *out;
    *out = afterSignOn(*out);
    s->sess->sessClose();
    delete_CorrSTable(zorcCB.stable);
    zorcCB.stable = nullptr;
    zorcCB.sess = nullptr;
    zorcCB.operands = nullptr;
    zorcCB.opCount = 0;
    return rc;
  }
  int port_ = 0;     // the suite's server when 0
  std::string raw_;  // the last run's output as printed
};

std::string fsLine(int n, const char* type, const char* name) {
  char line[256];
  snprintf(line, sizeof line, "%3d     <DATE>     %-6s  %-16s\n", n, type, name);
  return line;
}

// The heading of one target node; the session then acts for it.
std::string targetHead(const char* node) { return Msg(11281) + Msg(11281) + Msg(12092, node) + Msg(1833, node); }

TEST_F(VmFileLevel, ListsTheFileSpacesOfEachTargetNode) {
  const std::string head = "  #   " + Msg(11002) + "\n" + Msg(11099);
  const std::string level = Msg(9382, "File level");
  // After a walk over the targets the session acts for its own node again and says so.
  const std::string backHome = Msg(1833, "NODE1");
  struct NodeCase {
    const char* name;
    const char* node;
    const char* password;
    std::vector<std::string> operands;
    std::string out;
    int rc;
  };
  const std::vector<NodeCase> cases = {
      {"every node this node may act for", "NODE1", "secret1", {},
       level + targetHead("NODE2") + head + fsLine(1, "BTRFS", "/data") + targetHead("NODE3") + Msg(11318, "NODE3") +
           backHome,
       0},
      {"\"*\" is every node", "NODE1", "secret1", {"*"},
       level + targetHead("NODE2") + head + fsLine(1, "BTRFS", "/data") + targetHead("NODE3") + Msg(11318, "NODE3") +
           backHome,
       0},
      {"one named node", "NODE1", "secret1", {"NODE2"},
       level + targetHead("NODE2") + head + fsLine(1, "BTRFS", "/data") + backHome, 0},
      {"a node pattern", "NODE1", "secret1", {"NODE*"}, level + Msg(1081, "NODE*"), -1},
      {"two operands", "NODE1", "secret1", {"NODE2", "NODE3"}, level + Msg(2807, "QUERY VM") + Msg(11281), -1},
      {"a node that may act for none", "NODE1234567890", "secret2", {}, level + Msg(9380, "Query VM"), 0},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(Run(c.node, c.password, c.operands, &out, &err), c.rc) << out << err;
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, "");
  }
}

TEST_F(VmFileLevel, AFromNodeAsksForThatTargetAlone) {
  std::string out, err;
  EXPECT_EQ(Run("NODE1", "secret1", {}, &out, &err, QueryVmBackup, "NODE3"), 0) << out << err;
  EXPECT_EQ(out, Msg(9382, "File level") + targetHead("NODE3") + Msg(11318, "NODE3") + Msg(1833, "NODE1"));
  EXPECT_EQ(err, "");
}

TEST_F(VmFileLevel, TheListingsThisPlatformHasNoObjectsFor) {
  std::string out, err;
  // Hyper-V: the node's file-space table is read, no machine is in it.
  EXPECT_EQ(Run("NODE1", "secret1", {"*"}, &out, &err, [](Sess_o* s) { return QueryHyperVBackup(s, 0); }), 0);
  EXPECT_EQ(out, Msg(1092));
  EXPECT_EQ(err, "");
  EXPECT_EQ(Run("NODE1", "secret1", {}, &out, &err, [](Sess_o* s) { return QueryHyperVBackup(s, 1); }), 0);
  EXPECT_EQ(out + err, "");
  // No recovery file space on this platform.
  EXPECT_EQ(Run("NODE1", "secret1", {}, &out, &err, [](Sess_o*) { return QueryAsr(); }), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, Msg(1092));
}

TEST_F(VmFileLevel, AFailedTargetQueryIsReportedAndTheListingEnds) {
  // The server drops the connection where it would answer the target query.
  Server dropping(tmp_->file("srvproxyclose"), "fault close verb=0x31400\n");
  ASSERT_GT(dropping.port(), 0) << dropping.log();
  port_ = dropping.port();
  std::string out, err;
  const int rc = Run("NODE1", "secret1", {}, &out, &err);
  port_ = 0;
  EXPECT_EQ(rc, COMM_RC_CONN_FAILED) << raw_ << err;
  // Reported, then the no-target message, and the session is checked (here: signed on
  // again) as after any listing.
  const std::string reported = Msg(9382, "File level") + Msg(1017) + "\n" + Msg(9380, "Query VM");
  EXPECT_EQ(raw_.substr(0, reported.size()), reported) << raw_;
  EXPECT_NE(raw_.find("1109I ", reported.size()), std::string::npos) << raw_;
  EXPECT_EQ(err, "");
}

TEST_F(VmFileLevel, TheFullListingChecksItsOptionsAfterTheGroupListing) {
  zorcCB.showMembers = 1;
  zorcCB.inactive = 1;
  std::string out, err;
  const auto asTyped = [](Sess_o* s) {
    zorcCB.operandsTyped = zorcCB.operands;
    return vmQueryFull(s);
  };
  EXPECT_EQ(Run("NODE1", "secret1", {"vm1"}, &out, &err, asTyped), -1) << out << err;
  zorcCB.showMembers = zorcCB.inactive = 0;
  // The group listing refuses the pair, and so do the full listing's own checks.
  EXPECT_EQ(out + err, Msg(1957) + Msg(1957));
}

// A group listing made for another listing names no group without a leader, and fails
// as a listing of its own does.
TEST_F(VmFileLevel, AGroupListingForAnotherListingFindsNoLeaderQuietlyAndFails) {
  zorcCB.showMembers = 1;
  int lines = 0;
  const auto forListing = [&lines](Sess_o*) {
    zorcCB.operandsTyped = zorcCB.operands;
    return QueryGroups(&lines);
  };
  const auto own = [](Sess_o*) {
    zorcCB.operandsTyped = zorcCB.operands;
    return QueryGroups(nullptr);
  };
  std::string out, err;
  const int quiet = Run("NODE1", "secret1", {"/home/nogroup"}, &out, &err, forListing);
  const std::string quietErr = err;
  const int loud = Run("NODE1", "secret1", {"/home/nogroup"}, &out, &err, own);
  zorcCB.showMembers = 0;
  EXPECT_EQ(quiet, -1) << quietErr;
  EXPECT_EQ(quietErr, "");
  EXPECT_EQ(loud, -1) << out << err;
  EXPECT_EQ(err, Msg(1084, "/home/nogroup"));
}

TEST_F(VmFileLevel, TheHyperVListingShowsTheSelectedMachinesOfTheHostsFileSpaces) {
  struct HyperVCase {
    const char* name;
    std::vector<std::string> operands;
    int quiet;
    std::string out;
  };
  const std::string head = Msg(11281) + Msg(12157) + Msg(11281);
  const std::vector<HyperVCase> cases = {
      {"every machine", {"*"}, 0, head + "vm1\nVM2\n" + Msg(1092)},
      {"no operand, quiet", {}, 1, head + "vm1\nVM2\n"},
      {"one machine, its name in another case", {"vm2"}, 0, head + "VM2\n" + Msg(1092)},
      {"a machine the host has not", {"vm3"}, 1, head},
  };
  vmSetHyperVFileSpacesForTest({"vm1", "VM2"});
  for (const HyperVCase& c : cases) {
    SCOPED_TRACE(c.name);
    zorcCB.sysQueryKind = zorcCB.sysQueryCode = 0;
    std::string out, err;
    const int quiet = c.quiet;
    EXPECT_EQ(Run("NODE1", "secret1", c.operands, &out, &err, [quiet](Sess_o* s) { return QueryHyperVBackup(s, quiet); }),
              0);
    EXPECT_EQ(out + err, c.out);
    EXPECT_EQ(zorcCB.sysQueryKind, 2);
    EXPECT_EQ(zorcCB.sysQueryCode, 38);
  }
  vmSetHyperVFileSpacesForTest({});
}

}  // namespace
}  // namespace zorctest
