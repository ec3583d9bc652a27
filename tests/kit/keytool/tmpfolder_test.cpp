// The tool's private temporary folder and its temporary databases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit_test_util.h"

namespace {

// The folder is made in "/tmp/" whatever TMPDIR says, and goes with what it holds.
TEST(TmpFolder, IsMadeInTmpAndGoesWithItsFiles) {
  KitTempDir base;
  NTXCmd::removeTmpFolder();
  const char* was = std::getenv("TMPDIR");
  const std::string before = was ? was : "";
  ASSERT_EQ(setenv("TMPDIR", base.path().c_str(), 1), 0);
  const char* made = NTXCmd::tmpFolder();
  if (was)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_NE(made, nullptr);
  const std::string dir = made;
  EXPECT_EQ(dir.rfind("/tmp/ntxcapicmd.", 0), 0u) << dir;
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  FILE* f = std::fopen((dir + "/k1.tmp").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  NTXCmd::removeTmpFolder();
  EXPECT_NE(lstat(dir.c_str(), &st), 0) << dir;
}

// A database left under the next temporary name (its key file and companions) is
// removed before the new one is made there.
TEST(TmpKdb, LeftoversUnderItsNameGo) {
  ASSERT_EQ(NTXKM_Init(), 0);
  NTXCapiCmdUtilities::loadmsg(nullptr);
  KitTempDir base;
  const char* folder = NTXCmd::tmpFolder();
  ASSERT_NE(folder, nullptr);
  const long long now = static_cast<long long>(std::time(nullptr));
  std::vector<std::string> planted;
  for (long long t = now; t <= now + 2; ++t)
    for (const char* ext : {".tmp", ".rdb", ".crl"}) {
      const std::string name = std::string(folder) + "/k" + std::to_string(getpid()) + std::to_string(t) +
                               std::to_string(NTXCmd::tmpCount + 1) + ext;
      kitWriteFile(name, "left over");
      planted.push_back(name);
    }
  const std::string pw = "Tmp.Passw0rd.1";
  std::unique_ptr<NTXCmd::TmpKdb> tmp;
  testing::internal::CaptureStdout();
  try {
    tmp.reset(new NTXCmd::TmpKdb((base.path() + "/absent.p7").c_str(), NTXBuffer(pw.c_str(), pw.size()), true,
                                 false));
  } catch (const NTXCAPICMDException&) {
  }
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(tmp, nullptr) << out;
  EXPECT_NE(tmp->handle, 0u);
  const std::string name = tmp->name;
  for (const auto& p : planted) {
    if (p.compare(0, name.size() - 4, name, 0, name.size() - 4) == 0) {
      EXPECT_NE(kitReadFile(p), "left over") << p;
    }
  }
  tmp.reset();
  NTXCmd::removeTmpFolder();
}

}  // namespace

namespace {

// A temporary database whose file is gone by the time it is released says that it could
// not be removed; nothing is thrown.
TEST(TmpKdb, AFileGoneBeforeItsEndIsTold) {
  ASSERT_EQ(NTXKM_Init(), 0);
  NTXCapiCmdUtilities::loadmsg(nullptr);
  KitTempDir base;
  struct Restore {
    ~Restore() { NTXCmd::removeTmpFolder(); }
  } restore;
  const std::string pw = "Tmp.Passw0rd.1";
  auto* tmp = new NTXCmd::TmpKdb((base.path() + "/absent.p7").c_str(), NTXBuffer(pw.c_str(), pw.size()), true, false);
  ASSERT_NE(tmp->handle, 0u);
  const std::string name = tmp->name;
  ASSERT_EQ(unlink(name.c_str()), 0);
  testing::internal::CaptureStdout();
  delete tmp;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("QVNTX3049W"), std::string::npos) << out;
  EXPECT_NE(out.find("NTXKM_RemoveKeyDb"), std::string::npos) << out;
  EXPECT_NE(out.find(name + " : "), std::string::npos) << out;
}

}  // namespace
