// Two local subdirectory walks on two threads at once: each keeps its own tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/tree/dirtree.h"
#include "common/rs/rssubdir.h"

namespace {

// Walks root completely, several times; the names seen in order, joined.
std::string walk(const std::string& root, int times) {
  std::string seen;
  for (int i = 0; i < times; ++i) {
    seen.clear();
    char path[DT_LIST_PATH];
    const char* name = nullptr;
    Attrib* a = nullptr;
    int count = 0;
    if (hlGetFirstClntSubDir(nullptr, root.c_str(), path, &name, &a, &count) != 0) return "first failed";
    seen += std::to_string(count) + ":";
    int depth = 0, last = 0;
    while (hlGetNextClntSubDir(path, &name, &a, &depth, &last) == 0) seen += std::string(path) + name + ";";
  }
  return seen;
}

TEST(HlSubDirThreads, TwoWalksAtOnceKeepTheirOwnTrees) {
  char t[] = "/tmp/hlwalkthrXXXXXX";
  const std::string root = mkdtemp(t);
  for (const char* d : {"/one", "/one/x", "/two", "/two/y", "/two/z"}) {
    ASSERT_EQ(mkdir((root + d).c_str(), 0700), 0) << d;
  }
  std::string a, b;
  std::thread ta([&] { a = walk(root + "/one", 40); });
  std::thread tb([&] { b = walk(root + "/two", 40); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "2:/x;");
  EXPECT_EQ(b, "3:/y;/z;");
  (void)system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
