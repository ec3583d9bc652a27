// The scheduler's pieces without a server: the timer file in both directions, the
// option pre-scan of a schedule, the display helpers of the schedule list and the
// object's creation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/sch/schpriv.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/test_files.h"

namespace {

using testcat::Msg;

// The first line schWriteTimerFile must produce, compared literally. ReadSocketDetails does not
// depend on it: its cases begin with another text.
constexpr const char* kHeader = "This is a temporary KVT file used by the Zir managed scheduler.";

class SchedPieces : public ::testing::Test {
 protected:
  // Runs once for the suite. The catalogue must be loaded before word() or the display helpers
  // look up a message.
  static void SetUpTestSuite() {
    newNlsGlobalObject(nullptr, 1);
    nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat");
  }
  // The file name is the same on each call, so a test has to be done with one text before it
  // writes the next.
  std::string write(const std::string& text) {
    std::string p = tmp_.file("timer");
    testWriteFile(p, text);
    return p;
  }
  // Catalogue messages may end in line feeds, which the display helpers' results do not have; they
  // are removed before comparing.
  std::string word(unsigned n) {
    std::string s = Msg(n);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  TestTempDir tmp_{"schpieces"};
};

// The second line decides. EXECUTE may come first in either case, but PROMPTED must be in
// capitals, and both a port and an address must follow. Note the order: the line gives the port
// first, the call takes the address buffer first.
TEST_F(SchedPieces, TheDaemonsTimerFileGivesThePromptedAddresses) {
  struct Case {
    const char* name;
    std::string line2;
    int rc;
    const char* ll;
    const char* hl;
  };
  // 64 characters is the longest address accepted; the row with one more is refused instead of
  // being cut short.
  const std::string longHl(64, 'h');
  const Case cases[] = {
      {"prompted", "PROMPTED 1501 127.0.0.1", 0, "1501", "127.0.0.1"},
      {"execute first, any case", "execute PROMPTED 1502 ::1", 0, "1502", "::1"},
      {"tabs and a line feed", "EXECUTE\tPROMPTED\t7\t127.0.0.9\n", 0, "7", "127.0.0.9"},
      {"polling line", "720 EXECUTE", -1, "", ""},
      {"prompted in lower case", "prompted 1 h", -1, "", ""},
      {"no high-level address", "PROMPTED 1501", -1, "", ""},
      {"a 65-character address", "PROMPTED 1501 " + longHl + "x", -1, "", ""},
      {"the longest address", "PROMPTED 1501 " + longHl, 0, "1501", longHl.c_str()},
      {"a 33-character port", "PROMPTED " + std::string(33, '1') + " h", -1, "", ""},
      {"a token of 5,000 characters", "PROMPTED 1 " + std::string(5000, 'a'), -1, "", ""},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the checks below show that a refused line leaves both buffers
    // empty, even where a valid port came before the missing address.
    char hl[SCH_ADDR_HL] = "", ll[SCH_ADDR_LL] = "";
    std::string f = write(std::string("anything\n") + c.line2);
    EXPECT_EQ(ReadSocketDetails(f.c_str(), hl, ll), c.rc) << c.name;
    EXPECT_STREQ(hl, c.hl) << c.name;
    EXPECT_STREQ(ll, c.ll) << c.name;
  }
  char hl[SCH_ADDR_HL] = "", ll[SCH_ADDR_LL] = "";
  EXPECT_EQ(ReadSocketDetails(tmp_.file("none").c_str(), hl, ll), -1);
  EXPECT_EQ(ReadSocketDetails(write("only one line\n").c_str(), hl, ll), -1);
}

// EXECUTE on the second line sets executeFlag. Without a second line the result is -1, but
// externalTimer and the file's name are stored all the same, so a failed call still changes the
// object.
TEST_F(SchedPieces, UseExternalTimerReadsTheExecuteWord) {
  struct Case {
    std::string text;
    int rc, execute;
  } cases[] = {{"x\nEXECUTE PROMPTED 1 h\n", 0, 1}, {"x\nexecute\n", 0, 1}, {"x\nPROMPTED 1 h", 0, 0},
               {"x\n", -1, 0}, {"", -1, 0}};
  for (const Case& c : cases) {
    // A new object per case, so that an execute flag set by one text cannot carry over to the
    // next.
    SchedObj_t* obj = new_SchedObj(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(obj, nullptr);
    std::string f = write(c.text);
    EXPECT_EQ(obj->UseExternalTimer(obj, f.c_str()), c.rc) << c.text;
    auto* priv = static_cast<privSched_tag*>(obj->priv);
    EXPECT_EQ(priv->externalTimer, 1);
    EXPECT_EQ(priv->executeFlag, c.execute) << c.text;
    EXPECT_STREQ(priv->timerFile, f.c_str());
    delete_SchedObj(obj);
  }
}

TEST_F(SchedPieces, TheTimerFileForTheDaemonInItsFourModeLines) {
  SchedObj_t* obj = new_SchedObj(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->GetScheduleState(obj), SCH_IDLE);
  auto* priv = static_cast<privSched_tag*>(obj->priv);
  EXPECT_EQ(priv->continueFlag, 1);
  EXPECT_EQ(priv->immediateSleep, 1);
  // A reference to the object's own command, not a copy: what is filled in here is what
  // schWriteTimerFile finds through priv.
  ScheduledCmd& cmd = *obj->GetCurrentSchedule(obj);
  strcpy(cmd.scheduleName, "NIGHTLY");
  strcpy(cmd.actionName, "Incremental");
  strcpy(cmd.objects, "/home /var");
  strcpy(cmd.options, "-subdir=yes");
  // The year is two bytes, high byte first, and needs SetTwo; the other parts of the date are
  // single bytes.
  SetTwo(cmd.startDateToken.year, 2027);
  cmd.startDateToken.mon = 3;
  cmd.startDateToken.day = 4;
  cmd.startDateToken.hour = 5;
  cmd.startDateToken.min = 6;
  cmd.startDateToken.sec = 7;
  char date[64], time[64];
  // The expected date comes from the same formatter, so the test does not fix its format. The time
  // is spelled out below as 05:06:07.
  dateFmt(&cmd.startDateToken, date, time);
  // Prompted mode ignores the sleep time, while polling writes it as the line's number. The blank
  // after PROMPTED stays without EXECUTE and is doubled with it, so both forms are compared to the
  // exact byte.
  struct Case {
    int16_t granted;
    uint32_t sleep;
    int execute;
    const char* line;
  } cases[] = {{SCH_MODE_PROMPTED, 5, 1, "PROMPTED  EXECUTE"},
               {SCH_MODE_PROMPTED, 5, 0, "PROMPTED "},
               {SCH_MODE_POLLING, 95, 1, "95 EXECUTE"},
               {SCH_MODE_POLLING, 720, 0, "720"}};
  for (const Case& c : cases) {
    priv->grantedMode = c.granted;
    priv->sleepTime = c.sleep;
    priv->executeFlag = c.execute;
    std::string f = tmp_.file("out");
    FILE* out = fopen(f.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(schWriteTimerFile(priv, out), 0);
    // Closing flushes the buffered text; read earlier, the file could still be incomplete.
    fclose(out);
    EXPECT_EQ(testReadFile(f), std::string(kHeader) + "\nVALID\n" + c.line + "\nNIGHTLY\nIncremental\n/home /var\n" +
                                   "-subdir=yes\n05:06:07 " + date + "\n")
        << c.line;
  }
  delete_SchedObj(obj);
}

TEST_F(SchedPieces, ThePreScanFindsTheScheduleCommandsAndMarksTheirQuotedBlanks) {
  // The third value is the fewest letters accepted as an abbreviation. The PRESCAN_ constants
  // index this table, so the rows must keep their order, and the null row closes it.
  preScan_t table[PRESCAN_ENTRIES + 1] = {
      {"PRENSCHEDULECMD", nullptr, 6, 0}, {"PRESCHEDULECMD", nullptr, 5, 0}, {"POSTNSCHEDULECMD", nullptr, 7, 0},
      {"POSTSCHEDULECMD", nullptr, 6, 0}, {"PRESNAPSHOTCMD", nullptr, 7, 0}, {"POSTSNAPSHOTCMD", nullptr, 8, 0},
      {"SCHEDCMDUSER", nullptr, 9, 0},    {nullptr, nullptr, 0, 0}};
  // The text is a copy that is gone when the lambda returns. The checks after a scan read the
  // table's values later, so these must not point into the scanned line.
  const auto scan = [&table](std::string text) { return schPreScan(table, text.data()); };
  // The blanks of a quoted value of a schedule option become 0x80 in the line and the
  // value; another option's value, the rest of the line and a real 0x80 byte of a UTF-8
  // text are left as they are.
  std::string line =
      "Incremental -presched=\"echo a  b\" -postschedulecmd='touch /t/\xC3\x80 y' -description=\"a b\" /home";
  ASSERT_EQ(schPreScan(table, line.data()), 0);
  // The literals are split after \x80 where a or b follows, since those letters would otherwise be
  // read as further hex digits of the escape.
  EXPECT_EQ(line,
            "Incremental -presched=\"echo\x80" "a\x80\x80" "b\" -postschedulecmd='touch\x80/t/\xC3\x80\x80y' "
            "-description=\"a b\" /home");
  EXPECT_TRUE(table[PRESCAN_PRESCHED].found);
  EXPECT_STREQ(table[PRESCAN_PRESCHED].value, "echo\x80" "a\x80\x80" "b");
  EXPECT_TRUE(table[PRESCAN_POSTSCHED].found);
  EXPECT_STREQ(table[PRESCAN_POSTSCHED].value, "touch\x80/t/\xC3\x80\x80y");
  EXPECT_FALSE(table[PRESCAN_PRENSCHED].found);
  // "-pres" and "-prens" are too short (5 and 6 letters are needed).
  ASSERT_EQ(scan("x -pres=1 -prens=0 -prensc=2 -schedcmdu=bob"), 0);
  EXPECT_FALSE(table[PRESCAN_PRESCHED].found);
  EXPECT_TRUE(table[PRESCAN_PRENSCHED].found);
  EXPECT_STREQ(table[PRESCAN_PRENSCHED].value, "2");
  EXPECT_TRUE(table[PRESCAN_SCHEDCMDUSER].found);
  EXPECT_STREQ(table[PRESCAN_SCHEDCMDUSER].value, "bob");
  // Values of the previous scan are gone.
  ASSERT_EQ(scan("x -presched= y"), 0);
  // An option given with an empty value is found and has an empty string; one that is absent has a
  // null value, so found has to be checked before the value is used.
  EXPECT_TRUE(table[PRESCAN_PRESCHED].found);
  EXPECT_STREQ(table[PRESCAN_PRESCHED].value, "");
  EXPECT_FALSE(table[PRESCAN_SCHEDCMDUSER].found);
  EXPECT_EQ(table[PRESCAN_SCHEDCMDUSER].value, nullptr);
  // Unclosed quotes, in a value and in a plain token.
  std::string unclosed = "x -presched=\"echo a";
  EXPECT_EQ(schPreScan(table, unclosed.data()), 177);
  EXPECT_EQ(unclosed, "x -presched=\"echo a") << "no closing quote: no placeholders";
  EXPECT_EQ(scan("x \"/home y"), 177);
}

// The conversion is done in place, one blank for one placeholder, so the length stays the same and
// two neighbouring blanks remain two.
TEST_F(SchedPieces, FixPseudoTurnsPlaceholdersIntoBlanks) {
  char text[] = "a\x80"
                "b\x80\x80"
                "c";
  FixPseudo(text);
  EXPECT_STREQ(text, "a b  c");
}

// A count of 1 takes another word than a larger one: for unit 3, message 11072 and two blanks
// against 11048 and one. Units 7 and 8 show no count, and unit 9 shows its own number instead of
// the count of 3.
TEST_F(SchedPieces, IntervalsDaysAndDatesAsTheListingShowsThem) {
  char out[1024];
  struct Case {
    uint32_t count, units;
    int longForm;
    std::string want;
  } cases[] = {
      {1, 0, 1, "1 " + word(11063) + " "},   {5, 0, 1, "5 " + word(11065) + " "},
      {1, 3, 1, "1 " + word(11072) + "  "},  {2, 3, 1, "2 " + word(11048) + " "},
      {1, 6, 1, "1 " + word(11032) + "  "},  {1, 4, 0, "1 " + word(11050) + "  "},
      {9, 7, 1, word(11037)},                {9, 8, 0, word(11036)},
      {3, 9, 1, word(11039) + "9)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(showInterval(c.count, c.units, c.longForm, out), c.want) << c.count << " " << c.units;
  EXPECT_EQ(std::string(showDayOfWeek(0, out)), word(11058));
  EXPECT_EQ(std::string(showDayOfWeek(100, out)), word(11060));
  EXPECT_EQ(std::string(showDayOfWeek(7, out)), word(11062));
  nfDate d{};
  SetTwo(d.year, 2031);
  d.mon = 5;
  d.day = 6;
  d.hour = 23;
  d.min = 59;
  EXPECT_EQ(std::string(CsShowDate(&d, out)), "05/06/2031 23:59");
  // A year of 0xFFFF or 0 gives the same message, although month, day and time are still filled
  // in: the year alone decides.
  SetTwo(d.year, 0xFFFF);
  EXPECT_EQ(std::string(CsShowDate(&d, out)), word(11040));
  SetTwo(d.year, 0);
  EXPECT_EQ(std::string(CsShowDate(&d, out)), word(11040));
}

// Bit n lies in byte n / 8 under the mask 0x80 >> (n % 8). For example, 0x08 in the second month
// byte is bit 8 + 4 = 12.
TEST_F(SchedPieces, BitmapsListTheirWordsMostSignificantBitFirst) {
  char out[1024];
  const unsigned char days[8] = {0, 0, 0, 0x01, 0x80, 0, 0, 0x02};  // bits 31, 32 and 62
  // Here bit 31 is shown as 31 - 32 = -1, while bits 32 and 62 are shown less 31, as 1 and 31. The
  // entries follow the order of the bits, so the negative day comes first.
  EXPECT_EQ(std::string(GetDaysOfMonthFromBitmap(days, out)), "-1, 1, 31");
  const unsigned char months[2] = {0x40, 0x08};  // bits 1 and 12
  EXPECT_EQ(std::string(GetMonthsFromBitmap(months, out)), word(11222) + ", " + word(11354));
  const unsigned char beyond[2] = {0, 0x07};  // bits 13 to 15 are not examined
  // With no examined bit set the result is an empty string without separators.
  EXPECT_EQ(std::string(GetMonthsFromBitmap(beyond, out)), "");
  const unsigned char weekdays[2] = {0x80, 0x40};  // bits 0 and 9
  EXPECT_EQ(std::string(GetDaysOfWeekFromBitmap(weekdays, out)), word(11059) + ", " + word(11057));
  const unsigned char weeks[1] = {0x04};  // bit 5
  EXPECT_EQ(std::string(GetWeeksOfMonthFromBitmap(weeks, out)), word(11594));
}

}  // namespace
