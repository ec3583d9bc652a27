// The probe client and the Processor and PhysicalProcessor tables: canned responses of a
// stand-in probe and the tree's real probe on this host.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <set>
#include <string>

#include "probe_fixture.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/probe/vt/vt.h"

namespace hwtest {
namespace {

// The digest arrives as a heap string the caller has to free, so it is copied before the free.
// Callers below pass adjacent literals, which the compiler joins, so "AMD" "i386" "0" is hashed as
// AMDi3860 with no separators.
std::string Md5(const std::string& text) {
  char* c = md5_checksum(text.c_str());
  std::string out = c;
  free(c);
  return out;
}

// Builds one package node of a canned dump. An empty cpusurvey or features argument leaves that
// section out altogether, which is how a test gets a package without it. The caller supplies the
// nesting itself: plain values at level 2, the contents of either section at level 3.
std::string Package(const std::string& values, const std::string& cpusurvey = "", const std::string& features = "") {
  std::string out = V(1, "(Processor") + values;
  if (!cpusurvey.empty()) out += V(2, "(CPUSURVEY") + cpusurvey + V(2, ")");
  if (!features.empty()) out += V(2, "(Features") + features + V(2, ")");
  return out + V(1, ")");
}

// The counts are given apart from the packages and nothing compares the two, so a test can state a
// count that its packages do not match.
std::string ProcessorTable(const std::string& counts, const std::string& packages) {
  return "(ProcessorTable\n" + counts + packages + ")\n";
}

// Makes both tables in one process, so both read the same probe response. The P and PP marks
// divide the text, and what follows a mark tells two results apart: a "null" line means that no
// table was made, nothing at all means a table without rows.
std::string Tables() {
  return "P\n" + Table(new ProcessorGroup()) + "PP\n" +
         Table(new PhysicalProcessorGroup());
}

using Processors = ProbeInstallation;

// A probe that is not there must not be remembered as a failure: two calls find nothing, then the
// third, in the same process, succeeds once the program has been put in place.
TEST_F(Processors, WithoutTheProbeEveryCallTriesAgain) {
  std::string out = InChild([&] {
    std::string r = getCpusurveyVT() ? "a" : "-";
    r += getCpusurveyVT() ? "a" : "-";
    // The probe appears: the next call runs it.
    CannedProbe(Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=1"), "")));
    r += getCpusurveyVT() ? "a" : "-";
    return r + "\n" + Tables();
  });
  // The dump counts one package but holds none: the Processor table is refused, while the
  // PhysicalProcessor table exists and is merely empty.
  EXPECT_EQ(out, "--a\nP\nnull\nPP\n");
  std::string none = InChild([&] {
    unlink((dir / "bin/cpusurvey").c_str());
    return Tables();
  });
  EXPECT_EQ(none, "P\nnull\nPP\nnull\n");
}

// The counterpart of the missing probe: here the program ran and answered with result 1. That
// answer stays for the life of the process, so four table requests cost one run, and both tables
// are null although the tree itself is well formed.
TEST_F(Processors, AFailedResponseIsKept) {
  CannedProbe(Dump(1, ProcessorTable(V(1, "TotalPackageCount:i=1"), Package(V(2, "TotalCoreCount:i=1")))));
  std::string out = InChild([&] { return Tables() + Tables(); });
  EXPECT_EQ(out, "P\nnull\nPP\nnull\nP\nnull\nPP\nnull\n");
  EXPECT_EQ(Runs(), 1);
}

// Four packages, each with other values left out. The Processor table numbers its rows through all
// packages, one per core: two, none, four and one make rows 1 to 7. The PhysicalProcessor table
// has one row per package, rows 1 to 4.
TEST_F(Processors, RowsPerCoreAndPackage) {
  std::string intel = V(2, "Manufacturer:s=GenuineIntel") + V(2, "CpuClockMHz:i=2400") + V(2, "TotalCoreCount:i=2") +
                      V(2, "ProcsPerCore:i=2") + V(2, "TotalProcCount:i=4") + V(2, "Family:s=Core") +
                      V(2, "Type:s=Server") + V(2, "L2CacheSizeKB:i=1024") + V(2, "BrandName:s=Brand A") +
                      V(2, "Signature:s=0x06FB") + V(2, "Is64bit:i=0") + V(2, "ActiveProcCount:i=4") +
                      V(2, "ActiveCoreCount:i=2");
  // Family occurs twice with different meanings: the number here goes to column 10 of the
  // Processor rows and into the ID, while the package's own text "Core" goes to column 5 of the
  // PhysicalProcessor row.
  std::string cs = V(3, "Family:i=6") + V(3, "Model:i=15") + V(3, "Stepping:i=11");
  std::string second = V(2, "Manufacturer:s=AMD") + V(2, "ProcsPerCore:i=1") + V(2, "TotalProcCount:i=6") +
                       V(2, "TotalCoreCount:i=4");
  std::string empty = V(2, "TotalCoreCount:s=two");  // another type: the default
  std::string body = ProcessorTable(V(1, "TotalPackageCount:i=4") + V(1, "TotalProcessorCount:i=12"),
                                    Package(intel, cs) + Package("", V(3, "CorePerPackageCount:i=0")) +
                                        Package(second, V(3, "Family:i=23"), V(3, "LM:i=1")) +
                                        Package(empty, "", V(3, "IEM64T:i=0")));
  CannedProbe(Dump(0, body));
  // The ID hashes the manufacturer, i386, a 0, the clock twice, two more 0s, then family, model
  // and stepping. Nothing in it tells one core from another, so both cores of this package share
  // one ID.
  std::string id = Md5("GenuineIntel" "i386" "0" "2400" "2400" "0" "0" "6" "15" "11");
  std::string amd = Md5("AMD" "i386" "0" "0" "0" "0" "0" "23" "0" "0");
  // A missing manufacturer adds nothing to the hashed text, whereas each missing number adds a 0,
  // so the text starts with i386 and eight zeros follow.
  std::string none = Md5("i386" "0" "0" "0" "0" "0" "0" "0" "0");
  // These row tails begin at the equals sign because the column number 2 is written by the code
  // that adds the row number. Column 42 is H for two processors per core and is absent for the AMD
  // package, which states one.
  std::string p1 = "=" + id + " | 3=i386 | 4=2400 | 5=2400 | 6=0 | 7=GenuineIntel | 8= | 10=6 | 11=15 | 12=11 | 42=H\n";
  std::string p3 = "=" + amd + " | 3=i386 | 4=0 | 5=0 | 6=0 | 7=AMD | 8= | 10=23 | 11=0 | 12=0\n";
  std::string p4 = "=" + none + " | 3=i386 | 4=0 | 5=0 | 6=0 | 7= | 8= | 10=0 | 11=0 | 12=0\n";
  std::string expected = "P\n1=1 | 2" + p1 + "1=2 | 2" + p1;
  for (int i = 3; i <= 6; ++i) expected += "1=" + std::to_string(i) + " | 2" + p3;
  expected += "1=7 | 2" + p4;
  // Missing texts read Unknown and missing numbers 0. Column 12 can come from three places:
  // Is64bit 0 gives N, LM 1 gives Y, IEM64T 0 gives N, and the second package, with none of them,
  // leaves it blank.
  expected +=
      "PP\n"
      "1=1 | 2=2 | 3=2 | 4=GenuineIntel | 5=Core | 6=Server | 7=2400 | 8=1024 | 9=0 | 10=Brand A | 11=0x06FB | 12=N"
      " | 13=4 | 14=2\n"
      "1=2 | 2=0 | 3=0 | 4=Unknown | 5=Unknown | 6=Unknown | 7=0 | 8=0 | 9=0 | 10=Unknown | 11=Unknown | 12= | 13=0"
      " | 14=0\n"
      "1=3 | 2=4 | 3=1 | 4=AMD | 5=Unknown | 6=Unknown | 7=0 | 8=0 | 9=0 | 10=Unknown | 11=Unknown | 12=Y | 13=0"
      " | 14=0\n"
      "1=4 | 2=0 | 3=0 | 4=Unknown | 5=Unknown | 6=Unknown | 7=0 | 8=0 | 9=0 | 10=Unknown | 11=Unknown | 12=N | 13=0"
      " | 14=0\n";
  EXPECT_EQ(InChild(Tables), expected);
}

TEST_F(Processors, CoresCountedWithoutTotals) {
  // Neither the table nor the package states a processor total: the package's own core
  // count still gives its rows.
  CannedProbe(Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=1"),
                                     Package(V(2, "TotalCoreCount:i=3") + V(2, "ProcsPerCore:i=2")))));
  std::string id = Md5("i386" "0" "0" "0" "0" "0" "0" "0" "0");
  std::string row = "=" + id + " | 3=i386 | 4=0 | 5=0 | 6=0 | 7= | 8= | 10=0 | 11=0 | 12=0 | 42=H\n";
  std::string out = InChild(Tables);
  // Only the Processor part is compared, up to the PP mark: three cores give three rows that
  // differ in nothing but their number.
  EXPECT_EQ(out.substr(0, out.find("PP\n")), "P\n1=1 | 2" + row + "1=2 | 2" + row + "1=3 | 2" + row);
}

// The two tables fail differently. The Processor table is all or nothing, so a count that does not
// fit its packages makes it null. The PhysicalProcessor table follows the packages present: stated
// counts of 2, -3 and 2147483647 all yield the single row of the one package. With a row per core,
// a core count of 2000000000 must also be refused by the first table, while the second just prints
// it.
TEST_F(Processors, TreesTheCollectorsRefuse) {
  struct Case { std::string name; std::string dump; std::string tables; };
  std::string one = Package(V(2, "TotalCoreCount:i=1") + V(2, "Manufacturer:s=X"));
  std::string row = "1=1 | 2=1 | 3=0 | 4=X | 5=Unknown | 6=Unknown | 7=0 | 8=0 | 9=0 | 10=Unknown | 11=Unknown | 12="
                    " | 13=0 | 14=0\n";
  const Case cases[] = {
      {"fewer packages than counted", Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=2"), one)),
       "P\nnull\nPP\n" + row},
      {"no packages", Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=0"), "")), "P\nnull\nPP\n"},
      {"negative count", Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=-3"), one)), "P\nnull\nPP\n" + row},
      {"no table", Dump(0, "(System\n)\n"), "P\nnull\nPP\nnull\n"},
      {"no tree", "1.0 0 Done\n", "P\nnull\nPP\nnull\n"},
      {"absurd core count",
       Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=1") + V(1, "TotalProcessorCount:i=8"),
                              Package(V(2, "TotalCoreCount:i=2000000000")))),
       "P\nnull\nPP\n1=1 | 2=2000000000 | 3=0 | 4=Unknown | 5=Unknown | 6=Unknown | 7=0 | 8=0 | 9=0 | 10=Unknown"
       " | 11=Unknown | 12= | 13=0 | 14=0\n"},
      {"absurd counts everywhere",
       Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=1") + V(1, "TotalProcessorCount:i=2147483647"),
                              Package(V(2, "TotalCoreCount:i=2147483647") + V(2, "TotalProcCount:i=2147483647")))),
       "P\nnull\nPP\n1=1 | 2=2147483647 | 3=1 | 4=Unknown | 5=Unknown | 6=Unknown | 7=0 | 8=0 | 9=0 | 10=Unknown"
       " | 11=Unknown | 12= | 13=0 | 14=0\n"},
      {"absurd package count", Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=2147483647"), one)),
       "P\nnull\nPP\n" + row},
      {"garbage", "not a response\n(((\n", "P\nnull\nPP\nnull\n"},
  };
  // Each case reads its dump in a new child, since a response is kept within a process and a
  // second case would otherwise see the first one's.
  for (const Case& c : cases) {
    CannedProbe(c.dump);
    EXPECT_EQ(InChild(Tables), c.tables) << c.name;
  }
}

