// The session spine: the trace (levels, line form, the boxed dump), the environment
// calls, result texts, options and the per-thread last error.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

// The trace written to a file of the test's own, with time stamps off.
class Trace {
 public:
  // A null mask removes LDAP_DEBUG while "" sets it empty, so both cases can be tested. The
  // variables belong to the whole process, so two Trace objects must not be in use at once.
  explicit Trace(const char* mask) {
    char tmpl[] = "/tmp/ntxlt.XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ + "/trace";
    ldap_debug_reset_for_tests();
    setenv("LDAP_DEBUG_FILE", file_.c_str(), 1);
    if (mask)
      setenv("LDAP_DEBUG", mask, 1);
    else
      unsetenv("LDAP_DEBUG");
    setenv("LDAP_DEBUG_TIME", "FALSE", 1);
    // Comes after the variables are set, so that the library starts with this test's file, mask
    // and stamp setting.
    ldap_debug_init();
  }
  ~Trace() {
    ldap_debug_reset_for_tests();
    // The environment outlives the test, so the variables are removed to keep the next one from
    // inheriting this trace.
    unsetenv("LDAP_DEBUG_FILE");
    unsetenv("LDAP_DEBUG");
    unsetenv("LDAP_DEBUG_TIME");
    Shell("rm -rf " + Quote(dir_));
  }
  // Reads the file anew at each call, so it shows what has been written up to then. A file that
  // was never made gives an empty string.
  std::string Text() const {
    std::ifstream f(file_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Lines come without their newline, and the newline at the end of the file adds no empty last
  // element.
  std::vector<std::string> Lines() const {
    std::vector<std::string> v;
    std::istringstream in(Text());
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
  }
  const std::string& file() const { return file_; }

 private:
  std::string dir_, file_;
};

// Puts the number into the bits from 16 up, under fixed top bits: Level(5) is 0xC8050000 and
// Level(20) is 0xC8140000.
uint32_t Level(int n) { return 0xC8000000u | ((uint32_t)n << 16); }

// Writes one message at each level from 0 to 20 and returns the numbers that reached the file,
// each followed by a blank, as in "6 19 ". Lines without "level " are passed over, and the thread
// prefix is cut off with the text before the number. Each call has a Trace of its own, so results
// do not mix.
std::string Written(const char* mask) {
  Trace t(mask);
  for (int n = 0; n <= 20; ++n) ldap_debug_printf(Level(n), "level %d\n", n);
  std::string out;
  for (const std::string& l : t.Lines()) {
    size_t at = l.find("level ");
    if (at != std::string::npos) out += l.substr(at + 6) + " ";
  }
  return out;
}

TEST(LdapTrace, TheMaskSelectsLevelsThroughTheirClassBits) {
  // Levels 0 and 20 are sent as well but stay out even with this mask, which marks both ends of
  // the range.
  EXPECT_EQ(Written("65535"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");
  EXPECT_EQ(Written("16"), "6 19 ");
  // A level can belong to more than one bit: 5 passes with mask 1 and with mask 8, and 19 passes
  // with every mask here that lets anything through.
  EXPECT_EQ(Written("1"), "1 5 19 ");
  EXPECT_EQ(Written("8"), "4 5 19 ");
  EXPECT_EQ(Written("32768"), "17 18 19 ");
  EXPECT_EQ(Written("-1"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");
  EXPECT_EQ(Written("0x16"), "6 19 ");  // the prefix passes, the digits are read as decimal
  // One trailing letter voids the whole value: it does not count as 1, which would have let levels
  // 1, 5 and 19 through.
  EXPECT_EQ(Written("1a"), "");
  EXPECT_EQ(Written(""), "");
  EXPECT_EQ(Written(nullptr), "");
}

TEST(LdapTrace, ACopyOfControlsWithoutAPlaceIsTracedAsAnError) {
  Trace t("65535");
  LDAPControl c{(char*)"1.2", {0, nullptr}, 0};
  LDAPControl* list[] = {&c, nullptr};
  EXPECT_EQ(ldap_copy_controls(nullptr, list), LDAP_PARAM_ERROR);
  // The null destination is printed as 0. The text is searched for, not compared whole, because
  // the line also carries the thread prefix.
  EXPECT_NE(t.Text().find("ldap_copy_controls: Invalid input to_here(0)\n"), std::string::npos) << t.Text();
}

TEST(LdapTrace, ASearchWithoutASessionIsTracedAsBadArguments) {
  Trace t("65535");
  // ldap_search returns a message id, so its failure is -1 and not a result code; the reason shows
  // only in the trace.
  EXPECT_EQ(ldap_search(nullptr, "o=x", 0, "(cn=a)", nullptr, 0), -1);
  EXPECT_NE(t.Text().find("ldap_search: bad ld, base, scope or filter provided ld(0) base(o=x) scope(0) filter((cn=a))\n"),
            std::string::npos)
      << t.Text();
}

TEST(LdapTrace, ALineIsTheThreadIdAndTheMessageWithStampsOff) {
  Trace t("65535");
  ldap_debug_printf(LDAP_TRC_CALL, "hello %s\n", "there");
  ldap_debug_printf(LDAP_TRC_CALL, "abc\n");
  std::vector<std::string> l = t.Lines();
  ASSERT_GE(l.size(), 2u);
  // Only the last two lines count, so anything traced before them does not disturb the comparison.
  l.erase(l.begin(), l.end() - 2);
  EXPECT_EQ(l[0], "T" + std::to_string(ldap_thread_self()) + " hello there");
  EXPECT_EQ(l[1], "abc");  // five characters or fewer: no prefix
}

TEST(LdapTrace, OnlyFalseInCapitalsTurnsTheStampsOff) {
  ldap_debug_reset_for_tests();
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("LDAP_DEBUG_FILE", (dir + "/t").c_str(), 1);
  setenv("LDAP_DEBUG", "1", 1);
  // Trace always sets FALSE, so this test has to set and clear the variables by hand.
  setenv("LDAP_DEBUG_TIME", "false", 1);
  ldap_debug_init();
  ldap_debug_printf(LDAP_TRC_CALL, "stamped line\n");
  // In a stamp such as 123:10:20:30 the colons are at 3, 6 and 9, the blank at 12 and the T at 13.
  // The size is tested first, which keeps the indexes below in range for a short or empty text.
  std::string text = Shell("cat " + dir + "/t");
  // ddd:hh:mm:ss, a blank, then T and the thread id
  EXPECT_TRUE(text.size() > 13 && text[3] == ':' && text[6] == ':' && text[9] == ':' && text[12] == ' ' &&
              text[13] == 'T')
      << text;
  ldap_debug_reset_for_tests();
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
  unsetenv("LDAP_DEBUG_TIME");
  Shell("rm -rf " + dir);
}

TEST(LdapTrace, TheTraceFileIsMadePrivateAndNeverThroughALink) {
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  {
    ldap_debug_reset_for_tests();
    setenv("LDAP_DEBUG_FILE", (dir + "/new").c_str(), 1);
    setenv("LDAP_DEBUG", "1", 1);
    ldap_debug_init();
    ldap_debug_printf(LDAP_TRC_CALL, "first line\n");
    struct stat st;
    ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    // The link leads to a file with known content, so a write through it would show as more than
    // "keep". LDAP_DEBUG is still 1 from the block above; only the file name changes.
    Shell("echo keep >" + dir + "/target; ln -s " + dir + "/target " + dir + "/link");
    ldap_debug_reset_for_tests();
    setenv("LDAP_DEBUG_FILE", (dir + "/link").c_str(), 1);
    ldap_debug_init();
    testing::internal::CaptureStderr();
    ldap_debug_printf(LDAP_TRC_CALL, "through the link\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Shell("cat " + dir + "/target"), "keep\n");
    EXPECT_NE(err.find("through the link"), std::string::npos);  // standard error instead
  }
  ldap_debug_reset_for_tests();
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
  Shell("rm -rf " + dir);
}

TEST(LdapTrace, AFailedLocaleChangeTracesTheSystemsErrorNumber) {
  // The C library remembers a failed name, so the library is given one not tried before.
  errno = 0;
  // With the locale present, or errno left at 0, there would be no number to look for in the
  // trace.
  if (setlocale(LC_ALL, "xx_YY.probe") != nullptr || errno == 0) GTEST_SKIP() << "the C library sets no error number";
  // Taken at once, since the calls made by Trace may change errno.
  int expected = errno;
  Trace t("65535");
  EXPECT_EQ(ldap_set_locale("xx_YY.nowhere"), LDAP_LOCAL_ERROR);
  EXPECT_NE(t.Text().find("ldap_set_locale: setlocale returned error,             errno = " +
                          std::to_string(expected) + "\n"),
            std::string::npos)
      << t.Text();
}

TEST(LdapTrace, TheHexDumpBoxesTitleHeaderAndRows) {
  Trace t("65535");
  // Twenty bytes make one full row of 16 and a second row of 4, with control, printable, blank and
  // high bytes among them.
  const unsigned char data[20] = {0x30, 0x84, 0, 0, 0, 0x0C, 0x02, 0x01, 0x01, 'A', 'B', '^',
                                  0x7E, 0x7F, 0x20, 0x00, 'x', 'y', 'z', 0xFF};
  ldap_debug_hexdump(data, 20, "T");
  std::vector<std::string> l = t.Lines();
  ASSERT_GE(l.size(), 8u);
  // The box has eight lines: border, title, border, header, border, two rows and border.
  l.erase(l.begin(), l.end() - 8);
  std::string p = "T" + std::to_string(ldap_thread_self()) + ":\t";
  std::string border = "+" + std::string(57, '-') + "+";
  EXPECT_EQ(l[0], p + border);
  std::string title = "|" + std::string(57, ' ') + "|";
  // One character centred in 57 columns: index 0 is the bar, 1 to 28 are blank, 29 is the title
  // and 30 to 57 are blank again.
  title[29] = 'T';
  EXPECT_EQ(l[1], p + title);
  EXPECT_EQ(l[2], p + border);
  // The header is checked in pieces because columns 17 to 26 hold the address, which changes from
  // run to run. The length is in hex, so 20 bytes show as 0014.
  std::string head = l[3].substr(p.size());
  EXPECT_EQ(head.substr(0, 7), "|OSet| ");
  EXPECT_EQ(head.substr(7, 10), "Address = ");
  EXPECT_EQ(head.substr(27, 13), "Length = 0014");
  EXPECT_EQ(head.substr(41, 11), "|     ASCII");
  EXPECT_EQ(l[4], p + border);
  // Bytes stand in groups of four, with their text at the right. A dot replaces control bytes and
  // 7F, and also 5E, although that is a printable ASCII character; 7E and the blank show as
  // themselves.
  EXPECT_EQ(l[5], p + "|0000|30840000 000C0201 0141425E 7E7F2000|0........AB.~. .|");
  // The offset 0010 is 16 in hex. The three missing groups leave 27 blanks, each being a separator
  // and eight digits, and the text column is filled up to 16 characters.
  EXPECT_EQ(l[6], p + "|0010|78797AFF" + std::string(27, ' ') + "|xyz.            |");
  EXPECT_EQ(l[7], p + border);
}

// The expected rows follow from reading the low 16 bits as a signed number. 32773 is 0x8005, which
// is negative and gives no rows; 65539 is 0x10003, whose low half is 3 and gives one row. 32767
// bytes are 2047 full rows and one of 15, at offset 0x7FF0.
TEST(LdapTrace, ADumpCoversTheLengthsLow16BitsWhenPositive) {
  struct Case {
    int length;
    const char* head_length;  // the header's four digits
    size_t rows;              // data rows written
    const char* last_row;     // offset and bytes of the last row, when there are rows
  } cases[] = {
      {32767, "7FFF", 2048, "|7FF0|F0F1F2F3 F4F5F6F7 F8F9FAFB FCFDFE  |"},
      {32768, "8000", 0, nullptr},
      {32773, "8005", 0, nullptr},
      {65536, "0000", 0, nullptr},
      {65539, "0003", 1, "|0000|000102  "},
  };
  for (const Case& c : cases) {
    Trace t("65535");
    std::vector<unsigned char> data((size_t)c.length);
    // Each byte is the low eight bits of its index, so the row at 0x7FF0 starts with F0 and its
    // fifteenth byte is FE.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)i;
    ldap_debug_hexdump(data.data(), c.length, nullptr);
    std::vector<std::string> l = t.Lines();
    std::string p = "T" + std::to_string(ldap_thread_self()) + ":\t";
    std::string border = p + "+" + std::string(57, '-') + "+";
    // Without a title the header's place is searched for. If it is not found, head stays at
    // l.size() and the assertion after the loop fails before head is used as an index.
    size_t head = l.size();
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i].compare(0, p.size() + 6, p + "|OSet|") == 0) head = i;
    ASSERT_LT(head, l.size()) << c.length;
    EXPECT_EQ(l[head].substr(p.size() + 27, 13), std::string("Length = ") + c.head_length) << c.length;
    if (c.rows == 0) {
      // Border, header and border only.
      ASSERT_EQ(l.size(), head + 2) << c.length;
      EXPECT_EQ(l.back(), border) << c.length;
      continue;
    }
    ASSERT_EQ(l.size(), head + 2 + c.rows + 1) << c.length;
    EXPECT_EQ(l[head + 2].compare(0, p.size() + 9, p + "|0000|000"), 0) << c.length;
    // Data rows start at head + 2, after the border under the header, so the last is at head + 1 +
    // rows; with a single row both are the same line.
    const std::string& last = l[head + 1 + c.rows];
    EXPECT_EQ(last.compare(0, p.size() + std::strlen(c.last_row), p + c.last_row), 0) << c.length << ": " << last;
    EXPECT_EQ(l.back(), border) << c.length;
  }
}

TEST(LdapTrace, AnEmptyDumpHasNoRowsAndALongTitleIsCut) {
  Trace t("65535");
  std::string title(70, 'w');
  // Null data counts as empty in spite of the length 5, so the box is only border, title, border,
  // header and border. Of the title's 70 characters 57 remain.
  ldap_debug_hexdump(nullptr, 5, title.c_str());
  std::vector<std::string> l = t.Lines();
  ASSERT_GE(l.size(), 5u);
  l.erase(l.begin(), l.end() - 5);
  EXPECT_NE(l[1].find("|" + std::string(57, 'w') + "|"), std::string::npos);
}

TEST(LdapEnvironment, ChkenvCountsTheValueAndItsEnd) {
  setenv("NTXLDAP_T1", "", 1);
  // An empty value still counts its end, so 1 means set but empty and 0 means not set; "abc" gives
  // 3 + 1.
  EXPECT_EQ(ldap_chkenv("NTXLDAP_T1"), 1);
  setenv("NTXLDAP_T1", "abc", 1);
  EXPECT_EQ(ldap_chkenv("NTXLDAP_T1"), 4);
  unsetenv("NTXLDAP_T1");
  EXPECT_EQ(ldap_chkenv("NTXLDAP_T1"), 0);
  EXPECT_EQ(ldap_chkenv(""), 0);
  EXPECT_EQ(ldap_getenv(nullptr), nullptr);
}

// An entry counts as present whatever its letter case and whichever way its slashes lean, and a
// blank ends it as the separator does. It must match as a whole: /opt/xy only begins with /opt/x,
// and a/opt/x only ends with it, so both get the value put in front.
TEST(LdapEnvironment, ChangeEnvVarPutsTheValueInFrontUnlessTheListHasIt) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {nullptr, "/opt/x"},
      {"", "/opt/x"},
      {"/usr/a:/OPT/X", "/usr/a:/OPT/X"},
      {"/usr/a:\\opt\\x", "/usr/a:\\opt\\x"},
      {"/opt/xy", "/opt/x:/opt/xy"},
      {"/opt/x /b", "/opt/x /b"},
      {"a/opt/x", "/opt/x:a/opt/x"},
  };
  for (const Case& c : cases) {
    if (c.before)
      setenv("NTXLDAP_LIST", c.before, 1);
    else
      unsetenv("NTXLDAP_LIST");
    // Kept to see whether the call replaced the string: an equal pointer afterwards means that the
    // list was left alone and there is nothing to free.
    const char* was = getenv("NTXLDAP_LIST");
    EXPECT_EQ(ldap_change_env_var("NTXLDAP_LIST", ':', "/opt/x"), 0) << (c.before ? c.before : "unset");
    const char* v = getenv("NTXLDAP_LIST");
    EXPECT_STREQ(v, c.after) << (c.before ? c.before : "unset");
    if (v && v != was) {
      // the library's "NAME=value" string stays in the environment; the test takes it back
      char* put = const_cast<char*>(v) - strlen("NTXLDAP_LIST=");
      // The variable goes first, because the environment still points into the block that is freed
      // next. The block starts 13 characters before the value, at the name and its equals sign.
      unsetenv("NTXLDAP_LIST");
      free(put);
    }
  }
  EXPECT_EQ(ldap_change_env_var("", ':', "x"), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_change_env_var("NTXLDAP_LIST", ':', ""), LDAP_PARAM_ERROR);
  unsetenv("NTXLDAP_LIST");
}

TEST(LdapErrors, TextsComeFromTheTable) {
  EXPECT_STREQ(ldap_err2string(0), "Success");
  EXPECT_STREQ(ldap_err2string(16), "No such attribute");
  EXPECT_STREQ(ldap_err2string(49), "Invalid credentials");
  EXPECT_STREQ(ldap_err2string(81), "Can't contact LDAP server");
  EXPECT_STREQ(ldap_err2string(208), "gss_init_sec_context failed");
  // Besides numbers beyond both ends, 15 and 80 are gaps directly before the known codes 16 and
  // 81.
  for (int c : {-1, 15, 80, 1000}) EXPECT_STREQ(ldap_err2string(c), "Unknown error") << c;
}

// Gives each test a new session of its own. The tests on it only read and set options and errors
// and never bind or search, so no server has to listen on port 1.
class LdapOptions : public ::testing::Test {
 protected:
  void SetUp() override { ld = ldap_init("127.0.0.1", 1); }
  void TearDown() override { ldap_unbind(ld); }
  int Get(int opt) {
    // An unlikely start value, so that a call that reports success without writing anything cannot
    // pass for a real setting.
    int v = -12345;
    EXPECT_EQ(ldap_get_option(ld, opt, &v), 0) << opt;
    return v;
  }
  LDAP* ld = nullptr;
};

TEST_F(LdapOptions, ANewSessionHasTheDefaults) {
  EXPECT_EQ(Get(LDAP_OPT_PROTOCOL_VERSION), 3);
  EXPECT_EQ(Get(LDAP_OPT_UTF8_STRINGS), 1);
  EXPECT_EQ(Get(LDAP_OPT_REFERRALS), 1);
  EXPECT_EQ(Get(LDAP_OPT_HOP_LIMIT), 10);
  EXPECT_EQ(Get(LDAP_OPT_REFERRAL_HOP_LIMIT), 10);
  EXPECT_EQ(Get(LDAP_OPT_SIZELIMIT), 0);
  EXPECT_EQ(Get(LDAP_OPT_ERROR_NUMBER), 0);
  char* host = nullptr;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_HOST_NAME, &host), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  free(host);
}

TEST_F(LdapOptions, ValuesOutOfRangeAreRefusedAndTheOldOnesStay) {
  // An on/off option takes its value in the pointer itself, so this passes the number 2; the
  // number options below are passed by address.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, (void*)2), LDAP_PARAM_ERROR);
  EXPECT_EQ(Get(LDAP_OPT_REFERRALS), 1);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF), 0);
  EXPECT_EQ(Get(LDAP_OPT_REFERRALS), 0);
  // The timeout's upper bound is inclusive: 86400, the seconds of a day, is accepted and 86401
  // refused.
  int four = 4, big = 86401, day = 86400;
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_DEREF, &four), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_SESSION_TIMEOUT, &big), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_SESSION_TIMEOUT, &day), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, nullptr), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, nullptr), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_API_INFO, nullptr), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, 15, nullptr), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_ERROR_NUMBER, nullptr), LDAP_PARAM_ERROR);
}

