// The loaders' pieces that need no library: the mask text, the candidate folders, the check
// of files and folders others may change, and the answers that need no library at all.
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crxs_util.h"
#include "crypto-binding/internal.h"
#include "crypto-binding/loader.h"

namespace {

struct MaskCase {
  const char* name;
  const char* text;
  int result;
  uint64_t mask;
};

TEST(CrxsLoader, MaskText) {
  const MaskCase cases[] = {
      {"lower case", "ffdfffffffffffff", 0, 0xffdfffffffffffffULL},
      {"upper case is the same mask", "FFDFFFFFFFFFFFFF", 0, 0xffdfffffffffffffULL},
      {"mixed case", "fFdFfFfFfFfFfFfF", 0, 0xffdfffffffffffffULL},
      {"empty text is 0", "", 0, 0},
      {"one pair", "0a", 0, 0x0a},
      {"fewer pairs read as one number", "0102", 0, 0x0102},
      {"sixteen digits", "0123456789abcdef", 0, 0x0123456789abcdefULL},
      {"seventeenth digit", "ffdfffffffffffff0", -1, 0},
      {"eighteen digits", "ffdfffffffffffff00", -1, 0},
      {"three digits", "fff", -1, 0},
      {"odd count", "1", -1, 0},
      {"other character", "0g", -1, 0},
      {"blank", "ff ff", -1, 0},
      {"prefix", "0x12", -1, 0},
  };
  for (const auto& c : cases) {
    uint64_t m = 0xdeadbeef;
    EXPECT_EQ(crxs::parseMask(c.text, &m), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(m, c.mask) << c.name;
    }
  }
  uint64_t m = 0;
  EXPECT_EQ(crxs::parseMask(nullptr, &m), -1);
}

std::vector<std::string> candidates(const char* dir, const char* ld) {
  std::vector<std::string> out;
  crxs::forEachCandidate(
      dir, ld,
      [](const char* f, void* arg) {
        static_cast<std::vector<std::string>*>(arg)->push_back(f);
        return true;
      },
      &out);
  return out;
}

struct CandidateCase {
  const char* name;
  const char* ld;
  std::vector<std::string> want;
};

TEST(CrxsLoader, CandidateFolders) {
  const std::string longElem(1100, 'x');
  const CandidateCase cases[] = {
      {"no LD_LIBRARY_PATH", nullptr, {"D", "D"}},
      {"element and its parent, the root as empty", "/opt/x/lib:/lib2", {"D", "/opt/x/lib", "/opt/x", "/lib2", "", "D"}},
      {"/usr gives the root", "/usr", {"D", "/usr", "", "D"}},
      {"element without a slash has no parent", "lib", {"D", "lib", "D"}},
      {"short elements add nothing", "a::/b/c:x", {"D", "/b/c", "/b", "D"}},
      {"trailing colon ends the scan", "/p/q:", {"D", "/p/q", "/p", "D"}},
      {"trailing slash", "/p/q/", {"D", "/p/q/", "/p/q", "D"}},
      {"empty value", "", {"D", "D"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidates("D", c.ld), c.want) << c.name;
  }
  // An element too long for any candidate is passed over whole.
  const std::string ld = "/a/b:" + longElem + ":/c/d";
  EXPECT_EQ(candidates("D", ld.c_str()), (std::vector<std::string>{"D", "/a/b", "/a", "/c/d", "/c", "D"}));
}

// Files and folders that others than the owner and root may change are refused, up to the
// candidate folder and no further.
TEST(CrxsLoader, FilesOthersMayChangeAreRefused) {
  crxstest::TempDir t;
  const std::string top = t.file("cand");
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/crx").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/crx/crxlib").c_str(), 0755), 0);
  const std::string file = top + "/crx/crxlib/lib.so";
  ASSERT_TRUE(crxstest::writeFile(file, "x", 0755));
  char bad[1024] = {};
  EXPECT_TRUE(crxs::safeLibraryPath(file.c_str(), top.c_str(), bad, sizeof bad));

  struct Case {
    const char* name;
    std::string path;
    mode_t mode;
    bool refused;
  };
  const Case cases[] = {
      {"world-writable file", file, 0757, true},
      {"group-writable file, root's group", file, 0775, false},
      {"world-writable folder", top + "/crx/crxlib", 0777, true},
      {"world-writable crx folder", top + "/crx", 0777, true},
      {"world-writable candidate", top, 0777, true},
      {"sticky world-writable candidate", top, 01777, true},
      {"read-only for others", top, 0755, false},
  };
  for (const auto& c : cases) {
    struct stat st;
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    std::memset(bad, 0, sizeof bad);
    const bool ok = crxs::safeLibraryPath(file.c_str(), top.c_str(), bad, sizeof bad);
    EXPECT_EQ(ok, !c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(std::string(bad), c.path) << c.name;
    }
    chmod(c.path.c_str(), st.st_mode & 07777);
  }
  // Above the candidate nothing is looked at: the temporary folder's parent is /tmp.
  ASSERT_EQ(chmod(t.path().c_str(), 0777), 0);
  EXPECT_TRUE(crxs::safeLibraryPath(file.c_str(), top.c_str(), bad, sizeof bad));
  chmod(t.path().c_str(), 0700);
  // A group other than root's may not write; the effective user's own group is not root's when
  // the test runs as another user, so only check it when root can give the file such a group.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), 0, 1), 0);
    ASSERT_EQ(chmod(file.c_str(), 0775), 0);
    EXPECT_FALSE(crxs::safeLibraryPath(file.c_str(), top.c_str(), bad, sizeof bad));
    ASSERT_EQ(chown(file.c_str(), 1, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    EXPECT_FALSE(crxs::safeLibraryPath(file.c_str(), top.c_str(), bad, sizeof bad)) << "owned by another user";
  }
}

TEST(CrxsLoader, ReleaseWithoutContext) {
  CRX_STATUS_t st;
  std::memset(&st, 0x55, sizeof st);
  EXPECT_EQ(crxnew::release(nullptr, &st), 2);
  EXPECT_EQ(st.majRC, 2);
  EXPECT_EQ(st.minRC, 10);
  EXPECT_STREQ(st.desc, "CRX has not been initialized");
  EXPECT_EQ(st.modeFlags, -1);
  EXPECT_EQ(crxclassic::release(nullptr, nullptr), -2);
  EXPECT_EQ(crxnew::load(nullptr, "/x"), nullptr);
  EXPECT_EQ(crxclassic::setValue(nullptr, nullptr, 9, "x"), 2);
}

TEST(CrxsLoader, OverLongFolderIsRefused) {
  const std::string dir(1024, 'd');
  CRX_STATUS_t st;
  std::memset(&st, 0, sizeof st);
  EXPECT_EQ(crxnew::load(&st, dir.c_str()), nullptr);
  EXPECT_EQ(st.majRC, 2);
  EXPECT_EQ(st.minRC, 9);
  EXPECT_STREQ(st.desc, "Parameter is too large");
  EXPECT_EQ(st.modeFlags, -1);
}

// Status texts are cut inside their field.
TEST(CrxsLoader, StatusTextsStayInTheirField) {
  CRX_STATUS_t st;
  std::memset(&st, 'x', sizeof st);
  st.modeFlags = 7;
  const std::string longText(400, 'a');
  crxs::setStatus(&st, 2, 3, "%s", longText.c_str());
  EXPECT_EQ(std::strlen(st.desc), 255u);
  EXPECT_EQ(st.modeFlags, 7);
}

}  // namespace
