// A zorc command run in this process against the stand-in with one operand: the root
// file space registered, the server file-space table made, prompts off.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/clc/clcglob.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/nls/rcglobal.h"
#include "common/opt/optstore.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/opt/console_pty.h"
#include "tests/common/standin_node.h"

namespace clcexpiretest {

// Prepares a single command run: SetUp starts the node, signs on, registers "/" and then points
// the global zorcCB at the session, the table and the operand. zorcCB borrows the session and the
// operand from the members here, so TearDown clears those pointers before the members go away. A
// derived class that overrides either method has to call the one here as well.
class OneOperandCommand : public ::testing::Test {
 protected:
  OneOperandCommand(const char* node, const char* operand) : name_(operand), node_(node) {}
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
    // Points into the storage of name_, which must not be reassigned while the command runs.
    operands_[0] = name_.data();
    zorcCB.operands = operands_;
    zorcCB.opCount = 1;
  }
  void TearDown() override {
    zorcCB.operands = nullptr;
    zorcCB.opCount = 0;
    delete_CorrSTable(zorcCB.stable);
    zorcCB.stable = nullptr;
    zorcCB.sess = nullptr;
    // TearDown also runs when an assertion in SetUp stopped it before the sign-on, and sess_ is
    // null then.
    if (sess_) sess_->sessClose();
  }
  std::string name_;
  char* operands_[2] = {nullptr, nullptr};
  standintest::StandinNode node_;
  std::unique_ptr<SessionObject> sess_;
};

}  // namespace clcexpiretest
