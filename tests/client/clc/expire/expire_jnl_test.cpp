// EXPIRE refuses the names of a file system under journal-based backup (1892): the
// journal client is the test's own, answering for the root file system.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdel.h"
#include "common/ba/journal/jnlclient.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/nls/rcglobal.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/engine_env.h"
#include "tests/common/opt/console_pty.h"

namespace {

using testcat::Msg;

// The thread manager the controller's threads come from, made before the first test.
enginetest::ThreadMgrEnv* const gExpEnv = enginetest::TheThreadMgrEnv();

// Whether the journal client answers the root file system as journaled.
bool gExpJournalRoot = false;
alignas(8) char gExpConnection[8];

Comm_p* expSignon(Comm_p*) { return reinterpret_cast<Comm_p*>(gExpConnection); }
int expContact(Comm_p*, const char*, const char*, fileSpec_t* fs, int, int* state) {
  *state = gExpJournalRoot && fs && fs->fs && strcmp(fs->fs, "/") == 0 ? JNL_VALID : JNL_NOT_JOURNALED;
  return 0;
}
int expClose(Comm_p*) { return 0; }
const jnlClientFuncs_t kExpJournal = {expSignon, expContact, expClose, nullptr, nullptr};

class ExpireJournaled : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    if (!gRC) gRC = GlobalRC::Instance();
    InitZorcCB(&zorcCB, 0);
    delete optionsP;
    optionsP = new clientOptions(ctCLBackup);
    ASSERT_TRUE(node_.Start("", STANDIN_BIN));
    sess_ = node_.SignOn();
    ASSERT_NE(sess_, nullptr);
    std::string fs = "/";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(sess_.get(), fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    zorcCB.sess = sess_.get();
    zorcCB.stable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_NE(zorcCB.stable, nullptr);
    zorcCB.noPrompt = 1;
    operands_[0] = name_.data();
    zorcCB.operands = operands_;
    zorcCB.opCount = 1;
    jnlInstallClient(&kExpJournal);
  }
  void TearDown() override {
    jnlInstallClient(nullptr);
    zorcCB.operands = nullptr;
    zorcCB.opCount = 0;
    delete_CorrSTable(zorcCB.stable);
    zorcCB.stable = nullptr;
    zorcCB.sess = nullptr;
    if (sess_) sess_->sessClose();
  }
  std::string name_ = "/etc/zor-expire-name";
  char* operands_[2] = {nullptr, nullptr};
  standintest::StandinNode node_{"expjnl"};
  std::unique_ptr<SessionObject> sess_;
};

TEST_F(ExpireJournaled, AJournaledFileSystemIsRefused) {
  const struct {
    const char* name;
    bool journaled;
    bool refused;
  } rows[] = {{"journaled root", true, true}, {"root not journaled", false, false}};
  for (const auto& r : rows) {
    gExpJournalRoot = r.journaled;
    int rc = -99;
    const std::string out = captured([&] { rc = ZrcBackExpire(sess_.get()); });
    EXPECT_EQ(out.find(Msg(1892, "/")) != std::string::npos, r.refused) << r.name << "\n" << out;
    if (r.refused) {
      EXPECT_EQ(rc, 4) << r.name << "\n" << out;
      EXPECT_NE(out.find(Msg(1885, name_.c_str(), 1)), std::string::npos) << r.name << "\n" << out;
    }
  }
}

}  // namespace
