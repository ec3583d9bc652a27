// The catalogue generator's output, byte for byte, for the two template forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

struct Gen {
  int rc = -1;
  std::string out;
};

Gen run(const std::string& source) {
  char dir[] = "/tmp/msggenXXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string src = std::string(dir) + "/in.msgsrc", msg = std::string(dir) + "/out.msg";
  std::ofstream(src) << source;
  std::string cmd = std::string(ZOR_MSGGEN) + " " + msg + " " + src + " 2>/dev/null";
  Gen g;
  g.rc = std::system(cmd.c_str());
  std::ifstream in(msg);
  std::stringstream ss;
  ss << in.rdbuf();
  g.out = ss.str();
  std::remove(src.c_str());
  std::remove(msg.c_str());
  rmdir(dir);
  return g;
}

TEST(MsgGen, PlainTemplateStartsWithOne) {
  Gen g = run("0102 W Unable to open %s.\\n\n");
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.out, "$set 1\n102 QJS0102W \x01Unable to open %s.\\n\n");
}

TEST(MsgGen, OrderedTemplateLayout) {
  // Caller's first argument is shown second: position table (1, 0).
  Gen g = run("0500 I Move %2$s to %1$-20s now? %% done\n");
  ASSERT_EQ(g.rc, 0);
  const std::string want =
      "$set 1\n500 QJS0500I "
      "\x10\x0e\x10\x10\x10"  // form marker, mask, three header bytes
      "\x02"                  // two inserts
      "\x01\x10"              // position table (1, 0)
      "\x10\x10%s\x10"        // display 0: no extra ints, string, %s
      "\x10\x10%-20s\x10"     // display 1
      "Move \x10 to \x10 now? % done\x10\n";
  EXPECT_EQ(g.out, want);
}

TEST(MsgGen, TypesAndStarWidths) {
  Gen g = run("0001 E %1$*d %2$lu %3$f %4$p\n");
  ASSERT_EQ(g.rc, 0);
  EXPECT_NE(g.out.find("\x01\x01%*d\x10"), std::string::npos) << g.out;  // one int, type 1
  EXPECT_NE(g.out.find("\x10\x02%lu\x10"), std::string::npos) << g.out;  // type 2
  EXPECT_NE(g.out.find("\x10\x03%f\x10"), std::string::npos) << g.out;   // type 3
  EXPECT_NE(g.out.find("\x10\x02%p\x10"), std::string::npos) << g.out;   // pointer
}

TEST(MsgGen, ResponseTagAndFiveDigits) {
  Gen g = run("14007 E resp=yn Replace?\n");
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.out, "$set 1\n14007 QJS14007E \x01Replace?\x12yn\n");
}

TEST(MsgGen, DigitAfterAControlByteStaysADigit) {
  Gen g = run("2252 Z 7.1.1.0\n2253 W a\\\\b\n");
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.out, "$set 1\n2252 QJS2252Z \x01" "7.1.1.0\n2253 QJS2253W \x01" "a\\\\b\n");
}

TEST(MsgGen, RejectsBadSources) {
  const char* bad[] = {
      "12x W text\n",                 // bad number
      "0001 Q text\n",                // bad severity letter
      "0001 W %1$s %s\n",             // mixed conversions
      "0001 W %1$s %1$s\n",           // argument used twice
      "0001 W %3$s %1$s\n",           // argument beyond the inserts
      "0001 W a\n0001 W b\n",         // duplicate number
      "0001 W bad \\q escape\n",      // unknown escape
      "0001 W resp=123456789012345 x\n",  // tag too long
  };
  for (const char* src : bad) EXPECT_NE(run(src).rc, 0) << src;
}

}  // namespace
