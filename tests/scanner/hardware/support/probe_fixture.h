// An installation with a processor probe in bin: the tree's real cpusurvey or the canned
// stand-in printing a dump; VEP_HOMEDIR names the installation.
#pragma once

#include <stdlib.h>

#include <string>

#include "hw_fixture.h"
#include "in_child.h"
#include "scanner/hardware/Collectors.h"
#include "table_text.h"

namespace hwtest {

// A response: header line with the result code, then the body's nodes.
inline std::string Dump(int result, const std::string& body) {
  return "1.0 " + std::to_string(result) + " Done\n" + body;
}

// One value line of a node at depth (three blanks a level).
inline std::string V(int depth, const std::string& line) { return std::string(3 * depth, ' ') + line + "\n"; }

class ProbeInstallation : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    Configure("config_dir=" + dir / "config" + "\n");
    setenv("VEP_HOMEDIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEP_HOMEDIR");
    Installation::TearDown();
  }
  void CannedProbe(const std::string& dump) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/cpusurvey", scannertest::ReadFile(CANNED_PROBE_PATH), 0755));
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/cpusurvey.dump", dump));
    unlink((dir / "bin/runs").c_str());
  }
  void RealProbe() {
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/cpusurvey", scannertest::ReadFile(CPUSURVEY_PATH), 0755));
  }
  // How often the canned probe ran.
  int Runs() {
    std::string r = scannertest::ReadFile(dir / "bin/runs");
    int n = 0;
    for (char c : r) n += c == '\n';
    return n;
  }
};

// The table of the group as text, one row a line, "null" for none; the group is deleted.
inline std::string Table(KelGroup* g) {
  KelTable* t = g->getTable();
  std::string out = t ? "" : "null\n";
  for (const std::string& row : TableRows(t)) out += row + "\n";
  delete t;
  delete g;
  return out;
}

}  // namespace hwtest
