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
#include "oneoperand_fixture.h"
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

class ExpireJournaled : public clcexpiretest::OneOperandCommand {
 protected:
  ExpireJournaled() : OneOperandCommand("expjnl", "/etc/zor-expire-name") {}
  void SetUp() override {
    OneOperandCommand::SetUp();
    jnlInstallClient(&kExpJournal);
  }
  void TearDown() override {
    jnlInstallClient(nullptr);
    OneOperandCommand::TearDown();
  }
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
