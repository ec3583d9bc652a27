// A C application of our own embeds the library (driver/vepdriver.c) over a copy of the
// build tree's scanner folder: the processors it reads equal those hwsurvey writes when
// run alone, field for field; the folder found through vep.ini; software evaluations
// through the stand-in scanner; no temporary folder left behind.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api_util.h"
#include "platform/xmlrelay/XmlRelay.h"

namespace apitest {
namespace {

using scannertest::ShellQuote;

// Runs the C driver as a separate process and checks its transcript. An Instance is one
// processor's fields as name and value pairs in document order; both the driver's "field" lines
// and the XML that hwsurvey writes on its own are turned into that shape, so the two can be
// compared position by position. The Driver fixture prepares the installation folder that the
// driver and the lone scanner share. The ini and software tests search the transcript for expected
// lines instead.
typedef std::vector<std::pair<std::string, std::string>> Instance;

// Receives the finished tree from NodeReader and owns it from then on. tree stays null when no
// tree was delivered, and nodes taken from it are valid only while the Keep object lives.
class Keep : public NodeSink {
 public:
  int onNodeTree(Node* root) override {
    tree = root;
    return 0;
  }
  ~Keep() override { delete tree; }
  Node* tree = nullptr;
};

std::string Text(const String& s) { return static_cast<const char*>(s); }

// The fields of every Processor element of a hardware document, in order.
std::vector<Instance> Processors(const std::string& path) {
  std::vector<Instance> out;
  Keep sink;
  NodeReader reader(sink);
  reader.process(String(path.c_str()), 0);
  NodeList* groups = nullptr;
  // A document that cannot be read gives an empty list, not a failure, so the caller has to check
  // for that.
  if (!sink.tree || sink.tree->getChildren(&groups) != 0 || !groups) return out;
  for (const Node* g : *groups) {
    if (Text(g->m_Name) != "Processor") continue;
    Instance fields;
    NodeList* list = nullptr;
    if (g->getChildren(&list) == 0 && list)
      for (const Node* f : *list) {
        // A field's text is held in the names of its child nodes, possibly in several pieces, so
        // they are joined. A field without text is kept with an empty value, otherwise later
        // fields would shift against the driver's list.
        NodeList* text = nullptr;
        std::string value;
        if (f->getChildren(&text) == 0 && text)
          for (const Node* t : *text) value += Text(t->m_Name);
        fields.push_back({Text(f->m_Name), value});
      }
    out.push_back(fields);
  }
  return out;
}

class Driver : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    vepIniSetRoot(nullptr);
    // The old bin has to go first: cp -a onto an existing folder would put the copy inside it
    // instead of in its place.
    ASSERT_EQ(system(("rm -rf " + ShellQuote(dir / "bin") + " && cp -a " + ShellQuote(SCANNER_LAYOUT_BIN) + " " +
                      ShellQuote(dir / "bin")).c_str()),
              0);
    // Comes after the copy, because the removal above would delete it and a swsurvey in the copied
    // folder would replace it.
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/swsurvey", scannertest::ReadFile(SWSURVEY_STANDIN), 0755));
    mkdir((dir / "config").c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/Vep.properties",
                                       "VEP_PROPERTIES_FILE\nconfig_dir=" + dir / "config" + "\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties", scannertest::ReadFile(VEPTRACE_DEFAULT)));
  }
  // Runs the driver; its exit code in code.
  std::string Run(const std::string& mode, const std::string& folder, int& code) {
    // Standard output is returned as the transcript, while standard error goes to a file so that
    // it cannot mix with it.
    std::string out = scannertest::Shell(std::string(VEPDRIVER_PATH) + " " + mode + " " + ShellQuote(folder) + " " +
                                             ShellQuote(dir / "tmp") + " 2>" + ShellQuote(dir / "driver.err"),
                                         &code);
    std::string err = scannertest::ReadFile(dir / "driver.err");
    // Looks for the sanitizers' own report texts, so a memory error or undefined behaviour is
    // noticed whatever exit code the driver gave.
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      EXPECT_EQ(err.find(mark), std::string::npos) << err;
    return out;
  }
  // The processors the driver printed.
  static std::vector<Instance> Printed(const std::string& out) {
    std::vector<Instance> list;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      // The driver prints "count instance" before each processor's fields, so that line opens a
      // new entry. Field lines before the first one are skipped.
      if (line.rfind("count instance ", 0) == 0) list.emplace_back();
      if (line.rfind("field ", 0) == 0 && !list.empty()) {
        // Splits at the first equals sign, so a value may contain more of them. In "field
        // Family=6" the name starts at 6 and the sign is at 12, which gives "Family" and "6".
        size_t eq = line.find('=');
        list.back().push_back({line.substr(6, eq - 6), line.substr(eq + 1)});
      }
    }
    return list;
  }
};

// The clock the probe reads may move between two runs on a host that changes its
// frequency; the fields made from it are then compared by their presence alone.
bool ClockField(const std::string& name) {
  return name == "MaxClockSpeed" || name == "CurrentClockSpeed" || name == "ID";
}

