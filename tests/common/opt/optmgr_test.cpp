// The option manager and shadow copies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ba/inclexcl.h"
#include "common/opt/optmgr.h"
#include "common/ut/rcglobal.h"
#include "opt_fixture.h"

namespace {

using opttest::check;

TEST(OptManager, FileNamesAndReadingTheUserFile) {
  char tmpl[] = "/tmp/zoroptXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  Optmgr_t* m = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(optionsP, m->optmgrReturnOptBlock());
  EXPECT_EQ(m->optmgrGetOptFileName(), nullptr);
  std::string file = dir + "/u.opt";
  EXPECT_EQ(m->optmgrSetOptFileName(file.c_str()), 0);
  EXPECT_STREQ(m->optmgrGetOptFileName(), file.c_str());
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 406) << "a named file that is missing";
  {
    std::ofstream out(file);
    out << "* comment\n\nSUBDIR yes\n  zortracelisten YES\nTRACEMAX lots\n";  // prescan options are skipped
  }
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 0);
  EXPECT_EQ(optionsP->subDir, 1);
  EXPECT_EQ(optionsP->zorTraceListen, 1);
  {
    std::ofstream out(file, std::ios::app);
    out << "DATEFORMAT 99\n";
  }
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 0), 400) << "without the skip flag prescan options are read too";
  EXPECT_EQ(m->optmgrSetOptFileName(""), 0);
  EXPECT_EQ(m->optmgrGetOptFileName(), nullptr);
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(m);
  delete_OptionMgrObject(nullptr);
  std::filesystem::remove_all(dir);
}

TEST(OptManager, HardwarePrescanIsNotAvailable) {
  EXPECT_EQ(executeAndParseVEP(nullptr, 0, 115, 0, 1, nullptr, nullptr), 4321);
}

}  // namespace
