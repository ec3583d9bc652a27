// The scanner API: queries, settings, and providers loaded from the configured home.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/frontends/config/VepCfg.h"
#include "scanner/fsscan/fs/FsApi.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::TempDir;

// The settings in VepCfg and the remote file system list belong to the whole process, not to a
// test. They are therefore cleared around each test, or one test's home folder and names would
// show up in the next.
class ApiTest : public testing::Test {
 protected:
  void SetUp() override {
    VepCfg::cleanup();
    for (const char* sub : {"bin", "config", "install"}) mkdir((dir / sub).c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/fssurvey", "#!/bin/sh\n", 0755));
  }
  void TearDown() override {
    VepCfg::cleanup();
    MountTableManager::remoteFileSystems.clear();
  }
  // Writes the settings file with its heading line first, then initializes from the program's path
  // in bin, beside the config folder. It must run before a setting is read. The ASSERT ends only
  // this function, not the test that called it.
  void Load(const std::string& keys) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/Vep.properties", "VEP_PROPERTIES_FILE\n" + keys));
    VepCfg::initialize((dir / "bin/fssurvey").c_str());
  }
  TempDir dir{"fsapi"};
};

TEST_F(ApiTest, SettingsAndIntegers) {
  Load("fscanner.home=/x/y\nn.a=64\nn.b=--8k\nn.c=-2M\nn.d=12x\nn.e=+-+7\nn.f=7K \n");
  FsConfig_VEP c;
  EXPECT_EQ(c.getString("fscanner", "home", "d"), "/x/y");
  EXPECT_EQ(c.getString("fscanner", "none", "d"), "d");
  EXPECT_EQ(c.getString("fscanner", "none", nullptr), "");
  // Signs may be repeated and each minus flips the result, so "--8k" is 8 * 1024 = 8192 and "+-+7"
  // is -7; "-2M" is -2 * 1048576 = -2097152. Text left over, as in "12x", makes the whole value
  // fall back to the default 5, just like a missing key.
  const std::pair<const char*, int> ints[] = {{"a", 64}, {"b", 8192}, {"c", -2097152}, {"d", 5}, {"e", -7}, {"missing", 5}};
  for (const auto& i : ints) EXPECT_EQ(c.getInteger("n", i.first, 5), i.second) << i.first;
}

TEST_F(ApiTest, QueryDescription) {
  FsQuery q;
  EXPECT_TRUE(q.getCaseSensitive());
  // The argument is a code rather than a yes or no: 5 leaves the setting as it was, and 1 turns
  // case sensitivity off.
  q.setCaseSensitive(5);
  EXPECT_TRUE(q.getCaseSensitive());
  q.setCaseSensitive(1);
  EXPECT_FALSE(q.getCaseSensitive());
  EXPECT_EQ(q.getQuery(), nullptr);
  EXPECT_TRUE(q.setQuery(L"[SIZE]>=10"));
  // A refused null leaves the earlier query text in place.
  EXPECT_FALSE(q.setQuery(nullptr));
  EXPECT_STREQ(q.getQuery(), L"[SIZE]>=10");
  EXPECT_FALSE(q.setSimpleQuery(L"x", 1));
  EXPECT_TRUE(q.addIncludePath(L"/a", true));
  EXPECT_FALSE(q.addIncludePath(nullptr, true));
  EXPECT_TRUE(q.addExcludePath(L"/a/b", false));
  EXPECT_TRUE(q.addIncludeFileSystem(L"ext4"));
  EXPECT_TRUE(q.addExcludeFileSystem(L"nfs"));
  EXPECT_EQ(q.getIncludedPaths().size(), 1u);
  EXPECT_EQ(q.getExcludedPaths().size(), 1u);
  EXPECT_EQ(q.getIncludedFileSystems().size(), 1u);
  EXPECT_EQ(q.getExcludedFileSystems().size(), 1u);
  EXPECT_TRUE(q.clearIncludePaths());
  EXPECT_TRUE(q.getIncludedPaths().empty());
  // This goes beyond the query object: the name lands in MountTableManager's shared list, where it
  // is matched against the file system type, and clearing it through the query empties it there
  // too.
  EXPECT_TRUE(q.addRemoteFileSystem("myfs"));
  EXPECT_TRUE(MountTableManager::isRemoteFileSystem("x", "myfs"));
  EXPECT_TRUE(q.clearRemoteFileSystems());
  EXPECT_FALSE(MountTableManager::isRemoteFileSystem("x", "myfs"));
  EXPECT_EQ(q.getAssumeAutoFSDriveType(), mdUnassignedDrive);
  q.setAssumeAutoFSDriveType(mdRemoteDrive);
  EXPECT_EQ(q.getAssumeAutoFSDriveType(), mdRemoteDrive);
}