TEST_F(Processors, TracesOfAFailure) {
  // Two packages are promised and none given, so reading stops at package 0, although the probe
  // itself reported success; hence the trace shows both the error and rc=0.
  CannedProbe(Dump(0, ProcessorTable(V(1, "TotalPackageCount:i=2"), "")));
  SetTraceLevel("DEBUG_MAX");
  InChild([&] {
    Table(new ProcessorGroup());
    // The trace is closed in the child that wrote it, before the parent reads the text. The
    // returned string is empty because only the trace matters.
    CloseTracing();
    return std::string();
  });
  std::string trace = TraceText();
  EXPECT_NE(trace.find("[E] Failed to read proc #0 from CPUSURVEY data"), std::string::npos) << trace;
  EXPECT_NE(trace.find("hardware ProcessorGroup Group"), std::string::npos) << trace;
  EXPECT_NE(trace.find("[I] VT command executed, rc=0"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("hardware Processor Group"), std::string::npos) << trace;  // no exit on failure
}

// ---- the real probe on this host

std::string CommandOutput(const std::string& cmd) { return scannertest::Shell(cmd); }

TEST_F(Processors, LiveProbe) {
  RealProbe();
  // The child sends six raw probe values, one per line, and then both tables. The parent therefore
  // finds the P mark at index 6 and the first Processor row at index 7.
  std::string out = InChild([&] {
    VtExecInfo* vt = getCpusurveyVT();
    if (!vt || vt->result != 0) return std::string("no probe");
    if (!vtGetNode(vt, "ProcessorTable", 0)) return std::string("no table");
    const char* pkg = "ProcessorTable.Processor";
    const char* cs = "ProcessorTable.Processor.CPUSURVEY";
    std::string r;
    r += std::string(vtGetValue(vt, pkg, "Manufacturer", "")) + "\n";
    r += std::to_string(vtGetValue(vt, cs, "Family", 0)) + "\n";
    r += std::to_string(vtGetValue(vt, cs, "Model", 0)) + "\n";
    r += std::to_string(vtGetValue(vt, cs, "Stepping", 0)) + "\n";
    r += std::to_string(vtGetValue(vt, pkg, "CpuClockMHz", 0)) + "\n";
    r += std::to_string(vtGetValue(vt, "ProcessorTable", "TotalPackageCount", 0)) + "\n";
    return r + Tables();
  });
  std::vector<std::string> lines = Lines(out);
  // Six values, the P mark, one row and the PP mark make nine lines; a shorter text is one of the
  // early messages, and it is printed.
  ASSERT_GT(lines.size(), 8U) << out;
  std::string manufacturer = lines[0], family = lines[1], model = lines[2], stepping = lines[3], clock = lines[4];
  int packages = std::stoi(lines[5]);
  // Processor: one row per distinct (socket, core) of lscpu.
  std::set<std::string> pairs;
  // lscpu prints a line per logical processor, with heading lines that start with #. The set folds
  // hyperthreads together: four processors on two cores leave the pairs 0,0 and 0,1.
  for (const std::string& l : Lines(CommandOutput(std::string(LSCPU_PATH) + " -p=SOCKET,CORE")))
    if (!l.empty() && l[0] != '#') pairs.insert(l);
  size_t at = 7, rows = 0;
  std::set<std::string> ids;
  for (; at < lines.size() && lines[at] != "PP"; ++at, ++rows) {
    const std::string& r = lines[at];
    // The values were read from the first package but are expected in every row, so the sockets of
    // the host are taken to be of one model.
    EXPECT_NE(r.find(" | 10=" + family + " | 11=" + model + " | 12=" + stepping), std::string::npos) << r;
    EXPECT_NE(r.find(" | 7=" + manufacturer + " | "), std::string::npos) << r;
    size_t id = r.find(" | 2=");
    // The key " | 2=" is five characters long, and an MD5 in hexadecimal has 32.
    ids.insert(r.substr(id + 5, 32));
  }
  EXPECT_EQ(rows, pairs.size());
  EXPECT_EQ(ids.size(), static_cast<size_t>(packages));
  // The ID is md5sum of the identity text.
  scannertest::TempDir tmp("identity");
  // The same field order as in the canned test, now with live values. The digest comes from the
  // md5sum program, which checks the hashing independently of md5_checksum. The file must hold
  // exactly this text, as a final newline would change the sum.
  std::string identity = manufacturer + "i386" + "0" + clock + clock + "0" + "0" + family + model + stepping;
  ASSERT_TRUE(scannertest::WriteFile(tmp / "id", identity));
  std::string sum = CommandOutput("md5sum " + tmp / "id").substr(0, 32);
  EXPECT_EQ(*ids.begin(), sum);
  // PhysicalProcessor: one row per socket, the vendor's manufacturer.
  std::set<std::string> sockets;
  for (const std::string& l : Lines(CommandOutput(std::string(LSCPU_PATH) + " -p=SOCKET")))
    if (!l.empty() && l[0] != '#') sockets.insert(l);
  // The rows after the PP mark are counted: with four Processor rows the mark is at index 11, and
  // one more line makes 13 in all, so 13 - 11 - 1 = 1 socket.
  EXPECT_EQ(lines.size() - at - 1, sockets.size());
  std::string cpuinfo = scannertest::ReadFile("/proc/cpuinfo");
  // The probe is expected to shorten the vendor strings of /proc/cpuinfo, GenuineIntel to Intel.
  // On a processor of another vendor the text stays empty and the check is left out.
  std::string vendor = cpuinfo.find("GenuineIntel") != std::string::npos  ? "Intel"
                       : cpuinfo.find("AuthenticAMD") != std::string::npos ? "AMD"
                                                                           : "";
  if (!vendor.empty()) {
    EXPECT_EQ(manufacturer, vendor);
    EXPECT_NE(lines[at + 1].find(" | 4=" + vendor + " | "), std::string::npos) << lines[at + 1];
  }
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// There is no firmware device tree: every walk step fails with its trace.
TEST_F(Processors, FirmwareTreeWalkFails) {
  openpromio* r = opp_zalloc(16);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->oprom_size, 16U);
  opp_free(r);
  opp_free(nullptr);
  SetTraceLevel("DEBUG_MAX");
  // /dev/null can be opened but does not know these requests, so the walk gets as far as the ioctl
  // and fails there. The call with descriptor -1 covers an unusable descriptor.
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(peer(0, fd), -1);
  EXPECT_EQ(child(5, fd), -1);
  EXPECT_EQ(peer(0, -1), -1);
  close(fd);
  std::string trace = TraceText();
  EXPECT_NE(trace.find("ioctl OPROMNEXT failed:"), std::string::npos) << trace;
  EXPECT_NE(trace.find("ioctl OPROMCHILD failed:"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Entering child: nodeid 0005 fd"), std::string::npos) << trace;
}

}  // namespace
}  // namespace hwtest
