// The end-to-end run of the tool as an administrator uses it (e2e.sh).
#include <gtest/gtest.h>

#include <string>

#include "kt_util.h"

namespace {

TEST(EndToEnd, AdministratorsRoad) {
  KitTempDir d;
  std::string cmd = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:verify_asan_link_order=0 " ZOR_KT_TEST_DIR
                    "/e2e.sh " + ktQuote(d.path()) + " " ZOR_KEYTOOL_BIN " " ZOR_PYTHON3_BIN " " ZOR_KT_TEST_DIR
                    "/pty_run.py " ZOR_FAKETIME_BIN " 2>&1";
  int status = -1;
  std::string out = kitRun(cmd, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(ktContains(out, "e2e passed")) << out;
}

}  // namespace