TEST_F(ApiTest, ProvidersFromTheConfiguredHome) {
  Load(std::string("fscanner.home=") + FSAPI_PROVIDER_DIR + "\nfscanner.provider=PRVTEST\n");
  FsProvider* p = fsLoadProvider(nullptr);
  ASSERT_NE(p, nullptr);
  FsQuery q;
  q.setQuery(L"[SIZE]>=10");
  q.addIncludePath(L"/", true);
  FsResultSetReader* r = fsExecuteQueryEx(p, q, 2, 3);
  ASSERT_NE(r, nullptr);
  FsFileInfo rec;
  ASSERT_TRUE(r->getNext(rec));
  // The name lists what the provider received: the query text, 2 minutes as 120, 3 seconds as
  // 3000, one included path, and the value mask of the glue object.
  EXPECT_STREQ(rec.getName(), L"[SIZE]>=10|120|3000|1|31");  // minutes and seconds passed on
  EXPECT_FALSE(r->getNext(rec));
  delete r;
  // Starts as 1 so that the 0 checked below must have been written by the call.
  int code = 1;
  FsResultSetReader* whole = fsExecuteQueryEx(p, q, 2, 3, &code);
  EXPECT_NE(whole, nullptr);
  delete whole;
  EXPECT_EQ(code, 0);
  // A failed query hands on its code and no reader, whatever it wrote.
  q.setQuery(L"[FAIL]");
  EXPECT_EQ(fsExecuteQueryEx(p, q, 2, 3, &code), nullptr);
  EXPECT_EQ(code, -41);
  delete p;
  EXPECT_EQ(fsExecuteQueryEx(nullptr, q, 1, 1), nullptr);
  FsConfig_VEP config;
  // Three ways to fail give the same null: a library without the factory function, a factory that
  // returns null, and a library that does not exist.
  EXPECT_EQ(FsLoader::loadFsProvider("NOFACTORY", &config), nullptr);
  EXPECT_EQ(FsLoader::loadFsProvider("NULLFACTORY", &config), nullptr);
  EXPECT_EQ(FsLoader::loadFsProvider("MISSING", &config), nullptr);
  FsMonitor* m = FsLoader::loadFsMonitor("MONTEST", &config);
  EXPECT_NE(m, nullptr);
  delete m;
  EXPECT_EQ(FsLoader::loadFsMonitor("PRVTEST", &config), nullptr);  // no monitor factory
  // A name too long for the path buffer; a name holding folders is taken below the prefix.
  EXPECT_EQ(fsLoadProvider(std::string(2000, 'P').c_str()), nullptr);
  EXPECT_EQ(adjustDynamicLibraryName("sub/X", &config), std::string(FSAPI_PROVIDER_DIR) + "/sub/X.so");
  // An empty name gives an empty path instead of the home folder with a bare ".so".
  EXPECT_EQ(adjustDynamicLibraryName("", &config), "");
  EXPECT_EQ(adjustDynamicLibraryName("X", &config), std::string(FSAPI_PROVIDER_DIR) + "/X.so");
}

// A program built against the query entry of four arguments finds it in the library by
// that name, and it answers as the entry with the code does.
TEST_F(ApiTest, TheFourArgumentQueryEntryIsExported) {
  using Four = FsResultSetReader* (*)(FsProvider*, FsQuery&, int, int);
  // The mangled name spells out the parameter types, so changing any of them, or folding this
  // entry into the one with the code, makes the lookup return null. Programs already linked
  // against it would then no longer start or resolve the call.
  auto four = reinterpret_cast<Four>(dlsym(RTLD_DEFAULT, "_Z16fsExecuteQueryExP10FsProviderR7FsQueryii"));
  ASSERT_NE(four, nullptr);
  Load(std::string("fscanner.home=") + FSAPI_PROVIDER_DIR + "\nfscanner.provider=PRVTEST\n");
  FsProvider* p = fsLoadProvider(nullptr);
  ASSERT_NE(p, nullptr);
  FsQuery q;
  q.setQuery(L"[SIZE]>=10");
  q.addIncludePath(L"/", true);
  FsResultSetReader* r = four(p, q, 2, 3);
  ASSERT_NE(r, nullptr);
  FsFileInfo rec;
  ASSERT_TRUE(r->getNext(rec));
  EXPECT_STREQ(rec.getName(), L"[SIZE]>=10|120|3000|1|31");
  delete r;
  q.setQuery(L"[FAIL]");
  EXPECT_EQ(four(p, q, 2, 3), nullptr);
  EXPECT_EQ(four(nullptr, q, 1, 1), nullptr);
  delete p;
}

TEST_F(ApiTest, RelativeHomeMeansTheLibrarysFolderNeverTheWorkingOne) {
  // A provider in the working folder is never loaded.
  char cwd[1024];
  // The working folder belongs to the whole process, so it is saved here and restored at the end.
  // The checks in between use EXPECT, which lets the restoring step run even when one of them
  // fails.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(FSAPI_PROVIDER_DIR), 0);
  Load("fscanner.home=.\nfscanner.provider=PRVTEST\n");
  FsConfig_VEP config;
  std::string path = adjustDynamicLibraryName("PRVTEST", &config);
  EXPECT_NE(path, "./PRVTEST.so");
  // The last slash must sit exactly before the file name, and the path must begin with one, so "."
  // was replaced by an absolute folder.
  EXPECT_EQ(path.rfind('/'), path.size() - std::string("/PRVTEST.so").size());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(fsLoadProvider(nullptr), nullptr);  // not in the library's own folder
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
