// hwsurvey on this host as a new user runs it: every group into a file, the document
// checked against the schema and compared with what the host's own tools report on the
// facts both give; then the MIF, summary, compressed and locked forms of the same run.
// A fact only one side reports is listed in the test's output, not failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_util.h"
#include "platform/xmlrelay/XmlRelay.h"

namespace enginetest {
namespace {

// Runs the scanner on the real machine and judges its output in two tests on the Host fixture. For
// XML, ReadDocument flattens the file into a list of group elements and Of picks those of one
// group, whose values are then set beside lscpu, /proc/meminfo, dmidecode, lshw and findmnt. For
// MIF, MifGrammar reads the text line by line with a stack of open blocks, and a test of its own
// proves that it refuses broken input. Both fixture tests ask for the groups named here, by their
// configuration names, while the document is searched by element names, which have no blanks.
const std::vector<std::string> kAllGroups = {
    "ComponentID", "Processor", "Memory",    "Operating System", "Storage",  "IP Address", "IPv6 Address",
    "Keyboard",    "Regional",  "UNIX System Params", "Scan Info", "Partition", "Network Adapter", "PCI Device",
    "PhysicalProcessor", "Lpar", "CpuMeter", "UnixCpuMeter",     "VirtualMachine"};

typedef std::map<std::string, std::string> Fields;
// A list of pairs and not a map, because a group may occur more than once: two adapters give two
// entries named NetworkAdapter, kept in document order.
typedef std::vector<std::pair<std::string, Fields>> Instances;

// Takes ownership of the tree the reader hands over and frees it at the end of its own scope.
// Nodes and lists reached from the tree may be used only while this object lives, so ReadDocument
// copies the names and texts into plain strings before it returns.
class Keep : public NodeSink {
 public:
  int onNodeTree(Node* root) override {
    tree = root;
    return 0;
  }
  ~Keep() override { delete tree; }
  Node* tree = nullptr;
};

std::string Narrow(const String& s) { return static_cast<const char*>(s); }

// The group elements of a hardware document with their fields.
Instances ReadDocument(const std::string& path) {
  Instances out;
  Keep sink;
  // The sink is declared before the reader, so it is destroyed after it and the reader's reference
  // to it stays valid.
  NodeReader reader(sink);
  reader.process(String(path.c_str()), 0);
  // A parse error fails the test but does not stop it; the next check then returns an empty list
  // if no tree was delivered.
  EXPECT_EQ(reader.m_ErrorCount, 0);
  NodeList* groups = nullptr;
  if (!sink.tree || sink.tree->getChildren(&groups) != 0 || !groups) return out;
  // Two levels below the root are read. Text is a child node whose m_Name holds the characters, so
  // a Memory element with a TotalPhysical of 16384000 becomes {"Memory", {"TotalPhysical":
  // "16384000"}}.
  for (const Node* g : *groups) {
    Fields f;
    NodeList* fields = nullptr;
    if (g->getChildren(&fields) == 0 && fields)
      for (const Node* field : *fields) {
        NodeList* text = nullptr;
        // A field without text still gets an entry, with an empty value. Callers that need a real
        // value therefore test for presence and for emptiness.
        std::string value;
        if (field->getChildren(&text) == 0 && text)
          for (const Node* t : *text) value += Narrow(t->m_Name);
        // A field name repeated inside one group keeps the last value.
        f[Narrow(field->m_Name)] = value;
      }
    out.push_back({Narrow(g->m_Name), f});
  }
  return out;
}

// Returns copies, and an empty vector for a group the document lacks, so callers check the size
// before they index.
std::vector<Fields> Of(const Instances& doc, const std::string& group) {
  std::vector<Fields> out;
  for (const auto& [name, fields] : doc)
    if (name == group) out.push_back(fields);
  return out;
}

// The cast to unsigned char is needed because isspace is undefined for negative char values. Text
// of blanks only is emptied by the first loop, and substr(0) of the empty string is valid.
std::string Trimmed(std::string s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of "Key:" in lscpu's listing.
std::string LscpuValue(const std::string& listing, const std::string& key) {
  // The key has to stand at the very start of a line and be followed by the colon: "Socket(s):
  // 2" gives "2" for the key "Socket(s)". A key that is not listed gives an empty string.
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return Trimmed(line.substr(key.size() + 1));
  return "";
}

// Reads a MIF component: blocks opened and closed in their places, the statements each
// block may hold, value lines only in tables.  "" when it reads, else what went wrong.
std::string MifGrammar(const std::string& mif) {
  // The innermost open block is at the back. The names pushed are what follows "Start ", so a
  // closing line can be compared with the text after "End ".
  std::vector<std::string> open;  // Component, Group, Table, Attribute, ENUM
  static const std::regex nameLine("Name = \"[^\"]*\"");
  static const std::regex classLine("Class = \"VANTOR\\|[^|\"]+\\|[0-9]+\"");
  static const std::regex idLine("ID = [0-9]+");
  static const std::regex keyLine("Key = [0-9]+(,[0-9]+)*");
  static const std::regex typeLine("Type = (Integer|Integer64|String\\([0-9]+\\))");
  // A quoted value is read as plain characters or backslash pairs, so an escaped quote does not
  // end the string: "a\"b" is one value. A bare quote or a lone backslash inside makes the line no
  // statement.
  static const std::regex valueLine("Value = (-1|\"([^\"\\\\]|\\\\.)*\"|[0-9-]+)");
  static const std::regex enumLine("-?[0-9]+ = \"[^\"]*\"");
  // A row is one or more values of the same three forms as above between braces, for example
  // {1,"a\"b"}. A row without values does not match.
  static const std::regex rowLine("\\{(-1|\"([^\"\\\\]|\\\\.)*\"|[0-9-]+)(,(-1|\"([^\"\\\\]|\\\\.)*\"|[0-9-]+))*\\}");
  std::istringstream in(mif);
  int number = 0;
  bool ended = false;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    std::string line = Trimmed(raw);
    std::string where = "line " + std::to_string(number) + " \"" + line + "\"";
    // Blank lines are skipped before the check for text after the end, so they may also follow the
    // closing line.
    if (line.empty()) continue;
    if (ended) return where + ": after the end";
    const std::string top = open.empty() ? "" : open.back();
    if (line == "Start Component") {
      if (number != 1) return where;
      open.push_back("Component");
    } else if (line == "Start Group" || line == "Start Table") {
      if (top != "Component") return where;
      open.push_back(line.substr(6));
    } else if (line == "Start Attribute") {
      if (top != "Group") return where;
      open.push_back("Attribute");
    } else if (line == "Type = Start ENUM") {
      if (top != "Attribute") return where;
      open.push_back("ENUM");
    } else if (line.rfind("End ", 0) == 0) {
      // With nothing open, top is empty and the trimmed line still has text after "End ", so the
      // comparison fails and pop_back is never reached on an empty stack.
      if (line.substr(4) != top) return where + ": closes " + top;
      open.pop_back();
      // Groups and tables open only inside the component, and the other blocks inside those, so
      // the stack becomes empty just when the component closes.
      ended = open.empty();
    } else if (std::regex_match(line, nameLine)) {
      if (top.empty()) return where;
    } else if (std::regex_match(line, classLine) || std::regex_match(line, idLine)) {
      if (top != "Group" && top != "Table" && top != "Attribute") return where;
    } else if (std::regex_match(line, keyLine)) {
      if (top != "Group") return where;
    } else if (std::regex_match(line, typeLine) || std::regex_match(line, valueLine)) {
      if (top != "Attribute") return where;
    } else if (std::regex_match(line, enumLine)) {
      if (top != "ENUM") return where;
    } else if (std::regex_match(line, rowLine)) {
      if (top != "Table") return where;
    } else {
      return where + ": not a statement";
    }
  }
  // Text cut off before the component closes reaches this point with blocks still open.
  return ended ? "" : "no end of the component";
}

TEST(MifGrammarCheck, RefusesBrokenComponents) {
  const std::string good =
      "Start Component\nName = \"c\"\nStart Group\n\tName = \"g\"\n\tClass = \"VANTOR|g|1\"\n\tID = 3\n"
      "\tStart Attribute\n\t\tName = \"a\"\n\t\tID = 1\n\t\tType = Start ENUM\n\t\tName = \"g-a\"\n\t\t1 = \"x\"\n"
      "\t\tEnd ENUM\n\t\tValue = 1\n\tEnd Attribute\nEnd Group\n\nStart Table\n\tName = \"g Table\"\n\tID = 3\n"
      "{1,\"a\\\"b\"}\nEnd Table\n\nEnd Component\n";
  EXPECT_EQ(MifGrammar(good), "");
  // Each edit breaks one rule. Without "End ENUM", for instance, the Value line is met while ENUM
  // is on top and is refused; without "End Component" the text merely runs out. The two tabs in
  // the ID edit pick the attribute's line and not the group's, which has one.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"End Group\n", ""}, {"{1,", "1,"}, {"\t\tID = 1\n", "\t\tID = x\n"}, {"End Component\n", ""},
           {"\t\tEnd ENUM\n", ""}, {"Start Table", "Start Tables"}}) {
    std::string broken = good;
    size_t at = broken.find(from);
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, from.size(), to);
    EXPECT_NE(MifGrammar(broken), "") << broken;
  }
}

