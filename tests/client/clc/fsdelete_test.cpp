// Who may delete file spaces: a user without authority over the password file only
// when the option store marks a node named there. Run as nobody in a child, with the
// password file in a folder only root may write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "clc_fixture.h"
#include "client/clc/zrcqfs.h"
#include "common/com/pswd/pswdf.h"
#include "tests/common/test_files.h"

namespace clctest {
namespace {

class FsDelete : public Shell {};

TEST_F(FsDelete, AUserWithoutThePasswordFileIsAuthorisedOnlyAsANamedNode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
  TestTempDir dir("fsdelete");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const struct {
    const char* name;
    int marked;
    int authorised;
  } rows[] = {{"no node named in the options", 0, 0}, {"a node named in the options", 1, 1}};
  for (const auto& r : rows) {
    optionsP->passwordAccess = 1;  // GENERATE: the password is kept in the file
    snprintf(optionsP->passwordDir, sizeof optionsP->passwordDir, "%s", dir.path().c_str());
    optionsP->virtualNodeInUse = r.marked;
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
      // The password file is judged again for this user.
      pwFile = nullptr;
      _exit(fsDeleteAuthorised() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << r.name;
    ASSERT_TRUE(WIFEXITED(status)) << r.name << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), r.authorised) << r.name << " (3: no switch to nobody)";
  }
}

}  // namespace
}  // namespace clctest
