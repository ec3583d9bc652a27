// The Scan Info, ComponentID and UNIX System Params tables: utmp fixtures against
// who -r, SMBIOS fixtures, and this host against hostid and uname.
#include <sys/utsname.h>
#include <time.h>

#include "host_fixture.h"
#include "platform/sysinfo/sysinfo.h"
#include "scanner/hardware/HwUtil.h"
#include "smbios_image.h"

namespace hwtest {
namespace {

// A utmp record of the C library's layout.
std::string Record(int type, int pid, const char* line, long seconds) {
  // Starting from zeros leaves every field not set below empty and ends the line text with a null.
  std::string r(kUtmpRecordSize, '\0');
  r[kUtmpTypeOffset] = static_cast<char>(type);
  // The bytes go lowest first. In a run-level record the low byte of the pid is the level's
  // character, so 0x4e33 stores '3' first and then 'N', the previous level.
  for (int i = 0; i < 4; ++i) r[kUtmpPidOffset + i] = static_cast<char>((pid >> (8 * i)) & 0xff);
  memcpy(&r[8], line, strlen(line));
  for (int i = 0; i < 4; ++i) r[kUtmpSecondsOffset + i] = static_cast<char>((seconds >> (8 * i)) & 0xff);
  return r;
}

std::string DateTime(long seconds) {
  // Local time, so the expected text depends on the time zone of the test process. The result has
  // 26 characters: 10 for the date, 1 dash, 8 for the time and 7 for the constant fraction.
  time_t t = seconds;
  struct tm tm;
  localtime_r(&t, &tm);
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%d-%H.%M.%S.000000", &tm);
  return text;
}

class ScanInfo : public HostGroups {
 protected:
  template <class Group>
  std::string WithUtmp(const std::string& path) {
    // The utmp path is changed only inside the child, so each call starts from the default again.
    return InChild([&] {
      setUtmpPath(path.c_str());
      return Table(new Group());
    });
  }
  std::string Node() {
    struct utsname u;
    uname(&u);
    return u.nodename;
  }
};

TEST_F(ScanInfo, RunLevelRecords) {
  const long boot = 1700000000;
  struct Case { std::string utmp; const char* who; const char* params; };
  // Attribute 2 is the level's character minus '0': '3' gives 3, and 'S' gives 83 - 48 = 35. The
  // first case puts a record of another type in front, which must be skipped. The last has two
  // run-level records, and the first one wins with both its level and its time.
  const Case cases[] = {
      {Record(2, 0, "~", boot - 10) + Record(1, 0x4e33, "~", boot), "run-level 3", "2=3"},
      {Record(1, 'S', "~", boot), "run-level S", "2=35"},
      {Record(1, '5', "~", boot) + Record(1, '3', "~", boot + 5), "run-level 5", "2=5"},
  };
  for (const Case& c : cases) {
    std::string path = Write("utmp", c.utmp);
    // who reads the same bytes, which confirms that the hand-made records have the layout the
    // system uses.
    std::string who = scannertest::Shell("who -r " + path);
    EXPECT_NE(who.find(c.who), std::string::npos) << who;
    std::string expected = "1=" + DateTime(boot) + " | " + c.params + " | 3=" + Node() + " | 4=" + Node() + "\n";
    EXPECT_EQ(WithUtmp<UnixSystemParamsGroup>(path), expected);
    // Attribute 6 is the seconds since the record's time. The clock may tick during the call, so
    // the value is held between two readings.
    time_t before = time(nullptr);
    auto row = Attributes(WithUtmp<ScanInfoGroup>(path));
    time_t after = time(nullptr);
    EXPECT_GE(Number(row[6]), static_cast<unsigned long long>(before - boot));
    EXPECT_LE(Number(row[6]), static_cast<unsigned long long>(after - boot));
  }
  // No run-level record, a record ahead of the clock, a cut record, no file.
  std::string ahead = Write("ahead", Record(1, '3', "~", time(nullptr) + 100000));
  // The elapsed time would be negative here, and 0 is reported instead.
  EXPECT_EQ(Attributes(WithUtmp<ScanInfoGroup>(ahead))[6], "0");
  // Without a usable record, attributes 1 and 2 are left out of the row altogether instead of
  // being shown empty, and the uptime is 0.
  for (const std::string& bytes : {Record(2, 0, "~", boot), Record(1, '3', "~", boot).substr(0, 383)}) {
    std::string path = Write("utmp", bytes);
    EXPECT_EQ(WithUtmp<UnixSystemParamsGroup>(path), "3=" + Node() + " | 4=" + Node() + "\n");
    EXPECT_EQ(Attributes(WithUtmp<ScanInfoGroup>(path))[6], "0");
  }
  EXPECT_EQ(WithUtmp<UnixSystemParamsGroup>(dir / "none"), "3=" + Node() + " | 4=" + Node() + "\n");
}

TEST_F(ScanInfo, ConstantsAndOrder) {
  time_t before = time(nullptr);
  std::string t = WithUtmp<ScanInfoGroup>(dir / "none");
  time_t after = time(nullptr);
  // The order is part of the check: attribute 4 comes after 9.
  std::string head = "1=Vantor Systems Inc. | 2=2 | 3=7 | 7=0 | 9=1001 | 4=";
  ASSERT_EQ(t.substr(0, head.size()), head) << t;
  std::string date = t.substr(head.size(), 26);
  // The second may change during the call, so the time from either side of it is accepted.
  EXPECT_TRUE(date == DateTime(before) || date == DateTime(after)) << t;
  EXPECT_EQ(t.substr(head.size() + 26), std::string(" | 5=") + getBuildDate() + " | 6=0\n");
  std::string trace = TraceText();
  // The trace tells an uptime of 0 for want of a record from one that was measured.
  EXPECT_NE(trace.find("getutid is NULL: setting uptime to 0"), std::string::npos);
}

TEST_F(ScanInfo, ComponentIdOnFixtures) {
  using namespace probetest;
  SystemFields f;
  f.manufacturer = "QRN";
  // For this maker the type is the four characters after the opening bracket, 8841, and the
  // version text is not used.
  f.product = "Server -[8841XYZ]-";
  f.version = "01";
  f.serial = "SER123";
  // The fixture's firmware tables with one system structure.
  auto firmware = [&](const SystemFields& fields) {
    probetest::Table image;
    image.add(systemStructure(2, 6, fields)).add(endOfTable(1));
    // The entry point carries the length and count of the structures, so it can only be built once
    // the image is complete.
    writeFirmwareTables(root.path(),
                        entryPoint2(2, 6, static_cast<unsigned>(image.bytes.size()), 0x7ff00000, image.count),
                        image.bytes);
  };
  firmware(f);
  Put("/proc/sys/kernel/arch", "i686\n");
  // The four bytes are read lowest first, giving 0x12345678, and the table prints that number in
  // decimal.
  Put("/etc/hostid", std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(OnFixture<ComponentIDGroup>(),
            "1=QRN | 2=Server -[8841XYZ]- | 4=SER123 | 7=8841 | 13=" + std::to_string(0x12345678) + " | 14=i686\n");
  // Another maker: the type is the version text, cut to 31 characters.
  f.manufacturer = "Other Inc.";
  f.version = "0123456789012345678901234567890123456789";
  firmware(f);
  // Without these files attributes 13 and 14 stay in the row with empty values.
  unlink((root / "etc/hostid").c_str());
  unlink((root / "proc/sys/kernel/arch").c_str());
  EXPECT_EQ(OnFixture<ComponentIDGroup>(),
            "1=Other Inc. | 2=Server -[8841XYZ]- | 4=SER123 | 7=0123456789012345678901234567890 | 13= | 14=\n");
  // No firmware tables.
  Folder("/empty");
  std::string t = InChild([&] {
    hostroot::setRoot((root / "empty").c_str());
    return Table(new ComponentIDGroup());
  });
  EXPECT_EQ(t, "1= | 2= | 4= | 7= | 13= | 14=\n");
}

TEST_F(ScanInfo, ComponentIdOfThisHost) {
  auto row = Attributes(OnHost<ComponentIDGroup>());
  // Checked before any lookup, since indexing the map with a missing id would add it.
  ASSERT_EQ(row.size(), 6u);
  std::string hex = Trimmed(scannertest::Shell("hostid"));
  // hostid prints hexadecimal and the table decimal, so the numbers are compared and not the
  // texts.
  EXPECT_EQ(Number(row[13]), strtoull(hex.c_str(), nullptr, 16)) << hex;
  EXPECT_EQ(row[14], Trimmed(scannertest::Shell("uname -m")));
}

TEST_F(ScanInfo, ParamsOfThisHost) {
  std::string t = OnHost<UnixSystemParamsGroup>();
  std::string who = scannertest::Shell("who -r");
  auto row = Attributes(t);
  EXPECT_EQ(row[3], Node());
  EXPECT_EQ(row[4], Node());
  // A run level exactly when who -r shows one.
  EXPECT_EQ(row.count(2) == 1, who.find("run-level") != std::string::npos) << t << who;
}

}  // namespace
}  // namespace hwtest
