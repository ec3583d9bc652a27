// Date, time and number display formats: the fixed codes, the locale's
// layouts (through locales built for the test) and the layout validation.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/nls/fmt/nlsfmt.h"

namespace {

// Each test calls a setter with a code and then reads the global variables it fills, such as
// date_fmt_str, time_sep and thousand_sep. Those globals outlive a test, so the fixture applies
// code 1 to all three kinds afterwards. The validators return their verdict and report a separator
// through a pointer, so their tests need no fixture. Code 0 takes its values from the active C
// locale; the derived fixture builds two locales with localedef, points LOCPATH at them and
// selects one before calling the setter. Where those locales cannot be built or selected, its
// tests skip.
class FmtTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setDateFmt(1);
    setTimeFmt(1);
    setNumberFmt(1);
  }
};

struct DateCodeRow {
  int code;
  const char* layout;
  char sep;
};

TEST_F(FmtTest, DateCodesSetLayoutAndSeparator) {
  const DateCodeRow rows[] = {
      {1, "%m/%d/%Y", '/'}, {2, "%d-%m-%Y", '-'}, {3, "%Y-%m-%d", '-'}, {4, "%d.%m.%Y", '.'},
      {5, "%Y.%m.%d", '.'}, {6, "%Y/%m/%d", '/'}, {7, "%d/%m/%Y", '/'},
  };
  for (const auto& r : rows) {
    setDateFmt(r.code);
    EXPECT_EQ(date_fmt, r.code);
    EXPECT_STREQ(date_fmt_str, r.layout) << "code " << r.code;
    EXPECT_EQ(date_sep, r.sep) << "code " << r.code;
  }
}

// Code 3 comes first because its layout differs from the one code 1 leaves behind. Code 8 is
// stored in date_fmt, but the layout and separator of code 3 remain.
TEST_F(FmtTest, DateCodeAboveSevenKeepsLayout) {
  setDateFmt(3);
  setDateFmt(8);
  EXPECT_EQ(date_fmt, 8);
  EXPECT_STREQ(date_fmt_str, "%Y-%m-%d");
  EXPECT_EQ(date_sep, '-');
}

struct TimeCodeRow {
  int code;
  const char* layout;
  char sep;
  const char* am;
  const char* pm;
};

// The 24-hour codes 1 to 3 have empty markers; the 12-hour codes 4 and 5 carry AM and PM, after
// and before the time.
TEST_F(FmtTest, TimeCodesSetLayoutSeparatorAndMarkers) {
  const TimeCodeRow rows[] = {
      {1, "%H:%M:%S", ':', "", ""},         {2, "%H,%M,%S", ',', "", ""},
      {3, "%H.%M.%S", '.', "", ""},         {4, "%I:%M:%S%p", ':', "AM", "PM"},
      {5, "%p%I:%M:%S", ':', "AM", "PM"},
  };
  for (const auto& r : rows) {
    setTimeFmt(r.code);
    EXPECT_STREQ(time_fmt_str, r.layout) << "code " << r.code;
    EXPECT_EQ(time_sep, r.sep) << "code " << r.code;
    EXPECT_STREQ(am_str, r.am) << "code " << r.code;
    EXPECT_STREQ(pm_str, r.pm) << "code " << r.code;
  }
}

TEST_F(FmtTest, TimeCodeAboveFiveClearsMarkersKeepsLayout) {
  // Code 4 fills both markers, so the empty strings seen after code 6 prove that they were cleared
  // and not just left unset.
  setTimeFmt(4);
  setTimeFmt(6);
  EXPECT_STREQ(time_fmt_str, "%I:%M:%S%p");
  EXPECT_STREQ(am_str, "");
  EXPECT_STREQ(pm_str, "");
}

struct NumberRow {
  int code;
  char thousand;
  char decimal;
};

