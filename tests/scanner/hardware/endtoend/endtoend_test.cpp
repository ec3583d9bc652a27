// The library on a fixture installation as the scanner program uses it: the
// configuration finds the layout, the factory reads the hardware configuration the
// inventory API writes, the probe's collectors fill their tables from the tree's real
// probe on this host, the host collectors theirs, and a trace level set through the configuration reaches the
// next process's trace file.
#include <stdio.h>
#include <sys/utsname.h>

#include <set>
#include <string>

#include "probe_fixture.h"

namespace hwtest {
namespace {

std::string Shell(const std::string& cmd) { return scannertest::Shell(cmd); }

// The hardware configuration exactly as the inventory API writes it.
std::string HardwareConfiguration(const std::vector<std::string>& groups) {
  std::string sections = "\t\t<Hardware version=\"1.0\">\n";
  for (const std::string& g : groups) sections += "\t\t<Group Name=\"" + g + "\"/>\n";
  return Framed(sections + "\t\t</Hardware>\n");
}

const std::vector<std::string> kGroups = {"Processor", "PhysicalProcessor", "Operating System", "Lpar"};

class EndToEnd : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    RealProbeInBin();
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/HWConfig.xml", HardwareConfiguration(kGroups)));
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties", scannertest::ReadFile(VEPTRACE_DEFAULT)));
    mkdir((dir / "traces").c_str(), 0755);
    Configure("config_dir=" + dir / "config" + "\nhwscanner.config_file=HWConfig.xml\ntrace_level=MIN\n"
              "trace_file=trace.log\ncommon_trace_path=" + dir / "traces" + "\ntrace_file_path=" + dir / "traces" +
              "\n");
    setenv("VEP_HOMEDIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEP_HOMEDIR");
    Installation::TearDown();
  }
  void RealProbeInBin() {
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/cpusurvey", scannertest::ReadFile(CPUSURVEY_PATH), 0755));
  }
  std::string Narrow(const String& s) { return static_cast<const char*>(s); }
  // In a child: the factory reads the hardware configuration at path (the installation's
  // own when empty) and hands out each group's table; the tables by group name, the
  // child's whole text in out.
  std::map<std::string, std::vector<std::string>> GroupTables(const std::string& path, std::string& out) {
    out = InChild([&] {
      GroupFactory& f = GroupFactory::getInstance();
      f.initialise();
      String file = path.empty() ? f.m_HWConfigFile : String(path.c_str());
      if (f.loadNodeFromFile(file, 1) != 0) return std::string("load failed");
      std::string r;
      for (const String& name : f.m_groupNames) {
        KelGroup* g = f.getGroup(name);
        r += "#" + Narrow(name) + "\n" + (g ? Table(g) : "no group\n");
      }
      return r;
    });
    std::map<std::string, std::vector<std::string>> tables;
    std::string current;
    for (const std::string& l : Lines(out)) {
      if (!l.empty() && l[0] == '#') {
        current = l.substr(1);
        tables[current];
      } else {
        tables[current].push_back(l);
      }
    }
    return tables;
  }
};

TEST_F(EndToEnd, ConfigurationAndFactory) {
  EXPECT_EQ(VepCfg::getError(), 0);
  EXPECT_EQ(Narrow(VepCfg::getBinDir()), dir / "bin");
  EXPECT_EQ(Narrow(VepCfg::getConfigurationSchemaPath()), dir / "bin/vepcli.xsd");
  GroupFactory& f = GroupFactory::getInstance();
  ASSERT_TRUE(f.initialise());
  EXPECT_EQ(Narrow(f.m_HWConfigFile), dir / "config/HWConfig.xml");
  EXPECT_EQ(f.loadNodeFromFile(f.m_HWConfigFile, 1), 0);
  std::vector<std::string> names;
  for (const String& s : f.m_groupNames) names.push_back(Narrow(s));
  EXPECT_EQ(names, kGroups);
  std::string broken = HardwareConfiguration(kGroups);
  broken.replace(broken.find("version=\"1.0\">"), 14, "version=\"x\">");
  std::string none = HardwareConfiguration({});
  none.replace(none.find("\t\t<Hardware version=\"1.0\">\n\t\t</Hardware>\n"), 41, "\t\t<XSE version=\"1.0\"/>\n");
  struct Case { std::string text; int result; };
  const Case cases[] = {{broken, 2}, {none, -1}, {"", 5}};
  for (const Case& c : cases) {
    std::string path = dir / "config/other.xml";
    unlink(path.c_str());
    if (!c.text.empty()) {
      ASSERT_TRUE(scannertest::WriteFile(path, c.text));
    }
    EXPECT_EQ(f.loadNodeFromFile(String(path.c_str()), 1), c.result);
  }
  EXPECT_EQ(f.m_groupNames.size(), 4U);
}

