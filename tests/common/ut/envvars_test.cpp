// The environment helpers.
#include "common/ut/envvars.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Environment, QuotesAreRemovedOnlyInPairs) {
  setenv("ZOR_DIR", "\"/opt/zor dir\"", 1);
  // A lone leading quote has no partner, so the value is expected back unchanged, quote included.
  setenv("ZOR_LOG", "'/var/log", 1);
  unsetenv("ZOR_CONFIG");
  euGetEnvironment(nullptr);
  ASSERT_NE(envZOR_DIR, nullptr);
  EXPECT_STREQ(envZOR_DIR, "/opt/zor dir");
  EXPECT_STREQ(envZOR_LOG, "'/var/log");
  EXPECT_EQ(envZOR_CONFIG, nullptr);
  euFreeEnvironment(nullptr);
  EXPECT_EQ(envZOR_DIR, nullptr);
}

TEST(Environment, GetNeedsRoomForTheTerminator) {
  setenv("ZOR_T_VAR", "abcd", 1);
  char buf[8] = "junk";
  // "abcd" takes five bytes with its terminator. A size of 4 therefore gives 0 and leaves an empty
  // string in place of "junk", while a size of 5 just fits.
  EXPECT_EQ(psGetEnvVariable("ZOR_T_VAR", buf, 4), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(psGetEnvVariable("ZOR_T_VAR", buf, 5), 1);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(psGetEnvVariable("", buf, 5), 0);
  EXPECT_EQ(psGetEnvVariable("ZOR_T_UNSET_VAR", buf, 5), 0);
}

TEST(Environment, PutKeepsItsTextAlive) {
  EXPECT_EQ(psPutEnvVariable("ZOR_T_PUT", "one"), 1);
  EXPECT_EQ(psPutEnvVariable("ZOR_T_PUT", "two"), 1);
  EXPECT_STREQ(getenv("ZOR_T_PUT"), "two");
  // A null value stores an empty string; the variable stays set, so getenv still gives non-null.
  EXPECT_EQ(psPutEnvVariable("ZOR_T_PUT", nullptr), 1);
  EXPECT_STREQ(getenv("ZOR_T_PUT"), "");
  EXPECT_EQ(psPutEnvVariable("", "x"), 0);
}

}  // namespace