void SameProcessors(const std::vector<Instance>& api, const std::vector<Instance>& alone) {
  ASSERT_EQ(api.size(), alone.size());
  // A first pass decides whether the clock stood still. One differing MaxClockSpeed in any
  // processor, say 2400 against 2500, makes the second pass compare the clock fields of all
  // processors by name alone. The field counts are not checked yet, so both sizes bound the inner
  // loop.
  bool sameClock = !api.empty() && !alone.empty();
  for (size_t i = 0; i < api.size() && sameClock; ++i)
    for (size_t k = 0; k < api[i].size() && k < alone[i].size(); ++k)
      if (api[i][k].first == "MaxClockSpeed") sameClock = sameClock && api[i][k].second == alone[i][k].second;
  for (size_t i = 0; i < api.size(); ++i) {
    // A fatal assertion ends this function alone, not the test that called it; it protects the
    // indexing into alone[i] below.
    ASSERT_EQ(api[i].size(), alone[i].size()) << "instance " << i;
    for (size_t k = 0; k < api[i].size(); ++k) {
      EXPECT_EQ(api[i][k].first, alone[i][k].first) << "instance " << i;
      if (sameClock || !ClockField(api[i][k].first)) {
        EXPECT_EQ(api[i][k].second, alone[i][k].second) << "instance " << i << " " << api[i][k].first;
      }
    }
  }
}

TEST_F(Driver, HardwareScanEqualsTheScannerAlone) {
  int code = -1;
  const std::string out = Run("hw", dir / "bin", code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("rc hw_run 0\n"), std::string::npos);
  EXPECT_NE(out.find("count returncode 0\n"), std::string::npos);
  // The two numbers after "log" are the message's level and the logger's: VEP_init logs with level
  // 1, the hardware scan below with 3.
  EXPECT_NE(out.find("log 2 1 VEP_init init OK, Exploiter: [vepdriver] Version: [11/05/05vep_2.7.0.1001] VEP DIR[" +
                     dir / "bin]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("log 2 3 VEP_hw_run Exit code: 0 (OK)\n"), std::string::npos) << out;
  EXPECT_TRUE(LeftInTmp().empty()) << "no vep_ folder is left";
  // The same program from the same folder, started without the API and without a configuration
  // file.
  scannertest::Shell(ShellQuote(dir / "bin/hwsurvey") + " -o " + ShellQuote(dir / "alone.xml") + " 2>/dev/null",
                     &code);
  ASSERT_EQ(code, 0);
  const std::vector<Instance> alone = Processors(dir / "alone.xml");
  // Without this, two empty lists would count as equal and the test would prove nothing.
  ASSERT_FALSE(alone.empty());
  SameProcessors(Printed(out), alone);
}

TEST_F(Driver, FolderFromTheIni) {
  mkdir((dir / "etc").c_str(), 0755);
  mkdir((dir / "etc/vep").c_str(), 0755);
  ASSERT_TRUE(scannertest::WriteFile(dir / "etc/vep/vep.ini",
                                     "# made by the installation\nVEP_HomeDirectory = " + dir.path() +
                                         "\nVEP_Exploiters = other:vepdriver\n"));
  int code = -1;
  // The test folder is both the ini root and the home directory named inside the ini, so the
  // programs are again found in its bin.
  const std::string out = Run("ini", dir.path(), code);
  ASSERT_EQ(code, 0) << out;
  // The init line prints the folder argument, which is null here. The folder taken from the ini
  // shows up in the location message checked next.
  EXPECT_NE(out.find("VEP DIR[(null)]"), std::string::npos);
  EXPECT_NE(out.find("log 2 1 VEPLocation::VEPLocation() VEP location [" + dir / "bin]\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Exploiter not correctly registered"), std::string::npos);
  // Printed processors prove that the scanner was really started from the folder the ini named.
  EXPECT_FALSE(Printed(out).empty());
  EXPECT_TRUE(LeftInTmp().empty());
}

TEST_F(Driver, SoftwareEvaluations) {
  int code = -1;
  const std::string out = Run("sw", dir / "bin", code);
  ASSERT_EQ(code, 0) << out;
  // These lines follow the driver's three signatures: G1 twice, G2 once with a warning, G3 not at
  // all, then the evaluation that ends with exit code 3.
  for (const char* line : {"rc sw_evaluate_multi 0\n", "count results 3\n", "rc sw_find_results_by_guid_G1 0\n",
                           "count G1 2\n", "field G1.v=1\n",
                           "count G2 1\n", "rc sw_find_results_by_guid_G3 210\n", "count warnings 1\n",
                           "text warning=<Event>look out</Event>\n", "rc sw_evaluate_exit_3 202\n",
                           "count returncode 3\n", "rc sw_get_results_after_exit_3 206\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  int presets = 0;
  // Moves on by one character after each match to count every occurrence. The newline in the
  // search text keeps a longer value from matching.
  for (size_t at = out.find("field G1.Preset=fromApp\n"); at != std::string::npos;
       at = out.find("field G1.Preset=fromApp\n", at + 1))
    ++presets;
  EXPECT_EQ(presets, 2) << "both results of G1 carry the preset variable";
  EXPECT_EQ(out.find("field G2."), std::string::npos);
  // A failed scanner run is logged at level 0, while the successful hardware run above logs its
  // exit code at level 2.
  EXPECT_NE(out.find("log 0 4 SW_ExecuteScanner() Exit code: 3 (ERROR)\n"), std::string::npos) << out;
  EXPECT_TRUE(LeftInTmp().empty());
}

}  // namespace
}  // namespace apitest
