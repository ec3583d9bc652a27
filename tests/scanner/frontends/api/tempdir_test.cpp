// The private temporary folder: its base, names, the count-down of attempts, the files
// handed out and their removal, and names from the generator without the random device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "api_util.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepLog.h"

namespace apitest {
namespace {

class TempFolder : public ApiTest {
 protected:
  void TearDown() override {
    TemporaryDir::setRandomDevices(nullptr, nullptr);
    unsetenv("TEMP");
    unsetenv("TMP");
    ApiTest::TearDown();
  }
  std::string Ids() { return std::to_string(getpid()) + std::to_string(getppid()); }
};

TEST_F(TempFolder, SystemBase) {
  unsetenv("TEMP");
  unsetenv("TMP");
  VEPlog log(1, Recorder::Callback, &this->log);
  EXPECT_EQ(TemporaryDir(&log, nullptr).getSystemTempPath(), L"/tmp");
  EXPECT_TRUE(this->log.Has(2, "TemporaryDir::getSystemTempPath()", "Requesting system TMP path [/tmp]"));
  setenv("TMP", "/var/tmp", 1);
  EXPECT_EQ(TemporaryDir().getSystemTempPath(), L"/var/tmp");
  setenv("TEMP", (dir.path() + "//tmp").c_str(), 1);
  TemporaryDir t(&log, nullptr);
  EXPECT_TRUE(this->log.Has(2, "TemporaryDir::TemporaryDir()", "BasePath [" + dir / "tmp]")) << this->log.All();
  ASSERT_EQ(t.init(L"vep_"), 0);
  EXPECT_EQ(Narrow(t.getBasePath()).rfind(dir / "tmp/vep_", 0), 0U);
}

TEST_F(TempFolder, NamesAndTheirCountDown) {
  // A random device of known bytes makes the names known: the first name tried is made
  // beforehand, so the next attempt takes the number one lower.
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 37 + 11);
  ASSERT_TRUE(scannertest::WriteFile(dir / "random", bytes));
  TemporaryDir::setRandomDevices((dir / "random").c_str(), nullptr);
  std::wstring base = Wide(dir / "tmp");
  std::string first;
  {
    srand(5);
    TemporaryDir probe(base.c_str());
    ASSERT_EQ(probe.init(L"vep_"), 0);
    first = Narrow(probe.getBasePath());
  }
  const int drawn = [] {
    srand(5);
    return rand() % 30 + 30;
  }();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, std::regex(".*/tmp/vep_" + Ids() + "([0-9A-Za-y]{6,10})_([0-9]+)"))) << first;
  EXPECT_EQ(m[2].str(), std::to_string(drawn));
  ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
  srand(5);
  TemporaryDir again(base.c_str());
  ASSERT_EQ(again.init(L"vep_"), 0);
  std::string second = Narrow(again.getBasePath());
  ASSERT_TRUE(std::regex_match(second, m, std::regex(".*/tmp/vep_" + Ids() + "[0-9A-Za-y]{6,10}_([0-9]+)")));
  EXPECT_EQ(m[1].str(), std::to_string(drawn - 1));
  struct stat st;
  ASSERT_EQ(stat(second.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  rmdir(first.c_str());
}

TEST_F(TempFolder, FilesHandedOutAndRemoved) {
  VEPlog log(1, Recorder::Callback, &this->log);
  std::wstring base = Wide(dir / "tmp");
  std::string folder;
  {
    TemporaryDir t(&log, base.c_str());
    EXPECT_EQ(t.getBasePath(), nullptr);
    std::wstring out = L"unchanged";
    EXPECT_EQ(t.getTmpFile(out, L"out_", L".xml"), 6);
    EXPECT_EQ(out, L"unchanged");
    EXPECT_EQ(t.deleteFiles(), 6);
    ASSERT_EQ(t.init(L"hwsurvey"), 0);
    folder = Narrow(t.getBasePath());
    ASSERT_EQ(t.getTmpFile(out, L"out_", L".xml"), 0);
    EXPECT_TRUE(std::regex_match(Narrow(out.c_str()),
                                 std::regex(folder + "/out_" + Ids() + "[0-9A-Za-y]{6,10}\\.xml_[0-9]+")))
        << Narrow(out.c_str());
    EXPECT_TRUE(this->log.Has(2, "TemporaryDir::getTmpFile()", "Requesting tmpFile [" + Narrow(out.c_str()) + "]"));
    ASSERT_TRUE(scannertest::WriteFile(Narrow(out.c_str()), "x"));
    std::wstring other;
    ASSERT_EQ(t.getTmpFile(other, nullptr, nullptr), 0);
    EXPECT_NE(other, out);
    EXPECT_EQ(t.deleteFiles(), 0);
    EXPECT_EQ(access(Narrow(out.c_str()).c_str(), F_OK), -1);
    EXPECT_EQ(t.deleteFiles(), 0) << "a second time: nothing left";
    ASSERT_EQ(t.getTmpFile(out, L"config", L".xml"), 0);
    ASSERT_TRUE(scannertest::WriteFile(Narrow(out.c_str()), "x"));
  }
  EXPECT_EQ(access(folder.c_str(), F_OK), -1) << "the destructor removes the files and the folder";
  EXPECT_TRUE(this->log.Has(2, "TemporaryDir::deleteDirectory()", "Deleting directory [" + folder + "] - success"));
}

TEST_F(TempFolder, ForeignFileKeepsTheFolder) {
  VEPlog log(1, Recorder::Callback, &this->log);
  std::wstring base = Wide(dir / "tmp");
  std::string folder;
  {
    TemporaryDir t(&log, base.c_str());
    ASSERT_EQ(t.init(L"x"), 0);
    folder = Narrow(t.getBasePath());
    ASSERT_TRUE(scannertest::WriteFile(folder + "/left", "by a scanner"));
  }
  EXPECT_TRUE(this->log.Has(2, "TemporaryDir::deleteDirectory()", "Deleting directory [" + folder + "] - failed"));
  EXPECT_EQ(access(folder.c_str(), F_OK), 0);
}

// Without a random device the names come from the library's generator: the folder is made
// all the same, and removed with its object.
TEST_F(TempFolder, NoRandomDeviceNamesFromTheGenerator) {
  TemporaryDir::setRandomDevices((dir / "none1").c_str(), (dir / "none2").c_str());
  VEPlog log(1, Recorder::Callback, &this->log);
  std::wstring base = Wide(dir / "tmp");
  std::string folder;
  {
    TemporaryDir t(&log, base.c_str());
    ASSERT_EQ(t.init(L"vep_"), 0);
    ASSERT_NE(t.getBasePath(), nullptr);
    folder = Narrow(t.getBasePath());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_NE(access(folder.c_str(), F_OK), 0);
  // An empty device gives no bytes either.
  ASSERT_TRUE(scannertest::WriteFile(dir / "empty", ""));
  TemporaryDir::setRandomDevices((dir / "empty").c_str(), nullptr);
  TemporaryDir t(base.c_str());
  EXPECT_EQ(t.init(L"vep_"), 0);
}

TEST(TempFolderText, Conversions) {
  EXPECT_EQ(TemporaryDir::WStringToString(L"abc"), "abc");
  EXPECT_EQ(TemporaryDir::StringToWString("\xe9"), std::wstring(1, L'\u00e9')) << "one character a byte";
  std::wstring p = L"//a//b";
  TemporaryDir::normalizeDir(p);
  EXPECT_EQ(p, L"/a/b");
  EXPECT_EQ(TemporaryDir::getDirectorySeparator(), L"/");
}

}  // namespace
}  // namespace apitest
