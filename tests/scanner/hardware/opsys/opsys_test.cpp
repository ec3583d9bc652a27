// The Operating System table on fixture machines (release texts, missing sources, probe
// results, locales) and on this host against uname.
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "platform/hostroot/hostroot.h"
#include "platform/sysinfo/sysinfo.h"
#include "probe_fixture.h"

namespace hwtest {
namespace {

std::string Command(const std::string& cmd) {
  std::string out = scannertest::Shell(cmd);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Probe(const std::string& tableValues) {
  return Dump(0, "(ProcessorTable\n" + tableValues + ")\n");
}

class OpSys : public ProbeInstallation {
 protected:
  void SetUp() override {
    ProbeInstallation::SetUp();
    const char* v = getenv("LC_ALL");
    hadLcAll = v != nullptr;
    savedLcAll = v ? v : "";
  }
  void TearDown() override {
    if (hadLcAll) {
      setenv("LC_ALL", savedLcAll.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    ProbeInstallation::TearDown();
  }
  // A fixture machine whose kernel files hold the texts (a null one is missing).
  void Machine(const char* ostype, const char* release, const char* version) {
    for (const char* d : {"proc", "proc/sys", "proc/sys/kernel"}) mkdir((root / d).c_str(), 0755);
    const char* files[] = {"ostype", "osrelease", "version"};
    const char* texts[] = {ostype, release, version};
    for (int i = 0; i < 3; ++i) {
      std::string path = root / (std::string("proc/sys/kernel/") + files[i]);
      unlink(path.c_str());
      if (texts[i]) {
        ASSERT_TRUE(scannertest::WriteFile(path, std::string(texts[i]) + "\n"));
      }
    }
  }
  std::string Row() {
    return InChild([&] {
      hostroot::setRoot(root.path().c_str());
      return Table(new OperatingSystemGroup());
    });
  }
  scannertest::TempDir root{"osroot"};
  bool hadLcAll = false;
  std::string savedLcAll;
};

TEST_F(OpSys, ReleasesAndMissingSources) {
  CannedProbe(Probe(V(1, "OSSystemArch:s=amd64") + V(1, "OSKernelMode:s=64")));
  setenv("LC_ALL", "C", 1);  // the children read it; TearDown puts the old value back
  struct Case { const char* name; const char* release; const char* version; std::string row; };
  const Case cases[] = {
      {"SunOS", "5.11", "v1", "1=SunOS | 2=31 | 3=5 | 4=11 | 5=v1 | 10=amd64 | 11=64 | 15=C\n"},
      {"Linux", "6.1.0-18-amd64", "#1 SMP", "1=Linux | 2=37 | 3=6 | 4=1 | 5=#1 SMP | 10=amd64 | 11=64 | 15=C\n"},
      {"Linux", "5", "v", "1=Linux | 2=37 | 3=5 | 4=0 | 5=v | 10=amd64 | 11=64 | 15=C\n"},
      {"Linux", "..5..10", "v", "1=Linux | 2=37 | 3=5 | 4=10 | 5=v | 10=amd64 | 11=64 | 15=C\n"},
      {"Linux", nullptr, "v", "1=Linux | 2=37 | 3=0 | 4=0 | 5=v | 10=amd64 | 11=64 | 15=C\n"},
      {nullptr, nullptr, nullptr, "1= | 2=1 | 3=0 | 4=0 | 5= | 10=amd64 | 11=64 | 15=C\n"},
      {"Plan9", "x.y", "v", "1=Plan9 | 2=1 | 3=0 | 4=0 | 5=v | 10=amd64 | 11=64 | 15=C\n"},
  };
  for (const Case& c : cases) {
    Machine(c.name, c.release, c.version);
    EXPECT_EQ(Row(), c.row) << (c.release ? c.release : "(none)");
  }
}

TEST_F(OpSys, ProbeResultsAndLocales) {
  Machine("Linux", "6.1", "v");
  struct Case { std::string dump; const char* lcAll; std::string tail; };
  const Case cases[] = {
      {Dump(1, "(ProcessorTable\n" + V(1, "OSSystemArch:s=amd64") + ")\n"), "C", "10= | 11= | 15=C\n"},
      {Probe(V(1, "OSSystemArch:s=i386") + V(1, "OSKernelMode:i=32")), "C.UTF-8", "10=i386 | 11= | 15=C.UTF-8\n"},
      {"", "C", "10= | 11= | 15=C\n"},
      // A locale the system does not have: the one in force ("C" at program start).
      {Probe(V(1, "OSKernelMode:s=32")), "xx_NOWHERE.UTF-8", "10= | 11=32 | 15=C\n"},
  };
  for (const Case& c : cases) {
    if (c.dump.empty()) {
      unlink((dir / "bin/cpusurvey").c_str());
    } else {
      CannedProbe(c.dump);
    }
    setenv("LC_ALL", c.lcAll, 1);
    EXPECT_EQ(Row(), "1=Linux | 2=37 | 3=6 | 4=1 | 5=v | " + c.tail);
  }
}

TEST_F(OpSys, ThisHost) {
  RealProbe();
  std::string row = InChild([&] { return Table(new OperatingSystemGroup()); });
  std::string release = Command("uname -r");
  std::string major = release.substr(0, release.find('.'));
  std::string rest = release.substr(release.find('.') + 1);
  std::string minor = std::to_string(atol(rest.c_str()));
  std::string expected = "1=" + Command("uname -s") + " | 2=37 | 3=" + major + " | 4=" + minor + " | 5=" +
                         Command("uname -v") + " | 10=";
  EXPECT_EQ(row.substr(0, expected.size()), expected) << row;
  EXPECT_NE(row.find(" | 11="), std::string::npos);
  // The probe's own values.
  std::string probe = Command(std::string(CPUSURVEY_PATH) + " | grep -E 'OSSystemArch|OSKernelMode'");
  std::string arch = probe.substr(probe.find("OSSystemArch:s=") + 15);
  arch = arch.substr(0, arch.find('\n'));
  EXPECT_NE(row.find(" | 10=" + arch + " | "), std::string::npos) << row << probe;
  char buf[4];
  EXPECT_EQ(sysinfo(SI_RELEASE, buf, sizeof buf), static_cast<long>(release.size()) + 1);
  EXPECT_EQ(std::string(buf), release.substr(0, 3));
  EXPECT_EQ(sysinfo(99, buf, sizeof buf), -1);
}

}  // namespace
}  // namespace hwtest
