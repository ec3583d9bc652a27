// The installation's layout, loading Vep.properties and the class-wide lookups.
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "config_util.h"

namespace cfgtest {
namespace {

const char kHeaderLine[] = "VEP_PROPERTIES_FILE\n";

TEST(VepCfgWithoutInstance, LookupsAnswerDefaultsAndEight) {
  VepCfg::cleanup();
  EXPECT_STREQ((const char*)VepCfg::getKey(String(L"config_dir")), "");
  EXPECT_STREQ((const char*)VepCfg::getKey(String(L"config_dir"), L"fallback"), "fallback");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_NO_INSTANCE);
  String v(L"MAX");
  EXPECT_EQ(VepCfg::setKey(String(L"trace_level"), v), VEPCFG_NO_INSTANCE);
  EXPECT_EQ(VepCfg::getPriorityChange("hwscanner.changepriority"), 0);
}

using VepCfgLayout = Installation;

TEST_F(VepCfgLayout, PathsFollowFromTheProgramsFolder) {
  Load(std::string(kHeaderLine) + "config_dir=/somewhere/config\n");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_OK);
  std::string root = dir.path();
  EXPECT_STREQ((const char*)VepCfg::m_VepInstallDir, root.c_str());
  EXPECT_STREQ((const char*)VepCfg::m_VepConfigDir, (root + "/config/").c_str());
  EXPECT_STREQ((const char*)VepCfg::getInstallDir(), (root + "/install").c_str());
  EXPECT_STREQ((const char*)VepCfg::getBinDir(), (root + "/bin").c_str());
  EXPECT_STREQ((const char*)VepCfg::getPluginsDir(), (root + "/bin/plugins").c_str());
  EXPECT_STREQ((const char*)VepCfg::getCustomScannerDir(), (root + "/bin/customscanners").c_str());
  EXPECT_STREQ((const char*)VepCfg::getConfigurationSchemaPath(), (root + "/bin/vepcli.xsd").c_str());
  EXPECT_STREQ(vepFileName, (root + "/config/Vep.properties").c_str());
  EXPECT_STREQ(vepLogFileName, (root + "/config/VepTrace.properties").c_str());
  EXPECT_STREQ(tmpFileName, (root + "/config/Vep.tmp").c_str());
  EXPECT_STREQ(tmpLogFileName, (root + "/config/Trace.tmp").c_str());
  EXPECT_EQ(Key(L"config_dir"), "/somewhere/config");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_OK);
  EXPECT_EQ(Key(L"absent"), "");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_KEY_NOT_FOUND);
  EXPECT_STREQ((const char*)VepCfg::getKey(String(L"absent"), L"dflt"), "dflt");
}

TEST_F(VepCfgLayout, ALinkToTheProgramLeadsToItsInstallation) {
  scannertest::TempDir other("vepcfg-link");
  std::string link = other / "hwsurvey";
  ASSERT_EQ(symlink(Program().c_str(), link.c_str()), 0);
  WriteProperties(std::string(kHeaderLine) + "a=1\n");
  VepCfg::initialize(link.c_str());
  EXPECT_STREQ((const char*)VepCfg::m_VepInstallDir, dir.path().c_str());
  EXPECT_EQ(Key(L"a"), "1");
}

TEST_F(VepCfgLayout, ASecondInitializeChangesNothing) {
  Load(std::string(kHeaderLine) + "a=1\n");
  scannertest::TempDir other("vepcfg-other");
  mkdir((other / "bin").c_str(), 0755);
  ASSERT_TRUE(scannertest::WriteFile(other / "bin/hwsurvey", ""));
  VepCfg::initialize((other / "bin/hwsurvey").c_str());
  EXPECT_STREQ((const char*)VepCfg::m_VepInstallDir, dir.path().c_str());
  EXPECT_EQ(Key(L"a"), "1");
}

TEST_F(VepCfgLayout, LocalDirectoryWithoutPropertiesGivesEighteen) {
  scannertest::TempDir local("vepcfg-local");
  setenv("VEP_LOCALDIR", local.path().c_str(), 1);
  Load(std::string(kHeaderLine) + "a=1\n");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_OPEN_FAILED);
  EXPECT_STREQ((const char*)VepCfg::m_VepConfigDir, (local.path() + "/config/").c_str());
  EXPECT_STREQ(vepFileName, (local.path() + "/config/Vep.properties").c_str());
  EXPECT_EQ(Key(L"a"), "");
  EXPECT_STREQ((const char*)VepCfg::getKey(String(L"a"), L"d"), "d");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_KEY_NOT_FOUND);
  // The installation's directories stay those of the program.
  EXPECT_STREQ((const char*)VepCfg::getBinDir(), (dir.path() + "/bin").c_str());
}