TEST_F(LdapOptions, AVersionTwoSessionTakesNumbersInThePointer) {
  int two = 2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  // The version has to be set first: from then on the pointer itself is the number 50, not the
  // address of one.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, (void*)50), 0);
  EXPECT_EQ(Get(LDAP_OPT_SIZELIMIT), 50);
}

TEST_F(LdapOptions, ASuccessfulSetClearsTheThreadsLastError) {
  int bad = 4;
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_DEREF, &bad), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  int ok = 1;
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_DEREF, &ok), 0);
  // Both start non-null, so the test can see that the call itself sets them to null.
  char *m = (char*)"x", *t = (char*)"y";
  EXPECT_EQ(ldap_get_last_error_direct(ld, &m, &t), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(t, nullptr);
  // A failed get returns its error but does not record it: the last error stays 0, unlike after
  // the failed set above.
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SIZELIMIT, nullptr), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_errno(ld), 0);
  char* s = (char*)"untouched";
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_ERROR_STRING, &s), 0);
  EXPECT_EQ(s, nullptr);
}

TEST_F(LdapOptions, ClientControlsThatAreCriticalAreRefused) {
  LDAPControl a{(char*)"1.2.3", {0, nullptr}, 0};
  LDAPControl crit{(char*)"1.2.4", {0, nullptr}, 1};
  LDAPControl* one[] = {&a, nullptr};
  LDAPControl* two[] = {&a, &crit, nullptr};
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_CLIENT_CONTROLS, one), 0);
  // The critical second control fails the whole call, and the list set before stays in place, as
  // the read below shows with 1.2.3 alone.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_CLIENT_CONTROLS, two), LDAP_UNAVAILABLE_CRITICAL_EXTENSION);
  LDAPControl** got = nullptr;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_CLIENT_CONTROLS, &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got[0]->ldctl_oid, "1.2.3");
  EXPECT_EQ(got[1], nullptr);
  // The list handed out is the caller's to free.
  ldap_controls_free(got);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, nullptr), 0);
  // A pointer that is not null, so that the null read back must come from the call.
  got = (LDAPControl**)1;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SERVER_CONTROLS, &got), 0);
  EXPECT_EQ(got, nullptr);
}

