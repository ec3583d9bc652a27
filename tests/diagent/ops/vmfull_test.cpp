// The full-VM backup of one machine's staged files against the stand-in server: the
// machine's two group leaders on file space VMFULL, the staged files under them, the
// counts handed back, and the failures that leave the machine with a code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/com/wire/verbcodes.h"
#include "common/ba/txn/baobj.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/divm.h"
#include "diagent/dicu/dicu.h"
#include "diagent/unit/fakegui.h"
#include "tests/common/engine_env.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"

namespace {

enginetest::ThreadMgrEnv* const vmFullEnv = enginetest::TheThreadMgrEnv();

// The hypervisor's side: one machine's details, the activity-log events, and a group
// binding without a copy group on demand.
class VmFullDouble : public diVmServices {
 public:
  int detailInfo(diVmMachine*, std::string* t) override {
    *t = "\\KVT\\VMFULL\\vm1\\";
    return 0;
  }
  void bindGroup(Sess_o* s, const char* name, uint32_t* mc, uint32_t* cg) override {
    diVmServices::bindGroup(s, name, mc, cg);
    if (noCopyGroup) *cg = 0;
  }
  void logEvent(Sess_o*, int cls, int number, const std::vector<std::string>& in) override {
    std::string e = std::to_string(cls) + ":" + std::to_string(number);
    for (const std::string& i : in) e += " " + i;
    events.push_back(e);
  }
  // The hypervisor of the whole routine: one listed machine with its staging folder.
  int backupInit(Sess_o*, int) override { return 0; }
  int backupEnd(Sess_o*) override { return 0; }
  int listMachines(Sess_o*, const char* names, bool, diVmMachineList* out) override {
    if (std::string(names) != "vm1") return 0;
    auto m = std::make_unique<diVmMachine>();
    m->name = "vm1";
    m->stagingDir = stagingDir;
    out->push_back(std::move(m));
    return 0;
  }
  int startOffloadMount(Sess_o*, diVmMachine*, int) override { return 0; }
  int endOffloadMount(Sess_o*, diVmMachine*) override { return 0; }
  int removeStaging(const std::string& from, const std::string&) override {
    removed.push_back(from);
    return 0;
  }
  bool noCopyGroup = false;
  std::string stagingDir;
  std::vector<std::string> events, removed;
};

class VmFullBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    verbLog_ = tmp_.path() + "/verbs.log";
    ASSERT_TRUE(node_.Start("verb_log " + verbLog_ + "\n", STANDIN_BIN));
    server_ = node_.SignOn();
    ASSERT_NE(server_, nullptr);
    previous_ = diVmSetServices(&svc_);
    machine_.name = "vm1";
    machine_.stagingDir = tmp_.path() + "/vm1";
  }
  void TearDown() override {
    diVmSetServices(previous_);
    if (server_) server_->sessClose();
  }
  // The staging folder with the given files.
  void Stage(const std::vector<std::string>& files) {
    const std::string current = machine_.stagingDir + "/BACKUP_CURRENT";
    ASSERT_EQ(0, mkdir(machine_.stagingDir.c_str(), 0700));
    ASSERT_EQ(0, mkdir(current.c_str(), 0700));
    for (const std::string& f : files) std::ofstream(current + "/" + f) << "disk " << f << "\n";
  }
  int Run() {
    fileSpec_t* own = fmNewFileSpec("", "", "vm1");
    backupSpec request = baInitDefaultSpec(own, static_cast<dsBackType_t>(45));
    const int rc = BackVMFullVCBObjEnum(server_.get(), nullptr, &request, nullptr, &machine_, &stats_, 1);
    request.fileSpec = nullptr;
    baFreeSpecBuffersImpl(&request);
    fmDeleteFileSpec(own);
    return rc;
  }
  // "fs|hl|ll|leader" of every object of NODE1, in the order they were made.
  std::vector<std::string> Objects() {
    server_->sessClose();
    server_.reset();
    EXPECT_TRUE(node_.StopAfterSignOffs(0));
    return node_.Rows(
        "SELECT f.name || '|' || o.hl || '|' || o.ll || '|' || o.is_leader FROM objects o JOIN filespaces f ON "
        "f.node = o.node AND f.fsid = o.fsid WHERE o.node = 'NODE1' ORDER BY o.is_leader DESC, o.id < 3 DESC, o.ll, o.id");
  }

  // The object inserts the server received.
  long Inserts() const {
    std::ifstream in(verbLog_);
    std::string line;
    long n = 0;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      unsigned session = 0, len = 0;
      std::string who, dir, code;
      if (!(s >> session >> who >> dir >> code >> len) || dir != "in") continue;
      const auto c = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
      if (c == VB_BackIns || c == VB_BackInsNorm || c == VB_BackInsNormEnhanced || c == VB_BackInsEnhanced) ++n;
    }
    return n;
  }

  standintest::StandinNode node_{"vmfull"};
  TestTempDir tmp_{"vmfullstage"};
  std::unique_ptr<SessionObject> server_;
  VmFullDouble svc_;
  diVmServices* previous_ = nullptr;
  diVmMachine machine_;
  diVmStats stats_;
  std::string verbLog_;
};