TEST_F(FmtTest, NumberCodesSetSeparators) {
  // Code 0 reads the locale, so LC_NUMERIC is pinned. The C locale has an empty thousands
  // separator, yet a comma is expected for code 0, as it is for 9 and -1, which lie outside 1 to
  // 6.
  setlocale(LC_NUMERIC, "C");
  const NumberRow rows[] = {{1, ',', '.'}, {2, ',', ','}, {3, ' ', ','}, {4, ' ', '.'},
                            {5, '.', ','}, {6, '\'', ','}, {0, ',', '.'}, {9, ',', '.'},
                            {-1, ',', '.'}};
  for (const auto& r : rows) {
    setNumberFmt(r.code);
    EXPECT_EQ(thousand_sep, r.thousand) << "code " << r.code;
    EXPECT_EQ(decimal_sep, r.decimal) << "code " << r.code;
    EXPECT_EQ(subsecond_sep, decimal_sep) << "code " << r.code;
  }
}

TEST_F(FmtTest, StoredCodeIsReapplied) {
  setNumberFmt(5);
  // The 'x' shows that the call without an argument writes the separator again: code 5 brings back
  // '.', and below code 7 brings back '/'.
  thousand_sep = 'x';
  setNumberFmt();
  EXPECT_EQ(thousand_sep, '.');
  setDateFmt(7);
  date_sep = 'x';
  setDateFmt();
  EXPECT_EQ(date_sep, '/');
}

TEST_F(FmtTest, CLocaleLayoutsForCodeZero) {
  setlocale(LC_TIME, "C");
  setDateFmt(0);
  // The two-digit %y tells the locale's own layout from that of code 1, which has %Y.
  EXPECT_STREQ(date_fmt_str, "%m/%d/%y");
  EXPECT_EQ(date_sep, '/');
  setTimeFmt(0);
  EXPECT_STREQ(time_fmt_str, "%H:%M:%S");
  EXPECT_EQ(time_sep, ':');
  // The markers are filled from the locale although the 24-hour layout has no %p.
  EXPECT_STREQ(am_str, "AM");
  EXPECT_STREQ(pm_str, "PM");
}

// Shared by the date and time validation tables. In rows with valid 0 the sep field is a filler
// and is not compared.
struct LayoutRow {
  const char* name;
  const char* layout;
  int valid;
  char sep;  // expected separator when valid
};

TEST(ValidateDateFmt, Table) {
  // A layout passes with exactly one year, one month and one day, a separator between them and at
  // most fourteen characters: "%m/%d/%Y" has eight, so six blanks still fit and seven do not. E
  // and O modifiers are allowed.
  const LayoutRow rows[] = {
      {"month first", "%m/%d/%Y", 1, '/'},
      {"two-digit year", "%d.%m.%y", 1, '.'},
      {"modifiers E and O", "%Ey-%Om-%d", 1, '-'},
      {"two years", "%Y/%m/%Y", 0, 0},
      {"two months", "%m/%m/%d", 0, 0},
      {"only two fields", "%m/%d", 0, 0},
      {"unknown conversion", "%m/%b/%Y", 0, 0},
      {"fifteen characters", "%m/%d/%Y       ", 0, 0},
      {"fourteen characters", "%m/%d/%Y      ", 1, '/'},
      {"no separator", "%m%d%Y", 0, 0},
      {"multibyte separator", "%Y\xe5\xb9\xb4%m/%d", 0, 0},
      {"empty", "", 0, 0},
  };
  // The separator 0xE5 0xB9 0xB4 is a single three-byte character only under a UTF-8 LC_CTYPE; the
  // C locale is put back after the loop.
  setlocale(LC_CTYPE, "C.UTF-8");
  for (const auto& r : rows) {
    char sep = 0;
    EXPECT_EQ(validateDateFmtStr(r.layout, &sep), r.valid) << r.name;
    if (r.valid) {
      EXPECT_EQ(sep, r.sep) << r.name;
    }
  }
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(validateDateFmtStr(nullptr, nullptr), 0);
}

// A "%" right after a conversion is that conversion's separator and is reported
// when it is the first one, though the walk stops there.
TEST(ValidateFmt, PercentAfterTheFirstConversionIsTheReportedSeparator) {
  char sep = 0;
  EXPECT_EQ(validateDateFmtStr("%m%d%Y", &sep), 0);
  EXPECT_EQ(sep, '%');
  // Clearing sep before each call keeps the result of the call before from satisfying the next
  // check.
  sep = 0;
  EXPECT_EQ(validateTimeFmtStr("%H%M:%S", &sep), 0);
  EXPECT_EQ(sep, '%');
  sep = 0;
  EXPECT_EQ(validateTimeFmtStr("%I:%M:%S%p", &sep), 1);
  EXPECT_EQ(sep, ':');
}