TEST_F(VepCfgLayout, EmptyLocalDirectoryIsTheRootsConfigFolder) {
  setenv("VEP_LOCALDIR", "", 1);
  Load(std::string(kHeaderLine) + "a=1\n");
  EXPECT_STREQ((const char*)VepCfg::m_VepConfigDir, "/config/");
  EXPECT_STREQ(vepFileName, "/config/Vep.properties");
}

TEST_F(VepCfgLayout, AConfigurationDirectoryTooLongForItsPathsCountsAsNone) {
  // "/config/VepTrace.properties" after 1,000 characters no longer fits 1,024 bytes.
  setenv("VEP_LOCALDIR", ("/" + std::string(999, 'd')).c_str(), 1);
  Load(std::string(kHeaderLine) + "a=1\n");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_NO_CONFIG_DIR);
  EXPECT_STREQ(vepFileName, "");
  EXPECT_STREQ(vepLogFileName, "");
  String v(L"x");
  EXPECT_EQ(VepCfg::setKey(String(L"a"), v), VEPCFG_NO_CONFIG_DIR);
}

TEST_F(VepCfgLayout, AProgramInTheFileSystemRootHasNoConfigurationDirectory) {
  // The root's parent is nothing: no installation root, no configuration directory.
  VepCfg::initialize("/");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_NO_CONFIG_DIR);
  EXPECT_STREQ((const char*)VepCfg::getBinDir(), "/bin");
}

struct LoadCase {
  const char* name;
  std::string text;
  int error;
  const wchar_t* key;
  const char* value;  // null: absent
};

using VepCfgLoad = Installation;

TEST_F(VepCfgLoad, LineRules) {
  const std::string longValue(1018, 'a');
  const LoadCase cases[] = {
      {"header with a comment mark first", "#VEP_PROPERTIES_FILE\na=1\n", VEPCFG_BAD_PROPERTIES, L"a", nullptr},
      {"empty file", "", VEPCFG_BAD_PROPERTIES, L"a", nullptr},
      {"header without a line end", "VEP_PROPERTIES_FILE", VEPCFG_OK, L"VEP_PROPERTIES_FILE", nullptr},
      {"header carries no key", "VEP_PROPERTIES_FILE=x\n", VEPCFG_OK, L"VEP_PROPERTIES_FILE", nullptr},
      {"blanks around the equals sign", "VEP_PROPERTIES_FILE\n  key   =   some value \t\n", VEPCFG_OK, L"key",
       "some value"},
      {"blank before a comment mark", "VEP_PROPERTIES_FILE\n #x=1\n", VEPCFG_OK, L"#x", "1"},
      {"comment line", "VEP_PROPERTIES_FILE\n#x=1\n", VEPCFG_OK, L"#x", nullptr},
      {"first character an equals sign", "VEP_PROPERTIES_FILE\n=x=1\n", VEPCFG_OK, L"", nullptr},
      {"line without an equals sign", "VEP_PROPERTIES_FILE\nlonely\n", VEPCFG_OK, L"lonely", nullptr},
      {"value holding an equals sign", "VEP_PROPERTIES_FILE\nk=a=b\n", VEPCFG_OK, L"k", "a=b"},
      {"empty value", "VEP_PROPERTIES_FILE\nk=\n", VEPCFG_OK, L"k", ""},
      {"later value wins", "VEP_PROPERTIES_FILE\nk=1\nk=2\n", VEPCFG_OK, L"k", "2"},
      {"keys are case-sensitive", "VEP_PROPERTIES_FILE\nK=1\n", VEPCFG_OK, L"k", nullptr},
      {"carriage return dropped", "VEP_PROPERTIES_FILE\r\nk=v\r\n", VEPCFG_OK, L"k", "v"},
      {"1,023-byte pieces: first piece", "VEP_PROPERTIES_FILE\nlong=" + longValue + "tail=7\n", VEPCFG_OK, L"long",
       longValue.c_str()},
      {"1,023-byte pieces: second piece is a line", "VEP_PROPERTIES_FILE\nlong=" + longValue + "tail=7\n",
       VEPCFG_OK, L"tail", "7"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    VepCfg::cleanup();
    Load(c.text);
    EXPECT_EQ(VepCfg::getError(), c.error);
    String got = VepCfg::getKey(String(c.key), L"<absent>");
    EXPECT_STREQ((const char*)got, c.value ? c.value : "<absent>");
  }
}

TEST_F(VepCfgLoad, TextIsConvertedWithTheLocale) {
  const char* old = setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  Load(std::string(kHeaderLine) + "word=caf\xC3\xA9\nbroken=ab\xFF" "cd\nafter=ok\n");
  EXPECT_EQ(VepCfg::getError(), VEPCFG_OK);
  String word = VepCfg::getKey(String(L"word"));
  EXPECT_EQ(word.length(), 4);
  EXPECT_EQ(word.charAt(3), L'\u00e9');
  // A byte the locale cannot convert ends the text; the following lines still load.
  EXPECT_EQ(Key(L"broken"), "ab");
  EXPECT_EQ(Key(L"after"), "ok");
  setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(VepCfgLoad, PriorityChange) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"high", 1}, {"High", 0}, {"normal", 0}, {"low", -1}, {"LOW", 0}, {"", 0}, {"fast", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VepCfg::cleanup();
    Load(std::string(kHeaderLine) + "hwscanner.changepriority=" + c.text + "\n");
    EXPECT_EQ(VepCfg::getPriorityChange("hwscanner.changepriority"), c.expected);
  }
  EXPECT_EQ(VepCfg::getPriorityChange("no.such.key"), 0);
}

