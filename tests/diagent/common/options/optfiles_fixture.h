// A system and a user options file of given texts in a private folder, named by the
// environment as the agent's own, and an option store that names the user file.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "tests/common/test_files.h"

class OptionFilesTest : public ::testing::Test {
 protected:
  OptionFilesTest(std::string sysText, std::string userText)
      : sysText_(std::move(sysText)), userText_(std::move(userText)) {}
  void SetUp() override {
    char tmpl[] = "/tmp/zoroptfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    chmod(dir.c_str(), 0755);
    setenv("ZOR_DIR", dir.c_str(), 1);
    setenv("ZOR_CONFIG", user().c_str(), 1);
    euGetEnvironment(nullptr);
    ASSERT_TRUE(testWriteFile(sys(), sysText_));
    ASSERT_TRUE(testWriteFile(user(), userText_));
    chmod(sys().c_str(), 0644);
    chmod(user().c_str(), 0644);
    strcpy(store.optFile, user().c_str());
  }
  void TearDown() override {
    unsetenv("ZOR_DIR");
    unsetenv("ZOR_CONFIG");
    euGetEnvironment(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string sys() const { return dir + "/zor.sys"; }
  std::string user() const { return dir + "/zor.opt"; }

  clientOptions store;
  std::string dir;

 private:
  std::string sysText_, userText_;
};
