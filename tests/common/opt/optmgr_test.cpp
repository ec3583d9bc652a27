#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/opt/optmgr.h"

namespace {

struct IdRow {
  const char* text;
  uint16_t id;
};

TEST(OptKeywords, IdentifiersOfKeywordsAndAbbreviations) {
  const IdRow rows[] = {
      {"OPTFILE", 292},          {"servername", 348},     {"SERVERN", 348},
      {"TRACEFILE", 374},        {"TRACEFLAGS", 375},     {"tracemax", 376},
      {"TRACESEGSIZE", 380},     {"TESTFLAGS", 370},      {"ERRORLOGNAME", 183},
      {"ERRORLOGRETENTION", 184}, {"ERRORLOGR", 184},     {"ERRORLOGMAX", 614},
      {"SCHEDLOGNAME", 342},     {"SCHEDLOGRETENTION", 343}, {"AUDITLOGGING", 208},
      {"AUDITLOGNAME", 209},     {"SCHEDLOGMAX", 615},    {"ALL", 401},
      {"OFF", 418},              {"ON", 419},             {"BASIC", 442},
      {"SERV", 999},             {"TRACEFILES", 999},     {"", 999},
      {"NOSUCH", 999},           {"ERRORLOG", 999},
  };
  for (const IdRow& r : rows) EXPECT_EQ(optGetOptionId(r.text), r.id) << "'" << r.text << "'";
  EXPECT_EQ(optGetOptionId(nullptr), 999);
}

TEST(OptKeywords, CommasOutsideQuotesBecomeBlanks) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"a,b,c", "a b c"},
      {"\"a,b\",c", "\"a,b\" c"},
      {"'x,y',z", "'x,y' z"},
      {"\"open,", "\"open,"},
      {"", ""},
  };
  for (const Row& r : rows) {
    char buf[64];
    strcpy(buf, r.in);
    replaceNonQuotedCommas(buf);
    EXPECT_STREQ(buf, r.out) << r.in;
  }
  replaceNonQuotedCommas(nullptr);
}

TEST(OptStore, CommandLineValidation) {
  clientOptions o;
  EXPECT_EQ(o.optValidateOptionCL("5", "ERRORLOGMAX", 0, 1, 8), 0);
  EXPECT_EQ(o.optValidateOptionCL("many", "ERRORLOGMAX", 0, 1, 8), 400);
  EXPECT_EQ(o.optValidateOptionCL("7 S", "ERRORLOGRETENTION", 0, 1, 8), 0);
  EXPECT_EQ(o.optValidateOptionCL("N", "-SCHEDLOGRETENTION", 0, 1, 8), 0);
  EXPECT_EQ(o.optValidateOptionCL("7 X", "ERRORLOGRETENTION", 0, 1, 8), 400);
  EXPECT_EQ(o.optValidateOptionCL("\"/a b/t.out\"", "TRACEFILE", 0, 1, 8), 0);
  EXPECT_EQ(o.optValidateOptionCL("", "TRACEFILE", 0, 1, 8), 400);
  EXPECT_EQ(o.optValidateOptionCL("BASIC", "AUDITLOGGING", 0, 1, 8), 0);
  EXPECT_EQ(o.optValidateOptionCL("LOUD", "AUDITLOGGING", 0, 1, 8), 400);
  EXPECT_EQ(o.optValidateOptionCL("1", "NOSUCH", 0, 1, 8), 400);
  EXPECT_EQ(o.errorLogMax, 0u) << "validation stores nothing";
}

TEST(OptStore, PostProcessingChecksLogSizeAgainstRetention) {
  clientOptions o;
  optError* e = new_optError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(o.optPostProcessOptions(e), 0);
  o.errorLogMax = 5;
  EXPECT_EQ(o.optPostProcessOptions(e), 0) << "size with retention N";
  o.errorLogRet = 7;
  EXPECT_EQ(o.optPostProcessOptions(e), 424);
  EXPECT_EQ(e->errCode, 424);
  o.errorLogMax = 0;
  o.schedLogMax = 1;
  o.schedLogRet = 3;
  EXPECT_EQ(o.optPostProcessOptions(e), 425);
  o.schedLogMax = 0;
  o.hsmLogMax = 1;
  o.hsmLogRet = 3;
  EXPECT_EQ(o.optPostProcessAdminOptions(), 441);
  optError::deleteError(e);
}

TEST(OptManager, FileNameAndReadingOptionsFiles) {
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
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 406) << "missing file";
  {
    std::ofstream out(file);
    out << "* comment\n# another\n\nDEDUPLICATION yes\n  zortracelisten NO\nSERVERNAME \"srv a\"\n"
        << "ERRORLOGMAX lots\n";  // prescan options are left to the prescan
  }
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 0);
  EXPECT_EQ(optionsP->deduplication, 1);
  EXPECT_EQ(optionsP->traceListen, 0);
  EXPECT_STREQ(optionsP->serverName, "srv a");
  {
    std::ofstream out(file, std::ios::app);
    out << "DATEFORMAT 99\n";
  }
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 400);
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