TEST_F(LdapOptions, TheCipherSpecIsKeptAndNullKeepsIt) {
  // Null means "keep what is there": with nothing set yet it fails, and after "abc" the same call
  // succeeds and changes nothing.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER_SPEC, nullptr), LDAP_NO_MEMORY);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER_SPEC, "abc"), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER_SPEC, nullptr), 0);
  char* s = nullptr;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CIPHER_SPEC, &s), 0);
  EXPECT_STREQ(s, "abc");
  free(s);
}

TEST_F(LdapOptions, ApiInfoAndFeatureInfo) {
  LDAPAPIInfo info{};
  // Version 0 is refused, but the call writes the version it wants into the struct, so the same
  // struct passes the second time.
  info.ldapai_info_version = 0;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_INFO, &info), LDAP_PARAM_ERROR);
  EXPECT_EQ(info.ldapai_info_version, 1);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_API_INFO, &info), 0);
  EXPECT_EQ(info.ldapai_api_version, 2004);
  ASSERT_NE(info.ldapai_extensions, nullptr);
  EXPECT_STREQ(info.ldapai_extensions[0], "VIRTUAL_LIST_VIEW");
  EXPECT_EQ(info.ldapai_extensions[1], nullptr);
  // The caller frees each name and then the array.
  free(info.ldapai_extensions[0]);
  free(info.ldapai_extensions);
  LDAPAPIFeatureInfo f{1, (char*)"VIRTUAL_LIST_VIEW", 0};
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_FEATURE_INFO, &f), 0);
  EXPECT_EQ(f.ldapaif_version, 1000);
  f.ldapaif_name = (char*)"OTHER";
  // An unknown feature is not an error; it is answered with version 0.
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_FEATURE_INFO, &f), 0);
  EXPECT_EQ(f.ldapaif_version, 0);
}