// The machine's leader under \\KVT\\VMFULL\\ and its disks' leader under the machine's
// detail path, both on VMFULL, which the first run registers and the second finds; the
// staged files go under the disks' leader and are counted with the earlier machines'.
TEST_F(VmFullBackup, StagedFilesGoUnderTheMachinesTwoLeadersAndAreCounted) {
  Stage({"disk1.img", "disk2.img"});
  stats_.done = 3;  // an earlier machine's
  EXPECT_EQ(0, Run()) << ::testing::PrintToString(svc_.events) << node_.Log();
  EXPECT_EQ(0, machine_.internalRc);
  EXPECT_EQ(5, stats_.done);
  EXPECT_EQ(0, stats_.failed);
  EXPECT_TRUE(svc_.events.empty()) << ::testing::PrintToString(svc_.events);
  const std::vector<std::string> objects = Objects();
  const std::string staged = machine_.stagingDir + "/BACKUP_CURRENT/";
  EXPECT_EQ((std::vector<std::string>{"VMFULL|\\KVT\\VMFULL\\/|vm1|1", "VMFULL|\\KVT\\VMFULL\\vm1\\/|vm1|1",
                                      "VMFULL|" + staged + "|disk1.img|0", "VMFULL|" + staged + "|disk2.img|0"}),
            objects);
  // The machine's leader leads the disks' leader, which leads the two files.
  EXPECT_EQ((std::vector<std::string>{"1|2", "2|3", "2|4"}),
            node_.Rows("SELECT leader || '|' || member FROM groups ORDER BY leader, member"));
  EXPECT_EQ((std::vector<std::string>{"VMFULL"}), node_.Rows("SELECT name FROM filespaces WHERE node = 'NODE1'"));
  EXPECT_EQ(4, Inserts()) << "the two leaders and the two staged files were sent";
}

// The whole full-VM routine over the one listed machine: its staged files reach the
// server, the machine is reported backed up, and its staging folder is removed.
TEST_F(VmFullBackup, TheFullVmRoutineBacksUpTheListedMachinesStagedFiles) {
  Stage({"disk1.img", "disk2.img"});
  svc_.stagingDir = machine_.stagingDir;
  server_->sessGetOptions()->vmFullType = 1;
  fileSpec_t* own = fmNewFileSpec("", "", "vm1");
  backupSpec request = baInitDefaultSpec(own, static_cast<dsBackType_t>(45));
  EXPECT_EQ(0, BackVMVCB(server_.get(), nullptr, &request, nullptr, nullptr, diVmRequestFields{}));
  request.fileSpec = nullptr;
  baFreeSpecBuffersImpl(&request);
  fmDeleteFileSpec(own);
  EXPECT_EQ((std::vector<std::string>{"40:14158 Full vm1", "40:14145 1", "40:14132 vm1", "40:14146 vm1",
                                      "40:14147 vm1", "40:14140", "40:14141 1", "40:14142 vm1 NODE1", "40:14143 0"}),
            svc_.events);
  EXPECT_EQ((std::vector<std::string>{machine_.stagingDir + "/BACKUP_CURRENT"}), svc_.removed);
  const std::vector<std::string> objects = Objects();
  EXPECT_EQ(4u, objects.size()) << ::testing::PrintToString(objects);
}

