// The end-to-end program over a fresh fixture: it must end by its own exit with 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "idup_util.h"

TEST(IdupEndToEnd, EveryServiceAgainstOpenssl) {
  IdupFixture& f = idupFixture();
  const int st = std::system((std::string(IDUP_E2E) + " '" + f.dir.path() + "/e2e'").c_str());
  ASSERT_TRUE(WIFEXITED(st)) << "the program did not end by its own exit";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}