TEST_F(LdapOptions, SslOptionsAnswerAsASessionWithoutSsl) {
  // no TLS connection, no key database or label set
  for (int opt : {56, 57, 64, 65, 66}) {
    void* out = nullptr;
    EXPECT_EQ(ldap_get_option(ld, opt, &out), LDAP_PARAM_ERROR) << opt;
  }
  for (int opt : {10, 11}) {
    // These two report success without writing, so the marker 7 has to survive; the options above
    // fail outright.
    void* out = (void*)7;
    EXPECT_EQ(ldap_get_option(ld, opt, &out), 0) << opt;
    EXPECT_EQ(out, (void*)7) << opt;
  }
  int active = 7;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_ACTIVE, &active), 0);
  EXPECT_EQ(active, 0);
}

TEST_F(LdapOptions, EachThreadReadsItsOwnLastError) {
  int got1 = -1, got2 = -1;
  std::thread a([&] {
    ldap_set_last_error_direct(ld, LDAP_TIMEOUT, nullptr, nullptr);
    got1 = ldap_get_errno(ld);
  });
  // Joined before the next thread starts, so the two never overlap and got1 can be read without a
  // lock.
  a.join();
  std::thread b([&] {
    ldap_set_last_error_direct(ld, LDAP_NO_SUCH_OBJECT, "o=x", "gone");
    got2 = ldap_get_errno(ld);
  });
  b.join();
  EXPECT_EQ(got1, LDAP_TIMEOUT);
  EXPECT_EQ(got2, LDAP_NO_SUCH_OBJECT);
  // This thread set no error, and those of the other two do not show here although the session is
  // the same.
  EXPECT_EQ(ldap_get_errno(ld), 0);
}

