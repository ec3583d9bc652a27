// The probe's string and command tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/shellcmd/shellcmd.h"
#include "scanner/probe/cpusurvey_util.h"

// As a reader of the exports declares them: plain names, without type decoration.
extern "C" void logprefix(const char* file, int line);
extern "C" void logprintf(const char* format, ...);
extern "C" int execForked(void (*function)(), int seconds, pid_t* childPid);
extern "C" void dump_smbios(int index, const unsigned char* data, unsigned long base, unsigned length);

namespace {

TEST(Toolbox, PlainNames) {
  void (*prefix)(const char*, int) = logprefix;
  void (*print)(const char*, ...) = logprintf;
  int (*forked)(void (*)(), int, pid_t*) = execForked;
  void (*dump)(int, const unsigned char*, unsigned long, unsigned) = dump_smbios;
  EXPECT_NE(prefix, nullptr);
  EXPECT_NE(print, nullptr);
  EXPECT_NE(forked, nullptr);
  EXPECT_NE(dump, nullptr);
}

TEST(Toolbox, StrCaseStr) {
  const char* text = "Genuine INTEL cpu";
  EXPECT_EQ(Toolbox::strcasestr(text, "intel"), text + 8);
  EXPECT_EQ(Toolbox::strcasestr(text, ""), nullptr);
  EXPECT_EQ(Toolbox::strcasestr(text, "amd"), nullptr);
  EXPECT_EQ(Toolbox::strcasestr(nullptr, "a"), nullptr);
  EXPECT_EQ(Toolbox::strcasestr(text, nullptr), nullptr);
  EXPECT_EQ(Toolbox::strcasestr("ab", "abc"), nullptr);
}

TEST(Toolbox, NumberConversions) {
  unsigned long u = 7;
  EXPECT_TRUE(Toolbox::str2ulong("0x1f rest", u, 0));
  EXPECT_EQ(u, 31u);
  u = 7;
  EXPECT_FALSE(Toolbox::str2ulong("zz", u, 10));
  EXPECT_EQ(u, 7u);
  long l = 0;
  EXPECT_TRUE(Toolbox::str2long("-12", l, 10));
  EXPECT_EQ(l, -12);
  EXPECT_FALSE(Toolbox::str2long("", l, 10));
  EXPECT_FALSE(Toolbox::str2long(nullptr, l, 10));
}

TEST(Toolbox, CompareVersions) {
  struct Case {
    const char *a, *b;
    int result;
  };
  const Case cases[] = {
      {"5.10", "5.9", 1},  {"5.9", "5.10", -1}, {"1.0", "1", 0},   {"0.0", "1.0", -1}, {"010", "8", 0},
      {"1.2.3", "1.2.3", 0}, {"1.2.4", "1.2.3", 1}, {"", "1", -1}, {nullptr, "1", -1}, {"v1", "1", -1},
      {"0x10", "16", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Toolbox::compareVersions(c.a, c.b), c.result) << (c.a ? c.a : "null") << " vs " << c.b;
}

TEST(Toolbox, TrimAndTokens) {
  EXPECT_EQ(Toolbox::trim("  a b  "), "a b");
  EXPECT_EQ(Toolbox::trim("   "), "");
  EXPECT_EQ(Toolbox::trim(nullptr), "");
  EXPECT_EQ(Toolbox::trim("\tx\n"), "x");
  int pos = 0;
  EXPECT_EQ(Toolbox::get_token("  ab  cd", pos), "ab");
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(Toolbox::get_token("  ab  cd", pos), "cd");
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(Toolbox::get_token("  ab  cd", pos), "");
  pos = -1;
  EXPECT_EQ(Toolbox::get_token("ab", pos), "");
  pos = 0;
  EXPECT_EQ(Toolbox::get_token(nullptr, pos), "");
}

TEST(Toolbox, TokensFromAStream) {
  std::string text = "one  two\n" + std::string(100, 'x') + " three";
  FILE* f = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(Toolbox::get_token(f), "one");
  EXPECT_STREQ(Toolbox::get_token(f), "two");
  // A token of 100 characters resets the buffer; the last token is lost at the end.
  EXPECT_EQ(Toolbox::get_token(f), nullptr);
  EXPECT_EQ(Toolbox::get_token(f), nullptr);
  fclose(f);
}

TEST(Toolbox, MatchWithCaptures) {
  std::map<std::string, std::string> caps;
  const char* pattern = "Quad-Core AMD Opteron(tm) Processor %type %type";
  EXPECT_TRUE(Toolbox::match("Quad-Core AMD Opteron(tm) Processor 8218 HE", pattern, caps));
  EXPECT_EQ(caps["type"], "8218 HE");
  EXPECT_EQ(caps["matched"], "Quad-Core AMD Opteron(tm) Processor 8218 HE");
  EXPECT_EQ(caps["rest"], "");

  caps.clear();
  EXPECT_FALSE(Toolbox::match("Dual-Core AMD Opteron(tm) Processor 8218 HE", pattern, caps));
  EXPECT_EQ(caps["matched"], "");
  EXPECT_EQ(caps["rest"], "Dual-Core AMD Opteron(tm) Processor 8218 HE");

  caps.clear();
  EXPECT_FALSE(Toolbox::match("AMD Sempron(tm) Processor", "AMD Sempron(tm) Processor %type", caps));
  caps.clear();
  EXPECT_FALSE(Toolbox::match("AMD Sempron(tm) Processor 3000+ extra", "AMD Sempron(tm) Processor %type", caps));
  EXPECT_EQ(caps["type"], "3000+");
  EXPECT_EQ(caps["rest"], " extra");

  caps["keep"] = "x";
  EXPECT_FALSE(Toolbox::match(nullptr, pattern, caps));
  EXPECT_EQ(caps.size(), 4u);
}

TEST(Toolbox, UpdateIntAttr) {
  int a = 0;
  updateIntAttr(a, 5, false);
  EXPECT_EQ(a, 0);
  a = -1;
  updateIntAttr(a, 5, false);
  EXPECT_EQ(a, 5);
  updateIntAttr(a, 9, true);
  EXPECT_EQ(a, 9);
}

TEST(Toolbox, CommandValues) {
  std::string out = "unchanged";
  EXPECT_TRUE(Toolbox::getCmdValue("echo first; echo second", out));
  EXPECT_EQ(out, "first\n");
  out = "unchanged";
  EXPECT_FALSE(Toolbox::getCmdValue("true", out));
  EXPECT_EQ(out, "unchanged");
  // A long line is cut at 253 characters.
  EXPECT_TRUE(Toolbox::getCmdValue("head -c 400 /dev/zero | tr '\\0' x", out));
  EXPECT_EQ(out, std::string(253, 'x'));
  // The host's commands come from the table, not from a shell.
  EXPECT_TRUE(Toolbox::getCmdValue("zonename 2>/dev/null", out));
  EXPECT_EQ(out, "global\n");
  out = "unchanged";
  EXPECT_FALSE(Toolbox::getCmdValue("pbind -u 42 2>/dev/null", out));
  EXPECT_EQ(out, "unchanged");
}

}  // namespace
