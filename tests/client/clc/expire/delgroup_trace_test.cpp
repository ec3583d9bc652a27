// DELETE GROUP traces the file specification it prepares and the request it queues.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdel.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/nls/rcglobal.h"
#include "common/opt/optstore.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/engine_env.h"
#include "oneoperand_fixture.h"
#include "tests/common/opt/console_pty.h"
#include "tests/common/trace_capture.h"

namespace {

// Runs ZrcDeleteGroup on the session of the fixture while a GENERAL trace goes to a temporary
// file, then searches that text for two lines. The line about preparing the file space must come
// before the one about the queued request, and the second must name file space '/' with an id that
// is not 0.
enginetest::ThreadMgrEnv* const gDgEnv = enginetest::TheThreadMgrEnv();

class DeleteGroupTrace : public clcexpiretest::OneOperandCommand {
 protected:
  DeleteGroupTrace() : OneOperandCommand("delgrp", "/etc/zor-group-leader") {}
};

TEST_F(DeleteGroupTrace, TheRequestIsTracedBeforeAndAfterItsSetUp) {
  const std::string path = ::testing::TempDir() + "delgroup_trace.out";
  std::remove(path.c_str());  // the trace appends to a file it finds
  TraceCapture trace(path, "GENERAL");
  int rc = -99;
  const std::string out = captured([&] { rc = ZrcDeleteGroup(sess_.get()); });
  const std::string text = trace.stop();
  EXPECT_TRUE(rc == 0 || rc == 4) << rc << "\n" << out;
  // Gives the line from head up to its newline, or an empty string when head is absent. On a last
  // line without a newline the length is still large enough for substr to take the rest.
  auto lineAt = [&](const char* head) {
    const size_t at = text.find(head);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string prep = lineAt("Preparing file space for ZrcDeleteGroup: ");
  const std::string queued = lineAt("ZrcDeleteGroup: request for file space id ");
  ASSERT_FALSE(prep.empty()) << text;
  ASSERT_FALSE(queued.empty()) << text;
  EXPECT_LT(text.find(prep), text.find(queued));
  EXPECT_NE(prep.find("zor-group-leader"), std::string::npos) << prep;
  EXPECT_NE(queued.find("file space '/'"), std::string::npos) << queued;
  // The blank before the 0 and the comma after it keep ids such as 10 from matching.
  EXPECT_EQ(queued.find("file space id 0,"), std::string::npos) << queued;
  EXPECT_NE(queued.find("zor-group-leader'"), std::string::npos) << queued;
}

}  // namespace