TEST(LdapSessions, InitRefusesBadPortsAndBlankHosts) {
  EXPECT_EQ(ldap_init("h", -1), nullptr);
  EXPECT_EQ(ldap_init("", 0), nullptr);
  // A null host stands for the local machine's name, unlike the blank host refused above, and port
  // 0 becomes 389.
  LDAP* ld = ldap_init(nullptr, 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ld_port, 389);
  // Larger than the 256 bytes asked for and filled with zeros, so the name has an end even if it
  // is cut.
  char name[300] = {0};
  gethostname(name, 256);
  EXPECT_STREQ(ld->ld_host, name);
  ldap_unbind(ld);
  EXPECT_EQ(ldap_unbind(nullptr), LDAP_PARAM_ERROR);
}

// The session port is passed as 0, so the URL decides: a number after the colon is used, and an
// empty or absent one gives 389. The scheme matches in any case, while the host keeps its
// spelling.
TEST(LdapSessions, UrlsGiveHostAndPort) {
  struct Case {
    const char* url;
    const char* host;
    int port;
  } cases[] = {
      {"ldap://host:1636/o=x", "host", 1636},
      {"ldap://host:/o=x", "host", 389},
      {"LDAP://Host/o=x", "Host", 389},
  };
  for (const Case& c : cases) {
    LDAP* ld = ldap_init(c.url, 0);
    ASSERT_NE(ld, nullptr) << c.url;
    EXPECT_STREQ(ld->ld_host, c.host) << c.url;
    EXPECT_EQ(ld->ld_port, c.port) << c.url;
    ldap_unbind(ld);
  }
}

