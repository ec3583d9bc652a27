// The shared functions: MD5 against published vectors and md5sum, the build time stamp,
// decimal texts, and the boot time from utmp records or /proc/stat.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <utmp.h>

#include <string>

#include "platform/hostroot/hostroot.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/scanner_testutil.h"

namespace {

std::string Checksum(const char* text) {
  char* c = md5_checksum(text);
  std::string out = c ? c : "(null)";
  free(c);
  return out;
}

std::string CommandOutput(const std::string& cmd) {
  std::string out = scannertest::Shell(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(Md5, PublishedVectors) {
  struct Case { const char* text; const char* digest; };
  const Case cases[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Checksum(c.text), c.digest) << c.text;
  EXPECT_EQ(Checksum(""), "(null)");
  EXPECT_EQ(Checksum(nullptr), "(null)");
}

// Texts of every length around the block edges, against md5sum of the same bytes.
TEST(Md5, AgreesWithMd5sum) {
  scannertest::TempDir dir("md5");
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 1000}) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + (i * 7) % 50);
    std::string file = dir / "t";
    ASSERT_TRUE(scannertest::WriteFile(file, text));
    std::string expected = CommandOutput("md5sum " + file).substr(0, 32);
    EXPECT_EQ(Checksum(text.c_str()), expected) << n;
  }
}

TEST(Md5, ByteByByteAndContextCleared) {
  std::string text(150, 'q');
  text[70] = 'x';
  MD5_CTX one, many;
  md5file_clear(&one);
  md5file_addn(&one, text.data(), static_cast<unsigned>(text.size()));
  md5file_clear(&many);
  for (char c : text) md5file_add(&many, c);
  char a[33], b[33];
  md5file_sprint_hash(&one, a);
  md5file_sprint_hash(&many, b);
  EXPECT_STREQ(a, b);
  EXPECT_EQ(strlen(a), 32U);
  unsigned char zero[sizeof(MD5_CTX)] = {};
  EXPECT_EQ(memcmp(&one, zero, sizeof one), 0);
  md5file_clear(&one);
  md5file_add(&one, 0xff);
  unsigned char digest[16];
  md5file_hash(&one, digest);
  EXPECT_EQ(digest[0], 0x00);  // md5 of the byte 0xff: 00594fd4f42ba43fc1ca0427a0576295
  EXPECT_EQ(digest[1], 0x59);
  EXPECT_EQ(digest[15], 0x95);
  EXPECT_EQ(memcmp(&one, zero, sizeof one), 0);
}

TEST(Util, BuildDateAndDecimal) {
  char out[32];
  formatBuildDate("11/05/05", "12:07:10", out);
  EXPECT_STREQ(out, "2011-05-05-12.07.10.000000");
  const char* made = getBuildDate();
  EXPECT_EQ(strlen(made), 26U);
  EXPECT_EQ(made, getBuildDate());
  struct tm tm = {};
  EXPECT_NE(strptime(made, "%Y-%m-%d-%H.%M.%S", &tm), nullptr) << made;
  EXPECT_EQ(strlen(BuildDate), 8U);
  EXPECT_EQ(strlen(BuildTime), 8U);
  EXPECT_STREQ(itoa(-5), "-5");
  EXPECT_STREQ(itoa(2147483647), "2147483647");
  EXPECT_STREQ(itoa(-2147483647 - 1), "-2147483648");
}

// ---- boot time

class BootTime : public testing::Test {
 protected:
  void TearDown() override { hostroot::setRoot(nullptr); }
  std::string Record(short type, int seconds) {
    struct utmp u;
    memset(&u, 0, sizeof u);
    u.ut_type = type;
    u.ut_tv.tv_sec = seconds;
    return std::string(reinterpret_cast<const char*>(&u), sizeof u);
  }
  void Machine(scannertest::TempDir& root, const std::string& utmp, const std::string& stat) {
    mkdir((root / "var").c_str(), 0755);
    mkdir((root / "var/run").c_str(), 0755);
    mkdir((root / "proc").c_str(), 0755);
    if (!utmp.empty()) {
      ASSERT_TRUE(scannertest::WriteFile(root / "var/run/utmp", utmp));
    }
    if (!stat.empty()) {
      ASSERT_TRUE(scannertest::WriteFile(root / "proc/stat", stat));
    }
    hostroot::setRoot(root.path().c_str());
  }
  std::string Expected(long seconds) {
    time_t t = seconds;
    std::string s = ctime(&t);
    s.pop_back();
    return s;
  }
};

TEST_F(BootTime, FixtureMachines) {
  struct Case { std::string utmp, stat; long seconds; };
  const std::string stat = "cpu  1 2 3\nbtime 1700000000\nprocesses 5\n";
  const Case cases[] = {
      {Record(USER_PROCESS, 5) + Record(BOOT_TIME, 1600000000) + Record(BOOT_TIME, 7), stat, 1600000000},
      // A trailing piece shorter than a record is left alone.
      {Record(BOOT_TIME, 1600000001) + "abcd", "", 1600000001},
      {Record(USER_PROCESS, 5), stat, 1700000000},  // no boot record: /proc/stat
      {"", stat, 1700000000},
      {"short", "btime x\n", -1},
      {"", "cpu 1\n", -1},
  };
  for (const Case& c : cases) {
    scannertest::TempDir root("boot");
    Machine(root, c.utmp, c.stat);
    std::string expected = c.seconds < 0 ? "" : Expected(c.seconds);
    char* text = GetBootTimeUtmp();
    if (c.seconds < 0) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), expected);
    }
  }
}

// The file of 36-byte records: the first record of type 2 gives the time; a short read or
// no boot record gives null (the host's own utmp is then not asked).
TEST_F(BootTime, TheFileOf36ByteRecords) {
  auto record = [](int16_t type, int32_t seconds) {
    std::string r(36, '\0');
    memcpy(&r[26], &type, sizeof type);
    memcpy(&r[32], &seconds, sizeof seconds);
    return r;
  };
  struct Case { std::string records; long seconds; };
  const Case cases[] = {
      {record(7, 5) + record(2, 1500000000) + record(2, 9), 1500000000},
      {record(2, 1500000001) + "tail", 1500000001},  // a trailing piece is no record
      {record(7, 5), -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    scannertest::TempDir root("boot");
    Machine(root, Record(BOOT_TIME, 1600000000), "btime 1700000000\n");
    mkdir((root / "var/adm").c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(root / "var/adm/utmp", c.records));
    std::string expected = c.seconds < 0 ? "" : Expected(c.seconds);  // before: one ctime buffer
    char* text = GetBootTimeUtmp();
    if (c.seconds < 0) {
      EXPECT_EQ(text, nullptr) << c.records.size();
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), expected);
    }
  }
}

TEST_F(BootTime, AgreesWithUptime) {
  char* text = GetBootTimeUtmp();
  ASSERT_NE(text, nullptr);
  struct tm ours = {}, theirs = {};
  ASSERT_NE(strptime(text, "%a %b %d %H:%M:%S %Y", &ours), nullptr) << text;
  std::string up = CommandOutput("uptime -s");
  ASSERT_NE(strptime(up.c_str(), "%Y-%m-%d %H:%M:%S", &theirs), nullptr) << up;
  ours.tm_isdst = theirs.tm_isdst = -1;
  // uptime counts back from the clock; the kernel's boot second may round the other way.
  EXPECT_LE(labs(static_cast<long>(mktime(&ours) - mktime(&theirs))), 1L) << text << " / " << up;
}

}  // namespace
