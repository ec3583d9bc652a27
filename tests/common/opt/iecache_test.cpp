// The walk callbacks that print the exclusion cache's names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/ut/base/rc.h"

namespace {

std::string readBack(FILE* f) {
  std::string s;
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(ExcludeCacheDump, EveryNameIsPrintedAndCountedButNoneIsAProtectedFileHere) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  ieCacheDump all{f, 0};
  for (const char* name : {"/home/a", "/tmp/b c"}) EXPECT_EQ(DumpExcludeCacheToScreen(name, &all), 0);
  EXPECT_EQ(all.count, 2u);
  EXPECT_EQ(readBack(f), "/home/a\n/tmp/b c\n");
  ieCacheDump sfp{f, 0};
  EXPECT_EQ(DumpSFPToScreen("/etc/passwd", &sfp), 0);
  EXPECT_EQ(sfp.count, 0u);
  EXPECT_EQ(readBack(f), "/home/a\n/tmp/b c\n") << "nothing more printed";
  EXPECT_EQ(DumpExcludeCacheToScreen(nullptr, &all), RC_INVALID_PARM);
  EXPECT_EQ(DumpExcludeCacheToScreen("x", nullptr), RC_INVALID_PARM);
  EXPECT_EQ(DumpSFPToScreen(nullptr, &sfp), RC_INVALID_PARM);
  fclose(f);
}

}  // namespace