TEST(LdapSessions, AnLdapsUrlIsNeverASessionInTheClear) {
  // A TLS session without a key database has no SSL environment: it connects nowhere.
  LDAP* ld = ldap_init("ldaps://127.0.0.1/o=x", 0);
  ASSERT_NE(ld, nullptr);
  // The URL names no port, so 636 comes from the ldaps scheme, where ldap would give 389.
  EXPECT_EQ(ld->ld_port, 636);
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "secret"), LDAP_SSL_KEYRING_NOT_FOUND);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_SSL_KEYRING_NOT_FOUND);
  ldap_unbind(ld);
}

TEST(LdapSessions, AHandleWithoutTheTagIsRefused) {
  LDAP fake;
  memset(&fake, 0, sizeof fake);
  strcpy(fake.ld_tag, "NOT HDL");
  EXPECT_EQ(ldap_start_operation(&fake), LDAP_PARAM_ERROR);
  // No last error is kept for such a handle, so the answer is -1 and not the LDAP_PARAM_ERROR just
  // returned.
  EXPECT_EQ(ldap_get_errno(&fake), -1);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(&fake, "", 0, "(a=b)", nullptr, 0, nullptr, &res), LDAP_PARAM_ERROR);
}

TEST(LdapSessions, ASearchWithABadScopeFailsAtOnce) {
  LDAP* ld = ldap_init("127.0.0.1", FreePort());
  LDAPMessage* res = nullptr;
  {
    Trace t("65535");
    // LDAP scopes run from 0 (base) to 2 (subtree), so 3 is the first bad one.
    EXPECT_EQ(ldap_search_st(ld, "o=x", 3, "(a=b)", nullptr, 0, nullptr, &res), LDAP_PARAM_ERROR);
    char id[32];
    // The trace prints only the low 32 bits of the pointer, so a session at 0x7f0012345678 reads
    // ld(12345678).
    snprintf(id, sizeof id, "ld(%x)", (unsigned)(uintptr_t)ld);
    EXPECT_NE(t.Text().find(std::string("ldap_search: bad ld, base, scope or filter provided ") + id +
                            " base(o=x) scope(3) filter((a=b))\n"),
              std::string::npos)
        << t.Text();
  }
  EXPECT_EQ(ldap_search_st(ld, "", 0, nullptr, nullptr, 0, nullptr, &res), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_bind_s(ld, "", "", 0x81), LDAP_AUTH_UNKNOWN);
  ldap_unbind(ld);
}

