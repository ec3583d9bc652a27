// The node's password in the local password file through the library's calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/zorapi.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/pswdf.h"
#include "tests/common/test_files.h"

namespace {

TEST(PasswordFileCalls, SetThenGetGivesThePasswordBackAndNothingWithoutAFile) {
  TestTempDir dir("apipw");
  char node[] = "NODE1", server[] = "STANDIN", other[] = "OTHER";
  char pw[] = "file-password-1";
  char got[65];
  ASSERT_EQ(pwFile, nullptr);
  EXPECT_EQ(zorSetPassword(node, server, nullptr, pw), 0) << "no password file";
  EXPECT_EQ(zorGetPassword(node, server, nullptr, got), 0);
  EXPECT_EQ(got[0], '\0');
  const std::string file = dir.path() + "/KVT.PWD";
  pwFile = new psPasswordFile(file.c_str());
  EXPECT_EQ(zorSetPassword(node, server, nullptr, pw), 1);
  EXPECT_EQ(zorGetPassword(node, server, nullptr, got), 1);
  EXPECT_STREQ(got, "file-password-1");
  EXPECT_EQ(zorGetPassword(node, other, nullptr, got), 0) << "another server's password is not there";
  EXPECT_EQ(got[0], '\0');
  char tooLong[80];
  memset(tooLong, 'p', 65);
  tooLong[65] = '\0';
  EXPECT_EQ(zorSetPassword(node, server, nullptr, tooLong), 0);
  delete pwFile;
  pwFile = nullptr;
}

}  // namespace