TEST_F(VepCfgLoad, InstallationType) {
  Load(std::string(kHeaderLine));
  EXPECT_EQ(VepCfg::installationType(), VEP_INSTALL_UNKNOWN);  // no file
  const struct {
    const char* name;
    const char* text;
    int expected;
  } cases[] = {
      {"local", "VEP_InstallType=local\n", VEP_INSTALL_LOCAL},
      {"global with blanks", "  VEP_InstallType = global \n", VEP_INSTALL_GLOBAL},
      {"local then an unknown value", "VEP_InstallType=local\nVEP_InstallType=shared\n", VEP_INSTALL_LOCAL},
      {"the last known value wins", "VEP_InstallType=local\nVEP_InstallType=global\n", VEP_INSTALL_GLOBAL},
      {"commented out", "#VEP_InstallType=local\n", VEP_INSTALL_UNKNOWN},
      {"value in other letter case", "VEP_InstallType=Local\n", VEP_INSTALL_UNKNOWN},
      {"key in other letter case", "vep_installtype=local\n", VEP_INSTALL_UNKNOWN},
      {"the sample file", nullptr, VEP_INSTALL_GLOBAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteInstallType(c.text ? c.text : scannertest::ReadFile(DataFile("vep_install.properties")));
    EXPECT_EQ(VepCfg::installationType(), c.expected);
  }
}

TEST_F(VepCfgLoad, TheSamplePropertiesFileLoads) {
  Load(scannertest::ReadFile(DataFile("Vep.properties")));
  EXPECT_EQ(VepCfg::getError(), VEPCFG_OK);
  for (const wchar_t* key : {L"config_dir", L"hwscanner.config_file", L"hwscanner.timeout", L"trace_file",
                             L"trace_level", L"common_trace_path", L"fscanner.provider", L"version"}) {
    VepCfg::getKey(String(key));
    EXPECT_EQ(VepCfg::getError(), VEPCFG_OK) << (const char*)String(key);
  }
  EXPECT_EQ(VepCfg::getPriorityChange("hwscanner.changepriority"), 0);
}

TEST_F(VepCfgLoad, UnreadablePropertiesGiveFortyNine) {
  WriteProperties(std::string(kHeaderLine) + "a=1\n");
  chmod((dir / "config/Vep.properties").c_str(), 0);
  if (getuid() == 0) {
    // The administrator reads every file: the check runs as an unprivileged user.
    chmod(dir.path().c_str(), 0755);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(100);
      VepCfg::initialize(Program().c_str());
      _exit(VepCfg::getError());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), VEPCFG_ACCESS_DENIED);
  } else {
    VepCfg::initialize(Program().c_str());
    EXPECT_EQ(VepCfg::getError(), VEPCFG_ACCESS_DENIED);
  }
}

}  // namespace
}  // namespace cfgtest