TEST(LdapSessions, TheLibraryExportsExactlyTheForwarders) {
  // In readelf's table column 7 is the section, UND for imports, and column 8 the name, so this
  // leaves the defined symbols.
  std::string syms = Shell(std::string("readelf --dyn-syms -W ") + ZOR_LDAP_LIB +
                         " | awk '$7 != \"UND\" && $8 != \"\" {print $8}' | sort");
  std::istringstream in(syms);
  std::string s;
  std::vector<std::string> names;
  while (in >> s)
    if (s != "Name" && s != "ntx8") names.push_back(s);
  // The exact count catches an added export even when its name would pass the prefix test below.
  ASSERT_EQ(names.size(), 26u) << syms;
  // the SSL library is loaded by name when a session asks for TLS, never linked
  const std::string needed = Shell(std::string("readelf -dW ") + ZOR_LDAP_LIB);
  // Makes sure that readelf gave a real answer, since the search for an unwanted library would
  // also pass on empty output.
  EXPECT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("Shared library: [libntx8"), std::string::npos) << needed;
  for (const std::string& n : names) {
    EXPECT_TRUE(n.rfind("ntx_ldap_", 0) == 0 || n.rfind("ntxldap_loaded_from", 0) == 0) << n;
    // Two at signs mark the default version of a symbol, the one that a program linked by the
    // plain name gets.
    EXPECT_NE(n.find("@@ntx8"), std::string::npos) << n;
  }
}

}  // namespace
