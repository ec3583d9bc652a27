// The folder the stand-ins read the host's files from.
#include <gtest/gtest.h>

#include "platform/hostroot/hostroot.h"
#include "scanner/probe/support/fixture.h"

namespace {

// Checks a settable folder that is put in front of absolute paths, and the readers built on it:
// whole files, small integers and processor lists. Tests fill a temporary folder and name it with
// setRoot(), and the same paths then lead there. The root outlives a single test, so TearDown puts
// it back to none, which the test of the real host depends on.
class HostRoot : public ::testing::Test {
 protected:
  void TearDown() override { hostroot::setRoot(nullptr); }
  probetest::TempDir dir;
};

TEST_F(HostRoot, PathsBelowThePrefix) {
  EXPECT_EQ(hostroot::path("/proc/cpuinfo"), "/proc/cpuinfo");
  // Both trailing slashes must go, or the joined path would contain a run of them.
  hostroot::setRoot((dir.path() + "//").c_str());
  EXPECT_EQ(hostroot::root(), dir.path());
  EXPECT_EQ(hostroot::path("/proc/cpuinfo"), dir.path() + "/proc/cpuinfo");
  hostroot::setRoot("");
  EXPECT_EQ(hostroot::root(), "");
}

TEST_F(HostRoot, SmallIntegerFiles) {
  hostroot::setRoot(dir.path().c_str());
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  // Blanks around the number are accepted, but a letter behind it is not. The last text has twenty
  // digits and does not fit a 64-bit long, so it must be refused, not cut.
  const Case cases[] = {{"1\n", true, 1}, {" 42 \n", true, 42}, {"-1\n", true, -1}, {"", false, 0},
                        {"abc\n", false, 0}, {"7x\n", false, 0}, {"99999999999999999999\n", false, 0}};
  for (const Case& c : cases) {
    probetest::writeFile(dir / "n", c.text);
    long v = 0;
    EXPECT_EQ(hostroot::readInt("/n", v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  long v;
  EXPECT_FALSE(hostroot::readInt("/missing", v));
  std::string out;
  probetest::writeFile(dir / "big", std::string(1000, 'a'));
  // A file longer than the limit is still a success and gives its first 10 bytes.
  ASSERT_TRUE(hostroot::readFile("/big", out, 10));
  EXPECT_EQ(out, std::string(10, 'a'));
}

TEST_F(HostRoot, ProcessorFolders) {
  hostroot::setRoot(dir.path().c_str());
  EXPECT_TRUE(hostroot::cpuIds().empty());
  // Given out of order, with 10 among them, because sorting by name would put cpu10 before cpu2.
  probetest::writeMachine(dir.path(), {{10}, {2, 0}, {0, -1}});
  // Names that start like a processor folder but are not "cpu" followed by digits alone; none may
  // be listed.
  for (const char* other : {"cpufreq", "cpuidle", "cpu1x", "cpu"})
    std::filesystem::create_directories(dir / (std::string("sys/devices/system/cpu/") + other));
  EXPECT_EQ(hostroot::cpuIds(), (std::vector<int>{0, 2, 10}));
  EXPECT_EQ(hostroot::cpuOnline(0), 1);  // no online file
  EXPECT_EQ(hostroot::cpuOnline(2), 0);
  EXPECT_EQ(hostroot::cpuOnline(10), 1);
  EXPECT_EQ(hostroot::cpuOnline(3), -1);
  EXPECT_EQ(hostroot::cpuOnline(-1), -1);
}

TEST_F(HostRoot, TheRealHostHasProcessors) {
  std::vector<int> ids = hostroot::cpuIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(static_cast<long>(ids.size()), sysconf(_SC_NPROCESSORS_CONF));
}

}  // namespace