TEST(ValidateTimeFmt, Table) {
  // A marker is accepted only at the end and only with %I. The marker-first layout rejected here
  // is the very one that fixed code 5 sets.
  const LayoutRow rows[] = {
      {"24-hour", "%H:%M:%S", 1, ':'},
      {"12-hour with marker", "%I:%M:%S%p", 1, ':'},
      {"12-hour, blank before marker", "%I.%M.%S %p", 1, '.'},
      {"12-hour without marker", "%I:%M:%S", 1, ':'},
      {"marker first", "%p%I:%M:%S", 0, 0},
      {"marker with 24-hour clock", "%H:%M:%S%p", 0, 0},
      {"modifier O", "%OH:%OM:%OS", 1, ':'},
      {"two hours", "%H:%I:%S", 0, 0},
      {"missing seconds", "%H:%M", 0, 0},
      {"unknown conversion", "%H:%M:%Z", 0, 0},
      {"fifteen characters", "%H:%M:%S       ", 0, 0},
  };
  for (const auto& r : rows) {
    char sep = 0;
    EXPECT_EQ(validateTimeFmtStr(r.layout, &sep), r.valid) << r.name;
    if (r.valid) {
      EXPECT_EQ(sep, r.sep) << r.name;
    }
  }
}

// Builds a small locale in a temporary folder with the given time layouts and
// number separators.  Empty when the host cannot build locales.
std::string buildLocale(const std::string& dir, const std::string& name, const std::string& dFmt,
                        const std::string& tFmt, const std::string& thousands, const std::string& radix) {
  namespace fs = std::filesystem;
  // An empty name makes use() return false, which turns the dependent tests into skips.
  if (!fs::exists("/usr/share/i18n/locales/POSIX") || !fs::exists("/usr/bin/localedef")) return "";
  std::string src = dir + "/" + name + ".src";
  std::ofstream f(src);
  // The second marker, NACHMI, has six bytes, one more than the setter keeps.
  f << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
    << "LC_NUMERIC\ndecimal_point \"" << radix << "\"\nthousands_sep \"" << thousands
    << "\"\ngrouping 3\nEND LC_NUMERIC\n"
    << "LC_TIME\n"
    << "abday \"Su\";\"Mo\";\"Tu\";\"We\";\"Th\";\"Fr\";\"Sa\"\n"
    << "day \"Su\";\"Mo\";\"Tu\";\"We\";\"Th\";\"Fr\";\"Sa\"\n"
    << "abmon \"1\";\"2\";\"3\";\"4\";\"5\";\"6\";\"7\";\"8\";\"9\";\"10\";\"11\";\"12\"\n"
    << "mon \"1\";\"2\";\"3\";\"4\";\"5\";\"6\";\"7\";\"8\";\"9\";\"10\";\"11\";\"12\"\n"
    << "d_t_fmt \"%d %m %Y %T\"\nd_fmt \"" << dFmt << "\"\nt_fmt \"" << tFmt << "\"\n"
    << "am_pm \"VORM\";\"NACHMI\"\nt_fmt_ampm \"%I:%M:%S %p\"\nEND LC_TIME\n";
  // Closing flushes the source text to disk before localedef reads it.
  f.close();
  std::string target = dir + "/" + name + ".UTF-8";
  // The option -c makes localedef write its output despite warnings, which can still give a
  // nonzero exit status. Success is therefore judged by the LC_TIME file and not by rc. The slash
  // in the target makes it a folder of its own instead of an archive entry.
  std::string cmd = "localedef -c -i '" + src + "' -f UTF-8 '" + target + "' >/dev/null 2>&1";
  int rc = system(cmd.c_str());
  if (!fs::exists(target + "/LC_TIME")) return "";
  (void)rc;
  return name + ".UTF-8";
}

