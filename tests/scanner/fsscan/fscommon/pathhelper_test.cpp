// Canonical paths and the ancestors of a path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/scanner_testutil.h"
#include "widen_testutil.h"

namespace {

using scannertest::TempDir;

using scannertest::W;

// A helper keeps the component's tracing object and the mode it was made with.
TEST(PathHelper, KeepsTheTracingObjectAndTheMode) {
  PathHelper plain, other(3);
  EXPECT_EQ(plain.getTrace(), TraceWrap::getKivoFs());
  EXPECT_NE(plain.getTrace(), nullptr);
  EXPECT_EQ(other.getTrace(), TraceWrap::getKivoFs());
  EXPECT_EQ(plain.mode(), 1);
  EXPECT_EQ(other.mode(), 3);
}

std::string real(const std::string& path, bool links) {
  char* r = PathHelper::realPath(path.c_str(), links);
  std::string out = r ? r : "<null>";
  delete[] r;
  return out;
}

TEST(RealPath, WithoutLinks) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/./b/../c", "/a/c"}, {"/", "/"},          {"//a//b//", "/a/b"}, {"/..", "/"},
      {"/a/../..", "/"},       {"/a/b/..", "/a"},   {"/a/.", "/a"},       {"/.", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(real(c.first, false), c.second) << c.first;
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(real("x/y", false), std::string(cwd) + "/x/y");
  EXPECT_EQ(real(std::string(1023, 'a'), false), "<null>");
  EXPECT_EQ(real("/" + std::string(1100, 'a'), false), "<null>");
  wchar_t* w = PathHelper::realPath(L"/a/./b/../c", false);
  EXPECT_STREQ(w, L"/a/c");
  free(w);
  EXPECT_EQ(PathHelper::realPath(static_cast<const wchar_t*>(nullptr), false), nullptr);
}

TEST(RealPath, ResolvesLinks) {
  TempDir dir("fsreal");
  // The temporary folder itself may lie below a link.
  const std::string root = real(dir.path(), true);
  ASSERT_NE(root, "<null>");
  ASSERT_EQ(mkdir((root + "/d").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/d/e").c_str(), 0700), 0);
  ASSERT_EQ(symlink("d/e", (root + "/rel").c_str()), 0);
  ASSERT_EQ(symlink((root + "/d").c_str(), (root + "/abs").c_str()), 0);
  ASSERT_EQ(symlink("loop", (root + "/loop").c_str()), 0);
  EXPECT_EQ(real(root + "/rel", true), root + "/d/e");
  EXPECT_EQ(real(root + "/abs/e", true), root + "/d/e");
  EXPECT_EQ(real(root + "/rel/..", true), root + "/d");
  EXPECT_EQ(real(root + "/rel", false), root + "/rel");
  EXPECT_EQ(real(root + "/loop", true), "<null>");       // more than 33 examined
  EXPECT_EQ(real(root + "/missing", true), "<null>");    // cannot be read
  EXPECT_EQ(real(root + "/missing", false), root + "/missing");

  std::vector<PathInfo> in = {PathInfo(W(root + "/rel").c_str(), true), PathInfo(L"/x/*", false),
                              PathInfo(W(root + "/missing").c_str(), true)};
  std::vector<PathInfo> out;
  PathHelper::buildRealPath(in, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::wstring(out[0].getPathName()), W(root + "/d/e"));
  EXPECT_TRUE(out[0].getRecursive());
  EXPECT_STREQ(out[1].getPathName(), L"/x/*");
  wchar_t* r = nullptr;
  EXPECT_TRUE(PathHelper::buildRealPath(L"/a?/b", &r));
  EXPECT_STREQ(r, L"/a?/b");
  free(r);
  EXPECT_FALSE(PathHelper::buildRealPath(W(root + "/missing").c_str(), &r));
}

TEST(PathReducer, Table) {
  struct {
    const wchar_t* path;
    std::vector<std::wstring> prefixes, names;
  } cases[] = {
      {L"/usr/lib/x", {L"/usr/lib/x", L"/usr/lib", L"/usr", L"/"}, {L"x", L"lib", L"usr", L"/"}},
      {L"/", {L"/"}, {L"/"}},
      {L"/usr/lib/", {L"/usr/lib", L"/usr", L"/"}, {L"lib", L"usr", L"/"}},
      {L"a/b", {L"a/b", L"a/"}, {L"b", L"a/"}},
      {L"name", {L"name"}, {L"name"}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> p, n;
    PathHelper::pathReducer(c.path, p, n);
    EXPECT_EQ(p, c.prefixes) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(n, c.names);
  }
}

}  // namespace
