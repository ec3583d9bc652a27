// Kernel statistics made from sysfs and /proc/cpuinfo.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "platform/kstat/kstat.h"
#include "scanner/probe/support/fixture.h"

namespace {

using probetest::FixtureCpu;

// Opens statistics records over a made-up machine, looks them up by module, instance and name,
// reads them and compares their named values. SetUp writes the machine's files and points hostroot
// at them, and kstat_open() builds the chain from there. A record has no data until kstat_read()
// fills it, so find() must come after a read. find() scans ks_ndata entries and returns null for a
// missing name, which the tests use to check that a value is absent.
const kstat_named_t* find(kstat_t* k, const char* name) {
  auto* n = static_cast<const kstat_named_t*>(k->ks_data);
  for (unsigned i = 0; i < k->ks_ndata; ++i)
    if (strcmp(n[i].name, name) == 0) return &n[i];
  return nullptr;
}

class Kstat : public ::testing::Test {
 protected:
  // The first four numbers are processor, online, package and core. An online value of -1 leaves
  // that file out, and such a processor counts as running.
  void SetUp() override {
    // Two packages whose Linux core ids both start at 0; cpu3 is offline.
    std::vector<FixtureCpu> cpus = {
        {0, -1, 0, 0, "GenuineIntel", "Intel(R) Xeon(R) CPU X5472 @ 3.00GHz", 2999.6},
        {1, 1, 0, 1, "GenuineIntel", "Intel(R) Xeon(R) CPU X5472 @ 3.00GHz", 3000.0},
        {2, 1, 1, 0, "GenuineIntel", "Intel(R) Xeon(R) CPU X5472 @ 3.00GHz", 2000.4},
        {3, 0, 1, 1},
        {4, 1},  // no topology
    };
    probetest::writeMachine(dir.path(), cpus);
    hostroot::setRoot(dir.path().c_str());
  }
  void TearDown() override { hostroot::setRoot(nullptr); }
  probetest::TempDir dir;
};

TEST_F(Kstat, RecordsOfAFixtureMachine) {
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  std::vector<std::string> chain;
  // The order matters as well as the content: the system record, then the chips, then the
  // processors by number.
  for (kstat_t* k = kc->kc_chain; k; k = k->ks_next)
    chain.push_back(std::string(k->ks_module) + ":" + std::to_string(k->ks_instance) + ":" + k->ks_name);
  EXPECT_EQ(chain, (std::vector<std::string>{"unix:0:system_misc", "chip:0:chip0", "chip:1:chip1", "cpu_info:0:cpu_info0",
                                             "cpu_info:1:cpu_info1", "cpu_info:2:cpu_info2", "cpu_info:3:cpu_info3",
                                             "cpu_info:4:cpu_info4"}));

  // An instance of -1 matches any instance, just as a null name matches any name in the lookups
  // below.
  kstat_t* misc = kstat_lookup(kc, "unix", -1, "system_misc");
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(misc->ks_data, nullptr);  // until it is read
  ASSERT_EQ(kstat_read(kc, misc, nullptr), 0);
  const kstat_named_t* ncpus = find(misc, "ncpus");
  ASSERT_NE(ncpus, nullptr);
  EXPECT_EQ(ncpus->data_type, KSTAT_DATA_UINT32);
  // Counts the offline cpu3 and also cpu4, which has no topology.
  EXPECT_EQ(ncpus->value.ui32, 5u);

  kstat_t* chip1 = kstat_lookup(kc, "chip", 1, nullptr);
  ASSERT_NE(chip1, nullptr);
  ASSERT_EQ(kstat_read(kc, chip1, nullptr), 0);
  EXPECT_EQ(find(chip1, "chip_id")->value.i32, 1);
  // Package 1 holds cpu2 and cpu3. Both count as logical processors, but cpu3 is offline, so only
  // one is running.
  EXPECT_EQ(find(chip1, "logical_cpus")->value.ui32, 2u);
  EXPECT_EQ(find(chip1, "chip_nrunning")->value.ui32, 1u);

  struct Expect {
    int cpu;
    int chip, core;  // -1: absent
    const char* state;
    long long mhz;   // -1: absent
  };
  // Core ids become unique in the system: (package 1, core 0) is core 2.
  const Expect expect[] = {{0, 0, 0, "on-line", 3000}, {1, 0, 1, "on-line", 3000}, {2, 1, 2, "on-line", 2000},
                           {3, 1, 3, "off-line", -1}, {4, -1, -1, "on-line", 2000}};
  // The clock is rounded to the nearest whole number: 2999.6 becomes 3000, where cutting would
  // give 2999, and 2000.4 becomes 2000.
  for (const Expect& e : expect) {
    kstat_t* k = kstat_lookup(kc, "cpu_info", e.cpu, nullptr);
    ASSERT_NE(k, nullptr) << e.cpu;
    ASSERT_EQ(kstat_read(kc, k, nullptr), 0);
    const kstat_named_t* chip = find(k, "chip_id");
    const kstat_named_t* core = find(k, "core_id");
    // A missing entry turns into -1, so one comparison covers both a wrong value and a value that
    // should not be there.
    EXPECT_EQ(chip ? chip->value.i32 : -1, e.chip) << e.cpu;
    EXPECT_EQ(core ? core->value.i32 : -1, e.core) << e.cpu;
    const kstat_named_t* state = find(k, "state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->data_type, KSTAT_DATA_STRING);
    EXPECT_STREQ(state->value.str.addr.ptr, e.state) << e.cpu;
    // The length includes the closing zero: "on-line" has 7 characters and a length of 8.
    EXPECT_EQ(state->value.str.len, strlen(e.state) + 1);
    const kstat_named_t* mhz = find(k, "clock_MHz");
    EXPECT_EQ(mhz ? mhz->value.i64 : -1, e.mhz) << e.cpu;
    if (mhz) {
      EXPECT_EQ(mhz->data_type, KSTAT_DATA_INT64);
    }
  }
  kstat_t* cpu0 = kstat_lookup(kc, "cpu_info", 0, "cpu_info0");
  ASSERT_EQ(kstat_read(kc, cpu0, nullptr), 0);
  EXPECT_STREQ(find(cpu0, "vendor_id")->value.str.addr.ptr, "GenuineIntel");
  EXPECT_STREQ(find(cpu0, "brand")->value.str.addr.ptr, "Intel(R) Xeon(R) CPU X5472 @ 3.00GHz");
  // The offline processor is not in /proc/cpuinfo: no vendor, no brand.
  kstat_t* cpu3 = kstat_lookup(kc, "cpu_info", 3, nullptr);
  ASSERT_EQ(kstat_read(kc, cpu3, nullptr), 0);
  EXPECT_EQ(find(cpu3, "vendor_id"), nullptr);

  // With a buffer as its last argument, the read also copies the entries out. The buffer needs
  // room for ks_ndata of them, a count taken here after the first read of cpu0.
  std::vector<kstat_named_t> copy(cpu0->ks_ndata);
  ASSERT_EQ(kstat_read(kc, cpu0, copy.data()), 0);
  EXPECT_STREQ(copy[0].name, static_cast<kstat_named_t*>(cpu0->ks_data)[0].name);
  kstat_close(kc);
}

TEST_F(Kstat, LookupAndReadErrors) {
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  errno = 0;
  EXPECT_EQ(kstat_lookup(kc, "nosuch", -1, nullptr), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(kstat_lookup(kc, "cpu_info", 9, nullptr), nullptr);
  // With nothing to narrow the search every record matches, so the first one of the chain comes
  // back.
  EXPECT_EQ(kstat_lookup(kc, nullptr, -1, nullptr), kc->kc_chain);
  // A record that does not belong to this chain is refused with EINVAL.
  kstat_t foreign{};
  errno = 0;
  EXPECT_EQ(kstat_read(kc, &foreign, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(kstat_read(kc, nullptr, nullptr), -1);
  kstat_close(kc);
}

TEST_F(Kstat, MissingProcessorFoldersFailTheOpen) {
  probetest::TempDir empty;
  // Replaces the machine that SetUp had put in place with a folder that has no processor
  // directory.
  hostroot::setRoot(empty.path().c_str());
  errno = 0;
  EXPECT_EQ(kstat_open(), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Kstat, OddSysfsAndCpuinfoText) {
  probetest::TempDir odd;
  // Text that is not a number and a negative id are both treated as absent, not as errors of the
  // open or the read.
  probetest::writeFile(odd / "sys/devices/system/cpu/cpu0/topology/physical_package_id", "garbage\n");
  probetest::writeFile(odd / "sys/devices/system/cpu/cpu0/topology/core_id", "-5\n");
  // The first block has no usable processor number, so its vendor must not end up on cpu0. In the
  // second block "nan" is no clock, the name loses its outer blanks, and the lines without a colon
  // or without a key are passed over.
  probetest::writeFile(odd / "proc/cpuinfo", "processor : x\nvendor_id : V\n\nprocessor\t: 0\ncpu MHz : nan\n"
                                             "model name\t:   spaced name  \nno colon here\n: empty key\n");
  hostroot::setRoot(odd.path().c_str());
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  kstat_t* k = kstat_lookup(kc, "cpu_info", 0, nullptr);
  ASSERT_EQ(kstat_read(kc, k, nullptr), 0);
  EXPECT_EQ(find(k, "chip_id"), nullptr);
  EXPECT_EQ(find(k, "core_id"), nullptr);
  EXPECT_EQ(find(k, "clock_MHz"), nullptr);
  EXPECT_EQ(find(k, "vendor_id"), nullptr);
  EXPECT_STREQ(find(k, "brand")->value.str.addr.ptr, "spaced name");
  // Chip records come from package ids, and the only processor has none that can be read.
  EXPECT_EQ(kstat_lookup(kc, "chip", -1, nullptr), nullptr);
  kstat_close(kc);
}

TEST_F(Kstat, TheRealHost) {
  // Undoes the root that SetUp set, so the records come from the machine running the test.
  hostroot::setRoot(nullptr);
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  kstat_t* misc = kstat_lookup(kc, "unix", 0, "system_misc");
  ASSERT_EQ(kstat_read(kc, misc, nullptr), 0);
  EXPECT_EQ(static_cast<long>(find(misc, "ncpus")->value.ui32), sysconf(_SC_NPROCESSORS_CONF));
  kstat_close(kc);
}

}  // namespace