class LocaleFmtTest : public FmtTest {
 protected:
  // Runs once for the suite, since building locales starts external processes. If no temporary
  // folder can be made, both names stay empty.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/nlsfmtXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    first_ = buildLocale(dir_, "xa_XA", "%d.%m.%Y", "%p%I:%M:%S", ".", ",");
    second_ = buildLocale(dir_, "xb_XB", "%Y/%m/%Y", "%I.%M.%S %p", "", ",");
    // setlocale searches this folder for the names that buildLocale returned.
    setenv("LOCPATH", dir_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    setlocale(LC_TIME, "C");
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The C locale is selected again before the base class reapplies code 1, also after a skipped
  // test.
  void TearDown() override {
    setlocale(LC_TIME, "C");
    setlocale(LC_NUMERIC, "C");
    FmtTest::TearDown();
  }
  // Both categories must switch. If only LC_TIME succeeds, it stays switched until TearDown resets
  // it.
  static bool use(const std::string& name) {
    return !name.empty() && setlocale(LC_TIME, name.c_str()) != nullptr &&
           setlocale(LC_NUMERIC, name.c_str()) != nullptr;
  }
  static std::string dir_, first_, second_;
};
std::string LocaleFmtTest::dir_, LocaleFmtTest::first_, LocaleFmtTest::second_;

TEST_F(LocaleFmtTest, ValidLocaleDateLayoutIsTaken) {
  if (!use(first_)) GTEST_SKIP() << "cannot build a test locale here";
  setDateFmt(0);
  EXPECT_STREQ(date_fmt_str, "%d.%m.%Y");
  EXPECT_EQ(date_sep, '.');
}

// The locale's "%p%I:%M:%S" fails validation, so the layout of code 1 is used and the markers stay
// empty although the locale defines VORM and NACHMI.
TEST_F(LocaleFmtTest, MarkerFirstLocaleTimeLayoutFallsBack) {
  if (!use(first_)) GTEST_SKIP() << "cannot build a test locale here";
  setTimeFmt(0);
  EXPECT_STREQ(time_fmt_str, "%H:%M:%S");
  EXPECT_EQ(time_sep, ':');
  EXPECT_STREQ(am_str, "");
  EXPECT_STREQ(pm_str, "");
}

TEST_F(LocaleFmtTest, LocaleNumberSeparators) {
  if (!use(first_)) GTEST_SKIP() << "cannot build a test locale here";
  setNumberFmt(0);
  EXPECT_EQ(thousand_sep, '.');
  EXPECT_EQ(decimal_sep, ',');
  EXPECT_EQ(subsecond_sep, ',');
}

// "%Y/%m/%Y" has two years and no day, so the layout and separator of code 1 take its place.
TEST_F(LocaleFmtTest, TwoYearLocaleDateLayoutFallsBack) {
  if (!use(second_)) GTEST_SKIP() << "cannot build a test locale here";
  setDateFmt(0);
  EXPECT_STREQ(date_fmt_str, "%m/%d/%Y");
  EXPECT_EQ(date_sep, '/');
}

TEST_F(LocaleFmtTest, LocaleTwelveHourLayoutWithMarkersCutToFiveBytes) {
  if (!use(second_)) GTEST_SKIP() << "cannot build a test locale here";
  setTimeFmt(0);
  EXPECT_STREQ(time_fmt_str, "%I.%M.%S %p");
  EXPECT_EQ(time_sep, '.');
  EXPECT_STREQ(am_str, "VORM");
  // NACHMI is cut to its first five bytes, while the four of VORM fit whole.
  EXPECT_STREQ(pm_str, "NACHM");
}

// The comma stands in for the empty thousands separator even though the locale's decimal separator
// is a comma too.
TEST_F(LocaleFmtTest, LocaleWithoutThousandsSeparatorGivesComma) {
  if (!use(second_)) GTEST_SKIP() << "cannot build a test locale here";
  setNumberFmt(0);
  EXPECT_EQ(thousand_sep, ',');
  EXPECT_EQ(decimal_sep, ',');
}

}  // namespace
