// The agent's option-error report: the catalogue line and the line the GUI reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/opt/clreport.h"
#include "common/opt/opterr.h"
#include "tests/common/opt/console_pty.h"
#include "diagent/agent/diinit.h"

namespace {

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
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rc);
    optError e = record(r.rc, "INCLEXCL", r.value, "/etc/zor.sys");
    const std::string out = captured([&] {
      clReportOptionError(&e);
      fflush(stdout);
    });
    EXPECT_NE(out.find(r.text), std::string::npos) << out;
    EXPECT_EQ(out.rfind("error ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("\n") + r.guiLine), std::string::npos) << out;
  }
}

}  // namespace
