// The Memory table on fixture machines (swap devices, swap totals without devices, no
// swap at all) and on this host against /proc/meminfo and getconf.
#include <unistd.h>

#include "host_fixture.h"
#include "platform/swapctl/swapctl.h"

namespace hwtest {
namespace {

class Memory : public HostGroups {
 protected:
  std::map<unsigned long, std::string> Row() {
    std::string t = OnFixture<MemoryGroup>();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1) << t;
    return Attributes(t);
  }
};

TEST_F(Memory, SwapDevicesAndTotals) {
  const unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  const unsigned long long physical = page * static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) / 1024;
  struct Case {
    const char* swaps;    // null: no file
    const char* meminfo;  // null: no file
    unsigned long long swapTotal, swapFree;
  };
  const Case cases[] = {
      // 1 GiB with half free, a second device of 1 GiB without free space.
      {"Filename\tType\tSize\tUsed\tPriority\n/dev/sda2 partition\t1048576\t524288\t-2\n"
       "/swapfile file\t1048576\t1048576\t-3\n",
       nullptr, 2097152, 524288},
      {"Filename\tType\tSize\tUsed\tPriority\n/dev/sda2 partition\t1048576\t524288\t-2\n", nullptr, 1048576, 524288},
      // No devices: the totals of /proc/meminfo.
      {"Filename\tType\tSize\tUsed\tPriority\n", "MemTotal: 1 kB\nSwapTotal:    8192 kB\nSwapFree:     4096 kB\n",
       8192, 4096},
      {nullptr, "SwapTotal: 8192 kB\n", 0, 0},
      {nullptr, nullptr, 0, 0},
      // Lines that are not devices.
      {"garbage\n/dev/x partition big 1 0\n/dev/y partition 12 x 0\n", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    unlink((root / "proc/swaps").c_str());
    unlink((root / "proc/meminfo").c_str());
    if (c.swaps) Put("/proc/swaps", c.swaps);
    if (c.meminfo) Put("/proc/meminfo", c.meminfo);
    auto row = Row();
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(Number(row[1]), physical);
    EXPECT_EQ(Number(row[3]), physical + c.swapTotal) << (c.swaps ? c.swaps : "");
    EXPECT_EQ(Number(row[4]), Number(row[2]) + c.swapFree) << (c.swaps ? c.swaps : "");
    EXPECT_EQ(Number(row[7]), page);
    EXPECT_EQ(Number(row[5]) * page / 1024, physical);
  }
}

TEST_F(Memory, SwapTableCalls) {
  hostroot::setRoot(root.path().c_str());
  Put("/proc/swaps", "Filename Type Size Used Priority\n/a partition 8 4 -2\n/b file 16 0 -3\n/c file 4 8 -4\n");
  EXPECT_EQ(swapctl(SC_GETNSWP, nullptr), 3);
  // Room for two: two are listed.
  char paths[2][1024];
  struct {
    int n;
    swapent e[2];
  } table{};
  table.n = 2;
  table.e[0].ste_path = paths[0];
  table.e[1].ste_path = paths[1];
  EXPECT_EQ(swapctl(SC_LIST, &table), 2);
  EXPECT_STREQ(paths[0], "/a");
  EXPECT_STREQ(paths[1], "/b");
  const long page = sysconf(_SC_PAGESIZE);
  EXPECT_EQ(table.e[0].ste_pages, 8 * 1024 / page);
  EXPECT_EQ(table.e[1].ste_free, 16 * 1024 / page);
  // More used than the size: nothing free.
  auto devices = swapDevicesFromText(scannertest::ReadFile(root / "proc/swaps"));
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[2].usedKiB, 4u);
  EXPECT_EQ(swapctl(99, nullptr), -1);
  EXPECT_EQ(swapctl(SC_LIST, nullptr), -1);
  anoninfo info;
  EXPECT_EQ(swapctl(SC_AINFO, &info), -1);  // no meminfo on the fixture
}

TEST_F(Memory, ThisHost) {
  std::string meminfo = scannertest::ReadFile("/proc/meminfo");
  unsigned long long memTotal = 0, swapTotal = 0;
  ASSERT_TRUE(meminfoValue(meminfo, "MemTotal", memTotal));
  ASSERT_TRUE(meminfoValue(meminfo, "SwapTotal", swapTotal));
  auto row = Attributes(OnHost<MemoryGroup>());
  ASSERT_EQ(row.size(), 7u);
  EXPECT_EQ(row[7], Trimmed(scannertest::Shell("getconf PAGESIZE")));
  EXPECT_EQ(Number(row[1]), memTotal);
  EXPECT_LE(Number(row[2]), memTotal);
  // Swap on this host: the devices' sizes, which /proc/meminfo sums.
  EXPECT_EQ(Number(row[3]) - Number(row[1]), swapTotal);
  EXPECT_GE(Number(row[4]), Number(row[2]));
}

}  // namespace
}  // namespace hwtest