TEST_F(EndToEnd, TablesOfTheConfiguredGroups) {
  std::string out;
  auto tables = GroupTables("", out);
  ASSERT_EQ(tables.size(), 4U) << out;
  std::set<std::string> pairs, sockets;
  for (const std::string& l : Lines(Shell(std::string(LSCPU_PATH) + " -p=SOCKET,CORE")))
    if (!l.empty() && l[0] != '#') pairs.insert(l);
  for (const std::string& l : Lines(Shell(std::string(LSCPU_PATH) + " -p=SOCKET")))
    if (!l.empty() && l[0] != '#') sockets.insert(l);
  EXPECT_EQ(tables["Processor"].size(), pairs.size()) << out;
  EXPECT_EQ(tables["PhysicalProcessor"].size(), sockets.size()) << out;
  ASSERT_EQ(tables["Operating System"].size(), 1U) << out;
  struct utsname u;
  uname(&u);
  EXPECT_EQ(tables["Operating System"][0].rfind(std::string("1=") + u.sysname + " | 2=37 | ", 0), 0U) << out;
  ASSERT_EQ(tables["Lpar"].size(), 1U) << out;
  long nproc = atol(Shell("nproc").c_str());
  char online[64];
  snprintf(online, sizeof online, " | 24=%ld.000000 | ", nproc);
  EXPECT_NE(tables["Lpar"][0].find(online), std::string::npos) << out;
}

// The host collectors through the factory by name: one row each where the host always
// has the facts, the others as this host's tools list them.
TEST_F(EndToEnd, TablesOfTheHostGroups) {
  const std::vector<std::string> oneRow = {"Memory", "Regional", "Scan Info", "ComponentID", "UNIX System Params",
                                           "UnixCpuMeter", "CpuMeter"};
  std::vector<std::string> all = oneRow;
  all.insert(all.end(), {"Partition", "PCI Device", "Keyboard", "VirtualMachine", "IP Address", "Network Adapter",
                         "IPv6 Address", "Storage"});
  std::string path = dir / "config/Host.xml";
  ASSERT_TRUE(scannertest::WriteFile(path, HardwareConfiguration(all)));
  std::string out;
  auto tables = GroupTables(path, out);
  ASSERT_EQ(tables.size(), all.size()) << out;
  for (const std::string& g : oneRow) {
    ASSERT_EQ(tables[g].size(), 1U) << g << "\n" << out;
    EXPECT_NE(tables[g][0], "null") << g;
  }
  // Storage: a table of disk, drive, floppy and memory-card rows, or none.
  for (const std::string& r : tables["Storage"]) {
    if (r == "null") continue;
    EXPECT_NE(r.find(" | 3="), std::string::npos) << r;
  }
  // Partition: a row per tmpfs mount findmnt lists.
  size_t tmpfs = 0;
  for (const std::string& l : Lines(Shell("findmnt -rn -t tmpfs -o TARGET")))
    if (!l.empty()) ++tmpfs;
  size_t rows = 0;
  for (const std::string& r : tables["Partition"]) rows += r.find(" | 6=267 | ") != std::string::npos;
  EXPECT_EQ(rows, tmpfs) << out;
  // Network Adapter: a row per interface of ip -o link other than lo, plus the labelled
  // addresses; IP Address: a row per IPv4 address other than loopback's.
  size_t links = 0, labelled = 0, v4 = 0;
  for (const std::string& l : Lines(Shell(std::string(IP_PATH) + " -o link")))
    links += !l.empty() && l.find(": lo: ") == std::string::npos;
  for (const std::string& l : Lines(Shell(std::string(IP_PATH) + " -o -4 addr"))) {
    if (l.empty() || l.find(" inet 127.") != std::string::npos) continue;
    ++v4;
    std::string dev = l.substr(l.find(": ") + 2);
    dev = dev.substr(0, dev.find(' '));
    labelled += l.find(" " + dev + ":") != std::string::npos;
  }
  EXPECT_EQ(tables["Network Adapter"].size(), links + labelled) << out;
  EXPECT_EQ(tables["IP Address"].size(), v4) << out;
}

TEST_F(EndToEnd, TraceLevelReachesTheNextProcess) {
  String file(L"trace.log");
  ASSERT_EQ(VepCfg::setKey(String(L"trace_file"), file), 0);
  String level(L"MAX");
  ASSERT_EQ(VepCfg::setKey(String(L"trace_level"), level), 0);
  std::string trace = scannertest::ReadFile(dir / "config/VepTrace.properties");
  int maxLines = 0;
  for (const std::string& l : Lines(trace)) maxLines += l.find(".loggers.trcLogger.level=DEBUG_MAX") != std::string::npos;
  EXPECT_EQ(maxLines, 8);
  EXPECT_NE(trace.find("handlers.traceFile.fileName=" + dir / "traces/trace.log\n"), std::string::npos);
  EXPECT_NE(scannertest::ReadFile(dir / "config/Vep.properties").find("\ntrace_level=MAX\n"), std::string::npos);
  InChild([&] {
    CloseTracing();
    TraceWrap::initialize((dir / "config/VepTrace.properties").c_str());
    std::list<String> names;
    GroupFactory::getInstance().getAllGroups(names);
    CloseTracing();
    return std::string();
  });
  std::string written = scannertest::ReadFile(dir / "traces/trace.log");
  EXPECT_NE(written.find("hardware group = VirtualMachine"), std::string::npos) << written;
}

}  // namespace
}  // namespace hwtest