TEST_F(VmFullBackup, FailuresLeaveTheMachineWithTheirCode) {
  struct Row {
    const char* name;
    bool stage;
    std::vector<std::string> files;  // staged when stage is set
    bool brokenLink;  // a staged name whose file is gone
    bool noCopyGroup;
    int rc;
    const char* event;
    long failed;  // counted as failed
  } rows[] = {
      {"no copy group", true, {"disk1.img"}, false, true, -1, "45:1105 vm1", 0},
      {"a staged file cannot be read", true, {"disk1.img"}, true, false, 152, "45:14047 vm1", 1},
      {"an empty staging folder", true, {}, false, false, 152, "45:14047 vm1", 0},
      // The folder that is not there is named and counted failed.
      {"no staging folder", false, {}, false, false, 152, "45:14047 vm1", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    svc_.events.clear();
    svc_.noCopyGroup = row.noCopyGroup;
    machine_.stagingDir = tmp_.path() + "/" + std::to_string(&row - rows);
    if (row.stage) Stage(row.files);
    if (row.brokenLink) {
      ASSERT_EQ(0, symlink("gone", (machine_.stagingDir + "/BACKUP_CURRENT/disk2.img").c_str()));
    }
    const long failedBefore = stats_.failed;
    EXPECT_EQ(row.rc, Run());
    EXPECT_EQ(row.rc, machine_.internalRc);
    ASSERT_FALSE(svc_.events.empty());
    EXPECT_EQ(row.event, svc_.events.back());
    EXPECT_EQ(failedBefore + row.failed, stats_.failed);
  }
  // No leader without a copy group, two for each of the other three runs; the readable
  // file of the failed run is kept.
  const std::vector<std::string> objects = Objects();
  EXPECT_EQ(7u, objects.size()) << ::testing::PrintToString(objects);
}

// The GUI's listing of the full-VM backups: the versions under \\KVT\\VMFULL\\ are
// asked of the server (a plain and a detailed listing: the detail objects first) and
// the list ends with 121.  The machine's leader carries attributes of the machine
// format, which the answer reader skips, so none is listed here.
TEST_F(VmFullBackup, TheListingAsksForTheVersionsUnderTheMachinesPath) {
  Stage({"disk1.img"});
  ASSERT_EQ(0, Run()) << node_.Log();
  clientOptions* o = server_->sessGetOptions();
  ASSERT_NE(o, nullptr);
  o->vmFullType = 1;  // not the storage-API kind this platform cannot query
  // The plain backup queries the server got so far (the backup's group queries among them).
  auto backQueries = [&] {
    std::ifstream in(verbLog_);
    std::string line;
    long queries = 0;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      unsigned session = 0, len = 0;
      std::string who, dir, code;
      if (s >> session >> who >> dir >> code >> len && dir == "in" && std::stoul(code, nullptr, 16) == VB_BackQry)
        ++queries;
    }
    return queries;
  };
  const long beforeListing = backQueries();
  auto list = [&](const char* token) {
    fakegui::FakeGui g;
    const fakegui::Bytes request = fakegui::Verb(diverb::BackQry, 113)
                                       .u16(12, 1)
                                       .u16(14, 113)
                                       .text(22, 113, "VMFULL")
                                       .u32(26, 1)  // the node's first and only file space
                                       .text(31, 113, "*")
                                       .text(35, 113, "/*")
                                       .u8(30, 254)
                                       .u8(51, 1)
                                       .u32(77, 99)
                                       .text(84, 113, token)
                                       .done();
    std::memcpy(g.sessGetBufferP(), request.data(), request.size());
    EXPECT_EQ(0, diBackQuery(server_.get(), &g, nullptr));
    return g.sent;
  };
  for (const char* token : {"LIST", "detail"}) {
    SCOPED_TRACE(token);
    const std::vector<fakegui::Bytes> sent = list(token);
    ASSERT_EQ(sent.size(), 1u);
    const fakegui::Bytes& end = sent[0];
    ASSERT_EQ(diVerbCode(end.data()), static_cast<uint32_t>(diverb::EndTxn));
    EXPECT_EQ(end[16], 2);
    EXPECT_EQ(end[17] << 8 | end[18], RC_NO_MORE);
  }
  Objects();
  EXPECT_EQ(backQueries() - beforeListing, 3) << "one for the plain listing, two for the detailed one";
}

}  // namespace
