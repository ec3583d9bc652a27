// The agent's option-error report: the catalogue line and the line the GUI reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/opt/clreport.h"
#include "common/opt/opterr.h"
#include "tests/common/opt/console_pty.h"
#include "common/sch/clbetween.h"
#include "diagent/agent/diinit.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/dilisten.h"

namespace {

// Checks the agent's start-up side: what it prints for an option error, how it refuses an overlong
// command-line word, and which clean-up slots its hooks fill. For the option errors, record builds
// an optError by hand, clReportOptionError prints it, and the captured output is searched for the
// catalogue text and for the GUI's line. The tests that read message texts call initNls first. The
// clean-up tests need no messages and just compare tables of function pointers.
optError record(int rc, const char* keyword, const char* value, const char* file) {
  optError e{};
  snprintf(e.keyword, sizeof e.keyword, "%s", keyword);
  snprintf(e.value, sizeof e.value, "%s", value);
  snprintf(e.fileName, sizeof e.fileName, "%s", file);
  e.line = 3;
  e.rc = rc;
  return e;
}

TEST(AgentOptionErrors, EachCodeSaysWhatItReports) {
  initNls();
  const struct {
    int rc;
    // For code 420 a value names the file that failed; with an empty value the report names the
    // options file from the record instead.
    const char* value;
    const char* text;
    const char* guiLine;
  } rows[] = {
      {420, "/etc/ie.list", "The file '/etc/ie.list' cannot be opened.", "ZRC_FILE_OPEN_FAILED 0\n"},
      {420, "", "The file '/etc/zor.sys' cannot be opened.", "ZRC_FILE_OPEN_FAILED 0\n"},
      {410, "yes", "stands before the first SERVERNAME line", "COM_Invalid_Keyword 0\n"},
      {408, "HOST", "is the computer's own name or conflicts with the virtual node name",
       "CLI_Abort_Machine_Same 0\n"},
      {421, "HOST", "the node name may not be the computer's own name", "COM_Invalid_Nodename 0\n"},
      {600, "", "same name as another removable file system", "CLI_Dup_Label 0\n"},
      {601, "", "has no name of its own", "CLI_No_Label 0\n"},
      {4604, "", "The cluster service is not enabled", "CLI_Cluster_Service_Not_Enabled 0\n"},
      {400, "yes", "Option error: 'INCLEXCL' in file '/etc/zor.sys', line 3, with the value 'yes'.",
       "COM_Options_Emsg 4\nINCLEXCL\n/etc/zor.sys\n3\nyes\n"},
      {402, "yes", "not allowed on the command line", "COM_Options_Emsg 4\nINCLEXCL\n/etc/zor.sys\n3\nyes\n"},
      {406, "", "Options file '/etc/zor.sys' could not be found", "COM_OptFileNotFound 1\n/etc/zor.sys\n"},
      {4606, "", "(reason 4606)", "CLI_Cluster_Unknown_Error 1\n"},
      // A code the client names but the agent does not.
      {424, "", "1236E", "CLI_Unexpected_Error 0\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rc);
    optError e = record(r.rc, "INCLEXCL", r.value, "/etc/zor.sys");
    const std::string out = captured([&] {
      clReportOptionError(&e);
      // Flushed inside the lambda, so that buffered text is written while the capture still runs.
      fflush(stdout);
    });
    EXPECT_NE(out.find(r.text), std::string::npos) << out;
    EXPECT_EQ(out.rfind("error ", 0), 0u) << out;
    // The newline put in front demands that the GUI's key starts a line of its own, after the
    // catalogue line.
    EXPECT_NE(out.find(std::string("\n") + r.guiLine), std::string::npos) << out;
  }
}

// A command-line word over the limit is named with the limit as a number.
TEST(AgentCommandLine, AnOverlongWordIsRefusedWithTheLimit) {
  initNls();
  std::string word = "-" + std::string(1278, 'x');
  char a0[] = "zoragent", a1[] = "0", a2[] = "0", a3[] = "", a4[] = "", a5[] = "";
  // The count passed on is 7: six leading words and the long one, without the closing null
  // pointer.
  char* argv[] = {a0, a1, a2, a3, a4, a5, word.data(), nullptr};
  int rc = 0;
  std::string out, err;
  capturedApart([&] {
    rc = clBetweenFiles(7, argv);
    fflush(stderr);
  }, &out, &err);
  EXPECT_EQ(rc, -1);
  EXPECT_NE(err.find("1246E"), std::string::npos) << err;
  EXPECT_NE(err.find("longer than 1279 characters"), std::string::npos) << err;
}

// The daemon's hook leaves the table as it is; the agent's adds the restore slot.
TEST(AgentCleanUps, TheDaemonsHookLeavesTheTable) {
  // Both tables start with null in each slot, so a slot that is not null afterwards was set by the
  // hook.
  thrdCleanUp_t daemon[THRD_NUM_KEYS] = {}, agent[THRD_NUM_KEYS] = {};
  diCliSetCleanUp(daemon, ctDICAD);
  diCliSetCleanUp(agent, ctDIJavaGUI);
  for (int i = 0; i < THRD_NUM_KEYS; ++i) EXPECT_EQ(daemon[i], nullptr) << i;
  EXPECT_EQ(agent[DI_SLOT_RESTORE], &diCleanUpRestObjects);
}

// Calls the agent's hook directly and compares pointers; the clean-up function itself is not run.
// No slot but the restore one may be filled.
TEST(AgentCleanUps, TheRestoreSlotEndsItsObjects) {
  thrdCleanUp_t table[THRD_NUM_KEYS] = {};
  agentCliSetCleanUp(table);
  EXPECT_EQ(table[DI_SLOT_RESTORE], &diCleanUpRestObjects);
  for (int i = 0; i < THRD_NUM_KEYS; ++i) {
    if (i == DI_SLOT_RESTORE) continue;
    EXPECT_EQ(table[i], nullptr) << i;
  }
}

}  // namespace
