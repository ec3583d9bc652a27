// The object and action factory makes each command class; the usage it leaves; the
// version object's usage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include <unicode/unistr.h>

#include "kit/keytool/ntxcapicmd.h"

namespace {

class CmdFactory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { NTXCapiCmdUtilities::loadmsg(nullptr); }
};

std::string utf8(const NTXBuffer& b) {
  std::string s;
  icu::UnicodeString(reinterpret_cast<const UChar*>(b.getValue()), static_cast<int32_t>(b.getLength() / 2))
      .toUTF8String(s);
  return s;
}

TEST_F(CmdFactory, EveryPairMakesItsClass) {
  const struct {
    const char* object;
    const char* action;
    const std::type_info& type;
  } rows[] = {
      {"-keydb", "-create", typeid(NTXDBCreateCmd)},       {"-keydb", "-delete", typeid(NTXDBDeleteCmd)},
      {"-keydb", "-list", typeid(NTXDBListCmd)},           {"-keydb", "-changepw", typeid(NTXDBChangepwCmd)},
      {"-keydb", "-expiry", typeid(NTXDBExpiryCmd)},       {"-keydb", "-stashpw", typeid(NTXDBStashpwCmd)},
      {"-keydb", "-convert", typeid(NTXDBConvertCmd)},     {"-cert", "-add", typeid(NTXCertAddCmd)},
      {"-cert", "-create", typeid(NTXCertCreateCmd)},      {"-cert", "-details", typeid(NTXCertDetailsCmd)},
      {"-cert", "-list", typeid(NTXCertListCmd)},          {"-cert", "-modify", typeid(NTXCertModifyCmd)},
      {"-cert", "-rename", typeid(NTXCertRenameCmd)},      {"-cert", "-delete", typeid(NTXCertDeleteCmd)},
      {"-cert", "-export", typeid(NTXCertExportCmd)},      {"-cert", "-extract", typeid(NTXCertExtractCmd)},
      {"-cert", "-getdefault", typeid(NTXCertGetdefaultCmd)}, {"-cert", "-receive", typeid(NTXCertReceiveCmd)},
      {"-cert", "-import", typeid(NTXCertImportCmd)},      {"-cert", "-setdefault", typeid(NTXCertSetdefaultCmd)},
      {"-cert", "-sign", typeid(NTXCertSignCmd)},          {"-cert", "-validate", typeid(NTXCertValCmd)},
      {"-certreq", "-create", typeid(NTXCertReqCreateCmd)}, {"-certreq", "-details", typeid(NTXCertReqDetailsCmd)},
      {"-certreq", "-delete", typeid(NTXCertReqDeleteCmd)}, {"-certreq", "-extract", typeid(NTXCertReqExtractCmd)},
      {"-certreq", "-list", typeid(NTXCertReqListCmd)},    {"-certreq", "-recreate", typeid(NTXCertReqRecreateCmd)},
      {"-random", "-create", typeid(NTXRandomPwdCmd)},     {"-version", nullptr, typeid(NTXVersionCmd)},
  };
  // Commands come from NTXCmd::create alone; the factory makes none.
  EXPECT_EQ(NTXCapiCmdFactory::createCmd(), nullptr);
  for (const auto& r : rows) {
    std::unique_ptr<NTXCmd> cmd(NTXCmd::create(r.object, r.action));
    ASSERT_NE(cmd, nullptr) << r.object << " " << (r.action ? r.action : "");
    const NTXCmd& made = *cmd;
    EXPECT_TRUE(typeid(made) == r.type) << r.object << " " << (r.action ? r.action : "");
  }
}

TEST_F(CmdFactory, UnknownWordsAreRefusedWithTheirNumbers) {
  const struct {
    const char* object;
    const char* action;
    int number;
  } rows[] = {
      {"-keydb", "-sign", NTXCAPICMD_ERROR_BAD_KEYDB_ACTION},
      {"-cert", "-stashpw", NTXCAPICMD_ERROR_BAD_CERT_ACTION},
      {"-certreq", "-add", NTXCAPICMD_ERROR_BAD_CERTREQ_ACTION},
      {"-random", "-list", NTXCAPICMD_ERROR_BAD_RANDOM_ACTION},
      {"-cert", nullptr, NTXCAPICMD_TOKENIZING_FAILURE},
      {nullptr, nullptr, NTXCAPICMD_TOKENIZING_FAILURE},
      {"-nothing", "-list", 1},
  };
  for (const auto& r : rows) {
    try {
      delete NTXCmd::create(r.object, r.action);
      ADD_FAILURE() << "no refusal";
    } catch (const NTXCAPICMDException& e) {
      EXPECT_EQ(e.errorNumber, r.number);
    }
  }
}

// Making a command leaves the general usage in the usage text (the command's execute
// puts its own there).
TEST_F(CmdFactory, AMadeCommandLeavesTheGeneralUsage) {
  NTXCmd::usage();
  const std::string general = utf8(NTXCmd::msg);
  for (const char* object : {"-keydb", "-cert", "-certreq", "-random"}) {
    std::unique_ptr<NTXCmd> cmd(NTXCmd::create(object, "-create"));
    EXPECT_EQ(utf8(NTXCmd::msg), general) << object;
  }
}

TEST_F(CmdFactory, VersionUsageIsTheHeaderAndItsRow) {
  NTXBuffer out;
  NTXVersionCmd::usage(out);
  ASSERT_GE(out.getLength(), 2u);
  EXPECT_EQ(out.getValue()[out.getLength() - 1], 0);
  EXPECT_EQ(out.getValue()[out.getLength() - 2], 0);
  NTXBuffer text(out.getValue(), out.getLength() - 2);
  std::string s = utf8(text);
  EXPECT_NE(s.find("\n-version "), std::string::npos) << s;
  EXPECT_NE(s.find("Display program version information"), std::string::npos) << s;
}

TEST_F(CmdFactory, CmdUsageListsTheRows) {
  const NTXCapiCmdOption table[] = {{true, "-db", "-crypto", nullptr, nullptr},
                                    {false, "-format", nullptr, nullptr, "<ascii | binary>"},
                                    {false, nullptr, nullptr, nullptr, nullptr}};
  NTXBuffer out;
  NTXCapiCmdUtilities::buildCmdUsage(table, out);
  std::string s = utf8(out);
  EXPECT_NE(s.find("-db"), std::string::npos) << s;
  EXPECT_NE(s.find("-crypto"), std::string::npos) << s;
  EXPECT_NE(s.find("<ascii | binary>"), std::string::npos) << s;
}

}  // namespace
