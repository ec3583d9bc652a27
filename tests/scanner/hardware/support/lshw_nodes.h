// The nodes of one class in lshw's XML listing of this host, for tests that compare the
// host's tables with a second reader.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "scanner/scanner_testutil.h"

namespace hwtest {

// One node: its text fields by element name (logicalname: every logical name, joined by
// a line feed), absent fields absent.
using LshwNode = std::map<std::string, std::string>;

// The nodes of class cls (network, disk, ...) that lshw lists, in its order; none when
// lshw lists none or cannot run.
inline std::vector<LshwNode> LshwNodes(const std::string& cls) {
  // One "field<TAB>value" line per field, an empty line after each node; line breaks and
  // tabs in values become blanks.
  std::string listing = scannertest::Shell(
      std::string(LSHW_PATH) + " -xml -class " + scannertest::ShellQuote(cls) +
      " 2>/dev/null | python3 -c 'import sys, xml.etree.ElementTree as ET\n"
      "def clean(t): return \" \".join((t or \"\").split())\n"
      "try: root = ET.parse(sys.stdin).getroot()\n"
      "except ET.ParseError: sys.exit(0)\n"
      "for n in root.iter(\"node\"):\n"
      "  if n.get(\"class\") != sys.argv[1]: continue\n"
      "  for f in (\"product\", \"vendor\", \"serial\", \"size\", \"description\"):\n"
      "    if n.find(f) is not None: print(f + \"\\t\" + clean(n.findtext(f)))\n"
      "  for l in n.findall(\"logicalname\"): print(\"logicalname\\t\" + clean(l.text))\n"
      "  print()\n' " + scannertest::ShellQuote(cls));
  std::vector<LshwNode> nodes;
  LshwNode node;
  for (const std::string& line : hostroot::lines(listing)) {
    size_t tab = line.find('\t');
    if (line.empty()) {
      if (!node.empty()) nodes.push_back(node);
      node.clear();
    } else if (tab != std::string::npos) {
      std::string key = line.substr(0, tab), value = line.substr(tab + 1);
      std::string& slot = node[key];
      if (key == "logicalname")
        slot += (slot.empty() ? "" : "\n") + value;
      else
        slot = value;
    }
  }
  if (!node.empty()) nodes.push_back(node);
  return nodes;
}

// The logical names of a node, one an entry.
inline std::vector<std::string> LshwNames(const LshwNode& node) {
  auto it = node.find("logicalname");
  return it == node.end() ? std::vector<std::string>() : hostroot::lines(it->second);
}

}  // namespace hwtest
