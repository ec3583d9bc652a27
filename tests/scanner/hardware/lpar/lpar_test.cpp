// The Lpar table: capacities from canned probe responses without zones, in a global and
// a non-global zone (stand-in zone commands), SMBIOS corrections and serial numbers from
// fixture tables, and this host with the real probe.
#include <stdlib.h>
#include <stdio.h>

#include <string>

#include "platform/hostroot/hostroot.h"
#include "probe_fixture.h"
#include "scanner/base/Process.h"
#include "scanner/hardware/Smbios.h"
#include "scanner/hardware/Zones.h"
#include "smbios_image.h"
#include "standin_dir.h"

namespace hwtest {
namespace {

// The probe's record for one package: processor counts, then core counts, each total before
// active. Chip(4, 2, 4, 2) is a package with half of it active, and a count of -1 stands for one
// that is not known.
std::string Chip(int tp, int ap, int tc, int ac) {
  return V(1, "(Processor") + V(2, "TotalProcCount:i=" + std::to_string(tp)) +
         V(2, "ActiveProcCount:i=" + std::to_string(ap)) + V(2, "TotalCoreCount:i=" + std::to_string(tc)) +
         V(2, "ActiveCoreCount:i=" + std::to_string(ac)) + V(1, ")");
}

// The package and core totals are given apart from the chips, so a case can make them disagree.
// Each serves as both the total and the active count. The extra text lands inside ProcessorTable,
// ahead of the chips.
std::string Response(int packages, int cores, const std::string& chips, const std::string& extra = "") {
  return Dump(0, "(ProcessorTable\n" + V(1, "TotalPackageCount:i=" + std::to_string(packages)) +
                     V(1, "ActivePackageCount:i=" + std::to_string(packages)) +
                     V(1, "TotalCoreCount:i=" + std::to_string(cores)) +
                     V(1, "ActiveCoreCount:i=" + std::to_string(cores)) + V(1, "OnlineProcessorCount:i=16") + extra +
                     chips + ")\n(Lpar\n" + V(1, "Zone:s=global") + V(1, "Pset:s=pset_a") + ")\n");
}

enum ZoneKind { kNoZones, kGlobal, kNonGlobal };

class Lpar : public ProbeInstallation {
 protected:
  // The row in a child: zones as kind says (a pool when pool is not empty).
  std::string Row(ZoneKind kind, const std::string& pool = "") {
    // kNoZones takes the second branch too, so the zone commands exist even then. Its rows must
    // still leave attributes 2 and 32 empty.
    if (kind == kGlobal) {
      standins.Add("zonename", "global\n");
      standins.Add("zoneadm", "0:global:running:/\n");
    } else {
      standins.Add("zonename", "web\n");
      standins.Add("zoneadm", "5:web:running:/zones/web\n");
    }
    // An empty answer means that the process is bound to no pool.
    standins.Add("poolbind", pool.empty() ? "" : "1 " + pool + "\n");
    return InChild([&] {
      setenv("PATH", standins.path().c_str(), 1);
      // libc can be loaded on this host, so naming it as the zone library makes zones count as
      // present. Without this step the zone commands have no effect on the row.
      if (kind != kNoZones) slm_zones_setLibraryForTests("libc.so.6");
      // This root has no firmware tables, which keeps the host's own serial number out of
      // attribute 7. A test that sets smbiosRoot replaces it.
      hostroot::setRoot((dir / "noroot").c_str());
      if (!smbiosRoot.empty()) hostroot::setRoot(smbiosRoot.c_str());
      return Table(new LParGroup());
    });
  }
  StandinDir standins;
  std::string smbiosRoot;
};

// Both values come from the OnlineProcessorCount of 16 that Response writes.
const std::string kTail = " | 11=16.000000 | 24=16.000000";

TEST_F(Lpar, CapacitiesByZone) {
  struct Case { const char* name; ZoneKind kind; std::string pool; std::string dump; std::string row; };
  std::string twoByFour = Response(2, 8, Chip(4, 4, 4, 4) + Chip(4, 4, 4, 4));
  std::string counts = " | 25=8.000000 | 26=2.000000 | 7= | 29=-1.000000 | 30=-1.000000 | 31=-1.000000\n";
  // Packages are added up by their active share: with chips 4 of 4 and 2 of 4, 1 + 0.5 gives 1.5
  // packages and 4 + 2 gives 6 cores. SMBIOS counts lower attributes 4 and 8 but not the totals in
  // 25 and 26. Three packages counted with two chips listed, or an active count of -1, drop the
  // whole group from 2 to 32. 2147483647 appears as 2147483648 because a single-precision value
  // cannot hold all its digits.
  const Case cases[] = {
      {"no zones", kNoZones, "", twoByFour,
       "2= | 3= | 4=2.000000 | 8=8.000000 | 5=-1.000000 | 9=-1.000000 | 6=-1.000000 | 10=-1.000000 | 33=pset_a | 32="
       + kTail + counts},
      {"global zone", kGlobal, "", twoByFour,
       "2=global | 3= | 4=2.000000 | 8=8.000000 | 5=2.000000 | 9=8.000000 | 6=-1.000000 | 10=-1.000000 | 33=pset_a"
       " | 32=Zone" + kTail + counts},
      {"global zone, half a package", kGlobal, "", Response(2, 8, Chip(4, 4, 4, 4) + Chip(4, 2, 4, 2)),
       "2=global | 3= | 4=2.000000 | 8=8.000000 | 5=1.500000 | 9=6.000000 | 6=-1.000000 | 10=-1.000000 | 33=pset_a"
       " | 32=Zone" + kTail + counts},
      {"non-global zone in a pool", kNonGlobal, "pool_web", twoByFour,
       "2=web | 3=pool_web | 4=-1.000000 | 8=-1.000000 | 5=2.000000 | 9=8.000000 | 6=2.000000 | 10=8.000000"
       " | 33=pset_a | 32=Zone" + kTail + counts},
      {"non-global zone without a pool", kNonGlobal, "", twoByFour,
       "2=web | 3= | 4=2.000000 | 8=8.000000 | 5=2.000000 | 9=8.000000 | 6=-1.000000 | 10=-1.000000 | 33=pset_a"
       " | 32=Zone" + kTail + counts},
      {"SMBIOS counts lower the node", kNoZones, "",
       Response(2, 8, Chip(4, 4, 4, 4) + Chip(4, 4, 4, 4),
                V(1, "BiosActivePackageCount:i=1") + V(1, "BiosActiveCoreCount:i=6") +
                    V(1, "BiosTotalPackageCount:i=2")),
       "2= | 3= | 4=1.000000 | 8=6.000000 | 5=-1.000000 | 9=-1.000000 | 6=-1.000000 | 10=-1.000000 | 33=pset_a | 32="
       + kTail + " | 25=8.000000 | 26=2.000000 | 7= | 29=-1.000000 | 30=-1.000000 | 31=2.000000\n"},
      {"fewer packages than counted", kNoZones, "", Response(3, 8, Chip(4, 4, 4, 4) + Chip(4, 4, 4, 4)),
       "11=16.000000 | 24=16.000000 | 25=8.000000 | 26=3.000000 | 7= | 29=-1.000000 | 30=-1.000000 | 31=-1.000000\n"},
      {"chip without active counts", kNoZones, "", Response(2, 8, Chip(4, -1, 4, 4) + Chip(4, 4, 4, 4)),
       "11=16.000000 | 24=16.000000" + counts},
      {"absurd package count", kNoZones, "", Response(2147483647, 8, Chip(4, 4, 4, 4)),
       "11=16.000000 | 24=16.000000 | 25=8.000000 | 26=2147483648.000000 | 7= | 29=-1.000000 | 30=-1.000000"
       " | 31=-1.000000\n"},
      {"failed probe", kNoZones, "", Dump(2, ""), "null\n"},
  };
  for (const Case& c : cases) {
    CannedProbe(c.dump);
    EXPECT_EQ(Row(c.kind, c.pool), c.row) << c.name;
  }
}

TEST_F(Lpar, SerialNumberFromSmbios) {
  using namespace probetest;
  SystemFields f;
  // The blanks and the carriage return must be gone in the row, while the dash inside stays.
  f.serial = "  SN-77 \r";
  probetest::Table t;
  t.add(systemStructure(2, 6, f)).add(endOfTable(1));
  smbiosRoot = dir / "smbios";
  writeFirmwareTables(smbiosRoot, entryPoint2(2, 6, static_cast<unsigned>(t.bytes.size()), 0x7ff00000, t.count),
                      t.bytes);
  CannedProbe(Response(1, 2, Chip(2, 2, 2, 2)));
  std::string row = Row(kNoZones);
  EXPECT_NE(row.find(" | 7=SN-77 | "), std::string::npos) << row;
}

TEST_F(Lpar, Trimming) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {{"  a b \r", "a b"}, {"\r", ""}, {"x\r\r", "x"}, {"\t\n", ""}, {"", ""}, {"plain", "plain"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    // The function works on a plain character buffer. For the empty case &s[0] is the terminating
    // null, so there is still a valid string to read.
    trimInPlace(&s[0]);
    // Compared through c_str() because the text may now end early while the string object keeps
    // its old length.
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  // Passing null must simply return.
  trimInPlace(nullptr);
}

// Gives -1 when the command cannot be started or prints no number, so a failure does not look like
// a count.
long Number(const std::string& cmd) {
  long v = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (fscanf(p, "%ld", &v) != 1) v = -1;
    pclose(p);
  }
  return v;
}

std::string Value(const std::string& row, const std::string& id) {
  // The id must stand at the start of the row or after a separator; otherwise looking for 2 could
  // stop at 32=.
  size_t at = row.find((row.compare(0, id.size() + 1, id + "=") == 0 ? "" : " | ") + id + "=");
  if (at == std::string::npos) return "";
  at = row.find('=', at) + 1;
  // For the last attribute no separator follows, and substr then runs to the end, so that value
  // keeps the row's newline.
  return row.substr(at, row.find(" | ", at) - at);
}

TEST_F(Lpar, ThisHost) {
  RealProbe();
  std::string row = InChild([&] { return Table(new LParGroup()); });
  ASSERT_EQ(Lines(row).size(), 1U) << row;
  // A separate run of the same probe supplies the expected counts.
  std::string probe = scannertest::Shell(std::string(CPUSURVEY_PATH));
  auto count = [&](const std::string& name) {
    size_t at = probe.find(name + ":i=");
    // The 3 skips the ":i=" after the name. A count the probe does not print gives -1.
    return at == std::string::npos ? -1L : atol(probe.c_str() + at + name.size() + 3);
  };
  long packages = count("TotalPackageCount"), cores = count("TotalCoreCount");
  long biosPackages = count("BiosActivePackageCount"), biosCores = count("BiosActiveCoreCount");
  // A firmware count only ever lowers the probe's, and -1 or 0 leaves it unchanged: 2 packages
  // with a firmware count of 1 become 1.
  if (biosPackages > 0 && biosPackages < packages) packages = biosPackages;
  if (biosCores > 0 && biosCores < cores) cores = biosCores;
  EXPECT_EQ(atof(Value(row, "4").c_str()), static_cast<double>(packages)) << row;
  EXPECT_EQ(atof(Value(row, "8").c_str()), static_cast<double>(cores)) << row;
  EXPECT_EQ(atof(Value(row, "24").c_str()), static_cast<double>(Number("nproc"))) << row;
  EXPECT_EQ(Value(row, "2"), "");
  EXPECT_EQ(Value(row, "32"), "");
  std::string serial = probetest::trimmed(scannertest::Shell(std::string(DMIDECODE_PATH) + " -s system-serial-number 2>/dev/null"));
  char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *s = nullptr;
  // Zero means that the tables were read; only then can dmidecode's serial number be expected in
  // the row.
  if (SMBIOS_GetSystemInfo(&a, &b, &c, &d, &s) == 0) {
    EXPECT_EQ(Value(row, "7"), serial);
  } else {
    EXPECT_EQ(Value(row, "7"), "");  // the host's tables cannot be read here
  }
  // The pointers start as null and free accepts null, so this works whether or not the call filled
  // them.
  for (char* p : {a, b, c, d, s}) free(p);
}

}  // namespace
}  // namespace hwtest
