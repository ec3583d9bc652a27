// Zones, pools and processor sets: the commands' output through stand-ins in a folder of
// their own, the set-up once per process, and the processor set's online count.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/hardware/CommandRunners.h"
#include "scanner/hardware/Zones.h"
#include "standin_dir.h"

namespace hwtest {
namespace {

long CommandNumber(const char* cmd) {
  FILE* p = popen(cmd, "r");
  long v = -1;
  if (p) {
    if (fscanf(p, "%ld", &v) != 1) v = -1;
    pclose(p);
  }
  return v;
}

class Zones : public testing::Test {
 protected:
  void SetUp() override {
    const char* p = getenv("PATH");
    // An unset PATH is kept as an empty string, because std::string cannot be built from null.
    oldPath = p ? p : "";
    setenv("PATH", (standins.path() + ":" + oldPath).c_str(), 1);  // the stand-ins run system tools
    slm_zones_resetForTests();
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    // Takes back the library a test chose, since UnsupportedWithoutTheLibrary relies on none being
    // set.
    slm_zones_setLibraryForTests(nullptr);
    slm_zones_resetForTests();
  }
  // One run is recorded as one line, so the newline count is the number of runs.
  int Lines(const std::string& name) {
    std::string calls = standins.Calls(name);
    int n = 0;
    for (char c : calls) n += c == '\n';
    return n;
  }
  StandinDir standins;
  std::string oldPath;
};

// Linux has no zone configuration library: nothing runs, nothing is supported.
TEST_F(Zones, UnsupportedWithoutTheLibrary) {
  standins.Add("zonename", "global\n");
  standins.Add("zoneadm", "0:global:running:/::native:shared\n");
  EXPECT_EQ(slm_zones_init(), 0);
  EXPECT_EQ(slm_zones_supported(), 0);
  EXPECT_EQ(slm_zones_isglobal(), 0);
  EXPECT_EQ(slm_zones_getzoneid(), 0);
  // Starts non-empty so that the check below shows the call writing an empty name even when zones
  // are unsupported.
  char name[8] = "x";
  EXPECT_EQ(slm_zones_getzonename(name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(Lines("zonename"), 0);
  EXPECT_EQ(Lines("zoneadm"), 0);
}

TEST_F(Zones, SetUpOncePerProcess) {
  // libc.so.6 can be loaded on a glibc system, so the library check passes and the set-up goes on
  // to run the commands.
  slm_zones_setLibraryForTests("libc.so.6");
  standins.Add("zonename", "global\nother\n");
  standins.Add("zoneadm", "0:global:running:/::native:shared\n");
  EXPECT_EQ(slm_zones_init(), 0);
  EXPECT_EQ(slm_zones_init(), 0);
  EXPECT_EQ(slm_zones_supported(), 1);
  EXPECT_EQ(slm_zones_isglobal(), 1);
  EXPECT_EQ(slm_zones_getzoneid(), 0);
  // Four bytes hold three characters and the terminator, so "global" comes back as "glo".
  char name[4];
  slm_zones_getzonename(name, sizeof name);
  EXPECT_STREQ(name, "glo");
  EXPECT_EQ(Lines("zonename"), 1);
  // The zone asked about is the first line zonename printed; "other" on the second line is
  // ignored.
  EXPECT_EQ(standins.Calls("zoneadm"), "-z global list -p\n");
}

TEST_F(Zones, NonGlobalZoneAndFailures) {
  slm_zones_setLibraryForTests("libc.so.6");
  std::string longName(150, 'z');
  standins.Add("zonename", longName + "\n");
  standins.Add("zoneadm", "7:web:running:/zones/web\n");
  EXPECT_EQ(slm_zones_init(), 0);
  EXPECT_EQ(slm_zones_isglobal(), 0);
  EXPECT_EQ(slm_zones_getzoneid(), 7);
  // Large enough for all 150 characters, so the cut to 99 is the module's and not this buffer's.
  char name[200];
  slm_zones_getzonename(name, sizeof name);
  EXPECT_EQ(std::string(name), std::string(99, 'z'));
  // zonename printing nothing, or missing: the set-up answers 1.
  for (bool present : {true, false}) {
    // The set-up is remembered, so without the reset init would repeat its earlier 0.
    slm_zones_resetForTests();
    if (present) {
      standins.Add("zonename", "");
    } else {
      unlink((standins.path() + "/zonename").c_str());
    }
    EXPECT_EQ(slm_zones_init(), 1);
    EXPECT_EQ(slm_zones_supported(), 1);
    EXPECT_EQ(slm_zones_isglobal(), 0);
  }
}

TEST_F(Zones, Attributes) {
  struct Case { std::string out; unsigned attr; int result; std::string value; };
  // attr n picks the colon-separated field n: 2 gives "running". Index 4 fails although a fifth
  // field is printed, and so does a field that is missing or empty, as in "::". The 600-character
  // field is cut to 511, which with the terminator fills out exactly.
  const Case cases[] = {
      {"3:web:running:/zones/web:uuid\n", 0, 0, "3"},
      {"3:web:running:/zones/web:uuid\n", 1, 0, "web"},
      {"3:web:running:/zones/web:uuid\n", 2, 0, "running"},
      {"3:web:running:/zones/web:uuid\n", 3, 0, "/zones/web"},
      {"3:web:running:/zones/web:uuid\n", 4, -1, ""},
      {"3:web\n", 2, -1, ""},
      {"", 0, -1, ""},
      {"::\n", 0, -1, ""},
      {std::string(600, 'p') + ":x\n", 0, 0, std::string(511, 'p')},
  };
  char zone[] = "web";
  for (const Case& c : cases) {
    standins.Add("zoneadm", c.out);
    char out[512];
    // The filler makes a missing terminator show up as extra q characters in the comparison.
    memset(out, 'q', sizeof out);
    EXPECT_EQ(slm_zones_getattr(zone, c.attr, out, sizeof out, 0), c.result) << c.out << " " << c.attr;
    if (c.result == 0) {
      EXPECT_EQ(std::string(out), c.value);
    }
  }
  EXPECT_EQ(slm_zones_getattr(nullptr, 0, nullptr, 0, 0), -1);
  // The name is formatted into the arguments as it is.
  standins.Add("zoneadm", "3:web:running:/zones/web:uuid\n");
  char spaced[] = "web two";
  char out[16];
  EXPECT_EQ(slm_zones_getattr(spaced, 1, out, sizeof out, 0), 0);
  EXPECT_NE(standins.Calls("zoneadm").find("-z web two list -p\n"), std::string::npos) << standins.Calls("zoneadm");
  // A long name goes into the arguments whole.
  std::string longName(300, 'z');
  longName += "end";
  EXPECT_EQ(slm_zones_getattr(&longName[0], 1, out, sizeof out, 0), 0);
  EXPECT_NE(standins.Calls("zoneadm").find("-z " + longName + " list -p\n"), std::string::npos);
}

TEST_F(Zones, List) {
  struct Case { std::string out; int result; std::vector<std::string> zones; };
  // An empty line ends the list with -1, but the names read before it stay in the vector.
  const Case cases[] = {
      {"global\nweb\ndb\n", 0, {"global", "web", "db"}},
      {"global\n\nweb\n", -1, {"global"}},
      {"", -1, {}},
      {std::string(120, 'n') + "\n", 0, {std::string(99, 'n')}},
  };
  for (const Case& c : cases) {
    standins.Add("zoneadm", c.out);
    std::vector<std::string> zones;
    // No row has 99 zones, so a count that was never written is noticed.
    unsigned count = 99;
    EXPECT_EQ(slm_zones_list(zones, &count, 0), c.result);
    EXPECT_EQ(zones, c.zones);
    if (c.result == 0) {
      EXPECT_EQ(count, c.zones.size());
    }
  }
  EXPECT_NE(standins.Calls("zoneadm").find("list -c\n"), std::string::npos);
  unlink((standins.path() + "/zoneadm").c_str());
  std::vector<std::string> zones;
  EXPECT_EQ(slm_zones_list(zones, nullptr, 0), -1);
}

TEST_F(Zones, PoolName) {
  struct Case { std::string out; int result; std::string pool; };
  // The pool is the rest of the line after the first run of blanks, so "extra" belongs to it. A
  // line without a pool still succeeds with an empty name; only no output at all fails.
  const Case cases[] = {
      {"1234\tpool_default\n", 0, "pool_default"},
      {"1234   pool_web extra\n", 0, "pool_web extra"},
      {"1234\n", 0, ""},
      {"", -1, ""},
      {"1 " + std::string(700, 'w') + "\n", 0, std::string(99, 'w')},
  };
  for (const Case& c : cases) {
    standins.Add("poolbind", c.out);
    char out[100] = "unchanged";
    EXPECT_EQ(slm_zones_getpoolid(out, sizeof out), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(out), c.pool);
    }
  }
  EXPECT_NE(standins.Calls("poolbind").find("-q " + std::to_string(getpid()) + "\n"), std::string::npos);
}

TEST_F(Zones, ProcessorSetCapacity) {
  long count = -1;
  EXPECT_EQ(slm_zones_getlparcapacity(&count), 0);
  // nproc counts the processors available to the calling process, so the capacity has to respect a
  // restricted affinity mask too.
  EXPECT_EQ(count, CommandNumber("nproc"));
}

}  // namespace
}  // namespace hwtest