class Host : public Installation {
 protected:
  // Notes a fact compared or left out, for the test's output.
  void Note(const std::string& text) { notes += "  " + text + "\n"; }
  // The test framework calls this after a failed ASSERT too, so the facts noted up to that point
  // are still printed.
  void TearDown() override { std::cout << "hardware facts of this host:\n" << notes; }
  std::string notes;
};

TEST_F(Host, DocumentAgreesWithTheHostsTools) {
  const std::string config = Configuration(kAllGroups, "vepConfig.xml");
  const std::string out = dir / "out.xml";
  Run r = Scanner({"-c", config, "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  int status = -1;
  // xmllint writes its complaints to standard error; they are joined to the output so that a
  // failure shows them.
  std::string lint = scannertest::Shell(std::string(XMLLINT_PATH) + " --noout --schema " +
                                            scannertest::ShellQuote(dir / "bin/hwsurvey.xsd") + " " +
                                            scannertest::ShellQuote(out) + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << lint;
  const Instances doc = ReadDocument(out);

  // Processors: the packages and cores lscpu counts.
  const std::string lscpu = scannertest::Shell(LSCPU_PATH);
  const std::vector<Fields> packages = Of(doc, "PhysicalProcessor");
  EXPECT_EQ(std::to_string(packages.size()), LscpuValue(lscpu, "Socket(s)"));
  for (const Fields& p : packages) EXPECT_EQ(p.at("CorePerPackageCount"), LscpuValue(lscpu, "Core(s) per socket"));
  // lscpu -p prints one line for each logical processor, and the set folds threads of the same
  // core. Four cores with two threads each give eight lines but four entries, "0,0" to "0,3", and
  // so four Processor elements are expected.
  std::set<std::string> cores;
  std::istringstream pairs(scannertest::Shell(std::string(LSCPU_PATH) + " -p=SOCKET,CORE"));
  for (std::string l; std::getline(pairs, l);)
    if (!l.empty() && l[0] != '#') cores.insert(l);
  EXPECT_EQ(Of(doc, "Processor").size(), cores.size());
  Note("processors: " + std::to_string(packages.size()) + " packages of " + LscpuValue(lscpu, "Core(s) per socket") +
       " cores, " + std::to_string(cores.size()) + " processor elements (compared with lscpu)");

  // Memory: the kernel's total.
  std::string meminfo = scannertest::ReadFile("/proc/meminfo");
  std::smatch m;
  // The match refers into meminfo, so that string has to stay alive and unchanged while m[1] is
  // read.
  ASSERT_TRUE(std::regex_search(meminfo, m, std::regex("MemTotal:\\s+([0-9]+) kB")));
  ASSERT_EQ(Of(doc, "Memory").size(), 1U);
  EXPECT_EQ(Of(doc, "Memory")[0].at("TotalPhysical"), m[1].str());
  Note("memory: TotalPhysical " + m[1].str() + " kB (compared with /proc/meminfo)");

  // The machine's identity, where the host has SMBIOS tables.
  ASSERT_EQ(Of(doc, "ComponentID").size(), 1U);
  const Fields id = Of(doc, "ComponentID")[0];
  for (const auto& [field, keyword] : std::vector<std::pair<std::string, std::string>>{
           {"Manufacturer", "system-manufacturer"}, {"Product", "system-product-name"},
           {"SerialNumber", "system-serial-number"}, {"UUID", "system-uuid"}}) {
    int rc = -1;
    std::string tool = Trimmed(scannertest::Shell(std::string(DMIDECODE_PATH) + " -s " + keyword + " 2>/dev/null", &rc));
    std::string mine = id.count(field) ? Trimmed(id.at(field)) : "";
    // A tool that fails, or a value missing on either side, leaves nothing to compare; it is noted
    // and the loop goes on to the next field.
    if (rc != 0 || tool.empty() || mine.empty()) {
      Note("identity " + field + ": not compared (dmidecode: \"" + tool + "\", document: \"" + mine + "\")");
      continue;
    }
    // Letter case is ignored, since a UUID's hexadecimal digits may be written either way.
    EXPECT_EQ(Lower(mine), Lower(tool)) << field;
    Note("identity " + field + ": " + mine + " (compared with dmidecode)");
  }

  // Network adapters: the addresses lshw lists.
  std::set<std::string> mine, theirs;
  for (const Fields& a : Of(doc, "NetworkAdapter"))
    if (a.count("PermanentAddress") && !a.at("PermanentAddress").empty()) mine.insert(Lower(a.at("PermanentAddress")));
  const std::string lshw = scannertest::Shell(std::string(LSHW_PATH) + " -xml 2>/dev/null");
  // The lazy [\s\S]*? crosses line ends, which a dot would not, and stops at the first serial
  // after the opening tag. The iterators keep pointers to the expression and the listing, so both
  // have to be named objects.
  static const std::regex network("<node id=\"network[^\"]*\"[^>]*class=\"network\"[\\s\\S]*?<serial>([^<]+)</serial>");
  for (auto it = std::sregex_iterator(lshw.begin(), lshw.end(), network); it != std::sregex_iterator(); ++it)
    theirs.insert(Lower((*it)[1].str()));
  // The check runs one way: an address lshw lists must be in the document, while one found only in
  // the document is just noted.
  for (const std::string& a : theirs) {
    EXPECT_TRUE(mine.count(a)) << "lshw's adapter " << a << " is missing";
    Note("adapter " + a + ": in both");
  }
  for (const std::string& a : mine)
    if (!theirs.count(a)) Note("adapter " + a + ": only in the document");

  // Partitions: their mount points are mounts, and lshw's mounted volumes are among them.
  std::set<std::string> mounts, points;
  // Raw output without headings gives one mount point on each line, which goes into the set as it
  // is.
  std::istringstream targets(scannertest::Shell(std::string(FINDMNT_PATH) + " -rn -o TARGET"));
  for (std::string l; std::getline(targets, l);) mounts.insert(l);
  for (const Fields& p : Of(doc, "Partition"))
    if (p.count("FSMountPoint")) points.insert(p.at("FSMountPoint"));
  for (const std::string& p : points) EXPECT_TRUE(mounts.count(p)) << p << " is not a mount findmnt lists";
  // lshw uses logicalname for devices and interfaces as well as for mount points. The leading
  // slash leaves out names like eth0, and the loop skips paths under /dev/.
  static const std::regex volume("<logicalname>(/[^<]*)</logicalname>");
  for (auto it = std::sregex_iterator(lshw.begin(), lshw.end(), volume); it != std::sregex_iterator(); ++it) {
    std::string where = (*it)[1].str();
    if (where.rfind("/dev/", 0) == 0) continue;
    EXPECT_TRUE(points.count(where)) << "lshw's volume mounted at " << where << " is missing";
    Note("mount " + where + ": in both");
  }
  Note(std::to_string(points.size()) + " partition mount points, all of them findmnt's");
}

TEST_F(Host, OtherFormsOfTheRun) {
  const std::string config = Configuration(kAllGroups, "vepConfig.xml");
  Run r = Scanner({"-m", "-c", config, "-o", dir / "out.mif"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(MifGrammar(scannertest::ReadFile(dir / "out.mif")), "");
  r = Scanner({"-l"});
  ASSERT_EQ(r.code, 0) << r.err;
  static const std::regex lines("(cpu_mhertz|scandate|guid|hostname|osType|osVersion|hwPlatform|ram_mbytes|"
                                "hdd_gbytes):\t[^\n]* \n");
  // Removing the well-formed lines must leave nothing, so a stray line or an unknown key shows up
  // as the remainder.
  EXPECT_EQ(std::regex_replace(r.out, lines, ""), "") << r.out;
  std::cout << "summary of this host:\n" << r.out;
  r = Scanner({"-c", config, "-o", dir / "out.xml", "-zip"});
  ASSERT_EQ(r.code, 0) << r.err;
  int status = -1;
  // gzip -t checks the compressed data without unpacking it to a file; only its exit status
  // matters here.
  scannertest::Shell(std::string(GZIP_PATH) + " -t " + scannertest::ShellQuote(dir / "out.xml"), &status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace enginetest
