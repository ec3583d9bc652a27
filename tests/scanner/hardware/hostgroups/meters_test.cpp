// The CpuMeter table on fixture machines (averages, processors whose records are missing
// or numbered with gaps, no statistics) and on this host against /proc/stat read around
// the call; the UnixCpuMeter table against /proc/loadavg.
#include "host_fixture.h"
#include "platform/kstat/kstat.h"

namespace hwtest {
namespace {

class Meters : public HostGroups {
 protected:
  void Processors(int n) {
    for (int i = 0; i < n; ++i) Folder("/sys/devices/system/cpu/cpu" + std::to_string(i));
  }
};

TEST_F(Meters, TicksAveragedOverProcessors) {
  Processors(3);
  struct Case { const char* stat; const char* row; };
  const Case cases[] = {
      // idle 100 and 300; user with nice; kernel with irq and softirq; wait.
      {"cpu  1 2 3 4 5 6 7\ncpu0 10 5 20 100 7 1 2 0 0 0\ncpu1 30 0 40 300 3 0 0 0 0 0\nintr 1\n",
       "1=200 | 2=22 | 3=5 | 4=31 | 5=259\n"},
      // Processors 0 and 2: the count is 2, so cpu_stat1 is looked for and cpu2 is not visited.
      {"cpu0 10 0 0 100 0\ncpu2 1000 0 0 1000 0\n", "1=50 | 2=5 | 3=0 | 4=0 | 5=55\n"},
      // Older kernels: four fields only.
      {"cpu0 1 2 3 4\n", "1=4 | 2=3 | 3=0 | 4=3 | 5=10\n"},
      // No processor lines: nothing to average.
      {"cpu 1 2 3 4\nbtime 5\n", "null\n"},
      {"cpu0 x y\ncpu1\n", "null\n"},
  };
  for (const Case& c : cases) {
    Put("/proc/stat", c.stat);
    EXPECT_EQ(OnFixture<CpuMeterGroup>(), c.row) << c.stat;
  }
  unlink((root / "proc/stat").c_str());
  EXPECT_EQ(OnFixture<CpuMeterGroup>(), "null\n");
}

TEST_F(Meters, RawRecordsOfTheStatistics) {
  Processors(1);
  Put("/proc/stat", "cpu0 4294967295 1 0 7 0 0 0\n");
  hostroot::setRoot(root.path().c_str());
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  kstat_t* k = kstat_lookup(kc, "cpu_stat", 0, "cpu_stat0");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ks_type, KSTAT_TYPE_RAW);
  EXPECT_EQ(k->ks_data_size, static_cast<unsigned>(KSTAT_CPU_STAT_SIZE));
  unsigned char buf[KSTAT_CPU_STAT_SIZE];
  ASSERT_EQ(kstat_read(kc, k, buf), 0);
  uint32_t v[4];
  memcpy(v, buf + KSTAT_CPU_STAT_TICKS, sizeof v);
  EXPECT_EQ(v[0], 7u);
  EXPECT_EQ(v[1], 0u);  // the sum wraps as the 32-bit counter does
  for (int i = 0; i < KSTAT_CPU_STAT_TICKS; ++i) EXPECT_EQ(buf[i], 0);
  kstat_close(kc);
  hostroot::setRoot(nullptr);
  Folder("/gone");
  hostroot::setRoot((root / "gone").c_str());
  EXPECT_EQ(kstat_open(), nullptr);
}

// The /proc/stat counters summed per state (idle, user+nice, system+irq+softirq, iowait),
// divided by the processor lines.
std::vector<unsigned long long> Averages(const std::string& stat) {
  std::vector<CpuTicks> t = cpuTicksFromProcStat(stat);
  std::vector<unsigned long long> sums(5, 0);
  for (const CpuTicks& c : t) {
    for (int s = 0; s < 4; ++s) sums[s] += c.ticks[s];
  }
  sums[4] = sums[0] + sums[1] + sums[2] + sums[3];
  for (auto& s : sums) s /= t.empty() ? 1 : t.size();
  return sums;
}

TEST_F(Meters, ThisHost) {
  auto before = Averages(scannertest::ReadFile("/proc/stat"));
  auto row = Attributes(OnHost<CpuMeterGroup>());
  auto after = Averages(scannertest::ReadFile("/proc/stat"));
  ASSERT_EQ(row.size(), 5u);
  // Attribute order: idle, user, wait, system, all.
  const int state[] = {0, 1, 3, 2, 4};
  for (unsigned long id = 1; id <= 5; ++id) {
    EXPECT_GE(Number(row[id]), before[state[id - 1]]) << id;
    EXPECT_LE(Number(row[id]), after[state[id - 1]]) << id;
  }
}

TEST_F(Meters, LoadAveragesOfThisHost) {
  auto read = [] {
    double v[3] = {0, 0, 0};
    FILE* f = fopen("/proc/loadavg", "r");
    if (f) {
      if (fscanf(f, "%lf %lf %lf", &v[0], &v[1], &v[2]) != 3) v[0] = -1;
      fclose(f);
    }
    return std::vector<double>(v, v + 3);
  };
  auto before = read();
  auto row = Attributes(OnHost<UnixCpuMeterGroup>());
  auto after = read();
  ASSERT_EQ(row.size(), 3u);
  for (unsigned long id = 1; id <= 3; ++id) {
    double v = atof(row[id].c_str());
    EXPECT_GE(v, std::min(before[id - 1], after[id - 1]) - 0.011) << id;
    EXPECT_LE(v, std::max(before[id - 1], after[id - 1]) + 0.011) << id;
  }
}

}  // namespace
}  // namespace hwtest
